/*
 * Exercises the rows that hang off a schedule: exceptions, shares and alarms. Each test writes
 * records through the manager, then reads them back through it or by raw SQL, which shows how
 * absent values and dates are really stored. Dates are kept as milliseconds, and a successful
 * plain create writes the new row id back into the caller's record. Exceptions are deleted
 * outright, whereas a removed alarm stays as a marked row until the alarms of its schedule are
 * deleted.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "tests/CalendarLib/StoreTest.h"

namespace daymark {
namespace {

class ScheduleChildRowsTest : public test::StoreTest { };

TEST_F(ScheduleChildRowsTest, ExceptionsAreWrittenFoundAndDeleted)
{
    ScheduleExcept unset;
    unset.scheduleId = 7;
    unset.exceptDate = NSDate::dateWithTimeIntervalSince1970(1000);
    ASSERT_TRUE(manager.createScheduleExcept(unset));
    // The id of the new row is written into the record passed in, which later calls rely on to
    // find the row.
    EXPECT_EQ(std::to_string(unset.ID), first("SELECT max(id) FROM schedule_exception"));
    // The two dates left unset are stored as 0, not NULL, and 1000 seconds become 1000000 ms.
    EXPECT_EQ(first("SELECT created || '/' || modified || '/' || except_date FROM schedule_exception"), "0/0/1000000");

    ScheduleExcept relative;
    relative.ID = 99;
    // The schedule id given as an argument is also set on the record, which had none of its own.
    ASSERT_TRUE(manager.createScheduleExcept(relative, 8));
    EXPECT_EQ(relative.scheduleId, 8u);
    EXPECT_EQ(relative.ID, 99u) << "the relative form keeps the record's id";

    auto found = manager.findScheduleExcept(unset.ID);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->scheduleId, 7u);
    EXPECT_EQ(found->exceptDate, unset.exceptDate);
    EXPECT_FALSE(manager.findScheduleExcept(12345));
    EXPECT_EQ(manager.findExceptsOfSchedule(7).size(), 1u);
    EXPECT_TRUE(manager.findExceptsOfSchedule(6).empty());
    EXPECT_EQ(manager.listAllScheduleExceptionIds().size(), 2u);

    ASSERT_TRUE(manager.deleteExceptsOfSchedule(7));
    EXPECT_EQ(count("schedule_exception"), 1) << "only the rows of that schedule go";
}

TEST_F(ScheduleChildRowsTest, AFailedInsertLeavesTheRecordsIdAsItWas)
{
    // With inserts refused, both creates must report failure. The ids 41 and 42 are set beforehand
    // so that an id overwritten on the failure path would show.
    refuseInserts("schedule_exception");
    refuseInserts("schedule_share");
    ScheduleExcept except;
    except.ID = 41;
    ScheduleShare share;
    share.ID = 42;
    EXPECT_FALSE(manager.createScheduleExcept(except));
    EXPECT_FALSE(manager.createScheduleShare(share));
    EXPECT_EQ(except.ID, 41u);
    EXPECT_EQ(share.ID, 42u);
}

TEST_F(ScheduleChildRowsTest, SharesKeepAbsentStatesAsNullAndMoveOnlyModified)
{
    ScheduleShare share;
    share.scheduleId = 3;
    share.fullname = "张三";
    share.mobile = "13800000000";
    share.created = NSDate::dateWithTimeIntervalSince1970(1000);
    share.modified = share.created;
    ASSERT_TRUE(manager.createScheduleShare(share));
    // In SQL, joining NULL to text gives NULL, so ifnull makes each absent state visible as a
    // word.
    EXPECT_EQ(first("SELECT ifnull(sync_state,'NULL') || ifnull(send_state,'NULL') FROM schedule_share"), "NULLNULL");
    auto found = manager.findScheduleShare(share.ID);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->syncState);
    EXPECT_FALSE(found->sendState);

    // Moves the clock on so the new modified time differs from the 1000000 ms it started with;
    // without that, an update that forgot it could go unnoticed.
    clock().advance(60);
    share.sendState = "S";
    ASSERT_TRUE(manager.updateScheduleShare(share));
    EXPECT_EQ(first("SELECT created FROM schedule_share"), "1000000");
    EXPECT_EQ(first("SELECT modified FROM schedule_share"), std::to_string(toMilliSecond(NSDate::date())));
    EXPECT_EQ(first("SELECT send_state FROM schedule_share"), "S");
    EXPECT_TRUE(manager.findScheduleSharesOfSchedule(4).empty());
    EXPECT_TRUE(manager.deleteScheduleShare(12345)) << "no such row: success, nothing changed";
    EXPECT_EQ(manager.listAllScheduleShareIds().size(), 1u);
}

TEST_F(ScheduleChildRowsTest, RecentSharesAreThoseCreatedWithinTheLastDay)
{
    std::int64_t now = toMilliSecond(NSDate::date());
    struct Case {
        const char* name;
        std::uint64_t scheduleId;
        std::int64_t createdAgo;
    };
    // The limit is one day, 86,400,000 ms, and is exclusive: a share of exactly that age is out,
    // and one a millisecond younger is in.
    const Case cases[] = {
        { "an hour ago", 1, 3'600'000 },
        { "second recipient of the same schedule", 1, 60'000 },
        { "exactly a day ago", 2, 86'400'000 },
        { "a millisecond inside the day", 3, 86'399'999 },
        { "two days ago", 4, 2 * 86'400'000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleShare share;
        share.scheduleId = c.scheduleId;
        share.created = dateFromMilliSecond(now - c.createdAgo);
        ASSERT_TRUE(manager.createScheduleShare(share));
    }
    // Schedule 1 has two recent shares but is listed once. Without the age limit, the five rows
    // give the four schedules 1 to 4.
    EXPECT_EQ(manager.findRecentSharedScheduleId(), (std::vector<std::uint64_t> { 1, 3 }));
    EXPECT_EQ(manager.findSharedScheduleId().size(), 4u);
}

TEST_F(ScheduleChildRowsTest, RemovedAlarmsStayButCountAsDeleted)
{
    std::int64_t now = toMilliSecond(NSDate::date());
    EXPECT_TRUE(manager.findAlarmsOfSchedule(5).empty());
    // Creates an alarm of schedule 5 and, when a time is given, sets it by a second write through
    // updateAlarm. The returned copy carries the row id from the create.
    auto make = [&](std::int32_t minutes, std::optional<std::int64_t> next) {
        Alarm alarm;
        alarm.scheduleId = 5;
        alarm.beforeMinutes = minutes;
        // Larger than the signed 32-bit maximum of 2,147,483,647, so a narrower column read or
        // bind would change it.
        alarm.userId = 3'000'000'000ULL;
        EXPECT_TRUE(manager.createAlarm(alarm));
        if (next) {
            alarm.nextAlarm = dateFromMilliSecond(*next);
            EXPECT_TRUE(manager.updateAlarm(alarm));
        }
        return alarm;
    };
    Alarm tenMinutes = make(10, now + 5000);
    Alarm soonest = make(15, now + 1000);
    make(30, now);
    make(60, std::nullopt);

    auto found = manager.findAlarm(tenMinutes.ID);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->beforeMinutes, 10);
    EXPECT_EQ(found->userId, 3'000'000'000ULL);
    EXPECT_EQ(found->alarmId, 2u);
    EXPECT_FALSE(found->syncState);
    ASSERT_TRUE(manager.findLatestAlarm());
    // The alarm with the earliest time still ahead wins: now + 1000 beats now + 5000. The one set
    // to exactly now is already past the limit, and the one without a time is never picked.
    EXPECT_EQ(manager.findLatestAlarm()->ID, soonest.ID);

    ASSERT_TRUE(manager.removeAlarm(soonest));
    EXPECT_EQ(manager.findLatestAlarm()->ID, tenMinutes.ID) << "a removed alarm is not due";
    EXPECT_FALSE(manager.findAlarmsOfSchedule(5, 15));
    // A removed alarm does not block a new one with the same minutes. Both rows now exist for 15,
    // and the look-up must return the new one.
    Alarm again = make(15, std::nullopt);
    ASSERT_TRUE(manager.findAlarmsOfSchedule(5, 15));
    EXPECT_EQ(manager.findAlarmsOfSchedule(5, 15)->ID, again.ID);
    // Four alarms from the start plus the new one make five rows; leaving out the removed one
    // makes four.
    EXPECT_EQ(manager.findAlarmsOfSchedule(5).size(), 5u);
    EXPECT_EQ(manager.findNotDeletedAlarmsOfSchedule(5).size(), 4u);
    EXPECT_EQ(manager.listAllScheduleAlarmIds().size(), 5u);

    Alarm nowhere;
    nowhere.ID = 999;
    // Updating an id without a row succeeds and must not insert one, so the count stays at five.
    EXPECT_TRUE(manager.updateAlarm(nowhere));
    EXPECT_EQ(count("schedule_alarm"), 5);
    ASSERT_TRUE(manager.deleteAlarmsOfSchedule(5));
    // This delete drops the rows themselves, including the one that was only marked as removed.
    EXPECT_EQ(count("schedule_alarm"), 0);
}

}
}
