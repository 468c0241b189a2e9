#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSTimeZone.h"

#include <string>

namespace daymark {

// Calendar units, with the platform's values: repeating local notifications
// store them as their repeat interval.
enum NSCalendarUnit : unsigned {
    NSEraCalendarUnit = 1u << 1,
    NSYearCalendarUnit = 1u << 2,
    NSMonthCalendarUnit = 1u << 3,
    NSDayCalendarUnit = 1u << 4,
    NSHourCalendarUnit = 1u << 5,
    NSMinuteCalendarUnit = 1u << 6,
    NSSecondCalendarUnit = 1u << 7,
    NSWeekCalendarUnit = 1u << 8,
    NSWeekdayCalendarUnit = 1u << 9,
    NSWeekdayOrdinalCalendarUnit = 1u << 10,
    NSWeekOfMonthCalendarUnit = 1u << 12,
    NSWeekOfYearCalendarUnit = 1u << 13,
};

constexpr NSCalendarUnit operator|(NSCalendarUnit a, NSCalendarUnit b)
{
    return static_cast<NSCalendarUnit>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// The marker of a component that is not set (the largest 32-bit integer).
constexpr int NSUndefinedDateComponent = 2147483647;

// Broken-down calendar fields. Months count from 1, weekdays 1 = Sunday to
// 7 = Saturday; weekdayOrdinal is the n-th such weekday of the month.
struct NSDateComponents {
    int era { NSUndefinedDateComponent };
    int year { NSUndefinedDateComponent };
    int month { NSUndefinedDateComponent };
    int day { NSUndefinedDateComponent };
    int hour { NSUndefinedDateComponent };
    int minute { NSUndefinedDateComponent };
    int second { NSUndefinedDateComponent };
    int week { NSUndefinedDateComponent };
    int weekday { NSUndefinedDateComponent };
    int weekdayOrdinal { NSUndefinedDateComponent };
    int weekOfMonth { NSUndefinedDateComponent };
    int weekOfYear { NSUndefinedDateComponent };

    bool operator==(const NSDateComponents&) const = default;
};

inline const std::string NSGregorianCalendar = "gregorian";
inline const std::string NSChineseCalendar = "chinese";

// A calendar of an identifier in a time zone (the device's unless set),
// with the week rules of the device's locale. A value, cheap to make per
// call: the ICU calendars behind it are cached per thread and zone.
class NSCalendar {
public:
    explicit NSCalendar(std::string identifier = NSGregorianCalendar);
    NSCalendar(std::string identifier, NSTimeZone zone);

    // The user's calendar: Gregorian in the device zone.
    static NSCalendar currentCalendar();

    const std::string& calendarIdentifier() const { return m_identifier; }
    const NSTimeZone& timeZone() const { return m_timeZone; }
    void setTimeZone(NSTimeZone zone) { m_timeZone = std::move(zone); }
    // 1 = Sunday ... 7 = Saturday.
    int firstWeekday() const { return m_firstWeekday; }
    void setFirstWeekday(int weekday);
    int minimumDaysInFirstWeek() const { return m_minimumDaysInFirstWeek; }
    void setMinimumDaysInFirstWeek(int days);

    // Fields not asked for stay undefined.
    NSDateComponents components(unsigned units, NSDate fromDate) const;

    // Fields out of range roll over (day 0 is the last day of the previous
    // month, month 13 January of the next year, minute -5 five minutes
    // before the hour); unset fields take their defaults (year 1, month 1,
    // day 1, 0 for the time). A wall time skipped by a daylight-saving
    // change moves forward by the gap; a repeated one takes the first.
    NSDate dateFromComponents(const NSDateComponents& components) const;

    // Adds each set field, largest first; a day of month that does not exist
    // in the target month is pinned to its last day (Jan 31 + 1 month).
    NSDate dateByAddingComponents(const NSDateComponents& components, NSDate toDate, unsigned options = 0) const;

private:
    std::string m_identifier;
    NSTimeZone m_timeZone;
    int m_firstWeekday { 1 };
    int m_minimumDaysInFirstWeek { 1 };
};

}
