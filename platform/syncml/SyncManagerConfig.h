#pragma once

#include "platform/syncml/AbstractSyncConfig.h"

#include <atomic>
#include <memory>
#include <vector>

namespace daymark {

// A configuration held in memory: access and device settings and the
// ordered source configurations. Source configurations stay at the same
// address while the configuration lives, unless a read drops them.
class SyncManagerConfig : public AbstractSyncConfig {
public:
    SyncManagerConfig() = default;
    SyncManagerConfig(const SyncManagerConfig&) = delete;
    SyncManagerConfig& operator=(const SyncManagerConfig&) = delete;

    const AccessConfig& getAccessConfig() const override { return m_accessConfig; }
    AccessConfig& getAccessConfig() { return m_accessConfig; }
    void setAccessConfig(const AccessConfig& config) { m_accessConfig = config; }

    const DeviceConfig& getDeviceConfig() const override { return m_deviceConfig; }
    DeviceConfig& getDeviceConfig() { return m_deviceConfig; }
    void setDeviceConfig(const DeviceConfig& config) { m_deviceConfig = config; }

    SyncSourceConfig* getSyncSourceConfig(const std::string& name) override;
    SyncSourceConfig* getSyncSourceConfigAt(std::size_t index) override;
    std::size_t getSyncSourceConfigsCount() const override { return m_sourceConfigs.size(); }
    // Replaces the configuration of the same name by a copy, else appends
    // one; false for a configuration without a name.
    bool setSyncSourceConfig(const SyncSourceConfig& config);

    bool isToAbort() const override { return m_toAbort.load(); }
    void setToAbort(bool toAbort = true) override
    {
        m_toAbort.store(toAbort);
        m_toAbort.notify_all();
    }
    // Blocks until an abort is asked for.
    void waitUntilToAbort() const { m_toAbort.wait(false); }

protected:
    // Makes the source list match `configs` (in that order), updating
    // configurations of a known name in place.
    void replaceSyncSourceConfigs(std::vector<SyncSourceConfig> configs);

    AccessConfig m_accessConfig;
    DeviceConfig m_deviceConfig;
    std::vector<std::unique_ptr<SyncSourceConfig>> m_sourceConfigs;

private:
    std::atomic<bool> m_toAbort { false };
};

}
