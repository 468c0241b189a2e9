/*
 * Builds the popover menu in two passes. loadView lays out the picture and table at the height for
 * no rows; viewDidLoad then asks the delegate for its row count and fits the picture, the root
 * view and the popover size to it. Titles and taps go through the same delegate pointer, so it has
 * to be set before the view loads.
 */
#include "plugins/birthday/BirthdayMenuViewController.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

namespace daymark {

namespace {

}

void BirthdayMenuViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, kWidth, heightForRows(0)));
    root->setBackgroundColor(UIColor::clearColor());
    setView(root);
    m_imgView = std::make_shared<UIImageView>(CGRectMake(0, 0, kWidth, heightForRows(0)));
    root->addSubview(m_imgView);
    // Below the picture's rounded top, clear of its bottom edge.
    m_tableVw = std::make_shared<UITableView>(CGRectMake(0, 8, kWidth, 0), UITableViewStyle::Plain);
    m_tableVw->setDataSource(this);
    m_tableVw->setDelegate(this);
    root->addSubview(m_tableVw);
}

void BirthdayMenuViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    const int rows = rowCount();
    // Three entries give 3 × 35 + 49 = 154 points; without a delegate the count is 0 and the menu
    // stays 49 points high. The height is worked out once, here, so a later change in the number
    // of entries would not resize the menu.
    const CGFloat height = heightForRows(rows);
    m_imgView->setImage(UIImage::imageNamed("birthday_menu_bg.png")->stretchableImageWithLeftCapWidth(0, kBackgroundTopCap));
    CGRect picture = m_imgView->frame();
    picture.size.height = height;
    m_imgView->setFrame(picture);
    m_contentSize = CGSizeMake(picture.size.width, height);
    CGRect root = view()->frame();
    root.size = m_contentSize;
    view()->setFrame(root);

    m_tableVw->setBackgroundColor(UIColor::clearColor());
    m_tableVw->setSeparatorColor(rgb(219, 219, 219));
    m_tableVw->setScrollEnabled(false);
    CGRect table = m_tableVw->frame();
    // The table covers just its rows: with three entries it runs from y 8 to 113, leaving 41
    // points of picture below. Scrolling is off, so a row beyond this height could not be reached.
    table.size.height = rows * kRowHeight;
    m_tableVw->setFrame(table);
    m_tableVw->reloadData();
}

int BirthdayMenuViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return rowCount(); }

CGFloat BirthdayMenuViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

std::shared_ptr<UITableViewCell> BirthdayMenuViewController::tableViewCellForRowAtIndexPath(
    UITableView&, const NSIndexPath& indexPath)
{
    // Rebuilt each time: the entries are few and their titles may change.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "birthday menu cell");
    cell->setBackgroundColor(UIColor::clearColor());
    cell->contentView()->setBackgroundColor(UIColor::clearColor());
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    auto& label = *cell->textLabel();
    label.setText(m_delegate ? m_delegate->menuTitleForRow(indexPath.row) : std::string());
    label.setTextAlignment(UITextAlignment::Left);
    label.setTextColor(indexPath.row == 0 ? rgb(91, 189, 188) : UIColor::whiteColor());
    label.setFont(UIFont::boldSystemFontOfSize(15));
    label.setBackgroundColor(UIColor::clearColor());
    return cell;
}

void BirthdayMenuViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // Deselecting comes first, so that this method needs nothing from the table or the menu once
    // the delegate has acted.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (m_delegate)
        m_delegate->didSelectMenuAtRow(indexPath.row);
}

}
