/*
 * Checks the settings screen and what opens from it: the slide-up picker, the skin chooser, the
 * alarm settings, the confirmations and the pushed screens. Most tests use a fixture with an
 * application delegate that is not launched, a navigation rooted at the settings screen, and
 * recording versions of the URL opener and the sound output. They tap real cells on a headless
 * host, move its clock to let animations finish, and read the result from the screens, the user
 * defaults or the delegate's reload flags. A fresh NSUserDefaults object is used where a value
 * must already be on disk. The last two tests launch the whole application to check the plug-in
 * entry and the hand-over to the alarm manager.
 */
#include "Library/CalendarLib/AlarmManager.h"
#include "app/DaymarkAppDelegate.h"
#include "app/StartupManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/ImageCache.h"
#include "platform/kits/OpenURL.h"
#include "platform/kits/Sound.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "shell/AlarmSettingViewController.h"
#include "shell/CommonPickerView.h"
#include "shell/NavHeaderView.h"
#include "shell/SettingsViewController.h"
#include "shell/ThemeViewController.h"
#include "tests/support/LayoutChecks.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/AnotherUser.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/support/UnderCI.h"
#include "views/ScheduleEditorScreen.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace daymark {
namespace {

using test::Rgb;
using test::rgbOf;

// A screen of another part of the program, registered by name for a case.
class StandInScreen : public UIViewController { };

// Keeps the title and address it is given and loads nothing, so the help row can be checked
// without a network.
class StandInWebPage : public UIViewController, public WebPageScreen {
public:
    void setTitleStr(const std::string& title) override { titleStr = title; }
    void setUrlStr(const std::string& url) override { urlStr = url; }
    std::string titleStr;
    std::string urlStr;
};

// The build's package, the application delegate (not launched) and a
// navigation whose root is the settings screen.
class SettingsScreens : public ::testing::Test {
protected:
    // The recording services are in the world before any screen is built, so no test opens a
    // browser, and a preview makes no sound unless a test installs the real output itself.
    SettingsScreens()
    {
        UIApplication::sharedApplication().setDelegate(app);
        World::current().setService<URLOpener>(opener);
        World::current().setService<AudioOutput>(audio);
    }
    // One call removes all observers that countPosts() added, as they are registered under this
    // fixture. The registered screens are taken out too, since the registry lives as long as the
    // process.
    ~SettingsScreens() override
    {
        NSNotificationCenter::defaultCenter().removeObserver(this);
        for (const auto& name : registered)
            ViewControllerRegistry::shared().unregisterClass(name);
    }

    // Remembers the name for the destructor. A test may take the class out earlier by itself, in
    // which case the name is unregistered a second time there.
    void registerScreen(const std::string& name, ViewControllerRegistry::Builder builder)
    {
        ViewControllerRegistry::shared().registerClass(name, std::move(builder));
        registered.push_back(name);
    }

    // Builds a new screen and a new navigation at each call and makes them the window's root, so a
    // loop can call it to start every case with nothing pushed and no state left in the old
    // screen.
    void showSettings()
    {
        settings = std::make_shared<SettingsViewController>();
        navigation = UINavigationController::initWithRootViewController(settings);
        skins.window().setRootViewController(navigation);
        skins.settle();
    }

    UIViewController* top() const { return navigation->topViewController().get(); }
    // The cast is to a reference, so a screen of another kind throws std::bad_cast here instead of
    // handing on a null pointer.
    UITableView& tableOf(UIViewController& screen) { return *dynamic_cast<UINavViewController&>(screen).navTableVw(); }

    // A table has cells just for the rows in view, so the row is scrolled to the middle and laid
    // out before it is asked for. The scroll position changes as a side effect, which matters for
    // screenshots and for counts of visible rows.
    std::shared_ptr<UITableViewCell> cellAt(UITableView& table, int row, int section = 0)
    {
        table.scrollToRowAtIndexPath(
            NSIndexPath::indexPathForRow(row, section), UITableViewScrollPosition::Middle, false);
        skins.settle();
        return table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section));
    }

    void tapRow(UITableView& table, int row, int section = 0)
    {
        auto cell = cellAt(table, row, section);
        ASSERT_TRUE(cell);
        skins.host().tap(*cell);
        skins.settle();
    }

    // Takes the last alert found, so that with several in the window the later one is returned.
    // Tests that care whether it is still up ask isVisible() as well.
    std::shared_ptr<UIAlertView> shownAlert() const
    {
        auto alerts = skins.host().findAll<UIAlertView>();
        return alerts.empty() ? nullptr : alerts.back();
    }

    // Starts counting posts of a name from zero; the count is read with posts(), as the value
    // returned here is a constant 0. The block and the map share the counter, so it stays valid
    // for whichever lives longer.
    int countPosts(const std::string& name)
    {
        auto counter = std::make_shared<int>(0);
        NSNotificationCenter::defaultCenter().addObserver(this, name, [counter](const NSNotification&) { ++*counter; });
        counters[name] = counter;
        return 0;
    }
    // map::at throws for a name that countPosts() was not called with, so a forgotten call does
    // not pass for a count of zero.
    int posts(const std::string& name) const { return *counters.at(name); }

    static std::string cellText(const std::shared_ptr<UITableViewCell>& cell)
    {
        return cell ? cell->textLabel()->text() : "";
    }

    // Mutable because const helpers such as shownAlert() need the host, which is reached through
    // it. It is declared first so that the world is there before the delegate and the services,
    // and outlives them.
    mutable test::SkinWorld skins;
    std::shared_ptr<DaymarkAppDelegate> app = std::make_shared<DaymarkAppDelegate>();
    std::shared_ptr<RecordingURLOpener> opener = std::make_shared<RecordingURLOpener>();
    std::shared_ptr<ManualAudioOutput> audio = std::make_shared<ManualAudioOutput>();
    std::shared_ptr<SettingsViewController> settings;
    std::shared_ptr<UINavigationController> navigation;
    std::vector<std::string> registered;
    std::map<std::string, std::shared_ptr<int>> counters;
};

// ---- The slide-up picker ----------------------------------------------------

class PickerOwner : public CommonPickerViewDelegate {
public:
    // Notes where the picker stands at the moment of the call, so a test can tell whether the
    // delegate was told before or after the picker began to move.
    void commonPickerViewWillDismissWithOption(CommonPickerView& picker, int option) override
    {
        options.push_back(option);
        yAtCall.push_back(picker.frame().origin.y);
    }
    std::vector<int> options;
    std::vector<CGFloat> yAtCall;
};

// The picker rests with its lower edge on the view's: in a view 460 high a picker of 260 ends at y
// = 200 and one of 460 at y = 0. Closed, it slides to y = 460, just out of sight, and leaves its
// superview.
TEST_F(SettingsScreens, ThePickerSlidesUpToTheBottomEdgeAndAwayAgain)
{
    struct Case {
        std::string name;
        CGFloat height;
        bool withDelegate;
        std::function<void(CommonPickerView&)> close;
        // What the delegate should hear: 1 for confirm, 0 for cancel or a tap on the cover, and
        // nothing where no delegate was set.
        std::vector<int> heard;
    };
    auto& host = skins.host();
    const std::vector<Case> cases {
        { "260 high, confirmed", 260, true, [](CommonPickerView& p) { p.confirmButtonWasTouchedUpInside(); }, { 1 } },
        { "260 high, cancelled", 260, true, [](CommonPickerView& p) { p.cancelButtonWasTouchedUpInside(); }, { 0 } },
        { "460 high, cover tapped", 460, true, [&](CommonPickerView&) { host.tap(CGPointMake(160, 100)); }, { 0 } },
        { "no closing delegate", 260, false, [](CommonPickerView& p) { p.confirmButtonWasTouchedUpInside(); }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
        skins.window().addSubview(screen);
        // Declared before the picker, so it is destroyed after it and the picker's pointer to its
        // delegate does not outlast the owner.
        PickerOwner owner;
        auto picker = CommonPickerView::loadFromNib(CGSizeMake(320, c.height));
        if (c.withDelegate)
            picker->setCommonPickerViewDelegate(&owner);
        picker->showOnView(screen.get());
        EXPECT_EQ(picker->superview(), screen.get());
        skins.settle();
        EXPECT_EQ(picker->frame().origin.y, 460 - c.height);
        EXPECT_EQ(picker->frame().size.height, c.height);

        c.close(*picker);
        // Checked before the clock moves, so the answer must come within the closing call itself
        // and not at the end of the slide.
        EXPECT_EQ(owner.options, c.heard);
        // The delegate hears before the picker moves.
        for (CGFloat y : owner.yAtCall)
            EXPECT_EQ(y, 460 - c.height);
        // The slide takes about 0.3 seconds: after 0.29 the picker must still be in the view, and
        // after 0.31 it must be gone.
        host.advanceClock(0.29);
        EXPECT_EQ(picker->superview(), screen.get());
        host.advanceClock(0.02);
        host.runUntilIdle();
        EXPECT_EQ(picker->superview(), nullptr);
        EXPECT_EQ(picker->frame().origin.y, 460);
        screen->removeFromSuperview();
    }
}

TEST_F(SettingsScreens, ThePickerShownOnNoViewStaysUnshown)
{
    // With no view to slide into, the call must leave the picker as it was loaded, without a
    // superview and at y = 0.
    auto picker = CommonPickerView::loadFromNib();
    picker->showOnView(nullptr);
    skins.settle();
    EXPECT_EQ(picker->superview(), nullptr);
    EXPECT_EQ(picker->frame().origin.y, 0);
}

// ---- The skin chooser -----------------------------------------------------------

TEST_F(SettingsScreens, PickingTheCurrentSkinOnlyClosesTheChooser)
{
    // Nothing is stored, so the skin is 0 and row 0 of the chooser is the current one; tapping it
    // must close the chooser without any other trace.
    showSettings();
    tapRow(tableOf(*settings), SettingsViewController::SkinRow);
    auto* chooser = dynamic_cast<ThemeViewController*>(top());
    ASSERT_NE(chooser, nullptr);
    tapRow(tableOf(*chooser), 0);
    EXPECT_EQ(top(), settings.get());
    // Asks whether the key is missing, since reading it as a number would give 0 both for no value
    // and for a stored 0.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults().objectForKey("skin_index").isMissing());
    EXPECT_EQ(app->skinIndex(), 0);
    for (bool flag :
        { app->shouldReloadThemeListView(), app->shouldReloadThemeMonthView(), app->shouldReloadThemeDayView(),
            app->shouldReloadThemeWeekView(), app->shouldReloadThemeNavView(), app->shouldReloadThemeSettingsView() })
        EXPECT_FALSE(flag);
}

TEST_F(SettingsScreens, PinkFromWhiteIsStoredRaisedAndShownOnTheSettingsScreen)
{
    showSettings();
    // Taken before the change, as the skin manager answers for the current skin and the white
    // colour can no longer be asked for afterwards.
    const Rgb whiteHeader = rgbOf(SkinManager::headerViewColor());
    tapRow(tableOf(*settings), SettingsViewController::SkinRow);
    test::writeScreenshot(skins.host(), "settings_skin_chooser.png");
    auto* chooser = dynamic_cast<ThemeViewController*>(top());
    ASSERT_NE(chooser, nullptr);
    // Row and skin index are the same number, so row 2 is the pink skin and 2 is the value stored.
    tapRow(tableOf(*chooser), 2);

    EXPECT_EQ(top(), settings.get());
    EXPECT_EQ(app->skinIndex(), 2);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("skin_index"), 2);
    // The calendar screens consume theirs when they next appear.
    EXPECT_TRUE(app->shouldReloadThemeListView());
    EXPECT_TRUE(app->shouldReloadThemeMonthView());
    EXPECT_TRUE(app->shouldReloadThemeDayView());
    EXPECT_TRUE(app->shouldReloadThemeWeekView());
    // The settings screen reappeared and took the skin at once.
    EXPECT_FALSE(app->shouldReloadThemeNavView());
    EXPECT_FALSE(app->shouldReloadThemeSettingsView());
    const Rgb pinkHeader = rgbOf(SkinManager::headerViewColor());
    EXPECT_NE(pinkHeader, whiteHeader);
    EXPECT_EQ(rgbOf(settings->headerVw()->backgroundColor()), pinkHeader);
    EXPECT_EQ(rgbOf(settings->view()->backgroundColor()), rgbOf(SkinManager::contentViewBgColor()));
    EXPECT_EQ(rgbOf(tableOf(*settings).separatorColor()), rgbOf(SkinManager::tableViewSepColor()));
    // Cell colours depend on the row, so two neighbouring rows are checked to cover both.
    for (int row : { 0, 1 })
        EXPECT_EQ(
            rgbOf(cellAt(tableOf(*settings), row)->backgroundColor()), rgbOf(SkinManager::tableViewCellBgColor(row)));

    // A restart reads the stored index back from the file.
    NSUserDefaults reread(World::current());
    EXPECT_EQ(reread.integerForKey("skin_index"), 2);
}

// A cell that is reused may still carry the mark of the row it served before. Reloading the table
// three times gives reuse a chance to happen, and each round expects one mark on the current
// skin's row and none on the others.
TEST_F(SettingsScreens, TheChooserMarksOnlyTheCurrentSkinAlsoInReusedCells)
{
    struct Case {
        int skin;
    };
    for (const auto& c : std::vector<Case> { { 0 }, { 1 }, { 2 } }) {
        SCOPED_TRACE(c.skin);
        app->setSkinIndex(c.skin);
        auto chooser = std::make_shared<ThemeViewController>();
        navigation = UINavigationController::initWithRootViewController(chooser);
        skins.window().setRootViewController(navigation);
        skins.settle();
        auto& table = tableOf(*chooser);
        for (int round = 0; round < 3; ++round) {
            table.reloadData();
            skins.settle();
            for (int row = 0; row < 3; ++row) {
                auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
                ASSERT_TRUE(cell);
                // Counts the marks among the subviews instead of looking one up by tag, because a
                // lookup stops at the first and would miss a second mark laid over it.
                int marks = 0;
                for (const auto& sub : cell->contentView()->subviews())
                    marks += sub->tag() == ThemeViewController::kCheckmarkTag;
                EXPECT_EQ(marks, row == c.skin ? 1 : 0) << "row " << row;
            }
        }
    }
}

TEST_F(SettingsScreens, TheWhiteChoosersRowsAlternate)
{
    auto chooser = std::make_shared<ThemeViewController>();
    navigation = UINavigationController::initWithRootViewController(chooser);
    skins.window().setRootViewController(navigation);
    skins.settle();
    // Rows 0 and 2 are pure white and row 1 between them is a light grey, so the skin's
    // alternation is checked by value and not against the skin manager that supplies it.
    const std::vector<Rgb> expected { { 255, 255, 255 }, { 237, 242, 243 }, { 255, 255, 255 } };
    for (int row = 0; row < 3; ++row) {
        auto cell = tableOf(*chooser).cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        ASSERT_TRUE(cell);
        EXPECT_EQ(rgbOf(cell->backgroundColor()), expected[std::size_t(row)]) << "row " << row;
        EXPECT_EQ(cell->textLabel()->text(),
            NSLocalizedString(
                std::vector<std::string> { "White default", "Coffee lounge", "Pink cute" }[std::size_t(row)], ""));
    }
}

// ---- The settings screen ---------------------------------------------------------

TEST_F(SettingsScreens, AFreshHomeShowsMondayAndTheSwitchOff)
{
    // With no stored weekday the segment stands at index 0, which is Monday, and with no stored
    // switch value the switch is off.
    showSettings();
    auto segment = std::dynamic_pointer_cast<CustomSegment>(
        cellAt(tableOf(*settings), 1)->contentView()->viewWithTag(SettingsViewController::kSegmentTag));
    auto control = std::dynamic_pointer_cast<CustomSwitch>(
        cellAt(tableOf(*settings), 2)->contentView()->viewWithTag(SettingsViewController::kSwitchTag));
    ASSERT_TRUE(segment);
    ASSERT_TRUE(control);
    EXPECT_EQ(segment->getSelectedIdx(), 0);
    EXPECT_EQ(segment->leftLbl()->text(), NSLocalizedString("Monday", ""));
    EXPECT_FALSE(control->isOn());
    test::writeScreenshot(skins.host(), "settings_white.png");
}

// The tap moves the segment from Monday to Sunday, stored as 1. The two views are told in
// different ways: the week view by a notification, the month view by a flag on the delegate.
TEST_F(SettingsScreens, SundayIsStoredAndTellsTheWeekAndMonthViews)
{
    showSettings();
    countPosts("refreshWeekView");
    auto segment = cellAt(tableOf(*settings), 1)->contentView()->viewWithTag(SettingsViewController::kSegmentTag);
    ASSERT_TRUE(segment);
    skins.host().tap(*segment);
    skins.settle();
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("first_weekday"), 1);
    EXPECT_EQ(posts("refreshWeekView"), 1);
    EXPECT_TRUE(app->shouldReloadMonthView());
}

TEST_F(SettingsScreens, TheSwitchBeforeTheListWasShownOnlyStoresTheValue)
{
    showSettings();
    // Counting begins after the screen is built, so it covers the tap and not anything posted
    // while the screen was loading.
    countPosts("refreshListView");
    auto control = std::dynamic_pointer_cast<CustomSwitch>(
        cellAt(tableOf(*settings), 2)->contentView()->viewWithTag(SettingsViewController::kSwitchTag));
    ASSERT_TRUE(control);
    skins.host().tap(*control);
    skins.settle();
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().integerForKey("listViewOnlyShowDaysHasSchedule"), 1);
    // As the list has not been shown, there is nothing to refresh: neither the notification nor
    // the flag may be raised, though the value is stored.
    EXPECT_EQ(posts("refreshListView"), 0);
    EXPECT_FALSE(app->shouldReloadListView());
}

TEST_F(SettingsScreens, ScrollingLeavesNoControlOnAnotherRow)
{
    showSettings();
    auto& table = tableOf(*settings);
    // Going from row 10 to the top and back makes the table hand its cells to other rows, and
    // ending on row 1 brings the segment's row back after it has been out of view.
    for (int row : { 10, 0, 10, 5, 1 }) {
        cellAt(table, row);
        for (const auto& cell : table.visibleCells()) {
            auto path = table.indexPathForCell(*cell);
            ASSERT_TRUE(path);
            auto& content = *cell->contentView();
            // Checks both directions at once: row 1 must have the segment and no other visible row
            // may have it. The next line asks the same of row 2 and the switch.
            EXPECT_EQ(content.viewWithTag(SettingsViewController::kSegmentTag) != nullptr, path->row == 1) << path->row;
            EXPECT_EQ(content.viewWithTag(SettingsViewController::kSwitchTag) != nullptr, path->row == 2) << path->row;
        }
    }
}

TEST_F(SettingsScreens, ConfirmationsActOnlyWhenConfirmed)
{
    struct Case {
        std::string name;
        int row;
        // Index into the alert's buttons: 0 cancels and 1 confirms, for both kinds of
        // confirmation.
        int button;
        bool cacheCleared;
        int exports;
    };
    const std::vector<Case> cases {
        { "cache, cancelled", SettingsViewController::ClearCacheRow, 0, false, 0 },
        { "cache, confirmed", SettingsViewController::ClearCacheRow, 1, true, 0 },
        { "export, cancelled", SettingsViewController::ExportRow, 0, false, 0 },
        { "export, confirmed", SettingsViewController::ExportRow, 1, false, 1 },
    };
    // No picture is fetched from here. The address just gives a path in the cache, where the test
    // writes a small file by hand.
    const std::string url = "http://127.0.0.1:1/day.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showSettings();
        const std::string cached = ImageCache::shared().diskPathForURL(url);
        NSFileManager::defaultManager().createDirectoryAtPath(stringByDeletingLastPathComponent(cached), true);
        // Four bytes, which is the size the message after clearing must name. The cancelled case
        // leaves its file behind, but the next one writes the same path again, so the count stays
        // at one picture.
        ASSERT_TRUE(writeToFile(std::string_view("\x89PNG"), cached, true));

        tapRow(tableOf(*settings), c.row);
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), c.row == SettingsViewController::ExportRow ? 6 : 5);
        // Its lines break between words ("本机", "点击" whole).
        for (const auto& fault : test::findLayoutFaults(skins.host(), *alert)) {
            // The search reports other kinds of layout fault as well; this test fails for words
            // split across lines and passes over the rest.
            if (fault.kind == test::LayoutFault::BrokenWord)
                ADD_FAILURE() << test::describe(fault.kind) << ": " << fault.detail;
        }
        skins.host().tap(*alert->buttons().at(std::size_t(c.button)));
        skins.settle();
        // The file must survive in the export cases too, which shows that the two confirmations
        // are not mixed up.
        EXPECT_EQ(NSFileManager::defaultManager().fileExistsAtPath(cached), !c.cacheCleared);
        if (c.cacheCleared) {
            // What went is said; its 确定 closes the word.
            auto told = shownAlert();
            ASSERT_TRUE(told);
            EXPECT_EQ(told->tag(), SettingsViewController::kCacheClearedAlertTag);
            EXPECT_EQ(told->message(), "已清除订阅图片缓存：1 张图片，共 4 字节");
            skins.host().tap(*told->buttons().at(0));
            skins.settle();
            EXPECT_FALSE(told->isVisible());
        }
        EXPECT_EQ(top(), settings.get());
        // The screen makes its exporter after a confirmation, so the exporter's presence shows
        // whether an export was begun.
        EXPECT_EQ(settings->exporter() ? 1 : 0, c.exports);
        if (settings->exporter()) {
            // The export runs to its hand-off before the next case.
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return settings->csvFile().has_value(); }, test::kHangGuard));
        }
    }
}

// A folder that everyone may write to but where only a file's owner may
// remove it (sticky, as /tmp is), with the folders above it passable to
// everyone, while the object lives.
class SharedFolder {
public:
    explicit SharedFolder(const std::string& path)
    {
        // Climbs from the folder towards the root and stops there, or at the first path that
        // cannot be read. A folder with mode 0755 becomes 1777, and a parent with 0700 becomes
        // 0701, which lets others pass through it without listing it.
        for (std::filesystem::path at = path; at.has_relative_path(); at = at.parent_path()) {
            struct stat info { };
            if (::stat(at.c_str(), &info) != 0)
                break;
            // The mask keeps the permission bits with set-id and sticky and drops the file type,
            // which chmod does not take.
            const mode_t mode = info.st_mode & 07777;
            const mode_t shared = at == path ? (S_ISVTX | 0777) : (mode | S_IXOTH);
            // Remembers just the folders whose mode really changed, so the destructor touches no
            // others.
            if (shared != mode && ::chmod(at.c_str(), shared) == 0)
                m_changed.emplace_back(at.string(), mode);
        }
    }
    ~SharedFolder()
    {
        for (const auto& [path, mode] : m_changed)
            ::chmod(path.c_str(), mode);
    }
    // A copy would put the old modes back when it is destroyed, while the original still counts on
    // the shared ones.
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

private:
    std::vector<std::pair<std::string, mode_t>> m_changed;
};

// The calling thread reaches files as another user while the object lives:
// its own file-system identity (setfsuid), which no other thread shares,
// and which takes away root's right to pass over files' permissions.
class FilesAsAnotherUser {
public:
    // Both calls return the identity in force before them, which is kept for the way back. They
    // report no failure, so the user id is set a second time: the answer is then the new identity
    // if the first call worked.
    FilesAsAnotherUser()
        : m_group(::setfsgid(gid_t(test::kOtherUser)))
        , m_user(::setfsuid(test::kOtherUser))
    {
        // setfsuid answers the identity it leaves: asked again, the new one.
        m_switched = ::setfsuid(test::kOtherUser) == int(test::kOtherUser);
    }
    // Identity belongs to the thread, so the object has to be destroyed on the thread that made
    // it, or the old identity would be given to the wrong one.
    ~FilesAsAnotherUser()
    {
        ::setfsuid(uid_t(m_user));
        ::setfsgid(gid_t(m_group));
    }
    FilesAsAnotherUser(const FilesAsAnotherUser&) = delete;
    FilesAsAnotherUser& operator=(const FilesAsAnotherUser&) = delete;
    bool switched() const { return m_switched; }

private:
    int m_group;
    int m_user;
    bool m_switched { false };
};

// For each set of cached files the row is tapped and confirmed, and the second alert must say what
// was removed, what could not be, or that there was nothing to clear. The cases share one cache
// folder, so each has to leave it empty.
TEST_F(SettingsScreens, ClearingTheFeedCacheSaysWhatWentOrWhyNothing)
{
    struct Case {
        std::string name;
        std::vector<std::size_t> files; // bytes of each cached picture
        std::size_t unremovable; // of the last files
        std::string said;
    };
    // The sizes follow from the file lengths: 2048 + 1024 = 3072 bytes is 3.0 KB, and 3 * 1024 *
    // 1024 / 2 = 1572864 bytes is 1.5 MB. In the fourth case the last file, of 1024 bytes, stays,
    // so 2048 bytes or 2.0 KB are reported as cleared.
    const std::vector<Case> cases {
        { "two pictures", { 2048, 1024 }, 0, "已清除订阅图片缓存：2 张图片，共 3.0 KB" },
        { "a large one", { 3 * 1024 * 1024 / 2 }, 0, "已清除订阅图片缓存：1 张图片，共 1.5 MB" },
        { "nothing cached", {}, 0, "订阅图片缓存是空的，没有需要清除的图片" },
        { "two pictures, one that cannot be removed", { 2048, 1024 }, 1,
            "有 1 张图片无法删除，请检查缓存文件夹的权限（已清除 1 张，共 2.0 KB）" },
        { "three pictures, none of which can be removed", { 10, 20, 30 }, 3,
            "有 3 张图片无法删除，请检查缓存文件夹的权限" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file that cannot be removed is one of the test's user in a
        // shared folder, cleared by another user: only root can play one.
        if (c.unremovable > 0
            && !test::canRunHere(c.name, test::canPlayAnotherUser() ? nullptr : "only root can play another user here"))
            continue;
        showSettings();
        const std::string folder
            = stringByDeletingLastPathComponent(ImageCache::shared().diskPathForURL("http://127.0.0.1:1/0.png"));
        NSFileManager::defaultManager().createDirectoryAtPath(folder, true);
        // An optional, so that the folder's old permissions can be put back in the middle of the
        // case, before the remaining files are removed.
        std::optional<SharedFolder> shared;
        if (c.unremovable > 0)
            shared.emplace(folder);
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const std::string cached = ImageCache::shared().diskPathForURL("http://127.0.0.1:1/" + std::to_string(i) + ".png");
            // The shared permissions are set on a single folder, so all the files must lie in it
            // for the case to hold.
            ASSERT_EQ(stringByDeletingLastPathComponent(cached), folder);
            ASSERT_TRUE(writeToFile(std::string_view(std::string(c.files[i], 'x')), cached, true));
            // Picks the last files as the ones to stay. With two files and one unremovable, 0 + 1
            // is less than 2, so the first file is given to the other user, while 1 + 1 reaches 2
            // and the second is kept. In the sticky folder the other user can remove just the file
            // that it owns.
            if (i + c.unremovable >= c.files.size())
                kept.push_back(cached);
            else if (shared)
                ASSERT_EQ(::chown(cached.c_str(), test::kOtherUser, test::kOtherUser), 0) << cached;
        }
        tapRow(tableOf(*settings), SettingsViewController::ClearCacheRow);
        auto confirm = shownAlert();
        ASSERT_TRUE(confirm);
        {
            // Only the tap runs under the other identity, which ends with this block. The clearing
            // therefore has to happen within the tap and on this thread for the permissions to
            // count, and the settling and screenshots below run as the test's own user again.
            std::optional<FilesAsAnotherUser> other;
            if (shared) {
                other.emplace();
                ASSERT_TRUE(other->switched()) << "this thread reaches files as another user";
            }
            skins.host().tap(*confirm->buttons().at(1));
        }
        skins.settle();
        auto told = shownAlert();
        ASSERT_TRUE(told);
        // The confirmation may still be found in the window, so the message must be shown to come
        // from another alert.
        ASSERT_NE(told, confirm);
        EXPECT_TRUE(told->isVisible());
        EXPECT_EQ(told->title(), "提示");
        EXPECT_EQ(told->message(), c.said);
        if (c.name == "two pictures")
            test::writeScreenshot(skins.host(), "settings_cache_cleared.png");
        if (c.unremovable == 1)
            test::writeScreenshot(skins.host(), "settings_cache_not_removed.png");
        skins.host().tap(*told->buttons().at(0));
        skins.settle();
        // What could not go is still there, and goes once it may.
        shared.reset();
        // These files should have survived the clearing. Removing them here empties the cache for
        // the next case, whose count would otherwise include them.
        for (const auto& file : kept) {
            EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(file));
            NSFileManager::defaultManager().removeItemAtPath(file);
        }
    }
}

TEST_F(SettingsScreens, TheRateRowOpensTheReviewPageWithTheStoredId)
{
    showSettings();
    tapRow(tableOf(*settings), SettingsViewController::RateRow);
    const std::string storeId = NSBundle::mainBundle().objectForInfoDictionaryKey("AppStoreId").stringValue();
    // An empty id would let the search below match an address that ends in "id=" with nothing
    // after it, so it is ruled out first.
    ASSERT_FALSE(storeId.empty());
    ASSERT_EQ(opener->openedURLs().size(), 1u);
    const std::string opened = opener->openedURLs().front();
    // rfind with position 0 can match at the very start and nowhere else, which makes it a test
    // for the prefix.
    EXPECT_EQ(opened.rfind("https://", 0), 0u) << "a desktop opens only the web page" << opened;
    EXPECT_NE(opened.find("/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=" + storeId),
        std::string::npos)
        << opened;
}

// Each row is tapped twice: with its class unregistered the settings screen must stay on top, and
// once the class is registered the same tap must push a screen.
TEST_F(SettingsScreens, RowsOpenTheirScreensAndNothingUnregistered)
{
    struct Case {
        std::string name;
        int row;
        std::string className;
    };
    const std::vector<Case> cases {
        { "note settings", SettingsViewController::NoteRow, "NoteSettingViewController" },
        { "password settings", SettingsViewController::PasswordRow, "PasswordSettingViewController" },
        { "about", SettingsViewController::AboutRow, "AboutViewController" },
        { "help page", SettingsViewController::HelpRow, "SimpleWebViewController" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry is the process's: a launch in an earlier case may
        // have registered the real screen.
        ViewControllerRegistry::shared().unregisterClass(c.className);
        showSettings();
        tapRow(tableOf(*settings), c.row);
        EXPECT_EQ(top(), settings.get());

        // Filled by the builder when the help row makes its page, so it stays null for the other
        // rows and selects the extra checks below.
        std::shared_ptr<StandInWebPage> page;
        registerScreen(c.className, [&]() -> std::shared_ptr<UIViewController> {
            if (c.className != "SimpleWebViewController")
                return std::make_shared<StandInScreen>();
            page = std::make_shared<StandInWebPage>();
            return page;
        });
        tapRow(tableOf(*settings), c.row);
        EXPECT_NE(top(), settings.get());
        if (page) {
            EXPECT_EQ(top(), page.get());
            EXPECT_EQ(page->titleStr, "常见问题");
            EXPECT_EQ(page->urlStr,
                "https://" + ServerHosts::shared().host(ServerHosts::subscription) + "/subscribe/ios_help.html");
        }
        // The builder holds a reference to this pass's page pointer, so it has to leave the
        // registry before the pass ends.
        ViewControllerRegistry::shared().unregisterClass(c.className);
    }
}

TEST_F(SettingsScreens, EachSkinShowsTheSettingsScreenInItsColours)
{
    for (int skin : { 0, 1, 2 }) {
        SCOPED_TRACE(skin);
        app->setSkinIndex(skin);
        showSettings();
        // Reading row 1 scrolls the table, which is why row 0 is asked for again before the
        // picture is taken.
        EXPECT_EQ(rgbOf(cellAt(tableOf(*settings), 1)->backgroundColor()), rgbOf(SkinManager::tableViewCellBgColor(1)));
        EXPECT_EQ(rgbOf(settings->headerVw()->backgroundColor()), rgbOf(SkinManager::headerViewColor()));
        cellAt(tableOf(*settings), 0);
        test::writeScreenshot(skins.host(), "settings_skin" + std::to_string(skin) + ".png");
    }
}

// The settings screen from its first row to its last, the skin chooser and
// the alarm settings: every text reads in each skin.
TEST_F(SettingsScreens, EveryTextReadsInEachSkin)
{
    // Text is measured by Pango here, so that the readability checks work on the extent that real
    // fonts give.
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        app->setSkinIndex(skin.skin);
        showSettings();
        auto& table = tableOf(*settings);
        // The list does not fit in one view, so it is measured at the top and again after
        // scrolling to the cache row. Rows seen both times are counted twice, which is why the sum
        // is compared with a lower bound.
        int measured = test::expectAllTextReadable(skins.host(), *settings->view());
        cellAt(table, SettingsViewController::ClearCacheRow);
        measured += test::expectAllTextReadable(skins.host(), *settings->view());
        // Rows 0 to ClearCacheRow make ClearCacheRow + 1 texts, and the title is one more.
        EXPECT_GE(measured, SettingsViewController::ClearCacheRow + 2) << "every row and the title";
        test::writeScreenshot(skins.host(), std::string("settings_readable_") + skin.name + ".png");

        tapRow(table, SettingsViewController::SkinRow);
        auto* chooser = dynamic_cast<ThemeViewController*>(top());
        ASSERT_NE(chooser, nullptr);
        EXPECT_GE(test::expectAllTextReadable(skins.host(), *chooser->view()), 4) << "three skins and the title";
        test::writeScreenshot(skins.host(), std::string("skin_chooser_") + skin.name + ".png");
        // Back to the settings screen without an animation, so that its table is on top again for
        // the tap on the alarm row.
        navigation->popViewControllerAnimated(false);
        skins.settle();

        tapRow(table, SettingsViewController::AlarmRow);
        auto* alarms = dynamic_cast<AlarmSettingViewController*>(top());
        ASSERT_NE(alarms, nullptr);
        EXPECT_GE(test::expectAllTextReadable(skins.host(), *alarms->view()), 5) << "the time, ringtones and the title";
        test::writeScreenshot(skins.host(), std::string("alarm_settings_") + skin.name + ".png");
    }
}

// ---- Alarm settings ----------------------------------------------------------------

class AlarmSettings : public SettingsScreens {
protected:
    // Opens the screen through its row, as a user would, and then replaces the hook that hands the
    // alarm time on with one that records the seconds. Nothing reaches an alarm manager in these
    // tests; the hand-over to the real one is tested in the launched application.
    AlarmSettingViewController& open()
    {
        showSettings();
        tapRow(tableOf(*settings), SettingsViewController::AlarmRow);
        auto* screen = dynamic_cast<AlarmSettingViewController*>(top());
        EXPECT_NE(screen, nullptr);
        screen->applyAlarmSettings = [this](std::int32_t seconds) { applied.push_back(seconds); };
        return *screen;
    }
    // Goes through the back button, so that whatever the screen does on leaving is done before the
    // stored values are checked again.
    void leave(AlarmSettingViewController& screen)
    {
        skins.host().tap(*screen.headerVw()->backBtn());
        skins.settle();
        EXPECT_EQ(top(), settings.get());
    }
    std::string timeRow(AlarmSettingViewController& screen) { return cellText(cellAt(tableOf(screen), 0, 0)); }
    // Gives the marked row, -1 if none is marked, or 100 if more than one is. With marks on rows 2
    // and 5 the value goes from -1 to 2 and then to 100, which equals no row a test expects.
    int checkedRingtone(AlarmSettingViewController& screen)
    {
        int checked = -1;
        for (int row = 0; row < 7; ++row) {
            auto cell = cellAt(tableOf(screen), row, 1);
            if (cell && cell->contentView()->viewWithTag(AlarmSettingViewController::kCheckmarkTag))
                checked = checked == -1 ? row : 100;
        }
        return checked;
    }
    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    // Times handed on by the screen, in seconds after midnight and in the order they came. It
    // belongs to the fixture, so a test with several cases has to clear it between them.
    std::vector<std::int32_t> applied;
};

TEST_F(AlarmSettings, NothingStoredShowsTheDefaultsAndLeavingWritesNothing)
{
    auto& screen = open();
    EXPECT_EQ(timeRow(screen), "全天提醒时间: 09:00");
    EXPECT_EQ(checkedRingtone(screen), 0);
    EXPECT_EQ(cellText(cellAt(tableOf(screen), 0, 1)), NSLocalizedString("Default ringtone", ""));
    leave(screen);
    // Showing a default must not turn it into a stored value, so the keys are checked for being
    // missing and not for their defaults.
    EXPECT_TRUE(defaults().objectForKey("sound_index").isMissing());
    EXPECT_TRUE(defaults().objectForKey("all-day-event-alarm-time").isMissing());
    EXPECT_TRUE(applied.empty());
}

TEST_F(AlarmSettings, AStoredRingtoneOutsideTheTableIsRewrittenAsTheDefault)
{
    // The table has rows 0 to 6, so 7 is the first index past its end; 9 lies further out and -1
    // before its start.
    for (int stored : { 9, -1, 7 }) {
        SCOPED_TRACE(stored);
        defaults().setInteger(stored, "sound_index");
        auto& screen = open();
        // Checked while the screen is still open: the bad value is rewritten on opening and does
        // not wait for the user to leave.
        EXPECT_EQ(defaults().integerForKey("sound_index"), 0);
        EXPECT_EQ(checkedRingtone(screen), 0);
    }
}

TEST_F(AlarmSettings, TheChosenTimeIsShownAndStoredAsItIsChosen)
{
    struct Case {
        std::string name;
        std::optional<std::string> stored;
        bool confirm;
        std::string shown;
        std::optional<std::string> storedAfter;
        std::vector<std::int32_t> applied;
        std::pair<int, int> preselected;
    };
    // 07:05 is handed on as 7 * 3600 + 5 * 60 = 25500 seconds. With nothing stored the wheels
    // start at 9 and 0, the default time, and with 10:30 stored they start at 10 and 30.
    const std::vector<Case> cases {
        { "confirmed 07:05", std::nullopt, true, "全天提醒时间: 07:05", "07:05", { 25500 }, { 9, 0 } },
        { "cancelled", "10:30", false, "全天提醒时间: 10:30", "10:30", {}, { 10, 30 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        applied.clear();
        defaults().removeObjectForKey("all-day-event-alarm-time");
        if (c.stored)
            defaults().setObject(Value(*c.stored), "all-day-event-alarm-time");
        auto& screen = open();
        tapRow(tableOf(screen), 0, 0);
        auto picker = screen.picker();
        ASSERT_TRUE(picker);
        auto wheel = picker->pickerView();
        EXPECT_EQ(wheel->tag(), AlarmSettingViewController::kPickerTag);
        EXPECT_EQ(wheel->numberOfRowsInComponent(0), 24);
        EXPECT_EQ(wheel->numberOfRowsInComponent(1), 60);
        // A minute below ten is written with a leading zero, so row 5 of the second wheel reads
        // "05".
        EXPECT_EQ(screen.pickerViewTitleForRowForComponent(*wheel, 5, 1), "05");
        EXPECT_EQ(picker->descriptionLabel()->title(), "设置全天默认提醒时间");
        EXPECT_EQ(std::make_pair(wheel->selectedRowInComponent(0), wheel->selectedRowInComponent(1)), c.preselected);
        if (c.name == "confirmed 07:05")
            test::writeScreenshot(skins.host(), "alarm_settings_picker.png");
        // The wheels are moved in the cancelled case too, so that the unchanged 10:30 afterwards
        // shows that cancelling drops the choice.
        wheel->selectRow(7, 0, false);
        wheel->selectRow(5, 1, false);
        c.confirm ? picker->confirmButtonWasTouchedUpInside() : picker->cancelButtonWasTouchedUpInside();
        skins.settle();
        EXPECT_EQ(timeRow(screen), c.shown);
        // On disk before the screen is left: the window may close first.
        EXPECT_EQ(NSUserDefaults(World::current()).stringForKey("all-day-event-alarm-time"), c.storedAfter);
        EXPECT_EQ(applied, c.applied);
        leave(screen);
        EXPECT_EQ(defaults().stringForKey("all-day-event-alarm-time"), c.storedAfter);
        EXPECT_EQ(applied, c.applied) << "leaving stores nothing more";
    }
}

TEST_F(AlarmSettings, OnlyARingtoneChosenStoresItsIndexAndNoTime)
{
    auto& screen = open();
    tapRow(tableOf(screen), 3, 1);
    EXPECT_EQ(checkedRingtone(screen), 3);
    // A new defaults object reads the file, so the value is found there only if it was written
    // when the row was tapped, and not merely kept in memory.
    EXPECT_EQ(NSUserDefaults(World::current()).integerForKey("sound_index"), 3) << "on disk as it is chosen";
    leave(screen);
    EXPECT_EQ(defaults().integerForKey("sound_index"), 3);
    EXPECT_TRUE(defaults().objectForKey("all-day-event-alarm-time").isMissing());
    // Choosing a ringtone also hands the time on, since alarms have to be set again with the new
    // sound. As none is stored, it is the default: 9 * 3600 = 32400 seconds, applied without being
    // written down.
    EXPECT_EQ(applied, std::vector<std::int32_t> { 32400 });
}

TEST_F(AlarmSettings, APreviewStopsThePlayingOneAndTheDefaultPlaysNothing)
{
    auto& screen = open();
    tapRow(tableOf(screen), 1, 1);
    // The test keeps its own pointer to each player, so it can still ask the first one whether it
    // has stopped after the screen has moved on to the second.
    auto first = screen.avPlayer();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isPlaying());
    EXPECT_EQ(audio->playingCount(), 1u);

    tapRow(tableOf(screen), 2, 1);
    auto second = screen.avPlayer();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->isPlaying());
    EXPECT_TRUE(second->isPlaying());
    EXPECT_EQ(audio->playingCount(), 1u);

    // Row 0 is the default ringtone, which has no preview: choosing it must stop the sound that is
    // playing and start none.
    tapRow(tableOf(screen), 0, 1);
    EXPECT_FALSE(second->isPlaying());
    EXPECT_EQ(audio->playingCount(), 0u);
}

// The preview through the program's own sound output and SDL, whose
// driver the case names: none there, or the disk driver, which plays
// into a file fast.
TEST_F(AlarmSettings, APreviewSaysWhenNothingCanPlayItAndLeavesNoSoundThreadsWhenItEnds)
{
    // Takes the place of the fixture's manual output for this test, so that the preview runs
    // through SDL and its threads.
    auto output = std::make_shared<AudioOutput>(World::current());
    World::current().setService<AudioOutput>(output);
    // The threads of SDL's sound devices (SDL names each after its device);
    // the disk driver has no other.
    const auto soundThreads = [] {
        // Linux lists each thread of a process under /proc/self/task with its name in comm. A
        // thread may end between the listing and the reading; its file then cannot be read and it
        // is not counted. Comparing the beginning is enough, as the rest of the name differs
        // between devices.
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name.rfind("SDLAudio", 0) == 0)
                ++count;
        }
        return count;
    };
    {
        SCOPED_TRACE("no sound device");
        // SDL knows no driver of this name, so opening the sound fails on any machine, with or
        // without a sound card. The variable holds for this block only.
        test::ScopedEnvironmentVariable driver("SDL_AUDIODRIVER", "daymark-no-such-driver");
        auto& screen = open();
        tapRow(tableOf(screen), 2, 1);
        EXPECT_EQ(checkedRingtone(screen), 2) << "the choice stays made";
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->message(), "没有可用的声音设备，无法试听铃声");
        EXPECT_FALSE(output->isRunning());
        test::writeScreenshot(skins.host(), "alarm_settings_no_sound.png");
        // Closed without an animation, so that the alert no longer covers the back button that
        // leave() taps.
        alert->dismissWithClickedButtonIndex(0, false);
        skins.settle();
        leave(screen);
    }
    {
        SCOPED_TRACE("a preview played to its end");
        test::ScopedEnvironmentVariable driver("SDL_AUDIODRIVER", "disk");
        // The disk driver writes the samples to a file in the world's temporary folder. The delay
        // of 1 set below replaces the real length of each buffer, so the ringtone ends long before
        // its playing time.
        test::ScopedEnvironmentVariable file("SDL_DISKAUDIOFILE", World::current().temporaryPath() + "/preview.raw");
        test::ScopedEnvironmentVariable delay("SDL_DISKAUDIODELAY", "1");
        auto& screen = open();
        // Shows that the failed attempt above left no thread behind, and gives the count below a
        // known start.
        ASSERT_EQ(soundThreads(), 0);
        tapRow(tableOf(screen), 1, 1);
        auto player = screen.avPlayer();
        ASSERT_TRUE(player);
        // shownAlert() gives null when there is none, so the pointer is tested before the alert is
        // asked whether it is visible.
        EXPECT_FALSE(shownAlert() && shownAlert()->isVisible());
        // The disk driver's thread plays it out on its own; the device
        // stays open until the main loop sees the end.
        ASSERT_TRUE(player->waitUntilDone(60)) << "played to its end";
        EXPECT_FALSE(player->isPlaying());
        // The device stays open, and its thread with it, until the main
        // loop runs; but one read of the process's task list, made while
        // other threads start and end, can miss a task: it is read again
        // until it shows the device's thread.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kHangGuard);
        // The wait just yields and does not run the main loop, as that could close the device and
        // end the very thread being looked for. The time limit keeps a missing thread from hanging
        // the test.
        while (soundThreads() != 1 && std::chrono::steady_clock::now() < guard)
            std::this_thread::yield();
        EXPECT_EQ(soundThreads(), 1) << "the device's thread";
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            // The host's clock stands still unless it is moved, so each turn of the wait moves it
            // a quarter second to let timers on the main loop fall due.
            skins.host().advanceClock(0.25);
            return output->openDevices().empty();
        }, test::kHangGuard)) << "the device closes soon after the end";
        EXPECT_FALSE(output->isRunning()) << "SDL's audio is shut down";
        // A joined thread leaves the process's list a moment after.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return soundThreads() == 0; }, test::kHangGuard))
            << "the device's thread has ended";
        leave(screen);
    }
}

// ---- Reached from the application ----------------------------------------------------

class SettingsInTheApp : public test::LaunchedAppTest { };

// Goes by the plug-in's id and not by a menu row, so it checks that the id leads to a plug-in
// which pushes the settings screen on the navigation it is given.
TEST_F(SettingsInTheApp, TheSettingsPlugInOpensTheScreen)
{
    auto plugins = PluginManager::defaultManager().getPluginsFromIds({ "settings" });
    ASSERT_EQ(plugins.size(), 1u);
    plugins.front()->openPluginWithParams({}, app().navigationController().get());
    host().advanceClock(1);
    host().runUntilIdle();
    EXPECT_NE(dynamic_cast<SettingsViewController*>(app().navigationController()->topViewController().get()), nullptr);
}

TEST_F(SettingsInTheApp, LeavingTheAlarmSettingsHandsTheNewTimeToTheAlarmManager)
{
    // The alarm screen is pushed directly and its hook left as it is, so the time takes the real
    // way to the alarm manager. Here the change is followed from the wheel to both the manager and
    // the stored value.
    auto navigation = app().navigationController();
    navigation->pushViewController(std::make_shared<AlarmSettingViewController>(), false);
    host().advanceClock(1);
    host().runUntilIdle();
    auto* screen = dynamic_cast<AlarmSettingViewController*>(navigation->topViewController().get());
    ASSERT_NE(screen, nullptr);
    AlarmManager& alarms = AlarmManager::getDefaultManager();
    // The starting value is the default 09:00, or 32400 seconds, so the 25500 found at the end
    // must come from the choice made here.
    EXPECT_EQ(alarms.allDayEventAlarm(), 32400);

    screen->tableViewDidSelectRowAtIndexPath(*screen->navTableVw(), NSIndexPath::indexPathForRow(0, 0));
    auto picker = screen->picker();
    ASSERT_TRUE(picker);
    picker->pickerView()->selectRow(7, 0, false);
    picker->pickerView()->selectRow(5, 1, false);
    picker->confirmButtonWasTouchedUpInside();
    // Gives the picker time to slide away before the back button is tapped, since while it is up
    // its cover could take the tap.
    host().advanceClock(1);
    host().tap(*screen->headerVw()->backBtn());
    host().advanceClock(1);
    host().runUntilIdle();
    EXPECT_EQ(alarms.allDayEventAlarm(), 25500);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("all-day-event-alarm-time"), "07:05");
    EXPECT_EQ(dynamic_cast<AlarmSettingViewController*>(navigation->topViewController().get()), nullptr);
}

}
}
