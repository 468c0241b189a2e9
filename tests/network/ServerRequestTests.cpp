/*
 * Sends requests through ServerRequest, or through NSURLConnection directly, to peers that the
 * tests start themselves, then checks both the reply and what arrived. A typical test sets a
 * route, sends and waits for the answer, and reads the recorded requests. FakePeer answers by path
 * and gives access to form fields and query values, while RawPeer shows the request line and the
 * headers in sequence. Loops over cases clear the recorded requests first, so that a count of one
 * speaks for the current case.
 */
#include "platform/foundation/Encoding.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/HttpGzip.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerRequest.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/RawPeer.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <string>
#include <vector>

namespace daymark {
namespace {

// Copies by length, so zero bytes survive, and turns a body into something that can be compared
// with a literal and printed on failure.
std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class ServerRequestTest : public test::WorldTest {
protected:
    void SetUp() override { m_peer.start(); }

    // Writes the login straight into the user defaults without asking a server. The stored
    // password is its MD5 hex digest, and that digest, not the typed password, goes into the
    // Authorization header.
    static void logIn(const std::string& userId, const std::string& password)
    {
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value(userId), "userid");
        defaults.setObject(Value(md5Hex(password)), "password");
    }

    // Requests pile up here across sends until clearRequests is called. GoogleTest builds a new
    // fixture for each test, so nothing carries over between tests.
    test::FakePeer m_peer;
};

TEST_F(ServerRequestTest, GetAndFormPostCarryTheUserAgentAndBasicAuthorization)
{
    logIn("1001", "secret");
    m_peer.route("/schedule/getComments.do", test::FakeReply::json(R"({"state":"ok","list":[]})"));
    // Basic credentials are the user id, a colon and the password digest, joined first and then
    // base64 encoded as one text.
    const std::string expectedAuthorization = "Basic " + base64Encode("1001:" + md5Hex("secret"));

    struct Case {
        const char* name;
        const char* method;
        bool form;
    };
    const Case cases[] = {
        { "GET", "GET", false },
        { "form POST", "POST", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.clearRequests();
        ServerRequest request(m_peer.url("/schedule/getComments.do?page=1"), c.method);
        request.setUserAgent(ServerRequest::standardUserAgent()).authorizeWithStoredLogin();
        if (c.form)
            request.setFormBody(FormEncoding { { "uuid", "A-1" } });

        ServerReply reply = request.send();

        EXPECT_FALSE(reply.error);
        EXPECT_TRUE(reply.isOk());
        EXPECT_TRUE(reply.json["list"].isArray());
        auto received = m_peer.requests();
        // An assertion rather than an expectation, because the lines below index the first
        // element.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, c.method);
        // The query in the URL is kept for a POST too and stays apart from the form, which holds
        // only uuid.
        EXPECT_EQ(received[0].queryValue("page"), "1");
        EXPECT_EQ(received[0].header("User-Agent"), "iOSDaymark/daymark version0.1.0");
        EXPECT_EQ(received[0].header("Authorization"), expectedAuthorization);
        // Skips the six characters of "Basic " and decodes the rest, which checks the credentials
        // without relying on the encoder that built the expected header.
        auto credentials = base64Decode(received[0].header("Authorization").value_or("").substr(6));
        EXPECT_EQ(credentials, "1001:" + md5Hex("secret"));
        if (c.form) {
            EXPECT_EQ(received[0].header("Content-Type"), "application/x-www-form-urlencoded");
            EXPECT_EQ(received[0].form(), (std::map<std::string, std::string> { { "uuid", "A-1" } }));
        } else {
            EXPECT_EQ(received[0].body, "");
        }
    }
}

TEST_F(ServerRequestTest, NoAuthorizationWithoutAStoredLogin)
{
    m_peer.route("/device/ios/isreg.do", test::FakeReply::json(R"({"state":"ok"})"));
    struct Case {
        const char* name;
        // A null pointer leaves the key out of the defaults, while an empty text is stored as a
        // value. Both must count as no login.
        const char* userId;
        const char* password;
    };
    const Case cases[] = {
        { "logged out", nullptr, nullptr },
        { "no password", "1001", nullptr },
        { "empty user id", "", "digest" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        // Defaults outlast a loop pass, so both keys are removed first; otherwise the user id of
        // the second case could leak into later ones.
        defaults.removeObjectForKey("userid");
        defaults.removeObjectForKey("password");
        if (c.userId)
            defaults.setObject(Value(c.userId), "userid");
        if (c.password)
            defaults.setObject(Value(c.password), "password");
        m_peer.clearRequests();

        EXPECT_FALSE(ServerRequest::storedAuthorization());
        // A missing login does not hold the request back: it is still sent, just without the
        // header.
        ServerRequest(m_peer.url("/device/ios/isreg.do")).authorizeWithStoredLogin().send();

        auto received = m_peer.requests();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_FALSE(received[0].header("Authorization"));
    }
}

TEST_F(ServerRequestTest, FormAndQueryValuesArriveAsTyped)
{
    m_peer.route("/weibo/status.do", test::FakeReply::json(R"({"state":"ok"})"));
    struct Case {
        const char* name;
        std::string value;
    };
    // Each value must come back unchanged after encoding and decoding. Sent raw, the first would
    // split into content=a, b=c and a second img; a raw plus sign would be read as a blank, and
    // the line break must keep both of its characters.
    const Case cases[] = {
        { "separators", "a&b=c&img=forged" },
        { "Chinese text", "春节快乐，恭喜发财" },
        { "everything at once", "元旦 & 春节 = 假期 +100% ?#" },
        { "line break", "第一行\r\n第二行" },
        { "empty", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.clearRequests();
        // The same value travels twice, percent-encoded in the query and form-encoded in the body,
        // so both encoders are checked against one input.
        ServerRequest request(m_peer.url("/weibo/status.do?token=" + percentEncode(c.value)), "POST");
        request.setFormBody(FormEncoding { { "content", c.value }, { "img", "day.png" } });

        EXPECT_TRUE(request.send().isOk());

        auto received = m_peer.requests();
        ASSERT_EQ(received.size(), 1u);
        // Comparing the whole map also proves that no extra field appeared and that an empty value
        // keeps its key.
        EXPECT_EQ(received[0].form(), (std::map<std::string, std::string> { { "content", c.value }, { "img", "day.png" } }));
        EXPECT_EQ(received[0].queryValue("token"), c.value);
    }
}

TEST_F(ServerRequestTest, RequestsWaitSixtySecondsByDefaultAndReportATimeOut)
{
    // This request is only inspected, never sent, so the default of 60 seconds is checked without
    // waiting for it.
    ServerRequest standard(m_peer.url("/q.do"));
    EXPECT_EQ(standard.urlRequest().timeoutInterval(), 60.0);
    EXPECT_EQ(standard.urlRequest().cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);

    test::FakeReply slow = test::FakeReply::json(R"({"state":"ok"})");
    // The delay is a hundred times the 0.2 s limit set below, so the client clearly gives up
    // before the peer answers.
    slow.delay = std::chrono::seconds(20);
    m_peer.route("/q.do", slow);

    ServerReply reply = ServerRequest(m_peer.url("/q.do")).setTimeoutInterval(0.2).send();

    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->domain(), NSURLErrorDomain);
    EXPECT_EQ(reply.error->code(), NSURLErrorTimedOut);
    EXPECT_FALSE(reply.error->localizedDescription().empty());
    // The line that logs it says why, as every other failure's does.
    EXPECT_EQ(reply.error->localizedFailureReason(), "nothing came from the server for 0.2 s");
    EXPECT_FALSE(reply.response);
    EXPECT_FALSE(reply.isOk());
    // A timed out request is not sent again by itself, which matters for calls that change
    // something on the server.
    EXPECT_EQ(m_peer.requestsTo("/q.do").size(), 1u);
}

TEST_F(ServerRequestTest, FailuresAreClearErrors)
{
    // Starting a peer yields a URL with a real port, and stopping it leaves that port without a
    // listener. The URL has to be taken in between.
    test::RawPeer closed;
    closed.start();
    const std::string refusedURL = closed.url("/account/check.do");
    closed.stop();

    struct Case {
        const char* name;
        std::optional<test::FakeReply> reply; // none: nobody listens
        std::string domain;
        int code;
    };
    // Two kinds of failure are told apart by domain: the connection failed, or a reply came that
    // is not JSON. An empty body belongs to the second kind.
    const std::vector<Case> cases = {
        { "dropped connection", test::FakeReply::dropped(), NSURLErrorDomain, NSURLErrorNetworkConnectionLost },
        { "HTML page", test::FakeReply::text("<html>proxy login</html>", "text/html"), ServerReplyErrorDomain,
            ServerReplyNotJson },
        { "empty body", test::FakeReply::text(""), ServerReplyErrorDomain, ServerReplyNotJson },
        { "truncated JSON", test::FakeReply::json(R"({"state":"o)"), ServerReplyErrorDomain, ServerReplyNotJson },
        { "nobody listening", std::nullopt, NSURLErrorDomain, NSURLErrorCannotConnectToHost },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refused address is the default; a case that has a reply swaps in the running peer.
        std::string url = refusedURL;
        if (c.reply) {
            m_peer.route("/account/check.do", *c.reply);
            url = m_peer.url("/account/check.do");
        }

        ServerReply reply = ServerRequest(url).send();

        ASSERT_TRUE(reply.error);
        EXPECT_EQ(reply.error->domain(), c.domain);
        EXPECT_EQ(reply.error->code(), c.code);
        EXPECT_FALSE(reply.error->localizedDescription().empty());
        EXPECT_FALSE(reply.error->localizedFailureReason().empty());
        EXPECT_EQ(reply.isNotJson(), c.domain == ServerReplyErrorDomain);
        EXPECT_FALSE(reply.isOk());
        // No state is salvaged from a broken body: the truncated JSON already holds a state key,
        // yet the result is empty.
        EXPECT_EQ(reply.state(), "");
    }

    m_peer.route("/account/check.do", test::FakeReply::text("<html>busy</html>", "text/html"));
    ServerReply html = ServerRequest(m_peer.url("/account/check.do")).send();
    ASSERT_TRUE(html.isNotJson());
    // The reason names the content type that arrived but does not quote the page, so text from the
    // body stays out of it.
    EXPECT_NE(html.error->localizedFailureReason().find("text/html"), std::string::npos);
    EXPECT_EQ(html.error->localizedFailureReason().find("busy"), std::string::npos);
}

TEST_F(ServerRequestTest, TheStateWordDecidesWhateverTheStatus)
{
    struct Case {
        const char* name;
        test::FakeReply reply;
        std::string state;
    };
    // Any valid JSON counts as a reply without an error, even a refusal such as "wrongpass" or a
    // status of 500. Callers therefore have to look at isOk or state, not only at error. An array
    // or a numeric state gives an empty state word, which is not ok.
    const Case cases[] = {
        { "ok", test::FakeReply::json(R"({"state":"ok"})"), "ok" },
        { "wrong password", test::FakeReply::json(R"({"state":"wrongpass"})"), "wrongpass" },
        { "ok with a server error status", test::FakeReply::json(R"({"state":"ok"})", 500), "ok" },
        { "a JSON array", test::FakeReply::json(R"(["ok"])"), "" },
        { "a state that is no text", test::FakeReply::json(R"({"state":1})"), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.route("/account/login.do", c.reply);
        ServerReply reply = ServerRequest(m_peer.url("/account/login.do"), "POST").send();
        EXPECT_FALSE(reply.error);
        EXPECT_EQ(reply.state(), c.state);
        EXPECT_EQ(reply.isOk(), c.state == "ok");
        ASSERT_TRUE(reply.response);
        // The HTTP status does not affect the outcome but remains readable in the response.
        EXPECT_EQ(reply.response->statusCode(), c.reply.status);
    }
}

TEST_F(ServerRequestTest, GzipBodiesBothWays)
{
    // The long run of one letter compresses well, so packed and unpacked sizes differ clearly; the
    // Chinese text checks that multi-byte characters survive.
    const std::string message = "<SyncML><SyncHdr>同步 " + std::string(4000, 'x') + "</SyncHdr></SyncML>";
    test::FakeReply packed = test::FakeReply::text(message, "application/vnd.syncml+xml");
    packed.gzip = true;
    m_peer.route("/ds", packed);

    // The platform undoes the encoding unless the caller asked for it.
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(m_peer.url("/ds")));
    std::optional<NSHTTPURLResponse> response;
    std::optional<NSError> error;
    auto body = NSURLConnection::sendSynchronousRequest(request, &response, &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(text(*body), message);
    ASSERT_TRUE(response);
    // The body was unpacked on the way, so a length counting packed bytes would not match it; -1
    // says that the length is unknown.
    EXPECT_EQ(response->expectedContentLength(), -1);

    // The sync transport compresses its message and decodes the reply itself.
    request.setHTTPMethod("POST");
    // Setting this header is what asks for the raw encoding: the body now comes back still
    // compressed and the caller has to unpack it.
    request.setValue("gzip", "Accept-Encoding");
    request.setValue("gzip", "Content-Encoding");
    request.setValue("application/vnd.syncml+xml", "Content-Type");
    // The caller packs the body itself, and the Content-Encoding header only labels it.
    request.setHTTPBody(gzipCompress(message));
    body = NSURLConnection::sendSynchronousRequest(request, &response, &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(response->valueForHTTPHeaderField("Content-Encoding"), "gzip");
    // Nothing was unpacked this time, so the announced length is the packed size and equals that
    // of the body.
    EXPECT_EQ(response->expectedContentLength(), static_cast<std::int64_t>(body->size()));
    auto unpacked = gzipDecompress(*body);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(text(*unpacked), message);
    auto received = m_peer.requests();
    ASSERT_EQ(received.size(), 2u);
    // Requests were not cleared after the first exchange, so index 1 is the POST. The peer records
    // the body already unpacked.
    EXPECT_EQ(received[1].body, message);
}

TEST_F(ServerRequestTest, BodiesOfEveryMethodArriveWhole)
{
    m_peer.route("/feedback.do", test::FakeReply::json(R"({"state":"ok"})"));
    // Large enough that the peer cannot count on getting it in a single read, so a body cut short
    // would show.
    const std::string big(300000, 'z');
    struct Case {
        const char* name;
        const char* method;
        std::string body;
    };
    const Case cases[] = {
        { "empty POST", "POST", "" },
        { "large POST", "POST", big },
        { "PUT", "PUT", "a=1" },
        { "DELETE", "DELETE", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.clearRequests();
        // setBody sends bytes as they are, unlike setFormBody, which also brings the form content
        // type.
        auto reply = ServerRequest(m_peer.url("/feedback.do"), c.method).setBody(Bytes(c.body.begin(), c.body.end())).send();
        EXPECT_TRUE(reply.isOk());
        auto received = m_peer.requests();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, c.method);
        EXPECT_EQ(received[0].body, c.body);
        // No form type is made up for a body that was given none.
        EXPECT_FALSE(received[0].header("Content-Type"));
    }
}

TEST_F(ServerRequestTest, HeadersGoOutInTheOrderGiven)
{
    // A raw peer is used because its headers are a list of pairs in order of arrival, with the
    // spelling that was sent.
    test::RawPeer raw;
    raw.setReply(test::RawPeer::okReply(R"({"state":"ok"})"));
    raw.start();

    auto request = NSMutableURLRequest::requestWithURL(
        NSURL::URLWithString(raw.url("/subscribe/listContentByUser3.do")), NSURLRequestReloadIgnoringLocalCacheData, 60);
    request.setHTTPMethod("POST");
    request.setValue("sign-1", "X-Signature");
    request.setValue("iOSDaymark/daymark version0.1.0", "User-Agent");
    request.setValue("Basic MTAwMTpk", "Authorization");
    request.setValue("application/x-www-form-urlencoded", "content-type");
    request.setValue("last", "X-Trailer-Note");
    // Setting a header again keeps its place; line breaks cannot forge one.
    request.setValue("sign-2", "x-signature");
    request.setValue("a\r\nX-Forged: 1", "X-Injected");
    request.setValue("b", "X-Bad\r\nX-Forged");
    request.setHTTPBody(std::string_view("page=1"));
    // Eight values were set and five fields remain: the second signature replaced the first,
    // matched without regard to case, and the two with line breaks in the value or the name were
    // dropped whole.
    EXPECT_EQ(request.allHTTPHeaderFields().size(), 5u);

    std::optional<NSHTTPURLResponse> response;
    std::optional<NSError> error;
    auto body = NSURLConnection::sendSynchronousRequest(request, &response, &error);
    ASSERT_TRUE(body) << (error ? error->localizedDescription() : "");
    EXPECT_EQ(text(*body), R"({"state":"ok"})");

    auto received = raw.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].requestLine, "POST /subscribe/listContentByUser3.do HTTP/1.1");
    EXPECT_EQ(received[0].body, "page=1");
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& header : received[0].headers) {
        // Headers that the connection adds itself are filtered out. The three names that must not
        // arrive are listed as well, so that any of them getting through would break the
        // comparison below.
        const std::vector<std::string> names = { "X-Signature", "User-Agent", "Authorization", "content-type",
            "X-Trailer-Note", "X-Forged", "X-Injected", "X-Bad" };
        if (std::find(names.begin(), names.end(), header.first) != names.end())
            ours.push_back(header);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        { "X-Signature", "sign-2" },
        { "User-Agent", "iOSDaymark/daymark version0.1.0" },
        { "Authorization", "Basic MTAwMTpk" },
        { "content-type", "application/x-www-form-urlencoded" },
        { "X-Trailer-Note", "last" },
    };
    EXPECT_EQ(ours, expected);
}

TEST_F(ServerRequestTest, AnInvalidURLGetsNoResponse)
{
    // The path has a working route, so a bad URL that was quietly repaired and sent would get an
    // answer and be recorded.
    m_peer.route("/a", test::FakeReply::json(R"({"state":"ok"})"));
    const std::string base = m_peer.url("");
    struct Case {
        const char* name;
        std::string text;
        bool parses;
        int code;
    };
    // Bad addresses are caught at two stages. Illegal characters, a broken escape or a port above
    // 65535 fail in parsing; a missing host, a relative path or a foreign scheme parse, and are
    // turned down only when sent.
    const Case cases[] = {
        { "blank in the path", base + "/a b", false, NSURLErrorBadURL },
        { "Chinese in the query", base + "/a?city=北京", false, NSURLErrorBadURL },
        { "broken escape", base + "/a?x=%G1", false, NSURLErrorBadURL },
        { "empty text", "", true, NSURLErrorUnsupportedURL },
        { "port out of range", "http://127.0.0.1:70000/a", false, NSURLErrorBadURL },
        { "no host", "http:///a", true, NSURLErrorBadURL },
        { "relative", "/a", true, NSURLErrorUnsupportedURL },
        { "other scheme", "ftp://127.0.0.1/a", true, NSURLErrorUnsupportedURL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = NSURL::URLWithString(c.text);
        EXPECT_EQ(url.has_value(), c.parses);
        // Filled in beforehand, so that the check below shows a failed send clears an old response
        // instead of leaving it for the caller to mistake for a new one.
        std::optional<NSHTTPURLResponse> response = NSHTTPURLResponse(*NSURL::URLWithString("http://x.invalid/"), 200, {});
        std::optional<NSError> error;

        // The URL may be empty here: the request still accepts it, and the failure surfaces as an
        // error of the send.
        auto body = NSURLConnection::sendSynchronousRequest(NSURLRequest::requestWithURL(url), &response, &error);

        EXPECT_FALSE(body);
        EXPECT_FALSE(response);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_FALSE(error->localizedFailureReason().empty());
    }
    EXPECT_TRUE(m_peer.requests().empty());
}

TEST_F(ServerRequestTest, RedirectsAreFollowedToTheFinalReply)
{
    test::FakeReply moved = test::FakeReply::text("<html>moved</html>", "text/html");
    moved.status = 302;
    // The target is only a path, so it has to be resolved against the URL of the first request.
    moved.headers = { { "Location", "/dl/new.json" } };
    m_peer.route("/dl/old.json", moved);
    m_peer.route("/dl/new.json", test::FakeReply::json(R"({"state":"ok"})"));

    ServerReply reply = ServerRequest(m_peer.url("/dl/old.json")).send();

    EXPECT_TRUE(reply.isOk());
    EXPECT_EQ(text(reply.body), R"({"state":"ok"})");
    ASSERT_TRUE(reply.response);
    EXPECT_EQ(reply.response->statusCode(), 200);
    // URL, status, headers and body must all belong to the last reply. A Location or an HTML
    // content type here would mean that the two replies had been mixed.
    EXPECT_EQ(reply.response->URL().path(), "/dl/new.json");
    EXPECT_EQ(reply.response->valueForHTTPHeaderField("Content-Type"), "application/json");
    EXPECT_FALSE(reply.response->valueForHTTPHeaderField("Location"));
}

}
}
