/*
 * Builds the settings table, answers its taps and stores the two settings that are edited in
 * place. A row either pushes another screen, opens a web address, asks for confirmation, or
 * carries a segment or switch whose change is written to the user defaults at once and then
 * announced to the views that depend on it. The two questions share one alert path: confirm()
 * shows the alert with a tag, and the alert callbacks use that tag to start the export or the
 * cache clearing. Callbacks hold a raw pointer to this screen, so the destructor detaches them.
 */
#include "shell/SettingsViewController.h"

#include "app/DaymarkAppDelegate.h"
#include "app/StartupManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/ImageCache.h"
#include "platform/kits/OpenURL.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/AlarmSettingViewController.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/ThemeViewController.h"
#include "views/ListViewController.h"
#include "views/MasterViewController.h"
#include "views/ScheduleEditorScreen.h"

namespace daymark {

namespace {

constexpr const char* kExportMessage
    = "导出日程将会把您所有的日程、待办、生日导出到CSV（逗号分隔文件）中，导出后你可以通过邮件分享，"
      "或者用本机其他App打开进行查看或者备份，点击确定开始导出。";

// The titles are matched to the Row enumerators and not to position, so reordering the enum moves
// a title with its row. A row outside the enum gives an empty string.
std::string rowTitle(int row)
{
    switch (row) {
    case SettingsViewController::SkinRow:
        return L("Skin select");
    case SettingsViewController::FirstWeekdayRow:
        return L("Firstday of week");
    case SettingsViewController::ListOnlyDaysWithSchedulesRow:
        return "列表只显示有日程";
    case SettingsViewController::AlarmRow:
        return L("Alarm setting");
    case SettingsViewController::NoteRow:
        return L("Note setting");
    case SettingsViewController::PasswordRow:
        return L("Software startup password");
    case SettingsViewController::ExportRow:
        return "导出日程";
    case SettingsViewController::RateRow:
        return "给Daymark评分";
    case SettingsViewController::HelpRow:
        return "常见问题";
    case SettingsViewController::AboutRow:
        return L("About");
    case SettingsViewController::ClearCacheRow:
        return L("Clear feed cache data");
    default:
        return {};
    }
}

// The list screen has built its view: only then does it need telling.
bool listViewHasLoaded(DaymarkAppDelegate& app)
{
    // The list is expected as the second child of the master controller, hence the size check
    // before index 1 is used. A missing master, a shorter child list or another kind of controller
    // in that place all count as not loaded.
    MasterViewController* master = app.masterVCtrl();
    if (!master || master->viewControllers().size() < 2)
        return false;
    auto* list = dynamic_cast<ListViewController*>(master->viewControllers()[1].get());
    return list && list->hasLoadedView();
}

}

// Lets other code open this screen by its class name without including its header. The factory
// makes a new screen each time it runs, so no state is shared between two openings.
void SettingsViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<SettingsViewController>(); });
}

SettingsViewController::~SettingsViewController()
{
    // The table does not exist if the screen is destroyed before its view was loaded.
    if (navTableVw()) {
        navTableVw()->setDataSource(nullptr);
        navTableVw()->setDelegate(nullptr);
        // Controls of cells the table still holds must not call back.
        for (const auto& cell : navTableVw()->visibleCells()) {
            if (auto segment = std::dynamic_pointer_cast<CustomSegment>(cell->contentView()->viewWithTag(kSegmentTag)))
                segment->setDelegate(nullptr);
            if (auto control = std::dynamic_pointer_cast<CustomSwitch>(cell->contentView()->viewWithTag(kSwitchTag)))
                control->setDelegate(nullptr);
        }
    }
    // Only the alert made by confirm() has this screen as delegate. The weak pointer is empty once
    // that alert has gone, and then there is nothing to detach.
    if (auto alert = m_alert.lock())
        alert->setDelegate(nullptr);
    tearDownExport();
}

void SettingsViewController::loadView()
{
    loadRootView();
    addNavTable(tableFrameFrom(NavHeaderView::height));
}

void SettingsViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Settings"));
}

void SettingsViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // Both settings are read ahead of the early returns below, so the fields follow the stored
    // values on every appearance and not just after a change of theme.
    m_firstWeekday = static_cast<std::int32_t>(defaults.integerForKey(kFirstWeekdayKey));
    m_listViewOnlyShowDayshasSchedule = defaults.boolForKey(kListOnlyDaysWithSchedulesKey);
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->shouldReloadThemeSettingsView())
        return;
    if (navTableVw()) {
        navTableVw()->reloadData();
        navTableVw()->setSeparatorColor(SkinManager::tableViewSepColor());
    }
    view()->setBackgroundColor(SkinManager::contentViewBgColor());
    // The flag is lowered only after the table and background have taken the new colours. Later
    // appearances then skip the reload until the flag is raised again.
    app->setShouldReloadThemeSettingsView(false);
}

int SettingsViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    // Must equal the number of Row enumerators: SkinRow is 0 and ClearCacheRow is 10, which makes
    // 11 rows. A new row needs the count, a title and, if it can be tapped, a case in the
    // selection switch.
    return kRowCount;
}

CGFloat SettingsViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> SettingsViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, kCellIdentifier);
    // A reused cell may still carry another row's control or arrow.
    for (std::int32_t tag : { kSegmentTag, kSwitchTag, kArrowTag }) {
        // The loop runs until the tag is no longer found, so several leftovers with one tag are
        // removed too. It ends because each pass takes the found view out of the cell. The
        // delegate is cleared first, since a removed control may live on elsewhere and must not
        // report to this screen.
        while (auto old = cell->contentView()->viewWithTag(tag)) {
            if (auto segment = std::dynamic_pointer_cast<CustomSegment>(old))
                segment->setDelegate(nullptr);
            if (auto control = std::dynamic_pointer_cast<CustomSwitch>(old))
                control->setDelegate(nullptr);
            old->removeFromSuperview();
        }
    }
    const int row = indexPath.row;
    styleSkinTextRow(*cell, row);
    cell->textLabel()->setText(rowTitle(row));

    // The arrow is added to every row, and the two rows with a control merely blank its image
    // below. Its tag is what lets the clean-up loop above find it when the cell is reused.
    auto arrow = std::make_shared<UIImageView>(CGRectMake(270, 15, 20, 20));
    arrow->setImage(SkinManager::tableDarkAccessoryImage());
    arrow->setTag(kArrowTag);
    cell->contentView()->addSubview(arrow);

    if (row == FirstWeekdayRow) {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        arrow->setImage(nullptr);
        auto segment = std::make_shared<CustomSegment>(
            CGPointMake(180, 12), std::vector<std::string> { L("Monday"), L("Sunday") });
        // Three characters a side: the halves grow to hold them with room.
        segment->setLabelFont(UIFont::boldSystemFontOfSize(16));
        segment->setTag(kSegmentTag);
        // The stored number is the segment index itself: 0 is Monday, 1 is Sunday. It is set
        // before the delegate, so filling the cell does not run selectedIdxHasChanged and save the
        // value again.
        segment->setSelectedIdx(m_firstWeekday);
        segment->setDelegate(this);
        cell->contentView()->addSubview(segment);
    } else if (row == ListOnlyDaysWithSchedulesRow) {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        arrow->setImage(nullptr);
        auto control
            = std::make_shared<CustomSwitch>(CGRectMake(180, 12, CustomSwitch::size.width, CustomSwitch::size.height));
        control->setTag(kSwitchTag);
        // As with the segment, the state comes before the delegate, so building the row is not
        // taken for a change by the user.
        control->setOn(m_listViewOnlyShowDayshasSchedule);
        control->setDelegate(this);
        cell->contentView()->addSubview(control);
    }
    return cell;
}

// A null screen, as from a lookup that found nothing, or a missing navigation controller makes
// this a no-op. Callers can therefore pass a registry result straight in.
void SettingsViewController::push(std::shared_ptr<UIViewController> screen)
{
    auto* navigation = navigationController();
    if (screen && navigation)
        navigation->pushViewController(std::move(screen), true);
}

// The weekday and list rows have no case here because their controls do the work. They fall to the
// default and are just deselected, like the rows that do act.
void SettingsViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    auto& screens = ViewControllerRegistry::shared();
    switch (indexPath.row) {
    case SkinRow:
        push(std::make_shared<ThemeViewController>());
        break;
    case AlarmRow:
        push(std::make_shared<AlarmSettingViewController>());
        break;
    case NoteRow:
        push(screens.controllerWithClassName("NoteSettingViewController"));
        break;
    case PasswordRow:
        push(screens.controllerWithClassName("PasswordSettingViewController"));
        break;
    case ExportRow:
        confirm(kExportAlertTag, kExportMessage);
        break;
    case RateRow:
        URLOpener::shared().openURL(StartupManager::reviewURL());
        break;
    case HelpRow:
        // The title and address are set before the push, so the page has both by the time it is
        // shown.
        if (auto screen = makeScreenWith<WebPageScreen>("SimpleWebViewController")) {
            auto* page = dynamic_cast<WebPageScreen*>(screen.get());
            page->setTitleStr("常见问题");
            page->setUrlStr(ServerHosts::shared().url(ServerHosts::subscription, kHelpPagePath));
            push(std::move(screen));
        }
        break;
    case AboutRow:
        push(screens.controllerWithClassName("AboutViewController"));
        break;
    case ClearCacheRow:
        confirm(kClearCacheAlertTag, L("Confirm to clear feed image cache"));
        break;
    default:
        break;
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
}

// Cancel is button 0 and Confirm is button 1, which is why the alert callbacks test for index 1.
// The tag tells them which question was answered, so each use needs a tag of its own.
void SettingsViewController::confirm(int tag, const std::string& message)
{
    auto alert = UIAlertView::initWithTitle(L("Warning"), message, this, L("Cancel"), { L("Confirm") });
    alert->setTag(tag);
    m_alert = alert;
    alert->show();
}

// The value is stored before the month view is flagged and the week view notified. A listener that
// reads the defaults on the notification would otherwise still see the old weekday.
void SettingsViewController::selectedIdxHasChanged(CustomSegment& sender)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    m_firstWeekday = sender.getSelectedIdx();
    defaults.setInteger(m_firstWeekday, kFirstWeekdayKey);
    defaults.synchronize();
    if (auto* app = DaymarkAppDelegate::shared())
        app->setShouldReloadMonthView(true);
    NSNotificationCenter::defaultCenter().postNotificationName("refreshWeekView", nullptr);
}

void SettingsViewController::switchValueChanged(CustomSwitch& sender)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    m_listViewOnlyShowDayshasSchedule = sender.isOn();
    // Written as the integer 1 or 0 but read back with boolForKey in viewWillAppear; both sides
    // must keep to that pair of values.
    defaults.setInteger(m_listViewOnlyShowDayshasSchedule ? 1 : 0, kListOnlyDaysWithSchedulesKey);
    defaults.synchronize();
    auto* app = DaymarkAppDelegate::shared();
    // A list that has never loaded reads the key when it does.
    if (!app || !listViewHasLoaded(*app))
        return;
    app->setShouldReloadListView(true);
    NSNotificationCenter::defaultCenter().postNotificationName("refreshListView", nullptr);
}

void SettingsViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    if (alertView.tag() == kClearCacheAlertTag && buttonIndex == 1)
        clearImageCache();
}

// The export starts on dismissal and not on the click, so the question has left the screen before
// exportToCSVFile puts up its progress panel.
void SettingsViewController::alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex)
{
    if (alertView.tag() == kExportAlertTag && buttonIndex == 1)
        exportToCSVFile();
}

void SettingsViewController::clearImageCache()
{
    ImageCache& cache = ImageCache::shared();
    cache.clearMemory();
    // The figures in the message come from this step alone; what clearMemory and cleanDisk do is
    // not counted. The result alert has no delegate, so it needs no detaching in the destructor.
    const ImageCache::Cleared cleared = cache.clearDisk();
    cache.cleanDisk();
    auto alert = UIAlertView::initWithTitle(
        "提示", clearedCacheMessage(cleared.files, cleared.bytes, cleared.kept), nullptr, L("Confirm"));
    alert->setTag(kCacheClearedAlertTag);
    alert->show();
}

std::string SettingsViewController::clearedCacheMessage(std::size_t files, std::uint64_t bytes, std::size_t kept)
{
    // Picks the largest unit that gives at least 1: 1023 stays in bytes, 1536 becomes "1.5 KB" and
    // 1048576 becomes "1.0 MB". The cast to int cannot overflow, as only values below 1024 reach
    // it.
    auto size = [](std::uint64_t n) {
        if (n >= 1024 * 1024)
            return formatString("%.1f MB", double(n) / (1024 * 1024));
        if (n >= 1024)
            return formatString("%.1f KB", double(n) / 1024);
        return formatString("%d 字节", int(n));
    };
    // Failures are tested first, so a run that deleted nothing because every file was refused is
    // not reported as an empty cache. With kept 2, files 3 and bytes 2048, the text names the 2
    // and adds the 3 cleared, "2.0 KB", in brackets. With files 0 the bracket is left out.
    if (kept > 0) {
        return formatString("有 %d 张图片无法删除，请检查缓存文件夹的权限", int(kept))
            + (files > 0 ? formatString("（已清除 %d 张，共 %@）", int(files), size(bytes)) : std::string());
    }
    if (files == 0)
        return "订阅图片缓存是空的，没有需要清除的图片";
    return formatString("已清除订阅图片缓存：%d 张图片，共 %@", int(files), size(bytes));
}

}
