#pragma once

#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/NSDate.h"

#include <memory>
#include <string>

namespace daymark {

class EKEvent;
class EKEventStore;

// Access to the device's calendars: the one event store of the process,
// opened when the manager is made. Reading the visible calendars' events
// for the views comes with the device-calendar screens.
class LocalCalendarManager {
public:
    LocalCalendarManager();

    const std::shared_ptr<EKEventStore>& eventStore() const { return m_eventStore; }

    // The device calendars' events in the range as type-2 unified events
    // (start, all-day flag, the event), by start; an event that began
    // before `from` is left out unless it also ended at or before it.
    // Safe on the views' loader threads.
    UnifiedEventList loadEventsFrom(NSDate from, NSDate to) const;
    // "全天" for an all-day event, else the start's "%02d:%02d".
    static std::string getTimeLabelText(const EKEvent& event);

private:
    std::shared_ptr<EKEventStore> m_eventStore;
};

}
