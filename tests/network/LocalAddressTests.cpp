#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/HttpTransfer.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestWorld.h"

#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

TEST(HttpTransferNames, LocalNetworkAddressesAreToldFromPublicOnes)
{
    struct Case {
        const char* address;
        bool local;
    };
    const Case cases[] = {
        { "127.0.0.1", true }, { "127.255.0.9", true }, { "localhost", true }, { "10.0.0.1", true },
        { "10.255.255.255", true }, { "172.16.0.1", true }, { "172.31.255.254", true }, { "192.168.1.1", true },
        { "169.254.169.254", true }, { "0.0.0.0", true }, { "::1", true }, { "[::1]", true }, { "::", true },
        { "fc00::1", true }, { "fdff:1234::5", true }, { "fe80::1", true }, { "febf::1", true }, { "fec0::1", true },
        { "::ffff:127.0.0.1", true }, { "::ffff:10.0.0.1", true }, { "[::ffff:192.168.0.1]", true },
        // Carrier-grade NAT (overlay networks' machines), the protocol
        // assignments, the benchmarking networks, multicast, the reserved
        // range and broadcast: none of them is global unicast.
        { "100.64.0.1", true }, { "100.127.255.254", true }, { "192.0.0.1", true }, { "192.0.0.255", true },
        { "198.18.0.1", true }, { "198.19.255.255", true }, { "224.0.0.1", true }, { "239.255.255.250", true },
        { "240.0.0.1", true }, { "255.255.255.255", true },
        // IPv6 beyond 2000::/3: multicast, the discard prefix, the retired
        // site-local edge and NAT64's local-use prefix.
        { "ff02::1", true }, { "ff0e::1", true }, { "100::1", true }, { "fbff::1", true }, { "64:ff9b:1::808:808", true },
        // The forms that carry an IPv4 address, judged by it: NAT64,
        // 6to4 and Teredo (its server's, then its client's inverted).
        { "64:ff9b::10.0.0.1", true }, { "64:ff9b::7f00:1", true }, { "2002:a00:1::1", true },
        { "2002:c0a8:101::1", true }, { "2001:0:a00:1::1", true }, { "2001:0:4136:e378:8000:63bf:f5ff:fffe", true },
        { "8.8.8.8", false }, { "203.0.113.7", false }, { "172.15.255.255", false }, { "172.32.0.1", false },
        { "192.169.0.1", false }, { "169.253.0.1", false }, { "11.0.0.1", false }, { "128.0.0.1", false },
        { "100.63.255.255", false }, { "100.128.0.1", false }, { "192.0.1.1", false }, { "198.17.255.255", false },
        { "198.20.0.1", false }, { "223.255.255.255", false },
        { "2001:db8::1", false }, { "2606:4700::1111", false }, { "::ffff:8.8.8.8", false },
        { "64:ff9b::8.8.8.8", false }, { "2002:808:808::1", false }, { "2001:0:4136:e378:8000:63bf:3fff:fdd2", false },
        { "example.com", false }, { "10.0.0.1.example.com", false }, { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(HttpTransfer::isLocalNetworkAddress(c.address), c.local);
    }
}

class PublicOnlyRequest : public test::WorldTest {
protected:
    void SetUp() override
    {
        m_peer.route("/x", test::FakeReply::text("local"));
        m_peer.start();
    }

    struct Fetched {
        std::optional<Bytes> body;
        std::optional<NSHTTPURLResponse> response;
        std::optional<NSError> error;
    };
    static Fetched fetch(const std::string& url, bool publicOnly)
    {
        NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
        request.setReachesOnlyPublicAddresses(publicOnly);
        // Refused as the connection opens; were it not, a private address
        // that no one answers would fail at this bound rather than hang.
        request.setTimeoutInterval(5);
        Fetched fetched;
        fetched.body = NSURLConnection::sendSynchronousRequest(request, &fetched.response, &fetched.error);
        return fetched;
    }

    test::FakePeer m_peer;
};

// The address is checked where the connection opens, after the resolver:
// a name or a spelling of the address that a check of the URL's text would
// miss is refused alike, and nothing reaches the server.
TEST_F(PublicOnlyRequest, ReachesNoLocalAddressHoweverItIsNamed)
{
    const std::string port = std::to_string(m_peer.port());
    struct Case {
        std::string url;
        std::string refused; // the address named in the error
    };
    const Case cases[] = {
        { m_peer.url("/x"), "127.0.0.1" },
        { "http://localhost:" + port + "/x", "" },
        { "http://127.1:" + port + "/x", "127.0.0.1" },
        { "http://2130706433:" + port + "/x", "127.0.0.1" },
        { "http://0.0.0.0:" + port + "/x", "0.0.0.0" },
        { "http://[::ffff:127.0.0.1]:" + port + "/x", "::ffff:127.0.0.1" },
        { "http://10.0.0.1/x", "10.0.0.1" },
        { "https://192.168.1.1/x", "192.168.1.1" },
        { "http://169.254.169.254/latest/meta-data/", "169.254.169.254" },
        { "http://100.64.0.1/x", "100.64.0.1" },
        { "http://[64:ff9b::7f00:1]:" + port + "/x", "64:ff9b::7f00:1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Fetched fetched = fetch(c.url, true);
        EXPECT_FALSE(fetched.body);
        ASSERT_TRUE(fetched.error);
        EXPECT_EQ(fetched.error->code(), NSURLErrorCannotConnectToHost);
        if (!c.refused.empty()) {
            EXPECT_EQ(fetched.error->localizedFailureReason(), c.refused);
        }
    }
    EXPECT_TRUE(m_peer.requests().empty());

    // The same address without the restriction is reached, and the reply
    // tells where it came from.
    Fetched fetched = fetch(m_peer.url("/x"), false);
    ASSERT_TRUE(fetched.body) << (fetched.error ? fetched.error->localizedDescription() : "");
    EXPECT_EQ(std::string(fetched.body->begin(), fetched.body->end()), "local");
    ASSERT_TRUE(fetched.response);
    EXPECT_EQ(fetched.response->remoteAddress(), "127.0.0.1");
    EXPECT_EQ(m_peer.requests().size(), 1u);
}

// With a proxy in the environment the request goes through it, as every
// other request does; what it names, and where each redirect points, is
// checked first, and a local address in any spelling (or a name that
// resolves to one here) never reaches the proxy. The public address below
// is only ever asked of the fake proxy, which answers for every host.
TEST_F(PublicOnlyRequest, GoesThroughTheUsersProxyAndHandsItNoLocalAddress)
{
    test::FakePeer proxy;
    proxy.route("http://203.0.113.7/x", test::FakeReply::text("public"));
    test::FakeReply intoTheNetwork;
    intoTheNetwork.status = 302;
    intoTheNetwork.headers = { { "Location", m_peer.url("/x") } };
    proxy.route("http://203.0.113.7/away", intoTheNetwork);
    proxy.start();
    test::ScopedEnvironmentVariable variable("http_proxy", "http://" + proxy.host());
    const std::string port = std::to_string(m_peer.port());

    struct Case {
        std::string url;
        std::optional<std::string> body; // none: refused
        std::vector<std::string> proxied;
    };
    const Case cases[] = {
        { "http://203.0.113.7/x", "public", { "http://203.0.113.7/x" } },
        { "http://203.0.113.7/away", std::nullopt, { "http://203.0.113.7/away" } },
        { m_peer.url("/x"), std::nullopt, {} },
        { "http://localhost:" + port + "/x", std::nullopt, {} },
        { "http://2130706433:" + port + "/x", std::nullopt, {} },
        { "http://[::ffff:127.0.0.1]:" + port + "/x", std::nullopt, {} },
        { "http://10.0.0.1/x", std::nullopt, {} },
        { "http://100.64.0.1/x", std::nullopt, {} },
        { "http://192.168.1.1/x", std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        proxy.clearRequests();
        Fetched fetched = fetch(c.url, true);
        std::vector<std::string> proxied;
        for (const auto& request : proxy.requests())
            proxied.push_back(request.path);
        EXPECT_EQ(proxied, c.proxied);
        if (c.body) {
            ASSERT_TRUE(fetched.body) << (fetched.error ? fetched.error->localizedFailureReason() : "");
            EXPECT_EQ(std::string(fetched.body->begin(), fetched.body->end()), *c.body);
        } else {
            EXPECT_FALSE(fetched.body);
            ASSERT_TRUE(fetched.error);
            EXPECT_EQ(fetched.error->code(), NSURLErrorCannotConnectToHost);
        }
    }
    EXPECT_TRUE(m_peer.requests().empty());
}

}
}
