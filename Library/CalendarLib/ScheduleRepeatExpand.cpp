#include "Library/CalendarLib/ScheduleRepeatExpand.h"

#include "Library/CalendarLib/AllDayTimes.h"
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

// Whether day `day` of a month of `length` days is flagged, from its start
// or from its end.
bool monthDayFlagged(const ScheduleRepeatExpand::MonthDayFlags& flags, int day, int length)
{
    return flags[static_cast<std::size_t>(day + 30)] || flags[static_cast<std::size_t>(length - day)];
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
                return monthDayFlagged(monthDays, date.day, length);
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
    // The editor's weekday presets are weekly rules over their repeatDay,
    // as the stored instances have them.
    case Schedule::kRepeatWorkdays:
    case Schedule::kRepeatMonWedFri:
    case Schedule::kRepeatTueThu:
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
        std::optional<NSDate> start = schedule.startTime;
        if (start && schedule.allDayEvent)
            start = allDayTimeInDeviceZone(*start, schedule.timezone);
        const auto first = start ? LunarCalendar::lunarDateOfDay(localDayOf(*start)) : std::nullopt;
        if (first && first->leap && rule.months[static_cast<std::size_t>(first->month - 1)])
            rule.lunarLeapMonth = first->month;
        break;
    }
    default:
        return std::nullopt;
    }
    return rule;
}

// How one call of the day walk reads its window.
struct WalkOptions {
    // Occurrences must start before the window end itself, not only on a
    // day up to the end's day.
    bool endsAtWindowEnd { false };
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

// The days whose 00:00 an exception names exactly. An all-day schedule's
// exceptions are dates, named in the schedule's zone as its start is.
std::set<DayNumber> exceptedDaysOf(const Schedule& schedule)
{
    std::set<DayNumber> days;
    for (const auto& except : schedule.except) {
        if (!except || !except->exceptDate)
            continue;
        if (schedule.allDayEvent) {
            days.insert(allDayDateOf(*except->exceptDate, schedule.timezone).dayNumber());
            continue;
        }
        const GregorianDay day = localDayOf(*except->exceptDate);
        if (startOfLocalDay(day) == *except->exceptDate)
            days.insert(day.dayNumber());
    }
    return days;
}

// What every rule operation reads first: the window, the first occurrence
// and the stop in the schedule's own zone, and where the call ends.
struct RepeatFrame {
    NSDate first;
    NSDate windowStart;
    NSDate windowEnd;
    // One second before the window start.
    NSDate lo;
    // 00:00 after the day of the earlier of the window end and the stop:
    // nothing at or after it belongs to the call.
    NSDate walkEnd;
    DayNumber firstDay { 0 };
    DayNumber loDay { 0 };
    DayNumber lastDay { 0 };
    NSDateComponents firstTime;
    NSDateComponents ownTime;
    std::set<DayNumber> exceptedDays;
};

// None when the series gives nothing at all: finished, without a start, a
// frequency below 1, or a stop before its first occurrence.
std::optional<RepeatFrame> repeatFrameOf(const Schedule& schedule, NSDate windowStart, NSDate windowEnd)
{
    if (schedule.isRepeatFinished() || !schedule.startTime || schedule.repeatFrequency < 1)
        return std::nullopt;
    RepeatFrame frame;
    frame.first = *schedule.startTime;
    OptionalDate stop = isStopSet(schedule.repeatStopTime) ? schedule.repeatStopTime : std::nullopt;
    if (schedule.allDayEvent) {
        // Dates, not instants: the dates it was written for, at the same
        // wall time here.
        frame.first = allDayTimeInDeviceZone(frame.first, schedule.timezone);
        if (stop)
            stop = allDayTimeInDeviceZone(*stop, schedule.timezone);
    } else if (schedule.timezone && !schedule.timezone->empty()
        && *schedule.timezone != NSTimeZone::defaultTimeZone().name()) {
        const std::string& zone = *schedule.timezone;
        windowStart = ScheduleRepeatExpand::convertDateTimeZone(windowStart, zone);
        windowEnd = ScheduleRepeatExpand::convertDateTimeZone(windowEnd, zone);
        frame.first = ScheduleRepeatExpand::convertDateTimeZone(frame.first, zone);
        if (stop)
            stop = ScheduleRepeatExpand::convertDateTimeZone(*stop, zone);
    }
    if (stop && *stop < frame.first)
        return std::nullopt;
    frame.windowStart = windowStart;
    frame.windowEnd = windowEnd;
    const NSDate limit = stop && *stop < windowEnd ? *stop : windowEnd;
    frame.lo = windowStart.dateByAddingTimeInterval(-1);
    frame.firstDay = dayNumberOf(frame.first);
    frame.loDay = dayNumberOf(frame.lo);
    frame.lastDay = dayNumberOf(limit);
    frame.walkEnd = startOfLocalDay(GregorianDay::fromDayNumber(frame.lastDay + 1));
    frame.firstTime = wallTime(frame.first);
    frame.ownTime = schedule.allDayEvent ? frame.firstTime : wallTime(*schedule.startTime);
    frame.exceptedDays = exceptedDaysOf(schedule);
    return frame;
}

// The starts of the schedule's occurrences in the window, ascending: each is
// the occurrence's day at the hour and minute of the schedule's start.
std::vector<NSDate> occurrenceStarts(
    const Schedule& schedule, const Rule& rule, NSDate windowStart, NSDate windowEnd, const WalkOptions& options)
{
    const auto frame = repeatFrameOf(schedule, windowStart, windowEnd);
    if (!frame || rule.selectsNothing)
        return {};
    const std::int64_t frequency = schedule.repeatFrequency;
    const auto firstPeriod = rule.periodOf(frame->firstDay);
    if (!firstPeriod)
        return {};

    // Whole periods before the window are skipped when nothing needs
    // counting there, or counted by arithmetic when every day of a period
    // is an occurrence; otherwise the walk counts from the first period.
    std::int64_t period = *firstPeriod;
    std::int64_t count = 0;
    const bool counts = schedule.repeatCount > 0;
    if (frame->loDay > frame->firstDay && (!counts || rule.period == PeriodKind::Day)) {
        const auto loPeriod = rule.periodOf(frame->loDay);
        if (!loPeriod)
            return {};
        const std::int64_t skipped = (*loPeriod - *firstPeriod) / frequency;
        period += skipped * frequency;
        count = skipped;
    }

    std::vector<NSDate> starts;
    for (;; period += frequency) {
        const auto range = rule.daysOfPeriod(period);
        if (!range || range->first > frame->lastDay)
            break;
        for (DayNumber day = std::max(range->first, frame->firstDay); day <= std::min(range->last, frame->lastDay);
             ++day) {
            if (!rule.matches(day))
                continue;
            if (counts) {
                if (count >= schedule.repeatCount)
                    return starts;
                ++count;
            }
            if (day < frame->loDay
                || (day == frame->loDay && !(wallTimeOnDay(day, frame->firstTime, true) > frame->lo)))
                continue;
            if (frame->exceptedDays.count(day))
                continue;
            const NSDate start = wallTimeOnDay(day, frame->ownTime, false);
            if (options.endsAtWindowEnd && !(start < windowEnd))
                continue;
            starts.push_back(start);
        }
    }
    return starts;
}

// The occurrences that a date-only stepping member visits, in order: each
// is counted against the repeat count, excepted or not, and kept when the
// member shows its period and, where the member is bounded below, it is
// not earlier than one second before the window.
class SteppedOccurrences {
public:
    SteppedOccurrences(const Schedule& schedule, const RepeatFrame& frame, bool boundedBelow)
        : m_frame(frame)
        , m_limit(schedule.repeatCount > 0 ? schedule.repeatCount : 0)
        , m_boundedBelow(boundedBelow)
    {
    }

    bool counts() const { return m_limit > 0; }

    // The rule's day at the first occurrence's time of day; false when the
    // call ends there (at the walk's end, or the count used up).
    bool visit(DayNumber day, bool shown)
    {
        const NSDate at = wallTimeOnDay(day, m_frame.firstTime, true);
        // A day of the first period before the first occurrence is none.
        if (at < m_frame.first)
            return true;
        if (!(at < m_frame.walkEnd))
            return false;
        if (m_limit > 0) {
            if (m_count >= m_limit)
                return false;
            ++m_count;
        }
        if (shown && !(m_boundedBelow && at < m_frame.lo) && !m_frame.exceptedDays.count(day))
            m_starts.push_back(wallTimeOnDay(day, m_frame.ownTime, false));
        return true;
    }

    std::vector<NSDate> take() { return std::move(m_starts); }

private:
    const RepeatFrame& m_frame;
    std::int64_t m_limit { 0 };
    std::int64_t m_count { 0 };
    bool m_boundedBelow { true };
    std::vector<NSDate> m_starts;
};

std::int64_t monthIndexOfDay(const GregorianDay& day)
{
    return std::int64_t { day.year } * 12 + day.month - 1;
}

// Month stepping (monthly rule by month days): the active months from the
// one the window starts in, or the last active one before it, each given
// whole, the days before the window included.
std::vector<NSDate> monthSteppedStarts(const Schedule& schedule, const RepeatFrame& frame)
{
    ScheduleRepeatExpand::MonthDayFlags monthDays {};
    ScheduleRepeatExpand::parseRepeatMonthDays(*schedule.repeatMonthDay, monthDays);
    const std::int64_t frequency = schedule.repeatFrequency;
    const std::int64_t firstMonth = monthIndexOfDay(GregorianDay::fromDayNumber(frame.firstDay));
    std::int64_t shownFrom = firstMonth;
    if (frame.first < frame.lo) {
        const std::int64_t months = monthIndexOfDay(localDayOf(frame.windowStart)) - firstMonth;
        shownFrom = firstMonth + months - months % frequency;
    }
    SteppedOccurrences walk(schedule, frame, false);
    const std::int64_t lastMonth = monthIndexOfDay(localDayOf(frame.walkEnd));
    for (std::int64_t month = walk.counts() ? firstMonth : shownFrom; month <= lastMonth; month += frequency) {
        const int year = static_cast<int>(month >= 0 ? month / 12 : (month - 11) / 12);
        const int monthOfYear = static_cast<int>(month - std::int64_t { year } * 12) + 1;
        const int length = daysInGregorianMonth(year, monthOfYear);
        // The days in ascending order, each once, whatever order and
        // repetition the tokens have; a day the month lacks is skipped.
        for (int d = 1; d <= length; ++d) {
            if (!monthDayFlagged(monthDays, d, length))
                continue;
            if (!walk.visit(GregorianDay { year, monthOfYear, d }.dayNumber(), month >= shownFrom))
                return walk.take();
        }
    }
    return walk.take();
}

// Year stepping (yearly rule by month and month days): nothing when the
// window starts in a year outside the active ones.
std::vector<NSDate> yearSteppedStarts(const Schedule& schedule, const RepeatFrame& frame)
{
    ScheduleRepeatExpand::MonthFlags months {};
    ScheduleRepeatExpand::MonthDayFlags monthDays {};
    ScheduleRepeatExpand::parseRepeatMonth(*schedule.repeatMonth, months);
    ScheduleRepeatExpand::parseRepeatMonthDays(*schedule.repeatMonthDay, monthDays);
    const std::int64_t frequency = schedule.repeatFrequency;
    const int firstYear = GregorianDay::fromDayNumber(frame.firstDay).year;
    std::int64_t shownFrom = firstYear;
    if (frame.first < frame.lo) {
        // The window start's own year: at 00:00 on 1 January the second
        // before it lies in the year before.
        const int startYear = localDayOf(frame.windowStart).year;
        if ((startYear - firstYear) % frequency != 0)
            return {};
        shownFrom = startYear;
    }
    SteppedOccurrences walk(schedule, frame, true);
    const int lastYear = localDayOf(frame.walkEnd).year;
    for (std::int64_t year = walk.counts() ? firstYear : shownFrom; year <= lastYear; year += frequency) {
        for (int month = 1; month <= 12; ++month) {
            if (!months[static_cast<std::size_t>(month - 1)])
                continue;
            const int length = daysInGregorianMonth(static_cast<int>(year), month);
            for (int d = 1; d <= length; ++d) {
                if (!monthDayFlagged(monthDays, d, length))
                    continue;
                if (!walk.visit(GregorianDay { static_cast<int>(year), month, d }.dayNumber(), year >= shownFrom))
                    return walk.take();
            }
        }
    }
    return walk.take();
}

// Lunar year stepping: nothing when the window starts in a lunar year
// outside the active ones; a listed day that a month of the window lacks
// (a 30th in a month of 29 days) ends the call there.
std::vector<NSDate> lunarYearSteppedStarts(const Schedule& schedule, const RepeatFrame& frame)
{
    using Expand = ScheduleRepeatExpand;
    if (!Expand::isRepeatFieldExisted(schedule.repeatMonth) || !Expand::isRepeatFieldExisted(schedule.repeatMonthDay))
        return {};
    Expand::MonthFlags months {};
    Expand::MonthDayFlags monthDays {};
    Expand::parseRepeatMonth(*schedule.repeatMonth, months);
    Expand::parseRepeatMonthDays(*schedule.repeatMonthDay, monthDays);
    const auto first = LunarCalendar::lunarDateOfDay(GregorianDay::fromDayNumber(frame.firstDay));
    const auto start = LunarCalendar::lunarDateOfDay(localDayOf(frame.windowStart));
    const auto end = LunarCalendar::lunarDateOfDay(localDayOf(frame.walkEnd));
    if (!first || !start)
        return {};
    if (end && start->year == end->year && start->month == end->month && !months[static_cast<std::size_t>(start->month - 1)])
        return {};
    const std::int64_t frequency = schedule.repeatFrequency;
    std::int64_t shownFrom = first->year;
    if (frame.first < frame.lo) {
        if ((start->year - first->year) % frequency != 0)
            return {};
        shownFrom = start->year;
    }
    // Once a lunar year, as the other engines: a series begun in a leap
    // month keeps to it in the years that have it.
    const bool beganInLeapMonth = first->leap && months[static_cast<std::size_t>(first->month - 1)];
    // A month that ends before the first occurrence is not yet the series'.
    const auto reached = [&](int year, int month, int length, bool leap) {
        const auto last = LunarCalendar::solarDayOfLunarDate(LunarDate { year, month, length, leap });
        return last && last->dayNumber() >= frame.firstDay;
    };
    SteppedOccurrences walk(schedule, frame, true);
    const int lastYear = end ? end->year : LunarCalendar::kLastYear;
    for (std::int64_t year = walk.counts() ? first->year : shownFrom; year <= lastYear; year += frequency) {
        const bool shown = year >= shownFrom;
        const int lunarYear = static_cast<int>(year);
        for (int month = 1; month <= 12; ++month) {
            if (!months[static_cast<std::size_t>(month - 1)])
                continue;
            const bool leap
                = beganInLeapMonth && first->month == month && LunarCalendar::leapMonthOfYear(lunarYear) == month;
            const int length = LunarCalendar::daysInLunarMonth(lunarYear, month, leap);
            for (int d = 1; d <= 31; ++d) {
                if (d > length) {
                    if (shown && monthDays[static_cast<std::size_t>(d + 30)] && reached(lunarYear, month, length, leap))
                        return walk.take();
                    continue;
                }
                if (!monthDayFlagged(monthDays, d, length))
                    continue;
                const auto day = LunarCalendar::solarDayOfLunarDate(LunarDate { lunarYear, month, d, leap });
                if (!day || !walk.visit(day->dayNumber(), shown))
                    return walk.take();
            }
        }
    }
    return walk.take();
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

// The starts by the rule of the type (one of the six rules, or a weekday
// preset read as weekly), or none.
std::optional<std::vector<NSDate>> startsByRule(
    const Schedule& schedule, std::int32_t type, NSDate start, NSDate end, const WalkOptions& options = {})
{
    const auto rule = ruleOfSchedule(schedule, type);
    if (!rule)
        return std::nullopt;
    return occurrenceStarts(schedule, *rule, start, end, options);
}

// The starts of the date-only family for the type: the day walk where the
// family reads a rule as the copies do (the daily one ending at the window
// end itself), its own stepping for month days by month, by year and by
// lunar year; none for types other than the six rules.
std::optional<std::vector<NSDate>> dateOnlyStarts(const Schedule& schedule, std::int32_t type, NSDate start, NSDate end)
{
    using Expand = ScheduleRepeatExpand;
    switch (type) {
    case Schedule::kRepeatDaily:
        return startsByRule(schedule, type, start, end, WalkOptions { .endsAtWindowEnd = true });
    case Schedule::kRepeatWeekly:
    case Schedule::kRepeatLunarMonthly:
        return startsByRule(schedule, type, start, end);
    case Schedule::kRepeatMonthly: {
        if (!Expand::isRepeatFieldExisted(schedule.repeatMonthDay))
            return startsByRule(schedule, type, start, end);
        const auto frame = repeatFrameOf(schedule, start, end);
        return frame ? monthSteppedStarts(schedule, *frame) : std::vector<NSDate> {};
    }
    case Schedule::kRepeatYearly: {
        const auto frame = repeatFrameOf(schedule, start, end);
        if (!frame)
            return std::vector<NSDate> {};
        // A window within one month that the rule does not list.
        const GregorianDay windowStart = localDayOf(frame->windowStart);
        const GregorianDay windowEnd = localDayOf(frame->windowEnd);
        Expand::MonthFlags months {};
        if (Expand::isRepeatFieldExisted(schedule.repeatMonth))
            Expand::parseRepeatMonth(*schedule.repeatMonth, months);
        if (windowStart.year == windowEnd.year && windowStart.month == windowEnd.month
            && !months[static_cast<std::size_t>(windowStart.month - 1)])
            return std::vector<NSDate> {};
        if (Expand::isRepeatFieldExisted(schedule.repeatMonth) && Expand::isRepeatFieldExisted(schedule.repeatMonthDay))
            return yearSteppedStarts(schedule, *frame);
        return startsByRule(schedule, type, start, end);
    }
    case Schedule::kRepeatLunarYearly: {
        const auto frame = repeatFrameOf(schedule, start, end);
        return frame ? lunarYearSteppedStarts(schedule, *frame) : std::vector<NSDate> {};
    }
    default:
        return std::nullopt;
    }
}

// The copies of the schedule at the starts of one rule (none without it).
ScheduleList copiesByRule(const Schedule& schedule, std::int32_t type, NSDate start, NSDate end)
{
    return copiesAt(schedule, startsByRule(schedule, type, start, end).value_or(std::vector<NSDate> {}));
}

// The date-only records at the starts of one rule of the family.
ScheduleWithOnlyDateList datesByRule(const Schedule& schedule, std::int32_t type, NSDate start, NSDate end)
{
    return datesAt(schedule, dateOnlyStarts(schedule, type, start, end).value_or(std::vector<NSDate> {}));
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
            auto starts = dateOnlyStarts(schedule, schedule.repeatType, startDate, endDate);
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
