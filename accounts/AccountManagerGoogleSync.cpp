#include "accounts/AccountManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"

namespace daymark {

std::string AccountManager::syncGoogleCalendar(const std::string& userId, const std::string& password)
{
    ServerRequest request(ServerHosts::shared().url(ServerHosts::api, "/syncGoogle.do"));
    request.setUserAgent(userAgent()).setAuthorization(encodeAuthForBasicAuth(userId, password)).setTimeoutInterval(60);
    ServerReply reply = request.send();
    // A failed transfer, or a body that is no JSON object, is no reply.
    if (reply.error || !reply.json.isDictionary())
        return "unknownerror";
    std::string state = reply.state();
    if (state == "nousergoogle" || state == "ge") {
        // The server no longer knows the binding: forget it here too.
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value(""), "google");
        defaults.setObject(Value("nousergoogle"), "google_state");
    }
    return state;
}

}
