#include "platform/foundation/NSCalendar.h"
#include "platform/kits/ICalendarFiles.h"
#include "tests/support/DeviceCalendarFiles.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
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

icaltimetype wallOfSeconds(std::int64_t seconds)
{
    icaltimetype t = icaltime_null_time();
    t.year = 1970;
    t.month = 1;
    t.day = 1;
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    icaltime_adjust(&t, int(days), 0, 0, int(seconds - days * 86400));
    return t;
}

// A zone's changes, walked apart and looked up by the program, read every
// wall time and every instant as libical reads the zone itself (what the
// device calendars did before): around each change, where the clocks go
// back (also for a time that says it is the summer's), and at random times
// from 1600 to past the last year walked. The list goes whole through its
// text, and a walk whose budget is spent says where it stopped.
// The changes of a zone definition, walked whole.
icalfiles::ZoneChanges walkedOf(const char* definition)
{
    const std::string text = std::string("BEGIN:VCALENDAR\r\n") + definition + "END:VCALENDAR\r\n";
    icalfiles::Component root(icalparser_parse_string(text.c_str()));
    return icalfiles::walkZone(icalcomponent_get_first_component(root.get(), ICAL_VTIMEZONE_COMPONENT), 60);
}

TEST(ICalendarTimes, AZoneWalkedApartReadsEveryTimeAsLibicalReadsIt)
{
    test::TestWorld world;
    std::mt19937 random(1850);
    for (const char* definition : test::kFileZones) {
        const std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n") + definition + "END:VCALENDAR\r\n";
        icalfiles::Component root(icalparser_parse_string(text.c_str()));
        ASSERT_TRUE(root);
        icalcomponent* vtimezone = icalcomponent_get_first_component(root.get(), ICAL_VTIMEZONE_COMPONENT);
        const std::string name = icalproperty_get_tzid(icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY));
        SCOPED_TRACE(name);
        const icalfiles::ZoneChanges walked = icalfiles::walkZone(vtimezone, 60);
        EXPECT_EQ(walked.cutInYear, 0);
        const auto decoded = icalfiles::decodeZoneChanges(icalfiles::encodeZoneChanges(walked));
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->changes.size(), walked.changes.size());
        icaltimezone* libicalZone = icalcomponent_get_timezone(root.get(), name.c_str());
        ASSERT_TRUE(libicalZone);
        // The times looked at: an hour and a quarter either side of each
        // change's onset, in steps of a quarter, and random ones.
        std::vector<std::int64_t> times;
        for (const auto& change : walked.changes) {
            for (int quarter = -5; quarter <= 5; ++quarter) {
                for (const int offset : { 0, change.before, change.after })
                    times.push_back(change.onset + offset + quarter * 900);
            }
        }
        for (int i = 0; i < 2000; ++i)
            times.push_back(std::int64_t(random() % (1000ULL * 366 * 86400)) - 11676096000LL);
        int wrong = 0;
        for (const std::int64_t seconds : times) {
            for (const int daylight : { 0, 1 }) {
                icaltimetype wall = wallOfSeconds(seconds);
                wall.is_daylight = daylight;
                int isDaylight = 0;
                const int expected = icaltimezone_get_utc_offset(libicalZone, &wall, &isDaylight);
                if (decoded->offsetAtWall(wall) != expected && ++wrong <= 5)
                    ADD_FAILURE() << "wall " << icaltime_as_ical_string(wall) << (daylight ? " (summer)" : "") << ": "
                                  << decoded->offsetAtWall(wall) << ", libical " << expected;
            }
            // The instant of the same fields (libical steps its days by the
            // Julian calendar before 1752; instants here are Gregorian).
            icaltimetype utc = wallOfSeconds(seconds);
            const std::int64_t instant = TimeBase::daysFromCivil(utc.year, unsigned(utc.month), utc.day) * 86400
                + utc.hour * 3600 + utc.minute * 60 + utc.second;
            int isDaylight = 0;
            const int expected = icaltimezone_get_utc_offset_of_utc_time(libicalZone, &utc, &isDaylight);
            if (decoded->offsetAtInstant(instant) != expected && ++wrong <= 5)
                ADD_FAILURE() << "instant " << icaltime_as_ical_string(utc) << ": " << decoded->offsetAtInstant(instant)
                              << ", libical " << expected;
        }
    }
    // A budget already spent stops the walk at its first steps, and says so.
    const std::string text = std::string("BEGIN:VCALENDAR\r\n") + test::kFileZones[1] + "END:VCALENDAR\r\n";
    icalfiles::Component root(icalparser_parse_string(text.c_str()));
    const icalfiles::ZoneChanges cut
        = icalfiles::walkZone(icalcomponent_get_first_component(root.get(), ICAL_VTIMEZONE_COMPONENT), 0);
    EXPECT_EQ(cut.cutInYear, 1601);
    EXPECT_LT(cut.changes.size(), 10u);
    const auto decoded = icalfiles::decodeZoneChanges(icalfiles::encodeZoneChanges(cut));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->cutInYear, 1601);
    // A list that holds as many changes as it may stops the walk too.
    const icalfiles::ZoneChanges full
        = icalfiles::walkZone(icalcomponent_get_first_component(root.get(), ICAL_VTIMEZONE_COMPONENT), 60, 100);
    EXPECT_GE(full.cutInYear, 1601);
    EXPECT_LE(full.changes.size(), 102u);
    // What is not a list the walk wrote is none: cut short or with bytes
    // after it, its changes out of order, an offset beyond a day.
    const std::string whole = icalfiles::encodeZoneChanges(walkedOf(test::kFileZones[1]));
    ASSERT_TRUE(icalfiles::decodeZoneChanges(whole));
    icalfiles::ZoneChanges disordered = walkedOf(test::kFileZones[1]);
    std::swap(disordered.changes[0], disordered.changes[1]);
    icalfiles::ZoneChanges wide = walkedOf(test::kFileZones[1]);
    wide.changes[0].after = 27 * 3600;
    const std::string bad[] = { "", whole.substr(0, whole.size() - 1), whole + '\0', whole.substr(0, 11),
        icalfiles::encodeZoneChanges(disordered), icalfiles::encodeZoneChanges(wide) };
    for (const std::string& bytes : bad)
        EXPECT_FALSE(icalfiles::decodeZoneChanges(bytes)) << bytes.size();
}

// An event is kept by the scan exactly when libical reads its first
// DTSTART as a date or time: over generated lines, plain and not (other
// case, quoted and odd zone names, dates out of their month, values of
// another form, folds), the scan's verdict is libical's own.
TEST(ICalendarScan, AnEventsStartReadsAsLibicalReadsIt)
{
    test::TestWorld world;
    std::mt19937 random(1851);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    const std::vector<std::string> names { "DTSTART", "DTSTART", "DTSTART", "dtstart", "DtStart" };
    const std::vector<std::string> parameters { "", "", ";TZID=Asia/Shanghai", ";TZID=America/New_York",
        ";TZID=\"Asia/Shanghai\"", ";TZID=GMT+05:30", ";TZID=", ";TZID=Etc/GMT-8", ";VALUE=DATE", ";VALUE=DATE-TIME",
        ";VALUE=date", ";X-NOTE=1", ";TZID=Asia/Shanghai;VALUE=DATE", ";TZID=上海" };
    auto digits = [&](int value, int width) {
        std::string text = std::to_string(value);
        return std::string(std::size_t(std::max(0, width - int(text.size()))), '0') + text;
    };
    for (int n = 0; n < 3000; ++n) {
        const int year = int(random() % 5) == 0 ? int(random() % 3200) : 1990 + int(random() % 60);
        const int month = int(random() % 8) == 0 ? int(random() % 15) : 1 + int(random() % 12);
        const int day = int(random() % 4) == 0 ? int(random() % 33) : 1 + int(random() % 28);
        const int hour = int(random() % 10) == 0 ? 24 : int(random() % 24);
        const int minute = int(random() % 10) == 0 ? 60 : int(random() % 60);
        const int second = int(random() % 10) == 0 ? 60 + int(random() % 40) : int(random() % 60);
        const std::string date = digits(year, 4) + digits(month, 2) + digits(day, 2);
        std::string value;
        switch (random() % 8) {
        case 0:
            value = date;
            break;
        case 1:
            value = date + "T" + digits(hour, 2) + digits(minute, 2) + digits(second, 2) + "Z";
            break;
        case 2:
            value = date + "X" + digits(hour, 2) + digits(minute, 2) + digits(second, 2);
            break;
        case 3:
            value = pick({ "", "not-a-date", "2013-01-05", "2013-01-05T09:00:00", "20130105T0900", "2013010" });
            break;
        default:
            value = date + "T" + digits(hour, 2) + digits(minute, 2) + digits(second, 2);
            break;
        }
        std::string line = pick(names) + pick(parameters) + ":" + value;
        // Folded somewhere, now and then.
        if (random() % 10 == 0 && line.size() > 2) {
            const std::size_t at = 1 + random() % (line.size() - 1);
            line = line.substr(0, at) + "\r\n " + line.substr(at);
        }
        const std::string event = "BEGIN:VEVENT\r\nUID:e\r\n" + line + "\r\nSUMMARY:会\r\nEND:VEVENT\r\n";
        const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + event + "END:VCALENDAR\r\n";
        icalfiles::Component parsed(icalparser_parse_string(text.c_str()));
        icalcomponent* vevent
            = parsed ? icalcomponent_get_first_component(parsed.get(), ICAL_VEVENT_COMPONENT) : nullptr;
        icalproperty* start = vevent ? icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY) : nullptr;
        const icaltimetype time = start ? icalproperty_get_dtstart(start) : icaltime_null_time();
        const bool reads = start && !icaltime_is_null_time(time) && icaltime_is_valid_time(time);
        const icalfiles::CalendarScan scan = icalfiles::scanCalendar(text);
        EXPECT_EQ(scan.lostEvents, reads ? 0u : 1u) << line;
        EXPECT_EQ(scan.damage == icalfiles::FileDamage::NoStart, !reads) << line;
    }
}
}
}
