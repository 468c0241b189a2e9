// The queries that feed the alarm registrars: a schedule's stored instances
// in a window, the schedules of a pass over all, and the usual locations of
// the schedule editor.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LightScheduleRecords.h"

namespace daymark {

namespace {

// The join of a schedule and its instances; the window is added by the
// caller.
constexpr const char* kInstancesOfSchedule
    = "SELECT schedule.id AS id, schedule.title AS title, schedule.allday_event AS allday_event, "
      "schedule_instance.time_stamp AS time_stamp FROM schedule INNER JOIN schedule_instance "
      "ON schedule.id = schedule_instance.schedule_id WHERE schedule.id = ? AND schedule_instance.time_stamp ";

// Runs an instance query and builds one record per row. The statement must name its columns id,
// title, allday_event and time_stamp, because they are read by name, and the arguments must follow
// the order of its question marks. A schedule with three instances in the window gives three
// records that share ID and title and differ in startTime.
ScheduleForRegisterAlarmList instancesOf(const DatabaseManager& main, const std::string& sql, SqlArguments arguments)
{
    return main.inDatabase(ScheduleForRegisterAlarmList(), [&](SqliteDatabase& db) {
        ScheduleForRegisterAlarmList instances;
        auto rows = db.executeQuery(sql, arguments);
        while (rows.next()) {
            auto instance = std::make_shared<ScheduleForRegisterAlarm>();
            instance->ID = rows.unsignedLongLongIntForColumn("id");
            if (!rows.columnIsNull("title"))
                instance->title = rows.stringForColumn("title");
            // time_stamp is in milliseconds, which is why the callers convert their window bounds
            // with toMilliSecond before binding them.
            instance->startTime = dateFromMilliSecond(rows.longLongIntForColumn("time_stamp"));
            instance->allDayEvent = rows.intForColumn("allday_event") != 0;
            instances.push_back(std::move(instance));
        }
        return instances;
    });
}

}

// BETWEEN takes in both ends, so an instance stamped exactly toDate is returned, and a toDate
// before today's midnight gives an empty list.
ScheduleForRegisterAlarmList CalendarManager::findUnRegisterAlarmOfSchedule(std::uint64_t scheduleId, NSDate toDate)
{
    // From 00:00 today, so that an all-day instance of today still gets
    // the alarms that lie ahead of now.
    return instancesOf(dbManager, std::string(kInstancesOfSchedule) + "BETWEEN ? AND ?",
        { store::idArg(scheduleId), toMilliSecond(getDatePart(NSDate::date())), toMilliSecond(toDate) });
}

// The window starts at this moment and has no end. Called at 15:00, it leaves out an instance
// stamped 09:00 today, which the overload with an end date would still return.
ScheduleForRegisterAlarmList CalendarManager::findUnRegisterAlarmOfSchedule(std::uint64_t scheduleId)
{
    return instancesOf(dbManager, std::string(kInstancesOfSchedule) + ">= ?",
        { store::idArg(scheduleId), toMilliSecond(NSDate::date()) });
}

// Does the work of the single look-up for many schedules with one statement. A schedule without an
// instance in the window has no entry in the map, so callers must look ids up with find or accept
// an empty list.
std::map<std::uint64_t, ScheduleForRegisterAlarmList> CalendarManager::findUnRegisterAlarmOfSchedules(
    const std::vector<std::uint64_t>& scheduleIds, NSDate toDate)
{
    std::map<std::uint64_t, ScheduleForRegisterAlarmList> instances;
    if (scheduleIds.empty())
        return instances;
    // The ids travel as one bound JSON array that json_each unfolds into rows, so the statement
    // text stays the same for any number of ids, and an id listed twice still matches each
    // instance once.
    const auto rows = instancesOf(dbManager,
        "SELECT schedule.id AS id, schedule.title AS title, schedule.allday_event AS allday_event, "
        "schedule_instance.time_stamp AS time_stamp FROM schedule INNER JOIN schedule_instance "
        "ON schedule.id = schedule_instance.schedule_id WHERE schedule.id IN (SELECT value FROM json_each(?)) "
        "AND schedule_instance.time_stamp BETWEEN ? AND ? "
        "ORDER BY schedule_instance.schedule_id, schedule_instance.time_stamp",
        { store::idListArg(scheduleIds), toMilliSecond(getDatePart(NSDate::date())), toMilliSecond(toDate) });
    // Appending keeps the order of the rows, so each schedule's list runs from its earliest
    // instance to its latest.
    for (const auto& instance : rows)
        instances[instance->ID].push_back(instance);
    return instances;
}

std::vector<std::uint64_t> CalendarManager::findUnRegisterScheduleIdSinceDate(NSDate)
{
    // Every schedule with an expansion row takes part; the date narrows
    // nothing.
    return dbManager.inDatabase(std::vector<std::uint64_t>(),
        [](SqliteDatabase& db) { return store::idColumn(db, "select schedule_id from schedule_expand", "schedule_id"); });
}

// Picks the schedules whose register_alarm_date has been reached. storeEditorSave writes that
// column from registeredAt in milliseconds, the unit bound here. A NULL date never satisfies the
// comparison, so such a row is not returned.
std::vector<std::uint64_t> CalendarManager::findUnRegisterScheduleId()
{
    return dbManager.inDatabase(std::vector<std::uint64_t>(), [](SqliteDatabase& db) {
        return store::idColumn(db, "select schedule_id from schedule_expand where register_alarm_date<=?",
            "schedule_id", { toMilliSecond(NSDate::date()) });
    });
}

// A location used by several schedules appears once. Empty and NULL locations both drop out, as a
// comparison with NULL is not true, so every column read below holds text. The list has no
// promised order.
std::vector<std::string> CalendarManager::findAllScheduleLocationList()
{
    return dbManager.inDatabase(std::vector<std::string>(), [](SqliteDatabase& db) {
        std::vector<std::string> locations;
        auto rows = db.executeQuery("SELECT DISTINCT location FROM schedule WHERE sync_state!=? AND location!=''", { "D" });
        while (rows.next())
            locations.push_back(rows.stringForColumn("location"));
        return locations;
    });
}

}
