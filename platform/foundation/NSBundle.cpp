/*
 * Finds resources by path inside the application package and reads its configuration file. A
 * lookup vets the name and the folder, builds the file name, then tries the folder itself and
 * after it the localised subfolder; nothing found is kept, so each lookup goes to the disk. The
 * configuration is parsed on first use and stays in memory, and single keys are looked up in that
 * same dictionary.
 */
#include "platform/foundation/NSBundle.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/World.h"

#include <filesystem>

namespace daymark {

namespace {

std::optional<std::string> existing(const std::filesystem::path& path)
{
    // With an error code exists() does not throw: a path that cannot be examined counts as absent.
    std::error_code error;
    if (std::filesystem::exists(path, error))
        return path.string();
    return std::nullopt;
}

// Resource names come from the system's own tables, but a name that would
// climb out of the package is refused rather than followed.
bool staysInside(std::string_view part)
{
    std::filesystem::path path(part);
    if (path.is_absolute())
        return false;
    for (const auto& piece : path)
        if (piece == "..")
            return false;
    return true;
}

}

NSBundle::NSBundle(World& world)
    : m_path(world.bundlePath())
{
}

NSBundle& NSBundle::mainBundle()
{
    return World::current().service<NSBundle>();
}

std::optional<std::string> NSBundle::pathForResource(std::string_view name, std::string_view type) const
{
    return pathForResource(name, type, {});
}

std::optional<std::string> NSBundle::pathForResource(
    std::string_view name, std::string_view type, std::string_view directory) const
{
    if (name.empty() || !staysInside(name) || !staysInside(directory))
        return std::nullopt;
    std::string file(name);
    if (!type.empty()) {
        // Both "png" and ".png" end up as "name.png".
        if (type.front() == '.')
            type.remove_prefix(1);
        file += "." + std::string(type);
    }
    std::filesystem::path top = std::filesystem::path(m_path) / directory;
    if (auto found = existing(top / file))
        return found;
    return existing(top / (std::string(localization) + ".lproj") / file);
}

const ValueDictionary& NSBundle::infoDictionary() const
{
    // Runs once even when threads race here. A failed read also returns normally and so uses up
    // the flag: the dictionary then stays empty and the file is not tried again.
    std::call_once(m_infoOnce, [this] {
        std::string path = m_path + "/" + infoFileName;
        auto text = stringWithContentsOfFile(path);
        if (!text) {
            NSLog("Bundle: no configuration at %@", path);
            return;
        }
        auto parsed = Value::fromJson(*text);
        if (!parsed || !parsed->isDictionary()) {
            NSLog("Bundle: the configuration %@ is not a JSON object", path);
            return;
        }
        m_info = std::move(*parsed->dictionary());
    });
    return m_info;
}

Value NSBundle::objectForInfoDictionaryKey(std::string_view key) const
{
    const auto& info = infoDictionary();
    auto it = info.find(std::string(key));
    return it == info.end() ? Value() : it->second;
}

}
