/*
 * Slides a date sheet up over a host's view and back down, and hands the user's choice to the
 * host. loadFromNib builds the views with the sheet below the visible area, customInit fills in
 * the titles and limits for m_type, and animationShowPicker raises the sheet. The buttons lead to
 * confirm, cancelDeadline or cancel; the first two only pass the call on to the delegate, so the
 * sheet stays up until cancel is called. m_isUp keeps the relative moves in pairs, and cancel ends
 * in a delayed removal from the superview.
 */
#include "shell/TimePickerView.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIToolbar.h"

namespace daymark {

namespace {

void moveBy(UIView& view, CGFloat dy)
{
    CGRect frame = view.frame();
    frame.origin.y += dy;
    view.setFrame(frame);
}

std::shared_ptr<UIBarButtonItem> flexibleSpace()
{
    return UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr);
}

}

// Leaves the child views null. customInit and the slide methods dereference them, so a picker that
// is to be shown has to come from loadFromNib.
TimePickerView::TimePickerView(const CGRect& frame) : UIView(frame) { }

// The delayed removal is filed under this pointer, so it is dropped before the address becomes
// invalid.
TimePickerView::~TimePickerView() { cancelPreviousPerformRequests(this); }

std::shared_ptr<TimePickerView> TimePickerView::loadFromNib(const CGRect& bounds)
{
    auto picker = std::make_shared<TimePickerView>(bounds);
    picker->setBackgroundColor(UIColor::clearColor());
    const CGFloat width = bounds.size.width;
    const CGFloat bottom = bounds.size.height;

    picker->m_maskBtn = std::make_shared<UIButton>(CGRectMake(0, 0, width, bottom));
    picker->m_maskBtn->setBackgroundColor(UIColor::blackColor());
    picker->m_maskBtn->setAlpha(0);
    // A tap beside the sheet puts it away, as its cancel item does.
    TimePickerView* self = picker.get();
    picker->m_maskBtn->addTarget(self, [self](UIControl&) { self->cancel(); }, UIControlEventTouchUpInside);
    // Added first, so that the toolbar and the date picker lie above the dimming and stay outside
    // its tap area.
    picker->addSubview(picker->m_maskBtn);

    picker->m_toolbar = std::make_shared<UIToolbar>(CGRectMake(0, bottom, width, UIToolbar::kHeight));
    picker->m_toolbar->setBarStyle(UIBarStyle::Black);
    // The items call through the picker's own pointer: the picker owns its
    // toolbar, so they never outlive it.
    picker->m_cancelBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Bordered, [self](UIBarButtonItem&) { self->cancel(); });
    picker->m_descBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Plain, nullptr);
    picker->m_confirmBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Done, [self](UIBarButtonItem&) { self->confirm(); });
    picker->m_toolbar->setItems(
        { picker->m_cancelBBItm, flexibleSpace(), picker->m_descBBItm, flexibleSpace(), picker->m_confirmBBItm });
    picker->addSubview(picker->m_toolbar);

    picker->m_datePicker = std::make_shared<UIDatePicker>(
        CGRectMake(0, bottom + UIToolbar::kHeight, width, UIPickerView::kDefaultHeight));
    picker->m_datePicker->setBackgroundColor(UIColor::whiteColor());
    picker->addSubview(picker->m_datePicker);
    return picker;
}

void TimePickerView::customInit()
{
    m_datePicker->setDatePickerMode(UIDatePickerMode::Date);
    m_descBBItm->setTitle(NSLocalizedString("Please pick date", ""));
    m_cancelBBItm->setTitle(NSLocalizedString("Cancel", ""));
    m_confirmBBItm->setTitle(NSLocalizedString("Confirm", ""));
    // The type is read here and nowhere else in the picker's own code, so a setType after this
    // call changes neither the buttons nor the earliest date.
    if (m_type != kNoteDeadlineType)
        return;
    // The title item turns into a button; an item's style is fixed once its
    // bar has drawn it, so a new item takes its place.
    TimePickerView* self = this;
    m_descBBItm = UIBarButtonItem::initWithTitle(
        NSLocalizedString("No deadline", ""), UIBarButtonItemStyle::Bordered, [self](UIBarButtonItem&) { self->cancelDeadline(); });
    m_toolbar->setItems({ m_cancelBBItm, flexibleSpace(), m_descBBItm, flexibleSpace(), m_confirmBBItm });
    m_datePicker->setMinimumDate(getDatePart(NSDate::date()));
}

CGFloat TimePickerView::slideDistance() const
{
    // The date picker starts one toolbar height below the bottom edge, so moving up by both
    // heights brings its lower edge exactly to that edge.
    return m_toolbar->frame().size.height + m_datePicker->frame().size.height;
}

void TimePickerView::slide(CGFloat dy, CGFloat maskAlpha)
{
    // The block holds its own references to the three views, so it does not depend on the picker
    // still being there when it runs.
    auto mask = m_maskBtn;
    auto toolbar = m_toolbar;
    auto datePicker = m_datePicker;
    UIView::animateWithDuration(kSlideDuration, [mask, toolbar, datePicker, dy, maskAlpha] {
        mask->setAlpha(maskAlpha);
        moveBy(*toolbar, dy);
        moveBy(*datePicker, dy);
    });
}

void TimePickerView::animationShowPicker()
{
    if (m_isUp)
        return;
    m_isUp = true;
    slide(-slideDistance(), 0.5);
}

void TimePickerView::cancel()
{
    // A picker that is not up skips the slide but is still removed below. The 0.4 s delay outlasts
    // the 0.3 s slide, so the sheet is out of sight before it goes.
    if (m_isUp) {
        m_isUp = false;
        slide(slideDistance(), 0);
    }
    // One removal, 0.4 s after the latest cancel.
    cancelPreviousPerformRequests(this);
    std::weak_ptr<UIView> weak = weak_from_this();
    performAfterDelay(this, [weak] {
        if (auto self = std::static_pointer_cast<TimePickerView>(weak.lock()))
            self->hideAnimationDidStop();
    }, kRemoveDelay);
}

void TimePickerView::confirm()
{
    if (m_delegate)
        m_delegate->confirmDatePicker(*this);
}

void TimePickerView::cancelDeadline()
{
    if (m_delegate)
        m_delegate->cancelDeadline(*this);
}

void TimePickerView::hideAnimationDidStop() { removeFromSuperview(); }

void TimePickerView::releaseHost(UIView& root, const TimePickerHost* host)
{
    // Looks at root's direct subviews only; a picker nested deeper keeps its delegate.
    for (const auto& view : root.subviews()) {
        if (auto* picker = dynamic_cast<TimePickerView*>(view.get()); picker && picker->delegate() == host)
            picker->setDelegate(nullptr);
    }
}

}
