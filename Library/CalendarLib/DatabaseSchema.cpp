#include "Library/CalendarLib/DatabaseSchema.h"

#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"

#include <optional>
#include <sstream>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace daymark {

namespace {

// Whether a statement prepares and steps without an error: the probes that
// tell an older schema from the current one.
bool statementRuns(SqliteDatabase& db, const char* sql)
{
    auto rows = db.executeQuery(sql);
    rows.next();
    return !db.hadError();
}

// Runs a "CREATE [UNIQUE] INDEX name ..." statement unless the index is
// there already: the shipped databases come with their indexes built, and a
// fresh install would otherwise log one failure per index.
void createIndexUnlessPresent(SqliteDatabase& db, std::string_view sql)
{
    std::istringstream words { std::string(sql) };
    std::string word;
    std::string name;
    while (words >> word) {
        if (strcasecmp(word.c_str(), "index") == 0) {
            words >> name;
            break;
        }
    }
    if (!name.empty() && db.indexExists(name))
        return;
    db.executeUpdate(sql);
}

std::string cachesFile(const char* name)
{
    return stringByAppendingPathComponent(DatabaseManager::cachesDirectory(), name);
}

}

void DatabaseSchema::copyDbFileToDocument()
{
    NSFileManager& files = NSFileManager::defaultManager();
    const std::string& package = NSBundle::mainBundle().resourcePath();
    for (const char* name : kCopiedFiles) {
        std::string target = cachesFile(name);
        if (!files.fileExistsAtPath(target))
            files.copyItemAtPath(stringByAppendingPathComponent(package, name), target);
    }
}

bool DatabaseSchema::updateDBContacts()
{
    NSFileManager& files = NSFileManager::defaultManager();
    std::string contacts = cachesFile(DatabaseManager::kContactsFile);
    if (files.fileExistsAtPath(contacts))
        return true;
    std::string pinyin = cachesFile(DatabaseManager::kPinyinFile);
    if (files.fileExistsAtPath(pinyin))
        return files.moveItemAtPath(pinyin, contacts);
    return false;
}

void DatabaseSchema::extentSchedule()
{
    DatabaseManager manager;
    if (!manager.connectToDBCalDaymark())
        return;
    // One transaction: a launch cut short between adding the column and
    // filling it would otherwise leave schedules without their calendar's
    // uuid, and the next probe would find the column already there.
    bool committed = manager.inTransaction([](SqliteDatabase& db) {
        if (statementRuns(db, "select calendar_uuid from schedule limit 1"))
            return;
        db.executeUpdate("alter table schedule add calendar_uuid varchar(36)");
        std::vector<std::pair<Value, Value>> calendars;
        {
            auto rows = db.executeQuery("select id,uuid from calendar");
            while (rows.next())
                calendars.emplace_back(rows.valueForColumn("uuid"), rows.valueForColumn("id"));
        }
        for (const auto& [uuid, id] : calendars)
            db.executeUpdate("update schedule set calendar_uuid = ? where calendar_id = ?", { uuid, id });
    });
    // Not committed, the column is not there and the next launch adds it.
    if (!committed)
        NSLog("Schema: the calendar uuid of the schedules was not added; the next launch tries again");
}

void DatabaseSchema::extentSafePeriod()
{
    DatabaseManager manager;
    if (!manager.connectToDBPlugin())
        return;
    // One transaction, so that a launch cut short never leaves only some of
    // the switches added: the probe looks at the first one only. A switch
    // that is already there fails alone and the others are still added.
    bool committed = manager.inTransaction([](SqliteDatabase& db) {
        if (statementRuns(db, "select alarm_menstrual from safe_period limit 1"))
            return;
        for (const char* sql : kSafePeriodAlarmColumns)
            db.executeUpdate(sql);
    });
    if (!committed)
        NSLog("Schema: the safe period's alarm switches were not added; the next launch tries again");
}

void DatabaseSchema::createUUIDUniqueIndex()
{
    DatabaseManager manager;
    manager.connectToDBCalDaymark();
    manager.inDatabase([](SqliteDatabase& db) {
        createIndexUnlessPresent(db, "CREATE UNIQUE INDEX unique_schedule_uuid_index ON schedule (uuid)");
        createIndexUnlessPresent(db, "CREATE UNIQUE INDEX unique_calendar_uuid_index ON calendar (uuid)");
        createIndexUnlessPresent(db, "CREATE UNIQUE INDEX unique_note_uuid_index ON note (uuid)");
    });
}

void DatabaseSchema::indexChildRows()
{
    DatabaseManager manager;
    manager.connectToDBCalDaymark();
    manager.inDatabase([](SqliteDatabase& db) {
        for (const auto& index : kChildRowIndexes) {
            if (db.tableExists(index.table))
                createIndexUnlessPresent(db, index.sql);
        }
    });
}

bool DatabaseSchema::widenInstanceTimeIndex()
{
    DatabaseManager manager;
    manager.connectToDBCalDaymark();
    return manager.inDatabase(false, [](SqliteDatabase& db) {
        std::optional<std::string> sql;
        {
            auto rows = db.executeQuery(
                "SELECT sql FROM sqlite_master WHERE type='index' AND name='schedule_instance_timestamp_index'");
            if (rows.next())
                sql = rows.stringForColumn("sql");
        }
        if (sql && sql->find("calendar_id") != std::string::npos)
            return true;
        // No instance table yet: the step that makes it makes the index too.
        if (!db.tableExists("schedule_instance"))
            return false;
        if (!db.beginTransaction())
            return false;
        if ((!sql || db.executeUpdate("DROP INDEX schedule_instance_timestamp_index"))
            && db.executeUpdate(kInstanceTimeIndex) && db.commit())
            return true;
        db.rollback();
        NSLog("Schema: the instances' time index was not widened; the next launch tries again");
        return false;
    });
}

bool DatabaseSchema::createInstanceTable(const std::function<void(std::uint64_t scheduleId)>& expandSchedule)
{
    DatabaseManager manager;
    manager.connectToDBCalDaymark();
    const auto& db = manager.connection();
    if (!db || !db->isOpen() || statementRuns(*db, "SELECT id FROM schedule_expand limit 1"))
        return false;
    db->executeUpdate("DROP TABLE IF EXISTS schedule_expand");
    db->executeUpdate("CREATE TABLE schedule_expand (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                      "expand_to_date bigint NOT NULL, instance_count int NOT NULL DEFAULT 0, "
                      "is_done tinyint NOT NULL DEFAULT 0, schedule_id bigint NOT NULL, "
                      "register_alarm_date t bigint DEFAULT 0, alarm_finished tinyint DEFAULT 0)");
    db->executeUpdate("DROP TABLE IF EXISTS schedule_instance");
    db->executeUpdate("CREATE TABLE schedule_instance (time_stamp bigint NOT NULL, schedule_id int NOT NULL, "
                      "calendar_id int DEFAULT 0, duration int DEFAULT 0)");
    db->executeUpdate(kInstanceTimeIndex);
    // Deletes by schedule id (save, re-expansion, removal) use it too.
    createIndexUnlessPresent(*db, kInstanceScheduleIndex);

    // A schedule without a state is in step with the server and is
    // expanded like any other; only those marked deleted are passed over.
    std::vector<std::uint64_t> live;
    {
        auto rows = db->executeQuery("SELECT id FROM schedule WHERE sync_state IS NULL OR upper(sync_state) != 'D'");
        while (rows.next())
            live.push_back(rows.unsignedLongLongIntForColumn("id"));
    }
    for (std::uint64_t id : live)
        expandSchedule(id);
    return true;
}

void DatabaseSchema::createIndex()
{
    if (NSUserDefaults::standardUserDefaults().boolForKey(kLunarIndexesFlag))
        return;
    dispatchGlobalAsync(DispatchQueuePriority::Default, [] {
        {
            DatabaseManager manager;
            manager.connectToDBLunarSolarTable();
            const auto& db = manager.connection();
            if (db && db->isOpen()) {
                for (const char* sql : kLunarIndexes)
                    createIndexUnlessPresent(*db, sql);
            }
        }
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setBool(true, kLunarIndexesFlag);
        defaults.synchronize();
    });
}

}
