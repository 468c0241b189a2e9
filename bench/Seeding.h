#pragma once

// Filling a benchmark's store file with its rows through SQLite alone,
// before the stores open it.

#include "bench/BareSqlite.h"

#include <sqlite3.h>

#include <functional>
#include <string>

namespace daymark::bench {

// Runs `fill` on a bare connection to `path` inside one transaction.
inline void seed(const std::string& path, const std::function<void(sqlite3*)>& fill)
{
    sqlite3* db = openBare(path);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    fill(db);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Prepares `insertSql` once and inserts `rows` rows: `bind` gives the
// statement the values of row i, then it is stepped and reset.
inline void insertRows(
    sqlite3* db, const char* insertSql, int rows, const std::function<void(sqlite3_stmt*, int)>& bind)
{
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, insertSql, -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
        bind(insert, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}

}
