/*
 * Posts requests about shared schedules to the API server, signed with the login kept in the user
 * defaults. The four static calls go through one helper that hands back an asynchronous
 * connection, or a failing one when there is no login. The method for unlinked shares instead
 * works through a stored list, one blocking request at a time, and writes back what could not be
 * linked.
 */
#include "social/ScheduleCommentManager.h"

#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "social/BasicAuthUtil.h"
#include "sync/BridgeManager.h"
#include "sync/proto/ScheduleMessages.h"

#include <optional>
#include <span>

namespace daymark {

namespace {

// The request for a path on the API server, signed with the stored login;
// none when nobody is signed in.
std::optional<ServerRequest> signedRequest(const char* path, ServerRequest& unsigned_)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    auto userId = static_cast<std::uint64_t>(defaults.objectForKey("userid").longLongValue());
    std::string password = defaults.objectForKey("password").stringValue();
    // Filled in before the login is checked, so that the caller has a request with the URL for its
    // failing connection even when nothing is returned.
    unsigned_ = ServerRequest(ServerHosts::shared().url(ServerHosts::api, path), "POST");
    // Either part missing counts as signed out: an id of 0 or an empty password.
    if (userId == 0 || password.empty())
        return std::nullopt;
    ServerRequest request = unsigned_;
    request.setUserAgent(ServerRequest::standardUserAgent());
    request.setAuthorization(BasicAuthUtil::encodeAuth(userId, password));
    request.setTimeoutInterval(60);
    return request;
}

std::shared_ptr<NSURLConnection> send(const char* path, const FormEncoding* form, NSURLConnectionDelegate* target)
{
    ServerRequest bare("");
    auto request = signedRequest(path, bare);
    if (!request) {
        // The failure goes to the same target, so callers have one path for errors and get a
        // connection object either way.
        return NSURLConnection::initWithFailure(bare.urlRequest(), target,
            NSError(ScheduleCommentManager::kErrorDomain, ScheduleCommentManager::kNotSignedIn, "not signed in"));
    }
    if (form)
        request->setFormBody(*form);
    return NSURLConnection::initWithRequest(request->urlRequest(), target);
}

}

std::shared_ptr<NSURLConnection> ScheduleCommentManager::getComments(
    const std::string& uuid, NSURLConnectionDelegate* target)
{
    FormEncoding form;
    form.add("uuid", uuid);
    return send(kGetCommentsPath, &form, target);
}

std::shared_ptr<NSURLConnection> ScheduleCommentManager::addComment(
    const std::string& uuid, const std::string& comment, NSURLConnectionDelegate* target)
{
    FormEncoding form;
    form.add("comment", comment);
    form.add("uuid", uuid);
    form.add("groupID", "");
    return send(kAddCommentsPath, &form, target);
}

std::shared_ptr<NSURLConnection> ScheduleCommentManager::getShareScheduleWithConatct(
    const std::string& uuid, const std::string& key, NSURLConnectionDelegate* target)
{
    FormEncoding form;
    form.add("key", key);
    form.add("uuid", uuid);
    return send(kShareSchedulePath, &form, target);
}

std::shared_ptr<NSURLConnection> ScheduleCommentManager::clearNotify(NSURLConnectionDelegate* target)
{
    return send(kClearNotifyPath, nullptr, target);
}

void ScheduleCommentManager::linkCachedShareSchedule()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    Value stored = defaults.objectForKey(kUnlinkedKey);
    if (!stored.isArray() || stored.array()->empty())
        return;
    ValueArray left;
    for (const Value& entry : *stored.array()) {
        std::string text = entry.stringValue();
        auto bar = text.find('|');
        // Only a text with exactly one bar is sent: "u1|k1" splits into uuid "u1" and key "k1",
        // while "u1", "u1|k1|x" and entries that are no text are kept unchanged.
        if (!entry.isText() || bar == std::string::npos || text.find('|', bar + 1) != std::string::npos) {
            left.push_back(entry);
            continue;
        }
        ServerRequest bare("");
        auto request = signedRequest(kShareSchedulePath, bare);
        // Stays false when nobody is signed in, no reply comes, the reply is empty or does not
        // parse, or no schedule is made from it; in each of these cases the entry is kept for
        // another attempt.
        bool linked = false;
        if (request) {
            FormEncoding form;
            form.add("key", text.substr(bar + 1));
            form.add("uuid", text.substr(0, bar));
            request->setFormBody(form);
            auto reply = NSURLConnection::sendSynchronousRequest(request->urlRequest(), nullptr, nullptr);
            if (reply && !reply->empty()) {
                auto message = ProtoSchedule::parseFromData(std::span<const std::uint8_t>(reply->data(), reply->size()));
                linked = message && BridgeManager::defaultManager().ProtoScheduleToSchedule(message.value()) != nullptr;
            }
        }
        if (!linked)
            left.push_back(entry);
    }
    if (left.empty())
        defaults.removeObjectForKey(kUnlinkedKey);
    else
        defaults.setObject(Value(std::move(left)), kUnlinkedKey);
    defaults.synchronize();
}

}
