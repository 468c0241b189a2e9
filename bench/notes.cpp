// The note store's three sorted reads over 5,000 notes: the notes for
// today's page and the open and done lists, each converted into records and
// sorted in their natural order. Beside each, the floor: the same statement
// with the same bound values run on a bare SQLite connection to the same
// file, stepping every row and reading every column. The goal is to stay
// within twice the floor, sorting included.

#include "bench/BareSqlite.h"
#include "bench/BenchHome.h"
#include "bench/PageFaults.h"
#include "bench/Seeding.h"
#include "notes/NoteManager.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using daymark::NoteManager;
using daymark::bench::readAllRows;

constexpr int kNotes = 5000;
constexpr double kNow = 1356055200.0; // 2012-12-21 10:00 Beijing time
constexpr std::int64_t kTodayMs = 1356019200000; // 00:00 of that day
constexpr std::int64_t kDayMs = 86400000;
constexpr int kRecentDays = 3;

// A home whose note table holds kNotes notes: a third important, deadlines
// spread over two months around today (every fifth note has none), half of
// them done at some time in the last ten days, one in twenty deleted.
class NoteBench {
public:
    NoteBench()
        : m_home(std::make_shared<daymark::VirtualClock>(kNow))
        , m_store(std::make_unique<NoteManager>())
    {
        daymark::bench::seed(m_home.mainFile(), [](sqlite3* db) {
            daymark::bench::insertRows(db,
                "INSERT INTO note (owner_id, created, modified, sync_state, title, state, priority, finish_time, "
                "deadline, tags, seq, uuid) VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?, NULL, 0, ?)",
                kNotes, [](sqlite3_stmt* insert, int i) {
                    std::int64_t modified = kTodayMs - (i * 7919LL % 1000) * 60000;
                    bool done = i % 2 == 1;
                    std::int64_t deadline = i % 5 == 0 ? 0 : kTodayMs + (i * 31 % 60 - 30) * kDayMs;
                    std::string title = "笔记 " + std::to_string(i) + " 买菜 做饭 写日记";
                    std::string uuid = NoteManager::createUUID();
                    sqlite3_bind_int64(insert, 1, modified);
                    sqlite3_bind_int64(insert, 2, modified);
                    if (i % 20 == 7)
                        sqlite3_bind_text(insert, 3, "D", -1, SQLITE_STATIC);
                    else if (i % 3 == 0)
                        sqlite3_bind_text(insert, 3, "O", -1, SQLITE_STATIC);
                    else
                        sqlite3_bind_null(insert, 3);
                    sqlite3_bind_text(insert, 4, title.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_int(insert, 5, done ? 1 : 0);
                    sqlite3_bind_int(insert, 6, i % 3 == 1 ? 1 : 0);
                    sqlite3_bind_int64(insert, 7, done ? kTodayMs - (i % 10) * kDayMs + 3600000 : 0);
                    sqlite3_bind_int64(insert, 8, deadline);
                    sqlite3_bind_text(insert, 9, uuid.c_str(), -1, SQLITE_TRANSIENT);
                });
        });
    }
    ~NoteBench() { m_store.reset(); }

    NoteManager& store() { return *m_store; }
    // A bare connection to the same file, in the same journal mode.
    sqlite3* open() const { return daymark::bench::openBare(m_home.mainFile()); }

private:
    daymark::bench::BenchHome m_home;
    std::unique_ptr<NoteManager> m_store;
};


// The rows of the last read, and the page faults per read over the timed
// loop: the same rows on both sides, and what each side's memory costs.
void countRows(benchmark::State& state, std::size_t rows, const daymark::bench::PageFaults& faults)
{
    if (rows == 0)
        state.SkipWithError("no notes were read: is the package (Daymark.app) built?");
    state.counters["rows"] = static_cast<double>(rows);
    faults.report(state);
}

// The floor of one statement, with bind() giving it the store's values.
void runFloor(benchmark::State& state, const char* sql, void (*bind)(sqlite3_stmt*))
{
    NoteBench bench;
    sqlite3* db = bench.open();
    std::size_t rows = 0;
    const daymark::bench::PageFaults faults;
    for (auto _ : state) {
        // Prepared per run, as the store prepares per call.
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        bind(statement);
        rows = readAllRows(statement);
        sqlite3_finalize(statement);
    }
    countRows(state, rows, faults);
    sqlite3_close(db);
}

void bindDeleted(sqlite3_stmt* statement)
{
    sqlite3_bind_text(statement, 1, "D", -1, SQLITE_STATIC);
}

template<class Read>
void runStore(benchmark::State& state, Read read)
{
    NoteBench bench;
    std::size_t rows = 0;
    const daymark::bench::PageFaults faults;
    for (auto _ : state) {
        auto notes = read(bench.store());
        rows = notes.size();
        benchmark::DoNotOptimize(notes);
    }
    countRows(state, rows, faults);
}

constexpr const char* kTodayPageSql
    = "SELECT * FROM note WHERE (priority=1 OR (deadline<? AND deadline!=0)) AND (sync_state!=? OR sync_state is "
      "NULL) AND((state=1 AND finish_time >= ?) OR state=0)";
constexpr const char* kUnfinishedSql = "SELECT * FROM note WHERE state=0 AND (sync_state!=? OR sync_state is NULL) "
                                       "ORDER BY priority DESC,modified DESC";
constexpr const char* kFinishedSql = "SELECT * FROM note WHERE state=1 AND (sync_state!=? OR sync_state is NULL) "
                                     "ORDER BY priority DESC,modified DESC";

void BM_TodayPageNotes(benchmark::State& state)
{
    runStore(state, [](NoteManager& store) { return store.getShowOnCalendarNotes(true, true, kRecentDays); });
}
BENCHMARK(BM_TodayPageNotes)->Unit(benchmark::kMicrosecond);

void BM_TodayPageFloor(benchmark::State& state)
{
    runFloor(state, kTodayPageSql, [](sqlite3_stmt* statement) {
        sqlite3_bind_int64(statement, 1, kTodayMs + kRecentDays * kDayMs);
        sqlite3_bind_text(statement, 2, "D", -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, 3, kTodayMs);
    });
}
BENCHMARK(BM_TodayPageFloor)->Unit(benchmark::kMicrosecond);

void BM_UnfinishedNotes(benchmark::State& state)
{
    runStore(state, [](NoteManager& store) { return store.getAllUnfinishedNotes(); });
}
BENCHMARK(BM_UnfinishedNotes)->Unit(benchmark::kMicrosecond);

void BM_UnfinishedFloor(benchmark::State& state)
{
    runFloor(state, kUnfinishedSql, bindDeleted);
}
BENCHMARK(BM_UnfinishedFloor)->Unit(benchmark::kMicrosecond);

void BM_FinishedNotes(benchmark::State& state)
{
    runStore(state, [](NoteManager& store) { return store.getAllFinishedNotes(); });
}
BENCHMARK(BM_FinishedNotes)->Unit(benchmark::kMicrosecond);

void BM_FinishedFloor(benchmark::State& state)
{
    runFloor(state, kFinishedSql, bindDeleted);
}
BENCHMARK(BM_FinishedFloor)->Unit(benchmark::kMicrosecond);

}
