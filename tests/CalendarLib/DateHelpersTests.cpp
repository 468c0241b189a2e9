/*
 * Checks the date functions of DateHelpers against instants worked out separately from them. The
 * helper at turns wall-clock text and a fixed UTC offset into an NSDate, and most tests loop over
 * a table of cases with SCOPED_TRACE, so a failure names its case. The tests on DateHelpersTest
 * depend on a world eight hours ahead of UTC whose clock stands at 2012-12-21 10:00 there; the
 * millisecond conversions need no world. A second fixture repeats day and month arithmetic in New
 * York, where the UTC offset can change inside a month or a day.
 */
#include "Library/CalendarLib/DateHelpers.h"

#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <limits>

namespace daymark {
namespace {

// The instant of the wall-clock text "yyyy-MM-dd HH:mm:ss" at a fixed UTC
// offset in hours, worked out without the calendar under test.
NSDate at(const char* text, int offsetHours = 8)
{
    // Zeroed first, because sscanf sets only the fields it reads and timegm looks at the others
    // too.
    std::tm wall {};
    int seconds = 0;
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &wall.tm_year, &wall.tm_mon, &wall.tm_mday, &wall.tm_hour, &wall.tm_min,
        &seconds);
    // A tm counts years from 1900 and months from 0, so 2012-12 is stored as 112 and 11.
    wall.tm_year -= 1900;
    wall.tm_mon -= 1;
    wall.tm_sec = seconds;
    // timegm reads the fields as UTC whatever zone the process is in. A clock ahead of UTC shows a
    // given time earlier, so the offset is subtracted: 10:00 at offset 8 is 02:00 UTC, and at
    // offset -4 it is 14:00 UTC.
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(timegm(&wall)) - offsetHours * 3600.0);
}

class DateHelpersTest : public test::WorldTest { };

TEST(DateHelpersMilliseconds, TruncateTowardZeroAndRoundTripWholeSeconds)
{
    struct Case {
        const char* name;
        double seconds;
        std::int64_t milliseconds;
    };
    // The first case tells truncation from rounding down: -0.0015 s is -1.5 ms, which must give -1
    // and not -2. On the positive side 0.9 ms gives 0, so it is not rounded to the nearest either.
    const Case cases[] = {
        { "1.5 ms before 1970", -0.0015, -1 },
        { "a fraction of a millisecond", 0.0009, 0 },
        { "half a second", 1356055200.5, 1356055200500 },
        { "before 1970", -86400.0, -86400000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toMilliSecond(NSDate::dateWithTimeIntervalSince1970(c.seconds)), c.milliseconds);
    }
    // Whole seconds at 1970, after it and before it; the negative value is the start of 1900 in
    // UTC.
    for (std::int64_t ms : { std::int64_t(0), std::int64_t(1356055200000), std::int64_t(-2208988800000) })
        EXPECT_EQ(toMilliSecond(dateFromMilliSecond(ms)), ms);
    // 1.5 has an exact binary form, so comparing doubles for equality is sound here.
    EXPECT_EQ(dateFromMilliSecond(1500).timeIntervalSince1970(), 1.5);
}

TEST(DateHelpersMilliseconds, EveryMillisecondSurvivesTheRoundTrip)
{
    // Stores write back times they read through dateFromMilliSecond; none may
    // come back a millisecond low. The first three did (toward zero) before.
    for (std::int64_t ms : { std::int64_t(1088130632409), std::int64_t(2162122426785), std::int64_t(-268801657298) })
        EXPECT_EQ(toMilliSecond(dateFromMilliSecond(ms)), ms);
    // The sweep starts at 1900 in UTC and covers about 127 years, into 2026. Each step is one
    // millisecond short of 20,000 seconds, so the last three digits move by one each time and
    // every remainder from 0 to 999 comes up 200 times.
    std::int64_t ms = -2208988800000;
    for (int step = 0; step < 200000; ++step, ms += 19999999)
        ASSERT_EQ(toMilliSecond(dateFromMilliSecond(ms)), ms);
}

// Times from outside may lie beyond 64-bit milliseconds: the conversion
// saturates instead of overflowing (NaN reads as 0).
TEST(DateHelpersMilliseconds, TimesBeyondSixtyFourBitsSaturate)
{
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        double seconds;
        std::int64_t milliseconds;
    };
    // The largest 64-bit value is 2^63 - 1, so 2^63 ms is just too big, while -2^63 ms is exactly
    // the smallest value. NaN needs its own case because it compares false with any bound, so a
    // plain clamp would let it through.
    const Case cases[] = {
        { "2^63 ms", 9223372036854775.808, most },
        { "-2^63 ms", -9223372036854775.808, least },
        { "far past", -1e300, least },
        { "infinity", std::numeric_limits<double>::infinity(), most },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 0 },
        { "an ordinary time", 1356055200.0, 1356055200000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toMilliSecond(NSDate::dateWithTimeIntervalSince1970(c.seconds)), c.milliseconds);
    }
}

TEST_F(DateHelpersTest, DateInformationBreaksDownInTheDeviceZone)
{
    DateInformation info = dateInformation(at("2012-12-21 10:07:05"));
    // Weekdays count from Sunday as 1, which makes Friday 6. Designated initialisers must follow
    // the order in which the members are declared, hence minute before hour; the same holds
    // wherever a DateInformation is written out.
    EXPECT_EQ(info, (DateInformation { .day = 21, .month = 12, .year = 2012, .weekday = 6, .minute = 7, .hour = 10,
                        .second = 5 }));
    // Just after midnight in Beijing is still the day before in UTC.
    EXPECT_EQ(dateInformation(at("2012-05-02 00:30:00")).day, 2);
}

TEST_F(DateHelpersTest, BuildersNormaliseOutOfRangeFields)
{
    struct Case {
        const char* name;
        DateInformation info;
        NSDate expected;
    };
    // Fields left out are zero, so the negative minute counts back from 00:00 on 1 January to
    // 23:59 the day before. The weekday has no say in the result: the plain case gives 3, although
    // 2013-01-05 is a Saturday.
    const Case cases[] = {
        { "plain", { .day = 5, .month = 1, .year = 2013, .weekday = 3, .minute = 20, .hour = 17, .second = 9 },
            at("2013-01-05 17:20:09") },
        { "day 0 is the last day of the month before", { .day = 0, .month = 3, .year = 2012 },
            at("2012-02-29 00:00:00") },
        { "month 13", { .day = 1, .month = 13, .year = 2012 }, at("2013-01-01 00:00:00") },
        { "negative minute", { .day = 1, .month = 1, .year = 2013, .minute = -1 }, at("2012-12-31 23:59:00") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dateFromDateInformation(c.info), c.expected);
        // The same fields read as UTC name a later instant than in a zone eight hours ahead:
        // 17:20:09 UTC comes 8 * 3600 seconds after 17:20:09 in Beijing.
        EXPECT_EQ(GMTDateFromDateInformation(c.info), c.expected.dateByAddingTimeInterval(8 * 3600));
    }
}

TEST_F(DateHelpersTest, GregorianDateDropsTheSeconds)
{
    NSDate date = at("2012-12-21 12:34:56");
    CFGregorianDate gregorian = getGregorianDate(date);
    EXPECT_EQ(gregorian.year, 2012);
    EXPECT_EQ(gregorian.month, 12);
    EXPECT_EQ(gregorian.day, 21);
    EXPECT_EQ(gregorian.hour, 12);
    EXPECT_EQ(gregorian.minute, 34);
    // getGregorianDate leaves this marker in place of the 56 seconds. dateFromCFGregorianDate has
    // to take it as no seconds, giving 12:34:00, and not add it to the time.
    EXPECT_EQ(gregorian.second, 2147483647.0);
    EXPECT_EQ(dateFromCFGregorianDate(gregorian), at("2012-12-21 12:34:00"));

    gregorian.hour = 0;
    gregorian.minute = 0;
    // An ordinary value for second is used, but its fraction is cut and not rounded: 30.9 gives
    // 30.
    gregorian.second = 30.9;
    EXPECT_EQ(dateFromCFGregorianDate(gregorian), at("2012-12-21 00:00:30"));
    // Day 0 steps back into the month before, here from December to 30 November.
    gregorian.day = 0;
    gregorian.second = 0;
    EXPECT_EQ(dateFromCFGregorianDate(gregorian), at("2012-11-30 00:00:00"));
    EXPECT_EQ(GMTDateFromCFGregorianDate(gregorian), at("2012-11-30 00:00:00", 0));
}

TEST_F(DateHelpersTest, MonthBoundaries)
{
    struct Case {
        const char* name;
        NSDate date;
        NSDate first;
        NSDate last;
    };
    // The two ends of the month treat the time differently. The first day keeps the hour and
    // minute and loses the seconds, while the last day is given at midnight: 05-17 08:45:30 yields
    // 05-01 08:45:00 and 05-31 00:00:00.
    const Case cases[] = {
        { "leap February", at("2012-02-10 10:30:00"), at("2012-02-01 10:30:00"), at("2012-02-29 00:00:00") },
        { "last minute of the year", at("2013-12-31 23:59:00"), at("2013-12-01 23:59:00"), at("2013-12-31 00:00:00") },
        { "seconds dropped", at("2013-05-17 08:45:30"), at("2013-05-01 08:45:00"), at("2013-05-31 00:00:00") },
        { "thirty days", at("2013-04-01 00:00:00"), at("2013-04-01 00:00:00"), at("2013-04-30 00:00:00") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstMonthDayOfDate(c.date), c.first);
        EXPECT_EQ(firstDayOfMonth(c.date), c.first);
        EXPECT_EQ(lastMonthDayOfDate(c.date), c.last);
        EXPECT_EQ(lastDayOfMonth(c.date), c.last);
    }

    NSDate date = at("2012-12-21 10:07:05");
    EXPECT_EQ(getDatePart(date), at("2012-12-21 00:00:00"));
    EXPECT_EQ(timelessDate(date), at("2012-12-21 00:00:00"));
    EXPECT_EQ(monthlessDate(date), at("2012-12-01 00:00:00"));
    // Unlike firstMonthDayOfDate, which would keep 10:07, this one gives midnight.
    EXPECT_EQ(firstOfCurrentMonthForDate(date), at("2012-12-01 00:00:00"));
    EXPECT_EQ(firstOfNextMonthForDate(date), at("2013-01-01 00:00:00"));
    // The world's clock stands at 2012-12-21 10:00 in Beijing.
    EXPECT_EQ(firstOfCurrentMonth(), at("2012-12-01 00:00:00"));
    // Like firstOfCurrentMonth, this takes no date and depends on the world's clock.
    EXPECT_EQ(lastOfCurrentMonth(), at("2012-12-31 00:00:00"));
}

TEST_F(DateHelpersTest, DaysInMonth)
{
    struct Case {
        const char* date;
        int days;
    };
    // 2000 is a leap year because 400 divides it; 1900 is not. Midnight on 2000-02-01 in Beijing
    // is still January in UTC, so a count made in the wrong zone would give 31 and not 29.
    const Case cases[] = {
        { "2000-02-01 00:00:00", 29 }, { "2000-02-29 23:59:59", 29 }, { "1900-02-15 12:00:00", 28 },
        { "2013-02-28 00:00:00", 28 }, { "2012-12-31 23:00:00", 31 }, { "2013-04-10 00:00:00", 30 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(daysInMonth(at(c.date)), c.days);
    }
}

TEST_F(DateHelpersTest, Weekdays)
{
    // The field weekday counts from Sunday as 1, mondayFirst from Monday as 1, so Sunday is 1 in
    // one and 7 in the other. The field ordinal says which occurrence of its weekday the day is
    // within the month: (day - 1) / 7 + 1, so the 21st gives 3 and the 31st gives 5.
    struct Case {
        const char* date;
        int weekday;
        int mondayFirst;
        const char* simple;
        int ordinal;
    };
    const Case cases[] = {
        { "2012-12-23 00:00:00", 1, 7, "日", 4 }, // Sunday
        { "2012-12-24 23:59:59", 2, 1, "一", 4 }, // Monday
        { "2012-12-21 10:00:00", 6, 5, "五", 3 }, // Friday
        { "2012-12-01 08:00:00", 7, 6, "六", 1 }, // Saturday
        { "2012-12-31 08:00:00", 2, 1, "一", 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        NSDate date = at(c.date);
        EXPECT_EQ(weekday(date), c.weekday);
        EXPECT_EQ(weekdayWithMondayFirst(date), c.mondayFirst);
        EXPECT_EQ(simpleChineseWeekdayStr(date), c.simple);
        EXPECT_EQ(dayOfWeekInMonth(date), c.ordinal);
    }
    EXPECT_EQ(ChineseWeekdayStr(at("2012-12-23 00:00:00")), "星期日");
    EXPECT_EQ(ChineseWeekdayStr(at("2012-12-21 00:00:00")), "星期五");
}

TEST_F(DateHelpersTest, SameDayAndDifferences)
{
    // Calendar days are compared, not elapsed time: 23:59:59 on the same date matches, yet the
    // instant one second before this midnight does not.
    NSDate morning = at("2012-12-21 00:00:00");
    EXPECT_TRUE(isSameDay(morning, at("2012-12-21 23:59:59")));
    EXPECT_FALSE(isSameDay(morning, at("2012-12-20 23:59:59")));
    EXPECT_TRUE(isToday(morning));
    EXPECT_FALSE(isToday(at("2012-12-22 00:00:00")));

    struct Case {
        const char* name;
        NSDate from;
        NSDate to;
        int days;
        int months;
    };
    // Days are whole 24-hour spans cut toward zero, so 47 hours give 1 and -47 hours give -1.
    // Months look only at year and month: two hours over New Year count as one month but no day.
    const Case cases[] = {
        { "partial day dropped", at("2012-12-21 10:00:00"), at("2012-12-23 09:00:00"), 1, 0 },
        { "backwards", at("2012-12-21 10:00:00"), at("2012-12-19 11:00:00"), -1, 0 },
        { "across the year", at("2012-12-31 23:00:00"), at("2013-01-01 01:00:00"), 0, 1 },
        { "months by their first days", at("2013-03-15 00:00:00"), at("2012-12-31 00:00:00"), -74, -3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(differenceInDaysTo(c.from, c.to), c.days);
        EXPECT_EQ(differenceInMonthsTo(c.from, c.to), c.months);
    }
}

TEST_F(DateHelpersTest, DescriptionStringsByPosition)
{
    struct Case {
        const char* text;
        std::optional<NSDate> expected;
    };
    // A date needs 10 characters and a time 16; a length in between, such as 13 or 15, gives
    // nothing instead of the date alone. The Chinese text has 11 characters but 17 bytes in UTF-8,
    // so counting bytes would wrongly find it long enough.
    const Case cases[] = {
        { "2013-01-05", at("2013-01-05 00:00:00") },
        { "2013-01-05 17:20", at("2013-01-05 17:20:00") },
        { "2013-01-05 17:20:45", at("2013-01-05 17:20:00") },
        // Texts too short for the positions read give no date.
        { "", std::nullopt },
        { "2013-1-5", std::nullopt },
        { "2013-01-05 17", std::nullopt },
        { "2013-01-05 17:2", std::nullopt },
        // Positions count characters, not bytes.
        { "2013年01月05日", std::nullopt },
        { "2013-01-05 17:20 星期六", at("2013-01-05 17:20:00") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dateFromDescriptionString(c.text), c.expected);
    }
    // The description is written in UTC, not in the device zone: 00:30 on 2 May in Beijing is
    // 16:30 on 1 May there.
    EXPECT_EQ(dateDescription(at("2012-05-02 00:30:00")), "2012-05-01");
}

TEST_F(DateHelpersTest, FullStyleParsing)
{
    EXPECT_EQ(dateFromFullStyleDateStr("2013-01-05"), std::optional<NSDate>(at("2013-01-05 00:00:00")));
    // The hyphens are part of the style; the same date with slashes is refused.
    EXPECT_EQ(dateFromFullStyleDateStr("2013/01/05"), std::nullopt);
    EXPECT_EQ(dateFromFullStyleDateStr(""), std::nullopt);
}

TEST_F(DateHelpersTest, NewTimeZoneKeepsTheWallClock)
{
    NSDate date = at("2012-12-21 10:00:00");
    // The clock reading stays and the instant moves: 10:00 in Beijing is 02:00 UTC, 10:00 in Tokyo
    // is 01:00 UTC, so the result lies one hour earlier.
    EXPECT_EQ(dateWithNewTimeZone(date, "Asia/Tokyo"), std::optional<NSDate>(at("2012-12-21 10:00:00", 9)));
    EXPECT_EQ(dateWithNewTimeZone(date, "UTC"), std::optional<NSDate>(at("2012-12-21 10:00:00", 0)));
    EXPECT_EQ(dateWithNewTimeZone(date, "Nowhere/Atlantis"), std::nullopt);
}

TEST_F(DateHelpersTest, CurrentDateTimeDropsTheFraction)
{
    // Moves the clock to 10:00:00.75, so the next line fails if the fraction is kept.
    clock().advance(0.75);
    EXPECT_EQ(currentDateTime(), at("2012-12-21 10:00:00"));
}

TEST_F(DateHelpersTest, Formatting)
{
    // A morning hour and minute below 10 show which formats pad with a zero: 09:05 in the
    // date-time styles, but a plain 9 from hourStr.
    NSDate date = at("2012-12-21 09:05:00");
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        { "yearStr", yearStr(date), "2012" },
        { "dayStr", dayStr(date), "21" },
        { "fullStyleDate", fullStyleDate(date), "2012-12-21" },
        { "fullStyleDateChinese", fullStyleDateChinese(date), "2012年12月21日" },
        { "fullStyleDateWithWeekDay", fullStyleDateWithWeekDay(date), "2012年12月21日 星期五" },
        { "fullStyleDateWithoutDay", fullStyleDateWithoutDay(date), "2012年12月" },
        { "fullStyleDateWithoutYear", fullStyleDateWithoutYear(date), "12-21" },
        { "fullStyleChineseDateWithoutYear", fullStyleChineseDateWithoutYear(date), "12月21日" },
        { "fullStyleDateWithSep", fullStyleDateWithSep(date, "/"), "2012/12/21" },
        { "yearMonthStrWithSep", yearMonthStrWithSep(date, "."), "2012.12" },
        { "fullStyleDateTime", fullStyleDateTime(date), "2012-12-21 09:05" },
        { "dateStringWithFormat", dateStringWithFormat(date, "HH:mm:ss"), "09:05:00" },
        { "monthStr", monthStr(date), "十二月" },
        { "monthYearString", monthYearString(date), "十二月 2012" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
    EXPECT_EQ(dayNumber(date), 21);
    EXPECT_EQ(hourStr(date), "9 上午");
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy/M/d");
    EXPECT_EQ(dateStringWithFormatter(date, formatter), "2012/12/21");
}

TEST_F(DateHelpersTest, ComponentsDetail)
{
    NSDateComponents components = dateComponentsDetail(at("2012-12-21 09:05:07"));
    EXPECT_EQ(components.year, 2012);
    EXPECT_EQ(components.month, 12);
    EXPECT_EQ(components.day, 21);
    EXPECT_EQ(components.hour, 9);
    EXPECT_EQ(components.minute, 5);
    EXPECT_EQ(components.second, 7);
    EXPECT_EQ(components.weekday, 6);
    // Weeks follow the zh_CN rules: they start on Monday and the first week
    // of a month or year may hold a single day (2012-01-01, a Sunday).
    EXPECT_EQ(components.weekOfMonth, 4);
    // 1 January 2012 alone is week 1, and Monday 2 January opens week 2. Monday 17 December comes
    // 350 days, or 50 weeks, later, so its week is 52.
    EXPECT_EQ(components.week, 52);
}

// The same cases in a zone with summer time, where a day is not always
// 86,400 seconds long.
class DateHelpersSummerTimeTest : public ::testing::Test {
protected:
    // Sets the device zone for the length of one test; gtest builds a new fixture object, and so a
    // new world, for each.
    test::TestWorld m_world { test::TestWorldOptions { .timeZone = "America/New_York" } };
};

TEST_F(DateHelpersSummerTimeTest, DayStartsAndMonthEnds)
{
    struct Case {
        const char* name;
        NSDate date;
        NSDate dayStart;
        NSDate first;
        NSDate last;
    };
    // New York is at -4 in summer and -5 in winter, and each result must use the offset of its own
    // day. From noon at -5 on 1993-10-31, midnight at -4 is 13 hours back, so subtracting the 12
    // hours on the clock would land on 01:00.
    const Case cases[] = {
        // Summer time ended at 02:00 on 1993-10-31, the last day of the month.
        { "25-hour last day", at("1993-10-15 12:00:00", -4), at("1993-10-15 00:00:00", -4),
            at("1993-10-01 12:00:00", -4), at("1993-10-31 00:00:00", -4) },
        { "on the long day", at("1993-10-31 12:00:00", -5), at("1993-10-31 00:00:00", -4),
            at("1993-10-01 12:00:00", -4), at("1993-10-31 00:00:00", -4) },
        { "month of the spring change", at("2013-03-20 08:45:30", -4), at("2013-03-20 00:00:00", -4),
            at("2013-03-01 08:45:00", -5), at("2013-03-31 00:00:00", -4) },
        { "month of the autumn change", at("2013-11-20 08:45:00", -5), at("2013-11-20 00:00:00", -5),
            at("2013-11-01 08:45:00", -4), at("2013-11-30 00:00:00", -5) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getDatePart(c.date), c.dayStart);
        EXPECT_EQ(firstMonthDayOfDate(c.date), c.first);
        EXPECT_EQ(lastMonthDayOfDate(c.date), c.last);
    }
    EXPECT_EQ(daysInMonth(at("1993-10-31 12:00:00", -5)), 31);
    EXPECT_EQ(firstOfNextMonthForDate(at("1993-10-31 12:00:00", -5)), at("1993-11-01 00:00:00", -5));
}

TEST_F(DateHelpersSummerTimeTest, DaysAcrossTheChange)
{
    // 2013-03-10 is only 23 hours long, yet noon to noon must still count as a full day.
    EXPECT_EQ(differenceInDaysTo(at("2013-03-09 12:00:00", -5), at("2013-03-10 12:00:00", -4)), 1);
    // The reverse case: this day has 25 hours, and the two instants lie 24:59:59 apart on the same
    // date.
    EXPECT_TRUE(isSameDay(at("2013-11-03 00:00:00", -4), at("2013-11-03 23:59:59", -5)));
    // Clocks jump from 02:00 to 03:00 that night, so this is the first instant after the gap.
    EXPECT_EQ(dateInformation(at("2013-03-10 03:00:00", -4)).hour, 3);
    EXPECT_EQ(dateFromDescriptionString("2013-03-10 03:30"), std::optional<NSDate>(at("2013-03-10 03:30:00", -4)));
    // Late on Sunday in New York it is already Monday, 04:30, in UTC; the device zone must decide.
    EXPECT_EQ(weekdayWithMondayFirst(at("2013-11-03 23:30:00", -5)), 7);
}

}
}
