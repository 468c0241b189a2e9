/*
 * Drives the two birthday list screens as a user would, by taps on rows, buttons, menu entries and
 * alerts, and checks what they show, store, schedule and announce. The fixture sets up a world
 * with a fixed date, the app delegate, the screen registry and a navigation controller, on which
 * each test pushes the screen it needs. Birthdays go in through the shared data manager before a
 * screen opens, so that the list loads them. Work started by a tap may run on other threads, so
 * tests wait for it before they read reminders or alerts.
 */
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/AddressBook.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/birthday/BirthdayDetailViewController.h"
#include "plugins/birthday/BirthdayImportSucceedViewController.h"
#include "plugins/birthday/BirthdayImportViewController.h"
#include "plugins/birthday/BirthdayMenuViewController.h"
#include "plugins/birthday/BirthdayPlugin.h"
#include "plugins/birthday/BirthdayViewController.h"
#include "plugins/birthday/BirthdayViewController2.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/framework/PluginManager.h"
#include "shell/AlarmSettingViewController.h"
#include "tests/plugins/BirthdayScreenSupport.h"
#include "tests/plugins/BirthdayTestDates.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daymark {
namespace {

using namespace test;

// 2013-03-10 10:00 in Beijing.
constexpr double kMarch10th2013 = 1362880800.0;

// Splits the name by bytes: a Chinese character of this kind takes three bytes in UTF-8, so 张三
// becomes N:张;三. The name must be at least three bytes long, or the second substr throws.
std::string card(const std::string& name, const std::string& born)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nN:" + name.substr(0, 3) + ";" + name.substr(3)
        + ";;;\r\nBDAY:" + born + "\r\nEND:VCARD\r\n";
}

// Walks the view tree depth first and adds a view before its descendants, so the results follow
// subview order. The container itself is not tested.
template<class View>
void allIn(const UIView& container, std::vector<std::shared_ptr<View>>& found)
{
    for (const auto& child : container.subviews()) {
        if (auto typed = std::dynamic_pointer_cast<View>(child))
            found.push_back(typed);
        allIn(*child, found);
    }
}

template<class View>
std::vector<std::shared_ptr<View>> allIn(const UIView& container)
{
    std::vector<std::shared_ptr<View>> found;
    allIn(container, found);
    return found;
}

// What a birthday row shows: its name line, its badge picture and the
// badge's text.
struct Row {
    std::string name;
    // Just the colour word, such as red, taken from the picture's file name; it stays empty when
    // no known badge picture matches.
    std::string badgeImage;
    std::string badge;
};

// The birthday lists over a root screen, in a world of 10 March 2013 with
// the app's own delegate (its progress alert and its plug-in refreshes),
// the screens and the alarm settings registered by name as the app does.
class BirthdayLists : public ::testing::Test {
protected:
    // Prepares the registry before any list opens, because the lists reach their other screens by
    // name. The counter of refresh notifications is attached last, after the root screen has
    // settled.
    BirthdayLists()
    {
        UIApplication::sharedApplication().setDelegate(app);
        BirthdayViewController::registerScreen();
        BirthdayViewController2::registerScreen();
        BirthdayImportViewController::registerScreen();
        ViewControllerRegistry::shared().registerClass(
            BirthdayViewController2::kAlarmScreenName, [] { return std::make_shared<AlarmSettingViewController>(); });
        navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        skins.settle();
        NSNotificationCenter::defaultCenter().addObserver(
            this, "refreshMonthViewPlugins", [this](const NSNotification&) { ++refreshes; });
    }
    ~BirthdayLists() override
    {
        // Background work has to end first, while the delegate, the observer and the registered
        // screens it may use are still there.
        joinTrackedThreads();
        NSNotificationCenter::defaultCenter().removeObserver(this);
        // The registry is shared by the whole process, so names left in it would carry over into
        // later tests.
        for (const char* name : { BirthdayViewController::kClassName, BirthdayViewController2::kClassName,
                 BirthdayImportViewController::kClassName, BirthdayViewController2::kAlarmScreenName })
            ViewControllerRegistry::shared().unregisterClass(name);
        UIApplication::sharedApplication().setDelegate(nullptr);
    }

    PluginDataManager& manager() { return PluginDataManager::defaultManager(); }
    // Inserts first and registers the reminder afterwards, since the reminder is looked up by the
    // row id. Reminders are off by default, so tests that count them have to ask for them.
    void store(const char* name, NSDate born, bool withReminder = false)
    {
        auto birthday = birthdayOn(born);
        birthday->name = name;
        ASSERT_TRUE(manager().createBirthday(*birthday)) << name;
        if (withReminder)
            PluginAlarmManager::registerAlarmForBirthdayById(birthday->ID);
    }
    // Runs a statement directly on the database, to reach states that the tests do not set up
    // through the manager, such as a missing birth date.
    void sql(const std::string& statement)
    {
        manager().dbManager().inDatabase([&](SqliteDatabase& db) { EXPECT_TRUE(db.executeUpdate(statement)); });
    }
    // Pushes without animation and settles, so that the screen's views can be read as soon as this
    // returns.
    template<class Screen>
    std::shared_ptr<Screen> open()
    {
        auto screen = std::make_shared<Screen>();
        navigation->pushViewController(screen, false);
        skins.settle();
        return screen;
    }
    void tap(const UIView& view)
    {
        skins.host().tap(view);
        skins.settle();
    }
    // Gives null when the top screen is of another type, so it also serves as a check of which
    // screen is showing.
    template<class Screen>
    std::shared_ptr<Screen> topAs() const
    {
        return std::dynamic_pointer_cast<Screen>(navigation->topViewController());
    }
    // Asks the data source for its cells directly, so rows scrolled out of sight are covered too.
    // The caller passes the number of birthdays because the table's own count can include a blank
    // row.
    static std::vector<Row> rows(UITableView& table, std::size_t birthdays)
    {
        std::vector<Row> shown;
        for (std::size_t row = 0; row < birthdays; ++row) {
            auto cell = table.dataSource()->tableViewCellForRowAtIndexPath(
                table, NSIndexPath::indexPathForRow(static_cast<int>(row), 0));
            Row one;
            // The first label with text, in subview order, is taken as the name line; the labels
            // after it, such as the date, are passed over.
            for (const auto& label : allIn<UILabel>(*cell->contentView())) {
                if (one.name.empty())
                    one.name = label->text();
            }
            // A picture's name can't be read back from the view, so the colour is found by
            // comparing the picture with the one loaded under each badge name.
            for (const auto& image : allIn<UIImageView>(*cell->contentView())) {
                for (const char* colour : { "red", "blue", "green" }) {
                    if (image->image()
                        && image->image() == UIImage::imageNamed(std::string("birthday_list_remain_days_") + colour + ".png"))
                        one.badgeImage = colour;
                }
            }
            for (const auto& badge : allIn<UIRichTextLabel>(*cell->contentView()))
                one.badge = badge->plainText();
            shown.push_back(one);
        }
        return shown;
    }
    // Matches on the exact message and skips hidden alerts, so one that was already dismissed is
    // not taken for a new one. Returns null when none fits.
    std::shared_ptr<UIAlertView> shownAlert(const std::string& message)
    {
        for (const auto& alert : skins.host().findAll<UIAlertView>()) {
            if (HeadlessHost::isVisible(*alert) && alert->message() == message)
                return alert;
        }
        return nullptr;
    }
    // Opens the screen's menu and taps the entry of that row.
    template<class Screen>
    void choose(Screen& screen, int row)
    {
        // The popover is created by this tap, so its controller must be fetched afterwards.
        tap(*screen.menuButton());
        ASSERT_TRUE(screen.menuCtrl());
        auto menu = std::static_pointer_cast<BirthdayMenuViewController>(screen.menuCtrl()->contentViewController());
        auto cell = menu->tableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        ASSERT_TRUE(cell);
        // Choosing an entry must also make the screen drop its popover controller, which the next
        // line checks.
        tap(*cell);
        EXPECT_FALSE(screen.menuCtrl()) << "the menu closes";
    }
    // Waits for background threads before reading the schedule, as reminders may still be being
    // added or cancelled there. Notifications without the birthday prefix are left out.
    std::vector<std::string> birthdayNids()
    {
        joinTrackedThreads();
        std::vector<std::string> nids;
        for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications()) {
            std::string nid = notification->userInfo["nid"].stringValue();
            if (nid.starts_with(PluginAlarmManager::kBirthdayNidPrefix))
                nids.push_back(nid);
        }
        return nids;
    }

    // Declared first, so it is built before the delegate and the navigation controller and
    // destroyed after them.
    SkinWorld skins { {}, kMarch10th2013 };
    std::shared_ptr<DaymarkAppDelegate> app = std::make_shared<DaymarkAppDelegate>();
    std::shared_ptr<UINavigationController> navigation;
    int refreshes { 0 };
};

// A blank row follows the birthdays while there are one to six of them: 1 gives 2 rows and 6 gives
// 7. With none there are no rows and the first list shows its guide view instead, and with 7 the
// count is plain.
TEST_F(BirthdayLists, OneToSixBirthdaysEndWithOneBlankRow)
{
    struct Case {
        int birthdays;
        int rows;
    };
    const Case cases[] = { { 0, 0 }, { 1, 2 }, { 6, 7 }, { 7, 7 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.birthdays);
        // Each case starts from an empty list, so the number of rows depends on that case's
        // birthdays alone.
        manager().deleteAllBirthday();
        for (int i = 0; i < c.birthdays; ++i)
            store(("人" + std::to_string(i)).c_str(), solarDay(1980, 4, 1 + i));
        auto first = open<BirthdayViewController>();
        EXPECT_EQ(first->tableVw()->numberOfRowsInSection(0), c.rows);
        EXPECT_EQ(first->view()->viewWithTag(BirthdayListRows::kGuideTag) != nullptr, c.birthdays == 0);
        navigation->popViewControllerAnimated(false);
        auto second = open<BirthdayViewController2>();
        EXPECT_EQ(second->navTableVw()->numberOfRowsInSection(0), c.rows);
        navigation->popViewControllerAnimated(false);
        skins.settle();
    }
}

TEST_F(BirthdayLists, BadgesCountTheDaysToTheNextBirthday)
{
    // Stored out of date order, so the expected sequence below also proves that the list sorts by
    // next birthday.
    store("明天", solarDay(1985, 3, 11));
    store("今天", solarDay(1985, 3, 10));
    store("远", solarDay(1985, 4, 10));
    store("后天", solarDay(1986, 3, 12));
    store("无", solarDay(1990, 5, 5));
    // A row whose birth date was lost has no next birthday.
    sql("UPDATE birthday SET birthday = NULL WHERE name = '无'");
    auto screen = open<BirthdayViewController>();
    // From 10 March 2013 the next 10 April is 31 days away, and 2013 less 1985 gives the age 28.
    // The row without a birth date has no age, shows 10000 days and sorts last.
    const std::vector<Row> expected = {
        { "今天 28岁生日", "red", "今天" },
        { "明天 28岁生日", "blue", "明天" },
        { "后天 27岁生日", "blue", "后天" },
        { "远 28岁生日", "green", "31天后" },
        { "无 ", "green", "10000天后" },
    };
    const auto shown = rows(*screen->tableVw(), 5);
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(shown[i].name, expected[i].name);
        EXPECT_EQ(shown[i].badgeImage, expected[i].badgeImage);
        EXPECT_EQ(shown[i].badge, expected[i].badge);
    }

    // A next birthday that has passed since the list was loaded: the row
    // counts to the following one and keeps it.
    const auto& passed = screen->allBirthdays()[2];
    passed->nextBirthdayDateTime = solarDay(2013, 3, 1);
    // Building the cell moves the stale 1 March on to 12 March 2013, two days from today, and
    // writes that date back to the record.
    EXPECT_EQ(rows(*screen->tableVw(), 3)[2].badge, "后天");
    EXPECT_EQ(passed->nextBirthdayDateTime, solarDay(2013, 3, 12));
}

TEST_F(BirthdayLists, ARowOpensItsBirthdayAndTheBlankRowOrTheAddButtonANewOne)
{
    store("张三", solarDay(1985, 3, 11));
    store("李四", solarDay(1985, 4, 1));
    auto screen = open<BirthdayViewController>();
    // Index 1 is 李四, whose 1 April comes after 张三's 11 March.
    const auto liSi = screen->allBirthdays()[1]->ID;
    struct Case {
        const char* name;
        std::function<void()> tapIt;
        std::uint64_t opened; // the birthday's row id; 0 for a new one
    };
    // A birthday's row is opened through the button inside its cell, while the blank row takes the
    // tap on the cell itself. Two birthdays fill rows 0 and 1, so the blank one is row 2.
    const Case cases[] = {
        { "the second row", [&] { tap(*allIn<UIButton>(*screen->tableVw()->cellForRowAtIndexPath(
                                        NSIndexPath::indexPathForRow(1, 0))->contentView()).front()); },
            liSi },
        { "the blank row", [&] { tap(*screen->tableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0))); },
            0 },
        { "the add button", [&] { tap(*screen->addBirthdayBtn()); }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.tapIt();
        auto editor = topAs<BirthdayDetailViewController>();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->birthday());
        EXPECT_EQ(editor->birthday()->ID, c.opened);
        // Goes back to the same list, so the next case starts from it and the captured screen
        // stays on the stack.
        navigation->popToViewController(screen.get(), false);
        skins.settle();
    }
}

TEST_F(BirthdayLists, OneStepImportStoresRemindsAndRefreshesOnlyWhenSomethingCame)
{
    std::string folder = World::current().service<ContactsSource>().folder();
    // The folder may not exist yet in a fresh world, and the file can't be written without it.
    NSFileManager().createDirectoryAtPath(folder, true);
    ASSERT_TRUE(writeToFile(std::string_view(card("张三", "1985-04-12") + card("李四", "1986-07-01")
                                + card("王五", "1990-09-09")),
        folder + "/people.vcf", true));
    auto screen = open<BirthdayViewController>();

    struct Case {
        const char* name;
        const char* message;
        int refreshes;
    };
    // The expected refreshes are running totals: the first import posts one, and the second finds
    // the same three contacts, stores nothing and must leave the count at 1.
    const Case cases[] = {
        { "three new contacts", "成功导入3条联系人生日", 1 },
        { "the same again", "成功导入0条联系人生日", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Row 0 of the first list's menu is the import.
        choose(*screen, 0);
        // The import finishes through the main run loop, so the loop must be run here. The guard
        // puts a limit on the wait if the import never ends.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return !screen->isImporting(); }, test::kHangGuard));
        joinTrackedThreads();
        skins.settle();
        auto alert = shownAlert(c.message);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "提示");
        EXPECT_EQ(screen->allBirthdays().size(), 3u);
        // Three birthdays and the blank row.
        EXPECT_EQ(screen->tableVw()->numberOfRowsInSection(0), 4);
        EXPECT_FALSE(screen->view()->viewWithTag(BirthdayListRows::kGuideTag));
        // Still three after the second round, so importing again does not add reminders for
        // contacts already stored.
        EXPECT_EQ(birthdayNids().size(), 3u);
        EXPECT_EQ(refreshes, c.refreshes);
        // Closes the alert, so that the next round's taps reach the list and its menu.
        tap(*skins.host().findByText("确定"));
    }
}

TEST_F(BirthdayLists, ClearAllMarksEveryBirthdayDeletedAndCancelsItsReminders)
{
    store("张三", solarDay(1985, 4, 12), true);
    store("李四", solarDay(1986, 7, 1), true);
    // Makes sure that reminders exist beforehand; otherwise the empty schedule at the end would
    // prove nothing.
    ASSERT_EQ(birthdayNids().size(), 2u);
    auto screen = open<BirthdayViewController>();
    ASSERT_EQ(screen->allBirthdays().size(), 2u);

    // Row 1 of this menu asks the clear-all question; nothing is cleared until the alert is
    // confirmed.
    choose(*screen, 1);
    auto alert = shownAlert(BirthdayViewController::kClearQuestion);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), BirthdayViewController::kClearAlertTag);
    tap(*skins.host().findByText("确定"));

    EXPECT_TRUE(screen->allBirthdays().empty());
    EXPECT_EQ(screen->tableVw()->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(screen->view()->viewWithTag(BirthdayListRows::kGuideTag));
    std::vector<std::string> states;
    // Reads the table itself because the rows stay there, marked D, after the list has stopped
    // showing them.
    manager().dbManager().inDatabase([&](SqliteDatabase& db) {
        auto result = db.executeQuery("SELECT sync_state FROM birthday ORDER BY id");
        while (result.next())
            states.push_back(result.stringForColumn("sync_state"));
    });
    EXPECT_EQ(states, (std::vector<std::string> { "D", "D" }));
    EXPECT_TRUE(birthdayNids().empty());
    // One refresh covers the whole clear, not one for each birthday.
    EXPECT_EQ(refreshes, 1);
}

// A new day rebuilds the plug-in screens: the list may go while its
// clear-all question is up. Answering it then touches nothing freed (the
// sanitizers see to that) and clears nothing.
TEST_F(BirthdayLists, AClearAllQuestionOutlivingItsListIsHarmless)
{
    store("张三", solarDay(1985, 4, 12), true);
    struct Case {
        const char* name;
        // Returns a weak pointer so that the test doesn't keep the list alive: the strong one ends
        // with the lambda, and popping the screen can then free it.
        std::function<std::weak_ptr<UIViewController>()> ask;
    };
    const Case cases[] = {
        { "the first list",
            [this] {
                auto screen = open<BirthdayViewController>();
                choose(*screen, 1);
                return std::weak_ptr<UIViewController>(screen);
            } },
        { "the second list",
            [this] {
                auto screen = open<BirthdayViewController2>();
                choose(*screen, BirthdayViewController2::Delete);
                return std::weak_ptr<UIViewController>(screen);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = c.ask();
        auto alert = shownAlert(BirthdayViewController::kClearQuestion);
        ASSERT_TRUE(alert);
        // Removes the list while its alert is still on screen, which is the state under test.
        navigation->popToRootViewControllerAnimated(false);
        skins.settle();
        ASSERT_TRUE(screen.expired()) << "the list is gone";
        // The alert must have lost its link to the list by now, or the tap below would call a
        // destroyed object.
        EXPECT_EQ(alert->delegate(), nullptr);
        tap(*skins.host().findByText("确定"));
        // The one birthday stored at the start is still listed, and it serves the second case too.
        EXPECT_EQ(manager().listAllBirthdaysOrderByNextBirthday().size(), 1u);
    }
}

TEST_F(BirthdayLists, MenusHaveTheirEntriesAndHeights)
{
    auto first = open<BirthdayViewController>();
    tap(*first->menuButton());
    ASSERT_TRUE(first->menuCtrl());
    // The two heights checked in this test agree with 35 for each entry and 49 around them: 2
    // entries give 119 and 6 give 259.
    EXPECT_EQ(first->menuCtrl()->popoverContentSize().height, 119);
    auto menu = std::static_pointer_cast<BirthdayMenuViewController>(first->menuCtrl()->contentViewController());
    EXPECT_EQ(menu->tableVw()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(menu->imgView()->frame().size.height, 119);
    // A touch outside closes the menu and the screen lets it go.
    skins.host().tap(CGPointMake(20, 400));
    skins.settle();
    EXPECT_FALSE(first->menuCtrl());
    navigation->popViewControllerAnimated(false);
    skins.settle();

    auto second = open<BirthdayViewController2>();
    tap(*second->menuButton());
    ASSERT_TRUE(second->menuCtrl());
    EXPECT_EQ(second->menuCtrl()->popoverContentSize().height, 259);
    menu = std::static_pointer_cast<BirthdayMenuViewController>(second->menuCtrl()->contentViewController());
    EXPECT_EQ(menu->tableVw()->numberOfRowsInSection(0), 6);
    // The entries are addressed by row number, so this ties row 4 to sorting by name.
    EXPECT_EQ(menu->tableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(4, 0))->textLabel()->text(),
        "按姓名排序");
}

TEST_F(BirthdayLists, SecondListSortsByNameAndOpensTheEditorAndTheAlarmSettings)
{
    store("张三", solarDay(1985, 3, 11));
    store("李四", solarDay(1985, 5, 1));
    store("王五", solarDay(1985, 4, 1));
    auto screen = open<BirthdayViewController2>();
    // Joins each name with the first two letters of its pinyin, so one comparison shows both the
    // order and whether the pinyin was filled in.
    auto names = [&] {
        std::vector<std::string> shown;
        for (const auto& birthday : screen->birthdays())
            shown.push_back(birthday->name.value_or("") + ":" + birthday->nameInPinyin.value_or("").substr(0, 2));
        return shown;
    };
    // Ordered by next birthday: 11 March, 1 April, 1 May. The pinyin is still empty here and is
    // there once sorting by name has run.
    EXPECT_EQ(names(), (std::vector<std::string> { "张三:", "王五:", "李四:" }));
    choose(*screen, BirthdayViewController2::SortByName);
    EXPECT_EQ(names(), (std::vector<std::string> { "李四:li", "王五:wa", "张三:zh" }));
    // Reads a cell as well, so the table itself must follow the new order and not just the
    // screen's list.
    EXPECT_EQ(rows(*screen->navTableVw(), 1)[0].name, "李四 28岁生日");

    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool()> shown;
    };
    // The editor for a new birthday holds a record with ID 0; the other two cases check just the
    // type of the screen that opened.
    const Case cases[] = {
        { "the add button", [&] { tap(*screen->addBirthdayBtn()); },
            [&] {
                auto editor = topAs<BirthdayDetailViewController>();
                return editor && editor->birthday() && editor->birthday()->ID == 0;
            } },
        { "the alarm entry", [&] { choose(*screen, BirthdayViewController2::Alarm); },
            [&] { return topAs<AlarmSettingViewController>() != nullptr; } },
        { "the import entry", [&] { choose(*screen, BirthdayViewController2::Import); },
            [&] { return topAs<BirthdayImportViewController>() != nullptr; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_TRUE(c.shown());
        // Returning to the list between cases also sets up the last check, which needs the screen
        // to have been left and shown again.
        navigation->popToViewController(screen.get(), false);
        skins.settle();
    }
    // Coming back keeps the order chosen for this screen.
    EXPECT_EQ(names().front(), "李四:li");
}

TEST_F(BirthdayLists, TheRegistryEntryOpensTheSecondList)
{
    // The plug-in class may already be registered in this process. The test adds it just when it
    // is absent and then takes it out again, so the registry is left as it was found.
    const bool registered = PluginClasses::hasClass(BirthdayPlugin::kClassName);
    if (!registered)
        BirthdayPlugin::registerPlugin();
    auto plugins = PluginManager::defaultManager().getPluginsFromIds({ "birthday" });
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins[0]->viewControllerName, BirthdayViewController2::kClassName);
    // The plug-in knows its screen by class name alone, so this relies on the fixture having
    // registered the second list.
    plugins[0]->openPluginWithParams({}, navigation.get());
    skins.settle();
    EXPECT_TRUE(topAs<BirthdayViewController2>());
    if (!registered)
        PluginClasses::unregisterClass(BirthdayPlugin::kClassName);
}

TEST_F(BirthdayLists, TheImportResultGoesBackToTheSecondList)
{
    auto list = open<BirthdayViewController2>();
    // The import screen lies between the list and the result, so the button has to go back past
    // two screens.
    open<BirthdayImportViewController>();
    auto result = open<BirthdayImportSucceedViewController>();
    tap(*result->BirthdayListbtn());
    // Compares the object and not the type: it must be the list opened at the start, not a new
    // one.
    EXPECT_EQ(navigation->topViewController(), list);
}

TEST_F(BirthdayLists, ScreenshotsReadableInEverySkin)
{
    // Replaces the text measurer before any screen opens, so that the layouts in the pictures are
    // worked out with Pango's text sizes.
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    // Today, tomorrow and a later day: each colour of badge.
    auto storeFour = [&] {
        store("今天", solarDay(1985, 3, 10));
        store("明天", solarDay(1985, 3, 11));
        store("远", solarDay(1985, 4, 10));
        // A lunar birthday among the solar ones, so the pictures cover that kind of row too.
        auto lunar = birthdayOn(lunarDay(1988, 2, 3), "L");
        lunar->name = "农历";
        ASSERT_TRUE(manager().createBirthday(*lunar));
    };
    // The numbers are lower limits: they make sure that enough text was really examined, as a
    // check that found no labels would otherwise pass. Four rows with a name line and a date, plus
    // the title, give 9.
    auto shoot = [&](const std::string& file, int texts, int badges) {
        EXPECT_FALSE(writeScreenshot(skins.host(), file).empty());
        EXPECT_GE(expectAllTextReadable(skins.host(), skins.window()), texts) << file;
        EXPECT_GE(expectAllMarkedUpTextReadable(skins.host(), skins.window()), badges) << file;
    };
    // The menu covers part of the list: only its own entries are to be read.
    auto shootMenu = [&](const std::string& file, const PopoverController& menu) {
        EXPECT_FALSE(writeScreenshot(skins.host(), file).empty());
        // Here the count must match exactly, one readable text for each row of the menu.
        EXPECT_EQ(expectAllTextReadable(skins.host(), *menu.contentViewController()->view()),
            std::static_pointer_cast<BirthdayMenuViewController>(menu.contentViewController())
                ->tableVw()
                ->numberOfRowsInSection(0))
            << file;
    };
    for (const auto& [suffix, skin] : kAllSkins) {
        SCOPED_TRACE(suffix);
        // The skin is set before a screen opens, so each screen is built in the skin its picture
        // is named after.
        app->setSkinIndex(skin);
        // Removes the four birthdays of the skin before, so the first pictures really show empty
        // lists.
        manager().deleteAllBirthday();
        open<BirthdayViewController>();
        shoot(std::string("birthday_list_empty_") + suffix + ".png", 1, 0);
        navigation->popViewControllerAnimated(false);
        skins.settle();
        open<BirthdayViewController2>();
        shoot(std::string("birthday_list2_empty_") + suffix + ".png", 2, 0);
        navigation->popViewControllerAnimated(false);
        skins.settle();

        storeFour();
        auto first = open<BirthdayViewController>();
        // The title and each row's name line and date.
        shoot(std::string("birthday_list_") + suffix + ".png", 9, 4);
        tap(*first->menuButton());
        shootMenu(std::string("birthday_list_menu_") + suffix + ".png", *first->menuCtrl());
        // As in UIKit, closing a popover from code does not tell its delegate. The test makes that
        // call itself, so the screen lets the menu go before it is popped.
        first->menuCtrl()->dismissPopoverAnimated(false);
        first->popoverControllerDidDismissPopover(*first->menuCtrl());
        navigation->popViewControllerAnimated(false);
        skins.settle();
        auto second = open<BirthdayViewController2>();
        // ... and 添加生日.
        shoot(std::string("birthday_list2_") + suffix + ".png", 10, 4);
        tap(*second->menuButton());
        shootMenu(std::string("birthday_list2_menu_") + suffix + ".png", *second->menuCtrl());
        second->menuCtrl()->dismissPopoverAnimated(false);
        second->popoverControllerDidDismissPopover(*second->menuCtrl());
        navigation->popViewControllerAnimated(false);
        skins.settle();
    }
}

}
}
