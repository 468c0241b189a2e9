/*
 * Runs the change poll end to end against a fake HTTP peer and checks what it leaves behind: the
 * request sent, the last and next query dates, the interval, the refreshers fetched and the sync
 * requests recorded. A test queues a query task, the service polls the peer, and the reply
 * together with unsent rows in the local tables decides what is asked of the sync front door. Sync
 * requests are recorded as strings, so expectations are compared as text. Time comes from the
 * test's clock and from turning the main run loop, so tests step both by hand. The last fixture
 * leaves the network out and races two saves of the same date.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/SolarTermExceptionUpdater.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/SqliteDatabase.h"
#include "plugins/data/PluginDataManager.h"
#include "sync/RemoteNotifyQueryTask.h"
#include "sync/RemoteNotifyService.h"
#include "sync/SyncServiceManager.h"
#include "tests/CalendarLib/StoreTest.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/RecordingSyncService.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Interleave.h"
#include "tests/sync/SyncRunFixture.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <set>
#include <thread>

namespace daymark {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kPollPath = "/q.do";
constexpr const char* kLimitCasePath = "/data/carlimitcase";
constexpr const char* kRecommendPath = "/dl/android/tools/PushTools";
// 2012-12-11 00:00:00 UTC.
constexpr std::int64_t kServerTime = 1355184000000;

using test::RecordingSyncService;

// The status is atomic, so a test may change it while the service reads it from another thread.
class FakeNetwork : public NetWorkStateDelegate {
public:
    int networkStatus() override { return status; }
    std::atomic<int> status { 0 };
};

// A store without an account, the change-poll, web, plug-in data and
// download hosts on one fake peer, and the recording sync front door.
class RemoteNotifyTest : public test::StoreTest {
protected:
    RemoteNotifyTest()
        : StoreTest({ "config.json" })
    {
        // The recorder goes in before a test first reaches the service, so that polls find it and
        // not another sync service. The routes below are set after the peer has started, which
        // does no harm because no poll has been queued yet.
        world().setService<SyncServiceManager>(m_sync);
        m_peer.route(kPollPath, test::FakeReply::json("{}"));
        m_peer.route(kLimitCasePath, test::FakeReply::json("[]"));
        m_peer.route(kRecommendPath, test::FakeReply::json("[]"));
        m_peer.route(SolarTermExceptionUpdater::kPath, test::FakeReply::json(R"({"2021":{"2":{"3":4}}})"));
    }

    RemoteNotifyService& service() { return RemoteNotifyService::defaultService(); }

    // Until no poll and no sync request is queued or running, turning the
    // main run loop meanwhile.
    bool waitIdle()
    {
        // Polls are counted before syncs: a sync that a poll asks for before leaving the count is
        // then still seen by the second half of the condition. The result is false if the guard
        // time runs out first, so callers assert it.
        return RunLoop::main().runUntil(
            [this] { return service().queryTaskCount() == 0 && m_sync->numberOfTasks() == 0; }, test::kHangGuard);
    }
    void poll()
    {
        // A failed ASSERT here returns from this helper alone; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(service().addQueryTask(std::make_shared<RemoteNotifyQueryTask>()));
        ASSERT_TRUE(waitIdle());
    }

    // Leaves exactly one unsent row of each kind named, none of the others.
    void setLocalChanges(const std::set<std::string>& kinds)
    {
        // All rows go first, so nothing left by an earlier case of the same test counts as a
        // change.
        run({ "DELETE FROM schedule", "DELETE FROM calendar", "DELETE FROM note" });
        // Called for its effect alone, before the plug-in database file is opened directly below.
        PluginDataManager::defaultManager();
        SqliteDatabase plugins(documentsFile("plugins.sqlite"));
        ASSERT_TRUE(plugins.open());
        ASSERT_TRUE(plugins.executeUpdate("DELETE FROM birthday"));
        if (kinds.count("schedule"))
            run({ "INSERT INTO schedule (title, sync_state) VALUES ('unsent', 'N')" });
        // Calendars use 'U' where the other kinds use 'N', so both states are shown to count as
        // unsent.
        if (kinds.count("calendar"))
            run({ "INSERT INTO calendar (title, sync_state) VALUES ('unsent', 'U')" });
        if (kinds.count("note"))
            run({ "INSERT INTO note (owner_id, title, sync_state) VALUES (0, 'unsent', 'N')" });
        if (kinds.count("birth")) {
            ASSERT_TRUE(plugins.executeUpdate("INSERT INTO birthday (name, sync_state) VALUES ('Ann', 'N')"));
        }
        // Rows in step never count.
        run({ "INSERT INTO schedule (title, sync_state) VALUES ('sent', 'O')",
            "INSERT INTO note (owner_id, title) VALUES (0, 'never synced')" });
    }

    // Reads the user defaults directly, so a test can tell what was saved from what the service
    // merely holds in memory.
    static NSDate storedDate(const char* key)
    {
        const Value stored = NSUserDefaults::standardUserDefaults().objectForKey(key);
        return stored.date() ? *stored.date() : NSDate::dateWithTimeIntervalSince1970(-1);
    }

    // Lets the peer be started inside a member initialiser, before its host is asked for.
    static test::FakePeer& started(test::FakePeer& peer)
    {
        peer.start();
        return peer;
    }

    std::shared_ptr<RecordingSyncService> m_sync { std::make_shared<RecordingSyncService>(world()) };
    test::FakePeer m_peer;
    // Members are initialised in the order declared, so this one starts the peer and the three
    // below can use its host. Keep it after m_peer and ahead of the others. On teardown the host
    // overrides go before the peer they point to.
    test::ScopedServerHost m_pollHost { ServerHosts::changePoll, started(m_peer).host() };
    test::ScopedServerHost m_webHost { ServerHosts::web, m_peer.host() };
    test::ScopedServerHost m_pluginHost { ServerHosts::pluginData, m_peer.host() };
    test::ScopedServerHost m_downloadHost { ServerHosts::download, m_peer.host() };
};

TEST_F(RemoteNotifyTest, FirstLaunchAsksFromTheStartWithAPollAlreadyDue)
{
    // The exact comparisons with this date hold because the test's clock stands still unless a
    // test advances it. The next query date lies 7200 seconds before launch, so the first poll is
    // already due.
    const NSDate launch = NSDate::date();
    EXPECT_EQ(service().getLastQueryTime(), NSDate::dateWithTimeIntervalSince1970(0));
    EXPECT_EQ(service().getNextQueryTime(), launch.dateByAddingTimeInterval(-7200));
    EXPECT_EQ(service().pollingInterval(), 3600);

    struct Case {
        const char* name;
        std::optional<std::string> userId;
        std::optional<std::string> authorization;
    };
    // A password is stored in all three cases, yet the header is expected only with a user id that
    // is not empty: the id decides whether credentials go out.
    const Case cases[] = {
        { "no account", std::nullopt, std::nullopt },
        { "empty user id", "", std::nullopt },
        { "account", "1001", "Basic MTAwMTo1ZWJlMjI5NGVjZDBlMGYwOGVhYjc2OTBkMmE2ZWU2OQ==" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(c.userId ? Value(*c.userId) : Value(), "userid");
        defaults.setObject(Value(md5Hex("secret")), "password");
        // Forgets the previous case's poll, so the count of one below is for this case alone.
        m_peer.clearRequests();
        poll();

        const auto requests = m_peer.requestsTo(kPollPath);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        // Stays 0 in all three rounds, because the "{}" reply never moves the last query date on
        // from 1970.
        EXPECT_EQ(requests[0].query, "ts=0");
        EXPECT_EQ(requests[0].header("User-Agent"),
            "iOSDaymark/App Store version"
                + NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion").stringValue());
        EXPECT_EQ(requests[0].header("Authorization"), c.authorization);
    }
    // A reply without "t" and "w" leaves both dates: the next poll asks for
    // the same period and is still due.
    EXPECT_EQ(service().getLastQueryTime(), NSDate::dateWithTimeIntervalSince1970(0));
    EXPECT_EQ(service().getNextQueryTime(), launch.dateByAddingTimeInterval(-7200));
    EXPECT_EQ(m_sync->requests(), Lines {});
}

TEST_F(RemoteNotifyTest, RepliesSetTheDatesAndIntervalAndSyncNamedAndLocalKinds)
{
    const NSDate earlier = NSDate::dateWithTimeIntervalSince1970(1354320000);
    const NSDate due = NSDate::dateWithTimeIntervalSince1970(1354323600);
    // The interval arrives in minutes and is kept in seconds as a 32-bit number. The largest whole
    // number of minutes that fits is 2147483647 / 60 = 35791394, which gives 2147483640 seconds.
    constexpr std::int32_t kMostSeconds = std::numeric_limits<std::int32_t>::max() / 60 * 60;
    struct Case {
        const char* name;
        test::FakeReply reply;
        std::set<std::string> local;
        std::optional<std::int64_t> lastMs;    // none: unchanged
        std::optional<std::int32_t> interval;  // none: interval and next date unchanged
        Lines syncs;
    };
    using test::FakeReply;
    // In the first case "w":30 becomes 30 * 60 = 1800 seconds, "schedule" becomes "Daymark",
    // "friend" adds nothing, and the unsent note joins the same request as "noteDaymark". A kind
    // both named and changed locally appears once. Local changes are synced even when the
    // connection drops or the body is not JSON, and a 500 reply's body is still read. Fractions
    // are cut before the conversion: 2.5 minutes gives 120 seconds, not 150. A negative interval
    // becomes 0, a huge one is capped, but a time out of range is ignored.
    const Case cases[] = {
        { "time, interval and names", FakeReply::json(R"({"t":1355184000000,"w":30,"u":["schedule","friend"]})"),
            { "note" }, kServerTime, 1800, { "Daymark noteDaymark" } },
        { "a kind named twice and changed locally", FakeReply::json(R"({"u":["note","note"]})"), { "note" },
            std::nullopt, std::nullopt, { "noteDaymark" } },
        { "only holidays, nothing local", FakeReply::json(R"({"u":["holidays"]})"), {}, std::nullopt,
            std::nullopt, {} },
        { "w of 0", FakeReply::json(R"({"w":0})"), {}, std::nullopt, 0, {} },
        { "every kind changed locally", FakeReply::json("{}"), { "birth", "calendar", "schedule", "note" },
            std::nullopt, std::nullopt, { "Daymark birth calendarDaymark noteDaymark" } },
        { "names as an object's keys", FakeReply::json(R"({"u":{"calendar":1,"birth":[]}})"), {}, std::nullopt,
            std::nullopt, { "birth calendarDaymark" } },
        { "dropped connection, unsent schedules", FakeReply::dropped(), { "schedule" }, std::nullopt, std::nullopt,
            { "Daymark" } },
        { "server error with a body", FakeReply::json(R"({"t":1355184000000,"u":["note"]})", 500), {},
            kServerTime, std::nullopt, { "noteDaymark" } },
        { "not an object", FakeReply::json(R"(["schedule"])"), {}, std::nullopt, std::nullopt, {} },
        { "not JSON", FakeReply::text("<html>schedule</html>", "text/html"), { "calendar" }, std::nullopt,
            std::nullopt, { "calendarDaymark" } },
        { "members of the wrong type", FakeReply::json(R"({"t":"1355184000000","w":"30","u":5})"), {},
            std::nullopt, std::nullopt, {} },
        { "wrong-typed names skipped", FakeReply::json(R"({"t":true,"w":[30],"u":[5,null,{"note":1},"schedule"]})"),
            {}, std::nullopt, std::nullopt, { "Daymark" } },
        { "numbers beyond a date and an interval", FakeReply::json(R"({"t":1e300,"w":1e12})"), {}, std::nullopt,
            kMostSeconds, {} },
        { "negative interval", FakeReply::json(R"({"t":-1000,"w":-5})"), {}, -1000, 0, {} },
        { "a whole time one past what a date holds", FakeReply::json(R"({"t":9007199254740993})"), {}, std::nullopt,
            std::nullopt, {} },
        { "a whole time at the most a date holds", FakeReply::json(R"({"t":-9007199254740992})"), {},
            -9007199254740992, std::nullopt, {} },
        { "fractions", FakeReply::json(R"({"t":1355184000000.9,"w":2.5})"), {}, kServerTime, 120, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both dates and the interval are put back for each case, since the service is shared and
        // the previous reply may have changed them.
        service().setLastQueryTime(earlier);
        service().setNextQueryTime(due);
        service().setPollingInterval(3600);
        setLocalChanges(c.local);
        m_sync->clear();
        m_peer.clearRequests();
        m_peer.route(kPollPath, c.reply);
        // Gives each case a "now" of its own. It is read before the poll and compared exactly
        // afterwards, so the clock must not move in between.
        clock().advance(60);
        const NSDate now = NSDate::date();

        poll();

        const auto requests = m_peer.requestsTo(kPollPath);
        ASSERT_EQ(requests.size(), 1u);
        // The date set above, 1354320000 seconds, goes out in milliseconds.
        EXPECT_EQ(requests[0].query, "ts=1354320000000");
        const NSDate last = c.lastMs ? dateFromMilliSecond(*c.lastMs) : earlier;
        // Only an interval in the reply moves the next date, counted from now and not from the old
        // due date. With "w":0 the next poll is due at once; a reply with just "t" leaves the due
        // date alone.
        const NSDate next = c.interval ? now.dateByAddingTimeInterval(*c.interval) : due;
        EXPECT_EQ(service().getLastQueryTime(), last);
        EXPECT_EQ(storedDate(RemoteNotifyService::kLastQueryDateKey), last);
        EXPECT_EQ(service().pollingInterval(), c.interval.value_or(3600));
        EXPECT_EQ(service().getNextQueryTime(), next);
        EXPECT_EQ(storedDate(RemoteNotifyService::kNextQueryDateKey), next);
        EXPECT_EQ(m_sync->requests(), c.syncs);
    }

    // The dates survive a restart; the interval does not.
    RemoteNotifyService reloaded(world(), 60);
    // These are the dates the last case left. Its interval was 120 seconds, while the new service
    // reports the 60 it was constructed with.
    EXPECT_EQ(reloaded.getLastQueryTime(), dateFromMilliSecond(kServerTime));
    EXPECT_EQ(reloaded.getNextQueryTime(), service().getNextQueryTime());
    EXPECT_EQ(reloaded.pollingInterval(), 60);
}

TEST_F(RemoteNotifyTest, NamedRefreshersRunInOrderOnThePollThread)
{
    m_peer.route(
        kPollPath, test::FakeReply::json(R"({"u":["carlimitcase","client_update","solar_terms_exception","newWidget"]})"));
    // Guards the later check: the exception must come from this poll's fetch and not from earlier
    // state.
    ASSERT_FALSE(SolarTermExceptionUpdater::isExceptionExists());

    poll();

    // The rules and the solar-term list are fetched before the poll ends;
    // the recommended list follows in the background.
    ASSERT_TRUE(m_peer.waitForRequests(4, std::chrono::seconds(30)));
    Lines paths;
    for (const auto& request : m_peer.requests())
        paths.push_back(request.path);
    // The wait above has to come before the paths are copied, because poll() can return before the
    // background fetch reaches the peer. The four requests are the poll and three refreshers;
    // "newWidget" adds neither a request nor a sync.
    EXPECT_EQ(paths, (Lines { kPollPath, kLimitCasePath, SolarTermExceptionUpdater::kPath, kRecommendPath }));
    EXPECT_TRUE(SolarTermExceptionUpdater::isExceptionExists());
    EXPECT_EQ(m_sync->requests(), Lines {});
}

TEST_F(RemoteNotifyTest, ASecondTaskDuringAPollIsDropped)
{
    setLocalChanges({ "schedule" });
    test::Gate gate;
    // The handler refers to the local gate, so the poll must be over before the test body returns;
    // waitIdle() at the end sees to that.
    m_peer.route(kPollPath, [&](const test::FakeRequest&) {
        gate.pass();
        return test::FakeReply::json("{}");
    });
    ASSERT_TRUE(service().addQueryTask(std::make_shared<RemoteNotifyQueryTask>()));
    // Once the peer has been entered the first poll is certainly running, so the second task meets
    // it in progress whatever the thread timing.
    gate.waitEntered();

    EXPECT_FALSE(service().addQueryTask(std::make_shared<RemoteNotifyQueryTask>()));
    EXPECT_EQ(service().queryTaskCount(), 1u);
    // An unsent schedule is waiting, but no sync is asked for until the poll has its answer.
    EXPECT_EQ(m_sync->numberOfTasks(), 0);
    gate.open();
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(m_peer.requestsTo(kPollPath).size(), 1u);
    EXPECT_EQ(m_sync->requests(), Lines { "Daymark" });
}

TEST_F(RemoteNotifyTest, ShutdownWaitsForTheRunningPollWhichThenAsksForNothing)
{
    setLocalChanges({ "schedule" });
    test::Gate gate;
    m_peer.route(kPollPath, [&](const test::FakeRequest&) {
        gate.pass();
        return test::FakeReply::json(R"({"w":30,"u":["note"]})");
    });
    // Kept here so the task can still be examined after the service has let go of it.
    auto running = std::make_shared<RemoteNotifyQueryTask>();
    ASSERT_TRUE(service().addQueryTask(running));
    gate.waitEntered();
    // Shutdown blocks until the poll ends, and the poll ends only once this thread opens the gate,
    // so the two need separate threads.
    std::thread teardown([&] { world().shutdown(); });
    // The teardown marks the running poll before it waits for it.
    running->waitUntilCancelled();

    // Opened only after the cancel mark is set. Any earlier and the poll could finish as a normal
    // one, applying the reply and asking for a sync.
    gate.open();
    teardown.join();
    EXPECT_TRUE(running->isFinished());
    EXPECT_EQ(service().queryTaskCount(), 0u);
    // The reply's "w":30 would have made this 1800, and both its "note" and the unsent schedule
    // would have led to a sync; a cancelled poll applies none of it.
    EXPECT_EQ(service().pollingInterval(), 3600);
    EXPECT_EQ(m_sync->requests(), Lines {});
}

TEST_F(RemoteNotifyTest, TimedModePollsEveryIntervalOnlyOverWifi)
{
    auto network = std::make_shared<FakeNetwork>();
    service().setNetworkDelegate(network);
    struct Case {
        int status;
        std::size_t polls;
    };
    // Status 1 is the one that polls: once when the timer starts and once an interval later, hence
    // 2 in total and polls / 2 = 1 after the first firing.
    const Case cases[] = { { 0, 0 }, { 1, 2 }, { 2, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        network->status = c.status;
        m_peer.clearRequests();
        service().startService();
        RunLoop::main().advanceBy(9);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(m_peer.requestsTo(kPollPath).size(), 0u);
        // The timer starts ten seconds on and fires at once, then every
        // interval.
        RunLoop::main().advanceBy(1);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(m_peer.requestsTo(kPollPath).size(), c.polls / 2);
        // One full interval at the default of 3600 seconds, which the "{}" replies leave
        // unchanged.
        RunLoop::main().advanceBy(3600);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(m_peer.requestsTo(kPollPath).size(), c.polls);

        service().stopServiceWaitUntilDone(true);
        // Two more intervals pass, so a timer that outlived the stop would show up as extra polls.
        // Stopping also keeps this case's timer out of the next one.
        RunLoop::main().advanceBy(7200);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(m_peer.requestsTo(kPollPath).size(), c.polls);
    }
    // A delegate that is gone is not asked.
    network.reset();
    m_peer.clearRequests();
    // Starts the timer directly, without the ten seconds startService() waits, so the clock need
    // not be advanced before checking that nothing was sent.
    service().startQueryTimer();
    ASSERT_TRUE(waitIdle());
    service().stopQueryTimer();
    EXPECT_EQ(m_peer.requestsTo(kPollPath).size(), 0u);
}


// Needs neither the store nor the peer, since its test only sets dates and reads them back from
// the user defaults.
class RemoteNotifySaves : public test::WorldTest { };

TEST_F(RemoteNotifySaves, TwoSaversOnDifferentThreadsStoreTheNewestDates)
{
    const NSDate older = NSDate::dateWithTimeIntervalSince1970(1354320000);
    const NSDate newer = older.dateByAddingTimeInterval(3600);
    struct Case {
        const char* name;
        void (RemoteNotifyService::*set)(NSDate);
        const char* key;
    };
    const Case cases[] = {
        { "the last query's date", &RemoteNotifyService::setLastQueryTime, RemoteNotifyService::kLastQueryDateKey },
        { "the next query's date", &RemoteNotifyService::setNextQueryTime, RemoteNotifyService::kNextQueryDateKey },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A service of its own for each case, so the save hooks set below affect no other
        // instance.
        RemoteNotifyService service(world());
        // The first saver holds the older pair while the second sets and
        // saves the newer one.
        test::interleaveWrites([&](OrderedWrites::Hooks hooks) { service.setSaveHooks(std::move(hooks)); },
            [&] { (service.*c.set)(older); }, [&] { (service.*c.set)(newer); });
        const Value stored = NSUserDefaults::standardUserDefaults().objectForKey(c.key);
        ASSERT_TRUE(stored.date());
        // The older save is the one held up, so it could reach the defaults last; the newer date
        // must be what remains even then.
        EXPECT_EQ(*stored.date(), newer);
    }
}

}
}
