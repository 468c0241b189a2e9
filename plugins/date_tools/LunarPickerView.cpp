/*
 * Builds a toolbar over a three-column wheel and translates between wheel rows and lunar dates.
 * The calls have an order: loadFromNib creates the parts, customInit fills the names and connects
 * the wheel, and only then can selectLunarDate choose rows. Confirming passes the picker to its
 * delegate, which reads pickedDate; the conversion to a Gregorian day is left to
 * solarDateOfPickedLunar.
 */
#include "plugins/date_tools/LunarPickerView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIToolbar.h"
#include "plugins/date_tools/DateCalculations.h"

#include <algorithm>

namespace daymark {

namespace {

std::shared_ptr<UIBarButtonItem> flexibleSpace()
{
    return UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr);
}

}

std::shared_ptr<LunarPickerView> LunarPickerView::loadFromNib(const CGRect& bounds)
{
    auto picker = std::make_shared<LunarPickerView>(bounds);
    picker->setBackgroundColor(UIColor::clearColor());
    const CGFloat width = bounds.size.width;
    LunarPickerView* self = picker.get();

    // The panel is as tall as its two parts stacked: the toolbar at its top and the wheel starting
    // right below, at the toolbar's height.
    picker->addMaskAndPanel(UIToolbar::kHeight + UIPickerView::kDefaultHeight);

    picker->toolbar = std::make_shared<UIToolbar>(CGRectMake(0, 0, width, UIToolbar::kHeight));
    picker->toolbar->setBarStyle(UIBarStyle::Black);
    // The items call through the picker's own pointer: the picker owns its
    // toolbar, so they never outlive it.
    picker->cancelBBItm = UIBarButtonItem::initWithTitle(
        "", UIBarButtonItemStyle::Bordered, [self](UIBarButtonItem&) { self->cancel(); });
    picker->titleBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Plain, nullptr);
    picker->confirmBBItm
        = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Done, [self](UIBarButtonItem&) { self->confirm(); });
    picker->toolbar->setItems(
        { picker->cancelBBItm, flexibleSpace(), picker->titleBBItm, flexibleSpace(), picker->confirmBBItm });
    picker->pickerVw->addSubview(picker->toolbar);

    picker->lunarPicker = std::make_shared<UIPickerView>(
        CGRectMake(0, UIToolbar::kHeight, width, UIPickerView::kDefaultHeight));
    picker->lunarPicker->setShowsSelectionIndicator(true);
    picker->pickerVw->addSubview(picker->lunarPicker);
    return picker;
}

LunarPickerView::LunarPickerView(const CGRect& frame)
    : SlideUpPickerView(frame)
{
}

LunarPickerView::~LunarPickerView()
{
    // A delayed call still pending for this picker must not arrive once it is destroyed.
    cancelPreviousPerformRequests(this);
    // The wheel is null in a picker constructed without loadFromNib. Otherwise it is a shared
    // object that could outlive the picker and call back into it.
    if (lunarPicker) {
        lunarPicker->setDataSource(nullptr);
        lunarPicker->setDelegate(nullptr);
    }
}

void LunarPickerView::customInit()
{
    titleBBItm->setTitle(NSLocalizedString("Please pick date", ""));
    cancelBBItm->setTitle(NSLocalizedString("Cancel", ""));
    confirmBBItm->setTitle(NSLocalizedString("Confirm", ""));
    lunarMonthNameArray = { "正月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月",
        NSLocalizedString("Twelfth lunar month", "") };
    // Without the clear, a second customInit would append another 30 names and the day column
    // would show 60 rows.
    lunarDayNameArray.clear();
    for (int day = 1; day <= 30; ++day)
        lunarDayNameArray.push_back(LunarDate::getLunarDayDisplay(day));
    // The names are complete by now, so the reload sees 12 months and 30 days.
    lunarPicker->setDataSource(this);
    lunarPicker->setDelegate(this);
    lunarPicker->reloadAllComponents();
}

void LunarPickerView::selectLunarDate(const LunarDate& date)
{
    // Rows count from 0, so 1901 is row 0 and 2049 is row 148. The clamp turns 1900, which would
    // be row -1, into row 0, and 2050 into row 148.
    lunarPicker->selectRow(std::clamp(date.year - kFirstYear, 0, kYearCount - 1), 0, false);
    lunarPicker->selectRow(std::clamp(date.month - 1, 0, 11), 1, false);
    lunarPicker->selectRow(std::clamp(date.day - 1, 0, 29), 2, false);
}

LunarDate LunarPickerView::pickedLunarDate() const
{
    // The reverse of selectLunarDate: rows 111, 7 and 14 give year 2012, month 8, day 15. The day
    // can be 30 even in a month of 29 days, which is settled in the conversion to a Gregorian
    // date.
    return LunarDate::initWithDateInfo(kFirstYear + lunarPicker->selectedRowInComponent(0),
        lunarPicker->selectedRowInComponent(1) + 1, lunarPicker->selectedRowInComponent(2) + 1, false);
}

std::optional<NSDate> LunarPickerView::pickedDate() const
{
    const LunarDate picked = pickedLunarDate();
    return solarDateOfPickedLunar(picked.year, picked.month, picked.day);
}

void LunarPickerView::confirm()
{
    // With no delegate a confirm does nothing and the picker stays open, since closing it is the
    // host's part.
    if (m_delegate)
        m_delegate->confirmLunarPicker(*this);
}

int LunarPickerView::numberOfComponentsInPickerView(UIPickerView&)
{
    return 3;
}

int LunarPickerView::pickerViewNumberOfRowsInComponent(UIPickerView&, int component)
{
    switch (component) {
    case 0:
        return kYearCount;
    case 1:
        // The month and day columns are empty until customInit has filled their names, while the
        // year column has a fixed length.
        return int(lunarMonthNameArray.size());
    default:
        return int(lunarDayNameArray.size());
    }
}

std::string LunarPickerView::pickerViewTitleForRowForComponent(UIPickerView&, int row, int component)
{
    // Negative rows must be turned away before the cast to std::size_t, which would make a huge
    // index of them. Rows past the end give an empty title in each column.
    if (row < 0)
        return {};
    const auto name = [row](const std::vector<std::string>& names) {
        return row < int(names.size()) ? names[std::size_t(row)] : std::string();
    };
    switch (component) {
    case 0:
        // Year titles are computed rather than stored: row 111 reads "2012年".
        return row < kYearCount ? std::to_string(kFirstYear + row) + "年" : std::string();
    case 1:
        return name(lunarMonthNameArray);
    default:
        return name(lunarDayNameArray);
    }
}

}
