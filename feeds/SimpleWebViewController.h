#pragma once

#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"

#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UICheckBox;
class UILabel;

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

// An in-app web page: a header with a title and back button over a web
// view that loads its address when the screen is first shown (the reply
// cache is ignored, 60 seconds' time-out). Optionally a box under the page
// offers to follow the product's Weibo account, checked to start with.
// Registered as "SimpleWebViewController".
class SimpleWebViewController : public UIViewController, public UIWebViewDelegate {
public:
    static constexpr CGFloat headerHeight = 44;
    static constexpr CGFloat followUsHeight = 40;
    static constexpr double timeoutInterval = 60;

    SimpleWebViewController();
    ~SimpleWebViewController() override;
    static void registerScreen();

    const std::string& titleStr() const { return m_titleStr; }
    void setTitleStr(std::string title);
    const std::string& urlStr() const { return m_urlStr; }
    void setUrlStr(std::string url) { m_urlStr = std::move(url); }
    // Not owned: the delegate clears itself before it goes.
    SimpleWebViewRequestDelegate* webVwDelegate() const { return m_webVwDelegate; }
    void setWebVwDelegate(SimpleWebViewRequestDelegate* delegate) { m_webVwDelegate = delegate; }

    void showFollowUsView();
    const std::shared_ptr<UICheckBox>& followUsCheckbox() const { return m_followUsCheckbox; }
    const std::shared_ptr<UIView>& followUsView() const { return m_followUsView; }
    const std::shared_ptr<UIWebView>& webView() const { return m_webView; }
    const std::shared_ptr<UIButton>& backBtn() const { return m_backBtn; }
    const std::shared_ptr<UILabel>& titleLbl() const { return m_titleLbl; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    bool webView(UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) override;

private:
    void buildFollowUsView();
    void leave();

    std::string m_titleStr;
    std::string m_urlStr;
    SimpleWebViewRequestDelegate* m_webVwDelegate { nullptr };
    std::shared_ptr<UIView> m_header;
    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UIButton> m_backBtn;
    std::shared_ptr<UIWebView> m_webView;
    std::shared_ptr<UIView> m_followUsView;
    std::shared_ptr<UICheckBox> m_followUsCheckbox;
    bool m_followUsShown { false };
    bool m_loaded { false };
    bool m_leaving { false };
};

}
