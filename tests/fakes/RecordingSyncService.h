#pragma once

#include "sync/SyncServiceManager.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace daymark::test {

// The sync front door with a record of every request that reached the
// sync queue and started there: its source names, sorted, on one line
// ("slow:" first for a slow sync). The events keep, in order, the same
// lines and each call to cancel all tasks, as "cancelAllTask".
class RecordingSyncService : public SyncServiceManager {
public:
    using SyncServiceManager::SyncServiceManager;

    void syncTaskWillStart(SyncTask& task) override
    {
        std::vector<std::string> names = task.syncSourceNameArray;
        std::sort(names.begin(), names.end());
        std::string line = task.isSlow ? "slow:" : "";
        for (const auto& name : names)
            line += (&name == &names.front() ? "" : " ") + name;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(line);
            m_events.push_back(line);
        }
        SyncServiceManager::syncTaskWillStart(task);
    }

    void cancelAllTask() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back("cancelAllTask");
        }
        SyncServiceManager::cancelAllTask();
    }

    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::vector<std::string> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_events;
};

}
