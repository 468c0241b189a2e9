#pragma once

// A property of the sync over several devices of one account: random
// sequences of edits, additions, deletions and syncs of every mode, some
// killed at a random step, then every device syncs until nothing moves, and
// the sides are checked against what the users typed. The devices run the
// application's source of one kind (schedules, calendars, notes or
// birthdays) over stores of their own; the server is whatever the test
// gives (the project's fake, or the packaged SyncEvolution).

#include "Library/CalendarLib/CalendarManager.h"
#include "notes/NoteManager.h"
#include "plugins/data/PluginDataManager.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"
#include "platform/syncml/SyncManagerConfig.h"
#include "sync/StoreSyncSource.h"
#include "tests/support/PackageFolder.h"
#include "tests/support/TestWorld.h"
#include "tests/sync/SeenVersions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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
// id, source), with the source the test makes under `sourceName`.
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

    // The kind of records the device's source syncs: schedules unless set
    // (the item cache's table then set to match).
    enum class Kind { Schedules, Calendars, Notes, Birthdays };
    void setKind(Kind kind)
    {
        m_kind = kind;
        m_cacheTable = kind == Kind::Notes ? "todo"
            : kind == Kind::Birthdays     ? "birthday"
            : kind == Kind::Calendars     ? "calendar"
                                          : "schedule";
    }

    // A new record of that uuid (the sequence makes them from its seed,
    // so that a seed runs the same way every time).
    std::string add(const std::string& title, const std::string& uuid)
    {
        Use use(*this);
        if (m_kind == Kind::Calendars) {
            // As the calendar's editor makes one (new, "N"), then given
            // the sequence's uuid.
            Calendar calendar;
            calendar.title = title;
            EXPECT_TRUE(manager().createCalendar(calendar)) << title;
            manager().dbManager.inDatabase([&](SqliteDatabase& db) {
                EXPECT_TRUE(db.executeUpdate("UPDATE calendar SET uuid = ? WHERE id = ?",
                    { uuid, static_cast<std::int64_t>(calendar.ID) }));
            });
            return uuid;
        }
        if (m_kind == Kind::Notes) {
            Note note;
            note.title = title;
            EXPECT_TRUE(NoteManager().createNote(note)) << title;
            const std::string drawn = note.uuid.value_or("");
            manager().dbManager.inDatabase([&](SqliteDatabase& db) {
                EXPECT_TRUE(db.executeUpdate("UPDATE note SET uuid = ? WHERE uuid = ?", { uuid, drawn }));
            });
            return uuid;
        }
        if (m_kind == Kind::Birthdays) {
            Birthday birthday;
            birthday.name = title;
            birthday.uuid = uuid;
            birthday.birthdayDateTime = NSDate::dateWithTimeIntervalSince1970(631152000);
            birthday.syncState = "N";
            EXPECT_TRUE(PluginDataManager::defaultManager().createBirthday(birthday)) << title;
            return uuid;
        }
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
        if (m_kind == Kind::Calendars) {
            auto calendar = manager().findCalendar(static_cast<std::uint64_t>(liveRow(uuid)));
            ASSERT_TRUE(calendar) << uuid;
            calendar->title = title;
            ASSERT_TRUE(manager().updateCalendar(*calendar)) << title;
            return;
        }
        if (m_kind == Kind::Notes) {
            NoteManager notes;
            auto note = notes.findNote(liveRow(uuid));
            ASSERT_TRUE(note) << uuid;
            note->title = title;
            ASSERT_TRUE(notes.updateNote(*note)) << title;
            return;
        }
        if (m_kind == Kind::Birthdays) {
            // As the birthday's editor saves it: a row never sent stays new.
            auto& birthdays = PluginDataManager::defaultManager();
            auto birthday = birthdays.findFullBirthdayById(static_cast<std::uint64_t>(liveRow(uuid)));
            ASSERT_TRUE(birthday) << uuid;
            birthday->name = title;
            if (birthday->syncState != std::optional<std::string>("N"))
                birthday->syncState = "U";
            ASSERT_TRUE(birthdays.updateBirthday(*birthday)) << title;
            return;
        }
        auto s = manager().findScheduleByUUID(uuid);
        ASSERT_TRUE(s) << uuid;
        s->title = title;
        ASSERT_TRUE(manager().updateSchedule(*s));
    }
    void remove(const std::string& uuid)
    {
        Use use(*this);
        if (m_kind == Kind::Calendars) {
            const std::int64_t row = liveRow(uuid);
            ASSERT_NE(row, 0) << uuid;
            ASSERT_TRUE(manager().removeCalendar(static_cast<std::uint64_t>(row))) << uuid;
            return;
        }
        if (m_kind == Kind::Notes) {
            const std::int64_t row = liveRow(uuid);
            ASSERT_NE(row, 0) << uuid;
            ASSERT_TRUE(NoteManager().removeNote(static_cast<std::uint64_t>(row))) << uuid;
            return;
        }
        if (m_kind == Kind::Birthdays) {
            const std::int64_t row = liveRow(uuid);
            ASSERT_NE(row, 0) << uuid;
            ASSERT_TRUE(PluginDataManager::defaultManager().removeBirthdayById(static_cast<std::uint64_t>(row)))
                << uuid;
            return;
        }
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

    // The rows the user sees, with their ids (the keys their items go
    // under).
    struct Row {
        std::int64_t id { 0 };
        std::string uuid;
        std::string title;
    };
    std::vector<Row> heldRows()
    {
        Use use(*this);
        std::vector<Row> result;
        inDatabase([&](SqliteDatabase& db) {
            auto rows = db.executeQuery(std::string("SELECT id, uuid, ") + titleColumn() + " AS title FROM " + table()
                + " WHERE sync_state IS NULL OR sync_state != 'D' ORDER BY id");
            while (rows.next())
                result.push_back(
                    { rows.longLongIntForColumn("id"), rows.stringForColumn("uuid"), rows.stringForColumn("title") });
        });
        return result;
    }
    // The item cache's entries whose keys begin with `prefix`, by the rest
    // of their keys, read from its file with plain SQL.
    std::map<std::string, std::string> cacheEntries(const std::string& prefix)
    {
        std::map<std::string, std::string> result;
        const std::string path = m_world.world().cachesPath() + "/signatures.sql";
        if (!std::filesystem::exists(path))
            return result;
        SqliteDatabase cache(path);
        if (!cache.open(SqliteDatabase::OpenMode::ReadOnly))
            return result;
        auto rows = cache.executeQuery("SELECT id, modified FROM " + m_cacheTable + " WHERE substr(id, 1, ?) = ?",
            { static_cast<std::int64_t>(prefix.size()), prefix });
        while (rows.next())
            result[rows.stringForColumn("id").substr(prefix.size())] = rows.stringForColumn("modified");
        return result;
    }
    // The table of the item cache the source keeps (the schedules' unless
    // set).
    void setCacheTable(std::string table) { m_cacheTable = std::move(table); }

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
    const char* table() const
    {
        return m_kind == Kind::Notes ? "note"
            : m_kind == Kind::Birthdays ? "birthday"
            : m_kind == Kind::Calendars ? "calendar"
                                        : "schedule";
    }
    const char* titleColumn() const { return m_kind == Kind::Birthdays ? "name" : "title"; }
    // A statement on the database that holds the kind's table.
    void inDatabase(const std::function<void(SqliteDatabase&)>& statement)
    {
        if (m_kind == Kind::Birthdays)
            PluginDataManager::defaultManager().dbManager().inDatabase(statement);
        else
            manager().dbManager.inDatabase(statement);
    }
    // The live row of a uuid; 0 when there is none.
    std::int64_t liveRow(const std::string& uuid)
    {
        std::int64_t id = 0;
        inDatabase([&](SqliteDatabase& db) {
            auto rows = db.executeQuery(std::string("SELECT id FROM ") + table()
                    + " WHERE uuid = ? AND (sync_state IS NULL OR sync_state != 'D') ORDER BY id",
                { uuid });
            if (rows.next())
                id = rows.longLongIntForColumn("id");
        });
        return id;
    }

    TestWorld m_world;
    std::string m_name;
    std::string m_sourceName;
    MakeSource m_makeSource;
    SyncManagerConfig m_config;
    SyncClient m_client;
    std::mt19937_64 m_itemTags;
    std::string m_cacheTable { "schedule" };
    Kind m_kind { Kind::Schedules };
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

// The devices of a sequence, the tags of the items each makes drawn from
// the sequence's seed.
inline std::vector<std::unique_ptr<Device>> makeDevices(
    int count, unsigned seed, const std::function<std::unique_ptr<Device>(int number)>& makeDevice)
{
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(makeDevice(i + 1));
        devices.back()->seedItemTags(std::uint64_t { seed } * 16 + static_cast<std::uint64_t>(i));
    }
    return devices;
}

// The failures the running test has had so far.
inline int failedParts()
{
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i)
        failed += result->GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
}

// Runs the sequence, checking the rules; false when one failed.
inline bool checkConvergence(const ConvergenceRun& run)
{
    std::vector<std::unique_ptr<Device>> devices = makeDevices(run.devices, run.seed, run.makeDevice);
    std::mt19937 random(run.seed);
    auto pick = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    // Failures so far in the test, so that this sequence's own are told.
    auto failures = failedParts;
    const int failedBefore = failures();
    // With DAYMARK_SYNC_PROPERTY_LOG, every sync's log ends with what the
    // sides hold then.
    const bool logged = std::getenv("DAYMARK_SYNC_PROPERTY_LOG") != nullptr;
    auto logSides = [&](Device& device) {
        if (logged)
            device.note("---- " + device.name() + " holds\n" + device.rows() + "---- the server holds\n"
                + (run.serverItems ? run.serverItems() : describe(run.serverRecords())));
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

// One record as a side holds it: its uuid, its title and the id of the
// version it holds (none when the side tells none).
struct SideRow {
    std::string uuid;
    std::string title;
    std::optional<SeenId> version;

    auto operator<=>(const SideRow&) const = default;
};

inline void PrintTo(const SideRow& row, std::ostream* out)
{
    *out << uuidEnd(row.uuid) << " " << row.title << " @" << (row.version ? textOf(*row.version) : std::string("?"));
}

inline std::string describe(const std::vector<SideRow>& rows)
{
    std::ostringstream text;
    for (const SideRow& row : rows)
        text << "  " << uuidEnd(row.uuid) << " " << row.title << " @"
             << (row.version ? textOf(*row.version) : std::string("?")) << "\n";
    return text.str();
}

// One sequence of the rule's property: like ConvergenceRun, with the
// server's records and the versions they hold.
struct RuleRun {
    int devices { 2 };
    unsigned seed { 1 };
    int steps { 40 };
    bool refreshes { true };
    std::function<std::unique_ptr<Device>(int number)> makeDevice;
    // The server's records, each with the version its item's message
    // carries.
    std::function<std::vector<SideRow>()> serverRows;
    std::function<std::string()> serverItems;
    std::function<std::string()> afterKill;
    // A script in place of the random steps: each step a user's act on a
    // device (1 on), on the row that shows the title `row` (an added record
    // and an edit taking `title`), or a sync of that mode, killed at that
    // step of the session (0: never).
    struct Step {
        enum class Act { Add, Edit, Delete, Sync };
        // As `row`: the row of a conflict copy, or the row that is none; as
        // `title`: the text of the conflict copy (its mark taken off).
        static constexpr const char* kCopy = "(the copy)";
        static constexpr const char* kRecord = "(the record)";
        int device;
        Act act;
        std::string row {};
        std::string title {};
        int mode { SYNC_NONE };
        int killAt { 0 };
    };
    std::vector<Step> script;
};

// Runs the sequence, then exactly two rounds of two-way syncs (every device
// once a round), and checks the rule against a model of the versions the
// users made. A version is one save by a user on one device (a title typed
// again is a new version), made from the version the row held then; a
// deletion is a tombstone made from the version the deleted row held. A
// version is live while no version was made from it. The model knows each
// save from what the test did; it learns the id the device gave it from
// the device's item cache once the device has synced. After the two rounds:
// 1. every side (each device and the server) holds the same records, each
//    with the same version;
// 2. every live version that is no tombstone is on every side exactly once:
//    the record's row (its uuid the record's) holds one of them, the others
//    are rows of their own (its conflict copies);
// 3. no row holds a version that is not live, or one no user saved (a
//    version the model does not know), or a version under another text;
// 4. a record whose live versions are all tombstones is on no side;
// and a third round moves nothing. False when one failed.
inline bool checkVersionRule(const RuleRun& run)
{
    std::vector<std::unique_ptr<Device>> devices = makeDevices(run.devices, run.seed, run.makeDevice);
    std::mt19937 random(run.seed);
    auto pick = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    auto failures = failedParts;
    const int failedBefore = failures();
    const bool logged = std::getenv("DAYMARK_SYNC_PROPERTY_LOG") != nullptr;

    // The model: every version made, by id. Saves not yet given an id by
    // their device, and tombstones (which no row holds), have ids of the
    // test's own, of clock 0 (a device's ids begin at clock 1).
    struct Made {
        std::string record;
        std::string title;
        std::set<SeenId> from;
        bool tombstone { false };
        std::string told;
    };
    std::map<SeenId, Made> made;
    std::uint64_t ownIds = 0;
    // Each device's saves not yet given an id, by the uuid of their row.
    std::vector<std::map<std::string, SeenId>> unsent(devices.size());
    std::ostringstream story;
    int counter = 0;

    // The versions a device's cache tells, by row key.
    auto cachedRows = [](Device& device) {
        std::map<std::string, SeenRowVersions> rows;
        for (const auto& [key, text] : device.cacheEntries("versions:")) {
            if (std::optional<SeenRowVersions> versions = seenRowVersionsOfText(text))
                rows[key] = std::move(*versions);
        }
        return rows;
    };
    // The version a device's row holds, as its cache tells.
    auto versionOfRow
        = [](const std::map<std::string, SeenRowVersions>& cached, const Device::Row& row) -> std::optional<SeenId> {
        auto entry = cached.find(std::to_string(row.id));
        if (entry == cached.end() || entry->second.uuid != row.uuid)
            return std::nullopt;
        return entry->second.current;
    };
    // After a sync of device d: each save it has not yet given an id that
    // now has one is known by it. The id is one the device knows, under
    // the save's row (or, were its version made a copy in the same sync,
    // under any row), that no save had, no tombstone, made from what the
    // save was made from.
    auto learnIds = [&](std::size_t d) {
        const auto cached = cachedRows(*devices[d]);
        for (auto it = unsent[d].begin(); it != unsent[d].end();) {
            const Made& save = made.at(it->second);
            std::optional<SeenId> found;
            for (int pass = 0; pass < 2 && !found; ++pass) {
                for (const auto& [key, entry] : cached) {
                    if (pass == 0 && entry.uuid != it->first)
                        continue;
                    for (const auto& [id, version] : entry.known) {
                        if (found || version.tombstone || made.count(id))
                            continue;
                        if (save.from.empty() ? pass == 0 && version.history.empty()
                                              : std::includes(version.history.begin(), version.history.end(),
                                                  save.from.begin(), save.from.end()))
                            found = id;
                    }
                }
            }
            if (!found) {
                ++it;
                continue;
            }
            Made known = save;
            made.erase(it->second);
            made[*found] = known;
            // A later save from this one names it by its id.
            for (auto& [id, each] : made) {
                if (each.from.erase(it->second))
                    each.from.insert(*found);
            }
            it = unsent[d].erase(it);
        }
    };
    // The version a device's row holds in the model: its save not yet
    // given an id, or the version its cache tells.
    auto heldBy = [&](std::size_t d, const Device::Row& row) -> std::optional<SeenId> {
        if (auto save = unsent[d].find(row.uuid); save != unsent[d].end())
            return save->second;
        return versionOfRow(cachedRows(*devices[d]), row);
    };
    // The record a row is a version of: its version's, or its own uuid.
    auto recordOf = [&](const std::optional<SeenId>& version, const std::string& uuid) {
        auto known = version ? made.find(*version) : made.end();
        return known == made.end() ? uuid : known->second.record;
    };

    // One step: a user's act on a device or one of its syncs.
    using Kind = RuleRun::Step::Act;
    struct Act {
        Kind kind { Kind::Sync };
        std::size_t device { 0 };
        std::size_t row { 0 };
        std::string title {};
        int mode { SYNC_NONE };
        int killAt { 0 };
    };
    // A random step.
    auto randomAct = [&]() {
        Act act;
        act.device = static_cast<std::size_t>(pick(run.devices));
        Device& device = *devices[act.device];
        const std::vector<Device::Row> held = device.heldRows();
        const int what = pick(100);
        if (what < 15 || held.empty()) {
            // A new record, now and then under a title typed before.
            act.kind = Kind::Add;
            act.title = device.name() + " adds " + std::to_string(counter + 1);
            if (!made.empty() && pick(100) < 20) {
                // A deletion typed no title: the fresh one stays.
                const Made& before = std::next(made.begin(), pick(static_cast<int>(made.size())))->second;
                if (!before.tombstone)
                    act.title = before.title;
            }
        } else if (what < 50) {
            // An edit: a fresh title, or a title the record held before (a
            // revert).
            act.kind = Kind::Edit;
            act.row = static_cast<std::size_t>(pick(static_cast<int>(held.size())));
            const Device::Row& row = held[act.row];
            const std::string record = recordOf(heldBy(act.device, row), row.uuid);
            act.title = device.name() + " edits " + std::to_string(counter + 1);
            if (pick(100) < 30) {
                std::vector<std::string> before;
                for (const auto& [id, each] : made) {
                    if (each.record == record && !each.tombstone && each.title != row.title)
                        before.push_back(each.title);
                }
                if (!before.empty())
                    act.title = before[static_cast<std::size_t>(pick(static_cast<int>(before.size())))];
            }
        } else if (what < 58) {
            act.kind = Kind::Delete;
            act.row = static_cast<std::size_t>(pick(static_cast<int>(held.size())));
        } else {
            const int kind = pick(100);
            act.mode = kind < 8 ? SYNC_SLOW : kind < 14 && run.refreshes ? SYNC_REFRESH_FROM_SERVER : SYNC_NONE;
            act.killAt = pick(100) < 35 ? 1 + pick(40) : 0;
        }
        return act;
    };
    // A scripted step; its row is the one that shows that title.
    auto scriptedAct = [&](const RuleRun::Step& step) {
        Act act { step.act, static_cast<std::size_t>(step.device - 1), 0, step.title, step.mode, step.killAt };
        const std::vector<Device::Row> held = devices[act.device]->heldRows();
        auto isCopy = [](const Device::Row& r) { return versionOf(r.title).second > 0; };
        if (act.title == RuleRun::Step::kCopy) {
            auto copy = std::find_if(held.begin(), held.end(), isCopy);
            act.title = copy == held.end() ? "no copy" : versionOf(copy->title).first;
        }
        if (act.kind == Kind::Edit || act.kind == Kind::Delete) {
            auto row = std::find_if(held.begin(), held.end(), [&](const Device::Row& r) {
                return step.row == RuleRun::Step::kCopy  ? isCopy(r)
                    : step.row == RuleRun::Step::kRecord ? !isCopy(r)
                                                         : r.title == step.row;
            });
            EXPECT_NE(row, held.end()) << devices[act.device]->name() << " shows no " << step.row << "\n"
                                       << story.str();
            if (row == held.end())
                return std::optional<Act>();
            act.row = static_cast<std::size_t>(row - held.begin());
        }
        return std::optional<Act>(act);
    };

    const int steps = run.script.empty() ? run.steps : static_cast<int>(run.script.size());
    for (int step = 0; step < steps; ++step) {
        std::optional<Act> next = run.script.empty() ? std::optional<Act>(randomAct())
                                                     : scriptedAct(run.script[static_cast<std::size_t>(step)]);
        if (!next)
            continue;
        const Act& act = *next;
        const std::size_t d = act.device;
        Device& device = *devices[d];
        const std::vector<Device::Row> held = device.heldRows();
        const std::size_t told = story.str().size();
        if (act.kind == Kind::Add) {
            const std::string& title = act.title;
            char uuid[40];
            std::snprintf(uuid, sizeof uuid, "%08X-0000-4000-8000-%012X", run.seed, ++counter);
            device.add(title, uuid);
            const SeenId id { 0, ++ownIds };
            made[id] = { uuid, title, {}, false, device.name() + " adds " + title };
            unsent[d][uuid] = id;
            story << "  " << device.name() << " adds " << title << " (" << uuidEnd(uuid) << ")\n";
        } else if (act.kind == Kind::Edit) {
            ++counter;
            const Device::Row& row = held[act.row];
            const std::string& title = act.title;
            const std::optional<SeenId> was = heldBy(d, row);
            const std::string record = recordOf(was, row.uuid);
            std::set<SeenId> from;
            if (auto save = unsent[d].find(row.uuid); save != unsent[d].end()) {
                // A second save before the sync: only the last goes out,
                // made from what the first was made from.
                from = made.at(save->second).from;
                made.erase(save->second);
            } else if (was) {
                from.insert(*was);
            }
            device.edit(row.uuid, title);
            const SeenId id { 0, ++ownIds };
            made[id] = { record, title, from, false, device.name() + " edits " + row.title + " to " + title };
            unsent[d][row.uuid] = id;
            story << "  " << device.name() << " edits " << uuidEnd(row.uuid) << " " << row.title << " to " << title
                  << "\n";
        } else if (act.kind == Kind::Delete) {
            const Device::Row& row = held[act.row];
            const std::optional<SeenId> was = heldBy(d, row);
            const std::string record = recordOf(was, row.uuid);
            std::set<SeenId> from;
            bool neverSent = false;
            if (auto save = unsent[d].find(row.uuid); save != unsent[d].end()) {
                from = made.at(save->second).from;
                neverSent = from.empty();
                made.erase(save->second);
                unsent[d].erase(save);
            } else if (was) {
                from.insert(*was);
            }
            device.remove(row.uuid);
            // A record added here and deleted before it went out was never
            // a version anyone met.
            if (!neverSent)
                made[SeenId { 0, ++ownIds }] = { record, "", from, true, device.name() + " deletes " + row.title };
            story << "  " << device.name() << " deletes " << uuidEnd(row.uuid) << " " << row.title << "\n";
        } else {
            Device::Outcome outcome = device.sync(act.mode, act.killAt);
            if (outcome.killed && run.afterKill) {
                const std::string url = run.afterKill();
                for (auto& each : devices)
                    each->setSyncURL(url);
            }
            learnIds(d);
            story << "  " << device.name() << " syncs "
                  << (act.mode == SYNC_SLOW          ? "slow"
                             : act.mode == SYNC_NONE ? "two-way"
                                                     : "refresh from the server")
                  << (outcome.killed ? ", killed at step " + std::to_string(act.killAt) : "") << ": " << outcome.code
                  << "\n";
        }
        if (logged)
            device.note("**** " + story.str().substr(told));
    }

    // What a side holds, each row with the version it holds.
    auto sideOf = [&](std::size_t d) {
        const auto cached = cachedRows(*devices[d]);
        std::vector<SideRow> rows;
        for (const Device::Row& row : devices[d]->heldRows())
            rows.push_back({ row.uuid, row.title, versionOfRow(cached, row) });
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    auto serverSide = [&] {
        std::vector<SideRow> rows = run.serverRows();
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    // Exactly two rounds.
    for (int round = 1; round <= 2; ++round) {
        for (std::size_t d = 0; d < devices.size(); ++d) {
            const Device::Outcome outcome = devices[d]->sync(SYNC_NONE, 0);
            EXPECT_EQ(outcome.code, 0) << devices[d]->name() << " in round " << round << "\n" << story.str();
            learnIds(d);
            story << "  (round " << round << ": " << devices[d]->name() << " exchanges " << outcome.exchanged
                  << " items)\n";
        }
    }

    std::ostringstream model;
    std::set<SeenId> madeFrom;
    for (const auto& [id, each] : made)
        madeFrom.insert(each.from.begin(), each.from.end());
    for (const auto& [id, each] : made)
        model << "  " << textOf(id) << " " << uuidEnd(each.record) << " " << each.told
              << (madeFrom.count(id) ? "" : " (live)") << "\n";
    const std::string told = "steps:\n" + story.str() + "versions:\n" + model.str();

    // A save its device never gave an id did not go out.
    for (std::size_t d = 0; d < devices.size(); ++d) {
        for (const auto& [uuid, id] : unsent[d])
            ADD_FAILURE() << devices[d]->name() << "'s save \"" << made.at(id).told << "\" never went out\n" << told;
    }

    const std::vector<SideRow> onServer = serverSide();
    std::vector<std::pair<std::string, std::vector<SideRow>>> sides { { "the server", onServer } };
    for (std::size_t d = 0; d < devices.size(); ++d)
        sides.emplace_back(devices[d]->name(), sideOf(d));

    // 1. Every side holds the same records, each with the same version.
    for (std::size_t s = 1; s < sides.size(); ++s)
        EXPECT_EQ(sides[s].second, onServer) << sides[s].first << " and the server differ\n"
                                             << sides[s].first << ":\n"
                                             << describe(sides[s].second) << "server:\n"
                                             << describe(onServer) << told;
    // The live versions of each record (tombstones among them).
    std::map<std::string, std::vector<SeenId>> live;
    std::set<std::string> records;
    for (const auto& [id, each] : made) {
        records.insert(each.record);
        if (!madeFrom.count(id))
            live[each.record].push_back(id);
    }
    for (const auto& [name, rows] : sides) {
        SCOPED_TRACE(name);
        std::map<SeenId, int> times;
        for (const SideRow& row : rows) {
            // 3. Every row holds a live version some user saved, as saved.
            if (!row.version) {
                ADD_FAILURE() << name << " holds " << uuidEnd(row.uuid) << " " << row.title
                              << " without a version it tells\n"
                              << describe(rows) << told;
                continue;
            }
            auto known = made.find(*row.version);
            if (known == made.end()) {
                ADD_FAILURE() << name << " holds " << uuidEnd(row.uuid) << " " << row.title << " at "
                              << textOf(*row.version) << ", a version no user saved\n"
                              << describe(rows) << told;
                continue;
            }
            EXPECT_FALSE(madeFrom.count(*row.version))
                << name << " holds " << known->second.told << ", a version another was made from\n"
                << describe(rows) << told;
            // A conflict copy shows its version's text, marked once where
            // the sync made the version a copy (a user's edit of the copy
            // shows as typed).
            const bool copy = row.uuid != known->second.record;
            if (!copy || row.title != known->second.title + kConflictCopyMark)
                EXPECT_EQ(row.title, known->second.title)
                    << name << " holds version " << textOf(*row.version) << " with another text\n"
                    << told;
            ++times[*row.version];
        }
        for (const std::string& record : records) {
            std::vector<SeenId> versions;
            for (const SeenId& id : live[record]) {
                if (!made.at(id).tombstone)
                    versions.push_back(id);
            }
            int recordRows = 0;
            std::optional<SeenId> recordVersion;
            for (const SideRow& row : rows) {
                if (row.uuid == record) {
                    ++recordRows;
                    recordVersion = row.version;
                }
            }
            if (versions.empty()) {
                // 4. Only tombstones live: the record is gone.
                EXPECT_EQ(recordRows, 0) << name << " still holds deleted record " << uuidEnd(record) << "\n"
                                         << describe(rows) << told;
                continue;
            }
            // 2. Every live version once; the record's row holds one.
            for (const SeenId& id : versions)
                EXPECT_EQ(times[id], 1) << name << " holds " << made.at(id).told << " " << times[id] << " times\n"
                                        << describe(rows) << told;
            EXPECT_EQ(recordRows, 1) << name << " holds record " << uuidEnd(record) << " " << recordRows << " times\n"
                                     << describe(rows) << told;
            if (recordVersion)
                EXPECT_TRUE(std::find(versions.begin(), versions.end(), *recordVersion) != versions.end())
                    << name << "'s record " << uuidEnd(record) << " holds no live version of it\n"
                    << told;
        }
    }
    // Settled: a third round moves nothing.
    for (auto& device : devices) {
        const Device::Outcome outcome = device->sync(SYNC_NONE, 0);
        EXPECT_EQ(outcome.exchanged, 0) << device->name() << " still exchanges items after two rounds\n" << told;
    }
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
