// Reading the schedule table: single schedules (alone, with exceptions or
// with every child row), stored states, lists, id lists and the search.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"

namespace daymark {

using namespace store;

namespace {

std::shared_ptr<Schedule> selectSchedule(SqliteDatabase& db, std::uint64_t scheduleId)
{
    return firstRow(
        db, "SELECT * FROM schedule WHERE id=?", { idArg(scheduleId) }, &SimpleODBCConverter::createSchedule);
}

ScheduleList selectSchedules(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments = {})
{
    return allRows(db, sql, arguments, &SimpleODBCConverter::createSchedule);
}

}

std::shared_ptr<Schedule> CalendarManager::findSchedule(std::uint64_t scheduleId)
{
    auto schedule = dbManager.inDatabase(
        std::shared_ptr<Schedule>(), [&](SqliteDatabase& db) { return selectSchedule(db, scheduleId); });
    setScheduleProperties(schedule);
    return schedule;
}

Value CalendarManager::getScheduleSyncState(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(Value(), [&](SqliteDatabase& db) {
        auto rows = db.executeQuery("SELECT sync_state FROM schedule WHERE id=?", { idArg(scheduleId) });
        return rows.next() ? rows.valueForColumn("sync_state") : Value();
    });
}

std::shared_ptr<Schedule> CalendarManager::findFullSchedule(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(std::shared_ptr<Schedule>(), [&](SqliteDatabase& db) {
        auto schedule = selectSchedule(db, scheduleId);
        if (!schedule)
            return schedule;
        schedule->except = selectExceptsOfSchedule(db, scheduleId);
        schedule->scheduleAlarm = selectAlarmsOfSchedule(db, scheduleId);
        schedule->scheduleShare = selectSharesOfSchedule(db, scheduleId);
        return schedule;
    });
}

std::shared_ptr<Schedule> CalendarManager::findScheduleWithExceptions(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(std::shared_ptr<Schedule>(), [&](SqliteDatabase& db) {
        auto schedule = selectSchedule(db, scheduleId);
        if (schedule)
            schedule->except = selectExceptsOfSchedule(db, scheduleId);
        return schedule;
    });
}

std::shared_ptr<Schedule> CalendarManager::findScheduleByUUID(const std::string& uuid)
{
    // The uuid comes from the server: bound, never written into the SQL.
    return dbManager.inDatabase(std::shared_ptr<Schedule>(), [&](SqliteDatabase& db) {
        return firstRow(
            db, "SELECT * FROM schedule WHERE uuid=?", { Value(uuid) }, &SimpleODBCConverter::createSchedule);
    });
}

std::uint64_t CalendarManager::getScheduleIdByUUID(const std::string& uuid)
{
    return dbManager.inDatabase(std::uint64_t { 0 },
        [&](SqliteDatabase& db) { return firstId(db, "SELECT id FROM schedule WHERE uuid=?", "id", { Value(uuid) }); });
}

ScheduleList CalendarManager::searchScheduleByKeyword(const std::string& keyword)
{
    Value pattern("%" + keyword + "%");
    return dbManager.inDatabase(ScheduleList(), [&](SqliteDatabase& db) {
        return selectSchedules(db,
            "SELECT * FROM schedule WHERE (title LIKE ? OR description LIKE ?) AND (sync_state IS NULL OR sync_state "
            "!= ?)",
            { pattern, pattern, Value("D") });
    });
}

std::vector<std::uint64_t> CalendarManager::getScheduleIDsOfCalendar(std::uint64_t calendarId)
{
    return dbManager.inDatabase(std::vector<std::uint64_t>(), [&](SqliteDatabase& db) {
        return idColumn(db, "SELECT id FROM schedule WHERE calendar_id=?", "id", { idArg(calendarId) });
    });
}

ScheduleList CalendarManager::listSchedule(std::uint64_t calendarId)
{
    return dbManager.inDatabase(ScheduleList(), [&](SqliteDatabase& db) {
        if (calendarId == 0)
            return selectSchedules(db, "SELECT * from schedule");
        return selectSchedules(db, "SELECT * from schedule WHERE calendar_id=?", { idArg(calendarId) });
    });
}

ScheduleList CalendarManager::listScheduleByOwner(std::uint64_t)
{
    return dbManager.inDatabase(
        ScheduleList(), [](SqliteDatabase& db) { return selectSchedules(db, "SELECT * from schedule"); });
}

std::vector<std::uint64_t> CalendarManager::listAllScheduleIds()
{
    return dbManager.inDatabase(
        std::vector<std::uint64_t>(), [](SqliteDatabase& db) { return idColumn(db, "SELECT id from schedule", "id"); });
}

std::vector<std::uint64_t> CalendarManager::listAllScheduleIDByOwner(std::uint64_t)
{
    return listAllScheduleIds();
}

ScheduleList CalendarManager::listSchedule(std::uint64_t calendarId, const OptionalDate& atDate)
{
    return listSchedule(calendarId, atDate, atDate);
}

ScheduleList CalendarManager::listSchedule(
    std::uint64_t calendarId, const OptionalDate& fromeDate, const OptionalDate& toDate)
{
    return dbManager.inDatabase(ScheduleList(), [&](SqliteDatabase& db) {
        return selectSchedules(db, "SELECT * from schedule WHERE calendar_id=? AND (start_time BETWEEN ? AND ?)",
            { idArg(calendarId), timeArg(fromeDate), timeArg(toDate) });
    });
}

}
