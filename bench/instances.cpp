// Saving a daily schedule's 730 instances through the store, beside the
// floor: a bare SQLite insert of the same rows in one transaction with one
// prepared statement, on a file of the same schema, journal mode and
// synchronous level (WAL at NORMAL, as the store opens its files). The
// day index's query for the same 730 days is measured as well, since one
// expansion costs one such query and one such insert.

#include "Library/CalendarLib/CalendarManager.h"
#include "bench/BenchWorld.h"
#include "platform/foundation/World.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <vector>

namespace {

using daymark::CalendarManager;
using daymark::bench::BenchWorld;
using daymark::NSDate;

constexpr int kInstances = 730;
constexpr double kFirstDay = 1359509400.0; // 2013-01-30 09:30 Beijing time

std::vector<NSDate> dailyInstances()
{
    std::vector<NSDate> dates;
    for (int i = 0; i < kInstances; ++i)
        dates.push_back(NSDate::dateWithTimeIntervalSince1970(kFirstDay + i * 86400.0));
    return dates;
}

void BM_CreateScheduleInstances(benchmark::State& state)
{
    BenchWorld world;
    CalendarManager& store = world.manager();
    const std::vector<NSDate> dates = dailyInstances();
    for (auto _ : state) {
        if (!store.createScheduleInstances(42, 1, dates))
            state.SkipWithError("the insert failed");
        state.PauseTiming();
        store.removeScheduleExpandInstanceByScheduleId(42);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_CreateScheduleInstances)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareSqliteInsertFloor(benchmark::State& state)
{
    BenchWorld world;
    sqlite3* db = nullptr;
    sqlite3_open(world.mainFile().c_str(), &db);
    // The store's own pragmas: at the default FULL the floor would sync at
    // every commit and look slower than it is.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    std::vector<std::int64_t> stamps;
    for (int i = 0; i < kInstances; ++i)
        stamps.push_back(static_cast<std::int64_t>((kFirstDay + i * 86400.0) * 1000.0));
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "insert into schedule_instance(time_stamp,schedule_id,calendar_id) VALUES(?,?,?)", -1,
            &insert, nullptr);
        for (std::int64_t stamp : stamps) {
            sqlite3_bind_int64(insert, 1, stamp);
            sqlite3_bind_int64(insert, 2, 42);
            sqlite3_bind_int64(insert, 3, 1);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("the insert failed");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM schedule_instance", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_BareSqliteInsertFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The 730 days of a daily window, every other day, as the daily expander asks.
void BM_FindDaysFromDate(benchmark::State& state)
{
    BenchWorld world;
    CalendarManager& store = world.manager();
    const NSDate from = NSDate::dateWithTimeIntervalSince1970(kFirstDay);
    const NSDate to = from.dateByAddingTimeInterval(63072000.0);
    const std::int32_t start = store.findDateIdBySolarDate(from);
    for (auto _ : state) {
        auto dates = store.findDaysFromDate(from, to, 0, 2, start, 9, 30);
        if (dates.size() != 366)
            state.SkipWithError("unexpected number of days");
        benchmark::DoNotOptimize(dates);
    }
}
BENCHMARK(BM_FindDaysFromDate)->Unit(benchmark::kMicrosecond)->UseRealTime();

}
