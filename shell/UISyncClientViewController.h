#pragma once

#include "shell/CustomSwitch.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>

namespace daymark {

// The small sync settings screen: the time of the last sync in the section
// header, "Sync now" and the auto-sync switch. No screen opens it yet.
class UISyncClientViewController : public UINavViewController, public CustomSwitchDelegate {
public:
    static constexpr CGRect tableFrame { { 0, 60 }, { 320, 420 } };
    static constexpr std::int32_t autoSyncSwitchTag = 101;
    static constexpr CGFloat rowHeight = 50;
    static constexpr CGFloat headerHeight = 30;

    UISyncClientViewController() = default;
    ~UISyncClientViewController() override;

    void viewDidLoad() override;

    // As the side menu's sync button: with a network, cancels the queued
    // requests and asks for a sync of every source off the main thread (the
    // cancel waits for a running request); without one, says so.
    void syncButtonTapped() { manualSync(); }
    // The manual sync of this screen and the side menu's sync button. A tap
    // while an earlier manual sync has not yet been handed to the sync
    // service starts nothing more.
    static void manualSync();
    // Whether a manual sync is still cancelling or queueing off the main
    // thread.
    static bool isManualSyncPending();
    void switchValueChanged(CustomSwitch& sender) override;

    // "%@: %@" of "Last sync time" and the stored time, or "No sync time".
    static std::string lastSyncText();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::shared_ptr<CustomSwitch> m_autoSyncSwitch;
};

}
