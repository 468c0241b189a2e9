#pragma once

#include "platform/foundation/Text.h"

#include <string>
#include <string_view>

namespace daymark {

// The editing model that text inputs share: the caret stays at the end,
// typed text is appended and Backspace removes the last character (a
// surrogate pair as a whole). Ranges count UTF-16 units, as the delegates
// that vet each edit expect.
struct TextEdit {
    NSRange range;
    std::string replacement;
};

// The edit that typing text makes.
TextEdit editForInsertion(std::string_view text, std::string_view typed);
// The edit that Backspace makes; on empty text the range is empty too.
TextEdit editForDeletion(std::string_view text);
// The text after the edit; a range outside the text changes nothing.
std::string applyEdit(std::string_view text, const TextEdit& edit);

}
