#pragma once

namespace daymark {

class UIApplication;

// What the application does each time it becomes active: alarm
// registrations that have grown old run again, and the change poll is
// queued when due.
class ActiveManager {
public:
    // How old each registration may grow before an activation runs it
    // again: schedule alarms a week, driving-restriction reminders a day,
    // birthday reminders 31 days.
    static constexpr double kRegisterAlarmInterval = 604800;
    static constexpr double kRegisterCarAlarmInterval = 86400;
    static constexpr double kRegisterBirthdayAlarmInterval = 2678400;
    // Safe-period reminders look 62 days ahead and are renewed daily.
    static constexpr double kRegisterSafePeriodAlarmInterval = 86400;
    // A next poll time further ahead than this is not believed ...
    static constexpr double kLongestQueryWait = 86400;
    // ... and becomes now plus this.
    static constexpr double kResetQueryWait = 3600;

    // registerAlarm, then queryUpdateNotification.
    static void applicationDidBecomeActive(UIApplication& application);
    // In the order schedule, car, birthday: each registration whose date
    // key is missing or older than its interval runs.
    static void registerAlarm();
    // Each on a global queue: the registration, then now under its key
    // ("last_register_alarm_date", "last_register_car_alarm_date",
    // "last_register_birthday_alarm_date").
    static void registerScheduleAlarm();
    static void registerCarAlarm();
    static void registerBirthdayAlarm();
    // "last_register_safe_period_alarm_date".
    static void registerSafePeriodAlarm();
    // A next poll time in the past queues a poll (the service drops it while
    // one is queued); one more than a day ahead becomes now plus an hour.
    static void queryUpdateNotification();
};

}
