#pragma once

#include "platform/ui/UIAlertView.h"
#include "shell/CustomSegment.h"
#include "shell/CustomSwitch.h"
#include "shell/UINavViewController.h"

#include <functional>

namespace daymark {

// The settings screen, the screen of the plug-in "settings": skin, first
// day of the week, whether the list shows only days with schedules, the
// alarm, note and start-up password settings, the export, the App Store
// review page, the help page, the about screen and the picture cache.
// The two settings it owns take effect the moment their control changes.
class SettingsViewController : public UINavViewController,
                               public CustomSegmentDelegate,
                               public CustomSwitchDelegate,
                               public UIAlertViewDelegate {
public:
    static constexpr const char* kClassName = "SettingsViewController";
    static constexpr const char* kCellIdentifier = "Settings View Cell";
    static constexpr const char* kFirstWeekdayKey = "first_weekday";
    static constexpr const char* kListOnlyDaysWithSchedulesKey = "listViewOnlyShowDaysHasSchedule";
    static constexpr const char* kHelpPagePath = "/subscribe/ios_help.html";
    static constexpr int kRowCount = 11;
    static constexpr CGFloat kRowHeight = 50;
    static constexpr std::int32_t kSegmentTag = 100;
    static constexpr std::int32_t kSwitchTag = 101;
    static constexpr std::int32_t kArrowTag = 200;
    static constexpr int kClearCacheAlertTag = 5;
    static constexpr int kExportAlertTag = 6;

    enum Row {
        SkinRow = 0,
        FirstWeekdayRow,
        ListOnlyDaysWithSchedulesRow,
        AlarmRow,
        NoteRow,
        PasswordRow,
        ExportRow,
        RateRow,
        HelpRow,
        AboutRow,
        ClearCacheRow,
    };

    static void registerScreen();

    SettingsViewController() = default;
    ~SettingsViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::int32_t firstWeekday() const { return m_firstWeekday; }
    bool listViewOnlyShowDayshasSchedule() const { return m_listViewOnlyShowDayshasSchedule; }

    // Runs the export once its confirmation has left the screen; the CSV
    // exporter installs itself here.
    std::function<void(SettingsViewController&)> startExport;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void selectedIdxHasChanged(CustomSegment& sender) override;
    void switchValueChanged(CustomSwitch& sender) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    void alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex) override;

private:
    void push(std::shared_ptr<UIViewController> screen);
    void confirm(int tag, const std::string& message);
    void clearImageCache();

    std::int32_t m_firstWeekday { 0 };
    bool m_listViewOnlyShowDayshasSchedule { false };
    std::weak_ptr<UIAlertView> m_alert;
};

}
