#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace daymark {

class World;

// The stored account as the sync client sees it: the user defaults
// "userid" (the numeric user id as text) and "password" (the MD5 hex digest
// of the account password), read at every call, and the package version.
class SyncUserInfo {
public:
    explicit SyncUserInfo(World& world);

    static SyncUserInfo& defaultUserInfo();

    std::optional<std::string> getUserName() const;
    std::optional<std::string> syncUserName() const { return getUserName(); }
    std::optional<std::string> getPassword() const;
    std::optional<std::string> syncPassword() const { return getPassword(); }
    // 0 when absent or not a number.
    std::uint64_t getUserId() const;
    std::uint64_t syncUserID() const { return getUserId(); }
    // The package's "CFBundleVersion".
    std::string getVersion() const;

private:
    World& m_world;
};

}
