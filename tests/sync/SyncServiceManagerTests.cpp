/*
 * Runs the sync manager against the fake SyncML server and judges it by the recorded notification
 * lines, the items and alerts the server saw, the stored status of a source and the sync_state of
 * rows. Queued requests run on the queue's thread, so their results are read after waitForTasks(),
 * a cancel or a shutdown has emptied the queue. Where a test needs a run held at a known point, it
 * blocks in recorder.onLine, which runs on the posting thread and so stalls the request itself.
 * The last test starts the built program as a child process instead.
 */
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "notes/NoteManager.h"
#include "plugins/data/PluginDataManager.h"
#include "sync/SyncEngineEx.h"
#include "tests/sync/SyncRunFixture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program. It stands outside the namespace so
// that it names the C library's own variable.
extern char** environ;

namespace daymark {
namespace {

using Lines = std::vector<std::string>;

// The lines of one successful request over the four data sources.
const Lines kAllSourcesRun { "start calendarDaymark", "end calendarDaymark 0", "start Daymark", "end Daymark 0",
    "start noteDaymark", "end noteDaymark 0", "start birth", "end birth 0", "processEnded" };

// Joins expected sequences in the order given, so that a test can put announcements, full runs and
// unrun requests together into one list to compare.
Lines concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Requests queued back to back: each "willStart" is posted on the main
// thread as its request is queued, while the first request may already be
// running on the queue's thread, so its lines can come between the
// announcements. Answers the lines with the announcements moved to the front.
Lines announcementsFirst(Lines lines)
{
    // The partition has to be stable: the other lines keep their order, and that order is what the
    // callers check.
    std::stable_partition(lines.begin(), lines.end(), [](const std::string& line) { return line == "willStart"; });
    return lines;
}

class SyncServiceManagerTest : public test::SyncRunTest {
protected:
    std::string state(const std::string& table, std::uint64_t id)
    {
        // A null state reads as the text NULL, which keeps it apart from the "(none)" given below
        // for a row that does not exist.
        std::string sql = "SELECT ifnull(sync_state, 'NULL') FROM " + table + " WHERE id=" + std::to_string(id);
        // Birthdays live in the plug-in database file, the other tables in the main database.
        auto values = table == "birthday" ? column(documentsFile("plugins.sqlite"), sql) : query(sql);
        return values.empty() ? "(none)" : values.front();
    }
};

TEST_F(SyncServiceManagerTest, NewRowsOfEveryStoreReachTheServerThroughSyncAllAndComeBackInStep)
{
    Calendar calendar;
    calendar.title = "work";
    calendar.ownerId = 1001;
    ASSERT_TRUE(manager.createCalendar(calendar));
    auto scheduleId = seedSchedule("meeting");
    NoteManager notes;
    auto note = std::make_shared<Note>();
    note->title = "buy milk";
    ASSERT_TRUE(notes.createNote(*note));
    // Only the title was set above, so the lookup relies on createNote having filled in the uuid.
    // The row id used below is taken from the note read back.
    auto storedNote = notes.findNoteByUUID(note->uuid.value_or(""));
    ASSERT_TRUE(storedNote);
    PluginDataManager pluginData;
    Birthday birthday;
    birthday.name = "Ann";
    birthday.uuid = "BD-ANN";
    birthday.birthdayDateTime = dateFromMilliSecond(631152000000);
    birthday.syncState = "N";
    ASSERT_TRUE(pluginData.createBirthday(birthday));
    struct Row {
        const char* table;
        const char* source;
        std::uint64_t id;
    };
    const Row rows[] = {
        { "calendar", "calendarDaymark", calendar.ID },
        { "schedule", "Daymark", scheduleId },
        { "note", "noteDaymark", storedNote->ID },
        { "birthday", "birth", birthday.ID },
    };
    // Makes sure each row begins as new; otherwise the "O" found after the sync would prove
    // nothing.
    for (const auto& row : rows)
        ASSERT_EQ(state(row.table, row.id), "N") << row.table;

    sync().syncAll();
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(recorder.lines(), concat({ { "willStart" }, kAllSourcesRun }));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.table);
        // The first sync of a source is a slow one, which sends every item as a replacement.
        EXPECT_EQ(received(row.source), (Lines { "Replace " + std::to_string(row.id) }));
        EXPECT_EQ(state(row.table, row.id), "O");
        EXPECT_EQ(storedStatus(row.source), 0);
    }
}

// Checks the name mapping by itself and then through a request. A name that is already a source
// name, or is not known, passes through unchanged, and the match minds case: "calendar" becomes
// "calendarDaymark" while "Calendar" stays as it is.
TEST_F(SyncServiceManagerTest, ApplicationNamesBecomeSourceNamesInOrderWithRepeats)
{
    struct Case {
        Lines given;
        Lines queued;
    };
    const Case cases[] = {
        { { "birthday" }, { "birth" } },
        { { "birth" }, { "birth" } },
        { { "calendar", "note", "calendar" }, { "calendarDaymark", "noteDaymark", "calendarDaymark" } },
        { { "schedule", "Calendar", "" }, { "Daymark", "Calendar", "" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.front());
        EXPECT_EQ(SyncServiceManager::formatSourceArray(c.given), c.queued);
    }

    // The repeated name is kept, so calendarDaymark runs twice, yet inside one request: there is
    // one "willStart" and one "processEnded".
    sync().syncSources(Lines { "calendar", "note", "calendar" }, false);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(recorder.lines(),
        (Lines { "willStart", "start calendarDaymark", "end calendarDaymark 0", "start noteDaymark",
            "end noteDaymark 0", "start calendarDaymark", "end calendarDaymark 0", "processEnded" }));
}

TEST_F(SyncServiceManagerTest, RequestsRunOneAtATimeInOrderWithIdsFromOne)
{
    auto scheduleId = seedSchedule("sent by the first request");
    test::Gate firstStart;
    std::vector<std::int32_t> counts, ids;
    recorder.onLine = [&](const std::string& line) {
        if (line != "start calendarDaymark")
            return;
        // Holds the first request, on the queue's thread, until both requests are queued. Without
        // this it could finish before the second syncAll(), and the first count would be 1 instead
        // of 2. The list of ids is empty only during the first run, so the second one is not held.
        if (ids.empty())
            firstStart.pass();
        // The running request still counts as a task: 2 while the first runs with the second
        // behind it, then 1 while the second runs alone.
        counts.push_back(sync().numberOfTasks());
        ids.push_back(sync().currentSyncTask()->taskId());
    };
    sync().syncAll();
    sync().syncAll();
    firstStart.open();
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(counts, (std::vector<std::int32_t> { 2, 1 }));
    EXPECT_EQ(ids, (std::vector<std::int32_t> { 1, 2 }));
    EXPECT_EQ(announcementsFirst(recorder.lines()),
        concat({ { "willStart", "willStart" }, kAllSourcesRun, kAllSourcesRun }));
    EXPECT_EQ(sync().currentSyncTask(), nullptr);
    // One item for two runs: the first run left the row at "O", so the second had nothing to send.
    EXPECT_EQ(received("Daymark"), (Lines { "Replace " + std::to_string(scheduleId) }));
    EXPECT_EQ(scheduleState(scheduleId), "O");
}

TEST_F(SyncServiceManagerTest, EachRequestAsksTheSourcesForItsMode)
{
    // Gets the first sync of each source out of the way. That one is slow whatever was asked for,
    // and would hide the 200 the first case expects.
    sync().syncAll();
    ASSERT_TRUE(waitForTasks());
    auto& defaults = NSUserDefaults::standardUserDefaults();
    struct Case {
        const char* name;
        std::function<void()> request;
        Lines alerts;
    };
    // The cases build on each other and have to stay in this order: the last one shows that the
    // refresh asked for in the third was used up by it.
    const Case cases[] = {
        { "syncAll", [&] { sync().syncAll(); }, { "calendarDaymark 200", "Daymark 200", "noteDaymark 200", "birth 200" } },
        { "syncAllSlow", [&] { sync().syncAllSlow(); },
            { "calendarDaymark 201", "Daymark 201", "noteDaymark 201", "birth 201" } },
        // The store set a damaged main database aside and asked for its
        // kinds afresh: they come from the server, whatever was asked.
        { "after a repair of the main database",
            [&] {
                // Names three of the four kinds, so those sources ask with 205 even though a slow
                // sync is requested. Birthdays are not in the list and keep the 201 of
                // syncAllSlow().
                defaults.setObject(Value(ValueArray { Value("calendar"), Value("schedule"), Value("note") }),
                    DatabaseManager::kRefreshFromServerKey);
                sync().syncAllSlow();
            },
            { "calendarDaymark 205", "Daymark 205", "noteDaymark 205", "birth 201" } },
        { "once refreshed, as before", [&] { sync().syncAll(); },
            { "calendarDaymark 200", "Daymark 200", "noteDaymark 200", "birth 200" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the alerts of the earlier requests, so that the list below holds those of this
        // case alone.
        server.clearRecord();
        c.request();
        ASSERT_TRUE(waitForTasks());
        Lines alerts;
        Value state = server.state();
        for (const auto& alert : *state["alerts"].array())
            alerts.push_back(alert["source"].stringValue() + " " + std::to_string(alert["code"].intValue()));
        EXPECT_EQ(alerts, c.alerts);
    }
    EXPECT_FALSE(defaults.arrayForKey(DatabaseManager::kRefreshFromServerKey)) << "asked once";
}

TEST_F(SyncServiceManagerTest, ATaskMakesAnEngineOnlyWhenAnAccountIsStored)
{
    struct Case {
        const char* name;
        std::function<void(NSUserDefaults&)> account;
        bool runs;
        // How the server answers the credential the sync is handed.
        const char* end;
    };
    const Case cases[] = {
        { "both stored", [](NSUserDefaults&) { }, true, "end config 0" },
        { "an empty password counts as stored", [](NSUserDefaults& d) { d.setObject(Value(""), "password"); }, true,
            "end config 401" },
        { "no password", [](NSUserDefaults& d) { d.removeObjectForKey("password"); }, false, "" },
        { "no user id", [](NSUserDefaults& d) { d.removeObjectForKey("userid"); }, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        // Both values are stored anew for each case, because the case before may have changed or
        // removed one.
        defaults.setObject(Value(kUser), "userid");
        defaults.setObject(Value(md5Hex("secret")), "password");
        c.account(defaults);
        recorder.clear();
        auto task = std::make_shared<SyncTask>();
        task->syncSourceNameArray = { "config" };
        // Called directly, so the task runs on this thread without the queue: there is no
        // "willStart" and nothing to wait for.
        task->main();
        // An engine shows that the sync was tried, not that it succeeded: the case that ends with
        // 401 has one too.
        EXPECT_EQ(task->engine() != nullptr, c.runs);
        EXPECT_EQ(recorder.lines(),
            c.runs ? (Lines { "start config", c.end, "processEnded" }) : (Lines { "processEnded notRun" }));
    }

    recorder.clear();
    auto unnamed = std::make_shared<SyncTask>();
    unnamed->main();
    EXPECT_EQ(recorder.lines(), (Lines { "processEnded notRun" })) << "no source named";

    NSUserDefaults::standardUserDefaults().removeObjectForKey("password");
    recorder.clear();
    // This time through the manager, which announces the request before the task finds that it
    // cannot run. Observers therefore still get a closing line for each "willStart".
    sync().syncSource("schedule");
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(recorder.lines(), (Lines { "willStart", "processEnded notRun" }))
        << "a request is queued and ends at once, and says so";
}

// Each case holds one request at its first source with a second one queued behind it, then cancels
// from the main thread. The running request can go on only if the cancelling call keeps turning
// the main run loop, since both the opening of the gate and the work done at "processEnded" need
// that loop. A cancel that simply blocked would never return.
TEST_F(SyncServiceManagerTest, CancellingOnTheMainThreadWaitsForTheRunningRequestWithoutBlockingMain)
{
    struct Case {
        const char* name;
        std::function<void()> cancel;
        std::function<void()> check;
    };
    const Case cases[] = {
        { "cancelAllTask", [&] { sync().cancelAllTask(); }, [] { } },
        { "resetLocalSyncSourceConfig", [&] { sync().resetLocalSyncSourceConfig(); },
            [&] { EXPECT_EQ(storedStatus("Daymark"), -1) << "rebuilt after the run had stored its status"; } },
        { "resetAccount", [&] { sync().resetAccount("2002", "other"); },
            [&] {
                EXPECT_EQ(config().getAccessConfig().getUsername(), "2002");
                config().read();
                EXPECT_EQ(config().getAccessConfig().getUsername(), "2002") << "saved";
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        test::Gate firstStart;
        std::atomic<bool> mainServedTheEnd { false };
        recorder.onLine = [&](const std::string& line) {
            if (line == "start calendarDaymark")
                firstStart.pass();
            // As the sync indicator does: the end of a request waits for
            // work on the main thread.
            if (line == "processEnded")
                performOnMainThread([&] { mainServedTheEnd = true; }, true);
        };
        sync().syncAll();
        sync().syncAll();
        // Makes sure the first request is really running; cancelled any earlier, it could be
        // dropped like the second and leave no source lines.
        firstStart.waitEntered();
        // Lets the running request go on only once the cancel waits.
        RunLoop::main().post([&] { firstStart.open(); });
        c.cancel();
        EXPECT_TRUE(mainServedTheEnd);
        EXPECT_EQ(sync().numberOfTasks(), 0);
        EXPECT_EQ(announcementsFirst(recorder.lines()),
            concat({ { "willStart", "willStart" }, kAllSourcesRun, { "processEnded notRun" } }))
            << "the queued request never starts, and ends at once";
        c.check();
        // The callback refers to the gate and the flag of this pass, which are about to go out of
        // scope.
        recorder.onLine = nullptr;
    }
}

TEST_F(SyncServiceManagerTest, DelayedRequestsGatherForFiveMinutesIntoOneRequest)
{
    sync().syncSources(Lines { "note" }, 1u);
    clock().advance(100);
    // The second call joins the names gathered so far but does not restart the wait. The request
    // is due 300 seconds after the first call: 100 here, then 199 with nothing queued, then the
    // last 1.
    sync().syncSources(Lines { "note" }, 1u);
    EXPECT_EQ(sync().cacheTask(), (Lines { "note", "note" }));
    RunLoop::main().advanceBy(199);
    EXPECT_EQ(sync().numberOfTasks(), 0);
    EXPECT_EQ(recorder.lines(), Lines {});

    RunLoop::main().advanceBy(1);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(sync().cacheTask(), Lines {});
    // The name was gathered twice but runs once, unlike in a plain request, which keeps its
    // repeats. The announcement too comes only when the request is queued, not while names gather.
    EXPECT_EQ(recorder.lines(), (Lines { "willStart", "start noteDaymark", "end noteDaymark 0", "processEnded" }));

    recorder.clear();
    sync().syncSources(Lines { "schedule" }, 0u);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(recorder.lines(), (Lines { "willStart", "start Daymark", "end Daymark 0", "processEnded" }))
        << "no delay: a plain request";
    sync().syncSourceInCache();
    EXPECT_EQ(sync().numberOfTasks(), 0) << "nothing gathered, nothing queued";
}


TEST_F(SyncServiceManagerTest, TheEndOfTheWorldStopsTheRunningRequestAndDropsTheQueuedOne)
{
    test::Gate started;
    recorder.onLine = [&](const std::string& line) {
        // The first source waits until it has been asked to stop.
        if (line != "start calendarDaymark")
            return;
        // The gate works the other way round here: the queue's thread opens it and the main thread
        // passes, so the shutdown cannot begin before the first source has started.
        started.open();
        config().waitUntilToAbort();
    };
    sync().syncAll();
    sync().syncAll();
    started.pass();
    world().shutdown();
    // Read without waitForTasks(), so the shutdown itself has to wait for the running request to
    // end.
    EXPECT_EQ(sync().numberOfTasks(), 0);
    // The stopped source ends with 701 and the three sources after it never start, but the request
    // still closes with a plain "processEnded" because it did run.
    EXPECT_EQ(announcementsFirst(recorder.lines()),
        (Lines { "willStart", "willStart", "start calendarDaymark", "end calendarDaymark 701", "processEnded",
            "processEnded notRun" }));
    EXPECT_EQ(storedStatus("calendarDaymark"), 701);
}


// Runs the real program in a home directory of its own and looks only at its exit status and the
// files it leaves there. It uses no fixture, since the world under test is the child's.
TEST(SyncStartUp, TheProgramWritesTheSyncLogAndTheConfigurationTreeUnderCachesAtStart)
{
    const char* bundle = std::getenv("DAYMARK_BUNDLE");
    ASSERT_NE(bundle, nullptr);
    const std::string program = (std::filesystem::path(bundle).parent_path() / "daymark").string();
    ASSERT_TRUE(std::filesystem::exists(program)) << "the build makes the program beside its package";
    std::string home = (std::filesystem::temp_directory_path() / "daymark-start-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so the string has to be
    // writable and is the real path from here on.
    ASSERT_NE(mkdtemp(home.data()), nullptr);
    const std::string shot = home + "/shot.png";

    // The inherited entry is left out rather than kept as a second one, because which of two equal
    // names a program sees is not certain. The 13 below is the length of "DAYMARK_HOME=".
    std::vector<std::string> environment { "DAYMARK_HOME=" + home };
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).substr(0, 13) != "DAYMARK_HOME=")
            environment.emplace_back(*entry);
    // The pointers are taken only once the list of strings is complete; a later insertion could
    // move the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    // execve finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    std::vector<char*> argv { const_cast<char*>("daymark"), const_cast<char*>("--screenshot"),
        const_cast<char*>(shot.c_str()), nullptr };
    // Both arrays are built before the fork, so the child has nothing to do but call execve.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only if execve failed. _exit skips the exit handlers and stream buffers copied
        // from the parent, and 127 makes the status check below fail.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(std::filesystem::exists(home + "/Library/Caches/synclog.html"));
    EXPECT_TRUE(std::filesystem::exists(home + "/Library/Caches/daymark/config.json"));
    std::error_code error;
    // With an error code passed in, a failed removal does not throw and so does not fail the test.
    std::filesystem::remove_all(home, error);
}

}
}
