/*
 * Finds, adds and replaces the source configurations, matching them by name in a linear search.
 * Each one sits behind its own unique_ptr, so growing or reordering the vector moves the pointers
 * and leaves the objects that callers point to where they are.
 */
#include "platform/syncml/SyncManagerConfig.h"

namespace daymark {

SyncSourceConfig* SyncManagerConfig::getSyncSourceConfig(const std::string& name)
{
    if (name.empty())
        return nullptr;
    for (auto& config : m_sourceConfigs) {
        if (config->getName() == name)
            return config.get();
    }
    return nullptr;
}

SyncSourceConfig* SyncManagerConfig::getSyncSourceConfigAt(std::size_t index)
{
    return index < m_sourceConfigs.size() ? m_sourceConfigs[index].get() : nullptr;
}

bool SyncManagerConfig::setSyncSourceConfig(const SyncSourceConfig& config)
{
    if (config.getName().empty())
        return false;
    // The qualified call bypasses virtual dispatch, so a subclass's override of the look-up does
    // not run here.
    if (auto* existing = SyncManagerConfig::getSyncSourceConfig(config.getName())) {
        *existing = config;
        return true;
    }
    m_sourceConfigs.push_back(std::make_unique<SyncSourceConfig>(config));
    return true;
}

void SyncManagerConfig::replaceSyncSourceConfigs(std::vector<SyncSourceConfig> configs)
{
    std::vector<std::unique_ptr<SyncSourceConfig>> kept;
    for (auto& config : configs) {
        std::unique_ptr<SyncSourceConfig> slot;
        for (auto& existing : m_sourceConfigs) {
            // A slot matched earlier in this loop is null by now, hence the check before its name
            // is read.
            if (existing && existing->getName() == config.getName()) {
                slot = std::move(existing);
                break;
            }
        }
        if (slot)
            *slot = std::move(config);
        else
            slot = std::make_unique<SyncSourceConfig>(std::move(config));
        kept.push_back(std::move(slot));
    }
    // Configurations that found no match are destroyed with the old list, and pointers to them
    // dangle from here on.
    m_sourceConfigs = std::move(kept);
}

}
