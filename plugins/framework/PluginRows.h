#pragma once

#include "platform/foundation/Value.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace daymark {

// The keys of the plug-ins bar entries and calendar rows that the tool
// plug-ins hand to the framework from Plugin::pluginBarInfoWithDate and
// Plugin::showOnCalendarInfoWithDate.
struct PluginRowKey {
    // The Plugin that made the entry; a tap opens the entry through it.
    static constexpr const char* plugin = "plugin";
    // Image name of the bar button; an address when it begins with "http".
    static constexpr const char* showIcon = "showIcon";
    static constexpr const char* date = "date";
    static constexpr const char* title = "title";
    static constexpr const char* text = "text";
    // Six lower-case hexadecimal digits without "#".
    static constexpr const char* htmlColor = "htmlColor";
    static constexpr const char* index = "index";
    static constexpr const char* bid = "bid";
    static constexpr const char* festivalItem = "festivalItem";
    // Read by the bar; none of the tool plug-ins writes it.
    static constexpr const char* count = "count";
};

using PluginRowPair = std::pair<const char*, Value>;

// One entry from its key/value pairs, taken in the order given. A nil value
// (missing or null) ends the entry: that pair and every pair after it are
// left out, so the entry holds only the keys before it. Every tool plug-in
// builds its entries here, so that they all end at the same place.
ValueDictionary pluginRow(std::initializer_list<PluginRowPair> pairs);

// Values of optional fields for pluginRow: nil when absent.
inline Value rowValue(const std::optional<std::string>& text)
{
    return text ? Value(*text) : Value();
}
inline Value rowValue(const std::optional<NSDate>& date)
{
    return date ? Value(*date) : Value();
}
template <class T> Value rowValue(const std::shared_ptr<T>& object)
{
    return Value::object(object);
}

}
