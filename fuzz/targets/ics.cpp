// Calendar files of the device calendars, queried for a month. The file is
// read by the reader's core in this process, as the reader program runs it
// (records handed back, then parsed as the program parses them): libFuzzer
// sees only the coverage of its own process, and its time-out and memory
// limit stand for the reader's bounds, so an input that would reach them
// is a finding here.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/World.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"
#include "platform/kits/ReaderProcess.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace {

// Look-ups by identifier per input: at most this many, and only as many as
// read about kLookUpBytes of calendar text in all (at least one).
constexpr std::size_t kLookUps = 8;
constexpr std::size_t kLookUpBytes = std::size_t(512) << 10;

}

DAYMARK_FUZZ_TARGET(ics)
{
    using namespace daymark;
    setReadersInProcess(true);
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
    // A series' end is walked after the file's parse is gone, once per
    // series as the import asks it (walking to the end costs a step per
    // occurrence and excluded date): it comes at or after the latest of
    // the series' occurrences in the month.
    std::unordered_map<std::string, std::shared_ptr<EKEvent>> latestOfSeries;
    for (const auto& event : events) {
        if (event->isExtraOccurrence() || event->isDetached() || event->seriesChangeDate())
            continue;
        auto& latest = latestOfSeries[event->eventIdentifier];
        if (!latest || latest->startDate < event->startDate)
            latest = event;
    }
    for (const auto& [identifier, latest] : latestOfSeries) {
        auto last = latest->lastOccurrenceDate();
        if (last)
            fuzz::fuzzCheck(!(*last < latest->startDate), "a series ends at or after each of its occurrences");
    }
    // A look-up by identifier may read the whole file again, as it does
    // for the one event a user opens: a few identifiers spread over the
    // month's occurrences (the first and last among them), each looked up
    // once, so that a large honest calendar costs one more reading of its
    // file, not one per occurrence, and a small one is looked up widely.
    std::vector<std::string> identifiers;
    std::unordered_set<std::string> seen;
    for (const auto& event : events) {
        if (seen.insert(event->eventIdentifier).second)
            identifiers.push_back(event->eventIdentifier);
    }
    const std::size_t lookUps
        = std::min({ identifiers.size(), kLookUps, std::max<std::size_t>(1, kLookUpBytes / std::max<std::size_t>(size, 1)) });
    for (std::size_t i = 0; i < lookUps; ++i) {
        std::size_t at = lookUps == 1 ? 0 : i * (identifiers.size() - 1) / (lookUps - 1);
        (void)store.eventWithIdentifier(identifiers[at]);
    }
}
