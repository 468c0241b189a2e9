/*
 * Drives the about screen and the feedback form that opens from it in a launched application, and
 * checks what the user is told, what reaches the server and which addresses are handed out of the
 * program. One fake peer answers for both the API and the web host, the network status is
 * simulated, and a recording opener stands in for the real one except where the real one's
 * failures are tested. A test first sets the reply and the network status, then taps as a user
 * would, waits for the main loop to settle, and reads alerts, requests and opened addresses.
 * Table-driven tests run all their cases in one application, so a case has to leave no alert or
 * form behind for the next.
 */
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/OpenURL.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "shell/AboutViewController.h"
#include "shell/FeedbackViewController.h"
#include "shell/UISyncAlertView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/Gate.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace daymark {
namespace {

// Records what would leave the program; a device without a telephone
// handler refuses "tel:" addresses.
class DeviceOpener final : public URLOpener {
public:
    explicit DeviceOpener(bool canCall) : m_canCall(canCall) { }
    bool canOpenURL(const std::string& url) const override
    {
        return (m_canCall || !url.starts_with("tel:")) && URLOpener::canOpenURL(url);
    }
    std::vector<std::string> openedURLs() const
    {
        // Returns a copy made under the lock, so a test can compare the list while another thread
        // is still handing over addresses.
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

protected:
    // Reports success without starting anything, and drops the completion callback. A caller
    // therefore sees a completed hand-over but hears nothing about how it ended.
    bool handOff(const std::string& url, Finished) override
    {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(url);
        return true;
    }

private:
    bool m_canCall;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
};

// The launched application with the about screen pushed on its navigation,
// the API and web servers at a fake peer and a recording URL opener.
class AboutScreenTest : public test::LaunchedScreenTest {
protected:
    // Taken from the controllers, so the peer's routes follow when a path changes there.
    static constexpr const char* kUpdatePath = AboutViewController::kUpdatePath;
    static constexpr const char* kSubmitPath = FeedbackViewController::kSubmitPath;

    // Starts each test with a device that can make calls. A test that needs another kind of device
    // replaces the opener before it taps.
    AboutScreenTest() { useOpener(true); }
    ~AboutScreenTest() override
    {
        // The simulated status is static and would outlive this fixture, so it is cleared here to
        // keep it from leaking into the next test.
        Reachability::setSimulatedStatus(std::nullopt);
        m_peer.stop();
    }

    // Installs a new opener with an empty list, so openedURLs() covers just what was opened since
    // the latest call. Loops call it once per case for that reason.
    void useOpener(bool canCall)
    {
        opener = std::make_shared<DeviceOpener>(canCall);
        World::current().setService<URLOpener>(opener);
    }

    std::shared_ptr<AboutViewController> openAbout() { return push(std::make_shared<AboutViewController>()); }

    // Taps the cell through the host instead of calling the controller, so the row's own touch
    // handling is tested too. A failed assertion leaves just this helper, and the calling test
    // runs on.
    void tapRow(UITableView& table, int row, int section = 0)
    {
        auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section));
        ASSERT_TRUE(cell);
        host().tap(*cell);
        settle();
    }

    // Gives null when no visible alert has exactly this text. Passing that null on to answer()
    // fails the test there, so callers need no check of their own.
    std::shared_ptr<UIAlertView> alertWithMessage(const std::string& message)
    {
        for (const auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible() && alert->message() == message)
                return alert;
        }
        return nullptr;
    }

    // The index is the button's position in the alert or sheet. A negative index turns into a huge
    // unsigned number in the cast and fails the range check instead of reading before the first
    // button.
    void answer(const std::shared_ptr<AlertOverlayView>& alert, int index)
    {
        ASSERT_TRUE(alert);
        ASSERT_LT(static_cast<std::size_t>(index), alert->buttons().size());
        host().tap(*alert->buttons()[static_cast<std::size_t>(index)]);
        settle();
    }

    // Presses the first button of each visible alert. An alert without buttons is skipped, because
    // answer() would fail on it.
    void closeAlerts()
    {
        for (const auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible() && !alert->buttons().empty())
                answer(alert, 0);
        }
    }

    std::shared_ptr<UIActionSheet> shownSheet()
    {
        for (const auto& sheet : host().findAll<UIActionSheet>()) {
            if (sheet->isVisible())
                return sheet;
        }
        return nullptr;
    }

    // Built at the time of the call, so it carries the web host override below and names the fake
    // peer.
    std::string fallbackPage() const { return ServerHosts::shared().url(ServerHosts::web, AboutViewController::kFallbackPath); }

    // Must stay ahead of the two host overrides: their initialisers start this peer and read its
    // host. Destruction runs the other way round, so the overrides end while the peer object still
    // exists.
    test::FakePeer m_peer;
    test::ScopedServerHost m_api { ServerHosts::api, hostOf(m_peer) };
    test::ScopedServerHost m_web { ServerHosts::web, hostOf(m_peer) };
    std::shared_ptr<DeviceOpener> opener;

private:
    // Runs once for each override, so start() is called twice on the same peer and has to tolerate
    // that.
    static std::string hostOf(test::FakePeer& peer)
    {
        peer.start();
        return peer.host();
    }
};

// All cases share one about screen, so each check must have finished before the next tap. A newer
// version is announced when "update" is the string "true"; the JSON value true without quotes
// counts as up to date.
TEST_F(AboutScreenTest, TheUpdateCheckAnswersEachReplyAndOpensOnlyASafeAddress)
{
    struct Case {
        std::string name;
        bool online;
        std::optional<test::FakeReply> reply; // none: the connection breaks
        // The complete list of alerts expected on screen; an empty list means the user is told
        // nothing.
        std::vector<std::string> messages;
        // Whether the test presses the second button of the new version alert.
        bool confirm;
        std::string opened; // "fallback" for the web host's page
    };
    // Where the user confirms, an https address in "desc" is opened unchanged, while an empty one,
    // a "javascript:" one and text that is no address all lead to the web host's page.
    const std::vector<Case> cases {
        { "offline", false, test::FakeReply::json(R"({"update":"true","desc":""})"),
            { L("No available network connection") }, false, "" },
        { "up to date", true, test::FakeReply::json(R"({"update":"false"})"), { L("Your software is up to date") },
            false, "" },
        { "a number is no yes", true, test::FakeReply::json(R"({"update":true,"desc":"https://d.invalid/x"})"),
            { L("Your software is up to date") }, false, "" },
        { "not an object", true, test::FakeReply::text("<html>ok</html>"), { L("Update reply unreadable") }, false,
            "" },
        { "newer, no address", true, test::FakeReply::json(R"({"update":"true","desc":""})"),
            { L("Found new version, please update") }, true, "fallback" },
        { "newer, a download address", true,
            test::FakeReply::json(R"({"update":"true","desc":"https://download.invalid/daymark.deb"})"),
            { L("Found new version, please update") }, true, "https://download.invalid/daymark.deb" },
        { "newer, a script", true, test::FakeReply::json(R"json({"update":"true","desc":"javascript:alert(1)"})json"),
            { L("Found new version, please update") }, true, "fallback" },
        { "newer, garbage", true, test::FakeReply::json(R"({"update":"true","desc":"::: not a url"})"),
            { L("Found new version, please update") }, true, "fallback" },
        { "newer, declined", true, test::FakeReply::json(R"({"update":"true","desc":""})"),
            { L("Found new version, please update") }, false, "" },
        { "empty body", true, test::FakeReply::text(""), {}, false, "" },
        { "broken connection", true, std::nullopt, { L("Can not connect to server") }, false, "" },
        { "server error page", true, test::FakeReply::text("oops", "text/html"), { "更新服务器出错（HTTP 500）" },
            false, "" },
    };
    auto about = openAbout();
    auto& table = *about->navTableVw();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useOpener(true);
        m_peer.clearRequests();
        test::FakeReply reply = c.reply.value_or(test::FakeReply::dropped());
        // The case is picked by its name, so a renamed case would lose its status 500 and the
        // expected message with "HTTP 500" would no longer fit.
        if (c.name == "server error page")
            reply.status = 500;
        m_peer.route(kUpdatePath, reply);
        // Has to be set before the tap, since the offline case expects the check to stop without
        // sending a request.
        Reachability::setSimulatedStatus(c.online ? ReachableViaWiFi : NotReachable);

        tapRow(table, AboutViewController::UpdateRow);
        // Offline no request will come, so waiting for one would run into the time limit. Online
        // both conditions are needed: the request may have arrived while the reply is still being
        // handled. Settling afterwards lets the alert appear.
        if (c.online) {
            ASSERT_TRUE(waitFor([&] { return !m_peer.requestsTo(kUpdatePath).empty() && !about->isCheckingUpdate(); }));
            settle();
        }
        EXPECT_EQ(shownMessages(), c.messages);
        EXPECT_EQ(m_peer.requestsTo(kUpdatePath).size(), c.online ? 1u : 0u);
        if (c.confirm)
            answer(alertWithMessage(L("Found new version, please update")), 1);
        // Stays empty when the case names no address, and the comparison then demands that nothing
        // at all was opened.
        std::vector<std::string> opened;
        if (!c.opened.empty())
            opened.push_back(c.opened == "fallback" ? fallbackPage() : c.opened);
        EXPECT_EQ(opener->openedURLs(), opened);
        // An alert left open would be counted among the next case's messages.
        closeAlerts();
    }
}

TEST_F(AboutScreenTest, TheUpdateRequestCarriesVersionPlatformAndUserAgentButNoLogin)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // A stored login gives the missing Authorization header below its meaning: there are
    // credentials that could have been sent.
    defaults.setObject(Value("4200000001"), "userid");
    defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
    m_peer.route(kUpdatePath, test::FakeReply::json(R"({"update":"false"})"));
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    auto about = openAbout();
    tapRow(*about->navTableVw(), AboutViewController::UpdateRow);
    ASSERT_TRUE(waitFor([&] { return !m_peer.requestsTo(kUpdatePath).empty(); }));
    auto request = m_peer.requestsTo(kUpdatePath).front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.queryValue("v"), ServerRequest::bundleVersion());
    EXPECT_EQ(request.queryValue("p"), "ios");
    EXPECT_EQ(request.header("User-Agent"), app().getUserAgent());
    // No value means that the header is absent, which is stricter than an empty one.
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
}

// A row leads to a sheet when the opener can handle its address, and the address is opened after
// the sheet's first button. With no telephone handler the phone row shows no sheet and opens
// nothing.
TEST_F(AboutScreenTest, TheCallAndMailOffersOpenOnlyWhatTheDeviceCanHandle)
{
    struct Case {
        std::string name;
        bool canCall;
        int row;
        // Button 0 accepts the offer and button 1 cancels it; the value is not used when no sheet
        // is expected.
        int button;
        std::string sheetTitle; // empty: no sheet
        std::vector<std::string> opened;
    };
    const std::string phone = AboutViewController::supportTelephone();
    const std::string mail = AboutViewController::supportEmail();
    // The mail case also runs without a telephone handler, which shows that the refusal is limited
    // to "tel:" addresses.
    const std::vector<Case> cases {
        { "call", true, AboutViewController::PhoneRow, 0, L("Telephone") + "：" + phone, { "tel://" + phone } },
        { "call cancelled", true, AboutViewController::PhoneRow, 1, L("Telephone") + "：" + phone, {} },
        { "no telephone handler", false, AboutViewController::PhoneRow, 0, "", {} },
        // The sheet names the address the row shows and the mail goes to.
        { "mail", false, AboutViewController::MailRow, 0, L("Email") + "：" + mail, { "mailto:" + mail } },
    };
    auto about = openAbout();
    {
        auto row = about->navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(AboutViewController::MailRow, 0));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->textLabel()->text(), mail);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useOpener(c.canCall);
        tapRow(*about->navTableVw(), c.row);
        auto sheet = shownSheet();
        if (c.sheetTitle.empty()) {
            EXPECT_FALSE(sheet);
        } else {
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->title(), c.sheetTitle);
            answer(sheet, c.button);
        }
        EXPECT_EQ(opener->openedURLs(), c.opened);
        // Holds for both outcomes: an answered sheet has to be gone, and a refused row must not
        // have brought one up late.
        EXPECT_FALSE(shownSheet());
    }
}

// The call passes two questions, the sheet and then the opener's own confirmation, before a
// program is started. The failure arrives later as an alert of its own, which has to name the
// program and the link.
TEST_F(AboutScreenTest, ACallConfirmedButNotHandedOverSaysWhy)
{
    struct Case {
        std::string name;
        std::string program;
        std::string message; // "%@" the program, then the link
    };
    // The first program does not exist and so cannot be started. The second is the standard
    // command that starts and then exits with a failure status, so the two cases reach different
    // messages.
    const std::vector<Case> cases {
        { "no opener installed", "/nonexistent/daymark-opener", "没有找到打开链接的程序“%@”。链接：%@" },
        { "the opener fails", "false", "“%@”没能打开这个链接，可能没有能打开它的程序。链接：%@" },
    };
    const std::string link = "tel://" + AboutViewController::supportTelephone();
    // The real opener, which asks first as the application's does.
    auto real = std::make_shared<URLOpener>(w().world());
    real->setConfirmation(alertConfirmation());
    World::current().setService<URLOpener>(real);
    // Searches by title, because the message of a failure contains the program and the link and
    // differs from case to case.
    const auto alertTitled = [this](const std::string& title) -> std::shared_ptr<UIAlertView> {
        for (const auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible() && alert->title() == title)
                return alert;
        }
        return nullptr;
    };
    auto about = openAbout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The opener object is the same in both cases, so it has to read this setting when it
        // opens a link and not when it is made.
        NSUserDefaults::standardUserDefaults().setObject(Value(c.program), URLOpener::openerProgramKey);
        tapRow(*about->navTableVw(), AboutViewController::PhoneRow);
        answer(shownSheet(), 0);
        auto confirm = alertTitled("打开链接");
        ASSERT_TRUE(confirm);
        answer(confirm, 1);
        // The opener runs on its own; how it ended is heard on the main loop.
        std::shared_ptr<UIAlertView> failed;
        // The assignment inside the condition keeps the very alert that ended the wait, for the
        // checks that follow.
        ASSERT_TRUE(waitFor([&] { return (failed = alertTitled(URLOpener::openFailedTitle)) != nullptr; }));
        settle();
        // The two "%@" are filled in order, first the program and then the link, so a translation
        // of the message has to keep that order.
        EXPECT_EQ(failed->message(), formatString(c.message, c.program, link));
        if (c.name == "the opener fails")
            EXPECT_FALSE(test::writeScreenshot(host(), "about_call_failed.png").empty());
        // Closed before the next case, whose wait would otherwise be satisfied at once by this old
        // alert.
        answer(failed, 0);
        EXPECT_FALSE(alertTitled(URLOpener::openFailedTitle));
    }
}

TEST_F(AboutScreenTest, TheScreenShowsNameVersionAndFourRows)
{
    // Installed before the screen is opened, so that its layout, and with it the visibility and
    // readability checks, rests on Pango's text sizes.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    auto about = openAbout();
    EXPECT_EQ(about->companyLbl()->text(), "Daymark");
    EXPECT_EQ(about->versionLbl()->text(), "version " + ServerRequest::bundleVersion());
    EXPECT_EQ(about->versionTitle()->text(), L("Version number") + "：");
    ASSERT_TRUE(about->headerBgView()->image());
    // Listed in row order, as the loop below uses the row number as the index.
    const std::vector<std::string> texts { L("Software update"), L("Feedback"), AboutViewController::supportTelephone(),
        AboutViewController::supportEmail() };
    auto& table = *about->navTableVw();
    ASSERT_EQ(table.numberOfRowsInSection(0), 4);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), texts[static_cast<std::size_t>(row)]);
        EXPECT_TRUE(cell->imageView()->image());
        EXPECT_EQ(cell->frame().size.height, AboutViewController::kRowHeight);
        EXPECT_TRUE(host().isVisible(*cell)) << "all four rows fit on the screen";
    }
    EXPECT_FALSE(test::writeScreenshot(host(), "about_screen.png").empty());
    // The version line and every other text read in each skin.
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        // The screen is removed before the skin changes and opened again afterwards, so what is
        // checked was built entirely in the new skin.
        app().navigationController()->popViewControllerAnimated(false);
        app().setSkinIndex(skin.skin);
        settle();
        auto shown = openAbout();
        // The lower bound keeps a blank or half-built screen from passing merely because it has no
        // unreadable text.
        EXPECT_GE(test::expectAllTextReadable(host(), *shown->view()), 6);
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("about_screen_") + skin.name + ".png").empty());
    }
    app().setSkinIndex(0);
}

// ---- Feedback ---------------------------------------------------------------

class FeedbackScreenTest : public AboutScreenTest {
protected:
    // Keeps the about screen in a field, because its modal controller later tells whether the form
    // is still open. Gives null when the row brought up something other than the feedback form.
    std::shared_ptr<FeedbackViewController> openFeedback()
    {
        about = openAbout();
        tapRow(*about->navTableVw(), AboutViewController::FeedbackRow);
        settle();
        return std::dynamic_pointer_cast<FeedbackViewController>(about->modalViewController());
    }

    // The Pink skin has a tagged button for sending. Where no such button is found, the first row
    // of the table's second section is tapped instead.
    void submit(FeedbackViewController& feedback)
    {
        if (auto button = std::dynamic_pointer_cast<UIButton>(host().findByTag(FeedbackViewController::kSubmitButtonTag))) {
            host().tap(*button);
            settle();
            return;
        }
        tapRow(*feedback.navTableVw(), 0, 1);
    }

    std::shared_ptr<AboutViewController> about;
};

// Sends the form in two skins and reads back what the server decoded, so the typed text has to
// survive the form encoding unchanged.
TEST_F(FeedbackScreenTest, TheTextArrivesAsTypedWithTheCodeAndNoHeadersOfTheLogin)
{
    struct Case {
        std::string name;
        std::string typed;
        int skin;
    };
    // The characters are ones a form gives a meaning to: an unescaped "&" would split the field,
    // "+" would arrive as a space and "%" would begin an escape. The last case uses skin 2 and so
    // goes through the button.
    const std::vector<Case> cases {
        { "untouched", "", 0 },
        { "form characters and Chinese", "a&b=c 中文", 0 },
        { "the Pink button", "+ 100%", 2 },
    };
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value("4200000001"), "userid");
    defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
    m_peer.route(kSubmitPath, test::FakeReply::json("{}"));
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.clearRequests();
        app().setSkinIndex(c.skin);
        auto feedback = openFeedback();
        ASSERT_TRUE(feedback);
        ASSERT_TRUE(feedback->feedbackTextVw());
        // The text view must already have the focus, since the test types without tapping it
        // first.
        EXPECT_TRUE(feedback->feedbackTextVw()->isFirstResponder());
        EXPECT_EQ(host().findByTag(FeedbackViewController::kSubmitButtonTag) != nullptr, c.skin == 2);
        if (!c.typed.empty())
            host().type(c.typed);
        submit(*feedback);
        // The form closes itself once the server has taken the text, so its disappearance marks
        // the end of the sending.
        ASSERT_TRUE(waitFor([&] { return !about->modalViewController(); }));
        auto requests = m_peer.requestsTo(kSubmitPath);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        auto form = requests[0].form();
        EXPECT_EQ(form["feedback"], FeedbackViewController::prefilledText() + c.typed);
        EXPECT_EQ(form["verifyCode"], "tundra");
        EXPECT_EQ(form["ref"], "iPhone" + ServerRequest::bundleVersion());
        // Rules out any field beyond the three checked above.
        EXPECT_EQ(form.size(), 3u);
        // Unlike the update check, this request is expected to carry no User-Agent header.
        EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
        EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
        closeAlerts();
        // Takes the about screen off as well, so openFeedback() starts from the same place in the
        // next case.
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(FeedbackScreenTest, ThePrefilledLineNamesAppVersionAndPlatform)
{
    // The line break at the end puts whatever the user types on a line of its own.
    EXPECT_EQ(FeedbackViewController::prefilledText(),
        "Daymark " + L("Version") + ServerRequest::bundleVersion() + " iOS5.0 " + L("Feedback") + "：\n");
}

// Holds the server's reply back to look at the form in between. The user is to see progress but no
// verdict until the answer is there, and the form closes only in the case where the server took
// the text.
TEST_F(FeedbackScreenTest, TheOutcomeIsToldOnlyOnceTheServerAnswered)
{
    struct Case {
        std::string name;
        bool online;
        std::optional<test::FakeReply> reply; // none: the connection breaks
        std::string message;
        bool dismissed;
    };
    const std::vector<Case> cases {
        { "offline", false, test::FakeReply::json("{}"), L("No available network connection"), false },
        { "server error", true, test::FakeReply::json("{}", 500), L("Feedback sending failed"), false },
        { "broken connection", true, std::nullopt, L("Feedback sending failed"), false },
        { "taken", true, test::FakeReply::json("{}"), L("Your feedback has be submitted, thank you for you support"),
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.clearRequests();
        Reachability::setSimulatedStatus(c.online ? ReachableViaWiFi : NotReachable);
        auto gate = std::make_shared<test::Gate>();
        const test::FakeReply reply = c.reply.value_or(test::FakeReply::dropped());
        // Gate and reply are captured by value, because the handler runs on the peer's side and
        // stays installed after this pass of the loop has ended.
        m_peer.route(kSubmitPath, [gate, reply](const test::FakeRequest&) {
            gate->pass();
            return reply;
        });
        auto feedback = openFeedback();
        ASSERT_TRUE(feedback);
        host().type("会议室的空调坏了");
        // Read after typing, so it holds the prefilled line together with the typed text, and both
        // have to be there after a failure.
        const std::string text = feedback->feedbackTextVw()->text();
        submit(*feedback);
        if (c.online) {
            // Returns once the request has reached the handler. From here until open() the reply
            // cannot arrive, so the checks in between do not depend on timing.
            gate->waitEntered();
            // While the server holds the reply: the panel, nothing told yet.
            ASSERT_TRUE(feedback->progressAlert());
            EXPECT_TRUE(feedback->progressAlert()->isVisible());
            EXPECT_EQ(shownMessages(), std::vector<std::string> {});
            EXPECT_EQ(about->modalViewController(), feedback);
            gate->open();
            ASSERT_TRUE(waitFor([&] { return !feedback->isSending(); }));
            settle();
        } else {
            // Nobody should be waiting here, but an open gate keeps an unexpected request from
            // blocking the peer; the request count below would then report it.
            gate->open();
            EXPECT_FALSE(feedback->progressAlert());
        }
        EXPECT_EQ(m_peer.requestsTo(kSubmitPath).size(), c.online ? 1u : 0u);
        EXPECT_FALSE(feedback->progressAlert());
        EXPECT_EQ(shownMessages(), std::vector<std::string> { c.message });
        EXPECT_EQ(about->modalViewController() == nullptr, c.dismissed);
        if (!c.dismissed) {
            EXPECT_EQ(feedback->feedbackTextVw()->text(), text) << "the text waits for another try";
        }
        closeAlerts();
        // A form that is still open has to be left before the about screen beneath it can be
        // popped.
        if (!c.dismissed) {
            feedback->back(nullptr);
            settle();
        }
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
}

// Losing the focus and leaving the form are checked in one go, and neither may send the text,
// although the network is up.
TEST_F(FeedbackScreenTest, ATouchOutsideTheTextTakesTheKeyboardAwayAndBackLeavesWithoutSending)
{
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    auto feedback = openFeedback();
    ASSERT_TRUE(feedback);
    ASSERT_TRUE(feedback->feedbackTextVw()->isFirstResponder());
    // A point outside the text view, near the top of the screen.
    host().tap(CGPointMake(240, 24));
    EXPECT_FALSE(feedback->feedbackTextVw()->isFirstResponder());
    feedback->back(nullptr);
    settle();
    EXPECT_FALSE(about->modalViewController());
    EXPECT_TRUE(m_peer.requestsTo(kSubmitPath).empty());
}

TEST_F(FeedbackScreenTest, ThePinkScreenShowsItsButton)
{
    // Set before the form is built, so that the button is laid out and drawn with Pango's text
    // sizes.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    app().setSkinIndex(2);
    app().setShouldReloadThemeNavView(true);
    auto feedback = openFeedback();
    ASSERT_TRUE(feedback);
    auto button = std::dynamic_pointer_cast<UIButton>(host().findByTag(FeedbackViewController::kSubmitButtonTag));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), L("Submit feedback"));
    EXPECT_TRUE(button->currentBackgroundImage());
    EXPECT_TRUE(host().isVisible(*button));
    EXPECT_FALSE(test::writeScreenshot(host(), "feedback_screen_pink.png").empty());
}

}
}
