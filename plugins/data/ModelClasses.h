#pragma once

#include "platform/foundation/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace daymark {

// The plug-in model classes by name, for data that names its class in
// text: the rules download ({"TrailNumberLimitCase": {...}}) and the plug-in
// messages ("CarInformation", "SafePeriod", "Constellation", "Birthday").
// An instance travels as the platform value holding the record
// (Value::object of its class).
struct ModelClass {
    std::string name;
    std::vector<std::string> (*allKeys)() { nullptr };
    // A new instance filled from the dictionary (initWithProperties).
    Value (*initWithProperties)(const Value& dictionary) { nullptr };
    // The same from a copy without null markers and with "id" as "ID".
    Value (*objectWithProperties)(const Value& dictionary) { nullptr };
    // The property dictionary of an instance of this class; a missing
    // value when the value holds no instance of it.
    Value (*objectProperties)(const Value& instance) { nullptr };
    // Stores an instance of this class the way the class saves itself;
    // NO when the class cannot be saved or the value holds no instance.
    bool (*save)(const Value& instance) { nullptr };
};

// The model class of that name (matched exactly), or nullptr.
const ModelClass* modelClassNamed(std::string_view name);

}
