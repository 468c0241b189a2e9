/*
 * Turns rows of the local database into record objects, in two ways. A single row arrives as a
 * dictionary value and is read through DictionaryRow; a whole result set is read in place through
 * ResultSetRow, which remembers column positions from row to row. BasicRowReader sits on either
 * and picks the conversion from the field's type, so the templated readers serve both. The choice
 * between read and readTested matters throughout: the first overwrites the field whatever the
 * column holds, the second leaves the creation value on NULL. Rows of the old layouts get extra
 * steps for their dates and texts.
 */
#include "Library/CalendarLib/SimpleODBCConverter.h"

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/FestivalRecords.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <utility>
#include <variant>
#include <vector>

namespace daymark {

namespace {

// A row as a dictionary from column name to value.
class DictionaryRow {
public:
    // Keeps a reference to the dictionary, not a copy, so the row has to outlive the reader; the
    // create methods build it over their own argument and drop it on return.
    DictionaryRow(const Value& row)
        : m_row(row)
    {
    }
    const Value& at(std::string_view column) const { return m_row[column]; }
    std::int64_t integerAt(std::string_view column) const { return m_row[column].longLongValue(); }
    // Gives the plain value, where ResultSetRow gives a text or a value; the two textOf overloads
    // in BasicRowReader take the one or the other.
    const Value& textAt(std::string_view column) const { return m_row[column]; }
    bool isNull(std::string_view column) const { return m_row[column].isNull(); }
    bool contains(std::string_view column) const { return m_row.contains(column); }

private:
    const Value& m_row;
};

// The current row of a result set, read in place. The columns' positions
// are looked up once for the whole result set; a column the query does not
// have reads as a missing value, as in a dictionary.
class ResultSetRow {
public:
    // Built once for a result set and kept across next(): the columns stay the same while the
    // current row changes underneath, seen through the reference. The result set must outlive this
    // object.
    explicit ResultSetRow(const SqliteResultSet& rows)
        : m_rows(rows)
    {
        for (int i = 0; i < rows.columnCount(); ++i)
            m_columns.emplace_back(rows.columnName(i), i);
    }
    Value at(std::string_view column) const
    {
        int index = indexOf(column);
        return index < 0 ? Value() : m_rows.valueForColumnIndex(index);
    }
    // The column as a number, read in place when it holds an integer.
    std::int64_t integerAt(std::string_view column) const
    {
        int index = indexOf(column);
        // The position is passed on before its sign is tested, so integerForColumnIndex has to
        // answer nothing for -1; the line below then gives 0. A column that holds no integer also
        // falls through to the general conversion there.
        if (auto integer = m_rows.integerForColumnIndex(index))
            return *integer;
        return index < 0 ? 0 : m_rows.valueForColumnIndex(index).longLongValue();
    }
    // The column as a text when it holds one, else its value.
    std::variant<std::string, Value> textAt(std::string_view column) const
    {
        int index = indexOf(column);
        // Moves the text out, so that it can reach the record's field without being copied again.
        if (auto text = m_rows.textForColumnIndex(index))
            return std::move(*text);
        return index < 0 ? Value() : m_rows.valueForColumnIndex(index);
    }
    bool isNull(std::string_view column) const
    {
        // A column the query lacks is not NULL here, so readTested goes on to read it: a number
        // field ends at 0 and a text field without a value, not at their creation values. A query
        // read this way has to name the columns whose defaults matter.
        int index = indexOf(column);
        return index >= 0 && m_rows.columnIsNull(index);
    }
    bool contains(std::string_view column) const { return indexOf(column) >= 0; }

private:
    // Readers ask for the columns of every row in the same order, by the
    // same literal names (the readers below pass nothing but literals, whose
    // texts stay where they are): a name asked before is found again by its
    // address, without comparing texts, looking first at the one asked last
    // (a tested read asks for its column twice) and then at those after it.
    // A new name is searched among the columns, starting at the column
    // found last (mostly the order of the table), and remembered.
    int indexOf(std::string_view column) const
    {
        // Example: once a first row has asked for id, title and color, the list holds three
        // entries and m_lastAsked is 2. The next row's id is compared with entry 2, then i goes to
        // 3 and back to 0, and entry 0 matches at the second comparison; title follows at entry 1
        // in the same way. With nothing asked yet the loop does not run.
        const std::size_t asked = m_asked.size();
        std::size_t i = m_lastAsked;
        for (std::size_t k = 0; k < asked; ++k) {
            const Asked& entry = m_asked[i];
            if (entry.name == column.data() && entry.size == column.size()) {
                m_lastAsked = i;
                return entry.index;
            }
            // Counted round without a division: this runs for every column
            // of every row read.
            if (++i == asked)
                i = 0;
        }
        // A name that is not among the columns is remembered with -1 as well, so it is searched
        // for once and not again on later rows.
        const int index = searchIndex(column);
        m_asked.push_back({ column.data(), column.size(), index });
        m_lastAsked = m_asked.size() - 1;
        return index;
    }

    // Goes round the columns from the one found last: with five columns and m_last 3 the order is
    // 3, 4, 0, 1, 2. Of two columns with the same name, the first met in that order is taken. A
    // miss leaves m_last where it was, and with no columns the remainder by count is never
    // computed.
    int searchIndex(std::string_view column) const
    {
        std::size_t count = m_columns.size();
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t i = (m_last + k) % count;
            if (m_columns[i].first == column) {
                m_last = i;
                return m_columns[i].second;
            }
        }
        return -1;
    }

    struct Asked {
        // Points at the caller's characters and is compared as an address. A name built in a
        // buffer that is later refilled with another text of the same length would match this
        // entry and read the wrong column.
        const char* name;
        std::size_t size;
        int index;
    };

    const SqliteResultSet& m_rows;
    std::vector<std::pair<std::string, int>> m_columns;
    // This position and the two members below change inside const reads, so one ResultSetRow must
    // not be read from two threads at once.
    mutable std::size_t m_last { 0 };
    mutable std::vector<Asked> m_asked;
    mutable std::size_t m_lastAsked { 0 };
};

// Reads the columns of one row into record fields; the reading follows
// from the field's type.
template <class Row> class BasicRowReader {
public:
    explicit BasicRowReader(Row row)
        : m_row(std::move(row))
    {
    }

    // Passes on just what the row's `at` returns: a reference into the dictionary for
    // DictionaryRow, a fresh Value for ResultSetRow.
    decltype(auto) operator[](std::string_view column) const { return m_row.at(column); }
    bool isNull(std::string_view column) const { return m_row.isNull(column); }
    bool has(std::string_view column) const { return m_row.contains(column); }

    // Always read: NULL and a missing column read as no value.
    void read(std::string_view column, std::uint64_t& field) const
    {
        // The row gives signed integers, and the cast keeps their 64 bits: a stored -1 reads as
        // 18446744073709551615.
        field = static_cast<std::uint64_t>(m_row.integerAt(column));
    }
    void read(std::string_view column, std::int64_t& field) const { field = m_row.integerAt(column); }
    // A 32-bit field keeps the low 32 bits of the 64-bit value.
    void read(std::string_view column, std::int32_t& field) const
    {
        // For example 4294967297, which is 2^32 + 1, becomes 1.
        field = static_cast<std::int32_t>(m_row.integerAt(column));
    }
    void read(std::string_view column, bool& field) const { field = m_row.at(column).boolValue(); }
    void read(std::string_view column, OptionalDate& field) const
    {
        // The column holds a count of milliseconds. One that reads as 0 gives the 1970 instant and
        // not an absent date, so a date that may be missing, such as a note's deadline, needs
        // readTested, and readSchedule clears a stop time of 0.
        field = dateFromMilliSecond(m_row.integerAt(column));
    }
    void read(std::string_view column, OptionalText& field) const { field = textOf(m_row.textAt(column)); }

    // Read only when the column does not hold NULL, so that the field keeps
    // its creation value.
    template <class Field> void readTested(std::string_view column, Field& field) const
    {
        // The column is asked for twice, once for the test and once for the value. Which read runs
        // follows from the type of Field, so changing a field's type in a record changes the
        // conversion made here.
        if (!isNull(column))
            read(column, field);
    }

    // A flag behind accessors: read into its current value, then set.
    void readTestedFlag(std::string_view column, bool current, const std::function<void(bool)>& set) const
    {
        // `current` is a copy that the read may overwrite. The setter runs either way, and on NULL
        // it is handed back the value the record already had.
        readTested(column, current);
        set(current);
    }

    // Takes over the text that ResultSetRow::textAt found; what was not a text goes on to the
    // overload below.
    static OptionalText textOf(std::variant<std::string, Value>&& value)
    {
        if (auto* text = std::get_if<std::string>(&value))
            return std::move(*text);
        return textOf(std::get<Value>(value));
    }
    // Tries text, then number, then bytes, and gives no value for the rest. A repeat_day stored as
    // the number 135 thus still arrives as the text "135", and a blob is taken over byte for byte.
    static OptionalText textOf(const Value& value)
    {
        if (auto text = value.text())
            return *text;
        if (value.isNumber())
            return value.stringValue();
        if (auto bytes = value.bytes())
            return std::string(bytes->begin(), bytes->end());
        return std::nullopt;
    }

private:
    Row m_row;
};

using RowReader = BasicRowReader<DictionaryRow>;

// Fills the part that createBirthdayAlarm and createPluginAlarm share, so a column added here
// reaches both kinds of alarm. The plugin column is left to createPluginAlarm.
void readPluginAlarmColumns(const RowReader& row, PluginAlarm& alarm)
{
    row.readTested("id", alarm.ID);
    row.readTested("created", alarm.created);
    row.readTested("modified", alarm.modified);
    row.readTested("sync_state", alarm.syncState);
    row.readTested("plugin_id", alarm.idInPlugin);
    row.readTested("owner_id", alarm.userId);
    row.readTested("alarm_id", alarm.alarmId);
    row.readTested("before_minutes", alarm.beforeMinutes);
    row.readTested("next_alarm", alarm.nextAlarm);
}

// The order of the steps counts: calendar_type has to be in the record before isSolar() is asked,
// and the birthday must be moved to its local midnight before the next birthday is calculated.
// Serves BirthdayBase and Birthday alike.
void readBirthdayBaseColumns(const RowReader& row, BirthdayBase& birthday)
{
    row.readTested("id", birthday.ID);
    row.readTested("name", birthday.name);
    row.readTested("calendar_type", birthday.calendarType);
    row.readTested("birthday", birthday.birthdayDateTime);
    // The row names a date, whatever zone its writer was in (the month and
    // day beside the instant are the writer's own); in memory it is that
    // date's local midnight.
    if (birthday.birthdayDateTime) {
        // A NULL month or day stays 0 and is passed on as 0, so writtenBirthDayOf has to cope with
        // a row that does not name them.
        std::int32_t month = 0;
        std::int32_t day = 0;
        row.readTested("month", month);
        row.readTested("day", day);
        birthday.birthdayDateTime
            = startOfLocalDay(writtenBirthDayOf(*birthday.birthdayDateTime, month, day, !birthday.isSolar()));
    }
    // The stored next birthday is a local instant of the zone and the year
    // it was written in: it is computed again from the date instead.
    birthday.nextBirthdayDateTime = birthday.calculateNextBirthday();
    row.readTested("ignore_year", birthday.ignoreYear);
}

// A date of the old format laid out as "yyyy-MM-dd HH:mm" that names a
// lunar day and a time. A text too short for its date, or a lunar date
// outside the table, gives no date; a text without the time gives the
// day's start.
OptionalDate oldLunarDate(const std::string& text)
{
    // Example: "2010-08-15 09:30" gives lunar year 2010, month 8 and day 15 from positions 0, 5
    // and 8, and hour 9 and minute 30 from 11 and 14, which is 34200 seconds after the start of
    // the day. The length tests are what keeps substr within the text; a start past the end would
    // throw.
    if (text.size() < 10)
        return std::nullopt;
    LunarDate lunar { intValue(text.substr(0, 4)), intValue(text.substr(5, 2)), intValue(text.substr(8, 2)), false };
    // A stored day 30 of what is a 29-day month keeps its row, on the
    // month's last day.
    auto day
        = LunarCalendar::defaultLunarCalendarInstance().calcSolarDate(lunar, LunarCalendar::Fallback::LastDayOfMonth);
    if (!day)
        return std::nullopt;
    double seconds = 0;
    // Sixteen characters make the full layout; with 10 to 15 the time is taken as missing, even
    // when the hour is there.
    if (text.size() >= 16)
        seconds = intValue(text.substr(11, 2)) * 3600.0 + intValue(text.substr(14, 2)) * 60.0;
    return day->dateByAddingTimeInterval(seconds);
}

OptionalDate oldScheduleDate(const RowReader& row, std::string_view column, bool lunar)
{
    // A column that gives no text gives no date. The same characters name different days by the
    // flag: with `lunar` they are looked up in the lunar table, otherwise they are parsed as an
    // ordinary date text.
    auto text = RowReader::textOf(row[column]);
    if (!text)
        return std::nullopt;
    return lunar ? oldLunarDate(*text) : dateFromDescriptionString(*text);
}

}

// Apart from id, a column holding NULL leaves Calendar's creation value in place, so those
// defaults are part of what a caller sees for a sparse row.
std::shared_ptr<Calendar> SimpleODBCConverter::createCalendar(const Value& values)
{
    RowReader row(values);
    auto calendar = std::make_shared<Calendar>();
    row.read("id", calendar->ID);
    row.readTested("sync_state", calendar->syncState);
    row.readTested("created", calendar->created);
    row.readTested("modified", calendar->modified);
    row.readTested("owner_id", calendar->ownerId);
    row.readTested("title", calendar->title);
    row.readTested("location", calendar->location);
    row.readTested("description", calendar->description);
    row.readTested("timezone", calendar->timezone);
    // The flags lie behind accessors, so there is no field to hand to read. The lambda captures
    // `calendar` by reference, which holds because it is called before readTestedFlag returns.
    row.readTestedFlag("is_primary", calendar->isPrimary(), [&](bool on) { calendar->setPrimary(on); });
    row.readTestedFlag("is_public", calendar->isPublic(), [&](bool on) { calendar->setPublic(on); });
    row.readTestedFlag(
        "pub_status_only", calendar->isPubStatusOnly(), [&](bool on) { calendar->setPubStatusOnly(on); });
    row.readTestedFlag("searchable", calendar->isSearchable(), [&](bool on) { calendar->setSearchable(on); });
    row.readTested("data_domain", calendar->dataDomain);
    row.readTested("calendar_type", calendar->calendarType);
    row.readTested("uuid", calendar->uuid);
    row.readTested("access_type", calendar->accessType);
    row.readTested("display", calendar->display);
    row.readTested("color", calendar->color);
    return calendar;
}

namespace {

// Shared by createSchedule and createSchedules, so a schedule read singly and one read from a list
// follow the same rules. Columns read without a test, such as repeat_type and allday_event,
// replace the creation value even on NULL; moving one to readTested or back changes what a sparse
// row yields.
template <class Row> std::shared_ptr<Schedule> readSchedule(const BasicRowReader<Row>& row)
{
    auto schedule = std::make_shared<Schedule>();
    row.read("id", schedule->ID);
    row.read("calendar_id", schedule->calendarId);
    row.read("owner_id", schedule->ownerId);
    row.readTested("sync_state", schedule->syncState);
    row.read("created", schedule->created);
    row.read("modified", schedule->modified);
    row.readTested("start_time", schedule->startTime);
    row.readTested("timezone", schedule->timezone);
    row.readTested("duration", schedule->duration);
    row.read("allday_event", schedule->allDayEvent);
    row.read("access_type", schedule->accessType);
    row.readTested("status_busy", schedule->statusBusy);
    row.readTested("calendar_type", schedule->calendarType);
    row.readTested("title", schedule->title);
    row.readTested("location", schedule->location);
    row.readTested("description", schedule->description);
    row.readTested("url", schedule->url);
    row.read("check_completed", schedule->checkCompleted);
    row.read("repeat_type", schedule->repeatType);
    row.read("repeat_finished", schedule->repeatFinished);
    // A stop time of 0 left in the record would end the series in 1970, and a schedule that starts
    // later would have no occurrence; it is therefore cleared before the record is handed out.
    row.readTested("repeat_stop_time", schedule->repeatStopTime);
    // The store writes an absent stop time as 0 ms.
    if (schedule->repeatStopTime == NSDate())
        schedule->repeatStopTime.reset();
    row.readTested("repeat_count", schedule->repeatCount);
    row.readTested("repeat_frequency", schedule->repeatFrequency);
    row.readTested("repeat_month", schedule->repeatMonth);
    row.readTested("repeat_monthday", schedule->repeatMonthDay);
    row.readTested("repeat_day", schedule->repeatDay);
    row.readTested("repeat_weekno", schedule->repeatWeekNumber);
    row.readTested("repeat_yearday", schedule->repeatYearDay);
    row.readTested("uuid", schedule->uuid);
    row.readTested("calendar_uuid", schedule->calendarUuid);
    return schedule;
}

}

std::shared_ptr<Schedule> SimpleODBCConverter::createSchedule(const Value& values)
{
    return readSchedule(RowReader(values));
}

// Reads on from the result set's current place to its end, so a row the caller has already stepped
// onto is not included. `finish`, when given, runs on a schedule right after it is read, while the
// result set still stands on that row.
std::vector<std::shared_ptr<Schedule>> SimpleODBCConverter::createSchedules(
    SqliteResultSet& rows, const std::function<void(Schedule&)>& finish)
{
    std::vector<std::shared_ptr<Schedule>> schedules;
    // Made before the loop so that the positions learned on the first row serve the later ones; a
    // reader made for each row would search for its columns anew.
    BasicRowReader<ResultSetRow> row { ResultSetRow(rows) };
    while (rows.next()) {
        schedules.push_back(readSchedule(row));
        if (finish)
            finish(*schedules.back());
    }
    return schedules;
}

namespace {

// No column is tested here, so NULL overwrites the field like any other value.
template <class Row> std::shared_ptr<ScheduleExcept> readScheduleExcept(const BasicRowReader<Row>& row)
{
    auto except = std::make_shared<ScheduleExcept>();
    row.read("id", except->ID);
    row.read("created", except->created);
    row.read("modified", except->modified);
    row.read("schedule_id", except->scheduleId);
    row.read("except_date", except->exceptDate);
    return except;
}

template <class Row> std::shared_ptr<ScheduleShare> readScheduleShare(const BasicRowReader<Row>& row)
{
    auto share = std::make_shared<ScheduleShare>();
    row.read("id", share->ID);
    row.read("created", share->created);
    row.read("modified", share->modified);
    row.read("schedule_id", share->scheduleId);
    row.read("contact_id", share->contactId);
    row.read("fullname", share->fullname);
    row.read("mobile", share->mobile);
    row.read("send_state", share->sendState);
    row.read("sync_state", share->syncState);
    return share;
}

// Unlike the two readers above, this one tests every column, so a row with gaps keeps Alarm's
// creation values there.
template <class Row> std::shared_ptr<Alarm> readAlarm(const BasicRowReader<Row>& row)
{
    auto alarm = std::make_shared<Alarm>();
    row.readTested("id", alarm->ID);
    row.readTested("created", alarm->created);
    row.readTested("modified", alarm->modified);
    row.readTested("sync_state", alarm->syncState);
    row.readTested("schedule_id", alarm->scheduleId);
    row.readTested("user_id", alarm->userId);
    row.readTested("alarm_id", alarm->alarmId);
    row.readTested("before_minutes", alarm->beforeMinutes);
    row.readTested("next_alarm", alarm->nextAlarm);
    return alarm;
}

// Every remaining row of the result set through one of the readers above,
// read in place.
template <class Record>
std::vector<std::shared_ptr<Record>> readAll(
    SqliteResultSet& rows, std::shared_ptr<Record> (*read)(const BasicRowReader<ResultSetRow>&))
{
    std::vector<std::shared_ptr<Record>> records;
    // One reader serves the whole result set here too, so its remembered columns carry over from
    // row to row.
    BasicRowReader<ResultSetRow> row { ResultSetRow(rows) };
    while (rows.next())
        records.push_back(read(row));
    return records;
}

}

std::shared_ptr<ScheduleExcept> SimpleODBCConverter::createScheduleExcept(const Value& values)
{
    return readScheduleExcept(RowReader(values));
}

std::vector<std::shared_ptr<ScheduleExcept>> SimpleODBCConverter::createScheduleExcepts(SqliteResultSet& rows)
{
    // Record is deduced from the function passed in. The ResultSetRow form of the reader has to be
    // named, since the form for dictionary rows does not fit the pointer's type.
    return readAll(rows, &readScheduleExcept<ResultSetRow>);
}

std::shared_ptr<ScheduleShare> SimpleODBCConverter::createScheduleShare(const Value& values)
{
    return readScheduleShare(RowReader(values));
}

std::vector<std::shared_ptr<ScheduleShare>> SimpleODBCConverter::createScheduleShares(SqliteResultSet& rows)
{
    return readAll(rows, &readScheduleShare<ResultSetRow>);
}

std::shared_ptr<Alarm> SimpleODBCConverter::createAlarm(const Value& values)
{
    return readAlarm(RowReader(values));
}

std::vector<std::shared_ptr<Alarm>> SimpleODBCConverter::createAlarms(SqliteResultSet& rows)
{
    return readAll(rows, &readAlarm<ResultSetRow>);
}

std::shared_ptr<User> SimpleODBCConverter::createUser(const Value& values)
{
    RowReader row(values);
    auto user = std::make_shared<User>();
    row.read("id", user->ID);
    row.read("username", user->username);
    // user_id is read by the user queries themselves.
    return user;
}

// On NULL, expand_to_date leaves the field at its creation value. The expansion engine resumes
// from this record and goes on only with a date here and is_done false.
std::shared_ptr<ScheduleExpander> SimpleODBCConverter::createScheduleExpander(const Value& values)
{
    RowReader row(values);
    auto expander = std::make_shared<ScheduleExpander>();
    row.readTested("id", expander->ID);
    row.readTested("expand_to_date", expander->expandToDate);
    row.readTested("is_done", expander->isDone);
    row.readTested("instance_count", expander->instanceCount);
    row.readTested("schedule_id", expander->scheduleId);
    return expander;
}

// The light form of an occurrence: three columns are enough, and no text or repeat rule is read.
std::shared_ptr<ScheduleWithOnlyDate> SimpleODBCConverter::createScheduleWithOnlyDate(const Value& values)
{
    RowReader row(values);
    auto occurrence = std::make_shared<ScheduleWithOnlyDate>();
    row.read("id", occurrence->ID);
    row.readTested("start_time", occurrence->startTime);
    row.readTested("duration", occurrence->duration);
    return occurrence;
}

// Reads its columns with the same tests as readSchedule, leaving out the title, the owner and the
// like. A change to how a repeat column is read there has to be made here too, or the two records
// of one schedule differ; the stop time is the one exception.
std::shared_ptr<ScheduleWithOnlyRepeatInfo> SimpleODBCConverter::createScheduleWithOnlyRepeat(const Value& values)
{
    RowReader row(values);
    auto info = std::make_shared<ScheduleWithOnlyRepeatInfo>();
    row.read("id", info->ID);
    row.readTested("start_time", info->startTime);
    row.readTested("timezone", info->timezone);
    row.readTested("duration", info->duration);
    row.read("check_completed", info->checkCompleted);
    row.read("repeat_type", info->repeatType);
    row.read("repeat_finished", info->repeatFinished);
    // Unlike a whole schedule, a stop time of 0 stays the 1970 instant.
    row.readTested("repeat_stop_time", info->repeatStopTime);
    row.readTested("repeat_count", info->repeatCount);
    row.readTested("repeat_frequency", info->repeatFrequency);
    row.readTested("repeat_month", info->repeatMonth);
    row.readTested("repeat_monthday", info->repeatMonthDay);
    row.readTested("repeat_day", info->repeatDay);
    row.readTested("repeat_weekno", info->repeatWeekNumber);
    row.readTested("repeat_yearday", info->repeatYearDay);
    return info;
}

namespace {

// finish_time and deadline are tested, so NULL leaves them as a new Note has them; title, state
// and priority take whatever the column reads as.
template <class Row> std::shared_ptr<Note> readNote(const BasicRowReader<Row>& row)
{
    auto note = std::make_shared<Note>();
    row.read("id", note->ID);
    row.read("owner_id", note->ownerId);
    row.readTested("sync_state", note->syncState);
    row.read("created", note->created);
    row.read("modified", note->modified);
    row.read("title", note->title);
    row.read("state", note->state);
    row.read("priority", note->priority);
    row.readTested("finish_time", note->finishTime);
    row.readTested("deadline", note->deadline);
    row.readTested("tags", note->tags);
    row.readTested("folder_id", note->folderId);
    row.readTested("seq", note->seq);
    row.read("uuid", note->uuid);
    return note;
}

}

std::shared_ptr<Note> SimpleODBCConverter::createNote(const Value& values)
{
    return readNote(RowReader(values));
}

std::vector<std::shared_ptr<Note>> SimpleODBCConverter::createNotes(SqliteResultSet& rows)
{
    std::vector<std::shared_ptr<Note>> notes;
    BasicRowReader<ResultSetRow> row { ResultSetRow(rows) };
    while (rows.next())
        notes.push_back(readNote(row));
    return notes;
}

std::shared_ptr<OldNoteFolder> SimpleODBCConverter::createOldNoteFolder(const Value& values)
{
    RowReader row(values);
    auto folder = std::make_shared<OldNoteFolder>();
    row.readTested("id", folder->ID);
    // The notes store writes its folders with order_id and created; rows
    // of the older layout carry the order as oid.
    row.readTested(row.has("order_id") ? "order_id" : "oid", folder->orderId);
    // Asked for by name first, so a row that lacks the column keeps the creation value whatever a
    // missing column reads as.
    if (row.has("created"))
        row.readTested("created", folder->created);
    row.readTested("title", folder->title);
    row.readTested("passwd", folder->password);
    row.readTested("icon", folder->icon);
    return folder;
}

std::shared_ptr<OldNote> SimpleODBCConverter::createOldNote(const Value& values)
{
    RowReader row(values);
    auto note = std::make_shared<OldNote>();
    row.readTested("id", note->ID);
    if (auto text = RowReader::textOf(row["note"])) {
        // "work::buy milk" splits in two, tags "work" and content "buy milk"; "buy milk" stays one
        // chunk and becomes the content, with the tags untouched. The split has to give at least
        // one chunk even for an empty text, since chunks[0] is read without a test.
        auto chunks = componentsSeparatedByString(*text, "::");
        if (chunks.size() == 2) {
            note->tags = chunks[0];
            note->content = chunks[1];
        } else {
            note->content = chunks[0];
        }
    }
    row.readTested("pid", note->folderId);
    row.readTested("oid", note->orderId);
    return note;
}

std::shared_ptr<OldSchedule> SimpleODBCConverter::createOldSchedule(const Value& values)
{
    NSLog("dict : %@", values);
    RowReader row(values);
    auto schedule = std::make_shared<OldSchedule>();
    row.readTested("sid", schedule->sid);
    row.readTested("cid", schedule->cid);
    row.readTested("uid", schedule->uid);
    row.readTested("allday", schedule->allday);
    row.readTested("elen", schedule->elen);
    row.readTested("flag", schedule->flag);
    row.readTested("min", schedule->min);
    row.readTested("hour", schedule->hour);
    // Pairs the columns with the addresses of their fields so that one body serves the four. An
    // empty text counts as absent here, whereas readTested would store it as an empty value.
    for (auto [column, field] : { std::pair { "dom", &schedule->dom }, std::pair { "dow", &schedule->dow },
             std::pair { "month", &schedule->month }, std::pair { "year", &schedule->year } }) {
        auto text = RowReader::textOf(row[column]);
        if (text && !text->empty())
            *field = text;
    }
    row.readTested("type", schedule->type);
    row.readTested("note", schedule->note);
    // type has to be read before the dates, as it decides their calendar: "2010-08-15 09:30" is
    // day 15 of lunar month 8 when type is "lunar", and an ordinary date for another type. Without
    // a type both dates stay as created.
    if (schedule->type) {
        bool lunar = *schedule->type == "lunar";
        schedule->sdate = oldScheduleDate(row, "sdate", lunar);
        schedule->edate = oldScheduleDate(row, "edate", lunar);
    }
    return schedule;
}

std::shared_ptr<OldCalendar> SimpleODBCConverter::createOldCalendar(const Value& values)
{
    RowReader row(values);
    auto calendar = std::make_shared<OldCalendar>();
    // The old layout names the calendar's id cid, as its schedules do;
    // rows that carry only id are read from there.
    row.readTested(row.has("cid") ? "cid" : "id", calendar->ID);
    row.readTested("cname", calendar->title);
    row.readTested("desc", calendar->description);
    row.readTestedFlag("public", calendar->isPublic(), [&](bool on) { calendar->setPublic(on); });
    row.readTested("iname", calendar->imageName);
    return calendar;
}

// Each column is tested, so NULL keeps what a new CarInformation holds. Some fields are named
// apart from their columns: id goes to carId and only_today to showOnlyAtToday.
std::shared_ptr<CarInformation> SimpleODBCConverter::createCarInformation(const Value& values)
{
    RowReader row(values);
    auto car = std::make_shared<CarInformation>();
    row.readTested("id", car->carId);
    row.readTested("created", car->created);
    row.readTested("modified", car->modified);
    row.readTested("license_plates", car->licensePlates);
    row.readTested("description", car->description);
    row.readTested("owner_id", car->ownerId);
    row.readTested("icon_id", car->iconId);
    row.readTested("show_in_calendar", car->showInCalendar);
    row.readTested("only_today", car->showOnlyAtToday);
    return car;
}

std::shared_ptr<BirthdayBase> SimpleODBCConverter::createBirthdayBase(const Value& values)
{
    RowReader row(values);
    auto birthday = std::make_shared<BirthdayBase>();
    readBirthdayBaseColumns(row, *birthday);
    return birthday;
}

// The base columns are read first, through the same helper as createBirthdayBase, so both kinds
// get the same local midnight and a newly calculated next birthday. The columns read after it play
// no part in that calculation.
std::shared_ptr<Birthday> SimpleODBCConverter::createBirthday(const Value& values)
{
    RowReader row(values);
    auto birthday = std::make_shared<Birthday>();
    readBirthdayBaseColumns(row, *birthday);
    row.readTested("created", birthday->created);
    row.readTested("modified", birthday->modified);
    row.readTested("constellation", birthday->constellation);
    row.readTested("gender", birthday->gender);
    row.readTested("note", birthday->note);
    row.readTested("mobile", birthday->mobile);
    row.readTested("uuid", birthday->uuid);
    row.readTested("owner_id", birthday->ownerId);
    row.readTested("sync_state", birthday->syncState);
    row.readTested("show_in_calendar", birthday->showInCalendar);
    row.readTested("only_today", birthday->showOnlyAtToday);
    return birthday;
}

std::shared_ptr<BirthdayAlarm> SimpleODBCConverter::createBirthdayAlarm(const Value& values)
{
    RowReader row(values);
    auto alarm = std::make_shared<BirthdayAlarm>();
    readPluginAlarmColumns(row, *alarm);
    return alarm;
}

std::shared_ptr<PluginAlarm> SimpleODBCConverter::createPluginAlarm(const Value& values)
{
    RowReader row(values);
    auto alarm = std::make_shared<PluginAlarm>();
    readPluginAlarmColumns(row, *alarm);
    row.readTested("plugin", alarm->plugin);
    return alarm;
}

std::shared_ptr<Constellation> SimpleODBCConverter::createConstellation(const Value& values)
{
    RowReader row(values);
    auto person = std::make_shared<Constellation>();
    row.readTested("id", person->ID);
    row.readTested("created", person->created);
    row.readTested("modified", person->modified);
    row.readTested("name", person->name);
    row.readTested("xingzuo", person->xingzuo);
    row.readTested("birthday", person->birthday);
    row.readTested("show", person->show);
    row.readTested("userid", person->userId);
    row.readTested("sex", person->sex);
    row.readTested("flag", person->flag);
    return person;
}

// The description column becomes the record's name here, whereas createCarInformation keeps it as
// a description.
std::shared_ptr<SafePeriod> SimpleODBCConverter::createSafePeriod(const Value& values)
{
    RowReader row(values);
    auto settings = std::make_shared<SafePeriod>();
    row.readTested("id", settings->ID);
    row.readTested("created", settings->created);
    row.readTested("modified", settings->modified);
    row.readTested("description", settings->name);
    row.readTested("menstrual_cycle", settings->daysOfMenstrualCycle);
    row.readTested("menstrual_period", settings->daysOfMenstrualPeriod);
    row.readTested("last_menstrual_date", settings->lastMenstrualDate);
    row.readTested("show_in_calendar", settings->showInCalendar);
    row.readTested("only_today", settings->showOnlyAtToday);
    return settings;
}

std::shared_ptr<TrailNumberLimitCase> SimpleODBCConverter::createTrailNumberLimitCase(const Value& values)
{
    RowReader row(values);
    auto rule = std::make_shared<TrailNumberLimitCase>();
    row.readTested("id", rule->caseId);
    row.readTested("start_time", rule->startTime);
    row.readTested("end_time", rule->endTime);
    // The text goes through setContentWithString and not straight into a field, so readTested does
    // not fit. The test is written out instead, and on NULL the setter is not called at all,
    // unlike the flag setters of readTestedFlag.
    if (!row.isNull("content"))
        rule->setContentWithString(RowReader::textOf(row["content"]));
    row.readTested("case_type", rule->caseType);
    row.readTested("uuid", rule->uuid);
    return rule;
}

std::shared_ptr<TrailNumberLimitExcept> SimpleODBCConverter::createTrailNumberLimitExcept(const Value& values)
{
    RowReader row(values);
    auto except = std::make_shared<TrailNumberLimitExcept>();
    row.readTested("except_date", except->exceptDate);
    row.readTested("case_id", except->limitCaseId);
    row.readTested("id", except->ID);
    return except;
}

// Hands over the whole dictionary without a RowReader: initWithProperties decides how columns
// reach the fields, so the rules of read and readTested on NULL do not apply to the three festival
// records.
std::shared_ptr<FestivalItem> SimpleODBCConverter::createFestivalItem(const Value& row)
{
    return initWithProperties<FestivalItem>(row);
}

std::shared_ptr<FestivalDetail> SimpleODBCConverter::createFestivalDetail(const Value& row)
{
    return initWithProperties<FestivalDetail>(row);
}

std::shared_ptr<FestivalCategory> SimpleODBCConverter::createFestivalCategory(const Value& row)
{
    return initWithProperties<FestivalCategory>(row);
}

}
