#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class Plugin;
class PluginMessage;
class TrailNumberLimitCase;
class World;
struct NSNotification;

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
    static constexpr const char* kReloadRightSidePlugins = "reloadRightSidePlugins";
    // Posted, on the message's thread, when a fetch of the driving
    // restriction rules asked for by the update message ended; its user
    // information's "loaded" tells whether rules came.
    static constexpr const char* kCarLimitCaseFetchedNotification = "carLimitCaseFetched";

    // Reads the registry and starts listening to the bus.
    explicit PluginManager(World& world);
    // Stops listening, then waits for the messages still being handled.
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

    // The plug-in data server exchange (plugins/framework/PluginDataExchange.cpp).
    // Each request is synchronous on the caller's thread, which is never the
    // main thread; it first asks for the network status and sends nothing
    // while the network is unreachable. A 60-second time-out, the local cache
    // ignored, the HTTP status not looked at.
    static constexpr const char* kPluginDataVersion = "1.0";
    // The items (objectProperties) of every row of the data class's table,
    // in the table's order; empty for a class without a table or a row
    // converter (birthdays travel by sync, not by this exchange).
    ValueArray getAllLocalDataOfPlugin(const std::string& pluginName) const;
    // GET of the class's items from the plug-in data server; the decoded
    // JSON reply, or none (unreachable, failed, empty or not JSON).
    std::optional<Value> getAllDatawithPluginDataClassName(const std::string& pluginName,
        const std::optional<std::string>& withToken, const std::string& platform, const std::string& version) const;
    // The instances (Value::object of the class) of such a reply's items,
    // in order; none when the class is unknown or the reply is not a list
    // of objects.
    static std::optional<ValueArray> pluginDataOfReply(const std::string& pluginName, const Value& reply);
    // POST of the items as the form field "data" (their JSON text, dates as
    // milliseconds). Whether the reply's "state" is "ok" in any letter
    // case; no caller acts on it.
    bool uploadAllData(const ValueArray& data, const std::string& pluginClassName,
        const std::optional<std::string>& withToken, const std::string& platform, const std::string& version) const;
    // The driving-restriction rules of the plug-in data server, in order;
    // none when unreachable, failed or not a list of objects.
    std::optional<std::vector<std::shared_ptr<TrailNumberLimitCase>>> getTrailNumberLimitCase() const;
    // The content server's day fortunes of the date's month (asked for by
    // the milliseconds of day 1 at 00:00 local time), or none.
    std::optional<Value> getXingzuoDayInfoByMonth(NSDate date) const;

    // The bus's receiving side (plugins/framework/PluginMessageHandlers.cpp).
    // Each message runs on a tracked thread of its own, on a copy of the
    // message; an event type outside the table is dropped.
    void recievedNotification(const NSNotification& note);
    void dealWithMessage(PluginMessage& message);
    void dealWithPluginInstallMessage(PluginMessage&) { }
    void dealWithPluginRemoveMessage(PluginMessage&) { }
    // Downloads cars, safe period and constellation one after the other,
    // reschedules the plug-in reminders and resets the safe-period stamp.
    void dealWithUserLoginMessage(PluginMessage& message);
    // Empties the four data tables, cancels the plug-in reminders and
    // clears the safe-period daily notes.
    void dealWithUserLogoutMessage(PluginMessage& message);
    void dealWithSyncDataMessage(PluginMessage& message);
    // Posts one synchronise message per exchanged data class.
    void dealWithSyncAllMessage(PluginMessage& message);
    void dealWithPluginUploadDataMessage(PluginMessage& message);
    // Only into an empty table: local rows are never replaced.
    void dealWithPluginDownloadDataMessage(PluginMessage& message);
    void dealWithUpdatePluginMessage(PluginMessage& message);
    void dealWithUpdateCarLimitPlugin(PluginMessage& message);
    void syncSafePeriodNote() { }
    // Blocks until every message handed to a thread so far (and those its
    // handler posted) has been handled.
    void waitUntilMessagesHandled();
    // Whether a fetch of the driving-restriction rules has been asked for
    // and has not ended yet (its fetched notification not yet posted).
    bool isFetchingCarLimitCases() const { return m_carLimitFetchesOpen.load() > 0; }

private:
    // Downloads the message's class and saves each item of a reply that is
    // a list of objects, in order.
    void downloadAndSave(const PluginMessage& message) const;
    // Uploads the local data when the message has a signed-in account and
    // a token (and, unless evenWhenEmpty, when there is data).
    void uploadLocalData(const PluginMessage& message, bool evenWhenEmpty) const;

    ValueDictionary m_allPlugins;
    std::mutex m_messagesMutex;
    std::condition_variable m_messagesHandled;
    std::size_t m_messagesRunning { 0 };
    // Counted on the poster's thread as the message is handed over, so that
    // a screen asking right after posting already sees its fetch open.
    std::atomic<int> m_carLimitFetchesOpen { 0 };
};

}
