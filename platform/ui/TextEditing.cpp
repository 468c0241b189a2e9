/*
 * Works out text edits and caret moves in UTF-16 units over strings stored as UTF-8. The free
 * functions describe or apply an edit without keeping state; EditableText holds the text and the
 * caret, and uses them for both.
 */
#include "platform/ui/TextEditing.h"

#include <algorithm>

namespace daymark {

TextEdit editForInsertion(std::string_view text, std::string_view typed)
{
    // npos is clamped to the text's length, which means the end.
    return editForInsertion(text, typed, std::string_view::npos);
}

TextEdit editForDeletion(std::string_view text) { return editForDeletion(text, std::string_view::npos); }

namespace {

// A character outside the 16-bit range takes a high unit followed by a low one; an unpaired unit
// counts as one character.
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
    // For "a" followed by an emoji (3 units), caret 3 gives the range {1, 2} and caret 1 gives {0,
    // 1}.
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
    // Subtracting after the location check avoids the overflow that location + length could have.
    // A location equal to the size is valid and appends.
    if (edit.range.location == NSNotFound || edit.range.location > units.size()
        || edit.range.length > units.size() - edit.range.location)
        return std::string(text);
    units.replace(edit.range.location, edit.range.length, toUtf16(edit.replacement));
    return fromUtf16(units);
}

void EditableText::setText(std::string text)
{
    m_text = std::move(text);
    m_caret.reset();
}

std::size_t EditableText::caret() const
{
    const std::size_t end = utf16Length(m_text);
    return m_caret ? std::min(*m_caret, end) : end;
}

void EditableText::placeCaret(std::size_t at)
{
    // An unset caret keeps following the end as the text grows.
    m_caret = at >= utf16Length(m_text) ? std::nullopt : std::optional<std::size_t>(at);
}

bool EditableText::apply(const TextEdit& edit)
{
    std::string changed = applyEdit(m_text, edit);
    if (changed == m_text)
        return false;
    m_text = std::move(changed);
    // Placed after m_text changes, because placeCaret measures the new text. Typing "x" at 2 in
    // "abcd" leaves the caret at 3.
    if (m_caret)
        placeCaret(caretAfter(edit));
    return true;
}

}
