// The calendar table, the displayed calendars, the colour and share count
// that schedules take from them, and calendar_user.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "Library/CalendarLib/SyncSessionMark.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSTimeZone.h"

#include <map>
#include <span>

namespace daymark {

using namespace store;

namespace {

// State of a calendar the user removed but whose row is kept. The list queries bind it to leave
// such rows out, and clearCalendar deletes them.
constexpr const char* kDeleted = "D";
// The null test is needed because in SQL a null sync_state compared with != gives null, not true.
// Without it, calendars whose state clearCalendar has reset would drop out of the result.
constexpr const char* kDisplayedCalendars
    = "SELECT * FROM calendar where display = 1 AND (sync_state!=? or sync_state is null)";
// A count without GROUP BY gives one row even when nothing matches, so no shares reads as 0, not
// as an empty result.
constexpr const char* kShareCount = "SELECT count(*) as count from schedule_share WHERE schedule_id=?";

// The value each column of a calendar row binds.
Value calendarColumn(const Calendar& calendar, std::string_view column)
{
    // Built once, on the first call. The column lists below pick their values from here by name,
    // so a column added to one of them needs an entry in this table too.
    static const ColumnBinding<Calendar> columns[] = {
        { "title", [](const Calendar& c) { return textArg(c.title); } },
        { "owner_id", [](const Calendar& c) { return idArg(c.ownerId); } },
        { "created", [](const Calendar& c) { return timeArg(c.created); } },
        { "modified", [](const Calendar& c) { return timeArg(c.modified); } },
        { "location", [](const Calendar& c) { return textArg(c.location); } },
        { "description", [](const Calendar& c) { return textArg(c.description); } },
        { "timezone", [](const Calendar& c) { return textArg(c.timezone); } },
        { "is_primary", [](const Calendar& c) { return flagArg(c.isPrimary()); } },
        { "is_public", [](const Calendar& c) { return flagArg(c.isPublic()); } },
        { "pub_status_only", [](const Calendar& c) { return flagArg(c.isPubStatusOnly()); } },
        { "searchable", [](const Calendar& c) { return flagArg(c.isSearchable()); } },
        { "data_domain", [](const Calendar& c) { return textArg(c.dataDomain); } },
        { "calendar_type", [](const Calendar& c) { return Value(c.calendarType); } },
        { "sync_state", [](const Calendar& c) { return textArg(c.syncState); } },
        { "uuid", [](const Calendar& c) { return textArg(c.uuid); } },
        { "access_type", [](const Calendar& c) { return Value(c.accessType); } },
        { "display", [](const Calendar& c) { return flagArg(c.display); } },
        { "color", [](const Calendar& c) { return textArg(c.color); } },
    };
    return columnValue(columns, calendar, column);
}

// The column orders of the statements that write a whole row.
constexpr std::string_view kCreateColumns[] = { "title", "owner_id", "created", "modified", "location", "description",
    "timezone", "is_primary", "is_public", "pub_status_only", "searchable", "data_domain", "calendar_type",
    "sync_state", "uuid", "access_type", "display", "color" };
// A calendar from the server: sync_state and display take the defaults.
constexpr std::string_view kSyncColumns[]
    = { "title", "owner_id", "created", "modified", "location", "description", "timezone", "is_primary", "is_public",
          "pub_status_only", "searchable", "data_domain", "calendar_type", "uuid", "access_type", "color" };
// The created column is left out, so rewriting a row keeps the creation time it was inserted with.
constexpr std::string_view kUpdateColumns[] = { "title", "owner_id", "location", "description", "timezone",
    "is_primary", "is_public", "pub_status_only", "searchable", "data_domain", "calendar_type", "sync_state", "uuid",
    "access_type", "display", "color", "modified" };
// The same without display, which only the user's show switch sets.
constexpr std::string_view kModifyColumns[]
    = { "title", "owner_id", "location", "description", "timezone", "is_primary", "is_public", "pub_status_only",
          "searchable", "data_domain", "calendar_type", "sync_state", "uuid", "access_type", "color", "modified" };

// Inserts the columns; the state bound is syncState, not necessarily the
// record's. The record takes the row id only after a successful insert.
bool insertCalendarRow(
    SqliteDatabase& db, Calendar& calendar, std::span<const std::string_view> columns, const Value& syncState)
{
    // The state comes from the parameter so that createCalendar can store "N" whatever the record
    // says. With kSyncColumns no column is called sync_state, so the parameter is not bound at
    // all.
    bool inserted = insertColumns(db, "calendar", columns,
        [&](std::string_view column) { return column == "sync_state" ? syncState : calendarColumn(calendar, column); });
    // After a failed insert, lastInsertRowId would still give the row of an earlier insert, and
    // the record would then point at another calendar. It has to be read in the same database
    // block as the insert.
    if (inserted)
        calendar.ID = static_cast<std::uint64_t>(db.lastInsertRowId());
    return inserted;
}

// Finds the row by calendar.ID and overwrites every listed column from the record, so a field the
// caller left stale or unset replaces the stored value.
bool rewriteCalendarRow(SqliteDatabase& db, const Calendar& calendar, std::span<const std::string_view> columns)
{
    return updateColumns(
        db, "calendar", columns, [&](std::string_view column) { return calendarColumn(calendar, column); },
        calendar.ID);
}

// An empty result means that no count could be read, which callers must be able to tell from a
// count of 0.
std::optional<std::int32_t> shareCount(SqliteDatabase& db, std::uint64_t scheduleId)
{
    auto rows = db.executeQuery(kShareCount, { idArg(scheduleId) });
    if (!rows.next())
        return std::nullopt;
    // Reads the column by the alias that kShareCount gives it, so the two names have to stay the
    // same.
    return rows.intForColumn("count");
}

}

void CalendarManager::initCalendar()
{
    // Rows marked "D" are not in this list, so a table that holds nothing but removed calendars
    // gets a new default calendar as well.
    if (!listAllCalendarIds().empty())
        return;
    Calendar calendar;
    calendar.title = kDefaultCalendarTitle;
    calendar.ownerId = 0;
    NSDate now = NSDate::date();
    calendar.created = now;
    calendar.modified = now;
    calendar.location = "";
    calendar.description = "";
    calendar.dataDomain = "";
    calendar.color = "";
    calendar.timezone = NSTimeZone::defaultTimeZone().name();
    calendar.setPrimary(true);
    calendar.calendarType = 0;
    calendar.display = true;
    calendar.accessType = Calendar::kAccessOwner;
    // Goes through createCalendar, so the default calendar gets its own uuid and is stored as "N"
    // like one the user makes.
    createCalendar(calendar);
}

// Times that the caller has set are kept and missing ones filled in. The row is stored as "N", but
// the record's own syncState is not changed, so the two can differ afterwards.
bool CalendarManager::createCalendar(Calendar& calendar)
{
    if (!calendar.created)
        calendar.created = NSDate::date();
    if (!calendar.modified)
        calendar.modified = NSDate::date();
    // Replaces any uuid the record already had. A calendar that must keep its uuid goes through
    // syncCalendar instead.
    calendar.uuid = createUUID();
    return dbManager.inDatabase(
        false, [&](SqliteDatabase& db) { return insertCalendarRow(db, calendar, kCreateColumns, Value("N")); });
}

// Stores the record under the uuid it came with. Only a missing created time is filled in;
// modified is written as it stands, so an unset one is not replaced by the local time.
bool CalendarManager::syncCalendar(Calendar& calendar)
{
    if (!calendar.created)
        calendar.created = NSDate::date();
    return dbManager.inDatabase(
        false, [&](SqliteDatabase& db) { return insertCalendarRow(db, calendar, kSyncColumns, Value()); });
}

bool CalendarManager::saveCalendarWithArray(const CalendarList& calendars)
{
    std::string zone = NSTimeZone::defaultTimeZone().name();
    for (const auto& calendar : calendars) {
        // Only a missing state becomes "N". A state the caller has set is kept and reaches the
        // row, unlike in createCalendar.
        if (!calendar->syncState)
            calendar->syncState = "N";
        if (!calendar->created)
            calendar->created = NSDate::date();
        if (!calendar->modified)
            calendar->modified = NSDate::date();
        if (!calendar->timezone)
            calendar->timezone = zone;
        calendar->uuid = createUUID();
    }
    bool allStored = true;
    // One transaction for the whole list. The block returns nothing, so a failed insert is noted
    // in allStored, apart from the result of the commit.
    bool committed = dbManager.inTransaction([&](SqliteDatabase& db) {
        // The insert stands left of && so that it runs even after a failure. If the second of
        // three calendars fails, allStored goes true, false, false, and the third is still
        // inserted.
        for (const auto& calendar : calendars)
            allStored = insertCalendarRow(db, *calendar, kCreateColumns, textArg(calendar->syncState)) && allStored;
    });
    // Both are needed: a commit can succeed although one of the inserts failed. A false result
    // therefore does not prove that nothing was stored.
    return committed && allStored;
}

// There is no filter on the state, so a calendar marked "D" is found here although
// listAllCalendars leaves it out.
std::shared_ptr<Calendar> CalendarManager::findCalendar(std::uint64_t calendarId)
{
    return dbManager.inDatabase(std::shared_ptr<Calendar>(), [&](SqliteDatabase& db) {
        return firstRow(
            db, "SELECT * FROM calendar where id=?", { idArg(calendarId) }, &SimpleODBCConverter::createCalendar);
    });
}

std::shared_ptr<Calendar> CalendarManager::findCalendarByUUID(const std::string& uuid)
{
    return dbManager.inDatabase(std::shared_ptr<Calendar>(), [&](SqliteDatabase& db) {
        return firstRow(
            db, "SELECT * FROM calendar where uuid=?", { Value(uuid) }, &SimpleODBCConverter::createCalendar);
    });
}

std::uint64_t CalendarManager::getCalendarIdByUUID(const std::string& uuid)
{
    // The 0 is the fallback handed to inDatabase and stands for no calendar, so callers should
    // test for it before using the id.
    return dbManager.inDatabase(std::uint64_t { 0 },
        [&](SqliteDatabase& db) { return firstId(db, "SELECT id FROM calendar where uuid=?", "id", { Value(uuid) }); });
}

CalendarList CalendarManager::listCalendarByOwner(std::uint64_t)
{
    return dbManager.inDatabase(CalendarList(), [](SqliteDatabase& db) {
        return allRows(db, "SELECT * FROM calendar", {}, &SimpleODBCConverter::createCalendar);
    });
}

CalendarList CalendarManager::listEditableCalendars()
{
    return dbManager.inDatabase(CalendarList(), [](SqliteDatabase& db) {
        // The brackets matter because AND binds tighter than OR. Without them, a calendar of
        // access type 2 would be listed even when it is marked "D".
        return allRows(db,
            "SELECT * FROM calendar where (access_type = 2 or access_type = 3) AND (sync_state!=? or sync_state is "
            "null)",
            { Value(kDeleted) }, &SimpleODBCConverter::createCalendar);
    });
}

CalendarList CalendarManager::listAllCalendars()
{
    return dbManager.inDatabase(CalendarList(), [](SqliteDatabase& db) {
        return allRows(db, "SELECT * FROM calendar where sync_state!=? or sync_state is null", { Value(kDeleted) },
            &SimpleODBCConverter::createCalendar);
    });
}

// Same filter as listAllCalendars, but it reads the ids alone, without building a record per row.
// initCalendar relies on it to see whether there is any calendar left.
std::vector<std::uint64_t> CalendarManager::listAllCalendarIds()
{
    return dbManager.inDatabase(std::vector<std::uint64_t>(), [](SqliteDatabase& db) {
        return idColumn(
            db, "SELECT id FROM calendar where sync_state!=? or sync_state is null", "id", { Value(kDeleted) });
    });
}

bool CalendarManager::updateCalendar(Calendar& calendar)
{
    // An "N" must survive an edit, since removeCalendar uses the state to tell whether the
    // calendar was ever sent. Any other state, null included, becomes "U": null turns into "U",
    // while "N" stays "N".
    calendar.syncState = calendar.syncState == "N" ? "N" : "U";
    // The state and time are set on the caller's record before the write, so the record carries
    // them even if the update fails.
    calendar.modified = nowInMilliseconds();
    return dbManager.inDatabase(
        false, [&](SqliteDatabase& db) { return rewriteCalendarRow(db, calendar, kUpdateColumns); });
}

// Writes state and modified time exactly as the record has them, so unlike updateCalendar it does
// not mark the calendar as changed. The stored display value is left alone.
bool CalendarManager::modifyCalendar(const Calendar& calendar)
{
    return dbManager.inDatabase(
        false, [&](SqliteDatabase& db) { return rewriteCalendarRow(db, calendar, kModifyColumns); });
}

// Touches neither sync_state nor modified, so showing or hiding a calendar does not mark it as
// changed.
bool CalendarManager::updateCalendarDisplay(const Calendar& calendar)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate(
            "UPDATE calendar SET display=? WHERE id=?", { flagArg(calendar.display), idArg(calendar.ID) });
    });
}

bool CalendarManager::removeCalendar(std::uint64_t calendarId)
{
    // Read and write in one block, so that no sync can store the calendar
    // between the look at its state and the deletion. A calendar still "N"
    // goes without a trace only while no session of the calendars is open
    // (see SyncSessionMark).
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) {
        auto calendar = firstRow(
            db, "SELECT * FROM calendar where id=?", { idArg(calendarId) }, &SimpleODBCConverter::createCalendar);
        // The null test comes first because the id may match no row, and the state is read through
        // the pointer.
        if (calendar && SyncSessionMark::shared().neverSent(SyncedKind::Calendars, calendar->syncState))
            return db.executeUpdate("DELETE FROM calendar WHERE id=?", { idArg(calendarId) });
        // Reached for a calendar that may have been sent: the row stays as a "D" mark, hidden from
        // the lists, until it is cleared. For an unknown id the update matches no row.
        return db.executeUpdate("UPDATE calendar SET sync_state=? WHERE id=?", { Value(kDeleted), idArg(calendarId) });
    });
}

// Removes the row at once whatever its state and leaves no "D" mark behind, in contrast to
// removeCalendar.
bool CalendarManager::deleteCalendar(std::uint64_t calendarId)
{
    return dbManager.inDatabase(false,
        [&](SqliteDatabase& db) { return db.executeUpdate("DELETE FROM calendar WHERE id=?", { idArg(calendarId) }); });
}

// Takes every calendar of this owner in any state, including changes still marked "N" or "U".
bool CalendarManager::deleteCalendarByOwner(std::uint64_t ownerId)
{
    return dbManager.inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("DELETE FROM calendar WHERE owner_id=?", { idArg(ownerId) });
    });
}

// Settles the states after a sync: marked calendars go and the rest become unmarked. An ownerId of
// 0 means the calendars of all owners.
void CalendarManager::clearCalendar(std::uint64_t ownerId)
{
    dbManager.inDatabase([&](SqliteDatabase& db) {
        if (ownerId != 0) {
            // The deletion has to come before the reset. With rows "D", "N" and "U", the first is
            // deleted and the other two become null; the other way round, all three would be null
            // and the removed calendar would be back in the lists.
            db.executeUpdate(
                "DELETE FROM calendar WHERE sync_state=? and owner_id=?", { Value(kDeleted), idArg(ownerId) });
            db.executeUpdate("UPDATE calendar set sync_state=null where owner_id=?", { idArg(ownerId) });
        } else {
            db.executeUpdate("DELETE FROM calendar WHERE sync_state=?", { Value(kDeleted) });
            db.executeUpdate("UPDATE calendar set sync_state=null");
        }
    });
}

// Joins schedules to the local row of their calendar. The uuid is the link, because the row id is
// not known until the calendar has been inserted.
void CalendarManager::setScheduleCalendarId(std::uint64_t calendarId, const std::string& uuid)
{
    dbManager.inDatabase([&](SqliteDatabase& db) {
        db.executeUpdate(
            "update schedule set calendar_id = ? where calendar_uuid=?", { idArg(calendarId), Value(uuid) });
    });
}

std::optional<std::string> CalendarManager::getDisplayedCalendarsQuerySql()
{
    // The one fragment that carries values in its text: ids read from the
    // table, written as decimal digits.
    auto ids = dbManager.inDatabase(std::vector<std::uint64_t>(),
        [](SqliteDatabase& db) { return idColumn(db, kDisplayedCalendars, "id", { Value(kDeleted) }); });
    // No displayed calendar gives no fragment, since empty brackets would not be valid SQL. The
    // caller has to handle this case itself, as leaving the condition out would select schedules
    // of every calendar.
    if (ids.empty())
        return std::nullopt;
    // The leading AND means that the fragment has to follow an existing condition. Ids 3 and 7
    // give "AND (calendar_id = 3 OR calendar_id = 7)", and the brackets keep the ORs from widening
    // that earlier condition.
    std::string sql = "AND (";
    for (std::size_t i = 0; i < ids.size(); ++i)
        sql += (i == 0 ? "calendar_id = " : " OR calendar_id = ") + std::to_string(ids[i]);
    return sql + ")";
}

void CalendarManager::setScheduleProperties(const std::shared_ptr<Schedule>& schedule)
{
    if (!schedule)
        return;
    dbManager.inDatabase([&](SqliteDatabase& db) {
        // If the count cannot be read, the schedule keeps the one it had.
        if (auto count = shareCount(db, schedule->ID))
            schedule->scheduleShareCount = *count;
        // Cleared before the lookup, so a schedule whose calendar is missing or has no colour does
        // not keep an old one.
        schedule->color.reset();
        auto rows = db.executeQuery("SELECT * FROM calendar where id=?", { idArg(schedule->calendarId) });
        if (rows.next() && !rows.columnIsNull("color"))
            schedule->color = rows.stringForColumn("color");
    });
}

// Does the work of setScheduleProperties for a whole list with two queries in all instead of two
// per schedule, then fills in the schedules from the two maps. The entries must not be null.
void CalendarManager::setPropertiesOfSchedules(const ScheduleList& schedules)
{
    if (schedules.empty())
        return;
    std::vector<std::uint64_t> ids;
    ids.reserve(schedules.size());
    for (const auto& schedule : schedules)
        ids.push_back(schedule->ID);
    std::map<std::uint64_t, std::string> colors;
    std::map<std::uint64_t, std::int32_t> shares;
    dbManager.inDatabase([&](SqliteDatabase& db) {
        auto calendars = db.executeQuery("SELECT id, color FROM calendar");
        while (calendars.next()) {
            // Calendars without a colour stay out of the map, so their schedules end up in the
            // branch below that resets the colour.
            if (!calendars.columnIsNull("color"))
                colors[calendars.unsignedLongLongIntForColumn("id")] = calendars.stringForColumn("color");
        }
        // Finishes the first result before the next statement is run in the same block.
        calendars.close();
        // The ids travel as one bound JSON array that json_each unfolds into rows, so the
        // statement text stays the same for any number of schedules.
        auto counts = db.executeQuery("SELECT schedule_id, count(*) AS count FROM schedule_share WHERE schedule_id IN "
                                      "(SELECT value FROM json_each(?)) GROUP BY schedule_id",
            { idListArg(ids) });
        while (counts.next())
            shares[counts.unsignedLongLongIntForColumn("schedule_id")] = counts.intForColumn("count");
    });
    for (const auto& schedule : schedules) {
        auto share = shares.find(schedule->ID);
        // GROUP BY yields no row for a schedule without shares, so a missing entry means 0. With
        // schedules 4 and 5 and two shares of 4, the map holds just 4 with 2, and 5 gets 0.
        schedule->scheduleShareCount = share != shares.end() ? share->second : 0;
        auto color = colors.find(schedule->calendarId);
        if (color != colors.end())
            schedule->color = color->second;
        else
            schedule->color.reset();
    }
}

// Refreshes the count alone and leaves the colour as it is. Each schedule has its own database
// block, so other database work can run between two of them.
void CalendarManager::setScheduleShareCount(const ScheduleList& schedules)
{
    for (const auto& schedule : schedules) {
        dbManager.inDatabase([&](SqliteDatabase& db) {
            if (auto count = shareCount(db, schedule->ID))
                schedule->scheduleShareCount = *count;
        });
    }
}

// Returns the count without storing it in the schedule; a count that cannot be read is reported as
// 0.
std::int32_t CalendarManager::getScheduleShareCount(const Schedule& schedule)
{
    return dbManager.inDatabase(
        std::int32_t { 0 }, [&](SqliteDatabase& db) { return shareCount(db, schedule.ID).value_or(0); });
}

void CalendarManager::setCalnedarColorForSchedules(const ScheduleList& schedules)
{
    auto colors = dbManager.inDatabase(std::map<std::uint64_t, std::string>(), [](SqliteDatabase& db) {
        std::map<std::uint64_t, std::string> colors;
        // Takes displayed calendars only, unlike setPropertiesOfSchedules, which reads the colours
        // of all. A schedule in a hidden or removed calendar therefore loses its colour here.
        auto rows = db.executeQuery(kDisplayedCalendars, { Value(kDeleted) });
        while (rows.next()) {
            if (!rows.columnIsNull("color"))
                colors[rows.unsignedLongLongIntForColumn("id")] = rows.stringForColumn("color");
        }
        return colors;
    });
    for (const auto& schedule : schedules) {
        auto found = colors.find(schedule->calendarId);
        if (found != colors.end())
            schedule->color = found->second;
        else
            schedule->color.reset();
    }
}

void CalendarManager::shareCalendar(const Calendar& calendar, std::uint64_t userID, std::int32_t acessType)
{
    dbManager.inDatabase([&](SqliteDatabase& db) {
        // Looks for an existing share first, so that sharing again with the same user changes the
        // access type instead of adding a second row. Lookup and write share one block so that
        // they work on the same state of the table.
        auto rows = db.executeQuery(
            "SELECT id FROM calendar_user WHERE user_id=? AND calendar_id=?", { idArg(userID), idArg(calendar.ID) });
        bool stored;
        if (rows.next()) {
            // The id has to be read before the result is closed, and the result is closed before
            // the table it reads from is written.
            std::uint64_t rowId = rows.unsignedLongLongIntForColumn("id");
            rows.close();
            stored = db.executeUpdate(
                "UPDATE calendar_user SET access_type=? WHERE id=?", { Value(acessType), idArg(rowId) });
        } else {
            rows.close();
            stored = db.executeUpdate("INSERT INTO calendar_user (user_id,calendar_id,access_type) VALUES(?,?,?)",
                { idArg(userID), idArg(calendar.ID), Value(acessType) });
        }
        // A failed write is reported in the log alone; the method returns nothing, so the caller
        // cannot tell.
        if (!stored)
            NSLog("something goes wrong.");
    });
    NSLog("shareCalendar %@ UserId:%llu AcessType:%d", calendar.title.value_or("(null)"), userID, acessType);
}

// Removes the user's entry for this calendar and leaves the calendar itself alone. If there is no
// such entry, nothing is deleted.
void CalendarManager::revokeCalendar(const Calendar& calendar, std::uint64_t userID)
{
    dbManager.inDatabase([&](SqliteDatabase& db) {
        db.executeUpdate(
            "DELETE FROM calendar_user WHERE user_id=? AND calendar_id=?", { idArg(userID), idArg(calendar.ID) });
    });
}

}
