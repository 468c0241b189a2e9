/*
 * Gives the plug-ins bar the same row whatever the date: the plug-in and its icon, with neither
 * date nor count.
 */
#include "notes/SearchPlugin.h"

#include "plugins/framework/PluginRows.h"

namespace daymark {

void SearchPlugin::registerPlugin()
{
    PluginClasses::registerClass(kClassName, [] { return std::make_shared<SearchPlugin>(); });
}

std::optional<ValueArray> SearchPlugin::pluginBarInfoWithDate(NSDate)
{
    return ValueArray { Value(pluginRow({ { PluginRowKey::plugin, asValue() },
        { PluginRowKey::showIcon, rowValue(iconName) } })) };
}

}
