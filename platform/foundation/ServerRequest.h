#pragma once

#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/HttpError.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// A reply of one of the maker's servers. The body is JSON whose "state"
// decides: "ok" on success, else a short word ("nouser", "wrongpass").
// error holds a transport failure, or says that the body is not JSON.
struct ServerReply {
    std::optional<NSHTTPURLResponse> response;
    Bytes body;
    Value json;
    std::optional<NSError> error;

    bool isNotJson() const;
    // The "state" text of a JSON object; empty for any other reply.
    std::string state() const;
    bool isOk() const { return state() == "ok"; }
};

inline constexpr const char* ServerReplyErrorDomain = "DaymarkServerReply";
enum ServerReplyErrorCode : int {
    ServerReplyNotJson = 1,
};

// The system's way of asking its servers: a 60-second time-out, the local
// cache ignored, the User-Agent and, when logged in, the Basic
// "Authorization" header, a form body whose values are all percent-encoded,
// a JSON reply. The callers build the URL from a host setting
// (ServerHosts) and pick the header forms that their request uses.
class ServerRequest {
public:
    // "iOSDaymark/%@ version%@": distribution channel, bundle version.
    static std::string userAgent(std::string_view channel, std::string_view version);
    // "iOSDaymark/App Store version%@": the change poll's form.
    static std::string appStoreUserAgent(std::string_view version);
    // "iOS/%@ version%@": the plug-in data server's form.
    static std::string pluginDataUserAgent(std::string_view platform, std::string_view version);
    // The package's channel ("channel") and version ("CFBundleVersion").
    static std::string channel();
    static std::string bundleVersion();
    // userAgent(channel(), bundleVersion()).
    static std::string standardUserAgent();

    // "Basic " + Base64 of the UTF-8 text "<user id>:<password digest>";
    // the digest is the MD5 of the password that the defaults keep.
    static std::string basicAuthorization(std::string_view userId, std::string_view passwordDigest);
    // The value for the stored login ("userid", "password" in the user
    // defaults); std::nullopt when either is missing or empty.
    static std::optional<std::string> storedAuthorization();
    // Whether an address holds the stored password digest (pages of the
    // web server take it in the address itself).
    static bool addressHoldsStoredPassword(std::string_view url);

    explicit ServerRequest(std::string_view url, std::string method = "GET");

    // Headers go out in the order they are set.
    ServerRequest& setUserAgent(std::string value);
    ServerRequest& setAuthorization(std::string value);
    // Sets "Authorization" from the stored login; nothing when logged out.
    ServerRequest& authorizeWithStoredLogin();
    ServerRequest& setHeader(std::string name, std::string value);
    // Sends the form as the body, with the form content type unless the
    // request is to carry none.
    ServerRequest& setFormBody(const FormEncoding& form, bool withContentType = true);
    ServerRequest& setBody(Bytes body);
    // The body carries the account's credentials (a log-in form): the
    // request then keeps to https and to its own host (NSURLRequest).
    ServerRequest& setCredentialsInBody();
    ServerRequest& setTimeoutInterval(double seconds);
    ServerRequest& setHTTPMethod(std::string method);

    const NSMutableURLRequest& urlRequest() const { return m_request; }

    // Synchronous: blocks the calling thread until the reply or failure.
    ServerReply send() const;
    // Decodes what a connection returned (also an asynchronous one's
    // collected body).
    static ServerReply replyFrom(
        std::optional<Bytes> body, std::optional<NSHTTPURLResponse> response, std::optional<NSError> error);

private:
    NSMutableURLRequest m_request;
};

}
