#include "Library/CalendarLib/DatabaseManager.h"
#include "tests/support/AnotherUser.h"
#include "tests/support/DaymarkProgram.h"
#include "tests/support/StoreFaults.h"
#include "tests/support/UnderCI.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace daymark {
namespace {

namespace fs = std::filesystem;
using test::fileBytes;
using test::keys;
using test::keysIn;
using test::kUserStores;
using test::LoggedTransaction;
using test::Program;
using test::TemporaryFolder;
using test::UserStore;

std::string packageFile(const char* name)
{
    const char* bundle = std::getenv("DAYMARK_BUNDLE");
    return std::string(bundle ? bundle : "") + "/" + name;
}

// The tables of the package's file, which a store the program runs with must
// hold (the start makes those an older store lacks).
std::set<std::string> tablesOf(const std::string& path)
{
    std::set<std::string> tables;
    SqliteDatabase db(path);
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return tables;
    auto rows = db.executeQuery("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (rows.next())
        tables.insert(rows.stringForColumn("name"));
    return tables;
}

bool holdsChinese(const std::string& text)
{
    // The lead byte of a three-byte UTF-8 sequence of the CJK block.
    for (unsigned char c : text) {
        if (c >= 0xe4 && c <= 0xe9)
            return true;
    }
    return false;
}

// One start of the program on a home whose stores an earlier run left, and
// what it did: ran (its window showed; then it is ended as a close ends it)
// or refused (it ended without a window).
struct Start {
    bool ran { false };
    int status { -1 };
    std::string errors;
    std::string dialog;
};

Start startOn(const std::string& home, const std::string& readOnlyMount = {})
{
    const std::string dialog = home + ".dialog";
    Start start;
    {
        // Without root's power to pass over a file's mode, as a user runs it.
        Program program(home,
            { .withoutOpeningEveryFile = ::geteuid() == 0,
                .environment = { "DAYMARK_TEST_DIALOG=" + dialog },
                .readOnlyMount = readOnlyMount });
        start.ran = program.waitForFirstFrame();
        if (start.ran)
            ::kill(program.pid(), SIGTERM);
        start.status = program.exitStatus();
        start.errors = program.errors();
    }
    start.dialog = test::readFile(dialog);
    return start;
}

// The store whose file is at path.
const UserStore& storeAt(const std::string& path)
{
    const std::string file = fs::path(path).filename().string();
    return *std::find_if(
        std::begin(kUserStores), std::end(kUserStores), [&](const UserStore& s) { return file == s.file; });
}

// A fault of a store, put on the home after the stores are made; what it
// leaves the test to expect of the rows.
struct Fault {
    const char* name;
    // Whether the store is made with transactions left in its log.
    bool logged;
    // Applies the fault to the store at path (its transactions, when
    // logged); `random` picks where a damage falls.
    std::function<void(const std::string& path, const std::vector<LoggedTransaction>&, std::mt19937& random)> apply;
    // Whether the start must refuse it (else run with it mended).
    bool refused;
    // Whether the log's rows are another database's (none to find).
    bool foreignLog { false };
    const char* needs { nullptr };
    // The store's folder is a read-only mount for the program.
    bool readOnlyMount { false };
    // What the dialog of a refused start says of it.
    const char* words { nullptr };
};

const std::vector<Fault>& faults()
{
    static const std::vector<Fault> all = {
        // The program narrows its own folders to 0700 at every start, so
        // a folder is read-only only as a mount is.
        { "a folder on a read-only mount", false, [](const std::string&, const auto&, std::mt19937&) {}, true, false,
            "only root can mount a folder read-only", true, "只能读取" },
        { "a read-only file", false,
            [](const std::string& path, const auto&, std::mt19937&) { ::chmod(path.c_str(), 0400); }, true, false,
            nullptr, false, "只能读取" },
        { "another program's database", false,
            [](const std::string& path, const auto&, std::mt19937&) { test::replaceWithAnotherProgramsDatabase(path); },
            true, false, nullptr, false, "不是 Daymark 的数据库" },
        { "another database's log, pages of another size", true,
            [](const std::string& path, const auto&, std::mt19937&) {
                fs::copy_file(test::foreignDatabaseLog(fs::path(path).parent_path().parent_path(), 1024), path + "-wal",
                    fs::copy_options::overwrite_existing);
            },
            false, true },
        { "another database's log, pages of the same size", true,
            [](const std::string& path, const auto&, std::mt19937&) { test::placeAnotherDatabasesLog(path); },
            false, true },
        { "the log of another copy of the program's store", true,
            [](const std::string& path, const auto&, std::mt19937&) {
                const UserStore& store = storeAt(path);
                fs::copy_file(test::otherStoreLog(
                                  fs::path(path).parent_path().parent_path(), store, packageFile(store.file), true),
                    path + "-wal", fs::copy_options::overwrite_existing);
            },
            false, true },
        { "a damaged frame of the log", true,
            [](const std::string& path, const std::vector<LoggedTransaction>& logged, std::mt19937& random) {
                test::damageLoggedFrame(path, logged, random);
            },
            false },
        { "a damaged log header", true,
            [](const std::string& path, const auto&, std::mt19937& random) { test::damageLogHeader(path, random); },
            false },
        { "another user's shared memory beside it (as root)", true,
            [](const std::string& path, const auto&, std::mt19937&) {
                const std::string shm = path + "-shm";
                std::ofstream(shm, std::ios::binary) << std::string(32768, '\0');
                ASSERT_EQ(::chown(shm.c_str(), test::kOtherUser, test::kOtherUser), 0);
            },
            true, false, "only root can make files of another user's here", false, "无法打开" },
    };
    return all;
}

// Kept rows of the property below that once failed: the store, the fault
// and the seed of where its damage fell.
struct Seeded {
    const char* file;
    const char* fault;
    unsigned seed;
};
const std::vector<Seeded> kKeptSeeds {
    // The last transaction splits the leaf that holds the rows of the
    // first two: they move onto a new page, whose frame is damaged.
    { "calDaymark.sqlite", "a damaged frame of the log", 3694265457u },
    // The lowest bit of the header's magic: the other byte order.
    { "calDaymark.sqlite", "a damaged log header", 5014u },
    { "plugins.sqlite", "a damaged log header", 5019u },
};

// The rule over every fault of every store of the user's: after the start,
// the store's rows are intact or brought back, and either the program runs
// with a store of its own that it can write, or it refused before any
// window, saying why in a dialog and on the error output, with nothing of
// the user's written to.
TEST(StoreRefusal, EveryFaultOfEveryStoreEndsInAWritableStoreOfItsOwnOrARefusalThatSaysWhy)
{
    std::vector<Seeded> runs = kKeptSeeds;
    const unsigned base = std::random_device {}();
    std::cout << "[ seed     ] " << base << "\n";
    for (const UserStore& store : kUserStores) {
        for (const Fault& fault : faults())
            runs.push_back({ store.file, fault.name, base + static_cast<unsigned>(runs.size()) });
    }
    for (const Seeded& run : runs) {
        const UserStore& store = *std::find_if(std::begin(kUserStores), std::end(kUserStores),
            [&](const UserStore& s) { return std::string(s.file) == run.file; });
        const Fault& fault = *std::find_if(
            faults().begin(), faults().end(), [&](const Fault& f) { return std::string(f.name) == run.fault; });
        SCOPED_TRACE(std::string(run.file) + ", " + run.fault + ", seed " + std::to_string(run.seed));
        const char* needs = fault.needs && ::geteuid() != 0 ? fault.needs : nullptr;
        if (!test::canRunHere(run.fault, needs))
            continue;
        TemporaryFolder folder;
        const std::string home = folder.path + "/home";
        const std::string documents = home + "/Documents";
        fs::create_directories(documents);
        fs::permissions(home, fs::perms::owner_all);
        fs::permissions(documents, fs::perms::owner_all);
        // Every store with rows in its file; the faulty one with three
        // transactions in its log too.
        std::set<std::string> expected;
        std::vector<LoggedTransaction> logged;
        for (const UserStore& each : kUserStores) {
            const bool faulty = &each == &store;
            const auto inFile = keys(std::string(each.table) + "-file", 0, 12);
            const auto made = storeWithLog(each, packageFile(each.file), documents + "/" + each.file, inFile,
                faulty && fault.logged ? std::vector<std::vector<std::string>> { keys("one", 0, 30), keys("two", 0, 30),
                    keys("three", 0, 30) }
                                       : std::vector<std::vector<std::string>> {});
            if (faulty) {
                logged = made;
                expected.insert(inFile.begin(), inFile.end());
            }
        }
        const std::string path = documents + "/" + store.file;
        const std::string logMade = fileBytes(path + "-wal");
        std::mt19937 random(run.seed);
        fault.apply(path, logged, random);
        const std::string logBefore = fileBytes(path + "-wal");
        const std::string fileBefore = fileBytes(path);
        // The committed transactions none of whose bytes the fault touched
        // are the user's work, to be found after the start; another
        // database's log holds none of it.
        for (const LoggedTransaction& t : logged) {
            const bool touched = logBefore.size() < t.end
                || logBefore.compare(t.begin, t.end - t.begin, logMade, t.begin, t.end - t.begin) != 0;
            if (!fault.foreignLog && !touched)
                expected.insert(t.keys.begin(), t.keys.end());
        }
        struct stat shm { };
        const bool shmBefore = ::lstat((path + "-shm").c_str(), &shm) == 0;

        const Start start = startOn(home, fault.readOnlyMount ? documents : std::string());
        // Undone so that the test can read and remove what is there.
        ::chmod(documents.c_str(), 0700);
        ::chmod(path.c_str(), 0600);
        if (fault.refused) {
            EXPECT_FALSE(start.ran) << start.errors;
            EXPECT_EQ(start.status, 1) << start.errors;
            EXPECT_NE(start.errors.find("not starting"), std::string::npos) << start.errors;
            EXPECT_NE(start.dialog.find("Daymark 未能启动"), std::string::npos) << start.dialog;
            EXPECT_TRUE(holdsChinese(start.dialog.substr(start.dialog.find('\n') + 1))) << start.dialog;
            if (fault.words)
                EXPECT_NE(start.dialog.find(fault.words), std::string::npos) << start.dialog;
            EXPECT_TRUE(fileBytes(path) == fileBefore) << "nothing is written into a refused store";
            EXPECT_TRUE(fileBytes(path + "-wal") == logBefore);
            struct stat after { };
            if (shmBefore) {
                ASSERT_EQ(::lstat((path + "-shm").c_str(), &after), 0) << "another user's file is not removed";
                EXPECT_EQ(after.st_uid, shm.st_uid) << "nor taken over";
            }
            continue;
        }
        EXPECT_TRUE(start.ran) << start.errors;
        EXPECT_EQ(start.status, 0) << start.errors;
        EXPECT_TRUE(start.dialog.empty()) << start.dialog;
        // A store of its own, which its user can write.
        for (const std::string& table : tablesOf(packageFile(store.file)))
            EXPECT_TRUE(tablesOf(path).count(table)) << table;
        EXPECT_TRUE(fs::status(path).permissions() == (fs::perms::owner_read | fs::perms::owner_write));
        const std::set<std::string> found = keysIn(store, path);
        for (const std::string& key : expected)
            EXPECT_TRUE(found.count(key)) << key << " is lost";
    }
}

// The stores of the user's that the start reaches outside the main and
// plug-ins' databases (the safe period's notes, the settings the sync
// shares with its server) are checked before any window as those are: one
// that is not the program's refuses the start with the dialog, naming it,
// and is left as it is; one of its own lets the program run.
TEST(StoreRefusal, TheOtherStoresOfTheUserAreCheckedBeforeAnyWindow)
{
    struct Case {
        const char* name;
        // The store's path in the home.
        const char* path;
        // Its table, when the file is the program's.
        const char* ownTable;
        const char* words;
    };
    const Case cases[] = {
        { "the safe period's notes, another program's file", "Library/Caches/safeperiod.sqlite", nullptr,
            "安全期记录数据库" },
        { "the safe period's notes, its own", "Library/Caches/safeperiod.sqlite", "SafePeriodNote", nullptr },
        // In the folder of the package's sync context ("daymark").
        { "the sync's settings, another program's file", "Library/Caches/daymark/config.sql", nullptr,
            "同步设置数据库" },
        { "the sync's settings, its own", "Library/Caches/daymark/config.sql", "config", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string home = folder.path + "/home";
        const std::string path = home + "/" + c.path;
        fs::create_directories(fs::path(path).parent_path());
        for (fs::path at = fs::path(path).parent_path(); at.string().size() >= home.size(); at = at.parent_path())
            fs::permissions(at, fs::perms::owner_all);
        {
            SqliteDatabase db(path);
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(db.executeStatements(std::string("PRAGMA journal_mode=DELETE; CREATE TABLE ")
                + (c.ownTable ? c.ownTable : "recipes") + " (Id INTEGER PRIMARY KEY, note TEXT)"));
        }
        const std::string before = fileBytes(path);
        const Start start = startOn(home);
        if (!c.words) {
            EXPECT_TRUE(start.ran) << start.errors;
            EXPECT_TRUE(start.dialog.empty()) << start.dialog;
            continue;
        }
        EXPECT_FALSE(start.ran) << start.errors;
        EXPECT_EQ(start.status, 1) << start.errors;
        EXPECT_NE(start.dialog.find("Daymark 未能启动"), std::string::npos) << start.dialog;
        EXPECT_NE(start.dialog.find(c.words), std::string::npos) << start.dialog;
        EXPECT_NE(start.errors.find(path), std::string::npos) << start.errors;
        EXPECT_TRUE(fileBytes(path) == before) << "nothing is written into it";
    }
}

}
}
