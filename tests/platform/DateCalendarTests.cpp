#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/NSCalendar.h"
#include "tests/support/TestWorld.h"

namespace daymark {
namespace {

// 2012-12-21 10:00:00 in Beijing.
constexpr double beijingTenAm = 1356055200.0;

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
    NSDateComponents c;
    c.year = 2013;
    c.month = 5;
    NSDate date = calendar.dateFromComponents(c);
    EXPECT_EQ(date.timeIntervalSince1970(), 1367337600.0); // 2013-05-01 00:00 Beijing
}

TEST(DateCalendar, CFGregorianDateRoundTrip)
{
    test::TestWorld world;
    NSTimeZone zone = NSTimeZone::defaultTimeZone();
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
