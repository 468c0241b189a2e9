#pragma once

#include "platform/foundation/Text.h"

#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// The editing model that text inputs share: typed text goes in at the
// caret and Backspace removes the character before it (a surrogate pair as
// a whole); the caret is at the end unless the arrow keys moved it. Ranges
// and carets count UTF-16 units, as the delegates that vet each edit
// expect.
struct TextEdit {
    NSRange range;
    std::string replacement;
};

// The edit that typing text makes.
TextEdit editForInsertion(std::string_view text, std::string_view typed);
// The edit that Backspace makes; on empty text the range is empty too.
TextEdit editForDeletion(std::string_view text);
// The same at a caret (UTF-16 units from the start, clamped to the text).
TextEdit editForInsertion(std::string_view text, std::string_view typed, std::size_t caret);
TextEdit editForDeletion(std::string_view text, std::size_t caret);
// The caret one character (a surrogate pair as a whole) to the left
// (direction < 0) or right of caret, kept within the text.
std::size_t movedCaret(std::string_view text, std::size_t caret, int direction);
// Where the caret stands after an applied edit.
inline std::size_t caretAfter(const TextEdit& edit) { return edit.range.location + utf16Length(edit.replacement); }
// The text after the edit; a range outside the text changes nothing.
std::string applyEdit(std::string_view text, const TextEdit& edit);

// The text of an input with its caret. The caret follows the end of the
// text (as it grows or shrinks) until the arrow keys or a tap put it before
// the end; there it moves along with the edits made at it. Setting the text
// puts it back at the end.
class EditableText {
public:
    const std::string& text() const { return m_text; }
    void setText(std::string text);
    bool empty() const { return m_text.empty(); }

    // UTF-16 units from the start.
    std::size_t caret() const;
    // Whether the caret stands before the end of the text.
    bool caretBeforeEnd() const { return m_caret.has_value(); }
    // Puts the caret at a position (UTF-16 units; at or past the end: the
    // end, which it then follows).
    void placeCaret(std::size_t at);
    // One character to the left (direction < 0) or right.
    void moveCaret(int direction) { placeCaret(movedCaret(m_text, caret(), direction)); }
    // To the start, or to the end, which it then follows.
    void moveCaretToEdge(bool end)
    {
        if (end)
            m_caret.reset();
        else
            placeCaret(0);
    }

    // The edits that typing and Backspace make at the caret.
    TextEdit insertion(std::string_view typed) const { return editForInsertion(m_text, typed, caret()); }
    TextEdit deletion() const { return editForDeletion(m_text, caret()); }
    // Makes an edit and moves the caret past it; false when the text stays
    // as it was.
    bool apply(const TextEdit& edit);

private:
    std::string m_text;
    // Unset: at the end.
    std::optional<std::size_t> m_caret;
};

}
