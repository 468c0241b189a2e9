/*
 * Drives the almanac plug-in, its home screen and the date-calculation home through taps, registry
 * names and a stepped clock on a headless host. Homes builds the setting that the screen tests
 * share: a world with canned day records, a navigation stack, a recording analytics service and a
 * list of the refresh notifications posted. A test opens a home by name, taps, calls settle so
 * slides and pickers finish, then reads the screen's own state. Some tables of cases run in
 * sequence over one screen, so a case can start from what the one before it left.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UISegmentedControl.h"
#include "plugins/almanac/AlmanacHomeViewController.h"
#include "plugins/almanac/AlmanacPlugin.h"
#include "plugins/date_tools/DateCalcViewController.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/framework/PluginRows.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "tests/plugins/AlmanacTestSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "views/CalendarViewsAppDelegate.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::localTime;

// Only these days have a record; the first text is what the day suits (宜), the second what it is
// to avoid (忌). The search counts rest on them: 嫁娶 is suited on 12-21 and 12-23 and avoided on
// 12-25, so a new record or text can change the expected totals.
const std::vector<test::AlmanacDay> kDays = {
    { 20121221, "嫁娶 出行", "动土" },
    { 20121223, "祭祀 嫁娶", "开市" },
    { 20121225, "沐浴", "嫁娶" },
    { 20130512, "祭祀 沐浴", "安葬" },
};

// The order counts: the test on leaving the home compares the posted names as a sequence, four per
// reload.
const char* const kRefreshes[] = { "refreshListViewPlugins", "refreshMonthViewPlugins", "refreshDayViewPlugins",
    "refreshWeekViewPlugins" };

// The skins delegate that also carries the calendar views' reloads.
class HomeApp : public test::FakeSkinApp, public CalendarViewsAppDelegate {
public:
    ValueDictionary holidayFlagDict() const override { return {}; }
};

// The almanac world (2012-12-21 10:00) under a navigation stack, with the
// almanac plug-in and both homes registered by name, analytics recorded and
// the plug-in refreshes counted.
class Homes {
public:
    explicit Homes(int skin = SkinManager::White)
        : world(kDays, skin)
    {
        app->index = skin;
        world.skins.app = app;
        UIApplication::sharedApplication().setDelegate(app);
        World::current().setService<Analytics>(analytics);
        world.root->removeFromSuperview();
        AlmanacPlugin::registerPlugin();
        DateCalcViewController::registerScreen();
        navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
        navigation->setNavigationBarHidden(true, false);
        world.skins.window().setRootViewController(navigation);
        // The observers are keyed by this and their blocks capture it, so a Homes must stay at one
        // address, and one removeObserver call takes off the lot.
        for (const char* name : kRefreshes)
            NSNotificationCenter::defaultCenter().addObserver(
                this, name, [this](const NSNotification& n) { posted.push_back(n.name); });
        settle();
    }
    // Runs before any member is destroyed, so no notification can reach posted after it is gone.
    // The registered names are taken out too, so the next Homes starts by registering them afresh.
    ~Homes()
    {
        NSNotificationCenter::defaultCenter().removeObserver(this);
        PluginClasses::unregisterClass(AlmanacPlugin::kClassName);
        for (const char* name : { AlmanacHomeViewController::kClassName, DateCalcViewController::kClassName })
            ViewControllerRegistry::shared().unregisterClass(name);
    }

    HeadlessHost& ui() { return world.skins.host(); }
    void settle() { world.settle(); }
    // Opens a home by its registry name, as the side menu does.
    template<class Home> std::shared_ptr<Home> open(const char* name)
    {
        // A controller of another type casts to null. A gtest ASSERT cannot be used in a function
        // that returns a value, so the failure is recorded with EXPECT, nothing is pushed and the
        // caller has to check the result.
        auto home = std::dynamic_pointer_cast<Home>(ViewControllerRegistry::shared().controllerWithClassName(name));
        EXPECT_TRUE(home) << name;
        if (home)
            navigation->pushViewController(home, false);
        settle();
        return home;
    }
    void leave(AlmanacHomeViewController& home)
    {
        ui().tap(*home.headerVw()->backBtn());
        settle();
    }

    test::AlmanacWorld world;
    std::shared_ptr<HomeApp> app = std::make_shared<HomeApp>();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<UINavigationController> navigation;
    std::vector<std::string> posted;
};

NSDate day(int year, int month, int date) { return localTime(year, month, date, 0, 0); }

// The almanac shows in one place at a time: with the switch off or never set it gives a bar entry,
// with the switch on it gives a row, and without a date it gives neither.
TEST(AlmanacAdapter, TheSwitchMovesTheAlmanacBetweenBarAndRows)
{
    test::AlmanacWorld world(kDays);
    auto plugin = std::make_shared<AlmanacPlugin>();
    plugin->iconName = "plugin_almanac_icon.png";
    struct Case {
        const char* name;
        std::optional<bool> switchOn; // none: fresh install
        std::optional<NSDate> date;
        bool barEntry;
        const char* rowTitle; // nullptr: no row
    };
    // Row titles follow from kDays: 2012-12-23 holds 祭祀 嫁娶 and 开市, so its title is 宜：祭祀 嫁娶 忌：开市.
    // 2012-12-22 has no record and still gets a row, with both headings and nothing after them.
    const Case cases[] = {
        { "fresh install", std::nullopt, day(2012, 12, 21), true, nullptr },
        { "fresh install, another day", std::nullopt, day(2013, 5, 12), true, nullptr },
        { "fresh install, no date", std::nullopt, std::nullopt, false, nullptr },
        { "off", false, day(2012, 12, 23), true, nullptr },
        { "on", true, day(2012, 12, 23), false, "宜：祭祀 嫁娶 忌：开市" },
        { "on, another day", true, day(2013, 5, 12), false, "宜：祭祀 沐浴 忌：安葬" },
        { "on, a day without a record", true, day(2012, 12, 22), false, "宜： 忌：" },
        { "on, no date", true, std::nullopt, false, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No value means the key is absent, which is not the same as a stored false, so it is
        // removed instead of written. The plug-in and the defaults are shared by the cases, so
        // each must set its own start.
        if (c.switchOn)
            plugin->setShowOnCalendarValue(*c.switchOn);
        else
            NSUserDefaults::standardUserDefaults().removeObjectForKey(AlmanacPlugin::kShowOnCalendarKey);

        auto bar = plugin->pluginBarInfoWithDate(c.date);
        ASSERT_EQ(bar.has_value(), c.barEntry);
        if (bar) {
            ASSERT_EQ(bar->size(), 1u);
            EXPECT_EQ(Plugin::fromValue((*bar)[0][PluginRowKey::plugin]), plugin);
            EXPECT_EQ((*bar)[0][PluginRowKey::showIcon].stringValue(), "plugin_almanac_icon.png");
            // c.date is dereferenced without a check here and below: a case that expects an entry
            // or a row must have a date.
            EXPECT_EQ(*(*bar)[0][PluginRowKey::date].date(), *c.date);
        }
        const ValueArray rows = plugin->showOnCalendarInfoWithDate(c.date);
        ASSERT_EQ(rows.size(), c.rowTitle ? 1u : 0u);
        if (c.rowTitle) {
            EXPECT_EQ(rows[0][PluginRowKey::title].stringValue(), c.rowTitle);
            EXPECT_EQ(rows[0][PluginRowKey::text].stringValue(), "今日黄历");
            EXPECT_EQ(*rows[0][PluginRowKey::date].date(), *c.date);
            EXPECT_EQ(Plugin::fromValue(rows[0][PluginRowKey::plugin]), plugin);
        }
    }
}

TEST(AlmanacAdapter, TheListTakesTheRowOnTodayOnlyTheOtherViewsOnAnyDay)
{
    Homes homes;
    PluginManager& manager = PluginManager::defaultManager();
    manager.saveEnabledPluginIds({ "almanac" });
    auto almanac = std::dynamic_pointer_cast<AlmanacPlugin>(manager.getEnabledPlugins().at(0));
    ASSERT_TRUE(almanac) << "the registry's almanac entry builds the adapter";
    almanac->setShowOnCalendarValue(true);
    struct Case {
        const char* name;
        NSDate date;
        std::size_t listRows;
    };
    // The world's clock stands at 2012-12-21, so that day is the list's today. 2012-12-22 has no
    // record, yet the calendar views still get their one row.
    const Case cases[] = {
        { "today", day(2012, 12, 21), 1 },
        { "tomorrow", day(2012, 12, 22), 0 },
        { "another year", day(2013, 5, 12), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.getShowOnListViewData(c.date).size(), c.listRows);
        EXPECT_EQ(manager.getShowOnCalendarData(c.date).size(), 1u);
    }
}

TEST(AlmanacAdapter, ARowOpensTheHomeOnItsDayOnlyOverANavigationStack)
{
    Homes homes;
    auto plugin = std::make_shared<AlmanacPlugin>();
    plugin->setShowOnCalendarValue(true);
    const ValueArray rows = plugin->showOnCalendarInfoWithDate(std::optional<NSDate>(day(2013, 5, 12)));
    ASSERT_EQ(rows.size(), 1u);

    std::weak_ptr<AlmanacHomeViewController> left;
    {
        auto plain = std::make_shared<UIViewController>();
        // The row itself serves as the parameters, and its date entry carries the day to open. A
        // plain controller has no navigation stack to push on, so the stack must keep its one
        // root, with nothing presented modally.
        plugin->openPluginWithParams(*rows[0].dictionary(), plain.get());
        homes.settle();
        EXPECT_EQ(homes.navigation->viewControllers().size(), 1u);
        EXPECT_FALSE(plain->modalViewController());
        EXPECT_TRUE(homes.world.skins.window().subviews().size() <= 1u) << "nothing laid over the window";
    }

    plugin->openPluginWithParams(*rows[0].dictionary(), homes.navigation.get());
    homes.settle();
    auto home = std::dynamic_pointer_cast<AlmanacHomeViewController>(homes.navigation->topViewController());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->almanacPage()->currentDate, day(2013, 5, 12));
    EXPECT_EQ(home->almanacPage()->dateLbl->text().substr(0, 10), "2013-05-12");
    // Two events for one opened home: the attempt over the plain controller is recorded as well,
    // although it showed nothing.
    const std::vector<RecordingAnalytics::Event> events { { "OpenPlugin", "黄历" }, { "OpenPlugin", "黄历" } };
    EXPECT_EQ(homes.analytics->events(), events);

    // Opened by name (side menu, tools manager) the page shows today.
    auto byName = homes.open<AlmanacHomeViewController>("AlmanacHomeViewController");
    ASSERT_TRUE(byName);
    EXPECT_EQ(getDatePart(byName->almanacPage()->currentDate), day(2012, 12, 21));
}

TEST(AlmanacHome, TabsSlideTheHighlightAndTheSelectedTabDoesNothing)
{
    Homes homes;
    auto home = homes.open<AlmanacHomeViewController>("AlmanacHomeViewController");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->headerVw()->titleLbl()->text(), "黄历");
    auto almanacTab = home->almanacVCtrl()->view();
    auto luckTab = home->luckVCtrl()->view();
    struct Case {
        const char* name;
        std::shared_ptr<UIButton> button;
        int tab;
        CGFloat highlightX;
        bool animates;
    };
    // The cases run in sequence on one home: the second moves to the lucky-day tab, the third taps
    // it again and the fourth goes back, so reordering them changes which taps start a slide.
    const Case cases[] = {
        { "the selected almanac tab", home->almanacBtn(), 0, 0, false },
        { "to the lucky-day tab", home->luckBtn(), 1, AlmanacHomeViewController::kHighlightShift, true },
        { "the selected lucky-day tab", home->luckBtn(), 1, AlmanacHomeViewController::kHighlightShift, false },
        { "back to the almanac", home->almanacBtn(), 0, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The resting transform before the tap. Halfway through the slide the presented one must
        // differ from it, and after a tap on the selected tab it must still be equal.
        const auto before = home->hlImgVw()->transform();
        homes.ui().tap(*c.button);
        // Mid-slide nothing has been swapped yet; a tap on the selected
        // tab starts no slide at all.
        homes.ui().advanceClock(AlmanacHomeViewController::kSlideDuration / 2);
        homes.ui().runUntilIdle();
        EXPECT_EQ(home->hlImgVw()->presentation().transform == before, !c.animates);
        EXPECT_EQ(almanacTab->alpha(), 1);
        homes.settle();
        EXPECT_EQ(home->selectTab(), c.tab);
        EXPECT_EQ(home->hlImgVw()->transform().tx, c.highlightX);
        EXPECT_EQ(almanacTab->isHidden(), c.tab != 0);
        EXPECT_EQ(luckTab->isHidden(), c.tab != 1);
    }
}

TEST(AlmanacHome, LeavingReloadsThePluginRowsOnlyAfterARealChange)
{
    struct Case {
        const char* name;
        int taps;
        std::size_t reloads;
    };
    // The switch starts off, so an odd number of taps leaves it on and differs from the start. Two
    // taps end where they began and give no reload; three give one, not three.
    const Case cases[] = {
        { "untouched", 0, 0 },
        { "ticked", 1, 1 },
        { "ticked and unticked", 2, 0 },
        { "three taps", 3, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Homes homes;
        auto home = homes.open<AlmanacHomeViewController>("AlmanacHomeViewController");
        ASSERT_TRUE(home);
        auto page = home->almanacPage();
        for (int tap = 0; tap < c.taps; ++tap) {
            homes.ui().tap(*page->checkbox);
            homes.settle();
        }
        EXPECT_EQ(AlmanacPlugin().getShowOnCalendarValue(), c.taps % 2 == 1);
        homes.leave(*home);
        EXPECT_EQ(homes.navigation->topViewController(), homes.navigation->viewControllers().front());
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.reloads; ++i)
            expected.insert(expected.end(), std::begin(kRefreshes), std::end(kRefreshes));
        EXPECT_EQ(homes.posted, expected);
    }
}

TEST(AlmanacHome, PickersCoverTheHomeAndTheLuckyDayRulesApply)
{
    Homes homes;
    auto home = homes.open<AlmanacHomeViewController>("AlmanacHomeViewController");
    ASSERT_TRUE(home);

    // The almanac's date row: the picker lies over the whole home.
    homes.world.tapRow(*home->almanacPage()->dateBtnVw, 0);
    homes.settle();
    auto picker = home->almanacVCtrl()->datePicker();
    ASSERT_TRUE(picker);
    // The picker hangs on the home's view and not on the almanac page, so it also covers the
    // header and the tabs.
    EXPECT_EQ(picker->superview(), home->view().get());
    EXPECT_EQ(picker->frame(), home->view()->bounds());
    picker->datePicker()->setDate(day(2012, 12, 25));
    homes.ui().tap(*homes.ui().findByText("确定"));
    homes.settle();
    EXPECT_EQ(home->almanacPage()->currentDate, day(2012, 12, 25));
    EXPECT_FALSE(picker->superview()) << "the picker closed";

    homes.ui().tap(*home->luckBtn());
    homes.settle();
    auto search = home->luckVCtrl()->search();
    // Row 0 is the start date and row 1 the end date. The ASSERT inside leaves only this lambda,
    // so after a missing picker the test goes on with the checks that follow.
    auto pick = [&](int row, NSDate date) {
        homes.world.tapRow(*search->dateBtnsVw(), row);
        homes.settle();
        auto shown = home->luckVCtrl()->datePicker();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->superview(), home->view().get());
        shown->datePicker()->setDate(date);
        homes.ui().tap(*homes.ui().findByText("确定"));
        homes.settle();
    };
    struct Case {
        const char* name;
        int row;
        NSDate picked;
        NSDate start;
        NSDate end;
        const char* count;
    };
    // Each case starts from the dates the last one left. From 12-21 to 12-30, 嫁娶 is suited on
    // 12-21 and 12-23: 2 days. A start of 2013-01-05 falls back to the end, 12-30, and the label
    // keeps its 2, since a start date does not search. An end of 12-01 then rises to 12-30, and a
    // search of that single day finds 0.
    const Case cases[] = {
        { "an end searches", 1, day(2012, 12, 30), day(2012, 12, 21), day(2012, 12, 30), "宜：嫁娶的日子共2天" },
        { "a start after the end becomes the end and does not search", 0, day(2013, 1, 5), day(2012, 12, 30),
            day(2012, 12, 30), "宜：嫁娶的日子共2天" },
        { "an end before the start becomes the start and searches", 1, day(2012, 12, 1), day(2012, 12, 30),
            day(2012, 12, 30), "宜：嫁娶的日子共0天" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pick(c.row, c.picked);
        EXPECT_EQ(getDatePart(search->startDate()), c.start);
        EXPECT_EQ(getDatePart(search->endDate()), c.end);
        EXPECT_EQ(search->resultLbl()->text(), c.count);
    }

    // The activity picker: avoid "嫁娶" over the whole month.
    pick(0, day(2012, 12, 1));
    homes.world.tapRow(*search->dateBtnsVw(), 2);
    homes.settle();
    auto activity = home->luckVCtrl()->almanacPicker();
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->superview(), home->view().get());
    // Segment 1 is the side to avoid, stored as "j" in typeStr; confirming searches again, which
    // turns the label from 宜 to 忌.
    activity->yjSeg->setSelectedSegmentIndex(1);
    homes.ui().tap(*homes.ui().findByText("确定"));
    homes.settle();
    EXPECT_EQ(search->typeStr(), "j");
    EXPECT_EQ(search->resultLbl()->text(), "忌：嫁娶的日子共1天");
}

TEST(DateCalcHome, TabsKeepTheirToolsAndTheSelectedTabDoesNothing)
{
    Homes homes;
    auto home = homes.open<DateCalcViewController>("DateCalcViewController");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->headerVw()->titleLbl()->text(), "日期计算");
    auto dayCount = std::dynamic_pointer_cast<DayCountViewController>(home->vCtrls().at(0));
    ASSERT_TRUE(dayCount);

    // Day count: pick an end, query.
    homes.world.tapRow(*dayCount->tool()->dateBtnsVw(), 1);
    homes.settle();
    ASSERT_TRUE(dayCount->datePicker());
    EXPECT_EQ(dayCount->datePicker()->frame(), home->view()->bounds()) << "the picker covers the home";
    dayCount->datePicker()->datePicker()->setDate(day(2012, 12, 31));
    homes.ui().tap(*homes.ui().findByText("确定"));
    homes.settle();
    homes.ui().tap(*dayCount->tool()->dateBtnsVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1)));
    homes.settle();
    const std::string result = dayCount->tool()->resuleLbl()->text();
    // 2012-12-21, a Friday, and 2012-12-31, a Monday, are 10 days apart. With both ends there
    // would be 7 weekdays (21, 24 to 28, 31); the 6 shows that one end is left out.
    EXPECT_EQ(result, "相隔10天，其中6个工作日");

    auto shownTab = [&] { return home->view()->viewWithTag(DateCalcViewController::kTabViewTag); };
    struct Case {
        const char* name;
        int tab;
        bool swaps;
    };
    const Case cases[] = {
        { "the selected day count", 0, false },
        { "to the weekday", 2, true },
        { "the selected weekday", 2, false },
        { "back to the day count", 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the child list taken before the tap. The swap shows in it straight after the
        // tap, before anything settles, so a tap on the selected tab must leave the list as it
        // was.
        const auto order = home->view()->subviews();
        homes.ui().tap(*home->tabButton(c.tab));
        EXPECT_EQ(home->view()->subviews() == order, !c.swaps);
        homes.settle();
        EXPECT_EQ(home->selectedBottomSeg(), c.tab);
        EXPECT_EQ(shownTab(), home->vCtrls().at(std::size_t(c.tab))->view());
        EXPECT_EQ(home->tabButton(c.tab)->transform().ty, DateCalcViewController::kRaise);
        for (int other = 0; other < 4; ++other) {
            if (other != c.tab) {
                EXPECT_EQ(home->tabButton(other)->transform().ty, 0) << other;
            }
        }
    }
    // The picked end and its result must outlast the trip to the weekday tab and back.
    EXPECT_EQ(dayCount->tool()->endDate(), day(2012, 12, 31));
    EXPECT_EQ(dayCount->tool()->resuleLbl()->text(), result);
}

// The raised tab's title reads on its deep highlight and the others on the
// bar's picture, as drawn, in every skin; a tap moves the raise.
TEST(DateCalcHome, EveryTabTitleReadsRaisedOrNot)
{
    for (int skin : { SkinManager::White, SkinManager::Brown, SkinManager::Pink }) {
        SCOPED_TRACE(skin);
        Homes homes(skin);
        auto home = homes.open<DateCalcViewController>("DateCalcViewController");
        ASSERT_TRUE(home);
        // Tab 0 is raised when the home opens, so its tap changes nothing; the tap on 2 moves the
        // raise. With four tabs, two raised positions and three skins, 24 titles are measured.
        for (int raised : { 0, 2 }) {
            homes.ui().tap(*home->tabButton(raised));
            homes.settle();
            for (int tab = 0; tab < 4; ++tab) {
                const auto contrast = test::drawnTextContrast(homes.ui(), *home->tabButton(tab));
                EXPECT_GE(contrast.ratio, 4.5) << "tab " << tab << ", raised " << raised << ": " << contrast.describe();
            }
        }
    }
}

TEST(DateCalcEntry, TheRegistryEntryPushesTheHome)
{
    Homes homes;
    PluginManager& manager = PluginManager::defaultManager();
    ASSERT_TRUE(manager.allPlugins().contains("datecalc"));
    auto plugins = manager.getPluginsFromIds({ "datecalc" });
    ASSERT_EQ(plugins.size(), 1u);
    // typeid of a reference to a polymorphic object gives its dynamic type, so the check below
    // fails for a subclass too: the date tools entry is a plain Plugin without an adapter class,
    // unlike the almanac's.
    const auto& first = *plugins[0];
    EXPECT_EQ(typeid(first), typeid(Plugin));
    EXPECT_EQ(plugins[0]->fullName, "日期计算");
    plugins[0]->openPluginWithParams({}, homes.navigation.get());
    homes.settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<DateCalcViewController>(homes.navigation->topViewController()));
}

// Every text of the three homes reads on what is drawn behind it, in
// each skin.
TEST(AlmanacHomes, ScreenshotsAndContrast)
{
    for (const auto& skin : test::kAllSkins) {
        const std::string name = skin.name;
        SCOPED_TRACE(name);
        Homes homes(skin.skin);
        auto almanac = homes.open<AlmanacHomeViewController>("AlmanacHomeViewController");
        ASSERT_TRUE(almanac);
        // The returned count must reach a minimum, or a page that drew no text would pass. The
        // lucky-day tab and the date tools are held to a lower minimum, 5.
        EXPECT_GE(test::expectAllTextReadable(homes.ui(), *almanac->view()), 15);
        EXPECT_FALSE(test::writeScreenshot(homes.ui(), std::string("almanac_home_") + name + ".png").empty());
        homes.ui().tap(*almanac->luckBtn());
        homes.settle();
        EXPECT_GE(test::expectAllTextReadable(homes.ui(), *almanac->view()), 5);
        EXPECT_FALSE(test::writeScreenshot(homes.ui(), std::string("almanac_home_lucky_") + name + ".png").empty());
        // Takes the almanac home off the stack first, so that the date tools home is pushed over
        // the root.
        homes.navigation->popViewControllerAnimated(false);
        homes.settle();
        auto tools = homes.open<DateCalcViewController>("DateCalcViewController");
        ASSERT_TRUE(tools);
        EXPECT_GE(test::expectAllTextReadable(homes.ui(), *tools->view()), 5);
        EXPECT_FALSE(test::writeScreenshot(homes.ui(), std::string("date_calc_home_") + name + ".png").empty());
    }
}

}
}
