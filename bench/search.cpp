// The search screen's keyword search over 10,000 schedules and 2,000 notes:
// the schedules whose title or description holds the keyword and the notes
// whose title holds it, read into records through the calendar store and
// the note store. Beside each, the floor: the same LIKE statement with the
// same bound values on a bare SQLite connection to the same file, stepping
// every row and reading every column. The goal is to stay within 1.5 times
// the floor.

#include "bench/BareSqlite.h"
#include "bench/BenchWorld.h"
#include "bench/Seeding.h"
#include "notes/NoteManager.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using daymark::NoteManager;
using daymark::bench::readAllRows;

constexpr int kSchedules = 10000;
constexpr int kNotes = 2000;
constexpr double kNow = 1356055200.0; // 2012-12-21 10:00 Beijing time
constexpr std::int64_t kNowMs = 1356055200000;
constexpr const char* kKeyword = "项目";

constexpr const char* kScheduleSql = "SELECT * FROM schedule WHERE (title LIKE ? OR description LIKE ?) AND "
                                     "(sync_state IS NULL OR sync_state != ?)";
constexpr const char* kNoteSql = "SELECT * FROM note WHERE title LIKE ? AND (sync_state!=? OR sync_state is NULL)";

// Binds every value of one insert in order; text as UTF-8, empty text as
// NULL.
void bindAll(
    sqlite3_stmt* insert, std::initializer_list<std::string> texts, std::initializer_list<std::int64_t> numbers)
{
    int index = 1;
    for (std::int64_t number : numbers)
        sqlite3_bind_int64(insert, index++, number);
    for (const std::string& text : texts) {
        if (text.empty())
            sqlite3_bind_null(insert, index++);
        else
            sqlite3_bind_text(insert, index++, text.c_str(), -1, SQLITE_TRANSIENT);
    }
}

constexpr const char* kScheduleInsertSql
    = "INSERT INTO schedule (calendar_id, created, modified, start_time, allday_event, repeat_frequency, title, "
      "description, location, sync_state, uuid) VALUES (1, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)";
constexpr const char* kNoteInsertSql
    = "INSERT INTO note (owner_id, created, modified, state, priority, deadline, finish_time, seq, title, "
      "sync_state, uuid) VALUES (0, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?)";

// The values of schedule i and of note i, as the home below holds them.
void bindSchedule(sqlite3_stmt* insert, int i)
{
    const std::string n = std::to_string(i);
    const std::string title = i % 10 == 3 ? "项目评审 " + n : "开会 " + n + " 讨论季度计划";
    const std::string description = i % 20 == 11 ? "带上项目资料" : i % 2 == 0 ? "会议室 A" : "";
    bindAll(insert, { title, description, "公司", i % 20 == 7 ? "D" : "N", NoteManager::createUUID() },
        { kNowMs, kNowMs, kNowMs + (i % 400 - 200) * 86400000LL, i % 4 == 0 });
}

void bindNote(sqlite3_stmt* insert, int i)
{
    const std::string n = std::to_string(i);
    const std::string title = i % 8 == 5 ? "写项目周报 " + n : "买菜 " + n + " 做饭 写日记";
    bindAll(insert, { title, i % 20 == 7 ? "D" : "", NoteManager::createUUID() },
        { kNowMs, kNowMs, i % 2, i % 3 == 1, i % 5 == 0 ? 0 : kNowMs + (i % 60 - 30) * 86400000LL });
}

// A home whose schedule table holds kSchedules schedules and whose note
// table holds kNotes notes. One schedule in ten has the keyword in its
// title and one in twenty in its description; one note in eight has it in
// its title; one row in twenty of each is marked deleted.
class SearchBench {
public:
    SearchBench()
        : m_world(std::make_shared<daymark::VirtualClock>(kNow))
    {
        daymark::bench::seed(m_world.mainFile(), [](sqlite3* db) {
            daymark::bench::insertRows(db, kScheduleInsertSql, kSchedules, bindSchedule);
            daymark::bench::insertRows(db, kNoteInsertSql, kNotes, bindNote);
        });
        m_notes = std::make_unique<NoteManager>();
    }
    ~SearchBench() { m_notes.reset(); }

    daymark::CalendarManager& schedules() { return m_world.manager(); }
    NoteManager& notes() { return *m_notes; }
    // A bare connection to the same file, with the stores' pragmas.
    sqlite3* open() const { return daymark::bench::openBare(m_world.mainFile()); }

private:
    daymark::bench::BenchWorld m_world;
    std::unique_ptr<NoteManager> m_notes;
};


// Prepared per run, as the stores prepare per call.
std::size_t floorOf(sqlite3* db, const char* sql, int patterns)
{
    const std::string pattern = std::string("%") + kKeyword + "%";
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    int index = 1;
    for (; index <= patterns; ++index)
        sqlite3_bind_text(statement, index, pattern.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, index, "D", -1, SQLITE_STATIC);
    const std::size_t rows = readAllRows(statement);
    sqlite3_finalize(statement);
    return rows;
}

void countRows(benchmark::State& state, std::size_t rows)
{
    if (rows == 0)
        state.SkipWithError("nothing was found: is the package (Daymark.app) built?");
    state.counters["rows"] = static_cast<double>(rows);
}

// Through which stores one search of the screen reads.
struct Search {
    bool schedules;
    bool notes;
};

void searchStores(benchmark::State& state, Search search)
{
    SearchBench bench;
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        if (search.schedules) {
            auto schedules = bench.schedules().searchScheduleByKeyword(kKeyword);
            rows += schedules.size();
            benchmark::DoNotOptimize(schedules);
        }
        if (search.notes) {
            auto notes = bench.notes().searchNoteByKeyword(kKeyword);
            rows += notes.size();
            benchmark::DoNotOptimize(notes);
        }
    }
    countRows(state, rows);
}

void searchFloor(benchmark::State& state, Search search)
{
    SearchBench bench;
    sqlite3* db = bench.open();
    std::size_t rows = 0;
    for (auto _ : state)
        rows = (search.schedules ? floorOf(db, kScheduleSql, 2) : 0) + (search.notes ? floorOf(db, kNoteSql, 1) : 0);
    sqlite3_close(db);
    countRows(state, rows);
}

// A search's store run and its floor, under the names they are reported by.
void registerSearch(const char* storesName, const char* floorName, Search search)
{
    benchmark::RegisterBenchmark(storesName, searchStores, search)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(floorName, searchFloor, search)->Unit(benchmark::kMicrosecond);
}

const bool kRegistered = [] {
    registerSearch("BM_SearchBothStores", "BM_SearchBothFloor", { .schedules = true, .notes = true });
    registerSearch("BM_ScheduleSearch", "BM_ScheduleSearchFloor", { .schedules = true, .notes = false });
    registerSearch("BM_NoteSearch", "BM_NoteSearchFloor", { .schedules = false, .notes = true });
    return true;
}();

}
