/*
 * Offers the import sources as table rows and gathers the candidates for the checklist. Each row
 * is a button whose tag is its row: row 0 starts a worker thread that reads the address book, the
 * others push an empty checklist. The worker holds the screen weakly and hands the progress alert
 * and its result to the main thread. m_importing is set from the tap until the result arrives; it
 * blocks a second import and tells the destructor whether an alert may need closing.
 */
#include "plugins/birthday/BirthdayImportViewController.h"

#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/birthday/AlertMessageManager.h"
#include "plugins/birthday/BirthdayColors.h"
#include "plugins/birthday/BirthdayDataManager.h"
#include "plugins/birthday/BirthdayImportListViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "shell/NavHeaderView.h"

namespace daymark {
namespace {

struct Source {
    const char* icon;
    const char* key;
};

// The order is the row order and so the button tags. onButtonTouchUp takes tag 0 as the address
// book, so that entry has to stay first. An entry short of kRowCount would leave null strings in
// the last row.
constexpr Source kSources[BirthdayImportViewController::kRowCount] = {
    { "birthday_import_bycontacts.png", "Birthday_Import_ByContact" },
    { "birthday_import_byDaymark.png", "Birthday_Import_ByDaymark" },
    { "birthday_import_byrenren.png", "Birthday_Import_ByRenren" },
    { "birthday_import_bysina.png", "Birthday_Import_BySina" },
};

}

BirthdayImportViewController::BirthdayImportViewController() { setNav_Header_Type(NavHeaderView::Birthday); }

BirthdayImportViewController::~BirthdayImportViewController()
{
    // The alert of an import still running goes with the screen.
    if (m_importing)
        dismissProgress();
}

void BirthdayImportViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<BirthdayImportViewController>(); });
}

void BirthdayImportViewController::loadView()
{
    UINavViewController::loadView();
    auto table = addNavTable(kTableFrame);
    table->setScrollEnabled(false);
    m_logoImageView = std::make_shared<UIImageView>(CGRectMake(120, 270, 80, 80));
    view()->addSubview(m_logoImageView);
}

void BirthdayImportViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Birthday_Import_Type", ""));
    // The table is made exactly as high as its rows, which fits with scrolling being off.
    setTableViewHeight(kRowCount * static_cast<std::int32_t>(kRowHeight));
    m_logoImageView->setImage(UIImage::imageNamed("birthday_import_logo.png"));
}

int BirthdayImportViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return kRowCount; }

CGFloat BirthdayImportViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> BirthdayImportViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, "import type cell");
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    // A copy: each removal changes the list.
    const auto old = cell->contentView()->subviews();
    // A reused cell still holds the button of its earlier row; without this the buttons would pile
    // up.
    for (const auto& view : old)
        view->removeFromSuperview();
    const int row = indexPath.row;
    // A row out of range gets an empty cell instead of an index past kSources and m_rowButtons.
    if (row < 0 || row >= kRowCount)
        return cell;

    // The button covers the whole cell, so it takes the tap and shows the highlight in place of
    // the cell.
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 320, kRowHeight));
    button->setBackgroundColor(UIColor::whiteColor());
    button->setBackgroundImage(UIImage::imageNamed("birthday_import_cell_bg_hl.jpg"), UIControlStateHighlighted);
    button->setTag(row);
    auto icon = std::make_shared<UIImageView>(CGRectMake(10, 11, 23, 23));
    icon->setImage(UIImage::imageNamed(kSources[row].icon));
    button->addSubview(icon);
    auto label = std::make_shared<UILabel>(CGRectMake(50, 0, 240, kRowHeight));
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setTextColor(birthdaySlateColor());
    label->setShadowColor(UIColor::colorWithWhite(1, 0.75));
    label->setShadowOffset(CGSizeMake(0, 1));
    label->setText(NSLocalizedString(kSources[row].key, ""));
    button->addSubview(label);
    // The button can be held elsewhere after the screen is gone. The handler then finds no screen
    // and does nothing, where a plain this would dangle.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    button->addTarget(this, [weak](UIControl& sender) {
        if (auto self = std::static_pointer_cast<BirthdayImportViewController>(weak.lock()))
            self->onButtonTouchUp(sender.tag());
    }, UIControlEventTouchUpInside);
    cell->contentView()->addSubview(button);
    m_rowButtons[row] = button;
    return cell;
}

// Null for a row out of range and also for one whose cell has not been built yet. After a rebuild
// it is the newest button.
std::shared_ptr<UIButton> BirthdayImportViewController::rowButton(int row) const
{
    return row >= 0 && row < kRowCount ? m_rowButtons[row] : nullptr;
}

void BirthdayImportViewController::onButtonTouchUp(int tag)
{
    if (tag == 0)
        importBirthdayFromAddressBook();
    else
        pushChecklist({});
}

void BirthdayImportViewController::importBirthdayFromAddressBook()
{
    // The alert covers the screen while a worker runs; this guards the
    // moment before it shows.
    if (m_importing)
        return;
    // Set before the thread starts, so a second tap already sees it. Only
    // importBirthdayFromAddressBookThreadDidFinish clears it.
    m_importing = true;
    // Created at the first import and kept for later ones. The worker gets its own share, so the
    // manager outlives a screen that is closed meanwhile.
    if (!m_pluginDataManager)
        m_pluginDataManager = std::make_shared<PluginDataManager>();
    std::weak_ptr<BirthdayImportViewController> weak
        = std::static_pointer_cast<BirthdayImportViewController>(shared_from_this());
    NSThread::detachNewThread(
        [weak, manager = m_pluginDataManager] { importBirthdayFromAddressBookThread(weak, manager); },
        "birthday import");
}

// Runs on the worker and is static, so it has no this to touch by mistake. The screen is locked
// only inside the main thread blocks; the worker therefore never keeps it alive, and if it is gone
// the result is dropped.
void BirthdayImportViewController::importBirthdayFromAddressBookThread(
    std::weak_ptr<BirthdayImportViewController> screen, std::shared_ptr<PluginDataManager> manager)
{
    performOnMainThread([screen] {
        if (auto self = screen.lock())
            self->importBirthdayFromAddressBookThreadWillStart();
    }, true);
    BirthdayList candidates = manager->importBirthdayFromAddressBook2();
    // The duplicate test reads the stored birthdays as they are now, from
    // a copy of the shared list: the main thread may reload it meanwhile.
    BirthdayDataManager& stored = BirthdayDataManager::defaultBirthdayDataManager();
    stored.loadinitBirthdays();
    // Of ten contacts with four already stored, six go on to the checklist.
    BirthdayList remaining = stored.removeExistBirthdayFromArray(candidates);
    performOnMainThread([screen, remaining = std::move(remaining)] {
        if (auto self = screen.lock())
            self->importBirthdayFromAddressBookThreadDidFinish(remaining);
    }, false);
}

void BirthdayImportViewController::importBirthdayFromAddressBookThreadWillStart()
{
    if (auto* app = DaymarkAppDelegate::shared())
        app->showProgressView(kProgressText);
}

void BirthdayImportViewController::importBirthdayFromAddressBookThreadDidFinish(const BirthdayList& remaining)
{
    // The alert and the flag are cleared before either outcome, so the menu can start another
    // import and the destructor leaves later alerts alone.
    dismissProgress();
    m_importing = false;
    // Covers both an address book that gave no candidates and one whose birthdays are all stored
    // already.
    if (remaining.empty()) {
        AlertMessageManager::defaultAlertMessageManager().showConfirmAlertMessage(kNothingToImport);
        return;
    }
    pushChecklist(remaining);
}

void BirthdayImportViewController::pushChecklist(const BirthdayList& candidates)
{
    auto* navigation = navigationController();
    // Without a navigation controller the candidates are dropped.
    if (!navigation)
        return;
    auto checklist = std::make_shared<BirthdayImportListViewController>();
    // Handed over before the push, because the checklist needs its candidates before it loads.
    checklist->setBirthdayArray(candidates);
    navigation->pushViewController(checklist, true);
}

void BirthdayImportViewController::dismissProgress()
{
    if (auto* app = DaymarkAppDelegate::shared())
        app->dismissProgressView();
}

}
