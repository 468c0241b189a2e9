/*
 * Keeps the platform's local notifications in step with the stored alarms and instances of
 * schedules. A registration is one step under the registration mutex: cancel a schedule's
 * notifications by nid, read its alarms and its instances up to the horizon, then schedule a
 * notification for each pair whose fire time is ahead. Calls that name schedules by id do this in
 * a job on the worker thread; the overload given instance dates does it on the caller's thread.
 * Stored expansions are resumed before the mutex is taken, because an expansion registers through
 * the same mutex.
 */
#include "Library/CalendarLib/AlarmManager.h"

#include "Library/CalendarLib/AlarmZoneChange.h"
#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ExpandRepeatSchedule.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/kits/LocalNotifications.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace daymark {

namespace {

// The alarm's id in a notification's user information, read in place.
const std::string* nidTextOfNotification(const UILocalNotification& notification)
{
    // The returned pointer refers into the notification's own userInfo, so it must not outlive
    // that entry. Callers have to test it for null, since a notification may carry no nid.
    const auto it = notification.userInfo.find("nid");
    return it == notification.userInfo.end() ? nullptr : it->second.text();
}

// One row of the ringtone table. The name is a key for NSLocalizedString, not the text to show.
struct Ringtone {
    const char* name;
    // The file name without ".aiff"; none for the platform's default.
    const char* sound;
};

// A row's position is the stored "sound_index", so moving or inserting rows changes the sound that
// saved settings select. Only row 0 may have a null sound: soundNameOfIndex builds a std::string
// from the sound of the other rows, which is undefined for null.
constexpr std::array<Ringtone, 7> kRingtones { {
    { "Default ringtone", nullptr },
    { "Whistle ringtone", "口哨" },
    { "Guitar ringtone", "吉他" },
    { "Morning ringtone", "清早" },
    { "Mystery ringtone", "神秘" },
    { "Simple ringtone", "简洁" },
    { "Windbell ringtone", "风铃" },
} };

// The start is passed apart from the schedule, so one schedule can stand for any of its instances.
// Only the fields that fireDateOf and alarmNotification read are filled in.
ScheduleForRegisterAlarm occurrenceOf(const Schedule& schedule, OptionalDate start)
{
    ScheduleForRegisterAlarm occurrence;
    occurrence.ID = schedule.ID;
    occurrence.title = schedule.title;
    occurrence.startTime = start;
    occurrence.allDayEvent = schedule.allDayEvent;
    return occurrence;
}

}

AlarmManager::AlarmManager(World& world)
    : AlarmManager(CalendarManager::defaultManager(), world.service<LocalNotificationCenter>())
{
}

// The all-day time is read from the defaults once, here; a later change reaches this manager only
// through setAllDayEventAlarm. The worker is the last member declared, so it is built after, and
// destroyed before, the mutexes and hooks that its jobs use.
AlarmManager::AlarmManager(
    CalendarManager& calendarManager, LocalNotificationCenter& notifications, RegisterWorkerTimings timings)
    : m_calendarManager(calendarManager)
    , m_notifications(notifications)
    , m_allDayEventAlarm(
          allDayEventAlarmFromText(NSUserDefaults::standardUserDefaults().stringForKey("all-day-event-alarm-time")))
    , m_registerThread(timings)
{
}

AlarmManager& AlarmManager::getDefaultManager()
{
    return World::current().service<AlarmManager>();
}

// "7:05" gives 7 * 3600 + 5 * 60 = 25500. "24:00" fails the hour check and "8:30:00" splits into
// three parts, so both give the default 32400, while "0:00" is accepted as 0.
std::int32_t AlarmManager::allDayEventAlarmFromText(const std::optional<std::string>& text)
{
    if (!text)
        return kDefaultAllDayEventAlarm;
    const auto parts = componentsSeparatedByString(*text, ":");
    if (parts.size() != 2)
        return kDefaultAllDayEventAlarm;
    // Read wide and checked before multiplying: a huge hour would overflow
    // the seconds. A time outside the day is refused.
    const std::int64_t hours = longLongValue(parts[0]);
    const std::int64_t minutes = longLongValue(parts[1]);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
        return kDefaultAllDayEventAlarm;
    return static_cast<std::int32_t>(hours * 3600 + minutes * 60);
}

// Passes no finishedAsStored, so the job writes the registration's date and state whatever it
// finds.
void AlarmManager::registerAlarmOfSchedule(std::uint64_t scheduleId)
{
    m_registerThread.enqueue({ [this, scheduleId] { registerAlarmOfScheduleThread(scheduleId); } });
}

void AlarmManager::registerAlarmOfSavedSchedule(std::uint64_t scheduleId, bool finishedAsStored)
{
    m_registerThread.enqueue(
        { [this, scheduleId, finishedAsStored] { registerAlarmOfScheduleThread(scheduleId, finishedAsStored); } });
}

void AlarmManager::registerAlarmsOfStoredSchedules(std::vector<std::uint64_t> scheduleIds)
{
    if (scheduleIds.empty())
        return;
    m_registerThread.enqueue(
        { [this, ids = std::move(scheduleIds)] { registerAllAlarmsTogether(ids, false); } });
}

// Both ends of the window count. With now at 10:00 on 1 March, an instance at 08:00 that day still
// makes the registration unfinished, while one on 3 May lies past the 62 days and does not. A save
// stores this answer, so it has to agree with what the worker works out from the rows; where they
// differ, the worker writes to the store a second time.
bool AlarmManager::registrationFinished(const std::vector<NSDate>& instances, bool hasAlarms, NSDate now)
{
    if (!hasAlarms)
        return true;
    const NSDate from = getDatePart(now);
    const NSDate horizon = now.dateByAddingTimeInterval(kRegisterHorizon);
    return std::none_of(instances.begin(), instances.end(),
        [&](NSDate start) { return !(start < from) && !(start > horizon); });
}

// The ids are looked up on the caller's thread; only the registration itself goes to the worker.
void AlarmManager::registerAllAlarm()
{
    registerAllAlarmThread();
}

// Takes the id lookup off the caller's thread as well. The new thread holds a bare `this`, so the
// manager must outlive it.
void AlarmManager::registerAllAlarmInNewThread()
{
    NSThread::detachNewThread([this] { registerAllAlarmThread(); }, "register all alarms");
}

void AlarmManager::registerAllAlarmThread()
{
    // When no id is found the expansions are not resumed either, because that happens inside the
    // job.
    auto ids = m_calendarManager.findUnRegisterScheduleIdSinceDate(
        NSDate::date().dateByAddingTimeInterval(kRegisterHorizon));
    // Nothing to register starts no worker. Else one job for the whole
    // pass: a job per schedule read a full home's alarms and instances in
    // some five statements per schedule, at every launch.
    if (!ids.empty())
        m_registerThread.enqueue({ [this, ids = std::move(ids)] { registerAllAlarmsTogether(ids); } });
}

// Gives each schedule the result registerAlarmOfScheduleThread would, but with grouped reads, one
// walk over the notifications and one update at the end. Any change to the rules of one of the two
// has to be made in the other.
void AlarmManager::registerAllAlarmsTogether(const std::vector<std::uint64_t>& ids, bool resumeEvery)
{
    const NSDate now = NSDate::date();
    const NSDate horizon = now.dateByAddingTimeInterval(kRegisterHorizon);
    // The resume must stay ahead of lockRegistration. An expansion registers what it adds and
    // takes the mutex for that, and std::mutex is not recursive, so resuming with the lock held
    // would block this thread on itself.
    if (resumeEvery)
        ScheduleRepeatExpandV2::getDefaultExpander().resumeAllScheduleExpand(horizon);
    else
        ScheduleRepeatExpandV2::getDefaultExpander().resumeSchedulesExpand(ids, horizon);
    // Cancelled and read under the lock, in the order of a schedule's own
    // pass: an expansion that registers meanwhile is not undone with rows
    // read before it.
    auto registering = lockRegistration();
    cancelNotificationsOfSchedulesLocked({ ids.begin(), ids.end() });
    // The hook runs once per schedule, with the lock held and before any alarm row is read, as in
    // the pass for a single schedule.
    for (const auto scheduleId : ids)
        afterCancel(scheduleId);
    const auto alarmsOf = m_calendarManager.findNotDeletedAlarmsOfSchedules(ids);
    std::vector<std::uint64_t> withAlarms;
    // Only schedules with a live alarm are asked for instances. The others end up in neither map
    // and count as finished below.
    for (const auto& [scheduleId, alarms] : alarmsOf)
        withAlarms.push_back(scheduleId);
    const auto instancesOf = m_calendarManager.findUnRegisterAlarmOfSchedules(withAlarms, horizon);
    std::vector<std::uint64_t> finished;
    std::vector<std::uint64_t> unfinished;
    // Sorts the ids by whether a later pass has work left. With ids 4, 5 and 6, alarms for 4 and 5
    // and instances for 4 alone, 4 is registered and goes to unfinished, while 5 and 6 go to
    // finished.
    for (const auto scheduleId : ids) {
        const auto alarms = alarmsOf.find(scheduleId);
        const auto instances = instancesOf.find(scheduleId);
        if (alarms == alarmsOf.end() || instances == instancesOf.end()) {
            finished.push_back(scheduleId);
            continue;
        }
        for (const auto& instance : instances->second)
            registerLocalNotificationWithScheduleForRegisterAlarm(*instance, alarms->second);
        unfinished.push_back(scheduleId);
    }
    // Written while the lock is still held, with the time taken at the start, so that the stored
    // state belongs to the notifications just registered.
    m_calendarManager.updateSchedulesAlarmRegisterToDate(now, finished, unfinished);
}

// The worker's pass for one schedule. `finishedAsStored` is what the save has already written, or
// empty when nothing was written and the result has to be stored in any case.
void AlarmManager::registerAlarmOfScheduleThread(std::uint64_t scheduleId, std::optional<bool> finishedAsStored)
{
    const NSDate now = NSDate::date();
    // Instances that the horizon reaches but the stored expansion does not
    // yet are made first; their pass registers on its own, and this
    // registration then covers the whole horizon again.
    ScheduleRepeatExpandV2::getDefaultExpander().resumeScheduleExpand(
        scheduleId, now.dateByAddingTimeInterval(kRegisterHorizon));
    auto registering = lockRegistration();
    cancelNotificationsOfScheduleLocked(scheduleId);
    afterCancel(scheduleId);
    // A removed alarm ("D") waits for the sync to delete its row; it must
    // not ring meanwhile.
    const AlarmList alarms = m_calendarManager.findNotDeletedAlarmsOfSchedule(scheduleId);
    // The horizon is counted from the `now` taken before the expansion was resumed, so both cover
    // the same span.
    const auto instances
        = m_calendarManager.findUnRegisterAlarmOfSchedule(scheduleId, now.dateByAddingTimeInterval(kRegisterHorizon));
    for (const auto& instance : instances)
        registerLocalNotificationWithScheduleForRegisterAlarm(*instance, alarms);
    // Without alarms or without instances there is nothing to come back for. Otherwise the
    // schedule stays unfinished, as later instances may enter the horizon.
    const bool finished = instances.empty() || alarms.empty();
    // An empty optional differs from both true and false, so it leads to a write. If the save
    // stored true and this pass finds an alarm and an instance, finished is false and the row is
    // corrected; if they agree, no second commit is made.
    if (finishedAsStored != finished)
        m_calendarManager.updateScheduleAlarmRegisterToDate(now, finished, scheduleId);
}

// Title and all-day flag come from the schedule passed in, while the alarms are read from the
// store, so the alarm rows must be saved before this is called. The dates are taken by value
// because they get sorted here.
void AlarmManager::registerAlarmOfSchedule(const Schedule& schedule, std::vector<NSDate> instanceArray)
{
    auto registering = lockRegistration();
    cancelNotificationsOfScheduleLocked(schedule.ID);
    afterCancel(schedule.ID);
    const NSDate now = NSDate::date();
    const NSDate horizon = now.dateByAddingTimeInterval(kRegisterHorizon);
    // The loop below stops at the first start past the horizon, which is right only for sorted
    // dates.
    std::sort(instanceArray.begin(), instanceArray.end());
    const AlarmList alarms = m_calendarManager.findNotDeletedAlarmsOfSchedule(schedule.ID);
    for (const NSDate start : instanceArray) {
        if (start > horizon)
            break;
        if (start > now && start < horizon)
            registerLocalNotificationWithScheduleForRegisterAlarm(occurrenceOf(schedule, start), alarms);
    }
}

// Takes the lock itself, so a thread that already holds lockRegistration must call
// cancelNotificationsOfScheduleLocked instead or it would block on its own lock.
bool AlarmManager::cancelLocalNotificationsOfSchedule(std::uint64_t scheduleId)
{
    auto registering = lockRegistration();
    return cancelNotificationsOfScheduleLocked(scheduleId);
}

void AlarmManager::setRegistrationHooks(RegistrationHooks hooks)
{
    std::lock_guard lock(m_hooksMutex);
    m_hooks = std::move(hooks);
}

// Tries the mutex first so that the waiting hook runs only when another registration holds it. The
// returned lock belongs to the caller and frees the mutex when destroyed; dropping the result at
// once would protect nothing.
std::unique_lock<std::mutex> AlarmManager::lockRegistration()
{
    std::unique_lock lock(m_registrationMutex, std::try_to_lock);
    if (lock.owns_lock())
        return lock;
    std::function<void()> waiting;
    {
        // The hook is copied out and called without m_hooksMutex, so a hook that blocks does not
        // hold up setRegistrationHooks.
        std::lock_guard hooks(m_hooksMutex);
        waiting = m_hooks.waiting;
    }
    if (waiting)
        waiting();
    lock.lock();
    return lock;
}

// Must be called with the registration lock held. The hook therefore must not start a registration
// on this thread and wait for it.
void AlarmManager::afterCancel(std::uint64_t scheduleId)
{
    std::function<void(std::uint64_t)> hook;
    {
        std::lock_guard hooks(m_hooksMutex);
        hook = m_hooks.afterCancel;
    }
    if (hook)
        hook(scheduleId);
}

bool AlarmManager::cancelNotificationsOfScheduleLocked(std::uint64_t scheduleId)
{
    // The closing dash of the prefix keeps ids apart: "calDaymark-12-" does not match
    // "calDaymark-123-7".
    const std::string prefix = alarmNidPrefix(scheduleId);
    return cancelLocalNotificationsWhere(
        m_notifications, [&](const std::string& nid) { return nid.starts_with(prefix); });
}

bool AlarmManager::cancelNotificationsOfSchedulesLocked(const std::set<std::uint64_t>& scheduleIds)
{
    // Has to stay the same text that alarmNid and alarmNidPrefix begin with, or this pass stops
    // finding the notifications.
    constexpr std::string_view kNidStart = "calDaymark-";
    return cancelLocalNotificationsWhere(m_notifications, [&](const std::string& nid) {
        if (!nid.starts_with(kNidStart))
            return false;
        const auto dash = nid.find('-', kNidStart.size());
        if (dash == std::string::npos)
            return false;
        // The id as alarmNidPrefix writes it, so that what one prefix
        // matches and what this matches stay the same.
        const std::string_view digits(nid.data() + kNidStart.size(), dash - kNidStart.size());
        // For "calDaymark-42-7" the digits start at offset 11 and end at the dash at 13, giving
        // 42. "birthday", an empty part or a number beyond 64 bits makes from_chars fail, and
        // "007" is refused because 7 is written back as "7".
        std::uint64_t scheduleId = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), scheduleId);
        return error == std::errc() && end == digits.data() + digits.size()
            && digits == std::to_string(scheduleId) && scheduleIds.contains(scheduleId);
    });
}

bool AlarmManager::cancelLocalNotificationsWhere(
    LocalNotificationCenter& notifications, const std::function<bool(const std::string& nid)>& matches)
{
    // In place, without copying the schedule: a save cancels its
    // schedule's notifications twice (after its commit and in the alarm
    // worker's pass), whatever else is scheduled.
    return notifications.cancelLocalNotificationsWhere([&](const UILocalNotification& notification) {
        const std::string* nid = nidTextOfNotification(notification);
        // A notification without a nid is kept, whatever the predicate would say.
        return nid && matches(*nid);
    }) > 0;
}

void AlarmManager::cancelAllAlarm()
{
    m_notifications.cancelAllLocalNotifications();
}

void AlarmManager::registerLocalNotificationWithSchedule(const Schedule& schedule, const AlarmList& alarmArray)
{
    for (const auto& alarm : alarmArray)
        registerLocalNotificationWithAlam(*alarm, schedule, 0);
}

void AlarmManager::registerLocalNotificationWithScheduleForRegisterAlarm(
    const ScheduleForRegisterAlarm& instance, const AlarmList& alarmArray)
{
    for (const auto& alarm : alarmArray)
        registerLocalNotificationWithAlam(*alarm, instance, 0);
}

// Stands for the occurrence at the schedule's own start. A schedule without a start time is
// dropped by the overload called here.
void AlarmManager::registerLocalNotificationWithAlam(const Alarm& alarm, const Schedule& schedule, unsigned repeat)
{
    registerLocalNotificationWithAlam(alarm, occurrenceOf(schedule, schedule.startTime), repeat);
}

void AlarmManager::registerLocalNotificationWithAlam(
    const Alarm& alarm, const ScheduleForRegisterAlarm& instance, unsigned repeat)
{
    if (!instance.startTime)
        return;
    const NSDate fireDate = fireDateOf(alarm, instance);
    // A fire time equal to now counts as past. The test applies only when nothing repeats, since a
    // repeating notification still has later firings.
    if (!(fireDate > NSDate::date()) && repeat == 0)
        return;
    m_notifications.scheduleLocalNotification(alarmNotification(instance, alarm, fireDate, repeat));
}

// The occurrence must have a start time, which the caller checks. An all-day alarm 1440 minutes
// ahead with the default time gives 32400 - 86400 = -54000 seconds, which is 09:00 on the day
// before. The sum is done in 64 bits because minutes times 60 could overflow 32. A timed start at
// 10:00 with 15 minutes gives 09:45.
NSDate AlarmManager::fireDateOf(const Alarm& alarm, const ScheduleForRegisterAlarm& occurrence) const
{
    const double before = 60.0 * alarm.beforeMinutes;
    // An all-day alarm rings at a wall time of the occurrence's date here,
    // counted back in calendar days and hours, not in seconds from
    // midnight: 09:00 stays 09:00 on a day of 23 or 25 hours.
    if (occurrence.isAllDayEvent())
        return wallTimeOnDate(localDayOf(*occurrence.startTime),
            std::int64_t { allDayEventAlarm() } - std::int64_t { alarm.beforeMinutes } * 60);
    return occurrence.startTime->dateByAddingTimeInterval(-before);
}

// Keeps the table's order, so an index here and in getNotifSoundFileameArray means the same
// ringtone.
std::vector<std::string> AlarmManager::getNotifSoundNameArray()
{
    std::vector<std::string> names;
    for (const auto& ringtone : kRingtones)
        names.push_back(NSLocalizedString(ringtone.name, ""));
    return names;
}

std::vector<std::string> AlarmManager::getNotifSoundFileameArray()
{
    std::vector<std::string> sounds;
    for (const auto& ringtone : kRingtones)
        sounds.push_back(ringtone.sound ? ringtone.sound : UILocalNotificationDefaultSoundName);
    return sounds;
}

std::string AlarmManager::soundNameOfIndex(std::int64_t index)
{
    // The settings write only 0-6; a larger stored value plays the default.
    if (index <= 0 || index >= static_cast<std::int64_t>(kRingtones.size()))
        return UILocalNotificationDefaultSoundName;
    // Index 0 has already returned above, so the null sound of the first row is never turned into
    // a string.
    return formatString("%@.aiff", std::string(kRingtones[static_cast<std::size_t>(index)].sound));
}

std::string AlarmManager::alarmNid(std::uint64_t scheduleId, std::uint64_t alarmId)
{
    return formatString(
        "calDaymark-%llu-%llu", static_cast<unsigned long long>(scheduleId), static_cast<unsigned long long>(alarmId));
}

// Has to remain the exact beginning of what alarmNid writes, since cancelling a schedule relies on
// it.
std::string AlarmManager::alarmNidPrefix(std::uint64_t scheduleId)
{
    return formatString("calDaymark-%llu-", static_cast<unsigned long long>(scheduleId));
}

// Returns a copy, so the result may outlive the notification.
std::optional<std::string> AlarmManager::nidOfNotification(const UILocalNotification& notification)
{
    const std::string* nid = nidTextOfNotification(notification);
    if (!nid)
        return std::nullopt;
    return *nid;
}

std::shared_ptr<UILocalNotification> AlarmManager::commonLocalNotification(NSDate fireDate, std::string alertBody)
{
    auto notification = std::make_shared<UILocalNotification>();
    notification->fireDate = fireDate;
    notification->timeZone = NSTimeZone::systemTimeZone().name();
    notification->alertBody = std::move(alertBody);
    notification->alertAction = NSLocalizedString("See detail", "");
    // The setting is read when the notification is built. Ones already scheduled keep their old
    // sound until they are registered again.
    notification->soundName = soundNameOfIndex(NSUserDefaults::standardUserDefaults().integerForKey("sound_index"));
    notification->applicationIconBadgeNumber = 1;
    return notification;
}

std::shared_ptr<UILocalNotification> AlarmManager::alarmNotification(
    const ScheduleForRegisterAlarm& occurrence, const Alarm& alarm, NSDate fireDate, unsigned repeat)
{
    const std::string title = occurrence.title.value_or("");
    std::string body;
    if (occurrence.isAllDayEvent()) {
        body = formatString("%@ %@", NSLocalizedString("All day", ""), title);
    } else {
        // The time shown is when the alarm rings, not when the schedule starts: a 10:00 start with
        // an alarm 15 minutes ahead reads "09:45" before the title.
        const DateInformation fire = dateInformation(fireDate);
        body = formatString("%02d:%02d %@", fire.hour, fire.minute, title);
    }
    auto notification = commonLocalNotification(fireDate, std::move(body));
    notification->repeatInterval = repeat;
    // The cancelling passes recognise a notification by this entry alone; without it, only
    // cancelAllAlarm would remove it.
    notification->userInfo["nid"] = alarmNid(occurrence.ID, alarm.ID);
    return notification;
}

// A platform repeat has neither a step nor a number of times, so "every second week" or "five
// times" is refused at once. Monthly and yearly rules qualify only when given by month day, not by
// weekday.
bool AlarmManager::isSystemRepeatType(const Schedule& schedule)
{
    if (schedule.repeatFrequency != 1 || schedule.repeatCount != 0)
        return false;
    switch (schedule.repeatType) {
    case Schedule::kRepeatDaily:
    case Schedule::kRepeatWeekly:
        return true;
    case Schedule::kRepeatMonthly:
    case Schedule::kRepeatYearly:
        return ScheduleRepeatExpand::isRepeatFieldExisted(schedule.repeatMonthDay);
    default:
        return false;
    }
}

void AlarmManager::LogLocalNofitication()
{
    // Kept for the callers that walk the schedule while debugging; it
    // produces no output.
    for (const auto& notification : m_notifications.scheduledLocalNotifications())
        (void)notification;
}

// Runs on the worker, so the job may still be waiting when this returns; `alarms` and `store` are
// held by reference and must outlive it. Only all-day schedules that have an expansion row are
// expanded again.
void takeUpTimeZoneChange(AlarmManager& alarms, CalendarManager& store, std::function<void()> done)
{
    alarms.registerThread().enqueue({ [&alarms, &store, done = std::move(done)] {
        // The ids are collected in full first, so this query is finished before the expansion
        // starts to read and write schedules.
        const auto allDay = store.dbManager.inDatabase(std::vector<std::uint64_t>(), [](SqliteDatabase& db) {
            std::vector<std::uint64_t> ids;
            auto rows = db.executeQuery("SELECT schedule_expand.schedule_id AS id FROM schedule_expand JOIN schedule "
                                        "ON schedule.id = schedule_expand.schedule_id WHERE schedule.allday_event = ?",
                { 1 });
            while (rows.next())
                ids.push_back(rows.unsignedLongLongIntForColumn("id"));
            return ids;
        });
        // Each schedule is loaded through the callback by its index instead of all being held in
        // one list.
        ScheduleRepeatExpandV2::getDefaultExpander().expandScheduleStream(
            allDay.size(), [&](std::size_t i) { return store.findFullSchedule(allDay[i]); },
            ExpandRepeatSchedule::kExpandUpdate);
        // Then every schedule's alarms, and what the caller waits for.
        alarms.registerAllAlarm();
        // registerAllAlarm has only queued its pass at this point. Calling `done` directly would
        // run it before the alarms are registered, so it is queued behind that pass.
        if (done)
            alarms.registerThread().enqueue({ done });
    } });
}

}
