#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "accounts/AccountManager.h"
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
#include "platform/kits/Reachability.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "plugins/framework/PluginManager.h"
#include "shell/CustomSwitch.h"
#include "shell/SyncIndicatorView.h"
#include "shell/UISyncClientViewController.h"
#include "sync/SyncListeners.h"
#include "sync/SyncServiceManager.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/FakeSyncMLServer.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StartupTestSupport.h"
#include "tests/support/TextContrast.h"
#include "views/MasterViewController.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace daymark {
namespace {

// The side menu as far as the strip uses it: a table over the header.
class StandInSideMenu : public UIViewController, public SyncIndicatorSideMenu {
public:
    void viewDidLoad() override
    {
        UIViewController::viewDidLoad();
        // Covers the right 230 of 320 points. The table fills the view, and is what the strip is
        // expected to be moved into.
        view()->setFrame(CGRectMake(90, 0, 230, 480));
        table = std::make_shared<UITableView>(CGRectMake(0, 0, 230, 480));
        view()->addSubview(table);
    }
    // Null until the view has been loaded, because the table is made in viewDidLoad.
    std::shared_ptr<UIView> syncIndicatorTable() const override { return table; }

    std::shared_ptr<UITableView> table;
};

// The launched application with a stand-in side menu.
class SyncStripInApp : public ::testing::Test {
protected:
    SyncStripInApp()
    {
        ViewControllerRegistry::shared().registerClass(
            "RightSideViewController", [] { return std::make_shared<StandInSideMenu>(); });
        UIApplication::sharedApplication().setDelegate(m_delegate);
        UIApplication::sharedApplication().launch();
        m_host.runUntilIdle();
        // The master screen preloads its side menu a moment after it shows.
        m_host.advanceClock(0.5);
        m_host.runUntilIdle();
    }
    ~SyncStripInApp() override { ViewControllerRegistry::shared().unregisterClass("RightSideViewController"); }

    DaymarkAppDelegate& app() { return *m_delegate; }
    HeadlessHost& host() { return m_host; }
    MasterViewController& master() { return *app().masterVCtrl(); }
    SyncIndicatorView& strip() { return *master().syncIndicatorVw(); }
    // Parked means first in the master view's list of subviews, which is the one drawn behind the
    // others. Being a subview somewhere else in the list does not count.
    bool parked() { return master().view()->subviews().front().get() == &strip(); }
    StandInSideMenu& menu()
    {
        auto* menu = dynamic_cast<StandInSideMenu*>(master().rightSidebarViewController().get());
        EXPECT_TRUE(menu);
        // Asking for the view loads it if that has not happened yet, so a caller can rely on the
        // table being there.
        menu->view();
        return *menu;
    }
    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

private:
    // Declared first, so it is in place before the delegate and the host are made and outlives
    // both.
    test::StartupWorld m_world;
    std::shared_ptr<DaymarkAppDelegate> m_delegate { std::make_shared<DaymarkAppDelegate>() };
    HeadlessHost m_host;
};

// The fake SyncML server as the account's sync host.
void useSyncServer(DaymarkAppDelegate& app, test::FakeSyncMLServer& server)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value("1001"), "userid");
    // The defaults hold the MD5 of the password, and the server account below is given the same
    // hash, so the two sides match.
    defaults.setObject(Value(md5Hex("secret")), "password");
    // Points the sync host at the fake server's own port on this machine, so requests do not leave
    // it.
    defaults.setObject(
        Value("http://127.0.0.1:" + std::to_string(server.port())), ServerHosts::defaultsKey(ServerHosts::sync));
    server.addAccount("1001", md5Hex("secret"));
    for (const char* source : { "calendarDaymark", "Daymark", "noteDaymark", "birth" })
        server.control(ValueDictionary { { "op", "binary_source" }, { "source", source } });
    // Comes last, when the stored credentials, the address and the server's account are all in
    // place for the application to take up.
    app.userChanged();
}

// The first label under a view whose text starts with the prefix.
std::shared_ptr<UILabel> findLabel(const std::shared_ptr<UIView>& view, const std::string& prefix)
{
    // Tests the view itself before its children, so the search is depth first and a label that
    // matches wins over labels inside it. The prefix lets a caller find a line whose end varies,
    // such as a date.
    if (auto label = std::dynamic_pointer_cast<UILabel>(view); label && label->text().starts_with(prefix))
        return label;
    for (const auto& sub : view->subviews()) {
        if (auto found = findLabel(sub, prefix))
            return found;
    }
    return nullptr;
}

void postFromWorker(const char* name)
{
    std::thread worker([name] { NSNotificationCenter::defaultCenter().postNotificationName(name); });
    worker.join();
}

TEST_F(SyncStripInApp, AStoreOfSeveralCalendarsEnablesGroupOnce)
{
    ASSERT_TRUE(parked()) << "made parked at the back of the master screen";
    // Atomic because an observer's block can run on the thread that posts, and the posts here come
    // from a worker.
    std::atomic<int> reloads { 0 };
    NSNotificationCenter::defaultCenter().addObserver(
        this, "reloadRightSidePlugins", [&](const NSNotification&) { ++reloads; });
    // Counts the entries instead of asking whether there is one, so that enabling the plugin twice
    // would show up as 2.
    auto groups = [] {
        auto ids = PluginManager::defaultManager().getEnabledPluginIds();
        return std::count(ids.begin(), ids.end(), "group");
    };

    struct Step {
        const char* name;
        bool addCalendar;
        long groups;
        int reloads;
    };
    // The reload numbers are running totals, as the counter is not reset between steps. With one
    // calendar nothing happens; the second calendar gives one entry and one reload; a further sync
    // with the same two calendars must leave both at 1.
    const Step steps[] = {
        { "one calendar", false, 0, 0 },
        { "two calendars", true, 1, 1 },
        { "a later sync", false, 1, 1 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.addCalendar) {
            // The calendar is added before the end of a sync is posted, since that notification is
            // what makes the application look at the store again.
            Calendar calendar;
            calendar.title = "work";
            ASSERT_TRUE(app().calendarManager()->createCalendar(calendar));
        }
        postFromWorker(kFunambolSyncProcessEndedNotification);
        host().runUntilIdle();
        EXPECT_EQ(groups(), step.groups);
        EXPECT_EQ(reloads, step.reloads);
        EXPECT_TRUE(parked());
    }
    EXPECT_EQ(PluginManager::defaultManager().getEnabledPluginIds().back(), "group") << "appended at the end";
    // The observer's block refers to a local counter, so it has to be gone before the test
    // returns.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(SyncStripInApp, ARealRequestMovesTheStripIntoTheSideMenuAndParksItAtTheEnd)
{
    test::FakeSyncMLServer server;
    useSyncServer(app(), server);
    // Taken before the request starts, because menu() also loads the side menu's view and without
    // that there is no table for the strip to move into.
    auto table = menu().table;
    EXPECT_FALSE(defaults().objectForKey("last_sync_date").date());

    // Holds the sync thread inside the request while the screen is looked at.
    test::Gate held;
    // The block runs as the start notification is delivered and waits inside pass(), which keeps
    // the request open until the gate is opened further down.
    NSNotificationCenter::defaultCenter().addObserver(
        &held, kFunambolSyncStartNotification, [&](const NSNotification&) { held.pass(); });
    SyncServiceManager::defaultManager().syncSources({ "calendar" }, false);
    // Returns once the request has reached the gate, so the strip is checked in the middle of a
    // sync and not before it.
    held.waitEntered();
    // The strip is moved by the main loop, so the loop is run until that has happened. The hang
    // guard turns a move that never comes into a failure instead of an endless wait.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return strip().superview() == table.get(); }, test::kHangGuard));
    host().runUntilIdle();
    EXPECT_TRUE(strip().isAnimated());
    EXPECT_EQ(strip().syncStatusLbl()->text(), NSLocalizedString("Sync calendars", ""));
    host().advanceClock(0.3);
    auto icon = strip().syncIndicatorIcon();
    EXPECT_FALSE(icon->presentation().transform == icon->transform()) << "turning";
    // The side menu with the strip mid-sync.
    auto window = app().window();
    auto side = menu().view();
    // Puts the menu in the window just for the pictures; it is taken out again before the request
    // goes on.
    window->addSubview(side);
    window->layoutIfNeeded();
    test::writeScreenshot(host(), "sync_strip_in_side_menu.png");
    EXPECT_EQ(test::expectAllTextReadable(host(), strip()), 1) << "the strip's status";
    // The longest end of a run it shows, with its conflicts, fits and reads.
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    auto status = strip().syncStatusLbl();
    // Keeps the true status while the longest end text stands in its place, and puts it back
    // afterwards, so the rest of the run starts from what the strip itself had set.
    const std::string shown = status->text();
    status->setText("同步完成，99+处冲突");
    host().runUntilIdle();
    // Asks for the width the text would like with ample room, then compares it with the label's
    // actual width; a longer text would be cut off.
    EXPECT_LE(status->sizeThatFits(CGSizeMake(1000, 1000)).width, status->frame().size.width);
    test::writeScreenshot(host(), "sync_strip_with_conflicts.png");
    EXPECT_EQ(test::expectAllTextReadable(host(), strip()), 1) << "the strip's status";
    status->setText(shown);
    side->removeFromSuperview();

    held.open();
    // Waits for both conditions, because the queue becoming empty on the sync side does not yet
    // mean that the main loop has put the strip back.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return SyncServiceManager::defaultManager().numberOfTasks() == 0 && parked(); }, test::kHangGuard));
    host().runUntilIdle();
    EXPECT_EQ(strip().syncStatusLbl()->text(), "同步完成");
    EXPECT_FALSE(strip().isAnimated());
    EXPECT_TRUE(defaults().objectForKey("last_sync_date").date());
    // Removed before the gate, a local of this test, is destroyed; the block would otherwise refer
    // to an object that is gone.
    NSNotificationCenter::defaultCenter().removeObserver(&held);
}

TEST_F(SyncStripInApp, TheGoogleRequestGoesOnlyForAWorkingBindingAndKeepsItsAnswer)
{
    test::FakePeer peer;
    peer.start();
    // The Google request goes to the API host, a different setting from the sync host used above.
    defaults().setObject(Value("http://" + peer.host()), ServerHosts::defaultsKey(ServerHosts::api));
    defaults().setObject(Value("1001"), "userid");
    defaults().setObject(Value(md5Hex("secret")), "password");
    std::atomic<int> accountReloads { 0 };
    NSNotificationCenter::defaultCenter().addObserver(
        this, "refreshAccountManagerView", [&](const NSNotification&) { ++accountReloads; });

    struct Case {
        const char* name;
        const char* google;
        const char* state;
        std::string reply;
        bool asked;
        const char* googleAfter;
        const char* stateAfter;
        int accountReloads;
    };
    // A request goes out only with a binding whose state is "ok". The answer "te" keeps the
    // binding, stores the new state and refreshes the account view once. Both "ge" and
    // "nousergoogle" clear the binding and leave the state "nousergoogle". A reply that is not
    // JSON changes nothing, so a bad answer does not cost the user the binding.
    const Case cases[] = {
        { "no binding", "", "ok", R"({"state":"ok"})", false, "", "ok", 0 },
        { "binding not working", "me@gmail.com", "te", R"({"state":"ok"})", false, "me@gmail.com", "te", 0 },
        { "synced", "me@gmail.com", "ok", R"({"state":"ok"})", true, "me@gmail.com", "ok", 0 },
        { "token expired", "me@gmail.com", "ok", R"({"state":"te"})", true, "me@gmail.com", "te", 1 },
        { "binding gone", "me@gmail.com", "ok", R"({"state":"ge"})", true, "", "nousergoogle", 0 },
        { "no user", "me@gmail.com", "ok", R"({"state":"nousergoogle"})", true, "", "nousergoogle", 0 },
        { "no reply", "me@gmail.com", "ok", "not json", true, "me@gmail.com", "ok", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer and the counter are shared by the cases, so both are cleared for the numbers
        // below to belong to this case alone.
        peer.clearRequests();
        accountReloads = 0;
        peer.route("/syncGoogle.do", test::FakeReply::json(c.reply));
        defaults().setObject(Value(c.google), "google");
        defaults().setObject(Value(c.state), "google_state");
        strip().syncGoogleCalendar();
        // Read straight after the call with no run of the main loop between, so the request and
        // the handling of its answer must be complete when syncGoogleCalendar returns.
        auto requests = peer.requestsTo("/syncGoogle.do");
        // Fatal, because the checks that follow read the first request.
        ASSERT_EQ(requests.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(requests[0].method, "GET");
            EXPECT_EQ(requests[0].header("User-Agent"), app().getUserAgent());
            // The credentials are sent as Basic authorization, built from the user id and the
            // stored hash and not from the plain password.
            EXPECT_EQ(
                requests[0].header("Authorization"), AccountManager::encodeAuthForBasicAuth("1001", md5Hex("secret")));
        }
        EXPECT_EQ(defaults().stringForKey("google"), c.googleAfter);
        EXPECT_EQ(defaults().stringForKey("google_state"), c.stateAfter);
        EXPECT_EQ(accountReloads, c.accountReloads);
    }
    // A connection dropped without a reply is tried on the account manager directly, where the
    // returned state can be seen: it must be "unknownerror".
    peer.route("/syncGoogle.do", test::FakeReply::dropped());
    EXPECT_EQ(app().accountManager()->syncGoogleCalendar("1001", "x"), "unknownerror");
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// The sync settings: the last sync, the switch's row and the rows below
// read in each skin.
TEST_F(SyncStripInApp, TheSettingsScreenReadsInEachSkin)
{
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        // The skin is set before the screen is made, so that its views are built with it. Each
        // pass pops its screen again, which leaves the next skin with the same navigation stack.
        app().setSkinIndex(skin.skin);
        auto screen = std::make_shared<UISyncClientViewController>();
        app().navigationController()->pushViewController(screen, false);
        host().advanceClock(1);
        host().runUntilIdle();
        app().window()->layoutIfNeeded();
        // At least three texts must be found as well as read, so a screen that came up empty
        // cannot pass.
        EXPECT_GE(test::expectAllTextReadable(host(), *screen->view()), 3);
        test::writeScreenshot(host(), std::string("sync_settings_screen_") + skin.name + ".png");
        app().navigationController()->popViewControllerAnimated(false);
        host().runUntilIdle();
    }
}

TEST_F(SyncStripInApp, SettingsScreenShowsTheLastSyncStoresTheSwitchAndSyncsWithoutHoldingTheWindow)
{
    test::FakeSyncMLServer server;
    useSyncServer(app(), server);
    // Simulates WiFi so that the sync button's behaviour does not depend on the network of the
    // machine running the test.
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    auto screen = std::make_shared<UISyncClientViewController>();
    app().navigationController()->pushViewController(screen, false);
    host().runUntilIdle();
    app().window()->layoutIfNeeded();
    auto table = screen->navTableVw();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->frame(), UISyncClientViewController::tableFrame);
    const std::string lastSync = NSLocalizedString("Last sync time", "");
    auto header = findLabel(table, lastSync);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(), lastSync + ": " + NSLocalizedString("No sync time", ""));

    auto toggle
        = std::dynamic_pointer_cast<CustomSwitch>(table->viewWithTag(UISyncClientViewController::autoSyncSwitchTag));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isOn()) << "nothing stored: auto sync on";
    test::writeScreenshot(host(), "sync_settings_screen.png");
    struct Step {
        const char* name;
        bool on;
    };
    // The key stores the opposite of the switch: off writes true, on writes false. The nil check
    // beside it matters for the second step, since boolForKey also answers false when nothing is
    // stored.
    for (const Step& step : { Step { "off", false }, Step { "on", true } }) {
        SCOPED_TRACE(step.name);
        host().tap(*toggle);
        EXPECT_EQ(toggle->isOn(), step.on);
        EXPECT_FALSE(defaults().objectForKey("auto_sync_disabled").isNil());
        EXPECT_EQ(defaults().boolForKey("auto_sync_disabled"), !step.on);
    }

    // "Sync now" while a request is held inside the sync thread: the tap
    // comes back at once, the cancel waits elsewhere, a new request follows.
    std::atomic<int> queued { 0 };
    NSNotificationCenter::defaultCenter().addObserver(
        this, kClentSyncSyncWillStart, [&](const NSNotification&) { ++queued; });
    // A request is announced before it joins the queue: an empty queue after
    // two announcements may still be waiting for the second one, its end
    // is what tells both are done.
    std::atomic<int> ended { 0 };
    NSNotificationCenter::defaultCenter().addObserver(
        this, kFunambolSyncProcessEndedNotification, [&](const NSNotification&) { ++ended; });
    test::Gate held;
    NSNotificationCenter::defaultCenter().addObserver(
        &held, kFunambolSyncStartNotification, [&](const NSNotification&) { held.pass(); });
    SyncServiceManager::defaultManager().syncSources({ "calendar" }, false);
    held.waitEntered();
    auto syncNow = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(syncNow);
    EXPECT_EQ(syncNow->textLabel()->text(), NSLocalizedString("Sync now", ""));
    // This tap would never return if it waited for the sync thread, because that thread is held at
    // the gate and the gate is opened only afterwards by this same thread.
    host().tap(*syncNow);
    EXPECT_GE(SyncServiceManager::defaultManager().numberOfTasks(), 1) << "the held request still runs";
    held.open();
    // Two announced, two ended and none left in the queue together mean that the cancelled request
    // and its successor are both through. The main loop has to run meanwhile for the work that is
    // handed to it.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return queued == 2 && ended == 2 && SyncServiceManager::defaultManager().numberOfTasks() == 0; }, test::kHangGuard));
    host().runUntilIdle();
    NSNotificationCenter::defaultCenter().removeObserver(&held);
    NSNotificationCenter::defaultCenter().removeObserver(this);

    auto stored = defaults().objectForKey("last_sync_date");
    ASSERT_TRUE(stored.date());
    // The header was built before the sync. Reloading and laying out the table makes it again with
    // the stored time, and it is then searched for anew because the old label may no longer be in
    // use.
    table->reloadData();
    app().window()->layoutIfNeeded();
    header = findLabel(table, lastSync);
    ASSERT_TRUE(header);
    // Skips the caption and the two characters of ": ", leaving just the time.
    std::string shown = header->text().substr(lastSync.size() + 2);
    EXPECT_EQ(shown, fullStyleDateTime(*stored.date()));
    // Checks the shape on its own, as in 2020-01-02 03:04, because the comparison above uses the
    // application's formatter and would follow a change in it.
    EXPECT_TRUE(std::regex_match(shown, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})"))) << shown;

    // Without a network the screen says so and queues nothing.
    Reachability::setSimulatedStatus(NotReachable);
    queued = 0;
    screen->syncButtonTapped();
    host().runUntilIdle();
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(SyncServiceManager::defaultManager().numberOfTasks(), 0);
    // The simulated status is set through a static call, so it is cleared here to keep it from
    // reaching later tests.
    Reachability::setSimulatedStatus(std::nullopt);
}

}
}
