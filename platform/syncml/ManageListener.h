#pragma once

#include "platform/syncml/SyncListener.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {

// The listeners of the current world, each kind kept by name. Setting a
// listener replaces one of the same name; unsetting deletes it. The fire
// operations call every listener of the kind in the order they were set.
class ManageListener {
public:
    static ManageListener& getInstance();

    void setSyncListener(std::unique_ptr<SyncListener> listener);
    void setSyncSourceListener(std::unique_ptr<SyncSourceListener> listener);
    void setSyncItemListener(std::unique_ptr<SyncItemListener> listener);
    void unsetSyncListener(const std::string& name);
    void unsetSyncSourceListener(const std::string& name);
    void unsetSyncItemListener(const std::string& name);
    std::size_t countSyncListeners() const;
    std::size_t countSyncSourceListeners() const;
    std::size_t countSyncItemListeners() const;

    void fireSyncEvent(int type, const std::string& message = {}, int errorCode = 0);
    void fireSyncSourceEvent(
        const std::string& uri, const std::string& name, int syncMode, int data, int type);
    void fireSyncItemEvent(const std::string& uri, const std::string& name, const std::string& key, int type);

private:
    // A listener may set or unset listeners while it is being called.
    mutable std::recursive_mutex m_mutex;
    std::vector<std::unique_ptr<SyncListener>> m_syncListeners;
    std::vector<std::unique_ptr<SyncSourceListener>> m_sourceListeners;
    std::vector<std::unique_ptr<SyncItemListener>> m_itemListeners;
};

// The kit's short forms of the registry's operations.
void setSyncListener(std::unique_ptr<SyncListener> listener);
void setSyncSourceListener(std::unique_ptr<SyncSourceListener> listener);
void setSyncItemListener(std::unique_ptr<SyncItemListener> listener);
void unsetSyncListener(const std::string& name);
void unsetSyncSourceListener(const std::string& name);
void unsetSyncItemListener(const std::string& name);

}
