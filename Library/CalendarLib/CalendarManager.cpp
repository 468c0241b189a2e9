/*
 * Opens the store's database connections when a manager is made, and tells whether local changes
 * wait to be synchronised by looking for a matching row in the main database.
 */
#include "Library/CalendarLib/CalendarManager.h"

#include "platform/foundation/UUID.h"
#include "platform/foundation/World.h"

namespace daymark {

CalendarManager& CalendarManager::defaultManager()
{
    return World::current().service<CalendarManager>();
}

std::shared_ptr<CalendarManager> CalendarManager::defaultInit()
{
    return std::make_shared<CalendarManager>();
}

CalendarManager::CalendarManager()
{
    dbManager.connectToDBCalDaymark();
    commonDB.connectToDBCommon();
    contactDB.connectToContactDB();
    lunarSolarTableDB.connectToDBLunarSolarTable();
}

std::string CalendarManager::createUUID()
{
    return createUUIDString();
}

bool CalendarManager::mainTableHasRow(const char* sql) const
{
    // Only the first row is asked for, so the check need not read every waiting row.
    return dbManager.inDatabase(false, [sql](SqliteDatabase& db) { return db.executeQuery(sql).next(); });
}

bool CalendarManager::isNeedSyncSchedule() const
{
    // Rows marked "D" match too, so a deletion the server has not yet heard of also calls for a
    // sync.
    return mainTableHasRow("select id from schedule where sync_state is not null and sync_state != 'O'");
}

bool CalendarManager::isNeedSyncCalendar() const
{
    return mainTableHasRow("select id from calendar where sync_state is not null and sync_state != 'O'");
}

}
