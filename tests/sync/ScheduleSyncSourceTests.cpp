#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ScheduleSave.h"
#include "platform/foundation/DispatchQueue.h"
#include "sync/DataConverter.h"
#include "sync/ScheduleSyncSource.h"
#include "tests/CalendarLib/ExpansionTestSupport.h"
#include "tests/sync/SyncSourceTest.h"

#include <limits>
#include <set>

namespace daymark {
namespace {

constexpr const char* kSource = "Daymark";

using test::base64;

std::string bytesOf(const Schedule& schedule)
{
    return test::messageBytes(DataConverter::ProtoScheduleFromSchedule(schedule));
}

class ScheduleSyncSourceTest : public test::SyncSourceTest {
protected:
    void SetUp() override
    {
        SyncSourceTest::SetUp();
        addSource(kSource);
    }

    int sync(int preferredMode = SYNC_NONE) { return SyncSourceTest::sync<ScheduleSyncSource>(kSource, preferredMode); }

    // A stored schedule in the given state ("" for NULL); its id.
    std::uint64_t seed(const std::string& title, const std::string& state)
    {
        auto s = schedule(title.c_str());
        EXPECT_TRUE(manager.createSchedule(*s));
        setState(s->ID, state);
        return s->ID;
    }

    void setState(std::uint64_t id, const std::string& state)
    {
        run({ "UPDATE schedule SET sync_state=" + (state.empty() ? std::string("NULL") : "'" + state + "'")
            + " WHERE id=" + std::to_string(id) });
    }

    std::string state(std::uint64_t id)
    {
        return first("SELECT ifnull(sync_state, 'NULL') FROM schedule WHERE id=" + std::to_string(id));
    }

    // What the server received: "command key title" (title of the decoded
    // message, "-" for a deletion).
    std::vector<std::string> received()
    {
        return SyncSourceTest::received([](const std::string& bytes) {
            auto message = test::parseMessage<ProtoSchedule>(bytes);
            return message ? DataConverter::ScheduleFromPBSchedule(*message)->title.value_or("")
                           : std::string("(undecodable)");
        });
    }

    std::string key(std::uint64_t id) { return std::to_string(id); }

    // The message of another device's edit of a schedule: it names the
    // version it was edited from (field 4001, bytes: 64-bit words), given
    // as the hexadecimal fingerprint this device noted, and carries a tag
    // (field 4002, 64 bits) that orders its item before the row's own.
    static std::string editedFrom(const Schedule& edit, const std::string& heldHex)
    {
        std::string bytes = bytesOf(edit) + std::string("\x8a\xfa\x01\x08", 4);
        const std::uint64_t before = std::stoull(heldHex, nullptr, 16);
        for (int b = 0; b < 8; ++b)
            bytes += static_cast<char>(before >> (8 * b));
        return bytes + std::string("\x91\xfa\x01\0\0\0\0\0\0\0\0", 11);
    }

    // The fingerprint this device gives a schedule's version (64-bit
    // FNV-1a of the version's bytes).
    static std::uint64_t versionOf(const Schedule& version)
    {
        ScheduleStorePolicy policy;
        std::uint64_t hash = 14695981039346656037ull;
        for (char c : policy.versionBytes(bytesOf(version))) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
        return hash;
    }

    // The message of another device's edit that was made, one edit after
    // the other, from the versions `line` names, oldest first: they are its
    // ancestry (field 4001) and its line (field 4003); its tag orders its
    // item first.
    static std::string editedAlong(const Schedule& edit, const std::vector<std::uint64_t>& line)
    {
        std::string words;
        for (std::uint64_t version : line) {
            for (int b = 0; b < 8; ++b)
                words += static_cast<char>(version >> (8 * b));
        }
        const std::string length(1, static_cast<char>(words.size()));
        return bytesOf(edit) + std::string("\x8a\xfa\x01", 3) + length + words + std::string("\x9a\xfa\x01", 3)
            + length + words + std::string("\x91\xfa\x01\0\0\0\0\0\0\0\0", 11);
    }

    // Two more two-way syncs leave the schedule once on each side, holding
    // `title`, with nothing left to send or take.
    void expectSettledOnce(const std::string& recordUuid, const std::string& title)
    {
        for (const char* round : { "two-way", "two-way again" }) {
            SCOPED_TRACE(round);
            ASSERT_EQ(sync(), 0) << logText();
            EXPECT_EQ(serverCopies(recordUuid), 1) << "the schedule on the server once";
            EXPECT_EQ(count("schedule WHERE uuid='" + recordUuid + "'"), 1);
            EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + recordUuid + "'"), title);
            EXPECT_EQ(serverTitles().count(title), 1u) << title;
        }
        EXPECT_TRUE(received().empty()) << "nothing left to send";
        EXPECT_EQ(itemsApplied(), 0) << "nor to take";
    }

    std::string uuid(std::uint64_t id) { return first("SELECT uuid FROM schedule WHERE id=" + key(id)); }

    // A schedule edited here and, meanwhile, on another device, with a
    // server that keeps both: one of the two versions is kept here as a
    // conflict copy (titles carry `name`), whose id is `copyId`.
    void copyMadeHere(const std::string& name, std::uint64_t& copyId)
    {
        auto id = seed("copied " + name, "N");
        ASSERT_EQ(sync(), 0);
        auto elsewhere = manager.findFullSchedule(id);
        elsewhere->title = "edited elsewhere " + name;
        server.serverReplace(kUser, kSource, guidOf(kSource, key(id)), base64(bytesOf(*elsewhere)));
        run({ "UPDATE schedule SET title='edited here " + name + "', modified=modified+1000 WHERE id=" + key(id) });
        setState(id, "U");
        ASSERT_EQ(sync(), 0) << logText();
        const std::string copied = "schedule WHERE title LIKE '%冲突副本%' AND title LIKE '%" + name + "%'";
        ASSERT_EQ(count(copied), 1) << logText();
        copyId = std::stoull(first("SELECT id FROM " + copied));
    }

    // The server's items as the client would read them.
    struct ServerItem {
        std::string luid;
        std::string uuid;
        std::string title;
    };
    std::vector<ServerItem> serverItems()
    {
        std::vector<ServerItem> result;
        Value state = server.state();
        const ValueDictionary* items = state["sources"][kUser][kSource]["items"].dictionary();
        if (!items)
            return result;
        for (const auto& [guid, item] : *items) {
            auto message = test::parseMessage<ProtoSchedule>(base64Decode(item["data"].stringValue()).value_or(""));
            auto decoded = message ? DataConverter::ScheduleFromPBSchedule(*message) : nullptr;
            result.push_back({ item["luid"].stringValue(), decoded ? decoded->uuid.value_or("") : "",
                decoded ? decoded->title.value_or("") : "(undecodable)" });
        }
        return result;
    }
    // The titles of the server's items.
    std::multiset<std::string> serverTitles()
    {
        std::multiset<std::string> titles;
        for (const auto& item : serverItems())
            titles.insert(item.title);
        return titles;
    }
    // How many of the server's items carry the uuid.
    int serverCopies(const std::string& uuid)
    {
        int copies = 0;
        for (const auto& item : serverItems())
            copies += item.uuid == uuid ? 1 : 0;
        return copies;
    }
    // The title of the server's item under a client key.
    std::string serverTitleUnder(const std::string& luid)
    {
        for (const auto& item : serverItems()) {
            if (item.luid == luid)
                return item.title;
        }
        return "(none)";
    }
    // How many items the client took from the server in the last sync.
    int itemsApplied()
    {
        int applied = 0;
        for (const char* command : { "Add", "Replace", "Delete" })
            applied += report.getItemReportCount("Client", command);
        return applied;
    }

    // The server holds the stored schedule `id` under another title.
    void serverHolds(std::uint64_t id, const char* title)
    {
        auto copy = manager.findFullSchedule(id);
        copy->title = title;
        server.serverAdd(kUser, kSource, base64(bytesOf(*copy)));
    }
};

TEST_F(ScheduleSyncSourceTest, TwoWaySendsOnlyChangedRowsAfterReportingBothTotals)
{
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
    EXPECT_EQ(totals, (std::vector<int> { 0 }));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    EXPECT_EQ(totals, (std::vector<int> { 0, 0 })) << "an empty table";

    auto n1 = seed("new one", "N"), n2 = seed("new two", "N"), u = seed("updated", "U"), d = seed("deleted", "D");
    std::vector<std::uint64_t> quiet;
    for (const char* st : { "", "O", "n", "O", "", "O" })
        quiet.push_back(seed(std::string("quiet ") + st, st));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    EXPECT_EQ(totals, (std::vector<int> { 10, 4 }));
    EXPECT_EQ(received(),
        (std::vector<std::string> { "Add " + key(n1) + " new one", "Add " + key(n2) + " new two",
            "Replace " + key(u) + " updated", "Delete " + key(d) + " -" }));
    for (auto id : { n1, n2, u })
        EXPECT_EQ(state(id), "O") << id;
    EXPECT_EQ(count("schedule WHERE id=" + key(d)), 0) << "the server never had it: 211 removes the row";
    EXPECT_EQ(state(quiet[2]), "n") << "lower case is no state of the sync";
    EXPECT_EQ(state(quiet[0]), "NULL");
    EXPECT_NE(logText().find("[Daymark] Sending new item: key = " + key(n1)), std::string::npos);
    EXPECT_NE(logText().find("There are no more deleted items to be exchanged. Return NULL"), std::string::npos);
}

TEST_F(ScheduleSyncSourceTest, RefusedItemsKeepTheirStateAndAnEditDuringTheSyncStays)
{
    ASSERT_EQ(sync(), 0);
    auto refusedNew = seed("refused", "N"), accepted = seed("accepted", "N"), edited = seed("edited", "U");
    auto refusedDelete = seed("refused deletion", "D");
    // New, and edited after it went out: the edit leaves it "N".
    auto editedNew = seed("new, edited", "N");
    server.itemStatus(kSource, key(refusedNew), 500);
    server.itemStatus(kSource, key(refusedDelete), 500);
    setSyncItemListener(std::make_unique<test::ItemHook>(test::ItemHook::Step::Uploaded, [&](const std::string& k) {
        if (k == key(edited))
            run({ "UPDATE schedule SET sync_state='U', modified=modified+1000 WHERE id=" + k });
        if (k == key(editedNew))
            run({ "UPDATE schedule SET modified=modified+1000 WHERE id=" + k });
    }));
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(state(refusedNew), "N");
    EXPECT_EQ(state(accepted), "O");
    EXPECT_EQ(state(edited), "U") << "edited after it went out";
    EXPECT_EQ(state(editedNew), "U") << "on the server now: the edit goes as a change";
    EXPECT_EQ(state(refusedDelete), "D");
    EXPECT_NE(logText().find("item " + key(refusedNew) + " refused with status 500"), std::string::npos);

    unsetSyncItemListener("upload-hook");
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(received(),
        (std::vector<std::string> { "Add " + key(refusedNew) + " refused", "Replace " + key(edited) + " edited",
            "Replace " + key(editedNew) + " new, edited", "Delete " + key(refusedDelete) + " -" }));
    EXPECT_EQ(count("schedule WHERE id=" + key(refusedDelete)), 0);
    EXPECT_EQ(state(refusedNew), "O");
    EXPECT_EQ(state(edited), "O");
}

TEST_F(ScheduleSyncSourceTest, AnAddWithAKnownUuidRewritesThatRow)
{
    ASSERT_EQ(sync(), 0);
    auto id = seed("on the device", "O");
    auto incoming = manager.findFullSchedule(id);
    incoming->title = "from the server";
    incoming->ID = 999;
    std::string guid = server.serverAdd(kUser, kSource, base64(bytesOf(*incoming)));
    run({ "DELETE FROM schedule_instance" });
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(count("schedule"), 1);
    EXPECT_EQ(first("SELECT title FROM schedule WHERE id=" + key(id)), "from the server");
    EXPECT_EQ(state(id), "O");
    ASSERT_EQ(report.getItemReportCount("Client", "Add"), 1);
    EXPECT_EQ(report.getItemReport("Client", "Add", 0)->key, key(id));
    EXPECT_EQ(report.getItemReport("Client", "Add", 0)->status, 201);
    EXPECT_GT(count("schedule_instance WHERE schedule_id=" + key(id)), 0) << "instances made again";
    EXPECT_EQ(server.state()["sources"][kUser][kSource]["items"][guid]["luid"].stringValue(), key(id));
}

// A server's new schedule that the store cannot take is answered as failed,
// not lost: the server keeps it for the next sync, which stores and
// expands it.
TEST_F(ScheduleSyncSourceTest, AServerAddThatCannotBeStoredFailsAndComesAgainNextTime)
{
    ASSERT_EQ(sync(), 0);
    auto incoming = schedule("from the server");
    incoming->uuid = CalendarManager::createUUID();
    const std::string guid = server.serverAdd(kUser, kSource, base64(bytesOf(*incoming)));
    refuseInserts("schedule");

    sync();
    EXPECT_EQ(count("schedule"), 0);
    ASSERT_EQ(report.getItemReportCount("Client", "Add"), 1);
    EXPECT_EQ(report.getItemReport("Client", "Add", 0)->status, 500);
    Value state = server.state();
    const auto* changed = state["sources"][kUser][kSource]["changed"].array();
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->size(), 1u) << "the server still counts it as not delivered";
    EXPECT_EQ((*changed)[0].stringValue(), guid);

    run({ "DROP TRIGGER refuse_schedule" });
    ASSERT_EQ(sync(), 0);
    auto stored = manager.findScheduleByUUID(*incoming->uuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, "from the server");
    EXPECT_EQ(stored->syncState, "O");
    EXPECT_EQ(count("schedule_instance WHERE schedule_id=" + key(stored->ID)), 1) << "and expanded";
    EXPECT_EQ(server.state()["sources"][kUser][kSource]["items"][guid]["luid"].stringValue(), key(stored->ID));
    EXPECT_TRUE(server.state()["sources"][kUser][kSource]["changed"].array()->empty());
}

// Five schedules come in one message and the store refuses one of the
// third's rows (its row, alarm, expansion state or instances): the third
// is reported failed and stays on the server's list to send, with nothing
// of it stored; the others are stored whole, each with its alarm, state
// and instance, the two before it as the two after it. The next sync
// brings the third.
TEST_F(ScheduleSyncSourceTest, AStoreFaultAtOneItemOfAMessageLosesNeitherTheItemsBeforeItNorAfter)
{
    const char* const refused[] = { "schedule", "schedule_alarm", "schedule_expand", "schedule_instance" };
    ASSERT_EQ(sync(), 0);
    for (const char* table : refused) {
        SCOPED_TRACE(table);
        std::vector<std::string> uuids;
        std::string refusedGuid;
        for (int n = 0; n < 5; ++n) {
            auto incoming = schedule(n == 2 ? "第三" : "其他");
            incoming->uuid = CalendarManager::createUUID();
            auto alarm = std::make_shared<Alarm>();
            alarm->beforeMinutes = 15;
            incoming->scheduleAlarm.push_back(std::move(alarm));
            uuids.push_back(*incoming->uuid);
            const std::string guid = server.serverAdd(kUser, kSource, base64(bytesOf(*incoming)));
            if (n == 2)
                refusedGuid = guid;
        }
        const std::string ofTheThird = std::string(table) == "schedule"
            ? "NEW.title = '第三'"
            : "(SELECT title FROM schedule WHERE id = NEW.schedule_id) = '第三'";
        run({ std::string("CREATE TRIGGER refuse_third BEFORE INSERT ON ") + table + " WHEN " + ofTheThird
            + " BEGIN SELECT RAISE(ABORT, 'refused'); END" });

        sync();
        run({ "DROP TRIGGER refuse_third" });
        int failed = 0;
        for (int i = 0; i < report.getItemReportCount("Client", "Add"); ++i)
            failed += report.getItemReport("Client", "Add", i)->status == 500 ? 1 : 0;
        EXPECT_EQ(report.getItemReportCount("Client", "Add"), 5);
        EXPECT_EQ(failed, 1) << "the third, and only it, reported failed";
        for (int n = 0; n < 5; ++n) {
            SCOPED_TRACE(n);
            auto stored = manager.findScheduleByUUID(uuids[n]);
            if (n == 2) {
                EXPECT_FALSE(stored);
                continue;
            }
            ASSERT_TRUE(stored);
            const std::string id = key(stored->ID);
            EXPECT_EQ(count("schedule_alarm WHERE schedule_id=" + id), 1);
            EXPECT_EQ(count("schedule_expand WHERE schedule_id=" + id), 1);
            EXPECT_EQ(count("schedule_instance WHERE schedule_id=" + id), 1);
        }
        for (const char* child : { "schedule_alarm", "schedule_expand", "schedule_instance" })
            EXPECT_EQ(count(std::string(child) + " WHERE schedule_id NOT IN (SELECT id FROM schedule)"), 0)
                << "nothing of the third in " << child;
        Value state = server.state();
        const auto* changed = state["sources"][kUser][kSource]["changed"].array();
        ASSERT_TRUE(changed);
        ASSERT_EQ(changed->size(), 1u);
        EXPECT_EQ((*changed)[0].stringValue(), refusedGuid);

        ASSERT_EQ(sync(), 0);
        auto third = manager.findScheduleByUUID(uuids[2]);
        ASSERT_TRUE(third) << "the third comes again";
        EXPECT_EQ(count("schedule_instance WHERE schedule_id=" + key(third->ID)), 1);
    }
}

// A refresh from the server removes no row. A row in step that none of the
// server's items stands for (the server no longer holds it) is not left
// alone here for good: it goes to the server anew.
TEST_F(ScheduleSyncSourceTest, RefreshFromTheServerRemovesNoRowAndASlowSyncKeepsADeletion)
{
    ASSERT_EQ(sync(), 0);
    auto kept = seed("kept", "O"), deleted = seed("deleted here", "D");
    serverHolds(deleted, "still on the server");
    ASSERT_EQ(sync(SYNC_REFRESH_FROM_SERVER), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_REFRESH_FROM_SERVER);
    EXPECT_EQ(count("schedule"), 2);
    EXPECT_EQ(state(kept), "N") << "not among the server's items: it goes out anew";
    EXPECT_EQ(state(deleted), "D");
    EXPECT_EQ(first("SELECT title FROM schedule WHERE id=" + key(deleted)), "deleted here");

    ASSERT_EQ(sync(SYNC_SLOW), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
    EXPECT_EQ(received(), (std::vector<std::string> { "Replace " + key(kept) + " kept" })) << "no deleted row";
    EXPECT_EQ(state(deleted), "D");
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(received(), (std::vector<std::string> { "Delete " + key(deleted) + " -" }));
    EXPECT_EQ(count("schedule"), 1);
}

TEST_F(ScheduleSyncSourceTest, RefreshFromTheServerKeepsWhatWasNeverSentAndTheNextSyncSendsIt)
{
    ASSERT_EQ(sync(), 0);
    auto edited = seed("older on the server", "N");
    ASSERT_EQ(sync(), 0);
    // Rows as a repair of the store carries them over: an edit and a new
    // schedule that never went out.
    run({ "UPDATE schedule SET title='edited here', modified=modified+1000 WHERE id=" + key(edited) });
    setState(edited, "U");
    auto fresh = seed("new here", "N");
    ASSERT_EQ(sync(SYNC_REFRESH_FROM_SERVER), 0);
    EXPECT_EQ(report.getConflictCount(), 0) << "the server's copy is the one sent from here";
    EXPECT_EQ(report.getSyncMode(), SYNC_REFRESH_FROM_SERVER);
    EXPECT_EQ(count("schedule"), 2);
    EXPECT_EQ(first("SELECT title FROM schedule WHERE id=" + key(edited)), "edited here");
    EXPECT_EQ(state(edited), "U");
    EXPECT_EQ(state(fresh), "N");

    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    EXPECT_EQ(received(),
        (std::vector<std::string> { "Add " + key(fresh) + " new here", "Replace " + key(edited) + " edited here" }));
    EXPECT_EQ(state(edited), "O");
    EXPECT_EQ(state(fresh), "O");
}

TEST_F(ScheduleSyncSourceTest, ASlowSyncMarksRowsAsTheyWentOutAndLeavesThoseEditedSinceForLater)
{
    ASSERT_EQ(sync(), 0);
    auto inStep = seed("in step", "O"), noState = seed("no state", ""), fresh = seed("new", "N");
    auto editedFirst = seed("edited before it went out", "O"), editedLater = seed("edited after it went out", "O");
    setSyncItemListener(std::make_unique<test::ItemHook>(test::ItemHook::Step::Packed, [&](const std::string& k) {
        if (k == key(inStep))
            run({ "UPDATE schedule SET sync_state='U', title='edited early', modified=modified+1000 WHERE id="
                + key(editedFirst) });
    }));
    setSyncItemListener(std::make_unique<test::ItemHook>(test::ItemHook::Step::Uploaded, [&](const std::string& k) {
        if (k == key(editedLater))
            run({ "UPDATE schedule SET sync_state='U', modified=modified+1000 WHERE id=" + k });
    }));
    ASSERT_EQ(sync(SYNC_SLOW), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
    EXPECT_EQ(received(),
        (std::vector<std::string> { "Replace " + key(inStep) + " in step", "Replace " + key(noState) + " no state",
            "Replace " + key(fresh) + " new", "Replace " + key(editedFirst) + " edited early",
            "Replace " + key(editedLater) + " edited after it went out" }));
    for (auto id : { inStep, noState, fresh, editedFirst })
        EXPECT_EQ(state(id), "O") << id;
    EXPECT_EQ(state(editedLater), "U") << "edited after it went out";

    unsetSyncItemListener("packing-hook");
    unsetSyncItemListener("upload-hook");
    ASSERT_EQ(sync(SYNC_SLOW), 0);
    for (auto id : { inStep, noState, fresh, editedFirst, editedLater })
        EXPECT_EQ(state(id), "O") << id;
}

// The source's answers to single incoming items, without a server.
class ScheduleApplyTest : public test::StoreTest {
protected:
    void SetUp() override { SyncMLLog::instance().setLogPath(world().cachesPath()); }
};

TEST_F(ScheduleApplyTest, IncomingItemsAnswerWhatHappened)
{
    auto existing = schedule("existing");
    ASSERT_TRUE(manager.createSchedule(*existing));
    auto fresh = schedule("fresh");
    fresh->uuid = CalendarManager::createUUID();
    fresh->calendarUuid = "NO-SUCH-CALENDAR";
    fresh->calendarId = 77;

    ScheduleSyncSource source(kSource, nullptr);
    SyncItem replace("server-1");
    replace.setData(bytesOf(*fresh));
    EXPECT_EQ(source.modifyItem(replace), 200);
    EXPECT_EQ(replace.getKey(), "server-1") << "a Replace leaves the key";
    auto stored = manager.findScheduleByUUID(*fresh->uuid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->syncState, "O");
    EXPECT_EQ(stored->calendarId, 77u) << "an unknown calendar uuid keeps the message's calendar id";

    struct Case {
        const char* name;
        std::string key;
        std::string data;
        bool isDelete;
        int status;
    };
    std::vector<Case> cases {
        { "delete of key 0", "0", "", true, 211 },
        { "delete of a key that is no number", "abc", "", true, 211 },
        { "delete of a missing row", "424242", "", true, 200 },
        { "undecodable data", "server-2", "\xff\x01garbage", false, 415 },
        { "empty data", "server-3", "", false, 415 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncItem item(c.key);
        item.setData(c.data);
        EXPECT_EQ(c.isDelete ? source.removeItem(item) : source.insertItem(item), c.status);
        EXPECT_EQ(count("schedule"), 2) << "nothing written or removed";
    }

    refuseInserts("schedule");
    auto blocked = schedule("blocked");
    blocked->uuid = CalendarManager::createUUID();
    SyncItem add("server-4");
    add.setData(bytesOf(*blocked));
    EXPECT_EQ(source.insertItem(add), 500) << "a failed write is no success";
    EXPECT_EQ(add.getKey(), "server-4");

    // A Delete of a row changed here since the other side deleted it keeps
    // the row, which goes out again as a new item; one of a row in step
    // removes it.
    SyncItem remove(std::to_string(existing->ID));
    run({ "UPDATE schedule SET sync_state='U' WHERE id=" + std::to_string(existing->ID) });
    EXPECT_EQ(source.removeItem(remove), 200);
    EXPECT_EQ(count("schedule"), 2);
    EXPECT_EQ(first("SELECT sync_state FROM schedule WHERE id=" + std::to_string(existing->ID)), "N");
    run({ "UPDATE schedule SET sync_state='O' WHERE id=" + std::to_string(existing->ID) });
    EXPECT_EQ(source.removeItem(remove), 200);
    EXPECT_EQ(count("schedule"), 1);
}

TEST_F(ScheduleApplyTest, ServerAddsAreExpandedByTheSyncsEndAndOneRemovedMeanwhileLeavesNothingBehind)
{
    ScheduleSyncSource source(kSource, nullptr);
    std::vector<std::string> keys;
    for (const char* title : { "kept", "removed", "also kept" }) {
        auto incoming = schedule(title);
        incoming->uuid = CalendarManager::createUUID();
        SyncItem add("server-" + std::string(title));
        add.setData(bytesOf(*incoming));
        ASSERT_EQ(source.insertItem(add), 201) << title;
        keys.push_back(add.getKey());
    }
    SyncItem remove(keys[1]);
    EXPECT_EQ(source.removeItem(remove), 200);
    source.endSync();

    struct Case {
        const char* name;
        std::string key;
        bool expanded;
    };
    const Case cases[] = {
        { "kept", keys[0], true },
        { "removed", keys[1], false },
        { "also kept", keys[2], true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(count("schedule_instance WHERE schedule_id=" + c.key) > 0, c.expanded);
        EXPECT_EQ(count("schedule_expand WHERE schedule_id=" + c.key), c.expanded ? 1 : 0);
    }
}

// A schedule the server sends ends with the very instances the editor's
// save of the same schedule stores, those its alarm registration adds up
// to the registrar's horizon included: for a schedule whose first window
// ended long ago, a daily one and a weekly one on set days, with an alarm
// or without.
// With the day index in place, so that repeating schedules expand, and
// the alarm registrar's notifications to look at.
class ScheduleExpandingApplyTest : public test::ExpansionTest {
protected:
    void SetUp() override { SyncMLLog::instance().setLogPath(world().cachesPath()); }
};

TEST_F(ScheduleExpandingApplyTest, ASyncedScheduleHasTheInstancesOfTheSameScheduleSavedInTheEditor)
{
    // Some three years after the schedules start, past their first window.
    clock().set(1356055200 + 3 * 365 * 86400.0);
    struct Case {
        const char* name;
        std::int32_t repeatType;
        const char* repeatDay;
        bool alarm;
        // Whether it has notifications to come.
        bool rings;
    };
    const Case cases[] = {
        { "daily with an alarm", Schedule::kRepeatDaily, "", true, true },
        { "daily without", Schedule::kRepeatDaily, "", false, false },
        { "weekly on set days with an alarm", Schedule::kRepeatWeekly, "MON:WED:FRI", true, true },
        { "once, long past", Schedule::kRepeatNone, "", true, false },
    };
    ScheduleSyncSource source(kSource, nullptr);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& c : cases) {
        auto make = [&] {
            auto s = schedule(c.name);
            s->duration = 1800;
            s->repeatType = c.repeatType;
            s->repeatFrequency = 1;
            s->repeatDay = c.repeatDay;
            if (c.alarm) {
                auto alarm = std::make_shared<Alarm>();
                alarm->beforeMinutes = 15;
                s->scheduleAlarm.push_back(std::move(alarm));
            }
            return s;
        };
        auto synced = make();
        synced->calendarId = calendarId;
        synced->uuid = CalendarManager::createUUID();
        SyncItem add(std::string("server-") + c.name);
        add.setData(bytesOf(*synced));
        ASSERT_EQ(source.insertItem(add), 201) << c.name;
        auto edited = make();
        edited->calendarId = calendarId;
        std::vector<Alarm> alarms;
        for (const auto& alarm : edited->scheduleAlarm)
            alarms.push_back(*alarm);
        ASSERT_TRUE(storeEditedSchedule(manager, *edited, alarms)) << c.name;
        pairs.emplace_back(add.getKey(), std::to_string(edited->ID));
    }
    source.endSync();
    waitForAlarmWorker();

    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& [syncedId, editedId] = pairs[i];
        const auto instancesOf = [&](const std::string& id) {
            return query("SELECT time_stamp FROM schedule_instance WHERE schedule_id=" + id + " ORDER BY time_stamp");
        };
        const auto stateOf = [&](const std::string& id) {
            return query("SELECT expand_to_date || ' ' || is_done FROM schedule_expand WHERE schedule_id=" + id);
        };
        EXPECT_FALSE(instancesOf(editedId).empty());
        EXPECT_EQ(instancesOf(syncedId), instancesOf(editedId));
        EXPECT_EQ(stateOf(syncedId), stateOf(editedId));
        EXPECT_EQ(fireDates(std::stoull(syncedId)), fireDates(std::stoull(editedId)));
        EXPECT_EQ(fireDates(std::stoull(syncedId)).empty(), !cases[i].rings);
    }
    EXPECT_GT(std::stoll(first("SELECT count(*) FROM schedule_instance WHERE schedule_id=" + pairs[0].first)), 731)
        << "the daily schedule reaches past its first window, to the registrar's horizon";
}

TEST_F(ScheduleApplyTest, AVanishedRowIsSkippedAndTheWalkGoesOn)
{
    auto a = schedule("a"), b = schedule("b");
    ASSERT_TRUE(manager.createSchedule(*a));
    ASSERT_TRUE(manager.createSchedule(*b));
    ScheduleSyncSource source(kSource, nullptr);
    auto first = source.firstNewItem();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getKey(), std::to_string(a->ID));
    manager.deleteSchedule(b->ID);
    EXPECT_FALSE(source.nextNewItem());
    EXPECT_EQ(source.itemSignature(std::to_string(b->ID)), "-1");
    EXPECT_EQ(source.itemSignature(std::to_string(a->ID)), std::to_string(toMilliSecond(*a->modified)));
    EXPECT_FALSE(source.buildSyncItem("", true));
    EXPECT_TRUE(dynamic_cast<BoundarySyncItem*>(source.buildSyncItem(std::to_string(a->ID), false).get()));
}

TEST_F(ScheduleApplyTest, RowsChangedByAnyStatementAfterTheWalkReadThemGoOutAsTheyAreNow)
{
    // Plain statements on the main queue rather than the manager's edits:
    // what the walk sends must not depend on which code wrote the rows.
    auto a = schedule("a"), b = schedule("b"), c = schedule("c"), d = schedule("d");
    for (auto* s : { &a, &b, &c, &d })
        ASSERT_TRUE(manager.createSchedule(**s));
    ScheduleSyncSource source(kSource, nullptr);
    auto first = source.firstNewItem();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getKey(), std::to_string(a->ID));
    run({ "UPDATE schedule SET title='b edited', modified=1356055260000 WHERE id=" + std::to_string(b->ID),
        "DELETE FROM schedule WHERE id=" + std::to_string(c->ID) });
    auto next = source.nextNewItem();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->getKey(), std::to_string(b->ID));
    auto sent = test::parseMessage<ProtoSchedule>(next->getData());
    ASSERT_TRUE(sent);
    EXPECT_EQ(DataConverter::ScheduleFromPBSchedule(*sent)->title.value_or(""), "b edited");
    EXPECT_EQ(source.itemSignature(next->getKey()), "1356055260000");
    auto last = source.nextNewItem();
    ASSERT_TRUE(last) << "the removed row is left out and the walk goes on";
    EXPECT_EQ(last->getKey(), std::to_string(d->ID));
    EXPECT_FALSE(source.nextNewItem());
}

// The server changed another item of a schedule changed here, one the next
// sync was to delete. Holding the schedule's content, it is still deleted;
// holding another version, that version is kept as a schedule of its own,
// which goes to the server as a new item of its own, and the item is still
// deleted: no item is made to stand for another schedule.
TEST_F(ScheduleApplyTest, AChangedItemDueForDeletionIsDeletedOnlyWhileItDuplicatesItsSchedule)
{
    struct Case {
        const char* name;
        bool anotherVersion;
    };
    const Case cases[] = { { "the schedule's content", false }, { "another version", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = schedule(c.name);
        ASSERT_TRUE(manager.createSchedule(*row));
        run({ "UPDATE schedule SET sync_state='U' WHERE id=" + std::to_string(row->ID) });
        const std::string extra = std::to_string(row->ID) + ".1";
        {
            ScheduleSyncSource source(kSource, nullptr);
            ASSERT_EQ(source.getCache()->setPropertyValue(extra, "-1"), 0);
            ASSERT_EQ(source.getCache()->save(), 0);
        }
        auto version = manager.findFullSchedule(row->ID);
        if (c.anotherVersion) {
            version->title = "theirs";
            version->modified = dateFromMilliSecond(toMilliSecond(version->modified.value_or(NSDate())) + 60000);
        }
        version->syncState = "O";
        ScheduleSyncSource source(kSource, nullptr);
        SyncItem replace(extra);
        replace.setData(bytesOf(*version));
        EXPECT_EQ(source.applyReplace(replace), 200);
        source.endSync();
        EXPECT_EQ(source.getReport().getConflictCount(), c.anotherVersion ? 1 : 0);
        const std::string copy = std::string("theirs") + kConflictCopyMark;
        EXPECT_EQ(count("schedule WHERE title='" + copy + "' AND sync_state='N' AND uuid IS NOT '" + *row->uuid + "'"),
            c.anotherVersion ? 1 : 0);
        EXPECT_EQ(first("SELECT title FROM schedule WHERE id=" + std::to_string(row->ID)), c.name);

        ScheduleSyncSource next(kSource, nullptr);
        std::vector<std::string> deletions;
        next.firstNewItem();
        for (auto item = next.firstDeletedItem(); item; item = next.nextDeletedItem())
            deletions.push_back(item->getKey());
        EXPECT_EQ(deletions, std::vector<std::string> { extra });
        next.getCache()->removeProperty(extra);
        next.getCache()->save();
        run({ "DELETE FROM schedule" });
    }
}

TEST_F(ScheduleApplyTest, AWalkOverManyBatchesSendsEachRowOnceAsItIsWhenItsTurnComes)
{
    // Far more rows than one batch: the later batches are read in the
    // background while the walk is still at the first.
    ScheduleList all;
    for (int i = 0; i < 450; ++i)
        all.push_back(schedule(("s" + std::to_string(i)).c_str()));
    manager.saveScheduleWithScheduleArray(all);
    ScheduleSyncSource source(kSource, nullptr);
    auto item = source.firstNewItem();
    ASSERT_TRUE(item);
    clock().advance(60);
    auto edited = all[300];
    edited->title = "s300 edited";
    ASSERT_TRUE(manager.updateSchedule(*edited));
    ASSERT_TRUE(manager.deleteSchedule(all[200]->ID));
    std::vector<std::string> titles;
    for (; item; item = source.nextNewItem()) {
        auto sent = test::parseMessage<ProtoSchedule>(item->getData());
        ASSERT_TRUE(sent);
        titles.push_back(DataConverter::ScheduleFromPBSchedule(*sent)->title.value_or(""));
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 450; ++i) {
        if (i != 200)
            expected.push_back(i == 300 ? "s300 edited" : "s" + std::to_string(i));
    }
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(source.itemSignature(std::to_string(edited->ID)), "1356055260000");
}

TEST_F(ScheduleApplyTest, ASlowSyncsWalkListedWhileTheServerAnswersSendsTheRowsAsTheyAreWhenItBegins)
{
    struct Case {
        const char* name;
        bool writeMeanwhile;
    };
    const Case cases[] = { { "nothing written since the listing", false },
        { "rows added, edited and removed since the listing", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run({ "DELETE FROM schedule" });
        ScheduleList all;
        for (int i = 0; i < 150; ++i)
            all.push_back(schedule(("s" + std::to_string(i)).c_str()));
        manager.saveScheduleWithScheduleArray(all);
        ScheduleSyncSource source(kSource, nullptr);
        source.mayWalkAllItems();
        // The listing and the first batch are read on the first read-ahead
        // thread: once it is idle, both were made before the writes below.
        SerialQueue::process("sync read-ahead 1")->sync([] {});
        std::vector<std::string> expected;
        for (int i = 0; i < 150; ++i)
            expected.push_back("s" + std::to_string(i));
        if (c.writeMeanwhile) {
            clock().advance(60);
            all[10]->title = "s10 edited";
            ASSERT_TRUE(manager.updateSchedule(*all[10]));
            ASSERT_TRUE(manager.deleteSchedule(all[20]->ID));
            auto added = schedule("added");
            ASSERT_TRUE(manager.createSchedule(*added));
            expected[10] = "s10 edited";
            expected.erase(expected.begin() + 20);
            expected.push_back("added");
        }
        std::vector<std::string> titles;
        for (auto item = source.firstItem(); item; item = source.nextItem()) {
            auto sent = test::parseMessage<ProtoSchedule>(item->getData());
            ASSERT_TRUE(sent);
            titles.push_back(DataConverter::ScheduleFromPBSchedule(*sent)->title.value_or(""));
        }
        EXPECT_EQ(titles, expected);
    }
}

TEST_F(ScheduleApplyTest, ARowEditedAfterTheWalkReadItGoesOutAsEdited)
{
    auto a = schedule("a"), b = schedule("b");
    ASSERT_TRUE(manager.createSchedule(*a));
    ASSERT_TRUE(manager.createSchedule(*b));
    ScheduleSyncSource source(kSource, nullptr);
    ASSERT_TRUE(source.firstNewItem());
    clock().advance(60);
    b->title = "b edited";
    ASSERT_TRUE(manager.updateSchedule(*b));
    auto next = source.nextNewItem();
    ASSERT_TRUE(next);
    auto sent = ProtoSchedule::parseFromData(
        std::span(reinterpret_cast<const std::uint8_t*>(next->getData().data()), next->getData().size()));
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(DataConverter::ScheduleFromPBSchedule(sent.value())->title.value_or(""), "b edited");
    EXPECT_EQ(source.itemSignature(next->getKey()), "1356055260000") << "signed with the edit's time";
}

// A schedule whose start lies near the ends of 64-bit milliseconds
// overflowed the date arithmetic of its storing; any time outside the
// calendar's 1900-2100 is refused as no valid item, and nothing is stored.
TEST_F(ScheduleSyncSourceTest, AScheduleTimedOutsideTheCalendarIsRefusedAndNotStored)
{
    auto varint = [](std::uint64_t value) {
        std::string bytes;
        do {
            std::uint8_t low = value & 0x7f;
            value >>= 7;
            bytes.push_back(static_cast<char>(value ? low | 0x80 : low));
        } while (value);
        return bytes;
    };
    // pid 7, calendar 1, owner 39, "L", then the start (field 8).
    auto scheduleStarting = [&](std::int64_t ms) {
        return std::string("\x08\x07\x10\x01\x18\x27\x20\x27\x2a\x01L\x40", 12)
            + varint(static_cast<std::uint64_t>(ms));
    };
    struct Case {
        const char* name;
        std::string data;
        int status;
    };
    const Case cases[] = {
        { "the start near 2^63 ms that was found",
            std::string("\x08\x07\x10\x01\x18\x27\x20\x27\x2a\x01L\x40\x80\xfd\xff\xff\xff\xff\xff\xff\x7f", 21), 415 },
        { "a start near -2^63 ms", scheduleStarting(std::numeric_limits<std::int64_t>::min() + 1000), 415 },
        { "a start in 2101", scheduleStarting(4'141'756'800'000), 415 },
        { "a start in 1899", scheduleStarting(-2'240'524'800'000), 415 },
        { "a start in 2012", scheduleStarting(1'356'055'200'000), 201 },
    };
    ScheduleSyncSource source(kSource, config.getSyncSourceConfig(kSource));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = count("schedule");
        SyncItem item("guid");
        item.setData(c.data);
        EXPECT_EQ(source.insertItem(item), c.status);
        EXPECT_EQ(count("schedule"), before + (c.status == 201 ? 1 : 0));
    }
}

// A session killed once the server had taken its items leaves the rows as
// they were and the session marked open; an edit and a deletion made then
// survive the slow sync that follows against a server that matches by
// content, which adds the edit beside its older copy and sends that copy
// back. The sides then settle on one item of the edit, whichever item's tag
// orders first: the older copy's item takes the edit (the row moves under
// it), or the older copy goes; the sync after that exchanges nothing.
TEST_F(ScheduleSyncSourceTest, AnEditAfterAKilledSessionWinsOverTheServersOlderCopyAndTheSidesSettle)
{
    struct Case {
        const char* name;
        std::function<std::uint64_t()> itemTags;
    };
    const Case cases[] = {
        { "the older item's tag orders first", [next = std::uint64_t { 0 }]() mutable { return ++next; } },
        { "the newer item's tag orders first", [next = ~std::uint64_t { 0 }]() mutable { return --next; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        itemTags = c.itemTags;
        ASSERT_EQ(sync(), 0);
        SyncSourceConfig* source = config.getSyncSourceConfig(kSource);
        const std::int64_t anchor = source->getLast();
        auto kept = seed(std::string("kept: ") + c.name, "N"), edited = seed("to be edited", "N"),
             deleted = seed("to be deleted", "N");
        ASSERT_EQ(sync(), 0);
        const std::string keptUuid = uuid(kept), editedUuid = uuid(edited), deletedUuid = uuid(deleted);
        ASSERT_EQ(serverCopies(editedUuid), 1);

        // What the killed process left, as the next start reads it.
        source->setSessionOpen(true);
        source->setLast(anchor);
        for (auto id : { kept, edited, deleted })
            setState(id, "N");
        server.forgetMappings(kUser, kSource);
        run({ "UPDATE schedule SET title='edited after the kill', modified=modified+1000 WHERE id=" + key(edited) });
        setState(deleted, "D");

        // The edit's row, under whichever key it stands.
        auto editedKey = [&] { return first("SELECT id FROM schedule WHERE uuid='" + editedUuid + "'"); };
        for (const char* round : { "slow", "two-way", "two-way again" }) {
            SCOPED_TRACE(round);
            ASSERT_EQ(sync(), 0) << logText();
            EXPECT_EQ(report.getSyncMode(), std::string(round) == "slow" ? SYNC_SLOW : SYNC_TWO_WAY);
            EXPECT_EQ(count("schedule WHERE uuid='" + editedUuid + "'"), 1);
            EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + editedUuid + "'"), "edited after the kill");
            EXPECT_GE(serverTitles().count("edited after the kill"), 1u);
            EXPECT_EQ(count("schedule WHERE uuid='" + deletedUuid + "' AND sync_state IS NOT 'D'"), 0);
        }
        EXPECT_TRUE(received().empty()) << "the last sync sends nothing";
        EXPECT_EQ(itemsApplied(), 0) << "and takes nothing";
        EXPECT_EQ(serverTitleUnder(editedKey()), "edited after the kill");
        EXPECT_EQ(serverTitles().count("edited after the kill"), 1u);
        EXPECT_EQ(serverTitles().count(std::string("kept: ") + c.name), 1u);
        EXPECT_EQ(serverTitles().count("to be edited"), 0u);
        EXPECT_EQ(serverCopies(editedUuid), 1);
        EXPECT_EQ(serverCopies(deletedUuid), 0);
        EXPECT_EQ(count("schedule WHERE uuid='" + deletedUuid + "'"), 0);
        for (const std::string& uuid : { keptUuid, editedUuid })
            EXPECT_EQ(first("SELECT sync_state FROM schedule WHERE uuid='" + uuid + "'"), "O");
        EXPECT_EQ(count("schedule WHERE title LIKE '%to be edited%' OR title LIKE '%冲突副本%'"), 0) << "no copy";
        // The next case starts from a server and a store of its own.
        run({ "DELETE FROM schedule WHERE uuid IN ('" + keptUuid + "', '" + editedUuid + "')" });
        ASSERT_EQ(sync(SYNC_REFRESH_FROM_CLIENT), 0) << logText();
    }
}

// The server holds two items of one schedule (one uuid): the second comes
// as an Add. The items' tags say which of the two stands for the schedule
// (the one added here has the lowest tag there is, or none, which orders
// last), the same on every device, and the other item is deleted. Holding
// the schedule's own version, nothing more is done; holding another
// version, the versions choose which stays the schedule, and the other
// becomes a schedule of its own (a conflict copy) that goes out as an item
// of its own. A deletion made meanwhile removes only the row deleted and
// its item, never the copy.
TEST_F(ScheduleSyncSourceTest, TwoServerItemsOfOneScheduleEndAsOneAndADeletionRemovesBoth)
{
    struct Case {
        const char* name;
        bool sameVersion;
        bool deleteHere;
        bool addedItemStands;
    };
    const Case cases[] = {
        { "the same version", true, false, false },
        { "kept", false, false, false },
        { "deleted here", false, true, false },
        { "the same version under the added item", true, false, true },
        { "kept under the added item", false, false, true },
        { "deleted here under the added item", false, true, true },
    };
    ASSERT_EQ(sync(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = seed(c.name, "N");
        ASSERT_EQ(sync(), 0);
        const std::string guid = guidOf(kSource, key(id));
        ASSERT_FALSE(guid.empty());
        auto second = manager.findFullSchedule(id);
        const std::string recordUuid = *second->uuid;
        if (!c.sameVersion)
            second->title = std::string("second copy of ") + c.name;
        std::string bytes = c.sameVersion
            ? base64Decode(server.state()["sources"][kUser][kSource]["items"][guid]["data"].stringValue()).value_or("")
            : bytesOf(*second);
        // A tag (field 4002) of 0 orders the added item first; the row's own
        // item has a tag, so one without orders after it.
        if (c.addedItemStands)
            bytes += std::string("\x91\xfa\x01\0\0\0\0\0\0\0\0", 11);
        else if (c.sameVersion)
            bytes += std::string("\x91\xfa\x01\xff\xff\xff\xff\xff\xff\xff\xff", 11);
        server.serverAdd(kUser, kSource, base64(bytes));
        ASSERT_EQ(serverCopies(recordUuid), 2);

        ASSERT_EQ(sync(), 0) << logText();
        EXPECT_EQ(report.getItemReportCount("Client", "Add"), 1);
        EXPECT_EQ(report.getConflictCount(), c.sameVersion ? 0 : 1);
        EXPECT_EQ(count("schedule WHERE uuid='" + recordUuid + "'"), 1) << "one row of the uuid";
        EXPECT_EQ(count("schedule WHERE id=" + key(id)), c.addedItemStands ? 0 : 1)
            << "the row gave way to the added item, or kept its own";
        // The versions chose which is the schedule and which the copy.
        const std::string here = first("SELECT title FROM schedule WHERE uuid='" + recordUuid + "'");
        const bool oursStays = c.sameVersion || here == c.name;
        const std::string record = oursStays ? std::string(c.name) : *second->title;
        const std::string copy = (oursStays ? *second->title : std::string(c.name)) + kConflictCopyMark;
        EXPECT_EQ(here, record);
        EXPECT_EQ(count("schedule WHERE title='" + copy + "'"), c.sameVersion ? 0 : 1);
        if (c.deleteHere)
            ASSERT_TRUE(
                manager.removeSchedule(std::stoll(first("SELECT id FROM schedule WHERE uuid='" + recordUuid + "'"))));

        for (const char* round : { "two-way", "two-way again" }) {
            SCOPED_TRACE(round);
            ASSERT_EQ(sync(), 0) << logText();
            EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
            const std::multiset<std::string> titles = serverTitles();
            EXPECT_EQ(titles.count(record), c.deleteHere ? 0u : 1u) << "each version once";
            EXPECT_EQ(titles.count(copy), c.sameVersion ? 0u : 1u) << "the deletion took only its row's item";
            EXPECT_EQ(serverCopies(recordUuid), c.deleteHere ? 0 : 1);
            EXPECT_EQ(count("schedule WHERE uuid='" + recordUuid + "'"), c.deleteHere ? 0 : 1);
        }
        ASSERT_EQ(sync(), 0) << logText();
        EXPECT_TRUE(received().empty()) << "nothing left to send";
        EXPECT_EQ(itemsApplied(), 0);
    }
}

// A source whose process dies once it has applied the first item the
// server sent: nothing later reaches the disk (the item cache's open
// transaction goes with it) and the session is broken off.
class DiesAfterFirstItem : public ScheduleSyncSource {
public:
    explicit DiesAfterFirstItem(SyncManagerConfig& kit)
        : ScheduleSyncSource(kSource, kit.getSyncSourceConfig(kSource))
        , m_kit(kit)
    {
    }
    int insertItem(SyncItem& item) override
    {
        if (m_dead)
            return 500;
        const int status = ScheduleSyncSource::insertItem(item);
        m_dead = true;
        m_kit.setToAbort(true);
        return status;
    }
    int modifyItem(SyncItem& item) override { return m_dead ? 500 : ScheduleSyncSource::modifyItem(item); }
    int removeItem(SyncItem& item) override { return m_dead ? 500 : ScheduleSyncSource::removeItem(item); }
    void serverItemStatus(const std::string& key, int status, const std::string& command) override
    {
        if (!m_dead)
            ScheduleSyncSource::serverItemStatus(key, status, command);
    }
    void checkpoint() override
    {
        if (!m_dead)
            ScheduleSyncSource::checkpoint();
    }
    int endSync() override { return m_dead ? 1 : ScheduleSyncSource::endSync(); }

private:
    SyncManagerConfig& m_kit;
    bool m_dead { false };
};

// Another device edited a schedule this device only took, and the server
// holds the edit as a second item (its versions name the one here): the
// row gives way to a new row holding the edit, and the old item is to be
// deleted. The process dies right after, or after the mark that has the
// old item deleted was committed but before the old row went. The sessions
// that follow delete the old item on the server and leave one schedule,
// the edit, on both sides, with no copy.
TEST_F(ScheduleSyncSourceTest, AKillWhileARowGivesWayToANewerEditLeavesNoOldItemBehind)
{
    struct Case {
        const char* name;
        // The old row cannot be removed in the killed session: the process
        // died between committing the mark and removing the row.
        bool diesBeforeTheRowGoes;
    };
    const Case cases[] = { { "died once the row went", false }, { "died before the row went", true } };
    ASSERT_EQ(sync(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = seed(c.name, "N");
        ASSERT_EQ(sync(), 0);
        const std::string recordUuid = uuid(id);
        const std::string guid = guidOf(kSource, key(id));
        ASSERT_FALSE(guid.empty());
        // The version the server holds, and its fingerprint as this device
        // noted it when it sent it.
        const std::vector<std::string> noted
            = column(cachesFile("signatures.sql"), "SELECT modified FROM schedule WHERE id='held:" + key(id) + "'");
        ASSERT_EQ(noted.size(), 1u);
        const std::string& held = noted.front();
        ASSERT_TRUE(!held.empty() && held.find(' ') == std::string::npos) << "one version held: " << held;
        auto message = test::parseMessage<ProtoSchedule>(
            base64Decode(server.state()["sources"][kUser][kSource]["items"][guid]["data"].stringValue()).value_or(""));
        ASSERT_TRUE(message);
        auto edit = DataConverter::ScheduleFromPBSchedule(*message);
        const std::string editTitle = std::string("edited elsewhere: ") + c.name;
        edit->title = editTitle;
        server.serverAdd(kUser, kSource, base64(editedFrom(*edit, held)));
        ASSERT_EQ(serverCopies(recordUuid), 2);

        if (c.diesBeforeTheRowGoes)
            run({ "CREATE TRIGGER keep_schedules BEFORE DELETE ON schedule BEGIN SELECT RAISE(ABORT, 'kept'); END" });
        {
            server.clearRecord();
            DiesAfterFirstItem dying(config);
            CacheSyncSource* sources[] = { &dying, nullptr };
            EXPECT_NE(client.sync(config, sources), 0) << "the session was broken off";
        }
        endBreakingOff();
        if (c.diesBeforeTheRowGoes)
            run({ "DROP TRIGGER keep_schedules" });
        EXPECT_EQ(count("schedule WHERE id=" + key(id)), c.diesBeforeTheRowGoes ? 1 : 0) << "the old row";
        EXPECT_EQ(count("schedule WHERE title='" + editTitle + "' AND uuid='" + recordUuid + "'"), 1);

        for (const char* round : { "slow", "two-way", "two-way again" }) {
            SCOPED_TRACE(round);
            ASSERT_EQ(sync(), 0) << logText();
            EXPECT_EQ(report.getSyncMode(), std::string(round) == "slow" ? SYNC_SLOW : SYNC_TWO_WAY);
        }
        EXPECT_TRUE(received().empty()) << "the last sync sends nothing";
        EXPECT_EQ(itemsApplied(), 0) << "and takes nothing";
        EXPECT_EQ(serverCopies(recordUuid), 1) << "the old item is gone from the server";
        EXPECT_EQ(serverTitles().count(editTitle), 1u);
        EXPECT_EQ(serverTitles().count(c.name), 0u);
        EXPECT_EQ(count("schedule WHERE uuid='" + recordUuid + "'"), 1);
        EXPECT_EQ(count("schedule WHERE id=" + key(id)), 0) << "the old row is gone";
        EXPECT_EQ(count("schedule WHERE title='" + editTitle + "' AND uuid='" + recordUuid + "'"), 1);
        EXPECT_EQ(count("schedule WHERE title LIKE '%" + std::string(c.name) + "%'"), 1) << "no copy of either";
        EXPECT_EQ(report.getConflictCount(), 0);
    }
}

// A refresh from the server empties the item cache when it begins. A
// process that dies before the refresh ends takes the refresh up again
// with the next sync, still knowing what the cache held before: every
// item keeps the tag it was made with, a schedule another device edited
// meanwhile takes the edit rather than sending its older version as this
// side's, and nothing moves after.
TEST_F(ScheduleSyncSourceTest, ARefreshFromTheServerCutShortForgetsNothingTheItemCacheKnew)
{
    ASSERT_EQ(sync(), 0);
    std::vector<std::uint64_t> ids;
    for (const char* title : { "first", "second", "third" })
        ids.push_back(seed(title, "N"));
    ASSERT_EQ(sync(), 0);
    // Each server item's key here, with its tag (field 4002, 64 bits, the
    // last of its message).
    auto serverTags = [&] {
        std::map<std::string, std::string> tags;
        Value state = server.state();
        if (const ValueDictionary* items = state["sources"][kUser][kSource]["items"].dictionary()) {
            for (const auto& [guid, item] : *items) {
                const std::string bytes = base64Decode(item["data"].stringValue()).value_or("");
                const std::size_t at = bytes.rfind("\x91\xfa\x01");
                tags[item["luid"].stringValue()] = at == std::string::npos ? "(none)" : bytes.substr(at + 3);
            }
        }
        return tags;
    };
    const auto before = serverTags();
    ASSERT_EQ(before.size(), 3u);
    const std::string edit = "second, edited elsewhere";
    auto edited = manager.findFullSchedule(ids[1]);
    edited->title = edit;
    edited->modified = dateFromMilliSecond(toMilliSecond(edited->modified.value_or(NSDate())) + 60000);
    const std::string editedBytes = base64Decode(
        server.state()["sources"][kUser][kSource]["items"][guidOf(kSource, key(ids[1]))]["data"].stringValue())
                                        .value_or("");
    const std::size_t tagAt = editedBytes.rfind("\x91\xfa\x01");
    ASSERT_NE(tagAt, std::string::npos);
    server.serverReplace(
        kUser, kSource, guidOf(kSource, key(ids[1])), base64(bytesOf(*edited) + editedBytes.substr(tagAt)));
    {
        server.clearRecord();
        DiesAfterFirstItem dying(config);
        dying.setPreferredSyncMode(SYNC_REFRESH_FROM_SERVER);
        CacheSyncSource* sources[] = { &dying, nullptr };
        EXPECT_NE(client.sync(config, sources), 0) << "the session was broken off";
    }
    endBreakingOff();

    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(report.getSyncMode(), SYNC_REFRESH_FROM_SERVER) << "the refresh runs again";
    EXPECT_EQ(serverTags(), before) << "each item keeps its tag";
    EXPECT_EQ(first("SELECT title FROM schedule WHERE id=" + key(ids[1])), edit);
    EXPECT_EQ(serverTitles().count(edit), 1u) << "the edit stays on the server";
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
    EXPECT_TRUE(received().empty()) << "nothing left to send";
    EXPECT_EQ(itemsApplied(), 0) << "nor to take";
    EXPECT_EQ(count("schedule"), 3);
}

// Another device's edit of a schedule, as the server holds it, meets the
// row here in each mode. A row in step takes the edit. A row changed here
// and sent keeps its change, unless a two-way server settled the conflict
// the other way, whose version is then taken. Where the two versions meet
// here (a server that kept both, a slow sync, a one-way or refresh sync
// from the server), the versions choose as on every device, and the other
// one is kept here as a schedule of its own.
// The slow syncs follow a session left open, against a server that matches
// by content; one follows a slow sync broken off once the server stored
// the row anew. Two two-way syncs follow: both sides hold the winner (and
// the copy) after each, the server one item of each, and the last sync
// exchanges nothing.
TEST_F(ScheduleSyncSourceTest, AnotherDevicesEditLandsHereUnlessAChangeHereWinsInEveryMode)
{
    using Winner = test::WhoWinsCase::Winner;
    ASSERT_EQ(sync(), 0);
    for (const auto& c : test::whoWinsCases()) {
        SCOPED_TRACE(c.name);
        settleConflictsAs(c.server);
        auto id = seed(c.name, "N");
        ASSERT_EQ(sync(), 0);
        ASSERT_EQ(state(id), "O");
        auto theirs = manager.findFullSchedule(id);
        if (c.earlierBuild) {
            theirs->syncState = "N";
        } else {
            theirs->title = std::string("theirs: ") + c.name;
            theirs->modified = dateFromMilliSecond(toMilliSecond(theirs->modified.value_or(NSDate())) + 60000);
        }
        server.serverReplace(kUser, kSource, guidOf(kSource, key(id)), base64(bytesOf(*theirs)));
        const std::string ours = std::string("ours: ") + c.name;
        if (c.changedHere) {
            run({ "UPDATE schedule SET title='" + ours + "', modified=modified+1000 WHERE id=" + key(id) });
            setState(id, "U");
        }
        if (c.brokenOffAfterStoredAnew) {
            config.getSyncSourceConfig(kSource)->setSessionOpen(true);
            server.forgetMappings(kUser, kSource);
            breakOffOnceTaken(key(id));
            EXPECT_NE(sync(), 0);
            endBreakingOff();
            EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
            EXPECT_EQ(first("SELECT title FROM schedule WHERE id=" + key(id)), c.name) << "nothing came down";
            EXPECT_EQ(serverCopies(*theirs->uuid), 2) << "stored anew beside the other device's edit";
        }
        if (c.mode == SYNC_SLOW) {
            config.getSyncSourceConfig(kSource)->setSessionOpen(true);
            server.forgetMappings(kUser, kSource);
        }

        ASSERT_EQ(sync(c.mode == SYNC_SLOW ? SYNC_NONE : c.mode), 0) << logText();
        EXPECT_EQ(report.getSyncMode(), c.mode);
        EXPECT_EQ(report.getConflictCount(), c.conflicts);
        // Where the versions choose, the row here keeps its own item and
        // holds the version that stays the record; the other version is a
        // row of its own.
        const std::string here = first("SELECT title FROM schedule WHERE id=" + key(id));
        const bool oursStays = c.oursStays(here, ours);
        const bool chosen = c.winner == Winner::ChosenByVersion;
        const std::string winner = c.winner == Winner::Theirs || (chosen && !oursStays) ? *theirs->title
            : c.winner == Winner::Ours || chosen                                        ? ours
                                                                                        : std::string(c.name);
        const std::string copy = (chosen && !oursStays ? ours : *theirs->title) + kConflictCopyMark;
        const std::string& rowHere = winner;
        if (c.takenAtOnce())
            EXPECT_EQ(here, rowHere);
        // A row whose own item a broken-off slow sync had stored anew, beside
        // the other device's item, gives way to that item: the record's row
        // is the one of its uuid.
        const std::string recordKey = first("SELECT id FROM schedule WHERE uuid='" + *theirs->uuid + "'");
        if (!c.brokenOffAfterStoredAnew)
            EXPECT_EQ(recordKey, key(id));
        for (const char* round : { "two-way", "two-way again" }) {
            SCOPED_TRACE(round);
            ASSERT_EQ(sync(), 0) << logText();
            EXPECT_EQ(report.getSyncMode(), SYNC_TWO_WAY);
            EXPECT_EQ(report.getConflictCount(), 0);
            EXPECT_EQ(first("SELECT title FROM schedule WHERE id=" + recordKey), rowHere);
            EXPECT_EQ(serverTitleUnder(recordKey), rowHere);
            EXPECT_EQ(serverCopies(*theirs->uuid), 1);
            EXPECT_EQ(serverTitles().count(winner), 1u);
            EXPECT_EQ(serverTitles().count(copy), c.theirsKeptAsCopy ? 1u : 0u);
        }
        EXPECT_TRUE(received().empty()) << "nothing left to send";
        EXPECT_EQ(itemsApplied(), 0) << "nor to take";
        EXPECT_EQ(count("schedule WHERE uuid='" + *theirs->uuid + "'"), 1);
        EXPECT_EQ(state(std::stoull(recordKey)), "O");
        EXPECT_EQ(
            count("schedule WHERE title='" + copy + "' AND uuid IS NOT '" + *theirs->uuid + "' AND sync_state='O'"),
            c.theirsKeptAsCopy ? 1 : 0)
            << "the other version, as a schedule of its own";
    }
}

// Rows in step sent again by a slow sync are the items the server holds,
// byte for byte: a server that matches by content adds none of them again
// and sends none back.
TEST_F(ScheduleSyncSourceTest, ASlowSyncOfRowsInStepAddsNothingToAServerThatMatchesByContent)
{
    ASSERT_EQ(sync(), 0);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(seed("in step " + std::to_string(i), "N"));
    ASSERT_EQ(sync(), 0);
    for (auto id : ids)
        ASSERT_EQ(state(id), "O");
    server.forgetMappings(kUser, kSource);

    ASSERT_EQ(sync(SYNC_SLOW), 0);
    EXPECT_EQ(report.getSyncMode(), SYNC_SLOW);
    EXPECT_EQ(received().size(), 10u);
    EXPECT_EQ(serverItems().size(), 10u) << "no item twice";
    EXPECT_EQ(itemsApplied(), 0) << "no copy came back";
    for (const auto& item : serverItems())
        EXPECT_FALSE(item.luid.empty()) << item.title << " is matched to its row";
    ASSERT_EQ(sync(), 0);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(itemsApplied(), 0);
}

// Two devices that each hold a schedule's two server items, each its own
// under its row, each delete the other's as a second one. The server
// deletes the item holding this device's last edit, which the other device
// never met, and that device, whose own item went too, sends its row anew
// with the version it had. The schedule comes back here with the last
// edit, which goes out over the item; a version this row never held (an
// edit made elsewhere) lands as it is.
TEST_F(ScheduleSyncSourceTest, AScheduleDeletedByAnotherDevicesCleanUpComesBackWithItsLastEdit)
{
    struct Case {
        const char* name;
        bool olderVersionComesBack;
    };
    const Case cases[] = {
        { "an older version comes back", true },
        { "an edit made elsewhere comes back", false },
    };
    ASSERT_EQ(sync(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = seed(c.name, "N");
        ASSERT_EQ(sync(), 0);
        const std::string guid = guidOf(kSource, key(id));
        const std::string firstBytes
            = base64Decode(server.state()["sources"][kUser][kSource]["items"][guid]["data"].stringValue()).value_or("");
        ASSERT_FALSE(firstBytes.empty());
        auto record = manager.findFullSchedule(id);
        const std::string uuid = *record->uuid;
        const std::string lastEdit = std::string("last edit: ") + c.name;
        run({ "UPDATE schedule SET title='" + lastEdit + "', modified=modified+1000 WHERE id=" + key(id) });
        setState(id, "U");
        ASSERT_EQ(sync(), 0);
        ASSERT_EQ(serverTitles().count(lastEdit), 1u);

        server.serverDelete(kUser, kSource, guid);
        ASSERT_EQ(sync(), 0) << logText();
        EXPECT_EQ(count("schedule WHERE uuid='" + uuid + "'"), 0) << "the server's Delete takes the row";

        std::string comesBack = firstBytes;
        const std::string elsewhere = std::string("edited elsewhere: ") + c.name;
        if (!c.olderVersionComesBack) {
            record->title = elsewhere;
            comesBack = bytesOf(*record);
        }
        server.serverAdd(kUser, kSource, base64(comesBack));
        ASSERT_EQ(sync(), 0) << logText();
        const std::string expected = c.olderVersionComesBack ? lastEdit : elsewhere;
        EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + uuid + "'"), expected);
        expectSettledOnce(uuid, expected);
    }
}

// A row gave way to another server item of its schedule, holding an edit
// of its version; its old item is due for deletion. Another device that
// held the old item as the schedule's own deletes the new one as a second
// item of its row. The row here keeps the schedule and sends it anew,
// whether this device's Delete of the old item went through first or the
// server kept the old item, changed elsewhere: the schedule ends on the
// server once, never on no side.
TEST_F(ScheduleSyncSourceTest, ARowThatGaveWayKeepsItsScheduleWhenAnotherDeviceDeletesTheItemItStandsUnder)
{
    struct Case {
        const char* name;
        bool oldItemChangedElsewhere;
    };
    const Case cases[] = {
        { "the old item's Delete went through", false },
        { "the server kept the old item", true },
    };
    ASSERT_EQ(sync(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settleConflictsAs(c.oldItemChangedElsewhere ? test::WhoWinsCase::Server::KeepsItsOwn
                                                    : test::WhoWinsCase::Server::TakesTheClients);
        auto id = seed(c.name, "N");
        ASSERT_EQ(sync(), 0);
        const std::string recordUuid = uuid(id);
        const std::string oldGuid = guidOf(kSource, key(id));
        const std::vector<std::string> noted
            = column(cachesFile("signatures.sql"), "SELECT modified FROM schedule WHERE id='held:" + key(id) + "'");
        ASSERT_EQ(noted.size(), 1u);
        auto message = test::parseMessage<ProtoSchedule>(
            base64Decode(server.state()["sources"][kUser][kSource]["items"][oldGuid]["data"].stringValue())
                .value_or(""));
        ASSERT_TRUE(message);
        auto edit = DataConverter::ScheduleFromPBSchedule(*message);
        edit->title = std::string("edited elsewhere: ") + c.name;
        const std::string newGuid = server.serverAdd(kUser, kSource, base64(editedFrom(*edit, noted.front())));
        ASSERT_EQ(sync(), 0) << logText();
        ASSERT_EQ(count("schedule WHERE id=" + key(id)), 0) << "the row gave way";
        ASSERT_EQ(first("SELECT title FROM schedule WHERE uuid='" + recordUuid + "'"), *edit->title);

        server.serverDelete(kUser, kSource, newGuid);
        if (c.oldItemChangedElsewhere) {
            auto changed = DataConverter::ScheduleFromPBSchedule(*message);
            changed->title = std::string("changed elsewhere: ") + c.name;
            server.serverReplace(kUser, kSource, oldGuid, base64(bytesOf(*changed)));
        }
        ASSERT_EQ(sync(), 0) << logText();
        EXPECT_EQ(count("schedule WHERE uuid='" + recordUuid + "'"), 1) << "the schedule stays";
        expectSettledOnce(recordUuid, first("SELECT title FROM schedule WHERE uuid='" + recordUuid + "'"));
    }
}

// Another device's edit reaches this device as a second item of a row that
// holds the version it was edited from, in the very sync in which the row's
// own item brought that version again: the edit takes the row's place, and
// no version is kept as a copy.
TEST_F(ScheduleSyncSourceTest, AnEditOfTheVersionARowTookInThisSyncTakesItsPlace)
{
    ASSERT_EQ(sync(), 0);
    auto id = seed("taken again", "N");
    ASSERT_EQ(sync(), 0);
    const std::string recordUuid = uuid(id);
    const std::string guid = guidOf(kSource, key(id));
    const std::string held
        = base64Decode(server.state()["sources"][kUser][kSource]["items"][guid]["data"].stringValue()).value_or("");
    const std::vector<std::string> noted
        = column(cachesFile("signatures.sql"), "SELECT modified FROM schedule WHERE id='held:" + key(id) + "'");
    ASSERT_EQ(noted.size(), 1u);
    auto edit = manager.findFullSchedule(id);
    edit->title = "edited elsewhere";
    server.serverReplace(kUser, kSource, guid, base64(held));
    server.serverAdd(kUser, kSource, base64(editedFrom(*edit, noted.front())));
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + recordUuid + "'"), "edited elsewhere") << logText();
    EXPECT_EQ(count("schedule"), 1) << "no copy of either version";
    expectSettledOnce(recordUuid, "edited elsewhere");
}

// This device met a schedule only in another device's edit, which names
// the version it was edited from. An item of that older version met later
// (another device's stale item) is an old item of the schedule: in a slow
// sync as in a two-way one it never lands over the edit, nor is it kept as
// a copy.
TEST_F(ScheduleSyncSourceTest, AnOldItemOfAVersionTheRowsWasEditedFromNeverLandsOverIt)
{
    const int modes[] = { SYNC_SLOW, SYNC_TWO_WAY };
    ASSERT_EQ(sync(), 0);
    for (int mode : modes) {
        SCOPED_TRACE(mode == SYNC_SLOW ? "slow" : "two-way");
        // The schedule's first version and its fingerprint, as a device
        // that held it noted them; this device then lets it go.
        auto id = seed(std::string("first version ") + std::to_string(mode), "N");
        ASSERT_EQ(sync(), 0);
        const std::string recordUuid = uuid(id);
        const std::string guid = guidOf(kSource, key(id));
        const std::string firstBytes
            = base64Decode(server.state()["sources"][kUser][kSource]["items"][guid]["data"].stringValue()).value_or("");
        ASSERT_FALSE(firstBytes.empty());
        const std::vector<std::string> noted
            = column(cachesFile("signatures.sql"), "SELECT modified FROM schedule WHERE id='held:" + key(id) + "'");
        ASSERT_EQ(noted.size(), 1u);
        auto edit = manager.findFullSchedule(id);
        setState(id, "D");
        ASSERT_EQ(sync(), 0);
        ASSERT_EQ(serverCopies(recordUuid), 0);

        const std::string edited = std::string("edited elsewhere ") + std::to_string(mode);
        edit->title = edited;
        server.serverAdd(kUser, kSource, base64(editedFrom(*edit, noted.front())));
        ASSERT_EQ(sync(), 0) << logText();
        ASSERT_EQ(first("SELECT title FROM schedule WHERE uuid='" + recordUuid + "'"), edited);

        server.serverAdd(kUser, kSource, base64(firstBytes));
        ASSERT_EQ(sync(mode), 0) << logText();
        EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + recordUuid + "'"), edited) << logText();
        EXPECT_EQ(count("schedule WHERE title LIKE 'first version%'"), 0) << "the old version is no copy";
        expectSettledOnce(recordUuid, edited);
    }
}

// A conflict copy made here is edited before it goes out, while another
// device made the same copy and sent it: the edit was made from the copy's
// version, so it stays, and the copy's version is not copied again, in a
// two-way sync as in a refresh from the server.
TEST_F(ScheduleSyncSourceTest, AnEditOfAConflictCopyMadeHereStaysOverTheSameCopyFromAnotherDevice)
{
    const int modes[] = { SYNC_TWO_WAY, SYNC_REFRESH_FROM_SERVER };
    settleConflictsAs(test::WhoWinsCase::Server::KeepsBoth);
    ASSERT_EQ(sync(), 0);
    for (int mode : modes) {
        const std::string name = mode == SYNC_TWO_WAY ? "two-way" : "refresh";
        SCOPED_TRACE(name);
        const std::string copied = "schedule WHERE title LIKE '%冲突副本%' AND title LIKE '%" + name + "%'";
        std::uint64_t copyId = 0;
        ASSERT_NO_FATAL_FAILURE(copyMadeHere(name, copyId));
        const std::string copyUuid = uuid(copyId);
        // The same copy, as another device made it, reaches the server.
        server.serverAdd(kUser, kSource, base64(bytesOf(*manager.findFullSchedule(copyId))));
        run({ "UPDATE schedule SET title='copy edited " + name + "', modified=modified+1000 WHERE id=" + key(copyId) });
        ASSERT_EQ(sync(mode), 0) << logText();
        EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + copyUuid + "'"), "copy edited " + name)
            << logText();
        EXPECT_EQ(count(copied), 0) << "the copy's version is not copied again";
        expectSettledOnce(copyUuid, "copy edited " + name);
    }
}

// Every device that copies one version makes the same copy. Another device
// edited its copy while the one made here has not gone out yet, and a
// refresh from the server brings the edit as the copy's own item: the edit
// was made from the copy's version, so it takes the copy's place here and
// is not copied again.
TEST_F(ScheduleSyncSourceTest, AnotherDevicesEditOfACopyTakesThePlaceOfTheSameCopyNotYetSentFromHere)
{
    settleConflictsAs(test::WhoWinsCase::Server::KeepsBoth);
    ASSERT_EQ(sync(), 0);
    const std::string name = "refresh";
    const std::string copied = "schedule WHERE title LIKE '%冲突副本%' AND title LIKE '%" + name + "%'";
    std::uint64_t copyId = 0;
    ASSERT_NO_FATAL_FAILURE(copyMadeHere(name, copyId));
    ASSERT_EQ(state(copyId), "N") << "the copy is still to go out";
    const std::string copyUuid = uuid(copyId);
    const std::vector<std::string> noted
        = column(cachesFile("signatures.sql"), "SELECT modified FROM schedule WHERE id='held:" + key(copyId) + "'");
    ASSERT_EQ(noted.size(), 1u);
    auto copyEdited = manager.findFullSchedule(copyId);
    copyEdited->title = "copy edited elsewhere " + name;
    server.serverAdd(kUser, kSource, base64(editedFrom(*copyEdited, noted.front())));
    ASSERT_EQ(sync(SYNC_REFRESH_FROM_SERVER), 0) << logText();
    EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + copyUuid + "'"), *copyEdited->title) << logText();
    EXPECT_EQ(count(copied), 0) << "neither the copy's version nor the edit is copied";
    expectSettledOnce(copyUuid, *copyEdited->title);
}

// Another device edited a schedule beside this device's edit and then
// edited its own side again, before the two met here. Which side stays the
// record is chosen by the first edit of each side after they parted, as on
// a device that met those two: the later edit of a side never turns the
// choice, so no two devices copy different sides, whatever edits of them
// each met first.
TEST_F(ScheduleSyncSourceTest, WhichSideOfAConflictStaysTheRecordHoldsForLaterEditsOfEitherSide)
{
    const int modes[] = { SYNC_TWO_WAY, SYNC_SLOW };
    settleConflictsAs(test::WhoWinsCase::Server::KeepsBoth);
    ASSERT_EQ(sync(), 0);
    for (int mode : modes) {
        const std::string name = mode == SYNC_TWO_WAY ? "two-way" : "slow";
        SCOPED_TRACE(name);
        auto id = seed("parted " + name, "N");
        ASSERT_EQ(sync(), 0);
        const std::string recordUuid = uuid(id);
        auto parted = manager.findFullSchedule(id);
        Schedule here = *parted, elsewhere = *parted, again = *parted;
        here.title = "side here " + name;
        elsewhere.title = "side elsewhere " + name;
        const std::uint64_t firstThere = versionOf(elsewhere), ours = versionOf(here);
        // The edit again orders against this device's side otherwise than
        // the first edit of its own side does.
        int n = 0;
        do
            again.title = "side elsewhere, again " + std::to_string(n++) + " " + name;
        while ((versionOf(again) < ours) == (firstThere < ours));
        server.serverReplace(kUser, kSource, guidOf(kSource, key(id)),
            base64(editedAlong(again, { versionOf(*parted), firstThere })));
        run({ "UPDATE schedule SET title='" + *here.title + "', modified=modified+1000 WHERE id=" + key(id) });
        setState(id, "U");
        ASSERT_EQ(sync(mode), 0) << logText();
        const std::string stays = firstThere < ours ? *again.title : *here.title;
        const std::string copied = firstThere < ours ? *here.title : *again.title;
        EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + recordUuid + "'"), stays) << logText();
        EXPECT_EQ(count("schedule WHERE title='" + copied + "（冲突副本）'"), 1) << logText();
        expectSettledOnce(recordUuid, stays);
    }
}

// A refresh from the server met another device's version of a schedule
// changed here, and the change ranked first: it stays the record and the
// other version is its copy, as on every device that met the two. When
// the server (which keeps its own side of a conflict) then refuses the
// change and answers with the version the copy holds, the record keeps
// the change and sends it again, rather than turning the copy into the
// change, which no other device's copy of that version would follow.
TEST_F(ScheduleSyncSourceTest, AChangeRefusedForTheVersionItsCopyHoldsStaysTheRecordAndGoesOutAgain)
{
    settleConflictsAs(test::WhoWinsCase::Server::KeepsItsOwn);
    ASSERT_EQ(sync(), 0);
    auto id = seed("refused", "O");
    ASSERT_EQ(sync(SYNC_SLOW), 0);
    const std::string recordUuid = uuid(id);
    const std::string guid = guidOf(kSource, key(id));
    auto elsewhere = manager.findFullSchedule(id);
    elsewhere->title = "edited elsewhere";
    Schedule here = *elsewhere;
    int n = 0;
    do
        here.title = "edited here " + std::to_string(n++);
    while (versionOf(here) > versionOf(*elsewhere));
    server.serverReplace(kUser, kSource, guid, base64(bytesOf(*elsewhere)));
    run({ "UPDATE schedule SET title='" + *here.title + "', modified=modified+1000 WHERE id=" + key(id) });
    setState(id, "U");
    ASSERT_EQ(sync(SYNC_REFRESH_FROM_SERVER), 0) << logText();
    ASSERT_EQ(first("SELECT title FROM schedule WHERE uuid='" + recordUuid + "'"), *here.title) << logText();
    const std::string copy = "schedule WHERE title='edited elsewhere（冲突副本）'";
    ASSERT_EQ(count(copy), 1) << logText();
    // Another device sends its version again (a slow sync there): the
    // server counts its item changed, and refuses the change made here.
    server.serverReplace(kUser, kSource, guid, base64(bytesOf(*elsewhere)));
    ASSERT_EQ(sync(), 0) << logText();
    EXPECT_EQ(first("SELECT title FROM schedule WHERE uuid='" + recordUuid + "'"), *here.title) << logText();
    EXPECT_EQ(count(copy), 1) << logText();
    expectSettledOnce(recordUuid, *here.title);
    EXPECT_EQ(serverTitles().count("edited elsewhere（冲突副本）"), 1u);
    EXPECT_EQ(serverTitles().count("edited elsewhere"), 0u);
}

}
}
