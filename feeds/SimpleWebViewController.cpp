#include "feeds/SimpleWebViewController.h"

#include "platform/foundation/HttpCache.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/SkinManager.h"
#include "shell/UICheckBox.h"

namespace daymark {

SimpleWebViewController::SimpleWebViewController() = default;

SimpleWebViewController::~SimpleWebViewController()
{
    RunLoop::main().cancelPreviousPerformRequests(this);
    if (m_webView) {
        m_webView->setDelegate(nullptr);
        m_webView->stopLoading();
    }
}

void SimpleWebViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "SimpleWebViewController", [] { return std::make_shared<SimpleWebViewController>(); });
}

void SimpleWebViewController::setTitleStr(std::string title)
{
    m_titleStr = std::move(title);
    if (m_titleLbl)
        m_titleLbl->setText(m_titleStr);
}

void SimpleWebViewController::viewDidLoad()
{
    CGRect bounds = view()->bounds();
    view()->setBackgroundColor(SkinManager::mainBgColor());
    m_header = std::make_shared<UIView>(CGRectMake(0, 0, bounds.size.width, headerHeight));
    m_header->setBackgroundColor(SkinManager::headerViewColor());
    view()->addSubview(m_header);

    m_titleLbl = std::make_shared<UILabel>(CGRectMake(60, 0, bounds.size.width - 120, headerHeight));
    m_titleLbl->setText(m_titleStr);
    m_titleLbl->setTextAlignment(UITextAlignment::Center);
    m_titleLbl->setFont(UIFont::boldSystemFontOfSize(18));
    m_titleLbl->setTextColor(SkinManager::headerViewTextColor());
    m_titleLbl->setBackgroundColor(UIColor::clearColor());
    m_header->addSubview(m_titleLbl);

    m_backBtn = std::make_shared<UIButton>(CGRectMake(5, 7, 50, 30));
    m_backBtn->setImage(SkinManager::navBackBtnImage(), UIControlStateNormal);
    m_backBtn->setImage(SkinManager::navBackBtnHighlightImage(), UIControlStateHighlighted);
    m_backBtn->addTarget(this, [this](UIControl&) { leave(); }, UIControlEventTouchUpInside);
    m_header->addSubview(m_backBtn);

    m_webView = std::make_shared<UIWebView>(
        CGRectMake(0, headerHeight, bounds.size.width, bounds.size.height - headerHeight));
    m_webView->setDelegate(this);
    m_webView->setScalesPageToFit(true);
    view()->addSubview(m_webView);
    buildFollowUsView();
}

void SimpleWebViewController::buildFollowUsView()
{
    CGRect bounds = view()->bounds();
    m_followUsView = std::make_shared<UIView>(
        CGRectMake(0, bounds.size.height - followUsHeight, bounds.size.width, followUsHeight));
    m_followUsView->setBackgroundColor(SkinManager::headerViewColor());
    m_followUsCheckbox = std::make_shared<UICheckBox>(CGPointMake(10, (followUsHeight - UICheckBox::size.height) / 2));
    m_followUsCheckbox->setChecked(true);
    m_followUsView->addSubview(m_followUsCheckbox);
    auto label = std::make_shared<UILabel>(CGRectMake(42, 0, bounds.size.width - 52, followUsHeight));
    label->setText(NSLocalizedString("Follow Daymark on Weibo", ""));
    label->setFont(UIFont::systemFontOfSize(14));
    label->setTextColor(SkinManager::headerViewTextColor());
    label->setBackgroundColor(UIColor::clearColor());
    m_followUsView->addSubview(label);
    m_followUsView->setHidden(!m_followUsShown);
    view()->addSubview(m_followUsView);
}

void SimpleWebViewController::showFollowUsView()
{
    m_followUsShown = true;
    if (!m_followUsView)
        return;
    m_followUsView->setHidden(false);
    CGRect frame = m_webView->frame();
    frame.size.height = view()->bounds().size.height - headerHeight - followUsHeight;
    m_webView->setFrame(frame);
}

void SimpleWebViewController::viewWillAppear(bool)
{
    if (m_followUsShown)
        showFollowUsView();
    // The page loads once; coming back from a page it opened keeps it.
    if (m_loaded || m_urlStr.empty())
        return;
    m_loaded = true;
    NSURLCache::sharedURLCache().removeAllCachedResponses();
    m_webView->loadRequest(NSURLRequest::requestWithURL(
        NSURL::URLWithString(m_urlStr), NSURLRequestReloadIgnoringLocalCacheData, timeoutInterval));
}

bool SimpleWebViewController::webView(UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType)
{
    if (m_leaving)
        return false;
    if (!m_webVwDelegate || m_webVwDelegate->shouldStartLoadRequest(request))
        return true;
    webView.stopLoading();
    m_leaving = true;
    // The delegate hears of it only once the web view has left this call.
    RunLoop::main().performAfterDelay(this, [this] {
        if (m_webVwDelegate)
            m_webVwDelegate->shouldFollowUs();
        leave();
    }, 0);
    return false;
}

void SimpleWebViewController::leave()
{
    auto keep = shared_from_this();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
