/*
 * Runs CalendarManager over database files that the fixture places in a package. A manager opens
 * its databases while it is being constructed, so each test arranges the package files first and
 * builds the manager afterwards. The tests then reach through its database members to write rows
 * with plain SQL, and ask the manager what it makes of them. Queues are shared between instances
 * and so is the stored data, while direct connections belong to one instance.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "tests/CalendarLib/StoreFiles.h"

#include <cctype>
#include <set>

namespace daymark {
namespace {

class CalendarManagerTest : public test::StoreFilesTest { };

TEST_F(CalendarManagerTest, InstancesShareTheProcessQueuesAndHoldConnectionsOfTheirOwn)
{
    // Must come before the first manager: the lunar solar queue asserted below exists only if the
    // connect made during construction finds this file.
    makeDatabase(packageFile("lunar_solar.sqlite"), { "CREATE TABLE lunar_solar (id INTEGER PRIMARY KEY)" });
    CalendarManager mine;
    auto other = CalendarManager::defaultInit();
    CalendarManager& shared = CalendarManager::defaultManager();
    EXPECT_EQ(&shared, &CalendarManager::defaultManager());

    ASSERT_TRUE(mine.dbManager.queue());
    EXPECT_EQ(mine.dbManager.queue(), other->dbManager.queue());
    EXPECT_EQ(mine.dbManager.queue(), shared.dbManager.queue());
    ASSERT_TRUE(mine.lunarSolarTableDB.queue());
    EXPECT_EQ(mine.lunarSolarTableDB.queue(), shared.lunarSolarTableDB.queue());
    EXPECT_NE(mine.dbManager.connection(), other->dbManager.connection());
    EXPECT_EQ(mine.commonDB.queue(), nullptr) << "common and contacts are read through direct connections";
    EXPECT_EQ(mine.contactDB.queue(), nullptr);

    // A calendar inserted through one instance is there at once for the others.
    ASSERT_TRUE(mine.dbManager.inDatabase(false, [](SqliteDatabase& db) {
        return db.executeUpdate("INSERT INTO calendar (title, uuid, sync_state) VALUES (?, ?, ?)",
            { Value("我的日历"), Value(CalendarManager::createUUID()), Value("N") });
    }));
    for (CalendarManager* reader : { other.get(), &shared }) {
        // The row is tested before it is read, so a calendar that failed to arrive gives an empty
        // text and a plain mismatch.
        EXPECT_EQ(reader->dbManager.inDatabase(std::string(), [](SqliteDatabase& db) {
            auto rows = db.executeQuery("SELECT title FROM calendar");
            return rows.next() ? rows.stringForColumn("title") : std::string();
        }),
            "我的日历");
        // The inserted row carries N, which counts as a change waiting to be sent.
        EXPECT_TRUE(reader->isNeedSyncCalendar());
    }
}

TEST_F(CalendarManagerTest, NeedSyncFollowsTheSyncStates)
{
    struct Case {
        const char* name;
        std::vector<Value> states;
        bool needsSync;
    };
    // N, U and D each call for a sync, while O and a null state do not. One waiting row is enough,
    // even beside a row that is in step.
    const Case cases[] = {
        { "no rows", {}, false },
        { "in step", { Value("O"), Value::null() }, false },
        { "new", { Value("O"), Value("N") }, true },
        { "changed", { Value::null(), Value("U") }, true },
        { "deleted", { Value("D") }, true },
    };
    CalendarManager manager;
    // The calendar table goes first and keeps its last D row while the schedule cases run. The
    // false answers expected there therefore also show that the schedule check ignores calendars.
    for (const char* table : { "calendar", "schedule" }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(table) + ": " + c.name);
            manager.dbManager.inDatabase([&](SqliteDatabase& db) {
                db.executeUpdate(std::string("DELETE FROM ") + table);
                for (const auto& state : c.states)
                    db.executeUpdate(std::string("INSERT INTO ") + table + " (sync_state) VALUES (?)", { state });
            });
            bool answer = std::string(table) == "calendar" ? manager.isNeedSyncCalendar() : manager.isNeedSyncSchedule();
            EXPECT_EQ(answer, c.needsSync);
        }
    }
}

TEST_F(CalendarManagerTest, UUIDsAreNewUpperCaseTextsOfThirtySixCharacters)
{
    // A set drops repeats, so it reaches 50 entries only if no two texts are equal.
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string uuid = CalendarManager::createUUID();
        ASSERT_EQ(uuid.size(), 36u);
        for (std::size_t k = 0; k < uuid.size(); ++k) {
            // The groups are 8-4-4-4-12 characters long, which puts the hyphens at 8, 8+1+4 = 13,
            // 18 and 23.
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(uuid[k], '-') << uuid;
            else
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(uuid[k])) || (uuid[k] >= 'A' && uuid[k] <= 'F'))
                    << uuid;
        }
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST_F(CalendarManagerTest, LifeDicStartsEmptyAndCanBeReplaced)
{
    CalendarManager manager;
    ASSERT_TRUE(manager.lifeDic().isDictionary());
    EXPECT_EQ(manager.lifeDic().count(), 0u);
    Value life;
    life.set("schedules", Value(ValueArray { Value("a") }));
    manager.setLifeDic(life);
    EXPECT_EQ(manager.lifeDic()["schedules"].count(), 1u);
}

TEST_F(CalendarManagerTest, WithoutTheMainQueueOperationsGiveEmptyResults)
{
    // Removed before construction, so the manager finds nothing to copy into Documents.
    removePackageFile("calDaymark.sqlite");
    CalendarManager manager;
    EXPECT_EQ(manager.dbManager.queue(), nullptr);
    EXPECT_FALSE(manager.isNeedSyncCalendar());
    EXPECT_FALSE(manager.isNeedSyncSchedule());
    Schedule schedule;
    EXPECT_FALSE(manager.createSchedule(schedule));
    EXPECT_EQ(schedule.ID, 0u);
    EXPECT_FALSE(manager.deleteSchedule(1));
    EXPECT_FALSE(manager.findSchedule(1));
    EXPECT_TRUE(manager.listAllCalendars().empty());
    EXPECT_FALSE(manager.getDisplayedCalendarsQuerySql());
    // Returns nothing to check, so the missing file is the evidence that it did not create a
    // database for its default calendar.
    manager.initCalendar();
    EXPECT_FALSE(exists(documentsFile("calDaymark.sqlite")));
}

}
}
