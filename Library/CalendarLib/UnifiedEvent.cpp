/*
 * Builds the entries of a view's list from schedule occurrences, schedules and device events, and
 * orders and copies them. A null schedule or device event still gives an entry, with nothing but
 * its type set, so callers never get a null pointer back.
 */
#include "Library/CalendarLib/UnifiedEvent.h"

#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/kits/EventKit.h"

namespace daymark {

std::shared_ptr<UnifiedEvent> UnifiedEvent::eventFromScheduleWithOnlyDate(
    const ScheduleWithOnlyDate& occurrence, bool isAllDayEvent)
{
    // Only the id is kept of the occurrence; the schedule pointer stays null in such an entry.
    auto event = std::make_shared<UnifiedEvent>(kTypeSchedule);
    event->ID = occurrence.ID;
    event->startTime = occurrence.startTime;
    event->duration = occurrence.duration;
    event->allDayEvent = isAllDayEvent;
    return event;
}

std::shared_ptr<UnifiedEvent> UnifiedEvent::eventFromSchedule(std::shared_ptr<const Schedule> schedule)
{
    auto event = std::make_shared<UnifiedEvent>(kTypeSchedule);
    if (!schedule)
        return event;
    // The fields are read before the pointer is moved into the entry, since the move leaves the
    // parameter null.
    event->ID = schedule->ID;
    event->startTime = schedule->startTime;
    event->duration = schedule->duration;
    event->allDayEvent = schedule->isAllDayEvent();
    event->schedule = std::move(schedule);
    return event;
}

std::shared_ptr<UnifiedEvent> UnifiedEvent::eventFromEKEvent(const std::shared_ptr<EKEvent>& event)
{
    auto item = std::make_shared<UnifiedEvent>(kTypeDeviceEvent);
    if (!event)
        return item;
    item->startTime = event->startDate;
    item->allDayEvent = event->allDay;
    item->iOSEvent = event;
    return item;
}

NSComparisonResult UnifiedEvent::compare(const UnifiedEvent& other) const
{
    // Differing flags decide alone: an all-day entry sorts before a timed one even when it starts
    // on a later day.
    if (allDayEvent != other.allDayEvent)
        return allDayEvent ? NSOrderedAscending : NSOrderedDescending;
    return compareDates(startTime, other.startTime);
}

std::shared_ptr<UnifiedEvent> UnifiedEvent::copyWithZone() const
{
    return std::make_shared<UnifiedEvent>(*this);
}

}
