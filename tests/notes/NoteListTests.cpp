/*
 * Checks the store's note lists against rows written into a test database: which notes each list
 * takes in, and in what order. Every test adds its own rows, asks the store for a list and
 * compares titles or counts with literal expectations. The today-page tests share one set of
 * sample notes and vary the flags, the clock or the number of days. Where the number of statements
 * matters, a StatementWatch is put on the store's connection after the rows are in, so only the
 * list calls are counted.
 */
#include "tests/notes/NoteStoreTest.h"

namespace daymark::test {
namespace {

class NoteLists : public NoteStoreTest {
protected:
    // Notes around "today" (2012-12-21) for a three-day window: the day
    // three days ahead starts at kToday + 3 days.
    void addTodayPageNotes()
    {
        const double limit = kToday + 3 * kDay;
        int minute = 0;
        // Each row is stamped one minute after the row before it, so among notes equal in deadline
        // and priority the one added later must be listed first.
        auto row = [&](NoteRow r) {
            r.modified = 1356000000 + 60 * ++minute;
            add(r);
        };
        row({ .title = "due tomorrow", .deadline = kToday + 1.5 * kDay });
        // Together with the next row this pins the window's end as exclusive: a deadline 0.001 s
        // before the limit is listed, one exactly on it is not.
        row({ .title = "due just before the window ends", .deadline = limit - 0.001 });
        row({ .title = "due as the window ends", .deadline = limit });
        row({ .title = "overdue", .deadline = kToday - 5 * kDay });
        row({ .title = "no deadline", .deadline = 0 });
        row({ .title = "important without deadline", .priority = 1, .deadline = 0 });
        // A finished note stays on the page for the rest of the day it was finished. Finishing at
        // kToday exactly still counts as today, while 0.001 s earlier, in the next row, drops out
        // although the deadline is the same.
        row({ .title = "done at midnight", .state = 1, .deadline = kToday + kDay, .finishTime = kToday });
        row({ .title = "done yesterday", .state = 1, .deadline = kToday + kDay, .finishTime = kToday - 0.001 });
        row({ .title = "important done yesterday", .state = 1, .priority = 1, .finishTime = kToday - kDay });
        row({ .title = "important deleted", .syncState = "D", .priority = 1, .deadline = kToday });
        row({ .title = "important in step", .syncState = "O", .priority = 1, .deadline = kToday + 10 * kDay });
        row({ .title = "important never sent", .syncState = "N", .priority = 1, .deadline = 0 });
    }
};

TEST_F(NoteLists, TodayPageFollowsItsFlags)
{
    addTodayPageNotes();
    struct Case {
        const char* name;
        bool important;
        bool recent;
        std::vector<std::string> titles;
    };
    // Important notes are listed whatever their deadline, so "important in step", due in ten days,
    // appears although the window is three. With both flags on, the two sets merge into one order:
    // deadlines ascending, then the notes without one, newest first. "important never sent" was
    // added after "important without deadline" and so precedes it.
    const std::vector<Case> cases = {
        { "both",
            true,
            true,
            { "overdue", "done at midnight", "due tomorrow", "due just before the window ends", "important in step",
                "important never sent", "important without deadline" } },
        { "important only", true, false,
            { "important in step", "important never sent", "important without deadline" } },
        { "recent only", false, true,
            { "overdue", "done at midnight", "due tomorrow", "due just before the window ends" } },
        { "neither", false, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(store.getShowOnCalendarNotes(c.important, c.recent, 3)), c.titles);
    }
}

TEST_F(NoteLists, TodayComesFromTheClock)
{
    add({ .title = "due 12-25", .deadline = kToday + 4 * kDay + 3600 });
    struct Case {
        const char* name;
        double now;
        std::size_t shown;
    };
    // The window runs from the midnight of the current day, not from the current time. On 12-22 it
    // ends at 12-25 00:00, an hour before this note's deadline, so nothing is shown; on 12-23 it
    // ends at 12-26 00:00 and the note appears. A week later it is still listed, as overdue.
    const Case cases[] = {
        { "four days before", kToday + 10 * 3600, 0 },
        { "three days before, at 00:00", kToday + kDay, 0 },
        { "three days before, at 00:00:01", kToday + kDay + 1, 0 },
        { "two days before", kToday + 2 * kDay, 1 },
        { "a week after", kToday + 11 * kDay, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock().set(c.now);
        EXPECT_EQ(store.getShowOnCalendarNotes(false, true, 3).size(), c.shown);
    }
    // With today at 12-23, one day ends the window at 12-24 and two days at 12-25 00:00, both
    // before the 01:00 deadline; three days reach past it.
    clock().set(kToday + 2 * kDay);
    EXPECT_TRUE(store.getShowOnCalendarNotes(false, true, 1).empty());
    EXPECT_EQ(store.getShowOnCalendarNotes(false, true, 2).size(), 0u);
    EXPECT_EQ(store.getShowOnCalendarNotes(false, true, 3).size(), 1u);
}

TEST_F(NoteLists, BothFlagsOffRunsNoStatement)
{
    addTodayPageNotes();
    // Twelve rows were added, and the one marked "D" is left out of the count.
    ASSERT_EQ(store.getNoteCount(), 11);
    StatementWatch watch(*store.dbManager.connection());
    EXPECT_TRUE(store.getShowOnCalendarNotes(false, false, 3).empty());
    EXPECT_EQ(watch.statements(), 0);
    store.getShowOnCalendarNotes(true, false, 3);
    EXPECT_EQ(watch.statements(), 1);
}

TEST_F(NoteLists, SortedListsPutDeadlinesFirstThenPriorityThenNewest)
{
    struct Row {
        const char* title;
        int state;
        int priority;
        double deadline;
        double modified;
    };
    // The rows are stored out of order, so the expected lists can't come from insertion order.
    // Pairs differ in one key at a time: "important due later" and "due later" share a deadline
    // and are split by priority, "important new" and "important old" by their modified time alone.
    const Row rows[] = {
        { "normal old", 0, 0, 0, 1356000000 },
        { "important old", 0, 1, 0, 1356000000 },
        { "normal new", 0, 0, 0, 1356000900 },
        { "due later", 0, 0, kToday + 5 * kDay, 1356000000 },
        { "due sooner", 0, 0, kToday + kDay, 1356000000 },
        { "important due later", 0, 1, kToday + 5 * kDay, 1356000000 },
        { "important new", 0, 1, 0, 1356000600 },
        { "done normal", 1, 0, 0, 1356000000 },
        { "done due", 1, 0, kToday - kDay, 1356000000 },
        { "done important", 1, 1, 0, 1356000000 },
        { "done newer", 1, 0, 0, 1356000500 },
    };
    for (const auto& r : rows)
        add({ .title = r.title, .state = r.state, .priority = r.priority, .deadline = r.deadline,
            .finishTime = r.state ? kToday : 0, .modified = r.modified });
    add({ .title = "deleted and due", .syncState = "D", .deadline = kToday });

    EXPECT_EQ(titles(store.getAllUnfinishedNotes()),
        (std::vector<std::string> { "due sooner", "important due later", "due later", "important new",
            "important old", "normal new", "normal old" }));
    EXPECT_EQ(titles(store.getAllFinishedNotes()),
        (std::vector<std::string> { "done due", "done important", "done newer", "done normal" }));
    // The total covers the seven open and four finished notes; the deleted one is in neither
    // count.
    EXPECT_EQ(store.getNoteCount(), 11);
    EXPECT_EQ(store.getUnfinishedNoteCount(), 7);
}

TEST_F(NoteLists, SearchIsLikeWithTheKeywordAsItStands)
{
    const char* stored[] = { "abc", "abbbc", "ABC 大写", "买菜", "it's 50% done", "a_c 字面" };
    for (const char* title : stored)
        add({ .title = title });
    add({ .title = "abc deleted", .syncState = "D" });
    add({ .title = "abc in step", .syncState = "O" });
    struct Case {
        const char* keyword;
        std::vector<std::string> found;
    };
    // The keyword's own wildcards stay active: "_" stands for exactly one character, so "a_c"
    // finds "abc" but not "abbbc", while "a%c" finds both. Letter case is ignored for ASCII.
    // Quotes are plain text, so the keyword holding a DROP statement just finds nothing.
    const std::vector<Case> cases = {
        { "a_c", { "abc", "ABC 大写", "a_c 字面", "abc in step" } },
        { "a%c", { "abc", "abbbc", "ABC 大写", "a_c 字面", "abc in step" } },
        { "ABC", { "abc", "ABC 大写", "abc in step" } },
        { "bbb", { "abbbc" } },
        { "买", { "买菜" } },
        { "it's", { "it's 50% done" } },
        { "'; DROP TABLE note; --", {} },
        { "xyz", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(titles(store.searchNoteByKeyword(c.keyword)), c.found);
    }
    // All eight rows are still in the table, the deleted one included: it is hidden from the
    // searches, not gone.
    EXPECT_EQ(first("SELECT count(*) FROM note"), "8");
}

}
}
