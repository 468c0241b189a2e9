/*
 * Runs the festival pack table and the downloads started from it. loadAllFestivals reads the
 * installed packs and starts a background fetch, whose result applyCatalogue puts on the screen
 * from the main thread. Cells get fresh controls whenever the table asks for them, so lasting
 * state lives in the pack lists, the registry and two download maps, not in a row. The maps lead
 * from a download's ID to a pack name for incoming events, and from the name to the ID for drawing
 * rows. Leaving through back stores the visible boxes before the calendar views refresh.
 */
#include "plugins/festival/FestivalSettingViewController.h"

#include "Library/CalendarLib/FestivalRecords.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIProgressView.h"
#include "plugins/festival/FestivalDataManager.h"
#include "plugins/festival/FestivalDownloadManager.h"
#include "plugins/festival/FestivalFactory.h"
#include "shell/LoadFailureLabel.h"
#include "shell/NavHeaderView.h"

#include <algorithm>
#include <utility>

namespace daymark {

namespace {

// Each control's tag is its base plus the row, so row 2 has 1002, 2002 and 3002. The ranges stay
// apart for fewer than 1000 rows.
constexpr std::int32_t kCheckBoxTag = 1000;
constexpr std::int32_t kDownloadButtonTag = 2000;
constexpr std::int32_t kProgressTag = 3000;

// An absent name reads as the empty string, so names can serve as map keys and label text without
// a check.
std::string nameOf(const FestivalCategory& festival) { return festival.name.value_or(""); }

}

// The reuse identifier must be the one tableViewCellForRowAtIndexPath dequeues with, or no cell
// would be found again.
FestivalSettingCell::FestivalSettingCell()
    : UITableViewCell(UITableViewCellStyle::Default, FestivalSettingViewController::kCellId)
{
}

void FestivalSettingViewController::registerScreen()
{
    // The screen has to be owned by a shared_ptr, because weakScreen calls shared_from_this.
    ViewControllerRegistry::shared().registerClass(
        "FestivalSettingViewController", [] { return std::make_shared<FestivalSettingViewController>(); });
}

FestivalSettingViewController::FestivalSettingViewController() = default;

// Takes this screen out of the objects that were given it as a delegate, so that none of them
// calls into a destroyed object.
FestivalSettingViewController::~FestivalSettingViewController()
{
    FestivalDownloadManager::defaultManager().clearFileDownloadDelegate(this);
    // The not-stored alert is missing from this list because showNotStored creates it without a
    // delegate.
    for (const auto& alert : { m_deleteAlert.lock(), m_failureAlert.lock() }) {
        if (alert)
            alert->setDelegate(nullptr);
    }
    if (auto table = navTableVw()) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
        for (const auto& cell : table->visibleCells()) {
            if (auto row = std::dynamic_pointer_cast<FestivalSettingCell>(cell); row && row->checkBox)
                row->checkBox->setCheckboxDelegate(nullptr);
        }
    }
}

void FestivalSettingViewController::loadView()
{
    UINavViewController::loadView();
    auto table = addNavTable(tableFrame);
    table->setBackgroundColor(UIColor::clearColor());
    // In the names' colour, on the screen's light ground.
    m_catalogueFailureLbl = std::make_shared<LoadFailureLabel>(CGRect { { 20, 0 }, { 280, 60 } }, rgb(151, 90, 103));
    // The label's y of 0 is provisional; placeCatalogueFailure moves it below the table whenever
    // the table's height is fitted.
    view()->addSubview(m_catalogueFailureLbl);
}

void FestivalSettingViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle("节日设置");
    if (auto header = headerVw())
        header->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("festival_header_bg.jpg")));
}

void FestivalSettingViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // Has to be cleared before the load: back sets it, and applyCatalogue drops its result while
    // it is set.
    m_left = false;
    // The reload that follows shows the installed packs straight away; the offered ones join when
    // the catalogue arrives.
    loadAllFestivals();
    if (auto table = navTableVw())
        table->reloadData();
}

// Starts the whole screen state over, on the main thread. The offered list and the download maps
// stay empty until applyCatalogue fills them again, so a running download is not lost, only
// unknown to the screen for that time.
void FestivalSettingViewController::loadAllFestivals()
{
    m_installedFestivals = FestivalDataManager::listAllInstalledFestival();
    m_unInstalledFestivals.clear();
    m_updateFestivals.clear();
    m_downloadMap.clear();
    m_festivalMap.clear();
    m_catalogueLoaded = false;
    if (m_catalogueFailureLbl)
        m_catalogueFailureLbl->clearFailure();
    fitTableHeight();
    // Counted up before the thread starts, and captured by value. If load 1 is still fetching when
    // load 2 begins, the member is 2 and the result carrying 1 is dropped.
    const std::uint64_t generation = ++m_generation;
    // The thread gets a weak pointer only, so a slow fetch does not keep a closed screen alive.
    startTrackedThread("festival catalogue", [weak = weakScreen(), generation] { loadUnInstallFestival(weak, generation); });
}

void FestivalSettingViewController::loadUnInstallFestival(
    std::weak_ptr<FestivalSettingViewController> screen, std::uint64_t generation)
{
    // Built here in locals; only the main thread touches the screen.
    Catalogue catalogue;
    auto offered = FestivalFactory::fetchCatalogue();
    catalogue.reached = offered.reached;
    catalogue.transportKey = offered.transportKey;
    for (auto& entry : offered.festivals) {
        // Packs are matched by name, not by ID. An entry with no installed namesake is offered,
        // one with a greater version string is an update, and one with an equal version goes into
        // neither list. An absent version counts as the empty string, below any other.
        const auto installed = FestivalDataManager::festivalWithFestivalName(nameOf(*entry));
        if (!installed)
            catalogue.unInstalled.push_back(std::move(entry));
        else if (installed->version.value_or("") < entry->version.value_or(""))
            catalogue.updates.push_back(std::move(entry));
    }
    // The lambda is mutable so that the lists can be moved out of it. The screen is locked only on
    // the main thread, and if it is gone by then the result is discarded.
    performOnMainThread(
        [screen = std::move(screen), generation, catalogue = std::move(catalogue)]() mutable {
            if (auto self = screen.lock())
                self->applyCatalogue(generation, std::move(catalogue));
        },
        false);
}

void FestivalSettingViewController::applyCatalogue(std::uint64_t generation, Catalogue catalogue)
{
    // Checked before anything is changed: a newer load has its own result coming, and a screen
    // that was left must not be filled again.
    if (generation != m_generation || m_left)
        return;
    m_unInstalledFestivals = std::move(catalogue.unInstalled);
    m_updateFestivals = std::move(catalogue.updates);
    // The running downloads belong to the main thread, so they are looked
    // up here.
    FestivalDownloadManager& manager = FestivalDownloadManager::defaultManager();
    // Refills both maps, which loadAllFestivals emptied, so a download begun before the reload
    // still shows as running in showOfferedRow and its events still find a name.
    for (const auto& entry : m_unInstalledFestivals) {
        if (auto running = manager.downloaderWithFestival(*entry)) {
            m_downloadMap[running->ID()] = nameOf(*entry);
            m_festivalMap[nameOf(*entry)] = running->ID();
        }
    }
    // Comes after the check at the top, so a late result cannot take the slot back once back has
    // cleared it.
    manager.setFileDownloadDelegate(this);
    m_catalogueLoaded = true;
    // Without the catalogue the list holds only what is installed; the
    // user is told why nothing is offered.
    if (!catalogue.reached && m_catalogueFailureLbl)
        m_catalogueFailureLbl->showFailure("无法获取可下载的节日：" + loadFailureText(catalogue.transportKey));
    // The offered packs add rows, so the table has to be resized as well as reloaded.
    refreshFestivalList();
}

void FestivalSettingViewController::placeCatalogueFailure()
{
    auto table = navTableVw();
    if (!table || !m_catalogueFailureLbl)
        return;
    CGRect frame = m_catalogueFailureLbl->frame();
    // Ten points below the table, but no lower than lets the label end at tableBottom. With a
    // table from 48 to 208 the label starts at 218; a label 60 high never starts below 400.
    frame.origin.y = std::min<CGFloat>(table->frame().origin.y + table->frame().size.height + 10, tableBottom - frame.size.height);
    m_catalogueFailureLbl->setFrame(frame);
}

void FestivalSettingViewController::refreshFestivalList()
{
    fitTableHeight();
    if (auto table = navTableVw())
        table->reloadData();
}

// Makes the table as tall as its rows need, up to tableBottom. With its top at 48, three rows give
// 3 * 45 + 25 = 160 and end at 208, which fits; nine give 430 and would end at 478, so the height
// becomes 460 - 48 = 412. The failure label is placed last because it follows the table's lower
// edge.
void FestivalSettingViewController::fitTableHeight()
{
    auto table = navTableVw();
    if (!table)
        return;
    const auto rows = static_cast<CGFloat>(m_installedFestivals.size() + m_unInstalledFestivals.size());
    const CGFloat height = rows * rowHeight + 25;
    const CGFloat top = table->frame().origin.y;
    setTableViewHeight(static_cast<std::int32_t>(top + height < tableBottom ? height : tableBottom - top));
    placeCatalogueFailure();
}

int FestivalSettingViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    // Updates add no rows of their own; they only bring out the download button on the installed
    // pack's row.
    return static_cast<int>(m_installedFestivals.size() + m_unInstalledFestivals.size());
}

CGFloat FestivalSettingViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return rowHeight;
}

CGFloat FestivalSettingViewController::tableViewHeightForHeaderInSection(UITableView&, int) { return headerHeight; }

std::shared_ptr<UIView> FestivalSettingViewController::tableViewViewForHeaderInSection(UITableView&, int)
{
    auto header = std::make_shared<UIImageView>(CGRect { { 0, 0 }, { 320, headerHeight } });
    header->setImage(UIImage::imageNamed("festival_setting_description.png"));
    auto label = std::make_shared<UILabel>(CGRect { { 0, 0 }, { 320, 29 } });
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(kHeaderText);
    label->setFont(UIFont::boldSystemFontOfSize(14));
    label->setTextColor(rgb(142, 94, 106));
    label->setShadowColor(UIColor::whiteColor());
    label->setShadowOffset({ 0, 1 });
    header->addSubview(label);
    return header;
}

std::shared_ptr<UITableViewCell> FestivalSettingViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<FestivalSettingCell>(tableView.dequeueReusableCellWithIdentifier(kCellId));
    if (!cell)
        cell = std::make_shared<FestivalSettingCell>();
    // The list is copied first, since removing a view changes the list it came from. A reused cell
    // would otherwise keep the previous row's controls under the new ones.
    const auto subviews = cell->contentView()->subviews();
    for (const auto& view : subviews)
        view->removeFromSuperview();
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->setBackgroundColor(UIColor::clearColor());
    cell->contentView()->setBackgroundColor(UIColor::clearColor());
    // Cleared before the range check, so a cell returned early carries no pack and handlers pass
    // over it. The delete button is reset because only some rows get a new one, and an old one
    // would be added back below.
    cell->festival = nullptr;
    cell->deleteButton = nullptr;

    const int row = indexPath.row;
    const auto installedCount = static_cast<int>(m_installedFestivals.size());
    const bool installed = row < installedCount;
    // Offered rows follow the installed ones, so with three installed packs row 4 is index 1 of
    // the offered list.
    const std::size_t index = static_cast<std::size_t>(installed ? row : row - installedCount);
    const auto& list = installed ? m_installedFestivals : m_unInstalledFestivals;
    // A row outside the lists gives a blank cell instead of an access past the end.
    if (row < 0 || index >= list.size())
        return cell;
    cell->festival = list[index];
    cell->installed = installed;
    // Has to run first: the two functions after it adjust the controls it creates.
    addControls(*cell, row);
    if (installed)
        showInstalledRow(*cell);
    else
        showOfferedRow(*cell);
    for (const auto& view : std::initializer_list<std::shared_ptr<UIView>> {
             cell->nameLabel, cell->checkBox, cell->progressView, cell->downloadButton })
        cell->contentView()->addSubview(view);
    if (cell->deleteButton)
        cell->contentView()->addSubview(cell->deleteButton);
    return cell;
}

// Creates the controls both kinds of row share, in the installed layout; showInstalledRow and
// showOfferedRow then hide, move or relabel them. Needs cell.festival to be set.
void FestivalSettingViewController::addControls(FestivalSettingCell& cell, int row)
{
    const FestivalCategory& festival = *cell.festival;
    auto name = std::make_shared<UILabel>(CGRect { { 10, 10 }, { 200, 24 } });
    name->setBackgroundColor(UIColor::clearColor());
    name->setFont(UIFont::boldSystemFontOfSize(14));
    name->setTextColor(rgb(151, 90, 103));
    name->setShadowColor(UIColor::whiteColor());
    name->setShadowOffset({ 0, 1 });
    name->setText(nameOf(festival));
    cell.nameLabel = name;

    auto box = std::make_shared<UICheckBox>(CGPoint { 270, 10 });
    box->setCheckedImage(UIImage::imageNamed("festival_checkbox_checked.png"));
    box->setUnCheckedImage(UIImage::imageNamed("festival_checkbox_unchecked.png"));
    box->setCheckboxDelegate(this);
    box->setTag(kCheckBoxTag + row);
    // The state comes from the pack in the list, which is why storeChecked keeps that copy in step
    // with the registry.
    box->setChecked(festival.showInCalendar);
    cell.checkBox = box;

    auto bar = std::make_shared<UIProgressView>(UIProgressViewStyle::Default);
    bar->setFrame({ { 100, 17 }, { 100, 10 } });
    bar->setTag(kProgressTag + row);
    cell.progressView = bar;

    auto button = std::make_shared<UIButton>(CGRect { { 200, 6 }, { 54, 27 } });
    button->setBackgroundImage(UIImage::imageNamed("festival_download_btn.png"), UIControlStateNormal);
    button->setTitleColor(rgb(151, 90, 103), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    // "正在下载" is wider than the 54-point button at 14 points.
    button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    button->titleLabel()->setMinimumFontSize(10);
    button->setTitle(kDownload, UIControlStateNormal);
    button->setTag(kDownloadButtonTag + row);
    // The cell owns the button and the button owns this handler, so a strong pointer to the cell
    // would be a cycle that keeps all three alive.
    std::weak_ptr<FestivalSettingCell> weakCell = std::static_pointer_cast<FestivalSettingCell>(cell.shared_from_this());
    button->addTarget(&cell, [weakSelf = weakScreen(), weakCell](UIControl&) {
        auto self = weakSelf.lock();
        auto target = weakCell.lock();
        if (self && target)
            self->downloadFestivalData(*target);
    }, UIControlEventTouchUpInside);
    cell.downloadButton = button;
}

void FestivalSettingViewController::showInstalledRow(FestivalSettingCell& cell)
{
    const FestivalCategory& festival = *cell.festival;
    cell.progressView->setHidden(true);
    cell.downloadButton->setHidden(!updateFor(festival));
    // Packs with IDs below 4 stop here, without a delete button and with the name still at x 10.
    // For the others the name moves to x 40, clear of the button that spans 5 to 30.
    if (festival.ID < firstRemovableId)
        return;
    cell.nameLabel->setFrame({ { 40, 10 }, { 200, 24 } });
    auto remove = std::make_shared<UIButton>(CGRect { { 5, 10 }, { 25, 25 } });
    remove->setImage(UIImage::imageNamed("festival_delete_festival.png"), UIControlStateNormal);
    remove->setTag(static_cast<std::int32_t>(festival.ID));
    // The ID is captured by value, so the handler depends on neither the cell nor the button's
    // tag.
    remove->addTarget(&cell, [weakSelf = weakScreen(), id = festival.ID](UIControl&) {
        if (auto self = weakSelf.lock())
            self->rermoveFestival(id);
    }, UIControlEventTouchUpInside);
    cell.deleteButton = remove;
}

// A pack that is not installed has no calendar choice to make, so its box is hidden and the
// download button moves right into the free space. The running state is read from m_festivalMap,
// so a row that scrolls away and returns is drawn as downloading again.
void FestivalSettingViewController::showOfferedRow(FestivalSettingCell& cell)
{
    cell.checkBox->setHidden(true);
    cell.downloadButton->setFrame({ { 240, 6 }, { 54, 27 } });
    const bool downloading = m_festivalMap.count(nameOf(*cell.festival)) > 0;
    cell.progressView->setHidden(!downloading);
    cell.downloadButton->setEnabled(!downloading);
    if (downloading)
        cell.downloadButton->setTitle(kDownloading, UIControlStateNormal);
}

// For handlers and threads that may outlive the screen. It needs a shared owner, so it cannot be
// used in the constructor or destructor.
std::weak_ptr<FestivalSettingViewController> FestivalSettingViewController::weakScreen()
{
    return std::static_pointer_cast<FestivalSettingViewController>(shared_from_this());
}

void FestivalSettingViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<FestivalSettingCell>(tableView.cellForRowAtIndexPath(indexPath));
    // A tap on an offered row does nothing, as its box is hidden and the registry holds no choice
    // for it.
    if (!cell || !cell->installed || !cell->festival || !cell->checkBox)
        return;
    // A row tap counts as a tap on its box and is stored at once, so that
    // a row flipped and then scrolled away keeps its state.
    cell->checkBox->setChecked(!cell->checkBox->isChecked());
    storeCheckedOf(*cell);
}

// Looks by name rather than by row number, because a reload may have moved the pack since its
// download began. The first visible match is returned.
std::shared_ptr<FestivalSettingCell> FestivalSettingViewController::cellForFestival(const std::string& name) const
{
    auto table = navTableVw();
    if (!table)
        return nullptr;
    for (const auto& visible : table->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<FestivalSettingCell>(visible);
        if (cell && cell->festival && nameOf(*cell->festival) == name)
            return cell;
    }
    return nullptr;
}

// Returns the entry held in m_updateFestivals itself, not a copy, so a change made by the caller
// shows in that list. Null means the installed pack has no newer version on offer.
std::shared_ptr<FestivalCategory> FestivalSettingViewController::updateFor(const FestivalCategory& installed) const
{
    for (const auto& update : m_updateFestivals) {
        if (update->name == installed.name)
            return update;
    }
    return nullptr;
}

// Writes the registry first and the in-memory pack only on success, so the two agree after a
// refusal. The pack is updated by ID so that a row built later shows the right box.
bool FestivalSettingViewController::storeChecked(const FestivalCategory& festival, bool checked)
{
    const bool stored = checked ? FestivalDataManager::showFestivalCategoryInCalendar(festival)
                                : FestivalDataManager::hideFestivalCategoryInCalendar(festival);
    if (!stored)
        return false;
    for (const auto& pack : m_installedFestivals) {
        if (pack->ID == festival.ID)
            pack->showInCalendar = checked;
    }
    return true;
}

// Expects the box to hold the new choice already; on failure, inverting it brings back the former
// state.
void FestivalSettingViewController::storeCheckedOf(FestivalSettingCell& cell)
{
    const bool checked = cell.checkBox->isChecked();
    if (storeChecked(*cell.festival, checked))
        return;
    // The box shows what the registry holds, and the user is told.
    cell.checkBox->setChecked(!checked);
    showNotStored(kNotStoredMessage);
}

void FestivalSettingViewController::showNotStored(const char* message)
{
    // One alert at a time: back may fail to store several packs in a row, and the user should not
    // have to dismiss one alert for each.
    if (auto shown = m_notStoredAlert.lock(); shown && shown->isVisible())
        return;
    auto alert = UIAlertView::initWithTitle(kNotStoredTitle, message, nullptr, "确定");
    m_notStoredAlert = alert;
    alert->show();
}

void FestivalSettingViewController::downloadFestivalData(FestivalSettingCell& cell)
{
    if (!cell.festival)
        return;
    std::shared_ptr<FestivalCategory> entry;
    if (cell.installed) {
        // An update rewrites the installed pack's registry row.
        entry = updateFor(*cell.festival);
        if (!entry)
            return;
        // Entry and installed pack were paired by name, so their IDs may differ; the installed one
        // replaces the catalogue's before the download starts.
        entry->ID = cell.festival->ID;
    } else {
        entry = cell.festival;
    }
    if (cell.progressView)
        cell.progressView->setHidden(false);
    auto download = FestivalDownloadManager::defaultManager().downloadFestival(entry, this);
    if (!download)
        return;
    // Both maps are written together here and erased together in forgetDownload, so they describe
    // the same downloads.
    m_downloadMap[download->ID()] = nameOf(*entry);
    m_festivalMap[nameOf(*entry)] = download->ID();
    if (cell.downloadButton) {
        cell.downloadButton->setTitle(kDownloading, UIControlStateNormal);
        cell.downloadButton->setEnabled(false);
    }
}

// An unknown download gives the empty string, which the event handlers take to mean that there is
// no row to change.
std::string FestivalSettingViewController::nameOfDownload(const FileDownloader& downloader) const
{
    auto found = m_downloadMap.find(downloader.ID());
    return found == m_downloadMap.end() ? std::string() : found->second;
}

void FestivalSettingViewController::forgetDownload(const FileDownloader& downloader)
{
    auto found = m_downloadMap.find(downloader.ID());
    if (found == m_downloadMap.end())
        return;
    // The name is read from the m_downloadMap entry, so that entry has to be erased last.
    m_festivalMap.erase(found->second);
    m_downloadMap.erase(found);
}

void FestivalSettingViewController::downloaderDownloadProgress(FileDownloader& downloader, float progress)
{
    const std::string name = nameOfDownload(downloader);
    if (name.empty())
        return;
    // The last tenth is the install's.
    if (auto cell = cellForFestival(name); cell && cell->progressView)
        cell->progressView->setProgress(progress * 9 / 10);
}

// Marks the row as installing, then leaves a full reload to the main loop. That reload reads the
// installed packs again and starts a new catalogue step, which moves the pack out of the offered
// rows.
void FestivalSettingViewController::downloaderDidFinishedDownloadWithSavedFile(FileDownloader& downloader, const std::string&)
{
    const std::string name = nameOfDownload(downloader);
    if (auto cell = name.empty() ? nullptr : cellForFestival(name)) {
        if (cell->progressView)
            cell->progressView->setProgress(0.9f);
        if (cell->downloadButton)
            cell->downloadButton->setTitle(kInstalling, UIControlStateNormal);
    }
    // After this callback has returned, and with it the manager's removal
    // of the finished download.
    RunLoop::main().post([weak = weakScreen()] {
        // The user may have left or closed the screen before this runs, and then there is nothing
        // to reload.
        auto self = weak.lock();
        if (!self || self->m_left)
            return;
        self->loadAllFestivals();
        if (auto table = self->navTableVw())
            table->reloadData();
    });
    // Must follow the name lookup above, which depends on the entry removed here.
    forgetDownload(downloader);
}

void FestivalSettingViewController::downloaderFailedWithReason(FileDownloader& downloader, const std::string& reason)
{
    // Tells a pack that arrived but could not be stored from a failed transfer, since the user has
    // to free space in the first case and simply retry in the second.
    const bool notStored = reason == FileDownloader::kNotStoredReason;
    auto alert = UIAlertView::initWithTitle(
        notStored ? kNotInstalledTitle : "提示", notStored ? kNotInstalledMessage : kFailedMessage, this, "确定");
    // Remembered so that the destructor can detach it. Its dismissal reaches
    // alertViewDidDismissWithButtonIndex too, which recognises the delete question by its own
    // pointer.
    m_failureAlert = alert;
    alert->show();
    const std::string name = nameOfDownload(downloader);
    if (auto cell = name.empty() ? nullptr : cellForFestival(name); cell && cell->downloadButton)
        cell->downloadButton->setTitle(kDownload, UIControlStateNormal);
    forgetDownload(downloader);
}

// Finds the row by the identity of the box, and stores its current state as the new choice. Boxes
// on rows that are not installed are ignored.
void FestivalSettingViewController::checkboxWasSelected(UICheckBox& sender)
{
    auto table = navTableVw();
    if (!table)
        return;
    for (const auto& visible : table->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<FestivalSettingCell>(visible);
        if (cell && cell->checkBox.get() == &sender && cell->installed && cell->festival) {
            storeCheckedOf(*cell);
            return;
        }
    }
}

// Only asks the question; the removal happens when the alert is dismissed. The ID waits in
// m_toDeleteCategory until then, and IDs below 4 are refused even if a caller passes one.
void FestivalSettingViewController::rermoveFestival(std::int64_t festivalId)
{
    if (festivalId < firstRemovableId)
        return;
    m_toDeleteCategory = festivalId;
    auto alert = UIAlertView::initWithTitle("提示", kDeleteQuestion, this, "取消", { "确定" });
    m_deleteAlert = alert;
    alert->show();
}

void FestivalSettingViewController::alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex)
{
    const bool removal = m_deleteAlert.lock().get() == &alertView;
    // Button 0 is cancel and button 1 confirms. The ID is tested again, so the idle value 0 can
    // never lead to a removal.
    if (removal && buttonIndex == 1 && m_toDeleteCategory >= firstRemovableId) {
        // The registry row goes, the pool lets go of the file, the file goes;
        // a registry that cannot be written keeps both, and the user is told.
        if (!FestivalDataManager::removeFestival(static_cast<std::int32_t>(m_toDeleteCategory)))
            showNotStored(kNotRemovedMessage);
        // Runs after a failed removal as well, so the table shows what the registry really holds.
        loadAllFestivals();
        if (auto table = navTableVw())
            table->reloadData();
    }
    m_toDeleteCategory = 0;
}

void FestivalSettingViewController::back(UIControl* sender)
{
    // Disabled while the choices are being stored, so a second tap does not start the work again.
    // The sender may be null.
    if (sender)
        sender->setEnabled(false);
    FestivalDownloadManager::defaultManager().clearFileDownloadDelegate(this);
    // From here on a late catalogue result or a posted reload is dropped.
    m_left = true;
    // Covers the rows on screen; a row that has scrolled away was stored when it was tapped.
    // storeChecked changes flags in this list but not its size, so the loop stays valid.
    for (const auto& pack : m_installedFestivals) {
        auto cell = cellForFestival(nameOf(*pack));
        if (cell && cell->installed && cell->checkBox && !storeChecked(*pack, cell->checkBox->isChecked()))
            showNotStored(kNotStoredMessage);
    }
    // Has to follow the storing loop, so that the calendar views collect their rows with the new
    // choices.
    if (auto* app = DaymarkAppDelegate::shared())
        app->reloadAllPluginsDataOnViews();
    if (sender)
        sender->setEnabled(true);
    // Done last, since popping may release the navigation controller's hold on this screen.
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
