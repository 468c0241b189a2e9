#pragma once

// A property of the sync over several devices of one account: random
// sequences of edits, additions, deletions and syncs of every mode, some
// killed at a random step, then every device syncs until nothing moves, and
// the sides are checked against what the users typed. The devices run the
// application's schedule source over stores of their own; the server is
// whatever the test gives (the project's fake, or the packaged SyncEvolution).

#include "tests/support/PackageFolder.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncManagerConfig.h"
#include "platform/syncml/SyncMLLog.h"
#include "sync/StoreSyncSource.h"
#include "tests/support/TestWorld.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace daymark::test {

// Records by uuid: their titles (a side holding one uuid twice shows it
// twice).
using Records = std::multimap<std::string, std::string>;

// The end of a uuid, which tells the records of one sequence apart (they
// begin with its seed).
inline std::string uuidEnd(const std::string& uuid)
{
    return uuid.size() > 6 ? uuid.substr(uuid.size() - 6) : uuid;
}

// A source whose process can be killed at any step of a session: each item
// applied, each server status, each commit of what the session learned and
// the session's end count as a step. From the kill on, nothing more reaches
// the disk (the item cache's open transaction is dropped with the source,
// as the dead process's would be) and the session is aborted before
// anything more goes to the server.
template <class Base> class Killable : public Base {
public:
    Killable(const std::string& name, SyncSourceConfig* config, SyncManagerConfig& kit, int killAtStep)
        : Base(name, config)
        , m_kit(kit)
        , m_stepsLeft(killAtStep)
    {
    }

    bool killed() const { return m_killed; }

    int insertItem(SyncItem& item) override { return step() ? 500 : Base::insertItem(item); }
    int modifyItem(SyncItem& item) override { return step() ? 500 : Base::modifyItem(item); }
    int removeItem(SyncItem& item) override { return step() ? 500 : Base::removeItem(item); }
    void serverItemStatus(const std::string& key, int status, const std::string& command) override
    {
        if (!step())
            Base::serverItemStatus(key, status, command);
    }
    void checkpoint() override
    {
        if (!step())
            Base::checkpoint();
    }
    int endSync() override { return step() ? 1 : Base::endSync(); }

private:
    // Whether the process is dead by this step.
    bool step()
    {
        if (!m_killed && m_stepsLeft > 0 && --m_stepsLeft == 0) {
            m_killed = true;
            m_kit.setToAbort(true);
        }
        return m_killed;
    }

    SyncManagerConfig& m_kit;
    int m_stepsLeft;
    bool m_killed { false };
};

// One device of the account: a home of its own (its database, its item
// cache) and its kit configuration, which the test sets up (server, device
// id, source), with the schedule source `Source` under `sourceName`.
class Device {
public:
    using Configure = std::function<void(SyncManagerConfig&)>;
    using MakeSource = std::function<std::unique_ptr<CacheSyncSource>(SyncManagerConfig&, int killAtStep)>;

    Device(const std::string& package, std::string name, const std::string& sourceName, const Configure& configure,
        MakeSource makeSource)
        : m_world(TestWorldOptions { .bundle = package })
        , m_name(std::move(name))
        , m_sourceName(sourceName)
        , m_makeSource(std::move(makeSource))
    {
        configure(m_config);
        // The kit's log of every device, in one file of that folder, in
        // order, for a seed looked into.
        if (const char* log = std::getenv("DAYMARK_SYNC_PROPERTY_LOG")) {
            Use use(*this);
            SyncMLLog::instance().setLogPath(log);
            SyncMLLog::instance().setLogName("sync-property.log");
            SyncMLLog::instance().setLevel(LogLevel::Debug);
        }
    }

    const std::string& name() const { return m_name; }
    // The tags of the items this device makes on the server come from that
    // seed, so that a sequence replays.
    void seedItemTags(std::uint64_t seed) { m_itemTags.seed(seed); }

    // A new schedule of that uuid (the sequence makes them from its seed,
    // so that a seed runs the same way every time).
    std::string add(const std::string& title, const std::string& uuid)
    {
        Use use(*this);
        auto s = std::make_shared<Schedule>();
        s->uuid = uuid;
        s->title = title;
        s->calendarId = 1;
        s->startTime = NSDate::dateWithTimeIntervalSince1970(1356055200);
        s->created = NSDate::date();
        s->modified = s->created;
        // Stored as new ("N") under the given uuid.
        EXPECT_TRUE(manager().syncSchedule(*s, "N"));
        return s->uuid.value_or("");
    }
    void edit(const std::string& uuid, const std::string& title)
    {
        Use use(*this);
        auto s = manager().findScheduleByUUID(uuid);
        ASSERT_TRUE(s) << uuid;
        s->title = title;
        ASSERT_TRUE(manager().updateSchedule(*s));
    }
    void remove(const std::string& uuid)
    {
        Use use(*this);
        auto s = manager().findScheduleByUUID(uuid);
        ASSERT_TRUE(s) << uuid;
        ASSERT_TRUE(manager().removeSchedule(s->ID));
    }
    // The schedules the user sees.
    Records records()
    {
        Use use(*this);
        Records result;
        manager().dbManager.inDatabase([&](SqliteDatabase& db) {
            auto rows = db.executeQuery(
                "SELECT uuid, title FROM schedule WHERE sync_state IS NULL OR sync_state != 'D' ORDER BY id");
            while (rows.next())
                result.emplace(rows.stringForColumn("uuid"), rows.stringForColumn("title"));
        });
        return result;
    }

    // Its rows as the kit's log shows them, and a line of text in that log
    // (a seed looked into).
    std::string rows()
    {
        Use use(*this);
        std::ostringstream text;
        manager().dbManager.inDatabase([&](SqliteDatabase& db) {
            auto rows = db.executeQuery("SELECT id, uuid, title, sync_state FROM schedule ORDER BY id");
            while (rows.next())
                text << "  " << rows.intForColumn("id") << " " << uuidEnd(rows.stringForColumn("uuid")) << " "
                     << rows.stringForColumn("title") << " " << rows.stringForColumn("sync_state") << "\n";
        });
        return text.str();
    }
    void note(const std::string& text)
    {
        Use use(*this);
        SyncMLLog::instance().info("%s", text.c_str());
    }

    struct Outcome {
        int code { 0 };
        bool killed { false };
        int exchanged { 0 };
    };
    // The server's address from now on (a server started again).
    void setSyncURL(const std::string& url) { m_config.getAccessConfig().setSyncURL(url); }

    // One sync asking for `mode` (SYNC_NONE: the configured one), killed at
    // that step of the session (0: never).
    Outcome sync(int mode, int killAtStep)
    {
        Use use(*this);
        SyncMLLog::instance().info("==== %s syncs (mode %d, kill at step %d)", m_name.c_str(), mode, killAtStep);
        std::unique_ptr<CacheSyncSource> source = m_makeSource(m_config, killAtStep);
        source->setPreferredSyncMode(mode);
        if (auto* store = dynamic_cast<StoreSyncSource*>(source.get()))
            store->setItemTagSource([this] { return m_itemTags(); });
        Outcome outcome;
        outcome.code = m_client.sync(m_config, std::vector<CacheSyncSource*> { source.get() });
        outcome.killed = m_config.isToAbort();
        m_config.setToAbort(false);
        if (const SyncSourceReport* report = m_client.getSyncReport()->getSyncSourceReport(m_sourceName)) {
            for (const char* target : { "Client", "Server" }) {
                for (const char* command : { "Add", "Replace", "Delete" })
                    outcome.exchanged += report->getItemReportCount(target, command);
            }
        }
        return outcome;
    }

private:
    // The device's world is the installed one while it is used.
    class Use {
    public:
        explicit Use(Device& device)
            : m_previous(&World::current())
        {
            World::install(&device.m_world.world());
            device.m_world.clock().advance(1);
        }
        ~Use() { World::install(m_previous); }

    private:
        World* m_previous;
    };

    CalendarManager& manager() { return CalendarManager::defaultManager(); }

    TestWorld m_world;
    std::string m_name;
    std::string m_sourceName;
    MakeSource m_makeSource;
    SyncManagerConfig m_config;
    SyncClient m_client;
    std::mt19937_64 m_itemTags;
};

// The typed version a title is, or a conflict copy of (its marks taken off);
// how many marks it carries.
inline std::pair<std::string, int> versionOf(std::string title)
{
    const std::string mark = kConflictCopyMark;
    int marks = 0;
    while (title.size() >= mark.size() && title.compare(title.size() - mark.size(), mark.size(), mark) == 0) {
        title.resize(title.size() - mark.size());
        ++marks;
    }
    return { title, marks };
}

inline std::string describe(const Records& records)
{
    std::ostringstream text;
    for (const auto& [uuid, title] : records)
        text << "  " << uuidEnd(uuid) << " " << title << "\n";
    return text.str();
}

// One sequence of the property.
struct ConvergenceRun {
    int devices { 2 };
    unsigned seed { 1 };
    int steps { 40 };
    // Whether the server keeps both sides of a conflict: then every version
    // nobody edited over or deleted must survive. A server that settles a
    // conflict one way drops the loser, which no client can bring back.
    bool serverKeepsBoth { false };
    // Whether the server is to be asked for refreshes from it.
    bool refreshes { true };
    std::function<std::unique_ptr<Device>(int number)> makeDevice;
    std::function<Records()> serverRecords;
    // The server's items with each device's key of them, for the log of a
    // seed looked into.
    std::function<std::string()> serverItems;
    // Called after a session killed part-way, when set: a server that holds
    // the session the dead client left open (until its own timeout, minutes
    // later, every other session waiting behind it) is restarted, as that
    // timeout would end it. It returns the server's URL from then on.
    std::function<std::string()> afterKill;
    // When set, counts the sequences by the rounds their sides took to
    // settle (13 for sides that never did), for the run's summary.
    std::map<int, int>* roundsTaken { nullptr };
};

// Runs the sequence, checking the rules; false when one failed.
inline bool checkConvergence(const ConvergenceRun& run)
{
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < run.devices; ++i) {
        devices.push_back(run.makeDevice(i + 1));
        devices.back()->seedItemTags(std::uint64_t { run.seed } * 16 + static_cast<std::uint64_t>(i));
    }
    std::mt19937 random(run.seed);
    auto pick = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    // Failures so far in the test, so that this sequence's own are told.
    auto failures = [] {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    };
    const int failedBefore = failures();
    // With DAYMARK_SYNC_PROPERTY_LOG, every sync's log ends with what the
    // sides hold then.
    const bool logged = std::getenv("DAYMARK_SYNC_PROPERTY_LOG") != nullptr;
    auto logSides = [&](Device& device) {
        if (logged)
            device.note("---- " + device.name() + " holds\n" + device.rows()
                + "---- the server holds\n" + (run.serverItems ? run.serverItems() : describe(run.serverRecords())));
    };

    // What the users did: every version typed (title -> record), the
    // versions an edit or a deletion took away (the version the user saw
    // then), the records deleted, and every record any device held.
    std::map<std::string, std::string> typed;
    std::set<std::string> superseded, deletedVersions, deletedRecords, seenRecords;
    std::ostringstream story;
    int counter = 0;
    for (int step = 0; step < run.steps; ++step) {
        const int d = pick(run.devices);
        Device& device = *devices[static_cast<std::size_t>(d)];
        Records held = device.records();
        const std::size_t told = story.str().size();
        const int what = pick(100);
        if (what < 15 || held.empty()) {
            const std::string title = device.name() + " adds " + std::to_string(++counter);
            char uuid[40];
            std::snprintf(uuid, sizeof uuid, "%08X-0000-4000-8000-%012X", run.seed, counter);
            typed[title] = device.add(title, uuid);
            story << "  " << title << "\n";
        } else if (what < 45) {
            auto it = std::next(held.begin(), pick(static_cast<int>(held.size())));
            const std::string title = device.name() + " edits " + std::to_string(++counter);
            superseded.insert(versionOf(it->second).first);
            typed[title] = it->first;
            device.edit(it->first, title);
            story << "  " << title << " (was " << it->second << ")\n";
        } else if (what < 52) {
            auto it = std::next(held.begin(), pick(static_cast<int>(held.size())));
            deletedVersions.insert(versionOf(it->second).first);
            deletedRecords.insert(it->first);
            device.remove(it->first);
            story << "  " << device.name() << " deletes " << it->second << "\n";
        } else {
            const int kind = pick(100);
            const int mode = kind < 8 ? SYNC_SLOW : kind < 14 && run.refreshes ? SYNC_REFRESH_FROM_SERVER : SYNC_NONE;
            const int killAt = pick(100) < 35 ? 1 + pick(40) : 0;
            Device::Outcome outcome = device.sync(mode, killAt);
            if (outcome.killed && run.afterKill) {
                const std::string url = run.afterKill();
                for (auto& each : devices)
                    each->setSyncURL(url);
            }
            story << "  " << device.name() << " syncs "
                  << (mode == SYNC_SLOW          ? "slow"
                             : mode == SYNC_NONE ? "two-way"
                                                 : "refresh from the server")
                  << (outcome.killed ? ", killed at step " + std::to_string(killAt) : "") << ": " << outcome.code
                  << "\n";
        }
        if (logged && story.str().size() > told && story.str().find(" syncs ", told) == std::string::npos)
            device.note("**** " + story.str().substr(told));
        if (logged && story.str().find(" syncs ", told) != std::string::npos)
            logSides(device);
        for (const auto& [uuid, title] : device.records())
            seenRecords.insert(uuid);
    }

    // Every device syncs until a whole round moves nothing.
    bool settled = false;
    int rounds = 0;
    for (int round = 0; round < 12 && !settled; ++round) {
        settled = true;
        ++rounds;
        for (auto& device : devices) {
            Device::Outcome outcome = device->sync(SYNC_NONE, 0);
            EXPECT_EQ(outcome.code, 0) << device->name() << " in round " << round << "\n" << story.str();
            settled = settled && outcome.exchanged == 0;
            logSides(*device);
            if (outcome.exchanged != 0)
                story << "  (round " << round + 1 << ": " << device->name() << " exchanges " << outcome.exchanged
                      << " items)\n";
        }
    }
    // The last round is the one that moved nothing.
    if (run.roundsTaken)
        ++(*run.roundsTaken)[settled ? rounds - 1 : 13];
    const Records onServer = run.serverRecords();
    EXPECT_TRUE(settled) << "the sides still exchange items\n" << story.str();

    // 1. Every side holds the same records, each once.
    std::set<std::string> serverUuids;
    for (const auto& [uuid, title] : onServer)
        EXPECT_TRUE(serverUuids.insert(uuid).second) << "the server holds " << title << " twice";
    for (auto& device : devices) {
        const Records here = device->records();
        EXPECT_EQ(here, onServer) << device->name() << " and the server differ\n"
                                  << device->name() << ":\n"
                                  << describe(here) << "server:\n"
                                  << describe(onServer) << "steps:\n"
                                  << story.str();
    }
    // 2, 3. A typed version is on a side at most once, as the record or as
    // one copy; with a server that keeps both sides of a conflict, every
    // version nobody edited over or deleted is there.
    std::map<std::string, int> versions;
    for (const auto& [uuid, title] : onServer) {
        auto [version, marks] = versionOf(title);
        EXPECT_LE(marks, 1) << title << " is a copy of a copy";
        EXPECT_TRUE(typed.count(version)) << title << " was never typed";
        ++versions[version];
    }
    for (const auto& [version, times] : versions)
        EXPECT_EQ(times, 1) << version << " is there " << times << " times\n" << describe(onServer) << story.str();
    if (run.serverKeepsBoth) {
        for (const auto& [version, uuid] : typed) {
            if (superseded.count(version) || deletedVersions.count(version) || deletedRecords.count(uuid))
                continue;
            EXPECT_EQ(versions.count(version), 1u) << version << " was lost\n" << story.str();
        }
    }
    // 4. A record goes only when a user deleted it.
    for (const auto& uuid : seenRecords) {
        EXPECT_TRUE(deletedRecords.count(uuid) || serverUuids.count(uuid))
            << "record " << uuid << " went though nobody deleted it\n"
            << story.str();
    }
    // The devices' worlds go in the order they came.
    while (!devices.empty())
        devices.pop_back();
    return failures() == failedBefore;
}

// The sequences to run: the fixed ones given, or, when
// DAYMARK_SYNC_PROPERTY_SEQUENCES is set (the longer run outside CI), that
// many from the seed DAYMARK_SYNC_PROPERTY_SEED (1000 unless set) on.
inline std::vector<unsigned> propertySeeds(std::vector<unsigned> fixed)
{
    const char* count = std::getenv("DAYMARK_SYNC_PROPERTY_SEQUENCES");
    if (!count)
        return fixed;
    const char* first = std::getenv("DAYMARK_SYNC_PROPERTY_SEED");
    unsigned seed = first ? static_cast<unsigned>(std::strtoul(first, nullptr, 10)) : 1000u;
    std::vector<unsigned> seeds;
    for (int i = 0; i < std::atoi(count); ++i)
        seeds.push_back(seed++);
    return seeds;
}

}
