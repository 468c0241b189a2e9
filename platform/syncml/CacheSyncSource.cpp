/*
 * Works out what changed in a source by comparing item signatures with those kept in a key-value
 * cache, and updates that cache as changes are confirmed. firstNewItem makes the comparison and
 * fills the new, updated and deleted key lists, so it has to run before the other two walks. For
 * outgoing items, itemSent keeps the signature and serverItemStatus stores it once the server
 * accepts; incoming changes are recorded right after they are applied. Failed cache writes are
 * remembered until saveItemCache returns them through endSync.
 */
#include "platform/syncml/CacheSyncSource.h"

#include "platform/syncml/ManageListener.h"
#include "platform/syncml/SyncMLLog.h"

#include <array>
#include <set>
#include <utility>

namespace daymark {

namespace {

struct ModeName {
    const char* name;
    int code;
};

// Searched by name and by code, so one entry here serves both directions. Names match exactly:
// "Two-Way" is not found and gives SYNC_NONE.
constexpr std::array modeNames {
    ModeName { "two-way", SYNC_TWO_WAY },
    ModeName { "slow", SYNC_SLOW },
    ModeName { "one-way-from-client", SYNC_ONE_WAY_FROM_CLIENT },
    ModeName { "refresh-from-client", SYNC_REFRESH_FROM_CLIENT },
    ModeName { "one-way-from-server", SYNC_ONE_WAY_FROM_SERVER },
    ModeName { "refresh-from-server", SYNC_REFRESH_FROM_SERVER },
};

}

// report copies the name before m_name takes it by move. Members are initialised in the order of
// their declaration, so report has to be declared ahead of m_name.
CacheSyncSource::CacheSyncSource(std::string name, SyncSourceConfig* config, KeyValueStore* cacheStore)
    : cache(cacheStore)
    , report(name)
    , m_name(std::move(name))
    , m_config(config)
{
    // Without a configuration the source makes and owns one, so m_config can be used unchecked
    // elsewhere. One passed in stays the caller's.
    if (!m_config) {
        m_ownConfig = std::make_unique<SyncSourceConfig>();
        m_ownConfig->setName(m_name);
        m_config = m_ownConfig.get();
    }
}

CacheSyncSource::~CacheSyncSource() = default;

std::string CacheSyncSource::getURI() const
{
    std::string uri = m_config->getURI();
    return uri.empty() ? m_name : uri;
}

int CacheSyncSource::syncModeCode(std::string_view name)
{
    for (const auto& mode : modeNames) {
        if (name == mode.name)
            return mode.code;
    }
    return SYNC_NONE;
}

std::string CacheSyncSource::syncModeName(int code)
{
    for (const auto& mode : modeNames) {
        if (code == mode.code)
            return mode.name;
    }
    return {};
}

int CacheSyncSource::beginSync()
{
    return 0;
}

int CacheSyncSource::endSync()
{
    return saveItemCache();
}

std::unique_ptr<SyncItem> CacheSyncSource::nextFrom(Enumeration* keys, bool fillData)
{
    // Keys that give no item are skipped, so nullptr means the list is missing or used up: "a",
    // "", "b" yields a, b, then nullptr.
    while (keys && keys->hasMoreElement()) {
        if (auto item = buildSyncItem(keys->getNextElement(), fillData))
            return item;
    }
    return nullptr;
}

std::unique_ptr<SyncItem> CacheSyncSource::firstItem()
{
    allKeys = allItemKeys();
    if (allKeys)
        reportClientItemCount(static_cast<int>(allKeys->size()));
    return nextItem();
}

std::unique_ptr<SyncItem> CacheSyncSource::nextItem()
{
    return nextFrom(allKeys.get(), true);
}

std::unique_ptr<SyncItem> CacheSyncSource::firstNewItem()
{
    fillItemModification();
    return nextNewItem();
}

std::unique_ptr<SyncItem> CacheSyncSource::nextNewItem()
{
    return nextFrom(newKeys.get(), true);
}

std::unique_ptr<SyncItem> CacheSyncSource::firstUpdatedItem()
{
    // Goes on with the list left by fillItemModification; it neither compares again nor rewinds.
    return nextUpdatedItem();
}

std::unique_ptr<SyncItem> CacheSyncSource::nextUpdatedItem()
{
    return nextFrom(updatedKeys.get(), true);
}

std::unique_ptr<SyncItem> CacheSyncSource::firstDeletedItem()
{
    return nextDeletedItem();
}

std::unique_ptr<SyncItem> CacheSyncSource::nextDeletedItem()
{
    // Deleted items carry only their key, as their content is no longer in the source to be read.
    return nextFrom(deletedKeys.get(), false);
}

// Sorts keys by comparing the source with the cache. With a=1, b=2, c=3 cached and a=1, b=9, d=4
// present, d is new, b updated and c deleted, and the reported count is 3. Returns 0 when the
// source gives no key list, else 1.
int CacheSyncSource::fillItemModification()
{
    std::unique_ptr<Enumeration> keys = allItemKeys();
    if (!keys) {
        SyncMLLog::instance().error("Error in fillItemModification");
        return 0;
    }
    std::map<std::string, std::string> cached;
    // Without a cache the map stays empty, so each item present counts as new.
    if (cache) {
        for (auto& [key, signature] : cache->getProperties())
            cached.emplace(std::move(key), std::move(signature));
    }
    ArrayList added, updated, deleted;
    std::set<std::string> present;
    while (keys->hasMoreElement()) {
        std::string key = keys->getNextElement();
        present.insert(key);
        auto it = cached.find(key);
        if (it == cached.end())
            added.push_back(key);
        else if (it->second != itemSignature(key))
            updated.push_back(key);
    }
    for (const auto& [key, signature] : cached) {
        if (!present.count(key))
            deleted.push_back(key);
    }
    // The sizes must be read before the lists are moved into the enumerations below.
    reportClientItemCount(static_cast<int>(added.size() + updated.size() + deleted.size()));
    newKeys = std::make_unique<Enumeration>(std::move(added));
    updatedKeys = std::make_unique<Enumeration>(std::move(updated));
    deletedKeys = std::make_unique<Enumeration>(std::move(deleted));
    return 1;
}

std::unique_ptr<SyncItem> CacheSyncSource::buildSyncItem(const std::string& key, bool fillData)
{
    if (key.empty())
        return nullptr;
    auto item = std::make_unique<SyncItem>(key);
    if (fillData)
        item->setData(itemContent(key));
    return item;
}

KeyValueStore::KeyValuePair CacheSyncSource::keyAndSignature(const std::string& key)
{
    return { key, itemSignature(key) };
}

void CacheSyncSource::serverItemStatus(const std::string& key, int status, const std::string& command)
{
    SyncMLLog::instance().debug(
        "[%s] server status %d for %s of item %s", m_name.c_str(), status, command.c_str(), key.c_str());
    report.addItem(SyncSourceReport::SERVER, command, ItemReport { key, status, {} });
    // The kept signature is taken out whatever the status, so a refused item leaves nothing behind
    // for a later send.
    auto sent = m_sentSignatures.find(key);
    KeyValueStore::KeyValuePair pair;
    if (sent != m_sentSignatures.end()) {
        pair = std::move(sent->second);
        m_sentSignatures.erase(sent);
    }
    // After an error the cache keeps its old state, so the next comparison finds the same change
    // again.
    if (isErrorStatus(status) || !cache)
        return;
    if (command == SyncSourceReport::COMMAND_DELETE) {
        noteCacheWrite(cache->removeProperty(key), key);
        return;
    }
    // The signature from the time of sending is preferred. If an item was sent as s1 and edited to
    // s2 before the status came, storing s1 keeps the edit visible to the next sync; storing s2
    // would hide it. Only when none was kept is it computed now.
    if (pair.first.empty())
        pair = keyAndSignature(key);
    noteCacheWrite(cache->setPropertyValue(pair.first, pair.second), key);
}

void CacheSyncSource::noteCacheWrite(int code, const std::string& key)
{
    if (code == 0)
        return;
    SyncMLLog::instance().error("[%s] item cache: cannot record item %s (%d)", m_name.c_str(), key.c_str(), code);
    // Keeps the first failure; later ones are only logged.
    if (m_cacheWriteError == 0)
        m_cacheWriteError = code;
}

void CacheSyncSource::itemSent(const std::string& key)
{
    m_sentSignatures[key] = keyAndSignature(key);
}

void CacheSyncSource::recordApplied(const char* command, const SyncItem& item, int status, bool removesKey)
{
    report.addItem(SyncSourceReport::CLIENT, command, ItemReport { item.getKey(), status, {} });
    if (isErrorStatus(status) || !cache)
        return;
    if (removesKey) {
        noteCacheWrite(cache->removeProperty(item.getKey()), item.getKey());
        return;
    }
    // Taken after the change was applied, so the signature matches the stored content and the item
    // is not reported back to the server as a local change.
    auto [cacheKey, signature] = keyAndSignature(item.getKey());
    noteCacheWrite(cache->setPropertyValue(cacheKey, signature), cacheKey);
}

int CacheSyncSource::applyAdd(SyncItem& item)
{
    int status = insertItem(item);
    recordApplied(SyncSourceReport::COMMAND_ADD, item, status, false);
    return status;
}

int CacheSyncSource::applyReplace(SyncItem& item)
{
    int status = modifyItem(item);
    recordApplied(SyncSourceReport::COMMAND_REPLACE, item, status, false);
    return status;
}

int CacheSyncSource::applyDelete(SyncItem& item)
{
    int status = removeItem(item);
    recordApplied(SyncSourceReport::COMMAND_DELETE, item, status, true);
    return status;
}

int CacheSyncSource::clearItemCache()
{
    if (!cache)
        return 0;
    cache->removeAllProperties();
    // Once emptied, the cache makes the next comparison treat each item present as new.
    return cache->save();
}

int CacheSyncSource::saveItemCache()
{
    // A cache that missed a change must not pass for complete: the sync of
    // the source fails, its anchor stays, and an item whose change was not
    // recorded still differs from the cache next time and is sent again.
    int lost = std::exchange(m_cacheWriteError, 0);
    if (!cache)
        return 0;
    int saved = cache->save();
    // An earlier lost write outranks the result of this save: lost 5 and saved 0 returns 5. The
    // save still runs first, so the changes that were recorded are kept.
    int code = lost != 0 ? lost : saved;
    if (code != 0)
        SyncMLLog::instance().error(
            "[%s] item cache not saved (%d); the next sync sends the changes again", m_name.c_str(), code);
    return code;
}

void CacheSyncSource::checkpoint()
{
    commitCache();
}

int CacheSyncSource::commitCache()
{
    if (!cache)
        return 0;
    const int code = cache->save();
    // Noting the failure makes the later saveItemCache report it even if its own save succeeds.
    noteCacheWrite(code, "(checkpoint)");
    return code;
}

bool CacheSyncSource::isErrorStatus(int status) const
{
    return !SyncSourceReport::isSuccessful(status);
}

void CacheSyncSource::reportClientItemCount(int count)
{
    ManageListener::getInstance().fireSyncSourceEvent(
        getURI(), m_name, syncMode, count, SYNC_SOURCE_TOTAL_CLIENT_ITEMS);
}

}
