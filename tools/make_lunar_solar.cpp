// Builds the package's day index, lunar_solar.sqlite, at build time:
//
//   make_lunar_solar OUTPUT SCHEMA.sql
//
// runs the schema, writes one row per day from the lunar calendar and builds
// the indexes that start-up would otherwise make (the same statements).
//
// The choices that the rows' meaning leaves open, made once here:
// - The table covers every day that the lunar calendar converts: lunar
//   1900-01-01 (1900-01-31) through lunar 2049-12-29 (2050-01-22).
// - id is 1 on the first day and one more on each following day.
// - Weeks begin on Monday, as rule weekdays do (1 = Monday ... 7 = Sunday).
//   solar_week_count is 1 for the week that holds 1901-01-01; the weeks of
//   1900 count 0 and below.
// - lunar_month_count counts every month that passes, a leap month as a
//   month of its own, so that "every f-th lunar month" steps over months as
//   they come. It is 1 for the first month of lunar year 1901; the months of
//   lunar 1900 count 0 and below. lunar_month of a leap month's days is the
//   number of the month it follows.
// - solar_week_month is 1 for days 1-7 of a month, 2 for 8-14 and so on;
//   solar_week_month_backwards and solar_day_backwards count the same way
//   from the month's last day (which is 1).

#include "Library/CalendarLib/DatabaseSchema.h"
#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "tools/ShippedDatabase.h"

#include <sqlite3.h>

#include <cstdint>
#include <iostream>
#include <optional>

namespace {

using daymark::GregorianDay;
using daymark::LunarCalendar;
using daymark::LunarDate;

constexpr const char* kTool = "make_lunar_solar";

struct DayRow {
    std::int64_t id;
    GregorianDay solar;
    int weekday;
    std::int64_t weekCount;
    int dayBackwards;
    int weekOfMonth;
    int weekOfMonthBackwards;
    LunarDate lunar;
    std::int64_t lunarMonthCount;
};

int daysInMonth(const GregorianDay& day)
{
    return static_cast<int>(GregorianDay { day.year, day.month + 1, 1 }.dayNumber()
        - GregorianDay { day.year, day.month, 1 }.dayNumber());
}

// Walks the days of the lunar calendar's span in order, handing each row to
// write; stops early when write fails.
template<class Write>
bool forEachDay(Write&& write)
{
    const std::int64_t first = LunarCalendar::solarDayOfLunarDate({ LunarCalendar::kFirstYear, 1, 1, false })->dayNumber();
    const std::int64_t week1901 = GregorianDay { 1901, 1, 1 }.dayNumber()
        - (GregorianDay { 1901, 1, 1 }.weekdayWithMondayFirst() - 1);
    // Lunar 1900 has thirteen months (a leap month after the eighth), so its
    // first month is 13 months before the first month of 1901.
    std::int64_t monthCount = 1 - 12 - (LunarCalendar::leapMonthOfYear(LunarCalendar::kFirstYear) ? 1 : 0);
    std::optional<LunarDate> previous;
    for (std::int64_t number = first;; ++number) {
        const GregorianDay solar = GregorianDay::fromDayNumber(number);
        const std::optional<LunarDate> lunar = LunarCalendar::lunarDateOfDay(solar);
        if (!lunar)
            return true;
        if (previous && lunar->day == 1)
            ++monthCount;
        previous = lunar;
        const int length = daysInMonth(solar);
        const std::int64_t sinceWeek1901 = number - week1901;
        const DayRow row {
            .id = number - first + 1,
            .solar = solar,
            .weekday = solar.weekdayWithMondayFirst(),
            .weekCount = (sinceWeek1901 >= 0 ? sinceWeek1901 / 7 : (sinceWeek1901 - 6) / 7) + 1,
            .dayBackwards = length - solar.day + 1,
            .weekOfMonth = (solar.day - 1) / 7 + 1,
            .weekOfMonthBackwards = (length - solar.day) / 7 + 1,
            .lunar = *lunar,
            .lunarMonthCount = monthCount,
        };
        if (!write(row))
            return false;
    }
}

bool insertDays(sqlite3* db)
{
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db,
            "INSERT INTO lunar_solar (id, solar_year, solar_month, solar_day, solar_weekday, solar_week_count, "
            "solar_day_backwards, solar_week_month, solar_week_month_backwards, lunar_year, lunar_month, "
            "lunar_day, lunar_month_count) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
            -1, &insert, nullptr)
        != SQLITE_OK) {
        std::cerr << kTool << ": " << sqlite3_errmsg(db) << "\n";
        return false;
    }
    const bool ok = forEachDay([&](const DayRow& row) {
        const std::int64_t values[] = { row.id, row.solar.year, row.solar.month, row.solar.day, row.weekday,
            row.weekCount, row.dayBackwards, row.weekOfMonth, row.weekOfMonthBackwards, row.lunar.year,
            row.lunar.month, row.lunar.day, row.lunarMonthCount };
        sqlite3_reset(insert);
        for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
            sqlite3_bind_int64(insert, i + 1, values[i]);
        if (sqlite3_step(insert) == SQLITE_DONE)
            return true;
        std::cerr << kTool << ": day " << row.id << ": " << sqlite3_errmsg(db) << "\n";
        return false;
    });
    sqlite3_finalize(insert);
    return ok;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_lunar_solar OUTPUT SCHEMA.sql\n";
        return 2;
    }
    return daymark::tools::writeDatabase(kTool, argv[1], [&](sqlite3* db) {
        if (!daymark::tools::runScript(kTool, db, argv[2]) || !insertDays(db))
            return false;
        for (const char* sql : daymark::DatabaseSchema::kLunarIndexes) {
            if (!daymark::tools::execute(kTool, db, sql, sql))
                return false;
        }
        // The range queries span decades of days: statistics let SQLite
        // pick the narrowest index instead of guessing.
        return daymark::tools::execute(kTool, db, "ANALYZE", "ANALYZE");
    });
}
