#pragma once

#include "Library/CalendarLib/RecordFields.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace daymark {

// The device-calendar kit's event.
class EKEvent;
class Schedule;
class ScheduleWithOnlyDate;

// One entry of a view's list: an occurrence of a schedule or an event of
// the device's own calendars, with what the views need to place and sort
// it. Copies share the schedule and the device event.
class UnifiedEvent {
public:
    enum Type : std::int32_t { kTypeSchedule = 1, kTypeDeviceEvent = 2 };

    explicit UnifiedEvent(std::int32_t eventType) : type(eventType) { }

    std::int32_t type { 0 };
    // The schedule's id; 0 for a device event.
    std::uint64_t ID { 0 };
    // Seconds; 0 for a device event.
    std::int32_t duration { 0 };
    OptionalDate startTime;
    bool allDayEvent { false };
    std::shared_ptr<EKEvent> iOSEvent;
    // Read-only: the rows may share the schedule cache's own record.
    std::shared_ptr<const Schedule> schedule;

    static std::shared_ptr<UnifiedEvent> eventFromScheduleWithOnlyDate(
        const ScheduleWithOnlyDate& occurrence, bool isAllDayEvent);
    static std::shared_ptr<UnifiedEvent> eventFromSchedule(std::shared_ptr<const Schedule> schedule);
    // A device event as the views show it: its start and all-day flag, the
    // event itself; no id, no duration, no schedule.
    static std::shared_ptr<UnifiedEvent> eventFromEKEvent(const std::shared_ptr<EKEvent>& event);

    // All-day events first; within each group by start time.
    NSComparisonResult compare(const UnifiedEvent& other) const;
    std::shared_ptr<UnifiedEvent> copyWithZone() const;
};

using UnifiedEventList = std::vector<std::shared_ptr<UnifiedEvent>>;

}
