#pragma once

#include "platform/foundation/Value.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

class World;

// The application package, Daymark.app/: shipped databases, the plug-in
// registry, images, the localised folder "zh-Hans.lproj" and the
// configuration "config.json", which serves as the package's information
// dictionary ("CFBundleVersion", "CFBundleDisplayName", server hosts ...).
class NSBundle {
public:
    // The one localisation the package carries.
    static constexpr const char* localization = "zh-Hans";
    static constexpr const char* infoFileName = "config.json";

    explicit NSBundle(World& world);

    // The current world's package.
    static NSBundle& mainBundle();

    const std::string& bundlePath() const { return m_path; }
    // Resources sit at the top of the package.
    const std::string& resourcePath() const { return m_path; }

    // The path of "name.type" (or of "name" when type is empty) at the top
    // of the package, else in its localised folder; std::nullopt when the
    // package has no such resource.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
    // The same, inside a folder of the package ("skin1", "plugins").
    std::optional<std::string> pathForResource(
        std::string_view name, std::string_view type, std::string_view directory) const;

    // The configuration file's top-level object, read once; empty when the
    // file is missing or is not a JSON object.
    const ValueDictionary& infoDictionary() const;
    Value objectForInfoDictionaryKey(std::string_view key) const;

private:
    std::string m_path;
    mutable std::once_flag m_infoOnce;
    mutable ValueDictionary m_info;
};

}
