#include "social/BasicAuthUtil.h"

#include "platform/foundation/ServerRequest.h"

namespace daymark {

std::string BasicAuthUtil::encodeAuth(std::uint64_t userId, std::string_view password)
{
    return ServerRequest::basicAuthorization(std::to_string(userId), password);
}

}
