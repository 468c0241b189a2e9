// The range queries of the calendar views over the stored instances of the
// displayed calendars, and the schedules of a list of occurrences.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "Library/CalendarLib/UnifiedEvent.h"

namespace daymark {

using namespace store;

namespace {

constexpr const char* kDisplayedCalendars
    = "SELECT * FROM calendar where display = 1 AND (sync_state!=? or sync_state is null)";

// The bounds of a range: the date parts of both dates, in milliseconds.
struct Bounds {
    std::int64_t from;
    std::int64_t to;
};

Bounds boundsOf(NSDate from, NSDate toDate)
{
    return { toMilliSecond(getDatePart(from)), toMilliSecond(getDatePart(toDate)) };
}

// The bounds of a range once every schedule's instances reach its end.
Bounds expandedBoundsOf(NSDate from, NSDate toDate)
{
    const Bounds bounds = boundsOf(from, toDate);
    ScheduleRepeatExpandV2::getDefaultExpander().resumeAllScheduleExpand(dateFromMilliSecond(bounds.to));
    return bounds;
}

// The stored instances of a range joined to their schedules, selected
// after "select <columns> ".
constexpr const char* kInstancesWithSchedules
    = "from schedule_instance inner join schedule on schedule.id = schedule_instance.schedule_id where "
      "schedule_instance.time_stamp >= ? and schedule_instance.time_stamp <= ? ";

// " AND ( <column> = ? OR <column> = ? )" over the displayed calendars,
// their ids appended to the arguments; none when no calendar is displayed.
std::optional<std::string> displayedCalendarClause(SqliteDatabase& db, const char* column, SqlArguments& arguments)
{
    const auto ids = idColumn(db, kDisplayedCalendars, "id", { Value("D") });
    if (ids.empty())
        return std::nullopt;
    std::string clause = " AND (";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        clause += std::string(i == 0 ? " " : " OR ") + column + " = ? ";
        arguments.push_back(idArg(ids[i]));
    }
    return clause + ")";
}

// Runs select + calendar clause + order over the range and hands the
// result set to `take`; nothing when no calendar is displayed.
template <class Take>
void withInstanceRows(const DatabaseManager& main, std::string select, SqlArguments arguments,
    const char* calendarColumn, const char* order, Take&& take)
{
    main.inDatabase([&](SqliteDatabase& db) {
        const auto clause = displayedCalendarClause(db, calendarColumn, arguments);
        if (!clause)
            return;
        auto rows = db.executeQuery(select + *clause + order, arguments);
        take(rows);
    });
}

// The same, handing each row to `take`.
template <class Take>
void eachInstanceRow(const DatabaseManager& main, std::string select, SqlArguments arguments,
    const char* calendarColumn, const char* order, Take&& take)
{
    withInstanceRows(main, std::move(select), std::move(arguments), calendarColumn, order, [&](SqliteResultSet& rows) {
        while (rows.next())
            take(rows);
    });
}

// The occurrences of a range in the displayed calendars, by time.
constexpr const char* kMonthOccurrences
    = "SELECT schedule_id, time_stamp FROM schedule_instance WHERE time_stamp >= ? AND time_stamp <= ? AND "
      "calendar_id IN (SELECT id FROM calendar WHERE display = 1 AND (sync_state != ? OR sync_state IS NULL)) "
      "ORDER BY time_stamp";

constexpr const char* kInstanceColumn = "schedule_instance.calendar_id";
constexpr const char* kPlainColumn = "calendar_id";

std::shared_ptr<ScheduleWithOnlyDate> occurrenceOfRow(SqliteResultSet& rows)
{
    auto occurrence = std::make_shared<ScheduleWithOnlyDate>();
    occurrence->ID = static_cast<std::uint64_t>(rows.longLongIntForColumn("schedule_id"));
    occurrence->startTime = dateFromMilliSecond(rows.longLongIntForColumn("time_stamp"));
    return occurrence;
}

}

ScheduleList CalendarManager::findContainScheduleDate3(NSDate from, NSDate toDate)
{
    const Bounds bounds = expandedBoundsOf(from, toDate);
    ScheduleList schedules;
    withInstanceRows(dbManager,
        std::string("select schedule.*,schedule_instance.time_stamp ") + kInstancesWithSchedules,
        { bounds.from, bounds.to }, kInstanceColumn, " order by schedule_instance.time_stamp ", [&](SqliteResultSet& rows) {
            // Each schedule starts at its instance's time.
            schedules = SimpleODBCConverter::createSchedules(rows, [&](Schedule& schedule) {
                schedule.startTime = dateFromMilliSecond(rows.longLongIntForColumn("time_stamp"));
            });
        });
    setCalnedarColorForSchedules(schedules);
    setScheduleShareCount(schedules);
    return schedules;
}

UnifiedEventList CalendarManager::findContainScheduleDateAsUnifiedEvent(NSDate from, NSDate toDate)
{
    const Bounds bounds = expandedBoundsOf(from, toDate);
    UnifiedEventList events;
    eachInstanceRow(dbManager,
        std::string("select schedule.allday_event,schedule_instance.schedule_id, schedule_instance.time_stamp ")
            + kInstancesWithSchedules,
        { bounds.from, bounds.to }, kInstanceColumn, " order by schedule_instance.time_stamp ", [&](SqliteResultSet& rows) {
            auto event = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeSchedule);
            event->ID = static_cast<std::uint64_t>(rows.longLongIntForColumn("schedule_id"));
            event->startTime = dateFromMilliSecond(rows.longLongIntForColumn("time_stamp"));
            event->allDayEvent = rows.intForColumn("allday_event") != 0;
            events.push_back(std::move(event));
        });
    return events;
}

ScheduleWithOnlyDateList CalendarManager::findContainScheduleDate2(NSDate from, NSDate toDate)
{
    const Bounds bounds = expandedBoundsOf(from, toDate);
    ScheduleWithOnlyDateList occurrences;
    dbManager.inDatabase([&](SqliteDatabase& db) {
        // One text whatever calendars are shown, so the connection keeps the
        // statement compiled; the time index holds the calendar and the
        // schedule too, so the range is read from the index alone, in order.
        auto rows = db.executeQuery(kMonthOccurrences, { bounds.from, bounds.to, Value("D") });
        while (rows.next()) {
            auto occurrence = std::make_shared<ScheduleWithOnlyDate>();
            occurrence->ID = static_cast<std::uint64_t>(rows.integerForColumnIndex(0).value_or(0));
            occurrence->startTime = dateFromMilliSecond(rows.integerForColumnIndex(1).value_or(0));
            occurrences.push_back(std::move(occurrence));
        }
    });
    return occurrences;
}

ScheduleWithOnlyDateList CalendarManager::findInstanceOfSchedule(std::uint64_t scheduleId, NSDate from, NSDate toDate)
{
    const Bounds bounds = boundsOf(from, toDate);
    ScheduleRepeatExpandV2::getDefaultExpander().resumeScheduleExpand(scheduleId, dateFromMilliSecond(bounds.to));
    ScheduleWithOnlyDateList occurrences;
    eachInstanceRow(dbManager,
        "select schedule_id,time_stamp  from schedule_instance where schedule_id=? and time_stamp >= ? and "
        "time_stamp <= ? ",
        { idArg(scheduleId), bounds.from, bounds.to }, kPlainColumn, "",
        [&](SqliteResultSet& rows) { occurrences.push_back(occurrenceOfRow(rows)); });
    return occurrences;
}

ScheduleList CalendarManager::getScheduleFromScheduleWithOnlyDateArray(const ScheduleWithOnlyDateList& occurrences)
{
    return dbManager.inDatabase(ScheduleList {}, [&](SqliteDatabase& db) {
        ScheduleList schedules;
        for (const auto& occurrence : occurrences) {
            if (auto schedule = firstRow(db, "SELECT * FROM schedule WHERE id=?", { idArg(occurrence->ID) },
                    &SimpleODBCConverter::createSchedule))
                schedules.push_back(std::move(schedule));
        }
        return schedules;
    });
}

}
