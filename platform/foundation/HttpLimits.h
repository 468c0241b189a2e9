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

// A PEM file of the certificate authorities that https peers are checked
// against in place of the system's ("http_ca_file" in the user defaults; a
// company's own authority, or a test's loopback peer). Empty: the system's.
inline constexpr std::string_view kHttpCaFileKey = "http_ca_file";
std::string httpCaFile();

// The longest that any request waits without progress, whatever time-out
// it asks for ("http_timeout_seconds" in the user defaults): a network
// where a silent server is better given up sooner than a minute, and the
// tests' silent peers. Unset or not positive: the request's own.
inline constexpr std::string_view kHttpTimeoutSecondsKey = "http_timeout_seconds";
double httpTimeoutFor(double requested);

}
