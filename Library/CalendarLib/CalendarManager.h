#pragma once

#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/RecordFields.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <string>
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

    // ---- Day index and expansion tables (CalendarManagerDayIndex.cpp,
    // CalendarManagerInstances.cpp) --------------------------------------
    //
    // The day index is the read-only table lunar_solar of the lunar file,
    // one row per day with running day, week and month counts; its queries
    // run on the lunar queue. The expansion state (schedule_expand) and the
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
    // `from` is open, nil `toDate` runs to the table's end) that match a
    // rule, in day order, each at alertHour:minute in the device's zone.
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
    std::vector<NSDate> findLunarYearMonth(std::int32_t month, const std::vector<std::string>& lunarDays,
        OptionalDate from, OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency,
        std::int32_t startYear, std::int32_t alertHour, std::int32_t minute) const;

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

    // Instances. The ids are stored whole, so that the delete by schedule
    // id finds every row of the schedule. The rows of one call are written
    // in one transaction: all of them, or none and false.
    bool removeScheduleExpandInstanceByScheduleId(std::uint64_t scheduleId) const;
    bool createScheduleInstances(std::uint64_t scheduleId, std::int64_t calendarId,
        const std::vector<NSDate>& timeStampArray) const;

    // ---- end of day index and expansion tables ------------------------

    DatabaseManager dbManager;
    DatabaseManager commonDB;
    DatabaseManager contactDB;
    DatabaseManager lunarSolarTableDB;

private:
    bool mainTableHasRow(const char* sql) const;

    Value m_lifeDic { ValueDictionary {} };
};

}
