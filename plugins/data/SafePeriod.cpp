/*
 * Works out which phase of a repeating cycle a date falls in, and stores the settings this is
 * computed from. periodOfDate moves from the last menstrual date by whole cycles to the one
 * holding the date, then places the date in that cycle's menstrual, ovulation or safe span. save
 * keeps to a single settings row by updating the stored one when it exists. The four alarm
 * switches are columns of that same row but have their own read and write, and the settings
 * statements do not name them.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "plugins/data/PluginDataManager.h"

#include <cmath>

namespace daymark {

namespace {

// Whole calendar days from `from` to `to`, truncated toward zero.
std::int32_t safePeriodWholeDays(NSDate from, NSDate to)
{
    return differenceInDaysTo(from, to);
}

// Whole calendar days from `from` to `to`, rounded down: the start of the
// cycle that holds `to` is at or before it.
std::int64_t safePeriodDaysFloor(NSDate from, NSDate to)
{
    // The difference is cut toward zero, which is one too high for a date that lies a part of a
    // day before `from`. Twelve hours before gives 0; adding 0 days lands after `to`, so the
    // result becomes -1.
    std::int64_t days = differenceInDaysTo(from, to);
    if (dateByAddingDays(from, int(days)) > to)
        --days;
    return days;
}

NSDate safePeriodAddDays(NSDate date, std::int64_t days)
{
    return dateByAddingDays(date, int(days));
}

}

std::shared_ptr<SafePeriod> SafePeriod::defaultSafePeriod()
{
    return PluginDataManager::defaultManager().getSafePeriod();
}

std::optional<SafePeriod::Period> SafePeriod::periodOfDate(NSDate date) const
{
    // A cycle of zero days would divide by zero below, and without a last date there is nothing to
    // count from.
    if (!lastMenstrualDate || daysOfMenstrualCycle <= 0)
        return std::nullopt;
    // Cycles repeat forwards and backwards from the last menstrual date in
    // calendar days, so a day of a daylight-saving change keeps the cycle on
    // the dates the user counts.
    const std::int64_t cycle = daysOfMenstrualCycle;
    const std::int64_t days = safePeriodDaysFloor(*lastMenstrualDate, date);
    // Integer division cuts toward zero, so days before the last date are rounded away from it
    // instead. With a cycle of 28, day -1 and day -28 both give cycle -1, and day -29 gives -2.
    const std::int64_t cycles = days >= 0 ? days / cycle : -((-days + cycle - 1) / cycle);
    const NSDate start = safePeriodAddDays(*lastMenstrualDate, cycles * cycle);
    const NSDate next = safePeriodAddDays(start, daysOfMenstrualCycle);
    const NSDate periodEnd = safePeriodAddDays(start, daysOfMenstrualPeriod);
    // Both ends are counted back from the next cycle, and the end is exclusive. For a cycle of 28
    // with a period of 5, days 0-4 are menstrual, 9-18 ovulation, and 5-8 and 19-27 safe. With 20
    // and 5 the difference is 15, below 19, so the window starts at day 5 and runs through day 10.
    const NSDate ovulationEnd = safePeriodAddDays(next, -9);
    // A short cycle has its window right after the period (possibly empty).
    const NSDate ovulationStart
        = daysOfMenstrualCycle - daysOfMenstrualPeriod >= 19 ? safePeriodAddDays(next, -19) : periodEnd;

    Period result;
    result.dateTime = date;
    result.lastMenstrualDate = start;
    if (ovulationStart <= date && date < ovulationEnd) {
        result.period = Period::kOvulation;
        // Counted from 0 on the first day of the window; the menstrual days below are counted the
        // same way.
        result.dayInPeriod = safePeriodWholeDays(ovulationStart, date);
    } else if (start <= date && date < periodEnd) {
        result.period = Period::kMenstrual;
        result.dayInPeriod = safePeriodWholeDays(start, date);
    } else {
        result.period = Period::kSafe;
        // Before the window the number is negative and counts toward it: with 28 and 5, day 6
        // gives 6 - 9 = -3. After it the count starts at 0 on the exclusive end, so day 21 gives
        // 21 - 19 = 2.
        result.dayInPeriod = date < ovulationStart ? safePeriodWholeDays(ovulationStart, date)
                                                   : safePeriodWholeDays(ovulationEnd, date);
    }
    return result;
}

// The object's own ID is replaced by that of the stored row, so saving freshly made settings
// overwrites the existing ones instead of adding a second row.
bool SafePeriod::save()
{
    PluginDataManager manager;
    if (auto stored = manager.getSafePeriod()) {
        ID = stored->ID;
        return manager.updateSafePeriod(*this);
    }
    return manager.createSafePeriod(*this);
}

std::shared_ptr<SafePeriod> SafePeriod::objWithSimpleODBCConverter(const Value& row)
{
    return SimpleODBCConverter::createSafePeriod(row);
}

std::shared_ptr<SafePeriod> PluginDataManager::getSafePeriod() const
{
    return inDatabase(std::shared_ptr<SafePeriod> {}, [](SqliteDatabase& db) -> std::shared_ptr<SafePeriod> {
        auto rows = db.executeQuery("select * from safe_period");
        return rows.next() ? SimpleODBCConverter::createSafePeriod(rows.resultDictionary()) : nullptr;
    });
}

bool PluginDataManager::createSafePeriod(SafePeriod& settings) const
{
    return inDatabase(false, [&](SqliteDatabase& db) {
        auto id = insertRow(db,
            "INSERT INTO safe_period (owner_id, created, modified,description, menstrual_cycle, menstrual_period, "
            "last_menstrual_date, show_in_calendar, only_today)VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            { settings.ownerId, dateArgument(settings.created), dateArgument(settings.modified),
                textArgument(settings.name), settings.daysOfMenstrualCycle, settings.daysOfMenstrualPeriod,
                dateArgument(settings.lastMenstrualDate), settings.showInCalendar, settings.showOnlyAtToday });
        if (id)
            settings.ID = *id;
        return id.has_value();
    });
}

// Reads the row with the lowest id, the same one updateSafePeriodAlarms writes. Without a row the
// defaults of SafePeriodAlarms are returned.
PluginDataManager::SafePeriodAlarms PluginDataManager::getSafePeriodAlarms() const
{
    return inDatabase(SafePeriodAlarms {}, [](SqliteDatabase& db) {
        SafePeriodAlarms alarms;
        auto rows = db.executeQuery(
            "select alarm_menstrual, alarm_safe, alarm_cyophoria, alarm_ovulation from safe_period order by id limit 1");
        if (rows.next()) {
            alarms.menstrual = rows.intForColumn("alarm_menstrual") != 0;
            alarms.safe = rows.intForColumn("alarm_safe") != 0;
            alarms.cyophoria = rows.intForColumn("alarm_cyophoria") != 0;
            alarms.ovulation = rows.intForColumn("alarm_ovulation") != 0;
        }
        return alarms;
    });
}

bool PluginDataManager::updateSafePeriodAlarms(const SafePeriodAlarms& alarms) const
{
    return inDatabase(false, [&](SqliteDatabase& db) {
        auto rows = db.executeQuery("select id from safe_period order by id limit 1");
        // The switches live in the settings row, so they cannot be stored before settings have
        // been saved, and the answer is then false.
        if (!rows.next())
            return false;
        const std::int64_t id = rows.longLongIntForColumn("id");
        // The query is finished before the same table is updated; the id has been copied out by
        // then.
        rows.close();
        return db.executeUpdate("UPDATE safe_period set alarm_menstrual = ?, alarm_safe = ?, alarm_cyophoria = ?, "
                                "alarm_ovulation = ? where id = ?",
            { alarms.menstrual, alarms.safe, alarms.cyophoria, alarms.ovulation, id });
    });
}

// settings.ID must name the stored row; save sets it beforehand. The alarm switches keep their
// values because the statement leaves their columns out.
bool PluginDataManager::updateSafePeriod(const SafePeriod& settings) const
{
    return inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate(
            "UPDATE safe_period set owner_id = ?, created = ?, modified = ?,description = ?, menstrual_cycle = ?, "
            "menstrual_period = ?, last_menstrual_date = ?, show_in_calendar = ?, only_today = ? where id = ?",
            { settings.ownerId, dateArgument(settings.created), dateArgument(settings.modified),
                textArgument(settings.name), settings.daysOfMenstrualCycle, settings.daysOfMenstrualPeriod,
                dateArgument(settings.lastMenstrualDate), settings.showInCalendar, settings.showOnlyAtToday,
                settings.ID });
    });
}

}
