#pragma once

#include <string>

namespace daymark {

// A locale named by its ICU/POSIX identifier ("zh_CN", "en_US"). A value.
class NSLocale {
public:
    explicit NSLocale(std::string identifier) : m_identifier(std::move(identifier)) { }

    // The device's locale as the current world has it.
    static NSLocale currentLocale();
    static NSLocale systemLocale() { return currentLocale(); }
    static NSLocale localeWithLocaleIdentifier(std::string identifier) { return NSLocale(std::move(identifier)); }

    const std::string& localeIdentifier() const { return m_identifier; }
    bool operator==(const NSLocale& other) const { return m_identifier == other.m_identifier; }

private:
    std::string m_identifier;
};

}
