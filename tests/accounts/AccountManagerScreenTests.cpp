/*
 * Drives the account manager screen by taps and typed text against a fake peer, then checks what a
 * user or server would see: alerts, rows, stored defaults, requests sent and sync events. A
 * typical case stores an account, sets the network, routes the peer's replies, opens the screen
 * and acts on it. Much of the screen's work runs on other threads, so a case waits for a visible
 * result or joins the tracked threads before it counts or clears a record. Defaults outlive a
 * screen, so the looping cases reset the keys they depend on and return to the root between
 * rounds.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "accounts/AccountManagerViewController.h"
#include "accounts/EditAccountViewController.h"
#include "accounts/SwitchDaymarkAccountViewController.h"
#include "app/DaymarkAppDelegate.h"
#include "feeds/RetweetViewController.h"
#include "feeds/SimpleWebViewController.h"
#include "notes/NoteManager.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/kits/OpenURL.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "plugins/data/ModelClasses.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/framework/PluginMessage.h"
#include "shell/NSStringBase64.h"
#include "shell/RightSideViewController.h"
#include "views/MasterViewController.h"
#include "shell/UICheckBox.h"
#include "shell/UISyncAlertView.h"
#include "tests/accounts/AccountScreenSupport.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/RecordingSyncService.h"
#include "tests/support/Dates.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace daymark {
namespace {

using Screen = AccountManagerViewController;
using Service = AccountManagerViewController::Service;

// This path receives log-ins, both those with a typed name and password and those from a service's
// result page. The path constants are used both to route a reply and to count requests, so the two
// cannot drift apart.
constexpr const char* kSignUpPath = "/account/signup4clientV2.do";
constexpr const char* kAutoRegisterPath = "/account/autoreg.do";
constexpr const char* kRegisterTokenPath = "/device/ios/register.do";
constexpr const char* kDeleteTokenPath = "/device/ios/delete.do";
constexpr const char* kStatusPath = "/weibo/status.do";
// The digest that the services' result addresses carry. It is expected in the log-in request
// exactly as written here, while a typed password is expected there as its MD5.
constexpr const char* kOtherDigest = "fedcba9876543210fedcba9876543210";
// A successful log-in answer. Its weiboScreenName is the name the account label shows after a
// Weibo log-in. The same answer also serves typed log-ins, where its Weibo fields must not turn on
// any service flag.
constexpr const char* kLogInReply = R"({"state":"ok","uuid":"NEW-CAL","userid":"5000000001","calendarID":77,)"
                                    R"("calendarName":"工作","color":"#ff0000","weibo":"777","weiboScreenName":"微博昵称"})";
// The event text the recording sync service is expected to write for a sync. Logging in and
// unbinding Google expect it with "slow:" in front, the Google binding success without it.
constexpr const char* kAllSources = "Daymark birth calendarDaymark noteDaymark";
constexpr int kWhite = 0;
// One of these keys is set when the account was signed in through a service. A log-in by name must
// leave all four absent, not merely false.
const char* const kLoginFlags[] = { "account_login_with_weibo", "account_login_with_baidu", "account_login_with_qihu360",
    "account_login_with_qq" };

using test::kStoredDigest;

// Every hook of the screen's world that a case listens to, on one line.
class Timeline {
public:
    // The lock lets an event be added on one thread while the test reads or clears the list on
    // another.
    void add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    // Returns a copy taken under the lock, so a comparison works on a fixed list even if another
    // event arrives meanwhile.
    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    // Mutable because events() is const and still has to take the lock.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The account screens' application with a recording URL opener, and the
// plug-in messages and view refreshes written down as they are posted.
class AccountManagerScreenTest : public test::AccountScreenTest {
protected:
    AccountManagerScreenTest()
    {
        // The recorder replaces the URL opener before any case opens a screen, so an address
        // handed to another program ends up in m_opener and can be checked there.
        w().world().setService<URLOpener>(m_opener);
        m_peer.route("/weibo/m-loginV2.do", page("weibo log in"));
        m_peer.route("/baidu/m-login.do", page("baidu log in"));
        for (const char* path : { "/weibo/m-bind.do", "/qt/m-bind.do", "/baidu/m-bind.do", "/qh360/m-bind.do",
                 "/weibo/m-success.do", "/baidu/m-result.do", "/qt/m-success.do" })
            m_peer.route(path, page("page"));
        auto& center = NSNotificationCenter::defaultCenter();
        // The fixture's own address is the observer key for this and the refresh observers. The
        // callbacks capture this, so they may run only while the fixture lives.
        center.addObserver(this, PluginNotificationCenter::kNotificationName, [this](const NSNotification& note) {
            // Notices without a plug-in message are skipped. The others are kept as the decimal
            // text of their event type, so logging out appears as "202".
            if (auto message = PluginNotificationCenter::messageOf(note.userInfo))
                m_messages.add(std::to_string(message->eventType));
        });
        for (const char* name : { "refreshListView", "refreshMonthView", "refreshDayView", "refreshWeekView" })
            center.addObserver(this, name, [this](const NSNotification& note) { m_refreshes.add(note.name); });
    }
    // One call removes every observer registered under this key. It runs before the timelines are
    // destroyed, so no later notice can write into a dead member.
    ~AccountManagerScreenTest() override { NSNotificationCenter::defaultCenter().removeObserver(this); }

    static test::FakeReply page(const std::string& text)
    {
        return test::FakeReply::text("<html><body>" + text + "</body></html>", "text/html");
    }
    // The base class name is needed here: this function hides the base template of the same name,
    // which does the opening.
    std::shared_ptr<Screen> open(int skin = kWhite) { return AccountScreenTest::open<Screen>(skin); }
    // Google bound with a token that no longer holds, QQ the service the
    // account signed in through, Baidu bound.
    void storeBindings()
    {
        defaults().setObject(Value("me@gmail.test"), "google");
        // The state "te" makes the Google row report an invalid token and makes a tap on it offer
        // renewal. With "ok" the row shows a plain binding.
        defaults().setObject(Value("te"), "google_state");
        defaults().setObject(Value("Q1"), "qq_id");
        defaults().setObject(Value("腾讯昵称"), "qq_nickname");
        defaults().setBool(true, "account_login_with_qq");
        defaults().setObject(Value("B1"), "baidu_id");
        defaults().setObject(Value("百度昵称"), "baidu_nickname");
    }
    // The screen of the named account "named01", online, with `okPath`
    // answering "ok".
    std::shared_ptr<Screen> openNamedWith(const char* okPath)
    {
        // The first argument says whether the account is anonymous, so false stores a named one.
        // It is stored before the screen opens, because rows and header depend on the kind of
        // account.
        storeAccount(false, "named01");
        online(true);
        m_peer.route(okPath, test::FakeReply::json(R"({"state":"ok"})"));
        return open();
    }
    std::shared_ptr<UITableViewCell> cell(Screen& screen, int section, int row)
    {
        // The library takes the row first and the section second, the reverse of this helper's
        // order. Swapped arguments would compile and silently address another cell.
        return screen.navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section));
    }
    void tapRow(Screen& screen, int section, int row)
    {
        auto rowCell = cell(screen, section, row);
        // A fatal assertion ends only this helper, not the calling test. A missing cell is
        // therefore reported here, and the caller runs on to fail at its next check.
        ASSERT_TRUE(rowCell);
        // A null target view means window coordinates, which is what the host's tap expects. The
        // point lies 60 from the cell's left edge and halfway down, so a 44 high cell at y 100 is
        // tapped at y 122.
        const CGRect frame = rowCell->convertRectToView(rowCell->bounds(), nullptr);
        host().tap(CGPointMake(frame.origin.x + 60, frame.origin.y + frame.size.height / 2));
        settle();
    }
    void tapLogin()
    {
        host().tap(CGPointMake(160, 22));
        settle();
        // The button is looked up by its tag on every call, after the first tap has settled, so
        // the one tapped belongs to what is on screen now.
        auto button = host().findByTag(Screen::kLoginBtnTag);
        ASSERT_TRUE(button);
        host().tap(*button);
        settle();
    }
    // Taps a button of the one alert on screen and returns its tag.
    int answer(int index)
    {
        auto alerts = shownAlerts();
        EXPECT_EQ(alerts.size(), 1u);
        // Fatal assertions need a function that returns void, so this one reports with EXPECT and
        // returns -1 itself. A missing alert or button then also fails the caller's comparison
        // with a tag.
        if (alerts.empty() || static_cast<int>(alerts[0]->buttons().size()) <= index)
            return -1;
        // The tag is that of the alert being answered, even when the tap brings up another. In the
        // wiping case the first answer returns kFirstWipeTag although the second question is
        // already showing.
        const int tag = alerts[0]->tag();
        host().tap(*alerts[0]->buttons()[static_cast<std::size_t>(index)]);
        settle();
        return tag;
    }
    void closeAlerts()
    {
        // Works through the alerts shown at the start; one that a tap brings up is left open.
        // Button 0 is also the confirming button of the questions in these tests, so closing a
        // question this way agrees to it.
        for (const auto& alert : shownAlerts()) {
            host().tap(*alert->buttons()[0]);
            settle();
        }
    }
    std::shared_ptr<SimpleWebViewController> webPage()
    {
        // Null when the top controller is anything but a web page, which lets cases use the result
        // as their test for "a page opened".
        return std::dynamic_pointer_cast<SimpleWebViewController>(app().navigationController()->topViewController());
    }
    std::string webURL(const std::string& pathAndQuery)
    {
        return ServerHosts::shared().baseURL(ServerHosts::web) + pathAndQuery;
    }
    static std::string b64(const std::string& text) { return encodeBase64WithString(text).value_or(""); }
    // Opens the page of a row and waits until it has loaded.
    std::shared_ptr<SimpleWebViewController> openPage(Screen& screen, int section, int row)
    {
        tapRow(screen, section, row);
        auto shown = webPage();
        EXPECT_TRUE(shown);
        if (shown) {
            // The page must have finished loading before a case follows a link in it, otherwise
            // the wait after the link could be satisfied or held up by the first load.
            EXPECT_TRUE(waitFor([&] { return !shown->webView()->isLoading(); }));
        }
        return shown;
    }
    void backToRoot()
    {
        // Alerts go first, then the pushed controllers. A share dialog is neither, so cases that
        // opened one must cancel it before calling this.
        closeAlerts();
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }

    // Shared with the world, which uses it as its URL opener, while the test keeps this reference
    // to read what was opened.
    std::shared_ptr<RecordingURLOpener> m_opener { std::make_shared<RecordingURLOpener>() };
    Timeline m_messages;
    Timeline m_refreshes;
};

// ---- Log-in by name and password ----

TEST_F(AccountManagerScreenTest, TheNameIsCheckedFirstAndTheRequestCarriesTheDigest)
{
    struct Case {
        std::string name;
        std::string account;
        std::string password;
        std::string message; // empty: the request goes out
    };
    // The rows follow the order of the checks. "abc" without a password gets the length message,
    // so length is tested before the missing password. "日程表" is refused at 3 characters although
    // it takes 9 bytes in UTF-8, so characters are counted. "abcd" passes the length check and
    // fails on the password, the stored name is refused third, and the last row goes to the
    // server.
    const std::vector<Case> cases {
        { "3 characters, no password", "abc", "", "Account can not less than 4 characters" },
        { "3 Chinese characters", "日程表", "secret", "Account can not less than 4 characters" },
        { "4 characters, no password", "abcd", "", "Please type username and password" },
        { "the stored name", "anon0001", "secret", "Please type a different account" },
        { "4 characters", "abcd", "my secret", "" },
    };
    storeAccount(true);
    online(true);
    // The refusal keeps the stored account as it was. It also gives the one request that goes out
    // an alert to wait for, like the local checks.
    m_peer.route(kSignUpPath, test::FakeReply::json(R"({"state":"wrongpass"})"));
    auto screen = open();
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same screen serves every row, so requests are cleared each time and the count below
        // belongs to this row alone.
        m_peer.clearRequests();
        typeInto(screen->accountTextField(), c.account);
        typeInto(screen->passwordTextField(), c.password);
        tapLogin();
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy() && !shownMessages().empty(); }));
        const auto sent = m_peer.requestsTo(kSignUpPath);
        if (c.message.empty()) {
            EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Wrong user name or password!") });
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].form()["username"], c.account);
            EXPECT_EQ(sent[0].form()["password"], md5Hex(c.password));
            // Looks for "secret" rather than the whole "my secret", because form encoding changes
            // the space and a search for the full text could miss a password sent in the clear.
            EXPECT_EQ(sent[0].body.find("secret"), std::string::npos);
        } else {
            EXPECT_EQ(shownMessages(), std::vector<std::string> { L(c.message) });
            EXPECT_TRUE(sent.empty());
        }
        closeAlerts();
    }
}

// ---- Log-in through a service ----

TEST_F(AccountManagerScreenTest, AWeiboResultLogsInWithTheDigestAndShowsTheWeiboName)
{
    storeAccount(true);
    online(true);
    m_peer.route(kSignUpPath, test::FakeReply::json(kLogInReply));
    auto screen = open();
    ASSERT_TRUE(screen);
    // Section 1 holds the log-in services, with Weibo in row 1 and Baidu in row 2. The bindings of
    // a named account are in section 0 and use other row numbers.
    auto shown = openPage(*screen, 1, 1);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->followUsView()->isHidden());
    const auto loginPages = m_peer.requestsTo("/weibo/m-loginV2.do");
    ASSERT_EQ(loginPages.size(), 1u);
    EXPECT_EQ(loginPages[0].queryValue("password").value_or(""), kStoredDigest);

    // The result address carries one parameter, the Base64 text of "name:digest". Here it decodes
    // to "weibo01:" followed by the 32 digits of kOtherDigest.
    shown->webView()->followLink(webURL("/weibo/m-success.do?c=" + b64(std::string("weibo01:") + kOtherDigest)));
    // Both fields are filled while the link is being followed, before any waiting. The password
    // field receives the digest itself, so the log-in that follows must not hash it again.
    EXPECT_EQ(screen->accountTextField()->text(), "weibo01");
    EXPECT_EQ(screen->passwordTextField()->text(), kOtherDigest);
    ASSERT_TRUE(waitFor([&] { return onTop(screen) && !screen->isBusy() && !shownMessages().empty(); }));
    EXPECT_TRUE(screen->shouldFollowUsFlag());
    // The screen takes the result out of the address and stops the load, so the success page is
    // never requested from the server.
    EXPECT_TRUE(m_peer.requestsTo("/weibo/m-success.do").empty());
    const auto sent = m_peer.requestsTo(kSignUpPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form()["username"], "weibo01");
    EXPECT_EQ(sent[0].form()["password"], kOtherDigest);
    EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Login success, sync background") });
    EXPECT_TRUE(defaults().boolForKey("account_login_with_weibo"));
    // Work the log-in started on other threads is finished before the alert is answered, so the
    // label is read with nothing still running behind it.
    joinTrackedThreads();
    EXPECT_EQ(answer(0), Screen::kLoginSuccessTag);
    // The label shows the weiboScreenName of the reply and not the account name "weibo01" that was
    // sent.
    EXPECT_EQ(screen->currentAccountLbl()->text(), formatString("%@:%@", L("Current account"), "微博昵称"));
    EXPECT_FALSE(screen->currentAccountLbl()->isHidden());
}

TEST_F(AccountManagerScreenTest, AFailedServiceLogInLeavesNoFlagForTheNextLogIn)
{
    struct Case {
        std::string name;
        // The network drops while the service's page is open: the log-in
        // stops before it asks anything.
        bool offlineAtTheResult;
        std::string message;
        std::size_t serviceRequests;
    };
    const std::vector<Case> cases {
        { "refused by the server", false, L("Wrong user name or password!"), 1 },
        { "never run, offline", true, L("No available network connection"), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount(true);
        online(true);
        m_peer.clearRequests();
        // The replies are given in order. The refused case needs two, a refusal for the service
        // log-in and a success for the typed one. The offline case needs only the success, since
        // its first log-in sends no request.
        m_peer.route(kSignUpPath, c.offlineAtTheResult
                ? std::vector<test::FakeReply> { test::FakeReply::json(kLogInReply) }
                : std::vector<test::FakeReply> { test::FakeReply::json(R"({"state":"wrongpass"})"),
                      test::FakeReply::json(kLogInReply) });
        auto screen = open();
        ASSERT_TRUE(screen);
        auto shown = openPage(*screen, 1, 2);
        ASSERT_TRUE(shown);
        // The network goes only after the page has loaded, because a service row does not open its
        // page offline.
        if (c.offlineAtTheResult)
            online(false);
        shown->webView()->followLink(webURL("/baidu/m-result.do?c=" + b64(std::string("baidu01:") + kOtherDigest)));
        ASSERT_TRUE(waitFor([&] { return onTop(screen) && !screen->isBusy() && !shownMessages().empty(); }));
        EXPECT_EQ(shownMessages(), std::vector<std::string> { c.message });
        EXPECT_EQ(m_peer.requestsTo(kSignUpPath).size(), c.serviceRequests);
        EXPECT_FALSE(screen->isLoginWith(Service::Baidu));
        closeAlerts();

        // The typed log-in runs on the same screen, so a service remembered from the failed
        // attempt would be stored with this account.
        online(true);
        typeInto(screen->accountTextField(), "named02");
        typeInto(screen->passwordTextField(), "secret");
        tapLogin();
        ASSERT_TRUE(waitFor([&] { return !screen->isBusy() && !shownMessages().empty(); }));
        EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Login success, sync background") });
        // Absence is checked, not just a false value. The reply names a Weibo account, so this
        // also shows that such a reply does not by itself mark the account as signed in through
        // Weibo.
        for (const char* key : kLoginFlags) {
            SCOPED_TRACE(key);
            EXPECT_TRUE(defaults().objectForKey(key).isNil());
        }
        EXPECT_FALSE(screen->isLoginWith(Service::Baidu));
        closeAlerts();
        joinTrackedThreads();
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
        // These keys are already absent when the checks hold. After a failed check the loop goes
        // on, and removing them keeps one round's leftovers out of the next.
        for (const char* key : kLoginFlags)
            defaults().removeObjectForKey(key);
    }
}

TEST_F(AccountManagerScreenTest, AServiceRowOpensItsPageOnlyWithANetworkAndAnAccount)
{
    struct Case {
        std::string name;
        bool reachable;
        bool stored;
        std::optional<test::FakeReply> registration;
        std::string message; // empty: the page opens
        std::string userId;  // in the page's address
    };
    const std::vector<Case> cases {
        { "offline", false, true, std::nullopt, "No available network connection", "" },
        { "an account is stored", true, true, std::nullopt, "", "5" },
        { "none yet: one is registered first", true, false,
            test::FakeReply::json(R"({"state":"ok","username":"anon100","userid":"100","password":"secret",)"
                                  R"("uuid":"U-100","calendarID":7,"calendarName":"我的日历","created":1356055200})"),
            "", "100" },
        { "none yet and the server cannot be reached", true, false, test::FakeReply::dropped(),
            "Can not connect to server", "" },
    };
    m_peer.route("/baidu/m-login.do", test::FakeReply::text("<p>百度</p>", "text/html; charset=utf-8"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults outlast a round, so the account left by the round before is removed first.
        // Without this the "none yet" rows would find an account and register nothing.
        for (const char* key : { "username", "userid", "password", "account_init" })
            defaults().removeObjectForKey(key);
        if (c.stored)
            storeAccount(true);
        // The application's own registration when the network comes gets
        // nowhere; the row's is the one counted.
        m_peer.route("/account/autoreg.do", test::FakeReply::json(R"({"state":"busy"})"));
        online(c.reachable);
        // The registration started by the network change must have ended before the requests are
        // cleared, or it could be counted as the row's own.
        joinTrackedThreads();
        m_peer.clearRequests();
        if (c.registration)
            m_peer.route("/account/autoreg.do", *c.registration);
        auto screen = open();
        ASSERT_TRUE(screen);
        tapRow(*screen, 1, 2);
        // Waits for either outcome, so a wrong one is reported by the checks below instead of as a
        // timeout.
        ASSERT_TRUE(waitFor([&] { return !shownMessages().empty() || webPage(); }));
        EXPECT_EQ(m_peer.requestsTo("/account/autoreg.do").size(), c.registration ? 1u : 0u);
        if (c.message.empty()) {
            ASSERT_TRUE(webPage());
            // The trailing "&" ends the number, so a search for user 5 does not accept an address
            // for user 50.
            EXPECT_TRUE(webPage()->urlStr().find("userId=" + c.userId + "&") != std::string::npos) << webPage()->urlStr();
            EXPECT_TRUE(shownMessages().empty());
        } else {
            EXPECT_FALSE(webPage());
            EXPECT_EQ(shownMessages(), std::vector<std::string> { L(c.message) });
        }
        backToRoot();
    }
}

TEST_F(AccountManagerScreenTest, APayloadWithTwoColonsLoadsAndLogsNobodyIn)
{
    storeAccount(true);
    online(true);
    auto screen = open();
    ASSERT_TRUE(screen);
    auto shown = openPage(*screen, 1, 1);
    ASSERT_TRUE(shown);
    // The decoded text has three parts, "weibo", "01" and the digest, where a log-in result has
    // exactly two. The address is then treated as an ordinary link.
    shown->webView()->followLink(webURL("/weibo/m-success.do?c=" + b64("weibo:01:" + std::string(kOtherDigest))));
    // The request reaching the server is the sign of refusal here. A well-formed result is taken
    // from the address and never requested.
    ASSERT_TRUE(waitFor([&] { return !m_peer.requestsTo("/weibo/m-success.do").empty() && !shown->webView()->isLoading(); }));
    EXPECT_TRUE(onTop(shown));
    EXPECT_FALSE(screen->isBusy());
    EXPECT_EQ(screen->accountTextField()->text(), "");
    EXPECT_FALSE(screen->isLoginWith(Service::Weibo));
    EXPECT_TRUE(m_peer.requestsTo(kSignUpPath).empty());
}

TEST_F(AccountManagerScreenTest, AfterTheSuccessAlertTheStepsRunInOrderAndTheScreenCloses)
{
    storeAccount(true);
    // With a token stored beforehand, the log-in has one to register with the server, which is the
    // last step checked here.
    defaults().setObject(Value("tok-9"), "device_token");
    online(true);
    m_peer.route(kSignUpPath, test::FakeReply::json(kLogInReply));
    m_peer.route(kRegisterTokenPath, test::FakeReply::json(R"({"state":"ok"})"));
    auto screen = open();
    ASSERT_TRUE(screen);
    typeInto(screen->accountTextField(), "named03");
    typeInto(screen->passwordTextField(), "secret");
    tapLogin();
    ASSERT_TRUE(waitFor([&] { return !screen->isBusy() && !shownMessages().empty(); }));
    // The account manager's notice resets the sync on a thread of its own.
    joinTrackedThreads();
    m_sync->clear();
    m_peer.clearRequests();
    // What had happened when the log-in message went out.
    std::vector<std::string> syncAtMessage;
    // Stays at -1 if the log-in message never comes, so the comparison with 7 below also proves
    // that the observer ran.
    int rowsAtMessage = -1;
    bool onTopAtMessage = false;
    // A local's address is the key, distinct from the fixture's own. Removing this observer
    // therefore leaves the fixture's observers in place.
    NSNotificationCenter::defaultCenter().addObserver(&rowsAtMessage, PluginNotificationCenter::kNotificationName,
        [&](const NSNotification& note) {
            auto message = PluginNotificationCenter::messageOf(note.userInfo);
            if (!message || message->eventType != PluginMessage::kUserLogin)
                return;
            syncAtMessage = m_sync->events();
            rowsAtMessage = screen->navTableVw()->numberOfRowsInSection(0);
            onTopAtMessage = onTop(screen);
        });
    EXPECT_EQ(answer(0), Screen::kLoginSuccessTag);
    // The callback holds references to locals of this test, so it has to be removed before they go
    // out of scope.
    NSNotificationCenter::defaultCenter().removeObserver(&rowsAtMessage);
    EXPECT_EQ(rowsAtMessage, 7);
    EXPECT_TRUE(onTopAtMessage);
    // Exactly one event at the time of the message: the old sync was cancelled and the new one had
    // not begun. The table already had its 7 rows for a named account and the screen was still
    // open.
    EXPECT_EQ(syncAtMessage, std::vector<std::string> { "cancelAllTask" });
    EXPECT_FALSE(onTop(screen));
    // The new sync and the token registration come after the screen has closed, so they are waited
    // for. The wait for two events is also what makes index 1 valid below.
    ASSERT_TRUE(waitFor([&] { return m_sync->events().size() >= 2 && !m_peer.requestsTo(kRegisterTokenPath).empty(); }));
    EXPECT_EQ(m_sync->events()[1], std::string("slow:") + kAllSources);
    EXPECT_EQ(m_peer.requestsTo(kRegisterTokenPath)[0].queryValue("token").value_or(""), "tok-9");
    // Stops the sync that the log-in began, so it does not run on into the end of the test.
    m_sync->cancelAllTask();
}

// ---- Log-out ----

TEST_F(AccountManagerScreenTest, LogOutClearsTheAccountKeepsTheTokenAndRegistersAgainOnlyOnline)
{
    struct Case {
        std::string name;
        bool reachable;
        bool token;
    };
    const std::vector<Case> cases { { "online with a token", true, true }, { "offline without a token", false, false } };
    // A refusal, because a successful registration would store a new account and fill keys that
    // are checked for absence below.
    m_peer.route(kAutoRegisterPath, test::FakeReply::json(R"({"state":"no"})"));
    m_peer.route(kDeleteTokenPath, test::FakeReply::json(R"({"state":"ok"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount(false, "named01");
        // The values do not matter, only that each key exists before the log-out and is gone after
        // it.
        for (const char* key : { "weibo_id", "weibo_nickname", "qq_id", "baidu_bind", "google", "uuid", "calendarID" })
            defaults().setObject(Value("x"), key);
        defaults().setBool(true, "account_login_with_qq");
        defaults().setBool(true, "has_notice_follow_us");
        defaults().setObject(Value(ValueDictionary { { "1", Value("a") } }), "weibo_friends_dict");
        // The token survives a log-out, so the one from the first round would still be stored in
        // the second if it were not removed here.
        if (c.token)
            defaults().setObject(Value("tok-3"), "device_token");
        else
            defaults().removeObjectForKey("device_token");
        // The fire date lies far ahead so that the reminder is still pending at the log-out, and
        // an empty list afterwards means it was cancelled.
        auto reminder = std::make_shared<UILocalNotification>();
        reminder->fireDate = test::localTime(2030, 1, 1, 9);
        reminder->userInfo["nid"] = "calDaymark-1-1";
        LocalNotificationCenter::shared().scheduleLocalNotification(reminder);
        Birthday birthday;
        birthday.name = "赵六";
        birthday.syncState = "N";
        ASSERT_TRUE(birthday.save());
        // A second calendar makes the later count meaningful: two before the log-out, and only
        // "我的日历" after it.
        Calendar extra;
        extra.title = "工作";
        extra.uuid = "cal-extra";
        ASSERT_TRUE(app().calendarManager()->createCalendar(extra));
        online(c.reachable);
        auto screen = open();
        ASSERT_TRUE(screen);
        // Requests and messages caused by going online and opening the screen are let through
        // first, then dropped, so the counts below belong to the log-out.
        joinTrackedThreads();
        m_peer.clearRequests();
        m_messages.clear();

        host().tap(*screen->switchAccountBtn());
        settle();
        EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Logout will clear all local data") });
        EXPECT_EQ(answer(0), Screen::kLogoutTag);
        for (const char* key : { "username", "account_init", "userid", "password", "weibo_id", "weibo_nickname", "qq_id",
                 "baidu_bind", "google", "uuid", "calendarID", "account_login_with_qq", "weibo_friends_dict",
                 "has_notice_follow_us" }) {
            SCOPED_TRACE(key);
            EXPECT_TRUE(defaults().objectForKey(key).isNil());
        }
        // The token stays stored on the device although the server is told to forget it. The
        // request checked further down and this line are the two halves of that rule.
        EXPECT_EQ(defaults().stringForKey("device_token").has_value(), c.token);
        EXPECT_TRUE(LocalNotificationCenter::shared().scheduledLocalNotifications().empty());
        EXPECT_EQ(m_messages.events(), std::vector<std::string> { "202" });
        EXPECT_TRUE(PluginDataManager::defaultManager().listAllBirthdayIds().empty());
        const auto calendars = app().calendarManager()->listAllCalendars();
        ASSERT_EQ(calendars.size(), 1u);
        EXPECT_EQ(calendars[0]->title.value_or(""), "我的日历");
        EXPECT_FALSE(screen->isLoginWith(Service::QQ));
        EXPECT_TRUE(screen->currentAccountLbl()->isHidden());
        EXPECT_EQ(screen->navTableVw()->numberOfSections(), 2);
        // Registration and token removal run on other threads. Counting before they end could miss
        // a request, or pass the offline case too early.
        joinTrackedThreads();
        EXPECT_EQ(m_peer.requestsTo(kAutoRegisterPath).size(), c.reachable ? 1u : 0u);
        const auto unregistered = m_peer.requestsTo(kDeleteTokenPath);
        ASSERT_EQ(unregistered.size(), c.token ? 1u : 0u);
        if (c.token) {
            EXPECT_EQ(unregistered[0].queryValue("token").value_or(""), "tok-3");
        }
        backToRoot();
    }
}

// ---- Wiping ----

TEST_F(AccountManagerScreenTest, WipingTwiceMarksEverythingDeletedAndRefreshesTheViewsInOrder)
{
    storeAccount(false, "named01");
    online(true);
    auto& store = *app().calendarManager();
    // Every row's sync state, in row order.
    auto syncStates = [&](const std::string& table) {
        std::vector<std::string> states;
        store.dbManager.inDatabase([&](SqliteDatabase& db) {
            auto rows = db.executeQuery("SELECT sync_state FROM " + table + " ORDER BY id");
            while (rows.next())
                states.push_back(rows.valueForColumn("sync_state").stringValue());
        });
        return states;
    };
    std::vector<std::uint64_t> schedules;
    for (const char* title : { "开会", "出差" }) {
        Schedule schedule;
        schedule.title = title;
        schedule.calendarId = store.findPrimaryCalendar()->ID;
        schedule.startTime = test::localTime(2012, 12, 21, 10, 30);
        ASSERT_TRUE(store.createSchedule(schedule));
        schedules.push_back(schedule.ID);
    }
    for (const char* title : { "买菜", "还书" }) {
        Note note;
        note.title = std::string(title);
        ASSERT_TRUE(app().noteManager()->createNote(note));
    }
    auto screen = open();
    ASSERT_TRUE(screen);
    // In the second round the rows are already marked "D". Wiping again must ask both questions,
    // leave the marks as they are and refresh the views once more.
    for (int round : { 1, 2 }) {
        SCOPED_TRACE(round);
        m_refreshes.clear();
        // Wiping is row 6, the last of the 7 rows in a named account's first section.
        tapRow(*screen, 0, 6);
        EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Confirm to clean all data?") });
        EXPECT_EQ(answer(0), Screen::kFirstWipeTag);
        EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Double confirm to clean all data?") });
        EXPECT_EQ(answer(0), Screen::kSecondWipeTag);
        EXPECT_TRUE(shownMessages().empty());
        // Two states are still returned, so the rows are marked and not removed. A real delete
        // would give an empty list here.
        EXPECT_EQ(syncStates("schedule"), (std::vector<std::string> { "D", "D" }));
        EXPECT_EQ(syncStates("note"), (std::vector<std::string> { "D", "D" }));
        EXPECT_EQ(m_refreshes.events(),
            (std::vector<std::string> { "refreshListView", "refreshMonthView", "refreshDayView", "refreshWeekView" }));
        EXPECT_TRUE(app().shouldReloadListView());
    }
    // "Cancel" on the first question wipes nothing.
    m_refreshes.clear();
    tapRow(*screen, 0, 6);
    EXPECT_EQ(answer(1), Screen::kFirstWipeTag);
    EXPECT_TRUE(shownMessages().empty());
    EXPECT_TRUE(m_refreshes.events().empty());
    // Covers both wipes and the cancelled one: none of them asked for a sync.
    EXPECT_TRUE(m_sync->requests().empty());
}

// ---- Bindings ----

TEST_F(AccountManagerScreenTest, BindingResultsStoreWhatTheirAddressCarries)
{
    struct Case {
        std::string name;
        int row;
        std::string url;
        std::vector<std::pair<const char*, std::string>> stored;
        std::vector<const char*> absent;
        const char* loadedPath; // the page loads the address; null: refused
        bool shareDialog;
    };
    // A binding counts only when its address is complete. Sina needs all four parts, so three
    // parts load as an ordinary page and store nothing. Names arrive in Base64, for Baidu together
    // with the id as "B1:百度昵称", and a second colon spoils that form. The QQ address also carries a
    // token, but no QQ token is stored. A cancelled binding closes the page and stores nothing.
    const std::vector<Case> cases {
        { "Sina, four parts", 2,
            webURL("/weibo/m-success.do?token=T1&token_secret=S1&weiboId=W1&screen_name=" + b64("新浪昵称")),
            { { "weibo_token", "T1" }, { "weibo_token_secret", "S1" }, { "weibo_id", "W1" },
                { "weibo_nickname", "新浪昵称" }, { "weibo_state", "ok" } },
            { "has_notice_follow_us" }, nullptr, true },
        { "Sina, three parts", 2, webURL("/weibo/m-success.do?token=T1&token_secret=S1&weiboId=W1"), {},
            { "weibo_id", "weibo_token" }, "/weibo/m-success.do", false },
        { "QQ", 1, webURL("/qt/m-success.do?token=T2&token_secret=S2&weibo_id=Q1&screen_name=" + b64("腾讯昵称")),
            { { "qq_id", "Q1" }, { "qq_nickname", "腾讯昵称" }, { "qq_state", "ok" } }, { "weibo_token", "qq_token" },
            nullptr, false },
        { "Baidu", 3, webURL("/baidu/m-result.do?s=" + b64("B1:百度昵称")),
            { { "baidu_id", "B1" }, { "baidu_nickname", "百度昵称" }, { "baidu_state", "ok" } }, {}, nullptr, false },
        { "Baidu, two colons", 3, webURL("/baidu/m-result.do?s=" + b64("B1:x:y")), {}, { "baidu_id", "baidu_state" },
            "/baidu/m-result.do", false },
        { "cancelled", 3, webURL("/baidu/mbind-cancel.do"), {}, { "baidu_id", "baidu_state" }, nullptr, false },
    };
    online(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount(false, "named01");
        for (const char* key : { "weibo_id", "weibo_token", "weibo_token_secret", "weibo_nickname", "weibo_state", "qq_id",
                 "qq_nickname", "qq_state", "baidu_id", "baidu_nickname", "baidu_state" })
            defaults().removeObjectForKey(key);
        // Set so that its removal can be seen: a Sina binding clears this mark, and the share
        // dialog then offers the follow box again.
        defaults().setBool(true, "has_notice_follow_us");
        auto screen = open();
        ASSERT_TRUE(screen);
        auto shown = openPage(*screen, 0, c.row);
        ASSERT_TRUE(shown);
        // Following is its own case; here the page's box is cleared.
        if (shown->followUsCheckbox())
            shown->followUsCheckbox()->setChecked(false);
        m_peer.clearRequests();
        shown->webView()->followLink(c.url);
        if (c.loadedPath) {
            ASSERT_TRUE(waitFor([&] { return !m_peer.requestsTo(c.loadedPath).empty() && !shown->webView()->isLoading(); }));
            EXPECT_TRUE(onTop(shown));
        } else {
            ASSERT_TRUE(waitFor([&] { return onTop(screen); }));
            // No request of any kind may follow, neither for the result address nor for following.
            // This is why the box was cleared above.
            EXPECT_TRUE(m_peer.requests().empty());
        }
        for (const auto& [key, value] : c.stored)
            EXPECT_EQ(stored(key), value) << key;
        for (const char* key : c.absent)
            EXPECT_TRUE(defaults().objectForKey(key).isNil()) << key;
        auto shared = screen->retweetDialog();
        EXPECT_EQ(shared != nullptr, c.shareDialog);
        if (shared) {
            EXPECT_EQ(shared->accountName(), "新浪昵称");
            EXPECT_TRUE(shared->text().starts_with(Screen::kShareText));
            ASSERT_TRUE(shared->followCheckbox());
            EXPECT_TRUE(shared->followCheckbox()->isChecked());
        }
        // Cancelled by hand because returning to the root closes alerts and pushed screens, not
        // this dialog.
        if (shared)
            shared->cancelBtnTapped();
        backToRoot();
    }
    // No binding page or result in any of the rows was handed to another program.
    EXPECT_TRUE(m_opener->openedURLs().empty());
}

TEST_F(AccountManagerScreenTest, TheCheckedFollowBoxFollowsAfterASinaBinding)
{
    auto screen = openNamedWith("/weibo/followDaymark.do");
    ASSERT_TRUE(screen);
    auto shown = openPage(*screen, 0, 2);
    ASSERT_TRUE(shown);
    // The box is checked without any tap, so following is the default and has to be switched off
    // to be avoided.
    ASSERT_TRUE(shown->followUsCheckbox()->isChecked());
    shown->webView()->followLink(
        webURL("/weibo/m-success.do?token=T1&token_secret=S1&weiboId=W1&screen_name=" + b64("新浪昵称")));
    ASSERT_TRUE(waitFor([&] { return !m_peer.requestsTo("/weibo/followDaymark.do").empty() && screen->retweetDialog(); }));
    const auto follow = m_peer.requestsTo("/weibo/followDaymark.do")[0];
    // The request signs in with the user id and the stored digest joined by a colon, "5:" and the
    // digest, encoded as HTTP Basic credentials.
    EXPECT_EQ(follow.header("Authorization").value_or(""), "Basic " + b64(std::string("5:") + kStoredDigest));
    screen->retweetDialog()->cancelBtnTapped();
    backToRoot();
}

TEST_F(AccountManagerScreenTest, RowTextsFollowTheBindingState)
{
    storeAccount(false, "named01");
    storeBindings();
    online(true);
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->serviceRowText(Service::Google), formatString(L("Binding account %@ token invalid"), "me@gmail.test"));
    EXPECT_EQ(screen->serviceRowText(Service::QQ), formatString(L("Logging account %@"), "腾讯昵称"));
    // With no id stored for a service, its row falls back to the offer to bind, built from the two
    // words. The same holds for 360 below.
    EXPECT_EQ(screen->serviceRowText(Service::Weibo), formatString(L("%@%@"), L("Binding"), L("weibo")));
    EXPECT_EQ(screen->serviceRowText(Service::Baidu), formatString(L("Binding account %@"), "百度昵称"));
    EXPECT_EQ(screen->serviceRowText(Service::Qihu360), formatString(L("%@%@"), L("Binding"), "360"));
    // The service the account signed in through ignores taps.
    tapRow(*screen, 0, 1);
    EXPECT_TRUE(shownMessages().empty());
    EXPECT_TRUE(onTop(screen));
    // Offline every other row says so.
    online(false);
    tapRow(*screen, 0, 3);
    EXPECT_EQ(shownMessages(), std::vector<std::string> { L("No available network connection") });
    closeAlerts();
}

// The Google binding page carries the password digest in its address: it
// opens in the in-app page, never in another program, whose command line
// every local user could read; its return binds the account.
TEST_F(AccountManagerScreenTest, AnInvalidGoogleTokenOffersRenewalInTheInAppPage)
{
    storeAccount(false, "named01");
    defaults().setObject(Value("me@gmail.test"), "google");
    defaults().setObject(Value("te"), "google_state");
    m_peer.route("/google-account-bind.do", page("google"));
    online(true);
    auto screen = open();
    ASSERT_TRUE(screen);
    tapRow(*screen, 0, 0);
    EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Google Token invalid") });
    EXPECT_EQ(answer(0), Screen::kGoogleTokenInvalidTag);
    auto shown = webPage();
    ASSERT_TRUE(shown);
    // The whole address is compared, so the user id, the digest and the host reserved for Google
    // binding must all be right.
    EXPECT_EQ(shown->urlStr(),
        ServerHosts::shared().url(
            ServerHosts::googleBind, std::string("/google-account-bind.do?userid=5&password=") + kStoredDigest));
    ASSERT_TRUE(waitFor([&] { return !m_peer.requestsTo("/google-account-bind.do").empty(); }));
    for (const auto& launched : m_opener->openedURLs())
        EXPECT_EQ(launched.find(kStoredDigest), std::string::npos) << launched;
    EXPECT_TRUE(m_sync->events().empty());

    // The page's return through the program's own scheme.
    shown->webView()->followLink("daymark://bind?gmail=new@gmail.test");
    ASSERT_TRUE(waitFor([&] { return onTop(screen); }));
    // The address returned by the page replaces the old one, and the state moves from "te" to
    // "ok", which ends the invalid token.
    EXPECT_EQ(stored("google"), "new@gmail.test");
    EXPECT_EQ(stored("google_state"), "ok");
    EXPECT_FALSE(defaults().boolForKey("isBingGoogleAccount"));
    EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Google account binding success") });
    closeAlerts();
    EXPECT_TRUE(m_opener->openedURLs().empty());
}

TEST_F(AccountManagerScreenTest, GoogleUnbindingAndTheBindingSuccessEachCancelThenSync)
{
    auto screen = openNamedWith("/removeGoogleBind.do");
    ASSERT_TRUE(screen);
    joinTrackedThreads();

    // The return from the browser: no user information.
    defaults().setObject(Value("me@gmail.test"), "google");
    defaults().setObject(Value("ok"), "google_state");
    m_sync->clear();
    // A notice with no user information at all means that a binding has succeeded, so the row is
    // reread and the alert appears.
    NSNotificationCenter::defaultCenter().postNotificationName("refreshAccountManagerView");
    settle();
    EXPECT_EQ(screen->serviceRowText(Service::Google), formatString(L("Binding account %@"), "me@gmail.test"));
    EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Google account binding success") });
    EXPECT_EQ(answer(0), Screen::kGoogleBoundTag);
    ASSERT_TRUE(waitFor([&] { return m_sync->events().size() >= 2; }));
    // The order matters: the running sync is cancelled before the new one starts. This one is
    // recorded without "slow:", unlike the one after unbinding.
    EXPECT_EQ(m_sync->events(), (std::vector<std::string> { "cancelAllTask", kAllSources }));

    // The sync indicator's notice carries an empty map: no alert.
    NSNotificationCenter::defaultCenter().postNotificationName("refreshAccountManagerView", nullptr, Value(ValueDictionary {}));
    settle();
    EXPECT_TRUE(shownMessages().empty());

    // The first sync is stopped and its threads joined before the record is cleared, otherwise a
    // late event could be counted towards the unbinding.
    m_sync->cancelAllTask();
    joinTrackedThreads();
    m_sync->clear();
    tapRow(*screen, 0, 0);
    EXPECT_EQ(shownMessages(), std::vector<std::string> { L("Confirm cancel binding") });
    EXPECT_EQ(answer(0), Screen::kGoogleUnbindTag);
    EXPECT_EQ(m_peer.requestsTo("/removeGoogleBind.do").size(), 1u);
    EXPECT_EQ(stored("google"), "");
    // The state is given a word of its own and not just removed. With it the row offers the
    // binding again, as checked below.
    EXPECT_EQ(stored("google_state"), "nousergoogle");
    ASSERT_TRUE(waitFor([&] { return m_sync->events().size() >= 2; }));
    EXPECT_EQ(m_sync->events(), (std::vector<std::string> { "cancelAllTask", std::string("slow:") + kAllSources }));
    EXPECT_EQ(screen->serviceRowText(Service::Google), formatString(L("%@Google Calendar"), L("Binding")));
    m_sync->cancelAllTask();
}

TEST_F(AccountManagerScreenTest, UnbindingRunsOffTheMainThreadAndOfflineSaysUnknownError)
{
    struct Case {
        std::string name;
        bool reachable;
        std::string message;
        std::string weiboIdAfter;
    };
    // "(none)" is what stored() returns for a missing key. Online the id is removed, while offline
    // it must still be "W1", because nothing is unbound locally unless the server could be asked.
    const std::vector<Case> cases { { "online", true, "", "(none)" },
        { "offline", false, "Unknown error", "W1" } };
    m_peer.route("/weibo/unbind.do", test::FakeReply::json(R"({"state":"ok"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount(false, "named01");
        defaults().setObject(Value("W1"), "weibo_id");
        defaults().setObject(Value("新浪昵称"), "weibo_nickname");
        defaults().setObject(Value("ok"), "weibo_state");
        // Both rows begin online, because a tap on a binding row without a network shows only the
        // network alert and never the question.
        online(true);
        auto screen = open();
        ASSERT_TRUE(screen);
        tapRow(*screen, 0, 2);
        EXPECT_EQ(shownMessages(),
            std::vector<std::string> { formatString(L("Confirm cancel binding weibo account %@"), "新浪昵称") });
        // The network goes while the question is shown.
        online(c.reachable);
        EXPECT_EQ(answer(0), Screen::kWeiboUnbindTag);
        // The progress alert goes first, then the threads are joined and the main loop settles, so
        // an error alert posted back from the worker is on screen before it is looked for.
        ASSERT_TRUE(waitFor([&] { return !screen->progressAlert(); }));
        joinTrackedThreads();
        settle();
        EXPECT_EQ(shownMessages(), c.message.empty() ? std::vector<std::string> {} : std::vector<std::string> { L(c.message) });
        EXPECT_EQ(stored("weibo_id"), c.weiboIdAfter);
        backToRoot();
    }
}

TEST_F(AccountManagerScreenTest, PostingToWeiboAnswersEachCodeWithItsAlert)
{
    struct Case {
        std::string name;
        std::string reply; // empty: not signed in
        int tag;           // 0: no alert
        std::string message;
    };
    // Each answer has its own tag, and three of them share one text, so the tag is what tells them
    // apart. An unknown word such as "busy" falls to 2000, and a missing log-in gives 2005 without
    // asking the server.
    const std::vector<Case> cases {
        { "ok", R"({"state":"OK"})", 0, "" },
        { "no Weibo", R"({"state":"no_weibo"})", 2002, "您还没有绑定微博" },
        { "token error", R"({"state":"token_error"})", 2003, "分享到微博没有成功,请尝试重新绑定微博" },
        { "failed", R"({"state":"failed"})", 2004, "分享到微博没有成功,您可能已经分享过该活动!" },
        { "another word", R"({"state":"busy"})", 2000, "您还没有绑定微博" },
        { "not signed in", "", 2005, "您还没有绑定微博" },
    };
    online(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount(false, "named01");
        // Removing the password is enough to count as not signed in, even though the name and user
        // id are still stored.
        if (c.reply.empty())
            defaults().removeObjectForKey("password");
        m_peer.route(kStatusPath, test::FakeReply::json(c.reply.empty() ? R"({"state":"ok"})" : c.reply));
        m_peer.clearRequests();
        auto screen = open();
        ASSERT_TRUE(screen);
        // Called directly, in the way the share dialog calls its delegate, so the posting is
        // tested without the dialog's own checks.
        screen->sendBtnWasTapped("今天开会");
        joinTrackedThreads();
        settle();
        EXPECT_FALSE(screen->progressAlert());
        const auto alerts = shownAlerts();
        ASSERT_EQ(alerts.size(), c.tag ? 1u : 0u);
        if (c.tag) {
            EXPECT_EQ(alerts[0]->tag(), c.tag);
            EXPECT_EQ(alerts[0]->message(), c.message);
            EXPECT_EQ(alerts[0]->title(), "提醒");
        }
        const auto sent = m_peer.requestsTo(kStatusPath);
        ASSERT_EQ(sent.size(), c.reply.empty() ? 0u : 1u);
        if (!sent.empty()) {
            EXPECT_EQ(sent[0].form()["content"], "今天开会");
            EXPECT_EQ(sent[0].form()["img"], "default");
        }
        backToRoot();
    }
}

// ---- The share dialog ----

TEST_F(AccountManagerScreenTest, TheShareDialogChecksTheLengthAndFollowsBeforeSending)
{
    struct Case {
        std::string name;
        std::string text;
        bool followShown;
        std::vector<std::string> calls; // empty: the dialog stays
    };
    // The limit is 140 characters, not bytes: 141 letters are refused, while 140 times "日" passes
    // although it takes 420 bytes. When the offer is shown and checked, the follow call comes
    // before the send call.
    const std::vector<Case> cases {
        { "empty", "", true, {} },
        { "141 characters", std::string(141, 'a'), true, {} },
        { "140 Chinese characters with the offer", [] {
             std::string text;
             for (int i = 0; i < 140; ++i)
                 text += "日";
             return text;
         }(), true, { "follow", "send" } },
        { "offer already made", "hello", false, { "send" } },
    };
    // Stands in for the account screen as the dialog's delegate and notes the calls in order, so
    // that following before sending can be checked.
    class Recorder : public RetweetViewControllerDelegate {
    public:
        void sendBtnWasTapped(const std::string&) override { calls.push_back("send"); }
        void followUsWasTapped() override { calls.push_back("follow"); }
        void cancelBtnWasTapped() override { calls.push_back("cancel"); }
        std::vector<std::string> calls;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored mark means the offer was already made, so it is the opposite of whether the
        // follow box should appear.
        defaults().setBool(!c.followShown, "has_notice_follow_us");
        Recorder recorder;
        auto shown = RetweetViewController::initWithAccountName("新浪昵称", c.text);
        shown->setBtnDelegate(&recorder);
        shown->show();
        settle();
        ASSERT_TRUE(shown->isShown());
        EXPECT_EQ(shown->followCheckbox() != nullptr, c.followShown);
        host().tap(*shown->sendBtn());
        settle();
        EXPECT_EQ(recorder.calls, c.calls);
        // A refused text makes no call and leaves the dialog open for correction. An accepted one
        // closes it.
        EXPECT_EQ(shown->isShown(), c.calls.empty());
        if (c.calls.empty()) {
            EXPECT_EQ(shownAlerts().size(), 1u);
            closeAlerts();
            host().tap(*shown->cancelBtn());
            settle();
            EXPECT_EQ(recorder.calls, std::vector<std::string> { "cancel" });
        }
        EXPECT_FALSE(shown->isShown());
        // The dialog was given the address of a local of this round. Clearing it ensures that a
        // dialog still held elsewhere cannot call a recorder that is gone.
        shown->setBtnDelegate(nullptr);
    }
}

// ---- Reaching the screen ----

TEST_F(AccountManagerScreenTest, TheHeaderLoginButtonOpensTheSwitchScreenWhileAnonymous)
{
    struct Case {
        std::string name;
        bool anonymous;
    };
    online(false);
    for (const auto& c : { Case { "anonymous", true }, Case { "signed in", false } }) {
        SCOPED_TRACE(c.name);
        storeAccount(c.anonymous, "named01");
        auto screen = open();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(screen->loginHeaderBtn());
        // The log-in button and the log-out button take turns: exactly one shows for each kind of
        // account, and the table's frame changes with them.
        EXPECT_EQ(screen->loginHeaderBtn()->isHidden(), !c.anonymous);
        EXPECT_EQ(screen->switchAccountBtn()->isHidden(), c.anonymous);
        EXPECT_EQ(screen->navTableVw()->frame(), c.anonymous ? Screen::kAnonymousTableFrame : Screen::kSignedInTableFrame);
        if (c.anonymous) {
            host().tap(*screen->loginHeaderBtn());
            settle();
            EXPECT_TRUE(std::dynamic_pointer_cast<SwitchDaymarkAccountViewController>(
                app().navigationController()->topViewController()));
        }
        backToRoot();
    }
}

TEST_F(AccountManagerScreenTest, TheSideMenuHeaderOpensTheScreenAndItsButtonsOpenTheAccountScreens)
{
    storeAccount(true);
    online(false);
    app().masterVCtrl()->revealRightSidebar();
    settle();
    // A plain pointer into the controller that the master view holds. It is used only while the
    // side menu is in place.
    auto* menu = dynamic_cast<RightSideViewController*>(app().masterVCtrl()->rightSidebarViewController().get());
    ASSERT_TRUE(menu);
    auto header = menu->tableVw()->cellForRowAtIndexPath({ 0, RightSideViewController::headerRow });
    ASSERT_TRUE(header);
    host().tap(*header);
    settle();
    auto screen = std::dynamic_pointer_cast<Screen>(app().navigationController()->topViewController());
    ASSERT_TRUE(screen);
    auto registerBtn = host().findByTag(Screen::kRegisterBtnTag);
    ASSERT_TRUE(registerBtn);
    host().tap(*registerBtn);
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<EditAccountViewController>(app().navigationController()->topViewController()));
    backToRoot();
}

// ---- Pictures ----

TEST_F(AccountManagerScreenTest, ScreenshotsReadableInEverySkin)
{
    // Real font measuring is set before any screen opens, so the layouts in the pictures and the
    // readability checks use true text sizes.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    online(false);
    for (const auto& skin : test::kAllSkins) {
        const std::string name = skin.name;
        SCOPED_TRACE(name);
        storeAccount(true);
        auto screen = open(skin.skin);
        ASSERT_TRUE(screen);
        // The returned count guards against an empty pass: a screen that drew no text would have
        // nothing unreadable, but would fall short of 8.
        EXPECT_GE(test::expectAllTextReadable(host(), *screen->view()), 8);
        EXPECT_FALSE(test::writeScreenshot(host(), "account_anonymous_" + name + ".png").empty());
        backToRoot();

        storeAccount(false, "daymark01");
        // The bindings are stored before the screen opens, so the header and rows of the picture
        // are built from them.
        storeBindings();
        screen = open(skin.skin);
        ASSERT_TRUE(screen);
        // The account signed in through QQ, so the label shows the QQ nickname and not the stored
        // name "daymark01".
        EXPECT_EQ(screen->currentAccountLbl()->text(), formatString("%@:%@", L("Current account"), "腾讯昵称"));
        EXPECT_GE(test::expectAllTextReadable(host(), *screen->view()), 8);
        EXPECT_FALSE(test::writeScreenshot(host(), "account_signed_in_" + name + ".png").empty());

        // Without this mark the dialog includes the follow box, so its text is part of the picture
        // and of the readability check.
        defaults().removeObjectForKey("has_notice_follow_us");
        auto shown = RetweetViewController::initWithAccountName("新浪昵称", std::string(Screen::kShareText) + "http://www.daymark.invalid");
        shown->show();
        settle();
        EXPECT_GE(test::expectAllTextReadable(host(), *shown->view()), 3);
        EXPECT_FALSE(test::writeScreenshot(host(), "retweet_dialog_" + name + ".png").empty());
        shown->cancelBtnTapped();
        backToRoot();
        // The next skin starts with the anonymous picture, which must not show the bindings stored
        // for this one.
        for (const char* key : { "google", "google_state", "qq_id", "qq_nickname", "account_login_with_qq", "baidu_id",
                 "baidu_nickname" })
            defaults().removeObjectForKey(key);
    }
    // The loop leaves the last skin selected in the application, so the default one is put back.
    app().setSkinIndex(kWhite);
}

}
}
