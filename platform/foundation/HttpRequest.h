#pragma once

#include "platform/foundation/HttpURL.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daymark {

// Nothing caches replies, so both policies load from the network; the
// system always asks to ignore the local cache and says so in the request.
enum NSURLRequestCachePolicy {
    NSURLRequestUseProtocolCachePolicy = 0,
    NSURLRequestReloadIgnoringLocalCacheData = 1,
};

using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

// What to load: the URL (nil when the text was not a URL), method, headers
// in the order they were set, body, and the time-out. The time-out counts
// from the last moment bytes moved, so a slow but living download goes on.
class NSURLRequest {
public:
    static constexpr double defaultTimeoutInterval = 60.0;

    NSURLRequest() = default;
    static NSURLRequest requestWithURL(std::optional<NSURL> url);
    static NSURLRequest requestWithURL(
        std::optional<NSURL> url, NSURLRequestCachePolicy cachePolicy, double timeoutInterval);

    const std::optional<NSURL>& URL() const { return m_url; }
    NSURLRequestCachePolicy cachePolicy() const { return m_cachePolicy; }
    double timeoutInterval() const { return m_timeoutInterval; }
    const std::string& HTTPMethod() const { return m_method; }
    const Bytes& HTTPBody() const { return m_body; }
    const HTTPHeaderFields& allHTTPHeaderFields() const { return m_headers; }
    // Header names compare without regard to case.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;

    // Whether the request carries the account's credentials: in an
    // "Authorization" header or a body its maker marked (a log-in form, a
    // SyncML message), or in the address itself (a page whose address
    // holds the password digest). Such a request goes only over https (or
    // to this machine's loopback), and one with credentials in a header or
    // body follows no redirect to another scheme, host or port.
    bool carriesCredentials() const { return sendsCredentials() || m_credentialsInAddress; }
    bool sendsCredentials() const { return m_credentialsInBody || valueForHTTPHeaderField("Authorization").has_value(); }

    // Whether the request may reach only public addresses: every address
    // it connects to (after the resolver, after each redirect) is checked
    // as the connection opens, and the addresses of this machine and its
    // network (HttpTransfer::isLocalNetworkAddress) are refused before a
    // byte goes out. What a page from the Internet asks for, and what a
    // server or another user hands over, goes so (HttpTransfer).
    bool reachesOnlyPublicAddresses() const { return m_publicAddressesOnly; }

    // A server host somebody set (ServerHosts) that a request reaching
    // only public addresses still reaches wherever it is: a step to that
    // host and port (any case) is not checked, and a direct connection may
    // open to the addresses its name has here at that port. Nothing else
    // is let through: a redirect from it to another local address is
    // refused like any other.
    struct NamedServer {
        std::string host;
        int port { 0 };
    };
    const std::optional<NamedServer>& namedServer() const { return m_namedServer; }

protected:
    std::optional<NSURL> m_url;
    NSURLRequestCachePolicy m_cachePolicy { NSURLRequestUseProtocolCachePolicy };
    double m_timeoutInterval { defaultTimeoutInterval };
    std::string m_method { "GET" };
    Bytes m_body;
    HTTPHeaderFields m_headers;
    bool m_credentialsInBody { false };
    bool m_credentialsInAddress { false };
    bool m_publicAddressesOnly { false };
    std::optional<NamedServer> m_namedServer;
};

class NSMutableURLRequest : public NSURLRequest {
public:
    NSMutableURLRequest() = default;
    // A copy to change.
    explicit NSMutableURLRequest(const NSURLRequest& request) : NSURLRequest(request) { }
    static NSMutableURLRequest requestWithURL(std::optional<NSURL> url);
    static NSMutableURLRequest requestWithURL(
        std::optional<NSURL> url, NSURLRequestCachePolicy cachePolicy, double timeoutInterval);

    void setURL(std::optional<NSURL> url) { m_url = std::move(url); }
    void setCachePolicy(NSURLRequestCachePolicy policy) { m_cachePolicy = policy; }
    void setTimeoutInterval(double seconds) { m_timeoutInterval = seconds; }
    void setHTTPMethod(std::string method) { m_method = std::move(method); }
    void setHTTPBody(Bytes body) { m_body = std::move(body); }
    void setHTTPBody(std::string_view body) { m_body.assign(body.begin(), body.end()); }
    // Replaces a header of that name where it stands, or appends it. A name
    // or value holding a line break would let its text forge further
    // headers, so such a header is not taken.
    void setValue(std::string value, std::string_view forHTTPHeaderField);
    // Joins a second value to an existing header with ",".
    void addValue(std::string_view value, std::string_view forHTTPHeaderField);
    void removeValueForHTTPHeaderField(std::string_view field);
    // Marks where credentials ride besides an "Authorization" header,
    // which marks itself.
    void setCredentialsInBody(bool inBody) { m_credentialsInBody = inBody; }
    void setCredentialsInAddress(bool inAddress) { m_credentialsInAddress = inAddress; }
    void setReachesOnlyPublicAddresses(bool only) { m_publicAddressesOnly = only; }
    void setNamedServer(std::optional<NamedServer> server) { m_namedServer = std::move(server); }
};

}
