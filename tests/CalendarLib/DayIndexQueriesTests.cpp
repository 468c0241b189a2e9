#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarDate.h"
#include "tests/CalendarLib/StoreFiles.h"

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace daymark {
namespace {

// A store whose package holds the day index that the build made.
class DayIndexTest : public test::StoreFilesTest {
protected:
    DayIndexTest()
    {
        const char* built = std::getenv("DAYMARK_BUNDLE");
        std::filesystem::copy_file(
            std::string(built ? built : "") + "/lunar_solar.sqlite", packageFile("lunar_solar.sqlite"));
        m_manager = std::make_unique<CalendarManager>();
    }

    CalendarManager& manager() { return *m_manager; }

    static NSDate at(int year, int month, int day, int hour = 0, int minute = 0)
    {
        return dateFromDateInformation(
            DateInformation { .day = day, .month = month, .year = year, .minute = minute, .hour = hour });
    }

    static std::vector<std::string> texts(const std::vector<NSDate>& dates)
    {
        std::vector<std::string> list;
        for (NSDate date : dates)
            list.push_back(dateStringWithFormat(date, "yyyy-MM-dd HH:mm"));
        return list;
    }

private:
    std::unique_ptr<CalendarManager> m_manager;
};

using Strings = std::vector<std::string>;

TEST_F(DayIndexTest, SingleDayLookUpsGiveTheDaysCounts)
{
    CalendarManager& store = manager();
    EXPECT_EQ(store.findDateIdBySolarDate(at(1900, 1, 31, 23, 59)), 1);
    const std::int32_t day = store.findDateIdBySolarDate(at(2013, 1, 30, 9, 30));
    EXPECT_GT(day, 1);
    EXPECT_EQ(store.findDateIdBySolarDate(at(2013, 2, 1)), day + 2);
    EXPECT_EQ(store.findDateIdBySolarDate(at(2014, 1, 30)), day + 365);
    EXPECT_EQ(store.findDateIdBySolarDate(at(1900, 1, 30)), 0) << "before the lunar calendar's first day";
    EXPECT_EQ(store.findDateIdBySolarDate(at(2051, 1, 1)), 0) << "after its last day";

    // 2013-01-28 is a Monday: its week runs to Sunday 02-03.
    const std::int32_t week = store.findWeekCountSince1901(at(2013, 1, 28));
    EXPECT_EQ(store.findWeekCountSince1901(at(2013, 2, 3, 23)), week);
    EXPECT_EQ(store.findWeekCountSince1901(at(2013, 2, 4)), week + 1);
    EXPECT_EQ(store.findWeekCountSince1901(at(1901, 1, 1)), 1);

    // 2012-05-20 is the 30th of the fourth lunar month, 05-21 the first of
    // the leap fourth month, 06-19 the first of the fifth.
    const std::int32_t fourth = store.findLunarMonthCountSince1901(at(2012, 5, 20));
    EXPECT_EQ(store.findLunarMonthCountSince1901(at(2012, 4, 21)), fourth);
    EXPECT_EQ(store.findLunarMonthCountSince1901(at(2012, 5, 21)), fourth + 1);
    EXPECT_EQ(store.findLunarMonthCountSince1901(at(2012, 6, 19)), fourth + 2);
    EXPECT_EQ(store.findLunarMonthCountSince1901(at(1850, 1, 1)), 0);

    // The regular month's day comes first; the leap flag is not looked at.
    EXPECT_EQ(store.findDateIdByLunarDate(LunarDate { 2012, 4, 1, true }), store.findDateIdBySolarDate(at(2012, 4, 21)));
    EXPECT_EQ(store.findDateIdByLunarDate(LunarDate { 2013, 1, 1, false }), store.findDateIdBySolarDate(at(2013, 2, 10)));
    EXPECT_EQ(store.findDateIdByLunarDate(LunarDate { 2060, 1, 1, false }), 0);
}

TEST_F(DayIndexTest, RangeQueriesGiveTheDaysOfEachRule)
{
    CalendarManager& store = manager();
    const std::int32_t jan30 = store.findDateIdBySolarDate(at(2013, 1, 30));
    const std::int32_t jan7Week = store.findWeekCountSince1901(at(2013, 1, 7));
    const std::int32_t january2013 = (2013 - 1901) * 12 + 1;
    const std::int32_t lunarApril2012 = store.findLunarMonthCountSince1901(at(2012, 4, 21));
    using Query = std::function<std::vector<NSDate>()>;
    struct Case {
        const char* name;
        Query query;
        Strings expected;
    };
    const Case cases[] = {
        { "every other day at 09:30",
            [&] { return store.findDaysFromDate(at(2013, 1, 30, 18), at(2013, 2, 3, 1), 0, 2, jan30, 9, 30); },
            { "2013-01-30 09:30", "2013-02-01 09:30", "2013-02-03 09:30" } },
        { "a limit of two", [&] { return store.findDaysFromDate(at(2013, 1, 30), at(2013, 2, 3), 2, 2, jan30, 9, 30); },
            { "2013-01-30 09:30", "2013-02-01 09:30" } },
        { "every day from the table's start",
            [&] { return store.findDaysFromDate(std::nullopt, at(1900, 2, 2), 0, 1, 12345, 8, 0); },
            { "1900-01-31 08:00", "1900-02-01 08:00", "1900-02-02 08:00" } },
        { "frequency 0 matches nothing",
            [&] { return store.findDaysFromDate(at(2013, 1, 30), at(2013, 2, 3), 0, 0, jan30, 9, 30); }, {} },
        { "Monday, Wednesday and Friday of every other week",
            [&] { return store.findWeekDays({ "1", "3", "5" }, at(2013, 1, 7), at(2013, 1, 27), 0, 2, jan7Week, 7, 0); },
            { "2013-01-07 07:00", "2013-01-09 07:00", "2013-01-11 07:00", "2013-01-21 07:00", "2013-01-23 07:00",
                "2013-01-25 07:00" } },
        { "weekly without weekdays",
            [&] { return store.findWeekDays({}, at(2013, 1, 7), at(2013, 1, 27), 0, 1, jan7Week, 7, 0); }, {} },
        { "last day of the month",
            [&] { return store.findSolarMonthDays({ "-1" }, at(2012, 1, 15), at(2012, 5, 31), 0, 1, 0, 0, 0); },
            { "2012-01-31 00:00", "2012-02-29 00:00", "2012-03-31 00:00", "2012-04-30 00:00", "2012-05-31 00:00" } },
        { "last day of February in a common year",
            [&] { return store.findSolarMonthDays({ "-1" }, at(2013, 2, 1), at(2013, 2, 28), 0, 1, 0, 0, 0); },
            { "2013-02-28 00:00" } },
        { "the 15th of every third month",
            [&] { return store.findSolarMonthDays({ "15" }, at(2013, 1, 1), at(2013, 12, 31), 0, 3, january2013, 10, 0); },
            { "2013-01-15 10:00", "2013-04-15 10:00", "2013-07-15 10:00", "2013-10-15 10:00" } },
        { "month day 0 matches no day",
            [&] { return store.findSolarMonthDays({ "0" }, at(2013, 1, 1), at(2013, 12, 31), 0, 1, 0, 0, 0); }, {} },
        { "last Friday",
            [&] { return store.findSolarMonthWeekDay({ "-1FRI" }, at(2013, 1, 1), at(2013, 3, 31), 0, 1, 0, 12, 0); },
            { "2013-01-25 12:00", "2013-02-22 12:00", "2013-03-29 12:00" } },
        { "second Monday; a bare day name adds nothing",
            [&] {
                return store.findSolarMonthWeekDay({ "MON", "2MON" }, at(2013, 1, 1), at(2013, 3, 31), 0, 1, 0, 12, 0);
            },
            { "2013-01-14 12:00", "2013-02-11 12:00", "2013-03-11 12:00" } },
        { "only items that add nothing",
            [&] {
                return store.findSolarMonthWeekDay({ "MON", "0TUE", "2XYZ" }, at(2013, 1, 1), at(2013, 3, 31), 0, 1, 0,
                    12, 0);
            },
            {} },
        { "fourth Thursday of November",
            [&] {
                return store.findSolarYearMonthWeekDay(11, { "4THU" }, at(2013, 1, 1), at(2014, 12, 31), 0, 1, 2013, 9, 0);
            },
            { "2013-11-28 09:00", "2014-11-27 09:00" } },
        { "leap day every fourth year",
            [&] { return store.findSolarYearMonthDay(2, { "-1" }, at(2011, 1, 1), at(2017, 1, 1), 0, 4, 2012, 9, 0); },
            { "2012-02-29 09:00", "2016-02-29 09:00" } },
        { "yearly without days: every day of the month",
            [&] { return store.findSolarYearMonthDay(2, {}, at(2013, 2, 26), at(2013, 3, 31), 0, 1, 2013, 9, 0); },
            { "2013-02-26 09:00", "2013-02-27 09:00", "2013-02-28 09:00" } },
        { "first day of each lunar month, the leap month too",
            [&] {
                return store.findLunarMonthDay({ "1" }, at(2012, 4, 1), at(2012, 7, 31), 0, 1, lunarApril2012, 8, 0);
            },
            { "2012-04-21 08:00", "2012-05-21 08:00", "2012-06-19 08:00", "2012-07-19 08:00" } },
        { "every other lunar month counts the leap month",
            [&] {
                return store.findLunarMonthDay({ "1" }, at(2012, 4, 1), at(2012, 7, 31), 0, 2, lunarApril2012, 8, 0);
            },
            { "2012-04-21 08:00", "2012-06-19 08:00" } },
        { "Mid-Autumn: one a year, two in 1995",
            [&] { return store.findLunarYearMonth(8, { "15" }, at(1994, 1, 1), at(1996, 12, 31), 0, 1, 1994, 20, 0); },
            { "1994-09-20 20:00", "1995-09-09 20:00", "1995-10-09 20:00", "1996-09-27 20:00" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(c.query()), c.expected);
    }
}

// Rule tokens come from the server, friends and links: only whole integers
// reach the statement, the rest is dropped.
TEST_F(DayIndexTest, TokensThatAreNotNumbersChangeNothing)
{
    CalendarManager& store = manager();
    const NSDate from = at(2013, 1, 1);
    const NSDate to = at(2013, 3, 31);
    const auto monthDays = [&](const Strings& days) {
        return texts(store.findSolarMonthDays(days, from, to, 0, 1, 0, 9, 0));
    };
    const Strings fifteenth { "2013-01-15 09:00", "2013-02-15 09:00", "2013-03-15 09:00" };
    struct Case {
        const char* name;
        Strings tokens;
        Strings expected;
    };
    const Case cases[] = {
        { "numbers", { "15" }, fifteenth },
        { "blanks and a plus sign", { " +15 " }, fifteenth },
        { "an always-true condition beside a number", { "15", "1 OR 1=1" }, fifteenth },
        { "an always-true condition alone", { "1 OR 1=1" }, {} },
        { "a closing parenthesis", { "1) or (1=1" }, {} },
        { "a second statement", { "1; DELETE FROM lunar_solar" }, {} },
        { "out of range", { "32", "-32", "99999999999" }, {} },
        { "not a number", { "", "x", "1.5", "0x10" }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monthDays(c.tokens), c.expected);
    }
    EXPECT_TRUE(store.findWeekDays({ "1 OR 1=1", "8", "0" }, from, to, 0, 1, 0, 9, 0).empty());
    EXPECT_TRUE(store.findSolarMonthWeekDay({ "1 OR 1=1MON", "1)MON" }, from, to, 0, 1, 0, 9, 0).empty());
    EXPECT_TRUE(store.findSolarYearMonthDay(1, { "1 OR 1=1" }, from, to, 0, 1, 2013, 9, 0).empty())
        << "a list of dropped tokens is not an empty list";
    EXPECT_TRUE(store.findLunarYearMonth(1, { "1 OR 1=1", "31" }, from, to, 0, 1, 2013, 9, 0).empty());
    EXPECT_EQ(texts(store.findLunarMonthDay({ "1 OR 1=1", "1" }, from, to, 0, 1, 0, 9, 0)),
        (Strings { "2013-01-12 09:00", "2013-02-10 09:00", "2013-03-12 09:00" }));
    EXPECT_EQ(column(cachesFile("lunar_solar.sqlite"), "SELECT count(*) FROM lunar_solar"), Strings { "54779" });
}

class NoDayIndexTest : public test::StoreFilesTest { };

TEST_F(NoDayIndexTest, WithoutTheDayIndexQueriesGiveEmptyResults)
{
    CalendarManager store;
    ASSERT_EQ(store.lunarSolarTableDB.queue(), nullptr);
    const NSDate day = NSDate::dateWithTimeIntervalSince1970(1359509400.0);
    EXPECT_EQ(store.findDateIdBySolarDate(day), 0);
    EXPECT_EQ(store.findDateIdByLunarDate(LunarDate { 2012, 12, 19, false }), 0);
    EXPECT_TRUE(store.findDaysFromDate(day, std::nullopt, 0, 1, 0, 9, 30).empty());
    EXPECT_TRUE(store.findLunarYearMonth(12, {}, day, std::nullopt, 0, 1, 2012, 9, 30).empty());
}

}
}
