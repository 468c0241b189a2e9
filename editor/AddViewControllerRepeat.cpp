// The editor's side of the repeat rule editor: filling it from the
// schedule, and taking its values over on confirm.

#include "Library/CalendarLib/Schedule.h"
#include "editor/AddViewController.h"
#include "editor/RepeatSettingViewController.h"
#include "editor/ScheduleTimeForm.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UINavigationController.h"
#include "shell/TextViewWithPlaceholder.h"


namespace daymark {

void AddViewController::setRepeatWithDate(NSDate date, bool allDay)
{
    // The keyboard comes back when the editor shows again, not under the
    // repeat editor that is about to cover it.
    time_form::closeDatePanel(m_commonDatePickerVw);
    auto screen = time_form::makeRepeatScreen();
    screen->setRepeatDelegate(this);
    time_form::fillNewRepeatScreen(*screen, m_tmpAlarmIdxs, date, allDay);
    m_repeatScreen = screen;
    pushScreen(screen);
}

void AddViewController::repeat() { setRepeatWithDate(m_sTime, m_schedule->allDayEvent); }

void AddViewController::showRepeatSettingView()
{
    if (m_schedule->repeatType == Schedule::kRepeatNone) {
        repeat();
        return;
    }
    m_mainTextVw->resignFirstResponder();
    auto screen = time_form::makeRepeatScreen();
    screen->setRepeatDelegate(this);
    time_form::fillRepeatScreen(*screen, *m_schedule, m_sTime, m_tmpAlarmIdxs, m_weekdayIdxs);
    screen->initForEdit();
    m_repeatScreen = screen;
    pushScreen(screen);
}

void AddViewController::confirmRepeatSettings()
{
    auto screen = m_repeatScreen.lock();
    if (!screen)
        return;
    m_sTime = time_form::takeRepeatSettings(
        *screen, *m_schedule, m_tmpAlarmIdxs, m_weekdayIdxs, NSDate::dateWithTimeIntervalSince1970(0));
    // A stored schedule is saved at once.
    showEditingButtons();
    if (m_isEdit)
        save();
    updateDateLables(m_sTime);
    reloadAlarmAndContactsVw();
}

}
