#pragma once

#include <string>

namespace daymark {

// A new random (version 4) UUID as the platform writes it: 36 characters,
// upper-case hexadecimal digits in groups of 8-4-4-4-12.
std::string createUUIDString();

// Whether a text has that shape (any case of the digits).
bool isUUIDString(const std::string& text);

}
