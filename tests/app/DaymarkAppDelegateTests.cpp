/*
 * Checks the application delegate from its launch onwards: the files and objects the start leaves
 * behind, the screens made by name, the reload flags, the progress alert, the sync account, the
 * registration and the file permissions. Most tests take an application that is already launched,
 * act on it through app(), let the host run until it is idle and then look at shared objects, the
 * disk or a configuration read anew. Several call the delegate from other threads and join them
 * before they look. The last test instead leaves the launch to writeLaunchScreenshot and compares
 * the written image with the window.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DatabaseSchema.h"
#include "accounts/LocalCalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "app/LaunchScreenshot.h"
#include "notes/NoteManager.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIScreen.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "plugins/almanac/AlmanacHomeViewController.h"
#include "plugins/date_tools/DateCalcViewController.h"
#include "plugins/festival/FestivalDetailViewController.h"
#include "plugins/festival/FestivalPlugin.h"
#include "plugins/festival/FestivalsViewController.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "tests/support/HangGuard.h"
#include "views/CalendarMonthView.h"
#include "views/MasterViewController.h"
#include "views/MonthViewController.h"
#include "shell/UISyncAlertView.h"
#include "sync/RemoteNotifyService.h"
#include "sync/iPhoneClientConfig.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/Gate.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/StartupTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <tuple>

namespace daymark {
namespace {

using DaymarkAppDelegateTest = test::LaunchedAppTest;

TEST_F(DaymarkAppDelegateTest, AFreshHomeStartsWithThePackagesDatabasesAtTheCurrentVersion)
{
    NSFileManager& files = NSFileManager::defaultManager();
    // These two belong in the documents directory and the files of the next two loops in the
    // caches, so a file made in the wrong place fails here.
    for (const char* name : { "calDaymark.sqlite", "plugins.sqlite" })
        EXPECT_TRUE(files.fileExistsAtPath(w().documentsFile(name))) << name;
    for (const char* name : { "lunar_solar.sqlite", "common.sqlite", "contacts.sqlite" })
        EXPECT_TRUE(files.fileExistsAtPath(w().cachesFile(name))) << name;
    for (const char* name : DatabaseSchema::kCopiedFiles)
        EXPECT_TRUE(files.fileExistsAtPath(w().cachesFile(name))) << name;
    // mainColumn gives the values as text, hence "5" and not 5.
    EXPECT_EQ(w().mainColumn("SELECT id FROM version"), std::vector<std::string> { "5" });
    EXPECT_EQ(w().mainColumn("SELECT title FROM calendar WHERE is_primary = 1"),
        std::vector<std::string> { CalendarManager::kDefaultCalendarTitle });
    EXPECT_EQ(w().enabledPlugins(), (std::vector<std::string> { "settings", "birthday", "festival" }));
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("appLaunchCount"), 1);

    ASSERT_TRUE(app().calendarManager() && app().noteManager() && app().localCalendarManager()
        && app().accountManager() && app().lunarCalendar());
    // The delegate owns a calendar manager apart from the shared default one. The account manager
    // must work on that same object, which the next line checks.
    EXPECT_NE(app().calendarManager().get(), &CalendarManager::defaultManager());
    EXPECT_EQ(app().accountManager()->calendarManager(), app().calendarManager());
    EXPECT_EQ(app().accountManager()->noteManager(), app().noteManager());
    EXPECT_EQ(app().accountManager()->accountManagerDelegate(), &app());
    EXPECT_EQ(app().accountManager()->userAgent(), "iOSDaymark/daymark version0.1.0");
    EXPECT_EQ(app().getUserAgent(), app().accountManager()->userAgent());
    EXPECT_EQ(RemoteNotifyService::defaultService().networkDelegate().get(), &app());
    EXPECT_EQ(DaymarkAppDelegate::shared(), &app());

    ASSERT_TRUE(app().window());
    EXPECT_EQ(UIWindow::keyWindow(), app().window().get());
    // The screens are nested: the window holds the reveal screen, which holds the navigation,
    // whose first screen is the master. Code that replaces one of them has to keep this chain.
    EXPECT_EQ(app().window()->rootViewController(), app().revealSideViewController());
    EXPECT_EQ(app().revealSideViewController()->rootViewController(), app().navigationController());
    ASSERT_FALSE(app().navigationController()->viewControllers().empty());
    EXPECT_EQ(app().navigationController()->viewControllers().front().get(), app().masterVCtrl());
    EXPECT_FALSE(app().shouldReloadListView());
    // The month screen is shown at launch; its first full reload used the
    // flag that the start set and cleared it.
    EXPECT_FALSE(app().shouldReloadMonthView());
    EXPECT_FALSE(app().shouldReloadWeekView());
    EXPECT_FALSE(app().waitWXSendRsp());
    // The comparison is exact, so it holds only while the clock stands still between the launch
    // and this line.
    EXPECT_EQ(app().lastRunDate(), NSDate::date());
    EXPECT_FALSE(host().findAll<CalendarMonthView>().empty());
}

TEST_F(DaymarkAppDelegateTest, TheAlmanacAndDateToolsOpenByTheirRegistryNames)
{
    EXPECT_TRUE(PluginClasses::hasClass("AlmanacPlugin"));
    auto& screens = ViewControllerRegistry::shared();
    // The cast gives null both when the registry makes nothing for the name and when it makes a
    // screen of another type, so one check covers both.
    auto almanac = std::dynamic_pointer_cast<AlmanacHomeViewController>(
        screens.controllerWithClassName("AlmanacHomeViewController"));
    ASSERT_TRUE(almanac);
    EXPECT_TRUE(almanac->almanacPage()) << "the tabs exist as soon as the screen does";
    EXPECT_TRUE(std::dynamic_pointer_cast<DateCalcViewController>(screens.controllerWithClassName("DateCalcViewController")));
}

TEST_F(DaymarkAppDelegateTest, TheDefaultFestivalEntryIsAPluginWhoseScreensOpenByName)
{
    bool festival = false;
    // The list of names at launch shows just that an entry "festival" is enabled. The cast shows
    // that the entry became an object of the real plug-in class.
    for (const auto& plugin : PluginManager::defaultManager().getEnabledPlugins())
        festival = festival || std::dynamic_pointer_cast<FestivalPlugin>(plugin) != nullptr;
    EXPECT_TRUE(festival);
    auto& screens = ViewControllerRegistry::shared();
    EXPECT_TRUE(std::dynamic_pointer_cast<FestivalsViewController>(screens.controllerWithClassName("FestivalsViewController")));
    EXPECT_TRUE(std::dynamic_pointer_cast<FestivalDetailViewController>(
        screens.controllerWithClassName("FestivalDetailViewController")));
}

TEST_F(DaymarkAppDelegateTest, ReloadingAllViewsPostsTheRefreshesAndLeavesTheWeekFlag)
{
    // The names are collected in the order they are posted and compared as a whole, so a missing,
    // additional or reordered notification fails.
    std::vector<std::string> posted;
    NSNotificationCenter::defaultCenter().addObserver(
        this, "", [&](const NSNotification& note) { posted.push_back(note.name); });
    struct Case {
        std::string name;
        std::function<void()> reload;
        std::vector<std::string> notifications;
    };
    const std::vector<Case> cases {
        { "calendar views", [&] { app().reloadAllCalendarViews(); },
            { "refreshListView", "refreshMonthView", "refreshDayView", "refreshWeekView", "refreshMultiCalView" } },
        { "plug-in rows", [&] { app().reloadAllPluginsDataOnViews(); },
            { "refreshListViewPlugins", "refreshMonthViewPlugins", "refreshDayViewPlugins",
                "refreshWeekViewPlugins" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        // The launch and the case before may have left flags set. Starting from false, a flag that
        // is true afterwards was set by this reload.
        app().setShouldReloadListView(false);
        app().setShouldReloadMonthView(false);
        app().setShouldReloadWeekView(false);
        c.reload();
        EXPECT_EQ(posted, c.notifications);
        // Reloading the calendar views sets the list flag and it stays set, while the plug-in
        // reload only posts its notifications.
        EXPECT_EQ(app().shouldReloadListView(), c.name == "calendar views");
        // The shown month screen answers "refreshMonthView" at once with a
        // full reload, which clears its flag again.
        EXPECT_FALSE(app().shouldReloadMonthView());
        // The week flag stays false in both cases, even though the first one posts
        // "refreshWeekView".
        EXPECT_FALSE(app().shouldReloadWeekView());
    }
    // The observer writes to a vector that ends with this function, so it must be gone before the
    // return.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(DaymarkAppDelegateTest, RebuildingTheNavigationMakesANewMasterScreen)
{
    // Kept for comparing addresses alone. The rebuild may destroy this screen, so the pointer must
    // not be followed afterwards.
    MasterViewController* first = app().masterVCtrl();
    app().setShouldReloadMonthView(false);
    // With no month screen to consume it, the flag the rebuild sets stays
    // visible; a shown month screen clears it on its first full reload.
    ViewControllerRegistry::shared().registerClass("MonthViewController", [] { return nullptr; });
    // The registry now makes no month screen, and the master screen has to be built without it.
    app().loadWindowAndInitViews();
    EXPECT_NE(app().masterVCtrl(), first);
    EXPECT_TRUE(app().shouldReloadMonthView());
    EXPECT_EQ(app().window()->rootViewController(), app().revealSideViewController());
    // The registry outlives this test, so the real month screen is put back. The second rebuild
    // then shows the flag being set and used up again.
    MonthViewController::registerScreen();
    app().loadWindowAndInitViews();
    host().runUntilIdle();
    EXPECT_FALSE(app().shouldReloadMonthView());
}

TEST_F(DaymarkAppDelegateTest, TwoProgressRequestsShowOneAlertWithTheFirstMessage)
{
    // Both calls come before the main loop turns. The second must find the first one pending and
    // be dropped together with its message.
    app().showProgressView("正在同步");
    app().showProgressView("第二条");
    host().runUntilIdle();
    EXPECT_EQ(host().findAll<UISyncAlertView>().size(), 1u);
    ASSERT_TRUE(app().progressAlertView());
    EXPECT_TRUE(app().progressAlertView()->isVisible());
    EXPECT_NE(host().findByText("正在同步"), nullptr);
    EXPECT_EQ(host().findByText("第二条"), nullptr);

    // From a worker thread, as the link insertion does; the main thread
    // does it on its next turn.
    std::thread worker([&] { app().dismissProgressView(); });
    // Joining while the main thread is not running its loop also shows that the dismissal does not
    // wait for that thread. If it did, the two would block each other here.
    worker.join();
    host().runUntilIdle();
    // The alert may take some time to go away, so the clock is moved on before looking for it.
    host().advanceClock(1);
    EXPECT_EQ(app().progressAlertView(), nullptr);
    EXPECT_TRUE(host().findAll<UISyncAlertView>().empty());

    // With no alert up, a dismissal must do nothing. In particular it must not be kept and close
    // the alert that is shown next.
    app().dismissProgressView();
    app().showProgressView("再来");
    host().runUntilIdle();
    EXPECT_NE(host().findByText("再来"), nullptr);
}

TEST_F(DaymarkAppDelegateTest, AChangedAccountBecomesTheSyncAccount)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // userChanged is given no account; it takes the id and the password from the user defaults, so
    // these come first.
    defaults.setObject(Value("2002"), "userid");
    defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
    // Any value other than 0 would do. It makes sure that the 0 read at the end comes from
    // userChanged and was not there before.
    getClientConfig().getSyncSourceConfig("Daymark")->setLast(1356055200);
    std::thread accountThread([&] { app().userChanged(); });
    // The configuration is read from the disk next, so the thread that writes it must have ended.
    accountThread.join();
    // A separate object reads the saved state, while getClientConfig gives the one in memory. The
    // password is checked on both: present in memory, absent from what was saved.
    iPhoneClientConfig reread;
    ASSERT_TRUE(reread.read());
    EXPECT_EQ(reread.getAccessConfig().getUsername(), "2002");
    EXPECT_EQ(getClientConfig().getAccessConfig().getPassword(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(reread.getAccessConfig().getPassword(), "") << "kept in memory, never saved";
    EXPECT_EQ(reread.getSyncSourceConfig("Daymark")->getLast(), 0);
}

// Two account changes close together (a registration, then an edit) each
// rewrite the sync configuration on a thread of their own.
TEST_F(DaymarkAppDelegateTest, AccountChangesOnTwoThreadsLeaveOneWholeConfiguration)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value("2002"), "userid");
    defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
    getClientConfig().getSyncSourceConfig("Daymark")->setLast(1356055200);
    auto changes = [&] {
        // Twenty rounds on each of two threads make forty rewrites, so that some of them are
        // likely to overlap.
        for (int i = 0; i < 20; ++i)
            app().userChanged();
    };
    // Both threads read the same defaults, so the right result is the same whichever of them
    // writes last. Only a mixture of two writes can give another one.
    std::thread first(changes);
    std::thread second(changes);
    first.join();
    second.join();
    iPhoneClientConfig reread;
    // A file that was left half written shows up here or as a source that is missing below.
    ASSERT_TRUE(reread.read());
    EXPECT_EQ(reread.getAccessConfig().getUsername(), "2002");
    // All four sources are checked, not just the one that was given a time above, because the
    // whole configuration is rewritten.
    for (const char* source : { "calendarDaymark", "Daymark", "noteDaymark", "birth" }) {
        SCOPED_TRACE(source);
        ASSERT_NE(reread.getSyncSourceConfig(source), nullptr);
        EXPECT_EQ(reread.getSyncSourceConfig(source)->getLast(), 0);
    }
}

TEST_F(DaymarkAppDelegateTest, AReachableNetworkRegistersOneAccount)
{
    // Holds back the server's reply until the test opens it, so the registration is certain to be
    // unfinished when the network changes again. It is declared before the peer, whose handler
    // refers to it, and so outlives it.
    test::Gate held;
    test::FakePeer peer;
    peer.route("/account/autoreg.do", [&](const test::FakeRequest&) {
        held.pass();
        return test::FakeReply::json(
            R"({"state":"ok","username":"anon","userid":"100","password":"p","uuid":"U","calendarName":"c"})");
    });
    // This path is answered although no request is expected. A wrong call would then be counted by
    // the peer and fail the check at the end.
    peer.route("/account/check.do", test::FakeReply::json(R"({"state":"ok"})"));
    peer.start();
    test::ScopedServerHost api(ServerHosts::api, peer.host());

    Reachability::setSimulatedStatus(ReachableViaWiFi);
    host().runUntilIdle();
    // The second change must come after the registration has begun. Without this wait it could
    // arrive first, and the test would no longer cover two changes during one registration.
    ASSERT_TRUE(peer.waitForRequests(1, std::chrono::seconds(60)));
    // A second change while the registration waits for its reply.
    Reachability::setSimulatedStatus(ReachableViaWWAN);
    host().runUntilIdle();
    held.open();
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // The registration thread writes the reply's fields one by one: wait
    // for the last one the test reads, not the first.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return defaults.stringForKey("username").has_value() && defaults.stringForKey("userid") == "100"; }, test::kHangGuard));
    // The network going and coming back finds the account.
    Reachability::setSimulatedStatus(NotReachable);
    // Running the loop between the two changes lets the application notice that the network went
    // before it comes back.
    host().runUntilIdle();
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    host().runUntilIdle();

    // The network status was set four times, and one registration came of it. The account was
    // found by its stored fields, so it was not checked with the server either.
    EXPECT_EQ(peer.requestsTo("/account/autoreg.do").size(), 1u);
    EXPECT_TRUE(peer.requestsTo("/account/check.do").empty());
    EXPECT_EQ(defaults.stringForKey("userid"), "100");
}

TEST_F(DaymarkAppDelegateTest, EveryFileOfTheHomeIsTheOwnersAlone)
{
    // The account's credential goes into the user defaults; the start made
    // the databases, the sync's configuration and the caches.
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value("2002"), "userid");
    defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
    // Writes the defaults to the disk, so that the file with the password in it is there for the
    // walk below.
    ASSERT_TRUE(defaults.synchronize());

    int files = 0;
    std::error_code error;
    // The forms that take an error code do not throw. An error ends the loop and is reported after
    // it, so a walk that was cut short does not pass.
    for (std::filesystem::recursive_directory_iterator it(w().world().home(), error), end; !error && it != end;
         it.increment(error)) {
        SCOPED_TRACE(it->path().string());
        struct stat status {};
        // lstat looks at a symbolic link itself and not at its target. A link is neither a
        // directory nor a regular file, so it is passed over.
        ASSERT_EQ(::lstat(it->path().c_str(), &status), 0);
        if (S_ISDIR(status.st_mode)) {
            // The mask keeps the set-id and sticky bits as well as the permissions, so the mode
            // has to be exactly 0700.
            EXPECT_EQ(status.st_mode & 07777, 0700u);
        } else if (S_ISREG(status.st_mode)) {
            // Only the bits of the group and of others count: 0600 & 077 is 0 and passes, 0644 &
            // 077 is 044 and fails.
            EXPECT_EQ(status.st_mode & 077, 0u);
            ++files;
        }
    }
    EXPECT_FALSE(error) << error.message();
    struct stat home {};
    // The walk yields what is inside the directory but not the directory itself, so the home is
    // checked separately.
    ASSERT_EQ(::stat(w().world().home().c_str(), &home), 0);
    EXPECT_EQ(home.st_mode & 07777, 0700u);
    // A walk that found no files would have checked nothing and passed, hence the lower limit.
    EXPECT_GE(files, 5) << "the defaults and the databases at least";
}

// The screenshot is the first screen as the application draws it: the
// PNG decodes at the screen's size and scale, holds the same pixels as
// the launched window, and the month screen on it is drawn, not blank.
TEST(LaunchScreenshotTest, WritesTheFirstScreenAsAPngAtTheScreensScale)
{
    test::StartupWorld w;
    const std::string path = w.cachesFile("launch.png");
    // This also launches the application, and the window it leaves behind is what the host takes
    // its snapshot of below.
    ASSERT_TRUE(writeLaunchScreenshot(path));
    const auto shot = UIImage::imageWithContentsOfFile(path);
    ASSERT_NE(shot, nullptr) << "a PNG that decodes";
    const CGRect screen = UIScreen::mainScreen().bounds();
    // The scale is 2, so 640 pixels stand for a width of 320 points. The height is worked out from
    // the screen, as it may differ.
    EXPECT_EQ(shot->pixelWidth(), 640);
    EXPECT_EQ(shot->pixelHeight(), int(screen.size.height * 2));

    HeadlessHost host;
    const auto window = host.snapshot();
    ASSERT_NE(window, nullptr);
    // The loop reads both images at the same coordinates, so the test must end here if their sizes
    // differ.
    ASSERT_EQ(window->pixelWidth(), shot->pixelWidth());
    ASSERT_EQ(window->pixelHeight(), shot->pixelHeight());
    int differing = 0;
    int seeThrough = 0;
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < shot->pixelHeight(); ++y) {
        for (int x = 0; x < shot->pixelWidth(); ++x) {
            const auto pixel = shot->colorAtPixel(x, y);
            // The comparison adds 1 for a pixel that differs. Counting them gives one failure with
            // a number instead of one for each pixel.
            differing += !(pixel == window->colorAtPixel(x, y));
            seeThrough += pixel.alpha != 1;
            // The channels run from 0 to 1. Adding 0.5 before the cut to int rounds to the nearest
            // step: 0.5 * 255 + 0.5 is 128. As whole numbers, colours that differ by a rounding
            // error count as one.
            colours.emplace(int(pixel.red * 255 + 0.5), int(pixel.green * 255 + 0.5), int(pixel.blue * 255 + 0.5));
        }
    }
    EXPECT_EQ(differing, 0) << "pixels that differ from the launched window";
    EXPECT_EQ(seeThrough, 0) << "the screen is opaque";
    EXPECT_GT(colours.size(), 16u) << "drawn, not a blank or flat image";

    const auto months = host.findAll<CalendarMonthView>();
    ASSERT_EQ(months.size(), 1u) << "the month screen is the first screen";
    ASSERT_TRUE(HeadlessHost::isVisible(*months.front()));
    // With no target view the rectangle comes out in the window's coordinates, as in UIKit, and
    // these match the image apart from the scale.
    const CGRect grid = months.front()->convertRectToView(months.front()->bounds(), nullptr);
    // An empty grid would leave the loops below without a pixel to look at.
    ASSERT_GT(grid.size.width * grid.size.height, 0);
    std::set<std::tuple<int, int, int>> gridColours;
    // The grid is in points and the image in pixels, so the edges are doubled: a grid that starts
    // at 100 points is read from row 200. The smaller of the two ends keeps the reading inside the
    // image when the grid reaches past the bottom edge.
    for (int y = int(CGRectGetMinY(grid) * 2); y < std::min(shot->pixelHeight(), int(CGRectGetMaxY(grid) * 2)); ++y) {
        for (int x = int(CGRectGetMinX(grid) * 2); x < std::min(shot->pixelWidth(), int(CGRectGetMaxX(grid) * 2)); ++x) {
            const auto pixel = shot->colorAtPixel(x, y);
            gridColours.emplace(int(pixel.red * 255 + 0.5), int(pixel.green * 255 + 0.5), int(pixel.blue * 255 + 0.5));
        }
    }
    // The count over the whole image could be reached by the bars around the grid alone, so the
    // grid has a limit of its own.
    EXPECT_GT(gridColours.size(), 8u) << "the month grid's days are drawn";
}

}
}
