/*
 * Callback interfaces that report a sync's progress at three levels: the whole run, one source and
 * one item. Each handler has an empty body, so a listener overrides just the ones it needs. Events
 * arrive by non-const reference, so a handler's change to one is made in the caller's own object.
 */
#pragma once

#include "platform/syncml/SyncEvents.h"

#include <string>

namespace daymark {

// Listeners are registered by name (ManageListener) and called on the
// thread that runs the sync, one call at a time.
class Listener {
public:
    explicit Listener(std::string name)
        : m_name(std::move(name))
    {
    }
    virtual ~Listener() = default;
    // The reference points into the listener and must not outlive it.
    const std::string& getName() const { return m_name; }

private:
    std::string m_name;
};

class SyncListener : public Listener {
public:
    using Listener::Listener;
    virtual void syncBegin(SyncEvent&) { }
    virtual void syncEnd(SyncEvent&) { }
    virtual void sendInitialization(SyncEvent&) { }
    virtual void sendModifications(SyncEvent&) { }
    virtual void sendFinalization(SyncEvent&) { }
    virtual void syncError(SyncEvent&) { }
};

class SyncSourceListener : public Listener {
public:
    using Listener::Listener;
    virtual void syncSourceBegin(SyncSourceEvent&) { }
    virtual void syncSourceEnd(SyncSourceEvent&) { }
    virtual void syncSourceServerBegin(SyncSourceEvent&) { }
    virtual void syncSourceServerEnd(SyncSourceEvent&) { }
    virtual void syncSourceSyncModeRequested(SyncSourceEvent&) { }
    virtual void syncSourceTotalClientItems(SyncSourceEvent&) { }
    virtual void syncSourceTotalServerItems(SyncSourceEvent&) { }
};

class SyncItemListener : public Listener {
public:
    using Listener::Listener;
    // Mark handlers in derived classes with override: one whose parameter differs, such as a const
    // reference, compiles as a separate method, and the empty body here runs instead.
    virtual void itemAddedByServer(SyncItemEvent&) { }
    virtual void itemDeletedByServer(SyncItemEvent&) { }
    virtual void itemUpdatedByServer(SyncItemEvent&) { }
    virtual void itemAddedByClient(SyncItemEvent&) { }
    virtual void itemDeletedByClient(SyncItemEvent&) { }
    virtual void itemUpdatedByClient(SyncItemEvent&) { }
    // The server has acknowledged an item the client sent with its data.
    virtual void itemUploadedByClient(SyncItemEvent&) { }
};

}
