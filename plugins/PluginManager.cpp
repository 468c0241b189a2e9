/*
 * Reads the plug-in registry from the bundle, keeps the enabled ids in the user defaults and
 * passes posted plug-in messages to handlers by name. A post from PluginNotificationCenter reaches
 * PluginManager through the observer added in its constructor; the handler is then looked up under
 * m_mutex and called on a global queue. The two classes meet only in the notification name and the
 * dictionary keys, so both ends must change together.
 */
#include "plugins/PluginManager.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"

#include <fstream>
#include <sstream>

namespace daymark {

namespace {

ValueDictionary readRegistry()
{
    std::optional<std::string> path = NSBundle::mainBundle().pathForResource("plugins", "json");
    if (!path)
        return {};
    std::ifstream file(*path);
    std::stringstream text;
    text << file.rdbuf();
    std::optional<Value> registry = Value::fromJson(text.str());
    // Text that does not parse and a root that is not an object both end as an empty registry, so
    // the constructor needs no error path.
    return registry && registry->dictionary() ? *registry->dictionary() : ValueDictionary {};
}

}

PluginManager::PluginManager(World&)
    : m_allPlugins(readRegistry())
{
    NSNotificationCenter::defaultCenter().addObserver(this, kPluginNotification, [this](const NSNotification& note) {
        if (note.userInfo && note.userInfo->dictionary())
            received(*note.userInfo->dictionary());
    });
}

// The observer's lambda holds a bare this, so it has to be removed before the object goes.
PluginManager::~PluginManager() { NSNotificationCenter::defaultCenter().removeObserver(this); }

PluginManager& PluginManager::defaultManager() { return World::current().service<PluginManager>(); }

std::vector<std::string> PluginManager::getEnabledPluginIds() const
{
    std::optional<ValueArray> stored = NSUserDefaults::standardUserDefaults().arrayForKey(kEnabledPluginsKey);
    // Only a missing list brings in the defaults; a list stored empty is returned empty.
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

void PluginManager::saveEnabledPluginIds(const std::vector<std::string>& ids) const
{
    ValueArray list(ids.begin(), ids.end());
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(std::move(list)), kEnabledPluginsKey);
    defaults.synchronize();
}

void PluginManager::setMessageHandler(const std::string& pluginName, MessageHandler handler)
{
    std::lock_guard lock(m_mutex);
    // A second handler for the same name replaces the first.
    m_handlers[pluginName] = std::move(handler);
}

void PluginManager::received(const ValueDictionary& message)
{
    auto name = message.find("pluginName");
    if (name == message.end() || !name->second.text())
        return;
    // Copied out so that the lock covers only the lookup. The queued job owns its handler and
    // message, so a later setMessageHandler() does not alter a call already queued.
    MessageHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_handlers.find(*name->second.text());
        if (found == m_handlers.end())
            return;
        handler = found->second;
    }
    dispatchGlobalAsync(DispatchQueuePriority::Default, [handler, message] { handler(message); });
}

PluginNotificationCenter& PluginNotificationCenter::defaltCenter()
{
    return World::current().service<PluginNotificationCenter>();
}

void PluginNotificationCenter::postPluginMessage(const std::string& pluginName, int eventType) const
{
    ValueDictionary message { { "pluginName", Value(pluginName) }, { "eventType", Value(eventType) } };
    NSNotificationCenter::defaultCenter().postNotificationName(PluginManager::kPluginNotification, this, Value(std::move(message)));
}

}
