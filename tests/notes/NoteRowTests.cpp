#include "tests/notes/NoteStoreTest.h"

namespace daymark::test {
namespace {

using NoteRows = NoteStoreTest;

// The lists read their rows in place; a single look-up reads a row's
// dictionary. Both must give the same record, NULL columns included.
TEST_F(NoteRows, ListsAndLookUpsReadRowsAlike)
{
    add({ .title = "every column" , .syncState = "U", .state = 0, .priority = 1, .deadline = kToday,
        .finishTime = 0 });
    add({ .title = "no dates", .deadline = std::nullopt, .finishTime = std::nullopt });
    exec("INSERT INTO note (owner_id, created, modified, title, state, priority, finish_time, deadline, tags, seq, "
         "uuid) VALUES (3, 0, 0, NULL, 0, NULL, NULL, NULL, '标签', NULL, NULL)");
    auto listed = store.getAllUnfinishedNotes();
    ASSERT_EQ(listed.size(), 3u);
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
    const Note& bare = *listed.back();
    EXPECT_EQ(bare.title, std::nullopt);
    EXPECT_EQ(bare.uuid, std::nullopt);
    EXPECT_EQ(bare.tags, "标签");
    EXPECT_EQ(bare.deadline, NSDate());
    EXPECT_EQ(bare.finishTime, NSDate());
    EXPECT_EQ(bare.ownerId, 3u);
}

}
}
