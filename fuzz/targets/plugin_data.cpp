// The plug-in data server's download of a class's items (cars, safe-period
// settings, constellation people). The first byte picks the class; the
// rest is the reply.
#include "fuzz/FuzzTarget.h"
#include "plugins/data/ModelClasses.h"
#include "plugins/framework/PluginManager.h"

DAYMARK_FUZZ_TARGET(plugin_data)
{
    using namespace daymark;
    if (size == 0)
        return;
    static const char* const kClasses[] = { "CarInformation", "SafePeriod", "Constellation" };
    const std::string pluginName = kClasses[data[0] % 3];
    std::optional<Value> reply = Value::fromJson(fuzz::textOf(data + 1, size - 1));
    if (!reply)
        return;
    std::optional<ValueArray> instances = PluginManager::pluginDataOfReply(pluginName, *reply);
    if (!instances)
        return;
    fuzz::fuzzCheck(reply->array() && instances->size() == reply->array()->size(), "one instance per item");
    const ModelClass* modelClass = modelClassNamed(pluginName);
    for (const Value& instance : *instances) {
        // An instance uploaded (its properties as JSON) and downloaded
        // again is the same instance.
        Value properties = modelClass->objectProperties(instance);
        fuzz::fuzzCheck(properties.isDictionary(), "an instance has its properties");
        std::optional<Value> uploaded = Value::fromJson(properties.toJson());
        fuzz::fuzzCheck(uploaded.has_value(), "an instance's upload is JSON");
        if (!uploaded)
            continue;
        Value again = modelClass->objectProperties(modelClass->initWithProperties(*uploaded));
        fuzz::fuzzCheck(again.toJson() == properties.toJson(), "an uploaded instance downloads as the same instance");
    }
}
