/*
 * Shows one person's fortune at a time in a single web view that follows the page in view. The
 * page control's current page is the shared index: scrolling writes it, and the title and the web
 * load read it to find the person. Showing the screen rebuilds the pages if they are marked stale
 * and then loads; a tab tap, a settled swipe and showPage load again through reloadWebVw. The web
 * view's callbacks then put it on the page in view and settle the spinner and the failure text.
 * With no people, the people list is pushed instead.
 */
#include "plugins/constellation/ConstellationLuckToldViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "plugins/constellation/ConstellationPlugin.h"
#include "plugins/constellation/ConstellationViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/StarSign.h"
#include "plugins/framework/PluginMessage.h"
#include "shell/LoadFailureLabel.h"
#include "shell/NavHeaderView.h"
#include "views/CalendarViewsAppDelegate.h"

#include <cmath>

#include <utility>

namespace daymark {

namespace {

// The heights must add up: the header takes 0 to 48, the 364-point web area runs to 412 and the
// 48-point tab bar to 460, the height that loadView gives the view. Changing one means changing
// the others.
constexpr CGFloat kLuckHeaderHeight = 48;
constexpr CGFloat kTabBarTop = 412;
// The order is the tab number that webPagePath switches on, and viewDidLoad reads kTabCount
// entries.
constexpr const char* kTabTitles[] = { "今日", "明日", "本周", "本月" };
constexpr const char* kUploadName = "Constellation";

// Asks about the content server's host, the one the pages are loaded from. Any status other than
// NotReachable counts as a network.
bool networkReachable()
{
    auto monitor = Reachability::reachabilityWithHostName(ServerHosts::shared().host(ServerHosts::content));
    return monitor->currentReachabilityStatus() != NotReachable;
}

}

ConstellationLuckToldViewController::ConstellationLuckToldViewController() = default;

// The scroll view, web view, menu and sheet are shared objects that others may still hold when the
// screen goes, so each must forget the screen as its delegate. The alert was given no delegate and
// needs nothing.
ConstellationLuckToldViewController::~ConstellationLuckToldViewController()
{
    if (m_webVw) {
        m_webVw->stopLoading();
        m_webVw->setDelegate(nullptr);
    }
    if (m_scrollView)
        m_scrollView->setDelegate(nullptr);
    if (m_menu)
        m_menu->setDelegate(nullptr);
    if (m_sheet)
        m_sheet->setDelegate(nullptr);
}

void ConstellationLuckToldViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<ConstellationLuckToldViewController>(); });
}

// The meaning of time depends on type. Type 1 is a day and type 2 a week, both given as the
// milliseconds of a day's start; type 3 is a month, given as a number from 0. Any tab outside 1 to
// 3 gives today.
std::string ConstellationLuckToldViewController::webPagePath(const std::string& webName, int tab, NSDate now)
{
    const NSDate today = getDatePart(now);
    int type = 1;
    long long time = toMilliSecond(today);
    switch (tab) {
    case 1:
        time = toMilliSecond(dateByAddingDays(today, 1));
        break;
    case 2: {
        // The week is named by its Sunday, weekday 1. On a Wednesday, weekday 4, the loop steps
        // back three days; on a Sunday it takes no step and today stands. Seven rounds are the
        // upper bound.
        type = 2;
        const NSCalendar calendar = NSCalendar::currentCalendar();
        NSDate day = today;
        // Whole calendar days back to the Sunday, so a day of 23 or 25
        // hours is one step.
        for (int step = 0; step < 7 && calendar.components(NSWeekdayCalendarUnit, day).weekday != 1; ++step)
            day = getDatePart(dateByAddingDays(day, -1));
        time = toMilliSecond(day);
        break;
    }
    case 3:
        type = 3;
        // The calendar counts months from 1 and the address from 0, so March is sent as 2.
        time = NSCalendar::currentCalendar().components(NSMonthCalendarUnit, now).month - 1;
        break;
    default:
        break;
    }
    return formatString("%s?type=%d&name=%s&time=%lld", kWebPagePath, type, webName.c_str(), time);
}

void ConstellationLuckToldViewController::loadView()
{
    setView(std::make_shared<UIView>(CGRectMake(0, 0, 320, 460)));
}

void ConstellationLuckToldViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    if (auto header = headerVw()) {
        header->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("constellation_header_bg.jpg")));
        header->confirmBtn()->setHidden(true);
    }
    m_moreBtn = std::make_shared<UIButton>(CGRectMake(260, 0, 60, kLuckHeaderHeight));
    m_moreBtn->setTitle("更多", UIControlStateNormal);
    m_moreBtn->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    m_moreBtn->addTarget(this, [this](UIControl&) { more(); }, UIControlEventTouchUpInside);
    view()->addSubview(m_moreBtn);

    m_scrollView = std::make_shared<UIScrollView>(CGRectMake(0, kLuckHeaderHeight, kPageWidth, kWebHeight));
    m_scrollView->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("constellation_bg.jpg")));
    view()->addSubview(m_scrollView);
    m_webVw = std::make_shared<UIWebView>(CGRectMake(0, 0, kPageWidth, kWebHeight));
    m_webVw->setOpaque(false);
    m_webVw->setBackgroundColor(UIColor::clearColor());
    m_webVw->setDataDetectorTypes(0);
    m_webVw->setDelegate(this);
    m_scrollView->addSubview(m_webVw);

    m_activityVw = std::make_shared<UIActivityIndicatorView>();
    m_activityVw->setFrame(CGRectMake(150, 220, 20, 20));
    view()->addSubview(m_activityVw);
    // Dark on the pages' pale background.
    m_failureLbl = std::make_shared<LoadFailureLabel>(CGRectMake(20, 180, 280, 80), rgb(67, 58, 107));
    view()->addSubview(m_failureLbl);

    // The tabs' white titles need a dark bar under them.
    auto tabBar = std::make_shared<UIView>(CGRectMake(0, kTabBarTop, kPageWidth, 48));
    tabBar->setBackgroundColor(rgb(94, 63, 160));
    view()->addSubview(tabBar);
    for (int i = 0; i < kTabCount; ++i) {
        const CGRect frame = CGRectMake(i * 80, kTabBarTop, 80, 48);
        m_tabButtons[i] = std::make_shared<UIButton>(frame);
        // The tag carries the tab number to selectBottomBtn: 1002 is tab 2, this week.
        m_tabButtons[i]->setTag(kFirstTabTag + i);
        m_tabButtons[i]->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        m_tabButtons[i]->addTarget(
            this, [this](UIControl& sender) { selectBottomBtn(static_cast<UIButton&>(sender)); },
            UIControlEventTouchUpInside);
        m_tabLabels[i] = std::make_shared<UILabel>(CGRectMake(i * 80, kTabBarTop + 14, 80, 20));
        m_tabLabels[i]->setTag(kFirstTabLabelTag + i);
        m_tabLabels[i]->setText(kTabTitles[i]);
        m_tabLabels[i]->setTextAlignment(UITextAlignment::Center);
        m_tabLabels[i]->setBackgroundColor(UIColor::clearColor());
        m_tabLabels[i]->setTextColor(UIColor::whiteColor());
        m_tabLabels[i]->setFont(UIFont::boldSystemFontOfSize(15));
        // The rest frames are what placeTab measures from, so they must be taken before a tab is
        // first raised.
        m_tabButtonRest[i] = frame;
        m_tabLabelRest[i] = m_tabLabels[i]->frame();
        view()->addSubview(m_tabButtons[i]);
        view()->addSubview(m_tabLabels[i]);
    }

    m_pageControl = std::make_shared<UIPageControl>(kPageControlFrame);
    m_pageControl->setUserInteractionEnabled(false);
    m_pageControl->setDotDiameter(9);
    m_pageControl->setPageIndicatorTintColor(rgb(244, 248, 249));
    m_pageControl->setCurrentPageIndicatorTintColor(rgb(177, 202, 214));
    view()->addSubview(m_pageControl);

    // The only start of the month fetch: the calendar rows read what it
    // stores.
    dispatchGlobalAsync(DispatchQueuePriority::Background, [] { ConstellationPlugin().getXingzuoDataAndSaveToDB(); });
}

// The rebuild comes before the network check, so the people, the title and the tabs are up to date
// even offline. Without a network the failure text and the alert appear and no load is asked for.
// Otherwise the page in view is loaded at each showing, even if its address has not changed, which
// also retries a load that failed earlier.
void ConstellationLuckToldViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // "更多" sits on the skin's header beside its title: the title's colour.
    if (m_moreBtn)
        m_moreBtn->setTitleColor(NavHeaderView::skinTitleColor(), UIControlStateNormal);
    if (m_shouldReload) {
        reload();
        m_shouldReload = false;
    }
    if (!networkReachable()) {
        m_activityVw->stopAnimating();
        m_failureLbl->showFailure(NSLocalizedString("No available network connection", ""));
        m_alert = UIAlertView::initWithTitle(NSLocalizedString("Warning", ""),
            NSLocalizedString("No available network connection", ""), nullptr, NSLocalizedString("Confirm", ""));
        m_alert->show();
        return;
    }
    if (!m_constellationArr.empty())
        reloadWebVw();
}

// Carries out the push that reload put off while the screen was still on its way in. The exchange
// clears the mark as it reads it, so one empty reload leads to one push.
void ConstellationLuckToldViewController::viewDidAppear(bool animated)
{
    UINavViewController::viewDidAppear(animated);
    m_onScreen = true;
    if (std::exchange(m_peopleListDue, false))
        pushPeopleList(false);
}

void ConstellationLuckToldViewController::viewDidDisappear(bool animated)
{
    UINavViewController::viewDidDisappear(animated);
    m_onScreen = false;
}

// Reads the people afresh and sets up one page for each, starting again at the first person while
// keeping the selected tab. It does not load the fortune itself: viewWillAppear does that after
// it.
void ConstellationLuckToldViewController::reload()
{
    m_constellationArr = PluginDataManager::defaultManager().listAllConstellations();
    if (m_constellationArr.empty()) {
        // From viewWillAppear the screen is not yet on screen, and a push there would start inside
        // a transition that is still running. It is therefore left to viewDidAppear.
        if (m_onScreen)
            pushPeopleList(false);
        else
            m_peopleListDue = true;
        return;
    }
    const int count = static_cast<int>(m_constellationArr.size());
    m_scrollView->setIndicatorStyle(UIScrollViewIndicatorStyle::White);
    m_scrollView->setCanCancelContentTouches(false);
    m_scrollView->setClipsToBounds(true);
    m_scrollView->setScrollEnabled(true);
    m_scrollView->setPagingEnabled(true);
    m_scrollView->setDelegate(this);
    m_scrollView->setTag(kScrollViewTag);
    m_scrollView->setAlwaysBounceHorizontal(true);
    // Three people make a content 960 points wide. The height of 360 stays below the view's 364,
    // so the pages scroll sideways only.
    m_scrollView->setContentSize(CGSizeMake(kPageWidth * count, kPageHeight));
    m_scrollView->setContentOffset(CGPointMake(0, 0));
    m_pageControl->setHidesForSinglePage(true);
    m_pageControl->setNumberOfPages(count);
    m_pageControl->setCurrentPage(0);
    m_pageControl->setBackgroundColor(UIColor::clearColor());
    moveWebViewToPage();
    reloadTitleText();
    // Passing the selected tab as the previous one lowers nothing and only raises the selected
    // tab.
    reloadBottomSegUIWith(m_selectedBottomSeg);
}

void ConstellationLuckToldViewController::pushPeopleList(bool animated)
{
    auto* navigation = navigationController();
    if (!navigation)
        return;
    navigation->pushViewController(std::make_shared<ConstellationViewController>(), animated);
}

// The range check covers an empty list, where the page control's index names nobody; the old title
// then stays.
void ConstellationLuckToldViewController::reloadTitleText()
{
    const int page = m_pageControl->currentPage();
    if (page < 0 || page >= static_cast<int>(m_constellationArr.size()))
        return;
    m_title = formatString("%@的星座运势", m_constellationArr[page]->name.value_or(""));
    setHeadViewTitle(m_title);
}

// Sets both frames from the rest frames and not from the current ones, so repeated calls do not
// add up: a raised tab is at 404 and a lowered one at 412, however often it is placed.
void ConstellationLuckToldViewController::placeTab(int index, bool raised)
{
    const CGFloat lift = raised ? -kTabRaise : 0;
    CGRect button = m_tabButtonRest[index];
    button.origin.y += lift;
    CGRect label = m_tabLabelRest[index];
    label.origin.y += lift;
    m_tabButtons[index]->setFrame(button);
    m_tabLabels[index]->setFrame(label);
}

// Expects m_selectedBottomSeg to hold the new tab already. Going from tab 0 to tab 2 clears and
// lowers tab 0, then marks and raises tab 2.
void ConstellationLuckToldViewController::reloadBottomSegUIWith(int previous)
{
    if (previous != m_selectedBottomSeg && previous >= 0 && previous < kTabCount) {
        m_tabButtons[previous]->setBackgroundImage(nullptr, UIControlStateNormal);
        m_tabButtons[previous]->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        m_tabLabels[previous]->setTextColor(UIColor::whiteColor());
        UIView::animateWithDuration(kTabDuration, [this, previous] { placeTab(previous, false); });
    }
    const int selected = m_selectedBottomSeg;
    m_tabButtons[selected]->setBackgroundImage(UIImage::imageNamed(kSelectedTabImage), UIControlStateNormal);
    // White: the pale blue read at 4.3:1 on the selected tab's purple.
    m_tabButtons[selected]->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    m_tabLabels[selected]->setTextColor(UIColor::whiteColor());
    UIView::animateWithDuration(kTabDuration, [this, selected] { placeTab(selected, true); });
}

// A tap on the tab already selected does nothing, so it does not load the page again. The old
// index is kept before the new one is stored, because the redraw needs both.
void ConstellationLuckToldViewController::selectBottomBtn(UIButton& button)
{
    const int index = button.tag() - kFirstTabTag;
    if (index == m_selectedBottomSeg || index < 0 || index >= kTabCount)
        return;
    const int previous = m_selectedBottomSeg;
    m_selectedBottomSeg = index;
    reloadBottomSegUIWith(previous);
    reloadWebVw();
}

// Finds the person by the current page, the sign by the person's key and the address by the sign,
// the tab and the clock. An index outside the people or an unknown sign ends it before the web
// view is touched.
void ConstellationLuckToldViewController::reloadWebVw(bool onlyIfChanged)
{
    const int page = m_pageControl->currentPage();
    if (page < 0 || page >= static_cast<int>(m_constellationArr.size()))
        return;
    const StarSign* sign = StarSign::withKey(m_constellationArr[page]->xingzuo.value_or(""));
    if (!sign)
        return;
    const std::string address
        = ServerHosts::shared().url(ServerHosts::content, webPagePath(sign->webName, m_selectedBottomSeg, NSDate::date()));
    // The day is part of the address on the day tabs, so the same person and tab count as changed
    // after midnight.
    if (onlyIfChanged && address == m_lastAddress)
        return;
    // Records what was asked for, not what arrived: after a failed load, a call with onlyIfChanged
    // still skips the same address.
    m_lastAddress = address;
    m_webVw->stopLoading();
    // All pages share this web view, so the old document is replaced first; otherwise the previous
    // person's fortune would stand there until the next one arrived.
    m_webVw->loadHTMLString("", "about:blank");
    if (auto url = NSURL::URLWithString(address))
        m_webVw->loadRequest(NSURLRequest::requestWithURL(url));
}

// Puts the web view at the scroll offset within the content: with the third page in view the
// offset is 640, and so is its left edge.
void ConstellationLuckToldViewController::moveWebViewToPage()
{
    m_webVw->setFrame(CGRectMake(m_scrollView->contentOffset().x, 0, kPageWidth, kWebHeight));
}

// A new load takes away the failure text of the one before it.
void ConstellationLuckToldViewController::webViewDidStartLoad(UIWebView&)
{
    m_failureLbl->clearFailure();
    m_activityVw->startAnimating();
}

void ConstellationLuckToldViewController::webViewDidFinishLoad(UIWebView&)
{
    moveWebViewToPage();
    m_activityVw->stopAnimating();
}

// The web view moves to the page in view and the spinner stops for a cancelled load too; only the
// failure text is held back.
void ConstellationLuckToldViewController::webView(UIWebView&, const NSError& error)
{
    moveWebViewToPage();
    m_activityVw->stopAnimating();
    // A load replaced by the next page's is no failure.
    if (error.domain() == NSURLErrorDomain && error.code() == NSURLErrorCancelled)
        return;
    m_failureLbl->showFailure(loadFailureText(error));
}

// Keeps the page index in step while the finger moves, but leaves the title and the load to the
// end of the swipe. The tag check ignores other scroll views that report to this delegate.
void ConstellationLuckToldViewController::scrollViewDidScroll(UIScrollView& scrollView)
{
    if (scrollView.tag() != kScrollViewTag)
        return;
    const CGFloat width = scrollView.frame().size.width;
    const CGFloat offset = scrollView.contentOffset().x;
    if (width <= 0)
        return;
    // At or past the last page the index is held at the last one. With three pages, a bounce to
    // offset 810 would otherwise round to page 3, which does not exist.
    if (offset >= scrollView.contentSize().width - width) {
        m_pageControl->setCurrentPage(m_pageControl->numberOfPages() - 1);
        return;
    }
    // Rounds to the nearest page, changing over at the half. With a width of 320, offset 150 gives
    // floor(-0.03) + 1 = 0 and offset 170 gives floor(0.03) + 1 = 1.
    m_pageControl->setCurrentPage(static_cast<int>(std::floor((offset - width / 2) / width)) + 1);
}

void ConstellationLuckToldViewController::scrollViewDidEndDecelerating(UIScrollView&)
{
    reloadTitleText();
    // With one person a swipe can only bounce back to the same page, so there is nothing new to
    // load.
    if (m_constellationArr.size() > 1)
        reloadWebVw();
}

// Needs the view loaded and the people read, since the index is checked against the current list.
// The check is made on the 64-bit value, before the cast to int.
void ConstellationLuckToldViewController::showPage(std::int64_t index)
{
    if (!isViewLoaded() || index < 0 || index >= static_cast<std::int64_t>(m_constellationArr.size()))
        return;
    m_scrollView->setContentOffset(CGPointMake(kPageWidth * static_cast<CGFloat>(index), 0));
    m_pageControl->setCurrentPage(static_cast<int>(index));
    reloadTitleText();
    // Without a network the showing has put up the alert; nothing is asked.
    // The showing itself has loaded the page in view: a page shown again
    // right after is not asked twice.
    if (networkReachable())
        reloadWebVw(true);
}

void ConstellationLuckToldViewController::more()
{
    // A menu that is still fading out must not report to the screen once a new one takes its
    // place.
    if (m_menu)
        m_menu->setDelegate(nullptr);
    m_menu = ConstellationMenuView::loadFromNib(view()->bounds());
    m_menu->setDelegate(this);
    view()->addSubview(m_menu);
    // The animation holds its own reference, so it keeps working on this menu even if m_menu is
    // replaced meanwhile.
    auto menu = m_menu;
    UIView::animateWithDuration(ConstellationMenuView::kFadeDuration, [menu] { menu->setAlpha(1); });
}

void ConstellationLuckToldViewController::selectedMenuAtIndex(int index)
{
    if (index == ConstellationMenuView::kPeopleListItem) {
        pushPeopleList(true);
    } else if (index == ConstellationMenuView::kClearAllItem) {
        m_sheet = UIActionSheet::initWithTitle(kClearAllTitle, this, "取消", "确定");
        m_sheet->showInView(*view());
    }
}

// Only button 0 clears. If the clearing fails, nothing is posted, pushed or reloaded.
void ConstellationLuckToldViewController::actionSheetClickedButtonAtIndex(UIActionSheet&, int buttonIndex)
{
    if (buttonIndex != 0)
        return;
    if (!PluginDataManager::defaultManager().clearAllConstellations())
        return;
    PluginNotificationCenter::defaltCenter().postPluginUploadDataMessage(kUploadName);
    // The pages still hold the cleared people, so they are marked for a rebuild at the next
    // showing, when the user comes back from the people list.
    m_shouldReload = true;
    pushPeopleList(true);
    if (auto* app = currentCalendarViewsAppDelegate())
        app->reloadAllPluginsDataOnViews();
}

void ConstellationLuckToldViewController::back(UIControl*)
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
