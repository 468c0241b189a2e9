/*
 * Builds Basic authorization values from a user id and password, and decodes bare Base64 back into
 * text.
 */
#include "social/BasicAuthUtil.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Text.h"

namespace daymark {

std::string BasicAuthUtil::encodeAuth(std::uint64_t userId, std::string_view password)
{
    return ServerRequest::basicAuthorization(std::to_string(userId), password);
}

std::optional<std::string> BasicAuthUtil::decodeAuth(std::string_view base64)
{
    auto text = base64Decode(base64);
    // Decoded bytes can be anything, so they must also pass as UTF-8.
    if (!text || !isValidUtf8(*text))
        return std::nullopt;
    return text;
}

}
