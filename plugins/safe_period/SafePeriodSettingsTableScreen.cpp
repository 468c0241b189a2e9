/*
 * Builds the frame that the tracker's table screens share and makes the parts their cells are put
 * together from, while a subclass supplies the rows and the response to a tap. loadView creates
 * the header, panel and table, and viewDidLoad colours them. Row numbers travel in view tags: a
 * row button carries its row to showSetting, and a check box carries the row plus a base by which
 * checkboxAtRow finds it again.
 */
#include "plugins/safe_period/SafePeriodSettingsTableScreen.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/safe_period/SafePeriodLengthPickers.h"
#include "shell/NavHeaderView.h"

#include <vector>

namespace daymark {

namespace {

}

SafePeriodSettingsTableScreen::SafePeriodSettingsTableScreen(std::string title)
    : m_title(std::move(title))
{
}

// The table holds pointers back to this screen as data source and delegate, so they are cleared in
// case something else keeps the table alive. The table is null when the view was never loaded.
SafePeriodSettingsTableScreen::~SafePeriodSettingsTableScreen()
{
    if (m_settingsTableView) {
        m_settingsTableView->setDataSource(nullptr);
        m_settingsTableView->setDelegate(nullptr);
    }
}

void SafePeriodSettingsTableScreen::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    setView(root);
    m_headerVw = std::make_shared<NavHeaderView>();
    m_headerVw->titleLbl()->setText(m_title);
    // Held weakly, since the screen owns the header and so the handler; a strong reference would
    // keep the screen alive for good.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    m_headerVw->backBtn()->addTarget(this, [weak](UIControl& sender) {
        if (auto self = std::static_pointer_cast<SafePeriodSettingsTableScreen>(weak.lock()))
            self->back(&sender);
    }, UIControlEventTouchUpInside);

    m_settingsBackgroundView = std::make_shared<UIView>(CGRectMake(10, 58, 300, kScreenHeight - 68));
    root->addSubview(m_settingsBackgroundView);
    // The table lies inside the panel, 5 points in at the sides and 4 at top and bottom: the panel
    // spans y 58 to 450, the table 62 to 446. The panel is added first so that it stays behind.
    m_settingsTableView = std::make_shared<UITableView>(CGRectMake(15, 62, 290, kScreenHeight - 76));
    m_settingsTableView->setDataSource(this);
    m_settingsTableView->setDelegate(this);
    root->addSubview(m_settingsTableView);
    root->addSubview(m_headerVw);
}

void SafePeriodSettingsTableScreen::viewDidLoad()
{
    UIViewController::viewDidLoad();
    auto pale = rgb(254, 238, 238);
    view()->setBackgroundColor(pale);
    m_settingsTableView->setSeparatorColor(pale);
    // Clear, so that the patterned panel behind the table shows through.
    m_settingsTableView->setBackgroundColor(UIColor::clearColor());
    m_settingsBackgroundView->setBackgroundColor(
        UIColor::colorWithPatternImage(UIImage::imageNamed("sp_tie_bg_center.png")));
}

bool SafePeriodSettingsTableScreen::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

const std::shared_ptr<UIButton>& SafePeriodSettingsTableScreen::backButton() const { return m_headerVw->backBtn(); }

// The alert gets no delegate and is not kept, so the destructor has nothing to detach.
void SafePeriodSettingsTableScreen::showNotStored()
{
    UIAlertView::initWithTitle("提醒", "设置没有保存（磁盘可能已满，或数据库文件是只读的）。请腾出存储空间后再设一次。",
        nullptr, "确定")
        ->show();
}

void SafePeriodSettingsTableScreen::back(UIControl*)
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// Looks in section 0 only, and gives nullptr before loadView has made the table.
std::shared_ptr<UITableViewCell> SafePeriodSettingsTableScreen::cellAtRow(int row) const
{
    return m_settingsTableView ? m_settingsTableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0))
                               : nullptr;
}

// The base keeps box tags apart from row button tags: in row 3 the button has tag 3 and the box
// 1003. The cast gives nullptr if the tagged view is no check box.
std::shared_ptr<CustomCheckbox> SafePeriodSettingsTableScreen::checkboxAtRow(int row) const
{
    auto cell = cellAtRow(row);
    return cell ? std::dynamic_pointer_cast<CustomCheckbox>(cell->viewWithTag(kCheckboxTagBase + row)) : nullptr;
}

// Works only on a row that is on screen; for other rows nothing changes and the delegate hears
// nothing.
void SafePeriodSettingsTableScreen::toggleCheckboxAtRow(int row)
{
    if (auto box = checkboxAtRow(row))
        box->setChecked(!box->checked());
}

std::shared_ptr<UITableViewCell> SafePeriodSettingsTableScreen::emptiedCell(
    UITableView& tableView, const std::string& identifier)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, identifier);
    // Walks a copy, because removeFromSuperview changes the list being walked. Controls left from
    // the last use would show under the new ones, and their old tags could be found by a lookup.
    // The text label belongs to the cell and stays, so its text is emptied below.
    for (const auto& old : std::vector(cell->contentView()->subviews()))
        if (old != cell->textLabel())
            old->removeFromSuperview();
    cell->textLabel()->setText("");
    cell->setBackgroundColor(UIColor::clearColor());
    cell->contentView()->setBackgroundColor(UIColor::clearColor());
    cell->textLabel()->setBackgroundColor(UIColor::clearColor());
    return cell;
}

std::shared_ptr<UILabel> SafePeriodSettingsTableScreen::captionLabel(const CGRect& frame, const std::string& text)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setTextColor(SafePeriodLengthPickers::captionColor());
    label->setText(text);
    return label;
}

std::shared_ptr<UIButton> SafePeriodSettingsTableScreen::rowButton(int row, CGFloat height)
{
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, kRowButtonWidth, height));
    button->setBackgroundImage(UIImage::imageNamed("sp_setting_cell_hl.png"), UIControlStateHighlighted);
    button->setTag(row);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    button->addTarget(this, [weak](UIControl& sender) {
        if (auto self = std::static_pointer_cast<SafePeriodSettingsTableScreen>(weak.lock()))
            self->showSetting(&sender);
    }, UIControlEventTouchUpInside);
    return button;
}

std::shared_ptr<CustomCheckbox> SafePeriodSettingsTableScreen::checkbox(int row)
{
    // The checked image comes first and the unchecked one second.
    auto box = std::make_shared<CustomCheckbox>(kCheckboxFrame,
        std::vector { UIImage::imageNamed("sp_checkbox_checked.png"), UIImage::imageNamed("sp_checkbox_unchecked.png") });
    box->setTag(kCheckboxTagBase + row);
    box->setDelegate(this);
    return box;
}

// Without a navigation controller, or with a null screen, nothing happens.
void SafePeriodSettingsTableScreen::pushScreen(std::shared_ptr<UIViewController> screen)
{
    if (auto* navigation = navigationController(); navigation && screen)
        navigation->pushViewController(std::move(screen), true);
}

}
