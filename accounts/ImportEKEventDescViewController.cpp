/*
 * Shows a fixed text about importing device calendars above a one-row table that opens the import
 * screen. loadView builds the text view and the table, and viewDidLoad colours them from the
 * current skin. The table asks for its row through tableViewCellForRowAtIndexPath, and both forms
 * of that row, skinned button and plain label, end in showImportEKEventView. That step finds the
 * next screen by name, so both screens must have been registered before.
 */
#include "accounts/ImportEKEventDescViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextView.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"

namespace daymark {

namespace {

constexpr CGFloat kDescTop = NavHeaderView::height + 10;
constexpr CGFloat kDescHeight = 190;
// The parts stack up from the header: the text begins 10 points below it and takes 190, and
// another gap of 10 puts the table at NavHeaderView::height + 210.
constexpr CGFloat kTableTop = kDescTop + kDescHeight + 10;

constexpr const char* kDescription
    = "把手机系统日历里的事件导入为日程：选择日期范围和系统日历后点击“导入”，"
      "每个事件都会有一个准时提醒，并在下次同步时上传。\n"
      "重复的事件只导入一次；同一范围导入两次会得到两份日程。";

}

ImportEKEventDescViewController::~ImportEKEventDescViewController()
{
    detachNavTable();
}

void ImportEKEventDescViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "ImportEKEventDescViewController", [] { return std::make_shared<ImportEKEventDescViewController>(); });
}

std::shared_ptr<UIColor> ImportEKEventDescViewController::descriptionTextColor()
{
    return SkinManager::skinIndex() == SkinManager::White ? SkinManager::mainTextColor() : SkinManager::toolsContentTextColor();
}

void ImportEKEventDescViewController::loadView()
{
    auto root = loadRootView();
    m_descTextVw = std::make_shared<UITextView>(CGRectMake(10, kDescTop, 300, kDescHeight));
    m_descTextVw->setEditable(false);
    m_descTextVw->setBackgroundColor(UIColor::clearColor());
    m_descTextVw->setFont(UIFont::systemFontOfSize(15));
    m_descTextVw->setText(kDescription);
    root->addSubview(m_descTextVw);
    // The table is exactly one row high, so there is nothing to scroll to; a second row would need
    // a taller frame.
    auto table = addNavTable(CGRectMake(0, kTableTop, 320, kRowHeight));
    table->setScrollEnabled(false);
}

void ImportEKEventDescViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Import system calendar data desc", ""));
    m_descTextVw->setTextColor(descriptionTextColor());
    navTableVw()->setSeparatorColor(SkinManager::listViewSepColor());
}

void ImportEKEventDescViewController::showImportEKEventView()
{
    // This string must match the name that ImportEKEventViewController::registerScreen passes.
    // Without a navigation controller, or when the lookup gives null, nothing is pushed.
    auto screen = ViewControllerRegistry::shared().controllerWithClassName("ImportEKEventViewController");
    if (auto* navigation = navigationController(); navigation && screen)
        navigation->pushViewController(std::move(screen), true);
}

int ImportEKEventDescViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 1; }

CGFloat ImportEKEventDescViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> ImportEKEventDescViewController::tableViewCellForRowAtIndexPath(
    UITableView&, const NSIndexPath&)
{
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Begin Cell");
    const std::string title = NSLocalizedString("Begin to use", "");
    if (SkinManager::skinIndex() == SkinManager::Pink) {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // The screen holds the button through m_beginBtn, so an action holding the screen by a
        // shared pointer could keep both alive for good. The weak pointer is locked at each tap
        // and the tap does nothing once the screen is gone.
        m_beginBtn = addSkinCellButton(*cell, CGRectMake(0, 0, 320, kRowHeight), title, [weak] {
            if (auto self = std::static_pointer_cast<ImportEKEventDescViewController>(weak.lock()))
                self->showImportEKEventView();
        });
        return cell;
    }
    // Drops the button of an earlier Pink build of this row, so beginBtn() matches the row now
    // shown.
    m_beginBtn = nullptr;
    cell->setBackgroundColor(SkinManager::listViewCellBgColor());
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 320, kRowHeight));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(UITextAlignment::Center);
    label->setFont(UIFont::boldSystemFontOfSize(18));
    label->setTextColor(SkinManager::mainTextColor());
    label->setText(title);
    cell->contentView()->addSubview(label);
    return cell;
}

void ImportEKEventDescViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (SkinManager::skinIndex() == SkinManager::Pink)
        return;
    showImportEKEventView();
}

}
