#include "accounts/AccountManager.h"

#include "platform/foundation/ServerRequest.h"

namespace daymark {

std::string AccountManager::encodeAuthForBasicAuth(const std::string& userId, const std::string& password)
{
    return ServerRequest::basicAuthorization(userId, password);
}

std::string AccountManager::userAgentOfAppStore()
{
    return ServerRequest::appStoreUserAgent(ServerRequest::bundleVersion());
}

std::optional<std::string> AccountManager::authorization() { return ServerRequest::storedAuthorization(); }

}
