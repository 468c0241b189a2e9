/*
 * Lets a screen show and change two lengths in days, the menstrual cycle and the menstrual days,
 * with one picker for both. The wheel's tag says which length is being edited and decides the row
 * count, the row titles and the base that turns a row into days. Confirming passes the result to
 * lengthPicked, which stores it and refreshes the buttons; closing in another way changes nothing.
 * The picker holds pointers back to this object, so it is detached when another one opens and when
 * this object is destroyed.
 */
#include "plugins/safe_period/SafePeriodLengthPickers.h"

#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace daymark {

SafePeriodLengthPickers::~SafePeriodLengthPickers()
{
    // The picker may still be sliding away after this screen has gone.
    if (m_numberPicker) {
        m_numberPicker->setCommonPickerViewDelegate(nullptr);
        m_numberPicker->setPickerDelegate(nullptr);
        m_numberPicker->pickerView()->setDataSource(nullptr);
    }
}

namespace {

}

std::shared_ptr<UIColor> SafePeriodLengthPickers::captionColor() { return rgb(161, 78, 93); }
std::shared_ptr<UIColor> SafePeriodLengthPickers::cycleValueColor() { return rgb(194, 82, 54); }
std::shared_ptr<UIColor> SafePeriodLengthPickers::daysValueColor() { return rgb(144, 111, 65); }

std::shared_ptr<UILabel> SafePeriodLengthPickers::addCaption(UIView& parent, const CGRect& frame, const std::string& text)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setText(text);
    label->setFont(UIFont::systemFontOfSize(16));
    label->setTextColor(captionColor());
    label->setBackgroundColor(UIColor::clearColor());
    parent.addSubview(label);
    return label;
}

std::shared_ptr<UIButton> SafePeriodLengthPickers::addValueButton(
    UIView& parent, const CGRect& frame, std::shared_ptr<UIColor> color, std::shared_ptr<UIColor> disabledColor)
{
    auto button = std::make_shared<UIButton>(frame);
    button->setBackgroundColor(UIColor::whiteColor());
    button->setTitleColor(std::move(color), UIControlStateNormal);
    button->setTitleColor(std::move(disabledColor), UIControlStateDisabled);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    button->layer().setBorderColor(rgb(255, 199, 209));
    button->layer().setBorderWidth(1);
    button->layer().setCornerRadius(4);
    parent.addSubview(button);
    return button;
}

// A length outside the limits becomes the default, not the nearest limit; the limits themselves
// are accepted. The same limits size the wheel, so a length that passes here has a row on it.
int SafePeriodLengthPickers::cycleInRange(int days)
{
    return days >= kShortestCycle && days <= kLongestCycle ? days : kDefaultCycle;
}

// Works like cycleInRange, with the limits and default of the menstrual days.
int SafePeriodLengthPickers::daysInRange(int days)
{
    return days >= kFewestDays && days <= kMostDays ? days : kDefaultDays;
}

void SafePeriodLengthPickers::shortestMenstrualCycleButtonWasTouchedUpInside()
{
    openLengthPicker(kCycleTag, shortestMenstrualCycle);
}

void SafePeriodLengthPickers::averageMenstrualDaysButtonWasTouchedUpInside()
{
    openLengthPicker(kDaysTag, averageMenstrualDays);
}

// Writes both titles whichever length changed, so both buttons must exist before the first call.
void SafePeriodLengthPickers::showLengths()
{
    m_shortestMenstrualCycleButton->setTitle(formatString("%d", shortestMenstrualCycle), UIControlStateNormal);
    m_averageMenstrualDaysButton->setTitle(formatString("%d", averageMenstrualDays), UIControlStateNormal);
}

// Any tag other than kCycleTag writes the menstrual days, so callers must pass one of the two
// known tags.
void SafePeriodLengthPickers::lengthPicked(int tag, int value)
{
    (tag == kCycleTag ? shortestMenstrualCycle : averageMenstrualDays) = value;
    showLengths();
}

void SafePeriodLengthPickers::openLengthPicker(int tag, int value)
{
    UIView& view = lengthPickerHost();
    // An earlier picker may still be on screen. Cutting its links keeps its late callbacks from
    // reaching this object once the new picker has taken its place.
    if (m_numberPicker) {
        m_numberPicker->setCommonPickerViewDelegate(nullptr);
        m_numberPicker->setPickerDelegate(nullptr);
        m_numberPicker->pickerView()->setDataSource(nullptr);
    }
    auto picker = CommonPickerView::loadFromNib();
    picker->setCommonPickerViewDelegate(this);
    picker->setPickerDelegate(this);
    picker->pickerView()->setDataSource(this);
    // The tag must be set before the reload, because the row count and titles depend on it; with
    // an unknown tag the wheel would have no rows.
    picker->pickerView()->setTag(tag);
    picker->pickerView()->reloadAllComponents();
    picker->showOnView(&view);
    picker->descriptionLabel()->setTitle(tag == kCycleTag ? kCycleTitle : kDaysTitle);
    m_numberPicker = picker;
    // Row 0 stands for the base, so with a base of 20 a value of 28 would be row 8. The value has
    // to lie within the wheel's limits, or the row would not exist.
    m_pickerSelectedRow = value - base(tag);
    picker->pickerView()->selectRow(m_pickerSelectedRow, 0, true);
}

int SafePeriodLengthPickers::pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int)
{
    switch (pickerView.tag()) {
    case kCycleTag:
        // Both limits have a row, hence the added one: limits of 20 and 45 would make 26 rows.
        return kLongestCycle - kShortestCycle + 1;
    case kDaysTag:
        return kMostDays - kFewestDays + 1;
    default:
        return 0;
    }
}

// Reverses the subtraction made in openLengthPicker, so the title shows the very number that would
// be stored.
std::string SafePeriodLengthPickers::pickerViewTitleForRowForComponent(UIPickerView& pickerView, int row, int)
{
    return formatString("%d天", row + base(pickerView.tag()));
}

void SafePeriodLengthPickers::pickerViewDidSelectRowInComponent(UIPickerView&, int row, int)
{
    m_pickerSelectedRow = row;
}

void SafePeriodLengthPickers::commonPickerViewWillDismissWithOption(CommonPickerView& pickerView, int option)
{
    // Detached first, so that this picker reports its dismissal only once.
    pickerView.setCommonPickerViewDelegate(nullptr);
    const int tag = pickerView.pickerView()->tag();
    // Option 1 is the one that confirms; any other leaves both lengths as they were.
    if (option != 1 || (tag != kCycleTag && tag != kDaysTag))
        return;
    // The closing picker's own wheel: the row last turned on another
    // picker has nothing to do with this one.
    const int row = pickerView.pickerView()->selectedRowInComponent(0);
    // A negative row means that the wheel has no selection, and adding the base would give a
    // length below the lower limit.
    if (row < 0)
        return;
    m_pickerSelectedRow = row;
    lengthPicked(tag, row + base(tag));
}

}
