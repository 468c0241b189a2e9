#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/syncml/CacheSyncSource.h"
#include "sync/RowVersions.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace daymark {

// What one local store gives a StoreSyncSource: its rows with their sync
// states, each row's message, and the writes of incoming items. Every
// store of the sync (schedules, calendars, notes, birthdays) is one of these.
class SyncStorePolicy {
public:
    virtual ~SyncStorePolicy() = default;

    // One row as the walks see it: its id and its sync state (none for NULL).
    struct Row {
        std::int64_t id { 0 };
        std::optional<std::string> syncState;
    };
    // A row's message, with the modified time of the row it was made from.
    struct Content {
        std::string data;
        std::int64_t modified { 0 };
    };
    // A decoded incoming item; the policy's own record rides in a subclass.
    struct Incoming {
        virtual ~Incoming() = default;
        std::string uuid;
    };

    // The name in the construction line ("%s database setted in: %s").
    virtual const char* className() const = 0;
    // Whether every row of the store can be read, with its overflow; the
    // reason in `problem` when not. A store that cannot be read is never
    // listed: its rows left out would be taken for rows the user deleted,
    // or missing from a refresh that the server takes whole.
    virtual bool readable(std::string& problem)
    {
        (void)problem;
        return true;
    }
    // Every row of the table, in the store's order, in one query.
    virtual std::vector<Row> listRows() = 0;
    // The row's modified time in milliseconds; none when there is no row.
    virtual std::optional<std::int64_t> modifiedTime(std::int64_t id) = 0;
    // The row's message; none, with the reason in `problem`, when the row
    // is gone or cannot form a valid message.
    virtual std::optional<Content> content(std::int64_t id, std::string& problem) = 0;
    // The messages of several rows at once (the walks read a batch ahead);
    // a row without one is left out, with its reason in `problems`.
    virtual std::map<std::int64_t, Content> contents(
        const std::vector<std::int64_t>& ids, std::map<std::int64_t, std::string>& problems);
    // The record of the incoming bytes; nullptr when they are no message.
    virtual std::unique_ptr<Incoming> decode(const std::string& data) = 0;
    // The version a message holds, as every device would write it: the
    // message without what is this device's own (row ids, sync states,
    // stored times, alarm registrations). Messages of one record from two
    // devices are the same version exactly when these bytes are equal.
    virtual std::string versionBytes(const std::string& data) { return data; }
    // Whether the store's items are messages whose readers skip a field
    // they do not know, and whose versionBytes() leaves such a field out:
    // then an edited row's item carries the versions it was edited from
    // (see StoreSyncSource::withAncestry), which tells another device that
    // the version it holds is superseded, not a concurrent one.
    virtual bool carriesAncestry() const { return false; }
    // The local row carrying that uuid.
    virtual std::optional<Row> findByUuid(const std::string& uuid) = 0;
    // The local row of that id.
    virtual std::optional<Row> findById(std::int64_t id) = 0;
    // Writes the record in step ("O"): over the row `existingId`, or as a
    // new row; the row's id, none when nothing could be written.
    virtual std::optional<std::int64_t> write(Incoming& record, std::optional<std::int64_t> existingId, bool isAdd) = 0;
    // Deletes the row with everything hanging on it (an incoming Delete);
    // false when a write failed.
    virtual bool remove(std::int64_t id) = 0;
    // Deletes a row whose deletion the server has taken; the same as an
    // incoming Delete unless the store says otherwise.
    virtual bool removeSent(std::int64_t id) { return remove(id); }
    // Marks "O", in one transaction, each row whose modified time still is
    // the one it was sent with (id -> modified); a row still "N" that was
    // edited since becomes "U", since the server has it now.
    virtual void acceptSent(const std::map<std::int64_t, std::int64_t>& sent) = 0;
    // Marks "U", in one transaction, each of the rows that is not "D", so
    // that its content goes out as a change with the next sync.
    virtual void sendAgain(const std::set<std::int64_t>& ids) = 0;
    // Marks "N", in one transaction, each of the rows, so that the next
    // sync adds it to the server as an item of its own.
    virtual void sendAsNew(const std::set<std::int64_t>& ids) = 0;
    // Makes the record another record beside the one it was a version of:
    // the copy's uuid, and its title (or name) marked kConflictCopyMark.
    virtual void markAsConflictCopy(Incoming& record, const std::string& copyUuid) = 0;
    // Gives the row another uuid (the row becomes a record of its own);
    // false when the store cannot, or the write failed.
    virtual bool setUuid(std::int64_t id, const std::string& uuid)
    {
        (void)id;
        (void)uuid;
        return false;
    }
    // The item key of a row id.
    virtual std::string keyOf(std::int64_t id) const { return std::to_string(id); }
    // Whether contents() and changeMark() may run on other threads, two at
    // once, while the sync calls the policy, so that the walks read the
    // next batches in the background (while a message is on its way, say).
    virtual bool readsFromAnyThread() const { return false; }
    // A number that moves whenever a row of the store may have changed;
    // none when the store keeps no such number. Contents read while it had
    // a value are still current as long as it keeps that value.
    virtual std::optional<std::int64_t> changeMark() { return std::nullopt; }
    // The rows written since the last call are stored (each message's, and
    // the session's last): what follows their writes is done once for all
    // of them.
    virtual void writesStored() { }
};

// The mark a record's title or name takes when it is another version of a
// record changed here, kept beside it as a record of its own.
inline constexpr const char* kConflictCopyMark = "（冲突副本）";

// A sync source over one local store whose rows carry their own sync state
// ("N" new, "U" updated, "D" deleted but kept, "O" or NULL in step). The
// walks, the items, the application of the server's items and the closing
// pass over the report are the same for every store; the policy supplies
// the store.
//
// Identity. A row's server item is the one under the row's key (its id):
// an incoming Replace or Delete acts on the row its key names, whatever
// uuid its content carries (a row whose item came to hold another uuid
// takes it: another device made the version it held a conflict copy). An
// Add, which has no key of ours yet, is matched by uuid. Every row made
// here goes out as an Add under its own key, and removing a row deletes
// only that row's own item (and the other items of it below). An item the
// server added in a session in which it deleted the row's own item takes
// the row's key (the kit moves its Map), rather than the row going out
// anew. A Delete of a key whose row the server took from this session
// names the item it held under the key before, and the row stays.
//
// Versions held. Every version of a row this device sent or took, and every
// version it kept as a conflict copy of the row, is remembered by its
// fingerprint (in the item cache, written with each message of the session,
// so a kill forgets none of them). A version this device held is never
// another device's version.
//
// The server's items of a row are its own item and other items of the same
// uuid (a session broken off stored one anew, or a server kept both sides of
// a conflict).
// - The row's own item: a row not changed here since its last confirmed
//   sync ("O" or NULL) takes the server's version, in every mode. A row
//   changed here and not yet confirmed ("N" or "U") that went out in this
//   session of a two-way sync takes whatever the server sends for it, its
//   answer to the conflict, unless the row was edited again since.
//   Otherwise the change made here is kept and goes out with the next sync;
//   when the item held a version this device never held, that version is
//   kept as a conflict copy (below).
// - Another item: one holding a version this device held, or one of a row
//   deleted here, is given a key of its own, "<row id>.<n>", kept in the
//   item cache, and the next two-way sync deletes it. One holding a version
//   never held here is another device's: in a slow sync or a refresh, where
//   the server matched the items afresh, it lands over a row in step that
//   took nothing else in the session. Otherwise the two versions choose,
//   the same on every device (settleSecondItem): the one that ranks
//   first (by the versions' lines, else the lower fingerprint) stays the
//   record, the other becomes its conflict copy, and each item stands for
//   the version it holds (the copy's item is rewritten as the copy), so no
//   item is deleted and none made.
// - A conflict copy is a record of its own, its title marked
//   kConflictCopyMark (once), whose uuid is made from the record's uuid and
//   the copied version's id (a copy of a version of a copy is keyed by the
//   record too), and which holds that version and sends it as its own:
//   every device that copies one version makes the same record, and a
//   version copied once is never copied again. Copies an earlier build made
//   (keyed by the version's fingerprint) are still found as such.
// Deletions are never undone: the all-items walk leaves "D" rows out, and
// an incoming item that names a "D" row is answered with success without
// touching it; the deletion goes out with the next two-way sync, and again
// if the server brought an item of the row back meanwhile.
class StoreSyncSource : public CacheSyncSource {
public:
    // The item cache is the table `cacheTable` ("id", "modified") of
    // "signatures.sql" in the Caches folder.
    StoreSyncSource(
        std::string name, SyncSourceConfig* config, const char* cacheTable, std::unique_ptr<SyncStorePolicy> policy);
    ~StoreSyncSource() override;

    // Lists the rows and reads the first batch in the background.
    void mayWalkAllItems() override;
    int readyToSync() override;
    int beginSync() override;
    int endSync() override;
    // Removes nothing: a refresh from the server matches its items to the
    // rows by uuid.
    int clearAllItems() override { return 0; }
    // Sets what the item cache knew aside until the refresh has run to its
    // end (restoreSetAside), rather than dropping it.
    int clearItemCache() override;
    // The entries a refresh set aside are still there: it never ended.
    bool refreshCutShort() override;

    std::unique_ptr<SyncItem> firstItem() override;
    std::unique_ptr<SyncItem> nextItem() override;
    std::unique_ptr<SyncItem> firstNewItem() override;
    std::unique_ptr<SyncItem> nextNewItem() override;
    std::unique_ptr<SyncItem> firstUpdatedItem() override;
    std::unique_ptr<SyncItem> nextUpdatedItem() override;
    std::unique_ptr<SyncItem> firstDeletedItem() override;
    std::unique_ptr<SyncItem> nextDeletedItem() override;

    std::unique_ptr<SyncItem> buildSyncItem(const std::string& key, bool fillData) override;
    int fillItemModification() override;
    std::string itemSignature(const std::string& key) override;
    std::string itemContent(const std::string& key) override;
    // Every row, "D" ones included; reports their number as the total.
    std::unique_ptr<Enumeration> allItemKeys() override;
    // 201 (the key then names the local row), 415 for data that is no
    // message, 500 when the write failed.
    int insertItem(SyncItem& item) override;
    // 200, 415 or 500 as insertItem; the key stays.
    int modifyItem(SyncItem& item) override;
    // 200 (also for an id without a row, and for another item of a row,
    // which is forgotten), 211 for a key that is no id, 500 when the
    // deletion failed.
    int removeItem(SyncItem& item) override;
    // A deletion of another item of a row that the server no longer has
    // is done with as well.
    void serverItemStatus(const std::string& key, int status, const std::string& command) override;
    // The server deleted a row's own item and added another item of the
    // row in this session: that item becomes the row's own (see removeItem).
    std::string itemTakingOver(const std::string& key) override;
    // A Delete of the key of an item the server took from this session
    // (removeItem) leaves the key in the item cache.
    int applyDelete(SyncItem& item) override;
    void itemKeyMoved(const std::string& from, const std::string& to, bool moved) override;
    // The signature the item cache keeps: the row's modified time, and the
    // fingerprint of the bytes the server holds under the key when this
    // session sent or took them.
    KeyValueStore::KeyValuePair keyAndSignature(const std::string& key) override;

    // Commits what the session learned so far (the item cache, the versions
    // held); the session calls it with every message.
    void checkpoint() override;

    // Where the tags of items made on the server come from: random numbers
    // unless set (a test gives a seeded source, so that a run replays).
    void setItemTagSource(std::function<std::uint64_t()> source);

    // What the item cache holds for a key: the fingerprint of the version
    // the server holds under it, and the tag of that item.
    struct CachedItem {
        std::optional<std::uint64_t> fingerprint;
        std::optional<std::uint64_t> itemTag;
    };

    // The id of a key; 0 for a key that is not a decimal number.
    static std::int64_t idOfKey(const std::string& key);
    // The row of a key given to another server item of it ("<id>.<n>");
    // none for any other key.
    static std::optional<std::int64_t> rowOfExtraKey(const std::string& key);

protected:
    SyncStorePolicy& policy() { return *m_policy; }

private:
    struct Walk {
        const char* sending;
        const char* end;
    };
    // The contents of one batch of keys, with the store's change mark taken
    // just before they were read.
    struct Batch {
        std::optional<std::int64_t> mark;
        std::map<std::int64_t, SyncStorePolicy::Content> contents;
        std::map<std::int64_t, std::string> problems;
        // The read-ahead thread that read it; none when read by the walk.
        std::optional<std::size_t> reader;
    };
    // The rows of a slow sync's walk as listed, with the store's change
    // mark taken before, and the batch of its first keys.
    struct Listing {
        std::optional<std::int64_t> mark;
        std::vector<SyncStorePolicy::Row> rows;
        Batch first;
    };
    Listing listAll();
    // Waits for the listing made ahead, if any, and gives it.
    std::optional<Listing> takeListedAhead();
    std::unique_ptr<SyncItem> nextOf(Enumeration* keys, bool fillData, const Walk& walk);
    // Makes the batch of the walk's next key the current one unless it is
    // already: the one read in the background for it, else one read now;
    // then keeps the following batches coming.
    void readAhead(const Enumeration& keys);
    // The process's read-ahead threads, once for the source.
    void startReaders();
    // Keeps the batches that follow the one ending at `end` coming, read
    // in the background, when the policy reads from any thread.
    void readFollowing(const Enumeration& keys, std::size_t end);
    Batch readBatch(const std::vector<std::int64_t>& ids);
    // Waits for the batches still being read and forgets them.
    void dropPending();
    // Hands the current batch's contents back to the read-ahead thread to
    // be freed there.
    void retireAhead();
    std::unique_ptr<Enumeration> keysOf(const std::vector<SyncStorePolicy::Row>& rows);
    int apply(SyncItem& item, bool isAdd);
    // A row's record and the fingerprint of its version; none when the row
    // is gone or its content is no message.
    struct RowRecord {
        std::unique_ptr<SyncStorePolicy::Incoming> record;
        std::uint64_t version { 0 };
    };
    std::optional<RowRecord> readRecord(std::int64_t id);
    // Whether the server matched its items afresh (a slow sync, a refresh
    // from the server) rather than keeping its mappings.
    bool matchedAfresh() const;
    // Whether the server holds an item under the row's own key in this
    // session: one it took from the row now or mapped to it now, or, where
    // its mappings last from one sync to the next, one it took before.
    bool serverHoldsItemOf(const SyncStorePolicy::Row& row) const;
    // Whether an incoming item for a row changed here is the server's
    // resolution of the change this session sent, to be written over it.
    bool resolvesSentChange(const SyncStorePolicy::Row& row);
    // Whether bytes with that fingerprint are the row's content or a
    // version of the row that this client sent or took for its own item.
    bool duplicatesRow(const SyncStorePolicy::Row& row, std::uint64_t fingerprint);
    // The fingerprint of the version a row holds; none when it cannot be
    // read.
    std::optional<std::uint64_t> rowVersion(std::int64_t id);
    // Whether the item holds a version the row held before and names the
    // row's version among those it held: two versions edited side by side.
    bool heldEachOther(const SyncItem& item, const SyncStorePolicy::Row& row, std::uint64_t fingerprint);
    // The fingerprint of the version an item's bytes hold (see
    // SyncStorePolicy::versionBytes), the same on every device.
    std::uint64_t versionFingerprint(const std::string& bytes);
    // Reads the fingerprints of the whole item cache at once, before this
    // sync writes any key.
    void listCachedFingerprints();
    // A refresh from the server cut short left what the item cache knew
    // before it set aside: each entry the refresh did not write again is
    // taken back, so the sync after it (a slow one) still knows the items'
    // tags, the versions held and the old items to delete.
    void restoreSetAside();
    // Drops what a refresh that ran to its end had set aside.
    void dropSetAside();
    // What the item cache held for the key when this sync began (nothing
    // when it held none), read before this sync writes the key.
    const CachedItem& rememberCached(const std::string& key);
    // The tag of the server item under the key, as far as this device
    // knows; none for an item without one.
    std::optional<std::uint64_t> itemTagOfKey(const std::string& key);
    // The server holds an item with that version and tag under the key, as
    // this session sent or took it.
    void noteServerItem(const std::string& key, std::uint64_t fingerprint, std::optional<std::uint64_t> itemTag);
    // The tag drawn for the item an Add of the row under the key makes,
    // while the server has not answered it; none when none was drawn.
    std::optional<std::uint64_t> drawnTagOf(const std::string& key);
    // The item's bytes with its tag: the one drawn for the row for an item
    // the server makes now (an Add), else the one its item has.
    void withItemTag(std::string& data, const std::string& key, bool madeNow);

    // Keeps the record, a version of the row (its id and fingerprint), as
    // its conflict copy, a new row that goes out as an item of its own; the
    // copy's id, also when that copy is here already. Remembers the version
    // as held.
    std::optional<std::int64_t> keepConflictCopy(SyncStorePolicy::Incoming& record, const SyncStorePolicy::Row& row,
        const Version& version, std::uint64_t fingerprint, const std::string& itemKey);
    // The record a uuid belongs to: the record's own uuid for a conflict
    // copy's, the uuid itself for any other.
    std::string recordOfUuid(const std::string& uuid) const;
    // The uuid of the conflict copy of a version of the record with that
    // uuid (or of the record whose copy has that uuid): the same on every
    // device, keyed by the record itself and the version's id.
    std::string copyUuidFor(const std::string& uuid, const VersionId& version) const;
    // Whether `copyUuid` is the conflict copy of that version of the record
    // with that uuid: keyed by the version's id, or, for a copy an earlier
    // build made, by the version's fingerprint.
    bool isCopyOf(const std::string& copyUuid, const std::string& uuid, const VersionId& version,
        std::uint64_t fingerprint) const;
    // The row of the conflict copy of that version of the record, if this
    // device has one.
    std::optional<SyncStorePolicy::Row> findCopy(
        const std::string& uuid, const VersionId& version, std::uint64_t fingerprint);
    // An item of a record this device has no row of: when its uuid is the
    // conflict copy of a version of a record this device knows (by the
    // versions it was made from), the copy's record is remembered.
    void learnCopyRecord(const std::string& uuid, const Version& version);
    // The version an item holds as a conflict copy of it holds it: the one
    // it carries, or, from a client that keeps none, the version of its
    // content alone, which every device and every round names alike.
    static Version copiedVersionOfItem(const SyncItem& item, const std::string& uuid, std::uint64_t fingerprint);
    // The version a row holds as it would go out now (see versionGoingOut);
    // none when it cannot be read.
    std::optional<Version> versionOfRowNow(std::int64_t id);
    // An Add of another server item of the row holding a version never
    // held here: the version that stays the record is chosen the same way
    // on every device, and the other becomes the copy; false when a write
    // failed.
    bool settleSecondItem(SyncItem& item, SyncStorePolicy::Incoming& record, const SyncStorePolicy::Row& row,
        std::uint64_t fingerprint);
    // An Add of another server item of the row holding a version never
    // held here, whose tag orders it apart from the row's own item: the
    // version that ranks first stays the record under the item with the lower tag
    // (`itemStands`: the incoming one), the other item goes, and the other
    // version becomes a copy that goes out as an item of its own; false
    // when a write failed.
    bool settleByTags(SyncItem& item, SyncStorePolicy::Incoming& record, const SyncStorePolicy::Row& row,
        std::uint64_t fingerprint, bool itemStands);
    // The row takes the item's version, which its own item takes with the
    // next sync (the item itself is a second one); false when the write
    // failed.
    bool takeUnderOwnItem(const SyncItem& item, SyncStorePolicy::Incoming& record, const SyncStorePolicy::Row& row,
        std::uint64_t fingerprint);
    // The item's bytes with the versions the row held before (its
    // ancestry), when the store's items can carry them.
    void withAncestry(std::string& data, const std::string& rowKey, std::uint64_t version);
    // The item's bytes with the line of versions its version was edited
    // from, which becomes the row's line.
    void withLine(std::string& data, const std::string& rowKey, std::uint64_t version);
    // The line of the row's version `version`: the row's line, with the
    // version at its end when the row was edited since it last sent or
    // took one.
    std::vector<std::uint64_t> rowLine(const std::string& rowKey, std::uint64_t version) const;
    // The line of the item's version, which ends in it.
    static std::vector<std::uint64_t> itemLine(const SyncItem& item, std::uint64_t fingerprint);
    void setLine(const std::string& rowKey, std::vector<std::uint64_t> line);
    // Of the item's version and the row's, edited side by side, whether the
    // item's stays the record (the other becomes its conflict copy): the
    // same choice on every device, by their lines where the items carry
    // them, else by the lower fingerprint.
    bool itemRanksFirst(
        const SyncItem& item, std::uint64_t fingerprint, const SyncStorePolicy::Row& row, std::uint64_t rowsVersion);
    // Whether the item's ancestry names the version the row holds: it was
    // edited from that version (on some device), which it supersedes. The
    // row's version is read here unless the caller has it already.
    bool supersedes(const SyncItem& item, const SyncStorePolicy::Row& row,
        std::optional<std::uint64_t> rowsVersion = std::nullopt);
    // How the item (holding the version `fingerprint`) orders against the
    // row's own item, by their tags (one tag on both: by the versions they
    // hold): -1 when the item stands for the record before it, 1 after it,
    // 0 for a tie (items without tags, or where the store's items carry
    // none).
    int tagOrder(const SyncItem& item, const SyncStorePolicy::Row& row, std::uint64_t fingerprint);
    // An Add of another server item of the row that stands for the record
    // from now on: a new row mapped to it takes the row's place, holding
    // the item's version, or the row's when `keepRowsVersion` (the item
    // then takes it); false when a write failed.
    bool takeSuperseding(SyncItem& item, SyncStorePolicy::Incoming& record, const SyncStorePolicy::Row& row,
        std::uint64_t fingerprint, bool keepRowsVersion);
    // The versions this device held of each row, from the item cache; and
    // the rows that were giving way when the process died, removed now.
    void loadHeld();
    // Removes the rows whose retired mark (the uuid each was given when it
    // gave way) is on disk while the row still is: the process died after
    // committing the mark and before removing the row.
    void finishGivingWay(const std::vector<std::pair<std::string, std::string>>& retired);
    // Commits what the session learned so far (see checkpoint); 0, or the
    // error.
    int commitLearned();
    // The row's content must go out with the next sync; kept in the item
    // cache until the session's end marks the row.
    void oweSending(std::int64_t id);
    // The server took the row's content under that key: kept in the item
    // cache with the message until the session's end has marked the row in
    // step, so that a session cut short has the next one's start do it.
    void noteSentTaken(const std::string& key);
    // Drops the marks this session's answers left, its end done.
    void dropAnswered();
    // What the end of a session cut short would have done with the answers
    // the server gave: each row it took (id -> the modified time it went
    // out with) is in step, unless edited since.
    void finishAnswered(const std::map<std::int64_t, std::int64_t>& taken);
    // The number this device's saves draw their versions' nonces from.
    std::uint64_t versionSalt();
    // Writes a row's versions to the item cache when they changed from the
    // text `before`.
    void writeRowVersions(const std::string& rowKey, const std::string& before);
    // The version a row's content goes out as (see RowVersions), learned;
    // none when the content is no message.
    std::optional<Version> versionGoingOut(
        std::int64_t id, const std::string& key, const SyncStorePolicy::Content& content, std::uint64_t fingerprint);
    // The version an incoming item holds: the one it carries, or, from a
    // client that keeps none, the version of its content.
    Version versionOfItem(const SyncItem& item, const std::string& rowKey, const std::string& uuid,
        std::uint64_t fingerprint) const;
    // The row the item ended under knows its version.
    void learnItemVersion(const SyncItem& item);
    // Applies an incoming Add or Replace (see apply).
    int applyItem(SyncItem& item, bool isAdd);
    // After a refresh from the server emptied the item cache: writes back
    // what this device knew beside the items (versions held, rows gone).
    void rewriteLearned();
    bool held(const std::string& rowKey, std::uint64_t fingerprint) const;
    void noteHeld(const std::string& rowKey, std::uint64_t fingerprint);
    void noteTaken(const std::string& rowKey, const SyncItem& item, std::uint64_t fingerprint);
    // The row `id` was made the conflict copy `copyUuid` of a version of
    // the record `uuid`: it holds that version, which goes out as the copy's
    // own, and the copy is known as the record's.
    void noteCopyHeld(std::int64_t id, const std::string& copyUuid, const std::string& uuid, const Version& version);
    void forgetHeld(const std::string& rowKey);
    void writeHeld(const std::string& rowKey);
    // Keeps the version of a row that the server's Delete removes, with the
    // versions the row held, under the record's uuid (see takeBackGone).
    void rememberGone(std::int64_t id, const std::string& rowKey);
    // An Add of a record whose row the server deleted here, holding one of
    // the versions that row held before its last: the row comes back with
    // its last version, which goes out over the item. False when no such
    // row was deleted (or it could not be written): the item lands as any.
    bool takeBackGone(SyncItem& item, const std::string& uuid, std::uint64_t fingerprint);
    // Drops the marks of a row's old item that is due for deletion; the
    // uuid of its record, when it was known.
    std::optional<std::string> dropRetiredMark(const std::string& key);
    // A key no item has yet for another server item of the row.
    std::string newExtraKey(std::int64_t id);
    // The keys of other server items kept in the item cache.
    std::set<std::string>& extraKeys();
    // After a refresh from the server that ran to its end: the rows in step
    // that none of the server's items was mapped to go out anew.
    void sendUnmatchedAsNew();
    void acceptPass(const char* target, const char* command);
    void deletePass(const char* target);

    std::unique_ptr<SyncStorePolicy> m_policy;
    // Modified time of each row whose content went out in this sync.
    std::map<std::int64_t, std::int64_t> m_sentModified;
    // Rows an incoming item was mapped to in this sync.
    std::set<std::int64_t> m_mapped;
    // Rows that took a version from the server in this sync.
    std::set<std::int64_t> m_taken;
    // The fingerprints of the bytes the server holds under each key, as
    // this sync sent or took them.
    std::map<std::string, std::uint64_t> m_fingerprints;
    // The fingerprints the item cache held when this sync began, by key,
    // as far as they were read; all of them once m_cacheListed.
    std::map<std::string, CachedItem> m_cachedItems;
    // The tags of the items the server holds under each key, as this sync
    // sent or took them (none for an item without one).
    std::map<std::string, std::optional<std::uint64_t>> m_itemTags;
    // The keys of rows made in this session under an item that stands for
    // their record (see takeSuperseding): an item of the same tag that
    // comes later is the server's copy of it.
    std::set<std::string> m_standingNow;
    // The keys whose Replace a slow sync's server stored as a new item.
    std::set<std::string> m_storedAnewNow;
    // The keys whose Replace a two-way sync's server stored as a new item
    // (the key's tag went on by one): the item it replaced comes back.
    std::set<std::string> m_copiedNow;
    // Rows still new here ("N") as this session listed them: each goes out
    // as an item the server makes, with a tag of its own.
    std::set<std::int64_t> m_newHere;
    // Draws item tags.
    std::function<std::uint64_t()> m_tagSource;
    bool m_cacheListed { false };
    // Rows whose content must go out with the next sync: kept over the
    // server's item, or holding the server's change that another item of
    // the row brought.
    std::set<std::int64_t> m_sendAgain;
    // The item cache's marks of the answers the server gave this session
    // (see noteSentTaken), dropped at its end.
    std::set<std::string> m_answeredMarks;
    // The fingerprints of the versions of each row this device held (sent,
    // took, or kept as a conflict copy), by row key, oldest first.
    std::map<std::string, std::vector<std::uint64_t>> m_held;
    // The versions of each row, by row key, as the item cache keeps them.
    std::map<std::string, RowVersions> m_rowVersions;
    // The record of each conflict copy known here, by the copy's uuid, as
    // the item cache keeps them.
    std::map<std::string, std::string> m_copyRecords;
    // The number this device's saves draw their versions' nonces from,
    // once read or drawn.
    std::optional<std::uint64_t> m_salt;
    // The line of the version each row last sent or took, by row key,
    // oldest first and ending in that version.
    std::map<std::string, std::vector<std::uint64_t>> m_lines;
    // A refresh from the server empties the item cache after beginSync:
    // the versions held are written back with the first checkpoint.
    bool m_rewriteHeld { false };
    // The key given in this session to an Add of another server item of
    // each row, and the rows' own keys whose item the server deleted while
    // such an item had come: it takes the deleted one's place.
    std::map<std::int64_t, std::string> m_extraAddedNow;
    std::map<std::string, std::string> m_takingOver;
    // The keys of the items the server took (added or replaced) from this
    // session, and those of them whose earlier item the server then
    // deleted: the row keeps the item taken.
    std::set<std::string> m_storedNow;
    std::set<std::string> m_keptAfterDelete;
    // The keys whose change the server refused in this session, keeping
    // its own version (419): what it sends for them is its resolution, also
    // in a slow sync.
    std::set<std::string> m_refusedNow;
    // The uuids of the records whose rows gave way, by the old item's key,
    // while that item's deletion is due; and those of the records whose old
    // item this session's Delete took from the server.
    std::map<std::string, std::string> m_retiredRecords;
    std::set<std::string> m_retiredGoneNow;
    // Rows deleted here whose own key the server mapped an item to again in
    // this session: their deletion goes out once more.
    std::set<std::int64_t> m_deletedButMapped;
    // Rows deleted here that came back in this session holding an edit
    // their deletion never saw: they stay.
    std::set<std::int64_t> m_restoredNow;
    // The rows' own keys whose deletion the server took in this session.
    std::set<std::string> m_deleteTakenNow;
    // The records whose row the server deleted here, by uuid, as the item
    // cache keeps them: the order each was kept in (the oldest goes first),
    // the versions the row held and its last version.
    std::map<std::string, std::string> m_gone;
    // The keys of other server items of rows, once read from the cache.
    std::optional<std::set<std::string>> m_extraKeys;
    // The rows a slow sync listed as "O", in order of id, and the store's
    // change mark taken before the listing: while the mark stands, they
    // are still in step and the accept pass need not look at them.
    std::vector<std::int64_t> m_listedInStep;
    std::optional<std::int64_t> m_listedMark;
    // Contents read ahead of the walk, and why a row read ahead had none.
    // A content taken by an item stays until its batch is retired.
    std::map<std::int64_t, SyncStorePolicy::Content> m_ahead;
    std::map<std::int64_t, std::string> m_aheadProblems;
    // The store's change mark taken just before the contents were read.
    std::optional<std::int64_t> m_aheadMark;
    // The batches being read in the background for the walk over
    // m_pendingKeys, by the position of their first key, in order.
    const Enumeration* m_pendingKeys { nullptr };
    std::deque<std::pair<std::size_t, std::future<Batch>>> m_pending;
    // The listing read while the session's first message was with the
    // server (mayWalkAllItems).
    std::future<Listing> m_listedAhead;
    // The thread that read the current batch, where it is freed.
    std::optional<std::size_t> m_aheadReader;
    // The process's read-ahead threads, kept from one sync to the next; the
    // destructor waits for this source's reads (dropPending) while the
    // policy is still there.
    std::vector<std::shared_ptr<SerialQueue>> m_readQueues;
};

}
