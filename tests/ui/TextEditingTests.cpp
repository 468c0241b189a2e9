#include "platform/ui/TextEditing.h"

#include <gtest/gtest.h>

#include <vector>

namespace daymark {
namespace {

TEST(EditableText, TheCaretFollowsTheEndUntilPutBeforeItThenMovesWithTheEdits)
{
    enum class Do { Left, Right, Place, Type, Backspace, Set };
    struct Step {
        Do what;
        std::string text {};
        std::size_t at { 0 };
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string text;
        std::size_t caret;
        bool beforeEnd;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditableText text;
        text.setText("a中😀b");
        int changes = 0;
        for (const auto& step : c.steps) {
            switch (step.what) {
            case Do::Left:
                text.moveCaret(-1);
                break;
            case Do::Right:
                text.moveCaret(1);
                break;
            case Do::Place:
                text.placeCaret(step.at);
                break;
            case Do::Type:
                changes += text.apply(text.insertion(step.text));
                break;
            case Do::Backspace:
                changes += text.apply(text.deletion());
                break;
            case Do::Set:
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

}
}
