#pragma once

#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <optional>

namespace daymark {

struct CFGregorianDate;
class Value;

// Converts between Gregorian days and lunar dates over the lunar years
// 1900-2049 (Gregorian 1900-01-31 to 2050-01-22), from the published table
// of month lengths and leap months. Outside that span there is no lunar
// date: the conversions answer std::nullopt and the length queries 0.
// The object has no state; every instance behaves alike.
class LunarCalendar {
public:
    static constexpr int kFirstYear = 1900;
    static constexpr int kLastYear = 2049;

    static LunarCalendar& defaultLunarCalendarInstance();

    // The lunar date of the date's day in the device's zone.
    std::optional<LunarDate> calcLunarDate(NSDate date) const;
    // What a lunar date that does not exist converts to: nothing (a leap
    // flag on a month that no leap month follows that year, a day past the
    // month's length), or, where a caller keeps such a date on purpose, the
    // last day of the month (the regular month when the leap month is
    // missing).
    enum class Fallback : std::uint8_t { None, LastDayOfMonth };

    // 00:00 local time of the Gregorian day of a lunar date.
    std::optional<NSDate> calcSolarDate(const LunarDate& lunar, Fallback fallback = Fallback::None) const;

    // The same conversions on zone-free Gregorian days.
    static std::optional<LunarDate> lunarDateOfDay(const GregorianDay& day);
    static std::optional<GregorianDay> solarDayOfLunarDate(const LunarDate& lunar, Fallback fallback = Fallback::None);

    // 1-12, or 0 when the year has no leap month.
    static int leapMonthOfYear(int year);
    // 29 or 30 for the regular month 1-12.
    static int daysInLunarMonth(int year, int monthInfo);
    // With isLeap: the leap month's length when it follows this month, else 0.
    static int daysInLunarMonth(int year, int monthInfo, bool isLeap);
    static int daysInLunarYear(int year, int month, bool isLeap) { return daysInLunarMonth(year, month, isLeap); }
    static int daysInLunarYear(int year);
    static int daysInLeapMonth(int year);

    // The label under a day of the month grid: {"name", "shouldHighlight"}.
    static Value getLunarDisplay(const CFGregorianDate& date);
};

}
