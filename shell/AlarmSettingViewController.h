#pragma once

#include "shell/CommonPickerView.h"
#include "shell/UINavViewController.h"

#include <functional>
#include <optional>

namespace daymark {

class AVAudioPlayer;

// The alarm settings: the time of day at which all-day schedules alarm and
// the ringtone, with a preview. Each choice is stored as it is made (both
// settings), and every schedule's alarms are registered again with them;
// leaving the screen stores nothing more.
class AlarmSettingViewController : public UINavViewController,
                                   public CommonPickerViewDelegate,
                                   public UIPickerViewDataSource,
                                   public UIPickerViewDelegate {
public:
    static constexpr const char* kSoundIndexKey = "sound_index";
    static constexpr const char* kAllDayEventAlarmTimeKey = "all-day-event-alarm-time";
    static constexpr const char* kCellIdentifier = "Alarm View Cell";
    static constexpr std::int32_t kCheckmarkTag = 1001;
    static constexpr std::int32_t kPickerTag = 102;
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kHeaderHeight = 40;

    AlarmSettingViewController() = default;
    ~AlarmSettingViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void back(UIControl* sender) override;

    // What leaving with a change hands on: the all-day alarm time in seconds
    // after midnight. By default the alarm manager takes the time and
    // registers every alarm again on a new thread.
    std::function<void(std::int32_t seconds)> applyAlarmSettings;

    std::int64_t selectedSoundIdx() const { return m_selectedSoundIdx; }
    const std::optional<std::string>& selectedAllDayEventAlarm() const { return m_selectedAllDayEventAlarm; }
    const std::shared_ptr<AVAudioPlayer>& avPlayer() const { return m_avPlayer; }
    // The picker while it is open.
    std::shared_ptr<CommonPickerView> picker() const { return m_picker.lock(); }

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void commonPickerViewWillDismissWithOption(CommonPickerView& pickerView, int option) override;
    int numberOfComponentsInPickerView(UIPickerView& pickerView) override;
    int pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component) override;
    std::string pickerViewTitleForRowForComponent(UIPickerView& pickerView, int row, int component) override;

private:
    void openTimePicker();
    void playPreview();
    // Stores both settings when either differs from what is stored.
    void storeChoices();

    std::shared_ptr<AVAudioPlayer> m_avPlayer;
    std::int64_t m_origSelectedSoundIdx { 0 };
    std::int64_t m_selectedSoundIdx { 0 };
    std::optional<std::string> m_origAllDayEventAlarm;
    std::optional<std::string> m_selectedAllDayEventAlarm;
    std::weak_ptr<CommonPickerView> m_picker;
};

}
