/*
 * Reads the lunar_solar table of the database in the DAYMARK_BUNDLE directory and checks its rows
 * against GregorianDay, LunarCalendar and counts worked out from neighbouring rows. The rows are
 * loaded once for the suite and shared read-only by the tests, which rely on their id order.
 * Running counts are checked step by step from one row to the next and pinned by one known row, so
 * an error in either the steps or the offset shows. The index test opens the database itself and
 * looks only at the schema.
 */
#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/SqliteDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace daymark {
namespace {

struct Day {
    int id, year, month, day, weekday, weekCount, dayBackwards, weekOfMonth, weekOfMonthBackwards;
    int lunarYear, lunarMonth, lunarDay, lunarMonthCount;
};

// Every row of the package's day index, in id order.
std::vector<Day> shippedDays()
{
    // getenv gives null when the variable is unset, and a std::string must not be built from null,
    // hence the fallback to an empty prefix.
    const char* package = std::getenv("DAYMARK_BUNDLE");
    SqliteDatabase db(std::string(package ? package : "") + "/lunar_solar.sqlite");
    std::vector<Day> days;
    if (!db.open(SqliteDatabase::OpenMode::ReadOnly))
        return days;
    // The order matters: the tests compare each row with the one before and take front() and
    // back() as the first and last day.
    auto rows = db.executeQuery(
        "SELECT id, solar_year, solar_month, solar_day, solar_weekday, solar_week_count, solar_day_backwards, "
        "solar_week_month, solar_week_month_backwards, lunar_year, lunar_month, lunar_day, lunar_month_count "
        "FROM lunar_solar ORDER BY id");
    while (rows.next()) {
        // The values are matched to Day's members by position and are all int, so a swapped pair
        // would still compile.
        days.push_back(Day { rows.intForColumn("id"), rows.intForColumn("solar_year"), rows.intForColumn("solar_month"),
            rows.intForColumn("solar_day"), rows.intForColumn("solar_weekday"), rows.intForColumn("solar_week_count"),
            rows.intForColumn("solar_day_backwards"), rows.intForColumn("solar_week_month"),
            rows.intForColumn("solar_week_month_backwards"), rows.intForColumn("lunar_year"),
            rows.intForColumn("lunar_month"), rows.intForColumn("lunar_day"), rows.intForColumn("lunar_month_count") });
    }
    return days;
}

class DayIndexTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_days = new std::vector<Day>(shippedDays()); }
    static void TearDownTestSuite()
    {
        delete s_days;
        s_days = nullptr;
    }
    static const std::vector<Day>& days() { return *s_days; }

private:
    static inline std::vector<Day>* s_days { nullptr };
};

TEST_F(DayIndexTableTest, OneRowForEveryDayOfTheLunarCalendarWithConsecutiveIds)
{
    // Both end days count: 31 January 1900 to 22 January 2050 is 54778 days apart, so 54779 rows.
    // Being an ASSERT, it also stops the test before front() and back() are used on an empty list.
    ASSERT_EQ(days().size(), 54779u);
    const std::int64_t first = GregorianDay { 1900, 1, 31 }.dayNumber();
    for (const Day& d : days()) {
        // Id 1 is the first day itself, hence the - 1: id 2 must be 1 February 1900.
        const GregorianDay expected = GregorianDay::fromDayNumber(first + d.id - 1);
        ASSERT_EQ((GregorianDay { d.year, d.month, d.day }), expected) << "id " << d.id;
    }
    EXPECT_EQ(days().front().id, 1);
    EXPECT_EQ((GregorianDay { days().back().year, days().back().month, days().back().day }),
        (GregorianDay { 2050, 1, 22 }));
}

TEST_F(DayIndexTableTest, WeekdaysAreMondayFirstAndWeeksTurnOnMonday)
{
    // 1900-01-31 was a Wednesday, 1901-01-01 a Tuesday in week 1.
    EXPECT_EQ(days().front().weekday, 3);
    for (std::size_t i = 1; i < days().size(); ++i) {
        const Day& before = days()[i - 1];
        const Day& d = days()[i];
        // Sunday is 7, and 7 % 7 + 1 wraps to Monday, 1; a Wednesday, 3, gives 4.
        ASSERT_EQ(d.weekday, before.weekday % 7 + 1) << "id " << d.id;
        // The week count runs on across years without a reset. With 1 January 1901 in week 1,
        // Monday 7 January opens week 2, and Sunday 30 December 1900 is in week 0, with earlier
        // weeks below zero.
        ASSERT_EQ(d.weekCount, before.weekCount + (d.weekday == 1 ? 1 : 0)) << "id " << d.id;
        if (d.year == 1901 && d.month == 1 && d.day == 1) {
            EXPECT_EQ(d.weekCount, 1);
        }
    }
}

// Within each whole month: the day counted from the end, and the place of
// the day among the month's days of the same weekday, from either end.
TEST_F(DayIndexTableTest, CountsWithinTheMonthRunForwardAndBackward)
{
    std::size_t start = 0;
    int checkedMonths = 0;
    while (start < days().size()) {
        std::size_t end = start;
        // Comparing the month number alone is enough, because the same month of another year is
        // never adjacent in a run of consecutive days.
        while (end < days().size() && days()[end].month == days()[start].month)
            ++end;
        // The table begins on 31 January 1900 and ends within January 2050. Both partial months
        // are skipped, the first because it doesn't start on day 1, the last because its run
        // reaches the end of the table.
        const bool whole = days()[start].day == 1 && end < days().size();
        for (std::size_t i = start; whole && i < end; ++i) {
            const Day& d = days()[i];
            int sameBefore = 0;
            int sameAfter = 0;
            for (std::size_t k = start; k < end; ++k) {
                if (k != i && days()[k].weekday == d.weekday)
                    ++(k < i ? sameBefore : sameAfter);
            }
            // end is one past the month's last row, so the last day counts 1 and the first of a
            // 31-day month counts 31.
            ASSERT_EQ(d.dayBackwards, static_cast<int>(end - i)) << "id " << d.id;
            // For the 15th of a 31-day month, the 1st and 8th come before and the 22nd and 29th
            // after, so it is third from either end.
            ASSERT_EQ(d.weekOfMonth, sameBefore + 1) << "id " << d.id;
            ASSERT_EQ(d.weekOfMonthBackwards, sameAfter + 1) << "id " << d.id;
        }
        checkedMonths += whole ? 1 : 0;
        start = end;
    }
    EXPECT_EQ(checkedMonths, 12 * 150 - 1) << "February 1900 to December 2049";
}

TEST_F(DayIndexTableTest, LunarDatesAreTheCalendarsAndMonthsCountOnTheFirst)
{
    for (std::size_t i = 0; i < days().size(); ++i) {
        const Day& d = days()[i];
        const auto lunar = LunarCalendar::lunarDateOfDay(GregorianDay { d.year, d.month, d.day });
        // Must hold before lunar is dereferenced below.
        ASSERT_TRUE(lunar) << "id " << d.id;
        ASSERT_EQ(d.lunarYear, lunar->year) << "id " << d.id;
        ASSERT_EQ(d.lunarMonth, lunar->month) << "id " << d.id;
        ASSERT_EQ(d.lunarDay, lunar->day) << "id " << d.id;
        if (i > 0) {
            // The count goes up on each lunar first, so a leap month gets a count of its own
            // although it shares its number with the month before.
            ASSERT_EQ(d.lunarMonthCount, days()[i - 1].lunarMonthCount + (d.lunarDay == 1 ? 1 : 0)) << "id " << d.id;
        }
        if (d.lunarYear == 1901 && d.lunarMonth == 1 && d.lunarDay == 1) {
            EXPECT_EQ(d.lunarMonthCount, 1);
        }
    }
    // 150 lunar years of twelve months and one leap month in each of 55.
    EXPECT_EQ(days().back().lunarMonthCount - days().front().lunarMonthCount + 1, 150 * 12 + 55);
}

TEST_F(DayIndexTableTest, ShipsWithTheStartUpIndexes)
{
    const char* package = std::getenv("DAYMARK_BUNDLE");
    SqliteDatabase db(std::string(package ? package : "") + "/lunar_solar.sqlite");
    ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadOnly));
    // Comparing sets ignores the order of the rows but fails on an extra index as well as a
    // missing one, including any that SQLite creates itself for a constraint on the table.
    std::set<std::string> indexes;
    auto rows = db.executeQuery("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='lunar_solar'");
    while (rows.next())
        indexes.insert(rows.stringForColumn("name"));
    EXPECT_EQ(indexes,
        (std::set<std::string> { "lunar_year_index", "lunar_month_count_index", "lunar_month_index",
            "solar_year_index", "solar_month_index", "solar_day_index", "solar_week_month_backwards_index",
            "solar_week_month_index", "solar_weekday_index" }));
}

}
}
