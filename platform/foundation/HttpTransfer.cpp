#include "platform/foundation/HttpTransfer.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/HttpLimits.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/foundation/World.h"
#include "platform/foundation/WorldEnding.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace daymark {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The longest the transfer loop waits for its sockets before it looks at
// cancellation and the program's end again: a request that waits on a
// silent server wakes its thread only this often (the sockets and
// libcurl's own timers wake it sooner), and a quit is seen within it.
constexpr int kPollMilliseconds = 250;

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every failure says why: a line that logs it is read without the code.
NSError transportError(int code, std::string description, std::string reason)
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
        return transportError(
            NSURLErrorCannotFindHost, "A server with the specified hostname could not be found.", reason);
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

// Whether libcurl may send a request through a proxy it reads from the
// environment (requests that reach only public addresses are told their
// proxy instead, see chooseProxy).
bool proxyMayApply()
{
    for (const char* name : { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" }) {
        if (Environment::setting(name))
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
    static constexpr Range kRanges[]
        = { { 0x00000000, 8 }, { 0x0a000000, 8 }, { 0x64400000, 10 }, { 0x7f000000, 8 }, { 0xa9fe0000, 16 },
              { 0xac100000, 12 }, { 0xc0000000, 24 }, { 0xc0a80000, 16 }, { 0xc6120000, 15 }, { 0xe0000000, 3 } };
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

std::string lowercased(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The host (without brackets) and port of a URL, read as libcurl reads
// it; a reference is resolved against `base` first.
struct HostAndPort {
    std::string host;
    int port { 0 };
    std::string scheme;
};

std::optional<HostAndPort> hostAndPortOf(const char* base, const std::string& reference)
{
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url || (base && curl_url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK)
        || curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_DEFAULT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    char* port = nullptr;
    char* scheme = nullptr;
    std::optional<HostAndPort> found;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK
        && curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK
        && curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        std::string name = host;
        if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
            name = name.substr(1, name.size() - 2);
        found = HostAndPort { name, std::atoi(port), lowercased(scheme) };
    }
    curl_free(host);
    curl_free(port);
    curl_free(scheme);
    return found;
}

// The absolute URL a reference leads to from `base` (none: taken as it
// stands), without its fragment; empty when it is no URL.
std::string absoluteURL(const char* base, const std::string& reference, const char* newHost = nullptr)
{
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url || (base && curl_url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK)
        || curl_url_set(url.get(), CURLUPART_URL, reference.c_str(),
               CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE)
            != CURLUE_OK)
        return {};
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    if (newHost && curl_url_set(url.get(), CURLUPART_HOST, newHost, 0) != CURLUE_OK)
        return {};
    char* text = nullptr;
    std::string absolute;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) == CURLUE_OK)
        absolute = text;
    curl_free(text);
    return absolute;
}

bool isNumericAddress(const std::string& host)
{
    in_addr v4 {};
    in6_addr v6 {};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// A host name judged as what it names: a final dot (the root of the
// names) taken off, so that "localhost." and "127.0.0.1." are what they
// spell.
std::string withoutFinalDot(std::string host)
{
    if (host.size() > 1 && host.back() == '.')
        host.pop_back();
    return host;
}

// Names answered in a world without asking the system's resolver (see
// HttpTransfer::answerLookupsOf and neverAnswerLookupsOf): each lookup
// takes the next answer, the last one repeating.
struct MadeUpNames {
    std::mutex mutex;
    std::map<std::string, std::pair<std::vector<std::string>, std::size_t>> answers;
    // Each silent name with what to call as a look-up of it begins.
    std::map<std::string, std::function<void()>> unanswered;
};

// What the world's made-up names say of a host: nothing (ask the
// resolver), no address (an empty text), an address, or that the look-up
// never answers.
struct MadeUpAnswer {
    std::string address;
    bool never { false };
    std::function<void()> whenAsked;
};

std::optional<MadeUpAnswer> madeUpAnswer(const std::string& host)
{
    if (!World::hasCurrent())
        return std::nullopt;
    auto& names = World::current().service<MadeUpNames>();
    std::lock_guard lock(names.mutex);
    const std::string name = lowercased(withoutFinalDot(host));
    if (auto silent = names.unanswered.find(name); silent != names.unanswered.end())
        return MadeUpAnswer { {}, true, silent->second };
    auto found = names.answers.find(name);
    if (found == names.answers.end())
        return std::nullopt;
    auto& [answers, next] = found->second;
    if (answers.empty())
        return MadeUpAnswer {}; // no address
    const std::string answer = answers[std::min(next, answers.size() - 1)];
    ++next;
    return MadeUpAnswer { answer, false, {} };
}

// What a look-up of this program's own waits for at most: its deadline,
// a request cancelled, the world ending.
struct LookupLimits {
    SteadyClock::time_point deadline;
    const std::atomic<bool>* cancelled { nullptr };
    const std::atomic<bool>* ending { nullptr };

    bool givenUp() const { return (cancelled && cancelled->load()) || (ending && ending->load()); }
};

// The addresses one look-up found, or why it was given up.
struct Lookup {
    std::vector<SocketAddress> addresses;
    std::optional<NSError> failure;
};

// One getaddrinfo on a thread of its own, which nobody joins: a resolver
// that never answers keeps only that thread, and whoever waited for it
// goes on at its deadline or the world's end.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable answered;
    bool done { false };
    std::vector<std::pair<sockaddr_storage, socklen_t>> found;
};

// How often a wait on a look-up looks at cancellation and the world's end.
constexpr auto kLookupPoll = std::chrono::milliseconds(20);

std::vector<std::pair<sockaddr_storage, socklen_t>> resolve(const std::string& host, const std::string& port, int flags)
{
    std::vector<std::pair<sockaddr_storage, socklen_t>> found;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0)
        return found;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        std::pair<sockaddr_storage, socklen_t> address {};
        std::memcpy(&address.first, entry->ai_addr, entry->ai_addrlen);
        address.second = entry->ai_addrlen;
        found.push_back(address);
    }
    freeaddrinfo(list);
    return found;
}

// The addresses this machine's resolver gives for a host name (or the
// address a numeric host spells, in any of its spellings); none when it
// does not resolve here. A name is judged without its final dot. The wait
// ends at the limits' deadline (NSURLErrorTimedOut), or when the request is
// cancelled or the world ends (NSURLErrorCancelled).
Lookup lookUp(const HostAndPort& target, const LookupLimits& limits)
{
    Lookup lookup;
    std::string host = withoutFinalDot(target.host);
    int flags = 0;
    if (auto answer = madeUpAnswer(host)) {
        if (answer->never) {
            if (answer->whenAsked)
                answer->whenAsked();
            // Waits as for a resolver that never answers.
            while (!limits.givenUp() && SteadyClock::now() < limits.deadline)
                std::this_thread::sleep_for(kLookupPoll);
            lookup.failure = limits.givenUp()
                ? transportError(NSURLErrorCancelled, "cancelled", "given up while " + host + " was looked up")
                : transportError(NSURLErrorTimedOut, "The request timed out.", "no answer for " + host);
            return lookup;
        }
        if (answer->address.empty())
            return lookup;
        host = answer->address;
        flags = AI_NUMERICHOST;
    }
    const std::string port = std::to_string(target.port);
    std::vector<std::pair<sockaddr_storage, socklen_t>> found;
    if (flags == AI_NUMERICHOST || isNumericAddress(host)) {
        // An address spelled out is read, never asked of a name server.
        found = resolve(host, port, AI_NUMERICHOST);
    } else {
        auto pending = std::make_shared<PendingLookup>();
        try {
            std::thread([pending, host, port] {
                auto addresses = resolve(host, port, 0);
                std::lock_guard lock(pending->mutex);
                pending->found = std::move(addresses);
                pending->done = true;
                pending->answered.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            lookup.failure = transportError(NSURLErrorCannotFindHost,
                "A server with the specified hostname could not be found.", "no thread to look up " + host);
            return lookup;
        }
        std::unique_lock lock(pending->mutex);
        while (!pending->done) {
            if (limits.givenUp()) {
                lookup.failure
                    = transportError(NSURLErrorCancelled, "cancelled", "given up while " + host + " was looked up");
                return lookup;
            }
            if (SteadyClock::now() >= limits.deadline) {
                lookup.failure = transportError(NSURLErrorTimedOut, "The request timed out.", "no answer for " + host);
                return lookup;
            }
            pending->answered.wait_for(lock, kLookupPoll);
        }
        found = std::move(pending->found);
    }
    for (const auto& [address, length] : found) {
        if (auto classified
            = classifySocketAddress(address.ss_family, reinterpret_cast<const sockaddr*>(&address), length))
            lookup.addresses.push_back(*classified);
    }
    return lookup;
}

// "host", or "[v6]" as a URL writes an IPv6 address.
std::string bracketed(const std::string& host)
{
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

// A proxy as the environment names it: "[scheme://][user:password@]host[:port][/]",
// the host an IPv6 address in brackets; no scheme is http, no port 1080
// (443 for https), as libcurl reads it.
struct Proxy {
    std::string scheme;
    std::string userInfo;
    std::string host;
    int port { 0 };

    bool isSocks() const { return scheme.starts_with("socks"); }
    // The value libcurl is handed.
    std::string value() const
    {
        return scheme + "://" + (userInfo.empty() ? "" : userInfo + "@") + bracketed(host) + ":" + std::to_string(port);
    }
};

std::optional<Proxy> parseProxy(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    Proxy proxy;
    proxy.scheme = "http";
    if (const std::size_t separator = text.find("://"); separator != std::string_view::npos) {
        proxy.scheme = lowercased(text.substr(0, separator));
        text.remove_prefix(separator + 3);
    }
    static constexpr std::string_view kSchemes[] = { "http", "https", "socks4", "socks4a", "socks5", "socks5h" };
    if (std::find(std::begin(kSchemes), std::end(kSchemes), proxy.scheme) == std::end(kSchemes))
        return std::nullopt;
    text = text.substr(0, text.find_first_of("/?#"));
    if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
        proxy.userInfo = std::string(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    std::string_view port;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        proxy.host = std::string(text.substr(1, close - 1));
        const std::string_view after = text.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return std::nullopt;
        port = after.empty() ? after : after.substr(1);
        in6_addr v6 {};
        if (inet_pton(AF_INET6, proxy.host.c_str(), &v6) != 1)
            return std::nullopt;
    } else {
        const std::size_t colon = text.find(':');
        if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)
            return std::nullopt; // an IPv6 address wants its brackets
        proxy.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos)
            port = text.substr(colon + 1);
    }
    if (proxy.host.empty())
        return std::nullopt;
    if (port.empty()) {
        proxy.port = proxy.scheme == "https" ? 443 : 1080;
    } else {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        proxy.port = std::atoi(std::string(port).c_str());
        if (proxy.port <= 0 || proxy.port > 65535)
            return std::nullopt;
    }
    return proxy;
}

// Whether the address lies in "address" or "address/bits".
bool inAddressRange(const std::string& host, std::string_view entry)
{
    const std::size_t slash = entry.find('/');
    const std::string base(entry.substr(0, slash));
    unsigned char hostBytes[16] = {};
    unsigned char baseBytes[16] = {};
    int size = 0;
    if (inet_pton(AF_INET, host.c_str(), hostBytes) == 1 && inet_pton(AF_INET, base.c_str(), baseBytes) == 1)
        size = 4;
    else if (inet_pton(AF_INET6, host.c_str(), hostBytes) == 1 && inet_pton(AF_INET6, base.c_str(), baseBytes) == 1)
        size = 16;
    else
        return false;
    int bits = size * 8;
    if (slash != std::string_view::npos) {
        const std::string text(entry.substr(slash + 1));
        const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (text.empty() || text.size() > 3 || !digits)
            return false;
        bits = std::min(bits, std::atoi(text.c_str()));
    }
    for (int i = 0; i < size && bits > 0; ++i, bits -= 8) {
        const int mask = bits >= 8 ? 0xff : (0xff << (8 - bits)) & 0xff;
        if ((hostBytes[i] & mask) != (baseBytes[i] & mask))
            return false;
    }
    return true;
}

// Whether a "no_proxy" list ("*", or names and addresses separated by
// commas) sends the host past the proxy: a name matches itself and the
// names under it (a leading dot changes nothing), an address its own
// spelling or a range "address/bits".
bool listedInNoProxy(std::string host, std::string_view list)
{
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    host = lowercased(host);
    const bool numeric = isNumericAddress(host);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.front())))
            entry.remove_prefix(1);
        while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.back())))
            entry.remove_suffix(1);
        if (entry == "*")
            return true;
        if (entry.starts_with('[') && entry.find(']') != std::string_view::npos)
            entry = entry.substr(1, entry.find(']') - 1);
        if (numeric) {
            if (inAddressRange(host, entry))
                return true;
            continue;
        }
        while (entry.starts_with('.'))
            entry.remove_prefix(1);
        if (entry.ends_with('.'))
            entry.remove_suffix(1);
        const std::string name = lowercased(entry);
        if (name.empty())
            continue;
        const bool under
            = host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.';
        if (host == name || under)
            return true;
    }
    return false;
}

// Which proxy a request to the scheme and host goes through, chosen as
// libcurl would from the environment: the scheme's own variable
// ("http_proxy"; "https_proxy", then "HTTPS_PROXY"), else "all_proxy" or
// "ALL_PROXY", unless "no_proxy" (or "NO_PROXY") lists the host. The
// choice is handed to libcurl as it stands, so that where the request goes
// is what was checked. `unreadable` names the variable whose value does not
// parse.
struct ProxyChoice {
    std::optional<Proxy> proxy;
    std::string unreadable;
};

ProxyChoice chooseProxy(const std::string& scheme, const std::string& host)
{
    std::optional<std::string> value;
    const char* variable = nullptr;
    std::vector<const char*> names;
    if (scheme == "http")
        names = { "http_proxy" };
    else if (scheme == "https")
        names = { "https_proxy", "HTTPS_PROXY" };
    names.insert(names.end(), { "all_proxy", "ALL_PROXY" });
    for (const char* name : names) {
        if ((value = Environment::setting(name))) {
            variable = name;
            break;
        }
    }
    if (!value)
        return {};
    auto noProxy = Environment::setting("no_proxy");
    if (!noProxy)
        noProxy = Environment::setting("NO_PROXY");
    if (noProxy && listedInNoProxy(host, *noProxy))
        return {};
    ProxyChoice choice;
    choice.proxy = parseProxy(*value);
    if (!choice.proxy)
        choice.unreadable = variable;
    return choice;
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
    // address refused (as a connection was opened), and the local
    // endpoints that the step under way may still connect to (the proxy
    // it goes through, or the named server's own addresses).
    bool publicOnly { false };
    std::vector<std::pair<std::string, int>> waived;
    std::optional<std::string> addressRefused;
    // A request that reaches only public addresses takes its redirects
    // itself, one step after another, each checked before it is asked:
    // the URL of the step under way, whether it goes through a proxy, and
    // where the step's redirect points (its body then is not the reply).
    bool stepsItself { false };
    std::string stepURL;
    bool proxied { false };
    std::optional<std::string> nextLocation;
    void sendResponse()
    {
        if (responseSent)
            return;
        responseSent = true;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        char* effective = nullptr;
        if (stepsItself)
            effective = stepURL.data();
        else
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        std::optional<NSURL> url = effective ? NSURL::URLWithString(effective) : std::nullopt;
        bool decoded = false;
        for (const auto& [name, value] : headers) {
            if (strcasecmp(name.c_str(), "Content-Encoding") == 0 && strcasecmp(value.c_str(), "identity") != 0)
                decoded = decodesBody;
        }
        NSHTTPURLResponse response(url ? *url : *request.URL(), static_cast<int>(code), headers, decoded);
        char* address = nullptr;
        if (!proxied && curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address)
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
    const std::string absolute = location->starts_with("//")
        ? exchange.origin.substr(0, exchange.origin.find(':')) + ":" + *location
        : *location;
    if (originOf(absolute) == exchange.origin)
        return true;
    exchange.redirectRefused = location;
    return false;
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
    addHTTPHeaderLine(exchange.headers, line);
    // The end of a redirect's headers: the next step is taken afterwards.
    constexpr long kRedirects[] = { 301, 302, 303, 307, 308 };
    if (exchange.stepsItself && (line == "\r\n" || line == "\n")
        && std::find(std::begin(kRedirects), std::end(kRedirects), exchange.headerStatus) != std::end(kRedirects)) {
        for (const auto& [name, value] : exchange.headers) {
            if (strcasecmp(name.c_str(), "Location") == 0)
                exchange.nextLocation = value;
        }
    }
    return size * count;
}

size_t onBody(char* buffer, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.lastActivity = SteadyClock::now();
    if (exchange.nextLocation)
        return size * count; // a redirect's own page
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
// the connection opens, whatever its text said. Only the proxy the step
// goes through (its address and port), or the named server's own
// addresses at its port, are reached wherever they are.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    auto& exchange = *static_cast<Exchange*>(user);
    auto classified = classifySocketAddress(address->family, &address->addr, address->addrlen);
    const bool waived = classified
        && std::find(exchange.waived.begin(), exchange.waived.end(), std::pair(classified->text, classified->port))
            != exchange.waived.end();
    if (!classified || (classified->local && !waived)) {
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

std::unique_ptr<curl_slist, CurlListDeleter> headerList(
    const NSURLRequest& request, bool hasBody, const std::string& host = {})
{
    curl_slist* list = nullptr;
    if (!host.empty() && !request.valueForHTTPHeaderField("Host"))
        list = curl_slist_append(list, ("Host: " + host).c_str());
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

void setMethodAndBody(CURL* easy, const std::string& method, const Bytes& body)
{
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
    const std::string text = withoutFinalDot(std::string(address));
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
    return isLocalNetworkAddress(address) && !countsAsPublic(withoutFinalDot(std::string(address)), port);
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

namespace {

// What every exchange tells libcurl, whatever the connection.
void setCommonOptions(CURL* handle, Exchange& exchange, double timeout, SteadyClock::duration deadline,
    const std::string& caFile, char* errorBuffer)
{
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (!caFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    // A declared length beyond the limit is refused before the body comes.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.maxBodyBytes));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A transfer given up while libcurl's resolver thread still waits on a
    // name server leaves that thread behind instead of joining it: no end
    // of a request waits on a look-up.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
    // The idle time-out never ends a reply that trickles: a deadline for
    // the whole exchange and a minimum rate do.
    const auto deadlineMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count();
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(deadlineMs, 1)));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, httpMinBytesPerSecond());
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, httpMinRateSeconds());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    if (exchange.decodesBody)
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

// Runs one transfer to its end; a failure of this program's making
// (cancelled, idle too long, the loop broken), or libcurl's result.
std::variant<NSError, CURLcode> runTransfer(
    CURLM* multi, CURL* handle, Exchange& exchange, const std::atomic<bool>* cancelled, SteadyClock::duration idleLimit)
{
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
            failure = transportError(NSURLErrorCancelled, "cancelled",
                cancelled && cancelled->load() ? "the caller gave the request up" : "the program is ending");
            break;
        }
        if (SteadyClock::now() - exchange.lastActivity > idleLimit) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3g", std::chrono::duration<double>(idleLimit).count());
            failure = transportError(NSURLErrorTimedOut, "The request timed out.",
                std::string("nothing came from the server for ") + seconds + " s");
            break;
        }
        // Never past the idle time-out: it is said when it is due.
        const auto untilIdle
            = std::chrono::ceil<std::chrono::milliseconds>(idleLimit - (SteadyClock::now() - exchange.lastActivity));
        const int wait
            = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(untilIdle.count(), 1, kPollMilliseconds));
        curl_multi_poll(multi, nullptr, 0, wait, nullptr);
    }
    CURLcode result = CURLE_OK;
    if (!failure) {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi, handle);
    if (failure)
        return *failure;
    return result;
}

// The failure that libcurl's result stands for, if any.
std::optional<NSError> failureOf(const Exchange& exchange, CURLcode result, bool secure, const char* errorBuffer)
{
    if (exchange.addressRefused && result != CURLE_OK)
        return refusedAddressError(*exchange.addressRefused);
    if (exchange.redirectRefused)
        return transportError(NSURLErrorBadServerResponse,
            "a redirect to another scheme, host or port was refused: the request carries credentials",
            *exchange.redirectRefused);
    if (exchange.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        return transportError(NSURLErrorDataLengthExceedsMaximum, "resource exceeds maximum size",
            "the reply is larger than " + std::to_string(exchange.maxBodyBytes) + " bytes");
    if (secure && result == CURLE_UNSUPPORTED_PROTOCOL)
        return transportError(NSURLErrorSecureConnectionFailed, "a redirect from https to http was refused",
            errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
    if (result != CURLE_OK)
        return errorForCurl(result, errorBuffer);
    return std::nullopt;
}

constexpr long kMaxRedirects = 16;

// How libcurl is told to reach one step of a request that reaches only
// public addresses.
struct StepRoute {
    // The URL libcurl asks for, and the Host it names when that URL
    // carries the checked address in place of the name.
    std::string url;
    std::string hostHeader;
    // CURLOPT_RESOLVE's entries and CURLOPT_CONNECT_TO's entry, if any.
    std::vector<std::string> resolve;
    std::string connectTo;
    std::optional<Proxy> proxy;
};

NSError hostNotFound(const std::string& host)
{
    return transportError(NSURLErrorCannotFindHost, "A server with the specified hostname could not be found.",
        "no address for " + host + " here");
}

// CURLOPT_RESOLVE's entry that makes libcurl take the addresses for the
// host at the port, without a look-up of its own: "host:port:a,[b]". The
// host as libcurl reads it from the URL (a final dot kept), the addresses
// in brackets when IPv6. An address spelled out (IPv4 or IPv6) is never
// looked up by libcurl, and takes none: libcurl 7.88 reads no IPv6
// address in an entry's first field.
std::optional<std::string> resolveEntry(const std::string& host, int port, const std::vector<std::string>& addresses)
{
    if (isNumericAddress(host) || addresses.empty())
        return std::nullopt;
    std::string entry = host + ":" + std::to_string(port) + ":";
    for (std::size_t i = 0; i < addresses.size(); ++i)
        entry += (i ? "," : "") + bracketed(addresses[i]);
    return entry;
}

// Whether the proxy resolves a name it is handed (an HTTP proxy, socks5h
// and socks4a): only such a proxy may be left a name that this machine
// cannot resolve, where the setting allows it.
bool proxyResolvesNames(const Proxy& proxy)
{
    return !proxy.isSocks() || proxy.scheme == "socks5h" || proxy.scheme == "socks4a";
}

// Checks where one step of a request that reaches only public addresses
// would connect, and pins what was checked, so that nobody resolves a name
// again: libcurl connects straight to the checked addresses; a SOCKS proxy
// is handed the checked address (socks5h and socks4a become socks5 and
// socks4, which take it from here); an HTTP proxy is asked for the checked
// address, plain http by its URL (the name stays in Host), https by a
// tunnel to it (the name stays for TLS). The proxy's own name is looked up
// here too and pinned. A name is judged without its final dot. A name that
// does not resolve here is refused as a local answer is, unless the user
// leaves such names to a proxy that resolves them
// (kHttpProxyResolvesUnknownNamesKey). A step to the named server is not
// checked. The proxy's own address and port, or straight to it the named
// server's addresses, are the only local endpoints the step may connect
// to.
std::variant<NSError, StepRoute> routeStep(const NSURLRequest& request, const std::string& url, Exchange& exchange,
    const std::vector<std::pair<std::string, int>>& namedEndpoints, const LookupLimits& limits)
{
    const auto target = hostAndPortOf(nullptr, url);
    if (!target)
        return transportError(NSURLErrorBadURL, "bad URL", "no host and port can be read from the address");
    if (HttpTransfer::isReservedInvalidName(target->host))
        return transportError(NSURLErrorCannotFindHost, "A server with the specified hostname could not be found.",
            "reserved name " + target->host);
    StepRoute route;
    route.url = url;
    ProxyChoice choice = chooseProxy(target->scheme, target->host);
    if (!choice.unreadable.empty())
        return transportError(NSURLErrorCannotFindHost, "The proxy could not be found.",
            "the proxy in " + choice.unreadable + " is not understood");
    route.proxy = choice.proxy;
    exchange.proxied = route.proxy.has_value();
    exchange.waived.clear();
    if (route.proxy) {
        const Lookup proxyLookup = lookUp({ route.proxy->host, route.proxy->port, {} }, limits);
        if (proxyLookup.failure)
            return *proxyLookup.failure;
        if (proxyLookup.addresses.empty())
            return transportError(NSURLErrorCannotFindHost, "The proxy could not be found.",
                "no address for the proxy " + route.proxy->host + " here");
        std::vector<std::string> proxyAddresses;
        for (const auto& address : proxyLookup.addresses) {
            exchange.waived.emplace_back(address.text, route.proxy->port);
            proxyAddresses.push_back(address.text);
        }
        if (auto entry = resolveEntry(route.proxy->host, route.proxy->port, proxyAddresses))
            route.resolve.push_back(*entry);
    } else {
        exchange.waived = namedEndpoints;
    }
    const auto& named = request.namedServer();
    if (named && named->port == target->port
        && lowercased(withoutFinalDot(named->host)) == lowercased(withoutFinalDot(target->host))) {
        exchange.publicOnly = false;
        // Reached at the addresses its name has here, as its connections
        // are let through: libcurl does not look it up again.
        if (!route.proxy || route.proxy->isSocks()) {
            std::vector<std::string> addresses;
            for (const auto& endpoint : namedEndpoints)
                addresses.push_back(endpoint.first);
            if (auto entry = resolveEntry(target->host, target->port, addresses))
                route.resolve.push_back(*entry);
        }
        return route;
    }
    exchange.publicOnly = true;

    const Lookup lookup = lookUp(*target, limits);
    if (lookup.failure)
        return *lookup.failure;
    std::vector<std::string> usable;
    std::optional<std::string> refused;
    for (const auto& address : lookup.addresses) {
        const bool waived
            = std::find(exchange.waived.begin(), exchange.waived.end(), std::pair(address.text, target->port))
            != exchange.waived.end();
        if (!address.local || (!route.proxy && waived))
            usable.push_back(address.text);
        else if (!refused)
            refused = address.text;
    }
    if (usable.empty() && refused)
        return refusedAddressError(*refused);
    if (usable.empty()) {
        // Left to the proxy, name and all, only on the user's word, and
        // only to a proxy that resolves it: libcurl never looks it up.
        if (route.proxy && proxyResolvesNames(*route.proxy) && httpProxyResolvesUnknownNames())
            return route;
        return hostNotFound(target->host);
    }
    const bool numeric = isNumericAddress(target->host);
    const std::string port = std::to_string(target->port);
    if (!route.proxy || route.proxy->isSocks()) {
        if (route.proxy && route.proxy->scheme == "socks5h")
            route.proxy->scheme = "socks5";
        if (route.proxy && route.proxy->scheme == "socks4a")
            route.proxy->scheme = "socks4";
        // socks4 carries IPv4 only: an IPv6 address is not handed to it.
        if (route.proxy && route.proxy->scheme == "socks4") {
            std::erase_if(usable, [](const std::string& address) { return address.find(':') != std::string::npos; });
            if (usable.empty())
                return transportError(NSURLErrorCannotConnectToHost, "Could not connect to the server.",
                    "the SOCKS4 proxy cannot reach " + target->host);
            usable.resize(1);
        }
        if (auto entry = resolveEntry(target->host, target->port, usable))
            route.resolve.push_back(*entry);
    } else if (numeric) {
        // The address itself is asked of the proxy.
    } else if (target->scheme == "https") {
        route.connectTo = target->host + ":" + port + ":" + bracketed(usable.front()) + ":" + port;
    } else {
        route.url = absoluteURL(nullptr, url, bracketed(usable.front()).c_str());
        if (route.url.empty())
            return transportError(NSURLErrorBadURL, "bad URL", "the address cannot be pinned to the server's address");
        route.hostHeader = bracketed(target->host) + (target->port == 80 ? "" : ":" + port);
    }
    return route;
}

// The request's steps, one transfer each: every redirect is checked and
// pinned like the first URL before anything is asked of it.
std::optional<NSError> performStepByStep(
    const NSURLRequest& request, const HttpTransfer::Sink& sink, const std::atomic<bool>* cancelled, double timeout)
{
    const auto idleLimit = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeout));
    const auto deadline = SteadyClock::now()
        + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(httpDeadlineSeconds()));
    Exchange exchange(request, sink);
    exchange.stepsItself = true;
    exchange.decodesBody = !request.valueForHTTPHeaderField("Accept-Encoding");
    exchange.maxBodyBytes = sink.maxBodyBytes > 0 ? sink.maxBodyBytes : httpMaxBodyBytes();
    exchange.keepsToOrigin = request.sendsCredentials();
    std::string url = requestTarget(*request.URL());
    if (exchange.keepsToOrigin)
        exchange.origin = originOf(url);
    const bool secure = request.URL()->scheme() == "https";
    const std::string caFile = httpCaFile();
    std::string method = request.HTTPMethod();
    Bytes body = request.HTTPBody();

    // Every look-up of this program's own gives up with the request, at
    // the request's time-out or when the world ends.
    const auto ending = currentWorldEndingFlag();
    auto limitsOfLookup = [&] {
        return LookupLimits { std::min(deadline, SteadyClock::now() + idleLimit), cancelled, ending.get() };
    };
    std::vector<std::pair<std::string, int>> namedEndpoints;
    if (const auto& named = request.namedServer()) {
        const Lookup lookup = lookUp({ named->host, named->port, {} }, limitsOfLookup());
        if (lookup.failure)
            return *lookup.failure;
        for (const auto& address : lookup.addresses)
            namedEndpoints.emplace_back(address.text, named->port);
    }

    for (long redirects = 0;; ++redirects) {
        if ((cancelled && cancelled->load()) || (ending && ending->load()))
            return transportError(NSURLErrorCancelled, "cancelled",
                ending && ending->load() ? "the program is ending" : "the caller gave the request up");
        auto routed = routeStep(request, url, exchange, namedEndpoints, limitsOfLookup());
        if (auto* error = std::get_if<NSError>(&routed))
            return *error;
        const StepRoute& route = std::get<StepRoute>(routed);
        std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
        std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
        if (!easy || !multi)
            return transportError(NSURLErrorUnknown, "unknown error", "libcurl could not start a transfer");
        exchange.easy = easy.get();
        exchange.stepURL = url;
        exchange.nextLocation.reset();
        exchange.headerStatus = 0;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        const bool hasBody = method != "GET" && method != "HEAD";
        auto headers = headerList(request, hasBody, route.hostHeader);
        curl_slist* entries = nullptr;
        for (const auto& entry : route.resolve)
            entries = curl_slist_append(entries, entry.c_str());
        std::unique_ptr<curl_slist, CurlListDeleter> resolve(entries);
        std::unique_ptr<curl_slist, CurlListDeleter> connectTo(
            route.connectTo.empty() ? nullptr : curl_slist_append(nullptr, route.connectTo.c_str()));
        const std::string proxy = route.proxy ? route.proxy->value() : std::string();

        CURL* handle = easy.get();
        curl_easy_setopt(handle, CURLOPT_URL, route.url.c_str());
        setCommonOptions(handle, exchange, timeout, deadline - SteadyClock::now(), caFile, errorBuffer);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        // Exactly the proxy chosen here, whatever libcurl would read from
        // the environment.
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
        if (resolve)
            curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve.get());
        if (connectTo)
            curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
        setMethodAndBody(handle, method, body);
        // The named server itself is reached wherever it is.
        if (exchange.publicOnly) {
            curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
            curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &exchange);
        }

        auto ran = runTransfer(multi.get(), handle, exchange, cancelled, idleLimit);
        if (auto* error = std::get_if<NSError>(&ran))
            return *error;
        if (auto failure = failureOf(exchange, std::get<CURLcode>(ran), secure, errorBuffer))
            return failure;
        if (!exchange.nextLocation) {
            exchange.sendResponse();
            return std::nullopt;
        }
        // The next step, from this step's own URL.
        const std::string next = absoluteURL(url.c_str(), *exchange.nextLocation);
        const auto nextTarget = next.empty() ? std::nullopt : hostAndPortOf(nullptr, next);
        if (!nextTarget || (nextTarget->scheme != "http" && nextTarget->scheme != "https"))
            return transportError(NSURLErrorUnsupportedURL, "unsupported URL", *exchange.nextLocation);
        if (secure && nextTarget->scheme != "https")
            return transportError(NSURLErrorSecureConnectionFailed, "a redirect from https to http was refused", next);
        if (redirects + 1 > kMaxRedirects)
            return transportError(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects", next);
        // As browsers do: a 303 asks for the page with GET, and so do a 301
        // and a 302 after a POST.
        const long status = exchange.headerStatus;
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            if (method != "HEAD")
                method = "GET";
            body.clear();
        }
        url = next;
    }
}

}

std::optional<NSError> HttpTransfer::perform(
    const NSURLRequest& request, const Sink& sink, const std::atomic<bool>* cancelled, Connection* connection)
{
    if (!request.URL())
        return transportError(NSURLErrorBadURL, "bad URL", "the request has no address that parses");
    const NSURL& url = *request.URL();
    if (url.scheme() != "http" && url.scheme() != "https")
        return transportError(NSURLErrorUnsupportedURL, "unsupported URL",
            url.scheme().empty() ? "the address names no scheme" : "the scheme " + url.scheme());
    if (url.host().empty())
        return transportError(NSURLErrorBadURL, "bad URL", "the address names no host");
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
    const double timeout = httpTimeoutFor(
        request.timeoutInterval() > 0 ? request.timeoutInterval() : NSURLRequest::defaultTimeoutInterval);
    // Each step checked before it is asked, on a connection of its own: a
    // kept one was opened unchecked.
    if (request.reachesOnlyPublicAddresses())
        return performStepByStep(request, sink, cancelled, timeout);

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

    const auto idleLimit = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeout));
    Exchange exchange(request, sink);
    exchange.easy = handle;
    exchange.decodesBody = !request.valueForHTTPHeaderField("Accept-Encoding");
    exchange.maxBodyBytes = sink.maxBodyBytes > 0 ? sink.maxBodyBytes : httpMaxBodyBytes();
    exchange.keepsToOrigin = request.sendsCredentials();
    exchange.proxied = proxyMayApply();
    const bool secure = url.scheme() == "https";
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string target = requestTarget(url);
    if (exchange.keepsToOrigin)
        exchange.origin = originOf(target);
    // Every other method goes out as libcurl's POST, even with an empty body.
    const bool hasBody = request.HTTPMethod() != "GET" && request.HTTPMethod() != "HEAD";
    auto headers = headerList(request, hasBody);

    curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
    setCommonOptions(handle, exchange, timeout,
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(httpDeadlineSeconds())),
        httpCaFile(), errorBuffer);
    // Once secure, always secure: a redirect to plain http is refused.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    setMethodAndBody(handle, request.HTTPMethod(), request.HTTPBody());

    auto ran = runTransfer(multi, handle, exchange, cancelled, idleLimit);
    std::optional<NSError> failure;
    if (auto* error = std::get_if<NSError>(&ran))
        failure = *error;
    else if (!(failure = failureOf(exchange, std::get<CURLcode>(ran), secure, errorBuffer)))
        exchange.sendResponse();
    // A kept handle forgets this exchange's buffers and callbacks, which go
    // now; its connection stays with the multi handle for the next one.
    if (connection)
        curl_easy_reset(handle);
    return failure;
}

void HttpTransfer::answerLookupsOf(std::string_view name, std::vector<std::string> answers)
{
    auto& names = World::current().service<MadeUpNames>();
    std::lock_guard lock(names.mutex);
    names.answers[lowercased(withoutFinalDot(std::string(name)))] = { std::move(answers), 0 };
}

void HttpTransfer::neverAnswerLookupsOf(std::string_view name, std::function<void()> whenAsked)
{
    auto& names = World::current().service<MadeUpNames>();
    std::lock_guard lock(names.mutex);
    names.unanswered[lowercased(withoutFinalDot(std::string(name)))] = std::move(whenAsked);
}

std::optional<std::string> HttpTransfer::proxyFor(std::string_view url)
{
    initialiseCurlOnce();
    const auto target = hostAndPortOf(nullptr, std::string(url));
    if (!target)
        return std::nullopt;
    ProxyChoice choice = chooseProxy(target->scheme, target->host);
    if (!choice.unreadable.empty())
        return std::string();
    if (!choice.proxy)
        return std::nullopt;
    choice.proxy->userInfo.clear();
    return choice.proxy->value();
}

}
