// Convergence of the sync over two, three and four devices of one account
// against the project's fake server, with each way a server may settle a
// conflict: schedules, and for the rule's property calendars, notes and
// birthdays too.

#include "platform/foundation/Encoding.h"
#include "sync/BirthdaySyncSource.h"
#include "sync/CalendarSyncSource.h"
#include "sync/DataConverter.h"
#include "sync/ScheduleSyncSource.h"
#include "sync/TodoSyncSource.h"
#include "tests/sync/ConvergenceProperty.h"
#include "tests/sync/SyncSourceTest.h"

namespace daymark {
namespace {

constexpr const char* kSource = "Daymark";
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "secret";

using Server = test::WhoWinsCase::Server;

std::string nameOf(Server server)
{
    switch (server) {
    case Server::TakesTheClients:
        return "client wins";
    case Server::KeepsItsOwn:
        return "server wins";
    case Server::KeepsBoth:
        return "keeps both";
    }
    return "?";
}

class SyncConvergenceTest : public test::WorldTest {
protected:
    void SetUp() override { m_package = test::packageWithDatabases(); }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(m_package, error);
    }

    // The server's schedules by uuid.
    test::Records serverRecords()
    {
        test::Records result;
        Value state = m_server.state();
        const ValueDictionary* items = state["sources"][kUser][kSource]["items"].dictionary();
        if (!items)
            return result;
        for (const auto& [guid, item] : *items) {
            auto message = test::parseMessage<ProtoSchedule>(base64Decode(item["data"].stringValue()).value_or(""));
            auto decoded = message ? DataConverter::ScheduleFromPBSchedule(*message) : nullptr;
            result.emplace(decoded ? decoded->uuid.value_or("") : "(undecodable " + guid + ")",
                decoded ? decoded->title.value_or("") : "");
        }
        return result;
    }

    // The server's schedules, each with the version its item carries.
    std::vector<test::SideRow> serverRows()
    {
        std::vector<test::SideRow> result;
        Value state = m_server.state();
        const ValueDictionary* items = state["sources"][kUser][kSource]["items"].dictionary();
        if (!items)
            return result;
        for (const auto& [guid, item] : *items) {
            const std::string bytes = base64Decode(item["data"].stringValue()).value_or("");
            std::optional<std::pair<std::string, std::string>> decoded;
            if (m_kind == test::Device::Kind::Calendars) {
                if (auto message = test::parseMessage<ProtoCalendar>(bytes)) {
                    auto calendar = DataConverter::CalendarFromPBCalendar(*message);
                    decoded.emplace(calendar->uuid.value_or(""), calendar->title.value_or(""));
                }
            } else if (m_kind == test::Device::Kind::Notes) {
                if (auto message = test::parseMessage<ProtoNote>(bytes)) {
                    auto note = DataConverter::NoteFromPBNote(*message);
                    decoded.emplace(note->uuid.value_or(""), note->title.value_or(""));
                }
            } else if (m_kind == test::Device::Kind::Birthdays) {
                if (auto message = test::parseMessage<ProtoBirthday>(bytes)) {
                    auto birthday = DataConverter::BirthdayFromPBBirthday(*message);
                    decoded.emplace(birthday->uuid.value_or(""), birthday->name.value_or(""));
                }
            } else if (auto message = test::parseMessage<ProtoSchedule>(bytes)) {
                auto schedule = DataConverter::ScheduleFromPBSchedule(*message);
                decoded.emplace(schedule->uuid.value_or(""), schedule->title.value_or(""));
            }
            auto version = test::seenVersionOfMessage(bytes);
            result.push_back({ decoded ? decoded->first : "(undecodable " + guid + ")", decoded ? decoded->second : "",
                version ? std::optional<test::SeenId>(version->first) : std::nullopt });
        }
        return result;
    }

    // The server's items, with the uuid and title each holds and each
    // device's key of it.
    std::string serverItems()
    {
        std::ostringstream text;
        Value state = m_server.state();
        const ValueDictionary* items = state["sources"][kUser][kSource]["items"].dictionary();
        const ValueDictionary* devices = state["sources"][kUser][kSource]["devices"].dictionary();
        if (!items)
            return text.str();
        for (const auto& [guid, item] : *items) {
            auto message = test::parseMessage<ProtoSchedule>(base64Decode(item["data"].stringValue()).value_or(""));
            auto decoded = message ? DataConverter::ScheduleFromPBSchedule(*message) : nullptr;
            text << "  " << guid << " " << (decoded ? test::uuidEnd(decoded->uuid.value_or("")) : "?") << " "
                 << (decoded ? decoded->title.value_or("") : "") << " keys";
            if (devices) {
                for (const auto& [device, view] : *devices)
                    text << " " << device << "=" << view["luids"][guid].stringValue();
            }
            text << "\n";
        }
        return text.str();
    }

    // A fresh server that settles conflicts that way.
    void resetServer(Server server)
    {
        m_server.control(ValueDictionary { { "op", "reset" } });
        m_server.addAccount(kUser, kPassword);
        m_server.control(ValueDictionary { { "op", "binary_source" }, { "source", kSource } });
        m_server.serverWinsConflicts(server == Server::KeepsItsOwn);
        m_server.keepBothConflicts(server == Server::KeepsBoth);
    }

    // Device `number` of the account, with a home of its own.
    std::unique_ptr<test::Device> device(int number)
    {
        const std::string name = "device-" + std::to_string(number);
        const test::Device::Kind kind = m_kind;
        auto made = std::make_unique<test::Device>(
            m_package, name, kSource,
            [&](SyncManagerConfig& config) {
                test::setLoopbackAccount(config, m_server.syncURL(), kUser, kPassword, name.c_str());
                test::addBinarySource(config, kSource);
            },
            [kind](SyncManagerConfig& config, int killAt) -> std::unique_ptr<CacheSyncSource> {
                if (kind == test::Device::Kind::Birthdays)
                    return std::make_unique<test::Killable<BirthdaySyncSource>>(
                        kSource, config.getSyncSourceConfig(kSource), config, killAt);
                if (kind == test::Device::Kind::Calendars)
                    return std::make_unique<test::Killable<CalendarSyncSource>>(
                        kSource, config.getSyncSourceConfig(kSource), config, killAt);
                if (kind == test::Device::Kind::Notes)
                    return std::make_unique<test::Killable<TodoSyncSource>>(
                        kSource, config.getSyncSourceConfig(kSource), config, killAt);
                return std::make_unique<test::Killable<ScheduleSyncSource>>(
                    kSource, config.getSyncSourceConfig(kSource), config, killAt);
            });
        made->setKind(m_kind);
        return made;
    }

    // One sequence on a fresh server; false when a rule failed.
    bool run(int devices, Server server, unsigned seed, int steps)
    {
        SCOPED_TRACE(std::to_string(devices) + " devices, " + nameOf(server) + ", seed " + std::to_string(seed));
        resetServer(server);
        test::ConvergenceRun run;
        run.devices = devices;
        run.seed = seed;
        run.steps = steps;
        run.serverKeepsBoth = server == Server::KeepsBoth;
        run.makeDevice = [&](int number) { return device(number); };
        run.serverRecords = [&] { return serverRecords(); };
        run.serverItems = [&] { return serverItems(); };
        run.roundsTaken = &m_roundsTaken[server];
        const bool held = test::checkConvergence(run);
        if (!held)
            ADD_FAILURE() << "failing seed " << seed << " (" << devices << " devices, " << nameOf(server)
                          << "): keep it as a row below";
        return held;
    }

    // One sequence of the rule's property on a fresh server; false when a
    // rule failed.
    bool runRule(int devices, Server server, unsigned seed, int steps, std::vector<test::RuleRun::Step> script = {})
    {
        SCOPED_TRACE(std::to_string(devices) + " devices, " + nameOf(server) + ", seed " + std::to_string(seed));
        resetServer(server);
        test::RuleRun run;
        run.devices = devices;
        run.seed = seed;
        run.steps = steps;
        run.makeDevice = [&](int number) { return device(number); };
        run.serverRows = [&] { return serverRows(); };
        run.serverItems = [&] { return serverItems(); };
        run.script = std::move(script);
        return test::checkVersionRule(run);
    }

    std::string m_package;
    test::FakeSyncMLServer m_server;
    // The kind the devices of the rule's sequences sync.
    test::Device::Kind m_kind { test::Device::Kind::Schedules };
    // The sequences run, by server and by the rounds their sides took to
    // settle after the last edit.
    std::map<Server, std::map<int, int>> m_roundsTaken;
};

// Scripted histories that once lost an edit or never settled: after the
// script every device syncs twice, in turn, and then every side holds
// exactly what the rule asks, the titles chosen so that it is known which
// version is the record.
TEST_F(SyncConvergenceTest, ScriptedHistoriesSettleWithinTwoRoundsOnWhatTheRuleAsks)
{
    enum class Act { Add, Edit, Delete, Sync };
    struct Step {
        int device;
        Act act;
        std::string title {};
    };
    struct Case {
        const char* name;
        int devices;
        std::vector<Server> servers;
        std::vector<Step> script;
        // The titles every side ends holding (a conflict copy's title
        // marked), as a sorted list.
        std::vector<std::string> held;
    };
    const std::vector<Case> cases = {
        // The server refuses the deletion of an item edited since and sends
        // the edit back under the deleted row's key: the row comes back
        // with the edit, and its deletion does not go out again.
        { "a deletion does not wipe an edit made after it on another device", 2, { Server::KeepsItsOwn },
            { { 1, Act::Add, "Y" }, { 1, Act::Sync }, { 2, Act::Sync }, { 2, Act::Delete },
                { 1, Act::Edit, "Y edited" }, { 1, Act::Sync }, { 2, Act::Sync }, { 2, Act::Sync }, { 1, Act::Sync } },
            { "Y edited" } },
        // The other order: the deletion reaches the server first, and the
        // edit sent after it is stored anew.
        { "an edit sent after the deletion reached the server outlives it", 2,
            { Server::TakesTheClients, Server::KeepsItsOwn, Server::KeepsBoth },
            { { 1, Act::Add, "Y" }, { 1, Act::Sync }, { 2, Act::Sync }, { 2, Act::Delete },
                { 1, Act::Edit, "Y edited" }, { 2, Act::Sync }, { 1, Act::Sync } },
            { "Y edited" } },
        { "a deletion seen before the edit is sent removes the record everywhere", 2,
            { Server::TakesTheClients, Server::KeepsItsOwn, Server::KeepsBoth },
            { { 1, Act::Add, "Y" }, { 1, Act::Sync }, { 2, Act::Sync }, { 2, Act::Delete }, { 2, Act::Sync },
                { 1, Act::Sync } },
            {} },
    };
    const std::string uuid = "0000B00B-0000-4000-8000-000000000001";
    for (const Case& c : cases) {
        for (Server server : c.servers) {
            SCOPED_TRACE(std::string(c.name) + ", " + nameOf(server));
            resetServer(server);
            std::vector<std::unique_ptr<test::Device>> devices;
            for (int d = 1; d <= c.devices; ++d)
                devices.push_back(device(d));
            for (const Step& step : c.script) {
                test::Device& at = *devices[static_cast<std::size_t>(step.device - 1)];
                switch (step.act) {
                case Act::Add:
                    at.add(step.title, uuid);
                    break;
                case Act::Edit:
                    at.edit(uuid, step.title);
                    break;
                case Act::Delete:
                    at.remove(uuid);
                    break;
                case Act::Sync:
                    EXPECT_EQ(at.sync(SYNC_NONE, 0).code, 0) << at.name();
                    break;
                }
            }
            for (int round = 0; round < 2; ++round) {
                for (auto& each : devices)
                    EXPECT_EQ(each->sync(SYNC_NONE, 0).code, 0) << each->name() << " in round " << round + 1;
            }
            auto titles = [](const test::Records& records) {
                std::vector<std::string> result;
                for (const auto& [id, title] : records)
                    result.push_back(title);
                std::sort(result.begin(), result.end());
                return result;
            };
            std::vector<std::string> wanted = c.held;
            std::sort(wanted.begin(), wanted.end());
            EXPECT_EQ(titles(serverRecords()), wanted) << "the server holds\n" << serverItems();
            for (auto& each : devices)
                EXPECT_EQ(titles(each->records()), wanted) << each->name() << " holds\n" << each->rows();
            // Settled: one more round exchanges nothing.
            for (auto& each : devices)
                EXPECT_EQ(each->sync(SYNC_NONE, 0).exchanged, 0) << each->name() << " still exchanges items";
            while (!devices.empty())
                devices.pop_back();
        }
    }
}

// Two and three devices with each way the server settles a conflict: the
// seeds CI runs, and the seeds that once failed, as rows. The longer run
// (make sync-property) sets DAYMARK_SYNC_PROPERTY_SEQUENCES.
TEST_F(SyncConvergenceTest, DevicesThatEditDeleteAndGetKilledSettleOnTheSameSchedules)
{
    struct Row {
        int devices;
        Server server;
        unsigned seed;
        int steps { 40 };
    };
    std::vector<Row> rows;
    if (std::getenv("DAYMARK_SYNC_PROPERTY_SEQUENCES")) {
        // DAYMARK_SYNC_PROPERTY_SERVER ("client wins", "server wins", "keeps
        // both") and DAYMARK_SYNC_PROPERTY_DEVICES (2, 3) narrow the run to
        // the sequences of a seed looked into.
        const char* onlyServer = std::getenv("DAYMARK_SYNC_PROPERTY_SERVER");
        const char* onlyDevices = std::getenv("DAYMARK_SYNC_PROPERTY_DEVICES");
        for (Server server : { Server::TakesTheClients, Server::KeepsItsOwn, Server::KeepsBoth }) {
            if (onlyServer && nameOf(server) != onlyServer)
                continue;
            for (unsigned seed : test::propertySeeds({})) {
                for (int devices : { 2, 3 }) {
                    if (!onlyDevices || std::atoi(onlyDevices) == devices)
                        rows.push_back({ devices, server, seed + (devices == 3 ? 100u : 0u), 60 });
                }
            }
        }
    } else {
        // The seeds CI runs, each of which once failed (a copy that went
        // out as a Replace of another row's item, an edit lost to a
        // deletion, a slow sync that mapped a device's own item as a
        // second one, messages of one record told apart by their row ids).
        rows = {
            { 2, Server::TakesTheClients, 1 },
            { 2, Server::TakesTheClients, 2 },
            { 3, Server::TakesTheClients, 101 },
            { 3, Server::TakesTheClients, 102 },
            { 2, Server::KeepsItsOwn, 1 },
            { 2, Server::KeepsItsOwn, 2 },
            { 3, Server::KeepsItsOwn, 101 },
            { 3, Server::KeepsItsOwn, 102 },
            { 2, Server::KeepsBoth, 1 },
            // Seeds of the longer run (60 steps) that once failed: two
            // devices deleting each other's item of one record for ever,
            // two devices each keeping its own version as the record and the
            // other's as the copy, a slow sync's stale copy overwriting
            // another device's edit, a device whose record's item came to
            // hold another device's copy keeping its record's uuid, a
            // server's Delete of the item it held under a key before it
            // took the row anew under that key in the same session taken
            // for the row's deletion, a device that only took a version
            // keeping it as the record and another device's newer edit of it
            // as the copy.
            { 2, Server::TakesTheClients, 1004, 60 },
            { 2, Server::TakesTheClients, 1007, 60 },
            { 3, Server::TakesTheClients, 1100, 60 },
            { 3, Server::TakesTheClients, 1101, 60 },
            { 3, Server::TakesTheClients, 1102, 60 },
            { 2, Server::KeepsItsOwn, 1004, 60 },
            { 2, Server::KeepsItsOwn, 1007, 60 },
            { 3, Server::KeepsItsOwn, 1100, 60 },
            { 3, Server::KeepsItsOwn, 1101, 60 },
            { 3, Server::KeepsItsOwn, 1102, 60 },
            { 3, Server::KeepsItsOwn, 1106, 60 },
            { 2, Server::KeepsBoth, 1000, 60 },
            { 2, Server::KeepsBoth, 1001, 60 },
            { 2, Server::KeepsBoth, 1002, 60 },
            { 2, Server::KeepsBoth, 1003, 60 },
            { 2, Server::KeepsBoth, 1004, 60 },
            { 2, Server::KeepsBoth, 1005, 60 },
            { 2, Server::KeepsBoth, 1006, 60 },
            { 2, Server::KeepsBoth, 1007, 60 },
            { 3, Server::KeepsBoth, 1102, 60 },
            { 3, Server::KeepsBoth, 1103, 60 },
            // Two items of one record, each the record's own on some device,
            // each device deleting the other's; a conflict copy written over
            // an item that a third device's deletion then took.
            { 3, Server::TakesTheClients, 1104, 60 },
            { 3, Server::TakesTheClients, 1107, 60 },
            { 3, Server::KeepsItsOwn, 1104, 60 },
            { 3, Server::KeepsItsOwn, 1107, 60 },
            { 3, Server::KeepsBoth, 1101, 60 },
            { 3, Server::KeepsBoth, 1105, 60 },
            // A row in step that a refresh from the server did not bring
            // (another device had deleted it), left alone here for good.
            { 2, Server::TakesTheClients, 1026, 60 },
            { 2, Server::KeepsItsOwn, 1011, 60 },
            // A server keeping both sides of a conflict copied a device's
            // item, tag and all: two devices each kept a different one.
            { 2, Server::KeepsBoth, 1022, 60 },
            { 2, Server::KeepsBoth, 1031, 60 },
            // A version kept as a record's conflict copy coming back as the
            // record: a slow sync's match letting another device's version
            // land over a row in step that another device had kept, a server
            // refusing a slow sync's change whose answer was copied, the
            // record deleted elsewhere while its loser was on its way.
            { 3, Server::TakesTheClients, 1110, 60 },
            { 3, Server::TakesTheClients, 1129, 60 },
            { 2, Server::KeepsItsOwn, 1031, 60 },
            { 3, Server::KeepsItsOwn, 1131, 60 },
            { 2, Server::KeepsBoth, 1019, 60 },
            // One tag on two items after a kill: the device whose Replace
            // the server stored as a new item forgot it was the copy, and a
            // device that moved its record under the original met the copy
            // with a key the session had made.
            { 3, Server::KeepsBoth, 1131, 60 },
            { 3, Server::KeepsBoth, 1139, 60 },
            // A record deleted here whose key the server deleted in the
            // session that brought another item of it: that item was left
            // unmapped, on the server for good.
            { 3, Server::KeepsBoth, 1108, 60 },
            // A row that gave way whose old key the server deleted in the
            // session it stored the row's Replace under that key: the stored
            // item stayed on the server for good. Then a device in a slow
            // sync met the copy of its record's item, tag and all, and kept
            // it by the versions the two held while the device whose Replace
            // made it kept the original, and each deleted the other's.
            { 3, Server::KeepsBoth, 1107, 60 },
            { 3, Server::KeepsBoth, 1109, 60 },
            // Two devices that had each held the other's version, each
            // keeping its own as the record and sending it for ever.
            { 3, Server::KeepsBoth, 1106, 60 },
            { 3, Server::KeepsBoth, 1120, 60 },
            { 3, Server::KeepsBoth, 1132, 60 },
            // A refresh kept the server's version as the copy beside a
            // change here that the server then refused: the record took the
            // copy's version and both went on sending it.
            { 2, Server::KeepsItsOwn, 1074, 60 },
            // A device whose Replace the server stored as a new item met,
            // before the item it had replaced came back, another device's
            // earlier copy of that item, tag and all, and moved its record
            // under that copy, which its maker was deleting.
            { 3, Server::KeepsBoth, 1130, 60 },
            { 3, Server::KeepsBoth, 1248, 60 },
            // A refresh from the server brought another device's version
            // onto a change not yet sent and kept the change as the record,
            // while the devices that met the two versions as two items kept
            // the lower fingerprint: each side sent its record for ever.
            { 3, Server::KeepsBoth, 1220, 60 },
            // A refresh from the server killed after it had emptied the item
            // cache: the slow sync after it sent the record with a new tag
            // and let the other device's copy stand.
            { 2, Server::KeepsBoth, 1055, 60 },
            // Two devices each deleting the other's item of one record as
            // the second one: the item holding the newer version went from
            // the server before the device that deleted it had met it, and
            // the older version came back (the other device sent its row
            // anew), or nobody sent the record again, since one device had
            // deleted its row's old item, after the row gave way, in the
            // session that brought the Delete of the new one (or the server
            // had refused that deletion and kept the old item).
            { 2, Server::KeepsBoth, 1164, 60 },
            { 2, Server::KeepsBoth, 1208, 60 },
            { 3, Server::KeepsBoth, 1174, 60 },
            { 3, Server::KeepsItsOwn, 1279, 60 },
            // Both versions of a record kept as its copies on every device:
            // each device kept the one it held as the record, and sent it
            // for ever.
            { 3, Server::KeepsBoth, 1310, 60 },
            // A refresh from the server cut short, then a slow sync that
            // sent the rows the refresh was to replace as this side's, over
            // another device's edit.
            { 3, Server::KeepsBoth, 1298, 60 },
            // Another device's edit of the version a row took in the same
            // sync, kept as a copy beside it (a version twice, a record that
            // went); a stale item of the version another device's edit was
            // made from, landing over the edit in a slow sync.
            { 3, Server::KeepsBoth, 1350, 60 },
            { 3, Server::KeepsBoth, 1358, 60 },
            { 3, Server::KeepsBoth, 1352, 60 },
            // A conflict copy edited on the device that made it before it
            // went out: the edit named no version it was made from, and a
            // refresh from the server copied the copy again beside it.
            { 3, Server::KeepsBoth, 1144, 60 },
            // Another device's edit of a copy made alike on every device,
            // met here while the copy made here was still to go out: the
            // copy kept its version and copied the edit.
            { 3, Server::KeepsBoth, 1391, 60 },
            // The same, met as another item of the copy: a copy still to go
            // out takes the edit there too.
            { 3, Server::KeepsItsOwn, 1273, 60 },
            // Devices that met edits of two sides of a record at different
            // times each copied another side (each chose by the versions
            // met, and an edit of the side that had lost ordered first);
            // once every copy reached every device, the version that stayed
            // the record was there as its copy too.
            { 3, Server::KeepsBoth, 1292, 60 },
            { 3, Server::KeepsBoth, 1409, 60 },
            // The server refused a change for the version its copy held, and
            // the copy took the change: that device's copy then held another
            // version than the same copy on the devices that had chosen
            // alike, and the change ended twice.
            { 3, Server::KeepsItsOwn, 1451, 60 },
        };
    }
    int sequences = 0;
    std::vector<std::string> failing;
    for (const auto& row : rows) {
        ++sequences;
        if (!run(row.devices, row.server, row.seed, row.steps))
            failing.push_back(std::to_string(row.seed) + " (" + std::to_string(row.devices) + " devices, "
                + nameOf(row.server) + ")");
    }
    std::printf("[ property ] %d sequences, %zu failed\n", sequences, failing.size());
    for (const auto& [server, rounds] : m_roundsTaken) {
        std::printf("[ property ] %s: rounds to settle", nameOf(server).c_str());
        for (const auto& [taken, count] : rounds)
            std::printf(" %s%d: %d", taken > 12 ? "never, after " : "", taken > 12 ? 12 : taken, count);
        std::printf("\n");
    }
    for (const auto& seed : failing)
        std::printf("[ property ] failing seed %s\n", seed.c_str());
}

// The sequences CI runs against the rule.
struct RuleRow {
    int devices;
    Server server;
    unsigned seed;
    int steps { 40 };
    test::Device::Kind kind { test::Device::Kind::Schedules };
};

const char* kindName(test::Device::Kind kind)
{
    switch (kind) {
    case test::Device::Kind::Calendars:
        return "calendars";
    case test::Device::Kind::Notes:
        return "notes";
    case test::Device::Kind::Birthdays:
        return "birthdays";
    case test::Device::Kind::Schedules:
        break;
    }
    return "schedules";
}
const std::vector<RuleRow> kRuleRows = {
    { 2, Server::TakesTheClients, 1, 10 },
    { 3, Server::TakesTheClients, 100001, 10 },
    { 4, Server::TakesTheClients, 200001, 10 },
    { 2, Server::KeepsItsOwn, 1, 10 },
    { 3, Server::KeepsItsOwn, 100001, 10 },
    { 4, Server::KeepsItsOwn, 200001, 10 },
    { 2, Server::KeepsBoth, 1, 10 },
    { 3, Server::KeepsBoth, 100001, 10 },
    { 4, Server::KeepsBoth, 200001, 10 },
    { 2, Server::TakesTheClients, 1, 10, test::Device::Kind::Notes },
    { 3, Server::KeepsItsOwn, 100001, 10, test::Device::Kind::Notes },
    { 4, Server::KeepsBoth, 200001, 10, test::Device::Kind::Notes },
    { 2, Server::TakesTheClients, 1, 10, test::Device::Kind::Calendars },
    { 3, Server::KeepsItsOwn, 100001, 10, test::Device::Kind::Calendars },
    { 4, Server::KeepsBoth, 200001, 10, test::Device::Kind::Calendars },
};

// Two, three and four devices with each way the server settles a
// conflict, checked against the rule itself after exactly two rounds of
// two-way syncs (see checkVersionRule): the model keyed by the versions'
// ids, titles typed again and reverted, deletions before and after edits in
// either order, deleted records checked like any other. CI runs the rows;
// DAYMARK_SYNC_PROPERTY_SEQUENCES (from DAYMARK_SYNC_PROPERTY_SEED, narrowed
// by DAYMARK_SYNC_PROPERTY_SERVER and DAYMARK_SYNC_PROPERTY_DEVICES) runs that
// many random sequences for each server and number of devices.
TEST_F(SyncConvergenceTest, DevicesHoldEveryLiveVersionOnceAfterTwoRounds)
{
    using Row = RuleRow;
    using Kind = test::Device::Kind;
    std::vector<Row> rows;
    if (std::getenv("DAYMARK_SYNC_PROPERTY_SEQUENCES")) {
        const char* onlyServer = std::getenv("DAYMARK_SYNC_PROPERTY_SERVER");
        const char* onlyDevices = std::getenv("DAYMARK_SYNC_PROPERTY_DEVICES");
        // DAYMARK_SYNC_PROPERTY_STEPS: the steps of each sequence (40).
        const char* stepsAsked = std::getenv("DAYMARK_SYNC_PROPERTY_STEPS");
        // DAYMARK_SYNC_PROPERTY_KIND ("schedules", "calendars", "notes",
        // "birthdays")
        // narrows the kinds.
        const char* onlyKind = std::getenv("DAYMARK_SYNC_PROPERTY_KIND");
        const int steps = stepsAsked ? std::atoi(stepsAsked) : 40;
        // Each seed with every server, so that a run cut short has run
        // them all alike.
        for (unsigned seed : test::propertySeeds({})) {
            for (Server server : { Server::TakesTheClients, Server::KeepsItsOwn, Server::KeepsBoth }) {
                if (onlyServer && nameOf(server) != onlyServer)
                    continue;
                for (int devices : { 2, 3, 4 }) {
                    for (Kind kind : { Kind::Schedules, Kind::Calendars, Kind::Notes, Kind::Birthdays }) {
                        if ((!onlyDevices || std::atoi(onlyDevices) == devices)
                            && (!onlyKind || onlyKind == std::string(kindName(kind))))
                            rows.push_back(
                                { devices, server, seed + static_cast<unsigned>(devices - 2) * 100000u, steps, kind });
                    }
                }
            }
        }
    } else {
        rows = kRuleRows;
    }
    std::map<std::string, std::pair<int, int>> counts;
    std::vector<std::string> failing;
    for (const Row& row : rows) {
        const std::string group = std::string(kindName(row.kind)) + ", " + nameOf(row.server) + ", "
            + std::to_string(row.devices) + " devices";
        ++counts[group].first;
        m_kind = row.kind;
        SCOPED_TRACE(kindName(row.kind));
        const bool held = runRule(row.devices, row.server, row.seed, row.steps);
        // The longer run tells each sequence as it ends.
        if (std::getenv("DAYMARK_SYNC_PROPERTY_SEQUENCES"))
            std::printf("[ rule ] sequence %s, seed %u: %s\n", group.c_str(), row.seed, held ? "held" : "FAILED");
        if (!held) {
            ++counts[group].second;
            const char* server = row.server == Server::TakesTheClients ? "TakesTheClients"
                : row.server == Server::KeepsItsOwn                    ? "KeepsItsOwn"
                                                                       : "KeepsBoth";
            failing.push_back("{ " + std::to_string(row.devices) + ", Server::" + server + ", "
                + std::to_string(row.seed) + ", " + std::to_string(row.steps)
                + ", Kind::"
                + (row.kind == Kind::Notes           ? "Notes"
                        : row.kind == Kind::Birthdays ? "Birthdays"
                        : row.kind == Kind::Calendars ? "Calendars"
                                                      : "Schedules")
                + " }");
        }
    }
    for (const auto& [group, count] : counts)
        std::printf("[ rule ] %s: %d sequences, %d failed\n", group.c_str(), count.first, count.second);
    for (const std::string& row : failing)
        std::printf("[ rule ] failing row %s\n", row.c_str());
}

// Histories that once lost an edit, kept a version twice or never
// settled, scripted, each with every way a server settles a conflict where
// that changes what the sides meet, and each kind the history was seen
// with, checked against the rule after exactly two rounds (see
// checkVersionRule): every live version once on every side, no version
// another was made from, a record whose only live versions are tombstones
// gone, and a third round that moves nothing.
TEST_F(SyncConvergenceTest, ScriptedHistoriesHoldEveryLiveVersionOnceAfterTwoRounds)
{
    using Step = test::RuleRun::Step;
    using Act = Step::Act;
    using Kind = test::Device::Kind;
    auto sync = [](int device, int killAt = 0, int mode = SYNC_NONE) {
        return Step { device, Act::Sync, "", "", mode, killAt };
    };
    auto add = [](int device, const char* title) { return Step { device, Act::Add, "", title }; };
    auto edit = [](int device, const char* row, const char* title) { return Step { device, Act::Edit, row, title }; };
    auto remove = [](int device, const char* row) { return Step { device, Act::Delete, row }; };
    auto then = [](std::vector<Step> steps, const std::vector<Step>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    // Devices holding one record, Y.
    auto inStep = [&](int devices) {
        std::vector<Step> steps { add(1, "Y"), sync(1) };
        for (int d = 2; d <= devices; ++d)
            steps.push_back(sync(d));
        return steps;
    };
    // One device edits W, its sync killed at that step, edits W again, and
    // three slow syncs of it are killed at that step.
    auto killedAndEditedAgain = [&](int killAt) {
        return then(inStep(2),
            { edit(1, "Y", "W1"), sync(1, killAt), edit(1, "W1", "W2"), sync(1, killAt, SYNC_SLOW),
                sync(1, killAt, SYNC_SLOW), sync(1, killAt, SYNC_SLOW) });
    };

    // One device edits W, its two-way sync killed at that step; the other
    // takes W and edits it again, and the first syncs (slowly, after the
    // kill): the second's edit was made from W and is the record.
    auto killedThenEditedElsewhere = [&](int killAt) {
        return then(inStep(2),
            { edit(1, "Y", "W1"), sync(1, killAt), sync(2), edit(2, Step::kRecord, "W3"), sync(2), sync(1) });
    };

    const std::vector<Server> everyServer { Server::TakesTheClients, Server::KeepsItsOwn, Server::KeepsBoth };
    const std::vector<Kind> everyKind { Kind::Schedules, Kind::Calendars, Kind::Notes, Kind::Birthdays };
    const std::vector<Kind> schedules { Kind::Schedules };
    struct Case {
        std::string name;
        int devices;
        std::vector<Server> servers;
        std::vector<Kind> kinds;
        std::vector<Step> script;
    };
    std::vector<Case> cases = {
        // A deletion, then an edit on another device: the edit survives in
        // either sync order, and the record comes back with it; a deletion
        // the editor saw first removes the record.
        { "an edit after a deletion, the editor syncing first", 2, { Server::KeepsItsOwn }, everyKind,
            then(inStep(2), { remove(2, "Y"), edit(1, "Y", "Y edited"), sync(1), sync(2), sync(2), sync(1) }) },
        { "an edit after a deletion, the deleter syncing first", 2, everyServer, everyKind,
            then(inStep(2), { remove(2, "Y"), edit(1, "Y", "Y edited"), sync(2), sync(1) }) },
        { "a deletion seen before the edit", 2, everyServer, everyKind,
            then(inStep(2), { remove(2, "Y"), sync(2), sync(1) }) },
    };
    // Kills: an edit whose syncs were killed, edited again, at every call
    // the sessions make of the source (its items, the server's answers,
    // each message's commit, the session's end: five at most here) and
    // past the last.
    for (int killAt = 1; killAt <= 8; ++killAt)
        cases.push_back({ "an edit whose syncs were killed at step " + std::to_string(killAt) + ", edited again", 2,
            everyServer, schedules, killedAndEditedAgain(killAt) });
    // An edit whose sync was killed once the server's answer to it was
    // committed (at the last message's commit, at the session's end, or
    // never): the next session's start holds the row in step, as the end
    // would have, so the other device's edit of it is taken, not kept
    // beside it.
    for (int killAt = 4; killAt <= 6; ++killAt)
        cases.push_back({ "an edit whose sync was killed at step " + std::to_string(killAt) + ", edited elsewhere",
            2, { Server::KeepsBoth }, { Kind::Schedules, Kind::Calendars, Kind::Birthdays },
            killedThenEditedElsewhere(killAt) });
    std::vector<std::string> failing;
    for (const Case& c : cases) {
        for (Kind kind : c.kinds) {
            for (Server server : c.servers) {
                SCOPED_TRACE(c.name + ", " + kindName(kind));
                m_kind = kind;
                if (!runRule(c.devices, server, 7, 0, c.script))
                    failing.push_back(c.name + ", " + kindName(kind) + ", " + nameOf(server));
            }
        }
    }
    for (const std::string& each : failing)
        std::printf("[ rule ] failing history: %s\n", each.c_str());
}

}
}
