#pragma once

#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

namespace daymark {

class CalendarMonthView;

// The owner's side of the month grid (also used by the lucky-day view and
// the friend calendar). The grid sends the first four; the others serve
// other hosts of the protocol.
class CalendarMonthViewDelegate {
public:
    virtual ~CalendarMonthViewDelegate() = default;

    virtual void selectDateChanged(const CFGregorianDate& date) { (void)date; }
    virtual void beforeMonthChange(CalendarMonthView& view, const CFGregorianDate& willto) { (void)view, (void)willto; }
    // direction 0 back, 1 forward; type 1 month move, 2 year move.
    virtual void animationSwitchMonthButtonTitle(int direction, int type) { (void)direction, (void)type; }
    virtual void monthChanged(const CFGregorianDate& date, CGPoint viewLeftTop, CGFloat height)
    {
        (void)date, (void)viewLeftTop, (void)height;
    }
    virtual void addScheduleAtCurrentSelectedDate() { }
    virtual void showAlmanacPicker(const Value& picker, const Value& withCondition) { (void)picker, (void)withCondition; }
    virtual void confirmAlmanacPicker(const Value& picker) { (void)picker; }
    virtual void showPickerWithType(int type, const Value& withDate) { (void)type, (void)withDate; }
};

}
