/*
 * Runs a screen of four date tools with a row of tab buttons at the bottom. The constructor makes
 * the four child controllers, and viewDidLoad() builds the bar and shows the tab selected at that
 * time. A tap goes to selectBottomBtn(), which records the new tab and calls
 * reloadBottomSegUIWith() to restyle the buttons and swap the content view. One index links the
 * titles, buttons and children, so their order must agree.
 */
#include "plugins/date_tools/DateCalcViewController.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"

namespace daymark {

namespace {

// The tabs' colour where it reads on the bar's light picture, else the
// skin's text colour.
std::shared_ptr<UIColor> dateCalcTabTitleColour()
{
    // Without the bar picture there is no background to pass, so the overload without one picks
    // the colour.
    auto bar = SkinManager::skinImage("Tools/tool_calc_bottom_bg.png");
    return bar ? readableTextColor(SkinManager::dateCalcBottomBtnNormalTextColor(), UIColor(bar))
               : readableTextColor(SkinManager::dateCalcBottomBtnNormalTextColor());
}

constexpr const char* kTabTitles[] = { "天数计算", "日期推算", "星期查询", "公农历" };
// Four buttons of 80 points fill a width of 320.
constexpr CGFloat kButtonWidth = 80;

}

std::shared_ptr<DateCalcViewController> DateCalcViewController::create()
{
    return std::make_shared<DateCalcViewController>();
}

// The registered function makes a new controller each time it is called.
void DateCalcViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return create(); });
}

DateCalcViewController::DateCalcViewController()
{
    // The order here is the tab order and must match kTabTitles.
    m_vCtrls = { std::make_shared<DayCountViewController>(), std::make_shared<CalcDateViewController>(),
        std::make_shared<CalcWeekdayViewController>(), std::make_shared<CalcSLViewController>() };
    for (const auto& host : m_vCtrls)
        host->setParentViewController(this);
}

DateCalcViewController::~DateCalcViewController() = default;

// Answers nullptr for an index without a button, which includes each index before viewDidLoad()
// has filled the list.
std::shared_ptr<UIButton> DateCalcViewController::tabButton(int tab) const
{
    if (tab < 0 || std::size_t(tab) >= m_buttons.size())
        return nullptr;
    return m_buttons[std::size_t(tab)];
}

void DateCalcViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle("日期计算");

    m_bottomBarBg = std::make_shared<UIImageView>(bottomBarFrame);
    m_bottomBarBg->setImage(SkinManager::skinImage("Tools/tool_calc_bottom_bg.png"));
    view()->addSubview(m_bottomBarBg);

    // The controller holds the buttons and the buttons hold their handlers, so a strong pointer in
    // a handler would keep the controller alive for good.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (int tab = 0; tab < 4; ++tab) {
        auto button = std::make_shared<UIButton>(CGRectMake(tab * kButtonWidth, bottomBarFrame.origin.y,
            kButtonWidth, bottomBarFrame.size.height));
        // The tag carries the tab number; selectBottomBtn() subtracts the same base to get it
        // back.
        button->setTag(kFirstButtonTag + tab);
        button->setTitle(kTabTitles[tab], UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
        button->setTitleColor(dateCalcTabTitleColour(), UIControlStateNormal);
        button->setTitleColor(dateCalcTabTitleColour(), UIControlStateHighlighted);
        button->addTarget(this, [weak](UIControl& sender) {
            if (auto self = std::static_pointer_cast<DateCalcViewController>(weak.lock()))
                self->selectBottomBtn(&sender);
        }, UIControlEventTouchUpInside);
        view()->addSubview(button);
        m_buttons.push_back(button);
    }
    // Passing the selected tab as the previous one skips the lowering step, as no button is raised
    // yet.
    reloadBottomSegUIWith(m_selectedBottomSeg);
}

void DateCalcViewController::selectBottomBtn(UIControl* sender)
{
    if (!sender)
        return;
    const int tab = sender->tag() - kFirstButtonTag;
    // Tapping the current tab again changes nothing, so its content view is not removed and added
    // anew.
    if (tab == m_selectedBottomSeg || tab < 0 || tab >= int(m_vCtrls.size()))
        return;
    const int previous = m_selectedBottomSeg;
    // The new index must be stored before the reload, which reads it as the tab to show.
    m_selectedBottomSeg = tab;
    reloadBottomSegUIWith(previous);
}

void DateCalcViewController::reloadBottomSegUIWith(int previous)
{
    // Undoes what selection did to the old button: the highlight picture, the white title and the
    // raised position.
    if (previous != m_selectedBottomSeg) {
        if (auto button = tabButton(previous)) {
            button->setBackgroundImage(nullptr, UIControlStateNormal);
            button->setTitleColor(dateCalcTabTitleColour(), UIControlStateNormal);
            UIView::animateWithDuration(kRaiseDuration, [button] { button->setTransform(CGAffineTransformIdentity); });
        }
    }
    if (auto button = tabButton(m_selectedBottomSeg)) {
        button->setBackgroundImage(SkinManager::skinImage("Tools/tool_calc_hl_btn.png"), UIControlStateNormal);
        // White on the deep highlight in every skin.
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        UIView::animateWithDuration(
            kRaiseDuration, [button] { button->setTransform(CGAffineTransformMakeTranslation(0, kRaise)); });
    }
    // The old content is found by its tag, so it has to go before the new view gets the same tag
    // and is added.
    if (auto old = view()->viewWithTag(kTabViewTag))
        old->removeFromSuperview();
    const auto& tab = m_vCtrls[std::size_t(m_selectedBottomSeg)]->view();
    tab->setTag(kTabViewTag);
    view()->addSubview(tab);
    // The content was added last and so lies on top; the header is brought back in front of it.
    if (auto header = headerVw())
        view()->bringSubviewToFront(header.get());
}

}
