/*
 * Checks how friend schedules and friends are turned into JSON or dictionaries and back, how two
 * schedules are compared, and how received schedules are held in memory. The fixture's written()
 * runs a schedule through the manager's writer and parses the result, while read() feeds JSON text
 * to the manager's reader. The two forms are not mirror images: the start time is written as a
 * local date text but read as milliseconds. A round trip therefore has to replace that one value
 * in between.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "social/FriendsManager.h"
#include "social/WeiboFriend.h"
#include "tests/support/Dates.h"
#include "tests/support/TestWorld.h"

#include <functional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::localTime;

// Copies the characters byte for byte, so UTF-8 text keeps its encoding and no terminating zero is
// added.
Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

class FriendScheduleFormTest : public test::WorldTest {
protected:
    // Output that does not parse becomes a null Value, so the caller's check for a dictionary
    // fails in place of a crash.
    Value written(const Schedule& schedule) const
    {
        return Value::fromJson(m_manager.createJsonData(schedule)).value_or(Value());
    }
    // Text that is not JSON reaches the reader as a null Value. The cases here are all valid JSON,
    // so each checks the reader and not the parser.
    std::shared_ptr<Schedule> read(const std::string& json) const
    {
        return m_manager.parseOneSchedule(Value::fromJson(json).value_or(Value()));
    }

    FriendsManager m_manager;
};

TEST_F(FriendScheduleFormTest, TheWriterPutsEveryValueAsText)
{
    // A case shapes a new schedule, then names the key and text pairs that must be written and the
    // keys that must be left out.
    struct Case {
        std::string name;
        std::function<void(Schedule&)> shape;
        std::vector<std::pair<std::string, std::string>> has;
        std::vector<std::string> lacks;
    };
    // A new schedule shows the writer's two ways with unset fields. Numbers and the rule lists
    // repeatDay, repeatWeekNumber, repeatMonth, repeatMonthDay and repeatYearDay are written as
    // "0", while an unset title, start, stop time, place, description or uuid gives no key, and
    // neither do an empty alarm list or a zero server id.
    const std::vector<Case> cases {
        { "a new schedule", [](Schedule&) { },
            { { "calendarType", "S" }, { "duration", "0" }, { "alldayEvent", "0" }, { "repeatType", "0" },
                { "repeatCount", "0" }, { "repeatFrequency", "0" }, { "repeatDay", "0" }, { "repeatWeekNumber", "0" },
                { "repeatMonth", "0" }, { "repeatMonthDay", "0" }, { "repeatYearDay", "0" } },
            { "scheduleId", "startTime", "schTitle", "repeatStopTime", "location", "description", "uuid", "alarm",
                "repeatFinished" } },
        { "a server id", [](Schedule& s) { s.serverID = 42; }, { { "scheduleId", "42" } }, {} },
        { "an all-day schedule starts at local midnight",
            [](Schedule& s) {
                s.allDayEvent = true;
                // Times are written in local time down to the minute, so midnight on 3 May comes
                // out as "2012-05-03 00:00".
                s.startTime = localTime(2012, 5, 3);
                s.duration = 86400;
            },
            { { "alldayEvent", "1" }, { "startTime", "2012-05-03 00:00" }, { "duration", "86400" } }, {} },
        { "texts, rules and alarms",
            [](Schedule& s) {
                s.title = "周会";
                s.calendarType = "L";
                s.repeatType = 7;
                s.repeatDay = "MON:WED";
                s.repeatStopTime = localTime(2012, 6, 30, 23, 59);
                s.uuid = "u-1";
                // The alarms are joined with commas into one text, "10,30", whereas the weekday
                // list above is passed on with its colons as it stands.
                s.alarmString = { "10", "30" };
            },
            { { "schTitle", "周会" }, { "calendarType", "L" }, { "repeatType", "7" }, { "repeatDay", "MON:WED" },
                { "repeatStopTime", "2012-06-30 23:59" }, { "uuid", "u-1" }, { "alarm", "10,30" } },
            {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Schedule schedule;
        c.shape(schedule);
        Value json = written(schedule);
        // The loop below goes through the dictionary's contents, so the test has to stop here if
        // the writer gave something else.
        ASSERT_TRUE(json.isDictionary());
        // Numbers and flags count as well: 42 has to be written as the text "42", not as a JSON
        // number.
        for (const auto& [key, value] : *json.dictionary())
            EXPECT_TRUE(value.isText()) << key;
        for (const auto& [key, value] : c.has)
            EXPECT_EQ(json[key].stringValue(), value) << key;
        for (const auto& key : c.lacks)
            EXPECT_FALSE(json.contains(key)) << key;
    }
}

// A stop time is accepted by its length. "2012-06-30" has 10 characters and means midnight, and
// "2012-06-30 18:45" has 16 and keeps its time. "2012-6-30" with 9 characters and the form with
// seconds with 19 leave the stop time unset.
TEST_F(FriendScheduleFormTest, TheReaderTakesMillisecondsLenientFlagsAndStopTimesByPosition)
{
    struct Case {
        std::string name;
        std::string json;
        std::function<void(const Schedule&)> check;
    };
    // The repeat-finished flag is read leniently. Booleans, numbers and texts are taken; in a
    // text, leading spaces, a plus sign and zeros are passed over, so "  +007" is true because of
    // the 7 and "000" is false. "Yes" is true and "no" is false.
    const std::vector<Case> cases {
        { "numbers and texts",
            R"({"scheduleId":9000000001,"startTime":1336008600000,"schTitle":"周会","duration":3600,"alldayEvent":1,)"
            R"("repeatType":7,"repeatDay":"MON","uuid":"u-1","calendarType":"S"})",
            [](const Schedule& s) {
                // This id is above 4294967295, the largest 32-bit value, so it would be cut if it
                // passed through a 32-bit integer.
                EXPECT_EQ(s.serverID, 9000000001ULL);
                // 1336008600000 milliseconds are 01:30 UTC on 3 May 2012. The expected 09:30 shows
                // that the tests run with a local time eight hours ahead of UTC.
                EXPECT_EQ(s.startTime, localTime(2012, 5, 3, 9, 30));
                EXPECT_EQ(s.title, "周会");
                EXPECT_EQ(s.duration, 3600);
                EXPECT_TRUE(s.allDayEvent);
                EXPECT_EQ(s.repeatType, 7);
                EXPECT_EQ(s.repeatDay, "MON");
                EXPECT_EQ(s.uuid, "u-1");
                // The scheduleId of the server goes into serverID. The local row id is a separate
                // field and stays 0 for a schedule that was just read.
                EXPECT_EQ(s.ID, 0u);
            } },
        { "missing keys keep a new schedule's values", R"({})",
            [](const Schedule& s) {
                // The optional fields stay unset, which differs from holding an empty text or a
                // zero time.
                EXPECT_FALSE(s.startTime);
                EXPECT_FALSE(s.title);
                EXPECT_FALSE(s.repeatStopTime);
                EXPECT_TRUE(s.alarmString.empty());
            } },
        { "a date-only stop time is midnight", R"({"repeatStopTime":"2012-06-30"})",
            [](const Schedule& s) { EXPECT_EQ(s.repeatStopTime, localTime(2012, 6, 30)); } },
        { "a stop time with hour and minute", R"({"repeatStopTime":"2012-06-30 18:45"})",
            [](const Schedule& s) { EXPECT_EQ(s.repeatStopTime, localTime(2012, 6, 30, 18, 45)); } },
        { "a stop time of another length is none", R"({"repeatStopTime":"2012-6-30"})",
            [](const Schedule& s) { EXPECT_FALSE(s.repeatStopTime); } },
        { "a stop time with seconds is none", R"({"repeatStopTime":"2012-06-30 18:45:10"})",
            [](const Schedule& s) { EXPECT_FALSE(s.repeatStopTime); } },
        { "repeat finished as a boolean", R"({"repeatFinished":true})",
            [](const Schedule& s) { EXPECT_TRUE(s.repeatFinished); } },
        { "repeat finished as zero", R"({"repeatFinished":0})", [](const Schedule& s) { EXPECT_FALSE(s.repeatFinished); } },
        { "repeat finished as a padded signed text", R"({"repeatFinished":"  +007"})",
            [](const Schedule& s) { EXPECT_TRUE(s.repeatFinished); } },
        { "repeat finished as yes", R"({"repeatFinished":"Yes"})", [](const Schedule& s) { EXPECT_TRUE(s.repeatFinished); } },
        { "repeat finished as no", R"({"repeatFinished":"no"})", [](const Schedule& s) { EXPECT_FALSE(s.repeatFinished); } },
        { "repeat finished as zeros", R"({"repeatFinished":"000"})",
            [](const Schedule& s) { EXPECT_FALSE(s.repeatFinished); } },
        { "alarms with a trailing comma", R"({"alarm":"10,30,"})",
            [](const Schedule& s) { EXPECT_EQ(s.alarmString, (std::vector<std::string> { "10", "30" })); } },
        { "null values count as absent", R"({"schTitle":null,"startTime":null})",
            [](const Schedule& s) {
                // A JSON null must leave the field unset, just as a missing key does.
                EXPECT_FALSE(s.title);
                EXPECT_FALSE(s.startTime);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = read(c.json);
        ASSERT_TRUE(schedule);
        c.check(*schedule);
    }
}

TEST_F(FriendScheduleFormTest, AWrittenScheduleReadsBackWithTheSameValues)
{
    Schedule schedule;
    schedule.serverID = 77;
    schedule.title = "周会";
    schedule.startTime = localTime(2012, 5, 3, 9, 30);
    schedule.duration = 3600;
    schedule.repeatType = 31;
    schedule.repeatFrequency = 1;
    schedule.repeatMonthDay = "3";
    schedule.repeatStopTime = localTime(2012, 12, 3, 9, 30);
    schedule.location = "三楼";
    schedule.uuid = "u-1";
    schedule.alarmString = { "0", "1440" };
    schedule.calendarType = "S";
    // The writer puts "0" for these four when they are unset, and the reader would bring that text
    // back. They are set to "0" beforehand, because the comparison tells an unset field from a
    // text.
    for (auto field : { &Schedule::repeatDay, &Schedule::repeatWeekNumber, &Schedule::repeatMonth, &Schedule::repeatYearDay })
        schedule.*field = "0";
    Value json = written(schedule);
    // The reader takes the start in milliseconds, the writer gives a text.
    json.set("startTime", Value(toMilliSecond(*schedule.startTime)));
    auto back = m_manager.parseOneSchedule(json);
    EXPECT_TRUE(m_manager.isSameValues(schedule, *back));
    // The server id takes no part in the comparison above, so it needs a check of its own.
    EXPECT_EQ(back->serverID, 77u);
}

// Empty pieces at the start and between two commas are kept, so "10,,30" gives three pieces. A
// comma at the very end adds no empty piece, and an empty text gives an empty list and not a list
// with one empty text.
TEST_F(FriendScheduleFormTest, TheAlarmTextIsCutAtEveryComma)
{
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases {
        { "10,30", { "10", "30" } },
        { "10,30,", { "10", "30" } },
        { "10,,30", { "10", "", "30" } },
        { ",10", { "", "10" } },
        { "15", { "15" } },
        { "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FriendsManager::splitStr(c.text, ";"), c.pieces);
    }
}

TEST_F(FriendScheduleFormTest, TheComparisonLooksAtTheKeptFieldsOnly)
{
    // Both schedules of a case start as equal copies. Each gets its own change, and the comparison
    // is then run in both directions, as its answer may depend on the order.
    struct Case {
        std::string name;
        std::function<void(Schedule&)> shapeA;
        std::function<void(Schedule&)> shapeB;
        bool same;
        // The alarm lists are compared one way: each text of the first is
        // looked for in the second.
        bool sameReversed;
    };
    auto none = [](Schedule&) { };
    // For alarms the list lengths must match first: (30) against (30, 60) differs although 30 is
    // found in both. With equal lengths each text of the first list is looked up in the second, so
    // (30, 30) matches (30, 60), but the other way round 60 is not found. The uuid, the server id
    // and the colour are passed over, while the local row id counts. An unset title is not the
    // same as an empty one.
    const std::vector<Case> cases {
        { "alarms (30, 30) and (30, 60)", [](Schedule& s) { s.alarmString = { "30", "30" }; },
            [](Schedule& s) { s.alarmString = { "30", "60" }; }, true, false },
        { "alarms (30, 60) and (60, 30)", [](Schedule& s) { s.alarmString = { "30", "60" }; },
            [](Schedule& s) { s.alarmString = { "60", "30" }; }, true, true },
        { "alarms (30) and (30, 60)", [](Schedule& s) { s.alarmString = { "30" }; },
            [](Schedule& s) { s.alarmString = { "30", "60" }; }, false, false },
        { "alarms (30, 60) and (30, 10)", [](Schedule& s) { s.alarmString = { "30", "60" }; },
            [](Schedule& s) { s.alarmString = { "30", "10" }; }, false, false },
        { "only the uuid differs", none, [](Schedule& s) { s.uuid = "other"; }, true, true },
        { "only the server id differs", none, [](Schedule& s) { s.serverID = 99; }, true, true },
        { "only the colour differs", none, [](Schedule& s) { s.color = "FF0000"; }, true, true },
        { "a nil title and an empty one", [](Schedule& s) { s.title.reset(); }, [](Schedule& s) { s.title = ""; }, false, false },
        { "the local row id differs", none, [](Schedule& s) { s.ID = 3; }, false, false },
        { "the start differs", none, [](Schedule& s) { s.startTime = localTime(2012, 5, 3, 9, 31); }, false, false },
        { "a stop time against none", none, [](Schedule& s) { s.repeatStopTime = localTime(2012, 6, 1); }, false, false },
        { "the week number differs", none, [](Schedule& s) { s.repeatWeekNumber = "2"; }, false, false },
        { "the repeat-finished flag differs", none, [](Schedule& s) { s.repeatFinished = true; }, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Schedule a;
        a.title = "周会";
        a.startTime = localTime(2012, 5, 3, 9, 30);
        a.uuid = "u-1";
        // Copied before either change is made, so a and b differ just in what the case does to
        // them.
        Schedule b = a;
        c.shapeA(a);
        c.shapeB(b);
        EXPECT_EQ(m_manager.isSameValues(a, b), c.same);
        EXPECT_EQ(m_manager.isSameValues(b, a), c.sameReversed);
    }
}

// The state is true for the word "ok" alone. The other values are read whatever the state says, so
// a failed reply can still carry its id and colour, and a reply without a state its schedules.
TEST_F(FriendScheduleFormTest, TheCalendarReplyGivesStateIdColourAndSchedules)
{
    struct Case {
        std::string name;
        std::string reply;
        bool state;
        std::uint64_t cid;
        std::string color;
        std::size_t schedules;
    };
    const std::vector<Case> cases {
        { "ok", R"({"state":"ok","cid":5,"color":"FF8800","schlist":[]})", true, 5, "FF8800", 0 },
        { "another word", R"({"state":"fail","cid":5,"color":"FF8800","schlist":[]})", false, 5, "FF8800", 0 },
        { "no state", R"({"schlist":[{"schTitle":"a"}]})", false, 0, "", 1 },
        { "not JSON", "<html>", false, 0, "", 0 },
        { "an array", "[1,2]", false, 0, "", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedules = m_manager.parseSchedulesJsonData(bytesOf(c.reply));
        // Even a reply that is no JSON, or an array at the top, gives a record and not null: state
        // false, id 0, no colour and an empty list.
        ASSERT_TRUE(schedules);
        EXPECT_EQ(schedules->state, c.state);
        EXPECT_EQ(schedules->cid, c.cid);
        EXPECT_EQ(schedules->fsColor, c.color);
        EXPECT_EQ(schedules->fsList.size(), c.schedules);
    }

    // Each schedule takes the calendar's colour and works out whether it
    // runs past midnight.
    const std::string reply = R"({"state":"ok","color":"00AA00","schlist":[)"
        + std::string(R"({"scheduleId":1,"startTime":)") + std::to_string(toMilliSecond(localTime(2012, 1, 31, 20)))
        + R"(,"duration":21600},{"scheduleId":2,"startTime":)" + std::to_string(toMilliSecond(localTime(2012, 1, 31, 8)))
        + R"(,"duration":3600}]})";
    auto schedules = m_manager.parseSchedulesJsonData(bytesOf(reply));
    // The checks below index the list, so a wrong count has to end the test here.
    ASSERT_EQ(schedules->fsList.size(), 2u);
    EXPECT_EQ(schedules->fsList[0]->color, "00AA00");
    // 20:00 on 31 January plus 21600 seconds is 02:00 on 1 February, so the first schedule crosses
    // midnight, and a month end with it. The second runs from 08:00 to 09:00 on one day.
    EXPECT_TRUE(schedules->fsList[0]->isCrossDate);
    EXPECT_FALSE(schedules->fsList[1]->isCrossDate);
}

TEST_F(FriendScheduleFormTest, TheHeldRecordsFindAddAndDeleteByServerId)
{
    FriendSchedules schedules;
    for (std::uint64_t id : { 4u, 5u, 4u }) {
        auto schedule = std::make_shared<Schedule>();
        schedule->serverID = id;
        // The title holds the position at which the record was added, which tells the two records
        // with id 4 apart: they are "0" and "2".
        schedule->title = std::to_string(schedules.fsList.size());
        schedules.addSchedule(schedule);
    }
    // Adding does not drop duplicates, and a lookup returns the first record with the id.
    EXPECT_EQ(schedules.getSchedule(4)->title, "0");
    EXPECT_FALSE(schedules.getSchedule(6));
    // Deleting an id that is not held leaves the list as it was.
    schedules.deleteSchedule(6);
    EXPECT_EQ(schedules.fsList.size(), 3u);
    schedules.deleteSchedule(5);
    EXPECT_EQ(schedules.fsList.size(), 2u);
    EXPECT_FALSE(schedules.getSchedule(5));

    // A fresh record says yes to the month it is asked about first and then refuses another one,
    // so the three questions go to the same object in this order.
    FriendSchedule month;
    EXPECT_TRUE(month.isSameMonthSchedule(2012, 2));
    EXPECT_TRUE(month.isSameMonthSchedule(2012, 2));
    EXPECT_FALSE(month.isSameMonthSchedule(2012, 3));
}

TEST_F(FriendScheduleFormTest, AWeiboFriendKeepsItsDictionaryFormAndSortsByPinyin)
{
    WeiboFriend one;
    one.setUserId("-200#11");
    one.setAccountId("11");
    one.setScreenName("小明");
    one.setScreenNamePinyin("xiaoming");
    auto dictionary = one.toDictionary();
    // The whole dictionary is compared, which also shows that the picture address, not set here,
    // gets no entry. On the way back the missing entry is read as an empty text.
    EXPECT_EQ(dictionary, (ValueDictionary { { "userid", Value("-200#11") }, { "accountId", Value("11") },
                              { "screenName", Value("小明") }, { "screenNamePinyin", Value("xiaoming") } }));
    auto back = WeiboFriend::objectFromDictionary(dictionary);
    EXPECT_EQ(back->userId, "-200#11");
    EXPECT_EQ(back->screenName, "小明");
    EXPECT_EQ(back->profileImageUrl, "");

    WeiboFriend other;
    other.setScreenNamePinyin("XIAOMING");
    // Friends are ordered by the pinyin name without regard to case, so "xiaoming" and "XIAOMING"
    // are equal, and "Ahua" comes before both.
    EXPECT_EQ(one.compare(other), NSOrderedSame);
    other.setScreenNamePinyin("Ahua");
    EXPECT_EQ(other.compare(one), NSOrderedAscending);
}

}
}
