#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/ui/HtmlPage.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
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

// The web view stand-in: it loads pages over the HTTP layer and shows their
// text and links (no scripts, no styles), scrolling by drag or wheel. Every
// navigation (a load asked for, a link tapped, going back or forward, and
// where a server's redirects ended) passes the delegate's should-start
// first. Links to other schemes ("tel:", "mailto:", store links …) would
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
    bool isLoading() const { return m_connection != nullptr; }
    const std::optional<NSURLRequest>& request() const { return m_current; }

    bool canGoBack() const { return !m_back.empty(); }
    bool canGoForward() const { return !m_forward.empty(); }
    void goBack();
    void goForward();

    unsigned dataDetectorTypes() const { return m_dataDetectorTypes; }
    void setDataDetectorTypes(unsigned types) { m_dataDetectorTypes = types; }
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool scales) { m_scalesPageToFit = scales; }

    // What the page shows (tests read it).
    const HtmlPage& page() const { return m_page; }
    // A link as if tapped (the host's taps reach the same place).
    void followLink(const std::string& href);

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    bool scrollWheel(CGFloat dx, CGFloat dy) override;

private:
    class Loader;
    friend class Loader;

    // Offers a navigation to the delegate, then starts it.
    bool navigate(const NSURLRequest& request, UIWebViewNavigationType type);
    void start(const NSURLRequest& request);
    void loaded(const NSHTTPURLResponse& response, const std::string& body);
    void failed(const NSError& error);
    void show(HtmlPage page);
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
    std::shared_ptr<UIView> m_content;
    std::shared_ptr<class UIAlertView> m_confirmation;
    std::shared_ptr<class UIAlertViewDelegate> m_confirmationDelegate;
    unsigned m_dataDetectorTypes { 0 };
    bool m_scalesPageToFit { false };
    CGFloat m_dragStartY { 0 };
    CGFloat m_offsetAtDrag { 0 };
};

}
