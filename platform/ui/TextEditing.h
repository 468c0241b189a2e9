#pragma once

#include "platform/foundation/Text.h"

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

}
