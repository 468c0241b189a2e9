/*
 * Drives the launch steps of StartupManager against a StartupWorld: database migration, filling of
 * the instance tables, the rating prompt and the refresh of the driving rules. Most tests walk a
 * table of cases and build a new world inside the loop, so a case sets up its own database and
 * defaults before the step under test runs. Results are read back as plain columns by SQL, from
 * the user defaults, or as text found on a HeadlessHost whose clock is moved by hand. The order is
 * the same throughout: shape the old state, run the step, then advance the clock or wait for
 * messages before checking.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DatabaseSchema.h"
#include "app/StartupManager.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIScreen.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/kits/OpenURL.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIWindow.h"
#include "plugins/data/PluginDataManager.h"
#include "sync/iPhoneClientConfig.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/StartupTestSupport.h"

#include <optional>

namespace daymark {
namespace {

// One note in state N, one in state O and an additional note_category table. A migration that
// keeps all notes shows both titles afterwards, while one that rebuilds the note table keeps only
// 买牛奶 and drops note_category.
const std::vector<std::string> kNoteRows {
    "DELETE FROM note",
    "INSERT INTO note (title, owner_id, sync_state, uuid) VALUES ('买牛奶', 0, 'N', 'A-1')",
    "INSERT INTO note (title, owner_id, sync_state, uuid) VALUES ('已同步', 0, 'O', 'A-2')",
    "CREATE TABLE note_category (id INTEGER PRIMARY KEY, name TEXT)",
};

// Takes the first list by value, so the caller's list stays as it was. The statements of more
// follow those of first, which puts the change to the version table ahead of the note rows.
std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// Each case shapes a database as some earlier version would have left it, runs the migration twice
// and expects version 5 both in effect and in the table.
TEST(StartupManagerTest, VersionMigrationEndsAtVersionFiveAndKeepsNotesNeverSynced)
{
    // An MD5 in hex has 32 characters, the length at which the migration takes a password as
    // already hashed. So digest32 must come out unchanged, while the six characters of "secret"
    // become md5Hex("secret").
    const std::string digest32 = md5Hex("already a digest");
    struct Case {
        std::string name;
        std::vector<std::string> shape;
        // Without a value nothing is saved, so the migration meets the plugin list a new world has
        // by itself.
        std::optional<std::vector<std::string>> enabledBefore;
        std::string passwordBefore;
        std::vector<std::string> enabledAfter;
        std::string passwordAfter;
        // "title:state" of every note afterwards, by id.
        std::vector<std::string> notesAfter;
        // True where the migration must set the last sync mark of noteDaymark back to 0; otherwise
        // the 99 stored before the run must survive.
        bool syncReset;
    };
    // The steps differ by starting version. From no version table or version 3, settings is put
    // first, eurocup and olympic2012 go and the password is hashed. From version 4 only
    // olympic2012 goes, so eurocup and the plain "secret" stay. In the first-format notes the part
    // before "::" is cut, so 工作::写周报 becomes 写周报, and 买菜 without a separator is kept whole.
    const std::vector<Case> cases {
        { "no version table: new note table, unsynced notes kept, sync reset",
            with({ "DROP TABLE version" }, kNoteRows), std::vector<std::string> { "birthday", "eurocup" }, "secret",
            { "settings", "birthday" }, md5Hex("secret"), { "买牛奶:N" }, true },
        { "no version table with first-format notes: all of them kept",
            { "DROP TABLE version", "DROP TABLE note",
                "CREATE TABLE note (id INTEGER PRIMARY KEY, note TEXT, pid INTEGER, oid INTEGER)",
                "INSERT INTO note (note, pid, oid) VALUES ('工作::写周报', 1, 3)",
                "INSERT INTO note (note, pid, oid) VALUES ('买菜', 1, 4)" },
            std::nullopt, "secret", { "settings", "birthday", "festival" }, md5Hex("secret"),
            { "写周报:N", "买菜:N" }, true },
        { "version 3", with({ "UPDATE version SET id=3" }, kNoteRows),
            std::vector<std::string> { "birthday", "eurocup" }, "secret", { "settings", "birthday" }, md5Hex("secret"),
            { "买牛奶:N", "已同步:O" }, false },
        { "version 3 with a 32-character password", { "UPDATE version SET id=3" },
            std::vector<std::string> { "olympic2012" }, digest32, { "settings" }, digest32, {}, false },
        { "version 4 only drops olympic2012", { "UPDATE version SET id=4" },
            std::vector<std::string> { "olympic2012", "birthday", "eurocup" }, "secret", { "birthday", "eurocup" },
            "secret", {}, false },
        { "version 5 is not touched", {}, std::vector<std::string> { "olympic2012", "birthday" }, "secret",
            { "olympic2012", "birthday" }, "secret", {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::StartupWorld w;
        w.shapeMainDatabase(c.shape);
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        if (c.enabledBefore)
            PluginManager::defaultManager().saveEnabledPluginIds(*c.enabledBefore);
        defaults.setObject(Value(c.passwordBefore), "password");
        // A value other than 0, so that a reset can be told from a mark that was left alone.
        getClientConfig().getSyncSourceConfig("noteDaymark")->setLast(99);

        StartupManager::updateDBVersion();

        // Comparing with a one-element list also proves that the table holds a single row, not an
        // old version beside the new one.
        EXPECT_EQ(w.mainColumn("SELECT id FROM version"), std::vector<std::string> { "5" });
        EXPECT_EQ(w.enabledPlugins(), c.enabledAfter);
        EXPECT_EQ(defaults.stringForKey("password").value_or(""), c.passwordAfter);
        EXPECT_EQ(w.mainColumn("SELECT title || ':' || sync_state FROM note ORDER BY id"), c.notesAfter);
        EXPECT_EQ(getClientConfig().getSyncSourceConfig("noteDaymark")->getLast(), c.syncReset ? 0 : 99);
        // A reset goes with a rebuilt note table: the old category table is gone, and the kept
        // notes have a uuid and a creation time even if their old rows had none.
        if (c.syncReset) {
            EXPECT_TRUE(w.mainColumn("SELECT name FROM sqlite_master WHERE name = 'note_category'").empty());
            EXPECT_EQ(w.mainColumn("SELECT count(*) FROM note WHERE uuid IS NULL OR created IS NULL"),
                std::vector<std::string> { "0" });
        }

        // A second launch only probes.
        StartupManager::updateDBVersion();
        EXPECT_EQ(w.enabledPlugins(), c.enabledAfter);
        EXPECT_EQ(w.mainColumn("SELECT title || ':' || sync_state FROM note ORDER BY id"), c.notesAfter);
    }
}

// Schedules are stored first and expanded afterwards, as for a user whose database has schedules
// but no instance tables yet.
TEST(StartupManagerTest, NewInstanceTablesExpandEverySchedule)
{
    test::StartupWorld w;
    // Both tables are missing while the schedules below are created and modified, so these calls
    // have to succeed without them.
    w.shapeMainDatabase({ "DROP TABLE schedule_instance", "DROP TABLE schedule_expand" });
    CalendarManager& store = CalendarManager::defaultManager();
    struct Case {
        std::string name;
        std::int32_t repeatType;
        std::int32_t repeatCount;
        std::optional<std::string> repeatDay;
        const char* syncState;
        std::size_t instances;
    };
    // A repeatCount of 0 on a repeating schedule means no end, and the expansion then stops after
    // two years. Two years are 104 weeks and two or three days, so the 105th Friday is one that
    // falls into the days left over, which depends on the start date.
    const std::vector<Case> cases {
        { "a single schedule", Schedule::kRepeatNone, 0, std::nullopt, "N", 1 },
        { "a daily schedule of 5 days", Schedule::kRepeatDaily, 5, std::nullopt, "O", 5 },
        { "every Friday without an end, for two years", Schedule::kRepeatWeekly, 0, "FRI", "U", 105 },
        { "a deleted schedule", Schedule::kRepeatDaily, 5, std::nullopt, "D", 0 },
    };
    std::vector<std::uint64_t> ids;
    for (const auto& c : cases) {
        Schedule schedule;
        schedule.title = c.name;
        schedule.calendarId = 1;
        schedule.startTime = NSDate::date();
        schedule.repeatType = c.repeatType;
        schedule.repeatFrequency = 1;
        schedule.repeatCount = c.repeatCount;
        schedule.repeatDay = c.repeatDay;
        ASSERT_TRUE(store.createSchedule(schedule));
        schedule.syncState = std::string(c.syncState);
        ASSERT_TRUE(store.modifySchedule(schedule));
        // Pushed once per case in the same order, so index i finds both the case and its schedule
        // in the checks below.
        ids.push_back(schedule.ID);
    }

    StartupManager::createInstanceTable();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string id = std::to_string(ids[i]);
        EXPECT_EQ(w.mainColumn("SELECT count(*) FROM schedule_instance WHERE schedule_id = " + id),
            std::vector<std::string> { std::to_string(cases[i].instances) });
        // One row stands for an expanded schedule however many instances it has: 105 Fridays still
        // give 1. A schedule in state D gets neither kind of row.
        EXPECT_EQ(w.mainColumn("SELECT count(*) FROM schedule_expand WHERE schedule_id = " + id),
            std::vector<std::string> { cases[i].instances ? "1" : "0" });
    }
}

// The stored count is the number of launches before this one. rateUs adds one and asks when the
// sum is a multiple of five: 3 becomes 4 and stays quiet, 4 becomes 5 and asks, 9 becomes 10 and
// asks.
TEST(StartupManagerTest, EveryFifthLaunchAsksForARatingTenSecondsLater)
{
    struct Case {
        std::string name;
        std::int64_t launchesBefore;
        bool rated;
        bool prompts;
    };
    const std::vector<Case> cases {
        { "fourth launch", 3, false, false },
        { "fifth launch", 4, false, true },
        { "tenth launch", 9, false, true },
        { "fifth launch after rating", 4, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::StartupWorld w;
        auto opener = std::make_shared<RecordingURLOpener>();
        w.world().setService<URLOpener>(opener);
        auto window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        window->makeKeyAndVisible();
        HeadlessHost host;
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setInteger(c.launchesBefore, StartupManager::kLaunchCountKey);
        defaults.setBool(c.rated, StartupManager::kRateDisabledKey);

        StartupManager::shareManager().rateUs();
        // Stops just short of the ten seconds and then completes them, so a prompt that comes too
        // early fails as well as one that does not come.
        host.advanceClock(9.9);
        EXPECT_EQ(host.findByText("给我们评分"), nullptr);
        host.advanceClock(0.1);

        // Once the user has rated, the launch is not even counted, so the 4 stays a 4.
        EXPECT_EQ(defaults.integerForKey(StartupManager::kLaunchCountKey), c.launchesBefore + (c.rated ? 0 : 1));
        // Fatal on purpose: the lines below tap a button of the prompt and must not run when it is
        // absent.
        ASSERT_EQ(host.findByText("给我们评分") != nullptr, c.prompts);
        if (!c.prompts)
            continue;
        EXPECT_NE(host.findByText("喜欢Daymark？请给我们评分"), nullptr);
        host.tap(*host.findByText("去App Store评分"));
        EXPECT_EQ(opener->openedURLs(), std::vector<std::string> { StartupManager::reviewURL() });
        // Going to the store does not count as having rated. Only the button 已经评分 sets this key,
        // as a later test checks.
        EXPECT_FALSE(defaults.boolForKey(StartupManager::kRateDisabledKey));
    }
}

// What the user is answering when the prompt comes due keeps the taps
// meant for it: the prompt waits until no alert or sheet is shown.
TEST(StartupManagerTest, ThePromptWaitsUntilNoAlertIsShown)
{
    // Hears the alert or sheet shown first; a question may set a second one
    // going (its progress), as the export does.
    struct Answers : UIAlertViewDelegate, UIActionSheetDelegate {
        // A list rather than a single index, so that a tap delivered twice, or to the wrong
        // button, shows up.
        std::vector<int> clicked;
        bool followUp { false };
        std::shared_ptr<UIAlertView> progress;
        void alertViewClickedButtonAtIndex(UIAlertView&, int index) override
        {
            clicked.push_back(index);
            if (followUp) {
                // Shown from within the click callback, so the second alert follows the first
                // without the test stepping in. It has no delegate, hence its dismissal adds
                // nothing to clicked.
                progress = UIAlertView::initWithTitle("开始导出", "", nullptr, "");
                progress->show();
            }
        }
        void actionSheetClickedButtonAtIndex(UIActionSheet&, int index) override { clicked.push_back(index); }
    };
    enum class Open { Nothing, Alert, Sheet, AlertThenProgress };
    struct Case {
        std::string name;
        Open open;
        const char* tap;
        int clicked;
    };
    // The expected index follows the button order: in the alert 取消 is 0 and 确定 is 1, while in the
    // sheet the cancel button comes after 微信 and so is 1. The -1 is not compared, as that case
    // ends early.
    const std::vector<Case> cases {
        { "nothing open", Open::Nothing, nullptr, -1 },
        { "the export's question", Open::Alert, "确定", 1 },
        { "a sheet", Open::Sheet, "取消", 1 },
        { "a question, then its progress", Open::AlertThenProgress, "确定", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::StartupWorld w;
        auto window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        window->makeKeyAndVisible();
        HeadlessHost host;
        // Four earlier launches make this the fifth, so the prompt is due after ten seconds in all
        // cases.
        NSUserDefaults::standardUserDefaults().setInteger(4, StartupManager::kLaunchCountKey);
        Answers answers;
        answers.followUp = c.open == Open::AlertThenProgress;
        // The common base of alert and sheet, which lets the checks below ask either one whether
        // it is visible.
        std::shared_ptr<AlertOverlayView> shown;
        if (c.open == Open::Sheet) {
            auto sheet = UIActionSheet::initWithTitle("分享", &answers, "取消", "", { "微信" });
            sheet->showInView(*window);
            shown = sheet;
        } else if (c.open != Open::Nothing) {
            auto alert = UIAlertView::initWithTitle("导出日程", "点击确定开始导出。", &answers, "取消", { "确定" });
            alert->show();
            shown = alert;
        }
        StartupManager::shareManager().rateUs();
        host.advanceClock(10);
        if (c.open == Open::Nothing) {
            EXPECT_NE(host.findByText("给我们评分"), nullptr);
            continue;
        }
        EXPECT_EQ(host.findByText("给我们评分"), nullptr) << "not over the open one";
        host.tap(*host.findByText(c.tap));
        // One second is enough for the answered overlay to leave and for the waiting prompt to
        // appear; it does not wait another ten.
        host.advanceClock(1);
        EXPECT_EQ(answers.clicked, std::vector<int> { c.clicked }) << "the tap reached the open one";
        if (answers.progress) {
            EXPECT_EQ(host.findByText("给我们评分"), nullptr) << "not over the progress either";
            answers.progress->dismissWithClickedButtonIndex(0, true);
            host.advanceClock(1);
        }
        EXPECT_NE(host.findByText("给我们评分"), nullptr) << "once nothing is open";
        if (shown && shown->isVisible())
            ADD_FAILURE() << "the open one left";
        // The delegate is a pointer to answers, which ends with this pass of the loop. It is
        // cleared first, in case the alert is still held elsewhere.
        if (auto* alert = dynamic_cast<UIAlertView*>(shown.get()))
            alert->setDelegate(nullptr);
        if (auto* sheet = dynamic_cast<UIActionSheet*>(shown.get()))
            sheet->setDelegate(nullptr);
        if (answers.progress)
            answers.progress->setDelegate(nullptr);
    }
}

TEST(StartupManagerTest, RatedAnswerStopsThePromptAndIgnoreChangesNothing)
{
    struct Case {
        std::string button;
        bool disabled;
    };
    // After 暂时忽略 the key stays false, so a later fifth launch can ask again. After 已经评分 it is
    // true, and rateUs then neither counts nor asks.
    for (const auto& c : std::vector<Case> { { "暂时忽略", false }, { "已经评分", true } }) {
        SCOPED_TRACE(c.button);
        test::StartupWorld w;
        auto window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        window->makeKeyAndVisible();
        HeadlessHost host;
        // Shows the prompt directly, without the launch count and the ten seconds of rateUs.
        StartupManager::shareManager().showRateUsAlert();
        host.runUntilIdle();
        host.tap(*host.findByText(c.button));
        host.advanceClock(1);
        EXPECT_EQ(NSUserDefaults::standardUserDefaults().boolForKey(StartupManager::kRateDisabledKey), c.disabled);
        EXPECT_EQ(host.findByText("给我们评分"), nullptr);
    }
}

TEST(StartupManagerTest, StartUpRefreshesTheDrivingRulesThroughThePluginBus)
{
    // Declared before the redirect and the world, because locals are destroyed in reverse order:
    // the world goes first, then the redirect, and the peer that answers the requests goes last.
    test::FakePeer peer;
    peer.start();
    peer.route("/data/carlimitcase",
        test::FakeReply::json("[{\"TrailNumberLimitCase\":{\"uuid\":\"R-1\",\"caseType\":7}}]"));
    // Must be in place before startup(), which sends the request for the rules to this host.
    test::ScopedServerHost host(ServerHosts::pluginData, peer.host());
    test::StartupWorld w;
    Reachability::setSimulatedStatus(ReachableViaWiFi);

    StartupManager::startup();
    // The refresh is handled as plugin messages, so the checks must wait for them; otherwise they
    // could run before the rule R-1 is stored.
    PluginManager::defaultManager().waitUntilMessagesHandled();

    EXPECT_EQ(peer.requestsTo("/data/carlimitcase").size(), 1u);
    EXPECT_TRUE(PluginDataManager::defaultManager().findLimitCaseByUuid("R-1"));
}

}
}
