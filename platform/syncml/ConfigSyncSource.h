#pragma once

#include "platform/syncml/CacheSyncSource.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark {

// The kit's own source "config": named settings that the device and the
// server share, each an item whose key is the setting's name and whose
// content is "name=value" text. The settings live in "config.sql" in the
// kit's configuration folder, apart from the configuration tree (which its
// owner writes as a whole); the item cache sits beside them.
class ConfigSyncSource : public CacheSyncSource {
public:
    static constexpr const char* dataFileName = "config.sql";
    static constexpr const char* cacheFileName = "config_signatures.sql";

    ConfigSyncSource(std::string name, std::string appContext, SyncSourceConfig* config);
    ~ConfigSyncSource() override;

    const std::string& getAppContext() const { return m_appContext; }
    std::optional<std::string> getSetting(const std::string& name);
    // A change made here is sent with the next sync.
    int setSetting(const std::string& name, const std::string& value);

    int clearAllItems() override;
    std::string itemSignature(const std::string& key) override;
    std::string itemContent(const std::string& key) override;
    std::unique_ptr<Enumeration> allItemKeys() override;
    int insertItem(SyncItem& item) override;
    int modifyItem(SyncItem& item) override;
    int removeItem(SyncItem& item) override;

private:
    int store(SyncItem& item, int success);

    std::string m_appContext;
    std::unique_ptr<KeyValueStore> m_settings;
};

}
