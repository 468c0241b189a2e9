#pragma once

#include "social/Friend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class Schedule;
class World;

// The friends service as far as the schedule editor needs it. The
// upload to friends is not sent yet: each call is recorded in the current
// world and answered NO, which is what a caller sees when no reply came.
class FriendsManager {
public:
    static constexpr const char* kScheduleUpdatePath = "/friend/schedule-update.do";

    // One upload asked for: the schedule's id and UUID, the friends' ids.
    struct Upload {
        std::uint64_t scheduleId { 0 };
        std::string scheduleUuid;
        std::vector<std::int64_t> followingIds;
        bool operator==(const Upload&) const = default;
    };

    // Synchronous; meant for a worker thread.
    bool uploadShareFriendSchedule(const Schedule& schedule, const std::vector<std::shared_ptr<Friend>>& friends);

    // The uploads asked for in the current world, oldest first.
    static std::vector<Upload> uploads();
};

}
