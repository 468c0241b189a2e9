#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/StringHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/WeChat.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "shell/UISyncAlertView.h"
#include "sync/BridgeManager.h"
#include "tests/fakes/RecordingSyncService.h"
#include "tests/support/Dates.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Screenshots.h"

namespace daymark {
namespace {

using test::localTime;

// The launched application with a recorded sync front door and a signed-in
// user id; links come in through the application object, as the desktop
// hands them over.
class DaymarkAppDelegateLinkTest : public test::LaunchedAppTest {
protected:
    DaymarkAppDelegateLinkTest()
    {
        w().world().setService<SyncServiceManager>(m_sync);
        w().world().setService<WeChatBridge>(m_wechat);
        defaults().setObject(Value("3001"), "userid");
    }

    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    bool open(const std::string& url) { return UIApplication::sharedApplication().openURL(url); }

    static std::string linkOf(const std::string& uuid, const std::string& title, NSDate start)
    {
        Schedule schedule;
        schedule.uuid = uuid;
        schedule.title = title;
        schedule.startTime = start;
        schedule.duration = 3600;
        schedule.calendarType = "S";
        schedule.timezone = "Asia/Shanghai";
        schedule.syncState = "O";
        schedule.created = start;
        schedule.modified = start;
        auto message = BridgeManager::defaultManager().ScheduleToProtoSchedule(schedule);
        EXPECT_TRUE(message.ok()) << (message.ok() ? "" : message.error().detail);
        if (!message.ok())
            return "";
        return "daymark://insert2iphone?s=" + encodeBase64WithData(message->data()).value_or("") + "&g=1";
    }

    // The shown alert whose title is `title`, or none.
    std::shared_ptr<UIAlertView> alertTitled(const std::string& title)
    {
        for (auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible() && alert->title() == title && !std::dynamic_pointer_cast<UISyncAlertView>(alert))
                return alert;
        }
        return nullptr;
    }
    void tapButton(UIAlertView& alert, const std::string& title)
    {
        for (int i = 0; i < alert.numberOfButtons(); ++i) {
            if (alert.buttonTitleAtIndex(i) == title) {
                host().tap(*alert.buttons()[static_cast<std::size_t>(i)]);
                host().advanceClock(0.5);
                return;
            }
        }
        ADD_FAILURE() << "no button " << title;
    }
    bool progressShown() { return host().findByText("正在插入日程") != nullptr; }
    std::vector<std::string> rows(const std::string& uuid)
    {
        return w().mainColumn("SELECT id || ' ' || sync_state || ' ' || title FROM schedule WHERE uuid = '" + uuid + "'");
    }
    std::vector<std::string> requestsWhenIdle()
    {
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, 60));
        return m_sync->requests();
    }

    std::shared_ptr<test::RecordingSyncService> m_sync { std::make_shared<test::RecordingSyncService>(w().world()) };
    std::shared_ptr<RecordingWeChat> m_wechat { std::make_shared<RecordingWeChat>(true, true) };
};

TEST_F(DaymarkAppDelegateLinkTest, TheSameLinkTwiceIsStoredOnceAndUpdatedInPlace)
{
    const std::string uuid = "share-9f1c";
    struct Case {
        std::string name;
        std::string title;
    };
    const std::vector<Case> cases { { "first", "团队晚餐" }, { "again, changed", "团队晚餐（改到七点半）" } };
    std::string firstId;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open(linkOf(uuid, c.title, localTime(2012, 12, 24, 19, 30))));
        host().runUntilIdle();
        auto confirm = alertTitled("添加日程");
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->message(), c.title + "\n2012-12-24 19:30");
        // Nothing is stored or in progress while the user decides.
        EXPECT_FALSE(progressShown());
        if (c.name == "first") {
            EXPECT_TRUE(rows(uuid).empty());
            host().advanceClock(0.5);
            test::writeScreenshot(host(), "share_link_confirmation.png");
        }
        tapButton(*confirm, "确定");
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            host().advanceClock(0.1);
            return alertTitled("提示") && alertTitled("提示")->message() == "成功添加日程";
        }, 60));
        auto stored = rows(uuid);
        ASSERT_EQ(stored.size(), 1u);
        const std::string id = stored[0].substr(0, stored[0].find(' '));
        if (firstId.empty())
            firstId = id;
        EXPECT_EQ(id, firstId);
        // New to the server as well: the next sync uploads it.
        EXPECT_EQ(stored[0], id + " N " + c.title);
        EXPECT_EQ(w().mainColumn("SELECT (calendar_id = (SELECT id FROM calendar WHERE is_primary = 1)) || '/' || "
                                 "owner_id FROM schedule WHERE id = " + id),
            std::vector<std::string> { "1/3001" });
        EXPECT_NE(w().mainColumn("SELECT count(*) FROM schedule_instance WHERE schedule_id = " + id),
            std::vector<std::string> { "0" });
        EXPECT_EQ(app().progressAlertView(), nullptr);
        alertTitled("提示")->dismissWithClickedButtonIndex(0, false);
        host().advanceClock(0.5);
    }
}

TEST_F(DaymarkAppDelegateLinkTest, ALinkThatCannotBeReadStoresNothingAndSaysSo)
{
    const std::string good = linkOf("share-bad", "读不出", localTime(2012, 12, 24, 9));
    // The Base64 wholly percent-escaped, as some senders escape a query.
    const std::size_t from = good.find("s=") + 2;
    std::string escaped = good.substr(0, from);
    for (unsigned char c : good.substr(from, good.find("&g=") - from)) {
        const char* hex = "0123456789ABCDEF";
        escaped += { '%', hex[c >> 4], hex[c & 15] };
    }
    escaped += "&g=1";
    struct Case {
        std::string name;
        std::string url;
    };
    const std::vector<Case> cases {
        { "no &g=", good.substr(0, good.find("&g=")) },
        { "percent-escaped", escaped },
        { "not Base64", "daymark://insert2iphone?s=!!!&g=1" },
        { "Base64 of no schedule", "daymark://insert2iphone?s=" + encodeBase64WithData(std::string_view("hello")).value_or("") + "&g=1" },
        { "nothing between the markers", "daymark://insert2iphone?s=&g=1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(open(c.url));
        host().runUntilIdle();
        auto alert = alertTitled("提示");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), "无法读取这个日程链接，日程没有添加。");
        EXPECT_EQ(alertTitled("添加日程"), nullptr);
        host().advanceClock(1);
        EXPECT_FALSE(progressShown());
        EXPECT_EQ(w().mainColumn("SELECT count(*) FROM schedule"), std::vector<std::string> { "0" });
        alert->dismissWithClickedButtonIndex(0, false);
        host().advanceClock(0.5);
    }
    // Without a signed-in user a link is refused before anything shows.
    defaults().removeObjectForKey("userid");
    EXPECT_FALSE(open(good));
    host().runUntilIdle();
    EXPECT_EQ(alertTitled("添加日程"), nullptr);
    EXPECT_EQ(alertTitled("提示"), nullptr);
}

TEST_F(DaymarkAppDelegateLinkTest, CancellingTheConfirmationStoresNothing)
{
    ASSERT_TRUE(open(linkOf("share-cancel", "不要了", localTime(2012, 12, 25, 8))));
    host().runUntilIdle();
    auto confirm = alertTitled("添加日程");
    ASSERT_TRUE(confirm);
    tapButton(*confirm, "取消");
    host().advanceClock(2);
    EXPECT_FALSE(progressShown());
    EXPECT_EQ(alertTitled("提示"), nullptr);
    EXPECT_EQ(w().mainColumn("SELECT count(*) FROM schedule"), std::vector<std::string> { "0" });
}

TEST_F(DaymarkAppDelegateLinkTest, ASyncLinkSyncsOnlyForTheSignedInName)
{
    struct Case {
        std::string name;
        std::optional<std::string> username;
        std::string url;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases {
        { "the signed-in name", "alice", "daymark://sync?u=alice",
            { "Daymark birth calendarDaymark noteDaymark" } },
        { "another name", "alice", "daymark://sync?u=bob", {} },
        { "a longer name", "alice", "daymark://sync?u=alice2", {} },
        { "no name stored", std::nullopt, "daymark://sync?u=", {} },
        { "no u=", "alice", "daymark://sync", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sync->clear();
        if (c.username)
            defaults().setObject(Value(*c.username), "username");
        else
            defaults().removeObjectForKey("username");
        EXPECT_TRUE(open(c.url));
        EXPECT_EQ(requestsWhenIdle(), c.requests);
    }
}

TEST_F(DaymarkAppDelegateLinkTest, TheGoogleReturnIsTakenOnlyWhileTheBindingPageIsOpen)
{
    int refreshes = 0;
    NSNotificationCenter::defaultCenter().addObserver(
        this, "refreshAccountManagerView", [&](const NSNotification&) { ++refreshes; });
    struct Case {
        std::string name;
        bool bindingOpen;
        std::string url;
        bool taken;
    };
    const std::vector<Case> cases {
        { "outside binding", false, "daymark://bind?gmail=eve@example.com", false },
        { "binding without gmail=", true, "daymark://bind?state=1", false },
        { "binding", true, "daymark://bind?gmail=amy@example.com", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refreshes = 0;
        defaults().removeObjectForKey("google");
        defaults().removeObjectForKey("google_state");
        defaults().setObject(Value(c.bindingOpen), "isBingGoogleAccount");
        EXPECT_EQ(open(c.url), c.taken);
        EXPECT_EQ(refreshes, c.taken ? 1 : 0);
        EXPECT_EQ(defaults().stringForKey("google"), c.taken ? std::optional<std::string>("amy@example.com") : std::nullopt);
        EXPECT_EQ(defaults().stringForKey("google_state"), c.taken ? std::optional<std::string>("ok") : std::nullopt);
        EXPECT_EQ(defaults().boolForKey("isBingGoogleAccount"), c.bindingOpen && !c.taken);
    }
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(DaymarkAppDelegateLinkTest, OtherSchemesAreTheWeChatKits)
{
    defaults().setObject(Value("App9"), "wechat_app_id");
    struct Case {
        std::string name;
        std::string url;
        bool answer;
        bool waiting;
    };
    const std::vector<Case> cases {
        { "WeChat asks for content", "wxapp9://getmessage", true, true },
        { "another WeChat return", "wxapp9://oauth?code=1", true, false },
        { "a scheme nobody knows", "otherapp://getmessage", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().setWaitWXSendRsp(false);
        EXPECT_EQ(open(c.url), c.answer);
        EXPECT_EQ(app().waitWXSendRsp(), c.waiting);
    }
    EXPECT_TRUE(m_wechat->sent().empty());
    EXPECT_EQ(w().mainColumn("SELECT count(*) FROM schedule"), std::vector<std::string> { "0" });
}

}
}
