#pragma once

#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/NSCalendar.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace daymark::test {

// Midnight of a Gregorian day in the device's zone.
inline NSDate solarDay(int year, int month, int day)
{
    NSDateComponents parts;
    parts.year = year;
    parts.month = month;
    parts.day = day;
    return NSCalendar::currentCalendar().dateFromComponents(parts);
}

// Midnight of a lunar day; the test fails when the day is outside the table.
inline NSDate lunarDay(int year, int month, int day, bool leap = false)
{
    auto date = LunarCalendar::defaultLunarCalendarInstance().calcSolarDate(LunarDate { year, month, day, leap });
    EXPECT_TRUE(date) << year << "-" << month << "-" << day << (leap ? " leap" : "");
    return date.value_or(NSDate());
}

inline std::shared_ptr<Birthday> birthdayOn(NSDate born, const char* calendarType = "S", bool ignoreYear = false)
{
    auto birthday = std::make_shared<Birthday>();
    birthday->birthdayDateTime = born;
    birthday->calendarType = calendarType;
    birthday->ignoreYear = ignoreYear;
    return birthday;
}

// "Today" of the injected clock: mid-afternoon, so that only the day counts.
inline void setToday(VirtualClock& clock, NSDate day)
{
    clock.set(day.timeIntervalSince1970() + 15 * 3600.0);
}

}
