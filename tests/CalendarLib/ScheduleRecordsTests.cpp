#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/Value.h"

#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace daymark {
namespace {

// The instant of "yyyy-MM-dd HH:mm:ss" in Beijing time, worked out without
// the calendar code under test.
NSDate beijing(const char* text)
{
    std::tm wall {};
    int seconds = 0;
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &wall.tm_year, &wall.tm_mon, &wall.tm_mday, &wall.tm_hour, &wall.tm_min,
        &seconds);
    wall.tm_year -= 1900;
    wall.tm_mon -= 1;
    wall.tm_sec = seconds;
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(timegm(&wall)) - 8 * 3600.0);
}

class ScheduleRecordsTest : public test::WorldTest { };

TEST_F(ScheduleRecordsTest, NewRecordsHoldTheirCreationValues)
{
    NSDate now = NSDate::date();
    Alarm alarm;
    EXPECT_EQ(alarm.alarmId, 2u);
    EXPECT_EQ(alarm.way, 0);
    EXPECT_EQ(alarm.created, now);
    EXPECT_EQ(alarm.modified, now);
    EXPECT_FALSE(alarm.nextAlarm);

    ScheduleShare share;
    EXPECT_EQ(share.created, now);
    EXPECT_EQ(share.modified, now);

    ScheduleExcept except;
    EXPECT_FALSE(except.created);
    EXPECT_FALSE(except.modified);
    EXPECT_FALSE(except.exceptDate);

    Calendar calendar;
    EXPECT_EQ(calendar.created, NSDate());
    EXPECT_EQ(calendar.modified, NSDate());
    EXPECT_FALSE(calendar.isPrimary());
    EXPECT_FALSE(calendar.title);

    OldCalendar oldCalendar;
    EXPECT_TRUE(oldCalendar.isPublic());

    Schedule schedule;
    EXPECT_EQ(schedule.ID, 0u);
    EXPECT_FALSE(schedule.created);
    EXPECT_FALSE(schedule.startTime);
    EXPECT_FALSE(schedule.repeatStopTime);
    EXPECT_EQ(schedule.repeatType, 0);
    EXPECT_TRUE(schedule.except.empty());
}

TEST_F(ScheduleRecordsTest, ExceptionsAreEqualByTheirDayOnly)
{
    auto first = ScheduleExcept::scheduleExceptWithExceptDate(beijing("2013-05-01 00:00:00"));
    first->scheduleId = 1;
    auto second = ScheduleExcept::scheduleExceptWithExceptDate(beijing("2013-05-01 00:00:00"));
    second->scheduleId = 2;
    second->ID = 9;
    EXPECT_TRUE(first->isEqual(second.get()));
    EXPECT_FALSE(first->isEqual(nullptr));
    ScheduleExcept withoutDate;
    ScheduleExcept otherWithoutDate;
    EXPECT_FALSE(withoutDate.isEqual(&otherWithoutDate));
    EXPECT_TRUE(withoutDate.isEqual(&withoutDate));

    ScheduleExceptList list { first };
    EXPECT_TRUE(containsObject(list, *ScheduleExcept::scheduleExceptWithExceptDate(beijing("2013-05-01 00:00:00"))));
    EXPECT_FALSE(containsObject(list, *ScheduleExcept::scheduleExceptWithExceptDate(beijing("2013-05-01 09:30:00"))));
}

TEST_F(ScheduleRecordsTest, DictionaryFormsReadSecondsAndIds)
{
    Value row;
    row.set("id", 5);
    row.set("schedule_id", Value(std::int64_t { 0x100000001 }));
    row.set("except_date", 86400.5);
    auto except = ScheduleExcept::initWithDictionary(row);
    EXPECT_EQ(except->ID, 5u);
    EXPECT_EQ(except->scheduleId, 0x100000001u);
    EXPECT_EQ(except->exceptDate, NSDate::dateWithTimeIntervalSince1970(86400.5));

    Value userRow;
    userRow.set("id", 3);
    userRow.set("user_id", Value(std::int64_t { 5000000000 }));
    userRow.set("username", "amy");
    auto user = User::initWithDictionary(userRow);
    EXPECT_EQ(user->ID, 3u);
    EXPECT_EQ(user->userIdAtServer, 5000000000u);
    EXPECT_EQ(user->username, "amy");
}

}
}
