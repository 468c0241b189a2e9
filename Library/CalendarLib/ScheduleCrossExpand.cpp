#include "Library/CalendarLib/ScheduleCrossExpand.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSCalendar.h"

#include <optional>

namespace daymark {

namespace {

// The schedule's start moved by the given number of calendar days.
NSDate startOnFollowingDay(NSDate start, int days)
{
    NSDateComponents step;
    step.day = days;
    return NSCalendar(NSGregorianCalendar).dateByAddingComponents(step, start);
}

// Copies for the days after the start's that begin before the end (and
// before the window end when one is given), starting at or after the window
// start when one is given. The end is taken in 64 bits, so spans of any
// 32-bit duration count.
void appendFollowingDays(
    ScheduleList& result, const Schedule& schedule, std::optional<NSDate> windowStart, std::optional<NSDate> windowEnd)
{
    if (!schedule.startTime)
        return;
    const NSDate start = *schedule.startTime;
    const NSDate end = start.dateByAddingTimeInterval(static_cast<double>(std::int64_t { schedule.duration }));
    for (int days = 1;; ++days) {
        const NSDate copyStart = startOnFollowingDay(start, days);
        const NSDate day = getDatePart(copyStart);
        if (!(day < end) || (windowEnd && !(day < *windowEnd)))
            break;
        if (windowStart && copyStart < *windowStart)
            continue;
        auto copy = schedule.copyWithZone();
        copy->startTime = copyStart;
        result.push_back(std::move(copy));
    }
}

}

ScheduleList ScheduleCrossExpand::expandFromSchedule(
    const std::shared_ptr<Schedule>& schedule, NSDate startDate, NSDate endDate) const
{
    ScheduleList result;
    if (!schedule)
        return result;
    if (schedule->startTime && !(*schedule->startTime < startDate) && *schedule->startTime < endDate)
        result.push_back(schedule);
    appendFollowingDays(result, *schedule, startDate, endDate);
    return result;
}

ScheduleList ScheduleCrossExpand::expandFromSchedule(const std::shared_ptr<Schedule>& schedule) const
{
    ScheduleList result;
    if (!schedule)
        return result;
    result.push_back(schedule);
    appendFollowingDays(result, *schedule, std::nullopt, std::nullopt);
    return result;
}

ScheduleList ScheduleCrossExpand::expandFromArray(const ScheduleList& schedules, NSDate startDate, NSDate endDate) const
{
    ScheduleList result;
    for (const auto& schedule : schedules) {
        ScheduleList part = expandFromSchedule(schedule, startDate, endDate);
        result.insert(result.end(), part.begin(), part.end());
    }
    return result;
}

ScheduleList ScheduleCrossExpand::expandFromArray2(
    const ScheduleList& schedules, NSDate startDate, NSDate endDate) const
{
    ScheduleList result;
    for (const auto& schedule : schedules) {
        ScheduleList part = expandFromSchedule(schedule, startDate, endDate);
        for (auto& copy : part)
            copy->ID = schedule->ID;
        result.insert(result.end(), part.begin(), part.end());
    }
    return result;
}

NSDate ScheduleCrossExpand::getDatePart(NSDate date)
{
    return daymark::getDatePart(date);
}

}
