#include "Library/CalendarLib/ScheduleRepeatExpand.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

namespace daymark {

namespace {

using DayNumber = std::int64_t;

template <class Fn> void forEachToken(std::string_view text, Fn&& fn)
{
    for (std::string_view token : ScheduleRepeatExpand::repeatFieldTokens(text))
        fn(token);
}

int daysInGregorianMonth(int year, int month)
{
    return static_cast<int>(
        GregorianDay { year, month + 1, 1 }.dayNumber() - GregorianDay { year, month, 1 }.dayNumber());
}

DayNumber dayNumberOf(NSDate date)
{
    return localDayOf(date).dayNumber();
}

// Lunar months numbered one after another from the first month of the
// table, a leap month counting as a month of its own.
const std::vector<std::int64_t>& lunarMonthsBeforeYear()
{
    static const std::vector<std::int64_t> table = [] {
        std::vector<std::int64_t> before;
        std::int64_t total = 0;
        for (int year = LunarCalendar::kFirstYear; year <= LunarCalendar::kLastYear + 1; ++year) {
            before.push_back(total);
            total += LunarCalendar::leapMonthOfYear(year) ? 13 : 12;
        }
        return before;
    }();
    return table;
}

std::int64_t lunarMonthIndex(const LunarDate& lunar)
{
    const int leapMonth = LunarCalendar::leapMonthOfYear(lunar.year);
    const int ordinal
        = lunar.month + ((leapMonth && (leapMonth < lunar.month || (lunar.leap && leapMonth == lunar.month))) ? 1 : 0);
    return lunarMonthsBeforeYear()[static_cast<std::size_t>(lunar.year - LunarCalendar::kFirstYear)] + ordinal - 1;
}

std::optional<LunarDate> lunarMonthOfIndex(std::int64_t index)
{
    const auto& before = lunarMonthsBeforeYear();
    if (index < 0 || index >= before.back())
        return std::nullopt;
    const auto next = std::upper_bound(before.begin(), before.end(), index);
    const int year = LunarCalendar::kFirstYear + static_cast<int>(next - before.begin()) - 1;
    const int ordinal
        = static_cast<int>(index - before[static_cast<std::size_t>(year - LunarCalendar::kFirstYear)]) + 1;
    const int leapMonth = LunarCalendar::leapMonthOfYear(year);
    if (leapMonth && ordinal > leapMonth)
        return LunarDate { year, ordinal == leapMonth + 1 ? leapMonth : ordinal - 1, 1, ordinal == leapMonth + 1 };
    return LunarDate { year, ordinal, 1, false };
}

// Years far beyond any schedule's end a huge frequency would step to.
constexpr std::int64_t kFirstPeriodYear = -100000;
constexpr std::int64_t kLastPeriodYear = 100000;

enum class PeriodKind { Day, Week, Month, Year, LunarMonth, LunarYear };

struct DayRange {
    DayNumber first { 0 };
    DayNumber last { 0 };
};

// One rule read from a schedule's fields: which days it selects and in
// which periods its frequency counts.
struct Rule {
    PeriodKind period { PeriodKind::Day };
    bool selectsNothing { false };
    bool byMonthDays { false };
    ScheduleRepeatExpand::WeekdayFlags weekdays {};
    ScheduleRepeatExpand::MonthDayFlags monthDays {};
    ScheduleRepeatExpand::MonthFlags months {};
    std::vector<MonthWeekDay> monthWeekDays;
    // A lunar yearly rule begun in a leap month: that month's number (it
    // repeats on the leap month where a year has one), else 0.
    int lunarLeapMonth { 0 };

    // Lunar yearly rules fire once a lunar year: the regular month, or the
    // leap month of a rule begun in one where the year has it.
    bool lunarMonthCounts(const LunarDate& lunar) const
    {
        if (lunar.leap)
            return lunar.month == lunarLeapMonth;
        return lunar.month != lunarLeapMonth || LunarCalendar::leapMonthOfYear(lunar.year) != lunarLeapMonth;
    }

    bool monthDayMatches(int day, int length) const
    {
        return monthDays[static_cast<std::size_t>(day + 30)] || monthDays[static_cast<std::size_t>(length - day)];
    }

    bool weekOfMonthMatches(const GregorianDay& date, int length, int weekday) const
    {
        const MonthWeekDay forward = MonthWeekDay::forwardOfDay(date.day, weekday);
        const MonthWeekDay backward = MonthWeekDay::backwardOfDay(date.day, length, weekday);
        return std::any_of(monthWeekDays.begin(), monthWeekDays.end(),
            [&](const MonthWeekDay& item) { return item == forward || item == backward; });
    }

    bool matches(DayNumber number) const
    {
        const GregorianDay date = GregorianDay::fromDayNumber(number);
        switch (period) {
        case PeriodKind::Day:
            return true;
        case PeriodKind::Week:
            return weekdays[static_cast<std::size_t>(date.weekdayWithMondayFirst() - 1)];
        case PeriodKind::Month:
        case PeriodKind::Year: {
            if (period == PeriodKind::Year && !months[static_cast<std::size_t>(date.month - 1)])
                return false;
            const int length = daysInGregorianMonth(date.year, date.month);
            if (byMonthDays)
                return monthDayMatches(date.day, length);
            return weekOfMonthMatches(date, length, date.weekdayWithMondayFirst());
        }
        case PeriodKind::LunarMonth:
        case PeriodKind::LunarYear: {
            const auto lunar = LunarCalendar::lunarDateOfDay(date);
            if (!lunar
                || (period == PeriodKind::LunarYear
                    && (!months[static_cast<std::size_t>(lunar->month - 1)] || !lunarMonthCounts(*lunar))))
                return false;
            // Only days counted from the start select a lunar day.
            return monthDays[static_cast<std::size_t>(lunar->day + 30)];
        }
        }
        return false;
    }

    std::optional<std::int64_t> periodOf(DayNumber number) const
    {
        const GregorianDay date = GregorianDay::fromDayNumber(number);
        switch (period) {
        case PeriodKind::Day:
            return number;
        case PeriodKind::Week:
            // Day 0 (1970-01-01) is a Thursday; weeks start on Monday.
            return (number + 3 >= 0) ? (number + 3) / 7 : -((-(number + 3) + 6) / 7);
        case PeriodKind::Month:
            return std::int64_t { date.year } * 12 + date.month - 1;
        case PeriodKind::Year:
            return date.year;
        case PeriodKind::LunarMonth:
        case PeriodKind::LunarYear: {
            const auto lunar = LunarCalendar::lunarDateOfDay(date);
            if (!lunar)
                return std::nullopt;
            return period == PeriodKind::LunarYear ? lunar->year : lunarMonthIndex(*lunar);
        }
        }
        return std::nullopt;
    }

    std::optional<DayRange> daysOfPeriod(std::int64_t index) const
    {
        switch (period) {
        case PeriodKind::Day:
            return DayRange { index, index };
        case PeriodKind::Week:
            return DayRange { index * 7 - 3, index * 7 + 3 };
        case PeriodKind::Month: {
            if (index < kFirstPeriodYear * 12 || index > kLastPeriodYear * 12)
                return std::nullopt;
            const int year = static_cast<int>(index >= 0 ? index / 12 : (index - 11) / 12);
            const int month = static_cast<int>(index - std::int64_t { year } * 12) + 1;
            const DayNumber first = GregorianDay { year, month, 1 }.dayNumber();
            return DayRange { first, first + daysInGregorianMonth(year, month) - 1 };
        }
        case PeriodKind::Year: {
            if (index < kFirstPeriodYear || index > kLastPeriodYear)
                return std::nullopt;
            const int year = static_cast<int>(index);
            return DayRange { GregorianDay { year, 1, 1 }.dayNumber(), GregorianDay { year, 12, 31 }.dayNumber() };
        }
        case PeriodKind::LunarMonth: {
            const auto month = lunarMonthOfIndex(index);
            if (!month)
                return std::nullopt;
            const auto first = LunarCalendar::solarDayOfLunarDate(*month);
            const int length = month->leap ? LunarCalendar::daysInLunarMonth(month->year, month->month, true)
                                           : LunarCalendar::daysInLunarMonth(month->year, month->month);
            if (!first)
                return std::nullopt;
            return DayRange { first->dayNumber(), first->dayNumber() + length - 1 };
        }
        case PeriodKind::LunarYear: {
            if (index < LunarCalendar::kFirstYear || index > LunarCalendar::kLastYear)
                return std::nullopt;
            const int year = static_cast<int>(index);
            const auto first = LunarCalendar::solarDayOfLunarDate(LunarDate { year, 1, 1, false });
            if (!first)
                return std::nullopt;
            return DayRange { first->dayNumber(), first->dayNumber() + LunarCalendar::daysInLunarYear(year) - 1 };
        }
        }
        return std::nullopt;
    }
};

// The rule of a schedule of one of the six types; none for other types.
std::optional<Rule> ruleOfSchedule(const Schedule& schedule, std::int32_t type)
{
    using Expand = ScheduleRepeatExpand;
    Rule rule;
    const bool hasDays = Expand::isRepeatFieldExisted(schedule.repeatDay);
    const bool hasMonthDays = Expand::isRepeatFieldExisted(schedule.repeatMonthDay);
    const bool hasMonths = Expand::isRepeatFieldExisted(schedule.repeatMonth);
    if (hasMonthDays)
        Expand::parseRepeatMonthDays(*schedule.repeatMonthDay, rule.monthDays);
    if (hasMonths)
        Expand::parseRepeatMonth(*schedule.repeatMonth, rule.months);
    switch (type) {
    case Schedule::kRepeatDaily:
        rule.period = PeriodKind::Day;
        break;
    case Schedule::kRepeatWeekly:
        rule.period = PeriodKind::Week;
        if (hasDays)
            Expand::parseRepeatDaysInWeek(*schedule.repeatDay, rule.weekdays);
        rule.selectsNothing = std::none_of(rule.weekdays.begin(), rule.weekdays.end(), [](bool flag) { return flag; });
        break;
    case Schedule::kRepeatMonthly:
    case Schedule::kRepeatYearly:
        rule.period = type == Schedule::kRepeatMonthly ? PeriodKind::Month : PeriodKind::Year;
        rule.byMonthDays = hasMonthDays;
        if (!hasMonthDays && hasDays)
            rule.monthWeekDays = Expand::parseRepeatDaysInMonth(*schedule.repeatDay);
        rule.selectsNothing = !(hasMonthDays || hasDays) || (rule.period == PeriodKind::Year && !hasMonths);
        break;
    case Schedule::kRepeatLunarMonthly:
        rule.period = PeriodKind::LunarMonth;
        break;
    case Schedule::kRepeatLunarYearly: {
        rule.period = PeriodKind::LunarYear;
        rule.selectsNothing = !(hasMonths && hasMonthDays);
        const auto first
            = schedule.startTime ? LunarCalendar::lunarDateOfDay(localDayOf(*schedule.startTime)) : std::nullopt;
        if (first && first->leap && rule.months[static_cast<std::size_t>(first->month - 1)])
            rule.lunarLeapMonth = first->month;
        break;
    }
    default:
        return std::nullopt;
    }
    return rule;
}

// How one call reads its window and counts.
struct WalkOptions {
    // Occurrences must start before the window end itself, not only on a
    // day up to the end's day.
    bool endsAtWindowEnd { false };
    // A window that starts in a year (Gregorian, or lunar for the lunar
    // rule) outside the series' active years yields nothing.
    bool needsActiveStartYear { false };
};

NSDate wallTimeOnDay(DayNumber day, const NSDateComponents& time, bool withSeconds)
{
    const GregorianDay date = GregorianDay::fromDayNumber(day);
    NSDateComponents parts;
    parts.year = date.year;
    parts.month = date.month;
    parts.day = date.day;
    parts.hour = time.hour;
    parts.minute = time.minute;
    parts.second = withSeconds ? time.second : 0;
    return NSCalendar(NSGregorianCalendar).dateFromComponents(parts);
}

NSDateComponents wallTime(NSDate date)
{
    return NSCalendar(NSGregorianCalendar)
        .components(NSHourCalendarUnit | NSMinuteCalendarUnit | NSSecondCalendarUnit, date);
}

bool isStopSet(const OptionalDate& stop)
{
    return stop && stop->timeIntervalSince1970() != 0;
}

// The days whose 00:00 an exception names exactly.
std::set<DayNumber> exceptedDaysOf(const Schedule& schedule)
{
    std::set<DayNumber> days;
    for (const auto& except : schedule.except) {
        if (!except || !except->exceptDate)
            continue;
        const GregorianDay day = localDayOf(*except->exceptDate);
        if (startOfLocalDay(day) == *except->exceptDate)
            days.insert(day.dayNumber());
    }
    return days;
}

// The starts of the schedule's occurrences in the window, ascending: each is
// the occurrence's day at the hour and minute of the schedule's start.
std::vector<NSDate> occurrenceStarts(
    const Schedule& schedule, const Rule& rule, NSDate windowStart, NSDate windowEnd, const WalkOptions& options)
{
    if (schedule.isRepeatFinished() || !schedule.startTime || schedule.repeatFrequency < 1 || rule.selectsNothing)
        return {};
    const std::int64_t frequency = schedule.repeatFrequency;
    NSDate first = *schedule.startTime;
    OptionalDate stop = isStopSet(schedule.repeatStopTime) ? schedule.repeatStopTime : std::nullopt;
    if (schedule.timezone && !schedule.timezone->empty()
        && *schedule.timezone != NSTimeZone::defaultTimeZone().name()) {
        const std::string& zone = *schedule.timezone;
        windowStart = ScheduleRepeatExpand::convertDateTimeZone(windowStart, zone);
        windowEnd = ScheduleRepeatExpand::convertDateTimeZone(windowEnd, zone);
        first = ScheduleRepeatExpand::convertDateTimeZone(first, zone);
        if (stop)
            stop = ScheduleRepeatExpand::convertDateTimeZone(*stop, zone);
    }
    if (stop && *stop < first)
        return {};
    const NSDate limit = stop && *stop < windowEnd ? *stop : windowEnd;
    const NSDate lo = windowStart.dateByAddingTimeInterval(-1);
    const DayNumber firstDay = dayNumberOf(first);
    const DayNumber loDay = dayNumberOf(lo);
    const DayNumber lastDay = dayNumberOf(limit);

    const auto firstPeriod = rule.periodOf(firstDay);
    if (!firstPeriod)
        return {};
    if (options.needsActiveStartYear && first < lo) {
        const auto loPeriod = rule.periodOf(loDay);
        if (!loPeriod || (*loPeriod - *firstPeriod) % frequency != 0)
            return {};
    }

    // Whole periods before the window are skipped when nothing needs
    // counting there, or counted by arithmetic when every day of a period
    // is an occurrence; otherwise the walk counts from the first period.
    std::int64_t period = *firstPeriod;
    std::int64_t count = 0;
    const bool counts = schedule.repeatCount > 0;
    if (loDay > firstDay && (!counts || rule.period == PeriodKind::Day)) {
        const auto loPeriod = rule.periodOf(loDay);
        if (!loPeriod)
            return {};
        const std::int64_t skipped = (*loPeriod - *firstPeriod) / frequency;
        period += skipped * frequency;
        count = skipped;
    }

    const std::set<DayNumber> exceptedDays = exceptedDaysOf(schedule);
    const NSDateComponents firstTime = wallTime(first);
    const NSDateComponents ownTime = wallTime(*schedule.startTime);
    std::vector<NSDate> starts;
    for (;; period += frequency) {
        const auto range = rule.daysOfPeriod(period);
        if (!range || range->first > lastDay)
            break;
        for (DayNumber day = std::max(range->first, firstDay); day <= std::min(range->last, lastDay); ++day) {
            if (!rule.matches(day))
                continue;
            if (counts) {
                if (count >= schedule.repeatCount)
                    return starts;
                ++count;
            }
            if (day < loDay || (day == loDay && !(wallTimeOnDay(day, firstTime, true) > lo)))
                continue;
            if (exceptedDays.count(day))
                continue;
            const NSDate start = wallTimeOnDay(day, ownTime, false);
            if (options.endsAtWindowEnd && !(start < windowEnd))
                continue;
            starts.push_back(start);
        }
    }
    return starts;
}

ScheduleList copiesAt(const Schedule& schedule, const std::vector<NSDate>& starts)
{
    ScheduleList copies;
    copies.reserve(starts.size());
    for (const NSDate& start : starts) {
        auto copy = schedule.copyWithZone();
        copy->startTime = start;
        copy->repeatType = Schedule::kRepeatNone;
        copies.push_back(std::move(copy));
    }
    return copies;
}

ScheduleWithOnlyDateList datesAt(const Schedule& schedule, const std::vector<NSDate>& starts)
{
    ScheduleWithOnlyDateList dates;
    dates.reserve(starts.size());
    for (const NSDate& start : starts) {
        auto date = std::make_shared<ScheduleWithOnlyDate>();
        date->ID = schedule.ID;
        date->startTime = start;
        date->duration = schedule.duration;
        dates.push_back(std::move(date));
    }
    return dates;
}

// The starts by the rule of the type (one of the six rules), or none.
std::optional<std::vector<NSDate>> startsByRule(
    const Schedule& schedule, std::int32_t type, NSDate start, NSDate end, const WalkOptions& options = {})
{
    const auto rule = ruleOfSchedule(schedule, type);
    if (!rule)
        return std::nullopt;
    return occurrenceStarts(schedule, *rule, start, end, options);
}

// The options of the date-only family for a schedule's rule.
WalkOptions dateOnlyOptions(std::int32_t type, const Schedule& schedule)
{
    WalkOptions options;
    options.endsAtWindowEnd = type == Schedule::kRepeatDaily;
    options.needsActiveStartYear = type == Schedule::kRepeatLunarYearly
        || (type == Schedule::kRepeatYearly && ScheduleRepeatExpand::isRepeatFieldExisted(schedule.repeatMonthDay));
    return options;
}

// The copies of the schedule at the starts of one rule (none without it).
ScheduleList copiesByRule(const Schedule& schedule, std::int32_t type, NSDate start, NSDate end)
{
    return copiesAt(schedule, startsByRule(schedule, type, start, end).value_or(std::vector<NSDate> {}));
}

// The date-only records at the starts of one rule, walked the date-only way.
ScheduleWithOnlyDateList datesByRule(const Schedule& schedule, std::int32_t type, NSDate start, NSDate end)
{
    return datesAt(schedule,
        startsByRule(schedule, type, start, end, dateOnlyOptions(type, schedule)).value_or(std::vector<NSDate> {}));
}

}

// Each rule operation reads the schedule by its own rule, whatever the
// schedule's type says.
ScheduleList ScheduleRepeatExpand::solarByDay(const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return copiesByRule(schedule, Schedule::kRepeatDaily, startDate, endDate);
}

ScheduleList ScheduleRepeatExpand::solarByWeek(const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return copiesByRule(schedule, Schedule::kRepeatWeekly, startDate, endDate);
}

ScheduleList ScheduleRepeatExpand::solarByMonth(const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return copiesByRule(schedule, Schedule::kRepeatMonthly, startDate, endDate);
}

ScheduleList ScheduleRepeatExpand::solarByYear(const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return copiesByRule(schedule, Schedule::kRepeatYearly, startDate, endDate);
}

ScheduleList ScheduleRepeatExpand::lunarByMonth(const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return copiesByRule(schedule, Schedule::kRepeatLunarMonthly, startDate, endDate);
}

ScheduleList ScheduleRepeatExpand::lunarByYear(const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return copiesByRule(schedule, Schedule::kRepeatLunarYearly, startDate, endDate);
}

ScheduleWithOnlyDateList ScheduleRepeatExpand::solarByDay2(
    const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return datesByRule(schedule, Schedule::kRepeatDaily, startDate, endDate);
}

ScheduleWithOnlyDateList ScheduleRepeatExpand::solarByWeek2(
    const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return datesByRule(schedule, Schedule::kRepeatWeekly, startDate, endDate);
}

ScheduleWithOnlyDateList ScheduleRepeatExpand::solarByMonth2(
    const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return datesByRule(schedule, Schedule::kRepeatMonthly, startDate, endDate);
}

ScheduleWithOnlyDateList ScheduleRepeatExpand::solarByYear2(
    const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return datesByRule(schedule, Schedule::kRepeatYearly, startDate, endDate);
}

ScheduleWithOnlyDateList ScheduleRepeatExpand::lunarByMonth2(
    const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return datesByRule(schedule, Schedule::kRepeatLunarMonthly, startDate, endDate);
}

ScheduleWithOnlyDateList ScheduleRepeatExpand::lunarByYear2(
    const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    return datesByRule(schedule, Schedule::kRepeatLunarYearly, startDate, endDate);
}

std::optional<ScheduleList> ScheduleRepeatExpand::expandSchedule(
    const Schedule& schedule, NSDate startDate, NSDate endDate) const
{
    auto starts = startsByRule(schedule, schedule.repeatType, startDate, endDate);
    if (!starts)
        return std::nullopt;
    return copiesAt(schedule, *starts);
}

namespace {

// The records that `recordsOf` gives for each schedule (none: the
// schedule's rule gives none), all in order of time; records of the same
// time keep the order of their schedules.
template <class List, class RecordsOf> List allInOrder(const ScheduleList& schedules, RecordsOf&& recordsOf)
{
    List all;
    for (const auto& schedule : schedules) {
        if (!schedule)
            continue;
        if (std::optional<List> records = recordsOf(*schedule))
            all.insert(all.end(), records->begin(), records->end());
    }
    std::stable_sort(
        all.begin(), all.end(), [](const auto& a, const auto& b) { return a->compare(*b) == NSOrderedAscending; });
    return all;
}

}

ScheduleList ScheduleRepeatExpand::expand(const ScheduleList& schedules, NSDate startDate, NSDate endDate) const
{
    return allInOrder<ScheduleList>(
        schedules, [&](const Schedule& schedule) { return expandSchedule(schedule, startDate, endDate); });
}

ScheduleWithOnlyDateList ScheduleRepeatExpand::expand2(
    const ScheduleList& schedules, NSDate startDate, NSDate endDate) const
{
    return allInOrder<ScheduleWithOnlyDateList>(
        schedules, [&](const Schedule& schedule) -> std::optional<ScheduleWithOnlyDateList> {
            auto starts = startsByRule(
                schedule, schedule.repeatType, startDate, endDate, dateOnlyOptions(schedule.repeatType, schedule));
            if (!starts)
                return std::nullopt;
            return datesAt(schedule, *starts);
        });
}

NSDate ScheduleRepeatExpand::getDatePart(NSDate date)
{
    return daymark::getDatePart(date);
}

NSDate ScheduleRepeatExpand::convertDateTimeZone(NSDate date, const std::string& timeZoneDescription)
{
    return dateWithNewTimeZone(date, timeZoneDescription).value_or(date);
}

NSDate ScheduleRepeatExpand::getCopiedScheduleStartTime(NSDate day, NSDate time)
{
    return wallTimeOnDay(dayNumberOf(day), wallTime(time), false);
}

int ScheduleRepeatExpand::weekdayWithMondayFirst(NSDate date)
{
    return localDayOf(date).weekdayWithMondayFirst();
}

int ScheduleRepeatExpand::dayOfMonth(NSDate date)
{
    return localDayOf(date).day;
}

int ScheduleRepeatExpand::monthOfYear(NSDate date)
{
    return localDayOf(date).month;
}

int ScheduleRepeatExpand::maxiumDaysOfMonth(NSDate date)
{
    const GregorianDay day = localDayOf(date);
    return daysInGregorianMonth(day.year, day.month);
}

int ScheduleRepeatExpand::dayOfWeekInMonth(NSDate date)
{
    const GregorianDay day = localDayOf(date);
    return MonthWeekDay::forwardOfDay(day.day, day.weekdayWithMondayFirst()).week;
}

int ScheduleRepeatExpand::negativeDayOfWeekInMonth(NSDate date)
{
    const GregorianDay day = localDayOf(date);
    return MonthWeekDay::backwardOfDay(day.day, daysInGregorianMonth(day.year, day.month), day.weekdayWithMondayFirst())
        .week;
}

std::vector<std::string_view> ScheduleRepeatExpand::repeatFieldTokens(std::string_view text)
{
    std::vector<std::string_view> tokens;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(':', begin);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > begin)
            tokens.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return tokens;
}

bool ScheduleRepeatExpand::isRepeatFieldExisted(const OptionalText& field)
{
    return field && !field->empty();
}

void ScheduleRepeatExpand::parseRepeatDaysInWeek(const std::string& text, WeekdayFlags& flags)
{
    forEachToken(text, [&](std::string_view token) {
        if (const int weekday = weekdayFromName(token))
            flags[static_cast<std::size_t>(weekday - 1)] = true;
    });
}

void ScheduleRepeatExpand::parseRepeatMonthDays(const std::string& text, MonthDayFlags& flags)
{
    forEachToken(text, [&](std::string_view token) {
        const int day = intValue(token);
        if (day >= 1 && day <= 31)
            flags[static_cast<std::size_t>(day + 30)] = true;
        else if (day <= -1 && day >= -31)
            flags[static_cast<std::size_t>(-day - 1)] = true;
    });
}

void ScheduleRepeatExpand::parseRepeatMonth(const std::string& text, MonthFlags& flags)
{
    forEachToken(text, [&](std::string_view token) {
        const int month = intValue(token);
        if (month >= 0 && month <= 11)
            flags[static_cast<std::size_t>(month)] = true;
    });
}

std::vector<MonthWeekDay> ScheduleRepeatExpand::parseRepeatDaysInMonth(const std::string& text)
{
    std::vector<MonthWeekDay> items;
    forEachToken(text, [&](std::string_view token) {
        const char lead = token.front();
        if (lead == '-' || (lead >= '0' && lead <= '9')) {
            // A token too short to split into a week and a name is unreadable.
            if (auto item = MonthWeekDay::fromToken(token))
                items.push_back(*item);
            return;
        }
        const int weekday = weekdayFromName(token);
        for (int week = 1; week <= 5; ++week)
            items.push_back(MonthWeekDay { week, weekday });
    });
    return items;
}

}
