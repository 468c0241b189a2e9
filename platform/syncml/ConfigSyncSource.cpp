/*
 * Serves named settings as sync items from one key-value store, while a second store, handed to
 * the base class, holds the signatures the base compares them with. Items from the server pass
 * through store into setSetting, the same path a local change takes, and both save at once. The
 * base class then tells the two apart by whether its cache followed the change.
 */
#include "platform/syncml/ConfigSyncSource.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SQLiteKeyValueStore.h"

#include <filesystem>

namespace daymark {

namespace {

constexpr int kItemAdded = 201;
constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kCommandFailed = 500;

std::string folderMade()
{
    std::string folder = PlatformAdapter::getConfigFolder();
    createPrivateFolder(folder);
    return folder;
}

}

// The name is copied into the base and not moved, because m_settings is built from it afterwards.
// folderMade runs before either store gets its path, so the folder has been asked for by then.
ConfigSyncSource::ConfigSyncSource(std::string name, std::string appContext, SyncSourceConfig* config)
    : CacheSyncSource(name, config,
          new SQLiteKeyValueStore(
              name, "id", "modified", folderMade() + "/" + cacheFileName, SQLiteKeyValueStore::Holds::Cache))
    , m_appContext(std::move(appContext))
    , m_settings(std::make_unique<SQLiteKeyValueStore>(name, "name", "value", folderMade() + "/" + dataFileName))
{
}

ConfigSyncSource::~ConfigSyncSource() = default;

std::optional<std::string> ConfigSyncSource::getSetting(const std::string& name)
{
    return m_settings->readPropertyValue(name);
}

int ConfigSyncSource::setSetting(const std::string& name, const std::string& value)
{
    // An item travels as "name=value" and is split at the first equals sign. A name "a=b" with
    // value "c" would come back as name "a" with value "b=c", so such names are refused.
    if (name.empty() || name.find('=') != std::string::npos)
        return kBadRequest;
    int code = m_settings->setPropertyValue(name, value);
    return code == 0 ? m_settings->save() : code;
}

int ConfigSyncSource::clearAllItems()
{
    int code = m_settings->removeAllProperties();
    return code == 0 ? m_settings->save() : code;
}

std::string ConfigSyncSource::itemSignature(const std::string& key)
{
    auto value = m_settings->readPropertyValue(key);
    // "-1" cannot equal a hex digest, so a missing setting stays distinct from one that is present
    // but empty.
    return value ? md5Hex(*value) : std::string("-1");
}

std::string ConfigSyncSource::itemContent(const std::string& key)
{
    return key + "=" + m_settings->getPropertyValue(key);
}

std::unique_ptr<Enumeration> ConfigSyncSource::allItemKeys()
{
    auto keys = std::make_unique<Enumeration>();
    for (const auto& [name, value] : m_settings->getProperties())
        keys->add(name);
    return keys;
}

int ConfigSyncSource::store(SyncItem& item, int success)
{
    const std::string& content = item.getData();
    // Only the first equals sign separates: "path=a=b" stores "a=b" under "path". An empty value
    // is accepted, an empty name is not.
    auto equals = content.find('=');
    if (equals == std::string::npos || equals == 0)
        return kBadRequest;
    std::string name = content.substr(0, equals);
    if (setSetting(name, content.substr(equals + 1)) != 0)
        return kCommandFailed;
    // The key is taken from the content, whatever key the item came with, and is set only once the
    // value is saved.
    item.setKey(name);
    return success;
}

int ConfigSyncSource::insertItem(SyncItem& item)
{
    return store(item, kItemAdded);
}

int ConfigSyncSource::modifyItem(SyncItem& item)
{
    return store(item, kOk);
}

int ConfigSyncSource::removeItem(SyncItem& item)
{
    // Looked up first so that an absent setting reports 211, which isn't mixed up with a store
    // that failed (500).
    if (!m_settings->readPropertyValue(item.getKey()))
        return 211;
    int code = m_settings->removeProperty(item.getKey());
    return code == 0 && m_settings->save() == 0 ? kOk : kCommandFailed;
}

}
