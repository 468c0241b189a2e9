#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIView.h"

#include <array>
#include <cstdint>
#include <memory>

namespace daymark {

class UIBarButtonItem;
class UIButton;
class UIDatePicker;
class UILabel;
class UISwitch;
class UIToolbar;

// What the date picker gives back to its owner.
class CommonDatePickerDelegate {
public:
    virtual ~CommonDatePickerDelegate() = default;
    // Confirm: the owner reads the date, the switch and the alarm flags,
    // then removes the picker itself.
    virtual void confirmPickerDate() = 0;
    // The slide-out of cancel or repeat has ended: the owner removes it.
    virtual void hidePickerVw() = 0;
    // The repeat button: the shown date and switch, no alarm flags.
    virtual void setRepeatWithDate(NSDate date, bool allDay) = 0;
};

// The editor's slide-up picker of a schedule without a repeat rule: a date
// (and time) wheel, an all-day switch and seven alarm check boxes tagged
// kFirstBoxTag + the index of the alarm table of the editor.
class CommonDatePickerView : public UIView {
public:
    static constexpr std::int32_t kFirstBoxTag = 500;
    static constexpr CGFloat kPanelHeight = 360;
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kHideDelay = 0.4;

    // The picker over an owner's view of that size, the panel below it.
    explicit CommonDatePickerView(CGRect frame = CGRectMake(0, 0, 320, 460));
    ~CommonDatePickerView() override;

    void setDelegate(CommonDatePickerDelegate* delegate) { m_delegate = delegate; }
    CommonDatePickerDelegate* delegate() const { return m_delegate; }

    void customInit();
    // Applies the all-day switch to the wheel, the hint and the boxes.
    void reload();
    bool getAlarmIdx(int index) const;
    void setAlarmIdx(bool on, int index);
    void animationShowPicker();

    void confirm();
    void cancel();
    void repeat();
    void allDaySwitchValueChanged();
    void alarmBtnTapped(UIButton& button);

    std::int32_t hour { 0 };
    std::int32_t min { 0 };

    const std::shared_ptr<UIButton>& maskBtn() const { return m_maskBtn; }
    const std::shared_ptr<UIView>& pickerVw() const { return m_pickerVw; }
    const std::shared_ptr<UISwitch>& allDaySwitch() const { return m_allDaySwitch; }
    const std::shared_ptr<UIDatePicker>& datePicker() const { return m_datePicker; }
    const std::shared_ptr<UIBarButtonItem>& allDayBBItm() const { return m_allDayBBItm; }
    const std::shared_ptr<UIBarButtonItem>& cancelBBItm() const { return m_cancelBBItm; }
    const std::shared_ptr<UIBarButtonItem>& confirmBBItm() const { return m_confirmBBItm; }
    const std::shared_ptr<UILabel>& allDayHintLbl() const { return m_allDayHintLbl; }
    const std::shared_ptr<UIButton>& repeatBtn() const { return m_repeatBtn; }
    std::shared_ptr<UIButton> alarmBox(int index) const;

private:
    void showBox(int index);
    void hideAnimationDidStop();

    CommonDatePickerDelegate* m_delegate { nullptr };
    std::array<std::uint8_t, 7> m_alarmIdxs {};
    std::array<std::shared_ptr<UIButton>, 7> m_boxes;
    std::shared_ptr<UIButton> m_maskBtn;
    std::shared_ptr<UIView> m_pickerVw;
    std::shared_ptr<UIToolbar> m_toolbar;
    std::shared_ptr<UISwitch> m_allDaySwitch;
    std::shared_ptr<UIDatePicker> m_datePicker;
    std::shared_ptr<UIBarButtonItem> m_allDayBBItm;
    std::shared_ptr<UIBarButtonItem> m_cancelBBItm;
    std::shared_ptr<UIBarButtonItem> m_confirmBBItm;
    std::shared_ptr<UILabel> m_allDayHintLbl;
    std::shared_ptr<UIButton> m_repeatBtn;
};

}
