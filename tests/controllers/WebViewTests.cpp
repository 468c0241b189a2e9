#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIWebView.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/fakes/FakePeer.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

constexpr double kPatience = 20.0;

const char* typeName(UIWebViewNavigationType type)
{
    switch (type) {
    case UIWebViewNavigationType::LinkClicked:
        return "link";
    case UIWebViewNavigationType::BackForward:
        return "back/forward";
    case UIWebViewNavigationType::Reload:
        return "reload";
    default:
        return "other";
    }
}

class WebView : public test::ControllerTest, public UIWebViewDelegate {
protected:
    WebView()
    {
        peer.route("/index.html",
            test::FakeReply::text("<html><head><title>帮助</title><script>var x = 1;</script></head><body>"
                                  "<h1>使用说明</h1><p>第一段   文字</p><a href=\"next.html\">下一页</a>"
                                  "<a href=\"/blocked\">禁止</a><a href=\"tel:10086\">客服电话</a></body></html>",
                "text/html; charset=utf-8"));
        peer.route("/next.html", test::FakeReply::text("<p>第二页</p>", "text/html"));
        test::FakeReply redirect;
        redirect.status = 302;
        redirect.headers = { { "Location", "/bound?code=42" } };
        redirect.contentType = "text/html";
        peer.route("/bind", redirect);
        peer.route("/bound", test::FakeReply::text("<p>绑定成功</p>", "text/html"));
        peer.start();
        web = std::make_shared<UIWebView>(CGRectMake(0, 20, 320, 460));
        web->setDelegate(this);
        web->setOutsideURLOpener([this](const std::string& url) { opened.push_back(url); });
        window().addSubview(web);
    }
    ~WebView() override { web->setDelegate(nullptr); }

    bool webView(UIWebView&, const NSURLRequest& request, UIWebViewNavigationType type) override
    {
        std::string url = request.URL()->absoluteString();
        offered.push_back(std::string(typeName(type)) + " " + url);
        // The screens refuse what they handle themselves.
        return url.find("/blocked") == std::string::npos && url.find("/bound") == std::string::npos;
    }
    void webViewDidStartLoad(UIWebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(UIWebView&) override { events.push_back("finish"); }
    void webView(UIWebView&, const NSError& error) override { events.push_back("fail " + std::to_string(error.code())); }

    void load(const std::string& path)
    {
        web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(peer.url(path))));
        waitForLoad();
    }
    void waitForLoad() { ASSERT_TRUE(RunLoop::main().runUntil([&] { return !web->isLoading(); }, kPatience)); }

    test::FakePeer peer;
    std::shared_ptr<UIWebView> web;
    std::vector<std::string> offered, events, opened;
};

TEST_F(WebView, ShowsTextAndLinksAndAsksBeforeEveryNavigation)
{
    load("/index.html");
    EXPECT_EQ(offered, (std::vector<std::string> { "other " + peer.url("/index.html") }));
    EXPECT_EQ(events, (std::vector<std::string> { "start", "finish" }));
    EXPECT_EQ(web->page().title, "帮助");
    ASSERT_EQ(web->page().blocks.size(), 5u);
    EXPECT_EQ(web->page().blocks[0].text, "使用说明");
    EXPECT_EQ(web->page().blocks[1].text, "第一段 文字");
    EXPECT_EQ(web->page().blocks[2].href, peer.url("/next.html")) << "made absolute";
    EXPECT_FALSE(web->canGoBack());

    struct Case {
        const char* name;
        std::string link;
        std::string offer;
        std::size_t requests; // to the fake, in all
        std::string shown;    // first block afterwards
    };
    const Case cases[] = {
        { "a refused link loads nothing", "禁止", "link " + peer.url("/blocked"), 1, "使用说明" },
        { "an allowed link loads", "下一页", "link " + peer.url("/next.html"), 2, "第二页" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offered.clear();
        host().tap(*host().findByText(c.link));
        waitForLoad();
        EXPECT_EQ(offered, (std::vector<std::string> { c.offer }));
        EXPECT_EQ(peer.requests().size(), c.requests);
        EXPECT_EQ(web->page().blocks.at(0).text, c.shown);
    }

    ASSERT_TRUE(web->canGoBack());
    offered.clear();
    web->goBack();
    waitForLoad();
    EXPECT_EQ(offered, (std::vector<std::string> { "back/forward " + peer.url("/index.html") }));
    EXPECT_EQ(web->page().blocks.at(0).text, "使用说明");
    EXPECT_FALSE(web->canGoBack());
    EXPECT_TRUE(web->canGoForward());
}

TEST_F(WebView, RedirectEndIsOfferedAndCanBeRefused)
{
    load("/bind");
    EXPECT_EQ(offered, (std::vector<std::string> { "other " + peer.url("/bind"), "other " + peer.url("/bound?code=42") }));
    EXPECT_EQ(events, (std::vector<std::string> { "start", "fail 102" }));
    EXPECT_TRUE(web->page().blocks.empty()) << "the refused page is not shown";
}

TEST_F(WebView, OutsideLinksOpenOnlyAfterConfirmation)
{
    load("/index.html");
    for (const char* answer : { "取消", "打开" }) {
        SCOPED_TRACE(answer);
        host().tap(*host().findByText("客服电话"));
        settle();
        EXPECT_EQ(peer.requests().size(), 1u) << "nothing is fetched for tel:";
        EXPECT_TRUE(opened.empty());
        host().tap(*host().findByText(answer));
        settle();
    }
    EXPECT_EQ(opened, (std::vector<std::string> { "tel:10086" }));
    EXPECT_EQ(offered.back(), "link tel:10086");
}

TEST_F(WebView, FailuresAndBlankPagesReachTheDelegate)
{
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("about:blank")));
    EXPECT_EQ(events, (std::vector<std::string> { "finish" }));
    events.clear();
    int port = peer.port();
    peer.stop();
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/gone")));
    waitForLoad();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "start");
    EXPECT_TRUE(events[1].starts_with("fail ")) << events[1];

    // Stopped loads call nothing more.
    events.clear();
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/gone")));
    web->stopLoading();
    host().advanceClock(1);
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(events, (std::vector<std::string> { "start" }));
}

}
}
