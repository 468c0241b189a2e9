/*
 * Drives the feed detail page, its guide and the Weibo share dialog through taps on a simulated
 * host, with the subscription and API servers replaced by local fakes. Pages builds that world:
 * defaults for a signed-in user, fake replies, a recording window and a navigation stack on which
 * open pushes a page and waits for its load. Cases change the shared defaults, the network status
 * or the server's state, act, settle and then check views, alerts and recorded requests. Settings
 * that shape a page or dialog must be in place before it is built.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/Schedule.h"
#include "accounts/AccountManagerViewController.h"
#include "editor/AddViewController.h"
#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedItem.h"
#include "feeds/FeedManager.h"
#include "feeds/RetweetViewController.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITextView.h"
#include "plugins/almanac/AlmanacView.h"
#include "shell/UICheckBox.h"
#include "shell/UISyncAlertView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/HangGuard.h"
#include "tests/support/RecordingWindow.h"
#include "tests/fakes/FakeWebContent.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <mutex>

namespace daymark {
namespace {

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// Beijing midnight of 13 May 2013.
constexpr double kMay13 = 1368374400.0;

// Appends unit whole, so count means characters even when one takes several bytes: 150 times 日 is
// 450 bytes in UTF-8. A count of zero gives an empty string.
std::string repeated(const char* unit, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Stands for the account screen: the page opens it by its registered name.
class AccountScreen : public UIViewController { };

using test::RecordingWindow;

// A window of its own with a navigation controller, the subscription
// server and the API server as fakes, the network reachable, signed in as
// 77 with a bound Weibo account unless a case says otherwise.
class Pages {
public:
    explicit Pages(int skin = 0) : skins({}, kMay13 + 10 * 3600)
    {
        skins.app->index = skin;
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        defaults().setObject(Value("77"), "userid");
        defaults().setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        // Having weibo_id is what counts as bound here: cases unbind by removing that key alone
        // and leave the nickname, which the share dialog shows as its account.
        defaults().setObject(Value("W1"), "weibo_id");
        defaults().setObject(Value("微博昵称"), "weibo_nickname");
        test::serveStyledPage(
            m_subscription, "/subscribe/get_content_detail.do", "话剧", "<p>周末的演出</p><a href=\"/more.html\">更多</a>");
        m_subscription.route("/more.html", [](const test::FakeRequest&) {
            return test::FakeReply::text("<html><body><p>更多内容</p></body></html>", "text/html");
        });
        // The handler reads state at each request, so setState can change the reply after the
        // server has started. The value is pasted into the JSON unescaped, so it must hold no
        // quotes or backslashes; ok gives {"state":"ok"}.
        m_api.route("/weibo/status.do", [this](const test::FakeRequest&) {
            std::lock_guard lock(m_mutex);
            return test::FakeReply::json(R"({"state":")" + state + "\"}");
        });
        m_api.route("/weibo/followDaymark.do", test::FakeReply::json(R"({"state":"ok"})"));
        m_subscription.start();
        m_api.start();
        // The fakes are running before their addresses are handed to ServerHosts. The overrides
        // sit in optionals because they are made only at this point, and they last as long as the
        // fixture.
        m_subscriptionHost.emplace(ServerHosts::subscription, m_subscription.host());
        m_apiHost.emplace(ServerHosts::api, m_api.host());
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        FeedDetailedViewController::registerScreen();
        AddViewController::registerScreen();
        ViewControllerRegistry::shared().registerClass(
            AccountManagerViewController::kClassName, [] { return std::make_shared<AccountScreen>(); });
        window = std::make_shared<RecordingWindow>(skins.window().frame());
        window->makeKeyAndVisible();
        m_navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
        m_navigation->setNavigationBarHidden(true, false);
        window->setRootViewController(m_navigation);
        settle();
    }
    ~Pages()
    {
        // Background work started by a page has to end while the fakes and the window still exist,
        // since members go only after this body. The simulated network status lives outside the
        // fixture and would otherwise stay for the next test.
        joinTrackedThreads();
        Reachability::setSimulatedStatus(std::nullopt);
    }

    // Lets pending work show: moves the simulated clock by 0.1 seconds, runs the host until it has
    // nothing left to do, then lays out the window. The clock does move, so open, which settles
    // twice, uses up 0.2 seconds of a running delay.
    void settle()
    {
        skins.host().advanceClock(0.1);
        skins.host().runUntilIdle();
        window->layoutIfNeeded();
    }
    // Pushes a page for an item (or an address) and waits for its first load.
    std::shared_ptr<FeedDetailedViewController> open(std::int32_t type, std::string url = {}, std::int32_t id = 7)
    {
        auto screen = std::dynamic_pointer_cast<FeedDetailedViewController>(
            ViewControllerRegistry::shared().controllerWithClassName("FeedDetailedViewController"));
        auto item = std::make_shared<FeedItem>();
        item->feedType = type;
        item->feedId = id;
        item->title = "话剧";
        item->dupStr = "8,9";
        // Item, dates and address are set before the push, so that they are there when the page
        // comes on screen and loads. An empty url leaves setFeedUrl uncalled, and the page then
        // builds the address from the item.
        screen->setFeedItem(item);
        screen->setCurrentDate(NSDate::dateWithTimeIntervalSince1970(kMay13));
        screen->setRangeStartDate(NSDate::dateWithTimeIntervalSince1970(kMay13));
        if (!url.empty())
            screen->setFeedUrl(url);
        m_navigation->pushViewController(screen, false);
        settle();
        waitLoaded(*screen);
        return screen;
    }
    // Pumps the main run loop until the web view stops loading, at most for kHangGuard; a timeout
    // is reported but does not end the case. A page without a web view, such as the almanac, only
    // settles.
    void waitLoaded(FeedDetailedViewController& page)
    {
        if (page.webView()) {
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return !page.webView()->isLoading(); }, test::kHangGuard));
        }
        settle();
    }
    // The assertion leaves only this helper when view is null: the failure is recorded and the
    // calling case goes on.
    void tap(const std::shared_ptr<UIView>& view)
    {
        ASSERT_TRUE(view);
        skins.host().tap(*view);
        settle();
    }
    std::vector<std::shared_ptr<UIAlertView>> alerts() { return skins.host().findAll<UIAlertView>(); }
    // Finds the share dialog from the screen: looks through the window's direct subviews for one
    // whose next responder is a RetweetViewController and returns the first, or null if none is
    // up. The static cast is enough because the dynamic cast before it proved the type.
    std::shared_ptr<RetweetViewController> dialog()
    {
        for (const auto& view : window->subviews())
            if (auto* found = dynamic_cast<RetweetViewController*>(view->nextResponder()))
                return std::static_pointer_cast<RetweetViewController>(found->shared_from_this());
        return nullptr;
    }
    // Reads key from the latest request for a detail page. The result is empty both when nothing
    // was asked and when the key was absent, so only a comparison with a non-empty value proves
    // that the request was made.
    std::string detailQuery(const char* key) const
    {
        auto asked = m_subscription.requestsTo("/subscribe/get_content_detail.do");
        return asked.empty() ? std::string() : asked.back().queryValue(key).value_or("");
    }
    std::string subscriptionHost() const { return m_subscription.host(); }
    UINavigationController& navigation() { return *m_navigation; }
    void setState(std::string value)
    {
        std::lock_guard lock(m_mutex);
        state = std::move(value);
    }

    test::SkinWorld skins;
    std::shared_ptr<RecordingWindow> window;

private:
    // Guards state, which a test writes and the status route reads while serving a request. Both
    // are declared before the servers whose handler uses them, so they are destroyed after it.
    std::mutex m_mutex;
    std::string state { "ok" };
    test::FakePeer m_subscription;
    test::FakePeer m_api;
    std::optional<test::ScopedServerHost> m_subscriptionHost;
    std::optional<test::ScopedServerHost> m_apiHost;
    std::shared_ptr<UINavigationController> m_navigation;
};

// ---- The Weibo client ----

TEST(WeiboClient, TheStatusKeepsItsSignsAndFollowingMarksTheOfferWhateverTheReply)
{
    Pages pages;
    test::FakePeer api;
    api.route("/weibo/status.do", test::FakeReply::json(R"({"state":"ok"})"));
    api.start();
    {
        test::ScopedServerHost host(ServerHosts::api, api.host());
        // The text holds the signs that form encoding uses itself. Sent raw, it would decode as
        // content a and a separate img of x y; escaped, it comes back whole. A state of ok gives
        // the result 0.
        EXPECT_EQ(FeedManager::shareToWeibo("a&img=x+y", std::string("data")), 0);
        auto asked = api.requestsTo("/weibo/status.do");
        ASSERT_EQ(asked.size(), 1u);
        auto fields = FormEncoding::decode(asked.front().body);
        ASSERT_TRUE(fields);
        EXPECT_EQ(*fields, (std::vector<FormEncoding::Field> { { "content", "a&img=x+y" }, { "img", "data" } }));
    }
    // Nothing listens on port 1: the request fails, the offer is still made.
    defaults().removeObjectForKey("has_notice_follow_us");
    test::ScopedServerHost down(ServerHosts::api, "127.0.0.1:1");
    FeedManager::followDaymark();
    EXPECT_TRUE(defaults().boolForKey("has_notice_follow_us"));
}

// ---- The dialog ----

TEST(RetweetDialog, CountsUnitsAndRefusesTextsOutsideOneTo140)
{
    struct Case {
        const char* name;
        std::string text;
        const char* counter;
        const char* refusal; // null: accepted
    };
    // The counter shows 140 minus the length, below zero as well: 150 gives -10 and 141 gives -1.
    // The length is in UTF-16 units, not in bytes or characters, so the emoji counts 2 and leaves
    // 138. The upper limit is tried from both sides, with 140 accepted at 0 left and 141 refused.
    const Case cases[] = {
        { "150 characters", repeated("日", 150), "您还可以输入-10字", "您输入得字数过多" },
        { "empty", "", "您还可以输入140字", "您输入得字数过少" },
        { "140 characters", repeated("a", 140), "您还可以输入0字", nullptr },
        { "141 characters", repeated("a", 141), "您还可以输入-1字", "您输入得字数过多" },
        { "a character outside the basic plane counts two", "😀", "您还可以输入138字", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pages pages;
        // With the offer already made the dialog has no follow box, so the panel size checked
        // below is that of the dialog without one.
        defaults().setBool(true, "has_notice_follow_us");
        struct Sent : RetweetViewControllerDelegate {
            void sendBtnWasTapped(const std::string& text) override { sent.push_back(text); }
            std::vector<std::string> sent;
        } sent;
        auto shown = RetweetViewController::initWithAccountName("微博昵称", c.text);
        // The dialog gets a plain pointer to an object that lives for one round of the loop, which
        // is why the delegate is cleared before the round ends.
        shown->setBtnDelegate(&sent);
        shown->show();
        pages.settle();
        EXPECT_EQ(shown->panel()->frame().size, CGSizeMake(300, 205));
        EXPECT_EQ(shown->descriptionLabel()->text(), c.counter);
        pages.tap(shown->sendBtn());
        auto alerts = pages.alerts();
        EXPECT_EQ(shown->isShown(), c.refusal != nullptr);
        if (c.refusal) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts.front()->message(), c.refusal);
            EXPECT_TRUE(sent.sent.empty());
            shown->cancelBtnTapped();
        } else {
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(sent.sent, std::vector<std::string> { c.text });
        }
        shown->setBtnDelegate(nullptr);
    }
}

TEST(RetweetDialog, TypingUpdatesTheCounter)
{
    Pages pages;
    auto shown = RetweetViewController::initWithAccountName("微博昵称", "ab");
    shown->show();
    pages.settle();
    pages.tap(shown->textView());
    pages.skins.host().type("中文");
    pages.settle();
    // Two letters from the start and two typed characters make four units: 140 - 4 = 136.
    EXPECT_EQ(shown->descriptionLabel()->text(), "您还可以输入136字");
    shown->cancelBtnTapped();
}

TEST(RetweetDialog, TheFollowBoxAndTheOrderOfTheCalls)
{
    struct Case {
        const char* name;
        bool offerMade;
        bool untick;
        bool cancel;
        std::vector<std::string> calls;
    };
    // The box starts ticked: the first case never touches it and still expects the follow call
    // before the send. One tap leaves only the send. Once the offer has been made there is no box
    // to tick, and cancel makes its own call alone even though the box is ticked.
    const Case cases[] = {
        { "ticked", false, false, false, { "follow", "send" } },
        { "unticked by a tap", false, true, false, { "send" } },
        { "offer already made", true, false, false, { "send" } },
        { "cancel", false, false, true, { "cancel" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pages pages;
        defaults().setBool(c.offerMade, "has_notice_follow_us");
        auto shown = RetweetViewController::initWithAccountName("微博昵称", "好看");
        struct Recorder : RetweetViewControllerDelegate {
            void sendBtnWasTapped(const std::string&) override { record("send"); }
            void followUsWasTapped() override { record("follow"); }
            void cancelBtnWasTapped() override { record("cancel"); }
            // Notes the call and asks the dialog at that very moment whether it is shown, so each
            // entry in shownAtCall belongs to the call at the same index. Ticked gives true, true;
            // cancel gives one false.
            void record(const char* call)
            {
                calls.push_back(call);
                shownAtCall.push_back(dialog->isShown());
            }
            RetweetViewController* dialog { nullptr };
            std::vector<std::string> calls;
            std::vector<bool> shownAtCall;
        } recorder;
        recorder.dialog = shown.get();
        shown->setBtnDelegate(&recorder);
        shown->show();
        pages.settle();
        EXPECT_EQ(shown->followCheckbox() == nullptr, c.offerMade);
        if (c.untick)
            pages.tap(shown->followCheckbox());
        pages.tap(c.cancel ? shown->cancelBtn() : shown->sendBtn());
        EXPECT_EQ(recorder.calls, c.calls);
        // Cancel tells after the dialog went; share tells while it is up.
        EXPECT_EQ(recorder.shownAtCall, std::vector<bool>(c.calls.size(), !c.cancel));
        EXPECT_FALSE(shown->isShown());
        shown->setBtnDelegate(nullptr);
    }
}

// ---- The page ----

TEST(FeedDetailPage, TheAlmanacEntryShowsTheDayWithoutButtonsOrGuide)
{
    Pages pages;
    // Unbound, so that the guide would be due on a web page; its absence then comes from the
    // almanac entry and not from the binding.
    defaults().removeObjectForKey("weibo_id");
    auto page = pages.open(0);
    pages.skins.host().advanceClock(2);
    pages.settle();
    ASSERT_TRUE(page->almanacView());
    EXPECT_EQ(page->almanacView()->tag(), AlmanacView::kTag);
    EXPECT_EQ(page->almanacView()->frame().origin.y, FeedDetailedViewController::kAlmanacTop);
    EXPECT_FALSE(page->webView());
    EXPECT_TRUE(page->favBtn()->isHidden());
    EXPECT_TRUE(page->retweetBtn()->isHidden());
    EXPECT_FALSE(page->guideView());
    EXPECT_EQ(defaults().integerForKey("feed_detail_show_count"), 0);
}

TEST(FeedDetailPage, TheDetailAddressAndAGivenAddress)
{
    struct Case {
        const char* name;
        std::function<std::string(const std::string& host)> url; // empty: built
        std::int32_t feedId;
        bool favShown;
        bool shareShown;
        CGFloat shareX;
    };
    // The first row keeps the item's id 7 and has both buttons. A given address replaces that id
    // with its cntid, 123, or with 0 if it has none, and hides the add button; share then moves
    // left from 55 to 10. Share stays only if the address is on the subscription host and has a
    // content id: the third row fails the first condition and the fourth the second.
    const Case cases[] = {
        { "built from the item", nullptr, 7, true, true, 55 },
        { "a schedule's address", [](const std::string& host) {
             return "http://" + host + "/subscribe/get_content_detail.do?cntid=123&duplicate_ids=4&udid=u&c=77,x&p=iOS&v=1";
         }, 123, false, true, 10 },
        { "another host", [](const std::string&) {
             return std::string("http://127.0.0.1:1/subscribe/get_content_detail.do?cntid=123&duplicate_ids=");
         }, 123, false, false, 10 },
        { "no content id", [](const std::string& host) {
             return "http://" + host + "/subscribe/get_content_detail.do?id=5";
         }, 0, false, false, 10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pages pages;
        auto page = pages.open(1, c.url ? c.url(pages.subscriptionHost()) : std::string());
        EXPECT_EQ(page->feedItem()->feedId, c.feedId);
        EXPECT_EQ(!page->favBtn()->isHidden(), c.favShown);
        EXPECT_EQ(!page->retweetBtn()->isHidden(), c.shareShown);
        EXPECT_EQ(page->retweetBtn()->frame().origin.x, c.shareX);
        if (!c.url) {
            EXPECT_EQ(pages.detailQuery("cntid"), "7");
            EXPECT_EQ(pages.detailQuery("duplicate_ids"), "8,9");
            EXPECT_EQ(pages.detailQuery("c"), "77,0123456789abcdef0123456789abcdef");
            EXPECT_EQ(pages.detailQuery("p"), "iOS");
            EXPECT_FALSE(pages.detailQuery("udid").empty());
            // kMay13 is 16:00 on 12 May in UTC, so 20130513 shows that the day is formatted in
            // Beijing time.
            EXPECT_EQ(pages.detailQuery("day"), "20130513");
        }
    }
}

// Opens three pages one after another in the same Pages, so that whatever remembers earlier
// showings carries over from page to page, while each row gets a Pages of its own.
TEST(FeedDetailPage, TheGuideOnTheFirstTwoPagesOnlyAndNeverWhileBound)
{
    struct Case {
        const char* name;
        bool bound;
        std::vector<bool> shown;
    };
    const Case cases[] = {
        { "not bound", false, { true, true, false } },
        { "bound", true, { false, false, false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pages pages;
        if (!c.bound)
            defaults().removeObjectForKey("weibo_id");
        std::vector<bool> shown;
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            auto page = pages.open(1);
            EXPECT_FALSE(page->guideView());
            pages.skins.host().advanceClock(FeedDetailedViewController::kGuideDelay);
            pages.settle();
            shown.push_back(page->guideView() != nullptr);
            if (auto guide = page->guideView()) {
                // A second load never brings it back.
                pages.tap(guide->skipBtn());
                page->webView()->followLink("http://" + pages.subscriptionHost() + "/more.html");
                pages.waitLoaded(*page);
                pages.skins.host().advanceClock(1);
                pages.settle();
                EXPECT_TRUE(pages.skins.host().findAll<WeiboGuideView>().empty());
            }
            pages.navigation().popViewControllerAnimated(false);
            pages.settle();
        }
        EXPECT_EQ(shown, c.shown);
    }
}

// The page swaps two sets of buttons: the header with its actions at first, and back and forward
// once a link has been followed. Forward shows but is disabled then, as nothing lies ahead. Going
// back restores the actions and hides the back button, although there is now a page ahead.
TEST(FeedDetailPage, FollowingALinkShowsTheHistoryButtonsAndBackTheActions)
{
    Pages pages;
    auto page = pages.open(1);
    EXPECT_FALSE(page->feedHeaderVw()->isHidden());
    EXPECT_TRUE(page->webBackBtn()->isHidden());
    page->webView()->followLink("http://" + pages.subscriptionHost() + "/more.html");
    pages.waitLoaded(*page);
    EXPECT_TRUE(page->feedHeaderVw()->isHidden());
    EXPECT_FALSE(page->webBackBtn()->isHidden());
    EXPECT_FALSE(page->webForwardBtn()->isHidden());
    EXPECT_FALSE(page->webForwardBtn()->isEnabled());
    pages.tap(page->webBackBtn());
    pages.waitLoaded(*page);
    EXPECT_FALSE(page->feedHeaderVw()->isHidden());
    EXPECT_FALSE(page->favBtn()->isHidden());
    EXPECT_FALSE(page->retweetBtn()->isHidden());
    EXPECT_TRUE(page->webBackBtn()->isHidden());
}

TEST(FeedDetailPage, SharingWithoutAnAccountOrNetwork)
{
    struct Case {
        const char* name;
        bool online;
        bool anonymous;
        bool bound;
        const char* message; // null: nothing shown
        bool dialog;
    };
    // The rows give the order of the checks. Offline stops sharing silently, even for a bound
    // account. The anonymous row is unbound too, yet gets the login message, so login is checked
    // before the binding. The dialog needs all three: a network, a login and a binding.
    const Case cases[] = {
        { "offline", false, false, true, nullptr, false },
        { "anonymous", true, true, false, "您还未登录,请先登录!", false },
        { "not bound", true, false, false, "您还没有绑定微博，请先绑定微博!", false },
        { "bound", true, false, true, nullptr, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pages pages;
        auto page = pages.open(1);
        // Account and network change only after open has returned, because the page itself has to
        // load from the fake server first.
        defaults().setBool(c.anonymous, "account_init");
        if (!c.bound)
            defaults().removeObjectForKey("weibo_id");
        Reachability::setSimulatedStatus(c.online ? ReachableViaWiFi : NotReachable);
        pages.tap(page->retweetBtn());
        auto alerts = pages.alerts();
        ASSERT_EQ(alerts.size(), c.message ? 1u : 0u);
        auto dialog = pages.dialog();
        EXPECT_EQ(dialog != nullptr, c.dialog);
        if (dialog) {
            EXPECT_EQ(dialog->accountLabel()->text(), "微博昵称");
            EXPECT_EQ(dialog->text(), "我用#Daymark#分享了活动: 话剧 http://" + pages.subscriptionHost() + "/subcontent/7");
            dialog->cancelBtnTapped();
        }
        if (c.message) {
            EXPECT_EQ(alerts.front()->message(), c.message);
            pages.tap(pages.skins.host().findByText("确定"));
            EXPECT_TRUE(std::dynamic_pointer_cast<AccountScreen>(pages.navigation().topViewController()));
        }
    }
}

TEST(FeedDetailPage, PostingRaisesItsAlertsOnTheMainThreadBeforeTheDismissal)
{
    struct Case {
        const char* name;
        const char* state;
        const char* message; // null: no result alert
        bool loggedOut;
        bool opensAccount;
    };
    // The reply's state picks the message, and only the two binding problems lead on to the
    // account screen. In the last row the server would say ok, but the password is removed between
    // opening the dialog and sending, so the unknown error comes from the missing login.
    const Case cases[] = {
        { "posted", "ok", nullptr, false, false },
        { "no Weibo", "no_weibo", "您还没有绑定微博", false, true },
        { "token error", "token_error", "分享到微博没有成功,请尝试重新绑定微博", false, true },
        { "already shared", "failed", "分享到微博没有成功,您可能已经分享过该活动!", false, false },
        { "logged out", "ok", "分享活动失败,未知错误", true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pages pages;
        defaults().setBool(true, "has_notice_follow_us");
        auto page = pages.open(1);
        pages.setState(c.state);
        pages.tap(page->retweetBtn());
        auto dialog = pages.dialog();
        ASSERT_TRUE(dialog);
        if (c.loggedOut)
            defaults().removeObjectForKey("password");
        pages.window->added.clear();
        pages.tap(dialog->sendBtn());
        // The second condition is needed because there is also no progress alert before the post
        // has begun; without it the wait could end at once. The lock keeps the recorded list from
        // changing while it is read.
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            std::lock_guard lock(pages.window->mutex);
            return !page->progressAlert() && !pages.window->added.empty();
        }, test::kHangGuard));
        // Ends the worker threads and lets another second pass, so that an alert that came late
        // would be counted as well.
        joinTrackedThreads();
        pages.skins.host().advanceClock(1);
        pages.settle();
        {
            std::lock_guard lock(pages.window->mutex);
            // The progress alert came first; a result alert came while it
            // was still up; all on the main thread.
            ASSERT_EQ(pages.window->added.size(), c.message ? 2u : 1u);
            for (const auto& added : pages.window->added) {
                EXPECT_TRUE(added.onMain);
            }
            if (c.message) {
                EXPECT_EQ(pages.window->added.back().progressUp, 1u);
            }
        }
        auto alerts = pages.alerts();
        ASSERT_EQ(alerts.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(alerts.front()->message(), c.message);
            pages.tap(pages.skins.host().findByText("确定"));
            EXPECT_EQ(std::dynamic_pointer_cast<AccountScreen>(pages.navigation().topViewController()) != nullptr,
                c.opensAccount);
        }
    }
}

// The day expected is the one open gave the page, midnight of kMay13, and not the current time.
// The editor is reached through the navigation controller that the page presents modally.
TEST(FeedDetailPage, AddOpensTheEditorOnTheDayShown)
{
    Pages pages;
    auto page = pages.open(1);
    pages.tap(page->favBtn());
    auto* navigation = dynamic_cast<UINavigationController*>(page->modalViewController().get());
    ASSERT_TRUE(navigation);
    auto editor = std::dynamic_pointer_cast<AddViewController>(navigation->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->sTime(), NSDate::dateWithTimeIntervalSince1970(kMay13));
}

// The page, its guide and the share dialog in each skin: pictures written,
// and every text of the guide and the dialog read (the page itself is the
// web content's).
TEST(FeedDetailPage, ScreenshotsReadableInEverySkin)
{
    for (const auto& skin : test::kAllSkins) {
        const std::string name = skin.name;
        SCOPED_TRACE(name);
        Pages pages(skin.skin);
        // Unbound for the guide, and bound again further down, since without an account the share
        // button would raise an alert instead of the dialog.
        defaults().removeObjectForKey("weibo_id");
        auto page = pages.open(1);
        EXPECT_FALSE(test::writeScreenshot(pages.skins.host(), "feed_detail_page_" + name + ".png").empty());
        pages.skins.host().advanceClock(1);
        pages.settle();
        ASSERT_TRUE(page->guideView());
        EXPECT_FALSE(test::writeScreenshot(pages.skins.host(), "feed_detail_guide_" + name + ".png").empty());
        // At least one text must have been read, so a guide without text cannot pass.
        EXPECT_GE(test::expectAllTextReadable(pages.skins.host(), *page->guideView()), 1);
        pages.tap(page->guideView()->skipBtn());
        defaults().setObject(Value("W1"), "weibo_id");
        defaults().removeObjectForKey("has_notice_follow_us");
        pages.tap(page->retweetBtn());
        ASSERT_TRUE(pages.dialog());
        EXPECT_FALSE(test::writeScreenshot(pages.skins.host(), "weibo_share_dialog_" + name + ".png").empty());
        EXPECT_GE(test::expectAllTextReadable(pages.skins.host(), *pages.dialog()->view()), 3) << "title, buttons, counter";
        pages.dialog()->cancelBtnTapped();
    }
}

}
}
