#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace daymark {

// Text is UTF-8 everywhere. Where the system counts characters (lengths,
// limits, ranges, substrings) it counts UTF-16 units as the phone platform
// did: "a春😀" is 4 units long (the emoji is a surrogate pair). These
// helpers are the one place that counting happens.

constexpr std::size_t NSNotFound = static_cast<std::size_t>(-1);

// A range of UTF-16 units; a failed search gives { NSNotFound, 0 }.
struct NSRange {
    std::size_t location { NSNotFound };
    std::size_t length { 0 };
    bool operator==(const NSRange&) const = default;
};

// Invalid UTF-8 bytes and lone surrogates become U+FFFD on conversion.
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

std::size_t utf16Length(std::string_view text);
// The UTF-16 unit at an index; 0 past the end.
char16_t characterAtIndex(std::string_view text, std::size_t index);
// Ranges past the end are cut at the end. A cut inside a surrogate pair
// leaves U+FFFD for the broken half.
std::string substringWithRange(std::string_view text, NSRange range);
std::string substringToIndex(std::string_view text, std::size_t index);
std::string substringFromIndex(std::string_view text, std::size_t index);
// The first occurrence, in UTF-16 units; an empty target is not found.
NSRange rangeOfString(std::string_view text, std::string_view target);

// Pieces between separators; "" gives { "" } and "a,,b" gives three pieces.
std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator);
// The pieces with the separator between each two.
std::string componentsJoinedByString(const std::vector<std::string>& pieces, std::string_view separator);
std::string stringByReplacingOccurrencesOfString(
    std::string_view text, std::string_view target, std::string_view replacement);
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);
// Spaces and tabs at both ends.
std::string stringByTrimmingWhitespace(std::string_view text);
// Spaces, tabs, line breaks at both ends.
std::string stringByTrimmingWhitespaceAndNewlines(std::string_view text);

// Case mapping of ASCII letters only; Chinese text is unchanged.
std::string uppercaseString(std::string_view text);
std::string lowercaseString(std::string_view text);
NSComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b);
bool containsStringCaseInsensitive(std::string_view text, std::string_view target);

// Lenient numbers as the platform's strings read them: leading white
// space, a sign, the leading digits; "5x" is 5, "x" is 0. Out-of-range
// values saturate.
int intValue(std::string_view text);
std::int64_t integerValue(std::string_view text);
std::int64_t longLongValue(std::string_view text);
double doubleValue(std::string_view text);
// A leading Y, y, T, t or non-zero digit.
bool boolValue(std::string_view text);

// The bytes as text; std::nullopt when they are not valid UTF-8.
std::optional<std::string> stringWithUtf8Data(const Bytes& data);

// One argument of formatString, converted from a typed C++ value; no
// argument is ever reinterpreted through a C variadic list.
using FormatArgument = std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string_view,
    const Value*, NSDate>;

template<class T>
FormatArgument toFormatArgument(const T& value)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>)
        return std::int64_t { value ? 1 : 0 };
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
        return static_cast<std::int64_t>(value);
    else if constexpr (std::is_integral_v<D>)
        return static_cast<std::uint64_t>(value);
    else if constexpr (std::is_enum_v<D>)
        return static_cast<std::int64_t>(value);
    else if constexpr (std::is_floating_point_v<D>)
        return static_cast<double>(value);
    else if constexpr (std::is_same_v<D, Value>)
        return &value;
    else if constexpr (std::is_same_v<D, NSDate>)
        return value;
    else if constexpr (std::is_array_v<T>)
        return std::string_view(value);
    else if constexpr (std::is_pointer_v<D>)
        return value ? FormatArgument(std::string_view(value)) : FormatArgument();
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return std::string_view(value);
    else
        static_assert(sizeof(T) == 0, "formatString: unsupported argument type");
}

// Formats like stringWithFormat: with %@ (text, a Value, a date), %d %i
// %u %x %X %o %c with optional h/hh/l/ll/q/z, %f %e %g, %s, %%, flags,
// width and precision ("%02d", "%04ld", "%0X", "%.2f") and positions
// ("%1$@"). The format is the program's own (or a translation of it);
// text from users, files or servers goes in as an argument, never as the
// format. A missing argument prints "(null)" for %@ and 0 for numbers; an
// unknown directive is copied as it stands.
std::string formatStringWithArguments(std::string_view format, std::span<const FormatArgument> arguments);

template<class... Args>
std::string formatString(std::string_view format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return formatStringWithArguments(format, {});
    } else {
        const FormatArgument arguments[] = { toFormatArgument(args)... };
        return formatStringWithArguments(format, arguments);
    }
}

// How %@ shows a value: text as it is, numbers written out, a date's
// description, null "<null>", missing "(null)", collections as JSON.
std::string descriptionOf(const Value& value);

}
