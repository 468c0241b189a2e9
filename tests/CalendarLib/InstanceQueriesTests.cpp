// The views' range queries over stored instances of displayed calendars.

#include "Library/CalendarLib/UnifiedEvent.h"
#include "tests/CalendarLib/ExpansionTestSupport.h"

namespace daymark {
namespace {

using test::localTime;

class InstanceQueriesTest : public test::ExpansionTest {
protected:
    // Each of the four range queries, as the start times it returns.
    struct Found {
        std::vector<NSDate> date3;
        std::vector<NSDate> unified;
        std::vector<NSDate> date2;
        std::vector<NSDate> ofSchedule;
    };
    // Only the last query is narrowed to scheduleId. The other three return whatever lies in the
    // range, so comparing all four with one list works only while a single schedule is stored
    // there.
    Found all(std::uint64_t scheduleId, NSDate from, NSDate to)
    {
        Found found;
        for (const auto& s : manager.findContainScheduleDate3(from, to))
            found.date3.push_back(*s->startTime);
        for (const auto& e : manager.findContainScheduleDateAsUnifiedEvent(from, to))
            found.unified.push_back(*e->startTime);
        found.date2 = times(manager.findContainScheduleDate2(from, to));
        found.ofSchedule = times(manager.findInstanceOfSchedule(scheduleId, from, to));
        return found;
    }
    // Returns a copy, so a changed field reaches the store only through one of the manager's
    // update calls. The calendar must exist, because the result is dereferenced unchecked.
    Calendar storedCalendar() { return *manager.findCalendar(calendarId); }
};

TEST_F(InstanceQueriesTest, HidingACalendarEmptiesEveryRangeQueryAndShowingBringsItBack)
{
    const auto id = save(*make("晨跑", localTime(2012, 12, 22, 7), Schedule::kRepeatDaily));
    // The range becomes 12-24 00:00 to 12-27 00:00. The run at 07:00 on the 24th therefore counts
    // although it precedes 15:00, and the last one is on the 26th, which makes three.
    const auto expected = dailyAt(localTime(2012, 12, 24, 7), 3);
    const NSDate from = localTime(2012, 12, 24, 15);
    const NSDate to = localTime(2012, 12, 27, 6);

    auto shown = all(id, from, to);
    EXPECT_EQ(shown.date3, expected) << "both bounds are taken at their day's 00:00";
    EXPECT_EQ(shown.unified, expected);
    EXPECT_EQ(shown.date2, expected);
    EXPECT_EQ(shown.ofSchedule, expected);

    Calendar calendar = storedCalendar();
    calendar.display = false;
    ASSERT_TRUE(manager.updateCalendarDisplay(calendar));
    auto hidden = all(id, from, to);
    EXPECT_TRUE(hidden.date3.empty());
    EXPECT_TRUE(hidden.unified.empty());
    EXPECT_TRUE(hidden.date2.empty());
    EXPECT_TRUE(hidden.ofSchedule.empty());

    // The schedule is not saved again before the next query, so hiding must not have cost it its
    // occurrences.
    calendar.display = true;
    ASSERT_TRUE(manager.updateCalendarDisplay(calendar));
    EXPECT_EQ(all(id, from, to).date2, expected);
}

TEST_F(InstanceQueriesTest, ARangeOfOneDayTakesTheNextMidnightToo)
{
    auto allDay = make("纪念日", localTime(2013, 1, 8));
    allDay->allDayEvent = true;
    const auto allDayId = save(*allDay);
    const auto timedId = save(*make("晚饭", localTime(2013, 1, 7, 18)));

    // The upper bound is inclusive: the all-day event starts exactly at 01-08 00:00 and is still
    // returned. It was saved first but comes second, since the result follows start times.
    const auto events = manager.findContainScheduleDateAsUnifiedEvent(localTime(2013, 1, 7), localTime(2013, 1, 8));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->ID, timedId);
    EXPECT_FALSE(events[0]->allDayEvent);
    EXPECT_EQ(events[1]->ID, allDayId);
    EXPECT_TRUE(events[1]->allDayEvent);
    EXPECT_EQ(*events[1]->startTime, localTime(2013, 1, 8));
    EXPECT_EQ(events[1]->type, UnifiedEvent::kTypeSchedule);
}

TEST_F(InstanceQueriesTest, TheDayViewGetsOneColouredScheduleForEachInstance)
{
    Calendar calendar = storedCalendar();
    calendar.color = "#FF8800";
    ASSERT_TRUE(manager.modifyCalendar(calendar));
    auto s = make("晨跑", localTime(2012, 12, 22, 7), Schedule::kRepeatDaily);
    const auto id = save(*s);
    ScheduleShare share;
    // The share refers to the schedule by its ID, so the schedule has to be saved first.
    share.scheduleId = id;
    ASSERT_TRUE(manager.createScheduleShare(share));

    // Two instances fit, at 07:00 on the 24th and the 25th; the one on the 26th starts after the
    // closing midnight. Both carry the ID of the one stored schedule, but each has its own start
    // time.
    const auto schedules = manager.findContainScheduleDate3(localTime(2012, 12, 24), localTime(2012, 12, 26));
    ASSERT_EQ(schedules.size(), 2u);
    for (std::size_t i = 0; i < schedules.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(schedules[i]->ID, id);
        EXPECT_EQ(schedules[i]->title, "晨跑");
        EXPECT_EQ(*schedules[i]->startTime, localTime(2012, 12, 24 + static_cast<int>(i), 7));
        EXPECT_EQ(schedules[i]->color, "#FF8800");
        EXPECT_EQ(schedules[i]->scheduleShareCount, 1);
    }
    // Each instance needs its own object, because a shared one could hold only one start time for
    // both days.
    EXPECT_NE(schedules[0], schedules[1]);
}

TEST_F(InstanceQueriesTest, OccurrencesLeadBackToTheirStoredSchedules)
{
    const auto id = save(*make("晨跑", localTime(2012, 12, 22, 7), Schedule::kRepeatDaily));
    auto occurrences = manager.findContainScheduleDate2(localTime(2012, 12, 24), localTime(2012, 12, 25));
    ASSERT_EQ(occurrences.size(), 1u);
    // An occurrence whose ID matches no stored schedule goes in front of the real one. It must be
    // skipped without leaving a null entry or ending the lookup early.
    auto missing = std::make_shared<ScheduleWithOnlyDate>();
    missing->ID = 987654;
    occurrences.insert(occurrences.begin(), missing);

    const auto schedules = manager.getScheduleFromScheduleWithOnlyDateArray(occurrences);
    ASSERT_EQ(schedules.size(), 1u);
    EXPECT_EQ(schedules[0]->ID, id);
    EXPECT_EQ(*schedules[0]->startTime, localTime(2012, 12, 22, 7)) << "the stored start, not the occurrence's";
}

TEST_F(InstanceQueriesTest, WithoutADisplayedCalendarEveryQueryIsEmpty)
{
    const auto id = save(*make("晨跑", localTime(2012, 12, 22, 7), Schedule::kRepeatDaily));
    // The statement has no WHERE clause, so it marks every calendar, and the display flag is left
    // as it was. Without it the range would hold the eight runs from the 22nd to the 29th.
    run({ "UPDATE calendar SET sync_state='D'" });
    const auto found = all(id, localTime(2012, 12, 22), localTime(2012, 12, 30));
    EXPECT_TRUE(found.date3.empty());
    EXPECT_TRUE(found.unified.empty());
    EXPECT_TRUE(found.date2.empty());
    EXPECT_TRUE(found.ofSchedule.empty());
}

TEST_F(InstanceQueriesTest, TheListViewsRangeOfOneScheduleResumesItsExpansion)
{
    const auto id = save(*make("晨跑", localTime(2012, 12, 22, 7), Schedule::kRepeatDaily));
    // The range lies two years after the schedule's start and no other query comes before it, so
    // this call itself has to bring the occurrences up to 2015. It yields 1 and 2 January; the
    // 07:00 run on the 3rd is past the closing midnight.
    const auto found = manager.findInstanceOfSchedule(id, localTime(2015, 1, 1), localTime(2015, 1, 3));
    EXPECT_EQ(times(found), dailyAt(localTime(2015, 1, 1, 7), 2));
}

}
}
