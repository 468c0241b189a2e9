#pragma once

#include "Library/CalendarLib/DatabaseManager.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

// What a start checks of a store of the user's before the program takes it
// as opened: that the file is the program's own (its tables, as SQLite reads
// them with their log), that the log beside it is wholly the store's, and
// that a write can begin on it.

// The tables that make a file the program's store: those that every release
// of it holds (the start makes what an older one lacks, or the program does
// without it), all of them, and, of a store whose tables came one by one
// with the features that keep rows there (the plug-ins'), one at least. A
// file without them is another program's, the program's other store, or a
// database that merely shares a table's name with it.
struct OwnSchema {
    std::vector<const char*> every;
    std::vector<const char*> oneOf;
};

// A store of the user's that the start admits: its file's name, its path
// in the current world, and the tables that make it the program's.
struct UserStoreFile {
    const char* name;
    std::string path;
    OwnSchema own;
};

struct StoreSchema {
    enum class Verdict {
        Own,
        // Read, and its own tables are not there: another program's file
        // (or the other store) at the store's path.
        NotOwn,
        // Its schema cannot be read (damaged, empty, locked): for the damage
        // check to judge.
        Unreadable,
    };
    Verdict verdict { Verdict::Unreadable };
    // What it lacks: a table of `every`, or "one of …".
    std::vector<std::string> missing;
};
StoreSchema schemaOfStore(const std::string& path, const OwnSchema& own);

// The log beside the store at path, when it is not wholly the store's: a log
// of another database, one whose header fails, or one where committed
// transactions follow a frame that fails its checks (which SQLite would drop
// without a word). Such a log is kept aside with
// the file under the damaged-file name; every transaction that comes before
// its damage is brought into the store, and the rows of those after it, as
// far as their frames that pass their checks read; a log of another
// database brings nothing, and the store stays as its file holds it.
//
// SQLite ties a log to no file: it replays whatever log of the page size
// sits beside it. A log is taken as another database's when its pages are
// of another size; when, read with it, the store is no longer the program's
// while the file alone is; when its first page bears another mark or number
// than the file's, a file that bears them (see kStoreApplicationId); when its last commit states another
// size than the store's first page read with it does, or it holds a page
// past that size; when, read with it, a page is out of place in a store
// that is sound without it; or when its salts are not among those the log
// mark beside the store names (see LogMark.h), a mark written for the
// number the file bears. The last is what tells apart a log of another
// database that holds no first page, states the store's size to the page
// and lays its pages only where the store has pages of the same kind that
// no index checks: its rows cannot be told from the store's by their
// structure. A store without a log mark for its number (one of a release
// before the marks, until the program begins a log beside it once it is
// stamped) has its log judged by the other checks alone, and such a log is
// replayed as its own.
struct LogAdmission {
    // What the user is told; none when the log is the store's, or absent.
    std::optional<DatabaseRepair> repair;
    // Why the store is not to be opened: the log could not be kept aside
    // (no room), and replayed or dropped it would cost the user's work.
    std::optional<std::string> refusal;
};
LogAdmission admitLogOfStore(const std::string& path, const char* name, const OwnSchema& own, double now);

// The hot rollback journal beside the store at path (one SQLite would put
// back as it opens the store), when it is not wholly the store's: one of
// another database (pages of another size; or, its pages put back, the
// store is no longer the program's, bears another mark or number, or is
// not sound), one whose header fails, or one with a record that fails its
// checksum (SQLite would stop there and leave the pages after it as the
// unfinished transaction wrote them, committed rows among them). It is
// kept aside with the file under the damaged-file name; of a damaged one,
// every page whose record passes is put back into the store, and when the
// store is not sound so, the rows that read of it are salvaged into a file
// of its tables; of another database's, nothing is, and the store stays as
// its file holds it. A sound journal of the store's own is left to SQLite.
LogAdmission admitJournalOfStore(const std::string& path, const char* name, const OwnSchema& own, double now);

// The program's mark in the header of each store of the user's (SQLite's
// application id), and beside it (as the user version) a number drawn once
// for the store, which no other database bears: SQLite ties a log to no
// file, and a log whose first page bears another mark or number than the
// file's is another database's, whatever its pages look like.
constexpr std::int32_t kStoreApplicationId = 0x444d4b31;

// Puts the mark and a number of its own on the store of the connection when
// it bears no mark (a new copy of the package's file, or one of an earlier
// release); whether it bears them afterwards.
bool stampStore(SqliteDatabase& db);

// Everything a start checks of one store file of the user's before a write
// is asked of it: that it and what SQLite keeps beside it are regular files
// of the user's, that its log is wholly its own (only the holder of the
// home, which alone repairs, sets a log aside) and that it is the
// program's. A missing file passes (it is made).
struct FileAdmission {
    std::optional<StoreRefusal> refusal;
    std::optional<DatabaseRepair> repair;
};
FileAdmission admitStoreFile(
    const std::string& path, const char* name, const OwnSchema& own, bool setsLogAside, double now);

// The checks of DatabaseManager::openUserStores for a store of the user's
// that is reached otherwise (through the pool, or by the plug-in that owns
// it), when one is at path: its log (set aside by the holder of the home),
// its tables (`own`), and that a write can begin on it; a store that
// passes is marked as the program's. Why it cannot be opened; none when it
// can, or when no file is there (its owner makes it).
std::optional<StoreRefusal> admitStoreAt(const std::string& path, const char* name, const OwnSchema& own);

// The stores that DatabaseManager::openUserStores opens, as it opens them.
std::vector<UserStoreFile> storesOfDatabaseManager();

// Why no write can begin on the connection (read-only file or disk, a log
// that cannot be written); none when one can. Nothing is written.
std::optional<std::string> writeCannotBegin(SqliteDatabase& db);

}
