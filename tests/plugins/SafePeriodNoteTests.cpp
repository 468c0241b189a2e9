/*
 * Checks how SafePeriodNote saves, finds and deletes its rows in an SQLite file. Notes go in
 * through save() and come back by id or by date range, while rowCount looks at the table through a
 * connection of its own. The id links the steps: it is 0 until a save succeeds, and afterwards it
 * decides which row a further save changes.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "plugins/data/SafePeriodNote.h"
#include "platform/foundation/SqliteDatabase.h"

#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace daymark {
namespace {

NSDate at(const char* text)
{
    // The result is dereferenced unchecked, so the text must parse. The callers pass literals such
    // as "2013-03-08 00:00".
    return *dateFromDescriptionString(text);
}

class SafePeriodNoteTest : public test::WorldTest {
protected:
    static std::shared_ptr<SafePeriodNote> noteAt(const char* time, double temperature = 37.5)
    {
        // The note is built but not saved. Its temperature can serve as a mark to recognise it by.
        auto note = std::make_shared<SafePeriodNote>();
        note->time = at(time);
        note->temperature = temperature;
        return note;
    }

    static std::int64_t rowCount()
    {
        SqliteDatabase db(SafePeriodNote::databasePath());
        if (!db.open(SqliteDatabase::OpenMode::ReadWrite))
            return -1;
        auto rows = db.executeQuery("SELECT count(*) AS n FROM SafePeriodNote");
        return rows.next() ? rows.longLongIntForColumn("n") : -1;
    }
};

TEST_F(SafePeriodNoteTest, ANewNoteHasItsDefaults)
{
    SafePeriodNote note;
    // Two separate readings of the clock are compared, so the clock must not move between them.
    EXPECT_EQ(note.time, NSDate::date());
    EXPECT_EQ(note.tag, 0);
    EXPECT_DOUBLE_EQ(note.temperature, 37.5);
    EXPECT_DOUBLE_EQ(note.weight, 48);
    EXPECT_EQ(note.mood, "");
    EXPECT_EQ(note.note, "");
    EXPECT_FALSE(note.hadML);
    EXPECT_EQ(note.Id, 0);
}

TEST_F(SafePeriodNoteTest, AFreshHomeGetsTheFileAndEveryFieldReadsBack)
{
    // Proves that save() itself creates the file.
    ASSERT_FALSE(std::filesystem::exists(SafePeriodNote::databasePath()));
    SafePeriodNote note;
    // The values set here differ from the defaults, so a column that is not written or not read
    // back shows up.
    note.time = at("2013-03-08 00:00");
    note.tag = 3;
    note.temperature = 36.8;
    note.weight = 52.5;
    note.mood = "p:e";
    note.hadML = true;
    note.note = "早睡";
    ASSERT_TRUE(note.save());
    EXPECT_NE(note.Id, 0);

    auto read = SafePeriodNote::objectWithId(note.Id);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Id, note.Id);
    EXPECT_EQ(read->time, at("2013-03-08 00:00"));
    EXPECT_EQ(read->tag, 3);
    EXPECT_DOUBLE_EQ(read->temperature, 36.8);
    EXPECT_DOUBLE_EQ(read->weight, 52.5);
    EXPECT_EQ(read->mood, "p:e");
    EXPECT_TRUE(read->hadML);
    EXPECT_EQ(read->note, "早睡");
    EXPECT_EQ(SafePeriodNote::objectWithId(note.Id + 1), nullptr);
}

// The start of the range belongs to it and the end does not, so consecutive months neither share a
// note nor miss one.
TEST_F(SafePeriodNoteTest, AMonthQueryKeepsToItsHalfOpenRange)
{
    struct Case {
        const char* time;
        bool inMarch;
    };
    const Case cases[] = {
        { "2013-02-28 23:59", false },
        { "2013-03-01 00:00", true },
        { "2013-03-15 12:30", true },
        { "2013-03-31 23:59", true },
        { "2013-04-01 00:00", false },
    };
    std::vector<double> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The temperature marks the note by its index. The three March notes are 36.1, 36.2 and
        // 36.3, computed by the same expression on both sides, so exact comparison works.
        ASSERT_TRUE(noteAt(cases[i].time, 36.0 + 0.1 * static_cast<double>(i))->save());
        if (cases[i].inMarch)
            expected.push_back(36.0 + 0.1 * static_cast<double>(i));
    }
    std::vector<double> found;
    for (const auto& note : SafePeriodNote::notesFromDate(at("2013-03-01 00:00"), at("2013-04-01 00:00")))
        found.push_back(note->temperature);
    // Makes the check independent of the order in which the query returns the notes. The expected
    // list is ascending already.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(SafePeriodNote::notesFromDate(at("2013-05-01 00:00"), at("2013-06-01 00:00")).empty());
}

TEST_F(SafePeriodNoteTest, SavingUpdatesTheNotesRowOrInsertsOne)
{
    struct Case {
        const char* name;
        // The note to save the second time: the first note itself, a note
        // read back, or a new note under an id that no row has.
        enum { Same, ReadBack, UnknownId } second;
        std::int64_t rowsAfter;
    };
    const Case cases[] = {
        { "a new note saved twice", Case::Same, 1 },
        { "a note read from the table", Case::ReadBack, 1 },
        { "an id that no row has", Case::UnknownId, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the table, so that rowsAfter is the full count and not a difference from the
        // previous case.
        ASSERT_TRUE(SafePeriodNote::cleanAll(true));
        auto first = noteAt("2013-03-02 00:00", 36.5);
        ASSERT_TRUE(first->save());
        std::shared_ptr<SafePeriodNote> second = first;
        if (c.second == Case::ReadBack)
            second = SafePeriodNote::objectWithId(first->Id);
        if (c.second == Case::UnknownId) {
            second = noteAt("2013-03-02 00:00");
            // The table holds one row at this point, so no row can have this id. The save must
            // insert the note instead of updating nothing.
            second->Id = first->Id + 100;
        }
        ASSERT_NE(second, nullptr);
        second->weight = 50.5;
        ASSERT_TRUE(second->save());
        EXPECT_EQ(rowCount(), c.rowsAfter);
        // Looked up by the id the note has after saving, with the changed weight as proof that the
        // second save reached the row.
        auto stored = SafePeriodNote::objectWithId(second->Id);
        ASSERT_NE(stored, nullptr);
        EXPECT_DOUBLE_EQ(stored->weight, 50.5);
    }
}

TEST_F(SafePeriodNoteTest, CleanAllEmptiesTheTableOnlyWhenAsked)
{
    ASSERT_TRUE(noteAt("2013-03-02 00:00")->save());
    ASSERT_TRUE(noteAt("2013-03-03 00:00")->save());
    // With false the call succeeds and deletes nothing.
    EXPECT_TRUE(SafePeriodNote::cleanAll(false));
    EXPECT_EQ(rowCount(), 2);
    EXPECT_TRUE(SafePeriodNote::cleanAll(true));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(SafePeriodNoteTest, AFileThatCannotBeOpenedAnswersNoInsteadOfLosingTheNote)
{
    // Something else stands at the file's place.
    std::filesystem::create_directories(SafePeriodNote::databasePath());
    // A directory at that path cannot be opened as a database, so every call below must report
    // failure in its return value.
    SafePeriodNote note;
    EXPECT_FALSE(note.save());
    // The id stays 0, so the note still counts as unsaved.
    EXPECT_EQ(note.Id, 0);
    EXPECT_EQ(SafePeriodNote::objectWithId(1), nullptr);
    // The range spans a century, so the empty answer comes from the file and not from the dates.
    EXPECT_TRUE(SafePeriodNote::notesFromDate(at("2000-01-01 00:00"), at("2100-01-01 00:00")).empty());
    EXPECT_FALSE(SafePeriodNote::cleanAll(true));
}

}
}
