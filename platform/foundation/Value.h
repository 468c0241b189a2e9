#pragma once

#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

namespace daymark {

class Value;
using ValueArray = std::vector<Value>;
using ValueDictionary = std::map<std::string, Value>;
using Bytes = std::vector<std::uint8_t>;

// A pointer to any shared record carried inside a Value (a schedule in a
// notification's user information, a plug-in message).
struct ObjectRef {
    std::shared_ptr<void> pointer;
    std::type_index type { typeid(void) };
    bool operator==(const ObjectRef& other) const { return pointer == other.pointer; }
};

// The one value type for heterogeneous data: user information, defaults,
// row dictionaries, plug-in rows, JSON and property lists. "Missing" (no
// value at all) and "null" (an explicit null marker) are different kinds.
class Value {
public:
    enum class Kind { Missing, Null, Bool, Integer, Double, Text, Date, Bytes, Array, Dictionary, Object };
    struct Null {
        bool operator==(const Null&) const = default;
    };

    Value() = default;
    Value(std::nullptr_t) = delete;
    Value(Null) : m_data(Null {}) { }
    Value(bool value) : m_data(value) { }
    Value(int value) : m_data(std::int64_t { value }) { }
    Value(long value) : m_data(std::int64_t { value }) { }
    Value(long long value) : m_data(std::int64_t { value }) { }
    Value(unsigned value) : m_data(std::int64_t { value }) { }
    Value(unsigned long value) : m_data(static_cast<std::int64_t>(value)) { }
    Value(unsigned long long value) : m_data(static_cast<std::int64_t>(value)) { }
    Value(double value) : m_data(value) { }
    Value(const char* value) : m_data(std::string(value)) { }
    Value(std::string value) : m_data(std::move(value)) { }
    Value(std::string_view value) : m_data(std::string(value)) { }
    Value(NSDate value) : m_data(value) { }
    Value(Bytes value) : m_data(std::move(value)) { }
    Value(ValueArray value) : m_data(std::move(value)) { }
    Value(ValueDictionary value) : m_data(std::move(value)) { }
    Value(ObjectRef value) : m_data(std::move(value)) { }

    static Value null() { return Value(Null {}); }
    template<class T>
    static Value object(std::shared_ptr<T> pointer)
    {
        if (!pointer)
            return Value();
        return Value(ObjectRef { std::static_pointer_cast<void>(std::move(pointer)), std::type_index(typeid(T)) });
    }

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool isMissing() const { return kind() == Kind::Missing; }
    bool isNull() const { return kind() == Kind::Null; }
    // Missing or null: what a nil test of the platform would say.
    bool isNil() const { return isMissing() || isNull(); }
    bool isNumber() const { return kind() == Kind::Bool || kind() == Kind::Integer || kind() == Kind::Double; }
    bool isText() const { return kind() == Kind::Text; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isBytes() const { return kind() == Kind::Bytes; }

    // Lenient numeric reads as NSNumber and NSString do them: numbers
    // convert, a text reads its leading number ("5x" is 5, "x" is 0),
    // anything else is 0 / NO.
    bool boolValue() const;
    int intValue() const;
    std::int64_t longLongValue() const;
    double doubleValue() const;
    // A text as it is, a number written out; empty for other kinds.
    std::string stringValue() const;

    const std::string* text() const { return std::get_if<std::string>(&m_data); }
    const NSDate* date() const { return std::get_if<NSDate>(&m_data); }
    const Bytes* bytes() const { return std::get_if<Bytes>(&m_data); }
    const ValueArray* array() const { return std::get_if<ValueArray>(&m_data); }
    ValueArray* array() { return std::get_if<ValueArray>(&m_data); }
    const ValueDictionary* dictionary() const { return std::get_if<ValueDictionary>(&m_data); }
    ValueDictionary* dictionary() { return std::get_if<ValueDictionary>(&m_data); }

    template<class T>
    std::shared_ptr<T> object() const
    {
        auto ref = std::get_if<ObjectRef>(&m_data);
        if (!ref || ref->type != std::type_index(typeid(T)))
            return nullptr;
        return std::static_pointer_cast<T>(ref->pointer);
    }

    // Dictionary and array access; a missing key or index, or a value of
    // another kind, reads as a missing value.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](std::size_t index) const;
    bool contains(std::string_view key) const;
    std::size_t count() const;
    // Sets a key, turning a missing value into a dictionary first.
    void set(std::string key, Value value);
    void append(Value value);

    // JSON, compact. Dates are written as signed 64-bit milliseconds, bytes
    // as Base64 text, objects and missing values as null.
    std::string toJson() const;
    // Parses one JSON document; std::nullopt when the text is not JSON or
    // nests arrays and objects deeper than 512 levels.
    static std::optional<Value> fromJson(std::string_view text);

    bool operator==(const Value& other) const = default;

private:
    std::variant<std::monostate, Null, bool, std::int64_t, double, std::string, NSDate, Bytes, ValueArray,
        ValueDictionary, ObjectRef>
        m_data;
};

}
