#pragma once

#include <string>

namespace daymark {

// The text identifiers that plug-in records carry (rules, birthdays).
class Uuid {
public:
    // A new random identifier: 36 characters, upper-case hexadecimal digits
    // in groups of 8-4-4-4-12 joined by "-".
    static std::string uuid();
};

}
