#pragma once

#include "Library/CalendarLib/DatabaseManager.h"

#include <optional>
#include <string>
#include <vector>

namespace daymark {

// What a start checks of a store of the user's before the program takes it
// as opened: that the file is the program's own (its tables, as SQLite reads
// them with their log), that the log beside it is wholly the store's, and
// that a write can begin on it.

// A store's own tables are the ones that hold its user's rows in every
// release of it (an older store may lack the rest, which the start adds or
// the program does without): a file that holds none of them is another
// program's, or the program's other store.
struct StoreSchema {
    enum class Verdict {
        Own,
        // Read, and none of its own tables is there: another program's
        // file (or the other store) at the store's path.
        NotOwn,
        // Its schema cannot be read (damaged, empty, locked): for the damage
        // check to judge.
        Unreadable,
    };
    Verdict verdict { Verdict::Unreadable };
    std::vector<std::string> missing;
};
StoreSchema schemaOfStore(const std::string& path, const std::vector<const char*>& ownTables);

// The log beside the store at path, when it is not wholly the store's: a log
// of another database (pages of another size, or read with it the store is
// no longer the program's while the file alone is), one whose header fails,
// or one where committed transactions follow a frame that fails its checks
// (which SQLite would drop without a word). Such a log is kept aside with
// the file under the damaged-file name, and every transaction of its frames
// that still pass their checks is brought into the store; a log of another
// database brings nothing, and the store stays as its file holds it.
struct LogAdmission {
    // What the user is told; none when the log is the store's, or absent.
    std::optional<DatabaseRepair> repair;
    // Why the store is not to be opened: the log could not be kept aside
    // (no room), and replayed or dropped it would cost the user's work.
    std::optional<std::string> refusal;
};
LogAdmission admitLogOfStore(
    const std::string& path, const char* name, const std::vector<const char*>& ownTables, double now);

// Why no write can begin on the connection (read-only file or disk, a log
// that cannot be written); none when one can. Nothing is written.
std::optional<std::string> writeCannotBegin(SqliteDatabase& db);

}
