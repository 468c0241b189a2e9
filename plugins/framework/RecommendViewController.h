#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/UIWebView.h"
#include "shell/UINavViewController.h"

#include <memory>

namespace daymark {

class UIActivityIndicatorView;
class UIButton;

// The web page of a recommended item: its "title" in the header, the share
// button in the skin's images, the item's "webUrl" in the web view and the
// indicator while the page loads.
class RecommendViewController : public UINavViewController, public UIWebViewDelegate {
public:
    static constexpr CGRect shareBtnFrame { { 280, 9 }, { 30, 30 } };

    RecommendViewController() = default;
    ~RecommendViewController() override;

    void viewDidLoad() override;

    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webView(UIWebView& webView, const NSError& didFailLoadWithError) override;

    const Value& paramsDict() const { return m_paramsDict; }
    void setParamsDict(Value item) { m_paramsDict = std::move(item); }
    const std::shared_ptr<UIButton>& shareBtn() const { return m_shareBtn; }
    const std::shared_ptr<UIWebView>& webVw() const { return m_webVw; }
    const std::shared_ptr<UIActivityIndicatorView>& aiVw() const { return m_aiVw; }

private:
    Value m_paramsDict;
    std::shared_ptr<UIButton> m_shareBtn;
    std::shared_ptr<UIWebView> m_webVw;
    std::shared_ptr<UIActivityIndicatorView> m_aiVw;
};

}
