#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/constellation/ConstellationLuckToldReloading.h"
#include "plugins/constellation/ConstellationMenuView.h"
#include "plugins/constellation/ConstellationSettingViewController.h"
#include "plugins/constellation/ConstellationViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/StarSign.h"
#include "plugins/framework/PluginMessage.h"
#include "shell/SkinManager.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Dates.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/support/ViewSearch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daymark {
namespace {

// A screen under the editor that rebuilds its pages when marked.
class PagesStandIn : public UIViewController, public ConstellationLuckToldReloading {
public:
    void setShouldReload(bool shouldReload) override { marked = shouldReload; }
    bool marked { false };
};

// The constellation screens over a root screen and a stand-in of the
// fortune pages, on 10 May 2013 at 10:00, with the plug-in bus recorded.
class ConstellationScreens : public ::testing::Test {
protected:
    ConstellationScreens()
    {
        navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
        navigation->setNavigationBarHidden(true, false);
        navigation->pushViewController(pages, false);
        skins.window().setRootViewController(navigation);
        NSNotificationCenter::defaultCenter().addObserver(
            this, PluginNotificationCenter::kNotificationName, [this](const NSNotification& notification) {
                if (auto message = PluginNotificationCenter::messageOf(notification.userInfo))
                    bus.push_back(message);
            });
        NSUserDefaults::standardUserDefaults().setObject(Value("1001"), "userid");
        settle();
    }
    ~ConstellationScreens() override { NSNotificationCenter::defaultCenter().removeObserver(this); }

    void settle()
    {
        skins.settle();
        skins.settle();
    }
    void tap(const UIView& view)
    {
        skins.host().tap(view);
        settle();
    }
    // Taps the button of that title inside a view (an alert, a sheet).
    bool tapIn(const UIView& container, const std::string& title)
    {
        auto* button = test::buttonTitled(container, title);
        if (button)
            tap(*button);
        return button != nullptr;
    }

    PluginDataManager& manager() { return PluginDataManager::defaultManager(); }
    std::shared_ptr<Constellation> stored(const char* name, const char* sign, OptionalText birthday = std::nullopt)
    {
        auto person = std::make_shared<Constellation>();
        person->name = name;
        person->xingzuo = sign;
        person->birthday = std::move(birthday);
        person->show = true;
        EXPECT_TRUE(manager().createConstellation(*person)) << name;
        return person;
    }

    std::shared_ptr<ConstellationSettingViewController> openEditor(std::shared_ptr<Constellation> person = nullptr)
    {
        editor = std::make_shared<ConstellationSettingViewController>();
        editor->setCon(std::move(person));
        navigation->pushViewController(editor, false);
        settle();
        return editor;
    }
    std::shared_ptr<ConstellationViewController> openList()
    {
        list = std::make_shared<ConstellationViewController>();
        navigation->pushViewController(list, false);
        settle();
        return list;
    }
    bool editorShown() const { return navigation->topViewController() == editor; }
    void chooseSign(int index)
    {
        tap(*editor->constellationBtn());
        auto chooser = editor->shownChooser();
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->alpha(), 1);
        tap(*chooser->signButton(index));
        EXPECT_FALSE(chooser->superview()) << "the chooser fades out and goes";
    }
    void pickDate(NSDate date)
    {
        auto picker = editor->shownPicker();
        ASSERT_TRUE(picker);
        picker->datePicker()->setDate(date);
        picker->confirm();
        settle();
    }
    std::vector<std::string> uploads() const
    {
        std::vector<std::string> names;
        for (const auto& message : bus) {
            if (message->eventType == PluginMessage::kPluginUploadData)
                names.push_back(message->pluginName.value_or(""));
        }
        return names;
    }

    test::SkinWorld skins { {}, test::localTime(2013, 5, 10, 10).timeIntervalSince1970() };
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<PagesStandIn> pages = std::make_shared<PagesStandIn>();
    std::shared_ptr<ConstellationSettingViewController> editor;
    std::shared_ptr<ConstellationViewController> list;
    std::vector<std::shared_ptr<PluginMessage>> bus;
};

TEST_F(ConstellationScreens, AChosenSignMovesABirthDateOfAnotherSign)
{
    struct Case {
        const char* name;
        const char* sign;
        OptionalText birthday;
        int chosen;
        OptionalText expected;
    };
    const Case cases[] = {
        { "another sign", "jinniu", std::string("1990-05-10"), 2, std::string("1990-05-21") },
        { "the date's own sign", "jinniu", std::string("1990-05-10"), 1, std::string("1990-05-10") },
        { "capricorn across the year", "jinniu", std::string("1990-05-10"), 9, std::string("1990-12-22") },
        { "no birth date", "baiyang", std::nullopt, 11, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openEditor(stored("小明", c.sign, c.birthday));
        EXPECT_FALSE(editor->isEditingMode());
        chooseSign(c.chosen);
        EXPECT_EQ(editor->con()->xingzuo, StarSign::atIndex(c.chosen)->key);
        EXPECT_EQ(editor->con()->birthday, c.expected);
        EXPECT_EQ(editor->constellationBtn()->currentTitle(), StarSign::atIndex(c.chosen)->name);
        EXPECT_EQ(editor->birthdayBtn()->currentTitle(), c.expected.value_or("未设置"));
        EXPECT_TRUE(editor->isEditingMode());
        EXPECT_TRUE(editor->updateVw()->isHidden());
        EXPECT_FALSE(editor->editingVw()->isHidden());
        navigation->popViewControllerAnimated(false);
    }
}

TEST_F(ConstellationScreens, CancellingTheChooserKeepsTheSign)
{
    openEditor(stored("小明", "jinniu"));
    tap(*editor->constellationBtn());
    auto chooser = editor->shownChooser();
    ASSERT_TRUE(chooser);
    // The dimming control, beside the panel.
    skins.host().tap(chooser->convertPointToView(CGPoint { 5, 5 }, nullptr));
    settle();
    EXPECT_FALSE(chooser->superview());
    EXPECT_EQ(editor->con()->xingzuo, "jinniu");
    EXPECT_FALSE(editor->isEditingMode());
}

TEST_F(ConstellationScreens, ThePickerStartsOnTheBirthDateElseTheSignsFirstDayElseToday)
{
    struct Case {
        const char* name;
        OptionalText sign;
        OptionalText birthday;
        const char* start;
    };
    // The clock moves on a second a frame: today is compared by its day.
    const Case cases[] = {
        { "birth date", std::string("jinniu"), std::string("1990-05-10"), "1990-05-10 00:00" },
        { "sign only", std::string("shuangzi"), std::nullopt, "2013-05-21 00:00" },
        { "capricorn only", std::string("mojie"), std::nullopt, "2013-12-22 00:00" },
        { "neither", std::nullopt, std::nullopt, "2013-05-10 10:00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto person = std::make_shared<Constellation>();
        person->xingzuo = c.sign;
        person->birthday = c.birthday;
        openEditor(person);
        tap(*editor->birthdayBtn());
        auto picker = editor->shownPicker();
        ASSERT_TRUE(picker);
        const std::string start = fullStyleDateTime(picker->datePicker()->date());
        EXPECT_EQ(start.substr(0, std::string(c.start).size()), c.start);
        navigation->popViewControllerAnimated(false);
    }
}

TEST_F(ConstellationScreens, APickedDateSetsTheSign)
{
    struct Case {
        NSDate picked;
        const char* sign;
        const char* text;
    };
    const Case cases[] = {
        { test::localTime(1990, 10, 24), "tianxie", "1990-10-24" },
        { test::localTime(1990, 10, 23), "tianping", "1990-10-23" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        openEditor();
        tap(*editor->birthdayBtn());
        pickDate(c.picked);
        EXPECT_EQ(editor->con()->xingzuo, c.sign);
        EXPECT_EQ(editor->con()->birthday, c.text);
        EXPECT_EQ(editor->birthdayBtn()->currentTitle(), c.text);
        EXPECT_EQ(editor->constellationBtn()->currentTitle(), StarSign::withKey(c.sign)->name);
        navigation->popViewControllerAnimated(false);
    }
}

TEST_F(ConstellationScreens, RemovingTheBirthDateKeepsTheSign)
{
    openEditor(stored("小红", "jinniu", std::string("1990-05-10")));
    tap(*editor->birthdaySwitchBtn());
    EXPECT_EQ(editor->con()->birthday, std::nullopt);
    EXPECT_EQ(editor->con()->xingzuo, "jinniu");
    EXPECT_EQ(editor->birthdayBtn()->currentTitle(), "未设置");
    EXPECT_EQ(editor->constellationBtn()->currentTitle(), "金牛座");
    EXPECT_TRUE(editor->isEditingMode());
    EXPECT_FALSE(editor->shownPicker()) << "removing opens no picker";
}

// The birthday switch says what a tap on it does, on the side its knob
// leaves free: set a birth date without one, take it away with one.
TEST_F(ConstellationScreens, TheBirthdaySwitchSaysWhatATapDoes)
{
    openEditor();
    auto word = editor->birthdaySwitchLbl();
    ASSERT_TRUE(word);
    EXPECT_EQ(word->text(), "设置");
    EXPECT_EQ(word->frame().origin.x, 0) << "left of the knob on the right";
    tap(*editor->birthdaySwitchBtn());
    ASSERT_TRUE(editor->shownPicker());
    pickDate(test::localTime(1990, 5, 10));
    EXPECT_EQ(editor->con()->birthday, "1990-05-10");
    EXPECT_EQ(word->text(), "清除");
    EXPECT_GT(word->frame().origin.x, 0) << "right of the knob on the left";
    tap(*editor->birthdaySwitchBtn());
    EXPECT_EQ(editor->con()->birthday, std::nullopt);
    EXPECT_EQ(word->text(), "设置");
    navigation->popViewControllerAnimated(false);
}

TEST_F(ConstellationScreens, SavingWithoutNameOrSignOnlyWarns)
{
    struct Case {
        const char* name;
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        { "no name", "", "请输入称呼或姓名" },
        { "no sign", "小明", "请选择星座" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openEditor();
        if (*c.typed) {
            tap(*editor->nickNameTextField());
            skins.host().type(c.typed);
            skins.host().pressReturn();
            settle();
        }
        tap(*editor->confirmButton());
        ASSERT_TRUE(editor->shownAlert());
        EXPECT_EQ(editor->shownAlert()->title(), "提示");
        EXPECT_EQ(editor->shownAlert()->message(), c.message);
        EXPECT_TRUE(tapIn(*editor->shownAlert(), "确定"));
        EXPECT_TRUE(editorShown());
        EXPECT_TRUE(manager().listAllConstellations().empty());
        EXPECT_TRUE(uploads().empty());
        navigation->popViewControllerAnimated(false);
    }
}

TEST_F(ConstellationScreens, ANewPersonIsStoredShownOnTheCalendarAndUploadedOnce)
{
    openEditor();
    EXPECT_TRUE(editor->isEditingMode());
    EXPECT_TRUE(editor->showCheckBox()->checked());
    EXPECT_EQ(editor->showCheckBox()->frame(), CGRectMake(75, 318, 20, 20));
    tap(*editor->nickNameTextField());
    skins.host().type("妈妈");
    settle();
    tap(*editor->sexSwitchBtn());
    chooseSign(4);
    tap(*editor->confirmButton());

    auto people = manager().listAllConstellations();
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0]->name, "妈妈");
    EXPECT_EQ(people[0]->xingzuo, "shizi");
    EXPECT_EQ(people[0]->sex, 1);
    EXPECT_TRUE(people[0]->show);
    EXPECT_EQ(people[0]->userId, 1001u);
    ASSERT_TRUE(people[0]->created);
    EXPECT_TRUE(isSameDay(*people[0]->created, test::localTime(2013, 5, 10)));
    EXPECT_EQ(uploads(), std::vector<std::string> { "Constellation" });
    EXPECT_TRUE(pages->marked);
    EXPECT_EQ(navigation->topViewController(), pages);
}

// While the name is typed, Save and Cancel rest above the keys in every
// skin: a tap on Save saves instead of typing into the name, and with the
// keyboard gone the buttons are back at the foot of the form.
TEST_F(ConstellationScreens, WithTheKeyboardUpSaveAndCancelAreInViewAndSaveSaves)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        skins.app->index = c.skin;
        openEditor();
        const CGRect foot = editor->confirmButton()->superview()->frame();
        chooseSign(4);
        tap(*editor->nickNameTextField());
        UIKeyboard* keys = skins.window().keyboard();
        ASSERT_TRUE(keys && keys->isShown());
        skins.host().type(std::string("妈妈") + c.name);
        settle();
        for (const auto& button : { editor->confirmButton(), editor->cancelButton() }) {
            const CGRect frame = button->convertRectToView(button->bounds(), nullptr);
            EXPECT_LE(CGRectGetMaxY(frame), keys->frame().origin.y) << button->currentTitle();
            UIView* hit = skins.window().hitTest(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)), nullptr);
            EXPECT_TRUE(hit && (hit == button.get() || hit->isDescendantOfView(button.get()))) << button->currentTitle();
        }
        const CGRect field = editor->nickNameTextField()->convertRectToView(editor->nickNameTextField()->bounds(), nullptr);
        EXPECT_GE(field.origin.y, 64) << "the name stays below the header";
        // The field that follows the name stays in view above the bar,
        // whole and taking its taps.
        const auto& sign = editor->constellationBtn();
        const CGRect next = sign->convertRectToView(sign->bounds(), nullptr);
        const CGRect bar = editor->confirmButton()->superview()->convertRectToView(
            editor->confirmButton()->superview()->bounds(), nullptr);
        EXPECT_LE(CGRectGetMaxY(next), bar.origin.y);
        EXPECT_GE(next.origin.y, field.origin.y);
        for (const CGFloat y : { next.origin.y + 2, CGRectGetMidY(next), CGRectGetMaxY(next) - 2 }) {
            UIView* hit = skins.window().hitTest(CGPointMake(CGRectGetMidX(next), y), nullptr);
            EXPECT_TRUE(hit && (hit == sign.get() || hit->isDescendantOfView(sign.get()))) << y;
        }
        EXPECT_FALSE(test::writeScreenshot(skins.host(), std::string("constellation_editor_keyboard_") + c.name + ".png").empty());
        tap(*editor->confirmButton());
        EXPECT_FALSE(editorShown());
        EXPECT_EQ(editor->nickNameTextField()->text(), std::string("妈妈") + c.name);
        EXPECT_EQ(editor->confirmButton()->superview()->frame(), foot) << "back at the foot of the form";
        navigation->popToViewController(pages.get(), false);
        settle();
    }
    std::vector<std::string> names;
    for (const auto& person : manager().listAllConstellations())
        names.push_back(person->name.value_or(""));
    EXPECT_EQ(names, (std::vector<std::string> { "妈妈white", "妈妈brown", "妈妈pink" }));
}

TEST_F(ConstellationScreens, AnEditedPersonIsUpdatedAndUploadedOnce)
{
    auto person = stored("爸爸", "jinniu");
    openEditor(person);
    EXPECT_EQ(editor->titleLabel()->text(), "爸爸的星座");
    EXPECT_TRUE(editor->showCheckBox()->checked());
    tap(*editor->showCheckBox());
    EXPECT_TRUE(editor->isEditingMode());
    tap(*editor->confirmButton());
    auto found = manager().findConstellationById(person->ID);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->show);
    EXPECT_EQ(uploads(), std::vector<std::string> { "Constellation" });
    EXPECT_EQ(navigation->topViewController(), pages);
}

TEST_F(ConstellationScreens, DeletingUploadsTheListUnlessThePersonWasNeverStored)
{
    struct Case {
        const char* name;
        bool storedPerson;
        std::vector<std::string> uploads;
    };
    const Case cases[] = {
        { "a stored person", true, { "Constellation" } },
        { "a person never stored", false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager().clearAllConstellations();
        bus.clear();
        pages->marked = false;
        auto other = stored("哥哥", "juxie");
        auto person = c.storedPerson ? stored("弟弟", "shizi") : nullptr;
        openEditor(person);
        if (!c.storedPerson)
            editor->remove();
        else
            tap(*editor->removeButton());
        ASSERT_TRUE(editor->shownSheet());
        EXPECT_EQ(editor->shownSheet()->title(), "确认删除此星座信息？");
        EXPECT_TRUE(tapIn(*editor->shownSheet(), "确定"));
        EXPECT_EQ(manager().listAllConstellations().size(), 1u) << "only the other person is left";
        EXPECT_TRUE(manager().findConstellationById(other->ID));
        EXPECT_EQ(uploads(), c.uploads);
        EXPECT_EQ(pages->marked, c.storedPerson);
        EXPECT_EQ(navigation->topViewController(), pages);
    }
}

TEST_F(ConstellationScreens, AFailedStoreKeepsTheEditorOpenWithAnAlert)
{
    auto person = stored("姐姐", "chunv");
    manager().dbManager().inDatabase(
        [](SqliteDatabase& db) { ASSERT_TRUE(db.executeUpdate("DROP TABLE constellation")); });
    struct Case {
        const char* name;
        bool remove;
    };
    const Case cases[] = { { "update", false }, { "delete", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openEditor(person);
        if (c.remove) {
            tap(*editor->removeButton());
            ASSERT_TRUE(editor->shownSheet());
            EXPECT_TRUE(tapIn(*editor->shownSheet(), "确定"));
        } else {
            tap(*editor->sexSwitchBtn());
            tap(*editor->confirmButton());
        }
        ASSERT_TRUE(editor->shownAlert());
        EXPECT_TRUE(editorShown());
        EXPECT_TRUE(uploads().empty());
        EXPECT_FALSE(pages->marked);
        EXPECT_TRUE(tapIn(*editor->shownAlert(), "确定"));
        navigation->popViewControllerAnimated(false);
    }
}

TEST_F(ConstellationScreens, TheListFitsSevenPeopleAndScrollsBeyond)
{
    struct Case {
        int people;
        CGFloat height;
        bool scrolls;
    };
    const Case cases[] = { { 0, 40, false }, { 7, 320, false }, { 8, 348, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.people);
        manager().clearAllConstellations();
        for (int i = 0; i < c.people; ++i)
            stored(("朋友" + std::to_string(i)).c_str(), StarSign::atIndex(i)->key);
        openList();
        const auto& table = *list->tableVw();
        EXPECT_EQ(table.frame().size.height, c.height);
        EXPECT_EQ(list->shadowVw()->frame(), table.frame());
        EXPECT_EQ(table.isScrollEnabled(), c.scrolls);
        navigation->popViewControllerAnimated(false);
    }
}

TEST_F(ConstellationScreens, TheListNamesEachPersonsSignAndEndsWithTheAddRow)
{
    stored("小明", "tianxie");
    stored("小红", "mojie");
    openList();
    auto& table = *list->tableVw();
    ASSERT_EQ(table.numberOfRowsInSection(0), 3);
    struct Case {
        int row;
        const char* name;
        const char* sign;
    };
    const Case cases[] = { { 0, "小明的星座", "天蝎座" }, { 1, "小红的星座", "魔羯座" }, { 2, "添加Ta的星座", "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(c.row, 0));
        ASSERT_TRUE(cell);
        auto name = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(1));
        auto sign = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(2));
        ASSERT_TRUE(name && sign);
        EXPECT_EQ(name->text(), c.name);
        EXPECT_EQ(sign->text(), c.sign);
    }
    // The add row opens an empty editor; back there, the list reloads.
    tap(*table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0)));
    auto opened = std::dynamic_pointer_cast<ConstellationSettingViewController>(navigation->topViewController());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->con()->ID, 0);
    stored("小刚", "juxie");
    navigation->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(list->constellationArr().size(), 3u);
}

TEST_F(ConstellationScreens, BackFromAnEmptyListReturnsToTheRoot)
{
    struct Case {
        const char* name;
        bool withPerson;
        bool toRoot;
    };
    const Case cases[] = { { "no people", false, true }, { "one person", true, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager().clearAllConstellations();
        if (navigation->viewControllers().size() == 1)
            navigation->pushViewController(pages, false);
        if (c.withPerson)
            stored("小明", "jinniu");
        openList();
        tap(*list->backButton());
        EXPECT_EQ(navigation->viewControllers().size(), c.toRoot ? 1u : 2u);
    }
}

TEST_F(ConstellationScreens, TheMenuTellsItsItemAndFadesAway)
{
    struct Delegate : ConstellationMenuViewDelegate {
        void selectedMenuAtIndex(int index) override { chosen.push_back(index); }
        std::vector<int> chosen;
    } delegate;
    for (int item : { ConstellationMenuView::kPeopleListItem, ConstellationMenuView::kClearAllItem, -1 }) {
        SCOPED_TRACE(item);
        auto menu = ConstellationMenuView::loadFromNib();
        menu->setDelegate(&delegate);
        pages->view()->addSubview(menu);
        UIView::animateWithDuration(ConstellationMenuView::kFadeDuration, [menu] { menu->setAlpha(1); });
        settle();
        delegate.chosen.clear();
        if (item < 0)
            tap(*menu->cancelControl());
        else
            tap(item == 0 ? *menu->peopleListButton() : *menu->clearAllButton());
        EXPECT_EQ(delegate.chosen, item < 0 ? std::vector<int> {} : std::vector<int> { item });
        EXPECT_FALSE(menu->superview());
    }
}

// The person editor's captions, switches and buttons read on the light
// purple page in each skin, viewing a person and adding one.
TEST_F(ConstellationScreens, ScreenshotsAndContrast)
{
    stored("妈妈", "shizi", std::string("1965-08-01"));
    stored("爸爸", "tianxie");
    stored("小明", "shuangyu");
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        skins.app->index = c.skin;
        openList();
        EXPECT_FALSE(
            test::writeScreenshot(skins.host(), std::string("constellation_people_") + c.name + ".png").empty());
        openEditor(list->constellationArr().front());
        EXPECT_GE(test::expectAllTextReadable(skins.host(), *editor->view()), 8);
        const CGRect birthdaySwitch
            = editor->birthdaySwitchBtn()->convertRectToView(editor->birthdaySwitchBtn()->bounds(), nullptr);
        EXPECT_LE(CGRectGetMaxX(birthdaySwitch), 320) << "the switch is whole on screen";
        EXPECT_FALSE(
            test::writeScreenshot(skins.host(), std::string("constellation_editor_") + c.name + ".png").empty());
        tap(*editor->constellationBtn());
        EXPECT_FALSE(
            test::writeScreenshot(skins.host(), std::string("constellation_chooser_") + c.name + ".png").empty());
        EXPECT_EQ(test::expectAllTextReadable(skins.host(), *editor->shownChooser()), 12) << "every sign's name";
        skins.host().tap(editor->shownChooser()->convertPointToView(CGPoint { 5, 5 }, nullptr));
        navigation->popToViewController(pages.get(), false);
        settle();
        openEditor();
        EXPECT_GE(test::expectAllTextReadable(skins.host(), *editor->view()), 8);
        // The empty name field's placeholder: as large as the texts of the
        // buttons below it, in from the field's edge and in its middle.
        auto& field = *editor->nickNameTextField();
        ASSERT_TRUE(field.text().empty());
        // Placed by the glyphs the screen draws, not by fixed metrics.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        field.setNeedsDisplay();
        const std::string placeholder = field.placeholder();
        const auto hint = test::drawnTextContrast(
            skins.host(), field, [&](bool shown) { field.setPlaceholder(shown ? placeholder : ""); });
        EXPECT_GE(hint.ratio, 4.5) << hint.describe();
        const CGRect frame = field.convertRectToView(field.bounds(), nullptr);
        EXPECT_GE(hint.drawn.size.height, 12) << "the placeholder's glyphs";
        EXPECT_GE(CGRectGetMinX(hint.drawn), CGRectGetMinX(frame) + 6);
        EXPECT_NEAR(CGRectGetMidY(hint.drawn), CGRectGetMidY(frame), 2);
        setTextMeasurer(World::current(), std::make_shared<FixedMetricTextMeasurer>());
        EXPECT_FALSE(
            test::writeScreenshot(skins.host(), std::string("constellation_editor_new_") + c.name + ".png").empty());
        navigation->popToViewController(pages.get(), false);
        settle();
    }
}

}
}
