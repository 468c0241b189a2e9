#pragma once

#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace daymark::test {

// A package folder holding the given plug-in registry text; removed at the
// end. Over the build's package it also links everything else that package
// holds (images, strings), so that screens look as they do in the app.
class RegistryPackage {
public:
    enum class Contents { RegistryOnly, OverBuildPackage };

    explicit RegistryPackage(const std::string& registryJson, Contents contents = Contents::RegistryOnly)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "daymark-registry-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a package folder");
        m_path = pattern;
        if (contents == Contents::OverBuildPackage) {
            const char* built = std::getenv("DAYMARK_BUNDLE");
            if (!built)
                throw std::runtime_error("DAYMARK_BUNDLE names no package");
            for (const auto& entry : std::filesystem::directory_iterator(built)) {
                if (entry.path().filename() != "plugins.json")
                    std::filesystem::create_symlink(entry.path(), std::filesystem::path(m_path) / entry.path().filename());
            }
        }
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

inline std::vector<std::string> stringsIn(const NSUserDefaults& defaults, const char* key)
{
    std::vector<std::string> out;
    for (const Value& v : defaults.arrayForKey(key).value_or(ValueArray {}))
        out.push_back(v.stringValue());
    return out;
}

inline std::vector<std::string> storedStrings(const char* key)
{
    return stringsIn(NSUserDefaults::standardUserDefaults(), key);
}

// What a new start would read under the key: the defaults' file as it is
// on disk now.
inline std::vector<std::string> storedStringsOnDisk(const char* key)
{
    const NSUserDefaults onDisk(World::current());
    return stringsIn(onDisk, key);
}

}
