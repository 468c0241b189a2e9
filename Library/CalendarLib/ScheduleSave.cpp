#include "Library/CalendarLib/ScheduleSave.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"

namespace daymark {

namespace {

bool saveThroughExpander(CalendarManager& store, Schedule& schedule, std::vector<Alarm>& alarms, bool isNew,
    bool incoming, bool keepsState = false)
{
    const auto finished = ScheduleRepeatExpandV2::getDefaultExpander().saveEditedSchedule(
        store, schedule, alarms, isNew, incoming, keepsState);
    if (!finished)
        return false;
    schedule.scheduleAlarm = store.findAlarmsOfSchedule(schedule.ID);
    AlarmManager::getDefaultManager().registerAlarmOfSavedSchedule(schedule.ID, *finished);
    return true;
}

}

bool storeEditedSchedule(CalendarManager& store, Schedule& schedule, std::vector<Alarm> alarms)
{
    const bool isNew = schedule.ID == 0 || !store.findSchedule(schedule.ID);
    return saveThroughExpander(store, schedule, alarms, isNew, false);
}

bool storeIncomingSchedule(CalendarManager& store, Schedule& schedule, std::uint64_t replacing, bool keepsState)
{
    std::vector<Alarm> alarms;
    for (const auto& alarm : schedule.scheduleAlarm) {
        if (alarm)
            alarms.push_back(*alarm);
    }
    schedule.ID = replacing;
    return saveThroughExpander(store, schedule, alarms, replacing == 0, true, keepsState);
}

}
