// The expansion state of each schedule (schedule_expand) and its dated
// instances (schedule_instance), on the main database's queue.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"

#include "platform/foundation/Log.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

namespace daymark {

namespace {

// An absent instant is stored as 0 milliseconds.
std::int64_t storedMilliseconds(const OptionalDate& date)
{
    return date ? toMilliSecond(*date) : 0;
}

constexpr const char* kInsertState = "INSERT INTO schedule_expand          "
                                     "(expand_to_date,is_done,instance_count,schedule_id)          VALUES(?, ?, ?, ?)";

bool insertStateRow(SqliteDatabase& db, const ScheduleExpander& expander)
{
    return db.executeUpdate(kInsertState,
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

bool CalendarManager::updateSchedulesAlarmRegisterToDate(NSDate date, const std::vector<std::uint64_t>& finishedIds,
    const std::vector<std::uint64_t>& unfinishedIds) const
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) {
        bool stored = true;
        for (const auto* ids : { &finishedIds, &unfinishedIds }) {
            if (ids->empty())
                continue;
            stored = db.executeUpdate("UPDATE schedule_expand set register_alarm_date=?, alarm_finished=? "
                                      "where schedule_id IN (SELECT value FROM json_each(?))",
                         { toMilliSecond(date), ids == &finishedIds ? 1 : 0, store::idListArg(*ids) })
                && stored;
        }
        return stored;
    });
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

// One statement of a transaction prepared once, then bound and stepped
// again for each row: preparing a statement costs more than inserting a
// row.
class RepeatedStatement {
public:
    RepeatedStatement(SqliteDatabase& db, const char* sql)
        : m_db(db)
        , m_sql(sql)
    {
        if (sqlite3_prepare_v2(db.handle(), sql, -1, &m_statement, nullptr) != SQLITE_OK)
            fail();
    }
    ~RepeatedStatement() { sqlite3_finalize(m_statement); }
    RepeatedStatement(const RepeatedStatement&) = delete;
    RepeatedStatement& operator=(const RepeatedStatement&) = delete;

    bool run(std::initializer_list<std::int64_t> values)
    {
        if (!m_statement)
            return false;
        int index = 0;
        for (const std::int64_t value : values)
            sqlite3_bind_int64(m_statement, ++index, value);
        const int result = sqlite3_step(m_statement);
        sqlite3_reset(m_statement);
        return result == SQLITE_DONE || fail();
    }

private:
    bool fail()
    {
        NSLog("Err %d: %@ (%@)", sqlite3_errcode(m_db.handle()), std::string(sqlite3_errmsg(m_db.handle())),
            std::string(m_sql));
        return false;
    }

    SqliteDatabase& m_db;
    const char* m_sql;
    sqlite3_stmt* m_statement { nullptr };
};

// The instance rows of a transaction through one single-row statement.
// (A statement of many rows costs more: SQLite builds its rows apart
// before inserting them.)
class InstanceInsert {
public:
    explicit InstanceInsert(SqliteDatabase& db)
        : m_insert(db, "insert into schedule_instance(time_stamp,schedule_id,calendar_id) VALUES(?,?,?)")
    {
    }

    bool insert(std::uint64_t scheduleId, std::int64_t calendarId, const std::vector<NSDate>& timeStamps)
    {
        for (const NSDate timeStamp : timeStamps) {
            if (!m_insert.run({ toMilliSecond(timeStamp), static_cast<std::int64_t>(scheduleId), calendarId }))
                return false;
        }
        return true;
    }

    template <class It> bool insertMilliseconds(std::uint64_t scheduleId, std::int64_t calendarId, It first, It last)
    {
        for (; first != last; ++first) {
            if (!m_insert.run({ *first, static_cast<std::int64_t>(scheduleId), calendarId }))
                return false;
        }
        return true;
    }

private:
    RepeatedStatement m_insert;
};

// An update's instances in place of those stored, within the caller's
// transaction. Deleting every row and inserting them all again rewrote
// every page of the time index that the schedule reaches, the pages of the
// schedule index and of the table besides, and did so in commits of their
// own. Here a row whose time and calendar stay is not written; a row that
// moved takes a new time where it is (its row and its schedule index entry
// stay on their pages, only its time index entry moves), stored and new
// dates being paired in time order so that a row moves as little as it
// can; only the surplus is deleted or inserted.
class InstanceReplace {
public:
    explicit InstanceReplace(SqliteDatabase& db)
        : m_read(db.handle())
        , m_move(db, "UPDATE schedule_instance SET time_stamp=?, calendar_id=? WHERE rowid=?")
        , m_drop(db, "DELETE FROM schedule_instance WHERE rowid=?")
    {
    }

    bool replace(std::uint64_t scheduleId, std::int64_t calendarId, const std::vector<NSDate>& timeStamps,
        InstanceInsert& insert)
    {
        std::vector<StoredInstanceRow> stored;
        if (!readStored(scheduleId, calendarId, stored))
            return false;
        std::vector<std::int64_t> wanted;
        wanted.reserve(timeStamps.size());
        for (const NSDate timeStamp : timeStamps)
            wanted.push_back(toMilliSecond(timeStamp));
        std::sort(wanted.begin(), wanted.end());

        std::vector<std::int64_t> freed;
        std::vector<std::int64_t> added;
        std::size_t s = 0;
        std::size_t w = 0;
        while (s < stored.size() || w < wanted.size()) {
            if (w == wanted.size() || (s < stored.size() && stored[s].time < wanted[w])) {
                freed.push_back(stored[s++].rowId);
            } else if (s == stored.size() || wanted[w] < stored[s].time) {
                added.push_back(wanted[w++]);
            } else {
                // The same time: only a calendar changed is written.
                if (!stored[s].sameCalendar && !m_move.run({ wanted[w], calendarId, stored[s].rowId }))
                    return false;
                ++s;
                ++w;
            }
        }
        const std::size_t moved = std::min(freed.size(), added.size());
        for (std::size_t i = 0; i < moved; ++i) {
            if (!m_move.run({ added[i], calendarId, freed[i] }))
                return false;
        }
        for (std::size_t i = moved; i < freed.size(); ++i) {
            if (!m_drop.run({ freed[i] }))
                return false;
        }
        return insert.insertMilliseconds(scheduleId, calendarId, added.begin() + static_cast<std::ptrdiff_t>(moved), added.end());
    }

private:
    struct StoredInstanceRow {
        std::int64_t time;
        std::int64_t rowId;
        bool sameCalendar;
    };

    bool readStored(std::uint64_t scheduleId, std::int64_t calendarId, std::vector<StoredInstanceRow>& stored)
    {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(m_read, "SELECT time_stamp, rowid, calendar_id IS ? FROM schedule_instance "
                "WHERE schedule_id=? ORDER BY time_stamp, rowid", -1, &query, nullptr) != SQLITE_OK) {
            sqlite3_finalize(query);
            return false;
        }
        sqlite3_bind_int64(query, 1, calendarId);
        sqlite3_bind_int64(query, 2, static_cast<std::int64_t>(scheduleId));
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(query)) == SQLITE_ROW)
            stored.push_back({ sqlite3_column_int64(query, 0), sqlite3_column_int64(query, 1), sqlite3_column_int(query, 2) != 0 });
        sqlite3_finalize(query);
        if (result != SQLITE_DONE)
            NSLog("Err %d: %@ (reading the instances of schedule %llu)", result, std::string(sqlite3_errmsg(m_read)),
                static_cast<unsigned long long>(scheduleId));
        return result == SQLITE_DONE;
    }

    sqlite3* m_read;
    RepeatedStatement m_move;
    RepeatedStatement m_drop;
};

// While a batch of schedules is written, the pages of the instances' time
// index are touched all over: with the default page cache SQLite writes
// them out and reads them back again and again before the commit. The
// connection keeps a cache of this size (KiB) for the batch, then its own
// again.
constexpr int kBatchCacheKiB = 131072;

class LargerPageCache {
public:
    explicit LargerPageCache(SqliteDatabase& db)
        : m_db(db)
    {
        auto rows = db.executeQuery("PRAGMA cache_size");
        if (rows.next())
            m_kept = rows.longLongIntForColumn("cache_size");
        rows.close();
        if (m_kept)
            db.executeStatements("PRAGMA cache_size=-" + std::to_string(kBatchCacheKiB));
    }
    ~LargerPageCache()
    {
        if (m_kept)
            m_db.executeStatements("PRAGMA cache_size=" + std::to_string(*m_kept));
    }
    LargerPageCache(const LargerPageCache&) = delete;
    LargerPageCache& operator=(const LargerPageCache&) = delete;

private:
    SqliteDatabase& m_db;
    std::optional<std::int64_t> m_kept;
};

// A batch that brings at least as many instance rows as the table holds
// (start-up's expansion of every schedule into an empty table, above all)
// fills the table without its indexes and builds them afterwards: sorting
// once costs far less than placing each row in two indexes in turn. The
// indexes are dropped and made again from their own stored definitions in
// the batch's transaction, so a failure anywhere takes it all back.
constexpr std::size_t kBulkRows = 20000;

using InstanceIndexList = std::vector<std::pair<std::string, std::string>>;

// Whether rows new instance rows are at least as many as the table holds.
bool instanceTableAtMost(SqliteDatabase& db, std::size_t rows)
{
    auto count = db.executeQuery("SELECT count(*) AS n FROM schedule_instance");
    std::int64_t existing = count.next() ? count.longLongIntForColumn("n") : std::numeric_limits<std::int64_t>::max();
    return existing <= static_cast<std::int64_t>(rows);
}

// Drops the instance table's indexes, answering their names and
// definitions; false when one could not be dropped.
bool dropInstanceIndexes(SqliteDatabase& db, InstanceIndexList& dropped)
{
    {
        auto indexes = db.executeQuery(
            "SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name='schedule_instance' AND sql IS NOT NULL");
        while (indexes.next())
            dropped.emplace_back(indexes.stringForColumn("name"), indexes.stringForColumn("sql"));
    }
    for (const auto& [name, sql] : dropped) {
        if (!db.executeUpdate("DROP INDEX \"" + name + "\""))
            return false;
    }
    return true;
}

bool makeInstanceIndexes(SqliteDatabase& db, const InstanceIndexList& indexes)
{
    for (const auto& [name, sql] : indexes) {
        if (!db.executeUpdate(sql))
            return false;
    }
    return true;
}

class IndexesBuiltAfterwards {
public:
    IndexesBuiltAfterwards(SqliteDatabase& db, std::size_t newRows)
        : m_db(db)
    {
        if (newRows >= kBulkRows && instanceTableAtMost(db, newRows))
            m_failed = !dropInstanceIndexes(db, m_indexes);
    }
    IndexesBuiltAfterwards(const IndexesBuiltAfterwards&) = delete;
    IndexesBuiltAfterwards& operator=(const IndexesBuiltAfterwards&) = delete;

    // False when an index could not be dropped or made again: the batch
    // must then be taken back.
    bool finish() { return !m_failed && makeInstanceIndexes(m_db, m_indexes); }

private:
    SqliteDatabase& m_db;
    InstanceIndexList m_indexes;
    bool m_failed { false };
};

// Runs fn inside one transaction: committed when it answers true, taken
// back otherwise.
template <class F> bool inOneTransaction(const DatabaseManager& main, bool batch, F&& fn)
{
    return main.inDatabase(false, [&](SqliteDatabase& db) {
        std::optional<LargerPageCache> cache;
        if (batch)
            cache.emplace(db);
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
        dbManager, false, [&](SqliteDatabase& db) { return InstanceInsert(db).insert(scheduleId, calendarId, timeStampArray); });
}

bool CalendarManager::writeScheduleExpansions(SqliteDatabase& db, const std::vector<StoredExpansion>& expansions,
    std::optional<bool> indexesKept, std::vector<std::int64_t>& ids)
{
    std::size_t newRows = 0;
    for (const auto& expansion : expansions)
        newRows += expansion.timeStamps->size();
    IndexesBuiltAfterwards indexes(db, indexesKept ? 0 : newRows);
    RepeatedStatement states(db, kInsertState);
    InstanceInsert instances(db);
    std::optional<RepeatedStatement> oldStates;
    std::optional<InstanceReplace> replaced;
    for (const auto& expansion : expansions) {
        const ScheduleExpander& state = *expansion.state;
        const auto scheduleId = static_cast<std::int64_t>(state.scheduleId);
        if (expansion.replaces) {
            if (!oldStates) {
                oldStates.emplace(db, "delete from schedule_expand where schedule_id=?");
                replaced.emplace(db);
            }
            if (!oldStates->run({ scheduleId }))
                return false;
        }
        if (!states.run({ storedMilliseconds(state.expandToDate), state.isDone ? 1 : 0, state.instanceCount,
                scheduleId }))
            return false;
        ids.push_back(db.lastInsertRowId());
        const bool stored = expansion.replaces
            ? replaced->replace(state.scheduleId, expansion.calendarId, *expansion.timeStamps, instances)
            : instances.insert(state.scheduleId, expansion.calendarId, *expansion.timeStamps);
        if (!stored)
            return false;
    }
    return indexes.finish();
}

bool CalendarManager::createScheduleExpansions(
    const std::vector<StoredExpansion>& expansions, std::optional<bool> indexesKept) const
{
    std::vector<std::int64_t> ids;
    // One schedule's rows fit the connection's own cache, and so do rows
    // appended to a table without indexes.
    const bool largerCache = expansions.size() > 1 && indexesKept.value_or(true);
    const bool stored = inOneTransaction(dbManager, largerCache,
        [&](SqliteDatabase& db) { return writeScheduleExpansions(db, expansions, indexesKept, ids); });
    if (stored) {
        for (std::size_t i = 0; i < expansions.size(); ++i)
            expansions[i].state->ID = ids[i];
    }
    return stored;
}

CalendarManager::InstanceIndexes CalendarManager::dropInstanceIndexesForBulk(std::size_t expectedRows) const
{
    InstanceIndexes indexes;
    if (expectedRows < kBulkRows)
        return indexes;
    const bool dropped = inOneTransaction(dbManager, false, [&](SqliteDatabase& db) {
        return !instanceTableAtMost(db, expectedRows) || dropInstanceIndexes(db, indexes.dropped);
    });
    // Taken back: the indexes are all still there.
    if (!dropped)
        indexes.dropped.clear();
    return indexes;
}

bool CalendarManager::restoreInstanceIndexes(const InstanceIndexes& indexes) const
{
    if (indexes.dropped.empty())
        return true;
    return inOneTransaction(dbManager, false, [&](SqliteDatabase& db) { return makeInstanceIndexes(db, indexes.dropped); });
}

}
