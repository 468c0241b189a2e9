#pragma once

#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <optional>
#include <string>

namespace daymark {

// The arithmetic of the date calculators, apart from their views. Days are
// calendar days of the device's zone throughout: a day with a
// daylight-saving change is one day, however many seconds it has.

struct DayCount {
    int days { 0 };
    // Monday to Friday among the counted days.
    int workdays { 0 };
    bool operator==(const DayCount&) const = default;
};

// The days from the start's day to the end's day, without sign; the
// counted days run from the day after the start toward the end, the end's
// day included, in either direction.
DayCount countDays(NSDate start, NSDate end);

// The base moved by `count` days, forward when `after`. With
// `workdaysOnly` it is the count-th Monday-to-Friday day met stepping day
// by day from the base (weekends are passed over uncounted; 0 is the base
// itself). A negative count steps the other way in both modes, so "-1
// workday after" is "1 workday before". The time of day is kept.
NSDate offsetDate(NSDate base, std::int64_t count, bool after, bool workdaysOnly);

struct WeekOfYear {
    int year { 0 };
    // Week 1 holds 1 January, however few of its days fall in the year.
    int week { 0 };
    // 1 January is day 1.
    int dayOfYear { 0 };
    bool operator==(const WeekOfYear&) const = default;
};

WeekOfYear weekOfYear(NSDate date, bool weekStartsOnMonday);

// "2012年12月21日" from the localised "Year", "Month" and "Day".
std::string calcDateText(NSDate date);

// "%@%d年%@月%@": the localised "Lunar", the lunar year, the month name
// (闰 before a leap month) and the day name; empty outside the lunar table.
std::string lunarDateText(NSDate date);

// The picked lunar year, month and day (no leap month) as 00:00 of its
// Gregorian day; a day past the month's end is taken as the month's last
// day. None outside the lunar table.
std::optional<NSDate> solarDateOfPickedLunar(int year, int month, int day);

}
