/*
 * Makes two blocking requests to the API host for the stored login: a form POST that shares a
 * text, and a follow request. Both fetch the authorization first and send nothing without it. The
 * share turns the reply's state word into a result code, while the follow only logs it and sets a
 * flag in the user defaults.
 */
#include "feeds/FeedManager.h"

#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"

#include <cctype>

namespace daymark {

namespace {

constexpr const char* kStatusPath = "/weibo/status.do";
constexpr const char* kFollowPath = "/weibo/followDaymark.do";

NSUserDefaults& weiboSettings() { return NSUserDefaults::standardUserDefaults(); }

std::string userAgent()
{
    auto* app = DaymarkAppDelegate::shared();
    return app ? app->getUserAgent() : ServerRequest::standardUserAgent();
}

std::string lowercase(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, so bytes above 127 must pass
    // through unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}

int FeedManager::shareToWeibo(const std::string& text, const std::optional<std::string>& image)
{
    const auto authorization = ServerRequest::storedAuthorization();
    if (!authorization)
        return 4;
    FormEncoding form { { "content", text } };
    // Without a picture the form carries no "img" field at all, not an empty one.
    if (image)
        form.add("img", *image);
    ServerRequest request(ServerHosts::shared().url(ServerHosts::api, kStatusPath), "POST");
    request.setUserAgent(userAgent());
    request.setAuthorization(*authorization);
    request.setFormBody(form);
    const ServerReply reply = request.send();
    if (!reply.json.isDictionary())
        return -1;
    // Makes the comparisons ignore case: "No_Weibo" becomes "no_weibo" and returns 1.
    const std::string state = lowercase(reply.state());
    if (state == "ok")
        return 0;
    if (state == "no_weibo")
        return 1;
    if (state == "token_error")
        return 2;
    if (state == "failed")
        return 3;
    return -1;
}

void FeedManager::followDaymark()
{
    const auto authorization = ServerRequest::storedAuthorization();
    if (!authorization)
        return;
    ServerRequest request(ServerHosts::shared().url(ServerHosts::api, kFollowPath));
    request.setUserAgent(userAgent());
    request.setAuthorization(*authorization);
    const ServerReply reply = request.send();
    if (reply.json.isDictionary())
        NSLog("follow: %@", reply.state());
    // Reached whatever the reply was; only a missing login leaves the flag untouched.
    weiboSettings().setBool(true, "has_notice_follow_us");
    weiboSettings().synchronize();
}

}
