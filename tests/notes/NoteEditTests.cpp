/*
 * Pins down how single notes are written, and how two families of calls differ. createNote,
 * updateNote and removeNote look after the sync state themselves: N by default for a new row, U
 * for a changed one, D for one removed but still to be synced. syncNote, modifyNote and deleteNote
 * do no such bookkeeping; they insert, rewrite or drop the row as told. The tests build rows with
 * the fixture, move the clock where times matter, and read the columns back through SQL, where
 * dates are milliseconds since 1970.
 */
#include "tests/notes/NoteStoreTest.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UUID.h"

#include <algorithm>

namespace daymark::test {
namespace {

using NoteEdits = NoteStoreTest;

TEST_F(NoteEdits, CreateGivesANewIdentityTimesAndDefaults)
{
    struct Case {
        const char* name;
        OptionalText title;
        OptionalText syncState;
        OptionalDate finishTime;
        const char* storedTitle;
        const char* storedState;
        const char* storedFinish;
    };
    // A missing title gets the default but an empty one is kept, and a missing state becomes N. A
    // default-built date is the epoch and is stored as 0, whereas no date at all is stored as
    // NULL.
    const Case cases[] = {
        { "no title", std::nullopt, std::nullopt, NSDate(), "Default Title", "N", "0" },
        { "a title", "买菜", std::nullopt, NSDate(), "买菜", "N", "0" },
        { "an empty title stays empty", "", std::nullopt, NSDate(), "", "N", "0" },
        { "a sync state it carries", "来自别处", "O", NSDate(), "来自别处", "O", "0" },
        { "no finish time", "x", std::nullopt, std::nullopt, "x", "N", "NULL" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock().advance(61.5);
        Note note;
        note.title = c.title;
        note.syncState = c.syncState;
        note.finishTime = c.finishTime;
        note.deadline = NSDate::dateWithTimeIntervalSince1970(kToday + kDay);
        note.ownerId = 99;
        // The carried uuid and both times must be replaced. All five cases carry the same uuid, so
        // the distinct count after the loop would be 1 if it were kept.
        note.uuid = "carried-uuid";
        note.created = NSDate::dateWithTimeIntervalSince1970(1000);
        note.modified = NSDate::dateWithTimeIntervalSince1970(2000);
        ASSERT_TRUE(store.createNote(note));

        // createNote does not hand back the row id, which is why the row is looked up by its new
        // uuid.
        EXPECT_EQ(note.ID, 0u);
        ASSERT_TRUE(note.uuid);
        EXPECT_EQ(note.uuid->size(), 36u);
        EXPECT_TRUE(isUUIDString(*note.uuid));
        EXPECT_EQ(*note.uuid, uppercaseString(*note.uuid));
        EXPECT_EQ(note.created, note.modified);
        EXPECT_EQ(toMilliSecond(*note.created), nowMs(clock()));

        std::string where = " FROM note WHERE uuid='" + *note.uuid + "'";
        EXPECT_EQ(first("SELECT title" + where), c.storedTitle);
        EXPECT_EQ(first("SELECT sync_state" + where), c.storedState);
        EXPECT_EQ(first("SELECT created" + where), std::to_string(nowMs(clock())));
        EXPECT_EQ(first("SELECT modified" + where), std::to_string(nowMs(clock())));
        EXPECT_EQ(first("SELECT finish_time" + where), c.storedFinish);
        EXPECT_EQ(first("SELECT deadline" + where), std::to_string(static_cast<std::int64_t>((kToday + kDay) * 1000)));
        EXPECT_EQ(first("SELECT owner_id" + where), "99");
        EXPECT_EQ(first("SELECT tags" + where), "NULL");
    }
    EXPECT_EQ(first("SELECT count(DISTINCT uuid) FROM note"), "5");
}

TEST_F(NoteEdits, UpdateMarksChangesAndKeepsCreatedAndUuid)
{
    struct Case {
        const char* name;
        std::optional<std::string> before;
        const char* after;
    };
    // A note in N stays there, as a change to an unsent row still leaves it unsent. The other
    // states end as U, even D, so an update lifts the deletion mark.
    const Case cases[] = {
        { "never sent", "N", "N" },
        { "in step", "O", "U" },
        { "no state", std::nullopt, "U" },
        { "changed", "U", "U" },
        { "deleted", "D", "U" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t id = add({ .title = "旧", .syncState = c.before, .modified = 1356000000 });
        std::string storedUuid = first("SELECT uuid FROM note WHERE id=" + std::to_string(id));
        auto note = store.findNote(id);
        ASSERT_TRUE(note);
        note->title = "新";
        note->priority = 1;
        note->deadline = std::nullopt;
        // Changed in memory only: the row must keep its own creation time and uuid whatever the
        // caller passes.
        note->created = NSDate::dateWithTimeIntervalSince1970(5);
        note->uuid = "another";
        clock().advance(30);
        ASSERT_TRUE(store.updateNote(*note));

        // The new state and time are also written back into the caller's note, so it agrees with
        // the row on both.
        EXPECT_EQ(note->syncState, c.after);
        EXPECT_EQ(toMilliSecond(*note->modified), nowMs(clock()));
        std::string where = " FROM note WHERE id=" + std::to_string(id);
        EXPECT_EQ(first("SELECT sync_state" + where), c.after);
        EXPECT_EQ(first("SELECT title||priority" + where), "新1");
        EXPECT_EQ(first("SELECT deadline" + where), "NULL");
        EXPECT_EQ(first("SELECT modified" + where), std::to_string(nowMs(clock())));
        EXPECT_EQ(first("SELECT created" + where), "1356000000000");
        EXPECT_EQ(first("SELECT uuid" + where), storedUuid);
    }
}

TEST_F(NoteEdits, OnlyUpdateLogsAFailure)
{
    // The row goes in before the triggers, which would refuse it afterwards. RAISE(ABORT) surfaces
    // as SQLite's constraint error, code 19, hence the log line looked for below.
    std::uint64_t id = add({ .title = "a", .syncState = "O" });
    exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON note BEGIN SELECT RAISE(ABORT, 'refused'); END");
    exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON note BEGIN SELECT RAISE(ABORT, 'refused'); END");
    exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON note BEGIN SELECT RAISE(ABORT, 'refused'); END");
    LogCapture capture;
    auto note = store.findNote(id);
    ASSERT_TRUE(note);

    Note fresh;
    EXPECT_FALSE(store.createNote(fresh));
    EXPECT_FALSE(store.syncNote(fresh));
    EXPECT_EQ(fresh.ID, 0u);
    EXPECT_FALSE(store.modifyNote(*note));
    // This row is in O, so removing it is an update to D and meets the update trigger; deleteNote
    // meets the delete trigger.
    EXPECT_FALSE(store.removeNote(id));
    EXPECT_FALSE(store.deleteNote(id));
    auto storeLine = [&] {
        auto lines = capture.lines();
        return std::count(lines.begin(), lines.end(), "Err 19: refused");
    };
    EXPECT_EQ(storeLine(), 0);

    EXPECT_FALSE(store.updateNote(*note));
    EXPECT_EQ(storeLine(), 1);
    EXPECT_EQ(first("SELECT title||sync_state FROM note WHERE id=" + std::to_string(id)), "aO");
}

TEST_F(NoteEdits, RemoveDeletesUnsentNotesAndMarksTheOthers)
{
    struct Case {
        const char* name;
        std::optional<std::string> before;
        const char* row;
    };
    // A row in N vanishes outright, and (none) is what the query helper gives when no row matches.
    // The others stay, marked D.
    const Case cases[] = {
        { "never sent", "N", "(none)" },
        { "in step", "O", "D" },
        { "no state", std::nullopt, "D" },
        { "changed", "U", "D" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM note");
        // Both titles hold abc, so a search that finds just this one shows that the other was
        // hidden by its state and not by its text.
        std::uint64_t kept = add({ .title = "留下 abc", .syncState = "O" });
        std::uint64_t id = add({ .title = "删除 abc", .syncState = c.before });
        ASSERT_TRUE(store.removeNote(id));
        EXPECT_EQ(first("SELECT sync_state FROM note WHERE id=" + std::to_string(id)), c.row);

        EXPECT_EQ(store.getNoteCount(), 1);
        EXPECT_EQ(store.getUnfinishedNoteCount(), 1);
        EXPECT_EQ(titles(store.getAllUnfinishedNotes()), std::vector<std::string> { "留下 abc" });
        EXPECT_TRUE(store.getAllFinishedNotes().empty());
        EXPECT_EQ(titles(store.searchNoteByKeyword("abc")), std::vector<std::string> { "留下 abc" });
        // A marked row is left out of counts, lists and searches, yet findNote still returns it by
        // id.
        bool rowKept = std::string(c.row) == "D";
        EXPECT_EQ(store.findNote(id) != nullptr, rowKept);
        std::vector<std::uint64_t> ids { kept };
        if (rowKept)
            ids.push_back(id);
        EXPECT_EQ(allIds(), ids);
    }
}

TEST_F(NoteEdits, AnUnknownIdChangesNothing)
{
    add({ .title = "a", .syncState = "O" });
    std::string before = first("SELECT group_concat(id||title||sync_state||modified) FROM note");
    Note stranger;
    stranger.ID = 4242;
    stranger.title = "b";
    // A statement that matches no row still counts as success, so true here does not mean that a
    // note existed.
    EXPECT_TRUE(store.removeNote(4242));
    EXPECT_TRUE(store.modifyNote(stranger));
    EXPECT_TRUE(store.deleteNote(4242));
    EXPECT_EQ(store.findNote(4242), nullptr);
    EXPECT_EQ(store.findNoteByUUID("NO-SUCH-UUID"), nullptr);
    EXPECT_EQ(first("SELECT group_concat(id||title||sync_state||modified) FROM note"), before);
}

TEST_F(NoteEdits, SyncInsertsWithoutStateAndTakesTheRowId)
{
    struct Case {
        const char* name;
        OptionalText title;
        OptionalText tags;
        OptionalDate modified;
        const char* storedTitle;
        const char* storedTags;
        const char* storedModified;
    };
    // syncNote fills in no default title: a missing title or tag becomes NULL, while a missing
    // modified time becomes 0. The fraction must survive too: 1356000000.25 s is 1356000000250 ms.
    const Case cases[] = {
        { "nothing but a uuid", std::nullopt, std::nullopt, std::nullopt, "NULL", "NULL", "0" },
        { "every field", "服务器", "工作", NSDate::dateWithTimeIntervalSince1970(1356000000.25), "服务器", "工作",
            "1356000000250" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Note note;
        note.title = c.title;
        note.tags = c.tags;
        note.modified = c.modified;
        // A state the note carries is ignored; the inserted row has none, which counts as in step.
        note.syncState = "U";
        note.seq = 3;
        note.uuid = NoteManager::createUUID();
        ASSERT_TRUE(store.syncNote(note));
        ASSERT_NE(note.ID, 0u);
        std::string where = " FROM note WHERE id=" + std::to_string(note.ID);
        EXPECT_EQ(first("SELECT uuid" + where), *note.uuid);
        EXPECT_EQ(first("SELECT title" + where), c.storedTitle);
        EXPECT_EQ(first("SELECT tags" + where), c.storedTags);
        EXPECT_EQ(first("SELECT modified" + where), c.storedModified);
        EXPECT_EQ(first("SELECT sync_state" + where), "NULL");
        // Joins seq 3, finish time 0 and deadline 0. One NULL among them would make the whole
        // result NULL.
        EXPECT_EQ(first("SELECT seq||finish_time||deadline" + where), "300");
        auto found = store.findNoteByUUID(*note.uuid);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->ID, note.ID);
        EXPECT_EQ(found->title, c.title);
        EXPECT_EQ(found->syncState, std::nullopt);
    }
}

TEST_F(NoteEdits, ModifyRewritesEveryFieldButCreatedAndUuid)
{
    struct Case {
        const char* name;
        OptionalText syncState;
        OptionalDate modified;
        const char* storedState;
        std::int64_t storedModified;
    };
    // A state of none is stored as NULL and does not fall back to U. A missing modified time ends
    // as 1356055200000, a real time ten hours after kToday, where syncNote would store 0.
    const Case cases[] = {
        { "the server's change", std::nullopt, NSDate::dateWithTimeIntervalSince1970(1356000500), "NULL",
            1356000500000 },
        { "accepted by the server", "O", std::nullopt, "O", 1356055200000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t id = add({ .title = "旧", .syncState = "U" });
        std::string uuid = first("SELECT uuid FROM note WHERE id=" + std::to_string(id));
        auto note = store.findNote(id);
        ASSERT_TRUE(note);
        note->syncState = c.syncState;
        note->modified = c.modified;
        note->title = std::nullopt;
        note->tags = "标签";
        note->state = 1;
        note->finishTime = NSDate::dateWithTimeIntervalSince1970(kToday);
        note->deadline = std::nullopt;
        note->created = NSDate::dateWithTimeIntervalSince1970(1);
        note->uuid = "other";
        note->ownerId = 12;
        ASSERT_TRUE(store.modifyNote(*note));
        std::string where = " FROM note WHERE id=" + std::to_string(id);
        EXPECT_EQ(first("SELECT sync_state" + where), c.storedState);
        EXPECT_EQ(first("SELECT modified" + where), std::to_string(c.storedModified));
        EXPECT_EQ(first("SELECT title" + where), "NULL");
        // 标签, state 1 and owner 12 run together as 标签112.
        EXPECT_EQ(first("SELECT tags||state||owner_id" + where), "标签112");
        EXPECT_EQ(first("SELECT finish_time" + where), "1356019200000");
        EXPECT_EQ(first("SELECT deadline" + where), "NULL");
        EXPECT_EQ(first("SELECT created" + where), "1356000000000");
        EXPECT_EQ(first("SELECT uuid" + where), uuid);
    }
}

TEST_F(NoteEdits, DeleteRemovesTheRowWhateverItsState)
{
    // Unlike removeNote, deleteNote leaves no marked row behind, whichever state it finds.
    for (const char* state : { "N", "U", "O", "D" }) {
        SCOPED_TRACE(state);
        std::uint64_t id = add({ .title = "x", .syncState = state });
        ASSERT_TRUE(store.deleteNote(id));
        EXPECT_EQ(store.findNote(id), nullptr);
    }
    EXPECT_EQ(first("SELECT count(*) FROM note"), "0");
}

}
}
