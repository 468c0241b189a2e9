/*
 * Reads, counts and empties plug-in tables by name, and stores, finds and deletes the reminders
 * kept in plugin_alarm. Statements run inside a block handed to inDatabase, while the static
 * helpers insertRow, rowsOf and insertPluginAlarmRow take the open database, so they can be called
 * from a block that is already running. A table name passes through pluginTableNamed before it
 * becomes part of a statement; other values are bound. A reminder belongs to its item through two
 * columns together, plugin and plugin_id.
 */
#include "plugins/data/PluginDataManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"

#include <array>

namespace daymark {

namespace {

constexpr const char* kSyncStateInStep = "O";
// Goes into the alarm_id column, which is not the reminder's own row id; that one is the id
// column.
constexpr std::int32_t kPluginAlarmKind = 2;

// A table name that is not one of the file's tables never reaches SQL; the
// operation fails as the statement on a missing table would.
void logUnknownTable(const std::string& name)
{
    NSLog("no such plug-in table: %@", name);
}

}

PluginDataManager& PluginDataManager::defaultManager()
{
    return World::current().service<PluginDataManager>();
}

PluginDataManager::PluginDataManager()
{
    m_dbManager.connectToDBPlugin();
}

// Returns the constant's own spelling rather than the caller's, so "CAR" gives "car" and callers
// put only fixed text into SQL. The view points at a string literal and stays valid after the
// call.
std::optional<std::string_view> PluginDataManager::pluginTableNamed(std::string_view name)
{
    static constexpr std::array<std::string_view, 7> tables { kPluginAlarmTable, kCarTable, kLimitCaseTable,
        kLimitCaseExceptTable, kBirthdayTable, kSafePeriodTable, kConstellationTable };
    for (auto table : tables) {
        if (caseInsensitiveCompare(table, name) == NSOrderedSame)
            return table;
    }
    return std::nullopt;
}

std::optional<std::int64_t> PluginDataManager::insertRow(
    SqliteDatabase& db, std::string_view sql, SqlArguments arguments)
{
    if (!db.executeUpdate(sql, arguments))
        return std::nullopt;
    // Read straight after the insert and on the same connection, before another insert can change
    // it.
    return db.lastInsertRowId();
}

Value PluginDataManager::dateArgument(const OptionalDate& date)
{
    return date ? Value(toMilliSecond(*date)) : Value::null();
}

Value PluginDataManager::textArgument(const OptionalText& text)
{
    return text ? Value(*text) : Value::null();
}

// Collects the rows into a list of its own, so the result set is closed before the block ends and
// callers never hold an open cursor.
ValueArray PluginDataManager::rowsOf(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments)
{
    ValueArray rows;
    auto results = db.executeQuery(sql, arguments);
    while (results.next())
        rows.push_back(results.resultDictionary());
    results.close();
    return rows;
}

std::int32_t PluginDataManager::dataRowsOfPlugin(const std::string& table) const
{
    auto known = pluginTableNamed(table);
    if (!known) {
        logUnknownTable(table);
        return 0;
    }
    std::string sql = "select count(*) as count from " + std::string(*known);
    return inDatabase(std::int32_t { 0 }, [&](SqliteDatabase& db) {
        ValueArray rows = rowsOf(db, sql);
        // The key must match the "as count" alias in the statement. No row at all means the query
        // failed, so 0 can stand for a failure as well as for an empty table.
        return rows.empty() ? 0 : rows.front()["count"].intValue();
    });
}

ValueArray PluginDataManager::getDataOfPlugin(const std::string& table) const
{
    auto known = pluginTableNamed(table);
    if (!known) {
        logUnknownTable(table);
        return {};
    }
    std::string sql = "select * from " + std::string(*known);
    return inDatabase(ValueArray {}, [&](SqliteDatabase& db) { return rowsOf(db, sql); });
}

std::int32_t PluginDataManager::getPluginIdByPluginName(const std::string& name)
{
    if (name == kCarTable)
        return PluginAlarm::kPluginCar;
    if (name == kBirthdayTable)
        return PluginAlarm::kPluginBirthday;
    return 0;
}

std::string PluginDataManager::databaseTabelNameForPlugin(const std::string& name)
{
    return name == "SafePeriod" ? std::string(kSafePeriodTable) : name;
}

// Resolves two things from one name: the table to empty and the number whose reminders go. "car"
// empties car and deletes reminders of plug-in 2; "SafePeriod" empties safe_period, and its number
// is 0. An unknown table is only logged, and the reminder delete still runs.
void PluginDataManager::clearPluginData(const std::string& name) const
{
    NSLog("clear data of plugin:%@", name);
    std::string table = databaseTabelNameForPlugin(name);
    auto known = pluginTableNamed(table);
    std::int32_t plugin = getPluginIdByPluginName(name);
    inDatabase([&](SqliteDatabase& db) {
        if (known)
            db.executeUpdate("DELETE FROM " + std::string(*known));
        else
            logUnknownTable(table);
        db.executeUpdate("DELETE FROM plugin_alarm where plugin=?", { plugin });
    });
    // Called after the block above has returned, because it queues a block of its own and the
    // queue aborts on re-entry.
    checkDatabaseError();
}

void PluginDataManager::checkDatabaseError() const
{
    inDatabase([](SqliteDatabase& db) {
        if (db.hadError())
            NSLog("db error code:%d: %@", db.lastErrorCode(), db.lastErrorMessage());
    });
}

// Takes the database instead of queueing a block, so a larger operation can insert reminders
// within its own transaction. The values follow the column list by position: plugin_id gets
// idInPlugin, plugin gets the plug-in number. The reminder's ID changes only when the insert
// succeeds.
bool PluginDataManager::insertPluginAlarmRow(SqliteDatabase& db, PluginAlarm& alarm)
{
    auto id = insertRow(db,
        "INSERT INTO plugin_alarm (created, modified, sync_state, plugin_id, plugin, owner_id, alarm_id, "
        "next_alarm, before_minutes)VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        { dateArgument(alarm.created), dateArgument(alarm.modified), kSyncStateInStep, alarm.idInPlugin,
            alarm.plugin, alarm.userId, kPluginAlarmKind, dateArgument(alarm.nextAlarm), alarm.beforeMinutes });
    if (id)
        alarm.ID = static_cast<std::uint64_t>(*id);
    return id.has_value();
}

bool PluginDataManager::createPluginAlarm(PluginAlarm& alarm) const
{
    return inDatabase(false, [&](SqliteDatabase& db) { return insertPluginAlarmRow(db, alarm); });
}

// Each reminder is inserted in a block of its own, so one failure neither stops nor undoes the
// others. Null entries are skipped, and each stored reminder receives its new ID.
void PluginDataManager::createPluginAlarmWithArray(const PluginAlarmList& alarms) const
{
    for (const auto& alarm : alarms) {
        if (alarm)
            createPluginAlarm(*alarm);
    }
}

bool PluginDataManager::deletePluginAlarm(const PluginAlarm& alarm) const
{
    return inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("DELETE FROM plugin_alarm where id=?", { alarm.ID });
    });
}

std::shared_ptr<PluginAlarm> PluginDataManager::findPluginAlarmById(std::uint64_t alarmId) const
{
    return inDatabase(std::shared_ptr<PluginAlarm> {}, [&](SqliteDatabase& db) -> std::shared_ptr<PluginAlarm> {
        ValueArray rows = rowsOf(db, "select * from plugin_alarm where id = ?", { alarmId });
        return rows.empty() ? nullptr : SimpleODBCConverter::createPluginAlarm(rows.front());
    });
}

// Item ids are unique only within their own table: car 5 and birthday 5 both have plugin_id 5, and
// only plugin (2 or 1) tells them apart. The arguments are bound in the order of the statement,
// item id first. No order is requested, so callers must not rely on one.
PluginAlarmList PluginDataManager::listPluginAlarmsByPlugin(std::int32_t plugin, std::int64_t idInPlugin) const
{
    return inDatabase(PluginAlarmList {}, [&](SqliteDatabase& db) {
        PluginAlarmList alarms;
        for (const auto& row :
            rowsOf(db, "select * from plugin_alarm where plugin_id = ? and plugin = ?", { idInPlugin, plugin }))
            alarms.push_back(SimpleODBCConverter::createPluginAlarm(row));
        return alarms;
    });
}

bool PluginDataManager::deleteAllPluginAlarmsOfPlugin(std::int32_t plugin, std::int64_t idInPlugin) const
{
    return inDatabase(false, [&](SqliteDatabase& db) {
        // Here plugin comes first in the statement, the reverse of the query in
        // listPluginAlarmsByPlugin, and the arguments follow that order.
        return db.executeUpdate("DELETE FROM plugin_alarm where plugin = ? and plugin_id=?", { plugin, idInPlugin });
    });
}

// Matches on the plug-in number alone, so the reminders of all its items go, while the items' own
// rows stay.
void PluginDataManager::deleteAllAlarmsOfPlugin(std::int32_t plugin) const
{
    inDatabase([&](SqliteDatabase& db) { db.executeUpdate("DELETE FROM plugin_alarm where plugin=?", { plugin }); });
}

}
