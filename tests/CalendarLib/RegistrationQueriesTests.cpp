/*
 * Checks the queries an alarm registration pass starts from: which instances of a schedule lie in
 * a window, which schedules still need a pass, and which locations are in use. Tests store rows
 * through the manager, change a few by SQL where it offers no direct way here, and compare sorted
 * results. Times are seconds from the day's midnight, so now is 36000.
 */
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "tests/CalendarLib/StoreTest.h"

#include <algorithm>

namespace daymark {
namespace {

// 2012-12-21 00:00 in Beijing: the start of the test world's day (it is
// 10:00 now).
constexpr double kToday = 1356019200.0;

NSDate at(double secondsFromToday)
{
    return NSDate::dateWithTimeIntervalSince1970(kToday + secondsFromToday);
}

class RegistrationQueriesTest : public test::StoreTest {
protected:
    // createSchedule has to run first, since it fills in the ID under which the instances are
    // stored.
    std::uint64_t stored(const char* title, bool allDay, const std::vector<NSDate>& instances)
    {
        auto s = schedule(title);
        s->allDayEvent = allDay;
        EXPECT_TRUE(manager.createSchedule(*s));
        EXPECT_TRUE(manager.createScheduleInstances(s->ID, 1, instances));
        return s->ID;
    }
    // Turns found instances back into seconds from midnight, sorted, so the tests don't depend on
    // the order of the query.
    static std::vector<double> starts(const ScheduleForRegisterAlarmList& instances)
    {
        std::vector<double> result;
        for (const auto& instance : instances)
            result.push_back(instance->startTime->timeIntervalSince1970() - kToday);
        std::sort(result.begin(), result.end());
        return result;
    }
};

TEST_F(RegistrationQueriesTest, InstancesOfAScheduleInTheWindow)
{
    // The first instance lies a millisecond before midnight and the second on it, which pins the
    // start of the window.
    const auto id = stored("复诊", true, { at(-0.001), at(0), at(3600), at(36000), at(86400), at(172800) });
    const auto other = stored("other", false, { at(3600) });
    struct Case {
        const char* name;
        std::uint64_t scheduleId;
        std::optional<NSDate> toDate; // none: from now on
        std::vector<double> expected;
    };
    // With an end date the window opens at midnight, so 3600 is found although it has passed;
    // without one it opens now and takes 36000 itself but not 3600. The end 86400 belongs to the
    // window.
    const std::vector<Case> cases {
        { "from 00:00 today to an inclusive end", id, at(86400), { 0, 3600, 36000, 86400 } },
        { "an end before today", id, at(-1), {} },
        { "from now on", id, std::nullopt, { 36000, 86400, 172800 } },
        { "another schedule's", other, at(86400), { 3600 } },
        { "a schedule without instances", 999, at(86400), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = c.toDate ? manager.findUnRegisterAlarmOfSchedule(c.scheduleId, *c.toDate)
                                    : manager.findUnRegisterAlarmOfSchedule(c.scheduleId);
        EXPECT_EQ(starts(found), c.expected);
        for (const auto& instance : found) {
            EXPECT_EQ(instance->ID, c.scheduleId);
            EXPECT_EQ(instance->title, c.scheduleId == id ? "复诊" : "other");
            EXPECT_EQ(instance->allDayEvent, c.scheduleId == id);
        }
    }
    // Leaves the instance rows in place, so only the missing schedule row can empty the answer.
    run({ "DELETE FROM schedule WHERE id=" + std::to_string(id) });
    EXPECT_TRUE(manager.findUnRegisterAlarmOfSchedule(id, at(86400)).empty())
        << "instance rows of a schedule that is gone give nothing";
}

TEST_F(RegistrationQueriesTest, SchedulesOfAPassAndUsualLocations)
{
    ScheduleExpander expander;
    for (std::uint64_t id : { 3u, 5u }) {
        expander.scheduleId = id;
        ASSERT_GT(manager.createScheduleExpander(expander), 0);
    }
    ASSERT_TRUE(manager.updateScheduleAlarmRegisterToDate(at(86400), false, 5));
    // The date makes no difference: a time far back, today and one far ahead give both ids.
    for (const double date : { -1e9, 0.0, 1e9 })
        EXPECT_EQ(manager.findUnRegisterScheduleIdSinceDate(at(date)), (std::vector<std::uint64_t> { 3, 5 }));
    EXPECT_EQ(manager.findUnRegisterScheduleId(), std::vector<std::uint64_t> { 3 })
        << "5 was registered up to tomorrow";

    struct Row {
        const char* location;
        const char* state;
    };
    // The two rows of 公司 come back as one location, the empty one is dropped, and so is 医院 with
    // its state D.
    for (const Row& row : std::vector<Row> { { "公司", "N" }, { "公司", "U" }, { "", "N" }, { "医院", "D" },
             { "家", "O" } }) {
        auto s = schedule("at");
        s->location = row.location;
        ASSERT_TRUE(manager.createSchedule(*s));
        run({ "UPDATE schedule SET sync_state='" + std::string(row.state) + "' WHERE id=" + std::to_string(s->ID) });
    }
    auto locations = manager.findAllScheduleLocationList();
    std::sort(locations.begin(), locations.end());
    EXPECT_EQ(locations, (std::vector<std::string> { "公司", "家" }));
}

}
}
