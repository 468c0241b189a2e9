#include "platform/kits/VCardReader.h"

#include "platform/foundation/Text.h"

#include <optional>

namespace daymark {

namespace {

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
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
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
    for (auto& piece : pieces)
        piece = unescape(piece);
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
    property.components = splitComponents(raw);
    property.value = unescape(raw);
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
