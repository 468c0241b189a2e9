/*
 * Stores cars with their reminders, and traffic limit rules with their exception days. A car or
 * rule and its dependent rows are written in one transaction, with the parent first because the
 * dependent rows carry its id. Reads go through carsOf and limitCasesOf: cars come back with their
 * reminders, while rules get their exception days only through withExceptions. Rule moments are
 * stored as Beijing dates, so a date is turned into stored bounds before a query and a stored day
 * back into a device date afterwards.
 */
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/LimitCaseStore.h"

#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"

namespace daymark {

namespace {

// The stored moments (milliseconds) whose rule date is the device's date of
// the moment: from the bound of that date to the bound of the next. A rule
// names dates of Beijing's roads, so its moments are read as their Beijing
// dates, and those are compared with the device's own dates.
std::pair<std::int64_t, std::int64_t> storedBoundsOfLocalDate(NSDate date)
{
    // The range is half open: the first value belongs to the day, the second already to the next.
    // Adding 1 to the day number also works at the end of a month, where 31 May is followed by 1
    // June.
    const GregorianDay day = localDayOf(date);
    return { storedDayLowerBoundMilliseconds(day),
        storedDayLowerBoundMilliseconds(GregorianDay::fromDayNumber(day.dayNumber() + 1)) };
}

// The uuid is the last placeholder here and in the update below, as a value in one and as the
// row's key in the other. That lets limitCaseArguments serve both, so a new column has to go
// before uuid in each.
constexpr const char* kInsertLimitCase
    = "INSERT INTO trail_number_limit_case (start_time, end_time, content,case_type, uuid)VALUES (?, ?, ?, ?, ?)";
constexpr const char* kUpdateLimitCase
    = "UPDATE trail_number_limit_case set start_time = ?, end_time = ?, content = ?, case_type = ? where uuid=?";
constexpr const char* kRemoveExceptions = "DELETE FROM limit_case_except where case_id = ?";
constexpr const char* kInsertException = "INSERT INTO limit_case_except (except_date, case_id)VALUES (?, ?)";

// The values of a rule's row, in the order of the two statements above.
SqlArguments limitCaseArguments(const TrailNumberLimitCase& rule)
{
    // A missing moment becomes NULL rather than 0, because 0 milliseconds is itself a moment, the
    // start of 1970.
    auto moment = [](const OptionalDate& date) { return date ? Value(toMilliSecond(*date)) : Value::null(); };
    auto text = [](const OptionalText& value) { return value ? Value(*value) : Value::null(); };
    return { moment(rule.startTime), moment(rule.endTime), text(rule.contentInString()), rule.caseType,
        text(rule.uuid) };
}

// The rule's row (a new one, or the row of its uuid, whose id the rule
// already holds) and, when the rule brings exception days, those days in
// place of the stored ones (a rule that brings none keeps them): in the
// caller's transaction, false at the first statement that fails.
bool writeLimitCase(SqliteDatabase& db, TrailNumberLimitCase& rule, bool update)
{
    if (!db.executeUpdate(update ? kUpdateLimitCase : kInsertLimitCase, limitCaseArguments(rule)))
        return false;
    // Has to be read right after the rule's own insert: each exception day inserted below changes
    // what lastInsertRowId answers.
    if (!update)
        rule.caseId = db.lastInsertRowId();
    // On an update, an empty list therefore does not clear the stored days;
    // removeAllLimitCaseExceptDatesByCaseId does that.
    if (rule.exceptions.empty())
        return true;
    // Replacing the whole set avoids comparing old and new days. A list holding nothing but null
    // entries is not empty, so it removes the stored days and adds none.
    if (!db.executeUpdate(kRemoveExceptions, { rule.caseId }))
        return false;
    for (const auto& exception : rule.exceptions) {
        if (!exception)
            continue;
        // Overwrites whatever case id the exception came with, so days copied from another rule
        // end up under this one.
        exception->limitCaseId = static_cast<std::uint64_t>(rule.caseId);
        const bool inserted = db.executeUpdate(kInsertException,
            { exception->exceptDate ? Value(toMilliSecond(*exception->exceptDate)) : Value::null(),
                exception->limitCaseId });
        if (!inserted)
            return false;
        exception->ID = static_cast<std::uint64_t>(db.lastInsertRowId());
    }
    return true;
}

}

// Inserts or updates each rule by its uuid. A rule without a uuid has nothing to be matched by and
// is inserted every time.
bool storeLimitCases(const std::vector<std::shared_ptr<TrailNumberLimitCase>>& rules)
{
    // A false answer rolls every rule back.
    return PluginDataManager::defaultManager().dbManager().inTransaction(false, [&](SqliteDatabase& db) {
        for (const auto& rule : rules) {
            if (!rule)
                continue;
            std::optional<std::int64_t> stored;
            if (rule->uuid) {
                auto found = db.executeQuery("select id from trail_number_limit_case where uuid=?", { *rule->uuid });
                // The lookup runs inside the transaction and sees the rows written by earlier
                // rounds. When a uuid occurs twice in the list, the second rule updates the row
                // the first one inserted.
                if (found.next())
                    stored = found.integerForColumnIndex(0);
            }
            // writeLimitCase finds the row by uuid but files the exception days under caseId, so
            // the stored id has to be in the rule before the call.
            if (stored)
                rule->caseId = *stored;
            if (!writeLimitCase(db, *rule, stored.has_value()))
                return false;
        }
        return true;
    });
}

// Replaces all reminders of the car with car.alarms; an empty list leaves it with none. It opens
// no transaction of its own and relies on the caller's, without which a failed insert would leave
// the old reminders gone. car.carId must already be the id of the row.
bool PluginDataManager::writeAlarmsOfCar(SqliteDatabase& db, const CarInformation& car)
{
    if (!db.executeUpdate("DELETE FROM plugin_alarm where plugin = ? and plugin_id=?",
            { PluginAlarm::kPluginCar, car.carId }))
        return false;
    for (const auto& alarm : car.alarms) {
        if (!alarm)
            continue;
        alarm->plugin = PluginAlarm::kPluginCar;
        alarm->idInPlugin = car.carId;
        if (!insertPluginAlarmRow(db, *alarm))
            return false;
    }
    return true;
}

// Each of these writes the car's row and its reminders in one commit: a
// quit or a full disk between them would leave a car that never reminds,
// or reminders of a car that is gone.

bool PluginDataManager::createCar(CarInformation& car) const
{
    // Kept so that a failed create can put it back: the id assigned inside the transaction belongs
    // to a row that is rolled back.
    const std::int64_t before = car.carId;
    const bool stored = m_dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        auto id = insertRow(db,
            "INSERT INTO car (owner_id, created, modified,description, license_plates, icon_id, show_in_calendar, "
            "only_today)VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            { car.ownerId, dateArgument(car.created), dateArgument(car.modified), textArgument(car.description),
                textArgument(car.licensePlates), car.iconId, car.showInCalendar, car.showOnlyAtToday });
        if (!id)
            return false;
        // writeAlarmsOfCar reads the id from the car, so it is set before the transaction has
        // ended.
        car.carId = *id;
        return writeAlarmsOfCar(db, car);
    });
    if (!stored)
        car.carId = before;
    return stored;
}

// The creation time is not rewritten. The stored reminders are replaced by car.alarms, so the car
// should come from a read that filled them, such as findCarById, or carry the full set wanted.
bool PluginDataManager::updateCar(CarInformation& car) const
{
    return m_dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("UPDATE car SET modified=?, owner_id=?, description=?, license_plates=?,icon_id=?, "
                                "show_in_calendar=?, only_today=? WHERE id=?",
                   { dateArgument(car.modified), car.ownerId, textArgument(car.description),
                       textArgument(car.licensePlates), car.iconId, car.showInCalendar, car.showOnlyAtToday,
                       car.carId })
            && writeAlarmsOfCar(db, car);
    });
}

// Only carId is read from the car. The reminders are deleted by kind and id together, since a
// birthday may have the same number.
bool PluginDataManager::deleteCar(const CarInformation& car) const
{
    return m_dbManager.inTransaction(false, [&](SqliteDatabase& db) {
        return db.executeUpdate("DELETE FROM car WHERE id=?", { car.carId })
            && db.executeUpdate("DELETE FROM plugin_alarm where plugin = ? and plugin_id=?",
                { PluginAlarm::kPluginCar, car.carId });
    });
}

// Reads the rows first and then the reminders with one further call for each car, so ten cars take
// eleven reads.
std::vector<std::shared_ptr<CarInformation>> PluginDataManager::carsOf(
    std::string_view sql, const SqlArguments& arguments) const
{
    using Cars = std::vector<std::shared_ptr<CarInformation>>;
    Cars cars = inDatabase(Cars {}, [&](SqliteDatabase& db) {
        Cars read;
        for (const auto& row : rowsOf(db, sql, arguments))
            read.push_back(SimpleODBCConverter::createCarInformation(row));
        return read;
    });
    for (const auto& car : cars)
        car->alarms = listPluginAlarmsByPlugin(PluginAlarm::kPluginCar, car->carId);
    return cars;
}

std::shared_ptr<CarInformation> PluginDataManager::findCarById(std::uint64_t carId) const
{
    auto cars = carsOf("select * from car where id = ?", { carId });
    return cars.empty() ? nullptr : cars.front();
}

// When several cars share a plate, the first row the query returns is taken.
std::shared_ptr<CarInformation> PluginDataManager::findCarByLicensePlates(const std::string& licensePlates) const
{
    auto cars = carsOf("select * from car where license_plates = ?", { licensePlates });
    return cars.empty() ? nullptr : cars.front();
}

std::vector<std::shared_ptr<CarInformation>> PluginDataManager::listAllCars() const
{
    return carsOf("select * from car", {});
}

// Uses idsOf, the helper shared with the birthday queries.
std::vector<std::uint64_t> PluginDataManager::listAllCarIds() const
{
    return idsOf("select id from car");
}

bool PluginDataManager::createLimitCase(TrailNumberLimitCase& rule) const
{
    // The row and its exception days land together or not at all.
    return m_dbManager.inTransaction(false, [&](SqliteDatabase& db) { return writeLimitCase(db, rule, false); });
}

// The rule needs both its uuid and its caseId, and both must belong to the same row: the update
// looks for the uuid, the exception days are replaced under the caseId. Without a uuid the
// condition compares with NULL, which matches no row.
bool PluginDataManager::updateLimitCase(TrailNumberLimitCase& rule) const
{
    return m_dbManager.inTransaction(false, [&](SqliteDatabase& db) { return writeLimitCase(db, rule, true); });
}

// The exception days are not read here; the findFull... methods add them through withExceptions.
std::vector<std::shared_ptr<TrailNumberLimitCase>> PluginDataManager::limitCasesOf(
    std::string_view sql, const SqlArguments& arguments) const
{
    using Rules = std::vector<std::shared_ptr<TrailNumberLimitCase>>;
    return inDatabase(Rules {}, [&](SqliteDatabase& db) {
        Rules rules;
        for (const auto& row : rowsOf(db, sql, arguments))
            rules.push_back(SimpleODBCConverter::createTrailNumberLimitCase(row));
        return rules;
    });
}

// Passes null through, so the result of a find can be handed over without checking it first.
std::shared_ptr<TrailNumberLimitCase> PluginDataManager::withExceptions(
    std::shared_ptr<TrailNumberLimitCase> rule) const
{
    if (rule)
        rule->exceptions = listAllLimitCaseExceptDatesByCaseId(rule->caseId);
    return rule;
}

std::shared_ptr<TrailNumberLimitCase> PluginDataManager::findLimitCaseById(std::int64_t caseId) const
{
    auto rules = limitCasesOf("select * from trail_number_limit_case where id=?", { caseId });
    return rules.empty() ? nullptr : rules.front();
}

std::shared_ptr<TrailNumberLimitCase> PluginDataManager::findLimitCaseByUuid(const std::string& uuid) const
{
    auto rules = limitCasesOf("select * from trail_number_limit_case where uuid=?", { uuid });
    return rules.empty() ? nullptr : rules.front();
}

std::shared_ptr<TrailNumberLimitCase> PluginDataManager::findLimitCaseByDate(NSDate date) const
{
    // A rule covers the date when it starts before the next day begins and ends no earlier than
    // this day begins. An end time exactly on the lower bound still counts, so the last day of a
    // rule belongs to it.
    const auto [from, to] = storedBoundsOfLocalDate(date);
    auto rules
        = limitCasesOf("select * from trail_number_limit_case where start_time < ? and end_time >= ?", { to, from });
    // Where rules overlap, the first row returned wins; the query sets no order.
    return rules.empty() ? nullptr : rules.front();
}

std::shared_ptr<TrailNumberLimitCase> PluginDataManager::findFullLimitCaseById(std::int64_t caseId) const
{
    return withExceptions(findLimitCaseById(caseId));
}

std::shared_ptr<TrailNumberLimitCase> PluginDataManager::findFullLimitCaseByUuid(const std::string& uuid) const
{
    return withExceptions(findLimitCaseByUuid(uuid));
}

std::shared_ptr<TrailNumberLimitCase> PluginDataManager::findFullLimitCaseByDate(NSDate date) const
{
    return withExceptions(findLimitCaseByDate(date));
}

std::vector<std::shared_ptr<TrailNumberLimitCase>> PluginDataManager::listAllLimitCases() const
{
    return limitCasesOf("select * from trail_number_limit_case", {});
}

// exception.limitCaseId must already name the rule. The exception gets its own ID only when the
// insert succeeds.
bool PluginDataManager::createLimitCaseExceptDate(TrailNumberLimitExcept& exception) const
{
    return inDatabase(false, [&](SqliteDatabase& db) {
        auto id = insertRow(db, kInsertException,
            { dateArgument(exception.exceptDate), exception.limitCaseId });
        if (id)
            exception.ID = static_cast<std::uint64_t>(*id);
        return id.has_value();
    });
}

std::vector<std::shared_ptr<TrailNumberLimitExcept>> PluginDataManager::listAllLimitCaseExceptDatesByCaseId(
    std::int64_t caseId) const
{
    using Exceptions = std::vector<std::shared_ptr<TrailNumberLimitExcept>>;
    return inDatabase(Exceptions {}, [&](SqliteDatabase& db) {
        Exceptions exceptions;
        for (const auto& row : rowsOf(db, "select * from limit_case_except where case_id = ?", { caseId }))
            exceptions.push_back(SimpleODBCConverter::createTrailNumberLimitExcept(row));
        return exceptions;
    });
}

bool PluginDataManager::removeAllLimitCaseExceptDatesByCaseId(std::int64_t caseId) const
{
    return inDatabase(false, [&](SqliteDatabase& db) {
        return db.executeUpdate(kRemoveExceptions, { caseId });
    });
}

// Looks at the exception days of all rules, not only those of the rule in force on the date.
bool PluginDataManager::isDateInLimitException(NSDate date) const
{
    const auto bounds = storedBoundsOfLocalDate(date);
    return inDatabase(false, [&](SqliteDatabase& db) {
        auto results = db.executeQuery(
            "select * from limit_case_except where except_date >= ? and except_date < ?",
            { bounds.first, bounds.second });
        bool found = results.next();
        // The result set is closed before the answer is returned, as one row is enough and the
        // rest is never stepped through.
        results.close();
        return found;
    });
}

// The column must be the one the statement selects. No rows, or a NULL in that column, gives no
// date. A stored value is a Beijing day, so it is converted to the same calendar date on the
// device rather than returned as the raw moment.
std::optional<NSDate> PluginDataManager::firstRuleDateOf(std::string_view sql, std::string_view column) const
{
    return inDatabase(std::optional<NSDate> {}, [&](SqliteDatabase& db) -> std::optional<NSDate> {
        ValueArray rows = rowsOf(db, sql);
        if (rows.empty() || !rows.front()[column].isNumber())
            return std::nullopt;
        return localDateOfStoredDay(dateFromMilliSecond(rows.front()[column].longLongValue()));
    });
}

std::optional<NSDate> PluginDataManager::lastLimitCaseEndTime() const
{
    // SQLite sorts NULL below every number, so in descending order a rule without an end time
    // comes up only when no rule has one.
    return firstRuleDateOf("select end_time from trail_number_limit_case order by end_time desc limit 1", "end_time");
}

std::optional<NSDate> PluginDataManager::firstLimitCaseBeginTime() const
{
    return firstRuleDateOf(
        "select start_time from trail_number_limit_case order by start_time asc limit 1", "start_time");
}

}
