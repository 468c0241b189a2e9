/*
 * Converts between the stored text of a setting and its typed value. Numbers are kept as decimal
 * text and flags as "1" or "0"; text that does not parse reads like a missing key, so callers get
 * their fallback and no error.
 */
#include "platform/syncml/ConfigProperties.h"

#include <charconv>

namespace daymark {

std::string ConfigProperties::getProperty(const std::string& key) const
{
    auto it = m_properties.find(key);
    return it == m_properties.end() ? std::string() : it->second;
}

std::int64_t ConfigProperties::getIntProperty(const std::string& key, std::int64_t fallback) const
{
    auto it = m_properties.find(key);
    if (it == m_properties.end())
        return fallback;
    const std::string& text = it->second;
    std::int64_t value = 0;
    // The whole text must be the number: "30" gives 30, while "30s", " 30", an empty text and a
    // value beyond 64 bits give the fallback.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

void ConfigProperties::setIntProperty(const std::string& key, std::int64_t value)
{
    m_properties[key] = std::to_string(value);
}

bool ConfigProperties::getBoolProperty(const std::string& key, bool fallback) const
{
    auto it = m_properties.find(key);
    if (it == m_properties.end())
        return fallback;
    // "true" and "false" are read too, although the setter writes digits; the match is exact, so
    // "TRUE" gives the fallback.
    if (it->second == "1" || it->second == "true")
        return true;
    if (it->second == "0" || it->second == "false")
        return false;
    return fallback;
}

void ConfigProperties::setBoolProperty(const std::string& key, bool value)
{
    m_properties[key] = value ? "1" : "0";
}

}
