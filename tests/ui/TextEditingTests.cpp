/*
 * Checks text editing at two levels: the caret arithmetic of an editable text on its own, and the
 * on-screen keyboard typing into a text field or text view in a window. The caret test replays
 * short lists of steps on a fresh text and compares text, caret and number of changes. The
 * keyboard tests focus an input, let the clock run so the keys come up, find keys by caption and
 * tap them where they lie. They then put the input away again, because the cases share one window
 * and its keyboard.
 */
#include "platform/ui/TextEditing.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace daymark {
namespace {

// The caret is counted in units, not bytes or characters: the starting text has 5 units, though
// the string takes more bytes and shows 4 characters. A caret at the end follows it as text is
// added, while one placed earlier moves only with the edits made at it.
TEST(EditableText, TheCaretFollowsTheEndUntilPutBeforeItThenMovesWithTheEdits)
{
    enum class Do { Left, Right, Home, End, Place, Type, Backspace, Set };
    struct Step {
        Do what;
        std::string text {};
        // Read by Place alone, and may lie past the end: 9 in a text of 5 units puts the caret at
        // the end.
        std::size_t at { 0 };
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string text;
        std::size_t caret;
        // Tells a caret that follows the end from one that has been put before it, which the
        // position alone does not say.
        bool beforeEnd;
        // Counts edits that changed the text, not units typed: "cd" counts once, while typing
        // nothing or backspacing at the start counts zero.
        int changes;
    };
    // Each case starts from "a中😀b": units a, 中, two for the emoji, b.
    const Case cases[] = {
        { "typing at the end stays at the end", { { Do::Type, "cd" } }, "a中😀bcd", 7, false, 1 },
        { "left over the emoji takes both units", { { Do::Left }, { Do::Left } }, "a中😀b", 2, true, 0 },
        { "typed before the end goes in at the caret", { { Do::Left }, { Do::Type, "xy" } }, "a中😀xyb", 6, true, 1 },
        { "backspace before the end takes the pair", { { Do::Left }, { Do::Backspace } }, "a中b", 2, true, 1 },
        { "backspace at the start changes nothing", { { Do::Place, "", 0 }, { Do::Backspace } }, "a中😀b", 0, true, 0 },
        { "left stops at the start", { { Do::Place, "", 1 }, { Do::Left }, { Do::Left } }, "a中😀b", 0, true, 0 },
        { "right stops at the end", { { Do::Right } }, "a中😀b", 5, false, 0 },
        { "right up to the end follows it again", { { Do::Left }, { Do::Right }, { Do::Type, "c" } }, "a中😀bc", 6,
            false, 1 },
        { "placed past the end follows the end", { { Do::Place, "", 9 }, { Do::Type, "c" } }, "a中😀bc", 6, false, 1 },
        { "setting the text puts it back at the end", { { Do::Place, "", 1 }, { Do::Set, "xyz" } }, "xyz", 3, false,
            0 },
        { "typing nothing changes nothing", { { Do::Place, "", 4 }, { Do::Type, "" } }, "a中😀b", 4, true, 0 },
        { "home goes to the start", { { Do::Home }, { Do::Type, "x" } }, "xa中😀b", 1, true, 1 },
        { "end goes to the end and follows it", { { Do::Place, "", 1 }, { Do::End }, { Do::Type, "c" } }, "a中😀bc", 6,
            false, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditableText text;
        // Setting the text leaves the caret at its end, at 5, so the steps of each case start from
        // there.
        text.setText("a中😀b");
        int changes = 0;
        for (const auto& step : c.steps) {
            switch (step.what) {
            case Do::Left:
                // Moves by whole characters: from 5 the first step left goes over b to 4, the next
                // over both emoji units to 2, never between them.
                text.moveCaret(-1);
                break;
            case Do::Right:
                text.moveCaret(1);
                break;
            case Do::Home:
                text.moveCaretToEdge(false);
                break;
            case Do::End:
                text.moveCaretToEdge(true);
                break;
            case Do::Place:
                text.placeCaret(step.at);
                break;
            case Do::Type:
                // Editing goes in two steps: insertion() or deletion() works out the edit at the
                // caret, and apply() carries it out and reports whether the text changed.
                changes += text.apply(text.insertion(step.text));
                break;
            case Do::Backspace:
                changes += text.apply(text.deletion());
                break;
            case Do::Set:
                // Replacing the text is not counted as a change, and it drops an earlier caret
                // position: after "xyz" the caret is at 3.
                text.setText(step.text);
                break;
            }
        }
        EXPECT_EQ(text.text(), c.text);
        EXPECT_EQ(text.caret(), c.caret);
        EXPECT_EQ(text.caretBeforeEnd(), c.beforeEnd);
        EXPECT_EQ(changes, c.changes);
    }
}


// The on-screen keyboard over a window with a field and a text view: each
// key types what it shows into the input being edited.
class OnScreenKeyboard : public test::UiTest { };

TEST_F(OnScreenKeyboard, EachKeyTypesWhatItShowsIntoTheInputBeingEdited)
{
    struct Case {
        std::string name;
        bool textView;
        UIKeyboardType type;
        UIReturnKeyType returnKey;
        // Captions in the order tapped, including keys that type nothing. Space, x and delete
        // after "hi" leave "hi ", so o and k make "hi ok".
        std::vector<std::string> taps;
        std::string text;
        UIKeyboard::Page firstPage;
        std::string returnTitle;
    };
    const std::vector<Case> cases {
        { "letters, space, backspace", false, UIKeyboardType::Default, UIReturnKeyType::Done,
            { "h", "i", "空格", "x", "删除", "o", "k" }, "hi ok", UIKeyboard::Page::Letters, "完成" },
        { "one capital after shift", false, UIKeyboardType::Default, UIReturnKeyType::Default,
            { "大写", "A", "b" }, "Ab", UIKeyboard::Page::Letters, "换行" },
        { "digits first for a number field", false, UIKeyboardType::NumbersAndPunctuation, UIReturnKeyType::Done,
            { "1", "2", "ABC", "k" }, "12k", UIKeyboard::Page::Digits, "完成" },
        { "return breaks the line of a text view", true, UIKeyboardType::Default, UIReturnKeyType::Default,
            { "a", "换行", "123", "5" }, "a\n5", UIKeyboard::Page::Letters, "换行" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<UIView> input;
        if (c.textView) {
            auto view = std::make_shared<UITextView>(CGRectMake(10, 30, 300, 100));
            // The key types are set before the input gets the focus, so the keyboard opens on the
            // right page and with the right return title.
            view->keyboardType = c.type;
            view->returnKeyType = c.returnKey;
            input = view;
        } else {
            auto field = std::make_shared<UITextField>(CGRectMake(10, 30, 300, 30));
            field->keyboardType = c.type;
            field->returnKeyType = c.returnKey;
            input = field;
        }
        window().addSubview(input);
        ASSERT_TRUE(input->becomeFirstResponder());
        host().advanceClock(1);
        UIKeyboard* keyboard = window().keyboard();
        ASSERT_TRUE(keyboard);
        ASSERT_TRUE(keyboard->isShown());
        EXPECT_EQ(keyboard->page(), c.firstPage);
        ASSERT_TRUE(keyboard->keyWithCaption(c.returnTitle));
        for (const auto& caption : c.taps) {
            // Looked up afresh for each tap, because a tap can change the captions: after the
            // shift key "A" is there, and once it is typed the letters are small again, so "b" is
            // found.
            const UIKeyboard::Key* key = keyboard->keyWithCaption(caption);
            ASSERT_TRUE(key) << caption;
            // Key frames are in the keyboard's own coordinates, while the host taps in window
            // points; a null target view means the window.
            host().tap(keyboard->convertPointToView(
                CGPointMake(CGRectGetMidX(key->frame), CGRectGetMidY(key->frame)), nullptr));
        }
        // The cast must follow the same flag that chose the input's type above, since a static
        // cast checks nothing.
        const std::string text = c.textView ? std::static_pointer_cast<UITextView>(input)->text()
                                            : std::static_pointer_cast<UITextField>(input)->text();
        EXPECT_EQ(text, c.text);
        // The keys never take the input's place as first responder.
        EXPECT_TRUE(input->isFirstResponder());
        input->resignFirstResponder();
        input->removeFromSuperview();
        // Gives the keys time to go away, so the next case does not begin with the keyboard of
        // this one.
        host().advanceClock(1);
    }
}

// Return breaks the line of a text view, so its keys carry one more that
// closes them; Escape closes the keys of any input.
TEST_F(OnScreenKeyboard, TheKeysOfSeveralLinesCloseWithTheirOwnKeyAndAnyWithEscape)
{
    struct Case {
        std::string name;
        bool textView;
        bool escape;
        bool hasDismissKey;
    };
    const std::vector<Case> cases {
        { "text view, its closing key", true, false, true },
        { "text view, Escape", true, true, true },
        { "one-line field, Escape", false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<UIView> input;
        if (c.textView)
            input = std::make_shared<UITextView>(CGRectMake(10, 30, 300, 100));
        else
            input = std::make_shared<UITextField>(CGRectMake(10, 30, 300, 30));
        window().addSubview(input);
        // Here the focus comes from a touch, not from a direct call, so the input must also be hit
        // and take the focus by itself.
        host().tap(*input);
        host().advanceClock(1);
        UIKeyboard* keyboard = window().keyboard();
        ASSERT_TRUE(keyboard && keyboard->isShown());
        ASSERT_TRUE(input->isFirstResponder());
        host().type("ab");
        const UIKeyboard::Key* dismiss = keyboard->keyWithCaption(UIKeyboard::kDismissCaption);
        EXPECT_EQ(dismiss != nullptr, c.hasDismissKey);
        // Return keeps its place and its room beside the closing key.
        const UIKeyboard::Key* returnKey = keyboard->keyWithCaption("换行");
        ASSERT_TRUE(returnKey);
        // The closing key must end where the space key begins or further left; the half point
        // allows for rounding in the key widths.
        if (dismiss)
            EXPECT_LE(CGRectGetMaxX(dismiss->frame), keyboard->keyWithCaption("空格")->frame.origin.x + 0.5);
        if (c.escape) {
            host().pressEscape();
        } else {
            ASSERT_TRUE(dismiss);
            host().tap(keyboard->convertPointToView(
                CGPointMake(CGRectGetMidX(dismiss->frame), CGRectGetMidY(dismiss->frame)), nullptr));
        }
        host().advanceClock(1);
        EXPECT_FALSE(input->isFirstResponder());
        // The same keyboard object is asked after closing: it is put away, not destroyed.
        EXPECT_FALSE(keyboard->isShown());
        const std::string text = c.textView ? std::static_pointer_cast<UITextView>(input)->text()
                                            : std::static_pointer_cast<UITextField>(input)->text();
        EXPECT_EQ(text, "ab") << "closing the keys keeps what was typed";
        input->removeFromSuperview();
        host().advanceClock(1);
    }
}

}
}
