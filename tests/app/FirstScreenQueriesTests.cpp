#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/kits/LocalNotifications.h"
#include "views/MasterViewController.h"
#include "views/MonthViewController.h"
#include "tests/support/LaunchedApp.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace daymark {
namespace {

using namespace std::chrono_literals;

// 2012-12-21 12:00 Beijing time, two hours after the clock's "now": on the
// day the month screen shows at launch, its alarm still ahead.
constexpr const char* kNoonMs = "1356062400000";

// A calendar of `schedules` single schedules, all at noon today, stored,
// expanded and every other one with an alarm a quarter of an hour before.
void storeScheduleDay(int schedules)
{
    DatabaseManager copy;
    ASSERT_TRUE(copy.connectToDBCalDaymark());
    SqliteDatabase db(DatabaseManager::documentsDirectory() + "/" + DatabaseManager::kCalDaymarkFile);
    ASSERT_TRUE(db.open());
    const std::string numbers
        = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(schedules) + ") ";
    const std::string statements[] = {
        "INSERT INTO calendar (id, title, display, uuid) VALUES (100, '满', 1, 'full-day')",
        numbers
            + "INSERT INTO schedule (id, calendar_id, title, start_time, duration, repeat_type, sync_state) "
              "SELECT 1000 + i, 100, '日程 ' || i, "
            + kNoonMs + ", 3600, 0, 'O' FROM n",
        numbers + "INSERT INTO schedule_instance (time_stamp, schedule_id, calendar_id, duration) SELECT " + kNoonMs
            + ", 1000 + i, 100, 3600 FROM n",
        numbers + "INSERT INTO schedule_expand (expand_to_date, instance_count, is_done, schedule_id) SELECT " + kNoonMs
            + ", 1, 1, 1000 + i FROM n",
        numbers + "INSERT INTO schedule_alarm (schedule_id, before_minutes, sync_state) SELECT 1000 + i, 15, 'O' FROM n "
                  "WHERE i % 2 = 0",
    };
    for (const auto& sql : statements)
        ASSERT_TRUE(db.executeUpdate(sql)) << sql;
}

// Everything that the launch set going has ended: the start-up blocks on
// the global queues and the alarm registration that one of them queued
// (the worker takes its jobs in order, so a job queued after it runs once
// it is done).
void waitForStartupWork(test::LaunchedApp& launched)
{
    GlobalQueuePool::shared().waitUntilIdle();
    std::promise<void> registered;
    AlarmManager::getDefaultManager().registerThread().enqueue({ [&registered] { registered.set_value(); } });
    ASSERT_EQ(registered.get_future().wait_for(60s), std::future_status::ready);
    GlobalQueuePool::shared().waitUntilIdle();
    launched.host().runUntilIdle();
}

TEST(FirstScreenQueriesTest, ADayOfAThousandSchedulesLaunchesInTheStatementsOfADayOfTen)
{
    struct Case {
        const char* name;
        int schedules;
    };
    const Case cases[] = { { "ten", 10 }, { "a thousand", 1000 } };
    std::vector<std::uint64_t> statements;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t before = 0;
        test::LaunchedApp launched([&] {
            storeScheduleDay(c.schedules);
            before = SqliteDatabase::statementsStarted();
        });
        waitForStartupWork(launched);
        statements.push_back(SqliteDatabase::statementsStarted() - before);

        // The launch showed the day and registered its alarms all the same.
        auto* master = launched.app().masterVCtrl();
        ASSERT_TRUE(master);
        auto month = std::dynamic_pointer_cast<MonthViewController>(master->viewControllers().at(0));
        ASSERT_TRUE(month);
        EXPECT_EQ(month->schedulesAry().size(), static_cast<std::size_t>(c.schedules));
        EXPECT_EQ(LocalNotificationCenter::shared().scheduledLocalNotifications().size(),
            static_cast<std::size_t>(c.schedules / 2));
    }
    EXPECT_EQ(statements.front(), statements.back());
}

}
}
