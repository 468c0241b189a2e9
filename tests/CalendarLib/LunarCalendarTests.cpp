/*
 * Checks the lunar table and everything derived from it, from month lengths to repeating
 * notifications. The table tests come first, because both conversion directions count days with
 * those lengths and one wrong month would shift the dates after it. The conversion tests then go
 * from Gregorian day to lunar date and back, at the table's edges, in several time zones and for
 * each day the table covers. The last test checks that notifications repeating in the Chinese
 * calendar land on the same lunar dates.
 */
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/kits/LocalNotifications.h"
#include "tests/support/Dates.h"
#include "tests/support/TestWorld.h"

#include <cstdint>
#include <optional>
#include <string>

namespace daymark {
namespace {

// Lunar 1900/1/1, the first day that converts; the day before has no lunar date.
constexpr GregorianDay kFirstDay { 1900, 1, 31 };
// Lunar 2049/12/29, the last day that converts. The bound is inclusive.
constexpr GregorianDay kLastDay { 2050, 1, 22 };

// Turns a moment back into wall-clock fields, which lets a test check for local midnight directly.
// Only the units named in the mask are filled in, so a test that reads another field must add its
// flag here.
NSDateComponents localParts(NSDate date)
{
    return NSCalendar(NSGregorianCalendar)
        .components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit
                | NSMinuteCalendarUnit | NSSecondCalendarUnit,
            date);
}

using test::localTime;

TEST(LunarTable, YearLengthsAddUpToTheSpanOfTheTable)
{
    std::int64_t total = 0;
    for (int year = LunarCalendar::kFirstYear; year <= LunarCalendar::kLastYear; ++year)
        total += LunarCalendar::daysInLunarYear(year);
    EXPECT_EQ(total, 54779);
    // The 1 is added because both end days belong to the table. A wrong month length in a row
    // changes the sum, unless another error cancels it.
    EXPECT_EQ(kLastDay.dayNumber() - kFirstDay.dayNumber() + 1, total);
}

TEST(LunarTable, TellingRowsDecodeAsPublished)
{
    struct Case {
        int year;
        int leapMonth;
        int leapLength;
        int yearLength;
    };
    // A year's length includes its leap month: 2012 has 355 ordinary days plus 29, and 2017 has
    // 354 plus 30, both giving 384. A year without a leap month reports 0 for the month and for
    // its length.
    const Case cases[] = {
        { 1900, 8, 29, 384 },
        { 1901, 0, 0, 354 },
        { 2012, 4, 29, 384 },
        { 2017, 6, 30, 384 },
        { 2020, 4, 29, 384 },
        { 2023, 2, 29, 384 },
        // 2033: leap month 11, not 7 as the common copies of the table have it.
        { 2033, 11, 29, 384 },
        { 2048, 0, 0, 354 },
        { 2049, 0, 0, 355 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(LunarCalendar::leapMonthOfYear(c.year), c.leapMonth);
        EXPECT_EQ(LunarCalendar::daysInLeapMonth(c.year), c.leapLength);
        EXPECT_EQ(LunarCalendar::daysInLunarYear(c.year), c.yearLength);
    }
    // 2012: month 4 has 30 days, month 12 has 29 (so its day 29 is new year's eve).
    EXPECT_EQ(LunarCalendar::daysInLunarMonth(2012, 4), 30);
    EXPECT_EQ(LunarCalendar::daysInLunarMonth(2012, 12), 29);
    EXPECT_EQ(LunarCalendar::daysInLunarMonth(2012, 4, true), 29);
    // Given a month, daysInLunarYear answers for that month alone, not for the year.
    EXPECT_EQ(LunarCalendar::daysInLunarYear(2012, 4, true), 29);
    // Month 5 is not the leap month of 2012, so its leap form has length 0 while the ordinary
    // month has 30 days.
    EXPECT_EQ(LunarCalendar::daysInLunarMonth(2012, 5, true), 0);
    EXPECT_EQ(LunarCalendar::daysInLunarMonth(2012, 5, false), 30);
}

// Zero from leapMonthOfYear is ambiguous, as 1901 gives it too for having no leap month. A year's
// length tells the two apart: 354 for 1901, 0 for 1899.
TEST(LunarTable, QueriesOutsideTheTableAnswerZero)
{
    for (int year : { 1899, 2050, -1, 100000 }) {
        SCOPED_TRACE(year);
        EXPECT_EQ(LunarCalendar::leapMonthOfYear(year), 0);
        EXPECT_EQ(LunarCalendar::daysInLunarYear(year), 0);
        EXPECT_EQ(LunarCalendar::daysInLeapMonth(year), 0);
        EXPECT_EQ(LunarCalendar::daysInLunarMonth(year, 1), 0);
    }
    for (int month : { 0, 13, -1 })
        EXPECT_EQ(LunarCalendar::daysInLunarMonth(2012, month), 0) << month;
}

// The tests on this fixture expect midnights in China's time, so they depend on the zone it runs
// in. Tests for other zones build their own TestWorld.
class LunarConversion : public test::WorldTest { };

TEST_F(LunarConversion, GregorianDaysConvertToTheirLunarDates)
{
    struct Case {
        const char* name;
        GregorianDay solar;
        LunarDate lunar;
    };
    // The 2012 rows follow one another: month 4 ends on 05-20 with day 30, the leap month takes
    // the 29 days from 05-21 to 06-18, and month 5 begins on 06-19.
    const Case cases[] = {
        { "first day of the table", { 1900, 1, 31 }, { 1900, 1, 1, false } },
        { "last day of the table", { 2050, 1, 22 }, { 2049, 12, 29, false } },
        { "last day of month 4", { 2012, 5, 20 }, { 2012, 4, 30, false } },
        { "first day of leap month 4", { 2012, 5, 21 }, { 2012, 4, 1, true } },
        { "month after the leap month", { 2012, 6, 19 }, { 2012, 5, 1, false } },
        { "day 29 of a 29-day twelfth month", { 2013, 2, 9 }, { 2012, 12, 29, false } },
        { "lunar new year", { 2013, 2, 10 }, { 2013, 1, 1, false } },
        { "day 30 of leap month 6", { 2017, 8, 21 }, { 2017, 6, 30, true } },
        { "lunar new year 2012", { 2012, 1, 23 }, { 2012, 1, 1, false } },
    };
    const LunarCalendar& calendar = LunarCalendar::defaultLunarCalendarInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LunarCalendar::lunarDateOfDay(c.solar), c.lunar);
        // Any time of the local day gives the same lunar date.
        for (int hour : { 0, 12, 23 }) {
            // The early hour matters most: 00:59 in China is still the previous day in UTC, so a
            // conversion that took the UTC day would be one day short.
            const auto lunar = calendar.calcLunarDate(localTime(c.solar.year, c.solar.month, c.solar.day, hour, 59));
            ASSERT_TRUE(lunar);
            EXPECT_EQ(*lunar, c.lunar);
        }
        EXPECT_EQ(LunarCalendar::solarDayOfLunarDate(c.lunar), c.solar);
    }
}

TEST_F(LunarConversion, DaysOutsideTheTableHaveNoLunarDate)
{
    const LunarCalendar& calendar = LunarCalendar::defaultLunarCalendarInstance();
    // The first two days sit directly outside the table's edges, which catches a bound that is off
    // by one; the other two are far away.
    for (const GregorianDay& day : { GregorianDay { 1900, 1, 30 }, GregorianDay { 2050, 1, 23 },
             GregorianDay { 1800, 6, 1 }, GregorianDay { 2100, 1, 1 } }) {
        SCOPED_TRACE(day.year);
        EXPECT_FALSE(LunarCalendar::lunarDateOfDay(day));
        EXPECT_FALSE(calendar.calcLunarDate(localTime(day.year, day.month, day.day, 12, 0)));
    }
}

TEST_F(LunarConversion, LunarDatesOutsideTheTableHaveNoSolarDate)
{
    const LunarCalendar& calendar = LunarCalendar::defaultLunarCalendarInstance();
    // Each row breaks one rule: a year outside the table, a month outside 1 to 12, or a day
    // outside 1 to 30, the greatest length of a lunar month.
    const LunarDate cases[] = {
        { 1899, 12, 1, false },
        { 2050, 1, 1, false },
        { 2012, 0, 1, false },
        { 2012, 13, 1, false },
        { 2012, 1, 0, false },
        { 2012, 1, 31, false },
    };
    for (const auto& lunar : cases) {
        // The label is made from the invalid date itself, so getLunarMonthDayString has to cope
        // with months 0 and 13 and days 0 and 31.
        SCOPED_TRACE(lunar.getLunarMonthDayString() + " " + std::to_string(lunar.year));
        EXPECT_FALSE(calendar.calcSolarDate(lunar));
    }
}

TEST_F(LunarConversion, SolarDateIsLocalMidnightOfTheDay)
{
    const LunarCalendar& calendar = LunarCalendar::defaultLunarCalendarInstance();
    struct Case {
        const char* name;
        LunarDate lunar;
        GregorianDay solar;
    };
    // The first two rows differ only in the leap flag, which moves the result by the 30 days of
    // the ordinary month 4, from 04-21 to 05-21.
    const Case cases[] = {
        { "leap month 4", { 2012, 4, 1, true }, { 2012, 5, 21 } },
        { "regular month 4", { 2012, 4, 1, false }, { 2012, 4, 21 } },
        // Day 30 of a 29-day month does not exist (LunarReferenceTests);
        // kept on the month's last day only when asked.
        { "last day of the table", { 2049, 12, 29, false }, { 2050, 1, 22 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto date = calendar.calcSolarDate(c.lunar);
        ASSERT_TRUE(date);
        EXPECT_EQ(*date, localTime(c.solar.year, c.solar.month, c.solar.day, 0, 0));
    }
    // 2012-05-21 00:00 in Beijing.
    EXPECT_EQ(calendar.calcSolarDate({ 2012, 4, 1, true })->timeIntervalSince1970(), 1337529600.0);
}

// China kept summer time from 1986 to 1991; the midnight of such a day is
// at UTC+9, which a fixed +8 offset misses by an hour.
TEST_F(LunarConversion, SolarDateKeepsMidnightInChinasSummerTime)
{
    const LunarCalendar& calendar = LunarCalendar::defaultLunarCalendarInstance();
    const auto lunar = LunarCalendar::lunarDateOfDay({ 1988, 7, 1 });
    ASSERT_TRUE(lunar);
    const auto date = calendar.calcSolarDate(*lunar);
    ASSERT_TRUE(date);
    // With a fixed +8 offset the result would be 16:00 UTC, which reads as 01:00 on this day, so
    // the hour check below would fail.
    const NSDateComponents parts = localParts(*date);
    EXPECT_EQ(parts.year, 1988);
    EXPECT_EQ(parts.month, 7);
    EXPECT_EQ(parts.day, 1);
    EXPECT_EQ(parts.hour, 0);
    EXPECT_EQ(parts.minute, 0);
    // 1988-06-30 15:00 UTC.
    EXPECT_EQ(date->timeIntervalSince1970(), 583686000.0);
}

TEST(LunarConversionInOtherZones, SolarDateIsLocalMidnightAcrossDaylightSaving)
{
    for (const char* zone : { "America/New_York", "Europe/London", "Australia/Sydney", "Asia/Tokyo" }) {
        SCOPED_TRACE(zone);
        // The world is created inside the loop so that each zone is in force before the calendar
        // is fetched and dates are built. The calendar must follow the current zone, not one from
        // an earlier pass.
        test::TestWorld world({ .timeZone = zone });
        const LunarCalendar& calendar = LunarCalendar::defaultLunarCalendarInstance();
        // The first of every Gregorian month from 1970 to 2049: summer and
        // winter days on both sides of each change.
        for (int year = 1970; year <= 2049; ++year) {
            for (int month = 1; month <= 12; ++month) {
                const GregorianDay day { year, month, 1 };
                // Noon is used as input because it is well away from the clock changes and the
                // day's edges. The way back must still give midnight.
                const auto lunar = calendar.calcLunarDate(localTime(year, month, 1, 12, 0));
                ASSERT_TRUE(lunar);
                EXPECT_EQ(lunar, LunarCalendar::lunarDateOfDay(day));
                const auto date = calendar.calcSolarDate(*lunar);
                ASSERT_TRUE(date);
                const NSDateComponents parts = localParts(*date);
                const GregorianDay local { parts.year, parts.month, parts.day };
                // These two checks stop the test at the first bad day, since one wrong offset
                // could otherwise fail for hundreds of months.
                ASSERT_EQ(local, day) << year << "-" << month;
                ASSERT_EQ(parts.hour * 60 + parts.minute, 0) << year << "-" << month;
            }
        }
    }
}

TEST(LunarRoundTrip, EveryDayOfTheTableConvertsToLunarAndBack)
{
    int leapDays = 0;
    LunarDate previous;
    for (std::int64_t number = kFirstDay.dayNumber(); number <= kLastDay.dayNumber(); ++number) {
        const GregorianDay day = GregorianDay::fromDayNumber(number);
        const auto lunar = LunarCalendar::lunarDateOfDay(day);
        ASSERT_TRUE(lunar) << day.year << "-" << day.month << "-" << day.day;
        ASSERT_EQ(LunarCalendar::solarDayOfLunarDate(*lunar), day) << day.year << "-" << day.month << "-" << day.day;
        // Consecutive days step by one lunar day or start a month on day 1.
        if (number != kFirstDay.dayNumber() && lunar->day != 1) {
            ASSERT_EQ(lunar->day, previous.day + 1);
        }
        leapDays += lunar->leap ? 1 : 0;
        previous = *lunar;
    }
    // Adds up the leap months straight from the table, to compare with the days the conversion
    // flagged as leap. For 2012 both sides should gain 29.
    int leapMonthDays = 0;
    for (int year = LunarCalendar::kFirstYear; year <= LunarCalendar::kLastYear; ++year)
        leapMonthDays += LunarCalendar::daysInLeapMonth(year);
    EXPECT_EQ(leapDays, leapMonthDays);
}

// A notification repeating yearly or monthly in the lunar calendar comes
// back on the lunar dates of the program's own table, at its time of day
// in the device's zone.
TEST(LunarRepeats, NotificationsRepeatOnTheTablesLunarDates)
{
    struct Case {
        const char* name;
        const char* zone;
        LunarDate fireDay;
        int hour;
        unsigned unit;
        // The lunar date of the next fire; none when nothing follows.
        std::optional<LunarDate> next;
    };
    // A 30th of a month whose month of the same number next year has 29
    // days: the next year whose ordinary month of that number has 30.
    int shortYear = 0;
    int longMonth = 0;
    // Both loops stop at the first match, since shortYear doubles as the found flag; longMonth is
    // set together with it.
    for (int year = 2000; !shortYear && year < 2040; ++year) {
        for (int month = 1; !shortYear && month <= 12; ++month) {
            if (LunarCalendar::daysInLunarMonth(year, month) == 30 && LunarCalendar::daysInLunarMonth(year + 1, month) == 29) {
                shortYear = year;
                longMonth = month;
            }
        }
    }
    // Without a match longMonth would stay 0, whose length is 0 in each year, so the search below
    // would never reach 30.
    ASSERT_NE(shortYear, 0);
    int thirtyAgain = shortYear + 1;
    while (LunarCalendar::daysInLunarMonth(thirtyAgain, longMonth) != 30)
        ++thirtyAgain;

    // A yearly repeat keeps the day number: a 30th skips years in which the month has 29 days
    // instead of moving to the 29th. A leap month's date falls back to the ordinary month when the
    // next year has no such leap month. Monthly repeats treat the leap month as a month of its
    // own, going from 6 to leap 6 to 7.
    const Case cases[] = {
        // 正月二十 2026 (03-08) comes back on 2027-02-25, 正月 2027 beginning
        // on 02-06.
        { "正月二十", "Asia/Shanghai", { 2026, 1, 20, false }, 9, NSYearCalendarUnit, LunarDate { 2027, 1, 20, false } },
        { "正月二十 in New York", "America/New_York", { 2026, 1, 20, false }, 9, NSYearCalendarUnit,
            LunarDate { 2027, 1, 20, false } },
        // 2025 has a leap sixth month, 2026 none.
        { "闰六月十五", "Asia/Shanghai", { 2025, 6, 15, true }, 9, NSYearCalendarUnit, LunarDate { 2026, 6, 15, false } },
        { "a 30th", "Asia/Shanghai", { shortYear, longMonth, 30, false }, 9, NSYearCalendarUnit,
            LunarDate { thirtyAgain, longMonth, 30, false } },
        { "monthly into the leap month", "Asia/Shanghai", { 2025, 6, 15, false }, 8, NSMonthCalendarUnit,
            LunarDate { 2025, 6, 15, true } },
        { "monthly out of the leap month", "Europe/Berlin", { 2025, 6, 15, true }, 23, NSMonthCalendarUnit,
            LunarDate { 2025, 7, 15, false } },
        { "monthly into the new year", "Australia/Sydney", { 2026, 12, 1, false }, 0, NSMonthCalendarUnit,
            LunarDate { 2027, 1, 1, false } },
        { "the table's last year", "Asia/Shanghai", { 2049, 3, 3, false }, 9, NSYearCalendarUnit, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld world({ .timeZone = c.zone });
        const auto fireDay = LunarCalendar::solarDayOfLunarDate(c.fireDay);
        ASSERT_TRUE(fireDay);
        UILocalNotification repeating;
        repeating.fireDate = localTime(fireDay->year, fireDay->month, fireDay->day, c.hour);
        repeating.repeatInterval = c.unit;
        repeating.repeatCalendar = NSChineseCalendar;
        // The search starts from the fire date itself, so the answer has to be a later one.
        const auto next = nextFireDateOfLocalNotification(repeating, *repeating.fireDate);
        // A yearly repeat from 2049 would fall in 2050, which the table does not cover, so no
        // further fire is expected.
        if (!c.next) {
            EXPECT_FALSE(next);
            continue;
        }
        const auto nextDay = LunarCalendar::solarDayOfLunarDate(*c.next);
        ASSERT_TRUE(nextDay);
        // The hour is kept on the local clock, not as a fixed span of seconds. In New York
        // 2026-03-08 09:00 is already summer time, at UTC-4, while 2027-02-25 09:00 is at UTC-5.
        EXPECT_EQ(next, localTime(nextDay->year, nextDay->month, nextDay->day, c.hour));
    }
    // The published dates of the first row.
    EXPECT_EQ(LunarCalendar::solarDayOfLunarDate({ 2026, 1, 20, false }), (GregorianDay { 2026, 3, 8 }));
    EXPECT_EQ(LunarCalendar::solarDayOfLunarDate({ 2027, 1, 20, false }), (GregorianDay { 2027, 2, 25 }));
}

}
}
