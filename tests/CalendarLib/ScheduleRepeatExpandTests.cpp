/*
 * Checks how a repeat rule is expanded into its occurrences within a window of time. The engine
 * has two families: expandSchedule and expand return full schedule copies, while expand2 returns
 * light occurrences, and the two read some windows differently. Tables of hand-picked rules state
 * the expected days, and the same tables partly check the day-by-day reference walk. Seeded random
 * rules are then compared with that walk, adjusted by dateOnlyReference for the light family. The
 * last fixture repeats the comparison in New York, where the clocks change.
 */
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "tests/CalendarLib/RepeatReference.h"
#include "tests/support/TestWorld.h"

#include <random>

namespace daymark {
namespace {

using test::localTime;
using test::referenceStarts;
using test::wallParts;
using test::monthListed;
using test::ruleTokens;
using test::RuleText;

// The case tables fill this by position, so the order of the fields is part of every row: type,
// frequency, count, weekdays, month days, months.
struct Rule {
    std::int32_t type { Schedule::kRepeatDaily };
    std::int32_t frequency { 1 };
    // Counts occurrences from the first one on, not from the window's start. With 0 the rule has
    // no limit of its own.
    std::int32_t count { 0 };
    OptionalText day;
    OptionalText monthDay;
    // Months count from 0 here, so "1" is February and "11" is December, or the twelfth month in a
    // lunar rule. Days of the month count from 1.
    OptionalText month;
};

// Gives each schedule the same ID, title and duration, so that tests can look for them in the
// results. The optional lists are passed on as they are: {} stays unset, while "" stays an empty
// text.
std::shared_ptr<Schedule> makeSchedule(const Rule& rule, NSDate start)
{
    auto schedule = std::make_shared<Schedule>();
    schedule->ID = 7;
    schedule->title = "晨跑";
    schedule->duration = 3600;
    schedule->startTime = start;
    schedule->repeatType = rule.type;
    schedule->repeatFrequency = rule.frequency;
    schedule->repeatCount = rule.count;
    schedule->repeatDay = rule.day;
    schedule->repeatMonthDay = rule.monthDay;
    schedule->repeatMonth = rule.month;
    return schedule;
}

// Reduces copies to their local dates as text, which makes failures readable but hides the time of
// day. Each copy must have a start, as it is dereferenced without a check.
std::vector<std::string> days(const ScheduleList& copies)
{
    std::vector<std::string> out;
    for (const auto& copy : copies)
        out.push_back(fullStyleDateWithSep(*copy->startTime, "-"));
    return out;
}

std::vector<std::string> days(const std::vector<NSDate>& starts)
{
    std::vector<std::string> out;
    for (const auto& start : starts)
        out.push_back(fullStyleDateWithSep(start, "-"));
    return out;
}

// Keeps the full instants, so the random comparison also notices a wrong time of day, which the
// date texts would miss.
std::vector<NSDate> startsOf(const ScheduleList& copies)
{
    std::vector<NSDate> out;
    for (const auto& copy : copies)
        out.push_back(*copy->startTime);
    return out;
}

std::vector<NSDate> startsOf(const ScheduleWithOnlyDateList& dates)
{
    std::vector<NSDate> out;
    for (const auto& date : dates)
        out.push_back(*date->startTime);
    return out;
}

using ScheduleRepeatExpandTest = test::WorldTest;

// A rule from its first occurrence, a window and the days it should give
// (the days excepted, where any).
struct RuleCase {
    const char* name;
    Rule rule;
    // Becomes the schedule's start. Two of the tests first add nine hours to dates that come
    // without a time.
    NSDate first;
    NSDate from;
    NSDate to;
    std::vector<std::string> expected;
    // Defaults to none so that rows can omit it. Of the tests using this struct, just the one for
    // the date-only family reads it.
    std::vector<NSDate> exceptions {};
};

TEST_F(ScheduleRepeatExpandTest, RulesGiveTheirDaysInTheWindow)
{
    using Case = RuleCase;
    const NSDate jan2012 = localTime(2012, 1, 31, 18, 30);
    // Every other week counts from the week of the first occurrence, with Monday as its first day.
    // From Thursday 20 December 2012 the weeks of 17 and 31 December are active: Tuesday the 18th
    // is before the start, which leaves the 23rd, then 1 and 6 January. Every third day from 1
    // December runs 1, 4, 7, 10, so the phase is kept although the window opens on the 10th.
    const std::vector<Case> cases {
        { "monthly day 31 skips short months", { Schedule::kRepeatMonthly, 1, 0, {}, "31", {} }, jan2012,
            localTime(2012, 2, 1), localTime(2012, 5, 31), { "2012-03-31", "2012-05-31" } },
        { "day -1 is the last day, Feb 29 in a leap year", { Schedule::kRepeatMonthly, 1, 0, {}, "-1", {} }, jan2012,
            localTime(2012, 2, 1), localTime(2012, 3, 1), { "2012-02-29" } },
        { "day -1 in a common year", { Schedule::kRepeatMonthly, 1, 0, {}, "-1", {} }, jan2012, localTime(2013, 2, 1),
            localTime(2013, 2, 28), { "2013-02-28" } },
        { "yearly Feb 29 only in leap years", { Schedule::kRepeatYearly, 1, 0, {}, "29", "1" },
            localTime(2012, 2, 29, 8), localTime(2012, 3, 1), localTime(2020, 12, 31), { "2016-02-29", "2020-02-29" } },
        { "5FRI only in months with five Fridays", { Schedule::kRepeatMonthly, 1, 0, "5FRI", {}, {} },
            localTime(2012, 1, 1, 9), localTime(2012, 1, 1), localTime(2012, 4, 30), { "2012-03-30" } },
        { "-1FRI the last Friday", { Schedule::kRepeatMonthly, 1, 0, "-1FRI", {}, {} }, localTime(2012, 1, 1, 9),
            localTime(2012, 1, 1), localTime(2012, 3, 31), { "2012-01-27", "2012-02-24", "2012-03-30" } },
        { "bare FRI every Friday", { Schedule::kRepeatMonthly, 1, 0, "FRI", {}, {} }, localTime(2012, 1, 1, 9),
            localTime(2012, 2, 1), localTime(2012, 2, 29), { "2012-02-03", "2012-02-10", "2012-02-17", "2012-02-24" } },
        { "weekly every other week", { Schedule::kRepeatWeekly, 2, 0, "TUE:SUN", {}, {} }, localTime(2012, 12, 20, 7),
            localTime(2012, 12, 20), localTime(2013, 1, 13), { "2012-12-23", "2013-01-01", "2013-01-06" } },
        { "weekly empty list gives nothing", { Schedule::kRepeatWeekly, 1, 0, "", {}, {} }, jan2012,
            localTime(2012, 2, 1), localTime(2012, 3, 1), {} },
        // Once a lunar year: the leap fourth month of 2012 is not a second 4/15.
        { "lunar yearly 4/15 once in a year with a leap fourth month",
            { Schedule::kRepeatLunarYearly, 1, 0, {}, "15", "3" }, localTime(2010, 5, 28, 9), localTime(2012, 1, 1),
            localTime(2012, 12, 31), { "2012-05-05" } },
        // Months 2 and the leap fourth month of 2012 have 29 days.
        { "lunar monthly day 30 skips 29-day months", { Schedule::kRepeatLunarMonthly, 1, 0, {}, "30", {} },
            localTime(2012, 1, 23, 9), localTime(2012, 1, 1), localTime(2012, 6, 30),
            { "2012-02-21", "2012-04-20", "2012-05-20" } },
        { "daily every third day from before the window", { Schedule::kRepeatDaily, 3, 0, {}, {}, {} },
            localTime(2012, 12, 1, 8), localTime(2012, 12, 10), localTime(2012, 12, 16),
            { "2012-12-10", "2012-12-13", "2012-12-16" } },
        { "count used up before the window", { Schedule::kRepeatDaily, 1, 5, {}, {}, {} }, localTime(2012, 12, 1, 8),
            localTime(2012, 12, 10), localTime(2012, 12, 16), {} },
        { "frequency 0 gives nothing", { Schedule::kRepeatDaily, 0, 0, {}, {}, {} }, localTime(2012, 12, 1, 8),
            localTime(2012, 12, 1), localTime(2012, 12, 5), {} },
        { "negative frequency gives nothing", { Schedule::kRepeatMonthly, -2, 0, {}, "1", {} },
            localTime(2012, 12, 1, 8), localTime(2012, 12, 1), localTime(2013, 5, 5), {} },
    };
    ScheduleRepeatExpand engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto schedule = makeSchedule(c.rule, c.first);
        const auto copies = engine.expandSchedule(*schedule, c.from, c.to);
        // No value means the type has no rule; an empty list means a rule without days in the
        // window. The rows that expect nothing need the second.
        ASSERT_TRUE(copies.has_value());
        EXPECT_EQ(days(*copies), c.expected);
        // The reference walk has to give the same days. This ties it to the hand-written lists
        // before the random test relies on it.
        EXPECT_EQ(days(referenceStarts(*schedule, c.from, c.to)), c.expected);
    }
}

TEST_F(ScheduleRepeatExpandTest, TypesWithoutARuleGiveNilAndTheWeekdayPresetsAreWeekly)
{
    ScheduleRepeatExpand engine;
    // These types give no value even though the weekday, day and month lists are filled in: the
    // type decides, not the presence of rule fields.
    for (std::int32_t type : { 0, -1, 2 }) {
        SCOPED_TRACE(type);
        const auto schedule = makeSchedule({ type, 1, 0, "MON:WED:FRI", "1", "0" }, localTime(2012, 1, 2, 9));
        EXPECT_FALSE(engine.expandSchedule(*schedule, localTime(2012, 1, 1), localTime(2012, 2, 1)).has_value());
    }
    struct Case {
        std::int32_t type;
        const char* day;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { Schedule::kRepeatMonWedFri, "MON:WED:FRI", { "2012-01-02", "2012-01-04", "2012-01-06", "2012-01-09" } },
        { Schedule::kRepeatWorkdays, "MON:TUE:WED:THU:FRI",
            { "2012-01-02", "2012-01-03", "2012-01-04", "2012-01-05", "2012-01-06", "2012-01-09" } },
        { Schedule::kRepeatTueThu, "TUE:THU", { "2012-01-03", "2012-01-05" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto schedule = makeSchedule({ c.type, 1, 0, c.day, {}, {} }, localTime(2012, 1, 2, 9));
        // The window ends at 00:00 on Monday 9 January, and that day's 09:00 occurrence is still
        // returned, because these bounds are taken as whole days.
        const auto copies = engine.expandSchedule(*schedule, localTime(2012, 1, 1), localTime(2012, 1, 9));
        ASSERT_TRUE(copies.has_value());
        EXPECT_EQ(days(*copies), c.expected);
        // The date-only family has no such types: it skips them.
        EXPECT_TRUE(engine.expand2({ schedule }, localTime(2012, 1, 1), localTime(2012, 1, 9)).empty());
    }
}

TEST_F(ScheduleRepeatExpandTest, ExceptedDayUsesUpItsPlaceInTheCount)
{
    ScheduleRepeatExpand engine;
    // First on a Wednesday, MON WED FRI, three in all; the window starts on
    // that week's Saturday: Wednesday and Friday used two, Monday is left.
    auto weekly = makeSchedule({ Schedule::kRepeatWeekly, 1, 3, "MON:WED:FRI", {}, {} }, localTime(2012, 12, 19, 9));
    // Dereferencing the result without a check is possible because weekly and daily rules return a
    // list, even if it is empty.
    EXPECT_EQ(days(*engine.expandSchedule(*weekly, localTime(2012, 12, 22), localTime(2013, 1, 31))),
        std::vector<std::string> { "2012-12-24" });

    auto daily = makeSchedule({ Schedule::kRepeatDaily, 1, 3, {}, {}, {} }, localTime(2012, 12, 1, 9));
    // The exception names the start of the day, not the 09:00 of the occurrence. Three occurrences
    // are 1, 2 and 3 December; dropping the 2nd does not bring in the 4th.
    daily->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(localTime(2012, 12, 2)));
    EXPECT_EQ(days(*engine.expandSchedule(*daily, localTime(2012, 12, 1), localTime(2012, 12, 31))),
        (std::vector<std::string> { "2012-12-01", "2012-12-03" }));
}

TEST_F(ScheduleRepeatExpandTest, CopiesKeepTheScheduleAndTheirBoundsAreWholeDays)
{
    ScheduleRepeatExpand engine;
    // The start has 30 seconds on purpose of the check below: a copy's start is 18:45:00, so the
    // seconds are dropped.
    auto schedule = makeSchedule({ Schedule::kRepeatDaily, 1, 0, {}, {}, {} }, localTime(2012, 11, 20, 18, 45, 30));
    schedule->repeatStopTime = localTime(2012, 12, 3, 9);
    // Window ends at 00:00 of Dec 1: that whole day belongs to it; the stop
    // at 09:00 still lets its day's 18:45 occurrence through.
    const auto december = engine.expandSchedule(*schedule, localTime(2012, 11, 30), localTime(2012, 12, 1));
    EXPECT_EQ(days(*december), (std::vector<std::string> { "2012-11-30", "2012-12-01" }));
    const auto stopped = engine.expandSchedule(*schedule, localTime(2012, 12, 2), localTime(2012, 12, 31));
    EXPECT_EQ(days(*stopped), (std::vector<std::string> { "2012-12-02", "2012-12-03" }));
    const auto& copy = stopped->front();
    EXPECT_EQ(copy->ID, 7u);
    EXPECT_EQ(copy->title, schedule->title);
    EXPECT_EQ(copy->duration, 3600);
    // A copy is a single occurrence and no longer repeats, so expanding it again yields nothing
    // more.
    EXPECT_EQ(copy->repeatType, 0);
    EXPECT_EQ(*copy->startTime, localTime(2012, 12, 2, 18, 45));

    // A stop before the first occurrence gives an empty list, not a missing one.
    schedule->repeatStopTime = localTime(2012, 11, 1);
    EXPECT_TRUE(engine.expandSchedule(*schedule, localTime(2012, 11, 1), localTime(2012, 12, 31))->empty());
    // The stop is cleared first so that the finished flag alone has to account for the empty
    // result.
    schedule->repeatStopTime.reset();
    schedule->setRepeatFinished(true);
    EXPECT_TRUE(engine.expandSchedule(*schedule, localTime(2012, 11, 1), localTime(2012, 12, 31))->empty());
}

TEST_F(ScheduleRepeatExpandTest, ScheduleInAnotherZoneIsReadAtItsWallTime)
{
    ScheduleRepeatExpand engine;
    // The window's wall times are read in Auckland (five hours ahead), so
    // its last day ends at 19:00 on Dec 30 here and the Monday Dec 31 falls
    // out; each copy keeps the stored hour.
    auto schedule = makeSchedule({ Schedule::kRepeatWeekly, 1, 0, "MON", {}, {} }, localTime(2012, 12, 3, 9));
    schedule->timezone = "Pacific/Auckland";
    const auto copies = engine.expandSchedule(*schedule, localTime(2012, 12, 1), localTime(2012, 12, 31));
    EXPECT_EQ(days(*copies), (std::vector<std::string> { "2012-12-03", "2012-12-10", "2012-12-17", "2012-12-24" }));
    EXPECT_EQ(wallParts(*copies->front()->startTime).hour, 9);
    schedule->timezone = "Asia/Shanghai";
    // In the schedule's own zone of Shanghai the window keeps its last day, so all five Mondays
    // from 3 to 31 December are there, one more than above.
    EXPECT_EQ(engine.expandSchedule(*schedule, localTime(2012, 12, 1), localTime(2012, 12, 31))->size(), 5u);
}

TEST_F(ScheduleRepeatExpandTest, ExpandSortsAllSchedulesAndExpand2GivesLightOccurrences)
{
    ScheduleRepeatExpand engine;
    auto daily = makeSchedule({ Schedule::kRepeatDaily, 2, 0, {}, {}, {} }, localTime(2012, 12, 1, 20));
    auto weekly = makeSchedule({ Schedule::kRepeatWeekly, 1, 0, "MON", {}, {} }, localTime(2012, 12, 3, 8));
    weekly->ID = 9;
    weekly->duration = 60;
    auto single = makeSchedule({ Schedule::kRepeatNone, 1, 0, {}, {}, {} }, localTime(2012, 12, 2, 8));
    // Every other day at 20:00 gives 1, 3 and 5 December, and the weekly rule adds the 3rd at
    // 08:00, which must sort before that day's 20:00. The schedule that does not repeat adds
    // nothing, so a caller has to add such schedules itself.
    const auto all = engine.expand({ daily, weekly, single }, localTime(2012, 12, 1), localTime(2012, 12, 5));
    EXPECT_EQ(days(all), (std::vector<std::string> { "2012-12-01", "2012-12-03", "2012-12-03", "2012-12-05" }));
    EXPECT_EQ(all[1]->ID, 9u);

    const auto light = engine.expand2({ daily, weekly, single }, localTime(2012, 12, 1), localTime(2012, 12, 5));
    ASSERT_EQ(light.size(), 3u); // the daily rule of this family stops at the end itself
    // The light list is in order of start as well: the weekly occurrence at 08:00 comes ahead of
    // the daily one at 20:00 on the same day.
    EXPECT_EQ(light[1]->ID, 9u);
    EXPECT_EQ(light[1]->duration, 60);
    EXPECT_EQ(*light[1]->startTime, localTime(2012, 12, 3, 8));
}

// Months count from 1 here, unlike the month lists in a rule. The day must exist in the lunar
// calendar, because the result is dereferenced without a check.
NSDate lunarDay(int year, int month, int day, bool leap = false)
{
    return *LunarCalendar::defaultLunarCalendarInstance().calcSolarDate(LunarDate { year, month, day, leap });
}

// Lists the 30th of the first lunar month for the years that have one. Years whose first month has
// 29 days are left out, which is just what a yearly rule on that day should do.
std::vector<NSDate> firstMonthThirtieths(int fromYear, int toYear)
{
    std::vector<NSDate> days;
    for (int year = fromYear; year <= toYear; ++year) {
        if (LunarCalendar::daysInLunarMonth(year, 1) == 30)
            days.push_back(lunarDay(year, 1, 30));
    }
    return days;
}

TEST_F(ScheduleRepeatExpandTest, PeriodsFollowTheRealMonthsAndYearsOfTheirCalendar)
{
    using Case = RuleCase;
    // Every two lunar months from the third month of 2012 goes 3, leap 4, 6, because the leap
    // month takes a step of its own between 4 and 5. In the last row October's two days and
    // November's two use up four of the five, so 1 December is the last.
    const std::vector<Case> cases {
        // The leap fourth month of 2012 is a month of its own.
        { "lunar every two months through a leap month", { Schedule::kRepeatLunarMonthly, 2, 0, {}, "15", {} },
            lunarDay(2012, 3, 15), localTime(2012, 4, 1), localTime(2012, 9, 1),
            days({ lunarDay(2012, 3, 15), lunarDay(2012, 4, 15, true), lunarDay(2012, 6, 15) }) },
        // The twelfth month of lunar 2016 begins in December 2016, that of
        // 2014 in January 2015: two lunar years, one Gregorian year apart.
        { "lunar every two years counts lunar years", { Schedule::kRepeatLunarYearly, 2, 0, {}, "1", "11" },
            lunarDay(2014, 12, 1), localTime(2016, 12, 1), localTime(2017, 1, 31), days({ lunarDay(2016, 12, 1) }) },
        { "a lunar month without day 30 skips only that year", { Schedule::kRepeatLunarYearly, 1, 0, {}, "30", "0" },
            lunarDay(2010, 1, 30), localTime(2013, 1, 1), localTime(2019, 12, 31),
            days(firstMonthThirtieths(2013, 2019)) },
        // Several days a month: each counts, the months before the window too.
        { "count over two days a month", { Schedule::kRepeatMonthly, 1, 5, {}, "1:15", {} }, localTime(2012, 10, 1),
            localTime(2012, 11, 1), localTime(2013, 1, 31), { "2012-11-01", "2012-11-15", "2012-12-01" } },
    };
    // Lunar 2014 and 2015 begin with 29-day months; later years again have
    // a 30th.
    ASSERT_EQ(LunarCalendar::daysInLunarMonth(2014, 1), 29);
    // Makes sure the years after the gap really contain a 30th; otherwise the case could pass
    // without showing that the rule carries on.
    ASSERT_GE(firstMonthThirtieths(2016, 2019).size(), 1u);
    ScheduleRepeatExpand engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The firsts in this table are dates without a time, so nine hours turn them into 09:00
        // starts.
        const auto schedule = makeSchedule(c.rule, c.first.dateByAddingTimeInterval(9 * 3600));
        EXPECT_EQ(days(*engine.expandSchedule(*schedule, c.from, c.to)), c.expected);
        // The date-only family ends its call at a 30th that a month lacks.
        if (c.rule.type != Schedule::kRepeatLunarYearly || c.rule.monthDay != "30")
            EXPECT_EQ(days(startsOf(engine.expand2({ schedule }, c.from, c.to))), c.expected);
    }
}

// The first lunar year from `from` whose first month has 29 days and whose
// second has 30.
int yearOfShortFirstLunarMonth(int from)
{
    int year = from;
    // Both conditions matter. For a rule on day 30 of months "0:1", the first month lacks the day
    // and the second has it, so stopping and skipping give different results.
    while (year < LunarCalendar::kLastYear
        && (LunarCalendar::daysInLunarMonth(year, 1) != 29 || LunarCalendar::daysInLunarMonth(year, 2) != 30))
        ++year;
    // The loop also ends at the last year of the calendar. Reaching it counts as a failure here,
    // since no suitable year would have been found.
    EXPECT_LT(year, LunarCalendar::kLastYear);
    return year;
}

// The date-only family's own reading of a window, each case from the list
// of what it must do.
TEST_F(ScheduleRepeatExpandTest, DateOnlyRulesReadTheWindowTheirOwnWay)
{
    using Case = RuleCase;
    // Searching from 2013 leaves room for shortYear - 1, which some cases use for their first
    // occurrence.
    const int shortYear = yearOfShortFirstLunarMonth(2013);
    // In the daily rows 18:00 on 5 December is not before an end of 12:00, but it is before 20:00.
    // Month-day rules walk whole months: with every second month from January, a window opening in
    // February goes back to January and gives its 10th, before the window. In the lunar row with
    // "15:30" the 15th of the short first month is given, then the missing 30th ends the call, so
    // the second month's 15th does not appear.
    const std::vector<Case> cases {
        { "daily: nothing on the end's day at or after the end's time", { Schedule::kRepeatDaily, 1, 0, {}, {}, {} },
            localTime(2012, 12, 1, 18), localTime(2012, 12, 3), localTime(2012, 12, 5, 12),
            { "2012-12-03", "2012-12-04" } },
        { "daily: the end's day before the end's time", { Schedule::kRepeatDaily, 1, 0, {}, {}, {} },
            localTime(2012, 12, 1, 18), localTime(2012, 12, 3), localTime(2012, 12, 5, 20),
            { "2012-12-03", "2012-12-04", "2012-12-05" } },
        { "daily: an excepted day uses up its place in the count", { Schedule::kRepeatDaily, 1, 3, {}, {}, {} },
            localTime(2012, 12, 1, 9), localTime(2012, 12, 1), localTime(2012, 12, 31), { "2012-12-01", "2012-12-03" },
            { localTime(2012, 12, 2) } },
        { "month days: day 10 and a window from the 15th of an active month give that 10th",
            { Schedule::kRepeatMonthly, 1, 0, {}, "10", {} }, localTime(2012, 1, 10, 9), localTime(2012, 4, 15),
            localTime(2012, 5, 12), { "2012-04-10", "2012-05-10" } },
        { "month days: a window in an inactive month begins with the active month before it",
            { Schedule::kRepeatMonthly, 2, 0, {}, "10", {} }, localTime(2012, 1, 10, 9), localTime(2012, 2, 15),
            localTime(2012, 3, 12), { "2012-01-10", "2012-03-10" } },
        { "month days: in order of the day, a 31st only in months that have one",
            { Schedule::kRepeatMonthly, 1, 0, {}, "31:10:20:10", {} }, localTime(2012, 1, 10, 9),
            localTime(2012, 4, 15), localTime(2012, 5, 12), { "2012-04-10", "2012-04-20", "2012-05-10" } },
        { "month days: none before the first occurrence", { Schedule::kRepeatMonthly, 1, 0, {}, "10:20", {} },
            localTime(2012, 1, 15, 9), localTime(2012, 1, 1), localTime(2012, 2, 28),
            { "2012-01-20", "2012-02-10", "2012-02-20" } },
        { "month days: a count counts each day, the months before the window too",
            { Schedule::kRepeatMonthly, 1, 5, {}, "1:15", {} }, localTime(2012, 10, 1, 9), localTime(2012, 11, 20),
            localTime(2013, 1, 31), { "2012-11-01", "2012-11-15", "2012-12-01" } },
        { "month days: an excepted day is counted", { Schedule::kRepeatMonthly, 1, 3, {}, "1:15", {} },
            localTime(2012, 10, 1, 9), localTime(2012, 10, 1), localTime(2013, 1, 31), { "2012-10-01", "2012-11-01" },
            { localTime(2012, 10, 15) } },
        { "yearly every other year: a window starting in an inactive year gives nothing, reaching an active one",
            { Schedule::kRepeatYearly, 2, 0, {}, "15", "0" }, localTime(2012, 1, 15, 9), localTime(2013, 12, 1),
            localTime(2014, 1, 31), {} },
        { "yearly every other year: a window from 00:00 on 1 January of an active year",
            { Schedule::kRepeatYearly, 2, 0, {}, "15", "0" }, localTime(2012, 1, 15, 9), localTime(2014, 1, 1),
            localTime(2014, 1, 31), { "2014-01-15" } },
        { "yearly: 29 February only in leap years, counted per occurrence",
            { Schedule::kRepeatYearly, 1, 3, {}, "29", "1" }, localTime(2012, 2, 29, 8), localTime(2012, 3, 1),
            localTime(2030, 12, 31), { "2016-02-29", "2020-02-29" } },
        { "lunar yearly: day 30 ends at the first listed month of 29 days",
            { Schedule::kRepeatLunarYearly, 1, 0, {}, "15:30", "0:1" }, lunarDay(shortYear - 1, 1, 15),
            lunarDay(shortYear, 1, 1), lunarDay(shortYear, 3, 1), days({ lunarDay(shortYear, 1, 15) }) },
        { "lunar yearly: a negative day counts from the month's end",
            { Schedule::kRepeatLunarYearly, 1, 0, {}, "-1", "7" }, lunarDay(2012, 8, 29), lunarDay(2013, 1, 1),
            lunarDay(2013, 12, 1), days({ lunarDay(2013, 8, LunarCalendar::daysInLunarMonth(2013, 8)) }) },
    };
    ScheduleRepeatExpand engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Firsts at the start of a day are moved to 09:00, while those with an hour of their own
        // are left alone. The daily rows depend on their 18:00.
        auto schedule = makeSchedule(c.rule, c.first.dateByAddingTimeInterval(c.first == getDatePart(c.first) ? 9 * 3600 : 0));
        for (const NSDate& day : c.exceptions)
            schedule->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(day));
        const auto light = engine.expand2({ schedule }, c.from, c.to);
        EXPECT_EQ(days(startsOf(light)), c.expected);
        // A light occurrence must still lead back to its schedule and know its length, as those
        // are what its users have besides the start.
        for (const auto& occurrence : light) {
            EXPECT_EQ(occurrence->ID, schedule->ID);
            EXPECT_EQ(occurrence->duration, schedule->duration);
        }
    }
    // The copies, by contrast, go on past a 29-day month.
    auto lunar = makeSchedule(
        { Schedule::kRepeatLunarYearly, 1, 0, {}, "30", "0:1" }, lunarDay(shortYear - 1, 1, 1).dateByAddingTimeInterval(9 * 3600));
    // The same kind of rule with both months listed: the copies skip the 29-day first month and
    // return the second month's 30th.
    EXPECT_EQ(days(*engine.expandSchedule(*lunar, lunarDay(shortYear, 1, 1), lunarDay(shortYear, 3, 1))),
        days({ lunarDay(shortYear, 2, 30) }));
    // Called directly, the light family's lunar yearly step ends at the short first month, before
    // it has found anything.
    EXPECT_TRUE(engine.lunarByYear2(*lunar, lunarDay(shortYear, 1, 1), lunarDay(shortYear, 3, 1)).empty());
}

TEST_F(ScheduleRepeatExpandTest, ParsingOperations)
{
    ScheduleRepeatExpand::MonthDayFlags monthDays {};
    // Day 1 sets flag 31 and day 31 sets flag 61, while -1 sets flag 0, so days from the start and
    // from the end of a month have separate places. The tokens 0, 32, -40 and x set nothing, which
    // the count of three confirms.
    ScheduleRepeatExpand::parseRepeatMonthDays("1:-1:0:32:-40:x:31", monthDays);
    EXPECT_TRUE(monthDays[31] && monthDays[0] && monthDays[61]);
    EXPECT_EQ(std::count(monthDays.begin(), monthDays.end(), true), 3);
    ScheduleRepeatExpand::MonthFlags months {};
    // Valid months run from 0 to 11, so 12 and -1 are dropped instead of wrapping around.
    ScheduleRepeatExpand::parseRepeatMonth("0:11:12:-1", months);
    EXPECT_TRUE(months[0] && months[11]);
    EXPECT_EQ(std::count(months.begin(), months.end(), true), 2);
    ScheduleRepeatExpand::WeekdayFlags weekdays {};
    // The flags begin with Monday and end with Sunday. The empty token between the two colons and
    // the unknown name are skipped without ending the parse.
    ScheduleRepeatExpand::parseRepeatDaysInWeek("MON::SUN:XYZ", weekdays);
    EXPECT_EQ(weekdays, (ScheduleRepeatExpand::WeekdayFlags { true, false, false, false, false, false, true }));
    // A bare WED stands for the first to the fifth Wednesday, so the seven items are 2TUE, -1FRI
    // and five Wednesdays. The plain numbers -1 and 5 name no weekday and are ignored. Weekdays
    // count from Monday as 1.
    const auto items = ScheduleRepeatExpand::parseRepeatDaysInMonth("2TUE:-1FRI:WED:-1:5");
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0], (MonthWeekDay { 2, 2 }));
    EXPECT_EQ(items[1], (MonthWeekDay { -1, 5 }));
    EXPECT_EQ(items[6], (MonthWeekDay { 5, 3 }));
    // An unset field and an empty text both count as not there.
    EXPECT_FALSE(ScheduleRepeatExpand::isRepeatFieldExisted(std::nullopt));
    EXPECT_FALSE(ScheduleRepeatExpand::isRepeatFieldExisted(std::string()));

    // March 2012 has Fridays on 2, 9, 16, 23 and 30, so the 30th is the fifth and also the last.
    // The 16th is third from the end, which gives -3.
    const NSDate lastFriday = localTime(2012, 3, 30, 15);
    EXPECT_EQ(ScheduleRepeatExpand::dayOfWeekInMonth(lastFriday), 5);
    EXPECT_EQ(ScheduleRepeatExpand::negativeDayOfWeekInMonth(lastFriday), -1);
    EXPECT_EQ(ScheduleRepeatExpand::negativeDayOfWeekInMonth(localTime(2012, 3, 16)), -3);
    EXPECT_EQ(ScheduleRepeatExpand::maxiumDaysOfMonth(localTime(2012, 2, 10)), 29);
    EXPECT_EQ(ScheduleRepeatExpand::weekdayWithMondayFirst(lastFriday), 5);
    // Takes the day from the first argument and hour and minute from the second. The 9 seconds are
    // dropped.
    EXPECT_EQ(ScheduleRepeatExpand::getCopiedScheduleStartTime(lastFriday, localTime(2000, 1, 1, 7, 5, 9)),
        localTime(2012, 3, 30, 7, 5));
}

// Random rules against the day-by-day reference.
class RandomRules {
public:
    // The seed fixes the sequence of draws, so a failing rule can be produced again by running
    // with the same seed.
    explicit RandomRules(std::uint32_t seed)
        : m_random(seed)
    {
    }

    // Draws a rule and places it around the window, so that series starting before, inside and
    // after the window's first day all occur.
    std::shared_ptr<Schedule> next(NSDate windowStart)
    {
        static const std::int32_t types[] = { 1, 7, 31, 365, 29, 354 };
        Rule rule;
        rule.type = types[pick(0, 5)];
        // One rule in twenty gets a frequency of -1 or 0, which should give nothing; the rest
        // repeat every 1 to 4 periods.
        rule.frequency = pick(0, 19) == 0 ? pick(-1, 0) : pick(1, 4);
        // A third of the rules have a limit of 1 to 12. The others mostly have 0, with -1 now and
        // then, so a negative count is covered too.
        rule.count = pick(0, 2) == 0 ? pick(1, 12) : (pick(0, 9) == 0 ? -1 : 0);
        // Zero tokens give an empty text, so weekly rules without a single weekday come up as
        // well.
        if (rule.type == Schedule::kRepeatWeekly)
            rule.day = tokens(0, 3, [&] { return test::weekdayName(pick(1, 7)); });
        if (rule.type == Schedule::kRepeatMonthly || rule.type == Schedule::kRepeatYearly) {
            // A rule gets either month days or numbered weekdays, not both. Day 0 is not drawn,
            // but days like 30 or -31 are, which some months lack.
            if (pick(0, 1))
                rule.monthDay = tokens(1, 3, [&] { return std::to_string(pick(0, 3) ? pick(1, 31) : pick(-31, -1)); });
            else
                rule.day = tokens(1, 2, [&] {
                    // The name is drawn in a statement of its own. Within one sum the order of the
                    // two draws would be unspecified, and the same seed could give different rules
                    // under another compiler.
                    const std::string name = test::weekdayName(pick(1, 7));
                    return pick(0, 3) == 0 ? name : std::to_string(pick(0, 1) ? pick(1, 5) : pick(-5, -1)) + name;
                });
        }
        if (rule.type == Schedule::kRepeatLunarMonthly || rule.type == Schedule::kRepeatLunarYearly)
            rule.monthDay = tokens(1, 2, [&] { return std::to_string(pick(0, 4) ? pick(1, 30) : pick(-3, -1)); });
        if (rule.type == Schedule::kRepeatYearly || rule.type == Schedule::kRepeatLunarYearly)
            rule.month = tokens(1, 3, [&] { return std::to_string(pick(0, 11)); });
        // The first occurrence lies between 800 days before the window's start and 40 days after
        // it, at a random minute of the day. Long distances test how periods and counts are
        // carried up to the window.
        const NSDate first = windowStart.dateByAddingTimeInterval(86400.0 * pick(-800, 40) + 60.0 * pick(0, 1439));
        auto schedule = makeSchedule(rule, first);
        // One rule in five has a stop, which can fall up to two days before the first occurrence
        // and so leave nothing.
        if (pick(0, 4) == 0)
            schedule->repeatStopTime = first.dateByAddingTimeInterval(86400.0 * pick(-2, 900));
        // Exceptions are cut to the start of their day, the form in which the other tests store
        // them. A day that the rule does not hit is fine and should change nothing.
        for (int i = pick(0, 2); i > 0; --i)
            schedule->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(
                getDatePart(windowStart.dateByAddingTimeInterval(86400.0 * pick(-60, 40)))));
        return schedule;
    }

    // Both bounds can be drawn. Each call moves the generator on, so adding, removing or
    // reordering calls changes the rules that follow for a given seed.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

private:
    // Draws the number of tokens first, then joins them with colons. The same token may come up
    // twice, as in "10:10", and a number of zero gives an empty text.
    template <class Make> std::string tokens(int low, int high, Make make)
    {
        std::string text;
        for (int i = pick(low, high); i > 0; --i)
            text += (text.empty() ? "" : ":") + make();
        return text;
    }

    std::mt19937 m_random;
};

// An unset field and an empty one are treated alike, which matches the engine's
// isRepeatFieldExisted.
bool hasText(const OptionalText& field)
{
    return field && !field->empty();
}

// What the date-only family gives where it reads the rule differently from
// the copies (`expected`, the reference walk over the window).
std::vector<NSDate> dateOnlyReference(const Schedule& s, NSDate from, NSDate to, std::vector<NSDate> starts)
{
    // Starts one second before the window. A series counts as older than the window when it began
    // before that and has a usable frequency.
    const NSDate lo = from.dateByAddingTimeInterval(-1);
    const bool beforeWindow = s.repeatFrequency >= 1 && *s.startTime < lo;
    // At least 1, because f is a divisor in the remainders below and the step of the loop over
    // years.
    const int f = std::max(s.repeatFrequency, 1);
    switch (s.repeatType) {
    case Schedule::kRepeatDaily:
        // The reference includes the whole last day, while the light daily rule stops at the exact
        // end, so occurrences at or after that instant are removed.
        std::erase_if(starts, [&](NSDate start) { return !(start < to); });
        return starts;
    case Schedule::kRepeatMonthly: {
        // Weekday rules, and series that do not begin before the window, need no adjustment.
        if (!hasText(s.repeatMonthDay) || !beforeWindow)
            return starts;
        // Whole months from the active one the window starts in, or the
        // last active one before it.
        const auto monthOf = [](NSDate date) { return wallParts(date).year * 12 + wallParts(date).month - 1; };
        // Months are counted in a single number so that a difference can cross years. First in
        // January 2012, every 2 months, window from February: one month apart, remainder 1, so the
        // walk goes back to January. The start of that month then replaces the window's own start.
        const int months = monthOf(from) - monthOf(*s.startTime);
        const int first = monthOf(*s.startTime) + months - months % f;
        return referenceStarts(s, localTime(first / 12, first % 12 + 1, 1), to);
    }
    case Schedule::kRepeatYearly: {
        const auto start = wallParts(from), end = wallParts(to);
        // When the window begins and ends in one month that the rule does not list, the light
        // family gives nothing.
        if (start.year == end.year && start.month == end.month
            && !monthListed(RuleText { {}, {}, ruleTokens(s.repeatMonth) }, start.month))
            return {};
        // The year in which the window starts decides for the whole call. First in 2012, every 2
        // years, window from December 2013: one year apart, so nothing is given even though
        // January 2014 is inside the window.
        if (hasText(s.repeatMonthDay) && beforeWindow && (start.year - wallParts(*s.startTime).year) % f != 0)
            return {};
        return starts;
    }
    case Schedule::kRepeatLunarYearly: {
        const auto& lunar = LunarCalendar::defaultLunarCalendarInstance();
        const auto first = lunar.calcLunarDate(*s.startTime);
        const auto start = lunar.calcLunarDate(from);
        // The start of the day after the window's last, so that whole day lies before it. It goes
        // through day numbers, which keeps it right on days that are not 24 hours long.
        const NSDate walkEnd = startOfLocalDay(GregorianDay::fromDayNumber(localDayOf(to).dayNumber() + 1));
        const auto end = lunar.calcLunarDate(walkEnd);
        const RuleText text { {}, ruleTokens(s.repeatMonthDay), ruleTokens(s.repeatMonth) };
        // Nothing can be expected when the first occurrence or the window's start has no lunar
        // date, or the frequency is below 1. A missing end is allowed and handled further down.
        if (!first || !start || s.repeatFrequency < 1)
            return {};
        // As for Gregorian years, a window inside one unlisted month gives nothing, here judged by
        // lunar months.
        if (end && start->year == end->year && start->month == end->month && !monthListed(text, start->month))
            return {};
        // Active years are counted in lunar years from the first occurrence, and an inactive one
        // at the window's start empties the call.
        if (beforeWindow && (start->year - first->year) % f != 0)
            return {};
        starts = referenceStarts(s, from, to, true);
        // The call ends after the first listed month, from the year the
        // window starts in, that lacks a listed day; months ending before
        // the first occurrence are not the series' yet.
        const int lastYear = end ? end->year : LunarCalendar::kLastYear;
        // Visits active years alone, from the one the window starts in or, for a series not older
        // than the window, from its first. Without a lunar date for the end, the calendar's last
        // year is the bound.
        for (int year = beforeWindow ? start->year : first->year; year <= lastYear; year += f) {
            for (int month = 1; month <= 12; ++month) {
                if (!monthListed(text, month))
                    continue;
                // The leap month is measured only if the series itself began in that leap month
                // and this year has the same one; otherwise the regular month's length applies.
                const bool leap = first->leap && first->month == month && LunarCalendar::leapMonthOfYear(year) == month;
                const int length = LunarCalendar::daysInLunarMonth(year, month, leap);
                const auto last = LunarCalendar::solarDayOfLunarDate({ year, month, length, leap });
                bool lacking = false;
                // A listed 30 is lacking in a month of 29 days. Negative days are never greater
                // than the length, so they do not end the call.
                for (const auto& token : text.monthDays)
                    lacking = lacking || std::atoi(token.c_str()) > length;
                // Passes over months that have the listed days, that have no solar date, or that
                // ended before the series began.
                if (!lacking || !last || last->dayNumber() < localDayOf(*s.startTime).dayNumber())
                    continue;
                // The cut comes after the short month, not before it, so its other days stay: with
                // "15:30" in a 29-day month the 15th is kept.
                const NSDate cutoff = startOfLocalDay(GregorianDay::fromDayNumber(last->dayNumber() + 1));
                std::erase_if(starts, [&](NSDate date) { return !(date < cutoff); });
                return starts;
            }
        }
        return starts;
    }
    // Weekly and lunar monthly rules read the window the same way in both families, so the
    // reference stands as it is.
    default:
        return starts;
    }
}

// Draws a window and a rule in turn and holds both families of the engine to the reference. One
// engine serves the whole run, so a result that depended on an earlier call would show up as a
// mismatch.
void compareRandomRules(std::uint32_t seed, int rules)
{
    RandomRules random(seed);
    ScheduleRepeatExpand engine;
    for (int i = 0; i < rules; ++i) {
        const int year = random.pick(2008, 2016);
        const int month = random.pick(1, 12);
        NSDate from = localTime(year, month, 1);
        NSDate to = localTime(year, month + 1, 1);
        // One window in four is not a whole month but starts at a random minute and lasts up to 45
        // days and 23:59. The day goes up to 28 so that it exists in every month.
        if (random.pick(0, 3) == 0) {
            from = localTime(year, month, random.pick(1, 28), random.pick(0, 23), random.pick(0, 59));
            to = from.dateByAddingTimeInterval(86400.0 * random.pick(0, 45) + 60.0 * random.pick(0, 1439));
        }
        // Drawn after the window because the first occurrence, stop and exceptions are placed
        // relative to its start.
        const auto schedule = random.next(from);
        // Prints the complete rule and window, enough to turn a failure into a row of one of the
        // tables above. Exceptions and the stop time are not printed.
        SCOPED_TRACE(testing::Message() << "rule " << i << " type " << schedule->repeatType << " f "
                                        << schedule->repeatFrequency << " count " << schedule->repeatCount << " day "
                                        << schedule->repeatDay.value_or("-") << " monthDay "
                                        << schedule->repeatMonthDay.value_or("-") << " month "
                                        << schedule->repeatMonth.value_or("-") << " first "
                                        << fullStyleDateTime(*schedule->startTime) << " window "
                                        << fullStyleDateTime(from) << " .. " << fullStyleDateTime(to));
        const auto copies = engine.expandSchedule(*schedule, from, to);
        // A failed ASSERT returns from this helper, so the run ends at the first rule that differs
        // and later ones are not tried.
        ASSERT_TRUE(copies.has_value());
        const std::vector<NSDate> expected = referenceStarts(*schedule, from, to);
        // Compares full instants in order, so a duplicate, a missing occurrence or a wrong time of
        // day fails as much as a wrong date.
        ASSERT_EQ(startsOf(*copies), expected);
        ASSERT_EQ(startsOf(engine.expand2({ schedule }, from, to)), dateOnlyReference(*schedule, from, to, expected));
    }
}

TEST_F(ScheduleRepeatExpandTest, RandomRulesMatchTheReferenceWalk)
{
    // The seed is a constant, so the same rules are tested on each run.
    compareRandomRules(20121221, 2500);
}

// Uses a zone with clock changes, where the length of a day cannot be taken as 24 hours.
class DaylightSavingRepeatTest : public ::testing::Test {
protected:
    test::TestWorld m_world { test::TestWorldOptions { "America/New_York" } };
};

TEST_F(DaylightSavingRepeatTest, OccurrencesKeepTheirWallTimeAcrossTheChange)
{
    ScheduleRepeatExpand engine;
    // 2012-03-11 and 2012-11-04 change the clocks in New York.
    auto daily = makeSchedule({ Schedule::kRepeatDaily, 1, 0, {}, {}, {} }, localTime(2012, 3, 9, 0, 30));
    // The clocks go forward on 11 March after the 00:30 occurrence. Adding 24 hours to it would
    // give 01:30 on the 12th, which the hour check below would catch.
    const auto march = engine.expandSchedule(*daily, localTime(2012, 3, 10), localTime(2012, 3, 13));
    ASSERT_EQ(days(*march), (std::vector<std::string> { "2012-03-10", "2012-03-11", "2012-03-12", "2012-03-13" }));
    for (const auto& copy : *march)
        EXPECT_EQ(wallParts(*copy->startTime).hour, 0);
    auto weekly = makeSchedule({ Schedule::kRepeatWeekly, 1, 0, "SUN", {}, {} }, localTime(2012, 10, 28, 0, 15));
    // The clocks go back on 4 November after 00:15. Seven times 24 hours from there is 23:15 on
    // Saturday the 10th, so a fixed step would even give the wrong day.
    const auto november = engine.expandSchedule(*weekly, localTime(2012, 11, 1), localTime(2012, 11, 30));
    EXPECT_EQ(days(*november), (std::vector<std::string> { "2012-11-04", "2012-11-11", "2012-11-18", "2012-11-25" }));
    // The same random comparison in this zone, with a seed of its own and fewer rules, covers rule
    // types that the two examples above leave out.
    compareRandomRules(7, 400);
}

}
}
