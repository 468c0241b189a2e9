#include "platform/kits/EventKitFiles.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <cerrno>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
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

using icalfiles::Component;
using icalfiles::isFloating;
using icalfiles::textOr;
using icalfiles::TimeBase;
using icalfiles::timeBaseOf;
using icalfiles::TimeBases;
using icalfiles::wallTime;

namespace {

constexpr int kMaximumSteps = EKPredicate::kMaximumSteps;
// The last day libical's walks reach.
constexpr icaltimetype kLastWalkedDay { 2582, 12, 31, 0, 0, 0, 1, 0, nullptr };
// The first whole year of the Gregorian calendar.
constexpr int kFirstGregorianYear = 1583;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar,
// and back: a jump of any number of days costs the same (libical's own
// adjustment steps through the months between).
long long daysFromCivil(long long year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(long long days, icaltimetype& t)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    t.day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    t.month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    t.year = int(yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0));
}

// A wall time as seconds of a clock without zones, and its weekday (1
// Sunday ... 7 Saturday, as libical numbers them), by the proleptic
// Gregorian calendar as this layer's dates are: libical's conversion
// gives none before 1902, and its weekdays before 1582-10-15 are the
// Julian calendar's.
long long wallSeconds(const icaltimetype& t)
{
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

int weekdayOf(const icaltimetype& t)
{
    return int(((daysFromCivil(t.year, t.month, t.day) + 4) % 7 + 7) % 7) + 1;
}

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
std::shared_ptr<const icalrecurrencetype> copiedRule(const icalrecurrencetype& rule)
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

// A wall time kept without the zone libical found for it in the file: a
// zone of the file's own is read through its list of changes (TimeBase),
// and libical, left one, would walk the zone's rules to compare or convert
// the time. UTC stays.
void withoutFileZone(icaltimetype& t)
{
    if (t.zone && !icaltime_is_utc(t))
        t.zone = nullptr;
}

// An event's DTSTAMP, which tells the newer of two versions of it.
icaltimetype stampOf(icalcomponent* vevent)
{
    icaltimetype stamp = icalcomponent_get_dtstamp(vevent);
    withoutFileZone(stamp);
    return stamp;
}

thread_local SharedRules* t_sharedRules = nullptr;

std::shared_ptr<const icalrecurrencetype> keptRule(const icalrecurrencetype& rule)
{
    return t_sharedRules ? t_sharedRules->keep(rule) : copiedRule(rule);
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
}

SharedRules::SharedRules()
    : m_outer(t_sharedRules)
{
    t_sharedRules = this;
}

SharedRules::~SharedRules()
{
    t_sharedRules = m_outer;
}

std::shared_ptr<const icalrecurrencetype> SharedRules::keep(const icalrecurrencetype& rule)
{
    // Rules alike byte for byte are the same rule; the RSCALE counts by
    // its text, not by where that lies. (Padding that differs only costs
    // a copy.)
    std::string key(reinterpret_cast<const char*>(&rule), sizeof rule);
    std::memset(key.data() + offsetof(icalrecurrencetype, rscale), 0, sizeof rule.rscale);
    if (rule.rscale)
        key += rule.rscale;
    auto& kept = m_kept[key];
    if (!kept)
        kept = copiedRule(rule);
    return kept;
}

std::optional<EventKitFiles::Entry> EventKitFiles::read(
    const icalfiles::FileZones& zones, icalcomponent* vevent, const std::shared_ptr<EKCalendar>& calendar)
{
    icalproperty* startProperty = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return std::nullopt;
    Entry entry;
    entry.sequence = icalcomponent_get_sequence(vevent);
    entry.stamp = stampOf(vevent);
    entry.start = icalproperty_get_dtstart(startProperty);
    if (icaltime_is_null_time(entry.start) || !icaltime_is_valid_time(entry.start))
        return std::nullopt;
    entry.base = timeBaseOf(startProperty, entry.start, &zones);
    // The time base reads the wall time: libical is never left a zone of
    // the file's to work out offsets with (it would walk its rules here).
    withoutFileZone(entry.start);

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
            int days = int(std::lround(double(wallSeconds(end) - wallSeconds(entry.start)) / 86400));
            entry.allDayDays = std::max(1, days);
        } else if (durationProperty) {
            icaldurationtype d = icalproperty_get_duration(durationProperty);
            entry.allDayDays = std::max(1, int(d.weeks * 7 + d.days));
        }
    } else if (endProperty) {
        icaltimetype end = icalproperty_get_dtend(endProperty);
        entry.duration = std::max(0.0, timeBaseOf(endProperty, end, &zones).toDate(end).timeIntervalSinceDate(start));
    } else if (durationProperty) {
        entry.duration = std::max(0, icaldurationtype_as_int(icalproperty_get_duration(durationProperty)));
    }

    event->timeZone = zoneOf(entry, startProperty);
    // A zone no one knows is read as this device's time, as a floating
    // time is; its exclusions and changes name their occurrences alike, so
    // that what is shown and what is imported agree.
    entry.floating = isFloating(startProperty, entry.start) || entry.base.unknownZone;
    entry.event = event;
    readRules(zones, vevent, entry);
    TimeBases bases(&zones);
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
    if (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY)) {
        icaltimetype t = icalproperty_get_recurrenceid(p);
        entry.recurrenceId = timeBaseOf(p, t, &zones).toDate(t);
        withoutFileZone(t);
        entry.recurrenceIdWall = t;
        entry.recurrenceIdFloating = isFloating(p, t);
        icalparameter* range = icalproperty_get_first_parameter(p, ICAL_RANGE_PARAMETER);
        entry.thisAndFuture = range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
        event->m_isDetached = true;
    }
    completeEvent(entry);
    return entry;
}

void EventKitFiles::completeEvent(Entry& entry)
{
    EKEvent& event = *entry.event;
    event.m_hasExtraDates = !entry.extra.empty();
    if (!entry.excluded.empty()) {
        std::vector<NSDate> dates;
        dates.reserve(entry.excluded.size());
        for (double t : entry.excluded)
            dates.push_back(NSDate::dateWithTimeIntervalSince1970(t));
        event.m_exceptionDates = std::make_shared<const std::vector<NSDate>>(std::move(dates));
    }
    // The event as read is the first occurrence.
    const NSDate start = entry.base.toDate(entry.start);
    event.m_seriesStartDate = start;
    place(event, entry, start);
    if (entry.rule && entry.until)
        event.m_seriesEnd = seriesEnd(entry, entry.until, 0);
    else if (entry.rule && entry.rule->count > 0 && entry.rule->count < kMaximumSteps)
        event.m_countedEnd = seriesEnd(entry, TimeBase {}.toDate(kLastWalkedDay), 0);
}

// Of two versions of one event (one UID and RECURRENCE-ID: a revised
// invitation, an export of a changed event), the one with the higher
// SEQUENCE, then the later DTSTAMP; of versions alike in both, the later
// in the file.
bool EventKitFiles::supersedes(const Entry& later, const Entry& earlier)
{
    if (later.sequence != earlier.sequence)
        return later.sequence > earlier.sequence;
    return icaltime_compare(later.stamp, earlier.stamp) >= 0;
}

bool EventKitFiles::supersedes(icalcomponent* later, icalcomponent* earlier)
{
    Entry laterVersion;
    laterVersion.sequence = icalcomponent_get_sequence(later);
    laterVersion.stamp = stampOf(later);
    Entry earlierVersion;
    earlierVersion.sequence = icalcomponent_get_sequence(earlier);
    earlierVersion.stamp = stampOf(earlier);
    return supersedes(laterVersion, earlierVersion);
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
        const bool newer = supersedes(entries[i], entries[it->second]);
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
    if (entry.base.fileZone) {
        // A zone only the file defines: its offset at the event's start.
        return NSTimeZone::timeZoneForSecondsFromGMT(entry.base.fileZone->offsetAtWall(entry.start));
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
void EventKitFiles::readRules(const icalfiles::FileZones& zones, icalcomponent* vevent, Entry& entry)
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
            readRule(zones, rule, entry);
            continue;
        }
        if (repeatsWithinDay(rule, entry.start)) {
            event.m_leavesOutRules = true;
            continue;
        }
        auto until = untilOf(zones, rule, entry);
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
        auto until = untilOf(zones, rule, entry);
        rule.until = icaltime_null_time();
        const bool withinDay = repeatsWithinDay(rule, entry.start) && ruleMakes(rule, entry.start, entry.start);
        (withinDay ? entry.withinDayExclusions : entry.exclusionRules).push_back({ keptRule(rule), until });
    }
}

std::optional<bool> EventKitFiles::ruleMakes(const icalrecurrencetype& rule, const icaltimetype& seed, icaltimetype t)
{
    if (rule.count > 0 || rule.interval > 1 || (rule.rscale && *rule.rscale)
        || rule.by_set_pos[0] != ICAL_RECURRENCE_ARRAY_MAX || rule.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX
        || rule.by_year_day[0] != ICAL_RECURRENCE_ARRAY_MAX)
        return std::nullopt;
    for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        if (rule.by_month_day[i] < 0)
            return std::nullopt;
    }
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        if (icalrecurrencetype_day_position(rule.by_day[i]) != 0)
            return std::nullopt;
    }
    if (seed.is_date || t.is_date)
        return std::nullopt;
    auto within = [](const short* values, int size, int value) {
        if (values[0] == ICAL_RECURRENCE_ARRAY_MAX)
            return std::optional<bool>();
        for (int i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            if (values[i] == value)
                return std::optional<bool>(true);
        }
        return std::optional<bool>(false);
    };
    const long long from = wallSeconds(seed);
    const long long at = wallSeconds(t);
    if (at < from)
        return false;
    if (auto month = within(rule.by_month, ICAL_BY_MONTH_SIZE, t.month); month && !*month)
        return false;
    if (auto day = within(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE, t.day); day && !*day)
        return false;
    const int weekday = weekdayOf(t);
    const auto weekdays = within(rule.by_day, ICAL_BY_DAY_SIZE, weekday);
    if (weekdays && !*weekdays) {
        // BYDAY holds day codes; a code without a position is the weekday.
        bool found = false;
        for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            found = found || icalrecurrencetype_day_day_of_week(rule.by_day[i]) == weekday;
        if (!found)
            return false;
    }
    const int frequency = rule.freq; // SECONDLY 0 ... YEARLY 6
    // A part the rule does not give is the first start's, at every
    // frequency coarser than its own.
    auto fixed = [&](const short* values, int size, int value, int own, icalrecurrencetype_frequency finest) {
        if (auto listed = within(values, size, value))
            return *listed;
        return frequency <= finest || value == own;
    };
    if (!fixed(rule.by_second, ICAL_BY_SECOND_SIZE, t.second, seed.second, ICAL_SECONDLY_RECURRENCE)
        || !fixed(rule.by_minute, ICAL_BY_MINUTE_SIZE, t.minute, seed.minute, ICAL_MINUTELY_RECURRENCE)
        || !fixed(rule.by_hour, ICAL_BY_HOUR_SIZE, t.hour, seed.hour, ICAL_HOURLY_RECURRENCE))
        return false;
    const bool datesGiven = rule.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX || rule.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX;
    if (rule.freq == ICAL_WEEKLY_RECURRENCE && !datesGiven && weekday != weekdayOf(seed))
        return false;
    if (rule.freq == ICAL_MONTHLY_RECURRENCE && !datesGiven && t.day != seed.day)
        return false;
    if (rule.freq == ICAL_YEARLY_RECURRENCE && !datesGiven
        && (t.day != seed.day || (rule.by_month[0] == ICAL_RECURRENCE_ARRAY_MAX && t.month != seed.month)))
        return false;
    return true;
}

std::optional<NSDate> EventKitFiles::untilOf(
    const icalfiles::FileZones& zones, const icalrecurrencetype& rule, const Entry& entry)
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
    return timeBaseOf(nullptr, rule.until, &zones).toDate(rule.until);
}

void EventKitFiles::readRule(const icalfiles::FileZones& zones, icalrecurrencetype rule, Entry& entry)
{
    EKEvent& event = *entry.event;
    if (repeatsWithinDay(rule, entry.start)) {
        event.m_repeatsWithinDay = true;
        return;
    }
    entry.until = untilOf(zones, rule, entry);
    rule.until = icaltime_null_time();
    entry.rule = keptRule(rule);
    event.recurrenceRule = recurrenceRuleOf(rule, entry.until);
}

std::shared_ptr<EKRecurrenceRule> EventKitFiles::recurrenceRuleOf(
    const icalrecurrencetype& rule, const std::optional<NSDate>& until)
{
    auto frequency = frequencyOf(rule.freq);
    if (!frequency)
        return nullptr;
    std::optional<EKRecurrenceEnd> end;
    if (until)
        end = EKRecurrenceEnd::recurrenceEndWithEndDate(*until);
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
    return made;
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
icalrecur_iterator* walkOf(const icalrecurrencetype& rule, icaltimetype seed)
{
    if (!seed.is_date)
        seed.zone = icaltimezone_get_utc_timezone();
    return icalrecur_iterator_new(rule, seed);
}

// The CPU time (of the process) past which a walk stops, on this thread;
// 0: none. The walker of a query sets it for the query's budget.
thread_local double t_walkCpuLimit = 0;

double processCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Every so many steps of a walk the budget is looked at: the clock costs
// a call into the kernel.
constexpr int kStepsBetweenBudgetLooks = 64;

void lookAtBudget()
{
    if (t_walkCpuLimit > 0 && processCpuSeconds() > t_walkCpuLimit)
        throw WalkBudgetSpent {};
}

// A rule that steps by whole days or whole months from its first start
// alone: DAILY, WEEKLY (on the start's weekday), MONTHLY on a day every
// month has and YEARLY on a day every year has, without BY parts or
// another calendar. Its n-th start is worked out from the first, so that
// a walk begins where it is wanted rather than at the first start.
struct PlainStep {
    int days { 0 };
    int months { 0 };
    explicit operator bool() const { return days || months; }
};

PlainStep plainStepOf(const icalrecurrencetype& rule, const icaltimetype& seed)
{
    if (rule.rscale && *rule.rscale)
        return {};
    for (const short* list : { rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
             rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos }) {
        if (list[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return {};
    }
    const int interval = std::max<int>(1, rule.interval);
    switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE:
        return { interval, 0 };
    case ICAL_WEEKLY_RECURRENCE:
        return { 7 * interval, 0 };
    case ICAL_MONTHLY_RECURRENCE:
        return seed.day <= 28 ? PlainStep { 0, interval } : PlainStep {};
    case ICAL_YEARLY_RECURRENCE:
        return seed.month == 2 && seed.day == 29 ? PlainStep {} : PlainStep { 0, 12 * interval };
    default:
        return {};
    }
}

icaltimetype plainStart(icaltimetype seed, PlainStep step, long long n)
{
    if (step.days) {
        civilFromDays(daysFromCivil(seed.year, seed.month, seed.day) + n * step.days, seed);
        return seed;
    }
    const long long months = (seed.month - 1) + n * step.months;
    seed.year += int(months / 12);
    seed.month = int(months % 12) + 1;
    return seed;
}

std::atomic<std::uint64_t> g_rulesWalked { 0 };

struct IteratorFree {
    void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};

// Hands each start of a rule, with its step, to `each` up to the rule's
// end or `walkEnd`, or until `out` holds more than `limit`; false when
// libical cannot walk the rule.
//
// A walk takes at most kMaximumSteps steps: one that runs out of them
// before the rule's end or `walkEnd` sets `cutAfter` (when given) to the
// last start it handed on (the first start when none), so that what
// comes after is never taken as known.
//
// A plain rule (plainStepOf) is not walked from its first start when
// `from` is later: its starts are counted from the last one before
// `from`, their steps numbered as a walk from the first would number
// them.
//
// Past the thread's budget (t_walkCpuLimit), WalkBudgetSpent is thrown.
template <typename Each>
bool walkStarts(const icalrecurrencetype& rule, icaltimetype seed, const TimeBase& base, std::optional<NSDate> until,
    NSDate walkEnd, const std::vector<std::shared_ptr<EKEvent>>& out, Each&& each,
    std::size_t limit = EKPredicate::kViewOccurrences, std::optional<NSDate>* cutAfter = nullptr,
    bool* ruleEnded = nullptr, std::optional<NSDate> from = std::nullopt)
{
    // The seed is the rule's first start: a rule that begins at or after
    // the walk's end has nothing for it, and its iterator (which makes
    // calendars of its own) is not made.
    if (ruleEnded)
        *ruleEnded = false;
    const NSDate first = base.toDate(seed);
    if (!(first < walkEnd))
        return true;
    if (icalfiles::ruleNeverMatches(rule)) {
        if (ruleEnded)
            *ruleEnded = true;
        return true;
    }
    g_rulesWalked.fetch_add(1, std::memory_order_relaxed);
    std::optional<NSDate> last;
    bool ended = false;
    int step = 0;
    // The number of the next start of a plain rule, counted from just
    // before `from`; the iterator of any other.
    const PlainStep plain = plainStepOf(rule, seed);
    long long n = 0;
    std::unique_ptr<icalrecur_iterator, IteratorFree> iterator;
    // libical steps through the Julian calendar before 1582-10-15, where
    // this layer's dates are proleptic Gregorian throughout (as a plain
    // rule's steps are counted): a rule of that calendar begun before
    // then is walked whole 400-year cycles later, where the calendar has
    // the same dates on the same weekdays, and its starts are brought
    // back. (Its walk then ends as many years before libical's last.)
    int shiftYears = 0;
    if (!plain && seed.year < kFirstGregorianYear
        && (!rule.rscale || !*rule.rscale || strcasecmp(rule.rscale, "GREGORIAN") == 0))
        shiftYears = 400 * ((kFirstGregorianYear - seed.year + 399) / 400);
    icaltimetype walkSeed = seed;
    if (plain && from && first < *from) {
        const double stepSeconds = plain.days ? plain.days * 86400.0 : plain.months * 30.436875 * 86400.0;
        n = std::max<long long>(
            0, static_cast<long long>(std::min(from->timeIntervalSinceDate(first) / stepSeconds, 1e9)) - 1);
        while (n > 0
            && (plainStart(seed, plain, n).year > kLastWalkedDay.year
                || !(base.toDate(plainStart(seed, plain, n)) < *from)))
            --n;
    } else if (!plain) {
        walkSeed.year += shiftYears;
        iterator.reset(walkOf(rule, walkSeed));
        if (!iterator)
            return false;
    }
    // The next wall time of the walk; none once the rule has ended. (One
    // step of libical's may itself run for minutes, on a rule that matches
    // seldom: the walker is then ended from outside.)
    auto nextWall = [&]() -> std::optional<icaltimetype> {
        if (plain) {
            const icaltimetype wall = plainStart(seed, plain, n);
            if ((rule.count > 0 && n >= rule.count) || wall.year > kLastWalkedDay.year)
                return std::nullopt;
            return wall;
        }
        icaltimetype next = icalrecur_iterator_next(iterator.get());
        if (icaltime_is_null_time(next))
            return std::nullopt;
        next.year -= shiftYears;
        return next;
    };
    // One past the cap is enough for the query to know that it was
    // reached.
    for (; step < kMaximumSteps && out.size() <= limit; ++step, ++n) {
        if (step % kStepsBetweenBudgetLooks == 0)
            lookAtBudget();
        const auto wall = nextWall();
        if (!wall) {
            ended = true;
            if (ruleEnded)
                *ruleEnded = true;
            break;
        }
        NSDate start = base.toDate(*wall);
        if ((until && start > *until) || start >= walkEnd) {
            ended = true;
            if (ruleEnded)
                *ruleEnded = !(start >= walkEnd) || (until && start > *until);
            break;
        }
        each(start, plain ? int(n) : step);
        last = start;
    }
    if (!ended && step >= kMaximumSteps && cutAfter)
        *cutAfter = last.value_or(first);
    return true;
}

// The change of the following occurrences that holds at a slot of a
// series, if any: the last from the slot back (the parts are in order of
// where they take over, linkParts).
const EventKitFiles::Entry::Part* partAt(const EventKitFiles::Entry& entry, NSDate slot)
{
    auto after = std::upper_bound(entry.parts.begin(), entry.parts.end(), slot,
        [](NSDate at, const EventKitFiles::Entry::Part& p) { return at < p.from; });
    return after == entry.parts.begin() ? nullptr : &*std::prev(after);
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
    // Whether an exclusion rule that repeats within a day makes the slot,
    // by the slot's wall time where the series' start is written.
    auto ruledOutWithinDay = [&entry](NSDate slot) {
        if (entry.withinDayExclusions.empty())
            return false;
        const double t = slot.timeIntervalSince1970();
        icaltimetype wall = wallTime(slot, entry.base.zone, false);
        if (entry.base.fileZone) {
            const auto instant = static_cast<std::int64_t>(std::floor(t));
            wall = wallTime(NSDate::dateWithTimeIntervalSince1970(double(instant + entry.base.fileZone->offsetAtInstant(instant))),
                NSTimeZone::timeZoneForSecondsFromGMT(0), false);
        }
        for (const auto& rule : entry.withinDayExclusions) {
            if (rule.until && slot > *rule.until)
                continue;
            if (ruleMakes(*rule.rule, entry.start, wall).value_or(false))
                return true;
        }
        return false;
    };
    auto consider = [&](NSDate slot, int number, Source source) {
        const double t = slot.timeIntervalSince1970();
        if (exclusionsThrough && slot > *exclusionsThrough) {
            if (!cutAfter || *exclusionsThrough < *cutAfter)
                cutAfter = exclusionsThrough;
            return;
        }
        const bool ruled = holds(ruledOut, t) || ruledOutWithinDay(slot);
        if (ruled && source == Source::Rule && !holds(entry.excluded, t) && !moved.count(t))
            ruledOutSlots->push_back(slot);
        if (holds(entry.excluded, t) || moved.count(t) || ruled)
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
    const NSDate walkEnd = entry.parts.empty() ? range.endDate
                                               : std::max(range.endDate,
                                                     range.endDate.dateByAddingTimeInterval(entry.partsEarlier));
    // The longest an occurrence reaches past its slot.
    const double reach = entry.parts.empty() ? longestOf(entry) : std::max(longestOf(entry), entry.partsReach);
    // A start this long before the range cannot reach into it: a plain
    // rule is counted from there rather than walked from its first start.
    const double reachBack = reach + 86400;
    const NSDate jumpFrom = range.startDate.dateByAddingTimeInterval(-reachBack);
    auto walk = [&](const icalrecurrencetype& rule, std::optional<NSDate> until, auto&& each,
                    bool* ruleEnded = nullptr) {
        std::optional<NSDate> cut;
        const bool walked = walkStarts(
            rule, entry.start, entry.base, until, walkEnd, out, each, limit, &cut, ruleEnded, jumpFrom);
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
        double reachOfExtra = reach;
        for (const auto& [t, length] : entry.extraLengths)
            reachOfExtra = std::max(reachOfExtra, length);
        const double walkTo = walkEnd.timeIntervalSince1970();
        for (auto it = std::lower_bound(
                 entry.extra.begin(), entry.extra.end(), range.startDate.timeIntervalSince1970() - reachOfExtra);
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
            EKPredicate::kViewOccurrences, &cut, nullptr, jumpFrom);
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
    if (!entry.exclusionRules.empty() || !entry.withinDayExclusions.empty()) {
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
    return end;
}

void EventKitFiles::eachEnd(
    const Entry& entry, const std::function<void(const std::shared_ptr<EKSeriesEnd>&, std::uint32_t)>& each)
{
    if (entry.event->m_seriesEnd)
        each(entry.event->m_seriesEnd, 0);
    if (entry.event->m_countedEnd)
        each(entry.event->m_countedEnd, 1);
    for (std::size_t p = 0; p < entry.parts.size(); ++p) {
        if (entry.parts[p].model && entry.parts[p].model->m_seriesEnd)
            each(entry.parts[p].model->m_seriesEnd, std::uint32_t(2 + p));
    }
}

std::optional<bool> EventKitFiles::hasSlot(const Entry& series, NSDate slot, bool walk)
{
    const double t = slot.timeIntervalSince1970();
    if (holds(series.excluded, t))
        return false;
    if (holds(series.extra, t) || slot == series.base.toDate(series.start))
        return true;
    if (!series.rule)
        return false;
    if (!walk)
        return std::nullopt;
    bool found = false;
    static const std::vector<std::shared_ptr<EKEvent>> none;
    std::optional<NSDate> cut;
    try {
        walkStarts(
            *series.rule, series.start, series.base, series.until, slot.dateByAddingTimeInterval(1), none,
            [&](NSDate start, int) { found = found || start == slot; }, EKPredicate::kViewOccurrences, &cut,
            nullptr, slot.dateByAddingTimeInterval(-86400));
    } catch (const WalkBudgetSpent&) {
        return true;
    }
    // A walk that ran out of steps (or budget) before the slot cannot say
    // that the series no longer has it: the change is kept.
    return found || cut.has_value();
}

// Ties each changed occurrence of a file to its series: the slot it fills
// (matched as its series names its occurrences), and for a change of the
// following occurrences the part of the series it takes over.
void EventKitFiles::linkChanges(
    std::vector<Entry>& entries, const std::function<bool(std::uint32_t change)>* staleApart)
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
    for (std::size_t c = 0; c < entries.size(); ++c) {
        Entry& change = entries[c];
        auto found = change.recurrenceId ? series.find(change.event->m_uid) : series.end();
        if (found == series.end())
            continue;
        for (Entry* master : found->second) {
            NSDate slot = slotIn(*master, change.recurrenceIdWall, *change.recurrenceId, change.recurrenceIdFloating);
            if (change.sequence < master->sequence) {
                const auto has = hasSlot(*master, slot, !staleApart);
                if (has ? !*has : (*staleApart)(std::uint32_t(c))) {
                    change.stale = true;
                    continue;
                }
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
    auto dayOf = [&zone](NSDate date) {
        const icaltimetype day = wallTime(date, zone, true);
        return daysFromCivil(day.year, day.month, day.day);
    };
    auto limitBefore = [&series](std::size_t next) {
        std::optional<NSDate> limit = series.until;
        if (next < series.parts.size()) {
            NSDate before = series.parts[next].from.dateByAddingTimeInterval(-1);
            limit = limit ? std::min(*limit, before) : before;
        }
        return limit;
    };
    series.event->m_seriesEnd = seriesEnd(series, limitBefore(0), 0);
    // The series' exclusions, in order: each part takes those from where
    // it takes over up to the next.
    const std::vector<NSDate>& exceptions = master.exceptionDates();
    series.partsReach = 0;
    series.partsEarlier = 0;
    for (std::size_t i = 0; i < series.parts.size(); ++i) {
        auto& part = series.parts[i];
        const Entry& change = *part.change;
        const double longest = change.event->allDay ? (change.allDayDays + 1) * 86400.0 : change.duration;
        series.partsReach = std::max(series.partsReach, longest + std::max(0.0, part.shift));
        series.partsEarlier = std::max(series.partsEarlier, -part.shift);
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
        for (auto date = std::lower_bound(exceptions.begin(), exceptions.end(), part.from);
             date != exceptions.end() && (i + 1 == series.parts.size() || *date < series.parts[i + 1].from); ++date)
            left.push_back(date->dateByAddingTimeInterval(part.shift));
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

namespace {

// An end as it is known: worked out by arithmetic (`plain`), asked of the
// walker where the rules are walked apart, or else walked here; none while
// it is not known (the walker could not answer).
std::optional<NSDate> knownEnd(EKSeriesEnd& end, bool plain, bool counted)
{
    if (!end.settled && plain) {
        std::optional<NSDate> last;
        if (const int days = plainDayStep(*end.rule);
            days && findLastPlainStart(end.seed, days, end.base, end.limit, last))
            end.settle(last ? std::optional(last->dateByAddingTimeInterval(end.shift)) : std::nullopt);
    }
    if (!end.settled && end.apart)
        end.apart(end);
    if (!end.settled && !end.apart) {
        static const std::vector<std::shared_ptr<EKEvent>> none;
        std::optional<NSDate> cut;
        std::optional<NSDate> last;
        const double shift = counted ? 0 : end.shift;
        walkStarts(
            *end.rule, end.seed, end.base, end.limit, end.limit.dateByAddingTimeInterval(1), none,
            [&last, shift](NSDate start, int) { last = start.dateByAddingTimeInterval(shift); },
            EKPredicate::kViewOccurrences, counted ? nullptr : &cut);
        // A walk that ran out of steps did not find the last start.
        if (cut)
            last.reset();
        end.settle(last);
    }
    if (!end.settled)
        return std::nullopt;
    return end.last;
}

}

std::optional<NSDate> EKEvent::lastOccurrenceDate() const
{
    if (!m_seriesEnd)
        return std::nullopt;
    return knownEnd(*m_seriesEnd, true, false);
}

std::optional<NSDate> EKEvent::lastCountedOccurrenceDate() const
{
    if (!m_countedEnd)
        return std::nullopt;
    return knownEnd(*m_countedEnd, false, true);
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


WalkBudget::WalkBudget(double cpuSeconds)
    : m_outer(t_walkCpuLimit)
{
    t_walkCpuLimit = processCpuSeconds() + std::max(0.0, cpuSeconds);
}

WalkBudget::~WalkBudget()
{
    t_walkCpuLimit = m_outer;
}

namespace {

// The walker and the program are the same build on the same machine: the
// numbers go as their bytes.
struct Writer {
    std::string out;
    template <typename T>
    void put(const T& value)
    {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void putDoubles(const std::vector<double>& values)
    {
        put<std::uint64_t>(values.size());
        out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
    }
    void putOptional(const std::optional<double>& value)
    {
        put<std::uint8_t>(value ? 1 : 0);
        put<double>(value.value_or(0));
    }
    void putString(std::string_view text)
    {
        put<std::uint64_t>(text.size());
        out.append(text);
    }
};

struct Reader {
    std::string_view in;
    bool ok { true };
    template <typename T>
    T get()
    {
        T value {};
        if (in.size() < sizeof value) {
            ok = false;
            return value;
        }
        std::memcpy(&value, in.data(), sizeof value);
        in.remove_prefix(sizeof value);
        return value;
    }
    // A count of what follows, at most what the bytes left can hold.
    std::size_t count(std::size_t each)
    {
        const auto n = get<std::uint64_t>();
        if (!ok || n > in.size() / std::max<std::size_t>(1, each)) {
            ok = false;
            return 0;
        }
        return std::size_t(n);
    }
    std::vector<double> getDoubles()
    {
        std::vector<double> values(count(sizeof(double)));
        if (!values.empty()) {
            std::memcpy(values.data(), in.data(), values.size() * sizeof(double));
            in.remove_prefix(values.size() * sizeof(double));
        }
        return values;
    }
    std::optional<double> getOptional()
    {
        const bool has = get<std::uint8_t>() != 0;
        const double value = get<double>();
        return has ? std::optional<double>(value) : std::nullopt;
    }
    std::string_view getString()
    {
        const std::size_t size = count(1);
        const std::string_view text = in.substr(0, size);
        in.remove_prefix(size);
        return text;
    }
};

}

std::string encodeWalkQuery(const WalkQuery& query)
{
    Writer w;
    w.put(query.from);
    w.put(query.to);
    w.put(query.limit);
    w.put<std::uint8_t>(std::uint8_t(query.full) | std::uint8_t(query.countLeftOut) << 1
        | std::uint8_t(query.seriesEnds) << 2 | std::uint8_t(query.staleChanges) << 3);
    w.put(query.budget);
    for (const auto* list : { &query.skipped, &query.endsOf }) {
        w.put<std::uint64_t>(list->size());
        for (std::uint32_t i : *list)
            w.put(i);
    }
    return std::move(w.out);
}

bool decodeWalkQuery(std::string_view bytes, WalkQuery& query)
{
    Reader r { bytes };
    query.from = r.get<double>();
    query.to = r.get<double>();
    query.limit = r.get<std::uint64_t>();
    const auto flags = r.get<std::uint8_t>();
    query.full = flags & 1;
    query.countLeftOut = flags & 2;
    query.seriesEnds = flags & 4;
    query.staleChanges = flags & 8;
    query.budget = r.get<double>();
    for (auto* list : { &query.skipped, &query.endsOf }) {
        list->resize(r.count(sizeof(std::uint32_t)));
        for (auto& i : *list)
            i = r.get<std::uint32_t>();
    }
    return r.ok;
}

std::string encodeWalkAnswer(const WalkAnswer& answer)
{
    Writer w;
    w.out.reserve(64 + answer.occurrences.size() * 40);
    w.put<std::uint64_t>(answer.occurrences.size());
    for (const auto& o : answer.occurrences) {
        w.put(o.entry);
        w.put(o.start);
        w.put(o.end);
        w.put(o.occurrenceDate);
        w.put(o.number);
        w.put(o.flags);
    }
    w.put<std::uint64_t>(answer.notes.size());
    for (const auto& n : answer.notes) {
        w.put(n.entry);
        w.put<std::uint8_t>(std::uint8_t(n.exclusionRules) | std::uint8_t(n.ruledOutToEnd) << 1);
        w.putDoubles(n.ruledOut);
        w.putOptional(n.readThrough);
    }
    w.put<std::uint64_t>(answer.ends.size());
    for (const auto& e : answer.ends) {
        w.put(e.entry);
        w.put(e.which);
        w.putOptional(e.last);
    }
    w.put<std::uint8_t>(answer.full ? 1 : 0);
    w.put(answer.notRead);
    w.put(answer.cutShort);
    w.putOptional(answer.cutAt ? std::optional<double>(*answer.cutAt) : std::nullopt);
    w.put<std::uint64_t>(answer.stale.size());
    for (std::uint32_t i : answer.stale)
        w.put(i);
    return std::move(w.out);
}

bool decodeWalkAnswer(std::string_view bytes, WalkAnswer& answer)
{
    Reader r { bytes };
    answer.occurrences.resize(r.count(29));
    for (auto& o : answer.occurrences) {
        o.entry = r.get<std::uint32_t>();
        o.start = r.get<double>();
        o.end = r.get<double>();
        o.occurrenceDate = r.get<double>();
        o.number = r.get<std::int32_t>();
        o.flags = r.get<std::uint8_t>();
    }
    answer.notes.resize(r.count(22));
    for (auto& n : answer.notes) {
        n.entry = r.get<std::uint32_t>();
        const auto flags = r.get<std::uint8_t>();
        n.exclusionRules = flags & 1;
        n.ruledOutToEnd = flags & 2;
        n.ruledOut = r.getDoubles();
        n.readThrough = r.getOptional();
    }
    answer.ends.resize(r.count(17));
    for (auto& e : answer.ends) {
        e.entry = r.get<std::uint32_t>();
        e.which = r.get<std::uint32_t>();
        e.last = r.getOptional();
    }
    answer.full = r.get<std::uint8_t>() != 0;
    answer.notRead = r.get<std::uint64_t>();
    answer.cutShort = r.get<std::uint64_t>();
    const auto cut = r.getOptional();
    answer.cutAt = cut ? std::optional<std::uint32_t>(std::uint32_t(*cut)) : std::nullopt;
    answer.stale.resize(r.count(sizeof(std::uint32_t)));
    for (auto& i : answer.stale)
        i = r.get<std::uint32_t>();
    return r.ok && r.in.empty();
}

namespace {

// How an entry's wall time names its zone: none (floating or a date),
// UTC, or a zone by its TZID (one the file defines, else libical's own).
enum class WallZone : std::uint8_t { None, Utc, Named };

void putWall(Writer& w, const icaltimetype& t)
{
    for (int part : { t.year, t.month, t.day, t.hour, t.minute, t.second, t.is_date, t.is_daylight })
        w.put<std::int32_t>(part);
    if (!t.zone) {
        w.put(WallZone::None);
    } else if (t.zone == icaltimezone_get_utc_timezone()) {
        w.put(WallZone::Utc);
    } else {
        w.put(WallZone::Named);
        w.putString(textOr(icaltimezone_get_tzid(const_cast<icaltimezone*>(t.zone))));
    }
}

// A wall time's zone by its TZID: one the file defines is read through its
// list of changes (the time base's), and the wall time keeps no zone of
// libical's for it (libical would walk its rules); any other is one of
// libical's own. False when neither has it.
bool getWall(Reader& r, const icalfiles::FileZones& zones, icaltimetype& t)
{
    t = icaltime_null_time();
    t.year = r.get<std::int32_t>();
    t.month = r.get<std::int32_t>();
    t.day = r.get<std::int32_t>();
    t.hour = r.get<std::int32_t>();
    t.minute = r.get<std::int32_t>();
    t.second = r.get<std::int32_t>();
    t.is_date = r.get<std::int32_t>();
    t.is_daylight = r.get<std::int32_t>();
    switch (r.get<WallZone>()) {
    case WallZone::None:
        return r.ok;
    case WallZone::Utc:
        t.zone = icaltimezone_get_utc_timezone();
        return r.ok;
    case WallZone::Named: {
        const std::string tzid(r.getString());
        if (zones.count(tzid))
            return r.ok;
        t.zone = icaltimezone_get_builtin_timezone_from_tzid(tzid.c_str());
        return r.ok && t.zone;
    }
    }
    return false;
}

// A kept rule: its bytes as they are (the same build reads them), its
// RSCALE text apart, for the pointer to it means nothing elsewhere. Of its
// BY-lists (kilobytes, nearly all of it the mark of an unused place) only
// the places up to the last one used go: the rest are that mark again.
struct RuleLayout {
    std::size_t offset;
    std::size_t places;
};
constexpr RuleLayout kRuleLists[] = {
    { offsetof(icalrecurrencetype, by_second), ICAL_BY_SECOND_SIZE },
    { offsetof(icalrecurrencetype, by_minute), ICAL_BY_MINUTE_SIZE },
    { offsetof(icalrecurrencetype, by_hour), ICAL_BY_HOUR_SIZE },
    { offsetof(icalrecurrencetype, by_day), ICAL_BY_DAY_SIZE },
    { offsetof(icalrecurrencetype, by_month_day), ICAL_BY_MONTHDAY_SIZE },
    { offsetof(icalrecurrencetype, by_year_day), ICAL_BY_YEARDAY_SIZE },
    { offsetof(icalrecurrencetype, by_week_no), ICAL_BY_WEEKNO_SIZE },
    { offsetof(icalrecurrencetype, by_month), ICAL_BY_MONTH_SIZE },
    { offsetof(icalrecurrencetype, by_set_pos), ICAL_BY_SETPOS_SIZE },
};
// The bytes before the first list and after the last, which go as they are.
constexpr std::size_t kRuleHead = offsetof(icalrecurrencetype, by_second);
constexpr std::size_t kRuleTail = offsetof(icalrecurrencetype, by_set_pos) + sizeof(short) * ICAL_BY_SETPOS_SIZE;
// The least bytes a rule takes: its head and tail, a count for each list
// and its RSCALE's length.
constexpr std::size_t kLeastRuleBytes = kRuleHead + (sizeof(icalrecurrencetype) - kRuleTail)
    + std::size(kRuleLists) * sizeof(std::uint16_t) + sizeof(std::uint64_t);

constexpr std::size_t placesOfLists()
{
    std::size_t places = 0;
    for (const RuleLayout& list : kRuleLists)
        places += list.places;
    return places;
}
static_assert(kRuleTail - kRuleHead == placesOfLists() * sizeof(short),
    "nothing but the BY-lists lies between a rule's head and its tail");

void putRule(Writer& w, const icalrecurrencetype& rule)
{
    icalrecurrencetype bare = rule;
    bare.rscale = nullptr;
    bare.until = icaltime_null_time();
    const char* bytes = reinterpret_cast<const char*>(&bare);
    w.out.append(bytes, kRuleHead);
    for (const RuleLayout& list : kRuleLists) {
        const auto* places = reinterpret_cast<const short*>(bytes + list.offset);
        std::size_t used = list.places;
        while (used > 0 && places[used - 1] == ICAL_RECURRENCE_ARRAY_MAX)
            --used;
        w.put<std::uint16_t>(std::uint16_t(used));
        w.out.append(reinterpret_cast<const char*>(places), used * sizeof(short));
    }
    w.out.append(bytes + kRuleTail, sizeof bare - kRuleTail);
    w.putString(textOr(rule.rscale));
}

std::shared_ptr<const icalrecurrencetype> getRule(Reader& r)
{
    icalrecurrencetype rule {};
    char* bytes = reinterpret_cast<char*>(&rule);
    auto take = [&](char* into, std::size_t size) {
        if (!r.ok || r.in.size() < size) {
            r.ok = false;
            return;
        }
        std::memcpy(into, r.in.data(), size);
        r.in.remove_prefix(size);
    };
    take(bytes, kRuleHead);
    for (const RuleLayout& list : kRuleLists) {
        auto* places = reinterpret_cast<short*>(bytes + list.offset);
        const std::size_t used = r.get<std::uint16_t>();
        if (used > list.places)
            r.ok = false;
        if (!r.ok)
            return nullptr;
        take(reinterpret_cast<char*>(places), used * sizeof(short));
        std::fill(places + used, places + list.places, short(ICAL_RECURRENCE_ARRAY_MAX));
    }
    take(bytes + kRuleTail, sizeof rule - kRuleTail);
    const std::string rscale(r.getString());
    if (!r.ok)
        return nullptr;
    rule.rscale = rscale.empty() ? nullptr : const_cast<char*>(rscale.c_str());
    rule.until = icaltime_null_time();
    return keptRule(rule);
}

// A zone as NSTimeZone names it: the device's, a fixed offset, or a name
// the system has rules for; each name looked up once per reading thread.
std::optional<NSTimeZone> zoneByName(const std::string& name)
{
    const NSTimeZone device = NSTimeZone::defaultTimeZone();
    if (name == device.name())
        return device;
    thread_local std::map<std::string, std::optional<NSTimeZone>> known;
    auto it = known.find(name);
    if (it != known.end())
        return it->second;
    std::optional<NSTimeZone> zone = NSTimeZone::timeZoneWithName(name);
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    char sign = 0;
    if (!zone && name.size() >= 8 && name.compare(0, 3, "GMT") == 0
        && std::sscanf(name.c_str() + 3, "%c%2d%2d%2d", &sign, &hours, &minutes, &seconds) >= 3
        && (sign == '+' || sign == '-')) {
        const int offset = (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60 + seconds);
        if (NSTimeZone::timeZoneForSecondsFromGMT(offset).name() == name)
            zone = NSTimeZone::timeZoneForSecondsFromGMT(offset);
    }
    if (known.size() > 256)
        known.clear();
    known.emplace(name, zone);
    return zone;
}

}

std::string encodeEntry(const EventKitFiles::Entry& entry)
{
    return EventKitFiles::encode(entry);
}

bool decodeEntry(std::string_view bytes, const icalfiles::FileZones& zones,
    const std::shared_ptr<EKCalendar>& calendar, EventKitFiles::Entry& entry)
{
    return EventKitFiles::decode(bytes, zones, calendar, entry);
}

std::string EventKitFiles::encode(const Entry& entry)
{
    const EKEvent& event = *entry.event;
    Writer w;
    w.out.reserve(256 + event.title.size() + event.notes.size() + event.location.size()
        + (entry.excluded.size() + entry.extra.size()) * sizeof(double));
    w.put<std::int32_t>(entry.sequence);
    putWall(w, entry.stamp);
    putWall(w, entry.start);
    w.putString(entry.base.zone.name());
    w.putString(entry.base.fileZone ? entry.base.fileZone->name : "");
    w.put<std::uint8_t>(std::uint8_t(entry.base.unknownZone) | std::uint8_t(entry.floating) << 1
        | std::uint8_t(entry.recurrenceIdFloating) << 2 | std::uint8_t(entry.thisAndFuture) << 3
        | std::uint8_t(event.allDay) << 4 | std::uint8_t(event.m_isDetached) << 5
        | std::uint8_t(event.m_repeatsWithinDay) << 6 | std::uint8_t(event.m_leavesOutRules) << 7);
    w.put<std::int32_t>(entry.allDayDays);
    w.put(entry.duration);
    w.put<std::uint8_t>(entry.rule ? 1 : 0);
    if (entry.rule)
        putRule(w, *entry.rule);
    w.putOptional(entry.until ? std::optional(entry.until->timeIntervalSince1970()) : std::nullopt);
    w.putDoubles(entry.excluded);
    w.putDoubles(entry.extra);
    w.put<std::uint64_t>(entry.extraLengths.size());
    for (const auto& [start, length] : entry.extraLengths) {
        w.put(start);
        w.put(length);
    }
    for (const auto* rules : { &entry.furtherRules, &entry.exclusionRules, &entry.withinDayExclusions }) {
        w.put<std::uint64_t>(rules->size());
        for (const auto& further : *rules) {
            putRule(w, *further.rule);
            w.putOptional(further.until ? std::optional(further.until->timeIntervalSince1970()) : std::nullopt);
        }
    }
    w.putOptional(entry.recurrenceId ? std::optional(entry.recurrenceId->timeIntervalSince1970()) : std::nullopt);
    putWall(w, entry.recurrenceIdWall);
    w.putString(event.m_uid);
    w.putString(event.title);
    w.putString(event.notes);
    w.putString(event.location);
    w.put<std::int32_t>(event.attendees);
    w.putString(event.timeZone ? event.timeZone->name() : "");
    w.put<std::uint8_t>(event.timeZone ? 1 : 0);
    return std::move(w.out);
}

bool EventKitFiles::decode(std::string_view bytes, const icalfiles::FileZones& zones,
    const std::shared_ptr<EKCalendar>& calendar, Entry& entry)
{
    Reader r { bytes };
    auto date = [](const std::optional<double>& t) {
        return t ? std::optional(NSDate::dateWithTimeIntervalSince1970(*t)) : std::nullopt;
    };
    entry = Entry {};
    entry.sequence = r.get<std::int32_t>();
    if (!getWall(r, zones, entry.stamp) || !getWall(r, zones, entry.start))
        return false;
    auto zone = zoneByName(std::string(r.getString()));
    const std::string ownZone(r.getString());
    if (!r.ok || !zone)
        return false;
    entry.base.zone = *zone;
    if (!ownZone.empty()) {
        // Only a zone of the file's own part: libical's own zones are not
        // what a time base names.
        const auto found = zones.find(ownZone);
        if (found == zones.end())
            return false;
        entry.base.fileZone = found->second;
    }
    const auto flags = r.get<std::uint8_t>();
    entry.base.unknownZone = flags & 1;
    entry.floating = flags & 2;
    entry.recurrenceIdFloating = flags & 4;
    entry.thisAndFuture = flags & 8;
    auto event = std::make_shared<EKEvent>();
    event->allDay = flags & 16;
    event->m_isDetached = flags & 32;
    event->m_repeatsWithinDay = flags & 64;
    event->m_leavesOutRules = flags & 128;
    entry.allDayDays = r.get<std::int32_t>();
    entry.duration = r.get<double>();
    if (r.get<std::uint8_t>() != 0 && !(entry.rule = getRule(r)))
        return false;
    entry.until = date(r.getOptional());
    entry.excluded = r.getDoubles();
    entry.extra = r.getDoubles();
    for (std::size_t n = r.count(2 * sizeof(double)); n > 0; --n) {
        const double start = r.get<double>();
        entry.extraLengths[start] = r.get<double>();
    }
    for (auto* rules : { &entry.furtherRules, &entry.exclusionRules, &entry.withinDayExclusions }) {
        for (std::size_t n = r.count(kLeastRuleBytes); n > 0; --n) {
            Entry::FurtherRule further { getRule(r), std::nullopt };
            if (!further.rule)
                return false;
            further.until = date(r.getOptional());
            rules->push_back(std::move(further));
        }
    }
    entry.recurrenceId = date(r.getOptional());
    if (!getWall(r, zones, entry.recurrenceIdWall))
        return false;
    event->m_uid = r.getString();
    event->title = r.getString();
    event->notes = r.getString();
    event->location = r.getString();
    event->attendees = r.get<std::int32_t>();
    const std::string timeZone(r.getString());
    if (r.get<std::uint8_t>() != 0) {
        event->timeZone = zoneByName(timeZone);
        if (!event->timeZone)
            return false;
    }
    // Whole, and nothing after it; its dates as a reading leaves them.
    if (!r.ok || !r.in.empty() || !std::is_sorted(entry.excluded.begin(), entry.excluded.end())
        || !std::is_sorted(entry.extra.begin(), entry.extra.end()) || entry.allDayDays < 1
        || !(entry.duration >= 0) || !icaltime_is_valid_time(entry.start) || icaltime_is_null_time(entry.start))
        return false;
    event->eventIdentifier = calendar->calendarIdentifier + "/" + event->m_uid;
    event->calendar = calendar;
    if (entry.rule)
        event->recurrenceRule = recurrenceRuleOf(*entry.rule, entry.until);
    entry.event = std::move(event);
    completeEvent(entry);
    return true;
}

void readCalendarEntries(const icalfiles::CalendarScan& scan, const std::shared_ptr<EKCalendar>& calendar,
    CalendarEntries& into, ChangesLinked linked, const icalfiles::FileZones* zones)
{
    into.root = icalfiles::parseScanned(scan, &into.several, icalfiles::FloatingTimes::InCalendarZone);
    if (!into.root)
        return;
    icalcomponent* root = into.root.get();
    // The zones' changes as the reader walked them, else walked here
    // within their budget.
    into.zones = zones ? *zones : icalfiles::walkFileZones(root);
    const SharedRules rules;
    auto& entries = into.entries;
    entries.reserve(std::size_t(std::max(0, icalcomponent_count_components(root, ICAL_VEVENT_COMPONENT))));
    // Each event's component goes once the event is read from it: the
    // parse keeps only the calendar and its zones, which the events'
    // times name, and never holds the events twice over.
    while (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT)) {
        if (auto entry = EventKitFiles::read(into.zones, c, calendar))
            entries.push_back(std::move(*entry));
        icalcomponent_remove_component(root, c);
        icalcomponent_free(c);
    }
    EventKitFiles::keepLatestVersions(entries);
    if (linked == ChangesLinked::Now)
        linkCalendarChanges(into);
}

void linkCalendarChanges(CalendarEntries& read, const std::function<bool(std::uint32_t change)>* staleApart)
{
    // The changes point into the entries, which stay as they are from
    // here on.
    EventKitFiles::linkChanges(read.entries, staleApart);
}

std::uint64_t rulesWalkedHere()
{
    return g_rulesWalked.load(std::memory_order_relaxed);
}

StreamedEntries::StreamedEntries(std::shared_ptr<EKCalendar> calendar)
    : m_calendar(std::move(calendar))
{
}

void StreamedEntries::take(std::string_view record)
{
    if (m_faulty || record.empty())
        return;
    const char kind = record[0];
    const std::string_view body = record.substr(1);
    // The findings and the calendars' texts are not the entries'.
    if (kind != 'P' && kind != 'Z' && kind != 'B')
        return;
    auto fault = [this] {
        m_faulty = true;
        m_read = {};
    };
    // The calendar's properties once, then its zones, then its events: a
    // reader hands back nothing else.
    const bool inOrder = kind == 'P' ? !m_read.root : m_read.root && (kind == 'B' || m_read.entries.empty());
    if (!inOrder)
        return fault();
    if (kind == 'P') {
        // Nothing of the properties is needed here: the entries hold what
        // the reader read of the calendar's.
        m_read.root.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
        return;
    }
    if (kind == 'Z') {
        // A zone as its list of changes: nothing of its rules is walked here.
        std::string name;
        icalfiles::ZoneChanges changes;
        if (!decodeZone(body, name, changes))
            return fault();
        changes.name = name;
        m_zonesCut = m_zonesCut || changes.cutInYear != 0;
        m_read.zones.try_emplace(std::move(name), std::make_shared<const icalfiles::ZoneChanges>(std::move(changes)));
        return;
    }
    // The reader hands back each event as it read it: nothing of it is
    // parsed again here.
    EventKitFiles::Entry read;
    if (!decodeEntry(body, m_read.zones, m_calendar, read))
        return fault();
    m_read.entries.push_back(std::move(read));
}

bool StreamedEntries::finish(const std::shared_ptr<EKCalendar>& calendar, CalendarEntries& into, ChangesLinked linked)
{
    if (m_faulty || !m_read.root || calendar->calendarIdentifier != m_calendar->calendarIdentifier)
        return false;
    for (auto& entry : m_read.entries)
        entry.event->calendar = calendar;
    EventKitFiles::keepLatestVersions(m_read.entries);
    into = std::move(m_read);
    m_read = {};
    // The changes point into the entries, which stay in `into` from here on.
    if (linked == ChangesLinked::Now)
        linkCalendarChanges(into);
    return true;
}

std::string encodeZone(const std::string& name, const icalfiles::ZoneChanges& changes)
{
    std::string bytes;
    appendRecord(bytes, name);
    appendRecord(bytes, icalfiles::encodeZoneChanges(changes));
    return bytes;
}

bool decodeZone(std::string_view bytes, std::string& name, icalfiles::ZoneChanges& changes)
{
    std::string_view field;
    if (!takeRecord(bytes, field))
        return false;
    name = field;
    if (!takeRecord(bytes, field) || !bytes.empty())
        return false;
    auto decoded = icalfiles::decodeZoneChanges(field);
    if (!decoded)
        return false;
    changes = std::move(*decoded);
    return true;
}

std::string encodeFileZones(const icalfiles::FileZones& zones)
{
    std::string bytes;
    for (const auto& [name, changes] : zones)
        appendRecord(bytes, encodeZone(name, *changes));
    return bytes;
}

bool decodeFileZones(std::string_view bytes, icalfiles::FileZones& zones)
{
    std::string_view record;
    while (takeRecord(bytes, record)) {
        std::string name;
        icalfiles::ZoneChanges changes;
        if (!decodeZone(record, name, changes))
            return false;
        changes.name = name;
        zones.try_emplace(std::move(name), std::make_shared<const icalfiles::ZoneChanges>(std::move(changes)));
    }
    return bytes.empty();
}

namespace {

// What an entry that happens once may take at most to be found by its
// start alone.
constexpr double kBriefSpan = 8 * 86400.0;

}

EntrySpans::EntrySpans(const std::vector<EventKitFiles::Entry>& entries)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const bool once = !entry.rule && entry.furtherRules.empty() && entry.extra.empty() && entry.parts.empty();
        const double longest = entry.event->allDay ? (entry.allDayDays + 1) * 86400.0 : entry.duration;
        if (once && longest < kBriefSpan)
            m_brief.emplace_back(entry.base.toDate(entry.start).timeIntervalSince1970(), std::uint32_t(i));
        else
            m_others.push_back(std::uint32_t(i));
    }
    std::sort(m_brief.begin(), m_brief.end());
}

std::vector<std::uint32_t> EntrySpans::within(double from, double to) const
{
    std::vector<std::uint32_t> found = m_others;
    for (auto it = std::lower_bound(m_brief.begin(), m_brief.end(), std::make_pair(from - kBriefSpan, std::uint32_t(0)));
         it != m_brief.end() && it->first < to; ++it)
        found.push_back(it->second);
    std::sort(found.begin(), found.end());
    return found;
}

void answerWalk(const std::vector<EventKitFiles::Entry>& entries, const WalkQuery& query, WalkAnswer& answer,
    volatile std::uint32_t* current, const EntrySpans* spans)
{
    EventKitFiles::answer(entries, query, answer, current, spans);
}

void eventsOfWalk(const std::vector<EventKitFiles::Entry>& entries, const WalkAnswer& answer,
    std::vector<std::shared_ptr<EKEvent>>& out)
{
    EventKitFiles::eventsOf(entries, answer, out);
}

void EventKitFiles::answer(const std::vector<Entry>& entries, const WalkQuery& query, WalkAnswer& answer,
    volatile std::uint32_t* current, const EntrySpans* spans)
{
    EKPredicate range;
    range.startDate = NSDate::dateWithTimeIntervalSince1970(query.from);
    range.endDate = NSDate::dateWithTimeIntervalSince1970(query.to);
    const std::size_t limit = std::size_t(std::min<std::uint64_t>(query.limit, EKPredicate::kMaximumOccurrences));
    range.occurrenceLimit = limit;
    std::vector<std::uint32_t> skipped = query.skipped;
    std::sort(skipped.begin(), skipped.end());
    std::vector<std::shared_ptr<EKEvent>> out;
    // The entry of each occurrence in `out`.
    std::vector<std::uint32_t> entryOf;
    bool full = query.full;
    const WalkBudget budget(query.budget);
    if (query.staleChanges) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].stale)
                answer.stale.push_back(std::uint32_t(i));
        }
        return;
    }
    // The ends of an entry's series (its own, its counted one, and each
    // of its changes of the following occurrences'), each worked out once;
    // false when the budget cut the walk.
    auto addEnds = [&](std::uint32_t i) {
        if (i >= entries.size())
            return true;
        const Entry& entry = entries[i];
        if (current)
            *current = i;
        try {
            auto add = [&](std::uint32_t which, const std::shared_ptr<EKSeriesEnd>& end, const EKEvent& of,
                           bool counted) {
                if (!end)
                    return;
                auto last = counted ? of.lastCountedOccurrenceDate() : of.lastOccurrenceDate();
                answer.ends.push_back(
                    { i, which, last ? std::optional<double>(last->timeIntervalSince1970()) : std::nullopt });
            };
            add(0, entry.event->m_seriesEnd, *entry.event, false);
            add(1, entry.event->m_countedEnd, *entry.event, true);
            for (std::size_t p = 0; p < entry.parts.size(); ++p) {
                if (entry.parts[p].model)
                    add(std::uint32_t(2 + p), entry.parts[p].model->m_seriesEnd, *entry.parts[p].model, false);
            }
        } catch (const WalkBudgetSpent&) {
            answer.cutAt = i;
            return false;
        }
        return true;
    };
    if (!query.endsOf.empty()) {
        for (const std::uint32_t i : query.endsOf) {
            if (!addEnds(i))
                break;
        }
        return;
    }
    // The entries that may fall in the range: every one, or those the
    // spans find (the others would hand back nothing, nor be counted).
    std::vector<std::uint32_t> places;
    if (spans) {
        places = spans->within(query.from, query.to);
    } else {
        places.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            places[i] = std::uint32_t(i);
    }
    for (const std::uint32_t i : places) {
        if (i >= entries.size())
            break;
        const Entry& entry = entries[i];
        // A change of the following occurrences shows as part of its
        // series.
        if (entry.continuesSeries || entry.stale || std::binary_search(skipped.begin(), skipped.end(), i))
            continue;
        if (full) {
            if (!query.countLeftOut)
                break;
            if (mayFallIn(entry, range))
                ++answer.notRead;
            continue;
        }
        if (current)
            *current = std::uint32_t(i);
        const std::size_t before = out.size();
        try {
            if (expand(entry, range, entry.moved, out))
                ++answer.cutShort;
        } catch (const WalkBudgetSpent&) {
            out.resize(before);
            answer.cutAt = std::uint32_t(i);
            break;
        }
        entryOf.resize(out.size(), std::uint32_t(i));
        // Once the limit is passed, a view takes the occurrences up to
        // it. A read that counts what it leaves out takes events whole:
        // the one whose occurrences went past the limit is left out, and
        // so are those after it that may have occurrences in the range.
        if (out.size() > limit) {
            full = true;
            ++answer.notRead;
            out.resize(query.countLeftOut ? before : limit);
            entryOf.resize(out.size());
        }
    }
    answer.full = full;
    answer.occurrences.reserve(out.size());
    std::optional<std::uint32_t> noted;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const EKEvent& event = *out[k];
        answer.occurrences.push_back({ entryOf[k], event.startDate.timeIntervalSince1970(),
            event.endDate.timeIntervalSince1970(), event.m_occurrenceDate.timeIntervalSince1970(),
            event.m_occurrenceNumber,
            std::uint8_t((event.m_isExtra ? 1 : 0) | (event.m_isFromFurtherRule ? 2 : 0)) });
        if (noted == entryOf[k] || (!event.m_ruledOutDates && !event.m_readThrough))
            continue;
        noted = entryOf[k];
        WalkAnswer::Notes notes;
        notes.entry = entryOf[k];
        notes.exclusionRules = event.m_ruledOutDates != nullptr;
        if (event.m_ruledOutDates) {
            for (NSDate date : *event.m_ruledOutDates)
                notes.ruledOut.push_back(date.timeIntervalSince1970());
        }
        notes.ruledOutToEnd = event.m_ruledOutToEnd;
        if (event.m_readThrough)
            notes.readThrough = event.m_readThrough->timeIntervalSince1970();
        answer.notes.push_back(std::move(notes));
    }
    if (!query.seriesEnds || answer.cutAt)
        return;
    // The ends of the series handed back.
    std::optional<std::uint32_t> done;
    for (const auto& o : answer.occurrences) {
        if (done == o.entry)
            continue;
        done = o.entry;
        if (!addEnds(o.entry))
            return;
    }
}

void EventKitFiles::eventsOf(
    const std::vector<Entry>& entries, const WalkAnswer& answer, std::vector<std::shared_ptr<EKEvent>>& out)
{
    // The notes of an entry, shared by its occurrences.
    struct Shared {
        std::shared_ptr<const std::vector<NSDate>> ruledOut;
        bool ruledOutToEnd { false };
        std::optional<NSDate> readThrough;
    };
    std::unordered_map<std::uint32_t, Shared> notes;
    for (const auto& n : answer.notes) {
        Shared shared;
        if (n.exclusionRules) {
            std::vector<NSDate> dates;
            dates.reserve(n.ruledOut.size());
            for (double t : n.ruledOut)
                dates.push_back(NSDate::dateWithTimeIntervalSince1970(t));
            shared.ruledOut = std::make_shared<const std::vector<NSDate>>(std::move(dates));
        }
        shared.ruledOutToEnd = n.ruledOutToEnd;
        if (n.readThrough)
            shared.readThrough = NSDate::dateWithTimeIntervalSince1970(*n.readThrough);
        notes[n.entry] = std::move(shared);
    }
    out.reserve(out.size() + answer.occurrences.size());
    for (const auto& o : answer.occurrences) {
        if (o.entry >= entries.size())
            continue;
        const Entry& entry = entries[o.entry];
        const NSDate occurrenceDate = NSDate::dateWithTimeIntervalSince1970(o.occurrenceDate);
        const Entry::Part* part = (o.flags & 2) ? nullptr : partAt(entry, occurrenceDate);
        auto event = std::make_shared<EKEvent>(part ? *part->model : *entry.event);
        event->startDate = NSDate::dateWithTimeIntervalSince1970(o.start);
        event->endDate = NSDate::dateWithTimeIntervalSince1970(o.end);
        event->m_occurrenceDate = occurrenceDate;
        event->m_occurrenceNumber = o.number;
        event->m_isExtra = o.flags & 1;
        event->m_isFromFurtherRule = o.flags & 2;
        if (auto found = notes.find(o.entry); found != notes.end()) {
            event->m_ruledOutDates = found->second.ruledOut;
            event->m_ruledOutToEnd = found->second.ruledOutToEnd;
            event->m_readThrough = found->second.readThrough;
        }
        out.push_back(std::move(event));
    }
    for (const auto& e : answer.ends) {
        if (e.entry >= entries.size())
            continue;
        const Entry& entry = entries[e.entry];
        std::shared_ptr<EKSeriesEnd> end = e.which == 0 ? entry.event->m_seriesEnd
            : e.which == 1                              ? entry.event->m_countedEnd
            : e.which - 2 < entry.parts.size() && entry.parts[e.which - 2].model
            ? entry.parts[e.which - 2].model->m_seriesEnd
            : nullptr;
        if (end)
            end->settle(e.last ? std::optional<NSDate>(NSDate::dateWithTimeIntervalSince1970(*e.last)) : std::nullopt);
    }
}

std::uint64_t entriesDigest(const std::vector<EventKitFiles::Entry>& entries)
{
    return EventKitFiles::digest(entries);
}

std::uint64_t EventKitFiles::digest(const std::vector<Entry>& entries)
{
    // FNV-1a over each entry's identifier and start, in order.
    std::uint64_t digest = 1469598103934665603ULL;
    auto mix = [&digest](std::string_view bytes) {
        for (const char c : bytes) {
            digest ^= static_cast<unsigned char>(c);
            digest *= 1099511628211ULL;
        }
    };
    for (const auto& entry : entries) {
        mix(entry.event->m_uid);
        const double start = entry.base.toDate(entry.start).timeIntervalSince1970();
        mix(std::string_view(reinterpret_cast<const char*>(&start), sizeof start));
        mix(entry.recurrenceId ? "r" : "-");
    }
    return digest ^ entries.size();
}

namespace {

// Hands each whole record of `fd` to `take` as it comes, until its end: a
// file by position from its start (its offset is shared with the program
// that writes it), anything else as it is read.
void eachRecordOf(int fd, const std::function<void(std::string_view)>& take)
{
    struct stat input {};
    const bool byPosition = ::fstat(fd, &input) == 0 && S_ISREG(input.st_mode);
    std::string buffer;
    std::size_t used = 0;
    char chunk[65536];
    for (off_t at = 0;;) {
        const ssize_t got = byPosition ? ::pread(fd, chunk, sizeof chunk, at) : ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        at += got;
        buffer.append(chunk, std::size_t(got));
        std::string_view rest = std::string_view(buffer).substr(used);
        std::string_view record;
        while (takeRecord(rest, record))
            take(record);
        used = buffer.size() - rest.size();
        // What was taken goes once it is most of what is held.
        if (used > buffer.size() / 2) {
            buffer.erase(0, used);
            used = 0;
        }
    }
}

}

int walkerMain(int queries, volatile std::uint32_t* current)
{
    CalendarEntries read;
    {
        // The records a reader handed back, taken as the program takes
        // them, each as it comes (the program may still be handing them
        // over as the reader reads): the calendar's properties, its zones
        // as lists of their changes and each event's entry as the reader
        // read it. A walker not fed those reads the calendars' texts whole,
        // with the file's zones as the reader walked them (the program's),
        // which come first: no zone's rules are walked here either way.
        auto calendar = std::make_shared<EKCalendar>();
        const SharedRules rules;
        StreamedEntries streamed(calendar);
        icalfiles::CalendarScan scan;
        std::optional<icalfiles::FileZones> zones;
        bool faulty = false;
        eachRecordOf(STDIN_FILENO, [&](std::string_view record) {
            if (record.starts_with(kFileZonesRecord)) {
                icalfiles::FileZones decoded;
                if (zones || !scan.calendars.empty() || !decodeFileZones(record.substr(kFileZonesRecord.size()), decoded))
                    faulty = true;
                zones = std::move(decoded);
            } else if (record.starts_with('T')) {
                if (!zones)
                    faulty = true;
                scan.calendars.emplace_back(record.substr(1));
            } else {
                streamed.take(record);
            }
        });
        if (faulty)
            return 0;
        if (!streamed.finish(calendar, read) && zones)
            readCalendarEntries(scan, calendar, read, ChangesLinked::Now, &*zones);
        std::vector<std::string>().swap(scan.calendars);
    }
    const EntrySpans spans(read.entries);
    // The digest of its entries says the calendar is read: the program
    // holds it against its own, so that an entry's place names the same
    // event on both sides.
    {
        std::string ready;
        appendRecord(ready, std::to_string(entriesDigest(read.entries)));
        if (!sendAllTo(queries, ready))
            return 0;
    }
    std::string buffer;
    char chunk[65536];
    for (;;) {
        std::string_view rest = buffer;
        std::string_view record;
        if (!takeRecord(rest, record)) {
            const ssize_t got = ::read(queries, chunk, sizeof chunk);
            if (got > 0)
                buffer.append(chunk, std::size_t(got));
            else if (got == 0 || errno != EINTR)
                return 0;
            continue;
        }
        WalkQuery query;
        WalkAnswer answer;
        if (decodeWalkQuery(record, query)) {
            // The kernel ends a walk that its budget looks at too late
            // (one step of libical's can run for minutes): past the CPU
            // time used so far, the budget and a second more.
            rusage used {};
            ::getrusage(RUSAGE_SELF, &used);
            const double spent = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec)
                + double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
            rlimit cpu {};
            ::getrlimit(RLIMIT_CPU, &cpu);
            cpu.rlim_cur = std::min<rlim_t>(cpu.rlim_max, rlim_t(std::ceil(spent + query.budget)) + 2);
            ::setrlimit(RLIMIT_CPU, &cpu);
            // The kernel also ends it (SIGPROF, whose default is to end the
            // process) a little before the program's watch would: the watch
            // looks at the walker's CPU time only as often as it is itself
            // run, which on a busy machine may be late.
            const double most = query.budget * 1.5 + 0.2;
            itimerval timer {};
            timer.it_value.tv_sec = static_cast<time_t>(most);
            timer.it_value.tv_usec = static_cast<suseconds_t>((most - std::floor(most)) * 1e6);
            ::setitimer(ITIMER_PROF, &timer, nullptr);
            answerWalk(read.entries, query, answer, current, &spans);
            const itimerval off {};
            ::setitimer(ITIMER_PROF, &off, nullptr);
        }
        buffer.erase(0, buffer.size() - rest.size());
        std::string out;
        appendRecord(out, encodeWalkAnswer(answer));
        if (!sendAllTo(queries, out))
            return 0;
    }
}

std::string componentText(icalcomponent* component)
{
    char* text = icalcomponent_as_ical_string_r(component);
    std::string result = textOr(text);
    std::free(text);
    return result;
}

// The reader's core for calendar files: the scan's findings, the
// calendars' texts as the scan kept them, then the calendar's own
// properties, its zones (each walked once into its list of changes) and its
// events' entries (each read as the views read it; all then linked to their
// changes): what it hands back has been through every step the program
// takes.
namespace {

// The reader's reading: the records go to `emit` (when given); the
// entries, with the parse their zones live in, to `keep` (when given).
void readCalendarFile(std::string text, const ReaderEmit* emitTo, CalendarEntries* keep,
    icalfiles::ZoneRules zoneRules = icalfiles::ZoneRules::Walked)
{
    const ReaderEmit none = [](std::string_view) { };
    const ReaderEmit& emit = emitTo ? *emitTo : none;
    auto scan = icalfiles::scanCalendar(text);
    // The scan holds each calendar's text: the file's own goes.
    std::string().swap(text);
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
    // Each calendar's text as the scan kept it, for the program to keep:
    // the walkers it starts later read it.
    if (emitTo) {
        for (const std::string& calendarText : scan.calendars) {
            std::string record;
            record.reserve(calendarText.size() + 1);
            record += 'T';
            record += calendarText;
            emit(record);
        }
    }
    bool several = false;
    Component root = icalfiles::parseScanned(scan, &several, icalfiles::FloatingTimes::InCalendarZone);
    // The file is read from here on in its parse alone (a file of several
    // calendars merged as libical merges them).
    std::vector<std::string>().swap(scan.calendars);
    if (!root)
        return;
    // The zones' rules are walked here, once, within their budget: what
    // goes on carries each zone's changes (a zone cut short says so).
    const icalfiles::FileZones zones = icalfiles::walkFileZones(root.get(), zoneRules);
    auto calendar = std::make_shared<EKCalendar>();
    const SharedRules rules;
    std::vector<EventKitFiles::Entry> entries;
    entries.reserve(std::size_t(std::max(0, icalcomponent_count_components(root.get(), ICAL_VEVENT_COMPONENT))));
    // The calendar goes back as the program will hold it: its properties,
    // its zones as their lists of changes, then each event's entry as soon
    // as it is read (its events without a UID named by their place), its
    // component then let go, so that the parse and the events read from it
    // are never held whole together. The program takes the records only
    // from a reader that went through every step below.
    if (emitTo) {
        std::string properties = "P";
        for (icalproperty* p = icalcomponent_get_first_property(root.get(), ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(root.get(), ICAL_ANY_PROPERTY)) {
            char* line = icalproperty_as_ical_string_r(p);
            properties += textOr(line);
            std::free(line);
        }
        emit(properties);
        for (const auto& [name, changes] : zones)
            emit("Z" + encodeZone(name, *changes));
    }
    while (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        if (auto entry = EventKitFiles::read(zones, c, calendar)) {
            if (emitTo)
                emit("B" + encodeEntry(*entry));
            entries.push_back(std::move(*entry));
        }
        icalcomponent_remove_component(root.get(), c);
        icalcomponent_free(c);
    }
    EventKitFiles::keepLatestVersions(entries);
    EventKitFiles::linkChanges(entries);
    if (keep) {
        keep->several = several;
        keep->root = std::move(root);
        keep->zones = zones;
        keep->entries = std::move(entries);
    }
}

}

void readCalendarRecords(std::string text, const ReaderEmit& emit)
{
    readCalendarFile(std::move(text), &emit, nullptr);
}

void readCalendarRecordsZonesUnwalked(std::string text, const ReaderEmit& emit)
{
    readCalendarFile(std::move(text), &emit, nullptr, icalfiles::ZoneRules::KnownTooCostly);
}

void readCalendarFileEntries(std::string text, CalendarEntries& into)
{
    readCalendarFile(std::move(text), nullptr, &into);
}

}
