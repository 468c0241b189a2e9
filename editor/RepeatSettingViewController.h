#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "editor/TimePickerViewController.h"
#include "editor/WeekdayPickerViewController.h"
#include "shell/UINavViewController.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class Schedule;
class UIButton;
class UILabel;

// What the repeat editor needs from the screen that opened it: the
// schedule being edited, the take-over on confirm, and the editor's own
// date picker once "Non-repeated" was chosen.
class RepeatSettingDelegate {
public:
    virtual ~RepeatSettingDelegate() = default;
    virtual Schedule& repeatSchedule() = 0;
    virtual void confirmRepeatSettings() = 0;
    virtual void setShouldShowPicker(bool show) = 0;
};

// Edits how a schedule repeats: the kind, the frequency, the start (with
// the all-day flag), how the repeat ends, the weekdays of a weekly rule,
// the variant of a monthly rule, the alarms, and a summary. It keeps its own
// copy of every value until the delegate takes them over on confirm; the
// store is never written here. Registered as "RepeatSettingViewController".
class RepeatSettingViewController : public UINavViewController,
                                    public UITextFieldDelegate,
                                    public TimePickerDelegate,
                                    public WeekdayPickerDelegate {
public:
    static constexpr std::int32_t kFreqFldTag = 101;
    static constexpr std::int32_t kCountFldTag = 102;
    static constexpr CGRect kTableFrame { { 0, 48 }, { 320, 412 } };
    // The codes in list order.
    static constexpr std::array<std::int32_t, 11> kCodes { 0, -1, 1, 7, 31, 365, 29, 354, 12345, 135, 24 };

    RepeatSettingViewController();
    ~RepeatSettingViewController() override;
    static void registerScreen();

    // ---- State ----
    RepeatSettingDelegate* repeatDelegate() const { return m_repeatDelegate; }
    void setRepeatDelegate(RepeatSettingDelegate* delegate) { m_repeatDelegate = delegate; }
    std::int32_t repeatType() const { return m_repeatType; }
    void setRepeatType(std::int32_t code) { m_repeatType = code; }
    NSDate startTime() const { return m_startTime; }
    void setStartTime(NSDate date) { m_startTime = date; }
    NSDate endTime() const { return m_endTime; }
    void setEndTime(NSDate date) { m_endTime = date; }
    bool isAllDay() const { return m_isAllDay; }
    void setIsAllDay(bool allDay) { m_isAllDay = allDay; }
    std::int32_t endTimeType() const { return m_endTimeType; }
    void setEndTimeType(std::int32_t kind) { m_endTimeType = kind; }
    std::int32_t monthRepeatType() const { return m_monthRepeatType; }
    void setMonthRepeatType(std::int32_t variant) { m_monthRepeatType = variant; }
    bool getWeekdayIdx(int index) const { return m_weekdayIdxs.at(static_cast<std::size_t>(index)) != 0; }
    void setWeekdayIdx(bool on, int index) { m_weekdayIdxs.at(static_cast<std::size_t>(index)) = on ? 1 : 0; }
    bool getAlarmIdx(int index) const { return m_alarmIdxs.at(static_cast<std::size_t>(index)) != 0; }
    void setAlarmIdx(bool on, int index) { m_alarmIdxs.at(static_cast<std::size_t>(index)) = on ? 1 : 0; }
    bool backFromRepeatTypeList() const { return m_backFromRepeatTypeList; }
    void setBackFromRepeatTypeList(bool back) { m_backFromRepeatTypeList = back; }
    const std::vector<std::string>& typeDescAry() const { return m_typeDescAry; }
    const std::vector<std::string>& alarmStrArr() const { return m_alarmStrArr; }
    // The list index of the current code; 0 for a code not in the list.
    std::int32_t getRepeatIdx() const;

    // ---- Controls ----
    const std::shared_ptr<UITextField>& freqFld() const { return m_freqFld; }
    const std::shared_ptr<UITextField>& countFld() const { return m_countFld; }
    const std::shared_ptr<UIButton>& typeBtn() const { return m_typeBtn; }
    const std::shared_ptr<UIButton>& endTimeBtn() const { return m_endTimeBtn; }
    const std::shared_ptr<UIButton>& endTimeCheckBtn(int tag) const;
    const std::shared_ptr<UIButton>& monthCheckBtn(int tag) const;
    const std::shared_ptr<UILabel>& summaryLbl() const { return m_summaryLbl; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }

    // ---- Screen ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Style 1 gives the header the look of a friend's schedule: it loads the
    // view first; any other style changes nothing here.
    void setNav_Header_Type(std::int32_t type);
    // Refreshes the check buttons, titles and summary after the fill.
    void initForEdit();

    // ---- Actions ----
    void repeatTypeChanged();
    void endTimeCheckBtnTapped(std::int32_t tag);
    void monthCheckBtnTapped(std::int32_t tag);
    void showRepeatTypeView(bool animated);
    void backToAddAndShowPicker();
    // The pickers' answers: the new start (a stage end that it passes moves
    // one day after it), a stage end (refused before the start: false, the
    // alert shown), the repeat's last day (refused before the start's day).
    void confirmStartTime(NSDate start, bool allDay);
    bool confirmStageEndTime(NSDate end, bool allDay);
    bool confirmEndTime(NSDate end);

    // ---- Pickers over the screen ----
    void startTimeBtnTapped();
    void stageEndTimeBtnTapped();
    void endTimeBtnTapped();
    // The date box of "At", chosen or not.
    void endTimeBoxTapped();
    void weekdayTimeBtnTapped();
    void confirmStartTimePicker() override;
    void confirmEndTimePicker() override;
    void confirmStageEndTimePicker() override;
    void hideTimePicker() override;
    void confirmWeekdayPicker() override;
    void hideWeekdayPicker() override;
    const std::shared_ptr<TimePickerViewController>& timePicker() const { return m_timePicker; }
    const std::shared_ptr<WeekdayPickerViewController>& weekdayPicker() const { return m_weekdayPicker; }
    const std::shared_ptr<UIButton>& weekdayBtn() const { return m_weekdayBtn; }
    const std::shared_ptr<UIButton>& startTimeBtn() const { return m_startTimeBtn; }
    const std::shared_ptr<UIButton>& stageEndTimeBtn() const { return m_stageEndTimeBtn; }

    // ---- Keyboard ----
    // The offset the table scrolls to while the count field is edited.
    static CGFloat keyboardOffset(std::int32_t code);
    void keyboardDidShow();
    void keyboardWillHide();
    // Validates and hands the values to the delegate, then pops. False when
    // refused (the alert shown).
    bool confirm();
    void cancel();
    void back(UIControl* sender) override;
    void reloadSummary();
    std::string summaryText() const;

    // ---- Table ----
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    bool textFieldShouldReturn(UITextField& textField) override;

    static int rowCount(std::int32_t code);
    // The row keys of a code, in order.
    static std::vector<std::string> rowKeys(std::int32_t code);

private:
    void makeControls();
    void applyFriendHeader();
    void reloadEndTimeCheckBtnsUI();
    void reloadMonthCheckBtnsUI();
    void loadAllBtnsTitle();
    void showWarning(const std::string& message);
    void endEditing();
    std::shared_ptr<TimePickerViewController> makeTimePicker();
    void loadWeekdayBtnTitle();

    RepeatSettingDelegate* m_repeatDelegate { nullptr };
    std::int32_t m_repeatType { 0 };
    NSDate m_startTime { NSDate::date() };
    NSDate m_endTime { NSDate::date() };
    bool m_isAllDay { false };
    std::int32_t m_endTimeType { -1 };
    std::int32_t m_monthRepeatType { -1 };
    std::array<std::uint8_t, 7> m_weekdayIdxs {};
    std::array<std::uint8_t, 7> m_alarmIdxs {};
    bool m_backFromRepeatTypeList { false };
    std::vector<std::string> m_typeDescAry;
    std::vector<std::string> m_alarmStrArr;

    std::shared_ptr<UIButton> m_typeBtn;
    std::shared_ptr<UITextField> m_freqFld;
    std::shared_ptr<UILabel> m_freqLbl;
    std::shared_ptr<UIButton> m_startTimeBtn;
    std::shared_ptr<UILabel> m_startTimeLbl;
    std::shared_ptr<UIButton> m_stageEndTimeBtn;
    std::array<std::shared_ptr<UIButton>, 3> m_endTimeCheckBtns;
    std::shared_ptr<UITextField> m_countFld;
    std::shared_ptr<UIButton> m_endTimeBtn;
    std::shared_ptr<UILabel> m_summaryLbl;
    std::array<std::shared_ptr<UIButton>, 2> m_monthCheckBtns;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::shared_ptr<UIButton> m_weekdayBtn;
    std::shared_ptr<UILabel> m_stageEndTimeLbl;
    std::shared_ptr<TimePickerViewController> m_timePicker;
    std::shared_ptr<WeekdayPickerViewController> m_weekdayPicker;
};

// The eleven repeat kinds; the current one checkmarked and untouchable.
// Registered as "RepeatTypeListViewController".
class RepeatTypeListViewController : public UINavViewController {
public:
    static constexpr CGFloat kRowHeight = 39;
    ~RepeatTypeListViewController() override;
    static void registerScreen();
    void setRepeatScreen(RepeatSettingViewController* screen) { m_repeatScreen = screen; }
    std::int32_t selectedType() const { return m_selectedType; }
    void setSelectedType(std::int32_t row) { m_selectedType = row; }

    void loadView() override;
    void viewDidLoad() override;
    void back(UIControl* sender) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    RepeatSettingViewController* m_repeatScreen { nullptr };
    std::int32_t m_selectedType { 0 };
};

}
