#pragma once

#include "Library/CalendarLib/Schedule.h"

#include <cstdint>
#include <memory>
#include <string>

namespace daymark {

// The schedules or instances of one month of a friend's calendar.
class FriendSchedule {
public:
    std::uint64_t fid { 0 };
    // The friend's calendar where a month was selected; 0 in an expansion.
    std::uint64_t cid { 0 };
    std::int32_t fsYear { 0 };
    std::int32_t fsMonth { 0 };
    ScheduleList schlist;

    // Takes the month when none is held yet (and answers YES); otherwise
    // whether it is the held one.
    bool isSameMonthSchedule(std::int32_t year, std::int32_t month);
    // The first schedule of the list with that local row id.
    std::shared_ptr<Schedule> getSchedule(std::int32_t scheduleId) const;
};

// Every schedule of one friend's calendar, as one download gave it.
class FriendSchedules {
public:
    // The friend's account id, set after the download.
    std::uint64_t fid { 0 };
    std::uint64_t cid { 0 };
    std::string fsColor;
    ScheduleList fsList;
    // The reply's "state" was "ok".
    bool state { false };

    // The schedules that may show in the month: the repeating ones, the
    // ones that run past midnight, and those starting in that month in the
    // device's zone (one without a start counts as year 0, month 0).
    std::shared_ptr<FriendSchedule> getFriendSchedule(std::int32_t year, std::int32_t month) const;
    // The first schedule with that server id.
    std::shared_ptr<Schedule> getSchedule(std::uint64_t serverId) const;
    void addSchedule(std::shared_ptr<Schedule> schedule);
    // Removes the schedules with that server id; none: nothing changes.
    void deleteSchedule(std::uint64_t serverId);
};

}
