/*
 * Checks the in-app web page: how it loads its address, asks its delegate about loads, closes when
 * one is refused, and shows the follow-us box on request. Most tests go through open, which takes
 * a page from the registry, hands it title, address and delegate, pushes it and waits for the
 * load, while a fake peer serves the documents and records what was asked for. The page gets a
 * plain pointer to its delegate, so that pointer has to be cleared before the delegate goes away.
 */
#include "feeds/FollowUsSpecialViewController.h"
#include "feeds/SimpleWebViewController.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SettingsViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/UICheckBox.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"

#include <string>
#include <vector>

namespace daymark {
namespace {

// Refuses every address that holds "/leave"; remembers what it was asked.
class RefusingDelegate : public SimpleWebViewRequestDelegate {
public:
    // The address is noted before the decision, so refused loads are in asked as well. A request
    // without a URL is noted as an empty string and allowed.
    bool shouldStartLoadRequest(const NSURLRequest& request) override
    {
        const std::string url = request.URL() ? request.URL()->absoluteString() : "";
        asked.push_back(url);
        return url.find("/leave") == std::string::npos;
    }
    void shouldFollowUs() override { ++followUs; }

    std::vector<std::string> asked;
    int followUs { 0 };
};

// Refuses the same addresses but has nothing to say about following.
class AskingOnlyDelegate : public SimpleWebViewRequestDelegate {
public:
    // shouldFollowUs is not overridden, so the base class's version answers it; a request without
    // a URL is let through.
    bool shouldStartLoadRequest(const NSURLRequest& request) override
    {
        return !request.URL() || request.URL()->absoluteString().find("/leave") == std::string::npos;
    }
};

class SimpleWebViewTest : public test::LaunchedAppTest {
protected:
    SimpleWebViewTest()
    {
        // The links need the peer's own address, and the peer is already running here: members are
        // initialised before this body, and the initialiser of subscription starts it.
        peer.route("/page", test::FakeReply::text(
            "<html><body><a href=\"" + peer.url("/next") + "\">next</a> <a href=\"" + peer.url("/leave") + "\">leave</a></body></html>",
            "text/html"));
        peer.route("/next", test::FakeReply::text("<html><body>next</body></html>", "text/html"));
        // Served although the delegates refuse it, because the case without a delegate loads it in
        // place.
        peer.route("/leave", test::FakeReply::text("<html><body>a service's result page</body></html>", "text/html"));
        test::FakeReply slow = test::FakeReply::text("<html><body>slow</body></html>", "text/html");
        // Long enough for a test to look at the page and leave it while the load is still under
        // way.
        slow.delay = std::chrono::seconds(30);
        peer.route("/slow", slow);
        peer.route("/subscribe/ios_help.html", test::FakeReply::text("<html><body>常见问题</body></html>", "text/html"));
    }
    ~SimpleWebViewTest() override
    {
        // The navigation controller may still hold the page when the fixture's delegate is
        // destroyed, so the page must let go of it here.
        if (page)
            page->setWebVwDelegate(nullptr);
    }

    // A null asking means the fixture's own delegate, not none: a test that wants no delegate
    // clears it after this returns. Each call replaces page, so the destructor looks after the
    // last one only.
    void open(bool followUs, SimpleWebViewRequestDelegate* asking = nullptr, const char* path = "/page")
    {
        page = std::dynamic_pointer_cast<SimpleWebViewController>(
            ViewControllerRegistry::shared().controllerWithClassName("SimpleWebViewController"));
        ASSERT_TRUE(page);
        page->setTitleStr("绑定微博");
        page->setUrlStr(peer.url(path));
        page->setWebVwDelegate(asking ? asking : &delegate);
        app().navigationController()->pushViewController(page, true);
        if (followUs)
            page->showFollowUsView();
        // The wait is left out for /slow, whose test needs the page while it is still loading.
        if (std::string(path) != "/slow")
            settleUntil([&] { return !page->webView()->isLoading(); });
    }
    // The result of runUntil is not checked here, so a wait that runs out shows only in the
    // expectations that follow the call.
    void settleUntil(const std::function<bool()>& done)
    {
        host().advanceClock(1);
        RunLoop::main().runUntil(done, test::kHangGuard);
        host().advanceClock(1);
        host().window().layoutIfNeeded();
    }
    bool onTop() { return app().navigationController()->topViewController() == page; }

    test::FakePeer peer;
    // The comma expression starts the peer before its host is read. The order of the members
    // matters: peer is built before this redirect and destroyed after it.
    test::ScopedServerHost subscription { ServerHosts::subscription, (peer.start(), peer.host()) };
    RefusingDelegate delegate;
    std::shared_ptr<SimpleWebViewController> page;
};

TEST_F(SimpleWebViewTest, LoadsItsAddressIgnoringTheCacheAndLeavesOnARefusedLoad)
{
    open(false);
    ASSERT_TRUE(page->webView()->request());
    // The page must come from the server each time it is opened, not from a stored copy.
    EXPECT_EQ(page->webView()->request()->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
    EXPECT_DOUBLE_EQ(page->webView()->request()->timeoutInterval(), 60);
    EXPECT_EQ(page->titleLbl()->text(), "绑定微博");
    EXPECT_EQ(peer.requestsTo("/page").size(), 1u);

    page->webView()->followLink(peer.url("/next"));
    // The request count is part of the condition because a view that has not yet begun the new
    // load is idle too.
    settleUntil([&] { return peer.requestsTo("/next").size() == 1 && !page->webView()->isLoading(); });
    EXPECT_TRUE(onTop());
    EXPECT_EQ(delegate.followUs, 0);

    page->webView()->followLink(peer.url("/leave"));
    // The delegate hears of it on the next turn of the main loop, not inside the load.
    EXPECT_EQ(delegate.followUs, 0);
    EXPECT_TRUE(onTop());
    settleUntil([&] { return delegate.followUs == 1; });
    EXPECT_EQ(delegate.followUs, 1);
    EXPECT_FALSE(onTop());
    // A refused load never reaches the peer. The delegate was asked about it last, was told once
    // through shouldFollowUs, and the page closed.
    EXPECT_TRUE(peer.requestsTo("/leave").empty());
    EXPECT_EQ(delegate.asked.back(), peer.url("/leave"));
}

TEST_F(SimpleWebViewTest, TheFollowUsBoxShowsOnlyWhenAskedForAndStartsChecked)
{
    struct Case {
        const char* name;
        bool followUs;
    };
    const Case cases[] = { { "plain page", false }, { "with the box", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.followUs);
        ASSERT_TRUE(page->followUsCheckbox());
        // The box exists on both pages and starts checked on both; showFollowUsView changes only
        // whether it can be seen.
        EXPECT_EQ(HeadlessHost::isVisible(*page->followUsCheckbox()), c.followUs);
        EXPECT_TRUE(page->followUsCheckbox()->isChecked());
        if (c.followUs) {
            host().tap(*page->followUsCheckbox());
            EXPECT_FALSE(page->followUsCheckbox()->isChecked());
            // The page ends above the box.
            EXPECT_LE(CGRectGetMaxY(page->webView()->frame()), page->followUsView()->frame().origin.y);
        }
        // The next open replaces page, after which the destructor can no longer reach this one, so
        // its delegate is cleared here.
        page->setWebVwDelegate(nullptr);
        app().navigationController()->popToRootViewControllerAnimated(false);
        host().advanceClock(1);
    }
}


TEST_F(SimpleWebViewTest, WithoutADelegateEveryLoadShowsInPlaceAndARefusalAloneStillCloses)
{
    struct Case {
        const char* name;
        bool withDelegate;
        bool closes;
    };
    // Without a delegate nobody refuses, so /leave is fetched once and the page stays. With one
    // that only vets loads, the refusal closes the page and /leave is not fetched at all.
    const Case cases[] = {
        { "no delegate", false, false },
        { "a delegate that only vets loads", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case fetches /leave once and the second expects none, so the count has to
        // start again for each.
        peer.clearRequests();
        AskingOnlyDelegate asking;
        open(false, &asking);
        // Cleared only after open, so both cases begin with the same page already loaded and
        // differ just in how the link is treated.
        if (!c.withDelegate)
            page->setWebVwDelegate(nullptr);
        page->webView()->followLink(peer.url("/leave"));
        // Either outcome ends the wait: the page has closed, or /leave has loaded in place.
        settleUntil([&] { return !onTop() || (peer.requestsTo("/leave").size() == 1 && !page->webView()->isLoading()); });
        EXPECT_EQ(onTop(), !c.closes);
        EXPECT_EQ(peer.requestsTo("/leave").size(), c.closes ? 0u : 1u);
        // asking lives only for this turn of the loop, so the page must drop its pointer before
        // the turn ends.
        page->setWebVwDelegate(nullptr);
        app().navigationController()->popToRootViewControllerAnimated(false);
        host().advanceClock(1);
    }
}

TEST_F(SimpleWebViewTest, ComingBackFromTheFollowUsPageLoadsTheAddressAgain)
{
    open(true);
    EXPECT_EQ(peer.requestsTo("/page").size(), 1u);
    EXPECT_FALSE(page->aiVw()->isAnimating());
    host().tap(*page->followUsSpecialBtn());
    host().advanceClock(1);
    host().runUntilIdle();
    auto* special = dynamic_cast<FollowUsSpecialViewController*>(app().navigationController()->topViewController().get());
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special->headerVw()->titleLbl()->text(), "特殊待遇");
    ASSERT_TRUE(special->pictureVw()->image());
    EXPECT_EQ(special->pictureVw()->frame(), CGRectMake(0, 48, 320, 412));

    host().tap(*special->headerVw()->backBtn());
    // Being on top again is not enough: the reload counts only when the second request has arrived
    // and the view is idle.
    settleUntil([&] { return onTop() && peer.requestsTo("/page").size() == 2 && !page->webView()->isLoading(); });
    EXPECT_TRUE(onTop());
    const auto asked = peer.requestsTo("/page");
    ASSERT_EQ(asked.size(), 2u);
    // One question for each load of /page: the reload goes past the delegate just as the first
    // load did.
    EXPECT_EQ(delegate.asked.size(), 2u);
    EXPECT_EQ(page->webView()->request()->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
}

TEST_F(SimpleWebViewTest, ANewPageStartsTickedWhateverTheLastOneWasLeftAt)
{
    open(true);
    host().tap(*page->followUsCheckbox());
    ASSERT_FALSE(page->followUsCheckbox()->isChecked());
    // Keeping the earlier page alive means the new one cannot be given the same memory, so the
    // comparison below proves that they are two objects.
    auto earlier = page;
    app().navigationController()->popToRootViewControllerAnimated(false);
    host().advanceClock(1);
    open(true);
    ASSERT_NE(page, earlier);
    EXPECT_TRUE(page->followUsCheckbox()->isChecked());
    EXPECT_EQ(page->followUsCheckbox()->frame().origin, CGPointMake(16, 16));
    // The fixture's destructor clears the delegate of the newer page only.
    earlier->setWebVwDelegate(nullptr);
}

TEST_F(SimpleWebViewTest, LeavingDuringALoadStopsIt)
{
    open(false, nullptr, "/slow");
    // The request has to reach the peer before the page is left; otherwise the test might leave
    // before there was a load to stop.
    ASSERT_TRUE(peer.waitForRequests(1, std::chrono::seconds(30)));
    host().runUntilIdle();
    ASSERT_TRUE(page->webView()->isLoading());
    EXPECT_TRUE(page->aiVw()->isAnimating());
    host().tap(*page->backBtn());
    host().advanceClock(1);
    host().runUntilIdle();
    EXPECT_FALSE(onTop());
    // The peer's answer is still held back at this point, so the view is idle because leaving
    // stopped the load, not because it finished.
    EXPECT_FALSE(page->webView()->isLoading());
    EXPECT_FALSE(page->aiVw()->isAnimating());
}

TEST_F(SimpleWebViewTest, TheSettingsHelpRowHandsItsTitleAndAddressToThePage)
{
    auto settings = ViewControllerRegistry::shared().controllerWithClassName(SettingsViewController::kClassName);
    ASSERT_TRUE(settings);
    app().navigationController()->pushViewController(settings, false);
    host().advanceClock(1);
    host().runUntilIdle();
    UITableView& table = *dynamic_cast<UINavViewController&>(*settings).navTableVw();
    const NSIndexPath help = NSIndexPath::indexPathForRow(SettingsViewController::HelpRow, 0);
    // A table has cells only for the rows in view, so without scrolling cellForRowAtIndexPath
    // could return null for the help row.
    table.scrollToRowAtIndexPath(help, UITableViewScrollPosition::Middle, false);
    host().window().layoutIfNeeded();
    auto cell = table.cellForRowAtIndexPath(help);
    ASSERT_TRUE(cell);
    host().tap(*cell);
    // Stored in the fixture's page, so that the destructor clears its delegate as for pages made
    // by open.
    page = std::dynamic_pointer_cast<SimpleWebViewController>(app().navigationController()->topViewController());
    ASSERT_TRUE(page);
    settleUntil([&] { return peer.requestsTo("/subscribe/ios_help.html").size() == 1 && !page->webView()->isLoading(); });
    EXPECT_EQ(page->titleLbl()->text(), "常见问题");
    // The help address is built on the subscription host, which the fixture has pointed at the
    // peer.
    EXPECT_EQ(page->urlStr(), peer.url("/subscribe/ios_help.html"));
    EXPECT_EQ(peer.requestsTo("/subscribe/ios_help.html").size(), 1u);
    EXPECT_TRUE(page->followUsView()->isHidden());
}

}
}
