// The expansion engine end to end: saving a schedule stores its instances,
// the views' range queries find them, and the alarm registrar turns those of
// the coming 62 days into notifications, on the virtual clock.

#include "Library/CalendarLib/AlarmZoneChange.h"
#include "Library/CalendarLib/FriendScheduleExpander.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "Library/CalendarLib/ScheduleSave.h"
#include "app/StartupManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "tests/support/DateZones.h"
#include "tests/CalendarLib/ExpansionTestSupport.h"

#include <sqlite3.h>

#include <functional>
#include <set>

namespace daymark {
namespace {

using namespace std::chrono_literals;
using test::localTime;

class RepeatExpansionTest : public test::ExpansionTest {
protected:
    // Stores the schedule, unexpanded, with an alarm 15 minutes before it.
    void storeWithAlarm(Schedule& s)
    {
        // The schedule goes first because createSchedule fills in the ID that the alarm refers to.
        // Nothing is expanded here, so a test can run the expansion itself and look at what that
        // step alone stores.
        ASSERT_TRUE(manager.createSchedule(s));
        Alarm alarm;
        alarm.scheduleId = s.ID;
        alarm.beforeMinutes = 15;
        ASSERT_TRUE(manager.createAlarm(alarm));
    }
};

// Sets a rule's frequency and its day, month-day and month parts; a part
// given as null stays unset.
void setRule(Schedule& s, std::int32_t frequency, const char* day, const char* monthDay, const char* month)
{
    // Months count from 0 in these rules: "1" is February and "4" is May. A day part may carry its
    // week, as in "2TUE" for the second Tuesday, and a month-day of "-1" is the last day of the
    // month.
    s.repeatFrequency = frequency;
    if (day)
        s.repeatDay = day;
    if (monthDay)
        s.repeatMonthDay = monthDay;
    if (month)
        s.repeatMonth = month;
}

TEST_F(RepeatExpansionTest, ADailyScheduleReachesTwoYearsAndLaterViewsStillShowIt)
{
    auto s = make("晨跑", localTime(2012, 3, 1, 9), Schedule::kRepeatDaily);
    const auto id = save(*s);

    // A window spans 730 days and includes both ends, which makes 731 instances of a daily rule.
    EXPECT_EQ(instances(id), dailyAt(localTime(2012, 3, 1, 9), 731)) << "2012-03-01 through 2014-03-01";
    // A rule without count or stop is left open, so that later passes can continue from its reach.
    EXPECT_FALSE(isDone(id));
    // It is 10:00 on 2012-12-21, so that morning's 08:45 has passed. The first alarm is
    // tomorrow's, and the 62nd belongs to 2013-02-21 09:00, an hour inside the horizon.
    EXPECT_EQ(fireDates(id), dailyAt(localTime(2012, 12, 22, 8, 45), 62)) << "the alarms of the coming 62 days";

    // Two and a half years later the views of 2015 still show it, computed
    // from the stored state: the view's query stores nothing.
    clock().set(localTime(2015, 6, 1, 10).timeIntervalSince1970());
    const auto june = manager.findContainScheduleDate2(localTime(2015, 6, 1), localTime(2015, 7, 1));
    EXPECT_EQ(times(june), dailyAt(localTime(2015, 6, 1, 9), 30));
    EXPECT_EQ(instances(id), dailyAt(localTime(2012, 3, 1, 9), 731));

    // The alarm worker stores what its horizon needs.
    registrar().registerAlarmOfSchedule(id);
    // Registration runs on the worker's own thread; reading the store or the notifications before
    // it has finished would race with it.
    waitForAlarmWorker();
    EXPECT_EQ(fireDates(id), dailyAt(localTime(2015, 6, 2, 8, 45), 62));
    const auto stored = instances(id);
    EXPECT_EQ(stored, dailyAt(localTime(2012, 3, 1, 9), static_cast<int>(stored.size())))
        << "one instance a day, none twice";
    // The stored reach was 2014-03-01. The 62 days from June 2015 lie beyond it, and a single
    // further window, 730 days on to 2016-02-29, covers them.
    EXPECT_EQ(stored.back(), localTime(2016, 2, 29, 9)) << "one more window of 730 days";
    EXPECT_EQ(times(manager.findContainScheduleDate2(localTime(2015, 6, 1), localTime(2015, 7, 1))),
        dailyAt(localTime(2015, 6, 1, 9), 30))
        << "stored and computed alike";

    // Saving it again starts over from its start.
    EXPECT_TRUE(engine().expandSchedule(*s, ExpandRepeatSchedule::kExpandUpdate));
    // An update drops the second window's instances again: the store is back at the first 731, and
    // the view below has to compute June 2015 from the stored state once more.
    EXPECT_EQ(instances(id), dailyAt(localTime(2012, 3, 1, 9), 731));
    EXPECT_EQ(times(manager.findContainScheduleDate2(localTime(2015, 6, 1), localTime(2015, 6, 3))),
        dailyAt(localTime(2015, 6, 1, 9), 2));
}

TEST_F(RepeatExpansionTest, TheAlarmHorizonPassingTheStoredReachExpandsFurther)
{
    const auto id = save(*make("晨跑", localTime(2012, 3, 1, 9), Schedule::kRepeatDaily));
    // The first window reaches 2014-03-01, while 62 days from 2014-02-15 end on 2014-04-18. The
    // pass must expand before it registers, or the alarms would stop at the beginning of March.
    clock().set(localTime(2014, 2, 15, 10).timeIntervalSince1970());

    registrar().registerAlarmOfSchedule(id);
    waitForAlarmWorker();

    EXPECT_EQ(fireDates(id), dailyAt(localTime(2014, 2, 16, 8, 45), 62));
    const auto stored = instances(id);
    // The list is compared with an unbroken daily run of its own length, so a gap or a doubled day
    // where two windows meet would show.
    EXPECT_EQ(stored, dailyAt(localTime(2012, 3, 1, 9), static_cast<int>(stored.size())));
}

TEST_F(RepeatExpansionTest, StartUpResumesTheSchedulesWhoseReachEndsWithin62Days)
{
    // This one reaches 2013-01-09, 19 days from now, and so falls inside the 62 days; the next,
    // begun on 2012-12-01, reaches 2014-12-01 and must stay as it is.
    const auto soon = save(*make("晨跑", localTime(2011, 1, 10, 9), Schedule::kRepeatDaily));
    const auto later = save(*make("读书", localTime(2012, 12, 1, 21), Schedule::kRepeatDaily));
    const std::string laterState = state(later);

    StartupManager::resumeScheduleExpand();

    EXPECT_EQ(instances(soon).back(), localTime(2015, 1, 9, 9)) << "2013-01-09, then one more window";
    // The whole state text is compared, so even a rewrite of the reach or the count would show up
    // here.
    EXPECT_EQ(state(later), laterState);
    EXPECT_EQ(fireDates(soon), dailyAt(localTime(2012, 12, 22, 8, 45), 62));
}

TEST_F(RepeatExpansionTest, StartUpMakesTheTablesAndExpandsEveryScheduleNotDeleted)
{
    auto live = make("晨跑", localTime(2012, 12, 24, 7), Schedule::kRepeatDaily);
    auto single = make("复诊", localTime(2012, 12, 28, 15));
    auto gone = make("取消", localTime(2012, 12, 25, 8));
    for (auto* s : { live.get(), single.get(), gone.get() })
        ASSERT_TRUE(manager.createSchedule(*s));
    // Leaves a store that has schedules but no expansion tables, with one schedule marked as
    // deleted by its sync state. createInstanceTable has to tell that one apart from the other
    // two.
    run({ "UPDATE schedule SET sync_state='d' WHERE id=" + std::to_string(gone->ID), "DROP TABLE schedule_expand",
        "DROP TABLE schedule_instance" });

    // The answer says whether the tables were made by this call: true here, and false below once
    // they exist. Expanding the stored schedules belongs to the call that makes them.
    EXPECT_TRUE(StartupManager::createInstanceTable());

    EXPECT_EQ(instances(live->ID).size(), 731u);
    EXPECT_EQ(instances(single->ID), std::vector<NSDate> { localTime(2012, 12, 28, 15) });
    EXPECT_TRUE(instances(gone->ID).empty());
    EXPECT_EQ(state(gone->ID), "(none)");
    EXPECT_FALSE(StartupManager::createInstanceTable()) << "the tables are there now";
}

TEST_F(RepeatExpansionTest, ManySchedulesExpandedTogetherStoreWhatEachWouldAlone)
{
    ScheduleList together;
    std::vector<std::uint64_t> alone;
    // The first round goes into the batch and the second is saved one by one, an hour later each
    // day. Both rounds have the same rules otherwise, so their instances must pair up with exactly
    // 3600 seconds between them.
    for (int i = 0; i < 2; ++i) {
        auto daily = make("晨跑", localTime(2012, 12, 22, 7 + i), Schedule::kRepeatDaily);
        daily->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(localTime(2012, 12, 25)));
        auto monthly = make("还款", localTime(2012, 12, 30, 10 + i), Schedule::kRepeatMonthly);
        monthly->repeatMonthDay = "30";
        auto span = make("出差", localTime(2013, 1, 7, 10 + i), Schedule::kRepeatSpan);
        // 50 hours from 10:00 end at 12:00 two days later, so this schedule brings copies for its
        // further days into the comparison.
        span->duration = 50 * 3600;
        for (auto* s : { daily.get(), monthly.get(), span.get() }) {
            if (i == 0) {
                // The batch gets a copy of its own, because storeWithAlarm writes the new ID into
                // the record it is given.
                together.push_back(std::make_shared<Schedule>(*s));
                storeWithAlarm(*together.back());
            } else {
                alone.push_back(save(*s));
            }
        }
    }
    EXPECT_TRUE(engine().expandSchedules(together, ExpandRepeatSchedule::kExpandCreate));

    for (std::size_t k = 0; k < together.size(); ++k) {
        SCOPED_TRACE(k);
        const auto batched = instances(together[k]->ID);
        const auto single = instances(alone[k]);
        // The loop below indexes both lists with one counter; unequal lengths have to end the test
        // before that.
        ASSERT_EQ(batched.size(), single.size());
        ASSERT_FALSE(batched.empty());
        for (std::size_t j = 0; j < batched.size(); ++j)
            EXPECT_EQ(batched[j].dateByAddingTimeInterval(3600), single[j]) << "an hour apart, as their starts";
        EXPECT_EQ(isDone(together[k]->ID), isDone(alone[k]));
        EXPECT_EQ(fireDates(together[k]->ID).size(), fireDates(alone[k]).size());
    }
    // Equal alarm counts would also hold if neither side had alarms. The daily schedule must have
    // some.
    EXPECT_FALSE(fireDates(together[0]->ID).empty());
}

TEST_F(RepeatExpansionTest, WeekdayPresetsExpandAsWeeklyAndKeepTheirType)
{
    auto s = make("健身", localTime(2012, 12, 24, 19, 30), Schedule::kRepeatMonWedFri);
    s->repeatDay = "MON:WED:FRI";
    // A stop time of 0, that is 1970, means no end here. Taken literally it would lie before the
    // start and leave no instance.
    s->repeatStopTime = NSDate::dateWithTimeIntervalSince1970(0);
    const auto id = save(*s);

    EXPECT_EQ(s->repeatType, Schedule::kRepeatMonWedFri);
    EXPECT_EQ(s->repeatStopTime, NSDate::dateWithTimeIntervalSince1970(0)) << "the caller's record is left alone";
    // The reference knows the preset as a plain weekly rule without a stop. The copy is changed so
    // that the record under test keeps its own type and stop time.
    Schedule weekly = *s;
    weekly.repeatType = Schedule::kRepeatWeekly;
    weekly.repeatStopTime.reset();
    const auto stored = instances(id);
    // The reference walks to 2014-12-24 19:30, 730 days after the start and so the end of the
    // first window.
    EXPECT_EQ(stored, test::referenceStarts(weekly, *s->startTime, localTime(2014, 12, 24, 19, 30)));
    ASSERT_GE(stored.size(), 4u);
    // Spelled out by hand, independent of the reference: Monday the 24th, Wednesday the 26th,
    // Friday the 28th and Monday the 31st.
    EXPECT_EQ(std::vector<NSDate>(stored.begin(), stored.begin() + 4),
        (std::vector<NSDate> { localTime(2012, 12, 24, 19, 30), localTime(2012, 12, 26, 19, 30),
            localTime(2012, 12, 28, 19, 30), localTime(2012, 12, 31, 19, 30) }));
}

TEST_F(RepeatExpansionTest, EveryOtherWeekFromAWednesdayHasNoMondayBeforeItsStart)
{
    auto s = make("例会", localTime(2012, 12, 26, 14), Schedule::kRepeatWeekly);
    // A day name that cannot be read is skipped, and the names around it still count.
    s->repeatDay = "MON:XYZ:WED";
    s->repeatFrequency = 2;
    const auto id = save(*s);

    const auto stored = instances(id);
    ASSERT_GE(stored.size(), 5u);
    // The start is a Wednesday, and its week counts as the first. That week's Monday, the 24th,
    // lies before the start and is left out; the week of 12-31 is skipped, and 01-07 and 01-09
    // follow.
    EXPECT_EQ(std::vector<NSDate>(stored.begin(), stored.begin() + 5),
        (std::vector<NSDate> { localTime(2012, 12, 26, 14), localTime(2013, 1, 7, 14), localTime(2013, 1, 9, 14),
            localTime(2013, 1, 21, 14), localTime(2013, 1, 23, 14) }));
    EXPECT_EQ(stored, test::referenceStarts(*s, *s->startTime, localTime(2014, 12, 26, 14)));
}

TEST_F(RepeatExpansionTest, CopiesForTheFurtherDaysASchedulesCovers)
{
    struct Case {
        const char* name;
        NSDate start;
        std::int32_t repeatType;
        std::int32_t duration;
        std::vector<NSDate> expected;
    };
    // In these cases a further day's copy takes the start's time of day, unless the schedule ends
    // earlier on that day: 60 hours from 10:00 gives 10:00 on each of three days, while 22:00 for
    // 3 hours gives 01:00, its end, on the next. A day is covered once the schedule runs past its
    // midnight, so 2 hours from 22:00 give no copy and one minute more gives a copy at 00:01.
    const std::vector<Case> cases {
        { "22:00 for 3 hours", localTime(2013, 1, 7, 22), Schedule::kRepeatNone, 3 * 3600,
            { localTime(2013, 1, 7, 22), localTime(2013, 1, 8, 1) } },
        { "a span of 60 hours from 10:00", localTime(2013, 1, 7, 10), Schedule::kRepeatSpan, 60 * 3600,
            { localTime(2013, 1, 7, 10), localTime(2013, 1, 8, 10), localTime(2013, 1, 9, 10) } },
        // The end is not covered: 22:00 to 24:00 is not on the next day.
        { "ending at the next midnight", localTime(2013, 1, 7, 22), Schedule::kRepeatNone, 2 * 3600,
            { localTime(2013, 1, 7, 22) } },
        { "a whole day from midnight", localTime(2013, 1, 7), Schedule::kRepeatNone, 86400, { localTime(2013, 1, 7) } },
        { "two whole days from midnight", localTime(2013, 1, 7), Schedule::kRepeatNone, 2 * 86400,
            { localTime(2013, 1, 7), localTime(2013, 1, 8) } },
        { "a minute past midnight", localTime(2013, 1, 7, 22), Schedule::kRepeatNone, 2 * 3600 + 60,
            { localTime(2013, 1, 7, 22), localTime(2013, 1, 8, 0, 1) } },
        { "within its day", localTime(2013, 1, 7, 10), Schedule::kRepeatNone, 3600, { localTime(2013, 1, 7, 10) } },
        { "after 2051: no copies", localTime(2052, 3, 1, 10), Schedule::kRepeatNone, 2 * 86400,
            { localTime(2052, 3, 1, 10) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make(c.name, c.start, c.repeatType);
        s->duration = c.duration;
        const auto id = save(*s);
        EXPECT_EQ(instances(id), c.expected);
        // Expansion must not write a changed repeat type back into the caller's record.
        EXPECT_EQ(s->repeatType, c.repeatType);
        // Nothing repeats here, so the first pass finishes the schedule and no later one has to
        // resume it.
        EXPECT_TRUE(isDone(id));
    }
}

// A cancelled occurrence of a span goes with all its days and leaves the
// days of the others; a moved one is the cancelled day and a schedule of
// its own at its new time.
TEST_F(RepeatExpansionTest, SpansWithACancelledOrMovedOccurrenceKeepTheirOtherDays)
{
    // `cancelled` is a midnight and names the day on which the occurrence begins; `count` includes
    // that occurrence.
    struct Case {
        const char* name;
        NSDate start;
        std::int32_t repeatType;
        std::string repeatDay;
        std::int32_t duration;
        std::int32_t count;
        NSDate cancelled;
        std::optional<NSDate> movedTo;
        std::vector<NSDate> expected;
    };
    // Steps of 86400 seconds match calendar days only while the local days in these cases are 24
    // hours long.
    auto days = [](NSDate first, int n) {
        std::vector<NSDate> list;
        for (int i = 0; i < n; ++i)
            list.push_back(first.dateByAddingTimeInterval(i * 86400.0));
        return list;
    };
    // Sorting matters for the moved week: it runs from the 16th to the 22nd and overlaps the third
    // week, which begins on the 21st, so those two dates appear twice.
    auto joined = [](std::vector<std::vector<NSDate>> parts) {
        std::vector<NSDate> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    // A cancelled occurrence still uses up its place in the count: three weeks less one leave the
    // weeks of the 7th and the 21st, with none on the 28th. For the night of the 9th, 22:00 and
    // the copy at 02:00 on the 10th go, while 02:00 on the 9th stays, as it belongs to the night
    // before.
    const std::vector<Case> cases {
        // All day Monday to Sunday, as the import and the editor keep it: at
        // 09:00 of its first day, lasting to its last day's.
        { "a week-long all-day series with its second week cancelled", localTime(2013, 1, 7, 9),
            Schedule::kRepeatWeekly, "MON", 6 * 86400, 3, localTime(2013, 1, 14), std::nullopt,
            joined({ days(localTime(2013, 1, 7, 9), 7), days(localTime(2013, 1, 21, 9), 7) }) },
        { "a week-long all-day series with its second week moved to Wednesday", localTime(2013, 1, 7, 9),
            Schedule::kRepeatWeekly, "MON", 6 * 86400, 3, localTime(2013, 1, 14), localTime(2013, 1, 16, 9),
            joined({ days(localTime(2013, 1, 7, 9), 7), days(localTime(2013, 1, 16, 9), 7),
                days(localTime(2013, 1, 21, 9), 7) }) },
        { "nightly 22:00 to 02:00 with a night cancelled", localTime(2013, 1, 7, 22), Schedule::kRepeatDaily, "",
            4 * 3600, 4, localTime(2013, 1, 9), std::nullopt,
            { localTime(2013, 1, 7, 22), localTime(2013, 1, 8, 2), localTime(2013, 1, 8, 22), localTime(2013, 1, 9, 2),
                localTime(2013, 1, 10, 22), localTime(2013, 1, 11, 2) } },
        { "nightly 22:00 to 02:00 with a night moved to 20:00 on Saturday", localTime(2013, 1, 7, 22),
            Schedule::kRepeatDaily, "", 4 * 3600, 4, localTime(2013, 1, 9), localTime(2013, 1, 12, 20),
            { localTime(2013, 1, 7, 22), localTime(2013, 1, 8, 2), localTime(2013, 1, 8, 22), localTime(2013, 1, 9, 2),
                localTime(2013, 1, 10, 22), localTime(2013, 1, 11, 2), localTime(2013, 1, 12, 20) } },
        { "22:00 to 24:00 with one evening cancelled", localTime(2013, 1, 7, 22), Schedule::kRepeatDaily, "",
            2 * 3600, 3, localTime(2013, 1, 8), std::nullopt, { localTime(2013, 1, 7, 22), localTime(2013, 1, 9, 22) } },
        { "22:00 to 24:00 with one evening moved to the next morning", localTime(2013, 1, 7, 22),
            Schedule::kRepeatDaily, "", 2 * 3600, 3, localTime(2013, 1, 8), localTime(2013, 1, 10, 8),
            { localTime(2013, 1, 7, 22), localTime(2013, 1, 9, 22), localTime(2013, 1, 10, 8) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make(c.name, c.start, c.repeatType);
        if (!c.repeatDay.empty())
            s->repeatDay = c.repeatDay;
        s->duration = c.duration;
        s->repeatCount = c.count;
        s->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(c.cancelled));
        std::vector<NSDate> shown = instances(save(*s));
        // The moved occurrence is saved without a repeat and under its own ID, so its days are
        // collected separately and merged into what the series shows.
        if (c.movedTo) {
            auto moved = make(c.name, *c.movedTo);
            moved->duration = c.duration;
            for (NSDate date : instances(save(*moved)))
                shown.push_back(date);
        }
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_F(RepeatExpansionTest, RepeatCountsAndStopTimesEndTheSeries)
{
    struct Case {
        const char* name;
        std::int32_t count;
        std::optional<NSDate> stop;
        std::int32_t duration;
        std::size_t instances;
        bool done;
    };
    const NSDate start = localTime(2013, 1, 7, 9);
    // A stop is compared by day: 08:00 on the fifth day still admits that day's 09:00, which makes
    // five, and a stop an hour before the start keeps the start. The day before leaves nothing. 20
    // hours from 09:00 end at 05:00, so each occurrence counts twice among the instances.
    const std::vector<Case> cases {
        { "count 3", 3, std::nullopt, 3600, 3, true },
        // The count counts occurrences: 3 days, each with its copy on the
        // next day, and the series is done.
        { "count 3 reaching into the next day", 3, std::nullopt, 20 * 3600, 6, true },
        // A stop keeps the occurrence on its day, the first one too: a
        // series with one occurrence left is that occurrence.
        { "stop at the start", 0, start, 0, 1, true },
        { "stop at the start, reaching into the next day", 0, start, 20 * 3600, 2, true },
        { "stop earlier on the start's day", 0, start.dateByAddingTimeInterval(-3600), 0, 1, true },
        { "stop later on the start's day", 0, start.dateByAddingTimeInterval(3600), 0, 1, true },
        { "stop the day before the start", 0, start.dateByAddingTimeInterval(-86400), 0, 0, true },
        { "stop on the fifth day at 08:00", 0, localTime(2013, 1, 11, 8), 0, 5, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make(c.name, start, Schedule::kRepeatDaily);
        s->repeatCount = c.count;
        s->repeatStopTime = c.stop;
        s->duration = c.duration;
        const auto id = save(*s);
        EXPECT_EQ(instances(id).size(), c.instances);
        // Even a series without instances gets its state row, marked done, which tells later
        // passes that nothing is left to expand.
        EXPECT_NE(state(id), "(none)");
        EXPECT_EQ(isDone(id), c.done);
        if (c.instances == 0) {
            EXPECT_TRUE(fireDates(id).empty());
        }
    }
}

// A count counts occurrences, excepted ones included: ten of them, the
// excepted third without an instance or an alarm, and no resume of any kind
// adds one after the tenth.
TEST_F(RepeatExpansionTest, ADailyCountWithAnExceptedDayEndsWithItsCountWhateverResumesIt)
{
    auto s = make("晨会", localTime(2012, 12, 22, 9), Schedule::kRepeatDaily);
    s->repeatCount = 10;
    // The exception is given as midnight of the 24th, which is the third of the ten days from
    // 12-22 to 12-31.
    s->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(localTime(2012, 12, 24)));
    const auto id = save(*s);
    std::vector<NSDate> expected = dailyAt(localTime(2012, 12, 22, 9), 10);
    // Index 2 is that third day. Removing it leaves nine instances, and nothing on 2013-01-01
    // makes up for it.
    expected.erase(expected.begin() + 2);
    std::vector<NSDate> alarms = dailyAt(localTime(2012, 12, 22, 8, 45), 10);
    alarms.erase(alarms.begin() + 2);

    EXPECT_EQ(instances(id), expected);
    EXPECT_TRUE(isDone(id));
    // The state text ends with the number of occurrences counted so far. It must be 10 and not 9:
    // a resumed pass that started from 9 would add one more day.
    EXPECT_EQ(state(id).substr(state(id).rfind(' ') + 1), "10") << "ten occurrences counted";
    EXPECT_EQ(fireDates(id), alarms);

    // Past the first window: the views, the alarm worker, start-up and an
    // explicit resume.
    clock().set(localTime(2015, 1, 5, 10).timeIntervalSince1970());
    // An empty answer shows that the view's in-memory continuation also takes the series as
    // finished.
    EXPECT_TRUE(manager.findContainScheduleDate2(localTime(2014, 12, 1), localTime(2015, 3, 1)).empty());
    registrar().registerAlarmOfSchedule(id);
    waitForAlarmWorker();
    StartupManager::resumeScheduleExpand();
    // The two explicit calls ask for more, one up to a date in 2020 and one for another window; a
    // finished series must ignore both.
    engine().resumeScheduleExpand(id, localTime(2020, 1, 1));
    EXPECT_TRUE(engine().expandSchedule(*s, ExpandRepeatSchedule::kExpandResume));
    EXPECT_EQ(instances(id), expected);

    // The engines in memory count the same way.
    const auto copies = ScheduleRepeatExpand().expandSchedule(*s, localTime(2012, 12, 1), localTime(2016, 1, 1));
    ASSERT_TRUE(copies);
    EXPECT_EQ(copies->size(), expected.size());
    EXPECT_EQ(times(ScheduleRepeatExpand().expand2({ s }, localTime(2012, 12, 1), localTime(2016, 1, 1))), expected);
    // The friends' expander gives an optional list. An empty list in its place makes a failure
    // show as a difference instead of reading a missing value.
    EXPECT_EQ(FriendScheduleExpander().expandSchedule(*s).value_or(std::vector<NSDate> {}), expected);
}

// A batch streams to the store a chunk at a time: each chunk is written
// and its alarms registered before the next is expanded. A chunk that
// cannot be written stores nothing of its own and ends the batch; the
// chunks before it stay, and the instances' indexes, dropped for a batch
// that fills an empty table, are there again either way.
TEST_F(RepeatExpansionTest, ABatchLargerThanAChunkIsStoredChunkByChunk)
{
    // Reads the names of the instance table's indexes from SQLite's own schema table, sorted so
    // that two readings can be compared.
    const auto indexes = [&] {
        return query("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='schedule_instance' ORDER BY name");
    };
    const auto indexesBefore = indexes();
    // Without this check, the comparisons at the end would also pass for a table that has no
    // indexes at all.
    ASSERT_FALSE(indexesBefore.empty());
    ScheduleList batch;
    // The schedules start a minute apart, from 07:00 to 07:29, which lets the last loop tell the
    // instances of one from those of another.
    for (int i = 0; i < 30; ++i) {
        auto s = make("晨跑", localTime(2012, 12, 22, 7, i), Schedule::kRepeatDaily);
        storeWithAlarm(*s);
        batch.push_back(s);
    }
    // Two schedules' rows fill a chunk, so the batch goes in chunks of two;
    // its thirty schedules bring more rows than the table holds, so it is
    // written without the indexes, which are made again at its end.
    engine().setBatchChunkRows(1000);
    // With 731 rows each, two schedules pass the 1000 and close a chunk. The refused fourth
    // schedule thus sits in the second chunk together with the third, and that chunk must fail as
    // a whole.
    run({ "CREATE TRIGGER refuse_fourth BEFORE INSERT ON schedule_instance WHEN NEW.schedule_id = "
        + std::to_string(batch[3]->ID) + " BEGIN SELECT RAISE(ABORT, 'refused'); END" });
    EXPECT_FALSE(engine().expandSchedules(batch, ExpandRepeatSchedule::kExpandCreate));
    // Schedules 0 and 1 were written before the refusal. Number 2 could have been written but
    // shares the failed transaction, and those from 4 on were not reached.
    for (std::size_t k = 0; k < batch.size(); ++k) {
        SCOPED_TRACE(k);
        const bool written = k < 2;
        EXPECT_EQ(instances(batch[k]->ID).size(), written ? 731u : 0u);
        EXPECT_EQ(fireDates(batch[k]->ID).size(), written ? 62u : 0u);
    }
    // The batch ended early, and the indexes have to be back all the same, or later range queries
    // would run without them.
    EXPECT_EQ(indexes(), indexesBefore);

    run({ "DROP TRIGGER refuse_fourth" });
    // Carries on with the schedules that were not stored. This time the table already holds rows
    // of the first two, which must come through unchanged.
    EXPECT_TRUE(engine().expandSchedules(ScheduleList(batch.begin() + 2, batch.end()), ExpandRepeatSchedule::kExpandCreate));
    for (std::size_t k = 0; k < batch.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(instances(batch[k]->ID), dailyAt(localTime(2012, 12, 22, 7, int(k)), 731));
        EXPECT_EQ(fireDates(batch[k]->ID).size(), 62u);
    }
    EXPECT_EQ(indexes(), indexesBefore);
    // One state row for each schedule: neither the failed attempt nor the second run left an extra
    // one.
    EXPECT_EQ(count("schedule_expand"), 30);
}

// A batch of one chunk writes in one transaction: when it fails, nothing
// is stored and no alarm rings for what is not there; a resumed
// pass that cannot store its instances leaves the state for the next one.
TEST_F(RepeatExpansionTest, InstancesThatWereNotStoredGetNoAlarm)
{
    ScheduleList batch;
    for (int i = 0; i < 3; ++i) {
        auto s = make("晨跑", localTime(2012, 12, 22, 7 + i), Schedule::kRepeatDaily);
        storeWithAlarm(*s);
        batch.push_back(s);
    }
    // The helper's trigger bears the table's name, which is why it is dropped below as
    // refuse_schedule_instance.
    refuseInserts("schedule_instance");
    EXPECT_FALSE(engine().expandSchedules(batch, ExpandRepeatSchedule::kExpandCreate));
    EXPECT_EQ(count("schedule_instance"), 0);
    // The state rows belong to the same transaction. One that survived would claim a reach for
    // which no instances exist.
    EXPECT_EQ(count("schedule_expand"), 0);
    for (const auto& s : batch)
        EXPECT_TRUE(fireDates(s->ID).empty());

    run({ "DROP TRIGGER refuse_schedule_instance" });
    EXPECT_TRUE(engine().expandSchedules(batch, ExpandRepeatSchedule::kExpandCreate));
    for (const auto& s : batch)
        EXPECT_EQ(fireDates(s->ID).size(), 62u);

    // Stored through 2013-01-09; the alarm horizon needs the next window.
    const auto older = save(*make("读书", localTime(2011, 1, 10, 21), Schedule::kRepeatDaily));
    // Kept for comparison with the state after the failed pass. If the reach moved on without its
    // instances, the next pass would start behind a gap.
    const std::string reach = state(older);
    refuseInserts("schedule_instance");
    registrar().registerAlarmOfSchedule(older);
    waitForAlarmWorker();
    EXPECT_EQ(state(older), reach) << "the state waits for instances that are stored";
    // Registration still goes through what is stored: from today's 20:45, which is yet to come, to
    // the one on 2013-01-09 makes 20.
    EXPECT_EQ(fireDates(older), dailyAt(localTime(2012, 12, 21, 20, 45), 20)) << "only the stored ones ring";

    run({ "DROP TRIGGER refuse_schedule_instance" });
    registrar().registerAlarmOfSchedule(older);
    waitForAlarmWorker();
    // Once inserts are let through, the same request picks up at the unchanged reach and completes
    // the 62 days.
    EXPECT_EQ(fireDates(older), dailyAt(localTime(2012, 12, 21, 20, 45), 62));
}

// A range beyond the stored reach is answered from the stored state in
// memory, storing nothing; what it shows is what resuming would store.
TEST_F(RepeatExpansionTest, ARangeBeyondTheStoredReachIsComputedAsResumingWouldStoreIt)
{
    // A calendar that is not displayed takes part as well, so the computed and the stored answers
    // must treat its schedule alike.
    Calendar hidden;
    hidden.title = "隐藏";
    hidden.display = false;
    ASSERT_TRUE(manager.createCalendar(hidden));

    std::vector<std::shared_ptr<Schedule>> series;
    series.push_back(make("晨跑", localTime(2012, 12, 22, 7), Schedule::kRepeatDaily));
    auto counted = make("服药", localTime(2012, 12, 22, 8), Schedule::kRepeatDaily);
    counted->repeatFrequency = 3;
    // Every third day, 300 times: the last occurrence is 299 * 3 = 897 days after the start, on
    // 2015-06-07. The series thus ends inside the first range, and the count has to carry over
    // from the stored part.
    counted->repeatCount = 300;
    series.push_back(counted);
    auto nights = make("夜班", localTime(2012, 12, 23, 22), Schedule::kRepeatWeekly);
    nights->repeatFrequency = 2;
    nights->repeatDay = "SUN:WED";
    nights->duration = 4 * 3600;
    // A Wednesday in a week on which this fortnightly series falls, well beyond the stored reach,
    // so the exception has to be applied by the computation itself.
    nights->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(localTime(2015, 6, 17)));
    series.push_back(nights);
    auto preset = make("健身", localTime(2012, 12, 24, 19), Schedule::kRepeatTueThu);
    preset->repeatDay = "TUE:THU";
    series.push_back(preset);
    auto monthly = make("还款", localTime(2012, 12, 30, 10), Schedule::kRepeatMonthly);
    monthly->repeatMonthDay = "-1";
    series.push_back(monthly);
    auto elsewhere = make("别处", localTime(2012, 12, 22, 12), Schedule::kRepeatDaily);
    elsewhere->calendarId = hidden.ID;
    series.push_back(elsewhere);
    for (auto& s : series)
        save(*s);
    // Taken after the saves; the views below must leave this number as it is.
    const int stored = count("schedule_instance");

    struct Range {
        NSDate from;
        NSDate to;
    };
    const Range ranges[] = {
        { localTime(2015, 6, 1), localTime(2015, 7, 1) },
        // Across the end of the first window.
        { localTime(2014, 12, 10), localTime(2015, 1, 5) },
        { localTime(2032, 2, 1), localTime(2032, 3, 1) },
    };
    // One field for each query, as text. Entries with an ID or title also show a right time that
    // belongs to the wrong schedule.
    struct Answers {
        std::vector<std::string> occurrences;
        std::vector<std::string> schedules;
        std::vector<std::string> events;
        std::vector<std::string> ofOne;
    };
    auto answers = [&](const Range& r) {
        Answers a;
        for (const auto& o : manager.findContainScheduleDate2(r.from, r.to))
            a.occurrences.push_back(std::to_string(o->ID) + " " + fullStyleDateTime(*o->startTime));
        for (const auto& o : manager.findContainScheduleDate3(r.from, r.to))
            a.schedules.push_back(*o->title + " " + fullStyleDateTime(*o->startTime));
        for (const auto& o : manager.findContainScheduleDateAsUnifiedEvent(r.from, r.to))
            a.events.push_back(std::to_string(o->ID) + " " + fullStyleDateTime(*o->startTime));
        for (const auto& o : manager.findInstanceOfSchedule(nights->ID, r.from, r.to))
            a.ofOne.push_back(fullStyleDateTime(*o->startTime));
        // That one comes in the order of the rows.
        std::sort(a.ofOne.begin(), a.ofOne.end());
        return a;
    };
    // The answers must be gathered before anything is resumed, because afterwards the same queries
    // find stored rows and the two sides of the comparison would come from one source.
    std::vector<Answers> computed;
    for (const auto& r : ranges)
        computed.push_back(answers(r));
    EXPECT_EQ(count("schedule_instance"), stored) << "no view's range stored anything";
    // Guards against two empty answers agreeing with each other.
    EXPECT_FALSE(computed[0].occurrences.empty());

    // Resumes past the end of the last range, 2032-03-01, so that the second round of answers is
    // covered by the store.
    for (auto& s : series)
        engine().resumeScheduleExpand(s->ID, localTime(2032, 3, 2));
    // Shows that resuming did store more; otherwise both rounds would have been computed in
    // memory.
    ASSERT_GT(count("schedule_instance"), stored);
    for (std::size_t i = 0; i < std::size(ranges); ++i) {
        SCOPED_TRACE(i);
        const Answers resumed = answers(ranges[i]);
        EXPECT_EQ(computed[i].occurrences, resumed.occurrences);
        EXPECT_EQ(computed[i].schedules, resumed.schedules);
        EXPECT_EQ(computed[i].events, resumed.events);
        EXPECT_EQ(computed[i].ofOne, resumed.ofOne);
    }
    // The excepted night goes with its part after midnight, in memory as
    // in the store.
    const auto june = computed[0].ofOne;
    EXPECT_EQ(std::count(june.begin(), june.end(), fullStyleDateTime(localTime(2015, 6, 17, 22))), 0);
    EXPECT_EQ(std::count(june.begin(), june.end(), fullStyleDateTime(localTime(2015, 6, 18, 2))), 0);
    // The Sunday of that week keeps both its parts, which shows that the exception took out one
    // night and not the week.
    EXPECT_EQ(std::count(june.begin(), june.end(), fullStyleDateTime(localTime(2015, 6, 21, 22))), 1);
    EXPECT_EQ(std::count(june.begin(), june.end(), fullStyleDateTime(localTime(2015, 6, 22, 2))), 1);
}

TEST_F(RepeatExpansionTest, AnExceptedDayHasNoInstanceAndNoAlarm)
{
    auto s = make("晨会", localTime(2013, 1, 1, 9), Schedule::kRepeatDaily);
    // The exception says 18:00 while the occurrence is at 09:00. It is the day that counts, so the
    // two still match.
    s->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(localTime(2013, 1, 3, 18)));
    const auto id = save(*s);

    const auto first = manager.findContainScheduleDate2(localTime(2013, 1, 1), localTime(2013, 1, 5));
    EXPECT_EQ(times(first),
        (std::vector<NSDate> { localTime(2013, 1, 1, 9), localTime(2013, 1, 2, 9), localTime(2013, 1, 4, 9) }));
    const auto fires = fireDates(id);
    // Both directions are checked: no alarm on the morning of the 3rd, and exactly one on the
    // next, so a list without any alarms would fail too.
    EXPECT_EQ(std::count(fires.begin(), fires.end(), localTime(2013, 1, 3, 8, 45)), 0);
    EXPECT_EQ(std::count(fires.begin(), fires.end(), localTime(2013, 1, 4, 8, 45)), 1);
}

TEST_F(RepeatExpansionTest, AlarmsAreRegisteredOnlyWithin62Days)
{
    auto s = make("还款", localTime(2012, 12, 15, 10), Schedule::kRepeatMonthly);
    s->repeatMonthDay = "15";
    const auto id = save(*s);

    EXPECT_EQ(fireDates(id), (std::vector<NSDate> { localTime(2013, 1, 15, 9, 45), localTime(2013, 2, 15, 9, 45) }))
        << "2012-12-15 has passed and 2013-03-15 lies beyond the horizon";
    // Monthly rules are not held to the first 730 days. One occurrence a month from December 2012
    // through 2050 comes to more than 450.
    EXPECT_GT(instances(id).size(), 400u);
}

TEST_F(RepeatExpansionTest, RulesOfEveryTypeMatchTheReferenceWalk)
{
    struct Case {
        const char* name;
        NSDate start;
        std::int32_t repeatType;
        std::int32_t frequency;
        std::int32_t count;
        const char* day;
        const char* monthDay;
        const char* month;
    };
    // Each start is itself an occurrence of its rule. In the last case 2013-01-20 is the ninth day
    // of the twelfth lunar month and still belongs to lunar 2012, so every other year has to be
    // counted from 2012 and not from the Gregorian 2013.
    const std::vector<Case> cases {
        { "monthly on the 31st", localTime(2013, 1, 31, 8), Schedule::kRepeatMonthly, 1, 0, nullptr, "31", nullptr },
        { "monthly on the last day", localTime(2013, 1, 31, 8), Schedule::kRepeatMonthly, 1, 0, nullptr, "-1",
            nullptr },
        { "every 5 months on the second Tuesday", localTime(2013, 3, 12, 8), Schedule::kRepeatMonthly, 5, 0, "2TUE",
            nullptr, nullptr },
        { "monthly on the 15th, 12 times", localTime(2013, 1, 15, 8), Schedule::kRepeatMonthly, 1, 12, nullptr, "15",
            nullptr },
        { "yearly on 29 February", localTime(2012, 2, 29, 8), Schedule::kRepeatYearly, 1, 0, nullptr, "29", "1" },
        { "yearly on the second Sunday of May", localTime(2013, 5, 12, 8), Schedule::kRepeatYearly, 1, 0, "2SUN",
            nullptr, "4" },
        { "every other lunar month on the 15th", localTime(2013, 1, 26, 20), Schedule::kRepeatLunarMonthly, 2, 0,
            nullptr, "15", nullptr },
        { "lunar new year", localTime(2013, 2, 10, 0), Schedule::kRepeatLunarYearly, 1, 0, nullptr, "1", "0" },
        { "lunar yearly from a January of the year before", localTime(2013, 1, 20, 9), Schedule::kRepeatLunarYearly, 2,
            0, nullptr, "9", "11" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make(c.name, c.start, c.repeatType);
        setRule(*s, c.frequency, c.day, c.monthDay, c.month);
        s->repeatCount = c.count;
        const auto id = save(*s);
        // Gregorian rules run on to the last day of the window that ends at
        // 2051-01-01 08:00; lunar ones end with the lunar calendar.
        const auto expected = test::referenceStarts(*s, c.start, localTime(2051, 1, 1, 23, 59));
        // Two empty lists would be equal, so the reference must have found something before the
        // comparison means anything.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(instances(id), expected);
        // The windows end in 2051 and these rules are expanded up to there at once, so no part is
        // left for a later pass.
        EXPECT_TRUE(isDone(id));
    }
}

TEST_F(RepeatExpansionTest, AFrequencyBelowOneYieldsNoInstances)
{
    struct Case {
        const char* name;
        std::int32_t repeatType;
        std::int32_t frequency;
    };
    // A step of 0 would stand still and a negative one would run backwards, so the expanders have
    // to turn both away before they start walking.
    const std::vector<Case> cases {
        { "daily, 0", Schedule::kRepeatDaily, 0 },
        { "daily, -2", Schedule::kRepeatDaily, -2 },
        { "weekly, -1", Schedule::kRepeatWeekly, -1 },
        { "monthly, 0", Schedule::kRepeatMonthly, 0 },
        { "lunar yearly, -3", Schedule::kRepeatLunarYearly, -3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make(c.name, localTime(2013, 1, 7, 9), c.repeatType);
        s->repeatFrequency = c.frequency;
        // The day, month-day and month parts are valid for each of the types. Only the frequency
        // can then be what keeps the instances away.
        s->repeatDay = "MON:TUE";
        s->repeatMonthDay = "7";
        s->repeatMonth = "0";
        const auto id = save(*s);
        EXPECT_TRUE(instances(id).empty());
        EXPECT_TRUE(fireDates(id).empty());
        // Marked done, so start-up and the alarm worker don't take the schedule up again and
        // again.
        EXPECT_TRUE(isDone(id));
    }
}

TEST_F(RepeatExpansionTest, WindowsEndAt2051)
{
    // The window ends at 2051-01-01 08:00 here and takes whole days, as
    // every window does.
    const auto id = save(*make("远期", localTime(2050, 6, 1, 9), Schedule::kRepeatDaily));
    // The state holds the reach in milliseconds, the done mark and the occurrences counted.
    // 2556144000000 ms is 2051-01-01 00:00 UTC, which is 08:00 in Beijing.
    EXPECT_EQ(state(id), "2556144000000 1 0");
    // 214 days from June through December and 2051-01-01 itself make 215. That last instance is at
    // 09:00, an hour after the window's end, and is there because the window takes its last day
    // whole.
    EXPECT_EQ(instances(id), dailyAt(localTime(2050, 6, 1, 9), 215))
        << "Gregorian days go on after the lunar calendar's end, 2050-01-22";
}

TEST_F(RepeatExpansionTest, GregorianRulesGoOnPastTheLunarCalendarsEndAndLunarOnesStopThere)
{
    struct Case {
        const char* name;
        NSDate start;
        std::int32_t repeatType;
        std::int32_t frequency;
        const char* day;
        const char* monthDay;
        const char* month;
        bool gregorian;
    };
    // The series begin on either side of 2050-01-22, so some must cross the end of the lunar
    // calendar and others start without it. For the Gregorian rules that date must make no
    // difference; for the two lunar ones it is the limit.
    const std::vector<Case> cases {
        { "every third day", localTime(2049, 11, 30, 7), Schedule::kRepeatDaily, 3, nullptr, nullptr, nullptr, true },
        { "every other day, begun after the lunar calendar", localTime(2050, 3, 2, 6), Schedule::kRepeatDaily, 2,
            nullptr, nullptr, nullptr, true },
        { "Mondays and Fridays every other week", localTime(2049, 12, 3, 20), Schedule::kRepeatWeekly, 2, "MON:FRI",
            nullptr, nullptr, true },
        { "Sundays every third week, begun after the lunar calendar", localTime(2050, 2, 6, 10),
            Schedule::kRepeatWeekly, 3, "SUN", nullptr, nullptr, true },
        { "workdays", localTime(2049, 12, 1, 8, 30), Schedule::kRepeatWorkdays, 1, "MON:TUE:WED:THU:FRI", nullptr,
            nullptr, true },
        { "monthly on the last day", localTime(2049, 1, 31, 18), Schedule::kRepeatMonthly, 1, nullptr, "-1", nullptr,
            true },
        { "every 5 months on the second Tuesday", localTime(2049, 3, 9, 8), Schedule::kRepeatMonthly, 5, "2TUE",
            nullptr, nullptr, true },
        { "yearly on 1 May", localTime(2045, 5, 1, 0), Schedule::kRepeatYearly, 1, nullptr, "1", "4", true },
        { "yearly on the fourth Thursday of November", localTime(2040, 11, 22, 12), Schedule::kRepeatYearly, 1, "4THU",
            nullptr, "10", true },
        { "lunar monthly on the 1st", localTime(2049, 6, 1, 8), Schedule::kRepeatLunarMonthly, 1, nullptr, "1", nullptr,
            false },
        { "lunar yearly on the last day of the twelfth month", localTime(2048, 2, 13, 8), Schedule::kRepeatLunarYearly,
            1, nullptr, "29", "11", false },
    };
    const NSDate lunarEnd = localTime(2050, 1, 22, 23, 59);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make(c.name, c.start, c.repeatType);
        setRule(*s, c.frequency, c.day, c.monthDay, c.month);
        const auto id = save(*s);
        const auto stored = instances(id);
        // The reference walks every day through the last one the final
        // window takes.
        Schedule rule = *s;
        // The reference is given workdays as the weekly rule they amount to, MON through FRI. The
        // stored schedule keeps its own type.
        if (rule.repeatType == Schedule::kRepeatWorkdays)
            rule.repeatType = Schedule::kRepeatWeekly;
        EXPECT_EQ(stored, test::referenceStarts(rule, c.start, localTime(2051, 1, 1, 23, 59)));
        ASSERT_FALSE(stored.empty());
        if (c.gregorian)
            EXPECT_GT(stored.back(), lunarEnd) << "instances go on after the lunar calendar's end";
        else
            EXPECT_LE(stored.back(), lunarEnd) << "lunar dates end with the lunar calendar";
        // Each instance must keep the hour and minute of the first; walking decades of days must
        // not shift the time of day.
        for (const NSDate start : stored) {
            const DateInformation wall = dateInformation(start);
            const DateInformation first = dateInformation(c.start);
            ASSERT_EQ(std::pair(wall.hour, wall.minute), std::pair(first.hour, first.minute));
        }
        EXPECT_TRUE(isDone(id));
    }
}

TEST_F(RepeatExpansionTest, AMonthAfterTheLunarCalendarsEndShowsTheSeriesAndItsAlarms)
{
    // A Monday, so the weekly rule starts with its own first day. Its stored instances reach to
    // the end of 2014, which leaves February 2050 to be computed from the stored state.
    auto s = make("周会", localTime(2012, 12, 24, 9), Schedule::kRepeatWeekly);
    s->repeatDay = "MON";
    const auto id = save(*s);

    // The month grid's and the day list's queries, in February 2050.
    const auto february = manager.findContainScheduleDate2(localTime(2050, 2, 1), localTime(2050, 3, 1));
    EXPECT_EQ(times(february),
        (std::vector<NSDate> { localTime(2050, 2, 7, 9), localTime(2050, 2, 14, 9), localTime(2050, 2, 21, 9),
            localTime(2050, 2, 28, 9) }));
    // A range of a single day, as a day list asks for it, must find just the one Monday in it.
    EXPECT_EQ(times(manager.findInstanceOfSchedule(id, localTime(2050, 2, 14), localTime(2050, 2, 15))),
        std::vector<NSDate> { localTime(2050, 2, 14, 9) });

    // On 2050-01-20 the coming weeks' alarms reach past 2050-01-22.
    clock().set(localTime(2050, 1, 20, 10).timeIntervalSince1970());
    registrar().registerAlarmOfSchedule(id);
    waitForAlarmWorker();
    const auto fires = fireDates(id);
    ASSERT_FALSE(fires.empty());
    EXPECT_EQ(fires.front(), localTime(2050, 1, 24, 8, 45));
    // From 2050-01-20 the horizon runs to 03-23. The Mondays from 01-24 through 03-21 are nine.
    EXPECT_EQ(fires.size(), 9u) << "every Monday of the coming 62 days";
}

TEST_F(RepeatExpansionTest, RemovalDeletesInstancesStateAndNotifications)
{
    auto s = make("晨跑", localTime(2012, 12, 22, 7), Schedule::kRepeatDaily);
    const auto id = save(*s);
    // Makes sure there is something to remove; without it, the empty list after the removal would
    // prove nothing.
    ASSERT_FALSE(fireDates(id).empty());

    EXPECT_TRUE(engine().expandSchedule(*s, ExpandRepeatSchedule::kExpandRemove));
    EXPECT_TRUE(instances(id).empty());
    EXPECT_EQ(state(id), "(none)");
    EXPECT_TRUE(fireDates(id).empty());

    // Sync deletes a schedule row before asking for the removal by id.
    const auto other = save(*make("读书", localTime(2012, 12, 22, 21), Schedule::kRepeatDaily));
    // With the row gone, the removal cannot load the schedule. It has to find the instances, the
    // state and the notifications by the id alone.
    run({ "DELETE FROM schedule WHERE id=" + std::to_string(other) });
    EXPECT_TRUE(engine().expandScheduleById(other, ExpandRepeatSchedule::kExpandRemove));
    EXPECT_TRUE(instances(other).empty());
    EXPECT_EQ(state(other), "(none)");
    EXPECT_TRUE(fireDates(other).empty());
}

TEST_F(RepeatExpansionTest, AnUnknownExpandTypeChangesNothing)
{
    auto s = make("晨跑", localTime(2012, 12, 22, 7), Schedule::kRepeatDaily);
    const auto id = save(*s);
    const std::string before = state(id);
    LogCapture log;

    // 6 is none of the known expand types. The call still answers true, so a caller can't tell
    // from the result that nothing was done; the log line is the only sign.
    EXPECT_TRUE(engine().expandSchedule(*s, 6));

    EXPECT_TRUE(log.contains("unknow expand type."));
    EXPECT_EQ(state(id), before);
    EXPECT_EQ(instances(id).size(), 731u);
    EXPECT_EQ(s->repeatType, Schedule::kRepeatDaily);
}

TEST_F(RepeatExpansionTest, ARepeatTypeNoExpanderServesGetsNothing)
{
    // 14 is a repeat type without an expander. Unlike a series that turns out empty, it gets no
    // state row, so later passes don't find it.
    const auto id = save(*make("未知", localTime(2012, 12, 22, 7), 14));
    EXPECT_EQ(state(id), "(none)");
    EXPECT_TRUE(instances(id).empty());
}

TEST_F(RepeatExpansionTest, FriendsSchedulesAreExpandedWithoutStoringAnything)
{
    FriendScheduleExpander friends;
    auto daily = make("朋友的晨跑", localTime(2013, 1, 7, 6, 30), Schedule::kRepeatDaily);
    // The IDs are made up: friends' schedules have no rows in this store, and the expander must
    // work from the record alone.
    daily->ID = 900;
    auto preset = make("朋友的健身", localTime(2013, 1, 7, 19), Schedule::kRepeatTueThu);
    preset->ID = 901;
    preset->repeatDay = "TUE:THU";
    auto late = make("朋友的夜班", localTime(2013, 1, 7, 22));
    late->ID = 902;
    late->duration = 4 * 3600;

    EXPECT_EQ(
        friends.expandSchedule(*daily).value_or(std::vector<NSDate> {}), dailyAt(localTime(2013, 1, 7, 6, 30), 731));
    const auto weekly = friends.expandSchedule(*preset);
    ASSERT_TRUE(weekly);
    // The start is a Monday, which the rule doesn't name, so it is no instance itself. Tuesday the
    // 8th comes first, then Thursday the 10th and Tuesday the 15th.
    EXPECT_EQ(std::vector<NSDate>(weekly->begin(), weekly->begin() + 3),
        (std::vector<NSDate> { localTime(2013, 1, 8, 19), localTime(2013, 1, 10, 19), localTime(2013, 1, 15, 19) }));
    EXPECT_EQ(preset->repeatType, Schedule::kRepeatTueThu);
    // Copies for further days are made here as well: 4 hours from 22:00 give one at 02:00 on the
    // next day.
    EXPECT_EQ(friends.expandSchedule(*late).value_or(std::vector<NSDate> {}),
        (std::vector<NSDate> { localTime(2013, 1, 7, 22), localTime(2013, 1, 8, 2) }));
    // A repeat type without an expander gives no list at all, which is different from an empty
    // list.
    EXPECT_FALSE(friends.expandSchedule(*make("未知", localTime(2013, 1, 7), 14)));

    // The tables and the notification centre are checked, as a friend's schedule must leave no
    // trace in either.
    EXPECT_EQ(count("schedule_instance"), 0);
    EXPECT_EQ(count("schedule_expand"), 0);
    EXPECT_TRUE(LocalNotificationCenter::shared().scheduledLocalNotifications().empty());
}

}
}

namespace daymark {
namespace {

// Lunar rules over 2012-2049 in both engines: the stored instances and the
// in-memory engine give the same days, and a yearly rule fires once a lunar
// year (on the leap month only for a series begun in one, where the year
// has it).
// An all-day schedule is a date: saved in one zone (at 09:00 there, as the
// editor stores it) and read in another once the change of zone is taken
// up, its instances fall on its dates in both engines and its alarm rings
// at the all-day hour of the zone the user is in. A timed schedule keeps
// its instant, and its alarm's text says the local time.
TEST_F(RepeatExpansionTest, AllDaySchedulesKeepTheirDatesWhenTheZoneChanges)
{
    // Sets the all-day alarm hour to 09:00. The alarms here come 15 minutes before, hence the
    // 08:45 in the expectations.
    NSUserDefaults::standardUserDefaults().setObject(Value("9:00"), "all-day-event-alarm-time");
    // Finds the Gregorian day of the twelfth of the eleventh lunar month; for 2012 it is 12-24,
    // like the first day of the other cases. An empty day on failure lets the test go on and
    // report the mismatch.
    const auto lunarDay = [](int year) {
        const auto day = LunarCalendar::solarDayOfLunarDate(LunarDate { year, 11, 12, false });
        EXPECT_TRUE(day);
        return day.value_or(GregorianDay {});
    };
    struct Case {
        const char* name;
        std::int32_t repeatType;
        std::int32_t count;
        const char* monthDay;
        const char* month;
        std::vector<GregorianDay> days;
        // The repeat ends on the last day, as the editor stores an end
        // date: 23:59:59 of it in the zone it was saved in.
        bool untilLastDay = false;
    };
    // The yearly rule names its month as "10", since lunar months also count from 0 in a rule. It
    // runs on for decades, and its two days are just the first of them.
    const Case cases[] = {
        { "once", Schedule::kRepeatNone, 0, nullptr, nullptr, { { 2012, 12, 24 } } },
        { "daily, three times", Schedule::kRepeatDaily, 3, nullptr, nullptr,
            { { 2012, 12, 24 }, { 2012, 12, 25 }, { 2012, 12, 26 } } },
        { "daily, until the 26th", Schedule::kRepeatDaily, 0, nullptr, nullptr,
            { { 2012, 12, 24 }, { 2012, 12, 25 }, { 2012, 12, 26 } }, true },
        { "十一月十二 yearly", Schedule::kRepeatLunarYearly, 0, "12", "10", { lunarDay(2012), lunarDay(2013) } },
    };
    // Beijing, and two zones near the two ends of the range, 14 hours ahead of UTC and 11 behind.
    // A start kept as a bare instant would slip to a neighbouring date between them.
    const char* madeIns[] = { "Asia/Shanghai", "Pacific/Kiritimati", "Pacific/Pago_Pago" };
    const NSDate now = NSDate::date();
    for (const char* madeIn : madeIns)
        for (const char* readIn : test::kDateZones)
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " made in " + madeIn + ", read in " + readIn);
                // Only this schedule takes part in the passes below.
                run({ "DELETE FROM schedule_expand" });
                // The zone has to be set before the schedule is built, because localTime reads its
                // 09:00 in the device's zone.
                setDeviceTimeZone(*NSTimeZone::timeZoneWithName(madeIn));
                const GregorianDay first = c.days.front();
                auto s = make(c.name, localTime(first.year, first.month, first.day, 9), c.repeatType);
                s->allDayEvent = true;
                s->timezone = madeIn;
                s->repeatCount = c.count;
                if (c.monthDay)
                    s->repeatMonthDay = c.monthDay;
                if (c.month)
                    s->repeatMonth = c.month;
                if (c.untilLastDay) {
                    const GregorianDay last = c.days.back();
                    // 23:59:59 is an instant of the zone the schedule was made in. Read elsewhere
                    // without adjustment, it could fall on the 25th or the 27th and change the
                    // number of days.
                    s->repeatStopTime = localTime(last.year, last.month, last.day, 23, 59, 59);
                }
                const auto id = save(*s);
                // The pass started by the save has to end before the zone is switched, so that it
                // works under one zone from start to finish.
                ASSERT_TRUE(registrar().registerThread().waitUntilFinished(20s));
                setDeviceTimeZone(*NSTimeZone::timeZoneWithName(readIn));
                // Switching the device's zone alone moves nothing that is stored; this call takes
                // the change up and gives the registrar work, which is waited for next.
                takeUpTimeZoneChange(registrar(), manager);
                ASSERT_TRUE(registrar().registerThread().waitUntilFinished(20s));

                std::vector<GregorianDay> stored;
                // For the lunar yearly rule the list is cut to the two expected days, as its
                // instances go on until the lunar calendar ends.
                for (const NSDate date : instances(id))
                    if (c.repeatType != Schedule::kRepeatLunarYearly || stored.size() < c.days.size())
                        stored.push_back(localDayOf(date));
                EXPECT_EQ(stored, c.days) << "the stored instances";
                // The in-memory engine, which serves repeating schedules.
                const GregorianDay last = c.days.back();
                if (c.repeatType != Schedule::kRepeatNone) {
                    // The record is read back from the store, because `s` still holds the start as
                    // it was in the zone it was made in. The range ends two days after the last
                    // expected one, so a surplus day would be found too.
                    const auto copies = ScheduleRepeatExpand().expandSchedule(*manager.findFullSchedule(id),
                        localTime(first.year, first.month, first.day), localTime(last.year, last.month, last.day + 2));
                    ASSERT_TRUE(copies);
                    std::vector<GregorianDay> computed;
                    for (const auto& copy : *copies)
                        computed.push_back(localDayOf(*copy->startTime));
                    EXPECT_EQ(computed, c.days) << "the in-memory engine";
                }
                std::vector<NSDate> rings;
                // Notifications of the schedules from earlier rounds may still be there; the
                // prefix built from the id picks out this one's.
                for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications())
                    if (AlarmManager::nidOfNotification(*notification).value_or("").starts_with(
                            AlarmManager::alarmNidPrefix(id)))
                        rings.push_back(*notification->fireDate);
                std::sort(rings.begin(), rings.end());
                std::vector<NSDate> expected;
                // Expected are the days whose 08:45 is still ahead and which begin within 62 days.
                // Of the two lunar days that leaves the one in 2012, as the other lies a year off.
                for (const auto& day : c.days)
                    if (localTime(day.year, day.month, day.day, 8, 45) > now
                        && localTime(day.year, day.month, day.day) < now.dateByAddingTimeInterval(62 * 86400.0))
                        expected.push_back(localTime(day.year, day.month, day.day, 8, 45));
                EXPECT_EQ(rings, expected) << "08:45 here, 15 minutes before the all-day hour";
            }

    for (const char* readIn : test::kDateZones) {
        SCOPED_TRACE(std::string("timed, read in ") + readIn);
        run({ "DELETE FROM schedule_expand" });
        // Back to one fixed zone in each round, so that 10:00 is the same instant whatever zone
        // the round before has left.
        setDeviceTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
        auto s = make("复诊", localTime(2012, 12, 22, 10));
        const auto id = save(*s);
        ASSERT_TRUE(registrar().registerThread().waitUntilFinished(20s));
        setDeviceTimeZone(*NSTimeZone::timeZoneWithName(readIn));
        takeUpTimeZoneChange(registrar(), manager);
        ASSERT_TRUE(registrar().registerThread().waitUntilFinished(20s));
        EXPECT_EQ(instances(id), std::vector<NSDate> { *s->startTime }) << "an instant stays where it is";
        const NSDate fires = s->startTime->dateByAddingTimeInterval(-15 * 60.0);
        // The alarm's instant split up in the zone now set. For 09:45 in Beijing, a zone one hour
        // further east must read 10:45 in the text.
        const NSDateComponents wall = dateComponentsDetail(fires);
        std::vector<std::string> bodies;
        for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications())
            if (AlarmManager::nidOfNotification(*notification).value_or("").starts_with(AlarmManager::alarmNidPrefix(id))) {
                EXPECT_EQ(notification->fireDate, fires);
                bodies.push_back(notification->alertBody);
            }
        // Comparing the whole list also checks the number: the change of zone must replace the old
        // notification and not add a second one.
        EXPECT_EQ(bodies, std::vector<std::string> { formatString("%02d:%02d 复诊", wall.hour, wall.minute) });
    }
}

TEST_F(RepeatExpansionTest, LunarRulesFireOncePerLunarYearInBothEngines)
{
    const auto dayOf = [](const LunarDate& lunar) {
        const auto day = LunarCalendar::solarDayOfLunarDate(lunar);
        EXPECT_TRUE(day);
        return localTime(day->year, day->month, day->day, 9);
    };
    // The twelfth lunar month has 29 or 30 days depending on the year, so the search takes the
    // first year from 2012 on in which a thirtieth exists to start from.
    int thirtiethYear = 2012;
    while (LunarCalendar::daysInLunarMonth(thirtiethYear, 12) != 30)
        ++thirtiethYear;
    struct Case {
        const char* name;
        LunarDate first;
        std::int32_t repeatType;
        const char* monthDay;
        const char* month;
    };
    // The rules' months are one less than the lunar months in `first`: "3" goes with the fourth.
    // The third case has the same rule as the first and differs only in its start, which lies in
    // the leap month.
    const std::vector<Case> cases {
        { "四月十五 from 2012", { 2012, 4, 15, false }, Schedule::kRepeatLunarYearly, "15", "3" },
        { "七月十五 from 2013", { 2013, 7, 15, false }, Schedule::kRepeatLunarYearly, "15", "6" },
        { "begun on 闰四月十五 2012", { 2012, 4, 15, true }, Schedule::kRepeatLunarYearly, "15", "3" },
        { "十二月三十", { thirtiethYear, 12, 30, false }, Schedule::kRepeatLunarYearly, "30", "11" },
        { "三十 monthly", { 2012, 1, 30, false }, Schedule::kRepeatLunarMonthly, "30", nullptr },
    };
    const NSDate end = localTime(2049, 12, 31, 23, 59);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NSDate start = dayOf(c.first);
        auto s = make(c.name, start, c.repeatType);
        s->repeatMonthDay = c.monthDay;
        if (c.month)
            s->repeatMonth = c.month;
        const auto stored = instances(save(*s));
        const auto copies = ScheduleRepeatExpand().expandSchedule(*s, start, end);
        ASSERT_TRUE(copies);
        std::vector<NSDate> inMemory;
        for (const auto& copy : *copies)
            inMemory.push_back(*copy->startTime);
        // Stored instances run on to the end of the lunar calendar in January 2050, while the
        // in-memory engine was asked for days through 2049; the surplus is cut off before
        // comparing.
        std::vector<NSDate> storedInRange;
        for (const NSDate& date : stored) {
            if (date <= end)
                storedInRange.push_back(date);
        }
        EXPECT_EQ(storedInRange, inMemory);
        ASSERT_FALSE(inMemory.empty());
        EXPECT_EQ(inMemory.front(), start);

        std::optional<LunarDate> previous;
        int periods = 0;
        for (const NSDate& date : inMemory) {
            const auto lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(date);
            ASSERT_TRUE(lunar);
            EXPECT_EQ(lunar->day, c.first.day);
            if (c.repeatType == Schedule::kRepeatLunarYearly) {
                EXPECT_EQ(lunar->month, c.first.month);
                // A leap occurrence is expected only if the series began in a leap month and this
                // lunar year repeats the same month. In other years the series must fall on the
                // ordinary month.
                const bool leapExpected = c.first.leap && LunarCalendar::leapMonthOfYear(lunar->year) == c.first.month;
                EXPECT_EQ(lunar->leap, leapExpected) << lunar->year;
                // The lunar year has to grow from one occurrence to the next, so a year that
                // answered with both its ordinary and its leap month would fail here.
                EXPECT_TRUE(!previous || lunar->year > previous->year) << lunar->year;
            } else {
                EXPECT_TRUE(!previous || *previous != *lunar);
            }
            previous = lunar;
            ++periods;
        }
        // Every lunar year (or month) of the span that has the day has it.
        int expected = 0;
        // Counts the occurrences a second way, straight from the calendar, so that a year or month
        // left out by both engines alike would still be noticed.
        for (int year = c.first.year; year <= 2049; ++year) {
            if (c.repeatType == Schedule::kRepeatLunarYearly) {
                const bool leap = c.first.leap && LunarCalendar::leapMonthOfYear(year) == c.first.month;
                const auto day = LunarCalendar::solarDayOfLunarDate({ year, c.first.month, c.first.day, leap });
                // A missing day gives no date and counts 0. The thirtieth of the twelfth month of
                // lunar 2049 would fall into 2050, past the end, and is not counted either.
                expected += day && startOfLocalDay(*day) <= end ? 1 : 0;
                continue;
            }
            for (int month = 1; month <= 12; ++month) {
                // A leap month is a month of its own for a monthly rule, so both forms are tried;
                // for a month without a leap form no date is found.
                for (bool leap : { false, true }) {
                    const auto day = LunarCalendar::solarDayOfLunarDate({ year, month, 30, leap });
                    expected += day && startOfLocalDay(*day) <= end
                            && startOfLocalDay(*day) >= startOfLocalDay(localDayOf(start))
                        ? 1
                        : 0;
                }
            }
        }
        EXPECT_EQ(periods, expected);
    }
}


// Saving a stored schedule again (the editor's update) stores what a first
// save of the same schedule stores, in one commit, whatever changed.
class SavingAgainTest : public RepeatExpansionTest {
protected:
    // The stored instances of a schedule as "<time> <calendar>", by time.
    std::vector<std::string> instanceRows(std::uint64_t scheduleId)
    {
        return query("SELECT time_stamp || ' ' || calendar_id FROM schedule_instance WHERE schedule_id="
            + std::to_string(scheduleId) + " ORDER BY time_stamp");
    }

    // Commits of the store's connection while `save` runs.
    int commitsOf(const std::function<void()>& save)
    {
        // The hook gets the address of this local, so it must be taken off again before the
        // function returns, which the last call below does.
        int commits = 0;
        manager.dbManager.inDatabase([&](SqliteDatabase& db) {
            sqlite3_commit_hook(
                db.handle(),
                [](void* counter) {
                    ++*static_cast<int*>(counter);
                    // 0 lets the commit go ahead; any other value would make SQLite roll it back
                    // and so change what is being counted.
                    return 0;
                },
                &commits);
        });
        save();
        manager.dbManager.inDatabase([](SqliteDatabase& db) { sqlite3_commit_hook(db.handle(), nullptr, nullptr); });
        return commits;
    }

    // The schedule stored as `id` has the instances and expansion state
    // that saving `schedule` afresh (a new row, no alarms) stores, and one
    // expansion row.
    void expectStoredAsAFreshSave(std::uint64_t id, const Schedule& schedule)
    {
        // Works on a copy without ID, uuid and alarms, so that it is stored as a schedule of its
        // own beside the one being checked.
        auto fresh = std::make_shared<Schedule>(schedule);
        fresh->ID = 0;
        fresh->uuid.reset();
        fresh->scheduleAlarm.clear();
        const auto freshId = save(*fresh);
        EXPECT_FALSE(instanceRows(id).empty());
        // The rows leave the schedule's id out, so those of two schedules can be compared
        // directly. The state is held against the fresh one in the same way.
        EXPECT_EQ(instanceRows(id), instanceRows(freshId));
        EXPECT_EQ(state(id), state(freshId));
        // The text is placed after FROM, which lets a WHERE clause ride along with the table's
        // name.
        EXPECT_EQ(count("schedule_expand WHERE schedule_id=" + std::to_string(id)), 1);
    }
};

TEST_F(SavingAgainTest, StoresWhatAFirstSaveStoresInOneCommit)
{
    Calendar other;
    other.title = "家庭";
    other.display = true;
    ASSERT_TRUE(manager.createCalendar(other));
    struct Case {
        const char* name;
        std::function<void(Schedule&)> change;
    };
    // The changes differ in what they ask of the stored rows: none for the title, new times for
    // the hour, a new calendar id alone, fewer rows for the earlier stop, more for the second day,
    // and a largely different set for a new rule.
    const std::vector<Case> cases = {
        { "the title alone", [](Schedule& s) { s.title = "晨跑 (公园)"; } },
        { "an hour later", [](Schedule& s) { s.startTime = s.startTime->dateByAddingTimeInterval(3600); } },
        { "another calendar", [&](Schedule& s) { s.calendarId = other.ID; } },
        { "ends sooner", [](Schedule& s) { s.repeatStopTime = localTime(2012, 6, 1); } },
        { "lasts two days", [](Schedule& s) { s.duration = 2 * 86400; } },
        { "monthly on the 15th",
            [](Schedule& s) {
                s.repeatType = Schedule::kRepeatMonthly;
                s.repeatMonthDay = "15";
            } },
        { "no repeat", [](Schedule& s) { s.repeatType = Schedule::kRepeatNone; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = make("晨跑", localTime(2012, 3, 1, 9), Schedule::kRepeatDaily);
        const auto id = save(*saved);
        // Changes the record in memory only. The update has to find out for itself how the stored
        // instances differ from it.
        c.change(*saved);
        // Exactly one commit means that no reader can come upon the instances half changed, or
        // upon instances and state that don't belong together.
        EXPECT_EQ(commitsOf([&] { engine().expandSchedule(*saved, ExpandRepeatSchedule::kExpandUpdate); }), 1);
        expectStoredAsAFreshSave(id, *saved);
    }
}

TEST_F(SavingAgainTest, ARowRefusedMidwayKeepsWhatWasStored)
{
    struct Case {
        const char* name;
        // The write the store refuses, and the change that asks for it.
        const char* trigger;
        std::function<void(Schedule&)> change;
    };
    // Each trigger blocks one kind of write. The first compares the time within the day, which
    // moving a start by an hour changes; an instance shifted by whole days would pass it.
    const std::vector<Case> cases = {
        { "a moved instance", "BEFORE UPDATE ON schedule_instance WHEN NEW.time_stamp % 86400000 != OLD.time_stamp % 86400000",
            [](Schedule& s) { s.startTime = s.startTime->dateByAddingTimeInterval(3600); } },
        { "an added instance", "BEFORE INSERT ON schedule_instance",
            [](Schedule& s) { s.duration = 2 * 86400; } },
        { "a removed instance", "BEFORE DELETE ON schedule_instance",
            [](Schedule& s) { s.repeatStopTime = localTime(2012, 6, 1); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = make("晨跑", localTime(2012, 3, 1, 9), Schedule::kRepeatDaily);
        const auto id = save(*saved);
        // Rows and state are read before the trigger exists, as the picture the refused update
        // must leave behind.
        const auto rowsBefore = instanceRows(id);
        const auto stateBefore = state(id);
        manager.dbManager.inDatabase([&](SqliteDatabase& db) {
            ASSERT_TRUE(db.executeUpdate(std::string("CREATE TRIGGER refuse_write ") + c.trigger
                + " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        });
        c.change(*saved);
        engine().expandSchedule(*saved, ExpandRepeatSchedule::kExpandUpdate);
        // Dropped before the next case, whose first save needs to write freely again.
        manager.dbManager.inDatabase([](SqliteDatabase& db) { ASSERT_TRUE(db.executeUpdate("DROP TRIGGER refuse_write")); });

        // The refusal strikes when earlier rows may already have been written. Those must be
        // rolled back with the rest, leaving neither changed rows nor a missing state.
        EXPECT_EQ(instanceRows(id), rowsBefore);
        EXPECT_EQ(state(id), stateBefore);
        EXPECT_EQ(count("schedule_expand WHERE schedule_id=" + std::to_string(id)), 1);
    }
}


// The editor's save: the schedule's row, its alarms, its expansion and the
// date of its alarms' registration in one commit, the alarm worker's pass
// after it adding none; a refusal anywhere stores nothing of it.
class EditorSaveTest : public SavingAgainTest {
protected:
    // Makes alarms as an editor hands them over, without a schedule id, since a new schedule has
    // none before it is stored.
    static std::vector<Alarm> alarmsBefore(const std::vector<std::int32_t>& minutes)
    {
        std::vector<Alarm> alarms;
        for (const auto m : minutes) {
            Alarm alarm;
            alarm.beforeMinutes = m;
            alarm.alarmId = 2;
            alarms.push_back(alarm);
        }
        return alarms;
    }

    std::vector<std::string> alarmRows(std::uint64_t scheduleId)
    {
        return query("SELECT before_minutes FROM schedule_alarm WHERE schedule_id=" + std::to_string(scheduleId)
            + " ORDER BY before_minutes");
    }

    // Every row the save may write, of every schedule.
    std::vector<std::string> everything()
    {
        // One text for each row, in a fixed order, so that two snapshots can be compared as plain
        // lists. ifnull is needed because a NULL sync state would turn the whole joined text into
        // NULL.
        std::vector<std::string> rows;
        for (const char* sql : { "SELECT id || ' ' || title || ' ' || start_time || ' ' || ifnull(sync_state, '') FROM "
                                 "schedule ORDER BY id",
                 "SELECT schedule_id || ' ' || before_minutes FROM schedule_alarm ORDER BY schedule_id, before_minutes",
                 "SELECT schedule_id || ' ' || time_stamp || ' ' || calendar_id FROM schedule_instance ORDER BY "
                 "schedule_id, time_stamp",
                 "SELECT schedule_id || ' ' || expand_to_date || ' ' || is_done || ' ' || register_alarm_date || ' ' "
                 "|| alarm_finished FROM schedule_expand ORDER BY schedule_id" }) {
            for (auto& row : query(sql))
                rows.push_back(std::move(row));
        }
        return rows;
    }
};

TEST_F(EditorSaveTest, ASaveIsOneCommitAndStoresWhatTheSeparateWritesStored)
{
    struct Case {
        const char* name;
        bool edit;
        std::int32_t repeatType;
        std::vector<std::int32_t> alarmMinutes;
        // The registration found nothing more to register.
        bool finished;
    };
    // The weekly case has no alarms, so its registration is finished at once. The others still
    // have something to register later or are only registered up to the horizon.
    const std::vector<Case> cases = {
        { "a new daily schedule with two alarms", false, Schedule::kRepeatDaily, { 15, 60 }, false },
        { "a new weekly schedule without alarms", false, Schedule::kRepeatWeekly, {}, true },
        { "a new schedule without repeat", false, Schedule::kRepeatNone, { 5 }, false },
        { "a stored daily schedule moved an hour, one alarm left", true, Schedule::kRepeatDaily, { 5 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make("晨跑", localTime(2012, 12, 22, 9), c.repeatType);
        if (c.repeatType == Schedule::kRepeatWeekly)
            s->repeatDay = "MON:FRI";
        // For an edit the schedule is stored first, and then moved from 09:00 to 10:00 in memory;
        // the new alarm list replaces the alarm that the first save made.
        if (c.edit) {
            save(*s);
            s->startTime = s->startTime->dateByAddingTimeInterval(3600);
        }
        // Waiting for the worker inside the counted stretch is what makes the number meaningful: a
        // second commit from its pass would be counted too.
        const int commits = commitsOf([&] {
            EXPECT_TRUE(storeEditedSchedule(manager, *s, alarmsBefore(c.alarmMinutes)));
            waitForAlarmWorker();
        });
        EXPECT_EQ(commits, 1);
        const auto id = s->ID;
        ASSERT_NE(id, 0u);
        EXPECT_EQ(first("SELECT title FROM schedule WHERE id=" + std::to_string(id)), "晨跑");
        std::vector<std::string> minutes;
        for (const auto m : c.alarmMinutes)
            minutes.push_back(std::to_string(m));
        EXPECT_EQ(alarmRows(id), minutes);
        EXPECT_EQ(s->scheduleAlarm.size(), c.alarmMinutes.size());
        // The registration date must be the present moment, and it has to be in the same commit as
        // the rest; the flag behind it says whether the registration is complete.
        EXPECT_EQ(first("SELECT register_alarm_date || ' ' || alarm_finished FROM schedule_expand WHERE schedule_id="
                      + std::to_string(id)),
            std::to_string(toMilliSecond(NSDate::date())) + (c.finished ? " 1" : " 0"));
        // Today's 09:00 has passed: 62 days from tomorrow (or the one
        // instance, tomorrow), each with every alarm.
        const std::size_t days = c.repeatType == Schedule::kRepeatDaily ? 62 : c.repeatType == Schedule::kRepeatNone ? 1 : 0;
        // For the daily schedule with alarms 15 and 60 minutes ahead this comes to 62 * 2 = 124
        // notifications.
        if (!c.finished)
            EXPECT_EQ(fireDates(id).size(), days * c.alarmMinutes.size());

        // The expansion a save through the separate writes stores.
        expectStoredAsAFreshSave(id, *s);
    }
}

TEST_F(EditorSaveTest, ANewScheduleRefusedOnceIsStoredByTheSecondTry)
{
    // The store refuses the first insert of a schedule row only.
    static int insertsSeen = 0;
    // The counter is static because SQLite takes a plain function pointer, so the lambda can't
    // capture a local. It is set back in case the test runs more than once in a process.
    insertsSeen = 0;
    manager.dbManager.inDatabase([](SqliteDatabase& db) {
        // refused_once answers 1 on its first call and 0 from then on. The trigger asks it once
        // for each schedule row, so the first insert is refused and the next goes through.
        ASSERT_EQ(sqlite3_create_function(
                      db.handle(), "refused_once", 0, SQLITE_UTF8, nullptr,
                      [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, insertsSeen++ == 0); },
                      nullptr, nullptr),
            SQLITE_OK);
        ASSERT_TRUE(db.executeUpdate("CREATE TRIGGER refuse_first BEFORE INSERT ON schedule WHEN refused_once() "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    const int schedulesBefore = count("schedule");
    auto s = make("晨跑", localTime(2012, 12, 22, 9), Schedule::kRepeatDaily);
    EXPECT_TRUE(storeEditedSchedule(manager, *s, alarmsBefore({ 15 })));
    manager.dbManager.inDatabase([](SqliteDatabase& db) { ASSERT_TRUE(db.executeUpdate("DROP TRIGGER refuse_first")); });
    waitForAlarmWorker();

    // Two calls mean one refused insert and one that was stored: the save tried again by itself,
    // and not more often than needed.
    EXPECT_EQ(insertsSeen, 2);
    ASSERT_NE(s->ID, 0u);
    // One more row than before, with its alarm and instances: the first attempt left nothing that
    // the second would double.
    EXPECT_EQ(count("schedule"), schedulesBefore + 1);
    EXPECT_EQ(alarmRows(s->ID), std::vector<std::string> { "15" });
    EXPECT_FALSE(instanceRows(s->ID).empty());
}

TEST_F(EditorSaveTest, ARefusalAnywhereStoresNothingOfTheSave)
{
    struct Case {
        const char* name;
        bool edit;
        // The write the store refuses.
        const char* trigger;
    };
    // The cases go through the writes of a save in turn, the later ones with more to undo. UPDATE
    // OF names a column, so that trigger lets the other writes to the state through and strikes at
    // the registration date.
    const std::vector<Case> cases = {
        { "a new schedule's row", false, "BEFORE INSERT ON schedule" },
        { "a new schedule's alarm", false, "BEFORE INSERT ON schedule_alarm" },
        { "a new schedule's instance", false, "BEFORE INSERT ON schedule_instance" },
        { "a new schedule's registration date", false, "BEFORE UPDATE OF register_alarm_date ON schedule_expand" },
        { "an edited schedule's row", true, "BEFORE UPDATE ON schedule" },
        { "an edited schedule's old alarm", true, "BEFORE DELETE ON schedule_alarm" },
        { "an edited schedule's moved instance", true, "BEFORE UPDATE ON schedule_instance" },
        { "an edited schedule's state", true, "BEFORE INSERT ON schedule_expand" },
        { "an edited schedule's registration date", true, "BEFORE UPDATE OF register_alarm_date ON schedule_expand" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = make("晨跑", localTime(2012, 12, 22, 9), Schedule::kRepeatDaily);
        // Only an edit has rows to fall back to; for a new schedule the snapshot below holds
        // nothing of it.
        if (c.edit)
            save(*s);
        // The worker may still be writing registration dates of the save before. The snapshot must
        // come after that, or the comparison would see a change the refused save didn't make.
        waitForAlarmWorker();
        const auto idBefore = s->ID;
        const auto before = everything();
        manager.dbManager.inDatabase([&](SqliteDatabase& db) {
            ASSERT_TRUE(db.executeUpdate(std::string("CREATE TRIGGER refuse_write ") + c.trigger
                + " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        });
        // Title, time and alarms all change, so that the schedule's row, its alarms and its
        // instances each have something to write and the chosen trigger is reached.
        s->title = "夜跑";
        s->startTime = s->startTime->dateByAddingTimeInterval(3600);
        auto alarms = alarmsBefore({ 5, 30 });
        EXPECT_FALSE(storeEditedSchedule(manager, *s, alarms));
        manager.dbManager.inDatabase([](SqliteDatabase& db) { ASSERT_TRUE(db.executeUpdate("DROP TRIGGER refuse_write")); });
        waitForAlarmWorker();

        // Compares the rows of all schedules, not just this one, so a stray row of the refused
        // save would show under whatever id it had.
        EXPECT_EQ(everything(), before);
        // The record in memory goes back as well: one that kept the ID of a row rolled back would
        // be taken for a stored schedule by the next save.
        EXPECT_EQ(s->ID, idBefore);
    }
}
}
}
