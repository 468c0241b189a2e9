#include "social/FriendsManager.h"

#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/World.h"

#include <mutex>

namespace daymark {

namespace {

// The record of uploads, one per world so that nothing outlives it.
class FriendUploadLog {
public:
    explicit FriendUploadLog(World&) { }
    void add(FriendsManager::Upload upload)
    {
        std::lock_guard lock(m_mutex);
        m_uploads.push_back(std::move(upload));
    }
    std::vector<FriendsManager::Upload> uploads() const
    {
        std::lock_guard lock(m_mutex);
        return m_uploads;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<FriendsManager::Upload> m_uploads;
};

}

bool FriendsManager::uploadShareFriendSchedule(const Schedule& schedule, const std::vector<std::shared_ptr<Friend>>& friends)
{
    Upload upload;
    upload.scheduleId = schedule.ID;
    upload.scheduleUuid = schedule.uuid.value_or("");
    for (const auto& person : friends) {
        if (person)
            upload.followingIds.push_back(person->followingId);
    }
    World::current().service<FriendUploadLog>().add(std::move(upload));
    return false;
}

std::vector<FriendsManager::Upload> FriendsManager::uploads()
{
    return World::current().service<FriendUploadLog>().uploads();
}

}
