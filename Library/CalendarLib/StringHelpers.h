#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// Text operations the system adds to NSString on its way to the servers:
// password digests, request signatures, map-search links and the "Basic"
// authorisation header.

// 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes up
// to the first NUL.
std::string MD5(std::string_view text);

// Every byte except ASCII letters, digits and "-", ".", "_", "~" becomes
// "%XX" with upper-case digits.
std::string URLEncodedString(std::string_view text);

// Every "%XX" decoded; "+" stays "+". nil when an escape is malformed or the
// bytes are not UTF-8.
std::optional<std::string> URLDecodedString(std::string_view text);

// RFC 4648 Base64 with padding and no line breaks; nil for no bytes.
std::optional<std::string> encodeBase64WithData(const Bytes& data);
std::optional<std::string> encodeBase64WithData(std::string_view data);

}
