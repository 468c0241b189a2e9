// The festival rows of a six-week month grid: 42 days times the three
// packs of the package through FestivalDataManager::listShowFestivalItemsOfDate,
// each with a fresh manager as the calendar views make them, beside the
// floor: the same 126 statements with the same values on bare SQLite
// connections to the same files (in WAL mode, as the pool opens them),
// prepared once, bound and stepped, reading the same five columns.

#include "Library/CalendarLib/DatabaseSchema.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/FestivalRecords.h"
#include "bench/BenchWorld.h"
#include "platform/foundation/Paths.h"
#include "plugins/festival/FestivalDataManager.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

using namespace daymark;

constexpr int kGridDays = 42;
constexpr double kGridStart = 1359302400.0; // 2013-01-28 00:00 Beijing time: the grid of February 2013
// The registry ids of the shipped packs (solar, lunar, term).
constexpr std::int64_t kPacks[] = { 1, 2, 3 };

std::vector<NSDate> gridDays()
{
    std::vector<NSDate> days;
    for (int i = 0; i < kGridDays; ++i)
        days.push_back(NSDate::dateWithTimeIntervalSince1970(kGridStart + i * 86400.0 + 12 * 3600.0));
    return days;
}

// Start-up's copies, then each shipped pack in its own file.
void installShippedPacks()
{
    DatabaseSchema::copyDbFileToDocument();
    for (const auto& pack : FestivalDataManager::listAllInstalledFestival())
        FestivalDataManager::festivalDatabaseManagerWithFestival(*pack);
}

int countBareSteps(void* steps)
{
    *static_cast<std::uint64_t*>(steps) += 1000;
    return 0;
}

void FestivalStore(benchmark::State& state)
{
    bench::BenchWorld world;
    installShippedPacks();
    const auto days = gridDays();
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (NSDate day : days) {
            for (std::int64_t pack : kPacks) {
                auto items = FestivalDataManager::festivalDatabaseManagerWithDatabasePath(
                    FestivalDataManager::packFilePath(pack))
                                 ->listShowFestivalItemsOfDate(day);
                rows += items.size();
                benchmark::DoNotOptimize(items);
            }
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(FestivalStore)->Unit(benchmark::kMicrosecond);

struct BareItem {
    std::int64_t id { 0 };
    std::string name;
    std::int64_t time { 0 };
    std::int64_t catId { 0 };
    std::int64_t descId { 0 };
};

void BareConnection(benchmark::State& state)
{
    bench::BenchWorld world;
    installShippedPacks();
    std::vector<std::int64_t> starts;
    for (NSDate day : gridDays())
        starts.push_back(toMilliSecond(getDatePart(day)));
    std::vector<sqlite3*> connections;
    std::vector<sqlite3_stmt*> statements;
    std::uint64_t steps = 0;
    for (std::int64_t pack : kPacks) {
        sqlite3* db = nullptr;
        // In the mode the pool's connections to packs run in, so that only
        // the store's own work tells the two apart.
        sqlite3_open_v2(FestivalDataManager::packFilePath(pack).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_progress_handler(db, 1000, countBareSteps, &steps);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "select * from holiday where time >= ? and time < ?", -1, &statement, nullptr);
        connections.push_back(db);
        statements.push_back(statement);
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (std::int64_t start : starts) {
            for (sqlite3_stmt* statement : statements) {
                std::vector<BareItem> items;
                sqlite3_bind_int64(statement, 1, start);
                sqlite3_bind_int64(statement, 2, start + 86'400'000);
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    BareItem item;
                    item.id = sqlite3_column_int64(statement, 0);
                    item.name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
                    item.time = sqlite3_column_int64(statement, 2);
                    item.catId = sqlite3_column_int64(statement, 3);
                    item.descId = sqlite3_column_int64(statement, 4);
                    items.push_back(std::move(item));
                }
                sqlite3_reset(statement);
                rows += items.size();
                benchmark::DoNotOptimize(items);
            }
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
    for (sqlite3_stmt* statement : statements)
        sqlite3_finalize(statement);
    for (sqlite3* db : connections)
        sqlite3_close(db);
}
BENCHMARK(BareConnection)->Unit(benchmark::kMicrosecond);

}
