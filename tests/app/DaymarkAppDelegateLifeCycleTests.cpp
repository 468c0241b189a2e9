/*
 * Drives the launched application through its life cycle in simulated time and checks what each
 * event sets off: a return from the background, an activation, a network change and a device
 * token. Servers are fakes started by the test, and their recorded requests are the evidence next
 * to the user defaults and the views. The usual order is to write the defaults, choose the fake's
 * answer, fire the event, pump the main loop, let background work end with settle() and then
 * compare. Cases in a loop share one application, so request counts and stored values carry over
 * unless a case resets them.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "app/RemoteNotificationManager.h"
#include "feeds/FeedManager.h"
#include "feeds/LocationManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/kits/Push.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"
#include "sync/RemoteNotifyService.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "views/CalendarMonthView.h"
#include "views/CalendarWeekView.h"
#include "views/DayViewController.h"
#include "views/ListViewCellView.h"
#include "views/ListViewController.h"
#include "views/MasterViewController.h"
#include "views/MonthTileView.h"
#include "views/MonthViewController.h"
#include "views/WeekTileView.h"
#include "views/WeekViewController.h"

#include <atomic>
#include <mutex>
#include <set>
#include <functional>
#include <thread>

namespace daymark {
namespace {

using namespace std::chrono_literals;
using DaymarkAppDelegateTest = test::LaunchedAppTest;

// Pumps the main loop until the global queues are idle and every tracked
// thread has ended: the feed threads hand their results to the main thread
// and wait for it.
void settle(test::StartupWorld& w)
{
    // The waiting is done on a helper thread because the main thread has to keep pumping: a feed
    // thread that waits for the main loop would never end if the main thread itself sat in the
    // join. The flag is atomic since one thread sets it and the other polls it.
    std::atomic<bool> done { false };
    std::thread joiner([&] {
        // Two passes, because a tracked thread that ends in the first may have put new work on the
        // global queues, and that work may in turn have started another thread.
        for (int pass = 0; pass < 2; ++pass) {
            w.world().service<GlobalQueuePool>().waitUntilIdle();
            joinTrackedThreads();
        }
        done.store(true);
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, test::kHangGuard));
    // The helper refers to locals of this function, so it is joined even after a time-out has been
    // reported. The last pump then runs whatever the final threads left for the main thread.
    joiner.join();
    RunLoop::main().runUntilIdle();
}

// Takes the application to the background and back in the order the system sends the events. The
// clock moves while it is in the background, by 86400 seconds to land on the next day or by 3600
// to stay on the same one, so the launch time must lie before 23:00.
void activate(bool nextDay, test::StartupWorld& w)
{
    UIApplication& application = UIApplication::sharedApplication();
    application.fireWillResignActive();
    application.fireDidEnterBackground();
    w.clock().advance(nextDay ? 86400 : 3600);
    application.fireWillEnterForeground();
    application.fireDidBecomeActive();
}

bool sameDay(NSDate a, NSDate b) { return getDatePart(a) == getDatePart(b); }

// One application serves both cases, the short absence first. The saved tab has to survive both,
// while the master controller may be a new object only when the day has changed.
TEST_F(DaymarkAppDelegateTest, BackTheNextDayTheNavigationStartsAgainOnTheNewToday)
{
    struct Case {
        const char* name;
        bool nextDay;
    };
    const Case cases[] = { { "same day", false }, { "next day", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // After the activation this pointer serves only for comparing addresses; a changed day may
        // have replaced the controller it points to.
        MasterViewController* before = app().masterVCtrl();
        before->setSelectedIndex(MasterViewController::dayIndex);
        host().runUntilIdle();
        activate(c.nextDay, w());
        host().runUntilIdle();
        EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("last_selected_idx"),
            MasterViewController::dayIndex);
        EXPECT_EQ(app().masterVCtrl() != before, c.nextDay);
        if (!c.nextDay)
            continue;
        MasterViewController& master = *app().masterVCtrl();
        EXPECT_EQ(master.selectedIndex(), MasterViewController::dayIndex) << "the new navigation opens the saved view";
        // Read after the clock has moved, so it is the new day that the views have to show.
        const NSDate today = NSDate::date();
        // Every tab is opened once before its controller is inspected, so a view that sets its
        // date when it first appears has done so. The casts below are to references: a controller
        // of another type at an index throws and fails the test.
        for (int index : { 0, 1, 2, 3 }) {
            master.setSelectedIndex(index);
            host().runUntilIdle();
        }
        auto& month = dynamic_cast<MonthViewController&>(*master.viewControllers()[0]);
        EXPECT_TRUE(sameDay(month.currentSelectDate(), today));
        auto& list = dynamic_cast<ListViewController&>(*master.viewControllers()[1]);
        EXPECT_TRUE(sameDay(list.pluginsBarDay(), today));
        auto& day = dynamic_cast<DayViewController&>(*master.viewControllers()[2]);
        EXPECT_TRUE(sameDay(day.currentDate(), today));
        auto& week = dynamic_cast<WeekViewController&>(*master.viewControllers()[3]);
        EXPECT_TRUE(sameDay(week.pluginsBarDay(), today));
    }
    settle(w());
}

TEST_F(DaymarkAppDelegateTest, AnActivationRunsTheRegistrationsThatHaveGrownOld)
{
    // The position in this list ties a key to its age and its expected run in each case: 0 alarms,
    // 1 reminders, 2 birthdays.
    const char* const keys[] = { "last_register_alarm_date", "last_register_car_alarm_date",
        "last_register_birthday_alarm_date" };
    struct Case {
        const char* name;
        // Seconds since each registration; none: never made.
        std::optional<double> ages[3];
        bool runs[3];
    };
    // The limits are 7 * 86400 = 604800, 86400 and 31 * 86400 = 2678400 seconds. Each is tried at
    // the limit, where nothing runs, and one second past it, where just that registration runs;
    // the other two are 60 seconds old and must keep their dates.
    const std::vector<Case> cases {
        { "first activation", { std::nullopt, std::nullopt, std::nullopt }, { true, true, true } },
        { "alarms a week and a second old", { 604801, 60, 60 }, { true, false, false } },
        { "alarms exactly a week old", { 604800, 60, 60 }, { false, false, false } },
        { "reminders a day and a second old", { 60, 86401, 60 }, { false, true, false } },
        { "reminders exactly a day old", { 60, 86400, 60 }, { false, false, false } },
        { "birthdays 31 days and a second old", { 60, 60, 2678401 }, { false, false, true } },
        { "birthdays exactly 31 days old", { 60, 60, 2678400 }, { false, false, false } },
    };
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Registrations of the launch or of the preceding case must have ended before the dates
        // are written, or a late one could overwrite them.
        settle(w());
        // The comparison below is exact, so it relies on the simulated clock standing still from
        // here until the registrations have stored their dates.
        const NSDate now = NSDate::date();
        for (int i = 0; i < 3; ++i) {
            if (c.ages[i])
                defaults.setObject(Value(now.dateByAddingTimeInterval(-*c.ages[i])), keys[i]);
            else
                defaults.removeObjectForKey(keys[i]);
        }
        UIApplication::sharedApplication().fireDidBecomeActive();
        settle(w());
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(keys[i]);
            const Value stored = defaults.objectForKey(keys[i]);
            ASSERT_TRUE(stored.date());
            // A registration that ran has stamped the current time; one that did not has left the
            // date written above. With an age of 60 that is now minus 60 seconds. The fallback of
            // 0 is never used for a result, since a case without an age expects a run.
            EXPECT_EQ(*stored.date(), c.runs[i] ? now : now.dateByAddingTimeInterval(-c.ages[i].value_or(0)));
        }
    }
}

TEST_F(DaymarkAppDelegateTest, AnActivationQueuesADuePollAndPullsAFarNextPollIn)
{
    // Declared before the peer whose handler refers to it, so it is destroyed after the peer. The
    // handler stops at the gate, which keeps a poll unanswered for as long as the test wants.
    test::Gate held;
    test::FakePeer poll;
    poll.route("/q.do", [&](const test::FakeRequest&) {
        held.pass();
        return test::FakeReply::json(R"({"t":0,"w":3600})");
    });
    poll.start();
    test::ScopedServerHost pollHost(ServerHosts::changePoll, poll.host());
    RemoteNotifyService& service = RemoteNotifyService::defaultService();
    // Lets the work of the launch end first, so that it can't change the next query time or the
    // task count under the cases.
    settle(w());

    struct Case {
        const char* name;
        double ahead;
        double nextAfter;
        std::size_t polls;
    };
    // Two days ahead is pulled in to one hour, 3600 seconds. Ten hours and exactly one day stay as
    // they are, so a time is not moved merely for being later than that hour.
    const Case cases[] = {
        { "two days ahead", 2 * 86400, 3600, 0 },
        { "ten hours ahead", 10 * 3600, 10 * 3600, 0 },
        { "a day ahead", 86400, 86400, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NSDate now = NSDate::date();
        service.setNextQueryTime(now.dateByAddingTimeInterval(c.ahead));
        // The loop is not pumped before the checks: the activation itself must have moved the time
        // and decided about a poll by the time it returns.
        UIApplication::sharedApplication().fireDidBecomeActive();
        EXPECT_EQ(service.getNextQueryTime(), now.dateByAddingTimeInterval(c.nextAfter));
        EXPECT_EQ(service.queryTaskCount(), c.polls);
    }
    settle(w());
    EXPECT_TRUE(poll.requests().empty());

    // Due: one poll, and none more while it waits for its reply.
    service.setNextQueryTime(NSDate::date().dateByAddingTimeInterval(-1));
    UIApplication::sharedApplication().fireDidBecomeActive();
    // Once the request has reached the server, the poll is certainly in flight and held at the
    // gate. The second activation therefore meets an unfinished poll and not one still to be
    // started.
    ASSERT_TRUE(poll.waitForRequests(1, 60s));
    UIApplication::sharedApplication().fireDidBecomeActive();
    EXPECT_EQ(service.queryTaskCount(), 1u);
    held.open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return service.queryTaskCount() == 0; }, test::kHangGuard));
    settle(w());
    // Counted after everything has ended, so a second poll that was queued late would show here
    // too.
    EXPECT_EQ(poll.requestsTo("/q.do").size(), 1u);
}

// Signed in as a named account; the subscription and API servers are fakes
// whose feed answers each step chooses.
class NetworkChangeTest : public DaymarkAppDelegateTest {
protected:
    // Prepares the account and both fakes while the network is still in its launch state; a test
    // then changes the status to set the fetches off. Routes are in place before a peer starts,
    // and a peer is started before its host is handed to the application.
    NetworkChangeTest()
    {
        // The launch's own fetches end before the account exists.
        settle(w());
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("5005"), "userid");
        defaults.setObject(Value("anna"), "username");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        // The handler reads the flag at every request, so a test can switch between an empty 503
        // and a real answer without setting the route again.
        m_feeds.route("/subscribe/listDayPictures.do", [this](const test::FakeRequest&) {
            return m_feedsFail ? test::FakeReply::json("", 503)
                               : test::FakeReply::json(R"([{"day":20121221,"icon":"snow"}])");
        });
        m_feeds.route("/subscribe/listHoliday.do", [this](const test::FakeRequest&) {
            return m_feedsFail ? test::FakeReply::json("", 503)
                               : test::FakeReply::json(R"([{"date":"2012-12-21","status":1}])");
        });
        m_feeds.start();
        m_api.route("/account/check.do", test::FakeReply::json(R"({"state":"wrongpass"})"));
        m_api.start();
        m_feedsHost.emplace(ServerHosts::subscription, m_feeds.host());
        m_apiHost.emplace(ServerHosts::api, m_api.host());
    }
    // The simulated status is static and would outlast the test, so it goes back to unreachable.
    // This body runs before the members are destroyed, so the fakes still stand in for the servers
    // if the change sets off a fetch.
    ~NetworkChangeTest() override { Reachability::setSimulatedStatus(NotReachable); }

    std::size_t requestsTo(const test::FakePeer& peer, const char* path) { return peer.requestsTo(path).size(); }

    // Atomic because the test writes it while the peer's handler may read it.
    std::atomic<bool> m_feedsFail { false };
    test::FakePeer m_feeds;
    test::FakePeer m_api;
    // Declared after the peers and so destroyed before them: the hosts stop pointing at a fake
    // before that fake goes away.
    std::optional<test::ScopedServerHost> m_feedsHost;
    std::optional<test::ScopedServerHost> m_apiHost;
};

TEST_F(NetworkChangeTest, EveryChangeFetchesPicturesAndFlagsAndAReachableOneChecksTheAccount)
{
    struct Step {
        const char* name;
        NetworkStatus status;
        bool feedsFail;
        // The three counts are running totals since the start of the test, not requests per step.
        std::size_t pictureRequests;
        std::size_t flagRequests;
        std::size_t checks;
        bool flagsHeld;
    };
    // Failed answers leave nothing held, so the second step asks for both feeds again and the
    // totals go from 1 to 2. The third step gets real answers, and the fourth adds no feed
    // request. The account check rises only on the two reachable steps, ending at 2.
    const Step steps[] = {
        { "reachable, feeds failing", ReachableViaWiFi, true, 1, 1, 1, false },
        { "lost: both asked again, failing quietly", NotReachable, true, 2, 2, 1, false },
        { "back over the mobile network", ReachableViaWWAN, false, 3, 3, 2, true },
        { "lost again: flags held, pictures fresh", NotReachable, false, 3, 3, 2, true },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Set before the status, because the change of status is what starts the fetches.
        m_feedsFail.store(s.feedsFail);
        Reachability::setSimulatedStatus(s.status);
        host().runUntilIdle();
        settle(w());
        EXPECT_EQ(requestsTo(m_feeds, "/subscribe/listDayPictures.do"), s.pictureRequests);
        EXPECT_EQ(requestsTo(m_feeds, "/subscribe/listHoliday.do"), s.flagRequests);
        EXPECT_EQ(requestsTo(m_api, "/account/check.do"), s.checks);
        EXPECT_EQ(app().hasHolidayFlagDict(), s.flagsHeld);
    }
    // The answers are kept by day: flags under the date text as it was sent, with the status as a
    // number, and icons under the numeric day 20121221 turned into a string.
    EXPECT_EQ(app().holidayFlagDict(), (ValueDictionary { { "2012-12-21", Value(1) } }));
    EXPECT_EQ(app().dayFeedIconDict(), (ValueDictionary { { "20121221", Value("snow") } }));

    // The requests: the window of days, the account and the signature.
    const test::FakeRequest pictures = m_feeds.requestsTo("/subscribe/listDayPictures.do").back();
    EXPECT_EQ(pictures.queryValue("user_id"), "5005");
    // The window reaches 60 days to either side of today, 21 December 2012: back to 22 October and
    // on to 19 February.
    EXPECT_EQ(pictures.queryValue("start"), "20121022");
    EXPECT_EQ(pictures.queryValue("end"), "20130219");
    const test::FakeRequest flags = m_feeds.requestsTo("/subscribe/listHoliday.do").back();
    // The flags use a wider window, given in milliseconds: 180 days back from 21 December 2012 is
    // 24 June, and 360 days on is 16 December 2013.
    EXPECT_EQ(flags.queryValue("startdate"), std::to_string(toMilliSecond(*dateFromFullStyleDateStr("2012-06-24"))));
    EXPECT_EQ(flags.queryValue("enddate"), std::to_string(toMilliSecond(*dateFromFullStyleDateStr("2013-12-16"))));
    EXPECT_EQ(flags.header("User-Agent"), app().getUserAgent());
    // The stored password goes into the credentials as it stands, after the user id and a colon;
    // it is not hashed again.
    EXPECT_EQ(flags.header("Authorization"),
        "Basic " + base64Encode(std::string("5005:0123456789abcdef0123456789abcdef")));
    // The header has the form time,digest. The time is taken from the header itself, and the
    // digest is computed again over that time followed by the full address with its query. A
    // missing header gives an empty text here but a comma and a digest on the expected side, so
    // the comparison fails.
    const std::string signature = flags.header(FeedManager::kDefaultSignatureHeader).value_or("");
    const std::string time = signature.substr(0, signature.find(','));
    EXPECT_EQ(signature,
        time + "," + md5Hex(time + m_feeds.url("/subscribe/listHoliday.do?" + flags.query)));
}

TEST_F(NetworkChangeTest, AReachableNetworkLoadsTheFeedsProvincesOnce)
{
    m_feeds.route("/subscribe/listProvinces.do", test::FakeReply::json(R"([{"id":1,"name":"北京"}])"));
    m_feeds.route("/subscribe/listCities.do",
        test::FakeReply::json(R"([{"id":2,"name":"北京","pinyin":"beijing","sub_province_id":1,"sub_province":"北京"}])"));
    NSUserDefaults::standardUserDefaults().setObject(Value("北京"), "selected_city_name");
    // The first reachable change loads the provinces; losing the network and coming back over
    // another one must find them present, so the total stays at 1 in each round.
    for (NetworkStatus status : { ReachableViaWiFi, NotReachable, ReachableViaWWAN }) {
        SCOPED_TRACE(status);
        Reachability::setSimulatedStatus(status);
        host().runUntilIdle();
        settle(w());
        EXPECT_EQ(requestsTo(m_feeds, "/subscribe/listProvinces.do"), 1u);
    }
    const auto& provinces = LocationManager::defaultManager().provinceArray();
    ASSERT_TRUE(provinces.has_value());
    ASSERT_EQ(provinces->size(), 1u);
    // The city names province 1 as its parent, and it has to end up in that province's own list.
    EXPECT_EQ(provinces->front().citiesAry.size(), 1u);
}

TEST_F(NetworkChangeTest, NewPicturesAndFlagsRedrawTheViewsOnScreen)
{
    MasterViewController& master = *app().masterVCtrl();
    // Opens each tab once so that all four views exist before the feeds arrive. The test is about
    // redrawing views already built, not about building them with the data at hand.
    for (int index : { 1, 2, 3, 0 }) {
        master.setSelectedIndex(index);
        host().runUntilIdle();
    }
    // Day pictures are known by their tag, which lies in the range of 1000 from the picture base;
    // other buttons on the screen are left out.
    auto pictureButtons = [&] {
        std::size_t found = 0;
        for (auto& button : host().findAll<UIButton>())
            found += button->tag() >= ListViewController::kDayPictureTagBase
                && button->tag() < ListViewController::kDayPictureTagBase + 1000;
        return found;
    };
    auto flaggedListHeaders = [&] {
        std::size_t found = 0;
        for (auto& header : host().findAll<ListViewCellView>())
            found += header->holidayFlagImg() != nullptr;
        return found;
    };
    auto& month = dynamic_cast<MonthViewController&>(*master.viewControllers()[0]);
    auto& day = dynamic_cast<DayViewController&>(*master.viewControllers()[2]);
    auto& week = dynamic_cast<WeekViewController&>(*master.viewControllers()[3]);
    // Looks for today's column in the shown week and gives its highlight. A week without today
    // gives false, so the later expectation of true also proves that today's tile was found.
    auto weekTodayHighlighted = [&] {
        for (int column = 0; column < 7; ++column)
            if (auto tile = week.weekVw()->tileAt(column); tile && tile->isToday())
                return tile->isHighlighted();
        return false;
    };
    // The state before the network comes: without it, the checks after the change could pass on
    // views that had been marked from the start.
    EXPECT_FALSE(month.monthVw()->tileOfDay(21)->isHighlighted());
    EXPECT_FALSE(weekTodayHighlighted());
    EXPECT_EQ(day.holidayFlagVw()->image(), nullptr);
    EXPECT_EQ(flaggedListHeaders(), 0u);

    // The list must be the tab on screen, since the picture buttons are searched for in the host's
    // views.
    master.setSelectedIndex(1);
    host().runUntilIdle();
    EXPECT_EQ(pictureButtons(), 0u);
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    host().runUntilIdle();
    settle(w());

    EXPECT_GE(pictureButtons(), 1u) << "today's row shows its picture";
    // The flag feed names the 21st alone, so its neighbour has to stay plain. The month, week and
    // day views are checked while the list is in front, so they must have been updated off screen.
    EXPECT_TRUE(month.monthVw()->tileOfDay(21)->isHighlighted());
    EXPECT_FALSE(month.monthVw()->tileOfDay(22)->isHighlighted());
    EXPECT_TRUE(weekTodayHighlighted());
    EXPECT_NE(day.holidayFlagVw()->image(), nullptr);
    host().window().layoutIfNeeded();
    EXPECT_GE(flaggedListHeaders(), 1u);
}

// Bytes 0, 8, 16 and so on up to 31 * 8 = 248, which still fits a byte. In lower-case hex that is
// 00, 08, 10, 18 to f8, the 64 digits of kKitTokenText; the two must be changed together.
Bytes kitToken()
{
    Bytes token;
    for (int i = 0; i < 32; ++i)
        token.push_back(static_cast<std::uint8_t>(i * 8));
    return token;
}
const std::string kKitTokenText = "0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8";
const std::string kPasswordDigest = "0123456789abcdef0123456789abcdef";

// The push kit hands out a token of its own at every activation; the API
// server is a fake whose answer to the check each case chooses.
class PushTokenTest : public test::LaunchedAppTest {
protected:
    // The lambda is handed to the base constructor and may run before this class's own members
    // exist, so it uses nothing but w(). It puts the fake push kit in place for the launch.
    PushTokenTest()
        : LaunchedAppTest([this] { w().world().setService<PushKit>(std::make_shared<FakePushKit>(kitToken())); })
    {
        settle(w());
        m_api.route(RemoteNotificationManager::kRegisterPath, test::FakeReply::json(R"({"state":"ok"})"));
        m_api.route(RemoteNotificationManager::kDeletePath, test::FakeReply::json(R"({"state":"ok"})"));
        // The answer is copied under the lock at each request, because the test replaces it while
        // the peer is running.
        m_api.route(RemoteNotificationManager::kIsRegisteredPath, [this](const test::FakeRequest&) {
            std::lock_guard lock(m_mutex);
            return m_checkReply;
        });
        m_api.start();
        m_apiHost.emplace(ServerHosts::api, m_api.host());
    }
    void answerCheck(test::FakeReply reply)
    {
        std::lock_guard lock(m_mutex);
        m_checkReply = std::move(reply);
    }
    // path?token=... of each request, in no fixed order.
    std::multiset<std::string> sent() const
    {
        // A multiset keeps duplicates, so a token sent twice makes a case fail where a plain set
        // would hide it. The headers of each request are checked on the way, for the account 6006.
        std::multiset<std::string> all;
        for (const auto& request : m_api.requests()) {
            all.insert(request.path + "?" + request.query);
            EXPECT_EQ(request.header("User-Agent"), ServerRequest::standardUserAgent());
            EXPECT_EQ(request.header("Authorization"), "Basic " + base64Encode("6006:" + kPasswordDigest));
        }
        return all;
    }
    std::optional<std::string> storedToken() const
    {
        return NSUserDefaults::standardUserDefaults().stringForKey("device_token");
    }

    std::mutex m_mutex;
    test::FakeReply m_checkReply { test::FakeReply::json(R"({"state":"ok"})") };
    // Declared after the mutex and the reply that its handler uses, so the peer is gone before
    // they are.
    test::FakePeer m_api;
    std::optional<test::ScopedServerHost> m_apiHost;
};

TEST_F(PushTokenTest, TheTokenIsRegisteredCheckedOrReplacedForTheSignedInAccountOnly)
{
    // As long as a real token's text, 64 characters, but different from the kit's.
    const std::string other(64, 'e');
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool anonymous;
        bool signedIn;
        Bytes token;
        std::multiset<std::string> sent;
        std::optional<std::string> storedAfter;
    };
    // The stored token decides between check, replacement and first registration. The last three
    // cases send nothing and leave the store alone: an anonymous account does so even with a user
    // id, and an empty token must not push out the one already stored.
    const std::vector<Case> cases {
        { "unchanged: one check", kKitTokenText, false, true, kitToken(),
            { "/device/ios/isreg.do?token=" + kKitTokenText }, kKitTokenText },
        { "changed: the old one deleted, the new one registered", other, false, true, kitToken(),
            { "/device/ios/delete.do?token=" + other, "/device/ios/register.do?token=" + kKitTokenText },
            kKitTokenText },
        { "first: registered", std::nullopt, false, true, kitToken(),
            { "/device/ios/register.do?token=" + kKitTokenText }, kKitTokenText },
        { "anonymous account", std::nullopt, true, true, kitToken(), {}, std::nullopt },
        { "no user id", other, false, false, kitToken(), {}, other },
        { "empty token", other, false, true, Bytes {}, {}, other },
    };
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests still under way from the preceding case have to arrive before the record is
        // cleared, or they would be counted for this one.
        settle(w());
        m_api.clearRequests();
        defaults.setObject(Value(kPasswordDigest), "password");
        defaults.setBool(c.anonymous, "account_init");
        if (c.signedIn)
            defaults.setObject(Value("6006"), "userid");
        else
            defaults.removeObjectForKey("userid");
        if (c.stored)
            defaults.setObject(Value(*c.stored), "device_token");
        else
            defaults.removeObjectForKey("device_token");

        UIApplication::sharedApplication().fireDeviceToken(c.token);
        // Checked before any waiting: the new token is stored when the kit delivers it, whatever
        // the server answers later.
        EXPECT_EQ(storedToken(), c.storedAfter) << "stored at once";
        settle(w());
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(storedToken(), c.storedAfter);
    }
}

TEST_F(PushTokenTest, ATokenTheServerDoesNotKnowIsRegisteredAtTheNextActivation)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value("6006"), "userid");
    defaults.setObject(Value(kPasswordDigest), "password");
    // Half a second against the 30 seconds of the slow reply below, so the client gives up long
    // before that answer comes.
    RemoteNotificationManager::defaultManager().setTimeoutInterval(0.5);
    struct Case {
        const char* name;
        test::FakeReply check;
        std::optional<std::string> storedAfter;
    };
    // The late answer says the token is unknown. Keeping the token in that case shows that the
    // time-out decided, not the content; the error page with status 500 makes the same point.
    test::FakeReply slow = test::FakeReply::json(R"({"state":"nouser"})");
    slow.delay = 30s;
    const std::vector<Case> cases {
        { "known", test::FakeReply::json(R"({"state":"ok"})"), kKitTokenText },
        { "a time-out keeps it", slow, kKitTokenText },
        { "an error page keeps it", test::FakeReply::json(R"({"state":"nouser"})", 500), kKitTokenText },
        { "not known: forgotten", test::FakeReply::json(R"({"state":"nouser"})"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored anew for each case and equal to the kit's token, so the activation leads to a
        // check and not to a registration.
        defaults.setObject(Value(kKitTokenText), "device_token");
        answerCheck(c.check);
        UIApplication::sharedApplication().fireDidBecomeActive();
        host().runUntilIdle();
        settle(w());
        EXPECT_EQ(storedToken(), c.storedAfter);
    }
    // The last case has left no token stored. The next activation therefore finds the kit's token
    // new and registers it, with nothing to delete and nothing to check.
    m_api.clearRequests();
    answerCheck(test::FakeReply::json(R"({"state":"ok"})"));
    UIApplication::sharedApplication().fireDidBecomeActive();
    host().runUntilIdle();
    EXPECT_EQ(storedToken(), kKitTokenText);
    settle(w());
    EXPECT_EQ(sent(), std::multiset<std::string> { "/device/ios/register.do?token=" + kKitTokenText });
}

}
}
