/*
 * Shows a web page under the app's header, with a spinner, a failure label and an optional follow
 * strip at the bottom. Each appearance starts a new load, and the web view reports back through
 * the delegate methods, which drive the spinner and the label and put each request to the owner's
 * delegate. The first refusal sets m_leaving, which then turns away further loads and failure
 * messages until the page is popped on a later turn of the main loop. The title and the strip can
 * be asked for before the view exists, so both are remembered and applied in viewDidLoad.
 */
#include "feeds/SimpleWebViewController.h"

#include "feeds/FollowUsSpecialViewController.h"
#include "platform/foundation/HttpCache.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/LoadFailureLabel.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/UICheckBox.h"

namespace daymark {

SimpleWebViewController::SimpleWebViewController() = default;

SimpleWebViewController::~SimpleWebViewController()
{
    // The delegate is cleared before the stop, because stopping a load can report a cancellation,
    // which must not reach a page that is being destroyed.
    if (m_webView) {
        m_webView->setDelegate(nullptr);
        m_webView->stopLoading();
    }
}

void SimpleWebViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "SimpleWebViewController", [] { return std::make_shared<SimpleWebViewController>(); });
    // One call covers both screens, so whoever registers this page need not know of the follow-us
    // page.
    FollowUsSpecialViewController::registerScreen();
}

std::optional<std::string> SimpleWebViewController::signedInPageUrl(const char* pathFormat)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    const auto userId = defaults.stringForKey("userid");
    const auto digest = defaults.stringForKey("password");
    // Both values are required: with either missing no partial address is built, and the caller
    // has to handle the missing result. The argument order below fixes the format, user id first
    // and digest second.
    if (!userId || !digest)
        return std::nullopt;
    return ServerHosts::shared().url(ServerHosts::web, formatString(pathFormat, *userId, *digest));
}

void SimpleWebViewController::setTitleStr(const std::string& title)
{
    // Kept as well as shown, so that viewDidLoad can set the header from it when the title came
    // before the view.
    m_titleStr = title;
    setHeadViewTitle(m_titleStr);
}

std::shared_ptr<UIButton> SimpleWebViewController::backBtn() const
{
    // There may be no header yet, so callers must expect null, as they must from titleLbl.
    auto header = headerVw();
    return header ? header->backBtn() : nullptr;
}

std::shared_ptr<UILabel> SimpleWebViewController::titleLbl() const
{
    auto header = headerVw();
    return header ? header->titleLbl() : nullptr;
}

void SimpleWebViewController::loadView()
{
    auto root = loadRootView();
    // With 460 in height and a header of 48 the web view gets 412, and the spinner's centre lands
    // at 48 + 206 = 254. The spinner and the label are added after the web view so that they lie
    // above it.
    m_webView = std::make_shared<UIWebView>(CGRectMake(0, headerHeight, 320, 460 - headerHeight));
    m_webView->setDelegate(this);
    m_webView->setScalesPageToFit(true);
    root->addSubview(m_webView);
    m_aiVw = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    m_aiVw->setHidesWhenStopped(true);
    m_aiVw->setCenter(CGPointMake(160, headerHeight + (460 - headerHeight) / 2));
    root->addSubview(m_aiVw);
    m_failureLbl = std::make_shared<LoadFailureLabel>(CGRectMake(20, headerHeight + 40, 280, 80));
    root->addSubview(m_failureLbl);
    // This takes its sizes from the view's bounds, so the root view has to exist first.
    buildFollowUsView();
}

void SimpleWebViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(m_titleStr);
    // The header and its shadow stay over the page's top edge.
    if (auto header = headerVw())
        view()->bringSubviewToFront(header.get());
    if (auto shadow = view()->viewWithTag(shadowViewTag))
        view()->bringSubviewToFront(shadow.get());
    // A call to showFollowUsView before the view existed could do no more than set the flag; this
    // one does the layout.
    if (m_followUsShown)
        showFollowUsView();
}

void SimpleWebViewController::buildFollowUsView()
{
    // The strip sits on the bottom edge: in a view 460 high it starts at 460 - 56 = 404. It is
    // built hidden, so its box can be read even if the strip is never shown.
    const CGRect bounds = view()->bounds();
    m_followUsView = std::make_shared<UIView>(
        CGRectMake(0, bounds.size.height - followUsHeight, bounds.size.width, followUsHeight));
    m_followUsView->setBackgroundColor(SkinManager::listViewCellBgColor());
    auto line = std::make_shared<UIView>(CGRectMake(0, 0, bounds.size.width, 1));
    line->setBackgroundColor(SkinManager::listViewSepColor());
    m_followUsView->addSubview(line);
    m_followUsCheckbox = std::make_shared<UICheckBox>(checkboxOrigin);
    m_followUsCheckbox->setChecked(true);
    m_followUsView->addSubview(m_followUsCheckbox);

    const CGFloat textX = checkboxOrigin.x + UICheckBox::size.width + 8;
    auto label = std::make_shared<UILabel>(CGRectMake(textX, 12, 170, 32));
    label->setText(NSLocalizedString("Follow Daymark on Weibo", ""));
    label->setFont(UIFont::systemFontOfSize(13));
    label->setTextColor(SkinManager::mainTextColor());
    label->setBackgroundColor(UIColor::clearColor());
    m_followUsView->addSubview(label);

    m_followUsSpecialBtn = std::make_shared<UIButton>(CGRectMake(bounds.size.width - 100, 12, 90, 32));
    m_followUsSpecialBtn->setTitle("特殊待遇 >", UIControlStateNormal);
    m_followUsSpecialBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    m_followUsSpecialBtn->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    m_followUsSpecialBtn->layer().setBorderWidth(1);
    m_followUsSpecialBtn->layer().setCornerRadius(5);
    m_followUsSpecialBtn->layer().setBorderColor(SkinManager::listViewSepColor());
    // The page owns the button, so the handler holds the page weakly to avoid a cycle.
    // weak_from_this gives the base type, hence the cast.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    m_followUsSpecialBtn->addTarget(this, [weak](UIControl&) {
        if (auto self = std::static_pointer_cast<SimpleWebViewController>(weak.lock()))
            self->showFollowUsSpecial();
    }, UIControlEventTouchUpInside);
    m_followUsView->addSubview(m_followUsSpecialBtn);

    m_followUsView->setHidden(true);
    view()->addSubview(m_followUsView);
}

void SimpleWebViewController::showFollowUsView()
{
    // Set before the check, so that a call made ahead of loading is not lost.
    m_followUsShown = true;
    if (!m_followUsView)
        return;
    m_followUsView->setHidden(false);
    CGRect frame = m_webView->frame();
    // The page shrinks to end where the strip begins: 460 - 48 - 56 = 356 high from 48 ends at
    // 404. The height comes from the bounds and not from the current frame, so repeated calls give
    // the same result.
    frame.size.height = view()->bounds().size.height - headerHeight - followUsHeight;
    m_webView->setFrame(frame);
}

void SimpleWebViewController::showFollowUsSpecial()
{
    if (auto* navigation = navigationController())
        navigation->pushViewController(std::make_shared<FollowUsSpecialViewController>(), true);
}

void SimpleWebViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // The address must be set before the page appears, or nothing loads. A page that is already
    // leaving must not start over while its pop is pending.
    if (m_urlStr.empty() || m_leaving)
        return;
    // Every appearance asks the server again, also on coming back from a
    // page this one opened.
    NSURLCache::sharedURLCache().removeAllCachedResponses();
    m_webView->loadRequest(NSURLRequest::requestWithURL(
        NSURL::URLWithString(m_urlStr), NSURLRequestReloadIgnoringLocalCacheData, timeoutInterval));
}

void SimpleWebViewController::viewWillDisappear(bool animated)
{
    UINavViewController::viewWillDisappear(animated);
    // The user sees no message for this stop, because the error callback drops cancelled loads.
    if (m_webView && m_webView->isLoading()) {
        m_webView->stopLoading();
        m_aiVw->stopAnimating();
    }
}

bool SimpleWebViewController::webView(UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType)
{
    if (m_leaving)
        return false;
    // Without a delegate the request is let through.
    if (!m_webVwDelegate || m_webVwDelegate->shouldStartLoadRequest(request))
        return true;
    webView.stopLoading();
    m_aiVw->stopAnimating();
    // Further requests now end at the first check, so the task below is queued once and the page
    // pops once.
    m_leaving = true;
    // The delegate hears of it only once the web view has left this call;
    // the task keeps the page until it has run.
    auto keep = std::static_pointer_cast<SimpleWebViewController>(shared_from_this());
    dispatchMainAsync([keep] {
        // Read again inside the task, since the delegate may have cleared itself after refusing
        // the load.
        if (keep->m_webVwDelegate)
            keep->m_webVwDelegate->shouldFollowUs();
        if (auto* navigation = keep->navigationController())
            navigation->popViewControllerAnimated(true);
    });
    return false;
}

void SimpleWebViewController::webViewDidStartLoad(UIWebView&)
{
    // A message left by an earlier failed load goes as soon as a new one starts.
    m_failureLbl->clearFailure();
    m_aiVw->startAnimating();
}

void SimpleWebViewController::webViewDidFinishLoad(UIWebView&) { m_aiVw->stopAnimating(); }

void SimpleWebViewController::webView(UIWebView&, const NSError& error)
{
    // Stopped before the check below, so that a cancelled load does not leave the spinner turning.
    m_aiVw->stopAnimating();
    // A load stopped on purpose (a refused address, leaving) is no failure.
    if (m_leaving || (error.domain() == NSURLErrorDomain && error.code() == NSURLErrorCancelled))
        return;
    m_failureLbl->showFailure(loadFailureText(error));
}

}
