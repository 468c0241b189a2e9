#pragma once

// Calendar files read into events: the part of the device calendars that
// the reader of outside files runs (ReaderProcess.h) as well as the store,
// kept apart from the store so that the reader links only what it runs.

#include "platform/kits/EventKit.h"
#include "platform/kits/ICalendarFiles.h"
#include "platform/kits/ReaderProcess.h"

#include <functional>
#include <libical/ical.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace daymark {

// Where a series ends: its rule walked from its first start up to a limit,
// once, when first asked. It holds what the walk needs after the file's
// parse is gone: the rule, and its own copy of a zone that only the file
// defines.
struct EKSeriesEnd {
    std::shared_ptr<const icalrecurrencetype> rule;
    icaltimetype seed {};
    icalfiles::TimeBase base;
    NSDate limit; // the last start the series may have
    double shift { 0 }; // how far a change moved the occurrences
    icaltimezone* ownZone { nullptr };
    std::once_flag once;
    std::optional<NSDate> last;

    EKSeriesEnd() = default;
    EKSeriesEnd(const EKSeriesEnd&) = delete;
    EKSeriesEnd& operator=(const EKSeriesEnd&) = delete;
    ~EKSeriesEnd()
    {
        if (ownZone)
            icaltimezone_free(ownZone, 1);
    }
};

// One VEVENT read for expansion: the record, its times and its rule.
struct EventKitFiles {
    struct Entry {
        // Its SEQUENCE and DTSTAMP, which tell the newest version of an
        // event: the entry outlives its component.
        int sequence { 0 };
        icaltimetype stamp {};
        std::shared_ptr<EKEvent> event; // start and end of the first occurrence
        icaltimetype start {};
        icalfiles::TimeBase base;
        int allDayDays { 1 };
        double duration { 0 };
        // Held apart: the record is kilobytes of BY-lists, and a file's
        // entries, mostly without a rule, are kept side by side. Shared
        // with the series' ends, which walk it when asked.
        std::shared_ptr<const icalrecurrencetype> rule;
        std::optional<NSDate> until;
        // Floating times: no zone, no UTC, not a date.
        bool floating { false };
        // Sorted, without repeats: a roster's thousands of exclusions and
        // extra dates are read once and then only searched.
        std::vector<double> excluded;
        std::vector<double> extra; // RDATE starts
        std::map<double, double> extraLengths; // of the RDATEs given as periods
        // RRULEs after the first, each with its own end.
        struct FurtherRule {
            std::shared_ptr<const icalrecurrencetype> rule;
            std::optional<NSDate> until;
        };
        std::vector<FurtherRule> furtherRules;
        // EXRULEs: the starts they make are left out.
        std::vector<FurtherRule> exclusionRules;
        std::optional<NSDate> recurrenceId;
        // The RECURRENCE-ID as written, to be matched against its series.
        icaltimetype recurrenceIdWall {};
        bool recurrenceIdFloating { false };
        // RANGE=THISANDFUTURE: the change holds for the occurrences after
        // its own as well.
        bool thisAndFuture { false };
        // A change of the following occurrences that its series expands.
        bool continuesSeries { false };
        // A change older than its series' newest version, of an occurrence
        // that version leaves out or no longer has: the user deleted it.
        bool stale { false };
        // Of a series: the slots its changed occurrences fill, and from
        // where each change of the following occurrences takes over.
        std::set<double> moved;
        struct Part {
            NSDate from;
            double shift { 0 };
            const Entry* change { nullptr };
            std::shared_ptr<EKEvent> model;
        };
        std::vector<Part> parts;
    };

    static std::optional<Entry> read(
        icalcomponent* root, icalcomponent* vevent, const std::shared_ptr<EKCalendar>& calendar);
    static bool supersedes(icalcomponent* later, icalcomponent* earlier);
    static bool supersedes(const Entry& later, const Entry& earlier);
    static void keepLatestVersions(std::vector<Entry>& entries);
    // Appends the entry's occurrences in the range; true when a walk of
    // its rules ran out of steps before the range's end (the occurrences
    // after the last start worked out are then left out).
    static bool expand(const Entry& entry, const EKPredicate& range, const std::set<double>& moved,
        std::vector<std::shared_ptr<EKEvent>>& out);
    // Whether an entry may have occurrences in the range, judged from its
    // first start, its end and its extra dates without walking its rule.
    static bool mayFallIn(const Entry& entry, const EKPredicate& range);
    static void readRules(icalcomponent* root, icalcomponent* vevent, Entry& entry);
    static void readExtraDates(icalfiles::TimeBases& bases, icalcomponent* vevent, Entry& entry);
    static void readRule(icalcomponent* root, icalrecurrencetype rule, Entry& entry);
    static std::optional<NSDate> untilOf(icalcomponent* root, const icalrecurrencetype& rule, const Entry& entry);
    static NSDate slotIn(const Entry& series, icaltimetype wall, NSDate instant, bool floating);
    static void linkChanges(std::vector<Entry>& entries);
    // Whether a series has an occurrence at a slot (by its rule or its
    // extra dates) that it does not leave out.
    static bool hasSlot(const Entry& series, NSDate slot);
    static void linkParts(Entry& series);
    static std::shared_ptr<EKSeriesEnd> seriesEnd(const Entry& series, std::optional<NSDate> limit, double shift);
    static std::optional<NSTimeZone> zoneOf(const Entry& entry, icalproperty* startProperty);
    static NSDate dateOnEventDay(const Entry& entry, icalproperty* property, icaltimetype t, icalfiles::TimeBases& bases);
    static std::shared_ptr<EKEvent> occurrence(const Entry& entry, NSDate start, const EKEvent* model = nullptr);
    // Sets an occurrence's start, end and slot for a start of the entry.
    static void place(EKEvent& event, const Entry& entry, NSDate start);
    static void write(icalcomponent* vevent, const EKEvent& event, bool keepRule);
    static icalproperty* timeProperty(icalproperty* property, NSDate date, bool allDay, bool inUtc);
};

// While one lives on a thread, the events that thread reads share their
// rules where the rules are alike: a file's thousands of "every week on
// Tuesday" events keep one copy of the rule rather than one each (a rule
// holds kilobytes of BY-lists). One lives for each reading of a file.
class SharedRules {
public:
    SharedRules();
    ~SharedRules();
    SharedRules(const SharedRules&) = delete;
    SharedRules& operator=(const SharedRules&) = delete;

    std::shared_ptr<const icalrecurrencetype> keep(const icalrecurrencetype& rule);

private:
    SharedRules* m_outer;
    std::unordered_map<std::string, std::shared_ptr<const icalrecurrencetype>> m_kept;
};

// A component as iCalendar text.
std::string componentText(icalcomponent* component);

// Expands each zone of the calendar as far as libical ever will (it stops
// at 2037): the reader does it first, within its bounds, and the program
// then does it on the worker, so that no view's conversion of a time
// later expands a zone on the view's thread. Each zone that expanded goes
// to `expanded`.
void expandZonesWhole(icalcomponent* root, const std::function<void(icalcomponent*)>& expanded);

// The reader's core for calendar files.
void readCalendarRecords(std::string text, const ReaderEmit& emit);

}
