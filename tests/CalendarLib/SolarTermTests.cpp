/*
 * Pins the days and names of the 24 solar terms and the way a cached exception list amends them.
 * Expected days are written out for whole years, then looked up in both directions: from year and
 * term to a day, and from a date to a term name. The exception tests write the cache file by hand,
 * without any download, and compare the amended day with the original one. Lookups see the file as
 * soon as it is written, so the order of writing and asking matters within a test. A short last
 * test covers equality of a week and weekday pair.
 */
#include "Library/CalendarLib/MonthWeekDay.h"
#include "Library/CalendarLib/SolarTerm.h"
#include "Library/CalendarLib/SolarTermExceptionUpdater.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/Value.h"
#include "tests/support/Dates.h"
#include "tests/support/TestWorld.h"

#include <fstream>
#include <string>

namespace daymark {
namespace {

using test::localTime;

// Replaces the whole cache file of the current world. The stream closes on return, so a lookup
// right after the call reads the full text.
void writeExceptionFile(const std::string& json)
{
    std::ofstream file(SolarTermExceptionUpdater::exceptionFilePath(), std::ios::binary | std::ios::trunc);
    file << json;
}

class SolarTermDays : public test::WorldTest { };

// Every term of three years, on the UTC+8 days of their moments. 立春 2019
// fell on 4 February at 11:14; a correction row once moved it to the 5th.
TEST_F(SolarTermDays, TermDaysOfWholeYears)
{
    // Indexed by term from 0, 小寒, with two terms to a month: term / 2 + 1 is the month. For 2012,
    // index 2 holds 4, which is 立春 on 4 February, and index 23 holds 21, which is 冬至 on 21
    // December.
    struct Case {
        int year;
        int days[24];
    };
    const Case cases[] = {
        { 2012, { 6, 21, 4, 19, 5, 20, 4, 20, 5, 20, 5, 21, 7, 22, 7, 23, 7, 22, 8, 23, 7, 22, 7, 21 } },
        { 2013, { 5, 20, 4, 18, 5, 20, 4, 20, 5, 21, 5, 21, 7, 22, 7, 23, 7, 23, 8, 23, 7, 22, 7, 22 } },
        { 2019, { 5, 20, 4, 19, 6, 21, 5, 20, 6, 21, 6, 21, 7, 23, 8, 23, 8, 23, 8, 24, 8, 22, 7, 22 } },
    };
    for (const auto& c : cases) {
        for (int term = 0; term < 24; ++term) {
            SCOPED_TRACE(std::to_string(c.year) + " " + SolarTerm::termName(term));
            EXPECT_EQ(SolarTerm::getDayForTerm(c.year, term), c.days[term]);
            // With no exception list in this world, the amended and the original day must agree.
            EXPECT_EQ(SolarTerm::originalDayForYear(c.year, term), c.days[term]);
        }
    }
}

TEST_F(SolarTermDays, IndexOutsideTheTermsGivesZero)
{
    // 24 is the first index past the last term, and -1 the last one before the first.
    for (int term : { 24, -1, 1000 }) {
        SCOPED_TRACE(term);
        EXPECT_EQ(SolarTerm::getDayForTerm(2012, term), 0);
        EXPECT_EQ(SolarTerm::originalDayForYear(2012, term), 0);
        EXPECT_EQ(SolarTerm::termName(term), "");
    }
    EXPECT_EQ(SolarTerm::termName(0), "小寒");
    EXPECT_EQ(SolarTerm::termName(23), "冬至");
}

// Term days are China's days: a device abroad shows the same 立春.
TEST(SolarTermZones, CorrectedDaysDoNotDependOnTheDevicesZone)
{
    for (const char* zone : { "Asia/Shanghai", "America/Los_Angeles", "Pacific/Kiritimati", "UTC" }) {
        SCOPED_TRACE(zone);
        // Each zone gets a world of its own, which is why this test does not use the fixture with
        // its single world.
        test::TestWorld world({ .timeZone = zone });
        EXPECT_EQ(SolarTerm::getDayForTerm(2013, 2), 4);
        EXPECT_EQ(SolarTerm::getDayForTerm(2019, 2), 4);
        EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 3);
    }
}

TEST_F(SolarTermDays, TermOfADate)
{
    struct Case {
        int year, month, day;
        const char* name;
    };
    // Dates without a term expect an empty name: 15 December 2012 lies between the terms of the
    // 7th and the 21st, and 3 February 2013 is the day before 立春.
    const Case cases[] = {
        { 2012, 12, 21, "冬至" },
        { 2012, 12, 7, "大雪" },
        { 2012, 12, 15, "" },
        { 2012, 2, 4, "立春" },
        { 2013, 2, 4, "立春" },
        { 2013, 2, 3, "" },
        { 2013, 2, 18, "雨水" },
        { 2012, 1, 6, "小寒" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Half past midnight and half past eleven at night lie near both ends of the local day, so
        // the time of day must not change the answer.
        for (int hour : { 0, 23 })
            EXPECT_EQ(SolarTerm::getSolarTerm(localTime(c.year, c.month, c.day, hour, 30)), c.name);
        EXPECT_EQ(SolarTerm::getSolarTerm(GregorianDay { c.year, c.month, c.day }), c.name);
    }
}

TEST_F(SolarTermDays, ExceptionListAmendsOnlyTheDayItNames)
{
    EXPECT_FALSE(SolarTermExceptionUpdater::isExceptionExists());
    EXPECT_FALSE(SolarTermExceptionUpdater::loadExceptionDictionary());
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 3);
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 3), 18);

    writeExceptionFile(R"({"2021":{"2":{"3":4}}})");
    EXPECT_TRUE(SolarTermExceptionUpdater::isExceptionExists());
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 4);
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 3), 18);
    // The original day ignores the list, so it stays 3 while the amended day is 4.
    EXPECT_EQ(SolarTerm::originalDayForYear(2021, 2), 3);
    // This 4 is the term's own day in 2022; the list names only 2021.
    EXPECT_EQ(SolarTerm::getDayForTerm(2022, 2), 4);
    // The name moves along with the day: the 4th now carries it and the 3rd has none.
    EXPECT_EQ(SolarTerm::getSolarTerm(GregorianDay { 2021, 2, 4 }), "立春");
    EXPECT_EQ(SolarTerm::getSolarTerm(GregorianDay { 2021, 2, 3 }), "");
    // The list is keyed by month and day, not by term. Term 3 also belongs to February, so day 3
    // becomes 4; term 4 belongs to March, which has no entry, so day 3 comes back unchanged.
    EXPECT_EQ(SolarTermExceptionUpdater::amendmentDayOfTerm(3, 2021, 3), 4);
    EXPECT_EQ(SolarTermExceptionUpdater::amendmentDayOfTerm(4, 2021, 3), 3);

    const auto list = SolarTermExceptionUpdater::loadExceptionDictionary();
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)["2021"]["2"]["3"].intValue(), 4);
}

TEST_F(SolarTermDays, NumericTextDaysAreRead)
{
    // Days given as text count like numbers, here also for term 23, which is found under month 12.
    writeExceptionFile(R"({"2021":{"2":{"3":"4"},"12":{"21":"22"}}})");
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 4);
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 23), 22);
}

TEST_F(SolarTermDays, DamagedCacheFileCountsAsNoList)
{
    // The second text is well-formed JSON of the right shape and fails only by its day of 0; the
    // third is JSON but no object.
    for (const char* text : { "not json", R"({"2021":{"2":{"3":0}}})", R"([1,2])" }) {
        SCOPED_TRACE(text);
        // A fresh world for each text keeps one case's file from reaching the next.
        test::TestWorld fresh;
        writeExceptionFile(text);
        EXPECT_FALSE(SolarTermExceptionUpdater::loadExceptionDictionary());
        EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 3);
    }
}

TEST(MonthWeekDay, EqualityByWeekAndDay)
{
    // The pairs below differ from this one first in the week alone, then in the day alone; an
    // absent value equals no pair.
    const MonthWeekDay secondTuesday { 2, 2 };
    EXPECT_TRUE(secondTuesday.isEqual(MonthWeekDay { 2, 2 }));
    EXPECT_FALSE(secondTuesday.isEqual(MonthWeekDay { -1, 2 }));
    EXPECT_FALSE(secondTuesday.isEqual(MonthWeekDay { 2, 5 }));
    EXPECT_FALSE(secondTuesday.isEqual(std::nullopt));
}

}
}
