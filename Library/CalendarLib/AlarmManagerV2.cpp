/*
 * Registers a schedule's alarms either as notifications that the platform repeats by itself or,
 * where it cannot express the rule, as one notification per stored instance. The rule is split
 * into common repeats, one for each usable weekday or month-day token, and needsInstanceAlarms
 * then picks one of the two ways for the whole schedule. The store and the notification center are
 * reached through Services. StoreServices forwards to AlarmManager's registration mutex and
 * cancelling, and both managers write the same nids, so a registration by either replaces the
 * other's notifications.
 */
#include "Library/CalendarLib/AlarmManagerV2.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/MonthWeekDay.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/Text.h"
#include "platform/kits/LocalNotifications.h"

#include <cstdlib>

namespace daymark {

namespace {

// The tokens are views, so the field's text must stay alive and unchanged while they are used.
std::vector<std::string_view> tokensOf(const std::string& text)
{
    return ScheduleRepeatExpand::repeatFieldTokens(text);
}

// Carries over only the type, frequency and count. The callers add the day, week and month that
// their type needs.
ScheduleRepeat commonRepeatOf(const Schedule& schedule, ScheduleRepeat::Type type)
{
    ScheduleRepeat commonRepeat(0, type);
    commonRepeat.setFrequence(static_cast<std::uint64_t>(schedule.repeatFrequency));
    commonRepeat.setLimitCount(static_cast<std::uint64_t>(schedule.repeatCount));
    return commonRepeat;
}

// Common repeats of the week-and-weekday tokens of a monthly or yearly rule.
std::vector<ScheduleRepeat> weekdayOrdinalRepeats(const Schedule& schedule)
{
    // The caller must have checked that repeatDay is set, as it is dereferenced here. The tokens'
    // month is not known at this point, so a yearly rule's month is left out of the result.
    std::vector<ScheduleRepeat> commonRepeats;
    for (const auto& token : tokensOf(*schedule.repeatDay)) {
        const auto item = MonthWeekDay::fromToken(token);
        // A token that does not parse, or that names no week of the month, is dropped without
        // affecting the others.
        if (!item || item->week == 0)
            continue;
        ScheduleRepeat commonRepeat = commonRepeatOf(schedule, ScheduleRepeat::kWeekdayOrdinal);
        commonRepeat.setWeekDay(static_cast<std::uint64_t>(item->day));
        // The setters take unsigned values, so the sign is stored apart: week -1 becomes week 1
        // with the backwards flag, and that flag later sends the schedule to instance alarms.
        commonRepeat.setWeek(static_cast<std::uint64_t>(std::abs(item->week)));
        commonRepeat.setBackwords(item->week < 0);
        commonRepeats.push_back(commonRepeat);
    }
    return commonRepeats;
}

// Common repeats of the month-day tokens; zero days are skipped where `skipZero`.
std::vector<ScheduleRepeat> monthDayRepeats(
    const Schedule& schedule, ScheduleRepeat::Type type, int month, bool skipZero)
{
    // Needs repeatMonthDay to be set. `month` counts from 1 for yearly rules and is 0 for monthly
    // ones, which do not use it.
    std::vector<ScheduleRepeat> commonRepeats;
    for (const auto& token : tokensOf(*schedule.repeatMonthDay)) {
        const int day = intValue(token);
        if (skipZero && day == 0)
            continue;
        ScheduleRepeat commonRepeat = commonRepeatOf(schedule, type);
        commonRepeat.setMonth(static_cast<std::uint64_t>(month));
        // Day -1 is kept as day 1 counted backwards. Casting the negative number itself to
        // unsigned would give a huge value instead.
        commonRepeat.setDay(static_cast<std::uint64_t>(std::abs(day)));
        commonRepeat.setBackwords(day < 0);
        commonRepeats.push_back(commonRepeat);
    }
    return commonRepeats;
}

// How the platform should repeat one notification. Interval 0 means that it fires once.
struct Repeat {
    unsigned interval { 0 };
    std::optional<std::string> calendar;
};

// Solar and lunar rules share the month and year units and differ only in the calendar that counts
// them. A type not listed yields no repeat and no calendar; needsInstanceAlarms keeps kFallback
// from getting this far.
Repeat notificationRepeatOf(std::int32_t type)
{
    switch (type) {
    case ScheduleRepeat::kNone:
        return { 0, NSGregorianCalendar };
    case ScheduleRepeat::kDay:
        return { NSDayCalendarUnit, NSGregorianCalendar };
    case ScheduleRepeat::kWeekday:
        return { NSWeekdayCalendarUnit, NSGregorianCalendar };
    case ScheduleRepeat::kMonthDay:
        return { NSMonthCalendarUnit, NSGregorianCalendar };
    case ScheduleRepeat::kWeekdayOrdinal:
        return { NSWeekdayOrdinalCalendarUnit, NSGregorianCalendar };
    case ScheduleRepeat::kYearDay:
        return { NSYearCalendarUnit, NSGregorianCalendar };
    case ScheduleRepeat::kLunarMonthDay:
        return { NSMonthCalendarUnit, NSChineseCalendar };
    case ScheduleRepeat::kLunarYearDay:
        return { NSYearCalendarUnit, NSChineseCalendar };
    default:
        return {};
    }
}

}

// Holds references only, so the three objects must outlive this one.
AlarmManagerV2::StoreServices::StoreServices(
    CalendarManager& calendarManager, AlarmManager& registrar, LocalNotificationCenter& notifications)
    : m_calendarManager(calendarManager)
    , m_registrar(registrar)
    , m_notifications(notifications)
{
}

std::shared_ptr<Schedule> AlarmManagerV2::StoreServices::findSchedule(std::uint64_t scheduleId)
{
    return m_calendarManager.findSchedule(scheduleId);
}

AlarmList AlarmManagerV2::StoreServices::findAlarmsOfSchedule(std::uint64_t scheduleId)
{
    return m_calendarManager.findAlarmsOfSchedule(scheduleId);
}

std::vector<std::shared_ptr<ScheduleForRegisterAlarm>> AlarmManagerV2::StoreServices::findUnRegisterAlarmOfSchedule(
    std::uint64_t scheduleId, NSDate toDate)
{
    return m_calendarManager.findUnRegisterAlarmOfSchedule(scheduleId, toDate);
}

void AlarmManagerV2::StoreServices::scheduleLocalNotification(const std::shared_ptr<UILocalNotification>& notification)
{
    m_notifications.scheduleLocalNotification(notification);
}

// Hands out AlarmManager's own mutex, not a second one. With separate mutexes the two managers
// could cancel and register the same schedule at the same time.
std::unique_lock<std::mutex> AlarmManagerV2::StoreServices::lockRegistration()
{
    return m_registrar.lockRegistration();
}

void AlarmManagerV2::StoreServices::cancelLocalNotificationsOfSchedule(std::uint64_t scheduleId)
{
    // The variant for lock holders is needed, because cancelLocked is called with the registration
    // lock taken; the public cancel would lock the same mutex again.
    m_registrar.cancelNotificationsOfScheduleLocked(scheduleId);
}

AlarmManagerV2::AlarmManagerV2(Services& services, RegisterWorkerTimings timings)
    : m_services(services)
    , m_registerThread(timings)
{
}

// The schedule is looked up on the caller's thread even when the registration is queued. An id
// with no schedule is ignored, and notifications it may still have are left alone.
void AlarmManagerV2::registerAlarmWithScheduleId(std::uint64_t scheduleId, bool immediately)
{
    if (auto schedule = m_services.findSchedule(scheduleId))
        registerAlarmOfSchedule(schedule, immediately);
}

// Unless `immediately` is set, it queues itself with that flag on, so the job repeats the
// permission check and does the work on the worker. The job shares the schedule object instead of
// reading it again, so changes the caller makes to that object can still show in the result.
void AlarmManagerV2::registerAlarmOfSchedule(const std::shared_ptr<Schedule>& schedule, bool immediately)
{
    if (!schedule || !m_services.canScheduleLocalNotifications())
        return;
    if (!immediately) {
        m_registerThread.enqueue({ [this, schedule] { registerAlarmOfSchedule(schedule, true); } });
        return;
    }
    // The schedule's notifications are replaced as a whole: a schedule
    // whose alarms are gone keeps none.
    auto registering = m_services.lockRegistration();
    cancelLocked(schedule->ID);
    AlarmList alarms;
    {
        // This mutex covers just the read from the store. It is taken inside the registration lock
        // here and in registerInstanceAlarmsLocked, and that order has to be kept to avoid a
        // deadlock.
        std::lock_guard lock(m_registerCondition);
        alarms = m_services.findAlarmsOfSchedule(schedule->ID);
    }
    if (alarms.empty())
        return;
    // A rule without common repeats (no weekdays, an unknown type) registers nothing.
    const auto commonRepeats = splitScheduleToCommonRepeatType(*schedule);
    if (!commonRepeats || commonRepeats->empty())
        return;
    // The choice covers the schedule as a whole. The stored instances already include the days of
    // all its tokens, so mixing in platform repeats for some of them would ring twice.
    if (needsInstanceAlarms(*schedule, *commonRepeats)) {
        registerInstanceAlarmsLocked(*schedule, alarms);
        return;
    }
    for (const auto& commonRepeat : *commonRepeats) {
        const auto start = firstStartOfCommonRepeat(*schedule, commonRepeat);
        // A common repeat with no occurrence in the searched span is left out; the remaining ones
        // are still registered.
        if (!start)
            continue;
        const Repeat repeat = notificationRepeatOf(commonRepeat.getRepeatType());
        for (const auto& alarm : alarms) {
            auto notification = std::make_shared<UILocalNotification>();
            // Only the first firing is moved ahead by the alarm's minutes. The platform counts its
            // repeats from this date, so the later firings keep the same distance.
            notification->fireDate = start->dateByAddingTimeInterval(-60.0 * alarm->beforeMinutes);
            notification->alertBody = schedule->title.value_or("");
            notification->alertAction = NSLocalizedString("See detail", "");
            notification->soundName = UILocalNotificationDefaultSoundName;
            notification->repeatInterval = repeat.interval;
            notification->repeatCalendar = repeat.calendar;
            // The nid names the schedule and the alarm but not the common repeat. A rule for two
            // weekdays with one alarm therefore gives two notifications with the same nid, and
            // cancelling by prefix removes both.
            notification->userInfo["nid"] = AlarmManager::alarmNid(schedule->ID, alarm->ID);
            m_services.scheduleLocalNotification(notification);
        }
    }
}

// True when a platform repeat would not give the same series. A plain daily rule with frequency 1,
// count 0 and no end returns false, and every second day returns true. A stop time of exactly 0
// seconds since 1970 counts as no end.
bool AlarmManagerV2::needsInstanceAlarms(
    const Schedule& schedule, const std::vector<ScheduleRepeat>& commonRepeats) const
{
    // The common repeats hold the frequency and the count in 8 bits each, so the
    // schedule's own values decide; a series with an end, and a yearly rule
    // by weekday (the platform can only repeat that monthly), need the
    // instances too.
    if (schedule.repeatFrequency != 1 || schedule.repeatCount != 0 || schedule.isRepeatFinished()
        || (schedule.repeatType != Schedule::kRepeatNone && schedule.repeatStopTime
            && schedule.repeatStopTime->timeIntervalSince1970() != 0))
        return true;
    // A lunar yearly rule begun in a leap month repeats on that leap month
    // only in the years that have it, which the platform's yearly Chinese
    // repeat cannot say.
    if (schedule.repeatType == Schedule::kRepeatLunarYearly && schedule.startTime) {
        // Only the leap flag of the first day matters. If no lunar date is found for it, the
        // checks below decide.
        const auto first = LunarCalendar::lunarDateOfDay(localDayOf(*schedule.startTime));
        if (first && first->leap)
            return true;
    }
    // One common repeat the platform cannot express is enough. The second Tuesday of each month
    // passes, while the last one, being counted backwards, does not.
    for (const auto& commonRepeat : commonRepeats) {
        if (commonRepeat.getFrequence() != 1 || commonRepeat.getBackwords() || commonRepeat.getLimitCount() != 0
            || commonRepeat.getRepeatType() == ScheduleRepeat::kFallback
            || (schedule.repeatType == Schedule::kRepeatYearly
                && commonRepeat.getRepeatType() == ScheduleRepeat::kWeekdayOrdinal))
            return true;
    }
    return false;
}

// Registers per instance whatever the rule, on the caller's thread and with the alarms the caller
// supplies. Since the old notifications are cancelled first, an empty list leaves the schedule
// with none.
void AlarmManagerV2::registerAlarmOfSchedule(const Schedule& schedule, const AlarmList& alarms)
{
    auto registering = m_services.lockRegistration();
    cancelLocked(schedule.ID);
    registerInstanceAlarmsLocked(schedule, alarms);
}

// Has a mutex of its own, so the hook can be replaced while a registration is under way; a call
// that has already copied the old hook still runs it.
void AlarmManagerV2::setAfterCancelHook(std::function<void(std::uint64_t scheduleId)> hook)
{
    std::lock_guard lock(m_hookMutex);
    m_afterCancel = std::move(hook);
}

// The caller must hold the registration lock. The hook is copied out so that it runs without
// m_hookMutex, but it still runs inside the registration and must not wait for another one.
void AlarmManagerV2::cancelLocked(std::uint64_t scheduleId)
{
    m_services.cancelLocalNotificationsOfSchedule(scheduleId);
    std::function<void(std::uint64_t)> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_afterCancel;
    }
    if (hook)
        hook(scheduleId);
}

// Expects the lock to be held and the old notifications to be cancelled already; without that, the
// same alarms would be scheduled twice.
void AlarmManagerV2::registerInstanceAlarmsLocked(const Schedule& schedule, const AlarmList& alarms)
{
    std::vector<std::shared_ptr<ScheduleForRegisterAlarm>> instances;
    {
        std::lock_guard lock(m_registerCondition);
        instances = m_services.findUnRegisterAlarmOfSchedule(
            schedule.ID, NSDate::date().dateByAddingTimeInterval(AlarmManager::kRegisterHorizon));
    }
    // Pairs each instance with each alarm, so 3 instances and 2 alarms give at most 6
    // notifications, less those whose fire time has passed.
    for (const auto& instance : instances) {
        for (const auto& alarm : alarms)
            registerLocalNotificationWithAlam(*alarm, *instance, 0);
    }
}

void AlarmManagerV2::registerLocalNotificationWithAlam(
    const Alarm& alarm, const ScheduleForRegisterAlarm& instance, unsigned repeatInterval)
{
    if (!instance.startTime)
        return;
    const NSDate fireDate = instance.startTime->dateByAddingTimeInterval(-60.0 * alarm.beforeMinutes);
    // Unlike in AlarmManager, a fire time that is not ahead is dropped here even when a repeat
    // interval is given.
    if (!(fireDate > NSDate::date()))
        return;
    // No all-day alarm time here: every instance counts from its start.
    m_services.scheduleLocalNotification(AlarmManager::alarmNotification(instance, alarm, fireDate, repeatInterval));
}

// No value means a repeat type that is not handled, and an empty list means a known type without
// usable tokens. The registration treats both alike and schedules nothing.
std::optional<std::vector<ScheduleRepeat>> AlarmManagerV2::splitScheduleToCommonRepeatType(const Schedule& schedule)
{
    switch (schedule.repeatType) {
    case Schedule::kRepeatNone:
        return splitScheduleRpeatNoneToCommonRepeatType(schedule);
    case Schedule::kRepeatDaily:
        return splitScheduleRpeatBySolarDayToCommonRepeatType(schedule);
    case Schedule::kRepeatWeekly:
        return splitScheduleRpeatBySolarWeekToCommonRepeatType(schedule);
    case Schedule::kRepeatMonthly:
        return splitScheduleRpeatBySolarMonthToCommonRepeatType(schedule);
    case Schedule::kRepeatYearly:
        return splitScheduleRpeatBySolarYearToCommonRepeatType(schedule);
    case Schedule::kRepeatLunarMonthly:
        return splitScheduleRpeatByLunarMonthToCommonRepeatType(schedule);
    case Schedule::kRepeatLunarYearly:
        return splitScheduleRpeatByLunarYearToCommonRepeatType(schedule);
    default:
        return std::nullopt;
    }
}

std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatNoneToCommonRepeatType(const Schedule& schedule)
{
    return { commonRepeatOf(schedule, ScheduleRepeat::kNone) };
}

// A daily rule has no tokens to split, so it is a single common repeat.
std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatBySolarDayToCommonRepeatType(const Schedule& schedule)
{
    return { commonRepeatOf(schedule, ScheduleRepeat::kDay) };
}

std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatBySolarWeekToCommonRepeatType(const Schedule& schedule)
{
    std::vector<ScheduleRepeat> commonRepeats;
    // The field is dereferenced just below, so an unset one has to leave here. The empty result
    // means no alarm is registered.
    if (!isRepeatFieldExisted(schedule.repeatDay))
        return commonRepeats;
    for (const auto& token : tokensOf(*schedule.repeatDay)) {
        ScheduleRepeat commonRepeat = commonRepeatOf(schedule, ScheduleRepeat::kWeekday);
        commonRepeat.setWeekDay(static_cast<std::uint64_t>(weekdayFromName(token)));
        commonRepeats.push_back(commonRepeat);
    }
    return commonRepeats;
}

// Month days take precedence: when they are present, the weekday field is not looked at.
std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatBySolarMonthToCommonRepeatType(const Schedule& schedule)
{
    if (isRepeatFieldExisted(schedule.repeatMonthDay))
        return monthDayRepeats(schedule, ScheduleRepeat::kMonthDay, 0, false);
    if (isRepeatFieldExisted(schedule.repeatDay))
        return weekdayOrdinalRepeats(schedule);
    return {};
}

std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatBySolarYearToCommonRepeatType(const Schedule& schedule)
{
    // A yearly rule without a month has no date to repeat on, so it gives nothing even if days are
    // set.
    if (!isRepeatFieldExisted(schedule.repeatMonth))
        return {};
    // repeatMonth counts from 0 and the common repeat from 1: a stored "2" becomes 3, and
    // firstStartOfCommonRepeat subtracts 1 again when it rebuilds the rule.
    if (isRepeatFieldExisted(schedule.repeatMonthDay))
        return monthDayRepeats(schedule, ScheduleRepeat::kYearDay, intValue(*schedule.repeatMonth) + 1, false);
    // These repeats carry no month and alone would mean every month. needsInstanceAlarms sends a
    // yearly rule by weekday to instance alarms, so they are not scheduled as they stand.
    if (isRepeatFieldExisted(schedule.repeatDay))
        return weekdayOrdinalRepeats(schedule);
    return {};
}

std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatByLunarMonthToCommonRepeatType(const Schedule& schedule)
{
    if (!isRepeatFieldExisted(schedule.repeatMonthDay))
        return {};
    // Zero days are skipped for lunar rules. If all tokens are zero the list is empty and nothing
    // is registered.
    return monthDayRepeats(schedule, ScheduleRepeat::kLunarMonthDay, 0, true);
}

std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatByLunarYearToCommonRepeatType(const Schedule& schedule)
{
    // Both fields are needed, since each is dereferenced for the month and the days below.
    if (!isRepeatFieldExisted(schedule.repeatMonth) || !isRepeatFieldExisted(schedule.repeatMonthDay))
        return {};
    return monthDayRepeats(schedule, ScheduleRepeat::kLunarYearDay, intValue(*schedule.repeatMonth) + 1, true);
}

bool AlarmManagerV2::isRepeatFieldExisted(const OptionalText& field)
{
    return ScheduleRepeatExpand::isRepeatFieldExisted(field);
}

int AlarmManagerV2::weekDayFromWeekDayStr(const std::string& text)
{
    return weekdayFromName(text);
}

// "L" in either case selects the Chinese calendar, and any other text the Gregorian one.
std::string AlarmManagerV2::getRepeatCalendar(const std::string& text)
{
    return caseInsensitiveCompare(text, "L") == NSOrderedSame ? NSChineseCalendar : NSGregorianCalendar;
}

std::vector<std::string> AlarmManagerV2::getNotifSoundNameArray()
{
    return AlarmManager::getNotifSoundNameArray();
}

std::vector<std::string> AlarmManagerV2::getNotifSoundFileameArray()
{
    return AlarmManager::getNotifSoundFileameArray();
}

// Finds where the platform should start counting. A weekly rule begun on a Monday but set for
// Wednesday must start on the Wednesday, or the platform would repeat the wrong weekday.
std::optional<NSDate> AlarmManagerV2::firstStartOfCommonRepeat(
    const Schedule& schedule, const ScheduleRepeat& commonRepeat)
{
    if (!schedule.startTime)
        return std::nullopt;
    // The common repeat read back as a rule of its own, expanded from the start
    // until its first occurrence (a Feb 29 or a lunar 30th can be years
    // away).
    Schedule rule;
    rule.startTime = schedule.startTime;
    // Frequency 1 loses nothing, because schedules with a larger step have gone to instance alarms
    // by now. Count 1 ends the expansion at its first occurrence.
    rule.repeatFrequency = 1;
    rule.repeatCount = 1;
    const auto day = static_cast<int>(commonRepeat.getDay());
    // Back to the stored form that counts from 0. A monthly rule has month 0 and gets "-1" here,
    // which is harmless because only the yearly cases use this text.
    const auto month = std::to_string(static_cast<int>(commonRepeat.getMonth()) - 1);
    const std::string weekdayName(weekdayNameOf(static_cast<int>(commonRepeat.getWeekDay())));
    switch (commonRepeat.getRepeatType()) {
    case ScheduleRepeat::kNone:
    case ScheduleRepeat::kDay:
        // One-off and daily rules begin at the schedule's own start, so no expansion is needed.
        return schedule.startTime;
    case ScheduleRepeat::kWeekday:
        rule.repeatType = Schedule::kRepeatWeekly;
        rule.repeatDay = weekdayName;
        break;
    case ScheduleRepeat::kMonthDay:
        rule.repeatType = Schedule::kRepeatMonthly;
        rule.repeatMonthDay = std::to_string(day);
        break;
    case ScheduleRepeat::kWeekdayOrdinal:
        rule.repeatType = Schedule::kRepeatMonthly;
        // Joins week and weekday name into one token, the form MonthWeekDay reads. No sign is
        // written, as backwards weeks are registered by instance and do not take this path.
        rule.repeatDay = std::to_string(commonRepeat.getWeek()) + weekdayName;
        break;
    case ScheduleRepeat::kYearDay:
        rule.repeatType = Schedule::kRepeatYearly;
        rule.repeatMonth = month;
        rule.repeatMonthDay = std::to_string(day);
        break;
    case ScheduleRepeat::kLunarMonthDay:
        rule.repeatType = Schedule::kRepeatLunarMonthly;
        rule.repeatMonthDay = std::to_string(day);
        break;
    case ScheduleRepeat::kLunarYearDay:
        rule.repeatType = Schedule::kRepeatLunarYearly;
        rule.repeatMonth = month;
        rule.repeatMonthDay = std::to_string(day);
        break;
    default:
        return std::nullopt;
    }
    const NSDate from = *schedule.startTime;
    // The span is 10 * 366 = 3660 days. It covers the longest gap between two 29 Februaries, the
    // eight years around a century year without one, such as 2096 to 2104.
    const auto copies
        = ScheduleRepeatExpand().expandSchedule(rule, from, from.dateByAddingTimeInterval(10 * 366 * 86400.0));
    // Nothing found in the span is reported as no start, and the caller then skips this common
    // repeat.
    if (!copies || copies->empty())
        return std::nullopt;
    return copies->front()->startTime;
}

}
