#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIView.h"
#include "shell/UICheckBox.h"

#include <cstdint>
#include <memory>

namespace daymark {

class BirthdayPickerView;
class UIButton;
class UILabel;

class BirthdayPickerViewDelegate {
public:
    virtual ~BirthdayPickerViewDelegate() = default;
    // The confirmed date: a lunar month and day when isLunar, Gregorian
    // otherwise; year 0 can come with ignoreYear. Hour, minute and second
    // are always 0.
    virtual void birthdayPickerView(BirthdayPickerView& pickerView, std::int32_t selectedYear, std::int32_t month,
        std::int32_t day, std::int32_t hour, std::int32_t minute, std::int32_t second, bool isLunar, bool ignoreYear)
    {
        (void)pickerView, (void)selectedYear, (void)month, (void)day, (void)hour, (void)minute, (void)second,
            (void)isLunar, (void)ignoreYear;
    }
};

// The birth-date sheet of the birthday editor: a dimmed cover over the
// screen, a toolbar, a bar with the lunar and no-year tick boxes and a
// wheel of year, month and day (month and day without a year). Nothing
// after today can be chosen; lunar months are the ordinary ones, never a
// leap month. It slides up over the view it is shown on and removes itself
// when it has slid away.
class BirthdayPickerView : public UIView,
                           public UIPickerViewDataSource,
                           public UIPickerViewDelegate,
                           public UICheckBoxDelegate {
public:
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr CGFloat kToolbarHeight = 44;
    static constexpr CGFloat kBoxBarHeight = 36;
    static constexpr CGFloat kSheetHeight = kScreenHeight;
    static constexpr double kSlideDuration = 0.3;
    static constexpr std::int32_t kFirstYear = 1900;

    BirthdayPickerView();
    ~BirthdayPickerView() override;

    BirthdayPickerViewDelegate* pickerDelegate() const { return m_pickerDelegate; }
    void setPickerDelegate(BirthdayPickerViewDelegate* delegate) { m_pickerDelegate = delegate; }
    NSDate selectedDate() const { return m_selectedDate; }
    void setSelectedDate(NSDate date) { m_selectedDate = date; }

    // Slides the sheet up over the view and selects the starting date.
    void animationShowOnView(UIView* view);

    void confirm();
    void cancel();
    void coverButtonWasTouchedUpInside();

    int numberOfComponentsInPickerView(UIPickerView& pickerView) override;
    int pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component) override;
    std::shared_ptr<UIView> pickerViewViewForRowForComponentReusingView(
        UIPickerView& pickerView, int row, int component, std::shared_ptr<UIView> reusingView) override;
    void pickerViewDidSelectRowInComponent(UIPickerView& pickerView, int row, int component) override;
    void checkboxWasSelected(UICheckBox& sender) override;

    static std::int32_t daysInSorlarYear(std::int32_t year, std::int32_t month);
    static std::int32_t daysInLunarYear(std::int32_t year, std::int32_t month, bool isLeap);

    std::int32_t selectedYear { 0 };
    std::int32_t selectedMonth { 0 };
    std::int32_t selectedDay { 0 };
    std::int32_t maxYear { 0 };
    NSDate today;

    const std::shared_ptr<UICheckBox>& isLunar() const { return m_isLunar; }
    const std::shared_ptr<UICheckBox>& ignoreYear() const { return m_ignoreYear; }
    const std::shared_ptr<UIButton>& confirmButton() const { return m_confirmButton; }
    const std::shared_ptr<UIButton>& cancelButton() const { return m_cancelButton; }
    const std::shared_ptr<UIButton>& coverButton() const { return m_coverButton; }
    const std::shared_ptr<UIPickerView>& pickerVw() const { return m_pickerVw; }
    const std::shared_ptr<UIView>& toolContentView() const { return m_toolContentView; }

private:
    enum class Column { Year, Month, Day };

    Column columnKind(int component) const;
    int columnOf(Column kind) const;
    bool lunarMode() const { return m_isLunar->isChecked(); }
    bool withYear() const { return !m_ignoreYear->isChecked(); }
    // Today's year, month and day in the mode of the lunar box.
    void todayInMode(std::int32_t& year, std::int32_t& month, std::int32_t& day) const;
    std::int32_t monthRows() const;
    std::int32_t dayRows() const;
    // Keeps the remembered month and day within what the wheel offers after
    // a change of year or month, so that no 31 February is handed over.
    void clampToColumns();
    void selectRows(bool animated);
    void dismiss();

    BirthdayPickerViewDelegate* m_pickerDelegate { nullptr };
    NSDate m_selectedDate;
    std::shared_ptr<UICheckBox> m_isLunar;
    std::shared_ptr<UICheckBox> m_ignoreYear;
    std::shared_ptr<UIButton> m_confirmButton;
    std::shared_ptr<UIButton> m_cancelButton;
    std::shared_ptr<UIButton> m_coverButton;
    std::shared_ptr<UIPickerView> m_pickerVw;
    std::shared_ptr<UIView> m_toolContentView;
    std::shared_ptr<UIView> m_toolbar;
};

}
