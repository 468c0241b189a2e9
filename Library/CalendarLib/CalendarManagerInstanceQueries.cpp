// The range queries of the calendar views over the stored instances of the
// displayed calendars, and the schedules of a list of occurrences.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "Library/CalendarLib/UnifiedEvent.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_map>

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

// A schedule of a displayed calendar whose stored instances end before a
// range's end, with its exceptions and its expansion state.
struct UnstoredSeries {
    std::shared_ptr<Schedule> schedule;
    ScheduleExpander state;
};

constexpr const char* kUnfinishedSeries
    = "SELECT schedule_expand.expand_to_date AS expand_reach, schedule_expand.instance_count AS expand_count, "
      "schedule.* FROM schedule_expand INNER JOIN schedule ON schedule.id = schedule_expand.schedule_id "
      "WHERE schedule_expand.is_done = 0 AND schedule_expand.expand_to_date < ? AND schedule.calendar_id IN "
      "(SELECT id FROM calendar WHERE display = 1 AND (sync_state != ? OR sync_state IS NULL))";
constexpr const char* kExceptionsOfUnfinishedSeries
    = "SELECT * FROM schedule_exception WHERE schedule_id IN "
      "(SELECT schedule_id FROM schedule_expand WHERE is_done = 0 AND expand_to_date < ?)";

// The series of displayed calendars (or the one schedule) whose stored
// instances end before `to`; read in the block that reads the stored rows.
std::vector<UnstoredSeries> unstoredSeriesBefore(
    SqliteDatabase& db, std::int64_t to, std::optional<std::uint64_t> scheduleId = std::nullopt)
{
    std::vector<UnstoredSeries> series;
    std::string sql = kUnfinishedSeries;
    SqlArguments arguments { to, Value("D") };
    if (scheduleId) {
        sql += " AND schedule.id = ?";
        arguments.push_back(idArg(*scheduleId));
    }
    std::vector<ScheduleExpander> states;
    auto rows = db.executeQuery(sql, arguments);
    const auto schedules = SimpleODBCConverter::createSchedules(rows, [&](Schedule& schedule) {
        ScheduleExpander state;
        state.scheduleId = schedule.ID;
        state.expandToDate = dateFromMilliSecond(rows.longLongIntForColumn("expand_reach"));
        state.instanceCount = rows.intForColumn("expand_count");
        states.push_back(state);
    });
    if (schedules.empty())
        return series;
    std::unordered_map<std::uint64_t, std::size_t> byId;
    for (std::size_t i = 0; i < schedules.size(); ++i) {
        byId.emplace(schedules[i]->ID, i);
        series.push_back({ schedules[i], states[i] });
    }
    auto exceptions = db.executeQuery(kExceptionsOfUnfinishedSeries, { to });
    for (auto& except : SimpleODBCConverter::createScheduleExcepts(exceptions)) {
        if (auto found = byId.find(except->scheduleId); found != byId.end())
            series[found->second].schedule->except.push_back(std::move(except));
    }
    return series;
}

// One occurrence of a range that no row holds yet.
struct UnstoredOccurrence {
    const Schedule* schedule { nullptr };
    NSDate start;
};

// The occurrences of the series within the range, computed from their
// states past what is stored, by time. A date that a row holds already (a
// pass stored between reading the states and the rows) is left out.
template <class StoredTimes>
std::vector<UnstoredOccurrence> unstoredOccurrencesOf(
    const std::vector<UnstoredSeries>& series, const Bounds& bounds, StoredTimes&& storedTimesOf)
{
    std::vector<UnstoredOccurrence> occurrences;
    if (series.empty())
        return occurrences;
    const auto& engine = ScheduleRepeatExpandV2::getDefaultExpander();
    const NSDate from = dateFromMilliSecond(bounds.from);
    const NSDate to = dateFromMilliSecond(bounds.to);
    for (const auto& entry : series) {
        const std::vector<NSDate> dates = engine.datesBeyondStoredReach(*entry.schedule, entry.state, from, to);
        if (dates.empty())
            continue;
        const std::set<std::int64_t>& stored = storedTimesOf(entry.schedule->ID);
        for (const NSDate date : dates) {
            if (!stored.contains(toMilliSecond(date)))
                occurrences.push_back({ entry.schedule.get(), date });
        }
    }
    std::stable_sort(occurrences.begin(), occurrences.end(),
        [](const UnstoredOccurrence& a, const UnstoredOccurrence& b) { return a.start < b.start; });
    return occurrences;
}

// The stored times of each schedule among the rows, for the series only.
class StoredTimesOfSeries {
public:
    explicit StoredTimesOfSeries(const std::vector<UnstoredSeries>& series)
    {
        for (const auto& entry : series)
            m_times.emplace(entry.schedule->ID, std::set<std::int64_t> {});
    }
    void add(std::uint64_t scheduleId, std::int64_t time)
    {
        if (auto found = m_times.find(scheduleId); found != m_times.end())
            found->second.insert(time);
    }
    const std::set<std::int64_t>& operator()(std::uint64_t scheduleId) const { return m_times.at(scheduleId); }

private:
    std::unordered_map<std::uint64_t, std::set<std::int64_t>> m_times;
};

// The stored items and the computed ones in one list by time, stored ones
// first among equal times.
template <class List, class Make>
List mergedByTime(List stored, const std::vector<UnstoredOccurrence>& unstored, Make&& make)
{
    if (unstored.empty())
        return stored;
    List computed;
    computed.reserve(unstored.size());
    for (const auto& occurrence : unstored)
        computed.push_back(make(occurrence));
    List all;
    all.reserve(stored.size() + computed.size());
    std::merge(stored.begin(), stored.end(), computed.begin(), computed.end(), std::back_inserter(all),
        [](const auto& a, const auto& b) { return *a->startTime < *b->startTime; });
    return all;
}

std::shared_ptr<ScheduleWithOnlyDate> occurrenceRecord(const UnstoredOccurrence& occurrence)
{
    auto record = std::make_shared<ScheduleWithOnlyDate>();
    record->ID = occurrence.schedule->ID;
    record->startTime = occurrence.start;
    return record;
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

// Where a range query reads the series whose stored instances end before
// its end (the one schedule's, for a query of one schedule).
struct SeriesRead {
    std::vector<UnstoredSeries>* series { nullptr };
    std::optional<std::uint64_t> scheduleId;
    std::int64_t to { 0 };
};

// Runs select + calendar clause + order over the range and hands the
// result set to `take`; nothing when no calendar is displayed. The series
// are read in the same block, before the rows.
template <class Take>
void withInstanceRows(const DatabaseManager& main, std::string select, SqlArguments arguments,
    const char* calendarColumn, const char* order, const SeriesRead& read, Take&& take)
{
    main.inDatabase([&](SqliteDatabase& db) {
        const auto clause = displayedCalendarClause(db, calendarColumn, arguments);
        if (!clause)
            return;
        *read.series = unstoredSeriesBefore(db, read.to, read.scheduleId);
        auto rows = db.executeQuery(select + *clause + order, arguments);
        take(rows);
    });
}

// The same, handing each row to `take`.
template <class Take>
void eachInstanceRow(const DatabaseManager& main, std::string select, SqlArguments arguments,
    const char* calendarColumn, const char* order, const SeriesRead& read, Take&& take)
{
    withInstanceRows(main, std::move(select), std::move(arguments), calendarColumn, order, read,
        [&](SqliteResultSet& rows) {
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

// Each query answers the stored instances of the range and, for the series
// whose stored instances end before the range's end, their occurrences
// beyond that computed in memory: a view's range far ahead is answered at
// once, without storing years of instances on the view's thread.

ScheduleList CalendarManager::findContainScheduleDate3(NSDate from, NSDate toDate)
{
    const Bounds bounds = boundsOf(from, toDate);
    ScheduleList schedules;
    std::vector<UnstoredSeries> series;
    withInstanceRows(dbManager,
        std::string("select schedule.*,schedule_instance.time_stamp ") + kInstancesWithSchedules,
        { bounds.from, bounds.to }, kInstanceColumn, " order by schedule_instance.time_stamp ",
        SeriesRead { &series, std::nullopt, bounds.to }, [&](SqliteResultSet& rows) {
            // Each schedule starts at its instance's time.
            schedules = SimpleODBCConverter::createSchedules(rows, [&](Schedule& schedule) {
                schedule.startTime = dateFromMilliSecond(rows.longLongIntForColumn("time_stamp"));
            });
        });
    StoredTimesOfSeries stored(series);
    for (const auto& schedule : schedules)
        stored.add(schedule->ID, toMilliSecond(*schedule->startTime));
    schedules = mergedByTime(std::move(schedules), unstoredOccurrencesOf(series, bounds, stored),
        [](const UnstoredOccurrence& occurrence) {
            auto schedule = std::make_shared<Schedule>(*occurrence.schedule);
            // As a row gives it: without its child rows.
            schedule->except.clear();
            schedule->startTime = occurrence.start;
            return schedule;
        });
    setCalnedarColorForSchedules(schedules);
    setScheduleShareCount(schedules);
    return schedules;
}

UnifiedEventList CalendarManager::findContainScheduleDateAsUnifiedEvent(NSDate from, NSDate toDate)
{
    const Bounds bounds = boundsOf(from, toDate);
    UnifiedEventList events;
    std::vector<UnstoredSeries> series;
    eachInstanceRow(dbManager,
        std::string("select schedule.allday_event,schedule_instance.schedule_id, schedule_instance.time_stamp ")
            + kInstancesWithSchedules,
        { bounds.from, bounds.to }, kInstanceColumn, " order by schedule_instance.time_stamp ",
        SeriesRead { &series, std::nullopt, bounds.to }, [&](SqliteResultSet& rows) {
            auto event = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeSchedule);
            event->ID = static_cast<std::uint64_t>(rows.longLongIntForColumn("schedule_id"));
            event->startTime = dateFromMilliSecond(rows.longLongIntForColumn("time_stamp"));
            event->allDayEvent = rows.intForColumn("allday_event") != 0;
            events.push_back(std::move(event));
        });
    StoredTimesOfSeries stored(series);
    for (const auto& event : events)
        stored.add(event->ID, toMilliSecond(*event->startTime));
    return mergedByTime(
        std::move(events), unstoredOccurrencesOf(series, bounds, stored), [](const UnstoredOccurrence& occurrence) {
            auto event = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeSchedule);
            event->ID = occurrence.schedule->ID;
            event->startTime = occurrence.start;
            event->allDayEvent = occurrence.schedule->allDayEvent;
            return event;
        });
}

ScheduleWithOnlyDateList CalendarManager::findContainScheduleDate2(NSDate from, NSDate toDate)
{
    const Bounds bounds = boundsOf(from, toDate);
    ScheduleWithOnlyDateList occurrences;
    std::vector<UnstoredSeries> series;
    dbManager.inDatabase([&](SqliteDatabase& db) {
        series = unstoredSeriesBefore(db, bounds.to);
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
    StoredTimesOfSeries stored(series);
    for (const auto& occurrence : occurrences)
        stored.add(occurrence->ID, toMilliSecond(*occurrence->startTime));
    return mergedByTime(std::move(occurrences), unstoredOccurrencesOf(series, bounds, stored), &occurrenceRecord);
}

ScheduleWithOnlyDateList CalendarManager::findInstanceOfSchedule(std::uint64_t scheduleId, NSDate from, NSDate toDate)
{
    const Bounds bounds = boundsOf(from, toDate);
    ScheduleWithOnlyDateList occurrences;
    std::vector<UnstoredSeries> series;
    eachInstanceRow(dbManager,
        "select schedule_id,time_stamp  from schedule_instance where schedule_id=? and time_stamp >= ? and "
        "time_stamp <= ? ",
        { idArg(scheduleId), bounds.from, bounds.to }, kPlainColumn, "",
        SeriesRead { &series, scheduleId, bounds.to },
        [&](SqliteResultSet& rows) { occurrences.push_back(occurrenceOfRow(rows)); });
    StoredTimesOfSeries stored(series);
    for (const auto& occurrence : occurrences)
        stored.add(occurrence->ID, toMilliSecond(*occurrence->startTime));
    // The rows come as the database gives them; the computed ones follow.
    for (const auto& occurrence : unstoredOccurrencesOf(series, bounds, stored))
        occurrences.push_back(occurrenceRecord(occurrence));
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
