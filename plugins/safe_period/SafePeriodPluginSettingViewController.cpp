/*
 * Runs the tracker's settings menu and the reminder and privacy screens it opens. The menu looks
 * each screen up by class name in the view controller registry, so a screen has to be registered
 * before its row can open it. In the two switch screens the row number ties things together: it
 * picks the caption and the stored value, and added to kCheckboxTagBase it identifies the box. A
 * turned box comes back through checkboxValueChanged, which writes the new state at once; the
 * exception is the password box, which only opens another screen.
 */
#include "plugins/safe_period/SafePeriodPluginSettingViewController.h"

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/safe_period/SafePeriodPeriodSettingViewController.h"

namespace daymark {

// ---- Menu ------------------------------------------------------------------------

const std::array<SafePeriodPluginSettingViewController::Row, 4>& SafePeriodPluginSettingViewController::rows()
{
    // The position in this array is the row number, which showSetting also expects as the button's
    // tag, so a row inserted here shifts those after it. The last screen is named by a plain
    // string; the others use their class constants.
    static const std::array<Row, 4> all { {
        { "sp_alarm.png", { { 10, 16 }, { 14, 16 } }, "提醒设置", SafePeriodAlarmSettingViewController::kClassName },
        { "sp_personal_info.png", { { 10, 17 }, { 14, 13 } }, "个人信息设置",
            SafePeriodPeriodSettingViewController::kClassName },
        { "sp_private_lock.png", { { 10, 16 }, { 10, 15 } }, "隐私密码",
            SafePeriodPrivacySettingViewController::kClassName },
        { "sp_help_icon.png", { { 10, 12 }, { 12, 20 } }, "图示说明", "SafePeriodHelpViewController" },
    } };
    return all;
}

SafePeriodPluginSettingViewController::SafePeriodPluginSettingViewController()
    : SafePeriodSettingsTableScreen("插件设置")
{
}

void SafePeriodPluginSettingViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<SafePeriodPluginSettingViewController>(); });
}

void SafePeriodPluginSettingViewController::showSetting(UIControl* sender)
{
    if (sender)
        showRow(sender->tag());
}

void SafePeriodPluginSettingViewController::showRow(int row)
{
    // The number may come from a button's tag as well as from the table. With four entries, 0 to 3
    // pass, and -1 or 4 does nothing instead of reading outside the array.
    if (row < 0 || row >= int(rows().size()))
        return;
    pushScreen(ViewControllerRegistry::shared().controllerWithClassName(rows()[row].screen));
}

int SafePeriodPluginSettingViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 4; }
CGFloat SafePeriodPluginSettingViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 49; }

std::shared_ptr<UITableViewCell> SafePeriodPluginSettingViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = emptiedCell(tableView, kCellId);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    if (indexPath.row < 0 || indexPath.row >= int(rows().size()))
        return cell;
    const Row& row = rows()[indexPath.row];
    auto& content = *cell->contentView();
    // The row-wide button goes in first, so the caption, arrow and icon added after it lie on top.
    // Its height matches the row height of 49.
    content.addSubview(rowButton(indexPath.row, 49));
    content.addSubview(captionLabel(CGRectMake(36, 12, 120, 24), row.caption));
    auto arrow = std::make_shared<UIImageView>(UIImage::imageNamed("sp_show_more.png"));
    arrow->setFrame(CGRectMake(247, 17, 10, 15));
    content.addSubview(arrow);
    auto icon = std::make_shared<UIImageView>(UIImage::imageNamed(row.icon));
    icon->setFrame(row.iconFrame);
    content.addSubview(icon);
    return cell;
}

void SafePeriodPluginSettingViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    showRow(indexPath.row);
}

// ---- Reminders -----------------------------------------------------------------

SafePeriodAlarmSettingViewController::SafePeriodAlarmSettingViewController()
    : SafePeriodSettingsTableScreen("提醒设置")
{
}

void SafePeriodAlarmSettingViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<SafePeriodAlarmSettingViewController>(); });
}

void SafePeriodAlarmSettingViewController::viewDidLoad()
{
    SafePeriodSettingsTableScreen::viewDidLoad();
    // A record set by the opener is kept; the empty one at the end leaves safePeriod non-null even
    // before anything has been set up.
    if (!safePeriod)
        safePeriod = SafePeriod::defaultSafePeriod();
    if (!safePeriod)
        safePeriod = std::make_shared<SafePeriod>();
    // The screen works on this copy of the four switches: cells show it, a turned box changes it,
    // and storeAlarms writes it back whole.
    m_alarms = PluginDataManager().getSafePeriodAlarms();
}

// Returns a reference, so one mapping serves both reading in the cell and writing in
// checkboxValueChanged. Any row outside 0 to 2 lands on ovulation, which is why both callers check
// the range first.
bool& SafePeriodAlarmSettingViewController::flag(int row)
{
    switch (row) {
    case 0:
        return m_alarms.menstrual;
    case 1:
        return m_alarms.safe;
    case 2:
        return m_alarms.cyophoria;
    default:
        return m_alarms.ovulation;
    }
}

void SafePeriodAlarmSettingViewController::storeAlarms()
{
    // The switches live on the settings row: without one (nothing set up
    // yet) there is nothing to remind of, and nothing to store.
    PluginDataManager manager;
    if (!manager.getSafePeriod())
        return;
    // registerSafePeriodAlarms is given no switches, so the write has to come first. A refused
    // write skips the registration and tells the user.
    if (manager.updateSafePeriodAlarms(m_alarms))
        PluginAlarmManager::registerSafePeriodAlarms();
    else
        showNotStored();
}

void SafePeriodAlarmSettingViewController::showSetting(UIControl* sender)
{
    if (sender)
        toggleCheckboxAtRow(sender->tag());
}

void SafePeriodAlarmSettingViewController::checkboxValueChanged(CustomCheckbox& sender)
{
    // Undoes the offset that checkbox tags carry: the base plus 2 gives row 2, the cyophoria
    // switch. A tag outside the four rows is ignored.
    const int row = sender.tag() - kCheckboxTagBase;
    if (row < 0 || row >= int(kCaptions.size()))
        return;
    flag(row) = sender.checked();
    // Stored as it is turned, not when the screen is left.
    storeAlarms();
}

int SafePeriodAlarmSettingViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 4; }
CGFloat SafePeriodAlarmSettingViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 44; }

std::shared_ptr<UITableViewCell> SafePeriodAlarmSettingViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = emptiedCell(tableView, kCellId);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    const int row = indexPath.row;
    if (row < 0 || row >= int(kCaptions.size()))
        return cell;
    auto& content = *cell->contentView();
    content.addSubview(rowButton(row, 44));
    content.addSubview(captionLabel(CGRectMake(20, 10, 120, 24), kCaptions[row]));
    auto box = checkbox(row);
    box->setInitChecked(flag(row));
    content.addSubview(box);
    return cell;
}

void SafePeriodAlarmSettingViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    toggleCheckboxAtRow(indexPath.row);
}

// ---- Privacy ---------------------------------------------------------------------

SafePeriodPrivacySettingViewController::SafePeriodPrivacySettingViewController()
    : SafePeriodSettingsTableScreen("隐私密码")
{
}

void SafePeriodPrivacySettingViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<SafePeriodPrivacySettingViewController>(); });
}

void SafePeriodPrivacySettingViewController::viewWillAppear(bool animated)
{
    SafePeriodSettingsTableScreen::viewWillAppear(animated);
    // The password screen may have set or cleared the password meanwhile.
    settingsTableView()->reloadData();
}

void SafePeriodPrivacySettingViewController::back(UIControl* sender)
{
    NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
    // Sent on every return through back, whether or not the switch was turned, and before the base
    // class handles the return.
    for (const char* name :
        { "refreshListViewPlugins", "refreshMonthViewPlugins", "refreshDayViewPlugins", "refreshWeekViewPlugins" })
        center.postNotificationName(name);
    SafePeriodSettingsTableScreen::back(sender);
}

// Rows here get no row-wide button; a tap on the row goes through the table's selection instead.
void SafePeriodPrivacySettingViewController::showSetting(UIControl*) { }

void SafePeriodPrivacySettingViewController::checkboxValueChanged(CustomCheckbox& sender)
{
    if (sender.tag() == kCheckboxTagBase) {
        // The record is loaded afresh, changed in one field and saved whole, so its other settings
        // go back as they were read. Without a record the turn has nowhere to be stored.
        if (auto settings = SafePeriod::defaultSafePeriod()) {
            settings->showInCalendar = sender.checked();
            if (!settings->save())
                showNotStored();
        }
    } else if (sender.tag() == kCheckboxTagBase + 1) {
        // The password screen decides, whichever way the box turned.
        pushScreen(ViewControllerRegistry::shared().controllerWithClassName(kPasswordScreen));
    }
}

int SafePeriodPrivacySettingViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 2; }
CGFloat SafePeriodPrivacySettingViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 44; }

std::shared_ptr<UITableViewCell> SafePeriodPrivacySettingViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = emptiedCell(tableView, kCellId);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    const int row = indexPath.row;
    if (row < 0 || row > 1)
        return cell;
    // This label is never shown: it only lends its font and colour, so that the cell's own label
    // matches the captions of the other screens.
    auto style = captionLabel(CGRectZero, "");
    cell->textLabel()->setFont(style->font());
    cell->textLabel()->setTextColor(style->textColor());
    cell->textLabel()->setText(row == 0 ? "是否在日历中显示" : "是否设置启动密码");
    auto box = checkbox(row);
    if (row == 0) {
        auto settings = SafePeriod::defaultSafePeriod();
        box->setInitChecked(settings && settings->showInCalendar);
    } else {
        // Only the presence of a stored value counts; the value itself is not used. A rebuilt row
        // therefore follows what the password screen did, whatever state the turned box was left
        // in.
        box->setInitChecked(NSUserDefaults::standardUserDefaults().stringForKey(kPasswordKey).has_value());
    }
    cell->contentView()->addSubview(box);
    return cell;
}

void SafePeriodPrivacySettingViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    toggleCheckboxAtRow(indexPath.row);
}

}
