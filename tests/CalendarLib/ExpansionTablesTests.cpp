/*
 * Checks how CalendarManager keeps expanded schedules in two tables: schedule_expand for the state
 * of a schedule's expansion and schedule_instance for its occurrences. The tests write through the
 * manager and then read the database file with plain SQL, so the stored rows are judged as well as
 * the return values. Failures are provoked with triggers that refuse a chosen row, which shows
 * whether earlier rows of the same call are rolled back. A last fixture takes the file away before
 * the manager is built and expects failure values.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "tests/CalendarLib/StoreFiles.h"

namespace daymark {
namespace {

using Strings = std::vector<std::string>;

class ExpansionTablesTest : public test::StoreFilesTest {
protected:
    ExpansionTablesTest() : m_manager(std::make_unique<CalendarManager>()) { }

    CalendarManager& manager() { return *m_manager; }
    std::string mainFile() { return documentsFile("calDaymark.sqlite"); }
    Strings rows(const std::string& sql) { return column(mainFile(), sql); }

    // Statements run on a connection of the test's own, beside the store's.
    void run(const std::string& sql)
    {
        // The connection serves one statement. A trigger created through it becomes part of the
        // schema in the file, so the manager's own connection obeys it too. A failed ASSERT
        // returns from this helper, not from the test that called it.
        SqliteDatabase db(mainFile());
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        ASSERT_TRUE(db.executeUpdate(sql)) << sql;
    }

    static ScheduleExpander expander(std::uint64_t scheduleId, double seconds, bool done, std::int32_t count)
    {
        ScheduleExpander record;
        record.scheduleId = scheduleId;
        record.expandToDate = NSDate::dateWithTimeIntervalSince1970(seconds);
        record.isDone = done;
        record.instanceCount = count;
        return record;
    }

private:
    std::unique_ptr<CalendarManager> m_manager;
};

TEST_F(ExpansionTablesTest, StateRowsAreCreatedReadUpdatedAndRemovedBySchedule)
{
    CalendarManager& store = manager();
    // Larger than 4294967295, so an id cut to 32 bits on the way in or out would come back as
    // 705032704.
    const std::uint64_t bigId = 5000000000ULL;
    const std::int64_t first = store.createScheduleExpander(expander(41, 1359509400.0, false, 0));
    ASSERT_GT(first, 0);
    EXPECT_EQ(store.createScheduleExpander(expander(bigId, 1359509400.5, true, 3)), first + 1);

    auto read = store.getScheduleExpanderByScheduleId(41);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ID, first);
    EXPECT_EQ(read->expandToDate, NSDate::dateWithTimeIntervalSince1970(1359509400.0));
    EXPECT_FALSE(read->isDone);
    EXPECT_EQ(read->instanceCount, 0);
    EXPECT_EQ(read->scheduleId, 41u);
    auto big = store.getScheduleExpanderByScheduleId(bigId);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->scheduleId, bigId);
    EXPECT_EQ(big->expandToDate, NSDate::dateWithTimeIntervalSince1970(1359509400.5));
    EXPECT_TRUE(big->isDone);
    EXPECT_EQ(big->instanceCount, 3);
    EXPECT_EQ(store.getScheduleExpanderByScheduleId(42), nullptr);

    read->expandToDate = NSDate::dateWithTimeIntervalSince1970(1422581400.0);
    read->setIsDone(true);
    read->instanceCount = 731;
    ASSERT_TRUE(store.updateScheduleExpander(*read));
    EXPECT_EQ(rows("SELECT expand_to_date || ' ' || is_done || ' ' || instance_count || ' ' || register_alarm_date "
                   "FROM schedule_expand WHERE schedule_id=41"),
        Strings { "1422581400000 1 731 0" })
        << "the registration date stays 0 until the registrar writes it";

    ASSERT_TRUE(store.updateScheduleAlarmRegisterToDate(NSDate::dateWithTimeIntervalSince1970(1360000000.0), true, 41));
    // ORDER BY id puts schedule 41 first. The second row, for bigId, still reads 0 0, which shows
    // that the update is limited to the given schedule.
    EXPECT_EQ(rows("SELECT register_alarm_date || ' ' || alarm_finished FROM schedule_expand ORDER BY id"),
        (Strings { "1360000000000 1", "0 0" }));

    ASSERT_TRUE(store.removeScheduleExpanderByScheduleId(41));
    EXPECT_EQ(store.getScheduleExpanderByScheduleId(41), nullptr);
    EXPECT_TRUE(store.getScheduleExpanderByScheduleId(bigId));

    // The delete of a record is keyed on its schedule, not on its row id.
    ScheduleExpander other = expander(bigId, 0, false, 0);
    // This is the id of the row removed above for schedule 41, so a delete by row id would match
    // nothing and leave the bigId row behind.
    other.ID = first;
    ASSERT_TRUE(store.deleteScheduleExpander(other));
    EXPECT_EQ(rows("SELECT count(*) FROM schedule_expand"), Strings { "0" });
}

TEST_F(ExpansionTablesTest, AFailedStateInsertAnswersZeroNotAnEarlierRowsId)
{
    CalendarManager& store = manager();
    ASSERT_GT(store.createScheduleExpander(expander(1, 0, false, 0)), 0);
    run("CREATE TRIGGER refuse_state BEFORE INSERT ON schedule_expand WHEN NEW.schedule_id = 2 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // SQLite keeps a connection's last insert row id when a later insert fails. Returning it
    // unchecked would answer with the id of schedule 1's row, so a failed insert has to answer 0.
    EXPECT_EQ(store.createScheduleExpander(expander(2, 0, false, 0)), 0);
    EXPECT_EQ(store.getScheduleExpanderByScheduleId(2), nullptr);
}

TEST_F(ExpansionTablesTest, InstancesOfAPassAreWrittenTogetherAndRemovedBySchedule)
{
    CalendarManager& store = manager();
    const std::uint64_t bigId = 5000000000ULL;
    struct Case {
        const char* name;
        std::uint64_t scheduleId;
        std::int64_t calendarId;
        std::vector<double> seconds;
        Strings expected;
    };
    // An empty pass counts as success and writes nothing. The fraction .999 has to arrive as 999
    // ms, neither dropped nor rounded up to the next second.
    const Case cases[] = {
        { "an empty pass", 7, 1, {}, {} },
        { "three days", 7, 2, { 1359509400.0, 1359595800.0, 1359682200.999 },
            { "1359509400000 7 2 0", "1359595800000 7 2 0", "1359682200999 7 2 0" } },
        { "an id beyond 32 bits", bigId, 3, { 1359509400.0 }, { "1359509400000 5000000000 3 0" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NSDate> dates;
        for (double s : c.seconds)
            dates.push_back(NSDate::dateWithTimeIntervalSince1970(s));
        EXPECT_TRUE(store.createScheduleInstances(c.scheduleId, c.calendarId, dates));
        EXPECT_EQ(rows("SELECT time_stamp || ' ' || schedule_id || ' ' || calendar_id || ' ' || duration "
                       "FROM schedule_instance WHERE schedule_id="
                + std::to_string(c.scheduleId) + " ORDER BY time_stamp"),
            c.expected);
        ASSERT_TRUE(store.removeScheduleExpandInstanceByScheduleId(c.scheduleId));
        EXPECT_EQ(rows("SELECT count(*) FROM schedule_instance WHERE schedule_id=" + std::to_string(c.scheduleId)),
            Strings { "0" });
    }
}

TEST_F(ExpansionTablesTest, RemovingOneSchedulesInstancesKeepsTheOthers)
{
    CalendarManager& store = manager();
    // Both schedules get the same days and calendar, so of the values passed in only the schedule
    // id tells their rows apart.
    const std::vector<NSDate> days { NSDate::dateWithTimeIntervalSince1970(1359509400.0),
        NSDate::dateWithTimeIntervalSince1970(1359595800.0) };
    ASSERT_TRUE(store.createScheduleInstances(1, 1, days));
    ASSERT_TRUE(store.createScheduleInstances(2, 1, days));
    ASSERT_TRUE(store.removeScheduleExpandInstanceByScheduleId(1));
    EXPECT_EQ(rows("SELECT schedule_id FROM schedule_instance"), (Strings { "2", "2" }));
}

// 730 days from 2013-01-30 09:30, as a daily pass writes them.
std::vector<NSDate> dailyPass()
{
    std::vector<NSDate> dates;
    for (int i = 0; i < 730; ++i)
        dates.push_back(NSDate::dateWithTimeIntervalSince1970(1359509400.0 + i * 86400.0));
    return dates;
}

TEST_F(ExpansionTablesTest, ADailyPassIsWrittenWhole)
{
    ASSERT_TRUE(manager().createScheduleInstances(5, 1, dailyPass()));
    // 730 distinct stamps show that no day was dropped or doubled. The last is 1359509400 + 729 *
    // 86400 = 1422495000 seconds.
    EXPECT_EQ(rows("SELECT count(*) || ' ' || count(DISTINCT time_stamp) || ' ' || min(time_stamp) || ' ' || "
                   "max(time_stamp) FROM schedule_instance WHERE schedule_id=5 AND calendar_id=1"),
        Strings { "730 730 1359509400000 1422495000000" });
}

TEST_F(ExpansionTablesTest, AFailingInstanceLeavesNothingOfItsPassAndIsReported)
{
    CalendarManager& store = manager();
    std::vector<NSDate> pass = dailyPass();
    // The stamp of index 700 in the pass: 1359509400 + 60480000 = 1419989400 seconds, then times
    // 1000 for the column's milliseconds.
    const std::string refusedStamp = std::to_string(static_cast<std::int64_t>(1359509400.0 + 700 * 86400.0) * 1000);
    run("CREATE TRIGGER refuse_instance BEFORE INSERT ON schedule_instance WHEN NEW.time_stamp = " + refusedStamp
        + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(store.createScheduleInstances(9, 1, pass));
    // RAISE(ABORT) undoes the refused insert but leaves earlier statements of the transaction in
    // place, so an empty table means the call also rolled back the days written before index 700.
    EXPECT_EQ(rows("SELECT count(*) FROM schedule_instance"), Strings { "0" });

    // The queue's connection is not left inside the failed transaction.
    pass.erase(pass.begin() + 700);
    // The trigger is still in place; the pass goes through because its refused day is gone. SQLite
    // does not nest BEGIN, so a transaction left open would make this call fail.
    EXPECT_TRUE(store.createScheduleInstances(9, 1, pass));
    EXPECT_EQ(rows("SELECT count(*) FROM schedule_instance"), Strings { "729" });
}

TEST_F(ExpansionTablesTest, ALargeBatchIntoAnEmptyTableKeepsItsIndexesAndFailsWhole)
{
    // Thirty daily passes: enough rows for the table to be filled first and
    // indexed afterwards.
    const std::vector<NSDate> pass = dailyPass();
    // The batch stores pointers to these records, so the vector is filled before any address is
    // taken: a later push_back could move the elements. The records and the pass must outlive both
    // calls that use the batch.
    std::vector<ScheduleExpander> states;
    for (std::uint64_t id = 1; id <= 30; ++id)
        states.push_back(expander(id, 1422495000, false, static_cast<std::int32_t>(pass.size())));
    std::vector<CalendarManager::StoredExpansion> batch;
    for (auto& state : states)
        batch.push_back({ &state, 1, &pass });
    // Comparing the SQL text as well as the name catches an index rebuilt with another definition.
    // Indexes that SQLite makes for a constraint have no SQL and are left out.
    const std::string indexes = "SELECT name || ' ' || sql FROM sqlite_master WHERE type='index' AND "
                                "tbl_name='schedule_instance' AND sql IS NOT NULL ORDER BY name";
    const Strings before = rows(indexes);
    ASSERT_EQ(before.size(), 2u);

    // A refused row takes the whole batch back, the indexes included.
    const std::string refusedStamp = std::to_string(static_cast<std::int64_t>(1359509400.0 + 700 * 86400.0) * 1000);
    // Schedule 30 is the last of the batch, so in batch order 29 * 730 + 700 = 21870 instances
    // come before the refused one.
    run("CREATE TRIGGER refuse_instance BEFORE INSERT ON schedule_instance WHEN NEW.schedule_id = 30 AND "
        "NEW.time_stamp = " + refusedStamp + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(manager().createScheduleExpansions(batch));
    EXPECT_EQ(rows("SELECT count(*) FROM schedule_instance"), Strings { "0" });
    EXPECT_EQ(rows("SELECT count(*) FROM schedule_expand"), Strings { "0" });
    EXPECT_EQ(rows(indexes), before);

    run("DROP TRIGGER refuse_instance");
    ASSERT_TRUE(manager().createScheduleExpansions(batch));
    EXPECT_EQ(rows("SELECT count(*) || ' ' || count(DISTINCT schedule_id) FROM schedule_instance"),
        Strings { std::to_string(30 * pass.size()) + " 30" });
    EXPECT_EQ(rows(indexes), before);
    // INDEXED BY makes SQLite use the named index or fail the statement, so a missing or
    // incomplete index cannot hide behind a table scan.
    EXPECT_EQ(rows("SELECT count(*) FROM schedule_instance INDEXED BY schedule_instance_timestamp_index "
                   "WHERE time_stamp >= 0"),
        Strings { std::to_string(30 * pass.size()) }) << "the rebuilt time index holds every row";
    EXPECT_EQ(rows("PRAGMA integrity_check"), Strings { "ok" });
}

class NoMainDatabaseTest : public test::StoreFilesTest { };

TEST_F(NoMainDatabaseTest, EveryExpansionTableOperationFails)
{
    // The file goes before the manager is constructed, which leaves the manager without a queue.
    // The operations then answer with their failure values: 0 for a new row id, null for a read,
    // false for the others.
    removePackageFile("calDaymark.sqlite");
    CalendarManager store;
    ASSERT_EQ(store.dbManager.queue(), nullptr);
    ScheduleExpander state;
    state.scheduleId = 1;
    EXPECT_EQ(store.createScheduleExpander(state), 0);
    EXPECT_FALSE(store.updateScheduleExpander(state));
    EXPECT_EQ(store.getScheduleExpanderByScheduleId(1), nullptr);
    EXPECT_FALSE(store.removeScheduleExpanderByScheduleId(1));
    EXPECT_FALSE(store.updateScheduleAlarmRegisterToDate(NSDate::dateWithTimeIntervalSince1970(0), false, 1));
    EXPECT_FALSE(store.removeScheduleExpandInstanceByScheduleId(1));
    // An empty pass answers true when there is a database, as the cases above show; without one it
    // fails as well.
    EXPECT_FALSE(store.createScheduleInstances(1, 1, {}));
}

}
}
