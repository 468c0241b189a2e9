#include "accounts/EKEventManager.h"

#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "Library/CalendarLib/ScheduleSave.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/kits/EventKit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace daymark {

namespace {

// An all-day event is kept as a schedule at 09:00 of its first day.
constexpr std::int64_t kAllDayStartSecond = 9 * 3600;

// Where the store puts an occurrence's start: an all-day one's at 09:00 of
// its date here, whatever the day's length.
NSDate storedStartOf(const EKEvent& occurrence)
{
    return occurrence.allDay ? wallTimeOnDate(localDayOf(occurrence.startDate), kAllDayStartSecond)
                             : occurrence.startDate;
}

// The alarm kind of the editor's alarms.
constexpr std::int32_t kEditorAlarmKind = 2;

CalendarManager& storeInUse()
{
    auto* app = DaymarkAppDelegate::shared();
    if (app && app->calendarManager())
        return *app->calendarManager();
    return CalendarManager::defaultManager();
}

constexpr const char* kDayCodes[] = { "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN" };

// A start's day as a zone reads it; the weekday from 0 (Monday).
struct WallDay {
    int weekday { 0 };
    int month { 0 };
    int day { 0 };
};

WallDay wallDayOf(NSDate date, const NSTimeZone& zone)
{
    auto c = NSCalendar(NSGregorianCalendar, zone)
                 .components(NSWeekdayCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, date);
    return { (c.weekday + 5) % 7, c.month, c.day };
}

// Moved and added occurrences share the series' identifier; each is told
// apart by the slot it fills, and the series a change of the following
// occurrences begins by the slot where it begins.
std::string seriesKey(const EKEvent& event)
{
    std::string key = event.eventIdentifier;
    if (event.isDetached() || event.isExtraOccurrence())
        key += "#" + std::to_string(toMilliSecond(event.occurrenceDate()));
    else if (auto from = event.seriesChangeDate())
        key += "@" + std::to_string(toMilliSecond(*from));
    return key;
}

// Weekdays from 0 (Monday) as the rule field's text, Monday first.
std::string dayCodes(std::vector<int> weekdays)
{
    std::sort(weekdays.begin(), weekdays.end());
    weekdays.erase(std::unique(weekdays.begin(), weekdays.end()), weekdays.end());
    std::string text;
    for (int day : weekdays)
        text += (text.empty() ? "" : ":") + std::string(kDayCodes[day]);
    return text;
}

bool atMost(const std::vector<int>& given, int value)
{
    return given.empty() || (given.size() == 1 && given.front() == value);
}

// Days from 1970-01-01 of the day on which an instant falls in a zone.
std::int64_t dayNumberIn(NSDate date, const NSTimeZone& zone)
{
    auto c = NSCalendar(NSGregorianCalendar, zone)
                 .components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, date);
    return GregorianDay { c.year, c.month, c.day }.dayNumber();
}

// Whether one day of the month here holds for every month's occurrence. A
// month day there that is another day here lands in another month here
// when the day there is near a month's end or start (a New York 28th at
// 13:00 is the 29th here, but 1 March after a short February); of the
// months of a year only February's length changes.
bool monthDayHoldsHere(const EKEvent& event, const WallDay& there, bool yearly)
{
    const std::int64_t shift = localDayOf(event.startDate).dayNumber()
        - dayNumberIn(event.startDate, event.timeZone.value_or(NSTimeZone::defaultTimeZone()));
    if (shift == 0)
        return true;
    if (yearly)
        return !(there.month == 2 && there.day + shift > 28) && !(there.month == 3 && there.day + shift < 1);
    return there.day + shift <= 28 && there.day + shift >= 1;
}

// The local day on which the schedule puts the occurrence that the rule
// places at `slot`. The schedule repeats on the days of its first
// occurrence here moved as the rule moves them where the event is; an
// occurrence whose time here falls on another day across a change of
// daylight saving is still on the schedule's day.
std::int64_t scheduleDayOf(const EKEvent& event, NSDate slot)
{
    const NSTimeZone there = event.timeZone.value_or(NSTimeZone::defaultTimeZone());
    return localDayOf(event.startDate).dayNumber() + dayNumberIn(slot, there) - dayNumberIn(event.startDate, there);
}

// The schedule's start on its day of the occurrence the rule places at
// `slot`: where a series that ends there stops.
NSDate stopOn(const EKEvent& event, const Schedule& schedule, NSDate slot)
{
    return wallTimeOnDate(GregorianDay::fromDayNumber(scheduleDayOf(event, slot)), wallSecondsOf(*schedule.startTime));
}

// The series' exceptions as whole local days, from the schedule's first
// to its stop, each on the schedule's day of its occurrence.
void takeExceptions(const EKEvent& event, Schedule& schedule)
{
    const std::int64_t firstHere = localDayOf(event.startDate).dayNumber();
    const std::optional<std::int64_t> lastHere
        = schedule.repeatStopTime ? std::optional(localDayOf(*schedule.repeatStopTime).dayNumber()) : std::nullopt;
    // The days its exclusion rules (EXRULE) leave out are left out alike,
    // as far as the import walked them.
    for (const auto* dates : { &event.exceptionDates(), &event.ruledOutDates() }) {
        for (NSDate left : *dates) {
            const std::int64_t day = scheduleDayOf(event, left);
            if (day < firstHere || (lastHere && day > *lastHere))
                continue;
            auto except
                = ScheduleExcept::scheduleExceptWithExceptDate(startOfLocalDay(GregorianDay::fromDayNumber(day)));
            if (!containsObject(schedule.except, *except))
                schedule.except.push_back(std::move(except));
        }
    }
}

// A lunar monthly or yearly rule as the store's lunar repeat on the lunar
// day (and month) of the start here; false when that does not hold for
// every occurrence (BY parts, a leap month, a day there that is another
// lunar day here near a month's end), or when the file's reading and the
// store's lunar table put the series' first start and this occurrence on
// other lunar days (they differ where a new moon falls near midnight, as
// on 6 February 2027).
bool takeLunarRule(const EKEvent& event, const EKRecurrenceRule& rule, Schedule& schedule)
{
    const LunarCalendar& lunarCalendar = LunarCalendar::defaultLunarCalendarInstance();
    const auto lunar = lunarCalendar.calcLunarDate(event.startDate);
    const auto first = lunarCalendar.calcLunarDate(event.seriesStartDate());
    if (!lunar || !first)
        return false;
    const bool yearly = rule.frequency == EKRecurrenceFrequencyYearly;
    schedule.repeatType = yearly ? Schedule::kRepeatLunarYearly : Schedule::kRepeatLunarMonthly;
    if (yearly)
        schedule.repeatMonth = std::to_string(lunar->month - 1);
    schedule.repeatMonthDay = std::to_string(lunar->day);
    schedule.calendarType = "L";
    const std::int64_t shift = localDayOf(event.startDate).dayNumber()
        - dayNumberIn(event.startDate, event.timeZone.value_or(NSTimeZone::defaultTimeZone()));
    const bool sameDay
        = first->day == lunar->day && (!yearly || (first->month == lunar->month && first->leap == lunar->leap));
    return sameDay && rule.daysOfTheWeek.empty() && atMost(rule.daysOfTheMonth, lunar->day)
        && (yearly ? atMost(rule.monthsOfTheYear, lunar->month) && !lunar->leap : rule.monthsOfTheYear.empty())
        && (shift == 0 || (lunar->day >= 2 && lunar->day <= 28));
}

// The rule's repeat fields; false when the file's rules held more than
// them.
bool takeRule(const EKEvent& event, Schedule& schedule)
{
    if (event.repeatsWithinDay())
        return false;
    const bool beyond = event.leavesOutRules();
    const auto& rule = event.recurrenceRule;
    if (!rule || rule->interval == 0)
        return !beyond;
    // The rule names the event's own days; the schedule repeats on the
    // device's. A New York evening is the next morning here, so every
    // weekday moves by as much as the start's day does.
    const NSTimeZone local = NSTimeZone::defaultTimeZone();
    const WallDay there = wallDayOf(event.startDate, event.timeZone.value_or(local));
    const WallDay here = wallDayOf(event.startDate, local);
    const int shift = (here.weekday - there.weekday + 7) % 7;
    std::vector<int> weekdays;
    bool positioned = false;
    for (const auto& day : rule->daysOfTheWeek) {
        positioned = positioned || day.weekNumber != 0;
        weekdays.push_back(((day.dayOfTheWeek + 5) % 7 + shift) % 7);
    }
    bool whole = rule->weeksOfTheYear.empty() && rule->daysOfTheYear.empty() && rule->setPositions.empty();
    CFGregorianDate day = getGregorianDate(event.startDate);
    // Days and weeks are alike in every calendar; months and years of a
    // lunar rule (RSCALE=CHINESE) are the store's lunar ones, and those of
    // another calendar (Hebrew, Islamic ...) are kept as the Gregorian
    // ones of the start.
    const bool byMonths
        = rule->frequency == EKRecurrenceFrequencyMonthly || rule->frequency == EKRecurrenceFrequencyYearly;
    const bool lunar = byMonths && rule->calendarIdentifier == "chinese";
    if (byMonths && !lunar && rule->calendarIdentifier != "gregorian")
        whole = false;
    if (lunar) {
        whole = takeLunarRule(event, *rule, schedule) && whole;
    } else {
        switch (rule->frequency) {
        case EKRecurrenceFrequencyDaily:
            // Every day of some weekdays is a weekly rule on them.
            if (!weekdays.empty() && !positioned && rule->interval == 1) {
                schedule.repeatType = Schedule::kRepeatWeekly;
                schedule.repeatDay = dayCodes(weekdays);
            } else {
                schedule.repeatType = Schedule::kRepeatDaily;
                whole = whole && weekdays.empty();
            }
            whole = whole && rule->daysOfTheMonth.empty() && rule->monthsOfTheYear.empty();
            break;
        case EKRecurrenceFrequencyWeekly:
            schedule.repeatType = Schedule::kRepeatWeekly;
            schedule.repeatDay = weekdays.empty() || positioned ? dayCodes({ here.weekday }) : dayCodes(weekdays);
            whole = whole && !positioned && rule->daysOfTheMonth.empty() && rule->monthsOfTheYear.empty();
            break;
        case EKRecurrenceFrequencyMonthly:
            schedule.repeatType = Schedule::kRepeatMonthly;
            schedule.repeatMonthDay = std::to_string(day.day);
            whole = whole && weekdays.empty() && atMost(rule->daysOfTheMonth, there.day)
                && rule->monthsOfTheYear.empty() && monthDayHoldsHere(event, there, false);
            break;
        case EKRecurrenceFrequencyYearly:
            schedule.repeatType = Schedule::kRepeatYearly;
            schedule.repeatMonth = std::to_string(day.month - 1);
            schedule.repeatMonthDay = std::to_string(day.day);
            whole = whole && weekdays.empty() && atMost(rule->daysOfTheMonth, there.day)
                && atMost(rule->monthsOfTheYear, there.month) && monthDayHoldsHere(event, there, true);
            break;
        default:
            return true;
        }
    }
    schedule.repeatFrequency = rule->interval;
    // The store repeats a schedule on whole local days up to its stop: an
    // UNTIL later in a day here than the series' time (a zone west of
    // here) would add one more. The stop is the last occurrence as the
    // schedule places it: on the schedule's day of that occurrence (which
    // a change of daylight saving there may put a day from its time here)
    // at the schedule's time. A series that a change of the following
    // occurrences ends stops there too.
    if (auto last = event.lastOccurrenceDate()) {
        schedule.repeatStopTime = stopOn(event, schedule, *last);
    } else if (rule->recurrenceEnd && rule->recurrenceEnd->endDate)
        schedule.repeatStopTime = *rule->recurrenceEnd->endDate;
    if (rule->recurrenceEnd && rule->recurrenceEnd->occurrenceCount > 0) {
        // The schedule starts at this occurrence: those before it are
        // spent.
        schedule.repeatCount = std::max(1, rule->recurrenceEnd->occurrenceCount - event.occurrenceNumber());
    }
    // A series whose rules could be walked only so far is stored as far as
    // it was read: nothing past it is made up.
    if (auto through = event.readThrough()) {
        const NSDate stop = stopOn(event, schedule, *through);
        if (!schedule.repeatStopTime || stop < *schedule.repeatStopTime)
            schedule.repeatStopTime = stop;
        schedule.repeatCount = 0;
    }
    takeExceptions(event, schedule);
    // Past what the import walked of its exclusion rules, the schedule
    // would give the days they leave out.
    if (event.hasExclusionRules() && !event.ruledOutToSeriesEnd() && !event.readThrough())
        whole = false;
    return whole && !beyond;
}

}

std::shared_ptr<Calendar> EKEventManager::targetCalendar()
{
    auto calendars = storeInUse().listAllCalendars();
    return calendars.empty() ? nullptr : calendars.front();
}

bool EKEventManager::scheduleFromEKEvent(const EKEvent& event, const Calendar& calendar, Schedule& schedule)
{
    schedule.calendarId = calendar.ID;
    schedule.calendarUuid = calendar.uuid;
    schedule.allDayEvent = event.allDay;
    if (event.allDay) {
        // Its days are read here, so its times are wall times of this zone,
        // and the schedule says so (a schedule naming none is read in
        // Beijing time).
        schedule.timezone = NSTimeZone::defaultTimeZone().name();
        schedule.startTime = storedStartOf(event);
        // Its days after the first, as the editor keeps an all-day stage
        // schedule: from the first day's start to the last day's, so that
        // the store gives it one instance a day.
        schedule.duration
            = static_cast<std::int32_t>(getDatePart(event.endDate).timeIntervalSinceDate(getDatePart(event.startDate)));
    } else {
        schedule.startTime = event.startDate;
        schedule.duration = static_cast<std::int32_t>(std::trunc(event.endDate.timeIntervalSinceDate(event.startDate)));
    }
    // An empty title stays absent: the store names such a schedule.
    if (!event.title.empty())
        schedule.title = event.title;
    if (!event.notes.empty())
        schedule.description = event.notes;
    // A moved occurrence, or one added by date, is one occurrence only.
    if (event.isDetached() || event.isExtraOccurrence())
        return true;
    return takeRule(event, schedule);
}

namespace {

// The schedules the store refused in this thread's import run.
thread_local int t_refused = 0;

// Stores a new schedule with the editor's alarm at its start and its
// instances as the editor stores a save: in one commit, so that a quit or
// a full disk leaves the whole schedule or none of it; then its alarm
// registration. False when the store refuses it.
bool storeSchedule(Schedule& schedule)
{
    Alarm alarm;
    alarm.beforeMinutes = 0;
    alarm.alarmId = kEditorAlarmKind;
    alarm.userId = 0;
    alarm.nextAlarm = schedule.startTime;
    if (storeEditedSchedule(storeInUse(), schedule, { alarm }) && schedule.ID != 0)
        return true;
    ++t_refused;
    return false;
}

// A schedule keeps one time of day here: an occurrence of a zone with
// other daylight-saving dates may be this far from it.
constexpr double kSeasonalShift = 3600;


// A schedule that counts its occurrences but would count on past the
// file's last occurrence of the series stops there instead.
void endOnTheFilesLast(const EKEvent& event, Schedule& schedule)
{
    if (schedule.repeatType == Schedule::kRepeatNone || schedule.repeatCount <= 0 || !schedule.startTime)
        return;
    const auto last = event.lastCountedOccurrenceDate();
    if (!last)
        return;
    const NSDate stop = stopOn(event, schedule, *last);
    Schedule rule = schedule;
    rule.duration = 0;
    ScheduleExpander fresh;
    fresh.expandToDate = schedule.startTime;
    // A count that runs past the file ends within a year or two of it.
    const NSDate after = stop.dateByAddingTimeInterval(kSeasonalShift + 1);
    const auto beyond = ScheduleRepeatExpandV2::getDefaultExpander().datesBeyondStoredReach(
        rule, fresh, after, after.dateByAddingTimeInterval(800 * 86400.0));
    if (std::none_of(beyond.begin(), beyond.end(), [&after](NSDate date) { return !(date < after); }))
        return;
    schedule.repeatCount = 0;
    schedule.repeatStopTime = stop;
}

// Holds a stored series against the file's occurrences of it in the
// import: each occurrence the schedule does not give becomes a schedule of
// its own; false when the schedule gives dates the file does not have
// there, which it cannot take back.
bool checkStoredSeries(const EKEvent& event, const Schedule& stored, const std::vector<const EKEvent*>& occurrences,
    const Calendar& calendar, int& added)
{
    if (stored.repeatType == Schedule::kRepeatNone || !stored.startTime || occurrences.empty())
        return true;
    const NSDate last = storedStartOf(*occurrences.back()).dateByAddingTimeInterval(kSeasonalShift);
    // Where the import holds the file's last occurrence of the series, the
    // schedule is held to its own end: any date it gives past that
    // occurrence is one the file does not have.
    NSDate through = last;
    auto fileLast = event.lastOccurrenceDate();
    if (!fileLast)
        fileLast = event.lastCountedOccurrenceDate();
    if (fileLast && occurrences.back()->occurrenceDate() == *fileLast) {
        // A count ends within a year or two of the file's last occurrence.
        through = stored.repeatStopTime ? stored.repeatStopTime->dateByAddingTimeInterval(kSeasonalShift)
                                        : last.dateByAddingTimeInterval(800 * 86400.0);
        through = std::max(through, last);
    }
    // The rule's starts alone, without the copies for further days.
    Schedule rule = stored;
    rule.duration = 0;
    ScheduleExpander fresh;
    fresh.expandToDate = stored.startTime;
    std::vector<NSDate> given
        = ScheduleRepeatExpandV2::getDefaultExpander().datesBeyondStoredReach(rule, fresh, *stored.startTime, through);
    std::sort(given.begin(), given.end());
    // Each date the schedule gives answers one occurrence at most.
    std::vector<bool> taken(given.size(), false);
    std::size_t left = given.size();
    for (const EKEvent* occurrence : occurrences) {
        const NSDate wanted = storedStartOf(*occurrence);
        auto match = std::lower_bound(given.begin(), given.end(), wanted.dateByAddingTimeInterval(-kSeasonalShift));
        while (match != given.end() && !(match->dateByAddingTimeInterval(-kSeasonalShift) > wanted)
            && taken[std::size_t(match - given.begin())])
            ++match;
        if (match != given.end() && !(match->dateByAddingTimeInterval(-kSeasonalShift) > wanted)) {
            taken[std::size_t(match - given.begin())] = true;
            --left;
            continue;
        }
        Schedule single;
        EKEventManager::scheduleFromEKEvent(*occurrence, calendar, single);
        single.repeatType = Schedule::kRepeatNone;
        single.repeatFrequency = 0;
        single.repeatCount = 0;
        single.repeatDay.reset();
        single.repeatMonth.reset();
        single.repeatMonthDay.reset();
        single.repeatStopTime.reset();
        single.except.clear();
        if (storeSchedule(single))
            ++added;
    }
    return left == 0;
}

}

bool EKEventManager::importEKEvent(const EKEvent& event, bool* simplified)
{
    int added = 0;
    return importSeries(event, {}, simplified, added);
}

bool EKEventManager::importSeries(
    const EKEvent& event, const std::vector<const EKEvent*>& occurrences, bool* simplified, int& added)
{
    auto calendar = targetCalendar();
    if (!calendar)
        return false;
    Schedule schedule;
    bool whole = scheduleFromEKEvent(event, *calendar, schedule);
    // A schedule that counts its occurrences but gives other dates than the
    // file (the dates it lacks become schedules of their own) would count
    // on past the file's last occurrence: it stops there instead.
    endOnTheFilesLast(event, schedule);
    if (!storeSchedule(schedule)) {
        if (simplified)
            *simplified = !whole;
        return false;
    }
    // The stored series is held against the file, so that no difference
    // is silent and no occurrence is lost: also a rule already simplified,
    // whose schedule may miss some (a rent day on the 28th there that is
    // the 1st here after February).
    whole = checkStoredSeries(event, schedule, occurrences, *calendar, added) && whole;
    if (simplified)
        *simplified = !whole;
    return true;
}

int EKEventManager::importEKEvents(
    const std::vector<std::shared_ptr<EKEvent>>& events, int* simplified, int* read, int* refused)
{
    t_refused = 0;
    // Each series' occurrences in the list, to hold its stored schedule
    // against.
    std::unordered_map<std::string, std::vector<const EKEvent*>> occurrencesOf;
    for (const auto& event : events) {
        if (event && !event->isDetached() && !event->isExtraOccurrence())
            occurrencesOf[seriesKey(*event)].push_back(event.get());
    }
    std::unordered_map<std::string, std::string> seen;
    int count = 0;
    if (simplified)
        *simplified = 0;
    if (read)
        *read = 0;
    for (const auto& event : events) {
        if (!event)
            continue;
        // A further rule's occurrences, as extra dates, are each a schedule
        // of their own.
        std::string key = seriesKey(*event);
        if (seen.contains(key))
            continue;
        bool lost = false;
        static const std::vector<const EKEvent*> alone;
        auto series = occurrencesOf.find(key);
        int added = 0;
        bool imported = importSeries(*event, series != occurrencesOf.end() ? series->second : alone, &lost, added);
        count += added;
        seen.emplace(key, "true");
        if (read)
            ++*read;
        if (imported)
            ++count;
        if (imported && lost && simplified)
            ++*simplified;
    }
    if (refused)
        *refused = t_refused;
    return count;
}

}
