#pragma once

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "tests/plugins/BirthdayTestDates.h"
#include "tests/support/Dates.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// Beijing's rotation: Monday 1 and 6, Tuesday 2 and 7, ... Friday 5 and 0.
inline constexpr const char* kWeekdayRotation = "1:6-2:7-3:8-4:9-5:0";

// An unsaved rule from start to end (both included) with exception days.
inline std::shared_ptr<TrailNumberLimitCase> ruleOf(const std::string& uuid, NSDate start, NSDate end,
    const char* content = kWeekdayRotation, std::int32_t type = TrailNumberLimitCase::kWeekdayRotation,
    std::vector<NSDate> exceptionDays = {})
{
    auto rule = std::make_shared<TrailNumberLimitCase>();
    rule->uuid = uuid;
    rule->startTime = start;
    rule->endTime = end;
    rule->setContentWithString(std::string(content));
    rule->caseType = type;
    for (NSDate day : exceptionDays) {
        auto exception = std::make_shared<TrailNumberLimitExcept>();
        exception->exceptDate = day;
        rule->exceptions.push_back(exception);
    }
    return rule;
}

// An unsaved car with reminders of those minutes.
inline std::shared_ptr<CarInformation> carOf(const std::string& plate, std::vector<std::int32_t> minutes = {})
{
    auto car = std::make_shared<CarInformation>();
    car->description = "我的车";
    car->licensePlates = plate;
    for (auto minute : minutes)
        car->alarms.push_back(PluginAlarm::alarmWithBeforeMinute(minute));
    return car;
}

// "yyyy-MM-dd HH:mm" in the device's zone.
inline std::string localText(NSDate date)
{
    return dateStringWithFormat(date, "yyyy-MM-dd HH:mm");
}

}
