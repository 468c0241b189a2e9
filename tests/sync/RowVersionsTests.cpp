// A row's versions as the device keeps them: each save a version of its
// own made from the one the row held, the same id again for a save met
// twice, a deletion a tombstone made from what the row held, and the text
// the item cache keeps read back as it was written.

#include "sync/RowVersions.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace daymark {
namespace {

constexpr std::uint64_t kSalt = 0x5eed;
constexpr std::uint64_t kOtherSalt = 0xd1ff;

TEST(RowVersionsTest, EachSaveIsAVersionOfItsOwnMadeFromTheOneTheRowHeld)
{
    RowVersions row;
    // A row made here: a first version, made from none.
    const Version first = row.versionOfRow("R", 0xA, 1000, true, kSalt);
    EXPECT_EQ(first.id.clock, 1u);
    EXPECT_TRUE(first.history.empty());
    EXPECT_FALSE(first.tombstone);
    // Sent again unchanged (a slow sync, a session cut short): the same id.
    EXPECT_EQ(row.versionOfRow("R", 0xA, 1000, true, kSalt), first);
    // Saved with the same text again (the same content, a later time): a
    // version of its own, made from the first.
    const Version retyped = row.versionOfRow("R", 0xA, 2000, true, kSalt);
    EXPECT_NE(retyped.id, first.id);
    EXPECT_EQ(retyped.history, (std::set<VersionId> { first.id }));
    // A revert to a text held before is a new version too, made from all
    // before it.
    const Version other = row.versionOfRow("R", 0xB, 3000, true, kSalt);
    const Version reverted = row.versionOfRow("R", 0xA, 4000, true, kSalt);
    EXPECT_EQ(reverted.history, (std::set<VersionId> { first.id, retyped.id, other.id }));
    EXPECT_EQ(reverted.id.clock, 4u);
    EXPECT_EQ(row.known.live(), (std::vector<VersionId> { reverted.id }));
}

TEST(RowVersionsTest, ASaveMetAgainAfterItsLearningWasLostKeepsItsId)
{
    RowVersions row;
    row.versionOfRow("R", 0xA, 1000, true, kSalt);
    // The process dies after the save went out and before what it learned
    // was kept: the next session starts from the state before.
    const RowVersions kept = row;
    const Version sent = row.versionOfRow("R", 0xB, 2000, true, kSalt);
    RowVersions again = kept;
    EXPECT_EQ(again.versionOfRow("R", 0xB, 2000, true, kSalt), sent);
    // Another device saving the same text at the same time from the same
    // version still makes a version of its own.
    RowVersions elsewhere = kept;
    EXPECT_NE(elsewhere.versionOfRow("R", 0xB, 2000, true, kOtherSalt).id, sent.id);
}

TEST(RowVersionsTest, ContentWithoutAVersionIsNamedAlikeOnEveryDevice)
{
    // Rows written before versions were kept, or items of a client that
    // keeps none: the content's version, the same wherever it is met.
    RowVersions here, there;
    const Version a = here.versionOfRow("R", 0xA, 1000, false, kSalt);
    const Version b = there.versionOfRow("R", 0xA, 5000, false, kOtherSalt);
    EXPECT_EQ(a, b);
    EXPECT_EQ(RowVersions().versionOfContent("R", 0xA), a);
    // A row in step whose time alone moved holds its version still.
    EXPECT_EQ(here.versionOfRow("R", 0xA, 7000, false, kSalt), a);
    // Content met on a row that held a version is made from that version.
    const Version next = here.versionOfContent("R", 0xC);
    EXPECT_EQ(next.history, (std::set<VersionId> { a.id }));
    EXPECT_EQ(there.versionOfContent("R", 0xC), next);
}

TEST(RowVersionsTest, ADeletionIsATombstoneOfWhatTheRowHeld)
{
    RowVersions row;
    EXPECT_FALSE(row.deletedHere(kSalt)) << "a row that never held a version deletes none";
    const Version held = row.versionOfRow("R", 0xA, 1000, true, kSalt);
    const std::optional<Version> tombstone = row.deletedHere(kSalt);
    ASSERT_TRUE(tombstone);
    EXPECT_TRUE(tombstone->tombstone);
    EXPECT_EQ(tombstone->history, (std::set<VersionId> { held.id }));
    EXPECT_EQ(row.deletedHere(kSalt), tombstone) << "the deletion going out again is the same version";
    EXPECT_EQ(row.known.live(), (std::vector<VersionId> { tombstone->id }));
    EXPECT_EQ(merge(row.known), Holding {});

    // Deleted elsewhere: every device that held the version names the
    // deletion alike.
    RowVersions a, b;
    const Version taken = a.versionOfRow("S", 0xA, 1000, true, kSalt);
    b.take("S", taken, 0xA, 3000);
    EXPECT_EQ(a.deletedUnder(false), b.deletedUnder(false));
}

TEST(RowVersionsTest, ADeletionElsewhereRemovesOnlyTheVersionTheServersItemHeld)
{
    // The device that took V and the one that saved an edit of V since:
    // the server's item held V on both, and both name its deletion alike.
    RowVersions inStep, savedHere;
    const Version v = inStep.versionOfRow("S", 0xA, 1000, true, kSalt);
    savedHere.take("S", v, 0xA, 1000);
    const Version edit = savedHere.versionOfRow("S", 0xB, 2000, true, kOtherSalt);
    const std::optional<Version> seen = inStep.deletedUnder(false);
    const std::optional<Version> beside = savedHere.deletedUnder(true);
    ASSERT_TRUE(seen && beside);
    EXPECT_EQ(*seen, *beside);
    EXPECT_EQ(seen->history, (std::set<VersionId> { v.id }));
    // The row in step goes; the edit the deletion never saw stays the
    // record.
    EXPECT_EQ(merge(inStep.known), Holding {});
    EXPECT_EQ(merge(savedHere.known).record, edit.id);
    EXPECT_EQ(savedHere.current, edit.id);

    // A row's first save, which no item held before it: the deletion saw
    // none of it, and it stays.
    RowVersions fresh;
    const Version first = fresh.versionOfRow("T", 0xC, 1000, true, kSalt);
    ASSERT_TRUE(fresh.deletedUnder(true));
    EXPECT_EQ(merge(fresh.known).record, first.id);
    // A row that never held a version deletes none.
    EXPECT_FALSE(RowVersions().deletedUnder(true));
}

TEST(RowVersionsTest, TakingAnotherDevicesVersionMakesTheNextSaveFollowIt)
{
    RowVersions row;
    const Version mine = row.versionOfRow("R", 0xA, 1000, true, kSalt);
    Version theirs;
    theirs.id = VersionId { 2, 77 };
    theirs.history = { mine.id };
    row.take("R", theirs, 0xB, 2000);
    EXPECT_EQ(row.versionOfRow("R", 0xB, 2000, false, kSalt), theirs) << "as written, the row holds it";
    const Version next = row.versionOfRow("R", 0xC, 3000, true, kSalt);
    EXPECT_EQ(next.history, (std::set<VersionId> { mine.id, theirs.id }));
    EXPECT_EQ(next.id.clock, 3u);
    // A version learned beside the row's is known, and does not move it.
    Version beside;
    beside.id = VersionId { 2, 99 };
    beside.history = { mine.id };
    row.learnBeside("R", beside);
    EXPECT_EQ(row.current, next.id);
    EXPECT_EQ(merge(row.known), (Holding { next.id, { beside.id } }));
    // The row comes to stand for another record: its versions start over.
    const Version another = row.versionOfRow("S", 0xC, 3000, true, kSalt);
    EXPECT_TRUE(another.history.empty());
    EXPECT_EQ(row.known.versions().size(), 1u);
}

TEST(RowVersionsTest, TheKeptTextReadsBackAsWrittenAndCorruptTextAsNone)
{
    std::mt19937_64 random(20261217);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        RowVersions row;
        const std::string uuid = "U-" + std::to_string(random() % 5);
        if (random() % 5 != 0) {
            for (int save = 0; save < 1 + static_cast<int>(random() % 6); ++save) {
                switch (random() % 4) {
                case 0: {
                    Version beside;
                    beside.id = VersionId { 1 + random() % 9, random() };
                    if (row.current)
                        beside.history = { *row.current };
                    row.learnBeside(uuid, beside);
                    break;
                }
                case 1:
                    row.deletedHere(kSalt);
                    break;
                default:
                    row.versionOfRow(uuid, random() % 3, static_cast<std::int64_t>(random() % 1000), random() % 2,
                        kSalt);
                }
            }
        }
        const std::string text = textOfRowVersions(row);
        EXPECT_EQ(rowVersionsOfText(text), row) << text;
    }
    for (const char* corrupt : { "", "U", "U\n1.2 3", "U\n1.2 3 4", "U\n-\n1.x v", "U\n-\n1.2 q", "U\n-\n1.2 v 3",
             "U\n9.9 1 1\n1.2 v" })
        EXPECT_FALSE(rowVersionsOfText(corrupt)) << corrupt;
}

}
}
