/*
 * Exercises wiping, rewriting and looking up account data through the calendar manager and the
 * user manager, on a store filled with direct SQL. fill() writes schedules that differ in
 * calendar, owner and state, so the ids left after a call tell which rule kept or removed a row,
 * and the child tables show whether their rows went along. The user tests cover round trips by
 * name and by id. The last test holds the connection in a second thread to see that each operation
 * waits for it.
 */
#include "Library/CalendarLib/UserManager.h"
#include "tests/CalendarLib/StoreTest.h"
#include "tests/support/Gate.h"

#include <functional>
#include <set>
#include <thread>

namespace daymark {
namespace {

class AccountDataTest : public test::StoreTest {
protected:
    // Two calendars (1 primary, owner 5), schedules with one row of every
    // child table each.
    void fill()
    {
        // Apart from their uuid, rows 1 and 2 differ in state alone (O against D), and so do rows
        // 3 and 4 (U against NULL); row 5 has another owner. The tests below read their expected
        // ids off these differences, so a changed value can stop one of them from covering its
        // rule.
        run({ "INSERT INTO calendar (id, is_primary, owner_id, uuid) VALUES (1, 1, 5, 'p'), (2, 0, 5, 'q')",
            "INSERT INTO schedule (id, calendar_id, owner_id, sync_state, uuid) VALUES "
            "(1, 1, 5, 'O', 'a'), (2, 1, 5, 'D', 'b'), (3, 2, 5, 'U', 'c'), (4, 2, 5, NULL, 'd'), (5, 2, 6, 'N', "
            "'e')" });
        for (int id = 1; id <= 5; ++id) {
            std::string s = std::to_string(id);
            run({ "INSERT INTO schedule_alarm (schedule_id) VALUES (" + s + ")",
                "INSERT INTO schedule_exception (schedule_id) VALUES (" + s + ")",
                "INSERT INTO schedule_user (schedule_id) VALUES (" + s + ")",
                "INSERT INTO schedule_share (schedule_id) VALUES (" + s + ")",
                "INSERT INTO schedule_instance (time_stamp, schedule_id) VALUES (0, " + s + ")",
                "INSERT INTO schedule_expand (expand_to_date, schedule_id) VALUES (0, " + s + ")" });
        }
    }
    static constexpr const char* kChildTables[] = { "schedule_alarm", "schedule_exception", "schedule_user",
        "schedule_share", "schedule_instance", "schedule_expand" };
    // The ids of the schedules that have at least one row in the table, as text.
    std::vector<std::string> childOwners(const char* table)
    {
        return query(std::string("SELECT DISTINCT schedule_id FROM ") + table + " ORDER BY schedule_id");
    }
};

TEST_F(AccountDataTest, PrimaryCalendarAndBulkUpdates)
{
    EXPECT_FALSE(manager.findPrimaryCalendar());
    EXPECT_TRUE(manager.updateAllScheduleUUID()) << "an empty table";
    fill();
    ASSERT_TRUE(manager.findPrimaryCalendar());
    EXPECT_EQ(manager.findPrimaryCalendar()->ID, 1u);

    // The last argument picks the calendar, and schedules 1 and 2 lie in calendar 1. Schedule 5
    // has state N from the start, which is why the query asks for the new owner as well.
    ASSERT_TRUE(manager.updateScheduleSyncState("N", 9, 1));
    EXPECT_EQ(
        query("SELECT id FROM schedule WHERE sync_state='N' AND owner_id=9"), (std::vector<std::string> { "1", "2" }));
    // This one takes in all five rows whatever their calendar, owner or state, row 4 with its NULL
    // state included.
    ASSERT_TRUE(manager.updateAllRemainSchedule("N", 10, 3, "NEW-CAL"));
    EXPECT_EQ(count("schedule WHERE sync_state='N' AND owner_id=10 AND calendar_id=3 AND calendar_uuid='NEW-CAL'"), 5);

    auto before = query("SELECT uuid FROM schedule ORDER BY id");
    ASSERT_TRUE(manager.updateAllScheduleUUID());
    auto after = query("SELECT uuid FROM schedule ORDER BY id");
    // Five distinct values show that no two rows were given the same UUID; the loop shows that
    // none kept its old one.
    std::set<std::string> distinct(after.begin(), after.end());
    EXPECT_EQ(distinct.size(), 5u);
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_NE(after[i], before[i]);
}

TEST_F(AccountDataTest, CleanUserDataRestartsIdsWithoutStaleChildRows)
{
    fill();
    manager.cleanUserData();
    for (const char* table : { "calendar", "schedule" })
        EXPECT_EQ(count(table), 0) << table;
    for (const char* table : kChildTables)
        EXPECT_EQ(count(table), 0) << table;

    // Ids start at 1 again after the wipe, so a child row left from the old schedule 1 would now
    // belong to the new one. The look-up of exceptions at the end checks for that.
    manager.initCalendar();
    auto s = schedule("after the wipe");
    s->scheduleAlarm = { std::make_shared<Alarm>() };
    s->scheduleShare = { std::make_shared<ScheduleShare>() };
    ASSERT_TRUE(manager.createSchedule(*s));
    EXPECT_EQ(manager.listAllCalendarIds(), (std::vector<std::uint64_t> { 1 }));
    EXPECT_EQ(s->ID, 1u);
    EXPECT_EQ(s->scheduleAlarm[0]->ID, 1u);
    EXPECT_EQ(s->scheduleShare[0]->ID, 1u);
    EXPECT_TRUE(manager.findExceptsOfSchedule(1).empty()) << "no exception of the wiped schedule 1";
}

TEST_F(AccountDataTest, KeepingLocalDataRemovesTheOtherSchedulesWithTheirRows)
{
    fill();
    // Rows 2, 4 and 5 go: 2 matches row 1 in calendar and owner but has state D, 4 has no state,
    // and 5 belongs to owner 6 while the primary calendar's owner is 5.
    manager.cleanUserDataWithLocalUserDataRemain();
    EXPECT_EQ(count("calendar"), 0);
    // 1: primary calendar; 3: another calendar, with a state, primary's owner.
    EXPECT_EQ(query("SELECT id FROM schedule ORDER BY id"), (std::vector<std::string> { "1", "3" }));
    for (const char* table : kChildTables)
        EXPECT_EQ(childOwners(table), (std::vector<std::string> { "1", "3" })) << table;

    // Without a primary calendar both kept values are 0.
    run({ "INSERT INTO schedule (id, calendar_id, owner_id, sync_state, uuid) VALUES (6, 0, 0, 'U', 'z')" });
    // The first call emptied the calendar table, so no primary calendar is found now. Rows 1 and
    // 3, kept before, do not match 0 and go; row 6 has calendar 0 and owner 0 and stays.
    manager.cleanUserDataWithLocalUserDataRemain();
    EXPECT_EQ(query("SELECT id FROM schedule ORDER BY id"), (std::vector<std::string> { "6" }));
}

TEST_F(AccountDataTest, ClearingTheAccountsDataMarksEverySchedule)
{
    fill();
    manager.cleanAccountScheduleData();
    EXPECT_EQ(count("schedule WHERE sync_state='D'"), 5);
    for (const char* table : { "schedule_alarm", "schedule_share", "schedule_instance", "schedule_expand" })
        EXPECT_EQ(count(table), 0) << table;
    EXPECT_EQ(count("schedule_exception"), 5) << "the schedules stay, and so do their excluded days";
}

TEST_F(AccountDataTest, UsersMapNamesToServerIds)
{
    UserManager users;
    EXPECT_EQ(users.getUserServerId("nobody"), 0u);
    User user;
    user.username = "daymark";
    // More than 32 bits can hold, so a narrowing anywhere on the way to the table and back would
    // show.
    user.userIdAtServer = 5'000'000'000ULL;
    ASSERT_TRUE(users.createUser(user));
    User other;
    other.username = "other";
    ASSERT_TRUE(users.createUser(other));

    auto found = users.findUserByUserName("daymark");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ID, user.ID);
    EXPECT_EQ(found->username, "daymark");
    EXPECT_EQ(users.getUserServerId("daymark"), 5'000'000'000ULL);
    ASSERT_TRUE(users.findUser(other.ID));
    EXPECT_EQ(users.findUser(other.ID)->username, "other");

    // Above the largest signed 64-bit integer, which is the widest integer SQLite stores; the id
    // must still come back unchanged as an unsigned value.
    user.userIdAtServer = (1ULL << 63) + 1;
    ASSERT_TRUE(users.updateUser(user));
    EXPECT_EQ(users.getUserServerId("daymark"), (1ULL << 63) + 1);
    User nowhere;
    nowhere.ID = 999;
    nowhere.username = "ghost";
    // An update that matches no row reports success and does not insert one.
    EXPECT_TRUE(users.updateUser(nowhere));
    EXPECT_FALSE(users.findUserByUserName("ghost"));

    ASSERT_TRUE(users.removeUser(user.ID));
    EXPECT_FALSE(users.findUser(user.ID));
    EXPECT_TRUE(users.findUser(other.ID)) << "only that row goes";
}


TEST_F(AccountDataTest, EveryUserOperationWaitsForAnotherThreadsUseOfTheConnection)
{
    // Another thread holds the manager's connection (a look-up under way);
    // each operation must wait for it, not run its statements beside it: an
    // insert and its row id would otherwise interleave with the other
    // thread's statements on the one connection.
    UserManager users;
    User existing;
    existing.username = "daymark";
    ASSERT_TRUE(users.createUser(existing));
    struct Case {
        const char* name;
        std::function<void()> operation;
    };
    // The results are ignored, since the test is about waiting. removeUser names an id without a
    // row.
    const Case cases[] = {
        { "createUser",
            [&] {
                User user;
                user.username = "new";
                users.createUser(user);
            } },
        { "findUser", [&] { users.findUser(existing.ID); } },
        { "findUserByUserName", [&] { users.findUserByUserName("daymark"); } },
        { "updateUser", [&] { users.updateUser(existing); } },
        { "getUserServerId", [&] { users.getUserServerId("daymark"); } },
        { "removeUser", [&] { users.removeUser(9999); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Gate holding;
        std::thread other([&] {
            users.dbManager.inConnection(false, [&](SqliteDatabase&) {
                holding.pass();
                return true;
            });
        });
        // Without this the operation could reach the connection first and would have nothing to
        // wait for.
        holding.waitEntered();
        bool waited = false;
        // The operation that waits lets the other thread finish.
        users.dbManager.setConnectionWaitingHook([&] {
            waited = true;
            holding.open();
        });
        c.operation();
        // The hook refers to locals of this loop pass, so it is taken off before they go.
        users.dbManager.setConnectionWaitingHook(nullptr);
        // If the operation did not wait, the hook has not opened the gate. Opening it here lets
        // join() return, and the test fails on `waited` instead of hanging.
        holding.open();
        other.join();
        EXPECT_TRUE(waited);
    }
}

}
}
