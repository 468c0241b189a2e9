#include "Library/CalendarLib/CivilDays.h"

#include "Library/CalendarLib/LunarCalendar.h"

#include <cmath>

namespace daymark {

namespace {

// UTC+13:45 (see CivilDays.h).
constexpr std::int64_t kBirthReadingOffsetSeconds = 13 * 3600 + 45 * 60;
constexpr std::int64_t kSecondsPerDay = 86400;

bool carriesMonthDay(const GregorianDay& candidate, int month, int day, bool lunar)
{
    if (!lunar)
        return candidate.month == month && candidate.day == day;
    const auto lunarDate = LunarCalendar::lunarDateOfDay(candidate);
    return lunarDate && lunarDate->month == month && lunarDate->day == day;
}

}

GregorianDay writtenBirthDayOf(NSDate stored)
{
    const double shifted = stored.timeIntervalSince1970() + static_cast<double>(kBirthReadingOffsetSeconds);
    return GregorianDay::fromDayNumber(static_cast<std::int64_t>(std::floor(shifted / kSecondsPerDay)));
}

GregorianDay writtenBirthDayOf(NSDate stored, int month, int day, bool lunar)
{
    const GregorianDay read = writtenBirthDayOf(stored);
    // Three days in a row differ in their day of the month, Gregorian and
    // lunar alike, so at most one of them carries the row's.
    for (const int step : { 0, -1, 1 }) {
        const GregorianDay candidate = GregorianDay::fromDayNumber(read.dayNumber() + step);
        if (carriesMonthDay(candidate, month, day, lunar))
            return candidate;
    }
    return read;
}

std::int64_t writtenBirthDayLowerBoundMilliseconds(const GregorianDay& day)
{
    return (day.dayNumber() * kSecondsPerDay - kBirthReadingOffsetSeconds) * 1000;
}

}
