/*
 * Works out when birthday, car and safe-period reminders are due and schedules them as local
 * notifications. Registering starts by cancelling what is scheduled under the same nid or prefix,
 * so repeating it adds no duplicates. The by-id methods load the record from PluginDataManager and
 * pass it to the method that takes a record; when there is no such record they only cancel. Days
 * are counted as GregorianDay values and become a moment in reminderTime, and a moment that has
 * passed is not scheduled.
 */
#include "plugins/data/PluginAlarmManager.h"

#include "plugins/data/PluginDataManager.h"

#include <functional>
#include <optional>

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/LocalDay.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/kits/LocalNotifications.h"

namespace daymark {

namespace {

constexpr std::int32_t kMinutesPerDay = 1440;

GregorianDay today()
{
    return localDayOf(NSDate::date());
}

// Counting in day numbers carries over month and year ends, and a negative count goes back.
GregorianDay daysAfter(const GregorianDay& day, std::int64_t days)
{
    return GregorianDay::fromDayNumber(day.dayNumber() + days);
}

// A wall time on a date in the device's zone (AllDayTimes.h): the hour of
// the date, less the reminder's minutes counted on the clock (whole days
// back to an earlier date, the rest off the hour), so a reminder days ahead
// of a change to or from summer time still rings at its hour, and a day of
// 23 or 25 hours moves nothing.
NSDate reminderTime(const GregorianDay& day, int hour, std::int32_t beforeMinutes = 0)
{
    // For hour 9 and 1440 minutes before, this is (540 - 1440) * 60 = -54000 seconds, a wall time
    // before midnight that means 09:00 of the previous date.
    return wallTimeOnDate(day, (std::int64_t { hour } * 60 - beforeMinutes) * 60);
}

// The first birthday from today on whose reminder is still ahead, computed
// from the birth date (never from the stored next birthday, a moment of the
// zone and the year it was written in); none when no birthday is left.
std::optional<NSDate> nextBirthdayReminderTime(const Birthday& birthday, std::int32_t beforeMinutes, NSDate now)
{
    std::optional<NSDate> next = birthday.calculateNextBirthdayFrom(startOfLocalDay(today()));
    // A reminder years ahead of its birthday passes a few birthdays by.
    for (int tries = 0; next && tries < 64; ++tries) {
        const GregorianDay day = localDayOf(*next);
        const NSDate fire = reminderTime(day, PluginAlarmManager::kBirthdayReminderHour, beforeMinutes);
        // With a reminder of 10080 minutes (7 days) and a birthday 3 days away, the moment was 4
        // days ago, so this birthday is passed over and the following one is tried.
        if (fire > now)
            return fire;
        // The search goes on from the day after; starting from the same day could find this
        // birthday again and use up the tries.
        next = birthday.calculateNextBirthdayFrom(startOfLocalDay(daysAfter(day, 1)));
    }
    return std::nullopt;
}

void cancelWhere(const std::function<bool(const std::string& nid)>& matches)
{
    AlarmManager::cancelLocalNotificationsWhere(LocalNotificationCenter::shared(), matches);
}

void cancelWithPrefix(const std::string& prefix)
{
    cancelWhere([&](const std::string& nid) { return nid.starts_with(prefix); });
}

// Compares the whole nid: matched as a prefix, the nid of birthday 1 would also take away the
// reminders of birthday 12.
void cancelNid(const std::string& wanted)
{
    cancelWhere([&](const std::string& nid) { return nid == wanted; });
}

std::string carReminderBody(const CarInformation& car, std::int32_t beforeMinutes)
{
    const std::string description = car.description.value_or("");
    const std::string plate = car.licensePlates.value_or("");
    if (beforeMinutes == 0)
        return formatString("%@\n车牌:%@\n今天限行", description, plate);
    // Counted in whole days: 4320 / 1440 gives 3, and a part of a day is dropped.
    return formatString("%@\n车牌:%@\n%d天后限行", description, plate, beforeMinutes / kMinutesPerDay);
}

}

PluginAlarmManager& PluginAlarmManager::defaultPluginAlarmManager()
{
    return World::current().service<PluginAlarmManager>();
}

// The text before the id must stay the same as kBirthdayNidPrefix, because
// unRegisterAllBirthdaysAlarm finds the reminders by that prefix.
std::string PluginAlarmManager::birthdayNid(std::int64_t birthdayId)
{
    return formatString("calDaymark-birthday-%lld", birthdayId);
}

// unRegisterAlarmForCar(car) takes this form apart again, so it must stay kCarNidPrefix, the
// rule's id, one dash and the car's id: rule 12 and car 3 end in "12-3".
std::string PluginAlarmManager::carNid(std::int64_t caseId, std::int64_t carId)
{
    return formatString("calDaymark-car-%d-%d", caseId, carId);
}

std::vector<std::string> PluginAlarmManager::getNotifSoundFileameArray()
{
    return AlarmManager::getNotifSoundFileameArray();
}

std::shared_ptr<UILocalNotification> PluginAlarmManager::commonLocalNotificationAlertDate(
    NSDate date, const std::string& withAlertBody)
{
    return AlarmManager::commonLocalNotification(date, withAlertBody);
}

void PluginAlarmManager::registerAllPluginAlarms()
{
    registerAllBirthdayAlarms();
    registerAllCarAlarms();
    registerSafePeriodAlarms();
}

void PluginAlarmManager::unRegisterAllPluginAlarms()
{
    unRegisterAllBirthdaysAlarm();
    unRegisterAllCarsAlarm();
}

void PluginAlarmManager::registerAllPluginAlarmsInNewThread()
{
    NSThread::detachNewThread([] { registerAllPluginAlarms(); }, "register plug-in alarms");
}

void PluginAlarmManager::registerAllBirthdayAlarms()
{
    for (auto birthdayId : PluginDataManager::defaultManager().listAllUnRemoveBirthdayIds())
        registerAlarmForBirthdayById(birthdayId);
}

// An id that no longer yields a birthday still has its notifications cancelled, so reminders do
// not outlive the record.
void PluginAlarmManager::registerAlarmForBirthdayById(std::uint64_t birthdayId)
{
    if (auto birthday = PluginDataManager::defaultManager().findFullBirthdayById(birthdayId))
        registerAlarmForBirthday(*birthday);
    else
        unRegisterAlarmForBirthdayById(static_cast<std::int64_t>(birthdayId));
}

void PluginAlarmManager::registerAlarmForBirthday(const Birthday& birthday)
{
    // One nid is shared by all of a birthday's reminders, so this also removes those of alarms
    // that have since been taken off the record.
    unRegisterAlarmForBirthday(birthday);
    const NSDate now = NSDate::date();
    const std::string name = birthday.name.value_or("");
    auto& notifications = LocalNotificationCenter::shared();
    for (const auto& alarm : birthday.alarms) {
        if (!alarm)
            continue;
        const std::optional<NSDate> fire = nextBirthdayReminderTime(birthday, alarm->beforeMinutes, now);
        if (!fire)
            continue;
        auto notification = commonLocalNotificationAlertDate(*fire,
            alarm->beforeMinutes == 0 ? formatString("今天是%@的生日,快送上一份祝福吧!", name)
                                      : formatString("%@的生日快到了,快送上一份祝福吧!", name));
        // Each alarm gets a single notification, and the yearly repeat carries it on from the
        // first moment computed above.
        notification->repeatInterval = NSYearCalendarUnit;
        // A lunar birthday comes back on its lunar date.
        notification->repeatCalendar = birthday.isSolar() ? NSGregorianCalendar : NSChineseCalendar;
        // Cancelling looks for this key; without it the reminder could not be found again by its
        // birthday.
        notification->userInfo["nid"] = birthdayNid(static_cast<std::int64_t>(birthday.ID));
        notifications.scheduleLocalNotification(notification);
    }
}

void PluginAlarmManager::unRegisterAlarmForBirthday(const Birthday& birthday)
{
    unRegisterAlarmForBirthdayById(static_cast<std::int64_t>(birthday.ID));
}

void PluginAlarmManager::unRegisterAlarmForBirthdayById(std::int64_t birthdayId)
{
    cancelNid(birthdayNid(birthdayId));
}

void PluginAlarmManager::unRegisterAllBirthdaysAlarm()
{
    cancelWithPrefix(kBirthdayNidPrefix);
}

void PluginAlarmManager::registerAllCarAlarms()
{
    for (auto carId : PluginDataManager::defaultManager().listAllCarIds()) {
        const GregorianDay day = today();
        auto rule = TrailNumberLimitCase::limitCaseWithDate(startOfLocalDay(day));
        const GregorianDay weekLater = daysAfter(day, kCarRefreshDays);
        const auto lastDay = rule ? rule->lastDay() : std::nullopt;
        // With today the 10th and a rule ending on the 15th, 15 <= 17 holds, so the rule found for
        // the 17th is registered as well. A different rule has a different id in its nid, so the
        // second call leaves the first call's reminders alone. If the look-up gives the same rule
        // again, its reminders are simply replaced.
        if (lastDay && lastDay->dayNumber() <= weekLater.dayNumber()) {
            registerAlarmForCarById(carId, rule.get());
            auto next = TrailNumberLimitCase::limitCaseWithDate(startOfLocalDay(weekLater));
            registerAlarmForCarById(carId, next.get());
        } else {
            // Also taken when there is no rule or the rule has no last day; a null rule then
            // schedules nothing.
            registerAlarmForCarById(carId, rule.get());
        }
    }
}

void PluginAlarmManager::registerAlarmForCarById(std::uint64_t carId, const TrailNumberLimitCase* limitCase)
{
    if (auto car = PluginDataManager::defaultManager().findCarById(carId)) {
        registerAlarmForCar(*car, limitCase);
        return;
    }
    // The nid needs only the car's id and the rule's, so an otherwise blank record is enough to
    // cancel for a car that is not found. Its reminders under other rules stay.
    CarInformation gone;
    gone.carId = static_cast<std::int64_t>(carId);
    unRegisterAlarmForCar(gone, limitCase);
}

void PluginAlarmManager::registerAlarmForCar(const CarInformation& car, const TrailNumberLimitCase* limitCase)
{
    // Cancelling comes before the checks below, so a car whose alarms were all removed ends up
    // with no reminders under this rule.
    unRegisterAlarmForCar(car, limitCase);
    // endTime has to be set because lastDay() is dereferenced below without a check, and that day
    // bounds both loops.
    if (!limitCase || limitCase->caseType != TrailNumberLimitCase::kWeekdayRotation || !limitCase->endTime
        || car.alarms.empty())
        return;
    // The rule's dates are the device's days of the same dates.
    const std::int64_t lastDay = limitCase->lastDay()->dayNumber();
    // Days before the rule's own are another rule's to remind of.
    GregorianDay day = today();
    if (auto firstDay = limitCase->firstDay(); firstDay && firstDay->dayNumber() > day.dayNumber())
        day = *firstDay;
    // isCar is given the car and the day but not limitCase; the first and last day are what keep
    // the reminders within this rule.
    auto restricted = [&](const GregorianDay& candidate) {
        return TrailNumberLimitCase::isCar(car, startOfLocalDay(candidate)) == 1;
    };
    // Finds the first restricted day, which fixes the weekday for the weekly loop. If there is
    // none, day ends up past lastDay and that loop does not run.
    while (day.dayNumber() <= lastDay && !restricted(day))
        day = daysAfter(day, 1);

    const NSDate now = NSDate::date();
    const std::string nid = carNid(limitCase->caseId, car.carId);
    auto& notifications = LocalNotificationCenter::shared();
    // The same weekday each week; a week whose day is an exception day (or
    // no longer restricted) gets no reminder.
    for (bool first = true; day.dayNumber() <= lastDay; day = daysAfter(day, 7), first = false) {
        // The search above has already tested the first day, so only later weeks are asked again.
        // From a first day on the 4th with a rule ending on the 20th, the loop visits the 4th,
        // 11th and 18th.
        if (!first && !restricted(day))
            continue;
        for (const auto& alarm : car.alarms) {
            if (!alarm)
                continue;
            const NSDate fire = reminderTime(day, kCarReminderHour, alarm->beforeMinutes);
            // A moment that has passed would fire at once.
            if (!(fire > now))
                continue;
            auto notification = commonLocalNotificationAlertDate(fire, carReminderBody(car, alarm->beforeMinutes));
            // Every week and alarm of this car under this rule carries the same nid, so one
            // cancelNid call removes them all.
            notification->userInfo["nid"] = nid;
            notifications.scheduleLocalNotification(notification);
        }
    }
}

void PluginAlarmManager::unRegisterAlarmForCar(const CarInformation& car, const TrailNumberLimitCase* limitCase)
{
    // Must build the nid from the same ids as registerAlarmForCar, or re-registering would leave
    // the old reminders beside the new ones.
    cancelNid(carNid(limitCase ? limitCase->caseId : 0, car.carId));
}

void PluginAlarmManager::unRegisterAlarmForCar(const CarInformation& car)
{
    const std::string carId = std::to_string(car.carId);
    const std::string prefix = kCarNidPrefix;
    cancelWhere([&](const std::string& nid) {
        if (!nid.starts_with(prefix))
            return false;
        // What follows the prefix is the rule's id and the car's id, so "12-3" gives "12" and "3".
        // Comparing the whole second part keeps car 3 apart from car 13, and a nid of another
        // shape is left alone.
        auto parts = componentsSeparatedByString(nid.substr(prefix.size()), "-");
        return parts.size() == 2 && parts[1] == carId;
    });
}

void PluginAlarmManager::unRegisterAllCarsAlarm()
{
    cancelWithPrefix(kCarNidPrefix);
}

std::string PluginAlarmManager::safePeriodNid(const std::string& kind, NSDate day)
{
    // The date is taken in the device's zone, so it names the day on which the user sees the
    // reminder.
    const GregorianDay local = localDayOf(day);
    return formatString("calDaymark-sp-%@-%04d%02d%02d", kind, local.year, local.month, local.day);
}

void PluginAlarmManager::registerSafePeriodAlarms()
{
    // Done before the settings are read, so clearing the settings or switching a kind off removes
    // its earlier reminders on the next call.
    unRegisterSafePeriodAlarm();
    PluginDataManager& manager = PluginDataManager::defaultManager();
    auto settings = manager.getSafePeriod();
    if (!settings)
        return;
    const PluginDataManager::SafePeriodAlarms alarms = manager.getSafePeriodAlarms();
    // The phase of a local day, taken at its midnight as the month grid does.
    auto phaseOf = [&](const GregorianDay& day) -> std::optional<SafePeriod::Period> {
        return settings->periodOfDate(startOfLocalDay(day));
    };
    // A phase starts on a day that has it when the day before has another phase or none. For a
    // phase on days 4 to 8, only day 4 matches.
    auto starts = [&](const GregorianDay& day, std::int32_t phase) {
        auto now = phaseOf(day);
        auto before = phaseOf(daysAfter(day, -1));
        return now && now->period == phase && (!before || before->period != phase);
    };
    // The matches functions refer to the local lambdas above, so this table must not outlive the
    // call.
    struct Kind {
        bool on;
        const char* name;
        const char* body;
        std::function<bool(const GregorianDay&)> matches;
    };
    const Kind kinds[] = {
        { alarms.menstrual, "menstrual", "今天是月经期的第一天",
            [&](const GregorianDay& day) { return starts(day, SafePeriod::Period::kMenstrual); } },
        { alarms.safe, "safe", "今天起进入安全期",
            [&](const GregorianDay& day) {
                // starts alone would accept a safe phase that follows any other phase. The day
                // before must belong to the ovulation phase, and unlike in starts, a day before
                // without a phase rules the day out.
                auto before = phaseOf(daysAfter(day, -1));
                return starts(day, SafePeriod::Period::kSafe) && before
                    && before->period == SafePeriod::Period::kOvulation;
            } },
        { alarms.cyophoria, "cyophoria", "今天起进入受孕期",
            [&](const GregorianDay& day) { return starts(day, SafePeriod::Period::kOvulation); } },
        { alarms.ovulation, "ovulation", "今天是预测的排卵日",
            [&](const GregorianDay& day) {
                // Looks ahead from the day of the reminder: the 10th matches when menstruation
                // starts on the 24th, 10 + 14.
                return starts(daysAfter(day, kOvulationDayBeforeMenstruation), SafePeriod::Period::kMenstrual);
            } },
    };
    const GregorianDay first = today();
    const NSDate now = NSDate::date();
    auto& notifications = LocalNotificationCenter::shared();
    // Today is offset 0, so the last day covered is 61 days ahead; once 09:00 has passed, today is
    // skipped and 61 days remain.
    for (int offset = 0; offset < kSafePeriodReminderDays; ++offset) {
        const GregorianDay day = daysAfter(first, offset);
        const NSDate fire = reminderTime(day, kSafePeriodReminderHour);
        if (!(fire > now))
            continue;
        // More than one kind can match the same day; each gets its own notification, told apart by
        // the kind's name in the nid.
        for (const auto& kind : kinds) {
            if (!kind.on || !kind.matches(day))
                continue;
            auto notification = commonLocalNotificationAlertDate(fire, kind.body);
            notification->userInfo["nid"] = safePeriodNid(kind.name, fire);
            notifications.scheduleLocalNotification(notification);
        }
    }
}

void PluginAlarmManager::unRegisterSafePeriodAlarm()
{
    cancelWithPrefix(kSafePeriodNidPrefix);
}

bool PluginAlarmManager::ifNeedRefreshCarAlarm()
{
    const GregorianDay day = today();
    auto rule = TrailNumberLimitCase::limitCaseWithDate(startOfLocalDay(day));
    const auto lastDay = rule ? rule->lastDay() : std::nullopt;
    // Uses the same window as registerAllCarAlarms does for taking in the next rule. With today
    // the 10th, a rule ending on the 17th answers true and one ending on the 18th false; a rule
    // without a last day also answers true.
    return !lastDay || lastDay->dayNumber() <= daysAfter(day, kCarRefreshDays).dayNumber();
}

void Birthday::registerAlarm() const
{
    PluginAlarmManager::registerAlarmForBirthday(*this);
}

void Birthday::registerAlarmInNewThread() const
{
    // The thread gets its own copy of the birthday, because the caller's object may be gone before
    // the thread runs.
    NSThread::detachNewThread([birthday = *this] { birthday.registerAlarm(); }, "register birthday alarms");
}

}
