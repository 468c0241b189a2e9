/*
 * Drives a calendar's list screen with a fixed clock and simulated touches, and checks its
 * scrolling, pull loading, labels, editors, first-use hint and skins. A test builds a ListWorld,
 * prepares the settings, schedules or event sources the screen has to find, and then calls show(),
 * so the first load already sees them. After that it scrolls, drags or taps and lets settle() run
 * the main loop, because animations and opened screens take effect there. Tests with several cases
 * build a new ListWorld inside the loop, so scroll position and loaded days don't carry over from
 * one case to the next.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/HintsView.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/views/CalendarScreenStandIns.h"
#include "tests/views/ListScreenFixture.h"
#include "views/ListViewCellView.h"

#include <gtest/gtest.h>

#include <atomic>

namespace daymark {
namespace {

using test::ListWorld;
using test::wall;

// 2015-08-10 10:00 Beijing: the window runs from 3 to 24 August, today at
// row 7.
constexpr double kNow = test::august10th2015;

// Where a row's top is, measured from the table's top edge.
CGFloat rowTopOnScreen(UITableView& table, int row)
{
    // Row rectangles are in content coordinates, so the scroll offset is taken away: a row at 700
    // in the content with the table scrolled to 700 gives 0, the table's top edge.
    return table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)).origin.y - table.contentOffset().y;
}

// A finger drag on the table by dy points (positive pulls the content
// down), released where it ended.
void dragTable(ListWorld& list, CGFloat dy)
{
    // The start point depends on the direction, which leaves the finger room to travel: a pull of
    // 53 goes from 150 to 203, and a push of -25 goes from 400 to 375.
    const CGFloat x = 160;
    const CGFloat y = dy > 0 ? 150 : 400;
    list.world.host().drag(CGPointMake(x, y), CGPointMake(x, y + dy));
}

// Runs the main thread until a pull load has ended on it.
void waitForPull(ListWorld& list, NSDate oldest, NSDate newest)
{
    auto& screen = *list.screen;
    // A pull extends one end of the range, so a change in either date counts. The loading flag and
    // the table's touch state are checked too, since the wait has to outlast the whole load and
    // not just the arrival of the new dates.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            return (screen.oldestDate() != oldest || screen.newestDate() != newest) && !screen.isLoadingSchedule()
                && screen.tableView()->isUserInteractionEnabled();
        }, test::kHangGuard));
    list.world.settle(0);
}

TEST(ListViewScreen, TodayStartsAtTheTopAndTheTodayButtonFollowsIt)
{
    // The two cases leave today's row by opposite edges of the table, because the button has to
    // appear in both directions.
    struct Case {
        const char* name;
        bool below; // today's row below the rows on screen rather than above
    };
    const Case cases[] = { { "scrolled past today", false }, { "scrolled back before today", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld list(kNow);
        list.show();
        auto& screen = *list.screen;
        auto& table = *screen.tableView();
        auto button = screen.todayButton();
        // With an offset of 0 the next checks would also pass on a table that never scrolled, so
        // the test stops here unless there are rows above today.
        ASSERT_GT(screen.todayOffset(), 0);
        EXPECT_EQ(table.contentOffset().y, screen.todayOffset());
        EXPECT_EQ(rowTopOnScreen(table, screen.todayIndex()), 0);
        EXPECT_TRUE(button->isHidden());

        // Past today, the limit is the offset where the row's bottom edge touches the table's top.
        // Before today, it is the offset where the row's top touches the table's bottom, one table
        // height less than todayOffset(). One more point in the same direction takes the row out
        // of view.
        const CGFloat height = table.frame().size.height;
        // One point short of out of view keeps the button away.
        const CGFloat nearly = c.below ? screen.todayOffset() - height : screen.todayOffset() + screen.todayHeight();
        const CGFloat out = c.below ? nearly - 1 : nearly + 1;
        table.setContentOffset(CGPointMake(0, nearly));
        list.world.settle(0.5);
        EXPECT_TRUE(button->isHidden());
        table.setContentOffset(CGPointMake(0, out));
        // The button is unhidden at once but still fully transparent; the fade then brings the
        // presented alpha to 1 within 0.3 seconds.
        EXPECT_FALSE(button->isHidden());
        EXPECT_DOUBLE_EQ(button->presentation().alpha, 0);
        list.world.settle(0.3);
        EXPECT_DOUBLE_EQ(button->presentation().alpha, 1);

        table.setContentOffset(CGPointMake(0, nearly));
        list.world.settle(0.15);
        // On the way back the button stays unhidden while it fades: it is still there after 0.15
        // seconds and hidden by 0.35.
        EXPECT_FALSE(button->isHidden());
        list.world.settle(0.2);
        EXPECT_TRUE(button->isHidden());
    }
}

TEST(ListViewScreen, AReleasePastTheThresholdsLoadsFifteenDaysAndKeepsTheRowsInPlace)
{
    struct Case {
        const char* name;
        bool top;
        CGFloat past; // points past the edge at the release
        bool loads;
    };
    // The pairs sit on both sides of each threshold: 52 points at the top do nothing and 53 load,
    // while at the bottom the step is between 24 and 25.
    const Case cases[] = {
        { "52 above the top", true, 52, false },
        { "53 above the top", true, 53, true },
        { "24 below the bottom", false, 24, false },
        { "25 below the bottom", false, 25, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pulled load waits at the gate until the screen has been seen
        // while it runs; the first load goes through.
        std::atomic<bool> holdLoads { false };
        ListWorld list(kNow);
        test::Gate pulled;
        CalendarViewSources sources = list.sources();
        // The init-capture copies the original reader before the assignment replaces it, so the
        // wrapper forwards to that reader and not to itself.
        sources.deviceEvents = [read = sources.deviceEvents, &holdLoads, &pulled](NSDate from, NSDate to) {
            if (holdLoads)
                pulled.pass();
            return read(from, to);
        };
        list.show(sources);
        list.waitForLoad();
        auto& screen = *list.screen;
        auto& table = *screen.tableView();
        const NSDate oldest = screen.oldestDate();
        const NSDate newest = screen.newestDate();
        const auto rowsBefore = screen.schedulesAry().size();
        // The largest offset at which the content still fills the table; anything beyond it counts
        // as points past the bottom edge.
        const CGFloat bottom = table.contentSize().height - table.frame().size.height;
        table.setContentOffset(CGPointMake(0, c.top ? 0 : bottom));
        list.world.settle(0);
        // Raised after the first load has ended and just before the drag, so that the pulled load
        // is the one that stops at the gate.
        holdLoads = true;
        dragTable(list, c.top ? c.past : -c.past);
        if (!c.loads) {
            EXPECT_FALSE(screen.pullDownActivityView()->isAnimating());
            EXPECT_FALSE(screen.pullUpActivityView()->isAnimating());
            EXPECT_TRUE(table.isUserInteractionEnabled());
            list.world.settle(1);
            EXPECT_EQ(screen.oldestDate(), oldest);
            EXPECT_EQ(screen.newestDate(), newest);
            continue;
        }
        // The gate is still closed, so the load can't have finished: the spinner on the pulled
        // side turns and the table refuses touches.
        EXPECT_TRUE((c.top ? screen.pullDownActivityView() : screen.pullUpActivityView())->isAnimating());
        EXPECT_FALSE(table.isUserInteractionEnabled());
        // Opening has to come before the wait, or the load would stay at the gate until the hang
        // guard runs out.
        pulled.open();
        waitForPull(list, oldest, newest);
        EXPECT_EQ(screen.schedulesAry().size(), rowsBefore + 15);
        EXPECT_FALSE(screen.pullDownActivityView()->isAnimating());
        EXPECT_FALSE(screen.pullUpActivityView()->isAnimating());
        if (c.top) {
            // Fifteen days before 3 August is 19 July; in the other branch, fifteen days after 24
            // August is 8 September.
            EXPECT_EQ(screen.oldestDate(), wall(2015, 7, 19));
            EXPECT_EQ(screen.newestDate(), newest);
            // The day that was first shows where it was while the header
            // was open.
            EXPECT_EQ(screen.schedulesAry()[15].date, oldest);
            EXPECT_EQ(rowTopOnScreen(table, 15), ListViewController::kPullDownThreshold);
            EXPECT_EQ(table.contentInset(), UIEdgeInsets {});
        } else {
            EXPECT_EQ(screen.oldestDate(), oldest);
            EXPECT_EQ(screen.newestDate(), wall(2015, 9, 8));
        }
    }
}

TEST(ListViewScreen, LoadedUntilLabelsShowOnlyWithDaysWithSchedules)
{
    // The switch as the list loads, then as the settings screen leaves it
    // before its full reload.
    struct Case {
        const char* name;
        bool atLoad;
        bool atReload;
    };
    const Case cases[] = { { "every day", false, false }, { "only days with schedules", true, true },
        { "switched on later", false, true }, { "switched off later", true, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld list(kNow);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setBool(c.atLoad, "listViewOnlyShowDaysHasSchedule");
        list.show();
        auto& screen = *list.screen;
        defaults.setBool(c.atReload, "listViewOnlyShowDaysHasSchedule");
        list.fullReload();
        // The labels follow the setting at the reload, whatever it was at the first load:
        // "switched off later" loads with true, reloads with false and must end with both labels
        // hidden.
        EXPECT_EQ(screen.loadedOldestDateLbl()->isHidden(), !c.atReload);
        EXPECT_EQ(screen.loadedNewestDateLbl()->isHidden(), !c.atReload);
        if (c.atReload) {
            EXPECT_EQ(screen.loadedOldestDateLbl()->text(), "(已加载至2015-08-03)");
            EXPECT_EQ(screen.loadedNewestDateLbl()->text(), "(已加载至2015-08-24)");
        }
    }
}

TEST(ListViewScreen, AHeaderTapOpensTheEditorOnThatDayAtTheTimeOfDay)
{
    // 2015-08-10 14:25:10 Beijing.
    ListWorld list(kNow + 4 * 3600 + 25 * 60 + 10);
    test::StandInScreens editors;
    list.show();
    auto& screen = *list.screen;
    // Three rows below today, 10 August, is the row of 13 August.
    const int row = screen.todayIndex() + 3;
    auto cell = list.cell(row);
    ASSERT_TRUE(cell);
    std::shared_ptr<ListViewCellView> header;
    // The header is found by its type among the cell's subviews; the cast gives null for other
    // views, which are passed over.
    for (const auto& view : cell->contentView()->subviews())
        if (auto found = std::dynamic_pointer_cast<ListViewCellView>(view))
            header = found;
    ASSERT_TRUE(header);
    list.world.host().tap(*header);
    list.world.settle(0);
    ASSERT_TRUE(editors.opened->sTime);
    // The day comes from the tapped row and the time from the clock, down to the seconds: 13
    // August at 14:25:10.
    EXPECT_EQ(*editors.opened->sTime, wall(2015, 8, 13, 14, 25).dateByAddingTimeInterval(10));
    EXPECT_EQ(screen.view()->frame().origin.y, 0);
}

TEST(ListViewScreen, AScheduleCrossingMidnightOpensMarkedAsCrossingDays)
{
    struct Case {
        const char* name;
        double duration;
        bool crosses;
    };
    // Two hours from 23:00 end at 01:00 the next day and cross. One hour ends exactly at midnight,
    // which still belongs to the starting day.
    const Case cases[] = { { "23:00 for two hours", 7200, true }, { "23:00 to midnight", 3600, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld list(kNow);
        test::StandInScreens editors;
        auto schedule = std::make_shared<Schedule>();
        schedule->title = "夜班";
        schedule->calendarId = list.calendarId;
        schedule->startTime = wall(2015, 8, 11, 23);
        schedule->duration = c.duration;
        ASSERT_TRUE(CalendarManager::defaultManager().createSchedule(*schedule));
        // The schedule is stored and expanded before show(), so the first load finds it on 11
        // August, one row below today.
        ASSERT_TRUE(ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*schedule, ExpandRepeatSchedule::kExpandCreate));
        list.show();
        const int row = list.screen->todayIndex() + 1;
        auto buttons = list.buttons(row);
        ASSERT_EQ(buttons.size(), 1u);
        list.world.host().tap(*buttons[0]);
        list.world.settle(0);
        ASSERT_TRUE(editors.opened->schedule);
        EXPECT_EQ(editors.opened->schedule->ID, schedule->ID);
        // The test never sets isCrossDate itself, so the true case shows that the flag is worked
        // out from start and duration on the way to the editor.
        EXPECT_EQ(editors.opened->schedule->isCrossDate, c.crosses);
    }
}

TEST(ListViewScreen, TheHintOnTheFirstOfAMonthSitsSixteenPointsLower)
{
    struct Case {
        const char* name;
        double now;
    };
    // 2015-09-01 and 2015-08-10, 10:00 Beijing.
    const Case cases[] = { { "the 1st", 1441072800.0 }, { "the 10th", kNow } };
    CGFloat tops[2] {};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        ListWorld list(cases[i].now);
        // The flag means the hint has been shown. It is cleared before show() so that the hint
        // comes up, and must read true afterwards.
        NSUserDefaults::standardUserDefaults().setBool(false, "list_view_show_hint");
        list.show();
        list.world.settle(1);
        auto hints = list.world.host().findAll<HintsView>();
        ASSERT_EQ(hints.size(), 1u);
        EXPECT_EQ(hints[0]->hintsType(), 1);
        EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey("list_view_show_hint"));
        tops[i] = hints[0]->bgVw()->frame().origin.y;
        // Shown once: the next appearance brings none.
        list.world.host().tap(*hints[0]->actionBtn());
        list.screen->viewWillAppear(false);
        list.world.settle(2);
        EXPECT_TRUE(list.world.host().findAll<HintsView>().empty());
    }
    // Index 0 holds the 1st and index 1 the 10th, so a positive difference means the hint on the
    // 1st is lower.
    EXPECT_EQ(tops[0] - tops[1], 16);
}

TEST(ListViewScreenshot, WhiteAndPinkSkins)
{
    struct Case {
        const char* name;
        int skin;
        const char* file;
    };
    const Case cases[] = { { "White", 0, "list_view_white.png" }, { "Pink", 2, "list_view_pink.png" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld list(kNow);
        list.addSchedule("晨会", wall(2015, 8, 10, 9));
        list.addSchedule("体检", wall(2015, 8, 11), 0, true);
        list.world.app->skin = c.skin;
        list.show();
        // The flag asks the list to take up the theme at its next appearance, and viewWillAppear
        // must clear it again.
        list.app().setShouldReloadThemeListView(true);
        list.screen->viewWillAppear(false);
        EXPECT_FALSE(list.app().shouldReloadThemeListView());
        // Stopping 60 points short of today's offset keeps a strip of the previous day in the
        // picture above today.
        list.screen->tableView()->setContentOffset(CGPointMake(0, list.screen->todayOffset() - 60));
        list.world.settle(0.5);
        EXPECT_FALSE(test::writeScreenshot(list.world.host(), c.file).empty());
        // The month caption reads wherever it shows (the bar above the list).
        test::expectReadable(list.world.host(), "2015-08");
    }
}

}
}
