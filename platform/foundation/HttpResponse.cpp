/*
 * Collects a reply's header lines and answers questions about the finished reply.
 * addHTTPHeaderLine needs the lines in the order they arrive, since a continuation joins whichever
 * header came last and a status line wipes those before it. NSHTTPURLResponse then holds the list
 * and looks values up by name. A file name from either source passes through bareFileName before a
 * caller sees it.
 */
#include "platform/foundation/HttpResponse.h"

#include "platform/foundation/Encoding.h"

#include <cctype>
#include <charconv>
#include <strings.h>

namespace daymark {

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}

void addHTTPHeaderLine(HTTPHeaderFields& headers, std::string_view line)
{
    if (line.starts_with("HTTP/")) {
        headers.clear();
        return;
    }
    std::string_view content = trimmed(line);
    // The blank line that ends the headers stops here, and so does an empty view, which has no
    // front() to read below.
    if (content.empty())
        return;
    // Tests the raw line, as trimming took the leading blank off content. After "X: a", the line "
    // b" makes the value "a b".
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
        headers.back().second += " " + std::string(content);
        return;
    }
    auto colon = content.find(':');
    if (colon != std::string_view::npos)
        headers.emplace_back(std::string(trimmed(content.substr(0, colon))), std::string(trimmed(content.substr(colon + 1))));
}

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// A name safe to join to a folder: its last path segment, never "." or "..",
// without control characters.
std::optional<std::string> bareFileName(std::string_view name)
{
    // Both kinds of slash count: "a/b\c.txt" gives "c.txt". Trimming follows, so " .. " is caught
    // by the test below too.
    auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    name = trim(name);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    for (char c : name) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    }
    return std::string(name);
}

// filename*=UTF-8''... (RFC 6266) wins over filename="...".
std::optional<std::string> dispositionFileName(std::string_view disposition)
{
    std::optional<std::string> plain;
    std::optional<std::string> extended;
    std::size_t start = 0;
    while (start < disposition.size()) {
        std::size_t end = disposition.find(';', start);
        // For the last part end is npos, and substr cuts the oversized count to what is left.
        std::string_view part = trim(disposition.substr(start, end - start));
        start = end == std::string_view::npos ? disposition.size() : end + 1;
        auto equals = part.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = trim(part.substr(0, equals));
        std::string_view value = trim(part.substr(equals + 1));
        if (key.size() == 9 && strncasecmp(key.data(), "filename*", 9) == 0) {
            auto quote = value.find("''");
            if (quote != std::string_view::npos)
                extended = percentDecode(value.substr(quote + 2));
        } else if (key.size() == 8 && strncasecmp(key.data(), "filename", 8) == 0) {
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            plain = std::string(value);
        }
    }
    return extended ? extended : plain;
}

}

NSHTTPURLResponse::NSHTTPURLResponse(NSURL url, int statusCode, HTTPHeaderFields headers, bool bodyDecoded)
    : m_url(std::move(url))
    , m_statusCode(statusCode)
    , m_headers(std::move(headers))
    , m_bodyDecoded(bodyDecoded)
{
}

std::optional<std::string> NSHTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const
{
    // A reply may repeat a header; the first one wins.
    for (const auto& [name, value] : m_headers) {
        if (name.size() == field.size() && strncasecmp(name.data(), field.data(), field.size()) == 0)
            return value;
    }
    return std::nullopt;
}

std::int64_t NSHTTPURLResponse::expectedContentLength() const
{
    auto length = valueForHTTPHeaderField("Content-Length");
    if (!length || m_bodyDecoded)
        return -1;
    std::string_view text = trim(*length);
    std::int64_t value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number: "12abc" stops early, a value too large reports an error,
    // and "-5" parses but is negative.
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return -1;
    return value;
}

std::optional<std::string> NSHTTPURLResponse::suggestedFilename() const
{
    // A disposition whose name is refused, such as "..", falls through to the URL just like a
    // missing one.
    if (auto disposition = valueForHTTPHeaderField("Content-Disposition")) {
        if (auto name = dispositionFileName(*disposition)) {
            if (auto bare = bareFileName(*name))
                return bare;
        }
    }
    return bareFileName(m_url.lastPathComponent());
}

}
