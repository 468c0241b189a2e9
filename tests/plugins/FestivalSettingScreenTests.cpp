/*
 * Drives the festival settings screen by taps, against a loopback server that supplies both the
 * catalogue and the pack files. Each test opens the screen through the registry, waits until the
 * catalogue step is done, acts on rows found by pack name, and then compares the row with the
 * store. A gate holds back the reply for one pack, so a download can be looked at while it runs;
 * the other packs are answered at once. Leaving by the back button matters too, since it posts the
 * refreshes and gives up the download delegate.
 */
#include "Library/CalendarLib/FestivalRecords.h"
#include "Library/CalendarLib/DatabaseConnectionPool.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/SqliteDatabaseQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIProgressView.h"
#include "plugins/festival/FestivalDownloadManager.h"
#include "plugins/festival/FestivalFactory.h"
#include "plugins/festival/FestivalSettingViewController.h"
#include "shell/LoadFailureLabel.h"
#include "shell/NavHeaderView.h"
#include "tests/plugins/FestivalDownloadSupport.h"
#include "tests/plugins/PluginServerFixture.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/FaultyDisk.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace daymark {
namespace {

using namespace test;

// The notifications that leaving the screen must post; the fixture counts each by name.
const char* const kRefreshes[] = { "refreshListViewPlugins", "refreshMonthViewPlugins", "refreshDayViewPlugins",
    "refreshWeekViewPlugins" };

// Forwards every event to the screen and notes how the pack's row looked
// right after the screen handled the finished call.
struct AfterFinished : FileDownloadDelegate {
    // Holds a reference to the screen, which must therefore outlive the watcher and any call it
    // forwards.
    AfterFinished(FestivalSettingViewController& screen, std::string pack)
        : screen(screen)
        , pack(std::move(pack))
    {
    }
    void downloaderDownloadProgress(FileDownloader& d, float value) override { screen.downloaderDownloadProgress(d, value); }
    void downloaderDidFinishedDownloadWithSavedFile(FileDownloader& d, const std::string& path) override
    {
        // The screen goes first, so the row is read in the state this call leaves behind. That
        // state is short: the reload queued by the same call soon lists the pack as installed, and
        // a check made after the run loop would miss it.
        screen.downloaderDidFinishedDownloadWithSavedFile(d, path);
        if (auto cell = screen.cellForFestival(pack)) {
            title = cell->downloadButton->currentTitle();
            progress = cell->progressView->progress();
        }
    }
    void downloaderFailedWithReason(FileDownloader& d, const std::string& reason) override
    {
        screen.downloaderFailedWithReason(d, reason);
    }

    FestivalSettingViewController& screen;
    std::string pack;
    std::string title;
    // Starts at -1, a value the bar does not show, so a finished call that never came cannot pass
    // for one.
    float progress { -1 };
};

// The settings screen pushed onto a navigation controller in the headless
// host, over the build's package and its shipped registry (three packs,
// IDs 1 to 3), with the download server a loopback fake whose catalogue
// offers four packs. The application delegate is the app's own, so that
// leaving reaches its plug-in refreshes.
class FestivalSettingTest : public ::testing::Test {
protected:
    FestivalSettingTest()
    {
        // The registry has to be in place before a screen lists the installed packs, and the class
        // has to be registered before open() can ask for it by name.
        copyRegistry();
        FestivalSettingViewController::registerScreen();
        UIApplication::sharedApplication().setDelegate(app);
        navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
        // As under the master screen, whose navigation shows no bar.
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        // Counts by name instead of setting a flag, so a refresh that is posted twice also fails
        // the test.
        for (const char* name : kRefreshes)
            NSNotificationCenter::defaultCenter().addObserver(
                this, name, [this](const NSNotification& n) { ++posted[n.name]; });
        peer.route(FestivalFactory::kCataloguePath, FakeReply::json(catalogue()));
        for (const auto& [file, name] : kOffered) {
            // The reply is a real pack with one day, made once here and copied into the handler,
            // because the loop's variable is gone by the time a request arrives.
            const std::string bytes = packBytes({ { 1, name, kNewYear2013 } });
            peer.route(std::string("/packs/") + file, [this, bytes](const FakeRequest& request) {
                if (request.path == "/packs/gangao.sqlite")
                    gate.pass();
                return FakeReply::text(bytes, "application/octet-stream");
            });
        }
    }
    ~FestivalSettingTest() override
    {
        // Opened first, so that a test which ends with a download still held, as the screenshot
        // test does, leaves no handler waiting at the gate.
        gate.open();
        // The observer blocks capture this fixture, so they must be gone before it is.
        NSNotificationCenter::defaultCenter().removeObserver(this);
        UIApplication::sharedApplication().setDelegate(nullptr);
        ViewControllerRegistry::shared().unregisterClass("FestivalSettingViewController");
    }

    // The order here is the order in the catalogue, and so the order in which the tests expect the
    // offered rows.
    static constexpr std::pair<const char*, const char*> kOffered[] = {
        { "gangao.sqlite", "港澳节日" },
        { "taiwan.sqlite", "台湾节日" },
        { "xizang.sqlite", "藏历节日" },
        { "western.sqlite", "西方节日" },
    };
    std::string catalogue() const
    {
        std::string body = "[";
        for (const auto& [file, name] : kOffered) {
            // The opening bracket alone has size 1, so the first entry gets no comma and each
            // later one does.
            if (body.size() > 1)
                body += ",";
            body += std::string(R"({"name":")") + name + R"(","db":")" + file + R"(","dburl":")"
                + peer.url(std::string("/packs/") + file) + R"(","version":"1","lable":"节"})";
        }
        // Two installed packs as well: one with a newer version, one without.
        body += std::string(R"(,{"name":"公历节日","db":"solar.sqlite","dburl":")") + peer.url("/packs/solar.sqlite")
            + R"(","version":"2","lable":"公"},{"name":"农历节日","db":"lunar.sqlite","dburl":")"
            + peer.url("/packs/lunar.sqlite") + R"(","version":"0.9","lable":"农"})";
        return body + "]";
    }

    std::shared_ptr<FestivalSettingViewController> open()
    {
        auto screen = std::dynamic_pointer_cast<FestivalSettingViewController>(
            ViewControllerRegistry::shared().controllerWithClassName("FestivalSettingViewController"));
        // EXPECT and a null return, because ASSERT cannot be used in a function that returns a
        // value. Callers assert on the result.
        EXPECT_TRUE(screen);
        if (!screen)
            return nullptr;
        navigation->pushViewController(screen, false);
        // The catalogue arrives over a socket, so the run loop is turned until the screen reports
        // that step done, whether it succeeded or failed. The time limit turns a hang into a
        // failure.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return screen->catalogueLoaded(); }, test::kHangGuard));
        skins.settle();
        return screen;
    }
    void leave(FestivalSettingViewController& screen)
    {
        // Leaves by the button, not by popping the controller, so that the screen's own leaving
        // code runs.
        skins.host().tap(*screen.headerVw()->backBtn());
        skins.settle();
    }
    std::shared_ptr<UIAlertView> alert()
    {
        // Null when no alert is up, which lets tests use it both to wait for an alert and to check
        // that it has gone.
        auto alerts = skins.host().findAll<UIAlertView>();
        return alerts.empty() ? nullptr : alerts.front();
    }
    // Looks the row up afresh on each call. After a reload, tests ask again instead of keeping the
    // old cell, which may no longer be the one on screen.
    std::shared_ptr<FestivalSettingCell> row(FestivalSettingViewController& screen, const std::string& name)
    {
        auto cell = screen.cellForFestival(name);
        EXPECT_TRUE(cell) << name;
        return cell;
    }
    static std::vector<std::string> names(const FestivalSettingViewController& screen)
    {
        std::vector<std::string> out;
        // Installed packs first and offered ones after, the order in which the table shows them.
        for (const auto* list : { &screen.installedFestivals(), &screen.unInstalledFestivals() })
            for (const auto& pack : *list)
                out.push_back(pack->name.value_or(""));
        return out;
    }
    static bool shownInCalendar(const std::string& name)
    {
        // Reads the store and not the check box, so a box that changed without being saved is
        // caught. A pack that is not installed counts as not shown.
        auto pack = FestivalDataManager::festivalWithFestivalName(name);
        return pack && pack->showInCalendar;
    }

    SkinWorld skins;
    StartedPeer peer;
    // Declared after the peer because it takes the peer's address; being destroyed in reverse
    // order, it also ends before the peer does.
    ScopedServerHost downloadHost { ServerHosts::download, peer.host() };
    Gate gate;
    std::shared_ptr<DaymarkAppDelegate> app = std::make_shared<DaymarkAppDelegate>();
    std::shared_ptr<UINavigationController> navigation;
    std::map<std::string, int> posted;
};

TEST_F(FestivalSettingTest, InstalledRowsThenOfferedRowsInATableFittedToThem)
{
    auto screen = open();
    ASSERT_TRUE(screen);
    const std::vector<std::string> expected { "公历节日", "农历节日", "二十四节气", "港澳节日", "台湾节日", "藏历节日", "西方节日" };
    // The catalogue also names two installed packs, 公历节日 and 农历节日. They must not come up a second
    // time among the offers, so there are 3 + 4 = 7 rows and not 9.
    EXPECT_EQ(names(*screen), expected);
    auto table = screen->navTableVw();
    EXPECT_EQ(table->numberOfRowsInSection(0), 7);
    EXPECT_TRUE(skins.host().findByText(FestivalSettingViewController::kHeaderText));

    for (const auto& name : expected) {
        SCOPED_TRACE(name);
        auto cell = row(*screen, name);
        ASSERT_TRUE(cell);
        const bool installed = cell->installed;
        EXPECT_EQ(cell->nameLabel->text(), name);
        EXPECT_EQ(cell->checkBox->isHidden(), !installed);
        EXPECT_FALSE(cell->deleteButton) << "packs 1 to 3 cannot be removed";
        EXPECT_TRUE(cell->progressView->isHidden());
        // The catalogue has version 2 of this pack, which is newer than the installed one, so its
        // row has a download button as well as a box. 农历节日 is offered at 0.9 and gets none.
        const bool update = name == "公历节日";
        EXPECT_EQ(cell->downloadButton->isHidden(), installed && !update) << "updates only";
        if (installed) {
            EXPECT_TRUE(cell->checkBox->isChecked());
        } else {
            EXPECT_EQ(cell->downloadButton->frame().origin.x, 240);
            EXPECT_EQ(cell->downloadButton->currentTitle(), "下载");
            EXPECT_TRUE(cell->downloadButton->isEnabled());
        }
    }

    struct Case {
        const char* name;
        CGFloat top;
        CGFloat height;
    };
    // Seven rows of 45 and a margin of 25 make 340. From 119 that ends at 459 and still fits above
    // 460; from 150 it would end at 490, so the height is cut to 460 - 150 = 310.
    const Case cases[] = {
        { "under the header: 7 x 45 + 25", 48, 340 },
        { "just above 120", 119, 340 },
        { "lower down it ends at 460", 150, 310 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = table->frame();
        frame.origin.y = c.top;
        table->setFrame(frame);
        // The height is worked out on refresh from the table's present top, so the frame is moved
        // first.
        screen->refreshFestivalList();
        EXPECT_EQ(table->frame().size.height, c.height);
    }
}

TEST_F(FestivalSettingTest, ACatalogueThatCannotBeHadIsSaidUnderTheInstalledPacks)
{
    struct Case {
        const char* name;
        FakeReply reply;
    };
    // Three ways to fail at different depths: no whole reply, a reply that is not JSON, and valid
    // JSON that is an object where the catalogue is a list. Each must still count as loaded, or
    // open() would wait until its limit.
    const std::vector<Case> cases {
        { "the connection breaks", FakeReply::dropped() },
        { "a server error page", FakeReply::text("<html>503</html>") },
        { "a reply that is not a catalogue", FakeReply::json(R"({"state":"busy"})") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.route(FestivalFactory::kCataloguePath, c.reply);
        auto screen = open();
        ASSERT_TRUE(screen);
        // Only what is installed, and a word on why nothing is offered.
        EXPECT_EQ(names(*screen), (std::vector<std::string> { "公历节日", "农历节日", "二十四节气" }));
        const auto& failure = screen->catalogueFailureLbl();
        ASSERT_TRUE(failure);
        EXPECT_TRUE(HeadlessHost::isVisible(*failure));
        // Comparing rfind from position 0 with 0 tests for a prefix. The next check wants more
        // text after it, so the label must also give a reason.
        EXPECT_EQ(failure->text().rfind("无法获取可下载的节日：", 0), 0u) << failure->text();
        EXPECT_GT(failure->text().size(), std::string("无法获取可下载的节日：").size());
        const CGRect table = screen->navTableVw()->frame();
        // The label has to fit between the end of the shortened table and the lowest line the
        // table may reach.
        EXPECT_GE(failure->frame().origin.y, CGRectGetMaxY(table)) << "below the rows, over none of them";
        EXPECT_LE(CGRectGetMaxY(failure->frame()), FestivalSettingViewController::tableBottom);
        test::expectReadable(skins.host(), failure->text());
        leave(*screen);

        // Once the catalogue answers again the word goes.
        peer.route(FestivalFactory::kCataloguePath, FakeReply::json(catalogue()));
        // A new screen asks for the catalogue again. Its label may exist but must be hidden, and
        // all seven rows are back.
        screen = open();
        ASSERT_TRUE(screen);
        EXPECT_EQ(names(*screen).size(), 7u);
        EXPECT_FALSE(HeadlessHost::isVisible(*screen->catalogueFailureLbl()));
        leave(*screen);
    }
}

TEST_F(FestivalSettingTest, ARunningDownloadIsFoundAgainAndEndsAmongTheInstalledPacks)
{
    auto screen = open();
    ASSERT_TRUE(screen);
    auto cell = row(*screen, "港澳节日");
    ASSERT_TRUE(cell);
    skins.host().tap(*cell->downloadButton);
    EXPECT_EQ(cell->downloadButton->currentTitle(), "正在下载");
    EXPECT_FALSE(cell->downloadButton->isEnabled());
    EXPECT_FALSE(cell->progressView->isHidden());
    // Waits until the request has reached the gate. From here the download is certain to be
    // running and cannot finish before the gate opens.
    gate.waitEntered();

    leave(*screen);
    for (const char* name : kRefreshes)
        EXPECT_EQ(posted[name], 1) << name;
    // The manager outlives the screen, so leaving must clear the delegate; otherwise progress of
    // the running download would go to a screen that the next line lets go.
    EXPECT_EQ(FestivalDownloadManager::defaultManager().fileDownloadDelegate(), nullptr);
    screen.reset();

    screen = open();
    ASSERT_TRUE(screen);
    cell = row(*screen, "港澳节日");
    ASSERT_TRUE(cell);
    // This screen is new and did not start the download, so its row can know of it only through
    // the manager.
    EXPECT_EQ(cell->downloadButton->currentTitle(), "正在下载");
    EXPECT_FALSE(cell->downloadButton->isEnabled());
    EXPECT_FALSE(cell->progressView->isHidden());
    EXPECT_EQ(row(*screen, "台湾节日")->downloadButton->currentTitle(), "下载");

    FestivalDownloadManager& manager = FestivalDownloadManager::defaultManager();
    ASSERT_EQ(manager.allDownloads().size(), 1u);
    auto download = manager.allDownloads().front();
    // Progress is fed in by hand, because the held reply brings none. The bar scales it by 0.9:
    // half of the download shows as 0.45, and a full one as 0.9, with the last tenth left for
    // installing.
    manager.downloaderDownloadProgress(*download, 0.5f);
    EXPECT_FLOAT_EQ(cell->progressView->progress(), 0.45f);

    // Put in the screen's place as delegate before the gate opens, so that it cannot miss the
    // finished call.
    AfterFinished watcher(*screen, "港澳节日");
    manager.setFileDownloadDelegate(&watcher);
    gate.open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return manager.allDownloads().empty(); }, test::kHangGuard));
    EXPECT_EQ(watcher.title, "正在安装");
    EXPECT_FLOAT_EQ(watcher.progress, 0.9f);
    // The finished call queued the reload; it lists the pack as installed,
    // then the catalogue step brings back the offered ones.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return screen->installedFestivals().size() == 4 && screen->catalogueLoaded(); }, test::kHangGuard));
    skins.settle();
    // The pack was the first offer and becomes the last installed one, so the names keep their
    // order. The count of installed packs is what tells the two states apart.
    const std::vector<std::string> after { "公历节日", "农历节日", "二十四节气", "港澳节日", "台湾节日", "藏历节日", "西方节日" };
    EXPECT_EQ(names(*screen), after);
    EXPECT_EQ(screen->installedFestivals().size(), 4u);
    cell = row(*screen, "港澳节日");
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->installed);
    // Compared with the store and not with a fixed value: the test asks that box and store agree,
    // whichever way a new pack starts.
    EXPECT_EQ(cell->checkBox->isChecked(), shownInCalendar("港澳节日"));
    EXPECT_TRUE(cell->downloadButton->isHidden());
    EXPECT_TRUE(cell->deleteButton) << "a downloaded pack can be removed";
    auto installed = FestivalDataManager::festivalWithFestivalName("港澳节日");
    ASSERT_TRUE(installed);
    EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(installedFile(installed->ID)));
}

TEST_F(FestivalSettingTest, AFailedDownloadAlertsAndTheButtonReadsDownloadAgain)
{
    struct Case {
        const char* name;
        FakeReply reply;
    };
    auto html = FakeReply::text("<html>404</html>", "text/html");
    html.status = 404;
    auto dropped = FakeReply::dropped();
    // Gives the broken reply some content, so that this case is not simply an empty one.
    dropped.body = std::string(4096, 'x');
    const Case cases[] = { { "an HTML page", html }, { "a dropped connection", dropped } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the fixture's route for this pack. It is not the gated one, so the failure
        // comes without opening the gate.
        peer.route("/packs/taiwan.sqlite", c.reply);
        auto screen = open();
        ASSERT_TRUE(screen);
        auto cell = row(*screen, "台湾节日");
        ASSERT_TRUE(cell);
        skins.host().tap(*cell->downloadButton);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return alert() != nullptr; }, test::kHangGuard));
        EXPECT_EQ(alert()->message(), "下载失败，请稍后重试");
        EXPECT_EQ(cell->downloadButton->currentTitle(), "下载");
        // A failure must leave neither a registry row nor an entry among the running downloads, or
        // the next attempt would meet the remains of this one.
        EXPECT_FALSE(FestivalDataManager::festivalWithFestivalName("台湾节日"));
        EXPECT_TRUE(FestivalDownloadManager::defaultManager().allDownloads().empty());
        skins.host().tap(*skins.host().findByText("确定"));
        skins.settle();
        EXPECT_FALSE(alert());
        leave(*screen);
    }
}

// A pack that arrived whole and that the store could not take (a full
// disk, a file that can no longer be written) is said to be not stored,
// in Chinese with what to do, never as a download to try later; nothing
// of it is listed or left in the packs' folder.
TEST_F(FestivalSettingTest, APackTheStoreCannotTakeIsSaidNotToBeStored)
{
    FaultyDisk::install();
    for (const auto fault : { FaultyDisk::Fault::Full, FaultyDisk::Fault::Unwritable }) {
        SCOPED_TRACE(fault == FaultyDisk::Fault::Full ? "a full disk" : "a file that cannot be written");
        auto screen = open();
        ASSERT_TRUE(screen);
        auto cell = row(*screen, "台湾节日");
        ASSERT_TRUE(cell);
        // The folder is listed before the tap, so the later comparison finds a leftover file under
        // any name.
        const auto folder
            = NSFileManager::defaultManager().contentsOfDirectoryAtPath(FestivalDataManager::festivalPacksDirectory());
        // Armed after the screen has opened and loaded, so that the fault falls into the download
        // and storing of the pack and not into the set-up.
        FaultyDisk::arm(fault, 1);
        skins.host().tap(*cell->downloadButton);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return alert() != nullptr; }, test::kHangGuard));
        // Cleared before the checks, which read the store and the folder themselves and must not
        // meet the fault.
        FaultyDisk::clear();
        EXPECT_EQ(alert()->title(), FestivalSettingViewController::kNotInstalledTitle);
        EXPECT_EQ(alert()->message(), FestivalSettingViewController::kNotInstalledMessage);
        // Unlike the alert, the button reads the same as after a failed download, so the pack can
        // be asked for again.
        EXPECT_EQ(cell->downloadButton->currentTitle(), "下载");
        EXPECT_FALSE(FestivalDataManager::festivalWithFestivalName("台湾节日"));
        EXPECT_EQ(NSFileManager::defaultManager().contentsOfDirectoryAtPath(FestivalDataManager::festivalPacksDirectory()),
            folder);
        EXPECT_TRUE(FestivalDownloadManager::defaultManager().allDownloads().empty());
        skins.host().tap(*skins.host().findByText("确定"));
        skins.settle();
        leave(*screen);
    }
}

TEST_F(FestivalSettingTest, RemovingAPackAsksFirst)
{
    auto mine = installedPack("我的节日", "mine.sqlite");
    // Its row is the fourth (row 3), so an ID of 1003 is also that row's
    // box tag: rows are found by their pack, never by tag.
    mine->ID = 1003;
    // The id is changed in the registry as well as in the object above, and the pack file is then
    // written under the new id. All three have to agree, since a pack's file is found by its id.
    ASSERT_TRUE(DatabaseConnectionPool::defaultConnectionPool()
                    .connectToDatabase(FestivalDataManager::festivalCategoryDatabasePath())
                    ->inDatabase([](SqliteDatabase& db) {
                        return db.executeUpdate("update festival set ID = 1003 where name = ?", { Value("我的节日") });
                    }));
    writePackAt(installedFile(1003), { { 1, "我的节", kNewYear2013 } });
    struct Case {
        const char* name;
        const char* answer;
        bool removed;
    };
    // Cancelling comes first, because the second case removes the pack that both of them need.
    const Case cases[] = { { "取消 changes nothing", "取消", false }, { "确定 removes row and file", "确定", true } };
    auto screen = open();
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = row(*screen, "我的节日");
        ASSERT_TRUE(cell);
        ASSERT_TRUE(cell->deleteButton);
        EXPECT_EQ(cell->nameLabel->frame().origin.x, 40);
        // Off and on again: this shows that a tap on the box reaches the right pack in spite of
        // the shared number, and leaves the pack shown for the next case.
        skins.host().tap(*cell->checkBox);
        EXPECT_FALSE(shownInCalendar("我的节日"));
        skins.host().tap(*cell->checkBox);
        EXPECT_TRUE(shownInCalendar("我的节日"));
        skins.host().tap(*cell->deleteButton);
        skins.settle();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message(), "确定删除节日");
        // The screen remembers the pack while the question is open. After either answer it must be
        // back to 0, so that a later answer cannot remove a pack chosen earlier.
        EXPECT_EQ(screen->toDeleteCategory(), mine->ID);
        skins.host().tap(*skins.host().findByText(c.answer));
        // Confirming reloads the list, which includes the catalogue step; after cancelling, the
        // condition already holds and the wait ends at once.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return screen->catalogueLoaded(); }, test::kHangGuard));
        skins.settle();
        EXPECT_EQ(screen->toDeleteCategory(), 0);
        // Row, registry entry and file must go together or stay together, so all three are
        // compared with the same flag.
        EXPECT_EQ(screen->cellForFestival("我的节日") == nullptr, c.removed);
        EXPECT_EQ(FestivalDataManager::festivalWithFestivalName("我的节日") == nullptr, c.removed);
        EXPECT_EQ(NSFileManager::defaultManager().fileExistsAtPath(installedFile(1003)), !c.removed);
    }
}

TEST_F(FestivalSettingTest, ARowTapStoresItsBoxAtOnce)
{
    struct Case {
        const char* name;
        bool onBox;
    };
    const Case cases[] = { { "a tap on the row", false }, { "a tap on the box", true } };
    auto screen = open();
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pack starts as shown, so the first tap turns it off and the second on. A tap on the
        // box that was handled by both box and row would cancel itself out and fail here.
        for (bool expected : { false, true }) {
            auto cell = row(*screen, "农历节日");
            ASSERT_TRUE(cell);
            skins.host().tap(c.onBox ? static_cast<const UIView&>(*cell->checkBox) : *cell->nameLabel);
            EXPECT_EQ(cell->checkBox->isChecked(), expected);
            EXPECT_EQ(shownInCalendar("农历节日"), expected) << "stored before leaving";
        }
    }
    EXPECT_TRUE(shownInCalendar("公历节日")) << "the other rows are left alone";
}

TEST_F(FestivalSettingTest, ScreenshotsWithADownloadRunningReadInEverySkin)
{
    // Text is measured with Pango here, so that the pictures and the readability check rest on
    // real text sizes.
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    for (const auto& skin : kAllSkins) {
        SCOPED_TRACE(skin.name);
        app->setSkinIndex(skin.skin);
        auto screen = open();
        ASSERT_TRUE(screen);
        auto cell = row(*screen, "港澳节日");
        ASSERT_TRUE(cell);
        // The first skin starts the download. The gate stays shut, so it is still running when the
        // later screens open; their button is disabled and is not tapped.
        if (cell->downloadButton->isEnabled())
            skins.host().tap(*cell->downloadButton);
        gate.waitEntered();
        // Sent for each skin, because every new screen has a new bar that has not yet been told of
        // any progress.
        FestivalDownloadManager::defaultManager().downloaderDownloadProgress(
            *FestivalDownloadManager::defaultManager().allDownloads().front(), 0.5f);
        skins.settle();
        EXPECT_FALSE(writeScreenshot(skins.host(), std::string("festival_settings_") + skin.name + ".png").empty());
        // The bar, the note over the table, seven pack names, the update,
        // the running download and three offers.
        EXPECT_GE(expectAllTextReadable(skins.host(), *screen->view()), 13);
        // Leaves before the next skin is set, so that each picture shows a screen built in its own
        // skin.
        leave(*screen);
    }
    app->setSkinIndex(0);
}

}
}
