#pragma once

#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/RecordFields.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

class Value;

// The note store: every read and write of the note table of the main
// database goes through one of these.
//
// Each store opens a direct connection of its own to the main file (beside
// the file's shared queue and other stores' connections) and closes it when
// it goes. Operations run on the caller's thread; one statement at a time
// runs on the connection, since the shared store is used from the main
// thread, the editor's save thread and the account threads at once.
//
// Every value is bound. Lists and counts leave out rows marked "D" (deleted
// on the device, waiting for the server) and keep rows without a sync
// state; findNote, findNoteByUUID and listAllNoteID see every row. A store
// whose database did not open answers none, empty lists, 0 and NO.
//
// The notes of a list all live in one block of the store's, in the
// query's order, and the list's pointers share that block. Once no list
// of a block is held any more, the next read of the same list writes its
// rows over the block's notes, so that reading a list again allocates
// (and frees) next to nothing: each list keeps two blocks, the one a
// screen holds while it reads the next one and the one it reads into.
// Whether a block is held is told by its count of owners, so a note of a
// list is kept by a shared pointer, never watched through a weak one.
//
// A write that changes notes (an edit on the device, the sync's, the
// account's clean-ups) tells the calendar views, whose today's pages show
// the important and due notes: "refreshListViewNotes",
// "refreshMonthViewNotes", "refreshDayViewNotes" and "refreshWeekViewNotes"
// are posted from the main queue, once for a burst of writes.
class NoteManager {
public:
    // The store that the application hands out, made on first use and kept
    // for the world's life.
    static NoteManager& defaultManager();

    // Copies the main database from the package when it is missing and
    // opens the store's own connection to it.
    NoteManager();
    NoteManager(const NoteManager&) = delete;
    NoteManager& operator=(const NoteManager&) = delete;

    // A new UUID text: 36 characters, upper-case hexadecimal 8-4-4-4-12.
    static std::string createUUID();

    // ---- Edits made on the device ----
    // Inserts a new note: a new uuid, created = modified = now, "Default
    // Title" when it has no title, "N" when it has no sync state. The
    // record's ID is left as it was.
    bool createNote(Note& note);
    // Rewrites the note's row: modified = now, sync state "N" kept and
    // anything else turned into "U". Created and uuid stay as stored. A
    // failure is logged.
    bool updateNote(Note& note);
    // The user's deletion: a note never sent ("N") is deleted, any other
    // is marked "D" for the next sync.
    bool removeNote(std::uint64_t noteId);

    // ---- Look-ups ----
    std::shared_ptr<Note> findNote(std::uint64_t noteId);
    std::shared_ptr<Note> findNoteByUUID(const std::string& uuid);
    std::vector<std::uint64_t> listAllNoteID();
    // The same without the rows marked deleted ("D").
    std::vector<std::uint64_t> listAllUnRemoveNoteID();
    std::int32_t getNoteCount();
    std::int32_t getUnfinishedNoteCount();
    // Open (done) notes in their natural order.
    NoteList getAllUnfinishedNotes();
    NoteList getAllFinishedNotes();
    // The notes on today's page of the calendar views, in their natural
    // order: important ones when `important` is on, and, when
    // `withShowRecent` is on, those due before the start of the day
    // `andRecentDays` days ahead (overdue ones included). A done note shows
    // only when it was finished today. With both flags off nothing runs.
    NoteList getShowOnCalendarNotes(bool important, bool withShowRecent, std::int32_t andRecentDays);
    // Notes whose text contains the keyword, in table order. The match is
    // SQLite's LIKE: ASCII letters in either case, and "%" or "_" inside
    // the keyword act as wildcards.
    NoteList searchNoteByKeyword(const std::string& keyword);

    // ---- The sync path ----
    // Inserts a note received from the server, without a sync state (in
    // step); the record takes the new row's id.
    bool syncNote(Note& note);
    // Rewrites the row of the record's id with every field, sync state
    // included (none becomes NULL); modified = now when the record has none.
    bool modifyNote(Note& note);
    bool deleteNote(std::uint64_t noteId);
    // Whether some row's sync state is neither NULL nor "O".
    bool isNeedSyncNote();

    // ---- The account's data ----
    // Empties the table and restarts its ids at 1.
    void cleanNote();
    // Marks every row "D".
    void cleanAccountNoteData();
    // Sets the sync state and owner id of every row; the owner id binds as
    // given (a number or its text).
    bool updateAllNote(const OptionalText& syncState, const Value& updateOwnerId);

    // The store's own manager of the main file and its direct connection.
    DatabaseManager dbManager;

private:
    // The lists that keep blocks of their own.
    enum ListKind { Unfinished, Finished, TodayPage, Search, ListKinds };
    using NoteBlock = std::vector<Note>;

    // The rows of one query as a list of the given kind, in the query's
    // order (sorted in the natural order when `sort` is on).
    NoteList readList(ListKind kind, std::string_view sql, const SqlArguments& arguments, bool sort);
    // A block of the kind that no list holds, or a new one; called with
    // the connection held, which guards the blocks.
    std::shared_ptr<NoteBlock> freeBlock(ListKind kind);

    // Hands the views' refresh to the main queue unless one is waiting
    // there already; `changed` is the write's result, passed through.
    bool notesChanged(bool changed);

    std::array<std::array<std::shared_ptr<NoteBlock>, 2>, ListKinds> m_blocks;
    // A refresh is queued and has not run yet; shared with it, which may
    // run after the store has gone.
    std::shared_ptr<std::atomic<bool>> m_refreshQueued { std::make_shared<std::atomic<bool>>(false) };
};

}
