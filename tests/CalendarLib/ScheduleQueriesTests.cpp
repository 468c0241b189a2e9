/*
 * Covers how schedules are read from the store: one at a time, with child rows, in batches for
 * sync, by uuid, by keyword and by calendar or start time. Most tests insert rows by raw SQL, so
 * that states such as NULL, a missing row or a row marked D are set exactly, and then compare what
 * the manager returns. A further test follows the change mark, which tells whether schedule rows
 * were written since it was last read.
 */
#include "tests/CalendarLib/StoreTest.h"

#include <functional>

namespace daymark {
namespace {

class ScheduleQueriesTest : public test::StoreTest {
protected:
    std::vector<std::string> titles(const ScheduleList& list)
    {
        std::vector<std::string> titles;
        for (const auto& s : list)
            titles.push_back(s->title.value_or("(no title)"));
        return titles;
    }
};

TEST_F(ScheduleQueriesTest, FindsOneScheduleAloneOrWithItsChildRows)
{
    run({ "INSERT INTO calendar (id, color, uuid) VALUES (1, '#00ff00', 'c')",
        "INSERT INTO schedule (id, calendar_id, title, sync_state, uuid) VALUES (1, 1, 'a', 'D', 'U-1'), "
        "(2, 1, 'b', NULL, 'U-2')",
        "INSERT INTO schedule_share (schedule_id) VALUES (1)",
        "INSERT INTO schedule_exception (schedule_id) VALUES (1)",
        "INSERT INTO schedule_alarm (schedule_id, sync_state) VALUES (1, 'D')" });
    auto found = manager.findSchedule(1);
    ASSERT_TRUE(found) << "a row marked D is found";
    EXPECT_EQ(found->color, "#00ff00");
    EXPECT_EQ(found->scheduleShareCount, 1);
    EXPECT_FALSE(manager.findSchedule(99));

    auto full = manager.findFullSchedule(1);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->except.size(), 1u);
    EXPECT_EQ(full->scheduleAlarm.size(), 1u) << "deleted alarms included";
    EXPECT_EQ(full->scheduleShare.size(), 1u);
    // The full look-up brings the child rows but not the calendar's colour, which the plain
    // look-up above does fill in. The two results are not interchangeable.
    EXPECT_FALSE(full->color);
    auto bare = manager.findFullSchedule(2);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->except.empty() && bare->scheduleAlarm.empty() && bare->scheduleShare.empty());
    EXPECT_FALSE(manager.findFullSchedule(99));
    ASSERT_TRUE(manager.findScheduleWithExceptions(1));
    EXPECT_EQ(manager.findScheduleWithExceptions(1)->except.size(), 1u);

    // Three answers must stay apart: a stored state, a row whose state is NULL, and no row at all.
    EXPECT_EQ(manager.getScheduleSyncState(1), Value("D"));
    EXPECT_TRUE(manager.getScheduleSyncState(2).isNull());
    EXPECT_TRUE(manager.getScheduleSyncState(99).isMissing());
}

TEST_F(ScheduleQueriesTest, ABatchForSyncGivesEachScheduleItsOwnChildRowsInTheirOrder)
{
    // Child rows of the two schedules interleave by id; each schedule must
    // get its own, in the order of their ids, as a look-up of one gives them.
    run({ "INSERT INTO calendar (id, uuid) VALUES (1, 'cal-1')",
        "INSERT INTO schedule (id, calendar_id, title, modified) VALUES (1, 1, 'a', 1356055200123), "
        "(2, 0, 'b', 1356055299999), (3, 1, 'c', 7)",
        "INSERT INTO schedule_alarm (id, schedule_id, before_minutes) VALUES (10, 2, 5), (11, 1, 15), (12, 2, 30), "
        "(13, 1, 60)",
        "INSERT INTO schedule_exception (id, schedule_id, except_date) VALUES (20, 1, 1000), (21, 2, 2000), "
        "(22, 1, 3000)",
        "INSERT INTO schedule_share (id, schedule_id, fullname) VALUES (30, 2, 'x'), (31, 2, 'y')" });
    // Ids are asked for out of order and with an unknown one. Schedule 3 exists but is not asked
    // for, so two entries also means that nothing extra was read.
    auto found = manager.findSchedulesForSync({ 2, 1, 99 });
    ASSERT_EQ(found.size(), 2u) << "an id without a row is left out";
    struct Case {
        std::uint64_t id;
        std::int64_t modifiedMs;
        std::optional<std::string> calendarUuid;
        std::vector<std::int32_t> alarmMinutes;
        std::vector<std::uint64_t> exceptIds;
        std::vector<std::string> shareNames;
    };
    // The modified times end in 123 and 999 ms, so rounding to whole seconds would show. Schedule
    // 2 names calendar 0, which has no row, and must still be returned, with its calendar uuid
    // absent.
    const Case cases[] = {
        { 1, 1356055200123, "cal-1", { 15, 60 }, { 20, 22 }, {} },
        { 2, 1356055299999, std::nullopt, { 5, 30 }, { 21 }, { "x", "y" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(found.count(c.id));
        const auto& entry = found.at(c.id);
        ASSERT_TRUE(entry.schedule);
        EXPECT_EQ(entry.modifiedMs, c.modifiedMs) << "the stored milliseconds, exactly";
        EXPECT_EQ(entry.schedule->calendarUuid, c.calendarUuid);
        std::vector<std::int32_t> minutes;
        for (const auto& alarm : entry.schedule->scheduleAlarm)
            minutes.push_back(alarm->beforeMinutes);
        EXPECT_EQ(minutes, c.alarmMinutes);
        std::vector<std::uint64_t> excepts;
        for (const auto& except : entry.schedule->except)
            excepts.push_back(except->ID);
        EXPECT_EQ(excepts, c.exceptIds);
        std::vector<std::string> names;
        for (const auto& share : entry.schedule->scheduleShare)
            names.push_back(share->fullname.value_or(""));
        EXPECT_EQ(names, c.shareNames);
        // A batch reads each schedule as a look-up of that one does.
        auto one = manager.findScheduleForSync(c.id);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->modifiedMs, c.modifiedMs);
        // Here just the number of alarms is compared; their order was checked on the batch above.
        EXPECT_EQ(one->schedule->scheduleAlarm.size(), c.alarmMinutes.size());
    }
}

TEST_F(ScheduleQueriesTest, TheChangeMarkMovesWithEveryWriteOfAnyManagerAndStaysOnReads)
{
    auto a = schedule("a"), b = schedule("b");
    ASSERT_TRUE(manager.createSchedule(*a));
    ASSERT_TRUE(manager.createSchedule(*b));
    // A second manager over the same store, used to show that the mark belongs to the data and not
    // to one manager object.
    CalendarManager other;
    const std::string idOfB = std::to_string(b->ID);
    struct Case {
        const char* name;
        // ASSERT_TRUE needs a function returning void. A failure inside the lambda leaves only the
        // lambda, and the checks after the call still run.
        std::function<void()> act;
        bool moves;
    };
    // The cases run in this order on the same rows, so each depends on those before it: a is
    // edited before it is deleted, and b is still there when the table is emptied. That last
    // DELETE has no WHERE, which SQLite may carry out without visiting single rows, so a mark fed
    // only by per-row notices would miss it.
    const Case cases[] = {
        { "reads",
            [&] {
                manager.findSchedulesForSync({ a->ID, b->ID });
                manager.findSchedule(a->ID);
                other.findFullSchedule(b->ID);
            },
            false },
        { "an edit",
            [&] {
                a->title = "a edited";
                ASSERT_TRUE(manager.updateSchedule(*a));
            },
            true },
        { "an edit through another manager",
            [&] {
                auto s = other.findFullSchedule(b->ID);
                ASSERT_TRUE(s);
                s->title = "b edited";
                ASSERT_TRUE(other.updateSchedule(*s));
            },
            true },
        { "a change of state", [&] { ASSERT_TRUE(manager.modifyScheduleSyncState("O", { Value(idOfB) })); }, true },
        { "a statement on the main queue", [&] { run({ "UPDATE schedule SET title='x' WHERE id=" + idOfB }); },
            true },
        { "a statement that changes no row", [&] { run({ "UPDATE schedule SET title='y' WHERE id=424242" }); },
            false },
        { "a deletion", [&] { ASSERT_TRUE(manager.deleteSchedule(a->ID)); }, true },
        { "emptying the table", [&] { run({ "DELETE FROM schedule" }); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read afresh for each case, so a move made by one case is not credited to the next.
        auto before = manager.scheduleChangeMark();
        ASSERT_TRUE(before);
        c.act();
        // Checks both directions: a write must move the mark, and a read or an UPDATE that matches
        // no row must leave it alone.
        EXPECT_EQ(manager.scheduleChangeMark() != before, c.moves);
        EXPECT_EQ(other.scheduleChangeMark(), manager.scheduleChangeMark()) << "one mark for every manager";
    }
}

TEST_F(ScheduleQueriesTest, UuidLookUpsBindTheUuid)
{
    run({ "INSERT INTO schedule (id, title, uuid) VALUES (1, 'a', 'U-1'), (2, 'b', 'U-2')" });
    ASSERT_TRUE(manager.findScheduleByUUID("U-2"));
    EXPECT_EQ(manager.findScheduleByUUID("U-2")->ID, 2u);
    // Pasted into the SQL text, this value would turn the condition into one that is true for
    // every row, and the next one would leave an open quote. Bound as a value, each is just a uuid
    // that no row has.
    EXPECT_FALSE(manager.findScheduleByUUID("x' OR '1'='1"));
    EXPECT_FALSE(manager.findScheduleByUUID("U-1'"));
    EXPECT_EQ(manager.getScheduleIdByUUID("U-1"), 1u);
    // An unknown uuid gives 0, so callers must treat 0 as no schedule.
    EXPECT_EQ(manager.getScheduleIdByUUID("nope"), 0u);
}

TEST_F(ScheduleQueriesTest, KeywordSearchMatchesTitleOrDescriptionAndSkipsDeletedRows)
{
    // The first row matches only through its description and the second only through its title.
    // Two rows that contain the word are marked D and must stay out, while a NULL state counts as
    // not deleted. The last row has neither text.
    run({ "INSERT INTO schedule (title, description, sync_state) VALUES "
          "('t1', 'has ABC inside', NULL), ('abcd', NULL, 'O'), ('abc gone', NULL, 'D'), ('x', 'abc gone', 'D'), "
          "('50% off', NULL, 'N'), (NULL, NULL, NULL)" });
    struct Case {
        const char* name;
        const char* keyword;
        std::vector<std::string> found;
    };
    // The keyword is matched anywhere in the text and its wildcards stay active, so a_c finds both
    // "ABC" and "abcd". An empty keyword matches all text, yet the row with NULL in both columns
    // is still left out, because NULL matches no pattern.
    const Case cases[] = {
        { "case of ASCII letters ignored", "abc", { "t1", "abcd" } },
        { "percent is a wildcard", "5%f", { "50% off" } },
        { "underscore is a wildcard", "a_c", { "t1", "abcd" } },
        { "empty keyword", "", { "t1", "abcd", "50% off" } },
        { "quote is plain text", "'", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(manager.searchScheduleByKeyword(c.keyword)), c.found);
    }
}

TEST_F(ScheduleQueriesTest, ListsByCalendarOwnerAndStartTime)
{
    // Start times are in milliseconds; 3001 lies one past the three-second bound used below.
    run({ "INSERT INTO schedule (id, calendar_id, owner_id, title, start_time) VALUES "
          "(1, 1, 5, 'a', 1000), (2, 1, 6, 'b', 2000), (3, 2, 5, 'c', 1000), (4, 1, 5, 'd', 3001)" });
    EXPECT_EQ(titles(manager.listSchedule(1)), (std::vector<std::string> { "a", "b", "d" }));
    // Calendar 0 means no filter by calendar, so all four rows come back.
    EXPECT_EQ(manager.listSchedule(0).size(), 4u);
    EXPECT_EQ(manager.listScheduleByOwner(5).size(), 4u);
    EXPECT_EQ(manager.listScheduleByOwner(0).size(), 4u);
    EXPECT_EQ(manager.listAllScheduleIDByOwner(123), manager.listAllScheduleIds());
    EXPECT_EQ(manager.getScheduleIDsOfCalendar(2), (std::vector<std::uint64_t> { 3 }));

    auto at = [](double seconds) { return OptionalDate(NSDate::dateWithTimeIntervalSince1970(seconds)); };
    // A single date asks for an exact start, not for everything from then on: 1 second matches
    // 1000 ms but not the row at 2000, and 1.5 seconds matches nothing.
    EXPECT_EQ(titles(manager.listSchedule(1, at(1))), (std::vector<std::string> { "a" }));
    EXPECT_TRUE(manager.listSchedule(1, at(1.5)).empty());
    // With two dates the range runs from 1000 to 3000 ms. The row at 1000 is included and the one
    // at 3001 is not.
    EXPECT_EQ(titles(manager.listSchedule(1, at(1), at(3))), (std::vector<std::string> { "a", "b" }));
    // No row starts at 0 ms, so an absent date finds nothing; it does not lift the date filter.
    EXPECT_TRUE(manager.listSchedule(1, std::nullopt).empty()) << "an absent date is 0 ms";
}

}
}
