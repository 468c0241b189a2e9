/*
 * Shows a date on the wheels of a picker view and reads it back when a wheel turns. m_date holds
 * the value: showDate turns it into selected rows, and dateFromWheels turns rows into a date,
 * which is held to the bounds and stored. The picker view gets its row counts, titles and widths
 * from the callbacks here, which work from the mode, the bounds, m_date and m_dayBase. Those must
 * therefore be up to date before a wheel is reloaded.
 */
#include "platform/ui/UIDatePicker.h"

#include "platform/foundation/Text.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr double kDay = 86400;
const char* const kWeekdays[] = { "周日", "周一", "周二", "周三", "周四", "周五", "周六" };

}

UIDatePicker::UIDatePicker(const CGRect& frame)
    : UIControl(frame)
    , m_picker(std::make_shared<UIPickerView>(CGRectMake(0, 0, frame.size.width, frame.size.height)))
    , m_calendar(NSCalendar::currentCalendar())
    , m_date(NSDate::date())
{
    m_picker->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    m_picker->setShowsSelectionIndicator(true);
    addSubview(m_picker);
    // Row 0 of the day wheel lies 366 days before today, so today is row 366. This is set before
    // the data source and delegate, whose answers depend on it.
    m_dayBase = startOfDay(m_date).dateByAddingTimeInterval(-kDayWindow * kDay);
    m_picker->setDataSource(this);
    m_picker->setDelegate(this);
    showDate(false);
}

UIDatePicker::~UIDatePicker()
{
    // The picker is shared and could outlive this object, so its pointers back are cleared first.
    m_picker->setDelegate(nullptr);
    m_picker->setDataSource(nullptr);
}

NSDate UIDatePicker::startOfDay(NSDate date) const
{
    NSDateComponents c = m_calendar.components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, date);
    return m_calendar.dateFromComponents(c);
}

int UIDatePicker::daysInMonth(int year, int month) const
{
    NSDateComponents c;
    c.year = year;
    // Day 0 of the next month counts back one day: February 2024 asks for day 0 of month 3 and
    // gets 29. December asks for month 13 and relies on the calendar to carry over.
    c.month = month + 1;
    c.day = 0; // the last day of the month asked for
    return m_calendar.components(NSDayCalendarUnit, m_calendar.dateFromComponents(c)).day;
}

void UIDatePicker::setDatePickerMode(UIDatePickerMode mode)
{
    // Stored before the reload, whose callbacks answer by mode. The date itself is kept.
    m_mode = mode;
    m_picker->reloadAllComponents();
    showDate(false);
}

void UIDatePicker::setDate(NSDate date) { setDate(date, false); }

void UIDatePicker::setDate(NSDate date, bool animated)
{
    m_date = clamped(date);
    if (m_mode == UIDatePickerMode::DateAndTime) {
        NSDate day = startOfDay(m_date);
        double offset = day.timeIntervalSinceDate(m_dayBase) / kDay;
        // Within a week of either end, the window is rebuilt around the new day. A date 400 days
        // after the middle has offset 766, above the limit of 725, so the base moves and the day
        // lands on row 366.
        if (offset < 7 || offset > 2 * kDayWindow - 7) {
            m_dayBase = day.dateByAddingTimeInterval(-kDayWindow * kDay);
            m_picker->reloadComponent(0);
            // The rows now stand for other days, so a turn from the old row would pass unrelated
            // dates.
            animated = false;
        }
    }
    showDate(animated);
}

void UIDatePicker::setMinimumDate(std::optional<NSDate> date)
{
    m_minimum = date;
    // The minimum decides which year row 0 stands for, so the year wheel is reloaded before
    // setDate selects a row on it. Rows in the other modes do not depend on the bounds.
    if (m_mode == UIDatePickerMode::Date)
        m_picker->reloadComponent(0);
    setDate(m_date);
}

void UIDatePicker::setMaximumDate(std::optional<NSDate> date)
{
    m_maximum = date;
    if (m_mode == UIDatePickerMode::Date)
        m_picker->reloadComponent(0);
    setDate(m_date);
}

// The year wheel offers only the years that the minimum and maximum allow.
int UIDatePicker::firstYear() const
{
    if (!m_minimum)
        return kFirstYear;
    return std::clamp(m_calendar.components(NSYearCalendarUnit, *m_minimum).year, kFirstYear, kLastYear);
}

int UIDatePicker::lastYear() const
{
    if (!m_maximum)
        return kLastYear;
    // The lower limit is firstYear(), so the wheel keeps at least one row even if the maximum lies
    // before the minimum: 2020 and 2010 leave just 2020.
    return std::clamp(m_calendar.components(NSYearCalendarUnit, *m_maximum).year, firstYear(), kLastYear);
}

NSDate UIDatePicker::clamped(NSDate date) const
{
    if (m_minimum && date < *m_minimum)
        date = *m_minimum;
    if (m_maximum && date > *m_maximum)
        date = *m_maximum;
    return date;
}

void UIDatePicker::showDate(bool animated)
{
    NSDateComponents c = m_calendar.components(
        NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit | NSMinuteCalendarUnit, m_date);
    switch (m_mode) {
    case UIDatePickerMode::Date:
        // The length of the day wheel follows the month of m_date, so it is reloaded before its
        // row is selected.
        m_picker->reloadComponent(2);
        m_picker->selectRow(c.year - firstYear(), 0, animated);
        m_picker->selectRow(c.month - 1, 1, animated);
        m_picker->selectRow(c.day - 1, 2, animated);
        break;
    case UIDatePickerMode::DateAndTime:
        // Rounding absorbs a clock change: 366 days less one hour is 365.96 days and still gives
        // row 366.
        m_picker->selectRow(static_cast<int>(std::lround(startOfDay(m_date).timeIntervalSinceDate(m_dayBase) / kDay)), 0, animated);
        m_picker->selectRow(c.hour, 1, animated);
        m_picker->selectRow(c.minute, 2, animated);
        break;
    case UIDatePickerMode::Time:
        m_picker->selectRow(c.hour, 0, animated);
        m_picker->selectRow(c.minute, 1, animated);
        break;
    }
}

NSDate UIDatePicker::dateFromWheels() const
{
    // Start from the present date so that what no wheel shows survives: the time of day in date
    // mode, the day in time mode.
    NSDateComponents c = m_calendar.components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit
            | NSHourCalendarUnit | NSMinuteCalendarUnit | NSSecondCalendarUnit,
        m_date);
    switch (m_mode) {
    case UIDatePickerMode::Date:
        c.year = firstYear() + m_picker->selectedRowInComponent(0);
        c.month = 1 + m_picker->selectedRowInComponent(1);
        // The 31st of a shorter month is its last day.
        c.day = std::min(1 + m_picker->selectedRowInComponent(2), daysInMonth(c.year, c.month));
        break;
    case UIDatePickerMode::DateAndTime: {
        // The extra half day aims at midday, so an hour gained or lost since the base cannot give
        // the neighbouring day.
        NSDate day = m_dayBase.dateByAddingTimeInterval(m_picker->selectedRowInComponent(0) * kDay + kDay / 2);
        NSDateComponents d = m_calendar.components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, day);
        c.year = d.year;
        c.month = d.month;
        c.day = d.day;
        c.hour = m_picker->selectedRowInComponent(1);
        c.minute = m_picker->selectedRowInComponent(2);
        c.second = 0;
        break;
    }
    case UIDatePickerMode::Time:
        c.hour = m_picker->selectedRowInComponent(0);
        c.minute = m_picker->selectedRowInComponent(1);
        c.second = 0;
        break;
    }
    return m_calendar.dateFromComponents(c);
}

int UIDatePicker::numberOfComponentsInPickerView(UIPickerView&) { return m_mode == UIDatePickerMode::Time ? 2 : 3; }

int UIDatePicker::pickerViewNumberOfRowsInComponent(UIPickerView&, int component)
{
    switch (m_mode) {
    case UIDatePickerMode::Date: {
        if (component == 0)
            return lastYear() - firstYear() + 1;
        if (component == 1)
            return 12;
        // The count comes from m_date, not from the wheels, so a newly chosen month must be stored
        // before this wheel is reloaded.
        NSDateComponents c = m_calendar.components(NSYearCalendarUnit | NSMonthCalendarUnit, m_date);
        return daysInMonth(c.year, c.month);
    }
    case UIDatePickerMode::DateAndTime:
        return component == 0 ? 2 * kDayWindow + 1 : component == 1 ? 24 : 60;
    case UIDatePickerMode::Time:
        return component == 0 ? 24 : 60;
    }
    return 0;
}

std::string UIDatePicker::pickerViewTitleForRowForComponent(UIPickerView&, int row, int component)
{
    switch (m_mode) {
    case UIDatePickerMode::Date:
        if (component == 0)
            return formatString("%d年", firstYear() + row);
        if (component == 1)
            return formatString("%d月", row + 1);
        return formatString("%d日", row + 1);
    case UIDatePickerMode::DateAndTime:
        if (component == 0) {
            NSDate day = m_dayBase.dateByAddingTimeInterval(row * kDay + kDay / 2);
            if (startOfDay(day) == startOfDay(NSDate::date()))
                return "今天";
            NSDateComponents c = m_calendar.components(NSMonthCalendarUnit | NSDayCalendarUnit | NSWeekdayCalendarUnit, day);
            // Weekdays count from 1 for Sunday, the table from 0: Sunday gives (1 + 6) % 7 = 0,
            // Saturday (7 + 6) % 7 = 6.
            return formatString("%d月%d日 %@", c.month, c.day, std::string(kWeekdays[(c.weekday + 6) % 7]));
        }
        return formatString("%02d", row);
    case UIDatePickerMode::Time:
        return formatString("%02d", row);
    }
    return {};
}

std::optional<CGFloat> UIDatePicker::pickerViewWidthForComponent(UIPickerView&, int component)
{
    // The shares in each mode add up to 1. At 320 points wide, 290 are divided, in date mode into
    // 116, 87 and 87.
    CGFloat width = bounds().size.width - 30;
    switch (m_mode) {
    case UIDatePickerMode::Date:
        return width * (component == 0 ? 0.4 : 0.3);
    case UIDatePickerMode::DateAndTime:
        // The day's row ("12月22日 周六") needs more room than two digits.
        return width * (component == 0 ? 0.56 : 0.22);
    case UIDatePickerMode::Time:
        return width * 0.5;
    }
    return std::nullopt;
}

void UIDatePicker::pickerViewDidSelectRowInComponent(UIPickerView&, int, int component)
{
    NSDate chosen = dateFromWheels();
    NSDate allowed = clamped(chosen);
    // Turning the year or month can change the number of days: from 31 January 2023 to February,
    // the day becomes 28 and its wheel shrinks to 28 rows.
    bool monthChanged = m_mode == UIDatePickerMode::Date && component < 2;
    m_date = allowed;
    if (monthChanged)
        m_picker->reloadComponent(2);
    // A date outside the bounds turns the wheels back to the nearest allowed.
    if (allowed != chosen || monthChanged)
        showDate(allowed != chosen);
    // Sent last, so that a target calling date() reads the value already held to the bounds.
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UIDatePicker::layoutSubviews() { m_picker->setFrame(bounds()); }

}
