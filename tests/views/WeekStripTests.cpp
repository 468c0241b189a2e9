// The week strip and its tiles on their own: the week's first day, the
// tiles, taps, swipes, marks, holiday flags and the flash of today.
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/views/WeekScreenFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daymark {
namespace {

using test::at;
using test::WeekScreen;

// What the strip told its owner.
struct Recorder : CalendarWeekDelegate {
    // Each callback appends one line, such as "select 2015-08-12", so comparing the whole list
    // checks the kind, the number and the order of the calls at once.
    void selectDateChanged(NSDate date) override { calls.push_back("select " + fullStyleDateWithSep(date, "-")); }
    void beforeWeekChange(CalendarWeekView&, NSDate willto) override
    {
        calls.push_back("before " + fullStyleDateWithSep(willto, "-"));
    }
    // The expected values below are 1 for a move to the next week and 0 for a move back.
    void animationSwitchDateButtonTitle(int direction) override { calls.push_back("title " + std::to_string(direction)); }
    void weekChanged() override { calls.push_back("changed"); }
    std::vector<std::string> calls;
};

// A strip in a window, inside a band taller than the strip's 76 points so
// that touches below the band it draws reach it.
class Strip : public ::testing::Test {
protected:
    // A firstWeekday of 0 starts weeks on Monday and 1 on Sunday. The zone decides where the
    // midnights of the test's dates fall.
    explicit Strip(int firstWeekday = 0, std::string zone = "Asia/Shanghai")
        : world(test::august10th2015, firstWeekday, std::move(zone))
    {
        auto host = std::make_shared<UIViewController>();
        host->setView(std::make_shared<UIView>(CGRectMake(0, 20, 320, 460)));
        strip = CalendarWeekView::initWithCoder(CGRectMake(0, 0, 320, 120));
        strip->setDelegate(&recorder);
        host->view()->addSubview(strip);
        world.window().setRootViewController(host);
        world.settle(0);
    }
    // The window inside world still holds the view tree when recorder is destroyed, because
    // members go in reverse order. Without this line the strip would be left pointing at a dead
    // delegate.
    ~Strip() override { strip->setDelegate(nullptr); }

    // Taps and swipes are given in window coordinates, so points of the strip are converted; a
    // null target view means the window.
    CGPoint point(CGFloat x, CGFloat y) const { return strip->convertPointToView(CGPointMake(x, y), nullptr); }
    std::string day(NSDate date) const { return fullStyleDateWithSep(date, "-"); }

    test::CalendarWorld world;
    Recorder recorder;
    std::shared_ptr<CalendarWeekView> strip;
};

TEST_F(Strip, TheWeekBeginsOnItsFirstWeekdayAndTheTilesAreNamedSo)
{
    struct Case {
        const char* name;
        int firstWeekday;
        NSDate selected;
        NSDate start;
        const char* firstName;
    };
    // Sunday 16 August shows the difference: with Monday first it closes the week of the 10th,
    // with Sunday first it opens its own week.
    const Case cases[] = {
        { "Monday first, a Sunday", 0, at(2015, 8, 16), at(2015, 8, 10), "星期一" },
        { "Monday first, a Monday", 0, at(2015, 8, 10), at(2015, 8, 10), "星期一" },
        { "Sunday first, a Sunday", 1, at(2015, 8, 16), at(2015, 8, 16), "星期日" },
        { "Sunday first, a Saturday", 1, at(2015, 8, 15), at(2015, 8, 9), "星期日" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tiles read the setting when they are made.
        NSUserDefaults::standardUserDefaults().setInteger(c.firstWeekday, "first_weekday");
        // The strip holds its own copy of the setting, so both are changed. The start date is then
        // worked out from the selected date, and the tiles are rebuilt from the start date, which
        // is why the calls come in this order.
        strip->setFirstWeekday(c.firstWeekday);
        strip->setSelectedDate(c.selected);
        strip->loadStartDate();
        strip->reloadTileViews();
        EXPECT_EQ(day(strip->startDate()), day(c.start));
        auto first = strip->tileAt(0);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->getWeekdayStrWithIndex(first->weekday()), c.firstName);
        // Adding 6 to the day number is enough here because none of these weeks crosses the end of
        // a month.
        EXPECT_EQ(strip->tileAt(6)->gregorianDate().day, getGregorianDate(c.start).day + 6);
        EXPECT_EQ(strip->tileAt(6)->tag(), CalendarWeekView::tileTagBase + 6);
    }
}

TEST_F(Strip, TapsSelectOtherDaysOnlyAndTouchesBelowTheStripReachNoRecogniser)
{
    // Today, Monday 10 August, is selected.
    world.host().tap(point(23, 40));
    EXPECT_TRUE(recorder.calls.empty()) << "the selected tile again";
    // Columns are 46 points wide, so 23 + 46 * 2 = 115 is the middle of column 2. At y 77 the
    // point is inside the strip's 120-point frame but one point below the 76 that react.
    world.host().tap(point(23 + 46 * 2, 77));
    world.host().swipe(point(200, 77), SwipeDirection::Left);
    world.settle();
    EXPECT_TRUE(recorder.calls.empty()) << "a touch at y 77";
    EXPECT_EQ(day(strip->startDate()), "2015-08-10");

    // The same column at y 76, the last position that counts, does select.
    world.host().tap(point(23 + 46 * 2, 76));
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "select 2015-08-12" }));
    EXPECT_EQ(day(strip->selectedDate()), "2015-08-12");
    EXPECT_FALSE(strip->tileAt(0)->isSelected());
    EXPECT_TRUE(strip->tileAt(2)->isSelected());
}

TEST_F(Strip, ASwipeMovesAWeekOnceWithinHalfASecondAndSelectsItsFirstDay)
{
    struct Case {
        const char* name;
        SwipeDirection direction;
        const char* start;
        int sign;
    };
    // The cases build on each other and must stay in this order: the strip goes from the 10th to
    // the 17th, back to the 10th and on to the 3rd.
    const Case cases[] = {
        { "left: the next week", SwipeDirection::Left, "2015-08-17", 1 },
        { "right: back again", SwipeDirection::Right, "2015-08-10", -1 },
        { "right: the week before", SwipeDirection::Right, "2015-08-03", -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.calls.clear();
        world.host().swipe(point(160, 40), c.direction);
        EXPECT_EQ(day(strip->startDate()), c.start);
        EXPECT_EQ(day(strip->selectedDate()), c.start);
        // The selected date moves with the week, but no "select" line is expected: the owner
        // learns of it through the three calls of a week change.
        EXPECT_EQ(recorder.calls, (std::vector<std::string> { std::string("before ") + c.start,
                                      "title " + std::to_string(c.sign > 0 ? 1 : 0), "changed" }));
        ASSERT_TRUE(strip->viewImageView());
        EXPECT_TRUE(strip->tileAt(0)->isSelected());
        // A second swipe inside the guard does nothing.
        world.settle(0.3);
        world.host().swipe(point(160, 40), c.direction);
        EXPECT_EQ(day(strip->startDate()), c.start);
        // With the 0.3 seconds above this makes 0.6, past the half-second guard, so the next
        // case's swipe is accepted.
        world.settle(0.3);
        EXPECT_FALSE(strip->isPrevNextProgress());
    }
}

TEST_F(Strip, DayFlagsOnlyEverMarkColumnsOfTheWeek)
{
    struct Case {
        const char* name;
        int column;
        int value;
    };
    // A column outside 0 to 6 or a value below 1 must leave no trace.
    const Case ignored[] = { { "column 7", 7, 1 }, { "column -1", -1, 1 }, { "value 0", 2, 0 }, { "value -3", 2, -3 } };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.name);
        strip->setDayFlag(c.column, c.value);
        // Reads one column past each end as well, where the getter has to answer 0.
        for (int i = -1; i <= 7; ++i)
            EXPECT_EQ(strip->getDayFlag(i), 0) << i;
    }
    // A positive value is stored as 1, so 5 reads back as 1, and a later 0 does not clear it.
    strip->setDayFlag(3, 5);
    strip->setDayFlag(3, 0);
    // Setting a flag does not stand in for this call: the marks on the tiles are checked after
    // they have been reloaded from the flags.
    strip->reloadTileMarks();
    EXPECT_EQ(strip->getDayFlag(3), 1);
    EXPECT_TRUE(strip->tileAt(3)->isMarked());
    EXPECT_FALSE(strip->tileAt(2)->isMarked());
}

TEST_F(Strip, HolidayAndWorkdayEntriesHighlightAndOnlyTodaysWeekFlashes)
{
    // The keys are dates and the week starts on the 10th, so these entries fall on columns 1, 2
    // and 3; column 0 has none.
    world.app->holidayFlags = { { "2015-08-11", Value(2) }, { "2015-08-12", Value(1) }, { "2015-08-13", Value(3) } };
    strip->reloadTileHolidayFlag();
    struct Case {
        int column;
        bool highlighted;
        const char* image;
    };
    // A value of 2 gives the workday image and 1 the holiday image. A value of 3 still highlights
    // the tile but has no image, so highlight and image are checked apart.
    const Case cases[] = { { 0, false, "" }, { 1, true, "workday_flag_right.png" }, { 2, true, "holiday_flag_right.png" },
        { 3, true, "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(strip->tileAt(c.column)->isHighlighted(), c.highlighted);
        EXPECT_EQ(strip->tileAt(c.column)->holidayFlagImageName(), c.image);
    }

    // Today's week: the tile pulses, and settles again.
    auto today = strip->tileAt(0);
    ASSERT_TRUE(today->isToday());
    strip->animationFlashTodayTileView();
    EXPECT_FLOAT_EQ(today->layer().shadowOpacity(), 0.8);
    // Half a second is enough for the pulse to fade back to nothing.
    world.settle(0.5);
    EXPECT_FLOAT_EQ(today->layer().shadowOpacity(), 0);

    world.host().swipe(point(160, 40), SwipeDirection::Left);
    world.settle(1);
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(strip->tileAt(i)->isToday()) << i;
    // With no tile for today in this week the call must leave all seven tiles as they are.
    strip->animationFlashTodayTileView();
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(strip->tileAt(i)->layer().shadowOpacity(), 0) << i;
}

// The week screen with marks, a holiday, a birthday and the day's rows:
// its labels and buttons, and each tile's weekday name on its band (the
// tile draws the name itself; taking the name away leaves the band).
TEST_F(WeekScreen, EveryTextOfTheScreenAndTheStripReadsInEachSkin)
{
    // Set before the first show(), so that the screen is laid out with real font measurements.
    setTextMeasurer(world.world(), std::make_shared<PangoTextMeasurer>());
    addSchedule(1, "全天培训", at(2015, 8, 10), true);
    addSchedule(2, "晨会", at(2015, 8, 10, 9));
    addSchedule(3, "周三午餐", at(2015, 8, 12, 12));
    store.birthdays = { at(2015, 8, 14) };
    store.pluginRows = { Value(ValueDictionary { { "title", Value("生日") }, { "text", Value("小明 30岁") } }) };
    world.app->holidayFlags = { { "2015-08-15", Value(2) }, { "2015-08-16", Value(1) } };
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        // The skin has to be in place before show(), which brings the screen up in it.
        world.app->skin = skin.skin;
        show();
        waitForLoader();
        EXPECT_FALSE(test::writeScreenshot(world.host(), std::string("week_view_") + skin.name + ".png").empty());
        // The lower bound keeps the check from passing on a screen that drew little or no text.
        EXPECT_GE(test::expectAllTextReadable(world.host(), *screen->view()), 5) << "the title and the day's rows";
        for (int column = 0; column < 7; ++column) {
            auto tile = screen->weekVw()->tileAt(column);
            ASSERT_TRUE(tile);
            // Kept before the callback below runs, because the callback overwrites the tile's
            // weekday.
            const std::int32_t weekday = tile->weekday();
            // The callback lets the helper draw the tile with and without its name, -1 being a
            // weekday with no name. The pixels that differ are the text.
            const auto contrast = test::drawnTextContrast(world.host(), *tile, [&](bool shown) {
                tile->setWeekday(shown ? weekday : -1);
                tile->setNeedsDisplay();
            });
            EXPECT_GE(contrast.ratio, 4.5) << tile->getWeekdayStrWithIndex(weekday) << ": " << contrast.describe();
            if (skin.skin == SkinManager::White)
                continue;
            // The white name stays on its band: on a blue tile any of it
            // below or above the band shows.
            const auto tileGround = tile->backgroundColor();
            tile->setBackgroundColor(UIColor::blueColor());
            tile->setNeedsDisplay();
            EXPECT_EQ(test::pixelsOffGround(world.host(), *tile,
                          [&](bool shown) {
                              tile->setWeekday(shown ? weekday : -1);
                              tile->setNeedsDisplay();
                          },
                          SkinManager::mainTextColor()->components()),
                0)
                << tile->getWeekdayStrWithIndex(weekday) << " spills off its band";
            tile->setBackgroundColor(tileGround);
            tile->setNeedsDisplay();
        }
    }
}

// Days are calendar days: across the spring change of New York the week
// keeps seven dates and the next week starts at its own midnight.
class StripAcrossDaylightSaving : public Strip {
protected:
    StripAcrossDaylightSaving() : Strip(0, "America/New_York") { }
};

TEST_F(StripAcrossDaylightSaving, TheWeekHoldsSevenDatesAndTheNextBeginsAtMidnight)
{
    // 8 March 2015 is a Sunday and the day New York's clocks go forward. With Monday first it is
    // the last day of the week that begins on 2 March.
    strip->setSelectedDate(at(2015, 3, 8));
    strip->loadStartDate();
    strip->reloadTileViews();
    EXPECT_EQ(day(strip->startDate()), "2015-03-02");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(strip->tileAt(i)->gregorianDate().day, 2 + i) << i;
    strip->moveNextWeek();
    // Compares the exact moment. That Sunday has 23 hours, so adding seven times 24 hours to 2
    // March would give 01:00 on 9 March and fail here.
    EXPECT_EQ(strip->startDate(), at(2015, 3, 9));
    // 23:00 on the last day is 6 days and 23 hours after the start and must still be column 6.
    EXPECT_EQ(strip->columnOf(at(2015, 3, 15, 23)), 6);
}

}
}
