#include "feeds/FeedDetailedViewController.h"

#include "feeds/FeedItem.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/SkinManager.h"

namespace daymark {

FeedDetailedViewController::FeedDetailedViewController() = default;

FeedDetailedViewController::~FeedDetailedViewController()
{
    if (m_webView) {
        m_webView->setDelegate(nullptr);
        m_webView->stopLoading();
    }
}

void FeedDetailedViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "FeedDetailedViewController", [] { return std::make_shared<FeedDetailedViewController>(); });
}

void FeedDetailedViewController::viewDidLoad()
{
    CGRect bounds = view()->bounds();
    m_header = std::make_shared<UIView>(CGRectMake(0, 0, bounds.size.width, headerHeight));
    m_header->setBackgroundColor(SkinManager::headerViewColor());
    view()->addSubview(m_header);

    m_titleLbl = std::make_shared<UILabel>(CGRectMake(60, 0, bounds.size.width - 120, headerHeight));
    m_titleLbl->setText(m_feedItem && !m_feedItem->title.empty() ? m_feedItem->title : "详细信息");
    m_titleLbl->setTextAlignment(UITextAlignment::Center);
    m_titleLbl->setFont(UIFont::boldSystemFontOfSize(18));
    m_titleLbl->setTextColor(SkinManager::headerViewTextColor());
    m_titleLbl->setBackgroundColor(UIColor::clearColor());
    m_header->addSubview(m_titleLbl);

    m_backBtn = std::make_shared<UIButton>(CGRectMake(5, 7, 50, 30));
    m_backBtn->setImage(SkinManager::navBackBtnImage(), UIControlStateNormal);
    m_backBtn->setImage(SkinManager::navBackBtnHighlightImage(), UIControlStateHighlighted);
    m_backBtn->addTarget(this, [this](UIControl&) {
        if (auto* navigation = navigationController())
            navigation->popViewControllerAnimated(true);
    }, UIControlEventTouchUpInside);
    m_header->addSubview(m_backBtn);

    m_webView = std::make_shared<UIWebView>(
        CGRectMake(0, headerHeight, bounds.size.width, bounds.size.height - headerHeight));
    m_webView->setDelegate(this);
    m_webView->setScalesPageToFit(true);
    view()->addSubview(m_webView);
}

void FeedDetailedViewController::viewWillAppear(bool)
{
    // The page loads once; coming back from a page it opened keeps it.
    if (m_loaded || m_feedUrl.empty())
        return;
    m_loaded = true;
    m_webView->loadRequest(NSURLRequest::requestWithURL(
        NSURL::URLWithString(m_feedUrl), NSURLRequestReloadIgnoringLocalCacheData, NSURLRequest::defaultTimeoutInterval));
}

}
