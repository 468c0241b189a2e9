/*
 * Syncs the application's own schedule and note stores with the server in a child process that can
 * be made to halt at a chosen point of the session. The parent fills and edits a StoreHome, then
 * startStoreSync() hands home, kind, clock, server and stop point to the child as environment
 * variables. There runStoreSyncInChild() builds the session from a channel and a source that call
 * Stops at each point; at the chosen one the process reports and waits to be killed. Afterwards
 * records(), knownVersions() and unsoundFiles() read what is left on disk, and
 * recordOfServerItem() decodes the server's copy for comparison.
 */
#include "tests/interop/StoreClient.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/SyncSessionMark.h"
#include "notes/NoteManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/syncml/DMTClientConfig.h"
#include "platform/syncml/ManageListener.h"
#include "platform/syncml/MappingStoreBuilder.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"
#include "platform/syncml/SyncSession.h"
#include "sync/MacMappingStoreBuilder.h"
#include "sync/ScheduleSyncSource.h"
#include "sync/TodoSyncSource.h"
#include "tests/fakes/KitConfig.h"
#include "tests/fakes/SyncEvolutionServer.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <array>
#include <mutex>
#include <random>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace daymark::test {

namespace {

namespace fs = std::filesystem;

// Has to match the TEST at the end of the file, since the child is started with it as its filter.
constexpr const char* kChildTest = "SyncEvolutionStoreClient.DISABLED_SyncsTheStoreItIsGiven";
constexpr const char* kHomeVariable = "DAYMARK_INTEROP_STORE_HOME";
constexpr const char* kPackageVariable = "DAYMARK_INTEROP_STORE_PACKAGE";
constexpr const char* kKindVariable = "DAYMARK_INTEROP_STORE_KIND";
constexpr const char* kURLVariable = "DAYMARK_INTEROP_STORE_URL";
constexpr const char* kDeviceVariable = "DAYMARK_INTEROP_STORE_DEVICE";
constexpr const char* kNowVariable = "DAYMARK_INTEROP_STORE_NOW";
constexpr const char* kTagSeedVariable = "DAYMARK_INTEROP_STORE_TAG_SEED";
// The one variable that may be absent: the child then runs to its end. The others are read through
// required().
constexpr const char* kStopAtVariable = "DAYMARK_INTEROP_STORE_STOP_AT";

SyncedKind syncedKind(StoreKind kind)
{
    return kind == StoreKind::Schedules ? SyncedKind::Schedules : SyncedKind::Notes;
}

// The kit's configuration of one kind's source, in a context of its own:
// like the application's, it tells the store which of its sessions a
// killed process left open, on reading it and whenever the session's
// state is stored.
class KindConfig : public DMTClientConfig {
public:
    // Each kind gets a context of its own, "daymark-schedules" or "daymark-notes", so the sync
    // state of one never overwrites the other's.
    explicit KindConfig(StoreKind kind)
        : DMTClientConfig(std::string("daymark-") + kindName(kind))
        , m_kind(kind)
    {
    }

    // Marks the session even when the read failed: without a source the kind counts as having no
    // open session, which clears a mark left from earlier.
    bool read() override
    {
        const bool done = DMTClientConfig::read();
        markSession();
        return done;
    }
    // The mark follows what is on disk. If storing an open session fails, the mark stays as it
    // was, because a later process would not find that session open. A session that is no longer
    // open is marked so even when storing failed.
    bool storeSessionState(const std::string& sourceName) override
    {
        const bool stored = DMTClientConfig::storeSessionState(sourceName);
        const SyncSourceConfig* source = getSyncSourceConfig(sourceName);
        if (stored || !(source && source->getSessionOpen()))
            markSession();
        return stored;
    }

    // For the account at the server, as `device`, the kind's source on the
    // server's "memo" datastore, its messages as text.
    void configure(const std::string& syncURL, const std::string& device)
    {
        setLoopbackAccount(*this, syncURL, SyncEvolutionServer::user, SyncEvolutionServer::password, device.c_str());
        // The server reads no compressed bodies.
        getAccessConfig().setCompression(false);
        getAccessConfig().setResponseTimeout(60);
        SyncSourceConfig source;
        // The name is the source's key in the local configuration and differs by kind, while the
        // URI below names the server's datastore and is the same for both.
        source.setName(kindName(m_kind));
        source.setURI("memo");
        source.setType("text/calendar");
        source.setEncoding("");
        source.setVersion("2.0");
        source.setSync("two-way");
        setSyncSourceConfig(source);
    }

private:
    void markSession()
    {
        const SyncSourceConfig* source = getSyncSourceConfig(kindName(m_kind));
        SyncSessionMark::shared().setSessionOpen(syncedKind(m_kind), source && source->getSessionOpen());
    }

    StoreKind m_kind;
};

// Time zone, locale and clock are fixed here, so a store's dates do not depend on the machine or
// the hour the tests run.
World::Settings worldSettings(const fs::path& home, const std::string& package, double now)
{
    World::Settings settings;
    settings.home = home.string();
    settings.bundle = package;
    settings.timeZone = "Asia/Shanghai";
    settings.locale = "zh_CN";
    settings.clock = std::make_shared<VirtualClock>(now);
    return settings;
}

// A line on the progress pipe for each item the server confirmed or sent.
class ItemLines : public SyncItemListener {
public:
    static constexpr const char* name = "item lines";

    ItemLines()
        : SyncItemListener(name)
    {
    }
    void itemUploadedByClient(SyncItemEvent&) override { line(); }
    void itemAddedByServer(SyncItemEvent&) override { line(); }
    void itemUpdatedByServer(SyncItemEvent&) override { line(); }
    void itemDeletedByServer(SyncItemEvent&) override { line(); }

private:
    // One count runs over all four kinds of event: two uploads and a deletion by the server give
    // "item 1" to "item 3".
    void line() { ClientProcess::report("item " + std::to_string(++m_count)); }
    int m_count { 0 };
};

// Where this process stops, from its environment ("POINT N"): it counts
// each point as it is reached, and at the chosen one says so and waits to
// be killed. Points are reached on the session's thread and on the one
// its messages go out on: a thread that stops holds the others back.
class Stops {
public:
    // Built on the first call, which is the first point reached, so a malformed stop variable
    // throws there and not when the process starts.
    static Stops& process()
    {
        static Stops stops;
        return stops;
    }

    // The count goes up only for the chosen point, since the increment is the last test of the
    // condition. With "before-commit 2" the first commit raises it to 1 and returns, and the
    // second stops.
    void reach(SessionPoint point)
    {
        const auto index = static_cast<std::size_t>(point);
        std::lock_guard lock(m_mutex);
        if (!m_stopAt || point != m_stopAt->point || ++m_reached[index] != m_stopAt->nth)
            return;
        // Reported before the thread halts and with the mutex held for good: once the parent has
        // read the line, any other thread that reaches a point blocks on the lock. pause() returns
        // after a handled signal, hence the loop.
        ClientProcess::report(std::string("at ") + pointName(point) + " " + std::to_string(m_stopAt->nth));
        // Nothing more of the session happens on this thread; the others
        // wait on it.
        for (;;)
            ::pause();
    }

private:
    // Reads a name and a count, as in "answer-unread 2". A missing or zero count matches no point,
    // so it throws like an unknown name instead of letting the process run through unstopped.
    Stops()
    {
        const char* text = std::getenv(kStopAtVariable);
        if (!text)
            return;
        std::istringstream words(text);
        std::string name;
        int nth = 0;
        words >> name >> nth;
        for (SessionPoint point : kSessionPoints) {
            if (name == pointName(point) && nth > 0)
                m_stopAt = StopAt { point, nth };
        }
        if (!m_stopAt)
            throw std::runtime_error(std::string("no such point to stop at: ") + text);
    }

    std::mutex m_mutex;
    std::optional<StopAt> m_stopAt;
    std::array<int, std::size(kSessionPoints)> m_reached {};
};

// The session's HTTP channel, its messages and answers counted as points.
class StoppingChannel : public SyncMLChannel {
public:
    explicit StoppingChannel(std::unique_ptr<SyncMLChannel> channel)
        : m_channel(std::move(channel))
    {
    }

    const std::string& getURL() const override { return m_channel->getURL(); }
    void setURL(std::string url) override { m_channel->setURL(std::move(url)); }
    void setMaxReplyBytes(std::size_t bytes) override { m_channel->setMaxReplyBytes(bytes); }
    std::unique_ptr<GzipStream> startMessage() const override { return m_channel->startMessage(); }

    // Forwards the message and marks the moments around it. The points after it are reached only
    // when the send returned 0, before the reply goes back to the session: the server has answered
    // and this client has not yet acted on it.
    int sendMessage(const std::string& message, std::string& reply, const std::atomic<bool>* cancelled,
        GzipStream* started) override
    {
        if (++m_messages == 1)
            Stops::process().reach(SessionPoint::BeforeFirstMessage);
        // Item data goes as Base64 text: a tag in the message is a command.
        const bool carriesMap = message.find("<Map>") != std::string::npos;
        const int code = m_channel->sendMessage(message, reply, cancelled, started);
        if (code == 0) {
            Stops::process().reach(SessionPoint::AnswerUnread);
            // Reached after AnswerUnread for the same message, so a run that stops at that point's
            // matching count never gets here.
            if (carriesMap)
                Stops::process().reach(SessionPoint::MapAnswerUnread);
        }
        return code;
    }

private:
    std::unique_ptr<SyncMLChannel> m_channel;
    int m_messages { 0 };
};

// A store source whose commits and end are counted as points.
template <class Base> class StoppingSource : public Base {
public:
    using Base::Base;

    // The two points enclose the base's checkpoint: a kill at the first loses the work it would
    // have committed, a kill at the second comes after it.
    void checkpoint() override
    {
        Stops::process().reach(SessionPoint::BeforeCommit);
        Base::checkpoint();
        Stops::process().reach(SessionPoint::AfterCommit);
    }
    // Reached whatever code the base returned, so a source that failed to end stops here as well.
    int endSync() override
    {
        const int code = Base::endSync();
        Stops::process().reach(SessionPoint::SourceEnded);
        return code;
    }
};

// Only an unset variable throws; one set to an empty string is returned as it is.
std::string required(const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value)
        throw std::runtime_error(std::string("started without ") + variable);
    return value;
}

class Database {
public:
    // Without SQLITE_OPEN_CREATE in the flags a missing file is an error and not a new, empty
    // database.
    explicit Database(const fs::path& path, int flags = SQLITE_OPEN_READONLY)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails. The message has to be
            // copied before the handle is closed, and it is closed here because the destructor
            // does not run for a constructor that throws.
            std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw std::runtime_error("cannot open " + path.string() + ": " + why);
        }
    }
    ~Database() { sqlite3_close(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Each row's columns as text.
    std::vector<std::vector<std::string>> rows(const std::string& sql, const std::vector<std::string>& arguments = {})
    {
        // Also serves for statements without rows, such as the UPDATE in add(): stepping carries
        // them out and the result is empty. Only the first statement in sql is prepared.
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_db));
        // SQLite numbers its parameters from 1. SQLITE_TRANSIENT has it copy each text.
        for (std::size_t i = 0; i < arguments.size(); ++i)
            sqlite3_bind_text(statement, static_cast<int>(i + 1), arguments[i].c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::vector<std::string>> result;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // A NULL column comes back as empty text, so callers cannot tell the two apart.
                const unsigned char* text = sqlite3_column_text(statement, c);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            result.push_back(std::move(row));
        }
        // The message is taken before the statement is finalized, which could replace it, and
        // thrown only afterwards so that the statement is released.
        std::string why = step == SQLITE_DONE ? "" : sqlite3_errmsg(m_db);
        sqlite3_finalize(statement);
        if (!why.empty())
            throw std::runtime_error(sql + ": " + why);
        return result;
    }

private:
    sqlite3* m_db { nullptr };
};

const char* tableOf(StoreKind kind)
{
    return kind == StoreKind::Schedules ? "schedule" : "note";
}

// The table of the kind's source in the item cache.
const char* cacheTableOf(StoreKind kind)
{
    return kind == StoreKind::Schedules ? "schedule" : "todo";
}

// The home's item cache, when it holds the kind's table (a kind never
// synced has none).
std::unique_ptr<Database> itemCacheOf(const fs::path& home, StoreKind kind)
{
    // Checked first because Database throws on a missing file, while a home that has never synced
    // is an ordinary case here.
    const fs::path path = home / "Library" / "Caches" / "signatures.sql";
    if (!fs::exists(path))
        return nullptr;
    auto cache = std::make_unique<Database>(path);
    if (cache->rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", { cacheTableOf(kind) }).empty())
        return nullptr;
    return cache;
}

// The live row of a uuid in the table, by plain SQL; 0 when there is none.
std::uint64_t liveRow(const fs::path& database, const char* table, const std::string& uuid)
{
    // The test for NULL is needed: in SQL, NULL != 'D' is not true, and rows without a state would
    // be left out. Of several live rows the one with the lowest id is taken.
    Database db(database);
    auto rows = db.rows(std::string("SELECT id FROM ") + table
            + " WHERE uuid = ? AND (sync_state IS NULL OR sync_state != 'D') ORDER BY id",
        { uuid });
    return rows.empty() ? 0 : std::stoull(rows.front().front());
}

// A protobuf varint at `at`, moving past it; nothing when the bytes end.
std::optional<std::uint64_t> varint(std::string_view bytes, std::size_t& at)
{
    // Each byte carries seven bits, lowest group first, and its top bit says that another follows:
    // AC 02 is 44 + (2 << 7) = 300. The shift ends the loop after ten bytes, so a longer run gives
    // nothing as well.
    std::uint64_t value = 0;
    for (int shift = 0; at < bytes.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value |= std::uint64_t { byte & 0x7fu } << shift;
        if (!(byte & 0x80u))
            return value;
    }
    return std::nullopt;
}

}

// The same word names the configuration's context and source and travels to the child as its kind,
// so both processes must agree on it.
const char* kindName(StoreKind kind)
{
    return kind == StoreKind::Schedules ? "schedules" : "notes";
}

// Used both to write a stop point into the environment and to recognise it there, so each point
// needs a name of its own, without spaces: Stops reads it as one word.
const char* pointName(SessionPoint point)
{
    switch (point) {
    case SessionPoint::BeforeFirstMessage:
        return "before-first-message";
    case SessionPoint::AnswerUnread:
        return "answer-unread";
    case SessionPoint::BeforeCommit:
        return "before-commit";
    case SessionPoint::AfterCommit:
        return "after-commit";
    case SessionPoint::MapAnswerUnread:
        return "map-answer-unread";
    case SessionPoint::SourceEnded:
        return "source-ended";
    case SessionPoint::SyncReturned:
        return "sync-returned";
    }
    return "?";
}

StoreHome::StoreHome(fs::path folder, std::string package)
    : m_folder(std::move(folder))
    , m_package(std::move(package))
{
    fs::create_directories(home());
}

StoreHome::~StoreHome() = default;

// Reads both kinds' configurations before the change, so the store knows which sessions a killed
// process left open when it records the edit. The world ends with this function.
void StoreHome::inWorld(double now, const std::function<void()>& change)
{
    ScopedWorld scoped(worldSettings(home(), m_package, now));
    for (StoreKind kind : kStoreKinds)
        KindConfig(kind).read();
    change();
}

// The store draws a uuid of its own when it creates a record, so the record is made through the
// managers first and its uuid then replaced by plain SQL. Tests can so give two homes records with
// known uuids.
void StoreHome::add(StoreKind kind, const std::string& title, const std::string& uuid, double now)
{
    std::string drawn;
    inWorld(now, [&] {
        if (kind == StoreKind::Schedules) {
            Schedule schedule;
            schedule.title = title;
            schedule.calendarId = 1;
            // Every schedule added here starts at the same time; title and uuid are what tells
            // them apart.
            schedule.startTime = NSDate::dateWithTimeIntervalSince1970(1356055200);
            ASSERT_TRUE(CalendarManager::defaultManager().createSchedule(schedule)) << title;
            drawn = schedule.uuid.value_or("");
        } else {
            Note note;
            note.title = title;
            ASSERT_TRUE(NoteManager().createNote(note)) << title;
            drawn = note.uuid.value_or("");
        }
    });
    // Opened only after inWorld() has returned, so the direct write does not take place inside the
    // application's world.
    Database db(home() / "Documents" / "calDaymark.sqlite", SQLITE_OPEN_READWRITE);
    db.rows(std::string("UPDATE ") + tableOf(kind) + " SET uuid = ? WHERE uuid = ?", { uuid, drawn });
}

// The managers look records up by row id, so the uuid is resolved first. The whole record is
// loaded and only its title changed, which hands the other fields back as they were.
void StoreHome::edit(StoreKind kind, const std::string& uuid, const std::string& title, double now)
{
    const std::uint64_t row = liveRow(home() / "Documents" / "calDaymark.sqlite", tableOf(kind), uuid);
    ASSERT_NE(row, 0u) << "no live row of " << uuid;
    inWorld(now, [&] {
        if (kind == StoreKind::Schedules) {
            auto schedule = CalendarManager::defaultManager().findFullSchedule(row);
            ASSERT_TRUE(schedule) << uuid;
            schedule->title = title;
            ASSERT_TRUE(CalendarManager::defaultManager().updateSchedule(*schedule)) << title;
        } else {
            NoteManager notes;
            auto note = notes.findNote(row);
            ASSERT_TRUE(note) << uuid;
            note->title = title;
            ASSERT_TRUE(notes.updateNote(*note)) << title;
        }
    });
}

void StoreHome::remove(StoreKind kind, const std::string& uuid, double now)
{
    const std::uint64_t row = liveRow(home() / "Documents" / "calDaymark.sqlite", tableOf(kind), uuid);
    // Stops the test when the uuid has no live row, before a row of 0 could reach the manager.
    ASSERT_NE(row, 0u) << "no live row of " << uuid;
    inWorld(now, [&] {
        if (kind == StoreKind::Schedules)
            ASSERT_TRUE(CalendarManager::defaultManager().removeSchedule(row)) << uuid;
        else
            ASSERT_TRUE(NoteManager().removeNote(row)) << uuid;
    });
}

// Lists live rows in order of title and uuid, so the lists of two homes can be compared directly.
// A home without a database has no records. Version and history stay unset for a row whose cache
// entry is missing or unusable.
std::vector<HeldRecord> StoreHome::records(StoreKind kind) const
{
    const fs::path database = home() / "Documents" / "calDaymark.sqlite";
    std::vector<HeldRecord> result;
    if (!fs::exists(database))
        return result;
    Database db(database);
    // The item cache's entry of each row's versions (see SeenRowVersions).
    std::unique_ptr<Database> caches = itemCacheOf(home(), kind);
    for (auto& row : db.rows(std::string("SELECT id, uuid, title FROM ") + tableOf(kind)
             + " WHERE sync_state IS NULL OR sync_state != 'D' ORDER BY title, uuid")) {
        HeldRecord record { row[1], row[2] };
        if (caches) {
            // The cache keys this entry by row id and not by uuid: row 7 has its versions under
            // "versions:7".
            auto entry = caches->rows(std::string("SELECT modified FROM ") + cacheTableOf(kind) + " WHERE id = ?",
                { "versions:" + row[0] });
            std::optional<SeenRowVersions> versions
                = entry.empty() ? std::nullopt : seenRowVersionsOfText(entry.front().front());
            // The entry counts only if it names the same uuid, so versions noted for another
            // record under this row id are not taken for this one's.
            if (versions && versions->uuid == record.uuid && versions->current) {
                record.version = versions->current;
                if (auto known = versions->known.find(*versions->current); known != versions->known.end())
                    record.madeFrom = known->second.history;
            }
        }
        result.push_back(std::move(record));
    }
    return result;
}

// Unlike records(), this goes through all the cache's version entries, whether or not their row is
// still live. Histories of the same version are united: A made from B in one entry and from C in
// another gives A with both. A version without history still gets a key.
std::map<SeenId, std::set<SeenId>> StoreHome::knownVersions(StoreKind kind) const
{
    std::map<SeenId, std::set<SeenId>> result;
    std::unique_ptr<Database> caches = itemCacheOf(home(), kind);
    if (!caches)
        return result;
    for (auto& entry : caches->rows(
             std::string("SELECT modified FROM ") + cacheTableOf(kind) + " WHERE substr(id, 1, 9) = 'versions:'")) {
        if (std::optional<SeenRowVersions> versions = seenRowVersionsOfText(entry.front())) {
            for (const auto& [id, version] : versions->known)
                result[id].insert(version.history.begin(), version.history.end());
        }
    }
    return result;
}

// Returns a line for each database that fails and an empty string when none does. Files such as
// "x.sqlite-wal" are passed over, because their extension is ".sqlite-wal"; SQLite takes them up
// itself when it opens the database they belong to.
std::string StoreHome::unsoundFiles() const
{
    std::string unsound;
    for (const auto& entry : fs::recursive_directory_iterator(home())) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".sqlite" && extension != ".sql" && extension != ".db"))
            continue;
        try {
            // Read-write, as the next process opens it: a journal left by
            // the kill is rolled back or its log replayed first.
            Database db(entry.path(), SQLITE_OPEN_READWRITE);
            // SQLite answers a sound database with the single row "ok". Otherwise the first row of
            // its findings is reported.
            auto rows = db.rows("PRAGMA integrity_check");
            if (rows.size() != 1 || rows.front().front() != "ok")
                unsound += entry.path().string() + ": " + (rows.empty() ? "" : rows.front().front()) + "\n";
        } catch (const std::exception& error) {
            // A file that cannot be opened or read is noted like a damaged one, and the search
            // goes on to the rest.
            unsound += std::string(error.what()) + "\n";
        }
    }
    return unsound;
}

std::unique_ptr<ClientProcess> startStoreSync(const StoreHome& home, const StoreSync& sync)
{
    char now[32];
    // Three decimals keep the milliseconds: 1000.5 travels as "1000.500", and the child turns it
    // back with std::stod.
    std::snprintf(now, sizeof now, "%.3f", sync.now);
    std::vector<std::string> variables {
            std::string(kHomeVariable) + "=" + home.home().string(),
            std::string(kPackageVariable) + "=" + home.package(),
            std::string(kKindVariable) + "=" + kindName(sync.kind),
            std::string(kURLVariable) + "=" + sync.syncURL,
            std::string(kDeviceVariable) + "=" + sync.device,
            std::string(kNowVariable) + "=" + now,
            std::string(kTagSeedVariable) + "=" + std::to_string(sync.tagSeed),
    };
    // Written as point and count, such as "before-commit 2", the form the constructor of Stops
    // reads.
    if (sync.stopAt)
        variables.push_back(std::string(kStopAtVariable) + "=" + pointName(sync.stopAt->point) + " "
            + std::to_string(sync.stopAt->nth));
    return std::make_unique<ClientProcess>(home.folder(), kChildTest, variables);
}

// Does in the child what the application does for one kind. The world comes first because the log
// path is taken from it and the configuration, source and session are used inside it; as an
// earlier local it also outlives them.
void runStoreSyncInChild()
{
    const StoreKind kind = required(kKindVariable) == kindName(StoreKind::Notes) ? StoreKind::Notes : StoreKind::Schedules;
    ScopedWorld scoped(worldSettings(required(kHomeVariable), required(kPackageVariable), std::stod(required(kNowVariable))));
    RunLoop::main().becomeMainThread();
    SyncMLLog::instance().setLogPath(scoped.world().cachesPath());
    SyncMLLog::instance().setLevel(LogLevel::Info);
    MappingStoreBuilder::install(std::make_unique<MacMappingStoreBuilder>());

    // Reading the configuration also marks a session left open by a killed process, which has to
    // happen before the source works on the store.
    KindConfig config(kind);
    // Only a home without a stored source is configured anew. A later process keeps the sync state
    // saved there, which is what lets it take over from a killed one.
    if (!config.read() || !config.getSyncSourceConfig(kindName(kind)))
        config.configure(required(kURLVariable), required(kDeviceVariable));
    // Set on every run, so a stored configuration follows the server to a new address.
    config.getAccessConfig().setSyncURL(required(kURLVariable));
    // Fetched after configure(), which may only just have stored the source. The pointer leads
    // into config, so config must outlive the source.
    SyncSourceConfig* sourceConfig = config.getSyncSourceConfig(kindName(kind));
    std::unique_ptr<StoreSyncSource> source;
    // StoppingSource is the outermost layer, so its points enclose everything the inner classes do
    // in a checkpoint or at the end.
    if (kind == StoreKind::Schedules)
        source = std::make_unique<StoppingSource<TextItems<ScheduleSyncSource>>>(kindName(kind), sourceConfig);
    else
        source = std::make_unique<StoppingSource<TextItems<TodoSyncSource>>>(kindName(kind), sourceConfig);
    // Runs with the same seed draw the same sequence of tags, and different seeds keep two
    // clients' sequences apart. The lambda holds a reference, so the generator must stay in scope
    // while the session runs.
    std::mt19937_64 tags(std::stoull(required(kTagSeedVariable)));
    source->setItemTagSource([&tags] { return tags(); });

    setSyncItemListener(std::make_unique<ItemLines>());
    // As SyncClient runs it, over a channel whose messages are points.
    SyncReport report;
    SyncSession session(config, std::vector<CacheSyncSource*> { source.get() }, report,
        std::make_unique<StoppingChannel>(std::make_unique<SyncMLTransport>(config.getAccessConfig())));
    const int code = session.run();
    unsetSyncItemListener(ItemLines::name);
    // Comes before the save: a process killed here has finished its session but not stored the
    // configuration as it stands after it.
    Stops::process().reach(SessionPoint::SyncReturned);
    // As the application does once a source's sync has ended.
    config.save();
    ClientProcess::report("done " + std::to_string(code));
}

// Walks the message's protobuf fields by hand and keeps two of them. Text that is not Base64, or a
// message that breaks off in the middle of a field, gives nothing; fields that are absent leave
// their part of the record empty.
std::optional<HeldRecord> recordOfServerItem(StoreKind kind, const std::string& text)
{
    auto bytes = base64Decode(withoutLineEnds(text));
    if (!bytes)
        return std::nullopt;
    // The fields' numbers in the kinds' message schemas.
    const std::uint64_t uuidField = kind == StoreKind::Schedules ? 29 : 13;
    const std::uint64_t titleField = kind == StoreKind::Schedules ? 13 : 5;
    std::string_view message(*bytes);
    HeldRecord record;
    std::size_t at = 0;
    while (at < message.size()) {
        auto key = varint(message, at);
        if (!key)
            return std::nullopt;
        // The key's low three bits tell how the value is stored and the rest is the field's
        // number. Field 29 holding text has the key 29 * 8 + 2 = 234, which is kind 2 and, shifted
        // right by three, 29 again.
        switch (*key & 7) {
        case 0:
            if (!varint(message, at))
                return std::nullopt;
            break;
        case 1:
            // Fixed-size values are skipped unread. This may pass the end of a message cut short,
            // which the check after the switch catches before the next field is read.
            at += 8;
            break;
        case 5:
            at += 4;
            break;
        case 2: {
            auto size = varint(message, at);
            // Compared with the bytes that remain and not added to the position, since a huge size
            // could wrap the sum around. The position is never past the end here, so the
            // subtraction cannot wrap either.
            if (!size || *size > message.size() - at)
                return std::nullopt;
            const std::string value(message.substr(at, *size));
            // When a field occurs twice the later value replaces the earlier one, as protobuf has
            // it for single fields.
            if ((*key >> 3) == uuidField)
                record.uuid = value;
            else if ((*key >> 3) == titleField)
                record.title = value;
            at += *size;
            break;
        }
        // The remaining wire types, groups among them, have no length to skip by, so the whole
        // item is given up.
        default:
            return std::nullopt;
        }
        if (at > message.size())
            return std::nullopt;
    }
    // An item may carry no version; the record then has just its uuid and title.
    if (auto version = seenVersionOfMessage(*bytes)) {
        record.version = version->first;
        record.madeFrom = version->second;
    }
    return record;
}

// Runs only in a process that startStoreSync starts.
TEST(SyncEvolutionStoreClient, DISABLED_SyncsTheStoreItIsGiven)
{
    runStoreSyncInChild();
}

}
