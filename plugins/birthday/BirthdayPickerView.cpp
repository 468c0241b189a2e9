/*
 * Lets the user pick a birth date on a wheel whose columns depend on two tick boxes, lunar and
 * no-year. animationShowOnView prepares the state: it takes today's date, sets the last year and
 * turns the starting date into selectedYear, selectedMonth and selectedDay. A turn of the wheel or
 * a change of a box rewrites those three fields, and the wheel is then reloaded and moved to match
 * them. confirm hands them to the delegate, while cancel and the cover just slide the sheet away.
 * The starting date and the boxes should be set before the sheet is shown, since that is when they
 * are read.
 */
#include "plugins/birthday/BirthdayPickerView.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "plugins/birthday/BirthdayColors.h"

#include <algorithm>

namespace daymark {

namespace {

std::shared_ptr<UIButton> toolbarButton(const char* title, CGRect frame)
{
    auto button = std::make_shared<UIButton>(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    return button;
}

std::shared_ptr<UILabel> boxCaption(const char* text, CGRect frame)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setText(text);
    label->setFont(UIFont::systemFontOfSize(14));
    label->setTextColor(rgb(38, 38, 38));
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

}

BirthdayPickerView::BirthdayPickerView()
    : UIView(CGRectMake(0, 0, 320, kSheetHeight))
    , m_selectedDate(getDatePart(NSDate::date()))
{
    setBackgroundColor(UIColor::clearColor());
    // The layout is worked out from the bottom up: wheel, then the 36-point box bar, then the
    // 44-point toolbar. The cover button gets whatever height remains above them.
    const CGFloat wheelTop = kSheetHeight - UIPickerView::kDefaultHeight;
    const CGFloat barTop = wheelTop - kBoxBarHeight;
    const CGFloat toolbarTop = barTop - kToolbarHeight;

    m_coverButton = std::make_shared<UIButton>(CGRectMake(0, 0, 320, toolbarTop));
    m_coverButton->setBackgroundColor(UIColor::blackColor());
    m_coverButton->setAlpha(0);
    // The handlers capture a plain this. A shared pointer cannot be had inside the constructor,
    // and one stored in a child button would make the sheet keep itself alive.
    m_coverButton->addTarget(
        this, [this](UIControl&) { coverButtonWasTouchedUpInside(); }, UIControlEventTouchUpInside);
    addSubview(m_coverButton);

    m_toolbar = std::make_shared<UIView>(CGRectMake(0, toolbarTop, 320, kToolbarHeight));
    m_toolbar->setBackgroundColor(birthdayDeepPinkColor());
    m_cancelButton = toolbarButton("取消", CGRectMake(5, 5, 60, 34));
    m_cancelButton->addTarget(
        this, [this](UIControl&) { cancel(); }, UIControlEventTouchUpInside);
    m_confirmButton = toolbarButton("确定", CGRectMake(255, 5, 60, 34));
    m_confirmButton->addTarget(
        this, [this](UIControl&) { confirm(); }, UIControlEventTouchUpInside);
    m_toolbar->addSubview(m_cancelButton);
    m_toolbar->addSubview(m_confirmButton);
    addSubview(m_toolbar);

    m_toolContentView = std::make_shared<UIView>(CGRectMake(0, barTop, 320, kBoxBarHeight));
    m_isLunar = std::make_shared<UICheckBox>(CGPoint { 40, 6.5 });
    m_ignoreYear = std::make_shared<UICheckBox>(CGPoint { 180, 6.5 });
    m_toolContentView->addSubview(m_isLunar);
    m_toolContentView->addSubview(boxCaption("农历", CGRectMake(70, 8, 60, 20)));
    m_toolContentView->addSubview(m_ignoreYear);
    m_toolContentView->addSubview(boxCaption("忽略年份", CGRectMake(210, 8, 80, 20)));
    addSubview(m_toolContentView);

    m_pickerVw = std::make_shared<UIPickerView>(CGRectMake(0, wheelTop, 320, UIPickerView::kDefaultHeight));
    m_pickerVw->setBackgroundColor(UIColor::whiteColor());
    m_pickerVw->setShowsSelectionIndicator(true);
    m_pickerVw->setClipsToBounds(true);
    // The column count and row counts read both tick boxes, so the boxes have to exist before the
    // wheel gets its data source.
    m_pickerVw->setDataSource(this);
    m_pickerVw->setDelegate(this);
    addSubview(m_pickerVw);
}

// The wheel and the boxes are handed out as shared pointers and may outlive the sheet, so their
// plain pointers back to it are cleared here.
BirthdayPickerView::~BirthdayPickerView()
{
    m_pickerVw->setDataSource(nullptr);
    m_pickerVw->setDelegate(nullptr);
    m_isLunar->setCheckboxDelegate(nullptr);
    m_ignoreYear->setCheckboxDelegate(nullptr);
}

// Gives the length of one Gregorian month, not of a year. February has 29 days in 2000 and 2024
// but 28 in 1900, which divides by 100 and not by 400. A month outside 1 to 12 falls into the
// default and gives 30.
std::int32_t BirthdayPickerView::daysInSorlarYear(std::int32_t year, std::int32_t month)
{
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 2:
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default:
        return 30;
    }
}

std::int32_t BirthdayPickerView::daysInLunarYear(std::int32_t year, std::int32_t month, bool isLeap)
{
    return LunarCalendar::daysInLunarMonth(year, month, isLeap);
}

// Works from the today field, so animationShowOnView has to set that first. If the lunar
// conversion yields nothing, the Gregorian date is returned even in lunar mode.
void BirthdayPickerView::todayInMode(std::int32_t& year, std::int32_t& month, std::int32_t& day) const
{
    if (lunarMode()) {
        if (auto lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(today)) {
            year = lunar->year;
            month = lunar->month;
            day = lunar->day;
            return;
        }
    }
    DateInformation info = dateInformation(today);
    year = info.year;
    month = info.month;
    day = info.day;
}

BirthdayPickerView::Column BirthdayPickerView::columnKind(int component) const
{
    if (!withYear())
        return component == 0 ? Column::Month : Column::Day;
    return component == 0 ? Column::Year : component == 1 ? Column::Month : Column::Day;
}

// The inverse of columnKind, resting on the enum order Year, Month, Day. Month is column 1 with a
// year and column 0 without. Year has no column when the year is ignored and would come out as -1,
// so callers check withYear first.
int BirthdayPickerView::columnOf(Column kind) const
{
    const int shift = withYear() ? 0 : -1;
    return static_cast<int>(kind) + shift;
}

// The last year stops at today's month: with a Gregorian today of 15 May 2024, the year 2024
// offers 5 months and 2023 offers 12.
std::int32_t BirthdayPickerView::monthRows() const
{
    if (!withYear() || selectedYear != maxYear)
        return 12;
    std::int32_t year = 0, month = 0, day = 0;
    todayInMode(year, month, day);
    return month;
}

std::int32_t BirthdayPickerView::dayRows() const
{
    // selectedMonth is 0 until the sheet is first shown, and the wheel may ask for rows before
    // then.
    const std::int32_t month = std::clamp(selectedMonth, 1, 12);
    // With no year to go by, the longest possible month is offered: 30 days for a lunar month, and
    // the lengths of the leap year 2000 for a Gregorian one, so that 29 February can be chosen.
    if (!withYear())
        return lunarMode() ? 30 : daysInSorlarYear(2000, month);
    // Today's own month ends at today: on 15 May 2024, May 2024 has 15 rows while April 2024 keeps
    // its 30.
    if (selectedYear == maxYear) {
        std::int32_t year = 0, todayMonth = 0, todayDay = 0;
        todayInMode(year, todayMonth, todayDay);
        if (month == todayMonth)
            return todayDay;
    }
    if (lunarMode()) {
        const std::int32_t days = daysInLunarYear(selectedYear, month, false);
        // A year outside the lunar table still offers a full month.
        return days > 0 ? days : 30;
    }
    return daysInSorlarYear(selectedYear, month);
}

int BirthdayPickerView::numberOfComponentsInPickerView(UIPickerView&)
{
    return withYear() ? 3 : 2;
}

int BirthdayPickerView::pickerViewNumberOfRowsInComponent(UIPickerView&, int component)
{
    switch (columnKind(component)) {
    case Column::Year:
        // With maxYear 2024 this is 2024 - 1899 = 125 rows, row 0 being 1900 and row 124 being
        // 2024. Before the first showing maxYear is 0, and the negative result is cut to 0.
        return std::max(0, maxYear - (kFirstYear - 1));
    case Column::Month:
        return monthRows();
    case Column::Day:
        return dayRows();
    }
    return 0;
}

std::shared_ptr<UIView> BirthdayPickerView::pickerViewViewForRowForComponentReusingView(
    UIPickerView&, int row, int component, std::shared_ptr<UIView> reusingView)
{
    // The cast gives null both when there is no view to reuse and when it is not a label. The text
    // is set below in either case, because a reused label still shows its old row.
    auto label = std::dynamic_pointer_cast<UILabel>(reusingView);
    if (!label) {
        // Tall enough for the 24-point text, which a 20-point label would
        // cut off.
        label = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 32));
        label->setTextAlignment(UITextAlignment::Center);
        label->setFont(UIFont::boldSystemFontOfSize(24));
        label->setTextColor(rgb(38, 38, 38));
        label->setShadowColor(UIColor::whiteColor());
        label->setShadowOffset(CGSizeMake(0, 1));
        label->setBackgroundColor(UIColor::clearColor());
    }
    switch (columnKind(component)) {
    case Column::Year:
        label->setText(formatString("%d年", row + kFirstYear));
        break;
    case Column::Month:
        label->setText(lunarMode() ? LunarDate::getLunarMonthDisplay(row + 1, false) : formatString("%d月", row + 1));
        break;
    case Column::Day:
        label->setText(lunarMode() ? LunarDate::getLunarDayDisplay(row + 1) : formatString("%d日", row + 1));
        break;
    }
    return label;
}

// The month has to be clamped first, because dayRows depends on it. Moving from 31 January to
// February 2023 leaves 28 day rows, so the day becomes 28.
void BirthdayPickerView::clampToColumns()
{
    selectedMonth = std::clamp(selectedMonth, 1, monthRows());
    selectedDay = std::clamp(selectedDay, 1, dayRows());
}

void BirthdayPickerView::selectRows(bool animated)
{
    if (withYear())
        m_pickerVw->selectRow(selectedYear - kFirstYear, columnOf(Column::Year), animated);
    m_pickerVw->selectRow(selectedMonth - 1, columnOf(Column::Month), animated);
    m_pickerVw->selectRow(selectedDay - 1, columnOf(Column::Day), animated);
}

// Takes the turned column's value from row and re-reads some of the others from the wheel, then
// clamps. With today at 15 May 2024, turning 20 August 2023 to the year 2024 gives 15 May 2024.
// The reload comes before selectRows because the month and day columns may have changed length.
void BirthdayPickerView::pickerViewDidSelectRowInComponent(UIPickerView& pickerView, int row, int component)
{
    const Column kind = columnKind(component);
    switch (kind) {
    case Column::Year:
        selectedYear = row + kFirstYear;
        break;
    case Column::Month:
        selectedMonth = row + 1;
        if (withYear())
            selectedYear = pickerView.selectedRowInComponent(columnOf(Column::Year)) + kFirstYear;
        break;
    case Column::Day:
        if (withYear())
            selectedYear = pickerView.selectedRowInComponent(columnOf(Column::Year)) + kFirstYear;
        selectedMonth = pickerView.selectedRowInComponent(columnOf(Column::Month)) + 1;
        selectedDay = row + 1;
        break;
    }
    clampToColumns();
    pickerView.reloadAllComponents();
    selectRows(false);
}

// Serves both boxes alike by reading their state, not the sender. The earlier choice is not
// converted: the wheel jumps to today in the new mode, and the year becomes 0 when it is ignored.
// The reload has to come first, since the number of columns may have changed.
void BirthdayPickerView::checkboxWasSelected(UICheckBox&)
{
    std::int32_t year = 0;
    todayInMode(year, selectedMonth, selectedDay);
    selectedYear = withYear() ? year : 0;
    m_pickerVw->reloadAllComponents();
    if (withYear())
        m_pickerVw->selectRow(year - kFirstYear, columnOf(Column::Year), false);
    m_pickerVw->selectRow(selectedMonth - 1, columnOf(Column::Month), false);
    m_pickerVw->selectRow(selectedDay - 1, columnOf(Column::Day), false);
}

// Without a view the slide is skipped, but the dates and the wheel are still prepared. With one,
// the sheet must already be owned by a shared pointer, as shared_from_this requires.
void BirthdayPickerView::animationShowOnView(UIView* view)
{
    if (view) {
        CGRect frame = this->frame();
        frame.origin = CGPoint { 0, view->bounds().size.height };
        setFrame(frame);
        view->addSubview(shared_from_this());
        // Set outside the animation block, so the dimming is there from the start and just the
        // frame slides, from the view's bottom edge to y = 460 - 460 = 0.
        m_coverButton->setAlpha(0.5);
        UIView::beginAnimations("Show birthday picker", nullptr);
        UIView::setAnimationDuration(kSlideDuration);
        frame.origin.y = kScreenHeight - frame.size.height;
        setFrame(frame);
        UIView::commitAnimations();
    }
    today = getDatePart(NSDate::date());
    maxYear = dateInformation(today).year;
    // Connected here and not in the constructor, so that ticking a box before the first showing
    // does not reach checkboxWasSelected and reset the selection.
    m_isLunar->setCheckboxDelegate(this);
    m_ignoreYear->setCheckboxDelegate(this);
    m_toolContentView->setBackgroundColor(UIColor::whiteColor());

    std::optional<LunarDate> lunar;
    if (lunarMode())
        lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(m_selectedDate);
    if (lunar) {
        // The leap flag is dropped: a leap-month birth starts on the
        // ordinary month of its number.
        selectedYear = lunar->year;
        selectedMonth = lunar->month;
        selectedDay = lunar->day;
    } else if (lunarMode()) {
        todayInMode(selectedYear, selectedMonth, selectedDay);
    } else {
        DateInformation info = dateInformation(m_selectedDate);
        selectedYear = info.year;
        selectedMonth = info.month;
        selectedDay = info.day;
    }
    // A year without a row (an imported birth before 1900, or a date
    // after today) starts on today's row.
    if (withYear() && (selectedYear < kFirstYear || selectedYear > maxYear)) {
        // Just the year is replaced; the month and day read here are dropped. With today at 15 May
        // 2024, a birth on 3 March 1890 opens on 3 March 2024.
        std::int32_t month = 0, day = 0;
        todayInMode(selectedYear, month, day);
    }
    if (withYear() && selectedYear == maxYear && selectedMonth > monthRows()) {
        // Takes the day along with the month. A birth on 3 June 1890 has become 3 June 2024 by now
        // and opens on 15 May 2024; clamping alone would have given 3 May.
        std::int32_t year = 0;
        todayInMode(year, selectedMonth, selectedDay);
    }
    clampToColumns();
    m_pickerVw->reloadAllComponents();
    selectRows(true);
}

// The delegate should go by the ignore-year flag and not by a year of 0: ticking the box on the
// open sheet sets the year to 0, but a sheet opened with it ticked passes on the starting date's
// year.
void BirthdayPickerView::confirm()
{
    if (m_pickerDelegate) {
        m_pickerDelegate->birthdayPickerView(*this, selectedYear, selectedMonth, selectedDay, 0, 0, 0,
            m_isLunar->isChecked(), m_ignoreYear->isChecked());
    }
    dismiss();
}

void BirthdayPickerView::cancel()
{
    dismiss();
}

void BirthdayPickerView::coverButtonWasTouchedUpInside()
{
    dismiss();
}

void BirthdayPickerView::dismiss()
{
    // The completion runs after the slide, when the sheet may be gone, so it holds a weak pointer.
    // Once locked, self keeps the sheet alive until removeFromSuperview has returned.
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::animateWithDuration(
        kSlideDuration,
        [this] {
            CGRect frame = this->frame();
            frame.origin.y = kScreenHeight;
            setFrame(frame);
        },
        [weak](bool) {
            if (auto self = weak.lock())
                self->removeFromSuperview();
        });
}

}
