#include "plugins/date_tools/DateCalculations.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cstdlib>

namespace daymark {

namespace {

constexpr std::int64_t kMaxOffsetDays = 10'000'000;

bool isWorkday(int mondayFirst)
{
    return mondayFirst >= 1 && mondayFirst <= 5;
}

// The Monday-first weekday `steps` days away from `mondayFirst`.
int weekdayAfter(int mondayFirst, std::int64_t steps)
{
    const std::int64_t index = ((mondayFirst - 1 + steps) % 7 + 7) % 7;
    return int(index) + 1;
}

// The calendar days covered by stepping to the count-th workday in the
// direction `step` (+1 or -1): five workdays are seven days whatever the
// start, the rest is walked.
std::int64_t workdaySpan(int mondayFirst, std::int64_t count, int step)
{
    std::int64_t days = count / 5 * 7;
    int weekday = weekdayAfter(mondayFirst, step * days);
    for (std::int64_t left = count % 5; left > 0;) {
        weekday = weekdayAfter(weekday, step);
        ++days;
        if (isWorkday(weekday))
            --left;
    }
    return days;
}

}

DayCount countDays(NSDate start, NSDate end)
{
    const int signedDays = differenceInDaysTo(getDatePart(start), getDatePart(end));
    const int step = signedDays < 0 ? -1 : 1;
    DayCount count;
    count.days = std::abs(signedDays);
    count.workdays = count.days / 7 * 5;
    const int d = weekdayWithMondayFirst(start);
    for (int k = 1; k <= count.days % 7; ++k) {
        if (isWorkday(weekdayAfter(d, step * k)))
            ++count.workdays;
    }
    return count;
}

NSDate offsetDate(NSDate base, std::int64_t count, bool after, bool workdaysOnly)
{
    int step = after ? 1 : -1;
    if (count < 0) {
        step = -step;
        count = -count;
    }
    // The field holds six characters; a longer count set by code is cut
    // where the calendar still has dates, well before an int overflows.
    count = std::min<std::int64_t>(count, kMaxOffsetDays);
    const std::int64_t days = workdaysOnly ? workdaySpan(weekdayWithMondayFirst(base), count, step) : count;
    // Day steps of the calendar, not 86400-second ones: a step over a
    // daylight-saving change still lands on the same time of day.
    NSDateComponents move;
    move.day = int(step * days);
    return NSCalendar::currentCalendar().dateByAddingComponents(move, base);
}

WeekOfYear weekOfYear(NSDate date, bool weekStartsOnMonday)
{
    const DateInformation information = dateInformation(date);
    DateInformation firstDay {};
    firstDay.year = information.year;
    firstDay.month = 1;
    firstDay.day = 1;
    const NSDate january1 = dateFromDateInformation(firstDay);
    // The days of week 1 before 1 January.
    const int w = weekday(january1);
    const int before = weekStartsOnMonday ? (w + 5) % 7 : w - 1;
    WeekOfYear result;
    result.year = information.year;
    result.dayOfYear = differenceInDaysTo(january1, getDatePart(date)) + 1;
    result.week = (before + result.dayOfYear - 1) / 7 + 1;
    return result;
}

std::string calcDateText(NSDate date)
{
    const DateInformation day = dateInformation(date);
    return formatString("%ld%@%02d%@%02d%@", day.year, NSLocalizedString("Year", ""), day.month,
        NSLocalizedString("Month", ""), day.day, NSLocalizedString("Day", ""));
}

std::string lunarDateText(NSDate date)
{
    const std::optional<LunarDate> lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(date);
    if (!lunar)
        return {};
    return formatString("%@%d年%@月%@", NSLocalizedString("Lunar", ""), lunar->year, lunar->getLunarMonthDisplay(),
        lunar->getLunarDayDisplay());
}

std::optional<NSDate> solarDateOfPickedLunar(int year, int month, int day)
{
    return LunarCalendar::defaultLunarCalendarInstance().calcSolarDate(
        LunarDate::initWithDateInfo(year, month, day, false), LunarCalendar::Fallback::LastDayOfMonth);
}

}
