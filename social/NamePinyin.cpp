/*
 * Converts names to pinyin one UTF-16 unit at a time and derives the section letter under which a
 * name is filed. Both conversions keep ASCII letters and digits, turn a Chinese character into a
 * hexadecimal key, look that key up in the caller's dictionary and ask the calendar store only
 * after a miss. The run-together form remembers the store's answers in the dictionary, while the
 * spaced form takes the dictionary as const.
 */
#include "social/NamePinyin.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "platform/foundation/Text.h"

#include <algorithm>

namespace daymark {

namespace {

bool isAsciiLetterOrDigit(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9');
}

// The characters that the run-together form converts; U+4E00 is outside.
bool isConvertedCharacter(char16_t unit)
{
    return (unit >= 0x4E01 && unit <= 0x9F9F) || unit == 0x3007;
}

}

std::string pinyinKeyOfCharacter(char16_t unit)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char buffer[4];
    int length = 0;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        unsigned nibble = (unit >> shift) & 0xF;
        // Leading zero digits are skipped, but the last digit is written even if nothing came
        // before it: 0x3007 gives "3007", 0x00E9 gives "E9" and 0 gives "0" instead of an empty
        // key.
        if (nibble == 0 && !started && shift != 0)
            continue;
        started = true;
        buffer[length++] = digits[nibble];
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string pinyinOfName(std::string_view name, PinyinDictionary& dictionary, const CalendarManager* store)
{
    std::string pinyin;
    pinyin.reserve(name.size() * 2);
    for (char16_t unit : toUtf16(name)) {
        if (isAsciiLetterOrDigit(unit)) {
            pinyin.push_back(static_cast<char>(unit));
            continue;
        }
        if (!isConvertedCharacter(unit))
            continue;
        std::string key = pinyinKeyOfCharacter(unit);
        auto found = dictionary.find(key);
        if (found != dictionary.end()) {
            pinyin += found->second;
            continue;
        }
        if (!store)
            continue;
        if (auto syllable = store->translateEncodeWordToPinyin(key)) {
            // The syllable is appended first because the next step moves it, and the key, into the
            // dictionary.
            pinyin += *syllable;
            dictionary.emplace(std::move(key), std::move(*syllable));
        }
    }
    return pinyin;
}

std::string spacedPinyinOfName(std::string_view name, const PinyinDictionary& dictionary, const CalendarManager* store)
{
    std::string pinyin;
    for (char16_t unit : toUtf16(name)) {
        if (isAsciiLetterOrDigit(unit)) {
            pinyin.push_back(' ');
            pinyin.push_back(static_cast<char>(unit));
            continue;
        }
        // Units up to 0x100 that are no letter or digit, such as a blank, skip the lookup and
        // become a star; so does a higher unit that neither source knows.
        if (unit > 0x100) {
            std::string key = pinyinKeyOfCharacter(unit);
            auto found = dictionary.find(key);
            if (found != dictionary.end()) {
                pinyin += ' ' + found->second;
                continue;
            }
            if (auto syllable = store ? store->translateEncodeWordToPinyin(key) : std::nullopt) {
                pinyin += ' ' + *syllable;
                continue;
            }
        }
        pinyin += " *";
    }
    return pinyin;
}

std::string pinyinSectionKey(std::string_view pinyin)
{
    if (pinyin.empty())
        return "-";
    char first = pinyin.front();
    if (first >= 'a' && first <= 'z')
        return std::string(1, static_cast<char>(first - 'a' + 'A'));
    if ((first >= 'A' && first <= 'Z') || (first >= '0' && first <= '9'))
        return std::string(1, first);
    return "-";
}

void sortPinyinSectionKeys(std::vector<std::string>& keys)
{
    std::sort(keys.begin(), keys.end());
}

}
