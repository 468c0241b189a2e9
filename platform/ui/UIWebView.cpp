#include "platform/ui/UIWebView.h"

#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITouch.h"

#include <algorithm>
#include <mutex>

namespace daymark {

namespace {

constexpr CGFloat kPadding = 8;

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
    , m_content(std::make_shared<UIView>())
{
    {
        auto& slot = World::current().service<DefaultOutsideOpener>();
        std::lock_guard lock(slot.mutex);
        m_outsideOpener = slot.opener;
    }
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
    addSubview(m_content);
}

UIWebView::~UIWebView()
{
    if (m_connection)
        m_connection->cancel();
    if (m_confirmation)
        m_confirmation->setDelegate(nullptr);
}

void UIWebView::loadRequest(const NSURLRequest& request) { navigate(request, UIWebViewNavigationType::Other); }

void UIWebView::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    stopLoading();
    m_current = NSURLRequest::requestWithURL(NSURL::URLWithString(baseURL.empty() ? "about:blank" : baseURL));
    show(parseHtmlPage(html, baseURL));
    if (m_delegate)
        m_delegate->webViewDidFinishLoad(*this);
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
        show({});
        if (m_delegate)
            m_delegate->webViewDidFinishLoad(*this);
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
    m_connection = NSURLConnection::initWithRequest(request, m_loader);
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
    std::string contentType = lowercase(headerValue(response.allHeaderFields(), "content-type"));
    HtmlPage page;
    if (contentType.empty() || contentType.find("html") != std::string::npos)
        page = parseHtmlPage(body, finalURL, charsetOf(contentType));
    else if (contentType.starts_with("text/"))
        page.blocks.push_back({ body, {}, false });
    show(std::move(page));
    if (m_delegate)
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

void UIWebView::show(HtmlPage page)
{
    m_page = std::move(page);
    for (auto& child : std::vector<std::shared_ptr<UIView>>(m_content->subviews()))
        child->removeFromSuperview();
    std::weak_ptr<UIView> weak = weak_from_this();
    for (const auto& block : m_page.blocks) {
        if (block.href.empty()) {
            auto label = std::make_shared<UILabel>();
            label->setText(block.text);
            label->setNumberOfLines(0);
            label->setLineBreakMode(UILineBreakMode::WordWrap);
            label->setFont(block.heading ? UIFont::boldSystemFontOfSize(18) : UIFont::systemFontOfSize(15));
            label->setBackgroundColor(UIColor::clearColor());
            m_content->addSubview(label);
        } else {
            auto button = UIButton::buttonWithType(UIButtonType::Custom);
            button->setTitle(block.text, UIControlStateNormal);
            button->setTitleColor(UIColor::colorWithRed(0.1, 0.3, 0.85, 1), UIControlStateNormal);
            button->setTitleColor(UIColor::colorWithRed(0.5, 0.2, 0.6, 1), UIControlStateHighlighted);
            button->titleLabel()->setFont(UIFont::systemFontOfSize(15));
            button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
            button->addTarget(this, [weak, href = block.href](UIControl&) {
                if (auto view = std::static_pointer_cast<UIWebView>(weak.lock()))
                    view->followLink(href);
            }, UIControlEventTouchUpInside);
            m_content->addSubview(button);
        }
    }
    scrollTo(0);
    setNeedsLayout();
    setNeedsDisplay();
}

void UIWebView::layoutSubviews()
{
    CGFloat width = bounds().size.width - 2 * kPadding;
    CGFloat y = kPadding;
    for (const auto& child : m_content->subviews()) {
        CGSize size;
        if (auto* label = dynamic_cast<UILabel*>(child.get()))
            size = label->sizeThatFits({ width, 1e6 });
        else
            size = { width, 30 };
        child->setFrame(CGRectMake(kPadding, y, width, size.height));
        y += size.height + kPadding;
    }
    m_content->setFrame(CGRectMake(0, 0, bounds().size.width, std::max(y, bounds().size.height)));
    scrollTo(bounds().origin.y);
}

void UIWebView::scrollTo(CGFloat y)
{
    CGFloat limit = std::max<CGFloat>(0, m_content->frame().size.height - bounds().size.height);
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
}

void UIWebView::touchesMoved(const UITouchSet& touches, UIEvent*)
{
    if (!touches.empty())
        scrollTo(m_offsetAtDrag - (touches.front()->locationInView(superview()).y - m_dragStartY));
}

bool UIWebView::scrollWheel(CGFloat, CGFloat dy)
{
    CGFloat before = bounds().origin.y;
    scrollTo(before - dy);
    return bounds().origin.y != before;
}

}
