// Reading the schedule table: single schedules (alone, with exceptions or
// with every child row), stored states, lists, id lists and the search.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"

namespace daymark {

using namespace store;

namespace {

// Takes an open database rather than opening one, so that callers can read the row and its
// children in the same block or transaction. Gives null when no row has the id.
std::shared_ptr<Schedule> selectSchedule(SqliteDatabase& db, std::uint64_t scheduleId)
{
    return firstRow(
        db, "SELECT * FROM schedule WHERE id=?", { idArg(scheduleId) }, &SimpleODBCConverter::createSchedule);
}

ScheduleList selectSchedules(SqliteDatabase& db, std::string_view sql, const SqlArguments& arguments = {})
{
    auto rows = db.executeQuery(sql, arguments);
    return SimpleODBCConverter::createSchedules(rows);
}

}

// The properties are filled in after the database block has ended, and the pointer handed on is
// null when no row matched.
std::shared_ptr<Schedule> CalendarManager::findSchedule(std::uint64_t scheduleId)
{
    auto schedule = dbManager.inDatabase(
        std::shared_ptr<Schedule>(), [&](SqliteDatabase& db) { return selectSchedule(db, scheduleId); });
    setScheduleProperties(schedule);
    return schedule;
}

// The result follows the table, not the list asked for: unknown ids are skipped, repeated ids give
// one schedule and the order is not promised. Match the results by ID, never by position.
ScheduleList CalendarManager::findSchedules(const std::vector<std::uint64_t>& scheduleIds)
{
    if (scheduleIds.empty())
        return {};
    auto schedules = dbManager.inDatabase(ScheduleList(), [&](SqliteDatabase& db) {
        return selectSchedules(
            db, "SELECT * FROM schedule WHERE id IN (SELECT value FROM json_each(?))", { idListArg(scheduleIds) });
    });
    setPropertiesOfSchedules(schedules);
    return schedules;
}

Value CalendarManager::getScheduleSyncState(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(Value(), [&](SqliteDatabase& db) {
        auto rows = db.executeQuery("SELECT sync_state FROM schedule WHERE id=?", { idArg(scheduleId) });
        return rows.next() ? rows.valueForColumn("sync_state") : Value();
    });
}

namespace {

// Reads the row and its three child collections in four separate selects. It must run inside a
// read transaction, as findFullSchedule does, or a write between two selects could pair an old row
// with new alarms.
std::shared_ptr<Schedule> selectFullSchedule(SqliteDatabase& db, std::uint64_t scheduleId)
{
    auto schedule = selectSchedule(db, scheduleId);
    if (!schedule)
        return schedule;
    schedule->except = selectExceptsOfSchedule(db, scheduleId);
    schedule->scheduleAlarm = selectAlarmsOfSchedule(db, scheduleId);
    schedule->scheduleShare = selectSharesOfSchedule(db, scheduleId);
    return schedule;
}

}

std::shared_ptr<Schedule> CalendarManager::findFullSchedule(std::uint64_t scheduleId)
{
    return dbManager.inDatabase(std::shared_ptr<Schedule>(), [&](SqliteDatabase& db) {
        return inReadTransaction(db, [&] { return selectFullSchedule(db, scheduleId); });
    });
}

// A batch of one, so a single schedule is read by the same rules as a list. The entry can be moved
// out because the map is local; an unknown id leaves the map empty and gives none.
std::optional<CalendarManager::ScheduleForSync> CalendarManager::findScheduleForSync(std::uint64_t scheduleId)
{
    auto found = findSchedulesForSync({ scheduleId });
    if (found.empty())
        return std::nullopt;
    return std::move(found.begin()->second);
}

std::optional<std::int64_t> CalendarManager::scheduleChangeMark()
{
    // Read without waiting for the queue: a write publishes its count when
    // its statement ends, and a read taken after this one waits for any
    // write still running, so a row written after the mark was taken moves
    // it before anybody compares.
    const auto& queue = dbManager.queue();
    // Without a queue there is no count to publish. None must be kept apart from a mark of 0,
    // which is a real count.
    if (!queue)
        return std::nullopt;
    return queue->publishedChanges();
}

// Reads whole schedules, keyed by id, in one read transaction, so that rows, children and calendar
// uuids belong to the same state of the database. Ids without a row have no entry. The schedules
// are placed in the map first, since the child rows and uuids that follow are attached through it.
std::map<std::uint64_t, CalendarManager::ScheduleForSync> CalendarManager::findSchedulesForSync(
    const std::vector<std::uint64_t>& scheduleIds)
{
    using Found = std::map<std::uint64_t, ScheduleForSync>;
    if (scheduleIds.empty())
        return {};
    // One statement per table for the whole list: the sync reads its items
    // a batch at a time. Child rows come schedule by schedule, each one's in
    // the order of their ids as a single schedule's look-up gives them; the
    // child tables' schedule index gives that order without a sort.
    std::string in = "(?";
    // The text and the arguments grow together, one question mark per id: ids 7, 9 and 12 give
    // "(?,?,?)" with three arguments. SQLite limits the parameters of one statement, so the
    // caller's batches must stay bounded.
    SqlArguments ids { idArg(scheduleIds.front()) };
    for (std::size_t i = 1; i < scheduleIds.size(); ++i) {
        in += ",?";
        ids.push_back(idArg(scheduleIds[i]));
    }
    in += ")";
    return dbManager.inDatabase(Found(), [&](SqliteDatabase& db) {
        return inReadTransaction(db, [&] {
            Found found;
            // The modification time is kept as stored, in whole milliseconds,
            // while its row is the current one.
            auto rows = db.executeQuery("SELECT * FROM schedule WHERE id IN " + in, ids);
            // The callback creates the map entry with its time, and the loop after it adds the
            // schedule to that same entry.
            auto schedules = SimpleODBCConverter::createSchedules(rows,
                [&](Schedule& schedule) { found[schedule.ID].modifiedMs = rows.longLongIntForColumn("modified"); });
            // Closed by hand because rows would otherwise stay open until the end of the lambda,
            // across all the selects below.
            rows.close();
            for (auto& schedule : schedules)
                found[schedule->ID].schedule = std::move(schedule);
            // Uses find instead of the index operator, so a child row whose schedule is gone is
            // dropped. The index operator would add an entry with a null schedule, which the
            // calendar loop at the end dereferences.
            auto childrenOf = [&](std::uint64_t scheduleId) -> Schedule* {
                auto entry = found.find(scheduleId);
                return entry == found.end() ? nullptr : entry->second.schedule.get();
            };
            // The table name is pasted into the text, as a name cannot be bound; pass only fixed
            // names. The same ids are bound again for each table.
            auto childRows = [&](std::string_view table) {
                return "SELECT * from " + std::string(table) + " WHERE schedule_id IN " + in
                    + " ORDER BY schedule_id, id";
            };
            for (auto& except :
                allRows(db, childRows("schedule_exception"), ids, &SimpleODBCConverter::createScheduleExcepts))
                if (Schedule* schedule = childrenOf(except->scheduleId))
                    schedule->except.push_back(std::move(except));
            for (auto& alarm : allRows(db, childRows("schedule_alarm"), ids, &SimpleODBCConverter::createAlarms))
                if (Schedule* schedule = childrenOf(alarm->scheduleId))
                    schedule->scheduleAlarm.push_back(std::move(alarm));
            for (auto& share :
                allRows(db, childRows("schedule_share"), ids, &SimpleODBCConverter::createScheduleShares))
                if (Schedule* schedule = childrenOf(share->scheduleId))
                    schedule->scheduleShare.push_back(std::move(share));
            // The message names the calendar each schedule is filed under here.
            std::map<std::uint64_t, OptionalText> calendarUuids;
            // The calendar table is read once for the whole batch, rather than once per schedule.
            auto calendars = db.executeQuery("SELECT id, uuid FROM calendar");
            while (calendars.next())
                calendarUuids[calendars.unsignedLongLongIntForColumn("id")] = calendars.columnIsNull("uuid")
                    ? OptionalText()
                    : OptionalText(calendars.stringForColumn("uuid"));
            calendars.close();
            for (auto& [id, entry] : found) {
                // A calendar found with a NULL uuid clears the schedule's calendarUuid, while a
                // calendar that is not in the table leaves the value the schedule was built with.
                auto uuid = calendarUuids.find(entry.schedule->calendarId);
                if (uuid != calendarUuids.end())
                    entry.schedule->calendarUuid = uuid->second;
            }
            return found;
        });
    });
}

// Reads no alarms or shares, so a schedule from here must not be written back with an updateType
// that replaces those collections: their stored rows would be deleted.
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

// An empty keyword becomes "%%" and matches every schedule with a title or description that is not
// NULL. The IS NULL test is needed because NULL != 'D' is not true in SQL, and clearSchedule
// leaves NULL states behind when it runs without an owner.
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

// Rows marked "D" are included, as the state is not looked at.
std::vector<std::uint64_t> CalendarManager::getScheduleIDsOfCalendar(std::uint64_t calendarId)
{
    return dbManager.inDatabase(std::vector<std::uint64_t>(), [&](SqliteDatabase& db) {
        return idColumn(db, "SELECT id FROM schedule WHERE calendar_id=?", "id", { idArg(calendarId) });
    });
}

// Calendar 0 stands for all calendars. Schedules marked "D" but not yet removed are listed too, so
// callers that show the list must filter them.
ScheduleList CalendarManager::listSchedule(std::uint64_t calendarId)
{
    return dbManager.inDatabase(ScheduleList(), [&](SqliteDatabase& db) {
        if (calendarId == 0)
            return selectSchedules(db, "SELECT * from schedule");
        return selectSchedules(db, "SELECT * from schedule WHERE calendar_id=?", { idArg(calendarId) });
    });
}

// The owner narrows nothing: schedules of all owners are returned.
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

// Leaves out the rows that removeSchedule marked "D" and that clearSchedule has yet to delete. A
// NULL state counts as not removed and needs its own test.
std::vector<std::uint64_t> CalendarManager::listAllUnRemoveScheduleIds()
{
    return dbManager.inDatabase(std::vector<std::uint64_t>(), [](SqliteDatabase& db) {
        return idColumn(
            db, "SELECT id from schedule WHERE sync_state!=? OR sync_state is NULL", "id", { Value("D") });
    });
}

std::vector<std::uint64_t> CalendarManager::listAllScheduleIDByOwner(std::uint64_t)
{
    return listAllScheduleIds();
}

// With one instant as both bounds, this matches start times equal to it to the millisecond, not
// the whole day around it.
ScheduleList CalendarManager::listSchedule(std::uint64_t calendarId, const OptionalDate& atDate)
{
    return listSchedule(calendarId, atDate, atDate);
}

// Both bounds are included. Only the stored start_time is compared, so a repeating schedule that
// began before the range is not listed even if it recurs within it. Here calendar 0 is matched
// literally and does not stand for all calendars.
ScheduleList CalendarManager::listSchedule(
    std::uint64_t calendarId, const OptionalDate& fromeDate, const OptionalDate& toDate)
{
    return dbManager.inDatabase(ScheduleList(), [&](SqliteDatabase& db) {
        return selectSchedules(db, "SELECT * from schedule WHERE calendar_id=? AND (start_time BETWEEN ? AND ?)",
            { idArg(calendarId), timeArg(fromeDate), timeArg(toDate) });
    });
}

}
