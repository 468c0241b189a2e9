#include "app/StartupManager.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/DatabaseSchema.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"

namespace daymark {

bool StartupManager::createInstanceTable()
{
    return DatabaseSchema::createInstanceTable([](std::uint64_t scheduleId) {
        ScheduleRepeatExpandV2::getDefaultExpander().expandScheduleById(
            scheduleId, ExpandRepeatSchedule::kExpandCreate);
    });
}

void StartupManager::resumeScheduleExpand()
{
    ScheduleRepeatExpandV2::getDefaultExpander().resumeAllScheduleExpand(
        NSDate::date().dateByAddingTimeInterval(AlarmManager::kRegisterHorizon));
}

}
