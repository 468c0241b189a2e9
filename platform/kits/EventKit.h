#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/NSDate.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class World;
class CalendarSource;

// The device calendars: a store over the world's CalendarSource (iCalendar
// texts read with libical). Each .ics text is one calendar; a repeating
// event is expanded into one event object per occurrence, all carrying the
// same identifier.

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

// A calendar: title from X-WR-CALNAME (else the file name without its
// extension); type from X-DAYMARK-CALENDAR-TYPE (a number 0-4 or local,
// caldav, exchange, subscription, birthday; local when absent); colour from
// X-APPLE-CALENDAR-COLOR or X-DAYMARK-CALENDAR-COLOR ("#RRGGBB"), else one
// of a fixed palette by store position. Subscriptions, birthdays and files
// that cannot be written take no changes.
class EKCalendar {
public:
    std::string calendarIdentifier;
    std::string title;
    EKCalendarType type { EKCalendarTypeLocal };
    EKColor color;
    bool allowsContentModifications { true };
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

class EKRecurrenceRule {
public:
    EKRecurrenceRule() = default;
    EKRecurrenceRule(EKRecurrenceFrequency frequency, int interval, std::optional<EKRecurrenceEnd> end)
        : frequency(frequency), interval(interval), recurrenceEnd(std::move(end)) { }

    EKRecurrenceFrequency frequency { EKRecurrenceFrequencyDaily };
    int interval { 1 };
    std::optional<EKRecurrenceEnd> recurrenceEnd;  // none: repeats for ever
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

    bool hasRecurrenceRules() const { return recurrenceRule != nullptr; }
    // The start of this occurrence as the repeat rule placed it (also when
    // a changed occurrence moved it); the start for a single event.
    NSDate occurrenceDate() const { return m_occurrenceDate; }

private:
    friend class EKEventStore;
    friend struct EventKitFiles;
    NSDate m_occurrenceDate;
    bool m_isDetached { false };  // a changed single occurrence
    std::string m_uid;
};

struct EKPredicate {
    NSDate startDate;
    NSDate endDate;
    // Identifiers of the calendars searched; all calendars when empty.
    std::vector<std::string> calendarIdentifiers;
};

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
    EKEventStore();  // over the current world's CalendarSource
    explicit EKEventStore(World& world);

    // In store order; the same objects across calls while a calendar lasts.
    std::vector<std::shared_ptr<EKCalendar>> calendars() const;
    std::shared_ptr<EKCalendar> calendarWithIdentifier(const std::string& identifier) const;
    // The first calendar that takes changes, if any.
    std::shared_ptr<EKCalendar> defaultCalendarForNewEvents() const;

    EKPredicate predicateForEventsWithStartDate(NSDate startDate, NSDate endDate,
        const std::vector<std::shared_ptr<EKCalendar>>& calendars) const;
    // Every occurrence that overlaps the range (or, taking no time, starts
    // in it), by start date.
    std::vector<std::shared_ptr<EKEvent>> eventsMatchingPredicate(const EKPredicate& predicate) const;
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
    std::shared_ptr<EKCalendar> calendarFor(const std::string& identifier, std::size_t position,
        const std::string& text, bool writable) const;
    std::shared_ptr<EKCalendar> writableCalendarOf(
        const EKEvent& event, std::string& text, std::optional<NSError>* error) const;
    CalendarSource& m_source;
    mutable std::mutex m_mutex;
    mutable std::map<std::string, std::shared_ptr<EKCalendar>> m_calendars;
    // The file each calendar was last read from.
    struct CalendarRead {
        std::string text;
        std::size_t position { 0 };
        bool writable { false };
    };
    mutable std::map<std::string, CalendarRead> m_calendarReads;
};

}
