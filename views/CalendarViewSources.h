#pragma once

#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class EKEvent;
class Schedule;

// Where the calendar screens read their data: one set of hooks for the
// month, week, day and list screens. The store's form is the default;
// tests give their own.
struct CalendarViewSources {
    std::function<bool(NSDate day)> isBirthday;
    std::function<ScheduleWithOnlyDateList(NSDate from, NSDate to)> instances;
    // The schedules of the instances between the two moments (both
    // included), each starting at its instance's time.
    std::function<std::vector<std::shared_ptr<Schedule>>(NSDate from, NSDate to)> instanceSchedules;
    std::function<UnifiedEventList(NSDate from, NSDate to)> deviceEvents;
    std::function<std::shared_ptr<Schedule>(std::uint64_t scheduleId)> scheduleForId;
    // scheduleForId for many ids at once: one entry per id, in order. When
    // unset, scheduleForId is asked for each.
    // The schedules are read-only: they may be the cache's own records.
    std::function<std::vector<std::shared_ptr<const Schedule>>(const std::vector<std::uint64_t>& scheduleIds)>
        schedulesForIds;
    std::function<std::shared_ptr<Schedule>(std::uint64_t scheduleId)> findSchedule;
    std::function<void(std::uint64_t scheduleId)> removeInstances;
    // The enabled plug-ins' rows of a day ("title", "text", "htmlColor",
    // "plugin").
    std::function<ValueArray(NSDate day)> pluginRows;
    // Today's notes: important ones, due-soon ones within `days` days.
    std::function<NoteList(bool important, bool recent, std::int32_t days)> showOnCalendarNotes;
    std::function<std::shared_ptr<Note>(std::uint64_t noteId)> findNote;
    // The notes that are not deleted.
    std::function<std::int32_t()> noteCount;
    // The festivals of a day, dictionaries with at least "name".
    std::function<ValueArray(NSDate day)> festivals;
    std::function<std::shared_ptr<EKEvent>(const std::string& eventIdentifier)> loadEvent;

    // The list screen's own reads: the occurrences as events (type 1, by
    // time), one schedule's occurrences, a schedule's share count, the
    // solar term of a day and the plug-ins' list rows of a day.
    std::function<UnifiedEventList(NSDate from, NSDate to)> instanceEvents;
    std::function<ScheduleWithOnlyDateList(std::uint64_t scheduleId, NSDate from, NSDate to)> instancesOfSchedule;
    std::function<std::int32_t(const Schedule& schedule)> scheduleShareCount;
    std::function<std::string(NSDate day)> solarTerm;
    std::function<ValueArray(NSDate day)> listPluginRows;

    static CalendarViewSources store();
};

}
