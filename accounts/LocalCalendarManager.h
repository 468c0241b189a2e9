#pragma once

#include <memory>

namespace daymark {

class EKEventStore;

// Access to the device's calendars: the one event store of the process,
// opened when the manager is made. Reading the visible calendars' events
// for the views comes with the device-calendar screens.
class LocalCalendarManager {
public:
    LocalCalendarManager();

    const std::shared_ptr<EKEventStore>& eventStore() const { return m_eventStore; }

private:
    std::shared_ptr<EKEventStore> m_eventStore;
};

}
