/*
 * Builds a friend's month grid in a test window and reads it back tile by tile. A test calls
 * make() first, since the grid does not exist before that, then moves it with swichToDate or a
 * swipe and looks tiles up by day number. The delegate counts reported month changes, and the
 * swipe test lets the window settle before it reads that count.
 */
#include "social/FriendMonthCalendar.h"
#include "tests/views/MonthGridFixture.h"
#include "views/CalendarMonthViewDelegate.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::gregorian;

class CountingDelegate : public CalendarMonthViewDelegate {
public:
    void monthChanged(const CFGregorianDate&, CGPoint, CGFloat) override { ++changes; }
    int changes { 0 };
};

// A friend grid as the friend calendar makes it, at (0, 20) in the window.
class FriendGridTest : public test::MonthGridTest<FriendMonthCalendar, CountingDelegate> {
protected:
    // A first weekday of 0 puts Monday in the left column and 1 puts Sunday there. Calling make
    // again builds a new grid, which the looped tests use to start each case afresh.
    void make(int firstWeekday = 0, double start = test::august10th2015) { build(256, start, firstWeekday); }
};

TEST_F(FriendGridTest, DaysStandInTheirWeekdayColumnsAndTheMonthTakesItsRows)
{
    struct Case {
        const char* name;
        CFGregorianDate month;
        int firstWeekday;
        int rows;
        int firstColumn;
    };
    // March 2015 and February 2015 both begin on a Sunday.
    const Case cases[] = {
        { "31 days from a Sunday, Monday first", gregorian(2015, 3, 1), 0, 6, 6 },
        { "31 days from a Sunday, Sunday first", gregorian(2015, 3, 1), 1, 5, 0 },
        { "28 days from a Sunday, Monday first", gregorian(2015, 2, 1), 0, 5, 6 },
        { "28 days from a Sunday, Sunday first", gregorian(2015, 2, 1), 1, 4, 0 },
    };
    // The rows follow from the empty cells before day 1 plus the length of the month. March 2015
    // with Monday first has 6 + 31 = 37 cells, more than five rows of 7 hold, so it takes six.
    // With Sunday first it has 31 cells and takes five, and February's 28 fill exactly four.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.firstWeekday);
        grid->swichToDate(c.month);
        EXPECT_EQ(grid->totalRows(), c.rows);
        const int days = CalendarMonthView::getDayCountOfaMonth(c.month);
        auto first = grid->friendTileOfDay(1);
        auto last = grid->friendTileOfDay(days);
        ASSERT_TRUE(first && last);
        EXPECT_EQ(first->tag(), 7119);
        // Columns are 46 apart and tiles 45 wide, so a Sunday in column 6 starts at x = 276. Rows
        // are 40 apart below a top strip of 17, which puts the last tile of a six-row month at y =
        // 217.
        EXPECT_TRUE(CGRectEqualToRect(first->frame(), CGRectMake(46 * c.firstColumn, 17, 45, 39)));
        EXPECT_EQ(last->frame().origin.y, 40 * (c.rows - 1) + 17);
        EXPECT_FALSE(grid->friendTileOfDay(days + 1));
    }
}

TEST_F(FriendGridTest, WeekdayNamesFollowTheFirstWeekday)
{
    make(1);
    EXPECT_EQ(grid->weekdayWords(), (std::vector<std::string> { "日", "一", "二", "三", "四", "五", "六" }));
    make(0);
    EXPECT_EQ(grid->weekdayWords(), (std::vector<std::string> { "一", "二", "三", "四", "五", "六", "日" }));
}

TEST_F(FriendGridTest, TilesShowTheBadgeOfTheirHolidayFlag)
{
    make();
    world->app->holidayFlags
        = ValueDictionary { { "2015-08-01", Value(1) }, { "2015-08-02", Value(2) }, { "2015-08-03", Value(3) } };
    // The flags reach the app after the grid was built, so the tiles have to be told to read them
    // again.
    grid->reloadTileHolidayFlag();
    struct Case {
        int day;
        std::string badge;
    };
    // Flag 1 gives the holiday badge and 2 the workday badge. A flag of 3 and a day without an
    // entry both give an empty image name.
    const Case cases[] = { { 1, "holiday_flag_right.png" }, { 2, "workday_flag_right.png" }, { 3, "" }, { 4, "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(grid->friendTileOfDay(c.day)->holidayFlagImageName(), c.badge);
    }
}

TEST_F(FriendGridTest, TodayIsTheGridBlueAndASelectedTileWhite)
{
    make();
    auto today = grid->friendTileOfDay(10);
    ASSERT_TRUE(today->isToday() && today->isSelected());
    EXPECT_TRUE(today->numberColor()->isEqual(*UIColor::whiteColor()));
    // The grid opens with today selected, and there white wins over the blue. Selecting the 11th
    // in the same month takes the selection away and lets the blue show.
    grid->swichToDate(gregorian(2015, 8, 11));
    today = grid->friendTileOfDay(10);
    EXPECT_FALSE(today->isSelected());
    EXPECT_TRUE(today->numberColor()->isEqual(*UIColor::colorWithRed(0, 110 / 255.0, 200 / 255.0, 1)));
}

TEST_F(FriendGridTest, SwipesStopAtTheEdgesAndWhileLoadingOrStepping)
{
    struct Case {
        const char* name;
        CFGregorianDate shown;
        SwipeDirection swipe;
        bool loading;
        int year;
        int month;
    };
    // Up and down step by a year, left by a month. The years stop at 2050 and 1901, so a swipe
    // past either edge leaves the month as it was.
    const Case cases[] = {
        { "up in 2050", gregorian(2050, 3, 1), SwipeDirection::Up, false, 2050, 3 },
        { "down in 1901", gregorian(1901, 6, 1), SwipeDirection::Down, false, 1901, 6 },
        { "left while loading", gregorian(2015, 8, 1), SwipeDirection::Left, true, 2015, 8 },
        { "up from 2049 steps a year", gregorian(2049, 3, 1), SwipeDirection::Up, false, 2050, 3 },
        { "left steps a month", gregorian(2015, 8, 1), SwipeDirection::Left, false, 2015, 9 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        grid->swichToDate(c.shown);
        grid->setIsLoadingDataProgress(c.loading);
        // Zeroed after the set-up, so that changes reported by swichToDate do not count towards
        // the swipe.
        delegate.changes = 0;
        world->host().swipe(at(160, 100), c.swipe);
        EXPECT_EQ(grid->currentMonthDate().year, c.year);
        EXPECT_EQ(grid->currentMonthDate().month, c.month);
        const bool moved = c.year != c.shown.year || c.month != c.shown.month;
        if (moved) {
            // A second swipe during the step does nothing.
            world->host().swipe(at(160, 100), SwipeDirection::Left);
            EXPECT_EQ(grid->currentMonthDate().month, c.month);
        }
        world->settle();
        // Read after settling: had the second swipe been taken as well, the count would be 2.
        EXPECT_EQ(delegate.changes, moved ? 1 : 0);
    }
}

TEST_F(FriendGridTest, TilesPastTheLunarCalendarHaveNoLunarText)
{
    make();
    struct Case {
        CFGregorianDate day;
        bool text;
    };
    // 8 March is a solar festival: past the lunar calendar it shows nothing
    // either.
    const Case cases[] = { { gregorian(2049, 3, 8), true }, { gregorian(2050, 1, 22), true },
        { gregorian(2050, 3, 8), false }, { gregorian(2050, 3, 20), false } };
    // 22 January 2050 is the last day of the lunar year that began in 2049, so it still has text.
    // The two March days fall in the next lunar year and have none.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.day.year) + "-" + std::to_string(c.day.month) + "-" + std::to_string(c.day.day));
        grid->swichToDate(c.day);
        EXPECT_EQ(!grid->friendTileOfDay(c.day.day)->lunarText().empty(), c.text);
    }
}

}
}
