/*
 * Keeps three lists of listeners and hands each fired event to the list of its kind. The set and
 * unset operations share two templates that match on getName(), and the fire operations share one
 * walk that picks the listener's method from the event type. One recursive lock guards all three
 * lists and stays held while listeners run, so a listener can call back into the registry on its
 * own thread, while other threads wait until the whole event is delivered.
 */
#include "platform/syncml/ManageListener.h"

#include "platform/foundation/World.h"

#include <algorithm>

namespace daymark {

namespace {

// Keeps at most one listener of a name by comparing before it appends. The caller holds the lock.
// A null listener is ignored; it does not remove anything, which is what the unset operations are
// for.
template<class T>
void setNamed(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> listener)
{
    if (!listener)
        return;
    for (auto& existing : list) {
        if (existing->getName() == listener->getName()) {
            // The newcomer takes over the old one's place in the calling order: replacing B in A,
            // B, C leaves it second. The assignment deletes the old listener.
            existing = std::move(listener);
            return;
        }
    }
    list.push_back(std::move(listener));
}

// Does nothing for an unknown name, so unsetting twice is harmless.
template<class T>
void unsetNamed(std::vector<std::unique_ptr<T>>& list, const std::string& name)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& l) { return l->getName() == name; });
    if (it == list.end())
        return;
    // Taken out of the list first, so a listener that unsets another from
    // its destructor finds the list in order.
    std::unique_ptr<T> removed = std::move(*it);
    // Erases only the emptied slot. The listener itself dies when this function returns, still
    // under the caller's lock, which its destructor can take again because the lock is recursive.
    list.erase(it);
}

// A listener set or unset during a call changes the list, so the walk
// goes by position and re-reads the size.
template<class T, class Call>
void each(std::vector<std::unique_ptr<T>>& list, Call call)
{
    // A listener appended during a call gets the same event: with two set, the first adding a
    // third raises the size to 3, and index 2 is reached too. The list may reallocate meanwhile,
    // but that moves only the pointers, not the listener being called.
    for (std::size_t i = 0; i < list.size(); ++i)
        call(*list[i]);
}

}

ManageListener& ManageListener::getInstance()
{
    return World::current().service<ManageListener>();
}

void ManageListener::setSyncListener(std::unique_ptr<SyncListener> listener)
{
    std::lock_guard lock(m_mutex);
    setNamed(m_syncListeners, std::move(listener));
}

void ManageListener::setSyncSourceListener(std::unique_ptr<SyncSourceListener> listener)
{
    std::lock_guard lock(m_mutex);
    setNamed(m_sourceListeners, std::move(listener));
}

void ManageListener::setSyncItemListener(std::unique_ptr<SyncItemListener> listener)
{
    std::lock_guard lock(m_mutex);
    setNamed(m_itemListeners, std::move(listener));
}

void ManageListener::unsetSyncListener(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    unsetNamed(m_syncListeners, name);
}

void ManageListener::unsetSyncSourceListener(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    unsetNamed(m_sourceListeners, name);
}

void ManageListener::unsetSyncItemListener(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    unsetNamed(m_itemListeners, name);
}

// The count holds only for the moment of the call; another thread may change the list once the
// lock is released.
std::size_t ManageListener::countSyncListeners() const
{
    std::lock_guard lock(m_mutex);
    return m_syncListeners.size();
}

std::size_t ManageListener::countSyncSourceListeners() const
{
    std::lock_guard lock(m_mutex);
    return m_sourceListeners.size();
}

std::size_t ManageListener::countSyncItemListeners() const
{
    std::lock_guard lock(m_mutex);
    return m_itemListeners.size();
}

// Runs the listeners on the calling thread and returns after the last one, so a slow listener
// holds up the caller as well as other threads using the registry. A type without a case below
// reaches no listener and reports nothing.
void ManageListener::fireSyncEvent(int type, const std::string& message, int errorCode)
{
    std::lock_guard lock(m_mutex);
    SyncEvent event { type, message, errorCode };
    each(m_syncListeners, [&](SyncListener& l) {
        switch (type) {
        case SYNC_BEGIN: l.syncBegin(event); break;
        case SYNC_END: l.syncEnd(event); break;
        case SYNC_ERROR: l.syncError(event); break;
        case SEND_INITIALIZATION: l.sendInitialization(event); break;
        case SEND_MODIFICATION: l.sendModifications(event); break;
        case SEND_FINALIZATION: l.sendFinalization(event); break;
        default: break;
        }
    });
}

void ManageListener::fireSyncSourceEvent(
    const std::string& uri, const std::string& name, int syncMode, int data, int type)
{
    std::lock_guard lock(m_mutex);
    // The event's fields start with the type, which is this function's last parameter; the two
    // integers, mode and data, sit side by side, so swapping them would still compile.
    SyncSourceEvent event { type, uri, name, syncMode, data };
    each(m_sourceListeners, [&](SyncSourceListener& l) {
        switch (type) {
        case SYNC_SOURCE_BEGIN: l.syncSourceBegin(event); break;
        case SYNC_SOURCE_END: l.syncSourceEnd(event); break;
        case SYNC_SOURCE_SYNCMODE_REQUESTED: l.syncSourceSyncModeRequested(event); break;
        case SYNC_SOURCE_TOTAL_CLIENT_ITEMS: l.syncSourceTotalClientItems(event); break;
        case SYNC_SOURCE_TOTAL_SERVER_ITEMS: l.syncSourceTotalServerItems(event); break;
        case SYNC_SOURCE_SERVER_BEGIN: l.syncSourceServerBegin(event); break;
        case SYNC_SOURCE_SERVER_END: l.syncSourceServerEnd(event); break;
        default: break;
        }
    });
}

void ManageListener::fireSyncItemEvent(
    const std::string& uri, const std::string& name, const std::string& key, int type)
{
    std::lock_guard lock(m_mutex);
    SyncItemEvent event { type, uri, name, key };
    each(m_itemListeners, [&](SyncItemListener& l) {
        switch (type) {
        case ITEM_ADDED_BY_SERVER: l.itemAddedByServer(event); break;
        case ITEM_DELETED_BY_SERVER: l.itemDeletedByServer(event); break;
        case ITEM_UPDATED_BY_SERVER: l.itemUpdatedByServer(event); break;
        case ITEM_ADDED_BY_CLIENT: l.itemAddedByClient(event); break;
        case ITEM_DELETED_BY_CLIENT: l.itemDeletedByClient(event); break;
        case ITEM_UPDATED_BY_CLIENT: l.itemUpdatedByClient(event); break;
        case ITEM_UPLOADED_BY_CLIENT: l.itemUploadedByClient(event); break;
        default: break;
        }
    });
}

// These short forms look up the registry at each call, so they act on whichever world is current
// then.
void setSyncListener(std::unique_ptr<SyncListener> listener)
{
    ManageListener::getInstance().setSyncListener(std::move(listener));
}

void setSyncSourceListener(std::unique_ptr<SyncSourceListener> listener)
{
    ManageListener::getInstance().setSyncSourceListener(std::move(listener));
}

void setSyncItemListener(std::unique_ptr<SyncItemListener> listener)
{
    ManageListener::getInstance().setSyncItemListener(std::move(listener));
}

void unsetSyncListener(const std::string& name)
{
    ManageListener::getInstance().unsetSyncListener(name);
}

void unsetSyncSourceListener(const std::string& name)
{
    ManageListener::getInstance().unsetSyncSourceListener(name);
}

void unsetSyncItemListener(const std::string& name)
{
    ManageListener::getInstance().unsetSyncItemListener(name);
}

}
