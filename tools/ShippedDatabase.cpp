/*
 * Writes an SQLite file through a ".partial" sibling: writeDatabase clears any leftover, build
 * opens the sibling and has it filled, and a rename puts it over the target. The caller's fill
 * runs between BEGIN and COMMIT on a connection that build owns, so it must neither commit nor
 * close it. Each step prints its own error and returns false, which stops the steps after it.
 */
#include "tools/ShippedDatabase.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace daymark::tools {

namespace {

bool build(const std::string& tool, const std::string& path, const std::function<bool(sqlite3*)>& fill)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::cerr << tool << ": cannot create " << path << ": " << sqlite3_errmsg(db) << "\n";
        // SQLite usually hands back a handle even when opening fails, so it still has to be
        // closed.
        sqlite3_close(db);
        return false;
    }
    bool ok = execute(tool, db, "BEGIN EXCLUSIVE", "begin") && fill(db);
    // VACUUM cannot run inside a transaction, so it has to follow COMMIT.
    ok = ok && execute(tool, db, "COMMIT", "commit") && execute(tool, db, "VACUUM", "vacuum");
    // The close comes before the test of ok so that a failed build releases the file too. A
    // statement that fill left unfinalized makes the close return SQLITE_BUSY and fails the build.
    return sqlite3_close(db) == SQLITE_OK && ok;
}

}

bool execute(const std::string& tool, sqlite3* db, const std::string& sql, const std::string& what)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::cerr << tool << ": " << what << ": " << (message ? message : sqlite3_errmsg(db)) << "\n";
    sqlite3_free(message);
    return false;
}

bool runScript(const std::string& tool, sqlite3* db, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << tool << ": cannot read " << path << "\n";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return execute(tool, db, buffer.str(), path);
}

int writeDatabase(const std::string& tool, const std::string& output, const std::function<bool(sqlite3*)>& fill)
{
    namespace fs = std::filesystem;
    const fs::path target = output;
    const fs::path partial = output + ".partial";
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    // A leftover from an interrupted run would otherwise be opened with its old tables.
    fs::remove(partial, error);
    if (!build(tool, partial.string(), fill)) {
        fs::remove(partial, error);
        return 1;
    }
    fs::rename(partial, target, error);
    if (error) {
        std::cerr << tool << ": cannot move the database to " << target << ": " << error.message() << "\n";
        fs::remove(partial, error);
        return 1;
    }
    return 0;
}

}
