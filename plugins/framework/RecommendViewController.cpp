/*
 * Shows a recommended item's page in a web view below the header. The item must be set before the
 * view loads, because viewDidLoad reads its title and address once; after that the web view's
 * callbacks only switch the indicator.
 */
#include "plugins/framework/RecommendViewController.h"

#include "platform/foundation/HttpURL.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "shell/SkinManager.h"

namespace daymark {

RecommendViewController::~RecommendViewController()
{
    // The web view is shared and may outlive this controller, so its pointer back is cleared. It
    // is null if the view was never loaded.
    if (m_webVw)
        m_webVw->setDelegate(nullptr);
}

void RecommendViewController::viewDidLoad()
{
    const CGRect bounds = view()->bounds();
    // The top 48 points stay free for the header. With a height of 480 the page is 432 high and
    // the indicator's centre lies at 264, the middle of that area.
    m_webVw = std::make_shared<UIWebView>(CGRectMake(0, 48, bounds.size.width, bounds.size.height - 48));
    view()->addSubview(m_webVw);
    m_aiVw = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    m_aiVw->setCenter(CGPointMake(bounds.size.width / 2, (bounds.size.height + 48) / 2));
    view()->addSubview(m_aiVw);

    UINavViewController::viewDidLoad();
    setHeadViewTitle(m_paramsDict["title"].stringValue());

    // The share button has its images and no action.
    m_shareBtn = std::make_shared<UIButton>(shareBtnFrame);
    m_shareBtn->setImage(SkinManager::feedRetweetBtnImage(), UIControlStateNormal);
    m_shareBtn->setImage(SkinManager::feedRetweetBtnHighlightedImage(), UIControlStateHighlighted);
    view()->addSubview(m_shareBtn);
    view()->bringSubviewToFront(m_shareBtn.get());

    // Set before the request, so that the start callback is not missed.
    m_webVw->setDelegate(this);
    m_webVw->loadRequest(NSURLRequest::requestWithURL(
        NSURL::URLWithString(m_paramsDict["webUrl"].stringValue()), NSURLRequestReloadIgnoringLocalCacheData, 60));
}

void RecommendViewController::webViewDidStartLoad(UIWebView&) { m_aiVw->startAnimating(); }

void RecommendViewController::webViewDidFinishLoad(UIWebView&) { m_aiVw->stopAnimating(); }

void RecommendViewController::webView(UIWebView&, const NSError&) { m_aiVw->stopAnimating(); }

}
