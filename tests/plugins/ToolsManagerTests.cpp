/*
 * Drives the plug-in manager screen through a headless host, from tab taps, row taps and drags to
 * what ends up listed, stored and announced. The fixture builds a world over a small registry of
 * its own, and a test first stores a list of enabled ids, then opens the screen, then acts and
 * settles before it looks. Two lists are in play: the enabled plug-ins on tab 0 in stored order,
 * and the rest on tab 1 in id order. The fixture's notification and analytics records are shared
 * by the steps of a test, so a test that loops over several cases must mind what earlier ones left
 * there.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/host/UIScreen.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "plugins/framework/CustomTabbar.h"
#include "plugins/framework/HighlightBaseView.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/framework/ToolInfoView.h"
#include "plugins/framework/ToolsMgrViewController.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Screenshots.h"
#include "views/MasterViewController.h"
#include "views/PluginScrollView.h"
#include "views/ScheduleEditorScreen.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using Ids = std::vector<std::string>;
using Names = std::vector<std::string>;

// Ids in order: almanac 黄历, birthday 生日, feed 精选, festival 节日,
// ghost (no class), note 记事, settings 设置.
const char* const kRegistry = R"({
  "settings": {"pluginClass": "Plugin", "fullName": "设置", "viewControllerName": "ToolsTestScreen",
               "iconName": "plugin_settings_icon.png", "description": "全部设置"},
  "birthday": {"pluginClass": "ToolsTestPlugin", "fullName": "生日", "viewControllerName": "ToolsTestScreen",
               "iconName": "plugin_birthday_icon.png", "description": "记住亲友的生日。"},
  "festival": {"pluginClass": "Plugin", "fullName": "节日", "viewControllerName": "ToolsTestScreen",
               "iconName": "plugin_festival_icon.png", "description": "中外节日一览。"},
  "almanac": {"pluginClass": "ToolsTestPlugin", "fullName": "黄历", "viewControllerName": "ToolsTestScreen",
              "iconName": "plugin_almanac_icon.png", "description": "每日宜忌。"},
  "feed": {"pluginClass": "Plugin", "fullName": "精选", "viewControllerName": "FeedViewController",
           "iconName": "plugin_feed_icon.png", "description": "每日精选内容。"},
  "note": {"pluginClass": "Plugin", "fullName": "记事", "viewControllerName": "ToolsTestScreen",
           "iconName": "plugin_note_icon.png", "description": "随手记下要事。"},
  "ghost": {"pluginClass": "NoSuchPlugin", "fullName": "无类"}
})";

// Adds nothing to its base. It exists so that an entry can name a class that resolves through
// PluginClasses, in contrast to "ghost", whose class name is registered nowhere here and which
// therefore stays out of both lists.
class ToolsTestPlugin : public Plugin { };

// An empty screen that registry entries can name as their viewControllerName, so that opening a
// plug-in has something to push.
class ToolsTestScreen : public UIViewController { };

// Stands in for the feed screen under its registered name. It has to be both a view controller, to
// be pushed, and a FeedScreen, to be handed a date. The optional tells "no date was given" apart
// from a date that happens to be wrong.
class FakeFeedScreen : public UIViewController, public FeedScreen {
public:
    void setCurrentDate(NSDate date) override { currentDate = date; }
    std::optional<NSDate> currentDate;
};

// Listed in the order in which the refreshes are expected to arrive after a change. They are
// observed by name, so a name that differs from the posted one would simply record nothing.
const char* const kRefreshes[] = { "refreshListViewPlugins", "refreshMonthViewPlugins", "refreshDayViewPlugins",
    "refreshWeekViewPlugins" };

// The tools manager pushed onto the master screen's navigation controller,
// over the build's package with a registry of its own, in a window of the
// headless host; the application delegate is the app's own, so that going
// back reaches its plug-in refreshes.
class ToolsMgrTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the world, the analytics and the delegate
    // already exist here. The classes have to be registered before open(), which asks for the
    // tools manager by name, and before the lists are made, because an entry with an unknown
    // plug-in class is left out of them.
    ToolsMgrTest()
    {
        PluginClasses::registerClass("ToolsTestPlugin", [] { return std::make_shared<ToolsTestPlugin>(); });
        auto& screens = ViewControllerRegistry::shared();
        screens.registerClass("ToolsTestScreen", [] { return std::make_shared<ToolsTestScreen>(); });
        screens.registerClass("FeedViewController", [] { return std::make_shared<FakeFeedScreen>(); });
        ToolsMgrViewController::registerScreen();
        // Puts the recorder in the analytics role for this world, so the tests can count the
        // events and read their labels.
        world.world().setService<Analytics>(analytics);
        UIApplication::sharedApplication().setDelegate(app);
        window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        window->makeKeyAndVisible();
        auto& center = NSNotificationCenter::defaultCenter();
        // Appending the name to one shared vector records the order across different notifications
        // as well as their number. The lambdas hold this, which is why the destructor has to
        // remove them.
        center.addObserver(this, PluginManager::kReloadRightSidePlugins, [this](const NSNotification& n) { posted.push_back(n.name); });
        for (const char* name : kRefreshes)
            center.addObserver(this, name, [this](const NSNotification& n) { posted.push_back(n.name); });
    }
    ~ToolsMgrTest() override
    {
        // One call is enough for the five observations, since they were added with the same
        // observer. It has to happen before the members go, because a later notification would
        // append to a destroyed vector.
        NSNotificationCenter::defaultCenter().removeObserver(this);
        UIApplication::sharedApplication().setDelegate(nullptr);
        for (const char* name : { "ToolsTestScreen", "FeedViewController", "ToolsMgrViewController" })
            ViewControllerRegistry::shared().unregisterClass(name);
    }

    // Call it before open(): the tests expect the screen to show what was stored at the moment it
    // opened.
    void store(const Ids& ids) { PluginManager::defaultManager().saveEnabledPluginIds(ids); }
    // Reads the defaults in memory. The test on storing also reads the file on disk, which is a
    // separate check.
    Ids stored() { return test::storedStrings(PluginManager::kEnabledPluginsKey); }

    // Opens the screen the way the side menu will: by name, pushed onto the
    // master screen's navigation controller.
    std::shared_ptr<ToolsMgrViewController> open()
    {
        // Installs a new master screen, and with it a new navigation controller, at each call.
        // That lets a test open the screen several times in a loop; navigation then refers to the
        // latest one.
        auto container = MasterViewController::installInWindow(*window);
        navigation = std::dynamic_pointer_cast<UINavigationController>(container->rootViewController());
        auto master = std::dynamic_pointer_cast<MasterViewController>(navigation->topViewController());
        // The bar gathers its entries on a background queue.
        RunLoop::main().runUntil([&] { return !master->pluginsBar()->loadingVw()->isAnimating(); }, test::kHangGuard);
        // The cast gives null if the name is not registered or makes another class, so callers see
        // a missing screen as a null pointer.
        auto screen = std::dynamic_pointer_cast<ToolsMgrViewController>(
            ViewControllerRegistry::shared().controllerWithClassName("ToolsMgrViewController"));
        navigation->pushViewController(screen, false);
        settle();
        return screen;
    }
    // Moves the clock first, so that animations and timers come due, then runs what they queued,
    // and lays out last so that frames and cells reflect the result. One second is longer than the
    // fades checked here, which are still under way after 0.15.
    void settle(double seconds = 1)
    {
        host.advanceClock(seconds);
        host.runUntilIdle();
        window->layoutIfNeeded();
    }

    // Walks the rows the table reports, not just those on screen. A row without a cell or name
    // label gives "?", so the list keeps its length and a comparison shows which row is at fault.
    static Names rows(ToolsMgrViewController& screen)
    {
        Names names;
        auto table = screen.navTableVw();
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = table->cellForRowAtIndexPath({ 0, row });
            auto label = cell ? std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(ToolsMgrViewController::nameTag)) : nullptr;
            names.push_back(label ? label->text() : "?");
        }
        return names;
    }
    // Tab 0 is the enabled list and tab 1 the not-enabled one; the count in brackets is part of
    // the title, as in "已启用(2)".
    static std::vector<std::string> titles(ToolsMgrViewController& screen)
    {
        auto bar = screen.customTabbar();
        return { bar->tabButton(0)->currentTitle(), bar->tabButton(1)->currentTitle() };
    }
    // The tag search starts with the view it is called on, so a root view that carried the same
    // tag would be found first. Such a hit counts as no notice.
    std::shared_ptr<UIView> notice(ToolsMgrViewController& screen)
    {
        auto found = screen.view()->viewWithTag(ToolsMgrViewController::allEnabledNoticeTag);
        return found == screen.view() ? nullptr : found;
    }
    // Null when the row has no cell or the cell no view with that tag. The tap helpers dereference
    // the result, so the row must exist before tapRow is called.
    std::shared_ptr<UIView> rowPart(ToolsMgrViewController& screen, int row, int tag)
    {
        auto cell = screen.navTableVw()->cellForRowAtIndexPath({ 0, row });
        return cell ? cell->contentView()->viewWithTag(tag) : nullptr;
    }
    void tapTab(ToolsMgrViewController& screen, int tab) { host.tap(*screen.customTabbar()->tabButton(tab)); }
    void tapRow(ToolsMgrViewController& screen, int row) { host.tap(*rowPart(screen, row, ToolsMgrViewController::nameTag)); }

    // The order of these members matters. The package comes first because the world is given its
    // path, and the world comes before the analytics, delegate, window and host. Destruction runs
    // the other way round, so those objects are gone before the world and its package are.
    test::RegistryPackage package { kRegistry, test::RegistryPackage::Contents::OverBuildPackage };
    test::TestWorld world { test::TestWorldOptions { .bundle = package.path() } };
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<DaymarkAppDelegate> app = std::make_shared<DaymarkAppDelegate>();
    std::shared_ptr<UIWindow> window;
    HeadlessHost host;
    std::shared_ptr<UINavigationController> navigation;
    std::vector<std::string> posted;
};

// Settings, ghost and the unknown "weather" count in neither list, so the two counts add up to the
// five remaining plug-ins: 2 + 3, 1 + 4 and 5 + 0. The notice belongs to the case where nothing is
// left to enable.
TEST_F(ToolsMgrTest, OpensOnTheNotEnabledTabWithItsCount)
{
    struct Case {
        const char* name;
        // No value means that the key is removed, which is different from storing an empty list:
        // the manager then falls back to its default list.
        std::optional<Ids> enabled;
        std::vector<std::string> titles;
        Names rows;
        bool notice;
    };
    // In the first case tab 1 lacks birthday and festival, so these two are the default pair
    // behind "已启用(2)". In the second, four ids are stored but note alone is counted, since
    // settings is not listed, ghost has no class and weather has no entry.
    const Case cases[] = {
        { "nothing stored: the default list", std::nullopt, { "已启用(2)", "未启用(3)" }, { "黄历", "精选", "记事" }, false },
        { "ids without entries or classes are not listed", Ids { "settings", "note", "ghost", "weather" },
            { "已启用(1)", "未启用(4)" }, { "黄历", "生日", "精选", "节日" }, false },
        { "every plug-in enabled", Ids { "settings", "festival", "almanac", "birthday", "note", "feed" },
            { "已启用(5)", "未启用(0)" }, {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.enabled)
            store(*c.enabled);
        else
            NSUserDefaults::standardUserDefaults().removeObjectForKey(PluginManager::kEnabledPluginsKey);
        auto screen = open();
        ASSERT_TRUE(screen);
        EXPECT_EQ(navigation->topViewController(), screen);
        EXPECT_EQ(screen->headerVw()->titleLbl()->text(), "工具管理");
        EXPECT_EQ(screen->customTabbar()->getSelectedTab(), 1);
        EXPECT_EQ(titles(*screen), c.titles);
        EXPECT_TRUE(screen->editBtn()->isHidden());
        EXPECT_EQ(rows(*screen), c.rows);
        EXPECT_EQ(notice(*screen) != nullptr, c.notice);
        // With every plug-in enabled tab 1 has no rows, so there is no first cell to look into.
        if (!c.rows.empty()) {
            auto enable = rowPart(*screen, 0, ToolsMgrViewController::enableBtnTag);
            ASSERT_TRUE(enable);
            EXPECT_FALSE(enable->isHidden());
            EXPECT_FALSE(screen->navTableVw()->cellForRowAtIndexPath({ 0, 0 })->editingControl());
        }
        // Opening the screen is not a change, and neither is storing a list through the manager,
        // so nothing may have been announced after any of the cases.
        EXPECT_TRUE(posted.empty());
    }
}

// Almanac is the one plug-in missing from the stored list, so enabling it empties tab 1 and takes
// the counts from 4 and 1 to 5 and 0.
TEST_F(ToolsMgrTest, EnablingAppendsAndTheLastOneBringsTheNotice)
{
    store({ "settings", "festival", "birthday", "note", "feed" });
    auto screen = open();
    ASSERT_EQ(rows(*screen), (Names { "黄历" }));
    EXPECT_FALSE(notice(*screen));

    host.tap(*rowPart(*screen, 0, ToolsMgrViewController::enableBtnTag));
    // Read before settle(), so the titles have to change within the tap itself and may not wait
    // for an animation.
    EXPECT_EQ(titles(*screen), (std::vector<std::string> { "已启用(5)", "未启用(0)" })) << "the counts follow at once";
    auto shown = notice(*screen);
    ASSERT_TRUE(shown);
    // A short step catches the fade halfway. The presentation values are read because they follow
    // the running animation, while the view's own alpha may already hold the final value.
    host.advanceClock(0.15);
    EXPECT_GT(shown->presentation().alpha, 0.1);
    EXPECT_LT(shown->presentation().alpha, 0.9) << "the notice fades in";
    settle();
    EXPECT_DOUBLE_EQ(shown->presentation().alpha, 1);
    EXPECT_EQ(shown->center(), CGPointMake(160, screen->view()->bounds().size.height / 2 + 48));
    // One tap gives one event, labelled with the plug-in's full name and not with its id.
    ASSERT_EQ(analytics->events().size(), 1u);
    EXPECT_EQ(analytics->events()[0].eventId, "EnablePlugin");
    EXPECT_EQ(analytics->events()[0].label, "黄历");

    tapTab(*screen, 0);
    settle();
    EXPECT_EQ(screen->customTabbar()->getSelectedTab(), 0);
    EXPECT_FALSE(notice(*screen));
    EXPECT_FALSE(screen->editBtn()->isHidden());
    // The first four keep their stored order and the new one goes to the end. In id order almanac
    // would have come first.
    EXPECT_EQ(rows(*screen), (Names { "节日", "生日", "记事", "精选", "黄历" }));
    EXPECT_TRUE(rowPart(*screen, 0, ToolsMgrViewController::enableBtnTag)->isHidden());
}

// The four steps run one after another on the same screen, so their order matters. From one
// enabled and four not, step one enables almanac (2 and 3), step two shows the enabled list, step
// three disables festival (1 and 4), and step four returns to tab 1.
TEST_F(ToolsMgrTest, SwitchingTabsOrChangingTheListsKeepsRowsInView)
{
    store({ "settings", "festival" });
    auto screen = open();
    auto table = screen->navTableVw();
    struct Case {
        const char* name;
        std::function<void()> act;
        int tab;
    };
    // The first and third steps call the screen directly, because after the jump to offset 900 the
    // first row is no longer where a tap could reach it.
    const Case cases[] = {
        { "enabling from a list scrolled past its end", [&] { screen->enablePluginAtIndexPath({ 0, 0 }); }, 1 },
        { "to the enabled tab from a scrolled list", [&] { tapTab(*screen, 0); }, 0 },
        { "disabling from a list scrolled past its end", [&] { screen->disablePluginAtIndexPath({ 0, 0 }); }, 0 },
        { "back to the not-enabled tab", [&] { tapTab(*screen, 1); }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Far beyond what at most four rows can fill, so an offset left as it is would show an
        // empty table after the change.
        table->setContentOffset({ 0, 900 });
        c.act();
        settle();
        EXPECT_EQ(screen->customTabbar()->getSelectedTab(), c.tab);
        // Both ends are checked: the offset must come back from past the end without overshooting
        // the top.
        EXPECT_GE(table->contentOffset().y, table->minimumContentOffset().y);
        EXPECT_LE(table->contentOffset().y, table->maximumContentOffset().y);
        EXPECT_FALSE(table->visibleCells().empty());
        EXPECT_EQ(rows(*screen).size(), static_cast<std::size_t>(table->numberOfRowsInSection(0)));
    }
}

// Editing is a mode that locks the rest of the screen. While it is on, the tab bar is dimmed to
// 0.6 and leaving is impossible; disabling a plug-in does not end it, and a second tap on the edit
// button does.
TEST_F(ToolsMgrTest, DisablingPutsThePluginBackInIdOrderAndEditingLocksTheScreen)
{
    store({ "settings", "festival", "note", "birthday" });
    auto screen = open();
    tapTab(*screen, 0);
    settle();
    ASSERT_EQ(rows(*screen), (Names { "节日", "记事", "生日" }));

    host.tap(*screen->editBtn());
    settle();
    auto table = screen->navTableVw();
    ASSERT_TRUE(table->isEditing());
    EXPECT_DOUBLE_EQ(screen->customTabbar()->alpha(), 0.6);
    // Neither the back button nor the other tab reacts while editing.
    host.tap(*screen->headerVw()->backBtn());
    tapTab(*screen, 1);
    settle();
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_EQ(screen->customTabbar()->getSelectedTab(), 0);

    // Disable "记事" through its delete button, which reads "禁用".
    auto cell = table->cellForRowAtIndexPath({ 0, 1 });
    // The editing control is placed by layout, so the cell is laid out before the control is
    // looked for and tapped.
    cell->layoutIfNeeded();
    ASSERT_TRUE(cell->editingControl());
    // Disabling takes two taps: the control brings out the confirmation button, and that button
    // does the work.
    host.tap(*cell->editingControl());
    ASSERT_TRUE(cell->deleteConfirmationButton());
    EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), "禁用");
    host.tap(*cell->deleteConfirmationButton());
    settle();
    // Note moves from one list to the other, so 3 and 2 become 2 and 3, while the table is still
    // in editing mode.
    EXPECT_EQ(titles(*screen), (std::vector<std::string> { "已启用(2)", "未启用(3)" }));
    EXPECT_EQ(rows(*screen), (Names { "节日", "生日" }));

    host.tap(*screen->editBtn());
    settle();
    EXPECT_FALSE(table->isEditing());
    EXPECT_DOUBLE_EQ(screen->customTabbar()->alpha(), 1);
    tapTab(*screen, 1);
    settle();
    // Almanac, feed, note is id order; the names alone do not show it.
    EXPECT_EQ(rows(*screen), (Names { "黄历", "精选", "记事" }));
    // Tab switches and the start and end of editing log nothing, so the one event is the
    // disabling.
    ASSERT_EQ(analytics->events().size(), 1u);
    EXPECT_EQ(analytics->events()[0].eventId, "DisablePlugin");
    EXPECT_EQ(analytics->events()[0].label, "记事");
}

// The same button has two jobs: on tab 1 it enables the plug-in, on tab 0 it opens the plug-in's
// screen. The disable button is hidden on tab 1, and the remaining button takes the frame meant
// for a lone one.
TEST_F(ToolsMgrTest, ThePopUpOffersEnableOnTab1AndOpenOrDisableOnTab0)
{
    store({ "settings", "feed", "festival" });
    auto screen = open();

    // Tab 1: one "启用" button, which enables the plug-in.
    tapRow(*screen, 0);
    auto info = screen->infoView();
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->superview());
    // The pop-up sits in a backdrop that covers the screen's view. Holding a shared pointer to the
    // backdrop keeps it alive after dismissal, so its missing superview can be checked further
    // down.
    auto backdrop = std::dynamic_pointer_cast<HighlightBaseView>(info->superview()->shared_from_this());
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->superview(), screen->view().get());
    EXPECT_EQ(info->frame(), ToolsMgrViewController::infoViewFrame);
    EXPECT_EQ(info->titleLbl()->text(), "插件信息");
    EXPECT_EQ(info->descLbl()->text(), "名称：黄历\n描述：每日宜忌。");
    EXPECT_TRUE(info->disableBtn()->isHidden());
    EXPECT_EQ(info->openBtn()->currentTitle(), "启用");
    EXPECT_EQ(info->openBtn()->frame(), ToolInfoView::loneOpenBtnFrame);
    // No settle() has run since the tap on the row, so 0.15 seconds in the fade is still under
    // way.
    host.advanceClock(0.15);
    EXPECT_LT(backdrop->presentation().alpha, 0.9) << "the backdrop fades in";
    settle();
    host.tap(*info->openBtn());
    settle();
    EXPECT_FALSE(backdrop->superview()) << "a tap dismisses the pop-up";
    EXPECT_EQ(titles(*screen), (std::vector<std::string> { "已启用(3)", "未启用(2)" }));

    // Tab 0: "打开" pushes the plug-in's screen; the feed screen starts on
    // today at 00:00.
    tapTab(*screen, 0);
    settle();
    ASSERT_EQ(rows(*screen), (Names { "精选", "节日", "黄历" }));
    tapRow(*screen, 0);
    settle();
    // Fetched again, because the earlier pop-up was dismissed and the pointer held until now
    // belongs to it.
    info = screen->infoView();
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->disableBtn()->isHidden());
    EXPECT_EQ(info->openBtn()->currentTitle(), "打开");
    EXPECT_EQ(info->disableBtn()->currentTitle(), "禁用");
    host.tap(*info->openBtn());
    settle();
    auto feed = std::dynamic_pointer_cast<FakeFeedScreen>(navigation->topViewController());
    ASSERT_TRUE(feed);
    // A value here proves that the date was handed over at all; the next check compares it with
    // the start of the current day.
    ASSERT_TRUE(feed->currentDate);
    EXPECT_EQ(*feed->currentDate, getDatePart(NSDate::date()));
    // The feed screen covers the tools manager, so it has to go before the rows can be tapped
    // again.
    navigation->popViewControllerAnimated(false);
    settle();

    // "禁用" disables.
    tapRow(*screen, 1);
    settle();
    host.tap(*screen->infoView()->disableBtn());
    settle();
    EXPECT_EQ(rows(*screen), (Names { "精选", "黄历" }));
    EXPECT_EQ(titles(*screen), (std::vector<std::string> { "已启用(2)", "未启用(3)" }));
    EXPECT_EQ(stored(), (Ids { "settings", "feed", "almanac" })) << "stored as it is made, before going back";
}

// Each change is stored, on disk, and told as it is made: leaving the
// screen in any way (back, or another screen opened from it and the window
// closed) keeps what the user chose. Going back stores and tells nothing
// more; without a change nothing is stored or told.
TEST_F(ToolsMgrTest, EachChangeIsStoredAndToldAsItIsMade)
{
    // The full announcement for one change: the right side reloads first, then the list, month,
    // day and week views refresh. The comparison is exact, so a second round or another order
    // fails.
    const std::vector<std::string> told { "reloadRightSidePlugins", "refreshListViewPlugins", "refreshMonthViewPlugins",
        "refreshDayViewPlugins", "refreshWeekViewPlugins" };
    enum class Change { None, Move, EnableAndOpen };
    struct Case {
        const char* name;
        Ids enabled;
        Change change;
        Ids stored;
        std::vector<std::string> posted;
    };
    // Weather has no registry entry. Without a change it survives, because nothing is written. The
    // move writes the list anew from what is shown: festival, note, feed becomes note, festival,
    // feed with settings put in front, and weather is gone.
    const Case cases[] = {
        { "no change", { "settings", "weather", "festival", "note" }, Change::None,
            { "settings", "weather", "festival", "note" }, {} },
        { "a move stores settings first, then the new order, and drops the unlisted id",
            { "festival", "weather", "settings", "note", "feed" }, Change::Move, { "settings", "note", "festival", "feed" },
            told },
        { "a plug-in enabled and opened from the screen is kept without going back", { "settings", "feed" },
            Change::EnableAndOpen, { "settings", "feed", "almanac" }, told },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.enabled);
        // Cleared after store() and before open(), so the record holds what this case's screen
        // announces and nothing from the case before.
        posted.clear();
        auto screen = open();
        if (c.change == Change::Move) {
            tapTab(*screen, 0);
            settle();
            host.tap(*screen->editBtn());
            settle();
            auto grip = screen->navTableVw()->cellForRowAtIndexPath({ 0, 0 })->reorderControl();
            ASSERT_TRUE(grip);
            // The drag takes window coordinates, so the point on the grip is converted first.
            // Moving down by 60 goes 10 beyond one row of 50 and so lands the first row in second
            // place.
            CGPoint start = grip->convertPointToView({ 20, 25 }, nullptr);
            host.drag(start, { start.x, start.y + 50 + 10 }, 10, 1.0);
            settle();
            EXPECT_TRUE(screen->edited());
            host.tap(*screen->editBtn());
            settle();
        }
        if (c.change == Change::EnableAndOpen) {
            // The row is found by its name rather than assumed, and a missing name stops the test
            // before a wrong row is tapped.
            const Names shown = rows(*screen);
            const auto almanac = std::find(shown.begin(), shown.end(), "黄历");
            ASSERT_NE(almanac, shown.end());
            tapRow(*screen, static_cast<int>(almanac - shown.begin()));
            settle();
            host.tap(*screen->infoView()->openBtn());
            settle();
            tapTab(*screen, 0);
            settle();
            // Enabled last, almanac stands after feed and is therefore row 1 of tab 0.
            tapRow(*screen, 1);
            settle();
            host.tap(*screen->infoView()->openBtn());
            settle();
            EXPECT_NE(navigation->topViewController(), screen) << "the plug-in's screen is open";
        }
        // What a new start reads: the file on disk, not the defaults in
        // memory.
        EXPECT_EQ(test::storedStringsOnDisk(PluginManager::kEnabledPluginsKey), c.stored);
        EXPECT_EQ(posted, c.posted);
        // The plug-in's screen is on top now, so the back button of the tools manager cannot be
        // tapped. The checks above have already shown that the choice was kept.
        if (c.change == Change::EnableAndOpen)
            continue;
        host.tap(*screen->headerVw()->backBtn());
        settle();
        EXPECT_NE(navigation->topViewController(), screen) << "back leaves the screen";
        EXPECT_EQ(stored(), c.stored);
        EXPECT_EQ(posted, c.posted) << "going back tells nothing more";
    }
}

// The screen in two skins: tab 1, tab 0 and the pop-up; the pictures stay
// in the build tree. In the White skin the rows alternate white and grey
// and keep doing so in their new order.
TEST_F(ToolsMgrTest, PicturesInWhiteAndPink)
{
    struct Case {
        int skin;
        const char* name;
    };
    for (const Case& c : { Case { SkinManager::White, "white" }, Case { SkinManager::Pink, "pink" } }) {
        SCOPED_TRACE(c.name);
        // Set before open(), so that the screen is built in the skin under test.
        app->setSkinIndex(c.skin);
        store({ "settings", "festival", "birthday", "feed" });
        auto screen = open();
        EXPECT_TRUE(screen->customTabbar()->bgImgVw()->image()) << "the skin's two-tab background";
        EXPECT_FALSE(test::writeScreenshot(host, std::string("tools_manager_tab1_") + c.name + ".png").empty());
        tapTab(*screen, 0);
        settle();
        EXPECT_FALSE(test::writeScreenshot(host, std::string("tools_manager_tab0_") + c.name + ".png").empty());

        if (c.skin == SkinManager::White) {
            host.tap(*screen->editBtn());
            settle();
            auto grip = screen->navTableVw()->cellForRowAtIndexPath({ 0, 0 })->reorderControl();
            CGPoint start = grip->convertPointToView({ 20, 25 }, nullptr);
            // Two rows of 50 and 10 more: festival goes from the first to the third place, which
            // turns festival, birthday, feed into birthday, feed, festival.
            host.drag(start, { start.x, start.y + 2 * 50 + 10 }, 10, 1.0);
            settle();
            host.tap(*screen->editBtn());
            settle();
            ASSERT_EQ(rows(*screen), (Names { "生日", "精选", "节日" }));
            for (int row = 0; row < 3; ++row) {
                auto cell = screen->navTableVw()->cellForRowAtIndexPath({ 0, row });
                // The colour belongs to the position and not to the plug-in, so the cells that
                // moved must have been recoloured. Components are compared because two equal
                // colours may be different objects.
                EXPECT_EQ(cell->backgroundColor()->components(), SkinManager::tableViewCellBgColor(row)->components()) << row;
            }
        }

        tapRow(*screen, 0);
        settle();
        ASSERT_TRUE(screen->infoView());
        EXPECT_FALSE(test::writeScreenshot(host, std::string("tools_manager_popup_") + c.name + ".png").empty());
    }
}

}
}
