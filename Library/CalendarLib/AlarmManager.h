#pragma once

#include "Library/CalendarLib/AlarmRegisterWorker.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSDate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace daymark {

class CalendarManager;
class LocalNotificationCenter;
class UILocalNotification;
class World;

// Turns the alarms of schedules into local notifications: one per live
// alarm of each stored instance that starts within the next 62 days, while
// the alarm time is still ahead. Every notification carries the "nid"
// "calDaymark-<schedule id>-<alarm id>", so a schedule's notifications are
// cancelled by their prefix. Schedules are registered one at a time by a
// worker thread that takes their ids from a locked list, or synchronously
// for instances the caller has just stored.
class AlarmManager {
public:
    // 62 days: how far ahead instances get their notifications.
    static constexpr double kRegisterHorizon = 5356800;
    // 09:00: the default time of day the alarms of all-day schedules count from.
    static constexpr std::int32_t kDefaultAllDayEventAlarm = 32400;

    // The shared instance (a world service): the shared store, the world's
    // notifications and the worker's usual timings.
    explicit AlarmManager(World& world);
    AlarmManager(CalendarManager& calendarManager, LocalNotificationCenter& notifications,
        RegisterWorkerTimings timings = {});
    AlarmManager(const AlarmManager&) = delete;
    AlarmManager& operator=(const AlarmManager&) = delete;

    static AlarmManager& getDefaultManager();

    // Seconds after local midnight from which the alarms of all-day
    // schedules count; read from "all-day-event-alarm-time" at creation.
    std::int32_t allDayEventAlarm() const { return m_allDayEventAlarm.load(); }
    void setAllDayEventAlarm(std::int32_t seconds) { m_allDayEventAlarm.store(seconds); }
    // "8:30" is 30600; anything that is not hours and minutes joined by
    // ":" (none, "", "8") is 09:00.
    static std::int32_t allDayEventAlarmFromText(const std::optional<std::string>& text);

    // Queues the schedule for the worker, which cancels its notifications
    // and registers them again from the stored alarm and instance rows.
    void registerAlarmOfSchedule(std::uint64_t scheduleId);
    // The same for a schedule whose save stored the registration's date and
    // `finishedAsStored` (registrationFinished of its instances) in its own
    // transaction: the worker writes them again only when what it finds
    // differs, so that a save stays one commit.
    void registerAlarmOfSavedSchedule(std::uint64_t scheduleId, bool finishedAsStored);
    // The same for schedules stored together (the rows of a sync's
    // message), as one job: their expansions resumed up to the horizon and
    // their notifications registered in one pass over them all.
    void registerAlarmsOfStoredSchedules(std::vector<std::uint64_t> scheduleIds);
    // Whether a registration at `now` leaves nothing more to register: no
    // alarm, or no instance from today's start to the horizon.
    static bool registrationFinished(const std::vector<NSDate>& instances, bool hasAlarms, NSDate now);
    // Queues a pass over every schedule that has an expansion row (from the
    // caller's thread or a new one): the worker registers them all at once,
    // each as its own pass would.
    void registerAllAlarm();
    void registerAllAlarmInNewThread();

    // Registers the alarms of this schedule's instances: the caller has just
    // stored instances starting at `instanceArray` (the repeat expansion)
    // and wants their notifications now, on its own thread. The schedule's
    // notifications are cancelled first; instances after now and before the
    // 62-day horizon get one notification per live alarm. Writes nothing
    // to the store.
    void registerAlarmOfSchedule(const Schedule& schedule, std::vector<NSDate> instanceArray);

    // True when at least one notification of the schedule was cancelled;
    // plug-in reminders ("calDaymark-birthday-...") never match.
    bool cancelLocalNotificationsOfSchedule(std::uint64_t scheduleId);
    // Every local notification of the application, plug-in reminders too.
    void cancelAllAlarm();

    // One notification per alarm, for the schedule at its current start or
    // for the instance.
    void registerLocalNotificationWithSchedule(const Schedule& schedule, const AlarmList& alarmArray);
    void registerLocalNotificationWithScheduleForRegisterAlarm(
        const ScheduleForRegisterAlarm& instance, const AlarmList& alarmArray);
    // One notification, unless its fire time is not ahead of now.
    void registerLocalNotificationWithAlam(const Alarm& alarm, const Schedule& schedule, unsigned repeat);
    void registerLocalNotificationWithAlam(const Alarm& alarm, const ScheduleForRegisterAlarm& instance, unsigned repeat);

    // The ringtone table that the alarm settings list and "sound_index"
    // indexes: names looked up in the localized strings, and the sound
    // entries (the platform's default, then six file names without
    // extension).
    static std::vector<std::string> getNotifSoundNameArray();
    static std::vector<std::string> getNotifSoundFileameArray();
    // The sound of a notification for a "sound_index": the default for 0 or
    // below and for an index past the table, else "<file>.aiff".
    static std::string soundNameOfIndex(std::int64_t index);

    // "calDaymark-<schedule>-<alarm>" and the prefix of a schedule's nids.
    static std::string alarmNid(std::uint64_t scheduleId, std::uint64_t alarmId);
    static std::string alarmNidPrefix(std::uint64_t scheduleId);
    // The "nid" of a notification's user information, when it has one.
    static std::optional<std::string> nidOfNotification(const UILocalNotification& notification);
    // A notification with the settings every alarm of the application
    // shares: the system zone, "See detail", the sound of the current
    // "sound_index" and badge 1; the fire date and body given, no repeat.
    static std::shared_ptr<UILocalNotification> commonLocalNotification(NSDate fireDate, std::string alertBody);
    // Cancels every scheduled notification whose "nid" the predicate
    // accepts; whether any was cancelled.
    static bool cancelLocalNotificationsWhere(
        LocalNotificationCenter& notifications, const std::function<bool(const std::string& nid)>& matches);
    // A schedule alarm's notification for the occurrence: system zone, body
    // ("All day <title>" or "HH:MM <title>" by the fire time), "See detail",
    // the sound of the current "sound_index", badge 1 and the nid.
    static std::shared_ptr<UILocalNotification> alarmNotification(
        const ScheduleForRegisterAlarm& occurrence, const Alarm& alarm, NSDate fireDate, unsigned repeat);

    // Whether the platform could repeat the schedule's rule by itself.
    static bool isSystemRepeatType(const Schedule& schedule);
    // Walks the scheduled notifications; writes nothing.
    void LogLocalNofitication();

    // The worker (tests wait for it and watch it leave).
    AlarmRegisterWorker& registerThread() { return m_registerThread; }

    // Seams for tests that interleave registrations: afterCancel runs
    // inside a registration, between cancelling the schedule's
    // notifications and registering them again; waiting runs when a
    // registration finds another one under way and is about to wait.
    struct RegistrationHooks {
        std::function<void(std::uint64_t scheduleId)> afterCancel;
        std::function<void()> waiting;
    };
    void setRegistrationHooks(RegistrationHooks hooks);

    // Cancelling a schedule's notifications and registering them again is
    // one step: the worker, the expansion of a save or a sync and the
    // second registrar (AlarmManagerV2) all do it, and interleaved they
    // leave stale or doubled notifications. Each holds this lock over the
    // step; it is taken after the expansion's own lock, never before it.
    std::unique_lock<std::mutex> lockRegistration();
    // The schedule's notifications cancelled by a holder of the lock.
    bool cancelNotificationsOfScheduleLocked(std::uint64_t scheduleId);
    // The same for many schedules in one pass over the notifications.
    bool cancelNotificationsOfSchedulesLocked(const std::set<std::uint64_t>& scheduleIds);

private:
    void registerAlarmOfScheduleThread(std::uint64_t scheduleId, std::optional<bool> finishedAsStored = std::nullopt);
    void registerAllAlarmThread();
    // The worker's pass over many schedules: what the schedules' own passes
    // do, read for all of them in a few statements. `resumeEvery`: every
    // stored expansion whose reach ends before the horizon is resumed (the
    // pass over every schedule), else only those of `ids`.
    void registerAllAlarmsTogether(const std::vector<std::uint64_t>& ids, bool resumeEvery = true);
    // The fire time of an alarm of the occurrence.
    NSDate fireDateOf(const Alarm& alarm, const ScheduleForRegisterAlarm& occurrence) const;

    void afterCancel(std::uint64_t scheduleId);

    CalendarManager& m_calendarManager;
    LocalNotificationCenter& m_notifications;
    std::mutex m_registrationMutex;
    std::mutex m_hooksMutex;
    RegistrationHooks m_hooks;
    std::atomic<std::int32_t> m_allDayEventAlarm { kDefaultAllDayEventAlarm };
    AlarmRegisterWorker m_registerThread;
};

}
