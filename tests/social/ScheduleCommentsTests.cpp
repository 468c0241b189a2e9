/*
 * Tests schedule comments at two levels: the manager's requests, whose end is heard by a small
 * recording delegate, and the composer screen, which is typed into and tapped like a user would.
 * Both talk to a fake peer set as the api host, with a login stored in the user defaults. Replies
 * are heard on the main thread, so tests run the main loop until a condition holds before they
 * check anything. Delays on the screen are passed by moving the host's clock by hand.
 */
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextView.h"
#include "shell/SkinManager.h"
#include "shell/UISyncAlertView.h"
#include "social/AddCommentViewController.h"
#include "social/BasicAuthUtil.h"
#include "social/ScheduleCommentManager.h"
#include "sync/BridgeManager.h"
#include "sync/proto/ScheduleMessages.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daymark {
namespace {

constexpr const char* kPassword = "0123456789abcdef0123456789abcdef";

// Hears one request's end on the main thread.
class Target : public NSURLConnectionDelegate {
public:
    // Appends, because one reply may arrive in several pieces.
    void connection(NSURLConnection&, const Bytes& data) override { body.append(data.begin(), data.end()); }
    void connectionDidFinishLoading(NSURLConnection&) override { finished = true; }
    void connection(NSURLConnection&, const NSError&) override { failed = true; }
    // True for a failure too, so a wait ends either way and the test then checks which it was. The
    // flags are never lowered, so a new request needs a new target.
    bool ended() const { return finished || failed; }
    std::string body;
    bool finished { false };
    bool failed { false };
};

// Counts the reloads the composer asks for, so a test can tell that a refused comment caused none.
class CommentOpenerRecord : public CommentOpener {
public:
    void loadComments() override { ++loads; }
    int loads { 0 };
};

class CommentsTest : public test::LaunchedAppTest {
protected:
    CommentsTest() { signIn("12345"); }
    // The body of a destructor runs before the members are destroyed, so threads still at work
    // finish while the peer and the host setting exist.
    ~CommentsTest() override { joinTrackedThreads(); }

    static void signIn(const std::string& userId)
    {
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value(userId), "userid");
        defaults.setObject(Value(std::string(kPassword)), "password");
    }
    static void signOut()
    {
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.removeObjectForKey("userid");
        defaults.removeObjectForKey("password");
    }
    // Delegates are called on the main thread, so the main loop must turn for the condition to
    // come true. The guard bounds the wait, and callers assert the result because later checks
    // depend on it.
    bool waitFor(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, test::kHangGuard); }
    // Runs the waiting work, moves the clock a little, then runs whatever that made due.
    void settle()
    {
        host().runUntilIdle();
        host().advanceClock(0.1);
        host().runUntilIdle();
    }

    test::FakePeer m_peer;
    // Starts the peer between its construction and the next member, which asks for its host; the
    // order of these three lines matters.
    bool m_started { (m_peer.start(), true) };
    test::ScopedServerHost m_api { ServerHosts::api, m_peer.host() };
};

TEST_F(CommentsTest, TheBasicValueCarriesTheUserAndThePasswordHash)
{
    const std::string value = BasicAuthUtil::encodeAuth(12345, kPassword);
    EXPECT_EQ(value, "Basic " + base64Encode(std::string("12345:") + kPassword));
    // User id 0 is encoded like any other and gives "0:x" before the base64 step.
    EXPECT_EQ(BasicAuthUtil::encodeAuth(0, "x"), "Basic " + base64Encode(std::string_view("0:x")));
    struct Case {
        std::string name;
        std::string base64;
        std::optional<std::string> text;
    };
    // The first case cuts off "Basic " with its six characters, as decodeAuth takes only the
    // base64 part. The other two must give no text at all: one has a character that base64 does
    // not know, the other decodes to bytes that are never valid UTF-8.
    const std::vector<Case> cases {
        { "read back", value.substr(6), std::string("12345:") + kPassword },
        { "outside the alphabet", "MTIz*NDU=", std::nullopt },
        { "not UTF-8", base64Encode(std::string_view("\xff\xfe")), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BasicAuthUtil::decodeAuth(c.base64), c.text);
    }
}

TEST_F(CommentsTest, ACommentArrivesWholeInUtf8)
{
    m_peer.route(ScheduleCommentManager::kAddCommentsPath, test::FakeReply::json(R"({"state":"ok"})"));
    // Covers multi-byte text, characters that separate form fields, and a comment of spaces only,
    // which must arrive untrimmed.
    const std::vector<std::string> comments { "明天见", "a&b=c", "   " };
    for (const auto& comment : comments) {
        SCOPED_TRACE(comment);
        m_peer.clearRequests();
        // Declared before the connection and so destroyed after it, which keeps the delegate
        // pointer valid for the connection's stay in this scope.
        Target target;
        auto connection = ScheduleCommentManager::addComment("uuid-1", comment, &target);
        ASSERT_TRUE(waitFor([&] { return target.ended(); }));
        EXPECT_TRUE(target.finished);
        auto requests = m_peer.requestsTo(ScheduleCommentManager::kAddCommentsPath);
        ASSERT_EQ(requests.size(), 1u);
        auto form = requests[0].form();
        EXPECT_EQ(form["comment"], comment);
        EXPECT_EQ(form["uuid"], "uuid-1");
        EXPECT_EQ(form.size(), 3u);
        // The third field is sent last and empty; the raw body shows both.
        EXPECT_TRUE(requests[0].body.ends_with("&groupID=")) << requests[0].body;
        EXPECT_EQ(requests[0].header("Authorization"), BasicAuthUtil::encodeAuth(12345, kPassword));
        EXPECT_TRUE(requests[0].header("User-Agent"));
    }
}

TEST_F(CommentsTest, SignedOutNothingGoesOutAndTheTargetHearsAFailure)
{
    signOut();
    using Start = std::function<std::shared_ptr<NSURLConnection>(NSURLConnectionDelegate*)>;
    // Wraps four calls with different arguments into one signature, so the same checks run on all
    // of them.
    const std::vector<std::pair<std::string, Start>> cases {
        { "comments", [](auto* t) { return ScheduleCommentManager::getComments("u", t); } },
        { "add", [](auto* t) { return ScheduleCommentManager::addComment("u", "c", t); } },
        { "share", [](auto* t) { return ScheduleCommentManager::getShareScheduleWithConatct("u", "k", t); } },
        { "clear", [](auto* t) { return ScheduleCommentManager::clearNotify(t); } },
    };
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name);
        Target target;
        auto connection = start(&target);
        // The failure comes through the delegate and not through the returned connection, so it
        // has to be waited for.
        ASSERT_TRUE(waitFor([&] { return target.ended(); }));
        EXPECT_TRUE(target.failed);
    }
    EXPECT_TRUE(m_peer.requests().empty());
}

TEST_F(CommentsTest, StoredSharesStayUntilTheirReplyIsASchedule)
{
    Schedule schedule;
    schedule.uuid = "linked";
    schedule.title = "共享";
    schedule.startTime = NSDate::dateWithTimeIntervalSince1970(1356051600);
    auto message = BridgeManager::defaultManager().ScheduleToProtoSchedule(schedule);
    ASSERT_TRUE(message);
    auto bytes = message->data();
    const std::string scheduleBytes(bytes.begin(), bytes.end());
    // Parses and converts the reply once before it is used, so a failure further down lies in the
    // linking and not in the test's own bytes.
    auto parsed = ProtoSchedule::parseFromData(bytes);
    ASSERT_TRUE(parsed) << "the reply the peer gives is a schedule message";
    ASSERT_TRUE(BridgeManager::defaultManager().ProtoScheduleToSchedule(parsed.value()));
    // Two uuids get the same schedule back; any other uuid gets text that does not parse as one.
    m_peer.route(ScheduleCommentManager::kShareSchedulePath, [scheduleBytes](const test::FakeRequest& request) {
        auto form = request.form();
        if (form["uuid"] == "linked" || form["uuid"] == "linked2")
            return test::FakeReply::text(scheduleBytes, "application/octet-stream");
        return test::FakeReply::text("no schedule");
    });
    auto& defaults = NSUserDefaults::standardUserDefaults();
    struct Case {
        std::string name;
        // No value means that the defaults key is absent, which is not the same as an empty list.
        std::optional<ValueArray> stored;
        std::size_t requests;
        std::optional<ValueArray> left;
    };
    // A stored entry is a uuid and a key joined by a bar: "linked|k1" asks for uuid "linked" with
    // key "k1". "bad" has no bar, so it causes no request but stays stored, which is why three
    // entries give two requests.
    const std::vector<Case> cases {
        { "no list", std::nullopt, 0, std::nullopt },
        { "all link", ValueArray { Value("linked|k1"), Value("linked2|k2") }, 2, std::nullopt },
        { "one is no schedule", ValueArray { Value("linked|k1"), Value("other|k3"), Value("bad") }, 2,
            ValueArray { Value("other|k3"), Value("bad") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.clearRequests();
        if (c.stored)
            defaults.setObject(Value(*c.stored), ScheduleCommentManager::kUnlinkedKey);
        else
            defaults.removeObjectForKey(ScheduleCommentManager::kUnlinkedKey);
        // Nothing is waited for after this call: the requests must be done and the defaults
        // rewritten by the time it returns.
        ScheduleCommentManager().linkCachedShareSchedule();
        auto requests = m_peer.requestsTo(ScheduleCommentManager::kShareSchedulePath);
        EXPECT_EQ(requests.size(), c.requests);
        if (!requests.empty()) {
            // Entries are asked for in stored order, so the first request belongs to the first
            // entry.
            EXPECT_EQ(requests[0].form()["key"], "k1");
            EXPECT_EQ(requests[0].form()["uuid"], "linked");
        }
        // When every entry has been linked the key itself must be gone, not left holding an empty
        // list.
        Value left = defaults.objectForKey(ScheduleCommentManager::kUnlinkedKey);
        if (c.left)
            EXPECT_EQ(left, Value(*c.left));
        else
            EXPECT_TRUE(left.isMissing());
    }
}

// The composer, opened modally over the month screen.
class ComposerTest : public CommentsTest {
protected:
    // Gives the screen its opener and uuid before presenting it, then settles so that it is ready
    // for typing and taps.
    std::shared_ptr<AddCommentViewController> open()
    {
        auto screen = std::dynamic_pointer_cast<AddCommentViewController>(
            ViewControllerRegistry::shared().controllerWithClassName(CommentComposerScreen::kClassName));
        screen->setCommentOpener(&opener);
        screen->setScheduleUuid("uuid-7");
        app().navigationController()->presentModalViewController(screen, false);
        settle();
        return screen;
    }
    // Taps the first row of the second section, which sends the comment. It returns void because
    // ASSERT_TRUE needs that; a failed assertion leaves only this helper, and the calling test
    // goes on.
    void tapSend(AddCommentViewController& screen)
    {
        auto row = screen.navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1));
        ASSERT_TRUE(row);
        host().tap(*row);
        host().runUntilIdle();
    }
    CommentOpenerRecord opener;
};

TEST_F(ComposerTest, EmptyTextOrNoNetworkSendNothing)
{
    struct Case {
        std::string name;
        NetworkStatus network;
        std::string text;
        std::string message;
    };
    // The middle case fixes the order of the checks: with no network and no text, the network
    // message is the one shown.
    const std::vector<Case> cases {
        { "empty", ReachableViaWiFi, "", "Please type schedule comment" },
        { "no network, empty", NotReachable, "", "No available network connection" },
        { "no network", NotReachable, "好", "No available network connection" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reachability::setSimulatedStatus(c.network);
        auto screen = open();
        if (!c.text.empty())
            host().type(c.text);
        tapSend(*screen);
        ASSERT_TRUE(screen->shownAlert());
        EXPECT_EQ(screen->shownAlert()->message(), NSLocalizedString(c.message, ""));
        // The alert is dismissed and the composer closed, so that the next case opens a new screen
        // with nothing left on top.
        host().tap(*screen->shownAlert()->buttons().at(0));
        screen->back(nullptr);
        settle();
    }
    EXPECT_TRUE(m_peer.requestsTo(ScheduleCommentManager::kAddCommentsPath).empty());
}

TEST_F(ComposerTest, ASentCommentReloadsTheOpenerAndClosesHalfASecondLater)
{
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    // The replies are used in turn: the first send is refused and the second accepted.
    m_peer.route(ScheduleCommentManager::kAddCommentsPath,
        std::vector<test::FakeReply> { test::FakeReply::json(R"({"state":"no"})"), test::FakeReply::json(R"({"state":"ok"})") });
    auto screen = open();
    // Spaces count as text here; only an empty comment is turned down before sending.
    host().type("   ");
    tapSend(*screen);
    ASSERT_TRUE(screen->progressAlert());
    ASSERT_TRUE(waitFor([&] { return !screen->progressAlert(); })) << "a refusal takes the progress away";
    // After a refusal nothing is reloaded and the composer stays open, so the user can try again.
    EXPECT_EQ(opener.loads, 0);
    EXPECT_EQ(app().navigationController()->modalViewController(), screen);

    // Nothing is typed again, so this send also proves that the refused text was kept; the form
    // check at the end confirms it.
    tapSend(*screen);
    ASSERT_TRUE(waitFor([&] { return opener.loads == 1; }));
    // The opener reloads while the composer is still up and showing the success message.
    ASSERT_TRUE(screen->progressAlert());
    EXPECT_EQ(screen->progressAlert()->progressMessage()->text(), NSLocalizedString("Send success", ""));
    // Steps around the half-second delay: at 0.4 the composer must still be there, and at 0.4 +
    // 0.2 = 0.6 it must be gone.
    host().advanceClock(0.4);
    host().runUntilIdle();
    EXPECT_EQ(app().navigationController()->modalViewController(), screen);
    host().advanceClock(0.2);
    host().runUntilIdle();
    EXPECT_FALSE(app().navigationController()->modalViewController());
    auto requests = m_peer.requestsTo(ScheduleCommentManager::kAddCommentsPath);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].form()["comment"], "   ");
    EXPECT_EQ(requests[1].form()["uuid"], "uuid-7");
}

TEST_F(ComposerTest, PicturesReadableInEverySkin)
{
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        // Set before the composer is opened, so the screen is built in the skin under test.
        app().setSkinIndex(skin.skin);
        auto screen = open();
        host().type("周末一起去爬山吧");
        settle();
        EXPECT_GE(test::expectAllTextReadable(host(), *screen->view()), 2);
        // The skin's name is part of the file name, so one skin's picture does not overwrite
        // another's.
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("comment_composer_") + skin.name + ".png").empty());
        screen->back(nullptr);
        settle();
    }
    // The loop leaves the last skin active, so the white one is put back.
    app().setSkinIndex(SkinManager::White);
}

}
}
