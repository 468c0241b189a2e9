#pragma once

// Statement-level building blocks that the CalendarManager files share. Each runs on
// a connection that the caller already holds inside a queue block, so that
// an operation can put several of them into one block or one transaction.
// Used by Library/CalendarLib and by the note store (notes/), which binds
// its rows the same way.

#include "Library/CalendarLib/RecordFields.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "platform/foundation/SqliteDatabase.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace daymark::store {

// Bound values: an absent text is NULL, an absent time 0 ms.
Value textArg(const OptionalText& text);
Value timeArg(const OptionalDate& date);
inline Value idArg(std::uint64_t id)
{
    return Value(id);
}
// Many ids bound as one value: a JSON array that a statement opens with
// "IN (SELECT value FROM json_each(?))", so one text (compiled once) reads
// a set of any size. Ids go in as their signed bit pattern, as stored.
Value idListArg(std::span<const std::uint64_t> ids);
inline Value flagArg(bool on)
{
    return Value(on ? 1 : 0);
}
// Now, cut to whole milliseconds as the rows store it.
NSDate nowInMilliseconds();

// Every row of a query, converted; empty on failure.
template <class Record>
std::vector<std::shared_ptr<Record>> allRows(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments,
    std::shared_ptr<Record> (*convert)(const Value&))
{
    std::vector<std::shared_ptr<Record>> records;
    auto rows = db.executeQuery(sql, arguments);
    while (rows.next())
        records.push_back(convert(rows.resultDictionary()));
    return records;
}

// Every row of a query, read in place by a converter of whole result sets.
template <class Record>
std::vector<std::shared_ptr<Record>> allRows(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments,
    std::vector<std::shared_ptr<Record>> (*convertAll)(SqliteResultSet&))
{
    auto rows = db.executeQuery(sql, arguments);
    return convertAll(rows);
}

// The first row of a query, converted; nullptr when none.
template <class Record>
std::shared_ptr<Record> firstRow(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments,
    std::shared_ptr<Record> (*convert)(const Value&))
{
    auto rows = db.executeQuery(sql, arguments);
    return rows.next() ? convert(rows.resultDictionary()) : nullptr;
}

// One integer column of every row.
std::vector<std::uint64_t> idColumn(
    SqliteDatabase& db, std::string_view sql, std::string_view column, const SqlArguments& arguments = {});

// The first row's integer column; 0 when there is no row.
inline std::uint64_t firstId(
    SqliteDatabase& db, std::string_view sql, std::string_view column, const SqlArguments& arguments = {})
{
    auto rows = db.executeQuery(sql, arguments);
    return rows.next() ? rows.unsignedLongLongIntForColumn(column) : 0;
}

// One column of a record's row and how the record's field binds.
template <class Record> struct ColumnBinding {
    std::string_view name;
    Value (*value)(const Record&);
};

// The value that column binds, from a table of bindings; NULL for a column
// the table does not hold.
template <class Record, std::size_t N>
Value columnValue(const ColumnBinding<Record> (&bindings)[N], const Record& record, std::string_view column)
{
    for (const auto& binding : bindings) {
        if (binding.name == column)
            return binding.value(record);
    }
    return Value::null();
}

// "INSERT INTO table (a,b) VALUES (?,?)" binding valueOf(column) for each
// column in order. The column names are the program's own constants.
template <class ValueOf>
bool insertColumns(
    SqliteDatabase& db, std::string_view table, std::span<const std::string_view> columns, ValueOf&& valueOf)
{
    std::string names;
    std::string marks;
    SqlArguments arguments;
    for (std::string_view column : columns) {
        names += (names.empty() ? "" : ",") + std::string(column);
        marks += marks.empty() ? "?" : ",?";
        arguments.push_back(valueOf(column));
    }
    return db.executeUpdate("INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + marks + ")", arguments);
}

// "UPDATE table SET a=?,b=? WHERE id=?" in the same way.
template <class ValueOf>
bool updateColumns(SqliteDatabase& db, std::string_view table, std::span<const std::string_view> columns,
    ValueOf&& valueOf, std::uint64_t id)
{
    std::string sets;
    SqlArguments arguments;
    for (std::string_view column : columns) {
        sets += (sets.empty() ? "" : ",") + std::string(column) + "=?";
        arguments.push_back(valueOf(column));
    }
    arguments.push_back(idArg(id));
    return db.executeUpdate("UPDATE " + std::string(table) + " SET " + sets + " WHERE id=?", arguments);
}

// Runs reads of several statements in one snapshot (one read lock rather
// than one per statement); inside a transaction already, just runs them.
template <class F> auto inReadTransaction(SqliteDatabase& db, F&& fn) -> decltype(fn())
{
    if (db.inTransaction() || !db.executeUpdate("BEGIN DEFERRED TRANSACTION"))
        return fn();
    struct End {
        SqliteDatabase& db;
        ~End() { db.executeUpdate("COMMIT TRANSACTION"); }
    } end { db };
    return fn();
}

// The child rows. Each insert gives the record its new id only after the
// insert succeeded.
bool insertScheduleExcept(SqliteDatabase& db, ScheduleExcept& except);
bool rewriteScheduleExcept(SqliteDatabase& db, const ScheduleExcept& except);
std::shared_ptr<ScheduleExcept> selectScheduleExcept(SqliteDatabase& db, std::uint64_t exceptId);
ScheduleExceptList selectExceptsOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId);
bool deleteExceptRowsOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId);

bool insertAlarm(SqliteDatabase& db, Alarm& alarm);
bool rewriteAlarm(SqliteDatabase& db, const Alarm& alarm);
std::shared_ptr<Alarm> selectAlarm(SqliteDatabase& db, std::uint64_t alarmId);
AlarmList selectAlarmsOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId);
bool deleteAlarmRowsOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId);

bool insertScheduleShare(SqliteDatabase& db, ScheduleShare& share);
// Moves the record's modified time to now first.
bool rewriteScheduleShare(SqliteDatabase& db, ScheduleShare& share);
std::shared_ptr<ScheduleShare> selectScheduleShare(SqliteDatabase& db, std::uint64_t shareId);
ScheduleShareList selectSharesOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId);
bool deleteShareRowsOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId);

// The schedule row and every row attached to it: alarms, exceptions,
// users, shares and instances. True when every statement succeeded.
bool deleteScheduleRows(SqliteDatabase& db, std::uint64_t scheduleId);

}
