#include "platform/ui/TextEditing.h"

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
