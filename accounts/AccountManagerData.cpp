#include "accounts/AccountManager.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "notes/NoteManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "plugins/data/PluginDataManager.h"

#include <algorithm>

namespace daymark {

namespace {

// The user id as the stores keep owners: its leading number, read signed
// as the server's ids are, then kept in the stores' unsigned field.
std::uint64_t ownerIdOf(const std::string& userId) { return static_cast<std::uint64_t>(Value(userId).longLongValue()); }

std::string storedUserId() { return NSUserDefaults::standardUserDefaults().stringForKey("userid").value_or(""); }

OptionalText storedValue(const char* key) { return NSUserDefaults::standardUserDefaults().stringForKey(key); }

}

void AccountManager::savePrimaryCalendarInfo(
    const std::optional<std::string>& uuid, const std::optional<std::string>& title, const std::string& userId)
{
    auto calendars = calendarManager();
    if (!calendars)
        return;
    auto primary = calendars->findPrimaryCalendar();
    if (!primary)
        return;
    primary->uuid = uuid;
    primary->title = title;
    primary->ownerId = ownerIdOf(userId);
    // No state counts as in step with the server.
    primary->syncState.reset();
    calendars->modifyCalendar(*primary);
    calendars->updateScheduleSyncState("N", primary->ownerId, primary->ID);
}

void AccountManager::updateCurrentCalendarInfo(bool clean)
{
    auto calendars = calendarManager();
    if (!calendars)
        return;
    std::vector<std::uint64_t> before = calendars->listAllScheduleIds();
    if (clean)
        calendars->cleanUserData();
    else
        calendars->cleanUserDataWithLocalUserDataRemain();
    // The store removes rows only: the alarms of a schedule that is gone
    // would still fire.
    std::vector<std::uint64_t> after = calendars->listAllScheduleIds();
    std::sort(after.begin(), after.end());
    AlarmManager& alarms = AlarmManager::getDefaultManager();
    for (std::uint64_t id : before) {
        if (!std::binary_search(after.begin(), after.end(), id))
            alarms.cancelLocalNotificationsOfSchedule(id);
    }

    calendars->initCalendar();
    auto primary = calendars->findPrimaryCalendar();
    if (!primary)
        return;
    primary->uuid = storedValue("uuid");
    primary->title = storedValue("calendarName");
    primary->ownerId = ownerIdOf(storedUserId());
    primary->syncState = "O";
    primary->color = storedValue("color");
    calendars->modifyCalendar(*primary);
    if (clean)
        return;
    // What is left belongs to the new account and is new to its server.
    calendars->updateAllRemainSchedule("N", primary->ownerId, primary->ID, primary->uuid);
    calendars->updateAllScheduleUUID();
}

void AccountManager::updateCurrentNoteInfo(bool clean)
{
    auto notes = noteManager();
    if (!notes)
        return;
    if (clean)
        notes->cleanNote();
    else
        notes->updateAllNote("N", Value(static_cast<long long>(ownerIdOf(storedUserId()))));
}

void AccountManager::updateLocalBirthday(bool clean)
{
    PluginDataManager& plugins = PluginDataManager::defaultManager();
    if (clean)
        plugins.deleteAllBirthday();
    else
        plugins.resetBirthdayOwnerId(ownerIdOf(storedUserId()));
}

}
