#pragma once

// The store's side of the schedule editor's save button.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"

#include <cstdint>
#include <vector>

namespace daymark {

// Saves the schedule as the editor does, in one transaction with one
// commit: its row (inserted when the store does not hold it yet, with its
// exceptions and shares; else rewritten), `alarms` in place of its stored
// alarms, its expansion (instances and state) and the date of its alarms'
// registration. After the commit its notifications are registered and the
// alarm worker is asked to go over it, as after any save. A new schedule
// the store refuses is tried once more at once. False when the store
// refused (both tries of a new one): nothing of the save is stored, what
// was stored before stays, and the records keep the ids they had. On
// success the schedule holds its id and its alarms as stored.
bool storeEditedSchedule(CalendarManager& store, Schedule& schedule, std::vector<Alarm> alarms);

// Saves a schedule that came whole from elsewhere (a shared link) as the
// editor saves, in one commit: as a new row that keeps its UUID, dates and
// sync state when `replacing` is 0, else in place of the stored schedule
// of that id; its own alarms, exceptions and shares take the place of any
// stored. A schedule that replaces a stored one is marked as edited here
// unless `keepsState` (the server's own version, stored in step). True as
// storeEditedSchedule.
bool storeIncomingSchedule(
    CalendarManager& store, Schedule& schedule, std::uint64_t replacing, bool keepsState = false);
// The same with no notification registered: the caller has the schedule's
// alarms registered once the schedule is stored, with others stored with
// it (AlarmManager::registerAlarmsOfStoredSchedules), which also resumes
// its expansion up to the registrar's horizon as a save's registration
// does.
bool storeIncomingScheduleUnregistered(
    CalendarManager& store, Schedule& schedule, std::uint64_t replacing, bool keepsState);

}
