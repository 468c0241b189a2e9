/*
 * Drives the week screen by taps, swipes and posted notifications, and reads back its title,
 * marks, rows and arrows. Most tests fill the store, call show(), act, and wait for the loader
 * before they look at marks or rows. Where timing matters the store's loads are held first and
 * released later, which keeps a loader pending while the test acts. The last fixture puts the same
 * screen inside the master screen to check the plug-ins bar.
 */
#include "tests/support/HangGuard.h"
#include "views/WeekViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/TimePickerView.h"
#include "views/MasterViewController.h"
#include "views/PluginScrollView.h"
#include "tests/views/WeekScreenFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

using test::at;
using test::WeekScreen;

TEST(WeekTitle, WeeksAreNumberedInTheYearOfTheirFirstDay)
{
    test::CalendarWorld world(test::august10th2015);
    struct Case {
        const char* name;
        int firstWeekday;
        NSDate first;
        const char* title;
    };
    // Week 1 is the one that holds 1 January, however short. In 2012 that day was a Sunday, so
    // with Monday first week 1 is a single day, week 2 begins on 2 January, and 31 December, day
    // 366, gives (366 - 2) / 7 + 2 = 54. With Sunday first, day 365 gives (365 - 1) / 7 + 1 = 53.
    const Case cases[] = {
        { "Monday first, Monday 31 December 2012", 0, at(2012, 12, 31), "2012年第54周" },
        { "Monday first, Monday 7 January 2013", 0, at(2013, 1, 7), "2013年第2周" },
        { "Sunday first, Sunday 30 December 2012", 1, at(2012, 12, 30), "2012年第53周" },
        { "Sunday first, Sunday 6 January 2013", 1, at(2013, 1, 6), "2013年第2周" },
        { "Monday first, the first Monday of 2018 is 1 January", 0, at(2018, 1, 1), "2018年第1周" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // calcWeekNum() takes only a date, so the first weekday reaches it through this setting.
        NSUserDefaults::standardUserDefaults().setInteger(c.firstWeekday, "first_weekday");
        EXPECT_EQ(WeekViewController::calcWeekNum(c.first), c.title);
    }
}

TEST_F(WeekScreen, TheNextArrowLoadsTheNextWeeksMarksAndKeepsTheArrowsOffUntilTheLoaderEnds)
{
    // The week of 17 August: a birthday on Tuesday, an instance on
    // Thursday, a device event on Saturday; the Monday after the strip has
    // a birthday and an instance at its midnight.
    store.birthdays = { at(2015, 8, 18), at(2015, 8, 24) };
    addSchedule(1, "周四例会", at(2015, 8, 20, 9));
    addSchedule(2, "下周一", at(2015, 8, 24));
    addSchedule(3, "周一早会", at(2015, 8, 17, 8));
    store.addEvent("e1", "周六航班", at(2015, 8, 22, 7));
    show();
    EXPECT_EQ(screen->dateBtn()->titleForState(UIControlStateNormal), "2015年第33周");

    // Held before the tap, so the loader it starts cannot finish before the arrows are checked.
    store.holdLoads();
    world.host().tap(*screen->nextBtn());
    EXPECT_EQ(screen->weekVw()->selectedDate(), at(2015, 8, 17));
    EXPECT_FALSE(screen->nextBtn()->isEnabled());
    EXPECT_FALSE(screen->prevBtn()->isEnabled());
    EXPECT_EQ(screen->dateBtn()->titleForState(UIControlStateNormal), "2015年第34周");
    EXPECT_FALSE(screen->todayBtn()->isHidden());
    // The strip slides and its guard ends; the loader still waits.
    world.settle(1);
    // One second is past the strip's half-second guard, so it is the loader alone that still keeps
    // the arrow off.
    EXPECT_FALSE(screen->nextBtn()->isEnabled());

    store.releaseLoads();
    waitForLoader();
    EXPECT_TRUE(screen->nextBtn()->isEnabled());
    EXPECT_TRUE(screen->prevBtn()->isEnabled());
    // Monday's and Thursday's instances, Tuesday's birthday and Saturday's device event. The end
    // of the week is exclusive: the entries at midnight of the 24th add no mark.
    EXPECT_EQ(markedColumns(), (std::vector<int> { 0, 1, 3, 5 }));
    EXPECT_EQ(rowTitles(), (std::vector<std::string> { "周一早会" }));

    // A swipe moves the same way and leaves the arrows alone.
    world.settle(1);
    world.host().swipe(screen->weekVw()->convertPointToView(CGPointMake(160, 40), nullptr), SwipeDirection::Right);
    EXPECT_EQ(screen->weekVw()->selectedDate(), at(2015, 8, 10));
    // The swipe has started a load too, but only the arrow buttons switch themselves off.
    EXPECT_TRUE(screen->nextBtn()->isEnabled());
    waitForLoader();
    // The button may be hidden outright or merely faded to nothing, and both count as gone.
    EXPECT_TRUE(screen->todayBtn()->isHidden() || screen->todayBtn()->alpha() == 0);
}

TEST_F(WeekScreen, AnOvertakenLoaderPaintsNothingOnTheNewWeek)
{
    // Only the week of 17 August has anything; its birthday, counted from
    // the week's first day, would land on the Tuesday of any week.
    store.birthdays = { at(2015, 8, 18) };
    addSchedule(1, "下周一", at(2015, 8, 17, 9));
    show();
    // Holds both loads: the one the arrow starts for the 17th and the one the swipe starts for the
    // 24th.
    store.holdLoads();
    world.host().tap(*screen->nextBtn());
    world.settle(1);
    world.host().swipe(screen->weekVw()->convertPointToView(CGPointMake(160, 40), nullptr), SwipeDirection::Left);
    // Stops here if the swipe was not taken, since the empty marks and rows below mean something
    // only on the later week.
    ASSERT_EQ(screen->weekVw()->startDate(), at(2015, 8, 24));
    store.releaseLoads();
    waitForLoader();
    world.settle();
    EXPECT_TRUE(markedColumns().empty());
    EXPECT_TRUE(rowTitles().empty());
    // The arrows were switched off for the load that was overtaken, and they must still come back
    // on.
    EXPECT_TRUE(screen->nextBtn()->isEnabled());
}

TEST_F(WeekScreen, ATapWhileALoaderRunsMovesOnlyTheStripUntilTheLoadEnds)
{
    addSchedule(1, "周一", at(2015, 8, 17, 9));
    addSchedule(2, "周三", at(2015, 8, 19, 9));
    addSchedule(3, "本周一", at(2015, 8, 10, 9));
    show();
    ASSERT_EQ(rowTitles(), (std::vector<std::string> { "本周一" }));

    store.holdLoads();
    world.host().tap(*screen->nextBtn());
    world.settle(1);
    // The strip selects Wednesday at once, while the table keeps the rows of 10 August until the
    // held load is through.
    tapColumn(2);
    EXPECT_EQ(screen->weekVw()->selectedDate(), at(2015, 8, 19));
    EXPECT_EQ(rowTitles(), (std::vector<std::string> { "本周一" }));

    store.releaseLoads();
    waitForLoader();
    // The load shows the day the strip selects.
    EXPECT_EQ(rowTitles(), (std::vector<std::string> { "周三" }));
    // Compares only the part before the first space, which is the date; the rest of the label is
    // left open.
    EXPECT_EQ(screen->infoLbl()->text().substr(0, screen->infoLbl()->text().find(' ')), "8月19日");
}

TEST_F(WeekScreen, TheDayTableListsItemsThenTodaysNotesThenPluginRows)
{
    addSchedule(1, "晨会", at(2015, 8, 10, 9));
    addSchedule(2, "体检", at(2015, 8, 10), true);
    // First held on an earlier day at 08:00, this week at 10:00: it sorts
    // by its occurrence, after 09:00.
    store.schedules[3] = test::schedule(3, "周报", at(2015, 8, 3, 8));
    // The instances are added by hand because this schedule's own start, 3 August at 08:00, is not
    // when it takes place this week.
    store.addInstance(3, at(2015, 8, 10, 10));
    store.addInstance(3, at(2015, 8, 11, 10));
    auto note = std::make_shared<Note>();
    note->ID = 7;
    note->title = "交房租";
    store.notes.push_back(note);
    store.pluginRows = { Value(ValueDictionary { { "title", Value("生日") }, { "text", Value("小明") } }) };
    show();

    struct Case {
        const char* name;
        int column;
        std::vector<std::string> items;
        int rows;
    };
    // The row count covers more than the titles: today has 3 items, 1 note and 1 plug-in row,
    // which makes 5, and tomorrow 1 item and 1 plug-in row, which makes 2.
    const Case cases[] = {
        { "today: items, the note, the plug-in row", 0, { "体检", "晨会", "周报" }, 5 },
        { "tomorrow: no notes", 1, { "周报" }, 2 },
        { "an empty day: the plug-in row", 3, {}, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tapColumn(c.column);
        world.settle();
        EXPECT_EQ(rowTitles(), c.items);
        ASSERT_EQ(screen->mainTableVw()->numberOfRowsInSection(0), c.rows);
        EXPECT_EQ(screen->mainTableVw()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).size.height, 45);
    }
    tapColumn(0);
    world.settle();
    // Rows 0 to 2 are the three items, so the note is row 3.
    auto noteRow = buttonIn(3);
    ASSERT_TRUE(noteRow);
    world.host().tap(*noteRow);
    world.settle();
    ASSERT_TRUE(opened.note);
    EXPECT_EQ(opened.note->ID, 7u);
    // The editor has to be gone before the next tap on the strip.
    screen->dismissModalViewControllerAnimated(false);
    world.settle();

    // Without plug-in rows an empty day has no rows at all.
    store.pluginRows.clear();
    // Another column is needed here, because a tap on the day already selected is ignored and
    // would not rebuild the rows.
    tapColumn(4);
    world.settle();
    EXPECT_EQ(screen->mainTableVw()->numberOfRowsInSection(0), 0);
}

TEST_F(WeekScreen, SchedulesOpenWithTheirCrossingFlagAndAddStartsAtTheTimeOfDay)
{
    // The last argument is the length in seconds. 22:00 plus three hours ends at 01:00 the next
    // day and crosses; 23:00 plus one hour ends exactly at midnight and does not.
    addSchedule(1, "夜班", at(2015, 8, 12, 22), false, 3 * 3600);
    addSchedule(2, "晚会", at(2015, 8, 12, 23), false, 3600);
    show();
    tapColumn(2);
    world.settle();
    struct Case {
        const char* name;
        int row;
        std::uint64_t id;
        bool crossing;
    };
    const Case cases[] = { { "22:00 to 01:00", 0, 1, true }, { "23:00 to midnight", 1, 2, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous case's schedule, so a tap that opens nothing cannot pass on old
        // data.
        opened.clear();
        auto button = buttonIn(c.row);
        ASSERT_TRUE(button);
        world.host().tap(*button);
        world.settle();
        ASSERT_TRUE(opened.schedule);
        EXPECT_EQ(opened.schedule->ID, c.id);
        EXPECT_EQ(opened.schedule->isCrossDate, c.crossing);
        screen->dismissModalViewControllerAnimated(false);
        world.settle();
    }

    // 14:25:30 on the clock, Wednesday selected.
    world.settle(at(2015, 8, 10, 14, 25, 30).timeIntervalSince1970() - NSDate::date().timeIntervalSince1970());
    opened.clear();
    world.host().tap(*screen->addBtn());
    world.settle();
    ASSERT_TRUE(opened.sTime);
    // The day comes from the strip's selection, the 12th, and the time, down to the second, from
    // the clock, which is still on the 10th.
    EXPECT_EQ(*opened.sTime, at(2015, 8, 12, 14, 25, 30));
}

TEST_F(WeekScreen, RefreshesPostedDuringALoaderOnTheMainThreadOrAWorkerBothComplete)
{
    show();
    // Later checks are relative to this count, as show() may already have caused reloads.
    const auto before = screen->fullReloads();
    store.holdLoads();
    world.host().tap(*screen->nextBtn());
    addSchedule(1, "新日程", at(2015, 8, 18, 9));
    NSNotificationCenter::defaultCenter().postNotificationName("refreshWeekView");
    std::thread worker([] { NSNotificationCenter::defaultCenter().postNotificationName("refreshWeekView"); });
    // Joined at once, so both notifications have been posted before the main loop runs.
    worker.join();
    // Gives anything the posts have queued on the main thread its chance to run, so the unchanged
    // count below is not just a matter of timing.
    world.host().runUntilIdle();
    EXPECT_EQ(screen->fullReloads(), before) << "a reload waits for the loader";

    store.releaseLoads();
    // Both conditions are needed: the count has to rise, and the refresh behind it has to end
    // before the marks are read. The guard bounds the wait if neither happens.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return screen->fullReloads() > before && !screen->isRefreshingData(); }, test::kHangGuard));
    world.settle();
    // The reload keeps the week the arrow had moved to and does not jump back to today's.
    EXPECT_EQ(screen->weekVw()->startDate(), at(2015, 8, 17));
    EXPECT_EQ(markedColumns(), (std::vector<int> { 1 }));
}

TEST_F(WeekScreen, AStaleInstanceIsRemovedAndReloadsTheWeekOnce)
{
    addSchedule(1, "晨会", at(2015, 8, 10, 9));
    // Its schedule is gone; this store keeps the instance however often it
    // is told to remove it.
    store.addInstance(9, at(2015, 8, 10, 11));
    // Lowered first, so that finding it raised below shows that the removal did it.
    world.app->setShouldReloadMonthView(false);
    show();
    world.settle();
    // A second round, so that a further reload would have time to show up in the count.
    world.settle();
    // One load from showing the screen and one caused by the removal. The second load meets
    // instance 9 again and asks for its removal again, hence two entries, but it must not start a
    // third or the screen would reload without end.
    EXPECT_EQ(screen->fullReloads(), 2u);
    EXPECT_EQ(store.removed, (std::vector<std::uint64_t> { 9, 9 }));
    EXPECT_TRUE(world.app->shouldReloadMonthView());
    EXPECT_EQ(rowTitles(), (std::vector<std::string> { "晨会" }));
}

TEST_F(WeekScreen, TheDatePickerShowsThePickedDaysWeekWithThatDaySelected)
{
    addSchedule(1, "国庆后", at(2015, 10, 21, 9));
    show();
    world.host().tap(*screen->dateBtn());
    world.settle();
    std::shared_ptr<TimePickerView> picker;
    // The picker is a direct subview of the screen's view and not a presented controller, so it is
    // looked for there.
    for (const auto& view : screen->view()->subviews())
        if (auto found = std::dynamic_pointer_cast<TimePickerView>(view))
            picker = found;
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->datePicker()->date(), at(2015, 8, 10));
    picker->datePicker()->setDate(at(2015, 10, 21, 15));
    picker->confirm();
    world.settle(1);

    // 21 October 2015 is a Wednesday. The strip therefore starts on Monday the 19th, selects
    // column 2 and drops the picked 15:00.
    EXPECT_EQ(screen->weekVw()->startDate(), at(2015, 10, 19));
    EXPECT_EQ(screen->weekVw()->selectedDate(), at(2015, 10, 21));
    EXPECT_TRUE(screen->weekVw()->tileAt(2)->isSelected());
    // The title is numbered from the week's first day, not from the day picked.
    EXPECT_EQ(screen->dateBtn()->titleForState(UIControlStateNormal), WeekViewController::calcWeekNum(at(2015, 10, 19)));
    EXPECT_EQ(rowTitles(), (std::vector<std::string> { "国庆后" }));
    EXPECT_FALSE(screen->todayBtn()->isHidden());

    world.host().tap(*screen->todayBtn());
    world.settle(1);
    // The today button goes back to the clock's day, 10 August, and then has no more use on that
    // week, so it hides.
    EXPECT_EQ(screen->weekVw()->selectedDate(), at(2015, 8, 10));
    EXPECT_TRUE(screen->todayBtn()->isHidden());
}

// The week screen as the master screen's fourth child, under the master's
// plug-ins bar.
class WeekInMaster : public WeekScreen {
protected:
    // Builds the master and takes the week screen from its children, in place of the one the base
    // fixture uses. The cast gives null if another kind of screen sits at that index, so callers
    // check screen first.
    void install()
    {
        master = test::MasterChildren::install(world.window()).master;
        screen = std::dynamic_pointer_cast<WeekViewController>(master->viewControllers()[MasterViewController::weekIndex]);
        // The date is ignored: the bar offers the same plug-in for each day, and what the test
        // follows is the day the bar is told to show.
        master->setPluginsBarSource([this](NSDate) {
            return ValueArray { Value(ValueDictionary { { "plugin", plugin->asValue() },
                { "showIcon", Value("plugin_birthday.png") }, { "title", Value("生日") } }) };
        });
    }
    // Every build has handed over and the strip takes taps again.
    void waitForBar()
    {
        // The strip's own interaction flag is part of the condition, since a tap made while it is
        // off would be lost. A timeout is not reported here; the checks that follow would fail
        // instead.
        RunLoop::main().runUntil([this] {
            return master->shouldShowPluginsBar() && !master->isBuildingPluginsBar()
                && screen->weekVw()->isUserInteractionEnabled();
        }, test::kHangGuard);
        world.settle();
    }

    // Registers the maker of the week screen as a member, so it is in place before install()
    // builds the master. The screen it makes reads from this test's store.
    test::MasterChildren children { MasterViewController::weekIndex, [this] {
        auto week = std::make_shared<WeekViewController>();
        week->setSources(store.sources());
        return week;
    } };
    std::shared_ptr<MasterViewController> master;
    std::shared_ptr<test::PluginStandIn> plugin = std::make_shared<test::PluginStandIn>();
};

TEST_F(WeekInMaster, TheBarShowsTheSelectedDayInTheLastRowOf70Points)
{
    addSchedule(1, "晨会", at(2015, 8, 12, 9));
    install();
    ASSERT_TRUE(screen);
    waitForBar();
    tapColumn(2);
    // The tap starts a new build for the chosen day, so the bar is waited for a second time.
    waitForBar();

    EXPECT_EQ(screen->pluginsBarDay(), at(2015, 8, 12));
    ASSERT_TRUE(master->pluginsBar()->currentDate());
    EXPECT_EQ(*master->pluginsBar()->currentDate(), at(2015, 8, 12));
    auto& table = *screen->mainTableVw();
    // One row for the schedule and one for the bar.
    ASSERT_EQ(table.numberOfRowsInSection(0), 2);
    EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).size.height, 45);
    EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)).size.height, 70);
    auto barRow = cell(1);
    ASSERT_TRUE(barRow);
    // The bar still belongs to the master, but its view is now placed inside the content of the
    // table's last row.
    EXPECT_EQ(master->pluginsBar()->superview(), barRow->contentView().get());
}

}
}
