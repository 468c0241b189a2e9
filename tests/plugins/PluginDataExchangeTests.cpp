/*
 * Checks both ends of the plug-in manager's exchange with the server: the request that goes out
 * and the value the caller gets back. The tests give the fixture's fake peer a canned reply for a
 * path, call the manager, then read the requests the peer recorded. That record outlives a single
 * case, so loops that count requests clear it first. The last test stays local: it stores rows and
 * reads back the items the manager makes of them.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "tests/plugins/CarTestRules.h"
#include "tests/plugins/PluginServerFixture.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::FakeReply;
using test::localTime;

class PluginDataExchangeTest : public test::PluginServerTest { };

TEST_F(PluginDataExchangeTest, NothingIsSentWhileTheNetworkIsUnreachable)
{
    signIn();
    peer.route("/mobile/plugin/carinfo/getData.do", FakeReply::json("[]"));
    Reachability::setSimulatedStatus(NotReachable);
    // Fetched after signIn(), so that a missing account is not what stops the transfers below.
    const auto token = manager().getToken("", "");
    struct Case {
        const char* name;
        std::function<bool()> answersNothing;
    };
    const Case cases[] = {
        { "download", [&] { return !manager().getAllDatawithPluginDataClassName("CarInformation", token, "daymark", "1.0"); } },
        { "upload", [&] { return !manager().uploadAllData({}, "CarInformation", token, "daymark", "1.0"); } },
        { "rules", [&] { return !manager().getTrailNumberLimitCase(); } },
        { "day fortunes", [&] { return !manager().getXingzuoDayInfoByMonth(localTime(2013, 3, 17, 15, 40)); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.answersNothing());
    }
    // Checked once for all four calls: an empty answer could also come from a request that went
    // out and failed, so the peer must have seen none.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(PluginDataExchangeTest, DownloadSendsTheUserAgentAndOnlyAGivenToken)
{
    peer.route("/mobile/plugin/carinfo/getData.do", FakeReply::json("[{\"licensePlates\":\"京A1\"}]"));
    peer.route("/mobile/plugin/period/getData.do", FakeReply::json("[]"));
    peer.route("/mobile/plugin/stella/getData.do", FakeReply::json("[]"));
    struct Case {
        const char* name;
        const char* pluginName;
        std::optional<std::string> token;
        const char* path;
    };
    // The plug-in class picks the middle part of the path, as SafePeriod gives "period". A token
    // of nullopt stands for a request without the Authorization header.
    const Case cases[] = {
        { "cars with a token", "CarInformation", "Basic abc=", "/mobile/plugin/carinfo/getData.do" },
        { "safe period without", "SafePeriod", std::nullopt, "/mobile/plugin/period/getData.do" },
        { "constellation with", "Constellation", "Basic xyz=", "/mobile/plugin/stella/getData.do" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would find two recorded requests and the size check would
        // end the test.
        peer.clearRequests();
        // An empty list, as routed above for two of the classes, still counts as an answer.
        EXPECT_TRUE(manager().getAllDatawithPluginDataClassName(c.pluginName, c.token, "daymark", "1.0"));
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].path, c.path);
        // Built from the last two arguments: "daymark" and "1.0" give "iOS/daymark version1.0".
        EXPECT_EQ(requests[0].header("User-Agent"), "iOS/daymark version1.0");
        EXPECT_EQ(requests[0].header("Authorization"), c.token);
        EXPECT_EQ(requests[0].body, "");
    }
}

TEST_F(PluginDataExchangeTest, DownloadHandsBackWhateverJsonCameWhateverTheStatus)
{
    struct Case {
        const char* name;
        FakeReply reply;
        std::optional<std::string> expected;
    };
    // The body decides the answer, not the status: the 500 reply still comes back as its object,
    // while HTML, an empty body and a dropped connection give nullopt. A caller has to look inside
    // the value to tell an error object from data.
    const Case cases[] = {
        { "a list", FakeReply::json("[{\"name\":\"小明\"}]"), "[{\"name\":\"小明\"}]" },
        { "an error object with status 500", FakeReply::json("{\"state\":\"failed\"}", 500), "{\"state\":\"failed\"}" },
        { "not JSON", FakeReply::text("<html>busy</html>", "text/html"), std::nullopt },
        { "no body", FakeReply::text(""), std::nullopt },
        { "connection dropped", FakeReply::dropped(), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.route("/mobile/plugin/stella/getData.do", c.reply);
        auto reply = manager().getAllDatawithPluginDataClassName("Constellation", std::nullopt, "daymark", "1.0");
        EXPECT_EQ(reply ? std::optional<std::string>(reply->toJson()) : std::nullopt, c.expected);
    }
}

TEST_F(PluginDataExchangeTest, DayFortunesAreAskedForByTheFirstOfTheMonthAtMidnight)
{
    peer.route("/xingzuo/getXingzuoDayInfoByMonth.do", FakeReply::json("[{\"xingzuo\":\"baiyang\"}]"));
    struct Case {
        const char* name;
        NSDate date;
        NSDate firstOfMonth;
    };
    // Day and time are cut off in local time: 17 March 15:40 asks for 1 March 00:00, a date
    // already at the month's start stays as it is, and the last minute of December 2012 does not
    // slip into January.
    const Case cases[] = {
        { "17 March 15:40", localTime(2013, 3, 17, 15, 40), localTime(2013, 3, 1, 0) },
        { "1 March 00:00", localTime(2013, 3, 1, 0), localTime(2013, 3, 1, 0) },
        { "31 December 23:59", localTime(2012, 12, 31, 23, 59), localTime(2012, 12, 1, 0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        auto reply = manager().getXingzuoDayInfoByMonth(c.date);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->toJson(), "[{\"xingzuo\":\"baiyang\"}]");
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].queryValue("time"), std::to_string(toMilliSecond(c.firstOfMonth)));
        EXPECT_FALSE(requests[0].header("Authorization"));
    }
    // Replaces the JSON reply on the same path: a body that is not JSON gives no answer here
    // either.
    peer.route("/xingzuo/getXingzuoDayInfoByMonth.do", FakeReply::text("<html/>", "text/html"));
    EXPECT_FALSE(manager().getXingzuoDayInfoByMonth(localTime(2013, 3, 17, 15, 40)));
}

TEST_F(PluginDataExchangeTest, LocalDataIsOneItemPerRowOfTheClassesWithAConverter)
{
    test::storedCar("京A12341", "A&B+C%");
    test::storedCar("京B2");
    SafePeriod settings;
    settings.daysOfMenstrualCycle = 28;
    settings.lastMenstrualDate = localTime(2012, 12, 3, 0);
    ASSERT_TRUE(settings.save());
    Constellation person;
    person.name = "小红";
    person.xingzuo = "jinniu";
    ASSERT_TRUE(person.save());
    // Stored so that the empty result for Birthday below comes from the missing converter and not
    // from an empty table.
    auto birthday = test::birthdayOn(test::solarDay(1990, 5, 1));
    birthday->name = "张三";
    ASSERT_TRUE(data().createBirthday(*birthday));

    struct Case {
        const char* pluginName;
        const char* key;
        std::vector<std::string> values;
    };
    // Values are compared in order, so the cars must come back in the order they were stored. A
    // class without a converter and an unknown name both give an empty list.
    const Case cases[] = {
        { "CarInformation", "licensePlates", { "京A12341", "京B2" } },
        { "SafePeriod", "daysOfMenstrualCycle", { "28" } },
        { "Constellation", "name", { "小红" } },
        { "Birthday", "name", {} },
        { "Nothing", "name", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pluginName);
        std::vector<std::string> values;
        for (const Value& item : manager().getAllLocalDataOfPlugin(c.pluginName))
            values.push_back(item[c.key].stringValue());
        EXPECT_EQ(values, c.values);
    }
    auto items = manager().getAllLocalDataOfPlugin("SafePeriod");
    ASSERT_EQ(items.size(), 1u);
    // toJson() shows the date as a bare number of milliseconds; a date kept as a string would
    // bring quotes and fail here.
    EXPECT_EQ(items[0]["lastMenstrualDate"].toJson(), std::to_string(toMilliSecond(localTime(2012, 12, 3, 0))));
}

}
}
