#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/StoreAdmission.h"
#include "platform/foundation/LogMark.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/WriteAheadLog.h"
#include "tests/support/StoreFaults.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace daymark {
namespace {

namespace fs = std::filesystem;
using test::UserStore;

// Where a run of the writer is stopped: at the n-th time a log's mark is
// synced before its header, or its header written, or right after the n-th
// commit returned, or by the test's SIGKILL from outside after it has heard
// of n commits.
enum class StopAt { MarkWritten, HeaderWritten, CommitReturned, FromOutside };

struct WriterRun {
    std::uint32_t seed;
    const UserStore* store;
    StopAt stop;
    int n;
};

WriterRun runOfSeed(std::uint32_t seed)
{
    std::mt19937 random(seed);
    const UserStore* store = &test::kUserStores[random() % std::size(test::kUserStores)];
    const StopAt stop = static_cast<StopAt>(random() % 4);
    const int n = stop == StopAt::MarkWritten || stop == StopAt::HeaderWritten ? 1 + static_cast<int>(random() % 6)
                                                                                : 1 + static_cast<int>(random() % 90);
    return { seed, store, stop, n };
}

std::string keyOf(int commit, int row)
{
    return "c" + std::to_string(commit) + "-" + std::to_string(row);
}

// The writer, in a forked child: opens the store as the program does (and
// marks it), then commits transactions of random sizes and between them
// checkpoints in every mode and closes and opens its connection again (so
// that the log begins anew, with salts drawn afresh or one more), telling
// `report` of each commit once it returned. It never ends but by SIGKILL.
[[noreturn]] void writeUntilKilled(const WriterRun& run, const std::string& path, int report)
{
    std::mt19937 random(run.seed ^ 0x9e3779b9u);
    int steps = 0;
    if (run.stop == StopAt::MarkWritten || run.stop == StopAt::HeaderWritten) {
        const LogHeaderStep at
            = run.stop == StopAt::MarkWritten ? LogHeaderStep::MarkWritten : LogHeaderStep::HeaderWritten;
        setLogHeaderHook([at, n = run.n, &steps](LogHeaderStep step, const std::string&) {
            if (step == at && ++steps == n)
                ::raise(SIGKILL);
        });
    }
    auto db = std::make_unique<SqliteDatabase>(path);
    if (!db->open(SqliteDatabase::OpenMode::ReadWrite) || !stampStore(*db))
        ::_exit(2);
    const char* checkpoints[] = { "PRAGMA wal_checkpoint(PASSIVE)", "PRAGMA wal_checkpoint(FULL)",
        "PRAGMA wal_checkpoint(RESTART)", "PRAGMA wal_checkpoint(TRUNCATE)" };
    for (int commit = 0; commit < 400; ++commit) {
        const unsigned choice = random() % 100;
        if (choice < 8) {
            db = std::make_unique<SqliteDatabase>(path);
            if (!db->open(SqliteDatabase::OpenMode::ReadWrite))
                ::_exit(3);
        } else if (choice < 20) {
            db->executeStatements(checkpoints[random() % std::size(checkpoints)]);
        }
        const int rows = 1 + static_cast<int>(random() % 12);
        if (!db->beginTransaction())
            ::_exit(4);
        for (int row = 0; row < rows; ++row) {
            if (!db->executeUpdate(run.store->insert, { Value(keyOf(commit, row)) }))
                ::_exit(5);
        }
        if (!db->commit())
            ::_exit(6);
        const int told[2] = { commit, rows };
        if (::write(report, told, sizeof told) != static_cast<ssize_t>(sizeof told))
            ::_exit(7);
        if (run.stop == StopAt::CommitReturned && commit + 1 == run.n)
            ::raise(SIGKILL);
    }
    ::raise(SIGKILL);
    ::_exit(8);
}

// Every commit the writer heard return, as its keys; whether it died by
// SIGKILL.
bool runWriter(const WriterRun& run, const std::string& path, std::set<std::string>& committed)
{
    int pipes[2];
    if (::pipe(pipes) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipes[0]);
        writeUntilKilled(run, path, pipes[1]);
    }
    ::close(pipes[1]);
    int heard = 0;
    int told[2];
    auto take = [&] {
        for (int row = 0; row < told[1]; ++row)
            committed.insert(keyOf(told[0], row));
        ++heard;
    };
    while (::read(pipes[0], told, sizeof told) == static_cast<ssize_t>(sizeof told)) {
        take();
        if (run.stop == StopAt::FromOutside && heard == run.n)
            ::kill(child, SIGKILL);
    }
    ::close(pipes[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The number a store's header bears (its user version), from the file's
// own bytes.
std::int32_t numberInFile(const std::string& path)
{
    const std::string bytes = test::fileBytes(path);
    if (bytes.size() < 64)
        return 0;
    std::uint32_t value = 0;
    for (int i = 60; i < 64; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(value);
}

// A writer of the program's, stopped by SIGKILL at any point (between a
// log's mark and its header, right after a commit, or anywhere from
// outside), never leaves its own log looking like another database's: the
// next start sets nothing aside, refuses nothing, and holds every commit
// that returned. Most of the runs end with a log that the mark vouches
// for, so that the salts are what is judged, not the structure alone.
TEST(OwnLog, AWriterKilledAtAnyPointLeavesItsCommittedWorkAndNothingSetAside)
{
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
        seeds.push_back(seed);
    int judgedBySalts = 0;
    for (const std::uint32_t seed : seeds) {
        const WriterRun run = runOfSeed(seed);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + run.store->file + ", stop "
            + std::to_string(static_cast<int>(run.stop)) + " at " + std::to_string(run.n));
        test::TestWorld launch;
        const std::string path = World::current().documentsPath() + "/" + run.store->file;
        fs::copy_file(NSBundle::mainBundle().resourcePath() + "/" + run.store->file, path);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

        std::set<std::string> committed;
        ASSERT_TRUE(runWriter(run, path, committed));
        const WriteAheadLogReading log = readWriteAheadLog(path + "-wal");
        const std::optional<LogMark> mark = readLogMark(path);
        if (log.framesReplayed > 0 && mark && mark->number != 0 && mark->number == numberInFile(path)) {
            EXPECT_TRUE(mark->names(log.salt1, log.salt2)) << "the mark names the log the writer left";
            ++judgedBySalts;
        }

        const auto refusal = DatabaseManager::openUserStores();
        EXPECT_FALSE(refusal.has_value()) << refusal->problem;
        for (const DatabaseRepair& repair : DatabaseManager::takeRepairs())
            ADD_FAILURE() << "set aside or repaired: " << repair.fileName << ": " << repair.problem;
        const std::set<std::string> found = test::keysIn(*run.store, path);
        for (const std::string& key : committed)
            EXPECT_TRUE(found.count(key)) << key << " was committed and is not in the store";
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();
    }
    EXPECT_GE(judgedBySalts, static_cast<int>(seeds.size()) / 4);
}

}
}
