/*
 * Drives the right-hand side menu inside a launched application, on a headless host whose clock
 * moves when a test moves it. The fixture fills the process-wide registries, launches, then swaps
 * in its own feed and friends screens; the tests write user defaults, post the reload
 * notification, open the menu and tap its rows. Results are read back from the table cells, the
 * navigation stack, the shown alerts and the recorded analytics events. Waiting is done by moving
 * the clock and running the host until it is idle, so a check made before settle() sees the state
 * in the middle of an animation.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/host/HeadlessHost.h"
#include "platform/kits/Analytics.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "shell/RightSideViewController.h"
#include "shell/SyncIndicatorView.h"
#include "shell/UISyncClientViewController.h"
#include "sync/SyncListeners.h"
#include "sync/SyncServiceManager.h"
#include "tests/fakes/FakeSyncMLServer.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/support/StartupTestSupport.h"
#include "views/MasterViewController.h"
#include "views/ScheduleEditorScreen.h"

#include <atomic>
#include <gtest/gtest.h>

namespace daymark {
namespace {

using Ids = std::vector<std::string>;

class MenuTestScreen : public UIViewController { };

class MenuFeedScreen : public UIViewController, public FeedScreen {
public:
    // The optional stays empty until the menu hands over a date, so a test can tell a screen that
    // was never told from one told the wrong day.
    void setCurrentDate(NSDate date) override { currentDate = date; }
    std::optional<NSDate> currentDate;
};

// The friends screen as far as the menu uses it: its log-in alert.
class MenuFriendsScreen : public UIViewController, public LoginAlertScreen {
public:
    // The log-in title is passed in the cancel-button place and the real cancel title among the
    // others, so button 0 logs in and button 1 cancels. The tests index the buttons in that order.
    std::shared_ptr<UIAlertView> showLoginAlertView(UIAlertViewDelegate* delegate, int viewTag) override
    {
        auto shown = UIAlertView::initWithTitle("", NSLocalizedString("Please login first", ""), delegate,
            NSLocalizedString("Login", ""), { NSLocalizedString("Cancel", "") });
        shown->setTag(viewTag);
        shown->show();
        // The menu does not push this screen while logged out, so a test cannot reach the alert
        // through the navigation. The static pointer gives it the latest alert of any instance,
        // and being weak it does not keep that alert alive.
        alert = shown;
        return shown;
    }
    static inline std::weak_ptr<UIAlertView> alert;
};

// The launched application with its own side menu; the plug-in classes of
// the package's registry answer with plain plug-ins.
class RightSideMenu : public ::testing::Test {
protected:
    // Shared by the constructor and the destructor, so that what the one registers the other takes
    // out again.
    static constexpr const char* kPluginClasses[] = { "BirthdayPlugin", "FestivalPlugin", "FriendsManagerPlugin", "FeedPlugin" };

    // The order matters: plug-in classes, screens, the analytics recorder and the network status
    // are in place before launch(), which may already use them. The feed and friends screens
    // follow the launch, or its own registrations would replace them.
    RightSideMenu()
    {
        for (const char* plugin : kPluginClasses)
            PluginClasses::registerClass(plugin, [] { return std::make_shared<Plugin>(); });
        auto& screens = ViewControllerRegistry::shared();
        RightSideViewController::registerScreen();
        screens.registerClass("AccountManagerViewController", [] { return std::make_shared<MenuTestScreen>(); });
        screens.registerClass("SettingsViewController", [] { return std::make_shared<MenuTestScreen>(); });
        m_world.world().setService<Analytics>(analytics);
        // Without a network nothing syncs during the launch by accident, and the test of the sync
        // button's warning relies on this status. The test with a server sets its own status
        // later.
        Reachability::setSimulatedStatus(NotReachable);
        UIApplication::sharedApplication().setDelegate(m_delegate);
        UIApplication::sharedApplication().launch();
        // After the launch, which registers the real screens under these
        // names: the menu's own behaviour is tested against stand-ins.
        screens.registerClass("FeedViewController", [] { return std::make_shared<MenuFeedScreen>(); });
        screens.registerClass("FriendListViewController", [] { return std::make_shared<MenuFriendsScreen>(); });
        // The first run does what the launch queued, the half second lets short timers fall due,
        // and the second run does what those timers started. A test then begins with a quiet
        // application.
        m_host.runUntilIdle();
        m_host.advanceClock(0.5);
        m_host.runUntilIdle();
    }
    // The registries and the simulated status outlive the fixture, so they are put back for
    // whatever test runs next in the same process. This body runs before the members are
    // destroyed, while the world is still there.
    ~RightSideMenu() override
    {
        for (const char* name : { "RightSideViewController", "AccountManagerViewController", "SettingsViewController",
                 "FeedViewController", "FriendListViewController" })
            ViewControllerRegistry::shared().unregisterClass(name);
        for (const char* plugin : kPluginClasses)
            PluginClasses::unregisterClass(plugin);
        Reachability::setSimulatedStatus(std::nullopt);
    }

    DaymarkAppDelegate& app() { return *m_delegate; }
    HeadlessHost& host() { return m_host; }
    MasterViewController& master() { return *app().masterVCtrl(); }
    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    // Looked up through the master screen at each call instead of being kept, so it is the menu
    // that the master screen holds at that moment.
    RightSideViewController& menu()
    {
        auto* menu = dynamic_cast<RightSideViewController*>(master().rightSidebarViewController().get());
        EXPECT_TRUE(menu);
        return *menu;
    }
    RevealSide opened() { return master().revealSideViewController()->sideDirectionOpened(); }
    // One second covers the slide of the menu and the push of a screen. The layout pass at the end
    // is what gives the table its current cells and frames, which the callers read next.
    void settle(double seconds = 1)
    {
        m_host.advanceClock(seconds);
        m_host.runUntilIdle();
        app().window()->layoutIfNeeded();
    }
    RightSideViewController& open()
    {
        master().revealRightSidebar();
        settle();
        EXPECT_EQ(opened(), RevealSide::Right);
        return menu();
    }
    std::shared_ptr<UITableViewCell> cell(int row) { return menu().tableVw()->cellForRowAtIndexPath({ 0, row }); }
    // viewWithTag begins with the view it is called on, so a tag of 0, the default, would find the
    // content view itself. The last line turns that match into null, and a missing row gives null
    // the same way.
    std::shared_ptr<UIView> rowPart(int row, int tag)
    {
        auto shown = cell(row);
        auto part = shown ? shown->contentView()->viewWithTag(tag) : nullptr;
        return part == (shown ? shown->contentView() : nullptr) ? nullptr : part;
    }
    // A missing row or label gives "?", which no expected title equals, so the comparison fails
    // with a readable value instead of following a null pointer.
    std::string title(int row)
    {
        auto label = std::dynamic_pointer_cast<UILabel>(rowPart(row, RightSideViewController::titleTag));
        return label ? label->text() : "?";
    }
    // ASSERT_TRUE leaves this helper but not the test that called it, so after a missing row the
    // caller carries on with its own checks.
    void tapRow(int row)
    {
        auto shown = cell(row);
        ASSERT_TRUE(shown);
        m_host.tap(*shown);
        settle();
    }
    UIViewController* top() { return app().navigationController()->topViewController().get(); }
    std::shared_ptr<UIAlertView> shownAlert() { return findAlert(app().window()); }
    // Searches depth first, the view itself before its subviews and those in back-to-front order,
    // and stops at the first alert it meets.
    static std::shared_ptr<UIAlertView> findAlert(const std::shared_ptr<UIView>& view)
    {
        if (auto alert = std::dynamic_pointer_cast<UIAlertView>(view))
            return alert;
        for (const auto& sub : view->subviews()) {
            if (auto found = findAlert(sub))
                return found;
        }
        return nullptr;
    }

    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();

private:
    // Declared before the delegate and the host, so the world is built first and destroyed last:
    // both of them live inside it.
    test::StartupWorld m_world;
    std::shared_ptr<DaymarkAppDelegate> m_delegate { std::make_shared<DaymarkAppDelegate>() };
    HeadlessHost m_host;
};

// The fixed rows are the header 0, the view switch 1 and a thin gap 2; plug-ins start at row 3 and
// the tools row closes the table. With three plug-ins that makes 3 + 4 = 7 rows, the tools row
// being number 6; with none, the tools row is number 3.
TEST_F(RightSideMenu, HasOneRowPerEnabledPluginBetweenTheSwitchAndTheTools)
{
    struct Case {
        const char* name;
        // An empty list and no value are different cases: the first is stored and means no
        // plug-ins, while the second removes the key so that the manager falls back to its default
        // list.
        std::optional<Ids> enabled;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        { "none enabled", Ids {}, {} },
        { "the default list", std::nullopt, { "设置", "生日", "节日" } },
        { "one enabled", Ids { "festival" }, { "节日" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.enabled)
            PluginManager::defaultManager().saveEnabledPluginIds(*c.enabled);
        else
            defaults().removeObjectForKey(PluginManager::kEnabledPluginsKey);
        // The menu exists since the launch and took its rows then; this notification makes it read
        // the enabled list again before it is opened.
        NSNotificationCenter::defaultCenter().postNotificationName(PluginManager::kReloadRightSidePlugins);
        auto& shown = open();
        auto table = shown.tableVw();
        const int n = static_cast<int>(c.titles.size());
        ASSERT_EQ(table->numberOfRowsInSection(0), n + 4);
        const std::pair<int, CGFloat> heights[] = { { 0, 48 }, { 1, 81 }, { 2, 8 }, { 3 + n, 44 } };
        for (const auto& [row, height] : heights)
            EXPECT_EQ(table->rectForRowAtIndexPath({ 0, row }).size.height, height) << row;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(title(3 + i), c.titles[static_cast<std::size_t>(i)]);
        EXPECT_EQ(title(3 + n), NSLocalizedString("More tools", ""));
        EXPECT_EQ(cell(3 + n)->reuseIdentifier(), RightSideViewController::kCellId);
        // Closes the menu as a tap beside it would, so that the next case opens it from the closed
        // state and open() can check that it did.
        master().coverBtnTapped();
        settle();
    }
}

// The cases fix which name wins: a bound service's nickname goes before the plain user name, Baidu
// before QQ, and Weibo before Qihu 360. A user name with account_init set counts as signed out.
TEST_F(RightSideMenu, TheHeaderShowsTheBoundAccountsNameOrThatNoneIsSignedIn)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Value>> stored;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        { "no user", {}, std::nullopt },
        { "anonymous account", { { "username", Value("anon") }, { "account_init", Value(true) } }, std::nullopt },
        { "plain account", { { "username", Value("li") } }, "li" },
        { "QQ and Baidu", { { "username", Value("li") }, { "account_login_with_qq", Value(true) },
              { "qq_nickname", Value("qq-li") }, { "account_login_with_baidu", Value(true) },
              { "baidu_nickname", Value("baidu-li") } }, "baidu-li" },
        { "Weibo before all", { { "username", Value("li") }, { "account_login_with_qihu360", Value(true) },
              { "qihu360_nickname", Value("360-li") }, { "account_login_with_weibo", Value(true) },
              { "weibo_nickname", Value("weibo-li") } }, "weibo-li" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so every key that any case sets is removed first; a nickname
        // left from the case before could otherwise win.
        for (const char* key : { "username", "account_init", "account_login_with_qq", "qq_nickname",
                 "account_login_with_baidu", "baidu_nickname", "account_login_with_qihu360", "qihu360_nickname",
                 "account_login_with_weibo", "weibo_nickname" })
            defaults().removeObjectForKey(key);
        for (const auto& [key, value] : c.stored)
            defaults().setObject(value, key);
        open();
        auto notLogin = std::dynamic_pointer_cast<UILabel>(rowPart(0, RightSideViewController::notLoginLabelTag));
        auto name = std::dynamic_pointer_cast<UILabel>(rowPart(0, RightSideViewController::nameLabelTag));
        auto sync = rowPart(0, RightSideViewController::syncBtnTag);
        // The two labels exclude each other and the sync button goes with the name, so both
        // branches also check that the other state's parts are absent. That would show a reused
        // header cell that kept its old subviews.
        if (c.shown) {
            ASSERT_TRUE(name);
            EXPECT_EQ(name->text(), *c.shown);
            EXPECT_TRUE(sync);
            EXPECT_FALSE(notLogin);
        } else {
            ASSERT_TRUE(notLogin);
            EXPECT_EQ(notLogin->text(), NSLocalizedString("Not login", ""));
            EXPECT_FALSE(sync) << "no manual sync while logged out";
            EXPECT_FALSE(name);
        }
        if (std::string(c.name) == "QQ and Baidu")
            test::writeScreenshot(host(), "right_side_menu_logged_in.png");
        if (std::string(c.name) == "no user")
            test::writeScreenshot(host(), "right_side_menu_logged_out.png");
        master().coverBtnTapped();
        settle();
    }
}

// The header signed in and out, the view switch, the plug-in rows and the
// tools row read in each skin.
TEST_F(RightSideMenu, EveryTextReadsInEachSkin)
{
    // Pango's measurer is put in for this test, so that the text checked for readability has the
    // extent real fonts give it.
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        // Set while the menu is closed, so the check covers the menu as it comes up in that skin.
        app().setSkinIndex(skin.skin);
        for (bool signedIn : { false, true }) {
            SCOPED_TRACE(signedIn ? "signed in" : "signed out");
            if (signedIn)
                defaults().setObject(Value("li"), "username");
            else
                defaults().removeObjectForKey("username");
            auto& shown = open();
            // The name or "not signed in", the rows of three plug-ins and
            // the tools row.
            EXPECT_GE(test::expectAllTextReadable(host(), *shown.view()), 5);
            test::writeScreenshot(host(), std::string("right_side_menu_") + skin.name + (signedIn ? "_in.png" : "_out.png"));
            master().coverBtnTapped();
            settle();
        }
    }
}

// A tap first slides the marker; when it arrives, the master screen switches and the menu closes.
// The test looks once before the clock moves and once after, to catch a switch that comes too
// early.
TEST_F(RightSideMenu, TheViewSwitchMovesTheMarkerThenSwitchesTheMasterScreen)
{
    struct Case {
        const char* name;
        // The button's place in the switch, which also gives the marker's left edge as 6 + 56 *
        // tag: 6 for the day, 118 for the month and 174 for the list.
        int tag;
        int index;
        std::vector<RecordingAnalytics::Event> events;
    };
    const Case cases[] = {
        { "the shown month", 2, MasterViewController::monthIndex, {} },
        // The day screen records its own event when it first loads.
        { "day", 0, MasterViewController::dayIndex, { { "Calendar", "Day" }, { "Calendar", "Day" } } },
        // So does the list screen.
        { "list", 3, MasterViewController::listIndex, { { "Calendar", "List" }, { "Calendar", "List" } } },
        { "back to month", 2, MasterViewController::monthIndex, { { "Calendar", "Month" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder keeps all events since the launch, so the length at this point separates
        // this case's events from the earlier ones.
        const auto mark = analytics->events().size();
        auto since = [&] {
            // Both iterators must come from the same vector, hence the local copy instead of two
            // calls to events().
            auto all = analytics->events();
            return std::vector<RecordingAnalytics::Event>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
        };
        open();
        const int before = master().selectedIndex();
        auto button = rowPart(1, RightSideViewController::switchBtnTagBase + c.tag);
        ASSERT_TRUE(button);
        host().tap(*button);
        host().runUntilIdle();
        // Tapping the month that is already shown changes no index and records nothing, so there
        // is no difference to see between before and after the slide.
        if (!c.events.empty()) {
            EXPECT_EQ(master().selectedIndex(), before) << "not before the marker has moved";
            EXPECT_TRUE(since().empty());
        }
        // The marker's own time comes first, and the extra second is for the closing of the menu
        // that follows it.
        settle(RightSideViewController::markerDuration + 1);
        EXPECT_EQ(master().selectedIndex(), c.index);
        EXPECT_EQ(since(), c.events);
        EXPECT_EQ(opened(), RevealSide::None) << "the menu closes";
        EXPECT_EQ(menu().vwIndicator()->frame().origin.x, 6 + 56 * c.tag);
    }
}

// Row 3 is the single enabled plug-in in most cases, and with one plug-in enabled the tools row is
// row 4. Each case starts from the root screen, so any other top screen must have come from the
// tap.
TEST_F(RightSideMenu, RowTapsCloseTheMenuAndPushTheirScreen)
{
    struct Case {
        const char* name;
        Ids enabled;
        bool loggedIn;
        int row;
        const char* pushed; // the top screen's registered class, or null for none
        const char* unregistered { nullptr }; // a screen name forgotten for the case
    };
    const Case cases[] = {
        { "account header", {}, false, 0, "AccountManagerViewController" },
        { "a registered plug-in screen", { "settings" }, false, 3, "SettingsViewController" },
        { "an unregistered plug-in screen", { "feed" }, false, 3, nullptr, "FeedViewController" },
        { "the calendars list", { "group" }, false, 3, "MultiCalViewController" },
        { "the birthday list", { "birthday" }, false, 3, "BirthdayViewController2" },
        { "friends while logged in", { "friendsmanager" }, true, 3, "FriendListViewController" },
        { "the tools row", { "settings" }, false, 4, "ToolsMgrViewController" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
        PluginManager::defaultManager().saveEnabledPluginIds(c.enabled);
        // An account marked as anonymous would count as signed out whatever the id and password
        // say, so the mark is removed before either state is set up.
        defaults().removeObjectForKey("account_init");
        // The signed-out case stores empty strings for both values instead of removing the keys,
        // so a signed-in case before it leaves nothing behind.
        defaults().setObject(Value(c.loggedIn ? "1001" : ""), "userid");
        defaults().setObject(Value(c.loggedIn ? md5Hex("secret") : ""), "password");
        NSNotificationCenter::defaultCenter().postNotificationName(PluginManager::kReloadRightSidePlugins);
        open();
        auto* root = top();
        // Forgotten after the menu is open, so the name is missing exactly when the row is tapped.
        // The menu must still close, and must push nothing.
        if (c.unregistered)
            ViewControllerRegistry::shared().unregisterClass(c.unregistered);
        tapRow(c.row);
        // Put back before the checks, because a failing ASSERT below leaves the test, and the name
        // should be registered again by then.
        if (c.unregistered)
            ViewControllerRegistry::shared().registerClass(c.unregistered, [] { return std::make_shared<MenuFeedScreen>(); });
        EXPECT_EQ(opened(), RevealSide::None);
        if (!c.pushed) {
            EXPECT_EQ(top(), root);
            continue;
        }
        // The registry builds a second instance to compare with, so a case names a class by its
        // string and the test needs no header for it. The two are different objects, so their
        // types are compared and not their addresses.
        auto expected = ViewControllerRegistry::shared().controllerWithClassName(c.pushed);
        ASSERT_NE(top(), root);
        const auto& shown = *top();
        const auto& wanted = *expected;
        // typeid gives the dynamic type for a reference to a polymorphic object; applied to the
        // pointers it would name the same pointer type for both and the check would pass for any
        // screen.
        EXPECT_EQ(typeid(shown), typeid(wanted));
    }
}

TEST_F(RightSideMenu, TheFeedScreenOpensOnToday)
{
    PluginManager::defaultManager().saveEnabledPluginIds({ "feed" });
    NSNotificationCenter::defaultCenter().postNotificationName(PluginManager::kReloadRightSidePlugins);
    open();
    tapRow(3);
    auto* feed = dynamic_cast<MenuFeedScreen*>(top());
    ASSERT_TRUE(feed);
    ASSERT_TRUE(feed->currentDate);
    // The screen gets the day without its time of day, so the expected value is cut down with the
    // same helper.
    EXPECT_EQ(*feed->currentDate, getDatePart(NSDate::date()));
}

TEST_F(RightSideMenu, FriendsWhileLoggedOutAskForTheAccountFirst)
{
    struct Case {
        const char* name;
        int button;
        bool accountPushed;
    };
    const Case cases[] = { { "login", 0, true }, { "cancel", 1, false } };
    // Both cases need the same single row, so the list is stored and reloaded once; only the
    // button pressed differs between them.
    PluginManager::defaultManager().saveEnabledPluginIds({ "friendsmanager" });
    NSNotificationCenter::defaultCenter().postNotificationName(PluginManager::kReloadRightSidePlugins);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
        open();
        auto* root = top();
        tapRow(3);
        EXPECT_EQ(top(), root) << "the friends screen is not pushed";
        auto alert = MenuFriendsScreen::alert.lock();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), RightSideViewController::loginAlertTag);
        // The menu itself is the delegate, so the button tapped below is answered by the menu and
        // not by the friends screen, which was not pushed.
        EXPECT_EQ(alert->delegate(), &menu());
        ASSERT_GT(alert->buttons().size(), static_cast<std::size_t>(c.button));
        host().tap(*alert->buttons()[static_cast<std::size_t>(c.button)]);
        settle();
        EXPECT_EQ(top() != root, c.accountPushed);
        // The launch registers the real account screen over the stand-in.
        if (c.accountPushed) {
            EXPECT_EQ(top()->registeredClassName(), "AccountManagerViewController");
        }
    }
}

// A menu may go while its log-in alert is up (a new menu is made with a
// new master screen): the alert then answers no one, and its buttons touch
// nothing freed (the sanitizers see to that).
TEST_F(RightSideMenu, ALoginAlertOutlivingItsMenuAnswersNoOne)
{
    PluginManager::defaultManager().saveEnabledPluginIds({ "friendsmanager" });
    auto* root = top();
    // A menu of the test's own, in no window and not held by the master screen, so that reset()
    // below can really destroy it while the alert stays up.
    auto menu = std::make_shared<RightSideViewController>();
    // Asking for the view loads it, and with it the table that the row selection below is called
    // with.
    ASSERT_TRUE(menu->view());
    menu->reloadPluginArr();
    ASSERT_EQ(menu->pluginArr().size(), 1u);
    // The table is not on screen and has no cell to tap, so the selection is reported to the menu
    // directly.
    menu->tableViewDidSelectRowAtIndexPath(*menu->tableVw(), { 0, RightSideViewController::firstPluginRow });
    settle();
    auto alert = MenuFriendsScreen::alert.lock();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->delegate(), menu.get());
    menu.reset();
    EXPECT_EQ(alert->delegate(), nullptr);
    // Tapped after the menu is gone: with no delegate the button has no one to tell, so the top
    // screen must stay the root.
    host().tap(*alert->buttons()[0]);
    settle();
    EXPECT_EQ(top(), root) << "no account screen is pushed";
}

// The fixture's status is already unreachable, and only a user name is stored so that the header
// has its sync button. Besides the warning, the test checks that no request is pending, no task is
// queued and no event is recorded.
TEST_F(RightSideMenu, WithoutANetworkTheSyncButtonSaysSoAndQueuesNothing)
{
    defaults().setObject(Value("li"), "username");
    open();
    auto sync = rowPart(0, RightSideViewController::syncBtnTag);
    ASSERT_TRUE(sync);
    host().tap(*sync);
    host().runUntilIdle();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), NSLocalizedString("Warning", ""));
    EXPECT_EQ(alert->message(), NSLocalizedString("No available network connection", ""));
    EXPECT_FALSE(UISyncClientViewController::isManualSyncPending());
    EXPECT_EQ(SyncServiceManager::defaultManager().numberOfTasks(), 0);
    EXPECT_TRUE(analytics->events().empty());
}

// A background sync is held at its start, a manual one is asked for twice, the menu is used
// meanwhile, and then the held sync is let go. In the end there must have been two syncs and a
// single analytics event, for the two taps count as one request.
TEST_F(RightSideMenu, AManualSyncDuringARunningOneKeepsTheWindowServingAndFollowsIt)
{
    test::FakeSyncMLServer server;
    defaults().setObject(Value("1001"), "userid");
    defaults().setObject(Value("li"), "username");
    defaults().setObject(Value(md5Hex("secret")), "password");
    defaults().setObject(
        Value("http://127.0.0.1:" + std::to_string(server.port())), ServerHosts::defaultsKey(ServerHosts::sync));
    // The server gets the same id and the same digest that the defaults hold, so the log-in of the
    // sync succeeds.
    server.addAccount("1001", md5Hex("secret"));
    for (const char* source : { "calendarDaymark", "Daymark", "noteDaymark", "birth" })
        server.control(ValueDictionary { { "op", "binary_source" }, { "source", source } });
    // Called once all the account values are stored, so that the application picks up the new user
    // complete and not half written.
    app().userChanged();
    Reachability::setSimulatedStatus(ReachableViaWiFi);

    // Counts requests as they are about to start: 1 after the background sync, 2 once the manual
    // one follows. It is atomic so that the counting does not depend on the thread that posts.
    std::atomic<int> queued { 0 };
    NSNotificationCenter::defaultCenter().addObserver(
        this, kClentSyncSyncWillStart, [&](const NSNotification&) { ++queued; });
    test::Gate held;
    NSNotificationCenter::defaultCenter().addObserver(&held, kFunambolSyncStartNotification, [&](const NSNotification&) { held.pass(); });
    SyncServiceManager::defaultManager().syncSources({ "calendar" }, false);
    // Returns once the background sync has reached the gate. From here on a sync is known to be
    // running and cannot finish until the gate opens, so the checks below do not depend on timing.
    held.waitEntered();
    auto strip = master().syncIndicatorVw();
    auto& shown = open();
    EXPECT_EQ(strip->superview(), shown.tableVw().get()) << "over the account header";

    // The strip covers the header, the button under it included: its action
    // is sent as a tap would send it.
    auto sync = std::dynamic_pointer_cast<UIControl>(rowPart(0, RightSideViewController::syncBtnTag));
    ASSERT_TRUE(sync);
    sync->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // A second tap while the first still waits starts nothing more.
    sync->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(queued, 1) << "the new request waits for the held one";
    // The window goes on taking taps: the shown screen's switch button
    // closes the menu while the cancel waits elsewhere.
    auto month = rowPart(1, RightSideViewController::switchBtnTagBase + 2);
    ASSERT_TRUE(month);
    host().tap(*month);
    settle();
    EXPECT_EQ(opened(), RevealSide::None);
    EXPECT_EQ(queued, 1);
    EXPECT_TRUE(UISyncClientViewController::isManualSyncPending()) << "the cancel still waits";

    held.open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        // All three conditions are needed: the task count alone can be zero between the end of the
        // held sync and the start of the manual one, and a count of 2 alone does not say that the
        // second has ended.
        return queued == 2 && !UISyncClientViewController::isManualSyncPending()
            && SyncServiceManager::defaultManager().numberOfTasks() == 0;
    }, test::kHangGuard));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return strip->superview() == master().view().get(); }, test::kHangGuard));
    host().runUntilIdle();
    // Subviews run from back to front, so the front() of the list is the view furthest behind.
    EXPECT_EQ(master().view()->subviews().front(), strip) << "parked at the back of the master screen";
    const std::vector<RecordingAnalytics::Event> sync_event { { "Sync", "Manual" } };
    EXPECT_EQ(analytics->events(), sync_event);
    // The blocks hold references to the local gate and counter, so they are taken out before those
    // go out of scope.
    NSNotificationCenter::defaultCenter().removeObserver(&held);
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

}
}
