// The editor's date picker: opened from the time button for a schedule
// without a repeat rule, its values taken over on confirm.

#include "Library/CalendarLib/Schedule.h"
#include "editor/AddViewController.h"
#include "editor/CommonDatePickerView.h"
#include "editor/ScheduleTimeForm.h"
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
    // The switch shows what the header says. Turning it off here for a new
    // schedule made a confirm store a timed schedule the user never chose.
    m_commonDatePickerVw = time_form::openDatePanel(*view(), this, m_sTime, m_schedule->allDayEvent, m_tmpAlarmIdxs);
}

void AddViewController::confirmPickerDate()
{
    if (!m_commonDatePickerVw)
        return;
    m_sTime = time_form::takeDatePanel(*m_commonDatePickerVw, *m_schedule, m_tmpAlarmIdxs);
    updateDateLables(m_sTime);
    hidePickerVw();
    showEditingButtons();
    reloadAlarmAndContactsVw();
}

void AddViewController::hidePickerVw()
{
    time_form::closeDatePanel(m_commonDatePickerVw);
    if (m_shouldShowKeyboard && m_mainTextVw->becomeFirstResponder())
        m_shouldShowKeyboard = false;
}

}
