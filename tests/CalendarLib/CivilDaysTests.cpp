#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "platform/foundation/NSTimeZone.h"
#include "tests/support/DateZones.h"
#include "tests/support/Dates.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace daymark {
namespace {

using test::kDateZones;
using test::localTime;

std::string text(const GregorianDay& day)
{
    return std::to_string(day.year) + "-" + std::to_string(day.month) + "-" + std::to_string(day.day);
}

// The stored form of a day is its 00:00 Beijing time (the packs' 元旦 2027
// is 1798732800000), whatever the device's zone.
TEST(CivilDays, AStoredDayIsTheBeijingMidnightOfItsDateInEveryZone)
{
    struct Case {
        GregorianDay day;
        std::int64_t stored;
    };
    const Case cases[] = {
        { { 2027, 1, 1 }, 1798732800000 },
        { { 2013, 1, 1 }, 1356969600000 },
        // Beijing kept summer time (UTC+9) in 1988.
        { { 1988, 7, 1 }, 583686000000 },
    };
    for (const char* zone : kDateZones) {
        test::TestWorld world({ .timeZone = zone });
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + text(c.day));
            EXPECT_EQ(toMilliSecond(storedInstantOfDay(c.day)), c.stored);
            EXPECT_EQ(storedDayLowerBoundMilliseconds(c.day), c.stored);
            EXPECT_EQ(storedDayOf(dateFromMilliSecond(c.stored)), c.day);
            const NSDate local = localDateOfStoredDay(dateFromMilliSecond(c.stored));
            EXPECT_EQ(local, localTime(c.day.year, c.day.month, c.day.day));
            EXPECT_EQ(toMilliSecond(storedDayOfLocalDate(local.dateByAddingTimeInterval(23 * 3600.0))), c.stored);
        }
    }
}

// Random dates made in one zone and read in another keep their date: a
// stored day through the local form and back, and an all-day time (a wall
// time of the zone it was saved in) as the same wall time here.
TEST(CivilDays, DatesMadeInOneZoneReadTheSameInAnother)
{
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> year(1901, 2049);
    std::uniform_int_distribution<int> month(1, 12);
    std::uniform_int_distribution<int> day(1, 28);
    std::uniform_int_distribution<int> hour(0, 23);
    for (int round = 0; round < 200; ++round) {
        const GregorianDay date { year(random), month(random), day(random) };
        const int wallHour = hour(random);
        const char* madeIn = kDateZones[random() % std::size(kDateZones)];
        const char* readIn = kDateZones[random() % std::size(kDateZones)];
        SCOPED_TRACE(text(date) + " " + std::to_string(wallHour) + ":00 made in " + madeIn + ", read in " + readIn);
        test::TestWorld world({ .timeZone = madeIn });
        const NSDate stored = storedDayOfLocalDate(localTime(date.year, date.month, date.day, wallHour));
        const NSDate allDay = localTime(date.year, date.month, date.day, wallHour);
        world.world().setTimeZone(readIn);
        EXPECT_EQ(localDayOf(localDateOfStoredDay(stored)), date);
        const NSDate here = allDayTimeInDeviceZone(allDay, std::string(madeIn));
        EXPECT_EQ(localDayOf(here), date);
        EXPECT_EQ(dateComponentsDetail(here).hour, wallHour) << "the same wall time, unless the zone skips it";
        EXPECT_EQ(dayInZone(allDay, std::string(madeIn)), date);
        EXPECT_EQ(allDayTimeInDeviceZone(allDay, std::string(readIn)), allDay) << "already in the device's zone";
    }
}

}
}
