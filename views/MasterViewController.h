#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace daymark {

class GuideView;
class PluginButton;
class PluginScrollView;
class SyncIndicatorView;
class UIButton;
class UIPageControl;
class UIWindow;

// What the master screen asks of a calendar screen that carries the
// plug-ins bar: the day it shows, and a refresh of the row holding the bar.
class PluginsBarScreen {
public:
    virtual ~PluginsBarScreen() = default;
    virtual NSDate pluginsBarDay() const = 0;
    virtual void reloadPluginsBarRow() { }
};

// A calendar screen with a one-time hint overlay. The hint waits while
// the first-launch guide is up; the master screen asks the shown screen
// for it again when the guide has closed.
class HintScreen {
public:
    virtual ~HintScreen() = default;
    virtual void showHint() = 0;
};

// The centre screen: the four calendar screens by index (0 month, 1 list,
// 2 day, 3 week), of which one shows at a time; the plug-ins bar that the
// calendar screens place in their tables; the dimming cover while the
// right side menu is open.
class MasterViewController : public UIViewController, public UIScrollViewDelegate, public RevealSideViewControllerDelegate {
public:
    static constexpr int shownScreenTag = 10086;
    static constexpr CGFloat sideMenuOffset = 90;
    static constexpr int monthIndex = 0;
    static constexpr int listIndex = 1;
    static constexpr int dayIndex = 2;
    static constexpr int weekIndex = 3;

    // Loads the view at once, so the screens and the bar exist after it.
    static std::shared_ptr<MasterViewController> init();
    ~MasterViewController() override;

    // The window's chain: the side-menu container holding a navigation
    // controller (its bar hidden) whose root is a new master screen, which
    // is the container's delegate. Returns the container.
    static std::shared_ptr<RevealSideViewController> installInWindow(UIWindow& window);

    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selectedIndex; }
    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return m_viewControllers; }

    // The bar's entries of a day; by default the enabled plug-ins' entries
    // from the plug-in manager. Called on a background queue.
    using PluginsBarSource = std::function<ValueArray(NSDate day)>;
    void setPluginsBarSource(PluginsBarSource source) { m_pluginsBarSource = std::move(source); }
    static constexpr int pluginsPerPage = 6;
    // Where entry `index` sits in the bar: six to a page of 320 points.
    static CGRect pluginButtonFrame(int index);

    void loadPluginsBar(std::optional<NSDate> date);
    void loadPluginsBar(std::optional<NSDate> date, std::function<void()> completion);
    void shouldReloadPluginsBar();
    // Opens the entry's plug-in on the navigation controller.
    void pluginBtnTapped(PluginButton& button);
    const std::shared_ptr<PluginScrollView>& pluginsBar() const { return m_pluginsBar; }
    const std::shared_ptr<UIPageControl>& pageControl() const { return m_pageControl; }
    bool shouldShowPluginsBar() const { return m_shouldShowPluginsBar; }
    // Whether the one bar may sit in this screen's table and show its day:
    // only the calendar screen shown holds it (a screen out of sight that
    // reloads would take it from the shown one's table and leave a gap
    // there); a screen that is none of the four borrows it as before.
    bool lendsPluginsBarTo(const UIViewController& screen) const;
    // Whether a bar build has yet to hand its entries to the main thread;
    // a build overtaken by a later one still counts until its completion
    // has run.
    bool isBuildingPluginsBar() const { return m_pluginsBarBuildsRunning > 0; }

    // Adds the first-launch guide unless "has_show_new_guide" is set, and
    // sets it at once: an unfinished guide is not offered again.
    void showHint();
    // The guide while it is in the view.
    std::shared_ptr<GuideView> guideView() const;
    bool isShowingGuide() const { return guideView() != nullptr; }

    void revealRightSidebar();
    void preloadRightSideView();
    void coverBtnTapped();
    const std::shared_ptr<UIViewController>& rightSidebarViewController() const { return m_rightSidebarViewController; }
    const std::shared_ptr<UIButton>& coverBtn() const { return m_coverBtn; }
    // The sync strip, made with the view.
    const std::shared_ptr<SyncIndicatorView>& syncIndicatorVw() const { return m_syncIndicatorVw; }

    // The page dot for a scroll offset of the bar.
    static int pageOfOffset(CGFloat offsetX, CGFloat width, CGFloat contentWidth, CGFloat boundsWidth, int pages);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void scrollViewDidScroll(UIScrollView& scrollView) override;

    void willOpenSide(RevealSideViewController& container, RevealSide side) override;
    void didPanCentre(RevealSideViewController& container, CGFloat visibleWidth) override;
    void willClose(RevealSideViewController& container) override;
    void didClose(RevealSideViewController& container) override;

private:
    RevealSideViewController* container() const;
    void makeRightSidebar();
    std::shared_ptr<UIViewController> shownScreen() const;
    void showPluginsBarEntries(const ValueArray& entries);

    std::vector<std::shared_ptr<UIViewController>> m_viewControllers;
    int m_selectedIndex { 0 };
    std::shared_ptr<UIViewController> m_rightSidebarViewController;
    std::shared_ptr<PluginScrollView> m_pluginsBar;
    std::shared_ptr<UIPageControl> m_pageControl;
    bool m_shouldShowPluginsBar { false };
    PluginsBarSource m_pluginsBarSource;
    // The latest build; an older build's entries are dropped.
    std::uint64_t m_pluginsBarBuild { 0 };
    int m_pluginsBarBuildsRunning { 0 };
    std::shared_ptr<UIButton> m_coverBtn;
    std::shared_ptr<SyncIndicatorView> m_syncIndicatorVw;
    std::weak_ptr<GuideView> m_guideView;
    // The container when this screen was installed by installInWindow. Not
    // owned and possibly gone first: whoever else holds the navigation
    // controller keeps this screen alive after the window let go of the
    // container.
    std::weak_ptr<RevealSideViewController> m_container;
};

}
