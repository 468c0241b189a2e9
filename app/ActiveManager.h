#pragma once

namespace daymark {

// What the application does each time it becomes active.
class ActiveManager {
public:
    // How old the last pass over every schedule's alarms may be: a week.
    static constexpr double kRegisterAlarmInterval = 604800;

    // Runs registerScheduleAlarm when "last_register_alarm_date" is missing
    // or more than a week in the past.
    static void registerAlarm();
    // On a global queue: queues every schedule for the alarm worker, then
    // stores now under "last_register_alarm_date".
    static void registerScheduleAlarm();
};

}
