/*
 * Checks how a date maps to a star sign, then how a month of fortunes gets from a content server
 * into the SQLite table xz_instance. Most fetch tests give the fake peer a reply for the month
 * path, call fetch(), then compare the peer's request log and the stored rows. The clock stands at
 * 10 May 2013, so the current month is May throughout. The cases cover a month already stored,
 * unusable replies, two fetches at once and rows that repeat a sign's day.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/Text.h"
#include "plugins/constellation/ConstellationPlugin.h"
#include "plugins/data/StarSign.h"
#include "tests/plugins/PluginServerFixture.h"
#include "tests/support/Dates.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace daymark {
namespace {

using test::FakeReply;
using test::FakeRequest;

constexpr const char* kMonthPath = "/xingzuo/getXingzuoDayInfoByMonth.do";

TEST(StarSigns, TheBoundaryDaysGiveTheirSigns)
{
    struct Case {
        const char* text;
        const char* sign;
    };
    const Case cases[] = {
        { "2013-10-24", "tianxie" },
        { "2013-10-23", "tianping" },
        { "2013-01-01", "mojie" },
        { "2013-12-31", "mojie" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Constellation::getConstellationFromDateStr(c.text), c.sign);
    }
}

TEST(StarSigns, EverySignBeginsOnItsFirstDayAndEndsTheDayBefore)
{
    test::TestWorld world;
    for (const StarSign& sign : StarSign::all()) {
        SCOPED_TRACE(sign.key);
        EXPECT_EQ(StarSign::atIndex(sign.index), &sign);
        EXPECT_EQ(StarSign::withKey(sign.key), &sign);
        EXPECT_EQ(sign.iconName(), std::string("constellation_") + sign.key + ".png");
        EXPECT_EQ(Constellation::getConstellationFromDateStr("1990-" + sign.firstDayText()), sign.key);
        // The day before belongs to the sign before (baiyang's to shuangyu).
        const StarSign& before = *StarSign::atIndex((sign.index + 11) % 12);
        // Noon leaves room on both sides, so taking off 86400 seconds lands on the day before even
        // where a clock change makes a day an hour longer or shorter.
        const NSDate first = test::localTime(1990, sign.firstMonth, sign.firstDay, 12);
        EXPECT_EQ(Constellation::getConstellationFromDate(first.dateByAddingTimeInterval(-86400)), before.key);
    }
    EXPECT_EQ(StarSign::atIndex(12), nullptr);
    EXPECT_EQ(StarSign::withKey("moji"), nullptr);
    EXPECT_STREQ(StarSign::atIndex(9)->name, "魔羯座");
}

// The fetch in May 2013 against the fake content server.
class ConstellationFetchTest : public test::PluginServerTest {
protected:
    ConstellationFetchTest() { clock().set(test::localTime(2013, 5, 10, 10).timeIntervalSince1970()); }

    static std::string fortuneJson(int sign, NSDate day)
    {
        // The server numbers signs from 1, one more than the table index, so 12 is the last sign.
        return formatString("{\"time\":%lld,\"xzID\":%d,\"moodfortuneScore\":4,\"lovefortuneScore\":3,"
                            "\"wealthfortuneScore\":5,\"workfortuneScore\":2,\"healthfortuneScore\":4,"
                            "\"luckycolor\":\"红色\",\"luckystuff\":\"钥匙\"}",
            static_cast<long long>(toMilliSecond(day)), sign);
    }
    // Three fortunes of the month: baiyang and jinniu on the 1st, shuangyu
    // on the 31st.
    static std::string month(int number)
    {
        return "[" + fortuneJson(1, test::localTime(2013, number, 1)) + ","
            + fortuneJson(2, test::localTime(2013, number, 1)) + ","
            + fortuneJson(12, test::localTime(2013, number, 28)) + "]";
    }

    // Each call makes a new plug-in object, so whatever stops a repeated or overlapping fetch
    // can't be kept in the object. The tests read the table right after the call, which therefore
    // has to finish its storing before it returns.
    void fetch() { ConstellationPlugin().getXingzuoDataAndSaveToDB(); }
    std::size_t monthRequests() const
    {
        std::size_t count = 0;
        for (const auto& request : peer.requests())
            count += request.path == kMonthPath;
        return count;
    }
    // Counts through a connection of its own. A result of -1 means the count could not be read,
    // which keeps that apart from the 0 of an empty table.
    static std::int64_t storedRows()
    {
        SqliteDatabase db(PluginDataManager::showOnCalendarDBPath());
        if (!db.open())
            return -1;
        auto rows = db.executeQuery("SELECT COUNT(*) AS n FROM xz_instance");
        return rows.next() ? rows.longLongIntForColumn("n") : -1;
    }
};

TEST_F(ConstellationFetchTest, TheMonthIsFetchedOnceAndStored)
{
    peer.route(kMonthPath, FakeReply::json(month(5)));
    fetch();
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kMonthPath);
    EXPECT_EQ(requests[0].queryValue("time"), std::to_string(toMilliSecond(test::localTime(2013, 5, 1))));
    EXPECT_EQ(storedRows(), 3);
    // The row was stored with the day's start, yet a lookup at 9:00 finds it: the match is by day.
    Value found = data().getShowOnCalendarData("shuangyu", test::localTime(2013, 5, 28, 9));
    ASSERT_TRUE(found.isDictionary());
    EXPECT_EQ(found["title"], Value("心4 爱3 财5 工2 健4"));

    fetch();
    EXPECT_EQ(monthRequests(), 1u) << "the month is already stored";
    EXPECT_EQ(storedRows(), 3);
}

TEST_F(ConstellationFetchTest, OnlyLastMonthStoredFetchesThisMonth)
{
    ASSERT_TRUE(data().copyShowOnCalendarDBIfNeeded());
    peer.route(kMonthPath, FakeReply::json(month(4)));
    // April goes straight into the store without the server, so the one request counted below is
    // May's. Three rows of each month make 6.
    data().saveShowOnCalendarData(*Value::fromJson(month(4))->array());
    peer.route(kMonthPath, FakeReply::json(month(5)));
    fetch();
    EXPECT_EQ(monthRequests(), 1u);
    EXPECT_EQ(storedRows(), 6);
    EXPECT_TRUE(data().getShowOnCalendarData("baiyang", test::localTime(2013, 5, 1)).isDictionary());
}

TEST_F(ConstellationFetchTest, NothingIsStoredWithoutAUsableReply)
{
    FakeReply serverError = FakeReply::text("<html>busy</html>", "text/html");
    serverError.status = 500;
    struct Case {
        const char* name;
        bool reachable;
        FakeReply reply;
        std::size_t requests;
    };
    const Case cases[] = {
        { "no network", false, FakeReply::json(month(5)), 0 },
        { "an empty body", true, FakeReply::text(""), 1 },
        { "an empty list", true, FakeReply::json("[]"), 1 },
        { "HTTP 500", true, serverError, 1 },
        { "an error object with 500", true, FakeReply::json("{\"state\":\"failed\"}", 500), 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one peer and one store, so the log is cleared for a fresh count, while
        // the rows must stay at 0 from case to case.
        peer.clearRequests();
        Reachability::setSimulatedStatus(c.reachable ? ReachableViaWiFi : NotReachable);
        peer.route(kMonthPath, c.reply);
        fetch();
        EXPECT_EQ(monthRequests(), c.requests);
        EXPECT_EQ(storedRows(), 0);
        EXPECT_FALSE(data().hasRecentShowOnCalendarData(NSDate::date())) << "the next opening tries again";
    }
}

// A second fetch that starts while the first waits for the server: the
// server holds the first reply until the second call has returned (or
// until a second request came, which only an unguarded fetch sends).
TEST_F(ConstellationFetchTest, TwoFetchesAtOnceStoreEveryRowOnce)
{
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    bool secondReturned = false;
    const std::string body = month(5);
    peer.route(kMonthPath, [&](const FakeRequest&) {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        // Without the arrived >= 2 part, an unguarded second fetch would wait for a reply that
        // itself waits for that fetch to return, and the test would hang instead of failing.
        changed.wait(lock, [&] { return secondReturned || arrived >= 2; });
        return FakeReply::json(body);
    });
    std::thread first([this] { fetch(); });
    {
        std::unique_lock lock(mutex);
        // Holds the second call back until the first request has reached the server, so the
        // overlap is certain and not a matter of timing.
        changed.wait(lock, [&] { return arrived >= 1; });
    }
    fetch();
    {
        // The flag changes under the lock so that the handler can't miss the change between
        // testing it and going to sleep.
        std::lock_guard lock(mutex);
        secondReturned = true;
    }
    changed.notify_all();
    // The first fetch stores its rows on its own thread, so they can be counted only after the
    // join.
    first.join();
    EXPECT_EQ(monthRequests(), 1u);
    EXPECT_EQ(storedRows(), 3);
}

// Storing a month twice (the fetch's guard aside) keeps one row per sign
// and day, the later one.
TEST_F(ConstellationFetchTest, ASignsDayStoredAgainReplacesItsRow)
{
    ASSERT_TRUE(data().copyShowOnCalendarDBIfNeeded());
    data().saveShowOnCalendarData(*Value::fromJson(month(5))->array());
    std::string again = month(5);
    // The first match is in baiyang's entry, so the other two keep their colour.
    again.replace(again.find("红色"), std::string("红色").size(), "蓝色");
    data().saveShowOnCalendarData(*Value::fromJson(again)->array());
    EXPECT_EQ(storedRows(), 3);
    EXPECT_EQ(data().getShowOnCalendarData("baiyang", test::localTime(2013, 5, 1))["text"],
        Value("开运色：蓝色 幸运物：钥匙"));
}

// A cache copied from an older package: a plain index and a day stored
// twice. The next store keeps the later row and makes the day unique.
TEST_F(ConstellationFetchTest, AnOlderCacheLosesItsDuplicateDays)
{
    {
        SqliteDatabase db(PluginDataManager::showOnCalendarDBPath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE xz_instance (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                                     "time bigint NOT NULL, title varchar(256), xingzuo varchar(32), summary varchar(256))"));
        ASSERT_TRUE(db.executeUpdate("CREATE INDEX xz_instance_day_index ON xz_instance (xingzuo, time)"));
        const std::int64_t day = toMilliSecond(test::localTime(2013, 4, 2));
        for (const char* summary : { "旧", "新" }) {
            ASSERT_TRUE(db.executeUpdate("INSERT INTO xz_instance (time, title, xingzuo, summary) VALUES (?, ?, ?, ?)",
                { Value(day), Value("心1"), Value("baiyang"), Value(summary) }));
        }
    }
    peer.route(kMonthPath, FakeReply::json(month(5)));
    fetch();
    // Of the two rows for 2 April the later one stays, and May adds three: 1 + 3 = 4.
    EXPECT_EQ(storedRows(), 4);
    EXPECT_EQ(data().getShowOnCalendarData("baiyang", test::localTime(2013, 4, 2))["text"], Value("新"));
}

}
}
