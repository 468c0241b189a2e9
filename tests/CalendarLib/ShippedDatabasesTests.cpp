/*
 * Checks the SQLite files that ship in the bundle against what the program's SQL expects of them.
 * The first two tests open each file read-only and look up a written-out list of tables and
 * columns, so a name dropped from a file fails here and not in a running statement. The last test
 * inserts rows that leave columns out and reads back what SQLite filled in. It works on a copy in
 * the test world's documents folder, because an insert into the shipped file would change it for
 * later runs.
 */
#include "platform/foundation/SqliteDatabase.h"
#include "tests/support/TestWorld.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace daymark {
namespace {

// The folder comes from the environment, so the tests need DAYMARK_BUNDLE set. Without it the
// result is a path at the file system's root, such as "/plugins.sqlite", and not a null pointer
// handed to std::string.
std::string shippedFile(const char* name)
{
    const char* package = std::getenv("DAYMARK_BUNDLE");
    return std::string(package ? package : "") + "/" + name;
}

// Splits at whitespace: "id user_id calendar_id" gives three names. Runs of spaces give no empty
// names, and an empty text gives an empty list.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> list;
    for (std::string word; in >> word;)
        list.push_back(word);
    return list;
}

// One table and its columns, written as a single space-separated text that words() takes apart.
struct TableCase {
    const char* table;
    const char* columns;
};

// Looks one way only: a listed table or column that is absent fails, while an extra one in the
// file goes unnoticed. Missing names are reported with EXPECT, so one run shows them all.
void expectTables(const char* file, const std::vector<TableCase>& tables)
{
    SqliteDatabase db(shippedFile(file));
    // A file that can't be opened ends this helper at once, since each lookup after it would fail
    // for the same reason.
    ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadOnly)) << file;
    for (const auto& c : tables) {
        SCOPED_TRACE(std::string(file) + " " + c.table);
        EXPECT_TRUE(db.tableExists(c.table));
        for (const auto& column : words(c.columns))
            EXPECT_TRUE(db.columnExists(c.table, column)) << column;
    }
}

// Every column that the store's statements name is in the package's files.
TEST(ShippedDatabasesTest, TheMainDatabaseHoldsEveryTableAndColumnTheStoreUses)
{
    // Adjacent literals are joined with nothing between them, so each piece but a column list's
    // last must end in a space. Without it, "display " and "color" would become the one name
    // "displaycolor".
    expectTables("calDaymark.sqlite",
        {
            { "calendar", "id title owner_id created modified location description timezone is_primary is_public "
                          "pub_status_only searchable data_domain calendar_type sync_state uuid access_type display "
                          "color" },
            { "calendar_user", "id user_id calendar_id access_type" },
            { "schedule", "id calendar_id calendar_uuid owner_id created modified start_time timezone duration "
                          "allday_event access_type status_busy calendar_type title location description url "
                          "check_completed repeat_type repeat_finished repeat_stop_time repeat_count "
                          "repeat_frequency repeat_month repeat_monthday repeat_day repeat_weekno repeat_yearday "
                          "sync_state uuid" },
            { "schedule_user", "schedule_id" },
            { "schedule_exception", "id created modified schedule_id except_date" },
            { "schedule_share", "id created modified schedule_id fullname mobile contact_id sync_state send_state" },
            { "schedule_alarm", "id created modified schedule_id alarm_id before_minutes user_id next_alarm sync_state" },
            { "schedule_expand", "id expand_to_date instance_count is_done schedule_id register_alarm_date "
                                 "alarm_finished" },
            { "schedule_instance", "time_stamp schedule_id calendar_id duration" },
            { "note", "id created modified sync_state title owner_id state priority finish_time deadline tags seq uuid" },
            { "user", "id username user_id" },
            { "version", "id" },
        });
}

TEST(ShippedDatabasesTest, ThePluginsDatabaseHoldsEveryTableAndColumnThePlugInsUse)
{
    expectTables("plugins.sqlite",
        {
            { "plugin_alarm", "id created modified sync_state plugin_id plugin owner_id alarm_id next_alarm "
                              "before_minutes" },
            { "car", "id owner_id created modified description license_plates icon_id show_in_calendar only_today" },
            { "trail_number_limit_case", "id start_time end_time content case_type uuid" },
            { "limit_case_except", "id except_date case_id" },
            { "birthday", "id created modified birthday next_birthday month day sync_state name gender constellation "
                          "note mobile owner_id calendar_type uuid ignore_year show_in_calendar only_today" },
            { "safe_period", "id owner_id created modified description menstrual_cycle menstrual_period "
                             "last_menstrual_date show_in_calendar only_today alarm_menstrual alarm_safe "
                             "alarm_ovulation alarm_cyophoria" },
            { "constellation", "id created modified name xingzuo birthday show userid sex flag" },
        });
}

// The defaults that inserts leaving columns out rely on: a calendar from the
// server shows and counts as in step; ids restart through sqlite_sequence.
class ShippedDefaultsTest : public test::WorldTest { };

TEST_F(ShippedDefaultsTest, ColumnsLeftOutTakeTheChosenDefaults)
{
    // The insert names only some columns, and the query folds the ones left out into a single
    // value to compare with the expected text.
    struct Case {
        const char* file;
        const char* insert;
        const char* query;
        const char* expected;
    };
    // In SQLite, joining NULL with || makes the whole result NULL, so columns without a default go
    // through ifnull. "1/NULL/3" thus reads as display 1, no sync_state, access_type 3. The note
    // case looks for a row in sqlite_sequence, which SQLite writes on an insert into an
    // AUTOINCREMENT table.
    const Case cases[] = {
        { "calDaymark.sqlite", "INSERT INTO calendar (title, uuid) VALUES ('c', 'U')",
            "SELECT display || '/' || ifnull(sync_state, 'NULL') || '/' || access_type FROM calendar", "1/NULL/3" },
        { "calDaymark.sqlite", "INSERT INTO schedule (title) VALUES ('s')",
            "SELECT ifnull(sync_state, 'NULL') || '/' || calendar_type || '/' || repeat_stop_time FROM schedule",
            "NULL/S/0" },
        { "calDaymark.sqlite", "INSERT INTO schedule_alarm (schedule_id, before_minutes) VALUES (1, 5)",
            "SELECT ifnull(sync_state, 'NULL') || '/' || next_alarm || '/' || alarm_id FROM schedule_alarm",
            "NULL/0/2" },
        { "calDaymark.sqlite", "INSERT INTO schedule_expand (expand_to_date, schedule_id) VALUES (1, 1)",
            "SELECT register_alarm_date || '/' || alarm_finished FROM schedule_expand", "0/0" },
        { "calDaymark.sqlite", "INSERT INTO note (owner_id) VALUES (0)",
            "SELECT name FROM sqlite_sequence WHERE name = 'note'", "note" },
        { "plugins.sqlite", "INSERT INTO safe_period (description) VALUES ('x')",
            "SELECT alarm_menstrual + alarm_safe + alarm_ovulation + alarm_cyophoria FROM safe_period", "4" },
        { "plugins.sqlite", "INSERT INTO birthday (name) VALUES ('x')",
            "SELECT calendar_type || '/' || ifnull(sync_state, 'NULL') FROM birthday", "S/NULL" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.insert);
        // A copy of its own, so that the package stays as built.
        std::string copyPath = world().documentsPath() + "/copy.sqlite";
        // The cases share one world and so one path. The previous case's copy has to go first,
        // because copy_file without options fails when the target exists.
        std::filesystem::remove(copyPath);
        std::filesystem::copy_file(shippedFile(c.file), copyPath);
        SqliteDatabase copy(copyPath);
        ASSERT_TRUE(copy.open());
        ASSERT_TRUE(copy.executeUpdate(c.insert));
        // Only the first row is compared, so a case relies on no differing row coming ahead of the
        // inserted one.
        auto rows = copy.executeQuery(c.query);
        ASSERT_TRUE(rows.next());
        // The selected column is mostly an expression without an alias, so its name is asked of
        // the result instead of being spelled out.
        EXPECT_EQ(rows.stringForColumn(rows.columnName(0)), c.expected);
    }
}

}
}

