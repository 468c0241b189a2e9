#pragma once

// What the screen benchmarks share: an application delegate holding the
// views' flags, and a store filled with repeating schedules, expanded.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "platform/foundation/NSDate.h"
#include "platform/host/UIApplication.h"
#include "views/CalendarViewsAppDelegate.h"

#include <cstdint>
#include <memory>
#include <string>

namespace daymark::bench {

class BenchViewsApp : public UIApplicationDelegate, public CalendarViewsAppDelegate {
public:
    ValueDictionary holidayFlagDict() const override { return {}; }
};

// count schedules in one shown calendar, starting over 150 days from
// firstDay between 08:00 and 17:00, repeating daily, weekly on Monday,
// Wednesday and Friday, monthly and yearly in turn; stored and expanded.
inline void storeRepeatingSchedules(int count, double firstDay)
{
    CalendarManager& store = CalendarManager::defaultManager();
    Calendar calendar;
    calendar.title = "bench";
    calendar.display = true;
    store.createCalendar(calendar);
    const std::int32_t rules[]
        = { Schedule::kRepeatDaily, Schedule::kRepeatWeekly, Schedule::kRepeatMonthly, Schedule::kRepeatYearly };
    ScheduleList schedules;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<Schedule>();
        s->title = "schedule " + std::to_string(i);
        s->calendarId = calendar.ID;
        s->startTime = NSDate::dateWithTimeIntervalSince1970(firstDay + (i % 150) * 86400.0 + (8 + i % 10) * 3600.0);
        s->repeatType = rules[i % 4];
        s->repeatFrequency = 1;
        if (s->repeatType == Schedule::kRepeatWeekly)
            s->repeatDay = "MON:WED:FRI";
        schedules.push_back(s);
    }
    store.saveScheduleWithScheduleArray(schedules);
    ScheduleRepeatExpandV2::getDefaultExpander().expandSchedules(schedules, ExpandRepeatSchedule::kExpandCreate);
}

}
