// The expansion state of each schedule (schedule_expand) and its dated
// instances (schedule_instance), on the main database's queue.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"

#include <algorithm>

namespace daymark {

namespace {

// An absent instant is stored as 0 milliseconds.
std::int64_t storedMilliseconds(const OptionalDate& date)
{
    return date ? toMilliSecond(*date) : 0;
}

bool insertStateRow(SqliteDatabase& db, const ScheduleExpander& expander)
{
    return db.executeUpdate("INSERT INTO schedule_expand          (expand_to_date,is_done,instance_count,schedule_id)"
                            "          VALUES(?, ?, ?, ?)",
        { storedMilliseconds(expander.expandToDate), expander.isDone ? 1 : 0, expander.instanceCount,
            expander.scheduleId });
}

bool runOnMain(const DatabaseManager& main, const char* sql, SqlArguments arguments)
{
    return main.inDatabase(false, [&](SqliteDatabase& db) { return db.executeUpdate(sql, arguments); });
}

}

std::int64_t CalendarManager::createScheduleExpander(const ScheduleExpander& expander) const
{
    return dbManager.inDatabase(std::int64_t { 0 }, [&](SqliteDatabase& db) -> std::int64_t {
        // The row id is read on the queue, right after the insert; a failed
        // insert answers 0 rather than the id of an earlier row.
        if (!insertStateRow(db, expander))
            return 0;
        return db.lastInsertRowId();
    });
}

bool CalendarManager::updateScheduleExpander(const ScheduleExpander& expander) const
{
    return runOnMain(dbManager,
        "UPDATE schedule_expand set expand_to_date=?,is_done=?,schedule_id=?,instance_count=? where id=?",
        { storedMilliseconds(expander.expandToDate), std::int64_t { expander.isDone ? 1 : 0 }, expander.scheduleId,
            expander.instanceCount, expander.ID });
}

std::shared_ptr<ScheduleExpander> CalendarManager::getScheduleExpanderByScheduleId(std::uint64_t scheduleId) const
{
    return dbManager.inDatabase(std::shared_ptr<ScheduleExpander> {}, [&](SqliteDatabase& db) {
        auto rows = db.executeQuery("select * from schedule_expand where schedule_id=?", { scheduleId });
        return rows.next() ? SimpleODBCConverter::createScheduleExpander(rows.resultDictionary())
                           : std::shared_ptr<ScheduleExpander> {};
    });
}

bool CalendarManager::removeScheduleExpanderByScheduleId(std::uint64_t scheduleId) const
{
    return runOnMain(dbManager, "delete from schedule_expand where schedule_id=?", { scheduleId });
}

bool CalendarManager::deleteScheduleExpander(const ScheduleExpander& expander) const
{
    // Keyed on the schedule, as the statement is: the record's own row id
    // would name some other schedule's state.
    return removeScheduleExpanderByScheduleId(expander.scheduleId);
}

bool CalendarManager::updateScheduleAlarmRegisterToDate(NSDate date, bool isAlarmFinished, std::uint64_t scheduleId) const
{
    return runOnMain(dbManager, "UPDATE schedule_expand set register_alarm_date=?, alarm_finished=? where schedule_id=?",
        { toMilliSecond(date), isAlarmFinished ? 1 : 0, scheduleId });
}

std::vector<std::uint64_t> CalendarManager::findScheduleIdsExpandedBefore(NSDate date) const
{
    return dbManager.inDatabase(std::vector<std::uint64_t> {}, [&](SqliteDatabase& db) {
        std::vector<std::uint64_t> ids;
        auto rows = db.executeQuery(
            "select schedule_id from schedule_expand where is_done=0 and expand_to_date<?", { toMilliSecond(date) });
        while (rows.next())
            ids.push_back(rows.unsignedLongLongIntForColumn("schedule_id"));
        return ids;
    });
}

bool CalendarManager::removeScheduleExpandInstanceByScheduleId(std::uint64_t scheduleId) const
{
    return runOnMain(dbManager, "delete from schedule_instance where schedule_id=?", { scheduleId });
}

namespace {

// The rows of one schedule's instances, inside the caller's transaction.
bool insertInstanceRows(
    SqliteDatabase& db, std::uint64_t scheduleId, std::int64_t calendarId, const std::vector<NSDate>& timeStamps)
{
    // A daily pass writes some 730 rows; a statement of many rows is
    // prepared once for up to kRowsPerInsert of them, where a statement per
    // row would spend most of the time preparing. 256 rows bind 768 values,
    // within the 999 that every SQLite build accepts.
    constexpr std::size_t kRowsPerInsert = 256;
    const auto insertOf = [](std::size_t rows) {
        std::string sql = "insert into schedule_instance(time_stamp,schedule_id,calendar_id) VALUES(?,?,?)";
        for (std::size_t i = 1; i < rows; ++i)
            sql += ",(?,?,?)";
        return sql;
    };
    static const std::string fullInsert = insertOf(kRowsPerInsert);
    SqlArguments arguments;
    for (std::size_t first = 0; first < timeStamps.size(); first += kRowsPerInsert) {
        const std::size_t rows = std::min(kRowsPerInsert, timeStamps.size() - first);
        arguments.clear();
        for (std::size_t i = first; i < first + rows; ++i) {
            arguments.emplace_back(toMilliSecond(timeStamps[i]));
            arguments.emplace_back(scheduleId);
            arguments.emplace_back(calendarId);
        }
        if (!db.executeUpdate(rows == kRowsPerInsert ? fullInsert : insertOf(rows), arguments))
            return false;
    }
    return true;
}

// Runs fn inside one transaction: committed when it answers true, taken
// back otherwise.
template <class F> bool inOneTransaction(const DatabaseManager& main, F&& fn)
{
    return main.inDatabase(false, [&](SqliteDatabase& db) {
        if (!db.beginTransaction())
            return false;
        if (fn(db) && db.commit())
            return true;
        db.rollback();
        return false;
    });
}

}

bool CalendarManager::createScheduleInstances(
    std::uint64_t scheduleId, std::int64_t calendarId, const std::vector<NSDate>& timeStampArray) const
{
    // One transaction, so that a view's query on the same queue sees all of
    // a pass's instances or none; a failed row takes the others back with
    // it and is reported.
    return inOneTransaction(
        dbManager, [&](SqliteDatabase& db) { return insertInstanceRows(db, scheduleId, calendarId, timeStampArray); });
}

bool CalendarManager::createScheduleExpansions(const std::vector<StoredExpansion>& expansions) const
{
    std::vector<std::int64_t> ids;
    const bool stored = inOneTransaction(dbManager, [&](SqliteDatabase& db) {
        for (const auto& expansion : expansions) {
            const ScheduleExpander& state = *expansion.state;
            if (!insertStateRow(db, state))
                return false;
            ids.push_back(db.lastInsertRowId());
            if (!insertInstanceRows(db, state.scheduleId, expansion.calendarId, *expansion.timeStamps))
                return false;
        }
        return true;
    });
    if (stored) {
        for (std::size_t i = 0; i < expansions.size(); ++i)
            expansions[i].state->ID = ids[i];
    }
    return stored;
}

}
