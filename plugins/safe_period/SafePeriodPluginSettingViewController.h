#pragma once

#include "plugins/data/PluginDataManager.h"
#include "plugins/safe_period/SafePeriodSettingsTableScreen.h"

#include <array>
#include <memory>
#include <optional>

namespace daymark {

class SafePeriod;

// The safe-period tracker's settings menu: reminders, personal information,
// privacy and the legend, each row (or its row-wide button) pushing its
// screen. Registered as "SafePeriodPluginSettingViewController".
class SafePeriodPluginSettingViewController : public SafePeriodSettingsTableScreen {
public:
    static constexpr const char* kClassName = "SafePeriodPluginSettingViewController";
    static constexpr const char* kCellId = "safeperiod plugin setting menu cell";
    struct Row {
        const char* icon;
        CGRect iconFrame;
        const char* caption;
        const char* screen;
    };
    static const std::array<Row, 4>& rows();

    SafePeriodPluginSettingViewController();
    static void registerScreen();

    void showSetting(UIControl* sender) override;
    void showRow(int row);

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
};

// The four reminder switches: the first day of menstruation, the safe days,
// the ovulation window and the predicted ovulation day. They show the
// stored switches; each switch turned stores them and schedules the
// reminders again. Registered as "SafePeriodAlarmSettingViewController".
class SafePeriodAlarmSettingViewController : public SafePeriodSettingsTableScreen {
public:
    static constexpr const char* kClassName = "SafePeriodAlarmSettingViewController";
    static constexpr const char* kCellId = "safeperiod alarm setting menu cell";
    static constexpr std::array<const char*, 4> kCaptions { "月经期提醒", "安全期提醒", "受孕期提醒", "排卵日提醒" };

    SafePeriodAlarmSettingViewController();
    static void registerScreen();

    // Filled at load from the stored settings (or an empty record) when
    // the opener left it unset.
    std::shared_ptr<SafePeriod> safePeriod;

    void viewDidLoad() override;
    void showSetting(UIControl* sender) override;
    void checkboxValueChanged(CustomCheckbox& sender) override;

    const PluginDataManager::SafePeriodAlarms& alarms() const { return m_alarms; }

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    bool& flag(int row);
    void storeAlarms();

    PluginDataManager::SafePeriodAlarms m_alarms;
};

// Whether the tracker shows in the calendar (stored at once) and the way to
// the start-up password. Leaving has the calendar views reload their
// plug-in rows. Registered as "SafePeriodPrivacySettingViewController".
class SafePeriodPrivacySettingViewController : public SafePeriodSettingsTableScreen {
public:
    static constexpr const char* kClassName = "SafePeriodPrivacySettingViewController";
    static constexpr const char* kCellId = "safeperiod privacy setting menu cell";
    static constexpr const char* kPasswordScreen = "PasswordSettingViewController";
    static constexpr const char* kPasswordKey = "startup_password";

    SafePeriodPrivacySettingViewController();
    static void registerScreen();

    void viewWillAppear(bool animated) override;
    void back(UIControl* sender) override;
    void showSetting(UIControl* sender) override;
    void checkboxValueChanged(CustomCheckbox& sender) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    // The whole row turns its box, not only the 20-point box itself.
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
};

}
