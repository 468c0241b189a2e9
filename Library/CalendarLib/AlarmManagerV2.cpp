#include "Library/CalendarLib/AlarmManagerV2.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/MonthWeekDay.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"

#include <array>
#include <cstdlib>

namespace daymark {

namespace {

// 62 days: how far ahead instances get their notifications.
constexpr double kInstanceHorizon = 5356800;

struct Ringtone {
    const char* name;
    const char* sound;
};

constexpr std::array<Ringtone, 7> kRingtones { {
    { "Default ringtone", nullptr },
    { "Whistle ringtone", "口哨" },
    { "Guitar ringtone", "吉他" },
    { "Morning ringtone", "清早" },
    { "Mystery ringtone", "神秘" },
    { "Simple ringtone", "简洁" },
    { "Windbell ringtone", "风铃" },
} };

std::vector<std::string_view> tokensOf(const std::string& text)
{
    return ScheduleRepeatExpand::repeatFieldTokens(text);
}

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
    std::vector<ScheduleRepeat> commonRepeats;
    for (const auto& token : tokensOf(*schedule.repeatDay)) {
        const auto item = MonthWeekDay::fromToken(token);
        if (!item || item->week == 0)
            continue;
        ScheduleRepeat commonRepeat = commonRepeatOf(schedule, ScheduleRepeat::kWeekdayOrdinal);
        commonRepeat.setWeekDay(static_cast<std::uint64_t>(item->day));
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
    std::vector<ScheduleRepeat> commonRepeats;
    for (const auto& token : tokensOf(*schedule.repeatMonthDay)) {
        const int day = intValue(token);
        if (skipZero && day == 0)
            continue;
        ScheduleRepeat commonRepeat = commonRepeatOf(schedule, type);
        commonRepeat.setMonth(static_cast<std::uint64_t>(month));
        commonRepeat.setDay(static_cast<std::uint64_t>(std::abs(day)));
        commonRepeat.setBackwords(day < 0);
        commonRepeats.push_back(commonRepeat);
    }
    return commonRepeats;
}

struct Repeat {
    unsigned interval { 0 };
    std::optional<std::string> calendar;
};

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

std::string nidOf(std::uint64_t scheduleId, std::uint64_t alarmId)
{
    return formatString(
        "calDaymark-%llu-%llu", static_cast<unsigned long long>(scheduleId), static_cast<unsigned long long>(alarmId));
}

std::string soundOfIndex(std::int64_t index)
{
    // Only 0-6 are ever written; anything else plays the default.
    if (index <= 0 || index >= static_cast<std::int64_t>(kRingtones.size()))
        return kLocalNotificationDefaultSoundName;
    return formatString("%@.aiff", std::string(kRingtones[static_cast<std::size_t>(index)].sound));
}

}

AlarmManagerV2::AlarmManagerV2(Services& services, std::chrono::milliseconds idlePause)
    : m_services(services)
    , m_idlePause(idlePause)
{
}

AlarmManagerV2::~AlarmManagerV2()
{
    {
        std::lock_guard lock(m_registerCondition);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_registerThread.joinable())
        m_registerThread.join();
}

void AlarmManagerV2::registerAlarmWithScheduleId(std::uint64_t scheduleId, bool immediately)
{
    if (auto schedule = m_services.findSchedule(scheduleId))
        registerAlarmOfSchedule(schedule, immediately);
}

void AlarmManagerV2::registerAlarmOfSchedule(const std::shared_ptr<Schedule>& schedule, bool immediately)
{
    if (!schedule || !m_services.canScheduleLocalNotifications())
        return;
    if (!immediately) {
        std::lock_guard lock(m_registerCondition);
        m_scheduleCacheArray.push_back(schedule);
        if (!m_workerRunning)
            startRegisterThread();
        m_wake.notify_all();
        return;
    }
    AlarmList alarms;
    {
        std::lock_guard lock(m_registerCondition);
        alarms = m_services.findAlarmsOfSchedule(schedule->ID);
    }
    if (alarms.empty())
        return;
    // A rule without common repeats (no weekdays, an unknown type) registers nothing.
    const auto commonRepeats = splitScheduleToCommonRepeatType(*schedule);
    if (!commonRepeats || commonRepeats->empty())
        return;
    if (needsInstanceAlarms(*schedule, *commonRepeats)) {
        registerAlarmOfSchedule(*schedule, alarms);
        return;
    }
    for (const auto& commonRepeat : *commonRepeats) {
        const auto start = firstStartOfCommonRepeat(*schedule, commonRepeat);
        if (!start)
            continue;
        const Repeat repeat = notificationRepeatOf(commonRepeat.getRepeatType());
        for (const auto& alarm : alarms) {
            AlarmLocalNotification notification;
            notification.fireDate = start->dateByAddingTimeInterval(-60.0 * alarm->beforeMinutes);
            notification.alertBody = schedule->title.value_or("");
            notification.alertAction = NSLocalizedString("See detail", "");
            notification.soundName = kLocalNotificationDefaultSoundName;
            notification.repeatInterval = repeat.interval;
            notification.repeatCalendar = repeat.calendar;
            notification.nid = nidOf(schedule->ID, alarm->ID);
            m_services.scheduleLocalNotification(notification);
        }
    }
}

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
    for (const auto& commonRepeat : commonRepeats) {
        if (commonRepeat.getFrequence() != 1 || commonRepeat.getBackwords() || commonRepeat.getLimitCount() != 0
            || commonRepeat.getRepeatType() == ScheduleRepeat::kFallback
            || (schedule.repeatType == Schedule::kRepeatYearly
                && commonRepeat.getRepeatType() == ScheduleRepeat::kWeekdayOrdinal))
            return true;
    }
    return false;
}

void AlarmManagerV2::registerAlarmOfSchedule(const Schedule& schedule, const AlarmList& alarms)
{
    std::vector<std::shared_ptr<ScheduleForRegisterAlarm>> instances;
    {
        std::lock_guard lock(m_registerCondition);
        instances = m_services.findUnRegisterAlarmOfSchedule(
            schedule.ID, NSDate::date().dateByAddingTimeInterval(kInstanceHorizon));
    }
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
    if (!(fireDate > NSDate::date()))
        return;
    AlarmLocalNotification notification;
    notification.fireDate = fireDate;
    notification.timeZone = NSTimeZone::systemTimeZone().name();
    const std::string title = instance.title.value_or("");
    if (instance.isAllDayEvent()) {
        notification.alertBody = formatString("%@ %@", NSLocalizedString("All day", ""), title);
    } else {
        const DateInformation fire = dateInformation(fireDate);
        notification.alertBody = formatString("%02d:%02d %@", fire.hour, fire.minute, title);
    }
    notification.alertAction = NSLocalizedString("See detail", "");
    notification.repeatInterval = repeatInterval;
    notification.soundName = soundOfIndex(NSUserDefaults::standardUserDefaults().integerForKey("sound_index"));
    notification.applicationIconBadgeNumber = 1;
    notification.nid = nidOf(instance.ID, alarm.ID);
    m_services.scheduleLocalNotification(notification);
}

void AlarmManagerV2::startRegisterThread()
{
    // Called with the lock held. A finished worker only has its last log
    // line left to write.
    if (m_registerThread.joinable())
        m_registerThread.join();
    m_leisureCount = 0;
    m_workerRunning = true;
    m_registerThread = std::thread([this] { registerAlarmRunLoopThread(); });
}

void AlarmManagerV2::registerAlarmRunLoopThread()
{
    NSLog("register alarm thread start");
    std::unique_lock lock(m_registerCondition);
    while (!m_stopping) {
        if (!m_scheduleCacheArray.empty()) {
            auto schedule = m_scheduleCacheArray.front();
            m_scheduleCacheArray.pop_front();
            m_leisureCount = 0;
            lock.unlock();
            registerAlarmOfSchedule(schedule, true);
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_stopping; });
            continue;
        }
        if (++m_leisureCount >= kIdlePasses)
            break;
        m_wake.wait_for(lock, m_idlePause, [this] { return m_stopping || !m_scheduleCacheArray.empty(); });
    }
    // Decided under the lock, so a request queued from now on starts a new
    // worker.
    m_workerRunning = false;
    lock.unlock();
    NSLog("register alarm thread finished");
}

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

std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatBySolarDayToCommonRepeatType(const Schedule& schedule)
{
    return { commonRepeatOf(schedule, ScheduleRepeat::kDay) };
}

std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatBySolarWeekToCommonRepeatType(const Schedule& schedule)
{
    std::vector<ScheduleRepeat> commonRepeats;
    if (!isRepeatFieldExisted(schedule.repeatDay))
        return commonRepeats;
    for (const auto& token : tokensOf(*schedule.repeatDay)) {
        ScheduleRepeat commonRepeat = commonRepeatOf(schedule, ScheduleRepeat::kWeekday);
        commonRepeat.setWeekDay(static_cast<std::uint64_t>(weekdayFromName(token)));
        commonRepeats.push_back(commonRepeat);
    }
    return commonRepeats;
}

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
    if (!isRepeatFieldExisted(schedule.repeatMonth))
        return {};
    if (isRepeatFieldExisted(schedule.repeatMonthDay))
        return monthDayRepeats(schedule, ScheduleRepeat::kYearDay, intValue(*schedule.repeatMonth) + 1, false);
    if (isRepeatFieldExisted(schedule.repeatDay))
        return weekdayOrdinalRepeats(schedule);
    return {};
}

std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatByLunarMonthToCommonRepeatType(const Schedule& schedule)
{
    if (!isRepeatFieldExisted(schedule.repeatMonthDay))
        return {};
    return monthDayRepeats(schedule, ScheduleRepeat::kLunarMonthDay, 0, true);
}

std::vector<ScheduleRepeat> AlarmManagerV2::splitScheduleRpeatByLunarYearToCommonRepeatType(const Schedule& schedule)
{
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

std::string AlarmManagerV2::getRepeatCalendar(const std::string& text)
{
    return caseInsensitiveCompare(text, "L") == NSOrderedSame ? NSChineseCalendar : NSGregorianCalendar;
}

std::vector<std::string> AlarmManagerV2::getNotifSoundNameArray()
{
    std::vector<std::string> names;
    for (const auto& ringtone : kRingtones)
        names.push_back(NSLocalizedString(ringtone.name, ""));
    return names;
}

std::vector<std::string> AlarmManagerV2::getNotifSoundFileameArray()
{
    std::vector<std::string> sounds;
    for (const auto& ringtone : kRingtones)
        sounds.push_back(ringtone.sound ? ringtone.sound : kLocalNotificationDefaultSoundName);
    return sounds;
}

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
    rule.repeatFrequency = 1;
    rule.repeatCount = 1;
    const auto day = static_cast<int>(commonRepeat.getDay());
    const auto month = std::to_string(static_cast<int>(commonRepeat.getMonth()) - 1);
    const std::string weekdayName(weekdayNameOf(static_cast<int>(commonRepeat.getWeekDay())));
    switch (commonRepeat.getRepeatType()) {
    case ScheduleRepeat::kNone:
    case ScheduleRepeat::kDay:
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
    const auto copies
        = ScheduleRepeatExpand().expandSchedule(rule, from, from.dateByAddingTimeInterval(10 * 366 * 86400.0));
    if (!copies || copies->empty())
        return std::nullopt;
    return copies->front()->startTime;
}

}
