#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/NSTimeZone.h"
#include "tests/support/DateZones.h"
#include "tests/support/Dates.h"
#include "tests/support/SystemZones.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <iostream>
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

// Birth dates written at 00:00 of the date in the writer's zone, in every
// zone of the system's zone1970.tab (each zone's transition days among the
// dates), as the C library puts that midnight: with the row's month and
// day the date is the writer's exactly; from the instant alone it is the
// writer's for every offset from UTC-10 to UTC+13:45, a day late from
// UTC-10:15 and less, a day early from more than UTC+13:45.
TEST(CivilDays, BirthDatesWrittenAtAnyZonesMidnightReadAsTheWritersDate)
{
    const std::vector<std::string> zones = test::zone1970Names();
    ASSERT_GT(zones.size(), 250u) << "the system's zone1970.tab";
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::int64_t> anyDay(
        GregorianDay { 1970, 1, 1 }.dayNumber(), GregorianDay { 2037, 12, 31 }.dayNumber());
    std::size_t checked = 0;
    for (const auto& name : zones) {
        const test::SystemZone zone(name);
        zone.run([&](const test::SystemZone::Reading& reading) {
            std::vector<GregorianDay> days;
            for (int i = 0; i < 40; ++i)
                days.push_back(GregorianDay::fromDayNumber(anyDay(random)));
            // The days around the zone's changes of offset in two years.
            for (int year : { 1990, 2026 }) {
                long before = reading.wallOf(reading.instantOf(year, 1, 1, 12)).offset;
                for (GregorianDay day { year, 1, 2 }; day.year == year; day = GregorianDay::fromDayNumber(day.dayNumber() + 1)) {
                    const long offset = reading.wallOf(reading.instantOf(day.year, day.month, day.day, 12)).offset;
                    if (offset != before) {
                        days.push_back(GregorianDay::fromDayNumber(day.dayNumber() - 1));
                        days.push_back(day);
                    }
                    before = offset;
                }
            }
            for (const auto& day : days) {
                const std::int64_t midnight = reading.midnightOf(day.year, day.month, day.day);
                const long offset = reading.wallOf(midnight).offset;
                SCOPED_TRACE(name + " " + text(day) + " at UTC" + std::to_string(offset / 60) + " min");
                const NSDate stored = NSDate::dateWithTimeIntervalSince1970(static_cast<double>(midnight));
                EXPECT_EQ(writtenBirthDayOf(stored, day.month, day.day, false), day);
                const auto lunar = LunarCalendar::lunarDateOfDay(day);
                if (!lunar) {
                    ADD_FAILURE() << "no lunar date";
                    continue;
                }
                EXPECT_EQ(writtenBirthDayOf(stored, lunar->month, lunar->day, true), day);
                const std::int64_t shift = offset > 13 * 3600 + 45 * 60 ? -1 : offset <= -(10 * 3600 + 15 * 60) ? 1 : 0;
                EXPECT_EQ(writtenBirthDayOf(stored), GregorianDay::fromDayNumber(day.dayNumber() + shift));
                // The day queries' bound: the instant lies between the date's
                // bound and the next date's.
                const std::int64_t ms = midnight * 1000;
                const GregorianDay read = writtenBirthDayOf(stored);
                EXPECT_LE(writtenBirthDayLowerBoundMilliseconds(read), ms);
                EXPECT_GT(writtenBirthDayLowerBoundMilliseconds(GregorianDay::fromDayNumber(read.dayNumber() + 1)), ms);
                ++checked;
            }
            return 0;
        });
    }
    std::cout << checked << " birth dates over " << zones.size() << " zones, seed 20261217\n";
}

}
}
