// The editor's date picker: opened from the time button for a schedule
// without a repeat rule, its values taken over on confirm.

#include "Library/CalendarLib/Schedule.h"
#include "editor/AddViewController.h"
#include "editor/CommonDatePickerView.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UISwitch.h"
#include "shell/TextViewWithPlaceholder.h"

namespace daymark {

void AddViewController::setTime()
{
    if (m_mainTextVw->isFirstResponder())
        m_shouldShowKeyboard = true;
    // A repeating schedule is set in the repeat editor.
    if (m_schedule->repeatType != Schedule::kRepeatNone) {
        showRepeatSettingView();
        return;
    }
    m_mainTextVw->resignFirstResponder();
    auto picker = std::make_shared<CommonDatePickerView>(CGRectMake(0, 0, 320, screenHeight));
    picker->setDelegate(this);
    picker->customInit();
    picker->allDaySwitch()->setOn(m_schedule->allDayEvent);
    // A new schedule starts all day; the first opening offers its time.
    if (!m_isEdit && !m_hasChangeTime) {
        picker->allDaySwitch()->setOn(false, true);
        m_hasChangeTime = true;
    }
    picker->datePicker()->setDate(m_sTime);
    const NSDateComponents time = NSCalendar(NSGregorianCalendar).components(NSHourCalendarUnit | NSMinuteCalendarUnit, m_sTime);
    picker->hour = time.hour;
    picker->min = time.minute;
    for (int i = 0; i < 7; ++i)
        picker->setAlarmIdx(m_tmpAlarmIdxs[static_cast<std::size_t>(i)] != 0, i);
    picker->reload();
    view()->addSubview(picker);
    picker->animationShowPicker();
    m_commonDatePickerVw = picker;
}

void AddViewController::confirmPickerDate()
{
    if (!m_commonDatePickerVw)
        return;
    m_schedule->calendarType = "S";
    m_schedule->allDayEvent = m_commonDatePickerVw->allDaySwitch()->isOn();
    m_sTime = m_commonDatePickerVw->datePicker()->date();
    for (int i = 0; i < 7; ++i)
        m_tmpAlarmIdxs[static_cast<std::size_t>(i)] = m_commonDatePickerVw->getAlarmIdx(i) ? 1 : 0;
    updateDateLables(m_sTime);
    hidePickerVw();
    showEditingButtons();
    reloadAlarmAndContactsVw();
}

void AddViewController::hidePickerVw()
{
    if (m_commonDatePickerVw) {
        m_commonDatePickerVw->setDelegate(nullptr);
        m_commonDatePickerVw->removeFromSuperview();
        m_commonDatePickerVw = nullptr;
    }
    if (m_shouldShowKeyboard && m_mainTextVw->becomeFirstResponder())
        m_shouldShowKeyboard = false;
}


}
