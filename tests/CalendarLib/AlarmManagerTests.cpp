/*
 * Checks which local notifications exist after alarms are registered, by comparing the shared
 * notification center with schedules, instances and alarms stored beforehand. Most tests store a
 * schedule, queue its id, wait for the worker to finish and then read the center; others hand a
 * schedule and its instances straight to the synchronous overload. Registering replaces what the
 * same schedule had before, and many expectations rest on that. The last two tests use hooks to
 * force two registrations of one schedule to overlap. Times are worked out from the fixed clock,
 * so moving it changes most of the expected values.
 */
#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/AlarmManagerV2.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/kits/Sound.h"
#include "tests/CalendarLib/RepeatReference.h"
#include "tests/CalendarLib/StoreTest.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace daymark {
namespace {

using namespace std::chrono_literals;
using test::localTime;

// The pauses are zero so that waiting for the worker to finish costs a test next to no time.
constexpr RegisterWorkerTimings kQuickWorker { .idlePasses = 3, .workPause = 0ms, .idlePause = 0ms };

struct StoredAlarm {
    // Counted back from the start of a timed event: 15 with a start at 10:00 rings at 9:45. For an
    // all-day event it is counted back from the all-day alarm time.
    int beforeMinutes;
    // Removed by the user: marked "D" until a sync deletes the row.
    bool removed { false };
};

// The clock stands at 2012-12-21 10:00, a Friday, in Beijing.
class AlarmManagerTest : public test::StoreTest {
protected:
    // A stored schedule with its expansion row, instances and alarms; the
    // alarm ids are in `alarmIds`.
    std::uint64_t store(const char* title, bool allDay, const std::vector<NSDate>& instances,
        const std::vector<StoredAlarm>& alarmRows = { { 15 } })
    {
        auto s = schedule(title);
        s->allDayEvent = allDay;
        EXPECT_TRUE(manager.createSchedule(*s));
        // A registration pass records register_alarm_date and alarm_finished in this row, and
        // several tests read them back.
        ScheduleExpander expander;
        expander.scheduleId = s->ID;
        EXPECT_GT(manager.createScheduleExpander(expander), 0);
        EXPECT_TRUE(manager.createScheduleInstances(s->ID, 1, instances));
        addAlarms(s->ID, alarmRows);
        return s->ID;
    }
    // Fills alarmIds.
    void addAlarms(std::uint64_t scheduleId, const std::vector<StoredAlarm>& alarmRows)
    {
        // The ids cover the latest call alone. A test that stores several schedules must take what
        // it needs from alarmIds before storing the next.
        alarmIds.clear();
        for (const auto& row : alarmRows) {
            Alarm alarm;
            alarm.scheduleId = scheduleId;
            alarm.beforeMinutes = row.beforeMinutes;
            EXPECT_TRUE(manager.createAlarm(alarm));
            if (row.removed) {
                EXPECT_TRUE(manager.removeAlarm(alarm));
            }
            // Removed alarms are listed too, so an index here is the same as the index in
            // alarmRows.
            alarmIds.push_back(alarm.ID);
        }
    }

    // A failed ASSERT leaves this helper but not the test that called it, so a timeout is reported
    // and the test carries on with what is registered by then.
    void waitForWorker() { ASSERT_TRUE(alarms->registerThread().waitUntilFinished(20s)); }

    // The scheduled notifications by nid.
    std::map<std::string, std::shared_ptr<UILocalNotification>> scheduled()
    {
        // An nid is built from a schedule id and an alarm id, without the instance, so two
        // instances of one schedule share it and the later one overwrites the earlier in this map.
        // Where instances are to be counted, use registered() or the center's own list.
        std::map<std::string, std::shared_ptr<UILocalNotification>> byNid;
        for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications())
            byNid[AlarmManager::nidOfNotification(*notification).value_or("(none)")] = notification;
        return byNid;
    }
    // "nid at fire time" of every notification, sorted.
    std::vector<std::string> registered()
    {
        // A list rather than a map, so that a notification registered twice appears twice and a
        // comparison fails.
        std::vector<std::string> result;
        for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications())
            result.push_back(AlarmManager::nidOfNotification(*notification).value_or("(none)") + " at "
                + notification->fireDate->description());
        std::sort(result.begin(), result.end());
        return result;
    }
    std::vector<std::string> nids()
    {
        std::vector<std::string> result;
        for (const auto& [nid, notification] : scheduled())
            result.push_back(nid);
        return result;
    }
    // The index refers to the schedule stored last, as alarmIds does; at() throws for an index
    // beyond its alarms.
    std::string nid(std::uint64_t scheduleId, std::size_t alarm) { return AlarmManager::alarmNid(scheduleId, alarmIds.at(alarm)); }

    std::vector<std::uint64_t> alarmIds;
    std::unique_ptr<AlarmManager> alarms { std::make_unique<AlarmManager>(
        manager, LocalNotificationCenter::shared(), kQuickWorker) };
};

TEST_F(AlarmManagerTest, AQueuedScheduleGetsOneNotificationPerLiveAlarmOfEachInstanceAhead)
{
    const auto id = store("复诊", false, { localTime(2012, 12, 22, 10) }, { { 15 }, { 0, true } });
    alarms->registerAlarmOfSchedule(id);
    waitForWorker();

    const auto all = scheduled();
    ASSERT_EQ(nids(), std::vector<std::string> { nid(id, 0) }) << "the deleted alarm row does not ring";
    const auto& notification = *all.begin()->second;
    EXPECT_EQ(notification.fireDate, localTime(2012, 12, 22, 9, 45));
    // The text shows the time of the alarm, 09:45, and not the start at 10:00.
    EXPECT_EQ(notification.alertBody, "09:45 复诊");
    EXPECT_EQ(notification.alertAction, NSLocalizedString("See detail", ""));
    EXPECT_EQ(notification.applicationIconBadgeNumber, 1);
    EXPECT_EQ(notification.repeatInterval, 0u);
    EXPECT_EQ(notification.timeZone, "Asia/Shanghai");
    EXPECT_EQ(notification.soundName, UILocalNotificationDefaultSoundName);
    EXPECT_EQ(notification.userInfo.size(), 1u);
    // The recorded date is the clock's present time in milliseconds: 2012-12-21 10:00 in Beijing
    // is 02:00 UTC, or 1356055200 seconds. The pass is not finished, because an alarm was
    // registered.
    EXPECT_EQ(first("SELECT register_alarm_date || ' ' || alarm_finished FROM schedule_expand WHERE schedule_id="
                  + std::to_string(id)),
        "1356055200000 0");
}

TEST_F(AlarmManagerTest, FireTimesOfTimedAndAllDayAlarms)
{
    NSUserDefaults::standardUserDefaults().setObject(Value("9:00"), "all-day-event-alarm-time");
    struct Case {
        const char* name;
        bool allDay;
        NSDate start;
        int beforeMinutes;
        std::optional<NSDate> fires;
    };
    // All-day alarms count back from 9:00, so 60 gives 8:00 and 1440 gives 9:00 on the day before.
    // A start at 10:10 less 15 minutes is 9:55, already past at 10:00. From 21 December at 10:00,
    // 62 days lead to 21 February at 10:00, which still registers here; a day later does not.
    const std::vector<Case> cases {
        { "timed, 15 minutes", false, localTime(2012, 12, 22, 10), 15, localTime(2012, 12, 22, 9, 45) },
        { "all day, 0", true, localTime(2012, 12, 25), 0, localTime(2012, 12, 25, 9) },
        { "all day, 60", true, localTime(2012, 12, 25), 60, localTime(2012, 12, 25, 8) },
        { "all day, 1440", true, localTime(2012, 12, 25), 1440, localTime(2012, 12, 24, 9) },
        { "the alarm time has passed", false, localTime(2012, 12, 21, 10, 10), 15, std::nullopt },
        { "today's all-day alarm has passed", true, localTime(2012, 12, 21), 0, std::nullopt },
        { "beyond 62 days", false, localTime(2013, 2, 22, 10), 0, std::nullopt },
        { "just within 62 days", false, localTime(2013, 2, 21, 10), 0, localTime(2013, 2, 21, 10) },
    };
    // Built after the setting is stored; the fixture's own manager exists before the test body
    // runs.
    AlarmManager fromDefaults(manager, LocalNotificationCenter::shared(), kQuickWorker);
    std::vector<std::string> expectedNids;
    for (const auto& c : cases) {
        const auto id = store(c.name, c.allDay, { c.start }, { { c.beforeMinutes } });
        fromDefaults.registerAlarmOfSchedule(id);
        // nid() works on the schedule just stored, so it has to be asked for before the next case
        // replaces alarmIds.
        if (c.fires)
            expectedNids.push_back(nid(id, 0));
    }
    ASSERT_TRUE(fromDefaults.registerThread().waitUntilFinished(20s));
    const auto all = scheduled();
    for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications()) {
        const std::string body = notification->alertBody;
        SCOPED_TRACE(body);
        // The case name is the schedule's title and the body ends with the title, which leads back
        // from a notification to its case. No name may therefore be the ending of another.
        const auto c = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return body.ends_with(c.name); });
        ASSERT_NE(c, cases.end());
        // A case that should stay silent has no fire time, so a notification for it fails here. A
        // notification that is missing shows in the count after the loop, where five are expected.
        EXPECT_EQ(notification->fireDate, c->fires);
        // An all-day body starts with the localized words where a timed one has the time.
        EXPECT_EQ(body.starts_with(NSLocalizedString("All day", "") + " "), c->allDay);
    }
    EXPECT_EQ(all.size(), expectedNids.size());
}

TEST_F(AlarmManagerTest, TheAllDayAlarmTimeComesFromItsText)
{
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::int32_t seconds;
    };
    // Seconds since midnight: 8:30 is 8 * 3600 + 30 * 60 = 30600. Whatever is not exactly an hour
    // and a minute within the day falls back to 32400, which is 9:00. In 32 bits 596524 * 3600 =
    // 2147486400 would already pass INT_MAX, so the hour has to be checked before it is
    // multiplied.
    const std::vector<Case> cases {
        { "8:30", "8:30", 30600 },
        { "18:05", "18:05", 65100 },
        { "hours only", "8", 32400 },
        { "empty", "", 32400 },
        { "unset", std::nullopt, 32400 },
        { "three parts", "8:30:00", 32400 },
        // Out of range: refused, not overflowed.
        { "a huge hour", "99999999999:00", 32400 },
        { "an hour past INT_MAX / 3600", "596524:00", 32400 },
        { "a huge minute", "8:99999999999", 32400 },
        { "negative", "-1:00", 32400 },
        { "past the day", "24:00", 32400 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AlarmManager::allDayEventAlarmFromText(c.text), c.seconds);
        if (c.text)
            NSUserDefaults::standardUserDefaults().setObject(Value(*c.text), "all-day-event-alarm-time");
        else
            NSUserDefaults::standardUserDefaults().removeObjectForKey("all-day-event-alarm-time");
        // The same text once more through the settings, with a new manager for each case.
        EXPECT_EQ(AlarmManager(manager, LocalNotificationCenter::shared(), kQuickWorker).allDayEventAlarm(), c.seconds);
    }
}

TEST_F(AlarmManagerTest, TheSoundFollowsTheRingtoneIndex)
{
    const auto id = store("复诊", false, { localTime(2012, 12, 22, 10) });
    struct Case {
        std::int64_t index;
        std::string sound;
    };
    // Index 0 is the default sound and 1 to 6 are the tone files; 7 and -1 lie just outside the
    // list on either side and fall back to the default.
    const std::vector<Case> cases {
        { 0, UILocalNotificationDefaultSoundName },
        { 3, "清早.aiff" },
        { 6, "风铃.aiff" },
        { 7, UILocalNotificationDefaultSoundName },
        { -1, UILocalNotificationDefaultSoundName },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // The manager was built before this is set, so the index is read when alarms are
        // registered and not kept from construction.
        NSUserDefaults::standardUserDefaults().setInteger(c.index, "sound_index");
        alarms->registerAlarmOfSchedule(id);
        waitForWorker();
        const auto all = scheduled();
        ASSERT_EQ(all.size(), 1u) << "each pass replaces the schedule's notifications";
        EXPECT_EQ(all.begin()->second->soundName, c.sound);
    }
    // The file names carry no extension; ".aiff" is added when a sound is chosen.
    EXPECT_EQ(AlarmManager::getNotifSoundFileameArray(),
        (std::vector<std::string> { UILocalNotificationDefaultSoundName, "口哨", "吉他", "清早", "神秘", "简洁", "风铃" }));
    EXPECT_EQ(AlarmManager::getNotifSoundNameArray().at(1), NSLocalizedString("Whistle ringtone", ""));
}

TEST_F(AlarmManagerTest, CancellingAScheduleKeepsOthersAndPluginReminders)
{
    // Its nid starts like those of the alarms but has no schedule id after the first hyphen, so
    // cancelling a schedule must pass it by.
    auto reminder = std::make_shared<UILocalNotification>();
    reminder->fireDate = localTime(2012, 12, 30, 9);
    reminder->userInfo["nid"] = "calDaymark-birthday-1";
    LocalNotificationCenter::shared().scheduleLocalNotification(reminder);
    std::map<std::uint64_t, std::uint64_t> alarmOf;
    std::uint64_t firstId = 0;
    std::uint64_t twelfthId = 0;
    // Ids 1 to 12, so that "calDaymark-1-" and "calDaymark-12-" both exist.
    for (int i = 1; i <= 12; ++i) {
        const auto id = store("s", false, { localTime(2012, 12, 22, 10) });
        // Kept now, because the next store() clears alarmIds.
        alarmOf[id] = alarmIds[0];
        (i == 1 ? firstId : twelfthId) = id;
    }
    // The test means nothing unless the ids really are 1 and 12: a prefix without its closing
    // hyphen, "calDaymark-1", would match the notifications of both.
    ASSERT_EQ(firstId, 1u);
    ASSERT_EQ(twelfthId, 12u);
    alarms->registerAlarmOfSchedule(firstId);
    alarms->registerAlarmOfSchedule(twelfthId);
    waitForWorker();
    ASSERT_EQ(scheduled().size(), 3u);

    EXPECT_TRUE(alarms->cancelLocalNotificationsOfSchedule(firstId));
    // The map sorts by nid, and '1' comes before 'b', hence this order.
    EXPECT_EQ(nids(), (std::vector<std::string> { "calDaymark-12-" + std::to_string(alarmOf[12]), "calDaymark-birthday-1" }));
    // The result says whether anything was cancelled, and the first call left nothing for this
    // one.
    EXPECT_FALSE(alarms->cancelLocalNotificationsOfSchedule(firstId));
    // Unlike the cancelling of one schedule, this takes the plug-in's reminder as well.
    alarms->cancelAllAlarm();
    EXPECT_TRUE(scheduled().empty());
}

TEST_F(AlarmManagerTest, QueueingTwiceOrEveryScheduleGivesTheSameSet)
{
    const auto a = store("a", false, { localTime(2012, 12, 22, 10), localTime(2012, 12, 23, 10) }, { { 15 }, { 60 } });
    const auto b = store("b", true, { localTime(2012, 12, 24) }, { { 0 } });
    alarms->registerAlarmOfSchedule(a);
    alarms->registerAlarmOfSchedule(b);
    waitForWorker();
    const auto once = registered();
    // Two instances times two alarms for a, plus one for b. The list is needed here, because a's
    // two instances share their nids.
    ASSERT_EQ(once.size(), 5u);

    // The id is queued twice and then comes up again in the pass over every schedule. A pass that
    // added without cancelling first would leave duplicates in the list.
    alarms->registerAlarmOfSchedule(a);
    alarms->registerAlarmOfSchedule(a);
    alarms->registerAllAlarm();
    waitForWorker();
    EXPECT_EQ(registered(), once);
}

TEST_F(AlarmManagerTest, APassOverEveryScheduleCostsTheSameStatementsForManyAsForFew)
{
    struct Case {
        const char* name;
        int schedules;
    };
    const Case cases[] = { { "three", 3 }, { "sixty", 60 } };
    // The first pass also opens the shared expander's connection.
    store("first", false, { localTime(2012, 12, 22, 10) });
    alarms->registerAllAlarm();
    waitForWorker();
    std::vector<std::uint64_t> statements;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases start from an empty center and empty tables, so the second does not count
        // what the first left.
        alarms->cancelAllAlarm();
        run({ "DELETE FROM schedule", "DELETE FROM schedule_expand", "DELETE FROM schedule_instance",
            "DELETE FROM schedule_alarm" });
        // Every third schedule has no alarm and one has only a removed one:
        // none of theirs ring, and their passes count as finished.
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < c.schedules; ++i) {
            std::vector<StoredAlarm> rows { { 15 }, { 60 } };
            if (i % 3 == 2)
                rows.clear();
            if (i == 1)
                rows = { { 5, true } };
            ids.push_back(store("s", false, { localTime(2012, 12, 22, 10), localTime(2012, 12, 23, 10) }, rows));
        }
        // Their expansions are complete: the pass only registers.
        run({ "UPDATE schedule_expand SET is_done = 1" });
        // Left from an earlier pass: replaced. A plug-in's reminder stays.
        for (const std::string& nid : { AlarmManager::alarmNidPrefix(ids[0]) + "99", std::string("calDaymark-birthday-1") }) {
            auto earlier = std::make_shared<UILocalNotification>();
            earlier->fireDate = localTime(2013, 1, 1);
            earlier->userInfo["nid"] = nid;
            LocalNotificationCenter::shared().scheduleLocalNotification(earlier);
        }

        // Read after the rows are stored, so that the difference covers the pass alone and not the
        // inserts, which do grow with the number of schedules.
        const auto before = SqliteDatabase::statementsStarted();
        alarms->registerAllAlarm();
        waitForWorker();
        statements.push_back(SqliteDatabase::statementsStarted() - before);

        std::size_t ringing = 0;
        // A ringing schedule has two instances and two live alarms, so four notifications. With
        // three schedules only the first rings, which gives 4; with sixty, 20 have no alarm and
        // one has a removed one, so 39 ring and give 156. The plug-in's reminder is the one added
        // below.
        for (int i = 0; i < c.schedules; ++i)
            ringing += i % 3 == 2 || i == 1 ? 0 : 4;
        EXPECT_EQ(LocalNotificationCenter::shared().scheduledLocalNotifications().size(), ringing + 1);
        const auto all = scheduled();
        EXPECT_TRUE(all.contains("calDaymark-birthday-1"));
        EXPECT_FALSE(all.contains(AlarmManager::alarmNidPrefix(ids[0]) + "99"));
        // The schedules without an alarm plus the one whose alarm was removed: (3 + 1) / 3 + 1 = 2
        // for three schedules, and (60 + 1) / 3 + 1 = 21 for sixty.
        EXPECT_EQ(count("schedule_expand WHERE alarm_finished = 1"), (c.schedules + 1) / 3 + 1);
        // Finished or not, each schedule's row gets the time of the pass.
        EXPECT_EQ(count("schedule_expand WHERE register_alarm_date = 1356055200000"), c.schedules);
    }
    // A single statement run per schedule would make the second count larger.
    EXPECT_EQ(statements.front(), statements.back());
}

TEST_F(AlarmManagerTest, TheWorkerEndsWhenIdleAndAnIdQueuedAsItLeavesIsStillRegistered)
{
    // Starts before the first worker, so that its start line is among those counted at the end.
    LogCapture log;
    const auto a = store("a", false, { localTime(2012, 12, 22, 10) });
    const auto b = store("b", false, { localTime(2012, 12, 22, 11) });
    const auto c = store("c", false, { localTime(2012, 12, 22, 12) });
    alarms->registerAlarmOfSchedule(a);
    waitForWorker();
    EXPECT_FALSE(alarms->registerThread().isRunning());
    EXPECT_EQ(scheduled().size(), 1u);

    // The next worker has decided to end when b is queued (from the
    // worker itself, after its decision): a new worker takes it.
    std::atomic<bool> queued { false };
    std::atomic<bool> handedOver { false };
    alarms->registerThread().setLeavingHook([&] {
        // The worker that takes b runs this hook too when it leaves. Without the flag it would
        // queue b again, and each worker would start another without end.
        if (!queued.exchange(true)) {
            alarms->registerAlarmOfSchedule(b);
            handedOver = true;
        }
    });
    alarms->registerAlarmOfSchedule(c);
    // The worker counts as running until its hook has returned, and the hook
    // starts the next one, so one wait covers both.
    waitForWorker();
    // The hook refers to locals of this test.
    alarms->registerThread().setLeavingHook(nullptr);
    ASSERT_TRUE(handedOver.load());
    EXPECT_EQ(scheduled().size(), 3u);
    const auto lines = log.lines();
    // One start each for a, for c and for b, the last by the worker that the hook set off.
    EXPECT_GE(std::count(lines.begin(), lines.end(), "register alarm thread start"), 3);
}

TEST_F(AlarmManagerTest, TheSynchronousPathTakesTheGivenInstancesStrictlyBetweenNowAndTheHorizon)
{
    auto s = schedule("会议");
    s->startTime = localTime(2012, 12, 22, 10);
    ASSERT_TRUE(manager.createSchedule(*s));
    // The live alarm rings at the start itself, so the limits below apply to the instance time and
    // the fire time alike.
    addAlarms(s->ID, { { 0 }, { 5, true } });
    // Something left from an earlier registration is replaced.
    auto stale = std::make_shared<UILocalNotification>();
    stale->fireDate = localTime(2013, 1, 1);
    stale->userInfo["nid"] = AlarmManager::alarmNidPrefix(s->ID) + "99";
    LocalNotificationCenter::shared().scheduleLocalNotification(stale);

    const NSDate now = NSDate::date();
    // No worker is involved: the notifications are there when the call returns. Of the six
    // instances, now itself, a minute ago, the horizon itself and a second past it are left out.
    // The remaining two are given latest first and expected in order of time.
    alarms->registerAlarmOfSchedule(*s,
        { now.dateByAddingTimeInterval(AlarmManager::kRegisterHorizon), localTime(2012, 12, 24, 10), now,
            localTime(2012, 12, 22, 10), now.dateByAddingTimeInterval(-60),
            now.dateByAddingTimeInterval(AlarmManager::kRegisterHorizon + 1) });
    std::vector<NSDate> fireDates;
    for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications())
        fireDates.push_back(*notification->fireDate);
    EXPECT_EQ(fireDates, (std::vector<NSDate> { localTime(2012, 12, 22, 10), localTime(2012, 12, 24, 10) }));
    EXPECT_EQ(s->startTime, localTime(2012, 12, 22, 10)) << "the schedule is left as it was";
    EXPECT_EQ(first("SELECT count(*) FROM schedule_expand"), "0") << "this path writes nothing";
}

TEST(AlarmManagerRules, SystemRepeatTypes)
{
    struct Case {
        std::int32_t type;
        std::int32_t frequency;
        std::int32_t count;
        OptionalText monthDay;
        bool expected;
    };
    // The first two rows are accepted, and the next two each change one thing: a frequency other
    // than 1 or a count other than 0 refuses the type. Type 31 needs its month day as well, and
    // type 29 is refused with the same fields that 31 is accepted with.
    const std::vector<Case> cases {
        { 1, 1, 0, {}, true },
        { 7, 1, 0, {}, true },
        { 7, 2, 0, {}, false },
        { 1, 1, 3, {}, false },
        { 31, 1, 0, "15", true },
        { 31, 1, 0, {}, false },
        { 365, 1, 0, "", false },
        { 29, 1, 0, "15", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Schedule s;
        s.repeatType = c.type;
        s.repeatFrequency = c.frequency;
        s.repeatCount = c.count;
        s.repeatMonthDay = c.monthDay;
        EXPECT_EQ(AlarmManager::isSystemRepeatType(s), c.expected);
    }
}

class AlarmRingtones : public test::WorldTest { };

TEST_F(AlarmRingtones, ThePackageHoldsAPlayableToneForEveryRingtoneFile)
{
    const auto sounds = AlarmManager::getNotifSoundFileameArray();
    // Entry 0 is the system's default sound, which has no file in the package.
    for (std::size_t i = 1; i < sounds.size(); ++i) {
        SCOPED_TRACE(sounds[i]);
        std::optional<NSError> error;
        auto player = AVAudioPlayer::initWithContentsOfURL(world().bundlePath() + "/" + sounds[i] + ".aiff", &error);
        // Stops the test at the first file that is missing or cannot be opened, since the lines
        // below use the player.
        ASSERT_TRUE(player);
        EXPECT_GT(player->duration(), 0.2);
        EXPECT_LT(player->duration(), 3.0);
    }
}

TEST_F(AlarmManagerTest, AnExpansionDuringTheWorkersRegistrationLeavesExactlyItsNotifications)
{
    // The worker registers from the stored instance (tomorrow); meanwhile a
    // save moved the schedule a day on and its expansion registers the new
    // instance. The expansion starts right after the worker's cancel.
    const auto id = store("复诊", false, { localTime(2012, 12, 22, 10) });
    const auto schedule = manager.findSchedule(id);
    ASSERT_TRUE(schedule);

    std::mutex mutex;
    std::condition_variable changed;
    // Set when the expansion has finished, or when it reports that it waits for the worker's
    // registration. Either way the worker may go on. Waiting for the end alone would deadlock once
    // registrations exclude each other, as the expansion cannot end before the worker does.
    bool expansionDoneOrWaiting = false;
    auto signal = [&] {
        std::lock_guard lock(mutex);
        expansionDoneOrWaiting = true;
        changed.notify_all();
    };
    std::atomic<bool> started { false };
    std::thread expansion;
    alarms->setRegistrationHooks({
        .afterCancel =
            [&](std::uint64_t) {
                // The hook may be called again by a later registration, and assigning to a
                // std::thread that is still joinable would terminate the program.
                if (started.exchange(true))
                    return;
                expansion = std::thread([&] {
                    alarms->registerAlarmOfSchedule(*schedule, { localTime(2012, 12, 23, 10) });
                    signal();
                });
                // Until the expansion has run through, or waits for this
                // registration to end.
                std::unique_lock lock(mutex);
                // The predicate covers a signal that arrives before this wait begins.
                changed.wait(lock, [&] { return expansionDoneOrWaiting; });
            },
        .waiting = signal,
    });
    alarms->registerAlarmOfSchedule(id);
    waitForWorker();
    ASSERT_TRUE(started.load());
    // The worker's end does not imply the expansion's, which may have been waiting for it until
    // then.
    expansion.join();
    alarms->setRegistrationHooks({});

    // If the two ran through each other, the expansion would register 23 December and the worker
    // would then add its own 22 December beside it. In turn, the expansion cancels the worker's
    // notification and leaves one.
    EXPECT_EQ(registered(), std::vector<std::string> { nid(id, 0) + " at " + localTime(2012, 12, 23, 9, 45).description() });
}


TEST_F(AlarmManagerTest, TheSecondRegistrarAndAnExpansionInterleavedLeaveExactlyTheNewNotifications)
{
    // The second registrar replaces the schedule's notifications from the
    // stored schedule (tomorrow), under the same lock as the registrar in
    // use; meanwhile a save moved the schedule a day on and its expansion
    // registers the new instance, starting right after the second
    // registrar's cancel. Both cancel first, so whichever runs second
    // leaves its own notifications only.
    auto stored = schedule("复诊");
    stored->startTime = localTime(2012, 12, 22, 10);
    ASSERT_TRUE(manager.createSchedule(*stored));
    ScheduleExpander expander;
    expander.scheduleId = stored->ID;
    ASSERT_GT(manager.createScheduleExpander(expander), 0);
    ASSERT_TRUE(manager.createScheduleInstances(stored->ID, 1, { localTime(2012, 12, 22, 10) }));
    addAlarms(stored->ID, { { 15 } });
    // A notification of an earlier registration that the new ones replace.
    alarms->registerAlarmOfSchedule(*stored, { localTime(2012, 12, 24, 10) });

    // The services are given the registrar in use, and through it the second registrar comes under
    // the same lock.
    AlarmManagerV2::StoreServices services(manager, *alarms, LocalNotificationCenter::shared());
    AlarmManagerV2 second(services, kQuickWorker);
    // A copy, so that the stored schedule still says 22 December for the second registrar while
    // the expansion already works with the 23rd.
    auto moved = std::make_shared<Schedule>(*stored);
    moved->startTime = localTime(2012, 12, 23, 10);
    std::mutex mutex;
    std::condition_variable changed;
    bool expansionDoneOrWaiting = false;
    auto signal = [&] {
        std::lock_guard lock(mutex);
        expansionDoneOrWaiting = true;
        changed.notify_all();
    };
    std::thread expansion;
    // Just the waiting report is needed from this registrar; the overlap is started from the
    // second one's hook.
    alarms->setRegistrationHooks({ .afterCancel = nullptr, .waiting = signal });
    // The expansion goes through the other registrar and so does not call this hook again, which
    // is why no flag guards the thread here.
    second.setAfterCancelHook([&](std::uint64_t) {
        expansion = std::thread([&] {
            alarms->registerAlarmOfSchedule(*moved, { localTime(2012, 12, 23, 10) });
            signal();
        });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return expansionDoneOrWaiting; });
    });
    // Runs in the test's own thread, hook included, so the expansion has been started by the time
    // the call returns.
    second.registerAlarmWithScheduleId(stored->ID, true);
    ASSERT_TRUE(expansion.joinable());
    expansion.join();
    second.setAfterCancelHook(nullptr);
    alarms->setRegistrationHooks({});

    // Neither the 24 December notification registered at first nor the second registrar's for the
    // 22nd may be left.
    EXPECT_EQ(registered(),
        std::vector<std::string> { nid(stored->ID, 0) + " at " + localTime(2012, 12, 23, 9, 45).description() });
}

}
}
