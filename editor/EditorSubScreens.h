#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace daymark {

class Schedule;

// What the schedule editor tells the sub-screens that it opens from its
// More sheet and its location pin, which it makes by class name from the screen registry. Each
// writes its result back into the editor at index 0 of the navigation
// stack and pops.

// "LocationSetViewController": the location being edited.
class LocationSetScreen {
public:
    virtual ~LocationSetScreen() = default;
    virtual void setLocationStr(const std::string& location) = 0;
};

// "ScheduleNoteViewController": the description being edited.
class ScheduleNoteScreen {
public:
    virtual ~ScheduleNoteScreen() = default;
    virtual void setDescStr(const std::string& description) = 0;
};

// "CalendarSelectViewController": the calendar chosen so far.
class CalendarSelectScreen {
public:
    virtual ~CalendarSelectScreen() = default;
    virtual void setSelectedCalId(std::int64_t calendarId) = 0;
};

// "MapViewController": the place to look up on the map.
class MapScreen {
public:
    virtual ~MapScreen() = default;
    virtual void setSearchStr(const std::string& search) = 0;
};

// Any other editor at index 0 whose schedule the location and description
// screens write: it hears when one of them confirmed.
class ScheduleSubScreenHost {
public:
    virtual ~ScheduleSubScreenHost() = default;
    virtual std::shared_ptr<Schedule> schedule() = 0;
    virtual void subScreenConfirmed() = 0;
};

}
