/*
 * Sends the push token requests, which all go through one helper that performs a blocking GET with
 * basic authentication and yields the reply's state or nothing. Registering and checking take the
 * login from the user defaults, while deleting takes it from the dictionary it is handed. Failures
 * and missing credentials end a call without a trace.
 */
#include "app/RemoteNotificationManager.h"

#include "accounts/AccountManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/World.h"

#include <exception>
#include <optional>

namespace daymark {

namespace {

// An absent key and a value that isn't text both give nothing.
std::optional<std::string> textIn(const ValueDictionary& dictionary, const char* key)
{
    auto it = dictionary.find(key);
    if (it == dictionary.end() || !it->second.text())
        return std::nullopt;
    return *it->second.text();
}

struct StoredAccount {
    std::string userId;
    std::string password;
};

// Both halves must be stored: a user id without a password counts as no account, and no request is
// sent.
std::optional<StoredAccount> storedAccount()
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    auto userId = defaults.stringForKey("userid");
    auto password = defaults.stringForKey("password");
    if (!userId || !password)
        return std::nullopt;
    return StoredAccount { *userId, *password };
}

// The user never hears of these requests: whatever goes wrong ends the
// one call and is dropped.
template<class Body>
void silently(Body body)
{
    try {
        body();
    } catch (...) {
    }
}

}

RemoteNotificationManager& RemoteNotificationManager::defaultManager()
{
    return World::current().service<RemoteNotificationManager>();
}

// The reply's "state", or nothing for a failed request (transport, a status
// other than 200, no JSON object with "state").
std::optional<std::string> RemoteNotificationManager::stateOfRequest(
    const char* path, const std::string& token, const std::string& userId, const std::string& password) const
{
    ServerRequest request(ServerHosts::shared().url(ServerHosts::api, std::string(path) + "?token=" + token));
    request.setUserAgent(ServerRequest::standardUserAgent());
    request.setAuthorization(AccountManager::encodeAuthForBasicAuth(userId, password));
    // Read afresh for each request, so a changed time-out applies from the next one.
    request.setTimeoutInterval(timeoutInterval());
    const ServerReply reply = request.send();
    // The order matters: the response is tested before its status is read, and the JSON must be a
    // dictionary before its key is looked up.
    if (!reply.response || reply.response->statusCode() != 200 || !reply.json.isDictionary()
        || !reply.json.contains("state"))
        return std::nullopt;
    return reply.json["state"].stringValue();
}

void RemoteNotificationManager::registerUserToServerWithToken(const std::string& token)
{
    silently([&] {
        if (auto account = storedAccount())
            stateOfRequest(kRegisterPath, token, account->userId, account->password);
    });
}

void RemoteNotificationManager::isRegisterUserToServerWithToken(const std::string& token)
{
    silently([&] {
        auto account = storedAccount();
        if (!account)
            return;
        auto state = stateOfRequest(kIsRegisteredPath, token, account->userId, account->password);
        // No state means the server's view is unknown, so the token stays. A time-out or a 500
        // therefore keeps it, while a 200 whose state is anything but "ok" drops it.
        if (!state || *state == "ok")
            return;
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.removeObjectForKey("device_token");
        defaults.synchronize();
    });
}

void RemoteNotificationManager::unregisterUserFromServerWithToken(const ValueDictionary& account)
{
    // Uses only the dictionary's credentials, so the call still works once the stored login has
    // changed or gone. Note the key "user_id" here against "userid" in the defaults.
    silently([&] {
        auto token = textIn(account, "device_token");
        auto userId = textIn(account, "user_id");
        auto password = textIn(account, "password");
        if (!token || !userId || !password)
            return;
        stateOfRequest(kDeletePath, *token, *userId, *password);
    });
}

}
