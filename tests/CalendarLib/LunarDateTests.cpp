/*
 * Checks the text that LunarDate produces, from day, month and holiday names to the stem-branch
 * names of years, months and days. The tests walk tables of inputs and expected strings, with
 * values on both sides of a boundary and values out of range. The name tests depend only on the
 * fields of a LunarDate, while the stem-branch tests start from a solar date. The last test works
 * out its expected names itself from day numbers instead of reading them from a table.
 */
#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/NSCalendar.h"
#include "tests/support/Dates.h"
#include "tests/support/TestWorld.h"

#include <cstdint>
#include <string>

namespace daymark {
namespace {

using test::localTime;

TEST(LunarDate, IsZeroAfterConstruction)
{
    const LunarDate date;
    EXPECT_EQ(date, LunarDate::initWithDateInfo(0, 0, 0, false));
    // Year, month and day all differ here, so arguments stored in the wrong order would show.
    EXPECT_EQ(LunarDate::initWithDateInfo(2012, 4, 15, true), (LunarDate { 2012, 4, 15, true }));
}

TEST(LunarDate, DayNames)
{
    struct Case {
        int day;
        const char* name;
    };
    // The round tens break the pattern of their neighbours: 19 is 十九, 20 is 二十, and 21 changes
    // prefix to 廿一. Days outside 1 to 30 give an empty string.
    const Case cases[] = {
        { 1, "初一" },
        { 9, "初九" },
        { 10, "初十" },
        { 11, "十一" },
        { 19, "十九" },
        { 20, "二十" },
        { 21, "廿一" },
        { 29, "廿九" },
        { 30, "三十" },
        { 0, "" },
        { 31, "" },
        { -5, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(LunarDate::getLunarDayDisplay(c.day), c.name);
        EXPECT_EQ((LunarDate { 2012, 1, c.day, false }).getLunarDayDisplay(), c.name);
    }
}

TEST(LunarDate, MonthNames)
{
    struct Case {
        int month;
        bool leap;
        const char* bare;
        const char* withMonth;
    };
    // The member function returns the bare name and the static one of the same name appends 月, so
    // the two are not interchangeable. Month 13 with the leap flag must give an empty string, not
    // a lone 闰.
    const Case cases[] = {
        { 1, false, "正", "正月" },
        { 4, true, "闰四", "闰四月" },
        { 11, false, "十一", "十一月" },
        { 12, false, "腊", "腊月" },
        { 0, false, "", "" },
        { 13, true, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        EXPECT_EQ((LunarDate { 2012, c.month, 1, c.leap }).getLunarMonthDisplay(), c.bare);
        EXPECT_EQ(LunarDate::getLunarMonthDisplay(c.month, c.leap), c.withMonth);
    }
    EXPECT_EQ((LunarDate { 2012, 1, 1, false }).getLunarMonthDayString(), "正月初一");
    EXPECT_EQ((LunarDate { 2012, 4, 15, true }).getLunarMonthDayString(), "闰四月十五");
    EXPECT_EQ((LunarDate { 2012, 4, 1, true }).getLunarMonthDayString(), "闰四月初一");
    // An invalid month empties the whole string, even though day 1 has a name of its own.
    EXPECT_EQ((LunarDate { 2012, 13, 1, false }).getLunarMonthDayString(), "");
}

TEST(LunarDate, HolidaysIgnoreTheLeapFlag)
{
    struct Case {
        LunarDate date;
        const char* name;
    };
    const Case cases[] = {
        { { 2012, 1, 1, false }, "春节" },
        { { 2012, 1, 15, false }, "元宵" },
        { { 2012, 5, 5, false }, "端午" },
        { { 2012, 7, 7, false }, "七夕" },
        { { 2012, 8, 15, false }, "中秋" },
        { { 2012, 9, 9, false }, "重阳" },
        { { 2020, 4, 15, true }, "" },
        { { 2012, 12, 8, false }, "" },
        { { 2017, 9, 9, true }, "重阳" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.date.getLunarHoliday(), c.name);
    }
}

class StemBranch : public test::WorldTest { };

TEST_F(StemBranch, YearTurnsOnTheDayOfSpringBeginning)
{
    struct Case {
        GregorianDay day;
        int hour;
        const char* name;
    };
    // The year changes at midnight as 4 February 2012 begins: 23:00 the day before is still 辛卯.
    // Lunar new year, 23 January 2012, does not change it. 1864 and 1984 share 甲子 because they lie
    // 120 years apart, two full cycles.
    const Case cases[] = {
        { { 2012, 2, 3 }, 23, "辛卯" },
        { { 2012, 2, 4 }, 0, "壬辰" },
        { { 2012, 1, 23 }, 12, "辛卯" },
        { { 2013, 2, 3 }, 12, "壬辰" },
        { { 2013, 2, 4 }, 0, "癸巳" },
        { { 1984, 6, 1 }, 12, "甲子" },
        { { 1864, 3, 1 }, 12, "甲子" },
        // Before the 甲子 of 1864 the cycle runs on backwards.
        { { 1863, 3, 1 }, 12, "癸亥" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LunarDate::updateLunarYearData(localTime(c.day.year, c.day.month, c.day.day, c.hour, 0)), c.name);
    }
}

TEST_F(StemBranch, MonthTurnsOnTheFirstTermOfTheMonth)
{
    struct Case {
        GregorianDay day;
        const char* name;
    };
    // Stem and branch each advance one step a month. From 壬寅 in February 2012 to 壬子 in December is
    // ten steps, which brings the stem back to 壬 and moves the branch from 寅 to 子.
    const Case cases[] = {
        { { 1900, 1, 6 }, "丁丑月" },
        { { 1900, 1, 5 }, "丙子月" },
        { { 2012, 2, 3 }, "辛丑月" },
        { { 2012, 2, 4 }, "壬寅月" },
        { { 2012, 12, 6 }, "辛亥月" },
        { { 2012, 12, 7 }, "壬子月" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LunarDate::updateLunarMonthData(c.day.year, c.day.month, c.day.day), c.name);
    }
}

TEST(StemBranchDay, KnownDays)
{
    EXPECT_EQ(LunarDate::updateLunarDayData(2000, 1, 1), "戊午日");
    EXPECT_EQ(LunarDate::updateLunarDayData(1949, 10, 1), "甲子日");
}

// The day names run through the sixty-day cycle without a gap, over month,
// year and century ends and the leap days of 1900 (none) and 2000.
TEST(StemBranchDay, ConsecutiveDaysStepThroughTheCycle)
{
    // 1 October 1949 is a 甲子 day, position 0 of the cycle. 1 January 2000 comes 18354 days later,
    // and 18354 % 60 = 54 gives stem 4 and branch 6, 戊午, as in the test above.
    const std::int64_t origin = GregorianDay { 1949, 10, 1 }.dayNumber();
    const char* stems[] = { "甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸" };
    const char* branches[] = { "子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥" };
    for (std::int64_t number = GregorianDay { 1850, 1, 1 }.dayNumber();
         number <= GregorianDay { 2100, 12, 31 }.dayNumber(); ++number) {
        const GregorianDay day = GregorianDay::fromDayNumber(number);
        // The remainder is negative for days before the origin, so 60 is added before the second
        // remainder. The day before it gives -1, then 59, hence stem 9 and branch 11, 癸亥.
        const std::int64_t count = ((number - origin) % 60 + 60) % 60;
        const std::string expected = std::string(stems[count % 10]) + branches[count % 12] + "日";
        // ASSERT ends the test at the first wrong day, since one slip in the cycle could otherwise
        // report tens of thousands of failures.
        ASSERT_EQ(LunarDate::updateLunarDayData(day.year, day.month, day.day), expected)
            << day.year << "-" << day.month << "-" << day.day;
    }
}

}
}
