#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace daymark {

class BasicAuthUtil {
public:
    // "Basic " and the Base64 of "<user id>:<password digest>".
    static std::string encodeAuth(std::uint64_t userId, std::string_view password);
};

}
