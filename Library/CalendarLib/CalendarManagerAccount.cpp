// Bulk changes of every calendar and schedule when the account changes:
// registration, switching accounts, signing out and clearing the data.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"

namespace daymark {

using namespace store;

namespace {

// Empties each table and restarts its ids, every statement on its own: a
// failing one leaves its table and the next still runs.
void emptyTables(SqliteDatabase& db, std::initializer_list<const char*> tables)
{
    for (const char* table : tables) {
        db.executeUpdate(std::string("DELETE FROM ") + table);
        db.executeUpdate("UPDATE sqlite_sequence SET seq=0 where name=?", { Value(table) });
    }
}

}

std::shared_ptr<Calendar> CalendarManager::findPrimaryCalendar()
{
    return dbManager.inDatabase(std::shared_ptr<Calendar>(), [](SqliteDatabase& db) {
        return firstRow(db, "SELECT * FROM calendar where is_primary=1", {}, &SimpleODBCConverter::createCalendar);
    });
}

bool CalendarManager::updateScheduleSyncState(
    const OptionalText& syncState, std::uint64_t ownerId, std::uint64_t calendarId)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE schedule SET sync_state=?, owner_id=? WHERE calendar_id=?",
            { textArg(syncState), idArg(ownerId), idArg(calendarId) });
    });
}

bool CalendarManager::updateAllRemainSchedule(
    const OptionalText& syncState, std::uint64_t ownerId, std::uint64_t calendarId, const OptionalText& calendarUuid)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE schedule SET sync_state=?,owner_id=?,calendar_id=?, calendar_uuid=?",
            { textArg(syncState), idArg(ownerId), idArg(calendarId), textArg(calendarUuid) });
    });
}

bool CalendarManager::updateAllScheduleUUID()
{
    return dbManager.inDatabase(false, [](SqliteDatabase& db) {
        bool done = true;
        for (std::uint64_t id : idColumn(db, "select id from schedule", "id"))
            done = db.executeUpdate("UPDATE schedule SET uuid=? where id = ?", { Value(createUUID()), idArg(id) })
                && done;
        return done;
    });
}

void CalendarManager::cleanUserData()
{
    // schedule_exception and schedule_user go with the schedules: their
    // rows would otherwise come to belong to new schedules that are given
    // the restarted ids.
    dbManager.inDatabase([](SqliteDatabase& db) {
        emptyTables(db,
            { "calendar", "schedule", "schedule_alarm", "schedule_share", "schedule_instance", "schedule_expand",
                "schedule_exception", "schedule_user" });
    });
}

void CalendarManager::cleanUserDataWithLocalUserDataRemain()
{
    auto primary = findPrimaryCalendar();
    std::uint64_t calendarId = primary ? primary->ID : 0;
    std::uint64_t ownerId = primary ? primary->ownerId : 0;
    dbManager.inDatabase([&](SqliteDatabase& db) {
        emptyTables(db, { "calendar" });
        db.executeUpdate("DELETE from schedule WHERE sync_state='D'");
        db.executeUpdate("DELETE FROM schedule WHERE calendar_id!=? AND (sync_state is null OR owner_id!=?)",
            { idArg(calendarId), idArg(ownerId) });
        // The rows attached to the schedules just removed go with them.
        for (const char* table : { "schedule_alarm", "schedule_exception", "schedule_user", "schedule_share",
                 "schedule_instance", "schedule_expand" }) {
            db.executeUpdate(
                std::string("DELETE FROM ") + table + " WHERE schedule_id NOT IN (SELECT id FROM schedule)");
        }
    });
}

void CalendarManager::cleanAccountScheduleData()
{
    dbManager.inDatabase([](SqliteDatabase& db) {
        emptyTables(db, { "schedule_alarm", "schedule_share", "schedule_instance", "schedule_expand" });
        db.executeUpdate("UPDATE schedule SET sync_state=?", { Value("D") });
    });
}

}
