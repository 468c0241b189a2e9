/*
 * Pins how a birthday's date turns into a next occurrence, a date text and an age text, in the
 * Gregorian and the lunar calendar. Most tests walk a table: a case gives the birth date and
 * calendar type, the test sets the clock where the result depends on today, and one call on the
 * built birthday is compared with the expected value. Dates are built from Gregorian or lunar
 * parts by two helpers, so a lunar case can state its result in whichever calendar is clearer. An
 * empty optional stands for a day that does not occur.
 */
#include "tests/plugins/BirthdayTestDates.h"

#include <string>
#include <vector>

namespace daymark {
namespace {

using test::birthdayOn;
using test::lunarDay;
using test::solarDay;

class BirthdayDatesTest : public test::WorldTest {
protected:
    // Supplies the fixture's clock, so a case names just the day. The qualified call is needed:
    // inside the class a bare setToday would find this member, which takes one argument.
    void setToday(NSDate day) { test::setToday(clock(), day); }
};

TEST_F(BirthdayDatesTest, NewBirthdayIsSolarWithOneReminderOnTheDay)
{
    Birthday birthday;
    // Read after the birthday is built, so the exact comparisons below hold because the test's
    // clock stands still between the two.
    NSDate now = NSDate::date();
    EXPECT_EQ(birthday.calendarType, "S");
    EXPECT_FALSE(birthday.ignoreYear);
    EXPECT_EQ(birthday.constellation, 0);
    EXPECT_EQ(birthday.created, now);
    EXPECT_EQ(birthday.modified, now);
    // Joined with || so that one set field is enough to fail: a new birthday has no identity, sync
    // state, name or dates yet.
    EXPECT_FALSE(birthday.uuid || birthday.syncState || birthday.name || birthday.birthdayDateTime
        || birthday.nextBirthdayDateTime);
    ASSERT_EQ(birthday.alarms.size(), 1u);
    const auto& alarm = *birthday.alarms[0];
    EXPECT_EQ(alarm.beforeMinutes, 0);
    EXPECT_EQ(alarm.alarmId, 2);
    EXPECT_EQ(alarm.plugin, 0);
    EXPECT_EQ(alarm.birthdayId(), 0);
    EXPECT_EQ(alarm.nextAlarm, now);
}

TEST_F(BirthdayDatesTest, CalendarTypeDecidesBetweenGregorianAndLunarMonthAndDay)
{
    // Born on lunar 1990 leap 5/1, which is Gregorian 1990-06-23.
    NSDate born = lunarDay(1990, 5, 1, true);
    struct Case {
        const char* name;
        std::optional<std::string> type;
        bool solar;
        int month, day;
    };
    // One instant is read in two calendars: as solar it is 6/23, as lunar 5/1, with nothing in the
    // month number to tell that the fifth month was a leap one. An absent type counts as solar, S
    // and L work in either case, and an unknown letter such as X falls to the lunar side.
    const Case cases[] = {
        { "absent", std::nullopt, true, 6, 23 },
        { "S", "S", true, 6, 23 },
        { "s", "s", true, 6, 23 },
        { "L", "L", false, 5, 1 },
        { "l", "l", false, 5, 1 },
        { "anything else", "X", false, 5, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto birthday = birthdayOn(born);
        birthday->calendarType = c.type;
        EXPECT_EQ(birthday->isSolar(), c.solar);
        EXPECT_EQ(birthday->getBirthdayMonth(), c.month);
        EXPECT_EQ(birthday->getBirthdayDay(), c.day);
    }
    // Without a birth date the getters answer with zeros, empty texts and no next date, so callers
    // can ask before a date is chosen.
    Birthday undated;
    EXPECT_EQ(undated.getBirthdayMonth(), 0);
    EXPECT_EQ(undated.getBirthdayDay(), 0);
    EXPECT_FALSE(undated.calculateNextBirthday());
    EXPECT_EQ(undated.getBirthdayDisplay(), "");
    EXPECT_EQ(undated.getAgeDisplay(), "");
}

TEST_F(BirthdayDatesTest, GregorianLeapYears)
{
    // 1600 and 2000 divide by 400 and are leap years although they end a century.
    for (int year : { 1600, 2000, 2012, 2016, 2096 })
        EXPECT_TRUE(BirthdayBase::isSorlarLeapYear(year)) << year;
    // 1900, 2100 and 2200 divide by 100 but not by 400; 2013 does not divide by 4.
    for (int year : { 1900, 2013, 2100, 2200 })
        EXPECT_FALSE(BirthdayBase::isSorlarLeapYear(year)) << year;
}

TEST_F(BirthdayDatesTest, NextBirthday)
{
    // Lunar month lengths used below: first month of 2014 and 2015 has 29
    // days, of 2016 30; 2017's sixth month 29 and its leap sixth month 30;
    // 2012 has a leap fourth month; lunar 2012 ends on 2013-02-09.
    struct Case {
        const char* type;
        const char* name;
        NSDate born, today;
        // Empty when the search finds no such day within its reach.
        std::optional<NSDate> next;
    };
    // Today itself counts as the next birthday. The birth year does not limit the search: born
    // 2015-05-01 and seen from 2012-12-21, the answer is 2013-05-01. From 2096-03-01 a 29 February
    // would next come in 2104, as 2100 is no leap year, and that is already too far. Within one
    // lunar year the ordinary month is tried before the leap month of the same number, so 4/10
    // gives 30 April 2012, then 30 May.
    const Case cases[] = {
        { "S", "29 February after a leap day", solarDay(1988, 2, 29), solarDay(2013, 3, 1), solarDay(2016, 2, 29) },
        { "S", "29 February on the leap day", solarDay(1988, 2, 29), solarDay(2012, 2, 29), solarDay(2012, 2, 29) },
        { "S", "29 February the day after", solarDay(1988, 2, 29), solarDay(2012, 3, 1), solarDay(2016, 2, 29) },
        { "S", "29 February before it in a leap year", solarDay(1988, 2, 29), solarDay(2016, 1, 1),
            solarDay(2016, 2, 29) },
        { "S", "29 February across 2100, no leap year in reach", solarDay(1988, 2, 29), solarDay(2096, 3, 1),
            std::nullopt },
        { "S", "birthday today", solarDay(1990, 12, 21), solarDay(2012, 12, 21), solarDay(2012, 12, 21) },
        { "S", "birthday yesterday", solarDay(1990, 12, 20), solarDay(2012, 12, 21), solarDay(2013, 12, 20) },
        { "S", "born in the future", solarDay(2015, 5, 1), solarDay(2012, 12, 21), solarDay(2013, 5, 1) },
        { "L", "a 30th waits for a 30-day month", lunarDay(1988, 1, 30), lunarDay(2014, 1, 1), lunarDay(2016, 1, 30) },
        { "L", "a 30th is taken in a 30-day leap month", lunarDay(2013, 6, 30), lunarDay(2017, 1, 1),
            lunarDay(2017, 6, 30, true) },
        { "L", "ordinary month first", lunarDay(1990, 4, 10), solarDay(2012, 4, 1), solarDay(2012, 4, 30) },
        { "L", "then the leap month", lunarDay(1990, 4, 10), solarDay(2012, 5, 1), solarDay(2012, 5, 30) },
        { "L", "after both, next year", lunarDay(1990, 4, 10), solarDay(2012, 5, 31), lunarDay(2013, 4, 10) },
        { "L", "on the day itself", lunarDay(1990, 4, 10), solarDay(2012, 4, 30), solarDay(2012, 4, 30) },
        { "L", "born in a leap month counts as the ordinary one", lunarDay(1990, 5, 1, true), solarDay(2013, 1, 1),
            lunarDay(2013, 5, 1) },
        { "L", "the lunar year, not the Gregorian one", lunarDay(1990, 12, 20), solarDay(2013, 1, 5),
            lunarDay(2012, 12, 20) },
        { "L", "nothing left up to 2049", lunarDay(1988, 1, 30), solarDay(2049, 6, 1), std::nullopt },
        { "L", "today past the lunar table", lunarDay(1988, 1, 1), solarDay(2050, 2, 1), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock has to be set before the call, which measures from the current day.
        setToday(c.today);
        EXPECT_EQ(birthdayOn(c.born, c.type)->calculateNextBirthday(), c.next);
    }
}

TEST_F(BirthdayDatesTest, BirthdaysOfOneYear)
{
    auto leapDay = birthdayOn(solarDay(1988, 2, 29));
    // The calculators for a single year give nothing when the day is missing from it; they do not
    // move to 28 February or 1 March.
    EXPECT_FALSE(leapDay->calculateSorlarBirthdayOfYear(2013));
    EXPECT_EQ(leapDay->calculateSorlarBirthdayOfYear(2000), solarDay(2000, 2, 29));
    auto fourthMonth = birthdayOn(lunarDay(1990, 4, 10), "L");
    EXPECT_EQ(fourthMonth->calculateLunarBirthdayOfYear(2012), solarDay(2012, 4, 30));
    EXPECT_EQ(fourthMonth->calculateLunarLeapBirthdayOfYear(2012), solarDay(2012, 5, 30));
    EXPECT_FALSE(fourthMonth->calculateLunarLeapBirthdayOfYear(2013)) << "no leap month";
    // Having a leap month is not enough: it must carry the number of the birth month, here 4
    // against 6.
    EXPECT_FALSE(fourthMonth->calculateLunarLeapBirthdayOfYear(2017)) << "the leap month is the sixth";
    auto thirtieth = birthdayOn(lunarDay(2013, 6, 30), "L");
    // 2017's ordinary sixth month ends on the 29th, so a birthday on the 30th has no day in it.
    EXPECT_FALSE(thirtieth->calculateLunarBirthdayOfYear(2017));
    EXPECT_FALSE(birthdayOn(lunarDay(2012, 4, 30), "L")->calculateLunarLeapBirthdayOfYear(2012))
        << "2012's leap fourth month has 29 days";
}

TEST_F(BirthdayDatesTest, BirthDateText)
{
    struct Case {
        const char* name;
        NSDate born;
        const char* type;
        bool ignoreYear;
        const char* text;
    };
    // Solar months and days are padded to two digits. The lunar text prints the lunar year:
    // 1990/12/30 falls in early 1991 by the Gregorian calendar and still reads 1990.
    const Case cases[] = {
        { "solar without year", solarDay(1990, 4, 12), "S", true, "04月12日" },
        { "solar with year", solarDay(1990, 4, 12), "S", false, "1990年04月12日" },
        { "lunar without year", lunarDay(1990, 4, 10), "L", true, "四月初十" },
        { "lunar with year", lunarDay(1990, 4, 10), "L", false, "1990年四月初十" },
        { "lunar leap month", lunarDay(1990, 5, 1, true), "L", false, "1990年闰五月初一" },
        { "lunar twelfth month in the next Gregorian year", lunarDay(1990, 12, 30), "L", false, "1990年腊月三十" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(birthdayOn(c.born, c.type, c.ignoreYear)->getBirthdayDisplay(), c.text);
    }
}

TEST_F(BirthdayDatesTest, SolarAgeText)
{
    // Set once, as the cases below share the same today.
    setToday(solarDay(2012, 12, 21));
    struct Case {
        const char* name;
        NSDate born;
        const char* text;
    };
    // The number is the age reached at the coming birthday: 1990-12-22 is one day ahead of today
    // and gives 2012 - 1990 = 22, while 2012-03-01 has passed and gives 1 for 2013. A birth date
    // still ahead gives an empty text.
    const Case cases[] = {
        { "earlier year", solarDay(1990, 12, 22), "22岁生日" },
        { "born today", solarDay(2012, 12, 21), "出生" },
        { "earlier month this year", solarDay(2012, 3, 1), "1岁生日" },
        { "earlier day this month", solarDay(2012, 12, 1), "1岁生日" },
        { "later this month", solarDay(2012, 12, 25), "" },
        { "future year", solarDay(2013, 1, 1), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(birthdayOn(c.born)->getAgeDisplay(), c.text);
    }
}

TEST_F(BirthdayDatesTest, LunarAgeTextFollowsTheLeapFlagsInTheLeapMonth)
{
    // Lunar 2012 has a leap fourth month.
    struct Case {
        const char* name;
        NSDate born, today;
        const char* text;
    };
    // The four rows on leap flags keep month 4 and the days 5 and 10 fixed, so nothing but the
    // flags of birth and today differs between them.
    const Case cases[] = {
        { "earlier lunar year", lunarDay(1990, 4, 10), lunarDay(2012, 3, 5), "22岁生日" },
        { "earlier month", lunarDay(2012, 2, 1), lunarDay(2012, 3, 5), "1岁生日" },
        { "earlier day, ordinary month", lunarDay(2012, 3, 1), lunarDay(2012, 3, 5), "1岁生日" },
        { "born today, ordinary month", lunarDay(2012, 3, 5), lunarDay(2012, 3, 5), "出生" },
        { "later day", lunarDay(2012, 3, 9), lunarDay(2012, 3, 5), "" },
        { "later month", lunarDay(2012, 5, 1), lunarDay(2012, 3, 5), "" },
        { "today leap, birth not", lunarDay(2012, 4, 5), lunarDay(2012, 4, 10, true), "生日" },
        { "today not, birth leap", lunarDay(2012, 4, 5, true), lunarDay(2012, 4, 10), "" },
        { "both leap", lunarDay(2012, 4, 5, true), lunarDay(2012, 4, 10, true), "生日" },
        { "neither leap", lunarDay(2012, 4, 5), lunarDay(2012, 4, 10), "出生" },
        { "leap month, later day", lunarDay(2012, 4, 20), lunarDay(2012, 4, 10, true), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setToday(c.today);
        EXPECT_EQ(birthdayOn(c.born, "L")->getAgeDisplay(), c.text);
    }
}

}
}
