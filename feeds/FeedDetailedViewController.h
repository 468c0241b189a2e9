#pragma once

#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"

#include <memory>
#include <string>

namespace daymark {

class FeedItem;
class UIButton;
class UILabel;

// The page of one feed item: a header with a back button over a web view
// that loads the item's address when the screen first shows. Registered as
// "FeedDetailedViewController".
class FeedDetailedViewController : public UIViewController, public UIWebViewDelegate {
public:
    static constexpr CGFloat headerHeight = 44;

    FeedDetailedViewController();
    ~FeedDetailedViewController() override;

    static void registerScreen();

    const std::string& feedUrl() const { return m_feedUrl; }
    void setFeedUrl(std::string url) { m_feedUrl = std::move(url); }
    const std::shared_ptr<FeedItem>& feedItem() const { return m_feedItem; }
    void setFeedItem(std::shared_ptr<FeedItem> item) { m_feedItem = std::move(item); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<UIWebView>& webView() const { return m_webView; }

private:
    std::string m_feedUrl;
    std::shared_ptr<FeedItem> m_feedItem;
    std::shared_ptr<UIView> m_header;
    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UIButton> m_backBtn;
    std::shared_ptr<UIWebView> m_webView;
    bool m_loaded { false };
};

}
