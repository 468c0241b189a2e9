#pragma once

#include "platform/foundation/NSDate.h"
#include "feeds/RetweetViewController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark {

class AlmanacView;
class FeedItem;
class UIActivityIndicatorView;
class UIButton;
class UILabel;
class UISyncAlertView;

class WeiboGuideViewDelegate {
public:
    virtual ~WeiboGuideViewDelegate() = default;
    virtual void gotoBindingWeibo() = 0;
};

// The offer to bind a Weibo account laid over a feed page: "bind" tells the
// delegate (not owned) and leaves a second later, "skip" leaves at once.
class WeiboGuideView : public UIView {
public:
    static constexpr double kLeaveDelay = 1.0;

    explicit WeiboGuideView(const CGRect& frame);
    ~WeiboGuideView() override;

    WeiboGuideViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(WeiboGuideViewDelegate* delegate) { m_delegate = delegate; }

    void bindWeibo();
    void skipBind();

    const std::shared_ptr<UIButton>& bindBtn() const { return m_bindBtn; }
    const std::shared_ptr<UIButton>& skipBtn() const { return m_skipBtn; }

private:
    WeiboGuideViewDelegate* m_delegate { nullptr };
    std::shared_ptr<UIButton> m_bindBtn;
    std::shared_ptr<UIButton> m_skipBtn;
};

// The page of one feed item. Kind 0 (the almanac entry) shows the day's
// almanac; every other item shows the subscription server's detail page in
// a web view with, in the header, the add-to-calendar and share-to-Weibo
// buttons while the web view is on its first page and the history buttons
// once the user followed a link. Sharing goes through the share dialog and
// posts on a thread of its own; on the first two pages of the installation
// (and never while a Weibo account is bound) a guide offers the binding.
// Registered as "FeedDetailedViewController".
class FeedDetailedViewController : public UIViewController,
                                   public UIWebViewDelegate,
                                   public UIAlertViewDelegate,
                                   public RetweetViewControllerDelegate,
                                   public WeiboGuideViewDelegate {
public:
    static constexpr CGFloat headerHeight = 48;
    static constexpr CGFloat kAlmanacTop = 60;
    static constexpr double kGuideDelay = 0.5;
    static constexpr int kNotLoggedInTag = 1001;
    static constexpr int kNotBoundTag = 1002;
    static constexpr int kUnknownFailureTag = 2001;
    static constexpr int kNoWeiboTag = 2002;
    static constexpr int kTokenErrorTag = 2003;
    static constexpr int kAlreadySharedTag = 2004;
    static constexpr const char* kDetailPath = "/subscribe/get_content_detail.do";

    FeedDetailedViewController();
    ~FeedDetailedViewController() override;

    static void registerScreen();

    // ---- Inputs, set by the opener before the push ----
    const std::string& feedUrl() const { return m_feedUrl; }
    void setFeedUrl(std::string url) { m_feedUrl = std::move(url); }
    const std::shared_ptr<FeedItem>& feedItem() const { return m_feedItem; }
    void setFeedItem(std::shared_ptr<FeedItem> item) { m_feedItem = std::move(item); }
    const std::optional<NSDate>& currentDate() const { return m_currentDate; }
    void setCurrentDate(std::optional<NSDate> date) { m_currentDate = date; }
    void setRangeStartDate(std::optional<NSDate> date) { m_rangeStartDate = date; }

    // The detail page of the item on the subscription server.
    std::string detailURL() const;
    // Whether the address is an item's detail page on the subscription
    // server as the settings name it (scheme, host and port): the one page
    // that takes the login in its address and that can be shared.
    static bool isDetailPage(const std::string& url);
    // The content id after "cntid=" and before "&duplicate_ids=", or 0.
    static std::int32_t contentIdOfURL(const std::string& url);

    void viewDidLoad() override;

    // ---- Actions ----
    void favBtnTapped();
    void retweetBtnTapped();
    void webBackBtnTapped();
    void webForwardBtnTapped();
    void back();
    void showWeiboGuide();

    // ---- Delegates ----
    bool webView(UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) override;
    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webView(UIWebView& webView, const NSError& error) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    void sendBtnWasTapped(const std::string& text) override;
    void followUsWasTapped() override;
    void gotoBindingWeibo() override;

    // ---- Views ----
    const std::shared_ptr<UIView>& feedHeaderVw() const { return m_feedHeaderVw; }
    const std::shared_ptr<UIButton>& favBtn() const { return m_favBtn; }
    const std::shared_ptr<UIButton>& retweetBtn() const { return m_retweetBtn; }
    const std::shared_ptr<UIButton>& webBackBtn() const { return m_webBackBtn; }
    const std::shared_ptr<UIButton>& webForwardBtn() const { return m_webForwardBtn; }
    const std::shared_ptr<UIWebView>& webView() const { return m_webView; }
    const std::shared_ptr<AlmanacView>& almanacView() const { return m_almanacView; }
    std::shared_ptr<WeiboGuideView> guideView() const { return m_guide.lock(); }
    const std::shared_ptr<UISyncAlertView>& progressAlert() const { return m_progressAlert; }

private:
    void openAccountScreen();
    void updateHistoryButtons();
    void showResult(int result);
    void dismissIndicator();

    std::string m_feedUrl;
    std::shared_ptr<FeedItem> m_feedItem;
    std::optional<NSDate> m_currentDate;
    std::optional<NSDate> m_rangeStartDate;
    std::shared_ptr<UIView> m_header;
    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UIButton> m_backBtn;
    std::shared_ptr<UIView> m_feedHeaderVw;
    std::shared_ptr<UIButton> m_favBtn;
    std::shared_ptr<UIButton> m_retweetBtn;
    std::shared_ptr<UIButton> m_webBackBtn;
    std::shared_ptr<UIButton> m_webForwardBtn;
    std::shared_ptr<UIWebView> m_webView;
    std::shared_ptr<AlmanacView> m_almanacView;
    std::shared_ptr<UIActivityIndicatorView> m_indicator;
    std::shared_ptr<UISyncAlertView> m_progressAlert;
    std::weak_ptr<WeiboGuideView> m_guide;
    // The last question shown with this screen as delegate, let go of when
    // the screen goes before the user answers.
    std::weak_ptr<UIAlertView> m_shownAlert;
    bool m_hasShowGuide { false };
};

}
