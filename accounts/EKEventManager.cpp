#include "accounts/EKEventManager.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/kits/EventKit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace daymark {

namespace {

// An all-day event is kept as a schedule at 09:00 of its first day.
constexpr double kAllDayStartOffset = 32400;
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

// The series' exceptions as whole local days, from the schedule's first
// to its stop. The schedule repeats on the days of its first occurrence
// here moved as the rule moves them where the event is; an occurrence whose
// time here falls on another day across a change of daylight saving is
// still on the schedule's day, so each exception goes there too.
void takeExceptions(const EKEvent& event, Schedule& schedule)
{
    const NSTimeZone there = event.timeZone.value_or(NSTimeZone::defaultTimeZone());
    const std::int64_t firstThere = dayNumberIn(event.startDate, there);
    const std::int64_t firstHere = localDayOf(event.startDate).dayNumber();
    const std::optional<std::int64_t> lastHere
        = schedule.repeatStopTime ? std::optional(localDayOf(*schedule.repeatStopTime).dayNumber()) : std::nullopt;
    for (NSDate left : event.exceptionDates()) {
        const std::int64_t day = firstHere + dayNumberIn(left, there) - firstThere;
        if (day < firstHere || (lastHere && day > *lastHere))
            continue;
        auto except = ScheduleExcept::scheduleExceptWithExceptDate(startOfLocalDay(GregorianDay::fromDayNumber(day)));
        if (!containsObject(schedule.except, *except))
            schedule.except.push_back(std::move(except));
    }
}

// The rule's repeat fields; false when the file's rules held more than
// them.
bool takeRule(const EKEvent& event, Schedule& schedule)
{
    if (event.repeatsWithinDay())
        return false;
    const bool beyond = event.hasRulesBeyondRecurrenceRule();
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
        whole = whole && weekdays.empty() && atMost(rule->daysOfTheMonth, there.day) && rule->monthsOfTheYear.empty();
        break;
    case EKRecurrenceFrequencyYearly:
        schedule.repeatType = Schedule::kRepeatYearly;
        schedule.repeatMonth = std::to_string(day.month - 1);
        schedule.repeatMonthDay = std::to_string(day.day);
        whole = whole && weekdays.empty() && atMost(rule->daysOfTheMonth, there.day)
            && atMost(rule->monthsOfTheYear, there.month);
        break;
    default:
        return true;
    }
    schedule.repeatFrequency = rule->interval;
    // The store repeats a schedule on whole local days up to its stop: an
    // UNTIL later in a day here than the series' time (a zone west of
    // here) would add one more. The stop is the last occurrence's start;
    // a series that a change of the following occurrences ends stops
    // there too.
    if (auto last = event.lastOccurrenceDate())
        schedule.repeatStopTime = *last;
    else if (rule->recurrenceEnd && rule->recurrenceEnd->endDate)
        schedule.repeatStopTime = *rule->recurrenceEnd->endDate;
    if (rule->recurrenceEnd && rule->recurrenceEnd->occurrenceCount > 0) {
        // The schedule starts at this occurrence: those before it are
        // spent.
        schedule.repeatCount = std::max(1, rule->recurrenceEnd->occurrenceCount - event.occurrenceNumber());
    }
    takeExceptions(event, schedule);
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
        schedule.startTime = event.startDate.dateByAddingTimeInterval(kAllDayStartOffset);
        // Its days after the first, as the editor keeps an all-day stage
        // schedule: from the first day's start to the last day's, so that
        // the store gives it one instance a day.
        schedule.duration = static_cast<std::int32_t>(
            getDatePart(event.endDate).timeIntervalSinceDate(getDatePart(event.startDate)));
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

bool EKEventManager::importEKEvent(const EKEvent& event, bool* simplified)
{
    auto calendar = targetCalendar();
    if (!calendar)
        return false;
    CalendarManager& store = storeInUse();
    Schedule schedule;
    const bool whole = scheduleFromEKEvent(event, *calendar, schedule);
    if (simplified)
        *simplified = !whole;
    // Nothing may hang off a schedule that has no row.
    if (!store.createSchedule(schedule) || schedule.ID == 0)
        return false;
    Alarm alarm;
    alarm.beforeMinutes = 0;
    alarm.scheduleId = schedule.ID;
    alarm.alarmId = kEditorAlarmKind;
    alarm.userId = 0;
    alarm.nextAlarm = schedule.startTime;
    store.createAlarm(alarm);
    ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(schedule, ExpandRepeatSchedule::kExpandCreate);
    AlarmManager::getDefaultManager().registerAlarmOfSchedule(schedule.ID);
    return true;
}

int EKEventManager::importEKEvents(const std::vector<std::shared_ptr<EKEvent>>& events, int* simplified, int* read)
{
    std::unordered_map<std::string, std::string> seen;
    int count = 0;
    if (simplified)
        *simplified = 0;
    if (read)
        *read = 0;
    for (const auto& event : events) {
        if (!event)
            continue;
        // A further rule's occurrences are not a schedule's to hold: the
        // series counts as simplified.
        if (event->isFromFurtherRule())
            continue;
        // Moved and added occurrences share the series' identifier; each is
        // told apart by the slot it fills, and the series a change of the
        // following occurrences begins by the slot where it begins.
        std::string key = event->eventIdentifier;
        if (event->isDetached() || event->isExtraOccurrence())
            key += "#" + std::to_string(toMilliSecond(event->occurrenceDate()));
        else if (auto from = event->seriesChangeDate())
            key += "@" + std::to_string(toMilliSecond(*from));
        if (seen.contains(key))
            continue;
        bool lost = false;
        bool imported = importEKEvent(*event, &lost);
        seen.emplace(key, "true");
        if (read)
            ++*read;
        if (imported)
            ++count;
        if (imported && lost && simplified)
            ++*simplified;
    }
    return count;
}

}
