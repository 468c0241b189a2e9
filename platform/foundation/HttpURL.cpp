/*
 * Checks a URL's text once, then cuts it into parts from the outside in: fragment, scheme, query,
 * authority, and whatever is left is the path. Each cut shortens the same view, so the order
 * decides which part a delimiter belongs to. The parts are stored as written, apart from the
 * lower-cased scheme, and lastPathComponent decodes only when asked.
 */
#include "platform/foundation/HttpURL.h"

#include "platform/foundation/Encoding.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace daymark {

namespace {

bool isHex(char c)
{
    // The cast matters: a negative char passed to isxdigit is undefined behaviour.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Unreserved, reserved and "%" of RFC 3986; everything else must be
// percent-encoded by whoever builds the text.
bool isUrlCharacter(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return allowed.find(c) != std::string_view::npos;
}

bool validCharacters(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c & 0x80 || !isUrlCharacter(c))
            return false;
        // Both digits must lie inside the text: "%4" at the end fails because i + 2 equals the
        // size, while "%41" passes.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return false;
    }
    return std::count(text.begin(), text.end(), '#') <= 1;
}

// The length of a leading "scheme:", or 0 when the text has none.
std::size_t schemeLength(std::string_view text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return 0;
    // A character outside the scheme set ends the search, so the colon in "a/b:c" does not make a
    // scheme.
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':')
            return i;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

}

std::optional<NSURL> NSURL::URLWithString(std::string_view text)
{
    if (!validCharacters(text))
        return std::nullopt;
    NSURL url;
    url.m_text = std::string(text);
    std::string_view rest = text;
    // The fragment goes first, so a "?" inside it starts no query. It survives only in m_text, and
    // so still counts in operator==.
    if (auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    if (std::size_t length = schemeLength(rest)) {
        url.m_scheme = std::string(rest.substr(0, length));
        std::transform(url.m_scheme.begin(), url.m_scheme.end(), url.m_scheme.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        rest.remove_prefix(length + 1);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.m_query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // User information is dropped before the port is sought, or the colon in "user:pw@host"
        // would be taken for the port's.
        if (auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view hostPart = authority;
        std::string_view portPart;
        // An IPv6 literal has colons of its own, so the port is sought only after the bracket:
        // "[::1]:80" gives "::1" and "80".
        if (authority.starts_with("[")) {
            auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            hostPart = authority.substr(1, close - 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty() && after[0] != ':')
                return std::nullopt;
            portPart = after.empty() ? after : after.substr(1);
        } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            hostPart = authority.substr(0, colon);
            portPart = authority.substr(colon + 1);
        }
        // An empty port, as in "host:", is accepted and leaves m_port unset.
        if (!portPart.empty()) {
            int port = 0;
            auto [end2, error] = std::from_chars(portPart.data(), portPart.data() + portPart.size(), port);
            // from_chars stops at the first non-digit and accepts a minus sign, hence the checks
            // for leftovers ("80a") and for negative values.
            if (error != std::errc() || end2 != portPart.data() + portPart.size() || port < 0 || port > 65535)
                return std::nullopt;
            url.m_port = port;
        }
        url.m_host = std::string(hostPart);
    }
    url.m_path = std::string(rest);
    return url;
}

std::string NSURL::lastPathComponent() const
{
    std::string_view path = m_path;
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Splitting comes before decoding, so an encoded "%2F" stays within its segment. A segment
    // that does not decode is returned as written.
    return percentDecode(last).value_or(std::string(last));
}

}
