/*
 * Keeps birthdays and their reminders in the SQLite tables birthday and plugin_alarm, where a
 * reminder belongs to a birthday through plugin = 1 and plugin_id. Creating or rewriting one
 * birthday runs through syncBirthday, which stores the row and replaces its reminders in one
 * transaction. Removal either deletes the row or marks it 'D', and the day queries and the ordered
 * lists leave marked rows out. The day queries turn a date into DayKeys, let SQL select by month,
 * day and a loose birth bound, then narrow and sort the rows in memory.
 */
#include "plugins/data/PluginDataManager.h"

#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "Library/CalendarLib/SyncSessionMark.h"
#include "plugins/data/PluginAlarmManager.h"

#include <algorithm>
#include <set>

namespace daymark {

namespace {

// Rows in this state stay in the table until they are deleted for good, so a query meant for live
// birthdays has to exclude them itself; findBirthdayById and findBirthdayByUuid do not.
constexpr const char* kDeleted = "D";

// What the day queries bind for a date: its Gregorian and lunar month and
// day, and a bound on the birth instants of people born by then. A row's
// birth date is its instant's fixed reading or a day either side of it
// (writtenBirthDayOf), so the bound lets one day more through and the rows
// read are held to the day itself (bornBy). A day outside the lunar table
// matches no stored lunar month (they are 1-12).
struct DayKeys {
    GregorianDay date;
    std::int32_t month { 0 };
    std::int32_t day { 0 };
    std::int32_t lunarMonth { -1 };
    std::int32_t lunarDay { -1 };
    // Inclusive: the queries compare with "birthday <= ?".
    std::int64_t endMilliseconds { 0 };
};

// The birth date as the row keeps it: 00:00 Beijing time of the date, the
// form the server and the other clients read.
Value storedBirthArgument(const Birthday& birthday)
{
    // A NULL birthday makes "birthday <= ?" NULL as well, so a row without a date matches the day
    // queries only when ignore_year is 1.
    if (!birthday.birthdayDateTime)
        return Value::null();
    return Value(toMilliSecond(storedDayOfLocalDate(*birthday.birthdayDateTime)));
}

// The moment is first reduced to the device's calendar day, so any two moments of one local day
// give the same keys.
DayKeys dayKeysOf(NSDate date)
{
    GregorianDay day = localDayOf(date);
    DayKeys keys;
    keys.date = day;
    keys.month = day.month;
    keys.day = day.day;
    // Without a lunar date both lunar keys stay -1, and the lunar half of a query then finds
    // nothing while the solar half still works.
    if (auto lunar = LunarCalendar::lunarDateOfDay(day)) {
        keys.lunarMonth = lunar->month;
        keys.lunarDay = lunar->day;
    }
    // For 10 May this takes the lower bound of 12 May and steps back one millisecond, so an
    // instant that may be written as 11 May still passes. Going through the day number carries
    // over month and year ends.
    keys.endMilliseconds = writtenBirthDayLowerBoundMilliseconds(GregorianDay::fromDayNumber(day.dayNumber() + 2)) - 1;
    return keys;
}

// Whether the person was born on or before the day (or the year is not
// given, which matches every year).
bool bornBy(const BirthdayBase& birthday, const GregorianDay& day)
{
    // Days are compared by number, so the time of day plays no part and someone born on the asked
    // day itself counts as born.
    return birthday.ignoreYear || !birthday.birthdayDateTime
        || localDayOf(*birthday.birthdayDateTime).dayNumber() <= day.dayNumber();
}

// Keeps the order of the rows that remain. Each entry is dereferenced, so the list must hold no
// null pointers.
BirthdayList bornByDay(BirthdayList birthdays, const GregorianDay& day)
{
    std::erase_if(birthdays, [&](const auto& birthday) { return !bornBy(*birthday, day); });
    return birthdays;
}

// The next birthdays the rows were read with are computed afresh from the
// dates (the stored column holds a moment of the zone and year it was
// written in), so the order is made again from them.
template <class List> List inNextBirthdayOrder(List birthdays)
{
    // Two birthdays that both lack a next date compare as equal in either direction, which keeps
    // this a valid ordering for the sort. Being stable, it leaves such ties, and equal dates, in
    // the order the query returned them.
    std::stable_sort(birthdays.begin(), birthdays.end(), [](const auto& a, const auto& b) {
        // A birthday without a next one goes last.
        if (!a->nextBirthdayDateTime || !b->nextBirthdayDateTime)
            return a->nextBirthdayDateTime.has_value() && !b->nextBirthdayDateTime.has_value();
        return *a->nextBirthdayDateTime < *b->nextBirthdayDateTime;
    });
    return birthdays;
}

}

// Rewrites the row of birthday.ID but leaves created and uuid as they were stored. The arguments
// are bound by position, so a new column has to be added at the same place in the statement and in
// the list, with the id last.
bool PluginDataManager::writeBirthdayRow(SqliteDatabase& db, const Birthday& birthday)
{
    return db.executeUpdate(
        "UPDATE birthday set modified = ?, birthday = ?, next_birthday = ?, month = ?, day = ?, sync_state = ?, "
        "gender = ?, constellation = ?, name = ?, note = ?, mobile = ?, owner_id = ?, calendar_type = ?,"
        "ignore_year = ?,show_in_calendar = ?,only_today = ? where id = ?",
        { dateArgument(birthday.modified), storedBirthArgument(birthday),
            dateArgument(birthday.nextBirthdayDateTime), birthday.getBirthdayMonth(), birthday.getBirthdayDay(),
            textArgument(birthday.syncState), textArgument(birthday.gender), birthday.constellation,
            textArgument(birthday.name), textArgument(birthday.note), textArgument(birthday.mobile), birthday.ownerId,
            textArgument(birthday.calendarType), birthday.ignoreYear, birthday.showInCalendar,
            birthday.showOnlyAtToday, birthday.ID });
}

// Answers the new row's id, or nothing when the insert fails; the caller puts the id into the
// object. The column order differs from writeBirthdayRow (name comes before gender here), so the
// two argument lists cannot be exchanged.
std::optional<std::int64_t> PluginDataManager::insertBirthdayRow(SqliteDatabase& db, const Birthday& birthday)
{
    return insertRow(db,
        "INSERT INTO birthday (created,modified,birthday,next_birthday,month,day,sync_state,name,gender,"
        "constellation,note,mobile,owner_id,calendar_type,uuid,ignore_year,show_in_calendar,only_today)"
        "VALUES ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        { dateArgument(birthday.created), dateArgument(birthday.modified), storedBirthArgument(birthday),
            dateArgument(birthday.nextBirthdayDateTime), birthday.getBirthdayMonth(), birthday.getBirthdayDay(),
            textArgument(birthday.syncState), textArgument(birthday.name), textArgument(birthday.gender),
            birthday.constellation, textArgument(birthday.note), textArgument(birthday.mobile), birthday.ownerId,
            textArgument(birthday.calendarType), textArgument(birthday.uuid), birthday.ignoreYear,
            birthday.showInCalendar, birthday.showOnlyAtToday });
}

// Any ID the birthday already has is ignored for the insert. It is replaced by the new row's id on
// success and kept on failure.
bool PluginDataManager::createBirthday(Birthday& birthday) const
{
    // The row and its reminders in one commit: a quit or a full disk
    // between them would leave a birthday that never reminds.
    return syncBirthday(birthday, false);
}

bool PluginDataManager::createBirthdayWithArray(const BirthdayList& birthdays) const
{
    // The next date has to be set before the inserts because insertBirthdayRow stores it in
    // next_birthday. Null reminders are skipped further down, but the birthdays themselves must
    // not be null.
    for (const auto& birthday : birthdays)
        birthday->nextBirthdayDateTime = birthday->calculateNextBirthday();
    // A false answer rolls the whole list back.
    bool stored = m_dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        for (const auto& birthday : birthdays) {
            auto rowId = insertBirthdayRow(db, *birthday);
            if (!rowId)
                return false;
            // The reminders below need this id as their plugin_id, so the birthday's row has to go
            // in first.
            birthday->ID = static_cast<std::uint64_t>(*rowId);
            for (const auto& alarm : birthday->alarms) {
                if (!alarm)
                    continue;
                alarm->plugin = PluginAlarm::kPluginBirthday;
                alarm->setBirthdayId(*rowId);
                if (!insertPluginAlarmRow(db, *alarm))
                    return false;
            }
        }
        return true;
    });
    // Rows that were rolled back have no id to keep.
    if (!stored) {
        // The ids were handed out while the transaction was still open. Left in place, they could
        // later point at the row of a different birthday.
        for (const auto& birthday : birthdays) {
            birthday->ID = 0;
            for (const auto& alarm : birthday->alarms) {
                if (alarm)
                    alarm->ID = 0;
            }
        }
    }
    return stored;
}

// birthday.ID must name the stored row, and birthday.alarms must be the full set wanted: the
// stored reminders are deleted and these written instead, so an empty list leaves the birthday
// with none.
bool PluginDataManager::updateBirthday(Birthday& birthday) const
{
    // The row and its reminders in one commit, or neither: a refused
    // rewrite keeps the stored reminders rather than dropping them.
    return syncBirthday(birthday, true);
}

// Inserts a row, or rewrites the one of birthday.ID when overStoredRow is true, then replaces the
// reminders under that id. Every step depends on the one before, and the first failure leads to
// the empty answer that undoes them all.
bool PluginDataManager::syncBirthday(Birthday& birthday, bool overStoredRow) const
{
    birthday.nextBirthdayDateTime = birthday.calculateNextBirthday();
    std::optional<std::int64_t> id = m_dbManager.inTransaction(std::optional<std::int64_t> {},
        [&](SqliteDatabase& db) -> std::optional<std::int64_t> {
            std::optional<std::int64_t> rowId;
            if (!overStoredRow)
                rowId = insertBirthdayRow(db, birthday);
            else if (writeBirthdayRow(db, birthday))
                rowId = static_cast<std::int64_t>(birthday.ID);
            // The delete also runs for a fresh row, since ids can come round again:
            // deleteAllBirthday sets the sequence back to 0, and the next birthday gets id 1.
            // Reminders still filed under that number would otherwise join the new birthday.
            bool stored = rowId
                && db.executeUpdate("DELETE FROM plugin_alarm where plugin = 1 and plugin_id=?", { *rowId });
            for (const auto& alarm : birthday.alarms) {
                // After one failed insert the remaining reminders are passed over without touching
                // the database. A null entry is skipped as well, but does not count as a failure.
                if (!stored || !alarm)
                    continue;
                alarm->plugin = PluginAlarm::kPluginBirthday;
                alarm->setBirthdayId(*rowId);
                stored = insertPluginAlarmRow(db, *alarm);
            }
            // No row rolls the block back.
            if (!stored)
                return std::nullopt;
            return rowId;
        });
    if (!id)
        return false;
    // Assigned only once the transaction has succeeded, so a failed create leaves the caller's ID
    // unchanged.
    birthday.ID = static_cast<std::uint64_t>(*id);
    return true;
}

// Changes the sync state alone: modified, next_birthday and the reminders stay as they are.
bool PluginDataManager::updateBirthday(std::uint64_t birthdayId, const std::string& syncState) const
{
    return inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE birthday set sync_state = ? where id = ?", { syncState, birthdayId });
    });
}

bool PluginDataManager::removeBirthday(Birthday& birthday) const
{
    // A birthday still "N" goes without a trace only while no session of
    // the birthdays is open (see SyncSessionMark).
    if (SyncSessionMark::shared().neverSent(SyncedKind::Birthdays, birthday.syncState))
        return deleteBirthday(birthday);
    // The row is kept with its uuid and the state 'D', so isNeedSyncBirthday reports it as a
    // change still to be sent. Its reminders are deleted outright.
    birthday.syncState = kDeleted;
    // writeBirthdayRow writes the whole row, next_birthday included, so the value is refreshed
    // first rather than storing whatever the object held.
    birthday.nextBirthdayDateTime = birthday.calculateNextBirthday();
    bool updated = inDatabase(false, [&](SqliteDatabase& db) { return writeBirthdayRow(db, birthday); });
    deleteAllBirthdayAlarmsOfBirthdayId(static_cast<std::int64_t>(birthday.ID));
    return updated;
}

bool PluginDataManager::removeBirthdayById(std::uint64_t birthdayId) const
{
    // This lookup also finds rows already marked 'D'. An unknown id gives null and so the answer
    // false.
    auto birthday = findBirthdayById(birthdayId);
    return birthday && removeBirthday(*birthday);
}

bool PluginDataManager::deleteBirthday(const Birthday& birthday) const
{
    return deleteBirthdayById(birthday.ID);
}

// Takes the row out of the table instead of marking it, so no 'D' state is left for
// isNeedSyncBirthday to find.
bool PluginDataManager::deleteBirthdayById(std::uint64_t birthdayId) const
{
    bool deleted = inDatabase(false,
        [&](SqliteDatabase& db) { return db.executeUpdate("DELETE FROM birthday where id=?", { birthdayId }); });
    deleteAllBirthdayAlarmsOfBirthdayId(static_cast<std::int64_t>(birthdayId));
    return deleted;
}

bool PluginDataManager::removeAllBirthday() const
{
    // Marks each row regardless of its state, so unlike removeBirthday, birthdays still at 'N'
    // stay in the table as 'D' too.
    inDatabase([](SqliteDatabase& db) { db.executeUpdate("UPDATE birthday SET sync_state='D'"); });
    removeAllAlarmsOfPlugin(PluginAlarm::kPluginBirthday);
    // A birthday marked deleted reminds no more.
    PluginAlarmManager::unRegisterAllBirthdaysAlarm();
    return true;
}

bool PluginDataManager::deleteAllBirthday() const
{
    inDatabase([](SqliteDatabase& db) {
        db.executeUpdate("DELETE FROM birthday");
        // With the sequence at 0 the next birthday gets id 1 again. That is why the reminders are
        // deleted below as well: one left for the old id 1 would attach itself to the new
        // birthday.
        db.executeUpdate("UPDATE sqlite_sequence SET seq=0 where name='birthday'");
    });
    deleteAllAlarmsOfPlugin(PluginAlarm::kPluginBirthday);
    return true;
}

// Hands all birthdays to another owner and makes them count as new.
bool PluginDataManager::resetBirthdayOwnerId(std::uint64_t ownerId) const
{
    inDatabase([&](SqliteDatabase& db) {
        db.executeUpdate("update birthday set owner_id = ?", { ownerId });
        // This must come before the next statement. Once every row says 'N', those marked 'D'
        // could no longer be told apart and deleted birthdays would return as new ones.
        db.executeUpdate("delete from birthday where sync_state = 'D'");
        db.executeUpdate("update birthday set sync_state = 'N'");
    });
    return true;
}

// Leaves the reminders unread; callers that need them load them afterwards by birthday id, as
// firstBirthdayWithAlarms does.
BirthdayList PluginDataManager::birthdaysOf(std::string_view sql, const SqlArguments& arguments) const
{
    return inDatabase(BirthdayList {}, [&](SqliteDatabase& db) {
        BirthdayList birthdays;
        for (const auto& row : rowsOf(db, sql, arguments))
            birthdays.push_back(SimpleODBCConverter::createBirthday(row));
        return birthdays;
    });
}

// The statement must select a column named id. The table does not matter, and the car and reminder
// lists use this as well.
std::vector<std::uint64_t> PluginDataManager::idsOf(std::string_view sql) const
{
    return inDatabase(std::vector<std::uint64_t> {}, [&](SqliteDatabase& db) {
        std::vector<std::uint64_t> ids;
        for (const auto& row : rowsOf(db, sql))
            ids.push_back(static_cast<std::uint64_t>(row["id"].longLongValue()));
        return ids;
    });
}

// Only the first row counts. The statements passed in have no "order by", so when several
// birthdays match, which one comes first is up to SQLite.
std::shared_ptr<Birthday> PluginDataManager::firstBirthdayWithAlarms(
    std::string_view sql, const SqlArguments& arguments) const
{
    BirthdayList found = birthdaysOf(sql, arguments);
    if (found.empty())
        return nullptr;
    auto birthday = found.front();
    birthday->alarms = listAllBirthdayAlarmsByBirthdayId(static_cast<std::int64_t>(birthday->ID));
    return birthday;
}

std::shared_ptr<Birthday> PluginDataManager::findBirthdayById(std::uint64_t birthdayId) const
{
    BirthdayList found = birthdaysOf("select * from birthday where id = ?", { birthdayId });
    return found.empty() ? nullptr : found.front();
}

std::shared_ptr<Birthday> PluginDataManager::findBirthdayByUuid(const std::string& uuid) const
{
    BirthdayList found = birthdaysOf("select * from birthday where uuid = ?", { uuid });
    return found.empty() ? nullptr : found.front();
}

// Loads a birthday with its reminders and tidies them on the way, so this read can also change the
// database. Of several reminders with the same beforeMinutes the first is kept and the others go
// to removeBirthdayAlarm: stored values 0, 10, 10 come back as 0, 10.
std::shared_ptr<Birthday> PluginDataManager::findFullBirthdayById(std::uint64_t birthdayId) const
{
    auto birthday = findBirthdayById(birthdayId);
    if (!birthday)
        return nullptr;
    BirthdayAlarmList kept;
    std::set<std::int32_t> minutesSeen;
    for (const auto& alarm : listAllBirthdayAlarmsByBirthdayId(static_cast<std::int64_t>(birthdayId))) {
        // insert(...).second is false when the set already holds the value, which marks the
        // reminder as a duplicate.
        if (minutesSeen.insert(alarm->beforeMinutes).second)
            kept.push_back(alarm);
        else
            removeBirthdayAlarm(*alarm);
    }
    birthday->alarms = std::move(kept);
    return birthday;
}

std::shared_ptr<Birthday> PluginDataManager::findBirthday(NSDate date, const std::string& name) const
{
    DateInformation day = dateInformation(date);
    // The "is null" test is needed because NULL != 'D' is NULL in SQL, not true, and rows without
    // a state would drop out. The year is not compared, so the date may lie in any year.
    return firstBirthdayWithAlarms("select * from birthday where name = ? and month=? and day=? and "
                                   "calendar_type='S' and (sync_state is null or sync_state != 'D')",
        { name, day.month, day.day });
}

// The date is given as a Gregorian moment and converted here, since lunar rows keep their lunar
// month and day in the same two columns that solar rows use for Gregorian ones.
std::shared_ptr<Birthday> PluginDataManager::findLunarBirthday(NSDate date, const std::string& name) const
{
    DayKeys keys = dayKeysOf(date);
    return firstBirthdayWithAlarms("select * from birthday where name = ? and month=? and day=? and "
                                   "calendar_type='L' and (sync_state is null or sync_state != 'D')",
        { name, keys.lunarMonth, keys.lunarDay });
}

// The query narrows by month, day, calendar and the loose birth bound; bornByDay then applies the
// exact day, and inNextBirthdayOrder replaces the SQL order with one by the freshly computed
// dates.
BirthdayList PluginDataManager::unRemovedBirthdaysOfDate(NSDate date, bool lunar) const
{
    const DayKeys keys = dayKeysOf(date);
    return inNextBirthdayOrder(bornByDay(
        birthdaysOf("select * from birthday where month = ? and day = ? and ( ignore_year=1 or (ignore_year=0 "
                    "and birthday <= ?)) and calendar_type = ? and ( sync_state != 'D' or sync_state is null ) "
                    "order by next_birthday asc",
            { lunar ? keys.lunarMonth : keys.month, lunar ? keys.lunarDay : keys.day, keys.endMilliseconds,
                std::string(lunar ? "L" : "S") }),
        keys.date));
}

BirthdayList PluginDataManager::findUnRemoveSolarBirthdaysOfDate(NSDate date) const
{
    return unRemovedBirthdaysOfDate(date, false);
}

BirthdayList PluginDataManager::findUnRemoveLunarBirthdaysOfDate(NSDate date) const
{
    return unRemovedBirthdaysOfDate(date, true);
}

// Lunar birthdays come first, then solar ones, each part sorted by next birthday but the joined
// list not sorted as a whole. A row has one calendar_type, so no birthday appears twice.
BirthdayList PluginDataManager::findUnRemoveBirthdaysOfDate(NSDate date) const
{
    BirthdayList birthdays = findUnRemoveLunarBirthdaysOfDate(date);
    BirthdayList solar = findUnRemoveSolarBirthdaysOfDate(date);
    birthdays.insert(birthdays.end(), solar.begin(), solar.end());
    return birthdays;
}

bool PluginDataManager::isDateSomeBodyBirthday(NSDate date) const
{
    DayKeys keys = dayKeysOf(date);
    return inDatabase(false, [&](SqliteDatabase& db) {
        for (const auto& row : rowsOf(db,
                 "select id,name,birthday,month,day,ignore_year,calendar_type from birthday where ((month = ? and "
                 "day = ? and calendar_type='S') or (month = ? and day = ? and calendar_type='L')) and ( "
                 "ignore_year=1 or (ignore_year=0 and birthday <= ?))  and ( sync_state != 'D' or sync_state is "
                 "null )",
                 { keys.month, keys.day, keys.lunarMonth, keys.lunarDay, keys.endMilliseconds })) {
            // A matching row is not enough, because the bound in the query lets one day more
            // through. The first row that passes the exact test ends the search.
            if (bornBy(*SimpleODBCConverter::createBirthdayBase(row), keys.date))
                return true;
        }
        return false;
    });
}

std::vector<std::uint64_t> PluginDataManager::listAllUnRemoveBirthdayIds() const
{
    return idsOf("select id from birthday where  sync_state is null or sync_state != 'D'");
}

// Includes rows marked 'D', unlike listAllUnRemoveBirthdayIds.
std::vector<std::uint64_t> PluginDataManager::listAllBirthdayIds() const
{
    return idsOf("select id from birthday");
}

BirthdayList PluginDataManager::listAllBirthdaysOrderByNextBirthday() const
{
    return inNextBirthdayOrder(birthdaysOf(
        "select * from birthday where sync_state is null or sync_state != 'D' order by next_birthday asc", {}));
}

// Reads only the columns named in the query, so notes, phone numbers and reminders are not loaded.
// The sort works on these lighter records too because inNextBirthdayOrder is a template over the
// list type.
std::vector<std::shared_ptr<BirthdayBase>> PluginDataManager::listAllBirthdayBasesOrderByNextBirthday() const
{
    using Bases = std::vector<std::shared_ptr<BirthdayBase>>;
    return inDatabase(Bases {}, [&](SqliteDatabase& db) {
        Bases bases;
        for (const auto& row : rowsOf(db,
                 "select id,name,birthday,next_birthday,month,day,ignore_year,calendar_type from birthday where "
                 "sync_state != 'D' or sync_state is null order by next_birthday asc"))
            bases.push_back(SimpleODBCConverter::createBirthdayBase(row));
        return inNextBirthdayOrder(std::move(bases));
    });
}

// NULL and 'O' are the states with nothing to send. Any other value counts, including the 'D' that
// removeBirthday writes.
bool PluginDataManager::isNeedSyncBirthday() const
{
    return !idsOf("select id from birthday where sync_state is not null and sync_state != 'O'").empty();
}

// Sets only the plugin kind, so the reminder must already carry the id of its birthday.
bool PluginDataManager::createBirthdayAlarm(BirthdayAlarm& alarm) const
{
    alarm.plugin = PluginAlarm::kPluginBirthday;
    return createPluginAlarm(alarm);
}

// Each reminder is stored by its own call, not in one shared transaction, and a false answer for
// one does not stop those after it.
void PluginDataManager::createBirthdayAlarmWithArray(const BirthdayAlarmList& alarms) const
{
    for (const auto& alarm : alarms) {
        if (alarm)
            createBirthdayAlarm(*alarm);
    }
}

// The id is looked up across plugin_alarm, which the cars share, so it has to be the id of a
// birthday reminder.
std::shared_ptr<BirthdayAlarm> PluginDataManager::findBirthdayAlarmById(std::uint64_t alarmId) const
{
    return inDatabase(std::shared_ptr<BirthdayAlarm> {}, [&](SqliteDatabase& db) -> std::shared_ptr<BirthdayAlarm> {
        ValueArray rows = rowsOf(db, "select * from plugin_alarm where id = ?", { alarmId });
        return rows.empty() ? nullptr : SimpleODBCConverter::createBirthdayAlarm(rows.front());
    });
}

// The plugin test keeps apart a car and a birthday that happen to have the same id. The literal 1
// has to equal PluginAlarm::kPluginBirthday, the value the writes store.
BirthdayAlarmList PluginDataManager::listAllBirthdayAlarmsByBirthdayId(std::int64_t birthdayId) const
{
    return inDatabase(BirthdayAlarmList {}, [&](SqliteDatabase& db) {
        BirthdayAlarmList alarms;
        for (const auto& row : rowsOf(db,
                 "select * from plugin_alarm where plugin = 1 and plugin_id = ? order by before_minutes asc",
                 { birthdayId }))
            alarms.push_back(SimpleODBCConverter::createBirthdayAlarm(row));
        return alarms;
    });
}

std::vector<std::uint64_t> PluginDataManager::listAllBirthdayAlarmIds() const
{
    return idsOf("select id from plugin_alarm where plugin = 1");
}

void PluginDataManager::deleteAllBirthdayAlarmsOfBirthdayId(std::int64_t birthdayId) const
{
    inDatabase([&](SqliteDatabase& db) {
        db.executeUpdate("DELETE FROM plugin_alarm where plugin = 1 and plugin_id=?", { birthdayId });
    });
}

}
