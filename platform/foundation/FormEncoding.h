#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daymark {

// An "application/x-www-form-urlencoded" body or query: fields in order,
// written "name=value&name=value" with every name and value
// percent-encoded, so that a value holding "&", "=", "+", blanks or
// Chinese text reaches the server as it was typed and cannot add fields
// of its own.
class FormEncoding {
public:
    using Field = std::pair<std::string, std::string>;
    static constexpr const char* contentType = "application/x-www-form-urlencoded";

    FormEncoding() = default;
    FormEncoding(std::initializer_list<Field> fields);

    FormEncoding& add(std::string name, std::string value);
    const std::vector<Field>& fields() const { return m_fields; }

    std::string encoded() const;

    // Reads a body or query back ("+" is a blank there); std::nullopt when
    // an escape is malformed or a value is not UTF-8.
    static std::optional<std::vector<Field>> decode(std::string_view text);

private:
    std::vector<Field> m_fields;
};

}
