/*
 * Lays out the colours of kColors as buttons in table rows and returns the tapped one to the
 * parent screen. A button's number, five times its row plus its column, is its index in kColors.
 * The tap handler carries that number to colorTapped, which writes the parent's calendarColor and
 * then pops the palette.
 */
#include "accounts/ColorPaletteViewController.h"

#include "accounts/CalendarManagerViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/TableCells.h"

#include <string>

namespace daymark {

ColorPaletteViewController::~ColorPaletteViewController()
{
    detachNavTable();
}

void ColorPaletteViewController::loadView()
{
    loadRootView();
    addNavTable(tableFrameFrom(NavHeaderView::height));
}

void ColorPaletteViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Calendar Color", ""));
}

void ColorPaletteViewController::colorTapped(int number)
{
    if (number < 0 || static_cast<std::size_t>(number) >= kColors.size())
        return;
    // The pop below still happens when the parent is already gone; the choice is then dropped.
    if (auto parent = m_parent.lock())
        parent->calendarColor = std::string(kColors[static_cast<std::size_t>(number)]);
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

int ColorPaletteViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return kRows; }

CGFloat ColorPaletteViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

std::shared_ptr<UITableViewCell> ColorPaletteViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, "Color Palette Cell");
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    // A reused cell would otherwise keep its earlier buttons beneath the new ones.
    clearCellContent(*cell);
    // The handlers hold the screen weakly, so a button does not keep the palette alive, and a tap
    // after it is gone does nothing.
    std::weak_ptr<UIViewController> self = weak_from_this();
    for (int column = 0; column < kColumns; ++column) {
        const int number = kColumns * indexPath.row + column;
        // Row 4 starts at 20, the last of the 21 colours; column 1 gives 21, so that row ends
        // after one button.
        if (number < 0 || static_cast<std::size_t>(number) >= kColors.size())
            break;
        auto button = std::make_shared<UIButton>(CGRectMake(35 + 55 * column, 15, kButtonSize, kButtonSize));
        button->setBackgroundColor(CalendarManagerViewController::newColor(std::string(kColors[std::size_t(number)])));
        button->setTag(number);
        button->addTarget(button.get(), [self, number](UIControl&) {
            if (auto palette = std::dynamic_pointer_cast<ColorPaletteViewController>(self.lock()))
                palette->colorTapped(number);
        }, UIControlEventTouchUpInside);
        cell->contentView()->addSubview(button);
    }
    return cell;
}

}
