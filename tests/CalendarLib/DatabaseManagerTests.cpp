/*
 * Follows database files from the package to their working copies and on to the queues and
 * connections opened on them. A connect copies a file that is not there yet, then opens it, and
 * managers of the same file meet at one queue that outlives them. The tests plant marker tables or
 * rows and read them back from the target path, which shows which file was really used. Paths,
 * package files and the column helper come from the fixture. The last two tests cover the pool
 * that hands out queues by path, and many writers working on the main file at once.
 */
#include "Library/CalendarLib/DatabaseConnectionPool.h"
#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/Log.h"
#include "tests/CalendarLib/StoreFiles.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace daymark {
namespace {

class DatabaseManagerTest : public test::StoreFilesTest { };

TEST_F(DatabaseManagerTest, FirstConnectCopiesTheMainDatabaseOnceAndLogsBothPaths)
{
    LogCapture log;
    DatabaseManager first;
    EXPECT_TRUE(first.connectToDBCalDaymark());
    std::string copyLine = "Copy calDaymark.sqlite from " + packageFile("calDaymark.sqlite") + " to "
        + documentsFile("calDaymark.sqlite");
    EXPECT_TRUE(log.contains(copyLine)) << "logged: " << (log.lines().empty() ? "" : log.lines().front());
    ASSERT_TRUE(first.connection() && first.connection()->isOpen());
    EXPECT_TRUE(first.connection()->tableExists("schedule")) << "the package's schema came with the copy";

    // A change in the copy proves that the second connect does not copy again.
    ASSERT_TRUE(first.connection()->executeUpdate("INSERT INTO user (username, user_id) VALUES ('a', 1)"));
    // Drops the line logged by the first connect, or the check for its absence below would find
    // it.
    log.clear();
    DatabaseManager second;
    EXPECT_TRUE(second.connectToDBCalDaymark());
    EXPECT_FALSE(log.contains("Copy calDaymark.sqlite"));
    EXPECT_EQ(column(documentsFile("calDaymark.sqlite"), "SELECT username FROM user"),
        std::vector<std::string> { "a" });
}

TEST_F(DatabaseManagerTest, ManagersOfOneFileShareItsQueueAndHoldConnectionsOfTheirOwn)
{
    // A raw pointer on purpose: a shared one would keep the queue alive by itself and hide whether
    // the slot does.
    SqliteDatabaseQueue* queue = nullptr;
    {
        DatabaseManager a;
        DatabaseManager b;
        ASSERT_TRUE(a.connectToDBCalDaymark());
        ASSERT_TRUE(b.connectToDBCalDaymark());
        ASSERT_TRUE(a.queue());
        EXPECT_EQ(a.queue(), b.queue());
        EXPECT_EQ(a.fmdbQueue(), a.queue());
        ASSERT_TRUE(a.connection() && b.connection());
        EXPECT_NE(a.connection(), b.connection());
        queue = a.queue().get();
    }
    // Every manager is gone; the queue stays open in its slot.
    DatabaseManager later;
    ASSERT_TRUE(later.connectToDBCalDaymark());
    EXPECT_EQ(later.queue().get(), queue);
    EXPECT_TRUE(later.inDatabase(false, [](SqliteDatabase& db) { return db.tableExists("calendar"); }));

    DatabaseManager lunar;
    lunar.connectToDBLunarSolarTable();
    EXPECT_NE(lunar.queue().get(), queue) << "each file has its own queue";
}

TEST_F(DatabaseManagerTest, ThePluginsFileHasAQueueAndNoDirectConnection)
{
    LogCapture log;
    DatabaseManager plugins;
    EXPECT_TRUE(plugins.connectToDBPlugin());
    EXPECT_TRUE(log.contains("Copy plugins.sqlite from " + packageFile("plugins.sqlite")));
    EXPECT_EQ(plugins.connection(), nullptr);
    ASSERT_TRUE(plugins.queue());
    // Without a direct connection, the queue is the way to reach this file.
    EXPECT_TRUE(plugins.inDatabase(false, [](SqliteDatabase& db) { return db.tableExists("plugin_alarm"); }));
}

// A file missing from the package: the connect logs the copy line, answers
// NO and leaves nothing at the target, so that the connect after the
// package has the file again copies it.
TEST_F(DatabaseManagerTest, AFileMissingFromThePackageIsNotCreatedAndIsCopiedLater)
{
    struct Case {
        const char* name;
        // The connect under test, held as a pointer to member so that one loop can drive all seven
        // files.
        bool (DatabaseManager::*connect)();
        bool inCaches;
        // Null means that no open message is looked for, not that none may be logged.
        const char* openFailure;
        // Whether a successful connect leaves the manager with a queue; after a failed one there
        // is none for any file.
        bool hasQueue;
    };
    const Case cases[] = {
        { "common.sqlite", &DatabaseManager::connectToDBCommon, true, "Could not open db.",
            false },
        { "lunar_solar.sqlite", &DatabaseManager::connectToDBLunarSolarTable, true,
            "Could not open db.", true },
        { "calDaymark.old.sqlite", &DatabaseManager::connectToCalDaymarkOldDB, false,
            "Could not open db.", false },
        { "contacts.sqlite", &DatabaseManager::connectToContactDB, true, nullptr, false },
        { "pinyin.sqlite", &DatabaseManager::connectToDBPinyin, false, nullptr, false },
        { "calDaymark.sqlite", &DatabaseManager::connectToDBCalDaymark, false,
            "Could not open db.", true },
        { "plugins.sqlite", &DatabaseManager::connectToDBPlugin, false, nullptr, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = c.inCaches ? cachesFile(c.name) : documentsFile(c.name);
        removePackageFile(c.name);
        {
            LogCapture log;
            DatabaseManager manager;
            EXPECT_FALSE((manager.*c.connect)());
            EXPECT_TRUE(log.contains(std::string("Copy ") + c.name + " from " + packageFile(c.name) + " to " + target));
            if (c.openFailure) {
                EXPECT_TRUE(log.contains(c.openFailure));
            }
            EXPECT_FALSE(exists(target)) << "no empty database in place of the copy";
            EXPECT_EQ(manager.queue(), nullptr);
            // A failed connect may leave a connection object behind, but it must not be open.
            if (manager.connection()) {
                EXPECT_FALSE(manager.connection()->isOpen());
            }
        }
        // The file returns to the package with a value of its own, so reading 7 at the target
        // proves that it was copied from here and not made empty.
        makeDatabase(packageFile(c.name), { "CREATE TABLE marker (a)", "INSERT INTO marker VALUES (7)" });
        DatabaseManager again;
        EXPECT_TRUE((again.*c.connect)());
        EXPECT_EQ(column(target, "SELECT a FROM marker"), std::vector<std::string> { "7" });
        EXPECT_EQ(again.queue() != nullptr, c.hasQueue) << "the slot was left empty, so this connect made the queue";
    }
}

// The day index in Caches is a copy of shipped data: a package with a newer
// one (a corrected year table, a new column) replaces it at the first
// connect of a process, never under a queue already open, and an older
// package leaves it alone.
TEST_F(DatabaseManagerTest, TheCachedDayIndexFollowsANewerPackage)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        fs::file_time_type::duration packageAge;  // relative to the cached copy
        const char* expected;
    };
    // The package file is dated an hour after or an hour before the cached copy. The later date
    // brings in "new", the earlier one leaves "old" in place.
    const Case cases[] = {
        { "newer package", std::chrono::hours(1), "new" },
        { "older package", -std::chrono::hours(1), "old" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A world of its own for each case, so that the connect below is again the first one. The
        // package is shared between the cases, which is why its file is removed and rebuilt each
        // time.
        test::TestWorld world({ .bundle = package() });
        const std::string cached = world.world().cachesPath() + "/lunar_solar.sqlite";
        fs::create_directories(world.world().cachesPath());
        // Written before any connect, so the first one finds a copy already in Caches and has to
        // choose between the two files.
        makeDatabase(cached, { "CREATE TABLE marker (a)", "INSERT INTO marker VALUES ('old')" });
        removePackageFile("lunar_solar.sqlite");
        makeDatabase(packageFile("lunar_solar.sqlite"), { "CREATE TABLE marker (a)", "INSERT INTO marker VALUES ('new')" });
        // The date is set outright, because two files made moments apart would not differ by a
        // dependable amount.
        fs::last_write_time(packageFile("lunar_solar.sqlite"), fs::last_write_time(cached) + c.packageAge);

        DatabaseManager first;
        EXPECT_TRUE(first.connectToDBLunarSolarTable());
        EXPECT_EQ(column(cached, "SELECT a FROM marker"), std::vector<std::string> { c.expected });

        // Once open, the copy stays for the process whatever the package does.
        removePackageFile("lunar_solar.sqlite");
        makeDatabase(packageFile("lunar_solar.sqlite"), { "CREATE TABLE marker (a)", "INSERT INTO marker VALUES ('newest')" });
        // Two hours newer than the copy, so by date alone it would be taken. The already open
        // queue is what holds it back.
        fs::last_write_time(packageFile("lunar_solar.sqlite"), fs::last_write_time(cached) + std::chrono::hours(2));
        DatabaseManager second;
        EXPECT_TRUE(second.connectToDBLunarSolarTable());
        EXPECT_EQ(column(cached, "SELECT a FROM marker"), std::vector<std::string> { c.expected });
    }
}

TEST_F(DatabaseManagerTest, EachContactsConnectDropsThePhraseTableAndKeepsContacts)
{
    makeDatabase(packageFile("contacts.sqlite"),
        { "CREATE TABLE chinese_phrase_to_pinyin (phrase, pinyin)",
            "CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, phrase varchar(24) NOT NULL, "
            "pinyin varchar(48) NOT NULL, phone varchar(24) NULL, uploaded tinyint(1) NOT NULL)",
            "INSERT INTO contacts (phrase, pinyin, phone, uploaded) VALUES ('张三', 'zhangsan', '13800000000', 1)" });
    // The first round drops the table that came with the package copy, the second the one created
    // again at the end of the first. The contact row has to survive both.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        DatabaseManager manager;
        EXPECT_TRUE(manager.connectToContactDB());
        ASSERT_TRUE(manager.connection() && manager.connection()->isOpen());
        EXPECT_FALSE(manager.connection()->tableExists("chinese_phrase_to_pinyin"));
        EXPECT_EQ(column(cachesFile("contacts.sqlite"), "SELECT pinyin FROM contacts"),
            std::vector<std::string> { "zhangsan" });
        // The phrase table comes back in an older file; the next connect drops it again.
        manager.connection()->executeUpdate("CREATE TABLE chinese_phrase_to_pinyin (phrase, pinyin)");
    }

    // A contacts file of an older release without the table gets it.
    std::filesystem::remove(cachesFile("contacts.sqlite"));
    // Placed straight into Caches, so the connect finds a file and keeps it. The package's
    // contacts table also has the uploaded column, so it is the surviving
    // chinese_character_to_pinyin2 table that proves the old file was extended and not replaced.
    makeDatabase(cachesFile("contacts.sqlite"), { "CREATE TABLE chinese_character_to_pinyin2 (a)" });
    DatabaseManager manager;
    EXPECT_TRUE(manager.connectToContactDB());
    EXPECT_TRUE(manager.connection()->columnExists("contacts", "uploaded"));
    EXPECT_TRUE(manager.connection()->tableExists("chinese_character_to_pinyin2"));
}

TEST_F(DatabaseManagerTest, ThePoolHandsOutOneQueuePerExistingPath)
{
    auto& pool = DatabaseConnectionPool::defaultConnectionPool();
    EXPECT_EQ(&pool, &DatabaseConnectionPool::defaultConnectionPool());
    EXPECT_EQ(DatabaseConnectionPool::databaseHomeDirectory(), world().cachesPath());
    std::string path = DatabaseConnectionPool::databaseHomeDirectory() + "/festival_pack.sqlite";

    // A path without a file gives null, so callers must check the queue before they use it.
    EXPECT_EQ(pool.connectToDatabase(path), nullptr);
    EXPECT_FALSE(exists(path)) << "a connect makes no file";
    // Disconnecting is harmless to repeat: a path that holds no queue still answers true.
    EXPECT_TRUE(pool.disConnectToDatabase(path)) << "never connected";

    makeDatabase(path, { "CREATE TABLE festival_item (name)", "INSERT INTO festival_item VALUES ('春节')" });
    auto queue = pool.connectToDatabase(path);
    ASSERT_TRUE(queue);
    EXPECT_EQ(pool.connectToDatabase(path), queue);
    EXPECT_EQ(queue->inDatabase([](SqliteDatabase& db) {
        auto rows = db.executeQuery("SELECT name FROM festival_item");
        return rows.next() ? rows.stringForColumn("name") : std::string();
    }),
        "春节");

    EXPECT_TRUE(pool.disConnectToDatabase(path));
    auto reopened = pool.connectToDatabase(path);
    ASSERT_TRUE(reopened);
    // The old queue is still held by the local variable, so its address cannot be reused and the
    // comparison is reliable.
    EXPECT_NE(reopened, queue) << "after a disconnect the next connect opens the file anew";
}

// Queued and direct writers on the main file at once: every write waits for
// the others instead of being dropped.
TEST_F(DatabaseManagerTest, WritersThroughQueuesAndDirectConnectionsLoseNothing)
{
    {
        // Makes the copy before any thread starts, so the threads meet an existing file and the
        // test measures writing, not the first copy. The block ends this manager before the others
        // begin.
        DatabaseManager setup;
        ASSERT_TRUE(setup.connectToDBCalDaymark());
    }
    constexpr int threadCount = 8;
    constexpr int rowsPerThread = 60;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The thread number is captured by value, since the loop goes on changing t while the
        // threads run.
        threads.emplace_back([&, t] {
            // One manager for each thread: the direct connection is its own, while the queue
            // behind it is shared with the others.
            DatabaseManager manager;
            manager.connectToDBCalDaymark();
            for (int i = 0; i < rowsPerThread; ++i) {
                // The user_id is distinct for each write as long as rowsPerThread stays at or
                // below 1000: thread 3, row 7 gives 3007.
                SqlArguments row { Value("writer " + std::to_string(t)), Value(t * 1000 + i) };
                const char* insert = "INSERT INTO user (username, user_id) VALUES (?, ?)";
                bool ok;
                // Even threads go through the shared queue and odd ones through their own
                // connection, so both kinds of writer compete for the file throughout.
                if (t % 2 == 0) {
                    // Queued, every fifth write inside an exclusive transaction.
                    auto write = [&](SqliteDatabase& db) { return db.executeUpdate(insert, row); };
                    // Rows 0, 5, 10 and so on up to 55 take the transaction, 12 of the 60 in each
                    // thread.
                    ok = i % 5 == 0 ? manager.inTransaction(false, write) : manager.inDatabase(false, write);
                } else if (i % 5 == 0) {
                    SqliteDatabase& db = *manager.connection();
                    // The chain stops at the first step that fails, so a refused begin, insert or
                    // commit each counts as one failure.
                    ok = db.beginTransaction() && db.executeUpdate(insert, row) && db.commit();
                } else {
                    ok = manager.connection()->executeUpdate(insert, row);
                }
                if (!ok)
                    ++failures;
            }
        });
    }
    // Joined before the counter and the table are read, so both are final.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Distinct ids are counted, so 8 × 60 = 480 is reached only if each write landed. A write that
    // reported success but was lost would lower this number while leaving the failure count at 0.
    auto counts = column(documentsFile("calDaymark.sqlite"), "SELECT count(DISTINCT user_id) FROM user");
    EXPECT_EQ(counts, std::vector<std::string> { std::to_string(threadCount * rowsPerThread) });
}

}
}
