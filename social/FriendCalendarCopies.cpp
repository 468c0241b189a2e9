// The held calendar of one friend expanded month by month, and copies of a
// friend's schedule in the user's own primary calendar.

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "app/DaymarkAppDelegate.h"
#include "social/FriendsManager.h"
#include "sync/SyncServiceManager.h"

#include <cerrno>
#include <cstdlib>

namespace daymark {

namespace {

constexpr std::int32_t kExpandRemove = 3;
// The alarm kind of every alarm a copy gets.
constexpr std::uint64_t kCopyAlarmId = 2;

CalendarManager* copyStore()
{
    auto* app = DaymarkAppDelegate::shared();
    return app ? app->calendarManager().get() : nullptr;
}

void reloadViews()
{
    if (auto* app = DaymarkAppDelegate::shared())
        app->reloadAllCalendarViews();
}

}

std::int32_t FriendsManager::getDayCountOfaMonth(std::int32_t year, std::int32_t month)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default:
        return 31;
    }
}

std::shared_ptr<FriendSchedule> FriendsManager::getExpandFriendSchedule(const Friend*, const CFGregorianDate& date) const
{
    auto expanded = std::make_shared<FriendSchedule>();
    if (!m_FriendSchedules)
        return expanded;
    auto month = m_FriendSchedules->getFriendSchedule(date.year, date.month);
    CFGregorianDate first {};
    first.year = date.year;
    first.month = date.month;
    first.day = 1;
    const NSDate start = dateFromCFGregorianDate(first);
    const NSDate end = dateByAddingDays(start, getDayCountOfaMonth(date.year, date.month));
    for (const auto& schedule : month->schlist) {
        if (schedule->repeatType >= 1) {
            if (auto instances = m_ScheduleRepeatExpand.expandSchedule(*schedule, start, end))
                expanded->schlist.insert(expanded->schlist.end(), instances->begin(), instances->end());
        } else if (schedule->isCrossDate) {
            auto instances = m_ScheduleCrossExpand.expandFromSchedule(schedule, start, end);
            expanded->schlist.insert(expanded->schlist.end(), instances.begin(), instances.end());
        } else {
            expanded->schlist.push_back(schedule);
        }
    }
    return expanded;
}

bool FriendsManager::addToSelfCalendar(Schedule& schedule, const Friend* person, bool refresh, bool saveFriend)
{
    CalendarManager* manager = copyStore();
    if (!manager)
        return false;
    // Without a primary calendar the copy would belong to no calendar and
    // still go out with the next sync.
    auto primary = manager->findPrimaryCalendar();
    if (!primary)
        return false;
    schedule.calendarId = primary->ID;
    schedule.calendarUuid = primary->uuid;

    // The copy, its alarms, its friend's share row and its instances go in
    // as one commit, as the editor saves: a refused store keeps none of
    // them.
    std::vector<Alarm> alarms;
    for (const auto& text : schedule.alarmString) {
        // "10,,30" carries an empty piece: it is no alarm, not one at the
        // start.
        if (text.empty())
            continue;
        Alarm alarm;
        alarm.beforeMinutes = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
        alarm.alarmId = kCopyAlarmId;
        alarm.userId = 0;
        alarm.nextAlarm = schedule.startTime;
        alarms.push_back(alarm);
    }
    const std::size_t sharesBefore = schedule.scheduleShare.size();
    if (saveFriend && person) {
        auto share = std::make_shared<ScheduleShare>();
        share->fullname = person->showName;
        share->mobile = std::to_string(person->followingId);
        share->contactId = 0;
        share->syncState = "N";
        share->sendState = "B";
        schedule.scheduleShare.push_back(std::move(share));
    }
    // A copy is always a new schedule of the user's, whatever id the
    // friend's record carries.
    const std::uint64_t idBefore = schedule.ID;
    schedule.ID = 0;
    const bool withAlarms = !alarms.empty();
    const auto finished = ScheduleRepeatExpandV2::getDefaultExpander().saveEditedSchedule(
        *manager, schedule, alarms, true, false, false);
    // The friend's row is the store's; the record goes on as it came.
    schedule.scheduleShare.resize(sharesBefore);
    if (!finished) {
        schedule.ID = idBefore;
        return false;
    }
    // The alarm worker is woken only for a copy that has alarms.
    if (withAlarms) {
        schedule.scheduleAlarm = manager->findAlarmsOfSchedule(schedule.ID);
        AlarmManager::getDefaultManager().registerAlarmOfSavedSchedule(schedule.ID, *finished);
    }

    SyncServiceManager::defaultManager().syncSource(kScheduleSyncSource);
    if (refresh)
        reloadViews();
    return true;
}

bool FriendsManager::delFromSelfCalendar(const std::optional<std::string>& uuid, bool refresh, bool saveFriend)
{
    CalendarManager* manager = copyStore();
    if (!uuid || !manager)
        return false;
    auto schedule = manager->findScheduleByUUID(*uuid);
    if (!schedule)
        return false;
    ScheduleCacheManager::getDefaultCache().removeScheduleFromCache(*schedule);
    manager->removeSchedule(schedule->ID);
    ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*schedule, kExpandRemove);
    AlarmManager::getDefaultManager().cancelLocalNotificationsOfSchedule(schedule->ID);
    if (saveFriend)
        manager->deleteScheduleShareOfSchedule(schedule->ID);
    if (refresh)
        reloadViews();
    return true;
}

}
