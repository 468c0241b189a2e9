#pragma once

#include "platform/foundation/Value.h"

#include <cerrno>
#include <cmath>
#include <concepts>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace daymark {

// A whole number read from outside data (server replies, plug-in rows,
// kept files) into a field of type T; none when the value holds no number
// or one that T cannot hold. Such a number is refused, never cut to its low
// bits, wrapped to a huge unsigned value or clamped: 4294967297 is not 1,
// -1 is no id. Within range it reads as Value's lenient reads do: a
// fraction is cut toward zero, a boolean is 0 or 1, a text reads its
// leading number ("12x" is 12, "x" is 0). Every reader that stores an
// outside number into a fixed-width field goes through this.
template<std::integral T>
    requires(!std::same_as<T, bool>)
std::optional<T> checkedIntegerValue(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Bool:
        return static_cast<T>(value.boolValue() ? 1 : 0);
    case Value::Kind::Integer: {
        const std::int64_t number = value.longLongValue();
        if (!std::in_range<T>(number))
            return std::nullopt;
        return static_cast<T>(number);
    }
    case Value::Kind::Double: {
        const double number = value.doubleValue();
        if (!std::isfinite(number))
            return std::nullopt;
        const double whole = std::trunc(number);
        // The bounds as doubles are exact for 32 bits; for 64 bits the
        // largest value rounds up to a power of two, which the strict
        // comparison excludes.
        if (whole < static_cast<double>(std::numeric_limits<T>::min())
            || !(whole < static_cast<double>(std::numeric_limits<T>::max()) + 1.0))
            return std::nullopt;
        return static_cast<T>(whole);
    }
    case Value::Kind::Text: {
        const std::string& text = *value.text();
        char* end = nullptr;
        errno = 0;
        const long long number = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str())
            return T { 0 };
        if (errno == ERANGE || !std::in_range<T>(number))
            return std::nullopt;
        return static_cast<T>(number);
    }
    default:
        return std::nullopt;
    }
}

}
