/*
 * Stores notes as rows of one SQLite table and reads them back as objects. The methods that touch
 * rows first call connection(), which makes the file and table if they are missing, then run their
 * statement inside inDatabase on the pooled queue. Writes list the fields by hand in column order,
 * while reads turn a row's dictionary into a note through the table in properties(), so a new
 * field has to be added to the create statement, both write statements and that table. Without a
 * connection, methods answer false, nullptr or an empty list.
 */
#include "plugins/data/SafePeriodNote.h"

#include "Library/CalendarLib/DatabaseConnectionPool.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SqliteDatabaseQueue.h"

#include <mutex>

namespace daymark {

namespace {

// The column names match the names in properties(), which is how a row read with "select *" finds
// its fields. AUTOINCREMENT keeps SQLite from giving a deleted row's id to a later row, so a note
// still held after cleanAll() does not come to point at another note's row in the same file.
constexpr const char* kCreateTable
    = "CREATE TABLE IF NOT EXISTS SafePeriodNote (Id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, time bigint, "
      "tag int DEFAULT 0, temperature real DEFAULT 0, weight real DEFAULT 0, mood text, hadML tinyint(1) DEFAULT 0, "
      "note text)";

// An unset value is bound as SQL NULL, which keeps it apart from a text that is set but empty.
Value optionalArgument(const OptionalDate& date)
{
    return date ? Value(*date) : Value::null();
}

Value optionalArgument(const OptionalText& text)
{
    return text ? Value(*text) : Value::null();
}

// Makes the notes file with its table at path. The table is made in a file
// beside it that only then takes the name, so the pool, which opens any file
// at the path, never hands out a file without the table.
bool makeDatabase(NSFileManager& files, const std::string& path)
{
    const std::string making = path + ".making";
    // A leftover from an attempt that failed halfway is cleared first, so the table is made in a
    // new file.
    files.removeItemAtPath(making);
    {
        // The inner block ends the life of db before the file is moved, so the rename does not
        // happen under an open database object.
        SqliteDatabase db(making);
        if (!db.open() || !db.executeUpdate(kCreateTable))
            return false;
    }
    // A write-ahead log beside a file that is gone belongs to that file.
    for (const char* suffix : { "-wal", "-shm" })
        files.removeItemAtPath(path + suffix);
    return files.moveItemAtPath(making, path);
}

}

const PropertyTable<SafePeriodNote>& SafePeriodNote::properties()
{
    static const PropertyTable<SafePeriodNote> table {
        property("time", &SafePeriodNote::time),
        property("tag", &SafePeriodNote::tag),
        property("temperature", &SafePeriodNote::temperature),
        property("weight", &SafePeriodNote::weight),
        property("mood", &SafePeriodNote::mood),
        property("hadML", &SafePeriodNote::hadML),
        property("note", &SafePeriodNote::note),
        property("Id", &SafePeriodNote::Id),
    };
    return table;
}

std::string SafePeriodNote::databasePath()
{
    return stringByAppendingPathComponent(DatabaseConnectionPool::databaseHomeDirectory(), kDatabaseFile);
}

// The file is looked for on each call, so one that has vanished from Caches is made again, even
// when the caller wants to read.
std::shared_ptr<SqliteDatabaseQueue> SafePeriodNote::connection()
{
    const std::string path = databasePath();
    NSFileManager& files = NSFileManager::defaultManager();
    {
        // Two threads saving the first note must not both make the file.
        static std::mutex making;
        // The lock spans both the check and the making; with the check outside it, two threads
        // could each find no file.
        std::lock_guard lock(making);
        if (!files.fileExistsAtPath(path) && !makeDatabase(files, path))
            return nullptr;
    }
    return DatabaseConnectionPool::defaultConnectionPool().connectToDatabase(path);
}

// Ignores the current Id, so calling it twice on one note makes two rows; save() is the call that
// avoids this.
bool SafePeriodNote::insert()
{
    auto queue = connection();
    if (!queue)
        return false;
    return queue->inDatabase([&](SqliteDatabase& db) {
        bool inserted = db.executeUpdate(
            "insert into SafePeriodNote (time,tag,temperature,weight,mood,hadML,note) values(?,?,?,?,?,?,?)",
            { optionalArgument(time), tag, temperature, weight, optionalArgument(mood), hadML,
                optionalArgument(note) });
        // The note now has its row: saving it again updates that row.
        if (inserted)
            Id = db.lastInsertRowId();
        return inserted;
    });
}

bool SafePeriodNote::update() const
{
    auto queue = connection();
    if (!queue)
        return false;
    return queue->inDatabase([&](SqliteDatabase& db) {
        return db.executeUpdate("update SafePeriodNote set time = ?, tag = ?, temperature = ?, weight = ?, mood = ?, "
                                "hadML = ?, note = ? where Id = ?",
            { optionalArgument(time), tag, temperature, weight, optionalArgument(mood), hadML, optionalArgument(note),
                Id });
    });
}

// A non-zero Id is not enough, because the row may have been deleted since. A note with Id 7 whose
// row is gone would make update() match nothing, so it is inserted again and takes a new Id.
bool SafePeriodNote::save()
{
    if (Id != 0 && objectWithId(Id))
        return update();
    return insert();
}

std::shared_ptr<SafePeriodNote> SafePeriodNote::objectWithId(std::int64_t noteId)
{
    auto queue = connection();
    if (!queue)
        return nullptr;
    return queue->inDatabase([&](SqliteDatabase& db) -> std::shared_ptr<SafePeriodNote> {
        auto rows = db.executeQuery("select * from SafePeriodNote where Id = ?", { noteId });
        return rows.next() ? objectWithProperties<SafePeriodNote>(rows.resultDictionary()) : nullptr;
    });
}

// The end is exclusive, so adjoining ranges do not return a note twice. A note without a time is
// not found, since comparing NULL is not true in SQL.
std::vector<std::shared_ptr<SafePeriodNote>> SafePeriodNote::notesFromDate(NSDate from, NSDate toDate)
{
    std::vector<std::shared_ptr<SafePeriodNote>> notes;
    auto queue = connection();
    if (!queue)
        return notes;
    queue->inDatabase([&](SqliteDatabase& db) {
        auto rows = db.executeQuery("select * from SafePeriodNote where time >= ? and time < ?", { from, toDate });
        while (rows.next())
            notes.push_back(objectWithProperties<SafePeriodNote>(rows.resultDictionary()));
    });
    return notes;
}

// Removes the rows but leaves the file and its table in place.
bool SafePeriodNote::cleanAll(bool clean)
{
    if (!clean)
        return true;
    auto queue = connection();
    if (!queue)
        return false;
    return queue->inDatabase([](SqliteDatabase& db) { return db.executeUpdate("delete from SafePeriodNote"); });
}

}
