/*
 * Tests the safe-period record below the screens: how a date is placed in a phase of the cycle,
 * and how the settings are kept in the database. The phase tests work on records in memory and
 * need no stored row. The store tests save records and read them back both as records and as raw
 * rows, which also shows columns that the record does not give back. The last one starts from a
 * table without the alarm columns and runs the schema step on it twice.
 */
#include "Library/CalendarLib/DatabaseSchema.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "plugins/data/PluginDataManager.h"

#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

constexpr double kDay = 86400;

// The text has to parse, as the result is dereferenced unchecked.
NSDate at(const char* text)
{
    return *dateFromDescriptionString(text);
}

SafePeriod settings(std::int32_t cycle, std::int32_t period, OptionalDate last)
{
    SafePeriod made;
    made.daysOfMenstrualCycle = cycle;
    made.daysOfMenstrualPeriod = period;
    made.lastMenstrualDate = last;
    return made;
}

using Phase = SafePeriod::Period;

// The cases fix the arithmetic. Counting days from the cycle's start, the ovulation window runs
// from cycle minus 19 to cycle minus 10, but never starts before the period has ended. For 28/5
// that is day 9 to 18. For 21/5 it would start on day 2, so it starts on day 5 and ends on day 11.
TEST(SafePeriodPhases, EachDayFallsIntoItsPhaseWithItsIndex)
{
    test::TestWorld world;
    // Not midnight on purpose of the cases: phases are counted from this exact instant, so a day
    // here runs from 08:00 to 08:00.
    const NSDate last = at("2012-12-03 08:00");
    struct Case {
        const char* name;
        std::int32_t cycle, period;
        // Days after the last menstrual date (fractions are exact instants).
        double day;
        std::int32_t phase, index;
        // Start of the cycle holding the date, in days after the last date.
        double cycleStart;
    };
    // Safe days before the window count up to it from below: day 5 is 5 minus 9, or -4. Safe days
    // after it count from its end, so day 27 is 27 minus 19, or 8. Fractions are cut towards zero,
    // which turns -0.5 into 0. For 14/7 the window would end on day 4, inside the period, so there
    // is none, and day 7 is 7 minus 5, or 2.
    const Case cases[] = {
        { "28/5 first day", 28, 5, 0, Phase::kMenstrual, 0, 0 },
        { "28/5 last menstrual day", 28, 5, 4, Phase::kMenstrual, 4, 0 },
        { "28/5 first safe day", 28, 5, 5, Phase::kSafe, -4, 0 },
        { "28/5 day before the window", 28, 5, 8, Phase::kSafe, -1, 0 },
        { "28/5 half a day before the window", 28, 5, 8.5, Phase::kSafe, 0, 0 },
        { "28/5 first ovulation day", 28, 5, 9, Phase::kOvulation, 0, 0 },
        { "28/5 last ovulation day", 28, 5, 18, Phase::kOvulation, 9, 0 },
        { "28/5 first safe day after", 28, 5, 19, Phase::kSafe, 0, 0 },
        { "28/5 last day of the cycle", 28, 5, 27, Phase::kSafe, 8, 0 },
        { "28/5 next cycle", 28, 5, 28, Phase::kMenstrual, 0, 28 },
        { "21/5 end of period", 21, 5, 4, Phase::kMenstrual, 4, 0 },
        { "21/5 window right after the period", 21, 5, 5, Phase::kOvulation, 0, 0 },
        { "21/5 last ovulation day", 21, 5, 11, Phase::kOvulation, 6, 0 },
        { "21/5 safe after", 21, 5, 12, Phase::kSafe, 0, 0 },
        { "14/7 still menstrual", 14, 7, 6, Phase::kMenstrual, 6, 0 },
        { "14/7 no window, safe from 2", 14, 7, 7, Phase::kSafe, 2, 0 },
        { "14/7 last day safe 8", 14, 7, 13, Phase::kSafe, 8, 0 },
        { "before the last date: earlier cycle", 28, 5, -28, Phase::kMenstrual, 0, -28 },
        { "before the last date: its window", 28, 5, -19, Phase::kOvulation, 0, -28 },
        { "the day before the last date", 28, 5, -1, Phase::kSafe, 8, -28 },
        { "half a day before the last date", 28, 5, -0.5, Phase::kSafe, 8, -28 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NSDate date = last.dateByAddingTimeInterval(c.day * kDay);
        auto phase = settings(c.cycle, c.period, last).periodOfDate(date);
        ASSERT_TRUE(phase.has_value());
        EXPECT_EQ(phase->period, c.phase);
        EXPECT_EQ(phase->dayInPeriod, c.index);
        EXPECT_EQ(phase->dateTime, date);
        // Dates before the last one fall into earlier cycles, so the reported start moves back by
        // whole cycles: half a day before gives a start 28 days earlier, not the last date itself.
        EXPECT_EQ(phase->lastMenstrualDate, last.dateByAddingTimeInterval(c.cycleStart * kDay));
    }
}

// Without a cycle length or a starting date there is nothing to count by, so the answer is empty
// instead of some default phase.
TEST(SafePeriodPhases, NoPhaseWithoutCycleOrLastDate)
{
    test::TestWorld world;
    const NSDate date = at("2013-01-10 00:00");
    struct Case {
        const char* name;
        SafePeriod settings;
    };
    const Case cases[] = {
        { "cycle 0", settings(0, 5, at("2013-01-01 00:00")) },
        { "no last menstrual date", settings(28, 5, std::nullopt) },
        { "new settings", SafePeriod() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.settings.periodOfDate(date).has_value());
    }
}

class SafePeriodStoreTest : public test::WorldTest { };

// The table holds one row of settings, whichever record is saved. The second record replaces it
// whole: the name goes back to none and the calendar switch to off, since nothing is merged from
// the first.
TEST_F(SafePeriodStoreTest, SavingTwiceKeepsOneRowWithTheLatestSettings)
{
    EXPECT_EQ(SafePeriod::defaultSafePeriod(), nullptr);

    SafePeriod first = settings(28, 5, at("2013-01-01 00:00"));
    first.name = "周期";
    first.ownerId = 42;
    first.showInCalendar = true;
    ASSERT_TRUE(first.save());
    EXPECT_NE(first.ID, 0);

    // A second record of its own (as a download makes one) takes the row.
    SafePeriod second = settings(30, 6, at("2013-02-05 00:00"));
    second.showOnlyAtToday = true;
    ASSERT_TRUE(second.save());
    // The second record never had an ID; saving gives it that of the row it took over.
    EXPECT_EQ(second.ID, first.ID);

    PluginDataManager manager;
    EXPECT_EQ(manager.dataRowsOfPlugin("safe_period"), 1);
    auto stored = SafePeriod::defaultSafePeriod();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->ID, first.ID);
    EXPECT_EQ(stored->daysOfMenstrualCycle, 30);
    EXPECT_EQ(stored->daysOfMenstrualPeriod, 6);
    EXPECT_EQ(stored->lastMenstrualDate, at("2013-02-05 00:00"));
    EXPECT_EQ(stored->name, std::nullopt);
    EXPECT_FALSE(stored->showInCalendar);
    EXPECT_TRUE(stored->showOnlyAtToday);
    EXPECT_EQ(stored->ownerId, 0u) << "the owner column is not read";

    // The upload reads rows as dictionaries and turns them into records.
    ValueArray rows = manager.getDataOfPlugin("safe_period");
    ASSERT_EQ(rows.size(), 1u);
    // Neither record sets this column, yet the raw row holds 1.
    EXPECT_EQ(rows.front()["alarm_menstrual"].intValue(), 1);
    auto uploaded = SafePeriod::objWithSimpleODBCConverter(rows.front());
    EXPECT_EQ(uploaded->daysOfMenstrualCycle, 30);
    EXPECT_EQ(uploaded->ID, first.ID);
}

TEST_F(SafePeriodStoreTest, StartupAddsTheAlarmSwitchesToAnOlderTableOnce)
{
    // Builds the older table by hand, with one row in it, before the schema step runs. The inner
    // block ends the raw connection before the same file is opened again.
    const std::string path = world().documentsPath() + "/plugins.sqlite";
    {
        SqliteDatabase db(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE safe_period (id INTEGER PRIMARY KEY AUTOINCREMENT, owner_id bigint, "
                                     "created bigint, modified bigint, description varchar(256), menstrual_cycle int, "
                                     "menstrual_period int, last_menstrual_date bigint, show_in_calendar tinyint(1), "
                                     "only_today tinyint(1))"));
        ASSERT_TRUE(db.executeUpdate("INSERT INTO safe_period (menstrual_cycle, menstrual_period) VALUES (28, 5)"));
    }
    DatabaseSchema::extentSafePeriod();
    PluginDataManager manager;
    ValueArray rows = manager.getDataOfPlugin("safe_period");
    ASSERT_EQ(rows.size(), 1u);
    for (const char* column : { "alarm_menstrual", "alarm_safe", "alarm_ovulation", "alarm_cyophoria" }) {
        SCOPED_TRACE(column);
        // The row was there before the columns, so the 1 shows that adding them also fills
        // existing rows with the switches turned on.
        EXPECT_EQ(rows.front()[column].intValue(), 1);
    }
    EXPECT_EQ(rows.front()["menstrual_cycle"].intValue(), 28);

    // The columns are there now: the next launch only probes.
    manager.dbManager().inDatabase([](SqliteDatabase& db) {
        db.executeUpdate("UPDATE safe_period SET alarm_safe = 0");
    });
    DatabaseSchema::extentSafePeriod();
    // The 0 is the user's choice in effect: a second run that filled the columns again would turn
    // it back to 1.
    EXPECT_EQ(manager.getDataOfPlugin("safe_period").front()["alarm_safe"].intValue(), 0);
}

}
}
