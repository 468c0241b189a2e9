/*
 * Exercises how CalendarManager stores, syncs, edits and deletes schedules together with their
 * child rows. Each test builds records in memory, passes them to the manager, then reads the
 * tables back with raw SQL, so both the stored rows and the fields written back into the record
 * are checked. Much of it turns on the sync state, which decides whether a row is deleted, marked
 * or kept. Failure cases check that a refused or broken write leaves neither rows nor half-filled
 * records behind. Several tests loop over a table of cases in one database, so they empty tables
 * or compare with earlier counts.
 */
#include "tests/CalendarLib/StoreTest.h"

#include <functional>

namespace daymark {
namespace {

// Adds helpers for schedules with children; the manager and the SQL shortcuts come from the base
// fixture.
class SchedulesTest : public test::StoreTest {
protected:
    // A schedule with two exceptions, one alarm and one share.
    static std::shared_ptr<Schedule> withChildren(const char* title)
    {
        // The exceptions fall on days 1 and 2 after the epoch, so a test can add day 0 without
        // repeating a date. Saved as it stands, the record yields 4 child rows: 1 alarm, 2
        // exceptions and 1 share.
        auto s = schedule(title);
        s->except = { ScheduleExcept::scheduleExceptWithExceptDate(NSDate::dateWithTimeIntervalSince1970(86400)),
            ScheduleExcept::scheduleExceptWithExceptDate(NSDate::dateWithTimeIntervalSince1970(2 * 86400)) };
        s->scheduleAlarm = { std::make_shared<Alarm>() };
        s->scheduleAlarm[0]->beforeMinutes = 10;
        s->scheduleShare = { std::make_shared<ScheduleShare>() };
        s->scheduleShare[0]->fullname = "李四";
        return s;
    }
    std::string stateOf(std::uint64_t id)
    {
        // The ifnull keeps a row with no state ("NULL") apart from a row that does not exist,
        // which the tests expect to read as "(none)".
        return first("SELECT ifnull(sync_state,'NULL') FROM schedule WHERE id=" + std::to_string(id));
    }
    // Sums the rows of all five child tables, so a single number shows whether anything was lost
    // or orphaned.
    int childRows(std::uint64_t id)
    {
        std::string where = " WHERE schedule_id=" + std::to_string(id);
        return count("schedule_alarm" + where) + count("schedule_exception" + where) + count("schedule_user" + where)
            + count("schedule_share" + where) + count("schedule_instance" + where);
    }
    // Writes directly to the two tables that withChildren leaves empty, raising its 4 child rows
    // to 6 so that deletions are tested against every child table.
    void addUserAndInstance(std::uint64_t id)
    {
        run({ "INSERT INTO schedule_user (schedule_id) VALUES (" + std::to_string(id) + ")",
            "INSERT INTO schedule_instance (time_stamp, schedule_id) VALUES (0, " + std::to_string(id) + ")" });
    }
};

TEST_F(SchedulesTest, CreateStoresTheRowWithItsChildrenAndDefaults)
{
    auto s = withChildren("会议");
    // With no title set, createSchedule has to supply the default and write it back into the
    // record as well as the row.
    s->title.reset();
    ASSERT_TRUE(manager.createSchedule(*s));
    EXPECT_EQ(s->title, "Default Title");
    EXPECT_EQ(s->calendarType, "S");
    EXPECT_EQ(s->timezone, "Asia/Shanghai");
    EXPECT_EQ(s->syncState, "N");
    EXPECT_EQ(stateOf(s->ID), "N");
    EXPECT_EQ(first("SELECT title || calendar_type || timezone FROM schedule"), "Default TitleSAsia/Shanghai");
    EXPECT_EQ(childRows(s->ID), 4);
    for (const auto& e : s->except)
        EXPECT_NE(e->ID, 0u);
    EXPECT_EQ(s->scheduleAlarm[0]->scheduleId, s->ID);
    EXPECT_EQ(first("SELECT id FROM schedule_share"), std::to_string(s->scheduleShare[0]->ID));

    // Copied by value because the second createSchedule replaces the uuid in the same record.
    std::string firstUuid = *s->uuid;
    ASSERT_TRUE(manager.createSchedule(*s));
    EXPECT_NE(*s->uuid, firstUuid) << "the same record twice: two rows, two uuids";
    EXPECT_EQ(count("schedule"), 2);
}

TEST_F(SchedulesTest, ADuplicateUuidOrAFailedChildStoresNothing)
{
    auto stored = schedule("a");
    ASSERT_TRUE(manager.createSchedule(*stored));

    auto duplicate = withChildren("b");
    duplicate->uuid = stored->uuid;
    // An arbitrary marker: a failed create must leave the caller's ID as it was, not zero it or
    // set it to a row that was never kept.
    duplicate->ID = 55;
    EXPECT_FALSE(manager.createSchedule(*duplicate, manager.dbManager));
    EXPECT_EQ(duplicate->ID, 55u);
    EXPECT_FALSE(manager.syncSchedule(*duplicate)) << "the server's copy reports the failure too";
    EXPECT_EQ(count("schedule"), 1);
    EXPECT_EQ(count("schedule_alarm") + count("schedule_exception") + count("schedule_share"), 0);

    // Makes a child insert fail after the schedule itself is acceptable, so the whole save has to
    // roll back.
    refuseInserts("schedule_share");
    auto partial = withChildren("c");
    EXPECT_FALSE(manager.createSchedule(*partial));
    EXPECT_EQ(count("schedule"), 1) << "the row goes with its children";
    EXPECT_EQ(count("schedule_alarm") + count("schedule_exception"), 0);
    // The IDs must still be 0 in the parent and its children, otherwise the record would point at
    // rows that were rolled back.
    EXPECT_EQ(partial->ID, 0u);
    EXPECT_EQ(partial->except[0]->ID, 0u);
    EXPECT_EQ(partial->scheduleAlarm[0]->ID, 0u);
}

TEST_F(SchedulesTest, SyncStoresTheServersCopyInStep)
{
    auto received = schedule("从服务器");
    received->uuid = "SERVER-UUID";
    // The record arrives as "N", yet syncSchedule stores "O" and keeps the given uuid, whereas
    // createSchedule stores "N" and makes a new one.
    received->syncState = "N";
    ASSERT_TRUE(manager.syncSchedule(*received));
    EXPECT_EQ(stateOf(received->ID), "O");
    EXPECT_EQ(manager.getScheduleIdByUUID("SERVER-UUID"), received->ID);
}

// updateSchedule treats the call as a user edit: "N" stays "N" and every other state here becomes
// "U". modifySchedule keeps the state it is given, raising lower case to upper and turning a
// missing state into "O".
TEST_F(SchedulesTest, EditsAndRewritesDecideTheStoredState)
{
    struct Case {
        const char* name;
        OptionalText state;
        const char* afterUpdate;
        const char* afterModify;
    };
    const Case cases[] = {
        { "new", "N", "N", "N" },
        { "lower-case new", "n", "U", "N" },
        { "changed lower-case", "u", "U", "U" },
        { "in step", "O", "U", "O" },
        { "deleted", "D", "U", "D" },
        { "none", std::nullopt, "U", "O" },
    };
    auto s = schedule("x");
    ASSERT_TRUE(manager.createSchedule(*s));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->syncState = c.state;
        ASSERT_TRUE(manager.updateSchedule(*s));
        EXPECT_EQ(stateOf(s->ID), c.afterUpdate);
        EXPECT_EQ(s->syncState, c.afterUpdate);
        // Set again because updateSchedule wrote its result into the record; without this the "in
        // step" case would hand modifySchedule "U" instead of "O".
        s->syncState = c.state;
        ASSERT_TRUE(manager.modifySchedule(*s));
        EXPECT_EQ(stateOf(s->ID), c.afterModify);
    }
    s->ID = 999;
    EXPECT_TRUE(manager.updateSchedule(*s)) << "no such row: success, nothing changed";
}

TEST_F(SchedulesTest, UpdateTypeReplacesOrMergesEachChildCollection)
{
    struct Case {
        const char* name;
        // A bit mask with a replace and a merge bit for each collection: 1 and 2 for alarms, 4 and
        // 8 for exceptions, 16 and 32 for shares. So 21 = 16+4+1 replaces all three, and 42 =
        // 32+8+2 merges them.
        std::int32_t updateType;
        int alarms;
        int excepts;
        int shares;
    };
    // Stored: 1 alarm, 2 exceptions, 1 share. The record brings one more new
    // row of each kind besides the stored ones.
    const Case cases[] = {
        { "row only", 0, 1, 2, 1 },
        { "replace alarms (1 wins over 2)", 3, 2, 2, 1 },
        { "merge alarms", 2, 2, 2, 1 },
        { "replace all", 21, 2, 3, 2 },
        { "merge all", 42, 2, 3, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run({ "DELETE FROM schedule", "DELETE FROM schedule_alarm", "DELETE FROM schedule_exception",
            "DELETE FROM schedule_share" });
        auto stored = withChildren("old");
        ASSERT_TRUE(manager.createSchedule(*stored));
        // Loaded back from the database so that the record's children carry their stored IDs; the
        // ones pushed below are the only new ones.
        auto record = manager.findFullSchedule(stored->ID);
        ASSERT_TRUE(record);
        record->title = "new";
        record->syncState = "O";
        record->scheduleAlarm.push_back(std::make_shared<Alarm>());
        record->except.push_back(
            ScheduleExcept::scheduleExceptWithExceptDate(NSDate::dateWithTimeIntervalSince1970(0)));
        record->scheduleShare.push_back(std::make_shared<ScheduleShare>());
        std::string storedIds = std::to_string(stored->except[0]->ID) + "," + std::to_string(stored->except[1]->ID);
        std::string storedRows = "SELECT group_concat(created || modified || except_date) FROM schedule_exception "
                                 "WHERE id IN ("
            + storedIds + ")";
        // Must be read before the update, as it is the reference for the merge check at the end of
        // the loop.
        std::string before = first(storedRows);
        manager.updateSchedule(*record, c.updateType);
        // With an update type the record's own state is stored, so "O" stays "O"; the one-argument
        // updateSchedule would have made it "U".
        EXPECT_EQ(first("SELECT title || sync_state FROM schedule"), "newO");
        EXPECT_EQ(count("schedule_alarm"), c.alarms);
        EXPECT_EQ(count("schedule_exception"), c.excepts);
        EXPECT_EQ(count("schedule_share"), c.shares);
        if (c.updateType & 8) {
            EXPECT_EQ(first(storedRows), before) << "a merge leaves stored exception rows as they were";
        }
    }
}

TEST_F(SchedulesTest, BulkStateBindsEveryIdInOneTransaction)
{
    ScheduleList schedules;
    // 5000 ids are far more than the 999 bound parameters that many SQLite builds allow in one
    // statement, so a single statement with one placeholder per id is not a portable way to do
    // this.
    for (int i = 0; i < 5000; ++i)
        schedules.push_back(schedule("s"));
    manager.saveScheduleWithScheduleArray(schedules);
    ASSERT_EQ(count("schedule WHERE sync_state='N'"), 5000);
    ValueArray all;
    for (const auto& s : schedules)
        all.push_back(Value(std::to_string(s->ID)));
    EXPECT_TRUE(manager.modifyScheduleSyncState("O", all));
    EXPECT_EQ(count("schedule WHERE sync_state='O'"), 5000);

    struct Case {
        const char* name;
        ValueArray ids;
        bool result;
    };
    // Ids may come as numbers or as numeric text. The third case puts a valid id before a bad one,
    // to prove that the good one is not changed when the list is refused.
    const Case cases[] = {
        { "empty", {}, false },
        { "numbers", { Value(static_cast<long long>(schedules[0]->ID)) }, true },
        { "text that is not a number", { Value(std::to_string(schedules[1]->ID)), Value("1 or 1=1") }, false },
        { "negative", { Value("-1") }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.modifyScheduleSyncState("U", c.ids), c.result);
    }
    // The one row is schedules[0], set by the "numbers" case.
    EXPECT_EQ(count("schedule WHERE sync_state='U'"), 1) << "a bad list changes nothing";
}

// A schedule still in state "N" is deleted outright with its children. One in any other state
// tested stays as "D" with all 6 child rows, until clearSchedule removes it.
TEST_F(SchedulesTest, RemoveDeletesNewSchedulesAndMarksTheOthers)
{
    struct Case {
        const char* name;
        const char* state;
        bool rowStays;
    };
    const Case cases[] = {
        { "new", "N", false },
        { "in step", "O", true },
        { "changed", "U", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = withChildren("r");
        ASSERT_TRUE(manager.createSchedule(*s));
        addUserAndInstance(s->ID);
        ASSERT_TRUE(manager.modifyScheduleSyncState(c.state, { Value(static_cast<long long>(s->ID)) }));
        ASSERT_TRUE(manager.removeSchedule(s->ID));
        EXPECT_EQ(stateOf(s->ID), c.rowStays ? "D" : "(none)");
        EXPECT_EQ(childRows(s->ID), c.rowStays ? 6 : 0);
    }
    int rows = count("schedule");
    // Removing an unknown id succeeds and touches nothing.
    EXPECT_TRUE(manager.removeSchedule(12345));
    EXPECT_EQ(count("schedule"), rows);
}

TEST_F(SchedulesTest, DeletionsTakeEveryChildRowAndReportTheirResult)
{
    auto a = withChildren("a");
    auto b = withChildren("b");
    auto other = withChildren("other");
    // Moves this schedule out of calendar 1, so it must survive deleteFullCalendar(1) with its 6
    // child rows.
    other->calendarId = 2;
    for (auto* s : { a.get(), b.get(), other.get() }) {
        ASSERT_TRUE(manager.createSchedule(*s));
        addUserAndInstance(s->ID);
    }
    run({ "INSERT INTO calendar (id, uuid) VALUES (1, 'c1')" });
    EXPECT_TRUE(manager.deleteScheduleOfCalendar(3)) << "a calendar without schedules";
    EXPECT_TRUE(manager.deleteSchedule(a->ID));
    EXPECT_EQ(childRows(a->ID), 0);
    EXPECT_TRUE(manager.deleteFullCalendar(1));
    EXPECT_EQ(count("calendar"), 0);
    EXPECT_EQ(childRows(b->ID), 0);
    EXPECT_EQ(query("SELECT id FROM schedule"), (std::vector<std::string> { std::to_string(other->ID) }));
    EXPECT_EQ(childRows(other->ID), 6);

    // Without this table one of the child deletes fails, which must roll back the rest. childRows
    // reads the same table, so only the schedule count can be checked afterwards.
    run({ "DROP TABLE schedule_user" });
    EXPECT_FALSE(manager.deleteSchedule(other->ID)) << "a failed statement is reported";
    EXPECT_EQ(count("schedule"), 1) << "and undoes the others";
}

TEST_F(SchedulesTest, ClearScheduleKeepsEditsMadeDuringTheSync)
{
    struct Case {
        const char* name;
        // 0 stands for every owner; the expected states then end as NULL instead of "O".
        std::uint64_t owner;
        std::vector<std::string> after;
    };
    // Rows: id:owner:state. 2 was sent by this sync; 3 was edited while it
    // ran; 4 is deleted; 5 belongs to another owner.
    const Case cases[] = {
        { "one owner", 7, { "1:O", "2:O", "3:U", "5:N", "6:O" } },
        { "every owner", 0, { "1:NULL", "2:NULL", "3:U", "5:N", "6:NULL" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run({ "DELETE FROM schedule", "DELETE FROM schedule_alarm",
            "INSERT INTO schedule (id, owner_id, sync_state, uuid) VALUES (1, 7, 'O', 'a'), (2, 7, 'N', 'b'), "
            "(3, 7, 'U', 'c'), (4, 7, 'D', 'd'), (5, 8, 'N', 'e'), (6, 7, NULL, 'f')",
            "INSERT INTO schedule_alarm (schedule_id) VALUES (4)" });
        // The list names the ids sent by this sync. Row 2 therefore leaves "N", while row 5 keeps
        // "N" even when every owner is cleared, because it was not sent.
        manager.clearSchedule(c.owner, { 2 });
        EXPECT_EQ(query("SELECT id || ':' || ifnull(sync_state,'NULL') FROM schedule ORDER BY id"), c.after);
        EXPECT_EQ(count("schedule_alarm"), 0) << "the deleted schedule's rows go with it";
    }
}

TEST_F(SchedulesTest, AWriteThatCannotBeginStoresNothingAndAnswersNo)
{
    // Another connection holds the write lock past the busy time-out.
    manager.dbManager.inDatabase([](SqliteDatabase& db) { db.setBusyTimeout(0); });
    SqliteDatabase holder(documentsFile("calDaymark.sqlite"));
    ASSERT_TRUE(holder.open(SqliteDatabase::OpenMode::ReadWrite));
    // This transaction has to hold the write lock from the start; otherwise the stores below would
    // go through.
    ASSERT_TRUE(holder.beginTransaction());
    const int before = count("schedule");

    struct Case {
        const char* name;
        std::function<bool(CalendarManager&, Schedule&)> store;
    };
    const Case cases[] = {
        { "create", [](CalendarManager& m, Schedule& s) { return m.createSchedule(s); } },
        { "sync", [](CalendarManager& m, Schedule& s) { return m.syncSchedule(s); } },
        { "list", [](CalendarManager& m, Schedule& s) {
             // The list takes shared pointers and s is only a reference, so a copy is wrapped.
             return m.saveScheduleWithScheduleArray({ std::make_shared<Schedule>(s) });
         } },
        { "clear after a sync", [](CalendarManager& m, Schedule&) { return m.clearSchedule(0); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = withChildren("会议");
        EXPECT_FALSE(c.store(manager, *s));
        EXPECT_EQ(count("schedule"), before);
        EXPECT_EQ(count("schedule_alarm"), 0);
    }

    // The editor, told the save failed, tries again once the lock is gone:
    // one row, not two.
    ASSERT_TRUE(holder.commit());
    // A fresh record, so nothing left by the refused attempts can affect the result.
    auto s = withChildren("会议");
    ASSERT_TRUE(manager.createSchedule(*s));
    EXPECT_EQ(count("schedule"), before + 1);
    EXPECT_EQ(childRows(s->ID), 4);
}

}
}
