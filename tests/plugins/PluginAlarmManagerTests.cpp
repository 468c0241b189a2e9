/*
 * Checks how stored birthdays, cars and restriction rules turn into scheduled local notifications,
 * and how those are cancelled again. A test sets the clock, stores rows through PluginDataManager
 * and calls PluginAlarmManager. It then reads LocalNotificationCenter back as Reminder values and
 * compares them with literal local times. The notification center is shared state, so the
 * table-driven tests that schedule into it empty it before every case. The clock has to be set
 * before registering, because reminders whose moment has passed are skipped or moved on.
 */
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/PluginDataManager.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/LocalNotifications.h"

#include "tests/plugins/CarTestRules.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::carOf;
using test::localText;
using test::localTime;
using test::ruleOf;
using test::solarDay;

// A scheduled reminder as the user would meet it.
struct Reminder {
    std::string nid;
    // Local wall time as text, "2012-12-24 09:00" for example, so expectations read as dates and
    // sort by time as plain strings.
    std::string fire;
    std::string body;
    // Zero means the reminder fires once; birthdays carry NSYearCalendarUnit here.
    unsigned repeat { 0 };
    // Empty when the notification has no repeat calendar, as with car reminders.
    std::string calendar;

    // Compares all the fields, so a field added here takes part in every comparison of Reminder
    // lists and needs a value in the expected lists.
    bool operator==(const Reminder&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Reminder. Without it a failed comparison would not show the fields in readable form.
void PrintTo(const Reminder& reminder, std::ostream* out)
{
    *out << "{" << reminder.nid << ", " << reminder.fire << ", " << reminder.body << ", " << reminder.repeat << ", "
         << reminder.calendar << "}";
}

// Keeps the order in which the center lists its notifications. Most tests compare whole vectors,
// so they check that order as well as the contents. The fire date is dereferenced, so every
// scheduled notification must have one.
std::vector<Reminder> scheduledReminders()
{
    std::vector<Reminder> reminders;
    for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications()) {
        reminders.push_back({ notification->userInfo["nid"].stringValue(), localText(*notification->fireDate),
            notification->alertBody, notification->repeatInterval, notification->repeatCalendar.value_or("") });
    }
    return reminders;
}

// Reduces reminders to their times, in the same order, for tests where the nid and body are
// checked elsewhere or don't matter.
std::vector<std::string> fireTimes(const std::vector<Reminder>& reminders)
{
    std::vector<std::string> times;
    for (const auto& reminder : reminders)
        times.push_back(reminder.fire);
    return times;
}

// Mondays restricted for plates ending 1 or 6.
constexpr const char* kPlate = "京A12341";

// Shared helpers for tests that start at the fixture's date, Friday 2012-12-21. The manager is a
// member of the derived class, so it is built after the WorldTest base and destroyed before it.
class PluginAlarmManagerTest : public test::WorldTest {
protected:
    // Stores a birthday with exactly one alarm, the given number of minutes before 09:00 on the
    // day. Callers use the ID of the returned object after the create call to register it and to
    // build the expected nid.
    std::shared_ptr<Birthday> storedBirthday(const char* name, NSDate born, const char* type, std::int32_t minutes)
    {
        auto birthday = test::birthdayOn(born, type);
        birthday->name = name;
        birthday->alarms = { BirthdayAlarm::alarmWithBeforeMinute(minutes) };
        // EXPECT_TRUE rather than ASSERT_TRUE, because GoogleTest's fatal assertions need a
        // function returning void. A failed create is therefore recorded and the helper carries
        // on.
        EXPECT_TRUE(manager.createBirthday(*birthday));
        return birthday;
    }

    // Returns the rule as read back by its id, not the object passed in, so registration works on
    // what the database really holds, exceptions included.
    std::shared_ptr<TrailNumberLimitCase> storedRule(std::shared_ptr<TrailNumberLimitCase> rule)
    {
        EXPECT_TRUE(manager.createLimitCase(*rule));
        return manager.findFullLimitCaseById(rule->caseId);
    }

    // The rule's id comes first and the car's second; the cancelling test relies on the same
    // order, where "calDaymark-car-5-1" is car 1 under rule 5.
    std::string carNid(const TrailNumberLimitCase& rule, const CarInformation& car)
    {
        return PluginAlarmManager::carNid(rule.caseId, car.carId);
    }

    PluginDataManager manager;
};

// The fire time is 09:00 on the birthday minus the alarm's minutes: 1440 minutes before 25
// December gives 24 December 09:00. If that moment has passed, the reminder moves to the next
// year: 4320 minutes before 22 December is 19 December, already gone on the 21st, so 2013-12-19 is
// expected. The "today" text belongs to zero minutes; the lunar case, 60 minutes ahead at 08:00 on
// the day itself, still says "soon".
TEST_F(PluginAlarmManagerTest, BirthdayRemindersFireAtNineMinusTheMinutesAndRepeatYearly)
{
    const std::string today = "今天是张三的生日,快送上一份祝福吧!";
    const std::string soon = "张三的生日快到了,快送上一份祝福吧!";
    struct Case {
        const char* name;
        NSDate now;
        NSDate born;
        const char* type;
        std::int32_t minutes;
        std::vector<Reminder> expected;
    };
    const Case cases[] = {
        // The yearly reminder starts with next year's birthday.
        { "today at 10:00: 09:00 has passed", localTime(2012, 12, 21, 10), solarDay(1990, 12, 21), "S", 0,
            { { "", "2013-12-21 09:00", today, NSYearCalendarUnit, NSGregorianCalendar } } },
        { "three days before tomorrow's", localTime(2012, 12, 21, 10), solarDay(1990, 12, 22), "S", 4320,
            { { "", "2013-12-19 09:00", soon, NSYearCalendarUnit, NSGregorianCalendar } } },
        { "today at 08:00", localTime(2012, 12, 21, 8), solarDay(1990, 12, 21), "S", 0,
            { { "", "2012-12-21 09:00", today, NSYearCalendarUnit, NSGregorianCalendar } } },
        { "a day before", localTime(2012, 12, 21, 10), solarDay(1990, 12, 25), "S", 1440,
            { { "", "2012-12-24 09:00", soon, NSYearCalendarUnit, NSGregorianCalendar } } },
        // Lunar 1990-11-15 falls on 2012-12-27 this year.
        { "lunar", localTime(2012, 12, 21, 10), test::lunarDay(1990, 11, 15), "L", 60,
            { { "", "2012-12-27 08:00", soon, NSYearCalendarUnit, NSChineseCalendar } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
        // Set before the birthday is stored, since the row keeps the next birthday and the
        // expected year depends on the current time.
        clock().set(c.now.timeIntervalSince1970());
        auto birthday = storedBirthday("张三", c.born, c.type, c.minutes);
        PluginAlarmManager::registerAlarmForBirthdayById(birthday->ID);
        // A copy, because the case is const and the nid can't be filled in until the row has its
        // ID.
        std::vector<Reminder> expected = c.expected;
        for (auto& reminder : expected)
            reminder.nid = "calDaymark-birthday-" + std::to_string(birthday->ID);
        EXPECT_EQ(scheduledReminders(), expected);
    }
}

// Registering must not trust the next birthday held in the row once that day is over. It also
// checks that a removed birthday is left out and that a deleted one loses its pending reminder.
TEST_F(PluginAlarmManagerTest, BirthdayWhoseStoredNextBirthdayHasPassedIsRemindedOfTheFollowingOne)
{
    auto passing = storedBirthday("张三", solarDay(1990, 12, 25), "S", 0);
    auto later = storedBirthday("李四", solarDay(1990, 12, 28), "S", 0);
    auto removed = storedBirthday("王五", solarDay(1990, 12, 27), "S", 0);
    ASSERT_TRUE(manager.removeBirthday(*removed));
    PluginAlarmManager::registerAllBirthdayAlarms();
    EXPECT_EQ(fireTimes(scheduledReminders()), (std::vector<std::string> { "2012-12-25 09:00", "2012-12-28 09:00" }));

    // The rows still hold 25 and 28 December as the next birthdays.
    clock().set(localTime(2012, 12, 26, 12).timeIntervalSince1970());
    // The second run replaces the first one's reminders: two entries are expected, not four. At
    // noon on the 26th the birthday of the 25th moves to 2013, while that of the 28th stays.
    PluginAlarmManager::registerAllBirthdayAlarms();
    EXPECT_EQ(fireTimes(scheduledReminders()), (std::vector<std::string> { "2013-12-25 09:00", "2012-12-28 09:00" }));

    // A birthday that cannot be loaded keeps nothing scheduled.
    ASSERT_TRUE(manager.deleteBirthdayById(later->ID));
    PluginAlarmManager::registerAlarmForBirthdayById(later->ID);
    EXPECT_EQ(fireTimes(scheduledReminders()), (std::vector<std::string> { "2013-12-25 09:00" }));
    EXPECT_FALSE(PluginAlarmManager::ifNeedRefreshBirthdayAlarm());
}

// Reminders count back from 08:00 on the restricted day, so 600 minutes before Monday 08:00 is
// Sunday 22:00. The day count in the text is the minutes divided by 1440, rounded down: 2880 gives
// 2, but 2879 gives 1 although it fires on Saturday at 08:01. Zero minutes has its own "today"
// text.
TEST_F(PluginAlarmManagerTest, CarRemindersFallBeforeEachRestrictedDayToTheRulesEnd)
{
    // Today is Friday 2012-12-21; the rule lasts to Sunday 2013-01-06, so
    // Mondays 24 and 31 December are restricted.
    const NSDate end = localTime(2013, 1, 6, 23, 59);
    const NSDate friday = localTime(2012, 12, 21, 10);
    struct Case {
        const char* name;
        std::vector<std::int32_t> minutes;
        std::int32_t type;
        std::vector<NSDate> exceptions;
        std::vector<std::string> fires;
        // Last line of the body; unused when no reminder is expected, because the body is checked
        // per reminder found.
        std::string bodyEnd;
        NSDate now;
    };
    const Case cases[] = {
        { "600 minutes", { 600 }, 7, {}, { "2012-12-23 22:00", "2012-12-30 22:00" }, "0天后限行", friday },
        { "1440 minutes", { 1440 }, 7, {}, { "2012-12-23 08:00", "2012-12-30 08:00" }, "1天后限行", friday },
        { "2880 minutes", { 2880 }, 7, {}, { "2012-12-22 08:00", "2012-12-29 08:00" }, "2天后限行", friday },
        { "2879 minutes", { 2879 }, 7, {}, { "2012-12-22 08:01", "2012-12-29 08:01" }, "1天后限行", friday },
        { "on the day", { 0 }, 7, {}, { "2012-12-24 08:00", "2012-12-31 08:00" }, "今天限行", friday },
        { "an exception Monday gets none", { 600 }, 7, { solarDay(2012, 12, 31) }, { "2012-12-23 22:00" },
            "0天后限行", friday },
        { "no reminders", {}, 7, {}, {}, "", friday },
        { "another rule type", { 600 }, 3, {}, {}, "", friday },
        // 08:00 of Monday 24 December has passed: it would fire at once.
        { "on the day, registered at 10:00", { 0 }, 7, {}, { "2012-12-31 08:00" }, "今天限行",
            localTime(2012, 12, 24, 10) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
        clock().set(c.now.timeIntervalSince1970());
        // Clears rules and their exceptions so that a case sees just its own rule. Cars from
        // earlier cases stay stored, which does no harm because registration below names a single
        // car.
        manager.dbManager().inDatabase([](SqliteDatabase& db) {
            db.executeUpdate("DELETE FROM trail_number_limit_case");
            db.executeUpdate("DELETE FROM limit_case_except");
        });
        auto rule = storedRule(
            ruleOf(std::string("R-") + c.name, solarDay(2012, 12, 1), end, test::kWeekdayRotation, c.type, c.exceptions));
        auto car = carOf(kPlate, c.minutes);
        ASSERT_TRUE(manager.createCar(*car));
        PluginAlarmManager::registerAlarmForCar(*car, rule.get());
        auto reminders = scheduledReminders();
        EXPECT_EQ(fireTimes(reminders), c.fires);
        for (const auto& reminder : reminders) {
            EXPECT_EQ(reminder.nid, carNid(*rule, *car));
            EXPECT_EQ(reminder.body, std::string("我的车\n车牌:") + kPlate + "\n" + c.bodyEnd);
            // Car reminders don't repeat; every restricted day gets a notification of its own.
            EXPECT_EQ(reminder.repeat, 0u);
        }
    }
}

// On 21 December the current rule has 3 days left, so registering covers the following rule too.
// Its Mondays are 31 December, 7 and 14 January, the last being its final day, which gives
// reminders on the Sundays before. Each nid carries the id of the rule that restricts that day.
TEST_F(PluginAlarmManagerTest, RuleEndingWithinAWeekAlsoRegistersTheNextRule)
{
    EXPECT_TRUE(PluginAlarmManager::ifNeedRefreshCarAlarm()) << "no rule";
    auto current = storedRule(ruleOf("R-now", solarDay(2012, 12, 1), localTime(2012, 12, 24, 23, 59)));
    auto next = storedRule(ruleOf("R-next", solarDay(2012, 12, 25), localTime(2013, 1, 14, 23, 59)));
    EXPECT_TRUE(PluginAlarmManager::ifNeedRefreshCarAlarm()) << "ends in 3 days";
    EXPECT_TRUE(PluginAlarmManager::ifNeedRefreshPluginAlarm());
    auto car = carOf(kPlate, { 600 });
    ASSERT_TRUE(car->save());

    PluginAlarmManager::registerAllCarAlarms();
    const std::vector<Reminder> expected {
        { carNid(*current, *car), "2012-12-23 22:00", "我的车\n车牌:京A12341\n0天后限行", 0, "" },
        { carNid(*next, *car), "2012-12-30 22:00", "我的车\n车牌:京A12341\n0天后限行", 0, "" },
        { carNid(*next, *car), "2013-01-06 22:00", "我的车\n车牌:京A12341\n0天后限行", 0, "" },
        { carNid(*next, *car), "2013-01-13 22:00", "我的车\n车牌:京A12341\n0天后限行", 0, "" },
    };
    EXPECT_EQ(scheduledReminders(), expected);

    // Nothing is registered between the two checks; moving the clock into the second rule is
    // enough to change the answer.
    clock().set(localTime(2012, 12, 26, 10).timeIntervalSince1970());
    EXPECT_FALSE(PluginAlarmManager::ifNeedRefreshCarAlarm()) << "the next rule ends in 19 days";
    EXPECT_FALSE(PluginAlarmManager::ifNeedRefreshPluginAlarm());
}

// Guards against matching by loose prefix or suffix: cancelling birthday 1 must leave 12, and
// cancelling car 3 must leave car 13. Without a rule, a car's reminders go under every rule, here
// 5-3 and 6-3. Cancelling all plug-ins leaves the "sp" entry and the one with no kind in its nid.
TEST_F(PluginAlarmManagerTest, CancellingMatchesTheItemsOwnNids)
{
    const std::vector<std::string> all { "calDaymark-birthday-1", "calDaymark-birthday-12", "calDaymark-car-5-1",
        "calDaymark-car-5-12", "calDaymark-car-5-3", "calDaymark-car-6-3", "calDaymark-car-5-13", "calDaymark-sp-2",
        "calDaymark-7-1" };
    CarInformation car1;
    car1.carId = 1;
    CarInformation car3;
    car3.carId = 3;
    TrailNumberLimitCase rule5;
    rule5.caseId = 5;
    struct Case {
        const char* name;
        // The lambdas refer to car1, car3 and rule5 by reference, so those objects must outlive
        // the loop that runs the cases.
        std::function<void()> cancel;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        { "birthday 1", [] { PluginAlarmManager::unRegisterAlarmForBirthdayById(1); },
            { "calDaymark-birthday-12", "calDaymark-car-5-1", "calDaymark-car-5-12", "calDaymark-car-5-3",
                "calDaymark-car-6-3", "calDaymark-car-5-13", "calDaymark-sp-2", "calDaymark-7-1" } },
        { "car 1 under rule 5", [&] { PluginAlarmManager::unRegisterAlarmForCar(car1, &rule5); },
            { "calDaymark-birthday-1", "calDaymark-birthday-12", "calDaymark-car-5-12", "calDaymark-car-5-3",
                "calDaymark-car-6-3", "calDaymark-car-5-13", "calDaymark-sp-2", "calDaymark-7-1" } },
        { "car 3 under any rule", [&] { PluginAlarmManager::unRegisterAlarmForCar(car3); },
            { "calDaymark-birthday-1", "calDaymark-birthday-12", "calDaymark-car-5-1", "calDaymark-car-5-12",
                "calDaymark-car-5-13", "calDaymark-sp-2", "calDaymark-7-1" } },
        { "all plug-ins", [] { PluginAlarmManager::unRegisterAllPluginAlarms(); },
            { "calDaymark-sp-2", "calDaymark-7-1" } },
        { "safe period", [] { PluginAlarmManager::unRegisterSafePeriodAlarm(); },
            { "calDaymark-birthday-1", "calDaymark-birthday-12", "calDaymark-car-5-1", "calDaymark-car-5-12",
                "calDaymark-car-5-3", "calDaymark-car-6-3", "calDaymark-car-5-13", "calDaymark-7-1" } },
    };
    auto& center = LocalNotificationCenter::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        center.cancelAllLocalNotifications();
        for (const auto& nid : all) {
            auto notification = PluginAlarmManager::commonLocalNotificationAlertDate(localTime(2013, 1, 1, 9), nid);
            // The nid in userInfo is what scheduledReminders reads back, so it is set explicitly
            // here; the nid passed above serves as the alert body.
            notification->userInfo["nid"] = nid;
            center.scheduleLocalNotification(notification);
        }
        c.cancel();
        std::vector<std::string> left;
        for (const auto& reminder : scheduledReminders())
            left.push_back(reminder.nid);
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(PluginAlarmManagerTest, CommonSettingsTakeTheSoundOfSoundIndex)
{
    struct Case {
        const char* name;
        std::int64_t index;
        std::string sound;
    };
    const Case cases[] = {
        { "default", 0, UILocalNotificationDefaultSoundName },
        { "morning", 3, "清早.aiff" },
    };
    EXPECT_EQ(PluginAlarmManager::getNotifSoundFileameArray().size(), 7u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the notification is built, because the sound is picked at that point.
        NSUserDefaults::standardUserDefaults().setInteger(c.index, "sound_index");
        auto notification = PluginAlarmManager::commonLocalNotificationAlertDate(localTime(2013, 1, 1, 9), "body");
        EXPECT_EQ(notification->soundName, c.sound);
        EXPECT_EQ(notification->applicationIconBadgeNumber, 1);
        EXPECT_EQ(notification->repeatInterval, 0u);
        EXPECT_EQ(notification->timeZone, NSTimeZone::systemTimeZone().name());
        EXPECT_EQ(notification->alertBody, "body");
    }
}

// Registers a car and a birthday on their own, then everything together, and expects equal
// results. The rule covers Mondays 24 and 31 December, so the car gives 2 reminders and the
// birthday makes 3.
TEST_F(PluginAlarmManagerTest, NewThreadRegistrationsScheduleTheSameReminders)
{
    storedRule(ruleOf("R-1", solarDay(2012, 12, 1), localTime(2012, 12, 31, 23, 59)));
    auto car = carOf(kPlate, { 600 });
    ASSERT_TRUE(car->save());
    auto birthday = storedBirthday("张三", solarDay(1990, 12, 25), "S", 0);
    // Polls until at least the given number is scheduled or 20 seconds of real time pass, then
    // returns the actual size. A registration that never arrives thus fails the comparison instead
    // of hanging the test.
    auto waitFor = [](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (LocalNotificationCenter::shared().scheduledLocalNotifications().size() < count
            && std::chrono::steady_clock::now() < deadline)
            NSThread::sleepForTimeInterval(0.01);
        return LocalNotificationCenter::shared().scheduledLocalNotifications().size();
    };

    car->registerAlarmInNewThread();
    EXPECT_EQ(waitFor(2), 2u);
    birthday->registerAlarmInNewThread();
    EXPECT_EQ(waitFor(3), 3u);
    const auto byItself = scheduledReminders();

    // Must come before the joint registration: with the old three still scheduled, the next wait
    // would return at once and prove nothing.
    PluginAlarmManager::unRegisterAllPluginAlarms();
    PluginAlarmManager::registerAllPluginAlarmsInNewThread();
    EXPECT_EQ(waitFor(3), 3u);
    // Scheduling order may differ between the two ways of registering, so both lists are ordered
    // by time. The three fire times are distinct, which leaves no ties to upset the comparison.
    auto sorted = [](std::vector<Reminder> reminders) {
        std::sort(reminders.begin(), reminders.end(),
            [](const Reminder& a, const Reminder& b) { return a.fire < b.fire; });
        return reminders;
    };
    EXPECT_EQ(sorted(scheduledReminders()), sorted(byItself));
}

// Builds its own world in a zone with daylight saving time. The world is a fixture member and the
// data manager a local of the test, so the zone and clock are in place before the manager exists.
class BerlinCarRemindersTest : public ::testing::Test {
protected:
    test::TestWorld testWorld { test::TestWorldOptions { "Europe/Berlin", "zh_CN",
        // Wednesday 2013-03-20 10:00 in Berlin.
        1363770000.0 } };
};

// Weekly reminders stay at their local time across the March change, and a
// reminder days ahead is 08:00 of the earlier date, not 24 or 48 hours
// before Monday's 08:00: the Saturday before the change is 08:00 too.
TEST_F(BerlinCarRemindersTest, RemindersStayAtTheirWallTimeAcrossTheMarchChange)
{
    struct Case {
        std::vector<std::int32_t> minutes;
        std::vector<std::string> fires;
    };
    // Expected times are grouped by restricted Monday, then follow the car's own order of minutes,
    // which is why 24 March precedes 23 March in the second case. Clocks go forward on Sunday 31
    // March, so Saturday 30 March 08:00 is 47 hours before Monday 08:00; subtracting 48 hours
    // would give 07:00. The last Monday within the rule is 29 April.
    const Case cases[] = {
        { { 600, 0 },
            { "2013-03-24 22:00", "2013-03-25 08:00", "2013-03-31 22:00", "2013-04-01 08:00", "2013-04-07 22:00",
                "2013-04-08 08:00", "2013-04-14 22:00", "2013-04-15 08:00", "2013-04-21 22:00", "2013-04-22 08:00",
                "2013-04-28 22:00", "2013-04-29 08:00" } },
        { { 1440, 2880 },
            { "2013-03-24 08:00", "2013-03-23 08:00", "2013-03-31 08:00", "2013-03-30 08:00", "2013-04-07 08:00",
                "2013-04-06 08:00", "2013-04-14 08:00", "2013-04-13 08:00", "2013-04-21 08:00", "2013-04-20 08:00",
                "2013-04-28 08:00", "2013-04-27 08:00" } },
    };
    PluginDataManager manager;
    auto rule = ruleOf("R-1", solarDay(2013, 3, 1), localTime(2013, 4, 30, 23, 59));
    ASSERT_TRUE(manager.createLimitCase(*rule));
    for (const auto& c : cases) {
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
        auto car = carOf(kPlate, c.minutes);
        ASSERT_TRUE(manager.createCar(*car));
        PluginAlarmManager::registerAlarmForCar(*car, rule.get());
        EXPECT_EQ(fireTimes(scheduledReminders()), c.fires);
    }
}

}
}
