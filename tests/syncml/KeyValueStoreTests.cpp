/*
 * Exercises a key-value store that lives in an SQLite table named after the store, so several
 * stores can share one file. Changes gather in a transaction that save() commits; the store itself
 * sees them at once, while reopening the file shows only what was saved. The tests therefore tend
 * to write through one store and check through a second one or through schema(), which opens the
 * file by itself. Further tests cover failed writes, odd names, stores in memory, the installed
 * store builder, and what a cache does with a file at its path that is not its own.
 */
#include "platform/syncml/MappingStoreBuilder.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "platform/syncml/SyncMLLog.h"
#include "tests/support/TestWorld.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <sqlite3.h>
#include <sys/resource.h>

namespace daymark {
namespace {

class KeyValueStoreTest : public test::WorldTest {
protected:
    void SetUp() override { SyncMLLog::instance().setLogPath(world().cachesPath()); }

    std::string path() { return world().cachesPath() + "/mappings.sql"; }

    // The statements that made the file's tables, by table name.
    std::map<std::string, std::string> schema()
    {
        std::map<std::string, std::string> tables;
        sqlite3* db = nullptr;
        // Opened read-only, a missing file is an error instead of being created empty, so looking
        // at the schema cannot change what is tested.
        EXPECT_EQ(sqlite3_open_v2(path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr);
        // SQLite's text pointers hold only until the next step or the finalize, so both columns
        // are copied into strings right away.
        while (sqlite3_step(statement) == SQLITE_ROW)
            tables[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))]
                = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        // The statement has to go first: sqlite3_close() refuses to close a connection that still
        // has an unfinalized statement.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return tables;
    }
};

TEST_F(KeyValueStoreTest, StoresShareAFileThroughTheirTables)
{
    SQLiteKeyValueStore schedules("Daymark", "id", "fingerprint", path());
    SQLiteKeyValueStore notes("noteDaymark", "id", "fingerprint", path());
    ASSERT_TRUE(schedules.isOpen());
    ASSERT_TRUE(notes.isOpen());
    EXPECT_EQ(schedules.setPropertyValue("k1", "v1"), 0);
    // SQLite allows one writer at a time on a file, so this store's transaction is finished before
    // the other store begins to write.
    EXPECT_EQ(schedules.save(), 0);
    EXPECT_EQ(notes.setPropertyValue("k1", "other"), 0);
    EXPECT_EQ(notes.save(), 0);

    // Both stores use the key "k1"; each must find the value from its own table.
    EXPECT_EQ(schedules.getPropertyValue("k1"), "v1");
    EXPECT_EQ(notes.getPropertyValue("k1"), "other");
    auto tables = schema();
    // SQLite keeps the statement from the table name on.
    EXPECT_EQ(tables["Daymark"], "CREATE TABLE \"Daymark\" (\"id\" TEXT PRIMARY KEY, \"fingerprint\" TEXT)");
    EXPECT_EQ(tables["noteDaymark"], "CREATE TABLE \"noteDaymark\" (\"id\" TEXT PRIMARY KEY, \"fingerprint\" TEXT)");
}

TEST_F(KeyValueStoreTest, ChangesReachTheFileOnlyWhenSaved)
{
    {
        SQLiteKeyValueStore store("Daymark", "id", "fingerprint", path());
        store.setPropertyValue("a", "1");
        store.setPropertyValue("b", "2");
        ASSERT_EQ(store.save(), 0);
        // From here on nothing is saved, so both this addition and the removal of "a" have to
        // vanish with the store.
        store.setPropertyValue("c", "3");
        store.removeProperty("a");
        EXPECT_EQ(store.getPropertyValue("c"), "3") << "the store sees its own pending changes";
    }
    SQLiteKeyValueStore store("Daymark", "id", "fingerprint", path());
    using Pairs = std::vector<KeyValueStore::KeyValuePair>;
    // "a" is back and "c" is absent: closing the store without save() dropped both changes.
    EXPECT_EQ(store.getProperties(), (Pairs { { "a", "1" }, { "b", "2" } }));

    // "a" already has a row and must stay first; deleting and inserting it again would move it
    // behind "z".
    store.setPropertyValue("a", "changed");
    store.setPropertyValue("z", "26");
    store.removeProperty("b");
    ASSERT_EQ(store.save(), 0);
    EXPECT_EQ(store.getProperties(), (Pairs { { "a", "changed" }, { "z", "26" } }))
        << "an update keeps the key's place";
    // readPropertyValue() tells a missing key from an empty value; getPropertyValue() gives "" for
    // both.
    EXPECT_FALSE(store.readPropertyValue("b").has_value());
    EXPECT_EQ(store.getPropertyValue("b"), "");

    store.removeAllProperties();
    ASSERT_EQ(store.save(), 0);
    EXPECT_TRUE(store.getProperties().empty());
}

// A write the file system refuses (a full disk; here the file size limit)
// makes SQLite roll the whole transaction back by itself. The save reports
// the lost write, and the store goes on in a transaction of its own: the
// next changes are saved together, never one by one outside any.
TEST_F(KeyValueStoreTest, ATransactionSQLiteRolledBackByItselfIsNotTakenForOpen)
{
    SQLiteKeyValueStore store("Daymark", "id", "fingerprint", path());
    store.setPropertyValue("kept", "1");
    ASSERT_EQ(store.save(), 0);
    // Taken after the save, this is the size the limit below allows, so committed data fits and
    // growth does not.
    const auto size = std::filesystem::file_size(path());
    // This small change is pending in the same transaction as the big ones below and must be lost
    // with them.
    store.setPropertyValue("lost", "2");
    {
        // What would grow a file past its present size fails with EFBIG,
        // which SQLite reports as an I/O error.
        struct sigaction ignore {};
        struct sigaction before {};
        // By default SIGXFSZ ends the process. Only when it is ignored does the write return an
        // error that SQLite can handle.
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
        struct rlimit limit {};
        struct rlimit unlimited {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        limit = unlimited;
        // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard
        // limit again, and the old limit must come back afterwards.
        limit.rlim_cur = static_cast<rlim_t>(size);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        // 200 values of 4000 characters make 800,000 bytes, which cannot be stored without growing
        // the file.
        for (int i = 0; i < 200; ++i)
            store.setPropertyValue("big" + std::to_string(i), std::string(4000, 'x'));
        // Changes are written in the background, and a read sees every change made before it. The
        // read thus gets the queued writes carried out while the limit still holds.
        store.readPropertyValue("kept");
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        ::sigaction(SIGXFSZ, &before, nullptr);
    }
    // The limit is lifted by now, so a plain commit could succeed; the earlier failure must still
    // come out here.
    EXPECT_NE(store.save(), 0) << "the lost writes are reported";

    store.setPropertyValue("after", "3");
    // The failure is reported once and does not stick: the new change is saved normally.
    EXPECT_EQ(store.save(), 0);
    SQLiteKeyValueStore reread("Daymark", "id", "fingerprint", path());
    using Pairs = std::vector<KeyValueStore::KeyValuePair>;
    // "lost" is missing although it was set before the limit, because the rollback took the whole
    // transaction. "kept" had been committed earlier.
    EXPECT_EQ(reread.getProperties(), (Pairs { { "kept", "1" }, { "after", "3" } }));
}

TEST_F(KeyValueStoreTest, NamesFromOutsideStayNames)
{
    // Put between double quotes as it stands, this name would end its identifier after x and go on
    // as a second statement that drops "Daymark". With its inner quote doubled, it is a single
    // table name.
    std::string hostile = "x\" (a TEXT); DROP TABLE \"Daymark";
    SQLiteKeyValueStore first("Daymark", "id", "fingerprint", path());
    first.setPropertyValue("k", "v");
    ASSERT_EQ(first.save(), 0);
    SQLiteKeyValueStore odd(hostile, "id", "fingerprint", path());
    ASSERT_TRUE(odd.isOpen());
    // The key holds a single quote and a comment mark, which would cut a statement short if the
    // key were pasted into its text.
    odd.setPropertyValue("key'; --", "value");
    ASSERT_EQ(odd.save(), 0);
    EXPECT_EQ(odd.getPropertyValue("key'; --"), "value");
    auto tables = schema();
    // The table must be listed under the full text of the name, not under "x".
    EXPECT_EQ(tables.count(hostile), 1u);
    EXPECT_EQ(tables.count("Daymark"), 1u);
    EXPECT_EQ(first.getPropertyValue("k"), "v");
}

TEST_F(KeyValueStoreTest, ManyChangesInARowAreWrittenInTheirOrder)
{
    // Far more changes than are written at once in the background, mixed
    // with reads: each read and the save see every change made before.
    using Pairs = std::vector<KeyValueStore::KeyValuePair>;
    Pairs expected;
    {
        SQLiteKeyValueStore store("Daymark", "id", "fingerprint", path());
        for (int i = 0; i < 2000; ++i) {
            std::string key = "k" + std::to_string(i);
            store.setPropertyValue(key, "v" + std::to_string(i));
            // An empty value stands for a removed key. The test for 3 comes first, so 15 is
            // removed although 5 divides it too; 5 becomes "changed" and 7 keeps "v7".
            std::string value = i % 3 == 0 ? "" : i % 5 == 0 ? "changed" : "v" + std::to_string(i);
            if (i % 3 == 0)
                store.removeProperty(key);
            else if (i % 5 == 0)
                store.setPropertyValue(key, value);
            // Eight reads fall among the changes, at 249, 499 and so on up to 1999. Key 249 is
            // divisible by 3 and must already read as "", while 499 must read as "v499".
            if (i % 250 == 249) {
                EXPECT_EQ(store.getPropertyValue(key), value);
            }
            if (!value.empty())
                expected.emplace_back(key, value);
        }
        ASSERT_EQ(store.save(), 0);
        // Neither this addition nor the removal of everything is saved, so the file must still
        // hold the state of the save above.
        store.setPropertyValue("unsaved", "x");
        store.removeAllProperties();
    }
    SQLiteKeyValueStore store("Daymark", "id", "fingerprint", path());
    // 667 of the 2000 keys are multiples of 3 and were removed, which leaves 1333 pairs in the
    // order they were first added.
    EXPECT_EQ(store.getProperties(), expected) << "saved in order; what came after the save is gone";
}

TEST_F(KeyValueStoreTest, AnUnopenableFileIsReported)
{
    // SQLite creates a missing file but not missing folders. The constructor still returns, and
    // the failure shows in isOpen() and in the non-zero results.
    SQLiteKeyValueStore store("Daymark", "id", "fingerprint", world().cachesPath() + "/no/such/folder/mappings.sql");
    EXPECT_FALSE(store.isOpen());
    EXPECT_NE(store.setPropertyValue("a", "1"), 0);
    EXPECT_NE(store.save(), 0);
    EXPECT_TRUE(store.getProperties().empty());
}

TEST_F(KeyValueStoreTest, AStoreInMemoryLeavesNoFileBehind)
{
    // Made in the test's own folder, where a stray file would show.
    const auto here = std::filesystem::current_path();
    // The working folder belongs to the whole process. The checks in the block are EXPECTs, which
    // do not leave the test early, so the line that restores the folder is reached.
    std::filesystem::current_path(world().cachesPath());
    {
        SQLiteKeyValueStore store("Daymark", "id", "fingerprint", ":memory:");
        EXPECT_TRUE(store.isOpen());
        EXPECT_EQ(store.setPropertyValue("a", "1"), 0);
        EXPECT_EQ(store.save(), 0);
        EXPECT_EQ(store.readPropertyValue("a"), "1");
    }
    // Taken for an ordinary relative path, ":memory:" would have become a file of that name in the
    // working folder.
    EXPECT_FALSE(std::filesystem::exists(":memory:"));
    std::filesystem::current_path(here);
}

// Counts its own destruction, so that a test can tell when an installed builder is deleted. The
// counter is shared because it is read after the builder is gone.
class CountingBuilder : public MappingStoreBuilder {
public:
    explicit CountingBuilder(std::shared_ptr<int> deleted)
        : m_deleted(std::move(deleted))
    {
    }
    ~CountingBuilder() override { ++*m_deleted; }
    std::unique_ptr<KeyValueStore> createNewInstance(const std::string& name) override
    {
        // The given name becomes the table's name, and the store is kept in memory, so building
        // one needs no path.
        return std::make_unique<SQLiteKeyValueStore>(name, "id", "fingerprint", ":memory:");
    }

private:
    std::shared_ptr<int> m_deleted;
};

TEST_F(KeyValueStoreTest, InstallingABuilderDeletesThePreviousOne)
{
    auto deleted = std::make_shared<int>(0);
    // The installed builder is static state, so this holds only if nothing is left installed when
    // the test starts.
    EXPECT_EQ(MappingStoreBuilder::installed(), nullptr);
    MappingStoreBuilder::install(std::make_unique<CountingBuilder>(deleted));
    ASSERT_NE(MappingStoreBuilder::installed(), nullptr);
    EXPECT_EQ(*deleted, 0);
    MappingStoreBuilder::install(std::make_unique<CountingBuilder>(deleted));
    // Exactly one: the first builder is deleted and the second lives on. It is still installed
    // when the test ends, and its share of the counter keeps that valid.
    EXPECT_EQ(*deleted, 1);
    EXPECT_NE(MappingStoreBuilder::installed(), nullptr);
    auto store = MappingStoreBuilder::installed()->createNewInstance("birth");
    EXPECT_EQ(store->setPropertyValue("a", "b"), 0);
}

}
}

namespace daymark {
namespace {

// A cache never writes into a file at its path that is not a cache's:
// another program's database or a damaged file is kept aside, byte for
// byte, under the damaged-file name, and the cache is made again (which
// asks the sync for a slow one). A cache's own file, and a store of the
// user's data whatever is at its path, are left as they are.
TEST_F(KeyValueStoreTest, ACacheKeepsAsideAFileNotACachesAndIsMadeAgain)
{
    namespace fs = std::filesystem;
    // Creates the file if there is none and runs the statements on a connection of its own. A
    // failed ASSERT leaves only this lambda, not the test around it.
    auto sql = [&](const char* statements) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    // make() puts a file at the store's path, and setAside tells whether the store must move it
    // away. holds defaults to Cache, so only the last case has to name it.
    struct Case {
        const char* name;
        std::function<void()> make;
        bool setAside;
        SQLiteKeyValueStore::Holds holds { SQLiteKeyValueStore::Holds::Cache };
    };
    const Case cases[] = {
        { "another program's database",
            [&] { sql("CREATE TABLE recipes (name TEXT, minutes INTEGER); INSERT INTO recipes VALUES ('面', 5)"); },
            true },
        { "a table of a key alone",
            [&] { sql("CREATE TABLE Daymark (id TEXT PRIMARY KEY); INSERT INTO Daymark VALUES ('k')"); }, true },
        { "a file that is no database", [&] { std::ofstream(path(), std::ios::binary) << std::string(4096, 'x'); },
            true },
        { "a cache whose page is damaged",
            [&] {
                // The page size has to be set before the first table is made, as a database with
                // content keeps its size. With pages of 1024 bytes the 400 rows spread over many
                // of them.
                sql("PRAGMA page_size=1024; CREATE TABLE Daymark (id TEXT PRIMARY KEY, modified TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
                    " INSERT INTO Daymark SELECT 'key-' || i, 'value-' || i FROM n");
                std::fstream file(path(), std::ios::in | std::ios::out | std::ios::binary);
                // Offset 3072 is the start of the fourth page, where its header lies. The first
                // page stays whole, so the file still opens with the expected table and columns.
                file.seekp(3 * 1024);
                file << std::string(64, '\xff');
            },
            true },
        { "a cache's own file",
            [&] { sql("CREATE TABLE Daymark (id TEXT PRIMARY KEY, modified TEXT); INSERT INTO Daymark VALUES ('k', 'v')"); },
            false },
        { "a store of the user's data at a path of another program's database",
            [&] { sql("CREATE TABLE recipes (name TEXT, minutes INTEGER); INSERT INTO recipes VALUES ('面', 5)"); }, false,
            SQLiteKeyValueStore::Holds::Data },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix also matches set-aside copies and SQLite's side files from the case before,
        // which would otherwise upset the count of kept files below.
        for (const auto& entry : fs::directory_iterator(world().cachesPath())) {
            if (entry.path().filename().string().starts_with("mappings.sql"))
                fs::remove(entry.path());
        }
        c.make();
        std::ifstream before(path(), std::ios::binary);
        // Read before the store opens the file, to be compared with the copy that is set aside.
        const std::string bytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
        {
            SQLiteKeyValueStore cache("Daymark", "id", "modified", path(), c.holds);
            ASSERT_TRUE(cache.isOpen() || c.holds == SQLiteKeyValueStore::Holds::Data);
            // The Data case expects true as well, though its file stays in place: that database
            // had no "Daymark" table before.
            EXPECT_EQ(cache.madeAfresh(), c.setAside || c.holds == SQLiteKeyValueStore::Holds::Data);
            if (c.setAside) {
                EXPECT_TRUE(cache.getProperties().empty());
                EXPECT_EQ(cache.setPropertyValue("new", "1"), 0);
                EXPECT_EQ(cache.save(), 0);
                EXPECT_EQ(cache.getPropertyValue("new"), "1");
            } else if (c.holds == SQLiteKeyValueStore::Holds::Cache) {
                EXPECT_EQ(cache.getPropertyValue("k"), "v");
            }
        }
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(world().cachesPath())) {
            const std::string name = entry.path().filename().string();
            // SQLite's side files may carry the same prefix; they are not counted as kept
            // databases.
            if (name.starts_with("mappings.sql.corrupt-") && !name.ends_with("-wal") && !name.ends_with("-shm")
                && !name.ends_with("-journal"))
                kept.push_back(entry.path());
        }
        // This must stop the test on a wrong count, since kept[0] is used below.
        ASSERT_EQ(kept.size(), c.setAside ? 1u : 0u);
        if (c.setAside) {
            std::ifstream aside(kept[0], std::ios::binary);
            // Comparing inside EXPECT_TRUE keeps a failure from printing both binary contents.
            EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>()) == bytes)
                << "the file is kept as it was";
        }
    }
}

}
}
