/*
 * Checks how SqliteDatabase treats a database file that came from elsewhere, using real files in
 * the test world's documents folder. The fixture writes each file through an ordinary handle, and
 * the tests then open the same path in the untrusted modes. They compare which files open, whether
 * a write gets through and whether a statement that would run on is stopped. Failures are read
 * from the return value first and then from lastErrorCode() on the same handle.
 */
#include "platform/foundation/SqliteDatabase.h"
#include "tests/support/TestWorld.h"

#include <sqlite3.h>

#include <fstream>
#include <string>

namespace daymark {
namespace {

class SqliteUntrustedTest : public test::WorldTest {
protected:
    // Each caller needs its own file name: the schema runs on whatever the path already holds, and
    // a second CREATE TABLE t there would fail.
    std::string fileWith(const std::string& name, const std::string& schema)
    {
        const std::string path = world().documentsPath() + "/" + name;
        SqliteDatabase db(path);
        // EXPECT and not ASSERT, because gtest's fatal assertions work only in functions that
        // return void.
        EXPECT_TRUE(db.open());
        EXPECT_TRUE(db.executeStatements(schema));
        return path;
    }
};

// The recursion has no WHERE, and count(*) must see every row before it yields one, so the first
// step ends only by being interrupted.
constexpr const char* kEndless
    = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";

// A file from outside opens only when its schema holds no code, and then
// read-only: nothing in it runs, and the program writes nothing into it.
TEST_F(SqliteUntrustedTest, AFileWithATriggerOrAViewDoesNotOpen)
{
    const std::string table = "CREATE TABLE t (x); INSERT INTO t VALUES (1);";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // any handle opens the path.
    std::ofstream(world().documentsPath() + "/page.sqlite") << "<html>not found</html>";
    struct Case {
        const char* name;
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        { "tables only", fileWith("plain.sqlite", table), true },
        { "a trigger", fileWith("trigger.sqlite", table + "CREATE TRIGGER g AFTER DELETE ON t BEGIN SELECT 1; END;"),
            false },
        { "a view", fileWith("view.sqlite", table + "CREATE VIEW v AS SELECT x FROM t;"), false },
        { "no database", world().documentsPath() + "/page.sqlite", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto mode : { SqliteDatabase::OpenMode::UntrustedReadOnly, SqliteDatabase::OpenMode::UntrustedReadWrite }) {
            SqliteDatabase db(c.path);
            EXPECT_EQ(db.open(mode), c.opens);
            EXPECT_EQ(db.isOpen(), c.opens);
            if (!c.opens)
                EXPECT_NE(db.lastErrorCode(), 0);
        }
        // Trusted, the same file opens (SQLite reads nothing yet): the
        // refusal is the mode's.
        SqliteDatabase trusted(c.path);
        EXPECT_TRUE(trusted.open(SqliteDatabase::OpenMode::ReadOnly));
    }
    SqliteDatabase reader(cases[0].path);
    ASSERT_TRUE(reader.open(SqliteDatabase::OpenMode::UntrustedReadOnly));
    EXPECT_FALSE(reader.executeUpdate("DELETE FROM t"));
    // The low byte is the primary result code. An extended code such as 1032 (8 + 4 * 256) masks
    // to 8, SQLITE_READONLY, and passes too.
    EXPECT_EQ(reader.lastErrorCode() & 0xff, SQLITE_READONLY);
    // Defensive also when writable: the schema cannot be rewritten.
    SqliteDatabase writer(cases[0].path);
    ASSERT_TRUE(writer.open(SqliteDatabase::OpenMode::UntrustedReadWrite));
    // Setting sql to itself would leave the schema as it was, so the result tells only whether the
    // write was let through.
    EXPECT_FALSE(writer.executeStatements("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = sql"));
}

// No statement on a file from outside runs without end, and each one has
// the whole limit to itself.
TEST_F(SqliteUntrustedTest, EveryStatementIsBounded)
{
    const std::string path = fileWith("plain.sqlite", "CREATE TABLE t (x)");
    SqliteDatabase untrusted(path);
    // No step limit is set on this handle: the mode has to bring its own.
    ASSERT_TRUE(untrusted.open(SqliteDatabase::OpenMode::UntrustedReadOnly));
    auto endless = untrusted.executeQuery(kEndless);
    EXPECT_FALSE(endless.next());
    EXPECT_EQ(untrusted.lastErrorCode(), SQLITE_INTERRUPT);
    endless.close();

    SqliteDatabase trusted(path);
    ASSERT_TRUE(trusted.open());
    trusted.setStepLimit(200'000);
    struct Case {
        const char* name;
        std::string sql;
        bool finishes;
    };
    // Row 999 still yields 1000 and row 1000 yields nothing more, so the count is 1000.
    const std::string counting = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                                 "SELECT count(*) FROM n";
    // The order matters, as all four run on one handle: the last shows that a stopped statement
    // leaves the next one neither a spent limit nor a pending interrupt.
    const Case cases[] = {
        { "within the limit", counting, true },
        { "within it again", counting, true },
        { "without end", kEndless, false },
        { "within it after one that was stopped", counting, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = trusted.executeQuery(c.sql);
        EXPECT_EQ(rows.next(), c.finishes);
        if (c.finishes)
            EXPECT_EQ(rows.longLongIntForColumn("count(*)"), 1000);
        else
            EXPECT_EQ(trusted.lastErrorCode(), SQLITE_INTERRUPT);
    }
}

}
}
