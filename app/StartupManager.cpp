#include "app/StartupManager.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DatabaseSchema.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"

namespace daymark {

bool StartupManager::createInstanceTable()
{
    // Every schedule at once: their instances go into one transaction.
    ScheduleList schedules;
    CalendarManager& store = CalendarManager::defaultManager();
    const bool made = DatabaseSchema::createInstanceTable([&](std::uint64_t scheduleId) {
        if (auto schedule = store.findScheduleWithExceptions(scheduleId))
            schedules.push_back(std::move(schedule));
    });
    ScheduleRepeatExpandV2::getDefaultExpander().expandSchedules(schedules, ExpandRepeatSchedule::kExpandCreate);
    return made;
}

void StartupManager::resumeScheduleExpand()
{
    ScheduleRepeatExpandV2::getDefaultExpander().resumeAllScheduleExpand(
        NSDate::date().dateByAddingTimeInterval(AlarmManager::kRegisterHorizon));
}

}
