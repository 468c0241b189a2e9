#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// XML property lists of Values: dictionaries, arrays, text, integers,
// reals, booleans, dates (whole seconds, UTC) and bytes. Null, missing and
// object values have no property-list form, so a value holding one is not
// written (false / std::nullopt), as the platform refuses it.

std::optional<std::string> propertyListXml(const Value& value);
// std::nullopt when the text is not a well-formed property list or nests
// deeper than 512 levels.
std::optional<Value> propertyListFromXml(std::string_view xml);

std::optional<Value> propertyListWithContentsOfFile(const std::string& path);
std::optional<ValueDictionary> dictionaryWithContentsOfFile(const std::string& path);
std::optional<ValueArray> arrayWithContentsOfFile(const std::string& path);
// Atomically: through a temporary file and a rename (see NSData.h).
bool writePropertyList(const Value& value, const std::string& path, bool atomically);

}
