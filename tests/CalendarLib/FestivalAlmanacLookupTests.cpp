/*
 * Checks what CalendarManager answers for a date: its festivals, its almanac entry, the lucky days
 * in a span and the life list. One group of tests writes a small common.sqlite, with rows chosen
 * to tell near misses from matches, before it builds the manager. Festivals come from that table
 * by three kinds of date code, plus a lunar calendar rule for New Year's Eve. The other group
 * reads the package's own common.sqlite and checks that its almanac has no gaps and that known
 * festivals fall on their days.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "tests/CalendarLib/StoreFiles.h"

#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

NSDate day(int year, int month, int dayOfMonth)
{
    return startOfLocalDay(GregorianDay { year, month, dayOfMonth });
}

NSDate lunarDay(int year, int month, int dayOfMonth, bool leap)
{
    // A lunar date that cannot be converted is reported as a failure, and the default day is used
    // so that the empty optional is not dereferenced.
    auto solar = LunarCalendar::solarDayOfLunarDate(LunarDate { year, month, dayOfMonth, leap });
    EXPECT_TRUE(solar.has_value());
    return startOfLocalDay(solar.value_or(GregorianDay {}));
}

// "id:name" of each entry, "-:name" for one without an id.
std::vector<std::string> describe(const ValueArray& festivals)
{
    // New Year's Eve found by the lunar rule has no id key, so the "-" tells it from a table row.
    std::vector<std::string> texts;
    for (const Value& festival : festivals)
        texts.push_back(
            (festival.contains("id") ? festival["id"].stringValue() : "-") + ":" + festival["name"].stringValue());
    return texts;
}

// A common.sqlite of the test's own in the package, with festival rows of
// every type and a few days of almanac.
class FestivalAlmanacLookupTest : public test::StoreFilesTest {
protected:
    FestivalAlmanacLookupTest()
    {
        // Type 1 dates are Gregorian month and day, type 3 dates lunar month and day. Type 2 dates
        // are month, week and weekday, with weekday 0 for Sunday and week 5 for the last: 0520 is
        // the second Sunday of May, 0551 its last Monday. Code 0501 appears under types 1, 3 and
        // 4, so a look-up that ignored the type would return too much.
        makeDatabase(packageFile("common.sqlite"),
            {
                "CREATE TABLE festival (id integer PRIMARY KEY, type integer, date text, name text)",
                "INSERT INTO festival VALUES (1, 1, '0501', '劳动节'), (2, 1, '0501', '五一'), (3, 1, '0502', '次日'), "
                "(4, 2, '0520', '母亲节'), (5, 2, '0551', '五月末周一'), (6, 3, '0815', '中秋节'), "
                "(7, 4, '0501', '未知类型'), (8, 3, '0501', '农历五一')",
                "CREATE TABLE huangli (date integer, y text, j text, c text, s text, ch text, zc text, ts text)",
                "INSERT INTO huangli VALUES (20130101, '嫁娶 出行', '动土', '鼠', '北', '定', '庚子', '房内东'), "
                "(20130102, '祭祀', '嫁娶 安葬', '牛', '西', '执', '辛丑', '厨灶'), "
                "(20130103, '嫁娶', '出行', NULL, '南', '破', '壬寅', NULL), "
                "(20130104, '沐浴', '诸事不宜', '兔', '东', '危', '癸卯', '门')",
            });
    }
};

TEST_F(FestivalAlmanacLookupTest, FestivalsOfADayByEachKindOfCode)
{
    ASSERT_EQ(LunarCalendar::leapMonthOfYear(1995), 8) << "1995 has the leap 8th month the cases rely on";
    struct Case {
        const char* name;
        NSDate date;
        std::vector<std::string> festivals;
    };
    // 12 May 2013 is a Sunday within days 8 to 14, so week 2 and weekday 0 give 0520, while 5 May
    // gives 0510 and 19 May 0530. 27 May is in the fourth week but also counts as the last Monday,
    // because 27 + 7 passes 31. A leap month is looked up by its plain month number. 29 January
    // 2014 is not the eve, since that lunar month has a 30th.
    const Case cases[] = {
        { "1 May: every 0501 row of the Gregorian type", day(2013, 5, 1), { "1:劳动节", "2:五一" } },
        { "2 May", day(2013, 5, 2), { "3:次日" } },
        { "second Sunday of May", day(2013, 5, 12), { "4:母亲节" } },
        { "first Sunday of May", day(2013, 5, 5), {} },
        { "third Sunday of May", day(2013, 5, 19), {} },
        { "Monday of the second week", day(2013, 5, 13), {} },
        { "last Monday of May", day(2013, 5, 27), { "5:五月末周一" } },
        { "Monday of 18-24 May", day(2013, 5, 20), {} },
        { "last Monday of May on the 31st", day(2010, 5, 31), { "5:五月末周一" } },
        { "15th of the 8th lunar month", lunarDay(2013, 8, 15, false), { "6:中秋节" } },
        { "15th of a leap 8th month", lunarDay(1995, 8, 15, true), { "6:中秋节" } },
        { "1st of the 5th lunar month (0501 of type 3)", lunarDay(2013, 5, 1, false), { "8:农历五一" } },
        { "29th of a 29-day 12th month", day(2013, 2, 9), { "-:除夕" } },
        { "29th of a 30-day 12th month", day(2014, 1, 29), {} },
        { "an ordinary day", day(2013, 7, 3), {} },
    };
    CalendarManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(manager.listFestival(c.date)), c.festivals);
    }
    // New Year's Eve carries its name and nothing else.
    ValueArray eve = manager.listFestival(day(2013, 2, 9).dateByAddingTimeInterval(20 * 3600));
    ASSERT_EQ(eve.size(), 1u);
    EXPECT_EQ(eve[0], Value(ValueDictionary { { "name", Value("除夕") } }));
}

TEST_F(FestivalAlmanacLookupTest, AlmanacOfADay)
{
    struct Case {
        const char* name;
        NSDate date;
        ValueDictionary almanac;
    };
    // 23:59 still belongs to 1 January, so row 20130101 is found. A day without a row gives an
    // empty dictionary.
    const Case cases[] = {
        { "a full row, at any time of the day", day(2013, 1, 1).dateByAddingTimeInterval(23 * 3600 + 59 * 60),
            { { "y", Value("嫁娶 出行") }, { "j", Value("动土") }, { "c", Value("鼠") }, { "s", Value("北") },
                { "ch", Value("定") }, { "zc", Value("庚子") }, { "ts", Value("房内东") } } },
        { "NULL texts leave their keys out", day(2013, 1, 3),
            { { "y", Value("嫁娶") }, { "j", Value("出行") }, { "s", Value("南") }, { "ch", Value("破") },
                { "zc", Value("壬寅") } } },
        { "a day without a row", day(2013, 1, 5), {} },
    };
    CalendarManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.almanacDictionary(c.date), c.almanac);
    }
}

TEST_F(FestivalAlmanacLookupTest, LuckyDaysIncludeBothEndsAndTakeOnlyTheTwoColumns)
{
    struct Case {
        const char* name;
        const char* column;
        const char* activity;
        NSDate start;
        NSDate end;
        std::vector<NSDate> days;
    };
    // 嫁娶 stands in y on 1 and 3 January but in j on 2 January, so mixing up the columns would
    // change the result. It is found inside a longer text too, as in "嫁娶 出行". The end counts by
    // its day, so 01:00 on the 3rd takes in the 3rd. Column c does hold 鼠 on 1 January, yet the
    // answer is empty because y and j are the accepted columns.
    const Case cases[] = {
        { "suits, over the whole span", "y", "嫁娶", day(2013, 1, 1), day(2013, 1, 4),
            { day(2013, 1, 1), day(2013, 1, 3) } },
        { "the end day is included, whatever its time", "y", "嫁娶", day(2013, 1, 2),
            day(2013, 1, 3).dateByAddingTimeInterval(3600), { day(2013, 1, 3) } },
        { "one day", "j", "嫁娶", day(2013, 1, 2), day(2013, 1, 2), { day(2013, 1, 2) } },
        { "to avoid", "j", "出行", day(2013, 1, 1), day(2013, 1, 4), { day(2013, 1, 3) } },
        { "no such activity", "y", "开市", day(2013, 1, 1), day(2013, 1, 4), {} },
        { "start after end", "y", "嫁娶", day(2013, 1, 4), day(2013, 1, 1), {} },
        { "another column", "c", "鼠", day(2013, 1, 1), day(2013, 1, 4), {} },
        { "a statement in place of the column", "y like '%' or 1=1 --", "", day(2013, 1, 1), day(2013, 1, 4), {} },
    };
    CalendarManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ValueArray found = manager.luckyDaysArray(c.column, c.activity, c.start, c.end);
        std::vector<NSDate> days;
        // An entry without a date becomes a default NSDate, which shows up as a difference in the
        // comparison below.
        for (const Value& entry : found)
            days.push_back(entry["date"].date() ? *entry["date"].date() : NSDate {});
        EXPECT_EQ(days, c.days);
    }
    // Each day carries its almanac beside the date.
    ValueArray found = manager.luckyDaysArray("y", "沐浴", day(2013, 1, 1), day(2013, 1, 31));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0],
        Value(ValueDictionary { { "date", Value(day(2013, 1, 4)) }, { "y", Value("沐浴") }, { "j", Value("诸事不宜") },
            { "c", Value("兔") }, { "s", Value("东") }, { "ch", Value("危") }, { "zc", Value("癸卯") },
            { "ts", Value("门") } }));
}

TEST_F(FestivalAlmanacLookupTest, WithoutTheFileEveryLookUpIsEmpty)
{
    removePackageFile("common.sqlite");
    CalendarManager manager;
    EXPECT_TRUE(manager.listFestival(day(2013, 5, 1)).empty());
    EXPECT_TRUE(manager.almanacDictionary(day(2013, 1, 1)).empty());
    EXPECT_TRUE(manager.luckyDaysArray("y", "嫁娶", day(2013, 1, 1), day(2013, 1, 4)).empty());
    // The lunar rule needs no table.
    EXPECT_EQ(describe(manager.listFestival(day(2013, 2, 9))), std::vector<std::string> { "-:除夕" });
}

TEST_F(FestivalAlmanacLookupTest, ThreadsShareOneManagersConnection)
{
    CalendarManager manager;
    const std::vector<std::string> mayDay = describe(manager.listFestival(day(2013, 5, 1)));
    const ValueDictionary almanac = manager.almanacDictionary(day(2013, 1, 1));
    std::vector<std::thread> threads;
    // One counter per thread, sized before the threads start. Each thread writes its own element,
    // so no lock is needed, and the counters are read after the joins.
    std::vector<int> mismatches(4, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                mismatches[t] += describe(manager.listFestival(day(2013, 5, 1))) != mayDay;
                mismatches[t] += manager.almanacDictionary(day(2013, 1, 1)) != almanac;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(FestivalAlmanacLookupTest, LifeListEntriesOfTheDay)
{
    CalendarManager manager;
    EXPECT_TRUE(manager.listLifeCalendar(day(2013, 5, 1)).empty()) << "nothing fills the life list";

    auto entry = [](const char* year, const char* month, const char* dayOfMonth, const char* title) {
        return Value(ValueDictionary { { "year", Value(year) }, { "month", Value(month) },
            { "dayOfMonth", Value(dayOfMonth) }, { "title", Value(title) } });
    };
    // Dates match as zero-padded text, so the entry with "5" and "1" is passed over for 1 May. The
    // last entry has its year as a number and no title; if it matched, titles would gain a third
    // element. The matches a and c keep their order in the list.
    manager.setLifeDic(Value(ValueDictionary { { "schedules",
        Value(ValueArray { entry("2013", "05", "01", "a"), entry("2013", "5", "1", "unpadded"),
            entry("2013", "05", "02", "b"), entry("2013", "05", "01", "c"),
            Value(ValueDictionary {
                { "year", Value(2013) }, { "month", Value("05") }, { "dayOfMonth", Value("01") } }) }) } }));
    std::vector<std::string> titles;
    for (const Value& found : manager.listLifeCalendar(day(2013, 5, 1)))
        titles.push_back(found["title"].stringValue());
    EXPECT_EQ(titles, (std::vector<std::string> { "a", "c" }));
}

// The package's own common.sqlite: the almanac covers every day the lunar
// calendar converts, each with texts of what suits and what to avoid.
TEST(ShippedCommonDatabase, AlmanacCoversTheDayIndexRange)
{
    test::TestWorld world;
    const char* package = std::getenv("DAYMARK_BUNDLE");
    SqliteDatabase db(std::string(package ? package : "") + "/common.sqlite");
    ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadOnly));

    const GregorianDay first
        = *LunarCalendar::solarDayOfLunarDate(LunarDate { LunarCalendar::kFirstYear, 1, 1, false });
    // A lunar month has 29 or 30 days, so the length of the last one is looked up to find where
    // the range ends.
    const int lastMonthDays = LunarCalendar::daysInLunarMonth(LunarCalendar::kLastYear, 12);
    const GregorianDay last
        = *LunarCalendar::solarDayOfLunarDate(LunarDate { LunarCalendar::kLastYear, 12, lastMonthDays, false });
    auto number = [](const GregorianDay& d) { return std::int64_t { d.year } * 10000 + d.month * 100 + d.day; };

    // A condition yields 1 or 0 in SQLite, so the sum counts the rows whose y or j is NULL or
    // empty.
    auto rows
        = db.executeQuery("SELECT count(*) AS n, count(DISTINCT date) AS days, min(date) AS first, "
                          "max(date) AS last, sum(y IS NULL OR y = '' OR j IS NULL OR j = '') AS empty FROM huangli");
    ASSERT_TRUE(rows.next());
    // Both ends belong to the range, hence the + 1. With no duplicates, the right ends and, from
    // the loop below, no invalid dates, this count leaves no room for a gap: that many different
    // days between first and last must be all of them.
    EXPECT_EQ(rows.longLongIntForColumn("n"), last.dayNumber() - first.dayNumber() + 1);
    EXPECT_EQ(rows.longLongIntForColumn("days"), rows.longLongIntForColumn("n"));
    EXPECT_EQ(rows.longLongIntForColumn("first"), number(first));
    EXPECT_EQ(rows.longLongIntForColumn("last"), number(last));
    EXPECT_EQ(rows.longLongIntForColumn("empty"), 0);
    rows.close();

    // Every row is a real day: its number turns back into itself.
    auto dates = db.executeQuery("SELECT date FROM huangli");
    std::int64_t bad = 0;
    while (dates.next()) {
        std::int64_t n = dates.longLongIntForColumn("date");
        // 20130103 splits into 2013, then 201301 % 100 = 1, then 3. A number such as 20130230
        // could not come back as itself, because there is no such day.
        GregorianDay d { static_cast<int>(n / 10000), static_cast<int>(n / 100 % 100), static_cast<int>(n % 100) };
        bad += number(GregorianDay::fromDayNumber(d.dayNumber())) != n;
    }
    EXPECT_EQ(bad, 0);
}

TEST(ShippedCommonDatabase, FestivalsOfTheViews)
{
    struct Case {
        const char* name;
        NSDate date;
        const char* festival;
    };
    test::TestWorld world;
    // Each date must give exactly one festival, so an extra row for the same day would fail its
    // case. The eve falls on the 30th when the 12th lunar month has 30 days and on the 29th when
    // it has 29.
    const Case cases[] = {
        { "Labour Day", day(2013, 5, 1), "劳动节" },
        { "Mother's Day", day(2014, 5, 11), "母亲节" },
        { "Father's Day", day(2013, 6, 16), "父亲节" },
        { "Mid-autumn", day(2013, 9, 19), "中秋节" },
        { "Spring Festival", day(2013, 2, 10), "春节" },
        { "Eve of a 30-day month", day(2014, 1, 30), "除夕" },
        { "Eve of a 29-day month", day(2013, 2, 9), "除夕" },
    };
    CalendarManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names;
        for (const Value& festival : manager.listFestival(c.date))
            names.push_back(festival["name"].stringValue());
        EXPECT_EQ(names, std::vector<std::string> { c.festival });
    }
    EXPECT_FALSE(manager.almanacDictionary(day(2013, 2, 9))["y"].stringValue().empty());
}

}
}
