#pragma once

#include "platform/foundation/NSDate.h"

#include <optional>
#include <string>

namespace daymark {

// A time zone, named by its Olson name ("Asia/Shanghai"), "GMT+0800" for a
// fixed offset, or a POSIX TZ rule. A value: copies are cheap and compare by
// name. Its rules are the system's, the C library's; no ICU shows here.
class NSTimeZone {
public:
    // The device's zone as the current world has it. The system never
    // changes the default zone, so both are the same zone.
    static NSTimeZone defaultTimeZone();
    static NSTimeZone systemTimeZone();
    static NSTimeZone localTimeZone() { return defaultTimeZone(); }

    // nullopt when the name is no zone the system has rules for.
    static std::optional<NSTimeZone> timeZoneWithName(const std::string& name);
    // The zone of a Windows zone name ("China Standard Time"), as ICU maps
    // them for the world at large; nullopt for a name it does not map.
    static std::optional<NSTimeZone> timeZoneWithWindowsName(const std::string& name);
    static NSTimeZone timeZoneForSecondsFromGMT(int seconds);

    const std::string& name() const { return m_name; }

    // Offsets include daylight saving time where it applies.
    int secondsFromGMT() const;
    int secondsFromGMTForDate(NSDate date) const;
    bool isDaylightSavingTimeForDate(NSDate date) const;
    bool isDaylightSavingTime() const;

    // The instants around a date over which the zone keeps the offset it
    // has then: from its change at or before the date to its next (either
    // end unbounded where there is none). For readers that turn many wall
    // times into instants; each thread remembers the last span of a zone,
    // so that a date within it costs no look-up in the zone's rules.
    struct OffsetSpan {
        double from;  // seconds since 1970
        double to;
        int secondsFromGMT;
    };
    OffsetSpan offsetSpanForDate(NSDate date) const;

    bool isEqualToTimeZone(const NSTimeZone& other) const { return m_name == other.m_name; }
    bool operator==(const NSTimeZone& other) const { return m_name == other.m_name; }

private:
    explicit NSTimeZone(std::string name) : m_name(std::move(name)) { }

    std::string m_name;
};

}
