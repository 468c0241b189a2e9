/*
 * Shows two almanac tools as tabs between a header and a bottom bar. create() builds the screen
 * and then both tab hosts, in that order, because the hosts are placed relative to the bar that
 * viewDidLoad() makes. A touch on a bar button changes m_selectTab and calls reloadUI(), which
 * recolours the titles and slides the highlight; when the slide has finished, showSelectedTab()
 * hides one host and fades in the other.
 */
#include "plugins/almanac/AlmanacHomeViewController.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"
#include "views/CalendarViewsAppDelegate.h"

namespace daymark {

namespace {

std::shared_ptr<UIButton> tabButton(const CGRect& frame, const char* title)
{
    auto button = std::make_shared<UIButton>(frame);
    button->setTitle(title, UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    return button;
}

}

// The tabs are set up after make_shared, not in the constructor: viewDidLoad() takes
// weak_from_this(), which is empty until a shared pointer owns the object, and the button handlers
// would then do nothing.
std::shared_ptr<AlmanacHomeViewController> AlmanacHomeViewController::create()
{
    auto home = std::make_shared<AlmanacHomeViewController>();
    home->initTabs();
    return home;
}

void AlmanacHomeViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return create(); });
}

AlmanacHomeViewController::~AlmanacHomeViewController() = default;

void AlmanacHomeViewController::initTabs()
{
    m_selectTab = 0;
    m_almanacVCtrl = std::make_shared<AlmanacViewController>();
    // Loads the view now, so that m_bottomBar exists and addTab() can slip the tabs beneath it.
    view();
    addTab(*m_almanacVCtrl);
    m_luckVCtrl = std::make_shared<LuckyDayViewController>();
    addTab(*m_luckVCtrl);
    m_luckVCtrl->view()->setHidden(true);
    fitTabsAboveBar();
    bringHeaderToFront();
}

// Works on the frames as they stand, so a second call would shorten and raise everything again.
// For example, a tool 412 points high would end at 48 + 412 = 460, which is 44 past the bar's top
// at 416, and the shortfall would be 44.
void AlmanacHomeViewController::fitTabsAboveBar()
{
    // Both tools fill the height under the header; here the bar takes the
    // bottom of it, so their scrolling lists give that height up and the
    // switch row moves up under the almanac list.
    const CGFloat shortfall = kTabY + ToolHostViewController::kAlmanacSize.height - bottomBarFrame.origin.y;
    auto shorten = [shortfall](UIView* view) {
        if (!view)
            return;
        CGRect frame = view->frame();
        frame.size.height -= shortfall;
        view->setFrame(frame);
    };
    auto raise = [shortfall](UIView* view) {
        if (!view)
            return;
        CGRect frame = view->frame();
        frame.origin.y -= shortfall;
        view->setFrame(frame);
    };
    // The list loses as much height as the row below it moves up, so the gap between them stays
    // the same.
    if (auto page = almanacPage()) {
        shorten(page->almanacVw.get());
        raise(page->checkbox.get());
        raise(page->showBtn.get());
    }
    if (auto search = m_luckVCtrl->search())
        shorten(search->resultVw().get());
}

// The parent is set before host.view() is first asked for, so the link is already there while the
// host's view loads.
void AlmanacHomeViewController::addTab(UIViewController& host)
{
    host.setParentViewController(this);
    const auto& tab = host.view();
    CGRect frame = tab->frame();
    frame.origin.y = kTabY;
    tab->setFrame(frame);
    if (m_bottomBar)
        view()->insertSubviewBelowSubview(tab, m_bottomBar.get());
    else
        view()->addSubview(tab);
}

// A tab inserted just under the bar lies above whatever was added before the bar, so each round of
// addTab() has to be followed by this call.
void AlmanacHomeViewController::bringHeaderToFront()
{
    if (auto header = headerVw())
        view()->bringSubviewToFront(header.get());
}

void AlmanacHomeViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle("黄历");

    m_bottomBar = std::make_shared<UIView>(bottomBarFrame);
    m_bottomBar->setBackgroundColor(SkinManager::headerViewColor());
    m_hlImgVw = std::make_shared<UIImageView>(CGRectMake(1, 0, 160, bottomBarFrame.size.height));
    m_hlImgVw->setImage(SkinManager::skinImage("Tools/tool_almanac_bottom_btn.png"));
    m_bottomBar->addSubview(m_hlImgVw);

    // The handlers hold the screen weakly; a shared pointer would make a cycle, since the screen
    // owns the buttons and the buttons own their handlers.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto action = [weak](void (AlmanacHomeViewController::*handler)(UIControl*)) {
        return [weak, handler](UIControl& sender) {
            if (auto self = std::static_pointer_cast<AlmanacHomeViewController>(weak.lock()))
                ((*self).*handler)(&sender);
        };
    };
    m_almanacBtn = tabButton(CGRectMake(1, 0, 158, bottomBarFrame.size.height), "今日黄历");
    m_almanacBtn->addTarget(this, action(&AlmanacHomeViewController::almanacBtnTouchDown), UIControlEventTouchDown);
    m_luckBtn = tabButton(CGRectMake(161, 0, 158, bottomBarFrame.size.height), "吉日查询");
    m_luckBtn->addTarget(this, action(&AlmanacHomeViewController::luckBtnTouchDown), UIControlEventTouchDown);
    for (const auto& button : { m_almanacBtn, m_luckBtn })
        m_bottomBar->addSubview(button);
    view()->addSubview(m_bottomBar);
    reloadUI();
}

std::shared_ptr<AlmanacView> AlmanacHomeViewController::almanacPage() const
{
    // Checking isViewLoaded() first keeps a mere query from loading the host's view. The result is
    // also null when the tagged view is not an AlmanacView.
    if (!m_almanacVCtrl || !m_almanacVCtrl->isViewLoaded())
        return nullptr;
    return std::dynamic_pointer_cast<AlmanacView>(m_almanacVCtrl->view()->viewWithTag(ToolHostViewController::kToolTag));
}

void AlmanacHomeViewController::almanacBtnTouchDown(UIControl*)
{
    // A touch on the tab already shown is dropped, so the slide and fade do not run again.
    if (m_selectTab == 0)
        return;
    m_selectTab = 0;
    reloadUI();
}

void AlmanacHomeViewController::luckBtnTouchDown(UIControl*)
{
    if (m_selectTab == 1)
        return;
    m_selectTab = 1;
    reloadUI();
}

void AlmanacHomeViewController::reloadUI()
{
    // Before viewDidLoad() has made the bar there is nothing to colour or slide; viewDidLoad()
    // ends with this call to set the first state.
    if (!m_hlImgVw)
        return;
    // The chosen tab's title is white on the deep highlight; the other keeps
    // the header's text colour where it reads on the bar.
    const auto onBar = readableTextColor(SkinManager::headerViewTextColor(), *SkinManager::headerViewColor());
    for (const auto& [button, tab] : { std::pair { m_almanacBtn, 0 }, std::pair { m_luckBtn, 1 } }) {
        const auto colour = tab == m_selectTab ? UIColor::whiteColor() : onBar;
        button->setTitleColor(colour, UIControlStateNormal);
        button->setTitleColor(colour, UIControlStateHighlighted);
    }
    // The highlight is 160 wide at x 1, so a shift of 158 puts it at 159 to 319, over the second
    // button's 161 to 319.
    const CGAffineTransform target
        = m_selectTab == 1 ? CGAffineTransformMakeTranslation(kHighlightShift, 0) : CGAffineTransformIdentity;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto highlight = m_hlImgVw;
    UIView::animateWithDuration(
        kSlideDuration, [highlight, target] { highlight->setTransform(target); },
        [weak](bool finished) {
            // A slide that was cut short leaves the tabs alone. After a full one,
            // showSelectedTab() reads m_selectTab afresh, so the latest choice counts, not the one
            // that started the slide.
            if (!finished)
                return;
            if (auto self = std::static_pointer_cast<AlmanacHomeViewController>(weak.lock()))
                self->showSelectedTab();
        });
}

void AlmanacHomeViewController::showSelectedTab()
{
    // Hosts made by initTabs() are reused, which keeps their state from one switch to the next;
    // one is made here only if it is still null.
    if (m_selectTab == 0 && !m_almanacVCtrl) {
        m_almanacVCtrl = std::make_shared<AlmanacViewController>();
        addTab(*m_almanacVCtrl);
        bringHeaderToFront();
    } else if (m_selectTab == 1 && !m_luckVCtrl) {
        m_luckVCtrl = std::make_shared<LuckyDayViewController>();
        addTab(*m_luckVCtrl);
        bringHeaderToFront();
    }
    UIViewController* shown = m_selectTab == 0 ? static_cast<UIViewController*>(m_almanacVCtrl.get()) : m_luckVCtrl.get();
    UIViewController* hidden = m_selectTab == 0 ? static_cast<UIViewController*>(m_luckVCtrl.get()) : m_almanacVCtrl.get();
    // The other host is null when it has not been made yet.
    if (hidden)
        hidden->view()->setHidden(true);
    auto tab = shown->view();
    // Made transparent before it is unhidden, so the tab does not flash at full strength ahead of
    // the fade.
    tab->setAlpha(0);
    tab->setHidden(false);
    UIView::animateWithDuration(kFadeDuration, [tab] { tab->setAlpha(1); });
}

void AlmanacHomeViewController::back(UIControl*)
{
    // A page that is not loaded counts as unchanged. The calendar views are reloaded before the
    // pop, and only when the page reports a change.
    if (auto page = almanacPage(); page && page->hasChangeConfig()) {
        if (auto* app = currentCalendarViewsAppDelegate())
            app->reloadAllPluginsDataOnViews();
    }
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
