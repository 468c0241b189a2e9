/*
 * Checks how stores behave around the database connection: when none can be opened, when two
 * stores work on one database, and when many threads use one store. The first test calls the
 * store's methods on a missing or unusable file and expects empty answers. The others add notes
 * through one store and look for them through another, or count statements with a StatementWatch.
 * The thread test depends on the watch noticing overlaps, which the test before it establishes.
 */
#include "tests/notes/NoteStoreTest.h"

#include "platform/foundation/World.h"

#include <fstream>
#include <thread>

namespace daymark::test {
namespace {

using NoteStoreFiles = StoreFilesTest;
using SharedNoteStore = NoteStoreTest;

TEST_F(NoteStoreFiles, AStoreWhoseDatabaseDoesNotOpenAnswersNothing)
{
    struct Case {
        const char* name;
        bool garbageFile;
    };
    const Case cases[] = {
        { "no database in the package", false },
        { "a file that is not a database", true },
    };
    // Without the packaged database there is nothing to start a new one from, so removing the
    // documents file leaves the store with no database at all.
    removePackageFile("calDaymark.sqlite");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(documentsFile("calDaymark.sqlite"));
        if (c.garbageFile) {
            std::filesystem::create_directories(world().documentsPath());
            // SQLite recognises a database by its header, so 4096 bytes of "x" exist as a file but
            // are rejected when read.
            std::ofstream(documentsFile("calDaymark.sqlite")) << std::string(4096, 'x');
        }
        // A new store in each round, so nothing of an earlier attempt to open the file carries
        // over.
        NoteManager store;
        Note note;
        note.ID = 1;
        note.uuid = "X";
        EXPECT_EQ(store.findNote(1), nullptr);
        EXPECT_EQ(store.findNoteByUUID("X"), nullptr);
        EXPECT_TRUE(store.listAllNoteID().empty());
        EXPECT_EQ(store.getNoteCount(), 0);
        EXPECT_EQ(store.getUnfinishedNoteCount(), 0);
        EXPECT_TRUE(store.getAllUnfinishedNotes().empty());
        EXPECT_TRUE(store.getAllFinishedNotes().empty());
        EXPECT_TRUE(store.getShowOnCalendarNotes(true, true, 3).empty());
        EXPECT_TRUE(store.searchNoteByKeyword("").empty());
        EXPECT_FALSE(store.isNeedSyncNote());
        EXPECT_FALSE(store.createNote(note));
        EXPECT_FALSE(store.updateNote(note));
        EXPECT_FALSE(store.removeNote(1));
        EXPECT_FALSE(store.syncNote(note));
        // A failed sync must leave the caller's note as it was, its ID included.
        EXPECT_EQ(note.ID, 1u);
        EXPECT_FALSE(store.modifyNote(note));
        EXPECT_FALSE(store.deleteNote(1));
        EXPECT_FALSE(store.updateAllNote("N", Value(1)));
        // These two return nothing; the test only requires that they come back without a database.
        store.cleanNote();
        store.cleanAccountNoteData();
    }
}

TEST_F(SharedNoteStore, TheSharedStoreIsOnePerWorldBesideStoresOfTheirOwn)
{
    NoteManager& shared = NoteManager::defaultManager();
    EXPECT_EQ(&shared, &NoteManager::defaultManager());
    EXPECT_NE(shared.dbManager.connection(), store.dbManager.connection());

    Note note;
    note.title = "共享";
    ASSERT_TRUE(shared.createNote(note));
    // createNote has filled in the uuid, which is what finds the note through the other store. The
    // row made by one store is seen by the other, and its removal is seen in return, although
    // their connections differ.
    auto seen = store.findNoteByUUID(*note.uuid);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->title, "共享");
    ASSERT_TRUE(store.removeNote(seen->ID));
    EXPECT_EQ(shared.getNoteCount(), 0);
}

TEST_F(SharedNoteStore, TheWatchSeesTwoStatementsOverlapping)
{
    add({ .title = "a" });
    add({ .title = "b" });
    SqliteDatabase& connection = *store.dbManager.connection();
    StatementWatch watch(connection);
    // The first result is stepped once and left open, so its statement is still running when the
    // second begins: two statements, one overlap. If the watch missed this, the 0 expected in the
    // thread test would prove nothing.
    auto rows = connection.executeQuery("SELECT id FROM note");
    ASSERT_TRUE(rows.next());
    connection.executeQuery("SELECT count(*) FROM note").next();
    rows.close();
    EXPECT_EQ(watch.statements(), 2);
    EXPECT_EQ(watch.overlaps(), 1);
}

TEST_F(SharedNoteStore, EightThreadsLoseNothingAndNeverOverlap)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    // Counted before the watch exists, so this statement is not part of its totals.
    store.getNoteCount();
    StatementWatch watch(*store.dbManager.connection());
    std::atomic<int> failures { 0 };
    auto expect = [&](bool ok) {
        if (!ok)
            failures.fetch_add(1);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference, which holds because all threads are joined before those variables
        // go away.
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                std::string tag = "线程" + std::to_string(t) + "-" + std::to_string(r);
                Note made;
                made.title = tag;
                expect(store.createNote(made));

                Note received;
                received.title = "收到" + tag;
                received.uuid = NoteManager::createUUID();
                expect(store.syncNote(received));
                // syncNote has set the ID of the row it stored, so the look-up finds this thread's
                // note even while others insert.
                auto back = store.findNote(received.ID);
                expect(back && back->uuid == received.uuid);

                auto mine = store.findNoteByUUID(*made.uuid);
                expect(mine != nullptr);
                if (mine) {
                    mine->title = tag + "-改";
                    expect(store.updateNote(*mine));
                }
                // Other threads add rows meanwhile, so the total has only a lower bound. The
                // search below is exact: its keyword contains this thread's number, and both
                // titles of a round contain the keyword, which gives 2 after the first round and
                // 40 after the twentieth.
                expect(store.getNoteCount() >= 2 * (r + 1));
                expect(store.searchNoteByKeyword("线程" + std::to_string(t) + "-").size() == std::size_t(r + 1) * 2);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(watch.overlaps(), 0);
    // Each round makes seven store calls, so 160 rounds run more than the 960 statements required
    // here.
    EXPECT_GT(watch.statements(), kThreads * kRounds * 6);
    // Two notes a round make 8 * 20 * 2 = 320 rows. Only the created one of each pair is renamed,
    // so 160 titles contain the added ending, and 320 distinct uuids show that none was given out
    // twice.
    EXPECT_EQ(store.getNoteCount(), kThreads * kRounds * 2);
    EXPECT_EQ(store.listAllNoteID().size(), std::size_t(kThreads * kRounds * 2));
    EXPECT_EQ(store.searchNoteByKeyword("-改").size(), std::size_t(kThreads * kRounds));
    EXPECT_EQ(first("SELECT count(DISTINCT uuid) FROM note"), std::to_string(kThreads * kRounds * 2));
}

}
}
