/*
 * Checks that activating the app registers alarms again only when the last pass is more than a
 * week old. The fixture stores one schedule with one alarm; each case then sets the date of the
 * last pass, calls registerAlarm, waits for the background work and looks at the scheduled
 * notifications and the stored date.
 */
#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "app/ActiveManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/LocalNotifications.h"
#include "tests/support/TestWorld.h"

namespace daymark {
namespace {

using namespace std::chrono_literals;

// It is 2012-12-21 10:00; one schedule tomorrow at 10:00 has an alarm 15
// minutes before.
class ActiveManagerTest : public test::WorldTest {
protected:
    // The schedule is created first because the expander, the instance and the alarm all refer to
    // its ID.
    ActiveManagerTest()
    {
        CalendarManager& store = CalendarManager::defaultManager();
        Schedule schedule;
        schedule.title = "复诊";
        schedule.calendarId = 1;
        schedule.startTime = NSDate::date().dateByAddingTimeInterval(86400);
        EXPECT_TRUE(store.createSchedule(schedule));
        ScheduleExpander expander;
        expander.scheduleId = schedule.ID;
        EXPECT_GT(store.createScheduleExpander(expander), 0);
        EXPECT_TRUE(store.createScheduleInstances(schedule.ID, 1, { *schedule.startTime }));
        Alarm alarm;
        alarm.scheduleId = schedule.ID;
        alarm.beforeMinutes = 15;
        EXPECT_TRUE(store.createAlarm(alarm));
        // Zero pauses keep the worker from spending real time between its passes.
        world().setService(std::make_shared<AlarmManager>(store, LocalNotificationCenter::shared(),
            RegisterWorkerTimings { .idlePasses = 3, .workPause = 0ms, .idlePause = 0ms }));
    }
};

TEST_F(ActiveManagerTest, ActivationRegistersEveryAlarmWhenTheLastPassIsOverAWeekOld)
{
    struct Case {
        const char* name;
        std::optional<double> lastPassAgo;
        bool registers;
    };
    // A week is 7 * 86400 = 604800 seconds. Exactly that age does not register yet; one second
    // more does.
    const std::vector<Case> cases {
        { "never", std::nullopt, true },
        { "a week and a second ago", 604801, true },
        { "exactly a week ago", 604800, false },
        { "an hour ago", 3600, false },
    };
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier case scheduled, so the count below belongs to this case alone.
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
        // For "never" this is simply the current date and is not stored.
        const NSDate before = NSDate::date().dateByAddingTimeInterval(-c.lastPassAgo.value_or(0));
        if (c.lastPassAgo)
            defaults.setObject(Value(before), "last_register_alarm_date");
        else
            defaults.removeObjectForKey("last_register_alarm_date");

        ActiveManager::registerAlarm();
        // The queue is drained first and the register thread waited for after it, so that the
        // checks see finished work.
        world().service<GlobalQueuePool>().waitUntilIdle();
        ASSERT_TRUE(AlarmManager::getDefaultManager().registerThread().waitUntilFinished(20s));

        EXPECT_EQ(LocalNotificationCenter::shared().scheduledLocalNotifications().size(), c.registers ? 1u : 0u);
        const Value last = defaults.objectForKey("last_register_alarm_date");
        ASSERT_TRUE(last.date());
        // A pass stores the current date, and a skipped one leaves the old date alone. The exact
        // comparison needs the test clock to stand still meanwhile.
        EXPECT_EQ(*last.date(), c.registers ? NSDate::date() : before);
    }
}

}
}
