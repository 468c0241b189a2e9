/*
 * Runs DatabaseSchema's upgrade and set-up steps on SQLite files and checks what they leave
 * behind. The steps are given no path, so each test first puts files where the step looks for
 * them, then calls it, then reads the result back through a query, the sqlite_master table or a
 * query plan. Repeat runs matter as much as first runs: several tests call a step again, or call
 * it on a file that is already up to date, and expect nothing to change. The return values are
 * part of what is checked, and their meaning differs from step to step.
 */
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/DatabaseSchema.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/CalendarLib/StoreFiles.h"

#include <fstream>

namespace daymark {
namespace {

class DatabaseSchemaTest : public test::StoreFilesTest {
protected:
    // The steps under test open the main database by themselves, so this name has to stay the one
    // they use; with another name the tests would prepare a file that no step touches.
    std::string mainFile() { return documentsFile("calDaymark.sqlite"); }

    // The main database of an older release: no calendar_uuid, no
    // instance tables, no unique indexes.
    void makeLegacyMainDatabase()
    {
        // The rows cover the cases the steps tell apart. Calendars 1 and 2 have a uuid to copy,
        // while schedule 15 points at calendar 3, which has no row. The sync states include 'N',
        // 'O', 'U', NULL and a delete mark in both cases, 'D' and 'd'. Changing a row here changes
        // the expected lists of more than one test.
        makeDatabase(mainFile(),
            { "CREATE TABLE calendar (id INTEGER PRIMARY KEY AUTOINCREMENT, title, uuid varchar(36), sync_state)",
                "CREATE TABLE schedule (id INTEGER PRIMARY KEY AUTOINCREMENT, calendar_id bigint, title, "
                "uuid varchar(36), sync_state char(1))",
                "CREATE TABLE note (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid varchar(36))",
                "INSERT INTO calendar (id, title, uuid) VALUES (1, 'a', 'AAAAAAAA-0000-0000-0000-000000000001')",
                "INSERT INTO calendar (id, title, uuid) VALUES (2, 'b', 'BBBBBBBB-0000-0000-0000-000000000002')",
                "INSERT INTO schedule (id, calendar_id, uuid, sync_state) VALUES (10, 1, 'S10', 'N')",
                "INSERT INTO schedule (id, calendar_id, uuid, sync_state) VALUES (11, 2, 'S11', 'O')",
                "INSERT INTO schedule (id, calendar_id, uuid, sync_state) VALUES (12, 1, 'S12', NULL)",
                "INSERT INTO schedule (id, calendar_id, uuid, sync_state) VALUES (13, 2, 'S13', 'D')",
                "INSERT INTO schedule (id, calendar_id, uuid, sync_state) VALUES (14, 2, 'S14', 'd')",
                "INSERT INTO schedule (id, calendar_id, uuid, sync_state) VALUES (15, 3, 'S15', 'U')" });
    }
};

TEST_F(DatabaseSchemaTest, ALegacyMainDatabaseGetsCalendarUuidFilledPerCalendar)
{
    makeLegacyMainDatabase();
    DatabaseSchema::extentSchedule();
    // In SQL, joining text with NULL gives NULL, so without ifnull row 15 would lose its id as
    // well. Schedule 10 has calendar_id 1 and gets the A uuid, 11 has calendar_id 2 and gets the B
    // uuid, and 15 finds no calendar and stays NULL.
    EXPECT_EQ(column(mainFile(), "SELECT id || '=' || ifnull(calendar_uuid, 'NULL') FROM schedule ORDER BY id"),
        (std::vector<std::string> { "10=AAAAAAAA-0000-0000-0000-000000000001",
            "11=BBBBBBBB-0000-0000-0000-000000000002", "12=AAAAAAAA-0000-0000-0000-000000000001",
            "13=BBBBBBBB-0000-0000-0000-000000000002", "14=BBBBBBBB-0000-0000-0000-000000000002",
            "15=NULL" }));

    // The column is there now: a second run changes nothing.
    makeDatabase(mainFile(), { "UPDATE schedule SET calendar_uuid = 'kept' WHERE id = 10" });
    // The value 'kept' belongs to no calendar, so a run that filled the column again would replace
    // it with the A uuid and show up below.
    DatabaseSchema::extentSchedule();
    EXPECT_EQ(column(mainFile(), "SELECT calendar_uuid FROM schedule WHERE id = 10"),
        std::vector<std::string> { "kept" });
}

TEST_F(DatabaseSchemaTest, UniqueIndexesRefuseASecondRowWithTheSameUuid)
{
    makeLegacyMainDatabase();
    DatabaseSchema::createUUIDUniqueIndex();
    {
        // The indexes exist now: a second run neither fails nor logs.
        LogCapture log;
        DatabaseSchema::createUUIDUniqueIndex();
        // The message after << is evaluated only when the expectation fails, and then a line
        // containing "Err" was captured, so front() is not called on an empty list.
        EXPECT_FALSE(log.contains("Err")) << log.lines().front();
    }
    struct Case {
        const char* table;
        const char* insert;
    };
    // No insert names an id, so SQLite picks a fresh one and the uuid is the only value that can
    // collide. 'S10' and the A uuid come from the legacy rows; 'N1' has to be added first.
    const Case cases[] = {
        { "schedule", "INSERT INTO schedule (calendar_id, uuid) VALUES (1, 'S10')" },
        { "calendar", "INSERT INTO calendar (title, uuid) VALUES ('c', 'AAAAAAAA-0000-0000-0000-000000000001')" },
        { "note", "INSERT INTO note (uuid) VALUES ('N1')" },
    };
    SqliteDatabase db(mainFile());
    ASSERT_TRUE(db.open());
    // The legacy note table is empty. This first insert must succeed, which also shows that the
    // later refusal comes from the repeated uuid and not from the table itself.
    ASSERT_TRUE(db.executeUpdate("INSERT INTO note (uuid) VALUES ('N1')"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_FALSE(db.executeUpdate(c.insert));
    }
}

TEST_F(DatabaseSchemaTest, ASchedulesChildRowsAreReadThroughAnIndexNotTheWholeTable)
{
    makeLegacyMainDatabase();
    makeDatabase(mainFile(),
        { "CREATE TABLE schedule_alarm (id INTEGER PRIMARY KEY AUTOINCREMENT, schedule_id bigint DEFAULT 0)",
            "CREATE TABLE schedule_exception (id INTEGER PRIMARY KEY AUTOINCREMENT, schedule_id bigint DEFAULT 0)" });
    // An older file may lack a table (here the shares): its index is left
    // for the step that makes the table, and nothing fails.
    {
        LogCapture log;
        DatabaseSchema::indexChildRows();
        // The second call meets indexes that already exist, the first a missing share table;
        // neither may log an error.
        DatabaseSchema::indexChildRows();
        EXPECT_FALSE(log.contains("Err")) << log.lines().front();
    }
    struct Case {
        const char* table;
    };
    const Case cases[] = { { "schedule_alarm" }, { "schedule_exception" } };
    SqliteDatabase db(mainFile());
    ASSERT_TRUE(db.open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // EXPLAIN QUERY PLAN returns SQLite's chosen strategy as rows of text without running the
        // query. A table name cannot be a bound parameter, so it is joined into the statement.
        auto steps = db.executeQuery(
            std::string("EXPLAIN QUERY PLAN SELECT * FROM ") + c.table + " WHERE schedule_id IN (10, 11) ORDER BY id");
        std::string plan;
        while (steps.next())
            plan += steps.stringForColumn("detail") + "\n";
        // For schedule_alarm the plan must contain "INDEX schedule_alarm_schedule_index". A plain
        // scan of the table names no index, so the search would find nothing.
        EXPECT_NE(plan.find("INDEX " + std::string(c.table) + "_schedule_index"), std::string::npos) << plan;
    }
    EXPECT_EQ(column(mainFile(), "SELECT count(*) FROM sqlite_master WHERE name = 'schedule_share_schedule_index'"),
        std::vector<std::string> { "0" });
}

TEST_F(DatabaseSchemaTest, InstanceTablesAreMadeOnceAndEveryLiveScheduleIsExpanded)
{
    makeLegacyMainDatabase();
    std::vector<std::uint64_t> expanded;
    auto expand = [&](std::uint64_t id) { expanded.push_back(id); };
    // True means the tables were made in this call. The callback gets 10 ('N'), 11 ('O'), 12
    // (NULL) and 15 ('U'), but not 13 or 14. The NULL row is the easy one to lose: in SQL a bare
    // comparison such as sync_state <> 'D' is NULL for it, and WHERE then drops the row.
    EXPECT_TRUE(DatabaseSchema::createInstanceTable(expand));
    // A schedule without a state is in step with the server and is expanded;
    // "D" in either case is passed over.
    EXPECT_EQ(expanded, (std::vector<std::uint64_t> { 10, 11, 12, 15 }));
    SqliteDatabase db(mainFile());
    ASSERT_TRUE(db.open());
    EXPECT_TRUE(db.columnExists("schedule_expand", "register_alarm_date"));
    EXPECT_TRUE(db.columnExists("schedule_instance", "duration"));
    // The names are compared in order, the time index first. An automatic index from a UNIQUE
    // constraint would be listed here too and break the match.
    EXPECT_EQ(column(mainFile(), "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='schedule_instance'"),
        (std::vector<std::string> { "schedule_instance_timestamp_index", "schedule_instance_schedule_index" }));

    // This row is a marker: if the second call dropped and remade the table, the count at the end
    // would be 0 instead of 1.
    ASSERT_TRUE(db.executeUpdate("INSERT INTO schedule_instance (time_stamp, schedule_id) VALUES (1, 10)"));
    expanded.clear();
    EXPECT_FALSE(DatabaseSchema::createInstanceTable(expand));
    EXPECT_TRUE(expanded.empty());
    EXPECT_EQ(column(mainFile(), "SELECT count(*) FROM schedule_instance"), std::vector<std::string> { "1" });
}

TEST_F(DatabaseSchemaTest, TheShippedMainDatabaseNeedsNoStartUpStep)
{
    DatabaseManager manager;
    ASSERT_TRUE(manager.connectToDBCalDaymark());
    // Sorting by name makes the two snapshots comparable as plain text, whatever order the entries
    // are stored in.
    std::string schemaBefore = [&] {
        std::string all;
        for (const auto& sql : column(mainFile(), "SELECT sql FROM sqlite_master ORDER BY name"))
            all += sql + "\n";
        return all;
    }();
    DatabaseSchema::extentSchedule();
    DatabaseSchema::createUUIDUniqueIndex();
    DatabaseSchema::indexChildRows();
    // True here although nothing is altered: the result says that the wide index is in place, not
    // that this call built it. createInstanceTable below differs, giving false when there was
    // nothing to make.
    EXPECT_TRUE(DatabaseSchema::widenInstanceTimeIndex());
    bool called = false;
    EXPECT_FALSE(DatabaseSchema::createInstanceTable([&](std::uint64_t) { called = true; }));
    EXPECT_FALSE(called);
    std::string schemaAfter;
    for (const auto& sql : column(mainFile(), "SELECT sql FROM sqlite_master ORDER BY name"))
        schemaAfter += sql + "\n";
    EXPECT_EQ(schemaAfter, schemaBefore);
    EXPECT_EQ(column(mainFile(), "SELECT id FROM version"), std::vector<std::string> { "5" });
}

TEST_F(DatabaseSchemaTest, TheInstancesTimeIndexIsWidenedSoTheMonthQueryReadsTheIndexAlone)
{
    struct Case {
        const char* name;
        const char* index; // the time index the file starts with, if any
    };
    const Case cases[] = {
        { "an older release's index on the time only", "CREATE INDEX schedule_instance_timestamp_index ON "
                                                       "schedule_instance(time_stamp)" },
        { "no time index", nullptr },
        { "the wide index already", DatabaseSchema::kInstanceTimeIndex },
    };
    // Without the instance table there is nothing to widen: the step that
    // makes the table makes the index.
    makeDatabase(mainFile(), { "CREATE TABLE calendar (id INTEGER PRIMARY KEY, display, sync_state)",
                                 "CREATE TABLE schedule (id INTEGER PRIMARY KEY)",
                                 "INSERT INTO calendar VALUES (1, 1, NULL)" });
    EXPECT_FALSE(DatabaseSchema::widenInstanceTimeIndex());
    EXPECT_EQ(column(mainFile(), "SELECT count(*) FROM sqlite_master WHERE type='index'"),
        std::vector<std::string> { "0" });

    makeDatabase(mainFile(), { "CREATE TABLE schedule_instance (time_stamp bigint NOT NULL, schedule_id int NOT "
                               "NULL, calendar_id int DEFAULT 0, duration int DEFAULT 0)",
                                 "INSERT INTO schedule_instance VALUES (1000, 7, 1, 0)",
                                 "INSERT INTO schedule_instance VALUES (2000, 8, 1, 0)" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one file, so the index left by the previous pass has to go before the
        // next starting state is set up. IF EXISTS covers the first pass, when there is none yet.
        std::vector<std::string> start = { "DROP INDEX IF EXISTS schedule_instance_timestamp_index" };
        // A std::string must not be built from a null pointer, so the case without an index adds
        // no statement.
        if (c.index)
            start.emplace_back(c.index);
        makeDatabase(mainFile(), start);

        EXPECT_TRUE(DatabaseSchema::widenInstanceTimeIndex());
        // The column order matters. With time_stamp first, the index serves both the range and the
        // ORDER BY; calendar_id and schedule_id follow so that the filter and the result need
        // nothing from the table.
        EXPECT_EQ(column(mainFile(), "SELECT name FROM pragma_index_info('schedule_instance_timestamp_index')"),
            (std::vector<std::string> { "time_stamp", "calendar_id", "schedule_id" }));
        // INDEXED BY makes the statement fail if that index cannot be used, so the count of 2
        // shows that the rebuilt index holds both rows, 1000 and 2000.
        EXPECT_EQ(column(mainFile(), "SELECT count(*) FROM schedule_instance INDEXED BY "
                                     "schedule_instance_timestamp_index WHERE time_stamp >= 0"),
            std::vector<std::string> { "2" });
        // The views' range query: no look-up of the table's rows, no sort.
        SqliteDatabase db(mainFile());
        ASSERT_TRUE(db.open());
        auto steps = db.executeQuery("EXPLAIN QUERY PLAN SELECT schedule_id, time_stamp FROM schedule_instance "
                                     "WHERE time_stamp >= 0 AND time_stamp <= 5000 AND calendar_id IN (SELECT id "
                                     "FROM calendar WHERE display = 1) ORDER BY time_stamp");
        std::string plan;
        while (steps.next())
            plan += steps.stringForColumn("detail") + "\n";
        EXPECT_NE(plan.find("COVERING INDEX schedule_instance_timestamp_index"), std::string::npos) << plan;
        // SQLite reports a separate sorting step as a temporary B-tree; its absence means the rows
        // already leave the index in time order.
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
}

TEST_F(DatabaseSchemaTest, TheLunarIndexesAreBuiltOnce)
{
    makeDatabase(cachesFile("lunar_solar.sqlite"),
        { "CREATE TABLE lunar_solar (id INTEGER PRIMARY KEY, lunar_year, lunar_month_count, lunar_month, solar_year, "
          "solar_month, solar_day, solar_week_month_backwards, solar_week_month, solar_weekday)" });
    auto indexes = [&] {
        return column(cachesFile("lunar_solar.sqlite"),
            "SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='lunar_solar'");
    };

    // With the flag set, the step must do nothing even though the table has no index: the flag
    // decides, not the state of the file.
    NSUserDefaults::standardUserDefaults().setBool(true, DatabaseSchema::kLunarIndexesFlag);
    DatabaseSchema::createIndex();
    // The building runs on a global queue. Without this wait the count of 0 would prove little,
    // since it could be read before any work had started.
    GlobalQueuePool::shared().waitUntilIdle();
    EXPECT_EQ(indexes(), std::vector<std::string> { "0" }) << "the flag says they were built";

    NSUserDefaults::standardUserDefaults().setBool(false, DatabaseSchema::kLunarIndexesFlag);
    DatabaseSchema::createIndex();
    GlobalQueuePool::shared().waitUntilIdle();
    EXPECT_EQ(indexes(), std::vector<std::string> { "9" });
    // The flag is read only after the queue is idle, so it may be set either by the call or by the
    // queued work.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey(DatabaseSchema::kLunarIndexesFlag));
}

TEST_F(DatabaseSchemaTest, ContactsFileAfterTheMove)
{
    struct Case {
        const char* name;
        bool contacts;
        bool pinyin;
        bool answer;
        bool contactsAfter;
        bool pinyinAfter;
    };
    // In every row the answer equals contactsAfter: the step reports whether a contacts file is
    // there at the end, not whether it moved one. With only a pinyin file, that file takes the
    // contacts name and the old name disappears.
    const Case cases[] = {
        { "contacts only", true, false, true, true, false },
        { "pinyin only", false, true, true, true, false },
        { "both: nothing moves", true, true, true, true, true },
        { "neither", false, false, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the previous case would change the starting state. Removing a path that does
        // not exist just returns false, so the first pass needs no check.
        std::filesystem::remove(cachesFile("contacts.sqlite"));
        std::filesystem::remove(cachesFile("pinyin.sqlite"));
        if (c.contacts)
            makeDatabase(cachesFile("contacts.sqlite"), { "CREATE TABLE contacts (a)" });
        if (c.pinyin)
            makeDatabase(cachesFile("pinyin.sqlite"), { "CREATE TABLE chinese_character_to_pinyin2 (a)" });
        EXPECT_EQ(DatabaseSchema::updateDBContacts(), c.answer);
        EXPECT_EQ(exists(cachesFile("contacts.sqlite")), c.contactsAfter);
        EXPECT_EQ(exists(cachesFile("pinyin.sqlite")), c.pinyinAfter);
    }
    // The moved file is the old pinyin database.
    std::filesystem::remove(cachesFile("contacts.sqlite"));
    // The table name tells the files apart: a newly created contacts file would not contain
    // chinese_character_to_pinyin2.
    makeDatabase(cachesFile("pinyin.sqlite"), { "CREATE TABLE chinese_character_to_pinyin2 (a)" });
    ASSERT_TRUE(DatabaseSchema::updateDBContacts());
    EXPECT_EQ(column(cachesFile("contacts.sqlite"), "SELECT name FROM sqlite_master"),
        std::vector<std::string> { "chinese_character_to_pinyin2" });
}

TEST_F(DatabaseSchemaTest, PackageFilesAreCopiedToCachesOnlyWhenMissing)
{
    // Plain text is enough because the files are only copied and compared here, never opened as
    // databases. The temporary stream closes at the end of the statement, so the text is on disk
    // before the copy starts.
    auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    write(packageFile("festival.sqlite"), "festival from the package");
    write(packageFile("term.sqlite"), "term from the package");
    write(cachesFile("term.sqlite"), "term already there");
    write(packageFile("safeperiodnote.sqlite"), "notes from the package");
    DatabaseSchema::copyDbFileToDocument();
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        // Stream buffer iterators keep white space, so the whole content is compared. A missing
        // file reads as an empty string and fails the comparison.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(cachesFile("festival.sqlite")), "festival from the package");
    EXPECT_EQ(read(cachesFile("term.sqlite")), "term already there");
    EXPECT_FALSE(exists(cachesFile("solar.sqlite"))) << "a file the package lacks is passed over";
    EXPECT_FALSE(exists(cachesFile("safeperiodnote.sqlite"))) << "the notes make their own file";
}

}
}
