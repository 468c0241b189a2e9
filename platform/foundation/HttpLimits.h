#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace daymark {

// The most bytes that one reply's body may bring, counted after any
// decompression, and the most that a gzip body may inflate to: a reply
// beyond it is refused with NSURLErrorDataLengthExceedsMaximum instead of
// filling the memory. A setting, "http_max_body_bytes" in the user
// defaults; 64 MB unless set.
inline constexpr std::size_t kDefaultHttpMaxBodyBytes = std::size_t(64) << 20;
inline constexpr std::string_view kHttpMaxBodyBytesKey = "http_max_body_bytes";
std::size_t httpMaxBodyBytes();

// An idle time-out alone never ends a reply that trickles a byte a second.
// Every exchange therefore also has a total deadline, from the connect to
// the last byte ("http_deadline_seconds"; 600 unless set), and a minimum
// rate: fewer than "http_min_bytes_per_second" (32 unless set) on average
// over "http_min_rate_seconds" (60 unless set) fail the exchange. Both end
// it with NSURLErrorTimedOut.
inline constexpr double kDefaultHttpDeadlineSeconds = 600;
inline constexpr std::string_view kHttpDeadlineSecondsKey = "http_deadline_seconds";
double httpDeadlineSeconds();
inline constexpr long kDefaultHttpMinBytesPerSecond = 32;
inline constexpr std::string_view kHttpMinBytesPerSecondKey = "http_min_bytes_per_second";
long httpMinBytesPerSecond();
inline constexpr long kDefaultHttpMinRateSeconds = 60;
inline constexpr std::string_view kHttpMinRateSecondsKey = "http_min_rate_seconds";
long httpMinRateSeconds();

// A PEM file of the certificate authorities that https peers are checked
// against in place of the system's ("http_ca_file" in the user defaults; a
// company's own authority, or a test's loopback peer). Empty: the system's.
inline constexpr std::string_view kHttpCaFileKey = "http_ca_file";
std::string httpCaFile();

// Whether a request that may reach only the public Internet leaves a name
// that does not resolve on this machine to its proxy, when the proxy
// resolves names itself (an HTTP proxy, socks5h, socks4a):
// "http_proxy_resolves_unknown_names" in the user defaults, for networks
// where only the proxy reaches a name server. Off unless set: such a name
// is refused as one that answers a local address is, since what the proxy
// would find for it is checked by nobody.
inline constexpr std::string_view kHttpProxyResolvesUnknownNamesKey = "http_proxy_resolves_unknown_names";
bool httpProxyResolvesUnknownNames();

// The longest that any request waits without progress, whatever time-out
// it asks for ("http_timeout_seconds" in the user defaults): a network
// where a silent server is better given up sooner than a minute, and the
// tests' silent peers. Unset or not positive: the request's own.
inline constexpr std::string_view kHttpTimeoutSecondsKey = "http_timeout_seconds";
double httpTimeoutFor(double requested);

}
