#include "accounts/EKEventManager.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/kits/EventKit.h"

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

const char* weekdayCode(NSDate date)
{
    static const char* const codes[] = { "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN" };
    int day = weekdayWithMondayFirst(date);
    return codes[(day >= 1 && day <= 7 ? day : 1) - 1];
}

void takeRule(const EKEvent& event, Schedule& schedule)
{
    const auto& rule = event.recurrenceRule;
    if (!rule || rule->interval == 0)
        return;
    CFGregorianDate day = getGregorianDate(event.startDate);
    switch (rule->frequency) {
    case EKRecurrenceFrequencyDaily:
        schedule.repeatType = Schedule::kRepeatDaily;
        break;
    case EKRecurrenceFrequencyWeekly:
        schedule.repeatType = Schedule::kRepeatWeekly;
        schedule.repeatDay = weekdayCode(event.startDate);
        break;
    case EKRecurrenceFrequencyMonthly:
        schedule.repeatType = Schedule::kRepeatMonthly;
        schedule.repeatMonthDay = std::to_string(day.day);
        break;
    case EKRecurrenceFrequencyYearly:
        schedule.repeatType = Schedule::kRepeatYearly;
        schedule.repeatMonth = std::to_string(day.month - 1);
        schedule.repeatMonthDay = std::to_string(day.day);
        break;
    default:
        return;
    }
    schedule.repeatFrequency = rule->interval;
    if (rule->recurrenceEnd && rule->recurrenceEnd->endDate)
        schedule.repeatStopTime = *rule->recurrenceEnd->endDate;
}

}

std::shared_ptr<Calendar> EKEventManager::targetCalendar()
{
    auto calendars = storeInUse().listAllCalendars();
    return calendars.empty() ? nullptr : calendars.front();
}

void EKEventManager::scheduleFromEKEvent(const EKEvent& event, const Calendar& calendar, Schedule& schedule)
{
    schedule.calendarId = calendar.ID;
    schedule.calendarUuid = calendar.uuid;
    schedule.allDayEvent = event.allDay;
    if (event.allDay) {
        schedule.startTime = event.startDate.dateByAddingTimeInterval(kAllDayStartOffset);
        schedule.duration = 0;
    } else {
        schedule.startTime = event.startDate;
        schedule.duration = static_cast<std::int32_t>(std::trunc(event.endDate.timeIntervalSinceDate(event.startDate)));
    }
    // An empty title stays absent: the store names such a schedule.
    if (!event.title.empty())
        schedule.title = event.title;
    if (!event.notes.empty())
        schedule.description = event.notes;
    takeRule(event, schedule);
}

bool EKEventManager::importEKEvent(const EKEvent& event)
{
    auto calendar = targetCalendar();
    if (!calendar)
        return false;
    CalendarManager& store = storeInUse();
    Schedule schedule;
    scheduleFromEKEvent(event, *calendar, schedule);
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

int EKEventManager::importEKEvents(const std::vector<std::shared_ptr<EKEvent>>& events)
{
    std::unordered_map<std::string, std::string> seen;
    int count = 0;
    for (const auto& event : events) {
        if (!event || seen.contains(event->eventIdentifier))
            continue;
        bool imported = importEKEvent(*event);
        seen.emplace(event->eventIdentifier, "true");
        if (imported)
            ++count;
    }
    return count;
}

}
