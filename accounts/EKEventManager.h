#pragma once

#include <memory>
#include <vector>

namespace daymark {

class Calendar;
class CalendarManager;
class EKEvent;
class Schedule;

// Copies device events into the store as ordinary schedules of the first
// calendar: each becomes a schedule (sync state "N"), one alarm at its
// start, its instances and its queued alarm registration. Runs on the
// import's own thread; the store serialises the writes.
class EKEventManager {
public:
    // The calendar every imported schedule goes into: the first that the
    // store lists; nullptr when it lists none.
    static std::shared_ptr<Calendar> targetCalendar();
    // Fills a new schedule from a device event in that calendar.
    static void scheduleFromEKEvent(const EKEvent& event, const Calendar& calendar, Schedule& schedule);
    // True when the event became a stored schedule with its alarm and
    // instances. An event the store refuses gets neither and is false.
    static bool importEKEvent(const EKEvent& event);
    // How many events became schedules. A repeating event arrives once per
    // occurrence with one identifier: only its first occurrence in the list
    // is converted, within this call only.
    static int importEKEvents(const std::vector<std::shared_ptr<EKEvent>>& events);
};

}
