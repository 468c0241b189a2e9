#include "sync/RemoteNotifyService.h"

#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"

namespace daymark {

RemoteNotifyService::RemoteNotifyService(World&)
{
    const Value stored = NSUserDefaults::standardUserDefaults().objectForKey(kNextQueryDateKey);
    m_nextQueryTime = stored.date() ? *stored.date() : NSDate::date().dateByAddingTimeInterval(-2 * kPollInterval);
}

RemoteNotifyService& RemoteNotifyService::defaultService() { return World::current().service<RemoteNotifyService>(); }

NSDate RemoteNotifyService::getNextQueryTime() const
{
    std::lock_guard lock(m_mutex);
    return m_nextQueryTime;
}

void RemoteNotifyService::setNextQueryTime(NSDate date)
{
    {
        std::lock_guard lock(m_mutex);
        m_nextQueryTime = date;
    }
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(date), kNextQueryDateKey);
    defaults.synchronize();
}

}

namespace daymark {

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

}
