/*
 * Lists the start times a schedule's repeat rule gives within a window, by brute force.
 * referenceStarts splits the rule's texts with ruleTokens, then asks namedInMonth, monthListed and
 * lunarDayListed whether a day matches. A matching day still has to pass the period, the repeat
 * count, the window and the exceptions, in that order. The order matters: a day before the window
 * or an excepted day has already used up one of the counted occurrences when it is dropped. The
 * walk cannot begin at the window either, because the period counters and the count depend on the
 * days before it.
 */
#pragma once

// A slow, literal reading of a repeat rule for the tests: it walks every day
// from the first occurrence's day, keeps its own period counters (a Monday
// starts a week, a 1st a month, a change of lunar month or year a lunar
// month or year) and checks each token of the rule against the day's fields.

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSCalendar.h"
#include "tests/support/Dates.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace daymark::test {

// The extra colon flushes the last token, and empty pieces are dropped, so "MON::WED" gives MON
// and WED. An unset field gives an empty list. namedInMonth reads token[0] without a check, so no
// empty token may be returned.
inline std::vector<std::string> ruleTokens(const OptionalText& field)
{
    std::vector<std::string> tokens;
    if (!field)
        return tokens;
    std::string current;
    for (char c : *field + ":") {
        if (c != ':') {
            current += c;
            continue;
        }
        if (!current.empty())
            tokens.push_back(current);
        current.clear();
    }
    return tokens;
}

// Takes 1 for Monday to 7 for Sunday. The number indexes the table directly, so a value outside
// that range would read beyond it.
inline std::string weekdayName(int mondayFirst)
{
    static const char* names[] = { "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN" };
    return names[mondayFirst - 1];
}

inline NSDateComponents wallParts(NSDate date)
{
    return NSCalendar(NSGregorianCalendar)
        .components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit
                | NSMinuteCalendarUnit | NSSecondCalendarUnit,
            date);
}

// Whether the day is named by the month-day tokens, or, without them, by
// the week-and-weekday tokens (a bare name: every such weekday).
struct RuleText {
    std::vector<std::string> days;
    std::vector<std::string> monthDays;
    std::vector<std::string> months;
};

inline bool namedInMonth(const RuleText& s, int day, int length, int weekday)
{
    const auto& monthDays = s.monthDays;
    if (!monthDays.empty()) {
        for (const auto& token : monthDays) {
            const int n = std::atoi(token.c_str());
            // In a 30-day month -1 gives 30 - 1 + 1 = 30, and -31 gives 0, which is no day. A
            // token that reads as 0 matches nothing.
            if ((n >= 1 && n <= 31 && n == day) || (n <= -1 && n >= -31 && length + n + 1 == day))
                return true;
        }
        return false;
    }
    for (const auto& token : s.days) {
        const bool numbered = token[0] == '-' || (token[0] >= '0' && token[0] <= '9');
        if (!numbered) {
            if (token == weekdayName(weekday))
                return true;
            continue;
        }
        // The length test has to come first: below three characters size() - 3 would wrap around.
        // A bare number such as "5" is passed over here.
        if (token.size() < 4 || token.substr(token.size() - 3) != weekdayName(weekday))
            continue;
        const int n = std::atoi(token.substr(0, token.size() - 3).c_str());
        // "2TUE" accepts days 8 to 14, the span that holds the month's second Tuesday.
        if (n > 0 && day > 7 * (n - 1) && day <= 7 * n)
            return true;
        // "-1FRI" wants 0 to 6 days left in the month, which is days 25 to 31 of 31.
        if (n < 0 && length - day >= 7 * (-n - 1) && length - day < 7 * -n)
            return true;
    }
    return false;
}

inline bool monthListed(const RuleText& s, int month)
{
    // Rule months are numbered from 0, so the token "4" names month 5. Lunar months are checked
    // through here in the same way.
    for (const auto& token : s.months) {
        if (std::atoi(token.c_str()) == month - 1)
            return true;
    }
    return false;
}

// Days counted from the start, or also from the month's end (-1 its last
// day) where `fromEnd`.
inline bool lunarDayListed(const RuleText& s, const LunarDate& lunar, bool fromEnd)
{
    // The leap flag is needed because a leap month can differ in length from the regular month of
    // the same number.
    const int length = LunarCalendar::daysInLunarMonth(lunar.year, lunar.month, lunar.leap);
    for (const auto& token : s.monthDays) {
        const int n = std::atoi(token.c_str());
        if (n == lunar.day || (fromEnd && n <= -1 && n >= -31 && length + n + 1 == lunar.day))
            return true;
    }
    return false;
}

// The starts that the rule gives in the window, by walking every day.
// `lunarDaysFromEnd`: negative lunar days count from the month's end.
inline std::vector<NSDate> referenceStarts(
    const Schedule& s, NSDate windowStart, NSDate windowEnd, bool lunarDaysFromEnd = false)
{
    std::vector<NSDate> starts;
    if (s.repeatFinished || !s.startTime || s.repeatFrequency < 1)
        return starts;
    const NSDate first = *s.startTime;
    NSDate limit = windowEnd;
    // A stop time of exactly 1970 counts as none, which leaves the window's end as the only limit.
    if (s.repeatStopTime && s.repeatStopTime->timeIntervalSince1970() != 0) {
        if (*s.repeatStopTime < first)
            return starts;
        limit = s.repeatStopTime->earlierDate(windowEnd);
    }
    // One second is taken off so that the strict comparison below still keeps a start exactly at
    // windowStart.
    const NSDate lo = windowStart.dateByAddingTimeInterval(-1);
    const std::int64_t firstDay = localDayOf(first).dayNumber();
    const std::int64_t loDay = localDayOf(lo).dayNumber();
    // The limit counts as a whole day: a start later on that day than the limit's own time is
    // still returned.
    const std::int64_t lastDay = localDayOf(limit).dayNumber();
    const NSDateComponents firstTime = wallParts(first);
    const NSDateComponents own = wallParts(*s.startTime);
    const RuleText text { ruleTokens(s.repeatDay), ruleTokens(s.repeatMonthDay), ruleTokens(s.repeatMonth) };

    std::int64_t weeks = 0, months = 0, years = 0, lunarMonths = 0, lunarYears = 0, count = 0;
    std::optional<LunarDate> previousLunar;
    // A lunar yearly rule takes one month a year: the leap month only when
    // the series began in one (and the year has it), else the regular one.
    const auto firstLunar = LunarCalendar::lunarDateOfDay(localDayOf(*s.startTime));
    const auto monthOnceAYear = [&](const LunarDate& lunar) {
        const bool beganInLeap = firstLunar && firstLunar->leap && firstLunar->month == lunar.month;
        if (lunar.leap)
            return beganInLeap;
        return !beganInLeap || LunarCalendar::leapMonthOfYear(lunar.year) != lunar.month;
    };
    for (std::int64_t number = firstDay; number <= lastDay; ++number) {
        const GregorianDay day = GregorianDay::fromDayNumber(number);
        const int weekday = day.weekdayWithMondayFirst();
        // For December this asks for month 13, so it relies on dayNumber() carrying that into the
        // next January.
        const int length = GregorianDay { day.year, day.month + 1, 1 }.dayNumber()
            - GregorianDay { day.year, day.month, 1 }.dayNumber();
        const auto lunar = LunarCalendar::lunarDateOfDay(day);
        // The first day belongs to period 0 even when it is a Monday or a 1st. With frequency 2
        // and a start on a Wednesday, the week from the next Monday has weeks = 1 and is skipped,
        // and the one after has weeks = 2.
        if (number != firstDay) {
            weeks += weekday == 1;
            months += day.day == 1;
            years += day.day == 1 && day.month == 1;
            if (lunar && previousLunar) {
                // The leap flag is compared too, because a leap month has the same number as the
                // month before it.
                lunarMonths += lunar->month != previousLunar->month || lunar->leap != previousLunar->leap;
                lunarYears += lunar->year != previousLunar->year;
            }
        }
        previousLunar = lunar;

        bool selected = false;
        std::int64_t period = 0;
        switch (s.repeatType) {
        case Schedule::kRepeatDaily:
            selected = true;
            period = number - firstDay;
            break;
        case Schedule::kRepeatWeekly:
            for (const auto& token : text.days)
                selected = selected || token == weekdayName(weekday);
            period = weeks;
            break;
        case Schedule::kRepeatMonthly:
            selected = namedInMonth(text, day.day, length, weekday);
            period = months;
            break;
        case Schedule::kRepeatYearly:
            selected = monthListed(text, day.month) && namedInMonth(text, day.day, length, weekday);
            period = years;
            break;
        case Schedule::kRepeatLunarMonthly:
            selected = lunar && lunarDayListed(text, *lunar, false);
            period = lunarMonths;
            break;
        case Schedule::kRepeatLunarYearly:
            selected = lunar && monthListed(text, lunar->month) && monthOnceAYear(*lunar)
                && lunarDayListed(text, *lunar, lunarDaysFromEnd);
            period = lunarYears;
            break;
        default:
            return starts;
        }
        if (!selected || period % s.repeatFrequency != 0)
            continue;
        if (s.repeatCount > 0) {
            // Being outside the switch, this break ends the whole walk.
            if (count == s.repeatCount)
                break;
            ++count;
        }
        NSDateComponents visit = firstTime;
        visit.year = day.year;
        visit.month = day.month;
        visit.day = day.day;
        // The time of day is compared on loDay alone, since later days lie wholly after lo.
        if (number < loDay || (number == loDay && !(NSCalendar(NSGregorianCalendar).dateFromComponents(visit) > lo)))
            continue;
        const NSDate dayStart = startOfLocalDay(day);
        bool excepted = false;
        for (const auto& except : s.except)
            excepted = excepted || (except->exceptDate && *except->exceptDate == dayStart);
        if (excepted)
            continue;
        starts.push_back(localTime(day.year, day.month, day.day, own.hour, own.minute));
    }
    return starts;
}

}
