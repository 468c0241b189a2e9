// Memory of a batch expansion: the start-up step that makes the instance
// tables and expands every stored schedule (as after an import), over
// 1,000, 10,000 and 100,000 mixed schedules (daily, weekly, monthly,
// yearly, lunar monthly, lunar yearly). The process's peak resident set is
// reset before the step (/proc/self/clear_refs) and read after it:
// "peak_rss_mb" is the whole process's, "base_rss_mb" what it held before.
// The batch streams to the store in bounded chunks, so the peak stays near
// the base whatever the count.

#include "Library/CalendarLib/CalendarManager.h"
#include "app/StartupManager.h"
#include "bench/BenchWorld.h"
#include "bench/MixedSchedules.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using daymark::CalendarManager;
using daymark::Schedule;
using daymark::bench::BenchWorld;

void storeBatchSchedules(CalendarManager& store, std::size_t count)
{
    daymark::Calendar calendar;
    calendar.title = "bench";
    calendar.display = true;
    store.createCalendar(calendar);
    // Saved a slice at a time, so that seeding does not raise the peak
    // measured afterwards more than it must.
    constexpr std::size_t kSlice = 5000;
    for (std::size_t first = 0; first < count; first += kSlice) {
        std::vector<std::shared_ptr<Schedule>> schedules;
        for (std::size_t i = first; i < std::min(count, first + kSlice); ++i)
            schedules.push_back(daymark::bench::mixedSchedule(calendar.ID, i, std::size(daymark::bench::kMixedRules)));
        store.saveScheduleWithScheduleArray(schedules);
    }
}

double statusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size()));
    return 0;
}

std::int64_t countRows(CalendarManager& store, const char* sql)
{
    return store.dbManager.inDatabase(std::int64_t { 0 }, [sql](daymark::SqliteDatabase& db) {
        auto rows = db.executeQuery(sql);
        return rows.next() ? rows.longLongIntForColumn("n") : 0;
    });
}

void BM_StartupBatchExpansionPeakMemory(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    BenchWorld world;
    CalendarManager& store = world.manager();
    storeBatchSchedules(store, count);
    double base = 0;
    double peak = 0;
    std::int64_t instances = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // No state table: start-up makes both tables and expands everything.
        store.dbManager.inDatabase([](daymark::SqliteDatabase& db) {
            db.executeUpdate("DROP TABLE IF EXISTS schedule_expand");
            db.executeUpdate("DROP TABLE IF EXISTS schedule_instance");
        });
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        base = statusKiB("VmRSS") / 1024;
        state.ResumeTiming();
        daymark::StartupManager::createInstanceTable();
        state.PauseTiming();
        peak = statusKiB("VmHWM") / 1024;
        instances = countRows(store, "SELECT count(*) AS n FROM schedule_instance");
        state.ResumeTiming();
    }
    state.counters["base_rss_mb"] = base;
    state.counters["peak_rss_mb"] = peak;
    state.counters["instances"] = static_cast<double>(instances);
    state.counters["schedules"] = static_cast<double>(count);
}
BENCHMARK(BM_StartupBatchExpansionPeakMemory)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}
