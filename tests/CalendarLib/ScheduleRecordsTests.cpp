/*
 * Checks the calendar's record types as plain values: what a new record holds, when two records
 * count as equal, how they sort, what a copy keeps, and what text a repeat rule turns into.
 * Expected instants come from a helper that does its own time arithmetic, so an error in the
 * calendar code cannot cancel itself out. Most tests run against a package without its Chinese
 * translations, where a repeat text shows the keys it is built from. A second fixture reads the
 * same texts translated, and one test sets up its own world in Berlin for days of 23 and 25 hours.
 */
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
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace daymark {
namespace {

// The instant of "yyyy-MM-dd HH:mm:ss" in Beijing time, worked out without
// the calendar code under test.
NSDate beijing(const char* text)
{
    // sscanf writes straight into the tm fields. The fields not named in the format, such as the
    // daylight saving flag, keep the zeros set here.
    std::tm wall {};
    int seconds = 0;
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &wall.tm_year, &wall.tm_mon, &wall.tm_mday, &wall.tm_hour, &wall.tm_min,
        &seconds);
    // A tm counts years from 1900 and months from 0, so 2013-05 is stored as year 113, month 4.
    wall.tm_year -= 1900;
    wall.tm_mon -= 1;
    wall.tm_sec = seconds;
    // timegm reads the fields as UTC whatever zone the process runs in. Beijing is eight hours
    // ahead, so 09:30 there is 01:30 UTC, hence the subtraction.
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(timegm(&wall)) - 8 * 3600.0);
}

// The built package without its Chinese texts, so that the repeat texts
// show how their pieces are composed, each piece reading as its key.
class UntranslatedPackage {
public:
    // Builds a temporary folder of symbolic links to the entries of the built package. Nothing is
    // copied, so the links are valid only while the built package stays where it is.
    UntranslatedPackage()
    {
        namespace fs = std::filesystem;
        // Null when the variable is not set. The folder then stays empty, and the tests that
        // compare repeat texts have no package entries to read.
        const char* built = std::getenv("DAYMARK_BUNDLE");
        std::string pattern = (fs::temp_directory_path() / "daymark-untranslated-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so it needs the string's writable
        // buffer. The finished path is read back from the same string afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_path = pattern;
        if (built) {
            for (const auto& entry : fs::directory_iterator(built)) {
                if (entry.path().filename() != "zh-Hans.lproj")
                    fs::create_symlink(entry.path(), fs::path(m_path) / entry.path().filename());
            }
        }
    }
    // remove_all deletes the links themselves and does not follow them, so the built package is
    // left as it was. The error_code form reports a failure without throwing, which a destructor
    // must not do.
    ~UntranslatedPackage()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Each test gets its own package folder and its own world, so nothing a test changes in them
// carries over to the next.
class ScheduleRecordsTest : public ::testing::Test {
protected:
    // The package must be declared before the world. Members are built in this order, and the
    // world's options need the folder's path. They are destroyed in reverse, so the world is gone
    // before its folder is removed.
    UntranslatedPackage m_package;
    test::TestWorld m_world { optionsWithPackage(m_package.path()) };

    // Static because it runs inside a member initialiser, while the fixture is still being built.
    // It works from its argument alone.
    static test::TestWorldOptions optionsWithPackage(const std::string& path)
    {
        test::TestWorldOptions options;
        options.bundle = path;
        return options;
    }
};

// The same texts with the package's translations.
class TranslatedRepeatTextTest : public test::WorldTest { };

TEST_F(ScheduleRecordsTest, NewRecordsHoldTheirCreationValues)
{
    // The comparisons with this instant are exact, so they rely on a clock that reads the same
    // here and in the constructors below.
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

    // Unlike an alarm or a share, a new exception is not stamped with the current time; its dates
    // stay unset until someone fills them in.
    ScheduleExcept except;
    EXPECT_FALSE(except.created);
    EXPECT_FALSE(except.modified);
    EXPECT_FALSE(except.exceptDate);

    // A calendar takes a third way: its dates equal a default NSDate, neither the current time nor
    // an unset value.
    Calendar calendar;
    EXPECT_EQ(calendar.created, NSDate());
    EXPECT_EQ(calendar.modified, NSDate());
    EXPECT_FALSE(calendar.isPrimary());
    EXPECT_FALSE(calendar.title);

    OldCalendar oldCalendar;
    EXPECT_TRUE(oldCalendar.isPublic());

    // A schedule does not stamp itself either. Code that stores a new one has to supply created
    // and startTime.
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
    // The two exceptions differ in ID and scheduleId but share the instant, and that is enough for
    // equality.
    auto first = ScheduleExcept::scheduleExceptWithExceptDate(beijing("2013-05-01 00:00:00"));
    first->scheduleId = 1;
    auto second = ScheduleExcept::scheduleExceptWithExceptDate(beijing("2013-05-01 00:00:00"));
    second->scheduleId = 2;
    second->ID = 9;
    EXPECT_TRUE(first->isEqual(second.get()));
    EXPECT_FALSE(first->isEqual(nullptr));
    // Two exceptions without a date do not match each other, yet one still equals itself. A
    // missing date is therefore not treated as a value that two records can share.
    ScheduleExcept withoutDate;
    ScheduleExcept otherWithoutDate;
    EXPECT_FALSE(withoutDate.isEqual(&otherWithoutDate));
    EXPECT_TRUE(withoutDate.isEqual(&withoutDate));

    ScheduleExceptList list { first };
    // The search uses a freshly made object, so it has to match by equality and not by pointer.
    // The second search, for 09:30 on the same day, fails: the instants are compared as they
    // stand, so a caller must pass the start of the day.
    EXPECT_TRUE(containsObject(list, *ScheduleExcept::scheduleExceptWithExceptDate(beijing("2013-05-01 00:00:00"))));
    EXPECT_FALSE(containsObject(list, *ScheduleExcept::scheduleExceptWithExceptDate(beijing("2013-05-01 09:30:00"))));
}

TEST_F(ScheduleRecordsTest, DictionaryFormsReadSecondsAndIds)
{
    Value row;
    row.set("id", 5);
    // 0x100000001 needs 33 bits. Cut to 32 bits it would read as 1, so this catches an id that
    // passes through a narrower integer.
    row.set("schedule_id", Value(std::int64_t { 0x100000001 }));
    // Dates are seconds since 1970, and the fraction has to survive: 86400.5 is half a second into
    // 2 January 1970 UTC.
    row.set("except_date", 86400.5);
    auto except = ScheduleExcept::initWithDictionary(row);
    EXPECT_EQ(except->ID, 5u);
    EXPECT_EQ(except->scheduleId, 0x100000001u);
    EXPECT_EQ(except->exceptDate, NSDate::dateWithTimeIntervalSince1970(86400.5));

    Value userRow;
    userRow.set("id", 3);
    // 5000000000 is above the 32-bit limit of 4294967295. The row's id is the local ID, while
    // user_id goes to userIdAtServer; the two must not be swapped.
    userRow.set("user_id", Value(std::int64_t { 5000000000 }));
    userRow.set("username", "amy");
    auto user = User::initWithDictionary(userRow);
    EXPECT_EQ(user->ID, 3u);
    EXPECT_EQ(user->userIdAtServer, 5000000000u);
    EXPECT_EQ(user->username, "amy");
}


// Makes a schedule that repeats once per period from a Beijing wall time. Title, duration, stop
// time and rule lists keep their defaults, and the tests set what they need on top.
std::shared_ptr<Schedule> scheduleAt(const char* start, std::int32_t repeatType)
{
    auto schedule = std::make_shared<Schedule>();
    schedule->startTime = beijing(start);
    schedule->repeatType = repeatType;
    schedule->repeatFrequency = 1;
    return schedule;
}

TEST_F(ScheduleRecordsTest, RepeatTextsFollowTheRuleAndTheStart)
{
    // A null stop, monthDay or day leaves the schedule's optional field unset, which is not the
    // same as setting it to empty text.
    struct Case {
        const char* name;
        const char* start;
        std::int32_t repeatType;
        std::int32_t frequency;
        bool allDay;
        std::int32_t count;
        const char* stop;
        const char* monthDay;
        const char* day;
        std::string expected;
    };
    // The pieces come in a fixed order: rule, time of day, start, end. An all-day schedule drops
    // the time. A count takes the place of the stop date, so the weekly case with 4 occurrences
    // and a stop on 2013-06-01 reads "Occur 4 times". Day numbers come from the start and not from
    // the rule: monthly on "-1" from 14 May prints 14.
    const Case cases[] = {
        // Every piece as it stands, joined without a space: the export's
        // text for a daily rule names the start's weekday.
        { "daily every 2 days with a count", "2013-05-01 09:30:00", 1, 2, false, 10, nullptr, nullptr, nullptr,
            "Every 2 day repeat Wednesday09:30From 2013-05-01 beginOccur 10 times to end" },
        { "not repeating", "2013-05-01 09:30:00", 0, 1, false, 0, nullptr, nullptr, nullptr,
            "普通日程 2013-05-01 09:30" },
        { "not repeating, all day", "2013-05-01 09:30:00", 0, 1, true, 0, nullptr, nullptr, nullptr,
            "普通日程 2013-05-01 全天" },
        { "monthly from the end shows the start's day", "2013-05-14 08:05:00", 31, 1, false, 0, nullptr, "-1", nullptr,
            "Every 1 month repeatDay ordinal 1408:05From 2013-05-14 begin" },
        { "monthly by weekday", "2013-05-14 08:05:00", 31, 3, true, 0, "2013-12-31 23:59:59", nullptr, "2TUE",
            "Every 3 month repeatOrdinal 2 weekday TuesdayFrom 2013-05-14 beginTo 2013-12-31 end" },
        { "weekly with a stop time and a count shows the count", "2013-05-01 09:30:00", 7, 1, false, 4,
            "2013-06-01 23:59:59", nullptr, "WED",
            "Every 1 week repeat Wednesday09:30From 2013-05-01 beginOccur 4 times to end" },
        { "weekly on chosen weekdays names them, Monday first", "2013-05-01 21:23:00", 7, 1, false, 0, nullptr, nullptr,
            "FRI:MON:WED:XYZ", "Every 1 week repeat Monday Wednesday Friday21:23From 2013-05-01 begin" },
        { "weekly without weekdays", "2013-05-01 21:23:00", 7, 2, true, 0, nullptr, nullptr, nullptr,
            "Every 2 week repeatFrom 2013-05-01 begin" },
        { "yearly by weekday", "2013-05-14 00:00:00", 365, 1, true, 0, nullptr, nullptr, "2TUE",
            "Every 1 year repeat 5 month 14 dayOrdinal 2 weekday TuesdayFrom 2013-05-14 begin" },
        { "lunar monthly", "2013-02-10 07:00:00", 29, 1, true, 0, nullptr, "1", nullptr,
            "Lunar every 1 month repeat 初一From 2013-02-10 begin" },
        { "lunar yearly", "2013-02-10 07:00:00", 354, 2, true, 0, nullptr, "1", nullptr,
            "Lunar every 2 year repeat 正月初一From 2013-02-10 begin" },
        { "workdays", "2013-05-01 09:30:00", 12345, 1, false, 0, nullptr, nullptr, nullptr,
            "Every workday09:30From 2013-05-01 begin" },
        { "Tuesday and Thursday", "2013-05-02 18:00:00", 24, 1, true, 0, nullptr, nullptr, nullptr,
            "Every Tuesday ThursdayFrom 2013-05-02 begin" },
        { "Monday, Wednesday and Friday", "2013-05-01 09:30:00", 135, 1, true, 0, nullptr, nullptr, nullptr,
            "Every Monday Wednesday FridayFrom 2013-05-01 begin" },
        { "span", "2013-05-01 09:30:00", -1, 1, false, 0, "2013-05-03 18:00:00", nullptr, nullptr,
            "Stage schedule\nFrom 2013-05-01 09:30 begin\nTo 2013-05-03 18:00 end" },
        { "span, all day, without a stop time", "2013-05-01 09:30:00", -1, 1, true, 0, nullptr, nullptr, nullptr,
            "Stage schedule\nFrom 2013-05-01 begin\nTo  end" },
        { "a type without a rule", "2013-05-01 09:30:00", 2, 1, false, 0, "2013-06-01 23:59:59", nullptr, nullptr,
            "09:30From 2013-05-01 beginTo 2013-06-01 end" },
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure message, as the rows all share one assertion.
        SCOPED_TRACE(c.name);
        auto schedule = scheduleAt(c.start, c.repeatType);
        schedule->repeatFrequency = c.frequency;
        schedule->allDayEvent = c.allDay;
        schedule->repeatCount = c.count;
        if (c.stop)
            schedule->repeatStopTime = beijing(c.stop);
        if (c.monthDay)
            schedule->repeatMonthDay = c.monthDay;
        if (c.day)
            schedule->repeatDay = c.day;
        EXPECT_EQ(schedule->repeatInfoString(), c.expected);
    }
}

// Without a start the text is still composed. Month, day and time read as zeros, while the start
// date is empty, which leaves two spaces between "From" and "begin". A schedule that does not
// repeat keeps just its label and the space after it, with no 00:00.
TEST_F(ScheduleRecordsTest, RepeatTextWithoutAStartHasZeroDateFields)
{
    Schedule schedule;
    schedule.repeatType = Schedule::kRepeatYearly;
    schedule.repeatFrequency = 1;
    EXPECT_EQ(schedule.repeatInfoString(), "Every 1 year repeat 0 month 0 day00:00From  begin");
    schedule.repeatType = Schedule::kRepeatNone;
    EXPECT_EQ(schedule.repeatInfoString(), "普通日程 ");
}

TEST_F(TranslatedRepeatTextTest, PiecesReadInChineseInTheSameOrder)
{
    // The rows set neither a frequency nor the all-day flag, so these texts have a frequency of 1
    // and show a time of day.
    struct Case {
        const char* name;
        const char* start;
        std::int32_t repeatType;
        std::int32_t count;
        const char* stop;
        const char* monthDay;
        std::string expected;
        // Placed last with a default so that rows without weekdays can leave it out.
        const char* day { nullptr };
    };
    // The code joins the pieces without a separator. The spaces before 从 and 共, and the line
    // breaks in the span's text, come from the translations, so editing those strings changes the
    // layout too.
    const Case cases[] = {
        { "daily with a count", "2013-05-01 09:30:00", 1, 10, nullptr, nullptr,
            "每1天重复 星期三09:30 从2013-05-01开始 共10次" },
        { "monthly by day with a stop time", "2013-05-14 08:05:00", 31, 0, "2013-12-31 23:59:59", "-1",
            "每1个月重复 第14天08:05 从2013-05-14开始 到2013-12-31结束" },
        { "workdays", "2013-05-01 09:30:00", 12345, 0, nullptr, nullptr, "每个工作日09:30 从2013-05-01开始" },
        { "weekly on Monday, Wednesday and Friday", "2013-05-01 21:23:00", 7, 0, nullptr, nullptr,
            "每1周重复 星期一 星期三 星期五21:23 从2013-05-01开始", "MON:WED:FRI" },
        { "span", "2013-05-01 09:30:00", -1, 0, "2013-05-03 18:00:00", nullptr,
            "阶段日程\n 从2013-05-01 09:30开始\n 到2013-05-03 18:00结束" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = scheduleAt(c.start, c.repeatType);
        schedule->repeatCount = c.count;
        if (c.stop)
            schedule->repeatStopTime = beijing(c.stop);
        if (c.monthDay)
            schedule->repeatMonthDay = c.monthDay;
        if (c.day)
            schedule->repeatDay = c.day;
        EXPECT_EQ(schedule->repeatInfoString(), c.expected);
    }
}

TEST_F(ScheduleRecordsTest, CrossingMidnightNeedsAnEndPastIt)
{
    // The duration is in seconds. An end that falls exactly on midnight still belongs to the
    // starting day: 23:00 plus 3600 does not cross, plus 3601 does.
    struct Case {
        const char* name;
        const char* start;
        std::int32_t duration;
        bool crosses;
    };
    const Case cases[] = {
        { "ends exactly at midnight", "2013-05-01 23:00:00", 3600, false },
        { "one second past midnight", "2013-05-01 23:00:00", 3601, true },
        { "no duration", "2013-05-01 23:59:59", 0, false },
        { "a whole day from midnight ends at the next midnight", "2013-05-01 00:00:00", 86400, false },
        // 30 days in milliseconds do not fit 32 bits.
        { "a span of thirty days", "2013-05-01 09:00:00", 30 * 86400, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = scheduleAt(c.start, 0);
        schedule->duration = c.duration;
        // The call returns the answer and also records it in isCrossDate, so the field is checked
        // after the call.
        EXPECT_EQ(schedule->calcIsCrossDate(), c.crosses);
        EXPECT_EQ(schedule->isCrossDate, c.crosses);
    }
    // A schedule already marked keeps its mark when it does not cross.
    auto marked = scheduleAt("2013-05-01 10:00:00", 0);
    // The call can set the mark but does not clear it. After a marked schedule is shortened, the
    // return value and the field may therefore differ, as they do here.
    marked->isCrossDate = true;
    EXPECT_FALSE(marked->calcIsCrossDate());
    EXPECT_TRUE(marked->isCrossDate);
}

// Days of 23 and 25 hours end at their own midnight: in Berlin the clocks
// went forward on 2013-03-31 and back on 2013-10-27.
TEST(ScheduleCrossDateInBerlin, TheMidnightAfterTheStartIsTheCalendarsNotTwentyFourHoursOn)
{
    // The world sets the local zone, so it has to exist before a schedule works out its midnight.
    test::TestWorld world { test::TestWorldOptions { "Europe/Berlin" } };
    // Starts are given in UTC because a local time in the repeated autumn hour would name two
    // instants.
    const auto utc = [](int year, int month, int day, int hour, int minute) {
        std::tm wall {};
        wall.tm_year = year - 1900;
        wall.tm_mon = month - 1;
        wall.tm_mday = day;
        wall.tm_hour = hour;
        wall.tm_min = minute;
        return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(timegm(&wall)));
    };
    struct Case {
        const char* name;
        NSDate start;
        std::int32_t duration;
        bool crosses;
    };
    // 24.5 hours are 88200 seconds and 23 hours are 82800. Counting a day as 24 hours from its
    // midnight would fail on both sides: the 25-hour day would seem to end after 84600 seconds
    // from 00:30, and 82801 seconds would seem to fit into the 23-hour day.
    const Case cases[] = {
        // 00:30 CEST on the 25-hour day; it ends at 00:00 CET, 24.5 hours on.
        { "an hour early on the 25-hour day", utc(2013, 10, 26, 22, 30), 3600, false },
        { "to the end of the 25-hour day", utc(2013, 10, 26, 22, 30), 88200, false },
        { "a second past the 25-hour day", utc(2013, 10, 26, 22, 30), 88201, true },
        // 23:30 CET on the eve of the 23-hour day: midnight is 30 minutes on.
        { "to the midnight before the 23-hour day", utc(2013, 3, 30, 22, 30), 1800, false },
        { "two hours into the 23-hour day", utc(2013, 3, 30, 22, 30), 7200, true },
        // The 23-hour day itself, from its midnight.
        { "the whole 23-hour day", utc(2013, 3, 30, 23, 0), 82800, false },
        { "a second past the 23-hour day", utc(2013, 3, 30, 23, 0), 82801, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Schedule schedule;
        schedule.startTime = c.start;
        schedule.duration = c.duration;
        EXPECT_EQ(schedule.calcIsCrossDate(), c.crosses);
        EXPECT_EQ(schedule.isCrossDate, c.crosses);
    }
}

// The all-day flag wins over the start's time, and a schedule without a start reads 00:00 instead
// of failing.
TEST_F(ScheduleRecordsTest, TimeLabelIsAllDayOrHourAndMinute)
{
    auto schedule = scheduleAt("2013-05-01 07:05:00", 0);
    EXPECT_EQ(schedule->getTimeLabelText(), "07:05");
    schedule->allDayEvent = true;
    EXPECT_EQ(schedule->getTimeLabelText(), "全天");
    EXPECT_EQ(Schedule().getTimeLabelText(), "00:00");
}

TEST_F(ScheduleRecordsTest, CopyTakesTheStoredFieldsAndDropsChildrenColourAndShareCount)
{
    auto schedule = scheduleAt("2013-05-01 09:30:00", Schedule::kRepeatWeekly);
    // An ID wider than 32 bits, so a copy that narrows it would show.
    schedule->ID = 0x123456789;
    schedule->title = "会议";
    schedule->repeatDay = "MON:WED";
    schedule->alarmString = { "0", "1440" };
    schedule->serverID = 77;
    schedule->isCrossDate = true;
    schedule->except.push_back(ScheduleExcept::scheduleExceptWithExceptDate(beijing("2013-05-06 00:00:00")));
    schedule->scheduleAlarm.push_back(std::make_shared<Alarm>());
    schedule->scheduleShare.push_back(std::make_shared<ScheduleShare>());
    schedule->color = "#ff0000";
    schedule->scheduleShareCount = 3;

    auto copy = schedule->copyWithZone();
    EXPECT_EQ(copy->ID, 0x123456789u);
    EXPECT_EQ(copy->title, "会议");
    EXPECT_EQ(copy->repeatDay, "MON:WED");
    EXPECT_EQ(copy->alarmString, schedule->alarmString);
    EXPECT_EQ(copy->serverID, 77u);
    EXPECT_TRUE(copy->isCrossDate);
    EXPECT_TRUE(copy->isEqual(schedule.get()));
    // The exception, alarm and share lists come out empty, the colour unset and the share count
    // zero. Code that needs them on a copy has to carry them over itself.
    EXPECT_TRUE(copy->except.empty());
    EXPECT_TRUE(copy->scheduleAlarm.empty());
    EXPECT_TRUE(copy->scheduleShare.empty());
    EXPECT_FALSE(copy->color);
    EXPECT_EQ(copy->scheduleShareCount, 0);

    // Changes to the copy must not reach the original: its alarm list still has two entries and
    // its start is still 1 May.
    copy->alarmString.push_back("5");
    copy->startTime = beijing("2013-05-02 09:30:00");
    EXPECT_EQ(schedule->alarmString.size(), 2u);
    EXPECT_EQ(schedule->startTime, beijing("2013-05-01 09:30:00"));
}

TEST_F(ScheduleRecordsTest, EqualityIsByTitleAllDayAndStart)
{
    // The two differ in repeat type and, below, in ID. Neither takes part in equality, so they
    // match once their titles agree.
    auto a = scheduleAt("2013-05-01 09:30:00", 0);
    auto b = scheduleAt("2013-05-01 09:30:00", 7);
    a->ID = 1;
    b->ID = 2;
    EXPECT_FALSE(a->isEqual(b.get())) << "two schedules without titles never match";
    a->title = "同一";
    b->title = "同一";
    EXPECT_TRUE(a->isEqual(b.get()));
    b->allDayEvent = true;
    EXPECT_FALSE(a->isEqual(b.get()));
    b->allDayEvent = false;
    // One minute is enough to end the equality, and it also gives the two compare calls below
    // their order.
    b->startTime = beijing("2013-05-01 09:31:00");
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_EQ(a->compare(*b), NSOrderedAscending);
    EXPECT_EQ(b->compare(*a), NSOrderedDescending);
}

TEST_F(ScheduleRecordsTest, AlarmAtIndexOnlyForStoredRepeatTypes)
{
    auto schedule = scheduleAt("2013-05-01 09:30:00", Schedule::kRepeatDaily);
    // A daily schedule hands out its own alarm object, not a copy. An index outside the list,
    // negative or equal to its size, gives null.
    schedule->scheduleAlarm = { std::make_shared<Alarm>(), std::make_shared<Alarm>() };
    EXPECT_EQ(schedule->updateAlarmAtIndex(1), schedule->scheduleAlarm[1]);
    EXPECT_EQ(schedule->updateAlarmAtIndex(2), nullptr);
    EXPECT_EQ(schedule->updateAlarmAtIndex(-1), nullptr);
    // With the workdays type even index 0 gives null, although the list still holds two alarms:
    // the type is decisive here, not just the index.
    schedule->repeatType = Schedule::kRepeatWorkdays;
    EXPECT_EQ(schedule->updateAlarmAtIndex(0), nullptr);
}

TEST_F(ScheduleRecordsTest, OccurrencesSortByStartAndCopiesAreIndependent)
{
    ScheduleWithOnlyDate early;
    early.ID = 1;
    early.startTime = beijing("2013-05-01 08:00:00");
    early.duration = 600;
    ScheduleWithOnlyDate late;
    late.ID = 2;
    late.startTime = beijing("2013-05-01 09:00:00");
    EXPECT_EQ(early.compare(late), NSOrderedAscending);
    // Same start but another ID: the order looks at the start alone, so compare returning "same"
    // does not mean the two are one occurrence.
    ScheduleWithOnlyDate sameTime = late;
    sameTime.ID = 3;
    EXPECT_EQ(late.compare(sameTime), NSOrderedSame);

    auto copy = early.copyWithZone();
    EXPECT_EQ(copy->ID, 1u);
    EXPECT_EQ(copy->duration, 600);
    copy->startTime = beijing("2013-05-02 08:00:00");
    EXPECT_EQ(early.startTime, beijing("2013-05-01 08:00:00"));

    // The record for registering alarms also carries a title and the all-day flag, and its copy
    // must keep both.
    ScheduleForRegisterAlarm alarm;
    alarm.title = "提醒";
    alarm.allDayEvent = true;
    alarm.startTime = early.startTime;
    auto alarmCopy = alarm.copyWithZone();
    EXPECT_EQ(alarmCopy->title, "提醒");
    EXPECT_TRUE(alarmCopy->isAllDayEvent());
    EXPECT_EQ(alarmCopy->compare(alarm), NSOrderedSame);
}

TEST_F(ScheduleRecordsTest, UnifiedEventsSortAllDayFirstThenByStart)
{
    auto timedEarly = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeSchedule);
    timedEarly->startTime = beijing("2013-05-01 00:00:00");
    auto allDayLater = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeSchedule);
    allDayLater->startTime = beijing("2013-05-02 00:00:00");
    allDayLater->allDayEvent = true;
    auto allDaySame = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeSchedule);
    allDaySame->startTime = beijing("2013-05-01 00:00:00");
    allDaySame->allDayEvent = true;
    auto timedLate = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeSchedule);
    timedLate->startTime = beijing("2013-05-01 10:00:00");

    // The all-day flag is compared before the start, so an all-day event on 2 May comes before a
    // timed one on 1 May. The start decides between events of the same kind.
    EXPECT_EQ(allDayLater->compare(*timedEarly), NSOrderedAscending);
    EXPECT_EQ(timedEarly->compare(*allDaySame), NSOrderedDescending);
    auto twin = timedLate->copyWithZone();
    EXPECT_EQ(twin->compare(*timedLate), NSOrderedSame);

    UnifiedEventList list { timedLate, allDayLater, timedEarly, allDaySame };
    // An ascending result is negative, so testing for less than zero gives the strict order the
    // sort requires.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    // The lists hold shared pointers, so this compares the event objects themselves and not events
    // that look alike.
    EXPECT_EQ(list, (UnifiedEventList { allDaySame, allDayLater, timedEarly, timedLate }));
}

TEST_F(ScheduleRecordsTest, UnifiedEventsComeFromSchedulesAndProjections)
{
    auto schedule = scheduleAt("2013-05-01 09:30:00", 0);
    schedule->ID = 42;
    schedule->duration = 3600;
    schedule->allDayEvent = true;
    // The event copies the fields it sorts and shows by, and also keeps a pointer to the schedule
    // it came from.
    auto fromSchedule = UnifiedEvent::eventFromSchedule(schedule);
    EXPECT_EQ(fromSchedule->type, UnifiedEvent::kTypeSchedule);
    EXPECT_EQ(fromSchedule->ID, 42u);
    EXPECT_EQ(fromSchedule->duration, 3600);
    EXPECT_TRUE(fromSchedule->allDayEvent);
    EXPECT_EQ(fromSchedule->schedule, schedule);

    ScheduleWithOnlyDate occurrence;
    occurrence.ID = 42;
    occurrence.startTime = beijing("2013-05-08 09:30:00");
    // An occurrence has no full schedule behind it, so the event's schedule is empty. Code that
    // needs the record has to look it up by ID.
    auto fromOccurrence = UnifiedEvent::eventFromScheduleWithOnlyDate(occurrence, false);
    EXPECT_EQ(fromOccurrence->ID, 42u);
    EXPECT_EQ(fromOccurrence->startTime, occurrence.startTime);
    EXPECT_FALSE(fromOccurrence->schedule);
    EXPECT_FALSE(fromOccurrence->iOSEvent);

    // The copy has its own start but shares the schedule object, so a change made through
    // copy->schedule would show in the original event too.
    auto copy = fromSchedule->copyWithZone();
    copy->startTime = beijing("2014-01-01 00:00:00");
    EXPECT_EQ(fromSchedule->startTime, beijing("2013-05-01 09:30:00"));
    EXPECT_EQ(copy->schedule, fromSchedule->schedule);
}

}
}
