#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace daymark {

class Value;
class SqliteResultSet;
class Calendar;
class Schedule;
class ScheduleExcept;
class ScheduleShare;
class Alarm;
class User;
class ScheduleExpander;
class ScheduleWithOnlyDate;
class ScheduleWithOnlyRepeatInfo;
class Note;
class OldNoteFolder;
class OldNote;
class OldSchedule;
class OldCalendar;
class CarInformation;
class BirthdayBase;
class Birthday;
class BirthdayAlarm;
class PluginAlarm;
class Constellation;
class SafePeriod;
class TrailNumberLimitCase;
class TrailNumberLimitExcept;
class FestivalItem;
class FestivalDetail;
class FestivalCategory;

// Turns one query row (a dictionary from column name to value, as
// SqliteResultSet::resultDictionary gives it) into one new record.
//
// Each converter starts from the record's creation values and reads its
// columns. Readings: integers as signed 64 bits (a narrower field keeps the
// low bits), flags as "non-zero", times as milliseconds since 1970, texts
// as they are. Some columns are read only when they do not hold NULL, so
// that the record keeps its creation value; every other column holding
// NULL reads as no value (0, NO, no text, or 1970-01-01 for a time), and
// so does a column that the row does not have at all.
class SimpleODBCConverter {
public:
    static std::shared_ptr<Calendar> createCalendar(const Value& row);
    static std::shared_ptr<Schedule> createSchedule(const Value& row);
    // Every remaining row of the result set, read in place; `finish`, when
    // given, completes each schedule while its row is still the current one
    // (with columns of a join, say).
    static std::vector<std::shared_ptr<Schedule>> createSchedules(
        SqliteResultSet& rows, const std::function<void(Schedule&)>& finish = {});
    static std::shared_ptr<ScheduleExcept> createScheduleExcept(const Value& row);
    static std::shared_ptr<ScheduleShare> createScheduleShare(const Value& row);
    static std::shared_ptr<Alarm> createAlarm(const Value& row);
    // A schedule's child rows, every remaining row of the result set read
    // in place, each as its single-row reader reads it.
    static std::vector<std::shared_ptr<ScheduleExcept>> createScheduleExcepts(SqliteResultSet& rows);
    static std::vector<std::shared_ptr<ScheduleShare>> createScheduleShares(SqliteResultSet& rows);
    static std::vector<std::shared_ptr<Alarm>> createAlarms(SqliteResultSet& rows);
    static std::shared_ptr<User> createUser(const Value& row);
    static std::shared_ptr<ScheduleExpander> createScheduleExpander(const Value& row);
    static std::shared_ptr<ScheduleWithOnlyDate> createScheduleWithOnlyDate(const Value& row);
    static std::shared_ptr<ScheduleWithOnlyRepeatInfo> createScheduleWithOnlyRepeat(const Value& row);

    static std::shared_ptr<Note> createNote(const Value& row);
    // Every remaining row of a note query, each as createNote reads it,
    // taken from the result set in place rather than through a dictionary
    // per row (the note lists are read in thousands).
    static std::vector<std::shared_ptr<Note>> createNotes(SqliteResultSet& rows);
    // The row holds the folder's password: nothing of it is logged.
    static std::shared_ptr<OldNoteFolder> createOldNoteFolder(const Value& row);
    static std::shared_ptr<OldNote> createOldNote(const Value& row);
    static std::shared_ptr<OldSchedule> createOldSchedule(const Value& row);
    static std::shared_ptr<OldCalendar> createOldCalendar(const Value& row);

    static std::shared_ptr<CarInformation> createCarInformation(const Value& row);
    static std::shared_ptr<BirthdayBase> createBirthdayBase(const Value& row);
    static std::shared_ptr<Birthday> createBirthday(const Value& row);
    static std::shared_ptr<BirthdayAlarm> createBirthdayAlarm(const Value& row);
    static std::shared_ptr<PluginAlarm> createPluginAlarm(const Value& row);
    static std::shared_ptr<Constellation> createConstellation(const Value& row);
    static std::shared_ptr<SafePeriod> createSafePeriod(const Value& row);
    static std::shared_ptr<TrailNumberLimitCase> createTrailNumberLimitCase(const Value& row);
    static std::shared_ptr<TrailNumberLimitExcept> createTrailNumberLimitExcept(const Value& row);

    // Festival records are filled by their declared properties, matching
    // column names to field names without regard to case.
    static std::shared_ptr<FestivalItem> createFestivalItem(const Value& row);
    static std::shared_ptr<FestivalDetail> createFestivalDetail(const Value& row);
    static std::shared_ptr<FestivalCategory> createFestivalCategory(const Value& row);
};

}
