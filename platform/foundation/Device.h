#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace daymark {

class World;

// The device the program runs on, as the system asks about it. The
// platform version is fixed at "5.0": the system compares against "5.0"
// and tests for a "4" prefix, and this stand-in offers what 5.0 offered.
class UIDevice {
public:
    // The user-defaults key that keeps the generated identifier.
    static constexpr const char* identifierKey = "DaymarkDeviceUniqueIdentifier";

    explicit UIDevice(World& world);

    // The current world's device.
    static UIDevice& currentDevice();

    std::string systemVersion() const { return "5.0"; }
    std::string model() const { return "iPhone"; }
    std::string systemName() const { return "iPhone OS"; }
    // The system this really runs on, for people to read (feedback): the
    // distribution's name from os-release with the kernel's from uname,
    // e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0".
    std::string operatingSystem() const;
    // The same from the texts given: the contents of an os-release file
    // (empty when there is none) and uname's system name and release.
    static std::string operatingSystemFrom(std::string_view osRelease, std::string_view kernelName,
        std::string_view kernelRelease);
    // A UUID made on first use and kept in the user defaults, so it stays
    // the same across launches.
    std::string uniqueIdentifier();

private:
    World& m_world;
    std::mutex m_mutex;
    std::string m_identifier;
};

}
