#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/ui/HtmlPage.h"
#include "platform/ui/UIView.h"
#include "platform/ui/WebPageRenderer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class NSHTTPURLResponse;
class NSURLConnection;
class UIWebView;

enum class UIWebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    // Every navigation is offered here first; false refuses it.
    virtual bool webView(UIWebView&, const NSURLRequest& shouldStartLoadWithRequest, UIWebViewNavigationType navigationType)
    {
        (void)shouldStartLoadWithRequest, (void)navigationType;
        return true;
    }
    virtual void webViewDidStartLoad(UIWebView&) { }
    virtual void webViewDidFinishLoad(UIWebView&) { }
    virtual void webView(UIWebView&, const NSError& didFailLoadWithError) { (void)didFailLoadWithError; }
};

// The web view: it loads pages over the HTTP layer and draws them with
// their HTML and CSS (WebPageRenderer), scrolling by drag or wheel; no
// script runs. A page's images and style sheets load through the same
// HTTP layer (its limits apply to each), asynchronously and within a cap
// on their number and bytes per page; "data:" images are read in place and
// no other scheme is fetched. The page counts as loading, and the delegate
// hears of its finish, once they are all in or given up. Every
// navigation (a load asked for, a link tapped, going back or forward, and
// where a server's redirects ended) passes the delegate's should-start
// first. A page from the Internet reaches no further than the Internet: a
// load reaches only public addresses, redirects included, whatever its
// first URL names (an address of this machine or its network outright
// too: a page's address comes from a server, a link or another user's
// data), and beyond them only the server host the user or the package
// named (ServerHosts::namesHostOf) that it started on. A page's images and
// style sheets never load from this machine or its network (checked on
// the address each connection opens to), except from that server when the
// page ended there (or from the address a shown string's base URL names).
// Links to other schemes ("tel:", "mailto:", store links …) would
// leave the program: they are opened only after the user confirms, and
// only through the opener the app sets.
class UIWebView : public UIView {
public:
    explicit UIWebView(const CGRect& frame = CGRectZero);
    ~UIWebView() override;

    UIWebViewDelegate* delegate() const { return m_delegate; }
    // Not retained: the owner clears it before it goes away.
    void setDelegate(UIWebViewDelegate* delegate) { m_delegate = delegate; }
    // Hands a confirmed outside URL on (the app passes it to the desktop).
    void setOutsideURLOpener(std::function<void(const std::string& url)> opener) { m_outsideOpener = std::move(opener); }
    // The opener that web views made from now on in the current world
    // start with (the app sets URLOpener's).
    static void setDefaultOutsideURLOpener(std::function<void(const std::string& url)> opener);

    void loadRequest(const NSURLRequest& request);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void stopLoading();
    void reload();
    bool isLoading() const { return m_connection != nullptr || m_activeSubresources > 0; }
    const std::optional<NSURLRequest>& request() const { return m_current; }

    bool canGoBack() const { return !m_back.empty(); }
    bool canGoForward() const { return !m_forward.empty(); }
    void goBack();
    void goForward();

    unsigned dataDetectorTypes() const { return m_dataDetectorTypes; }
    void setDataDetectorTypes(unsigned types) { m_dataDetectorTypes = types; }
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool scales) { m_scalesPageToFit = scales; }

    // How many images and style sheets one page may load, and how many
    // bytes they may bring in all; the rest show as broken.
    struct SubresourceLimits {
        std::size_t count { 32 };
        std::size_t bytes { std::size_t(4) << 20 };
    };
    void setSubresourceLimits(SubresourceLimits limits) { m_limits = limits; }

    // What the page shows: its title and text (tests read it), its links
    // where they are drawn (in the view's scrolled coordinates) and the
    // laid-out page's size.
    const HtmlPage& page() const { return m_page; }
    std::vector<WebPageRenderer::Link> links() const;
    CGSize contentSize() const;
    // What the shown page costs (WebPageRenderer::Work).
    WebPageRenderer::Work work() const { return m_renderer ? m_renderer->work() : WebPageRenderer::Work {}; }
    // A link as if tapped (the host's taps reach the same place).
    void followLink(const std::string& href);

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    bool scrollWheel(CGFloat dx, CGFloat dy) override;

private:
    class Loader;
    friend class Loader;
    class Subresource;
    friend class Subresource;

    // Offers a navigation to the delegate, then starts it.
    bool navigate(const NSURLRequest& request, UIWebViewNavigationType type);
    void start(const NSURLRequest& request);
    void loaded(const NSHTTPURLResponse& response, const std::string& body);
    void failed(const NSError& error);
    // Shows the page; with readText, page() is read from it.
    void show(const std::string& html, const std::string& baseURL, const std::string& charset, bool readText = true);
    void finishLoad();
    // Lays the page out again and starts the loads it asked for since.
    void refreshPage();
    void startSubresource(const WebPageRenderer::Resource& resource);
    void subresourceEnded(const std::string& url, std::optional<Bytes> data);
    void startDecode(WebPageRenderer::ImageDecode decode);
    // One of the page's loads or decodes is over.
    void subresourceDone();
    void cancelSubresources();
    void confirmOutside(const std::string& url);
    void scrollTo(CGFloat y);

    UIWebViewDelegate* m_delegate { nullptr };
    std::function<void(const std::string&)> m_outsideOpener;
    std::shared_ptr<NSURLConnection> m_connection;
    std::shared_ptr<Loader> m_loader;
    std::optional<NSURLRequest> m_current;
    std::optional<NSURLRequest> m_loading;
    std::vector<NSURLRequest> m_back;
    std::vector<NSURLRequest> m_forward;
    UIWebViewNavigationType m_loadingType { UIWebViewNavigationType::Other };
    HtmlPage m_page;
    std::unique_ptr<WebPageRenderer> m_renderer;
    CGFloat m_contentHeight { 0 };
    SubresourceLimits m_limits;
    // The server host named by settings that the load under way started
    // on, which it may reach wherever it is.
    std::optional<NSURLRequest::NamedServer> m_loadServer;
    // That server when the page came from it (or the address of this
    // machine or its network that a shown string's base URL names): its
    // images and style sheets may come from there too, and from nowhere
    // else that is not public.
    std::optional<NSURLRequest::NamedServer> m_pageServer;
    std::vector<std::pair<std::shared_ptr<Subresource>, std::shared_ptr<NSURLConnection>>> m_subresources;
    std::size_t m_activeSubresources { 0 };
    std::size_t m_subresourceBytes { 0 };
    // Changes whenever the page's loads are dropped.
    std::uint64_t m_pageGeneration { 0 };
    bool m_finishPending { false };
    std::shared_ptr<class UIAlertView> m_confirmation;
    std::shared_ptr<class UIAlertViewDelegate> m_confirmationDelegate;
    unsigned m_dataDetectorTypes { 0 };
    bool m_scalesPageToFit { false };
    CGFloat m_dragStartY { 0 };
    CGFloat m_offsetAtDrag { 0 };
    CGPoint m_touchStart;
    bool m_touchMoved { false };
};

}
