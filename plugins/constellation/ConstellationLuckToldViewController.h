#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWebView.h"
#include "plugins/constellation/ConstellationLuckToldReloading.h"
#include "plugins/constellation/ConstellationMenuView.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIActivityIndicatorView;
class UIAlertView;
class UIButton;
class UILabel;
class LoadFailureLabel;
class UIPageControl;

// The constellation fortune pages: one 320-point page per person in a
// paging view, one web view that shows the content server's fortune of the
// person in view for the selected period tab (today, tomorrow, this week,
// this month), a page control over the pages and a menu to the people list
// or to clearing all of the plug-in's data. Opening it starts the month
// fetch of the calendar rows on a background queue. Registered as
// "ConstellationLuckToldViewController". The paging view's delegate is the
// screen as the table delegate it already is.
class ConstellationLuckToldViewController : public UINavViewController,
                                            public ConstellationLuckToldReloading,
                                            public UIWebViewDelegate,
                                            public UIActionSheetDelegate,
                                            public ConstellationMenuViewDelegate {
public:
    static constexpr const char* kClassName = "ConstellationLuckToldViewController";
    static constexpr const char* kWebPagePath = "/xingzuo/xingzuo_view.do";
    static constexpr const char* kSelectedTabImage = "constellation_tab_selected.png";
    static constexpr const char* kClearAllTitle = "确认清除此插件所有数据？";
    static constexpr std::int32_t kScrollViewTag = 100;
    static constexpr std::int32_t kFirstTabTag = 1000;
    static constexpr std::int32_t kFirstTabLabelTag = 2000;
    static constexpr int kTabCount = 4;
    static constexpr CGFloat kPageWidth = 320;
    static constexpr CGFloat kPageHeight = 360;
    static constexpr CGFloat kWebHeight = 364;
    static constexpr CGFloat kTabRaise = 8;
    static constexpr double kTabDuration = 0.2;
    static constexpr CGRect kPageControlFrame { { 0, 55 }, { 320, 10 } };

    ConstellationLuckToldViewController();
    ~ConstellationLuckToldViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void setShouldReload(bool shouldReload) override { m_shouldReload = shouldReload; }
    bool shouldReload() const { return m_shouldReload; }

    void reload();
    void reloadTitleText();
    // Loads the page in view for the selected tab; with onlyIfChanged, not
    // when that address is the one last loaded.
    void reloadWebVw(bool onlyIfChanged = false);
    void reloadBottomSegUIWith(int previous);
    void selectBottomBtn(UIButton& button);
    void more();
    void back(UIControl* sender) override;
    // Scrolls to the person's page and shows it; nothing for an index
    // outside the people.
    void showPage(std::int64_t index);

    // The address the web view loads for the person's sign and the tab on
    // the current clock.
    static std::string webPagePath(const std::string& webName, int tab, NSDate now);

    void selectedMenuAtIndex(int index) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webView(UIWebView& webView, const NSError& error) override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

    int selectedBottomSeg() const { return m_selectedBottomSeg; }
    const std::vector<std::shared_ptr<Constellation>>& constellationArr() const { return m_constellationArr; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<UIWebView>& webVw() const { return m_webVw; }
    const std::shared_ptr<UIPageControl>& pageControl() const { return m_pageControl; }
    const std::shared_ptr<UIActivityIndicatorView>& activityVw() const { return m_activityVw; }
    // Says why the page in view did not load; hidden otherwise.
    const std::shared_ptr<LoadFailureLabel>& failureLbl() const { return m_failureLbl; }
    const std::shared_ptr<UIButton>& moreBtn() const { return m_moreBtn; }
    const std::shared_ptr<UIButton>& tabButton(int index) const { return m_tabButtons[index]; }
    const std::shared_ptr<UILabel>& tabLabel(int index) const { return m_tabLabels[index]; }
    std::string titleText() const { return m_title; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_alert; }
    const std::shared_ptr<UIActionSheet>& shownSheet() const { return m_sheet; }
    const std::shared_ptr<ConstellationMenuView>& shownMenu() const { return m_menu; }

private:
    void pushPeopleList(bool animated);
    void moveWebViewToPage();
    void placeTab(int index, bool raised);

    int m_selectedBottomSeg { 0 };
    bool m_shouldReload { true };
    std::string m_title;
    std::vector<std::shared_ptr<Constellation>> m_constellationArr;
    std::shared_ptr<UIScrollView> m_scrollView;
    std::shared_ptr<UIWebView> m_webVw;
    std::string m_lastAddress;
    std::shared_ptr<UIPageControl> m_pageControl;
    std::shared_ptr<UIActivityIndicatorView> m_activityVw;
    std::shared_ptr<LoadFailureLabel> m_failureLbl;
    std::shared_ptr<UIButton> m_moreBtn;
    std::shared_ptr<UIButton> m_tabButtons[kTabCount];
    std::shared_ptr<UILabel> m_tabLabels[kTabCount];
    CGRect m_tabButtonRest[kTabCount];
    CGRect m_tabLabelRest[kTabCount];
    std::shared_ptr<UIAlertView> m_alert;
    std::shared_ptr<UIActionSheet> m_sheet;
    std::shared_ptr<ConstellationMenuView> m_menu;
};

}
