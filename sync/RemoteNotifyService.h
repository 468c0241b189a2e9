#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/OrderedWrites.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace daymark {

class NSTimer;
class World;

// What the change poll asks before a timed query: 0 not reachable, 1 over
// Wi-Fi, 2 over the mobile network.
class NetWorkStateDelegate {
public:
    virtual ~NetWorkStateDelegate() = default;
    virtual int networkStatus() = 0;
};

// The change-poll service: the time of the last poll as the server stated
// it, the time the next poll is due, the poll interval, and the queue that
// runs at most one poll task (RemoteNotifyQueryTask) at a time.
//
// The shell hands it tasks on the main thread while a poll replaces the
// dates and the interval on the queue's thread; one mutex guards the three.
// The two dates survive restarts in the user defaults; the interval lives
// in memory only, so every launch starts at the default.
//
// The timed mode (startService) polls every interval while the network
// delegate reports Wi-Fi; the application does not start it.
class RemoteNotifyService {
public:
    static constexpr std::int32_t kDefaultPollingInterval = 3600;
    static constexpr const char* kLastQueryDateKey = "last_query_date";
    static constexpr const char* kNextQueryDateKey = "next_query_date";
    // With no stored next date the poll falls due this long before the
    // service was made, so the shell's first trigger polls at once.
    static constexpr double kFirstPollOverdue = 7200;
    // startService waits this long before the timer starts.
    static constexpr double kStartDelay = 10;

    // The shared instance's form: the default interval.
    explicit RemoteNotifyService(World& world);
    // initWithPollingInterval: sets the interval, then loads the dates.
    RemoteNotifyService(World& world, std::int32_t pollingInterval);
    ~RemoteNotifyService();
    RemoteNotifyService(const RemoteNotifyService&) = delete;
    RemoteNotifyService& operator=(const RemoteNotifyService&) = delete;

    static RemoteNotifyService& defaultService();

    // Reads both dates from the user defaults, or their defaults.
    void loadLocalConfig();
    // Writes both dates into the user defaults and the defaults to disk.
    void saveLocalConfig();

    // The setters save both dates.
    NSDate getLastQueryTime() const;
    void setLastQueryTime(NSDate date);
    NSDate getNextQueryTime() const;
    void setNextQueryTime(NSDate date);
    // Seams for tests that interleave two saves of the dates.
    void setSaveHooks(OrderedWrites::Hooks hooks);
    // Seconds; not saved.
    std::int32_t pollingInterval() const;
    void setPollingInterval(std::int32_t seconds);

    // Not retained.
    void setNetworkDelegate(std::weak_ptr<NetWorkStateDelegate> delegate);
    std::shared_ptr<NetWorkStateDelegate> networkDelegate() const;

    // Queues the task when no poll task is queued or running, else drops
    // it; true when it was queued.
    bool addQueryTask(std::shared_ptr<NSOperation> task);
    // Poll tasks queued or running (0 or 1).
    std::size_t queryTaskCount() const;

    // The timed mode, on the main run loop. createQueryTask queues a poll
    // only when the network delegate answers 1.
    void createQueryTask();
    // startQueryTimer kStartDelay seconds later.
    void startService();
    // Replaces a held timer by a repeating one of pollingInterval seconds
    // and fires it once at once.
    void startQueryTimer();
    void stopQueryTimer();
    // Cancels the queued poll tasks and marks the running one, which then
    // starts no refresher and no sync; waits for it when asked (pumping the
    // main run loop when called on the main thread); stops the timer and a
    // pending start. The world's shutdown calls it, waiting.
    void stopServiceWaitUntilDone(bool waitUntilDone);

private:
    // Sets the dates given (none: keeps that one) and saves both as they
    // then stand.
    void setQueryTimes(std::optional<NSDate> last, std::optional<NSDate> next);

    World& m_world;
    mutable std::mutex m_mutex;
    // Held from taking the dates to storing them (before m_mutex, never
    // inside it): two savers must not store the older pair last.
    OrderedWrites m_saves;
    std::int32_t m_pollingInterval { kDefaultPollingInterval };
    NSDate m_lastQueryTime;
    NSDate m_nextQueryTime;
    std::weak_ptr<NetWorkStateDelegate> m_networkDelegate;

    // Only the main thread touches the timer and the pending start.
    std::shared_ptr<NSTimer> m_queryTimer;
    bool m_startPending { false };
    // The world's shutdown hook reaches the service through this, so that
    // an instance gone before the world ends is not called.
    std::shared_ptr<RemoteNotifyService*> m_hookTarget { std::make_shared<RemoteNotifyService*>(this) };
    // Makes the queue check and the add one step (addTaskCondition).
    std::mutex m_addTaskMutex;
    NSOperationQueue m_queryQueue;
};

}
