#include "platform/kits/EventKit.h"

#include "platform/foundation/AwaitedMoments.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/World.h"
#include "platform/foundation/WorldEnding.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/ICalendarFiles.h"
#include "platform/kits/ReaderProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <iterator>
#include <libical/ical.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

namespace daymark {

using icalfiles::calendarText;
using icalfiles::Component;
using icalfiles::isFloating;
using icalfiles::parseCalendar;
using icalfiles::textOr;
using icalfiles::TimeBase;
using icalfiles::timeBaseOf;
using icalfiles::TimeBases;
using icalfiles::wallTime;

namespace {

constexpr const char* kErrorDomain = "EKErrorDomain";
constexpr int kMaximumSteps = EKPredicate::kMaximumSteps;
// The last day libical's walks reach.
constexpr icaltimetype kLastWalkedDay { 2582, 12, 31, 0, 0, 0, 1, 0, nullptr };

// Instants (seconds since 1970) kept sorted and without repeats.
void settle(std::vector<double>& instants)
{
    // Writers list them in order, mostly.
    if (!std::is_sorted(instants.begin(), instants.end()))
        std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
}

bool holds(const std::vector<double>& instants, double t)
{
    return std::binary_search(instants.begin(), instants.end(), t);
}

// Whether a rule repeats within a day (by its frequency, or by BYHOUR,
// BYMINUTE or BYSECOND beyond the start's own time: writers spell out
// "at 09:00" of a weekly rule as BYHOUR=9;BYMINUTE=0), which a recurrence
// rule of this layer cannot say: such an event is shown once, at its start.
bool repeatsWithinDay(const icalrecurrencetype& rule, const icaltimetype& start)
{
    const auto beyondStart = [](const short* values, int own) {
        return values[0] != ICAL_RECURRENCE_ARRAY_MAX && (values[0] != own || values[1] != ICAL_RECURRENCE_ARRAY_MAX);
    };
    return rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE
        || rule.freq == ICAL_HOURLY_RECURRENCE || beyondStart(rule.by_second, start.second)
        || beyondStart(rule.by_minute, start.minute) || beyondStart(rule.by_hour, start.hour);
}

// A rule kept beyond its file's parse (a series' end walks it when asked):
// libical's copy points at its RSCALE text inside the property, so the
// kept rule holds that text itself.
std::shared_ptr<const icalrecurrencetype> keptRule(const icalrecurrencetype& rule)
{
    struct Kept {
        icalrecurrencetype rule {};
        std::string rscale;
    };
    auto kept = std::make_shared<Kept>();
    kept->rule = rule;
    if (rule.rscale) {
        kept->rscale = rule.rscale;
        kept->rule.rscale = kept->rscale.data();
    }
    return std::shared_ptr<const icalrecurrencetype>(kept, &kept->rule);
}

std::string xProperty(icalcomponent* component, const char* name)
{
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
        const char* xName = icalproperty_get_x_name(p);
        const char* value = icalproperty_get_x(p);
        if (xName && value && caseInsensitiveCompare(xName, name) == NSOrderedSame)
            return value;
    }
    return {};
}

std::optional<EKColor> colorFromHex(std::string text)
{
    text = stringByTrimmingWhitespace(text);
    if (text.size() < 7 || text[0] != '#')
        return std::nullopt;
    EKColor color;
    double* parts[] = { &color.red, &color.green, &color.blue };
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        std::string digits = text.substr(1 + 2 * i, 2);
        long value = std::strtol(digits.c_str(), &end, 16);
        if (end != digits.c_str() + 2)
            return std::nullopt;
        *parts[i] = value / 255.0;
    }
    return color;
}

EKCalendarType calendarTypeFrom(const std::string& text)
{
    static const char* names[] = { "local", "caldav", "exchange", "subscription", "birthday" };
    std::string lower = lowercaseString(stringByTrimmingWhitespace(text));
    for (int i = 0; i < 5; ++i) {
        if (lower == names[i] || lower == std::to_string(i))
            return static_cast<EKCalendarType>(i);
    }
    return EKCalendarTypeLocal;
}

EKColor paletteColor(std::size_t position)
{
    static const EKColor palette[] = {
        { 0.20, 0.53, 0.89, 1 },
        { 0.95, 0.36, 0.30, 1 },
        { 0.30, 0.72, 0.38, 1 },
        { 0.98, 0.65, 0.15, 1 },
        { 0.61, 0.40, 0.80, 1 },
        { 0.55, 0.43, 0.33, 1 },
    };
    return palette[position % (sizeof(palette) / sizeof(palette[0]))];
}

std::optional<EKRecurrenceFrequency> frequencyOf(icalrecurrencetype_frequency frequency)
{
    switch (frequency) {
    case ICAL_DAILY_RECURRENCE:
        return EKRecurrenceFrequencyDaily;
    case ICAL_WEEKLY_RECURRENCE:
        return EKRecurrenceFrequencyWeekly;
    case ICAL_MONTHLY_RECURRENCE:
        return EKRecurrenceFrequencyMonthly;
    case ICAL_YEARLY_RECURRENCE:
        return EKRecurrenceFrequencyYearly;
    default:
        return std::nullopt;
    }
}

icalrecurrencetype_frequency icalFrequency(EKRecurrenceFrequency frequency)
{
    switch (frequency) {
    case EKRecurrenceFrequencyDaily:
        return ICAL_DAILY_RECURRENCE;
    case EKRecurrenceFrequencyWeekly:
        return ICAL_WEEKLY_RECURRENCE;
    case EKRecurrenceFrequencyMonthly:
        return ICAL_MONTHLY_RECURRENCE;
    case EKRecurrenceFrequencyYearly:
        return ICAL_YEARLY_RECURRENCE;
    }
    return ICAL_DAILY_RECURRENCE;
}

void setError(std::optional<NSError>* error, int code, std::string description)
{
    if (error)
        *error = NSError(kErrorDomain, code, std::move(description));
}

}

// Where a series ends: its rule walked from its first start up to a limit,
// once, when first asked. It holds what the walk needs after the file's
// parse is gone: the rule, and its own copy of a zone that only the file
// defines.
struct EKSeriesEnd {
    std::shared_ptr<const icalrecurrencetype> rule;
    icaltimetype seed {};
    TimeBase base;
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
        icalcomponent* component { nullptr };
        std::shared_ptr<EKEvent> event; // start and end of the first occurrence
        icaltimetype start {};
        TimeBase base;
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
    static void readExtraDates(TimeBases& bases, icalcomponent* vevent, Entry& entry);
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
    static NSDate dateOnEventDay(const Entry& entry, icalproperty* property, icaltimetype t, TimeBases& bases);
    static std::shared_ptr<EKEvent> occurrence(const Entry& entry, NSDate start, const EKEvent* model = nullptr);
    // Sets an occurrence's start, end and slot for a start of the entry.
    static void place(EKEvent& event, const Entry& entry, NSDate start);
    static void write(icalcomponent* vevent, const EKEvent& event, bool keepRule);
    static icalproperty* timeProperty(icalproperty* property, NSDate date, bool allDay, bool inUtc);
};

std::optional<EventKitFiles::Entry> EventKitFiles::read(
    icalcomponent* root, icalcomponent* vevent, const std::shared_ptr<EKCalendar>& calendar)
{
    icalproperty* startProperty = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return std::nullopt;
    Entry entry;
    entry.component = vevent;
    entry.start = icalproperty_get_dtstart(startProperty);
    if (icaltime_is_null_time(entry.start) || !icaltime_is_valid_time(entry.start))
        return std::nullopt;
    entry.base = timeBaseOf(startProperty, entry.start, root);

    auto event = std::make_shared<EKEvent>();
    event->m_uid = textOr(icalcomponent_get_uid(vevent));
    event->eventIdentifier = calendar->calendarIdentifier + "/" + event->m_uid;
    event->title = textOr(icalcomponent_get_summary(vevent));
    event->notes = textOr(icalcomponent_get_description(vevent));
    event->location = textOr(icalcomponent_get_location(vevent));
    event->attendees = icalcomponent_count_properties(vevent, ICAL_ATTENDEE_PROPERTY);
    event->allDay = entry.start.is_date;
    event->calendar = calendar;

    icalproperty* endProperty = icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY);
    icalproperty* durationProperty = icalcomponent_get_first_property(vevent, ICAL_DURATION_PROPERTY);
    NSDate start = entry.base.toDate(entry.start);
    if (event->allDay) {
        if (endProperty) {
            icaltimetype end = icalproperty_get_dtend(endProperty);
            int days = int(std::lround(double(icaltime_as_timet(end) - icaltime_as_timet(entry.start)) / 86400));
            entry.allDayDays = std::max(1, days);
        } else if (durationProperty) {
            icaldurationtype d = icalproperty_get_duration(durationProperty);
            entry.allDayDays = std::max(1, int(d.weeks * 7 + d.days));
        }
    } else if (endProperty) {
        icaltimetype end = icalproperty_get_dtend(endProperty);
        entry.duration = std::max(0.0, timeBaseOf(endProperty, end, root).toDate(end).timeIntervalSinceDate(start));
    } else if (durationProperty) {
        entry.duration = std::max(0, icaldurationtype_as_int(icalproperty_get_duration(durationProperty)));
    }

    event->timeZone = zoneOf(entry, startProperty);
    // A zone no one knows is read as this device's time, as a floating
    // time is; its exclusions and changes name their occurrences alike, so
    // that what is shown and what is imported agree.
    entry.floating = isFloating(startProperty, entry.start) || entry.base.unknownZone;
    entry.event = event;
    readRules(root, vevent, entry);
    TimeBases bases(root);
    for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(vevent, ICAL_EXDATE_PROPERTY)) {
        // The date as written: its zone is the time base's to read
        // (icalproperty_get_exdate would look it up in the file and in
        // libical's own list for each date of a roster).
        icalvalue* value = icalproperty_get_value(p);
        icaltimetype t = value ? icalvalue_get_datetime(value) : icaltime_null_time();
        NSDate instant = bases.of(p, t).toDate(t);
        entry.excluded.push_back(slotIn(entry, t, instant, isFloating(p, t)).timeIntervalSince1970());
    }
    settle(entry.excluded);
    readExtraDates(bases, vevent, entry);
    event->m_hasExtraDates = !entry.extra.empty();
    if (!entry.excluded.empty()) {
        std::vector<NSDate> dates;
        for (double t : entry.excluded)
            dates.push_back(NSDate::dateWithTimeIntervalSince1970(t));
        event->m_exceptionDates = std::make_shared<const std::vector<NSDate>>(std::move(dates));
    }
    if (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY)) {
        icaltimetype t = icalproperty_get_recurrenceid(p);
        entry.recurrenceId = timeBaseOf(p, t, root).toDate(t);
        entry.recurrenceIdWall = t;
        entry.recurrenceIdFloating = isFloating(p, t);
        icalparameter* range = icalproperty_get_first_parameter(p, ICAL_RANGE_PARAMETER);
        entry.thisAndFuture = range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
        event->m_isDetached = true;
    }
    // The event as read is the first occurrence.
    event->m_seriesStartDate = start;
    place(*event, entry, start);
    if (entry.rule && entry.until)
        event->m_seriesEnd = seriesEnd(entry, entry.until, 0);
    else if (entry.rule && entry.rule->count > 0 && entry.rule->count < kMaximumSteps)
        event->m_countedEnd = seriesEnd(entry, TimeBase {}.toDate(kLastWalkedDay), 0);
    return entry;
}

// Of two versions of one event (one UID and RECURRENCE-ID: a revised
// invitation, an export of a changed event), the one with the higher
// SEQUENCE, then the later DTSTAMP; of versions alike in both, the later
// in the file.
bool EventKitFiles::supersedes(icalcomponent* later, icalcomponent* earlier)
{
    const int laterSequence = icalcomponent_get_sequence(later);
    const int earlierSequence = icalcomponent_get_sequence(earlier);
    if (laterSequence != earlierSequence)
        return laterSequence > earlierSequence;
    return icaltime_compare(icalcomponent_get_dtstamp(later), icalcomponent_get_dtstamp(earlier)) >= 0;
}

// Leaves one version of each event, in file order.
void EventKitFiles::keepLatestVersions(std::vector<Entry>& entries)
{
    // Keyed by the entries' own UIDs, which stay in place until the
    // superseded entries are dropped.
    struct Key {
        std::string_view uid;
        std::optional<double> recurrenceId;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            std::size_t h = std::hash<std::string_view>()(key.uid);
            return key.recurrenceId ? h ^ (std::hash<double>()(*key.recurrenceId) * 31 + 1) : h;
        }
    };
    std::unordered_map<Key, std::size_t, KeyHash> latest;
    latest.reserve(entries.size());
    std::vector<bool> superseded(entries.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& id = entries[i].recurrenceId;
        auto [it, first] = latest.try_emplace(
            Key { entries[i].event->m_uid, id ? std::optional<double>(id->timeIntervalSince1970()) : std::nullopt }, i);
        if (first)
            continue;
        const bool newer = supersedes(entries[i].component, entries[it->second].component);
        superseded[newer ? it->second : i] = true;
        any = true;
        if (newer)
            it->second = i;
    }
    if (!any)
        return;
    latest.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (superseded[i])
            continue;
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.erase(entries.begin() + std::ptrdiff_t(kept), entries.end());
}

void EventKitFiles::readExtraDates(TimeBases& bases, icalcomponent* vevent, Entry& entry)
{
    for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(vevent, ICAL_RDATE_PROPERTY)) {
        icaldatetimeperiodtype value = icalproperty_get_rdate(p);
        icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
        if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
            continue;
        NSDate extraStart = dateOnEventDay(entry, p, t, bases);
        entry.extra.push_back(extraStart.timeIntervalSince1970());
        // A period keeps its own length, whether it names its end or its
        // duration.
        if (icaltime_is_null_time(value.time) && !entry.start.is_date) {
            double length = icaldurationtype_as_int(value.period.duration);
            if (!icaltime_is_null_time(value.period.end))
                length = bases.of(p, value.period.end).toDate(value.period.end).timeIntervalSinceDate(extraStart);
            entry.extraLengths[extraStart.timeIntervalSince1970()] = std::max(0.0, length);
        }
    }
    settle(entry.extra);
}

// A date (EXDATE or RDATE of a date only) of a timed event stands for
// that day's occurrence, at the event's time of day.
NSDate EventKitFiles::dateOnEventDay(const Entry& entry, icalproperty* property, icaltimetype t, TimeBases& bases)
{
    if (t.is_date && !entry.start.is_date) {
        t.is_date = 0;
        t.hour = entry.start.hour;
        t.minute = entry.start.minute;
        t.second = entry.start.second;
        return entry.base.toDate(t);
    }
    if (isFloating(property, t) && !entry.floating)
        return entry.base.toDate(t);
    return bases.of(property, t).toDate(t);
}

// The occurrence of a series that an exclusion or a changed occurrence's
// RECURRENCE-ID names. Writers name an all-day occurrence by its date also
// as 00:00 of their own zone or of UTC: a day's occurrence is matched by the
// date as written (by the day it falls on here for another time of day). A
// time of another kind than a floating series' own (UTC, a zone) names the
// occurrence of the day it falls on here.
NSDate EventKitFiles::slotIn(const Entry& series, icaltimetype wall, NSDate instant, bool floating)
{
    if (series.start.is_date && !wall.is_date && (wall.hour || wall.minute || wall.second))
        wall = wallTime(instant, NSTimeZone::defaultTimeZone(), true);
    if (series.start.is_date || wall.is_date) {
        wall.is_date = series.start.is_date;
        wall.zone = nullptr;
        wall.hour = series.start.is_date ? 0 : series.start.hour;
        wall.minute = series.start.is_date ? 0 : series.start.minute;
        wall.second = series.start.is_date ? 0 : series.start.second;
        return series.start.is_date ? TimeBase {}.toDate(wall) : series.base.toDate(wall);
    }
    // A floating time beside a series in a zone (as Outlook writes its
    // exclusions) is the wall time of the series' zone.
    if (floating && !series.floating)
        return series.base.toDate(wall);
    if (series.floating && !floating) {
        icaltimetype day = wallTime(instant, NSTimeZone::defaultTimeZone(), false);
        day.hour = series.start.hour;
        day.minute = series.start.minute;
        day.second = series.start.second;
        return series.base.toDate(day);
    }
    return instant;
}

std::optional<NSTimeZone> EventKitFiles::zoneOf(const Entry& entry, icalproperty* startProperty)
{
    if (entry.start.is_date)
        return std::nullopt;
    if (icaltime_is_utc(entry.start))
        return entry.base.zone;
    if (!icalproperty_get_first_parameter(startProperty, ICAL_TZID_PARAMETER))
        return std::nullopt;
    if (entry.base.icalZone) {
        // A zone only the file defines: its offset at the event's start.
        icaltimetype start = entry.start;
        int daylight = 0;
        return NSTimeZone::timeZoneForSecondsFromGMT(
            icaltimezone_get_utc_offset(entry.base.icalZone, &start, &daylight));
    }
    return entry.base.zone;
}

namespace {

std::vector<int> byList(const short* values, std::size_t size, int (*decode)(short) = nullptr)
{
    std::vector<int> list;
    for (std::size_t i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        list.push_back(decode ? decode(values[i]) : values[i]);
    return list;
}

int monthOf(short value)
{
    return icalrecurrencetype_month_month(value);
}

}

// The first rule is the series' own; the file's further RRULEs (once
// allowed, now seldom written) add their occurrences beside it. libical
// drops a rule it cannot read and leaves an X-LIC-ERROR saying so.
void EventKitFiles::readRules(icalcomponent* root, icalcomponent* vevent, Entry& entry)
{
    EKEvent& event = *entry.event;
    for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(vevent, ICAL_XLICERROR_PROPERTY)) {
        if (std::string_view(textOr(icalproperty_get_xlicerror(p))).find(" RRULE property") != std::string_view::npos)
            event.m_leavesOutRules = true;
    }
    bool first = true;
    for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(vevent, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (rule.freq == ICAL_NO_RECURRENCE) {
            event.m_leavesOutRules = true;
            continue;
        }
        if (first) {
            first = false;
            readRule(root, rule, entry);
            continue;
        }
        if (repeatsWithinDay(rule, entry.start)) {
            event.m_leavesOutRules = true;
            continue;
        }
        auto until = untilOf(root, rule, entry);
        rule.until = icaltime_null_time();
        entry.furtherRules.push_back({ keptRule(rule), until });
    }
    // A series built as a rule less another (every day but weekends) shows
    // only what the first leaves.
    for (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_EXRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(vevent, ICAL_EXRULE_PROPERTY)) {
        icalrecurrencetype rule = icalproperty_get_exrule(p);
        if (rule.freq == ICAL_NO_RECURRENCE)
            continue;
        auto until = untilOf(root, rule, entry);
        rule.until = icaltime_null_time();
        entry.exclusionRules.push_back({ keptRule(rule), until });
    }
}

std::optional<NSDate> EventKitFiles::untilOf(icalcomponent* root, const icalrecurrencetype& rule, const Entry& entry)
{
    if (icaltime_is_null_time(rule.until))
        return std::nullopt;
    // A date limit takes in the whole day.
    if (rule.until.is_date) {
        icaltimetype next = rule.until;
        icaltime_adjust(&next, 1, 0, 0, 0);
        return TimeBase {}.toDate(next).dateByAddingTimeInterval(-1);
    }
    if (!icaltime_is_utc(rule.until))
        return entry.base.toDate(rule.until);
    return timeBaseOf(nullptr, rule.until, root).toDate(rule.until);
}

void EventKitFiles::readRule(icalcomponent* root, icalrecurrencetype rule, Entry& entry)
{
    EKEvent& event = *entry.event;
    if (repeatsWithinDay(rule, entry.start)) {
        event.m_repeatsWithinDay = true;
        return;
    }
    entry.until = untilOf(root, rule, entry);
    rule.until = icaltime_null_time();
    entry.rule = keptRule(rule);
    auto frequency = frequencyOf(rule.freq);
    if (!frequency)
        return;
    std::optional<EKRecurrenceEnd> end;
    if (entry.until)
        end = EKRecurrenceEnd::recurrenceEndWithEndDate(*entry.until);
    else if (rule.count > 0)
        end = EKRecurrenceEnd::recurrenceEndWithOccurrenceCount(rule.count);
    auto made = std::make_shared<EKRecurrenceRule>(*frequency, std::max<short>(1, rule.interval), end);
    for (int day : byList(rule.by_day, ICAL_BY_DAY_SIZE)) {
        int weekday = icalrecurrencetype_day_day_of_week(static_cast<short>(day));
        if (weekday >= EKWeekdaySunday && weekday <= EKWeekdaySaturday)
            made->daysOfTheWeek.push_back(
                { static_cast<EKWeekday>(weekday), icalrecurrencetype_day_position(static_cast<short>(day)) });
    }
    made->daysOfTheMonth = byList(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    made->monthsOfTheYear = byList(rule.by_month, ICAL_BY_MONTH_SIZE, monthOf);
    made->weeksOfTheYear = byList(rule.by_week_no, ICAL_BY_WEEKNO_SIZE);
    made->daysOfTheYear = byList(rule.by_year_day, ICAL_BY_YEARDAY_SIZE);
    made->setPositions = byList(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
    if (rule.rscale && *rule.rscale)
        made->calendarIdentifier = lowercaseString(rule.rscale);
    event.recurrenceRule = std::move(made);
}

std::shared_ptr<EKEvent> EventKitFiles::occurrence(const Entry& entry, NSDate start, const EKEvent* model)
{
    auto event = std::make_shared<EKEvent>(model ? *model : *entry.event);
    place(*event, entry, start);
    return event;
}

void EventKitFiles::place(EKEvent& event, const Entry& entry, NSDate start)
{
    event.startDate = start;
    event.m_occurrenceDate = entry.recurrenceId.value_or(start);
    if (event.allDay) {
        icaltimetype day = wallTime(start, entry.base.zone, true);
        icaltime_adjust(&day, entry.allDayDays, 0, 0, 0);
        event.endDate = entry.base.toDate(day).dateByAddingTimeInterval(-1);
    } else {
        event.endDate = start.dateByAddingTimeInterval(entry.duration);
    }
}

namespace {

// The rule steps through wall times; the zone turns them into instants
// afterwards (toDate). Seeded as UTC, libical's calendar takes no zone
// offsets along the way, which would only cost time.
icalrecur_iterator* walkOf(const icalrecurrencetype& rule, icaltimetype seed, const TimeBase& base)
{
    if (!base.icalZone && !seed.is_date)
        seed.zone = icaltimezone_get_utc_timezone();
    return icalrecur_iterator_new(rule, seed);
}

// Hands each start of a rule, with its step, to `each` up to the rule's
// end or `walkEnd`, or until `out` holds more than `limit`; false when
// libical cannot walk the rule.
//
// A walk takes at most kMaximumSteps steps: one that runs out of them
// before the rule's end or `walkEnd` sets `cutAfter` (when given) to the
// last start it handed on (the first start when none), so that what
// comes after is never taken as known.
template <typename Each>
bool walkStarts(const icalrecurrencetype& rule, icaltimetype seed, const TimeBase& base, std::optional<NSDate> until,
    NSDate walkEnd, const std::vector<std::shared_ptr<EKEvent>>& out, Each&& each,
    std::size_t limit = EKPredicate::kViewOccurrences, std::optional<NSDate>* cutAfter = nullptr,
    bool* ruleEnded = nullptr)
{
    // The seed is the rule's first start: a rule that begins at or after
    // the walk's end has nothing for it, and its iterator (which makes
    // calendars of its own) is not made.
    if (ruleEnded)
        *ruleEnded = false;
    if (!(base.toDate(seed) < walkEnd))
        return true;
    icalrecur_iterator* iterator = walkOf(rule, seed, base);
    if (!iterator)
        return false;
    // One past the cap is enough for the query to know that it was
    // reached.
    std::optional<NSDate> last;
    bool ended = false;
    int step = 0;
    for (; step < kMaximumSteps && out.size() <= limit; ++step) {
        icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next)) {
            ended = true;
            if (ruleEnded)
                *ruleEnded = true;
            break;
        }
        NSDate start = base.toDate(next);
        if ((until && start > *until) || start >= walkEnd) {
            ended = true;
            if (ruleEnded)
                *ruleEnded = !(start >= walkEnd) || (until && start > *until);
            break;
        }
        each(start, step);
        last = start;
    }
    icalrecur_iterator_free(iterator);
    if (!ended && step >= kMaximumSteps && cutAfter)
        *cutAfter = last.value_or(base.toDate(seed));
    return true;
}

// The change of the following occurrences that holds at a slot of a
// series, if any.
const EventKitFiles::Entry::Part* partAt(const EventKitFiles::Entry& entry, NSDate slot)
{
    const EventKitFiles::Entry::Part* part = nullptr;
    for (const auto& p : entry.parts) {
        if (!(slot < p.from))
            part = &p;
    }
    return part;
}

}

bool EventKitFiles::expand(const Entry& entry, const EKPredicate& range, const std::set<double>& moved,
    std::vector<std::shared_ptr<EKEvent>>& out)
{
    const std::size_t firstMade = out.size();
    // Where the exclusion rules were walked to, when one ran out of steps
    // first: a start after it is not known not to be excluded.
    std::optional<NSDate> exclusionsThrough;
    std::optional<NSDate> cutAfter;
    // The rule's starts that the exclusion rules leave out.
    auto ruledOutSlots = std::make_shared<std::vector<NSDate>>();
    // The longest an occurrence can run: an all-day one ends within a day
    // after its last day's start, whatever the zone's shifts.
    auto longestOf = [](const Entry& e) { return e.event->allDay ? (e.allDayDays + 1) * 86400.0 : e.duration; };
    // The rule's starts, so that an extra date on one of them is not shown
    // twice.
    std::set<double> made;
    enum class Source { Rule, Date, FurtherRule };
    // The starts that the exclusion rules make, over the walk's span.
    std::vector<double> ruledOut;
    auto consider = [&](NSDate slot, int number, Source source) {
        const double t = slot.timeIntervalSince1970();
        if (exclusionsThrough && slot > *exclusionsThrough) {
            if (!cutAfter || *exclusionsThrough < *cutAfter)
                cutAfter = exclusionsThrough;
            return;
        }
        if (holds(ruledOut, t) && source == Source::Rule && !holds(entry.excluded, t) && !moved.count(t))
            ruledOutSlots->push_back(slot);
        if (holds(entry.excluded, t) || moved.count(t) || holds(ruledOut, t))
            return;
        // From a change of the following occurrences on, its times and
        // texts hold.
        const Entry::Part* part = source != Source::FurtherRule ? partAt(entry, slot) : nullptr;
        const Entry& from = part ? *part->change : entry;
        const NSDate start = part ? slot.dateByAddingTimeInterval(part->shift) : slot;
        auto length = source == Source::Date ? entry.extraLengths.find(t) : entry.extraLengths.end();
        const double longest = length != entry.extraLengths.end() ? length->second : longestOf(from);
        // Most steps of a rule that began long ago end before the range:
        // they are passed over without building an occurrence.
        if (start < range.startDate && !(start.dateByAddingTimeInterval(longest) > range.startDate))
            return;
        auto event = occurrence(from, start, part ? part->model.get() : nullptr);
        if (part)
            event->m_occurrenceDate = slot;
        if (length != entry.extraLengths.end())
            event->endDate = start.dateByAddingTimeInterval(length->second);
        event->m_occurrenceNumber = number;
        event->m_isExtra = source != Source::Rule;
        event->m_isFromFurtherRule = source == Source::FurtherRule;
        bool overlaps = event->startDate < range.endDate
            && (event->endDate > range.startDate || event->startDate >= range.startDate);
        if (overlaps)
            out.push_back(std::move(event));
    };
    const std::size_t limit = std::min(range.occurrenceLimit, EKPredicate::kMaximumOccurrences);
    // A change that moves the following occurrences earlier brings some
    // from after the range into it.
    NSDate walkEnd = range.endDate;
    for (const auto& part : entry.parts)
        walkEnd = std::max(walkEnd, range.endDate.dateByAddingTimeInterval(-part.shift));
    auto walk = [&](const icalrecurrencetype& rule, std::optional<NSDate> until, auto&& each,
                    bool* ruleEnded = nullptr) {
        std::optional<NSDate> cut;
        const bool walked
            = walkStarts(rule, entry.start, entry.base, until, walkEnd, out, each, limit, &cut, ruleEnded);
        if (cut && (!cutAfter || *cut < *cutAfter))
            cutAfter = cut;
        return walked;
    };
    auto considerExtras = [&] {
        for (const auto& further : entry.furtherRules) {
            walk(*further.rule, further.until, [&](NSDate start, int) {
                if (made.insert(start.timeIntervalSince1970()).second
                    && !holds(entry.extra, start.timeIntervalSince1970()))
                    consider(start, 0, Source::FurtherRule);
            });
        }
        // Only the extra dates whose occurrence may reach into the range
        // are looked at: a roster of thousands is not built in full for a
        // month.
        double reach = longestOf(entry);
        for (const auto& part : entry.parts)
            reach = std::max(reach, longestOf(*part.change) + std::max(0.0, part.shift));
        for (const auto& [t, length] : entry.extraLengths)
            reach = std::max(reach, length);
        const double walkTo = walkEnd.timeIntervalSince1970();
        for (auto it = std::lower_bound(
                 entry.extra.begin(), entry.extra.end(), range.startDate.timeIntervalSince1970() - reach);
             it != entry.extra.end() && *it < walkTo; ++it) {
            if (out.size() > limit)
                return;
            if (!made.count(*it))
                consider(NSDate::dateWithTimeIntervalSince1970(*it), 0, Source::Date);
        }
    };
    const NSDate first = entry.base.toDate(entry.start);
    if (entry.recurrenceId) {
        consider(first, 0, Source::Rule);
        return false;
    }
    for (const auto& exclusion : entry.exclusionRules) {
        static const std::vector<std::shared_ptr<EKEvent>> none;
        std::optional<NSDate> cut;
        walkStarts(
            *exclusion.rule, entry.start, entry.base, exclusion.until, walkEnd, none,
            [&](NSDate start, int) { ruledOut.push_back(start.timeIntervalSince1970()); },
            EKPredicate::kViewOccurrences, &cut);
        if (cut && (!exclusionsThrough || *cut < *exclusionsThrough))
            exclusionsThrough = cut;
    }
    settle(ruledOut);
    const bool keepStarts = !entry.extra.empty() || !entry.furtherRules.empty();
    // Whether the rule was walked to its own end (not the range's, the
    // query's limit or the steps'): then the starts the exclusion rules
    // leave out are all known.
    bool reachedEnd = false;
    const bool walked = entry.rule
        && walk(
            *entry.rule, entry.until,
            [&](NSDate start, int step) {
                if (keepStarts)
                    made.insert(start.timeIntervalSince1970());
                consider(start, step, Source::Rule);
            },
            &reachedEnd);
    if (!walked) {
        made.insert(first.timeIntervalSince1970());
        consider(first, 0, Source::Rule);
    }
    considerExtras();
    if (!entry.exclusionRules.empty()) {
        std::shared_ptr<const std::vector<NSDate>> slots = ruledOutSlots;
        for (std::size_t i = firstMade; i < out.size(); ++i) {
            out[i]->m_ruledOutDates = slots;
            out[i]->m_ruledOutToEnd = reachedEnd && !exclusionsThrough;
        }
    }
    if (cutAfter) {
        for (std::size_t i = firstMade; i < out.size(); ++i)
            out[i]->m_readThrough = cutAfter;
        NSLog("device calendars: an event's rules take more than %d steps to reach the range; its occurrences after "
              "the last step are left out",
            kMaximumSteps);
    }
    return cutAfter && *cutAfter < range.endDate;
}

bool EventKitFiles::mayFallIn(const Entry& entry, const EKPredicate& range)
{
    const NSDate first = entry.base.toDate(entry.start);
    const double longest = entry.event->allDay ? (entry.allDayDays + 1) * 86400.0 : entry.duration;
    const NSDate from = range.startDate.dateByAddingTimeInterval(-longest);
    if (!(first < range.endDate))
        return false;
    if (!(first < from))
        return true;
    const bool repeats = entry.rule || !entry.furtherRules.empty();
    if (repeats && !entry.recurrenceId && !(entry.until && *entry.until < from))
        return true;
    auto extra = std::lower_bound(entry.extra.begin(), entry.extra.end(), from.timeIntervalSince1970());
    return extra != entry.extra.end() && *extra < range.endDate.timeIntervalSince1970();
}

std::shared_ptr<EKSeriesEnd> EventKitFiles::seriesEnd(const Entry& series, std::optional<NSDate> limit, double shift)
{
    if (!series.rule || !limit)
        return nullptr;
    auto end = std::make_shared<EKSeriesEnd>();
    end->rule = series.rule;
    end->seed = series.start;
    end->base = series.base;
    end->limit = *limit;
    end->shift = shift;
    if (series.base.icalZone) {
        icalcomponent* definition = icaltimezone_get_component(series.base.icalZone);
        icalcomponent* copy = definition ? icalcomponent_new_clone(definition) : nullptr;
        end->ownZone = icaltimezone_new();
        if (!copy || !icaltimezone_set_component(end->ownZone, copy)) {
            if (copy)
                icalcomponent_free(copy);
            return nullptr;
        }
        end->base.icalZone = end->ownZone;
        if (end->seed.zone && !icaltime_is_utc(end->seed))
            end->seed.zone = nullptr;
    }
    return end;
}

bool EventKitFiles::hasSlot(const Entry& series, NSDate slot)
{
    const double t = slot.timeIntervalSince1970();
    if (holds(series.excluded, t))
        return false;
    if (holds(series.extra, t) || slot == series.base.toDate(series.start))
        return true;
    if (!series.rule)
        return false;
    bool found = false;
    static const std::vector<std::shared_ptr<EKEvent>> none;
    std::optional<NSDate> cut;
    walkStarts(
        *series.rule, series.start, series.base, series.until, slot.dateByAddingTimeInterval(1), none,
        [&](NSDate start, int) { found = found || start == slot; }, EKPredicate::kViewOccurrences, &cut);
    // A walk that ran out of steps before the slot cannot say that the
    // series no longer has it: the change is kept.
    return found || cut.has_value();
}

// Ties each changed occurrence of a file to its series: the slot it fills
// (matched as its series names its occurrences), and for a change of the
// following occurrences the part of the series it takes over.
void EventKitFiles::linkChanges(std::vector<Entry>& entries)
{
    // Changes are few beside the events of a file: only the series that
    // have any are gathered, by the entries' own UIDs (which stay put).
    std::unordered_map<std::string_view, std::vector<Entry*>> series;
    for (const auto& change : entries) {
        if (change.recurrenceId)
            series.try_emplace(change.event->m_uid);
    }
    if (series.empty())
        return;
    for (auto& entry : entries) {
        auto found = entry.recurrenceId ? series.end() : series.find(entry.event->m_uid);
        if (found != series.end())
            found->second.push_back(&entry);
    }
    for (auto& change : entries) {
        auto found = change.recurrenceId ? series.find(change.event->m_uid) : series.end();
        if (found == series.end())
            continue;
        for (Entry* master : found->second) {
            NSDate slot = slotIn(*master, change.recurrenceIdWall, *change.recurrenceId, change.recurrenceIdFloating);
            if (icalcomponent_get_sequence(change.component) < icalcomponent_get_sequence(master->component)
                && !hasSlot(*master, slot)) {
                change.stale = true;
                continue;
            }
            if (change.thisAndFuture && master->rule) {
                master->parts.push_back(
                    { slot, change.event->startDate.timeIntervalSinceDate(slot), &change, nullptr });
                change.continuesSeries = true;
            } else {
                master->moved.insert(slot.timeIntervalSince1970());
            }
        }
    }
    for (auto& entry : entries) {
        if (entry.recurrenceId || !entry.rule || (entry.moved.empty() && entry.parts.empty()))
            continue;
        std::vector<double> left;
        std::set_union(entry.excluded.begin(), entry.excluded.end(), entry.moved.begin(), entry.moved.end(),
            std::back_inserter(left));
        std::vector<NSDate> dates;
        for (double t : left)
            dates.push_back(NSDate::dateWithTimeIntervalSince1970(t));
        entry.event->m_exceptionDates = std::make_shared<const std::vector<NSDate>>(std::move(dates));
        linkParts(entry);
    }
}

// Each change of the following occurrences makes the series' occurrences
// from its own on a series of their own: the change's texts and times, the
// rule's steps moved by as much as the change moved its occurrence, and
// the series' exclusions moved alike. The series before it ends there.
void EventKitFiles::linkParts(Entry& series)
{
    if (series.parts.empty())
        return;
    std::stable_sort(
        series.parts.begin(), series.parts.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
    const EKEvent& master = *series.event;
    const NSTimeZone zone = master.timeZone.value_or(NSTimeZone::defaultTimeZone());
    auto dayOf = [&zone](NSDate date) { return icaltime_as_timet(wallTime(date, zone, true)) / 86400; };
    auto limitBefore = [&series](std::size_t next) {
        std::optional<NSDate> limit = series.until;
        if (next < series.parts.size()) {
            NSDate before = series.parts[next].from.dateByAddingTimeInterval(-1);
            limit = limit ? std::min(*limit, before) : before;
        }
        return limit;
    };
    series.event->m_seriesEnd = seriesEnd(series, limitBefore(0), 0);
    for (std::size_t i = 0; i < series.parts.size(); ++i) {
        auto& part = series.parts[i];
        auto model = std::make_shared<EKEvent>(*part.change->event);
        model->m_isDetached = false;
        model->m_seriesChangeDate = part.from;
        model->m_hasExtraDates = master.m_hasExtraDates;
        model->m_leavesOutRules = master.m_leavesOutRules;
        model->m_seriesEnd = seriesEnd(series, limitBefore(i + 1), part.shift);
        // The rule's weekdays are the days of the moved occurrences.
        const int days = int(dayOf(part.from.dateByAddingTimeInterval(part.shift)) - dayOf(part.from));
        if (master.recurrenceRule) {
            auto rule = std::make_shared<EKRecurrenceRule>(*master.recurrenceRule);
            for (auto& day : rule->daysOfTheWeek)
                day.dayOfTheWeek = static_cast<EKWeekday>(((day.dayOfTheWeek - 1 + days) % 7 + 7) % 7 + 1);
            model->recurrenceRule = std::move(rule);
        }
        std::vector<NSDate> left;
        for (NSDate date : master.exceptionDates()) {
            if (!(date < part.from) && (i + 1 == series.parts.size() || date < series.parts[i + 1].from))
                left.push_back(date.dateByAddingTimeInterval(part.shift));
        }
        model->m_exceptionDates = std::make_shared<const std::vector<NSDate>>(std::move(left));
        part.model = std::move(model);
    }
}

namespace {

// The days from one start of a rule to the next when it steps by whole
// days alone (DAILY, or WEEKLY on the start's weekday, without BY parts,
// COUNT or another calendar); 0 for any other rule.
int plainDayStep(const icalrecurrencetype& rule)
{
    if (rule.freq != ICAL_DAILY_RECURRENCE && rule.freq != ICAL_WEEKLY_RECURRENCE)
        return 0;
    if (rule.count > 0 || (rule.rscale && *rule.rscale))
        return 0;
    for (const short* list : { rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
             rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos }) {
        if (list[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return 0;
    }
    return std::max<int>(1, rule.interval) * (rule.freq == ICAL_WEEKLY_RECURRENCE ? 7 : 1);
}

// libical's walks end in this year.
constexpr int kLastWalkedYear = 2582;

// The last start at or before `limit` of a rule that steps by `days`, as a
// walk finds it (within its steps), counted from the distance to the limit
// instead of walking there: a daily roster of fifty years has eighteen
// thousand starts. Wall times step by whole days, as libical's do, and the
// zone turns them into instants; a change of offset moves an instant by
// hours, so the count is set right within a step or two. False, and
// `last` left alone, where the walk would end at libical's last year.
bool findLastPlainStart(icaltimetype seed, int days, const TimeBase& base, NSDate limit, std::optional<NSDate>& last)
{
    auto wallAt = [&](long long step) {
        icaltimetype t = seed;
        icaltime_adjust(&t, int(step * days), 0, 0, 0);
        return t;
    };
    const NSDate first = base.toDate(seed);
    if (first > limit)
        return true;
    const double span = limit.timeIntervalSinceDate(first) / (days * 86400.0);
    long long step = std::min<long long>(kMaximumSteps - 1, static_cast<long long>(std::min(span, 1e9)));
    while (step > 0 && base.toDate(wallAt(step)) > limit)
        --step;
    while (step + 1 < kMaximumSteps && !(base.toDate(wallAt(step + 1)) > limit))
        ++step;
    const icaltimetype wall = wallAt(step);
    if (wall.year > kLastWalkedYear)
        return false;
    // As a walk's: one that would run out of steps before the limit does
    // not know the last start.
    if (step + 1 >= kMaximumSteps && !(base.toDate(wallAt(step + 1)) > limit)) {
        last.reset();
        return true;
    }
    last = base.toDate(wall);
    return true;
}

}

std::optional<NSDate> EKEvent::lastOccurrenceDate() const
{
    if (!m_seriesEnd)
        return std::nullopt;
    EKSeriesEnd& end = *m_seriesEnd;
    std::call_once(end.once, [&end] {
        std::optional<NSDate> last;
        if (const int days = plainDayStep(*end.rule);
            days && findLastPlainStart(end.seed, days, end.base, end.limit, last)) {
            if (last)
                end.last = last->dateByAddingTimeInterval(end.shift);
            return;
        }
        static const std::vector<std::shared_ptr<EKEvent>> none;
        std::optional<NSDate> cut;
        walkStarts(
            *end.rule, end.seed, end.base, end.limit, end.limit.dateByAddingTimeInterval(1), none,
            [&end](NSDate start, int) { end.last = start.dateByAddingTimeInterval(end.shift); },
            EKPredicate::kViewOccurrences, &cut);
        // A walk that ran out of steps did not find the last start.
        if (cut)
            end.last.reset();
    });
    return end.last;
}

std::optional<NSDate> EKEvent::lastCountedOccurrenceDate() const
{
    if (!m_countedEnd)
        return std::nullopt;
    EKSeriesEnd& end = *m_countedEnd;
    std::call_once(end.once, [&end] {
        static const std::vector<std::shared_ptr<EKEvent>> none;
        walkStarts(*end.rule, end.seed, end.base, end.limit, end.limit.dateByAddingTimeInterval(1), none,
            [&end](NSDate start, int) { end.last = start; });
    });
    return end.last;
}

icalproperty* EventKitFiles::timeProperty(icalproperty* property, NSDate date, bool allDay, bool inUtc)
{
    NSTimeZone zone = inUtc ? NSTimeZone::timeZoneForSecondsFromGMT(0) : NSTimeZone::defaultTimeZone();
    icaltimetype t = wallTime(date, zone, allDay);
    if (inUtc && !allDay)
        t.zone = icaltimezone_get_utc_timezone();
    icalvalue* value = allDay ? icalvalue_new_date(t) : icalvalue_new_datetime(t);
    icalproperty_set_value(property, value);
    if (!allDay && !inUtc)
        icalproperty_add_parameter(property, icalparameter_new_tzid(zone.name().c_str()));
    return property;
}

void EventKitFiles::write(icalcomponent* vevent, const EKEvent& event, bool keepRule)
{
    auto replace = [vevent](icalproperty_kind kind, icalproperty* property) {
        while (icalproperty* old = icalcomponent_get_first_property(vevent, kind)) {
            icalcomponent_remove_property(vevent, old);
            icalproperty_free(old);
        }
        if (property)
            icalcomponent_add_property(vevent, property);
    };
    replace(ICAL_SUMMARY_PROPERTY, icalproperty_new_summary(event.title.c_str()));
    replace(
        ICAL_DESCRIPTION_PROPERTY, event.notes.empty() ? nullptr : icalproperty_new_description(event.notes.c_str()));
    replace(
        ICAL_LOCATION_PROPERTY, event.location.empty() ? nullptr : icalproperty_new_location(event.location.c_str()));
    replace(ICAL_DURATION_PROPERTY, nullptr);
    replace(ICAL_DTSTART_PROPERTY,
        timeProperty(icalproperty_new(ICAL_DTSTART_PROPERTY), event.startDate, event.allDay, false));
    NSDate end = event.endDate;
    if (event.allDay) {
        // DTEND of a date is the day after the last one.
        icaltimetype last = wallTime(std::max(event.endDate, event.startDate), NSTimeZone::defaultTimeZone(), true);
        icaltime_adjust(&last, 1, 0, 0, 0);
        end = TimeBase {}.toDate(last);
    }
    replace(ICAL_DTEND_PROPERTY, timeProperty(icalproperty_new(ICAL_DTEND_PROPERTY), end, event.allDay, false));
    if (!keepRule)
        return;
    icalproperty* old = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY);
    if (!event.recurrenceRule) {
        replace(ICAL_RRULE_PROPERTY, nullptr);
        return;
    }
    // Parts of a rule that the record does not model (BYDAY ...) stay.
    icalrecurrencetype rule;
    icalrecurrencetype_clear(&rule);
    if (old)
        rule = icalproperty_get_rrule(old);
    const EKRecurrenceRule& r = *event.recurrenceRule;
    if (rule.freq != icalFrequency(r.frequency)) {
        icalrecurrencetype_clear(&rule);
        rule.freq = icalFrequency(r.frequency);
    }
    rule.interval = short(std::max(1, r.interval));
    rule.count = 0;
    rule.until = icaltime_null_time();
    if (r.recurrenceEnd && r.recurrenceEnd->endDate) {
        rule.until = wallTime(*r.recurrenceEnd->endDate, NSTimeZone::timeZoneForSecondsFromGMT(0), event.allDay);
        if (!event.allDay)
            rule.until.zone = icaltimezone_get_utc_timezone();
    } else if (r.recurrenceEnd && r.recurrenceEnd->occurrenceCount > 0) {
        rule.count = r.recurrenceEnd->occurrenceCount;
    }
    replace(ICAL_RRULE_PROPERTY, icalproperty_new_rrule(rule));
}

const std::vector<NSDate>& EKEvent::ruledOutDates() const
{
    static const std::vector<NSDate> none;
    return m_ruledOutDates ? *m_ruledOutDates : none;
}

const std::vector<NSDate>& EKEvent::exceptionDates() const
{
    static const std::vector<NSDate> none;
    return m_exceptionDates ? *m_exceptionDates : none;
}

std::shared_ptr<EKEvent> EKEvent::eventWithEventStore(const EKEventStore& store)
{
    auto event = std::make_shared<EKEvent>();
    event->calendar = store.defaultCalendarForNewEvents();
    return event;
}

EKEventStore::EKEventStore()
    : EKEventStore(World::current())
{
}

EKEventStore::EKEventStore(World& world)
    : m_source(world.service<CalendarSource>())
{
}

namespace {

std::string componentText(icalcomponent* component)
{
    char* text = icalcomponent_as_ical_string_r(component);
    std::string result = textOr(text);
    std::free(text);
    return result;
}

// Expands each zone of the calendar as far as libical ever will (it stops
// at 2037): the reader does it first, within its bounds, and the program
// then does it on the worker, so that no view's conversion of a time
// later expands a zone on the view's thread. Each zone that expanded goes
// to `expanded`.
void expandZonesWhole(icalcomponent* root, const std::function<void(icalcomponent*)>& expanded)
{
    icaltimetype last = icaltime_null_time();
    last.year = 2100;
    last.month = 12;
    last.day = 31;
    for (icalcomponent* zone = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* id = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
        const char* name = id ? icalproperty_get_tzid(id) : nullptr;
        if (icaltimezone* known = name ? icalcomponent_get_timezone(root, name) : nullptr) {
            int isDaylight = 0;
            (void)icaltimezone_get_utc_offset(known, &last, &isDaylight);
        }
        if (expanded)
            expanded(zone);
    }
}

// What the listing knows of a file the reader has not read yet: the
// calendar's own lines before its first component, from the top of the
// file only (a calendar's name and colour come first).
constexpr std::size_t kTopBytes = 64 << 10;

std::string headerOfTop(const std::string& text)
{
    std::string_view top(text.data(), std::min(text.size(), kTopBytes));
    std::size_t at = 0;
    bool inCalendar = false;
    while (at < top.size()) {
        std::size_t end = top.find('\n', at);
        if (end == std::string_view::npos)
            end = top.size();
        std::string_view line = top.substr(at, end - at);
        if (line.size() >= 6 && caseInsensitiveCompare(std::string(line.substr(0, 6)), "BEGIN:") == NSOrderedSame) {
            if (inCalendar)
                break;
            inCalendar = true;
        }
        at = end + 1;
    }
    std::string head(top.substr(0, std::min(at, top.size())));
    if (!inCalendar)
        return {};
    head += "END:VCALENDAR\r\n";
    return icalfiles::scanCalendar(head).header;
}

// Where a file the reader could not read within its bounds is remembered,
// so that no later start reads it again until it changes.
std::string unreadableKey(const std::string& name)
{
    return "unreadable_calendar_file:" + name;
}

}

// The reader's core for calendar files: the scan's findings, then the
// calendar's own properties, its zones (each once expanded whole) and its
// events (each read as the views read it, then linked to its changes):
// what it hands back has been through every step the program takes.
void readCalendarRecords(std::string_view text, const ReaderEmit& emit)
{
    auto scan = icalfiles::scanCalendar(text);
    // The scan's findings, each a record of its own: the damage, the
    // events it cost, the calendars, what the log says of it, the
    // calendar's header, then the zones it cost (TZIDs, any bytes).
    std::string findings = "M";
    appendRecord(findings, std::to_string(int(scan.damage)));
    appendRecord(findings, std::to_string(scan.lostEvents));
    appendRecord(findings, std::to_string(scan.calendars.size()));
    appendRecord(findings, scan.reason);
    appendRecord(findings, scan.header);
    for (const std::string& zone : scan.droppedZones)
        appendRecord(findings, zone);
    emit(findings);
    bool several = false;
    Component root = icalfiles::parseScanned(scan, &several, icalfiles::FloatingTimes::InCalendarZone);
    if (!root)
        return;
    expandZonesWhole(root.get(), nullptr);
    auto calendar = std::make_shared<EKCalendar>();
    std::vector<EventKitFiles::Entry> entries;
    std::vector<icalcomponent*> read;
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        if (auto entry = EventKitFiles::read(root.get(), c, calendar)) {
            entries.push_back(std::move(*entry));
            read.push_back(c);
        }
    }
    EventKitFiles::keepLatestVersions(entries);
    EventKitFiles::linkChanges(entries);
    // Every step is through: the calendar goes back as the program will
    // read it. A file of one calendar goes as it was read (its events
    // without a UID named by their place); one of several goes calendar by
    // calendar, each as the scan kept it, for the program to merge as it
    // merges them (a merge's own zone names do not survive being written).
    auto emitCalendar = [&emit](icalcomponent* one, const std::vector<icalcomponent*>& events) {
        std::string properties = "P";
        for (icalproperty* p = icalcomponent_get_first_property(one, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(one, ICAL_ANY_PROPERTY)) {
            char* line = icalproperty_as_ical_string_r(p);
            properties += textOr(line);
            std::free(line);
        }
        emit(properties);
        for (icalcomponent* zone = icalcomponent_get_first_component(one, ICAL_VTIMEZONE_COMPONENT); zone;
             zone = icalcomponent_get_next_component(one, ICAL_VTIMEZONE_COMPONENT))
            emit("Z" + componentText(zone));
        for (icalcomponent* c : events)
            emit("E" + componentText(c));
    };
    if (!several) {
        emitCalendar(root.get(), read);
        return;
    }
    root.reset();
    for (std::string& text : scan.calendars) {
        icalfiles::CalendarScan one;
        one.calendars.push_back(std::move(text));
        Component alone(icalparser_parse_string(one.calendars.front().c_str()));
        if (!alone || icalcomponent_isa(alone.get()) != ICAL_VCALENDAR_COMPONENT) {
            // Kept in its place, so that the merge numbers the same.
            emit("P");
            continue;
        }
        std::vector<icalcomponent*> events;
        for (icalcomponent* c = icalcomponent_get_first_component(alone.get(), ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(alone.get(), ICAL_VEVENT_COMPONENT))
            events.push_back(c);
        emitCalendar(alone.get(), events);
    }
}

// A file's parse, kept while its text stays as it is. Until the reader
// (a process apart, ReaderProcess.h) has read the file, only the calendar's
// own lines at the top of the file are known (the listing needs no more);
// the reader hands back the scan's findings, the calendar's properties,
// its zones and its whole events, and only then are they parsed here,
// never on a view's thread: what the reader got through within its
// bounds, the same work here gets through too. libical's components are
// not safe to read from two threads at once (iterators and zone caches
// live in them): `use` is held while the root or the events are looked at.
struct EKEventStore::ParsedFile {
    // Where the text is read from, on the worker (or a save's thread), and
    // the stamp it was listed with: a file marked unreadable stays so
    // until its stamp changes.
    const CalendarSource* source { nullptr };
    CalendarStamp stamp;
    // A mark of the file from before files were known by their stamps (its
    // size and the hash of its text): checked against the text once it is
    // read, off the views' threads.
    std::string markByText;
    // The header of the file's top lines: what the listing shows until
    // the reader is done.
    std::string topHeader;
    // What the reader found, set before readApart and not changed after.
    struct Found {
        std::string header;
        icalfiles::FileDamage damage { icalfiles::FileDamage::None };
        std::size_t lostEvents { 0 };
        std::size_t calendarCount { 0 };
        std::vector<std::string> droppedZones;
    } found;
    // The calendar as the reader handed it back, for libical.
    icalfiles::CalendarScan scan;
    Component root;
    bool several { false };
    // The calendar the events were read for; null until they are.
    std::shared_ptr<EKCalendar> calendar;
    std::vector<EventKitFiles::Entry> entries;
    std::mutex use;
    // A read on the worker: asked for, done, and whether a query gave up
    // waiting for it (it then tells the views).
    std::mutex readMutex;
    std::condition_variable readChanged;
    bool readQueued { false };
    bool read { false };
    bool givenUp { false };
    // The same for the reader alone, as the listing asks.
    bool readerQueued { false };
    bool listingGivenUp { false };
    std::atomic<bool> eventsRead { false };
    // The reader is done with the file, and whether it could not read it
    // within its bounds (then nothing of it is parsed here).
    std::atomic<bool> readApart { false };
    std::atomic<bool> unreadable { false };
    ReaderOutcome outcome { ReaderOutcome::Done };

    // Has the reader read the file, once (its text read whole here, or
    // the one `given` when it has this file's stamp); `use` is held.
    void readByReader(const std::string& name, const CalendarText* given = nullptr);

    // Parses what the reader handed back and reads its events for the
    // calendar, once; `use` is held.
    void readEvents(const std::shared_ptr<EKCalendar>& forCalendar)
    {
        if (calendar)
            return;
        readByReader(forCalendar->calendarIdentifier);
        if (!readApart)
            return;
        calendar = forCalendar;
        if (unreadable)
            return;
        root = icalfiles::parseScanned(scan, &several, icalfiles::FloatingTimes::InCalendarZone);
        std::vector<std::string>().swap(scan.calendars);
        if (!root)
            return;
        expandZonesWhole(root.get(), nullptr);
        entries.reserve(std::size_t(std::max(0, icalcomponent_count_components(root.get(), ICAL_VEVENT_COMPONENT))));
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
            if (auto entry = EventKitFiles::read(root.get(), c, calendar))
                entries.push_back(std::move(*entry));
        }
        EventKitFiles::keepLatestVersions(entries);
        // The changes point into `entries`, which stays as it is from here on.
        EventKitFiles::linkChanges(entries);
        eventsRead = true;
    }
};

void EKEventStore::ParsedFile::readByReader(const std::string& name, const CalendarText* given)
{
    if (readApart)
        return;
    std::optional<CalendarText> loaded;
    if (!given || !(given->stamp == stamp)) {
        // A quit reads nothing more: the reader would not start anyway.
        if (currentWorldIsEnding())
            return;
        loaded = source ? source->read(name) : std::nullopt;
        // Gone meanwhile: no finding about it; the next listing drops it.
        if (!loaded)
            return;
        given = &*loaded;
    }
    const std::string& text = given->text;
    if (!markByText.empty() && textIdentity(text) == markByText) {
        // Marked before by its text: the mark now names the stamp, and the
        // reader is not started on it again.
        unreadable = true;
        NSUserDefaults::standardUserDefaults().setObject(
            Value(std::to_string(int(outcome)) + "/" + given->stamp.identity), unreadableKey(name));
        readApart = true;
        return;
    }
    auto run = daymark::readApart("ics", text, defaultReaderBounds());
    // A reader that could not start, or was ended for the quit, is no
    // finding about the file: it is read again when next asked.
    if (run.outcome == ReaderOutcome::NotRun)
        return;
    outcome = run.outcome;
    if (run.outcome != ReaderOutcome::Done) {
        // Nothing of it is parsed here: what the reader did not get through
        // within its bounds, this program would not either.
        unreadable = true;
        NSUserDefaults::standardUserDefaults().setObject(
            Value(std::to_string(int(run.outcome)) + "/" + given->stamp.identity), unreadableKey(name));
        readApart = true;
        return;
    }
    icalfiles::CalendarScan from;
    std::string calendarText;
    for (const auto& record : run.records) {
        if (record.empty())
            continue;
        std::string_view body(record.data() + 1, record.size() - 1);
        if (record[0] == 'M') {
            std::vector<std::string> fields;
            std::string_view field;
            while (takeRecord(body, field))
                fields.emplace_back(field);
            if (fields.size() < 5)
                continue;
            found.damage = icalfiles::FileDamage(std::atoi(fields[0].c_str()));
            found.lostEvents = std::size_t(std::strtoull(fields[1].c_str(), nullptr, 10));
            found.calendarCount = std::size_t(std::strtoull(fields[2].c_str(), nullptr, 10));
            from.reason = std::move(fields[3]);
            found.header = std::move(fields[4]);
            found.droppedZones.assign(
                std::make_move_iterator(fields.begin() + 5), std::make_move_iterator(fields.end()));
        } else if (record[0] == 'P') {
            if (!calendarText.empty())
                from.calendars.push_back(calendarText + "END:VCALENDAR\r\n");
            calendarText = "BEGIN:VCALENDAR\r\n";
            calendarText += body;
        } else if (!calendarText.empty() && (record[0] == 'Z' || record[0] == 'E')) {
            calendarText += body;
        }
    }
    if (!calendarText.empty())
        from.calendars.push_back(calendarText + "END:VCALENDAR\r\n");
    if (found.damage != icalfiles::FileDamage::None) {
        NSLog("device calendars: a file of %zu bytes is not read whole: %s; %zu events in it are not read", text.size(),
            from.reason.c_str(), found.lostEvents);
    }
    scan = std::move(from);
    readApart = true;
}

namespace {

EKCalendarDamage calendarDamageOf(icalfiles::FileDamage damage)
{
    switch (damage) {
    case icalfiles::FileDamage::None:
        return EKCalendarDamage::None;
    case icalfiles::FileDamage::Unclosed:
        return EKCalendarDamage::Unclosed;
    case icalfiles::FileDamage::NulByte:
        return EKCalendarDamage::NulByte;
    case icalfiles::FileDamage::Nesting:
        return EKCalendarDamage::Nesting;
    case icalfiles::FileDamage::Bounds:
        return EKCalendarDamage::TooLarge;
    case icalfiles::FileDamage::ZoneRule:
        return EKCalendarDamage::ZoneRule;
    case icalfiles::FileDamage::NoStart:
        return EKCalendarDamage::NoStart;
    case icalfiles::FileDamage::NotACalendar:
        return EKCalendarDamage::NotACalendar;
    case icalfiles::FileDamage::StrayEnd:
        return EKCalendarDamage::StrayEnd;
    }
    return EKCalendarDamage::None;
}

}

std::shared_ptr<EKCalendar> EKEventStore::calendarFor(const CalendarEntry& file, std::size_t position) const
{
    const std::string& identifier = file.name;
    const bool writable = file.writable;
    auto& calendar = m_calendars[identifier];
    auto& read = m_calendarReads[identifier];
    // Callers keep these objects and read them on their own threads (the
    // views' loaders form visibility keys from title and type): a calendar
    // whose file is as it was last time is neither scanned again nor
    // written to.
    // The list needs only the calendar's own lines: the file's events are
    // read (apart) when a query asks for them, and until then the lines at
    // the top of the file stand for what the reader finds.
    auto scanned = scannedText(identifier, file.stamp);
    const bool readApart = scanned->readApart;
    if (calendar && read.position == position && read.writable == writable && read.readApart == readApart
        && read.identity == file.stamp.identity)
        return calendar;
    EKCalendar fresh;
    fresh.calendarIdentifier = identifier;
    fresh.title = stringByDeletingPathExtension(identifier);
    fresh.type = EKCalendarTypeLocal;
    fresh.color = paletteColor(position);
    const auto& found = scanned->found;
    const std::string& headerText = readApart && !scanned->unreadable ? found.header : scanned->topHeader;
    if (!headerText.empty()) {
        Component header(icalparser_parse_string(headerText.c_str()));
        if (header) {
            std::string name = xProperty(header.get(), "X-WR-CALNAME");
            if (!stringByTrimmingWhitespace(name).empty())
                fresh.title = name;
            fresh.type = calendarTypeFrom(xProperty(header.get(), "X-DAYMARK-CALENDAR-TYPE"));
            for (const char* key : { "X-DAYMARK-CALENDAR-COLOR", "X-APPLE-CALENDAR-COLOR" }) {
                if (auto color = colorFromHex(xProperty(header.get(), key))) {
                    fresh.color = *color;
                    break;
                }
            }
        }
    }
    bool readsWhole = true;
    if (readApart && scanned->unreadable) {
        // Not read within the reader's bounds: none of its events are
        // shown, and it is never written over.
        fresh.damage = scanned->outcome == ReaderOutcome::TooLarge ? EKCalendarDamage::TooLarge
            : scanned->outcome == ReaderOutcome::Crashed          ? EKCalendarDamage::ReadFailed
                                                                   : EKCalendarDamage::TimedOut;
        readsWhole = false;
    } else if (readApart) {
        fresh.damage = calendarDamageOf(found.damage);
        fresh.unreadEventCount = found.lostEvents;
        for (const std::string& name : found.droppedZones) {
            auto zone = name.empty() ? std::nullopt : icalfiles::zoneWithoutDefinition(name);
            fresh.droppedZones.push_back({ name, zone ? std::optional(zone->name()) : std::nullopt });
        }
        readsWhole = found.damage == icalfiles::FileDamage::None && found.calendarCount < 2;
    }
    // A file that did not read whole is never written over, nor is one of
    // several calendars written back as one.
    fresh.allowsContentModifications = writable && readsWhole && fresh.type != EKCalendarTypeSubscription
        && fresh.type != EKCalendarTypeBirthday;
    read = { file.stamp.identity, position, writable, readApart };
    if (!calendar) {
        calendar = std::make_shared<EKCalendar>(std::move(fresh));
        return calendar;
    }
    // A changed file: only what changed is written.
    if (calendar->title != fresh.title)
        calendar->title = std::move(fresh.title);
    if (calendar->type != fresh.type)
        calendar->type = fresh.type;
    if (!(calendar->color == fresh.color))
        calendar->color = fresh.color;
    if (calendar->allowsContentModifications != fresh.allowsContentModifications)
        calendar->allowsContentModifications = fresh.allowsContentModifications;
    if (calendar->damage != fresh.damage)
        calendar->damage = fresh.damage;
    if (calendar->unreadEventCount != fresh.unreadEventCount)
        calendar->unreadEventCount = fresh.unreadEventCount;
    if (calendar->droppedZones != fresh.droppedZones)
        calendar->droppedZones = std::move(fresh.droppedZones);
    return calendar;
}

std::vector<std::shared_ptr<EKCalendar>> EKEventStore::calendars() const
{
    return calendarsOf(m_source.entries(), World::current().clock().now() + kListingPatience);
}

void EKEventStore::readFilesApart(
    const std::vector<CalendarEntry>& files, double deadline, const std::vector<std::string>* only) const
{
    std::vector<std::pair<std::string, std::shared_ptr<ParsedFile>>> pending;
    for (const auto& file : files) {
        if (only && !only->empty() && std::find(only->begin(), only->end(), file.name) == only->end())
            continue;
        auto parsed = scannedText(file.name, file.stamp);
        if (!parsed->readApart)
            pending.emplace_back(file.name, std::move(parsed));
    }
    for (auto& item : pending) {
        const std::string& name = item.first;
        std::shared_ptr<ParsedFile> parsed = item.second;
        if (deadline < 0) {
            // A caller that waits for every file anyway reads it itself
            // rather than behind the worker's queue.
            std::lock_guard use(parsed->use);
            parsed->readByReader(name);
            continue;
        }
        std::lock_guard lock(parsed->readMutex);
        if (parsed->readerQueued)
            continue;
        parsed->readerQueued = true;
        const bool queued = World::current().service<CalendarFileReader>().async([parsed, name] {
            {
                std::lock_guard use(parsed->use);
                parsed->readByReader(name);
            }
            bool givenUp = false;
            {
                std::lock_guard lock(parsed->readMutex);
                givenUp = parsed->listingGivenUp;
                // Not read (no reader could start): asked again next time.
                parsed->readerQueued = false;
            }
            parsed->readChanged.notify_all();
            if (givenUp) {
                dispatchMainAsync(
                    [] { NSNotificationCenter::defaultCenter().postNotificationName(EKEventStoreChangedNotification); });
            }
        });
        if (!queued)
            return;
    }
    // 0: read in the background, not waited for (the calendars a query
    // does not search).
    if (deadline <= 0)
        return;
    const Clock& clock = World::current().clock();
    const WaitingForMoment waiting(clock, deadline);
    for (auto& [name, parsed] : pending) {
        std::unique_lock lock(parsed->readMutex);
        while (!parsed->readApart && parsed->readerQueued) {
            if (!(clock.now() < deadline)) {
                parsed->listingGivenUp = true;
                break;
            }
            // The clock may be a test's, moved by hand.
            parsed->readChanged.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
}

std::vector<std::shared_ptr<EKCalendar>> EKEventStore::calendarsOf(
    const std::vector<CalendarEntry>& files, double deadline) const
{
    readFilesApart(files, deadline);
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<EKCalendar>> result;
    std::set<std::string> present;
    for (std::size_t i = 0; i < files.size(); ++i) {
        result.push_back(calendarFor(files[i], i));
        present.insert(files[i].name);
    }
    std::erase_if(m_calendars, [&](const auto& item) { return !present.count(item.first); });
    std::erase_if(m_calendarReads, [&](const auto& item) { return !present.count(item.first); });
    std::lock_guard parsedLock(m_parsedMutex);
    std::erase_if(m_parsed, [&](const auto& item) { return !present.count(item.first); });
    return result;
}

std::shared_ptr<EKCalendar> EKEventStore::calendarWithIdentifier(const std::string& identifier) const
{
    for (auto& calendar : calendars()) {
        if (calendar->calendarIdentifier == identifier)
            return calendar;
    }
    return nullptr;
}

std::shared_ptr<EKCalendar> EKEventStore::defaultCalendarForNewEvents() const
{
    for (auto& calendar : calendars()) {
        if (calendar->allowsContentModifications)
            return calendar;
    }
    return nullptr;
}

EKPredicate EKEventStore::predicateForEventsWithStartDate(
    NSDate startDate, NSDate endDate, const std::vector<std::shared_ptr<EKCalendar>>& calendars) const
{
    EKPredicate predicate { startDate, endDate, {} };
    for (const auto& calendar : calendars) {
        if (calendar)
            predicate.calendarIdentifiers.push_back(calendar->calendarIdentifier);
    }
    return predicate;
}

std::shared_ptr<EKEventStore::ParsedFile> EKEventStore::scannedText(
    const std::string& identifier, const CalendarStamp& stamp) const
{
    {
        std::lock_guard lock(m_parsedMutex);
        auto it = m_parsed.find(identifier);
        if (it != m_parsed.end() && it->second->stamp == stamp)
            return it->second;
    }
    auto parsed = std::make_shared<ParsedFile>();
    parsed->source = &m_source;
    parsed->stamp = stamp;
    // The caller's thread reads the top alone, however large the file.
    parsed->topHeader = headerOfTop(m_source.top(identifier, kTopBytes));
    // A file the reader could not read stays unread until it changes.
    auto mark = NSUserDefaults::standardUserDefaults().stringForKey(unreadableKey(identifier));
    const std::size_t slash = mark ? mark->find('/') : std::string::npos;
    const std::string marked = slash == std::string::npos ? std::string() : mark->substr(slash + 1);
    if (!marked.empty() && marked == stamp.identity) {
        parsed->unreadable = true;
        parsed->outcome = ReaderOutcome(std::atoi(mark->c_str()));
        parsed->readApart = true;
    } else if (!marked.empty() && std::count(marked.begin(), marked.end(), ':') == 1
        && marked.substr(0, marked.find(':')) == std::to_string(stamp.size)) {
        // Marked by its text's size and hash: only the text can tell, and
        // it is read where the reader would read it.
        parsed->markByText = marked;
        parsed->outcome = ReaderOutcome(std::atoi(mark->c_str()));
    } else if (mark) {
        NSUserDefaults::standardUserDefaults().removeObjectForKey(unreadableKey(identifier));
    }
    std::lock_guard lock(m_parsedMutex);
    m_parsed[identifier] = parsed;
    return parsed;
}

std::shared_ptr<EKEventStore::ParsedFile> EKEventStore::parsedFile(
    const std::shared_ptr<EKCalendar>& calendar, const CalendarStamp& stamp) const
{
    auto parsed = scannedText(calendar->calendarIdentifier, stamp);
    {
        std::lock_guard use(parsed->use);
        if (parsed->calendar && parsed->calendar != calendar) {
            // A calendar that went and came back under its name: its
            // events are read afresh rather than taken from under a reader
            // of the earlier ones.
            std::lock_guard lock(m_parsedMutex);
            if (m_parsed[calendar->calendarIdentifier] == parsed)
                m_parsed.erase(calendar->calendarIdentifier);
        } else {
            parsed->readEvents(calendar);
            return parsed->root ? parsed : nullptr;
        }
    }
    return parsedFile(calendar, stamp);
}

std::shared_ptr<EKEventStore::ParsedFile> EKEventStore::parsedFileWithin(
    const std::shared_ptr<EKCalendar>& calendar, const CalendarStamp& stamp, double deadline) const
{
    auto parsed = scannedText(calendar->calendarIdentifier, stamp);
    // Every file, small or large, is read by the reader and parsed on the
    // worker: a small file can hold what takes libical minutes.
    if (parsed->eventsRead || parsed->unreadable)
        return parsedFile(calendar, stamp);
    {
        std::unique_lock lock(parsed->readMutex);
        if (!parsed->readQueued) {
            parsed->readQueued = true;
            const bool queued = World::current().service<CalendarFileReader>().async([parsed, calendar] {
                {
                    std::lock_guard use(parsed->use);
                    parsed->readEvents(calendar);
                }
                bool givenUp = false;
                {
                    std::lock_guard lock(parsed->readMutex);
                    parsed->read = true;
                    // Not read (no reader could start): asked again next time.
                    parsed->readQueued = parsed->readApart.load();
                    givenUp = parsed->givenUp;
                }
                parsed->readChanged.notify_all();
                if (givenUp) {
                    dispatchMainAsync([] {
                        NSNotificationCenter::defaultCenter().postNotificationName(EKEventStoreChangedNotification);
                    });
                }
            });
            if (!queued)
                return nullptr;
        }
        const Clock& clock = World::current().clock();
        const WaitingForMoment waiting(clock, deadline);
        while (!parsed->read) {
            if (!(clock.now() < deadline)) {
                parsed->givenUp = true;
                NSLog("device calendars: %s is still being read; the views show it once it is",
                    calendar->calendarIdentifier.c_str());
                return nullptr;
            }
            // The clock may be a test's, moved by hand: it is looked at
            // again now and then.
            parsed->readChanged.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    // Only what the reader has read is parsed, and not here when it could
    // not be read.
    if (!parsed->readApart)
        return nullptr;
    return parsedFile(calendar, stamp);
}

std::vector<std::shared_ptr<EKEvent>> EKEventStore::eventsMatchingPredicate(
    const EKPredicate& predicate, std::size_t* leftOut, std::size_t* cutShort) const
{
    std::vector<std::shared_ptr<EKEvent>> result;
    if (leftOut)
        *leftOut = 0;
    if (cutShort)
        *cutShort = 0;
    if (!(predicate.startDate < predicate.endDate))
        return result;
    const std::size_t limit = std::min(predicate.occurrenceLimit, EKPredicate::kMaximumOccurrences);
    // Once the limit is passed, a view takes the occurrences up to it. A
    // read that counts what it leaves out takes events whole: the one whose
    // occurrences went past the limit is left out, and so are those after
    // it that may have occurrences in the range.
    bool full = false;
    std::size_t notRead = 0;
    // The folder is listed once, by the files' stamps: their texts are
    // read on the worker (or, for a caller that waits for every file, on
    // its own thread), never here for a view.
    const auto files = m_source.entries();
    const double deadline = predicate.patience < 0 ? 0 : World::current().clock().now() + predicate.patience;
    // The calendars searched are read first (apart, up to the patience);
    // the others are listed as they are known.
    readFilesApart(files, predicate.patience < 0 ? -1 : deadline, &predicate.calendarIdentifiers);
    const auto all = calendarsOf(files, 0);
    // One calendar per file, in the files' order.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& calendar = all[i];
        const auto& wanted = predicate.calendarIdentifiers;
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), calendar->calendarIdentifier) == wanted.end())
            continue;
        auto parsed = predicate.patience < 0 ? parsedFile(calendar, files[i].stamp)
                                             : parsedFileWithin(calendar, files[i].stamp, deadline);
        if (!parsed)
            continue;
        std::lock_guard use(parsed->use);
        const auto& entries = parsed->entries;
        for (const auto& entry : entries) {
            // A change of the following occurrences shows as part of its
            // series.
            if (entry.continuesSeries || entry.stale)
                continue;
            if (full) {
                if (!leftOut)
                    break;
                if (EventKitFiles::mayFallIn(entry, predicate))
                    ++notRead;
                continue;
            }
            const std::size_t before = result.size();
            if (EventKitFiles::expand(entry, predicate, entry.moved, result) && cutShort)
                ++*cutShort;
            if (result.size() > limit) {
                full = true;
                ++notRead;
                result.resize(leftOut ? before : limit);
            }
        }
    }
    if (full) {
        NSLog("device calendars: a query holds more than %zu occurrences; the rest are left out", limit);
        if (leftOut)
            *leftOut = notRead;
    }
    std::stable_sort(
        result.begin(), result.end(), [](const auto& a, const auto& b) { return a->startDate < b->startDate; });
    return result;
}

std::shared_ptr<EKEvent> EKEventStore::eventWithIdentifier(const std::string& identifier) const
{
    auto slash = identifier.find('/');
    if (slash == std::string::npos)
        return nullptr;
    const std::string name = identifier.substr(0, slash);
    const std::string uid = identifier.substr(slash + 1);
    // One calendar per file, in the files' order. A view asks for the
    // event it shows, of a file already read: the wait is for one that
    // changed meanwhile, and is as long as a view's.
    const auto files = m_source.entries();
    const double deadline = World::current().clock().now() + kListingPatience;
    const std::vector<std::string> only { name };
    readFilesApart(files, deadline, &only);
    const auto all = calendarsOf(files, 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].name != name)
            continue;
        auto parsed = parsedFileWithin(all[i], files[i].stamp, deadline);
        if (!parsed)
            return nullptr;
        std::lock_guard use(parsed->use);
        for (const auto& entry : parsed->entries) {
            // The caller may change what it is handed.
            if (entry.event->m_uid == uid && !entry.recurrenceId)
                return std::make_shared<EKEvent>(*entry.event);
        }
    }
    return nullptr;
}

// The event's calendar when it takes changes, with its file's text; nullptr
// (and the read-only error) otherwise.
std::shared_ptr<EKCalendar> EKEventStore::writableCalendarOf(
    const EKEvent& event, CalendarText& text, std::optional<NSError>* error) const
{
    const std::string& identifier = event.calendar->calendarIdentifier;
    // A save reads the file whole on its own thread; it writes back only
    // over the text it read (the stamp is checked at the write).
    auto read = m_source.read(identifier);
    const bool found = read.has_value();
    if (found)
        text = std::move(*read);
    // A file is changed here only once the reader has read it whole: what
    // the reader got through in its bounds, the parse here gets through.
    if (found) {
        auto parsed = scannedText(identifier, text.stamp);
        std::lock_guard use(parsed->use);
        parsed->readByReader(identifier, &text);
    }
    // A quit that began meanwhile ended the reader: the change is neither
    // worked out (a whole parse of what may be a large file) nor written
    // while the program closes.
    if (currentWorldIsEnding()) {
        setError(error, EKErrorWriteFailed, "The program is closing; the change is not stored.");
        return nullptr;
    }
    auto calendar = found ? calendarWithIdentifier(identifier) : nullptr;
    if (!calendar || !calendar->allowsContentModifications) {
        setError(error, EKErrorCalendarReadOnly, "The calendar is read-only.");
        return nullptr;
    }
    return calendar;
}

namespace {

// The calendar of a file that is to be changed and written back: only of
// one that reads whole, else null and the read-only error.
Component parseWhole(const std::string& text, std::optional<NSError>* error)
{
    icalfiles::CalendarScan scan;
    Component root = parseCalendar(text, nullptr, &scan);
    if (!scan.readsWhole() || scan.calendars.size() > 1 || !root) {
        setError(error, EKErrorCalendarReadOnly, "The calendar's file did not read whole; it is not written over.");
        return nullptr;
    }
    return root;
}

// Writes the changed calendar over the text it was read from; false (and
// the error) when the file changed since, or could not be written.
bool writeBack(CalendarSource& source, const std::string& name, icalcomponent* root, const CalendarStamp& read,
    std::optional<NSError>* error)
{
    if (source.write(name, calendarText(root), &read))
        return true;
    for (const auto& file : source.entries()) {
        if (file.name == name && !(file.stamp == read)) {
            setError(error, EKErrorWriteFailed, "The calendar changed since it was read; it is not written over.");
            return false;
        }
    }
    setError(error, EKErrorWriteFailed, "The calendar could not be written.");
    return false;
}

}

bool EKEventStore::saveEvent(const std::shared_ptr<EKEvent>& event, EKSpan span, std::optional<NSError>* error)
{
    if (!event || !event->calendar) {
        setError(error, EKErrorNoCalendar, "The event has no calendar.");
        return false;
    }
    if (event->endDate < event->startDate) {
        setError(error, EKErrorDatesInverted, "The start date must be before the end date.");
        return false;
    }
    CalendarText read;
    auto calendar = writableCalendarOf(*event, read, error);
    if (!calendar)
        return false;
    const std::string& text = read.text;
    // A file without any text becomes a calendar of this event; any other
    // is changed only when it reads whole.
    const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
    Component root = blank ? nullptr : parseWhole(text, error);
    if (!root && !blank)
        return false;
    if (!root) {
        root.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
        icalcomponent_add_property(root.get(), icalproperty_new_version("2.0"));
        icalcomponent_add_property(root.get(), icalproperty_new_prodid("-//Daymark//Device calendars//ZH"));
    }
    bool isNew = event->m_uid.empty();
    bool onlyThis = !isNew && span == EKSpanThisEvent && event->hasOccurrences();
    icalcomponent* target = nullptr;
    icalcomponent* master = nullptr;
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); !isNew && c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        if (event->m_uid != textOr(icalcomponent_get_uid(c)))
            continue;
        auto entry = EventKitFiles::read(root.get(), c, calendar);
        if (!entry)
            continue;
        if (!entry->recurrenceId && (!master || EventKitFiles::supersedes(c, master)))
            master = c;
        if (onlyThis && entry->recurrenceId && *entry->recurrenceId == event->m_occurrenceDate
            && (!target || EventKitFiles::supersedes(c, target)))
            target = c;
    }
    if (!isNew && !master && !target) {
        setError(error, EKErrorEventNotFound, "The event is no longer in its calendar.");
        return false;
    }
    EKEvent toWrite = *event;
    if (isNew) {
        toWrite.m_uid = createUUIDString();
        target = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        icalcomponent_set_uid(target, toWrite.m_uid.c_str());
        icalcomponent_add_component(root.get(), target);
    } else if (onlyThis && !target) {
        // A changed occurrence: a copy of the event that names the
        // occurrence it replaces.
        target = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        icalcomponent_set_uid(target, toWrite.m_uid.c_str());
        icalproperty* id = EventKitFiles::timeProperty(
            icalproperty_new(ICAL_RECURRENCEID_PROPERTY), event->m_occurrenceDate, event->allDay, !event->allDay);
        icalcomponent_add_property(target, id);
        icalcomponent_add_component(root.get(), target);
    } else if (!onlyThis) {
        target = master;
        // Moving an occurrence moves the whole series by as much.
        auto first = EventKitFiles::read(root.get(), master, calendar);
        double shift = event->startDate.timeIntervalSinceDate(event->m_occurrenceDate);
        toWrite.startDate = first->event->startDate.dateByAddingTimeInterval(shift);
        toWrite.endDate
            = toWrite.startDate.dateByAddingTimeInterval(event->endDate.timeIntervalSinceDate(event->startDate));
    }
    EventKitFiles::write(target, toWrite, !onlyThis);
    if (!writeBack(m_source, calendar->calendarIdentifier, root.get(), read.stamp, error))
        return false;
    if (isNew) {
        event->m_uid = toWrite.m_uid;
        event->eventIdentifier = calendar->calendarIdentifier + "/" + toWrite.m_uid;
        event->m_occurrenceDate = event->startDate;
    }
    return true;
}

bool EKEventStore::removeEvent(const std::shared_ptr<EKEvent>& event, EKSpan span, std::optional<NSError>* error)
{
    if (!event || event->m_uid.empty() || !event->calendar) {
        setError(error, EKErrorEventNotFound, "The event is not in the store.");
        return false;
    }
    CalendarText read;
    auto calendar = writableCalendarOf(*event, read, error);
    if (!calendar)
        return false;
    const std::string& text = read.text;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        setError(error, EKErrorEventNotFound, "The event is no longer in its calendar.");
        return false;
    }
    Component root = parseWhole(text, error);
    if (!root)
        return false;
    bool onlyThis = span == EKSpanThisEvent && event->hasOccurrences();
    std::vector<icalcomponent*> doomed;
    icalcomponent* master = nullptr;
    for (icalcomponent* c = root ? icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT) : nullptr; c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        if (event->m_uid != textOr(icalcomponent_get_uid(c)))
            continue;
        auto entry = EventKitFiles::read(root.get(), c, calendar);
        bool isMaster = !entry || !entry->recurrenceId;
        if (isMaster && (!master || EventKitFiles::supersedes(c, master)))
            master = c;
        if (!onlyThis || (!isMaster && *entry->recurrenceId == event->m_occurrenceDate))
            doomed.push_back(c);
    }
    if (!master && doomed.empty()) {
        setError(error, EKErrorEventNotFound, "The event is no longer in its calendar.");
        return false;
    }
    for (icalcomponent* c : doomed) {
        icalcomponent_remove_component(root.get(), c);
        icalcomponent_free(c);
    }
    if (onlyThis && master) {
        icalcomponent_add_property(master,
            EventKitFiles::timeProperty(
                icalproperty_new(ICAL_EXDATE_PROPERTY), event->m_occurrenceDate, event->allDay, !event->allDay));
    }
    if (!writeBack(m_source, calendar->calendarIdentifier, root.get(), read.stamp, error))
        return false;
    return true;
}

}
