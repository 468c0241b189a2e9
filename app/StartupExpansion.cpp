/*
 * Rebuilds the stored instances of one schedule: it computes the start times first, then replaces
 * the old rows, records how far the expansion reached and finally queues the alarms. A schedule
 * that isn't found or has no start time is left untouched.
 */
#include "app/StartupExpansion.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"

namespace daymark {

namespace {

constexpr double kExpandWindow = 730 * 86400.0;

}

void expandScheduleAtStartup(std::uint64_t scheduleId)
{
    CalendarManager& store = CalendarManager::defaultManager();
    std::shared_ptr<Schedule> schedule = store.findScheduleWithExceptions(scheduleId);
    if (!schedule || !schedule->startTime)
        return;
    const NSDate start = *schedule->startTime;
    NSDate end = start.dateByAddingTimeInterval(kExpandWindow);
    // A stop 100 days after the start ends the range there and finishes the series; one after 800
    // days leaves the range at 730 and the series open.
    const bool endsInWindow = schedule->repeatStopTime && *schedule->repeatStopTime <= end;
    if (endsInWindow)
        end = *schedule->repeatStopTime;

    std::vector<NSDate> times;
    std::optional<ScheduleList> copies = ScheduleRepeatExpand().expandSchedule(*schedule, start, end);
    if (copies) {
        for (const auto& copy : *copies) {
            if (copy->startTime)
                times.push_back(*copy->startTime);
        }
    } else {
        // Not one of the repeat rules: the schedule is its one instance.
        times.push_back(start);
    }

    // Old rows go first, so a repeated run leaves no duplicates.
    store.removeScheduleExpandInstanceByScheduleId(scheduleId);
    store.removeScheduleExpanderByScheduleId(scheduleId);
    // On failure no expansion state is written that would claim these instances exist.
    if (!store.createScheduleInstances(scheduleId, static_cast<std::int64_t>(schedule->calendarId), times))
        return;
    ScheduleExpander expander;
    expander.scheduleId = scheduleId;
    expander.expandToDate = end;
    expander.instanceCount = static_cast<std::int32_t>(times.size());
    expander.isDone = !copies || endsInWindow;
    store.createScheduleExpander(expander);
    AlarmManager::getDefaultManager().registerAlarmOfSchedule(scheduleId);
}

}
