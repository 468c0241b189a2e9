/*
 * Runs the main calendar screen, which shows one of four child screens at a time and lends them a
 * single shared plug-ins bar. Loading the view creates the children, restores the last selected
 * index, sets up the bar and starts its first build. Each build takes its entries from a source on
 * a background queue and returns to the main thread to turn them into buttons, with a build number
 * deciding whose entries are shown. Switching screens rebuilds the bar when the day differs, and
 * otherwise asks the new screen to refresh the row that holds it. The side-menu callbacks add,
 * dim, fade and remove a black cover over the view.
 */
#include "views/MasterViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/CheckedNumbers.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UIWindow.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "shell/FadeOutView.h"
#include "shell/GuideView.h"
#include "shell/SkinManager.h"
#include "shell/SyncIndicatorView.h"
#include "views/PluginButton.h"
#include "views/PluginScrollView.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

// The order must match monthIndex, listIndex, dayIndex and weekIndex in the header. The position
// is also what "last_selected_idx" stores, so reordering would make a saved choice open another
// screen.
const char* const screenClassNames[] = { "MonthViewController", "ListViewController", "DayViewController", "WeekViewController" };

}

std::shared_ptr<MasterViewController> MasterViewController::init()
{
    // The shared_ptr must exist before view() is called: loading the view runs code that takes
    // weak_from_this(), which would be empty for an object not yet owned, and the callbacks
    // holding it would then do nothing.
    auto master = std::shared_ptr<MasterViewController>(new MasterViewController);
    master->view()->setBackgroundColor(UIColor::whiteColor());
    return master;
}

// The notification block, the delegates, the cover's tap action and the sync strip hold plain
// pointers to this object. Whatever can outlive it is detached here, so that no later callback
// reaches a destroyed screen.
MasterViewController::~MasterViewController()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
    cancelPreviousPerformRequests(this);
    if (m_pluginsBar)
        m_pluginsBar->setDelegate(nullptr);
    if (auto side = m_container.lock())
        side->setDelegate(nullptr);
    // The side menu may still hold the strip in its table.
    if (m_syncIndicatorVw) {
        m_syncIndicatorVw->setMasterScreen(nullptr);
        m_syncIndicatorVw->removeFromSuperview();
    }
}

std::shared_ptr<RevealSideViewController> MasterViewController::installInWindow(UIWindow& window)
{
    auto master = init();
    auto navigation = UINavigationController::initWithRootViewController(master);
    navigation->setNavigationBarHidden(true, false);
    auto container = std::make_shared<RevealSideViewController>(navigation);
    // The delegate is a plain pointer, which the destructor clears through m_container. The
    // container owns the navigation controller and so the master, while the master refers back
    // weakly, which avoids an ownership cycle.
    container->setDelegate(master.get());
    master->m_container = container;
    window.setRootViewController(container);
    return container;
}

// Prefers the container recorded by installInWindow and otherwise asks the controller hierarchy.
// The result is not owned and may be null, so callers test it and use it at once.
RevealSideViewController* MasterViewController::container() const
{
    if (auto side = m_container.lock())
        return side.get();
    return revealSideViewController();
}

void MasterViewController::viewDidLoad()
{
    auto& registry = ViewControllerRegistry::shared();
    for (const char* name : screenClassNames) {
        auto screen = registry.controllerWithClassName(name);
        addChildViewController(screen);
        m_viewControllers.push_back(std::move(screen));
    }
    // Runs after the children are in m_viewControllers, since the index is checked against their
    // number. The bar does not exist yet, so the bar refresh at the end of setSelectedIndex
    // returns early and the first build is left to the call below. A key never stored reads as 0,
    // the month screen.
    setSelectedIndex(static_cast<int>(NSUserDefaults::standardUserDefaults().integerForKey("last_selected_idx")));

    m_pluginsBar = std::make_shared<PluginScrollView>(CGRectMake(0, 0, 320, 70));
    m_pluginsBar->setPagingEnabled(true);
    m_pluginsBar->setShowsHorizontalScrollIndicator(false);
    m_pluginsBar->setBackgroundColor(UIColor::clearColor());
    m_pluginsBar->setCurrentDate(NSDate::date());
    m_pluginsBar->setDelegate(this);

    m_pageControl = std::make_shared<UIPageControl>(CGRectMake(0, 48, 320, 12));
    m_pageControl->setHidesForSinglePage(true);
    // The dots lie within the bar's height, from 48 to 60 of its 70 points, so they must not take
    // touches meant for it.
    m_pageControl->setUserInteractionEnabled(false);
    m_pageControl->setDotDiameter(9);
    m_pageControl->setPageIndicatorTintColor(SkinManager::helperTextColor());
    m_pageControl->setCurrentPageIndicatorTintColor(SkinManager::mainTextColor());
    m_pageControl->setBackgroundColor(UIColor::clearColor());

    // Parked at the back, where the calendar screens hide it, until a sync
    // request moves it into the side menu.
    m_syncIndicatorVw = std::make_shared<SyncIndicatorView>(SyncIndicatorView::defaultFrame);
    m_syncIndicatorVw->setMasterScreen(this);
    view()->insertSubviewAtIndex(m_syncIndicatorVw, 0);

    // Because init() loads the view, this first build starts before a caller can set a source, and
    // so uses the plug-in manager. A source set later applies from the next build on.
    loadPluginsBar(NSDate::date());
    // The notification's object is not a date, so the bar keeps its day.
    NSNotificationCenter::defaultCenter().addObserver(
        this, "reloadPluginsScrollVw", [this](const NSNotification&) { loadPluginsBar(std::nullopt); });

    showHint();
    // Over the guide too: the guide shows once the fade has gone.
    auto fade = std::make_shared<FadeOutView>(CGRectMake(0, -20, 320, 480));
    fade->setTag(FadeOutView::tag);
    view()->addSubview(fade);
}

void MasterViewController::showHint()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    if (defaults.boolForKey("has_show_new_guide"))
        return;
    auto guide = std::make_shared<GuideView>(view()->bounds());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Held weakly because the guide sits in this screen's own view: a strong reference would form
    // a cycle. The screen is looked up on dismissal, so the hint goes to whichever one is shown
    // then.
    guide->setOnDismiss([weak] {
        auto self = std::static_pointer_cast<MasterViewController>(weak.lock());
        if (!self)
            return;
        if (auto* screen = dynamic_cast<HintScreen*>(self->shownScreen().get()))
            screen->showHint();
    });
    view()->addSubview(guide);
    m_guideView = guide;
    defaults.setBool(true, "has_show_new_guide");
}

std::shared_ptr<GuideView> MasterViewController::guideView() const
{
    auto guide = m_guideView.lock();
    return guide && guide->superview() ? guide : nullptr;
}

// Switches the child screen, stores the choice and brings the bar along. An index outside the
// list, such as a stale stored value of 7, falls back to 0.
void MasterViewController::setSelectedIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(m_viewControllers.size()))
        index = 0;
    // Must be read before m_selectedIndex changes, because shownScreen() follows that member and
    // would otherwise return the incoming screen.
    std::shared_ptr<UIViewController> leaving = shownScreen();
    m_selectedIndex = index;
    const auto& root = view();
    if (auto screen = m_viewControllers.empty() ? nullptr : m_viewControllers[index]) {
        screen->view()->setTag(shownScreenTag);
        // A screen switched to while this one shows hears the same
        // appearance calls as one shown at launch: its reloads, skin and
        // hints wait for them.
        transitionFromViewController(leaving, screen, *root, root->bounds());
    }
    // Stored at once: a rebuild on a new day, or a quit that never went
    // through the background, opens the view the user left.
    auto& defaults = NSUserDefaults::standardUserDefaults();
    if (defaults.integerForKey("last_selected_idx") != index) {
        defaults.setInteger(index, "last_selected_idx");
        defaults.synchronize();
    }
    shouldReloadPluginsBar();
}

std::shared_ptr<UIViewController> MasterViewController::shownScreen() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= static_cast<int>(m_viewControllers.size()))
        return nullptr;
    return m_viewControllers[m_selectedIndex];
}

// For example, with the week screen shown, the month screen gets false and the week screen true. A
// controller outside the four gets true whatever is shown.
bool MasterViewController::lendsPluginsBarTo(const UIViewController& screen) const
{
    const bool oneOfOurs = std::any_of(m_viewControllers.begin(), m_viewControllers.end(),
        [&](const auto& ours) { return ours.get() == &screen; });
    return !oneOfOurs || shownScreen().get() == &screen;
}

// Does nothing for the day screen or for a screen that does not implement PluginsBarScreen, so the
// bar keeps its entries and day while such a screen is up.
void MasterViewController::shouldReloadPluginsBar()
{
    if (!m_pluginsBar || m_selectedIndex == dayIndex)
        return;
    auto screen = shownScreen();
    auto* carrier = dynamic_cast<PluginsBarScreen*>(screen.get());
    if (!carrier)
        return;
    const NSDate day = carrier->pluginsBarDay();
    const auto& barDay = m_pluginsBar->currentDate();
    // Only the date parts count: 09:00 and 17:00 on one day need no rebuild, while 23:59 and 00:01
    // the next morning do.
    if (!barDay || getDatePart(day) != getDatePart(*barDay))
        loadPluginsBar(day);
    else
        // The one bar may still sit in the screen shown before.
        carrier->reloadPluginsBarRow();
}

// Once the build is done, refreshes the row of the screen shown at that moment, which may differ
// from the one shown when the build began.
void MasterViewController::loadPluginsBar(std::optional<NSDate> date)
{
    std::weak_ptr<UIViewController> weak = weak_from_this();
    loadPluginsBar(date, [weak] {
        auto self = std::static_pointer_cast<MasterViewController>(weak.lock());
        if (!self || self->m_selectedIndex == dayIndex)
            return;
        if (auto* carrier = dynamic_cast<PluginsBarScreen*>(self->shownScreen().get()))
            carrier->reloadPluginsBarRow();
    });
}

// Clears the bar and starts a build. With no date the bar keeps its current day. The completion
// runs later on the main thread, and not at all if there is no bar or day to build for, or if this
// screen is gone by then.
void MasterViewController::loadPluginsBar(std::optional<NSDate> date, std::function<void()> completion)
{
    if (!m_pluginsBar)
        return;
    if (date)
        m_pluginsBar->setCurrentDate(getDatePart(*date));
    if (!m_pluginsBar->currentDate())
        return;
    // Collected first and removed in a second loop, because removing a view changes the list being
    // walked. The loading spinner is left out so that it stays in the bar across builds.
    std::vector<std::shared_ptr<UIView>> old;
    for (const auto& view : m_pluginsBar->subviews()) {
        if (!std::dynamic_pointer_cast<UIActivityIndicatorView>(view))
            old.push_back(view);
    }
    for (const auto& view : old)
        view->removeFromSuperview();
    m_pluginsBar->setAlpha(0);
    m_pluginsBar->bringSubviewToFront(m_pluginsBar->loadingVw().get());
    m_pluginsBar->loadingVw()->startAnimating();

    NSDate day = *m_pluginsBar->currentDate();
    // If build 5 starts while build 4 is still running, build 4 comes back to find 5 here and
    // drops its entries, even if it finishes last. Changed on the main thread alone, so it needs
    // no lock.
    std::uint64_t build = ++m_pluginsBarBuild;
    ++m_pluginsBarBuildsRunning;
    // Copied along with the day, so the background block never touches this object's members,
    // which the main thread may change or destroy meanwhile.
    PluginsBarSource source = m_pluginsBarSource;
    if (!source) {
        source = [](NSDate date) {
            auto& manager = PluginManager::defaultManager();
            return manager.getPluginsBarInfo(manager.getEnabledPlugins(), date);
        };
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    dispatchGlobalAsync(DispatchQueuePriority::Background, [weak, build, day, source, completion = std::move(completion)] {
        auto entries = std::make_shared<ValueArray>(source(day));
        performOnMainThread(
            [weak, build, entries, completion] {
                auto self = std::static_pointer_cast<MasterViewController>(weak.lock());
                if (!self)
                    return;
                // Lowered for overtaken builds too, or isBuildingPluginsBar() would stay true for
                // good. This comes before the completion, which therefore no longer sees its own
                // build counted.
                --self->m_pluginsBarBuildsRunning;
                if (!self->m_pluginsBar)
                    return;
                // Builds may overlap; only the latest one's entries show,
                // but every caller's completion runs.
                if (build == self->m_pluginsBarBuild)
                    self->showPluginsBarEntries(*entries);
                if (completion)
                    completion();
            },
            false);
    });
}

// Entry 7 is on page 1, column 1, so its x is 52 + 320 + 8 = 380. Six columns of 52 points after
// the 8-point margin end at 312, within the 320-point page.
CGRect MasterViewController::pluginButtonFrame(int index)
{
    int page = index / pluginsPerPage;
    int column = index % pluginsPerPage;
    return CGRectMake(column * 52 + page * 320 + 8, 10, 44, 40);
}

// Expects a bar already emptied by loadPluginsBar, since it only adds buttons. With no entries the
// content size and page dots stay as they were, but the spinner still stops and the bar still
// fades in.
void MasterViewController::showPluginsBarEntries(const ValueArray& entries)
{
    const int n = static_cast<int>(entries.size());
    m_shouldShowPluginsBar = n > 0;
    if (n > 0) {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        for (int i = 0; i < n; ++i) {
            // Null when the entry is not a dictionary. It still gets a plain button, so the later
            // entries keep their places and the page count still matches.
            const ValueDictionary* entry = entries[static_cast<std::size_t>(i)].dictionary();
            auto button = std::make_shared<PluginButton>(pluginButtonFrame(i));
            if (entry) {
                button->setPluginParams(*entry);
                // A count no badge can hold leaves the badge as it is.
                if (auto count = entry->find("count"); count != entry->end()) {
                    if (const auto number = checkedIntegerValue<std::int32_t>(count->second))
                        button->setBadgeNum(*number);
                }
                if (auto icon = entry->find("showIcon"); icon != entry->end() && icon->second.isText()) {
                    const std::string name = icon->second.stringValue();
                    if (name.starts_with("http:") || name.starts_with("https:"))
                        setImageWithURL(*button, name, nullptr);
                    else
                        button->setImage(UIImage::imageNamed(name), UIControlStateNormal);
                }
            }
            button->setTapAction([weak](PluginButton& tapped) {
                if (auto self = std::static_pointer_cast<MasterViewController>(weak.lock()))
                    self->pluginBtnTapped(tapped);
            });
            m_pluginsBar->addSubview(button);
        }
        // Rounds up: 6 entries make 1 page, and 7 make 2 pages with a content width of 640.
        int pages = n / pluginsPerPage + (n % pluginsPerPage ? 1 : 0);
        m_pluginsBar->setContentSize(CGSizeMake(pages * 320, m_pluginsBar->frame().size.height));
        m_pluginsBar->setContentOffset(CGPointMake(0, 0));
        m_pageControl->setNumberOfPages(pages);
        m_pageControl->setCurrentPage(0);
    }
    m_pluginsBar->loadingVw()->stopAnimating();
    auto bar = m_pluginsBar;
    UIView::animateWithDuration(0.2, [bar] { bar->setAlpha(1); });
}

// An entry without a "plugin" value, or with one that does not yield a plug-in, ignores the tap.
// The plug-in receives the whole entry as its parameters.
void MasterViewController::pluginBtnTapped(PluginButton& button)
{
    const auto& params = button.pluginParams();
    auto found = params.find("plugin");
    auto plugin = found == params.end() ? nullptr : Plugin::fromValue(found->second);
    if (plugin)
        plugin->openPluginWithParams(params, navigationController());
}

// Rounds to the nearest page, moving on at the halfway point: with a width of 320, an offset of
// 159 gives floor(-1 / 320) + 1 = 0 and 160 gives floor(0) + 1 = 1. An offset exactly at the end
// of the content gives the last page directly, or 0 when there are no pages.
int MasterViewController::pageOfOffset(CGFloat offsetX, CGFloat width, CGFloat contentWidth, CGFloat boundsWidth, int pages)
{
    if (offsetX == contentWidth - boundsWidth)
        return std::max(0, pages - 1);
    if (width <= 0)
        return 0;
    return static_cast<int>(std::floor((offsetX - width / 2) / width)) + 1;
}

void MasterViewController::scrollViewDidScroll(UIScrollView& scrollView)
{
    if (&scrollView != m_pluginsBar.get() || !m_pageControl)
        return;
    m_pageControl->setCurrentPage(pageOfOffset(scrollView.contentOffset().x, scrollView.frame().size.width,
        scrollView.contentSize().width, scrollView.bounds().size.width, m_pageControl->numberOfPages()));
}

// Creates the menu controller on first use and keeps it, so preloading and revealing hand the same
// instance to the container.
void MasterViewController::makeRightSidebar()
{
    if (!m_rightSidebarViewController)
        m_rightSidebarViewController = ViewControllerRegistry::shared().controllerWithClassName("RightSideViewController");
}

void MasterViewController::revealRightSidebar()
{
    makeRightSidebar();
    if (auto* side = container(); side && m_rightSidebarViewController)
        side->pushViewController(m_rightSidebarViewController, RevealSide::Right, sideMenuOffset, true);
}

void MasterViewController::preloadRightSideView()
{
    makeRightSidebar();
    if (auto* side = container(); side && m_rightSidebarViewController)
        side->preloadViewController(m_rightSidebarViewController, RevealSide::Right, sideMenuOffset);
}

void MasterViewController::coverBtnTapped()
{
    if (auto* side = container(); side && side->sideDirectionOpened() == RevealSide::Right)
        side->popViewControllerAnimated(true);
}

// Adds a transparent black button over the view and fades it to half strength. It blocks touches
// on the calendar, and a tap on it closes the menu. A cover still in the view is kept, so a
// repeated call does not stack a second one and darken the screen further.
void MasterViewController::willOpenSide(RevealSideViewController&, RevealSide)
{
    if (m_coverBtn && m_coverBtn->superview())
        return;
    m_coverBtn = UIButton::buttonWithType(UIButtonType::Custom);
    m_coverBtn->setFrame(view()->bounds());
    m_coverBtn->setBackgroundColor(UIColor::blackColor());
    m_coverBtn->setAlpha(0);
    m_coverBtn->addTarget(this, [this](UIControl&) { coverBtnTapped(); }, UIControlEventTouchUpInside);
    view()->addSubview(m_coverBtn);
    auto cover = m_coverBtn;
    UIView::animateWithDuration(0.3, [cover] { cover->setAlpha(0.5); });
}

// Dims the cover in step with the drag: a visible width of 90 gives 0.5, 205 gives 0.5 * (1 - 115
// / 230) = 0.25, and 320 gives 0. Widths below 90 count as 90, so the alpha never exceeds 0.5.
void MasterViewController::didPanCentre(RevealSideViewController&, CGFloat visibleWidth)
{
    if (!m_coverBtn)
        return;
    const CGFloat v = std::max<CGFloat>(visibleWidth, sideMenuOffset);
    m_coverBtn->setAlpha(0.5 * (1 - (v - sideMenuOffset) / 230));
}

// Fades the cover without removing it, so it goes on taking touches until didClose. The animation
// block holds its own reference to the button.
void MasterViewController::willClose(RevealSideViewController&)
{
    if (!m_coverBtn)
        return;
    auto cover = m_coverBtn;
    UIView::animateWithDuration(0.3, [cover] { cover->setAlpha(0); });
}

void MasterViewController::didClose(RevealSideViewController&)
{
    // Dropping the button as well as removing it makes the next opening start from a new, fully
    // transparent one.
    if (m_coverBtn && m_coverBtn->superview()) {
        m_coverBtn->removeFromSuperview();
        m_coverBtn.reset();
    }
}

void MasterViewController::viewDidAppear(bool animated)
{
    (void)animated;
    if (auto fade = std::dynamic_pointer_cast<FadeOutView>(view()->viewWithTag(FadeOutView::tag)))
        fade->customInit();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The menu is prepared shortly after the screen appears, so the first reveal finds it ready.
    // The request is registered under this object, which lets the destructor cancel it.
    performAfterDelay(this, [weak] {
        if (auto self = std::static_pointer_cast<MasterViewController>(weak.lock()))
            self->preloadRightSideView();
    }, 0.3);
}

}
