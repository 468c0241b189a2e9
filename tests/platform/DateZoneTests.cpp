/*
 * Checks time zones and the CFGregorianDate functions that convert through them. The first tests
 * look a zone up by name or fixed offset and ask for its offset at an instant, or for the whole
 * span of time in which that offset holds. Another changes the clock and zone of a running
 * TestWorld and expects the next query to follow. The rest convert dates to absolute time and
 * back, with fields in and out of range.
 */
#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/NSTimeZone.h"
#include "tests/support/TestWorld.h"

#include <limits>
#include <string>

namespace daymark {
namespace {

// 2012-12-21 10:00:00 in Beijing.
constexpr double beijingTenAm = 1356055200.0;
// 1988-07-01 00:00 in Beijing, under that year's summer time (UTC+9).
constexpr double beijingSummer1988 = 583686000.0;

TEST(DateTimeZone, NamesOffsetsAndDaylightSaving)
{
    test::TestWorld world;
    EXPECT_EQ(NSTimeZone::defaultTimeZone().name(), "Asia/Shanghai");
    EXPECT_EQ(NSTimeZone::systemTimeZone().name(), "Asia/Shanghai");
    EXPECT_EQ(NSTimeZone::defaultTimeZone().secondsFromGMT(), 28800);
    // An unknown or empty name gives an empty optional, not a fallback zone.
    EXPECT_FALSE(NSTimeZone::timeZoneWithName("Nowhere/City"));
    EXPECT_FALSE(NSTimeZone::timeZoneWithName(""));

    // A zone made from an offset has no daylight saving: it stays at 28800 in the summer of 1988,
    // when Asia/Shanghai is at 32400. Its name is formed from the offset, and looking that name up
    // gives an equal zone. -12600 is three and a half hours, so offsets need not be whole hours.
    auto fixed = NSTimeZone::timeZoneForSecondsFromGMT(28800);
    EXPECT_EQ(fixed.name(), "GMT+0800");
    EXPECT_EQ(fixed.secondsFromGMTForDate(NSDate::dateWithTimeIntervalSince1970(beijingSummer1988)), 28800);
    EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(-12600).secondsFromGMT(), -12600);
    EXPECT_EQ(NSTimeZone::timeZoneWithName("GMT+0800"), fixed);

    struct Case {
        const char* zone;
        double at;
        int offset;
        bool daylight;
    };
    const Case cases[] = {
        { "Asia/Shanghai", beijingTenAm, 28800, false },
        { "Asia/Shanghai", beijingSummer1988, 32400, true },
        { "America/New_York", beijingTenAm, -18000, false },
        { "America/New_York", 1362931200.0, -14400, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.at));
        auto zone = NSTimeZone::timeZoneWithName(c.zone);
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->name(), c.zone);
        EXPECT_EQ(zone->secondsFromGMTForDate(NSDate::dateWithTimeIntervalSince1970(c.at)), c.offset);
        EXPECT_EQ(zone->isDaylightSavingTimeForDate(NSDate::dateWithTimeIntervalSince1970(c.at)), c.daylight);
    }
}

// Asked in this order, each span is either the one the thread remembers for
// the zone or one to be found afresh: before it, at its very end, back again.
TEST(DateTimeZone, OffsetSpansRunFromOneChangeOfTheZoneToTheNext)
{
    test::TestWorld world;
    const double infinity = std::numeric_limits<double>::infinity();
    // New York's changes around 2013 and Beijing's last, in 1991.
    constexpr double nov2012 = 1352008800.0;
    // 02:00 standard time in New York, the first instant with the new offset.
    constexpr double mar2013 = 1362898800.0;
    constexpr double nov2013 = 1383458400.0;
    constexpr double sep1991 = 684867600.0;
    struct Case {
        const char* zone;
        double at;
        double from;
        double to;
        int offset;
    };
    // A span includes its start but not its end: one second before mar2013 belongs to winter,
    // mar2013 itself to summer, and half a second before nov2013 still to summer. Where no change
    // follows, the end is infinity, as in Beijing after 1991; a fixed offset is unbounded on both
    // sides.
    const Case cases[] = {
        { "America/New_York", beijingTenAm, nov2012, mar2013, -18000 },
        { "America/New_York", mar2013 - 1, nov2012, mar2013, -18000 },
        { "America/New_York", mar2013, mar2013, nov2013, -14400 },
        { "America/New_York", nov2013 - 0.5, mar2013, nov2013, -14400 },
        { "America/New_York", beijingTenAm, nov2012, mar2013, -18000 },
        { "Asia/Shanghai", beijingTenAm, sep1991, infinity, 28800 },
        { "Asia/Shanghai", beijingSummer1988, 577216800.0, 589914000.0, 32400 },
        { "GMT+0800", beijingTenAm, -infinity, infinity, 28800 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.at));
        auto zone = NSTimeZone::timeZoneWithName(c.zone);
        ASSERT_TRUE(zone);
        auto span = zone->offsetSpanForDate(NSDate::dateWithTimeIntervalSince1970(c.at));
        EXPECT_EQ(span.from, c.from);
        EXPECT_EQ(span.to, c.to);
        EXPECT_EQ(span.secondsFromGMT, c.offset);
    }
}

TEST(DateTimeZone, FollowsTheWorldsZoneAndClock)
{
    test::TestWorld world({ .timeZone = "America/New_York" });
    // Without a date, secondsFromGMT answers for the world's present time. The clock starts in
    // winter; moved to noon of 2013-03-10, it gives the daylight offset, so the answer must not be
    // kept from the first call.
    EXPECT_EQ(NSTimeZone::defaultTimeZone().secondsFromGMT(), -18000);
    world.clock().set(1362931200.0);
    EXPECT_EQ(NSTimeZone::defaultTimeZone().secondsFromGMT(), -14400);
    world.world().setTimeZone("Asia/Shanghai");
    EXPECT_EQ(NSTimeZone::systemTimeZone().name(), "Asia/Shanghai");
}

TEST(DateGregorian, AbsoluteTimeConversions)
{
    test::TestWorld world;
    struct Case {
        const char* name;
        const char* zone;
        CFGregorianDate date;
        double since1970;
        int dayOfWeek;
    };
    // 2001-01-01 is a Monday, day 1, and Sunday is 7. The last row has the absolute time -0.5: it
    // must be rounded down, since cutting the fraction off towards zero would give January 1 where
    // December 31 is due.
    const Case cases[] = {
        { "the reference date", "GMT", { 2001, 1, 1, 0, 0, 0 }, kCFAbsoluteTimeIntervalSince1970, 1 },
        { "Beijing morning", "Asia/Shanghai", { 2012, 12, 21, 10, 0, 30.25 }, beijingTenAm + 30.25, 5 },
        { "a Sunday of Beijing summer time", "Asia/Shanghai", { 1988, 7, 3, 0, 0, 0 }, beijingSummer1988 + 2 * 86400, 7 },
        { "half a second before the reference date", "GMT", { 2000, 12, 31, 23, 59, 59.5 }, kCFAbsoluteTimeIntervalSince1970 - 0.5, 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto zone = *NSTimeZone::timeZoneWithName(c.zone);
        CFAbsoluteTime at = CFGregorianDateGetAbsoluteTime(c.date, zone);
        EXPECT_DOUBLE_EQ(at, c.since1970 - kCFAbsoluteTimeIntervalSince1970);
        CFGregorianDate back = CFAbsoluteTimeGetGregorianDate(at, zone);
        EXPECT_EQ(back.year, c.date.year);
        EXPECT_EQ(back.month, c.date.month);
        EXPECT_EQ(back.day, c.date.day);
        EXPECT_EQ(back.hour, c.date.hour);
        EXPECT_EQ(back.minute, c.date.minute);
        EXPECT_DOUBLE_EQ(back.second, c.date.second);
        EXPECT_EQ(CFAbsoluteTimeGetDayOfWeek(at, zone), c.dayOfWeek);
    }
}

TEST(DateGregorian, OutOfRangeFieldsRollOver)
{
    test::TestWorld world({ .timeZone = "America/New_York" });
    NSTimeZone zone = NSTimeZone::defaultTimeZone();
    struct Case {
        const char* name;
        CFGregorianDate in;
        CFGregorianDate out;
    };
    // The fields go to an instant and back, so the output shows where they landed. Minute -1 of
    // January 1 borrows from hour, day, month and year to reach 23:59 on December 31; 02:30 in the
    // skipped hour moves on to 03:30.
    const Case cases[] = {
        { "day 0", { 2012, 3, 0, 8, 0, 0 }, { 2012, 2, 29, 8, 0, 0 } },
        { "month 13", { 2012, 13, 1, 0, 0, 0 }, { 2013, 1, 1, 0, 0, 0 } },
        { "negative minutes", { 2013, 1, 1, 0, -1, 0 }, { 2012, 12, 31, 23, 59, 0 } },
        { "skipped wall time", { 2013, 3, 10, 2, 30, 0 }, { 2013, 3, 10, 3, 30, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFGregorianDate out = CFAbsoluteTimeGetGregorianDate(CFGregorianDateGetAbsoluteTime(c.in, zone), zone);
        EXPECT_EQ(out.year, c.out.year);
        EXPECT_EQ(out.month, c.out.month);
        EXPECT_EQ(out.day, c.out.day);
        EXPECT_EQ(out.hour, c.out.hour);
        EXPECT_EQ(out.minute, c.out.minute);
    }
}

}
}
