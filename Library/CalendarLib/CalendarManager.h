#pragma once

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/Pinyin.h"
#include "Library/CalendarLib/RecordFields.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace daymark {

class ScheduleExpander;
struct LunarDate;

// The calendar store's entry point. Each instance holds its own managers
// of four files; the main and lunar queues behind them are the process-wide
// ones, so every instance sees the same data at once. Operations run their
// statements as one block on the main queue (dbManager.inDatabase) while
// the caller waits; a failed statement gives the operation's empty result.
class CalendarManager {
public:
    // The shared instance, made on first use and kept for the world's life.
    static CalendarManager& defaultManager();
    // A new instance of the caller's own (what init and defaultInit make).
    static std::shared_ptr<CalendarManager> defaultInit();

    // Connects, in this order, the main, common, contacts and lunar files;
    // their results are not looked at.
    CalendarManager();
    CalendarManager(const CalendarManager&) = delete;
    CalendarManager& operator=(const CalendarManager&) = delete;

    // A new UUID text: 36 characters, upper-case hexadecimal 8-4-4-4-12.
    static std::string createUUID();

    // Whether some schedule (calendar) row carries a state other than "O"
    // or NULL, i.e. waits to be synchronised.
    bool isNeedSyncSchedule() const;
    bool isNeedSyncCalendar() const;

    // Read by the life-list look-up under "schedules"; nothing in the
    // system sets it, so it stays an empty dictionary.
    const Value& lifeDic() const { return m_lifeDic; }
    void setLifeDic(Value lifeDic) { m_lifeDic = std::move(lifeDic); }

    // ---- Festival, almanac and pinyin look-ups --------------------------
    // (CalendarManagerFestivals.cpp, CalendarManagerPinyin.cpp)
    // They run on the caller's thread over this manager's direct connections
    // to common.sqlite and contacts.sqlite, one thread at a time on each
    // connection. A failed statement is logged and gives the empty result;
    // an unopened file gives it as well.

    // The festivals of the date's day in common.sqlite: dictionaries of
    // "id" and "name", of a Gregorian day, of the n-th (or last) weekday of
    // a month, or of a lunar day (a leap month counts as its number); then,
    // on the 29th of a 29-day twelfth lunar month, {"name": "除夕"}.
    ValueArray listFestival(NSDate date) const;
    // The almanac of the date's day: "y", "j", "c", "s", "ch", "zc", "ts"
    // to texts; empty when the day has no row, a NULL text leaves its key out.
    ValueDictionary almanacDictionary(NSDate date) const;
    // The days from startDate to endDate, both included, whose column "y"
    // (suits) or "j" (to avoid) holds the activity text: dictionaries of
    // "date" (the day at 0:00) and the seven almanac texts. Any other column
    // name gives an empty list.
    ValueArray luckyDaysArray(
        const std::string& column, const std::string& withCondition, NSDate startDate, NSDate endDate) const;
    // The entries of lifeDic's "schedules" whose "year", "month" and
    // "dayOfMonth" texts are the date's ("%d", "%02d", "%02d").
    ValueArray listLifeCalendar(NSDate date) const;

    // The pinyin of one character by its code ("4E2D"), or none.
    std::optional<std::string> translateEncodeWordToPinyin(const std::string& encodeWord) const;
    // Every character whose count is above 2, by its code.
    PinyinDictionary getPinyinDict() const;
    // The pinyin stored for a whole name (the first row of that exact
    // text), or none.
    std::optional<std::string> translatePhraseToPinyin(const std::string& phrase) const;
    // Add a name's pinyin to the contacts cache; false when the insert failed.
    bool savePhrase(const std::string& phrase, const std::string& pinyin) const;
    bool saveContactInfo(const std::string& phrase, const std::string& pinyin, const OptionalText& phone) const;
    // ---- end of the festival, almanac and pinyin look-ups ----------------

    // ---- Schedule exceptions (CalendarManagerChildRows.cpp) ----
    // Inserts the row; on success the record takes the new row's id, on
    // failure it keeps the id it had.
    bool createScheduleExcept(ScheduleExcept& except);
    // Puts the record under that schedule and inserts it; the record's own
    // id is left as it was.
    bool createScheduleExcept(ScheduleExcept& except, std::uint64_t relativeScheduleId);
    // Rewrites the row of the record's id with the record's values; a
    // record found in the table therefore leaves its row as it is.
    bool updateScheduleExcept(const ScheduleExcept& except);
    std::shared_ptr<ScheduleExcept> findScheduleExcept(std::uint64_t exceptId);
    ScheduleExceptList findExceptsOfSchedule(std::uint64_t scheduleId);
    std::vector<std::uint64_t> listAllScheduleExceptionIds();
    bool deleteScheduleExcept(std::uint64_t exceptId);
    bool deleteExceptsOfSchedule(std::uint64_t scheduleId);

    // ---- Schedule shares (CalendarManagerChildRows.cpp) ----
    // An absent sync or send state is stored as NULL. The id is taken only
    // after a successful insert.
    bool createScheduleShare(ScheduleShare& share);
    // Moves the record's modified time to now (whole milliseconds) and
    // rewrites every column but created.
    bool updateScheduleShare(ScheduleShare& share);
    bool deleteScheduleShare(std::uint64_t shareId);
    bool deleteScheduleShareOfSchedule(std::uint64_t scheduleId);
    // The share rows of one share step, in one transaction: with
    // `replacing`, in place of every share row the schedule has. False when
    // the store refused: nothing changed, and the records keep their ids.
    bool storeScheduleShares(std::uint64_t scheduleId, const ScheduleShareList& shares, bool replacing);
    // Marks the schedule's texted share rows (send state "F") as sent
    // ("S"), all or none in one transaction.
    bool markTextedSharesSent(std::uint64_t scheduleId);
    std::shared_ptr<ScheduleShare> findScheduleShare(std::uint64_t shareId);
    ScheduleShareList findScheduleSharesOfSchedule(std::uint64_t scheduleId);
    std::vector<std::uint64_t> listAllScheduleShareIds();
    std::vector<std::uint64_t> findSharedScheduleId();
    // Schedules with a share row created less than 24 hours ago.
    std::vector<std::uint64_t> findRecentSharedScheduleId();

    // ---- Schedule alarms (CalendarManagerChildRows.cpp) ----
    // A row counts as deleted when its sync_state is "D".
    bool createAlarm(Alarm& alarm);
    bool updateAlarm(const Alarm& alarm);
    std::shared_ptr<Alarm> findAlarm(std::uint64_t alarmId);
    // Every alarm row of the schedule, deleted ones included.
    AlarmList findAlarmsOfSchedule(std::uint64_t scheduleId);
    AlarmList findNotDeletedAlarmsOfSchedule(std::uint64_t scheduleId);
    // The same for many schedules in one statement, by schedule id; a
    // schedule without any has no entry.
    std::map<std::uint64_t, AlarmList> findNotDeletedAlarmsOfSchedules(const std::vector<std::uint64_t>& scheduleIds);
    // The first live alarm of the schedule with those minutes.
    std::shared_ptr<Alarm> findAlarmsOfSchedule(std::uint64_t scheduleId, std::int32_t beforeMinutes);
    std::vector<std::uint64_t> listAllScheduleAlarmIds();
    // The live alarm whose next_alarm is the earliest one after now.
    std::shared_ptr<Alarm> findLatestAlarm();
    bool deleteAlarm(std::uint64_t alarmId);
    bool deleteAlarmsOfSchedule(std::uint64_t scheduleId);
    // Marks the row "D"; it stays until deleted.
    bool removeAlarm(const Alarm& alarm);

    // ---- Calendars (CalendarManagerCalendars.cpp) ----
    // The title of the calendar that initCalendar makes.
    static constexpr const char* kDefaultCalendarTitle = "我的日历";

    // Makes the default calendar when no calendar outside "D" exists.
    void initCalendar();
    // A calendar made on this device: new uuid (written back into the
    // record), state "N" in the row. Ids are taken only after a
    // successful insert.
    bool createCalendar(Calendar& calendar);
    // A calendar received from the server, stored with its own uuid and
    // times; sync_state and display take the column defaults.
    bool syncCalendar(Calendar& calendar);
    // Inserts every calendar in one transaction; a failed row is skipped.
    // Whether the calendars were committed.
    bool saveCalendarWithArray(const CalendarList& calendars);
    std::shared_ptr<Calendar> findCalendar(std::uint64_t calendarId);
    std::shared_ptr<Calendar> findCalendarByUUID(const std::string& uuid);
    std::uint64_t getCalendarIdByUUID(const std::string& uuid);
    // Every row, "D" ones too; the owner does not narrow the list.
    CalendarList listCalendarByOwner(std::uint64_t ownerId);
    CalendarList listEditableCalendars();
    CalendarList listAllCalendars();
    std::vector<std::uint64_t> listAllCalendarIds();
    // An edit on this device: "N" stays "N", anything else becomes "U";
    // modified becomes now.
    bool updateCalendar(Calendar& calendar);
    // Rewrites the row with the record as it stands (state and modified
    // included), display excepted.
    bool modifyCalendar(const Calendar& calendar);
    bool updateCalendarDisplay(const Calendar& calendar);
    // Deletes a calendar still "N", marks any other "D"; its schedules stay.
    bool removeCalendar(std::uint64_t calendarId);
    bool deleteCalendar(std::uint64_t calendarId);
    bool deleteCalendarByOwner(std::uint64_t ownerId);
    // Deletes the "D" rows and clears the state of the others, of one owner
    // or (0) of every owner.
    void clearCalendar(std::uint64_t ownerId);
    void setScheduleCalendarId(std::uint64_t calendarId, const std::string& uuid);
    // "AND (calendar_id = 3 OR calendar_id = 8)" for the displayed
    // calendars 3 and 8; none when no calendar is displayed.
    std::optional<std::string> getDisplayedCalendarsQuerySql();
    // Fills the schedule's share count and its calendar's colour.
    void setScheduleProperties(const std::shared_ptr<Schedule>& schedule);
    // The same for a list, in two statements.
    void setPropertiesOfSchedules(const ScheduleList& schedules);
    void setScheduleShareCount(const ScheduleList& schedules);
    std::int32_t getScheduleShareCount(const Schedule& schedule);
    // Colours every schedule from the displayed calendars; a schedule whose
    // calendar is not among them ends without a colour. (The name's typo is
    // the callers'.)
    void setCalnedarColorForSchedules(const ScheduleList& schedules);
    void shareCalendar(const Calendar& calendar, std::uint64_t userID, std::int32_t acessType);
    void revokeCalendar(const Calendar& calendar, std::uint64_t userID);

    // ---- Schedules (CalendarManagerSchedules.cpp) ----
    // A schedule made on this device: new uuid, defaults, created and
    // modified now, state "N"; stored with its child rows.
    bool createSchedule(Schedule& schedule);
    // Stores the row and its child rows as the record stands, in one
    // transaction on the given database: either all of them are stored and
    // the records carry their new ids, or nothing is and every id is as it
    // was.
    bool createSchedule(Schedule& schedule, const DatabaseManager& database);
    // A schedule received from the server, stored as "O" with its own uuid.
    bool syncSchedule(Schedule& schedule);
    // The same for a schedule that came from elsewhere but is new to the
    // server too (a shared link): stored with its own uuid and the given
    // state, so that "N" has the next sync upload it.
    bool syncSchedule(Schedule& schedule, const std::string& syncState);
    // Stores several schedules made on this device in one transaction.
    // Whether every schedule was stored and the list committed.
    bool saveScheduleWithScheduleArray(const ScheduleList& schedules);
    // An edit on this device: "N" stays "N", anything else becomes "U".
    bool updateSchedule(Schedule& schedule);
    // Rewrites the row with the record's state ("u"/"n" upper-cased, none
    // stored as "O").
    bool modifySchedule(Schedule& schedule);
    // modifySchedule, then per pair of bits of updateType replaces (first
    // bit) or merges (second bit) the alarms (1, 2), exceptions (4, 8) and
    // shares (16, 32); all in one transaction. False when nothing was
    // written.
    bool updateSchedule(Schedule& schedule, std::int32_t updateType);
    // Sets the state of every listed schedule in one transaction. Ids are
    // integers or decimal texts; an empty list or an id that is not a
    // decimal number changes nothing and answers false.
    bool modifyScheduleSyncState(const OptionalText& syncState, const ValueArray& idArray);
    // The user's deletion: a schedule still "N" goes with its child rows
    // while no sync session of the schedules is open (SyncSessionMark),
    // any other is marked "D".
    bool removeSchedule(std::uint64_t scheduleId);
    // Deletes the schedule with its alarm, exception, user, share and
    // instance rows; true when every statement succeeded.
    bool deleteSchedule(std::uint64_t scheduleId);
    bool deleteScheduleOfCalendar(std::uint64_t calendarId);
    bool deleteFullCalendar(std::uint64_t calendarId);
    // After a complete sync: deletes the "D" rows with their child rows and
    // marks in step ("O" for an owner, NULL for owner 0) the rows that
    // already were in step and the rows this sync sent (sentIds). A row
    // edited while the sync ran keeps its letter for the next sync.
    // Whether the states were committed; when not, nothing changed.
    bool clearSchedule(std::uint64_t ownerId, const std::vector<std::uint64_t>& sentIds = {});

    // ---- Schedule queries (CalendarManagerScheduleQueries.cpp) ----
    // Only this one fills colour and share count.
    std::shared_ptr<Schedule> findSchedule(std::uint64_t scheduleId);
    // The stored ones of many schedules, as findSchedule reads each (colour
    // and share count filled), in three statements whatever their number;
    // in no particular order, ids not stored left out.
    ScheduleList findSchedules(const std::vector<std::uint64_t>& scheduleIds);
    // The stored state: a text, the null value for NULL, missing for no row.
    Value getScheduleSyncState(std::uint64_t scheduleId);
    // With its exceptions, alarms and shares (empty lists when none).
    std::shared_ptr<Schedule> findFullSchedule(std::uint64_t scheduleId);
    // A schedule as the sync sends it: with every child row, the uuid of
    // the calendar it is filed under, and the row's modified time in
    // milliseconds as stored, all read in one snapshot. None for no row.
    struct ScheduleForSync {
        std::shared_ptr<Schedule> schedule;
        std::int64_t modifiedMs { 0 };
    };
    std::optional<ScheduleForSync> findScheduleForSync(std::uint64_t scheduleId);
    // The same for several schedules at once, by id; ids without a row are
    // left out.
    std::map<std::uint64_t, ScheduleForSync> findSchedulesForSync(const std::vector<std::uint64_t>& scheduleIds);
    // A number that moves with every row written through the main queue,
    // by which every schedule write of the process goes (writes to other
    // tables move it too); none without a queue. While it stands still,
    // schedules read earlier are still as stored, with no look-up needed.
    std::optional<std::int64_t> scheduleChangeMark();
    std::shared_ptr<Schedule> findScheduleWithExceptions(std::uint64_t scheduleId);
    std::shared_ptr<Schedule> findScheduleByUUID(const std::string& uuid);
    std::uint64_t getScheduleIdByUUID(const std::string& uuid);
    // Title or description LIKE %keyword% (ASCII case ignored), "D" rows
    // left out.
    ScheduleList searchScheduleByKeyword(const std::string& keyword);
    std::vector<std::uint64_t> getScheduleIDsOfCalendar(std::uint64_t calendarId);
    // The schedules of a calendar; every schedule for 0.
    ScheduleList listSchedule(std::uint64_t calendarId);
    // Every schedule whatever the owner.
    ScheduleList listScheduleByOwner(std::uint64_t ownerId);
    std::vector<std::uint64_t> listAllScheduleIds();
    // The same without the rows marked deleted ("D") that wait for the
    // server: the schedules the user still has.
    std::vector<std::uint64_t> listAllUnRemoveScheduleIds();
    std::vector<std::uint64_t> listAllScheduleIDByOwner(std::uint64_t ownerId);
    // Schedules of the calendar starting at that millisecond, or between
    // the two (both included).
    ScheduleList listSchedule(std::uint64_t calendarId, const OptionalDate& atDate);
    ScheduleList listSchedule(std::uint64_t calendarId, const OptionalDate& fromeDate, const OptionalDate& toDate);

    // ---- Account data (CalendarManagerAccount.cpp) ----
    std::shared_ptr<Calendar> findPrimaryCalendar();
    bool updateScheduleSyncState(const OptionalText& syncState, std::uint64_t ownerId, std::uint64_t calendarId);
    // Every schedule row takes the values.
    bool updateAllRemainSchedule(const OptionalText& syncState, std::uint64_t ownerId, std::uint64_t calendarId,
        const OptionalText& calendarUuid);
    // A new uuid for every schedule; false when some row failed.
    bool updateAllScheduleUUID();
    // Empties the calendar and schedule tables with every child table and
    // restarts their ids.
    void cleanUserData();
    // Keeps the schedules of the primary calendar and those of its owner
    // that have a state, removes the rest with their child rows and every
    // calendar.
    void cleanUserDataWithLocalUserDataRemain();
    // Empties the child tables and marks every schedule "D".
    void cleanAccountScheduleData();

    // ---- Day index and expansion tables (CalendarManagerDayIndex.cpp,
    // CalendarManagerInstances.cpp) --------------------------------------
    //
    // The day index is the read-only table lunar_solar of the lunar file,
    // one row per day with running day, week and month counts; its queries
    // run on the lunar queue. The expansion chain matches the same rules in
    // the copy of the rows that DayIndex keeps in memory (when the store has
    // the lunar file). The expansion state (schedule_expand) and the
    // instances (schedule_instance) live in the main database.

    // Single days, by the date's year, month and day in the device's zone;
    // 0 when the table has no such day.
    std::int32_t findDateIdBySolarDate(NSDate date) const;
    std::int32_t findWeekCountSince1901(NSDate date) const;
    std::int32_t findLunarMonthCountSince1901(NSDate date) const;
    // The first day of that lunar year, month and day; the leap flag is not
    // looked at.
    std::int32_t findDateIdByLunarDate(const LunarDate& lunar) const;

    // The days from `from` to `toDate` (whole days, both inclusive; nil
    // `from` is open, nil `toDate` runs to the index's end) that match a
    // rule, in day order, each at alertHour:minute in the device's zone.
    // Gregorian rules go on after the table's last day (2050-01-22) through
    // DayIndex::kLastGregorianDay, worked out as the table's columns would
    // be; lunar rules end with the table.
    // maxLimit 0 is no limit; frequency f keeps every f-th day, week, month
    // or year counted from the start value (f = 0 matches nothing).
    //
    // Rule tokens may come from the server, friends and links: each is read
    // as a whole integer (weekdays 1-7, month days -31..31 where -1 is the
    // month's last day, lunar days 1-30, week-day items such as 2MON and
    // -1FRI); any other token is dropped, and only integers reach the
    // statement. A list whose tokens are all dropped matches no day. An
    // empty list matches no day, except in the yearly queries, where it
    // puts no condition on the day of the month.
    std::vector<NSDate> findDaysFromDate(OptionalDate from, OptionalDate toDate, std::int32_t maxLimit,
        std::int32_t frequency, std::int32_t startDay, std::int32_t alertHour, std::int32_t minute) const;
    std::vector<NSDate> findWeekDays(const std::vector<std::string>& weekDays, OptionalDate from,
        OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startWeek,
        std::int32_t alertHour, std::int32_t minute) const;
    std::vector<NSDate> findSolarMonthDays(const std::vector<std::string>& monthDays, OptionalDate from,
        OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startMonth,
        std::int32_t alertHour, std::int32_t minute) const;
    std::vector<NSDate> findSolarMonthWeekDay(const std::vector<std::string>& weekDays, OptionalDate from,
        OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startMonth,
        std::int32_t alertHour, std::int32_t minute) const;
    std::vector<NSDate> findSolarYearMonthWeekDay(std::int32_t month, const std::vector<std::string>& weekDays,
        OptionalDate from, OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency,
        std::int32_t startYear, std::int32_t alertHour, std::int32_t minute) const;
    std::vector<NSDate> findSolarYearMonthDay(std::int32_t month, const std::vector<std::string>& monthDays,
        OptionalDate from, OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency,
        std::int32_t startYear, std::int32_t alertHour, std::int32_t minute) const;
    std::vector<NSDate> findLunarMonthDay(const std::vector<std::string>& lunarDays, OptionalDate from,
        OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startMonth,
        std::int32_t alertHour, std::int32_t minute) const;
    // Once a lunar year: the regular month, or with beganInLeapMonth the
    // leap month that follows it in the years that have one.
    std::vector<NSDate> findLunarYearMonth(std::int32_t month, const std::vector<std::string>& lunarDays,
        OptionalDate from, OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency,
        std::int32_t startYear, std::int32_t alertHour, std::int32_t minute, bool beganInLeapMonth = false) const;

    // Expansion state, one row per expanded schedule. Create answers the
    // new row's id, 0 when the insert failed; the others whether their
    // statement ran.
    std::int64_t createScheduleExpander(const ScheduleExpander& expander) const;
    bool updateScheduleExpander(const ScheduleExpander& expander) const;
    std::shared_ptr<ScheduleExpander> getScheduleExpanderByScheduleId(std::uint64_t scheduleId) const;
    bool removeScheduleExpanderByScheduleId(std::uint64_t scheduleId) const;
    // Deletes the state of the record's schedule (its scheduleId).
    bool deleteScheduleExpander(const ScheduleExpander& expander) const;
    bool updateScheduleAlarmRegisterToDate(NSDate date, bool isAlarmFinished, std::uint64_t scheduleId) const;
    // The same for a pass over many schedules, in two statements: those
    // whose alarms are all registered and those that still have some ahead.
    bool updateSchedulesAlarmRegisterToDate(NSDate date, const std::vector<std::uint64_t>& finishedIds,
        const std::vector<std::uint64_t>& unfinishedIds) const;
    // The schedules whose expansion is not done and reaches only to before
    // the date: those whose instances must be made further before that
    // date can be shown or alarmed.
    std::vector<std::uint64_t> findScheduleIdsExpandedBefore(NSDate date) const;

    // Instances. The ids are stored whole, so that the delete by schedule
    // id finds every row of the schedule. The rows of one call are written
    // in one transaction: all of them, or none and false.
    bool removeScheduleExpandInstanceByScheduleId(std::uint64_t scheduleId) const;
    bool createScheduleInstances(std::uint64_t scheduleId, std::int64_t calendarId,
        const std::vector<NSDate>& timeStampArray) const;
    // The state rows and instances of many schedules in one transaction
    // (each state takes its new row id): all of them, or none and false.
    // One transaction for a thousand schedules writes the pages of the
    // instances' time index once, where a thousand would write them again
    // and again.
    // An expansion that replaces takes the place of the schedule's stored
    // state and instances (an update): instances whose time and calendar
    // stay are left untouched, moved ones are rewritten in place, and only
    // the surplus is deleted or added.
    struct StoredExpansion {
        ScheduleExpander* state { nullptr };
        std::int64_t calendarId { 0 };
        const std::vector<NSDate>* timeStamps { nullptr };
        bool replaces { false };
    };
    // indexesKept tells a chunk of a batch whose caller decided on the
    // indexes for the whole batch (below): whether they are there; none
    // lets the call decide for its own rows.
    bool createScheduleExpansions(
        const std::vector<StoredExpansion>& expansions, std::optional<bool> indexesKept = std::nullopt) const;
    // A batch written in chunks, each chunk through the call above: when
    // the batch is to bring at least as many instance rows as the table
    // holds, the instances' indexes are dropped before its first chunk and
    // made again from their stored definitions after its last, since sorting
    // once costs far less than placing each row in them in turn. (A process
    // that dies between the two finds them made again at the next start.)
    struct InstanceIndexes {
        std::vector<std::pair<std::string, std::string>> dropped;
    };
    InstanceIndexes dropInstanceIndexesForBulk(std::size_t expectedRows) const;
    bool restoreInstanceIndexes(const InstanceIndexes& indexes) const;

    // What a save from the schedule editor writes, all of it in one
    // transaction with one commit: the schedule's row (inserted with its
    // exceptions and shares when `isNew`, else rewritten), its alarms in
    // place of those stored (each takes the schedule's id and its new row
    // id), its expansion (whose state takes the schedule's id) and the date
    // of its alarms' registration. A refusal anywhere stores nothing of it
    // and leaves the records' ids as they were.
    struct EditorSaveRows {
        Schedule* schedule { nullptr };
        bool isNew { false };
        // A schedule that came whole from elsewhere (a shared link): when
        // new, it keeps its UUID, dates and sync state; when it replaces a
        // stored one, its exceptions and shares replace the stored ones too.
        bool incoming { false };
        // An incoming schedule that replaces a stored one keeps the state
        // it carries (the server's version is in step) rather than being
        // marked as edited here.
        bool keepsState { false };
        std::vector<Alarm>* alarms { nullptr };
        // None: the rule gives no expansion to store.
        ScheduleExpander* state { nullptr };
        const std::vector<NSDate>* timeStamps { nullptr };
        NSDate registeredAt;
        bool alarmFinished { false };
    };
    bool storeEditorSave(const EditorSaveRows& rows);

    // ---- end of day index and expansion tables ------------------------

    // ---- Instance queries of the views (CalendarManagerInstanceQueries.cpp) ----
    // The stored instances of the displayed calendars (shown, not deleted)
    // from the date part of `from` to the date part of `toDate`, both
    // included; empty when no calendar is displayed. For the schedules whose
    // stored instances end before the range's end, the occurrences beyond
    // what is stored are computed in memory from their expansion state and
    // given with the rows (nothing is stored, no lock of the engine taken).

    // One schedule per instance, its start the instance's, with calendar
    // colour and share count; by instance time.
    ScheduleList findContainScheduleDate3(NSDate from, NSDate toDate);
    // Occurrences (type 1: id, start, all-day flag); by instance time.
    UnifiedEventList findContainScheduleDateAsUnifiedEvent(NSDate from, NSDate toDate);
    // Occurrences (id and start); by instance time.
    ScheduleWithOnlyDateList findContainScheduleDate2(NSDate from, NSDate toDate);
    // The occurrences of one schedule, in the order of the rows.
    ScheduleWithOnlyDateList findInstanceOfSchedule(std::uint64_t scheduleId, NSDate from, NSDate toDate);
    // The stored schedule of each occurrence in order; occurrences whose
    // schedule is gone are skipped.
    ScheduleList getScheduleFromScheduleWithOnlyDateArray(const ScheduleWithOnlyDateList& occurrences);

    // ---- Registration queries (CalendarManagerRegistration.cpp) ----
    // The stored instances of a schedule from 00:00 today up to toDate (both
    // included), or from now on, with the schedule's title and all-day flag;
    // a schedule row that is gone gives none.
    ScheduleForRegisterAlarmList findUnRegisterAlarmOfSchedule(std::uint64_t scheduleId, NSDate toDate);
    ScheduleForRegisterAlarmList findUnRegisterAlarmOfSchedule(std::uint64_t scheduleId);
    // The first form for many schedules in one statement, by schedule id,
    // each schedule's instances by time.
    std::map<std::uint64_t, ScheduleForRegisterAlarmList> findUnRegisterAlarmOfSchedules(
        const std::vector<std::uint64_t>& scheduleIds, NSDate toDate);
    // Every schedule with an expansion row; the date does not narrow it.
    std::vector<std::uint64_t> findUnRegisterScheduleIdSinceDate(NSDate date);
    // The schedules whose last registration is not after now.
    std::vector<std::uint64_t> findUnRegisterScheduleId();
    // The distinct non-empty locations of schedules not marked deleted.
    std::vector<std::string> findAllScheduleLocationList();

    DatabaseManager dbManager;
    DatabaseManager commonDB;
    DatabaseManager contactDB;
    DatabaseManager lunarSolarTableDB;

private:
    bool mainTableHasRow(const char* sql) const;
    // The state rows and instances of the expansions, inside the caller's
    // transaction; the states' new row ids in order.
    static bool writeScheduleExpansions(SqliteDatabase& db, const std::vector<StoredExpansion>& expansions,
        std::optional<bool> indexesKept, std::vector<std::int64_t>& stateIds);

    Value m_lifeDic { ValueDictionary {} };
};

}
