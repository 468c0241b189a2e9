/*
 * Lists the skins in a table, marks the one in use and applies the one tapped. The fixed array
 * kSkinRows gives the row count, names and icons, and its order is the skin index, so a row number
 * is also the value that is stored. Choosing another skin updates the app delegate, saves the
 * index in the user defaults and raises the reload flags; the screen then closes, so its own table
 * is not reloaded.
 */
#include "shell/ThemeViewController.h"

#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"

#include <array>

namespace daymark {

namespace {

// The name is a localization key, looked up when the cell is made, and the icon an image name.
// Keep the order of the array: a saved index of 1 means the second entry, and a row put in before
// it would turn that choice into another skin.
struct SkinRow {
    const char* nameKey;
    const char* icon;
};

// Row r is skin index r.
constexpr std::array<SkinRow, 3> kSkinRows { {
    { "White default", "skin_white_icon.png" },
    { "Coffee lounge", "skin_brown_icon.png" },
    { "Pink cute", "skin_pink_icon.png" },
} };

}

ThemeViewController::~ThemeViewController()
{
    // Done while this class is still whole: once this destructor has ended, virtual calls on the
    // object no longer reach the row methods below.
    detachNavTable();
}

void ThemeViewController::loadView()
{
    loadRootView();
    addNavTable(tableFrameFrom(NavHeaderView::height));
}

void ThemeViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Skin select", ""));
}

int ThemeViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return int(kSkinRows.size());
}

CGFloat ThemeViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> ThemeViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, kCellIdentifier);
    // A reused cell may still carry the check mark of another row.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews())) {
        // The image view is spared as well as the text label, because the row shows its skin's
        // icon there. The loop walks a copy, so removals do not disturb it.
        if (sub != cell->textLabel() && sub != cell->imageView())
            sub->removeFromSuperview();
    }
    const int row = indexPath.row;
    styleSkinTextRow(*cell, row);
    if (row == SkinManager::skinIndex())
        addSkinCheckmark(*cell, kCheckmarkTag);
    // Guards the array index: rows 0 to 2 get a name and an icon, any other keeps what the cell
    // came with.
    if (row >= 0 && row < int(kSkinRows.size())) {
        cell->imageView()->setImage(UIImage::imageNamed(kSkinRows[row].icon));
        cell->textLabel()->setText(NSLocalizedString(kSkinRows[row].nameKey, ""));
    }
    return cell;
}

void ThemeViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, false);
    auto* app = DaymarkAppDelegate::shared();
    const int row = indexPath.row;
    // A tap on the skin already in use, or one without an app delegate, stores nothing and only
    // closes the screen. With index 0 in use, a tap on row 2 sets and saves 2 and raises all six
    // flags.
    if (app && row != app->skinIndex() && row >= 0 && row < int(kSkinRows.size())) {
        // The new index is in place before any flag asks for a reload.
        app->setSkinIndex(row);
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setInteger(row, "skin_index");
        defaults.synchronize();
        app->setShouldReloadThemeListView(true);
        app->setShouldReloadThemeMonthView(true);
        app->setShouldReloadThemeDayView(true);
        app->setShouldReloadThemeWeekView(true);
        app->setShouldReloadThemeNavView(true);
        app->setShouldReloadThemeSettingsView(true);
    }
    // Last on purpose: the pop may release this screen, so touch no member after it.
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
