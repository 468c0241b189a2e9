/*
 * Drives the find-friends screen by its rows and checks where each path ends: nothing happens, an
 * alert leads to the account screen, or a dialog posts an invitation to Weibo. Finder provides the
 * signed-in user, a fake API server whose answer a case can choose, and a window that records what
 * is added to it. Cases start from a state in which posting works and then take away what they are
 * about, such as the binding or the password. The recorded additions show the order and the thread
 * of the alerts.
 */
#include "accounts/AccountManagerViewController.h"
#include "feeds/RetweetViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "shell/NavHeaderView.h"
#include "shell/UISyncAlertView.h"
#include "social/FriendFindViewController.h"
#include "tests/fakes/FakePeer.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// Stands for the account screen: the screen opens it by its registered name.
class AccountScreen : public UIViewController { };

using test::RecordingWindow;

// The find-friends screen in a window of its own, the API server a fake,
// the network up, signed in as "wang01" with a bound Weibo account.
class Finder {
public:
    explicit Finder(int skin = 0)
    {
        skins.app->index = skin;
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        // These five values are what an invitation needs: sign-in, the user name for the text, and
        // the bound Weibo account. Cases remove single ones to reach the other paths.
        defaults().setObject(Value("4200000001"), "userid");
        defaults().setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        defaults().setObject(Value("wang01"), "username");
        defaults().setObject(Value("W1"), "weibo_id");
        defaults().setObject(Value("微博王"), "weibo_nickname");
        m_api.route("/weibo/status.do", [this](const test::FakeRequest&) {
            // The answer is read under the lock that setState takes, as a case changes it while
            // the server is already running.
            std::lock_guard lock(m_mutex);
            return test::FakeReply::json(R"({"state":")" + m_state + "\"}");
        });
        m_api.start();
        // The peer is running before its host is read, and the override is set before the screen
        // exists.
        m_apiHost.emplace(ServerHosts::api, m_api.host());
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        FriendFindViewController::registerScreen();
        ViewControllerRegistry::shared().registerClass(
            AccountManagerViewController::kClassName, [] { return std::make_shared<AccountScreen>(); });
        window = std::make_shared<RecordingWindow>(skins.window().frame());
        window->makeKeyAndVisible();
        screen = std::dynamic_pointer_cast<FriendFindViewController>(
            ViewControllerRegistry::shared().controllerWithClassName(FriendFindViewController::kClassName));
        // A blank controller lies at the bottom, so the screen is pushed as it would be in use and
        // has something to go back to.
        navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
        navigation->setNavigationBarHidden(true, false);
        window->setRootViewController(navigation);
        navigation->pushViewController(screen, false);
        settle();
    }
    ~Finder()
    {
        // A posting thread may still use the peer and the window, so it is joined before the
        // members are destroyed.
        joinTrackedThreads();
        Reachability::setSimulatedStatus(std::nullopt);
        // The registry outlives the case: the stand-in goes with it.
        ViewControllerRegistry::shared().unregisterClass(AccountManagerViewController::kClassName);
    }

    void settle()
    {
        // The clock moves first, so that work due within the half second is run by the loop; the
        // layout then places the rows for the next tap.
        skins.host().advanceClock(0.5);
        skins.host().runUntilIdle();
        window->layoutIfNeeded();
    }
    void tap(const std::shared_ptr<UIView>& view)
    {
        ASSERT_TRUE(view);
        skins.host().tap(*view);
        settle();
    }
    void tapRow(int row)
    {
        // A row without a cell gives null, which tap() reports as a failure instead of tapping.
        auto cell = screen->navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        tap(cell);
    }
    void setState(std::string state)
    {
        std::lock_guard lock(m_mutex);
        m_state = std::move(state);
    }
    std::vector<std::shared_ptr<UIAlertView>> alerts() { return skins.host().findAll<UIAlertView>(); }
    std::size_t posts() const { return m_api.requestsTo("/weibo/status.do").size(); }
    bool accountOpened() { return std::dynamic_pointer_cast<AccountScreen>(navigation->topViewController()) != nullptr; }

    test::SkinWorld skins;
    std::shared_ptr<RecordingWindow> window;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<FriendFindViewController> screen;

private:
    std::mutex m_mutex;
    std::string m_state { "ok" };
    test::FakePeer m_api;
    // Destroyed before the peer above it, so the override is gone before the server is.
    std::optional<test::ScopedServerHost> m_apiHost;
};

TEST(FriendFind, RowsOnlyDeselectWithoutTheNetworkOrForContacts)
{
    struct Case {
        const char* name;
        int row;
        bool online;
    };
    const Case cases[] = {
        { "Weibo row, network down", FriendFindViewController::kWeiboRow, false },
        { "contacts row", FriendFindViewController::kContactsRow, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder finder;
        // With no account bound, an online tap on the Weibo row would raise an alert. Its absence
        // in the first case shows that the network is checked before the binding.
        defaults().removeObjectForKey("weibo_id");
        Reachability::setSimulatedStatus(c.online ? ReachableViaWiFi : NotReachable);
        EXPECT_EQ(finder.screen->headerVw()->titleLbl()->text(), "查找好友");
        finder.tapRow(c.row);
        // The tap must not leave the row marked, even though it leads nowhere.
        EXPECT_FALSE(finder.screen->navTableVw()->indexPathForSelectedRow());
        EXPECT_TRUE(finder.alerts().empty());
        EXPECT_FALSE(finder.screen->dialog());
        EXPECT_EQ(finder.navigation->topViewController(), finder.screen);
    }
}

TEST(FriendFind, MissingSignInOrBindingLeadsToTheAccountScreen)
{
    struct Case {
        const char* name;
        bool signedIn;
        bool automatic;
        const char* message;
        int tag;
    };
    // Weibo is unbound in the three cases, yet the first two ask for a sign-in, so that check
    // comes before the one for the binding. The automatic account has a user id but still counts
    // as not signed in.
    const Case cases[] = {
        { "signed out", false, false, "您还未登录,请先登录!", FriendFindViewController::kNotLoggedInTag },
        { "the automatic account", true, true, "您还未登录,请先登录!", FriendFindViewController::kNotLoggedInTag },
        { "no Weibo bound", true, false, "您还没有绑定微博，请先绑定微博!", FriendFindViewController::kNotBoundTag },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder finder;
        defaults().removeObjectForKey("weibo_id");
        if (!c.signedIn)
            defaults().removeObjectForKey("userid");
        defaults().setBool(c.automatic, "account_init");
        finder.tapRow(FriendFindViewController::kWeiboRow);
        auto alerts = finder.alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts.front()->title(), "提醒");
        EXPECT_EQ(alerts.front()->message(), c.message);
        EXPECT_EQ(alerts.front()->tag(), c.tag);
        EXPECT_FALSE(finder.screen->dialog());
        // Each of the alerts leads to the account screen, where the user can both sign in and bind
        // Weibo.
        finder.tap(finder.skins.host().findByText("确定"));
        EXPECT_TRUE(finder.accountOpened());
    }
}

TEST(FriendFind, TheInvitationNamesTheUserAndEndsWithTheSiteAddress)
{
    Finder finder;
    finder.tapRow(FriendFindViewController::kWeiboRow);
    auto dialog = finder.screen->dialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isShown());
    EXPECT_EQ(dialog->accountName(), "微博王");
    // Read from the bundle, so the expected text follows the configured site. The check below
    // keeps an empty address from matching an empty one.
    const std::string site = NSBundle::mainBundle().objectForInfoDictionaryKey("WebSiteDomain").stringValue();
    ASSERT_FALSE(site.empty());
    EXPECT_EQ(dialog->text(), "我正在使用Daymark，有好友功能, 我的用户名是wang01，一起下载试试吧。http://" + site);
    // Closing the dialog without sending posts nothing.
    dialog->cancelBtnTapped();
    // Gives a post started by mistake the time to reach the server before the count is taken.
    finder.settle();
    EXPECT_EQ(finder.posts(), 0u);
    EXPECT_TRUE(finder.alerts().empty());
}

TEST(FriendFind, PostingRaisesItsAlertsOnTheMainThreadBeforeTheDismissal)
{
    struct Case {
        const char* name;
        const char* state;
        bool signedOut;
        const char* message; // null: no result alert
        int tag;
        bool opensAccount;
    };
    // Three answers share the message about a missing binding, so the tags tell them apart: 2002
    // for no_weibo, 2005 for a lost sign-in and 2000 for an unknown state. Of these, only 2002
    // goes on to the account screen, as does 2003 for a token error.
    const Case cases[] = {
        { "posted", "ok", false, nullptr, 0, false },
        { "no Weibo", "no_weibo", false, "您还没有绑定微博", 2002, true },
        { "token error", "token_error", false, "分享到微博没有成功,请尝试重新绑定微博", 2003, true },
        { "failed", "failed", false, "分享到微博没有成功,您可能已经分享过该活动!", 2004, false },
        { "signed out meanwhile", "ok", true, "您还没有绑定微博", 2005, false },
        { "an unknown answer", "busy", false, "您还没有绑定微博", 2000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder finder;
        defaults().setBool(true, "has_notice_follow_us");
        finder.setState(c.state);
        finder.tapRow(FriendFindViewController::kWeiboRow);
        auto dialog = finder.screen->dialog();
        ASSERT_TRUE(dialog);
        // Removed only after the dialog is open, because the row's own check would otherwise stop
        // the case earlier. Sending then ends without a request.
        if (c.signedOut)
            defaults().removeObjectForKey("password");
        {
            std::lock_guard lock(finder.window->mutex);
            // Forgets what opening the dialog added, so that the counts below cover the sending
            // alone.
            finder.window->added.clear();
        }
        finder.tap(dialog->sendBtn());
        // Waiting for the progress alert to be gone is not enough, as that also holds before it
        // first appears; something must have been added too.
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            std::lock_guard lock(finder.window->mutex);
            return !finder.screen->progressAlert() && !finder.window->added.empty();
        }, test::kHangGuard));
        joinTrackedThreads();
        finder.settle();
        EXPECT_EQ(finder.posts(), c.signedOut ? 0u : 1u);
        {
            std::lock_guard lock(finder.window->mutex);
            // The progress alert came first; a result alert came while it
            // was still up; all on the main thread.
            ASSERT_EQ(finder.window->added.size(), c.message ? 2u : 1u);
            for (const auto& added : finder.window->added)
                EXPECT_TRUE(added.onMain);
            if (c.message) {
                // One progress alert was still up when the result alert was added, so the screen
                // is never without an alert between the two.
                EXPECT_EQ(finder.window->added.back().progressUp, 1u);
            }
        }
        // The progress alert must have left the window as well, not just the screen's pointer to
        // it.
        EXPECT_TRUE(finder.skins.host().findAll<UISyncAlertView>().empty());
        auto alerts = finder.alerts();
        ASSERT_EQ(alerts.size(), c.message ? 1u : 0u);
        // A successful post raises no result alert, so there is nothing to confirm and the rest is
        // skipped.
        if (!c.message)
            continue;
        EXPECT_EQ(alerts.front()->title(), "提示");
        EXPECT_EQ(alerts.front()->message(), c.message);
        EXPECT_EQ(alerts.front()->tag(), c.tag);
        finder.tap(finder.skins.host().findByText("确定"));
        EXPECT_EQ(finder.accountOpened(), c.opensAccount);
    }
}

TEST(FriendFind, ScreenshotsReadableInEverySkin)
{
    for (const auto& [name, skin] : test::kAllSkins) {
        SCOPED_TRACE(name);
        Finder finder(skin);
        // At least three texts must have been checked, so a screen that stayed empty cannot pass.
        EXPECT_GE(test::expectAllTextReadable(finder.skins.host(), *finder.screen->view()), 3);
        EXPECT_FALSE(test::writeScreenshot(finder.skins.host(), std::string("friend_find_") + name + ".png").empty());
    }
}

}
}
