/*
 * Drives SyncEngineEx through whole runs against the fixture's server and checks what each run
 * leaves behind. A test seeds rows, adjusts the configuration or the server's next answer, starts
 * a run, and then compares the notification lines with the expected ones. Most tests also look at
 * the stored status of a source, its anchor and session mark, the sync_state of rows, or the items
 * the server holds. The configuration, the server and the databases live on between runs of one
 * test, so the order of runs matters: a first slow sync sets up the later two-way one.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "notes/NoteManager.h"
#include "platform/foundation/Encoding.h"
#include "platform/syncml/CacheSyncSource.h"
#include "platform/syncml/DMTClientConfig.h"
#include "platform/syncml/ManageListener.h"
#include "platform/syncml/SyncMLLog.h"
#include "plugins/data/PluginDataManager.h"
#include "sync/DataConverter.h"
#include "sync/StoreSyncSource.h"
#include "sync/SyncEngineEx.h"
#include "tests/sync/SyncRunFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace daymark {
namespace {

using Lines = std::vector<std::string>;

// Adds to the fixture a one-call run and a reset between table cases. The engine lives only for
// one run, while the recorder, the configuration and the server outlast it and carry state into
// the next.
class SyncEngineExTest : public test::SyncRunTest {
protected:
    // Clears the recorder first, so the returned lines belong to this run alone even when a test
    // runs several times. Reading them straight after syncSource() relies on that call returning
    // only once the last notification has been recorded.
    Lines run(const Lines& names)
    {
        recorder.clear();
        SyncEngineEx engine;
        engine.setSyncSourceNameArray(names);
        engine.syncSource();
        return recorder.lines();
    }

    // Back to the configuration of a fresh install with the account.
    void resetConfiguration()
    {
        // Only the configuration and the server's record are reset here. Rows seeded by an earlier
        // case stay in the database, so a case must not count on an empty schedule table.
        config().resetConfig();
        server.clearRecord();
    }

    // The file has to exist, since file_size without an error code throws for a missing one. Where
    // the log may be absent, ask exists() instead.
    std::uintmax_t logSize() { return std::filesystem::file_size(cachesFile("synclog.html")); }
};

// Each case gives a list of names and expects both the notification lines and the status kept for
// each source. The two numbers can differ: the line for a 401 says 401 while 10 is stored, and a
// 500 is stored as 11, but 420 is stored unchanged.
TEST_F(SyncEngineExTest, EachSourceEndsAsTheServerAnswersAndFatalCodesEndTheList)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        Lines names;
        Lines lines;
        std::map<std::string, int> stored; // -1: nothing stored
    };
    // After the 401 the second name has no start line and nothing stored, so the list ended there.
    // After 500 or 420 the run goes on to "config". A disabled source is skipped without any line,
    // whereas a name that has no source still gets a start and an end with 3.
    const Case cases[] = {
        { "401 with no item ends the list", [&] { server.headerStatus(401); }, { "calendarDaymark", "Daymark" },
            { "start calendarDaymark", "end calendarDaymark 401", "processEnded" },
            { { "calendarDaymark", 10 }, { "Daymark", -1 } } },
        { "500 after three items were taken",
            [&] {
                for (const char* title : { "one", "two", "three" })
                    seedSchedule(title);
                server.syncStatus("Daymark", 500);
            },
            { "Daymark", "config" },
            { "start Daymark", "end Daymark 500", "start config", "end config 0", "processEnded" },
            { { "Daymark", 11 }, { "config", 0 } } },
        { "420 is not fatal", [&] { server.syncStatus("Daymark", 420); }, { "Daymark", "config" },
            { "start Daymark", "end Daymark 420", "start config", "end config 0", "processEnded" },
            { { "Daymark", 420 }, { "config", 0 } } },
        { "a disabled source posts nothing", [&] { config().getSyncSourceConfig("Daymark")->setEnabled(false); },
            { "Daymark", "config" }, { "start config", "end config 0", "processEnded" },
            { { "Daymark", -1 }, { "config", 0 } } },
        { "an application name gets a default configuration and no source", [] {}, { "calendar", "config" },
            { "start calendar", "end calendar 3", "start config", "end config 0", "processEnded" },
            { { "calendar", -1 }, { "config", 0 } } },
        { "a name without a source object fails alone", [] {}, { "nosuchsource", "Daymark" },
            { "start nosuchsource", "end nosuchsource 3", "start Daymark", "end Daymark 0", "processEnded" },
            { { "Daymark", 0 } } },
        { "no sync URL", [&] { config().getAccessConfig().setSyncURL(""); }, { "Daymark", "config" },
            { "start Daymark", "end Daymark 2", "start config", "end config 2", "processEnded" },
            { { "Daymark", -1 }, { "config", -1 } } },
        { "no names posts nothing", [] {}, {}, {}, {} },
    };
    // The reset must come before prepare(), because some cases prepare by changing the
    // configuration, such as disabling a source or emptying the sync URL, and a later reset would
    // undo that.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetConfiguration();
        c.prepare();
        EXPECT_EQ(run(c.names), c.lines);
        for (const auto& [source, status] : c.stored)
            EXPECT_EQ(storedStatus(source), status) << source;
    }
    // Looked up after the resets of the cases that followed the one naming "calendar", so the
    // entry has to outlast those as well.
    SyncSourceConfig* calendar = config().getSyncSourceConfig("calendar");
    ASSERT_NE(calendar, nullptr) << "the default stays in the configuration";
    EXPECT_TRUE(calendar->isEnabled());
}

// Two runs over the same row: the first is refused and must leave the row as it was, the second
// must send it and mark it done.
TEST_F(SyncEngineExTest, AFailedSourceKeepsItsErrorAndItsRowsStayMarked)
{
    auto id = seedSchedule("kept");
    // The 401 applies to one run only. The second run below gets a normal answer without anything
    // being set back.
    server.headerStatus(401);
    EXPECT_EQ(run({ "Daymark" }), (Lines { "start Daymark", "end Daymark 401", "processEnded" }));
    EXPECT_EQ(config().getSyncSourceConfig("Daymark")->getLastError(), 401);
    // "N" marks a row still to be sent. Had the refused run moved it to "O", the next run would
    // have no reason to treat it as new.
    EXPECT_EQ(scheduleState(id), "N");

    EXPECT_EQ(run({ "Daymark" }), (Lines { "start Daymark", "end Daymark 0", "processEnded" }));
    EXPECT_EQ(received("Daymark"), (Lines { "Replace " + std::to_string(id) })) << "a slow sync: no anchor yet";
    EXPECT_EQ(scheduleState(id), "O");
    EXPECT_EQ(storedStatus("Daymark"), 0);
    EXPECT_EQ(config().getSyncSourceConfig("Daymark")->getLastError(), 401) << "a success leaves the last error";

    // Replaces the values in memory with those on disk, so the check after it proves the status
    // was written and not merely remembered.
    config().read();
    EXPECT_EQ(storedStatus("Daymark"), 0) << "the status is saved with the configuration";
}

// What a process started after a kill would read of the schedule source,
// taken each time the server has answered for an item.
class StoredMarkProbe : public SyncItemListener {
public:
    // The vector is held by reference and must outlive the listener. The name "probe" is what the
    // test later passes to unsetSyncItemListener() to remove it.
    explicit StoredMarkProbe(std::vector<bool>& marks)
        : SyncItemListener("probe")
        , m_marks(marks)
    {
    }
    void itemUploadedByClient(SyncItemEvent&) override
    {
        // A separate configuration object is read from disk, because the one the process is using
        // would show the mark even if it had never been saved. If the read fails, the && stops
        // there and false is recorded, which fails the test's comparison.
        DMTClientConfig stored;
        m_marks.push_back(stored.read() && stored.getSyncSourceConfig("Daymark")->getSessionOpen());
    }

private:
    std::vector<bool>& m_marks;
};

// A process killed in the middle of the run finds the session marked open
// in the configuration on disk; once it completed, the new anchor is there
// and the mark gone.
TEST_F(SyncEngineExTest, TheRunningSessionIsMarkedOnDiskAndTheMarkGoesWithTheNewAnchor)
{
    // Three rows give three upload events and so three readings. The mark must therefore be on
    // disk before the first item is answered and still be there at the third.
    for (const char* title : { "one", "two", "three" })
        seedSchedule(title);
    std::vector<bool> marks;
    setSyncItemListener(std::make_unique<StoredMarkProbe>(marks));
    EXPECT_EQ(run({ "Daymark" }), (Lines { "start Daymark", "end Daymark 0", "processEnded" }));
    // Taken out before marks goes out of scope, as the listener writes through a reference to it.
    unsetSyncItemListener("probe");
    EXPECT_EQ(marks, (std::vector<bool> { true, true, true }));
    DMTClientConfig stored;
    ASSERT_TRUE(stored.read());
    EXPECT_FALSE(stored.getSyncSourceConfig("Daymark")->getSessionOpen());
    EXPECT_EQ(stored.getSyncSourceConfig("Daymark")->getLast(), config().getSyncSourceConfig("Daymark")->getLast());
    // Without this check the comparison above would also pass if both anchors were still 0.
    EXPECT_GT(stored.getSyncSourceConfig("Daymark")->getLast(), 0);
}

// A process killed after the server confirmed an upload leaves the row
// "N" and the session marked open on disk. A deletion of that row must
// reach the server: the next (slow) sync brings no copy back, and the one
// after it deletes the server's. With no session open, a row never sent
// simply goes.
TEST_F(SyncEngineExTest, ADeletionAfterAKilledSessionStaysDeletedOnBothSides)
{
    // The control case: with no session open, removing an "N" row deletes it outright instead of
    // keeping it as "D".
    const auto draft = seedSchedule("never sent");
    ASSERT_TRUE(manager.removeSchedule(draft));
    EXPECT_EQ(count("schedule WHERE id=" + std::to_string(draft)), 0) << "no session is open";

    // Returns -1 when the server has no item dictionary for the source, which keeps that apart
    // from an empty one with 0. The state is held in a local because items points into it.
    auto serverItems = [&] {
        const Value state = server.state();
        const auto* items = state["sources"][kUser]["Daymark"]["items"].dictionary();
        return items ? static_cast<int>(items->size()) : -1;
    };
    const auto id = seedSchedule("sent, then deleted");
    // The row is followed by uuid because a copy brought back by the server could arrive under a
    // different id.
    const std::string uuid = first("SELECT uuid FROM schedule WHERE id=" + std::to_string(id));
    SyncSourceConfig* source = config().getSyncSourceConfig("Daymark");
    ASSERT_NE(source, nullptr);
    // Must be read before the run, which moves the anchor on; this is the value put back below to
    // imitate a run that never finished.
    const std::int64_t anchor = source->getLast();
    ASSERT_EQ(run({ "Daymark" }), (Lines { "start Daymark", "end Daymark 0", "processEnded" }));
    ASSERT_EQ(serverItems(), 1);

    // What the killed process left, as the next start reads it.
    source->setSessionOpen(true);
    // With the old anchor back, the next sync is a slow one again, although the server already
    // holds the item.
    source->setLast(anchor);
    ASSERT_TRUE(config().storeSessionState("Daymark"));
    // The row returns to "N", as if the server's confirmation had never been recorded here. All of
    // this has to be in place before initEnviroment() plays the next start.
    ASSERT_TRUE(manager.modifyScheduleSyncState(std::string("N"), { Value(static_cast<std::int64_t>(id)) }));
    SyncServiceManager::initEnviroment();

    // The same call that erased the draft now keeps the row as "D", because the open session means
    // the server may already have a copy.
    ASSERT_TRUE(manager.removeSchedule(id));
    EXPECT_EQ(scheduleState(id), "D");
    // The first round is slow and must not bring the server's copy back; the second is two-way and
    // carries the deletion. The record is cleared at the start of each round, so received() after
    // the loop shows the second round alone.
    for (const char* round : { "slow", "two-way" }) {
        SCOPED_TRACE(round);
        server.clearRecord();
        ASSERT_EQ(run({ "Daymark" }), (Lines { "start Daymark", "end Daymark 0", "processEnded" }));
        // IS NOT also counts a row whose sync_state is NULL, which a plain inequality would drop
        // in SQL, so a returned copy can't hide behind an empty state.
        EXPECT_EQ(count("schedule WHERE uuid='" + uuid + "' AND sync_state IS NOT 'D'"), 0)
            << "the server's copy never came back";
    }
    EXPECT_EQ(received("Daymark"), (Lines { "Delete " + std::to_string(id) }));
    EXPECT_EQ(count("schedule WHERE uuid='" + uuid + "'"), 0);
    EXPECT_EQ(serverItems(), 0);
}

// A schedule edited here and on another device, whose server keeps both
// versions: the run's end says the conflict, and the other version is a
// schedule of its own here.
TEST_F(SyncEngineExTest, TheRunsEndSaysHowManyConflictsItMet)
{
    // The first run gives both sides the same version. Only then can two later edits count as a
    // conflict.
    const auto id = seedSchedule("shared");
    ASSERT_EQ(run({ "Daymark" }), (Lines { "start Daymark", "end Daymark 0", "processEnded" }));
    auto theirs = manager.findFullSchedule(id);
    theirs->title = "edited there";
    // Their version is dated 60000 ms, one minute, after the shared one, or one minute from now if
    // no modification date was set.
    theirs->modified = dateFromMilliSecond(toMilliSecond(theirs->modified.value_or(NSDate())) + 60000);
    const Value state = server.state();
    std::string guid;
    // Just one schedule was uploaded, so the loop ends with its key in guid. With several items it
    // would keep whichever came last.
    for (const auto& [key, item] : *state["sources"][kUser]["Daymark"]["items"].dictionary())
        guid = key;
    auto built = DataConverter::ProtoScheduleFromSchedule(*theirs);
    ASSERT_TRUE(built.ok());
    // A named copy of the bytes, because the string_view built from it has to stay valid while it
    // is encoded.
    const std::vector<std::uint8_t> bytes = built->data();
    server.serverReplace(kUser, "Daymark", guid,
        base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    auto ours = manager.findFullSchedule(id);
    ours->title = "edited here";
    ASSERT_TRUE(manager.updateSchedule(*ours));
    server.keepBothConflicts(true);

    // The count is appended to the final line only when there was a conflict; the source itself
    // still ends with 0.
    ASSERT_EQ(run({ "Daymark" }), (Lines { "start Daymark", "end Daymark 0", "processEnded conflicts 1" }));
    // The versions chose which stays the record, which the row holds; the
    // other is its copy.
    const std::string mark = kConflictCopyMark;
    // The test doesn't fix which version wins. It reads the title left in the original row and
    // derives the rest: if the row says "edited here", there must be one schedule with that title
    // and one titled "edited there" followed by the mark.
    const std::string here = first("SELECT title FROM schedule WHERE id=" + std::to_string(id));
    const bool oursStays = here == "edited here";
    // Not redundant: when ours did not stay, this makes sure the row holds their title and not
    // some third text.
    EXPECT_EQ(here, oursStays ? "edited here" : "edited there");
    EXPECT_EQ(count("schedule WHERE title='" + std::string(oursStays ? "edited here" : "edited there") + "'"), 1);
    EXPECT_EQ(
        count("schedule WHERE title='" + std::string(oursStays ? "edited there" : "edited here") + mark + "'"), 1);
    // A further run reports no conflict, so one already settled isn't counted again.
    ASSERT_EQ(run({ "Daymark" }), (Lines { "start Daymark", "end Daymark 0", "processEnded" }));
}

// The same for every other kind the sync carries, each following its own
// source's session: a row the killed session uploaded stays deleted on both
// sides, and a row never sent, with no session of its kind open, simply
// goes, even while another kind's session stands open.
TEST_F(SyncEngineExTest, ADeletionOfEveryKindAfterItsKilledSessionStaysDeletedOnBothSides)
{
    // The lambdas in the table capture these managers by reference, so they are declared ahead of
    // it and last for the whole test.
    NoteManager notes;
    PluginDataManager pluginData;
    auto pluginsColumn = [&](const std::string& sql) { return column(documentsFile("plugins.sqlite"), sql); };
    // What differs between the kinds: seed creates a row and returns its id, remove deletes it as
    // the application would, and the rest of the test is shared.
    struct Case {
        const char* source;
        const char* table;
        std::function<std::uint64_t(const std::string&)> seed;
        std::function<bool(std::uint64_t)> remove;
    };
    const Case cases[] = {
        { "noteDaymark", "note",
            [&](const std::string& title) {
                Note note;
                note.title = title;
                EXPECT_TRUE(notes.createNote(note));
                // The id is taken from the stored note, found again by uuid. A note that can't be
                // found gives 0, which the ASSERT_NE on the draft's id turns into a failure.
                auto stored = notes.findNoteByUUID(note.uuid.value_or(""));
                return stored ? stored->ID : 0;
            },
            [&](std::uint64_t id) { return notes.removeNote(id); } },
        { "calendarDaymark", "calendar",
            [&](const std::string& title) {
                Calendar calendar;
                calendar.title = title;
                calendar.ownerId = 1001;
                EXPECT_TRUE(manager.createCalendar(calendar));
                return calendar.ID;
            },
            [&](std::uint64_t id) { return manager.removeCalendar(id); } },
        { "birth", "birthday",
            [&](const std::string& name) {
                Birthday birthday;
                birthday.name = name;
                // The uuid comes from the length of the name: "never sent" gives birthday-10 and
                // "sent, then deleted" gives birthday-18. Seed names of equal length would end up
                // with the same uuid.
                birthday.uuid = "birthday-" + std::to_string(name.size());
                birthday.syncState = "N";
                birthday.birthdayDateTime = dateFromMilliSecond(631152000000);
                EXPECT_TRUE(pluginData.createBirthday(birthday));
                return birthday.ID;
            },
            [&](std::uint64_t id) {
                // Removal needs the full record, so it is loaded first; an unknown id yields false
                // and fails the assertion around the call.
                auto birthday = pluginData.findBirthdayById(id);
                return birthday && pluginData.removeBirthday(*birthday);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Birthdays are stored in plugins.sqlite, the other two kinds in the database behind the
        // manager. This flag picks the file for both the queries and the update further down.
        const bool inPlugins = std::string(c.table) == "birthday";
        // Returns the first value, or "(none)" when no row matches, so a failed comparison reads
        // clearly.
        auto value = [&](const std::string& what, const std::string& where) {
            const std::string sql = "SELECT " + what + " FROM " + c.table + " WHERE " + where;
            const auto values = inPlugins ? pluginsColumn(sql) : query(sql);
            return values.empty() ? std::string("(none)") : values.front();
        };
        // Converting with stoi is fine only because count(*) yields a row even when nothing
        // matches; "(none)" would make it throw.
        auto rows = [&](const std::string& where) { return std::stoi(value("count(*)", where)); };
        auto serverItems = [&] {
            const Value state = server.state();
            const auto* items = state["sources"][kUser][c.source]["items"].dictionary();
            return items ? static_cast<int>(items->size()) : 0;
        };
        // Another kind's session left open by the kill changes nothing here.
        SyncSourceConfig* schedules = config().getSyncSourceConfig("Daymark");
        // The schedule session is opened anew for each kind and closed at the end of the turn. The
        // draft's removal must look at its own source's session and ignore this one.
        schedules->setSessionOpen(true);
        ASSERT_TRUE(config().storeSessionState("Daymark"));
        const auto draft = c.seed("never sent");
        ASSERT_NE(draft, 0u);
        ASSERT_TRUE(c.remove(draft));
        EXPECT_EQ(rows("id=" + std::to_string(draft)), 0) << "no session of this kind is open";

        const auto id = c.seed("sent, then deleted");
        const std::string uuid = value("uuid", "id=" + std::to_string(id));
        SyncSourceConfig* source = config().getSyncSourceConfig(c.source);
        ASSERT_NE(source, nullptr);
        const std::int64_t anchor = source->getLast();
        ASSERT_EQ(run({ c.source }),
            (Lines { std::string("start ") + c.source, std::string("end ") + c.source + " 0", "processEnded" }));
        // Kept as a baseline instead of expecting exactly 1, since the source may upload more than
        // the seeded row. Later one item fewer is expected, so 3 would have to become 2.
        const int uploaded = serverItems();
        ASSERT_GE(uploaded, 1);

        // What the killed process left, as the next start reads it.
        source->setSessionOpen(true);
        source->setLast(anchor);
        ASSERT_TRUE(config().storeSessionState(c.source));
        // The table name can't be bound as a parameter, so it is joined in from the fixed table
        // above, while the id is bound.
        const std::string renew = std::string("UPDATE ") + c.table + " SET sync_state='N' WHERE id=?";
        auto& files = inPlugins ? pluginData.dbManager() : manager.dbManager;
        // A failed ASSERT inside the lambda leaves only the lambda. The test records the failure
        // but carries on with the lines after it.
        files.inDatabase([&](SqliteDatabase& db) {
            ASSERT_TRUE(db.executeUpdate(renew, { Value(static_cast<std::int64_t>(id)) }));
        });
        SyncServiceManager::initEnviroment();

        ASSERT_TRUE(c.remove(id));
        EXPECT_EQ(rows("id=" + std::to_string(id) + " AND sync_state='D'"), 1);
        for (const char* round : { "slow", "two-way" }) {
            SCOPED_TRACE(round);
            server.clearRecord();
            ASSERT_EQ(run({ c.source }),
                (Lines { std::string("start ") + c.source, std::string("end ") + c.source + " 0", "processEnded" }));
            EXPECT_EQ(rows("uuid='" + uuid + "' AND sync_state IS NOT 'D'"), 0) << "the server's copy never came back";
        }
        EXPECT_EQ(received(c.source), (Lines { "Delete " + std::to_string(id) }));
        EXPECT_EQ(rows("id=" + std::to_string(id)), 0);
        EXPECT_EQ(serverItems(), uploaded - 1) << "the server's copy is gone";
        // Closes the schedule session again, on disk too, so the mark doesn't outlast this turn.
        schedules->setSessionOpen(false);
        ASSERT_TRUE(config().storeSessionState("Daymark"));
    }
}

// The sync is handed the account's credential when it runs; no file under
// the home but the user defaults (where the account keeps it) ever holds
// it, and a sign-out leaves none in the sync's memory.
TEST_F(SyncEngineExTest, AfterASignedInSyncNoFileButTheDefaultsHoldsTheCredential)
{
    // The credential can appear in two forms, the bare digest and the base64 text of user and
    // digest together. Both are searched for, as neither contains the other.
    const std::string digest = md5Hex("secret");
    const std::string basicCredential = base64Encode(std::string(kUser) + ":" + digest);
    // What an earlier build left: the credential in the configuration.
    ASSERT_TRUE(config()
                    .readManagementNode(config().getRootContext() + "/" + DMTClientConfig::syncMLNode + "/Auth")
                    .setPropertyValue("password", digest));
    config().initConfig();
    // A configuration read back from disk has no credential of its own.
    config().read();
    // Starting from an empty password makes the runs below meaningful: they can only log in if the
    // credential is handed over at that moment.
    ASSERT_EQ(config().getAccessConfig().getPassword(), "");

    seedSchedule("sent");
    for (const char* source : { "calendarDaymark", "Daymark", "noteDaymark", "birth", "config" })
        ASSERT_EQ(run({ source }),
            (Lines { std::string("start ") + source, std::string("end ") + source + " 0", "processEnded" }));
    // One item arrived, so the server accepted the run. Without that proof, finding no credential
    // on disk could just mean that no login took place.
    ASSERT_EQ(received("Daymark").size(), 1u) << "the server took the login";
    // Writes the defaults out before the scan, because the expected list names that file as the
    // one holder.
    ASSERT_TRUE(NSUserDefaults::standardUserDefaults().synchronize());

    std::vector<std::string> holders;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world().home())) {
        if (!entry.is_regular_file())
            continue;
        // Opened as binary and read whole, so the search sees the exact bytes, also in database
        // files.
        std::ifstream file(entry.path(), std::ios::binary);
        // The extra parentheses round the first argument keep the compiler from reading this line
        // as a function declaration.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.find(digest) != std::string::npos || text.find(basicCredential) != std::string::npos)
            holders.push_back(std::filesystem::relative(entry.path(), world().home()).string());
    }
    const std::string defaults = std::filesystem::relative(world().preferencesPath(), world().home()).string() + "/"
        + NSUserDefaults::fileName;
    // Equality checks both directions: no other file holds the credential, and the defaults do.
    // The latter also shows that the search is able to find it.
    EXPECT_EQ(holders, (Lines { defaults }));

    // A sign-out rebuilds the configuration before the account's keys go.
    sync().resetLocalSyncSourceConfig();
    EXPECT_EQ(config().getAccessConfig().getPassword(), "");
}

TEST_F(SyncEngineExTest, SourceNotificationsComeOnTheSourceThreadAndTheEndOnTheRunsThread)
{
    EXPECT_EQ(run({ "config", "Daymark" }),
        (Lines { "start config", "end config 0", "start Daymark", "end Daymark 0", "processEnded" }));
    // One thread id per line, in the order of the lines: 0 and 1 belong to "config", 2 and 3 to
    // "Daymark", and 4 to the end of the run. Start and end of a source must share a thread;
    // whether the two sources share one is left open.
    auto threads = recorder.threads();
    ASSERT_EQ(threads.size(), 5u);
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[2], threads[3]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    // The end arrives on the thread that called syncSource(), so a listener there runs inside that
    // call.
    EXPECT_EQ(threads[4], std::this_thread::get_id());
}

TEST_F(SyncEngineExTest, ThePreferredModeReachesEveryDataSource)
{
    struct Case {
        const char* mode;
        int code;
        bool anchorReset;
    };
    // The two refresh modes also reset the anchor, while "slow" leaves it alone. A null mode
    // stands for no preference.
    const Case cases[] = {
        { nullptr, SYNC_NONE, false },
        { "slow", SYNC_SLOW, false },
        { "refresh-from-client", SYNC_REFRESH_FROM_CLIENT, true },
        { "refresh-from-server", SYNC_REFRESH_FROM_SERVER, true },
    };
    for (const auto& c : cases) {
        for (const char* name : { "calendarDaymark", "Daymark", "noteDaymark", "birth" }) {
            SCOPED_TRACE(std::string(c.mode ? c.mode : "none") + " " + name);
            // A nonzero anchor is saved before every combination, so that a reset to 0 is visible
            // and one combination can't pass on what the previous one left.
            config().getSyncSourceConfig(name)->setLast(12345);
            ASSERT_TRUE(config().save());
            SyncEngineEx engine;
            engine.setPreferredSyncMode(c.mode);
            // No sync is run here. Asking for the source is enough to apply the mode and, for a
            // refresh, to reset the anchor.
            auto source = engine.sourceNamed(name);
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->getName(), name);
            EXPECT_EQ(source->getPreferredSyncMode(), c.code);
            EXPECT_EQ(config().getSyncSourceConfig(name)->getLast(), c.anchorReset ? 0 : 12345);
            // Reads the stored property as text, so the reset must reach the configuration tree as
            // well as the object in memory.
            EXPECT_EQ(config().getSourceProperty(name, "last"), c.anchorReset ? "0" : "12345");
        }
    }
    SyncEngineEx engine;
    engine.setPreferredSyncMode("slow");
    EXPECT_EQ(engine.sourceNamed("config")->getPreferredSyncMode(), SYNC_NONE) << "the kit's own source keeps its mode";
}

TEST_F(SyncEngineExTest, TheLogIsRemovedOnlyAboveItsLimit)
{
    struct Case {
        std::uintmax_t size;
        bool removed;
    };
    // Tests both sides of the boundary: a log of exactly the limit stays, and one byte more
    // removes it.
    for (const auto& c :
        { Case { SyncEngineEx::kMaxLogFileSize, false }, Case { SyncEngineEx::kMaxLogFileSize + 1, true } }) {
        SCOPED_TRACE(c.size);
        // Sets the length directly, padding with zero bytes when the file grows, so no real log
        // text has to be written.
        std::filesystem::resize_file(cachesFile("synclog.html"), c.size);
        SyncEngineEx engine;
        engine.checkLogFile();
        // After a removal the size must be 0, not an error, so a new empty file has to be in place
        // by the time checkLogFile() returns.
        EXPECT_EQ(logSize(), c.removed ? 0u : c.size);
    }
    SyncMLLog::instance().error("after the restart");
    EXPECT_LT(logSize(), 100u) << "the log goes on in the new file";

    // Here the file is really gone, and the check must neither fail nor create it.
    std::filesystem::remove(cachesFile("synclog.html"));
    SyncEngineEx engine;
    engine.checkLogFile();
    EXPECT_FALSE(exists(cachesFile("synclog.html"))) << "a missing log counts as empty";
}

TEST_F(SyncEngineExTest, CancelSyncOnlyAsksTheKitToStopTheRunningSource)
{
    // Held by pointer so that the test can later put a new engine in its place; the callback below
    // reaches the engine through this same variable.
    std::unique_ptr<SyncEngineEx> engine = std::make_unique<SyncEngineEx>();
    engine->cancelSync();
    EXPECT_FALSE(config().isToAbort()) << "no source is running";

    // Cancels from within the start notification, the moment when the source is known to be
    // running. The notification comes on the source's thread, so the request is made while
    // syncSource() is still busy.
    recorder.onLine = [&](const std::string& line) {
        if (line == "start Daymark")
            engine->cancelSync();
    };
    engine->setSyncSourceNameArray({ "Daymark", "config" });
    engine->syncSource();
    // The cancelled source ends with 701, and "config" has no lines at all: an abort ends the
    // remaining list too.
    EXPECT_EQ(recorder.lines(), (Lines { "start Daymark", "end Daymark 701", "processEnded" }));
    EXPECT_EQ(storedStatus("Daymark"), 701);
    // The flag outlives the run that was cancelled; it is the creation of the next engine that
    // clears it.
    EXPECT_TRUE(config().isToAbort());

    // Detached before the engine is replaced, so a later start line can't cancel the new one.
    recorder.onLine = nullptr;
    engine = std::make_unique<SyncEngineEx>();
    EXPECT_FALSE(config().isToAbort()) << "a new request starts without the old abort";
}

// Takes no action of its own: it checks the files and values that the fixture's start-up has
// already left, including the account's name in the access configuration.
TEST_F(SyncEngineExTest, StartUpWritesTheLogAndTheConfigurationTreeUnderCaches)
{
    EXPECT_TRUE(exists(cachesFile("synclog.html")));
    EXPECT_TRUE(exists(cachesFile("daymark/config.json")));
    EXPECT_EQ(config().readRootProperty("msuLoggedIn"), "1");
    EXPECT_EQ(config().readRootProperty("neverSignedUp"), "1");
    EXPECT_EQ(config().getAccessConfig().getUsername(), kUser);
}

}
}
