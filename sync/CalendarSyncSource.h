#pragma once

#include "sync/StoreSyncSource.h"

namespace daymark {

// The calendars of the main database as the source "calendarDaymark":
// items keyed by the row id, carrying the calendar's message. An incoming
// calendar is matched by uuid and takes in the schedules that name it; an
// incoming deletion takes the calendar's schedules with it.
class CalendarSyncSource : public StoreSyncSource {
public:
    CalendarSyncSource(std::string name, SyncSourceConfig* config);
};

}
