/*
 * Checks how a schedule that runs past midnight is spread over the days it touches. The expander
 * returns the schedule itself for its first day and a copy for each following day, with the date
 * moved on and the time of day kept. An optional window limits which of these come back. The cases
 * cover midnight, both window edges, very long spans and a change of clocks.
 */
#include "Library/CalendarLib/ScheduleCrossExpand.h"
#include "tests/CalendarLib/RepeatReference.h"
#include "tests/support/TestWorld.h"

namespace daymark {
namespace {

using test::localTime;

std::shared_ptr<Schedule> spanning(NSDate start, std::int32_t seconds, std::uint64_t id = 3)
{
    auto schedule = std::make_shared<Schedule>();
    schedule->ID = id;
    schedule->title = "夜班";
    schedule->startTime = start;
    schedule->duration = seconds;
    return schedule;
}

// Reduces a result to its start times for comparison. Every item must have a start, since it is
// dereferenced unchecked.
std::vector<NSDate> startsOf(const ScheduleList& list)
{
    std::vector<NSDate> out;
    for (const auto& item : list)
        out.push_back(*item->startTime);
    return out;
}

using ScheduleCrossExpandTest = test::WorldTest;

TEST_F(ScheduleCrossExpandTest, CopiesForTheFollowingDaysItTouches)
{
    struct Case {
        const char* name;
        NSDate start;
        std::int32_t duration;
        NSDate from;
        NSDate to;
        std::vector<NSDate> expected;
    };
    const NSDate tenPm = localTime(2012, 12, 20, 22);
    // A schedule from 22:00 on the 20th lasting three days ends at 22:00 on the 23rd, so it
    // touches the 21st, 22nd and 23rd. A window from the 22nd keeps two copies; one ending at the
    // 22nd keeps the original and the 21st. In the last case 2147483647 seconds reach into January
    // 2080, and the same span in milliseconds would overflow 32 bits.
    const std::vector<Case> cases {
        { "22:00 to 02:00 gives one copy", tenPm, 4 * 3600, localTime(2012, 12, 1), localTime(2013, 1, 1),
            { tenPm, localTime(2012, 12, 21, 22) } },
        { "ending before midnight gives itself", tenPm, 3600, localTime(2012, 12, 1), localTime(2013, 1, 1),
            { tenPm } },
        { "ending exactly at midnight gives no copy", tenPm, 2 * 3600, localTime(2012, 12, 1), localTime(2013, 1, 1),
            { tenPm } },
        { "starting before the window gives only the copies inside", tenPm, 3 * 86400, localTime(2012, 12, 22),
            localTime(2013, 1, 1), { localTime(2012, 12, 22, 22), localTime(2012, 12, 23, 22) } },
        { "no copy whose day starts at the window end", tenPm, 3 * 86400, localTime(2012, 12, 1),
            localTime(2012, 12, 22), { tenPm, localTime(2012, 12, 21, 22) } },
        { "a span longer than the 32-bit milliseconds", localTime(2012, 1, 1, 8), 2147483647, localTime(2079, 1, 1),
            localTime(2079, 1, 3), { localTime(2079, 1, 1, 8), localTime(2079, 1, 2, 8) } },
    };
    ScheduleCrossExpand expander;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = spanning(c.start, c.duration);
        const auto result = expander.expandFromSchedule(schedule, c.from, c.to);
        EXPECT_EQ(startsOf(result), c.expected);
        // Skipped when the window opens after the schedule starts, because the first item is then
        // a copy.
        if (!result.empty() && *result.front()->startTime == c.start) {
            EXPECT_EQ(result.front(), schedule); // the schedule itself, not a copy
        }
    }
}

TEST_F(ScheduleCrossExpandTest, WithoutWindowAndOverArrays)
{
    ScheduleCrossExpand expander;
    // Twenty hours from 22:00 end at 18:00 the next day, so one copy follows even with no window
    // to limit it.
    auto night = spanning(localTime(2012, 12, 20, 22), 20 * 3600, 5);
    EXPECT_EQ(startsOf(expander.expandFromSchedule(night)),
        (std::vector<NSDate> { localTime(2012, 12, 20, 22), localTime(2012, 12, 21, 22) }));

    auto other = spanning(localTime(2012, 12, 1, 9), 3600, 6);
    // Results follow the input order, not the start time: the night, its copy, then the other
    // schedule, although that one starts weeks earlier. The copy keeps the id and title of its
    // source.
    const auto joined = expander.expandFromArray2({ night, other }, localTime(2012, 12, 1), localTime(2013, 1, 1));
    ASSERT_EQ(joined.size(), 3u);
    EXPECT_EQ(joined[1]->ID, 5u);
    EXPECT_NE(joined[1], night);
    EXPECT_EQ(joined[1]->title, night->title);
    EXPECT_EQ(joined[2], other);
    EXPECT_EQ(expander.expandFromArray({ night, other }, localTime(2012, 12, 1), localTime(2013, 1, 1)).size(), 3u);
}

TEST(ScheduleCrossExpandDaylightSaving, CopiesKeepTheWallTime)
{
    // The world sets the time zone, so it must exist before localTime is first called; hence a
    // plain TEST without the shared fixture.
    test::TestWorld world { test::TestWorldOptions { "America/New_York" } };
    ScheduleCrossExpand expander;
    // The night of 2012-11-03 is 25 hours long in New York.
    auto night = spanning(localTime(2012, 11, 3, 23, 30), 2 * 86400);
    // Adding 86400 seconds to 23:30 on the 3rd would land on 22:30 on the 4th. Stepping by
    // calendar day keeps 23:30.
    EXPECT_EQ(startsOf(expander.expandFromSchedule(night)),
        (std::vector<NSDate> {
            localTime(2012, 11, 3, 23, 30), localTime(2012, 11, 4, 23, 30), localTime(2012, 11, 5, 23, 30) }));
}

}
}
