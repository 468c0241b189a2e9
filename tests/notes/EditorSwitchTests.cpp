/*
 * Drives the switch button that swaps the schedule editor and the note editor for each other, with
 * taps and typing through the test host. The text on screen and the schedule being edited go along
 * with each swap, and the store is queried to show that a swap alone writes nothing. Saving after
 * a swap is followed as well: it must add the schedule and leave stored notes as they were. The
 * presented editor is looked up again after each switch, because the button puts a different
 * screen in place of the one tapped.
 */
#include "Library/CalendarLib/NoteRecords.h"
#include "notes/AddNoteViewController.h"
#include "notes/NoteManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIButton.h"
#include "shell/TextViewWithPlaceholder.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/HangGuard.h"

namespace daymark {
namespace {

class EditorSwitchTest : public test::EditorTest {
protected:
    UIViewController* presenter() { return app().navigationController()->topViewController().get(); }

    // The note editor presented bare on the screen that presented the
    // schedule editor.
    AddNoteViewController* presentedNoteEditor()
    {
        // The modal may hang on the side-reveal controller, the navigation controller or its top
        // screen, so each is asked in turn. The cast gives null both for no modal and for another
        // kind of screen, so the search moves on.
        for (UIViewController* screen : { static_cast<UIViewController*>(app().revealSideViewController().get()),
                 static_cast<UIViewController*>(app().navigationController().get()), presenter() }) {
            if (auto* editor = dynamic_cast<AddNoteViewController*>(screen->modalViewController().get()))
                return editor;
        }
        return nullptr;
    }

    void typeInto(UITextView& text, const std::string& typed)
    {
        host().tap(text);
        host().type(typed);
    }

    bool waitFor(const std::function<bool()>& done)
    {
        // The condition is tested before the clock moves, so one already met costs no time;
        // otherwise each pass adds 0.1 s and tests again.
        return RunLoop::main().runUntil([&] {
            if (done())
                return true;
            host().advanceClock(0.1);
            return done();
        }, test::kHangGuard);
    }

    std::string count(const std::string& sql)
    {
        auto values = w().mainColumn(sql);
        return values.empty() ? "" : values.front();
    }
};

TEST_F(EditorSwitchTest, TheScheduleAndTheTypedTextTravelEachWay)
{
    auto schedule = storeSchedule();
    auto editor = openSchedule(schedule);
    ASSERT_TRUE(editor);
    typeInto(*editor->mainTextVw(), "和客户");
    // Read back rather than spelled out, since the tap decides where in 开会 the new characters
    // land.
    const std::string typed = editor->mainTextVw()->text();
    ASSERT_NE(typed, "开会");

    host().tap(*editor->switchBtn());
    EXPECT_FALSE(presentedEditor());
    AddNoteViewController* note = presentedNoteEditor();
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->navigationController()) << "the note editor is presented bare";
    EXPECT_EQ(note->schedule(), schedule);
    EXPECT_EQ(note->mainTextVw()->text(), typed);
    EXPECT_TRUE(note->isEditing());

    typeInto(*note->mainTextVw(), "吃饭");
    const std::string typedInNote = note->mainTextVw()->text();
    host().tap(*note->switchBtn());
    EXPECT_FALSE(presentedNoteEditor());
    AddViewController* back = presentedEditor();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->schedule(), schedule);
    EXPECT_EQ(back->mainTextVw()->text(), typedInNote);
    EXPECT_TRUE(back->isEdit());
    // Nothing was stored on the way.
    EXPECT_EQ(count("SELECT count(*) FROM note"), "0");
    EXPECT_EQ(app().calendarManager()->findSchedule(schedule->ID)->title.value_or(""), "开会");
}

TEST_F(EditorSwitchTest, ANewNoteSwitchedToAScheduleAndSavedRemovesNoNote)
{
    Note stored;
    stored.title = "旧记事";
    ASSERT_TRUE(app().noteManager()->createNote(stored));
    auto note = std::make_shared<AddNoteViewController>();
    presenter()->presentModalViewController(note, true);
    settle();
    typeInto(*note->mainTextVw(), "买票");
    host().tap(*note->switchBtn());
    AddViewController* editor = presentedEditor();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->isEdit());
    EXPECT_EQ(editor->mainTextVw()->text(), "买票");
    const std::string schedulesBefore = count("SELECT count(*) FROM schedule");

    host().tap(*editor->confirmBtn());
    ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
    EXPECT_EQ(std::stoi(count("SELECT count(*) FROM schedule")), std::stoi(schedulesBefore) + 1);
    // IS NOT keeps rows whose sync_state is NULL, which <> would drop. The count below also takes
    // in rows marked D.
    EXPECT_EQ(count("SELECT title FROM note WHERE sync_state IS NOT 'D'"), "旧记事");
    EXPECT_EQ(count("SELECT count(*) FROM note"), "1");
}

TEST_F(EditorSwitchTest, AScheduleTheUserMayOnlyViewOffersNoSwitch)
{
    const auto readOnly = addCalendar("只读", 1);
    auto schedule = storeSchedule([&](Schedule& s) { s.calendarId = readOnly; });
    auto editor = openSchedule(schedule);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->isViewOnly());
    EXPECT_TRUE(editor->switchBtn()->isHidden());
}

}
}
