/*
 * Exercises how a schedule's repeat rule becomes local notifications. A rule is first split into
 * packed common repeats. If the platform can repeat all of them, the manager schedules repeating
 * notifications, otherwise it asks for the schedule's instances up to a date and schedules
 * one-shot ones. An in-memory fake of the manager's services supplies schedules, alarms and
 * instances and records what gets scheduled, so the tests compare fire dates, intervals and ids
 * without a store. The last test goes through the manager's queue and worker thread, which is why
 * the fake is locked and can be waited on.
 */
#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/AlarmManagerV2.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/LocalNotifications.h"
#include "tests/support/HangGuard.h"
#include "tests/CalendarLib/RepeatReference.h"
#include "tests/support/TestWorld.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace daymark {
namespace {

using test::localTime;

TEST(ScheduleRepeat, FieldsArePackedIntoTheDetailValue)
{
    // 31 fills the five bits from 48 to 52 and the weekday starts at bit 53, so the largest day
    // must not spill into it.
    ScheduleRepeat commonRepeat;
    commonRepeat.setDay(31);
    commonRepeat.setWeekDay(7);
    EXPECT_EQ(commonRepeat.getDay(), 31u);
    EXPECT_EQ(commonRepeat.getWeekDay(), 7u);
    // The fields not set must still read 0, which shows that the two setters touched no other
    // bits.
    EXPECT_EQ(commonRepeat.getDuration() + commonRepeat.getLimitCount() + commonRepeat.getFrequence()
            + commonRepeat.getMonth() + commonRepeat.getWeek(),
        0u);
    EXPECT_FALSE(commonRepeat.getBackwords());
    EXPECT_EQ(commonRepeat.getRepeateDetailValue(), (31ull << 48) | (7ull << 53));

    commonRepeat.setBackwords(true);
    commonRepeat.setFrequence(257); // keeps its 8 low bits
    // All 32 bits set: the day, frequency and backward flag checked below must survive it.
    commonRepeat.setDuration(0xffffffffull);
    EXPECT_EQ(commonRepeat.getRepeateDetailValue() >> 63, 1u);
    EXPECT_EQ(commonRepeat.getFrequence(), 1u);
    EXPECT_EQ(commonRepeat.getDay(), 31u);
    // The repeat type is not part of the packed value, so a copy needs both the value and the
    // type.
    const ScheduleRepeat copy(commonRepeat.getRepeateDetailValue(), ScheduleRepeat::kWeekday);
    EXPECT_EQ(copy.getDuration(), 0xffffffffu);
    EXPECT_TRUE(copy.getBackwords());
    EXPECT_EQ(copy.getRepeatType(), 2);
}

// One common repeat unpacked into plain fields, so that a whole list can be compared with ==.
// Weekdays run from 1 for Monday to 7 for Sunday, months from 1, and 0 means the field is not
// used. With backwards set, day or week counts from the end: "-1" becomes day 1 backwards, the
// last day.
struct CommonRepeat {
    std::int32_t type;
    unsigned day, weekday, month, week;
    bool backwards;
    bool operator==(const CommonRepeat&) const = default;
};

// Lets a failed comparison print the fields.
std::ostream& operator<<(std::ostream& out, const CommonRepeat& p)
{
    return out << "{type " << p.type << " day " << p.day << " weekday " << p.weekday << " month " << p.month << " week "
               << p.week << (p.backwards ? " back" : "") << "}";
}

// Builds a rule starting on Wednesday 2012-12-19 at 09:00, two days before the test clock. The
// lists are text separated by colons, and months count from 0: "4" comes out of the split as month
// 5.
std::shared_ptr<Schedule> ruleSchedule(std::int32_t type, OptionalText day, OptionalText monthDay, OptionalText month)
{
    auto schedule = std::make_shared<Schedule>();
    schedule->ID = 42;
    schedule->title = "复诊";
    schedule->startTime = localTime(2012, 12, 19, 9);
    schedule->repeatType = type;
    schedule->repeatFrequency = 1;
    schedule->repeatDay = day;
    schedule->repeatMonthDay = monthDay;
    schedule->repeatMonth = month;
    return schedule;
}

// An empty list and no list are different results. A known type whose fields give nothing usable,
// such as weekly without weekdays, yields an empty list; the presets and the span yield nullopt.
// Unusable entries are dropped one by one: of "2SUN:SUN:0MON:-1FRI" only the second Sunday and the
// last Friday remain. A yearly rule with both a month day and a weekday uses the month day.
TEST(AlarmManagerV2Split, CommonRepeatsByRepeatType)
{
    struct Case {
        const char* name;
        std::shared_ptr<Schedule> schedule;
        std::optional<std::vector<CommonRepeat>> expected;
    };
    const std::vector<Case> cases {
        { "none", ruleSchedule(0, {}, {}, {}), std::vector<CommonRepeat> { { 0, 0, 0, 0, 0, false } } },
        { "daily", ruleSchedule(1, {}, {}, {}), std::vector<CommonRepeat> { { 1, 0, 0, 0, 0, false } } },
        { "weekly MON WED FRI", ruleSchedule(7, "MON:WED:FRI", {}, {}),
            std::vector<CommonRepeat> {
                { 2, 0, 1, 0, 0, false }, { 2, 0, 3, 0, 0, false }, { 2, 0, 5, 0, 0, false } } },
        { "weekly without weekdays", ruleSchedule(7, {}, {}, {}), std::vector<CommonRepeat> {} },
        { "monthly 1 and -1", ruleSchedule(31, {}, "1:-1", {}),
            std::vector<CommonRepeat> { { 3, 1, 0, 0, 0, false }, { 3, 1, 0, 0, 0, true } } },
        { "monthly 2SUN, a bare name and week 0", ruleSchedule(31, "2SUN:SUN:0MON:-1FRI", {}, {}),
            std::vector<CommonRepeat> { { 4, 0, 7, 0, 2, false }, { 4, 0, 5, 0, 1, true } } },
        { "yearly by month day", ruleSchedule(365, "2SUN", "15", "4"),
            std::vector<CommonRepeat> { { 5, 15, 0, 5, 0, false } } },
        { "yearly by weekday", ruleSchedule(365, "3MON", {}, "4"),
            std::vector<CommonRepeat> { { 4, 0, 1, 0, 3, false } } },
        { "yearly without month", ruleSchedule(365, "3MON", "1", {}), std::vector<CommonRepeat> {} },
        { "lunar monthly skips day 0", ruleSchedule(29, {}, "0:15:-1", {}),
            std::vector<CommonRepeat> { { 7, 15, 0, 0, 0, false }, { 7, 1, 0, 0, 0, true } } },
        { "lunar yearly", ruleSchedule(354, {}, "15", "7"), std::vector<CommonRepeat> { { 8, 15, 0, 8, 0, false } } },
        { "Tuesday Thursday preset", ruleSchedule(24, "TUE:THU", {}, {}), std::nullopt },
        { "Monday Wednesday Friday preset", ruleSchedule(135, {}, {}, {}), std::nullopt },
        { "workdays preset", ruleSchedule(12345, {}, {}, {}), std::nullopt },
        { "span", ruleSchedule(-1, {}, {}, {}), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Values other than 0 and 1 show that every common repeat of a split carries the
        // schedule's frequency and count.
        c.schedule->repeatFrequency = 3;
        c.schedule->repeatCount = 9;
        const auto commonRepeats = AlarmManagerV2::splitScheduleToCommonRepeatType(*c.schedule);
        // Has to stop the test on a mismatch, since the expected list is dereferenced below.
        ASSERT_EQ(commonRepeats.has_value(), c.expected.has_value());
        if (!commonRepeats)
            continue;
        std::vector<CommonRepeat> got;
        for (const auto& p : *commonRepeats) {
            got.push_back({ p.getRepeatType(), unsigned(p.getDay()), unsigned(p.getWeekDay()), unsigned(p.getMonth()),
                unsigned(p.getWeek()), p.getBackwords() });
            EXPECT_EQ(p.getFrequence(), 3u);
            EXPECT_EQ(p.getLimitCount(), 9u);
            EXPECT_EQ(p.getDuration(), 0u);
            EXPECT_FALSE(p.getStartTime());
        }
        EXPECT_EQ(got, *c.expected);
    }
    // "l" selects the lunar calendar. Weekday names are case-sensitive, and an unknown one gives
    // 0, the value of an unset weekday. Sound 3 is the one the fallback test selects through
    // sound_index.
    EXPECT_EQ(AlarmManagerV2::getRepeatCalendar("l"), NSChineseCalendar);
    EXPECT_EQ(AlarmManagerV2::getRepeatCalendar("S"), NSGregorianCalendar);
    EXPECT_EQ(AlarmManagerV2::weekDayFromWeekDayStr("SUN"), 7);
    EXPECT_EQ(AlarmManagerV2::weekDayFromWeekDayStr("sun"), 0);
    EXPECT_EQ(AlarmManagerV2::getNotifSoundFileameArray()[3], "清早");
}

// Records what the registrar asks for.
class RecordingServices : public AlarmManagerV2::Services {
public:
    bool available { true };
    std::map<std::uint64_t, std::shared_ptr<Schedule>> schedules;
    AlarmList alarms;
    std::vector<std::shared_ptr<ScheduleForRegisterAlarm>> instances;
    // The end date of each request for instances. Empty means that the fallback was not taken.
    std::vector<NSDate> instanceQueries;

    bool canScheduleLocalNotifications() const override { return available; }
    std::shared_ptr<Schedule> findSchedule(std::uint64_t id) override
    {
        // Looks before indexing, because operator[] on the map would insert an empty entry for an
        // unknown id.
        return schedules.count(id) ? schedules[id] : nullptr;
    }
    AlarmList findAlarmsOfSchedule(std::uint64_t) override { return alarms; }
    std::vector<std::shared_ptr<ScheduleForRegisterAlarm>> findUnRegisterAlarmOfSchedule(
        std::uint64_t, NSDate toDate) override
    {
        // The instances are returned whatever the date, so a test has to check the recorded date
        // itself.
        instanceQueries.push_back(toDate);
        return instances;
    }
    void scheduleLocalNotification(const std::shared_ptr<UILocalNotification>& notification) override
    {
        // The worker thread may call this while the test waits. The list and the count change
        // under one lock, so a woken waiter sees both, and the notification is stored as a copy.
        std::lock_guard lock(m_mutex);
        m_scheduled.push_back(*notification);
        ++m_scheduleCalls;
        m_changed.notify_all();
    }

    // A mutex of its own: whoever holds this lock can still schedule and cancel, which take
    // m_mutex. With a single std::mutex that would deadlock.
    std::unique_lock<std::mutex> lockRegistration() override { return std::unique_lock(m_registration); }
    // Removes by id prefix, so the notifications of all the schedule's alarms go together. The
    // call count stays as it is, which keeps waitForCount meaningful after a replacement.
    void cancelLocalNotificationsOfSchedule(std::uint64_t scheduleId) override
    {
        const std::string prefix = AlarmManager::alarmNidPrefix(scheduleId);
        std::lock_guard lock(m_mutex);
        std::erase_if(m_scheduled, [&](const UILocalNotification& notification) {
            return AlarmManager::nidOfNotification(notification).value_or("").starts_with(prefix);
        });
    }

    std::vector<UILocalNotification> scheduled() const
    {
        // Returns a copy made under the lock, so the caller can go through it while a worker goes
        // on scheduling.
        std::lock_guard lock(m_mutex);
        return m_scheduled;
    }
    // Until that many notifications were scheduled in all, whether or not
    // a later registration replaced them.
    bool waitForCount(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // The condition is tested before waiting, so a count already reached returns at once.
        // False means 20 seconds passed without reaching it.
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_scheduleCalls >= count; });
    }

private:
    std::mutex m_registration;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<UILocalNotification> m_scheduled;
    std::size_t m_scheduleCalls { 0 };
};

// The id becomes the last part of the notification's id: alarm 4 of schedule 42 gives
// "calDaymark-42-4".
std::shared_ptr<Alarm> alarmBefore(std::uint64_t id, int minutes)
{
    auto alarm = std::make_shared<Alarm>();
    alarm->ID = id;
    alarm->beforeMinutes = minutes;
    return alarm;
}

// Shares id 42 and the title with ruleSchedule, so instance and schedule look like the same event.
std::shared_ptr<ScheduleForRegisterAlarm> instanceAt(NSDate start, bool allDay = false)
{
    auto instance = std::make_shared<ScheduleForRegisterAlarm>();
    instance->ID = 42;
    instance->title = "复诊";
    instance->startTime = start;
    instance->allDayEvent = allDay;
    return instance;
}

// The clock stands at 2012-12-21 10:00 (a Friday).
class AlarmManagerV2Test : public test::WorldTest {
protected:
    RecordingServices services;
};

// The first fire date is the first match on or after the schedule's start, minus the alarm's 15
// minutes: 09:00 becomes 08:45. December's second Sunday, the 9th, precedes the start on the 19th,
// so January 13 is used; February 29 next exists in 2016.
TEST_F(AlarmManagerV2Test, RulesThePlatformRepeatsGetOneRepeatingNotificationPerCommonRepeatAndAlarm)
{
    struct Case {
        const char* name;
        std::shared_ptr<Schedule> schedule;
        std::vector<std::pair<NSDate, unsigned>> expected; // fire date, repeat interval
        const std::string calendar;
    };
    const std::vector<Case> cases {
        { "daily", ruleSchedule(1, {}, {}, {}), { { localTime(2012, 12, 19, 8, 45), NSDayCalendarUnit } },
            NSGregorianCalendar },
        // The first Wednesday lies before now and still repeats from there.
        { "weekly", ruleSchedule(7, "MON:WED:FRI", {}, {}),
            { { localTime(2012, 12, 24, 8, 45), NSWeekdayCalendarUnit },
                { localTime(2012, 12, 19, 8, 45), NSWeekdayCalendarUnit },
                { localTime(2012, 12, 21, 8, 45), NSWeekdayCalendarUnit } },
            NSGregorianCalendar },
        { "monthly second Sunday", ruleSchedule(31, "2SUN", {}, {}),
            { { localTime(2013, 1, 13, 8, 45), NSWeekdayOrdinalCalendarUnit } }, NSGregorianCalendar },
        { "yearly Feb 29", ruleSchedule(365, {}, "29", "1"), { { localTime(2016, 2, 29, 8, 45), NSYearCalendarUnit } },
            NSGregorianCalendar },
        { "lunar yearly 1/1", ruleSchedule(354, {}, "1", "0"),
            { { localTime(2013, 2, 10, 8, 45), NSYearCalendarUnit } }, NSChineseCalendar },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case keeps one rule's notifications out of the next one's count.
        RecordingServices fake;
        fake.alarms = { alarmBefore(4, 15) };
        AlarmManagerV2 manager(fake);
        manager.registerAlarmOfSchedule(c.schedule, true);
        const auto scheduled = fake.scheduled();
        ASSERT_EQ(scheduled.size(), c.expected.size());
        for (std::size_t i = 0; i < scheduled.size(); ++i) {
            EXPECT_EQ(scheduled[i].fireDate, c.expected[i].first);
            EXPECT_EQ(scheduled[i].repeatInterval, c.expected[i].second);
            EXPECT_EQ(scheduled[i].repeatCalendar, c.calendar);
            EXPECT_EQ(scheduled[i].alertBody, "复诊");
            EXPECT_EQ(scheduled[i].alertAction, NSLocalizedString("See detail", ""));
            EXPECT_EQ(scheduled[i].soundName, UILocalNotificationDefaultSoundName);
            // The id names schedule and alarm but not the common repeat, so the three weekly
            // notifications share it.
            EXPECT_EQ(AlarmManager::nidOfNotification(scheduled[i]), "calDaymark-42-4");
            EXPECT_FALSE(scheduled[i].timeZone);
            EXPECT_EQ(scheduled[i].applicationIconBadgeNumber, 0);
        }
        EXPECT_TRUE(fake.instanceQueries.empty());
    }
}

// One part the platform can't repeat sends the whole rule to the fallback: "1:-1" has a plain
// first day too, yet no repeating notification is expected for it. Yearly by weekday splits into
// the same type as monthly by weekday, and its month is what sets it apart.
TEST_F(AlarmManagerV2Test, OtherRulesFallBackToTheInstancesOfTheNext62Days)
{
    struct Case {
        const char* name;
        std::shared_ptr<Schedule> schedule;
    };
    auto everyOtherDay = ruleSchedule(1, {}, {}, {});
    everyOtherDay->repeatFrequency = 2;
    auto counted = ruleSchedule(7, "MON", {}, {});
    // Cut to 8 bits, this limit would look like no limit at all, so the full count has to be what
    // decides.
    counted->repeatCount = 256; // 0 in the common repeat's 8 bits
    auto stopped = ruleSchedule(1, {}, {}, {});
    stopped->repeatStopTime = localTime(2013, 1, 1);
    const std::vector<Case> cases {
        { "a backward month day", ruleSchedule(31, {}, "1:-1", {}) },
        { "frequency 2", everyOtherDay },
        { "a count beyond 8 bits", counted },
        { "a stop time", stopped },
        { "yearly by weekday", ruleSchedule(365, "2SUN", {}, "4") },
    };
    NSUserDefaults::standardUserDefaults().setInteger(3, "sound_index");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServices fake;
        fake.alarms = { alarmBefore(4, 15), alarmBefore(5, 0) };
        fake.instances = { instanceAt(localTime(2012, 12, 21, 10, 10)), instanceAt(localTime(2012, 12, 25), true) };
        AlarmManagerV2 manager(fake);
        manager.registerAlarmOfSchedule(c.schedule, true);
        // Exactly one request, ending 62 days from now: 62 * 86400 = 5356800 seconds.
        ASSERT_EQ(fake.instanceQueries, std::vector<NSDate> { NSDate::date().dateByAddingTimeInterval(5356800) });
        const auto scheduled = fake.scheduled();
        // 09:55 has passed; 10:10 and both alarms of the all-day instance
        // (counted from its start, 00:00) are ahead.
        ASSERT_EQ(scheduled.size(), 3u);
        // The order is by instance, then by alarm. Alarm 4 of the first instance is dropped as
        // past, so alarm 5 comes first.
        EXPECT_EQ(scheduled[0].fireDate, localTime(2012, 12, 21, 10, 10));
        EXPECT_EQ(scheduled[0].alertBody, "10:10 复诊");
        EXPECT_EQ(AlarmManager::nidOfNotification(scheduled[0]), "calDaymark-42-5");
        EXPECT_EQ(scheduled[1].fireDate, localTime(2012, 12, 24, 23, 45));
        EXPECT_EQ(scheduled[1].alertBody, NSLocalizedString("All day", "") + " 复诊");
        // Unlike the repeating notifications, these don't repeat, set the badge to 1 and name a
        // time zone.
        for (const auto& notification : scheduled) {
            EXPECT_EQ(notification.repeatInterval, 0u);
            EXPECT_EQ(notification.applicationIconBadgeNumber, 1);
            EXPECT_EQ(notification.soundName, "清早.aiff");
            EXPECT_EQ(notification.timeZone, std::optional<std::string>("Asia/Shanghai"));
        }
    }
}

TEST_F(AlarmManagerV2Test, NothingWithoutCommonRepeatsAlarmsOrNotifications)
{
    services.alarms = { alarmBefore(4, 15) };
    // An instance that lies ahead, so a wrongly taken fallback would leave a notification behind.
    services.instances = { instanceAt(localTime(2012, 12, 22, 9)) };
    AlarmManagerV2 manager(services);
    manager.registerAlarmOfSchedule(ruleSchedule(24, "TUE:THU", {}, {}), true);
    auto noWeekdays = ruleSchedule(7, {}, {}, {});
    // Frequency 2 alone would lead to the fallback; an empty split has to end the registration
    // before any instances are requested.
    noWeekdays->repeatFrequency = 2;
    manager.registerAlarmOfSchedule(noWeekdays, true);
    services.available = false;
    manager.registerAlarmOfSchedule(ruleSchedule(1, {}, {}, {}), true);
    // Notifications are allowed again, so the missing alarms are the one reason left for
    // scheduling nothing.
    services.available = true;
    services.alarms.clear();
    manager.registerAlarmOfSchedule(ruleSchedule(1, {}, {}, {}), true);
    EXPECT_TRUE(services.scheduled().empty());
    EXPECT_TRUE(services.instanceQueries.empty());
}

TEST_F(AlarmManagerV2Test, QueuedSchedulesAreRegisteredByAWorkerThatEndsWhenIdleAndRestarts)
{
    // Declared before the manager, so it is destroyed after it and can catch the worker's last
    // message.
    LogCapture log;
    services.alarms = { alarmBefore(4, 15) };
    services.schedules[42] = ruleSchedule(1, {}, {}, {});
    // No pause between idle passes, so the worker ends soon after its work.
    AlarmManagerV2 manager(services, RegisterWorkerTimings { .idlePasses = 3, .idlePause = std::chrono::milliseconds(0) });
    manager.registerAlarmWithScheduleId(42, false);
    // First the notification, then the worker's closing message: once both are seen, the next
    // registration can't be served by the old thread and has to start a new one.
    ASSERT_TRUE(services.waitForCount(1));
    ASSERT_TRUE(log.waitFor("register alarm thread finished",
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(test::kHangGuard))));
    manager.registerAlarmWithScheduleId(42, false);
    manager.registerAlarmWithScheduleId(7, false); // unknown: nothing queued
    // Counts both passes together, since the first notification is cancelled when the second
    // replaces it.
    ASSERT_TRUE(services.waitForCount(2));
    // The second pass replaced the first one's notification.
    ASSERT_EQ(services.scheduled().size(), 1u);
    EXPECT_EQ(AlarmManager::nidOfNotification(services.scheduled()[0]), "calDaymark-42-4");
}

}
}
