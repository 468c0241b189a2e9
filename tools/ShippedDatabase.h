#pragma once

#include <functional>
#include <string>

struct sqlite3;

namespace daymark::tools {

// What the package's database generators share: a database is written to a
// fresh file beside its place, filled inside one transaction, compacted, and
// moved into place only when every step succeeded, so that a failed build
// never leaves a partial database in the package. The file is written in the
// rollback-journal mode, self-contained; the app switches each connection to
// WAL when it opens its copy. Errors go to stderr prefixed with the tool.

// Runs fill(db) on the fresh file and answers the tool's exit code.
int writeDatabase(const std::string& tool, const std::string& output, const std::function<bool(sqlite3*)>& fill);

// Runs statements without arguments; `what` names them in an error.
bool execute(const std::string& tool, sqlite3* db, const std::string& sql, const std::string& what);
// Runs the statements of an SQL file.
bool runScript(const std::string& tool, sqlite3* db, const std::string& path);

}
