/*
 * Decides whether a save inserts a schedule or replaces a stored one, then sends it through the
 * expansion engine, which writes row, alarms and expansion together. Once that write has
 * succeeded, the alarms are read back into the schedule and, unless the caller registers them
 * itself, the alarm manager is told of the save.
 */
#include "Library/CalendarLib/ScheduleSave.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"

namespace daymark {

namespace {

bool saveThroughExpander(CalendarManager& store, Schedule& schedule, std::vector<Alarm>& alarms, bool isNew,
    bool incoming, bool keepsState = false, bool registers = true)
{
    const auto finished = ScheduleRepeatExpandV2::getDefaultExpander().saveEditedSchedule(
        store, schedule, alarms, isNew, incoming, keepsState, registers);
    if (!finished)
        return false;
    schedule.scheduleAlarm = store.findAlarmsOfSchedule(schedule.ID);
    if (registers)
        AlarmManager::getDefaultManager().registerAlarmOfSavedSchedule(schedule.ID, *finished);
    return true;
}

// Copies the alarms by value and leaves out null entries, so the list passed on shares no record
// with the schedule.
std::vector<Alarm> alarmsOf(const Schedule& schedule)
{
    std::vector<Alarm> alarms;
    for (const auto& alarm : schedule.scheduleAlarm) {
        if (alarm)
            alarms.push_back(*alarm);
    }
    return alarms;
}

}

bool storeEditedSchedule(CalendarManager& store, Schedule& schedule, std::vector<Alarm> alarms)
{
    // An id without a stored row counts as new too: a schedule with ID 42 is inserted when no row
    // 42 is found.
    const bool isNew = schedule.ID == 0 || !store.findSchedule(schedule.ID);
    return saveThroughExpander(store, schedule, alarms, isNew, false);
}

bool storeIncomingSchedule(CalendarManager& store, Schedule& schedule, std::uint64_t replacing, bool keepsState)
{
    std::vector<Alarm> alarms = alarmsOf(schedule);
    schedule.ID = replacing;
    return saveThroughExpander(store, schedule, alarms, replacing == 0, true, keepsState);
}

bool storeIncomingScheduleUnregistered(
    CalendarManager& store, Schedule& schedule, std::uint64_t replacing, bool keepsState)
{
    std::vector<Alarm> alarms = alarmsOf(schedule);
    schedule.ID = replacing;
    return saveThroughExpander(store, schedule, alarms, replacing == 0, true, keepsState, false);
}

}
