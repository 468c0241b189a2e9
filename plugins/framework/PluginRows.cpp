/*
 * Builds one entry from ordered pairs and stops at the first nil value.
 */
#include "plugins/framework/PluginRows.h"

namespace daymark {

ValueDictionary pluginRow(std::initializer_list<PluginRowPair> pairs)
{
    ValueDictionary row;
    for (const auto& [key, value] : pairs) {
        if (value.isNil())
            break;
        row[key] = value;
    }
    return row;
}

}
