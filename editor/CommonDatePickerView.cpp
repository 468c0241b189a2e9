/*
 * Builds a bottom panel with a date wheel, an all-day switch and seven alarm boxes over a dimming
 * mask. The constructor makes the views with the panel parked below the frame; customInit then
 * fills in the toolbar titles, reload lays the panel out for the switch, and animationShowPicker
 * slides it up. A tap on a box goes through alarmBtnTapped to setAlarmIdx, which changes the flag
 * and redraws the box, so the flags and the faces stay in step. Cancel and repeat slide the panel
 * out and report the end of the slide after a delay, while confirm just calls the delegate and
 * leaves the panel where it is.
 */
#include "editor/CommonDatePickerView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UIToolbar.h"

namespace daymark {

namespace {

// The timed columns leave little slack for this width: 44 + 64 = 108 against the next x of 113,
// and 113 + 64 = 177 against 179. A box more than 66 wide would overlap its neighbour.
constexpr CGFloat kBoxWidth = 64;
constexpr CGFloat kBoxHeight = 30;

// Where each box stands with the time shown: two rows under the wheel.
constexpr std::array<CGPoint, 7> kTimedPlaces { CGPoint { 44, 277 }, CGPoint { 113, 277 }, CGPoint { 179, 277 },
    CGPoint { 245, 277 }, CGPoint { 113, 322 }, CGPoint { 179, 322 }, CGPoint { 245, 322 } };
// All day: boxes 0, 5 and 6 in one row.
constexpr std::array<std::pair<int, CGFloat>, 3> kAllDayPlaces { std::pair { 0, CGFloat(44) },
    std::pair { 5, CGFloat(125) }, std::pair { 6, CGFloat(207) } };
// Lower than the first timed row at 277, because the hint label is visible in this layout and
// covers 264 to 290 of the panel.
constexpr CGFloat kAllDayRowY = 300;

// The number is fixed and the unit comes from the localization table, so index 3 gives "30"
// followed by the localized "Minute". The default branch serves index 6.
std::string boxCaption(int index)
{
    switch (index) {
    case 0:
        return L("On time");
    case 1:
        return formatString("5%@", L("Minute"));
    case 2:
        return formatString("10%@", L("Minute"));
    case 3:
        return formatString("30%@", L("Minute"));
    case 4:
        return formatString("1%@", L("Hour"));
    case 5:
        return formatString("1%@", L("Days"));
    default:
        return formatString("3%@", L("Days"));
    }
}

}

CommonDatePickerView::CommonDatePickerView(CGRect frame)
    : UIView(frame)
{
    setBackgroundColor(UIColor::clearColor());
    // Covers the whole frame and starts fully transparent; animationShowPicker fades it in. A tap
    // beside the panel counts as a cancel.
    m_maskBtn = std::make_shared<UIButton>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    m_maskBtn->setBackgroundColor(UIColor::blackColor());
    m_maskBtn->setAlpha(0);
    m_maskBtn->addTarget(this, [this](UIControl&) { cancel(); }, UIControlEventTouchUpInside);
    addSubview(m_maskBtn);

    // The panel's top starts at the bottom edge of the frame. In the default frame that is y =
    // 460, and showing it moves it up by its own height to 460 - 360 = 100.
    m_pickerVw = std::make_shared<UIView>(CGRectMake(0, frame.size.height, frame.size.width, kPanelHeight));
    m_pickerVw->setBackgroundColor(UIColor::whiteColor());
    addSubview(m_pickerVw);

    m_toolbar = std::make_shared<UIToolbar>(CGRectMake(0, 0, frame.size.width, UIToolbar::kHeight));
    m_allDaySwitch = std::make_shared<UISwitch>();
    m_allDaySwitch->addTarget(this, [this](UIControl&) { allDaySwitchValueChanged(); }, UIControlEventValueChanged);
    // The three titles stay empty until customInit runs, so it must be called before the panel is
    // shown.
    m_cancelBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Bordered, [this](UIBarButtonItem&) { cancel(); });
    m_confirmBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Done, [this](UIBarButtonItem&) { confirm(); });
    m_allDayBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Plain, nullptr);
    // The two flexible spaces keep the all-day label and its switch together in the middle,
    // between cancel and confirm.
    m_toolbar->setItems({ m_cancelBBItm, UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr),
        m_allDayBBItm, UIBarButtonItem::initWithCustomView(m_allDaySwitch),
        UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr), m_confirmBBItm });
    m_pickerVw->addSubview(m_toolbar);

    m_datePicker = std::make_shared<UIDatePicker>(CGRectMake(0, UIToolbar::kHeight, frame.size.width, 216));
    m_pickerVw->addSubview(m_datePicker);

    m_allDayHintLbl = std::make_shared<UILabel>(CGRectMake(10, 264, 220, 26));
    m_allDayHintLbl->setFont(UIFont::systemFontOfSize(13));
    m_allDayHintLbl->setBackgroundColor(UIColor::clearColor());
    m_pickerVw->addSubview(m_allDayHintLbl);

    m_repeatBtn = std::make_shared<UIButton>(CGRectMake(44, 322, kBoxWidth, kBoxHeight));
    m_repeatBtn->setTitle(L("Repeat settings"), UIControlStateNormal);
    m_repeatBtn->setTitleColor(UIColor::darkGrayColor(), UIControlStateNormal);
    m_repeatBtn->titleLabel()->setFont(UIFont::systemFontOfSize(13));
    m_repeatBtn->addTarget(this, [this](UIControl&) { repeat(); }, UIControlEventTouchUpInside);
    m_pickerVw->addSubview(m_repeatBtn);

    for (int i = 0; i < 7; ++i) {
        auto box = std::make_shared<UIButton>(
            CGRectMake(kTimedPlaces[static_cast<std::size_t>(i)].x, kTimedPlaces[static_cast<std::size_t>(i)].y, kBoxWidth, kBoxHeight));
        // The tag is how a tap finds its way back to the alarm index, since one handler serves the
        // seven boxes: box 3 carries 503, and alarmBtnTapped takes 500 off again.
        box->setTag(kFirstBoxTag + i);
        box->setTitle(boxCaption(i), UIControlStateNormal);
        box->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
        box->addTarget(this, [this](UIControl& sender) { alarmBtnTapped(static_cast<UIButton&>(sender)); },
            UIControlEventTouchUpInside);
        m_pickerVw->addSubview(box);
        // Must be stored before showBox, which reaches the box through this array.
        m_boxes[static_cast<std::size_t>(i)] = box;
        showBox(i);
    }
}

// A cancel may still have its delayed call pending, and that call captures this. Dropping it here
// keeps hideAnimationDidStop from running on a destroyed view.
CommonDatePickerView::~CommonDatePickerView() { cancelPreviousPerformRequests(this); }

std::shared_ptr<UIButton> CommonDatePickerView::alarmBox(int index) const
{
    return index >= 0 && index < 7 ? m_boxes[static_cast<std::size_t>(index)] : nullptr;
}

void CommonDatePickerView::customInit()
{
    m_allDayBBItm->setTitle(L("All day"));
    m_cancelBBItm->setTitle(L("Cancel"));
    m_confirmBBItm->setTitle(L("Confirm"));
}

// An index outside 0 to 6 reads as off.
bool CommonDatePickerView::getAlarmIdx(int index) const
{
    return index >= 0 && index < 7 && m_alarmIdxs[static_cast<std::size_t>(index)];
}

// The one place where a flag changes after construction. It redraws the box at once, and an index
// outside 0 to 6 is ignored.
void CommonDatePickerView::setAlarmIdx(bool on, int index)
{
    if (index < 0 || index >= 7)
        return;
    m_alarmIdxs[static_cast<std::size_t>(index)] = on ? 1 : 0;
    showBox(index);
}

void CommonDatePickerView::showBox(int index)
{
    // The face behind the caption says on or off; the caption names the
    // alarm, light on the filled face and dark on the empty one.
    auto& box = m_boxes[static_cast<std::size_t>(index)];
    const bool on = getAlarmIdx(index);
    box->setBackgroundImage(UIImage::imageNamed(on ? "alarm_checkbox_on.png" : "alarm_checkbox_off.png"),
        UIControlStateNormal);
    box->setTitleColor(on ? UIColor::whiteColor() : UIColor::darkGrayColor(), UIControlStateNormal);
}

// Takes its state from the switch alone, so an owner that sets the switch in code must do so
// before calling this.
void CommonDatePickerView::reload()
{
    const bool allDay = m_allDaySwitch->isOn();
    if (allDay) {
        m_datePicker->setDatePickerMode(UIDatePickerMode::Date);
        Value stored = NSUserDefaults::standardUserDefaults().objectForKey("all-day-event-alarm-time");
        m_allDayHintLbl->setText(formatString("全天日程提醒时间为: %@", stored.isNil() ? std::string("09:00") : stored.stringValue()));
        m_allDayHintLbl->setHidden(false);
        for (const auto& [index, x] : kAllDayPlaces)
            m_boxes[static_cast<std::size_t>(index)]->setFrame(CGRectMake(x, kAllDayRowY, kBoxWidth, kBoxHeight));
        // The minute and hour alarms have no box in the all-day layout. Their flags are cleared
        // along with hiding them, so the owner cannot read an alarm the user no longer sees.
        // Switching back shows the boxes again but does not bring the flags back.
        for (int i = 1; i <= 4; ++i) {
            m_boxes[static_cast<std::size_t>(i)]->setHidden(true);
            setAlarmIdx(false, i);
        }
        // To the right of the hint, which ends at x = 10 + 220 = 230.
        m_repeatBtn->setFrame(CGRectMake(240, 262, kBoxWidth, kBoxHeight));
    } else {
        m_allDayHintLbl->setHidden(true);
        m_datePicker->setDatePickerMode(UIDatePickerMode::DateAndTime);
        for (int i = 0; i < 7; ++i) {
            const CGPoint place = kTimedPlaces[static_cast<std::size_t>(i)];
            m_boxes[static_cast<std::size_t>(i)]->setFrame(CGRectMake(place.x, place.y, kBoxWidth, kBoxHeight));
            m_boxes[static_cast<std::size_t>(i)]->setHidden(false);
        }
        // The free place of the lower row.
        m_repeatBtn->setFrame(CGRectMake(44, 322, kBoxWidth, kBoxHeight));
    }
    for (int i = 0; i < 7; ++i)
        showBox(i);
}

void CommonDatePickerView::alarmBtnTapped(UIButton& button)
{
    const int index = button.tag() - kFirstBoxTag;
    setAlarmIdx(!getAlarmIdx(index), index);
}

// Turning all-day off keeps the day on the wheel but gives it the current hour and minute: with
// the wheel on 12 May and the clock at 14:37, the date becomes 12 May 14:37:00. Turning it on
// leaves the date alone and just lays the panel out again.
void CommonDatePickerView::allDaySwitchValueChanged()
{
    if (!m_allDaySwitch->isOn()) {
        NSCalendar calendar(NSGregorianCalendar);
        const NSDateComponents now = calendar.components(NSHourCalendarUnit | NSMinuteCalendarUnit, NSDate::date());
        hour = now.hour;
        min = now.minute;
        NSDateComponents day = calendar.components(
            NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, m_datePicker->date());
        day.hour = hour;
        day.minute = min;
        day.second = 0;
        m_datePicker->setDate(calendar.dateFromComponents(day));
    }
    reload();
}

// The shift is relative to where the panel stands, so it expects the panel parked below the frame,
// as the constructor or a finished cancel leaves it.
void CommonDatePickerView::animationShowPicker()
{
    UIView::animateWithDuration(kSlideDuration, [this] {
        m_maskBtn->setAlpha(0.5);
        CGRect frame = m_pickerVw->frame();
        frame.origin.y -= frame.size.height;
        m_pickerVw->setFrame(frame);
    });
}

void CommonDatePickerView::cancel()
{
    UIView::animateWithDuration(kSlideDuration, [this] {
        m_maskBtn->setAlpha(0);
        CGRect frame = m_pickerVw->frame();
        frame.origin.y += frame.size.height;
        m_pickerVw->setFrame(frame);
    });
    // The delay of 0.4 s outlasts the slide of 0.3 s, so the delegate does not remove the view
    // while it is still moving.
    performAfterDelay(this, [this] { hideAnimationDidStop(); }, kHideDelay);
}

// The delegate is looked up when the delay ends, not when cancel was called, so an owner that
// clears it in between gets no call.
void CommonDatePickerView::hideAnimationDidStop()
{
    if (m_delegate)
        m_delegate->hidePickerVw();
}

void CommonDatePickerView::confirm()
{
    if (m_delegate)
        m_delegate->confirmPickerDate();
}

// The delegate hears twice: setRepeatWithDate at once, while the panel is still sliding, and
// hidePickerVw when the delay started by cancel runs out.
void CommonDatePickerView::repeat()
{
    cancel();
    if (m_delegate)
        m_delegate->setRepeatWithDate(m_datePicker->date(), m_allDaySwitch->isOn());
}

}
