// Writing the schedule table: create, store from the server, batch save,
// edits, rewrites with child rows, bulk states and the two deletions.

#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/ScheduleSave.h"
#include "Library/CalendarLib/SyncSessionMark.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSTimeZone.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace daymark {

using namespace store;

namespace {

constexpr const char* kDeleted = "D";

// The value each column of a schedule row binds.
Value scheduleColumn(const Schedule& schedule, std::string_view column)
{
    static const ColumnBinding<Schedule> columns[] = {
        { "calendar_id", [](const Schedule& s) { return idArg(s.calendarId); } },
        { "calendar_uuid", [](const Schedule& s) { return textArg(s.calendarUuid); } },
        { "owner_id", [](const Schedule& s) { return idArg(s.ownerId); } },
        { "created", [](const Schedule& s) { return timeArg(s.created); } },
        { "modified", [](const Schedule& s) { return timeArg(s.modified); } },
        { "start_time", [](const Schedule& s) { return timeArg(s.startTime); } },
        { "timezone", [](const Schedule& s) { return textArg(s.timezone); } },
        { "duration", [](const Schedule& s) { return Value(s.duration); } },
        { "allday_event", [](const Schedule& s) { return flagArg(s.allDayEvent); } },
        { "access_type", [](const Schedule& s) { return Value(s.accessType); } },
        { "status_busy", [](const Schedule& s) { return flagArg(s.statusBusy); } },
        { "calendar_type", [](const Schedule& s) { return textArg(s.calendarType); } },
        { "title", [](const Schedule& s) { return textArg(s.title); } },
        { "location", [](const Schedule& s) { return textArg(s.location); } },
        { "description", [](const Schedule& s) { return textArg(s.description); } },
        { "url", [](const Schedule& s) { return textArg(s.url); } },
        { "check_completed", [](const Schedule& s) { return flagArg(s.checkCompleted); } },
        { "repeat_type", [](const Schedule& s) { return Value(s.repeatType); } },
        { "repeat_finished", [](const Schedule& s) { return flagArg(s.repeatFinished); } },
        { "repeat_stop_time", [](const Schedule& s) { return timeArg(s.repeatStopTime); } },
        { "repeat_count", [](const Schedule& s) { return Value(s.repeatCount); } },
        { "repeat_frequency", [](const Schedule& s) { return Value(s.repeatFrequency); } },
        { "repeat_month", [](const Schedule& s) { return textArg(s.repeatMonth); } },
        { "repeat_monthday", [](const Schedule& s) { return textArg(s.repeatMonthDay); } },
        { "repeat_day", [](const Schedule& s) { return textArg(s.repeatDay); } },
        { "repeat_weekno", [](const Schedule& s) { return textArg(s.repeatWeekNumber); } },
        { "repeat_yearday", [](const Schedule& s) { return textArg(s.repeatYearDay); } },
        { "sync_state", [](const Schedule& s) { return textArg(s.syncState); } },
        { "uuid", [](const Schedule& s) { return textArg(s.uuid); } },
    };
    return columnValue(columns, schedule, column);
}

// The column orders of the three statements that write a whole row.
constexpr std::string_view kCreateColumns[]
    = { "calendar_id", "calendar_uuid", "owner_id", "created", "modified", "start_time", "timezone", "duration",
          "allday_event", "access_type", "status_busy", "calendar_type", "title", "location", "description", "url",
          "check_completed", "repeat_type", "repeat_finished", "repeat_stop_time", "repeat_count", "repeat_frequency",
          "repeat_month", "repeat_monthday", "repeat_day", "repeat_weekno", "repeat_yearday", "sync_state", "uuid" };
constexpr std::string_view kBatchColumns[] = { "calendar_id", "calendar_uuid", "owner_id", "sync_state", "created",
    "modified", "start_time", "timezone", "duration", "allday_event", "access_type", "status_busy", "calendar_type",
    "title", "location", "description", "url", "check_completed", "repeat_type", "repeat_finished", "repeat_stop_time",
    "repeat_count", "repeat_frequency", "repeat_month", "repeat_monthday", "repeat_day", "repeat_weekno",
    "repeat_yearday", "uuid" };
// modified is set to now, not to the record's.
constexpr std::string_view kUpdateColumns[]
    = { "modified", "calendar_id", "calendar_uuid", "owner_id", "start_time", "duration", "allday_event", "access_type",
          "status_busy", "title", "location", "description", "url", "check_completed", "repeat_type", "repeat_finished",
          "repeat_stop_time", "repeat_count", "repeat_frequency", "repeat_month", "repeat_monthday", "repeat_day",
          "repeat_weekno", "repeat_yearday", "sync_state", "calendar_type", "timezone" };

bool insertScheduleRow(SqliteDatabase& db, const Schedule& schedule, std::span<const std::string_view> columns)
{
    return insertColumns(
        db, "schedule", columns, [&](std::string_view column) { return scheduleColumn(schedule, column); });
}

bool rewriteScheduleRow(SqliteDatabase& db, const Schedule& schedule)
{
    Value now = timeArg(NSDate::date());
    return updateColumns(
        db, "schedule", kUpdateColumns,
        [&](std::string_view column) { return column == "modified" ? now : scheduleColumn(schedule, column); },
        schedule.ID);
}

// Absent fields that every stored schedule has; the record keeps them. An
// all-day schedule without a zone came from a client that writes its days
// in Beijing time, and is read so (AllDayTimes.h): naming this device's
// zone would move its days wherever that is another.
void applyDefaults(Schedule& schedule)
{
    if (!schedule.timezone)
        schedule.timezone = schedule.allDayEvent ? allDayZoneName(std::nullopt) : NSTimeZone::defaultTimeZone().name();
    if (!schedule.calendarType)
        schedule.calendarType = "S";
    if (!schedule.title)
        schedule.title = "Default Title";
}

void prepareNewSchedule(Schedule& schedule)
{
    schedule.uuid = CalendarManager::createUUID();
    applyDefaults(schedule);
    NSDate now = NSDate::date();
    schedule.created = now;
    schedule.modified = now;
    schedule.syncState = "N";
}

// The ids that an insert of a schedule with its children hands out, kept
// so that they can be given back when the insert is undone.
class IssuedIds {
public:
    explicit IssuedIds(const Schedule& schedule)
        : m_schedule(schedule.ID)
    {
        for (const auto& except : schedule.except)
            m_children.push_back({ except->ID, except->scheduleId });
        for (const auto& alarm : schedule.scheduleAlarm)
            m_children.push_back({ alarm->ID, alarm->scheduleId });
        for (const auto& share : schedule.scheduleShare)
            m_children.push_back({ share->ID, share->scheduleId });
    }

    void restore(Schedule& schedule) const
    {
        schedule.ID = m_schedule;
        std::size_t i = 0;
        auto put = [&](auto& record) {
            record.ID = m_children[i].first;
            record.scheduleId = m_children[i].second;
            ++i;
        };
        for (const auto& except : schedule.except)
            put(*except);
        for (const auto& alarm : schedule.scheduleAlarm)
            put(*alarm);
        for (const auto& share : schedule.scheduleShare)
            put(*share);
    }

private:
    std::uint64_t m_schedule;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_children;
};

// Inserts the schedule's row and then its exceptions, alarms and shares
// under its new id. Runs inside a transaction, as its own savepoint: when
// any row fails, every row of this schedule is undone and every record
// keeps the ids it had.
bool insertScheduleWithChildren(
    SqliteDatabase& db, Schedule& schedule, std::span<const std::string_view> columns, bool clearStaleChildren)
{
    IssuedIds before(schedule);
    // Without its savepoint a failure could not be undone alone: nothing
    // is written.
    if (!db.executeUpdate("SAVEPOINT schedule_with_children"))
        return false;
    bool done = insertScheduleRow(db, schedule, columns);
    if (done) {
        schedule.ID = static_cast<std::uint64_t>(db.lastInsertRowId());
        // Rows left under a reused id belong to a schedule that is gone.
        if (clearStaleChildren) {
            done = deleteAlarmRowsOfSchedule(db, schedule.ID) && deleteShareRowsOfSchedule(db, schedule.ID)
                && deleteExceptRowsOfSchedule(db, schedule.ID);
        }
        for (std::size_t i = 0; done && i < schedule.except.size(); ++i) {
            schedule.except[i]->scheduleId = schedule.ID;
            done = insertScheduleExcept(db, *schedule.except[i]);
        }
        for (std::size_t i = 0; done && i < schedule.scheduleAlarm.size(); ++i) {
            schedule.scheduleAlarm[i]->scheduleId = schedule.ID;
            done = insertAlarm(db, *schedule.scheduleAlarm[i]);
        }
        for (std::size_t i = 0; done && i < schedule.scheduleShare.size(); ++i) {
            schedule.scheduleShare[i]->scheduleId = schedule.ID;
            done = insertScheduleShare(db, *schedule.scheduleShare[i]);
        }
    }
    if (!done) {
        // Should the undo itself fail, the rows may still be there: the
        // failure goes to the caller, whose transaction then rolls back.
        if (!db.executeUpdate("ROLLBACK TO SAVEPOINT schedule_with_children"))
            NSLog("Schedules: cannot undo the rows of schedule %@: %@", schedule.uuid.value_or(""), db.lastErrorMessage());
        before.restore(schedule);
    }
    if (!db.executeUpdate("RELEASE SAVEPOINT schedule_with_children"))
        done = false;
    return done;
}

// "u" and "n" are stored upper-cased; none is stored as in step.
OptionalText rewrittenState(const OptionalText& state)
{
    if (!state)
        return "O";
    if (*state == "u" || *state == "U")
        return "U";
    if (*state == "n" || *state == "N")
        return "N";
    return state;
}

// An id of the sync engine's list: an integer, or a text of decimal digits.
std::optional<std::uint64_t> parseScheduleId(const Value& value)
{
    if (value.kind() == Value::Kind::Integer)
        return static_cast<std::uint64_t>(value.longLongValue());
    const std::string* text = value.text();
    if (!text || text->empty())
        return std::nullopt;
    std::uint64_t id = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), id);
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return id;
}

// Replaces (first bit) or merges (second bit) one child collection.
template <class Record>
bool writeChildren(SqliteDatabase& db, const Schedule& schedule, std::int32_t updateType, std::int32_t replaceBit,
    const std::vector<std::shared_ptr<Record>>& records, bool (*deleteOfSchedule)(SqliteDatabase&, std::uint64_t),
    std::shared_ptr<Record> (*select)(SqliteDatabase&, std::uint64_t), bool (*insert)(SqliteDatabase&, Record&),
    bool (*rewrite)(SqliteDatabase&, Record&))
{
    bool replace = updateType & replaceBit;
    bool merge = !replace && (updateType & (replaceBit << 1));
    if (!replace && !merge)
        return true;
    bool done = replace ? deleteOfSchedule(db, schedule.ID) : true;
    for (const auto& record : records) {
        record->scheduleId = schedule.ID;
        if (merge && select(db, record->ID))
            done = rewrite(db, *record) && done;
        else
            done = insert(db, *record) && done;
    }
    return done;
}

bool rewriteExcept(SqliteDatabase& db, ScheduleExcept& except)
{
    return rewriteScheduleExcept(db, except);
}

bool rewriteAlarmRecord(SqliteDatabase& db, Alarm& alarm)
{
    return rewriteAlarm(db, alarm);
}

}

bool CalendarManager::createSchedule(Schedule& schedule)
{
    prepareNewSchedule(schedule);
    return createSchedule(schedule, dbManager);
}

bool CalendarManager::createSchedule(Schedule& schedule, const DatabaseManager& database)
{
    return database.inTransaction(
        false, [&](SqliteDatabase& db) { return insertScheduleWithChildren(db, schedule, kCreateColumns, false); });
}

bool CalendarManager::syncSchedule(Schedule& schedule) { return syncSchedule(schedule, "O"); }

bool CalendarManager::syncSchedule(Schedule& schedule, const std::string& syncState)
{
    applyDefaults(schedule);
    schedule.syncState = syncState;
    return createSchedule(schedule, dbManager);
}

bool CalendarManager::saveScheduleWithScheduleArray(const ScheduleList& schedules)
{
    for (const auto& schedule : schedules)
        prepareNewSchedule(*schedule);
    bool allStored = true;
    bool committed = dbManager.inTransaction([&](SqliteDatabase& db) {
        for (const auto& schedule : schedules)
            allStored = insertScheduleWithChildren(db, *schedule, kBatchColumns, true) && allStored;
    });
    if (!committed)
        NSLog("Schedules: a list of %@ schedules was not stored", static_cast<long long>(schedules.size()));
    return committed && allStored;
}

bool CalendarManager::updateSchedule(Schedule& schedule)
{
    schedule.syncState = schedule.syncState == "N" ? "N" : "U";
    applyDefaults(schedule);
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return rewriteScheduleRow(db, schedule); });
}

bool CalendarManager::modifySchedule(Schedule& schedule)
{
    applyDefaults(schedule);
    schedule.syncState = rewrittenState(schedule.syncState);
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) { return rewriteScheduleRow(db, schedule); });
}

bool CalendarManager::updateSchedule(Schedule& schedule, std::int32_t updateType)
{
    applyDefaults(schedule);
    schedule.syncState = rewrittenState(schedule.syncState);
    // The row and its children change together or not at all; undone, the
    // records keep the ids they had.
    IssuedIds before(schedule);
    bool stored = dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        bool done = rewriteScheduleRow(db, schedule);
        done = writeChildren<Alarm>(db, schedule, updateType, 1, schedule.scheduleAlarm, deleteAlarmRowsOfSchedule,
                   selectAlarm, insertAlarm, rewriteAlarmRecord)
            && done;
        done = writeChildren<ScheduleExcept>(db, schedule, updateType, 4, schedule.except, deleteExceptRowsOfSchedule,
                   selectScheduleExcept, insertScheduleExcept, rewriteExcept)
            && done;
        done = writeChildren<ScheduleShare>(db, schedule, updateType, 16, schedule.scheduleShare,
                   deleteShareRowsOfSchedule, selectScheduleShare, insertScheduleShare, rewriteScheduleShare)
            && done;
        return done;
    });
    if (!stored)
        before.restore(schedule);
    return stored;
}

bool CalendarManager::storeEditorSave(const EditorSaveRows& rows)
{
    const bool incoming = rows.incoming;
    Schedule& schedule = *rows.schedule;
    if (rows.isNew) {
        if (incoming)
            applyDefaults(schedule);
        else
            prepareNewSchedule(schedule);
        // The editor's alarms take the place of any the record brought.
        schedule.scheduleAlarm.clear();
    } else {
        if (rows.keepsState)
            schedule.syncState = rewrittenState(schedule.syncState);
        else
            schedule.syncState = schedule.syncState == "N" ? "N" : "U";
        applyDefaults(schedule);
    }
    // What replaces the stored exceptions and shares of an incoming
    // schedule.
    constexpr std::int32_t kReplaceExceptsAndShares = 4 | 16;
    IssuedIds before(schedule);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> alarmIdsBefore;
    for (const Alarm& alarm : *rows.alarms)
        alarmIdsBefore.push_back({ alarm.ID, alarm.scheduleId });
    const std::uint64_t stateScheduleIdBefore = rows.state ? rows.state->scheduleId : 0;
    std::vector<std::int64_t> stateIds;
    const bool stored = dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        stateIds.clear();
        const bool row = rows.isNew ? insertScheduleWithChildren(db, schedule, kCreateColumns, false)
                                    : rewriteScheduleRow(db, schedule);
        if (!row || !deleteAlarmRowsOfSchedule(db, schedule.ID))
            return false;
        if (incoming && !rows.isNew
            && !(writeChildren<ScheduleExcept>(db, schedule, kReplaceExceptsAndShares, 4, schedule.except,
                     deleteExceptRowsOfSchedule, selectScheduleExcept, insertScheduleExcept, rewriteExcept)
                && writeChildren<ScheduleShare>(db, schedule, kReplaceExceptsAndShares, 16, schedule.scheduleShare,
                    deleteShareRowsOfSchedule, selectScheduleShare, insertScheduleShare, rewriteScheduleShare)))
            return false;
        for (Alarm& alarm : *rows.alarms) {
            alarm.scheduleId = schedule.ID;
            if (!insertAlarm(db, alarm))
                return false;
        }
        if (!rows.state)
            return true;
        rows.state->scheduleId = schedule.ID;
        const std::vector<StoredExpansion> expansion { { rows.state, static_cast<std::int64_t>(schedule.calendarId),
            rows.timeStamps, !rows.isNew } };
        return writeScheduleExpansions(db, expansion, std::nullopt, stateIds)
            && db.executeUpdate(
                "UPDATE schedule_expand set register_alarm_date=?, alarm_finished=? where schedule_id=?",
                { toMilliSecond(rows.registeredAt), rows.alarmFinished ? 1 : 0, idArg(schedule.ID) });
    });
    if (stored) {
        if (rows.state && !stateIds.empty())
            rows.state->ID = stateIds.front();
        return true;
    }
    before.restore(schedule);
    for (std::size_t i = 0; i < alarmIdsBefore.size(); ++i) {
        (*rows.alarms)[i].ID = alarmIdsBefore[i].first;
        (*rows.alarms)[i].scheduleId = alarmIdsBefore[i].second;
    }
    if (rows.state)
        rows.state->scheduleId = stateScheduleIdBefore;
    return false;
}

bool CalendarManager::modifyScheduleSyncState(const OptionalText& syncState, const ValueArray& idArray)
{
    // Ids come from the sync engine as texts: each is read as a number and
    // bound, never written into the statement.
    std::vector<std::uint64_t> ids;
    for (const auto& value : idArray) {
        auto id = parseScheduleId(value);
        if (!id)
            return false;
        ids.push_back(*id);
    }
    if (ids.empty())
        return false;
    return dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        return std::all_of(ids.begin(), ids.end(), [&](std::uint64_t id) {
            return db.executeUpdate("update schedule set sync_state=? where id = ?", { textArg(syncState), idArg(id) });
        });
    });
}

bool CalendarManager::removeSchedule(std::uint64_t scheduleId)
{
    // The state is read in the same transaction as the change, so a sync
    // cannot send the schedule between the two. A row still "N" was never
    // sent only when no session is open: one that is (or one killed before
    // it completed) may have uploaded it, and only a "D" row makes the
    // next sync delete the server's copy rather than bring it back.
    return dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        auto rows = db.executeQuery("SELECT sync_state FROM schedule WHERE id=?", { idArg(scheduleId) });
        bool neverSent = rows.next() && !rows.columnIsNull("sync_state")
            && SyncSessionMark::shared().neverSent(SyncedKind::Schedules, rows.stringForColumn("sync_state"));
        rows.close();
        if (neverSent)
            return deleteScheduleRows(db, scheduleId);
        return db.executeUpdate("UPDATE schedule SET sync_state=? WHERE id=?", { Value(kDeleted), idArg(scheduleId) });
    });
}

bool CalendarManager::deleteSchedule(std::uint64_t scheduleId)
{
    return dbManager.inTransaction(false, [&](SqliteDatabase& db) { return deleteScheduleRows(db, scheduleId); });
}

namespace {

bool deleteSchedulesOfCalendar(SqliteDatabase& db, std::uint64_t calendarId)
{
    bool done = true;
    for (std::uint64_t id : idColumn(db, "select id FROM schedule WHERE calendar_id=?", "id", { idArg(calendarId) }))
        done = deleteScheduleRows(db, id) && done;
    return done;
}

}

bool CalendarManager::deleteScheduleOfCalendar(std::uint64_t calendarId)
{
    return dbManager.inTransaction(
        false, [&](SqliteDatabase& db) { return deleteSchedulesOfCalendar(db, calendarId); });
}

bool CalendarManager::deleteFullCalendar(std::uint64_t calendarId)
{
    return dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("DELETE FROM calendar WHERE id=?", { idArg(calendarId) })
            && deleteSchedulesOfCalendar(db, calendarId);
    });
}

bool CalendarManager::clearSchedule(std::uint64_t ownerId, const std::vector<std::uint64_t>& sentIds)
{
    // One transaction that reads the states it changes: a schedule edited
    // on the device while the sync ran ("N" or "U" and not among the rows
    // this sync sent) keeps its letter and goes with the next sync.
    return dbManager.inTransaction([&](SqliteDatabase& db) {
        for (std::uint64_t id : idColumn(db, "SELECT id FROM schedule WHERE sync_state=?", "id", { Value(kDeleted) }))
            deleteScheduleRows(db, id);
        if (ownerId != 0) {
            db.executeUpdate("UPDATE schedule set sync_state='O' where owner_id=? AND (sync_state is null OR "
                             "sync_state='O')",
                { idArg(ownerId) });
            for (std::uint64_t id : sentIds)
                db.executeUpdate(
                    "UPDATE schedule set sync_state='O' where owner_id=? AND id=?", { idArg(ownerId), idArg(id) });
        } else {
            db.executeUpdate("UPDATE schedule set sync_state=null where sync_state='O'");
            for (std::uint64_t id : sentIds)
                db.executeUpdate("UPDATE schedule set sync_state=null where id=?", { idArg(id) });
        }
    });
}

}
