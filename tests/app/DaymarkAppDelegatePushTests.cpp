#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include <algorithm>
#include "platform/ui/UINavigationController.h"
#include "tests/support/HangGuard.h"
#include "views/DayViewController.h"
#include "views/MasterViewController.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/RecordingSyncService.h"
#include "tests/support/Dates.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Screenshots.h"

namespace daymark {
namespace {

using test::localTime;

// An empty screen will do, because the tests look at which name was pushed and how deep the stack
// is. The three names share this class, so topName tells them apart by the registered name.
class PushTestScreen : public UIViewController { };

// Both the constructor and the destructor walk this array, so a name added here is registered and
// also taken out again.
const char* const kStandIns[] = { "MultiCalViewController", "FriendListViewController", "PushTestOther" };

// Pushes for the signed-in user "3001" reach the launched application as
// the push kit hands them over; the calendars and friends lists are stand-ins
// made by name, as the screens are.
class DaymarkAppDelegatePushTest : public test::LaunchedAppTest {
protected:
    DaymarkAppDelegatePushTest()
    {
        for (const char* name : kStandIns)
            ViewControllerRegistry::shared().registerClass(name, [] { return std::make_shared<PushTestScreen>(); });
        // m_sync is a member and therefore exists before this body runs. From here on the
        // application's sync requests are recorded.
        w().world().setService<SyncServiceManager>(m_sync);
        // The same id is the default in payload. A push with another id, such as "4002", counts as
        // someone else's and is ignored.
        NSUserDefaults::standardUserDefaults().setObject(Value("3001"), "userid");
    }
    ~DaymarkAppDelegatePushTest() override
    {
        // The registry and the simulated network status are shared by the whole process, so what a
        // test put there must not reach the next one.
        for (const char* name : kStandIns)
            ViewControllerRegistry::shared().unregisterClass(name);
        Reachability::setSimulatedStatus(std::nullopt);
    }

    // The body ends up as the alert's message and the action key as the title of its second
    // button. A time is not included: a test that needs one adds "extra" itself, in milliseconds.
    static ValueDictionary payload(const std::string& type, const std::string& userId = "3001", bool withAps = true)
    {
        ValueDictionary fields { { "type", Value(type) }, { "userId", Value(userId) } };
        if (withAps) {
            fields["aps"] = Value(ValueDictionary { { "alert",
                Value(ValueDictionary { { "body", Value("日程有更新") }, { "action-loc-key", Value("查看") } }) } });
        }
        return fields;
    }
    void fire(const ValueDictionary& userInfo)
    {
        UIApplication::sharedApplication().fireRemoteNotification(userInfo);
        // The checks come straight after this call, so the work the notification queued on the
        // main loop has to be done first.
        host().runUntilIdle();
    }
    // As the user opens the application from the notification.
    void fireOpened(const ValueDictionary& userInfo)
    {
        // Resigning before the delivery and becoming active after it is what makes the push count
        // as opened. With the same schedule payload, fire alone brings up an alert, while this
        // order goes on without one.
        UIApplication::sharedApplication().fireWillResignActive();
        fire(userInfo);
        UIApplication::sharedApplication().fireDidBecomeActive();
        host().advanceClock(1);
    }
    std::shared_ptr<UIAlertView> shownAlert()
    {
        // The search may also find alerts that are no longer visible, so visibility is tested for
        // each. Null means that no alert is showing.
        for (auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible())
                return alert;
        }
        return nullptr;
    }
    void press(UIAlertView& alert, int index)
    {
        // The index counts from 0 and must be below the number of buttons, as the subscript does
        // not check it.
        host().tap(*alert.buttons()[static_cast<std::size_t>(index)]);
        host().advanceClock(1);
    }
    UINavigationController& nav() { return *app().navigationController(); }
    std::string topName() { return nav().topViewController()->registeredClassName(); }
    void pushNamed(const std::string& name)
    {
        nav().pushViewController(ViewControllerRegistry::shared().controllerWithClassName(name), false);
        host().advanceClock(1);
    }
    std::vector<std::string> requestsWhenIdle()
    {
        // This has to be EXPECT, since ASSERT cannot be used in a function that returns a value.
        // If the guard runs out, the failure is noted and the requests so far are returned.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
        return m_sync->requests();
    }
    DayViewController& dayView()
    {
        // A cast to a reference throws when the screen at dayIndex is of another type, so no
        // caller goes on with a null pointer.
        return dynamic_cast<DayViewController&>(*app().masterVCtrl()->viewControllers()[MasterViewController::dayIndex]);
    }

    std::shared_ptr<test::RecordingSyncService> m_sync { std::make_shared<test::RecordingSyncService>(w().world()) };
};

TEST_F(DaymarkAppDelegatePushTest, AScheduleChangeInFrontAsksThenShowsItsDayFromAnywhere)
{
    ValueDictionary pushed = payload("2");
    // The time travels as text here and as a number in the launch test below; both forms have to
    // be understood.
    pushed["extra"] = Value(std::to_string(toMilliSecond(localTime(2013, 1, 15, 14, 30))));
    fire(pushed);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), DaymarkAppDelegate::kSchedulePushAlertTag);
    EXPECT_EQ(alert->title(), NSLocalizedString("Notice", ""));
    EXPECT_EQ(alert->message(), "日程有更新");
    // The second button is there because the payload has a readable time to jump to. Without one
    // the alert has a single button, as a later test checks.
    ASSERT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "查看");
    host().advanceClock(0.5);
    test::writeScreenshot(host(), "push_alert_over_month.png");
    // The sync is asked for when the push arrives, before the user answers. The two source names
    // are one string, so this is one request.
    EXPECT_EQ(requestsWhenIdle(), std::vector<std::string> { "Daymark calendarDaymark" });

    // The user went elsewhere before answering.
    pushNamed("PushTestOther");
    // The master screen and the pushed one make 2. This makes sure that the button below really
    // has a screen to leave.
    ASSERT_EQ(nav().viewControllers().size(), 2u);
    press(*alert, 1);
    EXPECT_EQ(nav().topViewController().get(), app().masterVCtrl());
    EXPECT_EQ(app().masterVCtrl()->selectedIndex(), MasterViewController::dayIndex);
    EXPECT_EQ(fullStyleDate(dayView().currentDate()), "2013-01-15");
}

TEST_F(DaymarkAppDelegatePushTest, ACalendarsPushOpenedOverTheCalendarsListPushesNoSecond)
{
    struct Case {
        std::string name;
        bool listOnTop;
        std::size_t screensAfter;
    };
    // Both cases end at 2 screens by different ways: with the list on top there are 2 already and
    // none is added, with the master on top it is 1 + 1.
    const std::vector<Case> cases { { "list on top", true, 2 }, { "master on top", false, 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sync->clear();
        // Without going back to the root, the second case would start with the list that the first
        // one left on top.
        nav().popToRootViewControllerAnimated(false);
        host().advanceClock(1);
        if (c.listOnTop)
            pushNamed("MultiCalViewController");
        fireOpened(payload("1"));
        EXPECT_EQ(shownAlert(), nullptr);
        EXPECT_EQ(nav().viewControllers().size(), c.screensAfter);
        EXPECT_EQ(topName(), "MultiCalViewController");
        EXPECT_EQ(requestsWhenIdle(), std::vector<std::string> { "Daymark calendarDaymark" });
    }
}

TEST_F(DaymarkAppDelegatePushTest, AFriendsNoticeOpensTheFriendsListOnlyWithANetwork)
{
    test::FakePeer peer;
    // Going online can start the account requests, so both paths are answered here with a refusal
    // and no account comes of it.
    peer.route("/account/autoreg.do", test::FakeReply::json(R"({"state":"no"})"));
    peer.route("/account/check.do", test::FakeReply::json(R"({"state":"no"})"));
    peer.start();
    test::ScopedServerHost api(ServerHosts::api, peer.host());
    struct Case {
        std::string name;
        NetworkStatus network;
        bool opened;
    };
    // The order matters. The offline case needs the plug-in not yet enabled, and the online case
    // leaves the list on top for the second notice after the loop.
    const std::vector<Case> cases { { "offline", NotReachable, false }, { "online", ReachableViaWiFi, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reachability::setSimulatedStatus(c.network);
        host().runUntilIdle();
        fireOpened(payload("friendNoticate"));
        auto alert = shownAlert();
        // Unlike a schedule push, a friends notice shows its alert even when the user opened the
        // application from it.
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), DaymarkAppDelegate::kFriendNoticeAlertTag);
        EXPECT_EQ(alert->numberOfButtons(), 1);
        press(*alert, 0);
        auto enabled = w().enabledPlugins();
        EXPECT_EQ(std::count(enabled.begin(), enabled.end(), "friendsmanager"), c.opened ? 1 : 0);
        EXPECT_EQ(topName(), c.opened ? "FriendListViewController" : "");
    }
    // A second notice finds the list on top and pushes no other.
    fire(payload("friendNoticate"));
    press(*shownAlert(), 0);
    EXPECT_EQ(nav().viewControllers().size(), 2u);
    // The record is not cleared in this test, so this covers all three notices.
    EXPECT_TRUE(requestsWhenIdle().empty());
}

TEST_F(DaymarkAppDelegatePushTest, PushesForOthersOrWithoutTheirPartChangeNothingAtRunTime)
{
    // The time is valid here, so the missing "aps" alone is what stops this push, although it is
    // opened. At launch the same lack does not matter.
    ValueDictionary noAps = payload("2", "3001", false);
    noAps["extra"] = Value(toMilliSecond(localTime(2013, 2, 1, 8)));
    ValueDictionary plain = payload("2");
    // The alert is a plain string instead of a dictionary, so it has a text to show but no action
    // title.
    plain["aps"] = Value(ValueDictionary { { "alert", Value("纯文本通知") } });
    plain["extra"] = Value("soon");
    struct Case {
        std::string name;
        ValueDictionary payload;
        bool opened;
        std::vector<std::string> requests;
        std::string alertBody;
    };
    // The first four cases stop before the sync. The last two still ask for it, because an
    // unreadable time takes away the jump and not the news of a change.
    const std::vector<Case> cases {
        { "another user's schedule push", payload("2", "4002"), false, {}, "" },
        { "another user's friends notice", payload("friendNoticate", "4002"), false, {}, "" },
        { "no aps, opened", noAps, true, {}, "" },
        { "no type", payload(""), false, {}, "" },
        { "plain-text alert, unreadable extra, in front", plain, false, { "Daymark calendarDaymark" }, "纯文本通知" },
        { "unreadable extra, opened", plain, true, { "Daymark calendarDaymark" }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sync->clear();
        ValueDictionary sent = c.payload;
        // Taking the key out gives a payload with no type at all, which payload cannot build by
        // itself.
        if (c.name == "no type")
            sent.erase("type");
        if (c.opened)
            fireOpened(sent);
        else
            fire(sent);
        auto alert = shownAlert();
        EXPECT_EQ(alert ? alert->message() : "", c.alertBody);
        if (alert) {
            // No time, no jump: the alert only closes.
            EXPECT_EQ(alert->numberOfButtons(), 1);
            press(*alert, 0);
        }
        EXPECT_EQ(requestsWhenIdle(), c.requests);
        // No time is kept for later, the month stays selected and nothing is pushed. The next case
        // can therefore start without resetting the navigation.
        EXPECT_EQ(app().scheduleStartTime(), std::nullopt);
        EXPECT_EQ(app().masterVCtrl()->selectedIndex(), MasterViewController::monthIndex);
        EXPECT_EQ(nav().viewControllers().size(), 1u);
    }
}

// The same payload without "aps" at launch: the launch reads only the type,
// the user and the time.
class LaunchedWithPush : public ::testing::Test {
protected:
    test::StartupWorld m_world;
    // The service is built from m_world, so it must stay declared after it.
    std::shared_ptr<test::RecordingSyncService> m_sync { std::make_shared<test::RecordingSyncService>(m_world.world()) };
    std::shared_ptr<DaymarkAppDelegate> m_delegate { std::make_shared<DaymarkAppDelegate>() };
    HeadlessHost m_host;
};

TEST_F(LaunchedWithPush, APayloadInTheLaunchOptionsIsActedOnWithoutItsPlatformPart)
{
    // The launch itself asks for the sync, so the recording service has to be in place before it.
    m_world.world().setService<SyncServiceManager>(m_sync);
    // Offline, the launch has no network on which to register an account, yet the sync request is
    // still recorded.
    Reachability::setSimulatedStatus(NotReachable);
    NSUserDefaults::standardUserDefaults().setObject(Value("3001"), "userid");
    // The user id is a number here while the defaults hold it as text, and the two must still
    // match.
    ValueDictionary pushed { { "type", Value("2") }, { "userId", Value(3001) },
        { "extra", Value(toMilliSecond(localTime(2013, 2, 1, 8))) } };
    UIApplication::sharedApplication().setDelegate(m_delegate);
    UIApplication::sharedApplication().launch({ { kLaunchOptionsRemoteNotificationKey, Value(pushed) } });
    m_host.runUntilIdle();
    m_host.advanceClock(1);
    EXPECT_EQ(m_delegate->masterVCtrl()->selectedIndex(), MasterViewController::dayIndex);
    auto* day = dynamic_cast<DayViewController*>(
        m_delegate->masterVCtrl()->viewControllers()[MasterViewController::dayIndex].get());
    ASSERT_TRUE(day);
    EXPECT_EQ(fullStyleDate(day->currentDate()), "2013-02-01");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
    EXPECT_EQ(m_sync->requests(), std::vector<std::string> { "Daymark calendarDaymark" });
    Reachability::setSimulatedStatus(std::nullopt);
}

}
}
