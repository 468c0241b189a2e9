#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/WriteAheadLog.h"
#include "tests/support/StoreFaults.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace daymark {
namespace {

namespace fs = std::filesystem;
using test::fileBytes;
using test::flipBits;
using test::keys;
using test::keysIn;
using test::kUserStores;
using test::LoggedTransaction;
using test::UserStore;

std::string packageFile(const char* name)
{
    return NSBundle::mainBundle().resourcePath() + "/" + name;
}

std::string documentsFile(const char* name)
{
    return World::current().documentsPath() + "/" + name;
}

// The files set aside beside path: "<name>.corrupt-…", without their logs.
std::vector<std::string> keptAside(const std::string& path)
{
    std::vector<std::string> kept;
    const std::string prefix = fs::path(path).filename().string() + ".corrupt-";
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && !name.ends_with("-wal") && !name.ends_with("-shm"))
            kept.push_back(entry.path().string());
    }
    return kept;
}

// A log that is not wholly the store's is kept aside with the file, under
// the damaged-file name, and every transaction that its sound frames hold
// reaches the store; another database's log brings nothing, and the store
// is its file. A log that is the store's own is replayed as SQLite replays
// it, with no word.
TEST(StoreAdmission, ALogNotWhollyTheStoresIsKeptAsideAndTheCommitsItHoldsReachTheStore)
{
    struct Case {
        const char* name;
        // Damages or replaces the log at path; the transactions as logged.
        std::function<void(const std::string& log, const std::vector<LoggedTransaction>&)> fault;
        // Whether the log is set aside, and as another database's.
        bool setAside;
        bool foreign;
    };
    const Case cases[] = {
        { "a flipped byte in the page of a frame of the second of three transactions",
            [](const std::string& log, const std::vector<LoggedTransaction>& t) {
                flipBits(log, t[1].begin + 24 + 1000, 0x10);
            },
            true, false },
        { "a flipped bit in the log header's salt",
            [](const std::string& log, const std::vector<LoggedTransaction>&) { flipBits(log, 17, 0x04); }, true,
            false },
        { "a flipped bit in the log header's page size",
            [](const std::string& log, const std::vector<LoggedTransaction>&) { flipBits(log, 10, 0x01); }, true,
            false },
        { "a flipped bit in the log header's checksum",
            [](const std::string& log, const std::vector<LoggedTransaction>&) { flipBits(log, 27, 0x80); }, true,
            false },
        { "a flipped bit in the checksum of a frame of the second transaction",
            [](const std::string& log, const std::vector<LoggedTransaction>& t) {
                flipBits(log, t[1].begin + 18, 0x02);
            },
            true, false },
        { "another database's log, with pages of another size",
            [](const std::string& log, const std::vector<LoggedTransaction>&) {
                fs::copy_file(test::foreignDatabaseLog(fs::path(log).parent_path(), 1024), log,
                    fs::copy_options::overwrite_existing);
            },
            true, true },
        { "another database's log, with pages of the same size",
            [](const std::string& log, const std::vector<LoggedTransaction>&) {
                const auto pageSize = databasePageSize(log.substr(0, log.size() - 4));
                fs::copy_file(
                    test::foreignDatabaseLog(fs::path(log).parent_path(), static_cast<int>(pageSize.value_or(4096))),
                    log, fs::copy_options::overwrite_existing);
            },
            true, true },
        { "the store's own log, torn after its last commit",
            [](const std::string& log, const std::vector<LoggedTransaction>&) {
                std::ofstream(log, std::ios::binary | std::ios::app) << std::string(3000, '\x7f');
            },
            false, false },
        { "the store's own log", [](const std::string&, const std::vector<LoggedTransaction>&) {}, false, false },
    };
    for (const UserStore& store : kUserStores) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(store.file) + ": " + c.name);
            test::TestWorld launch;
            const std::string path = documentsFile(store.file);
            const auto inFile = keys("file", 0, 10);
            const auto logged = storeWithLog(store, packageFile(store.file), path, inFile,
                { keys("first", 0, 40), keys("second", 0, 40), keys("third", 0, 40) });
            ASSERT_EQ(logged.size(), 3u);
            c.fault(path + "-wal", logged);
            const std::string log = fileBytes(path + "-wal");
            const std::string file = fileBytes(path);

            EXPECT_FALSE(DatabaseManager::openUserStores().has_value());
            const auto repairs = DatabaseManager::takeRepairs();
            const auto logRepair = std::find_if(repairs.begin(), repairs.end(),
                [](const DatabaseRepair& r) { return r.outcome == DatabaseRepair::Outcome::LogSetAside; });
            const std::set<std::string> found = keysIn(store, path);
            std::set<std::string> expected(inFile.begin(), inFile.end());
            if (!c.foreign) {
                // The first and third transactions' frames are all sound.
                for (const auto* t : { &logged[0], &logged[2] })
                    expected.insert(t->keys.begin(), t->keys.end());
            }
            for (const std::string& key : expected)
                EXPECT_TRUE(found.count(key)) << key << " is not in the store";
            if (c.foreign)
                EXPECT_EQ(found, expected) << "nothing of another database's log is the store's";
            if (!c.setAside) {
                EXPECT_EQ(logRepair, repairs.end());
                EXPECT_TRUE(keptAside(path).empty());
                continue;
            }
            ASSERT_NE(logRepair, repairs.end());
            EXPECT_EQ(logRepair->fileName, store.file);
            EXPECT_EQ(logRepair->foreignLog, c.foreign);
            EXPECT_EQ(logRepair->salvaged, !c.foreign);
            // The file and its log, as they were, are kept together.
            ASSERT_FALSE(logRepair->keptAs.empty());
            EXPECT_TRUE(fileBytes(logRepair->keptAs) == file);
            EXPECT_TRUE(fileBytes(logRepair->keptAs + "-wal") == log);
        }
    }
}

// A file that is not the program's own store is never written into: the
// start refuses it, in this whole run, and leaves it byte for byte.
TEST(StoreAdmission, AFileOfAnotherSchemaAtAStoresPathIsRefusedAndLeftAsItIs)
{
    struct Case {
        const char* name;
        // Puts a file at path (the store `file`'s path).
        std::function<void(const std::string& path, const char* file)> make;
        bool refused;
    };
    const Case cases[] = {
        { "another program's database",
            [](const std::string& path, const char*) {
                SqliteDatabase db(path);
                ASSERT_TRUE(db.open());
                ASSERT_TRUE(db.executeStatements("PRAGMA journal_mode=DELETE; CREATE TABLE recipes (name TEXT, "
                                                 "steps TEXT); INSERT INTO recipes VALUES ('饺子', '包')"));
            },
            true },
        { "a database without tables",
            [](const std::string& path, const char*) {
                SqliteDatabase db(path);
                ASSERT_TRUE(db.open());
                ASSERT_TRUE(db.executeStatements("PRAGMA journal_mode=DELETE; PRAGMA user_version=7"));
            },
            true },
        { "the program's other store",
            [](const std::string& path, const char* file) {
                const char* other = std::string(file) == DatabaseManager::kPluginsFile
                    ? DatabaseManager::kCalDaymarkFile
                    : DatabaseManager::kPluginsFile;
                fs::copy_file(packageFile(other), path);
            },
            true },
        { "an older store of the program's, without the tables the start makes",
            [](const std::string& path, const char* file) {
                fs::copy_file(packageFile(file), path);
                if (std::string(file) == DatabaseManager::kCalDaymarkFile) {
                    SqliteDatabase db(path);
                    ASSERT_TRUE(db.open());
                    ASSERT_TRUE(db.executeStatements("DROP TABLE note; DROP TABLE version; DROP TABLE "
                                                     "schedule_expand; DROP TABLE schedule_instance"));
                }
            },
            false },
    };
    for (const UserStore& store : kUserStores) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(store.file) + ": " + c.name);
            test::TestWorld launch;
            const std::string path = documentsFile(store.file);
            c.make(path, store.file);
            const std::string before = fileBytes(path);
            const auto refusal = DatabaseManager::openUserStores();
            if (!c.refused) {
                EXPECT_FALSE(refusal.has_value()) << refusal->problem;
                continue;
            }
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(refusal->kind, StoreRefusal::Kind::NotOwn);
            EXPECT_EQ(refusal->fileName, store.file);
            EXPECT_NE(refusal->problem.find(path), std::string::npos) << refusal->problem;
            // Every later connect of it in this run is refused too.
            DatabaseManager again;
            EXPECT_FALSE(std::string(store.file) == DatabaseManager::kPluginsFile ? again.connectToDBPlugin()
                                                                                  : again.connectToDBCalDaymark());
            EXPECT_FALSE(again.queue());
            EXPECT_FALSE(again.connection() && again.connection()->isOpen());
            EXPECT_TRUE(fileBytes(path) == before) << "nothing is written into it";
            EXPECT_FALSE(fs::exists(path + "-wal"));
            EXPECT_TRUE(keptAside(path).empty());
        }
    }
}

}
}
