#pragma once

#include <cstdint>
#include <functional>

namespace daymark {

// The schema steps that start-up runs on the store's files once per launch.
// Each is idempotent through its probe: what is already there is left as it
// is, so later launches only run the probes. None reports a failure; a
// failed statement is tried again on the next launch.
class DatabaseSchema {
public:
    // The package's files that other features read from Caches, copied
    // there when missing; copy failures are not reported. (The safe-period
    // notes make their own file, "safeperiod.sqlite", with its table.)
    static constexpr const char* kCopiedFiles[] = { "festival.sqlite", "solar.sqlite", "lunar.sqlite",
        "term.sqlite" };
    static void copyDbFileToDocument();

    // Whether Caches holds contacts.sqlite afterwards: an older pinyin.sqlite
    // there is moved to that name when contacts.sqlite is missing.
    static bool updateDBContacts();

    // Adds schedule.calendar_uuid to an older main database and fills it
    // from each schedule's calendar.
    static void extentSchedule();

    // Adds the four reminder switches of the safe-period settings, each
    // defaulting to on, to an older plug-ins database.
    static constexpr const char* kSafePeriodAlarmColumns[] = {
        "alter table safe_period add alarm_menstrual tinyint(1) DEFAULT 1",
        "alter table safe_period add alarm_safe tinyint(1) DEFAULT 1",
        "alter table safe_period add alarm_ovulation tinyint(1) DEFAULT 1",
        "alter table safe_period add alarm_cyophoria tinyint(1) DEFAULT 1",
    };
    static void extentSafePeriod();

    // The instances' time index carries the calendar and the schedule as
    // well, so that a view's range query reads the index alone. An older
    // main database's index on the time only is made again in this shape
    // (in one transaction; a failure leaves the old one for the next
    // launch). Answers whether the index has this shape afterwards.
    static constexpr const char* kInstanceTimeIndex = "CREATE INDEX schedule_instance_timestamp_index ON "
                                                      "schedule_instance(time_stamp, calendar_id, schedule_id)";
    static bool widenInstanceTimeIndex();

    // The unique indexes on the uuid of schedules, calendars and notes; a
    // statement fails harmlessly when its index exists (or the column holds
    // duplicates).
    static void createUUIDUniqueIndex();

    // The alarms, exceptions and shares of a schedule are read by its id
    // (one schedule in the editor, a hundred at a time in a sync); without
    // these indexes every such read goes through the whole table. The
    // shipped main database has them (resources/calDaymark.sql); an older
    // one gets each that is missing at start-up, where its table exists.
    struct TableIndex {
        const char* table;
        const char* sql;
    };
    static constexpr TableIndex kChildRowIndexes[] = {
        { "schedule_alarm", "CREATE INDEX schedule_alarm_schedule_index ON schedule_alarm(schedule_id)" },
        { "schedule_exception", "CREATE INDEX schedule_exception_schedule_index ON schedule_exception(schedule_id)" },
        { "schedule_share", "CREATE INDEX schedule_share_schedule_index ON schedule_share(schedule_id)" },
    };
    static void indexChildRows();

    // Makes the expansion state and instance tables when the main database
    // lacks them, then calls expandSchedule with the id of every schedule
    // that is not marked deleted, so that each gets its instances. Answers
    // whether the tables were made.
    static bool createInstanceTable(const std::function<void(std::uint64_t scheduleId)>& expandSchedule);

    // Once per installation ("hascreateindextospeedup"): builds the nine
    // indexes of the lunar day table on a global queue. The package's table
    // ships with them (tools/make_lunar_solar runs the same statements), so
    // on its copy they fail harmlessly as already there.
    // The shipped main database has it too (resources/calDaymark.sql).
    static constexpr const char* kInstanceScheduleIndex
        = "CREATE INDEX schedule_instance_schedule_index ON schedule_instance(schedule_id)";
    static constexpr const char* kLunarIndexesFlag = "hascreateindextospeedup";
    static constexpr const char* kLunarIndexes[] = {
        "CREATE INDEX lunar_year_index on lunar_solar( lunar_year )",
        "CREATE INDEX lunar_month_count_index on lunar_solar(lunar_month_count)",
        "CREATE INDEX lunar_month_index on lunar_solar(lunar_month)",
        "CREATE INDEX solar_year_index on lunar_solar(solar_year)",
        "CREATE INDEX solar_month_index on lunar_solar(solar_month)",
        "CREATE INDEX solar_day_index on lunar_solar(solar_day)",
        "CREATE INDEX solar_week_month_backwards_index on lunar_solar(solar_week_month_backwards)",
        "CREATE INDEX solar_week_month_index on lunar_solar(solar_week_month)",
        "CREATE INDEX solar_weekday_index on lunar_solar(solar_weekday)",
    };
    static void createIndex();
};

}
