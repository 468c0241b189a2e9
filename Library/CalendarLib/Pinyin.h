#pragma once

#include "Library/CalendarLib/RecordFields.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace daymark {

// One character's pinyin as the pickers may keep it. Nothing in the store
// makes one; the character table is read into a PinyinDictionary instead.
struct Pinyin {
    std::int32_t ID { 0 };
    // The character's code in upper-case hexadecimal ("4E2D").
    OptionalText encodeWord;
    OptionalText pinyin;
    OptionalText initial;
    std::int32_t stone { 0 };
};

// Character code ("4E2D") -> pinyin ("zhong"). The pickers add the codes
// they look up one by one, so a copy serves them as a cache.
using PinyinDictionary = std::unordered_map<std::string, std::string>;

}
