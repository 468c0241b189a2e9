#pragma once

#include "tests/support/DeviceCalendarFiles.h"

#include <cstdio>
#include <random>
#include <string>

namespace daymark::test {

// Calendars of random rules and zones, for the properties of the device
// calendars' walks (their seeds kept in the tests that use them).

// A line of a property at a Beijing wall time on the hour
// ("DTSTART;TZID=Asia/Shanghai:...").
inline std::string beijing(const std::string& name, int year, int month, int day, int hour)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s;TZID=Asia/Shanghai:%04d%02d%02dT%02d0000\r\n", name.c_str(), year, month,
        day, hour);
    return text;
}

// A rule of random parts: any frequency and interval, BY parts that may
// never match or repeat within a day, an end by count or date or none.
inline std::string randomRule(std::mt19937& random)
{
    const char* const frequencies[] = { "SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY" };
    const char* const days[] = { "SU", "MO", "TU", "WE", "TH", "FR", "SA" };
    std::string rule = std::string("FREQ=") + frequencies[random() % 7];
    if (random() % 3 == 0)
        rule += ";INTERVAL=" + std::to_string(1 + random() % 4);
    auto some = [&](const char* name, int low, int high) {
        if (random() % 4)
            return;
        rule += std::string(";") + name + "=";
        for (unsigned n = 1 + random() % 3, i = 0; i < n; ++i) {
            int value = low + int(random() % unsigned(high - low + 1));
            if (value == 0)
                value = 1;
            rule += (i ? "," : "") + std::to_string(value);
        }
    };
    some("BYMONTH", 1, 12);
    some("BYMONTHDAY", -31, 31);
    some("BYYEARDAY", -366, 366);
    some("BYWEEKNO", -53, 53);
    some("BYHOUR", 0, 23);
    some("BYMINUTE", 0, 59);
    some("BYSECOND", 0, 59);
    if (random() % 4 == 0) {
        rule += ";BYDAY=";
        if (random() % 2)
            rule += std::to_string(int(random() % 9) - 4);
        rule += days[random() % 7];
    }
    if (random() % 6 == 0)
        rule += ";BYSETPOS=" + std::to_string(int(random() % 7) - 3);
    if (random() % 5 == 0)
        rule += ";COUNT=" + std::to_string(1 + random() % 500);
    else if (random() % 5 == 0)
        rule += ";UNTIL=" + std::to_string(1990 + random() % 60) + "0101T000000Z";
    return rule;
}

// A zone of the file's own whose changes of offset follow random rules
// (and a few extra dates), begun in `year`.
inline std::string randomZone(std::mt19937& random, const std::string& name, int year)
{
    std::string zone = "BEGIN:VTIMEZONE\r\nTZID:" + name + "\r\n";
    const char* const kinds[] = { "STANDARD", "DAYLIGHT" };
    for (int k = 0; k < 2; ++k) {
        char start[32];
        std::snprintf(start, sizeof start, "%04d%02d%02dT020000", year, 3 + 7 * k, 1 + int(random() % 28));
        zone += std::string("BEGIN:") + kinds[k] + "\r\nDTSTART:" + start + "\r\nTZOFFSETFROM:"
            + (k ? "+0800" : "+0900") + "\r\nTZOFFSETTO:" + (k ? "+0900" : "+0800") + "\r\n";
        if (random() % 4)
            zone += "RRULE:" + randomRule(random) + "\r\n";
        if (random() % 3 == 0) {
            std::snprintf(start, sizeof start, "%04d%02d%02dT020000", 2013, 1 + int(random() % 12), 1 + int(random() % 28));
            zone += std::string("RDATE:") + start + "\r\n";
        }
        zone += std::string("END:") + kinds[k] + "\r\n";
    }
    return zone + "END:VTIMEZONE\r\n";
}

// A calendar of random events: every rule kind (repeat rules, exclusion
// rules, extra dates as times, days and periods, excluded dates) with
// random parts, impossible ones and ones within a day among them, starts
// centuries ago, zones of the file's own, and occurrences moved alone or
// with those after them, at slots the series may or may not have, some of
// them older than their series' newest version.
inline std::string randomCalendar(std::mt19937& random, int count)
{
    std::string zones;
    const int zoneCount = int(random() % 3);
    for (int z = 0; z < zoneCount; ++z)
        zones += randomZone(random, "Own/Zone" + std::to_string(z), 1600 + int(random() % 400));
    std::string events;
    for (int i = 0; i < count; ++i) {
        const int year = random() % 4 == 0 ? 1400 + int(random() % 200) : 1990 + int(random() % 30);
        const int month = 1 + int(random() % 12);
        const int day = 1 + int(random() % 28);
        const int hour = int(random() % 24);
        const std::string zone
            = zoneCount && random() % 3 == 0 ? "Own/Zone" + std::to_string(random() % unsigned(zoneCount)) : "";
        auto at = [&zone](const std::string& name, int y, int m, int d, int h) {
            if (zone.empty())
                return beijing(name, y, m, d, h);
            char text[96];
            std::snprintf(text, sizeof text, "%s;TZID=%s:%04d%02d%02dT%02d0000\r\n", name.c_str(), zone.c_str(), y,
                m, d, h);
            return std::string(text);
        };
        std::string lines = at("DTSTART", year, month, day, hour) + "DURATION:PT1H\r\n";
        const bool newer = random() % 3 == 0;
        if (newer)
            lines += "SEQUENCE:2\r\n";
        for (const char* kind : { "RRULE", "EXRULE", "RRULE" }) {
            if (random() % 3 == 0 || (std::string(kind) == "RRULE" && lines.find("RRULE") == std::string::npos
                    && random() % 4))
                lines += std::string(kind) + ":" + randomRule(random) + "\r\n";
        }
        if (random() % 3 == 0)
            lines += at("EXDATE", 2013, 1, 1 + int(random() % 28), int(random() % 24));
        switch (random() % 5) {
        case 0:
            lines += at("RDATE", 2013, 1, 1 + int(random() % 28), int(random() % 24));
            break;
        case 1:
            lines += "RDATE;VALUE=DATE:201301" + std::to_string(10 + random() % 18) + "\r\n";
            break;
        case 2:
            lines += "RDATE;VALUE=PERIOD:201301" + std::to_string(10 + random() % 18) + "T010000Z/PT3H\r\n";
            break;
        default:
            break;
        }
        const std::string uid = "g" + std::to_string(i);
        events += icsEvent(uid, "事件" + std::to_string(i), lines);
        for (int moved = int(random() % 3); moved > 0 && random() % 2; --moved) {
            // A slot of the first start's hour, or of another that the
            // series may not have.
            const int slotDay = 1 + int(random() % 28);
            const int slotMonth = random() % 2 ? month : 1 + int(random() % 12);
            const int slotYear = random() % 2 ? year : 2013;
            const int slotHour = random() % 3 ? hour : int(random() % 24);
            events += icsEvent(uid, "改期",
                at(random() % 3 ? "RECURRENCE-ID" : "RECURRENCE-ID;RANGE=THISANDFUTURE", slotYear, slotMonth,
                    slotDay, slotHour)
                    + (newer ? "SEQUENCE:1\r\n" : "")
                    + at("DTSTART", slotYear, slotMonth, slotDay, (slotHour + 1 + int(random() % 20)) % 24)
                    + "DURATION:PT2H\r\n");
        }
    }
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nX-DAYMARK-CALENDAR-TYPE:caldav\r\n" + zones
        + events + "END:VCALENDAR\r\n";
}

}
