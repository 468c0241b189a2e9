// The rows attached to a schedule: excluded days (schedule_exception),
// share recipients (schedule_share) and alarms (schedule_alarm). Each
// operation is one block on the main queue; the statement-level functions
// are shared with the schedule operations, which run them inside their own
// transaction.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"

#include <algorithm>

namespace daymark {

namespace store {

Value textArg(const OptionalText& text)
{
    return text ? Value(*text) : Value::null();
}

// A missing date is written as 0, not as NULL. The time filters below build on that: a row holding
// 0 passes neither created > ? nor next_alarm > ? when the bound is a present-day time.
Value timeArg(const OptionalDate& date)
{
    return Value(date ? toMilliSecond(*date) : std::int64_t { 0 });
}

// Packs the ids into one JSON array text for json_each, so a statement needs a single placeholder
// however many ids there are. Ids 3 and 7 become [3,7], and no ids become [].
Value idListArg(std::span<const std::uint64_t> ids)
{
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            list += ',';
        list += std::to_string(static_cast<std::int64_t>(ids[i]));
    }
    return Value(list + "]");
}

// Dates are stored as whole milliseconds, so the round trip drops any finer part and the record in
// memory holds the same value as its row.
NSDate nowInMilliseconds()
{
    return dateFromMilliSecond(toMilliSecond(NSDate::date()));
}

// The column must be one that the statement selects under that name. Ids come in the order the
// statement yields them, duplicates included, so sorting and DISTINCT belong in the SQL.
std::vector<std::uint64_t> idColumn(
    SqliteDatabase& db, std::string_view sql, std::string_view column, const SqlArguments& arguments)
{
    std::vector<std::uint64_t> ids;
    auto rows = db.executeQuery(sql, arguments);
    while (rows.next())
        ids.push_back(rows.unsignedLongLongIntForColumn(column));
    return ids;
}

namespace {

// Runs an insert and, only when it succeeded, gives the record the row id
// of that insert on the same connection.
template <class Record>
bool insertAndTakeId(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments, Record& record)
{
    if (!db.executeUpdate(sql, arguments))
        return false;
    // SQLite keeps the last row id per connection, and a failed insert leaves the previous one in
    // place. Read after a failure, it would give this record the id of some earlier row.
    record.ID = static_cast<std::uint64_t>(db.lastInsertRowId());
    return true;
}

// The column order here and the value order in exceptArguments must change together. Two paths use
// this text: insertScheduleExcept, which takes the new row id, and the createScheduleExcept
// overload that does not.
constexpr const char* kInsertExcept
    = "INSERT INTO schedule_exception (created,modified,schedule_id,except_date) VALUES(?,?,?,?)";

SqlArguments exceptArguments(const ScheduleExcept& except)
{
    return { timeArg(except.created), timeArg(except.modified), idArg(except.scheduleId), timeArg(except.exceptDate) };
}

}

bool insertScheduleExcept(SqliteDatabase& db, ScheduleExcept& except)
{
    return insertAndTakeId(db, kInsertExcept, exceptArguments(except), except);
}

// Overwrites the four data columns from the record, so a caller that wants to change just one of
// them has to start from a record it has read.
bool rewriteScheduleExcept(SqliteDatabase& db, const ScheduleExcept& except)
{
    SqlArguments arguments = exceptArguments(except);
    arguments.push_back(idArg(except.ID));
    return db.executeUpdate(
        "UPDATE schedule_exception set created=?,modified=?,schedule_id=?,except_date=? where id=?", arguments);
}

std::shared_ptr<ScheduleExcept> selectScheduleExcept(SqliteDatabase& db, std::uint64_t exceptId)
{
    return firstRow(db, "SELECT * FROM schedule_exception WHERE id=?", { idArg(exceptId) },
        &SimpleODBCConverter::createScheduleExcept);
}

ScheduleExceptList selectExceptsOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId)
{
    return allRows(db, "SELECT * from schedule_exception WHERE schedule_id=?", { idArg(scheduleId) },
        &SimpleODBCConverter::createScheduleExcepts);
}

bool deleteExceptRowsOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId)
{
    return db.executeUpdate("DELETE FROM schedule_exception WHERE schedule_id=?", { idArg(scheduleId) });
}

// alarm.nextAlarm is not written even if it is set. Storing it takes a later rewriteAlarm, which
// finds the row by the ID that this insert puts into the record.
bool insertAlarm(SqliteDatabase& db, Alarm& alarm)
{
    // next_alarm and sync_state take the column defaults: a new alarm is live.
    return insertAndTakeId(db,
        "INSERT INTO schedule_alarm (created,modified,schedule_id,alarm_id,before_minutes,user_id) "
        "VALUES (?,?,?,?,?,?)",
        { timeArg(alarm.created), timeArg(alarm.modified), idArg(alarm.scheduleId), idArg(alarm.alarmId),
            Value(alarm.beforeMinutes), idArg(alarm.userId) },
        alarm);
}

// Writes next_alarm but not sync_state, so a row that removeAlarm has marked 'D' stays marked
// after a rewrite. An unset nextAlarm is stored as 0, which takes the alarm out of
// findLatestAlarm.
bool rewriteAlarm(SqliteDatabase& db, const Alarm& alarm)
{
    return db.executeUpdate("UPDATE schedule_alarm set created=?,modified=?,schedule_id=?,alarm_id=?,"
                            "before_minutes=?,user_id=?,next_alarm=? where id=?",
        { timeArg(alarm.created), timeArg(alarm.modified), idArg(alarm.scheduleId), idArg(alarm.alarmId),
            Value(static_cast<std::int64_t>(alarm.beforeMinutes)), idArg(alarm.userId), timeArg(alarm.nextAlarm),
            idArg(alarm.ID) });
}

// Looks up by the row's own id, not by the alarm_id column, and does not filter out rows marked
// 'D'.
std::shared_ptr<Alarm> selectAlarm(SqliteDatabase& db, std::uint64_t alarmId)
{
    return firstRow(
        db, "SELECT * FROM schedule_alarm WHERE id=?", { idArg(alarmId) }, &SimpleODBCConverter::createAlarm);
}

AlarmList selectAlarmsOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId)
{
    return allRows(db, "SELECT * from schedule_alarm WHERE schedule_id=?", { idArg(scheduleId) },
        &SimpleODBCConverter::createAlarms);
}

bool deleteAlarmRowsOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId)
{
    return db.executeUpdate("DELETE FROM schedule_alarm WHERE schedule_id=?", { idArg(scheduleId) });
}

bool insertScheduleShare(SqliteDatabase& db, ScheduleShare& share)
{
    return insertAndTakeId(db,
        "INSERT INTO schedule_share (created,modified,schedule_id,fullname,mobile,contact_id,sync_state,send_state) "
        "VALUES(?,?,?,?,?,?,?,?)",
        { timeArg(share.created), timeArg(share.modified), idArg(share.scheduleId), textArg(share.fullname),
            textArg(share.mobile), idArg(share.contactId), textArg(share.syncState), textArg(share.sendState) },
        share);
}

// Stamps modified on the caller's record before binding it, which is why the share is taken by
// non-const reference. created is left out of the statement, so the creation time that
// findRecentSharedScheduleId filters on survives updates.
bool rewriteScheduleShare(SqliteDatabase& db, ScheduleShare& share)
{
    share.modified = nowInMilliseconds();
    return db.executeUpdate("UPDATE schedule_share set modified = ?, schedule_id = ?, fullname = ?, mobile = ?, "
                            "contact_id=?, sync_state=?, send_state=? where id=?",
        { timeArg(share.modified), idArg(share.scheduleId), textArg(share.fullname), textArg(share.mobile),
            idArg(share.contactId), textArg(share.syncState), textArg(share.sendState), idArg(share.ID) });
}

std::shared_ptr<ScheduleShare> selectScheduleShare(SqliteDatabase& db, std::uint64_t shareId)
{
    return firstRow(
        db, "SELECT * FROM schedule_share WHERE id=?", { idArg(shareId) }, &SimpleODBCConverter::createScheduleShare);
}

ScheduleShareList selectSharesOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId)
{
    return allRows(db, "SELECT * from schedule_share WHERE schedule_id=?", { idArg(scheduleId) },
        &SimpleODBCConverter::createScheduleShares);
}

bool deleteShareRowsOfSchedule(SqliteDatabase& db, std::uint64_t scheduleId)
{
    return db.executeUpdate("DELETE FROM schedule_share where schedule_id=?", { idArg(scheduleId) });
}

// Removes the schedule's own row and the rows in five tables that refer to it. A further table
// with a schedule_id column needs a line in this list, or this function leaves its rows behind.
bool deleteScheduleRows(SqliteDatabase& db, std::uint64_t scheduleId)
{
    static constexpr const char* kStatements[] = {
        "DELETE FROM schedule WHERE id=?",
        "DELETE FROM schedule_alarm WHERE schedule_id=?",
        "DELETE FROM schedule_exception WHERE schedule_id=?",
        "DELETE FROM schedule_user WHERE schedule_id=?",
        "DELETE FROM schedule_share WHERE schedule_id=?",
        "DELETE FROM schedule_instance WHERE schedule_id=?",
    };
    bool done = true;
    // executeUpdate stands to the left of &&, so the remaining statements still run after one has
    // failed, and the result is true only if all six succeeded. With the operands swapped, the
    // first failure would skip the rest.
    for (const char* sql : kStatements)
        done = db.executeUpdate(sql, { idArg(scheduleId) }) && done;
    return done;
}

}

using namespace store;

// ---- Schedule exceptions ----

bool CalendarManager::createScheduleExcept(ScheduleExcept& except)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return insertScheduleExcept(db, except); });
}

// Sets scheduleId first, because exceptArguments reads it from the record. The insert runs without
// insertAndTakeId, so except.ID keeps the value it had; the one-argument overload is the one that
// fills it in.
bool CalendarManager::createScheduleExcept(ScheduleExcept& except, std::uint64_t relativeScheduleId)
{
    except.scheduleId = relativeScheduleId;
    return dbManager.inDatabase(
        false, [&](SqliteDatabase& db) { return db.executeUpdate(kInsertExcept, exceptArguments(except)); });
}

bool CalendarManager::updateScheduleExcept(const ScheduleExcept& except)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return rewriteScheduleExcept(db, except); });
}

std::shared_ptr<ScheduleExcept> CalendarManager::findScheduleExcept(std::uint64_t exceptId)
{
    return dbManager.inDatabase(
        std::shared_ptr<ScheduleExcept>(), [&](SqliteDatabase& db) { return selectScheduleExcept(db, exceptId); });
}

ScheduleExceptList CalendarManager::findExceptsOfSchedule(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(
        ScheduleExceptList(), [&](SqliteDatabase& db) { return selectExceptsOfSchedule(db, scheduleId); });
}

std::vector<std::uint64_t> CalendarManager::listAllScheduleExceptionIds()
{
    return dbManager.inDatabase(std::vector<std::uint64_t>(),
        [](SqliteDatabase& db) { return idColumn(db, "SELECT id from schedule_exception", "id"); });
}

// Takes the id of one exception row, whereas deleteExceptsOfSchedule takes a schedule id. Both
// have the same integer type, so the compiler does not catch a mix-up.
bool CalendarManager::deleteScheduleExcept(std::uint64_t exceptId)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("DELETE FROM schedule_exception WHERE id=?", { idArg(exceptId) });
    });
}

bool CalendarManager::deleteExceptsOfSchedule(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return deleteExceptRowsOfSchedule(db, scheduleId); });
}

// ---- Schedule shares ----

bool CalendarManager::createScheduleShare(ScheduleShare& share)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return insertScheduleShare(db, share); });
}

bool CalendarManager::updateScheduleShare(ScheduleShare& share)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return rewriteScheduleShare(db, share); });
}

bool CalendarManager::deleteScheduleShare(std::uint64_t shareId)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("DELETE FROM schedule_share where id=?", { idArg(shareId) });
    });
}

bool CalendarManager::deleteScheduleShareOfSchedule(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return deleteShareRowsOfSchedule(db, scheduleId); });
}

// With replacing set, the old recipients are deleted in the same transaction as the inserts;
// without it, the new ones are added to those present. An empty list with replacing set just
// clears the schedule's recipients. The pointers in the list must not be null.
bool CalendarManager::storeScheduleShares(std::uint64_t scheduleId, const ScheduleShareList& shares, bool replacing)
{
    // The list is const but the records behind its pointers are not, and the inserts change ID and
    // scheduleId in them. Both are noted before the transaction begins, so even a record that
    // occurs twice in the list is noted with its original values.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> before;
    for (const auto& share : shares)
        before.push_back({ share->ID, share->scheduleId });
    const bool stored = dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        if (replacing && !deleteShareRowsOfSchedule(db, scheduleId))
            return false;
        return std::all_of(shares.begin(), shares.end(), [&](const std::shared_ptr<ScheduleShare>& share) {
            share->scheduleId = scheduleId;
            return insertScheduleShare(db, *share);
        });
    });
    // Ids taken during a failed transaction must not stay in the records. If the first of two
    // shares came in with ID 0 and got 41 before the second insert failed, its ID goes back to 0
    // here, and its scheduleId to what it was.
    if (!stored) {
        for (std::size_t i = 0; i < shares.size(); ++i) {
            shares[i]->ID = before[i].first;
            shares[i]->scheduleId = before[i].second;
        }
    }
    return stored;
}

bool CalendarManager::markTextedSharesSent(std::uint64_t scheduleId)
{
    // Reading, filtering and rewriting share one transaction, and the first failed rewrite ends it
    // with false. A schedule without matching rows counts as success.
    return dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        // The rows are read into a list before the first update, so the loop does not step through
        // a result set of the table it is changing.
        for (const auto& row : selectSharesOfSchedule(db, scheduleId)) {
            // Only the texted rows: a friend's row marked sent would come
            // back as a phone contact whose number is the friend's id.
            if (row->sendState.value_or("") != "F")
                continue;
            row->sendState = "S";
            if (!rewriteScheduleShare(db, *row))
                return false;
        }
        return true;
    });
}

std::shared_ptr<ScheduleShare> CalendarManager::findScheduleShare(std::uint64_t shareId)
{
    return dbManager.inDatabase(
        std::shared_ptr<ScheduleShare>(), [&](SqliteDatabase& db) { return selectScheduleShare(db, shareId); });
}

ScheduleShareList CalendarManager::findScheduleSharesOfSchedule(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(
        ScheduleShareList(), [&](SqliteDatabase& db) { return selectSharesOfSchedule(db, scheduleId); });
}

std::vector<std::uint64_t> CalendarManager::listAllScheduleShareIds()
{
    return dbManager.inDatabase(std::vector<std::uint64_t>(),
        [](SqliteDatabase& db) { return idColumn(db, "SELECT id from schedule_share", "id"); });
}

std::vector<std::uint64_t> CalendarManager::findSharedScheduleId()
{
    return dbManager.inDatabase(std::vector<std::uint64_t>(), [](SqliteDatabase& db) {
        return idColumn(db, "SELECT DISTINCT schedule_id FROM schedule_share", "schedule_id");
    });
}

std::vector<std::uint64_t> CalendarManager::findRecentSharedScheduleId()
{
    // 86'400'000 is 24 * 60 * 60 * 1000 milliseconds, so recent means the last 24 hours, not since
    // midnight. The bound is fixed before the block is handed to the queue, so waiting there does
    // not shift it.
    std::int64_t dayAgo = toMilliSecond(NSDate::date()) - 86'400'000;
    return dbManager.inDatabase(std::vector<std::uint64_t>(), [dayAgo](SqliteDatabase& db) {
        return idColumn(
            db, "SELECT DISTINCT schedule_id FROM schedule_share where created > ?", "schedule_id", { Value(dayAgo) });
    });
}

// ---- Schedule alarms ----

bool CalendarManager::createAlarm(Alarm& alarm)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return insertAlarm(db, alarm); });
}

bool CalendarManager::updateAlarm(const Alarm& alarm)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return rewriteAlarm(db, alarm); });
}

std::shared_ptr<Alarm> CalendarManager::findAlarm(std::uint64_t alarmId)
{
    return dbManager.inDatabase(std::shared_ptr<Alarm>(), [&](SqliteDatabase& db) { return selectAlarm(db, alarmId); });
}

AlarmList CalendarManager::findAlarmsOfSchedule(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(
        AlarmList(), [&](SqliteDatabase& db) { return selectAlarmsOfSchedule(db, scheduleId); });
}

// In SQL, NULL != 'D' is NULL and not true, so without the is null test a row that has no
// sync_state would be dropped. The other reads that leave out marked alarms repeat the same pair
// of tests.
AlarmList CalendarManager::findNotDeletedAlarmsOfSchedule(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(AlarmList(), [&](SqliteDatabase& db) {
        return allRows(db,
            "SELECT * from schedule_alarm WHERE schedule_id=? AND (sync_state is null OR sync_state != 'D')",
            { idArg(scheduleId) }, &SimpleODBCConverter::createAlarms);
    });
}

// Does for many schedules in one query what findNotDeletedAlarmsOfSchedule does for one. A
// schedule without such alarms has no entry in the map, so callers must be ready for a missing
// key.
std::map<std::uint64_t, AlarmList> CalendarManager::findNotDeletedAlarmsOfSchedules(
    const std::vector<std::uint64_t>& scheduleIds)
{
    std::map<std::uint64_t, AlarmList> alarms;
    if (scheduleIds.empty())
        return alarms;
    // Each schedule's alarms in row order, as the single read gives them.
    const auto rows = dbManager.inDatabase(AlarmList(), [&](SqliteDatabase& db) {
        // IN only tests membership in the values that json_each unpacks, so a schedule id passed
        // twice, as in [3,7,3], still yields its alarms once.
        auto found = db.executeQuery("SELECT * from schedule_alarm WHERE schedule_id IN (SELECT value FROM json_each(?)) "
                                     "AND (sync_state is null OR sync_state != 'D') ORDER BY schedule_id, id",
            { idListArg(scheduleIds) });
        return SimpleODBCConverter::createAlarms(found);
    });
    for (const auto& alarm : rows)
        alarms[alarm->scheduleId].push_back(alarm);
    return alarms;
}

// Unlike the overload of the same name, this returns a single alarm: one with exactly this
// before_minutes and not marked 'D'. There is no ORDER BY, so if several rows match, which of them
// comes first is not fixed.
std::shared_ptr<Alarm> CalendarManager::findAlarmsOfSchedule(std::uint64_t scheduleId, std::int32_t beforeMinutes)
{
    return dbManager.inDatabase(std::shared_ptr<Alarm>(), [&](SqliteDatabase& db) {
        return firstRow(db,
            "SELECT * from schedule_alarm WHERE schedule_id=? and before_minutes=? "
            "AND (sync_state is null OR sync_state != 'D')",
            { idArg(scheduleId), Value(beforeMinutes) }, &SimpleODBCConverter::createAlarm);
    });
}

std::vector<std::uint64_t> CalendarManager::listAllScheduleAlarmIds()
{
    return dbManager.inDatabase(std::vector<std::uint64_t>(),
        [](SqliteDatabase& db) { return idColumn(db, "SELECT id from schedule_alarm", "id"); });
}

// Finds the alarm that is due next, not the last one: ascending order and limit 1 pick the
// smallest next_alarm after now. With now at 1000 and rows at 900, 1500 and 2000, the result is
// the one at 1500.
std::shared_ptr<Alarm> CalendarManager::findLatestAlarm()
{
    std::int64_t now = toMilliSecond(NSDate::date());
    return dbManager.inDatabase(std::shared_ptr<Alarm>(), [now](SqliteDatabase& db) {
        return firstRow(db,
            "SELECT * from schedule_alarm where next_alarm > ? AND (sync_state is null OR sync_state != 'D') "
            "order by next_alarm asc limit 1",
            { Value(now) }, &SimpleODBCConverter::createAlarm);
    });
}

bool CalendarManager::deleteAlarm(std::uint64_t alarmId)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("DELETE FROM schedule_alarm WHERE id=?", { idArg(alarmId) });
    });
}

bool CalendarManager::deleteAlarmsOfSchedule(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return deleteAlarmRowsOfSchedule(db, scheduleId); });
}

// Only marks the row 'D'. The not-deleted reads and findLatestAlarm skip it from then on, while
// findAlarm and listAllScheduleAlarmIds do not filter it out. Of the record passed in just the ID
// is used, and the record is not changed.
bool CalendarManager::removeAlarm(const Alarm& alarm)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("update schedule_alarm set sync_state='D' where id=?", { idArg(alarm.ID) });
    });
}

}
