/*
 * Exercises the store calls that act on the whole note table: emptying it, telling whether
 * anything waits to be sent, marking all rows deleted and giving all rows one state and owner. The
 * tests fill the table, make the call and read the rows back with plain SQL as well, so that rows
 * hidden from the store's own lists are seen too.
 */
#include "tests/notes/NoteStoreTest.h"

namespace daymark::test {
namespace {

using NoteAccount = NoteStoreTest;

TEST_F(NoteAccount, CleanEmptiesTheTableAndRestartsIds)
{
    for (const char* title : { "a", "b", "c" }) {
        Note note;
        note.title = title;
        ASSERT_TRUE(store.createNote(note));
    }
    ASSERT_EQ(allIds(), (std::vector<std::uint64_t> { 1, 2, 3 }));
    store.cleanNote();
    EXPECT_TRUE(allIds().empty());
    Note next;
    ASSERT_TRUE(store.createNote(next));
    EXPECT_EQ(allIds(), std::vector<std::uint64_t> { 1 });
    auto stored = store.findNoteByUUID(*next.uuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ID, 1u);
    EXPECT_EQ(stored->title, "Default Title");
}

TEST_F(NoteAccount, NeedsSyncOnceARowIsNotInStep)
{
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> states;
        bool needed;
    };
    // One row in N, U or D is enough to need a sync; O and no state both count as in step.
    const std::vector<Case> cases = {
        { "no rows", {}, false },
        { "only in step", { std::nullopt, "O", "O" }, false },
        { "never sent", { std::nullopt, "O", "N" }, true },
        { "changed", { "O", "U" }, true },
        { "deleted", { std::nullopt, "D" }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM note");
        for (const auto& state : c.states)
            add({ .title = "x", .syncState = state });
        EXPECT_EQ(store.isNeedSyncNote(), c.needed);
    }
}

TEST_F(NoteAccount, WithdrawingMarksEveryRowDeleted)
{
    for (std::optional<std::string> state : { std::optional<std::string>(), std::optional<std::string>("O"),
             std::optional<std::string>("N"), std::optional<std::string>("U") })
        add({ .title = "x", .syncState = state });
    store.cleanAccountNoteData();
    EXPECT_EQ(query("SELECT DISTINCT sync_state FROM note"), std::vector<std::string> { "D" });
    EXPECT_EQ(store.getNoteCount(), 0);
    EXPECT_TRUE(store.getAllUnfinishedNotes().empty());
    // Marked rows stay in the table, hidden from the count and the list, and it is these that
    // still need syncing.
    EXPECT_EQ(allIds().size(), 4u);
    EXPECT_TRUE(store.isNeedSyncNote());
}

TEST_F(NoteAccount, UpdateAllSetsStateAndOwnerOfEveryRow)
{
    add({ .title = "a", .syncState = "O" });
    add({ .title = "b" });
    add({ .title = "c", .syncState = "D" });
    struct Case {
        const char* name;
        OptionalText state;
        Value owner;
        bool done;
        std::vector<std::string> rows;
    };
    // The cases share three rows without a reset, so the refused last one must show what the case
    // before it left: no state and owner 44.
    const std::vector<Case> cases = {
        { "a new account", "N", Value(42), true, { "N42", "N42", "N42" } },
        { "an owner id as text", "N", Value("43"), true, { "N43", "N43", "N43" } },
        { "no state", std::nullopt, Value(44), true, { "-44", "-44", "-44" } },
        { "no owner is refused", "U", Value(), false, { "-44", "-44", "-44" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.updateAllNote(c.state, c.owner), c.done);
        // Without coalesce a NULL state would turn the whole joined string into NULL, hiding the
        // owner.
        EXPECT_EQ(query("SELECT coalesce(sync_state, '-')||owner_id FROM note"), c.rows);
    }
    EXPECT_EQ(first("SELECT group_concat(typeof(owner_id)) FROM note"), "integer,integer,integer");
}

}
}
