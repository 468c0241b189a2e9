/*
 * Answers what a given day holds: its festivals and almanac texts, read from commonDB, and its
 * life-calendar entries, picked from m_lifeDic in memory. A date is first split into year, month
 * and day and then turned into the form its source is keyed by: a four-digit month and day code
 * for festivals, a yyyymmdd number for the almanac, separate texts for the life calendar. The
 * almanac can also be searched the other way round, from a text to the days in a range that carry
 * it. Results are dictionaries of Values, or arrays of them, and are empty when nothing matches.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SqliteDatabase.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace daymark {

namespace {

// These serve both as column names of huangli and as keys of the result, so a key added here must
// also be added to the select in almanacDictionary.
constexpr const char* kAlmanacKeys[] = { "y", "j", "c", "s", "ch", "zc", "ts" };

std::string twoDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// The "MMDD" code of a Gregorian or lunar day.
std::string dayCode(int month, int day)
{
    return twoDigits(month) + twoDigits(day);
}

// 2024-03-05 becomes 20240305. Numbers built this way sort like the dates, which lets
// luckyDaysArray search a range with plain comparisons.
std::int64_t dayNumber(const DateInformation& day)
{
    return std::int64_t { day.year } * 10000 + day.month * 100 + day.day;
}

// The seven texts of the current row; a NULL column leaves its key out.
void readAlmanac(const SqliteResultSet& row, ValueDictionary& almanac)
{
    for (const char* key : kAlmanacKeys) {
        if (row.columnIndex(key) >= 0 && !row.columnIsNull(key))
            almanac[key] = Value(row.stringForColumn(key));
    }
}

// Whether a weekday-of-month code "MMnW" holds on the day: n 1-4 is the
// n-th such weekday of the month, 5 the last one.
bool isNthWeekdayOfMonth(const std::string& code, int day, int daysOfMonth)
{
    if (code.size() < 3)
        return false;
    const char n = code[2];
    // A weekday is the last of its kind when 7 days later is past the month's end: days 24 to 30
    // of a 30-day month. For n = 2 the test further down accepts days 8 to 14. The weekday itself
    // is not checked here, as the LIKE pattern has already matched it.
    if (n == '5')
        return day + 7 > daysOfMonth;
    if (n < '1' || n > '4')
        return false;
    const int week = n - '0';
    return 7 * week - 6 <= day && day <= 7 * week;
}

}

ValueArray CalendarManager::listFestival(NSDate date) const
{
    const DateInformation day = dateInformation(date);
    const int weekday = weekdayWithMondayFirst(date) % 7; // 0 Sunday ... 6 Saturday
    // A date without a lunar equivalent falls back to a default LunarDate, so the Gregorian
    // festivals are still looked up.
    const LunarDate lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(date).value_or(LunarDate {});
    char weekdayPattern[16];
    // For a Sunday in May this gives 05%0, with the percent sign as LIKE wildcard where the week
    // digit stands. The code 0520 matches, and isNthWeekdayOfMonth then settles the week.
    std::snprintf(weekdayPattern, sizeof weekdayPattern, "%02d%%%1d", day.month, weekday);
    const int daysOfMonth = daysInMonth(date);

    ValueArray festivals = commonDB.inConnection(ValueArray {}, [&](SqliteDatabase& db) {
        ValueArray found;
        auto rows = db.executeQuery("SELECT id,type,date,name FROM festival WHERE (type=1 AND date=?) OR(type=2 AND "
                                    "date LIKE ?) OR(type=3 AND date=?)",
            { Value(dayCode(day.month, day.day)), Value(std::string(weekdayPattern)),
                Value(dayCode(lunar.month, lunar.day)) });
        while (rows.next()) {
            const int type = rows.intForColumn("type");
            if (type == 2 && !isNthWeekdayOfMonth(rows.stringForColumn("date"), day.day, daysOfMonth))
                continue;
            if (type != 1 && type != 2 && type != 3)
                continue;
            found.push_back(Value(ValueDictionary {
                { "id", Value(rows.longLongIntForColumn("id")) },
                { "name", Value(rows.stringForColumn("name")) },
            }));
        }
        return found;
    });

    // New Year's Eve of a year whose last month has 29 days has no date code
    // of its own (1230 does not occur), so it is added here.
    if (lunar.month == 12 && lunar.day == 29 && LunarCalendar::daysInLunarMonth(lunar.year, 12) == 29)
        festivals.push_back(Value(ValueDictionary { { "name", Value("除夕") } }));
    // An added New Year's Eve carries a name but no id, so readers of the result must not count on
    // one.
    return festivals;
}

ValueDictionary CalendarManager::almanacDictionary(NSDate date) const
{
    const std::int64_t day = dayNumber(dateInformation(date));
    return commonDB.inConnection(ValueDictionary {}, [day](SqliteDatabase& db) {
        ValueDictionary almanac;
        auto rows = db.executeQuery("SELECT y,j,c,s,ch,zc,ts FROM huangli WHERE date=?", { Value(day) });
        while (rows.next())
            readAlmanac(rows, almanac);
        return almanac;
    });
}

ValueArray CalendarManager::luckyDaysArray(
    const std::string& column, const std::string& withCondition, NSDate startDate, NSDate endDate) const
{
    // The column is the one part of the statement that is not bound, so only
    // the two columns that the search offers may be put into its text.
    const char* statement = nullptr;
    if (column == "y")
        statement = "select * from huangli where y like ? and date>=? and date<=?";
    else if (column == "j")
        statement = "select * from huangli where j like ? and date>=? and date<=?";
    if (!statement) {
        NSLog("luckyDaysArray: no almanac column %@", column);
        return {};
    }

    const std::int64_t first = dayNumber(dateInformation(startDate));
    const std::int64_t last = dayNumber(dateInformation(endDate));
    return commonDB.inConnection(ValueArray {}, [&](SqliteDatabase& db) {
        ValueArray days;
        // Matches the text anywhere in the column, with both end days included. There is no ORDER
        // BY, so the order of the days is not fixed.
        auto rows = db.executeQuery(statement, { Value("%" + withCondition + "%"), Value(first), Value(last) });
        while (rows.next()) {
            const std::int64_t number = rows.longLongIntForColumn("date");
            DateInformation information;
            // Undoes dayNumber: for 20240305, % 100 gives 5, % 10000 / 100 gives 305 / 100 = 3,
            // and / 10000 gives 2024.
            information.day = static_cast<std::int32_t>(number % 100);
            information.month = static_cast<std::int32_t>(number % 10000 / 100);
            information.year = static_cast<std::int32_t>(number / 10000);
            ValueDictionary day { { "date", Value(dateFromDateInformation(information)) } };
            readAlmanac(rows, day);
            days.push_back(Value(std::move(day)));
        }
        return days;
    });
}

ValueArray CalendarManager::listLifeCalendar(NSDate date) const
{
    const DateInformation day = dateInformation(date);
    // The comparison is between texts, so the padding has to agree: 5 March 2024 is looked up as
    // 2024, 03 and 05, and an entry whose month is written 3 is not found.
    const std::string year = std::to_string(day.year);
    const std::string month = twoDigits(day.month);
    const std::string dayOfMonth = twoDigits(day.day);
    auto isText = [](const Value& value, const std::string& text) { return value.text() && *value.text() == text; };

    ValueArray entries;
    const ValueArray* schedules = m_lifeDic["schedules"].array();
    if (!schedules)
        return entries;
    for (const Value& entry : *schedules) {
        if (isText(entry["year"], year) && isText(entry["month"], month) && isText(entry["dayOfMonth"], dayOfMonth))
            entries.push_back(entry);
    }
    return entries;
}

}
