#pragma once

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "platform/kits/LocalNotifications.h"
#include "tests/CalendarLib/RepeatReference.h"
#include "tests/CalendarLib/StoreTest.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace daymark::test {

// A store with a displayed calendar, the world's expansion engine and an
// alarm registrar whose worker ends as soon as it is idle. The clock stands
// at 2012-12-21 10:00 Beijing time.
class ExpansionTest : public StoreTest {
protected:
    ExpansionTest()
        : StoreTest({ "lunar_solar.sqlite" })
    {
        world().setService(std::make_shared<AlarmManager>(CalendarManager::defaultManager(),
            LocalNotificationCenter::shared(),
            RegisterWorkerTimings { .idlePasses = 3,
                .workPause = std::chrono::milliseconds(0),
                .idlePause = std::chrono::milliseconds(0) }));
        Calendar calendar;
        calendar.title = "工作";
        calendar.display = true;
        EXPECT_TRUE(manager.createCalendar(calendar));
        calendarId = calendar.ID;
    }

    ScheduleRepeatExpandV2& engine() { return ScheduleRepeatExpandV2::getDefaultExpander(); }
    AlarmManager& registrar() { return AlarmManager::getDefaultManager(); }

    // A schedule of the test's calendar starting at `start`.
    std::shared_ptr<Schedule> make(const char* title, NSDate start, std::int32_t repeatType = 0)
    {
        auto s = schedule(title, calendarId);
        s->startTime = start;
        s->repeatType = repeatType;
        s->repeatFrequency = 1;
        return s;
    }

    // Stores the schedule (with its exceptions) and one alarm 15 minutes
    // before, then expands it as the editor does after creating it.
    std::uint64_t save(Schedule& s)
    {
        EXPECT_TRUE(manager.createSchedule(s));
        Alarm alarm;
        alarm.scheduleId = s.ID;
        alarm.beforeMinutes = 15;
        EXPECT_TRUE(manager.createAlarm(alarm));
        EXPECT_TRUE(engine().expandSchedule(s, ExpandRepeatSchedule::kExpandCreate));
        return s.ID;
    }

    std::vector<NSDate> instances(std::uint64_t scheduleId)
    {
        std::vector<NSDate> dates;
        for (const auto& ms : query("SELECT time_stamp FROM schedule_instance WHERE schedule_id="
                 + std::to_string(scheduleId) + " ORDER BY time_stamp"))
            dates.push_back(dateFromMilliSecond(std::stoll(ms)));
        return dates;
    }

    // "<reach in ms> <done> <count>", or "(none)" without a state row.
    std::string state(std::uint64_t scheduleId)
    {
        return first("SELECT expand_to_date || ' ' || is_done || ' ' || instance_count FROM schedule_expand "
                     "WHERE schedule_id="
            + std::to_string(scheduleId));
    }
    bool isDone(std::uint64_t scheduleId)
    {
        return first("SELECT is_done FROM schedule_expand WHERE schedule_id=" + std::to_string(scheduleId)) == "1";
    }

    // The fire times of the scheduled notifications of a schedule, sorted.
    std::vector<NSDate> fireDates(std::uint64_t scheduleId)
    {
        std::vector<NSDate> dates;
        const std::string prefix = AlarmManager::alarmNidPrefix(scheduleId);
        for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications()) {
            if (AlarmManager::nidOfNotification(*notification).value_or("").starts_with(prefix))
                dates.push_back(*notification->fireDate);
        }
        std::sort(dates.begin(), dates.end());
        return dates;
    }

    void waitForAlarmWorker()
    {
        ASSERT_TRUE(registrar().registerThread().waitUntilFinished(std::chrono::seconds(60)));
    }

    static std::vector<NSDate> times(const ScheduleWithOnlyDateList& occurrences)
    {
        std::vector<NSDate> dates;
        for (const auto& occurrence : occurrences)
            dates.push_back(*occurrence->startTime);
        return dates;
    }

    // Each day from `first` for `days` days at hour:minute.
    static std::vector<NSDate> dailyAt(NSDate first, int days)
    {
        std::vector<NSDate> dates;
        const DateInformation start = dateInformation(first);
        for (int i = 0; i < days; ++i)
            dates.push_back(localTime(start.year, start.month, start.day + i, start.hour, start.minute));
        return dates;
    }

    std::uint64_t calendarId { 0 };
};

}
