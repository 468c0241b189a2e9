/*
 * Gathers the fields of one festival day's calendar row in a fixed order and leaves the assembly
 * to pluginRow; a null item gives an empty title, so its name is not read.
 */
#include "plugins/festival/FestivalRows.h"

#include "Library/CalendarLib/FestivalRecords.h"
#include "plugins/framework/PluginRows.h"

namespace daymark {

ValueDictionary festivalCalendarRow(const Value& plugin, const std::shared_ptr<FestivalItem>& item,
    const std::optional<std::string>& packName, NSDate date)
{
    return pluginRow({
        { PluginRowKey::plugin, plugin },
        { PluginRowKey::festivalItem, rowValue(item) },
        { PluginRowKey::title, item ? rowValue(item->name) : Value() },
        { PluginRowKey::text, Value(packName.value_or("其他节日")) },
        { PluginRowKey::date, Value(date) },
    });
}

}
