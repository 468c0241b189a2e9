// All-day schedules and their alarms in every zone of the system's zone
// list, checked against the C library's reading of the zone files: an
// all-day schedule's start, stop and exceptions are dates, the same in every
// zone whoever wrote them; an all-day alarm rings at its wall time on its
// date in the zone the device is in.

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/FriendScheduleExpander.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "platform/kits/LocalNotifications.h"
#include "tests/CalendarLib/StoreTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <ostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace daymark {
namespace {

using namespace std::chrono_literals;

// A date and a wall time, as the C library's broken-down time has them.
struct Wall {
    int year { 1970 };
    int month { 1 };
    int day { 1 };
    int hour { 0 };
    int minute { 0 };
    int second { 0 };
    bool operator==(const Wall&) const = default;
    bool sameDate(const Wall& other) const { return year == other.year && month == other.month && day == other.day; }
};

std::string text(const Wall& w)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", w.year, w.month, w.day, w.hour, w.minute,
        w.second);
    return buffer;
}

void PrintTo(const Wall& w, std::ostream* out) { *out << text(w); }

// The broken-down time of a wall time, and back.
std::tm partsOf(const Wall& w)
{
    std::tm parts {};
    parts.tm_year = w.year - 1900;
    parts.tm_mon = w.month - 1;
    parts.tm_mday = w.day;
    parts.tm_hour = w.hour;
    parts.tm_min = w.minute;
    parts.tm_sec = w.second;
    return parts;
}
Wall wallOfParts(const std::tm& parts)
{
    return { parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec };
}

// Whole days and seconds added to a wall time by the calendar alone (no
// zone): a day before 09:00 is 09:00 of the day before.
Wall shifted(Wall w, std::int64_t days, std::int64_t seconds = 0)
{
    std::tm parts = partsOf(w);
    const std::time_t moved = timegm(&parts) + static_cast<std::time_t>(days * 86400 + seconds);
    gmtime_r(&moved, &parts);
    return wallOfParts(parts);
}

// The oracle: zones as the C library reads them (TZ and tzset over the
// system's zone files), taking nothing from the program's conversions.
class LibcZones {
public:
    LibcZones()
    {
        if (const char* tz = std::getenv("TZ"))
            m_saved = tz;
    }
    ~LibcZones()
    {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    void use(const std::string& zone)
    {
        if (zone == m_current)
            return;
        setenv("TZ", zone.c_str(), 1);
        tzset();
        m_current = zone;
    }

    Wall wallOf(std::time_t t) const
    {
        std::tm parts {};
        localtime_r(&t, &parts);
        return wallOfParts(parts);
    }
    long offsetAt(std::time_t t) const
    {
        std::tm parts {};
        localtime_r(&t, &parts);
        return parts.tm_gmtoff;
    }

    // The first instant whose local time is the wall time. A wall time the
    // zone skips is read as the clock going on past the gap: what mktime
    // makes of it with tm_isdst = -1 where summer time begins (it prefers
    // the reading that falls in summer time); where a zone changes its
    // standard offset, mktime's reading depends on its earlier calls and
    // may fall on the day before, so the oracle says the rule itself.
    std::time_t instantOf(const Wall& w) const
    {
        std::tm parts = partsOf(w);
        parts.tm_isdst = -1;
        std::tm copy = parts;
        const std::time_t made = std::mktime(&copy);
        std::tm utc = parts;
        const std::time_t asUtc = timegm(&utc);
        std::optional<std::time_t> first;
        for (int d = -2; d <= 2; ++d) {
            const std::time_t candidate = asUtc - offsetAt(made + d * 86400);
            if (wallOf(candidate) == w && (!first || candidate < *first))
                first = candidate;
        }
        if (first)
            return *first;
        const std::time_t goingOn = asUtc - offsetAt(asUtc - 2 * 86400);
        if (copy.tm_isdst > 0)
            EXPECT_EQ(made, goingOn) << "mktime's reading of the skipped " << text(w);
        return goingOn;
    }

    // The dates on which the zone's offset changes in the year (the date
    // the change happens on, and the day before, whose length it sets).
    std::vector<Wall> changeDays(int year) const
    {
        std::tm start {};
        start.tm_year = year - 1900;
        start.tm_mday = 1;
        std::tm end = start;
        end.tm_year += 1;
        std::vector<Wall> days;
        const std::time_t stop = timegm(&end) + 86400;
        constexpr std::time_t step = 12 * 3600;
        for (std::time_t t = timegm(&start) - 86400; t < stop; t += step) {
            if (offsetAt(t) == offsetAt(t + step))
                continue;
            std::time_t lo = t;
            std::time_t hi = t + step;
            while (hi - lo > 1) {
                const std::time_t mid = lo + (hi - lo) / 2;
                (offsetAt(mid) == offsetAt(lo) ? lo : hi) = mid;
            }
            const Wall at = wallOf(hi);
            const Wall date { at.year, at.month, at.day };
            days.push_back(shifted(date, -1));
            days.push_back(date);
        }
        return days;
    }

private:
    std::optional<std::string> m_saved;
    std::string m_current;
};

std::time_t secondsOf(NSDate date) { return static_cast<std::time_t>(std::floor(date.timeIntervalSince1970())); }
NSDate dateOf(std::time_t t) { return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(t)); }

// Every zone of the system's list of zones (one per region since 1970).
std::vector<std::string> systemZones()
{
    std::ifstream list("/usr/share/zoneinfo/zone1970.tab");
    std::vector<std::string> zones;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string codes, coordinates, zone;
        std::getline(fields, codes, '\t');
        std::getline(fields, coordinates, '\t');
        std::getline(fields, zone, '\t');
        if (!zone.empty())
            zones.push_back(zone);
    }
    return zones;
}

// Who wrote the schedule, and so the form its times are in.
enum class Writer {
    // This program, in the writer's zone: wall times of the zone it names.
    Program,
    // An older client: Beijing wall times, no zone named.
    OlderClient,
    // A client that follows the documented forms in any zone: wall times of
    // its zone, which it names.
    DocumentedClient,
};

const char* nameOf(Writer writer)
{
    switch (writer) {
    case Writer::Program:
        return "this program";
    case Writer::OlderClient:
        return "an older client";
    case Writer::DocumentedClient:
        return "a documented client";
    }
    return "";
}

struct Case {
    Writer writer;
    std::string writtenIn;
    std::string readIn;
    Wall first;
    int lastDay;    // days after the first: the stop's date
    int exceptDay;  // days after the first: the excepted date
};

std::string describe(const Case& c, std::uint32_t seed)
{
    return std::string("seed ") + std::to_string(seed) + ": " + nameOf(c.writer) + " in " + c.writtenIn
        + ", read in " + c.readIn + ", daily from " + text(c.first) + " to +" + std::to_string(c.lastDay)
        + " except +" + std::to_string(c.exceptDay);
}

constexpr std::int32_t kAlarmTimes[] = { 0, 9 * 3600, 23 * 3600 + 30 * 60 };
constexpr std::int32_t kBeforeMinutes[] = { 0, 60, 1440 };

class AllDayZonesTest : public test::StoreTest {
protected:
    // The expansion asks the day index of the package.
    AllDayZonesTest()
        : StoreTest({ "lunar_solar.sqlite" })
    {
    }
    ~AllDayZonesTest() override { setDeviceTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai")); }

    void setZone(const std::string& zone)
    {
        const auto known = NSTimeZone::timeZoneWithName(zone);
        ASSERT_TRUE(known) << "the system's zone " << zone;
        setDeviceTimeZone(*known);
    }

    // Whether the zone has each of the dates around the case: a date the
    // zone left out altogether (Samoa's 2011-12-30) has no wall time to put
    // anything at, and a case over it is drawn again.
    bool hasEveryDate(const std::string& zone, const Wall& from, int days)
    {
        m_libc.use(zone);
        for (int i = -1; i <= days + 1; ++i) {
            const Wall noon = shifted(from, i, 12 * 3600);
            if (!m_libc.wallOf(m_libc.instantOf(noon)).sameDate(noon))
                return false;
        }
        return true;
    }

    // The schedule as its writer stores it, built with the C library.
    std::shared_ptr<Schedule> written(const Case& c)
    {
        const std::string zone = c.writer == Writer::OlderClient ? "Asia/Shanghai" : c.writtenIn;
        m_libc.use(zone);
        auto s = schedule("每日");
        s->allDayEvent = true;
        s->repeatType = Schedule::kRepeatDaily;
        s->repeatFrequency = 1;
        if (c.writer != Writer::OlderClient)
            s->timezone = zone;
        s->startTime = dateOf(m_libc.instantOf(shifted(c.first, 0, 9 * 3600)));
        s->repeatStopTime = dateOf(m_libc.instantOf(shifted(c.first, c.lastDay, 23 * 3600 + 59 * 60 + 59)));
        s->except.push_back(
            ScheduleExcept::scheduleExceptWithExceptDate(dateOf(m_libc.instantOf(shifted(c.first, c.exceptDay)))));
        if (c.writer == Writer::Program) {
            // What the editor and the import store, from the dates here.
            setZone(c.writtenIn);
            const GregorianDay first { c.first.year, c.first.month, c.first.day };
            const auto day = [&](int after) { return GregorianDay::fromDayNumber(first.dayNumber() + after); };
            const NSDate start = allDayStoredTime(first, 9 * 3600, s->timezone);
            const NSDate stop = allDayStopOfDate(day(c.lastDay), s->timezone);
            const NSDate except = wallTimeOnDate(day(c.exceptDay), 0);
            EXPECT_EQ(secondsOf(start), secondsOf(*s->startTime)) << "the stored start";
            EXPECT_EQ(secondsOf(stop), secondsOf(*s->repeatStopTime)) << "the stored stop";
            EXPECT_EQ(secondsOf(except), secondsOf(*s->except.front()->exceptDate)) << "the stored exception";
            s->startTime = start;
            s->repeatStopTime = stop;
            s->except.front()->exceptDate = except;
        }
        return s;
    }

    // One case: the schedule received in the reading zone through the
    // sync's insert, read back, expanded by both engines, its alarms
    // registered; every result against the C library in the reading zone.
    void check(const Case& c)
    {
        auto s = written(c);
        setZone(c.readIn);
        ASSERT_TRUE(manager.syncSchedule(*s));
        auto stored = manager.findFullSchedule(s->ID);
        ASSERT_TRUE(stored);
        if (c.writer == Writer::OlderClient)
            EXPECT_EQ(stored->timezone, std::optional<std::string>("Asia/Shanghai"))
                << "received here, it names the zone its times were written in";

        m_libc.use(c.readIn);
        std::vector<Wall> days;
        for (int i = 0; i <= c.lastDay; ++i)
            if (i != c.exceptDay)
                days.push_back(shifted(c.first, i));
        const auto datesOf = [&](const std::vector<NSDate>& starts) {
            std::vector<Wall> dates;
            for (const NSDate start : starts) {
                const Wall wall = m_libc.wallOf(secondsOf(start));
                dates.push_back({ wall.year, wall.month, wall.day });
            }
            return dates;
        };

        FriendScheduleExpander expander;
        const auto instances = expander.expandSchedule(*stored);
        ASSERT_TRUE(instances);
        EXPECT_EQ(datesOf(*instances), days) << "the instances' dates";
        for (const NSDate start : *instances) {
            const Wall wall = m_libc.wallOf(secondsOf(start));
            EXPECT_EQ(secondsOf(start), m_libc.instantOf({ wall.year, wall.month, wall.day, 9, 0, 0 }))
                << "an instance at 09:00 of its date, " << text(wall);
        }

        const auto copies = ScheduleRepeatExpand().expandSchedule(*stored,
            dateOf(m_libc.instantOf(shifted(c.first, -1))), dateOf(m_libc.instantOf(shifted(c.first, c.lastDay + 2))));
        ASSERT_TRUE(copies);
        std::vector<NSDate> copyStarts;
        for (const auto& copy : *copies)
            copyStarts.push_back(*copy->startTime);
        EXPECT_EQ(datesOf(copyStarts), days) << "the in-memory engine's dates";

        if (instances->empty())
            return;
        const NSDate occurrence = instances->front();
        const Wall date = m_libc.wallOf(secondsOf(occurrence));
        clock().set(static_cast<double>(m_libc.instantOf(shifted({ date.year, date.month, date.day }, -3))));
        ScheduleForRegisterAlarm instance;
        instance.ID = stored->ID;
        instance.title = "每日";
        instance.startTime = occurrence;
        instance.allDayEvent = true;
        for (const std::int32_t alarmTime : kAlarmTimes) {
            m_alarms->setAllDayEventAlarm(alarmTime);
            for (const std::int32_t before : kBeforeMinutes) {
                LocalNotificationCenter::shared().cancelAllLocalNotifications();
                auto alarm = std::make_shared<Alarm>();
                alarm->ID = 7;
                alarm->beforeMinutes = before;
                m_alarms->registerLocalNotificationWithScheduleForRegisterAlarm(instance, { alarm });
                const auto rung = LocalNotificationCenter::shared().scheduledLocalNotifications();
                ASSERT_EQ(rung.size(), 1u);
                const Wall due = shifted({ date.year, date.month, date.day }, 0, alarmTime - before * 60);
                EXPECT_EQ(secondsOf(*rung.front()->fireDate), m_libc.instantOf(due))
                    << "the alarm at " << text(due) << " rings at "
                    << text(m_libc.wallOf(secondsOf(*rung.front()->fireDate)));
            }
        }
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
    }

    // A date of 1970-2037 for the case: half on a day on which the reading
    // zone changes its offset (or the day before), a quarter on one of the
    // writing zone, the rest any day.
    Wall drawDate(std::mt19937& random, const std::string& readIn, const std::string& writtenIn)
    {
        std::uniform_int_distribution<int> year(1970, 2037);
        std::uniform_int_distribution<int> choice(0, 3);
        const int pick = choice(random);
        for (int attempt = 0; attempt < 4 && pick < 3; ++attempt) {
            m_libc.use(pick < 2 ? readIn : writtenIn);
            const auto changes = m_libc.changeDays(year(random));
            if (changes.empty())
                continue;
            const Wall day = changes[random() % changes.size()];
            // The series runs from a few days before the change over it.
            return shifted(day, -static_cast<int>(random() % 3));
        }
        std::uniform_int_distribution<int> dayOfPeriod(0, 68 * 365 - 10);
        return shifted({ 1970, 1, 1 }, dayOfPeriod(random));
    }

    LibcZones m_libc;
    std::unique_ptr<AlarmManager> m_alarms { std::make_unique<AlarmManager>(manager, LocalNotificationCenter::shared(),
        RegisterWorkerTimings { .idlePasses = 3, .workPause = 0ms, .idlePause = 0ms }) };
};

// An all-day alarm on a day whose clock changes rings at its wall time of
// that date: 09:00 is 09:00 (not 10:00 or 08:00), 23:30 stays on its date,
// and a midnight that the clock skips rings as the clock goes on.
TEST_F(AllDayZonesTest, AllDayAlarmsOnClockChangeDaysRingAtTheirWallTime)
{
    struct Row {
        const char* zone;
        GregorianDay date;
        std::int32_t alarmTime;
        std::int32_t beforeMinutes;
        std::int64_t rings;
    };
    const Row rows[] = {
        { "America/New_York", { 2026, 3, 8 }, 9 * 3600, 0, 1772974800 },
        { "America/New_York", { 2026, 3, 8 }, 23 * 3600 + 1800, 0, 1773027000 },
        { "America/New_York", { 2026, 11, 1 }, 9 * 3600, 0, 1793541600 },
        { "America/New_York", { 2026, 11, 1 }, 23 * 3600 + 1800, 0, 1793593800 },
        { "America/New_York", { 2026, 11, 1 }, 9 * 3600, 1440, 1793451600 },
        { "America/New_York", { 2026, 11, 2 }, 9 * 3600, 1440, 1793541600 },
        { "Europe/Berlin", { 2026, 3, 29 }, 9 * 3600, 0, 1774767600 },
        { "Europe/Berlin", { 2026, 10, 25 }, 23 * 3600 + 1800, 0, 1792967400 },
        { "America/Havana", { 2026, 3, 8 }, 0, 0, 1772946000 },
        { "America/Santiago", { 2026, 9, 6 }, 0, 0, 1788667200 },
        { "Asia/Beirut", { 2026, 3, 29 }, 0, 0, 1774735200 },
        { "Australia/Lord_Howe", { 2026, 10, 4 }, 9 * 3600, 0, 1791064800 },
        { "Australia/Lord_Howe", { 2026, 4, 5 }, 23 * 3600 + 1800, 0, 1775394000 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.date.month) + "-" + std::to_string(row.date.day)
            + " at " + std::to_string(row.alarmTime) + " s, " + std::to_string(row.beforeMinutes) + " min before");
        setZone(row.zone);
        clock().set(static_cast<double>(row.rings - 5 * 86400));
        m_alarms->setAllDayEventAlarm(row.alarmTime);
        ScheduleForRegisterAlarm instance;
        instance.ID = 1;
        instance.title = "全天";
        // Wherever in its day the occurrence starts.
        instance.startTime = wallTimeOnDate(row.date, 15 * 3600);
        instance.allDayEvent = true;
        auto alarm = std::make_shared<Alarm>();
        alarm->ID = 3;
        alarm->beforeMinutes = row.beforeMinutes;
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
        m_alarms->registerLocalNotificationWithScheduleForRegisterAlarm(instance, { alarm });
        const auto rung = LocalNotificationCenter::shared().scheduledLocalNotifications();
        ASSERT_EQ(rung.size(), 1u);
        EXPECT_EQ(secondsOf(*rung.front()->fireDate), row.rings);
    }
    LocalNotificationCenter::shared().cancelAllLocalNotifications();
}

// Cases that once failed, kept as they were printed.
const Case kKeptCases[] = {
    // Written in Shanghai, read east and west of it.
    { Writer::Program, "Asia/Shanghai", "Asia/Tokyo", { 2026, 12, 29 }, 2, 1 },
    { Writer::OlderClient, "Asia/Shanghai", "America/New_York", { 2026, 12, 22 }, 4, 2 },
    { Writer::DocumentedClient, "Asia/Shanghai", "Europe/Berlin", { 2026, 12, 22 }, 4, 2 },
    // The days clocks change, where 00:00 is skipped, and half an hour.
    { Writer::Program, "America/New_York", "America/Havana", { 2026, 3, 7 }, 3, 1 },
    { Writer::DocumentedClient, "America/Santiago", "America/Sao_Paulo", { 2018, 11, 3 }, 3, 1 },
    { Writer::Program, "Australia/Lord_Howe", "Pacific/Kiritimati", { 2026, 10, 3 }, 3, 2 },
    { Writer::OlderClient, "Asia/Shanghai", "Pacific/Pago_Pago", { 1988, 4, 9 }, 3, 1 },
    { Writer::Program, "Pacific/Kiritimati", "Pacific/Pago_Pago", { 2026, 11, 1 }, 2, 1 },
};

TEST_F(AllDayZonesTest, KeptCasesReadAsTheirDatesWithAlarmsAtTheirHour)
{
    for (const auto& c : kKeptCases) {
        SCOPED_TRACE(describe(c, 0));
        ASSERT_TRUE(hasEveryDate(c.readIn, c.first, c.lastDay) && hasEveryDate(c.writtenIn, c.first, c.lastDay));
        check(c);
    }
}

// Rounds of the property: 1 under CI, more with DAYMARK_ZONE_PROPERTY_ROUNDS.
int propertyRounds()
{
    const char* rounds = std::getenv("DAYMARK_ZONE_PROPERTY_ROUNDS");
    return rounds ? std::max(1, std::atoi(rounds)) : 1;
}

// Every zone of the system's list reads a schedule from a writer in a zone
// drawn from the list (the kinds of writer taking turns), on dates drawn
// across 1970-2037 with the days clocks change over-weighted. Every case is
// checked: the program's zone rules are the system's. DAYMARK_PROPERTY_SEED
// runs another seed, DAYMARK_ZONE_PROPERTY_ROUNDS more rounds of the draw.
TEST_F(AllDayZonesTest, EveryZoneReadsEveryWritersAllDaySeriesAsItsDates)
{
    const auto zones = systemZones();
    ASSERT_GT(zones.size(), 300u) << "the system's zone list";
    std::uint32_t seed = 20261217;
    if (const char* replay = std::getenv("DAYMARK_PROPERTY_SEED"))
        seed = static_cast<std::uint32_t>(std::strtoul(replay, nullptr, 10));
    const int rounds = propertyRounds();
    int checked = 0;
    int redrawn = 0;
    std::mt19937 random(seed);
    constexpr Writer kWriters[] = { Writer::Program, Writer::OlderClient, Writer::DocumentedClient };
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < zones.size(); ++i) {
            Case c;
            c.writer = kWriters[(i + seed + static_cast<std::size_t>(round)) % std::size(kWriters)];
            c.readIn = zones[i];
            c.writtenIn = zones[random() % zones.size()];
            const std::string zoneOfWriter = c.writer == Writer::OlderClient ? "Asia/Shanghai" : c.writtenIn;
            for (;;) {
                c.first = drawDate(random, c.readIn, c.writtenIn);
                c.lastDay = 1 + static_cast<int>(random() % 4);
                c.exceptDay = static_cast<int>(random() % static_cast<std::uint32_t>(c.lastDay + 1));
                if (hasEveryDate(c.readIn, c.first, c.lastDay) && hasEveryDate(zoneOfWriter, c.first, c.lastDay))
                    break;
                ++redrawn;
            }
            SCOPED_TRACE(describe(c, seed));
            check(c);
            ++checked;
            if (HasFailure()) {
                std::printf("failing case (keep it as a row): %s\n", describe(c, seed).c_str());
                return;
            }
        }
    }
    std::printf("all-day zones: %d cases checked over %zu zones, seed %u, %d round(s), %d drawn again over a date "
                "a zone left out\n",
        checked, zones.size(), seed, rounds, redrawn);
    EXPECT_EQ(checked, rounds * static_cast<int>(zones.size()));
}

}
}
