/*
 * Drives the plug-in message bus from end to end: a test posts a message through
 * PluginNotificationCenter, or passes an event type to the fixture's handle, and then reads what
 * the fake peer was asked and what the local store, the user defaults and the scheduled
 * notifications hold. Posted messages are handled apart from the posting call, so tests call
 * waitUntilMessagesHandled before they judge the effects. Cases in a table share one world, so
 * each round first resets the state it judges by. The last test builds its own world and watches
 * the handler threads through /proc while that world shuts down.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/LocalNotifications.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/SafePeriodNote.h"
#include "tests/plugins/CarTestRules.h"
#include "tests/plugins/PluginServerFixture.h"
#include "tests/support/HangGuard.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <vector>

namespace daymark {
namespace {

using test::FakeReply;
using test::localTime;

constexpr const char* kCarUpload = "/mobile/plugin/carinfo/uploadData.do";
constexpr const char* kCarDownload = "/mobile/plugin/carinfo/getData.do";
constexpr const char* kPeriodDownload = "/mobile/plugin/period/getData.do";
constexpr const char* kStellaDownload = "/mobile/plugin/stella/getData.do";
constexpr const char* kRules = "/data/carlimitcase";

class PluginMessageBusTest : public test::PluginServerTest {
protected:
    std::vector<std::string> plates()
    {
        std::vector<std::string> out;
        // A car stored without a plate counts as an empty string instead of vanishing, so an
        // unexpected row still makes the list differ from the expected one.
        for (const auto& car : data().listAllCars())
            out.push_back(car->licensePlates.value_or(""));
        return out;
    }
    std::vector<std::string> ruleUuids()
    {
        std::vector<std::string> out;
        for (const auto& rule : data().listAllLimitCases())
            out.push_back(rule->uuid.value_or(""));
        return out;
    }
    // Counts by the prefix of nid in userInfo, so notifications with another nid or none do not
    // disturb the numbers.
    static std::size_t pluginReminders()
    {
        auto all = LocalNotificationCenter::shared().scheduledLocalNotifications();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& notification) {
            return notification->userInfo["nid"].stringValue().starts_with("calDaymark-");
        }));
    }
    // Starts a case afresh (no requests, no car, nobody signed in), then
    // signs in and stores a car as asked.
    void freshCase(bool signedIn, bool accountInit = false, const char* storedPlate = nullptr)
    {
        peer.clearRequests();
        data().clearPluginData("car");
        // Both account keys go, whoever signed in before, since a case that signs nobody in must
        // not inherit the account of the previous case.
        defaults().removeObjectForKey("userid");
        defaults().removeObjectForKey("password");
        // accountInit matters only together with signedIn; the upload test sets both for its
        // anonymous account.
        if (signedIn)
            signIn(accountInit);
        if (storedPlate)
            test::storedCar(storedPlate);
    }
    // A stored birthday with one reminder, so that rescheduling shows.
    void storeBirthdayWithReminder()
    {
        auto birthday = test::birthdayOn(test::solarDay(1990, 12, 25));
        birthday->name = "张三";
        birthday->alarms = { BirthdayAlarm::alarmWithBeforeMinute(0) };
        ASSERT_TRUE(data().createBirthday(*birthday));
    }
};

TEST_F(PluginMessageBusTest, PostingOperationsFillTheMessageAsTabled)
{
    signIn();
    // The loop reads seen right after each post, so the test depends on observers being called
    // before the posting operation returns. The shared pointers keep the messages alive for the
    // checks.
    std::vector<std::shared_ptr<PluginMessage>> seen;
    std::vector<const void*> objects;
    int owner = 0;
    NSNotificationCenter::defaultCenter().addObserver(&owner, PluginNotificationCenter::kNotificationName,
        [&](const NSNotification& note) {
            objects.push_back(note.object);
            seen.push_back(PluginNotificationCenter::messageOf(note.userInfo));
        });
    const PluginNotificationCenter& center = PluginNotificationCenter::defaltCenter();
    EXPECT_EQ(&center, &PluginNotificationCenter::defaltCenter());
    struct Case {
        const char* name;
        std::function<void()> post;
        std::int32_t eventType;
        std::optional<std::string> pluginName;
        bool withLogin;
    };
    // The last column says whether the message must carry the account. Only upload and download
    // set it, so those two need a token and isLogin, while the sync of one plug-in, 301, must
    // arrive with neither even though an account is signed in. The sign-in message, 201, names no
    // plug-in.
    const Case cases[] = {
        { "install", [&] { center.postPluginInstallMessage("Nothing"); }, 101, "Nothing", false },
        { "remove", [&] { center.postPluginRemoveMessage("Nothing"); }, 102, "Nothing", false },
        { "sync one", [&] { center.postSyncPluginDataMessage("Birthday"); }, 301, "Birthday", false },
        { "upload", [&] { center.postPluginUploadDataMessage("Nothing"); }, 303, "Nothing", true },
        { "download", [&] { center.postPluginDownloadDataMessage("Nothing"); }, 304, "Nothing", true },
        { "update", [&] { center.postUpdatePluginMessage("SafePeriod"); }, 401, "SafePeriod", false },
        { "sign-in", [&] { center.postUserLoginMessage(); }, 201, std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        c.post();
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_TRUE(seen[0]);
        EXPECT_EQ(objects.back(), nullptr);
        EXPECT_EQ(seen[0]->eventType, c.eventType);
        EXPECT_EQ(seen[0]->pluginName, c.pluginName);
        EXPECT_EQ(seen[0]->token, c.withLogin ? std::optional<std::string>(expectedAuthorization()) : std::nullopt);
        EXPECT_EQ(seen[0]->isLogin, c.withLogin);
        EXPECT_FALSE(seen[0]->userInfo);
        EXPECT_FALSE(seen[0]->callBackSelector);
    }
    // The observer holds references to seen and objects, which die with this test, so it must be
    // gone before the test returns.
    NSNotificationCenter::defaultCenter().removeObserver(&owner);
    manager().waitUntilMessagesHandled();
}

TEST_F(PluginMessageBusTest, UploadGoesOnlyForARealAccountAndCarriesTheJsonIntact)
{
    peer.route(kCarUpload, FakeReply::json("{\"state\":\"OK\"}"));
    const NSDate created = localTime(2012, 12, 20, 8, 30);
    struct Case {
        const char* name;
        bool signedIn;
        bool accountInit;
        std::vector<const char*> descriptions;
        // Three outcomes in one field: no value means that no request may leave, a text must equal
        // the data field exactly, and an empty text means that a request is due whose JSON is
        // parsed and checked member by member.
        std::optional<std::string> expectedJson;
    };
    // A real account with an empty table still uploads, and its data is the empty list "[]"; only
    // a missing or anonymous account holds the request back.
    const Case cases[] = {
        { "nobody signed in", false, false, { "我的车" }, std::nullopt },
        { "the anonymous account", true, true, { "我的车" }, std::nullopt },
        { "an empty table", true, false, {}, "[]" },
        { "a description with form characters", true, false, { "A&B+C%" }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase(c.signedIn, c.accountInit);
        for (const char* description : c.descriptions) {
            auto car = test::carOf("京A12341");
            car->description = description;
            car->created = created;
            ASSERT_TRUE(car->save());
        }
        PluginNotificationCenter::defaltCenter().postPluginUploadDataMessage("CarInformation");
        manager().waitUntilMessagesHandled();

        const auto requests = peer.requests();
        if (!c.expectedJson) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, kCarUpload);
        EXPECT_EQ(requests[0].header("Content-Type"), FormEncoding::contentType);
        EXPECT_EQ(requests[0].header("Authorization"), expectedAuthorization());
        EXPECT_EQ(requests[0].header("User-Agent"), "iOS/daymark version1.0");
        const auto form = requests[0].form();
        ASSERT_EQ(form.size(), 1u);
        ASSERT_TRUE(form.contains("data"));
        if (!c.expectedJson->empty()) {
            EXPECT_EQ(form.at("data"), *c.expectedJson);
            continue;
        }
        auto items = Value::fromJson(form.at("data"));
        ASSERT_TRUE(items && items->array() && items->array()->size() == 1);
        // In form data & separates fields, + reads as a space and % opens an escape, so the text
        // has to travel escaped, for instance as A%26B%2BC%25, to come back whole. A bare & would
        // also have made a second field and failed the size check above.
        EXPECT_EQ((*items)[0]["description"], Value("A&B+C%"));
        EXPECT_EQ((*items)[0]["created"], Value(toMilliSecond(created))) << "a whole number of milliseconds";
    }
}

TEST_F(PluginMessageBusTest, DownloadFillsOnlyAnEmptyTableOfARealAccount)
{
    const FakeReply item = FakeReply::json("[{\"licensePlates\":\"京B7\",\"description\":\"新车\",\"alarms\":[60]}]");
    struct Case {
        const char* name;
        FakeReply reply;
        bool signedIn;
        bool localRow;
        bool reachable;
        std::vector<std::string> plates;
        std::size_t requests;
    };
    // A local row, a missing account or a missing network stops the download before a request goes
    // out, hence 0. The last two cases do ask once, but store nothing: an object is no list, and
    // in a list that holds the number 3 even the good first item is refused, so a reply is taken
    // whole or not at all.
    const Case cases[] = {
        { "signed in, empty table", item, true, false, true, { "京B7" }, 1 },
        { "signed in, a local row", item, true, true, true, { "京A1" }, 0 },
        { "nobody signed in", item, false, false, true, {}, 0 },
        { "network unreachable", item, true, false, false, {}, 0 },
        { "an error object as reply", FakeReply::json("{\"licensePlates\":\"京B7\"}"), true, false, true, {}, 1 },
        { "a list holding a number", FakeReply::json("[{\"licensePlates\":\"京B7\"},3]"), true, false, true, {}, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.route(kCarDownload, c.reply);
        freshCase(c.signedIn, false, c.localRow ? "京A1" : nullptr);
        Reachability::setSimulatedStatus(c.reachable ? ReachableViaWiFi : NotReachable);
        PluginNotificationCenter::defaltCenter().postPluginDownloadDataMessage("CarInformation");
        manager().waitUntilMessagesHandled();
        EXPECT_EQ(plates(), c.plates);
        EXPECT_EQ(peer.requests().size(), c.requests);
        // Only the first case should leave this car behind; for the others the comparison of
        // plates has already said all. The 60 in the reply's alarms must have become one alarm
        // object with beforeMinutes 60.
        if (auto car = data().findCarByLicensePlates("京B7")) {
            EXPECT_EQ(car->description, "新车");
            ASSERT_EQ(car->alarms.size(), 1u);
            EXPECT_EQ(car->alarms[0]->beforeMinutes, 60);
        }
    }
}

TEST_F(PluginMessageBusTest, SyncOfOnePluginUploadsRowsOrDownloadsIntoAnEmptyTable)
{
    peer.route(kCarDownload, FakeReply::json("[{\"licensePlates\":\"京B7\"}]"));
    // The upload is answered with the state wrongpass, and the first case still expects 京A1 in the
    // table: such an answer must not cost the local row.
    peer.route(kCarUpload, FakeReply::json("{\"state\":\"wrongpass\"}"));
    struct Case {
        const char* name;
        const char* pluginName;
        bool signedIn;
        bool localRow;
        std::vector<std::string> paths;
        std::optional<std::string> authorization;
        std::vector<std::string> plates;
    };
    const std::string upload = std::string("POST ") + kCarUpload;
    const std::string download = std::string("GET ") + kCarDownload;
    // Local rows decide the direction: with a row the sync uploads, without one it downloads. Only
    // the upload needs an account. With an empty table and nobody signed in the download still
    // goes out, without an Authorization header, whereas the plain download message sends nothing
    // then. Birthday leads to no request.
    const Case cases[] = {
        { "rows, signed in", "CarInformation", true, true, { upload }, expectedAuthorization(), { "京A1" } },
        { "rows, nobody signed in", "CarInformation", false, true, {}, std::nullopt, { "京A1" } },
        { "empty, nobody signed in", "CarInformation", false, false, { download }, std::nullopt, { "京B7" } },
        { "birthdays travel by sync", "Birthday", true, false, {}, std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshCase(c.signedIn, false, c.localRow ? "京A1" : nullptr);
        handle(PluginMessage::kSyncPluginData, c.pluginName, true);
        EXPECT_EQ(requestedPaths(), c.paths);
        if (!c.paths.empty()) {
            EXPECT_EQ(peer.requests()[0].header("Authorization"), c.authorization);
        }
        EXPECT_EQ(plates(), c.plates);
    }
}

TEST_F(PluginMessageBusTest, SignInDownloadsInOrderThenReschedulesWhateverTheServerDid)
{
    storeBirthdayWithReminder();
    struct Case {
        const char* name;
        FakeReply reply;
    };
    // All three downloads of a round get the same reply. Neither an unreadable answer nor a
    // dropped connection may stop the next download or the rescheduling after them.
    const Case cases[] = {
        { "empty lists", FakeReply::json("[]") },
        { "server error", FakeReply::text("<html>500</html>", "text/html") },
        { "connection dropped", FakeReply::dropped() },
    };
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        for (const char* path : { kCarDownload, kPeriodDownload, kStellaDownload })
            peer.route(path, c.reply);
        // Each round starts from no reminder and a timestamp of 5, so the one reminder and the 0
        // found below can only come from this round's sign-in message.
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
        defaults().setInteger(5, "plugin-safeperiod-updated-timestamp");

        PluginNotificationCenter::defaltCenter().postUserLoginMessage();
        manager().waitUntilMessagesHandled();

        // Compared unsorted, because the order of the three downloads is part of what is tested.
        EXPECT_EQ(requestedPaths(), (std::vector<std::string> { std::string("GET ") + kCarDownload,
                                        std::string("GET ") + kPeriodDownload, std::string("GET ") + kStellaDownload }));
        for (const auto& request : peer.requests())
            EXPECT_EQ(request.header("Authorization"), expectedAuthorization());
        EXPECT_EQ(pluginReminders(), 1u) << "the birthday's reminder is scheduled again";
        EXPECT_EQ(defaults().objectForKey("plugin-safeperiod-updated-timestamp"), Value(0));
    }
}

TEST_F(PluginMessageBusTest, SignOutEmptiesThePluginDataAndItsReminders)
{
    test::storedCar("京A1");
    SafePeriod settings;
    settings.daysOfMenstrualCycle = 28;
    ASSERT_TRUE(settings.save());
    Constellation person;
    person.name = "小红";
    ASSERT_TRUE(person.save());
    storeBirthdayWithReminder();
    PluginAlarmManager::registerAllPluginAlarms();
    ASSERT_EQ(pluginReminders(), 1u);
    SafePeriodNote note;
    note.time = localTime(2012, 12, 20, 0);
    ASSERT_TRUE(note.save());
    signIn();

    PluginNotificationCenter::defaltCenter().postUserLogoutMessage();
    manager().waitUntilMessagesHandled();

    for (const char* table : { "car", "safe_period", "constellation", "birthday", "plugin_alarm" }) {
        SCOPED_TRACE(table);
        EXPECT_EQ(rows(table), 0);
    }
    EXPECT_EQ(pluginReminders(), 0u);
    // The range runs from 2012 to 2014, around the note of 20 December 2012 saved above, so an
    // empty result means that this note is gone.
    EXPECT_TRUE(SafePeriodNote::notesFromDate(localTime(2012, 1, 1, 0), localTime(2014, 1, 1, 0)).empty());
    // Signing out works on local data only: it sends no last upload, although an account was
    // signed in.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(PluginMessageBusTest, SyncAllRunsThreeSyncsSideBySideAndNeverAsksForBirthdays)
{
    signIn();
    // Each reply waits until all three downloads are in: handled one after
    // another, the first would never see the others arrive.
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t waiting = 0;
    std::size_t mostAtOnce = 0;
    auto together = [&](const test::FakeRequest&) {
        std::unique_lock lock(mutex);
        mostAtOnce = std::max(mostAtOnce, ++waiting);
        arrived.notify_all();
        // The condition is the peak, not waiting: the first reply to leave lowers waiting to 2,
        // and a thread that woke later would miss the 3 and sit out its timeout. If the syncs ran
        // one after another, each would wait the full 20 seconds, the peak would stay at 1 and the
        // last check would fail.
        arrived.wait_for(lock, std::chrono::seconds(20), [&] { return mostAtOnce == 3; });
        --waiting;
        return FakeReply::json("[]");
    };
    // Birthdays get a reply too, so a request for them would be answered like the rest and show up
    // as a fourth path.
    for (const char* path : { kCarDownload, kPeriodDownload, kStellaDownload, "/mobile/plugin/birthday/getData.do" })
        peer.route(path, together);

    PluginNotificationCenter::defaltCenter().postSyncAllDataMessage();
    manager().waitUntilMessagesHandled();

    auto paths = requestedPaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string> { std::string("GET ") + kCarDownload,
                         std::string("GET ") + kPeriodDownload, std::string("GET ") + kStellaDownload }));
    EXPECT_EQ(mostAtOnce, 3u);
}

TEST_F(PluginMessageBusTest, UpdateSavesTheDownloadedRulesOnlyForCars)
{
    const std::int64_t start = toMilliSecond(localTime(2012, 12, 24, 0));
    const std::int64_t end = toMilliSecond(localTime(2013, 1, 4, 23));
    // The text ends after the inner brace and leaves the outer object open; each case adds the
    // last "}" itself. That lets a case append a second member to the same object, as the one with
    // NoSuchModel does.
    auto rule = [&](const char* uuid) {
        return std::string("{\"TrailNumberLimitCase\":{\"uuid\":\"") + uuid + "\",\"caseType\":7,\"startTime\":"
            + std::to_string(start) + ",\"endTime\":" + std::to_string(end) + "}";
    };
    struct Case {
        const char* name;
        std::int32_t eventType;
        const char* pluginName;
        FakeReply reply;
        std::vector<std::string> uuids;
        std::size_t requests;
    };
    // An unknown member is skipped without losing the rule beside it, so R-1 stays. A reply that
    // is no list of rules costs its one request and stores nothing. Safe period and event type 500
    // must not ask at all, although the peer has a rule ready for them.
    const Case cases[] = {
        { "two rules", 401, "CarInformation", FakeReply::json("[" + rule("R-1") + "}," + rule("R-2") + "}]"),
            { "R-1", "R-2" }, 1 },
        { "a member naming no class", 401, "CarInformation",
            FakeReply::json("[" + rule("R-1") + ",\"NoSuchModel\":{\"a\":1}}," + rule("R-3") + "}]"), { "R-1", "R-3" }, 1 },
        { "an error object", 401, "CarInformation", FakeReply::json("{\"state\":\"failed\"}"), {}, 1 },
        { "not JSON", 401, "CarInformation", FakeReply::text("<html/>", "text/html"), {}, 1 },
        { "safe period", 401, "SafePeriod", FakeReply::json("[" + rule("R-1") + "}]"), {}, 0 },
        { "unknown event type", 500, "CarInformation", FakeReply::json("[" + rule("R-1") + "}]"), {}, 0 },
    };
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        data().dbManager().inDatabase([](SqliteDatabase& db) { db.executeUpdate("DELETE FROM trail_number_limit_case"); });
        peer.route(kRules, c.reply);
        handle(c.eventType, c.pluginName, true);
        auto uuids = ruleUuids();
        std::sort(uuids.begin(), uuids.end());
        EXPECT_EQ(uuids, c.uuids);
        EXPECT_EQ(peer.requestsTo(kRules).size(), c.requests);
        EXPECT_EQ(peer.requests().size(), c.requests);
    }
}

TEST_F(PluginMessageBusTest, AnUploadDownloadOrSyncForAClassWithoutExchangeSendsNothing)
{
    signIn();
    // Six event types with two names make twelve messages, and the one check after the loops
    // covers them all.
    for (std::int32_t eventType : { 101, 102, 301, 303, 304, 401 }) {
        for (const char* pluginName : { "Birthday", "Nothing" }) {
            SCOPED_TRACE(std::to_string(eventType) + " " + pluginName);
            handle(eventType, pluginName, true);
        }
    }
    EXPECT_TRUE(peer.requests().empty());
}

// The threads of this process, by id, with the first word of what
// /proc/self/task/<id>/<file> says of each.
std::map<int, std::string> threadsReading(const char* file)
{
    std::map<int, std::string> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream in(task.path() / file);
        std::string word;
        // A thread gone meanwhile reads nothing.
        if (in >> word)
            threads.emplace(std::stoi(task.path().filename().string()), word);
    }
    return threads;
}

// The threads that wait in poll(2) now, as a transfer waiting for its
// server does.
std::set<int> threadsWaitingInPoll()
{
    std::set<int> ids;
    // A blocked thread's syscall file begins with the number of the call it is in, while a running
    // one says "running", which equals no number. The result is a snapshot: a thread may leave
    // poll right after it was read.
    for (const auto& [id, call] : threadsReading("syscall")) {
        // Some architectures have no poll call and serve poll(2) through ppoll, so either number
        // counts.
        bool polling = false;
#ifdef SYS_poll
        polling = polling || call == std::to_string(SYS_poll);
#endif
        polling = polling || call == std::to_string(SYS_ppoll);
        if (polling)
            ids.insert(id);
    }
    return ids;
}

// The thread's name, as the system keeps it (its first 15 bytes).
std::string threadName(int id)
{
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Whether the thread still runs its body: it is there and has not begun to
// exit, which its flags show (PF_EXITING) from the moment its body
// returns, before a join of it can return.
bool stillRuns(int id)
{
    constexpr unsigned long kExiting = 0x4;
    std::ifstream file("/proc/self/task/" + std::to_string(id) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // After the name in parentheses: state, parent, group, session,
    // terminal, its group, flags.
    const auto name = stat.rfind(')');
    // Without a parenthesis nothing useful was read, as when the thread is already gone, so it
    // counts as ended.
    if (name == std::string::npos)
        return false;
    // The name may itself hold spaces or parentheses, so the fields are counted from the last one.
    // In "12 (plug-in message) S 1 12 12 0 -1 4" the state is S, five numbers are skipped and
    // flags is 4: the exiting bit is set, and the thread no longer counts as running.
    std::istringstream fields(stat.substr(name + 1));
    std::string state;
    long skipped = 0;
    unsigned long flags = 0;
    fields >> state >> skipped >> skipped >> skipped >> skipped >> skipped >> flags;
    return fields && state != "Z" && state != "X" && !(flags & kExiting);
}

// Ten messages at once, with replies that never come in time, and a world
// torn down while every handler still waits for its reply or to be read:
// its shutdown
// gives up the replies (an ending program waits on no server) and joins
// every handler thread, so that none is still running once the threads are
// joined, and nothing outlives the world.
TEST(PluginMessageThreads, TenMessagesAtOnceAllFinishBeforeTheWorldIsGone)
{
    test::StartedPeer peer;
    FakeReply slow = FakeReply::json("{\"state\":\"ok\"}");
    slow.delay = std::chrono::minutes(5);
    peer.route(kCarUpload, slow);
    test::ScopedServerHost host(ServerHosts::pluginData, peer.host());
    // Both live outside the block, since the shutdown hook uses them while world is being
    // destroyed and the check after the block reads the result.
    std::set<int> handlers;
    std::vector<int> runningAfterJoin;
    {
        test::TestWorld world;
        // Hooks run last to first at the world's end: one added before the
        // world starts a thread runs after the hook that joins them.
        world.world().addShutdownHook([&] {
            for (int id : handlers) {
                if (stillRuns(id))
                    runningAfterJoin.push_back(id);
            }
        });
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        NSUserDefaults::standardUserDefaults().setObject(Value("7"), "userid");
        NSUserDefaults::standardUserDefaults().setObject(Value("digest"), "password");
        PluginManager::defaultManager();
        const std::set<int> before = threadsWaitingInPoll();
        for (int i = 0; i < 10; ++i)
            PluginNotificationCenter::defaltCenter().postPluginUploadDataMessage("CarInformation");
        // Each message's thread waits for its reply (the peer reads a few
        // requests at a time; the others wait to be read).
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                // The fake peer's own threads poll too: only the messages'
                // threads count.
                handlers.clear();
                // The set is rebuilt on every try, so it holds only threads seen waiting at the
                // same look. The name "plug-in message" is exactly 15 bytes long and so fits what
                // the system keeps; a longer one would come back cut and never match.
                for (int id : threadsWaitingInPoll()) {
                    if (!before.contains(id) && threadName(id) == "plug-in message")
                        handlers.insert(id);
                }
                // Ten waiting threads alone would not show that the peer has read anything, so at
                // least one request must have reached it before the world is torn down.
                return handlers.size() >= 10u && !peer.requestsTo(kCarUpload).empty();
            }, test::kHangGuard));
    }
    EXPECT_TRUE(runningAfterJoin.empty()) << runningAfterJoin.size() << " of the messages' threads ran on";
}

}
}
