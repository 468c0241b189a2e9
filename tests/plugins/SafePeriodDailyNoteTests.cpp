/*
 * Fills in the safe period note form by taps, confirms it, and checks the rows that reach the note
 * store. A page is pushed, changed through its pickers, faces and boxes, and saved from the
 * header, after which notesOfToday() reads the store back. A save that succeeds returns to the
 * root screen; one that is refused or fails shows an alert and leaves the form as it was.
 * NoteScreen keeps one world for a whole test, while the table tests outside it make a new one per
 * case, so that a case finds just its own row.
 */
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Text.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "plugins/safe_period/FaceMoodView.h"
#include "plugins/safe_period/SafePeriodNoteViewController.h"
#include "shell/NavHeaderView.h"
#include "tests/plugins/SafePeriodScreenSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace daymark {
namespace {

using test::localTime;
using test::SafePeriodScreens;

// Asks the store itself, so a check does not lean on what the screen still holds. The day is given
// by its two midnights.
std::vector<std::shared_ptr<SafePeriodNote>> notesOfToday()
{
    return SafePeriodNote::notesFromDate(localTime(2012, 7, 15), localTime(2012, 7, 16));
}

// The note screen pushed over the root screen on 15 July 2012.
class NoteScreen : public ::testing::Test {
protected:
    std::shared_ptr<SafePeriodNoteViewController> open(std::optional<std::string> mood = std::nullopt)
    {
        screen = std::make_shared<SafePeriodNoteViewController>();
        // Set before the push, so that the mood is in the note when the page sets up its faces.
        if (mood)
            screen->spNote()->mood = *mood;
        return s.push(screen);
    }
    // Opens a value picker by its button, puts the wheels on the rows and
    // confirms or cancels.
    void pick(UIButton& button, int whole, int tenth, bool confirm = true)
    {
        s.tap(button);
        auto picker = screen->valuePicker();
        ASSERT_TRUE(picker);
        // These are rows, not values. The weight wheel starts at 20 and the temperature wheel at
        // 35, so rows 43 and 7 mean 63.7 kilograms and rows 8 and 9 mean 43.9 degrees.
        picker->pickerView()->selectRow(whole, 0, false);
        picker->pickerView()->selectRow(tenth, 1, false);
        confirm ? picker->confirmButtonWasTouchedUpInside() : picker->cancelButtonWasTouchedUpInside();
        s.settle();
    }
    void confirm()
    {
        s.tap(*screen->headerVw()->confirmBtn());
    }
    SafePeriodScreens s;
    std::shared_ptr<SafePeriodNoteViewController> screen;
};

TEST_F(NoteScreen, PickersWriteTheShortestNumber)
{
    open();
    EXPECT_EQ(screen->temperatureValueLabel()->text(), "37.5");
    EXPECT_EQ(screen->weightValueLabel()->text(), "48");

    s.tap(*screen->weightButton());
    auto picker = screen->valuePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->tag(), SafePeriodNoteViewController::kWeightPickerTag);
    EXPECT_EQ(picker->pickerView()->numberOfRowsInComponent(0), 80);
    // 48 is 28 rows past the first value, 20; the 80 rows run from 20 to 99.
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 28) << "48 opens on 48";
    EXPECT_EQ(picker->pickerView()->selectedRowInComponent(1), 0);
    EXPECT_EQ(picker->descriptionLabel()->title(), "设置体重");
    picker->cancelButtonWasTouchedUpInside();
    s.settle();

    struct Case {
        const char* name;
        bool weight;
        int whole, tenth;
        bool confirmed;
        const char* shown;
    };
    // The cases build on one form: the cancelled one has to leave the 43.9 of the case before it.
    // A tenth of 0 is dropped from the text, so 36 is shown and not 36.0.
    const Case cases[] = {
        { "weight 43/7", true, 43, 7, true, "63.7" },
        { "weight 16/0", true, 16, 0, true, "36" },
        { "temperature 8/9", false, 8, 9, true, "43.9" },
        { "temperature cancelled", false, 0, 0, false, "43.9" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pick(c.weight ? *screen->weightButton() : *screen->temperatureButton(), c.whole, c.tenth, c.confirmed);
        EXPECT_EQ((c.weight ? screen->weightValueLabel() : screen->temperatureValueLabel())->text(), c.shown);
    }
    // A picker opens on the value shown.
    s.tap(*screen->weightButton());
    // The second case left the weight at 36, and the temperature picks after it have not moved it:
    // 36 - 20 is row 16.
    EXPECT_EQ(screen->valuePicker()->pickerView()->selectedRowInComponent(0), 16);
    screen->valuePicker()->cancelButtonWasTouchedUpInside();
    s.settle();

    confirm();
    auto notes = notesOfToday();
    ASSERT_EQ(notes.size(), 1u);
    // The comparison allows for a few units in the last place, so a value that had passed through
    // a float would fail.
    EXPECT_DOUBLE_EQ(notes[0]->temperature, 43.9);
    EXPECT_DOUBLE_EQ(notes[0]->weight, 36);
}

TEST_F(NoteScreen, AnUntouchedFormStoresTheDefaults)
{
    open();
    confirm();
    auto notes = notesOfToday();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_DOUBLE_EQ(notes[0]->temperature, 37.5);
    EXPECT_DOUBLE_EQ(notes[0]->weight, 48);
    // The question mark tells a missing mood from an empty one; the form stores the empty string.
    EXPECT_EQ(notes[0]->mood.value_or("?"), "");
    EXPECT_FALSE(notes[0]->hadML);
    EXPECT_EQ(notes[0]->tag, 0);
    EXPECT_EQ(s.top(), s.root);
    EXPECT_TRUE(s.messages().empty()) << "a note is neither uploaded nor announced";
    EXPECT_TRUE(s.refreshes.empty());
}

// The faces in the order peace, sad, excited, worried.
std::vector<std::shared_ptr<FaceMoodView>> facesOf(const SafePeriodNoteViewController& screen)
{
    return { screen.peaceMood(), screen.sadMood(), screen.excitedMood(), screen.carkMood() };
}

TEST(SafePeriodNoteScreen, FacesAreStoredInTheirFixedOrder)
{
    // These are the positions in the list that facesOf returns.
    enum { Peace, Sad, Excited, Worried };
    struct Case {
        const char* name;
        std::vector<int> touched;
        const char* mood;
    };
    // The touches may come in any order, the stored letters do not: worried then peace is kept as
    // p:c. A second touch takes a face back, so sad, excited, sad leaves e.
    const Case cases[] = {
        { "none", {}, "" },
        { "worried then peace", { Worried, Peace }, "p:c" },
        { "all four backwards", { Worried, Excited, Sad, Peace }, "p:s:e:c" },
        { "sad twice is no sad", { Sad, Excited, Sad }, "e" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens fresh;
        auto page = fresh.push(std::make_shared<SafePeriodNoteViewController>());
        for (int face : c.touched)
            fresh.tap(*facesOf(*page)[std::size_t(face)]);
        fresh.tap(*page->headerVw()->confirmBtn());
        auto notes = notesOfToday();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0]->mood.value_or("?"), c.mood);
    }
}

TEST(SafePeriodNoteScreen, AStoredMoodOpensItsFaces)
{
    struct Case {
        const char* name;
        const char* mood;
        std::vector<bool> selected; // peace, sad, excited, worried
    };
    // The letters may stand in any order, an empty part between two colons is passed over, and an
    // unknown letter selects nothing.
    const Case cases[] = {
        { "e:p", "e:p", { true, false, true, false } },
        { "p::s", "p::s", { true, true, false, false } },
        { "x", "x", { false, false, false, false } },
        { "all", "c:e:s:p", { true, true, true, true } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens fresh;
        auto page = std::make_shared<SafePeriodNoteViewController>();
        page->spNote()->mood = c.mood;
        fresh.push(page);
        std::vector<bool> selected;
        for (const auto& face : facesOf(*page)) {
            selected.push_back(face->isSelected());
            EXPECT_EQ(face->moodLabel()->isHighlighted(), face->isSelected());
        }
        EXPECT_EQ(selected, c.selected);
    }
}

TEST(SafePeriodNoteScreen, TheTextMayHoldAThousandUnits)
{
    // The string constructor that repeats takes a single char, but these characters need three and
    // four bytes in UTF-8.
    auto repeat = [](const std::string& unit, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += unit;
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool saved;
    };
    // The limit is counted in UTF-16 units, not bytes or characters: 500 faces make 2 x 500 = 1000
    // and pass, 501 make 1002 and do not, while 1000 of the first character pass with 3000 bytes.
    const Case cases[] = {
        { "1000 characters", repeat("字", 1000), true },
        { "1001 characters", repeat("字", 1001), false },
        // Each of these counts two units.
        { "500 faces", repeat("😀", 500), true },
        { "501 faces", repeat("😀", 501), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens fresh;
        auto page = fresh.push(std::make_shared<SafePeriodNoteViewController>());
        page->noteTextView()->setText(c.text);
        fresh.tap(*page->headerVw()->confirmBtn());
        auto notes = notesOfToday();
        EXPECT_EQ(notes.size(), c.saved ? 1u : 0u);
        auto alert = fresh.shownAlert();
        // An alert is expected exactly when nothing is to be saved.
        EXPECT_EQ(alert != nullptr, !c.saved);
        if (alert) {
            EXPECT_EQ(alert->title(), "提醒");
            EXPECT_EQ(alert->message(), "描述不能超过1000个字!");
            EXPECT_EQ(fresh.top(), page) << "the form stays";
            EXPECT_EQ(page->noteTextView()->text(), c.text);
        } else {
            EXPECT_EQ(notes[0]->note.value_or(""), c.text);
        }
    }
}

TEST_F(NoteScreen, EachOpeningAddsARow)
{
    // The second opening on the same day begins a note of its own and does not edit the first,
    // which is why two rows are expected.
    for (int opening = 0; opening < 2; ++opening) {
        open();
        s.tap(*screen->mestrualPeriodStartCheckbox());
        s.tap(*screen->hadMLCheckbox());
        confirm();
        EXPECT_EQ(s.top(), s.root);
    }
    auto notes = notesOfToday();
    ASSERT_EQ(notes.size(), 2u);
    for (const auto& note : notes) {
        EXPECT_EQ(note->tag, 1);
        EXPECT_TRUE(note->hadML);
    }
}

TEST(SafePeriodNoteScreen, PeriodMarksGoIntoTheTag)
{
    struct Case {
        const char* name;
        bool start, end;
        int tag;
    };
    // Start counts 1 and end counts 2, so the tag is their sum: both marks give 1 + 2 = 3, and
    // neither hides the other.
    const Case cases[] = {
        { "none", false, false, 0 },
        { "start", true, false, 1 },
        { "end", false, true, 2 },
        { "both", true, true, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens fresh;
        auto page = fresh.push(std::make_shared<SafePeriodNoteViewController>());
        if (c.start)
            fresh.tap(*page->mestrualPeriodStartCheckbox());
        if (c.end)
            fresh.tap(*page->mestrualPeriodEndCheckbox());
        fresh.tap(*page->headerVw()->confirmBtn());
        auto notes = notesOfToday();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0]->tag, c.tag);
    }
}

TEST_F(NoteScreen, AFailingSaveKeepsTheScreen)
{
    // A folder where the notes file should be: no database opens there.
    std::filesystem::create_directories(SafePeriodNote::databasePath());
    open();
    screen->noteTextView()->setText("头疼");
    confirm();
    auto alert = s.shownAlert();
    // The save fails at the database, and the form stays up with its text, so nothing typed is
    // lost.
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "提醒");
    EXPECT_EQ(s.top(), screen);
    EXPECT_EQ(screen->noteTextView()->text(), "头疼");
    EXPECT_TRUE(s.messages().empty());
}

TEST_F(NoteScreen, EditingTheTextLiftsTheForm)
{
    open();
    EXPECT_EQ(screen->bgView()->frame(), SafePeriodNoteViewController::kFormFrame);
    s.tap(*screen->noteTextView());
    // Typed text goes to the first responder, so the tap has to bring the focus here before type()
    // below.
    EXPECT_TRUE(screen->noteTextView()->isFirstResponder());
    EXPECT_EQ(screen->bgView()->frame(), SafePeriodNoteViewController::kLiftedFormFrame);
    s.skins.host().type("腰酸");
    // A touch on the form beside the controls ends the editing.
    s.skins.host().tap(CGPointMake(30, 85));
    s.settle();
    EXPECT_FALSE(screen->noteTextView()->isFirstResponder());
    // The rest position is spelt out in numbers here, which pins the form to 60 points from the
    // top and a size of 320 by 400.
    EXPECT_EQ(screen->bgView()->frame(), (CGRect { { 0, 60 }, { 320, 400 } }));
    EXPECT_EQ(screen->noteTextView()->text(), "腰酸");
}

TEST(SafePeriodScreenshots, NoteScreenReadableInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens s(c.skin);
        // Has to follow the making of s, which sets up the current world; text on the page is then
        // measured with Pango.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        auto page = std::make_shared<SafePeriodNoteViewController>();
        page->spNote()->mood = "p:e";
        s.push(page);
        s.tap(*page->mestrualPeriodStartCheckbox());
        page->noteTextView()->setText("小腹有点胀");
        s.skins.host().snapshot();
        EXPECT_FALSE(test::writeScreenshot(s.skins.host(), std::string("safe_period_note_") + c.name + ".png").empty());
        // The date, the captions and the values on the pale page and in
        // their white boxes.
        for (const char* text : { "体温", "体重", "心情", "备注", "月经开始" })
            test::expectReadable(s.skins.host(), text);
        test::expectReadable(s.skins.host(), page->dateLabel()->text());
        test::expectReadable(s.skins.host(), page->temperatureValueLabel()->text());
        test::expectReadable(s.skins.host(), page->weightValueLabel()->text());
        // The picker is opened last, so the contrast checks above see the page with nothing over
        // it.
        s.tap(*page->temperatureButton());
        s.skins.host().snapshot();
        test::writeScreenshot(s.skins.host(), std::string("safe_period_note_picker_") + c.name + ".png");
    }
}

}
}
