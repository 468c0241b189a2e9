#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpResponse.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

// One HTTP exchange over libcurl on the calling thread; the engine under
// both the synchronous and the asynchronous connection. The response is
// reported once, before the first piece of the body; pieces follow in
// order. Returns the failure, or std::nullopt when the exchange completed
// (whatever its status code). Besides the request's idle time-out, the
// whole exchange has a deadline and a minimum rate (HttpLimits.h).
// Redirects are followed, but never from https to plain http. A request
// that carries credentials goes out only over https or to this machine's
// loopback (a plain-http address fails with
// NSURLErrorAppTransportSecurityRequiresSecureConnection before any
// connection), and one that sends them in a header or its body follows a
// redirect only to the same scheme, host and port (another fails with
// NSURLErrorBadServerResponse, nothing sent there): a 307 would forward
// the body, password and all.
//
// A request that reaches only public addresses
// (NSURLRequest::reachesOnlyPublicAddresses) takes its redirects one step
// at a time. Each step's host is looked up here once, before anything is
// asked of it, judged without a final dot ("localhost." is localhost): a
// local address (isLocalNetworkAddress) fails with
// NSURLErrorCannotConnectToHost, a name with no address here with
// NSURLErrorCannotFindHost, and the addresses checked are the ones
// connected to, so a name that answers otherwise the second time is never
// asked again. Straight to the server they are the addresses libcurl
// connects to; through the user's proxy (the environment's, chosen here
// as libcurl would choose it for the step's scheme and host, "no_proxy"
// included, its own name looked up here and pinned too) the proxy is asked
// for the checked address: by its URL with the name in Host for plain
// http, by a tunnel to it for https, as the address itself for every SOCKS
// form (socks5h and socks4a then resolve here, as socks5 and socks4). No
// name reaches libcurl or a proxy unpinned, unless the user leaves names
// this machine cannot resolve to a proxy that resolves them
// (httpProxyResolvesUnknownNames). Every connection is checked again as
// it opens; the only local endpoints let through are the chosen proxy's
// address and port, and the named server's own (NSURLRequest::namedServer).
//
// No wait outlasts the request: this program's own look-ups run on
// threads of their own and are given up at the request's time-out, when
// it is cancelled or when the world ends, and libcurl leaves a resolver
// thread that still waits behind rather than joining it.
class HttpTransfer {
public:
    struct Sink {
        std::function<void(const NSHTTPURLResponse&)> response;
        std::function<void(const char* data, std::size_t size)> data;
        // The most body bytes taken (after decoding); 0: httpMaxBodyBytes.
        // A larger reply fails with NSURLErrorDataLengthExceedsMaximum.
        std::size_t maxBodyBytes { 0 };
    };

    // What one exchange after another keeps: the connection to the server,
    // reused by the next exchange when the server keeps it open. Used by
    // one thread at a time.
    class Connection {
    public:
        Connection();
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

    private:
        friend class HttpTransfer;
        struct Handles;
        std::unique_ptr<Handles> m_handles;
    };

    // The transfer stops with NSURLErrorCancelled soon after `cancelled`
    // becomes true, from any thread, or the current world begins to end. With a connection, the exchange goes
    // over the one it kept when it can.
    static std::optional<NSError> perform(const NSURLRequest& request, const Sink& sink,
        const std::atomic<bool>* cancelled = nullptr, Connection* connection = nullptr);

    // Whether a host name lies in the reserved "invalid" domain ("invalid"
    // itself or a name ending in ".invalid", any case, a final dot allowed),
    // which no resolver answers.
    static bool isReservedInvalidName(std::string_view host);
    // "localhost" (any case, a final dot allowed), 127.0.0.0/8 or ::1:
    // traffic that never leaves the machine.
    static bool isLoopbackHost(std::string_view host);
    // Whether credentials may travel to the URL: https, or plain http to
    // the loopback.
    static bool mayCarryCredentials(const NSURL& url);
    // Whether an address ("10.0.0.1", "::1", "[fe80::1]") or "localhost"
    // reaches this machine or a network behind it rather than the public
    // Internet: whatever is not global unicast. IPv4: loopback (127/8),
    // private ranges (10/8, 172.16/12, 192.168/16), carrier-grade NAT
    // (100.64/10), link-local (169.254/16), "this network" (0/8),
    // 192.0.0/24, 198.18/15, multicast (224/4), 240/4 and broadcast. IPv6:
    // everything outside 2000::/3 (loopback, ::, fc00::/7, link-local,
    // multicast, the local-use NAT64 prefix 64:ff9b:1::/48 …), and the forms
    // that carry an IPv4 address (::ffff:10.0.0.1, NAT64's 64:ff9b::/96,
    // 6to4's 2002::/16, Teredo's 2001::/32) when the address they carry is
    // local. A final dot changes nothing ("10.0.0.1." is 10.0.0.1). A name
    // other than "localhost" is not looked up: false.
    static bool isLocalNetworkAddress(std::string_view address);
    // isLocalNetworkAddress for an address reached at that port, unless it
    // is a loopback endpoint counted as public.
    static bool isLocalEndpoint(std::string_view address, int port);
    // Makes a loopback address ("127.0.0.1") at that port count as a public
    // address for the current world's requests: tests serve pages and
    // pictures "from the Internet" with fake servers that can listen only
    // on the loopback. Other addresses are not taken.
    static void countLoopbackEndpointAsPublic(std::string_view address, int port);
    // Makes lookups of the name here answer each address in turn (the last
    // one repeating) in the current world, without asking the resolver
    // (no answers: the name has no address): tests give made-up names
    // answers that change between lookups.
    static void answerLookupsOf(std::string_view name, std::vector<std::string> answers);
    // Makes lookups of the name here never answer in the current world, as
    // a name server that stays silent: tests of what waits on one.
    // `whenAsked` runs on the looking-up thread as each look-up begins.
    static void neverAnswerLookupsOf(std::string_view name, std::function<void()> whenAsked = {});
    // The proxy a request to the URL would go through
    // ("scheme://host:port", without credentials), as chosen from the
    // environment; none when it goes straight to the server, empty when
    // the variable that names it does not parse.
    static std::optional<std::string> proxyFor(std::string_view url);
};

}
