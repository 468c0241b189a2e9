#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSData.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace daymark {

namespace {

std::string isoDate(const NSDate& date)
{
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
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
            &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone, &consumed)
            != 7
        || zone != 'Z' || text[consumed] != '\0')
        return std::nullopt;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(timegm(&parts)));
}

std::string realText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

bool writeNode(pugi::xml_node parent, const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Bool:
        parent.append_child(value.boolValue() ? "true" : "false");
        return true;
    case Value::Kind::Integer:
        parent.append_child("integer").text().set(std::to_string(value.longLongValue()).c_str());
        return true;
    case Value::Kind::Double:
        if (!std::isfinite(value.doubleValue()))
            return false;
        parent.append_child("real").text().set(realText(value.doubleValue()).c_str());
        return true;
    case Value::Kind::Text:
        parent.append_child("string").text().set(value.text()->c_str());
        return true;
    case Value::Kind::Date:
        parent.append_child("date").text().set(isoDate(*value.date()).c_str());
        return true;
    case Value::Kind::Bytes:
        parent.append_child("data").text().set(base64Encode(*value.bytes()).c_str());
        return true;
    case Value::Kind::Array: {
        auto array = parent.append_child("array");
        for (const auto& item : *value.array())
            if (!writeNode(array, item))
                return false;
        return true;
    }
    case Value::Kind::Dictionary: {
        auto dictionary = parent.append_child("dict");
        for (const auto& [key, item] : *value.dictionary()) {
            dictionary.append_child("key").text().set(key.c_str());
            if (!writeNode(dictionary, item))
                return false;
        }
        return true;
    }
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
    while (node && node.type() != pugi::node_element)
        node = node.next_sibling();
    return node;
}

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
        child = valueNode;
    }
    return Value(std::move(dictionary));
}

std::optional<Value> readNode(const pugi::xml_node& node, int depth)
{
    if (depth > kMaximumDepth)
        return std::nullopt;
    std::string_view name = node.name();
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
    return std::nullopt;
}

}

std::optional<std::string> propertyListXml(const Value& value)
{
    pugi::xml_document document;
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    document.append_child(pugi::node_doctype)
        .set_value("plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
    auto root = document.append_child("plist");
    root.append_attribute("version") = "1.0";
    if (!writeNode(root, value))
        return std::nullopt;
    // Straight into the result: a stream would copy a large list twice.
    struct StringWriter final : pugi::xml_writer {
        std::string text;
        void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    } writer;
    document.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
    return std::move(writer.text);
}

std::optional<Value> propertyListFromXml(std::string_view xml)
{
    pugi::xml_document document;
    auto parsed = document.load_buffer(xml.data(), xml.size(),
        pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype, pugi::encoding_auto);
    if (!parsed)
        return std::nullopt;
    pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), "plist") == 0) {
        pugi::xml_node only = elementFrom(root.first_child());
        if (!only || elementFrom(only.next_sibling()))
            return std::nullopt;
        return readNode(only, 1);
    }
    return readNode(root, 1);
}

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
    auto xml = propertyListXml(value);
    return xml && writeToFile(*xml, path, atomically);
}

}
