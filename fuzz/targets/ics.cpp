// Calendar files of the device calendars, queried for a month.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/World.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"

DAYMARK_FUZZ_TARGET(ics)
{
    using namespace daymark;
    std::string folder = World::current().service<CalendarSource>().folder();
    NSFileManager().createDirectoryAtPath(folder, true);
    if (!writeToFile(fuzz::textOf(data, size), folder + "/fuzz.ics", false))
        return;
    EKEventStore store;
    NSDateComponents first;
    first.year = 2013;
    first.month = 1;
    first.day = 1;
    NSDate from = NSCalendar::currentCalendar().dateFromComponents(first);
    auto events = store.eventsMatchingPredicate(
        store.predicateForEventsWithStartDate(from, from.dateByAddingTimeInterval(31 * 86400.0), {}));
    fuzz::fuzzCheck(events.size() <= 20000, "a query holds no more than its cap of occurrences");
    for (const auto& event : events) {
        (void)store.eventWithIdentifier(event->eventIdentifier);
        // A series' end is walked after the file's parse is gone.
        auto last = event->lastOccurrenceDate();
        if (last && !event->isExtraOccurrence() && !event->isDetached() && !event->seriesChangeDate())
            fuzz::fuzzCheck(!(*last < event->startDate), "a series ends at or after each of its occurrences");
    }
}
