#pragma once

#include "platform/foundation/NSDate.h"

#include <memory>
#include <mutex>

namespace daymark {

class World;

// What the change poll asks before a timed query: 0 not reachable, 1 over
// Wi-Fi, 2 over the mobile network.
class NetWorkStateDelegate {
public:
    virtual ~NetWorkStateDelegate() = default;
    virtual int networkStatus() = 0;
};

// The change-poll service: its poll interval, its next query time and the
// network delegate it asks. The query tasks themselves come with the sync
// run.
class RemoteNotifyService {
public:
    static constexpr double kPollInterval = 3600;
    static constexpr const char* kNextQueryDateKey = "next_query_date";

    explicit RemoteNotifyService(World& world);
    static RemoteNotifyService& defaultService();

    // The stored "next_query_date", else two hours before the service was
    // made.
    NSDate getNextQueryTime() const;
    void setNextQueryTime(NSDate date);

    // Not retained.
    void setNetworkDelegate(std::weak_ptr<NetWorkStateDelegate> delegate);
    std::shared_ptr<NetWorkStateDelegate> networkDelegate() const;

private:
    mutable std::mutex m_mutex;
    NSDate m_nextQueryTime;
    std::weak_ptr<NetWorkStateDelegate> m_networkDelegate;
};

}
