/*
 * Builds the feeds row of the plug-ins bar, storing the plug-in and the date under the same keys
 * that the opening method later reads back from its parameters to log the event and choose the
 * day.
 */
#include "feeds/FeedPlugin.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "feeds/FeedViewController.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UINavigationController.h"
#include "views/ScheduleEditorScreen.h"
#include "plugins/framework/PluginRows.h"

namespace daymark {

void FeedPlugin::registerPlugin()
{
    PluginClasses::registerClass(kClassName, [] { return std::make_shared<FeedPlugin>(); });
}

std::optional<ValueArray> FeedPlugin::pluginBarInfoWithDate(NSDate date)
{
    return ValueArray { Value(pluginRow({ { PluginRowKey::plugin, asValue() }, { PluginRowKey::date, Value(date) },
        { PluginRowKey::showIcon, rowValue(iconName) } })) };
}

void FeedPlugin::openPluginWithParams(const ValueDictionary& params, UIViewController* viewController)
{
    std::shared_ptr<Plugin> plugin;
    if (auto entry = params.find(PluginRowKey::plugin); entry != params.end())
        plugin = Plugin::fromValue(entry->second);
    // The name logged is that of the plug-in held in the entry; without one, this object's own
    // name is used.
    const std::optional<std::string>& name = plugin ? plugin->fullName : fullName;
    Analytics::shared().event("OpenPlugin", name.value_or(""));

    auto screen = makeScreenWith<FeedScreen>("FeedViewController");
    if (!screen)
        return;
    // A missing or non-date entry falls back to now. Either way the day is cut to midnight before
    // the screen gets it, so 15:30 opens as 00:00 of that day.
    NSDate day = NSDate::date();
    if (auto entry = params.find(PluginRowKey::date); entry != params.end() && entry->second.date())
        day = *entry->second.date();
    dynamic_cast<FeedScreen&>(*screen).setCurrentDate(getDatePart(day));
    if (auto* navigation = dynamic_cast<UINavigationController*>(viewController))
        navigation->pushViewController(screen, true);
}

}
