/*
 * Keeps the dates of the last and next change poll, saves them in the user defaults, and lets at
 * most one poll task onto its queue. In the timed mode control runs from startService through a
 * delayed call to startQueryTimer, whose ticks reach addQueryTask by way of createQueryTask. The
 * dates, the interval and the delegate are shared between threads under m_mutex, while the timer
 * and the pending start have no lock and belong to the main thread. Stopping cancels the queue
 * first and the timer last.
 */
#include "sync/RemoteNotifyService.h"

#include "platform/foundation/NSTimer.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "sync/RemoteNotifyQueryTask.h"

namespace daymark {

RemoteNotifyService::RemoteNotifyService(World& world)
    : RemoteNotifyService(world, kDefaultPollingInterval)
{
}

RemoteNotifyService::RemoteNotifyService(World& world, std::int32_t pollingInterval)
    : m_world(world)
    , m_pollingInterval(pollingInterval)
{
    loadLocalConfig();
    // A poll still running when the world ends is waited for before the
    // services it uses go away; a queued one never starts.
    world.addShutdownHook([target = std::weak_ptr<RemoteNotifyService*>(m_hookTarget)] {
        if (auto service = target.lock())
            (*service)->stopServiceWaitUntilDone(true);
    });
}

RemoteNotifyService::~RemoteNotifyService()
{
    // The shutdown hook holds only a weak pointer to this, so once it is reset a later shutdown
    // finds nothing to lock and never reaches the destroyed service.
    m_hookTarget.reset();
    // The world's shutdown has stopped the shared instance already; another
    // one stops here, and the queue's destructor joins its worker.
    if (m_startPending)
        m_world.service<RunLoop>().cancelPreviousPerformRequests(this);
    stopQueryTimer();
}

RemoteNotifyService& RemoteNotifyService::defaultService() { return World::current().service<RemoteNotifyService>(); }

void RemoteNotifyService::loadLocalConfig()
{
    const NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const Value last = defaults.objectForKey(kLastQueryDateKey);
    const Value next = defaults.objectForKey(kNextQueryDateKey);
    std::lock_guard lock(m_mutex);
    // A stored value that is not a date counts as a missing one. With neither stored and the clock
    // at 10:00, the last poll becomes 1970 and the next one 08:00, which is already past.
    m_lastQueryTime = last.date() ? *last.date() : NSDate::dateWithTimeIntervalSince1970(0);
    m_nextQueryTime = next.date() ? *next.date() : NSDate::date().dateByAddingTimeInterval(-kFirstPollOverdue);
}

void RemoteNotifyService::saveLocalConfig()
{
    setQueryTimes(std::nullopt, std::nullopt);
}

void RemoteNotifyService::setSaveHooks(OrderedWrites::Hooks hooks)
{
    m_saves.setHooks(std::move(hooks));
}

void RemoteNotifyService::setQueryTimes(std::optional<NSDate> last, std::optional<NSDate> next)
{
    // Taken before m_mutex and held until the defaults are written. If one thread sets the last
    // date and another the next, the second to enter reads both changes and also writes last, so
    // the stored pair is the newest.
    auto saving = m_saves.lock();
    {
        std::lock_guard lock(m_mutex);
        if (last)
            m_lastQueryTime = *last;
        if (next)
            m_nextQueryTime = *next;
        // The parameters now carry the full pair, read under the same lock as the change, so the
        // slow write below runs without m_mutex and getters need not wait for the disk.
        last = m_lastQueryTime;
        next = m_nextQueryTime;
    }
    m_saves.snapshotTaken();
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(*last), kLastQueryDateKey);
    defaults.setObject(Value(*next), kNextQueryDateKey);
    defaults.synchronize();
}

NSDate RemoteNotifyService::getLastQueryTime() const
{
    std::lock_guard lock(m_mutex);
    return m_lastQueryTime;
}

void RemoteNotifyService::setLastQueryTime(NSDate date)
{
    setQueryTimes(date, std::nullopt);
}

NSDate RemoteNotifyService::getNextQueryTime() const
{
    std::lock_guard lock(m_mutex);
    return m_nextQueryTime;
}

void RemoteNotifyService::setNextQueryTime(NSDate date)
{
    setQueryTimes(std::nullopt, date);
}

std::int32_t RemoteNotifyService::pollingInterval() const
{
    std::lock_guard lock(m_mutex);
    return m_pollingInterval;
}

void RemoteNotifyService::setPollingInterval(std::int32_t seconds)
{
    std::lock_guard lock(m_mutex);
    m_pollingInterval = seconds;
}

void RemoteNotifyService::setNetworkDelegate(std::weak_ptr<NetWorkStateDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_networkDelegate = std::move(delegate);
}

std::shared_ptr<NetWorkStateDelegate> RemoteNotifyService::networkDelegate() const
{
    std::lock_guard lock(m_mutex);
    return m_networkDelegate.lock();
}

bool RemoteNotifyService::addQueryTask(std::shared_ptr<NSOperation> task)
{
    if (!task)
        return false;
    std::lock_guard lock(m_addTaskMutex);
    // A task that finds another queued or running is dropped, not kept for later. Without the lock
    // two callers could both see 0 here and both add.
    if (m_queryQueue.operationCount() != 0)
        return false;
    m_queryQueue.addOperation(std::move(task));
    return true;
}

std::size_t RemoteNotifyService::queryTaskCount() const { return m_queryQueue.operationCount(); }

void RemoteNotifyService::createQueryTask()
{
    // The strong pointer keeps the delegate alive from the check through the call, whoever else
    // lets go of it meanwhile.
    auto delegate = networkDelegate();
    // 1: reachable other than through the mobile network.
    if (delegate && delegate->networkStatus() == 1)
        addQueryTask(std::make_shared<RemoteNotifyQueryTask>());
}

void RemoteNotifyService::startService()
{
    m_startPending = true;
    m_world.service<RunLoop>().performAfterDelay(
        this,
        [this] {
            m_startPending = false;
            startQueryTimer();
        },
        kStartDelay);
}

void RemoteNotifyService::startQueryTimer()
{
    stopQueryTimer();
    // The interval is read once, here: a later setPollingInterval takes effect only when the timer
    // is started again.
    m_queryTimer = NSTimer::scheduledTimerWithTimeInterval(pollingInterval(), true, [this] { createQueryTask(); });
    m_queryTimer->fire();
}

void RemoteNotifyService::stopQueryTimer()
{
    if (!m_queryTimer)
        return;
    m_queryTimer->invalidate();
    m_queryTimer.reset();
}

void RemoteNotifyService::stopServiceWaitUntilDone(bool waitUntilDone)
{
    m_queryQueue.cancelAllOperations();
    // An idle queue needs no wait (nor the main run loop that a wait on the
    // main thread turns).
    if (waitUntilDone && m_queryQueue.operationCount() != 0)
        m_queryQueue.waitUntilAllOperationsAreFinished();
    if (m_startPending) {
        m_startPending = false;
        m_world.service<RunLoop>().cancelPreviousPerformRequests(this);
    }
    // Last, so that it also catches a timer made by a delayed start that ran while the wait turned
    // the main run loop.
    stopQueryTimer();
}

}
