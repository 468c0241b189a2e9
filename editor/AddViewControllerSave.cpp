// The editor's road into the store and the road of a deletion.

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "Library/CalendarLib/ScheduleSave.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/AddViewController.h"
#include "editor/ScheduleEditorForm.h"
#include "editor/ScheduleTimeForm.h"
#include "notes/NoteManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "social/ContactInfo.h"
#include "social/Friend.h"
#include "shell/TextViewWithPlaceholder.h"
#include "shell/UISyncAlertView.h"
#include "sync/SyncServiceManager.h"

#include <algorithm>

namespace daymark {

namespace {

// The weekday presets are stored as weekly schedules on their days; the
// editor recognises them again from those days.
void storeRepeatType(Schedule& schedule)
{
    if (auto days = time_form::presetDays(schedule.repeatType))
        schedule.repeatDay = std::string(*days);
    schedule.repeatType = time_form::storedRepeatType(schedule.repeatType);
}

void postChange(const std::shared_ptr<Schedule>& schedule, const char* action)
{
    auto& center = NSNotificationCenter::defaultCenter();
    center.postNotificationName("refreshPartListView", nullptr,
        Value(ValueDictionary { { "schedule", Value::object(schedule) }, { "action", Value(std::string(action)) } }));
    center.postNotificationName("refreshDayView", nullptr);
}

void setReloadFlags(DaymarkAppDelegate& app)
{
    app.setShouldReloadMonthView(true);
    app.setShouldReloadWeekView(true);
    app.setShouldReloadListViewCell(true);
}

}

std::optional<std::string> AddViewController::textProblem(const std::string& text)
{
    if (text.empty())
        return "Please type content";
    if (utf16Length(text) > kMaxTextLength)
        return "Schedule content can not longer than 1024 characters";
    return std::nullopt;
}

void AddViewController::save()
{
    if (auto refusal = editor_form::endTextEditing(*m_mainTextVw, screenHeight, this)) {
        showAlert(std::move(refusal));
        return;
    }
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->calendarManager())
        return;

    Schedule& schedule = *m_schedule;
    m_repeatTypeBeforeSave = schedule.repeatType;
    schedule.title = m_mainTextVw->text();
    schedule.calendarId = static_cast<std::uint64_t>(m_calId);
    // An all-day schedule's start, stop and exceptions are wall times of the
    // zone it names, whatever the zone here: an edit keeps that zone (the
    // stop and the exceptions stay as they are) and writes the start in it.
    // One that names none was written in Beijing time and now says so.
    if (schedule.allDayEvent && !schedule.timezone)
        schedule.timezone = allDayZoneName(std::nullopt);
    schedule.startTime = time_form::storedStart(m_sTime, schedule.allDayEvent, schedule.timezone);
    storeRepeatType(schedule);
    app->setShouldReloadMonthView(true);
    app->setShouldReloadWeekView(true);
    schedule.calcIsCrossDate();
    m_editingButtonsVw->setHidden(true);
    m_backBtn->setHidden(false);
    m_delBtn->setHidden(false);
    app->setShouldReloadListViewCell(true);
    if (!m_isEdit)
        Analytics::shared().event("AddSchedule");
    if (auto calendar = app->calendarManager()->findCalendar(schedule.calendarId))
        schedule.calendarUuid = calendar->uuid;
    ScheduleCacheManager::getDefaultCache().cacheSchedule(m_schedule);

    m_savingProgressAlert = UISyncAlertView::initWithLabel(L("Saving"));
    m_savingProgressAlert->show();

    auto self = std::static_pointer_cast<AddViewController>(shared_from_this());
    NSThread::detachNewThread([self] { self->savingThread(); }, "ScheduleSave");
}

void AddViewController::savingThread()
{
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->calendarManager()) {
        // Nothing can be stored: the editor is let go rather than left
        // behind its progress panel.
        performOnMainThread([this] {
            disMissSaveProgressAlert();
            back();
        }, true);
        return;
    }
    // The schedule, its alarms, its instances and its registration's date
    // go in as one commit; its notifications and the alarm worker follow.
    const bool isEdit = m_isEdit;
    if (!storeEditedSchedule(*app->calendarManager(), *m_schedule, editedAlarms())) {
        // Nothing was written: the user keeps the editor and the text, and
        // nothing below may act on a schedule that is not in the store.
        performOnMainThread([this] { saveFailed(); }, true);
        return;
    }
    m_alarmIdxs = m_tmpAlarmIdxs;
    if (std::any_of(m_alarmIdxs.begin(), m_alarmIdxs.end(), [](std::uint8_t on) { return on != 0; }))
        m_isAlarmOn = true;
    if (!isEdit && m_note && m_note->ID != 0 && app->noteManager())
        app->noteManager()->removeNote(m_note->ID);

    SavedShare saved;
    performOnMainThread([this, isEdit, &saved] {
        postChange(m_schedule, isEdit ? "edit" : "add");
        disMissSaveProgressAlert();
        m_backBtn->setEnabled(false);
        // The share step owns the editor from here until it closes it: a
        // deletion meanwhile would leave share rows of a removed schedule.
        m_delBtn->setHidden(true);
        saved = takeSavedShare();
        m_savedContacts = saved.contacts;
    }, true);

    if (app->getReachabilityStatus() != 0)
        SyncServiceManager::defaultManager().syncSource("schedule");

    auto self = std::static_pointer_cast<AddViewController>(shared_from_this());
    NSThread::detachNewThread([self, saved] { self->didFinishSave(saved); }, "ScheduleSaved");
}

AddViewController::SavedShare AddViewController::takeSavedShare() const
{
    SavedShare saved;
    saved.schedule = std::make_shared<const Schedule>(*m_schedule);
    for (const auto& person : getShareFriends())
        saved.friends.push_back(std::make_shared<Friend>(*person));
    for (const auto& item : getShareContacts()) {
        auto copy = std::make_shared<ShareToObject>(*item);
        if (auto contact = item->contactObject())
            copy->setObject(std::make_shared<ContactInfo>(*contact));
        saved.contacts.push_back(std::move(copy));
    }
    return saved;
}

void AddViewController::didFinishSave(const SavedShare& saved)
{
    // The share step ends with the editor's dismissal.
    saveAndShare(saved);
}

void AddViewController::disMissSaveProgressAlert()
{
    if (!m_savingProgressAlert)
        return;
    m_savingProgressAlert->dismissWithClickedButtonIndex(0, false);
    m_savingProgressAlert = nullptr;
}

void AddViewController::saveFailed()
{
    // The rule stays as the user set it: a stage schedule stored as 0, or a
    // preset as 7, would otherwise read as something else from now on.
    m_schedule->repeatType = m_repeatTypeBeforeSave;
    // A cached copy must not show what the store does not hold.
    ScheduleCacheManager::getDefaultCache().removeScheduleFromCacheById(m_schedule->ID);
    disMissSaveProgressAlert();
    showEditingButtons();
    showAlert(UIAlertView::initWithTitle(
        L("Warning"), L("Save failed, the store could not be written"), nullptr, L("Confirm")));
}

std::vector<Alarm> AddViewController::editedAlarms() const
{
    std::vector<Alarm> alarms;
    for (std::int32_t i = 0; i < 7; ++i) {
        if (!m_tmpAlarmIdxs[static_cast<std::size_t>(i)])
            continue;
        Alarm alarm;
        alarm.beforeMinutes = getBeforeMinuteByIndex(i);
        alarm.scheduleId = m_schedule->ID;
        alarm.alarmId = 2;
        alarm.userId = 0;
        alarm.nextAlarm = m_schedule->startTime;
        alarms.push_back(alarm);
    }
    return alarms;
}

void AddViewController::del()
{
    if (m_deleteSheet)
        m_deleteSheet->setDelegate(nullptr);
    m_deleteSheet = UIActionSheet::initWithTitle(
        L("Confirm to delete this schedule"), this, L("Cancel"), L("Confirm"), {});
    m_deleteSheet->setTag(kDeleteSheetTag);
    m_deleteSheet->showInView(*view());
}

void AddViewController::deleteSchedule()
{
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->calendarManager())
        return;
    ScheduleCacheManager::getDefaultCache().removeScheduleFromCache(*m_schedule);
    if (!app->calendarManager()->removeSchedule(m_schedule->ID)) {
        showAlert(UIAlertView::initWithTitle(L("Warning"), L("Delete failed"), nullptr, L("Confirm")));
        return;
    }
    ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*m_schedule, ExpandRepeatSchedule::kExpandRemove);
    AlarmManager::getDefaultManager().cancelLocalNotificationsOfSchedule(m_schedule->ID);
    setReloadFlags(*app);
    m_schedule->calcIsCrossDate();
    postChange(m_schedule, "delete");
    if (auto* navigation = navigationController())
        navigation->dismissModalViewControllerAnimated(true);
    else
        dismissModalViewControllerAnimated(true);
}

}
