/*
 * Checks the SQLite wrapper and its queue against real database files in the test world's
 * documents directory. Most tests open a connection, create a small table, write through bound
 * arguments and read the rows back, often over a second connection to the same path. Failures are
 * expected as false, null or empty results together with an error state, not as exceptions. The
 * queue tests create the file with a plain connection first, because a queue refuses a path that
 * does not exist. From there they pass blocks to the queue's single connection and use row counts
 * to tell what was committed.
 */
#include "platform/foundation/Log.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/SqliteDatabaseQueue.h"
#include "tests/support/TestWorld.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace daymark {
namespace {

class SqliteDatabaseTest : public test::WorldTest {
protected:
    // Gives the same file on each call within a test, which is how several connections and queues
    // come to share one database.
    std::string path() { return world().documentsPath() + "/test.sqlite"; }
};

TEST_F(SqliteDatabaseTest, BindsEveryKindAndReadsRowsBack)
{
    SqliteDatabase db(path());
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (id INTEGER PRIMARY KEY, title TEXT, at INTEGER, ratio REAL, "
                                 "blob BLOB, note TEXT)"));
    // Pasted into the SQL text, this would close the literal and drop the table. Bound as an
    // argument it stays data, which the matching row and the tableExists check below confirm.
    const std::string hostile = "x'); DROP TABLE t; --";
    // The id is left out, so SQLite assigns it, and the empty Value is stored as NULL.
    ASSERT_TRUE(db.executeUpdate("INSERT INTO t (title, at, ratio, blob, note) VALUES (?, ?, ?, ?, ?)",
        { Value(hostile), Value(NSDate::dateWithTimeIntervalSince1970(1356055200.9)), Value(0.5),
            Value(Bytes { 1, 2, 3 }), Value() }));
    EXPECT_EQ(db.lastInsertRowId(), 1);

    auto rows = db.executeQuery("SELECT * FROM t WHERE title = ?", { Value(hostile) });
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.stringForColumn("title"), hostile);
    // Column names match without regard to case. The date was bound as whole milliseconds since
    // 1970: 1356055200.9 seconds becomes 1356055200900.
    EXPECT_EQ(rows.longLongIntForColumn("AT"), 1356055200900LL);
    EXPECT_DOUBLE_EQ(rows.doubleForColumn("ratio"), 0.5);
    EXPECT_EQ(rows.dataForColumn("blob"), (Bytes { 1, 2, 3 }));
    Value row = rows.resultDictionary();
    EXPECT_TRUE(row["note"].isNull()) << "a NULL column is present as null";
    EXPECT_TRUE(row["absent"].isMissing()) << "a column that is not there is missing";
    // The same by position: columns id, title, at, ratio, blob, note.
    EXPECT_EQ(rows.valueForColumnIndex(1).stringValue(), hostile);
    EXPECT_TRUE(rows.valueForColumnIndex(5).isNull());
    // There are six columns, so 6 is one past the end. An index out of range gives a missing value
    // instead of an error, as the negative one does.
    EXPECT_TRUE(rows.valueForColumnIndex(6).isMissing());
    EXPECT_TRUE(rows.valueForColumnIndex(-1).isMissing());
    EXPECT_FALSE(rows.columnIsNull(1));
    EXPECT_TRUE(rows.columnIsNull(5));
    // An absent column counts as null here, so this call cannot tell it from a stored NULL;
    // valueForColumnIndex can.
    EXPECT_TRUE(rows.columnIsNull(6));
    EXPECT_FALSE(rows.next());
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_TRUE(db.columnExists("t", "note"));
    EXPECT_FALSE(db.columnExists("t", "calendar_uuid"));
}

TEST_F(SqliteDatabaseTest, FailuresComeBackAsFlagsAndEmptyResults)
{
    // Never opened, so both kinds of statement have to cope without a connection.
    SqliteDatabase closed(path());
    EXPECT_FALSE(closed.executeUpdate("CREATE TABLE t (a)"));
    EXPECT_FALSE(closed.executeQuery("SELECT 1").next());

    SqliteDatabase db(path());
    ASSERT_TRUE(db.open());
    EXPECT_FALSE(db.executeUpdate("INSERT INTO nowhere VALUES (1)"));
    EXPECT_TRUE(db.hadError());
    EXPECT_NE(db.lastErrorMessage().find("nowhere"), std::string::npos);
    ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (a)"));
    // The error state describes the latest statement: a success clears what the failed insert
    // left.
    EXPECT_FALSE(db.hadError());
    EXPECT_FALSE(db.executeUpdate("INSERT INTO t VALUES (?)", {})) << "a missing argument fails the statement";
    // The number of arguments must match the placeholders exactly. SQLite itself would read an
    // unbound placeholder as NULL, so the wrapper has to refuse too few as well as too many.
    EXPECT_FALSE(db.executeUpdate("INSERT INTO t VALUES (?)", { Value(1), Value(2) }));

    SqliteDatabase readOnly(world().documentsPath() + "/absent.sqlite");
    EXPECT_FALSE(readOnly.open(SqliteDatabase::OpenMode::ReadWrite)) << "no file is created without create";
}

TEST_F(SqliteDatabaseTest, TwoConnectionsWritingAtOnceLoseNothing)
{
    {
        // Scoped so that this connection is gone before the writers open theirs.
        SqliteDatabase db(path());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (n INTEGER)"));
    }
    constexpr int threads = 4;
    constexpr int rowsPerThread = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            // Each thread opens its own connection, so the writers compete for SQLite's file lock
            // and each write has to wait its turn instead of failing as busy.
            SqliteDatabase db(path());
            ASSERT_TRUE(db.open());
            for (int i = 0; i < rowsPerThread; ++i) {
                // Mixes explicit transactions with single statements: i = 0, 10 up to 90 gives ten
                // transactions per thread, and the other ninety inserts commit on their own.
                if (i % 10 == 0) {
                    ASSERT_TRUE(db.beginTransaction());
                    // Rows stay distinct across threads because i is below 1000: thread 2 writes
                    // 2000 to 2099.
                    ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (?)", { Value(t * 1000 + i) }));
                    ASSERT_TRUE(db.commit());
                } else {
                    ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (?)", { Value(t * 1000 + i) }));
                }
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    SqliteDatabase db(path());
    ASSERT_TRUE(db.open());
    auto rows = db.executeQuery("SELECT count(*) AS c FROM t");
    ASSERT_TRUE(rows.next());
    // 4 threads times 100 rows is 400. A failed assertion in a writer returns from its lambda
    // alone, so this count would also come out short.
    EXPECT_EQ(rows.intForColumn("c"), threads * rowsPerThread);
}

TEST_F(SqliteDatabaseTest, AReusedStatementStartsFreshEachTime)
{
    SqliteDatabase db(path());
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (a, b)"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (?, ?)", { Value(i), Value("row " + std::to_string(i)) }));

    // A walk left half-way must not hold its rows or bindings for the next use.
    {
        // Bound to 0 and dropped after one of three rows. The same text is used again right after
        // it with another argument.
        auto unfinished = db.executeQuery("SELECT b FROM t WHERE a>=? ORDER BY a", { Value(0) });
        ASSERT_TRUE(unfinished.next());
    }
    auto again = db.executeQuery("SELECT b FROM t WHERE a>=? ORDER BY a", { Value(2) });
    ASSERT_TRUE(again.next());
    // With a bound to 2 just the last row qualifies. A leftover binding of 0 would give "row 0"
    // here, and a leftover position would give "row 1".
    EXPECT_EQ(again.stringForColumn("b"), "row 2");
    EXPECT_FALSE(again.next());

    // The same text over a changed table reads the new columns.
    ASSERT_TRUE(db.executeUpdate("ALTER TABLE t ADD COLUMN c DEFAULT 'new'"));
    auto widened = db.executeQuery("SELECT * FROM t WHERE a>=? ORDER BY a", { Value(2) });
    ASSERT_TRUE(widened.next());
    // Rows inserted before the ALTER report the default for the added column, so a statement kept
    // from before must not go on with the old column list.
    EXPECT_EQ(widened.stringForColumn("c"), "new");
    widened.close();

    // Two walks of one text at once each keep their own place.
    auto outer = db.executeQuery("SELECT a FROM t ORDER BY a");
    auto inner = db.executeQuery("SELECT a FROM t ORDER BY a");
    ASSERT_TRUE(outer.next());
    ASSERT_TRUE(inner.next());
    // The steps interleave as outer 0, inner 0, inner 1, outer 1, so both end on 1. One shared
    // statement would be stepped four times over three rows and run out.
    ASSERT_TRUE(inner.next());
    ASSERT_TRUE(outer.next());
    EXPECT_EQ(outer.intForColumn("a"), 1);
    EXPECT_EQ(inner.intForColumn("a"), 1);
    outer.close();
    inner.close();
    db.close();
    EXPECT_TRUE(db.open()) << "closing finalizes the kept statements";
}

TEST_F(SqliteDatabaseTest, FailedStatementsAreLoggedWithTheirError)
{
    // Has to exist before the failing statement, since the message is logged while that statement
    // is attempted.
    LogCapture log;
    SqliteDatabase db(path());
    ASSERT_TRUE(db.open());
    EXPECT_FALSE(db.executeUpdate("SELECT calendar_uuid FROM schedule"));
    // The line carries SQLite's result code, its message and the full statement text; 1 is the
    // general SQL error.
    EXPECT_TRUE(log.contains("Err 1: no such table: schedule (SELECT calendar_uuid FROM schedule)"));
}

TEST_F(SqliteDatabaseTest, UnsignedIdsAndFlagsReadBackWhole)
{
    SqliteDatabase db(path());
    ASSERT_TRUE(db.open());
    // Columns without a type have no affinity, so SQLite does not convert what is bound to them.
    ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (id, flag)"));
    // Above the signed 64-bit maximum of 9223372036854775807, which is as far as an SQLite integer
    // goes. A detour through a double would round it up to 2 to the power of 64, so an exact match
    // rules that out.
    const std::uint64_t big = 18446744073709551000ull;
    ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (?, ?)", { Value(big), Value(true) }));
    auto rows = db.executeQuery("SELECT * FROM t");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.unsignedLongLongIntForColumn("id"), big);
    EXPECT_TRUE(rows.boolForColumn("flag"));
}

TEST_F(SqliteDatabaseTest, AQueueRunsBlocksInOrderOnItsOwnConnection)
{
    EXPECT_EQ(SqliteDatabaseQueue::databaseQueueWithPath(path()), nullptr) << "no file, no queue, no file made";
    EXPECT_FALSE(std::filesystem::exists(path()));
    {
        SqliteDatabase db(path());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (n INTEGER)"));
    }
    auto queue = SqliteDatabaseQueue::databaseQueueWithPath(path());
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->path(), path());

    // A transaction's rows and its last insert id are read in the same block.
    std::int64_t lastId = queue->inTransaction([](SqliteDatabase& db) {
        EXPECT_TRUE(db.inTransaction());
        for (int i = 1; i <= 3; ++i)
            db.executeUpdate("INSERT INTO t VALUES (?)", { Value(i) });
        return db.lastInsertRowId();
    });
    EXPECT_EQ(lastId, 3);
    // A separate block sees the state that the queue left behind, not the state inside the
    // transaction.
    queue->inDatabase([](SqliteDatabase& db) { EXPECT_FALSE(db.inTransaction()) << "committed"; });

    // Unlike the test with separate connections, these threads share one, so it is the queue that
    // has to keep their blocks apart.
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            // The result of each insert is dropped, so a lost write shows up in the final count
            // alone.
            for (int i = 0; i < 25; ++i)
                queue->inDatabase([&](SqliteDatabase& db) { db.executeUpdate("INSERT INTO t VALUES (?)", { Value(t) }); });
        });
    for (auto& writer : writers)
        writer.join();
    // 3 rows from the transaction and 4 times 25 from the threads make 103. The -1 keeps a failed
    // query from passing as a count.
    EXPECT_EQ(queue->inDatabase([](SqliteDatabase& db) {
        auto rows = db.executeQuery("SELECT count(*) AS c FROM t");
        return rows.next() ? rows.intForColumn("c") : -1;
    }),
        103);
}

}
}

namespace daymark {
namespace {

TEST_F(SqliteDatabaseTest, ATransactionThatCannotBeginRunsNothing)
{
    {
        SqliteDatabase db(path());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (n INTEGER)"));
    }
    auto queue = SqliteDatabaseQueue::databaseQueueWithPath(path());
    ASSERT_TRUE(queue);
    // Without a timeout the queue's begin fails at once instead of waiting for the holder to let
    // go.
    queue->inDatabase([](SqliteDatabase& db) { db.setBusyTimeout(0); });
    SqliteDatabase holder(path());
    ASSERT_TRUE(holder.open(SqliteDatabase::OpenMode::ReadWrite));
    // The holder writes nothing, yet it has to block the queue. This works because
    // beginTransaction takes the write lock straight away; a plain deferred BEGIN would take no
    // lock until the first write.
    ASSERT_TRUE(holder.beginTransaction());

    int ran = 0;
    auto insert = [&](SqliteDatabase& db) {
        // Counted before the insert, so a block that ran and then failed to write would still be
        // noticed.
        ++ran;
        return db.executeUpdate("INSERT INTO t VALUES (1)");
    };
    // The three calls cover the kinds of block result: one that answers bool gives false, one that
    // returns nothing still gives a bool for the transaction, and an optional comes back empty.
    EXPECT_FALSE(queue->inTransaction(insert));
    EXPECT_FALSE(queue->inTransaction([&](SqliteDatabase& db) { insert(db); }));
    EXPECT_EQ(queue->inTransaction([&](SqliteDatabase& db) { return std::optional<int>(insert(db)); }), std::nullopt);
    EXPECT_EQ(ran, 0);
    // Frees the lock, so the same queue and the same blocks now succeed, adding one row each.
    ASSERT_TRUE(holder.commit());

    EXPECT_TRUE(queue->inTransaction(insert));
    EXPECT_TRUE(queue->inTransaction([&](SqliteDatabase& db) { insert(db); }));
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(queue->inDatabase([](SqliteDatabase& db) {
        auto rows = db.executeQuery("SELECT count(*) AS c FROM t");
        return rows.next() ? rows.longLongIntForColumn("c") : -1;
    }),
        2);
}

TEST_F(SqliteDatabaseTest, ATransactionKeepsWhatItsBlockAnswersAndSQLiteSays)
{
    {
        SqliteDatabase db(path());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (n INTEGER)"));
    }
    auto queue = SqliteDatabaseQueue::databaseQueueWithPath(path());
    ASSERT_TRUE(queue);
    // Counts on the queue's own connection, which would also see rows of a transaction still open.
    // The inTransaction check after each case is what shows that they are settled.
    auto count = [&] {
        return queue->inDatabase([](SqliteDatabase& db) {
            auto rows = db.executeQuery("SELECT count(*) AS c FROM t");
            return rows.next() ? rows.longLongIntForColumn("c") : -1;
        });
    };
    auto insert = [](SqliteDatabase& db) { return db.executeUpdate("INSERT INTO t VALUES (1)"); };
    struct Case {
        const char* name;
        std::function<bool()> run;
        bool answer;
        // The total in the table after the case, not the rows it added. The cases share one table
        // and run in order, giving 1, 1, 1, 2, 2.
        std::int64_t rowsAfter;
    };
    const std::vector<Case> cases {
        { "a block that answers true is committed", [&] { return queue->inTransaction(insert); }, true, 1 },
        { "a block that answers false is rolled back",
            [&] { return queue->inTransaction([&](SqliteDatabase& db) { return insert(db) && false; }); }, false, 1 },
        { "an empty optional is rolled back",
            [&] {
                return queue->inTransaction([&](SqliteDatabase& db) {
                    insert(db);
                    return std::optional<int> {};
                }).has_value();
            },
            false, 1 },
        { "a block that commits by a plain statement is not committed again",
            [&] {
                return queue->inTransaction([&](SqliteDatabase& db) {
                    // Ends the transaction behind the queue's back. A second COMMIT would fail
                    // with no transaction active, so the queue has to go by the connection's
                    // actual state, not by having begun one.
                    return insert(db) && db.executeUpdate("COMMIT") && !db.inTransaction();
                });
            },
            true, 2 },
        { "a block that rolls back by a plain statement leaves nothing open",
            [&] {
                return queue->inTransaction([&](SqliteDatabase& db) {
                    insert(db);
                    db.executeUpdate("ROLLBACK");
                    // Answers true because the transaction is over, and inTransaction passes that
                    // on. A true result therefore does not prove that rows were kept: the count
                    // stays at 2.
                    return !db.inTransaction();
                });
            },
            true, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.answer);
        EXPECT_EQ(count(), c.rowsAfter);
        // A transaction left open would make the next case's begin fail.
        queue->inDatabase([](SqliteDatabase& db) { EXPECT_FALSE(db.inTransaction()); });
    }
}

TEST_F(SqliteDatabaseTest, ANewDatabaseAndItsLogAreTheOwnersAlone)
{
    // Under the common umask SQLite alone would make them 0644.
    const mode_t umaskBefore = ::umask(022);
    SqliteDatabase db(path());
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (n INTEGER)"));
    // Makes sure there is something in the write-ahead log. The connection stays open through the
    // checks, because SQLite normally removes the -wal and -shm files when the last one closes.
    ASSERT_TRUE(db.executeUpdate("INSERT INTO t VALUES (1)"));
    for (const std::string& name : { path(), path() + "-wal", path() + "-shm" }) {
        SCOPED_TRACE(name);
        struct stat status {};
        ASSERT_EQ(::stat(name.c_str(), &status), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so these have to be
        // clear too.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
    ::umask(umaskBefore);
}

}
}
