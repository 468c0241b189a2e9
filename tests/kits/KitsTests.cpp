/*
 * Tests the smaller platform services: push messages, CSV export, opening URLs, WeChat sharing and
 * usage logging. Services are looked up through shared() in the current test world, and a test can
 * put a recording one in place with setService. Push results come through the main loop, so those
 * tests drain it before they look. The others check what is left behind: returned values, recorded
 * calls, and files in the world's own folders.
 */
#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/kits/Analytics.h"
#include "platform/kits/CSVWriter.h"
#include "platform/kits/KitFiles.h"
#include "platform/kits/OpenURL.h"
#include "platform/kits/Push.h"
#include "platform/kits/WeChat.h"
#include "tests/support/TestWorld.h"

#include <string>
#include <vector>

namespace daymark {
namespace {

class KitsTest : public test::WorldTest { };

// Keeps each call in order of arrival; an error is reduced to its code. Tests hand its address to
// the push kit, so they set the delegate to null before the listener goes out of scope.
struct PushListener : PushDelegate {
    std::vector<Bytes> tokens;
    std::vector<int> failures;
    std::vector<Value> payloads;
    void didRegisterForRemoteNotificationsWithDeviceToken(const Bytes& token) override { tokens.push_back(token); }
    void didFailToRegisterForRemoteNotificationsWithError(const NSError& error) override
    {
        failures.push_back(error.code());
    }
    void didReceiveRemoteNotification(const Value& payload) override { payloads.push_back(payload); }
};

TEST_F(KitsTest, APushPayloadReachesTheDelegateOnTheMainLoop)
{
    PushListener listener;
    auto& push = PushKit::shared();
    push.setDelegate(&listener);
    std::string json = R"({"aps":{"alert":{"body":"日程已更新","action-loc-key":"查看"}},"type":"2","userId":"42","extra":"1356055200000"})";
    struct Case {
        std::string name;
        std::string json;
        bool delivered;
    };
    // Only a JSON object counts as a payload. The return value tells at once whether it was
    // accepted; the delegate hears of it when the loop runs.
    const std::vector<Case> cases {
        { "an object", json, true },
        { "not an object", "[1]", false },
        { "a text", R"("type")", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener.payloads.clear();
        EXPECT_EQ(push.deliverRemoteNotification(*Value::fromJson(c.json)), c.delivered);
        EXPECT_TRUE(listener.payloads.empty()) << "delivered on the main loop";
        RunLoop::main().runUntilIdle();
        ASSERT_EQ(listener.payloads.size(), c.delivered ? 1u : 0u);
        if (c.delivered)
            EXPECT_EQ(listener.payloads[0]["aps"]["alert"]["body"].stringValue(), "日程已更新");
    }
    // Without a delegate a valid payload is still accepted, then dropped. The list is empty at
    // this point because the last case delivered nothing.
    push.setDelegate(nullptr);
    EXPECT_TRUE(push.deliverRemoteNotification(*Value::fromJson(json)));
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(listener.payloads.empty());
}

TEST_F(KitsTest, TheDeviceTokenIsMadeOncePerHome)
{
    PushListener listener;
    PushKit::shared().setDelegate(&listener);
    unsigned types = UIRemoteNotificationTypeBadge | UIRemoteNotificationTypeSound | UIRemoteNotificationTypeAlert;
    // Registering twice gives two answers, not one, and both must carry the same token.
    PushKit::shared().registerForRemoteNotificationTypes(types);
    PushKit::shared().registerForRemoteNotificationTypes(types);
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(listener.tokens.size(), 2u);
    EXPECT_EQ(listener.tokens[0].size(), PushKit::tokenLength);
    EXPECT_EQ(listener.tokens[0], listener.tokens[1]);
    EXPECT_EQ(PushKit::shared().enabledRemoteNotificationTypes(), types);
    PushKit::shared().setDelegate(nullptr);

    // From here on PushKit::shared() works for the second world, whose home gets a token of its
    // own.
    test::TestWorld other;
    PushListener elsewhere;
    PushKit::shared().setDelegate(&elsewhere);
    PushKit::shared().registerForRemoteNotificationTypes(types);
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(elsewhere.tokens.size(), 1u);
    EXPECT_NE(elsewhere.tokens[0], listener.tokens[0]) << "another home, another token";
    PushKit::shared().setDelegate(nullptr);

    // Built with nullopt in place of a token, this kit answers a registration with an error.
    auto failing = std::make_shared<FakePushKit>(std::nullopt);
    other.world().setService<PushKit>(failing);
    failing->setDelegate(&elsewhere);
    failing->registerForRemoteNotificationTypes(types);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(elsewhere.failures, std::vector { 3010 });
    failing->setDelegate(nullptr);
}

TEST_F(KitsTest, CSVFieldsAreQuotedAndTheFileAppearsOnClose)
{
    struct Case {
        std::string name;
        std::string field;
        std::string written;
    };
    // Two separate rules apply. A comma, double quote, backslash, line break or carriage return
    // anywhere, or a leading hash, puts the field in quotes, with inner quotes and backslashes
    // doubled. A leading =, +, -, @, tab or carriage return gets an apostrophe in front, unless
    // the field is a plain signed number such as -12.5. With both, the apostrophe goes inside the
    // quotes: =1,2 becomes '=1,2 and then "'=1,2". An unquoted hash at the start of a line would
    // read as a comment.
    const std::vector<Case> cases {
        { "plain", "周会", "周会" },
        { "empty", "", "" },
        { "a comma", "a,b", "\"a,b\"" },
        { "a double quote", "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "a backslash", "C:\\dir", "\"C:\\\\dir\"" },
        { "a line break", "one\ntwo", "\"one\ntwo\"" },
        { "a carriage return", "one\rtwo", "\"one\rtwo\"" },
        { "a leading hash", "#1", "\"#1\"" },
        { "a hash inside", "no#1", "no#1" },
        { "a formula", "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\"" },
        { "a leading plus", "+1+cmd", "'+1+cmd" },
        { "a leading minus", "-2+3", "'-2+3" },
        { "a leading at", "@SUM(A1)", "'@SUM(A1)" },
        { "a formula with a comma", "=1,2", "\"'=1,2\"" },
        { "a leading tab", "\t=1+1", "'\t=1+1" },
        { "a leading carriage return", "\r=1+1", "\"'\r=1+1\"" },
        { "a negative number", "-12.5", "-12.5" },
        { "a phone number with its country code", "+8613800000000", "+8613800000000" },
        { "a sign inside", "a=b", "a=b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CSVWriter::quotedField(c.field), c.written);
    }

    std::string path = stringByAppendingPathComponent(world().temporaryPath(), "Daymark数据.csv");
    // An existing file shows when the new content takes its place: opening and writing leave it
    // alone, and only closeStream replaces it.
    writeToFile(std::string_view("old"), path, true);
    {
        CSVWriter dropped;
        ASSERT_TRUE(dropped.open(path, true));
        dropped.writeComment("never closed");
    }
    EXPECT_EQ(stringWithContentsOfFile(path), "old") << "a writer dropped without close changes nothing";
    CSVWriter writer;
    ASSERT_TRUE(writer.open(path, true));
    writer.writeComment("                   ");
    writer.writeComment("日程");
    writer.writeLineOfFields({ "标题", "地点" });
    // The empty second field still gets its comma, so the line ends in one.
    writer.writeLineOfFields({ "a,b", "" });
    EXPECT_EQ(stringWithContentsOfFile(path), "old");
    ASSERT_TRUE(writer.closeStream());
    EXPECT_EQ(stringWithContentsOfFile(path), "#                   \n#日程\n标题,地点\n\"a,b\",\n");
    // One entry means that neither writer left a working file beside the result.
    EXPECT_EQ(NSFileManager().contentsOfDirectoryAtPath(world().temporaryPath())->size(), 1u);
    EXPECT_FALSE(CSVWriter().open(world().temporaryPath() + "/missing/x.csv", true));
}

TEST_F(KitsTest, OpeningURLsChecksTheSchemeAndAsksTheConfirmation)
{
    auto opener = std::make_shared<RecordingURLOpener>();
    world().setService<URLOpener>(opener);
    struct Case {
        std::string name;
        std::string url;
        bool opens;
        std::string handed {}; // what the desktop gets; empty: the URL as it is
    };
    // A mail address is taken apart and written anew. The recipients and the fields to, cc, bcc,
    // subject and body survive in their order, with names in lower case; other fields and the part
    // after # are dropped. Names are decoded before they are compared, so %61ttach counts as
    // attach. Values are encoded again: a ; becomes %3B and a literal + becomes %2B, so a+b keeps
    // its plus even where + is read as a space. Recipients that do not decode make the whole URL
    // fail.
    const std::vector<Case> cases {
        { "telephone", "tel://4008100100", true },
        { "message", "sms://13800138000", true },
        { "mail", "mailto:support@example.com", true },
        // No address starts with "//": the slip is mended, not passed on.
        { "mail written with slashes", "mailto://support@example.com", true, "mailto:support@example.com" },
        { "mail with a subject and body", "mailto:a@example.com?subject=%E5%91%A8%E4%BC%9A&body=9%3A00&cc=b@example.com",
            true },
        // A mail program may attach what "attach" names: a file of this
        // machine would leave with the mail.
        { "mail attaching a file", "mailto:a@example.com?subject=hi&attach=/etc/passwd&body=x", true,
            "mailto:a@example.com?subject=hi&body=x" },
        { "mail attaching a key by its URL", "mailto:a@example.com?ATTACH=file:///root/.ssh/id_rsa&Bcc=c@example.com",
            true, "mailto:a@example.com?bcc=c@example.com" },
        { "mail naming the field in disguise", "mailto:a@example.com?%61ttach=/etc/passwd&To=d@example.com#top", true,
            "mailto:a@example.com?to=d@example.com" },
        { "mail with other fields only", "mailto:a@example.com?attachment=/etc/shadow&in-reply-to=x", true,
            "mailto:a@example.com" },
        // Some mail programs split fields at ";" too: behind one, "attach"
        // stays part of the subject's text.
        { "mail hiding a field behind a semicolon", "mailto:a@x?subject=x;attach=/etc/passwd", true,
            "mailto:a@x?subject=x%3Battach%3D%2Fetc%2Fpasswd" },
        { "mail hiding fields in an escaped question mark",
            "mailto:a@x%3Fattach=/etc/passwd%26subject=hi", true, "mailto:a@x%3Fattach%3D%2Fetc%2Fpasswd%26subject%3Dhi" },
        { "mail with several recipients", "mailto:a@x,%20b@y?cc=c@z;d@w", true, "mailto:a@x,b@y?cc=c@z%3Bd@w" },
        { "mail whose body breaks lines", "mailto:a@x?body=one%0D%0Atwo&subject=a+b", true,
            "mailto:a@x?body=one%0D%0Atwo&subject=a%2Bb" },
        { "mail whose recipients do not decode", "mailto:a%ZZ@x", false },
        { "web page", "https://example.com/a?b=c", true },
        { "plain web page", "http://example.com", true },
        // The phone's store has no program on this machine.
        { "store", "itms-apps://itunes.apple.com/app/id1", false },
        { "store page", "itms://itunes.apple.com/app/id1", false },
        { "an app to install from a manifest", "itms-services://?action=download-manifest&url=https://example.com/a.plist",
            false },
        { "unknown scheme", "file:///etc/passwd", false },
        { "not a URL", "tel://400 810", false },
        { "an option in disguise", "--help", false },
    };
    // Grows over all cases, as the opener's own list does. A refused URL must therefore leave the
    // list exactly as it was.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLOpener::shared().canOpenURL(c.url), c.opens);
        EXPECT_EQ(URLOpener::shared().openURL(c.url), c.opens);
        if (c.opens)
            expected.push_back(c.handed.empty() ? c.url : c.handed);
        EXPECT_EQ(opener->openedURLs(), expected);
        // A link the web view has confirmed goes the same way.
        EXPECT_EQ(URLOpener::shared().openConfirmedURL(c.url), c.opens);
        if (c.opens)
            expected.push_back(c.handed.empty() ? c.url : c.handed);
        EXPECT_EQ(opener->openedURLs(), expected);
    }

    std::vector<std::function<void(bool)>> asked;
    // The answers are kept instead of given, so both requests stay open at once. openURL returns
    // true for a request taken up, not for one already opened.
    opener->setConfirmation([&](const std::string&, std::function<void(bool)> decide) { asked.push_back(decide); });
    EXPECT_TRUE(opener->openURL("tel://110"));
    EXPECT_TRUE(opener->openURL("tel://119"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(opener->openedURLs().size(), expected.size()) << "nothing leaves before the answer";
    asked[0](false);
    asked[1](true);
    expected.push_back("tel://119");
    EXPECT_EQ(opener->openedURLs(), expected);
}

TEST_F(KitsTest, WeChatIsMissingUntilAHandlerIsConfiguredThenSendsToTheOutbox)
{
    // Without a handler a send fails and, as the outbox check shows, leaves nothing on disk.
    EXPECT_FALSE(WXApi::isWXAppInstalled());
    EXPECT_FALSE(WXApi::isWXAppSupportApi());
    EXPECT_FALSE(WXApi::sendReq({ true, "分享", 0 }));
    EXPECT_EQ(WXApi::getWXAppInstallUrl(), WeChatBridge::defaultInstallUrl);
    EXPECT_FALSE(NSFileManager().fileExistsAtPath(outboxFolder(world())));

    NSUserDefaults::standardUserDefaults().setObject(Value("true"), WeChatBridge::handlerKey);
    ASSERT_TRUE(WXApi::isWXAppInstalled());
    EXPECT_TRUE(WXApi::sendReq({ true, "周会 明天 9:00", 0 }));
    EXPECT_TRUE(WXApi::sendResp({ true, "答复" }));
    // Each message has a file of its own. Folder listings have no fixed order, so the kinds are
    // sorted before the comparison; G comes before S.
    auto files = NSFileManager().contentsOfDirectoryAtPath(outboxFolder(world()));
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    std::vector<std::string> kinds;
    for (const auto& name : *files) {
        auto message = Value::fromJson(*stringWithContentsOfFile(outboxFolder(world()) + "/" + name));
        ASSERT_TRUE(message);
        EXPECT_TRUE((*message)["bText"].boolValue());
        kinds.push_back((*message)["kind"].stringValue() + ":" + (*message)["text"].stringValue());
    }
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string> { "GetMessageFromWXResp:答复", "SendMessageToWXReq:周会 明天 9:00" }));

    struct Delegate : WXApiDelegate {
        int requests { 0 };
        void onReq(const GetMessageFromWXReq&) override { ++requests; }
    } delegate;
    // The URL scheme is wx followed by the app id, with case ignored: ABC123 answers to wxabc123.
    // Another scheme returns false and does not reach the delegate, so the count stays at 1.
    NSUserDefaults::standardUserDefaults().setObject(Value("ABC123"), "wechat_app_id");
    EXPECT_TRUE(WXApi::handleOpenURL("wxabc123://getmessage", &delegate));
    EXPECT_FALSE(WXApi::handleOpenURL("daymark://getmessage", &delegate));
    EXPECT_EQ(delegate.requests, 1);

    // Installed, but without API support. sendReq still passes the request to the bridge, so a
    // caller that cares has to ask isWXAppSupportApi first.
    auto old = std::make_shared<RecordingWeChat>(true, false);
    world().setService<WeChatBridge>(old);
    EXPECT_TRUE(WXApi::isWXAppInstalled());
    EXPECT_FALSE(WXApi::isWXAppSupportApi());
    WXApi::sendReq({ true, "x", 0 });
    EXPECT_EQ(old->sent(), (std::vector<RecordingWeChat::Sent> { { "SendMessageToWXReq", true, "x" } }));
}

TEST_F(KitsTest, AnalyticsAppendsEventsAndVersionChecksToTheLocalLog)
{
    auto& analytics = Analytics::shared();
    // The first check has nothing to compare with, so it reports no update, but it is logged like
    // an event and becomes the record the next check reads.
    EXPECT_FALSE(analytics.checkUpdate());
    analytics.event("Calendar", "Month");
    analytics.event("AddSchedule");
    analytics.event("OpenPlugin", "黄历");
    EXPECT_FALSE(analytics.checkUpdate()) << "the same version";
    auto text = stringWithContentsOfFile(stringByAppendingPathComponent(world().home(), Analytics::logPath));
    ASSERT_TRUE(text);
    auto lines = componentsSeparatedByString(*text, "\n");
    // Five records, each ended by a line break, split into six pieces, the last one empty.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.back(), "");
    struct Expected {
        std::string event;
        std::string label;
    };
    const std::vector<Expected> expected { { "checkUpdate", "" }, { "Calendar", "Month" }, { "AddSchedule", "" },
        { "OpenPlugin", "黄历" }, { "checkUpdate", "" } };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        auto record = Value::fromJson(lines[i]);
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)["event"].stringValue(), expected[i].event);
        EXPECT_EQ((*record)["label"].stringValue(), expected[i].label);
        // The clock is not moved in this test, so the records all carry the current time.
        EXPECT_DOUBLE_EQ((*record)["time"].doubleValue(), clock().now());
    }
    // writeToFile replaces the file, so the old text is written back with the new line behind it.
    // checkUpdate goes by the last check in the log, which now names a lower version than the
    // running one.
    writeToFile(*text + R"({"event":"checkUpdate","version":"0.0.1"})" + "\n",
        stringByAppendingPathComponent(world().home(), Analytics::logPath), true);
    EXPECT_TRUE(analytics.checkUpdate()) << "an older version was checked last";

    auto recording = std::make_shared<RecordingAnalytics>();
    world().setService<Analytics>(recording);
    // The analytics reference was taken before the service changed, so shared() is asked again.
    Analytics::shared().event("Sync", "Manual");
    EXPECT_EQ(recording->events(), (std::vector<RecordingAnalytics::Event> { { "Sync", "Manual" } }));
}

}
}
