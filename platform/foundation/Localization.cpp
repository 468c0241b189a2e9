/*
 * Turns a strings file into a map from key to translation and answers lookups from it. The file's
 * bytes first become UTF-8, then a parser walks them with one position that moves only forward,
 * apart from a single step back in the escape handling. A syntax error discards the whole table,
 * never keeping the entries read before it. The table is filled in the constructor and not changed
 * by lookups, and a missing or unreadable file leaves it empty, so that each key is shown as its
 * own text.
 */
#include "platform/foundation/Localization.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"

#include <cctype>

namespace daymark {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// Text of a UTF-16 file (with its byte-order mark) as UTF-8; UTF-8 text
// loses its optional mark.
std::string asUtf8(std::string_view text)
{
    // Plain char may be signed, and 0xFF would then compare as -1 and the marks would not match.
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.size() >= 2 && ((byteAt(0) == 0xFF && byteAt(1) == 0xFE) || (byteAt(0) == 0xFE && byteAt(1) == 0xFF))) {
        bool little = byteAt(0) == 0xFF;
        std::u16string units;
        // Starts after the two mark bytes. With the little-endian mark, the bytes E9 00 give the
        // unit 0x00E9; an odd byte at the end is dropped.
        for (std::size_t i = 2; i + 1 < text.size(); i += 2)
            units += static_cast<char16_t>(little ? byteAt(i) | (byteAt(i + 1) << 8) : (byteAt(i) << 8) | byteAt(i + 1));
        return fromUtf16(units);
    }
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return std::string(text);
}

// A single-use parser: parse() starts from wherever m_position stands. It keeps only a view, so
// the text must outlive it.
class StringsParser {
public:
    explicit StringsParser(std::string_view text) : m_text(text) { }

    std::optional<Table> parse(std::string* error)
    {
        Table table;
        while (skipSpaceAndComments() && m_position < m_text.size()) {
            auto key = token();
            if (!key || !skipSpaceAndComments())
                return fail(error);
            // An entry without '=' keeps this value, so `"Today";` maps Today to Today.
            std::optional<std::string> value = key;
            if (peek() == '=') {
                ++m_position;
                if (!skipSpaceAndComments() || !(value = token()) || !skipSpaceAndComments())
                    return fail(error);
            }
            if (peek() != ';')
                return fail(error);
            ++m_position;
            table[*key] = *value;
        }
        // An unterminated comment between entries ends the loop just as the end of the text does;
        // only this flag tells the two apart.
        if (m_broken)
            return fail(error);
        return table;
    }

private:
    char peek() const { return m_position < m_text.size() ? m_text[m_position] : '\0'; }

    std::optional<Table> fail(std::string* error) const
    {
        if (error) {
            // Counts the newlines before the position where parsing stopped. An unterminated quote
            // or comment has run to the end of the text, so it is reported on the last line, not
            // on the one where it began.
            std::size_t line = 1;
            for (std::size_t i = 0; i < m_position && i < m_text.size(); ++i)
                line += m_text[i] == '\n';
            *error = "syntax error on line " + std::to_string(line);
        }
        return std::nullopt;
    }

    // False for an unterminated comment.
    bool skipSpaceAndComments()
    {
        for (;;) {
            while (m_position < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_position])))
                ++m_position;
            if (m_text.substr(m_position).starts_with("//")) {
                auto end = m_text.find('\n', m_position);
                m_position = end == std::string_view::npos ? m_text.size() : end + 1;
            } else if (m_text.substr(m_position).starts_with("/*")) {
                auto end = m_text.find("*/", m_position + 2);
                if (end == std::string_view::npos) {
                    m_position = m_text.size();
                    m_broken = true;
                    return false;
                }
                m_position = end + 2;
            } else {
                return true;
            }
        }
    }

    static bool isWordCharacter(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' || c == ':'
            || c == '/' || c == '-';
    }

    std::optional<std::string> token()
    {
        if (peek() == '"')
            return quoted();
        // A plain word may contain slashes, so `a//b` is one word; a comment is recognised only
        // where skipSpaceAndComments() looks for it, between tokens.
        std::size_t start = m_position;
        while (m_position < m_text.size() && isWordCharacter(m_text[m_position]))
            ++m_position;
        if (m_position == start)
            return std::nullopt;
        return std::string(m_text.substr(start, m_position - start));
    }

    std::optional<std::string> quoted()
    {
        ++m_position;
        // The text is gathered as UTF-16 because \U escapes name UTF-16 units: \UD83D\UDE00 is two
        // escapes whose units must stand side by side before fromUtf16() can join them into one
        // character.
        std::u16string units;
        std::size_t run = m_position;
        // Appends the raw text since run in one piece, which keeps multi-byte characters whole; an
        // empty run adds nothing.
        auto flush = [&] { units += toUtf16(m_text.substr(run, m_position - run)); };
        while (m_position < m_text.size()) {
            char c = m_text[m_position];
            if (c == '"') {
                flush();
                ++m_position;
                return fromUtf16(units);
            }
            if (c != '\\') {
                ++m_position;
                continue;
            }
            flush();
            if (!escape(units))
                return std::nullopt;
            run = m_position;
            // Only the default case of escape() stops right behind the backslash. Stepping over
            // the character here keeps the loop from taking an escaped quote as the end, or an
            // escaped backslash as a new escape, while run still includes it.
            if (run < m_text.size() && m_text[run - 1] == '\\')
                ++m_position; // the escaped character is raw text, even a quote
        }
        return std::nullopt;
    }

    // The escape at m_position (a backslash); appends what it stands for.
    bool escape(std::u16string& units)
    {
        ++m_position;
        if (m_position >= m_text.size())
            return false;
        char c = m_text[m_position++];
        switch (c) {
        case 'n': units += u'\n'; return true;
        case 't': units += u'\t'; return true;
        case 'r': units += u'\r'; return true;
        case 'a': units += u'\a'; return true;
        case 'b': units += u'\b'; return true;
        case 'f': units += u'\f'; return true;
        case 'v': units += u'\v'; return true;
        case 'U':
        case 'u': {
            // Exactly four digits are needed; the check keeps the loop inside the text.
            if (m_position + 4 > m_text.size())
                return false;
            // Each digit shifts the value by four bits: for 00e9 it goes 0, 0, 14, then 14 * 16 +
            // 9 = 233.
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                char h = m_text[m_position++];
                if (!std::isxdigit(static_cast<unsigned char>(h)))
                    return false;
                unit = static_cast<char16_t>(unit * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10)));
            }
            units += unit;
            return true;
        }
        default:
            // \" \\ \' and any other character stand for themselves; the
            // character is left to the next raw run so that a multi-byte
            // one stays whole.
            --m_position;
            return true;
        }
    }

    std::string_view m_text;
    std::size_t m_position { 0 };
    bool m_broken { false };
};

}

std::optional<Table> parseStringsFile(std::string_view text, std::string* error)
{
    // Held in a local because the parser only views it; the table it returns owns its strings.
    std::string utf8 = asUtf8(text);
    return StringsParser(utf8).parse(error);
}

LocalizedStrings::LocalizedStrings(World& world)
{
    auto path = world.service<NSBundle>().pathForResource(tableName, "strings");
    if (!path) {
        NSLog("Localized strings: the package has no %@.strings", tableName);
        return;
    }
    auto text = stringWithContentsOfFile(*path);
    std::string error;
    // Without text the parser is not run and error stays empty, hence the separate word in the log
    // line below.
    auto table = text ? parseStringsFile(*text, &error) : std::nullopt;
    if (!table) {
        NSLog("Localized strings: cannot read %@: %@", *path, text ? error : std::string("unreadable"));
        return;
    }
    m_table = std::move(*table);
}

std::string LocalizedStrings::localizedString(std::string_view key) const
{
    auto it = m_table.find(key);
    return it == m_table.end() ? std::string(key) : it->second;
}

std::string NSLocalizedString(std::string_view key, std::string_view)
{
    return World::current().service<LocalizedStrings>().localizedString(key);
}

}
