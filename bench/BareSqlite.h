#pragma once

// The bare side of the store benchmarks: SQLite alone on the store's file.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstddef>
#include <string>

namespace daymark::bench {

// A connection to `path` with the stores' pragmas (WAL, synchronous=NORMAL).
inline sqlite3* openBare(const std::string& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return db;
}

// Steps every row of the statement, reading each column as a record
// reader needs it, and resets it; answers the number of rows.
inline std::size_t readAllRows(sqlite3_stmt* statement)
{
    std::size_t rows = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
                benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
            else
                benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
        }
        ++rows;
    }
    sqlite3_reset(statement);
    return rows;
}

}
