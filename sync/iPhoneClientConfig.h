#pragma once

#include "Library/CalendarLib/SyncSessionMark.h"
#include "sync/ClientConfig.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace daymark {

// The one sync configuration of the application: defaults for the server,
// the device and the five sources, written on the first run and on every
// reset; a version check at start-up; the sync log's set-up.
class iPhoneClientConfig : public ClientConfig {
public:
    // The tree of the kit's application context (PlatformAdapter).
    iPhoneClientConfig();
    ~iPhoneClientConfig() override;

    // The current world's configuration, made and initialised on first use.
    static iPhoneClientConfig& getInstance();

    // Held by a running sync and by whoever rewrites the configuration, so
    // that a reset never changes it under a sync or under another reset.
    // Recursive: a sync's own steps may take it again.
    std::recursive_mutex& mutex() { return m_mutex; }

    // Also tell the stores (SyncSessionMark) whether each data source's
    // session is open, as read and as stored.
    bool read() override;
    bool save() override;
    bool storeSessionState(const std::string& sourceName) override;
    SyncSourceConfig* getSyncSourceConfig(const std::string& name) override;
    void setSourceOrder(const std::string& order) override;
    void initConfig() override;
    void createDefaultConfig() override;
    int initLog() override;

    // Replaces the access settings in memory only; the next save stores
    // them, all but the password (see storedAccessConfig).
    void resetAccount(const std::string& user, const std::string& password);
    // Hands the configuration the account's credential (the password's
    // digest from the user defaults) for the sync about to run.
    void handOverCredential();
    void resetSourceConfig(const std::string& name);
    void resetConfig();
    void setDefaultSourceOrder();
    void setNeverSignedUp(int value);
    void setMsuLoggedIn(int value);
    void setInstallTimestamp(long seconds);

    // Without the password: the sync is handed it when it runs, so a reset
    // (as at sign-out) leaves none in memory either.
    static AccessConfig createDefaultAccessConfig();
    static DeviceConfig createDefaultDeviceConfig();
    // None for an empty name.
    static std::optional<SyncSourceConfig> createDefaultSourceConfig(const std::string& name);

    // "major.minor.patch" as major × 10000 + minor × 100 + patch; parts that
    // do not parse count 0.
    static std::int64_t versionNumber(const std::string& text);
    // A prefix for the model ("iph-", "ipt-", "ipad-") and the Base64 of the
    // MD5 digest of the device's unique identifier.
    static std::string deviceId(const std::string& model, const std::string& uniqueIdentifier);

protected:
    // The credential stays in memory: the configuration lives under Caches,
    // which users and their tools treat as disposable and back up, so it is
    // saved with the password empty.
    AccessConfig storedAccessConfig() const override;
    // Called by initConfig after a kit or application upgrade; nothing to
    // migrate in this version.
    virtual void upgradeFromKitVersion(std::int64_t oldVersion);
    virtual void upgradeFromAppVersion(std::int64_t oldVersion);

private:
    std::recursive_mutex m_mutex;

    static std::string defaultUserAgent(const std::string& user);
    // The stored kind that a data source carries; none for the others.
    static std::optional<SyncedKind> kindOfSource(const std::string& sourceName);
};

// The one configuration (iPhoneClientConfig::getInstance).
iPhoneClientConfig& getClientConfig();
// The user's Caches folder.
std::string cachesDirectory();
std::string cachesDirectoryCString();

}
