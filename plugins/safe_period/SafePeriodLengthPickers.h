#pragma once

#include "shell/CommonPickerView.h"

#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UIColor;
class UILabel;
class UIView;

// The two number pickers of the cycle settings screens: the shortest cycle
// (wheel tag 101, 20 to 40 days) and the average menstrual days (tag 102,
// 2 to 10 days). A screen opens one on its view and is told the confirmed
// value; a cancel changes nothing. Each picker reads back its own wheel, so
// a value confirmed on one never comes from the other. The two lengths and
// the buttons that show them belong here too: both screens open the
// pickers from those buttons and show a confirmed value on them.
class SafePeriodLengthPickers : public UIPickerViewDataSource,
                                public UIPickerViewDelegate,
                                public CommonPickerViewDelegate {
public:
    static constexpr int kCycleTag = 101;
    static constexpr int kDaysTag = 102;
    static constexpr int kShortestCycle = 20;
    static constexpr int kLongestCycle = 40;
    static constexpr int kFewestDays = 2;
    static constexpr int kMostDays = 10;
    static constexpr int kDefaultCycle = 28;
    static constexpr int kDefaultDays = 5;
    static constexpr const char* kCycleTitle = "设置最短月经周期";
    static constexpr const char* kDaysTitle = "设置平均行经日期";

    ~SafePeriodLengthPickers() override;

    // The value, or the default of its picker when it lies outside the
    // picker's range (a stored 0 would wipe every phase).
    static int cycleInRange(int days);
    static int daysInRange(int days);

    // Filled by the opener before the view loads.
    int shortestMenstrualCycle { kDefaultCycle };
    int averageMenstrualDays { kDefaultDays };

    void shortestMenstrualCycleButtonWasTouchedUpInside();
    void averageMenstrualDaysButtonWasTouchedUpInside();
    const std::shared_ptr<UIButton>& shortestMenstrualCycleButton() const { return m_shortestMenstrualCycleButton; }
    const std::shared_ptr<UIButton>& averageMenstrualDaysButton() const { return m_averageMenstrualDaysButton; }

    int pickerSelectedRow() const { return m_pickerSelectedRow; }
    const std::shared_ptr<CommonPickerView>& numberPicker() const { return m_numberPicker; }

    int numberOfComponentsInPickerView(UIPickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component) override;
    std::string pickerViewTitleForRowForComponent(UIPickerView& pickerView, int row, int component) override;
    void pickerViewDidSelectRowInComponent(UIPickerView& pickerView, int row, int component) override;
    void commonPickerViewWillDismissWithOption(CommonPickerView& pickerView, int option) override;

    // The forms' colours: the pink of the captions and the save button's
    // fill, the orange of the cycle and the amber of the days. Each is the
    // plug-in's hue as dark as a 4.5:1 contrast needs on the pale pink
    // panels and white boxes they are drawn on.
    static std::shared_ptr<UIColor> captionColor();
    static std::shared_ptr<UIColor> cycleValueColor();
    static std::shared_ptr<UIColor> daysValueColor();

protected:
    // The screen's view, that the pickers slide up over.
    virtual UIView& lengthPickerHost() = 0;
    // Titles both buttons with the lengths.
    void showLengths();

    // The forms' pink caption, added to parent.
    static std::shared_ptr<UILabel> addCaption(UIView& parent, const CGRect& frame, const std::string& text);
    // The forms' bordered white button that shows a value in `color`, and
    // in `disabledColor` while it cannot be tapped; added to parent.
    static std::shared_ptr<UIButton> addValueButton(UIView& parent, const CGRect& frame,
        std::shared_ptr<UIColor> color, std::shared_ptr<UIColor> disabledColor);

    std::shared_ptr<UIButton> m_shortestMenstrualCycleButton;
    std::shared_ptr<UIButton> m_averageMenstrualDaysButton;

private:
    // Slides the picker of that tag up on the value's row.
    void openLengthPicker(int tag, int value);
    // A confirmed picker's value, kept and shown.
    void lengthPicked(int tag, int value);

    static int base(int tag) { return tag == kCycleTag ? kShortestCycle : kFewestDays; }

    int m_pickerSelectedRow { 0 };
    std::shared_ptr<CommonPickerView> m_numberPicker;
};

}
