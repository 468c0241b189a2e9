/*
 * Finds and vets the dictionary entries that fill records. fillWithProperties looks up each
 * declared name, passes the entry through the kind check and calls the setter unless the result is
 * missing, so a rejected entry leaves its field alone. objectWithProperties cleans the dictionary
 * before that.
 */
#include "Library/CalendarLib/PropertyReflection.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Text.h"

namespace daymark {

const Value& propertyValueForKey(const Value& dictionary, std::string_view key, PropertyMatching matching)
{
    // Static because the function returns a reference, which must outlive the call.
    static const Value missing;
    auto entries = dictionary.dictionary();
    if (!entries)
        return missing;
    // The exact key wins even when a case variant comes earlier in the dictionary.
    if (auto it = entries->find(std::string(key)); it != entries->end())
        return it->second;
    if (matching == PropertyMatching::ExactKeys)
        return missing;
    for (const auto& [name, value] : *entries) {
        if (caseInsensitiveCompare(name, key) == NSOrderedSame)
            return value;
    }
    return missing;
}

Value propertyValueOfKind(PropertyKind kind, const Value& value, PropertyMatching matching)
{
    // Must precede the switch: Object accepts everything, so a nil would otherwise reach its
    // setter.
    if (value.isNil())
        return Value();
    bool accepted = false;
    switch (kind) {
    case PropertyKind::Integer:
    case PropertyKind::Boolean:
    case PropertyKind::Double:
    case PropertyKind::Text:
        accepted = value.isNumber() || value.isText();
        break;
    case PropertyKind::Date:
        // Numbers convert under both matchings; 1000 becomes one second after 1970 began.
        if (value.isNumber())
            return Value(dateFromMilliSecond(value.longLongValue()));
        accepted = value.isDate() && matching == PropertyMatching::General;
        break;
    case PropertyKind::List:
        accepted = value.isArray();
        break;
    case PropertyKind::Dictionary:
        accepted = value.isDictionary();
        break;
    case PropertyKind::Model:
        accepted = value.isDictionary() || value.kind() == Value::Kind::Object;
        break;
    case PropertyKind::Object:
        accepted = true;
        break;
    }
    return accepted ? value : Value();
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
    // Nulls are already gone, so a null "id" cannot displace "ID"; {id: 7, ID: 3} becomes {ID: 7}.
    if (auto id = cleaned.find("id"); id != cleaned.end()) {
        cleaned["ID"] = id->second;
        cleaned.erase("id");
    }
    return Value(std::move(cleaned));
}

}
