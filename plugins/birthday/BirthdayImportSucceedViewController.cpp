/*
 * Shows how many birthdays an import stored and leads out of the import screens. setTotalCount has
 * to come before the view loads, since the count is written into its label once. loadView creates
 * the views and viewDidLoad fills them through the settings screen's static helpers, so both
 * panels look alike. The two buttons search the navigation stack for the screen to return to.
 */
#include "plugins/birthday/BirthdayImportSucceedViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/birthday/BirthdayColors.h"
#include "plugins/birthday/BirthdayImportListViewController.h"
#include "plugins/birthday/BirthdayImportSettingViewController.h"
#include "plugins/birthday/BirthdayImportViewController.h"
#include "plugins/birthday/BirthdayViewController2.h"
#include "shell/NavHeaderView.h"

namespace daymark {

using Panel = BirthdayImportSettingViewController;

BirthdayImportSucceedViewController::BirthdayImportSucceedViewController()
{
    setNav_Header_Type(NavHeaderView::Birthday);
}

void BirthdayImportSucceedViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<BirthdayImportSucceedViewController>(); });
}

void BirthdayImportSucceedViewController::loadView()
{
    UINavViewController::loadView();
    m_resultImgView = Panel::makeResultPanel(kPanelHeight);
    view()->addSubview(m_resultImgView);
    // The panel's lower edge, 31 + 125 = 156. From it follow the buttons at 170 and 220 and the
    // logo at 280.
    const CGFloat below = 31 + kPanelHeight;
    m_listBtn = std::make_shared<UIButton>(CGRectMake(20, below + 14, 280, 40));
    m_listBtn->addTarget(this, [this](UIControl&) { onListBtnClick(); }, UIControlEventTouchUpInside);
    view()->addSubview(m_listBtn);
    m_returnBtn = std::make_shared<UIButton>(CGRectMake(20, below + 64, 280, 40));
    m_returnBtn->addTarget(this, [this](UIControl&) { onReturnBtnClick(); }, UIControlEventTouchUpInside);
    view()->addSubview(m_returnBtn);
    m_logoImageView = std::make_shared<UIImageView>(CGRectMake(120, below + 124, 80, 80));
    view()->addSubview(m_logoImageView);
}

void BirthdayImportSucceedViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    if (auto header = headerVw()) {
        // Left only through the two buttons.
        header->backBtn()->setHidden(true);
        view()->bringSubviewToFront(header.get());
    }
    setHeadViewTitle(NSLocalizedString("Birthday_ImportSucceed_Title", ""));
    initResultView(kPanelHeight);
    Panel::styleSubmitButton(*m_listBtn, NSLocalizedString("Birthday_ImportSucceed_return1", ""));
    Panel::styleSubmitButton(*m_returnBtn, NSLocalizedString("Birthday_ImportSucceed_return2", ""));
    m_logoImageView->setImage(UIImage::imageNamed("birthday_import_logo.png"));
}

void BirthdayImportSucceedViewController::initResultView(std::int32_t)
{
    UIImageView& panel = *m_resultImgView;
    // Fitted to its digits first, because the text after it starts at this label's right edge.
    m_countLabel = Panel::panelLabel(
        CGRectMake(80, 40, 10, 18), 14, birthdayCountColor(), formatString("%d", m_totalCount), true);
    panel.addSubview(m_countLabel);
    panel.addSubview(Panel::panelLabel(CGRectMake(CGRectGetMaxX(m_countLabel->frame()), 40, 10, 18), 14,
        birthdayGreyColor(), NSLocalizedString("Birthday_ImportSucceed_Tip1", ""), true));
    // Not fitted: the label keeps the panel's full width of 280, without which centring the text
    // would not centre it in the panel.
    auto tip = Panel::panelLabel(CGRectMake(0, 70, 280, 22), 18, birthdayGreyColor(),
        NSLocalizedString("Birthday_ImportSucceed_Tip2", ""), false);
    tip->setTextAlignment(UITextAlignment::Center);
    panel.addSubview(tip);
}

void BirthdayImportSucceedViewController::onListBtnClick()
{
    auto* navigation = navigationController();
    if (!navigation)
        return;
    // Back to the birthday list in one step; a list of another kind is
    // the screen that opened the nearest import menu.
    const auto& screens = navigation->viewControllers();
    // Walks from the top of the stack down, so the nearest birthday list wins if there are
    // several.
    for (auto screen = screens.rbegin(); screen != screens.rend(); ++screen) {
        if (dynamic_cast<const BirthdayViewController2*>(screen->get())) {
            navigation->popToViewController(screen->get(), true);
            // Leaves at once, because the pop may change the stack that the iterator walks.
            return;
        }
    }
    for (auto screen = screens.rbegin(); screen != screens.rend(); ++screen) {
        if (!dynamic_cast<const BirthdayImportViewController*>(screen->get()))
            continue;
        // In reverse order the next element is the screen underneath. With a stack of home, menu,
        // checklist, settings and result, the menu is found and the pop goes to home, taking four
        // screens off.
        auto below = std::next(screen);
        // A menu at the bottom of the stack has nothing under it, so nothing is popped.
        if (below != screens.rend())
            navigation->popToViewController(below->get(), true);
        return;
    }
}

void BirthdayImportSucceedViewController::onReturnBtnClick()
{
    // On the usual path the settings screen lies between this one and the checklist and is popped
    // along with it.
    popToViewController<BirthdayImportListViewController>();
}

}
