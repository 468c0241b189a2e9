#pragma once

#include "platform/ui/UIWebView.h"
#include "shell/UINavViewController.h"
#include "views/ScheduleEditorScreen.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark {

class UIActivityIndicatorView;
class UIButton;
class UICheckBox;
class UILabel;
class LoadFailureLabel;

// What a page's owner decides about each load.
class SimpleWebViewRequestDelegate {
public:
    virtual ~SimpleWebViewRequestDelegate() = default;
    // Asked before every load; false refuses it and the page leaves.
    virtual bool shouldStartLoadRequest(const NSURLRequest& request) = 0;
    // After a refused load, on the next turn of the main loop, before the
    // page pops itself.
    virtual void shouldFollowUs() { }
};

// An in-app web page under the standard header: it loads its address each
// time it comes on screen (after emptying the shared reply cache, ignoring
// cached data, 60 seconds' time-out), lets its delegate vet every load and
// closes itself after the first refused one. Optionally a box under the
// page offers to follow the product's Weibo account (ticked on every new
// page) and opens a page about the offer. Registered as
// "SimpleWebViewController".
class SimpleWebViewController : public UINavViewController, public UIWebViewDelegate, public WebPageScreen {
public:
    static constexpr CGFloat headerHeight = 48;
    static constexpr CGFloat followUsHeight = 56;
    static constexpr CGPoint checkboxOrigin { 16, 16 };
    static constexpr double timeoutInterval = 60;

    SimpleWebViewController();
    ~SimpleWebViewController() override;
    static void registerScreen();

    // The address of a web server page for the signed-in user: the stored
    // user id and password digest fill pathFormat's two %@ (the peer takes
    // the digest in the address itself). Nothing while either is missing.
    static std::optional<std::string> signedInPageUrl(const char* pathFormat);

    const std::string& titleStr() const { return m_titleStr; }
    void setTitleStr(const std::string& title) override;
    const std::string& urlStr() const { return m_urlStr; }
    void setUrlStr(const std::string& url) override { m_urlStr = url; }
    // Not owned: the delegate clears itself before it goes.
    SimpleWebViewRequestDelegate* webVwDelegate() const { return m_webVwDelegate; }
    void setWebVwDelegate(SimpleWebViewRequestDelegate* delegate) { m_webVwDelegate = delegate; }

    void showFollowUsView();
    // Pushes the page about the follow-us offer.
    void showFollowUsSpecial();
    const std::shared_ptr<UICheckBox>& followUsCheckbox() const { return m_followUsCheckbox; }
    const std::shared_ptr<UIView>& followUsView() const { return m_followUsView; }
    const std::shared_ptr<UIButton>& followUsSpecialBtn() const { return m_followUsSpecialBtn; }
    const std::shared_ptr<UIWebView>& webView() const { return m_webView; }
    const std::shared_ptr<UIActivityIndicatorView>& aiVw() const { return m_aiVw; }
    // Says why the page did not load; hidden while it loads or shows.
    const std::shared_ptr<LoadFailureLabel>& failureLbl() const { return m_failureLbl; }
    // The header's, once the view has loaded.
    std::shared_ptr<UIButton> backBtn() const;
    std::shared_ptr<UILabel> titleLbl() const;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    bool webView(UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) override;
    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webView(UIWebView& webView, const NSError& error) override;

private:
    void buildFollowUsView();

    std::string m_titleStr;
    std::string m_urlStr;
    SimpleWebViewRequestDelegate* m_webVwDelegate { nullptr };
    std::shared_ptr<UIWebView> m_webView;
    std::shared_ptr<UIActivityIndicatorView> m_aiVw;
    std::shared_ptr<LoadFailureLabel> m_failureLbl;
    std::shared_ptr<UIView> m_followUsView;
    std::shared_ptr<UICheckBox> m_followUsCheckbox;
    std::shared_ptr<UIButton> m_followUsSpecialBtn;
    bool m_followUsShown { false };
    bool m_leaving { false };
};

}
