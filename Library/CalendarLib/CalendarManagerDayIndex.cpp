// The day index: look-ups of single days and the range queries that turn a
// repeat rule into dates, all on the lunar file's queue.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/DayIndex.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarDate.h"

#include <optional>

namespace daymark {

namespace {

using Column = DaySelection::Column;
using Period = DaySelection::Period;

// The period counts that the frequency steps by, as expressions of a row.
const char* periodExpression(Period period)
{
    // The case picked must count the same thing as the start passed with the frequency. The solar
    // month formula numbers January 1901 as 1 and March 2024 as 123 * 12 + 3 = 1479. Lunar months
    // use a counter column instead, because a lunar year has 12 or 13 of them and no fixed product
    // would do.
    switch (period) {
    case Period::Day:
        return "id";
    case Period::Week:
        return "solar_week_count";
    case Period::SolarMonth:
        return "((solar_year-1901)*12+solar_month)";
    case Period::SolarYear:
        return "solar_year";
    case Period::LunarMonth:
        return "lunar_month_count";
    case Period::LunarYear:
        return "lunar_year";
    }
    return "id";
}

// One range query: the selection's conditions joined by AND, then the
// bounds of the range, the frequency over the period of the row, order and
// limit.
class DayQuery {
public:
    // Builds the statement and its arguments side by side, so a condition must push its values in
    // the order of its placeholders. The text grows in the members, which makes an object good for
    // one run; runQuery creates a new one for its query.
    std::vector<NSDate> run(const DatabaseManager& lunar, const DaySelection& selection, const DayRange& range)
    {
        if (selection.matchesNothing)
            return {};
        if (selection.month)
            require(selection.month->column, selection.month->value);
        if (selection.lunarOncePerYear) {
            // The regular month only; a rule begun in a leap month takes
            // that leap month instead in the years that have one.
            if (selection.lunarLeapMonth == 0) {
                append("lunar_leap=0");
            } else {
                // With lunarLeapMonth 4, a lunar year that has a leap month 4 passes only the leap
                // days of that month, and a year without one passes the regular month 4. Regular
                // days of other months pass here too, so the month itself has to be pinned by the
                // other conditions. The same value fills all three placeholders.
                require("((lunar_leap=1 and lunar_month=?) or (lunar_leap=0 and not (lunar_month=? and exists "
                        "(select 1 from lunar_solar y where y.lunar_year=lunar_solar.lunar_year and y.lunar_month=? "
                        "and y.lunar_leap=1))))",
                    { selection.lunarLeapMonth, selection.lunarLeapMonth, selection.lunarLeapMonth });
            }
        }
        // An empty list must skip this, as it would leave an empty pair of parentheses in the SQL.
        // No days means no restriction by day.
        if (!selection.days.empty())
            requireAny(selection.days);
        // Whole days, both ends inclusive; no start date is year, month and
        // day 0, before every row.
        // The plain year bounds beside each say nothing new, but let the
        // year index narrow a window to its few years instead of a scan of
        // every day of the table.
        const DateInformation low = range.from ? dateInformation(*range.from) : DateInformation {};
        // Compares year, month and day as one value. With a start of 2024-03-15, 2024-04-01 passes
        // by the second arm though its day is smaller, and 2024-03-15 itself by the third. This
        // clause is added on every run that gets here, so the where of the statement never stands
        // without a condition.
        require("(solar_year>? or (solar_year=? and solar_month>?) or "
                "(solar_year=? and solar_month=? and solar_day>=?)) and solar_year>=?",
            { low.year, low.year, low.month, low.year, low.month, low.day, low.year });
        if (range.toDate) {
            const DateInformation high = dateInformation(*range.toDate);
            require("(solar_year<? or (solar_year=? and solar_month<?) or "
                    "(solar_year=? and solar_month=? and solar_day<=?)) and solar_year<=?",
                { high.year, high.year, high.month, high.year, high.month, high.day, high.year });
        }
        // A remainder by zero is NULL, so a frequency of 0 matches no day.
        if (range.frequency != 1) {
            // Keeps the periods that lie a whole number of steps from the start: with start 100
            // and frequency 2, weeks 100, 102 and 104. The start sets the phase and is no lower
            // bound, since week 98 gives -2 % 2 = 0 as well; the bounding is left to the date
            // range.
            append(std::string("(") + periodExpression(selection.period) + "-?)%?=0");
            m_arguments.insert(m_arguments.end(), { Value(range.start), Value(range.frequency) });
        }
        m_sql += " order by id";
        // 0 stands for no limit. SQLite reads a negative limit as none too, which agrees with the
        // maxLimit > 0 tests in runQuery.
        if (range.maxLimit != 0) {
            m_sql += " limit ?";
            m_arguments.emplace_back(range.maxLimit);
        }
        return lunar.inDatabase(std::vector<NSDate> {}, [&](SqliteDatabase& db) {
            std::vector<NSDate> dates;
            auto rows = db.executeQuery(m_sql, m_arguments);
            while (rows.next()) {
                // The rows give only the day; the hour and minute come from the range and are the
                // same for all results.
                dates.push_back(dateFromDateInformation(DateInformation { .day = rows.intForColumn("solar_day"),
                    .month = rows.intForColumn("solar_month"),
                    .year = rows.intForColumn("solar_year"),
                    .minute = range.minute,
                    .hour = range.alertHour }));
            }
            return dates;
        });
    }

private:
    void require(const char* condition, std::initializer_list<Value> values)
    {
        append(condition);
        m_arguments.insert(m_arguments.end(), values);
    }

    // SQL takes no placeholder for a column name, so the name is put into the text from the Column
    // enumeration and only the value is bound.
    void require(Column column, std::int32_t value)
    {
        append(std::string(DaySelection::columnName(column)) + "=?");
        m_arguments.emplace_back(value);
    }

    // Terms joined by OR, each of its conditions joined by AND.
    void requireAny(const std::vector<DaySelection::Term>& days)
    {
        // A term of one condition followed by a term of two gives (a=? or (b=? and c=?)). The
        // outer parentheses are needed because AND binds tighter than OR: without them, the
        // conditions appended before and after would attach to single terms instead of the whole
        // group.
        std::string group = "(";
        for (std::size_t i = 0; i < days.size(); ++i) {
            const auto& term = days[i];
            group += i ? " or " : "";
            group += term.size() > 1 ? "(" : "";
            for (std::size_t j = 0; j < term.size(); ++j) {
                group += j ? " and " : "";
                group += std::string(DaySelection::columnName(term[j].column)) + "=?";
                m_arguments.emplace_back(term[j].value);
            }
            group += term.size() > 1 ? ")" : "";
        }
        append(group + ")");
    }

    void append(const std::string& condition)
    {
        m_sql += m_first ? "" : " and ";
        m_sql += condition;
        m_first = false;
    }

    // The text ends in where, so the first condition must go on without a leading and; m_first
    // keeps track of that.
    std::string m_sql { "select solar_year,solar_month,solar_day from lunar_solar where " };
    SqlArguments m_arguments;
    bool m_first { true };
};

// The file's days, then, for a Gregorian rule whose range reaches past the
// lunar calendar's end, the days after it as the index in memory works
// them out: the file holds only the lunar calendar's span.
std::vector<NSDate> runQuery(const DatabaseManager& lunar, const DaySelection& selection, OptionalDate from,
    OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t start, std::int32_t alertHour,
    std::int32_t minute)
{
    const DayRange range { from, toDate, maxLimit, frequency, start, alertHour, minute };
    std::vector<NSDate> dates = DayQuery().run(lunar, selection, range);
    // Three cases end with the file's days: the lunar file has no queue, the selection needs lunar
    // data, which the days past the calendar's end do not have, or the limit is already met.
    if (!lunar.queue() || selection.needsLunar()
        || (maxLimit > 0 && dates.size() >= static_cast<std::size_t>(maxLimit)))
        return dates;
    const DayIndex& index = DayIndex::shared();
    const GregorianDay firstWithout = index.firstDayWithoutLunar();
    if (toDate && localDayOf(*toDate).dayNumber() < firstWithout.dayNumber())
        return dates;
    DayRange rest = range;
    const NSDate after = startOfLocalDay(firstWithout);
    // The second part starts no earlier than the first day without lunar data, so no day comes
    // twice; a later start given by the caller is kept. Frequency and start are carried over
    // unchanged, so the stepping goes on across the join instead of beginning anew.
    if (!from || *from < after)
        rest.from = after;
    // With 10 wanted and 7 found, 3 are left. The difference is at least 1, because a limit
    // already met has returned above; a 0 here would mean no limit.
    if (maxLimit > 0)
        rest.maxLimit = maxLimit - static_cast<std::int32_t>(dates.size());
    const std::vector<NSDate> more = index.find(selection, rest);
    dates.insert(dates.end(), more.begin(), more.end());
    return dates;
}

// Gives 0 when no row matches the day, so callers have to read 0 as not found. The column must be
// the one that the statement selects.
std::int32_t lookUpDay(const DatabaseManager& lunar, const char* sql, const char* column, SqlArguments arguments)
{
    return lunar.inDatabase(std::int32_t { 0 }, [&](SqliteDatabase& db) {
        auto rows = db.executeQuery(sql, arguments);
        return rows.next() ? static_cast<std::int32_t>(rows.intForColumn(column)) : 0;
    });
}

SqlArguments solarDayArguments(NSDate date)
{
    const DateInformation day = dateInformation(date);
    return { day.year, day.month, day.day };
}

}

// The id doubles as the count that Period::Day steps by, so the result fits as the start of a
// frequency in days.
std::int32_t CalendarManager::findDateIdBySolarDate(NSDate date) const
{
    return lookUpDay(lunarSolarTableDB,
        "select id from lunar_solar where solar_year=? and solar_month=? and solar_day=?", "id",
        solarDayArguments(date));
}

std::int32_t CalendarManager::findWeekCountSince1901(NSDate date) const
{
    return lookUpDay(lunarSolarTableDB,
        "select solar_week_count from lunar_solar where solar_year=? and solar_month=? and solar_day=?",
        "solar_week_count", solarDayArguments(date));
}

std::int32_t CalendarManager::findLunarMonthCountSince1901(NSDate date) const
{
    return lookUpDay(lunarSolarTableDB,
        "select lunar_month_count from lunar_solar where solar_year=? and solar_month=? and solar_day=?",
        "lunar_month_count", solarDayArguments(date));
}

std::int32_t CalendarManager::findDateIdByLunarDate(const LunarDate& lunar) const
{
    return lookUpDay(lunarSolarTableDB,
        "select id from lunar_solar where lunar_year=? and lunar_month=? and lunar_day=?", "id",
        { lunar.year, lunar.month, lunar.day });
}

std::vector<NSDate> CalendarManager::findDaysFromDate(OptionalDate from, OptionalDate toDate, std::int32_t maxLimit,
    std::int32_t frequency, std::int32_t startDay, std::int32_t alertHour, std::int32_t minute) const
{
    return runQuery(
        lunarSolarTableDB, DaySelection::everyDay(), from, toDate, maxLimit, frequency, startDay, alertHour, minute);
}

std::vector<NSDate> CalendarManager::findWeekDays(const std::vector<std::string>& weekDays, OptionalDate from,
    OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startWeek, std::int32_t alertHour,
    std::int32_t minute) const
{
    return runQuery(lunarSolarTableDB, DaySelection::weekDays(weekDays), from, toDate, maxLimit, frequency, startWeek,
        alertHour, minute);
}

std::vector<NSDate> CalendarManager::findSolarMonthDays(const std::vector<std::string>& monthDays, OptionalDate from,
    OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startMonth, std::int32_t alertHour,
    std::int32_t minute) const
{
    return runQuery(lunarSolarTableDB, DaySelection::solarMonthDays(monthDays), from, toDate, maxLimit, frequency,
        startMonth, alertHour, minute);
}

std::vector<NSDate> CalendarManager::findSolarMonthWeekDay(const std::vector<std::string>& weekDays, OptionalDate from,
    OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startMonth, std::int32_t alertHour,
    std::int32_t minute) const
{
    return runQuery(lunarSolarTableDB, DaySelection::solarMonthWeekDays(weekDays), from, toDate, maxLimit, frequency,
        startMonth, alertHour, minute);
}

// The month narrows the selection, while startYear only sets the phase of the frequency. The years
// searched follow from the two dates.
std::vector<NSDate> CalendarManager::findSolarYearMonthWeekDay(std::int32_t month,
    const std::vector<std::string>& weekDays, OptionalDate from, OptionalDate toDate, std::int32_t maxLimit,
    std::int32_t frequency, std::int32_t startYear, std::int32_t alertHour, std::int32_t minute) const
{
    return runQuery(lunarSolarTableDB, DaySelection::solarYearMonthWeekDays(month, weekDays), from, toDate, maxLimit,
        frequency, startYear, alertHour, minute);
}

std::vector<NSDate> CalendarManager::findSolarYearMonthDay(std::int32_t month,
    const std::vector<std::string>& monthDays, OptionalDate from, OptionalDate toDate, std::int32_t maxLimit,
    std::int32_t frequency, std::int32_t startYear, std::int32_t alertHour, std::int32_t minute) const
{
    return runQuery(lunarSolarTableDB, DaySelection::solarYearMonthDays(month, monthDays), from, toDate, maxLimit,
        frequency, startYear, alertHour, minute);
}

std::vector<NSDate> CalendarManager::findLunarMonthDay(const std::vector<std::string>& lunarDays, OptionalDate from,
    OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startMonth, std::int32_t alertHour,
    std::int32_t minute) const
{
    return runQuery(lunarSolarTableDB, DaySelection::lunarMonthDays(lunarDays), from, toDate, maxLimit, frequency,
        startMonth, alertHour, minute);
}

// beganInLeapMonth goes into the selection and not into the range, since it bears on which rows
// count and not on how far the search reaches.
std::vector<NSDate> CalendarManager::findLunarYearMonth(std::int32_t month, const std::vector<std::string>& lunarDays,
    OptionalDate from, OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startYear,
    std::int32_t alertHour, std::int32_t minute, bool beganInLeapMonth) const
{
    return runQuery(lunarSolarTableDB, DaySelection::lunarYearMonthDays(month, lunarDays, beganInLeapMonth), from,
        toDate, maxLimit, frequency, startYear, alertHour, minute);
}

}
