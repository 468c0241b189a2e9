#pragma once

#include "Library/CalendarLib/RecordFields.h"
#include "platform/foundation/CheckedNumbers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace daymark {

// Filling records from property dictionaries (database rows, server and
// catalogue entries) and reading them back, by the declared properties of
// each record class. A class filled this way declares, in its own order,
// a table of its own fields (inherited fields are left out):
//
//     static const PropertyTable<FestivalDetail>& properties();
//
// built in its source file from `property("name", &Record::field)` entries.

enum class PropertyKind { Integer, Boolean, Double, Date, Text, List, Dictionary, Model, Object };

template<class Record>
struct PropertyDescriptor {
    std::string name;
    PropertyKind kind { PropertyKind::Object };
    // Key-value setting: takes a value already converted for its kind (a
    // date for a date property) and converts scalars from numbers or texts.
    std::function<void(Record&, const Value&)> set;
    // The current value: scalars as numbers, an absent text, date or
    // record as the null marker, lists as arrays.
    std::function<Value(const Record&)> get;
};

template<class Record>
using PropertyTable = std::vector<PropertyDescriptor<Record>>;

template<class T>
concept ReflectedRecord = requires { { T::properties() } -> std::same_as<const PropertyTable<T>&>; };

template<class Record>
std::shared_ptr<Record> initWithProperties(const Value& dictionary);

namespace property_detail {

template<class T>
struct IsSharedPointer : std::false_type { };
template<class T>
struct IsSharedPointer<std::shared_ptr<T>> : std::true_type {
    using Element = T;
};

template<class T>
struct IsVector : std::false_type { };
template<class T>
struct IsVector<std::vector<T>> : std::true_type {
    using Element = T;
};

// One element of a list property from its value; false when the value
// cannot be such an element (it is then left out).
template<class Element>
bool listElement(const Value& value, Element& out)
{
    if constexpr (std::is_same_v<Element, bool>) {
        if (!value.isNumber() && !value.isText())
            return false;
        out = value.boolValue();
    } else if constexpr (std::is_integral_v<Element>) {
        if (!value.isNumber() && !value.isText())
            return false;
        // A number the element cannot hold is left out, not cut short.
        const auto number = checkedIntegerValue<Element>(value);
        if (!number) {
            NSLog("properties: list element %@ is out of range; left out", value);
            return false;
        }
        out = *number;
    } else if constexpr (std::is_same_v<Element, std::string>) {
        if (!value.isText() && !value.isNumber())
            return false;
        out = value.stringValue();
    } else if constexpr (IsVector<Element>::value) {
        if (!value.isArray())
            return false;
        out.clear();
        for (const auto& item : *value.array()) {
            typename IsVector<Element>::Element element {};
            if (listElement(item, element))
                out.push_back(std::move(element));
        }
    } else if constexpr (IsSharedPointer<Element>::value) {
        out = value.template object<typename IsSharedPointer<Element>::Element>();
        return out != nullptr;
    } else {
        static_assert(sizeof(Element) == 0, "unsupported list element");
    }
    return true;
}

template<class Element>
Value listElementValue(const Element& element)
{
    if constexpr (IsVector<Element>::value) {
        ValueArray array;
        for (const auto& item : element)
            array.push_back(listElementValue(item));
        return Value(std::move(array));
    } else if constexpr (IsSharedPointer<Element>::value) {
        return Value::object(element);
    } else {
        return Value(element);
    }
}

}

// A descriptor for one field; the kind follows from the field's type.
template<class Record, class Field>
PropertyDescriptor<Record> property(std::string name, Field Record::*member)
{
    using namespace property_detail;
    PropertyDescriptor<Record> descriptor;
    descriptor.name = std::move(name);
    if constexpr (std::is_same_v<Field, bool>) {
        descriptor.kind = PropertyKind::Boolean;
        descriptor.set = [member](Record& record, const Value& value) { record.*member = value.boolValue(); };
        descriptor.get = [member](const Record& record) { return Value(record.*member); };
    } else if constexpr (std::is_integral_v<Field>) {
        descriptor.kind = PropertyKind::Integer;
        // A number the field cannot hold is refused: the field keeps what
        // it held.
        descriptor.set = [member, name = descriptor.name](Record& record, const Value& value) {
            if (const auto number = checkedIntegerValue<Field>(value))
                record.*member = *number;
            else
                NSLog("properties: %@ = %@ is out of range; left as it was", name, value);
        };
        descriptor.get = [member](const Record& record) { return Value(record.*member); };
    } else if constexpr (std::is_floating_point_v<Field>) {
        descriptor.kind = PropertyKind::Double;
        descriptor.set = [member](Record& record, const Value& value) { record.*member = value.doubleValue(); };
        descriptor.get = [member](const Record& record) { return Value(static_cast<double>(record.*member)); };
    } else if constexpr (std::is_same_v<Field, OptionalDate>) {
        descriptor.kind = PropertyKind::Date;
        descriptor.set = [member](Record& record, const Value& value) {
            if (auto date = value.date())
                record.*member = *date;
        };
        descriptor.get = [member](const Record& record) {
            return record.*member ? Value(*(record.*member)) : Value::null();
        };
    } else if constexpr (std::is_same_v<Field, OptionalText>) {
        descriptor.kind = PropertyKind::Text;
        // A number given for a text keeps its written form.
        descriptor.set = [member](Record& record, const Value& value) {
            if (value.isText() || value.isNumber())
                record.*member = value.stringValue();
        };
        descriptor.get = [member](const Record& record) {
            return record.*member ? Value(*(record.*member)) : Value::null();
        };
    } else if constexpr (IsVector<Field>::value) {
        descriptor.kind = PropertyKind::List;
        // Elements that are not of the list's kind are left out.
        descriptor.set = [member](Record& record, const Value& value) {
            Field list;
            if (listElement(value, list))
                record.*member = std::move(list);
        };
        descriptor.get = [member](const Record& record) { return listElementValue(record.*member); };
    } else if constexpr (IsSharedPointer<Field>::value) {
        using Element = typename IsSharedPointer<Field>::Element;
        static_assert(ReflectedRecord<Element>, "a nested record declares its properties");
        descriptor.kind = PropertyKind::Model;
        descriptor.set = [member](Record& record, const Value& value) {
            if (value.isDictionary())
                record.*member = initWithProperties<Element>(value);
            else if (auto object = value.template object<Element>())
                record.*member = object;
        };
        descriptor.get = [member](const Record& record) {
            return record.*member ? Value::object(record.*member) : Value::null();
        };
    } else if constexpr (std::is_same_v<Field, ValueDictionary>) {
        descriptor.kind = PropertyKind::Dictionary;
        descriptor.set = [member](Record& record, const Value& value) {
            if (auto dictionary = value.dictionary())
                record.*member = *dictionary;
        };
        descriptor.get = [member](const Record& record) { return Value(record.*member); };
    } else if constexpr (std::is_same_v<Field, Value>) {
        descriptor.kind = PropertyKind::Object;
        descriptor.set = [member](Record& record, const Value& value) { record.*member = value; };
        descriptor.get = [member](const Record& record) { return record.*member; };
    } else {
        static_assert(sizeof(Field) == 0, "unsupported property type");
    }
    return descriptor;
}

// How a dictionary fills a record. The general way takes the exact key, else
// the first key equal to it without regard to case, and a date either as a
// date or from milliseconds; the own fillings of some classes (cars, rules)
// take exact keys only and read every date from milliseconds.
enum class PropertyMatching { General, ExactKeys };

// The entry of dictionary under key, or else (General) under the first key
// equal to it without regard to case, in the dictionary's order; a missing
// value when neither exists.
const Value& propertyValueForKey(
    const Value& dictionary, std::string_view key, PropertyMatching matching = PropertyMatching::General);

// What a property of that kind takes from a dictionary entry: a date
// property a date (General only) or a date made from a number of
// milliseconds since 1970; scalars a number or a text; texts a text or a
// number; lists, dictionaries and nested records a value of their own
// kind. Dictionaries from servers may hold a value of another kind (a text
// for a date, a number for a list) or the null marker: those give a missing
// value, and the property keeps what it held.
Value propertyValueOfKind(PropertyKind kind, const Value& value, PropertyMatching matching);

// The names of the class's declared properties, in declaration order.
template<ReflectedRecord Record>
std::vector<std::string> allKeys()
{
    std::vector<std::string> keys;
    for (const auto& descriptor : Record::properties())
        keys.push_back(descriptor.name);
    return keys;
}

// Fills the record's declared properties from the dictionary, matching
// keys as `matching` says; nested records are built through their own
// properties. Keys that match no property are ignored; a property without a
// value, or with a value of the wrong kind, keeps what it held.
template<ReflectedRecord Record>
void fillWithProperties(Record& record, const Value& dictionary, PropertyMatching matching = PropertyMatching::General)
{
    for (const auto& descriptor : Record::properties()) {
        Value value = propertyValueOfKind(
            descriptor.kind, propertyValueForKey(dictionary, descriptor.name, matching), matching);
        if (!value.isMissing())
            descriptor.set(record, value);
    }
}

// A record class may fill itself in its own way (a static
// `fillWithOwnProperties(Record&, const Value&)`) and read itself back in
// its own way (`ownProperties() const`); the operations below use those
// when the class has them.
template<class Record>
concept FillsItself = requires(Record& record, const Value& dictionary) {
    Record::fillWithOwnProperties(record, dictionary);
};
template<class Record>
concept ReadsItself = requires(const Record& record) {
    { record.ownProperties() } -> std::same_as<Value>;
};

// A new record with its creation defaults, filled from the dictionary.
template<class Record>
std::shared_ptr<Record> initWithProperties(const Value& dictionary)
{
    static_assert(ReflectedRecord<Record>, "the record declares its properties");
    auto record = std::make_shared<Record>();
    if constexpr (FillsItself<Record>)
        Record::fillWithOwnProperties(*record, dictionary);
    else
        fillWithProperties(*record, dictionary);
    return record;
}

template<ReflectedRecord Record>
std::shared_ptr<Record> customClassWithProperties(const Value& dictionary)
{
    return initWithProperties<Record>(dictionary);
}

// The dictionary without null entries, with "id" renamed to "ID".
Value cleanedProperties(const Value& dictionary);

// A new record from a copy of the dictionary without its null entries and
// with "id" renamed to "ID".
template<ReflectedRecord Record>
std::shared_ptr<Record> objectWithProperties(const Value& dictionary)
{
    return initWithProperties<Record>(cleanedProperties(dictionary));
}

// Every declared property name with its current value.
template<ReflectedRecord Record>
Value declaredProperties(const Record& record)
{
    ValueDictionary properties;
    for (const auto& descriptor : Record::properties())
        properties[descriptor.name] = descriptor.get(record);
    return Value(std::move(properties));
}

// The same, or the class's own reading where it has one.
template<ReflectedRecord Record>
Value objectProperties(const Record& record)
{
    if constexpr (ReadsItself<Record>)
        return record.ownProperties();
    else
        return declaredProperties(record);
}

}
