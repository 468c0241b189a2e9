/*
 * Shows the sync settings and starts manual syncs. The table has two rows: a tap on the first
 * leads to manualSync, and the second holds a switch whose changes go to the user defaults.
 * manualSync is static and needs no screen; it hands the cancel and the new sync to a worker
 * queue, with one process-wide atomic flag letting a single hand-over run at a time. The stored
 * setting is the negative "auto_sync_disabled", so the switch is read and written inverted.
 */
#include "shell/UISyncClientViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/Analytics.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"
#include "sync/SyncServiceManager.h"

#include <atomic>

namespace daymark {

namespace {

constexpr const char* kCellId = "Settings View Cell";

// Prefers the status the app object already keeps; with no app object it asks Reachability about
// the web host instead.
int networkStatus()
{
    if (auto* app = DaymarkAppDelegate::shared())
        return app->getReachabilityStatus();
    return Reachability::reachabilityWithHostName(ServerHosts::shared().host(ServerHosts::web))
        ->currentReachabilityStatus();
}

}

UISyncClientViewController::~UISyncClientViewController()
{
    // The switch points back at this screen and may live on in its cell. It is made with the first
    // auto-sync row, so it can still be null here.
    if (m_autoSyncSwitch)
        m_autoSyncSwitch->setDelegate(nullptr);
}

void UISyncClientViewController::viewDidLoad()
{
    // Before the base's viewDidLoad, which colours the screen's table.
    auto table = addNavTable(tableFrame, UITableViewStyle::Grouped);
    table->setScrollEnabled(false);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::SingleLine);
    UINavViewController::viewDidLoad();
    // Must follow the base's viewDidLoad, which sets the skin's separator colour and would
    // overwrite this one. The title has to wait as well, since there is no header to take it
    // before.
    table->setSeparatorColor(UIColor::clearColor());
    setHeadViewTitle(NSLocalizedString("Sync setting", ""));
}

std::string UISyncClientViewController::lastSyncText()
{
    Value stored = NSUserDefaults::standardUserDefaults().objectForKey("last_sync_date");
    // A stored value that holds no date gives the "No sync time" text.
    std::string when = stored.date() ? fullStyleDateTime(*stored.date()) : NSLocalizedString("No sync time", "");
    return NSLocalizedString("Last sync time", "") + ": " + when;
}

namespace {

// Shared by every caller of manualSync rather than kept per screen. It is atomic because the
// caller's thread sets it and the worker clears it.
std::atomic<bool> manualSyncPending { false };

}

bool UISyncClientViewController::isManualSyncPending()
{
    return manualSyncPending.load();
}

void UISyncClientViewController::manualSync()
{
    // Tested before the flag is taken, so an offline tap returns without leaving it set.
    if (networkStatus() == NotReachable) {
        UIAlertView::initWithTitle(NSLocalizedString("Warning", ""),
            NSLocalizedString("No available network connection", ""), nullptr, NSLocalizedString("Confirm", ""))
            ->show();
        return;
    }
    // One at a time: a second tap would otherwise cancel the request the
    // first one is about to queue.
    if (manualSyncPending.exchange(true))
        return;
    // The cancel waits for a running request to end, which may take as long
    // as the request: never on the main thread, which must keep serving.
    dispatchGlobalAsync(DispatchQueuePriority::Default, [] {
        // The cancel comes first, or it would take away the requests syncAll has just queued. The
        // flag falls after both calls and means that the work has been handed over, not that the
        // sync has finished. The block captures nothing, so it does not depend on a screen still
        // being there.
        auto& sync = SyncServiceManager::defaultManager();
        sync.cancelAllTask();
        sync.syncAll();
        manualSyncPending = false;
    });
    // Counts only taps that started a sync; offline and repeated taps have returned by now.
    Analytics::shared().event("Sync", "Manual");
}

void UISyncClientViewController::switchValueChanged(CustomSwitch& sender)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // Switched on, this stores false. A key that was never written also reads as false, so auto
    // sync starts out on.
    defaults.setBool(!sender.isOn(), "auto_sync_disabled");
    defaults.synchronize();
}

int UISyncClientViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return 2;
}

CGFloat UISyncClientViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return rowHeight;
}

CGFloat UISyncClientViewController::tableViewHeightForHeaderInSection(UITableView&, int)
{
    return headerHeight;
}

std::shared_ptr<UIView> UISyncClientViewController::tableViewViewForHeaderInSection(UITableView&, int)
{
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, headerHeight));
    header->setBackgroundColor(UIColor::clearColor());
    auto label = std::make_shared<UILabel>(CGRectMake(15, 0, 310, headerHeight));
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setTextColor(readableTextColor(SkinManager::helperViewTextColor()));
    // The time is read when the header is built, so a later sync shows only once the table asks
    // for the header again.
    label->setText(lastSyncText());
    header->addSubview(label);
    return header;
}

std::shared_ptr<UITableViewCell> UISyncClientViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    // Each row has its own content: a fresh cell, never a reused one of the
    // other row.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellId);
    (void)tableView;
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    cell->textLabel()->setTextColor(SkinManager::scheduleTextColor());
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    if (indexPath.row == 0) {
        cell->textLabel()->setText(NSLocalizedString("Sync now", ""));
        cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
        auto icon = std::make_shared<UIImageView>(CGRectMake(255, 5, 40, 40));
        icon->setImage(SkinManager::syncIconImage());
        cell->contentView()->addSubview(icon);
    } else {
        cell->textLabel()->setText(NSLocalizedString("Auto sync", ""));
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        // One switch serves the screen for its whole life: when the row is built again the same
        // object moves to the new cell, with tag and delegate already set.
        if (!m_autoSyncSwitch) {
            m_autoSyncSwitch = std::make_shared<CustomSwitch>(CGRectMake(190, 12, 0, 0));
            m_autoSyncSwitch->setTag(autoSyncSwitchTag);
            m_autoSyncSwitch->setDelegate(this);
        }
        // Read from the defaults at each build of the row, so a change made elsewhere shows then.
        m_autoSyncSwitch->setOn(!NSUserDefaults::standardUserDefaults().boolForKey("auto_sync_disabled"));
        cell->contentView()->addSubview(m_autoSyncSwitch);
    }
    return cell;
}

void UISyncClientViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // The auto-sync row acts through its switch alone, so a tap on the row itself does nothing.
    if (indexPath.row != 0)
        return;
    syncButtonTapped();
    tableView.deselectRowAtIndexPath(indexPath, false);
}

}
