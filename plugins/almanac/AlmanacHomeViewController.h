#pragma once

#include "plugins/almanac/AlmanacHosts.h"
#include "shell/UINavViewController.h"

#include <memory>

namespace daymark {

class UIButton;
class UIImageView;

// The almanac home: the day's almanac and the lucky-day search under two
// bottom tabs. Both tab hosts exist as soon as the screen is made (through
// `create`), so a caller can set the almanac day before pushing it. The
// highlight slides under the chosen tab, then the tab fades in. Leaving
// reloads the plug-in rows of the calendar views when the show-on-calendar
// switch really changed.
class AlmanacHomeViewController : public UINavViewController {
public:
    static constexpr const char* kClassName = "AlmanacHomeViewController";
    // The tabs lie under the header.
    static constexpr CGFloat kTabY = 48;
    static constexpr CGRect bottomBarFrame { { 0, 416 }, { 320, 44 } };
    static constexpr CGFloat kHighlightShift = 158;
    static constexpr double kSlideDuration = 0.2;
    static constexpr double kFadeDuration = 0.3;

    // The screen with its view and both tabs; the almanac page shows today.
    static std::shared_ptr<AlmanacHomeViewController> create();
    static void registerScreen();

    AlmanacHomeViewController() = default;
    ~AlmanacHomeViewController() override;

    void viewDidLoad() override;
    void back(UIControl* sender) override;

    void almanacBtnTouchDown(UIControl* sender);
    void luckBtnTouchDown(UIControl* sender);
    void reloadUI();

    int selectTab() const { return m_selectTab; }
    const std::shared_ptr<AlmanacViewController>& almanacVCtrl() const { return m_almanacVCtrl; }
    const std::shared_ptr<LuckyDayViewController>& luckVCtrl() const { return m_luckVCtrl; }
    // The almanac page, tag 1000 in the almanac host's view.
    std::shared_ptr<AlmanacView> almanacPage() const;

    const std::shared_ptr<UIView>& bottomBar() const { return m_bottomBar; }
    const std::shared_ptr<UIButton>& almanacBtn() const { return m_almanacBtn; }
    const std::shared_ptr<UIButton>& luckBtn() const { return m_luckBtn; }
    const std::shared_ptr<UIImageView>& hlImgVw() const { return m_hlImgVw; }

private:
    void initTabs();
    void fitTabsAboveBar();
    void addTab(UIViewController& host);
    void bringHeaderToFront();
    void showSelectedTab();

    int m_selectTab { 0 };
    std::shared_ptr<UIView> m_bottomBar;
    std::shared_ptr<UIButton> m_almanacBtn;
    std::shared_ptr<UIButton> m_luckBtn;
    std::shared_ptr<UIImageView> m_hlImgVw;
    std::shared_ptr<AlmanacViewController> m_almanacVCtrl;
    std::shared_ptr<LuckyDayViewController> m_luckVCtrl;
};

}
