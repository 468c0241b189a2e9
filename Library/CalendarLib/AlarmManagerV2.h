#pragma once

#include "Library/CalendarLib/AlarmRegisterWorker.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleRepeat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class AlarmManager;
class CalendarManager;
class LocalNotificationCenter;
class UILocalNotification;

// A second registrar of schedule alarms: where the platform's repeating
// notifications can express a schedule's rule, one repeating notification
// per common repeat of the rule and per alarm; otherwise one notification per
// instance of the next 62 days. Like the registrar in use (AlarmManager) it
// replaces a schedule's notifications as a whole, cancelling them first,
// under the same registration lock, so that the two never interleave on a
// schedule.
class AlarmManagerV2 {
public:
    // What the registrar needs from the store and the platform.
    class Services {
    public:
        virtual ~Services() = default;
        // Whether the platform offers local notifications at all.
        virtual bool canScheduleLocalNotifications() const = 0;
        virtual std::shared_ptr<Schedule> findSchedule(std::uint64_t scheduleId) = 0;
        virtual AlarmList findAlarmsOfSchedule(std::uint64_t scheduleId) = 0;
        // The stored instances of the schedule from today up to toDate.
        virtual std::vector<std::shared_ptr<ScheduleForRegisterAlarm>> findUnRegisterAlarmOfSchedule(
            std::uint64_t scheduleId, NSDate toDate)
            = 0;
        virtual void scheduleLocalNotification(const std::shared_ptr<UILocalNotification>& notification) = 0;
        // Held from cancelling a schedule's notifications until they are
        // registered again: the registration lock shared with the
        // registrar in use.
        virtual std::unique_lock<std::mutex> lockRegistration() = 0;
        // Cancels the schedule's notifications; called with the lock held.
        virtual void cancelLocalNotificationsOfSchedule(std::uint64_t scheduleId) = 0;
    };

    // The services over the store, the registrar in use (whose lock and
    // cancelling it shares) and the application's notifications.
    class StoreServices : public Services {
    public:
        StoreServices(CalendarManager& calendarManager, AlarmManager& registrar, LocalNotificationCenter& notifications);
        bool canScheduleLocalNotifications() const override { return true; }
        std::shared_ptr<Schedule> findSchedule(std::uint64_t scheduleId) override;
        AlarmList findAlarmsOfSchedule(std::uint64_t scheduleId) override;
        std::vector<std::shared_ptr<ScheduleForRegisterAlarm>> findUnRegisterAlarmOfSchedule(
            std::uint64_t scheduleId, NSDate toDate) override;
        void scheduleLocalNotification(const std::shared_ptr<UILocalNotification>& notification) override;
        std::unique_lock<std::mutex> lockRegistration() override;
        void cancelLocalNotificationsOfSchedule(std::uint64_t scheduleId) override;

    private:
        CalendarManager& m_calendarManager;
        AlarmManager& m_registrar;
        LocalNotificationCenter& m_notifications;
    };

    explicit AlarmManagerV2(Services& services, RegisterWorkerTimings timings = {});
    AlarmManagerV2(const AlarmManagerV2&) = delete;
    AlarmManagerV2& operator=(const AlarmManagerV2&) = delete;

    void registerAlarmWithScheduleId(std::uint64_t scheduleId, bool immediately);
    // Not immediately: queued for the worker, which is started when none
    // runs.
    void registerAlarmOfSchedule(const std::shared_ptr<Schedule>& schedule, bool immediately);
    // One notification per alarm for each stored instance of the next 62
    // days, in place of the schedule's notifications.
    void registerAlarmOfSchedule(const Schedule& schedule, const AlarmList& alarms);
    void registerLocalNotificationWithAlam(
        const Alarm& alarm, const ScheduleForRegisterAlarm& instance, unsigned repeatInterval);

    // The common repeats of the schedule's rule; nil for a type the split does not
    // know (the weekday presets, the span).
    static std::optional<std::vector<ScheduleRepeat>> splitScheduleToCommonRepeatType(const Schedule& schedule);
    // "Rpeat" is the name these operations have always had.
    static std::vector<ScheduleRepeat> splitScheduleRpeatNoneToCommonRepeatType(const Schedule& schedule);
    static std::vector<ScheduleRepeat> splitScheduleRpeatBySolarDayToCommonRepeatType(const Schedule& schedule);
    static std::vector<ScheduleRepeat> splitScheduleRpeatBySolarWeekToCommonRepeatType(const Schedule& schedule);
    static std::vector<ScheduleRepeat> splitScheduleRpeatBySolarMonthToCommonRepeatType(const Schedule& schedule);
    static std::vector<ScheduleRepeat> splitScheduleRpeatBySolarYearToCommonRepeatType(const Schedule& schedule);
    static std::vector<ScheduleRepeat> splitScheduleRpeatByLunarMonthToCommonRepeatType(const Schedule& schedule);
    static std::vector<ScheduleRepeat> splitScheduleRpeatByLunarYearToCommonRepeatType(const Schedule& schedule);

    static bool isRepeatFieldExisted(const OptionalText& field);
    static int weekDayFromWeekDayStr(const std::string& text);
    // A Chinese calendar for "L" in any case, else a Gregorian one.
    static std::string getRepeatCalendar(const std::string& text);
    // The ringtone table of AlarmManager.
    static std::vector<std::string> getNotifSoundNameArray();
    static std::vector<std::string> getNotifSoundFileameArray();

    // Kept for callers of the other registrar; they do nothing here.
    void refreshAllAlarm() { }
    void cancelAlarmWithScheduleId(std::uint64_t) { }
    void cancelAllAlarm() { }

    // The first occurrence of the common repeat at or after the schedule's start,
    // at the start's wall time; none when the common repeat never occurs.
    static std::optional<NSDate> firstStartOfCommonRepeat(const Schedule& schedule, const ScheduleRepeat& commonRepeat);

    // A seam for tests that interleave registrations: runs inside a
    // registration, with the lock held, between cancelling the schedule's
    // notifications and registering them again.
    void setAfterCancelHook(std::function<void(std::uint64_t scheduleId)> hook);

private:
    // With the registration lock held.
    void cancelLocked(std::uint64_t scheduleId);
    void registerInstanceAlarmsLocked(const Schedule& schedule, const AlarmList& alarms);
    bool needsInstanceAlarms(const Schedule& schedule, const std::vector<ScheduleRepeat>& commonRepeats) const;

    Services& m_services;
    // Held around the store's look-ups of an immediate registration.
    std::mutex m_registerCondition;
    std::mutex m_hookMutex;
    std::function<void(std::uint64_t)> m_afterCancel;
    // Declared last: it ends (and its queued registrations with it) before
    // the members they use go.
    AlarmRegisterWorker m_registerThread;
};

}
