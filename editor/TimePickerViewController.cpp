/*
 * Builds and runs a panel that slides up over a dimmed mask and lets the user pick a date, or a
 * date and time, on Gregorian or lunar wheels. The mode flags, lDate, hour and min are inputs: set
 * them first, then call reload() so that the controls match, then animationShowPicker().
 * Confirming on lunar wheels first converts the chosen rows into lDate and the Gregorian picker's
 * date, and only then tells the delegate. Confirming leaves the panel up; cancel() slides it out
 * and reports to the delegate once the slide is over.
 */
#include "editor/TimePickerViewController.h"

#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UIToolbar.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr CGFloat kScreenWidth = 320;
constexpr CGFloat kScreenHeight = 460;
// Height of the strip above the wheels that holds the caption and the all-day switch; both pickers
// start at this y inside the panel.
constexpr CGFloat kLabelRow = 40;

}

// Fills the name tables before the view is made, because loadView() installs this object as the
// lunar picker's data source and the titles are read from these tables. The call to view() runs
// while the public fields still have their defaults, so an owner that changes them has to call
// reload() afterwards.
TimePickerViewController::TimePickerViewController()
{
    // The index is the month number less one, so row 0 is the first month and row 11 the twelfth.
    m_lunarMonthNames = { "正月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月",
        L("Twelfth lunar month") };
    // Thirty names, one for each row of the day wheel: day 1 lands at index 0 and day 30 at index
    // 29.
    for (int day = 1; day <= 30; ++day)
        m_lunarDayNames.push_back(LunarDate::getLunarDayDisplay(day));
    // Its controls exist as soon as it is made.
    view();
}

TimePickerViewController::~TimePickerViewController()
{
    // The block queued by cancel() captures a plain this, so it must be dropped before the object
    // goes away.
    cancelPreviousPerformRequests(this);
    // The picker is shared through lunarPicker() and may outlive this object, so its pointers back
    // to it are cleared.
    if (m_lunarPicker) {
        m_lunarPicker->setDataSource(nullptr);
        m_lunarPicker->setDelegate(nullptr);
    }
}

void TimePickerViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, kScreenWidth, kScreenHeight));
    root->setBackgroundColor(UIColor::clearColor());
    setView(root);

    // Covers the whole view and starts fully transparent; animationShowPicker() dims it. A tap
    // outside the panel counts as a cancel.
    m_maskBtn = std::make_shared<UIButton>(CGRectMake(0, 0, kScreenWidth, kScreenHeight));
    m_maskBtn->setBackgroundColor(UIColor::blackColor());
    m_maskBtn->setAlpha(0);
    m_maskBtn->addTarget(this, [this](UIControl&) { cancel(); }, UIControlEventTouchUpInside);
    root->addSubview(m_maskBtn);

    // The toolbar starts just under the bottom edge, at y 460, and the panel directly below it.
    // Moving both up by the sum of their heights therefore brings the panel's lower edge to
    // exactly 460.
    m_toolbar = std::make_shared<UIToolbar>(CGRectMake(0, kScreenHeight, kScreenWidth, UIToolbar::kHeight));
    m_cancelBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Bordered, [this](UIBarButtonItem&) { cancel(); });
    m_confirmBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Done, [this](UIBarButtonItem&) { confirm(); });
    // The flexible space between the two items pushes Cancel and Confirm to opposite ends of the
    // bar.
    m_toolbar->setItems({ m_cancelBBItm,
        UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr), m_confirmBBItm });
    root->addSubview(m_toolbar);

    m_pickerVw = std::make_shared<UIView>(
        CGRectMake(0, kScreenHeight + UIToolbar::kHeight, kScreenWidth, kLabelRow + UIPickerView::kDefaultHeight));
    m_pickerVw->setBackgroundColor(UIColor::whiteColor());
    root->addSubview(m_pickerVw);

    m_slLbl = std::make_shared<UILabel>(CGRectMake(10, 7, 150, 26));
    m_slLbl->setFont(UIFont::boldSystemFontOfSize(15));
    m_slLbl->setBackgroundColor(UIColor::clearColor());
    m_pickerVw->addSubview(m_slLbl);
    m_allDayLbl = std::make_shared<UILabel>(CGRectMake(170, 7, 56, 26));
    m_allDayLbl->setFont(UIFont::systemFontOfSize(15));
    m_allDayLbl->setTextAlignment(UITextAlignment::Right);
    m_allDayLbl->setBackgroundColor(UIColor::clearColor());
    m_pickerVw->addSubview(m_allDayLbl);
    // Has to be made before the lunar picker gets its data source, since the column count and the
    // widths are read from this switch.
    m_allDaySwitch = std::make_shared<UISwitch>(CGRectMake(232, 6, 79, 27));
    m_allDaySwitch->addTarget(this, [this](UIControl&) { allDaySwitchValueChanged(); }, UIControlEventValueChanged);
    m_pickerVw->addSubview(m_allDaySwitch);

    // Both pickers take the same frame; reload() decides which of the two is visible.
    m_solarPicker = std::make_shared<UIDatePicker>(CGRectMake(0, kLabelRow, kScreenWidth, UIPickerView::kDefaultHeight));
    m_pickerVw->addSubview(m_solarPicker);
    m_lunarPicker = std::make_shared<UIPickerView>(CGRectMake(0, kLabelRow, kScreenWidth, UIPickerView::kDefaultHeight));
    m_lunarPicker->setShowsSelectionIndicator(true);
    m_lunarPicker->setDataSource(this);
    m_lunarPicker->setDelegate(this);
    // Agrees with the default isSolar of true until reload() is called.
    m_lunarPicker->setHidden(true);
    m_pickerVw->addSubview(m_lunarPicker);
}

void TimePickerViewController::viewDidLoad()
{
    m_allDayLbl->setText(L("All day"));
    m_cancelBBItm->setTitle(L("Cancel"));
    m_confirmBBItm->setTitle(L("Confirm"));
}

// ---- Lunar wheels ------------------------------------------------------------

int TimePickerViewController::numberOfComponentsInPickerView(UIPickerView&)
{
    // Year, month and day, plus hour and minute when the switch is off. The answer changes with
    // the switch, so the wheels have to be reloaded after it flips.
    return m_allDaySwitch->isOn() ? 3 : 5;
}

// The counts are fixed and don't depend on the chosen month, so day 30 can be picked in a month of
// 29 days; loadLunarDate() copes with that.
int TimePickerViewController::pickerViewNumberOfRowsInComponent(UIPickerView&, int component)
{
    switch (component) {
    case 0:
        return kYearRows;
    case 1:
        return 12;
    case 2:
        return 30;
    case 3:
        return 24;
    case 4:
        return 60;
    default:
        return 0;
    }
}

std::string TimePickerViewController::pickerViewTitleForRowForComponent(UIPickerView&, int row, int component)
{
    switch (component) {
    case 0:
        // Row 0 is 1900 and row 149, the last one, is 2049.
        return formatString("%d%@", kFirstYear + row, L("Year"));
    case 1:
        // A row outside the table gives an empty title, where at() alone would throw.
        return row >= 0 && row < 12 ? m_lunarMonthNames.at(static_cast<std::size_t>(row)) : "";
    case 2:
        return row >= 0 && row < 30 ? m_lunarDayNames.at(static_cast<std::size_t>(row)) : "";
    default:
        // Hours and minutes share this branch, with two digits: row 7 reads "07".
        return formatString("%02d", row);
    }
}

std::optional<CGFloat> TimePickerViewController::pickerViewWidthForComponent(UIPickerView&, int component)
{
    // The widths must fit the 320-point screen: 80 + 80 + 60 = 220 with three columns, 78 + 74 +
    // 58 + 40 + 40 = 290 with five.
    const bool allDay = m_allDaySwitch->isOn();
    switch (component) {
    case 0:
        return allDay ? 80 : 78;
    case 1:
        return allDay ? 80 : 74;
    case 2:
        return allDay ? 60 : 58;
    default:
        return 40;
    }
}

// ---- Modes ---------------------------------------------------------------------

void TimePickerViewController::reload()
{
    const bool allDay = m_allDaySwitch->isOn();
    // An end date is a plain Gregorian date: isSolar and the switch's state have no say here, and
    // the early return keeps the lunar wheels hidden.
    if (!isStarTime) {
        m_slLbl->setText(formatString("%@：", L("Please pick date")));
        m_allDayLbl->setHidden(true);
        m_allDaySwitch->setHidden(true);
        m_solarPicker->setDatePickerMode(UIDatePickerMode::Date);
        m_solarPicker->setHidden(false);
        m_lunarPicker->setHidden(true);
        return;
    }
    m_allDayLbl->setHidden(false);
    m_allDaySwitch->setHidden(false);
    // Set in lunar mode too, where this picker is hidden but still carries the result.
    m_solarPicker->setDatePickerMode(allDay ? UIDatePickerMode::Date : UIDatePickerMode::DateAndTime);
    if (isSolar) {
        m_slLbl->setText(L("Solar"));
        m_solarPicker->setHidden(false);
        m_lunarPicker->setHidden(true);
        return;
    }
    m_slLbl->setText(L("Lunar"));
    m_solarPicker->setHidden(true);
    m_lunarPicker->setHidden(false);
    // Must come before the rows are selected: columns 3 and 4 exist only once the picker has asked
    // again for its column count.
    m_lunarPicker->reloadAllComponents();
    if (lDate) {
        // Turns the date into rows, so year 2012, month 4, day 15 selects rows 112, 3 and 14.
        // Values off the wheel are clamped: 2050 would be row 150 and becomes 149. A leap month
        // selects the same row as the regular month of that number.
        m_lunarPicker->selectRow(std::clamp(lDate->year - kFirstYear, 0, kYearRows - 1), 0, false);
        m_lunarPicker->selectRow(std::clamp(lDate->month - 1, 0, 11), 1, false);
        m_lunarPicker->selectRow(std::clamp(lDate->day - 1, 0, 29), 2, false);
    }
    if (!allDay && m_lunarPicker->numberOfComponents() == 5) {
        m_lunarPicker->selectRow(std::clamp(hour, 0, 23), 3, false);
        m_lunarPicker->selectRow(std::clamp(min, 0, 59), 4, false);
    }
}

void TimePickerViewController::loadLunarDate()
{
    // An existing object is overwritten in place further down, so an owner holding the same
    // pointer sees the new date.
    if (!lDate)
        lDate = std::make_shared<LunarDate>();
    const int year = kFirstYear + m_lunarPicker->selectedRowInComponent(0);
    const int month = m_lunarPicker->selectedRowInComponent(1) + 1;
    const int day = m_lunarPicker->selectedRowInComponent(2) + 1;
    // The wheels offer no leap month: a date whose year and month stay as
    // handed in keeps its leap flag, any other is in the regular month.
    const bool leap = lDate->leap && lDate->year == year && lDate->month == month;
    *lDate = LunarDate { year, month, day, leap };

    // Day n counts n - 1 days from the month's first day, so day 30 of a
    // month of 29 days is the first day of the next month.
    LunarCalendar converter;
    // Converts the first of the month, not the chosen day, so that a day the month lacks can still
    // be reached by counting on.
    std::optional<NSDate> first = converter.calcSolarDate(LunarDate { year, month, 1, leap });
    // A month that can't be converted leaves the solar picker, hour and min untouched.
    if (!first)
        return;
    NSDateComponents offset;
    offset.day = day - 1;
    NSDate date = getDatePart(NSCalendar(NSGregorianCalendar).dateByAddingComponents(offset, *first));
    // Columns 3 and 4 exist only while the switch is off, so they may be read only then.
    if (!m_allDaySwitch->isOn()) {
        hour = m_lunarPicker->selectedRowInComponent(3);
        min = m_lunarPicker->selectedRowInComponent(4);
        // The time is passed as seconds into the day: 8:30 gives 8 * 3600 + 30 * 60 = 30600.
        date = wallTimeOnDate(localDayOf(date), std::int64_t { hour } * 3600 + min * 60);
    }
    m_solarPicker->setDate(date);
}

void TimePickerViewController::confirm()
{
    // The same condition under which reload() shows the lunar wheels. In the other modes the solar
    // picker already holds the choice.
    if (!isSolar && isStarTime)
        loadLunarDate();
    if (!delegate)
        return;
    // Tested first because isStarTime defaults to true: a stage end is reported as such whatever
    // that flag says.
    if (isStageEndTime)
        delegate->confirmStageEndTimePicker();
    else if (isStarTime)
        delegate->confirmStartTimePicker();
    else
        delegate->confirmEndTimePicker();
}

void TimePickerViewController::allDaySwitchValueChanged()
{
    // Going from all-day to timed starts at the present hour and minute. Switching the other way
    // leaves hour, min and the date alone.
    if (!m_allDaySwitch->isOn()) {
        NSCalendar calendar(NSGregorianCalendar);
        const NSDateComponents now = calendar.components(NSHourCalendarUnit | NSMinuteCalendarUnit, NSDate::date());
        hour = now.hour;
        min = now.minute;
        // Takes only the day from the picker and the time from the clock: a picker on 5 May at
        // 14:07:33 now is set to 5 May, 14:07:00.
        NSDateComponents day
            = calendar.components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, m_solarPicker->date());
        day.hour = hour;
        day.minute = min;
        day.second = 0;
        m_solarPicker->setDate(calendar.dateFromComponents(day));
    }
    reload();
}

// ---- Sliding -------------------------------------------------------------------

void TimePickerViewController::slide(CGFloat by)
{
    // Moves the panel and the toolbar by the same amount so that they stay joined; a negative
    // value moves them up. The move is relative to where they stand, so each show must be paired
    // with one cancel.
    CGRect panel = m_pickerVw->frame();
    panel.origin.y += by;
    m_pickerVw->setFrame(panel);
    CGRect bar = m_toolbar->frame();
    bar.origin.y += by;
    m_toolbar->setFrame(bar);
}

void TimePickerViewController::animationShowPicker()
{
    UIView::beginAnimations("Show Picker View", nullptr);
    UIView::setAnimationDuration(kSlideDuration);
    m_maskBtn->setAlpha(0.5);
    slide(-(m_pickerVw->frame().size.height + m_toolbar->frame().size.height));
    UIView::commitAnimations();
}

void TimePickerViewController::cancel()
{
    UIView::beginAnimations("Hide Picker View", nullptr);
    UIView::setAnimationDuration(kSlideDuration);
    m_maskBtn->setAlpha(0);
    slide(m_pickerVw->frame().size.height + m_toolbar->frame().size.height);
    UIView::commitAnimations();
    // The wait of 0.4 s outlasts the 0.3 s slide, so the owner isn't told to remove the view while
    // it is still moving.
    performAfterDelay(this, [this] { hideSelfDidStop(); }, kHideDelay);
}

void TimePickerViewController::hideSelfDidStop()
{
    if (delegate)
        delegate->hideTimePicker();
}

}
