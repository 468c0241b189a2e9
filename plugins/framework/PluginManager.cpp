/*
 * Joins the package's plug-in registry with the user's list of enabled ids and makes fresh plug-in
 * objects from the two on each request. The aggregating calls walk those objects in list order and
 * append what their hooks return, so the stored order decides the order of the rows. Because the
 * objects are made anew, nothing a plug-in keeps in its own fields carries over to the next call.
 * The login questions are answered from the user defaults too, read at the time of the call.
 */
#include "plugins/framework/PluginManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "accounts/AccountManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/World.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginMessage.h"
#include "plugins/framework/RecommendPlugin.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace daymark {

namespace {

void appendAll(ValueArray& into, const std::optional<ValueArray>& entries)
{
    if (entries)
        into.insert(into.end(), entries->begin(), entries->end());
}

// Ties a data class to its database table and to its segment in the data server's paths:
// CarInformation is stored in "car" and fetched from /mobile/plugin/carinfo/getData.do. Names are
// matched exactly, letter case included.
struct DataClass {
    const char* name;
    const char* table;
    const char* interface;
};

constexpr DataClass kDataClasses[] = {
    { "CarInformation", "car", "carinfo" },
    { "SafePeriod", "safe_period", "period" },
    { "Constellation", "constellation", "stella" },
    { "Birthday", "birthday", "birthday" },
};

const DataClass* dataClassNamed(const std::string& name)
{
    auto found = std::find_if(std::begin(kDataClasses), std::end(kDataClasses),
        [&name](const DataClass& c) { return name == c.name; });
    return found != std::end(kDataClasses) ? found : nullptr;
}

// The plug-ins whose data is refreshed each time the application becomes
// active.
const char* const kLaunchUpdatePlugins[] = { "olympic2012" };

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

std::shared_ptr<Plugin> makePlugin(const ValueDictionary& allPlugins, const std::string& id)
{
    auto found = allPlugins.find(id);
    ValueDictionary entry;
    if (found != allPlugins.end() && found->second.dictionary())
        entry = *found->second.dictionary();
    // The registry key wins over a "pluginId" inside the entry, so the object carries the id it
    // was asked for by. For an id the registry lacks, the entry now holds this key alone and the
    // class test below returns nullptr.
    entry["pluginId"] = Value(id);
    auto className = entry.find("pluginClass");
    if (className == entry.end() || !className->second.text())
        return nullptr;
    std::shared_ptr<Plugin> plugin = PluginClasses::pluginWithClassName(*className->second.text());
    if (plugin)
        plugin->initWithDictionary(entry);
    return plugin;
}

}

std::optional<ValueDictionary> PluginManager::getAllPluginsInfo()
{
    std::optional<std::string> path = NSBundle::mainBundle().pathForResource("plugins", "json");
    if (!path)
        return std::nullopt;
    std::ifstream file(*path);
    std::stringstream text;
    text << file.rdbuf();
    std::optional<Value> registry = Value::fromJson(text.str());
    if (!registry || !registry->dictionary())
        return std::nullopt;
    return *registry->dictionary();
}

PluginManager::PluginManager(World&)
    : m_allPlugins(getAllPluginsInfo().value_or(ValueDictionary {}))
{
    NSNotificationCenter::defaultCenter().addObserver(this, PluginNotificationCenter::kNotificationName,
        [this](const NSNotification& note) { recievedNotification(note); });
}

PluginManager::~PluginManager()
{
    // Unsubscribing comes before the wait: in the other order a message could still arrive after
    // the wait and be handled on a manager that is being destroyed.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    waitUntilMessagesHandled();
}

PluginManager& PluginManager::defaultManager() { return World::current().service<PluginManager>(); }

std::vector<std::string> PluginManager::getEnabledPluginIds() const
{
    std::optional<ValueArray> stored = NSUserDefaults::standardUserDefaults().arrayForKey(kEnabledPluginsKey);
    // Only a list that was never stored gets the defaults. A stored empty list is returned empty,
    // so a user who has turned everything off does not get the three back.
    if (!stored) {
        std::vector<std::string> defaults { "settings", "birthday", "festival" };
        saveEnabledPluginIds(defaults);
        return defaults;
    }
    std::vector<std::string> ids;
    for (const Value& id : *stored) {
        if (id.text())
            ids.push_back(*id.text());
    }
    return ids;
}

// Replaces the whole list as given, without looking for duplicates or unknown ids; enablePlugin
// makes those checks before it calls this.
void PluginManager::saveEnabledPluginIds(const std::vector<std::string>& ids) const
{
    ValueArray list(ids.begin(), ids.end());
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(std::move(list)), kEnabledPluginsKey);
    defaults.synchronize();
}

std::vector<std::shared_ptr<Plugin>> PluginManager::getPluginsFromIds(const std::vector<std::string>& ids) const
{
    std::vector<std::shared_ptr<Plugin>> plugins;
    for (const std::string& id : ids) {
        if (std::shared_ptr<Plugin> plugin = makePlugin(m_allPlugins, id))
            plugins.push_back(std::move(plugin));
    }
    return plugins;
}

bool PluginManager::enablePlugin(const std::string& pluginId) const
{
    std::optional<ValueDictionary> registry = getAllPluginsInfo();
    // The entry alone is checked, not its class: an id whose class is not registered can be
    // enabled, and getPluginsFromIds leaves it out for as long as that lasts.
    if (!registry || !registry->contains(pluginId))
        return false;
    std::vector<std::string> ids = getEnabledPluginIds();
    if (std::find(ids.begin(), ids.end(), pluginId) != ids.end())
        return true;
    ids.push_back(pluginId);
    saveEnabledPluginIds(ids);
    // Posted after the save, so an observer that reads the enabled ids in response finds the new
    // one at the end.
    NSNotificationCenter::defaultCenter().postNotificationName(kReloadRightSidePlugins);
    return true;
}

ValueArray PluginManager::getPluginsBarInfo(const std::vector<std::shared_ptr<Plugin>>& plugins, NSDate date) const
{
    ValueArray entries;
    // The recommended entries come from an object of their own and do not depend on the plug-ins
    // passed in; an empty list still gets them.
    appendAll(entries, RecommendPlugin::defaultPlugin()->pluginBarInfoWithDate(date));
    for (const auto& plugin : plugins)
        appendAll(entries, plugin->pluginBarInfoWithDate(date));
    return entries;
}

ValueArray PluginManager::getShowOnCalendarData(NSDate date) const
{
    ValueArray rows;
    for (const auto& plugin : getEnabledPlugins())
        appendAll(rows, plugin->showOnCalendarInfoWithDate(date));
    return rows;
}

ValueArray PluginManager::getShowOnListViewData(NSDate date) const
{
    // The comparison is exact, so callers pass a date at 00:00: today at 09:30 would count as
    // another day and lose the today-only plug-ins. It is worked out once, before the loop, so one
    // day applies to the whole list even if midnight passes meanwhile.
    const bool today = date == getDatePart(NSDate::date());
    ValueArray rows;
    for (const auto& plugin : getEnabledPlugins()) {
        if (!today && plugin->getShowOnListViewOnlyToday())
            continue;
        appendAll(rows, plugin->showOnCalendarInfoWithDate(date));
    }
    return rows;
}

void PluginManager::updatePluginDataIfNeededWhenLaunched() const
{
    const std::vector<std::string> enabled = getEnabledPluginIds();
    for (const char* id : kLaunchUpdatePlugins) {
        // An id in the launch list is skipped unless the user has enabled it, before an object is
        // made for it.
        if (std::find(enabled.begin(), enabled.end(), id) == enabled.end())
            continue;
        if (std::shared_ptr<Plugin> plugin = makePlugin(m_allPlugins, id))
            plugin->updatePluginDataWhenLaunched();
    }
}

bool PluginManager::isLogin() const
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // Being stored is enough here, while getToken also wants both texts non-empty; a caller that
    // needs a token has to test the token itself.
    return defaults.stringForKey("userid") && defaults.stringForKey("password") && !defaults.boolForKey("account_init");
}

std::optional<std::string> PluginManager::getToken(const std::string&, const std::string&) const
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    std::optional<std::string> userId = defaults.stringForKey("userid");
    std::optional<std::string> password = defaults.stringForKey("password");
    if (!hasText(userId) || !hasText(password))
        return std::nullopt;
    return AccountManager::encodeAuthForBasicAuth(*userId, *password);
}

std::string PluginManager::platform() const { return ServerRequest::channel(); }

std::optional<std::string> PluginManager::pluginDatabaseTableNameForPluginName(const std::string& pluginName)
{
    const DataClass* found = dataClassNamed(pluginName);
    return found ? std::optional<std::string>(found->table) : std::nullopt;
}

std::optional<std::string> PluginManager::pluginInterfaceNameForPluginName(const std::string& pluginName)
{
    const DataClass* found = dataClassNamed(pluginName);
    return found ? std::optional<std::string>(found->interface) : std::nullopt;
}

}
