// The day index: look-ups of single days and the range queries that turn a
// repeat rule into dates, all on the lunar file's queue.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarDate.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>

namespace daymark {

namespace {

// A token read as a whole decimal integer (surrounding blanks and a leading
// "+" allowed), or nothing. Rule tokens reach the queries from the server,
// from friends and from links, so nothing else may pass.
std::optional<std::int32_t> wholeInteger(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> integerWithin(std::string_view text, std::int32_t low, std::int32_t high)
{
    const auto value = wholeInteger(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

// Rule weekdays: MON = 1 ... SUN = 7; 0 for any other text.
std::int32_t weekdayOfName(std::string_view name)
{
    static constexpr std::array<std::string_view, 7> names { "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN" };
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<std::int32_t>(i) + 1;
    }
    return 0;
}

// The days a rule's list matches: terms joined by OR, with their values.
struct DayTerms {
    std::vector<std::string> terms;
    SqlArguments arguments;

    bool empty() const { return terms.empty(); }
    void add(const char* term, std::initializer_list<Value> values)
    {
        terms.emplace_back(term);
        arguments.insert(arguments.end(), values);
    }
};

DayTerms weekdayTerms(const std::vector<std::string>& weekDays)
{
    DayTerms days;
    for (const auto& token : weekDays) {
        if (const auto weekday = integerWithin(token, 1, 7))
            days.add("solar_weekday=?", { *weekday });
    }
    return days;
}

// v >= 1 is day v of the month, v <= 0 the day -v counted from its end
// (0 matches no day).
DayTerms monthDayTerms(const std::vector<std::string>& monthDays)
{
    DayTerms days;
    for (const auto& token : monthDays) {
        const auto day = integerWithin(token, -31, 31);
        if (!day)
            continue;
        if (*day >= 1)
            days.add("solar_day=?", { *day });
        else
            days.add("solar_day_backwards=?", { -*day });
    }
    return days;
}

// Items "nDDD": the n-th weekday DDD of the month, or the -n-th from its
// end. An item shorter than four characters, with n = 0, or with a number
// or a day name that does not read, adds nothing.
DayTerms weekDayItemTerms(const std::vector<std::string>& items)
{
    DayTerms days;
    for (const auto& item : items) {
        if (item.size() < 4)
            continue;
        const std::string_view text = item;
        const auto count = integerWithin(text.substr(0, text.size() - 3), -5, 5);
        const std::int32_t weekday = weekdayOfName(text.substr(text.size() - 3));
        if (!count || *count == 0 || weekday == 0)
            continue;
        if (*count > 0)
            days.add("(solar_weekday=? and solar_week_month=?)", { weekday, *count });
        else
            days.add("(solar_weekday=? and solar_week_month_backwards=?)", { weekday, -*count });
    }
    return days;
}

DayTerms lunarDayTerms(const std::vector<std::string>& lunarDays)
{
    DayTerms days;
    for (const auto& token : lunarDays) {
        if (const auto day = integerWithin(token, 1, 30))
            days.add("lunar_day=?", { *day });
    }
    return days;
}

// The arguments that every range query shares.
struct Range {
    OptionalDate from;
    OptionalDate toDate;
    std::int32_t maxLimit;
    std::int32_t frequency;
    std::int32_t start;
    std::int32_t alertHour;
    std::int32_t minute;
};

// One range query: conditions joined by AND, then the bounds of the range,
// the frequency over a period expression of the row, order and limit.
class DayQuery {
public:
    void require(const char* condition, std::initializer_list<Value> values)
    {
        append(condition);
        m_arguments.insert(m_arguments.end(), values);
    }

    void requireAny(const DayTerms& days)
    {
        std::string group = "(";
        for (std::size_t i = 0; i < days.terms.size(); ++i)
            group += (i ? " or " : "") + days.terms[i];
        append(group + ")");
        m_arguments.insert(m_arguments.end(), days.arguments.begin(), days.arguments.end());
    }

    std::vector<NSDate> run(const DatabaseManager& lunar, const Range& range, const char* period)
    {
        // Whole days, both ends inclusive; no start date is year, month and
        // day 0, before every row.
        // The plain year bounds beside each say nothing new, but let the
        // year index narrow a window to its few years instead of a scan of
        // every day of the table.
        const DateInformation low = range.from ? dateInformation(*range.from) : DateInformation {};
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
            append(std::string("(") + period + "-?)%?=0");
            m_arguments.insert(m_arguments.end(), { Value(range.start), Value(range.frequency) });
        }
        m_sql += " order by id";
        if (range.maxLimit != 0) {
            m_sql += " limit ?";
            m_arguments.emplace_back(range.maxLimit);
        }
        return lunar.inDatabase(std::vector<NSDate> {}, [&](SqliteDatabase& db) {
            std::vector<NSDate> dates;
            auto rows = db.executeQuery(m_sql, m_arguments);
            while (rows.next()) {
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
    void append(const std::string& condition)
    {
        m_sql += m_first ? "" : " and ";
        m_sql += condition;
        m_first = false;
    }

    std::string m_sql { "select solar_year,solar_month,solar_day from lunar_solar where " };
    SqlArguments m_arguments;
    bool m_first { true };
};

// The queries whose list is the whole day condition: an empty list, or one
// whose tokens are all dropped, matches no day.
std::vector<NSDate> findListedDays(
    const DatabaseManager& lunar, const DayTerms& days, const Range& range, const char* period)
{
    if (days.empty())
        return {};
    DayQuery query;
    query.requireAny(days);
    return query.run(lunar, range, period);
}

// The yearly queries: the month, then the list's days, where an empty list
// puts no condition on the day but a list of dropped tokens matches none.
std::vector<NSDate> findDaysOfMonth(const DatabaseManager& lunar, const char* monthCondition, std::int32_t month,
    bool listGiven, const DayTerms& days, const Range& range, const char* period)
{
    if (listGiven && days.empty())
        return {};
    DayQuery query;
    query.require(monthCondition, { month });
    if (!days.empty())
        query.requireAny(days);
    return query.run(lunar, range, period);
}

// The period counts that the frequency steps by.
constexpr const char* kDayPeriod = "id";
constexpr const char* kWeekPeriod = "solar_week_count";
constexpr const char* kSolarMonthPeriod = "((solar_year-1901)*12+solar_month)";
constexpr const char* kSolarYearPeriod = "solar_year";
constexpr const char* kLunarMonthPeriod = "lunar_month_count";
constexpr const char* kLunarYearPeriod = "lunar_year";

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

std::int32_t CalendarManager::findDateIdBySolarDate(NSDate date) const
{
    return lookUpDay(lunarSolarTableDB, "select id from lunar_solar where solar_year=? and solar_month=? and solar_day=?",
        "id", solarDayArguments(date));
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
    return lookUpDay(lunarSolarTableDB, "select id from lunar_solar where lunar_year=? and lunar_month=? and lunar_day=?",
        "id", { lunar.year, lunar.month, lunar.day });
}

std::vector<NSDate> CalendarManager::findDaysFromDate(OptionalDate from, OptionalDate toDate, std::int32_t maxLimit,
    std::int32_t frequency, std::int32_t startDay, std::int32_t alertHour, std::int32_t minute) const
{
    return DayQuery().run(
        lunarSolarTableDB, Range { from, toDate, maxLimit, frequency, startDay, alertHour, minute }, kDayPeriod);
}

std::vector<NSDate> CalendarManager::findWeekDays(const std::vector<std::string>& weekDays, OptionalDate from,
    OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startWeek,
    std::int32_t alertHour, std::int32_t minute) const
{
    return findListedDays(lunarSolarTableDB, weekdayTerms(weekDays),
        Range { from, toDate, maxLimit, frequency, startWeek, alertHour, minute }, kWeekPeriod);
}

std::vector<NSDate> CalendarManager::findSolarMonthDays(const std::vector<std::string>& monthDays,
    OptionalDate from, OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startMonth,
    std::int32_t alertHour, std::int32_t minute) const
{
    return findListedDays(lunarSolarTableDB, monthDayTerms(monthDays),
        Range { from, toDate, maxLimit, frequency, startMonth, alertHour, minute }, kSolarMonthPeriod);
}

std::vector<NSDate> CalendarManager::findSolarMonthWeekDay(const std::vector<std::string>& weekDays,
    OptionalDate from, OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startMonth,
    std::int32_t alertHour, std::int32_t minute) const
{
    return findListedDays(lunarSolarTableDB, weekDayItemTerms(weekDays),
        Range { from, toDate, maxLimit, frequency, startMonth, alertHour, minute }, kSolarMonthPeriod);
}

std::vector<NSDate> CalendarManager::findSolarYearMonthWeekDay(std::int32_t month,
    const std::vector<std::string>& weekDays, OptionalDate from, OptionalDate toDate, std::int32_t maxLimit,
    std::int32_t frequency, std::int32_t startYear, std::int32_t alertHour, std::int32_t minute) const
{
    return findDaysOfMonth(lunarSolarTableDB, "solar_month=?", month, !weekDays.empty(), weekDayItemTerms(weekDays),
        Range { from, toDate, maxLimit, frequency, startYear, alertHour, minute }, kSolarYearPeriod);
}

std::vector<NSDate> CalendarManager::findSolarYearMonthDay(std::int32_t month,
    const std::vector<std::string>& monthDays, OptionalDate from, OptionalDate toDate, std::int32_t maxLimit,
    std::int32_t frequency, std::int32_t startYear, std::int32_t alertHour, std::int32_t minute) const
{
    return findDaysOfMonth(lunarSolarTableDB, "solar_month=?", month, !monthDays.empty(), monthDayTerms(monthDays),
        Range { from, toDate, maxLimit, frequency, startYear, alertHour, minute }, kSolarYearPeriod);
}

std::vector<NSDate> CalendarManager::findLunarMonthDay(const std::vector<std::string>& lunarDays, OptionalDate from,
    OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startMonth,
    std::int32_t alertHour, std::int32_t minute) const
{
    return findListedDays(lunarSolarTableDB, lunarDayTerms(lunarDays),
        Range { from, toDate, maxLimit, frequency, startMonth, alertHour, minute }, kLunarMonthPeriod);
}

std::vector<NSDate> CalendarManager::findLunarYearMonth(std::int32_t month, const std::vector<std::string>& lunarDays,
    OptionalDate from, OptionalDate toDate, std::int32_t maxLimit, std::int32_t frequency, std::int32_t startYear,
    std::int32_t alertHour, std::int32_t minute) const
{
    return findDaysOfMonth(lunarSolarTableDB, "lunar_month=?", month, !lunarDays.empty(), lunarDayTerms(lunarDays),
        Range { from, toDate, maxLimit, frequency, startYear, alertHour, minute }, kLunarYearPeriod);
}

}
