#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSTimeZone.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class World;
class CalendarSource;
struct CalendarEntry;
struct CalendarStamp;
struct CalendarText;
struct EKSeriesEnd;

// The device calendars: a store over the world's CalendarSource (iCalendar
// texts read with libical). Each .ics text is one calendar, also when it
// holds several VCALENDARs (each read on its own, so that a damaged one
// costs only itself; such a file takes no changes, since writing it back
// as one would lose what could not be read). A repeating event is expanded
// into one event object per occurrence, all carrying the same identifier;
// its extra dates (RDATE) are occurrences too.

enum EKCalendarType {
    EKCalendarTypeLocal = 0,
    EKCalendarTypeCalDAV = 1,
    EKCalendarTypeExchange = 2,
    EKCalendarTypeSubscription = 3,
    EKCalendarTypeBirthday = 4,
};

// The calendar's colour, components from 0 to 1 (the drawing layer turns it
// into its own colour type).
struct EKColor {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 1 };
    bool operator==(const EKColor&) const = default;
};

// How a calendar's file failed to read whole: a part that begins and
// never ends (a download or sync cut short, exports joined badly), a NUL
// byte, components nested too deep, a part too large for the reader, a
// zone whose rules change more often than once a day, an event whose start
// cannot be read, a text that holds no calendar, a calendar that ends
// before events of its own (they are still read as its events, in its
// zone), or a file that the reader could not read within its time
// (TimedOut; TooLarge for its memory) or that made it fail (ReadFailed),
// or a file whose events' rules a query's walk could not get through
// within its budget of CPU time (RulesTooCostly: those events are left
// out, counted as not read).
enum class EKCalendarDamage {
    None,
    Unclosed,
    NulByte,
    Nesting,
    TooLarge,
    ZoneRule,
    NoStart,
    NotACalendar,
    StrayEnd,
    TimedOut,
    ReadFailed,
    RulesTooCostly
};

// A zone definition of a calendar's file that its damage cost: the TZID
// its events name, and the zone they are read in instead (the zone that
// name means without the file's definition; none: the device's zone).
struct EKDroppedZone {
    std::string name;
    std::optional<std::string> readIn;
    bool operator==(const EKDroppedZone&) const = default;
};

// A calendar: title from X-WR-CALNAME (else the file name without its
// extension); type from X-DAYMARK-CALENDAR-TYPE (a number 0-4 or local,
// caldav, exchange, subscription, birthday; local when absent); colour from
// X-APPLE-CALENDAR-COLOR or X-DAYMARK-CALENDAR-COLOR ("#RRGGBB"), else one
// of a fixed palette by store position. Subscriptions, birthdays, files
// that cannot be written and files that did not read whole take no
// changes.
class EKCalendar {
public:
    std::string calendarIdentifier;
    std::string title;
    EKCalendarType type { EKCalendarTypeLocal };
    EKColor color;
    bool allowsContentModifications { true };
    // Of a file that did not read whole: how, and how many of its events
    // did not read (every event that did is shown). Such a file is never
    // written over.
    EKCalendarDamage damage { EKCalendarDamage::None };
    std::size_t unreadEventCount { 0 };
    // None of its events could be read: its reader did not finish it, or it
    // is larger than a reader may read.
    bool unread { false };
    std::vector<EKDroppedZone> droppedZones;
};

enum EKRecurrenceFrequency {
    EKRecurrenceFrequencyDaily = 0,
    EKRecurrenceFrequencyWeekly = 1,
    EKRecurrenceFrequencyMonthly = 2,
    EKRecurrenceFrequencyYearly = 3,
};

// How a repeat ends: on a date or after a number of occurrences.
struct EKRecurrenceEnd {
    std::optional<NSDate> endDate;
    int occurrenceCount { 0 };
    static EKRecurrenceEnd recurrenceEndWithEndDate(NSDate date) { return { date, 0 }; }
    static EKRecurrenceEnd recurrenceEndWithOccurrenceCount(int count) { return { std::nullopt, count }; }
    bool operator==(const EKRecurrenceEnd&) const = default;
};

// Days of the week as the platform numbers them.
enum EKWeekday {
    EKWeekdaySunday = 1,
    EKWeekdayMonday = 2,
    EKWeekdayTuesday = 3,
    EKWeekdayWednesday = 4,
    EKWeekdayThursday = 5,
    EKWeekdayFriday = 6,
    EKWeekdaySaturday = 7,
};

// A weekday of a rule, with its position in the month or year (2 the
// second, -1 the last); 0 for every such weekday.
struct EKRecurrenceDayOfWeek {
    EKWeekday dayOfTheWeek { EKWeekdayMonday };
    int weekNumber { 0 };
    bool operator==(const EKRecurrenceDayOfWeek&) const = default;
};

class EKRecurrenceRule {
public:
    EKRecurrenceRule() = default;
    EKRecurrenceRule(EKRecurrenceFrequency frequency, int interval, std::optional<EKRecurrenceEnd> end)
        : frequency(frequency)
        , interval(interval)
        , recurrenceEnd(std::move(end))
    {
    }

    EKRecurrenceFrequency frequency { EKRecurrenceFrequencyDaily };
    int interval { 1 };
    std::optional<EKRecurrenceEnd> recurrenceEnd; // none: repeats for ever
    // The rule's BY parts as the file gives them, read in the event's own
    // time zone (a Friday of a New York event is a New York Friday); empty
    // when not given.
    std::vector<EKRecurrenceDayOfWeek> daysOfTheWeek;
    std::vector<int> daysOfTheMonth;
    std::vector<int> monthsOfTheYear;
    std::vector<int> weeksOfTheYear;
    std::vector<int> daysOfTheYear;
    std::vector<int> setPositions;
    // The calendar the rule counts its days, months and years in (RSCALE,
    // lowercase): "gregorian" unless the file names another, such as
    // "chinese" for a lunar rule.
    std::string calendarIdentifier { "gregorian" };
};

enum EKSpan { EKSpanThisEvent = 0, EKSpanFutureEvents = 1 };

class EKEvent {
public:
    // A new event in a calendar of the store (not saved yet).
    static std::shared_ptr<EKEvent> eventWithEventStore(const class EKEventStore& store);

    // "<calendar identifier>/<UID>"; empty until saved.
    std::string eventIdentifier;
    std::string title;
    std::string notes;
    std::string location;
    NSDate startDate;
    // For an all-day event the last second of its last day.
    NSDate endDate;
    bool allDay { false };
    int attendees { 0 };
    std::shared_ptr<EKRecurrenceRule> recurrenceRule;
    std::shared_ptr<EKCalendar> calendar;
    // The zone of the event's times; none for floating times and all-day
    // events, which follow the device's zone.
    std::optional<NSTimeZone> timeZone;

    bool hasRecurrenceRules() const { return recurrenceRule != nullptr; }
    // A changed single occurrence of a series (its own RECURRENCE-ID).
    bool isDetached() const { return m_isDetached; }
    // An occurrence that the file adds by date (RDATE) beside its rule.
    bool isExtraOccurrence() const { return m_isExtra; }
    // The file repeats the event within a day (hourly rules and the like),
    // which recurrenceRule cannot say: it is shown once, at its start.
    bool repeatsWithinDay() const { return m_repeatsWithinDay; }
    // Of an occurrence made by the rule: how many the rule made before it
    // (excluded and moved ones included, as COUNT counts them).
    int occurrenceNumber() const { return m_occurrenceNumber; }
    // Of a repeating event: the starts of the rule's occurrences that the
    // file leaves out (EXDATE) or hands to a changed copy (RECURRENCE-ID),
    // in order.
    const std::vector<NSDate>& exceptionDates() const;
    // The start of this occurrence as the repeat rule placed it (also when
    // a changed occurrence moved it); the start for a single event.
    NSDate occurrenceDate() const { return m_occurrenceDate; }
    // The start of the series' first occurrence (its DTSTART, or that of
    // the change its following occurrences come from); the start for a
    // single event.
    NSDate seriesStartDate() const { return m_seriesStartDate; }
    // Of a series that ends on a date (its UNTIL, or where a change of the
    // following occurrences takes over): the start of its last occurrence.
    // None for a series without such an end and for a single event.
    std::optional<NSDate> lastOccurrenceDate() const;
    // Of a series that ends after a number of occurrences (COUNT): the
    // start of its last occurrence as the rule places it, walked when
    // first asked. None for other events, and for a count beyond the
    // steps a walk takes.
    std::optional<NSDate> lastCountedOccurrenceDate() const;
    // Of the occurrences a change of "this and the following" made (a
    // RECURRENCE-ID with RANGE=THISANDFUTURE): the occurrence it names. From
    // there on they repeat by the series' rule as a series of their own,
    // with the change's times and texts; none for other occurrences.
    std::optional<NSDate> seriesChangeDate() const { return m_seriesChangeDate; }
    // The file repeats the event by a rule whose occurrences are not shown:
    // one that could not be read (the event then shows once, at its
    // start), or a further RRULE that repeats within a day. A further
    // RRULE's other occurrences come as extra occurrences
    // (isFromFurtherRule).
    bool leavesOutRules() const { return m_leavesOutRules; }
    // An extra occurrence that a further RRULE makes, not an extra date.
    bool isFromFurtherRule() const { return m_isFromFurtherRule; }
    // Of an occurrence of a series with exclusion rules (EXRULE): the
    // starts of its rule that they leave out, from its first start through
    // the query's range (its exclusion dates and moved occurrences apart),
    // in order; and whether those reach the series' own end (false for a
    // series that goes on past the range).
    const std::vector<NSDate>& ruledOutDates() const;
    bool ruledOutToSeriesEnd() const { return m_ruledOutToEnd; }
    bool hasExclusionRules() const { return m_ruledOutDates != nullptr; }
    // Of an occurrence of a series whose rules took more steps than a walk
    // is allowed (EKPredicate::kMaximumSteps) to reach the query's range: the last
    // start worked out. Its occurrences after it are not given; none for
    // every other occurrence.
    std::optional<NSDate> readThrough() const { return m_readThrough; }

private:
    friend class EKEventStore;
    friend struct EventKitFiles;
    // More than one occurrence, so that a change can touch one alone.
    bool hasOccurrences() const { return recurrenceRule || m_isDetached || m_hasExtraDates; }
    NSDate m_occurrenceDate;
    bool m_isDetached { false };
    bool m_isExtra { false };
    bool m_hasExtraDates { false };
    bool m_repeatsWithinDay { false };
    bool m_leavesOutRules { false };
    bool m_isFromFurtherRule { false };
    int m_occurrenceNumber { 0 };
    NSDate m_seriesStartDate;
    std::optional<NSDate> m_seriesChangeDate;
    // Where the series ends, worked out when first asked (only the import
    // asks, and walking a rule to its end costs a step per occurrence).
    std::shared_ptr<EKSeriesEnd> m_seriesEnd;
    std::shared_ptr<EKSeriesEnd> m_countedEnd;
    // Shared by all occurrences of a series.
    std::shared_ptr<const std::vector<NSDate>> m_exceptionDates;
    // Shared by the occurrences of one query.
    std::shared_ptr<const std::vector<NSDate>> m_ruledOutDates;
    bool m_ruledOutToEnd { false };
    std::optional<NSDate> m_readThrough;
    std::string m_uid;
};

struct EKPredicate {
    // What a view's query hands back at most, over all events and
    // calendars: a small file of dense rules must not take the memory and
    // time of millions (a month of minute-by-minute events is 44,640 alone).
    static constexpr std::size_t kViewOccurrences = 20000;
    // What a read that must see every event of its range (an import) may
    // ask for: ten times as many.
    static constexpr std::size_t kMaximumOccurrences = 10 * kViewOccurrences;
    // The most steps one walk of a repeat rule or an exclusion rule takes
    // (from the series' first start, or for a rule that steps by whole
    // days or months alone from just before the range); a walk that runs
    // out of them says so (readThrough).
    static constexpr int kMaximumSteps = 200000;
    // The CPU time each calendar's walk of a view's query may take. The
    // walks are done apart (CalendarWalker.h), so whatever the rules say,
    // a query costs no more: an event whose walk runs past the budget is
    // left out from then on, its calendar read-only with the word
    // RulesTooCostly (once for the file as it stands).
    static constexpr double kViewWalkBudget = 0.5;
    // What the import's query may take: it reads every occurrence of its
    // range and the series' ends.
    static constexpr double kImportWalkBudget = 10;

    NSDate startDate;
    NSDate endDate;

    // Identifiers of the calendars searched; all calendars when empty.
    std::vector<std::string> calendarIdentifiers;
    // The most occurrences the query hands back (at most kMaximumOccurrences).
    std::size_t occurrenceLimit { kViewOccurrences };
    // CPU seconds each calendar's walk may take (a checked build's steps,
    // several times dearer, get as many times more).
    double walkBudget { kViewWalkBudget };
    // The occurrences come with their series' ends (lastOccurrenceDate,
    // lastCountedOccurrenceDate) worked out in the same walk; otherwise
    // those are walked here when first asked.
    bool seriesEnds { false };
    // How long (seconds of the world's clock) the query waits for a
    // calendar whose file is read for the first time since it changed: the
    // file, small or large, is read by the reader (a process apart,
    // ReaderProcess.h) and parsed on a worker, and a calendar not read in
    // time is left out of this answer; once it is read,
    // EKEventStoreChangedNotification is posted on the main thread.
    // Negative: the query has every file read before it answers, however
    // long the readers take (within their bounds), on the calling thread.
    double patience { -1 };
};

// Posted on the main thread when a calendar that a query left out, its
// file still being read, has been read.
inline constexpr const char* EKEventStoreChangedNotification = "EKEventStoreChangedNotification";

// Errors of saving and removing, in the domain "EKErrorDomain".
enum EKErrorCode {
    EKErrorCalendarReadOnly = 6,
    EKErrorNoCalendar = 1,
    EKErrorEventNotFound = 9,
    EKErrorDatesInverted = 4,
    EKErrorWriteFailed = 1000,
};

class EKEventStore {
public:
    EKEventStore(); // over the current world's CalendarSource
    explicit EKEventStore(World& world);

    // In store order; the same objects across calls while a calendar lasts.
    // A calendar's file is read apart (ReaderProcess.h) before its damage is
    // known: the list waits up to kListingPatience (the world's clock) for
    // the readers, and a calendar not read by then is listed by the lines at
    // the top of its file, EKEventStoreChangedNotification telling once it
    // is read.
    static constexpr double kListingPatience = 1;
    std::vector<std::shared_ptr<EKCalendar>> calendars() const;
    std::shared_ptr<EKCalendar> calendarWithIdentifier(const std::string& identifier) const;
    // The first calendar that takes changes, if any.
    std::shared_ptr<EKCalendar> defaultCalendarForNewEvents() const;

    EKPredicate predicateForEventsWithStartDate(
        NSDate startDate, NSDate endDate, const std::vector<std::shared_ptr<EKCalendar>>& calendars) const;
    // Every occurrence that overlaps the range (or, taking no time, starts
    // in it), by start date, up to the predicate's limit (logged when
    // reached). Then `leftOut` (when given) is set to how many events of
    // the range were not read, else to 0; `cutShort` (when given) to how
    // many events' rules took more steps than a walk is allowed before the
    // range's end (their later occurrences are left out; readThrough).
    std::vector<std::shared_ptr<EKEvent>> eventsMatchingPredicate(
        const EKPredicate& predicate, std::size_t* leftOut = nullptr, std::size_t* cutShort = nullptr) const;
    // The event (its first occurrence for a repeating one), or nullptr.
    std::shared_ptr<EKEvent> eventWithIdentifier(const std::string& identifier) const;

    // Saves a new or changed event into its calendar. For an occurrence of
    // a repeating event, EKSpanThisEvent changes that occurrence only and
    // EKSpanFutureEvents the whole series.
    bool saveEvent(const std::shared_ptr<EKEvent>& event, EKSpan span, std::optional<NSError>* error = nullptr);
    // EKSpanThisEvent on an occurrence of a repeating event leaves that
    // occurrence out; otherwise the event goes with all its occurrences.
    bool removeEvent(const std::shared_ptr<EKEvent>& event, EKSpan span, std::optional<NSError>* error = nullptr);

private:
    // The calendars of the files, once the reader has read each file or
    // `deadline` (the world's clock) has come; negative: read every file
    // first, however long the readers take.
    std::vector<std::shared_ptr<EKCalendar>> calendarsOf(const std::vector<CalendarEntry>& files, double deadline) const;
    // Has the reader read the files not read yet (of those named in `only`,
    // when given), waiting up to `deadline`.
    void readFilesApart(
        const std::vector<CalendarEntry>& files, double deadline, const std::vector<std::string>* only = nullptr) const;
    std::shared_ptr<EKCalendar> calendarFor(const CalendarEntry& file, std::size_t position) const;
    std::shared_ptr<EKCalendar> writableCalendarOf(
        const EKEvent& event, CalendarText& text, std::optional<NSError>* error) const;
    CalendarSource& m_source;
    mutable std::mutex m_mutex;
    mutable std::map<std::string, std::shared_ptr<EKCalendar>> m_calendars;
    // The file each calendar was last listed from, by its stamp.
    struct CalendarRead {
        std::string identity;
        std::size_t position { 0 };
        bool writable { false };
        // Whether the reader had read the file (what it found then shows).
        bool readApart { false };
        // How many of its events a walk's budget left out.
        std::size_t unwalked { 0 };
    };
    mutable std::map<std::string, CalendarRead> m_calendarReads;
    struct ParsedFile;
    // The file's parse while its stamp stays as it is (its top alone read
    // until the reader has read it).
    std::shared_ptr<ParsedFile> scannedText(const std::string& identifier, const CalendarStamp& stamp) const;
    // Null when the text holds no calendar.
    std::shared_ptr<ParsedFile> parsedFile(
        const std::shared_ptr<EKCalendar>& calendar, const CalendarStamp& stamp) const;
    // parsedFile on a worker, waited for up to `deadline` (the world's
    // clock); null when it is not read by then. Without `wait`, only
    // handed to the worker (null).
    std::shared_ptr<ParsedFile> parsedFileWithin(const std::shared_ptr<EKCalendar>& calendar,
        const CalendarStamp& stamp, double deadline, bool wait = true) const;
    mutable std::mutex m_parsedMutex;
    mutable std::map<std::string, std::shared_ptr<ParsedFile>> m_parsed;
};

}
