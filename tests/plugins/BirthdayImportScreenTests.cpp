/*
 * Walks the import of birthdays from the address book through its screens: the source menu, the
 * checklist of candidates, the settings and the result. The book is read on a worker thread whose
 * finish comes back to the main run loop, so the helpers pump that loop, join the workers and
 * settle the screen before a test looks at it. Candidates already stored under the same name and
 * date of birth are left out; the marked ones go on to the settings screen, which writes them and
 * tells the rest of the app to refresh. Tests follow the navigation stack from screen to screen
 * and compare the store, the notifications and the refresh count with what the user chose.
 */
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/AddressBook.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/birthday/BirthdayDataManager.h"
#include "plugins/birthday/BirthdayImportListTableViewCell.h"
#include "plugins/birthday/BirthdayImportListViewController.h"
#include "plugins/birthday/BirthdayImportSettingViewController.h"
#include "plugins/birthday/BirthdayImportSucceedViewController.h"
#include "plugins/birthday/BirthdayImportViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "shell/NavHeaderView.h"
#include "shell/UISyncAlertView.h"
#include "tests/plugins/BirthdayTestDates.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daymark {
namespace {

using namespace test;

// 2013-03-10 10:00 in Beijing.
constexpr double kMarch10th2013 = 1362880800.0;

// The address book, held at its first read while a test looks at the
// screen behind the worker.
class HeldContacts final : public ContactsSource {
public:
    // Called by the import's worker. With a gate set the call waits there until the test opens it;
    // with none the book is returned at once.
    std::vector<std::shared_ptr<ABPerson>> people() const override
    {
        if (gate)
            gate->pass();
        return book;
    }
    std::vector<std::shared_ptr<ABPerson>> book;
    // Not owned: the gate has to outlive any read that passes through it. Set before the import is
    // started, so that the worker sees it.
    Gate* gate { nullptr };
};

std::shared_ptr<ABPerson> person(const char* last, const char* first, const char* organization,
    std::optional<NSDate> birthday)
{
    auto one = std::make_shared<ABPerson>();
    one->lastName = last;
    one->firstName = first;
    one->organization = organization;
    // May be empty, which makes a contact the import has nothing to take from.
    one->birthday = birthday;
    return one;
}

// One definition for the contact and the stored birthday, so that the two cannot drift apart and
// break the matching.
NSDate liLeiBorn() { return solarDay(1985, 4, 12); }

// The import screens over a stand-in birthday list screen, in a world whose
// address book holds 李雷 (born on a stored birthday's day, at 08:00),
// 韩梅梅, a card with only the organisation ACME, and one without a
// birthday. The application delegate is the app's own, for its progress
// alert and its plug-in refreshes.
class BirthdayImportScreens : public ::testing::Test {
protected:
    BirthdayImportScreens()
    {
        // Installed before the screens are made, as they reach the progress alert and the
        // refreshes through the application's delegate.
        UIApplication::sharedApplication().setDelegate(app);
        // Two birthdays stand at 08:00 and one at midnight, so matching with stored days has to
        // ignore the time of day.
        contacts->book = {
            person("李", "雷", "", liLeiBorn().dateByAddingTimeInterval(8 * 3600.0)),
            person("韩", "梅梅", "", solarDay(1986, 7, 1).dateByAddingTimeInterval(8 * 3600.0)),
            person("", "", "ACME", solarDay(1990, 9, 9)),
            person("王", "五", "", std::nullopt),
        };
        // Replaces the world's address book before any import can ask for it.
        World::current().setService<ContactsSource>(contacts);
        // The list screen is the root and the menu lies above it, so the stack has 1 entry at the
        // list and 2 at the menu.
        navigation = UINavigationController::initWithRootViewController(listScreen);
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        menu = std::make_shared<BirthdayImportViewController>();
        navigation->pushViewController(menu, false);
        skins.settle();
        // Counts the refresh messages. The observer is registered under this fixture's address,
        // which the destructor uses to remove it.
        NSNotificationCenter::defaultCenter().addObserver(
            this, "refreshMonthViewPlugins", [this](const NSNotification&) { ++refreshes; });
    }
    ~BirthdayImportScreens() override
    {
        // Workers are joined before anything is taken down, so none runs on into a fixture that is
        // being destroyed. The observer goes next, because its block holds a bare pointer to this
        // object.
        joinTrackedThreads();
        NSNotificationCenter::defaultCenter().removeObserver(this);
        UIApplication::sharedApplication().setDelegate(nullptr);
    }

    PluginDataManager& manager() { return PluginDataManager::defaultManager(); }
    void store(const char* name, NSDate born)
    {
        auto birthday = birthdayOn(born);
        birthday->name = name;
        // A failed ASSERT leaves just this helper, not the test that called it; the name in the
        // message tells which birthday was refused.
        ASSERT_TRUE(manager().createBirthday(*birthday)) << name;
    }
    void tap(const UIView& view)
    {
        skins.host().tap(view);
        skins.settle();
    }
    UIViewController* top() const { return navigation->topViewController().get(); }
    template<class Screen>
    std::shared_ptr<Screen> topAs() const
    {
        // Null when another kind of screen is on top, so a check of the result also checks where
        // the navigation has arrived.
        return std::dynamic_pointer_cast<Screen>(navigation->topViewController());
    }
    // Row 0, waited for until the worker's finish has reached the screen.
    std::shared_ptr<BirthdayImportListViewController> importFromContacts()
    {
        tap(*menu->rowButton(0));
        // Pumps the main loop until the import has ended, with a time limit so that a stuck worker
        // fails the test instead of hanging it.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return !menu->isImporting(); }, test::kHangGuard));
        joinTrackedThreads();
        skins.settle();
        // Null when the import ends without a checklist, as when there is nothing new to offer and
        // the menu stays.
        return topAs<BirthdayImportListViewController>();
    }
    static std::vector<std::string> namesIn(UITableView& table)
    {
        std::vector<std::string> names;
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            // Asks the data source for each row instead of taking the visible cells, so rows
            // outside the screen are listed too. A question mark stands for a row of another cell
            // type or without a birthday, and an unnamed birthday gives an empty text.
            auto cell = std::dynamic_pointer_cast<BirthdayImportListTableViewCell>(
                table.dataSource()->tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(row, 0)));
            names.push_back(cell && cell->birthDay() ? cell->birthDay()->name.value_or("") : "?");
        }
        return names;
    }
    // The row's own label, not the button's title.
    static std::shared_ptr<UILabel> labelIn(const UIButton& button)
    {
        for (const auto& child : button.subviews()) {
            auto label = std::dynamic_pointer_cast<UILabel>(child);
            // A button's title label is a label among its subviews as well, so it is told apart by
            // identity.
            if (label && label != button.titleLabel())
                return label;
        }
        return nullptr;
    }
    // The row of that name that the table shows.
    static std::shared_ptr<BirthdayImportListTableViewCell> shownCell(UITableView& table, const std::string& name)
    {
        // Limited to cells on screen, since these are the ones that can be tapped. Null if the
        // name is scrolled away or filtered out.
        for (const auto& visible : table.visibleCells()) {
            auto cell = std::dynamic_pointer_cast<BirthdayImportListTableViewCell>(visible);
            if (cell && cell->birthDay() && cell->birthDay()->name == name)
                return cell;
        }
        return nullptr;
    }
    std::shared_ptr<UIAlertView> shownAlert(const std::string& message)
    {
        for (const auto& alert : skins.host().findAll<UIAlertView>()) {
            // Both the visibility and the exact message must match, so an alert about something
            // else does not count.
            if (HeadlessHost::isVisible(*alert) && alert->message() == message)
                return alert;
        }
        return nullptr;
    }
    void search(BirthdayImportListViewController& checklist, const std::string& text)
    {
        // Typing names no target, so the search bar is tapped first to take the input.
        tap(*checklist.searchBar());
        skins.host().type(text);
        skins.settle();
    }
    // 李雷 stored; the checklist, both others marked, on to the settings
    // screen.
    std::shared_ptr<BirthdayImportSettingViewController> markAllAndGoOn()
    {
        // Stored before the import, which drops this contact from the checklist; select all then
        // marks exactly two, 韩梅梅 and ACME.
        store("李雷", liLeiBorn());
        auto checklist = importFromContacts();
        // EXPECT with an explicit return, because gtest's ASSERT macros can be used only in
        // functions that return void.
        EXPECT_TRUE(checklist);
        if (!checklist)
            return nullptr;
        tap(*checklist->selectAllButton());
        tap(*checklist->saveButton());
        return topAs<BirthdayImportSettingViewController>();
    }

    // Declared first, so it is built before the other members and destroyed after them; the
    // delegate and the screens live inside this world.
    SkinWorld skins { {}, kMarch10th2013 };
    std::shared_ptr<DaymarkAppDelegate> app = std::make_shared<DaymarkAppDelegate>();
    std::shared_ptr<HeldContacts> contacts = std::make_shared<HeldContacts>();
    std::shared_ptr<UIViewController> listScreen = std::make_shared<UIViewController>();
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<BirthdayImportViewController> menu;
    int refreshes { 0 };
};

TEST_F(BirthdayImportScreens, MenuRowsAndTheProgressAlertWhileTheBookIsRead)
{
    ASSERT_TRUE(menu->headerVw());
    EXPECT_EQ(menu->headerVw()->titleLbl()->text(), "导入方式");
    // Four rows of 45 points each.
    EXPECT_EQ(menu->navTableVw()->frame().size.height, 180);
    const char* const labels[] = { "从通讯录导入", "从日历导入", "从人人网导入", "从新浪微博导入" };
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(menu->rowButton(row));
        EXPECT_EQ(menu->rowButton(row)->frame().size.height, 45);
        auto label = labelIn(*menu->rowButton(row));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), labels[row]);
    }

    Gate gate;
    // Set before the tap, or the worker might read the book and finish before the alert can be
    // looked at.
    contacts->gate = &gate;
    tap(*menu->rowButton(0));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return app->progressAlertView() != nullptr; }, test::kHangGuard));
    skins.settle();
    // Waits until the worker really is inside the read. From here until the gate opens the import
    // cannot end, so the checks below see it in progress.
    gate.waitEntered();
    EXPECT_EQ(app->progressAlertView()->progressMessage()->text(), "正在导入");
    EXPECT_TRUE(HeadlessHost::isVisible(*app->progressAlertView()));
    EXPECT_TRUE(menu->isImporting());
    gate.open();
    // The worker can go on now, and its finish needs the main loop running to clear the importing
    // state.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !menu->isImporting(); }, test::kHangGuard));
    skins.settle();
    EXPECT_FALSE(app->progressAlertView());
    EXPECT_TRUE(topAs<BirthdayImportListViewController>());
}

TEST_F(BirthdayImportScreens, StoredBirthdaysHideTheirContactsByNameAndDateOfBirth)
{
    struct Case {
        const char* name;
        const char* storedName;
        NSDate storedBorn;
        const char* storedType;
        std::vector<std::string> offered;
    };
    // A stored birthday hides a contact when the name matches exactly and the date of birth is the
    // same day, year included. The calendar type plays no part, so the lunar one hides 李雷 too. A
    // blank in the name or its spelling in letters makes it a different name.
    const Case cases[] = {
        // The stored day is a local midnight, the contact's birthday 08:00.
        { "the same name on the same day", "李雷", liLeiBorn(), "S", { "韩梅梅", "ACME" } },
        { "a lunar birthday of the same name and date", "李雷", liLeiBorn(), "L", { "韩梅梅", "ACME" } },
        { "the same name and day in another year", "李雷", solarDay(1970, 4, 12), "S", { "李雷", "韩梅梅", "ACME" } },
        { "the same name on another day", "李雷", solarDay(1985, 4, 13), "S", { "李雷", "韩梅梅", "ACME" } },
        { "a blank inside the name", "李 雷", liLeiBorn(), "S", { "李雷", "韩梅梅", "ACME" } },
        { "the name in letters", "lilei", liLeiBorn(), "S", { "李雷", "韩梅梅", "ACME" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before stored, which would otherwise hide a contact here as well.
        manager().deleteAllBirthday();
        auto birthday = birthdayOn(c.storedBorn, c.storedType);
        birthday->name = c.storedName;
        ASSERT_TRUE(manager().createBirthday(*birthday)) << c.name;
        auto checklist = importFromContacts();
        ASSERT_TRUE(checklist);
        // Candidates keep the order of the address book. 王五 is missing from each expected list
        // because the card has no birthday.
        EXPECT_EQ(namesIn(*checklist->navTableVw()), c.offered);
        EXPECT_EQ(checklist->countLabel()->text(), std::to_string(c.offered.size()));
        EXPECT_TRUE(skins.host().findByText("共找到"));
        EXPECT_TRUE(skins.host().findByText("个生日"));
        tap(*checklist->headerVw()->backBtn());
        // Asserted, since the next pass starts by tapping a row of the menu.
        ASSERT_EQ(top(), menu.get());
    }
}

TEST_F(BirthdayImportScreens, NothingNewWarnsAndTheMenuStays)
{
    store("李雷", liLeiBorn());
    store("韩梅梅", solarDay(1986, 7, 1));
    // A card without a personal name goes by its organisation, so this is the name that hides it.
    // With all three dated contacts stored nothing is left to offer.
    store("ACME", solarDay(1990, 9, 9));
    importFromContacts();
    EXPECT_EQ(top(), menu.get());
    auto alert = shownAlert("没有需要导入的数据");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_TRUE(skins.host().findByText("确定"));
}

TEST_F(BirthdayImportScreens, OtherSourcesOpenAnEmptyChecklist)
{
    // Rows 1 to 3 open the checklist directly, without a read of the contacts to wait for, and it
    // has no rows although the address book has entries.
    for (int row = 1; row < 4; ++row) {
        SCOPED_TRACE(row);
        tap(*menu->rowButton(row));
        auto checklist = topAs<BirthdayImportListViewController>();
        ASSERT_TRUE(checklist);
        EXPECT_EQ(checklist->navTableVw()->numberOfRowsInSection(0), 0);
        EXPECT_EQ(checklist->countLabel()->text(), "0");
        tap(*checklist->headerVw()->backBtn());
        ASSERT_EQ(top(), menu.get());
    }
}

TEST_F(BirthdayImportScreens, MarksMadeInTheSearchShowInTheList)
{
    auto checklist = importFromContacts();
    ASSERT_TRUE(checklist);
    auto& display = checklist->searchDisplayController();
    // The section header has no height until the first search. After one it takes 20 points and
    // keeps them once the search is closed, as checked further down.
    EXPECT_EQ(checklist->tableViewHeightForHeaderInSection(*checklist->navTableVw(), 0), 0) << "before any search";

    search(*checklist, "韩");
    auto results = display.searchResultsTableView();
    ASSERT_TRUE(HeadlessHost::isVisible(*results));
    EXPECT_EQ(namesIn(*results), std::vector<std::string> { "韩梅梅" });
    auto found = shownCell(*results, "韩梅梅");
    ASSERT_TRUE(found);
    // The results and the list use different reuse identifiers, so the two tables show separate
    // cells for one birthday.
    EXPECT_EQ(found->reuseIdentifier(), "Search Contacts Cell");
    tap(*found->checkButton());
    EXPECT_EQ(found->checkButton()->tag(), 1);

    // Ends the search and brings the full list back.
    tap(*skins.host().findByText("取消"));
    EXPECT_FALSE(display.isActive());
    auto marked = shownCell(*checklist->navTableVw(), "韩梅梅");
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->reuseIdentifier(), "birthday Cell");
    // The mark was set on a cell of the other table. It shows here because both tables present the
    // same candidates, and the mark belongs to the candidate, not to the cell.
    EXPECT_EQ(marked->checkButton()->tag(), 1);
    EXPECT_EQ(shownCell(*checklist->navTableVw(), "ACME")->checkButton()->tag(), 0);
    EXPECT_EQ(checklist->tableViewHeightForHeaderInSection(*checklist->navTableVw(), 0), 20);

    search(*checklist, "xyz");
    EXPECT_EQ(results->numberOfRowsInSection(0), 0);
    auto header = skins.host().findByText("搜索");
    ASSERT_TRUE(header);
    EXPECT_TRUE(HeadlessHost::isVisible(*header));
    // The results table keeps its header when nothing matches, so its caption is still there over
    // an empty list.
    EXPECT_EQ(checklist->tableViewHeightForHeaderInSection(*results, 0), 20);
}

TEST_F(BirthdayImportScreens, SelectAllAndInvertSetTheMarks)
{
    auto checklist = importFromContacts();
    ASSERT_TRUE(checklist);
    auto& table = *checklist->navTableVw();
    // Marks one candidate, so that the first step has something to turn off and something to turn
    // on.
    tap(*shownCell(table, "韩梅梅")->checkButton());
    struct Step {
        const char* name;
        std::shared_ptr<UIButton> button;
        bool han;
        bool acme;
    };
    // The steps build on each other. From 韩梅梅 marked and ACME not, inverting gives 0 and 1,
    // selecting all gives 1 and 1, selecting again changes nothing because it sets marks and does
    // not toggle them, and a last invert gives 0 and 0.
    const Step steps[] = {
        { "invert one of two", checklist->invertButton(), false, true },
        { "select all", checklist->selectAllButton(), true, true },
        { "select all again keeps them", checklist->selectAllButton(), true, true },
        { "invert all", checklist->invertButton(), false, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        tap(*step.button);
        // Cells are looked up again after each tap, because a reload may show a row in another
        // cell.
        EXPECT_EQ(shownCell(table, "韩梅梅")->checkButton()->tag(), step.han ? 1 : 0);
        EXPECT_EQ(shownCell(table, "ACME")->checkButton()->tag(), step.acme ? 1 : 0);
    }
}

TEST_F(BirthdayImportScreens, StartStoresTheMarkedBirthdays)
{
    struct Case {
        const char* name;
        bool alarmOption;
        bool refuse;
        // The number of imported birthdays, without 李雷, whom the helper stores in each pass.
        std::int32_t stored;
        std::int32_t minutes;
        std::size_t notifications;
    };
    // Without the reminder option a birthday still gets one alarm, of 0 minutes, but nothing is
    // scheduled. In the refused case the trigger stops ACME alone, and yet 0 are stored: 韩梅梅 is
    // not kept either, so the import is all or nothing.
    const Case cases[] = {
        { "with the default reminder", true, false, 2, 1440, 2 },
        { "without it", false, false, 2, 0, 0 },
        { "a refused insert", true, true, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager().deleteAllBirthday();
        manager().dbManager().inDatabase([&](SqliteDatabase& db) {
            // Removes a trigger a previous pass may have left, and does nothing if there is none.
            db.executeUpdate("DROP TRIGGER IF EXISTS refuse");
            if (c.refuse) {
                // This ASSERT leaves the lambda only; the test itself goes on.
                ASSERT_TRUE(db.executeUpdate("CREATE TRIGGER refuse BEFORE INSERT ON birthday WHEN NEW.name = "
                                             "'ACME' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
            }
        });
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
        // The pass before ended on a later screen, while the next import starts from a row of the
        // menu.
        navigation->popToViewController(menu.get(), false);
        skins.settle();
        // The counter runs on through all passes, so each one compares with its own starting
        // value.
        const int refreshesBefore = refreshes;

        auto settings = markAllAndGoOn();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->totalCount(), 2);
        // The option starts marked, so one tap turns it off.
        if (!c.alarmOption)
            tap(*settings->btn_default_alarm());
        tap(*settings->startBtn());
        joinTrackedThreads();
        skins.settle();

        auto stored = manager().listAllBirthdaysOrderByNextBirthday();
        ASSERT_EQ(stored.size(), std::size_t(1 + c.stored)) << "李雷 and the imported";
        for (const auto& birthday : stored) {
            // Stored by the helper and not through the import, so its reminders and sync state say
            // nothing about the settings chosen here.
            if (birthday->name == "李雷")
                continue;
            auto full = manager().findFullBirthdayById(birthday->ID);
            ASSERT_EQ(full->alarms.size(), 1u);
            EXPECT_EQ(full->alarms[0]->beforeMinutes, c.minutes);
            EXPECT_EQ(full->syncState, "N");
            EXPECT_TRUE(full->uuid);
        }
        EXPECT_EQ(LocalNotificationCenter::shared().scheduledLocalNotifications().size(), c.notifications);
        if (c.refuse) {
            EXPECT_TRUE(shownAlert(BirthdayImportSettingViewController::kImportFailed));
            EXPECT_EQ(top(), settings.get());
            // Counts the alarm rows themselves: a failed import must not leave reminders behind
            // that point to no birthday.
            EXPECT_EQ(manager().listAllBirthdayAlarmIds().size(), 1u) << "李雷's only: none without its birthday";
            EXPECT_EQ(refreshes, refreshesBefore);
            // Nothing of the refused write sticks to the candidates: once
            // the store takes them, a second start stores both.
            manager().dbManager().inDatabase([](SqliteDatabase& db) { db.executeUpdate("DROP TRIGGER refuse"); });
            // The failure alert is dismissed first, so that the start button can be tapped again.
            tap(*skins.host().findByText("确定"));
            tap(*settings->startBtn());
            auto retried = topAs<BirthdayImportSucceedViewController>();
            ASSERT_TRUE(retried);
            EXPECT_EQ(retried->totalCount(), 2);
            // 李雷 and both candidates, each stored once in spite of the failed first attempt.
            EXPECT_EQ(manager().listAllBirthdaysOrderByNextBirthday().size(), 3u);
            // The checks below are for an import that succeeds at the first start.
            continue;
        }
        auto result = topAs<BirthdayImportSucceedViewController>();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->totalCount(), c.stored);
        EXPECT_EQ(result->countLabel()->text(), std::to_string(c.stored));
        // One refresh for the whole import, not one for each birthday.
        EXPECT_EQ(refreshes, refreshesBefore + 1);
        // The shared birthday list in memory has to follow the database, so it is counted too.
        EXPECT_EQ(BirthdayDataManager::defaultBirthdayDataManager().BirthdayArray().size(), std::size_t(1 + c.stored));
    }
}

TEST_F(BirthdayImportScreens, TheResultLeadsBackToTheChecklistOrTheListAtOnce)
{
    auto settings = markAllAndGoOn();
    ASSERT_TRUE(settings);
    tap(*settings->startBtn());
    auto result = topAs<BirthdayImportSucceedViewController>();
    ASSERT_TRUE(result);
    // Going back to the settings step is not offered here; the two buttons below are the ways out.
    EXPECT_TRUE(result->headerVw()->backBtn()->isHidden());

    tap(*result->Returnbtn());
    auto checklist = topAs<BirthdayImportListViewController>();
    ASSERT_TRUE(checklist);
    // Going on again stores nothing twice.
    tap(*checklist->saveButton());
    tap(*topAs<BirthdayImportSettingViewController>()->startBtn());
    result = topAs<BirthdayImportSucceedViewController>();
    ASSERT_TRUE(result);
    // The candidates that went in the first time are not written again, although the checklist
    // still leads on to the settings.
    EXPECT_EQ(result->totalCount(), 0);
    EXPECT_EQ(manager().listAllBirthdaysOrderByNextBirthday().size(), 3u);

    // List, menu, checklist, settings and result. Five entries after the second round show that
    // returning had popped to the old checklist instead of pushing a new one.
    ASSERT_EQ(navigation->viewControllers().size(), 5u);
    // Tapped through the host directly, since the fixture's tap would settle the screen first and
    // hide whether the stack is cut down in one step.
    skins.host().tap(*result->BirthdayListbtn());
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "one step";
    skins.settle();
    EXPECT_EQ(top(), listScreen.get());
}

TEST_F(BirthdayImportScreens, OptionsStartMarkedAndEachTapFlipsOne)
{
    auto settings = markAllAndGoOn();
    ASSERT_TRUE(settings);
    auto alarm = settings->btn_default_alarm();
    auto change = settings->btn_auto_change();
    struct Step {
        const char* name;
        std::shared_ptr<UIButton> tapped;
        int alarmTag;
        int changeTag;
    };
    // Each row starts from the state the row before left. The first one taps nothing and records
    // that both options begin marked; the others change one tag and must leave the other alone.
    const Step steps[] = {
        { "at the start", nullptr, 1, 1 },
        { "the reminder option", alarm, 0, 1 },
        { "the other option", change, 0, 0 },
        { "the reminder option again", alarm, 1, 0 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.tapped)
            tap(*step.tapped);
        EXPECT_EQ(alarm->tag(), step.alarmTag);
        EXPECT_EQ(change->tag(), step.changeTag);
        // The picture has to agree with the tag, so that what the user sees is the setting that
        // start will use.
        for (const auto& [button, tag] : { std::pair { alarm, step.alarmTag }, std::pair { change, step.changeTag } })
            EXPECT_EQ(button->currentImage(),
                UIImage::imageNamed(tag ? "birthday_import_allchecked.png" : "birthday_import_check.png"));
    }
}

TEST_F(BirthdayImportScreens, ScreenshotsReadableInEverySkin)
{
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    // Saves the picture and then checks the contrast of the whole window. The number is the least
    // count of texts that must be found, so a screen that came up empty cannot pass.
    auto shoot = [&](const std::string& file, int texts) {
        EXPECT_FALSE(writeScreenshot(skins.host(), file).empty());
        EXPECT_GE(expectAllTextReadable(skins.host(), skins.window()), texts) << file;
    };
    for (const auto& [suffix, skin] : kAllSkins) {
        SCOPED_TRACE(suffix);
        app->setSkinIndex(skin);
        // The round for the skin before has imported both marked contacts; left in the store, they
        // would be missing from this checklist.
        manager().deleteAllBirthday();
        navigation->popToViewController(menu.get(), false);
        skins.settle();
        // The title and the four sources.
        shoot(std::string("birthday_import_menu_") + suffix + ".png", 5);

        auto checklist = importFromContacts();
        ASSERT_TRUE(checklist);
        // One contact is marked in the list and the other in the search, so the pictures show
        // marks and two birthdays go on to the settings.
        tap(*shownCell(*checklist->navTableVw(), "ACME")->checkButton());
        search(*checklist, "韩");
        tap(*shownCell(*checklist->searchDisplayController().searchResultsTableView(), "韩梅梅")->checkButton());
        // The results cover the list: the bar and the results are to be read.
        EXPECT_FALSE(
            writeScreenshot(skins.host(), std::string("birthday_import_search_") + suffix + ".png").empty());
        EXPECT_EQ(expectAllTextReadable(skins.host(), *checklist->searchBar()), 1) << "取消";
        EXPECT_GE(expectAllTextReadable(
                      skins.host(), *checklist->searchDisplayController().searchResultsTableView()),
            3);
        // Closes the search, whose results would otherwise cover the list in the next picture.
        tap(*skins.host().findByText("取消"));
        // The title, each contact's name and date, the toolbar's captions.
        shoot(std::string("birthday_import_list_") + suffix + ".png", 7);

        tap(*checklist->saveButton());
        auto settings = topAs<BirthdayImportSettingViewController>();
        ASSERT_TRUE(settings);
        shoot(std::string("birthday_import_settings_") + suffix + ".png", 7);
        tap(*settings->startBtn());
        // The result screen is looked for after the workers have ended and the transition has
        // settled.
        joinTrackedThreads();
        skins.settle();
        ASSERT_TRUE(topAs<BirthdayImportSucceedViewController>());
        shoot(std::string("birthday_import_result_") + suffix + ".png", 6);
    }
}

}
}
