/*
 * Collects name and value pairs and writes them as "name=value" joined by '&', or parses such text
 * back, keeping order and repeated names; one malformed pair makes the whole decode fail.
 */
#include "platform/foundation/FormEncoding.h"

#include "platform/foundation/Encoding.h"

#include <algorithm>

namespace daymark {

namespace {

std::optional<std::string> decodeComponent(std::string_view text)
{
    std::string plus(text);
    // Done before the percent-decoding, so that a plus sent as "%2B" is not turned into a space.
    std::replace(plus.begin(), plus.end(), '+', ' ');
    return percentDecode(plus);
}

}

FormEncoding::FormEncoding(std::initializer_list<Field> fields)
    : m_fields(fields)
{
}

FormEncoding& FormEncoding::add(std::string name, std::string value)
{
    m_fields.emplace_back(std::move(name), std::move(value));
    return *this;
}

std::string FormEncoding::encoded() const
{
    std::string out;
    for (const auto& [name, value] : m_fields) {
        if (!out.empty())
            out += '&';
        out += percentEncode(name);
        out += '=';
        out += percentEncode(value);
    }
    return out;
}

std::optional<std::vector<FormEncoding::Field>> FormEncoding::decode(std::string_view text)
{
    std::vector<Field> fields;
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        // With no further '&', end is the text's size and start goes one past it, which ends the
        // loop: for "a=1" start becomes 4.
        std::size_t end = std::min(text.find('&', start), text.size());
        std::string_view pair = text.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        auto equals = pair.find('=');
        auto name = decodeComponent(pair.substr(0, equals));
        // A pair without "=" is a name with an empty value; only the first "=" splits, so "a=b=c"
        // has the value "b=c".
        auto value = equals == std::string_view::npos ? std::optional<std::string>("") : decodeComponent(pair.substr(equals + 1));
        if (!name || !value)
            return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

}
