/*
 * Works on UTF-8 strings while counting positions and lengths in UTF-16 units, and expands
 * printf-style formats. Calls that take or return an index convert the text with toUtf16, search
 * or cut there, and go back through fromUtf16; splitting, replacing, trimming and case folding
 * work directly on bytes. For formatting, parseDirective reads one directive, formatDirective
 * picks the conversion, and integerOf, doubleOf or textOf turns the argument into what that
 * conversion needs. No state is kept between calls.
 */
#include "platform/foundation/Text.h"

#include "platform/foundation/Encoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace daymark {

namespace {

// Takes a single UTF-16 unit, so each malformed byte counts as one position in every index and
// length computed here.
constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one code point at text[i], advancing i; malformed sequences,
// overlong forms and surrogates give U+FFFD and skip one byte.
char32_t nextCodePoint(std::string_view text, std::size_t& i)
{
    // Callers must pass i below text.size(). Each path moves i forward by at least one byte, which
    // is what ends the callers' loops.
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
        ++i;
        return byte;
    }
    int extra = 0;
    char32_t code = 0;
    // The smallest code that needs this many bytes. A lower result means an overlong form: C0 AF
    // decodes to 0x2F, below 0x80, and is refused.
    char32_t minimum = 0;
    if ((byte & 0xE0) == 0xC0) {
        extra = 1;
        code = byte & 0x1F;
        minimum = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        extra = 2;
        code = byte & 0x0F;
        minimum = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        extra = 3;
        code = byte & 0x07;
        minimum = 0x10000;
    } else {
        // A continuation byte with no lead before it, or a byte from F8 up, which can't start a
        // sequence.
        ++i;
        return replacementCharacter;
    }
    // The last byte needed sits at i + extra, so this keeps the loop below inside the text. A text
    // ending in E2 82 gives two replacement characters, one for each leftover byte.
    if (i + extra >= text.size()) {
        ++i;
        return replacementCharacter;
    }
    for (int k = 1; k <= extra; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return replacementCharacter;
        }
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++i;
        return replacementCharacter;
    }
    i += extra + 1;
    return code;
}

// Puts the high bits in the lead byte and six bits in each byte after it. U+20AC becomes E2 82 AC:
// 0x20AC >> 12 is 2, the middle six bits are 0x02 and the last six are 0x2C.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Changes only A to Z, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// through untouched.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Treats characters as a set of single bytes, not as a string to match. The sets passed in are
// ASCII, so a cut can't land inside a multi-byte character. Text made only of those characters
// gives an empty string.
std::string trim(std::string_view text, std::string_view characters)
{
    auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(characters);
    return std::string(text.substr(first, last - first + 1));
}

}

std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input: a sequence of one to three bytes gives one unit and one of four bytes
    // gives two.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = nextCodePoint(text, i);
        if (code >= 0x10000) {
            // Splits the code into a surrogate pair. U+1F600 less 0x10000 is 0xF600; its top ten
            // bits, 0x3D, give D83D and its low ten, 0x200, give DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // Joins a high surrogate only with a low one right after it, and the extra ++i then skips
        // that second unit. A surrogate without its partner, as left by a cut through a pair,
        // becomes U+FFFD in the next branch.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, replacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Counts the units toUtf16 would produce without building the string; the two must agree, since
// padText measures with this and cuts by UTF-16 index.
std::size_t utf16Length(std::string_view text)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();)
        length += nextCodePoint(text, i) >= 0x10000 ? 2 : 1;
    return length;
}

// Returns 0 past the end, and may return half of a surrogate pair. The whole text is converted on
// each call, so stepping through a long text this way takes quadratic time.
char16_t characterAtIndex(std::string_view text, std::size_t index)
{
    std::u16string units = toUtf16(text);
    return index < units.size() ? units[index] : char16_t { 0 };
}

std::string substringWithRange(std::string_view text, NSRange range)
{
    std::u16string units = toUtf16(text);
    // substr throws when the start lies past the end, so that case returns early. A length running
    // past the end is simply cut short, which substringFromIndex relies on when it passes
    // NSNotFound.
    if (range.location >= units.size())
        return {};
    return fromUtf16(std::u16string_view(units).substr(range.location, range.length));
}

std::string substringToIndex(std::string_view text, std::size_t index)
{
    return substringWithRange(text, { 0, index });
}

std::string substringFromIndex(std::string_view text, std::size_t index)
{
    return substringWithRange(text, { index, NSNotFound });
}

// The result is in UTF-16 units, ready for substringWithRange. Finding "b" after one emoji outside
// the 16-bit range gives location 2, length 1. An empty or absent target gives a default NSRange.
NSRange rangeOfString(std::string_view text, std::string_view target)
{
    if (target.empty())
        return {};
    std::u16string haystack = toUtf16(text);
    std::u16string needle = toUtf16(target);
    auto position = haystack.find(needle);
    if (position == std::u16string::npos)
        return {};
    return { position, needle.size() };
}

std::string componentsJoinedByString(const std::vector<std::string>& pieces, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i)
            out += separator;
        out += pieces[i];
    }
    return out;
}

// Keeps empty pieces: "a,,b" split at "," gives "a", "" and "b", and an empty text gives one empty
// piece. An empty separator would match at every position without advancing, so the text comes
// back whole.
std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t start = 0;
    for (;;) {
        auto found = text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

std::string stringByReplacingOccurrencesOfString(
    std::string_view text, std::string_view target, std::string_view replacement)
{
    if (target.empty())
        return std::string(text);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        auto found = text.find(target, start);
        if (found == std::string_view::npos)
            break;
        out.append(text.substr(start, found - start));
        out.append(replacement);
        // The search resumes in the source after the match, so inserted text is never searched
        // again, even when the replacement contains the target. Replacing "aa" with "b" in "aaa"
        // gives "ba".
        start = found + target.size();
    }
    out.append(text.substr(start));
    return out;
}

bool hasPrefix(std::string_view text, std::string_view prefix)
{
    // The platform answers NO for an empty prefix.
    return !prefix.empty() && text.starts_with(prefix);
}

// Follows hasPrefix in answering false for an empty suffix.
bool hasSuffix(std::string_view text, std::string_view suffix)
{
    return !suffix.empty() && text.ends_with(suffix);
}

std::string stringByTrimmingWhitespace(std::string_view text)
{
    return trim(text, " \t");
}

std::string stringByTrimmingWhitespaceAndNewlines(std::string_view text)
{
    return trim(text, " \t\r\n\v\f");
}

std::string uppercaseString(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiUpper);
    return out;
}

std::string lowercaseString(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

// Orders by ASCII-folded bytes, and a text that is a prefix of the other comes first. Comparing as
// unsigned char puts non-ASCII bytes after ASCII ones even where char is signed.
NSComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(asciiLower(a[i]));
        auto y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y)
            return x < y ? NSOrderedAscending : NSOrderedDescending;
    }
    if (a.size() == b.size())
        return NSOrderedSame;
    return a.size() < b.size() ? NSOrderedAscending : NSOrderedDescending;
}

bool containsStringCaseInsensitive(std::string_view text, std::string_view target)
{
    return lowercaseString(text).find(lowercaseString(target)) != std::string::npos;
}

// Saturates rather than wraps: "3000000000" gives 2147483647.
int intValue(std::string_view text)
{
    return static_cast<int>(std::clamp<std::int64_t>(longLongValue(text), INT_MIN, INT_MAX));
}

std::int64_t integerValue(std::string_view text)
{
    return longLongValue(text);
}

std::int64_t longLongValue(std::string_view text)
{
    // strtoll needs a terminating NUL, which a string_view doesn't promise, hence the copy.
    // Leading whitespace and a sign are accepted and anything after the digits is ignored, so
    // "42abc" gives 42. Values out of range stop at the 64-bit limits.
    std::string copy(text);
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(copy.c_str(), &end, 10);
    // end stays at the start when no digits were read, which tells text that isn't a number apart
    // from a parsed value.
    return end == copy.c_str() ? 0 : value;
}

double doubleValue(std::string_view text)
{
    std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // Text that spells NaN counts as no number and gives 0, so NaN never reaches a caller from
    // here.
    if (end == copy.c_str() || std::isnan(value))
        return 0;
    return value;
}

bool boolValue(std::string_view text)
{
    return Value(text).boolValue();
}

// Refuses the whole data if isValidUtf8 rejects it, where toUtf16 would replace the bad bytes and
// go on.
std::optional<std::string> stringWithUtf8Data(const Bytes& data)
{
    std::string text(data.begin(), data.end());
    if (!isValidUtf8(text))
        return std::nullopt;
    return text;
}

// Also supplies the text of a Value argument for "%@" and "%s", through textOf. A missing value
// and an explicit null print differently, and kinds without a case of their own use stringValue.
std::string descriptionOf(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Missing:
        return "(null)";
    case Value::Kind::Null:
        return "<null>";
    case Value::Kind::Date:
        return value.date()->description();
    case Value::Kind::Bytes: {
        // "<0a1b2c3d 4e5f>" as the platform's data objects describe themselves.
        static const char digits[] = "0123456789abcdef";
        std::string out = "<";
        const Bytes& bytes = *value.bytes();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Puts a space before the fifth byte, the ninth and so on, never at the start or end.
            if (i > 0 && i % 4 == 0)
                out += ' ';
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 0xF];
        }
        return out + ">";
    }
    case Value::Kind::Array:
    case Value::Kind::Dictionary:
        return value.toJson();
    case Value::Kind::Object:
        return "<object>";
    default:
        return value.stringValue();
    }
}

namespace {

// One parsed directive: "%" [position "$"] flags [width] ["." precision]
// [length] conversion.
struct Directive {
    std::size_t position { 0 }; // 1-based; 0 = the next argument
    std::string flags;
    // -1 means not given. For precision that differs from 0, which cuts text to nothing and drops
    // a number's decimals.
    int width { -1 };
    int precision { -1 };
    std::string length;
    char conversion { 0 };
};

// Widths and precisions beyond this are not meaningful for the system's
// texts and would only make huge strings.
constexpr int maximumWidth = 1024;

int readNumber(std::string_view format, std::size_t& i)
{
    int number = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Capping at each digit also keeps the int from overflowing, since no step goes beyond
        // 1024 * 10 + 9. Argument positions are read here too and share the cap.
        number = std::min(number * 10 + (format[i] - '0'), maximumWidth);
        ++i;
    }
    return number;
}

// Parses the directive after the "%" at format[i]; i ends after it. False
// when the text is not a directive.
bool parseDirective(std::string_view format, std::size_t& i, Directive& directive)
{
    std::size_t start = i;
    // Leading digits may be a position or a width, and only a following "$" tells which. "%12$d"
    // takes argument 12; for "%12d" i goes back and the digits are read again as a width. A
    // leading 0 is left for the flags.
    if (i < format.size() && format[i] >= '1' && format[i] <= '9') {
        int number = readNumber(format, i);
        if (i < format.size() && format[i] == '$')
            directive.position = static_cast<std::size_t>(number), ++i;
        else
            i = start;
    }
    // strchr also finds the terminating NUL of its list, so the separate test keeps a NUL in the
    // format from being taken as a flag.
    while (i < format.size() && std::strchr("-+ #0'", format[i]) && format[i] != '\0')
        directive.flags += format[i++];
    if (i < format.size() && format[i] >= '1' && format[i] <= '9')
        directive.width = readNumber(format, i);
    if (i < format.size() && format[i] == '.') {
        ++i;
        // A "." with no digits after it reads as precision 0, as in printf.
        directive.precision = readNumber(format, i);
    }
    while (i < format.size() && std::strchr("hlqzjtL", format[i]) && format[i] != '\0' && directive.length.size() < 2)
        directive.length += format[i++];
    if (i >= format.size())
        return false;
    directive.conversion = format[i++];
    return std::strchr("@dDiuUxXoOcCsSfFeEgGaA", directive.conversion) != nullptr;
}

// Accepts any argument type for an integer conversion, so a directive that doesn't match its
// argument converts the value instead of misreading it. Unsigned values keep their bits through
// the cast, and formatUnsigned gets the original back. A Value pointer must not be null.
std::int64_t integerOf(const FormatArgument& argument)
{
    struct Visitor {
        std::int64_t operator()(std::monostate) const { return 0; }
        std::int64_t operator()(std::int64_t v) const { return v; }
        std::int64_t operator()(std::uint64_t v) const { return static_cast<std::int64_t>(v); }
        std::int64_t operator()(double v) const { return Value(v).longLongValue(); }
        std::int64_t operator()(std::string_view v) const { return longLongValue(v); }
        std::int64_t operator()(const Value* v) const { return v->longLongValue(); }
        std::int64_t operator()(NSDate v) const { return Value(v.timeIntervalSince1970()).longLongValue(); }
    };
    return std::visit(Visitor {}, argument);
}

double doubleOf(const FormatArgument& argument)
{
    struct Visitor {
        double operator()(std::monostate) const { return 0; }
        double operator()(std::int64_t v) const { return static_cast<double>(v); }
        double operator()(std::uint64_t v) const { return static_cast<double>(v); }
        double operator()(double v) const { return v; }
        double operator()(std::string_view v) const { return doubleValue(v); }
        double operator()(const Value* v) const { return v->doubleValue(); }
        double operator()(NSDate v) const { return v.timeIntervalSince1970(); }
    };
    return std::visit(Visitor {}, argument);
}

std::string textOf(const FormatArgument& argument)
{
    struct Visitor {
        std::string operator()(std::monostate) const { return "(null)"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(std::uint64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return Value(v).stringValue(); }
        std::string operator()(std::string_view v) const { return std::string(v); }
        std::string operator()(const Value* v) const { return descriptionOf(*v); }
        std::string operator()(NSDate v) const { return v.description(); }
    };
    return std::visit(Visitor {}, argument);
}

// lengthAndConversion must match T, because snprintf can't check it: "lld" for long long, "ll"
// with u, o, x or X for unsigned long long, a bare letter for double. Flags "0", width 5 and
// precision 1 with "f" build "%05.1f", which prints 3.14159 as "003.1".
template<class T>
std::string printNumber(const Directive& directive, const char* lengthAndConversion, T number)
{
    std::string printfFormat = "%" + directive.flags;
    if (directive.width >= 0)
        printfFormat += std::to_string(directive.width);
    if (directive.precision >= 0)
        printfFormat += "." + std::to_string(directive.precision);
    printfFormat += lengthAndConversion;
    // The first call only measures, the second writes. The extra byte holds the NUL that snprintf
    // adds, and resize drops it again. A size of 0 is possible, as when 0 is printed with
    // precision 0.
    int size = std::snprintf(nullptr, 0, printfFormat.c_str(), number);
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), printfFormat.c_str(), number);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::string padText(const Directive& directive, std::string text)
{
    // Precision cuts before width pads, both in UTF-16 units, where snprintf would count bytes.
    // "%-6.3@" with "abcdef" gives "abc" and three spaces.
    if (directive.precision >= 0 && utf16Length(text) > static_cast<std::size_t>(directive.precision))
        text = substringToIndex(text, static_cast<std::size_t>(directive.precision));
    std::size_t length = utf16Length(text);
    if (directive.width < 0 || length >= static_cast<std::size_t>(directive.width))
        return text;
    std::string padding(static_cast<std::size_t>(directive.width) - length, ' ');
    return directive.flags.find('-') != std::string::npos ? text + padding : padding + text;
}

std::string formatSigned(const Directive& directive, std::int64_t number)
{
    // Narrows as C would for the shorter type: 300 with "%hhd" prints 44. Other length modifiers
    // change nothing, since the number is passed on as 64-bit.
    if (directive.length == "hh")
        number = static_cast<signed char>(number);
    else if (directive.length == "h")
        number = static_cast<short>(number);
    return printNumber(directive, "lld", static_cast<long long>(number));
}

std::string formatUnsigned(const Directive& directive, std::uint64_t number)
{
    if (directive.length == "hh")
        number = static_cast<unsigned char>(number);
    else if (directive.length == "h")
        number = static_cast<unsigned short>(number);
    // Lowercases U and O, which mean the same as u and o here, but X has to stay because it
    // selects uppercase hex digits.
    char conversion[4] = { 'l', 'l', static_cast<char>(std::tolower(directive.conversion)), 0 };
    if (directive.conversion == 'X')
        conversion[2] = 'X';
    return printNumber(directive, conversion, static_cast<unsigned long long>(number));
}

std::string formatDirective(const Directive& directive, const FormatArgument& argument)
{
    switch (directive.conversion) {
    case 'd':
    case 'D':
    case 'i':
        return formatSigned(directive, integerOf(argument));
    case 'u':
    case 'U':
    case 'x':
    case 'X':
    case 'o':
    case 'O':
        return formatUnsigned(directive, static_cast<std::uint64_t>(integerOf(argument)));
    case 'c':
    case 'C': {
        std::string character;
        std::int64_t code = integerOf(argument);
        // Zero, negative codes and codes above 0x10FFFF print as U+FFFD.
        appendUtf8(character, code > 0 && code <= 0x10FFFF ? static_cast<char32_t>(code) : replacementCharacter);
        return padText(directive, character);
    }
    case 's':
    case 'S':
    case '@':
        return padText(directive, textOf(argument));
    // What remains are the floating-point letters, passed on in their own case. The length
    // modifier is left out, as the argument is always a double.
    default: {
        char conversion[2] = { directive.conversion, 0 };
        return printNumber(directive, conversion, doubleOf(argument));
    }
    }
}

}

std::string formatStringWithArguments(std::string_view format, std::span<const FormatArgument> arguments)
{
    std::string out;
    out.reserve(format.size() + 16 * arguments.size());
    std::size_t next = 0;
    static const FormatArgument none;
    for (std::size_t i = 0; i < format.size();) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // Handled before parsing, so "%%" uses up no argument.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t start = i++;
        Directive directive;
        if (!parseDirective(format, i, directive)) {
            // Text that isn't a directive is copied as it stands, up to where parsing stopped, and
            // takes no argument. A lone "%" at the end of the format therefore prints itself.
            out.append(format.substr(start, i - start));
            continue;
        }
        // A numbered directive leaves next alone, so "%2$@ %@" prints the second argument and then
        // the first. An index past the last argument falls back to none instead of reading outside
        // the span.
        std::size_t index = directive.position > 0 ? directive.position - 1 : next++;
        out += formatDirective(directive, index < arguments.size() ? arguments[index] : none);
    }
    return out;
}

}
