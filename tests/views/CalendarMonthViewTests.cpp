/*
 * Tests the month grid alone: its layout, taps, swipes, day marks and limits, then its look in
 * each skin. A recording delegate turns the grid's callbacks into lines of text, so a case can
 * compare both what was called and in which order. Most cases make a grid, jump to a month, which
 * also empties the record, and then touch the grid and let the world settle. The world's date is
 * fixed, so which tile is today is known.
 */
#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "shell/SkinManager.h"
#include "tests/views/MonthGridFixture.h"
#include "views/CalendarMonthView.h"
#include "views/CalendarMonthViewDelegate.h"
#include "views/MonthTileView.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::gregorian;

// Months and days are not padded, so expected texts read 2015-8-1. The holiday keys further down
// are padded, as 2015-08-08.
std::string dayText(const CFGregorianDate& d)
{
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

// Writes down every call the grid makes, in order.
class RecordingDelegate : public CalendarMonthViewDelegate {
public:
    void selectDateChanged(const CFGregorianDate& date) override { calls.push_back("selectDateChanged " + dayText(date)); }
    void beforeMonthChange(CalendarMonthView&, const CFGregorianDate& willto) override
    {
        calls.push_back("beforeMonthChange " + dayText(willto));
    }
    // In the expected texts direction is 1 for forward and 0 for back, and type is 1 for a month
    // and 2 for a year.
    void animationSwitchMonthButtonTitle(int direction, int type) override
    {
        calls.push_back("animationSwitchMonthButtonTitle " + std::to_string(direction) + " " + std::to_string(type));
    }
    // A stream prints whole floating-point numbers without decimals, giving "0,20 216";
    // std::to_string would give 216.000000 and match no expected text.
    void monthChanged(const CFGregorianDate& date, CGPoint leftTop, CGFloat height) override
    {
        std::ostringstream out;
        out << "monthChanged " << dayText(date) << " " << leftTop.x << "," << leftTop.y << " " << height;
        calls.push_back(out.str());
    }

    std::vector<std::string> calls;
};

// A grid as the month screen makes it, at (0, 20) in the window.
class GridTest : public test::MonthGridTest<CalendarMonthView, RecordingDelegate> {
protected:
    // A firstWeekday of 0 starts the week on Monday and 1 on Sunday. A test may call this again
    // for a fresh grid.
    void make(double start = test::august10th2015, int firstWeekday = 0) { build(300, start, firstWeekday); }
    // Shows the month of the date and selects its day. The record is emptied afterwards, so a test
    // counts only the calls made by its own steps.
    void jump(const CFGregorianDate& date)
    {
        grid->swichToDate(date);
        delegate.calls.clear();
    }
};

TEST_F(GridTest, RowsBlanksAndHeightFollowTheMonthAndTheFirstWeekday)
{
    struct Case {
        const char* name;
        int firstWeekday;
        CFGregorianDate month;
        int blanks;
        int rows;
        const char* monthChanged;
    };
    // Rows are blanks plus days, divided by 7 and rounded up, and the height is 16 + 40 * rows.
    // August 2015 from Monday has 5 + 31 = 36 cells, so 6 rows and a height of 256. February 2015
    // from Sunday has 28 cells, so 4 rows and 176.
    const Case cases[] = {
        { "February 2015 from Monday", 0, gregorian(2015, 2, 1), 6, 5, "monthChanged 2015-2-1 0,20 216" },
        { "February 2015 from Sunday", 1, gregorian(2015, 2, 1), 0, 4, "monthChanged 2015-2-1 0,20 176" },
        { "August 2015 from Monday", 0, gregorian(2015, 8, 1), 5, 6, "monthChanged 2015-8-1 0,20 256" },
        { "February 2000 (leap day)", 0, gregorian(2000, 2, 1), 1, 5, "monthChanged 2000-2-1 0,20 216" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        make(test::august10th2015, c.firstWeekday);
        grid->swichToDate(c.month);
        // A direct jump makes no call for the button title animation, unlike a swipe. The size is
        // asserted because the next lines index the record.
        ASSERT_EQ(delegate.calls.size(), 2u);
        EXPECT_EQ(delegate.calls[0], "beforeMonthChange " + dayText(c.month));
        EXPECT_EQ(delegate.calls[1], c.monthChanged);
        EXPECT_EQ(grid->leadingBlanks(), c.blanks);
        EXPECT_EQ(grid->totalRows(), c.rows);
        const int days = CalendarMonthView::getDayCountOfaMonth(c.month);
        auto first = grid->tileOfDay(1);
        auto last = grid->tileOfDay(days);
        ASSERT_TRUE(first && last);
        // Columns are 46 apart and rows 40, one more than the tile's width and height. The first
        // row starts at 17, just under the weekday band of 16; with 5 rows the last one starts at
        // 17 + 160 = 177.
        EXPECT_EQ(first->frame(), CGRectMake(46 * c.blanks, 17, 45, 39));
        EXPECT_EQ(last->frame().origin.y, 17 + 40 * (c.rows - 1));
        EXPECT_FALSE(grid->tileOfDay(days + 1));
    }
}

TEST(CalendarMonthViewDates, DaysOfMonthAndWeekdayOfTheFirst)
{
    test::CalendarWorld world(test::august10th2015);
    struct Case {
        CFGregorianDate month;
        int days;
        int weekday;
    };
    // Weekdays run from 1 for Monday to 7 for Sunday. 1900 is divisible by 100 but not by 400, so
    // its February has 28 days, while that of 2000 has 29.
    const Case cases[] = {
        { gregorian(2000, 2, 1), 29, 2 },
        { gregorian(1900, 2, 1), 28, 4 },
        { gregorian(2015, 2, 1), 28, 7 },
        { gregorian(2015, 8, 1), 31, 6 },
        { gregorian(2015, 9, 1), 30, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dayText(c.month));
        EXPECT_EQ(CalendarMonthView::getDayCountOfaMonth(c.month), c.days);
        EXPECT_EQ(CalendarMonthView::getMonthWeekday(c.month), c.weekday);
    }
}

TEST_F(GridTest, TapsSelectADayOrDoNothing)
{
    // August 2015 from Monday: five blanks, day 1 at column 5 of row 0.
    struct Case {
        const char* name;
        CGPoint point;
        bool loading;
        int selectedDay;
        std::vector<std::string> calls;
    };
    // Points count from the grid's top left. For (112, 156) the column is 112 / 46 = 2 and the row
    // (156 - 16) / 40 = 3, so the day is 3 * 7 + 2 - 5 + 1 = 19. The last case taps the cell of
    // day 1, which would be selected if the month were not loading.
    const Case cases[] = {
        { "inside the weekday band counts as row 0", CGPointMake(46 * 5 + 20, 8), false, 1, { "selectDateChanged 2015-8-1" } },
        { "a day in row 3", CGPointMake(46 * 2 + 20, 16 + 40 * 3 + 20), false, 19, { "selectDateChanged 2015-8-19" } },
        { "a blank cell", CGPointMake(20, 30), false, 10, {} },
        { "the selected day", CGPointMake(20, 16 + 80 + 20), false, 10, {} },
        { "below the last row", CGPointMake(20, 270), false, 10, {} },
        { "while the month loads", CGPointMake(46 * 5 + 20, 30), true, 10, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        // Starts every case with the 10th selected, so a tap that does nothing must leave the 10th
        // in place.
        jump(gregorian(2015, 8, 10));
        grid->setIsLoadingDataProgress(c.loading);
        world->host().tap(at(c.point.x, c.point.y));
        world->settle();
        EXPECT_EQ(delegate.calls, c.calls);
        EXPECT_EQ(grid->currentSelectDate().day, c.selectedDay);
        // Looks at the old and the new day, since a tap has to take the selection off one tile as
        // well as put it on the other.
        for (int day : { 10, c.selectedDay })
            EXPECT_EQ(grid->tileOfDay(day)->isSelected(), day == c.selectedDay) << day;
        // The selection background is a view of its own and has to move with the selection.
        EXPECT_EQ(grid->selectedBgVw()->frame().origin, grid->tileOfDay(c.selectedDay)->frame().origin);
    }
}

TEST_F(GridTest, DayFlagsSetOnlyForNonZeroValuesInsideTheMonth)
{
    make();
    struct Case {
        const char* name;
        int day;
        int value;
        int flag;
    };
    // August has 31 days, so 0 and 32 lie just outside. Setting them must do nothing, and reading
    // them gives 0.
    const Case cases[] = {
        { "minus one sets", 5, -1, 1 },
        { "zero does not set", 6, 0, 0 },
        { "any other value sets to one", 31, 7, 1 },
        { "day 0 ignored", 0, -1, 0 },
        { "day 32 ignored", 32, 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grid->setDayFlag(c.day, c.value);
        EXPECT_EQ(grid->getDayFlag(c.day), c.flag);
    }
    grid->setDayFlag(5, 0);
    EXPECT_EQ(grid->getDayFlag(5), 1) << "a zero never clears";

    // The flags and the marks on the tiles are separate. reloadTileMarks switches marks on for
    // flagged days but does not switch them off; reloadTileViews brings the tiles back in line
    // with the flags.
    grid->reloadTileMarks();
    EXPECT_TRUE(grid->tileOfDay(5)->isMarked());
    EXPECT_FALSE(grid->tileOfDay(6)->isMarked());
    grid->clearAllDayFlag();
    grid->reloadTileMarks();
    EXPECT_TRUE(grid->tileOfDay(5)->isMarked()) << "marks stay until the next rebuild";
    grid->reloadTileViews();
    EXPECT_FALSE(grid->tileOfDay(5)->isMarked());
}

TEST_F(GridTest, SwipeLeftMovesOneMonthAndTheGuardHoldsForHalfASecond)
{
    make();
    jump(gregorian(2015, 8, 10));
    const CGPoint middle = at(160, 100);

    world->host().swipe(middle, SwipeDirection::Left);
    // All three calls arrive during the swipe, before the clock moves on. September 2015 has one
    // blank and 30 days, so 5 rows and a height of 216. It does not hold today, so its 1st is
    // selected.
    const std::vector<std::string> forward {
        "beforeMonthChange 2015-9-1",
        "animationSwitchMonthButtonTitle 1 1",
        "monthChanged 2015-9-1 0,20 216",
    };
    EXPECT_EQ(delegate.calls, forward);
    EXPECT_TRUE(grid->isPrevNextProgress());
    ASSERT_TRUE(grid->viewImageView());
    // The image view that slides away is a sibling of the grid, not a child, so the two can move
    // separately.
    EXPECT_EQ(grid->viewImageView()->superview(), grid->superview());
    EXPECT_EQ(grid->tileOfDay(1)->isSelected(), true);
    EXPECT_FALSE(grid->tileOfDay(31));

    // Within the half second a second swipe is ignored.
    world->host().advanceClock(0.2);
    world->host().swipe(middle, SwipeDirection::Right);
    EXPECT_EQ(delegate.calls.size(), 3u);

    world->settle();
    EXPECT_FALSE(grid->isPrevNextProgress());
    EXPECT_TRUE(CGAffineTransformIsIdentity(grid->transform()));
    // After a swipe to the left the image view rests one window width to the left; the swipe back
    // leaves it at 320, on the other side.
    EXPECT_EQ(grid->viewImageView()->transform().tx, -320);

    // Back into the current month: today is selected.
    delegate.calls.clear();
    world->host().swipe(middle, SwipeDirection::Right);
    const std::vector<std::string> back {
        "beforeMonthChange 2015-8-10",
        "animationSwitchMonthButtonTitle 0 1",
        "monthChanged 2015-8-10 0,20 256",
    };
    EXPECT_EQ(delegate.calls, back);
    EXPECT_EQ(grid->currentSelectDate().day, 10);
    EXPECT_TRUE(grid->tileOfDay(10)->isToday());
    world->settle();
    EXPECT_EQ(grid->viewImageView()->transform().tx, 320);
}

TEST_F(GridTest, YearSwipesSlideVertically)
{
    make();
    jump(gregorian(2015, 8, 10));
    world->host().swipe(at(160, 100), SwipeDirection::Up);
    // Lets the guard run out; without it the second swipe would be ignored.
    world->settle();
    world->host().swipe(at(160, 100), SwipeDirection::Down);
    world->settle();
    const std::vector<std::string> calls {
        "beforeMonthChange 2016-8-1",
        "animationSwitchMonthButtonTitle 1 2",
        "monthChanged 2016-8-1 0,20 216",
        "beforeMonthChange 2015-8-10",
        "animationSwitchMonthButtonTitle 0 2",
        "monthChanged 2015-8-10 0,20 256",
    };
    EXPECT_EQ(delegate.calls, calls);
    // Going back a year moves the image view down by 300. A month's swipe moves it sideways
    // instead.
    EXPECT_EQ(grid->viewImageView()->transform().ty, 300);
}

TEST_F(GridTest, MovesStopAt1901And2050)
{
    struct Case {
        const char* name;
        CFGregorianDate shown;
        SwipeDirection swipe;
        bool moves;
        int year;
        int month;
    };
    // A year back from June 1901 would be June 1900. The move is refused outright and not
    // shortened to January 1901.
    const Case cases[] = {
        { "back from January 1901", gregorian(1901, 1, 1), SwipeDirection::Right, false, 1901, 1 },
        { "forward from December 2050", gregorian(2050, 12, 1), SwipeDirection::Left, false, 2050, 12 },
        { "a year back within 1901", gregorian(1901, 6, 1), SwipeDirection::Down, false, 1901, 6 },
        { "a year forward within 2050", gregorian(2050, 3, 1), SwipeDirection::Up, false, 2050, 3 },
        { "back from February 1901", gregorian(1901, 2, 1), SwipeDirection::Right, true, 1901, 1 },
        { "forward from November 2050", gregorian(2050, 11, 1), SwipeDirection::Left, true, 2050, 12 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        jump(c.shown);
        world->host().swipe(at(160, 100), c.swipe);
        world->settle();
        // A refused move makes no call at all, not even beforeMonthChange; a move that happens
        // makes three.
        EXPECT_EQ(delegate.calls.size(), c.moves ? 3u : 0u);
        EXPECT_EQ(grid->currentMonthDate().year, c.year);
        EXPECT_EQ(grid->currentMonthDate().month, c.month);
    }
    make();
    jump(gregorian(1901, 1, 1));
    // The limits hold for direct calls too, not only for swipes.
    grid->movePrevMonth();
    grid->movePrevYear();
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(GridTest, HolidayFlagsAndTodayOnTheTiles)
{
    make();
    // Both values used here, 1 and 2, highlight their tile; a day without an entry stays plain.
    world->app->holidayFlags = ValueDictionary { { "2015-08-08", Value(2) }, { "2015-08-15", Value(1) } };
    grid->reloadTileHolidayFlag();
    EXPECT_TRUE(grid->tileOfDay(8)->isHighlighted());
    EXPECT_TRUE(grid->tileOfDay(15)->isHighlighted());
    EXPECT_FALSE(grid->tileOfDay(9)->isHighlighted());

    EXPECT_TRUE(grid->tileOfDay(10)->isToday());
    grid->resignToday();
    EXPECT_FALSE(grid->tileOfDay(10)->isToday());
    // Refreshing the tile of the 10th works out again that it is today and undoes resignToday. The
    // call below passes the 10th of September, which shares the day number but must not touch
    // August's tile.
    grid->reloadTileView(gregorian(2015, 8, 10));
    EXPECT_TRUE(grid->tileOfDay(10)->isToday());
    grid->reloadTileView(gregorian(2015, 9, 10));
    EXPECT_TRUE(grid->tileOfDay(10)->isToday()) << "another month's record changes nothing";

    grid->animationFlashTodayTileView();
    // Looks at the middle of the flash, when the selection background does not clip to its bounds.
    // Clipping has to be back, and the tile at its normal size, once the flash ends.
    world->host().advanceClock(0.1);
    EXPECT_FALSE(grid->selectedBgVw()->layer().masksToBounds());
    world->settle();
    EXPECT_TRUE(CGAffineTransformIsIdentity(grid->tileOfDay(10)->transform()));
    EXPECT_TRUE(grid->selectedBgVw()->layer().masksToBounds());
}

TEST(CalendarMonthViewPlain, AGridMadeFromAFrameTakesNoGestures)
{
    test::CalendarWorld world(test::august10th2015);
    auto grid = std::make_shared<CalendarMonthView>(CGRectMake(0, 0, 320, 300));
    EXPECT_TRUE(grid->gestureRecognizers().empty());
    // The month's date is kept as its 1st, while the selection starts on today, the 10th.
    EXPECT_EQ(grid->currentMonthDate().day, 1);
    EXPECT_EQ(grid->currentSelectDate().day, 10);
}

// May 2012 in each skin of the build's package, with today (the 15th)
// selected, kept in the build tree.
TEST(MonthGridScreenshots, May2012InEachSkin)
{
    // Indexed by the skin's number, so the order must follow the skins and there must be a name
    // for each of skinCount.
    const char* files[] = { "month_grid_2012_05_white.png", "month_grid_2012_05_brown.png", "month_grid_2012_05_pink.png" };
    for (int skin = 0; skin < SkinManager::skinCount; ++skin) {
        SCOPED_TRACE(files[skin]);
        test::CalendarWorld world(test::may15th2012);
        world.app->skin = skin;
        world.app->holidayFlags = ValueDictionary { { "2012-05-01", Value(1) }, { "2012-05-02", Value(1) } };
        auto back = std::make_shared<UIView>(world.window().bounds());
        back->setBackgroundColor(UIColor::whiteColor());
        world.window().addSubview(back);
        auto grid = CalendarMonthView::initWithCoder(CGRectMake(0, 20, 320, 300));
        back->addSubview(grid);
        // Flags are set before the tiles are rebuilt, since the rebuild is what puts them on the
        // tiles.
        for (int day : { 3, 15, 21 })
            grid->setDayFlag(day, 1);
        grid->reloadTileViews();
        grid->reloadTileHolidayFlag();
        world.settle();

        // 21 May 2012 opened the leap fourth lunar month. Its caption shows that lunar names have
        // reached the tiles before their contrast is measured.
        ASSERT_EQ(grid->tileOfDay(21)->helperDict()["name"].stringValue(), "闰四月");
        ASSERT_TRUE(grid->tileOfDay(15)->isToday());
        auto path = test::screenshotFolder() / files[skin];
        ASSERT_TRUE(world.host().writeScreenshot(path.string()));
        auto shot = UIImage::imageWithContentsOfFile(path.string());
        ASSERT_TRUE(shot);
        // Today's tile (row 2, column 1) lies on the selection background.
        auto pixel = shot->colorAtPixel(int((46 + 2) * 2), int((20 + 17 + 80 + 37) * 2));
        auto expected = SkinManager::monthViewSelectDateBgColor()->components();
        EXPECT_NEAR(pixel.red, expected.red, 0.02);
        EXPECT_NEAR(pixel.green, expected.green, 0.02);
        EXPECT_NEAR(pixel.blue, expected.blue, 0.02);
        // Every caption (lunar dates, solar terms, festivals) reads on the
        // grid, and the selected day's number and caption on the selection:
        // measured over the text's ink alone, with and without its tile.
        for (int day = 1; day <= 31; ++day) {
            auto tile = grid->tileOfDay(day);
            if (!tile)
                continue;
            const auto layout = tile->textLayoutWithInk();
            std::vector<CGRect> inks { layout.captionInk };
            if (tile->isToday())
                inks.push_back(layout.dayNumberInk);
            for (const CGRect& box : inks) {
                // An empty view over the ink marks the area to measure, so the blank part of the
                // tile does not count. The callback hides and shows the tile to compare the
                // drawing with and without the text. The view is removed before the next box is
                // measured.
                auto ink = std::make_shared<UIView>(box);
                tile->addSubview(ink);
                const auto contrast = test::drawnTextContrast(world.host(), *ink, [&](bool shown) { tile->setHidden(!shown); });
                ink->removeFromSuperview();
                EXPECT_GE(contrast.ratio, 4.5) << "May " << day << " \"" << tile->helperDict()["name"].stringValue()
                                               << "\": " << contrast.describe();
            }
        }
        // Today's number off the selection, on its plain tile.
        grid->swichToDate(gregorian(2012, 5, 3));
        world.settle();
        // Fetched again, because the tiles may have been rebuilt by the switch.
        auto today = grid->tileOfDay(15);
        ASSERT_TRUE(today->isToday());
        ASSERT_FALSE(today->isSelected());
        auto ink = std::make_shared<UIView>(today->textLayoutWithInk().dayNumberInk);
        today->addSubview(ink);
        const auto contrast = test::drawnTextContrast(world.host(), *ink, [&](bool shown) { today->setHidden(!shown); });
        ink->removeFromSuperview();
        EXPECT_GE(contrast.ratio, 4.5) << "today off the selection: " << contrast.describe();
        std::cout << "screenshot: " << std::filesystem::canonical(path).string() << "\n";
    }
}

}
}
