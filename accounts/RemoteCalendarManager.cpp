/*
 * Turns each shared-calendar operation into one authenticated HTTP request to the web server. The
 * public methods only choose a path and lay out their values, as a form body or as a query string,
 * and start does the rest for all of them. It reads the login from the user defaults, sets the
 * headers and opens the connection, or returns one that fails when there is no login. No state is
 * kept here between calls, so they need no order among themselves.
 */
#include "accounts/RemoteCalendarManager.h"

#include "accounts/AccountManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"

#include <optional>
#include <string>

namespace daymark {

namespace {

struct Login {
    std::string userId;
    std::string password;
};

// "userid" must hold something; "password" must be there, even empty.
std::optional<Login> storedLogin()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    Value userId = defaults.objectForKey("userid");
    Value password = defaults.objectForKey("password");
    if (userId.isNil() || userId.stringValue().empty() || password.isNil())
        return std::nullopt;
    return Login { userId.stringValue(), password.stringValue() };
}

// Falls back to the standard string when there is no app delegate, so the header is set in either
// case.
std::string userAgent()
{
    if (auto* app = DaymarkAppDelegate::shared())
        return app->getUserAgent();
    return ServerRequest::standardUserAgent();
}

// Calendar 7 with kDeletePath gives "/main/calendarManager-m/delete.do?calendarId=7".
std::string withQuery(const char* path, const FormEncoding& query) { return std::string(path) + "?" + query.encoded(); }

// The presence of a body picks the method: a form makes a POST, std::nullopt makes a GET whose
// values must already be in pathAndQuery.
std::shared_ptr<NSURLConnection> start(const std::string& pathAndQuery, const std::optional<FormEncoding>& body,
    NSURLConnectionDelegate* delegate)
{
    ServerRequest request(ServerHosts::shared().url(ServerHosts::web, pathAndQuery), body ? "POST" : "GET");
    // Read anew for each request, so a change of the stored login takes effect with the next call.
    std::optional<Login> login = storedLogin();
    if (!login) {
        return NSURLConnection::initWithFailure(request.urlRequest(), delegate,
            NSError(RemoteCalendarManager::kErrorDomain, RemoteCalendarManager::kNotLoggedIn, "not logged in"));
    }
    request.setUserAgent(userAgent());
    request.setAuthorization(AccountManager::encodeAuthForBasicAuth(login->userId, login->password));
    if (body)
        request.setFormBody(*body);
    return NSURLConnection::initWithRequest(request.urlRequest(), delegate);
}

}

// Sends no values of its own; the login in the headers is all that tells the server whose friends
// are wanted.
std::shared_ptr<NSURLConnection> RemoteCalendarManager::getWeiboFriendList(NSURLConnectionDelegate* delegate)
{
    return start(kWeiboFriendsPath, std::nullopt, delegate);
}

std::shared_ptr<NSURLConnection> RemoteCalendarManager::createCalendar(
    const std::string& name, const std::string& color, const std::string& share, NSURLConnectionDelegate* delegate)
{
    return start(kCreatePath, FormEncoding { { "name", name }, { "color", color }, { "share", share } }, delegate);
}

std::shared_ptr<NSURLConnection> RemoteCalendarManager::updateCalendar(std::int32_t calendarId, const std::string& name,
    const std::string& color, const std::string& updatePower, const std::string& addShare,
    const std::string& deleShare, NSURLConnectionDelegate* delegate)
{
    return start(kSavePath,
        FormEncoding { { "calendarId", std::to_string(calendarId) }, { "name", name }, { "color", color },
            { "updatePower", updatePower }, { "addShare", addShare }, { "deleShare", deleShare } },
        delegate);
}

// The id travels in the query because passing no body is what makes start send a GET.
std::shared_ptr<NSURLConnection> RemoteCalendarManager::removeCalendar(
    std::int32_t calendarId, NSURLConnectionDelegate* delegate)
{
    return start(withQuery(kDeletePath, { { "calendarId", std::to_string(calendarId) } }), std::nullopt, delegate);
}

std::shared_ptr<NSURLConnection> RemoteCalendarManager::revokeCalendar(
    std::int32_t calendarId, NSURLConnectionDelegate* delegate)
{
    return start(withQuery(kRevokePath, { { "calendarId", std::to_string(calendarId) } }), std::nullopt, delegate);
}

// Looks the calendar up by its uuid string, not by the integer id that update, remove and revoke
// take.
std::shared_ptr<NSURLConnection> RemoteCalendarManager::getCalendar(
    const std::string& uuid, NSURLConnectionDelegate* delegate)
{
    return start(withQuery(kGetPath, { { "uuid", uuid } }), std::nullopt, delegate);
}

std::shared_ptr<NSURLConnection> RemoteCalendarManager::checkUser(const std::string& key, NSURLConnectionDelegate* delegate)
{
    return start(withQuery(kSearchPath, { { "key", key } }), std::nullopt, delegate);
}

}
