#include "notes/NoteManager.h"

#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/World.h"

#include <algorithm>

namespace daymark {

using store::idArg;
using store::textArg;

namespace {

constexpr const char* kDeleted = "D";
constexpr const char* kNew = "N";
constexpr const char* kUpdated = "U";
constexpr const char* kDefaultTitle = "Default Title";

// The finish time and deadline as the device's writes store them: NULL for
// a record without the date (the epoch stays 0).
Value optionalTimeArg(const OptionalDate& date)
{
    return date ? Value(toMilliSecond(*date)) : Value::null();
}

Value numberArg(std::int32_t number)
{
    return Value(number);
}

NoteList notesOf(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments)
{
    auto rows = db.executeQuery(sql, arguments);
    return SimpleODBCConverter::createNotes(rows);
}

std::shared_ptr<Note> firstNote(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments)
{
    return store::firstRow(db, sql, arguments, &SimpleODBCConverter::createNote);
}

// The natural order decides every sorted list, whatever order the query
// gave; notes that compare the same keep the query's order.
NoteList sorted(NoteList notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const std::shared_ptr<Note>& a, const std::shared_ptr<Note>& b) {
        return a->compare(*b) == NSOrderedAscending;
    });
    return notes;
}

std::int32_t firstCount(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments)
{
    auto rows = db.executeQuery(sql, arguments);
    return rows.next() ? rows.intForColumn(rows.columnName(0)) : 0;
}

}

NoteManager& NoteManager::defaultManager()
{
    return World::current().service<NoteManager>();
}

NoteManager::NoteManager()
{
    dbManager.connectToDBCalDaymark();
}

std::string NoteManager::createUUID()
{
    return createUUIDString();
}

bool NoteManager::createNote(Note& note)
{
    note.uuid = createUUID();
    if (!note.title)
        note.title = kDefaultTitle;
    // Whole milliseconds, so that the record holds what the row holds.
    note.created = store::nowInMilliseconds();
    note.modified = note.created;
    if (!note.syncState)
        note.syncState = kNew;
    return dbManager.inConnection(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("INSERT INTO note (owner_id, created, modified, sync_state,title, state, priority, "
                                "finish_time, deadline, tags, seq, uuid)VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            { idArg(note.ownerId), store::timeArg(note.created), store::timeArg(note.modified),
                textArg(note.syncState), textArg(note.title), numberArg(note.state), numberArg(note.priority),
                optionalTimeArg(note.finishTime), optionalTimeArg(note.deadline), textArg(note.tags),
                numberArg(note.seq), textArg(note.uuid) });
    });
}

bool NoteManager::updateNote(Note& note)
{
    note.modified = store::nowInMilliseconds();
    if (note.syncState != kNew)
        note.syncState = kUpdated;
    return dbManager.inConnection(false, [&](SqliteDatabase& db) {
        bool done = db.executeUpdate("UPDATE note SET modified=?, owner_id=?, title=?, sync_state=?,state=?, "
                                     "priority=?, finish_time=?, deadline=?, tags=?, seq=? WHERE id=?",
            { store::timeArg(note.modified), idArg(note.ownerId), textArg(note.title), textArg(note.syncState),
                numberArg(note.state), numberArg(note.priority), optionalTimeArg(note.finishTime),
                optionalTimeArg(note.deadline), textArg(note.tags), numberArg(note.seq), idArg(note.ID) });
        if (!done)
            NSLog("Err %d: %@", db.lastErrorCode(), db.lastErrorMessage());
        return done;
    });
}

bool NoteManager::removeNote(std::uint64_t noteId)
{
    // The look-up and the write run under one hold of the connection, so
    // that no other thread's change falls between them.
    return dbManager.inConnection(false, [&](SqliteDatabase& db) {
        auto note = firstNote(db, "SELECT * FROM note WHERE id=?", { idArg(noteId) });
        if (note && note->syncState == kNew)
            return db.executeUpdate("DELETE FROM note WHERE id=?", { idArg(noteId) });
        return db.executeUpdate("UPDATE note SET sync_state=? WHERE id=?", { Value(kDeleted), idArg(noteId) });
    });
}

std::shared_ptr<Note> NoteManager::findNote(std::uint64_t noteId)
{
    return dbManager.inConnection(std::shared_ptr<Note>(), [&](SqliteDatabase& db) {
        return firstNote(db, "SELECT * FROM note WHERE id=?", { idArg(noteId) });
    });
}

std::shared_ptr<Note> NoteManager::findNoteByUUID(const std::string& uuid)
{
    return dbManager.inConnection(std::shared_ptr<Note>(), [&](SqliteDatabase& db) {
        return firstNote(db, "SELECT * FROM note WHERE uuid=?", { Value(uuid) });
    });
}

std::vector<std::uint64_t> NoteManager::listAllNoteID()
{
    return dbManager.inConnection(std::vector<std::uint64_t>(),
        [](SqliteDatabase& db) { return store::idColumn(db, "SELECT id FROM note", "id"); });
}

std::vector<std::uint64_t> NoteManager::listAllUnRemoveNoteID()
{
    return dbManager.inConnection(std::vector<std::uint64_t>(), [](SqliteDatabase& db) {
        return store::idColumn(
            db, "SELECT id FROM note WHERE sync_state!=? OR sync_state is NULL", "id", { Value(kDeleted) });
    });
}

std::int32_t NoteManager::getNoteCount()
{
    return dbManager.inConnection(std::int32_t { 0 }, [](SqliteDatabase& db) {
        return firstCount(db, "SELECT COUNT(*) FROM note WHERE sync_state!=? OR sync_state is NULL", { kDeleted });
    });
}

std::int32_t NoteManager::getUnfinishedNoteCount()
{
    return dbManager.inConnection(std::int32_t { 0 }, [](SqliteDatabase& db) {
        return firstCount(db, "SELECT COUNT(*) FROM note WHERE state=0 AND (sync_state!=? OR sync_state is NULL)",
            { kDeleted });
    });
}

NoteList NoteManager::getAllUnfinishedNotes()
{
    return sorted(dbManager.inConnection(NoteList(), [](SqliteDatabase& db) {
        return notesOf(db,
            "SELECT * FROM note WHERE state=0 AND (sync_state!=? OR sync_state is NULL) ORDER BY priority "
            "DESC,modified DESC",
            { kDeleted });
    }));
}

NoteList NoteManager::getAllFinishedNotes()
{
    return sorted(dbManager.inConnection(NoteList(), [](SqliteDatabase& db) {
        return notesOf(db,
            "SELECT * FROM note WHERE state=1 AND (sync_state!=? OR sync_state is NULL) ORDER BY priority "
            "DESC,modified DESC",
            { kDeleted });
    }));
}

NoteList NoteManager::getShowOnCalendarNotes(bool important, bool withShowRecent, std::int32_t andRecentDays)
{
    if (!important && !withShowRecent)
        return {};
    NSDate today = getDatePart(NSDate::date());
    std::int64_t todayMs = toMilliSecond(today);
    std::int64_t limitMs = toMilliSecond(today.dateByAddingTimeInterval(andRecentDays * 86400.0));

    std::string_view sql;
    SqlArguments arguments;
    if (important && withShowRecent) {
        sql = "SELECT * FROM note WHERE (priority=1 OR (deadline<? AND deadline!=0)) AND (sync_state!=? OR "
              "sync_state is NULL) AND((state=1 AND finish_time >= ?) OR state=0)";
        arguments = { Value(limitMs), Value(kDeleted), Value(todayMs) };
    } else if (important) {
        sql = "SELECT * FROM note WHERE priority=1 AND (sync_state!=? OR sync_state is NULL) AND((state=1 AND "
              "finish_time >= ?) OR state=0)";
        arguments = { Value(kDeleted), Value(todayMs) };
    } else {
        sql = "SELECT * FROM note WHERE (deadline<? AND deadline!=0) AND (sync_state!=? OR sync_state is NULL) "
              "AND((state=1 AND finish_time >= ?) OR state=0)";
        arguments = { Value(limitMs), Value(kDeleted), Value(todayMs) };
    }
    return sorted(
        dbManager.inConnection(NoteList(), [&](SqliteDatabase& db) { return notesOf(db, sql, arguments); }));
}

NoteList NoteManager::searchNoteByKeyword(const std::string& keyword)
{
    // The keyword is bound inside the pattern, never written into the
    // statement; its "%" and "_" still act as LIKE wildcards.
    std::string pattern = "%" + keyword + "%";
    return dbManager.inConnection(NoteList(), [&](SqliteDatabase& db) {
        return notesOf(db, "SELECT * FROM note WHERE title LIKE ? AND (sync_state!=? OR sync_state is NULL)",
            { Value(pattern), Value(kDeleted) });
    });
}

bool NoteManager::syncNote(Note& note)
{
    return dbManager.inConnection(false, [&](SqliteDatabase& db) {
        bool done = db.executeUpdate("INSERT INTO note (owner_id, created, modified, title, state, priority, "
                                     "finish_time, deadline, tags, seq, uuid) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
            { idArg(note.ownerId), store::timeArg(note.created), store::timeArg(note.modified),
                textArg(note.title), numberArg(note.state), numberArg(note.priority), store::timeArg(note.finishTime),
                store::timeArg(note.deadline), textArg(note.tags), numberArg(note.seq), textArg(note.uuid) });
        // Read under the same hold: another thread's insert would move it.
        if (done)
            note.ID = static_cast<std::uint64_t>(db.lastInsertRowId());
        return done;
    });
}

bool NoteManager::modifyNote(Note& note)
{
    if (!note.modified)
        note.modified = store::nowInMilliseconds();
    return dbManager.inConnection(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE note SET modified=?, owner_id=?, title=?, sync_state=?, state=?, "
                                "priority=?, finish_time=?, deadline=?, tags=?, seq=? WHERE id=?",
            { store::timeArg(note.modified), idArg(note.ownerId), textArg(note.title), textArg(note.syncState),
                numberArg(note.state), numberArg(note.priority), optionalTimeArg(note.finishTime),
                optionalTimeArg(note.deadline), textArg(note.tags), numberArg(note.seq), idArg(note.ID) });
    });
}

bool NoteManager::deleteNote(std::uint64_t noteId)
{
    return dbManager.inConnection(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("DELETE FROM note WHERE id=?", { idArg(noteId) });
    });
}

bool NoteManager::isNeedSyncNote()
{
    return dbManager.inConnection(false, [](SqliteDatabase& db) {
        return db.executeQuery("select id from note where sync_state is not null and sync_state != 'O'").next();
    });
}

void NoteManager::cleanNote()
{
    dbManager.inConnection(false, [](SqliteDatabase& db) {
        bool emptied = db.executeUpdate("DELETE FROM note");
        return db.executeUpdate("UPDATE sqlite_sequence SET seq=0 where name='note'") && emptied;
    });
}

void NoteManager::cleanAccountNoteData()
{
    dbManager.inConnection(false, [](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE note SET sync_state=?", { Value(kDeleted) });
    });
}

bool NoteManager::updateAllNote(const OptionalText& syncState, const Value& updateOwnerId)
{
    // A missing owner binds NULL, which the NOT NULL column refuses.
    return dbManager.inConnection(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE note SET sync_state=?,owner_id=?", { textArg(syncState), updateOwnerId });
    });
}

}
