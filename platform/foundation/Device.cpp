/*
 * Answers the device queries that need work at run time: a persistent identifier and a readable
 * name for the host system. The identifier comes from memory, then from the user defaults, and is
 * generated only when neither has a usable one. The system name is put together by a function that
 * takes plain text, so its parsing and fallbacks can be run without touching the host; a thin
 * wrapper feeds it os-release and uname.
 */
#include "platform/foundation/Device.h"

#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/World.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace daymark {

UIDevice::UIDevice(World& world)
    : m_world(world)
{
}

UIDevice& UIDevice::currentDevice()
{
    return World::current().service<UIDevice>();
}

std::string UIDevice::uniqueIdentifier()
{
    // Held from the check through the store, so two threads making the first call on this object
    // cannot each generate an identifier.
    std::lock_guard lock(m_mutex);
    if (!m_identifier.empty())
        return m_identifier;
    auto& defaults = m_world.service<NSUserDefaults>();
    auto stored = defaults.stringForKey(identifierKey);
    // A stored string that is not a UUID counts as missing and is overwritten below.
    if (stored && isUUIDString(*stored)) {
        m_identifier = *stored;
        return m_identifier;
    }
    m_identifier = createUUIDString();
    defaults.setObject(m_identifier, identifierKey);
    defaults.synchronize();
    return m_identifier;
}

namespace {

// The value of one KEY=value line of os-release, unquoted; empty when the
// key is missing.
std::string osReleaseValue(std::string_view text, std::string_view key)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // The '=' must follow the key directly: "VERSION" skips a line VERSION_ID="12" and takes
        // VERSION="12 (bookworm)". The size test comes first and keeps line[key.size()] in range.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
            continue;
        std::string_view value = line.substr(key.size() + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.remove_suffix(1);
        // Needing two characters keeps a lone quote from matching itself as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash yields the character after it, so a\"b becomes a"b; one at the very end
            // stays.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped += value[i];
        }
        return unescaped;
    }
    return {};
}

std::string osReleaseFileText(const char* path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string {};
}

}

std::string UIDevice::operatingSystemFrom(
    std::string_view osRelease, std::string_view kernelName, std::string_view kernelRelease)
{
    std::string distribution = osReleaseValue(osRelease, "PRETTY_NAME");
    if (distribution.empty()) {
        distribution = osReleaseValue(osRelease, "NAME");
        const std::string version = osReleaseValue(osRelease, "VERSION");
        if (!distribution.empty() && !version.empty())
            distribution += " " + version;
    }
    std::string kernel(kernelName);
    if (!kernel.empty() && !kernelRelease.empty())
        kernel += " " + std::string(kernelRelease);
    // A kernel release without a kernel name was dropped above, so with no distribution either the
    // result is plain "Linux", never empty.
    if (distribution.empty())
        return kernel.empty() ? "Linux" : kernel;
    return kernel.empty() ? distribution : distribution + ", " + kernel;
}

std::string UIDevice::operatingSystem() const
{
    // Where os-release lives, the first found of the two the standard names.
    std::string release = osReleaseFileText("/etc/os-release");
    if (release.empty())
        release = osReleaseFileText("/usr/lib/os-release");
    struct utsname names {};
    if (::uname(&names) != 0)
        return operatingSystemFrom(release, {}, {});
    return operatingSystemFrom(release, names.sysname, names.release);
}

}
