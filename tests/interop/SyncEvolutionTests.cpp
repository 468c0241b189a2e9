#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/SyncSessionMark.h"
#include "platform/foundation/Encoding.h"
#include "platform/syncml/CacheSyncSource.h"
#include "platform/syncml/ManageListener.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLCodec.h"
#include "platform/syncml/SyncMLLog.h"
#include "platform/syncml/SyncMLTransport.h"
#include "platform/syncml/SyncManagerConfig.h"
#include "sync/DataConverter.h"
#include "sync/VersionMerge.h"
#include "sync/ScheduleSyncSource.h"
#include "tests/CalendarLib/StoreTest.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/MemorySyncSource.h"
#include "tests/fakes/SyncEvolutionServer.h"
#include "tests/interop/ClientProcess.h"
#include "tests/interop/StoreClient.h"
#include "tests/support/TestWorld.h"
#include "tests/sync/ConvergenceProperty.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace daymark {
namespace {

namespace fs = std::filesystem;
using Contents = std::multiset<std::string>;
constexpr const char* kSource = "memo";

// Kills the server once the server has confirmed `after` items, as a crash
// in the middle of an upload would (between two of the items it stores).
// Given the client's configuration, the client stops there too, applying
// nothing more of the server's answer, as a process killed at that point
// would.
class KillAfterUploads : public SyncItemListener {
public:
    KillAfterUploads(test::SyncEvolutionServer& server, int after, AbstractSyncConfig* client = nullptr)
        : SyncItemListener("killer")
        , m_server(server)
        , m_after(after)
        , m_client(client)
    {
    }
    void itemUploadedByClient(SyncItemEvent&) override
    {
        if (++m_uploaded != m_after)
            return;
        m_server.kill();
        if (m_client)
            m_client->setToAbort(true);
    }

private:
    test::SyncEvolutionServer& m_server;
    int m_after;
    AbstractSyncConfig* m_client;
    int m_uploaded { 0 };
};

// Stands between the kit and the server and passes every message on, until
// the server's answer would end the session (a final package of statuses
// only): the server, which has taken the client's last message, is then
// killed and the answer never reaches the client.
class LastAnswerLost {
public:
    explicit LastAnswerLost(test::SyncEvolutionServer& server)
        : m_server(server)
    {
        m_peer.keepRequests(false);
        m_peer.route("/syncevolution", [this](const test::FakeRequest& request) { return forward(request); });
        m_peer.start();
    }

    std::string syncURL() const { return m_peer.url("/syncevolution"); }
    bool serverKilled() const { return m_killed.load(); }

private:
    test::FakeReply forward(const test::FakeRequest& request)
    {
        httplib::Client client("127.0.0.1", m_server.port());
        client.set_read_timeout(60);
        std::string target = "/syncevolution" + (request.query.empty() ? "" : "?" + request.query);
        auto answer
            = client.Post(target, request.body, request.header("Content-Type").value_or("application/vnd.syncml+xml"));
        if (!answer)
            return test::FakeReply::text("the server did not answer", "text/plain");
        std::string problem;
        auto reply = parseSyncMLMessage(answer->body, problem);
        bool ends = reply && reply->final
            && std::all_of(reply->commands.begin(), reply->commands.end(),
                [](const SyncMLCommand& command) { return command.name == "Status"; });
        if (!ends) {
            test::FakeReply passed = test::FakeReply::text(answer->body, answer->get_header_value("Content-Type"));
            passed.status = answer->status;
            return passed;
        }
        m_server.kill();
        m_killed.store(true);
        return test::FakeReply::dropped();
    }

    test::SyncEvolutionServer& m_server;
    test::FakePeer m_peer;
    std::atomic<bool> m_killed { false };
};

// Gives the case the process's server, with the kit logging into the
// case's caches. When the server is not there, `server` stays null and the
// case ends: only a developer's machine without the packages skips; under
// CI, or where the packages are, a server that cannot start is a failure,
// the server's log with the first of them.
void startCase(test::SyncEvolutionServer*& server, World& world)
{
    test::SyncEvolutionServer::Absence absence;
    server = test::SyncEvolutionServer::shared(absence);
    if (!server) {
        if (test::SyncEvolutionServer::mayBeSkipped(absence))
            GTEST_SKIP() << "SyncEvolution tests skipped on this machine: " << absence.why;
        static bool logShown = false;
        if (absence.log.empty())
            FAIL() << absence.why;
        FAIL() << absence.why << "\n"
               << (std::exchange(logShown, true) ? "(its log is with the first test that failed)"
                                                 : "The server's log:\n" + absence.log);
    }
    SyncMLLog::instance().setLogPath(world.cachesPath());
    SyncMLLog::instance().setLevel(LogLevel::Debug);
}

// The case's own name at the server: its name in lower case, the process
// id and the count of cases the process has begun, so that a case run again
// in the same process (--gtest_repeat) starts with an empty datastore.
std::string peerOfCase()
{
    static int begun = 0;
    std::string peer;
    for (char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
        peer += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return peer + std::to_string(::getpid()) + "n" + std::to_string(++begun);
}

// The kit against the packaged SyncEvolution server: a text/plain memo
// datastore, one server-side client configuration per test.
class SyncEvolutionTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        startCase(server, world());
        if (!server)
            return;
        const std::string peer = peerOfCase();
        device = "iph-" + peer;
        folder = server->configure(peer, device, serverMaxMsgSize());
        test::configureMemoClient(config, server->syncURL(), device);
    }

    virtual long serverMaxMsgSize() const { return 150000; }

    int sync(int preferredMode = SYNC_NONE)
    {
        items.calls.clear();
        auto* cache = new SQLiteKeyValueStore("memo", "id", "modified", world().cachesPath() + "/signatures.sql");
        test::MemorySyncSource source(kSource, config.getSyncSourceConfig(kSource), cache, items);
        source.setPreferredSyncMode(preferredMode);
        int code = client.sync(config, std::vector<CacheSyncSource*> { &source });
        const SyncSourceReport* found = client.getSyncReport()->getSyncSourceReport(kSource);
        report = found ? *found : SyncSourceReport();
        return code;
    }

    static std::string memo(int i, std::size_t size = 200)
    {
        char head[32];
        std::snprintf(head, sizeof head, "memo %05d ", i);
        std::string text = head;
        while (text.size() < size)
            text += static_cast<char>('a' + (text.size() + static_cast<std::size_t>(i)) % 26);
        return text;
    }

    void putLocal(int from, int to, std::size_t size = 200)
    {
        for (int i = from; i < to; ++i)
            items.put("k" + std::to_string(i), memo(i, size));
    }

    Contents serverContents() const { return test::folderContents(folder); }

    Contents localContents() const
    {
        Contents result;
        for (const auto& [key, entry] : items.items)
            result.insert(test::withoutLineEnds(entry.content));
        return result;
    }

    // A change made on the server: its file, with a time after any sync
    // so that the server sees a new revision.
    void writeServerFile(const std::string& name, const std::string& content)
    {
        fs::path path = fs::path(folder) / name;
        std::ofstream(path, std::ios::binary) << content;
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = std::time(nullptr) + 60 + m_touches++;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    fs::path serverFileHolding(const std::string& content) const
    {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file() && test::itemText(entry.path()) == content)
                return entry.path();
        }
        return {};
    }

    // The sizes of the messages the kit sent, from its log.
    std::vector<std::size_t> sentSizes() const
    {
        std::vector<std::size_t> sizes;
        std::ifstream in(SyncMLLog::instance().logFilePath());
        std::string line;
        while (std::getline(in, line)) {
            auto at = line.find("sending message ");
            if (at == std::string::npos)
                continue;
            auto of = line.find(" of ", at);
            if (of != std::string::npos)
                sizes.push_back(std::stoul(line.substr(of + 4)));
        }
        return sizes;
    }

    std::string logText() const { return test::fileText(SyncMLLog::instance().logFilePath()); }

    test::SyncEvolutionServer* server { nullptr };
    std::string device;
    std::string folder;
    SyncManagerConfig config;
    SyncClient client;
    test::MemoryItems items;
    SyncSourceReport report;

private:
    int m_touches { 0 };
};

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(SyncEvolutionTest, SlowSyncThenTwoWayChangesOnBothSides)
{
    putLocal(0, 500);
    auto started = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    ASSERT_EQ(sync(), 0) << logText();
    double wall = seconds(started);
    // Figures for the record, never judged: items a second and the share
    // of the wall time that the kit's process spent on the CPU.
    RecordProperty("upload_items_per_second", std::to_string(static_cast<int>(500 / wall)));
    RecordProperty("kit_cpu_percent",
        std::to_string(static_cast<int>(100.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC / wall)));
    EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
    EXPECT_EQ(serverContents(), localContents());
    // 500 memos are more than the server takes in one message.
    std::vector<std::size_t> sizes = sentSizes();
    EXPECT_GT(sizes.size(), 3u);
    for (std::size_t size : sizes)
        EXPECT_LE(size, 150000u);

    // Changes on each side: added, changed and removed.
    putLocal(500, 505);
    for (int i : { 1, 2, 3 })
        items.put("k" + std::to_string(i), memo(i) + " changed here");
    items.remove("k10");
    items.remove("k11");
    writeServerFile("from-server-1", "added on the server one");
    writeServerFile("from-server-2", "added on the server two");
    writeServerFile(serverFileHolding(memo(20)).filename(), memo(20) + " changed there");
    fs::remove(serverFileHolding(memo(21)));
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    Contents local = localContents();
    EXPECT_EQ(local.size(), 500u + 5 - 2 + 2 - 1);
    for (const std::string& expected :
        { std::string("added on the server one"), memo(20) + " changed there", memo(2) + " changed here", memo(503) }) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(local.count(expected), 1u);
    }
    for (const std::string& gone : { memo(10), memo(21), memo(20), memo(2) })
        EXPECT_EQ(local.count(gone), 0u) << gone;
    EXPECT_EQ(serverContents(), local);

    // In step: nothing goes either way.
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    EXPECT_EQ(report.getItemReportCount("Client", "Add") + report.getItemReportCount("Server", "Add"), 0);
}

TEST_F(SyncEvolutionTest, RefreshFromServerDownloadsEverything)
{
    putLocal(0, 500);
    ASSERT_EQ(sync(), 0) << logText();
    Contents uploaded = serverContents();
    test::MemoryItems fresh;
    std::swap(items, fresh);
    items.put("stale", "only here");
    auto started = std::chrono::steady_clock::now();
    std::clock_t cpu = std::clock();
    ASSERT_EQ(sync(SYNC_REFRESH_FROM_SERVER), 0) << logText();
    double wall = seconds(started);
    RecordProperty("download_items_per_second", std::to_string(static_cast<int>(500 / wall)));
    RecordProperty("kit_cpu_percent",
        std::to_string(static_cast<int>(100.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC / wall)));
    EXPECT_EQ(report.getSyncMode(), SYNC_REFRESH_FROM_SERVER);
    EXPECT_EQ(localContents(), uploaded);
}

// The server ends these sessions with a package of statuses only; the kit
// must stop there and keep the new anchor, or the next sync turns slow.
TEST_F(SyncEvolutionTest, ClientSideModesEndWithTheServersLastPackage)
{
    struct Case {
        const char* name;
        int mode;
    };
    const Case cases[] = {
        { "refresh-from-client", SYNC_REFRESH_FROM_CLIENT },
        { "one-way-from-client", SYNC_ONE_WAY_FROM_CLIENT },
    };
    putLocal(0, 50);
    ASSERT_EQ(sync(), 0) << logText();
    int next = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t anchor = config.getSyncSourceConfig(kSource)->getLast();
        putLocal(next, next + 10);
        next += 10;
        if (c.mode == SYNC_REFRESH_FROM_CLIENT)
            writeServerFile("stale-on-server", "goes with the refresh");
        ASSERT_EQ(sync(c.mode), 0) << logText();
        EXPECT_EQ(report.getSyncMode(), c.mode);
        EXPECT_NE(config.getSyncSourceConfig(kSource)->getLast(), anchor);
        EXPECT_FALSE(config.getSyncSourceConfig(kSource)->getSessionOpen());
        EXPECT_EQ(serverContents(), localContents());
        ASSERT_EQ(sync(), 0) << logText();
        EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    }
}

TEST_F(SyncEvolutionTest, AnUploadBrokenOffIsFollowedByASlowSyncWithoutDuplicates)
{
    putLocal(0, 20);
    ASSERT_EQ(sync(), 0) << logText();
    putLocal(20, 1220);
    setSyncItemListener(std::make_unique<KillAfterUploads>(*server, 400));
    int broken = sync();
    unsetSyncItemListener("killer");
    EXPECT_NE(broken, 0);
    EXPECT_TRUE(config.getSyncSourceConfig(kSource)->getSessionOpen());
    const Contents onServer = serverContents();
    EXPECT_GT(onServer.size(), 20u + 400);
    EXPECT_LT(onServer.size(), 1220u);
    EXPECT_EQ(onServer.count(""), 0u) << "the server was killed in the middle of writing an item";

    server->start();
    config.getAccessConfig().setSyncURL(server->syncURL());
    writeServerFile("after-the-break", "added on the server meanwhile");
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
    Contents local = localContents();
    EXPECT_EQ(local.size(), 1221u) << "nothing lost, nothing twice";
    EXPECT_EQ(std::set<std::string>(local.begin(), local.end()).size(), local.size());
    EXPECT_EQ(serverContents(), local);
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
}

// The client's process is killed (SIGKILL, as a closed window or a power
// loss would end it) in the middle of an upload the server has begun to
// store; a new process takes over from what is on disk.
TEST_F(SyncEvolutionTest, AClientKilledMidUploadLeavesNothingLostOrTwiceForTheNextProcess)
{
    test::ClientHome client(world().temporaryPath() + "/client");
    client.configure(server->syncURL(), device);
    for (int i = 0; i < 20; ++i)
        client.put("k" + std::to_string(i), memo(i));
    {
        test::ClientProcess first(client);
        ASSERT_EQ(first.result(), "done 0 201") << first.output();
    }
    for (int i = 20; i < 1220; ++i)
        client.put("k" + std::to_string(i), memo(i));

    test::ClientProcess uploader(client);
    // Its first line comes once the server has answered a message of items.
    std::string line = uploader.readLine();
    ASSERT_EQ(line.rfind("confirmed ", 0), 0u) << line << uploader.output();
    uploader.kill();
    int confirmed = 0;
    for (; !line.empty(); line = uploader.readLine()) {
        ASSERT_EQ(line.rfind("confirmed ", 0), 0u) << "it ended before it was killed: " << line;
        confirmed = std::stoi(line.substr(10));
    }
    int status = uploader.wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << uploader.output();
    EXPECT_TRUE(client.storedSource().getSessionOpen()) << "the broken session is on disk";
    std::size_t onServer = serverContents().size();
    EXPECT_GT(onServer, 20u);
    EXPECT_LT(onServer, 1220u);

    writeServerFile("after-the-kill", "added on the server meanwhile");
    test::ClientProcess next(client);
    EXPECT_EQ(next.result(), "done 0 201") << next.output();
    Contents local = client.contents();
    EXPECT_EQ(local.size(), 1221u) << "nothing lost, nothing twice";
    const std::set<std::string> distinct(local.begin(), local.end());
    EXPECT_EQ(distinct.size(), local.size());
    EXPECT_EQ(serverContents(), local);
    EXPECT_FALSE(client.storedSource().getSessionOpen());
    // The figures of the case, for the record.
    RecordProperty("items_confirmed_before_the_kill", confirmed);
    RecordProperty("items_on_the_server_at_the_kill", static_cast<int>(onServer) - 20);
    RecordProperty("items_on_each_side_after_the_resync", static_cast<int>(local.size()));
    RecordProperty("items_twice", static_cast<int>(local.size() - distinct.size()));

    test::ClientProcess after(client);
    ASSERT_EQ(after.result(), "done 0 200") << after.output();
    EXPECT_EQ(serverContents(), client.contents());
}

// The server takes the client's last message and dies before its answer
// comes: it may have completed the session on its side, the client cannot
// know, so it keeps its anchor and the open mark, and the slow sync after
// it matches both sides again.
TEST_F(SyncEvolutionTest, AServerThatDiesBeforeAnsweringTheLastMessageCostsASlowSyncOnly)
{
    putLocal(0, 50);
    ASSERT_EQ(sync(), 0) << logText();
    std::int64_t anchor = config.getSyncSourceConfig(kSource)->getLast();
    putLocal(50, 80);
    items.put("k1", memo(1) + " changed here");
    writeServerFile("from-the-server", "added on the server");

    LastAnswerLost proxy(*server);
    config.getAccessConfig().setSyncURL(proxy.syncURL());
    EXPECT_EQ(sync(), ERR_SERVER_ERROR) << logText();
    ASSERT_TRUE(proxy.serverKilled()) << "the session ended before its last message";
    EXPECT_EQ(config.getSyncSourceConfig(kSource)->getLast(), anchor);
    EXPECT_TRUE(config.getSyncSourceConfig(kSource)->getSessionOpen());

    server->start();
    config.getAccessConfig().setSyncURL(server->syncURL());
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
    Contents local = localContents();
    EXPECT_EQ(local.size(), 81u) << "nothing lost, nothing twice";
    EXPECT_EQ(std::set<std::string>(local.begin(), local.end()).size(), local.size());
    for (const std::string& expected : { std::string("added on the server"), memo(1) + " changed here", memo(79) })
        EXPECT_EQ(local.count(expected), 1u) << expected;
    EXPECT_EQ(serverContents(), local);
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
}

TEST_F(SyncEvolutionTest, CompressedMessagesAreRefusedAndTheLogSaysWhy)
{
    putLocal(0, 5);
    config.getAccessConfig().setCompression(true);
    EXPECT_EQ(sync(), ERR_SERVER_ERROR);
    EXPECT_NE(logText().find("before any SyncML reply"), std::string::npos);
    config.getAccessConfig().setCompression(false);
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(serverContents(), localContents());
}

class SmallMessagesTest : public SyncEvolutionTest {
protected:
    long serverMaxMsgSize() const override { return 20000; }
};

TEST_F(SmallMessagesTest, EveryMessageStaysUnderTheServersLimit)
{
    putLocal(0, 300, 400);
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(serverContents(), localContents());
    test::MemoryItems fresh;
    std::swap(items, fresh);
    ASSERT_EQ(sync(SYNC_REFRESH_FROM_SERVER), 0) << logText();
    EXPECT_EQ(localContents().size(), 300u);
    std::vector<std::size_t> sizes = sentSizes();
    EXPECT_GT(sizes.size(), 6u);
    for (std::size_t size : sizes)
        EXPECT_LE(size, 20000u);
}

// The schedule source with each item's message carried as its Base64 text.
using TextItemScheduleSyncSource = test::TextItems<ScheduleSyncSource>;

// The schedule an item's text carries; null when it carries none.
std::shared_ptr<Schedule> scheduleOfText(const std::string& text)
{
    const std::string bytes = base64Decode(test::withoutLineEnds(text)).value_or("");
    auto parsed
        = ProtoSchedule::parseFromData(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return parsed.ok() ? DataConverter::ScheduleFromPBSchedule(parsed.value()) : nullptr;
}

using Schedules = std::map<std::string, std::multiset<std::string>>;

// A second device of the account on the datastore configured for `peer`:
// the kit over items kept as the server keeps them (a schedule's message as
// Base64 text), with a device id of its own.
class SecondDevice {
public:
    SecondDevice(test::SyncEvolutionServer& server, const std::string& peer, const std::string& cachesPath)
        : m_cachePath(cachesPath + "/second.sql")
    {
        const std::string second = "second" + peer;
        server.configure(second, "iph-" + second, 150000, "raw/text/calendar", peer);
        test::configureMemoClient(m_config, server.syncURL(), "iph-" + second);
        SyncSourceConfig source = *m_config.getSyncSourceConfig(kSource);
        source.setName(kName);
        source.setType("text/calendar");
        source.setVersion("2.0");
        m_config.setSyncSourceConfig(source);
    }

    // The server's address, after it was started again.
    void follow(test::SyncEvolutionServer& server) { m_config.getAccessConfig().setSyncURL(server.syncURL()); }

    int sync()
    {
        auto* cache = new SQLiteKeyValueStore("second", "id", "modified", m_cachePath);
        test::MemorySyncSource source(kName, m_config.getSyncSourceConfig(kName), cache, m_items);
        return m_client.sync(m_config, std::vector<CacheSyncSource*> { &source });
    }

    // Its schedules: uuid -> the titles of the items carrying it.
    Schedules schedules() const
    {
        Schedules result;
        for (const auto& [key, entry] : m_items.items) {
            auto decoded = scheduleOfText(entry.content);
            result[decoded ? decoded->uuid.value_or("") : "(no schedule)"].insert(
                decoded ? decoded->title.value_or("") : "");
        }
        return result;
    }

    // The versions its items carry.
    std::vector<std::optional<Version>> versions() const
    {
        std::vector<std::optional<Version>> result;
        for (const auto& [key, entry] : m_items.items)
            result.push_back(versionOfMessage(base64Decode(test::withoutLineEnds(entry.content)).value_or("")));
        return result;
    }

    // Gives the schedule of that uuid another title, as an edit there does.
    void edit(const std::string& uuid, const std::string& title)
    {
        for (auto& [key, entry] : m_items.items) {
            auto schedule = scheduleOfText(entry.content);
            if (!schedule || schedule->uuid != uuid)
                continue;
            schedule->title = title;
            schedule->modified = dateFromMilliSecond(toMilliSecond(schedule->modified.value_or(NSDate())) + 60000);
            auto built = DataConverter::ProtoScheduleFromSchedule(*schedule);
            ASSERT_TRUE(built.ok());
            const std::vector<std::uint8_t> bytes = built->data();
            m_items.put(key, base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
            return;
        }
        ADD_FAILURE() << "the second device holds no schedule " << uuid;
    }

private:
    static constexpr const char* kName = "memo-second";
    std::string m_cachePath;
    SyncManagerConfig m_config;
    SyncClient m_client;
    test::MemoryItems m_items;
};

// The application's schedules against a file datastore of the server that
// keeps each item's data as it came and, in a slow sync, matches items by
// their whole content.
class ScheduleSyncEvolutionTest : public test::StoreTest {
protected:
    static constexpr const char* kSource = "memo";

    void SetUp() override
    {
        startCase(server, world());
        if (!server)
            return;
        peer = peerOfCase();
        folder = server->configure(peer, "iph-" + peer, 150000, "raw/text/calendar");
        test::configureMemoClient(config, server->syncURL(), "iph-" + peer);
        // The datastore takes the type it stores; the items are the
        // schedules' messages as text.
        config.getSyncSourceConfig(kSource)->setType("text/calendar");
        config.getSyncSourceConfig(kSource)->setVersion("2.0");
    }

    int sync()
    {
        TextItemScheduleSyncSource source(kSource, config.getSyncSourceConfig(kSource));
        int code = client.sync(config, std::vector<CacheSyncSource*> { &source });
        const SyncSourceReport* found = client.getSyncReport()->getSyncSourceReport(kSource);
        report = found ? *found : SyncSourceReport();
        return code;
    }

    std::uint64_t seed(const std::string& title)
    {
        auto s = schedule(title.c_str());
        EXPECT_TRUE(manager.createSchedule(*s));
        return s->ID;
    }
    // An edit as the editor saves it.
    void edit(std::uint64_t id, const std::string& title)
    {
        auto s = manager.findFullSchedule(id);
        ASSERT_TRUE(s);
        s->title = title;
        ASSERT_TRUE(manager.updateSchedule(*s));
    }
    std::map<std::uint64_t, std::string> states()
    {
        std::map<std::uint64_t, std::string> result;
        for (const std::string& row : query("SELECT id || ' ' || ifnull(sync_state, 'NULL') FROM schedule")) {
            auto space = row.find(' ');
            result[std::stoull(row.substr(0, space))] = row.substr(space + 1);
        }
        return result;
    }
    std::string title(std::uint64_t id) { return first("SELECT title FROM schedule WHERE id=" + std::to_string(id)); }
    std::string uuid(std::uint64_t id) { return first("SELECT uuid FROM schedule WHERE id=" + std::to_string(id)); }

    // The server's items: uuid -> the titles of the items carrying it.
    std::map<std::string, std::multiset<std::string>> serverSchedules()
    {
        std::map<std::string, std::multiset<std::string>> result;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().filename().string().front() == '.')
                continue;
            auto decoded = scheduleOfText(test::fileText(entry.path()));
            if (!decoded) {
                ADD_FAILURE() << "the server's item " << entry.path().filename() << " is no schedule";
                continue;
            }
            result[decoded->uuid.value_or("")].insert(decoded->title.value_or(""));
        }
        return result;
    }

    int exchanged()
    {
        int items = 0;
        for (const char* target : { "Client", "Server" }) {
            for (const char* command : { "Add", "Replace", "Delete" })
                items += report.getItemReportCount(target, command);
        }
        return items;
    }

    std::string logText() const { return test::fileText(SyncMLLog::instance().logFilePath()); }

    test::SyncEvolutionServer* server { nullptr };
    // The case's name at the server, which a second device's datastore
    // names to share this one's.
    std::string peer;
    std::string folder;
    SyncManagerConfig config;
    SyncClient client;
    SyncSourceReport report;
};

// A sync killed once the server confirmed its first item: the process dies
// with the server's answer unapplied (the rows keep their states, the
// session stays marked open). Then an edit and a deletion; the next sync
// runs to its end and two two-way syncs follow. The edit is never lost, the
// deletion stays, and the sides settle with one server item per schedule.
TEST_F(ScheduleSyncEvolutionTest, AnEditAndADeletionAfterAKilledSyncSurviveAndTheSidesSettle)
{
    struct Case {
        const char* name;
        bool syncedFirst;
    };
    const Case cases[] = { { "ten new schedules", false }, { "ten synced schedules, one edited", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < 10; ++i)
            ids.push_back(seed(std::string(c.name) + " " + std::to_string(i)));
        if (c.syncedFirst) {
            ASSERT_EQ(sync(), 0) << logText();
            edit(ids[0], "edited before the kill");
        }
        const std::map<std::uint64_t, std::string> before = states();

        setSyncItemListener(std::make_unique<KillAfterUploads>(*server, 1));
        EXPECT_NE(sync(), 0);
        unsetSyncItemListener("killer");
        ASSERT_TRUE(config.getSyncSourceConfig(kSource)->getSessionOpen());
        // The process died before it applied the server's answer: the rows
        // are as they were, and the next start reads the open session.
        for (const auto& [id, state] : before)
            run({ "UPDATE schedule SET sync_state='" + state + "' WHERE id=" + std::to_string(id) });
        SyncSessionMark::shared().setSessionOpen(SyncedKind::Schedules, true);
        server->start();
        config.getAccessConfig().setSyncURL(server->syncURL());

        const std::uint64_t edited = ids[1], deleted = ids[2];
        const std::string editedUuid = uuid(edited), deletedUuid = uuid(deleted);
        edit(edited, std::string("edited after the kill: ") + c.name);
        ASSERT_TRUE(manager.removeSchedule(deleted));

        for (const char* round : { "to its end", "two-way", "two-way again" }) {
            SCOPED_TRACE(round);
            ASSERT_EQ(sync(), 0) << logText() << server->log();
            SyncSessionMark::shared().setSessionOpen(SyncedKind::Schedules, false);
            // The row may have moved under the other item of the schedule,
            // should that one's tag order first.
            EXPECT_EQ(count("schedule WHERE uuid='" + editedUuid + "'"), 1);
            EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + editedUuid + "'"),
                std::string("edited after the kill: ") + c.name);
            auto onServer = serverSchedules();
            EXPECT_EQ(onServer[editedUuid].count(std::string("edited after the kill: ") + c.name), 1u);
            EXPECT_EQ(count("schedule WHERE uuid='" + deletedUuid + "' AND sync_state IS NOT 'D'"), 0);
        }
        EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
        EXPECT_EQ(exchanged(), 0) << "the last sync exchanges no item";
        auto onServer = serverSchedules();
        EXPECT_EQ(onServer.count(deletedUuid), 0u) << "the deletion reached the server";
        EXPECT_EQ(count("schedule WHERE uuid='" + deletedUuid + "'"), 0);
        EXPECT_EQ(onServer.size(), 9u);
        for (const auto& [uuidOnServer, titles] : onServer)
            EXPECT_EQ(titles.size(), 1u) << uuidOnServer << " has " << titles.size() << " server items";
        for (const auto& [id, state] : states())
            EXPECT_EQ(state, "O") << id;
        // The next case starts from an empty store on both sides.
        run({ "DELETE FROM schedule" });
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
        ASSERT_EQ(sync(), 0) << logText();
    }
}

// Two devices of one account on one datastore. The second edits a
// schedule that both hold and syncs; the first, whose last session was left
// open, runs a slow sync (the server, matching by content, keeps the first
// device's older copy beside the edit and sends the edit back) and two
// two-way syncs; the second syncs again. Both hold the second device's
// edit, and the server one item of the schedule.
TEST_F(ScheduleSyncEvolutionTest, AnotherDevicesEditSurvivesASlowSyncHereAndBothDevicesEndWithIt)
{
    SecondDevice second(*server, peer, world().cachesPath());
    const auto id = seed("shared");
    const std::string shared = uuid(id), edited = "edited on the second device";
    ASSERT_EQ(sync(), 0) << logText();
    ASSERT_EQ(second.sync(), 0) << logText();
    ASSERT_EQ(second.schedules(), (Schedules { { shared, { "shared" } } }));
    second.edit(shared, edited);
    ASSERT_EQ(second.sync(), 0) << logText();
    ASSERT_EQ(serverSchedules(), (Schedules { { shared, { edited } } }));

    config.getSyncSourceConfig(kSource)->setSessionOpen(true);
    for (const char* round : { "slow", "two-way", "two-way again" }) {
        SCOPED_TRACE(round);
        ASSERT_EQ(sync(), 0) << logText() << server->log();
        EXPECT_EQ(report.getSyncMode(), std::string(round) == "slow" ? SYNC_SLOW : SYNC_TWO_WAY);
        EXPECT_EQ(title(id), edited);
    }
    EXPECT_EQ(exchanged(), 0) << "the last sync exchanges no item";
    EXPECT_EQ(states(), (std::map<std::uint64_t, std::string> { { id, "O" } }));
    EXPECT_EQ(serverSchedules(), (Schedules { { shared, { edited } } }));

    ASSERT_EQ(second.sync(), 0) << logText();
    EXPECT_EQ(second.schedules(), (Schedules { { shared, { edited } } }));
}

// Another device edits a schedule that both hold. This device's slow sync
// (its last session was left open) is killed once the server confirmed its
// first item: the server stored this device's older copy anew beside the
// edit, and its own items never came down. This device then syncs to its
// end, and both devices sync twice more: the other device's edit is on both
// devices and the server, once, and the sides settle.
TEST_F(ScheduleSyncEvolutionTest, AnotherDevicesEditSurvivesASlowSyncKilledAfterTheServersFirstAnswer)
{
    SecondDevice second(*server, peer, world().cachesPath());
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(seed("shared " + std::to_string(i)));
    ASSERT_EQ(sync(), 0) << logText();
    ASSERT_EQ(second.sync(), 0) << logText();
    const std::uint64_t id = ids[0];
    const std::string shared = uuid(id), edited = "edited on the second device";
    second.edit(shared, edited);
    ASSERT_EQ(second.sync(), 0) << logText();
    ASSERT_EQ(serverSchedules()[shared], (std::multiset<std::string> { edited }));
    const std::map<std::uint64_t, std::string> before = states();

    config.getSyncSourceConfig(kSource)->setSessionOpen(true);
    setSyncItemListener(std::make_unique<KillAfterUploads>(*server, 1, &config));
    EXPECT_NE(sync(), 0);
    unsetSyncItemListener("killer");
    config.setToAbort(false);
    EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
    EXPECT_EQ(title(id), "shared 0") << "nothing came down";
    EXPECT_EQ(serverSchedules()[shared], (std::multiset<std::string> { "shared 0", edited }))
        << "the server stored this device's copy anew";
    // The process died with the server's answer unapplied.
    for (const auto& [row, state] : before)
        run({ "UPDATE schedule SET sync_state='" + state + "' WHERE id=" + std::to_string(row) });
    SyncSessionMark::shared().setSessionOpen(SyncedKind::Schedules, true);
    server->start();
    config.getAccessConfig().setSyncURL(server->syncURL());
    second.follow(*server);

    // The row whose item the server stored anew may give way to the other
    // device's item: the schedule is the row of its uuid.
    for (const char* round : { "to its end", "two-way", "two-way again" }) {
        SCOPED_TRACE(round);
        ASSERT_EQ(sync(), 0) << logText() << server->log();
        SyncSessionMark::shared().setSessionOpen(SyncedKind::Schedules, false);
        EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + shared + "'"), edited);
        EXPECT_EQ(count("schedule WHERE uuid='" + shared + "'"), 1);
        EXPECT_EQ(report.getConflictCount(), 0);
    }
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    EXPECT_EQ(exchanged(), 0) << "the last sync exchanges no item";
    for (const char* round : { "second device, two-way", "second device, two-way again" }) {
        SCOPED_TRACE(round);
        ASSERT_EQ(second.sync(), 0) << logText();
    }
    auto onServer = serverSchedules();
    EXPECT_EQ(onServer[shared], (std::multiset<std::string> { edited }));
    EXPECT_EQ(onServer.size(), 10u);
    for (const auto& [uuidOnServer, titles] : onServer)
        EXPECT_EQ(titles.size(), 1u) << uuidOnServer << " has " << titles.size() << " server items";
    EXPECT_EQ(second.schedules(), onServer);
    for (const auto& [row, state] : states())
        EXPECT_EQ(state, "O") << row;
}

// Both devices change one schedule: the second syncs first, then the first
// in a two-way sync, where the server keeps both versions (this device's as
// a new item) and sends the other one as a new item of the same schedule.
// The two versions choose which stays the schedule and which becomes its
// copy, a schedule of its own with its title marked, and the sync counts
// one conflict. After one more sync of each, both devices
// and the server hold both versions, once each, and nothing is exchanged
// any more.
TEST_F(ScheduleSyncEvolutionTest, AConflictKeepsBothVersionsOnBothDevicesAndTheServer)
{
    SecondDevice second(*server, peer, world().cachesPath());
    const auto id = seed("shared");
    const std::string shared = uuid(id), ours = "edited on the first device", theirs = "edited on the second device";
    ASSERT_EQ(sync(), 0) << logText();
    ASSERT_EQ(sync(), 0) << logText();
    ASSERT_EQ(second.sync(), 0) << logText();
    second.edit(shared, theirs);
    ASSERT_EQ(second.sync(), 0) << logText();
    edit(id, ours);

    ASSERT_EQ(sync(), 0) << logText() << server->log();
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    EXPECT_EQ(report.getConflictCount(), 1);
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(report.getConflictCount(), 0);
    ASSERT_EQ(second.sync(), 0) << logText();
    // The versions chose which stays the record, which the row holds; the
    // other is its copy.
    const std::string mark = kConflictCopyMark;
    const bool oursStays = title(id) == ours;
    EXPECT_EQ(title(id), oursStays ? ours : theirs);
    const std::string record = oursStays ? ours : theirs;
    const std::string copy = (oursStays ? theirs : ours) + mark;
    const std::string copyUuid = first("SELECT uuid FROM schedule WHERE title='" + copy + "'");
    EXPECT_NE(copyUuid, shared);
    const Schedules both { { shared, { record } }, { copyUuid, { copy } } };
    EXPECT_EQ(serverSchedules(), both);
    EXPECT_EQ(second.schedules(), both);
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(exchanged(), 0) << "nothing goes back and forth";
    for (const auto& [row, state] : states())
        EXPECT_EQ(state, "O") << row;
    EXPECT_EQ(states().size(), 2u);
}

// The version of each save travels through the server as it came: the
// server's item and the second device's carry the id and history the
// first device gave the save, the same text typed again a version of its
// own made from the one before.
TEST_F(ScheduleSyncEvolutionTest, EachSavesVersionTravelsThroughTheServerAsItCame)
{
    SecondDevice second(*server, peer, world().cachesPath());
    auto versionOfText = [](const std::string& text) {
        return versionOfMessage(base64Decode(test::withoutLineEnds(text)).value_or(""));
    };
    auto serverVersions = [&] {
        std::vector<std::optional<Version>> versions;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                versions.push_back(versionOfText(test::fileText(entry.path())));
        }
        return versions;
    };
    const auto id = seed("typed twice");
    ASSERT_EQ(sync(), 0) << logText();
    const auto first = serverVersions();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0]);
    EXPECT_EQ(first[0]->id.clock, 1u);
    EXPECT_TRUE(first[0]->history.empty());

    clock().advance(60);
    edit(id, "typed twice");
    ASSERT_EQ(sync(), 0) << logText();
    const auto retyped = serverVersions();
    ASSERT_EQ(retyped.size(), 1u);
    ASSERT_TRUE(retyped[0]);
    EXPECT_NE(retyped[0]->id, first[0]->id);
    EXPECT_EQ(retyped[0]->history, (std::set<VersionId> { first[0]->id }));

    ASSERT_EQ(second.sync(), 0) << logText();
    EXPECT_EQ(second.versions(), retyped);
}

// A schedule deleted here and edited on the second device after it had
// synced: the deletion never saw the edit, so whichever device syncs first
// the edit survives on both devices and the server, once, and the sides
// settle.
TEST_F(ScheduleSyncEvolutionTest, AnEditMadeAfterADeletionElsewhereOutlivesIt)
{
    SecondDevice second(*server, peer, world().cachesPath());
    for (const bool secondFirst : { true, false }) {
        SCOPED_TRACE(secondFirst ? "the editing device syncs first" : "the deleting device syncs first");
        const auto id = seed(secondFirst ? "to be edited there" : "to be edited there too");
        const std::string shared = uuid(id);
        const std::string edited = secondFirst ? "edited after the deletion" : "edited after the deletion too";
        ASSERT_EQ(sync(), 0) << logText();
        ASSERT_EQ(second.sync(), 0) << logText();
        ASSERT_TRUE(manager.removeSchedule(id));
        second.edit(shared, edited);
        if (secondFirst) {
            ASSERT_EQ(second.sync(), 0) << logText();
            ASSERT_EQ(sync(), 0) << logText() << server->log();
        } else {
            ASSERT_EQ(sync(), 0) << logText() << server->log();
            ASSERT_EQ(second.sync(), 0) << logText();
        }
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(sync(), 0) << logText();
            ASSERT_EQ(second.sync(), 0) << logText();
        }
        const std::multiset<std::string> wanted { edited };
        EXPECT_EQ(second.schedules()[shared], wanted);
        EXPECT_EQ(serverSchedules()[shared], wanted);
        EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + shared + "' AND sync_state != 'D'"), edited);
        EXPECT_EQ(first("SELECT count(*) FROM schedule WHERE uuid='" + shared + "'"), "1");
        ASSERT_EQ(sync(), 0) << logText();
        EXPECT_EQ(exchanged(), 0) << "nothing goes back and forth";
    }
}

// Two and three devices of one account on one datastore of the packaged
// SyncEvolution, each with a store of its own: random edits, additions,
// deletions and syncs of every mode, some killed at a random step, then
// every device syncs until nothing moves. All sides hold the same
// schedules, each typed version at most once, and every version nobody
// edited over or deleted (the server keeps both sides of a conflict). The
// longer run (make sync-property) sets DAYMARK_SYNC_PROPERTY_SEQUENCES.
class ScheduleConvergenceTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        startCase(server, world());
        m_package = test::packageWithDatabases();
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(m_package, error);
    }

    test::SyncEvolutionServer* server { nullptr };
    std::string m_package;
};

TEST_F(ScheduleConvergenceTest, DevicesThatEditDeleteAndGetKilledSettleOnTheSameSchedules)
{
    if (!server)
        return;
    int sequences = 0;
    std::vector<unsigned> failing;
    // CI runs one sequence of two devices; the longer run two and three
    // devices for each seed.
    const bool longer = std::getenv("DAYMARK_SYNC_PROPERTY_SEQUENCES") != nullptr;
    for (unsigned seed : test::propertySeeds({ 1 })) {
        for (int devices : { 2, 3 }) {
            if (devices == 3 && !longer)
                continue;
            ++sequences;
            SCOPED_TRACE(std::to_string(devices) + " devices, seed " + std::to_string(seed));
            const std::string peer = peerOfCase();
            std::string folder;
            test::ConvergenceRun run;
            run.devices = devices;
            run.seed = seed + static_cast<unsigned>(devices) * 100;
            run.steps = 40;
            run.serverKeepsBoth = true;
            run.afterKill = [&] {
                server->kill();
                server->start();
                return server->syncURL();
            };
            run.makeDevice = [&](int number) {
                const std::string device = "iph-" + peer + "d" + std::to_string(number);
                const std::string made = server->configure(number == 1 ? peer : peer + "d" + std::to_string(number),
                    device, 150000, "raw/text/calendar", number == 1 ? "" : peer);
                if (number == 1)
                    folder = made;
                return std::make_unique<test::Device>(
                    m_package, "device-" + std::to_string(number), kSource,
                    [&](SyncManagerConfig& config) {
                        test::configureMemoClient(config, server->syncURL(), device);
                        config.getSyncSourceConfig(kSource)->setType("text/calendar");
                        config.getSyncSourceConfig(kSource)->setVersion("2.0");
                    },
                    [](SyncManagerConfig& config, int killAt) -> std::unique_ptr<CacheSyncSource> {
                        return std::make_unique<test::Killable<TextItemScheduleSyncSource>>(
                            kSource, config.getSyncSourceConfig(kSource), config, killAt);
                    });
            };
            run.serverRecords = [&] {
                test::Records records;
                for (const auto& entry : fs::directory_iterator(folder)) {
                    if (!entry.is_regular_file() || entry.path().filename().string().front() == '.')
                        continue;
                    auto decoded = scheduleOfText(test::fileText(entry.path()));
                    records.emplace(decoded ? decoded->uuid.value_or("") : "(no schedule)",
                        decoded ? decoded->title.value_or("") : entry.path().filename().string());
                }
                return records;
            };
            if (!test::checkConvergence(run)) {
                ADD_FAILURE() << "failing seed " << run.seed << " (" << devices << " devices): keep it as a row here";
                failing.push_back(run.seed);
            }
        }
    }
    std::printf("[ property ] %d sequences against SyncEvolution, %zu failed\n", sequences, failing.size());
    for (unsigned seed : failing)
        std::printf("[ property ] failing seed %u\n", seed);
}


// Two and three devices of one account, each a store of the application in
// a home of its own whose every sync runs in a process of its own, on the
// packaged SyncEvolution with a datastore for schedules and one for notes.
// Random edits (fresh titles, a title the record held before, the title it
// holds typed again), additions, deletions and two-way syncs, a share of
// the syncs killed (SIGKILL): once the process reported a random number of
// items confirmed or received, or, in the other test, at a point of the
// session the process stops at and tells (its first message, an answer
// not yet read, a commit of its store, the Map's answer, its end). The
// server is never killed: the session a killed client left open there is
// ended as the server's own time-out would end it, and the server must
// still answer. Then two rounds of syncs in which every device syncs each
// kind once. The oracle reads the devices' databases with
// plain SQL and the server's own files, and knows of each version typed
// which devices may have seen it (it reached them through a sync, perhaps
// a killed one) and which surely did (through syncs that ran to their end):
// - every side holds the same records, each with the same version (the id
//   its item carries, or its item cache tells), no uuid twice;
// - keyed by the versions' ids: every row holds a version, none twice on a
//   side, none that a version any side knows was made from;
// - a version nobody who may have seen it edited over or deleted is on
//   every side;
// - a title is on a side at most as often as versions of it that not
//   everyone who replaced them surely saw: no version comes back after a
//   user who saw it replaced or deleted it, and no version is held twice
//   (a conflict copy holds a version of its own);
// - every file of a killed device's home passes SQLite's integrity check,
//   and the syncs of the last rounds end without error.
// CI runs a few seeds; DAYMARK_SYNC_SEQUENCES runs that many more (from
// DAYMARK_SYNC_SEED on) beside the seeds kept in sync_kill_seeds.txt (or
// sync_kill_point_seeds.txt, for the kills at points);
// DAYMARK_SYNC_WITHOUT_KILLS runs the same sequences with no sync killed.
class KilledClientsTest : public test::WorldTest {
public:
    // A sequence to run: its seed, its devices and, for kills at points,
    // the index in kSessionPoints of the first point it kills at (the seed
    // picks it when not given).
    struct Sequence {
        unsigned seed { 0 };
        int devices { 2 };
        std::optional<unsigned> firstPoint {};
    };

protected:
    void SetUp() override { startCase(server, world()); }

    struct Knowledge {
        // Versions this side surely holds or has replaced, and those it may.
        std::set<int> surely, maybe;
        void learn(const Knowledge& other, bool ranToItsEnd)
        {
            maybe.insert(other.maybe.begin(), other.maybe.end());
            if (ranToItsEnd)
                surely.insert(other.surely.begin(), other.surely.end());
        }
    };
    struct Device {
        std::unique_ptr<test::StoreHome> home;
        std::string name;
        std::map<test::StoreKind, std::string> deviceIds;
        std::map<test::StoreKind, Knowledge> known;
    };
    // How a killed sync is chosen: after a number of items, or at a point
    // of the session.
    enum class Kills { AfterItems, AtPoints };
    // One sequence; the first failure it found, or nothing.
    std::string runSequence(const Sequence& sequence, int steps, Kills kills = Kills::AfterItems);
    // The sequences the test runs: `ci` under CI, else the kept ones of
    // `keptIn` and DAYMARK_SYNC_SEQUENCES more; each failure is the test's.
    void runSequences(std::vector<Sequence> ci, const char* keptIn, Kills kills);

    test::SyncEvolutionServer* server { nullptr };
    // What the sequences did, for the run's summary.
    int m_syncs { 0 }, m_kills { 0 }, m_versions { 0 }, m_recordsAtTheEnd { 0 };
    // Per point, the syncs killed there and those that ended before it.
    std::map<test::SessionPoint, int> m_killedAt, m_endedBefore;
};

namespace {

// The typed text a title holds, a conflict copy's marks taken off.
std::string baseTitle(const std::string& title)
{
    return test::versionOf(title).first;
}

std::string describeRecords(const std::vector<test::HeldRecord>& records)
{
    std::string text;
    for (const auto& record : records)
        text += "    " + record.uuid + " " + record.title + " @"
            + (record.version ? test::textOf(*record.version) : std::string("?")) + "\n";
    return text;
}

// The seeds kept for the longer run: "SEED DEVICES [FIRST-POINT]" a line,
// after which a '#' starts what was seen.
std::vector<KilledClientsTest::Sequence> keptSeeds(const char* file)
{
    std::vector<KilledClientsTest::Sequence> seeds;
    const char* source = std::getenv("DAYMARK_SOURCE_DIR");
    std::ifstream in(fs::path(source ? source : ".") / "tests" / "interop" / file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        KilledClientsTest::Sequence sequence;
        if (!(words >> sequence.seed >> sequence.devices))
            continue;
        if (unsigned first = 0; words >> first)
            sequence.firstPoint = first;
        seeds.push_back(sequence);
    }
    return seeds;
}

}

std::string KilledClientsTest::runSequence(const Sequence& sequence, int steps, Kills kills)
{
    const unsigned seed = sequence.seed;
    const int deviceCount = sequence.devices;
    const fs::path root = fs::temp_directory_path() / ("daymark-killed-" + std::to_string(::getpid()) + "-" + std::to_string(seed));
    fs::remove_all(root);
    // A sequence tells its own failures from those of the sequences before
    // it.
    const int failedBefore = test::failedParts();
    std::mt19937 random(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    std::map<test::StoreKind, std::string> folders;
    std::vector<Device> devices(static_cast<std::size_t>(deviceCount));
    for (test::StoreKind kind : test::kStoreKinds) {
        const std::string peer = peerOfCase() + test::kindName(kind);
        for (int d = 0; d < deviceCount; ++d) {
            const std::string own = d == 0 ? peer : peer + "d" + std::to_string(d + 1);
            const std::string deviceId = "iph-" + own;
            const std::string folder = server->configure(own, deviceId, 150000, "raw/text/calendar", d == 0 ? "" : peer);
            if (d == 0)
                folders[kind] = folder;
            devices[static_cast<std::size_t>(d)].deviceIds[kind] = deviceId;
        }
    }
    for (int d = 0; d < deviceCount; ++d) {
        auto& device = devices[static_cast<std::size_t>(d)];
        device.name = "d" + std::to_string(d + 1);
        // The homes' databases come from the package the build made.
        device.home = std::make_unique<test::StoreHome>(root / device.name, world().bundlePath());
    }
    std::map<test::StoreKind, Knowledge> serverKnows;
    // Versions are numbered in the order they were typed.
    int typedVersions = 0;
    // Per title of a kind, the versions typed with it.
    std::map<std::pair<test::StoreKind, std::string>, std::vector<int>> versionsOfTitle;
    std::set<int> maybeReplaced, surelyReplaced;
    // The titles each record was seen with, for reverts.
    std::map<std::string, std::vector<std::string>> titlesOfRecord;
    std::string story;
    std::string failure;
    auto fail = [&](const std::string& what) {
        if (failure.empty())
            failure = what;
    };
    double now = 1356055200;
    int typedCount = 0;
    unsigned long long syncs = 0;
    unsigned pointKills = sequence.firstPoint.value_or(seed);
    // A failing sequence run again with its syncs all run to their end
    // (the same draws, the same edits) tells a fault of the kills from one
    // without them.
    const bool withoutKills = std::getenv("DAYMARK_SYNC_WITHOUT_KILLS") != nullptr;

    auto type = [&](Device& device, test::StoreKind kind, const std::string& title) {
        const int id = typedVersions++;
        versionsOfTitle[{ kind, title }].push_back(id);
        device.known[kind].surely.insert(id);
        device.known[kind].maybe.insert(id);
    };
    // The user of `device` replaces (edits or deletes) what it shows as
    // `title`: every version of that text the device knows of.
    auto replace = [&](Device& device, test::StoreKind kind, const std::string& title) {
        for (int id : versionsOfTitle[{ kind, baseTitle(title) }]) {
            if (device.known[kind].maybe.count(id))
                maybeReplaced.insert(id);
            if (device.known[kind].surely.count(id))
                surelyReplaced.insert(id);
        }
    };
    // One two-way sync in a process of its own, killed once it reported
    // `killAfter` items (0: never) or where it stopped at `stopAt`; its exit
    // code, or -1 when killed.
    auto syncOnce = [&](Device& device, test::StoreKind kind, int killAfter,
                        std::optional<test::StopAt> stopAt = std::nullopt) {
        now += 60;
        auto process = test::startStoreSync(*device.home,
            { kind, server->syncURL(), device.deviceIds.at(kind), now, std::uint64_t { seed } * 1000 + ++syncs,
                stopAt });
        int items = 0;
        bool killed = false;
        std::string last;
        for (std::string line = process->readLine(); !line.empty(); line = process->readLine()) {
            if (line.starts_with("item ")) {
                if (++items == killAfter) {
                    process->kill();
                    killed = true;
                    break;
                }
            } else if (line.starts_with("at ")) {
                // It waits there for the kill.
                process->kill();
                killed = true;
                break;
            } else {
                last = line;
            }
        }
        process->wait();
        int code = -1;
        if (killed) {
            // The server holds the session the dead client left open until
            // its own time-out, and runs no other meanwhile: it is ended
            // so, the server left running. It must still answer.
            try {
                server->endSessions();
            } catch (const std::exception& error) {
                fail(std::string("the server after ") + device.name + "'s kill: " + error.what());
            }
            if (std::string unsound = device.home->unsoundFiles(); !unsound.empty())
                fail(device.name + "'s files after a kill:\n" + unsound);
        } else if (last.starts_with("done ")) {
            code = std::stoi(last.substr(5));
        } else {
            fail(device.name + "'s sync process ended without a result" + process->output());
        }
        ++m_syncs;
        m_kills += killed ? 1 : 0;
        if (stopAt)
            ++(killed ? m_killedAt : m_endedBefore)[stopAt->point];
        const bool clean = code == 0;
        Knowledge before = device.known[kind];
        device.known[kind].learn(serverKnows[kind], clean);
        serverKnows[kind].learn(before, clean);
        story += "  " + device.name + " syncs " + test::kindName(kind)
            + (killed && stopAt ? std::string(", killed at ") + test::pointName(stopAt->point) + " "
                        + std::to_string(stopAt->nth)
                    : killed ? ", killed after " + std::to_string(killAfter) + " items"
                             : ": " + std::to_string(code) + " (" + std::to_string(items) + " items)"
                        + (stopAt ? std::string(", ended before ") + test::pointName(stopAt->point) + " "
                                    + std::to_string(stopAt->nth)
                                  : std::string()))
            + "\n";
        for (const auto& record : device.home->records(kind))
            titlesOfRecord[record.uuid].push_back(record.title);
        return code;
    };

    for (int step = 0; step < steps && failure.empty(); ++step) {
        Device& device = devices[static_cast<std::size_t>(pick(deviceCount))];
        const test::StoreKind kind = test::kStoreKinds[pick(2)];
        const std::vector<test::HeldRecord> held = device.home->records(kind);
        const int what = pick(100);
        now += 60;
        if (what < 14 || (what < 52 && held.empty())) {
            const std::string title = device.name + " adds " + std::to_string(++typedCount);
            char uuid[40];
            std::snprintf(uuid, sizeof uuid, "%08X-0000-4000-8000-%012X", seed, typedCount);
            device.home->add(kind, title, uuid, now);
            type(device, kind, title);
            titlesOfRecord[uuid].push_back(title);
            story += "  " + title + " (" + test::kindName(kind) + " " + uuid + ")\n";
        } else if (what < 42) {
            const test::HeldRecord& record = held[static_cast<std::size_t>(pick(static_cast<int>(held.size())))];
            std::string title = device.name + " edits " + std::to_string(++typedCount);
            const int how = pick(100);
            std::vector<std::string> before;
            for (const auto& earlier : titlesOfRecord[record.uuid]) {
                if (earlier != record.title && std::find(before.begin(), before.end(), earlier) == before.end())
                    before.push_back(earlier);
            }
            if (how < 20 && !before.empty())
                title = before[static_cast<std::size_t>(pick(static_cast<int>(before.size())))];
            else if (how < 32)
                title = record.title;
            replace(device, kind, record.title);
            device.home->edit(kind, record.uuid, title, now);
            type(device, kind, title);
            titlesOfRecord[record.uuid].push_back(title);
            story += "  " + device.name + " types " + title + " over " + record.title + " (" + record.uuid + ")\n";
        } else if (what < 52) {
            const test::HeldRecord& record = held[static_cast<std::size_t>(pick(static_cast<int>(held.size())))];
            replace(device, kind, record.title);
            device.home->remove(kind, record.uuid, now);
            story += "  " + device.name + " deletes " + record.title + " (" + record.uuid + ")\n";
        } else if (kills == Kills::AfterItems) {
            const int killAfter = pick(100) < 50 ? 1 + pick(2) : 0;
            syncOnce(device, kind, withoutKills ? 0 : killAfter);
        } else if (pick(100) < 50) {
            // The points in turn, from one the seed picks, a point the
            // sync ended before tried again next: a few sequences stop at
            // each of them. The message or commit a point is counted on is
            // drawn.
            const test::SessionPoint point
                = test::kSessionPoints[pointKills % std::size(test::kSessionPoints)];
            const bool counted = point == test::SessionPoint::AnswerUnread
                || point == test::SessionPoint::BeforeCommit || point == test::SessionPoint::AfterCommit;
            const test::StopAt stopAt { point, counted ? 1 + pick(4) : 1 };
            if (withoutKills)
                syncOnce(device, kind, 0);
            else if (syncOnce(device, kind, 0, stopAt) == -1)
                ++pointKills;
        } else {
            syncOnce(device, kind, 0);
        }
        if (test::failedParts() > failedBefore)
            fail("a step failed");
    }
    // Two rounds: every device syncs each kind once, to the end.
    for (int round = 1; round <= 2 && failure.empty(); ++round) {
        story += "  round " + std::to_string(round) + "\n";
        for (auto& device : devices) {
            for (test::StoreKind kind : test::kStoreKinds) {
                if (int code = syncOnce(device, kind, 0); code != 0)
                    fail(device.name + "'s sync of " + test::kindName(kind) + " in round " + std::to_string(round)
                        + " ended with " + std::to_string(code));
            }
        }
    }
    for (test::StoreKind kind : test::kStoreKinds) {
        if (!failure.empty())
            break;
        std::vector<test::HeldRecord> onServer;
        for (const auto& entry : fs::directory_iterator(folders[kind])) {
            if (!entry.is_regular_file() || entry.path().filename().string().front() == '.')
                continue;
            auto record = test::recordOfServerItem(kind, test::fileText(entry.path()));
            if (!record)
                fail("the server's item " + entry.path().filename().string() + " holds no record");
            else
                onServer.push_back(*record);
        }
        std::sort(onServer.begin(), onServer.end());
        m_recordsAtTheEnd += static_cast<int>(onServer.size());
        std::vector<std::pair<std::string, std::vector<test::HeldRecord>>> sides { { "the server", onServer } };
        for (auto& device : devices) {
            auto held = device.home->records(kind);
            std::sort(held.begin(), held.end());
            if (held != onServer)
                fail(device.name + " and the server differ\n  "
                    + device.name + ":\n" + describeRecords(held) + "  the server:\n" + describeRecords(onServer));
            sides.emplace_back(device.name, std::move(held));
        }
        // Keyed by the versions' ids: every version any side knows was
        // made from (an item's history, an item cache's entries) is no
        // longer live.
        std::set<test::SeenId> madeFrom;
        for (const auto& record : onServer)
            madeFrom.insert(record.madeFrom.begin(), record.madeFrom.end());
        for (auto& device : devices) {
            for (const auto& [id, history] : device.home->knownVersions(kind))
                madeFrom.insert(history.begin(), history.end());
        }
        for (const auto& [side, records] : sides) {
            // Every row holds a version of its own: none without an id, none
            // twice, none another version was made from.
            std::map<test::SeenId, int> heldTimes;
            for (const auto& record : records) {
                if (!record.version) {
                    fail(side + " holds " + record.uuid + " " + record.title + " without a version it tells");
                    continue;
                }
                if (++heldTimes[*record.version] == 2)
                    fail(side + " holds version " + test::textOf(*record.version) + " (" + record.title + ") twice");
                if (madeFrom.count(*record.version))
                    fail(side + " holds " + record.title + " at " + test::textOf(*record.version)
                        + ", a version another was made from");
            }
        }
        for (const auto& [side, records] : sides) {
            std::map<std::string, int> times;
            std::set<std::string> uuids;
            for (const auto& record : records) {
                if (!uuids.insert(record.uuid).second)
                    fail(side + " holds " + record.uuid + " twice");
                const std::string base = baseTitle(record.title);
                if (!versionsOfTitle.count({ kind, base }))
                    fail(side + " holds " + record.title + ", which nobody typed");
                ++times[base];
            }
            for (const auto& [key, ids] : versionsOfTitle) {
                if (key.first != kind)
                    continue;
                const auto live = std::count_if(ids.begin(), ids.end(), [&](int id) { return !maybeReplaced.count(id); });
                const auto mayBeLive
                    = std::count_if(ids.begin(), ids.end(), [&](int id) { return !surelyReplaced.count(id); });
                const int held = times.count(key.second) ? times[key.second] : 0;
                if (live > 0 && held == 0)
                    fail(side + " lost " + key.second + ", which nobody replaced");
                if (held > mayBeLive)
                    fail(side + " holds " + key.second + " " + std::to_string(held) + " times, with "
                        + std::to_string(mayBeLive) + " of its versions not replaced by a user who saw them");
            }
        }
        if (!failure.empty())
            failure = std::string(test::kindName(kind)) + ": " + failure;
    }
    m_versions += typedVersions;
    // A sequence looked into tells its steps.
    if (std::getenv("DAYMARK_SYNC_STORY"))
        std::printf("seed %u, %d devices:\n%s", seed, deviceCount, story.c_str());
    if (failure.empty() && test::failedParts() == failedBefore) {
        std::error_code error;
        fs::remove_all(root, error);
        return {};
    }
    return (failure.empty() ? "a step failed" : failure) + "\n(the homes are kept in " + root.string()
        + ")\nsteps:\n" + story;
}

void KilledClientsTest::runSequences(std::vector<Sequence> seeds, const char* keptIn, Kills kills)
{
    if (const char* count = std::getenv("DAYMARK_SYNC_SEQUENCES")) {
        seeds = keptSeeds(keptIn);
        const char* first = std::getenv("DAYMARK_SYNC_SEED");
        unsigned seed = first ? static_cast<unsigned>(std::strtoul(first, nullptr, 10)) : 5000u;
        for (int i = 0; i < std::atoi(count); ++i, ++seed)
            seeds.push_back({ seed, 2 + static_cast<int>(seed % 2) });
    }
    int failed = 0;
    for (const Sequence& sequence : seeds) {
        const std::string failure = runSequence(sequence, 24, kills);
        if (failure.empty())
            continue;
        ++failed;
        const std::string first = sequence.firstPoint ? " " + std::to_string(*sequence.firstPoint) : "";
        ADD_FAILURE() << "seed " << sequence.seed << ", " << sequence.devices << " devices"
                      << (first.empty() ? "" : ", first point" + first) << ": " << failure;
        std::printf("[ property ] failing seed %u %d%s\n", sequence.seed, sequence.devices, first.c_str());
    }
    std::printf("[ property ] %zu sequences of killed clients, %d failed: %d syncs, %d of them killed, %d versions "
                "typed, %d records on the server at the ends\n",
        seeds.size(), failed, m_syncs, m_kills, m_versions, m_recordsAtTheEnd);
    for (test::SessionPoint point : test::kSessionPoints) {
        if (kills == Kills::AtPoints)
            std::printf("[ property ]   %s: %d killed there, %d ended before it\n", test::pointName(point),
                m_killedAt[point], m_endedBefore[point]);
    }
}

TEST_F(KilledClientsTest, ClientsKilledMidSyncAgreeWithinTwoRoundsAndLoseNothing)
{
    if (!server)
        return;
    // Sequences that pass today, of two and three devices.
    runSequences({ { 1, 2 }, { 3, 3 } }, "sync_kill_seeds.txt", Kills::AfterItems);
}

TEST_F(KilledClientsTest, ClientsKilledAtEveryPointOfASessionAgreeWithinTwoRoundsAndLoseNothing)
{
    if (!server)
        return;
    // Sequences that pass today, of two and three devices, which between
    // them kill a sync at every point.
    runSequences({ { 1, 2, 0 }, { 3, 3, 3 } }, "sync_kill_point_seeds.txt", Kills::AtPoints);
    if (std::getenv("DAYMARK_SYNC_SEQUENCES"))
        return;
    for (test::SessionPoint point : test::kSessionPoints)
        EXPECT_GT(m_killedAt[point], 0) << "no sync was killed at " << test::pointName(point);
}

}
}
