#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/LogMark.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/WriteAheadLog.h"
#include "tests/support/AnotherUser.h"
#include "tests/support/StoreFaults.h"
#include "tests/support/TestWorld.h"
#include "tests/support/UnderCI.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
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

// The files set aside beside path: "<name>.corrupt-…", without their logs
// and journals.
std::vector<std::string> keptAside(const std::string& path)
{
    std::vector<std::string> kept;
    const std::string prefix = fs::path(path).filename().string() + ".corrupt-";
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && !name.ends_with("-wal") && !name.ends_with("-shm") && !name.ends_with("-journal"))
            kept.push_back(entry.path().string());
    }
    return kept;
}

// Opens the user's stores as a start does. When `refused`, the start must
// refuse `file` as not the program's, and the refusal is returned; else it
// must open them all, and nothing is returned.
std::optional<StoreRefusal> openStoresExpecting(bool refused, const char* file)
{
    auto refusal = DatabaseManager::openUserStores();
    if (!refused) {
        EXPECT_FALSE(refusal.has_value()) << refusal->problem;
        return std::nullopt;
    }
    EXPECT_TRUE(refusal.has_value());
    if (refusal) {
        EXPECT_EQ(refusal->kind, StoreRefusal::Kind::NotOwn);
        EXPECT_EQ(refusal->fileName, file);
    }
    return refusal;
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
        std::function<void(const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&)> fault;
        // Whether the log is set aside, and as another database's.
        bool setAside;
        bool foreign;
        // The one store the case is made for (every store when none).
        const char* onlyFor { nullptr };
    };
    const Case cases[] = {
        { "a flipped byte in the page of a frame of the second of three transactions",
            [](const std::string& log, const std::vector<LoggedTransaction>& t, const UserStore&) {
                flipBits(log, t[1].begin + 24 + 1000, 0x10);
            },
            true, false },
        { "a flipped bit in the log header's salt",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&) {
                flipBits(log, 17, 0x04);
            },
            true, false },
        { "a flipped bit in the log header's page size",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&) {
                flipBits(log, 10, 0x01);
            },
            true, false },
        // The magic still reads as one, of the other byte order, which
        // the frames' checksums do not bear out.
        { "a flipped lowest bit of the log header's magic",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&) {
                flipBits(log, 3, 0x01);
            },
            true, false },
        { "a flipped bit in the log header's checksum",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&) {
                flipBits(log, 27, 0x80);
            },
            true, false },
        { "a flipped bit in the checksum of a frame of the second transaction",
            [](const std::string& log, const std::vector<LoggedTransaction>& t, const UserStore&) {
                flipBits(log, t[1].begin + 18, 0x02);
            },
            true, false },
        { "another database's log, with pages of another size",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&) {
                fs::copy_file(test::foreignDatabaseLog(fs::path(log).parent_path(), 1024), log,
                    fs::copy_options::overwrite_existing);
            },
            true, true },
        { "another database's log, with pages of the same size",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&) {
                const auto pageSize = databasePageSize(log.substr(0, log.size() - 4));
                fs::copy_file(
                    test::foreignDatabaseLog(fs::path(log).parent_path(), static_cast<int>(pageSize.value_or(4096))),
                    log, fs::copy_options::overwrite_existing);
            },
            true, true },
        { "the log of another copy of the program's store, marked with its own number",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore& store) {
                fs::copy_file(test::otherStoreLog(fs::path(log).parent_path(), store, packageFile(store.file), true),
                    log, fs::copy_options::overwrite_existing);
            },
            true, true },
        { "the log of another copy of the program's store, as shipped",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore& store) {
                fs::copy_file(test::otherStoreLog(fs::path(log).parent_path(), store, packageFile(store.file), false),
                    log, fs::copy_options::overwrite_existing);
            },
            true, true },
        { "another database's log that leaves the store's first page as it is",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&) {
                const auto pageSize = databasePageSize(log.substr(0, log.size() - 4));
                fs::copy_file(test::foreignLogWithoutFirstPage(
                                  fs::path(log).parent_path(), static_cast<int>(pageSize.value_or(4096))),
                    log, fs::copy_options::overwrite_existing);
            },
            true, true },
        // In the main store its pages fall on the schema and indexes, which
        // its b-trees no longer make sense of; in the plug-ins' store only
        // on table leaves, which no structure check tells from the store's:
        // its salts, which the store's log mark does not name, do.
        { "another database's log that leaves the first page as it is and states the store's size",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&) {
                const std::string path = log.substr(0, log.size() - 4);
                const auto pageSize = databasePageSize(path).value_or(4096);
                fs::copy_file(test::foreignLogWithoutFirstPage(fs::path(log).parent_path(), static_cast<int>(pageSize)),
                    log, fs::copy_options::overwrite_existing);
                test::restateLogSize(log, static_cast<std::uint32_t>(fs::file_size(path) / pageSize));
            },
            true, true },
        { "the store's own log, torn after its last commit",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&) {
                std::ofstream(log, std::ios::binary | std::ios::app) << std::string(3000, '\x7f');
            },
            false, false },
        { "the store's own log", [](const std::string&, const std::vector<LoggedTransaction>&, const UserStore&) {},
            false, false },
        // A store of a release before the log marks: its log is judged by
        // its structure alone, and is its own.
        { "the store's own log, with no log mark beside it",
            [](const std::string& log, const std::vector<LoggedTransaction>&, const UserStore&) {
                fs::remove(logMarkPath(log.substr(0, log.size() - 4)));
            },
            false, false },
    };
    for (const UserStore& store : kUserStores) {
        for (const Case& c : cases) {
            if (c.onlyFor && std::string(c.onlyFor) != store.file)
                continue;
            SCOPED_TRACE(std::string(store.file) + ": " + c.name);
            test::TestWorld launch;
            const std::string path = documentsFile(store.file);
            const auto inFile = keys("file", 0, 10);
            const auto logged = storeWithLog(store, packageFile(store.file), path, inFile,
                { keys("first", 0, 40), keys("second", 0, 40), keys("third", 0, 40) });
            ASSERT_EQ(logged.size(), 3u);
            c.fault(path + "-wal", logged, store);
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

// A damaged frame anywhere in a log: every transaction before it is in the
// store whole, though a later one moved its rows onto the damaged frame's
// page, and so is every later transaction none of whose frames is damaged.
// Each frame of each of three transactions is damaged in turn, its page's
// bytes at the start, the middle and the end.
TEST(StoreAdmission, EveryTransactionThatNoDamagedFrameHoldsReachesTheStore)
{
    for (const UserStore& store : kUserStores) {
        // The layout of the frames is the same for every store made alike.
        std::vector<std::pair<std::size_t, std::uintmax_t>> damages;
        {
            test::TestWorld launch;
            const std::string path = documentsFile(store.file);
            const auto logged = storeWithLog(store, packageFile(store.file), path, keys("file", 0, 12),
                { keys("one", 0, 30), keys("two", 0, 30), keys("three", 0, 30) });
            const std::uint32_t pageSize = databasePageSize(path).value_or(4096);
            for (std::size_t t = 0; t < logged.size(); ++t) {
                for (std::uintmax_t frame = logged[t].begin; frame < logged[t].end; frame += 24 + pageSize) {
                    for (std::uintmax_t at : { 24u, 24 + pageSize / 2, 24 + pageSize - 1 })
                        damages.emplace_back(t, frame + at);
                }
            }
        }
        for (const auto& [damaged, at] : damages) {
            SCOPED_TRACE(std::string(store.file) + ": transaction " + std::to_string(damaged + 1) + ", byte "
                + std::to_string(at));
            test::TestWorld launch;
            const std::string path = documentsFile(store.file);
            const auto inFile = keys("file", 0, 12);
            const auto logged = storeWithLog(store, packageFile(store.file), path, inFile,
                { keys("one", 0, 30), keys("two", 0, 30), keys("three", 0, 30) });
            flipBits(path + "-wal", at, 0x08);
            EXPECT_FALSE(DatabaseManager::openUserStores().has_value());
            const std::set<std::string> found = keysIn(store, path);
            std::set<std::string> expected(inFile.begin(), inFile.end());
            for (std::size_t t = 0; t < logged.size(); ++t) {
                if (t != damaged)
                    expected.insert(logged[t].keys.begin(), logged[t].keys.end());
            }
            for (const std::string& key : expected)
                EXPECT_TRUE(found.count(key)) << key << " is not in the store";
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
            const auto refusal = openStoresExpecting(c.refused, store.file);
            if (!refusal)
                continue;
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

// What makes a file the program's store, tried over every table of the
// package's copy: the main store keeps the two tables that every release of
// it holds (without either it is refused, naming it, and left as it is;
// without any other it is an older store that the start completes), and the
// plug-ins' store, whose tables came with their plug-ins, keeps one of them
// at least (any one alone will do; none is refused).
TEST(StoreAdmission, AStoreIsTheProgramsByTheTablesEveryReleaseOfItHolds)
{
    const std::set<std::string> everyRelease { "calendar", "schedule" };
    for (const UserStore& store : kUserStores) {
        const bool main = std::string(store.file) == DatabaseManager::kCalDaymarkFile;
        std::vector<std::string> tables;
        {
            SqliteDatabase package(packageFile(store.file));
            ASSERT_TRUE(package.open(SqliteDatabase::OpenMode::ReadOnly));
            auto rows = package.executeQuery(
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
            while (rows.next())
                tables.push_back(rows.stringForColumn("name"));
        }
        ASSERT_GE(tables.size(), 5u) << store.file;
        struct Case {
            std::string name;
            std::vector<std::string> dropped;
            bool refused;
        };
        std::vector<Case> cases;
        for (const std::string& table : tables) {
            cases.push_back({ "without " + table, { table }, main && everyRelease.count(table) > 0 });
            std::vector<std::string> others;
            for (const std::string& other : tables) {
                if (other != table)
                    others.push_back(other);
            }
            cases.push_back({ "with " + table + " alone", others, main });
        }
        cases.push_back({ "with none of its tables", tables, true });
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(store.file) + " " + c.name);
            test::TestWorld launch;
            const std::string path = documentsFile(store.file);
            fs::copy_file(packageFile(store.file), path);
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
            {
                SqliteDatabase db(path);
                ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
                ASSERT_TRUE(db.executeStatements("PRAGMA journal_mode=DELETE"));
                for (const std::string& table : c.dropped)
                    ASSERT_TRUE(db.executeStatements("DROP TABLE \"" + table + "\""));
            }
            const std::string before = fileBytes(path);
            const auto refusal = openStoresExpecting(c.refused, store.file);
            if (!refusal)
                continue;
            for (const std::string& table : c.dropped) {
                if (main && everyRelease.count(table))
                    EXPECT_NE(refusal->problem.find(table), std::string::npos) << refusal->problem;
            }
            EXPECT_TRUE(fileBytes(path) == before) << "nothing is written into it";
        }
    }
}

// A store of the user's reached outside DatabaseManager (the safe period's
// notes) goes through the same checks: none there passes and nothing is
// made; its own store passes and is marked as the program's; another
// program's file or a store lacking its table is refused and left as it is.
// A hot rollback journal beside a store (one SQLite puts back as it opens
// the file, whatever database it is of, and stops putting back at its first
// record that fails) is judged before the store is opened: the store's own
// is left to SQLite; another database's is kept aside with the file and
// the store stays as its file holds it; a damaged one is kept aside and
// every page whose record passes is put back, so that the store holds more
// of its committed rows than SQLite's replay leaves, and no row of the
// unfinished transaction that SQLite would not leave either.
TEST(StoreAdmission, AHotJournalNotWhollyTheStoresIsKeptAsideAndItsSoundPagesComeBack)
{
    enum class Fault { None, AnotherDatabases, DamagedFirstRecord, DamagedMagic, DamagedSeed, DamagedCount };
    struct Case {
        const char* name;
        Fault fault;
        bool keptAside;
        // Every committed row is back (else: more than SQLite's replay).
        bool whole;
    };
    const Case cases[] = {
        { "the store's own journal", Fault::None, false, true },
        { "another database's journal", Fault::AnotherDatabases, true, true },
        { "a damaged first record", Fault::DamagedFirstRecord, true, false },
        { "a damaged magic", Fault::DamagedMagic, true, true },
        { "a damaged checksum seed", Fault::DamagedSeed, true, true },
        { "a record count damaged lower", Fault::DamagedCount, true, true },
    };
    for (const UserStore& store : kUserStores) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(store.file) + ", " + c.name);
            test::TestWorld launch;
            const auto stores = storesOfDatabaseManager();
            const auto own = std::find_if(
                stores.begin(), stores.end(), [&](const UserStoreFile& f) { return std::string(f.name) == store.file; });
            ASSERT_NE(own, stores.end());
            const std::string path = documentsFile(store.file);
            fs::create_directories(fs::path(path).parent_path());
            const auto committed = keys("kept", 0, 300);
            const auto records = test::storeWithHotJournal(store, packageFile(store.file), path, committed,
                c.fault == Fault::AnotherDatabases ? std::vector<std::string> {} : keys("unfinished", 0, 300));
            ASSERT_TRUE(c.fault == Fault::AnotherDatabases || records.size() > 2);
            const std::string journal = path + "-journal";
            switch (c.fault) {
            case Fault::None:
                break;
            case Fault::AnotherDatabases:
                test::placeAnotherDatabasesJournal(path);
                break;
            case Fault::DamagedFirstRecord:
                flipBits(journal, records.front().end - 200, 0x10);
                break;
            case Fault::DamagedMagic:
                flipBits(journal, 3, 0x04);
                break;
            case Fault::DamagedSeed:
                flipBits(journal, 13, 0x20);
                break;
            case Fault::DamagedCount: {
                // The header counts one record fewer than it holds.
                const std::string bytes = fileBytes(journal);
                const std::uint32_t count = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[11]))
                    | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[10])) << 8;
                ASSERT_GT(count, 1u);
                flipBits(journal, 11, static_cast<unsigned char>((count ^ (count - 1)) & 0xff));
                break;
            }
            }
            // What SQLite makes of the file and its journal alone.
            std::set<std::string> replayed;
            {
                const std::string copy = path + ".sqlite-replay";
                fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
                fs::copy_file(journal, copy + "-journal", fs::copy_options::overwrite_existing);
                test::RollbackConnection db(copy);
                replayed = db.column(std::string("SELECT uuid FROM ") + store.table);
            }
            const FileAdmission admission
                = admitStoreFile(path, own->name, own->own, true, World::current().clock().now());
            EXPECT_FALSE(admission.refusal.has_value()) << admission.refusal->problem;
            EXPECT_EQ(keptAside(path).size(), c.keptAside ? 1u : 0u);
            ASSERT_EQ(admission.repair.has_value(), c.keptAside);
            if (c.keptAside) {
                EXPECT_EQ(admission.repair->outcome, DatabaseRepair::Outcome::LogSetAside);
                EXPECT_EQ(admission.repair->foreignLog, c.fault == Fault::AnotherDatabases) << admission.repair->problem;
                EXPECT_FALSE(fs::exists(journal)) << "the journal is aside, and put back no more";
                EXPECT_TRUE(fs::exists(keptAside(path).front() + "-journal"));
            }
            EXPECT_FALSE(SqliteDatabase::damageOf(path, SqliteDatabase::DamageCheck::WholeFile).has_value());
            std::set<std::string> now;
            {
                test::RollbackConnection db(path);
                now = db.column(std::string("SELECT uuid FROM ") + store.table);
            }
            const std::set<std::string> all(committed.begin(), committed.end());
            std::set<std::string> kept;
            std::set_intersection(now.begin(), now.end(), all.begin(), all.end(), std::inserter(kept, kept.end()));
            if (c.whole) {
                EXPECT_EQ(now, all);
            } else {
                std::set<std::string> replayedKept;
                std::set_intersection(replayed.begin(), replayed.end(), all.begin(), all.end(),
                    std::inserter(replayedKept, replayedKept.end()));
                EXPECT_GT(kept.size(), replayedKept.size());
                EXPECT_TRUE(std::includes(kept.begin(), kept.end(), replayedKept.begin(), replayedKept.end()));
                for (const auto& key : now)
                    EXPECT_TRUE(all.contains(key) || replayed.contains(key)) << key;
            }
        }
    }
}

TEST(StoreAdmission, AStoreReachedOtherwiseIsCheckedAsTheMainStoresAre)
{
    struct Case {
        const char* name;
        // Puts a file at path, or nothing.
        std::function<void(const std::string& path)> make;
        std::optional<StoreRefusal::Kind> refused;
        // What the case needs that not every machine has.
        bool needsRoot { false };
    };
    const auto ownStore = [](const std::string& path) {
        SqliteDatabase db(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeStatements("CREATE TABLE SafePeriodNote (Id INTEGER PRIMARY KEY, note text);"
                                         "INSERT INTO SafePeriodNote (note) VALUES ('记')"));
    };
    const Case cases[] = {
        { "no file", [](const std::string&) {}, std::nullopt },
        { "its own store", ownStore, std::nullopt },
        // Root's SQLite would give a shared memory it opens to the store's
        // owner, and remove it at the end.
        { "its own store, with another user's shared memory beside it",
            [&](const std::string& path) {
                ownStore(path);
                const std::string shm = path + "-shm";
                std::ofstream(shm, std::ios::binary) << std::string(32768, '\0');
                ASSERT_EQ(::chown(shm.c_str(), test::kOtherUser, test::kOtherUser), 0);
            },
            StoreRefusal::Kind::CannotOpen, true },
        { "another program's database", [](const std::string& path) { test::replaceWithAnotherProgramsDatabase(path); },
            StoreRefusal::Kind::NotOwn },
        { "a pipe at its path", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
            StoreRefusal::Kind::CannotOpen },
        { "a link to a store elsewhere, beside its log",
            [](const std::string& path) {
                std::ofstream(path + "-shm") << "";
                fs::create_symlink(path + ".elsewhere", path + "-wal");
            },
            StoreRefusal::Kind::CannotOpen },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!test::canRunHere(c.name,
                c.needsRoot && !test::canPlayAnotherUser() ? "only root can make files of "
                                                             "another user's"
                                                           : nullptr))
            continue;
        test::TestWorld launch;
        const std::string path = World::current().cachesPath() + "/notes-of-a-plug-in.sqlite";
        fs::create_directories(fs::path(path).parent_path());
        c.make(path);
        const bool there = fs::exists(path);
        // A pipe is never opened, here either: it would wait for a writer.
        auto bytes = [&] { return fs::is_regular_file(path) ? fileBytes(path) : std::string(); };
        const std::string before = bytes();
        const auto refusal = admitStoreAt(path, "notes-of-a-plug-in.sqlite", { { "SafePeriodNote" }, {} });
        EXPECT_EQ(fs::exists(path), there) << "nothing is made";
        if (!c.refused) {
            EXPECT_FALSE(refusal.has_value()) << refusal->problem;
            if (there) {
                SqliteDatabase db(path);
                ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadOnly));
                auto rows = db.executeQuery("PRAGMA application_id");
                ASSERT_TRUE(rows.next());
                EXPECT_EQ(rows.integerForColumnIndex(0), std::optional<std::int64_t>(kStoreApplicationId));
            }
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind, *c.refused) << refusal->problem;
        EXPECT_TRUE(bytes() == before) << "nothing is written into it";
        struct stat shm { };
        if (c.needsRoot) {
            ASSERT_EQ(::lstat((path + "-shm").c_str(), &shm), 0) << "another user's file is not removed";
            EXPECT_EQ(shm.st_uid, test::kOtherUser) << "nor taken over";
        }
    }
}

}
}
