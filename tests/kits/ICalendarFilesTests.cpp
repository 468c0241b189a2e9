#include "platform/foundation/NSCalendar.h"
#include "platform/kits/ICalendarFiles.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace daymark {
namespace {

using icalfiles::TimeBase;

// Every wall time of 2013 in steps of 20 minutes, turned into an instant by
// a zone's time base three ways: one base walked forward (remembering the
// spans it learns), one walked backward, and a fresh base for each. All
// must give the instant the lenient calendar gives, also where the wall
// time is skipped or comes twice: clocks that move by an hour, by half an
// hour, at midnight, or not at all.
TEST(ICalendarTimes, EveryWallTimeNamesTheInstantTheCalendarGives)
{
    test::TestWorld world;
    const char* const zones[] = { "America/New_York", "Australia/Sydney", "Australia/Lord_Howe", "America/Sao_Paulo",
        "Europe/London", "Asia/Shanghai" };
    constexpr int kStep = 20;
    constexpr int kSteps = 365 * 24 * 60 / kStep;
    auto wallAt = [](int step) {
        icaltimetype wall = icaltime_null_time();
        wall.year = 2013;
        wall.month = 1;
        wall.day = 1;
        icaltime_adjust(&wall, 0, 0, step * kStep, 0);
        return wall;
    };
    for (const char* name : zones) {
        SCOPED_TRACE(name);
        auto zone = NSTimeZone::timeZoneWithName(name);
        ASSERT_TRUE(zone);
        NSCalendar calendar(NSGregorianCalendar, *zone);
        std::vector<NSDate> expected(kSteps);
        for (int step = 0; step < kSteps; ++step) {
            const icaltimetype wall = wallAt(step);
            NSDateComponents c;
            c.year = wall.year;
            c.month = wall.month;
            c.day = wall.day;
            c.hour = wall.hour;
            c.minute = wall.minute;
            expected[std::size_t(step)] = calendar.dateFromComponents(c);
        }
        // A few wrong instants tell the fault; thousands would drown it.
        int wrong = 0;
        auto check = [&](const char* how, TimeBase& base, int step) {
            const NSDate got = base.toDate(wallAt(step));
            if (got != expected[std::size_t(step)] && ++wrong <= 5)
                ADD_FAILURE() << how << ": " << icaltime_as_ical_string(wallAt(step)) << " gave "
                              << got.timeIntervalSince1970() << ", the calendar "
                              << expected[std::size_t(step)].timeIntervalSince1970();
        };
        TimeBase forward;
        forward.zone = *zone;
        TimeBase backward = forward;
        for (int step = 0; step < kSteps; ++step) {
            check("walked forward", forward, step);
            check("walked backward", backward, kSteps - 1 - step);
            TimeBase fresh;
            fresh.zone = *zone;
            check("fresh", fresh, step);
        }
        EXPECT_EQ(wrong, 0);
    }
}

}
}
