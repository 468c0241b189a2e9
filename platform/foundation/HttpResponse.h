#pragma once

#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpURL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// Takes one header line of a reply as it arrives: a status line starts
// the headers afresh (an interim reply or a redirect came before), a line
// starting with a blank continues the last header, "Name: value" adds one
// (both trimmed); anything else is ignored.
void addHTTPHeaderLine(HTTPHeaderFields& headers, std::string_view line);

// The status line and headers of a reply (after any redirects).
class NSHTTPURLResponse {
public:
    NSHTTPURLResponse(NSURL url, int statusCode, HTTPHeaderFields headers, bool bodyDecoded = false);

    const NSURL& URL() const { return m_url; }
    int statusCode() const { return m_statusCode; }
    const HTTPHeaderFields& allHeaderFields() const { return m_headers; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // Content-Length, or -1 when the server announced none or the body
    // arrives decoded from a content encoding (the announced length is then
    // not the length the receiver sees).
    std::int64_t expectedContentLength() const;
    // The file name of Content-Disposition, else the last component of the
    // URL's path; std::nullopt when neither names a file. The name comes
    // from the peer and callers join it to a folder, so only a bare file
    // name is returned: folders, "." and ".." are dropped.
    std::optional<std::string> suggestedFilename() const;

    // The address of the server the reply came from ("203.0.113.7",
    // "::1"), when the connection went straight to it; empty when a proxy
    // may have stood between, or the reply came from no connection.
    const std::string& remoteAddress() const { return m_remoteAddress; }
    void setRemoteAddress(std::string address) { m_remoteAddress = std::move(address); }

private:
    NSURL m_url;
    int m_statusCode { 0 };
    HTTPHeaderFields m_headers;
    bool m_bodyDecoded { false };
    std::string m_remoteAddress;
};

}
