// The server's replies to a running sync session: the input holds the
// replies to the session's messages one after the other (cut at "\n----\n"),
// and the session handles them as it handles the server's: statuses,
// alerts and their modes, slow syncs, the server's items applied through
// the application's four sources into a store of their own, maps. Each
// input runs in a world of its own, so nothing one stored is seen by the next.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/World.h"
#include "platform/syncml/SyncManagerConfig.h"
#include "platform/syncml/SyncSession.h"
#include "sync/BirthdaySyncSource.h"
#include "sync/CalendarSyncSource.h"
#include "sync/ScheduleSyncSource.h"
#include "sync/TodoSyncSource.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace daymark;

constexpr const char* kSources[] = { "calendarDaymark", "Daymark", "noteDaymark", "birth" };
// No session of these sources needs more messages; the rest of the input
// is one reply.
constexpr std::size_t kMostReplies = 8;

// Answers each message with the next reply of the input; when they have
// run out, as a server that stopped answering.
class LoopbackChannel : public SyncMLChannel {
public:
    LoopbackChannel(std::vector<std::string_view> replies, std::size_t& asked)
        : m_replies(std::move(replies))
        , m_asked(asked)
    {
    }

    const std::string& getURL() const override { return m_url; }
    void setURL(std::string url) override { m_url = std::move(url); }
    void setMaxReplyBytes(std::size_t bytes) override { m_maxReplyBytes = bytes; }
    std::unique_ptr<GzipStream> startMessage() const override { return nullptr; }

    int sendMessage(const std::string&, std::string& reply, const std::atomic<bool>*, GzipStream*) override
    {
        if (m_asked++ >= m_replies.size())
            return ERR_SERVER_ERROR;
        std::string_view next = m_replies[m_asked - 1];
        // The transport refuses a reply larger than the client announced.
        if (m_maxReplyBytes > 0 && next.size() > m_maxReplyBytes)
            return ERR_SERVER_ERROR;
        reply.assign(next);
        return 0;
    }

private:
    std::vector<std::string_view> m_replies;
    std::size_t& m_asked;
    std::string m_url { "http://127.0.0.1:9/ds" };
    std::size_t m_maxReplyBytes { 0 };
};

// A fresh home per input, removed after it; in memory where the system
// has such a folder, as the stores commit on every write.
std::string makeFolder(const char* prefix)
{
    for (const std::filesystem::path& root : { std::filesystem::path("/dev/shm"), std::filesystem::temp_directory_path() }) {
        std::string pattern = (root / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            return pattern;
    }
    std::abort();
}

World::Settings settingsAt(const std::string& home)
{
    World::Settings settings;
    settings.home = home;
    settings.bundle = World::current().bundlePath();
    settings.timeZone = "Asia/Shanghai";
    settings.locale = "zh_CN";
    settings.clock = std::make_shared<VirtualClock>(1356055200.0);
    return settings;
}

void configure(SyncManagerConfig& config);

// The package's shipped tables (lunar days, almanac, contacts) that the
// stores copy into Caches when they first open, tens of megabytes: copied
// once into a home of their own, and linked into each fresh home. The
// user's own stores (Documents, the item caches) start empty every time.
const std::string& shippedCaches()
{
    static const std::string folder = [] {
        static std::string root = makeFolder("daymark-fuzz-shipped");
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(root, error);
        });
        {
            ScopedWorld world(settingsAt(root));
            SyncManagerConfig config;
            configure(config);
            CalendarSyncSource calendars("calendarDaymark", config.getSyncSourceConfig("calendarDaymark"));
            ScheduleSyncSource schedules("Daymark", config.getSyncSourceConfig("Daymark"));
            TodoSyncSource notes("noteDaymark", config.getSyncSourceConfig("noteDaymark"));
            BirthdaySyncSource birthdays("birth", config.getSyncSourceConfig("birth"));
        }
        return root + "/Library/Caches";
    }();
    return folder;
}

class FreshWorld {
public:
    FreshWorld()
    {
        namespace fs = std::filesystem;
        const std::string& shipped = shippedCaches();
        m_home = makeFolder("daymark-fuzz-session");
        const fs::path caches = fs::path(m_home) / "Library" / "Caches";
        fs::create_directories(caches);
        for (const fs::path& folder : { fs::path(m_home) / "Library", caches })
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        for (const char* name : { "lunar_solar.sqlite", "common.sqlite", "contacts.sqlite" }) {
            std::error_code error;
            fs::create_hard_link(fs::path(shipped) / name, caches / name, error);
        }
        m_world = std::make_unique<ScopedWorld>(settingsAt(m_home));
    }
    ~FreshWorld()
    {
        m_world.reset();
        std::error_code error;
        std::filesystem::remove_all(m_home, error);
    }

private:
    std::string m_home;
    std::unique_ptr<ScopedWorld> m_world;
};

void configure(SyncManagerConfig& config)
{
    AccessConfig access;
    access.setSyncURL("http://127.0.0.1:9/ds");
    access.setUsername("1001");
    access.setPassword("secret");
    config.setAccessConfig(access);
    DeviceConfig device;
    device.setDevID("iph-fuzz");
    config.setDeviceConfig(device);
    for (const char* name : kSources) {
        SyncSourceConfig source;
        source.setName(name);
        source.setURI(name);
        source.setType("text/protobuf");
        source.setEncoding("b64");
        source.setVersion("1.0");
        source.setSync("two-way");
        config.setSyncSourceConfig(source);
    }
}

}

DAYMARK_FUZZ_TARGET(syncml_session)
{
    std::vector<std::string_view> replies = fuzz::partsOf(fuzz::textOf(data, size), kMostReplies);
    FreshWorld world;
    SyncManagerConfig config;
    configure(config);
    CalendarSyncSource calendars(kSources[0], config.getSyncSourceConfig(kSources[0]));
    ScheduleSyncSource schedules(kSources[1], config.getSyncSourceConfig(kSources[1]));
    TodoSyncSource notes(kSources[2], config.getSyncSourceConfig(kSources[2]));
    BirthdaySyncSource birthdays(kSources[3], config.getSyncSourceConfig(kSources[3]));
    std::size_t asked = 0;
    SyncReport report;
    SyncSession session(config, { &calendars, &schedules, &notes, &birthdays }, report,
        std::make_unique<LoopbackChannel>(replies, asked));
    const int code = session.run();
    // A session the server stopped answering broke off: no source may act
    // as if it came through.
    if (asked > replies.size()) {
        fuzz::fuzzCheck(code != 0, "a session without its replies fails");
        for (const char* name : kSources)
            fuzz::fuzzCheck(config.getSyncSourceConfig(name)->getLast() == 0, "a broken-off session moves no anchor");
    }
}
