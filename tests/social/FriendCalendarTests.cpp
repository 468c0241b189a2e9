/*
 * Checks how schedules taken from a friend are expanded into the days of a month, copied into the
 * user's own calendar and removed again. The copy cases work on the database of a launched
 * application: addToSelfCalendar writes the schedule with its alarms, share row and instances,
 * after which a worker registers notifications and the sync service is asked to run. A recording
 * sync service replaces the real one, so requests can be counted. Both followers finish later than
 * the call itself, so the cases pump the main run loop before they look at the outcome.
 */
#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/framework/PluginManager.h"
#include "social/FriendsManager.h"
#include "social/FriendsManagerPlugin.h"
#include "tests/fakes/RecordingSyncService.h"
#include "tests/support/Dates.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/StoreQueries.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::localTime;
using test::notificationsOf;

// The name the sync queue gives the "schedule" source.
constexpr const char* kScheduleSource = "Daymark";

// Start and duration are set before calcIsCrossDate, which works on the fields already in place. A
// start at 20:00 with 6 * 3600 seconds ends at 02:00 the next day. The default repeat type 0 makes
// a one-off.
std::shared_ptr<Schedule> friendSchedule(NSDate start, std::int32_t duration, std::int32_t repeatType = 0)
{
    auto schedule = std::make_shared<Schedule>();
    schedule->title = "好友的日程";
    schedule->startTime = start;
    schedule->duration = duration;
    schedule->repeatType = repeatType;
    schedule->repeatFrequency = 1;
    schedule->calcIsCrossDate();
    return schedule;
}

// Changes the schedule it is given and hands the same object back, so that the call can wrap
// friendSchedule inside the case table.
std::shared_ptr<Schedule> weekly(std::shared_ptr<Schedule> schedule)
{
    schedule->repeatDay = "MON";
    return schedule;
}

// Day 15 lies well away from both ends of the month, and the braces zero the time of day, so a
// case varies nothing but year and month.
CFGregorianDate month(int year, int monthNumber)
{
    CFGregorianDate date {};
    date.year = year;
    date.month = static_cast<std::int8_t>(monthNumber);
    date.day = 15;
    return date;
}

// Keeps the order of the expansion, so the comparisons check order as well as content. Each
// expanded schedule must have a start time, as it is dereferenced unchecked.
std::vector<NSDate> starts(const FriendSchedule& expanded)
{
    std::vector<NSDate> out;
    for (const auto& schedule : expanded.schlist)
        out.push_back(*schedule->startTime);
    return out;
}

using FriendMonthTest = test::WorldTest;

// The February rows cover the leap rule: 2012 is divisible by 4, 1900 by 100 but not by 400, and
// 2000 by 400, which gives 29, 28 and 29 days.
TEST_F(FriendMonthTest, MonthsHaveTheirGregorianDayCounts)
{
    struct Case {
        int year;
        int month;
        int days;
    };
    const std::vector<Case> cases {
        { 2000, 2, 29 }, { 2012, 2, 29 }, { 1900, 2, 28 }, { 2013, 2, 28 }, { 2012, 4, 30 }, { 2012, 12, 31 }, { 2012, 1, 31 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
        EXPECT_EQ(FriendsManager::getDayCountOfaMonth(c.year, c.month), c.days);
    }
}

// A one-off that runs past midnight also counts for the day it runs into, and its instance there
// keeps the clock time: from 31 January 20:00 for six hours, February gets one at 1 February
// 20:00. January shows the first day alone, because the second lies outside its range.
TEST_F(FriendMonthTest, TheHeldSchedulesExpandIntoTheInstancesOfAMonth)
{
    struct Case {
        std::string name;
        std::shared_ptr<Schedule> schedule;
        CFGregorianDate month;
        std::vector<NSDate> starts;
    };
    // The weekly series begins on Monday 2 January 2012, so February holds its Mondays 6, 13, 20
    // and 27.
    const std::vector<Case> cases {
        { "a one-off on 31 March in March", friendSchedule(localTime(2012, 3, 31, 9), 3600), month(2012, 3),
            { localTime(2012, 3, 31, 9) } },
        { "a one-off on 31 March not in April", friendSchedule(localTime(2012, 3, 31, 9), 3600), month(2012, 4), {} },
        { "past midnight from 31 January in January", friendSchedule(localTime(2012, 1, 31, 20), 6 * 3600),
            month(2012, 1), { localTime(2012, 1, 31, 20) } },
        { "past midnight from 31 January once in February", friendSchedule(localTime(2012, 1, 31, 20), 6 * 3600),
            month(2012, 2), { localTime(2012, 2, 1, 20) } },
        // The February 2012 range ends at 1 March 00:00: the day after
        // 29 February is not in it.
        { "past midnight from 29 February stays in February", friendSchedule(localTime(2012, 2, 29, 20), 6 * 3600),
            month(2012, 2), { localTime(2012, 2, 29, 20) } },
        { "past midnight from 29 February reaches March", friendSchedule(localTime(2012, 2, 29, 20), 6 * 3600),
            month(2012, 3), { localTime(2012, 3, 1, 20) } },
        { "a span inside the month is there once", friendSchedule(localTime(2012, 2, 10, 9), 3600, Schedule::kRepeatSpan),
            month(2012, 2), { localTime(2012, 2, 10, 9) } },
        { "a weekly series", weekly(friendSchedule(localTime(2012, 1, 2, 9), 3600, Schedule::kRepeatWeekly)), month(2012, 2),
            { localTime(2012, 2, 6, 9), localTime(2012, 2, 13, 9), localTime(2012, 2, 20, 9), localTime(2012, 2, 27, 9) } },
        { "a type no expander serves gives nothing", friendSchedule(localTime(2012, 2, 10, 9), 3600, 12345),
            month(2012, 2), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A manager per case, so that schedules held for one case cannot show up in the next.
        FriendsManager manager;
        // With nothing held yet the result is an empty expansion, not a null pointer, and callers
        // can use it directly.
        EXPECT_TRUE(manager.getExpandFriendSchedule(nullptr, c.month)->schlist.empty());
        manager.m_FriendSchedules = std::make_shared<FriendSchedules>();
        // A value other than 0, so that the check for 0 below proves that the expansion does not
        // take over the id of the held set.
        manager.m_FriendSchedules->cid = 5;
        manager.m_FriendSchedules->addSchedule(c.schedule);
        auto expanded = manager.getExpandFriendSchedule(nullptr, c.month);
        EXPECT_EQ(starts(*expanded), c.starts);
        EXPECT_EQ(expanded->cid, 0u);
        EXPECT_EQ(expanded->fsYear, 0);
    }
}

// Copies of a friend's schedule in the launched application's own calendar.
class FriendCopyTest : public test::LaunchedAppTest {
protected:
    // The member initializer of m_sync has run by the time this body starts, so the recording
    // service is in place before a test makes its first copy.
    FriendCopyTest() { w().world().setService<SyncServiceManager>(m_sync); }

    CalendarManager& store() { return *app().calendarManager(); }

    std::string first(const std::string& sql) { return test::firstValue(w(), sql); }

    // Gives false when the queue has not drained within the guard time, which is why callers
    // assert on it.
    bool syncSettled()
    {
        return RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard);
    }

    // A friend's schedule on 2012-12-25 09:00, as read from the friend's
    // calendar.
    static std::shared_ptr<Schedule> downloaded(std::vector<std::string> alarms)
    {
        // The local ID is left alone here; it stays 0 until a copy is stored, which the cases use
        // to tell a stored schedule from one that was not.
        auto schedule = friendSchedule(localTime(2012, 12, 25, 9), 3600);
        schedule->serverID = 900;
        schedule->alarmString = std::move(alarms);
        return schedule;
    }

    std::shared_ptr<test::RecordingSyncService> m_sync { std::make_shared<test::RecordingSyncService>(w().world()) };
    FriendsManager m_manager;
};

// The schedule is passed by reference and comes back with its new ID and the primary calendar's id
// and uuid, so the checks can read the result from the record as well as from the store.
TEST_F(FriendCopyTest, ACopyGetsThePrimaryCalendarItsAlarmsAndASyncRequest)
{
    struct Case {
        std::string name;
        std::vector<std::string> alarms;
        std::vector<std::string> minutes;
    };
    // In the last case three pieces give two alarms, as the empty one is skipped instead of being
    // read as 0 minutes.
    const std::vector<Case> cases {
        { "two alarms", { "10", "30" }, { "10", "30" } },
        { "no alarm", {}, {} },
        { "an empty piece is no alarm", { "10", "", "30" }, { "10", "30" } },
    };
    auto primary = store().findPrimaryCalendar();
    ASSERT_TRUE(primary);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drain first, then clear: a request still in the queue could otherwise be recorded after
        // the clear and be counted for this case.
        ASSERT_TRUE(syncSettled());
        m_sync->clear();
        auto schedule = downloaded(c.alarms);
        ASSERT_TRUE(m_manager.addToSelfCalendar(*schedule, nullptr, true, false));
        ASSERT_NE(schedule->ID, 0u);
        EXPECT_EQ(schedule->calendarId, primary->ID);
        EXPECT_EQ(schedule->calendarUuid, primary->uuid);
        // Looks the copy up by uuid, independently of the ID, so that the comparison below ties
        // the two together.
        auto stored = store().findScheduleByUUID(schedule->uuid.value_or(""));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->ID, schedule->ID);
        EXPECT_EQ(first("SELECT count(*) FROM schedule_instance WHERE schedule_id = " + std::to_string(schedule->ID)), "1");

        auto alarms = store().findAlarmsOfSchedule(schedule->ID);
        std::vector<std::string> minutes;
        for (const auto& alarm : alarms) {
            minutes.push_back(std::to_string(alarm->beforeMinutes));
            EXPECT_EQ(alarm->alarmId, 2u);
            EXPECT_EQ(alarm->userId, 0u);
        }
        // Sorted so that the check does not depend on the order in which the store returns alarms.
        // The sort is by text, under which "5" would follow "30", so expected values must be
        // listed in that order too.
        std::sort(minutes.begin(), minutes.end());
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_EQ(schedule->scheduleAlarm.size(), c.minutes.size());
        // Without alarms there is no registration to wait for, so the count is checked at once;
        // otherwise the worker needs time and the count is polled.
        if (c.minutes.empty()) {
            EXPECT_EQ(notificationsOf(schedule->ID), 0u);
        } else {
            // The registration worker takes the queued schedule.
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return notificationsOf(schedule->ID) == c.minutes.size(); }, test::kHangGuard));
        }
        // No friend was passed in, so no share row may appear.
        EXPECT_TRUE(store().findScheduleSharesOfSchedule(schedule->ID).empty());
        ASSERT_TRUE(syncSettled());
        // One copy writes to several tables but asks for a single sync.
        EXPECT_EQ(m_sync->requests(), std::vector<std::string> { kScheduleSource });
    }
}

// The friend is stored as a share of the copy: the following id 77 goes in as text in the mobile
// column, and contactId stays 0.
TEST_F(FriendCopyTest, SavingTheFriendWritesAFriendShareRow)
{
    Friend person;
    person.setFollowingId(77);
    person.setShowName("老王");
    auto schedule = downloaded({});
    ASSERT_TRUE(m_manager.addToSelfCalendar(*schedule, &person, false, true));
    auto rows = store().findScheduleSharesOfSchedule(schedule->ID);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->mobile, "77");
    EXPECT_EQ(rows[0]->fullname, "老王");
    EXPECT_EQ(rows[0]->sendState, "B");
    EXPECT_EQ(rows[0]->syncState, "N");
    EXPECT_EQ(rows[0]->contactId, 0u);
    ASSERT_TRUE(syncSettled());
    EXPECT_EQ(m_sync->requests(), std::vector<std::string> { kScheduleSource });
}

TEST_F(FriendCopyTest, WithoutAPrimaryCalendarNothingIsCopied)
{
    // Changes the table directly, and the next line confirms that the store sees the change before
    // the test relies on it.
    w().shapeMainDatabase({ "UPDATE calendar SET is_primary = 0" });
    ASSERT_FALSE(store().findPrimaryCalendar());
    ASSERT_TRUE(syncSettled());
    m_sync->clear();
    // The launched application may have schedules of its own, so the count is compared with its
    // earlier value and not with 0.
    const std::string before = first("SELECT count(*) FROM schedule");
    Friend person;
    person.setFollowingId(77);
    auto schedule = downloaded({ "10" });
    // A friend, an alarm and both flags are given, so a share row and an alarm row would show up
    // if the copy went on without a calendar.
    EXPECT_FALSE(m_manager.addToSelfCalendar(*schedule, &person, true, true));
    EXPECT_EQ(schedule->ID, 0u);
    EXPECT_EQ(first("SELECT count(*) FROM schedule"), before);
    EXPECT_EQ(first("SELECT count(*) FROM schedule_share"), "0");
    EXPECT_EQ(first("SELECT count(*) FROM schedule_alarm"), "0");
    ASSERT_TRUE(syncSettled());
    EXPECT_TRUE(m_sync->requests().empty());
}

TEST_F(FriendCopyTest, ACopyTheStoreRefusesInPartKeepsNothingOfIt)
{
    // Each table of the copy refuses its insert in turn: the schedule, its
    // alarms, its friend's share row and its instances go in together or
    // not at all, and no sync is asked for.
    struct Case {
        std::string table;
    };
    const std::vector<Case> cases { { "schedule" }, { "schedule_alarm" }, { "schedule_share" },
        { "schedule_instance" } };
    Friend person;
    person.setFollowingId(77);
    person.setShowName("老王");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // In SQLite, RAISE(ABORT) undoes the failing statement but keeps earlier work of an open
        // transaction. When a later table refuses, the rows already inserted go away only if the
        // store rolls the whole copy back.
        w().shapeMainDatabase({ "CREATE TRIGGER refuse BEFORE INSERT ON " + c.table
            + " BEGIN SELECT RAISE(ABORT, 'refused'); END" });
        ASSERT_TRUE(syncSettled());
        m_sync->clear();
        const std::string schedules = first("SELECT count(*) FROM schedule");
        auto schedule = downloaded({ "10", "30" });
        // A recognisable value that differs from 0, so that an ID assigned during the failed
        // attempt and left behind would be noticed.
        schedule->ID = 4242;
        EXPECT_FALSE(m_manager.addToSelfCalendar(*schedule, &person, true, true));
        EXPECT_EQ(schedule->ID, 4242u) << "the record keeps the id it came with";
        // The record in memory must be as clean as the tables: a share left in it would claim a
        // row that does not exist.
        EXPECT_TRUE(schedule->scheduleShare.empty());
        EXPECT_EQ(first("SELECT count(*) FROM schedule"), schedules);
        EXPECT_EQ(first("SELECT count(*) FROM schedule_alarm"), "0");
        EXPECT_EQ(first("SELECT count(*) FROM schedule_share"), "0");
        // The join picks instances whose schedule row is absent. A plain count would not do,
        // because other schedules may have instances of their own.
        EXPECT_EQ(first("SELECT count(*) FROM schedule_instance i LEFT JOIN schedule s ON s.id = i.schedule_id "
                        "WHERE s.id IS NULL"),
            "0");
        ASSERT_TRUE(syncSettled());
        EXPECT_TRUE(m_sync->requests().empty());

        // Once the store takes writes again the same copy lands whole.
        w().shapeMainDatabase({ "DROP TRIGGER refuse" });
        // Uses the very record of the failed attempt, which shows that the failure left it fit for
        // another try.
        ASSERT_TRUE(m_manager.addToSelfCalendar(*schedule, &person, false, true));
        // Taken after the copy, since the record now carries the ID that the store gave it and no
        // longer 4242.
        const std::string id = std::to_string(schedule->ID);
        EXPECT_EQ(first("SELECT count(*) FROM schedule_alarm WHERE schedule_id = " + id), "2");
        EXPECT_EQ(first("SELECT count(*) FROM schedule_share WHERE schedule_id = " + id), "1");
        EXPECT_EQ(first("SELECT count(*) FROM schedule_instance WHERE schedule_id = " + id), "1");
        // The next round expects the alarm and share tables to be empty, so this copy has to go
        // with all its rows.
        ASSERT_TRUE(store().deleteSchedule(schedule->ID));
        schedule->ID = 4242;
    }
}

TEST_F(FriendCopyTest, RemovingACopyDropsItsInstancesNotificationsAndOnRequestItsShareRows)
{
    struct Case {
        std::string name;
        // A copy that went out with a sync is only marked; its share rows
        // stay unless they are asked to go.
        bool synchronised;
        bool removeShares;
        // An empty string means that the query found no row, so the schedule itself is gone; "D"
        // is the mark on a row that stays.
        std::string syncStateAfter;
        std::size_t sharesAfter;
    };
    const std::vector<Case> cases {
        { "never synchronised, shares asked to go", false, true, "", 0 },
        { "never synchronised, shares not named", false, false, "", 0 },
        { "synchronised, shares asked to go", true, true, "D", 0 },
        { "synchronised, shares kept", true, false, "D", 1 },
    };
    Friend person;
    person.setFollowingId(77);
    person.setShowName("老王");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = downloaded({ "10" });
        ASSERT_TRUE(m_manager.addToSelfCalendar(*schedule, &person, false, true));
        const std::string id = std::to_string(schedule->ID);
        // Waiting for the registration gives the later count of 0 its meaning, and keeps the
        // worker from registering after the removal.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return notificationsOf(schedule->ID) == 1; }, test::kHangGuard));
        // Sets the state in the table directly, so no real sync is needed to make the copy count
        // as sent.
        if (c.synchronised)
            w().shapeMainDatabase({ "UPDATE schedule SET sync_state = 'S' WHERE id = " + id });

        EXPECT_TRUE(m_manager.delFromSelfCalendar(schedule->uuid, true, c.removeShares));
        EXPECT_EQ(first("SELECT sync_state FROM schedule WHERE id = " + id), c.syncStateAfter);
        EXPECT_EQ(first("SELECT count(*) FROM schedule_instance WHERE schedule_id = " + id), "0");
        // Checked without waiting, so the notifications must be gone by the time
        // delFromSelfCalendar returns.
        EXPECT_EQ(notificationsOf(schedule->ID), 0u);
        EXPECT_EQ(store().findScheduleSharesOfSchedule(schedule->ID).size(), c.sharesAfter);
    }
    // An unknown uuid and a missing one are both reported as a failure.
    EXPECT_FALSE(m_manager.delFromSelfCalendar(std::string("no-such-uuid"), false, true));
    EXPECT_FALSE(m_manager.delFromSelfCalendar(std::nullopt, false, true));
}

// The plugin is found by its id without the test registering it, so the launch must have done so.
TEST_F(FriendCopyTest, TheFriendsPluginIsKnownAtLaunchAndShowsAndOpensNothing)
{
    auto plugins = PluginManager::defaultManager().getPluginsFromIds({ FriendsManagerPlugin::pluginId() });
    ASSERT_EQ(plugins.size(), 1u);
    auto plugin = std::dynamic_pointer_cast<FriendsManagerPlugin>(plugins[0]);
    ASSERT_TRUE(plugin);
    const NSDate day = localTime(2012, 12, 21);
    // The data holds an array, and that array is empty: the plugin answers with no entries instead
    // of no answer. The bar info, by contrast, is absent altogether.
    ASSERT_TRUE(plugin->getPluginDataOfDate(day).array());
    EXPECT_TRUE(plugin->getPluginDataOfDate(day).array()->empty());
    EXPECT_FALSE(plugin->pluginBarInfoWithDate(day));
    auto navigation = app().navigationController();
    const auto top = navigation->topViewController();
    plugin->openPluginWithParams({}, navigation.get());
    // A screen pushed from a queued task would appear only now, so the loop runs until idle before
    // the top controller is compared.
    host().runUntilIdle();
    EXPECT_EQ(navigation->topViewController(), top);
}

}
}
