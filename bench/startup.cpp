// Start-up with a full home: the application delegate launched headless on
// a home that holds repeating schedules (stored and expanded) and notes,
// run until its loop is idle with the launch fade finished, and its first
// frame drawn. Counted: the SQL statements that every connection of the
// process started from launch to that frame, which must not grow with the
// schedules and notes the home holds, and the time it took (manual time:
// the copy of the seeded home into a fresh one is left out).
//
// Each size is seeded once into a template folder by a run that ends in
// order; every launch starts from a fresh copy of it, so each one is a
// first launch of that process on that home, after a clean exit, or (the
// third argument 0) after a run that was killed, whose start checks the
// whole main database. With DAYMARK_STARTUP_HOME set, the largest home is also left
// there, ready for `DAYMARK_HOME=... daymark --screenshot` under a tracer.

#include "Library/CalendarLib/DatabaseManager.h"
#include "bench/BenchHome.h"
#include "bench/BenchScreens.h"
#include "bench/LaunchedBenchApp.h"
#include "bench/Seeding.h"
#include "notes/NoteManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/host/Renderer.h"
#include "platform/ui/Animator.h"
#include "platform/ui/UIWindow.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace daymark;
namespace fs = std::filesystem;

constexpr double kNow = 1356055200.0; // 2012-12-21 10:00 Beijing time
constexpr std::int64_t kTodayMs = 1356019200000; // 00:00 of that day
constexpr std::int64_t kDayMs = 86400000;
// 2012-11-01 00:00 Beijing time: the schedules start over the 150 days
// from there, so that the month shown at launch is full of them.
constexpr double kFirstDay = 1351699200.0;

// notes notes with deadlines over two months around today (every fifth
// has none), half of them done.
void seedNotes(const std::string& mainFile, int notes)
{
    bench::seed(mainFile, [notes](sqlite3* db) {
        bench::insertRows(db,
            "INSERT INTO note (owner_id, created, modified, sync_state, title, state, priority, finish_time, "
            "deadline, tags, seq, uuid) VALUES (0, ?, ?, 'O', ?, ?, ?, ?, ?, NULL, 0, ?)",
            notes, [](sqlite3_stmt* insert, int i) {
                const std::int64_t modified = kTodayMs - (i * 7919LL % 1000) * 60000;
                const bool done = i % 2 == 1;
                const std::int64_t deadline = i % 5 == 0 ? 0 : kTodayMs + (i * 31 % 60 - 30) * kDayMs;
                const std::string title = "笔记 " + std::to_string(i);
                const std::string uuid = NoteManager::createUUID();
                sqlite3_bind_int64(insert, 1, modified);
                sqlite3_bind_int64(insert, 2, modified);
                sqlite3_bind_text(insert, 3, title.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(insert, 4, done ? 1 : 0);
                sqlite3_bind_int(insert, 5, i % 3 == 1 ? 1 : 0);
                sqlite3_bind_int64(insert, 6, done ? kTodayMs - (i % 10) * kDayMs + 3600000 : 0);
                sqlite3_bind_int64(insert, 7, deadline);
                sqlite3_bind_text(insert, 8, uuid.c_str(), -1, SQLITE_TRANSIENT);
            });
    });
}

// The Documents folder of a home holding that many schedules and notes,
// seeded once per size for the whole run.
const fs::path& seededDocuments(int schedules, int notes)
{
    static std::map<std::pair<int, int>, fs::path> made;
    auto found = made.find({ schedules, notes });
    if (found != made.end())
        return found->second;
    const fs::path folder = fs::temp_directory_path()
        / ("daymark-bench-startup-" + std::to_string(::getpid()) + "-" + std::to_string(schedules));
    fs::remove_all(folder);
    {
        bench::BenchHome home(std::make_shared<VirtualClock>(kNow), "-seed");
        RunLoop::main().becomeMainThread();
        bench::storeRepeatingSchedules(schedules, kFirstDay);
        seedNotes(home.mainFile(), notes);
        home.endWorld();
        fs::copy(home.path() / "Documents", folder, fs::copy_options::recursive);
    }
    if (const char* keep = std::getenv("DAYMARK_STARTUP_HOME"); keep && schedules >= 10000) {
        fs::remove_all(keep);
        fs::create_directories(fs::path(keep) / "Library" / "Preferences");
        fs::copy(folder, fs::path(keep) / "Documents", fs::copy_options::recursive);
        std::ofstream(fs::path(keep) / "Library" / "Preferences" / "daymark.defaults.json")
            << R"({"has_show_new_guide": true})";
    }
    return made.emplace(std::make_pair(schedules, notes), folder).first->second;
}

void BM_LaunchToFirstFrame(benchmark::State& state)
{
    const int schedules = static_cast<int>(state.range(0));
    const int notes = static_cast<int>(state.range(1));
    const bool afterCleanExit = state.range(2) != 0;
    const fs::path& documents = seededDocuments(schedules, notes);
    std::uint64_t statements = 0;
    std::size_t views = 0;
    for (auto _ : state) {
        bench::BenchHome home(std::make_shared<VirtualClock>(kNow), "-launch");
        fs::copy(documents, home.path() / "Documents", fs::copy_options::recursive);
        if (!afterCleanExit)
            fs::remove(home.path() / "Documents"
                / (std::string(DatabaseManager::kCalDaymarkFile) + DatabaseManager::kCleanExitSuffix));
        fs::create_directories(home.path() / "Library" / "Preferences");
        // Past the first launch's guide: the month screen shows.
        std::ofstream(home.path() / "Library" / "Preferences" / "daymark.defaults.json")
            << R"({"has_show_new_guide": true})";

        const auto started = std::chrono::steady_clock::now();
        const std::uint64_t before = SqliteDatabase::statementsStarted();
        bench::LaunchedBenchApp app;
        HeadlessHost& host = app.host();
        Animator::current().finishAllAnimations();
        host.runUntilIdle();
        Renderer renderer;
        benchmark::DoNotOptimize(&renderer.render(host.window()));
        statements = SqliteDatabase::statementsStarted() - before;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        views = host.allViews().size();
    }
    if (views < 20)
        state.SkipWithError("the month screen was not built");
    state.counters["statements"] = static_cast<double>(statements);
    state.counters["views"] = static_cast<double>(views);
}

}

BENCHMARK(BM_LaunchToFirstFrame)
    ->Args({ 0, 0, 1 })
    ->Args({ 1000, 500, 1 })
    ->Args({ 10000, 5000, 1 })
    ->Args({ 10000, 5000, 0 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
