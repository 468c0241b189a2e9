// What the user saves either lands whole and durably or is said on screen
// to have failed, in Chinese, never neither: each of the program's write
// paths that the headless host can drive, as the user drives it, with the
// disk failing at a write of the action.
//
// The disk fails from the N-th write of the action on, and stays failed:
// what is on the disk then is what was committed before that write, which
// is also what a quit at that write leaves (SQLite undoes the rest at the
// next open). So one fault stands for both a full disk and a quit there;
// the state "after a restart" is read by a connection of its own once the
// fault is cleared.

#include "Library/CalendarLib/DatabaseConnectionPool.h"
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/StringHelpers.h"
#include "accounts/ImportEKEventViewController.h"
#include "app/UserStores.h"
#include "editor/AddViewController.h"
#include "notes/AddNoteViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/syncml/ConfigSyncSource.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/MessageUI.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/birthday/BirthdayDetailViewController.h"
#include "plugins/birthday/BirthdayImportSettingViewController.h"
#include "plugins/constellation/ConstellationSelectView.h"
#include "plugins/constellation/ConstellationSettingViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/SafePeriodNote.h"
#include "plugins/driving_restriction/AddCarViewController.h"
#include "plugins/driving_restriction/TrailNumberLimitViewController.h"
#include "Library/CalendarLib/FestivalRecords.h"
#include "plugins/festival/FestivalDataManager.h"
#include "plugins/festival/FestivalDownloadManager.h"
#include "plugins/festival/FestivalFactory.h"
#include "plugins/festival/FestivalSettingViewController.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/framework/ToolsMgrViewController.h"
#include "plugins/safe_period/SafePeriodNoteViewController.h"
#include "plugins/safe_period/SafePeriodPeriodSettingViewController.h"
#include "plugins/safe_period/SafePeriodPluginSettingViewController.h"
#include "plugins/safe_period/SafePeriodSettingViewController.h"
#include "platform/foundation/ServerHosts.h"
#include "shell/NavHeaderView.h"
#include "shell/PasswordSettingViewController.h"
#include "shell/PasswordViewController.h"
#include "shell/CustomSegment.h"
#include "shell/CustomSwitch.h"
#include "shell/TextViewWithPlaceholder.h"
#include "social/FriendsManager.h"
#include "platform/foundation/Encoding.h"
#include "sync/BridgeManager.h"
#include "sync/DataConverter.h"
#include "sync/SyncServiceManager.h"
#include "tests/app/WritePaths.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/FakeSyncMLServer.h"
#include "tests/support/Dates.h"
#include "tests/support/FaultyDisk.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/ScreenSweep.h"
#include "tests/support/StartupTestSupport.h"
#include "tests/support/ShareRecipients.h"
#include "tests/support/StoreFaults.h"
#include "views/ScheduleEditorScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::FaultyDisk;
using test::localTime;

// The SQLite layer is in place before any connection of a case opens.
struct FaultyDiskFirst {
    FaultyDiskFirst() { FaultyDisk::install(); }
};

// Whether the text is Chinese the user can read: no Latin letters in it.
bool chineseOnly(const std::string& text)
{
    return !text.empty()
        && std::none_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// One launch of the application in a home of its own.
class AppRun : private FaultyDiskFirst {
public:
    // `beforeLaunch` runs in the run's world before the application
    // launches, as the stores an earlier run left are there then.
    explicit AppRun(const std::function<void()>& beforeLaunch = [] { })
        : m_launched([&] {
            NSUserDefaults::standardUserDefaults().setObject(Value("3001"), "userid");
            beforeLaunch();
        })
    {
    }

    DaymarkAppDelegate& app() { return m_launched.app(); }
    test::StartupWorld& w() { return m_launched.w(); }
    HeadlessHost& host() { return m_launched.host(); }
    void settle()
    {
        host().advanceClock(1);
        host().runUntilIdle();
    }
    bool waitFor(const std::function<bool()>& done) { return test::runUntilOnClock(host(), done); }

    // The alerts on screen that say a save failed, progress panels left
    // out: each one's title and message.
    std::vector<std::string> failureAlerts()
    {
        std::vector<std::string> out;
        for (const auto& alert : host().findAll<UIAlertView>()) {
            if (!alert->isVisible() || std::dynamic_pointer_cast<UISyncAlertView>(alert))
                continue;
            const std::string text = alert->title() + "\n" + alert->message();
            for (const char* word : { "没有存入", "没有保存", "保存失败" }) {
                if (text.find(word) != std::string::npos) {
                    out.push_back(text);
                    break;
                }
            }
        }
        return out;
    }
    std::vector<std::string> column(const std::string& sql) { return w().mainColumn(sql); }
    // Keeps what a path set up (a peer) for as long as the run lasts.
    void keep(std::shared_ptr<void> kept) { m_kept.push_back(std::move(kept)); }

private:
    test::LaunchedApp m_launched;
    std::vector<std::shared_ptr<void>> m_kept;
};

// What the store holds of one action once the disk works again: how many
// of its records are there, and how many of those are whole.
struct Landed {
    std::size_t records { 0 };
    std::size_t whole { 0 };
};

// One write path: the user's action through the screens, up to where its
// outcome is shown, and what the store holds of it. `expected` records
// make the action whole.
struct WritePath {
    const char* name;
    std::size_t expected;
    std::function<void(AppRun&)> prepare;
    std::function<void(AppRun&)> act;
    std::function<Landed(AppRun&)> landed;
    // The tables of the user's stores that the action writes.
    std::vector<test::WrittenTable> tables;
};

// Every table of every store in Documents and Library/Caches (and of every
// store the start admits, wherever it is), each with a digest of its rows,
// read by connections of their own as the next start reads them.
std::map<test::WrittenTable, std::size_t> storeDigests(AppRun& run)
{
    std::map<test::WrittenTable, std::size_t> digests;
    std::error_code error;
    std::vector<std::filesystem::directory_entry> files;
    for (const auto& folder : { run.w().world().documentsPath(), run.w().world().cachesPath() }) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            files.push_back(entry);
    }
    // And every store the start admits, in a folder of its own too.
    std::set<std::filesystem::path> admitted;
    for (const UserStoreFile& store : admittedUserStores()) {
        const std::filesystem::directory_entry entry(store.path, error);
        admitted.insert(entry.path());
        if (entry.exists(error) && std::none_of(files.begin(), files.end(), [&](const auto& f) { return f == entry; }))
            files.push_back(entry);
    }
    for (const auto& entry : files) {
        if (entry.path().extension() != ".sqlite" && !admitted.contains(entry.path()))
            continue;
        SqliteDatabase db(entry.path().string());
        if (!db.open(SqliteDatabase::OpenMode::ReadWrite))
            continue;
        std::vector<std::string> tables;
        auto names = db.executeQuery("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (names.next())
            tables.push_back(names.valueForColumnIndex(0).stringValue());
        names.close();
        for (const auto& table : tables) {
            std::string rows;
            auto all = db.executeQuery("SELECT * FROM \"" + table + "\"");
            while (all.next()) {
                for (int i = 0; i < all.columnCount(); ++i)
                    rows += all.valueForColumnIndex(i).stringValue() + '\x1f';
                rows += '\x1e';
            }
            digests[{ entry.path().filename().string(), table }] = std::hash<std::string> {}(rows);
        }
    }
    return digests;
}

// The tables whose rows differ between two digests, a table that came or
// went among them.
std::set<test::WrittenTable> changedTables(
    const std::map<test::WrittenTable, std::size_t>& before, const std::map<test::WrittenTable, std::size_t>& after)
{
    std::set<test::WrittenTable> changed;
    for (const auto& [table, digest] : after) {
        const auto was = before.find(table);
        if (was == before.end() || was->second != digest)
            changed.insert(table);
    }
    for (const auto& [table, digest] : before) {
        if (!after.contains(table))
            changed.insert(table);
    }
    return changed;
}

std::string named(const std::set<test::WrittenTable>& tables)
{
    std::string said;
    for (const auto& table : tables)
        said += " " + table.store + ":" + table.table;
    return said;
}

// Schedules titled `title`: each whole when it has its instances and, when
// `alarms` is given, that many alarms (rows written with it in the same
// commit, or after it in commits of their own).
Landed schedulesTitled(AppRun& run, const std::string& title, std::optional<std::size_t> alarms)
{
    Landed landed;
    for (const auto& id : run.column("SELECT id FROM schedule WHERE title = '" + title + "'")) {
        ++landed.records;
        const auto instances = run.column("SELECT count(*) FROM schedule_instance WHERE schedule_id = " + id);
        const auto alarmRows = run.column("SELECT count(*) FROM schedule_alarm WHERE schedule_id = " + id);
        const bool withInstances = !instances.empty() && instances[0] != "0";
        const bool withAlarms = !alarms || (!alarmRows.empty() && std::stoul(alarmRows[0]) == *alarms);
        if (withInstances && withAlarms)
            ++landed.whole;
    }
    return landed;
}

// The first column of a query on a store in Documents, read by a
// connection of its own as the next start reads it.
std::vector<std::string> storeColumn(AppRun& run, const std::string& store, const std::string& sql)
{
    // The program's stores are in Documents; the safe period's notes and
    // the festival packs' registry in Library/Caches.
    std::string file = run.w().documentsFile(store);
    if (!std::filesystem::exists(file))
        file = run.w().cachesFile(store);
    if (!std::filesystem::exists(file))
        return {};
    return test::firstColumnOf(file, sql);
}

std::vector<std::string> pluginColumn(AppRun& run, const std::string& sql)
{
    return storeColumn(run, DatabaseManager::kPluginsFile, sql);
}

// Records that need nothing beside their one row: as many as the query
// counts, each whole.
Landed rowsCounted(AppRun& run, const std::string& store, const std::string& sql)
{
    const auto counted = storeColumn(run, store, sql);
    Landed landed;
    landed.records = counted.empty() ? 0 : std::stoul(counted.front());
    landed.whole = landed.records;
    return landed;
}


// Plug-in records of one table named `name` in `column`: each whole when
// it has `alarms` reminders of plug-in `plugin` (stored in the same commit
// or in commits of their own after it).
Landed pluginRecords(AppRun& run, const std::string& table, const std::string& column, const std::string& name,
    int plugin, std::size_t alarms)
{
    Landed landed;
    for (const auto& id : pluginColumn(run, "SELECT id FROM " + table + " WHERE " + column + " = '" + name + "'")) {
        ++landed.records;
        const auto rows = pluginColumn(run, "SELECT count(*) FROM plugin_alarm WHERE plugin = " + std::to_string(plugin)
            + " AND plugin_id = " + id);
        if (!rows.empty() && std::stoul(rows[0]) == alarms)
            ++landed.whole;
    }
    return landed;
}

std::string shareLink(const std::string& uuid, const std::string& title)
{
    Schedule schedule;
    schedule.uuid = uuid;
    schedule.title = title;
    schedule.startTime = localTime(2012, 12, 24, 9);
    schedule.duration = 3600;
    schedule.calendarType = "S";
    schedule.timezone = "Asia/Shanghai";
    schedule.syncState = "O";
    schedule.created = schedule.startTime;
    schedule.modified = schedule.startTime;
    auto message = BridgeManager::defaultManager().ScheduleToProtoSchedule(schedule);
    if (!message.ok())
        return "";
    return "daymark://insert2iphone?s=" + encodeBase64WithData(message->data()).value_or("") + "&g=1";
}

std::shared_ptr<UIAlertView> alertTitled(AppRun& run, const std::string& title)
{
    for (const auto& alert : run.host().findAll<UIAlertView>()) {
        if (alert->isVisible() && alert->title() == title && !std::dynamic_pointer_cast<UISyncAlertView>(alert))
            return alert;
    }
    return nullptr;
}

// The device on a network for as long as it is kept.
struct OnANetwork {
    OnANetwork() { Reachability::setSimulatedStatus(ReachableViaWiFi); }
    ~OnANetwork() { Reachability::setSimulatedStatus(NotReachable); }
    OnANetwork(const OnANetwork&) = delete;
    OnANetwork& operator=(const OnANetwork&) = delete;
};

std::shared_ptr<UIAlertView> alertSaying(AppRun& run, const std::string& message)
{
    for (const auto& alert : run.host().findAll<UIAlertView>()) {
        if (alert->isVisible() && alert->message() == message)
            return alert;
    }
    return nullptr;
}

// The rules file of the driving-restriction plug-in: two rules, the one in
// force now and the next, each with two exception days.
std::string limitRulesAroundNow()
{
    const std::int64_t day = 24 * 3600 * 1000LL;
    const std::int64_t now = toMilliSecond(NSDate::date());
    std::string rules = "[";
    for (int n = 0; n < 2; ++n) {
        const std::int64_t start = now + (n * 60 - 30) * day;
        rules += std::string(n ? "," : "") + "{\"TrailNumberLimitCase\":{\"startTime\":" + std::to_string(start)
            + ",\"endTime\":" + std::to_string(start + 60 * day) + ",\"caseType\":7,\"uuid\":\"fault-rule-"
            + std::to_string(n) + "\",\"content\":[[1,6],[2,7],[3,8],[4,9],[5,0]],\"exceptions\":["
            + std::to_string(start + 5 * day) + "," + std::to_string(start + 6 * day) + "]}}";
    }
    return rules + "]";
}

// The safe period's settings row as its cycle form stores it: a period
// of five days in a cycle of `cycle`, shown in the calendar, every
// reminder on.
void storeSafePeriod(int cycle)
{
    SafePeriod settings;
    settings.lastMenstrualDate = localTime(2012, 12, 3);
    settings.daysOfMenstrualCycle = cycle;
    settings.daysOfMenstrualPeriod = 5;
    settings.showInCalendar = true;
    ASSERT_TRUE(PluginDataManager().createSafePeriod(settings));
}

// The first box of one of the safe period's settings screens, on at
// first, turned off with a tap.
template <class Screen> void turnFirstBoxOff(AppRun& run)
{
    auto screen = std::make_shared<Screen>();
    run.app().navigationController()->pushViewController(screen, false);
    run.settle();
    run.host().window().layoutIfNeeded();
    ASSERT_TRUE(screen->checkboxAtRow(0) && screen->checkboxAtRow(0)->checked());
    run.host().tap(*screen->checkboxAtRow(0));
    run.settle();
}

// The sync server of the signed-in account, on 127.0.0.1, kept for the
// run: the account's password stored as a sign-in stores it, the data
// sources' items given as their Base64 text.
std::shared_ptr<test::FakeSyncMLServer> syncServerOfTheAccount(AppRun& run)
{
    auto server = std::make_shared<test::FakeSyncMLServer>();
    run.keep(server);
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(md5Hex("secret")), "password");
    defaults.setObject(
        Value("http://127.0.0.1:" + std::to_string(server->port())), ServerHosts::defaultsKey(ServerHosts::sync));
    server->addAccount("3001", md5Hex("secret"));
    for (const char* source : { "calendarDaymark", "Daymark", "noteDaymark", "birth" })
        server->control(ValueDictionary { { "op", "binary_source" }, { "source", source } });
    return server;
}

// A sync of the named kinds, as a push asks for it, to its end.
void syncNow(AppRun& run, const std::vector<std::string>& kinds)
{
    auto& sync = SyncServiceManager::defaultManager();
    sync.syncSources(kinds, false);
    ASSERT_TRUE(run.waitFor([&] { return sync.numberOfTasks() == 0; }));
    run.settle();
}

// Where the start keeps the store named `name` in the current world.
std::string pathOfStore(const std::string& name)
{
    for (const UserStoreFile& store : admittedUserStores()) {
        if (store.name == name)
            return store.path;
    }
    ADD_FAILURE() << name << " is not a store the start admits";
    return "";
}

// Two settings the account's server shares, as "name=value" items.
constexpr const char* kSharedSettings[] = { "week_starts_on=1", "lunar_in_month_view=0" };

const char* const kDeviceCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Home\r\n"
                                    "X-DAYMARK-CALENDAR-TYPE:caldav\r\n"
                                    "BEGIN:VEVENT\r\nUID:one\r\nSUMMARY:导入的事\r\n"
                                    "DTSTART;TZID=Asia/Shanghai:20121222T090000\r\n"
                                    "DTEND;TZID=Asia/Shanghai:20121222T100000\r\nEND:VEVENT\r\n"
                                    "BEGIN:VEVENT\r\nUID:two\r\nSUMMARY:导入的事\r\n"
                                    "DTSTART;TZID=Asia/Shanghai:20121223T090000\r\n"
                                    "DTEND;TZID=Asia/Shanghai:20121223T100000\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
                                    "EXDATE;TZID=Asia/Shanghai:20121225T090000\r\nEND:VEVENT\r\n"
                                    "BEGIN:VEVENT\r\nUID:three\r\nSUMMARY:导入的事\r\n"
                                    "DTSTART;TZID=Asia/Shanghai:20121224T090000\r\n"
                                    "DTEND;TZID=Asia/Shanghai:20121224T100000\r\nEND:VEVENT\r\n"
                                    "END:VCALENDAR\r\n";

// The bytes of a festival pack of one day, as the download server sends
// it; made once, before any fault is armed.
const std::string& festivalPackBytes()
{
    static const std::string bytes = [] {
        const std::string path = stringByAppendingPathComponent(NSTemporaryDirectory(), "fault-pack.sqlite");
        {
            SqliteDatabase db(path);
            EXPECT_TRUE(db.open() && db.executeStatements("PRAGMA journal_mode=DELETE;"
                                                          "CREATE TABLE holiday (id integer, name text, time integer, "
                                                          "cat_id integer, desc_id integer);"
                                                          "CREATE TABLE description (id integer, desc text, url text);"
                                                          "INSERT INTO holiday VALUES (1, '回归纪念日', 1356969600000, 0, 0)"));
        }
        const auto data = dataWithContentsOfFile(path);
        std::filesystem::remove(path);
        return data ? std::string(data->begin(), data->end()) : std::string();
    }();
    return bytes;
}

// The festival packs' settings screen, pushed, once its catalogue step
// has reached the table; none when it could not be had.
std::shared_ptr<FestivalSettingViewController> openFestivalSettings(AppRun& run)
{
    FestivalSettingViewController::registerScreen();
    auto screen = std::dynamic_pointer_cast<FestivalSettingViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("FestivalSettingViewController"));
    EXPECT_TRUE(screen);
    if (!screen)
        return nullptr;
    run.app().navigationController()->pushViewController(screen, false);
    const bool loaded = run.waitFor([&] { return screen->catalogueLoaded(); });
    EXPECT_TRUE(loaded);
    run.settle();
    return loaded ? screen : nullptr;
}

// Installed festival packs named `name`: each whole when its own file
// holds its day, carrying its registry id.
Landed festivalPacksNamed(AppRun& run, const std::string& name)
{
    Landed landed;
    for (const auto& id : storeColumn(run, FestivalDataManager::kRegistryFile,
             "SELECT ID FROM festival WHERE name = '" + name + "'")) {
        ++landed.records;
        const std::string file = FestivalDataManager::packFilePath(std::stoll(id));
        if (std::filesystem::exists(file)
            && test::firstColumnOf(file, "SELECT count(*) FROM holiday WHERE cat_id = " + id)
                == std::vector<std::string> { "1" })
            ++landed.whole;
    }
    return landed;
}

const std::vector<WritePath>& storePaths()
{
    static const std::vector<WritePath> paths {
        { "the schedule editor", 1, [](AppRun&) {},
            [](AppRun& run) {
                auto editor = std::dynamic_pointer_cast<AddViewController>(makeScheduleEditorScreen());
                ASSERT_TRUE(editor);
                editor->setSTime(localTime(2012, 12, 24, 8, 15));
                run.app().navigationController()->topViewController()->presentModalViewController(
                    UINavigationController::initWithRootViewController(editor), false);
                run.settle();
                editor->mainTextVw()->setText("断电测试");
                editor->save();
                ASSERT_TRUE(run.waitFor([&] { return !editor->savingProgressAlert(); }));
                run.settle();
            },
            [](AppRun& run) { return schedulesTitled(run, "断电测试", std::nullopt); },
            { { DatabaseManager::kCalDaymarkFile, "schedule" }, { DatabaseManager::kCalDaymarkFile, "schedule_alarm" },
                { DatabaseManager::kCalDaymarkFile, "schedule_expand" },
                { DatabaseManager::kCalDaymarkFile, "schedule_instance" } } },
        { "the schedule editor's share step", 2,
            [](AppRun& run) {
                // The account's servers on 127.0.0.1: the friends' upload
                // and the share request, answered with a link.
                auto peer = std::make_shared<test::FakePeer>();
                peer->start();
                peer->route(AddViewController::kShareSchedulePath, test::FakeReply::text("\"http://127.0.0.1/s/1\""));
                peer->route(FriendsManager::kScheduleUpdatePath, test::FakeReply::json(R"({"state":"ok"})"));
                for (const auto host : { ServerHosts::api, ServerHosts::web })
                    run.keep(std::make_shared<test::ScopedServerHost>(host, peer->host()));
                run.keep(peer);
                auto& defaults = NSUserDefaults::standardUserDefaults();
                defaults.setObject(Value(md5Hex("secret")), "password");
                defaults.setBool(true, MFMessageComposeViewController::canSendTextKey);
            },
            [](AppRun& run) {
                auto editor = std::dynamic_pointer_cast<AddViewController>(makeScheduleEditorScreen());
                ASSERT_TRUE(editor);
                editor->setSTime(localTime(2012, 12, 24, 8, 15));
                auto* below = run.app().navigationController()->topViewController().get();
                below->presentModalViewController(UINavigationController::initWithRootViewController(editor), false);
                run.settle();
                editor->mainTextVw()->setText("分享断电");
                // As the share screens hand them back: a friend, and a
                // contact to text.
                editor->setScheduleShareArray(
                    { test::friendRecipient("好友甲", 7), test::contactRecipient("张三", "13800000000") });
                // Saved off the network (no sync follows the save), which
                // comes before the text is sent.
                editor->save();
                const auto ended = [&] { return !run.failureAlerts().empty() || !below->modalViewController(); };
                const auto asked = [&] {
                    return editor->shownAlert() && editor->shownAlert()->isVisible()
                        && editor->shownAlert()->tag() == AddViewController::kShareQuestionTag;
                };
                ASSERT_TRUE(run.waitFor([&] { return ended() || asked(); }));
                if (!ended()) {
                    run.keep(std::make_shared<OnANetwork>());
                    run.host().tap(*editor->shownAlert()->buttons().at(1));
                    ASSERT_TRUE(run.waitFor([&] { return ended() || editor->smsComposer(); }));
                    if (!ended())
                        editor->smsComposer()->send();
                    ASSERT_TRUE(run.waitFor(ended));
                }
                run.settle();
            },
            // The recipients' rows of the schedule: the friend's as sent by
            // the server, the contact's marked texted. A stored share is
            // always texted here, so a contact's row still to text is a
            // mark that did not land.
            [](AppRun& run) {
                Landed landed;
                for (const auto& id : run.column("SELECT id FROM schedule WHERE title = '分享断电'")) {
                    for (const auto& row : run.column("SELECT fullname || '|' || mobile || '|' || send_state FROM "
                                                      "schedule_share WHERE schedule_id = " + id)) {
                        if (row == "张三|13800000000|F")
                            continue;
                        ++landed.records;
                        landed.whole += row == "好友甲|7|B" || row == "张三|13800000000|S";
                    }
                }
                return landed;
            },
            { { DatabaseManager::kCalDaymarkFile, "schedule" }, { DatabaseManager::kCalDaymarkFile, "schedule_alarm" },
                { DatabaseManager::kCalDaymarkFile, "schedule_expand" },
                { DatabaseManager::kCalDaymarkFile, "schedule_instance" },
                { DatabaseManager::kCalDaymarkFile, "schedule_share" } } },
        { "a share link's schedule", 1, [](AppRun&) {},
            [](AppRun& run) {
                ASSERT_TRUE(UIApplication::sharedApplication().openURL(shareLink("shared-uuid-1", "分享来的")));
                run.host().runUntilIdle();
                auto confirm = alertTitled(run, "添加日程");
                ASSERT_TRUE(confirm);
                for (int i = 0; i < confirm->numberOfButtons(); ++i) {
                    if (confirm->buttonTitleAtIndex(i) == "确定")
                        run.host().tap(*confirm->buttons().at(static_cast<std::size_t>(i)));
                }
                ASSERT_TRUE(run.waitFor([&] { return alertTitled(run, "提示") || alertTitled(run, "日程没有保存"); }));
            },
            [](AppRun& run) { return schedulesTitled(run, "分享来的", std::nullopt); },
            { { DatabaseManager::kCalDaymarkFile, "schedule" }, { DatabaseManager::kCalDaymarkFile, "schedule_expand" },
                { DatabaseManager::kCalDaymarkFile, "schedule_instance" } } },
        { "the import of device events", 3,
            [](AppRun& run) {
                auto source = std::make_shared<MemoryCalendarSource>();
                source->set("a.ics", kDeviceCalendar);
                run.w().world().setService<CalendarSource>(source);
            },
            [](AppRun& run) {
                auto screen = std::make_shared<ImportEKEventViewController>();
                run.app().navigationController()->pushViewController(screen, false);
                run.settle();
                auto table = screen->navTableVw();
                auto path = NSIndexPath::indexPathForRow(0, ImportEKEventViewController::kImportSection);
                table->scrollToRowAtIndexPath(path, UITableViewScrollPosition::Bottom, false);
                run.settle();
                if (screen->importBtn())
                    run.host().tap(*screen->importBtn());
                else
                    run.host().tap(*table->cellForRowAtIndexPath(path));
                ASSERT_TRUE(run.waitFor([&] { return screen->shownAlert() && !screen->progressView(); }));
            },
            [](AppRun& run) {
                Landed landed = schedulesTitled(run, "导入的事", std::size_t(1));
                // The repeating event is whole only with the day it leaves
                // out.
                for (const auto& id :
                    run.column("SELECT id FROM schedule WHERE title = '导入的事' AND repeat_type != 0")) {
                    if (run.column("SELECT count(*) FROM schedule_exception WHERE schedule_id = " + id)
                            != std::vector<std::string> { "1" }
                        && landed.whole > 0)
                        --landed.whole;
                }
                return landed;
            },
            // The repeating event leaves out one of its days.
            { { DatabaseManager::kCalDaymarkFile, "schedule" }, { DatabaseManager::kCalDaymarkFile, "schedule_alarm" },
                { DatabaseManager::kCalDaymarkFile, "schedule_exception" },
                { DatabaseManager::kCalDaymarkFile, "schedule_expand" },
                { DatabaseManager::kCalDaymarkFile, "schedule_instance" } } },
        { "the note editor", 1, [](AppRun&) {},
            [](AppRun& run) {
                auto editor = std::dynamic_pointer_cast<AddNoteViewController>(
                    makeScreenWith<NoteEditorScreen>("AddNoteViewController"));
                ASSERT_TRUE(editor);
                run.app().navigationController()->topViewController()->presentModalViewController(editor, false);
                run.settle();
                editor->mainTextVw()->setText("断电记事");
                editor->enterEditingMode();
                run.host().tap(*editor->confirmBtn());
                run.settle();
            },
            [](AppRun& run) {
                Landed landed;
                landed.records = run.column("SELECT id FROM note WHERE title = '断电记事'").size();
                landed.whole = landed.records;
                return landed;
            },
            { { DatabaseManager::kCalDaymarkFile, "note" } } },
        { "the birthday editor", 1, [](AppRun&) {},
            [](AppRun& run) {
                auto editor = std::make_shared<BirthdayDetailViewController>();
                editor->setBirthday(nullptr);
                run.app().navigationController()->pushViewController(editor, false);
                run.settle();
                editor->nameTextField()->setText("断电生日");
                run.host().tap(*editor->confirmButton());
                run.settle();
            },
            // A new birthday reminds on the day itself.
            [](AppRun& run) {
                return pluginRecords(run, "birthday", "name", "断电生日", PluginAlarm::kPluginBirthday, 1);
            },
            { { DatabaseManager::kPluginsFile, "birthday" }, { DatabaseManager::kPluginsFile, "plugin_alarm" } } },
        { "the car editor", 1, [](AppRun&) {},
            [](AppRun& run) {
                auto editor = std::make_shared<AddCarViewController>();
                editor->setCar(nullptr);
                run.app().navigationController()->pushViewController(editor, false);
                run.settle();
                editor->descriptionField()->setText("断电的车");
                editor->licensePlates()->setText("京A12345");
                run.host().tap(*editor->confirmButton());
                run.settle();
            },
            [](AppRun& run) {
                return pluginRecords(run, "car", "description", "断电的车", PluginAlarm::kPluginCar, 1);
            },
            { { DatabaseManager::kPluginsFile, "car" }, { DatabaseManager::kPluginsFile, "plugin_alarm" } } },
        { "the safe period's cycle form", 1, [](AppRun&) {},
            [](AppRun& run) {
                auto screen = std::make_shared<SafePeriodSettingViewController>();
                screen->lastMenstrualDate = localTime(2012, 12, 3);
                screen->shortestMenstrualCycle = 33;
                screen->averageMenstrualDays = 6;
                run.app().navigationController()->pushViewController(screen, false);
                run.settle();
                run.host().tap(*screen->searchButton());
                run.settle();
            },
            [](AppRun& run) {
                return rowsCounted(run, DatabaseManager::kPluginsFile,
                    "SELECT count(*) FROM safe_period WHERE menstrual_cycle = 33 AND menstrual_period = 6");
            },
            { { DatabaseManager::kPluginsFile, "safe_period" } } },
        { "the safe period's reminders", 1, [](AppRun&) { storeSafePeriod(30); },
            // The first row, on as every reminder is at first: the reminder
            // on the first day of the period.
            [](AppRun& run) { turnFirstBoxOff<SafePeriodAlarmSettingViewController>(run); },
            [](AppRun& run) {
                return rowsCounted(
                    run, DatabaseManager::kPluginsFile, "SELECT count(*) FROM safe_period WHERE alarm_menstrual = 0");
            },
            { { DatabaseManager::kPluginsFile, "safe_period" } } },
        { "the safe period's daily note", 1, [](AppRun&) {},
            [](AppRun& run) {
                auto screen = std::make_shared<SafePeriodNoteViewController>();
                run.app().navigationController()->pushViewController(screen, false);
                run.settle();
                screen->noteTextView()->setText("断电记录");
                run.host().tap(*screen->headerVw()->confirmBtn());
                run.settle();
            },
            [](AppRun& run) {
                return rowsCounted(
                    run, SafePeriodNote::kDatabaseFile, "SELECT count(*) FROM SafePeriodNote WHERE note = '断电记录'");
            },
            { { SafePeriodNote::kDatabaseFile, "SafePeriodNote" } } },
        { "the constellation form", 1, [](AppRun&) {},
            [](AppRun& run) {
                auto editor = std::make_shared<ConstellationSettingViewController>();
                editor->setCon(nullptr);
                run.app().navigationController()->pushViewController(editor, false);
                run.settle();
                editor->nickNameTextField()->setText("断电星座");
                run.host().tap(*editor->constellationBtn());
                run.settle();
                auto chooser = editor->shownChooser();
                ASSERT_TRUE(chooser);
                run.host().tap(*chooser->signButton(4));
                run.settle();
                run.host().tap(*editor->confirmButton());
                run.settle();
            },
            [](AppRun& run) {
                return rowsCounted(
                    run, DatabaseManager::kPluginsFile, "SELECT count(*) FROM constellation WHERE name = '断电星座'");
            },
            { { DatabaseManager::kPluginsFile, "constellation" } } },
        { "a festival pack's place in the calendar", 1, [](AppRun&) {},
            [](AppRun& run) {
                // A catalogue server that offers nothing.
                test::FakePeer peer;
                peer.start();
                test::ScopedServerHost host(ServerHosts::download, peer.host());
                auto screen = openFestivalSettings(run);
                ASSERT_TRUE(screen);
                auto cell = screen->cellForFestival("农历节日");
                ASSERT_TRUE(cell && cell->checkBox && cell->checkBox->isChecked());
                run.host().tap(*cell->checkBox);
                run.settle();
                EXPECT_EQ(cell->checkBox->isChecked(), FestivalDataManager::festivalWithFestivalName("农历节日")->showInCalendar)
                    << "the box shows what the registry holds";
            },
            [](AppRun& run) {
                return rowsCounted(run, FestivalDataManager::kRegistryFile,
                    "SELECT count(*) FROM festival WHERE name = '农历节日' AND showInCalendar = 0");
            },
            { { FestivalDataManager::kRegistryFile, "festival" } } },
        { "a festival pack's download", 1,
            [](AppRun& run) {
                // The download server offers one pack, and has its file.
                auto peer = std::make_shared<test::FakePeer>();
                peer->start();
                peer->route("/packs/hk.sqlite", test::FakeReply::text(festivalPackBytes(), "application/octet-stream"));
                peer->route(FestivalFactory::kCataloguePath,
                    test::FakeReply::json(R"([{"name":"港澳节日","db":"hk.sqlite","dburl":")"
                        + peer->url("/packs/hk.sqlite") + R"(","version":"1","lable":"港"}])"));
                run.keep(std::make_shared<test::ScopedServerHost>(ServerHosts::download, peer->host()));
                run.keep(peer);
            },
            [](AppRun& run) {
                auto screen = openFestivalSettings(run);
                ASSERT_TRUE(screen);
                // The offered pack is the last row, below the installed
                // ones, however many the store holds.
                auto table = screen->navTableVw();
                ASSERT_TRUE(table && table->numberOfRowsInSection(0) > 0);
                table->scrollToRowAtIndexPath(
                    NSIndexPath::indexPathForRow(table->numberOfRowsInSection(0) - 1, 0), UITableViewScrollPosition::Bottom,
                    false);
                run.settle();
                auto cell = screen->cellForFestival("港澳节日");
                ASSERT_TRUE(cell && cell->downloadButton && cell->downloadButton->isEnabled());
                run.host().tap(*cell->downloadButton);
                auto& downloads = FestivalDownloadManager::defaultManager();
                ASSERT_TRUE(run.waitFor([&] { return downloads.allDownloads().empty(); }));
                run.settle();
            },
            [](AppRun& run) { return festivalPacksNamed(run, "港澳节日"); },
            { { FestivalDataManager::kRegistryFile, "festival" } } },
        { "the safe period's privacy box", 1,
            [](AppRun&) { storeSafePeriod(30); },
            // "是否在日历中显示".
            [](AppRun& run) { turnFirstBoxOff<SafePeriodPrivacySettingViewController>(run); },
            [](AppRun& run) {
                return rowsCounted(
                    run, DatabaseManager::kPluginsFile, "SELECT count(*) FROM safe_period WHERE show_in_calendar = 0");
            },
            { { DatabaseManager::kPluginsFile, "safe_period" } } },
        { "the safe period's period settings", 1, [](AppRun&) { storeSafePeriod(28); },
            [](AppRun& run) {
                auto screen = std::make_shared<SafePeriodPeriodSettingViewController>();
                run.app().navigationController()->pushViewController(screen, false);
                run.settle();
                // As the two pickers leave them.
                screen->shortestMenstrualCycle = 35;
                screen->averageMenstrualDays = 7;
                run.host().tap(*screen->searchButton());
                run.settle();
            },
            [](AppRun& run) {
                return rowsCounted(run, DatabaseManager::kPluginsFile,
                    "SELECT count(*) FROM safe_period WHERE menstrual_cycle = 35 AND menstrual_period = 7");
            },
            // The screen's averages of the recent notes make the notes'
            // store when there is none.
            { { DatabaseManager::kPluginsFile, "safe_period" }, { SafePeriodNote::kDatabaseFile, "SafePeriodNote" } } },
        { "the birthday import", 3, [](AppRun&) {},
            [](AppRun& run) {
                // The checklist's three candidates, as the address book gave them.
                BirthdayList candidates;
                for (int n = 0; n < 3; ++n) {
                    auto birthday = std::make_shared<Birthday>();
                    birthday->name = "导入的生日";
                    birthday->birthdayDateTime = localTime(1990, 3, 1 + n);
                    candidates.push_back(birthday);
                }
                auto screen = std::make_shared<BirthdayImportSettingViewController>();
                screen->setBirthdayArray(candidates);
                run.app().navigationController()->pushViewController(screen, false);
                run.settle();
                run.host().tap(*screen->startBtn());
                run.settle();
                // The reminders are registered on a thread of their own.
                joinTrackedThreads();
            },
            // Each with its one reminder.
            [](AppRun& run) {
                return pluginRecords(run, "birthday", "name", "导入的生日", PluginAlarm::kPluginBirthday, 1);
            },
            { { DatabaseManager::kPluginsFile, "birthday" }, { DatabaseManager::kPluginsFile, "plugin_alarm" } } },
        { "the driving-restriction rules fetched again from the plug-in's screen", 2,
            [](AppRun& run) {
                // On a network, once the fetches of the start and of the
                // network's coming have ended, with no server to answer them.
                run.keep(std::make_shared<OnANetwork>());
                run.settle();
                PluginManager::defaultManager().waitUntilMessagesHandled();
                auto peer = std::make_shared<test::FakePeer>();
                peer->start();
                peer->route("/data/carlimitcase", test::FakeReply::json(limitRulesAroundNow()));
                run.keep(std::make_shared<test::ScopedServerHost>(ServerHosts::pluginData, peer->host()));
                run.keep(peer);
                run.settle();
            },
            [](AppRun& run) {
                auto screen = std::make_shared<TrailNumberLimitViewController>();
                run.app().navigationController()->pushViewController(screen, false);
                run.settle();
                // No rule is known: the screen says so, and its 确定 fetches
                // them again.
                auto told = alertSaying(run, TrailNumberLimitViewController::kRulesFailedMessage);
                ASSERT_TRUE(told);
                run.host().tap(*told->buttons().front());
                auto& plugins = PluginManager::defaultManager();
                ASSERT_TRUE(run.waitFor([&] { return !plugins.isFetchingCarLimitCases(); }));
                plugins.waitUntilMessagesHandled();
                run.settle();
            },
            // Each rule with its two exception days.
            [](AppRun& run) {
                Landed landed;
                for (const auto& id :
                    pluginColumn(run, "SELECT id FROM trail_number_limit_case WHERE uuid LIKE 'fault-rule-%'")) {
                    ++landed.records;
                    const auto days = pluginColumn(run, "SELECT count(*) FROM limit_case_except WHERE case_id = " + id);
                    if (!days.empty() && days.front() == "2")
                        ++landed.whole;
                }
                return landed;
            },
            { { DatabaseManager::kPluginsFile, "trail_number_limit_case" },
                { DatabaseManager::kPluginsFile, "limit_case_except" } } },
        { "a sync's incoming schedules", 3,
            [](AppRun& run) {
                // The account's server holds three schedules the store has
                // not seen.
                auto server = syncServerOfTheAccount(run);
                for (int n = 0; n < 3; ++n) {
                    Schedule schedule;
                    schedule.uuid = "incoming-" + std::to_string(n);
                    schedule.title = "同步来的";
                    schedule.startTime = localTime(2012, 12, 24 + n, 9);
                    schedule.duration = 3600;
                    schedule.calendarType = "S";
                    schedule.timezone = "Asia/Shanghai";
                    schedule.created = schedule.startTime;
                    schedule.modified = schedule.startTime;
                    auto message = DataConverter::ProtoScheduleFromSchedule(schedule);
                    ASSERT_TRUE(message.ok());
                    const auto bytes = message->data();
                    server->serverAdd("3001", "Daymark", base64Encode(std::string_view(
                        reinterpret_cast<const char*>(bytes.data()), bytes.size())));
                }
                run.app().userChanged();
                run.settle();
            },
            [](AppRun& run) {
                syncNow(run, { "calendar", "schedule" });
            },
            [](AppRun& run) { return schedulesTitled(run, "同步来的", std::nullopt); },
            { { DatabaseManager::kCalDaymarkFile, "calendar" }, { DatabaseManager::kCalDaymarkFile, "schedule" },
                { DatabaseManager::kCalDaymarkFile, "schedule_expand" },
                { DatabaseManager::kCalDaymarkFile, "schedule_instance" } } },
        { "a sync's settings", 2,
            [](AppRun& run) {
                // The account's server shares two settings the device has
                // not seen, as the kit's own source "config" carries them.
                auto server = syncServerOfTheAccount(run);
                for (const char* setting : kSharedSettings)
                    server->serverAdd("3001", "configuration", setting);
                run.app().userChanged();
                run.settle();
            },
            [](AppRun& run) { syncNow(run, { "config" }); },
            [](AppRun&) {
                Landed landed;
                const std::string file = pathOfStore(ConfigSyncSource::dataFileName);
                if (!std::filesystem::exists(file))
                    return landed;
                for (const char* setting : kSharedSettings) {
                    const std::string text = setting;
                    const auto equals = text.find('=');
                    const auto stored = test::firstColumnOf(
                        file, "SELECT value FROM config WHERE name = '" + text.substr(0, equals) + "'");
                    landed.records += stored.size() == 1 && stored.front() == text.substr(equals + 1);
                }
                landed.whole = landed.records;
                return landed;
            },
            { { ConfigSyncSource::dataFileName, "config" } } },
    };
    return paths;
}

// The rule over one path, one fault and the N-th write: after the action
// and a restart, the store holds the action whole, or an alert on screen
// says in Chinese that it did not land; never a part of it, and never a
// failure said of what landed.
void checkAt(const WritePath& path, FaultyDisk::Fault fault, std::int64_t n)
{
    SCOPED_TRACE(std::string(path.name) + ", fault from write " + std::to_string(n)
        + (fault == FaultyDisk::Fault::Full ? " (full disk)" : " (file not writable)"));
    AppRun run;
    path.prepare(run);
    FaultyDisk::arm(fault, n);
    path.act(run);
    const bool met = FaultyDisk::met();
    FaultyDisk::clear();
    const Landed landed = path.landed(run);
    const auto said = run.failureAlerts();
    for (const auto& text : said)
        EXPECT_TRUE(chineseOnly(text)) << text;
    EXPECT_EQ(landed.whole, landed.records) << "a record stored without its rows";
    if (landed.records < path.expected)
        EXPECT_FALSE(said.empty()) << "not stored whole, and nothing said";
    else
        EXPECT_TRUE(said.empty()) << "stored, yet said to have failed";
    if (!met)
        EXPECT_EQ(landed.records, path.expected) << "no write failed, yet the action did not land";
}

// The tables of every store the start admits that is in the run's home,
// each as the next start reads it.
std::set<test::WrittenTable> admittedTables()
{
    std::set<test::WrittenTable> tables;
    for (const UserStoreFile& store : admittedUserStores()) {
        if (!std::filesystem::exists(store.path))
            continue;
        for (const auto& table : test::firstColumnOf(
                 store.path, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
            tables.insert({ store.name, table });
    }
    return tables;
}

// Every write of the action, counted without a fault; what the action
// changed in the stores is the tables it lists, no more, no fewer.
std::int64_t writesOf(const WritePath& path)
{
    AppRun run;
    path.prepare(run);
    const auto before = storeDigests(run);
    FaultyDisk::count();
    path.act(run);
    const std::int64_t writes = FaultyDisk::writes();
    const Landed landed = path.landed(run);
    const auto written = changedTables(before, storeDigests(run));
    EXPECT_EQ(written, std::set<test::WrittenTable>(path.tables.begin(), path.tables.end()))
        << path.name << " writes" << named(written);
    EXPECT_EQ(landed.records, path.expected) << path.name << " does not land without a fault";
    EXPECT_EQ(landed.whole, path.expected) << path.name;
    EXPECT_TRUE(run.failureAlerts().empty()) << path.name;
    return writes;
}

// The writes a case fails from: the first, the second, the last, one past
// it (nothing fails), and some drawn at random in between (the seed is
// printed; a seed that once failed is kept as a row of its own).
std::vector<std::int64_t> writesToFailAt(std::int64_t writes, std::uint32_t seed)
{
    std::set<std::int64_t> chosen { 1, 2, writes, writes + 1 };
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> pick(1, std::max<std::int64_t>(writes, 1));
    while (chosen.size() < 7 && static_cast<std::int64_t>(chosen.size()) < writes + 1)
        chosen.insert(pick(random));
    return { chosen.begin(), chosen.end() };
}

void checkPath(const char* name)
{
    const auto& paths = storePaths();
    const auto path = std::find_if(paths.begin(), paths.end(), [&](const WritePath& p) { return std::string(p.name) == name; });
    ASSERT_NE(path, paths.end());
    const std::int64_t writes = writesOf(*path);
    ASSERT_GT(writes, 0) << "the action writes nothing";
    const std::uint32_t seed = std::random_device {}();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(writes) + " writes");
    for (const auto fault : { FaultyDisk::Fault::Full, FaultyDisk::Fault::Unwritable }) {
        for (const std::int64_t n : writesToFailAt(writes, seed))
            checkAt(*path, fault, n);
    }
}

TEST(SaveFaults, TheScheduleEditorSavesWholeOrSaysSo) { checkPath("the schedule editor"); }
TEST(SaveFaults, TheEditorsShareStepStoresItsRecipientsOrSaysSo) { checkPath("the schedule editor's share step"); }
TEST(SaveFaults, AShareLinksScheduleIsStoredWholeOrSaysSo) { checkPath("a share link's schedule"); }
TEST(SaveFaults, TheImportStoresEachEventWholeOrSaysSo) { checkPath("the import of device events"); }
TEST(SaveFaults, TheNoteEditorSavesOrSaysSo) { checkPath("the note editor"); }
TEST(SaveFaults, TheBirthdayEditorSavesWholeOrSaysSo) { checkPath("the birthday editor"); }
TEST(SaveFaults, TheCarEditorSavesWholeOrSaysSo) { checkPath("the car editor"); }
TEST(SaveFaults, TheSafePeriodsCycleFormSavesOrSaysSo) { checkPath("the safe period's cycle form"); }
TEST(SaveFaults, TheSafePeriodsRemindersAreStoredOrSaidNotToBe) { checkPath("the safe period's reminders"); }
TEST(SaveFaults, TheSafePeriodsDailyNoteSavesOrSaysSo) { checkPath("the safe period's daily note"); }
TEST(SaveFaults, TheConstellationFormSavesOrSaysSo) { checkPath("the constellation form"); }
TEST(SaveFaults, AFestivalPacksChoiceIsStoredOrSaidNotToBe) { checkPath("a festival pack's place in the calendar"); }
TEST(SaveFaults, AFestivalPackIsInstalledWholeOrSaidNotToBe) { checkPath("a festival pack's download"); }
TEST(SaveFaults, TheSafePeriodsPrivacyBoxIsStoredOrSaidNotToBe) { checkPath("the safe period's privacy box"); }
TEST(SaveFaults, TheSafePeriodsPeriodSettingsSaveOrSaySo) { checkPath("the safe period's period settings"); }
TEST(SaveFaults, TheBirthdayImportStoresAllOrSaysSo) { checkPath("the birthday import"); }
TEST(SaveFaults, TheDrivingRestrictionRulesAreStoredWholeOrSaidNotToBe)
{
    checkPath("the driving-restriction rules fetched again from the plug-in's screen");
}
TEST(SaveFaults, ASyncStoresWhatItReceivesOrSaysSo) { checkPath("a sync's incoming schedules"); }
TEST(SaveFaults, ASyncStoresTheSharedSettingsOrSaysSo)
{
    checkPath("a sync's settings");
}

// Items the device cannot read (data whose encoding says Base64 and is
// not) are no more stored than those a failing disk refuses: on a sound
// disk the sync says so as its other failures do, never "同步完成".
TEST(SaveFaults, ASyncsItemsTheDeviceCannotReadAreSaidNotStored)
{
    const auto& paths = storePaths();
    const auto path = std::find_if(
        paths.begin(), paths.end(), [](const WritePath& p) { return std::string(p.name) == "a sync's settings"; });
    ASSERT_NE(path, paths.end());
    AppRun run;
    // The server takes what it is given as the items' Base64 text, which
    // the settings' plain "name=value" text is not.
    auto server = syncServerOfTheAccount(run);
    server->control(ValueDictionary { { "op", "binary_source" }, { "source", "configuration" } });
    for (const char* setting : kSharedSettings)
        server->serverAdd("3001", "configuration", setting);
    run.app().userChanged();
    run.settle();
    path->act(run);
    EXPECT_EQ(path->landed(run).records, 0u);
    const auto said = alertTitled(run, "同步未完成");
    ASSERT_TRUE(said) << "nothing stored, and nothing said";
    EXPECT_NE(said->message().find("服务器上的 2 项本机无法读取"), std::string::npos) << said->message();
    EXPECT_TRUE(chineseOnly(said->message())) << said->message();
}

// The tables of the admitted stores that no path of the property writes
// yet, each with what does write it: the list only shrinks (a table here
// that a path comes to write fails the check below).
const std::set<test::WrittenTable> kTablesWithoutAPathYet {
    // No action of the program adds a row to these. A calendar's sharing
    // with a user (CalendarManager::shareCalendar, revokeCalendar) and the
    // users (UserManager) have no caller: the account's calendars are shared
    // through the server, which keeps the members. schedule_user is only
    // ever emptied with its schedules (a sign-out, an account change). The
    // tables stay because the stores of earlier builds have them, and rows
    // of theirs are removed with what they belong to.
    { DatabaseManager::kCalDaymarkFile, "calendar_user" },
    { DatabaseManager::kCalDaymarkFile, "user" },
    { DatabaseManager::kCalDaymarkFile, "schedule_user" },
    // The schema's version, which only the start's schema steps write,
    // before any window: no action of the user's.
    { DatabaseManager::kCalDaymarkFile, "version" },
};

// Over every path at once: every table of every store the start admits
// (the program's own list of them) is written by some listed path, or is
// among those above. A new table, or a new store, with no path in the
// property fails here; that each path writes exactly the tables it lists
// is its own case's first check (writesOf).
TEST(SaveFaults, EveryTableOfEveryAdmittedStoreIsWrittenByAListedPath)
{
    std::set<test::WrittenTable> seen;
    std::set<std::string> admitted;
    {
        AppRun run;
        for (const UserStoreFile& store : admittedUserStores())
            admitted.insert(store.name);
        seen = admittedTables();
    }
    // A store that a start does not make is made by the paths that write
    // it: each such path run once, on a working disk.
    for (const auto& path : storePaths()) {
        const bool makesOne = std::any_of(path.tables.begin(), path.tables.end(), [&](const test::WrittenTable& t) {
            return admitted.contains(t.store)
                && std::none_of(seen.begin(), seen.end(), [&](const test::WrittenTable& s) { return s.store == t.store; });
        });
        if (!makesOne)
            continue;
        SCOPED_TRACE(path.name);
        AppRun run;
        path.prepare(run);
        path.act(run);
        seen.merge(admittedTables());
    }
    std::set<test::WrittenTable> listed;
    for (const auto& path : test::saveFaultWritePaths())
        listed.insert(path.tables.begin(), path.tables.end());
    std::set<std::string> stores;
    for (const auto& table : seen) {
        stores.insert(table.store);
        EXPECT_TRUE(listed.contains(table) || kTablesWithoutAPathYet.contains(table))
            << table.store << ":" << table.table << " is written by no path of the property";
        EXPECT_FALSE(listed.contains(table) && kTablesWithoutAPathYet.contains(table))
            << table.store << ":" << table.table << " has a path now";
    }
    for (const auto& name : admitted) {
        const bool named = std::any_of(kTablesWithoutAPathYet.begin(), kTablesWithoutAPathYet.end(),
            [&](const test::WrittenTable& table) { return table.store == name; });
        EXPECT_TRUE(stores.contains(name) || named) << name << " was made by no path of the property";
    }
    for (const auto& table : kTablesWithoutAPathYet) {
        if (stores.contains(table.store))
            EXPECT_TRUE(seen.contains(table)) << table.store << ":" << table.table << " is no longer a table of it";
    }
}

// A store of the user's that is not wholly the program's when the program
// starts (another program's file at its path, another database's log
// beside it, a log damaged after committed work), then each write path
// whose tables are in it tried: the start refuses it before any window
// (as the program's start asks DatabaseManager::openUserStores before it
// launches the application), or the action lands whole with nothing said
// of a failure. Never a start that runs and loses the action.
struct StoreFault {
    const char* name;
    // How the store is made before the fault: with committed rows in its
    // file alone, with committed transactions in its write-ahead log, or in
    // rollback-journal mode with a hot journal of an unfinished one.
    enum class Made { Plain, WithLog, WithJournal } made;
    std::function<void(const std::string& path, const std::vector<test::LoggedTransaction>&, std::mt19937&)> apply;
};

// Every fault a store of the user's may have beside it or in its place,
// laid on every store the start admits: SQLite replays a hot rollback
// journal before it looks for a write-ahead log, whatever mode the file is
// in, so a journal's faults are every store's.
const std::vector<StoreFault>& storeFaults()
{
    using Made = StoreFault::Made;
    static const std::vector<StoreFault> all {
        { "another program's database at the store's path", Made::Plain,
            [](const std::string& path, const auto&, std::mt19937&) { test::replaceWithAnotherProgramsDatabase(path); } },
        { "another database's log beside the store", Made::WithLog,
            [](const std::string& path, const auto&, std::mt19937&) { test::placeAnotherDatabasesLog(path); } },
        { "a damaged frame in the store's log", Made::WithLog,
            [](const std::string& path, const std::vector<test::LoggedTransaction>& logged, std::mt19937& random) {
                test::damageLoggedFrame(path, logged, random);
            } },
        { "a damaged header of the store's log", Made::WithLog,
            [](const std::string& path, const auto&, std::mt19937& random) { test::damageLogHeader(path, random); } },
        { "another database's hot journal beside the store", Made::Plain,
            [](const std::string& path, const auto&, std::mt19937&) { test::placeAnotherDatabasesJournal(path); } },
        { "a damaged record in the store's hot journal", Made::WithJournal,
            [](const std::string& path, const std::vector<test::LoggedTransaction>& records, std::mt19937& random) {
                test::damageJournalRecord(path, records, random);
            } },
        { "a damaged header of the store's hot journal", Made::WithJournal,
            [](const std::string& path, const auto&, std::mt19937& random) { test::damageJournalHeader(path, random); } },
    };
    return all;
}

// A store the faults are laid on, with the rows its copy is given: the
// start's two, the safe period's notes and the festival packs' registry.
// `make` answers a file of the store as the program first makes it, to be
// copied to the store's path.
struct FaultedStore {
    test::UserStore rows;
    std::function<std::string(const std::string& path)> make;
};

// The package's copy of the store.
std::string packageCopy(const std::string& path)
{
    return World::current().bundlePath() + "/" + std::filesystem::path(path).filename().string();
}

const std::vector<FaultedStore>& faultedStores()
{
    static const std::vector<FaultedStore> stores = [] {
        std::vector<FaultedStore> made;
        for (const test::UserStore& store : test::kUserStores)
            made.push_back({ store, packageCopy });
        made.push_back({ { FestivalDataManager::kRegistryFile, "festival",
                             "INSERT INTO festival (name, showInCalendar) VALUES (?, 1)" },
            packageCopy });
        // Made by the first note, as the notes' owner makes it.
        made.push_back({ { SafePeriodNote::kDatabaseFile, "SafePeriodNote",
                             "INSERT INTO SafePeriodNote (time, note) VALUES (0, ?)" },
            [](const std::string& path) {
                const std::string copy = path + ".first";
                SafePeriodNote first;
                first.time = localTime(2012, 12, 1);
                EXPECT_TRUE(first.insert());
                DatabaseConnectionPool::defaultConnectionPool().disConnectToDatabase(path);
                std::filesystem::rename(path, copy);
                return copy;
            } });
        // Made by the first sync of the shared settings, as the sync's store
        // makes it: in rollback-journal mode.
        made.push_back({ { ConfigSyncSource::dataFileName, "config",
                             "INSERT INTO config (name, value) VALUES (?, '1')" },
            [](const std::string& path) {
                const std::string copy = path + ".first";
                std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
                SQLiteKeyValueStore first("config", "name", "value", copy);
                EXPECT_TRUE(first.isOpen());
                return copy;
            } });
        return made;
    }();
    return stores;
}

TEST(SaveFaults, AStoreNotWhollyTheProgramsRefusesTheStartOrTakesTheAction)
{
    const std::uint32_t seed = std::random_device {}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int refused = 0;
    int landed = 0;
    for (const auto& fault : storeFaults()) {
        for (const auto& path : storePaths()) {
            if (path.tables.empty())
                continue;
            const auto store = std::find_if(faultedStores().begin(), faultedStores().end(),
                [&](const FaultedStore& s) { return path.tables.front().store == s.rows.file; });
            if (store == faultedStores().end())
                continue;
            SCOPED_TRACE(std::string(path.name) + ", " + fault.name);
            std::optional<StoreRefusal> refusal;
            AppRun run([&] {
                const std::string file = pathOfStore(store->rows.file);
                const std::string made = store->make(file);
                using Made = StoreFault::Made;
                const auto logged = fault.made == Made::WithJournal
                    ? test::storeWithHotJournal(
                          store->rows, made, file, test::keys("file", 0, 30), test::keys("unfinished", 0, 400))
                    : test::storeWithLog(store->rows, made, file, test::keys("file", 0, 5),
                          fault.made == Made::WithLog ? std::vector<std::vector<std::string>> { test::keys("one", 0, 10),
                              test::keys("two", 0, 10), test::keys("three", 0, 10) }
                                                      : std::vector<std::vector<std::string>> {});
                fault.apply(file, logged, random);
                refusal = openEveryUserStore();
            });
            if (refusal) {
                // The program ends here, before any window; what its
                // refusal says is the start's own cases' to check.
                ++refused;
                continue;
            }
            // What the start said (a log set aside, its rows brought back)
            // is read and closed first, as the user does.
            for (const auto& alert : run.host().findAll<UIAlertView>()) {
                if (alert->isVisible() && !std::dynamic_pointer_cast<UISyncAlertView>(alert) && !alert->buttons().empty()) {
                    run.host().tap(*alert->buttons().front());
                    run.settle();
                }
            }
            path.prepare(run);
            path.act(run);
            const Landed stored = path.landed(run);
            EXPECT_EQ(stored.records, path.expected) << "a start that ran lost the action";
            EXPECT_EQ(stored.whole, stored.records);
            EXPECT_TRUE(run.failureAlerts().empty());
            ++landed;
        }
    }
    EXPECT_GT(refused, 0) << "no fault was refused";
    EXPECT_GT(landed, 0) << "no path was tried";
    // Over every store the start admits, not a chosen few.
    AppRun run;
    for (const UserStoreFile& admitted : admittedUserStores()) {
        EXPECT_TRUE(std::any_of(faultedStores().begin(), faultedStores().end(),
            [&](const FaultedStore& s) { return std::string(s.rows.file) == admitted.name; }))
            << admitted.name << " has no fault laid on it";
    }
    for (const FaultedStore& store : faultedStores()) {
        EXPECT_TRUE(std::any_of(storePaths().begin(), storePaths().end(),
            [&](const WritePath& p) { return !p.tables.empty() && p.tables.front().store == store.rows.file; }))
            << store.rows.file << " has no path tried under the faults";
    }
}

// The switches and two-way choices of every settings screen (each
// controller class of the program whose name says it sets something, as
// the screen sweep opens it): a turn of one is on disk before the program
// goes on, with no delayed write let run; a read of the defaults' files
// then agrees with the running program on every setting they hold. A
// control whose turn asks for more first (a screen of its own, a password
// to type) is left to what it asks for.
template <class Control> void collect(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<Control>>& out)
{
    if (auto control = std::dynamic_pointer_cast<Control>(view))
        out.push_back(control);
    for (const auto& child : view->subviews())
        collect(child, out);
}

std::string defaultsOnDisk(const std::string& file)
{
    const std::string changes = std::filesystem::path(file).replace_filename(NSUserDefaults::changesFileName).string();
    return stringWithContentsOfFile(file).value_or("") + "\n--\n" + stringWithContentsOfFile(changes).value_or("");
}

// The keys of the defaults' file and of its record of changes.
std::set<std::string> keysOnDisk(const std::string& file)
{
    std::set<std::string> keys;
    const std::string text = defaultsOnDisk(file);
    for (std::size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
        const std::size_t end = text.find('"', at + 1);
        if (end == std::string::npos)
            break;
        keys.insert(text.substr(at + 1, end - at - 1));
        at = end;
    }
    return keys;
}

TEST(SaveFaults, EverySettingsSwitchIsOnDiskWhenItTurns)
{
    AppRun run;
    run.settle();
    test::SweepWorld world { run.app(), run.host() };
    const std::string file = NSUserDefaults::standardUserDefaults().path();
    int turned = 0;
    for (const auto& row : test::sweptScreens()) {
        const std::string name = row.className;
        if (!row.open || name.find("Setting") == std::string::npos || row.shown == test::SweepShown::InPlace)
            continue;
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::seedFixtures(world, row.fixtures));
        auto screen = row.open(world);
        ASSERT_TRUE(screen);
        auto& navigation = *run.app().navigationController();
        if (row.shown == test::SweepShown::Pushed)
            navigation.pushViewController(screen, false);
        else
            navigation.presentModalViewController(screen, false);
        run.settle();
        run.host().window().layoutIfNeeded();
        std::vector<std::shared_ptr<CustomSwitch>> switches;
        std::vector<std::shared_ptr<CustomSegment>> segments;
        collect(screen->view(), switches);
        collect(screen->view(), segments);
        std::vector<std::function<void()>> turns;
        // As a tap on each does, also on a row scrolled out of sight.
        for (const auto& control : switches)
            turns.push_back([control] { control->switchTapped(*control); });
        for (const auto& control : segments)
            turns.push_back([control] { control->segmentTapped(*control); });
        for (const auto& turn : turns) {
            const std::string before = defaultsOnDisk(file);
            const auto top = navigation.topViewController();
            turn();
            // What the turn posted, with no clock moved: the delayed write
            // of the whole file does not run.
            run.host().runUntilIdle();
            std::vector<std::shared_ptr<UIView>> views;
            collect(screen->view(), views);
            const bool asksForTyping
                = std::any_of(views.begin(), views.end(), [](const auto& view) { return view->isFirstResponder(); });
            if (navigation.topViewController() != top || navigation.modalViewController() || screen->modalViewController()
                || asksForTyping)
                continue;
            ++turned;
            EXPECT_NE(defaultsOnDisk(file), before) << "a setting turned, and nothing on disk changed";
            const NSUserDefaults onDisk(World::current());
            for (const auto& key : keysOnDisk(file))
                EXPECT_EQ(onDisk.objectForKey(key), NSUserDefaults::standardUserDefaults().objectForKey(key)) << key;
        }
        if (row.shown == test::SweepShown::Pushed)
            navigation.popToRootViewControllerAnimated(false);
        else
            navigation.dismissModalViewControllerAnimated(false);
        run.settle();
    }
    EXPECT_GE(turned, 3) << "the settings' switches were not found";
}

// A setting that goes to the user defaults, as the user makes it through
// its screens: the action answers how to tell that the defaults read from
// disk hold it (never, when the screens did not lead to it).
using StoredTest = std::function<bool(const NSUserDefaults& onDisk)>;
struct DefaultsPath {
    const char* name;
    std::function<StoredTest(AppRun&)> act;
};

const StoredTest kNotReached = [](const NSUserDefaults&) { return false; };

const std::vector<DefaultsPath>& defaultsPaths()
{
    static const std::vector<DefaultsPath> paths {
        { "the tools manager's enabled plug-ins",
            [](AppRun& run) {
                ToolsMgrViewController::registerScreen();
                auto screen = std::dynamic_pointer_cast<ToolsMgrViewController>(
                    ViewControllerRegistry::shared().controllerWithClassName("ToolsMgrViewController"));
                run.app().navigationController()->pushViewController(screen, false);
                run.settle();
                EXPECT_FALSE(screen->disabledPlgs().empty());
                if (screen->disabledPlgs().empty())
                    return kNotReached;
                const std::string id = screen->disabledPlgs().front()->pluginId.value_or("");
                screen->enablePluginAtIndexPath({ 0, 0 });
                run.settle();
                return StoredTest([id](const NSUserDefaults& onDisk) {
                    const auto stored = onDisk.arrayForKey(PluginManager::kEnabledPluginsKey).value_or(ValueArray {});
                    return std::any_of(
                        stored.begin(), stored.end(), [&](const Value& v) { return v.stringValue() == id; });
                });
            } },
        { "the start-up password set from the safe period's privacy box",
            [](AppRun& run) {
                PasswordSettingViewController::registerScreen();
                auto privacy = std::make_shared<SafePeriodPrivacySettingViewController>();
                auto& navigation = *run.app().navigationController();
                navigation.pushViewController(privacy, false);
                run.settle();
                run.host().window().layoutIfNeeded();
                EXPECT_TRUE(privacy->checkboxAtRow(1));
                if (!privacy->checkboxAtRow(1))
                    return kNotReached;
                run.host().tap(*privacy->checkboxAtRow(1));
                run.settle();
                auto screen = std::dynamic_pointer_cast<PasswordSettingViewController>(navigation.topViewController());
                EXPECT_TRUE(screen) << "the box leads to the password screen";
                if (!screen)
                    return kNotReached;
                screen->cSwitch()->switchTapped(*screen->cSwitch());
                run.settle();
                screen->pwdFld()->setText("2468");
                screen->confirmFld()->setText("2468");
                screen->setPasswordAction();
                run.settle();
                return StoredTest([](const NSUserDefaults& onDisk) {
                    return onDisk.stringForKey(PasswordViewController::startupPasswordKey).has_value();
                });
            } },
    };
    return paths;
}

// The user defaults (every setting, the enabled plug-ins of the tools
// manager, the start-up password) when their file cannot be written: the
// change is on disk for the next start, or the alert "设置没有保存" says it
// is not.
TEST(SaveFaults, ASettingIsOnDiskOrTheSettingsAlertSaysSo)
{
    enum class Blocked { Nothing, TheFile, BothFiles };
    for (const auto& path : defaultsPaths()) {
        for (const Blocked blocked : { Blocked::Nothing, Blocked::TheFile, Blocked::BothFiles }) {
            SCOPED_TRACE(std::string(path.name) + ", "
                + (blocked == Blocked::Nothing       ? "a working disk"
                        : blocked == Blocked::TheFile ? "the defaults' file cannot be replaced"
                                                      : "neither the defaults' file nor their changes can be written"));
            AppRun run;
            run.settle();
            const std::string file = NSUserDefaults::standardUserDefaults().path();
            const std::string changes
                = std::filesystem::path(file).replace_filename(NSUserDefaults::changesFileName).string();
            // A folder where a file is: no write can replace it or add to it.
            std::vector<std::string> held;
            if (blocked != Blocked::Nothing)
                held.push_back(file);
            if (blocked == Blocked::BothFiles)
                held.push_back(changes);
            for (const auto& at : held) {
                std::filesystem::remove(at);
                std::filesystem::create_directories(at + "/held");
            }
            const StoredTest stored = path.act(run);
            // The delayed rewrite of the whole file has run too.
            run.host().advanceClock(NSUserDefaults::writeDelay + 0.01);
            run.host().runUntilIdle();
            std::vector<std::string> said;
            for (const auto& alert : run.host().findAll<UIAlertView>()) {
                if (alert->isVisible() && alert->title() == "设置没有保存") {
                    EXPECT_TRUE(chineseOnly(alert->message())) << alert->message();
                    said.push_back(alert->message());
                }
            }
            for (const auto& at : held)
                std::filesystem::remove_all(at);
            // What the next start reads.
            const NSUserDefaults onDisk(World::current());
            const bool landed = stored(onDisk);
            EXPECT_NE(landed, !said.empty()) << "on disk, or said not to be; never neither, never both";
            EXPECT_EQ(landed, blocked != Blocked::BothFiles);
            EXPECT_LE(said.size(), 1u) << "one alert at a time";
        }
    }
}

}
}

namespace daymark::test {

const std::vector<RecordedWritePath>& saveFaultWritePaths()
{
    static const std::vector<RecordedWritePath> recorded = [] {
        std::vector<RecordedWritePath> made;
        for (const auto& path : storePaths())
            made.push_back({ path.name, path.tables });
        // The paths whose changes go to the user defaults.
        made.push_back({ "every settings switch and segment", { { NSUserDefaults::fileName, "" } } });
        for (const auto& path : defaultsPaths())
            made.push_back({ path.name, { { NSUserDefaults::fileName, "" } } });
        return made;
    }();
    return recorded;
}

}
