#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class Plugin;
class World;

// The one plug-in manager: the registry read once from the package
// ("plugins.json", plug-in id to entry), the user's ordered list of enabled
// plug-ins in the user defaults, plug-in objects made from ids, and what
// the enabled plug-ins give the plug-ins bar and the calendar and list
// views for a date. It takes no lock for the registry: allPlugins never
// changes after the manager is made, and every call makes its own plug-in
// objects, so the aggregations may run on any thread.
class PluginManager {
public:
    static constexpr const char* kEnabledPluginsKey = "enable_plugins_id";
    static constexpr const char* kPluginNotification = "Local-Plugin-Notification";
    static constexpr const char* kReloadRightSidePlugins = "reloadRightSidePlugins";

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

    // The registry resource read now; none when it is missing or not a JSON
    // object.
    static std::optional<ValueDictionary> getAllPluginsInfo();
    // New plug-in objects in the order of the ids; an id without an entry
    // or whose class is unknown gives none.
    std::vector<std::shared_ptr<Plugin>> getPluginsFromIds(const std::vector<std::string>& ids) const;
    std::vector<std::shared_ptr<Plugin>> getEnabledPlugins() const { return getPluginsFromIds(getEnabledPluginIds()); }
    // NO for an id the registry (read again) lacks; else YES, appending the
    // id and posting "reloadRightSidePlugins" only when it was not enabled.
    bool enablePlugin(const std::string& pluginId) const;

    // The due recommended entries first, then each plug-in's entries.
    ValueArray getPluginsBarInfo(const std::vector<std::shared_ptr<Plugin>>& plugins, NSDate date) const;
    // The enabled plug-ins' rows for the day, week and month views.
    ValueArray getShowOnCalendarData(NSDate date) const;
    // The same for the list view, where plug-ins that show only today are
    // left out on any date but today's 00:00 (today from the world clock).
    ValueArray getShowOnListViewData(NSDate date) const;
    // Lets the enabled plug-ins of the launch-update list ("olympic2012")
    // refresh their data.
    void updatePluginDataIfNeededWhenLaunched() const;

    // A signed-in account of the user's own: "userid" and "password" stored
    // and "account_init" NO.
    bool isLogin() const;
    // The plug-in data server's "Authorization" value from the stored
    // login; none when "userid" or "password" is missing or empty. The two
    // texts are not used.
    std::optional<std::string> getToken(const std::string& token, const std::string& checkSum) const;
    // The application's distribution channel.
    std::string platform() const;

    // "car", "safe_period", "constellation", "birthday" for the data classes
    // CarInformation, SafePeriod, Constellation, Birthday; none otherwise.
    static std::optional<std::string> pluginDatabaseTableNameForPluginName(const std::string& pluginName);
    // "carinfo", "period", "stella", "birthday" for the same classes.
    static std::optional<std::string> pluginInterfaceNameForPluginName(const std::string& pluginName);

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
