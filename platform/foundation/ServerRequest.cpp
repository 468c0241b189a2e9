/*
 * Builds an HTTP request piece by piece, sends it and turns the outcome into one ServerReply. The
 * setters return the request itself, so a caller chains them and ends with send(), which passes
 * the connection's three results to replyFrom(). The decoding there uses only its arguments, so it
 * needs no request object. The stored login is read from the user defaults at the time of the
 * call; a header already set does not follow a later change of login.
 */
#include "platform/foundation/ServerRequest.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"

namespace daymark {

namespace {

std::string packageText(std::string_view key)
{
    return NSBundle::mainBundle().objectForInfoDictionaryKey(key).stringValue();
}

}

// The domain is compared too, since a code has a meaning only within its domain: a transport error
// may also be numbered 1.
bool ServerReply::isNotJson() const
{
    return error && error->domain() == ServerReplyErrorDomain && error->code() == ServerReplyNotJson;
}

std::string ServerReply::state() const
{
    // A "state" that is not text counts as none: {"state": 1} gives an empty string, so isOk() is
    // false.
    const Value& state = json["state"];
    return state.isText() ? *state.text() : std::string();
}

std::string ServerRequest::userAgent(std::string_view channel, std::string_view version)
{
    return "iOSDaymark/" + std::string(channel) + " version" + std::string(version);
}

std::string ServerRequest::appStoreUserAgent(std::string_view version)
{
    return userAgent("App Store", version);
}

std::string ServerRequest::pluginDataUserAgent(std::string_view platform, std::string_view version)
{
    return "iOS/" + std::string(platform) + " version" + std::string(version);
}

std::string ServerRequest::channel()
{
    return packageText("channel");
}

std::string ServerRequest::bundleVersion()
{
    return packageText("CFBundleVersion");
}

std::string ServerRequest::standardUserAgent()
{
    return userAgent(channel(), bundleVersion());
}

// The user id must hold no colon, because Basic authorization splits the decoded text at the first
// one. For example "7" and "ab" join to "7:ab" and give "Basic NzphYg==".
std::string ServerRequest::basicAuthorization(std::string_view userId, std::string_view passwordDigest)
{
    return "Basic " + base64Encode(std::string(userId) + ":" + std::string(passwordDigest));
}

std::optional<std::string> ServerRequest::storedAuthorization()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    auto userId = defaults.stringForKey("userid");
    auto digest = defaults.stringForKey("password");
    // Without the tests for empty text, two empty values would still produce a header, "Basic
    // Og==", the encoding of a lone colon.
    if (!userId || userId->empty() || !digest || digest->empty())
        return std::nullopt;
    return basicAuthorization(*userId, *digest);
}

bool ServerRequest::addressHoldsStoredPassword(std::string_view url)
{
    auto digest = NSUserDefaults::standardUserDefaults().stringForKey("password");
    // An empty digest must be ruled out before the search, as find() locates an empty text at
    // position 0 of every address.
    return digest && !digest->empty() && url.find(*digest) != std::string_view::npos;
}

ServerRequest::ServerRequest(std::string_view url, std::string method)
    : m_request(NSMutableURLRequest::requestWithURL(
          NSURL::URLWithString(url), NSURLRequestReloadIgnoringLocalCacheData, NSURLRequest::defaultTimeoutInterval))
{
    m_request.setHTTPMethod(std::move(method));
}

ServerRequest& ServerRequest::setUserAgent(std::string value)
{
    m_request.setValue(std::move(value), "User-Agent");
    return *this;
}

ServerRequest& ServerRequest::setAuthorization(std::string value)
{
    m_request.setValue(std::move(value), "Authorization");
    return *this;
}

ServerRequest& ServerRequest::authorizeWithStoredLogin()
{
    if (auto authorization = storedAuthorization())
        setAuthorization(std::move(*authorization));
    return *this;
}

ServerRequest& ServerRequest::setHeader(std::string name, std::string value)
{
    m_request.setValue(std::move(value), name);
    return *this;
}

ServerRequest& ServerRequest::setFormBody(const FormEncoding& form, bool withContentType)
{
    // Passing false only skips setting the header; a content type set earlier on the request is
    // not removed here.
    if (withContentType)
        m_request.setValue(FormEncoding::contentType, "content-type");
    m_request.setHTTPBody(form.encoded());
    return *this;
}

ServerRequest& ServerRequest::setHTTPMethod(std::string method)
{
    m_request.setHTTPMethod(std::move(method));
    return *this;
}

ServerRequest& ServerRequest::setBody(Bytes body)
{
    m_request.setHTTPBody(std::move(body));
    return *this;
}

ServerRequest& ServerRequest::setCredentialsInBody()
{
    m_request.setCredentialsInBody(true);
    return *this;
}

ServerRequest& ServerRequest::setTimeoutInterval(double seconds)
{
    m_request.setTimeoutInterval(seconds);
    return *this;
}

ServerReply ServerRequest::send() const
{
    std::optional<NSHTTPURLResponse> response;
    std::optional<NSError> error;
    std::optional<Bytes> body = NSURLConnection::sendSynchronousRequest(m_request, &response, &error);
    return replyFrom(std::move(body), std::move(response), std::move(error));
}

ServerReply ServerRequest::replyFrom(
    std::optional<Bytes> body, std::optional<NSHTTPURLResponse> response, std::optional<NSError> error)
{
    ServerReply reply;
    reply.response = std::move(response);
    reply.error = std::move(error);
    // A failure keeps the response but drops any body that came with it. A missing body without an
    // error leaves error unset, so callers must not take an empty error for success; isOk() is
    // false then.
    if (reply.error || !body)
        return reply;
    reply.body = std::move(*body);
    // The view points into reply.body, so the body is moved there first and must not change while
    // it is parsed.
    std::string_view text(reinterpret_cast<const char*>(reply.body.data()), reply.body.size());
    // The HTTP status is not consulted: a 500 reply with a JSON body is returned without an error,
    // and its "state" decides.
    if (auto json = Value::fromJson(text)) {
        reply.json = std::move(*json);
        return reply;
    }
    // Proxies and error pages answer with HTML; say what came, not the
    // body itself, which may be long or carry anything.
    std::string reason = "HTTP status " + std::to_string(reply.response ? reply.response->statusCode() : 0) + ", "
        + std::to_string(reply.body.size()) + " bytes";
    if (reply.response) {
        if (auto type = reply.response->valueForHTTPHeaderField("Content-Type"))
            reason += " of " + *type;
    }
    // The reason reads, for example, "HTTP status 502, 310 bytes of text/html"; the status is 0
    // when there was no response. The body stays in the reply beside the error.
    reply.error = NSError(ServerReplyErrorDomain, ServerReplyNotJson, "The server's reply is not JSON.", reason);
    return reply;
}

}
