/*
 * Shows one feed item, either as a native almanac or as a page of the subscription server in a web
 * view. The opener sets the item, address and dates before the view loads, because viewDidLoad
 * chooses the form from them once. Header buttons open the calendar editor, share to Weibo and
 * walk the web history. A share runs from the button through a dialog to a worker thread and
 * returns to the main thread as an alert. The alerts and the binding guide lead on to the account
 * screen, and delayed or threaded steps reach the page through weak pointers.
 */
#include "feeds/FeedDetailedViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "accounts/AccountManagerViewController.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/AddViewController.h"
#include "feeds/FeedItem.h"
#include "feeds/FeedManager.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/almanac/AlmanacView.h"
#include "shell/SkinManager.h"
#include "shell/UISyncAlertView.h"

namespace daymark {

namespace {

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// A missing key reads as empty text, so callers have one case to test instead of two.
std::string storedText(const char* key) { return defaults().stringForKey(key).value_or(""); }

// The application's own reachability status is preferred. Without an application delegate the
// subscription host is checked directly.
bool networkReachable()
{
    if (auto* app = DaymarkAppDelegate::shared())
        return app->getReachabilityStatus() != 0;
    return Reachability::reachabilityWithHostName(ServerHosts::shared().host(ServerHosts::subscription))
               ->currentReachabilityStatus()
        != NotReachable;
}

// The highlighted image may be null; the web history buttons pass none.
std::shared_ptr<UIButton> imageButton(const CGRect& frame, std::shared_ptr<UIImage> normal, std::shared_ptr<UIImage> highlighted)
{
    auto button = std::make_shared<UIButton>(frame);
    button->setImage(std::move(normal), UIControlStateNormal);
    button->setImage(std::move(highlighted), UIControlStateHighlighted);
    return button;
}

}

// ---- The guide ---------------------------------------------------------------

WeiboGuideView::WeiboGuideView(const CGRect& frame) : UIView(frame)
{
    // A translucent background over the whole frame, with the panel inset by 30 points on each
    // side. The panel's children use coordinates relative to the panel.
    setBackgroundColor(UIColor::colorWithWhite(0, 0.6));
    auto panel = std::make_shared<UIView>(CGRectMake(30, 120, frame.size.width - 60, 190));
    panel->setBackgroundColor(SkinManager::contentViewBgColor());
    panel->layer().setCornerRadius(10);
    addSubview(panel);

    auto title = std::make_shared<UILabel>(CGRectMake(10, 12, panel->bounds().size.width - 20, 24));
    title->setText("绑定新浪微博");
    title->setTextAlignment(UITextAlignment::Center);
    title->setFont(UIFont::boldSystemFontOfSize(17));
    title->setTextColor(SkinManager::mainTextColor());
    title->setBackgroundColor(UIColor::clearColor());
    panel->addSubview(title);

    auto text = std::make_shared<UILabel>(CGRectMake(15, 44, panel->bounds().size.width - 30, 72));
    text->setText("绑定微博后，您可以把感兴趣的活动一键分享给微博上的朋友。");
    text->setNumberOfLines(3);
    text->setFont(UIFont::systemFontOfSize(14));
    text->setTextColor(SkinManager::scheduleTextColor());
    text->setBackgroundColor(UIColor::clearColor());
    panel->addSubview(text);

    // Makes a button, adds it to the panel and returns it so that the caller can attach an action.
    // It captures by reference and is used only inside this constructor.
    auto button = [&](const CGRect& buttonFrame, const char* label) {
        auto made = UIButton::buttonWithType(UIButtonType::Custom);
        made->setFrame(buttonFrame);
        made->setTitle(label, UIControlStateNormal);
        made->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
        made->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
        made->setBackgroundColor(SkinManager::tableViewCellBgColor(1));
        made->layer().setCornerRadius(8);
        made->layer().setBorderWidth(1);
        made->layer().setBorderColor(SkinManager::tableViewSepColor()->CGColor());
        panel->addSubview(made);
        return made;
    };
    // 45 is three gaps of 15: left, middle and right. On a frame 320 wide the panel is 260, each
    // button is 107.5, and they span 15 to 122.5 and 137.5 to 245.
    const CGFloat half = (panel->bounds().size.width - 45) / 2;
    m_skipBtn = button(CGRectMake(15, 132, half, 40), "跳过");
    m_skipBtn->addTarget(this, [this](UIControl&) { skipBind(); }, UIControlEventTouchUpInside);
    m_bindBtn = button(CGRectMake(30 + half, 132, half, 40), "去绑定");
    m_bindBtn->addTarget(this, [this](UIControl&) { bindWeibo(); }, UIControlEventTouchUpInside);
}

// Drops the removal that bindWeibo may have scheduled.
WeiboGuideView::~WeiboGuideView() { cancelPreviousPerformRequests(this); }

void WeiboGuideView::bindWeibo()
{
    // The delegate opens the next screen first and the guide goes away kLeaveDelay later, so it
    // stays in place while that screen comes in. The delayed call holds only a weak pointer, since
    // the guide may be gone by then.
    if (m_delegate)
        m_delegate->gotoBindingWeibo();
    std::weak_ptr<UIView> weak = shared_from_this();
    performAfterDelay(this, [weak] {
        if (auto view = weak.lock())
            view->removeFromSuperview();
    }, kLeaveDelay);
}

void WeiboGuideView::skipBind()
{
    // The superview may hold the last strong reference, as the page keeps only a weak one. This
    // local pointer keeps the guide alive until the method returns.
    auto keep = shared_from_this();
    removeFromSuperview();
}

// ---- The page ----------------------------------------------------------------

FeedDetailedViewController::FeedDetailedViewController() = default;

FeedDetailedViewController::~FeedDetailedViewController()
{
    // Cancels the delayed guide. Then every object that can outlive the page loses its pointer to
    // it: the web view before its load is stopped, so that stopping cannot call back here, then
    // the guide and the last alert.
    cancelPreviousPerformRequests(this);
    if (m_webView) {
        m_webView->setDelegate(nullptr);
        m_webView->stopLoading();
    }
    if (auto guide = m_guide.lock())
        guide->setDelegate(nullptr);
    // The alert is left alone if somebody else has become its delegate.
    if (auto alert = m_shownAlert.lock(); alert && alert->delegate() == this)
        alert->setDelegate(nullptr);
}

void FeedDetailedViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "FeedDetailedViewController", [] { return std::make_shared<FeedDetailedViewController>(); });
}

std::string FeedDetailedViewController::detailURL() const
{
    // Every value is form-encoded: the duplicate ids come from the server
    // and must stay one field.
    const FeedItem empty;
    // A page without an item still gets a complete address, built from an item's default values.
    const FeedItem& item = m_feedItem ? *m_feedItem : empty;
    FormEncoding query { { "cntid", std::to_string(item.feedId) }, { "duplicate_ids", item.dupStr.value_or("") },
        { "c", storedText("userid") + "," + storedText("password") }, { "p", "iOS" },
        { "v", ServerRequest::bundleVersion() }, { "udid", UIDevice::currentDevice().uniqueIdentifier() } };
    // Without a range from the opener the page is asked for the item's own day.
    const std::optional<NSDate> day = m_rangeStartDate ? m_rangeStartDate : item.startDate;
    // The field is sent even when no date is known, with an empty value. The empty separator joins
    // the parts of the date directly.
    query.add("day", day ? fullStyleDateWithSep(*day, "") : std::string());
    return ServerHosts::shared().url(ServerHosts::subscription, std::string(kDetailPath) + "?" + query.encoded());
}

bool FeedDetailedViewController::isDetailPage(const std::string& url)
{
    // The path must match exactly and the host must be the subscription server. The query is not
    // part of the path, so it has no influence, and an address that cannot be parsed counts as no.
    const auto parsed = NSURL::URLWithString(url);
    return parsed && parsed->path() == kDetailPath && ServerHosts::shared().isOnServer(ServerHosts::subscription, *parsed);
}

// Reads the number between "cntid=" and "&duplicate_ids=", so "cntid=123&duplicate_ids=4" gives
// 123. Anything else gives 0, including "cntid=123&day=5&duplicate_ids=4", where the text in
// between is not made of digits alone.
std::int32_t FeedDetailedViewController::contentIdOfURL(const std::string& url)
{
    const auto key = url.find("cntid=");
    if (key == std::string::npos)
        return 0;
    // 6 is the length of "cntid=", so begin points at the first digit.
    const auto begin = key + 6;
    const auto end = url.find("&duplicate_ids=", begin);
    if (end == std::string::npos)
        return 0;
    const std::string digits = url.substr(begin, end - begin);
    // These tests come before stoll, which throws on text without a number and on values too large
    // for its type. Ten digits are enough for INT32_MAX, 2147483647, and always fit a long long.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long long id = std::stoll(digits);
    // Ten digits can still exceed 32 bits: 9999999999 passes the length test and becomes 0 here
    // instead of being cut to a wrong id.
    return id > INT32_MAX ? 0 : static_cast<std::int32_t>(id);
}

void FeedDetailedViewController::viewDidLoad()
{
    const CGRect bounds = view()->bounds();
    view()->setBackgroundColor(SkinManager::contentViewBgColor());
    m_header = std::make_shared<UIView>(CGRectMake(0, 0, bounds.size.width, headerHeight));
    m_header->setBackgroundColor(SkinManager::headerViewColor());
    view()->addSubview(m_header);

    // The page's title stays hidden: the header belongs to its buttons.
    m_titleLbl = std::make_shared<UILabel>(CGRectMake(60, 0, bounds.size.width - 170, headerHeight));
    m_titleLbl->setHidden(true);
    m_header->addSubview(m_titleLbl);

    m_backBtn = imageButton(CGRectMake(5, 9, 50, 30), SkinManager::navBackBtnImage(), SkinManager::navBackBtnHighlightImage());
    m_backBtn->addTarget(this, [this](UIControl&) { back(); }, UIControlEventTouchUpInside);
    m_header->addSubview(m_backBtn);

    // The calendar and share buttons sit in one container, so updateHistoryButtons can hide the
    // pair with a single call.
    m_feedHeaderVw = std::make_shared<UIView>(CGRectMake(bounds.size.width - 100, 0, 100, headerHeight));
    m_feedHeaderVw->setBackgroundColor(UIColor::clearColor());
    m_header->addSubview(m_feedHeaderVw);
    m_favBtn = imageButton(CGRectMake(10, 9, 40, 30), SkinManager::feedFavBtnImage(), SkinManager::feedFavBtnHighlightedImage());
    m_favBtn->addTarget(this, [this](UIControl&) { favBtnTapped(); }, UIControlEventTouchUpInside);
    m_feedHeaderVw->addSubview(m_favBtn);
    m_retweetBtn = imageButton(
        CGRectMake(55, 9, 40, 30), SkinManager::feedRetweetBtnImage(), SkinManager::feedRetweetBtnHighlightedImage());
    m_retweetBtn->addTarget(this, [this](UIControl&) { retweetBtnTapped(); }, UIControlEventTouchUpInside);
    m_feedHeaderVw->addSubview(m_retweetBtn);

    // The history buttons take the same corner as the container above. At a width of 320 this one
    // starts at 225, where the calendar button starts at 230, so only one pair may be visible at a
    // time.
    m_webBackBtn = imageButton(CGRectMake(bounds.size.width - 95, 9, 40, 30),
        SkinManager::skinImage("Navigation/nav_web_back_btn.png"), nullptr);
    m_webBackBtn->addTarget(this, [this](UIControl&) { webBackBtnTapped(); }, UIControlEventTouchUpInside);
    m_webBackBtn->setHidden(true);
    m_header->addSubview(m_webBackBtn);
    m_webForwardBtn = imageButton(CGRectMake(bounds.size.width - 50, 9, 40, 30),
        SkinManager::skinImage("Navigation/nav_web_forward_btn.png"), nullptr);
    m_webForwardBtn->addTarget(this, [this](UIControl&) { webForwardBtnTapped(); }, UIControlEventTouchUpInside);
    m_webForwardBtn->setHidden(true);
    m_header->addSubview(m_webForwardBtn);

    // A given address that is not a detail page of the subscription server
    // has nothing to share.
    if (!m_feedUrl.empty() && (!isDetailPage(m_feedUrl) || m_feedUrl.find("cntid=") == std::string::npos))
        m_retweetBtn->setHidden(true);

    // Type 0 is drawn by the almanac and needs no page. The early return leaves m_webView and
    // m_indicator null, which is why the other methods test them before use.
    if (m_feedItem && m_feedItem->feedType == 0) {
        m_almanacView = AlmanacView::loadFromNib();
        m_almanacView->setDelegate(nullptr);
        m_almanacView->setTag(AlmanacView::kTag);
        CGRect frame = m_almanacView->frame();
        frame.origin.y = kAlmanacTop;
        m_almanacView->setFrame(frame);
        m_almanacView->customInit();
        // Without a date from the opener the almanac shows today. The date is set before the
        // reload that draws it.
        m_almanacView->setCurrentDate(m_currentDate.value_or(NSDate::date()));
        m_almanacView->reload();
        view()->addSubview(m_almanacView);
        m_retweetBtn->setHidden(true);
        m_favBtn->setHidden(true);
        return;
    }

    m_webView = std::make_shared<UIWebView>(
        CGRectMake(0, headerHeight, bounds.size.width, bounds.size.height - headerHeight));
    m_webView->setDelegate(this);
    m_webView->setScalesPageToFit(true);
    view()->addSubview(m_webView);
    // The header stays in front of the page.
    view()->bringSubviewToFront(m_header.get());

    std::string url;
    if (!m_feedUrl.empty()) {
        // An address may come without an item. One is made here so that sharing has an id to build
        // its link from. If the opener gave both, the id is written into the opener's shared item.
        if (!m_feedItem)
            m_feedItem = std::make_shared<FeedItem>();
        m_feedItem->feedId = contentIdOfURL(m_feedUrl);
        // Opened by address, the page offers no calendar button, and the share button moves to x =
        // 10, the place the hidden one leaves free.
        m_favBtn->setHidden(true);
        CGRect frame = m_retweetBtn->frame();
        frame.origin.x = 10;
        m_retweetBtn->setFrame(frame);
        url = m_feedUrl;
    } else {
        url = detailURL();
    }
    // The request is prepared completely before loading; the flag below must be set before
    // loadRequest takes it.
    NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
    // The detail page takes the password digest in its address ("c").
    request.setCredentialsInAddress(ServerRequest::addressHoldsStoredPassword(url));
    m_webView->loadRequest(request);

    // Made after the load has begun, so the web view callbacks check the pointer. It is added last
    // and therefore lies above the web view.
    m_indicator = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    CGRect frame = m_indicator->frame();
    frame.origin = CGPointMake((bounds.size.width - frame.size.width) / 2, 60);
    m_indicator->setFrame(frame);
    view()->addSubview(m_indicator);
    m_indicator->startAnimating();
}

// ---- Web view -----------------------------------------------------------------

bool FeedDetailedViewController::webView(UIWebView&, const NSURLRequest&, UIWebViewNavigationType)
{
    // Other schemes go through the web view's own confirmation and the
    // application's opener.
    return true;
}

void FeedDetailedViewController::webViewDidStartLoad(UIWebView&)
{
    // Also runs for links followed inside the page, so the indicator returns for each new load.
    if (m_indicator)
        m_indicator->startAnimating();
}

void FeedDetailedViewController::webViewDidFinishLoad(UIWebView&)
{
    if (m_indicator && m_indicator->isAnimating())
        m_indicator->stopAnimating();
    // The guide is scheduled after the first finished load only; the flag is set now, so further
    // loads during the delay do not schedule it again.
    if (!m_hasShowGuide) {
        m_hasShowGuide = true;
        // Weak, so that the waiting call does not keep a closed page alive.
        std::weak_ptr<UIViewController> weak = shared_from_this();
        performAfterDelay(this, [weak] {
            if (auto page = std::dynamic_pointer_cast<FeedDetailedViewController>(weak.lock()))
                page->showWeiboGuide();
        }, kGuideDelay);
    }
    // Following a link changes the history, so the header is brought up to date after each
    // finished load.
    updateHistoryButtons();
}

void FeedDetailedViewController::webView(UIWebView&, const NSError&)
{
    // A failed load only stops the indicator. The guide is not scheduled and the header buttons
    // stay as the last finished load left them.
    if (m_indicator && m_indicator->isAnimating())
        m_indicator->stopAnimating();
}

void FeedDetailedViewController::updateHistoryButtons()
{
    // The header swaps on "can go back" alone. With history, both arrows show and the forward one
    // is enabled only when there is somewhere to go. Back on the first page, calendar and share
    // return and the forward arrow is hidden, even if a forward page exists.
    const bool history = m_webView && m_webView->canGoBack();
    m_feedHeaderVw->setHidden(history);
    m_webBackBtn->setHidden(!history);
    m_webForwardBtn->setHidden(!history);
    m_webForwardBtn->setEnabled(m_webView && m_webView->canGoForward());
}

void FeedDetailedViewController::webBackBtnTapped()
{
    // Asked again at the tap, because the buttons show the state of the last finished load and the
    // history may have moved since.
    if (m_webView && m_webView->canGoBack())
        m_webView->goBack();
}

void FeedDetailedViewController::webForwardBtnTapped()
{
    if (m_webView && m_webView->canGoForward())
        m_webView->goForward();
}

void FeedDetailedViewController::back()
{
    // Loading and the progress alert are ended before the pop, since the pop may release the last
    // reference to this page.
    if (m_webView && m_webView->isLoading())
        m_webView->stopLoading();
    dismissIndicator();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// ---- Add to the calendar -------------------------------------------------------

void FeedDetailedViewController::favBtnTapped()
{
    auto screen = ViewControllerRegistry::shared().controllerWithClassName("AddViewController");
    // One test covers two failures: the cast gives null both when the registry returns nothing and
    // when the screen is of another type. The raw pointer is valid as long as screen holds the
    // object.
    auto* editor = dynamic_cast<AddViewController*>(screen.get());
    if (!editor)
        return;
    // The day the page was opened for wins over the item's own start. With neither, the editor
    // keeps its own default time.
    if (m_currentDate)
        editor->setSTime(*m_currentDate);
    else if (m_feedItem && m_feedItem->startDate)
        editor->setSTime(*m_feedItem->startDate);
    editor->setFeedItem(m_feedItem);
    // The editor gets its own navigation controller and is presented over this page instead of
    // being pushed on its stack. The system bar is hidden before it appears.
    auto navigation = std::make_shared<UINavigationController>(screen);
    navigation->setNavigationBarHidden(true, false);
    presentModalViewController(navigation, true);
}

// ---- Share to Weibo -------------------------------------------------------------

void FeedDetailedViewController::retweetBtnTapped()
{
    // Without a network the tap does nothing and shows no message.
    if (!networkReachable())
        return;
    // An empty weibo_id means no account is bound. The alert then tells a user who must log in
    // first from one who only has to bind; both tags lead to the account screen when it is
    // answered.
    if (storedText("weibo_id").empty()) {
        const bool loggedOut = storedText("userid").empty() || defaults().boolForKey("account_init");
        auto alert = UIAlertView::initWithTitle(
            "提醒", loggedOut ? "您还未登录,请先登录!" : "您还没有绑定微博，请先绑定微博!", this, "确定");
        alert->setTag(loggedOut ? kNotLoggedInTag : kNotBoundTag);
        // Kept as a weak pointer so the destructor can detach the page from an alert that is still
        // open.
        m_shownAlert = alert;
        alert->show();
        return;
    }
    // Without an item the id falls back to 0. For an item with id 57 the link ends in
    // "/subcontent/57".
    const std::int32_t id = m_feedItem ? m_feedItem->feedId : 0;
    const std::string link = ServerHosts::shared().url(ServerHosts::subscription, formatString("/subcontent/%d", id));
    // A page opened from a schedule's address has no title: the link alone
    // names the content then.
    const std::string title = m_feedItem ? m_feedItem->title : std::string();
    auto dialog = RetweetViewController::initWithAccountName(
        storedText("weibo_nickname"), formatString("我用#Daymark#分享了活动: %@ %@", title, link));
    // The dialog reports back through sendBtnWasTapped with the text as the user left it.
    dialog->setBtnDelegate(this);
    dialog->show();
}

void FeedDetailedViewController::sendBtnWasTapped(const std::string& text)
{
    // The alerts are raised on the main thread; the thread waits for each
    // so that the dismissal still follows the result.
    std::weak_ptr<UIViewController> weak = shared_from_this();
    // Locks the page anew for every step. If the page is closed while the post is under way, the
    // post still completes and the remaining alerts are skipped.
    auto page = [weak] { return std::dynamic_pointer_cast<FeedDetailedViewController>(weak.lock()); };
    NSThread::detachNewThread([text, page] {
        performOnMainThread([page] {
            if (auto self = page()) {
                self->m_progressAlert = UISyncAlertView::initWithLabel("正在发布到微博");
                self->m_progressAlert->show();
            }
        }, true);
        // The request runs on the worker, outside the main-thread blocks, so the interface stays
        // responsive while the server answers.
        const int result = FeedManager::shareToWeibo(text, std::nullopt);
        performOnMainThread([page, result] {
            if (auto self = page())
                self->showResult(result);
        }, true);
        performOnMainThread([page] {
            if (auto self = page())
                self->dismissIndicator();
        }, true);
    }, "weibo post");
}

void FeedDetailedViewController::showResult(int result)
{
    std::string message;
    int tag = 0;
    switch (result) {
    // 0 means success and shows nothing; the progress alert simply disappears afterwards.
    case 0:
        return;
    case 1:
        message = "您还没有绑定微博";
        tag = kNoWeiboTag;
        break;
    case 2:
        message = "分享到微博没有成功,请尝试重新绑定微博";
        tag = kTokenErrorTag;
        break;
    case 3:
        message = "分享到微博没有成功,您可能已经分享过该活动!";
        tag = kAlreadySharedTag;
        break;
    default:
        message = "分享活动失败,未知错误";
        // The result is added to the base tag, so the alert still carries the code: result 7 gives
        // kUnknownFailureTag + 7.
        tag = kUnknownFailureTag + result;
        break;
    }
    auto alert = UIAlertView::initWithTitle("提示", message, this, "确定");
    alert->setTag(tag);
    m_shownAlert = alert;
    alert->show();
}

void FeedDetailedViewController::dismissIndicator()
{
    // Moving out of the member leaves it null, so a second call does nothing. That matters because
    // both back and the end of a post call this.
    if (auto alert = std::move(m_progressAlert))
        alert->dismiss();
}

void FeedDetailedViewController::followUsWasTapped()
{
    // The thread captures nothing of the page, so the page may close at any time. The outcome is
    // not reported to the user.
    NSThread::detachNewThread([] { FeedManager::followDaymark(); }, "weibo follow");
}

void FeedDetailedViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int)
{
    const int tag = alertView.tag();
    // These four alerts can be settled on the account screen. The others, already shared and
    // unknown failure, just close. The button index is ignored because the alerts have a single
    // button.
    if (tag == kNotLoggedInTag || tag == kNotBoundTag || tag == kNoWeiboTag || tag == kTokenErrorTag)
        openAccountScreen();
}

void FeedDetailedViewController::openAccountScreen()
{
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(AccountManagerViewController::kClassName);
    // Does nothing when the screen is not registered or this page is no longer inside a navigation
    // controller.
    if (screen && navigationController())
        navigationController()->pushViewController(screen, true);
}

// ---- The guide ------------------------------------------------------------------

void FeedDetailedViewController::showWeiboGuide()
{
    // A missing key counts as 0. The guide appears at counts 0 and 1 and stops at 2, so it is
    // shown twice at most across all detail pages, and not at all once an account is bound.
    const int shown = static_cast<int>(defaults().integerForKey("feed_detail_show_count"));
    if (shown > 1 || !storedText("weibo_id").empty())
        return;
    auto guide = std::make_shared<WeiboGuideView>(view()->bounds());
    guide->setDelegate(this);
    // Starts transparent and is in the view before the animation fades it in over 0.3 seconds.
    guide->setAlpha(0);
    view()->addSubview(guide);
    // The view hierarchy owns the guide; the weak member only lets the destructor clear its
    // delegate.
    m_guide = guide;
    UIView::animateWithDuration(0.3, [guide] { guide->setAlpha(1); });
    // Counted as soon as it is shown, whichever button the user then taps.
    defaults().setInteger(shown + 1, "feed_detail_show_count");
    defaults().synchronize();
}

void FeedDetailedViewController::gotoBindingWeibo() { openAccountScreen(); }

}
