#pragma once

#include "Library/CalendarLib/Pinyin.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

class CalendarManager;

// The pinyin of a person's or friend's name, by which every picker and list
// sorts, groups and searches names. One character (UTF-16 unit) at a time,
// each Chinese character by its code in upper-case hexadecimal ("5F20")
// through the character dictionary that the caller took from the calendar
// store (CalendarManager::getPinyinDict), with a store lookup on a miss.

// The key of a UTF-16 unit in the character dictionary: its code in
// upper-case hexadecimal without leading zeros ("%0X").
std::string pinyinKeyOfCharacter(char16_t unit);

// Syllables run together: ASCII letters and digits kept, the characters
// U+4E01..U+9F9F and U+3007 converted, everything else dropped. A character
// found only in the store is added to the dictionary, so each is asked of
// the store at most once per dictionary; store may be null (no lookup).
std::string pinyinOfName(std::string_view name, PinyinDictionary& dictionary, const CalendarManager* store);

// A blank before each syllable, letter or digit, " *" for anything else
// (the contacts picker's search form): every unit above U+0100 is looked up
// by its key, the dictionary is left as it is.
std::string spacedPinyinOfName(std::string_view name, const PinyinDictionary& dictionary, const CalendarManager* store);

// The section of a name filed by its pinyin: the upper-cased first letter,
// the first digit, else "-".
std::string pinyinSectionKey(std::string_view pinyin);

// Section keys in character-code order ("-" first, then digits, letters).
void sortPinyinSectionKeys(std::vector<std::string>& keys);

// The rows filed under the section'th of the keys; none for a section out
// of range or a key without rows.
template<class Row>
const std::vector<Row>* pinyinSectionRows(
    const std::vector<std::string>& keys, const std::map<std::string, std::vector<Row>>& sections, int section)
{
    if (section < 0 || static_cast<std::size_t>(section) >= keys.size())
        return nullptr;
    auto found = sections.find(keys[static_cast<std::size_t>(section)]);
    return found == sections.end() ? nullptr : &found->second;
}

// The row'th of those rows, none when there is no such row.
template<class Row>
Row pinyinSectionRow(
    const std::vector<std::string>& keys, const std::map<std::string, std::vector<Row>>& sections, int section, int row)
{
    const auto* rows = pinyinSectionRows(keys, sections, section);
    if (!rows || row < 0 || static_cast<std::size_t>(row) >= rows->size())
        return Row {};
    return (*rows)[static_cast<std::size_t>(row)];
}

}
