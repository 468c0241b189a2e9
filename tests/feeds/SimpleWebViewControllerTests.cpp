#include "feeds/SimpleWebViewController.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/UICheckBox.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/LaunchedApp.h"

#include <string>
#include <vector>

namespace daymark {
namespace {

// Refuses every address that holds "/leave"; remembers what it was asked.
class RefusingDelegate : public SimpleWebViewRequestDelegate {
public:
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

class SimpleWebViewTest : public test::LaunchedAppTest {
protected:
    SimpleWebViewTest()
    {
        peer.start();
        peer.route("/page", test::FakeReply::text(
            "<html><body><a href=\"" + peer.url("/next") + "\">next</a> <a href=\"" + peer.url("/leave") + "\">leave</a></body></html>",
            "text/html"));
        peer.route("/next", test::FakeReply::text("<html><body>next</body></html>", "text/html"));
    }
    ~SimpleWebViewTest() override
    {
        if (page)
            page->setWebVwDelegate(nullptr);
    }

    void open(bool followUs)
    {
        page = std::dynamic_pointer_cast<SimpleWebViewController>(
            ViewControllerRegistry::shared().controllerWithClassName("SimpleWebViewController"));
        ASSERT_TRUE(page);
        page->setTitleStr("绑定微博");
        page->setUrlStr(peer.url("/page"));
        page->setWebVwDelegate(&delegate);
        if (followUs)
            page->showFollowUsView();
        app().navigationController()->pushViewController(page, true);
        settleUntil([&] { return !page->webView()->isLoading(); });
    }
    void settleUntil(const std::function<bool()>& done)
    {
        host().advanceClock(1);
        RunLoop::main().runUntil(done, 20.0);
        host().advanceClock(1);
        host().window().layoutIfNeeded();
    }
    bool onTop() { return app().navigationController()->topViewController() == page; }

    test::FakePeer peer;
    RefusingDelegate delegate;
    std::shared_ptr<SimpleWebViewController> page;
};

TEST_F(SimpleWebViewTest, LoadsItsAddressIgnoringTheCacheAndLeavesOnARefusedLoad)
{
    open(false);
    ASSERT_TRUE(page->webView()->request());
    EXPECT_EQ(page->webView()->request()->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
    EXPECT_DOUBLE_EQ(page->webView()->request()->timeoutInterval(), 60);
    EXPECT_EQ(page->titleLbl()->text(), "绑定微博");
    EXPECT_EQ(peer.requestsTo("/page").size(), 1u);

    page->webView()->followLink(peer.url("/next"));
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
        EXPECT_EQ(HeadlessHost::isVisible(*page->followUsCheckbox()), c.followUs);
        EXPECT_TRUE(page->followUsCheckbox()->isChecked());
        if (c.followUs) {
            host().tap(*page->followUsCheckbox());
            EXPECT_FALSE(page->followUsCheckbox()->isChecked());
            // The page ends above the box.
            EXPECT_LE(CGRectGetMaxY(page->webView()->frame()), page->followUsView()->frame().origin.y);
        }
        page->setWebVwDelegate(nullptr);
        app().navigationController()->popToRootViewControllerAnimated(false);
        host().advanceClock(1);
    }
}

}
}
