/*
 * Checks that notes are read correctly whichever way the store reads them. Rows are written or
 * changed with plain SQL, then a list is read and each of its notes is compared, field by field,
 * with a single look-up of the same ID. Further tests read the same list repeatedly, once with the
 * earlier notes dropped and once with them still held, because the store may reuse the storage of
 * notes nobody holds.
 */
#include "tests/notes/NoteStoreTest.h"

namespace daymark::test {
namespace {

class NoteRows : public NoteStoreTest {
protected:
    // Every field of each listed note is what a look-up of its row reads.
    void expectAsLookedUp(const NoteList& listed)
    {
        for (const auto& note : listed) {
            SCOPED_TRACE(note->title.value_or("(none)"));
            auto found = store.findNote(note->ID);
            ASSERT_TRUE(found);
            EXPECT_EQ(note->ownerId, found->ownerId);
            EXPECT_EQ(note->created, found->created);
            EXPECT_EQ(note->modified, found->modified);
            EXPECT_EQ(note->syncState, found->syncState);
            EXPECT_EQ(note->title, found->title);
            EXPECT_EQ(note->state, found->state);
            EXPECT_EQ(note->priority, found->priority);
            EXPECT_EQ(note->finishTime, found->finishTime);
            EXPECT_EQ(note->deadline, found->deadline);
            EXPECT_EQ(note->tags, found->tags);
            EXPECT_EQ(note->seq, found->seq);
            EXPECT_EQ(note->uuid, found->uuid);
        }
    }

    // The statement must select one numeric column, since each result is converted with stoull,
    // which throws on text that does not start with a number. Sorting here and in ids() lets the
    // two be compared without regard to the list's own order.
    std::vector<std::uint64_t> idsOf(const std::string& sql)
    {
        std::vector<std::uint64_t> result;
        for (const auto& id : query(sql))
            result.push_back(std::stoull(id));
        std::sort(result.begin(), result.end());
        return result;
    }

    static std::vector<std::uint64_t> ids(const NoteList& notes)
    {
        std::vector<std::uint64_t> result;
        for (const auto& note : notes)
            result.push_back(note->ID);
        std::sort(result.begin(), result.end());
        return result;
    }
};

// The lists read their rows in place; a single look-up reads a row's
// dictionary. Both must give the same record, NULL columns included.
TEST_F(NoteRows, ListsAndLookUpsReadRowsAlike)
{
    add({ .title = "every column" , .syncState = "U", .state = 0, .priority = 1, .deadline = kToday,
        .finishTime = 0 });
    add({ .title = "no dates", .deadline = std::nullopt, .finishTime = std::nullopt });
    // Written as SQL to get NULL into columns and to leave sync_state out altogether. Having no
    // deadline, no priority and a modified time of 0 puts this row last in the list, which
    // listed.back() below relies on.
    exec("INSERT INTO note (owner_id, created, modified, title, state, priority, finish_time, deadline, tags, seq, "
         "uuid) VALUES (3, 0, 0, NULL, 0, NULL, NULL, NULL, '标签', NULL, NULL)");
    auto listed = store.getAllUnfinishedNotes();
    ASSERT_EQ(listed.size(), 3u);
    expectAsLookedUp(listed);
    const Note& bare = *listed.back();
    // NULL columns do not all read alike: a text becomes an empty optional, while a date becomes
    // NSDate(), the value that stands for no date.
    EXPECT_EQ(bare.title, std::nullopt);
    EXPECT_EQ(bare.uuid, std::nullopt);
    EXPECT_EQ(bare.tags, "标签");
    EXPECT_EQ(bare.deadline, NSDate());
    EXPECT_EQ(bare.finishTime, NSDate());
    EXPECT_EQ(bare.ownerId, 3u);
}

// A list read again after its rows changed holds the rows as they are now:
// nothing of the notes of the read before it, whose storage it may reuse,
// stays behind.
TEST_F(NoteRows, AListReadAgainHoldsTheChangedRows)
{
    struct Case {
        const char* name;
        std::string change;
    };
    // Each change targets something a reused note could keep by mistake: an old value where the
    // column is now NULL, the tail of a longer text, or a note too many or too few. The case with
    // other column types has no fixed expected values; it requires only that both ways of reading
    // convert them alike.
    const std::vector<Case> cases = {
        { "texts and dates become NULL",
            "UPDATE note SET title=NULL, tags=NULL, sync_state=NULL, uuid=NULL, deadline=NULL, finish_time=NULL, "
            "seq=NULL, priority=NULL" },
        { "texts grow and shrink",
            "UPDATE note SET title=title || ' 之后加上的一段更长的文字', tags='t', sync_state='U', "
            "uuid=substr(uuid, 1, 8)" },
        { "columns of other types",
            "UPDATE note SET title=42, tags=X'6869', seq='7 days', owner_id='9', modified=1500.75" },
        { "a row goes", "DELETE FROM note WHERE id=(SELECT min(id) FROM note)" },
        { "a row comes",
            "INSERT INTO note (owner_id, created, modified, title, state, priority, finish_time, deadline, uuid) "
            "VALUES (1, 5000, 5000, '新来的', 0, 1, 0, 86400000, 'NEW')" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM note");
        // The three rows mix a long title with short ones and set dates with missing ones, so that
        // a note reused for a different row would show what it held before.
        add({ .title = "first with a title long enough to live on the heap", .syncState = "O", .priority = 1,
            .deadline = kToday, .finishTime = kToday - kDay });
        add({ .title = "second", .deadline = kToday + kDay });
        add({ .title = "third", .syncState = "N", .deadline = std::nullopt, .finishTime = std::nullopt });
        exec("UPDATE note SET tags='some tags of the row', seq=3");
        // Both lists are read once and dropped at the end of each statement, leaving their notes
        // free for reuse by the reads after the change.
        ASSERT_EQ(store.getAllUnfinishedNotes().size(), 3u);
        ASSERT_EQ(store.searchNoteByKeyword("").size(), 3u);
        exec(c.change);
        auto again = store.getAllUnfinishedNotes();
        EXPECT_EQ(ids(again), idsOf("SELECT id FROM note"));
        expectAsLookedUp(again);
        auto found = store.searchNoteByKeyword("");
        // An empty keyword matches every title except NULL, because LIKE is never true for NULL.
        // After the first case the open list therefore still has three notes while the search
        // finds none.
        EXPECT_EQ(ids(found), idsOf("SELECT id FROM note WHERE title IS NOT NULL"));
        expectAsLookedUp(found);
    }
}

// The notes of a list that is still held stay as they were read, however
// many reads of the same list follow and whatever they change.
TEST_F(NoteRows, AHeldListKeepsItsNotes)
{
    add({ .title = "before" });
    auto held = store.getAllUnfinishedNotes();
    ASSERT_EQ(held.size(), 1u);
    // The bare pointer is kept only to compare addresses; the held list keeps the note alive, so
    // no new note can have the same address by chance.
    const Note* note = held.front().get();
    struct Case {
        const char* name;
        const char* title;
        bool keepRead;
    };
    const Case cases[] = {
        { "read and dropped", "after one", false },
        { "read and dropped again", "after two", false },
        { "read and kept", "after three", true },
        { "read while two are kept", "after four", false },
        { "and once more", "after five", false },
    };
    NoteList kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("UPDATE note SET title=?", { Value(c.title) });
        auto read = store.getAllUnfinishedNotes();
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read.front()->title, c.title);
        EXPECT_NE(read.front().get(), note);
        EXPECT_EQ(held.front()->title, "before");
        // From the fourth round on two lists are held, "before" and "after three", and the reads
        // of "after four" and "after five" must leave both untouched.
        if (!kept.empty()) {
            EXPECT_EQ(kept.front()->title, "after three");
        }
        if (c.keepRead)
            kept = read;
    }
}

}
}
