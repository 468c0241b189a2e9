#pragma once

// Calendar files read into events: the part of the device calendars that
// the reader of outside files runs (ReaderProcess.h) as well as the store,
// kept apart from the store so that the reader links only what it runs.

#include "platform/kits/EventKit.h"
#include "platform/kits/ICalendarFiles.h"
#include "platform/kits/ReaderProcess.h"

#include <atomic>
#include <cstdint>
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
// parse is gone: the rule, and the series' time base (whose zone, when
// the file defines it, is its list of changes, shared).
struct EKSeriesEnd {
    std::shared_ptr<const icalrecurrencetype> rule;
    icaltimetype seed {};
    icalfiles::TimeBase base;
    NSDate limit; // the last start the series may have
    double shift { 0 }; // how far a change moved the occurrences
    std::once_flag once;
    std::optional<NSDate> last;
    std::atomic<bool> settled { false };
    // Where the rules are walked apart (the program, whose calendars have
    // walkers): asks the walker for the end and settles it, and none is
    // walked here. Unset, the end is walked where it is asked (the walker
    // itself, and readers run in the process).
    std::function<void(EKSeriesEnd&)> apart;

    // Sets the end as a walk elsewhere found it, unless it is known.
    void settle(std::optional<NSDate> value)
    {
        std::call_once(once, [&] {
            last = value;
            settled = true;
        });
    }

    EKSeriesEnd() = default;
    EKSeriesEnd(const EKSeriesEnd&) = delete;
    EKSeriesEnd& operator=(const EKSeriesEnd&) = delete;
};

struct WalkQuery;
struct WalkAnswer;
struct EntrySpans;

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
        // EXRULEs: the starts they make are left out. One that repeats
        // within a day is not walked (a month of its seconds is millions
        // of steps, and one that never matches is searched to libical's
        // last year): whether it makes a start is worked out from the
        // start's own date and time (ruleMakes).
        std::vector<FurtherRule> exclusionRules;
        std::vector<FurtherRule> withinDayExclusions;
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
        // Of the parts, worked out once they are linked, so that a query
        // does not look at each: the longest an occurrence of a change
        // runs past its slot (its length and how much later it moved),
        // and the most a change moved its occurrences earlier.
        double partsReach { 0 };
        double partsEarlier { 0 };
    };

    // `zones`: the file's zones, as its reader walked them.
    static std::optional<Entry> read(
        const icalfiles::FileZones& zones, icalcomponent* vevent, const std::shared_ptr<EKCalendar>& calendar);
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
    static void readRules(const icalfiles::FileZones& zones, icalcomponent* vevent, Entry& entry);
    // Whether a rule that repeats within a day, begun at `seed`, makes
    // the wall time `t`; none for a rule whose parts this does not work
    // out (COUNT, BYSETPOS, BYWEEKNO, BYYEARDAY, a weekday's position,
    // another calendar), which is then walked.
    static std::optional<bool> ruleMakes(const icalrecurrencetype& rule, const icaltimetype& seed, icaltimetype t);
    static void readExtraDates(icalfiles::TimeBases& bases, icalcomponent* vevent, Entry& entry);
    static void readRule(const icalfiles::FileZones& zones, icalrecurrencetype rule, Entry& entry);
    static std::optional<NSDate> untilOf(
        const icalfiles::FileZones& zones, const icalrecurrencetype& rule, const Entry& entry);
    static NSDate slotIn(const Entry& series, icaltimetype wall, NSDate instant, bool floating);
    // `staleApart` (when given) tells, for a change older than its
    // series' newest version, whether the series no longer has its slot
    // as a walk of the rules apart found it: the rule is then not walked
    // here.
    static void linkChanges(
        std::vector<Entry>& entries, const std::function<bool(std::uint32_t change)>* staleApart = nullptr);
    // Whether a series has an occurrence at a slot (by its rule or its
    // extra dates) that it does not leave out; none when only a walk of
    // its rule can tell and `walk` is false.
    static std::optional<bool> hasSlot(const Entry& series, NSDate slot, bool walk = true);
    static void linkParts(Entry& series);
    static std::shared_ptr<EKSeriesEnd> seriesEnd(const Entry& series, std::optional<NSDate> limit, double shift);
    // Each series' end of an entry with its place in a walk's answer
    // (WalkAnswer::End's which).
    static void eachEnd(
        const Entry& entry, const std::function<void(const std::shared_ptr<EKSeriesEnd>&, std::uint32_t)>& each);
    static std::optional<NSTimeZone> zoneOf(const Entry& entry, icalproperty* startProperty);
    static NSDate dateOnEventDay(const Entry& entry, icalproperty* property, icaltimetype t, icalfiles::TimeBases& bases);
    static std::shared_ptr<EKEvent> occurrence(const Entry& entry, NSDate start, const EKEvent* model = nullptr);
    // Sets an occurrence's start, end and slot for a start of the entry.
    static void place(EKEvent& event, const Entry& entry, NSDate start);
    static void write(icalcomponent* vevent, const EKEvent& event, bool keepRule);
    // The two sides of a walk apart (answerWalk, eventsOfWalk).
    static void answer(const std::vector<Entry>& entries, const WalkQuery& query, WalkAnswer& answer,
        volatile std::uint32_t* current, const EntrySpans* spans);
    static void eventsOf(
        const std::vector<Entry>& entries, const WalkAnswer& answer, std::vector<std::shared_ptr<EKEvent>>& out);
    static std::uint64_t digest(const std::vector<Entry>& entries);
    // An entry as bytes and back (encodeEntry, decodeEntry).
    static std::string encode(const Entry& entry);
    static bool decode(std::string_view bytes, const icalfiles::FileZones& zones,
        const std::shared_ptr<EKCalendar>& calendar,
        Entry& entry);
    // What an entry's event takes from the entry once its fields are read:
    // its exclusions, its first occurrence's times and its series' ends.
    static void completeEvent(Entry& entry);
    static std::shared_ptr<EKRecurrenceRule> recurrenceRuleOf(
        const icalrecurrencetype& rule, const std::optional<NSDate>& until);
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

// A walk of a query that ran past its budget of CPU time (WalkBudget):
// thrown out of the walk, so that nothing of it is taken as known.
struct WalkBudgetSpent { };

// While one lives on a thread, the walks of rules on that thread stop
// (WalkBudgetSpent) once the process has used `cpuSeconds` more CPU time.
class WalkBudget {
public:
    explicit WalkBudget(double cpuSeconds);
    ~WalkBudget();
    WalkBudget(const WalkBudget&) = delete;
    WalkBudget& operator=(const WalkBudget&) = delete;

private:
    double m_outer;
};

// A query of one calendar's events as its walker (a process apart,
// CalendarWalker.h) answers it: the range, the occurrences it may still
// hand back, and what the walker leaves alone.
struct WalkQuery {
    double from { 0 };
    double to { 0 };
    std::uint64_t limit { EKPredicate::kViewOccurrences };
    // The query already holds its limit: the calendar's events are only
    // counted (when countLeftOut).
    bool full { false };
    bool countLeftOut { false };
    // The series' ends (lastOccurrenceDate, lastCountedOccurrenceDate) of
    // the events handed back are worked out too.
    bool seriesEnds { false };
    // CPU seconds the walk may take.
    double budget { 1 };
    // Events whose walk an earlier query's budget cut: not walked again.
    std::vector<std::uint32_t> skipped;
    // Only the series' ends of these entries are asked for (the range is
    // not walked).
    std::vector<std::uint32_t> endsOf;
    // Only the changes that their series no longer have are asked for
    // (EventKitFiles::Entry's stale).
    bool staleChanges { false };
};

// The walker's answer: each occurrence by its entry (in the order of the
// calendar's entries, which the program reads as the walker does) and what
// sets it apart from its entry's event; the notes of the entries that
// have exclusion rules or were read only so far; the series' ends asked
// for; and the query's counts.
struct WalkAnswer {
    struct Occurrence {
        std::uint32_t entry { 0 };
        double start { 0 };
        double end { 0 };
        double occurrenceDate { 0 };
        std::int32_t number { 0 };
        std::uint8_t flags { 0 }; // 1 extra, 2 from a further rule
    };
    struct Notes {
        std::uint32_t entry { 0 };
        bool exclusionRules { false };
        std::vector<double> ruledOut;
        bool ruledOutToEnd { false };
        std::optional<double> readThrough;
    };
    // Of an entry: 0 its series' end, 1 its counted end, 2 + n the end of
    // its n-th change of the following occurrences.
    struct End {
        std::uint32_t entry { 0 };
        std::uint32_t which { 0 };
        std::optional<double> last;
    };
    std::vector<Occurrence> occurrences;
    std::vector<Notes> notes;
    std::vector<End> ends;
    bool full { false };
    std::uint64_t notRead { 0 };
    std::uint64_t cutShort { 0 };
    // The entry whose walk the budget cut (the answer holds the entries
    // before it).
    std::optional<std::uint32_t> cutAt;
    // The stale changes, when asked for.
    std::vector<std::uint32_t> stale;
};

std::string encodeWalkQuery(const WalkQuery& query);
bool decodeWalkQuery(std::string_view bytes, WalkQuery& query);
std::string encodeWalkAnswer(const WalkAnswer& answer);
bool decodeWalkAnswer(std::string_view bytes, WalkAnswer& answer);

// A calendar's events as the views read them: the scan's calendars parsed
// for showing, their zones walked into their lists of changes (by the
// reader, or a walker), each event read, its latest version kept and its
// changes linked. The walker and the program read them alike, so that an
// entry's place names the same event on both sides.
struct CalendarEntries {
    icalfiles::Component root;
    icalfiles::FileZones zones;
    bool several { false };
    std::vector<EventKitFiles::Entry> entries;
};
// When a read links the changes of its entries: at once (each rule a change
// needs walked here), or later (linkCalendarChanges), once the entries'
// places are known to a walker that can answer for their rules.
enum class ChangesLinked { Now, Later };
// `zones` (when given): the zones as the reader walked them, else they are
// walked here within their budget.
void readCalendarEntries(const icalfiles::CalendarScan& scan, const std::shared_ptr<EKCalendar>& calendar,
    CalendarEntries& into, ChangesLinked linked = ChangesLinked::Now, const icalfiles::FileZones* zones = nullptr);
// Links the changes of entries read with ChangesLinked::Later. `staleApart`
// (when given) tells, for a change older than its series whose slot only a
// walk of the series' rule can find, whether the series no longer has it
// (EventKitFiles::linkChanges); without it the rule is walked here.
void linkCalendarChanges(CalendarEntries& read, const std::function<bool(std::uint32_t change)>* staleApart = nullptr);

// How many walks of a rule this process has begun (tests: the program
// walks none where its calendars have walkers).
std::uint64_t rulesWalkedHere();

// The same entries taken as a reader hands back the records of a file:
// the calendar's properties, its zones (each as its list of changes, which
// the reader walked: encodeZone) and each event's entry as it comes
// (encodeEntry), so that the program's taking goes on beside the reader's
// reading, parses no event again and walks no zone's rules. Records out of
// that order, a zone or an entry that does not decode, are a fault of the
// reader's (faulty). Rules are shared through the SharedRules of the
// thread that takes the records.
class StreamedEntries {
public:
    // `calendar`: the calendar the entries are read for.
    explicit StreamedEntries(std::shared_ptr<EKCalendar> calendar);
    // A record as the reader hands it back: "P" its properties, "Z" a zone,
    // "B" an event's entry (the others are not the entries').
    void take(std::string_view record);
    // The reader's answer is not one a reader gives.
    bool faulty() const { return m_faulty; }
    // The zones handed back, and whether a walk of one was cut by its
    // budget (its changes after that are not known).
    const icalfiles::FileZones& zones() const { return m_read.zones; }
    bool zonesCut() const { return m_zonesCut; }
    // The entries read for `calendar` (the one given, or another of the
    // same identifier), their latest versions kept and their changes
    // linked as `linked` says, into `into`; false (and nothing) when the
    // reader handed back no calendar.
    bool finish(
        const std::shared_ptr<EKCalendar>& calendar, CalendarEntries& into, ChangesLinked linked = ChangesLinked::Now);

private:
    std::shared_ptr<EKCalendar> m_calendar;
    bool m_faulty { false };
    bool m_zonesCut { false };
    CalendarEntries m_read;
};

// A zone of a file as it goes from the reader to the program (its TZID and
// its list of changes), and the zones of a file together as they go to a
// walker; decoding is false for bytes that are not such.
std::string encodeZone(const std::string& name, const icalfiles::ZoneChanges& changes);
bool decodeZone(std::string_view bytes, std::string& name, icalfiles::ZoneChanges& changes);
std::string encodeFileZones(const icalfiles::FileZones& zones);
bool decodeFileZones(std::string_view bytes, icalfiles::FileZones& zones);
// The kind of the record a walker reads a file's zones from, before the
// calendars' texts (a kind no reader hands back).
inline constexpr std::string_view kFileZonesRecord = "F";

// The entries by span: those that happen once and briefly by their start
// (sorted), the others (repeating, with extra dates, or long) apart, so
// that a query finds what may fall in its range without looking at every
// event of a large file.
struct EntrySpans {
    explicit EntrySpans(const std::vector<EventKitFiles::Entry>& entries);
    // The places of the entries that may fall in the range, in order.
    std::vector<std::uint32_t> within(double from, double to) const;

private:
    std::vector<std::pair<double, std::uint32_t>> m_brief;
    std::vector<std::uint32_t> m_others;
};

// The walker's side of a query: walks the entries' rules within the
// query's budget. `current` (when given) is told the entry being walked,
// so that one ended from outside still names it; `spans` (when given)
// finds the entries of the range.
void answerWalk(const std::vector<EventKitFiles::Entry>& entries, const WalkQuery& query, WalkAnswer& answer,
    volatile std::uint32_t* current = nullptr, const EntrySpans* spans = nullptr);
// The program's side: the answer's occurrences as events (appended), each
// a copy of its entry's event (or of the change it comes from) with the
// answer's times.
void eventsOfWalk(const std::vector<EventKitFiles::Entry>& entries, const WalkAnswer& answer,
    std::vector<std::shared_ptr<EKEvent>>& out);

// The walker program's main over its input (the records a reader handed
// back: those of the entries, as they come; or the file's zones as the
// reader walked them, then the calendars' texts) and the socket its
// queries come over.
int walkerMain(int queries, volatile std::uint32_t* current);

// What names a calendar's entries, in order: the walker says it of the
// entries it read, and the program holds it against its own.
std::uint64_t entriesDigest(const std::vector<EventKitFiles::Entry>& entries);

// An entry read by the reader as it goes to the program: its fields as
// bytes (the same build on both sides), so that the program takes the
// reader's reading as it is rather than parsing each event again. Read
// before its versions are weighed and its changes linked (those are the
// program's to do). `zones` are the calendar's as the reader handed them
// back: an entry in a zone the file defines names that zone there.
// decodeEntry is false, and `entry` not to be used, for bytes that are not
// such an entry whole, or that name a zone the calendar does not have.
std::string encodeEntry(const EventKitFiles::Entry& entry);
bool decodeEntry(std::string_view bytes, const icalfiles::FileZones& zones,
    const std::shared_ptr<EKCalendar>& calendar, EventKitFiles::Entry& entry);

// A component as iCalendar text.
std::string componentText(icalcomponent* component);

// The reader's core for calendar files; and for a file whose zones' walk
// a budget cut before, unchanged since (kCalendarZonesUnwalkedKind): the
// same, walking none of its zones' rules.
void readCalendarRecords(std::string text, const ReaderEmit& emit);
void readCalendarRecordsZonesUnwalked(std::string text, const ReaderEmit& emit);
// The entries a reader reads from a calendar file's text (those the
// program then reads from what the reader hands back), with its zones.
void readCalendarFileEntries(std::string text, CalendarEntries& into);

}
