/*
 * Shows a birthday picker in a test window, with today being 10 March 2013, and checks its wheels,
 * its labels, the answer it reports and the pixels it draws. The fixture builds a new picker for
 * each opening, while one recorder collects the delegate's answers for the whole test. Wheel rows
 * count from zero and the year wheel begins at 1900, so 10 March 2013 is rows 113, 2, 9. With the
 * year left out there are two wheels, month and day.
 */
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "plugins/birthday/BirthdayPickerView.h"
#include "tests/plugins/BirthdayTestDates.h"
#include "tests/views/CalendarViewsTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace daymark {
namespace {

using test::lunarDay;
using test::solarDay;

// 2013-03-10 10:00 in Beijing: lunar 2013 正月廿九.
constexpr double kMarch10th2013 = 1362880800.0;

// One delegate call, kept as values. Month and day count from one, unlike wheel rows, and they are
// lunar numbers when lunar is set. The year is 0 when ignoreYear is set.
struct Answer {
    std::int32_t year, month, day, hour, minute, second;
    bool lunar, ignoreYear;
    // The defaulted comparison covers each field, so one EXPECT_EQ checks the date, the time and
    // both flags together.
    bool operator==(const Answer&) const = default;
};

class Recorder : public BirthdayPickerViewDelegate {
public:
    void birthdayPickerView(BirthdayPickerView&, std::int32_t year, std::int32_t month, std::int32_t day,
        std::int32_t hour, std::int32_t minute, std::int32_t second, bool lunar, bool ignoreYear) override
    {
        answers.push_back({ year, month, day, hour, minute, second, lunar, ignoreYear });
    }
    std::vector<Answer> answers;
};

class BirthdayPicker : public ::testing::Test {
protected:
    BirthdayPicker()
    {
        // White behind the picker matters to the pixel test, which counts anything darker than
        // near white.
        root->setBackgroundColor(UIColor::whiteColor());
        w.window().addSubview(root);
    }

    // Opens a new picker with the boxes set before the date, so a lunar or yearless start is in
    // place when the view appears. Settling afterwards lets the slide finish, so frames and taps
    // refer to the resting position.
    void show(NSDate start, bool lunar, bool noYear)
    {
        picker = std::make_shared<BirthdayPickerView>();
        picker->setPickerDelegate(&recorder);
        picker->isLunar()->setChecked(lunar);
        picker->ignoreYear()->setChecked(noYear);
        picker->setSelectedDate(start);
        picker->animationShowOnView(root.get());
        w.settle();
    }
    // Walking the components also checks how many wheels there are: a missing or extra one changes
    // the vector's length.
    std::vector<int> rows()
    {
        std::vector<int> out;
        for (int c = 0; c < picker->pickerVw()->numberOfComponents(); ++c)
            out.push_back(picker->pickerVw()->numberOfRowsInComponent(c));
        return out;
    }
    std::vector<int> selectedRows()
    {
        std::vector<int> out;
        for (int c = 0; c < picker->pickerVw()->numberOfComponents(); ++c)
            out.push_back(picker->pickerVw()->selectedRowInComponent(c));
        return out;
    }
    // A finger turns a wheel to the row and lets go.
    void turn(int component, int row)
    {
        // Moving the wheel and telling the picker are separate calls here. The delegate method is
        // called by hand, with the wheel already on the new row.
        picker->pickerVw()->selectRow(row, component, false);
        picker->pickerViewDidSelectRowInComponent(*picker->pickerVw(), row, component);
    }
    std::string label(int component, int row)
    {
        // Passing null as the view to reuse asks for the row's label from scratch. A view that is
        // not a UILabel gives an empty string, so the comparison fails instead of the test
        // crashing.
        auto view = picker->pickerViewViewForRowForComponentReusingView(*picker->pickerVw(), row, component, nullptr);
        auto text = std::dynamic_pointer_cast<UILabel>(view);
        return text ? text->text() : "";
    }
    void tap(const UIView& view)
    {
        w.host().tap(view);
        w.settle();
    }

    // Declared first, so the world is built before the root view that the constructor adds to its
    // window, and destroyed after the other members.
    test::CalendarWorld w { kMarch10th2013 };
    std::shared_ptr<UIView> root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    std::shared_ptr<BirthdayPickerView> picker;
    Recorder recorder;
};

TEST_F(BirthdayPicker, ColumnsStopAtTodayAndOfferNoLeapMonth)
{
    // Lunar 2012 has a leap fourth month.
    ASSERT_EQ(LunarCalendar::leapMonthOfYear(2012), 4);
    struct Case {
        const char* name;
        NSDate start;
        bool lunar, noYear;
        std::vector<int> rows;
        std::vector<int> selected;
    };
    // The years 1900 to 2013 make 114 rows. In the current year the month and day wheels end at
    // today, hence 3 months and 10 days. The leap fourth month start lands on row 3 with 12 months
    // offered, and dates outside the range fall back to today, not to the nearest end.
    const Case cases[] = {
        { "solar this year", solarDay(2013, 3, 10), false, false, { 114, 3, 10 }, { 113, 2, 9 } },
        { "solar 2012 February", solarDay(2012, 2, 29), false, false, { 114, 12, 29 }, { 112, 1, 28 } },
        { "lunar this year", solarDay(2013, 3, 10), true, false, { 114, 1, 29 }, { 113, 0, 28 } },
        { "no year: February has 29", solarDay(2011, 2, 3), false, true, { 12, 29 }, { 1, 2 } },
        { "no year lunar: 30 days", lunarDay(2011, 6, 2), true, true, { 12, 30 }, { 5, 1 } },
        { "leap month starts on the ordinary one", lunarDay(2012, 4, 15, true), true, false,
            { 114, 12, LunarCalendar::daysInLunarMonth(2012, 4, false) }, { 112, 3, 14 } },
        { "a year before 1900 starts on today", solarDay(1899, 5, 5), false, false, { 114, 3, 10 }, { 113, 2, 9 } },
        { "a future day starts on today", solarDay(2013, 12, 25), false, false, { 114, 3, 10 }, { 113, 2, 9 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.start, c.lunar, c.noYear);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(selectedRows(), c.selected);
        // Takes the picker off the root, so the next case does not open on top of it.
        picker->removeFromSuperview();
    }
}

TEST_F(BirthdayPicker, RowsReadAsChineseDates)
{
    show(solarDay(2013, 3, 10), true, false);
    EXPECT_EQ(label(0, 113), "2013年");
    EXPECT_EQ(label(1, 0), "正月");
    EXPECT_EQ(label(2, 28), "廿九");
    // Twelve lunar months, the last one 腊月, never a leap one.
    show(lunarDay(2012, 4, 15, true), true, false);
    EXPECT_EQ(label(1, 3), "四月");
    EXPECT_EQ(label(1, 11), "腊月");
    EXPECT_EQ(label(2, 29), "三十");
    show(solarDay(2013, 3, 10), false, false);
    EXPECT_EQ(label(1, 2), "3月");
    EXPECT_EQ(label(2, 9), "10日");
}

TEST_F(BirthdayPicker, AChangeOfYearOrMonthKeepsTheDayWithinTheNewMonth)
{
    // A lunar year with a 30-day month followed by a 29-day one.
    int year = 2011, month = 0;
    // Stops at the first match. Since m ends at 11, m + 1 is still a month of the same year.
    for (int m = 1; m < 12 && !month; ++m) {
        if (LunarCalendar::daysInLunarMonth(year, m, false) == 30
            && LunarCalendar::daysInLunarMonth(year, m + 1, false) == 29)
            month = m;
    }
    // Zero means no such pair was found, and the lunar case below would then have no valid start.
    ASSERT_NE(month, 0);
    struct Case {
        const char* name;
        NSDate start;
        bool lunar;
        int component, row;
        Answer expected;
    };
    // A day too large for the new month becomes its last day. Going from 31 December 2012 to row
    // 113 cuts twice: 2013 ends at March, and March ends at the 10th. In the lunar case, month
    // counts from one, so used as a row it points at the following month.
    const Case cases[] = {
        { "31 January to February", solarDay(2011, 1, 31), false, 1, 1, { 2011, 2, 28, 0, 0, 0, false, false } },
        { "29 February 2012 to 2011", solarDay(2012, 2, 29), false, 0, 111, { 2011, 2, 28, 0, 0, 0, false, false } },
        { "December 2012 to this year", solarDay(2012, 12, 31), false, 0, 113, { 2013, 3, 10, 0, 0, 0, false, false } },
        { "lunar 30th to a 29-day month", lunarDay(year, month, 30), true, 1, month,
            { year, month + 1, 29, 0, 0, 0, true, false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder outlives each picker, so answers from the previous case must go first.
        recorder.answers.clear();
        show(c.start, c.lunar, false);
        turn(c.component, c.row);
        EXPECT_EQ(
            selectedRows(), (std::vector<int> { c.expected.year - 1900, c.expected.month - 1, c.expected.day - 1 }));
        // The wheels were checked before confirming; this checks that the reported answer agrees
        // with them and that the picker then leaves the root.
        tap(*picker->confirmButton());
        EXPECT_EQ(recorder.answers, std::vector<Answer> { c.expected });
        EXPECT_EQ(picker->superview(), nullptr);
    }
}

TEST_F(BirthdayPicker, TickingABoxStartsOverFromToday)
{
    show(solarDay(2000, 6, 15), false, false);
    struct Step {
        const char* name;
        bool lunarBox;
        std::vector<int> selected;
        Answer expected;
    };
    // The steps build on each other, so their order matters. The first tap drops 15 June 2000 and
    // gives lunar 2013-1-29, which is today; the second keeps lunar on and loses the year wheel.
    const Step steps[] = {
        { "lunar on", true, { 113, 0, 28 }, { 2013, 1, 29, 0, 0, 0, true, false } },
        { "no year on", false, { 0, 28 }, { 0, 1, 29, 0, 0, 0, true, true } },
        { "lunar off", true, { 2, 9 }, { 0, 3, 10, 0, 0, 0, false, true } },
        { "no year off", false, { 113, 2, 9 }, { 2013, 3, 10, 0, 0, 0, false, false } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        tap(step.lunarBox ? *picker->isLunar() : *picker->ignoreYear());
        EXPECT_EQ(selectedRows(), step.selected);
        // The time fields are filled in as zeros on both sides, so this compares the date and the
        // two boxes.
        EXPECT_EQ((Answer { picker->selectedYear, picker->selectedMonth, picker->selectedDay, 0, 0, 0,
                      picker->isLunar()->isChecked(), picker->ignoreYear()->isChecked() }),
            step.expected);
    }
}

TEST_F(BirthdayPicker, SlidesUpOverTheViewAndAwayWithoutAnAnswerOnCancel)
{
    struct Case {
        const char* name;
        bool byCover;
    };
    for (const Case c : { Case { "cancel", false }, Case { "cover", true } }) {
        SCOPED_TRACE(c.name);
        show(solarDay(2013, 3, 1), false, false);
        EXPECT_EQ(picker->superview(), root.get());
        // The root is 460 points high, so the resting picker touches its bottom edge.
        EXPECT_EQ(picker->frame().origin.y, 460 - picker->frame().size.height);
        EXPECT_FLOAT_EQ(picker->coverButton()->alpha(), 0.5);
        tap(c.byCover ? *picker->coverButton() : *picker->cancelButton());
        EXPECT_EQ(picker->superview(), nullptr);
        // Never cleared between the two cases, so an answer from either way of closing would show
        // up.
        EXPECT_TRUE(recorder.answers.empty());
    }
}


// Rows turned beyond a wheel's face stay on the face: the picker's strips
// above and below the faces show nothing but the picker's white.
TEST_F(BirthdayPicker, RowsShowOnlyOnTheWheelsFaces)
{
    struct Case {
        const char* name;
        NSDate start;
        bool lunar, noYear;
    };
    const Case cases[] = {
        { "today: rows only above", solarDay(2013, 3, 10), false, false },
        { "a middle day: rows above and below", solarDay(1990, 6, 15), false, false },
        { "lunar, no year", lunarDay(2011, 6, 14), true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.start, c.lunar, c.noYear);
        auto shot = w.host().snapshot();
        ASSERT_TRUE(shot);
        const CGFloat scale = shot->scale();
        const auto& wheels = *picker->pickerVw();
        // Converting to a null view gives window coordinates, which are then scaled to find the
        // wheels in the snapshot.
        const CGRect frame = wheels.convertRectToView(wheels.bounds(), nullptr);
        const int strip = int(4 * scale);
        // Rounding the top up and the bottom down leaves out pixel rows that the frame covers only
        // in part. At scale 2, a top of 100.3 points is 200.6 pixels and becomes 201.
        const int top = int(std::ceil(frame.origin.y * scale));
        const int bottom = int(std::floor((frame.origin.y + frame.size.height) * scale));
        int marked = 0;
        for (int y = top; y < bottom; ++y) {
            // Skips the middle, leaving 4 points at the top and at the bottom, or 8 pixel rows
            // each at scale 2.
            if (y >= top + strip && y < bottom - strip)
                continue;
            for (int x = 0; x < int(frame.size.width * scale); ++x) {
                const auto pixel = shot->colorAtPixel(x, y);
                // The margin of 0.05 per channel tolerates slight rounding of white, while one
                // darker channel is enough to mark a pixel.
                if (pixel.red < 0.95 || pixel.green < 0.95 || pixel.blue < 0.95)
                    ++marked;
            }
        }
        EXPECT_EQ(marked, 0);
        picker->removeFromSuperview();
    }
}

}
}
