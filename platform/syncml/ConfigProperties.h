#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace daymark {

// The settings objects of the kit keep every value as text under its kit
// key, as the configuration tree stores them; the typed accessors of the
// subclasses read and write through here. Keys nobody set read as the
// kit's defaults.
class ConfigProperties {
public:
    bool hasProperty(const std::string& key) const { return m_properties.count(key) != 0; }
    std::string getProperty(const std::string& key) const;
    void setProperty(const std::string& key, std::string value) { m_properties[key] = std::move(value); }
    void removeProperty(const std::string& key) { m_properties.erase(key); }

    std::int64_t getIntProperty(const std::string& key, std::int64_t fallback = 0) const;
    void setIntProperty(const std::string& key, std::int64_t value);
    bool getBoolProperty(const std::string& key, bool fallback = false) const;
    void setBoolProperty(const std::string& key, bool value);

    const std::map<std::string, std::string>& properties() const { return m_properties; }
    void setProperties(std::map<std::string, std::string> properties) { m_properties = std::move(properties); }

    bool operator==(const ConfigProperties&) const = default;

private:
    std::map<std::string, std::string> m_properties;
};

}
