/*
 * Runs the festival lookups and the day label built on them against tables of dates whose answers
 * are known. Gregorian dates and lunar dates are looked up separately first, with an empty name
 * standing for no festival. The label tests then pass Gregorian dates through the whole chain,
 * where festival, solar term and lunar day compete for a single name and a highlight flag.
 */
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/SolarLunarFestival.h"
#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/Value.h"
#include "tests/support/TestWorld.h"

#include <cstdint>
#include <string>

namespace daymark {
namespace {

// The fields are stored as given, without normalising, so a caller can pass day 0 or hour 24 to
// test rollover. Month, day, hour and minute must fit in eight signed bits.
CFGregorianDate record(int year, int month, int day, int hour = 0, int minute = 0)
{
    CFGregorianDate date;
    date.year = year;
    date.month = static_cast<std::int8_t>(month);
    date.day = static_cast<std::int8_t>(day);
    date.hour = static_cast<std::int8_t>(hour);
    date.minute = static_cast<std::int8_t>(minute);
    // What a record taken from a date carries: the not-computed marker.
    date.second = 2147483647.0;
    return date;
}

TEST(SolarFestival, FixedAndFloatingDays)
{
    struct Case {
        CFGregorianDate date;
        const char* name;
    };
    // The floating days are tested on both sides. May 2013 has Sundays on the 5th, 12th and 19th,
    // and only the second is 母亲. June's third Sunday is the 16th, so the 9th, the 23rd and Monday
    // the 17th stay empty.
    const Case cases[] = {
        { record(2012, 1, 1), "元旦" },
        { record(2013, 2, 14), "情人" },
        { record(2013, 3, 8), "妇女" },
        { record(2013, 3, 12), "植树" },
        { record(2013, 4, 1), "愚人" },
        { record(2013, 5, 1), "劳动" },
        { record(2013, 5, 4), "青年" },
        { record(2013, 6, 1), "儿童" },
        { record(2013, 7, 1), "建党" },
        { record(2013, 8, 1), "建军" },
        { record(2013, 9, 10), "教师" },
        { record(2013, 10, 1), "国庆" },
        { record(2013, 11, 11), "光棍" },
        { record(2013, 12, 24), "平安" },
        { record(2013, 12, 25), "圣诞" },
        { record(2013, 5, 12), "母亲" },
        { record(2013, 5, 5), "" },
        { record(2013, 5, 19), "" },
        { record(2013, 6, 16), "父亲" },
        { record(2013, 6, 9), "" },
        { record(2013, 6, 23), "" },
        { record(2013, 6, 17), "" },
        { record(2013, 1, 2), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.date.month) + "-" + std::to_string(c.date.day));
        EXPECT_EQ(SolarLunarFestival::getSolarFestival(c.date), c.name);
    }
}

TEST(SolarFestival, WeekdayIsMondayFirst)
{
    // A Sunday must give 7, not 0, and the Monday after it starts again at 1.
    EXPECT_EQ(SolarLunarFestival::getWeekday(record(2013, 5, 12)), 7);
    EXPECT_EQ(SolarLunarFestival::getWeekday(record(2013, 5, 13)), 1);
    EXPECT_EQ(SolarLunarFestival::getWeekday(record(2012, 12, 21)), 5);
    // Day 0 rolls back to the last day of April, a Tuesday.
    EXPECT_EQ(SolarLunarFestival::getWeekday(record(2013, 5, 0)), 2);
}

TEST(LunarFestival, NamesAndNewYearsEve)
{
    struct Case {
        const char* label;
        LunarDate date;
        const char* name;
    };
    // New year's eve is the last day of month 12, so its day number depends on the year: 29 in
    // 2012, 30 in 2013. The leap flag does not suppress a festival, as the 2009 row shows.
    const Case cases[] = {
        { "spring festival", { 2013, 1, 1, false }, "春节" },
        { "lantern", { 2013, 1, 15, false }, "元宵" },
        { "dragon boat", { 2013, 5, 5, false }, "端午" },
        { "double seventh", { 2013, 7, 7, false }, "七夕" },
        { "mid-autumn", { 2013, 8, 15, false }, "中秋" },
        { "double ninth", { 2013, 9, 9, false }, "重阳" },
        { "laba", { 2013, 12, 8, false }, "腊八" },
        { "little new year", { 2013, 12, 23, false }, "小年" },
        { "eve on day 30", { 2013, 12, 30, false }, "除夕" },
        { "eve on day 29 of a 29-day month", { 2012, 12, 29, false }, "除夕" },
        { "day 29 of a 30-day month", { 2013, 12, 29, false }, "" },
        { "leap month takes its month's festival", { 2012, 4, 1, true }, "" },
        { "leap month 5 day 5", { 2009, 5, 5, true }, "端午" },
        { "outside the table", { 2050, 12, 29, false }, "" },
    };
    // The rows for days 29 and 30 of 2013 mean what their labels say only if this month has 30
    // days, so the test stops here otherwise.
    ASSERT_EQ(LunarCalendar::daysInLunarMonth(2013, 12), 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SolarLunarFestival::getLunarFestival(c.date), c.name);
    }
}

class DayLabel : public test::WorldTest { };

// A Gregorian festival comes first, and a plain lunar day is named only when no festival or term
// applies. Day 1 of a lunar month shows the month's name instead of the day's. Festivals and terms
// are highlighted, lunar names are not.
TEST_F(DayLabel, FestivalThenTermThenLunarDay)
{
    struct Case {
        const char* label;
        CFGregorianDate date;
        const char* name;
        int highlighted;
    };
    // 2012-12-20 appears twice: at hour 0 it is 初八, while at hour 24 it counts as 12-21 and gives
    // 冬至. Outside the table only the lunar part drops out, leaving an empty name if nothing else
    // matches.
    const Case cases[] = {
        { "Gregorian festival", record(2012, 1, 1), "元旦", 1 },
        { "lunar new year", record(2012, 1, 23), "春节", 1 },
        { "solar term", record(2012, 12, 21), "冬至", 1 },
        { "mother's day", record(2013, 5, 12), "母亲", 1 },
        { "father's day", record(2013, 6, 16), "父亲", 1 },
        { "eve of a 29-day twelfth month", record(2013, 2, 9), "除夕", 1 },
        { "day 29 of a 30-day twelfth month", record(2014, 1, 29), "廿九", 0 },
        { "eve on day 30", record(2014, 1, 30), "除夕", 1 },
        { "first day of leap month 4", record(2012, 5, 21), "闰四月", 0 },
        { "first day of the twelfth month", record(2013, 1, 12), "腊月", 0 },
        { "first day of the first month is the festival", record(2013, 2, 10), "春节", 1 },
        { "plain lunar day", record(2012, 12, 20), "初八", 0 },
        // 2012-10-01 is lunar 8/16; 2001-10-01 is both 国庆 and 中秋.
        { "Gregorian beats lunar festival", record(2001, 10, 1), "国庆", 1 },
        // 2015-04-05 is 清明 and lunar 2/17; 2018-02-16 is 春节, not a term.
        { "term day", record(2015, 4, 5), "清明", 1 },
        { "hour and minute roll into the next day", record(2012, 12, 20, 24, 0), "冬至", 1 },
        { "before the table: festival still shown", record(1899, 10, 1), "国庆", 1 },
        { "before the table: term still shown", record(1899, 12, 22), "冬至", 1 },
        { "before the table: no lunar day", record(1899, 12, 20), "", 0 },
        { "after the table", record(2050, 1, 23), "", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Value label = LunarCalendar::getLunarDisplay(c.date);
        ASSERT_TRUE(label.isDictionary());
        // Both keys are present even when the name is empty.
        EXPECT_EQ(label.count(), 2u);
        EXPECT_EQ(label["name"].stringValue(), c.name);
        EXPECT_EQ(label["shouldHighlight"].kind(), Value::Kind::Integer);
        EXPECT_EQ(label["shouldHighlight"].intValue(), c.highlighted);
    }
}

}
}
