#pragma once

#include "platform/syncml/Enumeration.h"
#include "platform/syncml/KeyValueStore.h"
#include "platform/syncml/SyncItem.h"
#include "platform/syncml/SyncReport.h"
#include "platform/syncml/SyncSourceConfig.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace daymark {

// SyncML alert codes of the sync modes.
enum SyncMode {
    SYNC_NONE = 0,
    SYNC_TWO_WAY = 200,
    SYNC_SLOW = 201,
    SYNC_ONE_WAY_FROM_CLIENT = 202,
    SYNC_REFRESH_FROM_CLIENT = 203,
    SYNC_ONE_WAY_FROM_SERVER = 204,
    SYNC_REFRESH_FROM_SERVER = 205,
};

// A source whose changes are found through an item cache: a store of each
// item's key and signature as the server last took it. A key missing from
// the cache is new, a changed signature is an update, a cached key that no
// item has any more is a deletion. Subclasses give the items (keys,
// content, signature) and apply the server's items; they may also find
// changes their own way by overriding fillItemModification.
//
// During a sync the kit calls, in order: beginSync; the items to send (all
// items for a slow sync or a refresh from the client, else new, then
// updated, then deleted: firstNewItem builds the three lists); for each
// status of the server serverItemStatus; for each incoming item applyAdd,
// applyReplace or applyDelete; then endSync, which saves the cache.
class CacheSyncSource {
public:
    // Owns the cache; a null cache keeps nothing between syncs.
    CacheSyncSource(std::string name, SyncSourceConfig* config, KeyValueStore* cache);
    virtual ~CacheSyncSource();
    CacheSyncSource(const CacheSyncSource&) = delete;
    CacheSyncSource& operator=(const CacheSyncSource&) = delete;

    const std::string& getName() const { return m_name; }
    // The configuration's URI, else the name.
    std::string getURI() const;
    SyncSourceConfig& getConfig() const { return *m_config; }
    SyncSourceReport& getReport() { return report; }
    const SyncSourceReport& getReport() const { return report; }
    KeyValueStore* getCache() { return cache.get(); }

    // The mode the source asks for (SYNC_NONE: the configuration's).
    int getPreferredSyncMode() const { return m_preferredSyncMode; }
    void setPreferredSyncMode(int mode) { m_preferredSyncMode = mode; }
    // The mode of the running sync, as agreed with the server.
    int getSyncMode() const { return syncMode; }
    void setSyncMode(int mode) { syncMode = mode; }

    // "two-way" 200, "slow" 201, "one-way-from-client" 202,
    // "refresh-from-client" 203, "one-way-from-server" 204,
    // "refresh-from-server" 205; SYNC_NONE for any other name.
    static int syncModeCode(std::string_view name);
    // Empty for a code outside the table.
    static std::string syncModeName(int code);

    // The session asks the server for a mode that sends every item (a
    // slow sync): the source may start reading them while the server
    // answers. Only a hint: the walk it then begins (firstItem) decides.
    virtual void mayWalkAllItems() { }
    // Asked before the session tells the server of the source: non-zero
    // (the error) when its store cannot be read, and the source then takes
    // no part, so that the server never drops what the store could not
    // list (a refresh from the client replaces the server's items).
    virtual int readyToSync() { return 0; }
    virtual int beginSync();
    // Saves the cache.
    virtual int endSync();
    // Whether the session ran to its end, every message of both sides
    // exchanged; the session sets it before it asks the source to end.
    bool sessionCompleted() const { return m_sessionCompleted; }
    void setSessionCompleted(bool completed) { m_sessionCompleted = completed; }
    // Removes every local item; 0 on success. Asked for a refresh from the
    // server, after which the kit empties the cache (clearItemCache).
    virtual int clearAllItems() = 0;
    // Empties the item cache for a refresh from the server and commits that
    // at once; 0 on success.
    virtual int clearItemCache();
    // Whether a refresh from the server broke off before its end: the next
    // sync takes it up again rather than sending the items as they stood.
    virtual bool refreshCutShort() { return false; }

    virtual std::unique_ptr<SyncItem> firstItem();
    virtual std::unique_ptr<SyncItem> nextItem();
    virtual std::unique_ptr<SyncItem> firstNewItem();
    virtual std::unique_ptr<SyncItem> nextNewItem();
    virtual std::unique_ptr<SyncItem> firstUpdatedItem();
    virtual std::unique_ptr<SyncItem> nextUpdatedItem();
    virtual std::unique_ptr<SyncItem> firstDeletedItem();
    virtual std::unique_ptr<SyncItem> nextDeletedItem();

    // The server's status for a sent item: recorded in the "Server" list
    // of the command; on success the cache takes the item's signature as
    // it was sent (see itemSent), or loses the key of a deletion.
    virtual void serverItemStatus(const std::string& key, int status, const std::string& command);
    // Called by the kit when an item with data goes out. The cache later
    // takes this signature rather than the one the item has when the server
    // answers, so a change made in between is still sent by the next sync.
    void itemSent(const std::string& key);
    // An incoming item: insertItem, modifyItem or removeItem runs, its
    // status is recorded in the "Client" list with the key as the call left
    // it, and the cache follows a success.
    virtual int applyAdd(SyncItem& item);
    virtual int applyReplace(SyncItem& item);
    virtual int applyDelete(SyncItem& item);
    // After the server deleted the item of `key`: the key of another item
    // the server added in this session that is to stand under `key` from
    // now on (the same record's, which the source took as a second item of
    // it); empty for none. The kit then moves that item's mapping, not yet
    // sent, to `key` and tells the source whether it could (itemKeyMoved).
    virtual std::string itemTakingOver(const std::string& key)
    {
        (void)key;
        return {};
    }
    virtual void itemKeyMoved(const std::string& from, const std::string& to, bool moved)
    {
        (void)from;
        (void)to;
        (void)moved;
    }

    // An item with the key and, when asked, its content; nullptr for an
    // empty key.
    virtual std::unique_ptr<SyncItem> buildSyncItem(const std::string& key, bool fillData);
    virtual KeyValueStore::KeyValuePair keyAndSignature(const std::string& key);
    // Sorts the keys into the new, updated and deleted lists; 1, or 0 when
    // the keys could not be had.
    virtual int fillItemModification();
    virtual int saveItemCache();
    // Commits the item cache as it stands, so that a process killed later
    // in the session keeps what the server took so far; the session calls
    // it with every reply. A failed commit fails the source at its end.
    virtual void checkpoint();

    virtual std::string itemSignature(const std::string& key) = 0;
    virtual std::string itemContent(const std::string& key) = 0;
    // Every key; nullptr when they cannot be listed.
    virtual std::unique_ptr<Enumeration> allItemKeys() = 0;
    // SyncML statuses: 201 added (the item's key then names the new local
    // item), 200 done, 211 not deleted, 4xx and 5xx failures.
    virtual int insertItem(SyncItem& item) = 0;
    virtual int modifyItem(SyncItem& item) = 0;
    virtual int removeItem(SyncItem& item) = 0;

    // Statuses outside 200 to 299 are failures.
    virtual bool isErrorStatus(int status) const;
    // Tells the listeners how many items the source is about to send.
    virtual void reportClientItemCount(int count);

protected:
    std::unique_ptr<SyncItem> nextFrom(Enumeration* keys, bool fillData);
    // Commits the item cache as it stands (see checkpoint); 0, or the
    // error, which also fails the source at its end.
    int commitCache();

    std::unique_ptr<Enumeration> allKeys;
    std::unique_ptr<Enumeration> newKeys;
    std::unique_ptr<Enumeration> updatedKeys;
    std::unique_ptr<Enumeration> deletedKeys;
    std::unique_ptr<KeyValueStore> cache;
    SyncSourceReport report;
    int syncMode { SYNC_NONE };

private:
    void recordApplied(const char* command, const SyncItem& item, int status, bool removesKey);
    // Notes a failed change of the item cache; endSync then fails.
    void noteCacheWrite(int code, const std::string& key);

    std::string m_name;
    std::unordered_map<std::string, KeyValueStore::KeyValuePair> m_sentSignatures;
    SyncSourceConfig* m_config { nullptr };
    bool m_sessionCompleted { false };
    std::unique_ptr<SyncSourceConfig> m_ownConfig;
    int m_preferredSyncMode { SYNC_NONE };
    // The first failed change of the item cache in this sync.
    int m_cacheWriteError { 0 };
};

}
