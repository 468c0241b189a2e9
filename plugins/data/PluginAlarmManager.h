#pragma once

#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class Birthday;
class CarInformation;
class TrailNumberLimitCase;
class UILocalNotification;

// Turns the reminders of birthdays and cars into local notifications and
// cancels them again. Each notification's "nid" names its item:
// "calDaymark-birthday-<birthday id>", "calDaymark-car-<rule id>-<car
// id>" and "calDaymark-sp-<kind>-<yyyyMMdd>" for the safe period, so the
// reminders of one item, one plug-in or all plug-ins are found among all
// the application's notifications; schedule alarms use the same key with
// numbers only.
//
// Keeps no state: every operation is static and runs on the caller's
// thread. Days advance through the calendar, so reminder times stay at
// their local hour across a daylight-saving change, and no reminder is
// scheduled for a moment that has passed.
class PluginAlarmManager {
public:
    static constexpr const char* kBirthdayNidPrefix = "calDaymark-birthday-";
    static constexpr const char* kCarNidPrefix = "calDaymark-car-";
    static constexpr const char* kSafePeriodNidPrefix = "calDaymark-sp";
    // Birthday reminders count back from 09:00, car reminders from 08:00.
    static constexpr int kBirthdayReminderHour = 9;
    static constexpr int kCarReminderHour = 8;
    // A car's reminders also cover the next rule when the current one
    // ends within this many days.
    static constexpr int kCarRefreshDays = 7;

    // The instance of the whole process (of the world), for work handed to
    // a new thread.
    static PluginAlarmManager& defaultPluginAlarmManager();

    static void registerAllPluginAlarms();
    static void unRegisterAllPluginAlarms();
    // registerAllPluginAlarms on a new tracked thread.
    static void registerAllPluginAlarmsInNewThread();

    // Birthdays: every live one, one by id (loaded with its reminders), or
    // the record as given. A reminder of m minutes fires m minutes (on the
    // device zone's clock) before 09:00 of the first birthday, computed
    // from the birth date, whose reminder is still ahead, repeating yearly
    // in the Gregorian calendar for a solar birthday, else in the lunar one
    // (the program's own table).
    static void registerAllBirthdayAlarms();
    static void registerAlarmForBirthdayById(std::uint64_t birthdayId);
    static void registerAlarmForBirthday(const Birthday& birthday);
    static void unRegisterAlarmForBirthday(const Birthday& birthday);
    static void unRegisterAlarmForBirthdayById(std::int64_t birthdayId);
    static void unRegisterAllBirthdaysAlarm();

    // Cars: each stored one under the rule in force today (and the next
    // rule when it ends within 7 days), one by id, or the car as given.
    // Under a weekday rule (type 7), a reminder of m minutes fires at 08:00
    // minus m minutes on the first restricted day from today (not before
    // the rule's first day) and on the same weekday of each later week
    // that is still restricted, to the rule's end. A null rule schedules
    // nothing.
    static void registerAllCarAlarms();
    static void registerAlarmForCarById(std::uint64_t carId, const TrailNumberLimitCase* limitCase);
    static void registerAlarmForCar(const CarInformation& car, const TrailNumberLimitCase* limitCase);
    // The car's reminders under that rule (a null rule counts as id 0).
    static void unRegisterAlarmForCar(const CarInformation& car, const TrailNumberLimitCase* limitCase);
    // The car's reminders under every rule.
    static void unRegisterAlarmForCar(const CarInformation& car);
    static void unRegisterAllCarsAlarm();

    // Safe-period reminders, each at 09:00 and only for the switches that
    // are on: the first day of menstruation ("menstrual"), the first safe
    // day after the ovulation window ("safe"), the first day of the window
    // ("cyophoria") and the predicted ovulation day, 14 days before the
    // next menstruation ("ovulation"). They cover the next 62 days and
    // replace the ones scheduled before; without cycle settings there are
    // none.
    static constexpr int kSafePeriodReminderHour = 9;
    static constexpr int kSafePeriodReminderDays = 62;
    static constexpr int kOvulationDayBeforeMenstruation = 14;
    static void registerSafePeriodAlarms();
    static void unRegisterSafePeriodAlarm();
    static std::string safePeriodNid(const std::string& kind, NSDate day);

    // Whether the car reminders need renewing: no rule holds today's
    // midnight, or it ends within 7 days from now.
    static bool ifNeedRefreshCarAlarm();
    static bool ifNeedRefreshBirthdayAlarm() { return false; }
    static bool ifNeedRefreshPluginAlarm() { return ifNeedRefreshBirthdayAlarm() || ifNeedRefreshCarAlarm(); }
    static bool ifNeedRefreshSafePeriodAlarm() { return true; }

    // The sound table that "sound_index" indexes (the schedule alarms' own).
    static std::vector<std::string> getNotifSoundFileameArray();
    // A new notification with the common settings, not scheduled.
    static std::shared_ptr<UILocalNotification> commonLocalNotificationAlertDate(
        NSDate date, const std::string& withAlertBody);

    static std::string birthdayNid(std::int64_t birthdayId);
    static std::string carNid(std::int64_t caseId, std::int64_t carId);
};

}
