#pragma once

#include "platform/foundation/Encoding.h"
#include "platform/syncml/SyncItem.h"
#include "tests/interop/ClientProcess.h"
#include "tests/sync/SeenVersions.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace daymark::test {

// A store source with each item's message carried as its Base64 text: the
// server keeps an item's data as a C string, which ends at the first NUL
// byte that a message holds. Text loses nothing, and two items have the
// same text exactly when their messages have the same bytes.
template <class Base> class TextItems : public Base {
public:
    using Base::Base;

    std::unique_ptr<SyncItem> buildSyncItem(const std::string& key, bool fillData) override
    {
        auto item = Base::buildSyncItem(key, fillData);
        if (item && fillData)
            item->setData(base64Encode(std::string_view(item->getData())));
        return item;
    }
    int insertItem(SyncItem& item) override { return decoded(item) ? Base::insertItem(item) : 415; }
    int modifyItem(SyncItem& item) override { return decoded(item) ? Base::modifyItem(item) : 415; }

private:
    static bool decoded(SyncItem& item)
    {
        auto bytes = base64Decode(item.getData());
        if (!bytes)
            return false;
        item.setData(std::move(*bytes));
        return true;
    }
};

// The kinds a store client syncs, each through a datastore of the server
// of its own.
enum class StoreKind { Schedules, Notes };
inline constexpr StoreKind kStoreKinds[] = { StoreKind::Schedules, StoreKind::Notes };
const char* kindName(StoreKind kind);

// One record as a side holds it: its uuid, its title and the id of the
// version it holds (none when the side tells none), with the versions that
// version was made from.
struct HeldRecord {
    std::string uuid;
    std::string title;
    std::optional<SeenId> version {};
    std::set<SeenId> madeFrom {};
    bool operator<(const HeldRecord& other) const
    {
        return uuid != other.uuid ? uuid < other.uuid : title != other.title ? title < other.title : version < other.version;
    }
    // Two sides hold the same record when it has the same uuid, title and
    // version.
    bool operator==(const HeldRecord& other) const
    {
        return uuid == other.uuid && title == other.title && version == other.version;
    }
};

// A device of the application whose whole state lives under one folder:
// its home (the databases, the item caches, the kit's configuration and
// mappings), with the package it was made from. Its records are edited in
// this process, with its world installed for the while; each sync runs in a
// process of its own (StoreClientProcess), which may be killed at any point.
class StoreHome {
public:
    StoreHome(std::filesystem::path folder, std::string package);
    ~StoreHome();

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path home() const { return m_folder / "home"; }
    const std::string& package() const { return m_package; }

    // The user's changes, as the application's screens save them; the
    // clock reads `now`. A new record is given `uuid` in place of the one
    // the store drew, so that a sequence replays.
    void add(StoreKind kind, const std::string& title, const std::string& uuid, double now);
    void edit(StoreKind kind, const std::string& uuid, const std::string& title, double now);
    void remove(StoreKind kind, const std::string& uuid, double now);

    // The records the user sees, read from the database with plain SQL
    // (rows not marked deleted), ordered by title.
    std::vector<HeldRecord> records(StoreKind kind) const;
    // Every version the home's item cache knows of the kind's records,
    // with the versions each was made from, read with plain SQL.
    std::map<SeenId, std::set<SeenId>> knownVersions(StoreKind kind) const;
    // Every SQLite file of the home that fails SQLite's own integrity check,
    // with what it said; empty when all are sound.
    std::string unsoundFiles() const;

private:
    // Runs `change` with the device's world installed, its sync sessions'
    // marks read from its configuration as a starting application reads
    // them.
    void inWorld(double now, const std::function<void()>& change);

    std::filesystem::path m_folder;
    std::string m_package;
};

// The points of a session at which a store client process can be made to
// stop, say so on its pipe and wait there to be killed:
enum class SessionPoint {
    // before its first message goes out;
    BeforeFirstMessage,
    // once the answer to its Nth message came in, before the session reads
    // it;
    AnswerUnread,
    // as its store commits for the Nth time (what an answer brought, or
    // what a message takes out), before the commit;
    BeforeCommit,
    // once that commit is done;
    AfterCommit,
    // once the answer to its Nth message carrying a Map came in, before the
    // session reads it;
    MapAnswerUnread,
    // once its source has ended the session, before the anchor moves;
    SourceEnded,
    // once the sync has returned, before the configuration is saved.
    SyncReturned,
};
inline constexpr SessionPoint kSessionPoints[] = { SessionPoint::BeforeFirstMessage, SessionPoint::AnswerUnread,
    SessionPoint::BeforeCommit, SessionPoint::AfterCommit, SessionPoint::MapAnswerUnread, SessionPoint::SourceEnded,
    SessionPoint::SyncReturned };
const char* pointName(SessionPoint point);

// Where a process stops: the `nth` time it reaches `point` (counted from
// 1).
struct StopAt {
    SessionPoint point { SessionPoint::BeforeFirstMessage };
    int nth { 1 };
};

// What a store client process is told: the home, the kind it syncs, where
// and as which device, the clock and the seed of the tags of the items it
// makes on the server; and where it stops, if anywhere. A process that
// stops reports "at POINT N" and waits to be killed; one that never reached
// the point ends as any other.
struct StoreSync {
    StoreKind kind { StoreKind::Schedules };
    std::string syncURL;
    std::string device;
    double now { 0 };
    unsigned long long tagSeed { 0 };
    std::optional<StopAt> stopAt {};
};

// Starts a process of this test binary that runs one two-way sync of a
// store home and reports on a pipe: an "item N" line for each item the
// server confirmed or sent (before it is applied), then "done CODE" (or
// "at POINT N" where it was told to stop).
std::unique_ptr<ClientProcess> startStoreSync(const StoreHome& home, const StoreSync& sync);
// The process's side: the test that runs it.
void runStoreSyncInChild();

// The uuid and title fields of an item's message as the server keeps it
// (the message's Base64 text), and the version it carries, read from the
// protobuf wire format itself; nothing when the text is no such message.
std::optional<HeldRecord> recordOfServerItem(StoreKind kind, const std::string& text);

}
