/*
 * Checks the queries that turn a repeat rule and a range of days into alert times. CalendarManager
 * answers them from the lunar_solar table and DayIndex from memory; results are held against
 * written-out days and against each other. Most tests first look up the count of a known day, week
 * or lunar month and pass it in as the start of a rule, since a frequency is counted from there.
 * The table ends on 2050-01-22, and the last tests cross that day: Gregorian rules go on after it,
 * lunar ones stop.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/DayIndex.h"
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
    // The file has to be in the package before the manager is made: a manager built without it has
    // no day index and answers with empty results. That is why the manager is held by pointer and
    // created in the body, after the copy.
    DayIndexTest()
    {
        // getenv returns null when the variable is not set, and a std::string must not be built
        // from null. If the file cannot be copied, copy_file throws, so the test fails here and
        // not later in a query.
        const char* built = std::getenv("DAYMARK_BUNDLE");
        std::filesystem::copy_file(
            std::string(built ? built : "") + "/lunar_solar.sqlite", packageFile("lunar_solar.sqlite"));
        m_manager = std::make_unique<CalendarManager>();
    }

    CalendarManager& manager() { return *m_manager; }

    // Builds the instant in the device zone through DateHelpers, so the expected days of this
    // suite rely on dateFromDateInformation being right.
    static NSDate at(int year, int month, int day, int hour = 0, int minute = 0)
    {
        return dateFromDateInformation(
            DateInformation { .day = day, .month = month, .year = year, .minute = minute, .hour = hour });
    }

    // Turns results into device-zone text, so that a mismatch prints readable days. Seconds are
    // not part of the text and so are not compared.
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
    // The table's first day has id 1, and the time of day does not matter: 23:59 still finds it.
    EXPECT_EQ(store.findDateIdBySolarDate(at(1900, 1, 31, 23, 59)), 1);
    const std::int32_t day = store.findDateIdBySolarDate(at(2013, 1, 30, 9, 30));
    EXPECT_GT(day, 1);
    // Ids rise by one each day, so differences count days: two from 30 January to 1 February, and
    // 365 to the same date in 2014, with no leap day between.
    EXPECT_EQ(store.findDateIdBySolarDate(at(2013, 2, 1)), day + 2);
    EXPECT_EQ(store.findDateIdBySolarDate(at(2014, 1, 30)), day + 365);
    EXPECT_EQ(store.findDateIdBySolarDate(at(1900, 1, 30)), 0) << "before the lunar calendar's first day";
    EXPECT_EQ(store.findDateIdBySolarDate(at(2051, 1, 1)), 0) << "after its last day";

    // 2013-01-28 is a Monday: its week runs to Sunday 02-03.
    const std::int32_t week = store.findWeekCountSince1901(at(2013, 1, 28));
    EXPECT_EQ(store.findWeekCountSince1901(at(2013, 2, 3, 23)), week);
    EXPECT_EQ(store.findWeekCountSince1901(at(2013, 2, 4)), week + 1);
    // Week counts start at 1 with the week that holds 1901-01-01.
    EXPECT_EQ(store.findWeekCountSince1901(at(1901, 1, 1)), 1);

    // 2012-05-20 is the 30th of the fourth lunar month, 05-21 the first of
    // the leap fourth month, 06-19 the first of the fifth.
    const std::int32_t fourth = store.findLunarMonthCountSince1901(at(2012, 5, 20));
    // 04-21 is the first day of the fourth month and 05-20 its last, so both have one count.
    EXPECT_EQ(store.findLunarMonthCountSince1901(at(2012, 4, 21)), fourth);
    // The leap month counts as a month of its own, which pushes the fifth month to fourth + 2.
    // Rules with a frequency in lunar months depend on this.
    EXPECT_EQ(store.findLunarMonthCountSince1901(at(2012, 5, 21)), fourth + 1);
    EXPECT_EQ(store.findLunarMonthCountSince1901(at(2012, 6, 19)), fourth + 2);
    EXPECT_EQ(store.findLunarMonthCountSince1901(at(1850, 1, 1)), 0);

    // The regular month's day comes first; the leap flag is not looked at.
    EXPECT_EQ(
        store.findDateIdByLunarDate(LunarDate { 2012, 4, 1, true }), store.findDateIdBySolarDate(at(2012, 4, 21)));
    // 2013-02-10 is the lunar New Year of 2013.
    EXPECT_EQ(
        store.findDateIdByLunarDate(LunarDate { 2013, 1, 1, false }), store.findDateIdBySolarDate(at(2013, 2, 10)));
    // A lunar date after the table's end gives 0, the same answer as for a solar day outside it.
    EXPECT_EQ(store.findDateIdByLunarDate(LunarDate { 2060, 1, 1, false }), 0);
}

TEST_F(DayIndexTest, RangeQueriesGiveTheDaysOfEachRule)
{
    CalendarManager& store = manager();
    const std::int32_t jan30 = store.findDateIdBySolarDate(at(2013, 1, 30));
    const std::int32_t jan7Week = store.findWeekCountSince1901(at(2013, 1, 7));
    // Solar months are counted from January 1901 as 1, so January 2013 is 112 * 12 + 1 = 1345.
    const std::int32_t january2013 = (2013 - 1901) * 12 + 1;
    const std::int32_t lunarApril2012 = store.findLunarMonthCountSince1901(at(2012, 4, 21));
    using Query = std::function<std::vector<NSDate>()>;
    struct Case {
        const char* name;
        Query query;
        Strings expected;
    };
    // After the range come the limit (0 for none), the frequency, the count the rule starts from,
    // and the alert's hour and minute. The range works by whole days: starting at 18:00 on 30
    // January still yields 09:30 that day, and ending at 01:00 on 3 February still includes 09:30
    // on the 3rd. With frequency 1 the start count has no effect, so 12345 does no harm. No start
    // date means the table's first day.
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
            [&] {
                // The week of 7 January is the start, so the weeks of the 7th and the 21st match
                // and that of the 14th is skipped.
                return store.findWeekDays({ "1", "3", "5" }, at(2013, 1, 7), at(2013, 1, 27), 0, 2, jan7Week, 7, 0);
            },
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
            [&] {
                // Counting from 1345 in steps of three gives January, April, July and October.
                return store.findSolarMonthDays({ "15" }, at(2013, 1, 1), at(2013, 12, 31), 0, 3, january2013, 10, 0);
            },
            { "2013-01-15 10:00", "2013-04-15 10:00", "2013-07-15 10:00", "2013-10-15 10:00" } },
        { "month day 0 matches no day",
            [&] { return store.findSolarMonthDays({ "0" }, at(2013, 1, 1), at(2013, 12, 31), 0, 1, 0, 0, 0); }, {} },
        { "last Friday",
            [&] { return store.findSolarMonthWeekDay({ "-1FRI" }, at(2013, 1, 1), at(2013, 3, 31), 0, 1, 0, 12, 0); },
            { "2013-01-25 12:00", "2013-02-22 12:00", "2013-03-29 12:00" } },
        { "second Monday; a bare day name adds nothing",
            [&] {
                // The number before the day name says which one in the month, counted from the end
                // when negative. MON without a number is dropped and does not mean every Monday.
                return store.findSolarMonthWeekDay({ "MON", "2MON" }, at(2013, 1, 1), at(2013, 3, 31), 0, 1, 0, 12, 0);
            },
            { "2013-01-14 12:00", "2013-02-11 12:00", "2013-03-11 12:00" } },
        { "only items that add nothing",
            [&] {
                // No number, number 0 and an unknown day name are each dropped. With nothing left
                // the result is empty; the rule does not widen to all days.
                return store.findSolarMonthWeekDay(
                    { "MON", "0TUE", "2XYZ" }, at(2013, 1, 1), at(2013, 3, 31), 0, 1, 0, 12, 0);
            },
            {} },
        { "fourth Thursday of November",
            [&] {
                // Yearly rules count from the year itself, so the start is 2013 and not a count
                // since 1901.
                return store.findSolarYearMonthWeekDay(
                    11, { "4THU" }, at(2013, 1, 1), at(2014, 12, 31), 0, 1, 2013, 9, 0);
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
                // 2012 has a leap fourth month that begins on 05-21, and its first day is listed
                // like that of any other month.
                return store.findLunarMonthDay({ "1" }, at(2012, 4, 1), at(2012, 7, 31), 0, 1, lunarApril2012, 8, 0);
            },
            { "2012-04-21 08:00", "2012-05-21 08:00", "2012-06-19 08:00", "2012-07-19 08:00" } },
        { "every other lunar month counts the leap month",
            [&] {
                // From the fourth month, counts +0 and +2 match. The leap month is +1 and is
                // skipped, so the next match is the fifth month on 06-19.
                return store.findLunarMonthDay({ "1" }, at(2012, 4, 1), at(2012, 7, 31), 0, 2, lunarApril2012, 8, 0);
            },
            { "2012-04-21 08:00", "2012-06-19 08:00" } },
        // 1995 has a leap eighth month: its 15th is no second Mid-Autumn.
        { "Mid-Autumn: one a year, the leap eighth month of 1995 too",
            [&] { return store.findLunarYearMonth(8, { "15" }, at(1994, 1, 1), at(1996, 12, 31), 0, 1, 1994, 20, 0); },
            { "1994-09-20 20:00", "1995-09-09 20:00", "1996-09-27 20:00" } },
        { "begun in a leap eighth month: that leap month where a year has one",
            [&] {
                // The last argument asks for the leap month. Only 1995 has a leap eighth month, so
                // its day moves from 09-09 to 10-09, while 1994 and 1996 fall back to the regular
                // month instead of giving nothing. 1994 also matches although the rule starts in
                // 1995.
                return store.findLunarYearMonth(8, { "15" }, at(1994, 1, 1), at(1996, 12, 31), 0, 1, 1995, 20, 0, true);
            },
            { "1994-09-20 20:00", "1995-10-09 20:00", "1996-09-27 20:00" } },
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
    // Runs one token list as a monthly rule at 09:00 with frequency 1, so each day number that is
    // accepted shows up once in each of the three months.
    const auto monthDays
        = [&](const Strings& days) { return texts(store.findSolarMonthDays(days, from, to, 0, 1, 0, 9, 0)); };
    const Strings fifteenth { "2013-01-15 09:00", "2013-02-15 09:00", "2013-03-15 09:00" };
    struct Case {
        const char* name;
        Strings tokens;
        Strings expected;
    };
    // A token counts only if all of it, apart from blanks and a sign, is a whole number in range.
    // Reading just the leading digits would turn "1 OR 1=1" into 1 and add the first of each
    // month. A dropped token leaves its neighbours in force, as the list with 15 shows. The value
    // 99999999999 does not fit in 32 bits, so it must be refused and not wrapped into a smaller
    // number.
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
    // Weekdays run from 1 for Monday to 7 for Sunday, so 8 and 0 are dropped as well.
    EXPECT_TRUE(store.findWeekDays({ "1 OR 1=1", "8", "0" }, from, to, 0, 1, 0, 9, 0).empty());
    // The part before the day name must be a whole number by itself.
    EXPECT_TRUE(store.findSolarMonthWeekDay({ "1 OR 1=1MON", "1)MON" }, from, to, 0, 1, 0, 9, 0).empty());
    // An empty list in a yearly rule means every day of the month, so losing all tokens must not
    // be confused with it, or all of January would come back.
    EXPECT_TRUE(store.findSolarYearMonthDay(1, { "1 OR 1=1" }, from, to, 0, 1, 2013, 9, 0).empty())
        << "a list of dropped tokens is not an empty list";
    // A lunar month has at most 30 days, so 31 is dropped here though a solar rule accepts it.
    EXPECT_TRUE(store.findLunarYearMonth(1, { "1 OR 1=1", "31" }, from, to, 0, 1, 2013, 9, 0).empty());
    EXPECT_EQ(texts(store.findLunarMonthDay({ "1 OR 1=1", "1" }, from, to, 0, 1, 0, 9, 0)),
        (Strings { "2013-01-12 09:00", "2013-02-10 09:00", "2013-03-12 09:00" }));
    // Run after all the queries, to show that no token changed the table. 54,779 is the number of
    // days from 1900-01-31 to 2050-01-22, both included.
    EXPECT_EQ(column(cachesFile("lunar_solar.sqlite"), "SELECT count(*) FROM lunar_solar"), Strings { "54779" });
}

// Leaves the package without lunar_solar.sqlite, which is the only difference from DayIndexTest
// that matters here.
class NoDayIndexTest : public test::StoreFilesTest { };

TEST_F(NoDayIndexTest, WithoutTheDayIndexQueriesGiveEmptyResults)
{
    CalendarManager store;
    // Stops the test if a database was opened after all, since the empty results below would then
    // prove nothing.
    ASSERT_EQ(store.lunarSolarTableDB.queue(), nullptr);
    // This is 09:30 on 2013-01-30 in Beijing, a day the table would hold, so the zeros and empty
    // lists come from the absent file and not from the date. The lunar date below names the same
    // day.
    const NSDate day = NSDate::dateWithTimeIntervalSince1970(1359509400.0);
    EXPECT_EQ(store.findDateIdBySolarDate(day), 0);
    EXPECT_EQ(store.findDateIdByLunarDate(LunarDate { 2012, 12, 19, false }), 0);
    EXPECT_TRUE(store.findDaysFromDate(day, std::nullopt, 0, 1, 0, 9, 30).empty());
    EXPECT_TRUE(store.findLunarYearMonth(12, {}, day, std::nullopt, 0, 1, 2012, 9, 30).empty());
}

TEST_F(DayIndexTest, TheIndexInMemoryHoldsTheFilesRows)
{
    // Reads the package file through a separate connection, so the rows in memory are compared
    // with the file and not with an answer of the manager.
    SqliteDatabase db(packageFile("lunar_solar.sqlite"));
    ASSERT_TRUE(db.open());
    // Memory is walked by position, so the rows must arrive in id order for the two sides to line
    // up.
    auto rows = db.executeQuery("SELECT * FROM lunar_solar ORDER BY id");
    const auto& memory = DayIndex::shared().rows();
    std::size_t count = 0;
    while (rows.next()) {
        // Guards the index on the next line if the file has more rows than memory; the count after
        // the loop catches the opposite case.
        ASSERT_LT(count, memory.size());
        const DayIndexRow& row = memory[count++];
        // Pairs each column name with the value held in memory, widened to 64 bits so that one
        // loop can compare them all. A column that is not listed here is not checked.
        const std::vector<std::pair<const char*, std::int64_t>> columns { { "id", row.id },
            { "solar_year", row.solar.year }, { "solar_month", row.solar.month }, { "solar_day", row.solar.day },
            { "solar_weekday", row.weekday }, { "solar_week_count", row.weekCount },
            { "solar_day_backwards", row.dayBackwards }, { "solar_week_month", row.weekOfMonth },
            { "solar_week_month_backwards", row.weekOfMonthBackwards }, { "lunar_year", row.lunar.year },
            { "lunar_month", row.lunar.month }, { "lunar_day", row.lunar.day },
            { "lunar_month_count", row.lunarMonthCount } };
        for (const auto& [name, value] : columns)
            ASSERT_EQ(rows.longLongIntForColumn(name), value) << name << " of day " << row.id;
    }
    EXPECT_EQ(count, memory.size());

    // Ids start at 1 and have no gaps, so the first row has id 1 and the id of the last equals the
    // number of rows. Days just outside either end give null.
    EXPECT_EQ(DayIndex::shared().rowOf(at(1900, 1, 31, 23, 59))->id, 1);
    EXPECT_EQ(DayIndex::shared().rowOf(at(2050, 1, 22, 12))->id, static_cast<std::int64_t>(memory.size()));
    EXPECT_EQ(DayIndex::shared().rowOf(at(1900, 1, 30, 23, 59)), nullptr);
    EXPECT_EQ(DayIndex::shared().rowOf(at(2050, 1, 23)), nullptr);
}

TEST_F(DayIndexTest, MatchingInMemoryGivesTheQueriesDays)
{
    using Query = std::function<std::vector<NSDate>(CalendarManager&, const DayRange&)>;
    // Each case states one rule twice: query asks the manager, selection asks DayIndex, and both
    // get the same range. The flag someDays records whether the result should hold any day,
    // because two empty lists would otherwise agree and hide a rule that matches nothing.
    struct Case {
        const char* name;
        Query query;
        DaySelection selection;
        DayRange range;
        bool someDays;
    };
    // Usable tokens are mixed with ones to be dropped, so that both sides must drop the same ones.
    // Weekdays keep 1, 3 and 5; month days keep 31, -1, 15 and 7; week items keep 2MON, -1FRI and
    // 5SUN; lunar days lose only 31.
    const std::vector<std::string> weekDays { "1", "3", "5", "8", "x" };
    const std::vector<std::string> monthDays { "31", "-1", "0", "+15", " 7 ", "32", "1;2" };
    const std::vector<std::string> items { "2MON", "-1FRI", "0TUE", "XMON", "5SUN", "WED" };
    const std::vector<std::string> lunarDays { "1", "15", "30", "31" };
    // Nothing in this list can be used, which must give no days, unlike an empty list, which
    // selects a whole month in the yearly rules.
    const std::vector<std::string> unreadable { "x", "0" };
    // Spreads the fields of a DayRange into the manager's long argument list, so that one range
    // can serve both sides. Several neighbouring arguments are plain numbers, so a swapped pair
    // would still compile.
    const Query days = [](CalendarManager& m, const DayRange& r) {
        return m.findDaysFromDate(r.from, r.toDate, r.maxLimit, r.frequency, r.start, r.alertHour, r.minute);
    };
    // The helpers from here on return a query that runs later, in the loop. The list is captured
    // by value because the parameter is gone by then.
    const auto weekly = [](std::vector<std::string> list) -> Query {
        return [list](CalendarManager& m, const DayRange& r) {
            return m.findWeekDays(list, r.from, r.toDate, r.maxLimit, r.frequency, r.start, r.alertHour, r.minute);
        };
    };
    // With byItems the tokens are week items such as 2MON, otherwise day numbers; the selection
    // beside it in the table has to be of the same kind.
    const auto monthly = [](std::vector<std::string> list, bool byItems) -> Query {
        return [list, byItems](CalendarManager& m, const DayRange& r) {
            return byItems
                ? m.findSolarMonthWeekDay(
                    list, r.from, r.toDate, r.maxLimit, r.frequency, r.start, r.alertHour, r.minute)
                : m.findSolarMonthDays(list, r.from, r.toDate, r.maxLimit, r.frequency, r.start, r.alertHour, r.minute);
        };
    };
    const auto yearly = [](std::int32_t month, std::vector<std::string> list, bool byItems) -> Query {
        return [month, list, byItems](CalendarManager& m, const DayRange& r) {
            return byItems ? m.findSolarYearMonthWeekDay(
                       month, list, r.from, r.toDate, r.maxLimit, r.frequency, r.start, r.alertHour, r.minute)
                           : m.findSolarYearMonthDay(
                               month, list, r.from, r.toDate, r.maxLimit, r.frequency, r.start, r.alertHour, r.minute);
        };
    };
    const auto lunarMonthly = [](std::vector<std::string> list) -> Query {
        return [list](CalendarManager& m, const DayRange& r) {
            return m.findLunarMonthDay(list, r.from, r.toDate, r.maxLimit, r.frequency, r.start, r.alertHour, r.minute);
        };
    };
    // Leaves out the leap month argument, so these cases compare the default treatment of leap
    // months only.
    const auto lunarYearly = [](std::int32_t month, std::vector<std::string> list) -> Query {
        return [month, list](CalendarManager& m, const DayRange& r) {
            return m.findLunarYearMonth(
                month, list, r.from, r.toDate, r.maxLimit, r.frequency, r.start, r.alertHour, r.minute);
        };
    };
    CalendarManager& store = manager();
    // Three counts of the same day, one for each unit that a frequency can step in: days, weeks
    // and lunar months.
    const std::int32_t day = store.findDateIdBySolarDate(at(2013, 1, 30));
    const std::int32_t week = store.findWeekCountSince1901(at(2013, 1, 30));
    const std::int32_t lunarMonth = store.findLunarMonthCountSince1901(at(2013, 1, 30));
    const NSDate from = at(2013, 1, 30, 9, 30);
    const NSDate to = at(2050, 12, 31);
    // The start must be in the unit of its rule: 1345 is January 2013 as a month count, and yearly
    // rules take the year. Ranges that run to the end of 2050 pass the table's last day, so both
    // sides must also agree on how to go on. Days in 2051 still exist, days in 2101 do not, and
    // lunar days are gone from 2050-01-23. A frequency of 0 gives nothing, whereas -2 does give
    // days.
    const std::vector<Case> cases {
        { "every third day", days, DaySelection::everyDay(), { from, at(2015, 1, 29), 0, 3, day, 9, 30 }, true },
        { "every day, a count", days, DaySelection::everyDay(), { from, to, 5, 1, day, 8, 0 }, true },
        { "every day from the first", days, DaySelection::everyDay(), { {}, at(1900, 3, 1), 0, 1, 0, 0, 0 }, true },
        { "every day to the last", days, DaySelection::everyDay(), { at(2049, 12, 1), {}, 0, 2, day, 0, 0 }, true },
        { "after the lunar calendar", days, DaySelection::everyDay(), { at(2051, 1, 1), at(2052, 1, 1), 0, 1, 0, 0, 0 },
            true },
        { "outside the index", days, DaySelection::everyDay(), { at(2101, 1, 1), at(2102, 1, 1), 0, 1, 0, 0, 0 },
            false },
        { "lunar days after the lunar calendar", lunarMonthly(lunarDays), DaySelection::lunarMonthDays(lunarDays),
            { at(2050, 1, 23), {}, 0, 1, lunarMonth, 0, 0 }, false },
        { "frequency 0", days, DaySelection::everyDay(), { from, to, 0, 0, day, 0, 0 }, false },
        { "frequency -2", days, DaySelection::everyDay(), { from, at(2013, 3, 1), 0, -2, day, 0, 0 }, true },
        { "weekdays every second week", weekly(weekDays), DaySelection::weekDays(weekDays),
            { from, at(2015, 1, 29), 0, 2, week, 9, 30 }, true },
        { "weekdays none readable", weekly(unreadable), DaySelection::weekDays(unreadable),
            { from, to, 0, 1, week, 0, 0 }, false },
        { "month days", monthly(monthDays, false), DaySelection::solarMonthDays(monthDays),
            { from, to, 0, 1, 1345, 10, 0 }, true },
        { "month days every fifth month, a count", monthly(monthDays, false), DaySelection::solarMonthDays(monthDays),
            { from, to, 40, 5, 1345, 10, 0 }, true },
        { "week items every third month", monthly(items, true), DaySelection::solarMonthWeekDays(items),
            { from, to, 0, 3, 1345, 7, 5 }, true },
        { "month days none readable", monthly(unreadable, false), DaySelection::solarMonthDays(unreadable),
            { from, to, 0, 1, 1345, 0, 0 }, false },
        { "29 February every fourth year", yearly(2, { "29" }, false), DaySelection::solarYearMonthDays(2, { "29" }),
            { {}, {}, 0, 4, 2012, 0, 0 }, true },
        { "a whole month yearly", yearly(6, {}, false), DaySelection::solarYearMonthDays(6, {}),
            { from, to, 0, 1, 2013, 0, 0 }, true },
        { "year's week items", yearly(11, items, true), DaySelection::solarYearMonthWeekDays(11, items),
            { from, to, 0, 2, 2013, 0, 0 }, true },
        { "year's days none readable", yearly(3, unreadable, false), DaySelection::solarYearMonthDays(3, unreadable),
            { from, to, 0, 1, 2013, 0, 0 }, false },
        { "lunar days every second month", lunarMonthly(lunarDays), DaySelection::lunarMonthDays(lunarDays),
            { from, to, 0, 2, lunarMonth, 9, 30 }, true },
        { "lunar days a count", lunarMonthly(lunarDays), DaySelection::lunarMonthDays(lunarDays),
            { from, to, 7, 1, lunarMonth, 9, 30 }, true },
        { "fourth lunar month with its leap month", lunarYearly(4, { "1", "30" }),
            DaySelection::lunarYearMonthDays(4, { "1", "30" }), { {}, {}, 0, 1, 1900, 0, 0 }, true },
        { "a whole lunar month every third year", lunarYearly(12, {}), DaySelection::lunarYearMonthDays(12, {}),
            { from, to, 0, 3, 2012, 0, 0 }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto queried = texts(c.query(store, c.range));
        // The manager's answer serves as the expected value; neither side is compared with
        // written-out days here.
        EXPECT_EQ(texts(DayIndex::shared().find(c.selection, c.range)), queried);
        EXPECT_EQ(!queried.empty(), c.someDays);
    }
}

// The file ends with the lunar calendar on 2050-01-22; Gregorian rules go
// on after it, lunar ones end there.
TEST_F(DayIndexTest, GregorianQueriesGoOnPastTheFilesLastDay)
{
    CalendarManager& store = manager();
    // The start counts come from days inside the file, because the single-day look-ups give 0 for
    // a day after it.
    const std::int32_t jan21 = store.findDateIdBySolarDate(at(2050, 1, 21));
    const std::int32_t jan17Week = store.findWeekCountSince1901(at(2050, 1, 17));
    // 0 means the day was not found; as a start it would silently shift every rule below.
    ASSERT_NE(jan21, 0);
    ASSERT_NE(jan17Week, 0);
    struct Case {
        const char* name;
        std::function<std::vector<NSDate>()> query;
        Strings expected;
    };
    // Counts must run on without a break at the file's end. From Monday 2050-01-17 to the week of
    // 2055-06-06 is 1,960 days, or 280 weeks; that is even, so with frequency 2 the Sundays 06-06
    // and 06-20 match and 06-13 does not. The limit of three takes two days from the file and one
    // after it. The next first day of a lunar month, the New Year of 2050, would be 01-23, one day
    // too late for the file, so the lunar months stop at 12-25 and the lunar year rule finds
    // nothing.
    const std::vector<Case> cases {
        { "every other day",
            [&] { return store.findDaysFromDate(at(2050, 1, 21), at(2050, 1, 26, 8), 0, 2, jan21, 9, 30); },
            { "2050-01-21 09:30", "2050-01-23 09:30", "2050-01-25 09:30" } },
        { "a limit filled on both sides of the end",
            [&] { return store.findDaysFromDate(at(2050, 1, 21), std::nullopt, 3, 1, jan21, 9, 30); },
            { "2050-01-21 09:30", "2050-01-22 09:30", "2050-01-23 09:30" } },
        { "Mondays and Saturdays",
            [&] {
                // Saturday the 22nd is the file's last day, so this list changes over between its
                // second and third entries.
                return store.findWeekDays({ "1", "6" }, at(2050, 1, 17), at(2050, 1, 30), 0, 1, jan17Week, 7, 0);
            },
            { "2050-01-17 07:00", "2050-01-22 07:00", "2050-01-24 07:00", "2050-01-29 07:00" } },
        { "a range wholly after the file",
            [&] { return store.findWeekDays({ "7" }, at(2055, 6, 1), at(2055, 6, 30), 0, 2, jan17Week, 7, 0); },
            { "2055-06-06 07:00", "2055-06-20 07:00" } },
        { "the month's last day",
            [&] { return store.findSolarMonthDays({ "-1" }, at(2049, 12, 1), at(2050, 3, 31), 0, 1, 0, 18, 0); },
            { "2049-12-31 18:00", "2050-01-31 18:00", "2050-02-28 18:00", "2050-03-31 18:00" } },
        { "fourth Thursday of November",
            [&] {
                // Only the first of the four days lies inside the file; the others need the
                // week-in-month numbering to continue.
                return store.findSolarYearMonthWeekDay(
                    11, { "4THU" }, at(2049, 1, 1), at(2052, 12, 31), 0, 1, 2049, 9, 0);
            },
            { "2049-11-25 09:00", "2050-11-24 09:00", "2051-11-23 09:00", "2052-11-28 09:00" } },
        { "lunar months end with the file",
            [&] { return store.findLunarMonthDay({ "1" }, at(2049, 10, 1), at(2060, 12, 31), 0, 1, 0, 8, 0); },
            { "2049-10-27 08:00", "2049-11-25 08:00", "2049-12-25 08:00" } },
        { "lunar years end with the file",
            [&] { return store.findLunarYearMonth(1, { "1" }, at(2049, 6, 1), std::nullopt, 0, 1, 2049, 8, 0); }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(c.query()), c.expected);
    }
}

// The index in memory answers Gregorian days after the lunar calendar's
// end as the file's columns would go on, at the day's wall time in a zone
// whose days are 23 and 25 hours long twice a year.
TEST(DayIndexPastTheLunarCalendar, GregorianSelectionsRunOnAtTheDaysWallTime)
{
    // Made before any date is built, since the dates below are worked out in the world's zone. The
    // test has its own world instead of a fixture because it needs a zone with summer time.
    test::TestWorld world { test::TestWorldOptions { "Europe/Berlin" } };
    const auto at = [](int year, int month, int day) {
        return dateFromDateInformation(DateInformation { .day = day, .month = month, .year = year });
    };
    const DayIndex& index = DayIndex::shared();
    ASSERT_EQ(index.firstDayWithoutLunar(), (GregorianDay { 2050, 1, 23 }));
    // The days on either side of the border, to show which values continue and which end there.
    const auto last = index.dayOf(at(2050, 1, 22));
    const auto after = index.dayOf(at(2050, 1, 23));
    // Both results are dereferenced below, so a missing day must stop the test here.
    ASSERT_TRUE(last && after);
    EXPECT_TRUE(last->hasLunar);
    EXPECT_FALSE(after->hasLunar);
    EXPECT_EQ(after->id, last->id + 1);
    EXPECT_EQ(after->weekCount, last->weekCount) << "2050-01-22 is a Saturday, 2050-01-23 the Sunday of its week";
    EXPECT_EQ(index.dayOf(at(2050, 1, 24))->weekCount, last->weekCount + 1);
    // Monday is 1 in the index, whereas weekday in DateHelpers gives 2 for it.
    EXPECT_EQ(index.dayOf(at(2050, 1, 24))->weekday, 1);
    // rowOf knows only the days of the table, while dayOf goes on past it; a caller that needs
    // lunar data can tell from hasLunar.
    EXPECT_EQ(index.rowOf(at(2050, 1, 23)), nullptr);
    // The index itself ends with 2100-12-31, so dayOf also has a last day.
    EXPECT_FALSE(index.dayOf(at(2101, 1, 1)));

    // A range takes its start as a 32-bit number, hence the cast. This day lies inside the table,
    // while most of the days counted from it do not.
    const std::int32_t jan20 = static_cast<std::int32_t>(index.dayOf(at(2050, 1, 20))->id);
    using Strings = std::vector<std::string>;
    struct Case {
        const char* name;
        DaySelection selection;
        DayRange range;
        Strings expected;
    };
    // Times must be built from each day's date, not by adding 86,400 seconds. 2050-03-27 has 23
    // hours, so one such step from its midnight would land on 01:00 on the 28th; 2050-10-30 has
    // 25, so seven steps would land on 23:00 on 5 November. With no end date, Gregorian rules run
    // to 2100-12-31 and lunar ones to 2050-01-22, which is the 29th of its lunar month. A lunar
    // rule whose range starts after that day finds nothing, also when it asks for the leap month.
    const std::vector<Case> cases {
        { "midnights over the spring change", DaySelection::everyDay(),
            DayRange { at(2050, 3, 26), at(2050, 3, 28), 0, 1, 0, 0, 0 },
            { "2050-03-26 00:00", "2050-03-27 00:00", "2050-03-28 00:00" } },
        { "every third day counted from a day of the table", DaySelection::everyDay(),
            DayRange { at(2050, 1, 20), at(2050, 1, 31), 0, 3, jan20, 9, 30 },
            { "2050-01-20 09:30", "2050-01-23 09:30", "2050-01-26 09:30", "2050-01-29 09:30" } },
        { "Sundays over the autumn change", DaySelection::weekDays({ "7" }),
            DayRange { at(2050, 10, 16), at(2050, 11, 13), 0, 1, 0, 0, 0 },
            { "2050-10-16 00:00", "2050-10-23 00:00", "2050-10-30 00:00", "2050-11-06 00:00", "2050-11-13 00:00" } },
        { "the month's last day into 2060", DaySelection::solarMonthDays({ "-1" }),
            DayRange { at(2059, 11, 1), at(2060, 3, 31), 0, 1, 0, 18, 0 },
            { "2059-11-30 18:00", "2059-12-31 18:00", "2060-01-31 18:00", "2060-02-29 18:00", "2060-03-31 18:00" } },
        { "fourth Thursday of November every fifth year", DaySelection::solarYearMonthWeekDays(11, { "4THU" }),
            DayRange { at(2050, 1, 1), at(2060, 12, 31), 0, 5, 2050, 9, 0 },
            { "2050-11-24 09:00", "2055-11-25 09:00", "2060-11-25 09:00" } },
        { "a limit counts the days after the table", DaySelection::solarMonthDays({ "1" }),
            DayRange { at(2050, 1, 1), std::nullopt, 3, 1, 0, 8, 0 },
            { "2050-01-01 08:00", "2050-02-01 08:00", "2050-03-01 08:00" } },
        { "an open end stops at the index's last day", DaySelection::everyDay(),
            DayRange { at(2100, 12, 30), std::nullopt, 0, 1, 0, 8, 0 }, { "2100-12-30 08:00", "2100-12-31 08:00" } },
        { "a lunar month's last day: the table's last day, then nothing", DaySelection::lunarMonthDays({ "29" }),
            DayRange { at(2050, 1, 1), at(2060, 12, 31), 0, 1, 0, 8, 0 }, { "2050-01-22 08:00" } },
        { "lunar months with an open end", DaySelection::lunarMonthDays({ "1" }),
            DayRange { at(2049, 12, 1), std::nullopt, 0, 1, 0, 8, 0 }, { "2049-12-25 08:00" } },
        { "lunar years", DaySelection::lunarYearMonthDays(1, { "1" }),
            DayRange { at(2049, 6, 1), at(2060, 12, 31), 0, 1, 2049, 8, 0 }, {} },
        { "a lunar year's leap month rule", DaySelection::lunarYearMonthDays(12, {}, true),
            DayRange { at(2050, 1, 23), at(2051, 12, 31), 0, 1, 2049, 8, 0 }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strings found;
        // Formatted in the Berlin zone of this world, so an alert that slipped by an hour at a
        // change of clocks shows up as a different text.
        for (NSDate date : index.find(c.selection, c.range))
            found.push_back(dateStringWithFormat(date, "yyyy-MM-dd HH:mm"));
        EXPECT_EQ(found, c.expected);
    }
}
}
}
