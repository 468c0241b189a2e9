#pragma once

#include "Library/CalendarLib/StringHelpers.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// Base64 (RFC 4648, basic alphabet) for links, headers and the account
// pages' parameters. Encoding is the calendar store's encodeBase64WithData
// (one implementation for both): no text for no bytes.

enum class NSStringEncoding { UTF8, ASCII };

std::optional<std::string> encodeBase64WithString(std::string_view text);

// Lenient in these ways only: tab, line feed, form feed, carriage return
// and space are skipped; "=" is skipped anywhere, except that a lone "="
// (not followed by another) right after the first character of a group of
// four makes the text invalid; bits of an unfinished byte at the end are
// dropped. Any other character outside the alphabet makes the text
// invalid (nil). No bytes is a valid result, unlike nil.
std::optional<Bytes> decodeBase64WithString(std::string_view text);
// The decoded bytes as text in the encoding; nil when the Base64 is
// invalid or the bytes are not text in that encoding.
std::optional<std::string> decodeBase64WithString(std::string_view text, NSStringEncoding encoding);

}
