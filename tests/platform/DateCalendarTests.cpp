/*
 * Checks the calendar both ways: an instant broken into fields, and fields, even unset or out of
 * range, put together into an instant. A calendar made without a zone takes the one of the current
 * TestWorld, so the world has to stand first. Most tables name a row with SCOPED_TRACE, convert it
 * and compare; where the exact instant matters, it is given in seconds since 1970. The last test
 * sends an instant through the CFGregorianDate functions instead, which keep fractions of a second
 * and number weekdays differently.
 */
#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/NSCalendar.h"
#include "tests/support/TestWorld.h"

namespace daymark {
namespace {

// 2012-12-21 10:00:00 in Beijing.
constexpr double beijingTenAm = 1356055200.0;

// Sets exactly the six fields that the tables ask back through their units mask, and leaves the
// rest undefined, so a result of components() can be compared whole.
NSDateComponents ymdhms(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    NSDateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return c;
}

TEST(DateCalendar, ComponentsOfADateInTheDeviceZone)
{
    test::TestWorld world;
    NSCalendar calendar(NSGregorianCalendar);
    auto c = calendar.components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit | NSMinuteCalendarUnit
            | NSSecondCalendarUnit | NSWeekdayCalendarUnit | NSWeekdayOrdinalCalendarUnit | NSWeekOfMonthCalendarUnit,
        NSDate::dateWithTimeIntervalSince1970(beijingTenAm + 5.75));
    EXPECT_EQ(c.year, 2012);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 21);
    EXPECT_EQ(c.hour, 10);
    EXPECT_EQ(c.minute, 0);
    EXPECT_EQ(c.second, 5);
    EXPECT_EQ(c.weekday, 6); // a Friday
    // (21 - 1) / 7 + 1 = 3: the third Friday of the month, whatever day weeks start on.
    EXPECT_EQ(c.weekdayOrdinal, 3);
    EXPECT_EQ(c.era, NSUndefinedDateComponent);
}

TEST(DateCalendar, NormalisesOutOfRangeFields)
{
    test::TestWorld world;
    NSCalendar calendar(NSGregorianCalendar);
    struct Case {
        const char* name;
        NSDateComponents in;
        NSDateComponents out;
    };
    // A field past its range carries into the next larger one. 23:75 on December 31 becomes 24:15
    // and so 00:15 on January 1; February 30 of 2013 lies two days past the 28th, so it is March
    // 2.
    const Case cases[] = {
        { "day 0 is the last day of the previous month", ymdhms(2012, 3, 0), ymdhms(2012, 2, 29) },
        { "day 0 of January", ymdhms(2013, 1, 0, 8), ymdhms(2012, 12, 31, 8) },
        { "month 13 is January of the next year", ymdhms(2012, 13, 5), ymdhms(2013, 1, 5) },
        { "month 0 is December of the year before", ymdhms(2012, 0, 5), ymdhms(2011, 12, 5) },
        { "negative minutes borrow from the hour", ymdhms(2012, 12, 21, 10, -5), ymdhms(2012, 12, 21, 9, 55) },
        { "minutes past 59 carry", ymdhms(2012, 12, 31, 23, 75), ymdhms(2013, 1, 1, 0, 15) },
        { "hour 24 is the next day", ymdhms(2012, 2, 28, 24), ymdhms(2012, 2, 29, 0) },
        { "February 30 of a common year", ymdhms(2013, 2, 30), ymdhms(2013, 3, 2) },
    };
    const unsigned units = NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit | NSMinuteCalendarUnit | NSSecondCalendarUnit;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calendar.components(units, calendar.dateFromComponents(c.in)), c.out);
    }
}

TEST(DateCalendar, UnsetFieldsTakeDefaults)
{
    test::TestWorld world;
    NSCalendar calendar(NSGregorianCalendar);
    // With only year and month set, the day counts as 1 and the time as 00:00:00; the undefined
    // marker must not enter the arithmetic as a number.
    NSDateComponents c;
    c.year = 2013;
    c.month = 5;
    NSDate date = calendar.dateFromComponents(c);
    EXPECT_EQ(date.timeIntervalSince1970(), 1367337600.0); // 2013-05-01 00:00 Beijing
}

TEST(DateCalendar, WallTimesInZonesWithDaylightSaving)
{
    test::TestWorld world;
    struct Case {
        const char* name;
        const char* zone;
        NSDateComponents in;
        double expected;
    };
    // A skipped wall time is read with the offset before the change: 02:30 at UTC+8 is 18:30 UTC,
    // which clocks show as 03:30 at UTC+9. A repeated one takes the daylight offset, an hour
    // before its second pass. The two New York midnights are 82800 s apart, a day of 23 hours.
    // Hour -12 of March 11 is noon of March 10, 43200 s before the later midnight.
    const Case cases[] = {
        { "Beijing in winter", "Asia/Shanghai", ymdhms(2012, 12, 21, 10), beijingTenAm },
        { "Beijing summer time of 1988 is UTC+9", "Asia/Shanghai", ymdhms(1988, 7, 1, 12), 583729200.0 },
        { "the skipped hour of 1986-05-04 moves on by the gap", "Asia/Shanghai", ymdhms(1986, 5, 4, 2, 30), 515529000.0 },
        { "the repeated hour of 1986-09-14 takes the first", "Asia/Shanghai", ymdhms(1986, 9, 14, 1, 30), 527013000.0 },
        { "New York midnight before the change", "America/New_York", ymdhms(2013, 3, 10), 1362891600.0 },
        { "New York midnight after the change", "America/New_York", ymdhms(2013, 3, 11), 1362974400.0 },
        { "New York skipped 02:30 is 03:30 daylight time", "America/New_York", ymdhms(2013, 3, 10, 2, 30), 1362900600.0 },
        { "New York repeated 01:30 is the daylight one", "America/New_York", ymdhms(2013, 11, 3, 1, 30), 1383456600.0 },
        { "New York negative hours roll back across the change", "America/New_York", ymdhms(2013, 3, 11, -12), 1362931200.0 },
        { "New York day 0 in daylight time", "America/New_York", ymdhms(2013, 4, 0, 12), 1364745600.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto zone = NSTimeZone::timeZoneWithName(c.zone);
        ASSERT_TRUE(zone);
        NSCalendar calendar(NSGregorianCalendar, *zone);
        EXPECT_EQ(calendar.dateFromComponents(c.in).timeIntervalSince1970(), c.expected);
    }
}

TEST(DateCalendar, ComponentsRoundTripInBothZones)
{
    struct Case {
        const char* zone;
        double start;
    };
    // The first start is 1986-01-01 00:00 in Beijing, so six years take in its summer times of
    // 1986 to 1991; the second is 2013-01-01 00:00 UTC.
    const Case cases[] = { { "Asia/Shanghai", 504892800.0 }, { "America/New_York", 1356998400.0 } };
    const unsigned units = NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit | NSMinuteCalendarUnit | NSSecondCalendarUnit;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        test::TestWorld world({ .timeZone = c.zone });
        NSCalendar calendar(NSGregorianCalendar);
        // Every 7 h 13 min 17 s over six years: all wall times but the
        // second pass of a repeated hour come back to the same instant.
        for (double t = c.start; t < c.start + 6 * 365 * 86400.0; t += 7 * 3600 + 13 * 60 + 17) {
            NSDate date = NSDate::dateWithTimeIntervalSince1970(t);
            NSDate back = calendar.dateFromComponents(calendar.components(units, date));
            // True in the hour after clocks go back, when the offset an hour ago was larger: at
            // 01:30 New York standard time on 2013-11-03 it was -14400 and is now -18000.
            // dateFromComponents picks the first pass, so a difference is allowed there.
            bool repeated = NSTimeZone::defaultTimeZone().secondsFromGMTForDate(date.dateByAddingTimeInterval(-3600)) > NSTimeZone::defaultTimeZone().secondsFromGMTForDate(date);
            if (back.timeIntervalSince1970() != t && !repeated)
                FAIL() << "no round trip at " << date.description();
        }
    }
}

TEST(DateCalendar, WeeksFollowTheFirstWeekday)
{
    test::TestWorld world;
    NSCalendar calendar(NSGregorianCalendar);
    // 2012-12-23 is a Sunday.
    NSDate sunday = calendar.dateFromComponents(ymdhms(2012, 12, 23, 12));
    const unsigned units = NSWeekCalendarUnit | NSWeekOfMonthCalendarUnit | NSWeekdayCalendarUnit | NSWeekdayOrdinalCalendarUnit;
    // Monday first: December 2012 starts on a Saturday, so its weeks are 1-2, 3-9, 10-16 and
    // 17-23, and the 23rd closes the fourth.
    calendar.setFirstWeekday(2);
    auto mondayFirst = calendar.components(units, sunday);
    EXPECT_EQ(mondayFirst.weekday, 1);
    EXPECT_EQ(mondayFirst.weekdayOrdinal, 4);
    EXPECT_EQ(mondayFirst.weekOfMonth, 4);
    EXPECT_EQ(mondayFirst.week, 52);
    // Sunday first: the weeks are 1, 2-8, 9-15, 16-22 and 23-29, so the same day now opens the
    // fifth. It stays in week 52 of the year, 51 full weeks after Sunday, January 1.
    calendar.setFirstWeekday(1);
    auto sundayFirst = calendar.components(units, sunday);
    EXPECT_EQ(sundayFirst.weekOfMonth, 5);
    EXPECT_EQ(sundayFirst.week, 52);

    // No day is set, so weekday and weekdayOrdinal choose it: the Fridays are 7, 14 and 21.
    NSDateComponents thirdFriday;
    thirdFriday.year = 2012;
    thirdFriday.month = 12;
    thirdFriday.weekday = 6;
    thirdFriday.weekdayOrdinal = 3;
    thirdFriday.hour = 10;
    EXPECT_EQ(calendar.dateFromComponents(thirdFriday).timeIntervalSince1970(), beijingTenAm);
}

TEST(DateCalendar, AddingComponents)
{
    test::TestWorld world({ .timeZone = "America/New_York" });
    NSCalendar calendar(NSGregorianCalendar);
    struct Case {
        const char* name;
        NSDateComponents from;
        NSDateComponents add;
        NSDateComponents expected;
    };
    // Parts left undefined add nothing; to add hours alone, the day and month before them must be
    // passed as undefined.
    auto amount = [](int days, int months = NSUndefinedDateComponent, int hours = NSUndefinedDateComponent) {
        NSDateComponents c;
        c.day = days;
        c.month = months;
        c.hour = hours;
        return c;
    };
    // Days and months move the wall clock, hours move the instant: noon plus a day is noon again
    // though 23 hours pass, noon plus 24 hours is 13:00. A month added to January 31 stops at
    // February 28 and does not roll into March.
    const Case cases[] = {
        { "a day over the spring change keeps the wall time", ymdhms(2013, 3, 9, 12), amount(1), ymdhms(2013, 3, 10, 12) },
        { "24 hours over the spring change", ymdhms(2013, 3, 9, 12), amount(NSUndefinedDateComponent, NSUndefinedDateComponent, 24), ymdhms(2013, 3, 10, 13) },
        { "a month from January 31 pins to February's end", ymdhms(2013, 1, 31, 8), amount(NSUndefinedDateComponent, 1), ymdhms(2013, 2, 28, 8) },
        { "minus one day over a year's start", ymdhms(2013, 1, 1), amount(-1), ymdhms(2012, 12, 31) },
    };
    const unsigned units = NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit | NSMinuteCalendarUnit | NSSecondCalendarUnit;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSDate result = calendar.dateByAddingComponents(c.add, calendar.dateFromComponents(c.from));
        EXPECT_EQ(calendar.components(units, result), c.expected);
    }
}

TEST(DateCalendar, ChineseCalendarFields)
{
    test::TestWorld world;
    NSCalendar chinese(NSChineseCalendar);
    // The year is a place in the cycle, from 1 to 60, not a running count: the current cycle
    // opened in 1984, and 2012 - 1984 + 1 = 29.
    auto c = chinese.components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, NSDate::dateWithTimeIntervalSince1970(beijingTenAm));
    // 壬辰年十一月初九: year 29 of the sixty-year cycle.
    EXPECT_EQ(c.year, 29);
    EXPECT_EQ(c.month, 11);
    EXPECT_EQ(c.day, 9);
}

TEST(DateCalendar, CFGregorianDateRoundTrip)
{
    test::TestWorld world;
    NSTimeZone zone = NSTimeZone::defaultTimeZone();
    // Absolute time counts seconds from 2001-01-01 00:00 UTC. The second of a CFGregorianDate is a
    // double, so the quarter survives, which components() would drop.
    CFAbsoluteTime at = CFDateGetAbsoluteTime(NSDate::dateWithTimeIntervalSince1970(beijingTenAm + 30.25));
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(at, zone);
    EXPECT_EQ(g.year, 2012);
    EXPECT_EQ(g.month, 12);
    EXPECT_EQ(g.day, 21);
    EXPECT_EQ(g.hour, 10);
    EXPECT_EQ(g.minute, 0);
    EXPECT_DOUBLE_EQ(g.second, 30.25);
    EXPECT_DOUBLE_EQ(CFGregorianDateGetAbsoluteTime(g, zone), at);
    EXPECT_EQ(CFAbsoluteTimeGetDayOfWeek(at, zone), 5); // Friday, Monday first
}

}
}
