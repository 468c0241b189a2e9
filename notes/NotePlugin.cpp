/*
 * Answers the plug-ins bar with one row for a date: the plug-in, its icon, the date and the number
 * of open notes, counted afresh on each call.
 */
#include "notes/NotePlugin.h"

#include "notes/NoteManager.h"
#include "plugins/framework/PluginRows.h"

namespace daymark {

void NotePlugin::registerPlugin()
{
    PluginClasses::registerClass(kClassName, [] { return std::make_shared<NotePlugin>(); });
}

std::optional<ValueArray> NotePlugin::pluginBarInfoWithDate(NSDate date)
{
    return pluginBarInfoWithDate(std::optional<NSDate>(date));
}

std::optional<ValueArray> NotePlugin::pluginBarInfoWithDate(const std::optional<NSDate>& date)
{
    if (!date)
        return std::nullopt;
    // A store whose database did not open counts 0.
    NoteManager store;
    // The count is the same for every date, since the date is only handed on in the row.
    const std::int32_t count = store.getUnfinishedNoteCount();
    return ValueArray { Value(pluginRow({ { PluginRowKey::plugin, asValue() },
        { PluginRowKey::showIcon, rowValue(iconName) }, { PluginRowKey::date, Value(*date) },
        { PluginRowKey::count, Value(count) } })) };
}

}
