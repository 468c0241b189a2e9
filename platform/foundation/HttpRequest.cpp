/*
 * Builds HTTP requests and edits their header list. The factories all end in the three-argument
 * NSMutableURLRequest one, and the NSURLRequest pair returns its result sliced to the base, which
 * loses nothing because the subclass adds no fields. Headers sit in one vector searched without
 * regard to case, and both setters go through setValue, which keeps one entry per name.
 */
#include "platform/foundation/HttpRequest.h"

#include <algorithm>
#include <strings.h>

namespace daymark {

namespace {

bool sameField(std::string_view a, std::string_view b)
{
    // The sizes must match first: comparing four bytes alone would make "Host" equal "Hostname".
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool safeHeaderText(std::string_view text)
{
    // The explicit length 3 keeps the NUL in the set; a view made from the bare literal would stop
    // before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool validFieldName(std::string_view name)
{
    return !name.empty() && safeHeaderText(name) && name.find(':') == std::string_view::npos
        && name.find(' ') == std::string_view::npos;
}

}

// A plain request is a mutable one that nothing changes later.
NSURLRequest NSURLRequest::requestWithURL(std::optional<NSURL> url)
{
    return NSMutableURLRequest::requestWithURL(std::move(url));
}

NSURLRequest NSURLRequest::requestWithURL(
    std::optional<NSURL> url, NSURLRequestCachePolicy cachePolicy, double timeoutInterval)
{
    return NSMutableURLRequest::requestWithURL(std::move(url), cachePolicy, timeoutInterval);
}

std::optional<std::string> NSURLRequest::valueForHTTPHeaderField(std::string_view field) const
{
    for (const auto& [name, value] : m_headers) {
        if (sameField(name, field))
            return value;
    }
    return std::nullopt;
}

NSMutableURLRequest NSMutableURLRequest::requestWithURL(std::optional<NSURL> url)
{
    return requestWithURL(std::move(url), NSURLRequestUseProtocolCachePolicy, defaultTimeoutInterval);
}

NSMutableURLRequest NSMutableURLRequest::requestWithURL(
    std::optional<NSURL> url, NSURLRequestCachePolicy cachePolicy, double timeoutInterval)
{
    NSMutableURLRequest request;
    request.m_url = std::move(url);
    request.m_cachePolicy = cachePolicy;
    request.m_timeoutInterval = timeoutInterval;
    return request;
}

void NSMutableURLRequest::setValue(std::string value, std::string_view forHTTPHeaderField)
{
    // Checked before the search, so a refused value leaves an earlier one of that name in place.
    if (!validFieldName(forHTTPHeaderField) || !safeHeaderText(value))
        return;
    for (auto& [name, existing] : m_headers) {
        if (sameField(name, forHTTPHeaderField)) {
            existing = std::move(value);
            return;
        }
    }
    m_headers.emplace_back(std::string(forHTTPHeaderField), std::move(value));
}

void NSMutableURLRequest::addValue(std::string_view value, std::string_view forHTTPHeaderField)
{
    // With "a" stored, adding "b" stores "a,b"; setValue checks the joined text and replaces the
    // entry where it stands.
    if (auto existing = valueForHTTPHeaderField(forHTTPHeaderField))
        setValue(*existing + "," + std::string(value), forHTTPHeaderField);
    else
        setValue(std::string(value), forHTTPHeaderField);
}

void NSMutableURLRequest::removeValueForHTTPHeaderField(std::string_view field)
{
    std::erase_if(m_headers, [&](const auto& header) { return sameField(header.first, field); });
}

}
