/*
 * Sends requests that carry credentials in a header, a body or the address, and checks which
 * redirects and which hosts they may reach. requestCarrying builds and marks a request, fetch
 * sends it synchronously, and two fake peers serving different text under one path show by the
 * body who answered. The fixture starts both peers before a test reads their ports or asks
 * redirectTo for a fresh redirecting route. A last test asks HttpTransfer directly which host
 * names count as this machine and needs no peer.
 */
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/HttpTransfer.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/TestWorld.h"

#include <string>
#include <vector>

namespace daymark {
namespace {

enum class Carries { Nothing, Header, Body, Address };

// A method other than GET gets the log-in body whatever the credentials argument says, which is
// how one request can carry both the header and a body. Body and Address just set a mark on the
// request, so a caller passing Body must also pass a method such as POST for a body to be there.
NSMutableURLRequest requestCarrying(const std::string& url, Carries credentials, const std::string& method = "GET")
{
    NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
    request.setHTTPMethod(method);
    if (method != "GET")
        request.setHTTPBody(std::string_view("username=sam&password=0123456789abcdef"));
    if (credentials == Carries::Header)
        request.setValue("Basic c2FtOjAxMjM0NTY3ODlhYmNkZWY=", "Authorization");
    request.setCredentialsInBody(credentials == Carries::Body);
    request.setCredentialsInAddress(credentials == Carries::Address);
    return request;
}

struct Fetched {
    std::optional<Bytes> body;
    std::optional<NSError> error;
};

Fetched fetch(const NSURLRequest& request)
{
    Fetched fetched;
    std::optional<NSHTTPURLResponse> response;
    fetched.body = NSURLConnection::sendSynchronousRequest(request, &response, &fetched.error);
    return fetched;
}

// A missing body reads as "", just like an empty one, so a test that must tell them apart looks at
// the optional itself.
std::string text(const std::optional<Bytes>& body) { return body ? std::string(body->begin(), body->end()) : ""; }

class CredentialTransportTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        // The same path with different text on each peer: after a redirect the body alone tells
        // which of them answered.
        m_home.route("/final", test::FakeReply::text("home"));
        m_elsewhere.route("/final", test::FakeReply::text("elsewhere"));
        m_home.start();
        m_elsewhere.start();
    }

    // A route of the home peer that redirects to the location.
    std::string redirectTo(const std::string& location, int status = 302)
    {
        // The counter gives each redirect its own path, "/moved1", then "/moved2", so a later case
        // does not replace the route of an earlier one.
        const std::string path = "/moved" + std::to_string(++m_routes);
        test::FakeReply moved = test::FakeReply::text("moved");
        moved.status = status;
        moved.headers = { { "Location", location } };
        m_home.route(path, moved);
        return m_home.url(path);
    }

    test::FakePeer m_home;
    test::FakePeer m_elsewhere;
    int m_routes { 0 };
};

// Credentials in a header or a body stay with the origin they were sent
// to: a 307 would carry the log-in body to whatever host it names.
TEST_F(CredentialTransportTest, ARequestWithCredentialsFollowsNoRedirectToAnotherOrigin)
{
    // The ports are read here, after SetUp has started the peers, and written into the locations
    // below.
    const std::string homePort = std::to_string(m_home.port());
    const std::string otherPort = std::to_string(m_elsewhere.port());
    struct Case {
        std::string name;
        Carries credentials;
        std::string method;
        std::string location;
        int status;
        std::string reached; // "home", "elsewhere" or "" when refused
    };
    // An origin is scheme, host and port together, and each refused GET row differs from the home
    // peer in one of them. "localhost" is refused although it leads to the same machine and port,
    // because the names are compared as written. Credentials in the address alone do not hold a
    // redirect back: the location names a new address.
    const std::vector<Case> cases {
        { "a path on the same server", Carries::Header, "GET", "/final", 302, "home" },
        { "the same origin written out", Carries::Header, "GET", "http://127.0.0.1:" + homePort + "/final", 302,
            "home" },
        { "another port", Carries::Header, "GET", "http://127.0.0.1:" + otherPort + "/final", 302, "" },
        { "another host name", Carries::Header, "GET", "http://localhost:" + homePort + "/final", 302, "" },
        { "another scheme", Carries::Header, "GET", "https://127.0.0.1:" + homePort + "/final", 302, "" },
        { "another host without a scheme", Carries::Header, "GET", "//127.0.0.1:" + otherPort + "/final", 302, "" },
        { "a 307 with a log-in body", Carries::Body, "POST", "http://127.0.0.1:" + otherPort + "/final", 307, "" },
        { "a 307 with the header and a body", Carries::Header, "POST", "http://127.0.0.1:" + otherPort + "/final",
            307, "" },
        { "no credentials", Carries::Nothing, "GET", "http://127.0.0.1:" + otherPort + "/final", 302, "elsewhere" },
        { "credentials only in the address", Carries::Address, "GET", "http://127.0.0.1:" + otherPort + "/final", 302,
            "elsewhere" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both peers live through the whole loop, so the count checked at the end of a case must
        // start from zero.
        m_elsewhere.clearRequests();
        const Fetched fetched = fetch(requestCarrying(redirectTo(c.location, c.status), c.credentials, c.method));
        if (c.reached.empty()) {
            // An ASSERT, because the next lines dereference the error.
            ASSERT_TRUE(fetched.error);
            EXPECT_EQ(fetched.error->code(), NSURLErrorBadServerResponse);
            // The reason is the Location as the server sent it, not resolved: the row without a
            // scheme expects its text to start with "//".
            EXPECT_EQ(fetched.error->localizedFailureReason(), c.location);
            EXPECT_FALSE(fetched.body);
        } else {
            // The streamed reason is evaluated only when the expectation fails, that is when there
            // is an error to dereference.
            EXPECT_FALSE(fetched.error) << fetched.error->localizedFailureReason();
            EXPECT_EQ(text(fetched.body), c.reached);
        }
        EXPECT_EQ(m_elsewhere.requests().size(), c.reached == "elsewhere" ? 1u : 0u) << "nothing else went there";
    }
}

// Credentials never travel in clear over the network: plain http carries
// them only to this machine; nothing is sent to another host.
TEST_F(CredentialTransportTest, CredentialsGoOnlyOverHttpsOrToTheLoopback)
{
    struct Case {
        std::string name;
        std::string url;
        Carries credentials;
        int error; // 0: answered
    };
    // The numeric host lies in a block reserved for documentation, and the refusal must come as a
    // transport security error rather than a failed connection. Names under "invalid" never
    // resolve, so "cannot find host" in the last row shows that a request without credentials got
    // past that check and as far as the name lookup.
    const std::vector<Case> cases {
        { "plain http to the loopback", m_home.url("/final"), Carries::Header, 0 },
        { "plain http to another host, a header", "http://198.51.100.7/final", Carries::Header,
            NSURLErrorAppTransportSecurityRequiresSecureConnection },
        { "plain http to another host, a log-in body", "http://198.51.100.7/final", Carries::Body,
            NSURLErrorAppTransportSecurityRequiresSecureConnection },
        { "plain http to another host, the address", "http://198.51.100.7/final", Carries::Address,
            NSURLErrorAppTransportSecurityRequiresSecureConnection },
        { "no credentials: asked for", "http://pictures.daymark.invalid/a.png", Carries::Nothing,
            NSURLErrorCannotFindHost },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Body needs POST here, or requestCarrying would mark a body that it never attached.
        const Fetched fetched = fetch(requestCarrying(c.url, c.credentials, c.credentials == Carries::Body ? "POST" : "GET"));
        if (c.error == 0) {
            EXPECT_FALSE(fetched.error);
            EXPECT_EQ(text(fetched.body), "home");
        } else {
            ASSERT_TRUE(fetched.error);
            EXPECT_EQ(fetched.error->code(), c.error);
        }
    }
}

TEST(HttpTransferNames, OnlyThisMachineCountsAsTheLoopback)
{
    struct Case {
        const char* host;
        bool loopback;
    };
    // The whole 127 block counts, not just its first address, and a name matches in any letter
    // case and with a trailing dot. A name that merely begins with "localhost" does not, nor do
    // the unspecified address and the empty string.
    const Case cases[] = { { "127.0.0.1", true }, { "127.8.9.10", true }, { "localhost", true },
        { "LocalHost.", true }, { "::1", true }, { "128.0.0.1", false }, { "0.0.0.0", false },
        { "localhost.example.com", false }, { "::2", false }, { "", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(HttpTransfer::isLoopbackHost(c.host), c.loopback);
    }
}

}
}
