/*
 * Turns the text tokens of repeat rules into day selections and finds the days that satisfy them
 * in a table held in memory. The factories read tokens into a DaySelection: terms joined by OR,
 * their conditions joined by AND, and a period to step by. forEachDay joins Gregorian columns with
 * lunar dates and feeds the constructor, which fills the table. Lookups then use a day's distance
 * from the first day as its position, so the rows must stay consecutive. find walks such
 * positions, computing the days past the table's end.
 */
#include "Library/CalendarLib/DayIndex.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace daymark {

namespace {

using Column = DaySelection::Column;
using Period = DaySelection::Period;

// A token read as a whole decimal integer (surrounding blanks and a leading
// "+" allowed), or nothing. Rule tokens come from the server, from friends
// and from links, so nothing else may pass.
std::optional<std::int32_t> wholeInteger(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // from_chars reads a minus sign but no plus, so one plus is dropped here. The check on the
    // next character keeps "+-5" from being read as -5, and a lone "+" stays and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // An overflowing number sets error, and trailing text such as in "3x" leaves stop short of the
    // end; both give nothing rather than a partial value.
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Both bounds are inclusive.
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
    // The position in this array gives the weekday number, so the order must stay Monday first.
    // The comparison is exact: "mon" gives 0.
    static constexpr std::array<std::string_view, 7> names { "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN" };
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<std::int32_t>(i) + 1;
    }
    return 0;
}

using Terms = std::vector<DaySelection::Term>;

// One term a token on a single column; tokens outside [low, high] or not
// numbers add nothing.
Terms columnTerms(const std::vector<std::string>& tokens, Column column, std::int32_t low, std::int32_t high)
{
    Terms days;
    for (const auto& token : tokens) {
        if (const auto value = integerWithin(token, low, high))
            days.push_back({ { column, *value } });
    }
    return days;
}

Terms weekdayTerms(const std::vector<std::string>& weekDays)
{
    return columnTerms(weekDays, Column::SolarWeekday, 1, 7);
}

Terms monthDayTerms(const std::vector<std::string>& monthDays)
{
    Terms days;
    for (const auto& token : monthDays) {
        // Zero passes this range check and becomes a backwards condition with value 0. As
        // dayBackwards starts at 1, that term matches no day, yet it keeps the list from counting
        // as empty.
        const auto day = integerWithin(token, -31, 31);
        if (!day)
            continue;
        // "15" becomes SolarDay 15, while "-1" becomes SolarDayBackwards 1, the last day of a
        // month of any length.
        if (*day >= 1)
            days.push_back({ { Column::SolarDay, *day } });
        else
            days.push_back({ { Column::SolarDayBackwards, -*day } });
    }
    return days;
}

// An item shorter than four characters, with n = 0, or with a number or a
// day name that does not read, adds nothing.
Terms weekDayItemTerms(const std::vector<std::string>& items)
{
    Terms days;
    for (const auto& item : items) {
        // At least one character must stand before the three-letter name; the check also keeps the
        // unsigned size() - 3 below from wrapping around.
        if (item.size() < 4)
            continue;
        const std::string_view text = item;
        // A weekday occurs at most five times in a month, hence the limits. "-1FRI" splits into -1
        // and FRI, giving SolarWeekday 5 and SolarWeekMonthBackwards 1: the last Friday.
        const auto count = integerWithin(text.substr(0, text.size() - 3), -5, 5);
        const std::int32_t weekday = weekdayOfName(text.substr(text.size() - 3));
        if (!count || *count == 0 || weekday == 0)
            continue;
        if (*count > 0)
            days.push_back({ { Column::SolarWeekday, weekday }, { Column::SolarWeekMonth, *count } });
        else
            days.push_back({ { Column::SolarWeekday, weekday }, { Column::SolarWeekMonthBackwards, -*count } });
    }
    return days;
}

Terms lunarDayTerms(const std::vector<std::string>& lunarDays)
{
    return columnTerms(lunarDays, Column::LunarDay, 1, 30);
}

// The rules whose list is the whole day condition: an empty list, or one
// whose tokens are all dropped, matches no day.
DaySelection listed(Terms days, Period period)
{
    DaySelection selection;
    selection.period = period;
    // This must be read before days is moved from on the next line.
    selection.matchesNothing = days.empty();
    selection.days = std::move(days);
    return selection;
}

// The yearly rules: the month, then the list's days, where an empty list
// puts no condition on the day but a list of dropped tokens matches none.
DaySelection ofMonth(Column column, std::int32_t month, bool listGiven, Terms days, Period period)
{
    DaySelection selection;
    selection.period = period;
    selection.month = DaySelection::Condition { column, month };
    // Dropped tokens and an absent list both leave days empty, so listGiven is needed to tell them
    // apart. Without it, a list of unreadable tokens would select the whole month.
    selection.matchesNothing = listGiven && days.empty();
    selection.days = std::move(days);
    return selection;
}

int daysInMonth(const GregorianDay& day)
{
    // The length is the distance between the first days of two neighbouring months. For December
    // this passes month 13, so dayNumber has to carry it into the next January.
    return static_cast<int>(
        GregorianDay { day.year, day.month + 1, 1 }.dayNumber() - GregorianDay { day.year, day.month, 1 }.dayNumber());
}

// The time of day is dropped, so two instants on the same local day give the same number.
std::int64_t dayNumberOf(NSDate date)
{
    const DateInformation day = dateInformation(date);
    return GregorianDay { day.year, day.month, day.day }.dayNumber();
}

// The Gregorian columns of the day `number` (days since 1970-01-01), in an
// index whose first day is `first`; the lunar columns are left empty.
DayIndexRow gregorianRow(std::int64_t number, std::int64_t first)
{
    // The Monday of the week that holds 1901-01-01. That day was a Tuesday, so this is 1900-12-31.
    constexpr std::int64_t week1901
        = GregorianDay { 1901, 1, 1 }.dayNumber() - (GregorianDay { 1901, 1, 1 }.weekdayWithMondayFirst() - 1);
    const GregorianDay solar = GregorianDay::fromDayNumber(number);
    const int length = daysInMonth(solar);
    const std::int64_t sinceWeek1901 = number - week1901;
    // Integer division truncates toward zero, so negative distances are shifted by 6 to round
    // down: 1900-12-30 is -1 day away, (-1 - 6) / 7 = -1, and its week count is 0. Counted from
    // the end of a 31-day month, day 25 gives (31 - 25) / 7 + 1 = 1 and day 24 gives 2.
    return DayIndexRow {
        .id = number - first + 1,
        .solar = solar,
        .weekday = solar.weekdayWithMondayFirst(),
        .weekCount = (sinceWeek1901 >= 0 ? sinceWeek1901 / 7 : (sinceWeek1901 - 6) / 7) + 1,
        .dayBackwards = length - solar.day + 1,
        .weekOfMonth = (solar.day - 1) / 7 + 1,
        .weekOfMonthBackwards = (length - solar.day) / 7 + 1,
        .lunar = {},
        .lunarMonthCount = 0,
        .hasLunar = false,
    };
}

// A new lunar column must be added here too, or needsLunar would let its selections run on into
// days that have no lunar date.
bool isLunarColumn(Column column)
{
    return column == Column::LunarDay || column == Column::LunarMonth;
}
}

const char* DaySelection::columnName(Column column)
{
    switch (column) {
    case Column::SolarWeekday:
        return "solar_weekday";
    case Column::SolarDay:
        return "solar_day";
    case Column::SolarDayBackwards:
        return "solar_day_backwards";
    case Column::SolarWeekMonth:
        return "solar_week_month";
    case Column::SolarWeekMonthBackwards:
        return "solar_week_month_backwards";
    case Column::SolarMonth:
        return "solar_month";
    case Column::LunarDay:
        return "lunar_day";
    case Column::LunarMonth:
        return "lunar_month";
    }
    return "";
}

std::int64_t DaySelection::valueOf(const DayIndexRow& row, Column column)
{
    switch (column) {
    case Column::SolarWeekday:
        return row.weekday;
    case Column::SolarDay:
        return row.solar.day;
    case Column::SolarDayBackwards:
        return row.dayBackwards;
    case Column::SolarWeekMonth:
        return row.weekOfMonth;
    case Column::SolarWeekMonthBackwards:
        return row.weekOfMonthBackwards;
    case Column::SolarMonth:
        return row.solar.month;
    case Column::LunarDay:
        return row.lunar.day;
    case Column::LunarMonth:
        return row.lunar.month;
    }
    return 0;
}

std::int64_t DaySelection::periodOf(const DayIndexRow& row, Period period)
{
    switch (period) {
    case Period::Day:
        return row.id;
    case Period::Week:
        return row.weekCount;
    case Period::SolarMonth:
        // Months are numbered on across years, so a frequency can step over a year's end: January
        // 1901 is 1, December 1900 is 0 and March 2024 is 123 * 12 + 3 = 1479.
        return (std::int64_t { row.solar.year } - 1901) * 12 + row.solar.month;
    case Period::SolarYear:
        return row.solar.year;
    case Period::LunarMonth:
        return row.lunarMonthCount;
    case Period::LunarYear:
        return row.lunar.year;
    }
    return 0;
}

// find uses this to choose how far to walk, and matches uses it to turn away rows without a lunar
// date.
bool DaySelection::needsLunar() const
{
    if (period == Period::LunarMonth || period == Period::LunarYear || lunarOncePerYear)
        return true;
    if (month && isLunarColumn(month->column))
        return true;
    return std::any_of(days.begin(), days.end(), [](const Term& term) {
        return std::any_of(
            term.begin(), term.end(), [](const Condition& condition) { return isLunarColumn(condition.column); });
    });
}

bool DaySelection::matches(const DayIndexRow& row) const
{
    // This has to come first, because an empty days list further down means that the day is
    // accepted.
    if (matchesNothing)
        return false;
    // hasLunar is tested first, so the conditions are not searched for rows that have a lunar
    // date.
    if (!row.hasLunar && needsLunar())
        return false;
    if (month && valueOf(row, month->column) != month->value)
        return false;
    if (lunarOncePerYear) {
        // Leap-month rows pass only if the rule began in that leap month. Regular rows fail only
        // in a year whose leap month is the rule's own. With lunarLeapMonth 4, lunar 2020 (leap
        // fourth month) gives the leap month and 2021 the regular one. With 0, leap rows fail and
        // regular ones pass.
        if (row.lunar.leap
                ? row.lunar.month != lunarLeapMonth
                : row.lunar.month == lunarLeapMonth && LunarCalendar::leapMonthOfYear(row.lunar.year) == lunarLeapMonth)
            return false;
    }
    if (days.empty())
        return true;
    return std::any_of(days.begin(), days.end(), [&](const Term& term) {
        return std::all_of(term.begin(), term.end(),
            [&](const Condition& condition) { return valueOf(row, condition.column) == condition.value; });
    });
}

DaySelection DaySelection::everyDay()
{
    // The defaults put no condition on the day and use Period::Day, so a frequency steps over row
    // ids.
    return DaySelection {};
}

DaySelection DaySelection::weekDays(const std::vector<std::string>& weekDays)
{
    // With Period::Week, a frequency of 2 takes the listed weekdays of every second week, not
    // every second matching day.
    return listed(weekdayTerms(weekDays), Period::Week);
}

DaySelection DaySelection::solarMonthDays(const std::vector<std::string>& monthDays)
{
    return listed(monthDayTerms(monthDays), Period::SolarMonth);
}

DaySelection DaySelection::solarMonthWeekDays(const std::vector<std::string>& items)
{
    return listed(weekDayItemTerms(items), Period::SolarMonth);
}

DaySelection DaySelection::solarYearMonthDays(std::int32_t month, const std::vector<std::string>& monthDays)
{
    // The month is not range-checked; a number outside 1 to 12 equals no row's month and so
    // selects nothing.
    return ofMonth(Column::SolarMonth, month, !monthDays.empty(), monthDayTerms(monthDays), Period::SolarYear);
}

DaySelection DaySelection::solarYearMonthWeekDays(std::int32_t month, const std::vector<std::string>& items)
{
    return ofMonth(Column::SolarMonth, month, !items.empty(), weekDayItemTerms(items), Period::SolarYear);
}

DaySelection DaySelection::lunarMonthDays(const std::vector<std::string>& lunarDays)
{
    return listed(lunarDayTerms(lunarDays), Period::LunarMonth);
}

DaySelection DaySelection::lunarYearMonthDays(
    std::int32_t month, const std::vector<std::string>& lunarDays, bool beganInLeapMonth)
{
    // Day "30" is a valid token but finds nothing in a lunar month of 29 days; it does not fall
    // back to the last day.
    DaySelection selection
        = ofMonth(Column::LunarMonth, month, !lunarDays.empty(), lunarDayTerms(lunarDays), Period::LunarYear);
    selection.lunarOncePerYear = true;
    selection.lunarLeapMonth = beganInLeapMonth ? month : 0;
    return selection;
}

const DayIndex& DayIndex::shared()
{
    // A local static is initialized once even when threads race to it. The first caller waits for
    // the whole table to be built.
    static const DayIndex index;
    return index;
}

DayIndex::DayIndex()
{
    // The span holds about 54,800 days, so the table fills without reallocating.
    m_rows.reserve(55000);
    forEachDay([&](const DayIndexRow& row) {
        m_rows.push_back(row);
        return true;
    });
    if (!m_rows.empty())
        m_firstDayNumber = m_rows.front().solar.dayNumber();
}

bool DayIndex::forEachDay(const std::function<bool(const DayIndexRow&)>& write)
{
    const std::int64_t first
        = LunarCalendar::solarDayOfLunarDate({ LunarCalendar::kFirstYear, 1, 1, false })->dayNumber();
    // Lunar 1900 has thirteen months (a leap month after the eighth), so its
    // first month is 13 months before the first month of 1901.
    std::int64_t monthCount = 1 - 12 - (LunarCalendar::leapMonthOfYear(LunarCalendar::kFirstYear) ? 1 : 0);
    std::optional<LunarDate> previous;
    // The loop has no end test of its own: it stops at the first day that the lunar calendar does
    // not convert.
    for (std::int64_t number = first;; ++number) {
        DayIndexRow row = gregorianRow(number, first);
        const std::optional<LunarDate> lunar = LunarCalendar::lunarDateOfDay(row.solar);
        if (!lunar)
            return true;
        // The first row is itself day 1 of a month, and previous is still empty there, so the
        // starting count is kept. Starting at -12 for lunar 1900, thirteen new months bring the
        // count to 1 at the start of 1901.
        if (previous && lunar->day == 1)
            ++monthCount;
        previous = lunar;
        row.lunar = *lunar;
        row.lunarMonthCount = monthCount;
        row.hasLunar = true;
        if (!write(row))
            return false;
    }
}

// The pointer refers into the table and is valid as long as the index lives.
const DayIndexRow* DayIndex::rowOf(NSDate date) const
{
    const std::int64_t index = dayNumberOf(date) - m_firstDayNumber;
    if (index < 0 || index >= static_cast<std::int64_t>(m_rows.size()))
        return nullptr;
    return &m_rows[static_cast<std::size_t>(index)];
}

// Returns a copy, since a day after the table has no stored row to point to.
std::optional<DayIndexRow> DayIndex::dayOf(NSDate date) const
{
    const std::int64_t index = dayNumberOf(date) - m_firstDayNumber;
    if (index < 0 || index > kLastGregorianDay.dayNumber() - m_firstDayNumber)
        return std::nullopt;
    return rowAt(index);
}

GregorianDay DayIndex::firstDayWithoutLunar() const
{
    return GregorianDay::fromDayNumber(m_firstDayNumber + static_cast<std::int64_t>(m_rows.size()));
}

// The index must not be negative, which dayOf checks beforehand: a negative one would pass the
// size test and turn into a huge subscript.
DayIndexRow DayIndex::rowAt(std::int64_t index) const
{
    if (index < static_cast<std::int64_t>(m_rows.size()))
        return m_rows[static_cast<std::size_t>(index)];
    return gregorianRow(m_firstDayNumber + index, m_firstDayNumber);
}

std::vector<NSDate> DayIndex::find(const DaySelection& selection, const DayRange& range) const
{
    std::vector<NSDate> dates;
    // A remainder by zero matches no day.
    if (selection.matchesNothing || range.frequency == 0)
        return dates;
    // The table's rows, then for a Gregorian selection the days after it.
    const auto tableSize = static_cast<std::int64_t>(m_rows.size());
    const std::int64_t size = selection.needsLunar() ? tableSize : kLastGregorianDay.dayNumber() - m_firstDayNumber + 1;
    // first and end form a half-open range of positions. Clamping keeps dates outside the index
    // from reaching past it, and a range whose from lies after toDate leaves the loop nothing to
    // do.
    const std::int64_t first
        = range.from ? std::clamp(dayNumberOf(*range.from) - m_firstDayNumber, std::int64_t { 0 }, size) : 0;
    // The added 1 keeps the day of toDate itself in the range.
    const std::int64_t end
        = range.toDate ? std::clamp(dayNumberOf(*range.toDate) - m_firstDayNumber + 1, std::int64_t { 0 }, size) : size;
    // Answers whether to go on walking: a day that is passed over still answers true, and false
    // means that the limit is reached.
    const auto take = [&](const DayIndexRow& row) {
        if (!selection.matches(row))
            return true;
        // Periods are compared, not matches: with frequency 2 and start 5, periods 5, 7 and 9 pass
        // with all their matching days. So does 3, since a negative difference also leaves
        // remainder 0; start is no lower bound.
        if (range.frequency != 1
            && (DaySelection::periodOf(row, selection.period) - range.start) % range.frequency != 0)
            return true;
        // Designated initializers must follow the declaration order of the fields, so minute comes
        // before hour. The second stays 0.
        dates.push_back(dateFromDateInformation(DateInformation { .day = row.solar.day,
            .month = row.solar.month,
            .year = row.solar.year,
            .minute = range.minute,
            .hour = range.alertHour }));
        // Checked after the day is added, so maxLimit 3 stops at the third date.
        return range.maxLimit <= 0 || dates.size() < static_cast<std::size_t>(range.maxLimit);
    };
    for (std::int64_t i = first; i < end; ++i) {
        // Past the table, rows are computed one at a time and not stored, so the shared index
        // stays unchanged.
        const bool more = i < tableSize ? take(m_rows[static_cast<std::size_t>(i)])
                                        : take(gregorianRow(m_firstDayNumber + i, m_firstDayNumber));
        if (!more)
            break;
    }
    return dates;
}

}
