#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

class NSNotificationCenter;
class World;

// One message of the plug-in bus: what happened, to which plug-in data
// class ("CarInformation", "SafePeriod", "Constellation", "Birthday"; none
// for messages about the account), and, for uploads and downloads, the
// server's "Authorization" value and whether a real account was signed in
// when the message was made.
class PluginMessage {
public:
    static constexpr std::int32_t kPluginInstall = 101;
    static constexpr std::int32_t kPluginRemove = 102;
    static constexpr std::int32_t kUserLogin = 201;
    static constexpr std::int32_t kUserLogout = 202;
    static constexpr std::int32_t kSyncPluginData = 301;
    static constexpr std::int32_t kSyncAllData = 302;
    static constexpr std::int32_t kPluginUploadData = 303;
    static constexpr std::int32_t kPluginDownloadData = 304;
    static constexpr std::int32_t kUpdatePlugin = 401;

    std::optional<std::string> pluginName;
    std::int32_t eventType { 0 };
    std::optional<std::string> token;
    bool isLogin { false };
    // The poster's own; no handler reads it.
    std::shared_ptr<ValueDictionary> userInfo;
    // Named by the poster; no handler calls it.
    std::optional<std::string> callBackSelector;

    // A message of that event type, every other field empty.
    static std::shared_ptr<PluginMessage> initWithEventType(std::int32_t eventType);
};

// The poster of the plug-in bus. A message travels as the notification
// "Local-Plugin-Notification" without object, the message under "message"
// in the user information; the plug-in manager handles it on a thread of
// its own, so a poster learns nothing of the outcome.
class PluginNotificationCenter {
public:
    static constexpr const char* kNotificationName = "Local-Plugin-Notification";
    static constexpr const char* kMessageKey = "message";

    // "defalt" is the poster's established name, kept on purpose.
    static PluginNotificationCenter& defaltCenter();
    explicit PluginNotificationCenter(World& world);

    // Posts synchronously on the caller's thread.
    void postMessage(const std::shared_ptr<PluginMessage>& message) const;

    void postPluginInstallMessage(const std::string& pluginName) const;
    void postPluginRemoveMessage(const std::string& pluginName) const;
    void postUserLoginMessage() const;
    void postUserLogoutMessage() const;
    void postSyncPluginDataMessage(const std::string& pluginName) const;
    void postSyncAllDataMessage() const;
    // Both carry the stored login's token and whether a real account is
    // signed in now.
    void postPluginUploadDataMessage(const std::string& pluginName) const;
    void postPluginDownloadDataMessage(const std::string& pluginName) const;
    void postUpdatePluginMessage(const std::string& pluginName) const;

    // The message carried by a notification of the bus, or nullptr.
    static std::shared_ptr<PluginMessage> messageOf(const std::optional<Value>& userInfo);

private:
    void post(std::int32_t eventType, const std::optional<std::string>& pluginName, bool withLogin = false) const;

    NSNotificationCenter& nCenter;
};

}
