// Builds one of the package's SQLite databases at build time:
//
//   make_database OUTPUT SCRIPT.sql [MORE.sql ...]
//
// runs the scripts, in order and inside one transaction, on a fresh file
// beside OUTPUT and moves it into place only when every statement ran, so a
// failed build never leaves a partial database in the package. The file is
// written in the rollback-journal mode, self-contained; the app switches
// each connection to WAL when it opens its copy.

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool readFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool execute(sqlite3* db, const std::string& sql, const std::string& what)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::cerr << "make_database: " << what << ": " << (message ? message : sqlite3_errmsg(db)) << "\n";
    sqlite3_free(message);
    return false;
}

bool build(const std::string& path, int count, char** scripts)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::cerr << "make_database: cannot create " << path << ": " << sqlite3_errmsg(db) << "\n";
        sqlite3_close(db);
        return false;
    }
    bool ok = execute(db, "BEGIN EXCLUSIVE", "begin");
    for (int i = 0; ok && i < count; ++i) {
        std::string sql;
        if (!readFile(scripts[i], sql)) {
            std::cerr << "make_database: cannot read " << scripts[i] << "\n";
            ok = false;
        } else {
            ok = execute(db, sql, scripts[i]);
        }
    }
    ok = ok && execute(db, "COMMIT", "commit") && execute(db, "VACUUM", "vacuum");
    return sqlite3_close(db) == SQLITE_OK && ok;
}

}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: make_database OUTPUT SCRIPT.sql [MORE.sql ...]\n";
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path output = argv[1];
    const fs::path partial = output.string() + ".partial";
    std::error_code error;
    fs::create_directories(output.parent_path(), error);
    fs::remove(partial, error);
    if (!build(partial.string(), argc - 2, argv + 2)) {
        fs::remove(partial, error);
        return 1;
    }
    fs::rename(partial, output, error);
    if (error) {
        std::cerr << "make_database: cannot move the database to " << output << ": " << error.message() << "\n";
        fs::remove(partial, error);
        return 1;
    }
    return 0;
}
