/*
 * Checks the calendar operations of one manager by comparing what it answers with what the tables
 * hold. Rows are mostly planted with raw SQL, the operation runs, and the result is read back with
 * SQL, so a record and its stored row can be told apart. The sync state runs through many of the
 * cases: N is a row not yet sent, U a changed one, D a deleted one still kept as a row, and O or
 * null one in step. The manager, the clock and the SQL helpers come from the fixture.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Log.h"
#include "tests/CalendarLib/StoreTest.h"

namespace daymark {
namespace {

class CalendarsTest : public test::StoreTest {
protected:
    // A calendar row with the given id, state, display flag and colour.
    void addCalendar(int id, const char* state, int display = 1, const char* color = "'#ff0000'", int access = 3)
    {
        // State and colour are pasted in as SQL, so the caller brings the quotes: "'N'" stores the
        // text N, while "NULL" stores a null. The id also forms the title and the uuid, as in c3
        // and uuid-3, which keeps the uuids distinct for their unique index.
        run({ "INSERT INTO calendar (id, title, sync_state, display, color, access_type, uuid) VALUES ("
            + std::to_string(id) + ", 'c" + std::to_string(id) + "', " + state + ", " + std::to_string(display) + ", "
            + color + ", " + std::to_string(access) + ", 'uuid-" + std::to_string(id) + "')" });
    }
};

TEST_F(CalendarsTest, InitCalendarMakesTheDefaultCalendarOnce)
{
    manager.initCalendar();
    // The second call finds a live calendar and must add nothing.
    manager.initCalendar();
    auto calendars = manager.listAllCalendars();
    ASSERT_EQ(calendars.size(), 1u);
    const Calendar& c = *calendars.front();
    EXPECT_EQ(c.title, "我的日历");
    EXPECT_EQ(c.ownerId, 0u);
    EXPECT_TRUE(c.isPrimary());
    EXPECT_TRUE(c.display);
    EXPECT_EQ(c.accessType, 3);
    EXPECT_EQ(c.color, "");
    EXPECT_EQ(c.timezone, "Asia/Shanghai");
    EXPECT_EQ(c.syncState, "N");
    ASSERT_TRUE(c.uuid);
    EXPECT_EQ(c.uuid->size(), 36u);

    // Only deleted calendars left: the default one is made again beside them.
    run({ "UPDATE calendar SET sync_state='D'" });
    manager.initCalendar();
    EXPECT_EQ(count("calendar"), 2);
}

TEST_F(CalendarsTest, CreateGivesANewUuidAndSyncKeepsTheReceivedOne)
{
    Calendar made;
    made.title = "工作";
    made.uuid = "OLD";
    // Creating replaces the uuid in the record itself and fills in its ID, which the query below
    // uses to find the row.
    ASSERT_TRUE(manager.createCalendar(made));
    EXPECT_NE(made.uuid, "OLD");
    EXPECT_FALSE(made.syncState) << "the row is N, the record is not changed";
    EXPECT_EQ(first("SELECT sync_state FROM calendar WHERE id=" + std::to_string(made.ID)), "N");

    Calendar received;
    received.uuid = "SERVER-UUID";
    ASSERT_TRUE(manager.syncCalendar(received));
    EXPECT_EQ(manager.getCalendarIdByUUID("SERVER-UUID"), received.ID);
    // In SQL, joining a null with || gives null, so ifnull turns the missing state into a word
    // first. NULL1 reads as no state, then display 1.
    EXPECT_EQ(first("SELECT ifnull(sync_state,'NULL') || display FROM calendar WHERE uuid='SERVER-UUID'"), "NULL1");

    // The unique uuid index refuses a second copy; the record keeps its id.
    Calendar again;
    again.uuid = "SERVER-UUID";
    // A recognisable id set beforehand, so that a failed insert writing to the record would show.
    again.ID = 77;
    EXPECT_FALSE(manager.syncCalendar(again));
    EXPECT_EQ(again.ID, 77u);
    EXPECT_EQ(manager.getCalendarIdByUUID("NOT-THERE"), 0u);
}

TEST_F(CalendarsTest, SyncStatesFollowEditsAndRemovals)
{
    struct Case {
        const char* name;
        const char* stored;
        const char* afterUpdate;
        const char* afterRemove;
    };
    // A row in state N stays N when edited, since it is still new, and removal takes it out of the
    // table. The other two become U when edited and remain as D rows when removed, so the deletion
    // can still be sent.
    const Case cases[] = {
        { "never sent", "'N'", "N", "(none)" },
        { "in step", "'O'", "U", "D" },
        { "no state", "NULL", "U", "D" },
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addCalendar(++id, c.stored);
        run({ "INSERT INTO schedule (calendar_id, title) VALUES (" + std::to_string(id) + ", 's')" });
        auto calendar = manager.findCalendar(id);
        ASSERT_TRUE(calendar);
        // An absent optional has to be written as null, not skipped, or the old time zone would
        // survive the update.
        calendar->timezone.reset();
        // Time moves on between the read and the update, so a modified time carried over from the
        // read would not match.
        clock().advance(10);
        ASSERT_TRUE(manager.updateCalendar(*calendar));
        std::string where = " FROM calendar WHERE id=" + std::to_string(id);
        EXPECT_EQ(first("SELECT sync_state" + where), c.afterUpdate);
        EXPECT_EQ(first("SELECT modified" + where), std::to_string(toMilliSecond(NSDate::date())));
        EXPECT_EQ(first("SELECT ifnull(timezone,'NULL')" + where), "NULL");
        ASSERT_TRUE(manager.removeCalendar(id));
        EXPECT_EQ(first("SELECT sync_state" + where), c.afterRemove);
        EXPECT_EQ(count("schedule WHERE calendar_id=" + std::to_string(id)), 1) << "schedules stay";
    }
    // An id without a row still counts as removed.
    EXPECT_TRUE(manager.removeCalendar(999));
}

TEST_F(CalendarsTest, ModifyStoresTheRecordsStateButNotItsDisplay)
{
    addCalendar(1, "'U'", 0);
    auto calendar = manager.findCalendar(1);
    calendar->syncState = "O";
    calendar->display = true;
    calendar->title = "改名";
    ASSERT_TRUE(manager.modifyCalendar(*calendar));
    // State, display and title joined: O came from the record, 0 is the stored display although
    // the record says true, and the new title was written.
    EXPECT_EQ(first("SELECT sync_state || display || title FROM calendar"), "O0改名");
    // Display has an update of its own, which stores the value that modifyCalendar left out.
    ASSERT_TRUE(manager.updateCalendarDisplay(*calendar));
    EXPECT_EQ(first("SELECT display FROM calendar"), "1");
}

TEST_F(CalendarsTest, ListsLeaveOutDeletedAndReadOnlyCalendarsAsTheySay)
{
    addCalendar(1, "'O'", 1, "'#111111'", 3);
    addCalendar(2, "'D'", 1, "'#222222'", 2);
    addCalendar(3, "NULL", 1, "'#333333'", 1);
    addCalendar(4, "'N'", 1, "'#444444'", 2);
    auto ids = [](const CalendarList& list) {
        std::vector<std::uint64_t> ids;
        for (const auto& c : list)
            ids.push_back(c->ID);
        return ids;
    };
    // The rows are added without an owner, yet 12345 and 0 both list all four, the deleted one
    // included.
    EXPECT_EQ(ids(manager.listCalendarByOwner(12345)), (std::vector<std::uint64_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(ids(manager.listCalendarByOwner(0)).size(), 4u);
    EXPECT_EQ(ids(manager.listAllCalendars()), (std::vector<std::uint64_t> { 1, 3, 4 }));
    EXPECT_EQ(manager.listAllCalendarIds(), (std::vector<std::uint64_t> { 1, 3, 4 }));
    // Editable means an access type of at least 2 and not deleted. Calendar 3 has access 1 and
    // drops out; calendar 2 has access 2 but is in state D.
    EXPECT_EQ(ids(manager.listEditableCalendars()), (std::vector<std::uint64_t> { 1, 4 }));
    ASSERT_TRUE(manager.findCalendarByUUID("uuid-3"));
    EXPECT_EQ(manager.findCalendarByUUID("uuid-3")->ID, 3u);
}

TEST_F(CalendarsTest, DisplayedCalendarsGiveTheFragmentAndTheColours)
{
    // With nothing displayed there is no fragment at all, which a caller must tell apart from a
    // text.
    EXPECT_FALSE(manager.getDisplayedCalendarsQuerySql());
    addCalendar(7, "NULL");
    EXPECT_EQ(manager.getDisplayedCalendarsQuerySql(), "AND (calendar_id = 7)");
    addCalendar(8, "'O'");
    addCalendar(9, "'D'", 1, "'#999999'");
    addCalendar(10, "'O'", 0, "'#aaaaaa'");
    addCalendar(11, "'O'", 1, "NULL");
    // The brackets hold the OR terms together once the fragment follows other conditions, because
    // AND binds tighter. Calendar 9 is deleted and 10 hidden, while 11 counts although it has no
    // colour.
    EXPECT_EQ(manager.getDisplayedCalendarsQuerySql(), "AND (calendar_id = 7 OR calendar_id = 8 OR calendar_id = 11)");

    struct Case {
        const char* name;
        std::uint64_t calendarId;
        OptionalText color;
    };
    const Case cases[] = {
        { "displayed", 8, "#ff0000" },
        { "deleted", 9, std::nullopt },
        { "hidden", 10, std::nullopt },
        { "no colour", 11, std::nullopt },
        { "no calendar", 99, std::nullopt },
    };
    ScheduleList schedules;
    for (const auto& c : cases) {
        schedules.push_back(schedule("s", c.calendarId));
        // Starts with a wrong colour, so the cases without one prove that the old value is cleared
        // and not merely left unset.
        schedules.back()->color = "stale";
    }
    manager.setCalnedarColorForSchedules(schedules);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(schedules[i]->color, cases[i].color);
    }
}

TEST_F(CalendarsTest, SchedulePropertiesTakeTheShareCountAndTheCalendarsColour)
{
    addCalendar(1, "'O'", 0, "'#123456'");
    addCalendar(2, "'O'", 1, "NULL");
    auto coloured = schedule("a", 1);
    coloured->ID = 5;
    auto plain = schedule("b", 2);
    plain->ID = 6;
    plain->color = "stale";
    for (int i = 0; i < 2; ++i) {
        ScheduleShare share;
        share.scheduleId = 5;
        ASSERT_TRUE(manager.createScheduleShare(share));
    }
    manager.setScheduleProperties(coloured);
    manager.setScheduleProperties(plain);
    // A null schedule is accepted and passed over.
    manager.setScheduleProperties(nullptr);
    EXPECT_EQ(coloured->color, "#123456") << "display plays no part here";
    EXPECT_EQ(coloured->scheduleShareCount, 2);
    EXPECT_FALSE(plain->color);
    EXPECT_EQ(plain->scheduleShareCount, 0);
    EXPECT_EQ(manager.getScheduleShareCount(*coloured), 2);
    // The count follows the schedule's ID at the time of the call: under 6 it was 0, under 5 it
    // finds the two shares made above.
    plain->ID = 5;
    manager.setScheduleShareCount({ plain });
    EXPECT_EQ(plain->scheduleShareCount, 2);
}

TEST_F(CalendarsTest, ClearCalendarDeletesDeletedRowsAndClearsStates)
{
    struct Case {
        const char* name;
        std::uint64_t owner;
        std::vector<std::string> remaining;
    };
    // For owner 5, row 2 is deleted and row 1 loses its state, while both rows of owner 6 stay as
    // they were. Owner 0 stands for every owner, so row 4 goes as well and row 3 is cleared.
    const Case cases[] = {
        { "one owner", 5, { "1:NULL", "3:U", "4:D" } },
        { "every owner", 0, { "1:NULL", "3:NULL" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the table first lets the second case insert the same ids and uuids again.
        run({ "DELETE FROM calendar", "INSERT INTO calendar (id, owner_id, sync_state, uuid) VALUES (1, 5, 'U', 'a')",
            "INSERT INTO calendar (id, owner_id, sync_state, uuid) VALUES (2, 5, 'D', 'b')",
            "INSERT INTO calendar (id, owner_id, sync_state, uuid) VALUES (3, 6, 'U', 'c')",
            "INSERT INTO calendar (id, owner_id, sync_state, uuid) VALUES (4, 6, 'D', 'd')" });
        manager.clearCalendar(c.owner);
        EXPECT_EQ(query("SELECT id || ':' || ifnull(sync_state,'NULL') FROM calendar ORDER BY id"), c.remaining);
    }
}

TEST_F(CalendarsTest, BatchSavePointsSchedulesAndSharesCalendars)
{
    auto withState = std::make_shared<Calendar>();
    withState->syncState = "O";
    withState->timezone = "Europe/Paris";
    auto plain = std::make_shared<Calendar>();
    // Taken away so that the check after the save shows the batch filling it in.
    plain->created.reset();
    manager.saveCalendarWithArray({ withState, plain });
    // A state already in the record is kept, and a record without one is stored as N.
    EXPECT_EQ(query("SELECT sync_state || timezone FROM calendar ORDER BY id"),
        (std::vector<std::string> { "OEurope/Paris", "NAsia/Shanghai" }));
    EXPECT_NE(plain->ID, 0u);
    EXPECT_TRUE(plain->created);

    run({ "INSERT INTO schedule (calendar_uuid) VALUES ('X')" });
    // Schedules are matched by the calendar's uuid and given its numeric id.
    manager.setScheduleCalendarId(42, "X");
    EXPECT_EQ(first("SELECT calendar_id FROM schedule"), "42");

    LogCapture log;
    manager.shareCalendar(*plain, 9, 2);
    // Sharing again with user 9 changes the access from 2 to 3 in the one row, and adds no second.
    manager.shareCalendar(*plain, 9, 3);
    EXPECT_EQ(query("SELECT user_id || ':' || access_type FROM calendar_user"), (std::vector<std::string> { "9:3" }));
    EXPECT_TRUE(log.contains("shareCalendar"));
    manager.revokeCalendar(*plain, 9);
    EXPECT_EQ(count("calendar_user"), 0);
}

}
}
