// Every repeat type that the schedule editor offers, as the editor writes
// its rule, through the stored engine and through the in-memory engines
// that friends' calendars use: both give the same occurrences.

#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/ScheduleCrossExpand.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "tests/CalendarLib/ExpansionTestSupport.h"

namespace daymark {
namespace {

using test::localTime;

class EditorRulesInBothEnginesTest : public test::ExpansionTest { };

// Gives the local time at the hour on the solar day of a lunar date. The lunar date must exist;
// leap asks for the leap month of that number, as the case begun in the leap fourth month of 2012
// does.
NSDate lunarDayAt(int year, int month, int day, int hour, bool leap = false)
{
    const auto solar = LunarCalendar::solarDayOfLunarDate(LunarDate { year, month, day, leap });
    EXPECT_TRUE(solar);
    return localTime(solar->year, solar->month, solar->day, hour);
}

// A friend's schedule as the friends' calendar shows it: a repeating rule
// through the repeat engine, a schedule without one as itself or, running
// past midnight, on every day it touches.
std::vector<NSDate> inMemory(const std::shared_ptr<Schedule>& schedule, NSDate from, NSDate to)
{
    ScheduleList shown;
    if (schedule->repeatType >= 1) {
        // No result counts as an empty list, which then differs from the stored occurrences, as
        // those are asserted not to be empty.
        shown = ScheduleRepeatExpand().expandSchedule(*schedule, from, to).value_or(ScheduleList {});
    } else {
        // This changes the caller's schedule through the shared pointer, so the test calls
        // inMemory only after saving the schedule and reading its stored instances.
        schedule->isCrossDate = true;
        // The end moves on by a day, to the same limit that the test puts on the stored
        // occurrences.
        shown = ScheduleCrossExpand().expandFromSchedule(schedule, from, to.dateByAddingTimeInterval(86400));
    }
    std::vector<NSDate> starts;
    for (const auto& item : shown)
        starts.push_back(*item->startTime);
    return starts;
}

TEST_F(EditorRulesInBothEnginesTest, EveryRepeatTypeOfTheEditorGivesTheSameOccurrences)
{
    // The cases name only the members they need, in declaration order as designated initialisers
    // require; the rest keep the defaults here.
    struct Case {
        const char* name;
        std::int32_t type;
        NSDate start;
        std::int32_t frequency { 1 };
        std::int32_t count { 0 };
        // The end dates are given as 23:59:59, so an occurrence at 07:00 on the last day itself
        // still lies before the stop.
        OptionalDate stop {};
        // Weekday names joined by colons. A leading digit picks the place in the month: "5FRI"
        // goes with a start on 29 March 2013, the fifth Friday after the 1st, 8th, 15th and 22nd.
        const char* day { nullptr };
        // Counted from one, unlike month: "29" is the 29th.
        const char* monthDay { nullptr };
        // Counted from zero, for lunar months too: "1" is February and "7" the eighth lunar month.
        // A leap month has no mark here; only the start date tells it.
        const char* month { nullptr };
        std::int32_t duration { 3600 };
        // A date without a time, while the occurrences it hits start later that day. In the
        // five-times case it falls on the second occurrence, so the engines must also agree on
        // whether an excepted day uses up one of the five.
        OptionalDate except {};
        // Length of the compared window. Rare dates need a long one: 3000 days from 29 February
        // 2012 take in those of 2016 and 2020.
        int days { 600 };
    };
    const std::vector<Case> cases {
        { .name = "none", .type = Schedule::kRepeatNone, .start = localTime(2013, 1, 7, 10) },
        { .name = "a span of three days", .type = Schedule::kRepeatSpan, .start = localTime(2013, 1, 7, 10),
            .duration = 3 * 86400 },
        { .name = "daily", .type = Schedule::kRepeatDaily, .start = localTime(2013, 1, 7, 7),
            .except = localTime(2013, 1, 9) },
        { .name = "every third day, five times, one excepted", .type = Schedule::kRepeatDaily,
            .start = localTime(2013, 1, 7, 7), .frequency = 3, .count = 5, .except = localTime(2013, 1, 10) },
        { .name = "daily to an end date", .type = Schedule::kRepeatDaily, .start = localTime(2013, 1, 7, 7),
            .stop = localTime(2013, 2, 10, 23, 59, 59) },
        { .name = "weekly on Monday and Thursday", .type = Schedule::kRepeatWeekly, .start = localTime(2013, 1, 7, 8),
            .day = "MON:THU" },
        { .name = "every other week on Wednesday, ten times", .type = Schedule::kRepeatWeekly,
            .start = localTime(2013, 1, 9, 8), .frequency = 2, .count = 10, .day = "WED" },
        { .name = "monthly on the 31st", .type = Schedule::kRepeatMonthly, .start = localTime(2013, 1, 31, 9),
            .monthDay = "31" },
        { .name = "every other month on the 15th, six times", .type = Schedule::kRepeatMonthly,
            .start = localTime(2013, 1, 15, 9), .frequency = 2, .count = 6, .monthDay = "15" },
        { .name = "monthly on the fifth Friday", .type = Schedule::kRepeatMonthly, .start = localTime(2013, 3, 29, 9),
            .day = "5FRI" },
        { .name = "yearly on 29 February", .type = Schedule::kRepeatYearly, .start = localTime(2012, 2, 29, 9),
            .monthDay = "29", .month = "1", .days = 3000 },
        { .name = "every other year, to an end date", .type = Schedule::kRepeatYearly,
            .start = localTime(2013, 5, 12, 9), .frequency = 2, .stop = localTime(2019, 12, 31, 23, 59, 59),
            .monthDay = "12", .month = "4", .days = 3000 },
        { .name = "lunar monthly on the 30th", .type = Schedule::kRepeatLunarMonthly,
            .start = lunarDayAt(2013, 1, 30, 9), .monthDay = "30", .days = 1500 },
        { .name = "every other lunar month, four times", .type = Schedule::kRepeatLunarMonthly,
            .start = lunarDayAt(2013, 3, 15, 9), .frequency = 2, .count = 4, .monthDay = "15", .days = 1500 },
        { .name = "lunar yearly", .type = Schedule::kRepeatLunarYearly, .start = lunarDayAt(2013, 8, 15, 20),
            .monthDay = "15", .month = "7", .days = 4000 },
        { .name = "lunar yearly begun in a leap month", .type = Schedule::kRepeatLunarYearly,
            .start = lunarDayAt(2012, 4, 15, 20, true), .monthDay = "15", .month = "3", .days = 8000 },
        { .name = "Monday to Friday", .type = Schedule::kRepeatWorkdays, .start = localTime(2013, 1, 7, 9),
            .day = "MON:TUE:WED:THU:FRI", .except = localTime(2013, 1, 8) },
        { .name = "Monday, Wednesday and Friday", .type = Schedule::kRepeatMonWedFri,
            .start = localTime(2013, 1, 7, 9), .count = 7, .day = "MON:WED:FRI" },
        { .name = "Tuesday and Thursday", .type = Schedule::kRepeatTueThu, .start = localTime(2013, 1, 8, 9),
            .day = "TUE:THU" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make(c.name, c.start, c.type);
        s->repeatFrequency = c.frequency;
        s->repeatCount = c.count;
        s->repeatStopTime = c.stop;
        // A null means that the case sets no such part, and the field stays as make left it.
        if (c.day)
            s->repeatDay = c.day;
        if (c.monthDay)
            s->repeatMonthDay = c.monthDay;
        if (c.month)
            s->repeatMonth = c.month;
        s->duration = c.duration;
        if (c.except)
            s->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(*c.except));
        // Saving comes after every field is set, since the stored occurrences are looked up by the
        // id it returns.
        const auto id = save(*s);
        // The type must still be the case's own after saving, because inMemory chooses its engine
        // by it.
        EXPECT_EQ(s->repeatType, c.type);

        const NSDate from = getDatePart(c.start);
        const NSDate to = from.dateByAddingTimeInterval(86400.0 * c.days);
        std::vector<NSDate> stored;
        for (const NSDate& date : instances(id)) {
            // instances takes no range, so its dates are cut here to the window that the in-memory
            // engines are given.
            if (date < to.dateByAddingTimeInterval(86400))
                stored.push_back(date);
        }
        // Two empty lists would compare equal and prove nothing. A failure here ends the whole
        // test, while a mismatch below lets the remaining cases run.
        ASSERT_FALSE(stored.empty());
        // The lists must agree in number and order as well as in start times.
        EXPECT_EQ(inMemory(s, from, to), stored);
    }
}

}
}
