/*
 * Checks how the application passes pushes, links and memory warnings to its delegate and live
 * screens, and how the kits load pictures and open outside links. A recording delegate, put in
 * place before each case, turns calls into strings that are compared as a list. The picture cases
 * fetch from a local fake peer, whose host stands in for the content server while a scoped object
 * lives. They share one image cache, so what a load leaves there matters to later steps.
 */
#include "platform/foundation/Encoding.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/ImageCache.h"
#include "platform/kits/OpenURL.h"
#include "platform/kits/Push.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/HangGuard.h"

#include <functional>
#include <gtest/gtest.h>

namespace daymark {
namespace {

// Keeps just enough of each event to compare: a push by the type in its payload, a token by its
// length, a link by its full text.
struct Recorder : UIApplicationDelegate {
    void didReceiveRemoteNotification(UIApplication&, const ValueDictionary& userInfo) override
    {
        calls.push_back("push " + Value(userInfo)["type"].stringValue());
    }
    void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Bytes& token) override
    {
        calls.push_back("token " + std::to_string(token.size()));
    }
    void didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const std::string&) override
    {
        calls.push_back("token failed");
    }
    bool handleOpenURL(UIApplication&, const std::string& url) override
    {
        calls.push_back("url " + url);
        // Reports the link as handled; the cases expect the application's own openURL to return
        // true.
        return true;
    }
    void applicationDidReceiveMemoryWarning(UIApplication&) override { calls.push_back("memory warning"); }
    std::vector<std::string> calls;
};

// Writes into a list it does not own, so its warning lands in order among the delegate's calls.
// The list must outlive the controller.
class Warned : public UIViewController {
public:
    explicit Warned(std::vector<std::string>& calls) : m_calls(calls) { }
    void didReceiveMemoryWarning() override { m_calls.push_back("screen warned"); }

private:
    std::vector<std::string>& m_calls;
};

class ApplicationKits : public test::ControllerTest {
protected:
    void SetUp() override
    {
        recorder = std::make_shared<Recorder>();
        UIApplication::sharedApplication().setDelegate(recorder);
    }
    // The application object is shared, so the recorder is taken off it before another test runs.
    void TearDown() override { UIApplication::sharedApplication().setDelegate(nullptr); }

    std::shared_ptr<Recorder> recorder;
};

TEST_F(ApplicationKits, PushesComeFromThePushChannelAndLinksStayLinks)
{
    // Set before launch and registration. Its 32 bytes are the token whose length the last check
    // reads as "token 32".
    world().setService<PushKit>(std::make_shared<FakePushKit>(Bytes(32, 7)));
    auto& application = UIApplication::sharedApplication();
    application.launch();
    const std::string payload = R"({"type":"2","userId":"9","aps":{"alert":{"body":"x"}}})";
    // Carries the very payload of the real push, so the two cases differ only in how it arrives.
    // The link must reach the delegate whole, as a url call, and not as "push 2".
    const std::string pushLink = "daymark://push?payload=" + percentEncode(payload);
    struct Case {
        std::string name;
        std::function<void()> arrive;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases {
        { "the push channel", [&] { application.deliverPush(*Value::fromJson(payload)); }, { "push 2" } },
        { "a link that says push is a link", [&] { EXPECT_TRUE(application.openURL(pushLink)); },
            { "url " + pushLink } },
        { "other links go to the delegate", [&] { EXPECT_TRUE(application.openURL("daymark://today")); },
            { "url daymark://today" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->calls.clear();
        c.arrive();
        settle();
        EXPECT_EQ(recorder->calls, c.calls);
    }
    // The last link of the loop is still recorded and would stand before the token call.
    recorder->calls.clear();
    application.registerForRemoteNotificationTypes(UIRemoteNotificationTypeAlert | UIRemoteNotificationTypeBadge);
    settle();
    EXPECT_EQ(recorder->calls, std::vector<std::string> { "token 32" });
}

TEST_F(ApplicationKits, MemoryWarningReachesLiveScreensAndEmptiesTheImageMemory)
{
    test::FakePeer peer;
    auto context = GraphicsContext::makeImageContext(CGSizeMake(4, 4), 1, true);
    context->setRGBFillColor(1, 0, 0, 1);
    context->fillRect(CGRectMake(0, 0, 4, 4));
    Bytes png = UIImagePNGRepresentation(context->makeImage());
    peer.route("/avatar.png", test::FakeReply::text(std::string(png.begin(), png.end()), "image/png"));
    peer.start();
    // The pictures' server is one the package names, reachable here.
    test::ScopedServerHost pictures(ServerHosts::content, peer.host());
    bool loaded = false;
    ImageCache::shared().loadImageWithURL(peer.url("/avatar.png"), [&](auto, auto) { loaded = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return loaded; }, test::kHangGuard));
    // The picture has to be in memory before the warning, or finding it absent afterwards would
    // show nothing.
    ASSERT_TRUE(ImageCache::shared().imageFromMemoryCache(peer.url("/avatar.png")));

    auto kept = std::make_shared<Warned>(recorder->calls);
    {
        // Destroyed at the end of this block, before the warning, so a single "screen warned" is
        // expected, from the controller that is still alive.
        auto gone = std::make_shared<Warned>(recorder->calls);
    }
    UIApplication::sharedApplication().fireMemoryWarning();
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "memory warning", "screen warned" }));
    EXPECT_FALSE(ImageCache::shared().imageFromMemoryCache(peer.url("/avatar.png")));
}

TEST_F(ApplicationKits, ImageViewsAndButtonsLoadTheirPictureOverThePlaceholder)
{
    test::FakePeer peer;
    // The served picture is 6 wide and the placeholder 1, so the width alone tells which of them a
    // view ends up showing.
    auto context = GraphicsContext::makeImageContext(CGSizeMake(6, 3), 1, true);
    context->fillRect(CGRectMake(0, 0, 6, 3));
    Bytes png = UIImagePNGRepresentation(context->makeImage());
    peer.route("/wide.png", test::FakeReply::text(std::string(png.begin(), png.end()), "image/png"));
    peer.route("/page.html", test::FakeReply::text("<html></html>", "text/html"));
    peer.start();
    test::ScopedServerHost pictures(ServerHosts::content, peer.host());
    auto placeholderContext = GraphicsContext::makeImageContext(CGSizeMake(1, 1), 1, true);
    std::shared_ptr<const UIImage> placeholder = placeholderContext->makeImage();

    struct Case {
        std::string name;
        std::string first;
        std::string second;  // empty: one call
        CGFloat widthAfter;   // 1: the placeholder stays
    };
    const std::vector<Case> cases {
        { "loads over the placeholder", "/wide.png", "", 6 },
        { "not a picture: placeholder stays", "/page.html", "", 1 },
        { "the later call wins", "/wide.png", "/page.html", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties memory and disk, so the wide picture loaded in the first case has to be fetched
        // again in the third.
        ImageCache::shared().clearMemory();
        ImageCache::shared().clearDisk();
        auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, 40, 40));
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        setImageWithURL(*view, peer.url(c.first), placeholder);
        setImageWithURL(*button, peer.url(c.first), placeholder);
        if (!c.second.empty()) {
            setImageWithURL(*view, peer.url(c.second), placeholder);
            setImageWithURL(*button, peer.url(c.second), placeholder);
        }
        // The run loop has not run since the calls, so the placeholder must already be showing
        // while the load is pending.
        EXPECT_EQ(view->image(), placeholder);
        // The result is not checked, because in two of the three cases the image is meant to stay
        // and the wait runs to its limit. The widths below decide, after settling gives the
        // button's load its turn as well.
        RunLoop::main().runUntil([&] { return view->image() != placeholder; }, 3);
        settle();
        ASSERT_TRUE(view->image());
        EXPECT_EQ(view->image()->size().width, c.widthAfter);
        ASSERT_TRUE(button->imageForState(UIControlStateNormal));
        EXPECT_EQ(button->imageForState(UIControlStateNormal)->size().width, c.widthAfter);
    }
    // From memory, the picture is there at once.
    auto again = std::make_shared<UIImageView>();
    // The last case emptied the cache before asking for this picture, so its overtaken load must
    // still have been stored. The image is read without running the loop in between.
    setImageWithURL(*again, peer.url("/wide.png"), placeholder);
    ASSERT_TRUE(again->image());
    EXPECT_EQ(again->image()->size().width, 6);
}

TEST_F(ApplicationKits, OutsideURLsAreConfirmedWithAnAlert)
{
    auto opener = std::make_shared<RecordingURLOpener>();
    world().setService<URLOpener>(opener);
    opener->setConfirmation(alertConfirmation());
    window().setRootViewController(screen("root"));
    settle();
    struct Case {
        const char* tap;
        std::size_t opened;
    };
    // One opener serves both rounds and its list is not cleared, so the counts are running totals:
    // 0 after cancelling, then 1 after opening. The cancelled round has to come first.
    for (const Case& c : { Case { "取消", 0 }, Case { "打开", 1 } }) {
        SCOPED_TRACE(c.tap);
        // True means the link was accepted for asking, not that it was opened: the round that is
        // cancelled gets it too.
        ASSERT_TRUE(opener->openURL("tel://4008100100"));
        settle();
        auto alerts = host().findAll<UIAlertView>();
        // Exactly one also means that the alert of the previous round is gone.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "打开链接");
        EXPECT_TRUE(opener->openedURLs().empty() || c.opened) << "nothing leaves before the answer";
        auto button = host().findByText(c.tap);
        ASSERT_TRUE(button);
        host().tap(*button);
        settle();
        EXPECT_EQ(opener->openedURLs().size(), c.opened);
    }
    // A file link is refused outright. The call for confirmed links asks nothing and records the
    // web address at once, yet still refuses text that has no scheme.
    EXPECT_FALSE(opener->openURL("file:///etc/passwd"));
    EXPECT_TRUE(opener->openConfirmedURL("https://example.com/"));
    EXPECT_FALSE(opener->openConfirmedURL("--help"));
    // Two entries in total: the cancelled link and both refused ones left no trace.
    EXPECT_EQ(opener->openedURLs(), (std::vector<std::string> { "tel://4008100100", "https://example.com/" }));
}

}
}
