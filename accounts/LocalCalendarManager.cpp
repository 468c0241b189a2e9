#include "accounts/LocalCalendarManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Text.h"
#include "platform/kits/EventKit.h"

namespace daymark {

LocalCalendarManager::LocalCalendarManager()
    : m_eventStore(std::make_shared<EKEventStore>())
{
}

UnifiedEventList LocalCalendarManager::loadEventsFrom(NSDate from, NSDate to) const
{
    UnifiedEventList events;
    auto predicate = m_eventStore->predicateForEventsWithStartDate(from, to, m_eventStore->calendars());
    for (const auto& event : m_eventStore->eventsMatchingPredicate(predicate)) {
        if (event->startDate < from && !(event->endDate <= from))
            continue;
        auto item = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeDeviceEvent);
        item->startTime = event->startDate;
        item->allDayEvent = event->allDay;
        item->iOSEvent = event;
        events.push_back(std::move(item));
    }
    return events;
}

std::string LocalCalendarManager::getTimeLabelText(const EKEvent& event)
{
    if (event.allDay)
        return "全天";
    DateInformation info = dateInformation(event.startDate);
    return formatString("%02d:%02d", info.hour, info.minute);
}

}
