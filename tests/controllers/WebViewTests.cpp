/*
 * Loads pages into a UIWebView from fake servers on the loopback and checks what is asked for,
 * offered to the delegate, shown and drawn. The fixture starts the server, names it as the web
 * host in the settings and is the view's delegate. Navigations are logged in offered, load
 * progress in events and addresses handed outside in opened. A test adds routes, calls load() or
 * loadRequest() and then waitForLoad(), and afterwards reads the page's blocks, links and work
 * counts or counts coloured pixels in a snapshot. Later tests cover resource limits, crafted
 * pages, network boundaries, proxies and mixed http and https content.
 */
#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/HtmlBounds.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIWebView.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/FakeProxy.h"
#include "tests/fakes/FakeWebContent.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// The longest a load may take before the wait counts as failed; a load that ends sooner ends the
// wait.
constexpr double kPatience = test::kHangGuard;

const char* typeName(UIWebViewNavigationType type)
{
    switch (type) {
    case UIWebViewNavigationType::LinkClicked:
        return "link";
    case UIWebViewNavigationType::BackForward:
        return "back/forward";
    case UIWebViewNavigationType::Reload:
        return "reload";
    // The plain loads that tests start by call are logged under this label, and so is the end of
    // their redirects.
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
        // A page that only redirects: its target is served, but the delegate below refuses it.
        test::FakeReply redirect;
        redirect.status = 302;
        redirect.headers = { { "Location", "/bound?code=42" } };
        redirect.contentType = "text/html";
        peer.route("/bind", redirect);
        peer.route("/bound", test::FakeReply::text("<p>绑定成功</p>", "text/html"));
        peer.start();
        // The server's host is read after start(). Without this setting the view would refuse a
        // server on the loopback, as the test with another local server shows.
        named = std::make_unique<test::ScopedServerHost>(ServerHosts::web, peer.host());
        web = std::make_shared<UIWebView>(CGRectMake(0, 20, 320, 460));
        web->setDelegate(this);
        // Logs the address in place of opening anything.
        web->setOutsideURLOpener([this](const std::string& url) { opened.push_back(url); });
        window().addSubview(web);
    }
    // The window holds the view as well, so the view may outlive this part of the fixture and must
    // not keep it as delegate.
    ~WebView() override { web->setDelegate(nullptr); }

    // Logs the offer first, so that refused navigations show up too. The match is anywhere in the
    // address, which is why "/bound?code=42" is refused along with "/bound".
    bool webView(UIWebView&, const NSURLRequest& request, UIWebViewNavigationType type) override
    {
        std::string url = request.URL()->absoluteString();
        offered.push_back(std::string(typeName(type)) + " " + url);
        // The screens refuse what they handle themselves.
        return url.find("/blocked") == std::string::npos && url.find("/bound") == std::string::npos;
    }
    void webViewDidStartLoad(UIWebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(UIWebView&) override { events.push_back("finish"); }
    // Only the code is kept, as in "fail 102".
    void webView(UIWebView&, const NSError& error) override { events.push_back("fail " + std::to_string(error.code())); }

    void load(const std::string& path)
    {
        web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(peer.url(path))));
        waitForLoad();
    }
    // Returns at once when nothing is loading, as after a refused link. A failed assertion here
    // leaves this helper only; the test that called it runs on.
    void waitForLoad() { ASSERT_TRUE(RunLoop::main().runUntil([&] { return !web->isLoading(); }, kPatience)); }
    // Taps a drawn link where it shows on the screen.
    void tapLink(const std::string& text)
    {
        // Link frames are in the view's own coordinates, and the conversion takes the scroll
        // position into account. Among links with equal text the first is tapped. The loop is left
        // right after the tap, since following the link can replace the page it walks over.
        for (const auto& link : web->links()) {
            if (link.text == text) {
                CGPoint centre = CGPointMake(CGRectGetMidX(link.frame), CGRectGetMidY(link.frame));
                host().tap(web->convertPointToView(centre, nullptr));
                return;
            }
        }
        ADD_FAILURE() << "no link " << text;
    }
    // Lays out first, so that the picture shows the page as it now is. The picture has two pixels
    // to a point each way, so an area in points counts four times in pixels.
    std::shared_ptr<UIImage> screen()
    {
        window().layoutIfNeeded();
        return host().snapshot();
    }

    // Declared ahead of the setting that names it, and so destroyed after it.
    test::FakePeer peer;
    // The pages' server is one the settings name, as the screens' are.
    std::unique_ptr<test::ScopedServerHost> named;
    std::shared_ptr<UIWebView> web;
    std::vector<std::string> offered, events, opened;
};

TEST_F(WebView, ShowsTextAndLinksAndAsksBeforeEveryNavigation)
{
    load("/index.html");
    EXPECT_EQ(offered, (std::vector<std::string> { "other " + peer.url("/index.html") }));
    EXPECT_EQ(events, (std::vector<std::string> { "start", "finish" }));
    EXPECT_EQ(web->page().title, "帮助");
    // The heading, the paragraph and three links. The title and the script give no block.
    ASSERT_EQ(web->page().blocks.size(), 5u);
    EXPECT_EQ(web->page().blocks[0].text, "使用说明");
    // The run of three spaces in the source is drawn as one.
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
    // The request counts are totals: the first load made one, the refused link adds none, and the
    // allowed link makes two.
    const Case cases[] = {
        { "a refused link loads nothing", "禁止", "link " + peer.url("/blocked"), 1, "使用说明" },
        { "an allowed link loads", "下一页", "link " + peer.url("/next.html"), 2, "第二页" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offered.clear();
        tapLink(c.link);
        waitForLoad();
        EXPECT_EQ(offered, (std::vector<std::string> { c.offer }));
        EXPECT_EQ(peer.requests().size(), c.requests);
        EXPECT_EQ(web->page().blocks.at(0).text, c.shown);
    }

    // Only the allowed link made a history entry, so a single step back reaches the start.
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
    // The address is offered once as asked for and again where the redirect ends, before that page
    // is shown. Both offers carry the type of the first navigation.
    EXPECT_EQ(offered, (std::vector<std::string> { "other " + peer.url("/bind"), "other " + peer.url("/bound?code=42") }));
    // A refusal at this stage comes after the start, so it is reported as a failure and no finish
    // follows.
    EXPECT_EQ(events, (std::vector<std::string> { "start", "fail 102" }));
    EXPECT_TRUE(web->page().blocks.empty()) << "the refused page is not shown";
}

TEST_F(WebView, OutsideLinksOpenOnlyAfterConfirmation)
{
    load("/index.html");
    // Cancel goes first: the empty check at the top of the second round then proves that it opened
    // nothing.
    for (const char* answer : { "取消", "打开" }) {
        SCOPED_TRACE(answer);
        tapLink("客服电话");
        settle();
        EXPECT_EQ(peer.requests().size(), 1u) << "nothing is fetched for tel:";
        EXPECT_TRUE(opened.empty());
        host().tap(*host().findByText(answer));
        settle();
    }
    EXPECT_EQ(opened, (std::vector<std::string> { "tel:10086" }));
    // The delegate is asked about these links as well, before the user is.
    EXPECT_EQ(offered.back(), "link tel:10086");
}

TEST_F(WebView, FailuresAndBlankPagesReachTheDelegate)
{
    // A blank page finishes inside the call, with no start and nothing to wait for.
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("about:blank")));
    EXPECT_EQ(events, (std::vector<std::string> { "finish" }));
    events.clear();
    // Read before the server stops, so that the request goes to a port where the server no longer
    // listens.
    int port = peer.port();
    peer.stop();
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/gone")));
    waitForLoad();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "start");
    // The code is left open; that the load ends as a failure is what counts.
    EXPECT_TRUE(events[1].starts_with("fail ")) << events[1];

    // Stopped loads call nothing more.
    events.clear();
    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/gone")));
    web->stopLoading();
    host().advanceClock(1);
    // The condition never holds, so the loop runs its full 0.2 seconds. That gives a late
    // callback, had one been left over, the time to arrive.
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(events, (std::vector<std::string> { "start" }));
}

TEST_F(WebView, DrawsAStyledPageWithItsStyleSheetTableAndImage)
{
    // Adds the page with its style sheet and picture to the server; the colours counted below are
    // the ones it uses.
    test::serveStyledPage(peer, "/styled.html", "今日运势");
    load("/styled.html");
    EXPECT_EQ(events, (std::vector<std::string> { "start", "finish" })) << "finished once the image and sheet were in";
    EXPECT_EQ(peer.requestsTo("/styled/page.css").size(), 1u);
    EXPECT_EQ(peer.requestsTo("/styled/picture.png").size(), 1u);
    auto shot = screen();
    ASSERT_TRUE(shot);
    struct Case {
        const char* name;
        std::uint32_t colour;
        int atLeast; // pixels, at scale 2
    };
    // Areas are in points times 4. The picture of 80 by 48 comes to 15,360 pixels, less 40 to
    // spare for its edges.
    const Case cases[] = {
        { "the style sheet's page colour", test::StyledPageColours::kPage, 20000 },
        { "the heading's rule", test::StyledPageColours::kHeading, 4 * 200 * 2 },
        { "the coloured table cell", test::StyledPageColours::kCell, 4 * 30 * 15 },
        { "the image, whole", test::StyledPageColours::kPicture, 4 * 80 * 48 - 40 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(test::countPixels(*shot, c.colour), c.atLeast);
    }
}

TEST_F(WebView, BrokenImagesKeepTheirBoxAndOnlyHttpAndDataAreRead)
{
    Bytes png = test::solidPng(0x8e44ad, 20, 10);
    std::string inlined = "data:image/png;base64," + base64Encode(png);
    peer.route("/broken.html",
        test::FakeReply::text("<html><head><link rel=\"stylesheet\" href=\"file:///etc/hostname\"></head><body>"
                              "<img src=\"/missing.png\" width=\"60\" height=\"40\"><a href=\"/after\">之后</a>"
                              "<img src=\"/notpng.png\"><img src=\"ftp://127.0.0.1/x.png\"><img src=\"file:///etc/hostname\">"
                              "<p><img src=\"" + inlined + "\"></p></body></html>",
            "text/html"));
    // Named and typed as a picture, but its content is not one: it is fetched and then fails to
    // decode.
    peer.route("/notpng.png", test::FakeReply::text("<html>not a picture</html>", "image/png"));
    load("/broken.html");
    std::vector<std::string> asked;
    for (const auto& request : peer.requests())
        asked.push_back(request.path);
    // Pictures may be asked for in any order, so the paths are sorted before they are compared.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string> { "/broken.html", "/missing.png", "/notpng.png" }));
    auto links = web->links();
    ASSERT_EQ(links.size(), 1u);
    // The page margin of 8 plus the width of 60 given in the tag: without the box the link would
    // begin further left.
    EXPECT_GE(links[0].frame.origin.x, 8 + 60) << "the missing image kept its box";
    // The inlined picture of 20 by 10 points fills 800 pixels.
    EXPECT_GE(test::countPixels(*screen(), 0x8e44ad), 4 * 20 * 10) << "the data: image shows";
}

TEST_F(WebView, ImagesStayWithinThePagesCountAndByteCaps)
{
    Bytes small = test::solidPng(0xd35400, 30, 20);
    std::string padded(small.begin(), small.end());
    // Makes each file a little over 64 KB while the picture itself stays small, so that the byte
    // cap can be passed with few files.
    padded.append(64 * 1024, '\0'); // after the image's end: read, never shown
    std::string page = "<html><body>";
    for (int i = 0; i < 4; ++i) {
        peer.route("/p" + std::to_string(i) + ".png", test::FakeReply::text(padded, "image/png"));
        page += "<img src=\"/p" + std::to_string(i) + ".png\">";
    }
    peer.route("/many.html", test::FakeReply::text(page + "</body></html>", "text/html"));
    struct Case {
        const char* name;
        UIWebView::SubresourceLimits limits;
        std::size_t fetched;
        int pictures; // drawn
    };
    // Four files come to a little over 256 KB, well within 1 MB. The last cap, 30 KB, is less than
    // one file, so none arrives whole and none is drawn.
    const Case cases[] = {
        { "within both caps", { 10, 1 << 20 }, 4, 4 },
        { "the count cap", { 2, 1 << 20 }, 2, 2 },
        { "the byte cap cuts what passes it", { 10, 30 * 1024 }, 4, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // The server's log runs on through the cases, so each one counts from here.
        std::size_t before = peer.requests().size();
        web->setSubresourceLimits(c.limits);
        load("/many.html");
        EXPECT_EQ(events, (std::vector<std::string> { "start", "finish" }));
        // One is taken off for the page itself. The figure is an upper bound, as the view may stop
        // sooner.
        EXPECT_LE(peer.requests().size() - before - 1, c.fetched);
        int pixels = test::countPixels(*screen(), 0xd35400);
        // Turns pixels into a number of pictures, rounded to the nearest. One picture is 2,400
        // pixels and half of that is added first, so 9,590 pixels still give (9,590 + 1,200) /
        // 2,400 = 4.
        EXPECT_EQ((pixels + 4 * 30 * 20 / 2) / (4 * 30 * 20), c.pictures);
    }
}

TEST_F(WebView, PagesInGbkAreDrawnFromTheirCharset)
{
    // GB18030 extends GBK, so these bytes are the same in both for this text. The head names the
    // charset in both cases; in the second it is the only place that does.
    std::string page = *utf8ToGb18030("<html><head><meta charset=\"gbk\"></head><body><a href=\"/next.html\">下一页</a></body></html>");
    struct Case {
        const char* name;
        std::string contentType;
    };
    const Case cases[] = {
        { "named by the reply", "text/html; charset=GBK" },
        { "named by the page's head", "text/html" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the route of the case before, so one path serves both content types.
        peer.route("/gbk.html", test::FakeReply::text(page, c.contentType));
        load("/gbk.html");
        auto links = web->links();
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].text, "下一页");
    }
}

TEST_F(WebView, LongPagesScrollByWheelAndDragAndLinksFollowTheScroll)
{
    std::string page = "<html><body>";
    for (int i = 0; i < 60; ++i)
        page += "<p>第" + std::to_string(i) + "段</p>";
    page += "<a href=\"/next.html\">下一页</a></body></html>";
    peer.route("/long.html", test::FakeReply::text(page, "text/html"));
    load("/long.html");
    // The steps below scroll to 400, which needs more than one extra screen of content.
    ASSERT_GT(web->contentSize().height, 2 * web->bounds().size.height);
    // Taken once, before any scrolling: it is a window point and stays over the view wherever the
    // page is.
    CGPoint middle = web->convertPointToView(CGPointMake(160, 200), nullptr);
    host().scroll(middle, 0, 300);
    EXPECT_EQ(web->bounds().origin.y, 300) << "the wheel turned towards the user goes down the page";
    host().drag(middle, CGPointMake(middle.x, middle.y - 100));
    EXPECT_EQ(web->bounds().origin.y, 400) << "a drag scrolls and follows no link";
    // Still the first load alone, so the drag was not taken for a tap on a link.
    EXPECT_EQ(offered.size(), 1u);
    // Far more than the page has; the view stops where the last line meets its lower edge.
    host().scroll(middle, 0, 1e5);
    EXPECT_EQ(web->bounds().origin.y, web->contentSize().height - web->bounds().size.height);
    offered.clear();
    // The link is the last thing on the page, so it can be tapped only now that the page is at its
    // end.
    tapLink("下一页");
    waitForLoad();
    EXPECT_EQ(offered, (std::vector<std::string> { "link " + peer.url("/next.html") }));
    EXPECT_EQ(web->page().blocks.at(0).text, "第二页");
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    // Reserves the whole length first, as some callers ask for tens of thousands of copies.
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Opens every level, puts one text at the bottom and closes them all again. Finding that text
// shows that a cut in depth did not lose the content.
std::string nested(const std::string& name, int levels)
{
    return "<html><body>" + repeated("<" + name + ">", levels) + "深处" + repeated("</" + name + ">", levels)
        + "</body></html>";
}

// Pages made to crash, freeze or exhaust a browser: each one is shown,
// within the bounds (truncated, or with broken images), or refused with a
// message, and what it costs is counted, never timed.
TEST_F(WebView, CraftedPagesAreShownWithinTheirBoundsOrRefused)
{
    // As large as a decoded picture is kept, so that forty of them press on the limit for the
    // whole page.
    Bytes bigPng = test::solidPng(0x2e86c1, WebPageRenderer::kDecodedLongerSide, WebPageRenderer::kDecodedLongerSide);
    std::string fetched = "<html><body>图片";
    std::string inlined = "<html><body>图片";
    for (int i = 0; i < 40; ++i) {
        std::string path = "/img/" + std::to_string(i) + ".png";
        peer.route(path, test::FakeReply::text(std::string(bigPng.begin(), bigPng.end()), "image/png"));
        fetched += "<img src=\"" + path + "\">";
        Bytes png = test::solidPng(0x100000u * std::uint32_t(i + 1), WebPageRenderer::kDecodedLongerSide, 640);
        inlined += "<img src=\"data:image/png;base64," + base64Encode(png) + "\">";
    }
    // Each sheet sets the same property on the same element, so every one that arrives could call
    // for a new style pass over the 2,000 paragraphs.
    std::string sheets = "<html><head>";
    for (int i = 0; i < 32; ++i) {
        std::string path = "/css/" + std::to_string(i) + ".css";
        peer.route(path, test::FakeReply::text("p { margin: " + std::to_string(i) + "px }", "text/css"));
        sheets += "<link rel=\"stylesheet\" href=\"" + path + "\">";
    }
    sheets += "</head><body>" + repeated("<p><span>样式</span></p>", 2000) + "</body></html>";
    // One element with 100,000 different attribute names, written out as a0, a1 and so on.
    std::string attributes = "<html><body><p";
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + std::to_string(i);
    attributes += ">属性</p></body></html>";

    struct Case {
        std::string name;
        std::string page;
        std::string contentType;
        std::string shown; // in the page's text
        // A floor for the decoded pixels: 1 proves that some picture was decoded, where 0 would
        // let a page pass with none.
        std::int64_t minPixels { 0 };
        int builds { 0 }; // 0: not counted
    };
    std::vector<Case> cases;
    for (const char* name : { "div", "span", "b" }) {
        for (int levels : { 300, 30000 })
            cases.push_back({ std::to_string(levels) + " nested " + name, nested(name, levels), "text/html", "深处" });
    }
    // Each closing div leaves its b element open, and an HTML parser opens such elements again in
    // what follows. The work could therefore grow with every one of the 3,000 rounds.
    cases.push_back({ "formatting closed by other end tags",
        repeated("<div><b id=x>", 1) + repeated("<div><b class=y>粗</div>", 3000), "text/html", "粗" });
    cases.push_back({ "100,000 attributes", attributes, "text/html", "属性" });
    for (const char* span : { "colspan", "rowspan" }) {
        // Zero, a negative number, both sides of HTML's limit of 1000 for columns, one past its
        // limit for rows, and the largest 32-bit integer. The cell after the two spanning ones has
        // to be shown in each case.
        for (const char* value : { "0", "-5", "1000", "1001", "65535", "2147483647" }) {
            std::string cell = std::string("<td ") + span + "=\"" + value + "\">格</td>";
            cases.push_back({ std::string(span) + "=" + value,
                "<table>" + repeated("<tr>" + cell + cell + "<td>尾</td></tr>", 50) + "</table>", "text/html", "尾" });
        }
    }
    cases.push_back({ "40 fetched images", fetched + "</body></html>", "text/html", "图片", 1 });
    cases.push_back({ "40 data: images", inlined + "</body></html>", "text/html", "图片", 1 });
    // Two builds are expected: the first, and one more when all 32 sheets are in.
    cases.push_back({ "32 style sheets", sheets, "text/html", "样式", 0, 2 });
    // The byte 0xff cannot begin a GBK character. It becomes one replacement character, and the
    // text after it must still be read in step.
    cases.push_back({ "GBK with one bad byte", *utf8ToGb18030("<p>前文") + "\xff" + *utf8ToGb18030("后文</p>"),
        "text/html; charset=GBK", "前文\xef\xbf\xbd后文" });
    // The text alone fills the bound, so the tags around it take the page over. What is shown then
    // is the renderer's message, and the load still finishes.
    cases.push_back({ "a page past the size bound", "<p>" + std::string(HtmlLimits::maxPageBytes, 'x') + "</p>",
        "text/html", WebPageRenderer::kPageTooLarge });

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.route("/crafted.html", test::FakeReply::text(c.page, c.contentType));
        events.clear();
        load("/crafted.html");
        EXPECT_EQ(events, (std::vector<std::string> { "start", "finish" }));
        std::string text;
        for (const auto& block : web->page().blocks)
            text += block.text;
        // A part is enough, because a truncated page is accepted.
        EXPECT_NE(text.find(c.shown), std::string::npos) << text.substr(0, 200);
        auto work = web->work();
        // The limits are those of the renderer itself, with a little room over them for depth and
        // elements. Counting the work keeps the result independent of the machine's speed.
        EXPECT_LE(work.depth, HtmlLimits::maxDepth + 8);
        EXPECT_LE(work.elements, 2 * HtmlLimits::maxElements);
        EXPECT_LE(work.decodedPixels, WebPageRenderer::kMaxPagePixels);
        EXPECT_GE(work.decodedPixels, c.minPixels);
        if (c.builds)
            EXPECT_EQ(work.builds, c.builds) << "parsed once more, when the last sheet came";
        // Taking the snapshot lays the page out and draws it, so those steps have to cope with it
        // as well.
        ASSERT_TRUE(screen());
    }
}

// A page from the Internet that names addresses of this machine or its
// network (a router's page, a local service, the shared range where
// overlay networks put the user's other machines) loads none of them:
// each is refused as its connection opens, whatever name led there, and a
// navigation that starts on the Internet stays there through its
// redirects. Only the server host the settings name is reached on this
// machine, and nothing beyond it: not an address a page names outright,
// not where that server redirects, not the pictures its page names
// elsewhere. The fake servers can only be on the loopback: one of them
// stands for a public server; the one of "this machine" (the named server)
// counts what it is asked for.
TEST_F(WebView, APublicPageLoadsNothingFromThisMachineOrItsNetwork)
{
    Bytes png = test::solidPng(0x27ae60, 40, 30);
    const std::string picture(png.begin(), png.end());
    peer.route("/local.png", test::FakeReply::text(picture, "image/png"));
    peer.route("/named.png", test::FakeReply::text(picture, "image/png"));
    peer.route("/local.css", test::FakeReply::text("p { color: #c0392b }", "text/css"));
    // Left without its closing tags so that more pictures can be added below. It names this
    // machine in two ways, by address and as localhost.
    const std::string local = "<html><head><link rel=\"stylesheet\" href=\"" + peer.url("/local.css")
        + "\"></head><body><p>页面</p><img src=\"" + peer.url("/local.png") + "\"><img src=\"http://localhost:"
        + std::to_string(peer.port()) + "/named.png\">";
    peer.route("/local.html", test::FakeReply::text(local + "</body></html>", "text/html"));

    test::FakePeer internet;
    internet.start();
    // Only this address and port count as public, so it has to wait until the server has its port.
    // The other fakes on the same address stay private.
    HttpTransfer::countLoopbackEndpointAsPublic("127.0.0.1", internet.port());
    // The picture's address is public, but its redirect points at this machine. The refusal has to
    // come at the second connection, since the first is allowed.
    test::FakeReply intoTheNetwork;
    intoTheNetwork.status = 302;
    intoTheNetwork.headers = { { "Location", peer.url("/local.png") } };
    internet.route("/away.png", intoTheNetwork);
    const std::string withPrivate = local + "<img src=\"http://10.0.0.1/private.png\"><img src=\"http://100.64.0.1/shared.png\">"
        + "<img src=\"" + internet.url("/away.png") + "\"></body></html>";
    internet.route("/public.html", test::FakeReply::text(withPrivate, "text/html"));
    test::FakeReply pageIntoTheNetwork = intoTheNetwork;
    pageIntoTheNetwork.headers = { { "Location", peer.url("/local.html") } };
    internet.route("/bind", pageIntoTheNetwork);
    // Another server on this machine, which no setting names.
    test::FakePeer elsewhere;
    elsewhere.route("/local.html", test::FakeReply::text(local + "</body></html>", "text/html"));
    elsewhere.route("/local.png", test::FakeReply::text(picture, "image/png"));
    elsewhere.start();
    test::FakeReply toElsewhere = intoTheNetwork;
    toElsewhere.headers = { { "Location", elsewhere.url("/local.html") } };
    peer.route("/elsewhere", toElsewhere);
    // Comes from the named server, so the page is shown, while both its pictures are elsewhere and
    // must be refused.
    peer.route("/mixed.html",
        test::FakeReply::text("<p>页面</p><img src=\"" + elsewhere.url("/local.png") + "\"><img src=\"http://10.0.0.1/private.png\">",
            "text/html"));

    struct Case {
        const char* name;
        std::function<void()> show;
        std::vector<std::string> fetched; // what this machine's server was asked for
        std::string shown; // the page's text; empty: the load failed
        bool drawn;
    };
    // Cases whose navigation is to fail first show a page of their own. Its text must still be
    // there afterwards, as a failed load does not replace the page on view.
    const Case cases[] = {
        { "a page from a public address",
            [&] {
                web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(internet.url("/public.html"))));
                waitForLoad();
            },
            {}, "页面", false },
        { "a string whose base is a public address",
            [&] {
                // A page given as a string is judged by its base address, so this one has no more
                // rights than a page fetched from there.
                web->loadHTMLString(withPrivate, "http://203.0.113.7/feed/item.html");
                waitForLoad();
            },
            {}, "页面", false },
        { "a public page address redirected into the network",
            [&] {
                web->loadHTMLString("<p>之前</p>", "about:blank");
                web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(internet.url("/bind"))));
                waitForLoad();
                EXPECT_EQ(events.back(), "fail " + std::to_string(NSURLErrorCannotConnectToHost));
            },
            {}, "之前", false },
        { "a page from this machine, which a server host may be", [&] { load("/local.html"); },
            { "/local.css", "/local.html", "/local.png", "/named.png" }, "页面", true },
        { "a page address naming this machine outright, on no server host",
            [&] {
                web->loadHTMLString("<p>之前</p>", "about:blank");
                web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(elsewhere.url("/local.html"))));
                waitForLoad();
                EXPECT_EQ(events.back(), "fail " + std::to_string(NSURLErrorCannotConnectToHost));
            },
            {}, "之前", false },
        { "a server host's page redirected elsewhere on this machine",
            [&] {
                web->loadHTMLString("<p>之前</p>", "about:blank");
                // The named server is asked for the redirect and answers it; the connection to the
                // other server is what fails.
                load("/elsewhere");
                EXPECT_EQ(events.back(), "fail " + std::to_string(NSURLErrorCannotConnectToHost));
            },
            { "/elsewhere" }, "之前", false },
        { "a server host's page with pictures elsewhere on this machine", [&] { load("/mixed.html"); },
            { "/mixed.html" }, "页面", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both logs start afresh, so a case sees its own requests and events only.
        peer.clearRequests();
        events.clear();
        c.show();
        std::vector<std::string> asked;
        for (const auto& request : peer.requests())
            asked.push_back(request.path);
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, c.fetched);
        EXPECT_EQ(web->page().blocks.at(0).text, c.shown);
        // One picture of 40 by 30 points is 4,800 pixels. More than that takes both local
        // pictures, the one by address and the one by localhost.
        EXPECT_EQ(test::countPixels(*screen(), 0x27ae60) > 4 * 40 * 30, c.drawn);
    }
    // From the last case: refused pictures do not make the page fail.
    EXPECT_EQ(events.back(), "finish");
    // This server's log is not cleared between cases. Two entries show that the redirecting
    // address itself was reached, so the refusal fell on its target.
    EXPECT_EQ(internet.requestsTo("/away.png").size(), 2u) << "asked by the page and by the string";
    EXPECT_TRUE(elsewhere.requests().empty());
}

// With a proxy in the environment a public page and its pictures come
// through it, as the user set; what names this machine or its network is
// refused before the proxy is asked. The public address is only ever
// asked of the fake proxy, which answers for every host.
TEST_F(WebView, APublicPageAndItsPicturesComeThroughTheUsersProxy)
{
    Bytes png = test::solidPng(0x27ae60, 40, 30);
    const std::string picture(png.begin(), png.end());
    peer.route("/local.png", test::FakeReply::text(picture, "image/png"));
    test::FakePeer proxy;
    // A client sends an http proxy the full address in its request, so the routes are full
    // addresses and not paths.
    proxy.route("http://203.0.113.7/page.html",
        test::FakeReply::text("<p>页面</p><img src=\"/public.png\"><img src=\"" + peer.url("/local.png")
                + "\"><img src=\"http://10.0.0.1/private.png\"><img src=\"http://100.64.0.1/shared.png\">",
            "text/html"));
    proxy.route("http://203.0.113.7/public.png", test::FakeReply::text(picture, "image/png"));
    proxy.start();
    // Set once the proxy is running and its port is known; the variable is put back when the test
    // ends.
    test::ScopedEnvironmentVariable variable("http_proxy", "http://" + proxy.host());

    web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("http://203.0.113.7/page.html")));
    waitForLoad();
    std::vector<std::string> proxied;
    for (const auto& request : proxy.requests())
        proxied.push_back(request.path);
    std::sort(proxied.begin(), proxied.end());
    // The page and the one public picture. The three private pictures are missing because they
    // were refused before the proxy was asked.
    EXPECT_EQ(proxied, (std::vector<std::string> { "http://203.0.113.7/page.html", "http://203.0.113.7/public.png" }));
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_EQ(web->page().blocks.at(0).text, "页面");
    // The picture covers about 4,800 pixels, so a quarter of that is a cautious sign that it was
    // drawn.
    EXPECT_GT(test::countPixels(*screen(), 0x27ae60), 40 * 30) << "the public picture is drawn";
}

// Through a SOCKS proxy, a public page and its picture come as through any
// other; what names this machine is refused before the proxy is asked.
// The fake proxy leads the public address to a fake counted as public.
TEST_F(WebView, APublicPageAndItsPictureComeThroughASocksProxy)
{
    Bytes png = test::solidPng(0x27ae60, 40, 30);
    const std::string picture(png.begin(), png.end());
    peer.route("/local.png", test::FakeReply::text(picture, "image/png"));
    test::FakePeer internet;
    internet.route("/page.html",
        test::FakeReply::text("<p>页面</p><img src=\"/public.png\"><img src=\"" + peer.url("/local.png") + "\">",
            "text/html"));
    internet.route("/public.png", test::FakeReply::text(picture, "image/png"));
    internet.start();
    HttpTransfer::countLoopbackEndpointAsPublic("127.0.0.1", internet.port());
    test::FakeProxy proxy;
    proxy.reach("203.0.113.7", internet.port());
    // The proxy could reach the local server too, so an empty log there at the end comes from the
    // refusal and not from a missing way.
    proxy.reach("127.0.0.1", peer.port());
    proxy.start();
    struct Case {
        const char* proxy;
        std::string asked;
    };
    // The page's address is already numeric, so the three schemes ask for the same target and
    // differ in the protocol version alone.
    const Case cases[] = {
        { "socks5h", "SOCKS5 203.0.113.7:80" },
        { "socks5", "SOCKS5 203.0.113.7:80" },
        { "socks4a", "SOCKS4 203.0.113.7:80" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy);
        // Lives for one round, so the next scheme does not meet the setting of this one.
        test::ScopedEnvironmentVariable variable("all_proxy", std::string(c.proxy) + "://" + proxy.address());
        proxy.clearAsked();
        internet.clearRequests();
        // Puts another text on view first; otherwise a failed load in a later round could pass on
        // the page left by the one before.
        web->loadHTMLString("<p>之前</p>", "about:blank");
        web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("http://203.0.113.7/page.html")));
        waitForLoad();
        // One connection for the page and one for its picture. A third entry would be the local
        // picture.
        EXPECT_EQ(proxy.asked(), (std::vector<std::string> { c.asked, c.asked }));
        std::vector<std::string> served;
        for (const auto& request : internet.requests())
            served.push_back(request.path);
        std::sort(served.begin(), served.end());
        EXPECT_EQ(served, (std::vector<std::string> { "/page.html", "/public.png" }));
        EXPECT_EQ(web->page().blocks.at(0).text, "页面");
        EXPECT_GT(test::countPixels(*screen(), 0x27ae60), 40 * 30) << "the public picture is drawn";
    }
    // Holds for the three schemes together, as this log is not cleared between them.
    EXPECT_TRUE(peer.requests().empty());
}

// Works on the renderer alone, with no server: takeRequests() tells what the page would fetch, and
// nothing is sent.
TEST_F(WebView, AnHttpsPageLoadsNothingOverHttp)
{
    const std::string page = "<html><head><link rel=\"stylesheet\" href=\"http://127.0.0.1/a.css\">"
                             "<link rel=\"stylesheet\" href=\"https://127.0.0.1/b.css\"></head><body>"
                             "<img src=\"http://127.0.0.1/c.png\"><img src=\"/d.png\"></body></html>";
    struct Case {
        const char* name;
        std::string pageURL;
        std::vector<std::string> asked;
    };
    // The picture given by path takes the page's own scheme, so it is asked for in both cases. The
    // https page drops the two http addresses, while the http page may ask for all four, the https
    // sheet included.
    const Case cases[] = {
        { "an https page", "https://127.0.0.1/page.html", { "https://127.0.0.1/b.css", "https://127.0.0.1/d.png" } },
        { "an http page", "http://127.0.0.1/page.html",
            { "http://127.0.0.1/a.css", "http://127.0.0.1/c.png", "http://127.0.0.1/d.png",
                "https://127.0.0.1/b.css" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebPageRenderer renderer(page, c.pageURL);
        // The page is laid out before its requests are taken, and they are sorted below because
        // their order is not part of the check.
        renderer.layout(CGSizeMake(320, 480));
        std::vector<std::string> asked;
        for (const auto& resource : renderer.takeRequests())
            asked.push_back(resource.url);
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, c.asked);
    }
}
}
}
