/*
 * Fills the set of data hooks that the calendar screens read through with the application's real
 * stores. Every hook is a small lambda that looks up its manager when it is called, not when the
 * set is built, so a set made early still reaches whatever the application delegate holds later.
 * Calls pass straight through to the calendar, cache, note, plug-in and device-calendar managers.
 * Hooks that go through the application delegate must cope with there being none.
 */
#include "views/CalendarViewSources.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "Library/CalendarLib/SolarTerm.h"
#include "accounts/LocalCalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "notes/NoteManager.h"
#include "platform/kits/EventKit.h"
#include "plugins/framework/PluginManager.h"

namespace daymark {

// Returns the set by value, and the lambdas hold no reference to this function's locals, so the
// result can be copied and kept for as long as a screen needs it. A hook added to the struct needs
// a line here too: calling an empty std::function throws std::bad_function_call.
CalendarViewSources CalendarViewSources::store()
{
    CalendarViewSources sources;
    sources.isBirthday = [](NSDate day) { return Birthday::isDateSomeBodyBirthday(day); };
    sources.instances = [](NSDate from, NSDate to) {
        return CalendarManager::defaultManager().findContainScheduleDate2(from, to);
    };
    sources.instanceSchedules = [](NSDate from, NSDate to) {
        return CalendarManager::defaultManager().findContainScheduleDate3(from, to);
    };
    sources.deviceEvents = [](NSDate from, NSDate to) {
        auto* app = DaymarkAppDelegate::shared();
        // Without a delegate or a device calendar manager the day simply has no device events;
        // callers get an empty list, not an error.
        if (!app || !app->localCalendarManager())
            return UnifiedEventList {};
        return app->localCalendarManager()->loadEventsFrom(from, to);
    };
    sources.scheduleForId = [](std::uint64_t id) { return ScheduleCacheManager::getDefaultCache().getScheduleForId(id); };
    sources.schedulesForIds = [](const std::vector<std::uint64_t>& ids) {
        return ScheduleCacheManager::getDefaultCache().getSchedulesForIds(ids);
    };
    sources.findSchedule = [](std::uint64_t id) { return CalendarManager::defaultManager().findSchedule(id); };
    sources.removeInstances = [](std::uint64_t id) {
        CalendarManager::defaultManager().removeScheduleExpandInstanceByScheduleId(id);
    };
    sources.pluginRows = [](NSDate day) { return PluginManager::defaultManager().getShowOnCalendarData(day); };
    // Prefers the delegate's note manager and falls back to the shared default one, so the result
    // is not null. The three note hooks capture this lambda by copy, because the local is gone by
    // the time they run.
    auto notes = [] {
        auto* app = DaymarkAppDelegate::shared();
        return app && app->noteManager() ? app->noteManager().get() : &NoteManager::defaultManager();
    };
    sources.showOnCalendarNotes = [notes](bool important, bool recent, std::int32_t days) {
        return notes()->getShowOnCalendarNotes(important, recent, days);
    };
    sources.findNote = [notes](std::uint64_t id) { return notes()->findNote(id); };
    sources.noteCount = [notes] { return notes()->getNoteCount(); };
    sources.festivals = [](NSDate day) { return CalendarManager::defaultManager().listFestival(day); };
    sources.loadEvent = [](const std::string& identifier) -> std::shared_ptr<EKEvent> {
        auto* app = DaymarkAppDelegate::shared();
        // Same condition as for the device events, but here the caller must be ready for a null
        // event.
        if (!app || !app->localCalendarManager())
            return nullptr;
        return app->localCalendarManager()->loadEvent(identifier);
    };
    sources.instanceEvents = [](NSDate from, NSDate to) {
        return CalendarManager::defaultManager().findContainScheduleDateAsUnifiedEvent(from, to);
    };
    sources.instancesOfSchedule = [](std::uint64_t id, NSDate from, NSDate to) {
        return CalendarManager::defaultManager().findInstanceOfSchedule(id, from, to);
    };
    sources.scheduleShareCount = [](const Schedule& schedule) {
        return CalendarManager::defaultManager().getScheduleShareCount(schedule);
    };
    sources.solarTerm = [](NSDate day) { return SolarTerm::getSolarTerm(day); };
    sources.listPluginRows = [](NSDate day) { return PluginManager::defaultManager().getShowOnListViewData(day); };
    return sources;
}

}
