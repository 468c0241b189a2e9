/*
 * Prepares table rows: two functions strip what an earlier use left in a cell's content, the rest
 * build or colour what a row shows. None keeps state of its own; colours and images are read from
 * SkinManager at each call, so a row made before a skin change keeps its old look until it is made
 * again. Strip a reused cell before dressing it, because the check mark and the button are added
 * as new views at every call and would pile up.
 */
#include "shell/TableCells.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"

namespace daymark {

std::shared_ptr<UITableViewCell> dequeueBareCell(UITableView& tableView, const std::string& identifier)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, identifier);
    const auto subviews = cell->contentView()->subviews();
    for (const auto& view : subviews) {
        // An image view in the content goes too. Text, font, colours and selection style are not
        // reset, so a reused cell shows the earlier row's values until the caller sets its own.
        if (view != cell->textLabel())
            view->removeFromSuperview();
    }
    return cell;
}

void clearCellContent(UITableViewCell& cell)
{
    // A copy: each removal changes the content's list.
    const auto subviews = cell.contentView()->subviews();
    for (const auto& view : subviews)
        view->removeFromSuperview();
}

std::shared_ptr<UILabel> skinRowLabel(const CGRect& frame, const std::string& text)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setTextColor(SkinManager::mainTextColor());
    label->setText(text);
    return label;
}

std::shared_ptr<UIColor> rowGroundColor(long row)
{
    // A pattern counts as a ground whatever its alpha. A plain colour of alpha 0.5 is returned as
    // it is, not blended with white; only alpha 0 gives white.
    auto own = SkinManager::tableViewCellBgColor(row);
    return own->patternImage() || own->components().alpha > 0 ? own : UIColor::whiteColor();
}

void styleSkinTextRow(UITableViewCell& cell, int row)
{
    // Set as the skin gives it, even when clear; unlike rowGroundColor, no white is put in its
    // place.
    cell.setBackgroundColor(SkinManager::tableViewCellBgColor(row));
    cell.setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    cell.textLabel()->setTextColor(SkinManager::scheduleTextColor());
    cell.textLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    cell.textLabel()->setBackgroundColor(UIColor::clearColor());
}

void addSkinCheckmark(UITableViewCell& cell, std::int32_t tag)
{
    // Fixed place: x 255 to 295 and y 5 to 45, whatever the cell's width, so a row needs 45 points
    // of height to hold it.
    auto check = std::make_shared<UIImageView>(CGRectMake(255, 5, 40, 40));
    check->setTag(tag);
    check->setImage(SkinManager::checkmarkIconImage());
    cell.contentView()->addSubview(check);
}

// An empty action is not registered, since calling an empty std::function throws; that button does
// nothing on a tap. Whatever the action captures must stay valid as long as the button can be
// tapped.
std::shared_ptr<UIButton> addSkinCellButton(
    UITableViewCell& cell, CGRect frame, const std::string& title, std::function<void()> action)
{
    cell.setSelectionStyle(UITableViewCellSelectionStyle::None);
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->setBackgroundImage(SkinManager::cellBtnImage(), UIControlStateNormal);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    // The cell holds the button: the action goes with it.
    if (action)
        button->addTarget(
            button.get(), [action = std::move(action)](UIControl&) { action(); }, UIControlEventTouchUpInside);
    cell.contentView()->addSubview(button);
    return button;
}

}
