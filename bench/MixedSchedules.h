#pragma once

// The mixed schedules of the expansion benchmarks: six rules (daily,
// weekly, monthly, yearly, lunar monthly, lunar yearly) taken in turn,
// starting on the days of January 2013 at various hours.

#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSDate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace daymark::bench {

struct MixedRule {
    std::int32_t repeatType;
    const char* repeatDay;
    const char* repeatMonthDay;
    const char* repeatMonth;
    // The same rule for libical; none for the lunar rules.
    const char* rrule;
};

inline constexpr MixedRule kMixedRules[] = {
    { Schedule::kRepeatDaily, nullptr, nullptr, nullptr, "FREQ=DAILY" },
    { Schedule::kRepeatWeekly, "MON:WED:FRI", nullptr, nullptr, "FREQ=WEEKLY;BYDAY=MO,WE,FR" },
    { Schedule::kRepeatMonthly, nullptr, "15", nullptr, "FREQ=MONTHLY;BYMONTHDAY=15" },
    { Schedule::kRepeatYearly, nullptr, "12", "4", "FREQ=YEARLY;BYMONTH=5;BYMONTHDAY=12" },
    { Schedule::kRepeatLunarMonthly, nullptr, "1:15", nullptr, nullptr },
    { Schedule::kRepeatLunarYearly, nullptr, "15", "7", nullptr },
};

// 2013-01-01 00:00 Beijing time.
inline constexpr double kMixedFirstDay = 1356969600.0;

// The start of the i-th schedule.
inline NSDate mixedStartOf(std::size_t i)
{
    return NSDate::dateWithTimeIntervalSince1970(kMixedFirstDay + static_cast<double>(i % 28) * 86400.0
        + static_cast<double>(8 + i % 10) * 3600.0);
}

// The i-th schedule of the calendar, its rule taken in turn from the first
// `rules` of the table.
inline std::shared_ptr<Schedule> mixedSchedule(std::uint64_t calendarId, std::size_t i, std::size_t rules)
{
    const MixedRule& rule = kMixedRules[i % rules];
    auto s = std::make_shared<Schedule>();
    s->title = "schedule " + std::to_string(i);
    s->calendarId = calendarId;
    s->startTime = mixedStartOf(i);
    s->repeatType = rule.repeatType;
    s->repeatFrequency = 1;
    if (rule.repeatDay)
        s->repeatDay = rule.repeatDay;
    if (rule.repeatMonthDay)
        s->repeatMonthDay = rule.repeatMonthDay;
    if (rule.repeatMonth)
        s->repeatMonth = rule.repeatMonth;
    return s;
}

}
