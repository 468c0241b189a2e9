/*
 * Exercises the plug-in database through its manager: clearing, counting and reading tables, and
 * creating, finding, listing and deleting reminders. Tests seed rows or provoke errors directly on
 * the manager's queue, then call the manager and compare what is left in the tables. Reminders are
 * compared as sorted keys, which keeps generated row ids out of the expectations. The last test
 * lets eight threads, each with a manager of its own, work on the same database while a SQLite
 * trace hook checks that their statements run one at a time on one queue.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "plugins/data/PluginDataManager.h"
#include "platform/foundation/Log.h"

#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

namespace daymark {
namespace {

// (plug-in number, item id, minutes) of a stored reminder.
using ReminderKey = std::tuple<std::int32_t, std::int64_t, std::int32_t>;

// Sets just the fields that make up a ReminderKey beyond what alarmWithBeforeMinute() fills in;
// the row id comes later, from createPluginAlarm().
std::shared_ptr<PluginAlarm> reminder(std::int32_t plugin, std::int64_t item, std::int32_t minutes)
{
    auto alarm = PluginAlarm::alarmWithBeforeMinute(minutes);
    alarm->plugin = plugin;
    alarm->idInPlugin = item;
    return alarm;
}

class PluginDataManagerTest : public test::WorldTest {
protected:
    // Runs statements as one block on the plug-ins queue, bypassing the
    // manager (to seed rows or make the connection fail).
    void onQueue(const std::function<void(SqliteDatabase&)>& fn) { manager.dbManager().inDatabase(fn); }

    // Sorted by plug-in number, then item, then minutes, so expected lists must be written in that
    // order whatever order the rows were stored in.
    std::vector<ReminderKey> storedReminders()
    {
        std::vector<ReminderKey> keys;
        for (const auto& row : manager.getDataOfPlugin("plugin_alarm"))
            keys.emplace_back(row["plugin"].intValue(), row["plugin_id"].longLongValue(), row["before_minutes"].intValue());
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    PluginDataManager manager;
};

TEST_F(PluginDataManagerTest, ClearPluginDataEmptiesTheTableAndOnlyThatPluginsReminders)
{
    struct Case {
        const char* name;
        const char* pluginName;
        // Rows left in car, birthday and safe_period.
        std::int32_t cars, birthdays, settings;
        std::vector<std::int32_t> reminderPlugins;
    };
    // The reminders seeded below belong to plug-ins 0, 1 and 2. Clearing "car" takes number 2 and
    // leaves { 0, 1 }; both spellings of safe period empty the same table and take number 0.
    const Case cases[] = {
        { "car", "car", 0, 1, 1, { 0, 1 } },
        { "safe period table", "safe_period", 1, 1, 0, { 1, 2 } },
        { "safe period class name", "SafePeriod", 1, 1, 0, { 1, 2 } },
        { "birthday", "birthday", 1, 0, 1, { 0, 2 } },
        // Never formatted into SQL: fails as a missing table, so only the
        // reminders of plug-in number 0 go.
        { "name that is no table", "car; DELETE FROM birthday", 1, 1, 1, { 1, 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from one row per table, because the case before it has emptied one of
        // them.
        onQueue([](SqliteDatabase& db) {
            for (const char* sql : { "DELETE FROM plugin_alarm", "DELETE FROM car", "DELETE FROM birthday",
                     "DELETE FROM safe_period", "INSERT INTO car (license_plates) VALUES ('N W12345')",
                     "INSERT INTO birthday (name) VALUES ('张三')", "INSERT INTO safe_period (menstrual_cycle) VALUES (28)" })
                ASSERT_TRUE(db.executeUpdate(sql)) << sql;
        });
        manager.createPluginAlarmWithArray({ reminder(0, 1, 0), reminder(1, 1, 0), reminder(2, 1, 0) });
        // Opened after the seeding, so the message looked for below comes from clearPluginData().
        LogCapture log;

        manager.clearPluginData(c.pluginName);

        EXPECT_TRUE(log.contains(std::string("clear data of plugin:") + c.pluginName));
        EXPECT_EQ(manager.dataRowsOfPlugin("car"), c.cars);
        EXPECT_EQ(manager.dataRowsOfPlugin("birthday"), c.birthdays);
        EXPECT_EQ(manager.dataRowsOfPlugin("safe_period"), c.settings);
        std::vector<std::int32_t> plugins;
        for (const auto& [plugin, item, minutes] : storedReminders())
            plugins.push_back(plugin);
        EXPECT_EQ(plugins, c.reminderPlugins);
    }
}

TEST_F(PluginDataManagerTest, GeneralOperationsReadOnlyTheFilesTables)
{
    EXPECT_EQ(manager.dataRowsOfPlugin("plugin_alarm"), 0);
    EXPECT_TRUE(manager.getDataOfPlugin("plugin_alarm").empty());
    EXPECT_TRUE(manager.listPluginAlarmsByPlugin(2, 5).empty());
    EXPECT_EQ(manager.findPluginAlarmById(1), nullptr);

    onQueue([](SqliteDatabase& db) { db.executeUpdate("INSERT INTO car (license_plates) VALUES ('N W12345')"); });
    EXPECT_EQ(manager.dataRowsOfPlugin("CAR"), 1) << "table names compare without case, as SQLite does";
    auto rows = manager.getDataOfPlugin("car");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["license_plates"], Value("N W12345"));
    EXPECT_TRUE(rows[0]["description"].isNull());
    // The first name would be valid SQL if it were pasted into a statement, and sqlite_master does
    // exist in a SQLite database, where it would have rows to count. Both must answer as if empty,
    // which shows that names are checked against the known tables.
    for (const char* name : { "car where 1=0", "sqlite_master", "" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(manager.dataRowsOfPlugin(name), 0);
        EXPECT_TRUE(manager.getDataOfPlugin(name).empty());
    }

    struct Case {
        const char* name;
        std::int32_t pluginId;
        const char* table;
    };
    // Number 0 is both safe period's own number and the answer for names without one, such as
    // "constellation". These lookups do mind case: "Car" gets 0 and comes back unchanged as its
    // own table name, although the row count above accepts "CAR".
    const Case cases[] = {
        { "car", 2, "car" },
        { "birthday", 1, "birthday" },
        { "SafePeriod", 0, "safe_period" },
        { "constellation", 0, "constellation" },
        { "Car", 0, "Car" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginDataManager::getPluginIdByPluginName(c.name), c.pluginId);
        EXPECT_EQ(PluginDataManager::databaseTabelNameForPlugin(c.name), c.table);
    }
    EXPECT_TRUE(manager.getAllPluginData().isMissing());
}

TEST_F(PluginDataManagerTest, CheckDatabaseErrorLogsTheConnectionsLastFailure)
{
    // One capture serves both halves, so the check that nothing was logged has to come before the
    // failing statement.
    LogCapture log;
    manager.checkDatabaseError();
    EXPECT_FALSE(log.contains("db error code"));
    // SQLite keeps the last error on the connection until a later call replaces it, so no other
    // statement may run between this one and the check. Code 1 is SQLite's generic SQL error.
    onQueue([](SqliteDatabase& db) { db.executeUpdate("DELETE FROM no_such_table"); });
    manager.checkDatabaseError();
    EXPECT_TRUE(log.contains("db error code:1: no such table: no_such_table"));
}

TEST_F(PluginDataManagerTest, ReminderIsStoredInStepWithKindTwoAndReadsBackToTheMillisecond)
{
    // The reminder number and sync state set here are not what gets stored: 7 and "U" read back as
    // 2 and "O". The other fields set here keep their values.
    auto alarm = reminder(2, 5, 30);
    alarm->alarmId = 7;
    alarm->syncState = "U";
    alarm->userId = 9;
    // Carries digits finer than a millisecond on purpose; the comparison below passes both sides
    // through toMilliSecond(), so losing those digits is allowed and losing a millisecond is not.
    alarm->created = NSDate::dateWithTimeIntervalSince1970(1356055200.1239);
    alarm->modified = NSDate::dateWithTimeIntervalSince1970(1356055201.5);
    alarm->nextAlarm = NSDate::dateWithTimeIntervalSince1970(1356141600.0);

    ASSERT_TRUE(manager.createPluginAlarm(*alarm));
    // createPluginAlarm() writes the new row id into the object it was given, and 0 means not
    // stored.
    ASSERT_NE(alarm->ID, 0u);
    auto found = manager.findPluginAlarmById(alarm->ID);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ID, alarm->ID);
    EXPECT_EQ(found->alarmId, 2);
    EXPECT_EQ(found->syncState, "O");
    EXPECT_EQ(std::tie(found->plugin, found->idInPlugin, found->userId, found->beforeMinutes),
        std::tie(alarm->plugin, alarm->idInPlugin, alarm->userId, alarm->beforeMinutes));
    for (auto [read, written] : { std::pair { found->created, alarm->created },
             std::pair { found->modified, alarm->modified }, std::pair { found->nextAlarm, alarm->nextAlarm } }) {
        ASSERT_TRUE(read);
        EXPECT_EQ(toMilliSecond(*read), toMilliSecond(*written));
    }

    auto second = reminder(2, 5, 0);
    ASSERT_TRUE(manager.createPluginAlarm(*second));
    EXPECT_GT(second->ID, alarm->ID);
    // Shares item id 5 with the car reminders: an item id is unique only within its plug-in, so
    // listing must filter by both numbers.
    auto birthdayFive = reminder(1, 5, 60);
    ASSERT_TRUE(manager.createPluginAlarm(*birthdayFive));
    std::vector<std::uint64_t> carFive;
    for (const auto& listed : manager.listPluginAlarmsByPlugin(2, 5))
        carFive.push_back(listed->ID);
    // Not sorted here: the list itself must come in order of row id.
    EXPECT_EQ(carFive, (std::vector<std::uint64_t> { alarm->ID, second->ID }));
    ASSERT_EQ(manager.listPluginAlarmsByPlugin(1, 5).size(), 1u);
    EXPECT_EQ(manager.listPluginAlarmsByPlugin(1, 5)[0]->beforeMinutes, 60);
}

TEST_F(PluginDataManagerTest, DeleteAndRemoveTwinsDeleteAtOnce)
{
    struct Case {
        const char* name;
        std::function<bool(PluginDataManager&, const PluginAlarm& first)> run;
        std::vector<ReminderKey> left;
    };
    // Each delete and its remove twin must leave the same rows. The last two differ just because
    // they are given different plug-ins, 2 and 1; they give no result to test, so their lambdas
    // return true.
    const Case cases[] = {
        { "deletePluginAlarm", [](auto& m, const auto& first) { return m.deletePluginAlarm(first); },
            { { 1, 5, 60 }, { 2, 5, 10 }, { 2, 6, 20 } } },
        { "removePluginAlarm", [](auto& m, const auto& first) { return m.removePluginAlarm(first); },
            { { 1, 5, 60 }, { 2, 5, 10 }, { 2, 6, 20 } } },
        { "deleteAllPluginAlarmsOfPlugin", [](auto& m, const auto&) { return m.deleteAllPluginAlarmsOfPlugin(2, 5); },
            { { 1, 5, 60 }, { 2, 6, 20 } } },
        { "removeAllPluginAlarmsOfPlugin", [](auto& m, const auto&) { return m.removeAllPluginAlarmsOfPlugin(2, 5); },
            { { 1, 5, 60 }, { 2, 6, 20 } } },
        { "deleteAllAlarmsOfPlugin", [](auto& m, const auto&) { m.deleteAllAlarmsOfPlugin(2); return true; },
            { { 1, 5, 60 } } },
        { "removeAllAlarmsOfPlugin", [](auto& m, const auto&) { m.removeAllAlarmsOfPlugin(1); return true; },
            { { 2, 5, 0 }, { 2, 5, 10 }, { 2, 6, 20 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onQueue([](SqliteDatabase& db) { db.executeUpdate("DELETE FROM plugin_alarm"); });
        // Three reminders of plug-in 2 and one of plug-in 1. Two share item 5, which tells
        // deleting a single reminder from deleting an item's reminders.
        PluginAlarmList seeded { reminder(2, 5, 0), reminder(2, 5, 10), reminder(2, 6, 20), reminder(1, 5, 60) };
        manager.createPluginAlarmWithArray(seeded);
        EXPECT_TRUE(c.run(manager, *seeded[0]));
        EXPECT_EQ(storedReminders(), c.left);
    }
}

// Watches every statement that the plug-ins queue's connection runs: a
// statement starting while another one has not finished, or on a thread
// other than the queue's, is counted.
struct QueueProbe {
    SerialQueue* queue { nullptr };
    // Statements started and not yet finished; anything but 0 at the start of a statement is an
    // overlap.
    std::atomic<int> running { 0 };
    std::atomic<int> overlaps { 0 };
    std::atomic<int> offQueue { 0 };
    std::atomic<int> statements { 0 };

    // Static because SQLite takes a plain function pointer; the probe arrives through the context
    // argument. SQLite reports STMT when a statement starts and PROFILE when it finishes, so the
    // two events keep the running count balanced.
    static int trace(unsigned type, void* context, void*, void*)
    {
        auto& probe = *static_cast<QueueProbe*>(context);
        if (type == SQLITE_TRACE_STMT) {
            // fetch_add() returns the count before the increment, so non-zero means another
            // statement was still running.
            if (probe.running.fetch_add(1) != 0)
                ++probe.overlaps;
            if (SerialQueue::current() != probe.queue)
                ++probe.offQueue;
            ++probe.statements;
        } else if (type == SQLITE_TRACE_PROFILE) {
            probe.running.fetch_sub(1);
        }
        return 0;
    }
};

TEST_F(PluginDataManagerTest, EightThreadsWithInstancesOfTheirOwnShareTheOneQueue)
{
    constexpr int kThreads = 8;
    constexpr int kOperations = 1000;
    QueueProbe probe;
    onQueue([&](SqliteDatabase& db) {
        // Commits need not reach the disk for this test; it only slows it.
        db.executeUpdate("PRAGMA synchronous=NORMAL");
        probe.queue = SerialQueue::current();
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &QueueProbe::trace, &probe);
    });

    // Thread t stores ten reminders on each of its items 1000 (t + 1) + k,
    // k = 0..24: the one made at step i has i minutes and goes to item i / 40.
    auto itemOf = [](int thread, int step) { return std::int64_t { 1000 } * (thread + 1) + step / 40; };
    // Neighbouring threads use different plug-ins, 1 and 2. Item ids never collide: thread 0 has
    // 1000 to 1024 and thread 7 has 8000 to 8024.
    auto pluginOf = [](int thread) { return 1 + thread % 2; };
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            PluginDataManager own;
            // Carries the row id from the write in case 0 to the lookup in case 1.
            std::uint64_t lastId = 0;
            // Each operation is one block: a write, then reads that must see it.
            for (int i = 0; i < kOperations; ++i) {
                bool ok = true;
                switch (i % 4) {
                case 0: {
                    auto alarm = reminder(pluginOf(t), itemOf(t, i), i);
                    ok = own.createPluginAlarm(*alarm);
                    lastId = alarm->ID;
                    break;
                }
                case 1: {
                    auto found = own.findPluginAlarmById(lastId);
                    // The reminder was made one step earlier, hence i - 1; both steps fall on the
                    // same item because 40 is a multiple of 4.
                    ok = found && found->beforeMinutes == i - 1 && found->idInPlugin == itemOf(t, i);
                    break;
                }
                // Counts this item's reminders so far. At i = 46 the item holds those of steps 40
                // and 44, and 46 % 40 / 4 + 1 gives 2.
                case 2:
                    ok = own.listPluginAlarmsByPlugin(pluginOf(t), itemOf(t, i)).size()
                        == static_cast<std::size_t>(i % 40 / 4 + 1);
                    break;
                // Only a lower bound, as other threads add rows at the same time. At i = 7 this
                // thread has written at steps 0 and 4, and 7 / 4 + 1 gives 2.
                default:
                    ok = own.dataRowsOfPlugin("plugin_alarm") >= i / 4 + 1;
                }
                failures += !ok;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Taken off once the threads are joined and before the checks below, whose own reads would
    // otherwise add to the count. The hook also holds a pointer to the local probe, so it must not
    // outlive this test.
    onQueue([](SqliteDatabase& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(probe.overlaps, 0);
    EXPECT_EQ(probe.offQueue, 0);
    EXPECT_EQ(probe.statements, kThreads * kOperations) << "every operation ran as one block on the one queue";
    // One step in four writes: 8 * 1000 / 4 = 2000 rows.
    EXPECT_EQ(manager.dataRowsOfPlugin("plugin_alarm"), kThreads * kOperations / 4);
    for (int t = 0; t < kThreads; ++t) {
        // One pass per item. Step 80 stands for the thread's item 2, which must hold minutes 80,
        // 84 and so on to 116, in the order they were written.
        for (int step = 0; step < kOperations; step += 40) {
            std::vector<std::int32_t> minutes;
            for (const auto& alarm : manager.listPluginAlarmsByPlugin(pluginOf(t), itemOf(t, step)))
                minutes.push_back(alarm->beforeMinutes);
            std::vector<std::int32_t> expected;
            for (int i = step; i < step + 40; i += 4)
                expected.push_back(i);
            ASSERT_EQ(minutes, expected) << "thread " << t << ", item " << itemOf(t, step);
        }
    }
}

}
}
