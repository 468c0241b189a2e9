#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// An absolute or relative URL as the system writes it. Making one checks
// the text: a blank, a non-ASCII character or another character that a URL
// may not hold, or a "%" that does not start two hexadecimal digits, gives
// no URL at all (nil), and a request for nil gets no response.
class NSURL {
public:
    static std::optional<NSURL> URLWithString(std::string_view text);

    const std::string& absoluteString() const { return m_text; }
    // Lower case, without the ":"; empty for a relative URL.
    const std::string& scheme() const { return m_scheme; }
    // Without brackets for an IPv6 literal; empty when there is no authority.
    const std::string& host() const { return m_host; }
    std::optional<int> port() const { return m_port; }
    // Still percent-encoded, as written; may be empty.
    const std::string& path() const { return m_path; }
    // Without the "?"; empty when there is none.
    const std::string& query() const { return m_query; }
    // The last segment of the path, percent-decoded; empty for "" and "/".
    std::string lastPathComponent() const;

    bool operator==(const NSURL& other) const { return m_text == other.m_text; }

private:
    NSURL() = default;

    std::string m_text;
    std::string m_scheme;
    std::string m_host;
    std::optional<int> m_port;
    std::string m_path;
    std::string m_query;
};

}
