#pragma once

#include "tests/support/ScopedEnvironment.h"

#include <cstdint>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace daymark::test {

// A zone as the C library reads the system's zone files (TZ set, tzset,
// mktime and localtime_r): the oracle of the date tests, which goes through
// none of the program's own conversions.
class SystemZone {
public:
    explicit SystemZone(std::string name)
        : m_name(std::move(name))
    {
    }

    struct Wall {
        int year { 0 };
        int month { 0 };
        int day { 0 };
        int hour { 0 };
        int minute { 0 };
        // Seconds east of UTC.
        long offset { 0 };
    };

    // The zone's reading while TZ names it (inside `run`).
    class Reading {
    public:
        // The instant of the wall time, seconds since 1970, with a skipped
        // or doubled hour resolved as mktime resolves it (tm_isdst -1).
        std::int64_t instantOf(int year, int month, int day, int hour = 0, int minute = 0) const
        {
            std::tm wall {};
            wall.tm_year = year - 1900;
            wall.tm_mon = month - 1;
            wall.tm_mday = day;
            wall.tm_hour = hour;
            wall.tm_min = minute;
            wall.tm_isdst = -1;
            return static_cast<std::int64_t>(std::mktime(&wall));
        }
        Wall wallOf(std::int64_t instant) const
        {
            const auto time = static_cast<std::time_t>(instant);
            std::tm local {};
            localtime_r(&time, &local);
            return Wall { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_gmtoff };
        }
        // Whether the instant is the first minute of the date (00:00, or the
        // first wall time after a skipped midnight).
        bool beginsDay(std::int64_t instant, int year, int month, int day) const
        {
            const Wall wall = wallOf(instant);
            if (wall.year != year || wall.month != month || wall.day != day)
                return false;
            const Wall before = wallOf(instant - 60);
            return (wall.hour == 0 && wall.minute == 0) || before.day != day;
        }
        // The first minute of the date.
        std::int64_t midnightOf(int year, int month, int day) const
        {
            std::int64_t instant = instantOf(year, month, day);
            // mktime may put a skipped midnight on the day before, or a
            // doubled one on its later copy.
            while (wallOf(instant).day != day)
                instant += 60;
            while (wallOf(instant - 60).day == day)
                instant -= 60;
            return instant;
        }
    };

    const std::string& name() const { return m_name; }

    // Runs fn(reading) with TZ naming the zone, then puts TZ back.
    template <class Fn> auto run(Fn&& fn) const
    {
        auto result = [&] {
            ScopedEnvironmentVariable zone("TZ", m_name);
            tzset();
            return fn(Reading {});
        }();
        tzset();
        return result;
    }

    std::int64_t instantOf(int year, int month, int day, int hour = 0, int minute = 0) const
    {
        return run([&](const Reading& zone) { return zone.instantOf(year, month, day, hour, minute); });
    }
    Wall wallOf(std::int64_t instant) const
    {
        return run([&](const Reading& zone) { return zone.wallOf(instant); });
    }
    bool beginsDay(std::int64_t instant, int year, int month, int day) const
    {
        return run([&](const Reading& zone) { return zone.beginsDay(instant, year, month, day); });
    }
    std::int64_t midnightOf(int year, int month, int day) const
    {
        return run([&](const Reading& zone) { return zone.midnightOf(year, month, day); });
    }

private:
    std::string m_name;
};

// The names of the system's zone1970.tab: every zone whose clocks have
// agreed since 1970, one per region.
inline std::vector<std::string> zone1970Names()
{
    std::vector<std::string> names;
    std::ifstream table("/usr/share/zoneinfo/zone1970.tab");
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream columns(line);
        std::string codes;
        std::string place;
        std::string name;
        if (std::getline(columns, codes, '\t') && std::getline(columns, place, '\t') && std::getline(columns, name, '\t'))
            names.push_back(name);
    }
    return names;
}

}
