/*
 * Drives the launched application through its side menu and checks that a calendar view reached by
 * switching shows what it would show at launch. A SwitchedApp holds one launched app and the ways
 * to let time pass, tap and look; a Step is a function that acts on it or checks it. Steps pass
 * nothing to one another directly: a later step finds what an earlier one left in the stored
 * schedules, the user defaults, the screens and the master's one plug-ins bar, so their order
 * within a case matters. The first test runs a table of such step lists, and the second
 * photographs the four views in two skins.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ExpandRepeatSchedule.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "editor/AddViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/birthday/BirthdayDetailViewController.h"
#include "plugins/birthday/BirthdayPlugin.h"
#include "shell/HintsView.h"
#include "shell/RightSideViewController.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"
#include "shell/ThemeViewController.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "views/CalendarMonthView.h"
#include "views/CalendarWeekView.h"
#include "views/CountDownViewController.h"
#include "views/DayViewController.h"
#include "views/ListViewController.h"
#include "views/MasterViewController.h"
#include "views/MonthTileView.h"
#include "views/MonthViewController.h"
#include "views/PluginButton.h"
#include "views/PluginScrollView.h"
#include "views/ScheduleEditorScreen.h"
#include "views/WeekTileView.h"
#include "views/WeekViewController.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using Master = MasterViewController;
using test::rgbOf;

// The launched application on the view stored under "last_selected_idx",
// its four calendar screens switched by the side menu's buttons as a user
// does. The one-time hints count as shown unless `hints` asks for them.
class SwitchedApp {
public:
    // The defaults go to the launch as a callback, because m_launched is already built when the
    // constructor's body runs. Capturing by copy keeps the callback independent of the parameters.
    explicit SwitchedApp(int start, int skin = SkinManager::White, bool hints = false)
        : m_launched([=] {
            auto& defaults = NSUserDefaults::standardUserDefaults();
            defaults.setInteger(start, "last_selected_idx");
            defaults.setInteger(skin, "skin_index");
            // These keys record that a hint was already shown, hence the negation: hints = false
            // stores true and keeps the hints away.
            defaults.setBool(!hints, "month_view_show_hint");
            defaults.setBool(!hints, "list_view_show_hint");
        })
    {
        settle();
    }

    DaymarkAppDelegate& app() { return m_launched.app(); }
    HeadlessHost& host() { return m_launched.host(); }
    Master& master() { return *app().masterVCtrl(); }
    template<class Screen>
    Screen& screen(int index)
    {
        // A wrong index or a wrong Screen throws here, from at() or from the reference cast, so
        // the result needs no null check.
        return dynamic_cast<Screen&>(*master().viewControllers().at(static_cast<std::size_t>(index)));
    }
    // Looks up the selected index at each call, so the same expression gives the new screen after
    // a switch.
    UIViewController& shown() { return *master().viewControllers().at(static_cast<std::size_t>(master().selectedIndex())); }
    UINavigationController& navigation() { return *app().navigationController(); }

    // Moves the clock one second, runs what has become due, then lays out, so that frames and
    // cells reflect that work. Loads and bar builds have flags of their own, which the steps wait
    // on separately.
    void settle()
    {
        host().advanceClock(1);
        host().runUntilIdle();
        host().window().layoutIfNeeded();
    }
    // Returns false if the condition was not met, so callers wrap it in ASSERT_TRUE. Use it where
    // the clock may move; steps that must catch an animation halfway run the main loop instead.
    bool waitFor(const std::function<bool()>& done) { return test::runUntilOnClock(host(), done); }

    // Opens the side menu and taps the switch button of the master index.
    void switchTo(int index)
    {
        // The menu's buttons are tagged in another order than the master's children: index 0 taps
        // the button at switchBtnTagBase + 2, index 2 the one at + 0. The index must lie between 0
        // and 3.
        static constexpr int kTagOfIndex[] = { 2, 3, 0, 1 };
        master().revealRightSidebar();
        settle();
        auto button = host().findByTag(RightSideViewController::switchBtnTagBase + kTagOfIndex[index]);
        ASSERT_TRUE(button);
        host().tap(*button);
        // The selected index alone would not tell whether the menu is closed again, and a
        // following step taps on the screen beneath it.
        ASSERT_TRUE(waitFor([&] {
            return master().selectedIndex() == index
                && app().revealSideViewController()->sideDirectionOpened() == RevealSide::None;
        }));
        settle();
    }

    // Whether a label with this text is on screen (the row buttons' titles
    // among them).
    bool shows(const std::string& text)
    {
        for (const auto& label : host().findAll<UILabel>()) {
            // The text must match exactly, and the label must be visible, so a matching label that
            // is hidden does not count. One hit is enough; duplicates make no difference.
            if (label->text() == text && HeadlessHost::isVisible(*label))
                return true;
        }
        return false;
    }

private:
    test::LaunchedApp m_launched;
};

// Counts from the app's date, not the machine's, in hours of fixed length: todayAt(15) is the date
// part of now plus 54000 seconds.
NSDate todayAt(int hour) { return getDatePart(NSDate::date()).dateByAddingTimeInterval(hour * 3600.0); }

// The day of the month, as tileOfDay takes it; it carries neither month nor year.
int today() { return dateInformation(NSDate::date()).day; }

// A timed schedule of the first calendar, stored and expanded as a sync
// would leave it: the views are not told.
void storeSchedule(DaymarkAppDelegate& app, const std::string& title, NSDate start)
{
    // Needs at least one editable calendar, since front() is taken unchecked. The schedule is
    // created before it is expanded, and a failure of either call is fatal. A caller whose view is
    // already loaded must ask for the reload itself, as scheduleInTwoDays does.
    Schedule schedule;
    schedule.title = title;
    schedule.calendarId = app.calendarManager()->listEditableCalendars().front()->ID;
    schedule.startTime = start;
    schedule.duration = 3600;
    schedule.repeatFrequency = 1;
    ASSERT_TRUE(app.calendarManager()->createSchedule(schedule));
    ASSERT_TRUE(ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(schedule, ExpandRepeatSchedule::kExpandCreate));
}

// ---- Steps of the table --------------------------------------------------------

using Step = std::function<void(SwitchedApp&)>;

// The index is captured by value because the step runs long after this call has returned, when the
// table is worked through.
Step to(int index)
{
    return [index](SwitchedApp& a) { a.switchTo(index); };
}

// The day screen's morning row at 10:00, saved through the editor.
const Step addAtTenFromTheDayView = [](SwitchedApp& a) {
    a.screen<DayViewController>(Master::dayIndex).showAddView(10 * 3600, false);
    a.settle();
    // The modal does not change the selected index, so shown() is still the day screen; the editor
    // is the first controller of the navigation controller presented on it.
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(a.shown().modalViewController());
    ASSERT_TRUE(navigation);
    auto editor = std::dynamic_pointer_cast<AddViewController>(navigation->viewControllers().front());
    ASSERT_TRUE(editor);
    editor->mainTextVw()->setText("评审会");
    editor->save();
    // The next step usually taps the menu, so the step ends when the editor is gone, not when
    // save() returns.
    ASSERT_TRUE(a.waitFor([&] { return !a.shown().modalViewController(); }));
    a.settle();
};

// Today marked on the shown month or week, and its row listed.
const Step todayMarkedAndListed = [](SwitchedApp& a) {
    // The step runs twice in one case; the index in the trace tells which view failed.
    SCOPED_TRACE(a.master().selectedIndex());
    // Whatever is not the month is taken for the week, so use this step with one of those two
    // selected.
    if (a.master().selectedIndex() == Master::monthIndex) {
        auto tile = a.screen<MonthViewController>(Master::monthIndex).monthVw()->tileOfDay(today());
        ASSERT_TRUE(tile);
        EXPECT_TRUE(tile->isMarked());
    } else {
        auto& strip = *a.screen<WeekViewController>(Master::weekIndex).weekVw();
        // The month finds a tile by day number, whereas the week strip first turns the date into a
        // column.
        auto tile = strip.tileAt(strip.columnOf(getDatePart(NSDate::date())));
        ASSERT_TRUE(tile);
        EXPECT_TRUE(tile->isMarked());
    }
    EXPECT_TRUE(a.shows("评审会"));
};

// The plug-ins bar with one button, rebuilt for today.
const Step oneBarEntry = [](SwitchedApp& a) {
    auto plugin = std::make_shared<Plugin>();
    // The source shares ownership of the plug-in, which therefore outlives this step and serves
    // later rebuilds. It ignores the date, so a rebuild for another day yields the same single
    // entry.
    a.master().setPluginsBarSource([plugin](NSDate) {
        return ValueArray { Value(ValueDictionary { { "plugin", plugin->asValue() }, { "showIcon", Value("birthday_icon.png") } }) };
    });
    // The source must be in place before the load. The build may still be running when the call
    // returns, hence the wait before the bar is looked at.
    a.master().loadPluginsBar(NSDate::date());
    ASSERT_TRUE(a.waitFor([&] { return !a.master().isBuildingPluginsBar(); }));
    a.settle();
    ASSERT_TRUE(a.master().shouldShowPluginsBar());
};

// The bar on screen in the last row of the shown month or week.
const Step barInTheShownLastRow = [](SwitchedApp& a) {
    SCOPED_TRACE(a.master().selectedIndex());
    auto& screen = dynamic_cast<CalendarScreen&>(a.shown());
    auto& table = *screen.mainTableVw();
    // Rows are counted when the step runs, because listed schedules change their number: with
    // three rows the bar is expected in row 2.
    const int last = table.numberOfRowsInSection(0) - 1;
    auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(last, 0));
    ASSERT_TRUE(cell);
    const auto& bar = a.master().pluginsBar();
    // A view has one superview, so finding the bar in this cell also proves that it has left the
    // screen shown before.
    EXPECT_EQ(bar->superview(), cell->contentView().get());
    EXPECT_TRUE(HeadlessHost::isVisible(*bar));
};

// The bar on screen in today's row of the list, with `buttons` buttons
// (any number when negative).
void barInTodaysListRowWith(SwitchedApp& a, int expected)
{
    ASSERT_EQ(a.master().selectedIndex(), Master::listIndex);
    auto& list = a.screen<ListViewController>(Master::listIndex);
    auto& table = *list.tableView();
    const auto path = NSIndexPath::indexPathForRow(list.todayIndex(), 0);
    // A table keeps cells for rows in sight, so today's row is scrolled there first. Without
    // animation the offset holds at once, and the layout pass then makes the cell that the next
    // call fetches.
    table.scrollToRowAtIndexPath(path, UITableViewScrollPosition::Top, false);
    a.host().window().layoutIfNeeded();
    auto cell = table.cellForRowAtIndexPath(path);
    ASSERT_TRUE(cell);
    const auto& bar = a.master().pluginsBar();
    ASSERT_TRUE(bar->superview());
    // The bar lies one level deeper here than on month and week, inside a view of the cell's
    // content. The parent is asserted first because this line follows it.
    EXPECT_EQ(bar->superview()->superview(), cell->contentView().get()) << "the bar sits in today's row";
    EXPECT_TRUE(HeadlessHost::isVisible(*bar));
    EXPECT_EQ(bar->alpha(), 1);
    int buttons = 0;
    for (const auto& view : bar->subviews())
        buttons += std::dynamic_pointer_cast<PluginButton>(view) ? 1 : 0;
    // A negative count still asks for a button: -1 passes with one or five of them, but not with
    // none.
    if (expected >= 0)
        EXPECT_EQ(buttons, expected) << "its entries are there";
    else
        EXPECT_GT(buttons, 0);
}
// The 1 is the entry installed by oneBarEntry, which has to run earlier in the case; the variant
// with -1 serves a bar filled by the app's own plug-ins.
const Step barInTodaysListRow = [](SwitchedApp& a) { barInTodaysListRowWith(a, 1); };
const Step barInTodaysListRowWithAny = [](SwitchedApp& a) { barInTodaysListRowWith(a, -1); };

// A schedule of the day after tomorrow, on the list after a reload.
const Step scheduleInTwoDays = [](SwitchedApp& a) {
    // Two days are added as 172800 seconds, giving 15:00 on the day after tomorrow, so today's row
    // is not the one that gains or loses a schedule.
    storeSchedule(a.app(), "出差", todayAt(15).dateByAddingTimeInterval(2 * 24 * 3600));
    // The flag is set before the notification goes out, so that whoever handles it finds the
    // reload already requested.
    a.app().setShouldReloadListView(true);
    NSNotificationCenter::defaultCenter().postNotificationName("refreshListView", nullptr);
    ASSERT_TRUE(a.waitFor([&] { return !a.screen<ListViewController>(Master::listIndex).isLoadingSchedule(); }));
    a.settle();
    ASSERT_TRUE(a.shows("出差"));
};

// The editor opened on that schedule, deleted through its sheet.
const Step deleteItInTheEditor = [](SwitchedApp& a) {
    ScheduleList found = a.app().calendarManager()->searchScheduleByKeyword("出差");
    // Exactly one match shows that the search hit the schedule stored by scheduleInTwoDays and
    // that no second one could keep the title on screen.
    ASSERT_EQ(found.size(), 1u);
    auto screen = makeScheduleEditorScreen();
    // The factory hands out the editor through its interface; the concrete class is needed for the
    // delete button and the sheet.
    auto editor = std::dynamic_pointer_cast<AddViewController>(screen);
    ASSERT_TRUE(editor);
    editor->setSchedule(found.front());
    a.shown().presentModalViewController(UINavigationController::initWithRootViewController(editor), true);
    a.settle();
    a.host().tap(*editor->delBtn());
    a.settle();
    // The sheet exists after the tap on the delete button has been processed, hence the settle
    // before it and the check before its buttons are used.
    ASSERT_TRUE(editor->deleteSheet());
    a.host().tap(*editor->deleteSheet()->buttons().at(0));
    ASSERT_TRUE(a.waitFor([&] { return !a.shown().modalViewController(); }));
    // The editor's closing does not mean that the bar and the list have finished; looking earlier
    // could find the old rows.
    ASSERT_TRUE(a.waitFor([&] {
        return !a.master().isBuildingPluginsBar() && !a.screen<ListViewController>(Master::listIndex).isLoadingSchedule();
    }));
    a.settle();
    EXPECT_FALSE(a.shows("出差"));
};

// The bar's buttons of the birthday plug-in.
int birthdayButtons(SwitchedApp& a)
{
    int count = 0;
    for (const auto& view : a.master().pluginsBar()->subviews()) {
        auto button = std::dynamic_pointer_cast<PluginButton>(view);
        if (!button)
            continue;
        auto found = button->pluginParams().find("plugin");
        // The parameters carry the plug-in as a Value, and its type decides: the plain Plugin of
        // oneBarEntry would not be counted, nor would a button without a "plugin" entry.
        if (found != button->pluginParams().end() && std::dynamic_pointer_cast<BirthdayPlugin>(Plugin::fromValue(found->second)))
            ++count;
    }
    return count;
}

// The first birthday ever, today's, saved through its editor as a user
// does; the bar shows its icon without a restart or a switch.
const Step firstBirthdayTodayShowsOnTheBar = [](SwitchedApp& a) {
    // An unfinished bar could also have no birthday button, so the count of 0 is taken after the
    // build. That 0 is what ties the later 1 to this save.
    ASSERT_TRUE(a.waitFor([&] { return !a.master().isBuildingPluginsBar(); }));
    a.settle();
    ASSERT_EQ(birthdayButtons(a), 0);
    auto editor = std::make_shared<BirthdayDetailViewController>();
    // No existing birthday is handed over and the step enters no date, so it relies on the
    // editor's starting date being today.
    editor->setBirthday(nullptr);
    a.navigation().pushViewController(editor, false);
    a.settle();
    a.host().tap(*editor->nameTextField());
    a.host().type("小林");
    a.settle();
    a.host().tap(*editor->confirmButton());
    a.settle();
    // Confirming must have popped the editor, or the bar would be counted beneath another screen.
    ASSERT_EQ(a.navigation().topViewController().get(), &a.master());
    ASSERT_TRUE(a.waitFor([&] {
        return !a.master().isBuildingPluginsBar() && !a.screen<ListViewController>(Master::listIndex).isLoadingSchedule();
    }));
    a.settle();
    EXPECT_EQ(birthdayButtons(a), 1);
};

// The skin chooser's Pink row, as the settings screen opens it.
const Step pickPink = [](SwitchedApp& a) {
    auto chooser = std::make_shared<ThemeViewController>();
    a.navigation().pushViewController(chooser, false);
    a.settle();
    // The row number is the skin's index. The selection is delivered straight to the table's
    // delegate method, without a tap, and is expected to pop the chooser.
    chooser->tableViewDidSelectRowAtIndexPath(*chooser->navTableVw(), NSIndexPath::indexPathForRow(SkinManager::Pink, 0));
    a.settle();
    ASSERT_EQ(a.navigation().topViewController().get(), &a.master());
};

// The expected colours are read from SkinManager at this moment, so they would match an unchanged
// White week too; asserting Pink first rules that out.
const Step weekInPink = [](SwitchedApp& a) {
    ASSERT_EQ(SkinManager::skinIndex(), SkinManager::Pink);
    auto& week = a.screen<WeekViewController>(Master::weekIndex);
    EXPECT_EQ(rgbOf(week.view()->backgroundColor()), rgbOf(SkinManager::mainBgColor()));
    EXPECT_EQ(rgbOf(week.dateBtn()->titleColorForState(UIControlStateNormal)), rgbOf(SkinManager::mainTextColor()));
    EXPECT_EQ(rgbOf(week.infoLbl()->textColor()), rgbOf(SkinManager::helperTextColor()));
    EXPECT_EQ(week.addBtn()->imageForState(UIControlStateNormal), SkinManager::skinImage("Button/add_btn.png"));
};

// Opens the plug-in with its own registry entry as parameters and the app's navigation controller
// as the presenter, so its screen lands on top of the master.
const Step openCountDown = [](SwitchedApp& a) {
    const auto& entry = PluginManager::defaultManager().allPlugins().at("countdown");
    PluginManager::defaultManager().getPluginsFromIds({ "countdown" }).at(0)->openPluginWithParams(
        *entry.dictionary(), &a.navigation());
    a.settle();
    ASSERT_TRUE(dynamic_cast<CountDownViewController*>(a.navigation().topViewController().get()));
};

const Step tapCountDownBack = [](SwitchedApp& a) {
    // The cast gives null if another screen is on top, which ends the step before the button is
    // used.
    auto* screen = dynamic_cast<CountDownViewController*>(a.navigation().topViewController().get());
    ASSERT_TRUE(screen);
    a.host().tap(*screen->backBtn());
    a.settle();
};

// Checks both levels: the master is on top of the navigation stack, and its selected child is
// really visible.
const Step masterShown = [](SwitchedApp& a) {
    EXPECT_EQ(a.navigation().topViewController().get(), &a.master());
    EXPECT_TRUE(HeadlessHost::isVisible(*a.shown().view()));
};

// Reads the defaults when the step runs, not when the table is made, so it sees what the preceding
// switch stored.
Step storedIndexIs(int index)
{
    return [index](SwitchedApp&) { EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("last_selected_idx"), index); };
}

// Looks at the direct subviews of the shown screen's view. The case must ask for hints, since
// otherwise they count as shown.
const Step hintOnTheShownScreen = [](SwitchedApp& a) {
    a.settle();
    bool found = false;
    for (const auto& view : a.shown().view()->subviews())
        found = found || std::dynamic_pointer_cast<HintsView>(view);
    EXPECT_TRUE(found);
};

// A tap on a day of the month, once the month takes one: a month still
// loading or a bar still building for the last day passes a tap by, and
// when those end depends on the machine, not on the test. The clock stays,
// so that animations under way stay so.
Step tapMonthDay(int daysFromToday)
{
    // Today is the app's: the table is made before its world, on the
    // machine's clock.
    return [daysFromToday](SwitchedApp& a) {
        // The sum does not run over into the next month: with today the 10th, an offset of 3 means
        // the 13th, and the result must be a day of the month on show.
        const int day = today() + daysFromToday;
        auto& month = a.screen<MonthViewController>(Master::monthIndex);
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return !month.isRefreshingData() && !a.master().isBuildingPluginsBar(); }, test::kHangGuard));
        auto tile = month.monthVw()->tileOfDay(day);
        ASSERT_TRUE(tile);
        // No settle follows the tap, so the next step in the list decides whether the animation it
        // starts may run on.
        a.host().tap(*tile);
    };
}

// The grid takes no touches while the bar builds for the tapped day; the
// clock stays, so that animations under way stay so.
const Step barBuilt = [](SwitchedApp& a) {
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !a.master().isBuildingPluginsBar(); }, test::kHangGuard));
};

// The second that passes here lets an earlier fade-out run to its end. Hidden flag and alpha are
// both checked, as either could leave the button unseen.
const Step todayButtonShows = [](SwitchedApp& a) {
    a.settle();
    const auto& button = a.screen<MonthViewController>(Master::monthIndex).todayBtn();
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->alpha(), 1);
};

// ---- The table -------------------------------------------------------------------

TEST(CalendarSwitchInApp, SwitchedViewsShowWhatTheyWouldShowAtLaunch)
{
    // The hints flag comes last with a default, so a case that does not need them leaves it out.
    struct Case {
        const char* name;
        int start;
        std::vector<Step> steps;
        bool hints { false };
    };
    const Step settle = [](SwitchedApp& a) { a.settle(); };
    // The start index decides which screen the app launches on; the others are reached by the
    // steps. In the last case, with today the 10th, the 13th is tapped and settled, then the 10th
    // starts the fade-out, and the 13th is tapped again before the clock moves. A settle in place
    // of barBuilt would let the fade end and miss the point.
    const std::vector<Case> cases {
        { "a schedule added on the day view is marked and listed on week and month", Master::dayIndex,
            { addAtTenFromTheDayView, to(Master::weekIndex), todayMarkedAndListed, to(Master::monthIndex),
                todayMarkedAndListed } },
        { "month first reached from the list loads its month", Master::listIndex,
            { [](SwitchedApp& a) { storeSchedule(a.app(), "评审会", todayAt(15)); }, to(Master::monthIndex),
                todayMarkedAndListed } },
        { "the one bar follows list, month, week and month again on today", Master::listIndex,
            { oneBarEntry, to(Master::monthIndex), barInTheShownLastRow, to(Master::weekIndex), barInTheShownLastRow,
                to(Master::monthIndex), barInTheShownLastRow } },
        { "deleting another day's schedule on the list keeps today's bar and its entries", Master::listIndex,
            { oneBarEntry, scheduleInTwoDays, barInTodaysListRow, deleteItInTheEditor, barInTodaysListRow } },
        { "deleting it with the day screen showing today keeps the list's bar", Master::dayIndex,
            { to(Master::listIndex), oneBarEntry, scheduleInTwoDays, deleteItInTheEditor, barInTodaysListRow } },
        { "a first birthday saved today shows on the list's bar at once", Master::listIndex,
            { firstBirthdayTodayShowsOnTheBar, barInTodaysListRowWithAny } },
        { "a first birthday saved today shows on the month's bar at once", Master::monthIndex,
            { firstBirthdayTodayShowsOnTheBar, barInTheShownLastRow } },
        { "a skin picked on month reaches the week", Master::weekIndex,
            { to(Master::monthIndex), pickPink, to(Master::weekIndex), weekInPink } },
        { "count-down goes back to the master screen", Master::monthIndex,
            { openCountDown, tapCountDownBack, masterShown } },
        { "the side menu's switch pops count-down", Master::monthIndex,
            { openCountDown, to(Master::dayIndex), masterShown } },
        { "the view is stored as it changes", Master::monthIndex,
            { to(Master::weekIndex), storedIndexIs(Master::weekIndex), to(Master::listIndex),
                storedIndexIs(Master::listIndex) } },
        { "the list's hint comes on a list reached by switching", Master::dayIndex,
            { to(Master::listIndex), hintOnTheShownScreen }, true },
        { "the today button stays when another day comes during its fade-out", Master::monthIndex,
            { tapMonthDay(3), settle, tapMonthDay(0), barBuilt, tapMonthDay(3),
                todayButtonShows } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app per case keeps screens and bar entries from carrying over; it is gone before
        // the next one launches.
        SwitchedApp a(c.start, SkinManager::White, c.hints);
        ASSERT_EQ(a.master().selectedIndex(), c.start);
        for (const auto& step : c.steps) {
            step(a);
            // An ASSERT returns from its own step and no further, so the loop has to ask, or the
            // next steps would run on a state that was never reached.
            if (::testing::Test::HasFatalFailure())
                break;
        }
    }
}

// The four views reached by switching, in White and Pink, with a schedule
// added on the day view; the pictures go beside the other screens'.
TEST(CalendarSwitchInApp, SwitchedViewsScreenshots)
{
    // The app starts on the day view, which comes last here, so that each entry is a real switch
    // and the day view too is photographed after coming back to it.
    const std::pair<int, const char*> views[] = { { Master::weekIndex, "week" }, { Master::monthIndex, "month" },
        { Master::listIndex, "list" }, { Master::dayIndex, "day" } };
    for (const auto& skin : test::kWhiteAndPink) {
        SCOPED_TRACE(skin.name);
        SwitchedApp a(Master::dayIndex, skin.skin);
        // Called directly as a plain function; the schedule it saves is the title looked for on
        // the four views.
        addAtTenFromTheDayView(a);
        for (const auto& [index, name] : views) {
            a.switchTo(index);
            EXPECT_TRUE(a.shows("评审会")) << name;
            // An empty result counts as a picture not written. The name joins view and skin, as in
            // "switched_week_" followed by the skin's name, so the pictures of the two skins stay
            // apart.
            EXPECT_FALSE(test::writeScreenshot(a.host(), std::string("switched_") + name + "_" + skin.name + ".png").empty());
        }
    }
}

}
}
