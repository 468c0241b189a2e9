#pragma once

#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace daymark::test {

// A package folder holding only the given plug-in registry text; removed at
// the end.
class RegistryPackage {
public:
    explicit RegistryPackage(const std::string& registryJson)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "daymark-registry-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a package folder");
        m_path = pattern;
        if (!registryJson.empty())
            std::ofstream(m_path + "/plugins.json") << registryJson;
    }
    ~RegistryPackage()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    RegistryPackage(const RegistryPackage&) = delete;
    RegistryPackage& operator=(const RegistryPackage&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline ValueDictionary item(std::initializer_list<std::pair<const std::string, Value>> members) { return ValueDictionary(members); }

inline std::vector<std::string> storedStrings(const char* key)
{
    std::vector<std::string> out;
    for (const Value& v : NSUserDefaults::standardUserDefaults().arrayForKey(key).value_or(ValueArray {}))
        out.push_back(v.stringValue());
    return out;
}

}
