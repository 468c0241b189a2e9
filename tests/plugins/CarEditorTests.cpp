/*
 * Drives the car editor screen through a headless UI and checks what it shows, stores, posts and
 * schedules. A small fixture pushes the editor, then taps, types and scrolls as a user would; the
 * tests read the outcome back from the editor's own views, the car store, the message bus, the
 * analytics log and the notification list. Each test, and each table case that must start clean,
 * builds its own fixture, so nothing saved in one leaks into the next. open() has to come before
 * the helpers that reach into the editor, and a car to be edited is stored before that.
 */
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"
#include "plugins/driving_restriction/AddCarViewController.h"
#include "tests/plugins/CarScreensSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <string>

namespace daymark {
namespace {

using test::localTime;

// One text serves both gaps: a name left empty and a plate left empty.
constexpr const char* kMissing = "请填写您的车牌号和车辆名称";
// The limit counts characters, not bytes: 京A1234567 has 9 characters and passes, though it takes
// 11 bytes in UTF-8; 京A12345678 has 10 and is refused.
constexpr const char* kPlateTooLong = "您的车牌可能存在问题,请正确填写您的车牌号";
// Fifteen Chinese characters, 45 bytes in UTF-8, still pass; the sixteenth brings this message.
constexpr const char* kNameTooLong = "车辆名称字数不能超过15个!";
constexpr const char* kBadTail = "你的车牌号不正确，请输入正确的车牌号!";

// The editor over a root screen on Tuesday 2013-04-16 10:00.
class CarEditor : public test::CarScreens {
public:
    // The time of day matters to the reminder counts: at 10:00 an 08:00 reminder for the same day
    // has already gone by.
    explicit CarEditor(int skin = SkinManager::White)
        : CarScreens(localTime(2013, 4, 16, 10), true, skin)
    {
    }

    // A null car opens the editor for a new one. A second call replaces the editor the helpers
    // work on, so pop the earlier screen first.
    std::shared_ptr<AddCarViewController> open(std::shared_ptr<CarInformation> car = nullptr)
    {
        editor = std::make_shared<AddCarViewController>();
        // The car is handed over before the push, so the editor already knows whether it is adding
        // or viewing when it appears.
        editor->setCar(std::move(car));
        push(editor);
        return editor;
    }
    // Compares addresses. The fixture still owns the editor after it is popped, so no later screen
    // can turn up at the same address and pass for it.
    bool shown() const { return top() == editor.get(); }
    void typeInto(UITextField& field, const std::string& text)
    {
        // Scrolls first, because a tap needs the field on screen; the keys then go to whatever has
        // the focus, which is why editing is checked before typing.
        bringIntoView(*editor->aTabelView(), field);
        tap(field);
        EXPECT_TRUE(field.isEditing());
        type(text);
    }
    // A new car's entries, then confirm.
    void save(const std::string& name, const std::string& plate)
    {
        // An empty string leaves the field untouched instead of typing nothing into it, so a case
        // can confirm with the placeholder still showing.
        if (!name.empty())
            typeInto(*editor->descriptionField(), name);
        if (!plate.empty())
            typeInto(*editor->licensePlates(), plate);
        tap(*editor->confirmButton());
    }
    // The reminder picker turned to that row and confirmed.
    void pickReminder(int days)
    {
        // Past a shown keyboard the row may lie below the table's end.
        editor->aTabelView()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(3, 0), UITableViewScrollPosition::None, false);
        // The scroll has to finish before the button's place is used for the tap.
        settle();
        tap(*editor->alarmNumberBtn());
        auto picker = editor->numberPicker();
        // A failed assertion leaves just this helper; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(picker);
        // Row numbers equal days, counted from 0: row 1 is later stored as 1440 minutes, row 5 as
        // 7200.
        picker->pickerView()->selectRow(days, 0, false);
        tap(*picker->confirmButton()->barView());
    }
    // Finds a picture by its tag, the base plus n, with n from 0 to kPictureCount - 1. The result
    // is null if no button carries that tag, and the callers here dereference it unchecked.
    std::shared_ptr<UIButton> picture(int n) const
    {
        return std::dynamic_pointer_cast<UIButton>(editor->carContainerView()->viewWithTag(AddCarViewController::kPictureTagBase + n));
    }
    // Gives all selected indices in rising order, so that no selection or two at once fails a
    // comparison with a single expected index.
    std::vector<int> selectedPictures() const
    {
        std::vector<int> selected;
        for (int n = 0; n < AddCarViewController::kPictureCount; ++n) {
            if (picture(n)->isSelected())
                selected.push_back(n);
        }
        return selected;
    }
    // Which header buttons show: back, delete, confirm, cancel, edit.
    std::string header() const
    {
        std::string shown;
        for (const auto& [name, button] : { std::pair { "back", editor->backButton() }, std::pair { "delete", editor->deleteButton() },
                 std::pair { "confirm", editor->confirmButton() }, std::pair { "cancel", editor->cancelButton() },
                 std::pair { "edit", editor->editButton() } }) {
            // Names are joined with single blanks in the fixed order of the list, whatever the
            // layout: with back and delete visible the result is "back delete".
            if (!button->isHidden())
                shown += shown.empty() ? name : std::string(" ") + name;
        }
        return shown;
    }
    std::vector<std::shared_ptr<CarInformation>> cars() { return manager().listAllCars(); }

    // Set by open() and null until then. It keeps the controller alive after it leaves the
    // navigation stack, so its views can still be read.
    std::shared_ptr<AddCarViewController> editor;
};

// The keyboard is up from the name when the plate is clicked: no keyboard
// notice comes, and the reminder after the plate must still be reached.
TEST(CarEditor, AFieldClickedWhileTheKeyboardIsUpBringsWhatFollowsIntoView)
{
    CarEditor e;
    e.open();
    UIWindow& window = *e.editor->view()->window();
    // Worked out from the window's height, since the keyboard is not up yet and has no frame to
    // ask for.
    const CGFloat keyboardTop = window.bounds().size.height - UIKeyboard::kHeight;
    // Converting to a null view gives window coordinates, in which rows inside the scrolled table
    // and the keyboard's edge can be compared.
    auto inWindow = [](const UIView& view) { return view.convertRectToView(view.bounds(), nullptr); };
    UITableView& table = *e.editor->aTabelView();
    e.bringIntoView(table, *e.editor->descriptionField());
    e.tap(*e.editor->descriptionField());
    ASSERT_TRUE(e.editor->descriptionField()->isEditing());
    // The plate just above the keyboard, the reminder under it.
    const CGFloat lift = keyboardTop - 2 - CGRectGetMaxY(inWindow(*e.editor->licensePlates()));
    // With the keyboard's top at 264 and the plate's bottom at 300, lift is 264 - 2 - 300 = -38;
    // subtracting it raises the offset by 38 and leaves the plate's bottom at 262, two points
    // clear.
    table.setContentOffset({ table.contentOffset().x, table.contentOffset().y - lift }, false);
    e.settle();
    // Shown, and above the keyboard (a row past the table's end is not
    // laid out at all).
    auto reached = [&](const UIView& view) {
        return view.window() == &window && CGRectGetMaxY(inWindow(view)) <= keyboardTop;
    };
    ASSERT_TRUE(reached(*e.editor->licensePlates()));
    // Proves the set-up: were the reminder already in reach, the final check would pass without
    // the editor having scrolled.
    ASSERT_FALSE(reached(*e.editor->alarmNumberBtn()));
    e.tap(*e.editor->licensePlates());
    ASSERT_TRUE(e.editor->licensePlates()->isEditing());
    e.settle();
    EXPECT_TRUE(reached(*e.editor->licensePlates()));
    EXPECT_TRUE(reached(*e.editor->alarmNumberBtn())) << "the reminder is reached";
}

// The first tap on either empty field, where the new car's editor shows
// it (the plate's row lies where the keys will come), gives it the keys
// and the caret: the rows the shortened table no longer shows must not
// take the field out of the window.
TEST(CarEditor, TheFirstTapOnAnEmptyFieldGivesItTheKeysWhereverItShows)
{
    struct Case {
        std::string name;
        bool plate;
        std::string typed;
    };
    const std::vector<Case> cases {
        { "the plate, under the keys' place", true, "京A12345" },
        { "the name", false, "家用车" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CarEditor e;
        e.open();
        UIWindow& window = *e.editor->view()->window();
        const auto field = c.plate ? e.editor->licensePlates() : e.editor->descriptionField();
        ASSERT_TRUE(field->text().empty());
        // The field must show without help. typeInto() would scroll it into view first and so step
        // round the very situation tested here.
        ASSERT_TRUE(HeadlessHost::isVisible(*field));
        e.tap(*field);
        e.settle();
        EXPECT_TRUE(field->isFirstResponder());
        EXPECT_TRUE(field->isEditing()) << "the caret shows";
        // Has to be fatal, as the keyboard is dereferenced just below.
        ASSERT_TRUE(window.keyboard() && window.keyboard()->isShown());
        const CGRect shown = field->convertRectToView(field->bounds(), nullptr);
        EXPECT_LE(CGRectGetMaxY(shown), window.keyboard()->frame().origin.y) << "above the keys";
        e.type(c.typed);
        EXPECT_EQ(field->text(), c.typed);
    }
}

// Both cases run on one editor, in order: the name brings the keyboard up, and the plate is then
// tapped at the place where that left it.
TEST(CarEditor, AClickedFieldAndTheNextOneShowAboveTheKeyboardAndTakeWhatIsTyped)
{
    CarEditor e;
    e.open();
    UIWindow& window = *e.editor->view()->window();
    const CGFloat keyboardTop = window.bounds().size.height - UIKeyboard::kHeight;
    struct Case {
        std::string name;
        std::shared_ptr<UITextField> field;
        std::string typed;
        // What the user goes to next, which must not stay under the
        // keyboard.
        std::shared_ptr<UIView> next;
    };
    const std::vector<Case> cases { { "name", e.editor->descriptionField(), "家用车", e.editor->licensePlates() },
        { "plate, clicked where the name's keyboard left it", e.editor->licensePlates(), "京A12345",
            e.editor->alarmNumberBtn() } };
    auto inWindow = [](const UIView& view) { return view.convertRectToView(view.bounds(), nullptr); };
    // Just the first field is scrolled by hand. The plate has to be reachable through the editor's
    // own scrolling after the name was tapped.
    e.bringIntoView(*e.editor->aTabelView(), *cases.front().field);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CGRect before = inWindow(*c.field);
        ASSERT_LE(CGRectGetMaxY(before), keyboardTop) << "clicked where it shows";
        e.tap(*c.field);
        ASSERT_TRUE(c.field->isEditing());
        const CGRect after = inWindow(*c.field);
        EXPECT_LE(CGRectGetMaxY(after), keyboardTop);
        // Guards the other end: the field must not be pushed up past the table's top edge to make
        // room.
        EXPECT_GE(after.origin.y, inWindow(*e.editor->aTabelView()).origin.y);
        EXPECT_LE(CGRectGetMaxY(inWindow(*c.next)), keyboardTop) << "what comes next is reached";
        e.type(c.typed);
    }
    // Read after both rounds, so text that landed in the wrong field, or was lost when the focus
    // moved, shows here.
    EXPECT_EQ(e.editor->descriptionField()->text(), "家用车");
    EXPECT_EQ(e.editor->licensePlates()->text(), "京A12345");
}

// Each refused case breaks one rule, except the one with both plate and name too long, which pins
// the order: the plate's length is reported first. A refusal leaves the editor open, the store
// empty and nothing uploaded.
TEST(CarEditor, EntriesAreCheckedInOrderWithTheirMessages)
{
    struct Case {
        const char* name;
        std::string carName;
        std::string plate;
        const char* message; // nullptr: saved
    };
    const Case cases[] = {
        { "plate of 9", "我的车", "京A1234567", nullptr },
        { "plate of 10", "我的车", "京A12345678", kPlateTooLong },
        { "name of 15", "一二三四五六七八九十一二三四五", "京A12345", nullptr },
        { "name of 16", "一二三四五六七八九十一二三四五六", "京A12345", kNameTooLong },
        { "plate too long wins over name", "一二三四五六七八九十一二三四五六", "京A12345678", kPlateTooLong },
        { "tail a", "我的车", "京A1234a", nullptr },
        { "tail Z", "我的车", "京A1234Z", nullptr },
        { "tail 7", "我的车", "京A12347", nullptr },
        { "tail hyphen", "我的车", "京A1234-", kBadTail },
        { "tail blank", "我的车", "京A1234 ", kBadTail },
        { "tail Chinese", "我的车", "京A1234京", kBadTail },
        { "placeholder name only", "", "京A12345", kMissing },
        { "no plate", "我的车", "", kMissing },
    };
    // A new fixture for each case, so the count of one saved car cannot include an earlier case's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CarEditor e;
        e.open();
        // The placeholder reads the same as the name typed in other cases, yet it does not count
        // as an entry: confirming with it alone gives kMissing.
        EXPECT_EQ(e.editor->descriptionField()->placeholder(), "我的车");
        e.save(c.carName, c.plate);
        auto alert = e.alert();
        if (c.message) {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), "注意");
            EXPECT_EQ(alert->message(), c.message);
            EXPECT_TRUE(e.shown());
            EXPECT_TRUE(e.cars().empty());
            EXPECT_TRUE(e.editor->confirmButton()->isEnabled());
            EXPECT_TRUE(e.posted(PluginMessage::kPluginUploadData).empty());
        } else {
            EXPECT_FALSE(alert);
            EXPECT_FALSE(e.shown());
            ASSERT_EQ(e.cars().size(), 1u);
            // Entries are stored as typed; the plate ending in a small a keeps it.
            EXPECT_EQ(e.cars()[0]->description, c.carName);
            EXPECT_EQ(e.cars()[0]->licensePlates, c.plate);
        }
    }
}

TEST(CarEditor, ANewCarIsSavedWithOneReminderPictureOneUploadedAndScheduled)
{
    struct Case {
        const char* name;
        int days; // -1: left as it opened
        // The lead is days times 1440: one day is 1440, five are 7200.
        std::int32_t minutes;
        std::size_t reminders;
        NSDate first;
    };
    // Fridays restrict 5 and 0: the twelve from 19 April to 5 July, each
    // at 08:00 less the lead, as far as that moment is still to come.
    const Case cases[] = {
        { "untouched", -1, 0, 12, localTime(2013, 4, 19, 8) },
        { "same day", 0, 0, 12, localTime(2013, 4, 19, 8) },
        { "one day", 1, 1440, 12, localTime(2013, 4, 18, 8) },
        { "five days", 5, 7200, 11, localTime(2013, 4, 21, 8) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CarEditor e;
        e.open();
        EXPECT_EQ(e.header(), "confirm cancel");
        // The first picture is number 0, so a new car starts with the second one chosen, and that
        // is saved as iconId 1.
        EXPECT_EQ(e.selectedPictures(), std::vector<int> { 1 });
        if (c.days >= 0)
            e.pickReminder(c.days);
        e.save("上班", "京A12345");
        EXPECT_FALSE(e.shown());
        auto cars = e.cars();
        ASSERT_EQ(cars.size(), 1u);
        EXPECT_EQ(cars[0]->iconId, 1);
        EXPECT_TRUE(cars[0]->showInCalendar);
        // Picking a lead replaces the reminder a new car starts with; it does not add a second
        // one.
        ASSERT_EQ(cars[0]->alarms.size(), 1u);
        EXPECT_EQ(cars[0]->alarms[0]->beforeMinutes, c.minutes);
        ASSERT_EQ(e.posted(PluginMessage::kPluginUploadData).size(), 1u);
        EXPECT_EQ(e.posted(PluginMessage::kPluginUploadData)[0]->pluginName, "CarInformation");
        // Adding a car logs one event; saving a change to a stored car logs none, as a later test
        // checks.
        ASSERT_EQ(e.analytics->events().size(), 1u);
        EXPECT_EQ(e.analytics->events()[0].label, "北京限行");
        auto scheduled = e.notifications();
        // With five days' lead the reminder for 19 April falls on 14 April at 08:00, before the
        // clock's 16 April, and is dropped. That leaves 11, the first for 26 April on 21 April.
        ASSERT_EQ(scheduled.size(), c.reminders);
        EXPECT_EQ(test::localText(*scheduled.front()->fireDate), test::localText(c.first));
    }
}

// Each case makes one different first touch, which alone must switch the header from viewing to
// editing. Then the picture, plate and reminder are all changed, so cancel has more to undo than
// that touch.
TEST(CarEditor, TouchingAStoredCarEditsAndCancelPutsTheStoredValuesBack)
{
    struct Case {
        const char* name;
        void (*touch)(CarEditor&);
    };
    const Case cases[] = {
        { "picture", [](CarEditor& e) { e.tap(*e.picture(4)); } },
        { "reminder", [](CarEditor& e) { e.pickReminder(4); } },
        { "name field", [](CarEditor& e) { e.typeInto(*e.editor->descriptionField(), "新"); } },
        { "plate row", [](CarEditor& e) {
             // Selects the plate's row through the delegate, as a touch beside the field would,
             // without tapping the field itself.
             e.editor->aTabelView()->delegate()->tableViewDidSelectRowAtIndexPath(*e.editor->aTabelView(), NSIndexPath::indexPathForRow(2, 0));
             e.settle();
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CarEditor e;
        e.open(e.stored("旧车", "京A12345", 0, { 2880 }));
        EXPECT_EQ(e.header(), "back delete");
        EXPECT_EQ(e.editor->descriptionField()->text(), "旧车");
        // The button shows whole days: 2880 / 1440 = 2.
        EXPECT_EQ(e.editor->alarmNumberBtn()->currentTitle(), "2");
        EXPECT_EQ(e.selectedPictures(), std::vector<int> { 0 });

        c.touch(e);
        EXPECT_EQ(e.header(), "confirm cancel");
        // Everything else changed too before cancelling.
        e.tap(*e.picture(6));
        e.typeInto(*e.editor->licensePlates(), "9");
        e.pickReminder(5);
        e.tap(*e.editor->cancelButton());

        // For a stored car cancel ends the editing but not the screen: it goes back to viewing.
        EXPECT_TRUE(e.shown());
        EXPECT_EQ(e.header(), "back delete");
        EXPECT_EQ(e.editor->descriptionField()->text(), "旧车");
        EXPECT_EQ(e.editor->licensePlates()->text(), "京A12345");
        EXPECT_EQ(e.editor->alarmNumberBtn()->currentTitle(), "2");
        EXPECT_EQ(e.selectedPictures(), std::vector<int> { 0 });
        EXPECT_FALSE(e.editor->descriptionField()->isEditing());
        EXPECT_FALSE(e.editor->licensePlates()->isEditing());
        EXPECT_TRUE(e.bus.empty());
    }
}

TEST(CarEditor, ASavedChangeRewritesTheCarAndReschedulesIt)
{
    CarEditor e;
    auto car = e.stored("旧车", "京A12345", 0, { 0 });
    e.open(car);
    // Besides choosing the icon, this touch switches to editing, which is what brings up the
    // confirm button.
    e.tap(*e.picture(3));
    e.pickReminder(1);
    e.tap(*e.editor->confirmButton());
    EXPECT_FALSE(e.shown());
    auto cars = e.cars();
    ASSERT_EQ(cars.size(), 1u);
    // The same id and a count of one show that the row was updated in place, not added anew.
    EXPECT_EQ(cars[0]->carId, car->carId);
    EXPECT_EQ(cars[0]->iconId, 3);
    ASSERT_EQ(cars[0]->alarms.size(), 1u);
    EXPECT_EQ(cars[0]->alarms[0]->beforeMinutes, 1440);
    EXPECT_EQ(e.posted(PluginMessage::kPluginUploadData).size(), 1u);
    EXPECT_TRUE(e.analytics->events().empty());
    // Storing a car in the set-up schedules nothing by itself, so these 12 come from the save.
    // With one day's lead the first is due on 18 April, still ahead, so none drops out.
    EXPECT_EQ(e.notifications().size(), 12u);
}

TEST(CarEditor, DeletingRemovesTheCarItsRemindersAndUploadsOnce)
{
    CarEditor e;
    auto car = e.stored("上班", "京A12345");
    auto other = e.stored("周末", "京B12340");
    car->registerAlarm();
    other->registerAlarm();
    const auto before = e.notifications().size();
    // Plates ending in 5 and in 0 are both restricted on Fridays, so each car has 12 reminders.
    // Without this check the 12 left at the end would prove little.
    ASSERT_EQ(before, 24u);
    e.open(car);
    e.tap(*e.editor->deleteButton());
    auto sheet = e.editor->shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "确认删除此车信息？");
    EXPECT_EQ(sheet->tag(), AddCarViewController::kDeleteSheetTag);
    ASSERT_TRUE(e.tapIn(*sheet, "确定"));

    EXPECT_FALSE(e.shown());
    auto cars = e.cars();
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(cars[0]->carId, other->carId);
    // The stored alarm rows have to go with the car, apart from the notifications already
    // scheduled from them.
    EXPECT_TRUE(e.manager().listPluginAlarmsByPlugin(PluginAlarm::kPluginCar, car->carId).empty());
    // Only the other car's reminders stay.
    auto scheduled = e.notifications();
    EXPECT_EQ(scheduled.size(), 12u);
    // The alert text starts with the car's name, which tells whose reminder it is.
    for (const auto& notification : scheduled)
        EXPECT_TRUE(notification->alertBody.starts_with("周末")) << notification->alertBody;
    ASSERT_EQ(e.posted(PluginMessage::kPluginUploadData).size(), 1u);
    EXPECT_EQ(e.posted(PluginMessage::kPluginUploadData)[0]->pluginName, "CarInformation");
}

// An SQLite trigger makes the write fail inside the database, so the editor meets a real error
// from the store. Upload, scheduling and analytics must all wait until the write has succeeded.
TEST(CarEditor, ARefusedWriteShowsAnAlertStaysAndPostsOrSchedulesNothing)
{
    struct Case {
        const char* name;
        bool stored;
        const char* trigger;
    };
    const Case cases[] = {
        { "update", true, "CREATE TRIGGER refuse BEFORE UPDATE ON car BEGIN SELECT RAISE(ABORT, 'no'); END" },
        { "insert", false, "CREATE TRIGGER refuse BEFORE INSERT ON car BEGIN SELECT RAISE(ABORT, 'no'); END" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CarEditor e;
        // Stored before the trigger exists, so the set-up's own write cannot be refused.
        auto car = c.stored ? e.stored("旧车", "京A12345", 0, { 0 }) : nullptr;
        e.sql(c.trigger);
        e.open(car);
        if (c.stored) {
            // Something must change first, since a stored car opens with no confirm button
            // showing.
            e.tap(*e.picture(2));
            e.tap(*e.editor->confirmButton());
        } else {
            e.save("上班", "京A12345");
        }
        auto alert = e.alert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "注意");
        EXPECT_EQ(alert->message(), "车辆保存失败,请重试");
        EXPECT_TRUE(e.shown());
        EXPECT_TRUE(e.editor->confirmButton()->isEnabled());
        EXPECT_TRUE(e.bus.empty());
        EXPECT_TRUE(e.notifications().empty());
        EXPECT_TRUE(e.analytics->events().empty());
        // The alert is closed first so that the tap on cancel can reach the header.
        ASSERT_TRUE(e.tapIn(*alert, "确定"));
        if (c.stored) {
            // The stored values are still those cancel puts back.
            e.tap(*e.editor->cancelButton());
            // Picture 2 was chosen and refused. If the failed save had left it in the car the
            // editor restores from, cancel would show 2 here and not 0.
            EXPECT_EQ(e.selectedPictures(), std::vector<int> { 0 });
            EXPECT_EQ(e.cars()[0]->iconId, 0);
        }
    }
}

TEST(CarEditor, PicturesLieInRowsByTheirWidths)
{
    CarEditor e;
    e.open();
    // The package's pictures are 40 wide: five to the first row, the
    // second row from the same edge, slot under slot.
    const CGPoint expected[]
        = { { 15, 15 }, { 68, 15 }, { 121, 15 }, { 174, 15 }, { 227, 15 }, { 15, 65 }, { 68, 65 } };
    // The table above has seven places, so kPictureCount must not grow past it without new
    // entries. Neighbours lie 53 apart, 40 of width and a gap of 13: 15, 68, 121, 174, 227.
    for (int n = 0; n < AddCarViewController::kPictureCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(e.picture(n)->frame().origin.x, expected[n].x);
        EXPECT_EQ(e.picture(n)->frame().origin.y, expected[n].y);
    }
    // The container grows with its rows: 15 + 2 * 50 = 115.
    EXPECT_EQ(e.editor->carContainerView()->frame().size.height, 115);
    for (const auto& field : { e.editor->descriptionField(), e.editor->licensePlates() })
        EXPECT_TRUE(CGRectEqualToRect(field->frame(), AddCarViewController::kFieldFrame));
    // The keyboard narrows the table above it, and it comes back after.
    e.typeInto(*e.editor->descriptionField(), "车");
    EXPECT_EQ(e.editor->aTabelView()->frame().size.height, 460 - 216 - 48);
    // A touch on the header's title closes the keyboard.
    e.tap(*e.editor->headerView());
    EXPECT_FALSE(e.editor->descriptionField()->isEditing());
    // The table goes from 196 back to 412, regaining the 216 the keyboard took.
    EXPECT_EQ(e.editor->aTabelView()->frame().size.height, 460 - 48);
}

TEST(CarEditor, ScreenshotsReadInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        CarEditor e(c.skin);
        // Set before the editor opens, so that its text is measured with Pango's real font metrics
        // from the first layout on.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        e.open();
        EXPECT_FALSE(test::writeScreenshot(e.ui(), std::string("car_editor_new_") + c.name + ".png").empty());
        // The bar, the captions and the reminder.
        EXPECT_GE(test::expectAllTextReadable(e.ui(), *e.editor->view()), 6);
        // The new car's editor is popped before the second open() replaces the fixture's pointer,
        // so the viewing shot is taken over the root screen again.
        e.navigation->popViewControllerAnimated(false);
        e.settle();
        e.open(e.stored("上班", "京A12345", 3, { 1440 }));
        EXPECT_FALSE(test::writeScreenshot(e.ui(), std::string("car_editor_viewing_") + c.name + ".png").empty());
        // The same with the car's name and plate in their fields.
        EXPECT_GE(test::expectAllTextReadable(e.ui(), *e.editor->view()), 6);
        EXPECT_GE(test::expectAllMarkedUpTextReadable(e.ui(), *e.editor->view()), 2);
    }
}

}
}
