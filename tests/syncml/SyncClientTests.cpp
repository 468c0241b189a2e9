/*
 * Runs whole SyncML sessions of SyncClient against a fake server and checks four things: what went
 * over the wire, what both sides hold afterwards, which events were raised and which anchor was
 * kept. The fixture's sync() builds a new source over a lasting cache file, runs the client and
 * copies out the source's report. State therefore passes from one sync to the next through the
 * config (the anchor), the cache file, the in-memory items and the server. Many tests first sync
 * once to bring both sides in step, clear the server's record, then arrange a change or a failure
 * and sync again. Server and local items are compared as maps from client key to data, so a
 * missing mapping shows up as a difference.
 */
#include "platform/foundation/Encoding.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/syncml/CacheSyncSource.h"
#include "platform/syncml/ConfigSyncSource.h"
#include "platform/syncml/ManageListener.h"
#include "platform/syncml/MappingStoreBuilder.h"
#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"
#include "platform/syncml/SyncMLTransport.h"
#include "platform/syncml/SyncManagerConfig.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/FakeSyncMLServer.h"
#include "tests/fakes/FileMappingStoreBuilder.h"
#include "tests/fakes/KitConfig.h"
#include "tests/fakes/MemorySyncSource.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace daymark {
namespace {

// Serves as the source's name in the config, as the store's key in the server's state and as the
// table name of the mapping store, so these must stay equal.
constexpr const char* kSource = "Daymark";
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "secret";

// One recorded notification. `data` is 0 except for totals, which carry the item count, and
// errors, which carry the code.
struct Event {
    int type;
    int data;
    // Compares both fields, which lets std::find and std::count look for an exact { type, data }
    // pair and whole event lists be compared in order.
    bool operator==(const Event&) const = default;
};

// Records every event of the three kinds, with the count a source event
// carries; optionally sets the abort flag when a given event comes.
class Recorder : public SyncListener {
public:
    // Keeps a reference, so the vector must outlive the listener; the three recorders append to
    // the same vector, which is what makes the order between phases, sources and items testable.
    Recorder(std::vector<Event>& events)
        : SyncListener("recorder")
        , m_events(events)
    {
    }
    void syncBegin(SyncEvent& e) override { add(e.type, 0); }
    void syncEnd(SyncEvent& e) override { add(e.type, 0); }
    void sendInitialization(SyncEvent& e) override { add(e.type, 0); }
    void sendModifications(SyncEvent& e) override { add(e.type, 0); }
    void sendFinalization(SyncEvent& e) override { add(e.type, 0); }
    // The code goes into `data` so that a test can look for { SYNC_ERROR, 401 } and not merely for
    // some error.
    void syncError(SyncEvent& e) override { add(e.type, e.errorCode); }

private:
    void add(int type, int data) { m_events.push_back({ type, data }); }
    std::vector<Event>& m_events;
};

// Records the source events into the shared vector and can also raise the abort flag from inside a
// running session.
class SourceRecorder : public SyncSourceListener {
public:
    // `abortOn33` may be null, which means record only. Otherwise it must point to the config of
    // the running sync, since that is where the flag is raised.
    SourceRecorder(std::vector<Event>& events, AbstractSyncConfig* abortOn33 = nullptr)
        : SyncSourceListener("recorder")
        , m_events(events)
        , m_abortConfig(abortOn33)
    {
    }
    void syncSourceBegin(SyncSourceEvent& e) override
    {
        // Recorded before the flag is raised. This event comes after the initialization and before
        // the modifications, so the client meets the abort in mid-session.
        add(e);
        if (m_abortConfig)
            m_abortConfig->setToAbort(true);
    }
    void syncSourceEnd(SyncSourceEvent& e) override { add(e); }
    void syncSourceServerBegin(SyncSourceEvent& e) override { add(e); }
    void syncSourceServerEnd(SyncSourceEvent& e) override { add(e); }
    void syncSourceSyncModeRequested(SyncSourceEvent& e) override { add(e); }
    void syncSourceTotalClientItems(SyncSourceEvent& e) override { add(e); }
    void syncSourceTotalServerItems(SyncSourceEvent& e) override { add(e); }

private:
    void add(const SyncSourceEvent& e)
    {
        // The count is kept for the two totals alone; for other source events it is replaced by 0,
        // so expected lists need not know what `data` holds there.
        bool total = e.type == SYNC_SOURCE_TOTAL_CLIENT_ITEMS || e.type == SYNC_SOURCE_TOTAL_SERVER_ITEMS;
        m_events.push_back({ e.type, total ? e.data : 0 });
    }
    std::vector<Event>& m_events;
    AbstractSyncConfig* m_abortConfig;
};

// Records the kind of an item event and drops its key. Order and number can be checked from it;
// which item was meant is checked through the report.
class ItemRecorder : public SyncItemListener {
public:
    ItemRecorder(std::vector<Event>& events)
        : SyncItemListener("recorder")
        , m_events(events)
    {
    }
    void itemAddedByServer(SyncItemEvent& e) override { add(e); }
    void itemDeletedByServer(SyncItemEvent& e) override { add(e); }
    void itemUpdatedByServer(SyncItemEvent& e) override { add(e); }
    void itemAddedByClient(SyncItemEvent& e) override { add(e); }
    void itemDeletedByClient(SyncItemEvent& e) override { add(e); }
    void itemUpdatedByClient(SyncItemEvent& e) override { add(e); }
    void itemUploadedByClient(SyncItemEvent& e) override { add(e); }

private:
    void add(const SyncItemEvent& e) { m_events.push_back({ e.type, 0 }); }
    std::vector<Event>& m_events;
};

// One account, one binary source and one client, shared by all syncs within a test. The members
// are declared with the server first, so the client and the config are destroyed before it.
class SyncClientTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        // logFileText() later reads the log written here, and some tests search it for a phrase,
        // so both the path and the detailed level matter to them.
        SyncMLLog::instance().setLogPath(world().cachesPath());
        SyncMLLog::instance().setLevel(LogLevel::Debug);
        server.addAccount(kUser, kPassword);
        // The device id given here comes back as DevID in the device information the server
        // receives; the user agent and manufacturer set below are checked in the same way.
        test::setLoopbackAccount(config, server.syncURL(), kUser, kPassword, "iph-test");
        config.getAccessConfig().setUserAgent("Daymark-test 1.0");
        config.getDeviceConfig().setMan("Daymark");
        test::addBinarySource(config, kSource);
    }

    // One sync of the source over `items`, as the application runs one:
    // a new source object over the lasting cache file.
    int sync(int preferredMode = SYNC_NONE)
    {
        // Cleared at the start, so `items.calls` describes the latest sync alone and its front and
        // back are that sync's beginSync and endSync.
        items.calls.clear();
        // Tests that tamper with the cache rely on these names: one puts another database at
        // signatures.sql, another sets a trigger on table `schedule` and its column `id`. Change
        // them together.
        auto* cache = new SQLiteKeyValueStore(
            "schedule", "id", "modified", world().cachesPath() + "/signatures.sql", SQLiteKeyValueStore::Holds::Cache);
        test::MemorySyncSource source(kSource, config.getSyncSourceConfig(kSource), cache, items);
        // With SYNC_NONE no mode is asked for and the client settles it: slow on the first sync,
        // two-way once both sides are in step.
        source.setPreferredSyncMode(preferredMode);
        // The client takes the sources as an array ended by a null pointer, with no count.
        CacheSyncSource* sources[] = { &source, nullptr };
        int code = client.sync(config, sources);
        // Copied, so tests can read it from the fixture. When the client has no report for the
        // source, an empty one takes its place, so counts of an earlier sync can't be mistaken for
        // this one's.
        report = client.getSyncReport()->getSyncSourceReport(kSource)
            ? *client.getSyncReport()->getSyncSourceReport(kSource)
            : SyncSourceReport();
        return code;
    }

    // Registers all three recorders over `events` but does not empty that vector. A test that
    // listens more than once has to clear it first, or old events would satisfy its search.
    void listen(AbstractSyncConfig* abortOnBegin = nullptr)
    {
        setSyncListener(std::make_unique<Recorder>(events));
        setSyncSourceListener(std::make_unique<SourceRecorder>(events, abortOnBegin));
        setSyncItemListener(std::make_unique<ItemRecorder>(events));
    }

    // The items the server keeps for the account: client key -> data.
    std::map<std::string, std::string> serverItems()
    {
        std::map<std::string, std::string> result;
        Value store = server.state()["sources"][kUser][kSource]["items"];
        // An account that has not synced yet may have no store at all; the result is then an empty
        // map. An entry without a client key is listed as "?" plus its guid, so it can't equal a
        // local key and comparing with localItems() fails until the mapping has arrived.
        if (const auto* entries = store.dictionary()) {
            for (const auto& [guid, entry] : *entries)
                result[entry["luid"].isNil() ? "?" + guid : entry["luid"].stringValue()] = entry["data"].stringValue();
        }
        return result;
    }

    // Finds the server's id for a client key by a linear search, and gives an empty string when no
    // entry has that key. The store must already exist, so call it after a successful sync.
    std::string guidOf(const std::string& luid)
    {
        Value store = server.state()["sources"][kUser][kSource]["items"];
        for (const auto& [guid, entry] : *store.dictionary()) {
            if (entry["luid"].stringValue() == luid)
                return guid;
        }
        return {};
    }

    // Reduces the items to key and content, the same shape serverItems() returns, so the two can
    // be compared directly.
    std::map<std::string, std::string> localItems()
    {
        std::map<std::string, std::string> result;
        for (const auto& [key, entry] : items.items)
            result[key] = entry.content;
        return result;
    }

    // What the server received, as "command key data", oldest first.
    std::vector<std::string> received()
    {
        std::vector<std::string> result;
        // Held in a local because the loop below walks memory reached through a pointer; a
        // temporary inside the range expression could be gone before the first pass.
        Value state = server.state();
        // The parts are joined by single blanks, so a command without data ends in one: a deletion
        // of k3 reads "Delete k3 ".
        for (const auto& r : *state["received"].array())
            result.push_back(r["cmd"].stringValue() + " " + r["key"].stringValue() + " " + r["data"].stringValue());
        return result;
    }

public:
    // Public because the case tables hold lambdas that reach these members through a plain
    // SyncClientTest&, which C++ does not allow for protected members from within a derived test
    // class.
    test::FakeSyncMLServer server;
    SyncManagerConfig config;
    SyncClient client;
    test::MemoryItems items;
    SyncSourceReport report;
    std::vector<Event> events;
};

// The server may move the session along its own server: a RespURI at the
// session's scheme, host and port is followed; one at another port or host
// is not (the credentials and the items would go with it), and the session
// goes on where it was.
TEST_F(SyncClientTest, ARespURIIsFollowedOnlyOnTheSessionsOwnServer)
{
    // A second listener on its own port. It is there to show at the end that not one request
    // reached it.
    test::FakePeer other;
    other.start();
    const std::string port = std::to_string(server.port());
    struct Case {
        const char* name;
        std::string uri;
        bool followed;
    };
    const Case cases[] = {
        { "another port of the same host", "http://127.0.0.1:" + std::to_string(other.port()) + "/ds", false },
        { "another name of the host", "http://localhost:" + port + "/ds?moved=1", false },
        { "https on the same host", "https://127.0.0.1:" + port + "/ds?moved=1", false },
        { "the session's own server", "http://127.0.0.1:" + port + "/ds?moved=1", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.respURI(c.uri);
        server.clearRecord();
        // A new key per case gives the session a change to carry, so there are item messages whose
        // path can be looked at.
        items.put("k-" + std::string(c.name), "one");
        // Refusing the address is no error: the sync still has to succeed at the address it
        // started with.
        EXPECT_EQ(sync(), 0);
        bool moved = false;
        const Value state = server.state();
        for (const auto& message : *state["messages"].array())
            moved = moved || message["path"].stringValue() == "/ds?moved=1";
        EXPECT_EQ(moved, c.followed);
    }
    EXPECT_TRUE(other.requests().empty());
}

// Without an anchor or a cache from before, the client can't tell what the server has, so it walks
// all items from firstItem and sends them as Replace, not Add.
TEST_F(SyncClientTest, FirstSyncIsSlowAndKeepsTheAnchor)
{
    items.put("k1", "one");
    items.put("k2", "two");
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
    EXPECT_EQ(received(), (std::vector<std::string> { "Replace k1 one", "Replace k2 two" }));
    // Holds only if the server filed both items under their client keys.
    EXPECT_EQ(serverItems(), localItems());
    EXPECT_EQ(report.getItemReportSuccessfulCount("Server", "Replace"), 2);
    EXPECT_GT(config.getSyncSourceConfig(kSource)->getLast(), 0);
    EXPECT_EQ(items.calls.front(), "beginSync");
    EXPECT_EQ(items.calls[1], "firstItem");
    EXPECT_EQ(items.calls.back(), "endSync");
    // The device information has to list exactly the one configured source as a data store.
    Value devInf = server.state()["devinf"];
    EXPECT_EQ(devInf["DevID"].stringValue(), "iph-test");
    EXPECT_EQ(devInf["Man"].stringValue(), "Daymark");
    EXPECT_EQ(devInf["DataStores"].count(), 1u);
    EXPECT_EQ(devInf["DataStores"][0].stringValue(), kSource);
}

// The changes are spread so that no item is changed on both sides: k5 new, k2 updated and k3
// deleted here; one item added, k1 replaced and k4 deleted on the server. Conflicts play no part.
TEST_F(SyncClientTest, TwoWaySendsNewUpdatedDeletedAndAppliesTheServersChanges)
{
    for (const char* key : { "k1", "k2", "k3", "k4" })
        items.put(key, std::string("v-") + key);
    ASSERT_EQ(sync(), 0);
    // The server's edits below address items by its own ids, and k4's can't be looked up any more
    // once it is deleted.
    std::string guid1 = guidOf("k1"), guid4 = guidOf("k4");
    server.clearRecord();

    items.put("k5", "five");
    items.put("k2", "two again");
    items.remove("k3");
    std::string added = server.serverAdd(kUser, kSource, "from the server");
    server.serverReplace(kUser, kSource, guid1, "one, changed on the server");
    server.serverDelete(kUser, kSource, guid4);
    // Registered after the first sync, so `events` holds the second session and nothing of the
    // slow one.
    listen();
    ASSERT_EQ(sync(), 0);

    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    EXPECT_EQ(received(), (std::vector<std::string> { "Add k5 five", "Replace k2 two again", "Delete k3 " }));
    // The walks come in the order new, updated, deleted, after beginSync.
    std::vector<std::string> walks;
    // The call log also holds the steps within a walk. Keeping beginSync, endSync and names that
    // begin with "first" leaves one entry per walk.
    for (const auto& call : items.calls) {
        if (call.rfind("first", 0) == 0 || call == "beginSync" || call == "endSync")
            walks.push_back(call);
    }
    EXPECT_EQ(walks,
        (std::vector<std::string> { "beginSync", "firstNewItem", "firstUpdatedItem", "firstDeletedItem", "endSync" }));

    // The server's changes reached the items, and the server has its id of
    // the added item mapped to the key the source gave it.
    std::string newKey = "L1";
    auto local = localItems();
    EXPECT_EQ(local.at(newKey), "from the server");
    EXPECT_EQ(local.at("k1"), "one, changed on the server");
    EXPECT_EQ(local.count("k4"), 0u);
    // Also proves that the mapping arrived: without it the added item would be listed under "?"
    // and its guid.
    EXPECT_EQ(serverItems(), local);
    Value state = server.state();
    ASSERT_EQ(state["maps"].count(), 1u);
    EXPECT_EQ(state["maps"][0]["guid"].stringValue(), added);
    EXPECT_EQ(state["maps"][0]["luid"].stringValue(), newKey);
    std::vector<std::string> statuses;
    for (const auto& s : *state["client_statuses"].array())
        statuses.push_back(s["cmd"].stringValue() + " " + s["status"].stringValue());
    EXPECT_EQ(statuses, (std::vector<std::string> { "Add 201", "Replace 200", "Delete 200" }));

    struct Case {
        const char* target;
        const char* command;
        int count;
        std::string key;
        int status;
    };
    const Case cases[] = {
        { "Client", "Add", 1, newKey, 201 },
        { "Client", "Replace", 1, "k1", 200 },
        { "Client", "Delete", 1, "k4", 200 },
        { "Server", "Add", 1, "k5", 201 },
        { "Server", "Replace", 1, "k2", 200 },
        { "Server", "Delete", 1, "k3", 200 },
    };
    // Each pair of target and command has exactly one entry, so index 0 is the item in question.
    // The null check has to be fatal because the lines after it read through the pointer.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.command);
        EXPECT_EQ(report.getItemReportCount(c.target, c.command), c.count);
        EXPECT_EQ(report.getItemReportSuccessfulCount(c.target, c.command), c.count);
        const ItemReport* entry = report.getItemReport(c.target, c.command, 0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->key, c.key);
        EXPECT_EQ(entry->status, c.status);
    }

    // Phases, totals and items in the order the progress notifications
    // depend on; the server's totals and items come with its Sync.
    const std::vector<Event> expected {
        { SYNC_BEGIN, 0 },
        { SEND_INITIALIZATION, 0 },
        { SYNC_SOURCE_SYNCMODE_REQUESTED, 0 },
        { SYNC_SOURCE_BEGIN, 0 },
        { SEND_MODIFICATION, 0 },
        { SYNC_SOURCE_TOTAL_CLIENT_ITEMS, 3 },
        { ITEM_ADDED_BY_CLIENT, 0 },
        { ITEM_UPDATED_BY_CLIENT, 0 },
        { ITEM_DELETED_BY_CLIENT, 0 },
        { ITEM_UPLOADED_BY_CLIENT, 0 },
        { ITEM_UPLOADED_BY_CLIENT, 0 },
        { SYNC_SOURCE_SERVER_BEGIN, 0 },
        { SYNC_SOURCE_TOTAL_SERVER_ITEMS, 3 },
        { ITEM_ADDED_BY_SERVER, 0 },
        { ITEM_UPDATED_BY_SERVER, 0 },
        { ITEM_DELETED_BY_SERVER, 0 },
        { SYNC_SOURCE_SERVER_END, 0 },
        { SEND_FINALIZATION, 0 },
        { SYNC_SOURCE_END, 0 },
        { SYNC_END, 0 },
    };
    // The client's total of 3 is k5, k2 and k3; the server's 3 are its added item, k1 and k4.
    // There are three item events on the client's side but just two uploads, since a deletion has
    // no content to upload.
    EXPECT_EQ(events, expected);

    // Nothing changed since: the next sync sends nothing and applies nothing.
    server.clearRecord();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    EXPECT_TRUE(received().empty());
    for (const char* target : { "Client", "Server" }) {
        for (const char* command : { "Add", "Replace", "Delete" })
            EXPECT_EQ(report.getItemReportCount(target, command), 0) << target << " " << command;
    }
    // A mapping the server has confirmed is not sent a second time.
    EXPECT_EQ(server.state()["maps"].count(), 0u);
}

// Exercises splitting in both directions at once: 1,000 items go up while 200 come down, which
// leaves 1,200 on both sides.
TEST_F(SyncClientTest, ThousandItemsGoInSeveralMessagesUnderTheMaximumSize)
{
    const std::int64_t maxMsgSize = 100000;
    config.getAccessConfig().setMaxMsgSize(maxMsgSize);
    for (int i = 0; i < 1000; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%04d", i);
        // The letter repeats with the index modulo 26, so item 27 is filled with 'b'. Neighbours
        // differ, and an item stored under the wrong neighbouring key would be noticed.
        items.put(key, std::string(2048, static_cast<char>('a' + i % 26)));
    }
    for (int i = 0; i < 200; ++i)
        server.serverAdd(kUser, kSource, "server item " + std::to_string(i) + std::string(2000, 'z'));
    ASSERT_EQ(sync(), 0);

    EXPECT_EQ(report.getItemReportSuccessfulCount("Server", "Replace"), 1000);
    EXPECT_EQ(report.getItemReportSuccessfulCount("Client", "Add"), 200);
    EXPECT_EQ(items.items.size(), 1200u);
    EXPECT_EQ(serverItems(), localItems());
    Value messages = server.state()["messages"];
    // 2,048 bytes become 2,732 characters of Base64, so the client's items alone take about 2.7
    // MB, or some 27 messages; 20 leaves room below that.
    EXPECT_GT(messages.count(), 20u); // 1,000 × 2.7 KB of Base64 at 100 KB a message, and the server's items
    for (const auto& message : *messages.array())
        EXPECT_LE(message["size"].longLongValue(), maxMsgSize);
}

TEST_F(SyncClientTest, FailuresEndTheSyncWithTheirCodeAndTheErrorEvent)
{
    // `arrange` alters the config or scripts the server just before the sync. `expected` must then
    // turn up in three places: the return value, the error event and the report.
    struct Case {
        const char* name;
        std::function<void(SyncClientTest&)> arrange;
        int expected;
    };
    // A 401 is reported as 401 whether it comes as the SyncML header's status or as the HTTP
    // status. HTTP 500, HTTP 503 and a reply with status 200 that can't be read all end as
    // ERR_SERVER_ERROR.
    const Case cases[] = {
        { "wrong password", [](SyncClientTest& t) { t.config.getAccessConfig().setPassword("wrong"); }, 401 },
        { "server refuses the header", [](SyncClientTest& t) { t.server.headerStatus(401); }, 401 },
        { "no credentials accepted", [](SyncClientTest& t) { t.server.headerStatus(407); }, 407 },
        { "HTTP 401", [](SyncClientTest& t) { t.server.httpError(0, 401); }, 401 },
        { "HTTP 404", [](SyncClientTest& t) { t.server.httpError(0, 404); }, ERR_HTTP_NOT_FOUND },
        { "HTTP 408", [](SyncClientTest& t) { t.server.httpError(1, 408); }, ERR_HTTP_REQUEST_TIMEOUT },
        { "HTTP 500", [](SyncClientTest& t) { t.server.httpError(1, 500); }, ERR_SERVER_ERROR },
        { "HTTP 503 at the end", [](SyncClientTest& t) { t.server.httpError(2, 503); }, ERR_SERVER_ERROR },
        { "unreadable reply", [](SyncClientTest& t) { t.server.httpError(0, 200); }, ERR_SERVER_ERROR },
        { "no answer in time",
            [](SyncClientTest& t) {
                // The client waits for less time than the reply is held back, so its own timer
                // ends the request first.
                t.config.getAccessConfig().setResponseTimeout(1);
                t.server.delayReply(1, 3);
            },
            ERR_HTTP_TIMEOUT },
        { "nobody listens",
            [](SyncClientTest& t) {
                // A port that was free a moment ago.
                int fd = socket(AF_INET, SOCK_STREAM, 0);
                // Zero-filled, so the port is 0 and the system picks a free one at bind.
                // getsockname then tells which, and closing the socket leaves nobody listening
                // there, so a connection is refused.
                sockaddr_in address {};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                socklen_t length = sizeof address;
                getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
                close(fd);
                t.config.getAccessConfig().setSyncURL(
                    "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/ds");
            },
            ERR_CONNECT },
    };
    items.put("k1", "one");
    ASSERT_EQ(sync(), 0);
    // Taken after a good sync, so the comparison in the loop is with a real anchor and not with
    // the initial 0.
    std::int64_t anchor = config.getSyncSourceConfig(kSource)->getLast();
    // A copy of the working settings. Cases change the password, the timeout or the address, and
    // the loop puts this copy back before arranging the next, so no case inherits the one before
    // it.
    AccessConfig access = config.getAccessConfig();
    items.put("k2", "two");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.setAccessConfig(access);
        c.arrange(*this);
        events.clear();
        listen();
        EXPECT_EQ(sync(), c.expected);
        EXPECT_NE(std::find(events.begin(), events.end(), Event { SYNC_ERROR, c.expected }), events.end());
        // The end of the sync is announced after a failure too, and as the last event, so a
        // listener can rely on it to finish what syncBegin started.
        EXPECT_EQ(events.back(), (Event { SYNC_END, 0 }));
        EXPECT_EQ(client.getSyncReport()->getLastErrorCode(), c.expected);
        // The anchor must not move on a failed sync. If it did, client and server would seem in
        // step although changes may be missing.
        EXPECT_EQ(config.getSyncSourceConfig(kSource)->getLast(), anchor);
    }
    // Nothing was lost: the server took the change when it last could, and
    // the next sync finds both sides alike.
    config.setAccessConfig(access);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(serverItems(), localItems());
}

// Three ways to lose the common ground: the server asks for a refresh, the client's anchor no
// longer matches, or the local record of sent items is unusable. In all three the caller sees a
// successful sync, done as a slow one.
TEST_F(SyncClientTest, RefreshRequiredTurnsIntoASlowSync)
{
    struct Case {
        const char* name;
        std::function<void(SyncClientTest&)> arrange;
    };
    // The cases run one after another on the same fixture. Each starts from the two-way state that
    // the end of the loop has just confirmed.
    const Case cases[] = {
        { "scripted 508", [](SyncClientTest& t) { t.server.alertStatus(kSource, 508); } },
        { "anchors differ", [](SyncClientTest& t) { t.config.getSyncSourceConfig(kSource)->setLast(12345); } },
        // The record of what the server has is kept aside and made again.
        { "another program's database at the record's path",
            [](SyncClientTest& t) {
                const std::string path = World::current().cachesPath() + "/signatures.sql";
                (void)t;
                // Removed first, so that SQLite creates a fresh database; opening the existing
                // file would just add a table beside the client's own.
                std::filesystem::remove(path);
                sqlite3* db = nullptr;
                ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
                EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE recipes (name TEXT, minutes INTEGER)", nullptr, nullptr, nullptr),
                    SQLITE_OK);
                sqlite3_close(db);
            } },
    };
    items.put("k1", "one");
    items.put("k2", "two");
    ASSERT_EQ(sync(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        server.clearRecord();
        ASSERT_EQ(sync(), 0);
        EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
        EXPECT_NE(std::find(items.calls.begin(), items.calls.end(), "firstItem"), items.calls.end());
        // Neither item changed since the last sync, yet both are sent, because a slow sync
        // compares the whole content.
        EXPECT_EQ(received(), (std::vector<std::string> { "Replace k1 one", "Replace k2 two" }));
        // Back in step: the next sync is two-way again.
        ASSERT_EQ(sync(), 0);
        EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    }
}

TEST_F(SyncClientTest, ASourceRefusedAtTheStartEndsTheSessionThere)
{
    items.put("k1", "one");
    ASSERT_EQ(sync(), 0);
    std::int64_t anchor = config.getSyncSourceConfig(kSource)->getLast();
    items.put("k2", "two");
    // Scripts status 420 for the source's alert, which means the refusal comes with the reply to
    // the first message, before any item is sent.
    server.alertStatus(kSource, 420);
    server.clearRecord();
    // The source's status becomes the result of the whole sync.
    EXPECT_EQ(sync(), 420);
    Value state = server.state();
    EXPECT_EQ(state["messages"].array()->size(), 1u) << "nothing is sent after the refused start";
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(config.getSyncSourceConfig(kSource)->getLast(), anchor);
    // The change waits for the next sync the server takes.
    ASSERT_EQ(sync(), 0);
    // Sent as Add and without k1, so the refused session neither forced a slow sync nor marked k2
    // as sent.
    EXPECT_EQ(received(), (std::vector<std::string> { "Add k2 two" }));
}

TEST_F(SyncClientTest, ADroppedConnectionKeepsEveryChangeForTheNextSync)
{
    // Small enough to need several messages: about 1,000 bytes become 1,336 characters of Base64,
    // and six of those make 8,016, so at most five such items fit in one.
    config.getAccessConfig().setMaxMsgSize(8000);
    for (int i = 0; i < 20; ++i)
        items.put("k" + std::to_string(i), "first " + std::to_string(i));
    ASSERT_EQ(sync(), 0);
    std::int64_t anchor = config.getSyncSourceConfig(kSource)->getLast();

    for (int i = 0; i < 20; ++i)
        items.put("k" + std::to_string(i), std::string(1000, 'u') + std::to_string(i));
    for (int i = 20; i < 30; ++i)
        items.put("k" + std::to_string(i), std::string(1000, 'n') + std::to_string(i));
    // k0 and k1 were changed above, so 18 updates, 10 new items and 2 deletions remain, 30 changes
    // in all. That is the upper bound checked below.
    items.remove("k0");
    items.remove("k1");
    server.clearRecord();
    server.dropConnection(2); // the init and one message of changes go through
    EXPECT_EQ(sync(), ERR_SERVER_ERROR);
    EXPECT_EQ(config.getSyncSourceConfig(kSource)->getLast(), anchor);
    // More than none and fewer than 30 shows that the connection broke in the middle of the
    // changes, the case where some are stored on the server and the client has to sort out which.
    std::size_t before = received().size();
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, 30u);

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(serverItems(), localItems());
    // A further sync with nothing to replace or add shows that the repair also brought the cache
    // back in step.
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(report.getItemReportCount("Server", "Replace") + report.getItemReportCount("Server", "Add"), 0);
}

// Changes the item while the kit is sending it, as a user editing during a
// sync would.
class EditWhileSending : public SyncItemListener {
public:
    EditWhileSending(test::MemoryItems& items)
        : SyncItemListener("editor")
        , m_items(items)
    {
    }
    // Writes under the same key during the callback, so by the end of the session the local item
    // no longer equals what was sent.
    void itemUpdatedByClient(SyncItemEvent& e) override { m_items.put(e.itemKey, "edited while sending"); }

private:
    test::MemoryItems& m_items;
};

TEST_F(SyncClientTest, AnItemChangedWhileItIsSentGoesAgainWithTheNextSync)
{
    items.put("k1", "one");
    ASSERT_EQ(sync(), 0);
    items.put("k1", "one, changed");
    // Set after the first sync on purpose: a slow sync announces its items as updated too, and the
    // edit would come too early.
    setSyncItemListener(std::make_unique<EditWhileSending>(items));
    server.clearRecord();
    ASSERT_EQ(sync(), 0);
    // Removed before the next sync, which would otherwise change the item once more and never
    // leave the two sides alike.
    unsetSyncItemListener("editor");
    EXPECT_EQ(received(), (std::vector<std::string> { "Replace k1 one, changed" }));
    server.clearRecord();
    ASSERT_EQ(sync(), 0);
    // This works only if the cache remembers the content that was sent. Recording the item as it
    // stood at the end of the session would hide the edit and it would never go out.
    EXPECT_EQ(received(), (std::vector<std::string> { "Replace k1 edited while sending" }));
    EXPECT_EQ(serverItems(), localItems());
}

// A mapping ties the server's id to the local key. Until the server confirms it, the client has to
// keep it on disk, because the server still believes the item was not delivered.
TEST_F(SyncClientTest, MappingsStayUntilTheServerConfirmsThem)
{
    std::string path = world().cachesPath() + "/mappings.sql";
    // Installed before the first sync, with a path the test knows, so the stored mappings can be
    // read from outside the client.
    MappingStoreBuilder::install(std::make_unique<test::FileMappingStoreBuilder>(path));
    items.put("k1", "one");
    ASSERT_EQ(sync(), 0);
    std::string guid = server.serverAdd(kUser, kSource, "from the server");
    server.dropConnection(2); // init, changes; the Map is lost
    EXPECT_EQ(sync(), ERR_SERVER_ERROR);
    {
        // The block limits the life of this second store, so it is gone before the next sync works
        // on the same file. The pair is local key first, server id second.
        SQLiteKeyValueStore mappings(kSource, "id", "fingerprint", path);
        EXPECT_EQ(mappings.getProperties(), (std::vector<KeyValueStore::KeyValuePair> { { "L1", guid } }));
    }
    ASSERT_EQ(sync(), 0);
    Value maps = server.state()["maps"];
    ASSERT_EQ(maps.count(), 1u);
    EXPECT_EQ(maps[0]["guid"].stringValue(), guid);
    EXPECT_EQ(maps[0]["luid"].stringValue(), "L1");
    SQLiteKeyValueStore mappings(kSource, "id", "fingerprint", path);
    // Confirmed mappings are removed; leaving them would mean sending them again with later syncs.
    EXPECT_TRUE(mappings.getProperties().empty());
    // The server sent its item again, not knowing it had arrived; the
    // mapping kept it from becoming a second local item.
    EXPECT_EQ(localItems(), (std::map<std::string, std::string> { { "k1", "one" }, { "L1", "from the server" } }));
    EXPECT_EQ(serverItems(), localItems());
}

TEST_F(SyncClientTest, BodiesAreGzippedBothWaysWhenCompressionIsOn)
{
    struct Case {
        const char* name;
        bool compression;
        bool serverGzips;
    };
    // The first flag is the client's setting, the second the server's. They vary separately
    // because the request and the reply are compressed independently of each other.
    const Case cases[] = {
        { "compressed", true, true },
        { "compressed request, plain reply", true, false },
        { "plain", false, true },
    };
    items.put("k1", "one");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.getAccessConfig().setCompression(c.compression);
        server.gzipReplies(c.serverGzips);
        server.clearRecord();
        // The text contains the case's name, so k1 differs from the case before and there is an
        // item to send.
        items.put("k1", std::string("changed for ") + c.name);
        ASSERT_EQ(sync(), 0);
        EXPECT_EQ(localItems(), serverItems());
        Value messages = server.state()["messages"];
        ASSERT_GE(messages.count(), 3u);
        for (const auto& message : *messages.array()) {
            EXPECT_EQ(message["gzip"].boolValue(), c.compression);
            // With compression off the client asks for "identity" explicitly instead of leaving
            // the header out.
            EXPECT_EQ(message["accept_encoding"].stringValue(), c.compression ? "gzip" : "identity");
            EXPECT_EQ(message["content_type"].stringValue(), "application/vnd.syncml+xml");
            EXPECT_EQ(message["user_agent"].stringValue(), "Daymark-test 1.0");
            if (c.compression) {
                // Compares the bytes as sent with the message after unpacking. It is asked of
                // compressed messages alone, since a plain one does not shrink.
                EXPECT_LT(message["wire_size"].longLongValue(), message["size"].longLongValue());
            }
        }
    }
}

TEST_F(SyncClientTest, TheAbortFlagEndsTheSyncWith701)
{
    items.put("k1", "one");
    ASSERT_EQ(sync(), 0);
    std::int64_t anchor = config.getSyncSourceConfig(kSource)->getLast();
    items.put("k2", "two");
    // Passing the config makes the source recorder raise the abort flag as soon as the source
    // begins.
    listen(&config);
    EXPECT_EQ(sync(), ERR_SYNC_ABORTED);
    EXPECT_NE(std::find(events.begin(), events.end(), Event { SYNC_ERROR, 701 }), events.end());
    EXPECT_EQ(config.getSyncSourceConfig(kSource)->getLast(), anchor);
    // The source is closed even when the session is aborted, so whatever beginSync opened gets its
    // endSync.
    EXPECT_EQ(items.calls.back(), "endSync");
    // The listener has to go before the next sync, or it would raise the flag again; the flag
    // itself is then lowered by hand.
    unsetSyncSourceListener("recorder");
    config.setToAbort(false);
    server.clearRecord();
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(received(), (std::vector<std::string> { "Add k2 two" }));
}

// Local content is dropped in favour of the server's: k9, which the server never saw, is lost
// without being sent, and k1 comes back as a newly added item under the key L1.
TEST_F(SyncClientTest, RefreshFromServerReplacesTheLocalItems)
{
    items.put("k1", "one");
    ASSERT_EQ(sync(), 0);
    items.put("k9", "only here");
    server.clearRecord();
    ASSERT_EQ(sync(SYNC_REFRESH_FROM_SERVER), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_REFRESH_FROM_SERVER);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(localItems(), (std::map<std::string, std::string> { { "L1", "one" } }));
    // The server must have learned the new key as well; if it still filed the item under k1, the
    // maps would differ.
    EXPECT_EQ(serverItems(), localItems());
}

TEST_F(SyncClientTest, SyncModeNamesAndCodes)
{
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        { "two-way", 200 },
        { "slow", 201 },
        { "one-way-from-client", 202 },
        { "refresh-from-client", 203 },
        { "one-way-from-server", 204 },
        { "refresh-from-server", 205 },
    };
    // Checked in both directions, so the two lookups can't drift apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CacheSyncSource::syncModeCode(c.name), c.code);
        EXPECT_EQ(CacheSyncSource::syncModeName(c.code), c.name);
    }
    // An unknown name gives SYNC_NONE and not a neighbouring mode.
    EXPECT_EQ(CacheSyncSource::syncModeCode("sideways"), SYNC_NONE);
}

// Settings travel as items of the form "key=value". The test sends one up, then lets a second
// source object receive another.
TEST_F(SyncClientTest, TheConfigSourceSyncsItsSettings)
{
    PlatformAdapter::init("ctx", {}, true);
    SyncSourceConfig sourceConfig;
    sourceConfig.setName("config");
    // The URI differs from the name: the report is looked up under "config", while the server
    // files the items under "configuration".
    sourceConfig.setURI("configuration");
    sourceConfig.setType("text/plain");
    sourceConfig.setEncoding("bin");
    config.setSyncSourceConfig(sourceConfig);
    {
        ConfigSyncSource source("config", "ctx", config.getSyncSourceConfig("config"));
        // The value holds characters that XML reserves, so it arrives intact only if it is escaped
        // and unescaped on the way.
        ASSERT_EQ(source.setSetting("theme", "dark & <light>"), 0);
        // Refused with 400 because "=" separates key from value: "a=b=x" could not be split back
        // into the same pair.
        EXPECT_EQ(source.setSetting("a=b", "x"), 400);
        CacheSyncSource* sources[] = { &source, nullptr };
        ASSERT_EQ(client.sync(config, sources), 0);
    }
    Value stored = server.state()["sources"][kUser]["configuration"]["items"];
    ASSERT_EQ(stored.count(), 1u);
    EXPECT_EQ(stored.dictionary()->begin()->second["data"].stringValue(), "theme=dark & <light>");

    server.serverAdd(kUser, "configuration", "week=monday");
    // A new object, so "theme" below has to come from what the first one stored and not from its
    // memory.
    ConfigSyncSource source("config", "ctx", config.getSyncSourceConfig("config"));
    CacheSyncSource* sources[] = { &source, nullptr };
    ASSERT_EQ(client.sync(config, sources), 0);
    EXPECT_EQ(source.getSetting("week"), "monday");
    EXPECT_EQ(source.getSetting("theme"), "dark & <light>");
    EXPECT_EQ(client.getSyncReport()->getSyncSourceReport("config")->getItemReportSuccessfulCount("Client", "Add"), 1);
}

// Covers the case where the server has accepted an item but the client can't record that. The sync
// has to count as failed, because a kept anchor is what makes the item go again.
TEST_F(SyncClientTest, AnItemCacheThatLosesAWriteFailsTheSourceAndTheNextSyncSendsAgain)
{
    items.put("k1", "one");
    ASSERT_EQ(sync(), 0);
    const std::int64_t anchor = config.getSyncSourceConfig(kSource)->getLast();
    ASSERT_GT(anchor, 0);

    // The cache refuses the row of the next item (a full disk, say).
    const std::string cacheFile = world().cachesPath() + "/signatures.sql";
    // Opens its own connection to the client's cache file for one statement. The assertions inside
    // leave the lambda alone, not the test.
    auto onCache = [&](const char* sql) {
        SqliteDatabase db(cacheFile);
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        ASSERT_TRUE(db.executeUpdate(sql)) << sql;
    };
    // Aborts the insert of the row for k2 and leaves other rows alone, so the fault hits exactly
    // the item added next.
    onCache("CREATE TRIGGER refuse_k2 BEFORE INSERT ON schedule WHEN NEW.id = 'k2' "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    items.put("k2", "two");
    server.clearRecord();
    // Time moves on before the sync, so that an anchor written anew can be told from the one kept.
    clock().advance(10);
    EXPECT_NE(sync(), 0);
    EXPECT_EQ(received(), std::vector<std::string> { "Add k2 two" });
    EXPECT_EQ(config.getSyncSourceConfig(kSource)->getLast(), anchor) << "the anchor stays";
    EXPECT_NE(report.getLastErrorCode(), 0);

    onCache("DROP TRIGGER refuse_k2");
    server.clearRecord();
    clock().advance(10);
    ASSERT_EQ(sync(), 0);
    auto again = received();
    // Looks at the key and data without the command, so the item may come again as an Add or as a
    // Replace.
    EXPECT_TRUE(std::any_of(again.begin(), again.end(), [](const std::string& r) { return r.ends_with("k2 two"); }))
        << "k2 goes again";
    EXPECT_GT(config.getSyncSourceConfig(kSource)->getLast(), anchor);

    // In step now: nothing more to send.
    server.clearRecord();
    clock().advance(10);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(received(), std::vector<std::string> {});
}

TEST_F(SyncClientTest, AnOversizedOrInflatingReplyIsRefusedAndNothingStoredChanges)
{
    items.put("k1", "one");
    ASSERT_EQ(sync(), 0);
    const std::int64_t anchor = config.getSyncSourceConfig(kSource)->getLast();
    const auto itemsBefore = localItems();

    // Replies beyond the announced message size: one as it is, one a few
    // kilobytes that inflate to 16 MB.
    config.getAccessConfig().setMaxMsgSize(16000);
    test::FakePeer peer;
    peer.start();
    // 20,000 characters against an announced limit of 16,000: too large even before anything is
    // unpacked.
    test::FakeReply oversized = test::FakeReply::text(std::string(20000, ' '), "application/vnd.syncml+xml");
    // 16 << 20 is 16,777,216 blanks, which gzip shrinks to a small body. A limit that looked at
    // the received bytes alone would let it through, so the unpacked size has to be bounded too.
    test::FakeReply bomb = test::FakeReply::text(std::string(std::size_t(16) << 20, ' '), "application/vnd.syncml+xml");
    bomb.gzip = true;
    peer.route("/oversized", oversized);
    peer.route("/bomb", bomb);

    for (const char* path : { "/oversized", "/bomb" }) {
        SCOPED_TRACE(path);
        config.getAccessConfig().setSyncURL(peer.url(path));
        clock().advance(10);
        EXPECT_NE(sync(), 0);
        // One request means the client gives up at the refused reply and neither repeats it nor
        // goes on with the session.
        EXPECT_EQ(peer.requestsTo(path).size(), 1u);
        EXPECT_EQ(config.getSyncSourceConfig(kSource)->getLast(), anchor);
        EXPECT_EQ(localItems(), itemsBefore);
    }

    // The real server again: nothing was lost on the way.
    config.getAccessConfig().setSyncURL(server.syncURL());
    // The limit is raised along with the address, so the closing sync runs under ordinary
    // conditions.
    config.getAccessConfig().setMaxMsgSize(262144);
    clock().advance(10);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(serverItems(), localItems());
}

}
}

namespace daymark {
namespace {

// Returns the whole log as one string for searching. A log file that can't be opened gives an
// empty string, so a search in it simply finds nothing.
std::string logFileText()
{
    std::ifstream in(SyncMLLog::instance().logFilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// In these modes the server has no changes to send, and here it closes with its statuses. The
// client has to take that as the end and keep the new anchor, not wait for a Sync command.
TEST_F(SyncClientTest, ClientSideModesEndWithAServersPackageOfStatuses)
{
    struct Case {
        const char* name;
        int mode;
    };
    const Case cases[] = {
        { "refresh-from-client", SYNC_REFRESH_FROM_CLIENT },
        { "one-way-from-client", SYNC_ONE_WAY_FROM_CLIENT },
    };
    server.control(ValueDictionary { { "op", "close_after_statuses" }, { "on", true } });
    items.put("k1", "one");
    ASSERT_EQ(sync(), 0);
    int next = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t anchor = config.getSyncSourceConfig(kSource)->getLast();
        // A new key per case (k2, then k3), so both modes have an item to carry.
        items.put("k" + std::to_string(next), "item " + std::to_string(next));
        ++next;
        server.clearRecord();
        ASSERT_EQ(sync(c.mode), 0);
        EXPECT_EQ(report.getSyncMode(), c.mode);
        std::int64_t kept = config.getSyncSourceConfig(kSource)->getLast();
        EXPECT_NE(kept, anchor);
        // Both sides must hold the same new anchor; otherwise the plain sync at the end of the
        // loop would turn slow.
        EXPECT_EQ(server.state()["sources"][kUser][kSource]["last"].stringValue(), std::to_string(kept));
        // The two are the initialization and the package with the items.
        EXPECT_EQ(server.state()["messages"].count(), 2u) << "no message after the server's last package";
        EXPECT_EQ(serverItems(), localItems());
        ASSERT_EQ(sync(), 0);
        EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    }
}

TEST_F(SyncClientTest, AnUploadBrokenOffIsFollowedByASlowSyncWithoutDuplicates)
{
    // The server keeps what arrived of a broken session but forgets which
    // client keys it had: a two-way sync would bring that part back as new.
    server.control(ValueDictionary { { "op", "forget_broken_sessions" }, { "on", true } });
    config.getAccessConfig().setMaxMsgSize(8000);
    items.put("k0", "first");
    ASSERT_EQ(sync(), 0);
    // Adds k1 to k59, so with k0 there are 60. Each is about 536 characters in Base64, too much
    // for one message of 8,000 in total.
    for (int i = 1; i < 60; ++i)
        items.put("k" + std::to_string(i), std::string(400, static_cast<char>('a' + i % 26)) + std::to_string(i));
    server.dropConnection(2); // the init and one message of items go through
    EXPECT_EQ(sync(), ERR_SERVER_ERROR);
    // The broken session leaves this mark in the config. The next sync runs slow although the
    // anchors might still agree, and a successful end clears the mark.
    EXPECT_TRUE(config.getSyncSourceConfig(kSource)->getSessionOpen());
    std::size_t stored = serverItems().size();
    // k0 was there before, so more than one means that part of the upload arrived, and fewer than
    // 60 that not all of it did.
    EXPECT_GT(stored, 1u);
    EXPECT_LT(stored, 60u);

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
    EXPECT_FALSE(config.getSyncSourceConfig(kSource)->getSessionOpen());
    EXPECT_EQ(items.items.size(), 60u) << "nothing came back twice";
    // Counts the server's entries themselves, because serverItems() is keyed by client key and
    // would fold two entries with the same key into one.
    EXPECT_EQ(server.state()["sources"][kUser][kSource]["items"].count(), 60u);
    EXPECT_EQ(serverItems(), localItems());
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
}

TEST_F(SyncClientTest, TheServersLimitsKeepEveryMessageUnderThem)
{
    // The limit comes from the server's announcement here, not from the client's config, and it
    // has to hold for all messages, the first included.
    const long long serverLimit = 10000;
    server.control(
        ValueDictionary { { "op", "announce_limits" }, { "max_msg_size", serverLimit }, { "max_obj_size", 3000 } });
    for (int i = 0; i < 60; ++i)
        items.put("k" + std::to_string(i), std::string(1000, static_cast<char>('a' + i % 26)));
    items.put("big", std::string(4000, 'B')); // over the server's largest object once in Base64
    // One item the server can't take does not fail the sync; the other 60 go through and the large
    // one is accounted for in the report.
    EXPECT_EQ(sync(), 0);
    Value messages = server.state()["messages"];
    // 60 items of 1,336 Base64 characters make 80,160, which needs at least nine messages of
    // 10,000.
    EXPECT_GT(messages.count(), 8u);
    for (const auto& message : *messages.array())
        EXPECT_LE(message["size"].longLongValue(), serverLimit);
    auto onServer = serverItems();
    EXPECT_EQ(onServer.size(), 60u);
    EXPECT_EQ(onServer.count("big"), 0u);
    const ItemReport* refused = nullptr;
    // Searches by key, since the position of the refused item in the report is not fixed.
    for (int i = 0; i < report.getItemReportCount("Server", "Replace"); ++i) {
        if (report.getItemReport("Server", "Replace", i)->key == "big")
            refused = report.getItemReport("Server", "Replace", i);
    }
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->status, 413);
    EXPECT_NE(logFileText().find("larger than the server takes"), std::string::npos);
}

TEST_F(SyncClientTest, AMessageWrittenAheadIsWrittenAgainWhenTheReplyAsksForMore)
{
    // The next message is written while the server answers the one before,
    // on the guess that the reply asks for nothing new. Here the reply to
    // the second message asks for the device information: the message
    // written ahead must go again with that answer, its items neither lost
    // nor sent twice nor announced twice.
    config.getAccessConfig().setMaxMsgSize(10000);
    for (int i = 0; i < 60; ++i)
        items.put("k" + std::to_string(i), std::string(1000, static_cast<char>('a' + i % 26)));
    server.control(ValueDictionary { { "op", "get_devinf" }, { "after_syncs", 2 } });
    listen();
    ASSERT_EQ(sync(), 0);

    EXPECT_EQ(server.state()["devinf_results"].longLongValue(), 1);
    // Shows that a message really was discarded and rewritten. Without this check the counts below
    // would also hold if the guess had never been wrong.
    EXPECT_NE(logFileText().find("written ahead, is written again"), std::string::npos);
    std::vector<std::string> got = received();
    EXPECT_EQ(got.size(), 60u);
    // Sorting brings equal entries side by side, so adjacent_find detects an item sent twice. With
    // the count of 60 it follows that each item went exactly once.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "an item went twice";
    EXPECT_EQ(serverItems(), localItems());
    EXPECT_EQ(report.getItemReportSuccessfulCount("Server", "Replace"), 60);
    // Writing a message again must not raise its item events again, or a progress display would
    // count past the total.
    EXPECT_EQ(std::count(events.begin(), events.end(), Event { ITEM_UPDATED_BY_CLIENT, 0 }), 60);
    EXPECT_EQ(std::count(events.begin(), events.end(), Event { ITEM_UPLOADED_BY_CLIENT, 0 }), 60);
    Value messages = server.state()["messages"];
    EXPECT_GT(messages.count(), 8u);
    for (const auto& message : *messages.array())
        EXPECT_LE(message["size"].longLongValue(), 10000);
}

// The client does not fall back to plain messages by itself: the sync fails, the log names the
// cause, and turning compression off in the config makes the next one succeed.
TEST_F(SyncClientTest, AServerThatCannotReadCompressedMessagesIsNamedInTheLog)
{
    server.control(ValueDictionary { { "op", "refuse_gzip" }, { "on", true } });
    // Compression is not switched on here; the client compresses its requests unless told
    // otherwise.
    items.put("k1", "one");
    EXPECT_EQ(sync(), ERR_SERVER_ERROR);
    EXPECT_NE(logFileText().find("compressed message with HTTP 500 before any SyncML reply"), std::string::npos);
    config.getAccessConfig().setCompression(false);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(serverItems(), localItems());
}

}
}
