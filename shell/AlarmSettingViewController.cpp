/*
 * Lets the user choose the alarm sound and the time of day for reminders of all-day events. Both
 * choices start from the user defaults and go through storeChoices(), which writes them and then
 * has the alarms registered anew. A tapped sound is stored, ticked and played as a preview; the
 * time comes from a picker that slides over the screen. The selected values are kept beside the
 * last stored ones, so an unchanged choice causes no write and no new registration.
 */
#include "shell/AlarmSettingViewController.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/Sound.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/NotifyManager.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"

#include <cstdio>

namespace daymark {

namespace {

// Section numbers as the table passes them; numberOfSectionsInTableView() must agree with these
// two.
constexpr int kTimeSection = 0;
constexpr int kSoundSection = 1;

std::string twoDigits(int value)
{
    // Sixteen characters hold any 32-bit int with its sign and terminator; the values used here
    // are hours and minutes.
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Hour and minute of an "HH:mm" text; 09:00 unless it has exactly two parts
// that make a time of the day.
std::pair<int, int> hourAndMinute(const std::optional<std::string>& text)
{
    if (text) {
        // "7:30" gives 7 and 30. "24:00" fails the hour range and "7:30:00" has three parts, so
        // both give 09:00.
        const auto parts = componentsSeparatedByString(*text, ":");
        if (parts.size() == 2) {
            const long long hour = longLongValue(parts[0]);
            const long long minute = longLongValue(parts[1]);
            if (hour >= 0 && hour < 24 && minute >= 0 && minute < 60)
                return { int(hour), int(minute) };
        }
    }
    return { 9, 0 };
}

}

AlarmSettingViewController::~AlarmSettingViewController()
{
    // The picker has this object as delegate and data source. If it is still on screen when the
    // controller goes, all three links must be cut.
    if (auto picker = m_picker.lock()) {
        picker->setCommonPickerViewDelegate(nullptr);
        picker->pickerView()->setDataSource(nullptr);
        picker->setPickerDelegate(nullptr);
    }
    detachNavTable();
}

void AlarmSettingViewController::loadView()
{
    loadRootView();
    auto table = addNavTable(tableFrameFrom(NavHeaderView::height));
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::SingleLine);
}

void AlarmSettingViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Alarm setting", ""));
    // A function set before the view loads is kept, so the effect of a changed setting can be
    // replaced.
    if (!applyAlarmSettings) {
        applyAlarmSettings = [](std::int32_t seconds) {
            // The new time is set before registering, since the alarms are then registered on
            // another thread.
            AlarmManager& alarms = AlarmManager::getDefaultManager();
            alarms.setAllDayEventAlarm(seconds);
            alarms.registerAllAlarmInNewThread();
        };
    }

    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    std::int64_t sound = defaults.integerForKey(kSoundIndexKey);
    const auto soundCount = std::int64_t(NotifyManager::defaultManager().getNotifSoundFileameArray().size());
    // The stored index may not fit the present list of sounds. With 5 sounds, a stored 7 becomes
    // 0, and the default is corrected too, so that other readers of the key get a valid index.
    if (sound < 0 || sound >= soundCount) {
        sound = 0;
        defaults.setInteger(0, kSoundIndexKey);
    }
    // Selected and last stored values start out equal, so storeChoices() does nothing until the
    // user changes one. A time never set stays without a value.
    m_selectedSoundIdx = m_origSelectedSoundIdx = sound;
    m_selectedAllDayEventAlarm = m_origAllDayEventAlarm = defaults.stringForKey(kAllDayEventAlarmTimeKey);
}

void AlarmSettingViewController::storeChoices()
{
    // A choice is stored as it is made, not when the screen is left: the
    // window may close first. A write that fails is said on screen by the
    // application.
    if (m_selectedSoundIdx == m_origSelectedSoundIdx && m_selectedAllDayEventAlarm == m_origAllDayEventAlarm)
        return;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(m_selectedSoundIdx, kSoundIndexKey);
    // A time never chosen stays absent.
    if (m_selectedAllDayEventAlarm)
        defaults.setObject(Value(*m_selectedAllDayEventAlarm), kAllDayEventAlarmTimeKey);
    // The settings are written out before the alarms are registered anew.
    defaults.synchronize();
    // From here on this is the stored state; choosing the same value again returns early above.
    m_origSelectedSoundIdx = m_selectedSoundIdx;
    m_origAllDayEventAlarm = m_selectedAllDayEventAlarm;
    if (applyAlarmSettings)
        applyAlarmSettings(AlarmManager::allDayEventAlarmFromText(m_selectedAllDayEventAlarm));
}

void AlarmSettingViewController::back(UIControl* sender)
{
    // Leaving the screen ends a preview that is still sounding.
    if (m_avPlayer && m_avPlayer->isPlaying())
        m_avPlayer->stop();
    UINavViewController::back(sender);
}

int AlarmSettingViewController::numberOfSectionsInTableView(UITableView&)
{
    return 2;
}

int AlarmSettingViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    // The sound rows are counted by files, the same list that bounds the stored index and the
    // preview.
    return section == kTimeSection ? 1 : int(NotifyManager::defaultManager().getNotifSoundFileameArray().size());
}

CGFloat AlarmSettingViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

CGFloat AlarmSettingViewController::tableViewHeightForHeaderInSection(UITableView&, int)
{
    return kHeaderHeight;
}

std::shared_ptr<UIView> AlarmSettingViewController::tableViewViewForHeaderInSection(UITableView&, int section)
{
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, kHeaderHeight));
    header->setBackgroundColor(UIColor::clearColor());
    auto label = std::make_shared<UILabel>(CGRectMake(10, 5, 300, 30));
    label->setFont(UIFont::boldSystemFontOfSize(18));
    label->setTextColor(SkinManager::scheduleTextColor());
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(section == kTimeSection ? "全天提醒时间设置" : NSLocalizedString("Alarm ringtone setting", ""));
    header->addSubview(label);
    return header;
}

std::shared_ptr<UITableViewCell> AlarmSettingViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, kCellIdentifier);
    // A reused cell may still carry the tick of another row. The loop runs until no view with the
    // tag is left.
    while (auto old = cell->contentView()->viewWithTag(kCheckmarkTag))
        old->removeFromSuperview();
    styleSkinTextRow(*cell, indexPath.row);
    if (indexPath.section == kTimeSection) {
        // The same default as hourAndMinute(), so the row and the opened picker agree when no time
        // was chosen.
        cell->textLabel()->setText("全天提醒时间: " + m_selectedAllDayEventAlarm.value_or("09:00"));
        return cell;
    }
    const auto names = NotifyManager::defaultManager().getNotifSoundNameArray();
    // Names and files are separate lists. Should there be fewer names than files, the extra rows
    // stay blank instead of reading past the end.
    cell->textLabel()->setText(indexPath.row < int(names.size()) ? names[std::size_t(indexPath.row)] : std::string());
    if (indexPath.row == m_selectedSoundIdx)
        addSkinCheckmark(*cell, kCheckmarkTag);
    return cell;
}

void AlarmSettingViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (indexPath.section == kTimeSection) {
        tableView.deselectRowAtIndexPath(indexPath, true);
        openTimePicker();
        return;
    }
    tableView.deselectRowAtIndexPath(indexPath, false);
    // The row number is the sound index itself, so the order of the list gives the stored value
    // its meaning.
    m_selectedSoundIdx = indexPath.row;
    storeChoices();
    // Redraws the rows, so the tick leaves the old sound and appears at the new one.
    tableView.reloadData();
    playPreview();
}

void AlarmSettingViewController::playPreview()
{
    // Stopped before the checks below, so that choosing row 0, which has no preview, also silences
    // the previous sound.
    if (m_avPlayer && m_avPlayer->isPlaying())
        m_avPlayer->stop();
    if (m_selectedSoundIdx <= 0)
        return;
    const auto sounds = NotifyManager::defaultManager().getNotifSoundFileameArray();
    if (m_selectedSoundIdx >= std::int64_t(sounds.size()))
        return;
    // The choice stays made either way; only the preview is missing, and
    // the user is told why rather than hearing nothing.
    auto tell = [](const std::string& message) {
        UIAlertView::initWithTitle("提示", message, nullptr, NSLocalizedString("Confirm", ""))->show();
    };
    const auto path = NSBundle::mainBundle().pathForResource(sounds[std::size_t(m_selectedSoundIdx)], "aiff");
    std::optional<NSError> error;
    // A missing resource and a file the player cannot open both end in a null player and share one
    // message.
    auto player = path ? AVAudioPlayer::initWithContentsOfURL(*path, &error) : nullptr;
    if (!player) {
        tell("铃声文件无法读取，不能试听");
        return;
    }
    // The member keeps the player alive after this method returns, while the sound is still
    // playing.
    m_avPlayer = player;
    m_avPlayer->setVolume(1.0f);
    m_avPlayer->prepareToPlay();
    if (!m_avPlayer->play())
        tell("没有可用的声音设备，无法试听铃声");
}

void AlarmSettingViewController::openTimePicker()
{
    auto picker = CommonPickerView::loadFromNib();
    picker->setCommonPickerViewDelegate(this);
    picker->setPickerDelegate(this);
    // The data source must be in place before the reload, and the reload before the rows are
    // selected, because the picker asks this object how many rows there are.
    picker->pickerView()->setDataSource(this);
    picker->pickerView()->setTag(kPickerTag);
    picker->pickerView()->reloadAllComponents();
    picker->showOnView(view().get());
    picker->descriptionLabel()->setTitle("设置全天默认提醒时间");
    // The row numbers equal hour and minute: "07:05" selects row 7 in the first column and row 5
    // in the second.
    const auto [hour, minute] = hourAndMinute(m_selectedAllDayEventAlarm);
    picker->pickerView()->selectRow(hour, 0, true);
    picker->pickerView()->selectRow(minute, 1, true);
    m_picker = picker;
}

void AlarmSettingViewController::commonPickerViewWillDismissWithOption(CommonPickerView& pickerView, int option)
{
    // Option 1 is the confirming one; any other leaves the chosen time as it was.
    if (option == 1) {
        const int hour = pickerView.pickerView()->selectedRowInComponent(0);
        const int minute = pickerView.pickerView()->selectedRowInComponent(1);
        // Rows 7 and 5 become "07:05", the form that hourAndMinute() reads back when the picker is
        // opened again.
        m_selectedAllDayEventAlarm = twoDigits(hour) + ":" + twoDigits(minute);
        storeChoices();
        if (navTableVw())
            navTableVw()->reloadData();
    }
    // The picker is used once; it slides away and removes itself.
    pickerView.setCommonPickerViewDelegate(nullptr);
}

int AlarmSettingViewController::numberOfComponentsInPickerView(UIPickerView&)
{
    return 2;
}

int AlarmSettingViewController::pickerViewNumberOfRowsInComponent(UIPickerView&, int component)
{
    // Hours 0 to 23 and minutes 0 to 59, so no time outside the day can be picked.
    return component == 0 ? 24 : 60;
}

std::string AlarmSettingViewController::pickerViewTitleForRowForComponent(UIPickerView&, int row, int)
{
    // Both columns count from 0, so one format serves them: row 9 reads "09".
    return twoDigits(row);
}

}
