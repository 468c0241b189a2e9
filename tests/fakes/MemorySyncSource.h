/*
 * Gives the sync kit a source whose items live in a std::map and whose calls are logged for tests
 * to check. MemoryItems holds the items, the counters and the log; MemorySyncSource borrows it by
 * reference, so it must outlive the sources made over it. Overrides that log a call either hand on
 * to CacheSyncSource or act on the store themselves.
 */
#pragma once

#include "platform/syncml/CacheSyncSource.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// The items of an in-memory store that outlive the sources made over it,
// as a database outlives the sync sources of the application: content and
// a version that every local change raises.
struct MemoryItems {
    struct Entry {
        std::string content;
        int version { 1 };
    };
    std::map<std::string, Entry> items;
    int nextKey { 1 };
    // Shared by all keys and never lowered, so an item removed and put back still looks changed:
    // put a, put b, remove a, put a leaves a at version 3, not 1.
    int nextVersion { 1 };
    // Every operation the kit called on a source over these items, in order.
    std::vector<std::string> calls;

    void put(const std::string& key, const std::string& content) { items[key] = { content, nextVersion++ }; }
    void remove(const std::string& key) { items.erase(key); }
    // The counter runs on after removals and clearAllItems(), so a key is not handed out twice.
    std::string newKey() { return "L" + std::to_string(nextKey++); }
};

// A source over MemoryItems whose changes the kit finds through its item
// cache (the signature is the version).
class MemorySyncSource : public CacheSyncSource {
public:
    MemorySyncSource(std::string name, SyncSourceConfig* config, KeyValueStore* cache, MemoryItems& items)
        : CacheSyncSource(std::move(name), config, cache)
        , m_items(items)
    {
    }

    int beginSync() override { return note("beginSync", 0); }
    int endSync() override
    {
        note("endSync", 0);
        return CacheSyncSource::endSync();
    }
    int clearAllItems() override
    {
        m_items.items.clear();
        return note("clearAllItems", 0);
    }
    std::unique_ptr<SyncItem> firstItem() override
    {
        note("firstItem", 0);
        return CacheSyncSource::firstItem();
    }
    std::unique_ptr<SyncItem> firstNewItem() override
    {
        note("firstNewItem", 0);
        return CacheSyncSource::firstNewItem();
    }
    std::unique_ptr<SyncItem> firstUpdatedItem() override
    {
        note("firstUpdatedItem", 0);
        return CacheSyncSource::firstUpdatedItem();
    }
    std::unique_ptr<SyncItem> firstDeletedItem() override
    {
        note("firstDeletedItem", 0);
        return CacheSyncSource::firstDeletedItem();
    }
    void serverItemStatus(const std::string& key, int status, const std::string& command) override
    {
        note("serverItemStatus " + command + " " + key + " " + std::to_string(status), 0);
        CacheSyncSource::serverItemStatus(key, status, command);
    }
    std::string itemSignature(const std::string& key) override
    {
        auto it = m_items.items.find(key);
        // Versions start at 1, so "-1" for a missing item does not match a stored one's signature.
        return it == m_items.items.end() ? "-1" : std::to_string(it->second.version);
    }
    std::string itemContent(const std::string& key) override
    {
        auto it = m_items.items.find(key);
        return it == m_items.items.end() ? std::string() : it->second.content;
    }
    std::unique_ptr<Enumeration> allItemKeys() override
    {
        auto keys = std::make_unique<Enumeration>();
        for (const auto& [key, entry] : m_items.items)
            keys->add(key);
        return keys;
    }
    int insertItem(SyncItem& item) override
    {
        std::string key = m_items.newKey();
        m_items.put(key, item.getData());
        // Noted before setKey() so that the entry shows both keys: an item arriving as g7 in a new
        // store logs "insertItem g7 -> L1". The caller then finds the local key in the item.
        note("insertItem " + item.getKey() + " -> " + key, 0);
        item.setKey(key);
        return 201;
    }
    int modifyItem(SyncItem& item) override
    {
        // put() also creates the item when the key is missing, and the answer is 200 either way.
        m_items.put(item.getKey(), item.getData());
        return note("modifyItem " + item.getKey(), 200);
    }
    int removeItem(SyncItem& item) override
    {
        bool found = m_items.items.erase(item.getKey()) != 0;
        // 211 is SyncML's status for an item not deleted, here because the store did not hold the
        // key.
        return note("removeItem " + item.getKey(), found ? 200 : 211);
    }

private:
    int note(const std::string& call, int result)
    {
        m_items.calls.push_back(call);
        return result;
    }

    MemoryItems& m_items;
};

}
