/*
 * Fills plug-ins from registry entries, opens their screens and keeps the process-wide table of
 * builders by class name. A plug-in made through PluginClasses needs initWithDictionary before it
 * is opened, because opening looks up the screen by viewControllerName. One mutex guards the table
 * for registration, removal and lookup alike.
 */
#include "plugins/framework/Plugin.h"

#include "platform/kits/Analytics.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewController.h"
#include "plugins/framework/PluginCellView.h"
#include "plugins/framework/RecommendPlugin.h"

#include <map>
#include <mutex>

namespace daymark {

namespace {

// A value that is not text counts as missing.
std::optional<std::string> textOf(const ValueDictionary& entry, const char* key)
{
    auto found = entry.find(key);
    if (found == entry.end() || !found->second.text())
        return std::nullopt;
    return *found->second.text();
}

struct ClassTable {
    std::mutex mutex;
    std::map<std::string, PluginClasses::Builder> builders {
        { "Plugin", [] { return std::make_shared<Plugin>(); } },
        { "RecommendPlugin", [] { return std::make_shared<RecommendPlugin>(); } },
    };
};

ClassTable& classTable()
{
    // Built on first use, so registration works even from another file's static initialiser; the
    // language makes this construction thread-safe.
    static ClassTable table;
    return table;
}

}

// Each field is assigned, so a second call also clears the texts that the new entry lacks.
void Plugin::initWithDictionary(const ValueDictionary& entry)
{
    pluginId = textOf(entry, "pluginId");
    iconName = textOf(entry, "iconName");
    sIconName = textOf(entry, "sIconName");
    fullName = textOf(entry, "fullName");
    viewControllerName = textOf(entry, "viewControllerName");
    description = textOf(entry, "description");
}

void Plugin::openPluginWithParams(const ValueDictionary& params, UIViewController* viewController)
{
    auto found = params.find("plugin");
    std::shared_ptr<Plugin> plugin = found != params.end() ? fromValue(found->second) : nullptr;
    // Without a plug-in in the params this one opens itself; shared_from_this needs it to be owned
    // by a shared_ptr.
    if (!plugin)
        plugin = shared_from_this();
    // Logged before the screen is looked up, so the event counts even when nothing is pushed.
    Analytics::shared().event("OpenPlugin", plugin->fullName.value_or(""));
    std::shared_ptr<UIViewController> screen
        = ViewControllerRegistry::shared().controllerWithClassName(plugin->viewControllerName.value_or(""));
    pushScreen(std::move(screen), viewController);
}

void Plugin::pushScreen(std::shared_ptr<UIViewController> screen, UIViewController* viewController)
{
    // The cast also gives null for a null controller.
    auto* navigation = dynamic_cast<UINavigationController*>(viewController);
    if (screen && navigation)
        navigation->pushViewController(std::move(screen), true);
}

void PluginClasses::registerClass(const std::string& className, Builder builder)
{
    ClassTable& table = classTable();
    std::lock_guard lock(table.mutex);
    table.builders[className] = std::move(builder);
}

void PluginClasses::unregisterClass(const std::string& className)
{
    if (className == "Plugin" || className == "RecommendPlugin")
        return;
    ClassTable& table = classTable();
    std::lock_guard lock(table.mutex);
    table.builders.erase(className);
}

std::shared_ptr<Plugin> PluginClasses::pluginWithClassName(const std::string& className)
{
    Builder builder;
    {
        ClassTable& table = classTable();
        std::lock_guard lock(table.mutex);
        auto found = table.builders.find(className);
        if (found == table.builders.end())
            return nullptr;
        // The builder is copied out and run after the lock is released, so it may itself call
        // PluginClasses without deadlocking on the non-recursive mutex.
        builder = found->second;
    }
    return builder();
}

bool PluginClasses::hasClass(const std::string& className)
{
    ClassTable& table = classTable();
    std::lock_guard lock(table.mutex);
    return table.builders.contains(className);
}

PluginCellView::PluginCellView(const Value&)
    : UIButton(pluginCellFrame)
{
}

}
