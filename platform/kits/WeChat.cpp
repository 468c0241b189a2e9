/*
 * Hands outgoing messages to a configured program by way of an outbox file, and recognises the
 * URLs that come in under the app's own scheme. The static WXApi calls look up the current world's
 * bridge each time, so the service installed there decides how they behave. The handler setting is
 * read again at each call, so a change to it takes effect without a restart.
 */
#include "platform/kits/WeChat.h"

#include "platform/foundation/HttpURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/World.h"
#include "platform/kits/KitFiles.h"

namespace daymark {

namespace {

WeChatBridge& bridge()
{
    return World::current().service<WeChatBridge>();
}

}

WeChatBridge::WeChatBridge(World& world)
    : m_world(&world)
{
}

std::string WeChatBridge::handler() const
{
    // A missing setting becomes an empty string and a blank one trims to it, so both count as not
    // installed.
    return stringByTrimmingWhitespace(NSUserDefaults::standardUserDefaults().stringForKey(handlerKey).value_or(""));
}

bool WeChatBridge::isInstalled() const
{
    return !handler().empty();
}

bool WeChatBridge::supportsApi() const
{
    return isInstalled();
}

std::optional<std::string> WeChatBridge::send(std::string_view kind, bool isText, const std::string& text)
{
    if (!isInstalled())
        return std::nullopt;
    Value message;
    message.set("kind", Value(kind));
    message.set("bText", Value(isText));
    message.set("text", Value(text));
    // The message is written before the launch because the program is given only the file's path;
    // without a path nothing is started.
    auto path = writeOutboxMessage(*m_world, "wechat", message);
    if (path)
        launchProgram({ handler(), *path });
    return path;
}

std::string WeChatBridge::installUrl() const
{
    auto url = NSUserDefaults::standardUserDefaults().stringForKey(installUrlKey);
    // An empty setting counts as unset and gives the default.
    return url && !url->empty() ? *url : defaultInstallUrl;
}

std::optional<std::string> RecordingWeChat::send(std::string_view kind, bool isText, const std::string& text)
{
    if (!isInstalled())
        return std::nullopt;
    // The mutex guards m_sent alone; m_installed is fixed at construction, so it is read before
    // the lock is taken.
    std::lock_guard lock(m_mutex);
    m_sent.push_back({ std::string(kind), isText, text });
    return std::string("recorded");
}

std::vector<RecordingWeChat::Sent> RecordingWeChat::sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

bool WXApi::isWXAppInstalled()
{
    return bridge().isInstalled();
}

bool WXApi::isWXAppSupportApi()
{
    return bridge().supportsApi();
}

bool WXApi::sendReq(const SendMessageToWXReq& request)
{
    return bridge().send("SendMessageToWXReq", request.bText, request.text).has_value();
}

bool WXApi::sendResp(const GetMessageFromWXResp& response)
{
    return bridge().send("GetMessageFromWXResp", response.bText, response.text).has_value();
}

std::string WXApi::getWXAppInstallUrl()
{
    return bridge().installUrl();
}

std::string WXApi::urlScheme()
{
    auto id = NSUserDefaults::standardUserDefaults().stringForKey("wechat_app_id");
    // An id of "AB12" gives "wxab12"; with no id the scheme is just "wx".
    return lowercaseString("wx" + id.value_or(""));
}

bool WXApi::handleOpenURL(std::string_view text, WXApiDelegate* delegate)
{
    auto url = NSURL::URLWithString(text);
    if (!url || url->scheme() != urlScheme())
        return false;
    // Any other host, or a null delegate, still returns true once the scheme matches; only the
    // callback is left out.
    if (url->host() == "getmessage" && delegate)
        delegate->onReq(GetMessageFromWXReq {});
    return true;
}

}
