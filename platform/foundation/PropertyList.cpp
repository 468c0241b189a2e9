/*
 * Turns Value trees into XML property lists and back, as text or as files. Writing walks the tree
 * recursively and appends to a single string, and one value without a property-list form fails the
 * whole write. Reading goes the other way in two stages: pugixml parses the text into a document,
 * then the nodes are turned into Values recursively, and one bad node fails the whole read. The
 * file functions are thin layers over these two directions, and nothing is kept between calls.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/XmlText.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace daymark {

namespace {

std::string isoDate(const NSDate& date)
{
    // Floor, not a bare cast, which would round towards zero: -0.5 becomes -1 and is written as
    // 1969-12-31T23:59:59Z, where a cast would give 1970-01-01T00:00:00Z.
    std::time_t seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<NSDate> parseIsoDate(const char* text)
{
    std::tm parts {};
    char zone = 0;
    int consumed = 0;
    // sscanf counts the six numbers and the zone letter, seven in all; %n stores the position
    // reached without being counted. The check at that position refuses anything after the Z, such
    // as a second zone or trailing spaces.
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
            &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone, &consumed)
            != 7
        || zone != 'Z' || text[consumed] != '\0')
        return std::nullopt;
    // A tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(timegm(&parts)));
}

// Seventeen significant digits are enough for strtod to give back the same double: 0.1 is written
// as 0.10000000000000001. A whole number such as 2.0 becomes plain "2", and only the real element
// around it keeps it from being read back as an integer.
std::string realText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The text is written as it is built, without a document tree: a list of
// thousands of records (the contacts cache) is written in one pass. The
// layout is the one of a pugixml save with tab indentation: a leaf on one
// line, an empty element as "<name />", "&", "<", ">" and control
// characters other than tab, line feed and carriage return escaped; a text
// ends at its first NUL, as a C string would.
void appendLeaf(std::string& out, int depth, const char* name, const std::string& text)
{
    out.append(static_cast<std::size_t>(depth), '\t');
    out += '<';
    out += name;
    out += '>';
    appendXmlEscaped(out, text);
    out += "</";
    out += name;
    out += ">\n";
}

bool appendNode(std::string& out, int depth, const Value& value);

// Writes the element's tags and leaves the children to each, which must indent its own lines one
// level deeper. When each returns false the loop stops with the element unclosed, so out is then
// unusable and the caller must drop it.
template <class Items, class Each>
bool appendCollection(std::string& out, int depth, const char* name, const Items& items, Each each)
{
    out.append(static_cast<std::size_t>(depth), '\t');
    out += '<';
    out += name;
    if (items.empty()) {
        out += " />\n";
        return true;
    }
    out += ">\n";
    for (const auto& item : items)
        if (!each(item))
            return false;
    out.append(static_cast<std::size_t>(depth), '\t');
    out += "</";
    out += name;
    out += ">\n";
    return true;
}

// On false, out may already hold part of the tree; propertyListXml discards the string in that
// case.
bool appendNode(std::string& out, int depth, const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Bool:
        out.append(static_cast<std::size_t>(depth), '\t');
        out += value.boolValue() ? "<true />\n" : "<false />\n";
        return true;
    case Value::Kind::Integer:
        appendLeaf(out, depth, "integer", std::to_string(value.longLongValue()));
        return true;
    case Value::Kind::Double:
        // NaN and the infinities are refused, which fails the whole list and not just this number.
        if (!std::isfinite(value.doubleValue()))
            return false;
        appendLeaf(out, depth, "real", realText(value.doubleValue()));
        return true;
    case Value::Kind::Text:
        appendLeaf(out, depth, "string", *value.text());
        return true;
    case Value::Kind::Date:
        appendLeaf(out, depth, "date", isoDate(*value.date()));
        return true;
    case Value::Kind::Bytes:
        appendLeaf(out, depth, "data", base64Encode(*value.bytes()));
        return true;
    case Value::Kind::Array:
        return appendCollection(out, depth, "array", *value.array(),
            [&](const Value& item) { return appendNode(out, depth + 1, item); });
    case Value::Kind::Dictionary:
        return appendCollection(out, depth, "dict", *value.dictionary(), [&](const auto& entry) {
            appendLeaf(out, depth + 1, "key", entry.first);
            return appendNode(out, depth + 1, entry.second);
        });
    default:
        return false;
    }
}

// Deeper than any list of ours; the reading recurses once a level, so a
// file of thousands of nested arrays would exhaust the stack.
constexpr int kMaximumDepth = 512;

std::optional<Value> readNode(const pugi::xml_node& node, int depth);

// Children of a collection; white space between them (kept by the parser
// so that a string of spaces survives) is skipped.
pugi::xml_node elementFrom(pugi::xml_node node)
{
    // Gives a null node when no element is left, and that ends the callers' loops.
    while (node && node.type() != pugi::node_element)
        node = node.next_sibling();
    return node;
}

// Keys and values are siblings, taken in pairs: a value without a key before it, or a last key
// without a value, fails the read. When a key occurs twice, the later value replaces the earlier.
std::optional<Value> readDictionary(const pugi::xml_node& node, int depth)
{
    ValueDictionary dictionary;
    for (auto child = elementFrom(node.first_child()); child; child = elementFrom(child.next_sibling())) {
        if (std::strcmp(child.name(), "key") != 0)
            return std::nullopt;
        auto valueNode = elementFrom(child.next_sibling());
        if (!valueNode)
            return std::nullopt;
        auto value = readNode(valueNode, depth + 1);
        if (!value)
            return std::nullopt;
        dictionary[child.text().as_string()] = std::move(*value);
        // Steps onto the value, so that the loop's own advance lands on the next key.
        child = valueNode;
    }
    return Value(std::move(dictionary));
}

std::optional<Value> readNode(const pugi::xml_node& node, int depth)
{
    // The outermost value is at depth 1, so a node at depth 512 is still read and one at 513 fails
    // the whole list.
    if (depth > kMaximumDepth)
        return std::nullopt;
    std::string_view name = node.name();
    // An element without text gives "" here, not null: an empty string element is thus an empty
    // text, while an empty integer or real is refused below because no digit was consumed.
    const char* text = node.text().as_string();
    if (node.type() != pugi::node_element)
        return std::nullopt;
    if (name == "dict")
        return readDictionary(node, depth);
    if (name == "array") {
        ValueArray array;
        for (auto child = elementFrom(node.first_child()); child; child = elementFrom(child.next_sibling())) {
            auto value = readNode(child, depth + 1);
            if (!value)
                return std::nullopt;
            array.push_back(std::move(*value));
        }
        return Value(std::move(array));
    }
    if (name == "string")
        return Value(text);
    if (name == "integer") {
        char* end = nullptr;
        long long number = std::strtoll(text, &end, 10);
        // Both checks are needed: the first refuses text with no number at all, the second a
        // number with something after it, such as "12abc".
        return end != text && *end == '\0' ? std::optional<Value>(Value(number)) : std::nullopt;
    }
    if (name == "real") {
        char* end = nullptr;
        double number = std::strtod(text, &end);
        return end != text && *end == '\0' ? std::optional<Value>(Value(number)) : std::nullopt;
    }
    if (name == "true" || name == "false")
        return Value(name == "true");
    if (name == "date") {
        auto date = parseIsoDate(text);
        return date ? std::optional<Value>(Value(*date)) : std::nullopt;
    }
    if (name == "data") {
        auto bytes = base64Decode(text);
        return bytes ? std::optional<Value>(Value(Bytes(bytes->begin(), bytes->end()))) : std::nullopt;
    }
    // An unknown element is an error, not skipped, since skipping one in a dictionary would pair
    // keys with the wrong values.
    return std::nullopt;
}

}

std::optional<std::string> propertyListXml(const Value& value)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
    if (!appendNode(out, 1, value))
        return std::nullopt;
    out += "</plist>\n";
    return out;
}

std::optional<Value> propertyListFromXml(std::string_view xml)
{
    pugi::xml_document document;
    // White space is kept only where it is an element's sole content, so a string of two spaces
    // survives while indentation between elements is mostly dropped.
    auto parsed = document.load_buffer(xml.data(), xml.size(),
        pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype, pugi::encoding_auto);
    if (!parsed)
        return std::nullopt;
    pugi::xml_node root = document.document_element();
    // The plist wrapper is optional, so a bare dict or array is read too; when present it must
    // hold exactly one element.
    if (std::strcmp(root.name(), "plist") == 0) {
        pugi::xml_node only = elementFrom(root.first_child());
        if (!only || elementFrom(only.next_sibling()))
            return std::nullopt;
        return readNode(only, 1);
    }
    return readNode(root, 1);
}

// An unreadable file and malformed content both give std::nullopt, so callers cannot tell them
// apart.
std::optional<Value> propertyListWithContentsOfFile(const std::string& path)
{
    auto text = stringWithContentsOfFile(path);
    if (!text)
        return std::nullopt;
    return propertyListFromXml(*text);
}

std::optional<ValueDictionary> dictionaryWithContentsOfFile(const std::string& path)
{
    auto value = propertyListWithContentsOfFile(path);
    if (!value || !value->isDictionary())
        return std::nullopt;
    return std::move(*value->dictionary());
}

std::optional<ValueArray> arrayWithContentsOfFile(const std::string& path)
{
    auto value = propertyListWithContentsOfFile(path);
    if (!value || !value->isArray())
        return std::nullopt;
    return std::move(*value->array());
}

bool writePropertyList(const Value& value, const std::string& path, bool atomically)
{
    // The text is complete before the file is touched: a value that is refused leaves an existing
    // file as it was.
    auto xml = propertyListXml(value);
    return xml && writeToFile(*xml, path, atomically);
}

}
