#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

class UIViewController;

// The base of every plug-in: the registry entry's six texts and the hooks
// through which the framework asks what a plug-in shows for a date and how
// it opens. The base shows nothing and opens the screen its entry names, so
// an entry whose class is Plugin itself is a plug-in with only a screen.
// Hooks run on the caller's thread; the base holds nothing mutable after
// it is made.
class Plugin : public std::enable_shared_from_this<Plugin> {
public:
    Plugin() = default;
    virtual ~Plugin() = default;

    // A new plug-in with every field empty.
    static std::shared_ptr<Plugin> defaultPlugin() { return std::make_shared<Plugin>(); }
    // Copies the six fields from their keys; a missing key leaves its field
    // empty.
    virtual void initWithDictionary(const ValueDictionary& entry);
    // Ordering by plug-in id, for sorting.
    bool compare(const Plugin& other) const { return pluginId.value_or("") < other.pluginId.value_or(""); }

    virtual Value getPluginDataOfDate(NSDate date) { return getPluginDataWithParameter(Value(date)); }
    virtual Value getPluginDataWithParameter(const Value&) { return Value(); }
    // Plug-ins bar entries ("plugin", "showIcon", "count", ...); none here.
    virtual std::optional<ValueArray> pluginBarInfoWithDate(NSDate) { return std::nullopt; }
    // Calendar rows ("plugin", "title", "text", "htmlColor", ...); none here.
    virtual std::optional<ValueArray> showOnCalendarInfoWithDate(NSDate) { return std::nullopt; }
    // YES keeps the plug-in's rows out of the list view on other days than
    // today.
    virtual bool getShowOnListViewOnlyToday() { return false; }
    // Logs "OpenPlugin" with the full name, makes the entry's screen and
    // pushes it when the given controller is a navigation controller.
    virtual void openPluginWithParams(const ValueDictionary& params, UIViewController* viewController);
    virtual void updatePluginDataWhenLaunched() { }

    // The plug-in as a value of an entry or row ("plugin").
    Value asValue() { return Value::object<Plugin>(shared_from_this()); }
    static std::shared_ptr<Plugin> fromValue(const Value& value) { return value.object<Plugin>(); }

    std::optional<std::string> pluginId;
    std::optional<std::string> iconName;
    std::optional<std::string> sIconName;
    std::optional<std::string> fullName;
    std::optional<std::string> viewControllerName;
    std::optional<std::string> description;

protected:
    // Pushes the screen, animated, only onto a navigation controller.
    static void pushScreen(std::shared_ptr<UIViewController> screen, UIViewController* viewController);
};

// Plug-in classes by name, as the registry's "pluginClass" names them.
// Plugin and RecommendPlugin are always known; the plug-ins of the other
// screens register theirs when the application starts.
class PluginClasses {
public:
    using Builder = std::function<std::shared_ptr<Plugin>()>;

    static void registerClass(const std::string& className, Builder builder);
    // Forgets a registered class; "Plugin" and "RecommendPlugin" stay.
    static void unregisterClass(const std::string& className);
    // nullptr for a name that no class answers to.
    static std::shared_ptr<Plugin> pluginWithClassName(const std::string& className);
    static bool hasClass(const std::string& className);
};

}
