#pragma once

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIPickerView.h"

#include <memory>
#include <optional>

namespace daymark {

enum class UIDatePickerMode { Time, Date, DateAndTime };

// Picks a date on wheels: year, month and day (date mode); a day, the hour
// and the minute (date and time); or the hour and minute (time). A date
// chosen outside the minimum or maximum turns back to the nearest allowed
// one. Each change by a finger sends ValueChanged once the wheels rest.
class UIDatePicker : public UIControl, private UIPickerViewDataSource, private UIPickerViewDelegate {
public:
    explicit UIDatePicker(const CGRect& frame = CGRectMake(0, 0, 320, UIPickerView::kDefaultHeight));
    ~UIDatePicker() override;

    UIDatePickerMode datePickerMode() const { return m_mode; }
    void setDatePickerMode(UIDatePickerMode mode);
    NSDate date() const { return m_date; }
    void setDate(NSDate date);
    void setDate(NSDate date, bool animated);
    const std::optional<NSDate>& minimumDate() const { return m_minimum; }
    void setMinimumDate(std::optional<NSDate> date);
    const std::optional<NSDate>& maximumDate() const { return m_maximum; }
    void setMaximumDate(std::optional<NSDate> date);
    const NSCalendar& calendar() const { return m_calendar; }

    // The wheels (tests turn them).
    UIPickerView& pickerView() const { return *m_picker; }

    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override { return { size.width, UIPickerView::kDefaultHeight }; }

    static constexpr int kFirstYear = 1901;
    static constexpr int kLastYear = 2100;
    // Days shown on each side of the date in date-and-time mode.
    static constexpr int kDayWindow = 366;

private:
    int numberOfComponentsInPickerView(UIPickerView&) override;
    int pickerViewNumberOfRowsInComponent(UIPickerView&, int component) override;
    std::string pickerViewTitleForRowForComponent(UIPickerView&, int row, int component) override;
    std::optional<CGFloat> pickerViewWidthForComponent(UIPickerView&, int component) override;
    void pickerViewDidSelectRowInComponent(UIPickerView&, int row, int component) override;

    NSDate clamped(NSDate date) const;
    int firstYear() const;
    int lastYear() const;
    NSDate dateFromWheels() const;
    void showDate(bool animated);
    int daysInMonth(int year, int month) const;
    NSDate startOfDay(NSDate date) const;

    std::shared_ptr<UIPickerView> m_picker;
    NSCalendar m_calendar;
    UIDatePickerMode m_mode { UIDatePickerMode::DateAndTime };
    NSDate m_date;
    std::optional<NSDate> m_minimum;
    std::optional<NSDate> m_maximum;
    // Date-and-time mode: the first day on the day wheel.
    NSDate m_dayBase;
};

}
