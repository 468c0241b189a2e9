#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

class BasicAuthUtil {
public:
    // "Basic " and the Base64 of "<user id>:<password digest>".
    static std::string encodeAuth(std::uint64_t userId, std::string_view password);
    // The text a Base64 value (without "Basic ") stands for; none when it
    // is not Base64 or not UTF-8.
    static std::optional<std::string> decodeAuth(std::string_view base64);
};

}
