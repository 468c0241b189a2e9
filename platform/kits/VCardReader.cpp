#include "platform/kits/VCardReader.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Text.h"

#include <optional>

namespace daymark {

namespace {

// Whether a logical line is a quoted-printable property of vCard 2.1
// ("ENCODING=QUOTED-PRINTABLE", or the bare 2.1 parameter): its soft line
// breaks ("=" at the end of a line) continue the value on a next line that
// need not begin with white space.
bool isQuotedPrintableLine(std::string_view line)
{
    auto colon = line.find(':');
    std::string head = uppercaseString(line.substr(0, colon));
    return head.find("QUOTED-PRINTABLE") != std::string::npos;
}

std::vector<std::string> unfoldedLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string current;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        bool softBreak = !current.empty() && current.back() == '=' && !line.empty() && isQuotedPrintableLine(current);
        if (softBreak) {
            current.pop_back();
            if (line.front() == ' ' || line.front() == '\t')
                line.remove_prefix(1);
            current.append(line);
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            current.append(line.substr(1));
        else {
            if (!current.empty())
                lines.push_back(std::move(current));
            current = std::string(line);
        }
        start = end + 1;
    }
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

// The raw value as UTF-8: quoted-printable undone and the bytes read in
// the property's CHARSET. Cards of Chinese phones that name no character
// set are most often in GB 18030 (or its GBK subset), so bytes that are not
// UTF-8 are read as that, and as Latin-1 when even that fails, so that no
// value is dropped or kept as broken text.
std::string decodedValue(std::string_view raw, const VCardProperty& property)
{
    std::string encoding = lowercaseString(property.parameter("ENCODING"));
    std::string bytes = encoding == "quoted-printable" || property.hasType("quoted-printable")
        ? quotedPrintableDecode(raw)
        : std::string(raw);
    // A character of any set takes at most four bytes in UTF-8; a converter
    // that makes more of a byte than that is not taken, so that a value
    // stays within a bound of the card's size.
    auto bounded = [&bytes](const std::optional<std::string>& converted) {
        return converted && converted->size() <= 4 * bytes.size();
    };
    std::string charset = property.parameter("CHARSET");
    if (!charset.empty() && caseInsensitiveCompare(charset, "UTF-8") != NSOrderedSame) {
        if (auto converted = charsetToUtf8(bytes, charset); bounded(converted))
            return *converted;
    }
    if (isValidUtf8(bytes))
        return bytes;
    if (auto converted = gb18030ToUtf8(bytes); bounded(converted))
        return *converted;
    return charsetToUtf8(bytes, "ISO-8859-1").value_or(std::string());
}

std::string unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += (next == 'n' || next == 'N') ? '\n' : next;
    }
    return out;
}

// The raw value split at unescaped ";" (escapes kept for the caller).
std::vector<std::string> splitComponents(std::string_view value)
{
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            pieces.back() += value.substr(i, 2);
            ++i;
        } else if (value[i] == ';') {
            pieces.emplace_back();
        } else {
            pieces.back() += value[i];
        }
    }
    return pieces;
}

// Splits at a separator that is not inside double quotes.
std::vector<std::string> splitOutsideQuotes(std::string_view text, char separator)
{
    std::vector<std::string> pieces(1);
    bool quoted = false;
    for (char ch : text) {
        if (ch == '"')
            quoted = !quoted;
        else if (ch == separator && !quoted)
            pieces.emplace_back();
        else
            pieces.back() += ch;
    }
    return pieces;
}

std::optional<VCardProperty> readProperty(const std::string& line)
{
    // The value starts at the first ":" outside quoted parameter values.
    bool quoted = false;
    std::size_t colon = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos)
        return std::nullopt;
    VCardProperty property;
    auto head = splitOutsideQuotes(std::string_view(line).substr(0, colon), ';');
    std::string name = head[0];
    if (auto dot = name.find('.'); dot != std::string::npos) {
        property.group = name.substr(0, dot);
        name = name.substr(dot + 1);
    }
    property.name = uppercaseString(name);
    for (std::size_t i = 1; i < head.size(); ++i) {
        auto equals = head[i].find('=');
        std::string key = equals == std::string::npos ? "TYPE" : uppercaseString(head[i].substr(0, equals));
        std::string values = equals == std::string::npos ? head[i] : head[i].substr(equals + 1);
        for (auto& value : splitOutsideQuotes(values, ',')) {
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            property.parameters.emplace_back(key, key == "TYPE" ? lowercaseString(value) : value);
        }
    }
    std::string raw = line.substr(colon + 1);
    // Components are split before decoding: an encoded ";" is data.
    for (const auto& piece : splitComponents(raw))
        property.components.push_back(unescape(decodedValue(piece, property)));
    property.value = unescape(decodedValue(raw, property));
    return property;
}

}

bool VCardProperty::hasType(std::string_view type) const
{
    for (const auto& [key, value] : parameters) {
        if (key == "TYPE" && value == lowercaseString(type))
            return true;
    }
    return false;
}

std::string VCardProperty::parameter(std::string_view wanted) const
{
    for (const auto& [key, value] : parameters) {
        if (key == uppercaseString(wanted))
            return value;
    }
    return {};
}

std::vector<VCard> readVCards(std::string_view text)
{
    std::vector<VCard> cards;
    bool inside = false;
    for (const auto& line : unfoldedLines(text)) {
        auto property = readProperty(line);
        if (!property)
            continue;
        if (property->name == "BEGIN" && caseInsensitiveCompare(property->value, "VCARD") == NSOrderedSame) {
            cards.emplace_back();
            inside = true;
        } else if (property->name == "END" && caseInsensitiveCompare(property->value, "VCARD") == NSOrderedSame) {
            inside = false;
        } else if (inside) {
            cards.back().push_back(std::move(*property));
        }
    }
    return cards;
}

}
