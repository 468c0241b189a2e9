#pragma once

// Only for the sources that read and write JSON themselves: it brings in
// the JSON library.

#include "platform/foundation/Value.h"

#include <nlohmann/json.hpp>

namespace daymark {

// How a JSON tree writes the values that JSON has no type for; booleans,
// numbers, texts and arrays are written the same way by every writer.
struct JsonTreeForm {
    nlohmann::json (*date)(NSDate date);
    nlohmann::json (*bytes)(const Bytes& bytes);
    // The tree of a dictionary, given the object of its written entries.
    nlohmann::json (*dictionary)(const ValueDictionary& dictionary, nlohmann::json entries);
};

// A value as a JSON tree in the given form; null for what JSON cannot hold
// (missing values, nulls and objects).
nlohmann::json toJsonTree(const Value& value, const JsonTreeForm& form);

}
