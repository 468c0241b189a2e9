// Builds the package's day index, lunar_solar.sqlite, at build time:
//
//   make_lunar_solar OUTPUT SCHEMA.sql
//
// runs the schema, writes one row per day from the lunar calendar and builds
// the indexes that start-up would otherwise make (the same statements).
//
// The rows are those of DayIndex::forEachDay, whose header says what each
// column holds.

#include "Library/CalendarLib/DatabaseSchema.h"
#include "Library/CalendarLib/DayIndex.h"
#include "tools/ShippedDatabase.h"

#include <cstdint>
#include <iostream>
#include <sqlite3.h>

namespace {

constexpr const char* kTool = "make_lunar_solar";

bool insertDays(sqlite3* db)
{
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db,
            "INSERT INTO lunar_solar (id, solar_year, solar_month, solar_day, solar_weekday, solar_week_count, "
            "solar_day_backwards, solar_week_month, solar_week_month_backwards, lunar_year, lunar_month, "
            "lunar_day, lunar_month_count, lunar_leap) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            -1, &insert, nullptr)
        != SQLITE_OK) {
        std::cerr << kTool << ": " << sqlite3_errmsg(db) << "\n";
        return false;
    }
    const bool ok = daymark::DayIndex::forEachDay([&](const daymark::DayIndexRow& row) {
        const std::int64_t values[] = { row.id, row.solar.year, row.solar.month, row.solar.day, row.weekday,
            row.weekCount, row.dayBackwards, row.weekOfMonth, row.weekOfMonthBackwards, row.lunar.year, row.lunar.month,
            row.lunar.day, row.lunarMonthCount, row.lunar.leap ? 1 : 0 };
        sqlite3_reset(insert);
        for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
            sqlite3_bind_int64(insert, i + 1, values[i]);
        if (sqlite3_step(insert) == SQLITE_DONE)
            return true;
        std::cerr << kTool << ": day " << row.id << ": " << sqlite3_errmsg(db) << "\n";
        return false;
    });
    sqlite3_finalize(insert);
    return ok;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_lunar_solar OUTPUT SCHEMA.sql\n";
        return 2;
    }
    return daymark::tools::writeDatabase(kTool, argv[1], [&](sqlite3* db) {
        if (!daymark::tools::runScript(kTool, db, argv[2]) || !insertDays(db))
            return false;
        for (const char* sql : daymark::DatabaseSchema::kLunarIndexes) {
            if (!daymark::tools::execute(kTool, db, sql, sql))
                return false;
        }
        // The range queries span decades of days: statistics let SQLite
        // pick the narrowest index instead of guessing.
        return daymark::tools::execute(kTool, db, "ANALYZE", "ANALYZE");
    });
}
