// Festivals, solar terms and lunar labels in every zone of the system's
// zone list: a date's festivals, term and lunar date are the same in every
// zone, at every moment of that date there. The oracle is the C library's
// reading of the system's zone files (which moments make up a date in a
// zone) and the calendar rules themselves worked on the zone-free date: the
// Gregorian month and day, the weekday from the day count, the lunar date
// from the program's table, the term's day as the UTC+8 date of its moment.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/SolarTerm.h"
#include "tests/CalendarLib/StoreFiles.h"
#include "tests/support/SystemZones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::SystemZone;

GregorianDay plusDays(const GregorianDay& day, std::int64_t days)
{
    return GregorianDay::fromDayNumber(day.dayNumber() + days);
}

std::string code(const char* prefix, int month, int day)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%02d%02d", prefix, month, day);
    return text;
}

int daysOfMonth(int year, int month)
{
    return static_cast<int>(GregorianDay { year, month + 1, 1 }.dayNumber() - GregorianDay { year, month, 1 }.dayNumber());
}

// The festival table of the test's common.sqlite: a Gregorian row for
// every month and day ("公MMDD"), a lunar row for every lunar month and day
// ("农MMDD") and a weekday-of-month row for every month, week (5: the last)
// and weekday ("周MMnw"), so every date has festivals that name it.
std::vector<std::string> festivalTable()
{
    std::ostringstream rows;
    rows << "INSERT INTO festival (type, date, name) VALUES ";
    const char* separator = "";
    for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= 31; ++day) {
            const std::string date = code("", month, day);
            rows << separator << "(1,'" << date << "','公" << date << "')";
            separator = ",";
            if (day <= 30)
                rows << ",(3,'" << date << "','农" << date << "')";
        }
        for (int week = 1; week <= 5; ++week) {
            for (int weekday = 0; weekday < 7; ++weekday) {
                const std::string date = code("", month, week * 10 + weekday);
                rows << ",(2,'" << date << "','周" << date << "')";
            }
        }
    }
    return { "CREATE TABLE festival (id integer PRIMARY KEY, type integer, date text, name text)", rows.str(),
        "CREATE TABLE huangli (date integer, y text, j text, c text, s text, ch text, zc text, ts text)" };
}

// The festivals of the date by the rules alone.
std::vector<std::string> expectedFestivals(const GregorianDay& day)
{
    std::vector<std::string> names { "公" + code("", day.month, day.day) };
    const auto lunar = LunarCalendar::lunarDateOfDay(day);
    const auto tomorrow = LunarCalendar::lunarDateOfDay(plusDays(day, 1));
    if (lunar) {
        names.push_back("农" + code("", lunar->month, lunar->day));
        // The eve of a New Year that follows a 29th has no code of its own.
        if (tomorrow && tomorrow->month == 1 && tomorrow->day == 1 && !tomorrow->leap && lunar->day == 29)
            names.push_back("除夕");
    }
    const int weekday = static_cast<int>(((day.dayNumber() + 4) % 7 + 7) % 7); // 0 Sunday, 1970-01-01 a Thursday
    const int week = (day.day - 1) / 7 + 1;
    if (week <= 4)
        names.push_back("周" + code("", day.month, week * 10 + weekday));
    if (day.day + 7 > daysOfMonth(day.year, day.month))
        names.push_back("周" + code("", day.month, 50 + weekday));
    std::sort(names.begin(), names.end());
    return names;
}

// The term on the date: the one whose moment falls on it at UTC+8.
std::string expectedTerm(const GregorianDay& day)
{
    for (int term = (day.month - 1) * 2; term <= (day.month - 1) * 2 + 1; ++term) {
        const auto moment = SolarTerm::termMoment(day.year, term);
        if (!moment)
            continue;
        const auto chinaTime = static_cast<std::time_t>(std::floor(moment->timeIntervalSince1970())) + 8 * 3600;
        std::tm parts {};
        gmtime_r(&chinaTime, &parts);
        if (parts.tm_year + 1900 == day.year && parts.tm_mon + 1 == day.month && parts.tm_mday == day.day)
            return SolarTerm::termName(term);
    }
    return "";
}

std::string text(const GregorianDay& day)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", day.year, day.month, day.day);
    return buffer;
}

std::string text(const std::vector<std::string>& names)
{
    std::string joined;
    for (const auto& name : names)
        joined += name + " ";
    return joined;
}

// The days of the year on which the zone's offset changes and the day
// before each (the change may fall either side of midnight), and the days
// either side of a date the zone leaves out, by the C library.
std::vector<GregorianDay> changeDays(const SystemZone::Reading& zone, int year)
{
    std::vector<GregorianDay> days;
    const GregorianDay first { year, 1, 1 };
    long before = zone.wallOf(zone.instantOf(year, 1, 1, 12)).offset;
    for (GregorianDay day = plusDays(first, 1); day.year == year; day = plusDays(day, 1)) {
        const auto noon = zone.wallOf(zone.instantOf(day.year, day.month, day.day, 12));
        if (noon.offset != before) {
            days.push_back(plusDays(day, -1));
            days.push_back(day);
        }
        before = noon.offset;
    }
    return days;
}

// Rounds of the property: 1 under CI, more with DAYMARK_ZONE_PROPERTY_ROUNDS.
int propertyRounds()
{
    const char* rounds = std::getenv("DAYMARK_ZONE_PROPERTY_ROUNDS");
    return rounds ? std::max(1, std::atoi(rounds)) : 1;
}

struct DayCase {
    std::string zone;
    GregorianDay day;
};

class FestivalTermZonesTest : public test::StoreFilesTest {
protected:
    FestivalTermZonesTest() { makeDatabase(packageFile("common.sqlite"), festivalTable()); }
    ~FestivalTermZonesTest() override { world().setTimeZone("Asia/Shanghai"); }

    static std::vector<std::string> names(const ValueArray& festivals)
    {
        std::vector<std::string> found;
        for (const Value& festival : festivals)
            found.push_back(festival["name"].stringValue());
        std::sort(found.begin(), found.end());
        return found;
    }

    // One date in one zone: at its first moment, at noon and at its last
    // second there, the device in that zone reads the date's festivals,
    // term and lunar date. Answers whether every check held.
    bool check(const CalendarManager& manager, const DayCase& c)
    {
        const SystemZone zone(c.zone);
        const auto moments = zone.run([&](const SystemZone::Reading& reading) {
            const GregorianDay next = plusDays(c.day, 1);
            return std::vector<std::int64_t> { reading.midnightOf(c.day.year, c.day.month, c.day.day),
                reading.instantOf(c.day.year, c.day.month, c.day.day, 12),
                reading.midnightOf(next.year, next.month, next.day) - 1 };
        });
        world().setTimeZone(c.zone);
        const std::vector<std::string> festivals = expectedFestivals(c.day);
        const std::string term = expectedTerm(c.day);
        const auto lunar = LunarCalendar::lunarDateOfDay(c.day);
        bool held = true;
        for (const std::int64_t moment : moments) {
            const auto wall = zone.wallOf(moment);
            if (GregorianDay { wall.year, wall.month, wall.day }.dayNumber() != c.day.dayNumber())
                continue; // a noon the zone skipped
            SCOPED_TRACE(c.zone + " " + text(c.day) + " at " + std::to_string(wall.hour) + ":"
                + std::to_string(wall.minute) + " (" + std::to_string(moment) + ")");
            const NSDate date = NSDate::dateWithTimeIntervalSince1970(static_cast<double>(moment));
            const auto found = names(manager.listFestival(date));
            EXPECT_EQ(text(found), text(festivals)) << "the festivals";
            EXPECT_EQ(SolarTerm::getSolarTerm(date), term) << "the solar term";
            const auto read = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(date);
            const bool lunarHolds = read && lunar && read->year == lunar->year && read->month == lunar->month
                && read->day == lunar->day && read->leap == lunar->leap;
            EXPECT_TRUE(lunarHolds) << "the lunar date";
            held = held && found == festivals && SolarTerm::getSolarTerm(date) == term && lunarHolds;
        }
        return held;
    }
};

// Dates once failed, kept as they were printed: days whose midnight the
// zone skips, the days around a date a zone left out, and the far sides of
// the date line.
const DayCase kKeptDays[] = {
    { "America/Havana", { 2026, 3, 8 } },
    { "America/Santiago", { 2026, 9, 6 } },
    { "Asia/Beirut", { 2026, 3, 29 } },
    { "America/Asuncion", { 2024, 10, 6 } },
    { "Africa/Cairo", { 2026, 4, 24 } },
    { "Pacific/Apia", { 2011, 12, 29 } },
    { "Pacific/Apia", { 2011, 12, 31 } },
    { "Pacific/Kiritimati", { 2026, 2, 16 } },
    { "Pacific/Pago_Pago", { 2026, 2, 17 } },
    { "Asia/Kathmandu", { 1986, 1, 1 } },
    { "Australia/Lord_Howe", { 2026, 10, 4 } },
    { "America/St_Johns", { 2026, 11, 1 } },
};

TEST_F(FestivalTermZonesTest, KeptDaysReadAsTheirFestivalsTermsAndLunarDates)
{
    const CalendarManager manager;
    for (const auto& c : kKeptDays)
        check(manager, c);
}

// Every zone of the system's zone1970.tab, dates drawn across 1970-2037,
// half of them on days the zone's offset changes (or the day before).
// DAYMARK_ZONE_PROPERTY_ROUNDS runs more rounds of the draw.
TEST_F(FestivalTermZonesTest, EveryZoneReadsEachDatesFestivalsTermAndLunarDate)
{
    const std::vector<std::string> zones = test::zone1970Names();
    ASSERT_GT(zones.size(), 250u) << "the system's zone1970.tab";
    const std::uint32_t seed = 20261217;
    std::mt19937 random(seed);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    const int rounds = propertyRounds();
    const CalendarManager manager;
    int checked = 0;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& name : zones) {
            std::vector<GregorianDay> days;
            const SystemZone zone(name);
            const auto changes = zone.run([&](const SystemZone::Reading& reading) {
                std::vector<GregorianDay> found;
                for (int attempt = 0; attempt < 3 && found.empty(); ++attempt)
                    found = changeDays(reading, pick(1970, 2037));
                return found;
            });
            for (int i = 0; i < 2 && !changes.empty(); ++i)
                days.push_back(changes[static_cast<std::size_t>(pick(0, static_cast<int>(changes.size()) - 1))]);
            while (days.size() < 4)
                days.push_back(GregorianDay::fromDayNumber(
                    pick(static_cast<int>(GregorianDay { 1970, 1, 1 }.dayNumber()),
                        static_cast<int>(GregorianDay { 2037, 12, 31 }.dayNumber()))));
            for (const auto& day : days) {
                const DayCase c { name, day };
                ++checked;
                if (!check(manager, c)) {
                    ++failed;
                    std::cout << "failing case (keep it as a row): { \"" << name << "\", { " << day.year << ", "
                              << day.month << ", " << day.day << " } }\n";
                }
            }
        }
    }
    std::cout << "festival, term and lunar zones: " << checked << " dates over " << zones.size() << " zones, seed "
              << seed << ", " << rounds << " round(s), " << failed << " failed\n";
    EXPECT_EQ(failed, 0);
}

// The oracle's own check: its term days are the program's zone-free ones
// (the exception list has nothing to say in the test's world) and every
// term of the years falls on exactly one date.
TEST_F(FestivalTermZonesTest, TheOraclesTermDaysAreTheTermTable)
{
    for (int year = 1970; year <= 2037; ++year) {
        int terms = 0;
        for (GregorianDay day { year, 1, 1 }; day.year == year; day = plusDays(day, 1)) {
            const std::string term = expectedTerm(day);
            terms += term.empty() ? 0 : 1;
            EXPECT_EQ(term, SolarTerm::getSolarTerm(day)) << text(day);
        }
        EXPECT_EQ(terms, SolarTerm::kTermCount) << year;
    }
}

}
}
