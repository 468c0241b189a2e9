/*
 * Reads Values leniently, changes them in place and converts them to and from JSON. A read that
 * does not fit the kind gives 0, false, an empty text or the shared missing Value, so callers can
 * chain lookups without testing each step. fromJson checks the nesting, parses the text into a
 * library tree and copies that into Values; toJson takes the opposite way through toJsonTree, with
 * kPlainForm deciding how dates and bytes look. Those two kinds do not survive a round trip: a
 * date comes back as an integer and bytes as text.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/JsonTree.h"
#include "platform/foundation/Log.h"

#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>

namespace daymark {

namespace {

// Far deeper than any reply or file of ours; the tree is read (and a Value
// freed) recursively, one frame a level, so a reply of some thousand
// nested arrays would exhaust a thread's stack.
constexpr int kMaximumJsonDepth = 512;

// Whether no array or object of the text lies deeper than `limit`; strings
// are skipped, so brackets inside them do not count.
bool jsonNestingWithin(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped unread, so an escaped quote does not end
            // the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[1]]" passes and "[[[1]]]" fails at its third bracket.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// One object for the whole process, so that the lookup operators have something to return a
// reference to when nothing is found.
const Value& missingValue()
{
    static const Value missing;
    return missing;
}

// The leading number of a text, as NSString's intValue/doubleValue read it:
// leading white space, a sign, digits; anything unreadable is 0.
double leadingNumber(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    // Covers text with no number, and also "inf", "nan" and overflow such as "1e999", which strtod
    // reads as non-finite.
    if (end == begin || !std::isfinite(value))
        return 0;
    return value;
}

std::int64_t leadingInteger(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    long long value = std::strtoll(begin, &end, 10);
    // strtoll saturates on overflow, so a text of twenty nines gives the largest 64-bit value
    // here, which intValue then refuses as 0.
    return end == begin ? 0 : value;
}

// Dates as milliseconds since 1970, bytes in base64, dictionaries as
// plain objects.
const JsonTreeForm kPlainForm {
    [](NSDate date) -> nlohmann::json { return static_cast<std::int64_t>(date.timeIntervalSince1970() * 1000.0); },
    [](const Bytes& bytes) -> nlohmann::json { return base64Encode(bytes); },
    [](const ValueDictionary&, nlohmann::json entries) { return entries; },
};

// Recurses once per level of the tree; the depth check in fromJson is what bounds the stack used.
Value fromJsonTree(const nlohmann::json& json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return Value::null();
    case nlohmann::json::value_t::boolean:
        return Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return Value(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        auto number = json.get<std::uint64_t>();
        // Above the signed range the number is kept as a double, near its value but not exact:
        // 9223372036854775808 would turn negative if cast to a signed integer.
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            return Value(static_cast<double>(number));
        return Value(static_cast<std::int64_t>(number));
    }
    case nlohmann::json::value_t::number_float:
        return Value(json.get<double>());
    case nlohmann::json::value_t::string:
        return Value(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        ValueArray array;
        array.reserve(json.size());
        for (const auto& item : json)
            array.push_back(fromJsonTree(item));
        return Value(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        ValueDictionary dictionary;
        for (const auto& [key, item] : json.items())
            dictionary.emplace(key, fromJsonTree(item));
        return Value(std::move(dictionary));
    }
    default:
        return Value();
    }
}

}

nlohmann::json toJsonTree(const Value& value, const JsonTreeForm& form)
{
    switch (value.kind()) {
    case Value::Kind::Missing:
    case Value::Kind::Null:
    // All three kinds become JSON null, so a missing item and a null one look the same once
    // written.
    case Value::Kind::Object:
        return nullptr;
    case Value::Kind::Bool:
        return value.boolValue();
    case Value::Kind::Integer:
        return value.longLongValue();
    case Value::Kind::Double:
        return value.doubleValue();
    case Value::Kind::Text:
        return *value.text();
    case Value::Kind::Date:
        return form.date(*value.date());
    case Value::Kind::Bytes:
        return form.bytes(*value.bytes());
    case Value::Kind::Array: {
        auto array = nlohmann::json::array();
        for (const auto& item : *value.array())
            array.push_back(toJsonTree(item, form));
        return array;
    }
    case Value::Kind::Dictionary: {
        auto entries = nlohmann::json::object();
        for (const auto& [key, item] : *value.dictionary())
            entries[key] = toJsonTree(item, form);
        // The entries are converted before the form sees them. It gets the original dictionary as
        // well, so it can choose a different shape by looking at the unconverted values.
        return form.dictionary(*value.dictionary(), std::move(entries));
    }
    }
    return nullptr;
}

bool Value::boolValue() const
{
    switch (kind()) {
    case Kind::Bool:
        return std::get<bool>(m_data);
    case Kind::Integer:
        return std::get<std::int64_t>(m_data) != 0;
    case Kind::Double:
        return std::get<double>(m_data) != 0;
    case Kind::Text: {
        // NSString's boolValue: a leading Y, y, T, t or a non-zero digit.
        const std::string& text = std::get<std::string>(m_data);
        std::size_t i = text.find_first_not_of(" \t\n");
        if (i == std::string::npos)
            return false;
        if (text[i] == '+' || text[i] == '-')
            ++i;
        // Leading zeros are passed over: "-05" stops at the 5 and is true, "00" runs to the end
        // and is false, and "0.5" stops at the point and is false, though the double 0.5 is true.
        while (i < text.size() && text[i] == '0')
            ++i;
        // strchr also finds the terminating null of its list, so a null character inside the text
        // has to be excluded separately.
        return i < text.size() && std::strchr("YyTt123456789", text[i]) != nullptr && text[i] != '\0';
    }
    default:
        return false;
    }
}

int Value::intValue() const
{
    // A number that does not fit is refused (0, as a missing number), not
    // cut to its low 32 bits: 4294967297 from a reply is not 1.
    std::int64_t value = longLongValue();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(value);
}

std::int64_t Value::longLongValue() const
{
    switch (kind()) {
    case Kind::Bool:
        return std::get<bool>(m_data) ? 1 : 0;
    case Kind::Integer:
        return std::get<std::int64_t>(m_data);
    case Kind::Double: {
        double value = std::get<double>(m_data);
        // Casting a double outside the 64-bit range is undefined. The bound lies a little below
        // 2^63, about 9.22e18, so the few values between the two give 0 as well. Within it, the
        // fraction is cut toward zero: -2.7 gives -2.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
            return 0;
        return static_cast<std::int64_t>(value);
    }
    case Kind::Text:
        return leadingInteger(std::get<std::string>(m_data));
    default:
        return 0;
    }
}

double Value::doubleValue() const
{
    switch (kind()) {
    case Kind::Bool:
        return std::get<bool>(m_data) ? 1 : 0;
    case Kind::Integer:
        return static_cast<double>(std::get<std::int64_t>(m_data));
    case Kind::Double:
        return std::get<double>(m_data);
    case Kind::Text:
        return leadingNumber(std::get<std::string>(m_data));
    default:
        return 0;
    }
}

std::string Value::stringValue() const
{
    switch (kind()) {
    case Kind::Text:
        return std::get<std::string>(m_data);
    case Kind::Bool:
        return std::get<bool>(m_data) ? "1" : "0";
    case Kind::Integer:
        return std::to_string(std::get<std::int64_t>(m_data));
    case Kind::Double: {
        char text[32];
        // Fifteen digits show 0.1 as "0.1" and not as 0.10000000000000001, at the price that some
        // doubles do not read back exactly.
        std::snprintf(text, sizeof text, "%.15g", std::get<double>(m_data));
        return text;
    }
    default:
        return {};
    }
}

// The reference points into this dictionary, or to the shared missing Value when the key is absent
// or this is no dictionary; it must not outlive the entry.
const Value& Value::operator[](std::string_view key) const
{
    if (auto dictionary = this->dictionary()) {
        auto it = dictionary->find(std::string(key));
        if (it != dictionary->end())
            return it->second;
    }
    return missingValue();
}

const Value& Value::operator[](std::size_t index) const
{
    if (auto array = this->array(); array && index < array->size())
        return (*array)[index];
    return missingValue();
}

bool Value::contains(std::string_view key) const
{
    auto dictionary = this->dictionary();
    // A key that holds null counts as present.
    return dictionary && dictionary->find(std::string(key)) != dictionary->end();
}

std::size_t Value::count() const
{
    if (auto array = this->array())
        return array->size();
    if (auto dictionary = this->dictionary())
        return dictionary->size();
    // Text and bytes have no count here, whatever their length.
    return 0;
}

void Value::set(std::string key, Value value)
{
    // Only a missing value turns into a dictionary. One of any other kind, null included, stays as
    // it is and the new entry is dropped without notice. An existing key has its value replaced.
    if (isMissing())
        m_data = ValueDictionary {};
    if (auto dictionary = this->dictionary())
        (*dictionary)[std::move(key)] = std::move(value);
}

void Value::append(Value value)
{
    // The same rule as in set, with an array.
    if (isMissing())
        m_data = ValueArray {};
    if (auto array = this->array())
        array->push_back(std::move(value));
}

std::string Value::toJson() const
{
    // Compact, on one line, with non-ASCII text left unescaped. The replace handler writes U+FFFD
    // for invalid UTF-8, where the default would throw.
    return toJsonTree(*this, kPlainForm).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Value> Value::fromJson(std::string_view text)
{
    // Checked on the raw text, before there is a deep tree to walk or free.
    if (!jsonNestingWithin(text, kMaximumJsonDepth)) {
        NSLog("JSON refused: nested deeper than %d levels", kMaximumJsonDepth);
        return std::nullopt;
    }
    // With exceptions off, malformed or empty text gives a discarded tree, answered as
    // std::nullopt. The text "null" is valid and gives a null Value instead.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return fromJsonTree(json);
}

}
