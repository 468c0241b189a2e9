#pragma once

#include "platform/syncml/AccessConfig.h"
#include "platform/syncml/DeviceConfig.h"
#include "platform/syncml/SyncSourceConfig.h"

#include <cstddef>
#include <string>

namespace daymark {

// What a sync needs to know of a configuration, wherever it is kept.
class AbstractSyncConfig {
public:
    virtual ~AbstractSyncConfig() = default;

    virtual const AccessConfig& getAccessConfig() const = 0;
    virtual const DeviceConfig& getDeviceConfig() const = 0;
    // nullptr when there is no source of that name (or the name is empty).
    virtual SyncSourceConfig* getSyncSourceConfig(const std::string& name) = 0;
    virtual SyncSourceConfig* getSyncSourceConfigAt(std::size_t index) = 0;
    virtual std::size_t getSyncSourceConfigsCount() const = 0;

    // Stores the source's anchor ("last") and its open-session mark where
    // the next process finds them, in one write that is on disk when this
    // returns; false when it could not be written. A sync relies on it: a
    // session is marked open before anything of it is sent, and the mark
    // goes only with the new anchor. A configuration held in memory only
    // has nowhere else to keep them.
    virtual bool storeSessionState(const std::string& sourceName)
    {
        (void)sourceName;
        return true;
    }

    // A running sync checks this between steps and ends early when set.
    virtual bool isToAbort() const = 0;
    virtual void setToAbort(bool toAbort = true) = 0;
};

}
