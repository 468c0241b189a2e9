#pragma once

#include "platform/foundation/Encoding.h"
#include "platform/syncml/ManageListener.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"
#include "platform/syncml/SyncManagerConfig.h"
#include "sync/StoreSyncSource.h"
#include "sync/proto/ProtoMessage.h"
#include "tests/CalendarLib/StoreTest.h"
#include "tests/fakes/FakeSyncMLServer.h"
#include "tests/fakes/KitConfig.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <type_traits>

namespace daymark::test {

inline std::string base64(const std::string& bytes)
{
    return base64Encode(std::string_view(bytes));
}

// The message in the bytes, none when they are no such message.
template <class Message> std::optional<Message> parseMessage(const std::string& bytes)
{
    auto message = Message::parseFromData(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!message.ok())
        return std::nullopt;
    return std::move(message).value();
}

// The encoding of a built message (a failed build fails the test).
template <class Message> std::string messageBytes(const ProtoResult<Message>& message)
{
    EXPECT_TRUE(message.ok());
    if (!message.ok())
        return "";
    auto bytes = message->data();
    return std::string(bytes.begin(), bytes.end());
}

// The client totals a source reports, in order.
class TotalRecorder : public SyncSourceListener {
public:
    explicit TotalRecorder(std::vector<int>& totals)
        : SyncSourceListener("totals")
        , m_totals(totals)
    {
    }
    void syncSourceTotalClientItems(SyncSourceEvent& e) override { m_totals.push_back(e.data); }

private:
    std::vector<int>& m_totals;
};

// Runs a callback with the item's key at one step of the sync: when the
// sync puts an item into its message, or when the server has taken a sent
// item (before the sync ends).
class ItemHook : public SyncItemListener {
public:
    enum class Step { Packed, Uploaded };

    ItemHook(Step step, std::function<void(const std::string&)> callback)
        : SyncItemListener(nameOf(step))
        , m_step(step)
        , m_callback(std::move(callback))
    {
    }
    static const char* nameOf(Step step) { return step == Step::Packed ? "packing-hook" : "upload-hook"; }

    void itemUpdatedByClient(SyncItemEvent& e) override
    {
        if (m_step == Step::Packed)
            m_callback(e.itemKey);
    }
    void itemUploadedByClient(SyncItemEvent& e) override
    {
        if (m_step == Step::Uploaded)
            m_callback(e.itemKey);
    }

private:
    Step m_step;
    std::function<void(const std::string&)> m_callback;
};

// Another device's edit of a row, as the server holds it, meeting the row
// here in one mode: which version both sides end with.
struct WhoWinsCase {
    // The other device's, the one changed here, or the row as it was
    // (which a refresh from here keeps); or, where both versions meet here
    // (the server kept both, or sent its own beside a change not yet sent),
    // the one the versions choose, the same on every device, the other
    // becoming its copy (the row here then is the copy when ours lost).
    enum class Winner { Theirs, Ours, Unchanged, ChosenByVersion };
    // How a two-way server settles a change of the client's against a
    // change of its own: takes the client's, keeps its own, or keeps both
    // (the client's as a new item, its own sent to the client as an Add).
    enum class Server { TakesTheClients, KeepsItsOwn, KeepsBoth };
    const char* name;
    int mode; // the mode asked for; a slow sync comes from a session left open
    bool changedHere;
    Server server;
    Winner winner;
    // The server's copy is the row as an earlier build sent it: the same
    // record with the state field "N".
    bool earlierBuild { false };
    // Before the sync, a slow sync broken off once the server had stored
    // the row anew (201), before the server's items came down.
    bool brokenOffAfterStoredAnew { false };
    // The conflicts the sync reports, and whether the other version is
    // kept here as a record of its own, its title marked.
    int conflicts { 0 };
    bool theirsKeptAsCopy { false };

    // Whether our version stays the record, given the title the row here
    // ended with: the other version is then the copy.
    bool oursStays(const std::string& rowTitle, const std::string& ours) const
    {
        return winner == Winner::Ours || (winner == Winner::ChosenByVersion && rowTitle == ours);
    }

    // Whether the server's version, when it wins, is here after this sync
    // already rather than after the next one.
    bool takenAtOnce() const { return mode != SYNC_SLOW && mode != SYNC_ONE_WAY_FROM_CLIENT; }
};

// Every mode, with a row in step and with a row changed here; in a two-way
// sync with a server that settles a conflict in its own favour, with one
// that takes the client's change and with one that keeps both.
inline const std::vector<WhoWinsCase>& whoWinsCases()
{
    using W = WhoWinsCase::Winner;
    using S = WhoWinsCase::Server;
    static const std::vector<WhoWinsCase> cases {
        { "in step, two-way", SYNC_TWO_WAY, false, S::TakesTheClients, W::Theirs },
        { "in step, slow, sent by an earlier build", SYNC_SLOW, false, S::TakesTheClients, W::Theirs, true },
        { "in step, slow", SYNC_SLOW, false, S::TakesTheClients, W::Theirs },
        { "in step, slow, after a slow sync broken off once the server stored the row anew", SYNC_SLOW, false,
            S::TakesTheClients, W::Theirs, false, true },
        { "in step, one-way from the server", SYNC_ONE_WAY_FROM_SERVER, false, S::TakesTheClients, W::Theirs },
        { "in step, refresh from the server", SYNC_REFRESH_FROM_SERVER, false, S::TakesTheClients, W::Theirs },
        { "in step, one-way from the client", SYNC_ONE_WAY_FROM_CLIENT, false, S::TakesTheClients, W::Theirs },
        { "in step, refresh from the client", SYNC_REFRESH_FROM_CLIENT, false, S::TakesTheClients, W::Unchanged },
        { "changed here, two-way, the server keeps its own", SYNC_TWO_WAY, true, S::KeepsItsOwn, W::Theirs, false,
            false, 1 },
        { "changed here, two-way, the server takes this one", SYNC_TWO_WAY, true, S::TakesTheClients, W::Ours },
        { "changed here, two-way, the server keeps both", SYNC_TWO_WAY, true, S::KeepsBoth, W::ChosenByVersion, false,
            false, 1, true },
        { "changed here, slow", SYNC_SLOW, true, S::TakesTheClients, W::ChosenByVersion, false, false, 1, true },
        { "changed here, one-way from the server", SYNC_ONE_WAY_FROM_SERVER, true, S::TakesTheClients, W::ChosenByVersion,
            false, false, 1, true },
        { "changed here, refresh from the server", SYNC_REFRESH_FROM_SERVER, true, S::TakesTheClients, W::ChosenByVersion,
            false, false, 1, true },
        { "changed here, one-way from the client", SYNC_ONE_WAY_FROM_CLIENT, true, S::TakesTheClients, W::Ours },
        { "changed here, refresh from the client", SYNC_REFRESH_FROM_CLIENT, true, S::TakesTheClients, W::Ours },
    };
    return cases;
}

// A store on the package's databases beside the fake SyncML server, with
// the kit configured for the sources a test names (binary items, two-way).
class SyncSourceTest : public StoreTest {
protected:
    static constexpr const char* kUser = "alice";
    static constexpr const char* kPassword = "secret";

    void SetUp() override
    {
        SyncMLLog::instance().setLogPath(world().cachesPath());
        SyncMLLog::instance().setLevel(LogLevel::Debug);
        server.addAccount(kUser, kPassword);
        test::setLoopbackAccount(config, server.syncURL(), kUser, kPassword, "iph-test");
        setSyncSourceListener(std::make_unique<TotalRecorder>(totals));
    }

    void TearDown() override
    {
        unsetSyncSourceListener("totals");
        unsetSyncItemListener(ItemHook::nameOf(ItemHook::Step::Uploaded));
    }

    // The fake server settles conflicts as the case's server does.
    void settleConflictsAs(WhoWinsCase::Server how)
    {
        server.serverWinsConflicts(how == WhoWinsCase::Server::KeepsItsOwn);
        server.keepBothConflicts(how == WhoWinsCase::Server::KeepsBoth);
    }

    // The next sync is broken off as soon as the server has taken the item
    // of that key, before any of the server's items is applied.
    void breakOffOnceTaken(const std::string& key)
    {
        setSyncItemListener(std::make_unique<ItemHook>(ItemHook::Step::Uploaded, [this, key](const std::string& k) {
            if (k == key)
                config.setToAbort(true);
        }));
    }
    void endBreakingOff()
    {
        unsetSyncItemListener(ItemHook::nameOf(ItemHook::Step::Uploaded));
        config.setToAbort(false);
    }

    void addSource(const char* name)
    {
        server.control(ValueDictionary { { "op", "binary_source" }, { "source", name } });
        test::addBinarySource(config, name);
    }

    // One sync of the source `Source` under `name`; the kit's result code.
    template <class Source> int sync(const char* name, int preferredMode = SYNC_NONE)
    {
        totals.clear();
        server.clearRecord();
        Source source(name, config.getSyncSourceConfig(name));
        source.setPreferredSyncMode(preferredMode);
        if constexpr (std::is_base_of_v<StoreSyncSource, Source>)
            source.setItemTagSource([this] { return itemTags(); });
        CacheSyncSource* sources[] = { &source, nullptr };
        int code = client.sync(config, sources);
        report = *client.getSyncReport()->getSyncSourceReport(name);
        return code;
    }

    // What the server received: "command key text", the text being what
    // `describe` makes of the item's bytes ("-" for a deletion).
    std::vector<std::string> received(const std::function<std::string(const std::string&)>& describe)
    {
        std::vector<std::string> result;
        Value state = server.state();
        for (const auto& r : *state["received"].array()) {
            std::string text = "-";
            if (r["cmd"].stringValue() != "Delete")
                text = describe(base64Decode(r["data"].stringValue()).value_or(""));
            result.push_back(r["cmd"].stringValue() + " " + r["key"].stringValue() + " " + text);
        }
        return result;
    }

    // The server's id of the item it keeps under a local key.
    std::string guidOf(const char* source, const std::string& luid)
    {
        Value state = server.state();
        const ValueDictionary* items = state["sources"][kUser][source]["items"].dictionary();
        if (!items)
            return "";
        for (const auto& [guid, item] : *items) {
            if (item["luid"].stringValue() == luid)
                return guid;
        }
        return "";
    }

    // The status of the report's one entry of that list.
    int reportStatus(const char* target, const char* command)
    {
        if (report.getItemReportCount(target, command) != 1)
            return -1;
        return report.getItemReport(target, command, 0)->status;
    }

    std::string logText()
    {
        std::ifstream file(world().cachesPath() + "/synclog.html");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    FakeSyncMLServer server;
    SyncManagerConfig config;
    SyncClient client;
    // The tags of the items the sources make on the server: rising, unless
    // a test orders them otherwise, so that an item made earlier stands for
    // its record before one made later.
    std::function<std::uint64_t()> itemTags = [next = std::uint64_t { 0 }]() mutable { return ++next; };
    SyncSourceReport report;
    std::vector<int> totals;
};

}
