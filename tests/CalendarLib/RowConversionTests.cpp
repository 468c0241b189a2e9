/*
 * Checks how database rows, held as dictionary values, become the program's records. A test builds
 * a row with row(), hands it to one of SimpleODBCConverter's create functions and compares the
 * fields of the returned record; one test takes its row from a real SQLite query instead. The
 * cases turn on the three states of a column: present with a value, present as NULL, and absent
 * from the row. The last two do not always give the same result, and the result also differs
 * between record types. Numeric date columns hold milliseconds since 1970, which ms() turns into
 * dates for the expectations.
 */
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/FestivalRecords.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/Value.h"

#include "tests/support/DateZones.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace daymark {
namespace {

using Entries = std::initializer_list<std::pair<const char*, Value>>;

// Starts from an empty dictionary, so row({}) is a row without columns and not a missing value.
// The entries live only until the end of the calling expression, so they are put into the
// dictionary here and the list itself must not be kept.
Value row(Entries entries)
{
    Value dictionary { ValueDictionary {} };
    for (const auto& [key, value] : entries)
        dictionary.set(key, value);
    return dictionary;
}

NSDate ms(std::int64_t milliseconds)
{
    return dateFromMilliSecond(milliseconds);
}

// The low 32 bits are 5, so an id cut to 32 bits anywhere in the conversion would come out as 5
// and fail its comparison.
constexpr std::int64_t kBeyond32Bits = 0x200000005; // 8589934597

class RowConversionTest : public test::WorldTest { };

// Exactly 0 means no stop time, while 1 ms, the nearest value above it, is already a date like any
// other. A converter that tested for small values instead of 0 would fail the second case.
TEST_F(RowConversionTest, ScheduleStopTimeOfZeroIsNoStopTime)
{
    struct Case {
        const char* name;
        Value stop;
        OptionalDate expected;
    };
    // The last value, 1370015999000, is 23:59:59 on 2013-05-31 in Beijing, the final second of a
    // day.
    const Case cases[] = {
        { "0 ms is none", Value(0), std::nullopt },
        { "1 ms is kept", Value(1), ms(1) },
        { "NULL keeps none", Value::null(), std::nullopt },
        { "a missing column reads as 0, so none", Value(), std::nullopt },
        { "a real stop time", Value(std::int64_t { 1370015999000 }), ms(1370015999000) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value values = row({ { "id", 1 } });
        // A missing Value stands for a column the row lacks, so its key is left out. Setting NULL
        // instead would only repeat the case before it.
        if (!c.stop.isMissing())
            values.set("repeat_stop_time", c.stop);
        EXPECT_EQ(SimpleODBCConverter::createSchedule(values)->repeatStopTime, c.expected);
    }
    // The rule projection keeps the 1970 instant.
    EXPECT_EQ(SimpleODBCConverter::createScheduleWithOnlyRepeat(row({ { "repeat_stop_time", 0 } }))->repeatStopTime,
        ms(0));
}

// Mixes filled and NULL columns in one row, then converts an empty row for contrast. start_time
// shows why both are needed: NULL leaves the field unset, while an absent column reads as 1970.
// modified behaves differently again, since NULL there gives 1970 too. A change to how a column is
// read has to keep these outcomes column by column.
TEST_F(RowConversionTest, ScheduleReadsEveryColumnAndTellsNullFromMissing)
{
    Value values = row({ { "id", Value(kBeyond32Bits) }, { "calendar_id", 3 }, { "owner_id", Value(kBeyond32Bits) },
        { "sync_state", "N" }, { "created", Value(std::int64_t { 1367371800000 }) }, { "modified", Value::null() },
        { "start_time", Value::null() }, { "timezone", "Asia/Shanghai" }, { "duration", 7200 },
        { "allday_event", 1 }, { "access_type", 2 }, { "status_busy", 1 }, { "calendar_type", "L" },
        { "title", Value::null() }, { "location", "北京" }, { "description", "" }, { "url", "http://x" },
        { "check_completed", 0 }, { "repeat_type", 31 }, { "repeat_finished", 1 }, { "repeat_count", 10 },
        { "repeat_frequency", 2 }, { "repeat_month", "4" }, { "repeat_monthday", "-1" }, { "repeat_day", "2TUE" },
        { "repeat_weekno", "1" }, { "repeat_yearday", "100" }, { "uuid", "U-1" }, { "calendar_uuid", "C-1" } });
    auto schedule = SimpleODBCConverter::createSchedule(values);
    EXPECT_EQ(schedule->ID, static_cast<std::uint64_t>(kBeyond32Bits));
    EXPECT_EQ(schedule->ownerId, static_cast<std::uint64_t>(kBeyond32Bits));
    EXPECT_EQ(schedule->calendarId, 3u);
    EXPECT_EQ(schedule->syncState, "N");
    EXPECT_EQ(schedule->created, ms(1367371800000));
    EXPECT_EQ(schedule->modified, ms(0)) << "an untested time column holding NULL reads as 1970";
    EXPECT_FALSE(schedule->startTime) << "a NULL start leaves none";
    EXPECT_FALSE(schedule->title) << "a NULL title leaves none";
    // Empty text is a value of its own: it stays an empty string and does not become an unset
    // field as the NULL title does.
    EXPECT_EQ(schedule->description, "");
    EXPECT_EQ(schedule->duration, 7200);
    EXPECT_TRUE(schedule->isAllDayEvent());
    EXPECT_TRUE(schedule->isStatusBusy());
    EXPECT_TRUE(schedule->isRepeatFinished());
    EXPECT_FALSE(schedule->isCheckCompleted());
    EXPECT_EQ(schedule->accessType, 2);
    EXPECT_EQ(schedule->repeatType, 31);
    EXPECT_EQ(schedule->repeatCount, 10);
    EXPECT_EQ(schedule->repeatFrequency, 2);
    EXPECT_EQ(schedule->calendarType, "L");
    EXPECT_EQ(schedule->repeatMonth, "4");
    EXPECT_EQ(schedule->repeatMonthDay, "-1");
    EXPECT_EQ(schedule->repeatDay, "2TUE");
    EXPECT_EQ(schedule->repeatWeekNumber, "1");
    EXPECT_EQ(schedule->repeatYearDay, "100");
    EXPECT_EQ(schedule->uuid, "U-1");
    EXPECT_EQ(schedule->calendarUuid, "C-1");
    // The row has no exceptions and no color column; the list stays empty and the optional text
    // stays unset.
    EXPECT_TRUE(schedule->except.empty());
    EXPECT_FALSE(schedule->color);

    auto bare = SimpleODBCConverter::createSchedule(row({}));
    EXPECT_EQ(bare->created, ms(0)) << "a missing created column reads as 1970";
    EXPECT_EQ(bare->startTime, ms(0)) << "a missing start column reads as 1970";
}

// NULL columns must leave usable values behind: created stays at 1970 and isPublic() is false,
// with no error and no unset date.
TEST_F(RowConversionTest, CalendarKeepsCreationValuesUnderNull)
{
    // 0x100000003 is 2^32 + 3, or 4294967299, so its low 32 bits are 3. The kind code is narrowed
    // in this way, whereas the ids in the other tests must keep their high bits.
    auto calendar = SimpleODBCConverter::createCalendar(row({ { "id", 4 }, { "created", Value::null() },
        { "modified", Value(std::int64_t { 1000 }) }, { "is_primary", 1 }, { "display", 0 }, { "is_public", Value::null() },
        { "searchable", 1 }, { "pub_status_only", 0 }, { "title", "工作" }, { "color", "" },
        { "calendar_type", Value(std::int64_t { 0x100000003 }) }, { "access_type", 3 }, { "data_domain", "google" } }));
    EXPECT_EQ(calendar->ID, 4u);
    EXPECT_EQ(calendar->created, NSDate()) << "NULL created keeps 1970";
    EXPECT_EQ(calendar->modified, ms(1000));
    EXPECT_TRUE(calendar->isPrimary());
    EXPECT_FALSE(calendar->display);
    EXPECT_FALSE(calendar->isPublic());
    EXPECT_TRUE(calendar->isSearchable());
    EXPECT_EQ(calendar->title, "工作");
    // The row holds an empty color but no location, so the first comes out as empty text and the
    // second as unset.
    EXPECT_EQ(calendar->color, "");
    EXPECT_FALSE(calendar->location);
    EXPECT_EQ(calendar->calendarType, 3) << "a kind code keeps its low 32 bits";
    EXPECT_EQ(calendar->accessType, 3);
    EXPECT_EQ(calendar->dataDomain, "google");
}

// Sends a row through SQLite so that the column values have the types the database layer produces,
// not those chosen by a hand-written row. The same rules have to hold: 0 in repeat_stop_time is no
// stop time, and a NULL title is unset.
TEST_F(RowConversionTest, RowsReadFromSqliteConvert)
{
    SqliteDatabase database(testWorld().home() + "/rows.sqlite");
    ASSERT_TRUE(database.open());
    // The id is the value of kBeyond32Bits. SQLite keeps an INTEGER PRIMARY KEY as a 64-bit row
    // id, so it is stored whole and any loss would happen on the way back.
    ASSERT_TRUE(database.executeStatements(
        "CREATE TABLE schedule (id INTEGER PRIMARY KEY, title TEXT, start_time bigint, repeat_stop_time bigint,"
        " allday_event tinyint, repeat_type int);"
        "INSERT INTO schedule VALUES (8589934597, NULL, 1367371800000, 0, 1, 7);"));
    auto result = database.executeQuery("SELECT * FROM schedule");
    // The dictionary can be taken only once next() has moved to the row, and the ASSERT ends the
    // test if there is none.
    ASSERT_TRUE(result.next());
    auto schedule = SimpleODBCConverter::createSchedule(result.resultDictionary());
    EXPECT_EQ(schedule->ID, 8589934597u);
    EXPECT_FALSE(schedule->title);
    EXPECT_EQ(schedule->startTime, ms(1367371800000));
    EXPECT_FALSE(schedule->repeatStopTime);
    EXPECT_TRUE(schedule->allDayEvent);
    EXPECT_EQ(schedule->repeatType, 7);
    EXPECT_FALSE(schedule->uuid) << "a column the query did not select";
}

// Covers the smaller records in one go. The point to watch is that NULL in a created column has no
// common meaning: an alarm keeps the moment it was made, while an exception gets 1970.
TEST_F(RowConversionTest, ChildRecordsAndLightRecords)
{
    // Taken before the alarm is made and compared with its creation time for equality, so the test
    // needs a clock that stands still between the two.
    NSDate now = NSDate::date();
    auto alarm = SimpleODBCConverter::createAlarm(row({ { "id", 2 }, { "created", Value::null() }, { "modified", 5000 },
        { "sync_state", "D" }, { "schedule_id", Value(kBeyond32Bits) }, { "user_id", 0 }, { "alarm_id", 7 },
        { "before_minutes", 1440 }, { "next_alarm", 86400000 }, { "way", 3 } }));
    EXPECT_EQ(alarm->created, now) << "a NULL creation time keeps the moment the record was made";
    EXPECT_EQ(alarm->modified, ms(5000));
    EXPECT_EQ(alarm->syncState, "D");
    EXPECT_EQ(alarm->scheduleId, static_cast<std::uint64_t>(kBeyond32Bits));
    EXPECT_EQ(alarm->alarmId, 7u);
    EXPECT_EQ(alarm->beforeMinutes, 1440);
    EXPECT_EQ(alarm->nextAlarm, ms(86400000));
    EXPECT_EQ(alarm->way, 0) << "way is not a column";

    // 1367337600000 is 00:00 on 2013-05-01 in Beijing. sync_state is absent from the row and stays
    // unset.
    auto except = SimpleODBCConverter::createScheduleExcept(
        row({ { "id", 1 }, { "schedule_id", 9 }, { "except_date", 1367337600000 }, { "created", Value::null() } }));
    EXPECT_EQ(except->scheduleId, 9u);
    EXPECT_EQ(except->exceptDate, ms(1367337600000));
    EXPECT_EQ(except->created, ms(0));
    EXPECT_FALSE(except->syncState);

    auto share = SimpleODBCConverter::createScheduleShare(row({ { "id", 1 }, { "schedule_id", 9 },
        { "fullname", "小王" }, { "mobile", Value::null() }, { "send_state", "S" }, { "sync_state", "N" } }));
    EXPECT_EQ(share->fullname, "小王");
    EXPECT_FALSE(share->mobile);
    EXPECT_EQ(share->sendState, "S");
    EXPECT_EQ(share->syncState, "N");

    // user_id is in the row only to show that it is not copied: the record's own id comes from id,
    // and userIdAtServer stays 0.
    auto user = SimpleODBCConverter::createUser(row({ { "id", 3 }, { "user_id", 99 }, { "username", "amy" } }));
    EXPECT_EQ(user->ID, 3u);
    EXPECT_EQ(user->username, "amy");
    EXPECT_EQ(user->userIdAtServer, 0u) << "the server id is read by the user queries";

    auto expander = SimpleODBCConverter::createScheduleExpander(row({ { "id", Value(kBeyond32Bits) },
        { "expand_to_date", 1000 }, { "is_done", 1 }, { "instance_count", 730 }, { "schedule_id", 12 } }));
    EXPECT_EQ(expander->ID, kBeyond32Bits) << "row ids keep 64 bits";
    EXPECT_EQ(expander->expandToDate, ms(1000));
    EXPECT_TRUE(expander->isDone);
    EXPECT_EQ(expander->instanceCount, 730);
    EXPECT_EQ(expander->scheduleId, 12u);

    // A NULL duration comes out as 0, whereas the NULL timezone of the next record stays unset.
    auto occurrence = SimpleODBCConverter::createScheduleWithOnlyDate(
        row({ { "id", 12 }, { "start_time", 2000 }, { "duration", Value::null() } }));
    EXPECT_EQ(occurrence->ID, 12u);
    EXPECT_EQ(occurrence->startTime, ms(2000));
    EXPECT_EQ(occurrence->duration, 0);

    auto repeat = SimpleODBCConverter::createScheduleWithOnlyRepeat(row({ { "id", 12 }, { "start_time", 2000 },
        { "repeat_type", 7 }, { "repeat_day", "MON:WED:FRI" }, { "repeat_frequency", 1 }, { "timezone", Value::null() } }));
    EXPECT_EQ(repeat->repeatType, 7);
    EXPECT_EQ(repeat->repeatDay, "MON:WED:FRI");
    EXPECT_EQ(repeat->repeatFrequency, 1);
    EXPECT_FALSE(repeat->timezone);
}

// The two cases swap which columns are NULL, so that folder, tags and deadline are each seen both
// with and without a value. The remaining columns are the same in both.
TEST_F(RowConversionTest, NotesKeepTheirEpochDatesAndFolderUnderNull)
{
    struct Case {
        const char* name;
        Value folder;
        Value tags;
        Value deadline;
        // A plain number, not an optional: a note without a folder has folder 0, and callers
        // cannot tell a stored 0 from NULL.
        std::uint64_t expectedFolder;
        OptionalText expectedTags;
        // Optional, yet a NULL deadline is expected as NSDate() and not as std::nullopt. The field
        // is then set, to 1970, just like finishTime below.
        OptionalDate expectedDeadline;
    };
    const Case cases[] = {
        { "NULL tags, folder 7", Value(7), Value::null(), Value(86400000), 7, std::nullopt, ms(86400000) },
        { "NULL folder keeps 0", Value::null(), Value("家"), Value::null(), 0, "家", NSDate() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = SimpleODBCConverter::createNote(row({ { "id", 1 }, { "owner_id", Value(kBeyond32Bits) },
            { "folder_id", c.folder }, { "tags", c.tags }, { "deadline", c.deadline }, { "seq", 3 },
            { "finish_time", Value::null() }, { "title", "买菜" }, { "state", 1 }, { "priority", 1 },
            { "uuid", "N-1" }, { "sync_state", Value::null() } }));
        EXPECT_EQ(note->folderId, c.expectedFolder);
        EXPECT_EQ(note->tags, c.expectedTags);
        EXPECT_EQ(note->deadline, c.expectedDeadline);
        EXPECT_EQ(note->finishTime, NSDate());
        EXPECT_EQ(note->seq, 3);
        EXPECT_EQ(note->ownerId, static_cast<std::uint64_t>(kBeyond32Bits));
        EXPECT_EQ(note->title, "买菜");
        EXPECT_EQ(note->state, 1);
        EXPECT_EQ(note->priority, 1);
        EXPECT_EQ(note->uuid, "N-1");
        EXPECT_FALSE(note->syncState);
    }
}

// An old note holds its tags and content in one text with "::" between them. Both fields are
// filled only when the text has exactly two pieces, so "a::b" gives tags a and content b. Of the
// three pieces in "a::b::c" only the first is kept, as content, and the tags stay unset. Text
// without a separator is content as a whole.
TEST_F(RowConversionTest, OldNoteTextSplitsIntoTagsAndContent)
{
    struct Case {
        const char* name;
        Value text;
        OptionalText tags;
        OptionalText content;
    };
    const Case cases[] = {
        { "two words", Value("a::b"), "a", "b" },
        { "two separators", Value("a::b::c"), std::nullopt, "a" },
        { "no separator", Value("只有内容"), std::nullopt, "只有内容" },
        { "NULL", Value::null(), std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // pid becomes folderId and oid becomes orderId; the parent id must keep its 64 bits.
        auto note = SimpleODBCConverter::createOldNote(
            row({ { "id", 5 }, { "note", c.text }, { "pid", Value(kBeyond32Bits) }, { "oid", 2 } }));
        EXPECT_EQ(note->tags, c.tags);
        EXPECT_EQ(note->content, c.content);
        EXPECT_EQ(note->ID, 5u);
        EXPECT_EQ(note->folderId, static_cast<std::uint64_t>(kBeyond32Bits));
        EXPECT_EQ(note->orderId, 2);
    }
}

TEST_F(RowConversionTest, OldNoteFolderLogsNothingOfItsRow)
{
    // Has to exist before the first conversion, since it is there to catch what that conversion
    // logs.
    LogCapture log;
    auto folder = SimpleODBCConverter::createOldNoteFolder(row({ { "id", 4 }, { "order_id", 6 },
        { "created", 1000 }, { "title", "私人" }, { "passwd", "s3cret-pass" }, { "icon", "lock.png" } }));
    // Checked straight after the first conversion, so a line logged there is not confused with one
    // from the second. The last check in the test then looks at the log of both.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(folder->ID, 4u);
    EXPECT_EQ(folder->orderId, 6);
    EXPECT_EQ(folder->created, ms(1000));
    EXPECT_EQ(folder->title, "私人");
    EXPECT_EQ(folder->password, "s3cret-pass");
    EXPECT_EQ(folder->icon, "lock.png");

    // Here oid stands in for order_id. The absent created column leaves the date unset, unlike in
    // createSchedule, where it reads as 1970.
    auto older = SimpleODBCConverter::createOldNoteFolder(row({ { "id", 4 }, { "oid", 2 }, { "passwd", Value::null() } }));
    EXPECT_EQ(older->orderId, 2) << "the older layout's order column";
    EXPECT_FALSE(older->created);
    EXPECT_FALSE(older->password);
    EXPECT_FALSE(log.contains("s3cret"));
}

// The type column decides how the same kind of date text is read, so the lunar and solar cases
// share one row layout and differ only in type and sdate.
TEST_F(RowConversionTest, OldSchedulesReadSolarAndLunarDates)
{
    struct Case {
        const char* name;
        const char* type;
        const char* start;
        OptionalDate expected;
    };
    // As a lunar date, "2013-01-01" means day 1 of month 1, which falls 40 days after the solar
    // date written with the same digits. Without a time it gives 00:00 in Beijing; the 08:30 case
    // is 30600000 ms later, which is 8.5 hours. Text too short to hold a full date gives no date
    // at all.
    const Case cases[] = {
        // 2013-02-10 is the first day of the first lunar month of 2013.
        { "lunar new year at 08:30", "lunar", "2013-01-01 08:30", dateFromMilliSecond(1360456200000) },
        { "lunar date without a time", "lunar", "2013-01-01", dateFromMilliSecond(1360425600000) },
        { "lunar date too short", "lunar", "2013-1", std::nullopt },
        { "solar date and time", "solar", "2013-05-01 09:30", dateFromMilliSecond(1367371800000) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern columns are texts, and an empty one leaves its field unset. That differs
        // from createSchedule, which keeps an empty description as empty text.
        auto schedule = SimpleODBCConverter::createOldSchedule(row({ { "sid", 1 }, { "cid", 2 }, { "uid", 3 },
            { "type", c.type }, { "sdate", c.start }, { "edate", Value::null() }, { "allday", 1 }, { "elen", 60 },
            { "flag", 1 }, { "min", "30" }, { "hour", "8" }, { "dom", "" }, { "dow", "1" }, { "note", "旧" } }));
        EXPECT_EQ(schedule->sdate, c.expected);
        EXPECT_FALSE(schedule->edate);
        EXPECT_EQ(schedule->sid, 1u);
        EXPECT_EQ(schedule->uid, 3u);
        EXPECT_TRUE(schedule->allday);
        EXPECT_EQ(schedule->elen, 60);
        EXPECT_EQ(schedule->min, "30");
        EXPECT_FALSE(schedule->dom) << "an empty pattern text is not set";
        EXPECT_EQ(schedule->dow, "1");
        EXPECT_EQ(schedule->note, "旧");
    }
    auto untyped = SimpleODBCConverter::createOldSchedule(row({ { "sdate", "2013-05-01" } }));
    EXPECT_FALSE(untyped->sdate) << "dates are read only for a typed schedule";

    // The id may come from cid or from id, as the two conversions here and below show. A NULL
    // public column leaves the calendar public and only 0 turns that off, while createCalendar
    // gives a calendar that is not public for a NULL is_public.
    auto calendar = SimpleODBCConverter::createOldCalendar(
        row({ { "cid", 7 }, { "cname", "旧日历" }, { "desc", "d" }, { "public", 0 }, { "iname", "a.png" } }));
    EXPECT_EQ(calendar->ID, 7u);
    EXPECT_EQ(calendar->title, "旧日历");
    EXPECT_FALSE(calendar->isPublic());
    EXPECT_EQ(calendar->imageName, "a.png");
    EXPECT_EQ(SimpleODBCConverter::createOldCalendar(row({ { "id", 8 } }))->ID, 8u);
    EXPECT_TRUE(SimpleODBCConverter::createOldCalendar(row({ { "public", Value::null() } }))->isPublic());
}

// Gives the large id to a different column in each of three records, because each is read by its
// own function and could be narrowed on its own.
TEST_F(RowConversionTest, PluginRecordsKeepIdsBeyond32Bits)
{
    auto car = SimpleODBCConverter::createCarInformation(row({ { "id", Value(kBeyond32Bits) }, { "created", 1000 },
        { "modified", Value::null() }, { "license_plates", "京A12345" }, { "description", "我的车" },
        { "owner_id", 5 }, { "icon_id", 2 }, { "show_in_calendar", 1 }, { "only_today", 0 } }));
    EXPECT_EQ(car->carId, kBeyond32Bits);
    EXPECT_EQ(car->created, ms(1000));
    EXPECT_EQ(car->modified, NSDate::date()) << "NULL keeps the creation value";
    EXPECT_EQ(car->licensePlates, "京A12345");
    EXPECT_EQ(car->iconId, 2);
    EXPECT_TRUE(car->showInCalendar);
    EXPECT_TRUE(car->alarms.empty());

    // plugin_id is what birthdayId() returns. The row also sets plugin to 1, so the 0 expected
    // below shows that the column was ignored and not merely absent.
    auto birthdayAlarm = SimpleODBCConverter::createBirthdayAlarm(row({ { "id", 1 }, { "plugin_id", Value(kBeyond32Bits) },
        { "owner_id", 9 }, { "alarm_id", 2 }, { "before_minutes", 1440 }, { "plugin", 1 }, { "sync_state", "O" } }));
    EXPECT_EQ(birthdayAlarm->birthdayId(), kBeyond32Bits);
    EXPECT_EQ(birthdayAlarm->userId, 9u);
    EXPECT_EQ(birthdayAlarm->plugin, 0) << "the birthday form does not read the plug-in number";
    EXPECT_EQ(birthdayAlarm->syncState, "O");

    // Unlike the birthday form, this one does take the plugin column. The NULL alarm_id comes out
    // as 0.
    auto pluginAlarm = SimpleODBCConverter::createPluginAlarm(
        row({ { "id", 1 }, { "plugin_id", 4 }, { "plugin", 2 }, { "next_alarm", 60000 }, { "alarm_id", Value::null() } }));
    EXPECT_EQ(pluginAlarm->idInPlugin, 4);
    EXPECT_EQ(pluginAlarm->plugin, 2);
    EXPECT_EQ(pluginAlarm->nextAlarm, ms(60000));
    EXPECT_EQ(pluginAlarm->alarmId, 0);

    auto except = SimpleODBCConverter::createTrailNumberLimitExcept(
        row({ { "id", 3 }, { "case_id", Value(kBeyond32Bits) }, { "except_date", 86400000 } }));
    EXPECT_EQ(except->limitCaseId, static_cast<std::uint64_t>(kBeyond32Bits)) << "no longer cut to 32 bits";
    EXPECT_EQ(except->exceptDate, ms(86400000));

    // The content splits at "-" into 1:6, 2:7, 3, 4:9:1 and 5:0. Only pieces of exactly two
    // numbers are kept, so 3 and 4:9:1 drop out. contentInString() joins what is left, which means
    // the text it gives can be shorter than the stored one.
    auto rule = SimpleODBCConverter::createTrailNumberLimitCase(row({ { "id", 6 }, { "start_time", 0 },
        { "end_time", 1000 }, { "content", "1:6-2:7-3-4:9:1-5:0" }, { "case_type", 7 }, { "uuid", "R-1" } }));
    EXPECT_EQ(rule->caseId, 6);
    EXPECT_EQ(rule->content, (std::vector<std::vector<std::int32_t>> { { 1, 6 }, { 2, 7 }, { 5, 0 } }));
    EXPECT_EQ(rule->contentInString(), "1:6-2:7-5:0");
    EXPECT_EQ(rule->caseType, 7);
    // NULL content gives no text at all, which is not the same as an empty text.
    EXPECT_FALSE(SimpleODBCConverter::createTrailNumberLimitCase(row({ { "content", Value::null() } }))->contentInString());
}

// The largest part concerns how a stored birth instant is turned back into a calendar date that
// stays the same wherever the device is.
TEST_F(RowConversionTest, BirthdaysConstellationsAndSafePeriods)
{
    auto base = SimpleODBCConverter::createBirthdayBase(row({ { "id", 2 }, { "name", "妈妈" }, { "calendar_type", "L" },
        { "birthday", 1000 }, { "next_birthday", 2000 }, { "ignore_year", 1 } }));
    EXPECT_EQ(base->name, "妈妈");
    EXPECT_FALSE(base->isSolar());
    EXPECT_EQ(base->birthdayDateTime, startOfLocalDay({ 1970, 1, 1 })) << "1 s after 1970 is 1970-01-01 in Beijing";
    // The stored next birthday is a moment of the zone and year it was
    // written in; the record's is computed again from the date.
    EXPECT_NE(base->nextBirthdayDateTime, ms(2000));
    EXPECT_EQ(base->nextBirthdayDateTime, base->calculateNextBirthday());
    EXPECT_TRUE(base->ignoreYear);

    // The row's birth instant names a date, written at 00:00 of it in the
    // writer's zone (Beijing's for this program); it is read as that date's
    // midnight in the zone the device is in, whatever zone that is. Without
    // the row's month and day the instant is read at UTC+13:45; with them
    // the date is the writer's own, from UTC-11 and UTC+14 too.
    struct BirthCase {
        const char* name;
        std::int64_t stored;
        // Unset makes the row's month and day NULL, which leaves the instant as the only source of
        // the date.
        std::optional<std::pair<int, int>> monthDay;
        const char* type;
        // Kept as a calendar date and not as an instant, because its midnight is a different
        // moment in each zone of the loop.
        GregorianDay date;
    };
    // For a lunar birthday the row's month and day are lunar ones. The result is dereferenced
    // unchecked, so the date must be one the lunar calendar covers.
    const auto lunarOf = [](const GregorianDay& day) {
        const auto lunar = LunarCalendar::lunarDateOfDay(day);
        return std::pair { lunar->month, lunar->day };
    };
    // At UTC+13:45 Beijing's 16:00 UTC on the 23rd becomes 05:45 on the 24th. Honolulu's 10:00 UTC
    // becomes 23:45, still the 24th, and 346500899999 is that day's last millisecond. Pago Pago's
    // 11:00 UTC becomes 00:45 on the 25th; with month 12 and day 24 in the row the date is the
    // 24th again. Kiritimati goes the other way: its instant reads as 19 December 1996, and the
    // lunar month and day move it to the 20th. Month 6, day 1 fits no nearby day, so the instant's
    // date stands.
    const BirthCase births[] = {
        { "00:00 Beijing", 346435200000, std::nullopt, "S", { 1980, 12, 24 } },
        { "00:00 New York, from an earlier build", 346482000000, std::nullopt, "S", { 1980, 12, 24 } },
        { "00:00 Tokyo, from an earlier build", 346431600000, std::nullopt, "S", { 1980, 12, 24 } },
        { "00:00 Honolulu (UTC-10)", 346500000000, std::nullopt, "S", { 1980, 12, 24 } },
        { "the last millisecond read as the date", 346500899999, std::nullopt, "S", { 1980, 12, 24 } },
        { "29 February, 00:00 Beijing", 446832000000, std::nullopt, "S", { 1984, 2, 29 } },
        { "00:00 Pago Pago (UTC-11) without its month and day", 346503600000, std::nullopt, "S",
            { 1980, 12, 25 } },
        { "00:00 Pago Pago (UTC-11)", 346503600000, std::pair { 12, 24 }, "S", { 1980, 12, 24 } },
        { "00:00 Kiritimati (UTC+14), lunar", 850989600000, lunarOf({ 1996, 12, 20 }), "L", { 1996, 12, 20 } },
        { "a month and day that fit no day near", 346435200000, std::pair { 6, 1 }, "S", { 1980, 12, 24 } },
    };
    const std::string zoneBefore = world().timeZone();
    // Each row is converted again in each zone, since the same stored number has to give the same
    // date in all of them.
    for (const char* zone : test::kDateZones) {
        world().setTimeZone(zone);
        for (const auto& c : births) {
            SCOPED_TRACE(std::string(c.name) + " read in " + zone);
            auto read = SimpleODBCConverter::createBirthdayBase(row({ { "birthday", Value(c.stored) },
                { "calendar_type", c.type }, { "month", c.monthDay ? Value(c.monthDay->first) : Value::null() },
                { "day", c.monthDay ? Value(c.monthDay->second) : Value::null() } }));
            ASSERT_TRUE(read->birthdayDateTime);
            // The expected midnight is worked out after setTimeZone, so both sides use the zone of
            // this round. The next check turns the moment back into a date to show that the day
            // did not slip.
            EXPECT_EQ(*read->birthdayDateTime, startOfLocalDay(c.date));
            EXPECT_EQ(localDayOf(*read->birthdayDateTime), c.date);
        }
    }
    // Puts back the zone the test began with, so that the records below are not converted in the
    // last zone of the list.
    world().setTimeZone(zoneBefore);

    auto birthday = SimpleODBCConverter::createBirthday(row({ { "id", 2 }, { "calendar_type", Value::null() },
        { "constellation", 5 }, { "gender", "女" }, { "mobile", "13800000000" }, { "uuid", "B-1" },
        { "owner_id", 8 }, { "sync_state", "U" }, { "show_in_calendar", 1 }, { "only_today", 1 } }));
    EXPECT_EQ(birthday->calendarType, "S") << "NULL keeps a new birthday's solar type";
    EXPECT_EQ(birthday->constellation, 5);
    EXPECT_EQ(birthday->gender, "女");
    EXPECT_EQ(birthday->uuid, "B-1");
    EXPECT_EQ(birthday->syncState, "U");
    EXPECT_TRUE(birthday->showOnlyAtToday);
    // A new birthday already carries one reminder even though the row mentions none.
    ASSERT_EQ(birthday->alarms.size(), 1u) << "the reminders are read by the store afterwards";

    auto person = SimpleODBCConverter::createConstellation(row({ { "id", 3 }, { "name", "小李" },
        { "xingzuo", "baiyang" }, { "birthday", "1990-04-01" }, { "show", 1 }, { "userid", 77 }, { "sex", 1 },
        { "flag", Value::null() } }));
    EXPECT_EQ(person->xingzuo, "baiyang");
    EXPECT_TRUE(person->show);
    EXPECT_EQ(person->userId, 77u);
    EXPECT_FALSE(person->flag);

    // The row's description column fills the record's name.
    auto settings = SimpleODBCConverter::createSafePeriod(row({ { "id", 1 }, { "description", "周期" },
        { "menstrual_cycle", 28 }, { "menstrual_period", 5 }, { "last_menstrual_date", 86400000 },
        { "show_in_calendar", 1 }, { "only_today", 0 } }));
    EXPECT_EQ(settings->name, "周期");
    EXPECT_EQ(settings->daysOfMenstrualCycle, 28);
    EXPECT_EQ(settings->daysOfMenstrualPeriod, 5);
    EXPECT_EQ(settings->lastMenstrualDate, ms(86400000));
    EXPECT_TRUE(settings->showInCalendar);
}

// Columns find their fields by name without regard to case: ID, id and Id all fill ID, and
// databasename fills databaseName. A column without a matching field, such as extra, is passed
// over and must not upset the others.
TEST_F(RowConversionTest, FestivalRowsFillByName)
{
    // 2012-12-31 16:00 UTC is the start of 2013-01-01 in Beijing.
    auto item = SimpleODBCConverter::createFestivalItem(row({ { "ID", 3 }, { "name", "元旦" },
        { "time", Value(std::int64_t { 1356969600000 }) }, { "cat_id", 2 }, { "desc_id", Value::null() },
        { "extra", "ignored" } }));
    EXPECT_EQ(item->ID, 3);
    EXPECT_EQ(item->name, "元旦");
    EXPECT_EQ(item->time, ms(1356969600000));
    EXPECT_EQ(item->cat_id, 2);
    EXPECT_EQ(item->desc_id, 0) << "NULL leaves the starting value";

    auto detail = SimpleODBCConverter::createFestivalDetail(row({ { "id", 9 }, { "desc", "新年" }, { "url", "u" } }));
    EXPECT_EQ(detail->ID, 9) << "a lower-case id column still fills ID";
    EXPECT_EQ(detail->desc, "新年");

    auto category = SimpleODBCConverter::createFestivalCategory(row({ { "Id", Value(kBeyond32Bits) },
        { "name", "节日包" }, { "databasename", "f.sqlite" }, { "showInCalendar", 1 }, { "label", Value::null() } }));
    EXPECT_EQ(category->ID, kBeyond32Bits);
    EXPECT_EQ(category->databaseName, "f.sqlite");
    EXPECT_TRUE(category->showInCalendar);
    EXPECT_FALSE(category->label);
    // The row has no created column, so the record keeps the current moment; the equality again
    // needs a clock that does not move.
    EXPECT_EQ(category->created, NSDate::date());
}

}
}
