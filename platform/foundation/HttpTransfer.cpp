#include "platform/foundation/HttpTransfer.h"

#include "platform/foundation/HttpLimits.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/foundation/World.h"
#include "platform/foundation/WorldEnding.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace daymark {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the transfer loop looks at cancellation and the idle time-out.
constexpr int kPollMilliseconds = 20;

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

NSError transportError(int code, std::string description, std::string reason = {})
{
    return NSError(NSURLErrorDomain, code, std::move(description), std::move(reason));
}

NSError errorForCurl(CURLcode result, const char* detail)
{
    std::string reason = detail && *detail ? detail : curl_easy_strerror(result);
    switch (result) {
    case CURLE_URL_MALFORMAT:
        return transportError(NSURLErrorBadURL, "bad URL", reason);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return transportError(NSURLErrorUnsupportedURL, "unsupported URL", reason);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return transportError(NSURLErrorCannotFindHost, "A server with the specified hostname could not be found.", reason);
    case CURLE_COULDNT_CONNECT:
        return transportError(NSURLErrorCannotConnectToHost, "Could not connect to the server.", reason);
    case CURLE_OPERATION_TIMEDOUT:
        return transportError(NSURLErrorTimedOut, "The request timed out.", reason);
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return transportError(NSURLErrorNetworkConnectionLost, "The network connection was lost.", reason);
    case CURLE_TOO_MANY_REDIRECTS:
        return transportError(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects", reason);
    case CURLE_BAD_CONTENT_ENCODING:
        return transportError(NSURLErrorCannotDecodeContentData, "cannot decode raw data", reason);
    case CURLE_WEIRD_SERVER_REPLY:
        return transportError(NSURLErrorBadServerResponse, "bad server response", reason);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return transportError(NSURLErrorSecureConnectionFailed,
            "An SSL error has occurred and a secure connection to the server cannot be made.", reason);
    default:
        return transportError(NSURLErrorUnknown, "unknown error", reason);
    }
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The variables of the environment that libcurl takes a proxy from (the
// program sets none itself).
constexpr const char* kProxyVariables[] = { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" };

// Whether libcurl may send a request through a proxy.
bool proxyMayApply()
{
    for (const char* name : kProxyVariables) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// What is not global unicast: "this network" (0/8), the private ranges
// (10/8, 172.16/12, 192.168/16), carrier-grade NAT (100.64/10, where
// overlay networks put the user's other machines), loopback (127/8),
// link-local (169.254/16), the protocol assignments (192.0.0/24), the
// benchmarking networks (198.18/15), multicast (224/4), the reserved
// 240/4 and the broadcast address.
bool isLocalIPv4(std::uint32_t address)
{
    struct Range {
        std::uint32_t base;
        int bits;
    };
    static constexpr Range kRanges[] = { { 0x00000000, 8 }, { 0x0a000000, 8 }, { 0x64400000, 10 },
        { 0x7f000000, 8 }, { 0xa9fe0000, 16 }, { 0xac100000, 12 }, { 0xc0000000, 24 }, { 0xc0a80000, 16 },
        { 0xc6120000, 15 }, { 0xe0000000, 3 } };
    return std::any_of(std::begin(kRanges), std::end(kRanges),
        [address](const Range& range) { return (address >> (32 - range.bits)) == (range.base >> (32 - range.bits)); });
}

std::uint32_t ipv4At(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// Only global unicast (2000::/3) is public, and of it not the forms that
// carry an IPv4 address whose packets reach that address: those are judged
// by the address they embed (NAT64's 64:ff9b::/96 too, which is how an
// IPv6-only network reaches public IPv4 servers). The local-use NAT64
// prefix 64:ff9b:1::/48, multicast and every other range outside 2000::/3
// are local.
bool isLocalIPv6(const in6_addr& address)
{
    const unsigned char* b = address.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&address) || IN6_IS_ADDR_V4COMPAT(&address))
        return isLocalIPv4(ipv4At(b + 12));
    static constexpr unsigned char kNat64[12] = { 0x00, 0x64, 0xff, 0x9b };
    if (std::memcmp(b, kNat64, sizeof kNat64) == 0)
        return isLocalIPv4(ipv4At(b + 12));
    // 6to4: 2002:AABB:CCDD::/48 stands for the IPv4 address AA.BB.CC.DD.
    if (b[0] == 0x20 && b[1] == 0x02)
        return isLocalIPv4(ipv4At(b + 2));
    // Teredo, 2001::/32: its server's address, then the client's (inverted).
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0)
        return isLocalIPv4(ipv4At(b + 4)) || isLocalIPv4(~ipv4At(b + 12));
    return (b[0] & 0xe0) != 0x20;
}

// Loopback endpoints that count as public addresses in a world (see
// HttpTransfer::countLoopbackEndpointAsPublic).
struct PublicLoopbackEndpoints {
    std::mutex mutex;
    std::set<std::pair<std::string, int>> endpoints;
};

bool countsAsPublic(const std::string& address, int port)
{
    if (!World::hasCurrent())
        return false;
    auto& counted = World::current().service<PublicLoopbackEndpoints>();
    std::lock_guard lock(counted.mutex);
    return counted.endpoints.count({ address, port }) > 0;
}

// An address a connection opens to: as text, its port, and whether it
// lies on this machine or its network.
struct SocketAddress {
    std::string text;
    int port { 0 };
    bool local { false };
};

// Nothing for a kind of address that is neither IPv4 nor IPv6.
std::optional<SocketAddress> classifySocketAddress(int family, const sockaddr* address, std::size_t length)
{
    sockaddr_storage storage {};
    std::memcpy(&storage, address, std::min<std::size_t>(length, sizeof storage));
    char text[INET6_ADDRSTRLEN] = {};
    SocketAddress classified;
    if (family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        classified = { text, ntohs(v4->sin_port), isLocalIPv4(ntohl(v4->sin_addr.s_addr)) };
    } else if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        classified = { text, ntohs(v6->sin6_port), isLocalIPv6(v6->sin6_addr) };
    } else {
        return std::nullopt;
    }
    if (classified.local && countsAsPublic(classified.text, classified.port))
        classified.local = false;
    return classified;
}

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The host (without brackets) and port of a URL, read as libcurl reads
// it; a reference is resolved against `base` first.
struct HostAndPort {
    std::string host;
    int port { 0 };
};

std::optional<HostAndPort> hostAndPortOf(const char* base, const std::string& reference)
{
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url || (base && curl_url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK)
        || curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_DEFAULT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    char* port = nullptr;
    std::optional<HostAndPort> found;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK
        && curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        std::string name = host;
        if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
            name = name.substr(1, name.size() - 2);
        found = HostAndPort { name, std::atoi(port) };
    }
    curl_free(host);
    curl_free(port);
    return found;
}

// The addresses this machine's resolver gives for a host name (or the
// address a numeric host spells, in any of its spellings); none when it
// does not resolve here.
std::vector<SocketAddress> resolvedHere(const HostAndPort& target)
{
    std::vector<SocketAddress> addresses;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(target.port);
    if (getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found) != 0)
        return addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (auto classified = classifySocketAddress(entry->ai_family, entry->ai_addr, entry->ai_addrlen))
            addresses.push_back(*classified);
    }
    freeaddrinfo(found);
    return addresses;
}

// Of a request that goes through a proxy, which connects on its behalf
// where the socket check cannot see: the local address that the host
// names, or resolves to here, if any. A name that does not resolve here is
// left to the proxy (on a network where only the proxy reaches a
// resolver).
std::optional<std::string> localTarget(const HostAndPort& target)
{
    if (HttpTransfer::isLoopbackHost(target.host))
        return target.host;
    for (const auto& address : resolvedHere(target)) {
        if (address.local)
            return address.text;
    }
    return std::nullopt;
}

// The addresses of the proxies the environment names: connections to them
// are the user's own choice, wherever the proxy is.
std::vector<std::string> proxyAddresses()
{
    std::vector<std::string> addresses;
    for (const char* name : kProxyVariables) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        auto proxy = hostAndPortOf(nullptr, value);
        if (!proxy)
            continue;
        for (const auto& address : resolvedHere(*proxy))
            addresses.push_back(address.text);
    }
    return addresses;
}

// State shared with libcurl's callbacks for one exchange.
struct Exchange {
    Exchange(const NSURLRequest& request, const HttpTransfer::Sink& sink)
        : request(request)
        , sink(sink)
    {
    }

    const NSURLRequest& request;
    const HttpTransfer::Sink& sink;
    CURL* easy { nullptr };
    bool decodesBody { false };
    HTTPHeaderFields headers;
    bool responseSent { false };
    SteadyClock::time_point lastActivity { SteadyClock::now() };
    std::size_t maxBodyBytes { 0 };
    std::size_t bodyBytes { 0 };
    bool tooLarge { false };
    curl_off_t lastProgress { 0 };
    // For a request that sends credentials: where the exchange stands, the
    // status of the response whose headers arrive, and whether a redirect
    // elsewhere stopped it.
    bool keepsToOrigin { false };
    std::string origin;
    long headerStatus { 0 };
    std::optional<std::string> redirectRefused;
    // For a request that reaches only public addresses: the first local
    // one refused (as a connection was opened, or before a redirect was
    // handed to a proxy), and the addresses of the proxies it may go
    // through.
    bool publicOnly { false };
    bool viaProxy { false };
    std::vector<std::string> proxies;
    std::optional<std::string> addressRefused;

    void sendResponse()
    {
        if (responseSent)
            return;
        responseSent = true;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        std::optional<NSURL> url = effective ? NSURL::URLWithString(effective) : std::nullopt;
        bool decoded = false;
        for (const auto& [name, value] : headers) {
            if (strcasecmp(name.c_str(), "Content-Encoding") == 0 && strcasecmp(value.c_str(), "identity") != 0)
                decoded = decodesBody;
        }
        NSHTTPURLResponse response(url ? *url : *request.URL(), static_cast<int>(code), headers, decoded);
        char* address = nullptr;
        if (!proxyMayApply() && curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address)
            response.setRemoteAddress(address);
        if (sink.response)
            sink.response(response);
    }
};

// "scheme://host:port" of an absolute URL, the host in lower case and the
// port written out; empty when the text is no such URL.
std::string originOf(std::string_view text)
{
    const auto url = NSURL::URLWithString(text);
    if (!url || url->scheme().empty() || url->host().empty())
        return {};
    std::string host = url->host();
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int port = url->port().value_or(url->scheme() == "https" ? 443 : url->scheme() == "http" ? 80 : 0);
    return url->scheme() + "://" + host + ":" + std::to_string(port);
}

// Whether a reference starts with a scheme ("x:" before any "/", "?" or
// "#"), which makes it absolute.
bool hasScheme(std::string_view reference)
{
    const std::size_t colon = reference.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(reference[0])))
        return false;
    for (char c : reference.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// The target of a redirect whose headers arrive, trimmed, when the line
// is its Location header; the status line was read before it.
std::optional<std::string> redirectLocation(const Exchange& exchange, std::string_view line)
{
    if (exchange.headerStatus < 300 || exchange.headerStatus > 399 || line.size() < 9
        || strncasecmp(line.data(), "Location:", 9) != 0)
        return std::nullopt;
    std::string location(line.substr(9));
    while (!location.empty() && std::isspace(static_cast<unsigned char>(location.front())))
        location.erase(location.begin());
    while (!location.empty() && std::isspace(static_cast<unsigned char>(location.back())))
        location.pop_back();
    return location;
}

// A redirect of a request that sends credentials: followed only within the
// origin it started at (so every redirect taken keeps that origin). The
// headers of each response pass here before libcurl acts on its Location.
bool redirectStaysAtOrigin(Exchange& exchange, std::string_view line)
{
    const auto location = redirectLocation(exchange, line);
    if (!location)
        return true;
    // A path on the same server keeps the origin; "//host/…" and an
    // absolute address name their own.
    const bool elsewhere = location->starts_with("//") || hasScheme(*location);
    if (!elsewhere)
        return true;
    const std::string absolute
        = location->starts_with("//") ? exchange.origin.substr(0, exchange.origin.find(':')) + ":" + *location : *location;
    if (originOf(absolute) == exchange.origin)
        return true;
    exchange.redirectRefused = location;
    return false;
}

// A redirect of a request that reaches only public addresses through a
// proxy: checked as its first address was, before the proxy is asked.
bool redirectStaysPublic(Exchange& exchange, std::string_view line)
{
    const auto location = redirectLocation(exchange, line);
    if (!location)
        return true;
    char* current = nullptr;
    curl_easy_getinfo(exchange.easy, CURLINFO_EFFECTIVE_URL, &current);
    const auto target = hostAndPortOf(current, *location);
    if (!target)
        return true; // libcurl will not follow it either
    exchange.addressRefused = localTarget(*target);
    return !exchange.addressRefused;
}

size_t onHeader(char* buffer, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.lastActivity = SteadyClock::now();
    const std::string_view line(buffer, size * count);
    if (line.starts_with("HTTP/")) {
        const std::size_t space = line.find(' ');
        exchange.headerStatus
            = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    }
    // Returning less than was handed in stops the transfer.
    if (exchange.keepsToOrigin && !redirectStaysAtOrigin(exchange, line))
        return 0;
    if (exchange.viaProxy && !redirectStaysPublic(exchange, line))
        return 0;
    addHTTPHeaderLine(exchange.headers, line);
    return size * count;
}

size_t onBody(char* buffer, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.lastActivity = SteadyClock::now();
    exchange.sendResponse();
    if (size * count > exchange.maxBodyBytes - exchange.bodyBytes) {
        // Returning less than was handed in stops the transfer.
        exchange.tooLarge = true;
        return 0;
    }
    exchange.bodyBytes += size * count;
    if (exchange.sink.data && size * count > 0)
        exchange.sink.data(buffer, size * count);
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& exchange = *static_cast<Exchange*>(user);
    if (downloaded + uploaded != exchange.lastProgress) {
        exchange.lastProgress = downloaded + uploaded;
        exchange.lastActivity = SteadyClock::now();
    }
    return 0;
}

// libcurl opens every connection of a request that reaches only public
// addresses here, with the address it resolved (or a redirect's): a name
// that resolves to a local address, or a redirect to one, is refused as
// the connection opens, whatever its text said. A proxy the user named is
// reached wherever it is.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    auto& exchange = *static_cast<Exchange*>(user);
    auto classified = classifySocketAddress(address->family, &address->addr, address->addrlen);
    const bool toProxy = classified
        && std::find(exchange.proxies.begin(), exchange.proxies.end(), classified->text) != exchange.proxies.end();
    if (!classified || (classified->local && !toProxy)) {
        if (!exchange.addressRefused)
            exchange.addressRefused
                = classified ? classified->text : "an address of family " + std::to_string(address->family);
        return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype, address->protocol);
}

NSError refusedAddressError(const std::string& address)
{
    return transportError(NSURLErrorCannotConnectToHost,
        "A page from the Internet may not load from this machine or its local network.", address);
}

std::string requestTarget(const NSURL& url)
{
    const std::string& text = url.absoluteString();
    return text.substr(0, text.find('#'));
}

std::unique_ptr<curl_slist, CurlListDeleter> headerList(const NSURLRequest& request, bool hasBody)
{
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    // libcurl would otherwise invent a form content type for every body (an
    // empty one too) and wait for "100 Continue" before large ones; send
    // only what was set.
    if (hasBody && !request.valueForHTTPHeaderField("Content-Type"))
        list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    return std::unique_ptr<curl_slist, CurlListDeleter>(list);
}

void setMethodAndBody(CURL* easy, const NSURLRequest& request)
{
    const std::string& method = request.HTTPMethod();
    const Bytes& body = request.HTTPBody();
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return;
    }
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body.data()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (method != "POST")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
}

}

struct HttpTransfer::Connection::Handles {
    std::unique_ptr<CURL, CurlEasyDeleter> easy;
    // Keeps the connections of its transfers for the next one.
    std::unique_ptr<CURLM, CurlMultiDeleter> multi;
};

HttpTransfer::Connection::Connection() = default;

HttpTransfer::Connection::~Connection()
{
    // The transfer handle goes before the pool that holds its connection.
    if (m_handles)
        m_handles->easy.reset();
}

bool HttpTransfer::isReservedInvalidName(std::string_view host)
{
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    constexpr std::string_view kDomain = "invalid";
    if (host.size() < kDomain.size())
        return false;
    const std::string_view last = host.substr(host.size() - kDomain.size());
    if (strncasecmp(last.data(), kDomain.data(), kDomain.size()) != 0)
        return false;
    return host.size() == kDomain.size() || host[host.size() - kDomain.size() - 1] == '.';
}

bool HttpTransfer::isLoopbackHost(std::string_view host)
{
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    if (host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0)
        return true;
    const std::string text(host);
    in_addr v4 {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool HttpTransfer::isLocalNetworkAddress(std::string_view address)
{
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    if (isLoopbackHost(address))
        return true;
    const std::string text(address);
    in_addr v4 {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return isLocalIPv4(ntohl(v4.s_addr));
    in6_addr v6 {};
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && isLocalIPv6(v6);
}

bool HttpTransfer::isLocalEndpoint(std::string_view address, int port)
{
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    return isLocalNetworkAddress(address) && !countsAsPublic(std::string(address), port);
}

void HttpTransfer::countLoopbackEndpointAsPublic(std::string_view address, int port)
{
    if (!isLoopbackHost(address) || address.empty() || std::isalpha(static_cast<unsigned char>(address.front())))
        return;
    auto& counted = World::current().service<PublicLoopbackEndpoints>();
    std::lock_guard lock(counted.mutex);
    counted.endpoints.emplace(std::string(address), port);
}

bool HttpTransfer::mayCarryCredentials(const NSURL& url)
{
    return url.scheme() == "https" || (url.scheme() == "http" && isLoopbackHost(url.host()));
}

std::optional<NSError> HttpTransfer::perform(
    const NSURLRequest& request, const Sink& sink, const std::atomic<bool>* cancelled, Connection* connection)
{
    if (!request.URL())
        return transportError(NSURLErrorBadURL, "bad URL");
    const NSURL& url = *request.URL();
    if (url.scheme() != "http" && url.scheme() != "https")
        return transportError(NSURLErrorUnsupportedURL, "unsupported URL", url.scheme());
    if (url.host().empty())
        return transportError(NSURLErrorBadURL, "bad URL");
    if (request.carriesCredentials() && !mayCarryCredentials(url))
        return transportError(NSURLErrorAppTransportSecurityRequiresSecureConnection,
            "The account's credentials are sent only over a secure connection.", "plain http to " + url.host());
    // A name under the reserved "invalid" domain (the package's placeholder
    // hosts) exists nowhere: it fails as an unknown host at once, without
    // asking the resolver.
    if (isReservedInvalidName(url.host()))
        return transportError(NSURLErrorCannotFindHost, "A server with the specified hostname could not be found.",
            "reserved name " + url.host());

    // Only here: a request refused above never loads libcurl.
    initialiseCurlOnce();
    // A proxy connects where the socket check below cannot see: what the
    // request names is checked before the proxy is asked.
    const bool viaProxy = request.reachesOnlyPublicAddresses() && proxyMayApply();
    if (viaProxy) {
        const auto target = hostAndPortOf(nullptr, url.absoluteString());
        if (!target)
            return transportError(NSURLErrorBadURL, "bad URL");
        if (auto local = localTarget(*target))
            return refusedAddressError(*local);
    }
    // A connection kept from another exchange was opened unchecked.
    if (request.reachesOnlyPublicAddresses())
        connection = nullptr;
    std::unique_ptr<CURL, CurlEasyDeleter> ownEasy;
    std::unique_ptr<CURLM, CurlMultiDeleter> ownMulti;
    CURL* handle = nullptr;
    CURLM* multi = nullptr;
    if (connection) {
        if (!connection->m_handles) {
            auto handles = std::make_unique<Connection::Handles>();
            handles->easy.reset(curl_easy_init());
            handles->multi.reset(curl_multi_init());
            if (handles->easy && handles->multi)
                connection->m_handles = std::move(handles);
        }
        if (connection->m_handles) {
            handle = connection->m_handles->easy.get();
            multi = connection->m_handles->multi.get();
        }
    } else {
        ownEasy.reset(curl_easy_init());
        ownMulti.reset(curl_multi_init());
        handle = ownEasy.get();
        multi = ownMulti.get();
    }
    if (!handle || !multi)
        return transportError(NSURLErrorUnknown, "unknown error", "libcurl could not start a transfer");

    double timeout = httpTimeoutFor(
        request.timeoutInterval() > 0 ? request.timeoutInterval() : NSURLRequest::defaultTimeoutInterval);
    auto idleLimit = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeout));
    Exchange exchange(request, sink);
    exchange.easy = handle;
    exchange.decodesBody = !request.valueForHTTPHeaderField("Accept-Encoding");
    exchange.maxBodyBytes = sink.maxBodyBytes > 0 ? sink.maxBodyBytes : httpMaxBodyBytes();
    exchange.keepsToOrigin = request.sendsCredentials();
    exchange.publicOnly = request.reachesOnlyPublicAddresses();
    exchange.viaProxy = viaProxy;
    if (viaProxy)
        exchange.proxies = proxyAddresses();
    bool secure = url.scheme() == "https";
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string target = requestTarget(url);
    if (exchange.keepsToOrigin)
        exchange.origin = originOf(target);
    // Every other method goes out as libcurl's POST, even with an empty body.
    bool hasBody = request.HTTPMethod() != "GET" && request.HTTPMethod() != "HEAD";
    auto headers = headerList(request, hasBody);

    curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Once secure, always secure: a redirect to plain http is refused.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    std::string caFile = httpCaFile();
    if (!caFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    // A declared length beyond the limit is refused before the body comes.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.maxBodyBytes));
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
    // The idle time-out below never ends a reply that trickles: a deadline
    // for the whole exchange and a minimum rate do.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(httpDeadlineSeconds() * 1000));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, httpMinBytesPerSecond());
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, httpMinRateSeconds());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (exchange.decodesBody)
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    setMethodAndBody(handle, request);
    if (exchange.publicOnly) {
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &exchange);
    }

    // A world that ends (the program quitting) waits for no server.
    const auto ending = currentWorldEndingFlag();
    curl_multi_add_handle(multi, handle);
    std::optional<NSError> failure;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            failure = transportError(NSURLErrorUnknown, "unknown error", "libcurl's transfer loop failed");
            break;
        }
        if (!running)
            break;
        if ((cancelled && cancelled->load()) || (ending && ending->load())) {
            failure = transportError(NSURLErrorCancelled, "cancelled");
            break;
        }
        if (SteadyClock::now() - exchange.lastActivity > idleLimit) {
            failure = transportError(NSURLErrorTimedOut, "The request timed out.");
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
    if (!failure) {
        int queued = 0;
        CURLcode result = CURLE_OK;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
        if (exchange.addressRefused && result != CURLE_OK)
            failure = refusedAddressError(*exchange.addressRefused);
        else if (exchange.redirectRefused)
            failure = transportError(NSURLErrorBadServerResponse,
                "a redirect to another scheme, host or port was refused: the request carries credentials",
                *exchange.redirectRefused);
        else if (exchange.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            failure = transportError(NSURLErrorDataLengthExceedsMaximum, "resource exceeds maximum size",
                "the reply is larger than " + std::to_string(exchange.maxBodyBytes) + " bytes");
        else if (secure && result == CURLE_UNSUPPORTED_PROTOCOL)
            failure = transportError(NSURLErrorSecureConnectionFailed, "a redirect from https to http was refused",
                errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        else if (result != CURLE_OK)
            failure = errorForCurl(result, errorBuffer);
        else
            exchange.sendResponse();
    }
    curl_multi_remove_handle(multi, handle);
    // A kept handle forgets this exchange's buffers and callbacks, which go
    // now; its connection stays with the multi handle for the next one.
    if (connection)
        curl_easy_reset(handle);
    return failure;
}

}
