#pragma once

#include <cstdint>

namespace daymark {

// A date broken down in the device's zone. The order of the fields is the
// stored order of the record: minute stands before hour.
struct DateInformation {
    std::int32_t day { 0 };     // 1-31
    std::int32_t month { 0 };   // 1-12
    std::int32_t year { 0 };
    std::int32_t weekday { 0 }; // 1 = Sunday ... 7 = Saturday
    std::int32_t minute { 0 };
    std::int32_t hour { 0 };
    std::int32_t second { 0 };

    friend bool operator==(const DateInformation&, const DateInformation&) = default;
};

}
