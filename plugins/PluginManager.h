#pragma once

#include "platform/foundation/Value.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {

class World;

// The plug-in manager as start-up uses it: the registry read from the
// package ("plugins.json", plug-in id to entry), the enabled list in the
// user defaults and the listener of the plug-in bus. Plug-in objects, bar
// entries and rows come with the plug-in framework.
class PluginManager {
public:
    static constexpr const char* kEnabledPluginsKey = "enable_plugins_id";
    static constexpr const char* kPluginNotification = "Local-Plugin-Notification";

    // Reads the registry and starts listening to the bus.
    explicit PluginManager(World& world);
    ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    static PluginManager& defaultManager();

    // The registry as read when the manager was made; empty when the
    // resource is missing or not a JSON object.
    const ValueDictionary& allPlugins() const { return m_allPlugins; }

    // The stored list; when none is stored, "settings", "birthday",
    // "festival", stored at once.
    std::vector<std::string> getEnabledPluginIds() const;
    // Stores the list and writes the defaults out.
    void saveEnabledPluginIds(const std::vector<std::string>& ids) const;

    // Plug-in messages reach the handler of their plug-in name on a global
    // queue, each on its own turn; a message without a handler is dropped.
    using MessageHandler = std::function<void(const ValueDictionary& message)>;
    void setMessageHandler(const std::string& pluginName, MessageHandler handler);

private:
    void received(const ValueDictionary& message);

    ValueDictionary m_allPlugins;
    mutable std::mutex m_mutex;
    std::map<std::string, MessageHandler> m_handlers;
};

// The plug-in message bus: posts "Local-Plugin-Notification" with the
// message as user information ("pluginName", "eventType").
class PluginNotificationCenter {
public:
    static constexpr int kEventInstall = 101;
    static constexpr int kEventRemove = 102;
    static constexpr int kEventUpdate = 401;

    static PluginNotificationCenter& defaltCenter();
    explicit PluginNotificationCenter(World&) { }

    void postPluginMessage(const std::string& pluginName, int eventType) const;
    void postUpdatePluginMessage(const std::string& pluginName) const { postPluginMessage(pluginName, kEventUpdate); }
};

}
