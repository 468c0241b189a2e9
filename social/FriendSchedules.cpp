/*
 * Implements the list work behind a friend's calendar: linear searches by id, adding, removing,
 * and picking out what matters for one month. The month selection copies shared pointers and not
 * schedules, so a change made through its result also shows in the full list. Null entries are
 * passed over.
 */
#include "social/FriendSchedules.h"

#include "Library/CalendarLib/DateHelpers.h"

#include <algorithm>

namespace daymark {

bool FriendSchedule::isSameMonthSchedule(std::int32_t year, std::int32_t month)
{
    // Year 0 with month 0 means that no month is held yet, so the first call claims the object for
    // its month. After a call with 2024, 5, a call with 2024, 6 answers false and changes nothing.
    if (fsYear == 0 && fsMonth == 0) {
        fsYear = year;
        fsMonth = month;
        return true;
    }
    return fsYear == year && fsMonth == month;
}

std::shared_ptr<Schedule> FriendSchedule::getSchedule(std::int32_t scheduleId) const
{
    for (const auto& schedule : schlist) {
        // The signed id is widened with its sign before the unsigned compare, so -1 matches only
        // an ID of 2^64 - 1, not 4294967295.
        if (schedule && schedule->ID == static_cast<std::uint64_t>(static_cast<std::int64_t>(scheduleId)))
            return schedule;
    }
    return nullptr;
}

std::shared_ptr<FriendSchedule> FriendSchedules::getFriendSchedule(std::int32_t year, std::int32_t month) const
{
    auto selected = std::make_shared<FriendSchedule>();
    selected->cid = cid;
    for (const auto& schedule : fsList) {
        if (!schedule)
            continue;
        bool inMonth = false;
        if (schedule->startTime) {
            const CFGregorianDate start = getGregorianDate(*schedule->startTime);
            inMonth = start.year == year && start.month == month;
        } else {
            inMonth = year == 0 && month == 0;
        }
        // A repeating or cross-date schedule is taken whatever its start month, because it can
        // reach into the month from an earlier start.
        if (schedule->repeatType > 0 || schedule->isCrossDate || inMonth)
            selected->schlist.push_back(schedule);
    }
    return selected;
}

std::shared_ptr<Schedule> FriendSchedules::getSchedule(std::uint64_t serverId) const
{
    for (const auto& schedule : fsList) {
        if (schedule && schedule->serverID == serverId)
            return schedule;
    }
    return nullptr;
}

void FriendSchedules::addSchedule(std::shared_ptr<Schedule> schedule)
{
    if (schedule)
        fsList.push_back(std::move(schedule));
}

void FriendSchedules::deleteSchedule(std::uint64_t serverId)
{
    std::erase_if(fsList, [serverId](const auto& schedule) { return schedule && schedule->serverID == serverId; });
}

}
