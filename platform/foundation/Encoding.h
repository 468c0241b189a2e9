#pragma once

#include "platform/foundation/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// Byte-level encodings shared by the platform and the system's own string
// helpers: Base64 (RFC 4648), MD5 and percent-encoding.

std::string base64Encode(std::string_view bytes);
std::string base64Encode(const Bytes& bytes);
// Lenient: white space is skipped; "=" ends the data; other characters
// outside the alphabet make the text invalid (std::nullopt).
std::optional<std::string> base64Decode(std::string_view text);
// The 6-bit value of a character of the Base64 alphabet; -1 for any other.
int base64Value(unsigned char c);

// 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

// Two lower-case hexadecimal digits a byte.
std::string lowerHex(const unsigned char* bytes, std::size_t length);
// `length` bytes from the kernel's random generator as lower-case
// hexadecimal; empty when the generator cannot give them.
std::string randomHex(std::size_t length);

// A stored password: "pbkdf2-sha256$<iterations>$<salt>$<hash>", salt and
// hash in Base64; PBKDF2-HMAC-SHA-256 over a fresh random salt of 16 bytes,
// so two stores of one password differ. The count travels with the text,
// so a later, higher count still checks older texts.
inline constexpr int kPasswordHashIterations = 120000;
std::string passwordHash(std::string_view password, int iterations = kPasswordHashIterations);
// Whether `password` gives `stored`'s hash; false for a text that is not a
// stored password (a malformed one, or a plain password).
bool passwordMatches(std::string_view password, std::string_view stored);

// Percent-encodes every byte except the unreserved set of RFC 3986
// (letters, digits, "-", ".", "_", "~"): form values and query parts.
std::string percentEncode(std::string_view text);
// Decodes "%XX" sequences; "+" stays "+". std::nullopt when a sequence is
// malformed or the result is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// Quoted-printable (RFC 2045) as vCard 2.1 writes it: "=XX" becomes its
// byte, and an "=" that starts no such pair stays as it is (soft line
// breaks are joined by the reader of the lines).
std::string quotedPrintableDecode(std::string_view text);

bool isValidUtf8(std::string_view text);

// GB 18030 (the Chinese national character set, a superset of GBK and
// GB 2312) to and from UTF-8, over ICU's converter. std::nullopt when the
// input holds a sequence that is not valid in its encoding.
std::optional<std::string> gb18030ToUtf8(std::string_view bytes);
std::optional<std::string> utf8ToGb18030(std::string_view text);
// Text in a named character set ("GBK", "Big5", "ISO-8859-1" ...) as UTF-8;
// std::nullopt for an unknown name or a sequence the set does not define.
std::optional<std::string> charsetToUtf8(std::string_view bytes, const std::string& charset);
// The same as a browser reads a page: each sequence the set does not
// define becomes one U+FFFD and the rest is kept; std::nullopt only for an
// unknown name.
std::optional<std::string> charsetToUtf8Replacing(std::string_view bytes, const std::string& charset);

}
