#include "Library/CalendarLib/ScheduleSave.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"

namespace daymark {

bool storeEditedSchedule(CalendarManager& store, Schedule& schedule, std::vector<Alarm> alarms)
{
    const bool isNew = schedule.ID == 0 || !store.findSchedule(schedule.ID);
    const auto finished = ScheduleRepeatExpandV2::getDefaultExpander().saveEditedSchedule(store, schedule, alarms, isNew);
    if (!finished)
        return false;
    schedule.scheduleAlarm = store.findAlarmsOfSchedule(schedule.ID);
    AlarmManager::getDefaultManager().registerAlarmOfSavedSchedule(schedule.ID, *finished);
    return true;
}

}
