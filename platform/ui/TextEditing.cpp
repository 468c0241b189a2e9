#include "platform/ui/TextEditing.h"

#include <algorithm>

namespace daymark {

TextEdit editForInsertion(std::string_view text, std::string_view typed)
{
    return { NSRange { utf16Length(text), 0 }, std::string(typed) };
}

TextEdit editForDeletion(std::string_view text)
{
    std::u16string units = toUtf16(text);
    if (units.empty())
        return { NSRange { 0, 0 }, {} };
    std::size_t length = 1;
    if (units.size() >= 2 && units.back() >= 0xDC00 && units.back() <= 0xDFFF && units[units.size() - 2] >= 0xD800
        && units[units.size() - 2] <= 0xDBFF)
        length = 2;
    return { NSRange { units.size() - length, length }, {} };
}

namespace {

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}

TextEdit editForInsertion(std::string_view text, std::string_view typed, std::size_t caret)
{
    return { NSRange { std::min(caret, utf16Length(text)), 0 }, std::string(typed) };
}

TextEdit editForDeletion(std::string_view text, std::size_t caret)
{
    std::u16string units = toUtf16(text);
    caret = std::min(caret, units.size());
    if (caret == 0)
        return { NSRange { 0, 0 }, {} };
    std::size_t length = caret >= 2 && isLow(units[caret - 1]) && isHigh(units[caret - 2]) ? 2 : 1;
    return { NSRange { caret - length, length }, {} };
}

std::size_t movedCaret(std::string_view text, std::size_t caret, int direction)
{
    std::u16string units = toUtf16(text);
    caret = std::min(caret, units.size());
    if (direction < 0) {
        if (caret == 0)
            return 0;
        return caret >= 2 && isLow(units[caret - 1]) && isHigh(units[caret - 2]) ? caret - 2 : caret - 1;
    }
    if (direction > 0 && caret < units.size())
        return caret + 1 < units.size() && isHigh(units[caret]) && isLow(units[caret + 1]) ? caret + 2 : caret + 1;
    return caret;
}

std::string applyEdit(std::string_view text, const TextEdit& edit)
{
    std::u16string units = toUtf16(text);
    if (edit.range.location == NSNotFound || edit.range.location > units.size()
        || edit.range.length > units.size() - edit.range.location)
        return std::string(text);
    units.replace(edit.range.location, edit.range.length, toUtf16(edit.replacement));
    return fromUtf16(units);
}

}
