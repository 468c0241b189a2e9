#include "notes/NoteManager.h"

#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "Library/CalendarLib/SyncSessionMark.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <atomic>
#include <utility>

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

std::shared_ptr<Note> firstNote(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments)
{
    return store::firstRow(db, sql, arguments, &SimpleODBCConverter::createNote);
}

// The positions of the note table's columns in the rows of a query, -1
// for a column the query does not have.
struct NoteColumns {
    int id { -1 };
    int ownerId { -1 };
    int syncState { -1 };
    int created { -1 };
    int modified { -1 };
    int title { -1 };
    int state { -1 };
    int priority { -1 };
    int finishTime { -1 };
    int deadline { -1 };
    int tags { -1 };
    int folderId { -1 };
    int seq { -1 };
    int uuid { -1 };

    explicit NoteColumns(const SqliteResultSet& rows)
    {
        const std::pair<std::string_view, int NoteColumns::*> names[] = { { "id", &NoteColumns::id },
            { "owner_id", &NoteColumns::ownerId }, { "sync_state", &NoteColumns::syncState },
            { "created", &NoteColumns::created }, { "modified", &NoteColumns::modified },
            { "title", &NoteColumns::title }, { "state", &NoteColumns::state },
            { "priority", &NoteColumns::priority }, { "finish_time", &NoteColumns::finishTime },
            { "deadline", &NoteColumns::deadline }, { "tags", &NoteColumns::tags },
            { "folder_id", &NoteColumns::folderId }, { "seq", &NoteColumns::seq }, { "uuid", &NoteColumns::uuid } };
        const int count = rows.columnCount();
        for (int i = 0; i < count; ++i) {
            const std::string name = rows.columnName(i);
            for (const auto& [column, position] : names) {
                if (name == column && this->*position < 0)
                    this->*position = i;
            }
        }
    }
};

// The column as a number: an integer as stored, anything else as its
// value reads as a number (NULL and a missing column 0).
std::int64_t integerAt(const SqliteResultSet& rows, int index)
{
    if (auto integer = rows.integerForColumnIndex(index))
        return *integer;
    return index < 0 || rows.columnIsNull(index) ? 0 : rows.valueForColumnIndex(index).longLongValue();
}

// The column as a text: a text as stored, copied into the field's own
// text so that its storage serves again (the short-lived copy the result
// set hands out is freed at once, and the next row's takes its place); a
// number as its text, bytes as they are; none for NULL and a missing
// column.
void readText(const SqliteResultSet& rows, int index, OptionalText& field)
{
    if (auto text = rows.textForColumnIndex(index)) {
        if (field)
            field->assign(*text);
        else
            field = std::move(*text);
        return;
    }
    Value value = index < 0 ? Value() : rows.valueForColumnIndex(index);
    if (value.isNumber())
        field = value.stringValue();
    else if (auto bytes = value.bytes())
        field = std::string(bytes->begin(), bytes->end());
    else
        field.reset();
}

// Writes every field of the note from the current row, as a new note
// read from it would hold: a date or number column holding NULL keeps the
// new note's value (the epoch, 0), a text holding NULL is none.
void readNote(const SqliteResultSet& rows, const NoteColumns& columns, Note& note)
{
    auto optionalDate = [&](int index) {
        return index >= 0 && rows.columnIsNull(index) ? NSDate() : dateFromMilliSecond(integerAt(rows, index));
    };
    note.ID = static_cast<std::uint64_t>(integerAt(rows, columns.id));
    note.ownerId = static_cast<std::uint64_t>(integerAt(rows, columns.ownerId));
    readText(rows, columns.syncState, note.syncState);
    note.created = dateFromMilliSecond(integerAt(rows, columns.created));
    note.modified = dateFromMilliSecond(integerAt(rows, columns.modified));
    readText(rows, columns.title, note.title);
    note.state = static_cast<std::int32_t>(integerAt(rows, columns.state));
    note.priority = static_cast<std::int32_t>(integerAt(rows, columns.priority));
    note.finishTime = optionalDate(columns.finishTime);
    note.deadline = optionalDate(columns.deadline);
    readText(rows, columns.tags, note.tags);
    note.folderId = static_cast<std::uint64_t>(integerAt(rows, columns.folderId));
    note.seq = static_cast<std::int32_t>(integerAt(rows, columns.seq));
    readText(rows, columns.uuid, note.uuid);
}

// Puts the list in the natural order; notes that compare the same keep the
// query's order, which is their order in the block they share. Sorting in
// place asks for no buffer.
void sortNotes(NoteList& notes)
{
    std::sort(notes.begin(), notes.end(), [](const std::shared_ptr<Note>& a, const std::shared_ptr<Note>& b) {
        const NSComparisonResult order = a->compare(*b);
        if (order != NSOrderedSame)
            return order == NSOrderedAscending;
        return a.get() < b.get();
    });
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
    return notesChanged(dbManager.inConnection(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("INSERT INTO note (owner_id, created, modified, sync_state,title, state, priority, "
                                "finish_time, deadline, tags, seq, uuid)VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            { idArg(note.ownerId), store::timeArg(note.created), store::timeArg(note.modified),
                textArg(note.syncState), textArg(note.title), numberArg(note.state), numberArg(note.priority),
                optionalTimeArg(note.finishTime), optionalTimeArg(note.deadline), textArg(note.tags),
                numberArg(note.seq), textArg(note.uuid) });
    }));
}

bool NoteManager::updateNote(Note& note)
{
    note.modified = store::nowInMilliseconds();
    if (note.syncState != kNew)
        note.syncState = kUpdated;
    return notesChanged(dbManager.inConnection(false, [&](SqliteDatabase& db) {
        bool done = db.executeUpdate("UPDATE note SET modified=?, owner_id=?, title=?, sync_state=?,state=?, "
                                     "priority=?, finish_time=?, deadline=?, tags=?, seq=? WHERE id=?",
            { store::timeArg(note.modified), idArg(note.ownerId), textArg(note.title), textArg(note.syncState),
                numberArg(note.state), numberArg(note.priority), optionalTimeArg(note.finishTime),
                optionalTimeArg(note.deadline), textArg(note.tags), numberArg(note.seq), idArg(note.ID) });
        if (!done)
            NSLog("Err %d: %@", db.lastErrorCode(), db.lastErrorMessage());
        return done;
    }));
}

bool NoteManager::removeNote(std::uint64_t noteId)
{
    // The look-up and the write run under one hold of the connection, so
    // that no other thread's change falls between them. A note still "N"
    // goes without a trace only while no session of the notes is open (see
    // SyncSessionMark).
    return notesChanged(dbManager.inConnection(false, [&](SqliteDatabase& db) {
        auto note = firstNote(db, "SELECT * FROM note WHERE id=?", { idArg(noteId) });
        if (note && SyncSessionMark::shared().neverSent(SyncedKind::Notes, note->syncState))
            return db.executeUpdate("DELETE FROM note WHERE id=?", { idArg(noteId) });
        return db.executeUpdate("UPDATE note SET sync_state=? WHERE id=?", { Value(kDeleted), idArg(noteId) });
    }));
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

std::shared_ptr<NoteManager::NoteBlock> NoteManager::freeBlock(ListKind kind)
{
    for (auto& block : m_blocks[kind]) {
        if (!block) {
            block = std::make_shared<NoteBlock>();
            return block;
        }
        // Held by the store alone: no list points into it, and none can
        // come to, since every new pointer is made here. The fence orders
        // the last holder's reads of the notes before the writes over them.
        if (block.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            return block;
        }
    }
    // Both still held: this list's block is its own, freed with the list.
    return std::make_shared<NoteBlock>();
}

NoteList NoteManager::readList(ListKind kind, std::string_view sql, const SqlArguments& arguments, bool sort)
{
    NoteList notes = dbManager.inConnection(NoteList(), [&](SqliteDatabase& db) {
        auto rows = db.executeQuery(sql, arguments);
        const NoteColumns columns(rows);
        std::shared_ptr<NoteBlock> block = freeBlock(kind);
        std::size_t count = 0;
        while (rows.next()) {
            if (count == block->size())
                block->emplace_back();
            readNote(rows, columns, (*block)[count++]);
        }
        block->resize(count);
        NoteList list;
        list.reserve(count);
        for (Note& note : *block)
            list.emplace_back(block, &note);
        return list;
    });
    if (sort)
        sortNotes(notes);
    return notes;
}

NoteList NoteManager::getAllUnfinishedNotes()
{
    return readList(Unfinished,
        "SELECT * FROM note WHERE state=0 AND (sync_state!=? OR sync_state is NULL) ORDER BY priority "
        "DESC,modified DESC",
        { kDeleted }, true);
}

NoteList NoteManager::getAllFinishedNotes()
{
    return readList(Finished,
        "SELECT * FROM note WHERE state=1 AND (sync_state!=? OR sync_state is NULL) ORDER BY priority "
        "DESC,modified DESC",
        { kDeleted }, true);
}

NoteList NoteManager::getShowOnCalendarNotes(bool important, bool withShowRecent, std::int32_t andRecentDays)
{
    if (!important && !withShowRecent)
        return {};
    NSDate today = getDatePart(NSDate::date());
    std::int64_t todayMs = toMilliSecond(today);
    std::int64_t limitMs = toMilliSecond(dateByAddingDays(today, andRecentDays));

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
    return readList(TodayPage, sql, arguments, true);
}

NoteList NoteManager::searchNoteByKeyword(const std::string& keyword)
{
    // The keyword is bound inside the pattern, never written into the
    // statement; its "%" and "_" still act as LIKE wildcards.
    std::string pattern = "%" + keyword + "%";
    return readList(Search, "SELECT * FROM note WHERE title LIKE ? AND (sync_state!=? OR sync_state is NULL)",
        { Value(pattern), Value(kDeleted) }, false);
}

bool NoteManager::syncNote(Note& note)
{
    return notesChanged(dbManager.inConnection(false, [&](SqliteDatabase& db) {
        bool done = db.executeUpdate("INSERT INTO note (owner_id, created, modified, title, state, priority, "
                                     "finish_time, deadline, tags, seq, uuid) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
            { idArg(note.ownerId), store::timeArg(note.created), store::timeArg(note.modified),
                textArg(note.title), numberArg(note.state), numberArg(note.priority), store::timeArg(note.finishTime),
                store::timeArg(note.deadline), textArg(note.tags), numberArg(note.seq), textArg(note.uuid) });
        // Read under the same hold: another thread's insert would move it.
        if (done)
            note.ID = static_cast<std::uint64_t>(db.lastInsertRowId());
        return done;
    }));
}

bool NoteManager::modifyNote(Note& note)
{
    if (!note.modified)
        note.modified = store::nowInMilliseconds();
    return notesChanged(dbManager.inConnection(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE note SET modified=?, owner_id=?, title=?, sync_state=?, state=?, "
                                "priority=?, finish_time=?, deadline=?, tags=?, seq=? WHERE id=?",
            { store::timeArg(note.modified), idArg(note.ownerId), textArg(note.title), textArg(note.syncState),
                numberArg(note.state), numberArg(note.priority), optionalTimeArg(note.finishTime),
                optionalTimeArg(note.deadline), textArg(note.tags), numberArg(note.seq), idArg(note.ID) });
    }));
}

bool NoteManager::deleteNote(std::uint64_t noteId)
{
    return notesChanged(dbManager.inConnection(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("DELETE FROM note WHERE id=?", { idArg(noteId) });
    }));
}

bool NoteManager::notesChanged(bool changed)
{
    if (!changed || m_refreshQueued->exchange(true))
        return changed;
    dispatchMainAsync([queued = m_refreshQueued] {
        queued->store(false);
        auto& center = NSNotificationCenter::defaultCenter();
        for (const char* name : { "refreshListViewNotes", "refreshMonthViewNotes", "refreshDayViewNotes", "refreshWeekViewNotes" })
            center.postNotificationName(name);
    });
    return changed;
}

bool NoteManager::isNeedSyncNote()
{
    return dbManager.inConnection(false, [](SqliteDatabase& db) {
        return db.executeQuery("select id from note where sync_state is not null and sync_state != 'O'").next();
    });
}

void NoteManager::cleanNote()
{
    notesChanged(dbManager.inConnection(false, [](SqliteDatabase& db) {
        bool emptied = db.executeUpdate("DELETE FROM note");
        return db.executeUpdate("UPDATE sqlite_sequence SET seq=0 where name='note'") && emptied;
    }));
}

void NoteManager::cleanAccountNoteData()
{
    notesChanged(dbManager.inConnection(false, [](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE note SET sync_state=?", { Value(kDeleted) });
    }));
}

bool NoteManager::updateAllNote(const OptionalText& syncState, const Value& updateOwnerId)
{
    // A missing owner binds NULL, which the NOT NULL column refuses.
    return dbManager.inConnection(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE note SET sync_state=?,owner_id=?", { textArg(syncState), updateOwnerId });
    });
}

}
