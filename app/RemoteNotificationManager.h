#pragma once

#include "platform/foundation/Value.h"

#include <atomic>
#include <optional>
#include <string>

namespace daymark {

// Registers, checks and deletes this device's push token for an account on
// the API server ("/device/ios/register.do", "isreg.do", "delete.do", each
// a GET with the one query key "token"). Each call blocks until the reply
// and ends silently on any failure; callers run each on a thread of its
// own. Only the check acts on the reply: a "state" other than "ok" forgets
// the stored "device_token", so that the next token callback registers it
// again.
class RemoteNotificationManager {
public:
    static constexpr const char* kRegisterPath = "/device/ios/register.do";
    static constexpr const char* kIsRegisteredPath = "/device/ios/isreg.do";
    static constexpr const char* kDeletePath = "/device/ios/delete.do";

    // The current world's instance.
    static RemoteNotificationManager& defaultManager();

    // Each request's time-out: 60 seconds unless a test shortens it.
    double timeoutInterval() const { return m_timeoutInterval.load(); }
    void setTimeoutInterval(double seconds) { m_timeoutInterval.store(seconds); }

    // For the stored "userid" and "password".
    void registerUserToServerWithToken(const std::string& token);
    void isRegisterUserToServerWithToken(const std::string& token);
    // "device_token", "user_id" and "password" of the account the token was
    // registered for.
    void unregisterUserFromServerWithToken(const ValueDictionary& account);

private:
    std::optional<std::string> stateOfRequest(
        const char* path, const std::string& token, const std::string& userId, const std::string& password) const;

    std::atomic<double> m_timeoutInterval { 60 };
};

}
