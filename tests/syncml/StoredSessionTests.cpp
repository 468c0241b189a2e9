#include "platform/syncml/DMTClientConfig.h"
#include "platform/syncml/DMTree.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"
#include "platform/syncml/SyncMLTransport.h"
#include "tests/fakes/FakeSyncMLServer.h"
#include "tests/fakes/KitConfig.h"
#include "tests/fakes/MemorySyncSource.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace daymark {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSource = "Daymark";
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "secret";

// A sync's configuration kept in the configuration tree, as the
// application keeps it, and never saved by the test after the set-up: what
// the file holds after a sync is what the session itself stored. A
// configuration read afresh from the file is what a new process would see.
class StoredSessionTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        DMTree::setRootFolder(world().cachesPath());
        SyncMLLog::instance().setLogPath(world().cachesPath());
        server.addAccount(kUser, kPassword);
        config = std::make_unique<DMTClientConfig>("ctx");
        test::setLoopbackAccount(*config, server.syncURL(), kUser, kPassword, "iph-stored");
        test::addBinarySource(*config, kSource);
        ASSERT_TRUE(config->save());
    }

    int sync(int preferredMode = SYNC_NONE)
    {
        items.calls.clear();
        auto* cache = new SQLiteKeyValueStore("schedule", "id", "modified", world().cachesPath() + "/signatures.sql");
        test::MemorySyncSource source(kSource, config->getSyncSourceConfig(kSource), cache, items);
        source.setPreferredSyncMode(preferredMode);
        SyncClient client;
        int code = client.sync(*config, std::vector<CacheSyncSource*> { &source });
        const SyncSourceReport* found = client.getSyncReport()->getSyncSourceReport(kSource);
        mode = found ? found->getSyncMode() : SYNC_NONE;
        return code;
    }

    std::unique_ptr<DMTClientConfig> readFromDisk()
    {
        auto fresh = std::make_unique<DMTClientConfig>("ctx");
        EXPECT_TRUE(fresh->read());
        return fresh;
    }
    SyncSourceConfig stored() { return *readFromDisk()->getSyncSourceConfig(kSource); }
    std::int64_t anchor() { return config->getSyncSourceConfig(kSource)->getLast(); }

    std::size_t serverItemCount() { return server.state()["sources"][kUser][kSource]["items"].count(); }

    test::FakeSyncMLServer server;
    std::unique_ptr<DMTClientConfig> config;
    test::MemoryItems items;
    int mode { SYNC_NONE };
};

// The process that broke off the session is gone: the next one finds the
// open mark in the file and asks for a slow sync, which matches what the
// server kept of the broken session instead of adding it twice.
TEST_F(StoredSessionTest, ABrokenSessionIsMarkedOnDiskAndTheNextProcessSyncsSlowly)
{
    // The server keeps what arrived of a broken session and forgets which
    // client keys it had, as a real one may.
    server.control(ValueDictionary { { "op", "forget_broken_sessions" }, { "on", true } });
    config->getAccessConfig().setMaxMsgSize(8000);
    items.put("k0", "first");
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(stored().getLast(), anchor());
    EXPECT_FALSE(stored().getSessionOpen());

    std::int64_t before = anchor();
    for (int i = 1; i < 60; ++i)
        items.put("k" + std::to_string(i), std::string(400, static_cast<char>('a' + i % 26)) + std::to_string(i));
    server.dropConnection(2); // the start and one message of items go through
    EXPECT_EQ(sync(), ERR_SERVER_ERROR);
    EXPECT_TRUE(stored().getSessionOpen());
    EXPECT_EQ(stored().getLast(), before);
    std::size_t kept = serverItemCount();
    EXPECT_GT(kept, 1u);
    EXPECT_LT(kept, 60u);

    config = readFromDisk();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode, SYNC_SLOW);
    EXPECT_EQ(serverItemCount(), 60u) << "nothing of the broken session twice";
    EXPECT_EQ(items.items.size(), 60u);
    EXPECT_FALSE(stored().getSessionOpen());
    EXPECT_EQ(stored().getLast(), anchor());
    EXPECT_NE(anchor(), before);

    config = readFromDisk();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode, SYNC_TWO_WAY);
}

// Without the mark on disk a process killed in the session would come back
// to a two-way sync; rather than risk that, nothing is sent or removed.
TEST_F(StoredSessionTest, AMarkThatCannotBeStoredLeavesEverythingUnsent)
{
    struct Case {
        const char* name;
        int mode;
    };
    const Case cases[] = {
        { "two-way", SYNC_NONE },
        { "refresh from the server", SYNC_REFRESH_FROM_SERVER },
    };
    items.put("k0", "first");
    ASSERT_EQ(sync(), 0);
    const std::string file = world().cachesPath() + "/ctx/config.json";
    int next = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string key = "k" + std::to_string(next++);
        items.put(key, "not sent yet");
        server.clearRecord();
        // A folder where the file goes: the tree can be read no more.
        fs::remove(file);
        fs::create_directory(file);
        EXPECT_EQ(sync(c.mode), ERR_SESSION_NOT_STORED);
        EXPECT_EQ(server.state()["received"].count(), 0u);
        EXPECT_EQ(std::count(items.calls.begin(), items.calls.end(), "clearAllItems"), 0);
        EXPECT_EQ(items.items.count(key), 1u);

        fs::remove(file);
        ASSERT_TRUE(config->save());
        ASSERT_EQ(sync(), 0);
        Value received = server.state()["received"];
        EXPECT_TRUE(std::any_of(received.array()->begin(), received.array()->end(),
            [&](const Value& item) { return item["key"].stringValue() == key; }))
            << "the item goes with the next sync";
    }
}

}
}
