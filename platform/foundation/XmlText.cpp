/*
 * Copies text to a string in plain runs, found through a table of 256 flags, and writes each
 * flagged byte between them as an entity or numeric reference.
 */
#include "platform/foundation/XmlText.h"

#include <array>

namespace daymark {

namespace {

// The characters that are not written as they are.
constexpr auto kEscaped = [] {
    std::array<bool, 256> escaped {};
    for (int c = 0; c < 32; ++c)
        escaped[static_cast<std::size_t>(c)] = c != '\t' && c != '\r' && c != '\n';
    escaped['&'] = escaped['<'] = escaped['>'] = true;
    return escaped;
}();

}

void appendXmlEscaped(std::string& out, std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* plain = p;
        while (p < end && !kEscaped[static_cast<unsigned char>(*p)])
            ++p;
        // A whole run goes in with one append; bytes from 128 up are part of it, so UTF-8 passes
        // unchanged.
        out.append(plain, static_cast<std::size_t>(p - plain));
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p++);
        if (c == '\0')
            return;
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            // Only codes below 32 get here, so two digits are enough: 27 gives &#27; and 5 gives
            // &#05;.
            const char code[] = { '&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';' };
            out.append(code, sizeof code);
        }
    }
}

}
