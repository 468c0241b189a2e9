#include "platform/ui/UIWebView.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/foundation/XmlText.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/HtmlBounds.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITouch.h"

#include <algorithm>
#include <mutex>

namespace daymark {

namespace {

// A touch that moves less than this is a tap (on a link), not a drag.
constexpr CGFloat kWebTapSlop = 8;

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string headerValue(const HTTPHeaderFields& headers, const std::string& name)
{
    for (const auto& [key, value] : headers) {
        if (lowercase(key) == name)
            return value;
    }
    return {};
}

// "text/html; charset=GBK" -> "GBK".
std::string charsetOf(const std::string& contentType)
{
    std::string lower = lowercase(contentType);
    std::size_t at = lower.find("charset=");
    if (at == std::string::npos)
        return {};
    std::string value = contentType.substr(at + 8);
    value = value.substr(0, value.find(';'));
    std::erase(value, '"');
    std::erase(value, ' ');
    return value;
}

int portOf(const NSURL& url)
{
    return url.port().value_or(lowercase(url.scheme()) == "https" ? 443 : 80);
}

// Whether the URL names an address of this machine or its network
// outright: a name that would have to be looked up does not.
bool namesLocalAddress(const NSURL& url)
{
    return HttpTransfer::isLocalEndpoint(url.host(), portOf(url));
}

// The server host the user or the package named that the URL is on,
// which a load may reach wherever it is; any other address (one that
// names this machine or its network outright too: it came from a server,
// a link or another user's data) is reached only on the Internet.
std::optional<NSURLRequest::NamedServer> namedServerOf(const NSURL& url)
{
    if (!ServerHosts::shared().namesHostOf(url))
        return std::nullopt;
    return NSURLRequest::NamedServer { url.host(), portOf(url) };
}

bool onServer(const NSURL& url, const std::optional<NSURLRequest::NamedServer>& server)
{
    return server && portOf(url) == server->port && lowercase(url.host()) == lowercase(server->host);
}

// The user's answer to leaving the program; acted on once the alert is gone.
class OutsideConfirmation : public UIAlertViewDelegate {
public:
    explicit OutsideConfirmation(std::function<void()> open) : m_open(std::move(open)) { }

    void alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) override
    {
        if (index == alert.firstOtherButtonIndex() && m_open)
            m_open();
    }

private:
    std::function<void()> m_open;
};

}

// Receives the connection's events on the main loop and hands the page to
// the web view, if it is still there and still waiting for this load.
class UIWebView::Loader : public NSURLConnectionDelegate {
public:
    explicit Loader(std::weak_ptr<UIView> view) : m_view(std::move(view)) { }

    void connection(NSURLConnection&, const NSHTTPURLResponse& response) override { m_response = response; }
    void connection(NSURLConnection&, const Bytes& data) override { m_body.append(data.begin(), data.end()); }
    void connectionDidFinishLoading(NSURLConnection& connection) override
    {
        if (auto view = owner(connection); view && m_response)
            view->loaded(*m_response, m_body);
    }
    void connection(NSURLConnection& connection, const NSError& error) override
    {
        if (auto view = owner(connection))
            view->failed(error);
    }

private:
    std::shared_ptr<UIWebView> owner(NSURLConnection& connection) const
    {
        auto view = std::static_pointer_cast<UIWebView>(m_view.lock());
        return view && view->m_connection.get() == &connection ? view : nullptr;
    }

    std::weak_ptr<UIView> m_view;
    std::optional<NSHTTPURLResponse> m_response;
    std::string m_body;
};

// One image or style sheet of the shown page. The bytes count against the
// page's budget as they arrive, so an oversized one is cut off early.
class UIWebView::Subresource : public NSURLConnectionDelegate, public std::enable_shared_from_this<Subresource> {
public:
    Subresource(std::weak_ptr<UIView> view, std::string url) : m_view(std::move(view)), m_url(std::move(url)) { }

    void connection(NSURLConnection&, const NSHTTPURLResponse& response) override { m_status = response.statusCode(); }
    void connection(NSURLConnection& connection, const Bytes& data) override
    {
        auto view = owner();
        if (!view)
            return;
        view->m_subresourceBytes += data.size();
        if (view->m_subresourceBytes > view->m_limits.bytes) {
            connection.cancel();
            end(*view, std::nullopt);
            return;
        }
        m_body.insert(m_body.end(), data.begin(), data.end());
    }
    void connectionDidFinishLoading(NSURLConnection&) override
    {
        if (auto view = owner())
            end(*view, m_status >= 200 && m_status < 300 ? std::optional<Bytes>(std::move(m_body)) : std::nullopt);
    }
    void connection(NSURLConnection&, const NSError&) override
    {
        if (auto view = owner())
            end(*view, std::nullopt);
    }

    bool ended() const { return m_ended; }
    void abandon() { m_ended = true; }

private:
    std::shared_ptr<UIWebView> owner() const
    {
        auto view = std::static_pointer_cast<UIWebView>(m_view.lock());
        return view && !m_ended ? view : nullptr;
    }
    void end(UIWebView& view, std::optional<Bytes> data)
    {
        // The view may drop its loads (a new page) while this one reports.
        auto keep = shared_from_this();
        m_ended = true;
        view.subresourceEnded(m_url, std::move(data));
    }

    std::weak_ptr<UIView> m_view;
    std::string m_url;
    int m_status { 0 };
    Bytes m_body;
    bool m_ended { false };
};

namespace {

// The opener that new web views of a world start with.
struct DefaultOutsideOpener {
    std::mutex mutex;
    std::function<void(const std::string&)> opener;
};

}

void UIWebView::setDefaultOutsideURLOpener(std::function<void(const std::string& url)> opener)
{
    auto& slot = World::current().service<DefaultOutsideOpener>();
    std::lock_guard lock(slot.mutex);
    slot.opener = std::move(opener);
}

UIWebView::UIWebView(const CGRect& frame)
    : UIView(frame)
{
    {
        auto& slot = World::current().service<DefaultOutsideOpener>();
        std::lock_guard lock(slot.mutex);
        m_outsideOpener = slot.opener;
    }
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
}

UIWebView::~UIWebView()
{
    if (m_connection)
        m_connection->cancel();
    cancelSubresources();
    if (m_confirmation)
        m_confirmation->setDelegate(nullptr);
}

void UIWebView::loadRequest(const NSURLRequest& request) { navigate(request, UIWebViewNavigationType::Other); }

void UIWebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    stopLoading();
    m_current = NSURLRequest::requestWithURL(NSURL::URLWithString(baseURL.empty() ? "about:blank" : baseURL));
    // The string came from the caller: only an address its base URL names
    // outright counts, never a name that would have to be looked up.
    m_pageServer.reset();
    if (m_current->URL() && namesLocalAddress(*m_current->URL()))
        m_pageServer = NSURLRequest::NamedServer { m_current->URL()->host(), portOf(*m_current->URL()) };
    show(html, baseURL, "utf-8");
    finishLoad();
}

void UIWebView::reload()
{
    if (m_current)
        navigate(*m_current, UIWebViewNavigationType::Reload);
}

void UIWebView::stopLoading()
{
    if (m_connection)
        m_connection->cancel();
    m_connection.reset();
    m_loader.reset();
    m_loading.reset();
    cancelSubresources();
    m_finishPending = false;
}

void UIWebView::goBack()
{
    if (!canGoBack())
        return;
    NSURLRequest target = m_back.back();
    if (!navigate(target, UIWebViewNavigationType::BackForward))
        return;
    m_back.pop_back();
    if (m_current)
        m_forward.push_back(*m_current);
}

void UIWebView::goForward()
{
    if (!canGoForward())
        return;
    NSURLRequest target = m_forward.back();
    if (!navigate(target, UIWebViewNavigationType::BackForward))
        return;
    m_forward.pop_back();
    if (m_current)
        m_back.push_back(*m_current);
}

void UIWebView::followLink(const std::string& href)
{
    auto url = NSURL::URLWithString(href);
    if (url)
        navigate(NSURLRequest::requestWithURL(url), UIWebViewNavigationType::LinkClicked);
}

bool UIWebView::navigate(const NSURLRequest& request, UIWebViewNavigationType type)
{
    if (!request.URL())
        return false;
    if (m_delegate && !m_delegate->webView(*this, request, type))
        return false;
    std::string scheme = lowercase(request.URL()->scheme());
    if (scheme == "http" || scheme == "https") {
        m_loadingType = type;
        start(request);
    } else if (request.URL()->absoluteString() == "about:blank") {
        stopLoading();
        m_current = request;
        m_pageServer.reset();
        show({}, {}, {});
        finishLoad();
    } else {
        confirmOutside(request.URL()->absoluteString());
    }
    return true;
}

void UIWebView::start(const NSURLRequest& request)
{
    stopLoading();
    m_loading = request;
    m_loader = std::make_shared<Loader>(weak_from_this());
    if (m_delegate)
        m_delegate->webViewDidStartLoad(*this);
    if (!m_loader)
        return; // the delegate stopped the load
    m_loadServer = request.URL() ? namedServerOf(*request.URL()) : std::nullopt;
    NSMutableURLRequest load(request);
    load.setReachesOnlyPublicAddresses(true);
    load.setNamedServer(m_loadServer);
    m_connection = NSURLConnection::initWithRequest(load, m_loader);
}

void UIWebView::loaded(const NSHTTPURLResponse& response, const std::string& body)
{
    NSURLRequest requested = m_loading.value_or(NSURLRequest());
    m_connection.reset();
    m_loader.reset();
    m_loading.reset();
    // Where the server's redirects ended is a navigation too: screens wait
    // for log-in and binding result addresses there.
    const std::string& finalURL = response.URL().absoluteString();
    NSURLRequest landed = requested;
    if (requested.URL() && finalURL != requested.URL()->absoluteString()) {
        landed = NSURLRequest::requestWithURL(NSURL::URLWithString(finalURL));
        if (m_delegate && !m_delegate->webView(*this, landed, UIWebViewNavigationType::Other)) {
            if (m_delegate)
                m_delegate->webView(*this, NSError("WebKitErrorDomain", 102, "Frame load interrupted"));
            return;
        }
    }
    bool history = m_loadingType != UIWebViewNavigationType::BackForward && m_loadingType != UIWebViewNavigationType::Reload;
    if (history && m_current && m_current->URL() && landed.URL() && !(*m_current->URL() == *landed.URL())) {
        m_back.push_back(*m_current);
        m_forward.clear();
    }
    m_current = landed;
    // Only a page that ended on the named server may load from it.
    m_pageServer.reset();
    if (onServer(response.URL(), m_loadServer))
        m_pageServer = m_loadServer;
    std::string contentType = lowercase(headerValue(response.allHeaderFields(), "content-type"));
    std::string charset = charsetOf(contentType);
    if (contentType.empty() || contentType.find("html") != std::string::npos) {
        show(body, finalURL, charset);
    } else if (contentType.starts_with("text/") && body.size() <= HtmlLimits::maxPageBytes) {
        // Plain text shows as it came, lines and all.
        std::string html = "<pre style=\"white-space: pre-wrap\">";
        appendXmlEscaped(html, webPageUtf8(body, charset));
        show(html + "</pre>", finalURL, "utf-8", false);
        m_page = {};
        m_page.blocks.push_back({ body, {}, false });
    } else if (contentType.starts_with("text/")) {
        show(body, finalURL, {});
    } else {
        show({}, finalURL, {});
    }
    finishLoad();
}

void UIWebView::finishLoad()
{
    m_finishPending = m_activeSubresources > 0;
    if (!m_finishPending && m_delegate)
        m_delegate->webViewDidFinishLoad(*this);
}

void UIWebView::failed(const NSError& error)
{
    m_connection.reset();
    m_loader.reset();
    m_loading.reset();
    if (m_delegate)
        m_delegate->webView(*this, error);
}

void UIWebView::confirmOutside(const std::string& url)
{
    std::weak_ptr<UIView> weak = weak_from_this();
    m_confirmationDelegate = std::make_shared<OutsideConfirmation>([weak, url] {
        auto view = std::static_pointer_cast<UIWebView>(weak.lock());
        if (!view)
            return;
        if (view->m_outsideOpener)
            view->m_outsideOpener(url);
        else
            logLine("UIWebView: no opener for outside links");
    });
    if (m_confirmation)
        m_confirmation->setDelegate(nullptr);
    m_confirmation = UIAlertView::initWithTitle("打开外部链接", url, m_confirmationDelegate.get(), "取消", { "打开" });
    m_confirmation->show();
}

void UIWebView::show(const std::string& html, const std::string& baseURL, const std::string& charset, bool readText)
{
    cancelSubresources();
    m_subresourceBytes = 0;
    m_renderer = WebPageRenderer::forReply(html, charset, baseURL);
    // The text is read from what is drawn: bounded and in UTF-8.
    m_page = readText ? parseHtmlPage(m_renderer->html(), baseURL, "UTF-8") : HtmlPage {};
    CGRect b = bounds();
    b.origin.y = 0;
    setBounds(b);
    refreshPage();
}

void UIWebView::refreshPage()
{
    if (!m_renderer)
        return;
    // Laying out may ask for more (a style sheet names images); a refused
    // load changes the page again, so this runs until nothing new is asked.
    for (;;) {
        m_renderer->layout(bounds().size);
        auto requests = m_renderer->takeRequests();
        if (requests.empty())
            break;
        for (const auto& resource : requests)
            startSubresource(resource);
    }
    for (auto& decode : m_renderer->takeImageDecodes())
        startDecode(std::move(decode));
    m_contentHeight = m_renderer->contentSize().height;
    scrollTo(bounds().origin.y);
    setNeedsDisplay();
}

void UIWebView::startSubresource(const WebPageRenderer::Resource& resource)
{
    auto url = NSURL::URLWithString(resource.url);
    if (!url || m_subresources.size() >= m_limits.count || m_subresourceBytes >= m_limits.bytes) {
        m_renderer->provide(resource.url, std::nullopt);
        return;
    }
    auto loader = std::make_shared<Subresource>(weak_from_this(), resource.url);
    ++m_activeSubresources;
    // Registered before the load starts: its first event may come at once.
    m_subresources.emplace_back(loader, nullptr);
    std::size_t slot = m_subresources.size() - 1;
    NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(url);
    request.setReachesOnlyPublicAddresses(true);
    request.setNamedServer(m_pageServer);
    m_subresources[slot].second = NSURLConnection::initWithRequest(request, loader.get());
}

// As the image cache does, pictures are decoded on the global queues: a
// picture from a server may take long to decode, and the window stays
// live meanwhile. The page counts as loading until each one is back.
void UIWebView::startDecode(WebPageRenderer::ImageDecode decode)
{
    ++m_activeSubresources;
    std::weak_ptr<UIView> weak = weak_from_this();
    dispatchGlobalAsync(
        DispatchQueuePriority::Default, [weak, generation = m_pageGeneration, decode = std::move(decode)] {
            std::shared_ptr<UIImage> image = decode.decode();
            dispatchMainAsync([weak, generation, url = decode.url, image = std::move(image)]() mutable {
                auto view = std::static_pointer_cast<UIWebView>(weak.lock());
                if (!view || view->m_pageGeneration != generation || !view->m_renderer)
                    return;
                view->m_renderer->provideImage(url, std::move(image));
                view->subresourceDone();
            });
        });
}

void UIWebView::subresourceEnded(const std::string& url, std::optional<Bytes> data)
{
    if (m_renderer)
        m_renderer->provide(url, std::move(data));
    subresourceDone();
}

void UIWebView::subresourceDone()
{
    if (m_activeSubresources > 0)
        --m_activeSubresources;
    refreshPage();
    if (m_finishPending && m_activeSubresources == 0) {
        m_finishPending = false;
        if (m_delegate)
            m_delegate->webViewDidFinishLoad(*this);
    }
}

void UIWebView::cancelSubresources()
{
    // Decodes still running come back to no page.
    ++m_pageGeneration;
    for (auto& [loader, connection] : m_subresources) {
        loader->abandon();
        if (connection)
            connection->cancel();
    }
    m_subresources.clear();
    m_activeSubresources = 0;
}

std::vector<WebPageRenderer::Link> UIWebView::links() const
{
    return m_renderer ? m_renderer->links() : std::vector<WebPageRenderer::Link> {};
}

CGSize UIWebView::contentSize() const { return m_renderer ? m_renderer->contentSize() : CGSize {}; }

void UIWebView::layoutSubviews() { refreshPage(); }

void UIWebView::drawRect(const CGRect& rect)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!m_renderer || !context)
        return;
    m_renderer->layout(bounds().size);
    m_renderer->draw(*context, rect);
}

void UIWebView::scrollTo(CGFloat y)
{
    CGFloat limit = std::max<CGFloat>(0, m_contentHeight - bounds().size.height);
    CGRect b = bounds();
    b.origin.y = std::clamp<CGFloat>(y, 0, limit);
    setBounds(b);
}

void UIWebView::touchesBegan(const UITouchSet& touches, UIEvent*)
{
    if (touches.empty())
        return;
    m_dragStartY = touches.front()->locationInView(superview()).y;
    m_offsetAtDrag = bounds().origin.y;
    m_touchStart = touches.front()->locationInView(superview());
    m_touchMoved = false;
}

void UIWebView::touchesMoved(const UITouchSet& touches, UIEvent*)
{
    if (touches.empty())
        return;
    CGPoint at = touches.front()->locationInView(superview());
    if (std::abs(at.x - m_touchStart.x) > kWebTapSlop || std::abs(at.y - m_touchStart.y) > kWebTapSlop)
        m_touchMoved = true;
    scrollTo(m_offsetAtDrag - (at.y - m_dragStartY));
}

void UIWebView::touchesEnded(const UITouchSet& touches, UIEvent*)
{
    if (touches.empty() || m_touchMoved || !m_renderer)
        return;
    std::string href = m_renderer->linkAt(touches.front()->locationInView(this));
    if (!href.empty())
        followLink(href);
}

bool UIWebView::scrollWheel(CGFloat, CGFloat dy)
{
    // As the scroll views take it: a positive dy (the wheel turned
    // towards the user) moves further down the page.
    CGFloat before = bounds().origin.y;
    scrollTo(before + dy);
    return bounds().origin.y != before;
}

}
