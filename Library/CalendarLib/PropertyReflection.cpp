#include "Library/CalendarLib/PropertyReflection.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Text.h"

namespace daymark {

const Value& propertyValueForKey(const Value& dictionary, std::string_view key, bool exactKeyOnly)
{
    static const Value missing;
    auto entries = dictionary.dictionary();
    if (!entries)
        return missing;
    if (auto it = entries->find(std::string(key)); it != entries->end())
        return it->second;
    if (exactKeyOnly)
        return missing;
    for (const auto& [name, value] : *entries) {
        if (caseInsensitiveCompare(name, key) == NSOrderedSame)
            return value;
    }
    return missing;
}

Value datePropertyValue(const Value& value)
{
    if (value.isDate())
        return value;
    return Value(dateFromMilliSecond(value.longLongValue()));
}

Value cleanedProperties(const Value& dictionary)
{
    ValueDictionary cleaned;
    if (auto entries = dictionary.dictionary()) {
        for (const auto& [key, value] : *entries) {
            if (!value.isNull())
                cleaned[key] = value;
        }
    }
    if (auto id = cleaned.find("id"); id != cleaned.end()) {
        cleaned["ID"] = id->second;
        cleaned.erase("id");
    }
    return Value(std::move(cleaned));
}

}
