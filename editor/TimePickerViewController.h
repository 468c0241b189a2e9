#pragma once

#include "Library/CalendarLib/LunarDate.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIViewController.h"

#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIBarButtonItem;
class UIButton;
class UIDatePicker;
class UILabel;
class UISwitch;
class UIToolbar;

// What the repeat editor's picker gives back. After a confirm the owner
// reads allDaySwitch, solarPicker's date (the result on lunar wheels too)
// and isSolar, then calls cancel().
class TimePickerDelegate {
public:
    virtual ~TimePickerDelegate() = default;
    virtual void confirmStartTimePicker() = 0;
    virtual void confirmEndTimePicker() = 0;
    virtual void confirmStageEndTimePicker() = 0;
    // The slide-out has ended: the owner removes the view.
    virtual void hideTimePicker() = 0;
};

// The repeat editor's slide-up picker: the start of a repeating schedule on
// Gregorian or lunar wheels with an all-day switch, the end of a date span,
// or the date on which a repeat stops (a plain date, no switch). Its view
// goes over the owner's view; it is made with its controls.
class TimePickerViewController : public UIViewController, public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    // The lunar table ends with 2049: the year wheel ends there too.
    static constexpr int kFirstYear = 1900;
    static constexpr int kYearRows = 150;
    static constexpr CGFloat kPanelHeight = 216;
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kHideDelay = 0.4;

    TimePickerViewController();
    ~TimePickerViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    TimePickerDelegate* delegate { nullptr };
    bool isSolar { true };
    bool isStarTime { true };
    bool isStageEndTime { false };
    // The owner's lunar date, written on confirm.
    std::shared_ptr<LunarDate> lDate;
    std::int32_t hour { 0 };
    std::int32_t min { 0 };

    void reload();
    void loadLunarDate();
    void animationShowPicker();
    void confirm();
    void cancel();
    void allDaySwitchValueChanged();

    const std::shared_ptr<UIToolbar>& toolbar() const { return m_toolbar; }
    const std::shared_ptr<UIBarButtonItem>& cancelBBItm() const { return m_cancelBBItm; }
    const std::shared_ptr<UIBarButtonItem>& confirmBBItm() const { return m_confirmBBItm; }
    const std::shared_ptr<UIView>& pickerVw() const { return m_pickerVw; }
    const std::shared_ptr<UILabel>& slLbl() const { return m_slLbl; }
    const std::shared_ptr<UILabel>& allDayLbl() const { return m_allDayLbl; }
    const std::shared_ptr<UISwitch>& allDaySwitch() const { return m_allDaySwitch; }
    const std::shared_ptr<UIButton>& maskBtn() const { return m_maskBtn; }
    const std::shared_ptr<UIDatePicker>& solarPicker() const { return m_solarPicker; }
    const std::shared_ptr<UIPickerView>& lunarPicker() const { return m_lunarPicker; }
    const std::vector<std::string>& lunarMonthNames() const { return m_lunarMonthNames; }
    const std::vector<std::string>& lunarDayNames() const { return m_lunarDayNames; }

    int numberOfComponentsInPickerView(UIPickerView& pickerView) override;
    int pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component) override;
    std::string pickerViewTitleForRowForComponent(UIPickerView&, int row, int component) override;
    std::optional<CGFloat> pickerViewWidthForComponent(UIPickerView&, int component) override;

private:
    void hideSelfDidStop();
    void slide(CGFloat by);

    std::shared_ptr<UIToolbar> m_toolbar;
    std::shared_ptr<UIBarButtonItem> m_cancelBBItm;
    std::shared_ptr<UIBarButtonItem> m_confirmBBItm;
    std::shared_ptr<UIView> m_pickerVw;
    std::shared_ptr<UILabel> m_slLbl;
    std::shared_ptr<UILabel> m_allDayLbl;
    std::shared_ptr<UISwitch> m_allDaySwitch;
    std::shared_ptr<UIButton> m_maskBtn;
    std::shared_ptr<UIDatePicker> m_solarPicker;
    std::shared_ptr<UIPickerView> m_lunarPicker;
    std::vector<std::string> m_lunarMonthNames;
    std::vector<std::string> m_lunarDayNames;
};

}
