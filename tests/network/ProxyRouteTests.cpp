#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/HttpLimits.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/FakeProxy.h"
#include "tests/fakes/TlsPeer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestWorld.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace daymark {
namespace {

using Environment = std::vector<std::pair<const char*, std::string>>;

// Sets the proxy variables a case names and removes the others.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const Environment& set)
    {
        for (const char* name :
            { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY" }) {
            std::optional<std::string> value;
            for (const auto& [variable, text] : set) {
                if (std::string(variable) == name)
                    value = text;
            }
            m_variables.push_back(std::make_unique<test::ScopedEnvironmentVariable>(name, value));
        }
    }

private:
    std::vector<std::unique_ptr<test::ScopedEnvironmentVariable>> m_variables;
};

// The proxy is chosen as libcurl would choose it from the environment, and
// every form of proxy it takes is read.
TEST(ProxyChoice, FollowsTheSchemesVariableThenNoProxy)
{
    struct Case {
        const char* name;
        Environment environment;
        std::string url;
        std::optional<std::string> proxy; // empty: the variable is not understood
    };
    const Case cases[] = {
        { "no proxy set", {}, "http://203.0.113.7/", std::nullopt },
        { "only https_proxy, an http address", { { "https_proxy", "http://127.0.0.1:3128" } }, "http://203.0.113.7/",
            std::nullopt },
        { "only https_proxy, an https address", { { "https_proxy", "http://127.0.0.1:3128" } }, "https://203.0.113.7/",
            "http://127.0.0.1:3128" },
        { "HTTPS_PROXY in capitals", { { "HTTPS_PROXY", "127.0.0.1:3128" } }, "https://a.test/",
            "http://127.0.0.1:3128" },
        { "only http_proxy, an https address", { { "http_proxy", "http://127.0.0.1:3128" } }, "https://a.test/",
            std::nullopt },
        { "all_proxy for a scheme without its own",
            { { "http_proxy", "http://127.0.0.1:1" }, { "all_proxy", "socks5h://127.0.0.1:1080" } }, "https://a.test/",
            "socks5h://127.0.0.1:1080" },
        { "the scheme's own before all_proxy",
            { { "http_proxy", "http://127.0.0.1:1" }, { "ALL_PROXY", "socks5h://127.0.0.1:1080" } }, "http://a.test/",
            "http://127.0.0.1:1" },
        { "no_proxy names the host", { { "http_proxy", "127.0.0.1:1" }, { "no_proxy", "b.test, a.test" } },
            "http://A.test/", std::nullopt },
        { "no_proxy names its domain", { { "http_proxy", "127.0.0.1:1" }, { "no_proxy", ".a.test" } },
            "http://www.a.test/", std::nullopt },
        { "a name that only ends alike", { { "http_proxy", "127.0.0.1:1" }, { "no_proxy", "a.test" } },
            "http://ba.test/", "http://127.0.0.1:1" },
        { "NO_PROXY in capitals", { { "http_proxy", "127.0.0.1:1" }, { "NO_PROXY", "a.test" } }, "http://a.test/",
            std::nullopt },
        { "no_proxy everything", { { "all_proxy", "127.0.0.1:1" }, { "no_proxy", "*" } }, "https://a.test/",
            std::nullopt },
        { "no_proxy names an address range", { { "http_proxy", "127.0.0.1:1" }, { "no_proxy", "203.0.113.0/24" } },
            "http://203.0.113.7/", std::nullopt },
        { "an address outside the range", { { "http_proxy", "127.0.0.1:1" }, { "no_proxy", "203.0.113.0/24" } },
            "http://203.0.114.7/", "http://127.0.0.1:1" },
        { "socks4", { { "all_proxy", "socks4://127.0.0.1:9050" } }, "http://a.test/", "socks4://127.0.0.1:9050" },
        { "socks4a", { { "all_proxy", "socks4a://127.0.0.1" } }, "http://a.test/", "socks4a://127.0.0.1:1080" },
        { "socks5", { { "all_proxy", "SOCKS5://proxy.test:1081" } }, "http://a.test/", "socks5://proxy.test:1081" },
        { "socks5h with credentials", { { "all_proxy", "socks5h://user:se%40cret@proxy.test:1080" } }, "http://a.test/",
            "socks5h://proxy.test:1080" },
        { "an https proxy without a port", { { "all_proxy", "https://proxy.test/" } }, "http://a.test/",
            "https://proxy.test:443" },
        { "an http proxy without a port", { { "all_proxy", "http://proxy.test" } }, "http://a.test/",
            "http://proxy.test:1080" },
        { "a bare host and port with credentials", { { "http_proxy", "user:pw@127.0.0.1:3128" } }, "http://a.test/",
            "http://127.0.0.1:3128" },
        { "an IPv6 proxy", { { "http_proxy", "http://[::1]:3128" } }, "http://a.test/", "http://[::1]:3128" },
        { "an IPv6 SOCKS proxy", { { "all_proxy", "socks5://u:p@[2001:db8::1]" } }, "http://a.test/",
            "socks5://[2001:db8::1]:1080" },
        { "an unknown kind", { { "all_proxy", "ftp://127.0.0.1:21" } }, "http://a.test/", "" },
        { "a port out of range", { { "all_proxy", "127.0.0.1:99999" } }, "http://a.test/", "" },
        { "an IPv6 address without brackets", { { "all_proxy", "::1:3128" } }, "http://a.test/", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment(c.environment);
        EXPECT_EQ(HttpTransfer::proxyFor(c.url), c.proxy);
    }
}

// What a request that reaches only public addresses asks of each kind of
// proxy. The fake proxy resolves names itself: "rebinding.test" leads it
// to this machine's server, while here the name first answers a public
// address (the one the proxy leads to the public server). The public
// server's fakes can only be on the loopback, so the public address is
// only ever asked of the proxy, or stands for a loopback port counted as
// public when the request goes straight there.
class PublicOnlyThroughProxy : public test::WorldTest {
protected:
    PublicOnlyThroughProxy()
        : secure("rebinding.test")
    {
        local.route("/x", test::FakeReply::text("local"));
        local.start();
        internet.route("/x", test::FakeReply::text("public"));
        test::FakeReply redirect;
        redirect.status = 302;
        redirect.headers = { { "Location", "http://rebinding.test/x" } };
        internet.route("/away", redirect);
        redirect.headers = { { "Location", "http://silent.test/x" } };
        internet.route("/to-a-silent-name", redirect);
        internet.start();
        HttpTransfer::countLoopbackEndpointAsPublic("127.0.0.1", internet.port());
        secure.route("/x", "public");
        const std::string authority = world().temporaryPath() + "/loopback-ca.pem";
        secure.writeCertificate(authority);
        NSUserDefaults::standardUserDefaults().setObject(Value(authority), kHttpCaFileKey);
        proxy.reach("203.0.113.7", internet.port());
        proxy.reach("203.0.113.8", secure.port());
        proxy.reach("rebinding.test", local.port());
        proxy.reach("127.0.0.1", local.port());
        proxy.reach("proxy-only.test", internet.port());
        // What the proxy would lead to if it were handed these.
        for (const char* host : { "silent.test", "127.0.0.1.", "localhost.", "localhost" })
            proxy.reach(host, local.port());
        proxy.reach("2001:db8::7", internet.port());
        proxy.reach("2001:db8::8", secure.port());
        proxy.start();
    }

    struct Fetched {
        std::optional<std::string> body;
        std::optional<NSError> error;
        std::optional<std::string> hostSent; // the Host the public server saw
    };
    Fetched fetch(const std::string& url)
    {
        internet.clearRequests();
        NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
        request.setReachesOnlyPublicAddresses(true);
        request.setTimeoutInterval(10);
        std::optional<NSHTTPURLResponse> response;
        Fetched fetched;
        if (auto body = NSURLConnection::sendSynchronousRequest(request, &response, &fetched.error))
            fetched.body = std::string(body->begin(), body->end());
        const auto requests = internet.requests();
        if (!requests.empty())
            fetched.hostSent = requests.back().header("Host");
        return fetched;
    }

    test::FakePeer local;
    test::FakePeer internet;
    test::TlsPeer secure;
    test::FakeProxy proxy;
};

TEST_F(PublicOnlyThroughProxy, NoProxyResolvesACheckedNameAgain)
{
    const std::string through = "http://" + proxy.address();
    const std::string socks = "://" + proxy.address();
    const std::string internetPort = std::to_string(internet.port());
    const std::string localPort = std::to_string(local.port());
    struct Case {
        const char* name;
        Environment environment;
        std::vector<std::string> answers; // what "rebinding.test" answers here, in turn
        std::string url;
        std::optional<std::string> body; // none: refused
        std::vector<std::string> asked; // of the proxy
        std::optional<std::string> hostSent;
    };
    const Case cases[] = {
        { "GET through an HTTP proxy", { { "http_proxy", through } }, { "203.0.113.7", "127.0.0.1" },
            "http://rebinding.test/x", "public", { "GET 203.0.113.7:80/x" }, "rebinding.test" },
        { "a public page's redirect through an HTTP proxy", { { "http_proxy", through } },
            { "203.0.113.7", "127.0.0.1" }, "http://203.0.113.7/away", "public",
            { "GET 203.0.113.7:80/away", "GET 203.0.113.7:80/x" }, "rebinding.test" },
        { "CONNECT through an HTTP proxy", { { "https_proxy", through } }, { "203.0.113.8", "127.0.0.1" },
            "https://rebinding.test/x", "public", { "CONNECT 203.0.113.8:443" }, std::nullopt },
        { "socks5h", { { "all_proxy", "socks5h" + socks } }, { "203.0.113.7", "127.0.0.1" }, "http://rebinding.test/x",
            "public", { "SOCKS5 203.0.113.7:80" }, "rebinding.test" },
        { "socks5 with credentials", { { "all_proxy", "socks5://user:pw@" + proxy.address() } },
            { "203.0.113.7", "127.0.0.1" }, "http://rebinding.test/x", "public", { "SOCKS5 203.0.113.7:80" },
            "rebinding.test" },
        { "socks4a", { { "all_proxy", "socks4a" + socks } }, { "203.0.113.7", "127.0.0.1" }, "http://rebinding.test/x",
            "public", { "SOCKS4 203.0.113.7:80" }, "rebinding.test" },
        { "socks4", { { "all_proxy", "socks4" + socks } }, { "203.0.113.7", "127.0.0.1" }, "http://rebinding.test/x",
            "public", { "SOCKS4 203.0.113.7:80" }, "rebinding.test" },
        { "a final dot through socks5", { { "all_proxy", "socks5" + socks } }, { "203.0.113.7", "127.0.0.1" },
            "http://rebinding.test./x", "public", { "SOCKS5 203.0.113.7:80" }, "rebinding.test." },
        { "a name that answers a local address here", { { "all_proxy", "socks5h" + socks } }, { "127.0.0.1" },
            "http://rebinding.test/x", std::nullopt, {}, std::nullopt },
        { "a local address through a proxy", { { "http_proxy", through } }, {}, "http://127.0.0.1:" + localPort + "/x",
            std::nullopt, {}, std::nullopt },
        // Only https_proxy: an http address goes straight to the server,
        // and the proxy's address waives nothing.
        { "https_proxy only, a local address", { { "https_proxy", through } }, {},
            "http://127.0.0.1:" + localPort + "/x", std::nullopt, {}, std::nullopt },
        { "https_proxy only, a public address", { { "https_proxy", through } }, { "127.0.0.1" },
            "http://rebinding.test:" + internetPort + "/x", "public", {}, "rebinding.test:" + internetPort },
        { "no_proxy lists the name, a local answer", { { "http_proxy", through }, { "no_proxy", "rebinding.test" } },
            { "127.0.0.1" }, "http://rebinding.test:" + localPort + "/x", std::nullopt, {}, std::nullopt },
        { "no_proxy lists the name, a public answer", { { "http_proxy", through }, { "no_proxy", "rebinding.test" } },
            { "127.0.0.1" }, "http://rebinding.test:" + internetPort + "/x", "public", {},
            "rebinding.test:" + internetPort },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment(c.environment);
        HttpTransfer::answerLookupsOf("rebinding.test", c.answers);
        proxy.clearAsked();
        Fetched fetched = fetch(c.url);
        EXPECT_EQ(proxy.asked(), c.asked);
        EXPECT_EQ(fetched.body, c.body) << (fetched.error ? fetched.error->localizedFailureReason() : "");
        if (!c.body) {
            ASSERT_TRUE(fetched.error);
            EXPECT_EQ(fetched.error->code(), NSURLErrorCannotConnectToHost);
        }
        EXPECT_EQ(fetched.hostSent, c.hostSent);
    }
    EXPECT_TRUE(local.requests().empty());
    EXPECT_EQ(secure.hits("/x"), 1);
}

// A name that does not resolve here is refused as one that answers a
// local address is, before any proxy is asked: what the proxy would find
// for it is checked by nobody. Only on the setting for networks where just
// the proxy reaches a name server is it left to a proxy that resolves
// names itself; socks5 and socks4, which resolve here, never get it.
TEST_F(PublicOnlyThroughProxy, ANameOnlyTheProxyKnowsIsLeftToItOnlyOnTheSetting)
{
    HttpTransfer::answerLookupsOf("proxy-only.test", {});
    struct Case {
        const char* name;
        Environment environment;
        bool leftToProxies;
        std::vector<std::string> asked; // none: refused
    };
    const std::string through = "http://" + proxy.address();
    const Case cases[] = {
        { "an HTTP proxy", { { "http_proxy", through } }, false, {} },
        { "an HTTP proxy's tunnel", { { "https_proxy", through } }, false, {} },
        { "socks5h", { { "all_proxy", "socks5h://" + proxy.address() } }, false, {} },
        { "socks4a", { { "all_proxy", "socks4a://" + proxy.address() } }, false, {} },
        { "an HTTP proxy, left to it", { { "http_proxy", through } }, true, { "GET proxy-only.test:80/x" } },
        { "socks5h, left to it", { { "all_proxy", "socks5h://" + proxy.address() } }, true,
            { "SOCKS5 proxy-only.test:80" } },
        { "socks4a, left to it", { { "all_proxy", "socks4a://" + proxy.address() } }, true,
            { "SOCKS4 proxy-only.test:80" } },
        { "socks5 resolves here", { { "all_proxy", "socks5://" + proxy.address() } }, true, {} },
        { "socks4 resolves here", { { "all_proxy", "socks4://" + proxy.address() } }, true, {} },
        { "no proxy", {}, true, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment(c.environment);
        NSUserDefaults::standardUserDefaults().setBool(c.leftToProxies, kHttpProxyResolvesUnknownNamesKey);
        proxy.clearAsked();
        const bool secure = std::string(c.name).find("tunnel") != std::string::npos;
        Fetched fetched = fetch(secure ? "https://proxy-only.test/x" : "http://proxy-only.test/x");
        EXPECT_EQ(proxy.asked(), c.asked);
        if (c.asked.empty()) {
            ASSERT_TRUE(fetched.error);
            EXPECT_EQ(fetched.error->code(), NSURLErrorCannotFindHost);
        } else {
            EXPECT_EQ(fetched.body, "public") << (fetched.error ? fetched.error->localizedFailureReason() : "");
        }
    }
}

// A name that answers nothing here and a local address next is never
// handed to any kind of proxy, nor looked up again by libcurl: the first
// answer refuses it, on every path. A final dot changes nothing of what
// a name is.
TEST_F(PublicOnlyThroughProxy, ANameWithoutAnAnswerHereReachesNoProxy)
{
    const std::string through = "http://" + proxy.address();
    const std::string socks = "://" + proxy.address();
    const std::string localPort = std::to_string(local.port());
    struct Case {
        const char* name;
        Environment environment;
        std::string url;
        std::vector<std::string> asked;
        int code;
    };
    const Case cases[] = {
        { "GET through an HTTP proxy", { { "http_proxy", through } }, "http://silent.test/x", {},
            NSURLErrorCannotFindHost },
        { "CONNECT through an HTTP proxy", { { "https_proxy", through } }, "https://silent.test/x", {},
            NSURLErrorCannotFindHost },
        { "socks5h", { { "all_proxy", "socks5h" + socks } }, "http://silent.test/x", {}, NSURLErrorCannotFindHost },
        { "socks5", { { "all_proxy", "socks5" + socks } }, "http://silent.test/x", {}, NSURLErrorCannotFindHost },
        { "socks4a", { { "all_proxy", "socks4a" + socks } }, "http://silent.test/x", {}, NSURLErrorCannotFindHost },
        { "socks4", { { "all_proxy", "socks4" + socks } }, "http://silent.test/x", {}, NSURLErrorCannotFindHost },
        { "a public page's redirect", { { "http_proxy", through } }, "http://203.0.113.7/to-a-silent-name",
            { "GET 203.0.113.7:80/to-a-silent-name" }, NSURLErrorCannotFindHost },
        { "straight to the server", {}, "http://silent.test:" + localPort + "/x", {}, NSURLErrorCannotFindHost },
        { "127.0.0.1. through an HTTP proxy", { { "http_proxy", through } }, "http://127.0.0.1.:" + localPort + "/x",
            {}, NSURLErrorCannotConnectToHost },
        { "127.0.0.1. through socks5h", { { "all_proxy", "socks5h" + socks } }, "http://127.0.0.1.:" + localPort + "/x",
            {}, NSURLErrorCannotConnectToHost },
        { "localhost. through an HTTP proxy", { { "http_proxy", through } }, "http://localhost.:" + localPort + "/x",
            {}, NSURLErrorCannotConnectToHost },
        { "LOCALHOST. through socks4a", { { "all_proxy", "socks4a" + socks } }, "http://LOCALHOST.:" + localPort + "/x",
            {}, NSURLErrorCannotConnectToHost },
        { "localhost. straight", {}, "http://localhost.:" + localPort + "/x", {}, NSURLErrorCannotConnectToHost },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment(c.environment);
        HttpTransfer::answerLookupsOf("silent.test", { "", "127.0.0.1" });
        proxy.clearAsked();
        Fetched fetched = fetch(c.url);
        EXPECT_EQ(proxy.asked(), c.asked);
        ASSERT_TRUE(fetched.error);
        EXPECT_EQ(fetched.error->code(), c.code) << fetched.error->localizedFailureReason();
    }
    EXPECT_TRUE(local.requests().empty());
}

// An IPv6 address, spelled out or a name's answer, is reached where it
// was checked: straight (a fake on ::1 standing for a public address) or
// asked of the proxy as the address itself.
TEST_F(PublicOnlyThroughProxy, AnIPv6AddressLoads)
{
    test::FakePeer internet6;
    internet6.route("/x", test::FakeReply::text("public over IPv6"));
    internet6.startOnIPv6Loopback();
    HttpTransfer::countLoopbackEndpointAsPublic("::1", internet6.port());
    const std::string port6 = std::to_string(internet6.port());
    const std::string socks = "://" + proxy.address();
    struct Case {
        const char* name;
        Environment environment;
        std::string url;
        std::vector<std::string> asked;
        std::string body;
    };
    const Case cases[] = {
        { "straight to the address", {}, "http://[::1]:" + port6 + "/x", {}, "public over IPv6" },
        { "straight to a name that answers it", {}, "http://v6.test:" + port6 + "/x", {}, "public over IPv6" },
        { "GET through an HTTP proxy", { { "http_proxy", "http://" + proxy.address() } }, "http://[2001:db8::7]/x",
            { "GET [2001:db8::7]:80/x" }, "public" },
        { "a name's answer through an HTTP proxy", { { "http_proxy", "http://" + proxy.address() } },
            "http://v6-public.test/x", { "GET [2001:db8::7]:80/x" }, "public" },
        { "socks5", { { "all_proxy", "socks5" + socks } }, "http://[2001:db8::7]/x", { "SOCKS5 [2001:db8::7]:80" },
            "public" },
        { "a name's answer through socks5h", { { "all_proxy", "socks5h" + socks } }, "http://v6-public.test/x",
            { "SOCKS5 [2001:db8::7]:80" }, "public" },
        { "a name's answer through an HTTP proxy's tunnel", { { "https_proxy", "http://" + proxy.address() } },
            "https://rebinding.test/x", { "CONNECT [2001:db8::8]:443" }, "public" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment(c.environment);
        HttpTransfer::answerLookupsOf("v6.test", { "::1", "127.0.0.1" });
        HttpTransfer::answerLookupsOf("v6-public.test", { "2001:db8::7", "127.0.0.1" });
        HttpTransfer::answerLookupsOf("rebinding.test", { "2001:db8::8", "127.0.0.1" });
        proxy.clearAsked();
        Fetched fetched = fetch(c.url);
        EXPECT_EQ(fetched.body, c.body) << (fetched.error ? fetched.error->localizedFailureReason() : "");
        EXPECT_EQ(proxy.asked(), c.asked);
    }
    EXPECT_TRUE(local.requests().empty());
}

// The program's own look-up never outlasts the request: a name server
// that stays silent ends the request at its time-out, and at once when
// the request is cancelled.
TEST_F(PublicOnlyThroughProxy, ALookUpThatNeverAnswersEndsWithTheRequest)
{
    ProxyEnvironment none({});
    HttpTransfer::neverAnswerLookupsOf("hanging.test");
    NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://hanging.test/x"));
    request.setReachesOnlyPublicAddresses(true);
    request.setTimeoutInterval(0.2);
    std::optional<NSHTTPURLResponse> response;
    std::optional<NSError> error;
    EXPECT_FALSE(NSURLConnection::sendSynchronousRequest(request, &response, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSURLErrorTimedOut);

    // Cancelled before the look-up, and while it waits on the silent name.
    request.setTimeoutInterval(60);
    for (const bool duringTheLookUp : { false, true }) {
        SCOPED_TRACE(duringTheLookUp ? "during the look-up" : "before the look-up");
        std::atomic<bool> cancelled { !duringTheLookUp };
        HttpTransfer::neverAnswerLookupsOf("hanging.test", [&cancelled] { cancelled.store(true); });
        auto failure = HttpTransfer::perform(request, {}, &cancelled);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), NSURLErrorCancelled);
    }
}

// Straight to the server the name is looked up once per step: the
// address checked is the one connected to, whatever it answers next.
TEST_F(PublicOnlyThroughProxy, StraightToTheServerTheCheckedAddressIsTheOneReached)
{
    ProxyEnvironment none({});
    const std::string port = std::to_string(internet.port());
    HttpTransfer::answerLookupsOf("rebinding.test", { "127.0.0.1", "10.0.0.1" });
    Fetched first = fetch("http://rebinding.test:" + port + "/x");
    EXPECT_EQ(first.body, "public") << (first.error ? first.error->localizedFailureReason() : "");
    Fetched second = fetch("http://rebinding.test:" + port + "/x");
    ASSERT_TRUE(second.error);
    EXPECT_EQ(second.error->code(), NSURLErrorCannotConnectToHost);
    EXPECT_EQ(second.error->localizedFailureReason(), "10.0.0.1");
}

// A server host somebody set stays reachable where it is (here, on this
// machine), but does not open the network: its redirects reach only the
// public Internet and its own addresses.
TEST_F(PublicOnlyThroughProxy, ANamedServerHostOpensNothingBeyondItself)
{
    ProxyEnvironment none({});
    test::FakePeer other; // another server on this machine, named by no setting
    other.route("/x", test::FakeReply::text("other"));
    other.start();
    const std::string port = std::to_string(local.port());
    const std::vector<std::pair<std::string, std::string>> redirects = {
        { "/to-another-loopback", "http://127.0.0.2:" + port + "/x" },
        { "/to-a-private-address", "http://10.0.0.1/x" },
        { "/to-another-server-here", other.url("/x") },
        { "/to-itself", "/x" },
        { "/to-itself-by-name", "http://localhost:" + port + "/x" },
        { "/to-the-internet", internet.url("/x") },
    };
    for (const auto& [path, location] : redirects) {
        test::FakeReply redirect;
        redirect.status = 302;
        redirect.headers = { { "Location", location } };
        local.route(path, redirect);
    }
    test::ScopedServerHost named(ServerHosts::download, local.host());
    struct Case {
        std::string path;
        std::optional<std::string> body; // none: refused
    };
    const Case cases[] = {
        { "/x", "local" },
        { "/to-another-loopback", std::nullopt },
        { "/to-a-private-address", std::nullopt },
        { "/to-another-server-here", std::nullopt },
        { "/to-itself", "local" },
        { "/to-itself-by-name", "local" },
        { "/to-the-internet", "public" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(local.url(c.path)));
        ServerHosts::shared().limitToPublicBeyondNamedHost(request);
        request.setTimeoutInterval(10);
        std::optional<NSHTTPURLResponse> response;
        std::optional<NSError> error;
        auto body = NSURLConnection::sendSynchronousRequest(request, &response, &error);
        EXPECT_EQ(body ? std::optional<std::string>(std::string(body->begin(), body->end())) : std::nullopt, c.body)
            << (error ? error->localizedFailureReason() : "");
        if (!c.body) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), NSURLErrorCannotConnectToHost);
        }
    }
    EXPECT_TRUE(other.requests().empty());
}

// A server host set without a port names its scheme's port alone, never
// every port of that host.
TEST_F(PublicOnlyThroughProxy, AServerHostSetWithoutAPortOpensOnlyItsSchemesPort)
{
    ProxyEnvironment none({});
    const std::string port = std::to_string(local.port());
    struct Case {
        const char* setting;
        std::string url;
        bool named;
    };
    const Case cases[] = {
        { "http://localhost", "http://localhost:" + port + "/x", false },
        { "localhost", "http://localhost:" + port + "/x", false },
        { "https://localhost", "https://localhost:" + port + "/x", false },
        { "http://localhost", "http://localhost/x", true },
        { "localhost", "https://localhost/x", true },
        { "https://localhost", "https://localhost:443/x", true },
        { "http://localhost:8080", "http://localhost:8080/x", true },
        { "http://localhost:8080", "http://localhost:" + port + "/x", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.url);
        test::ScopedEnvironmentVariable setting(ServerHosts::environmentVariable(ServerHosts::api), c.setting);
        EXPECT_EQ(ServerHosts::shared().namesHostOf(*NSURL::URLWithString(c.url)), c.named);
    }
    // A picture from another port of the host is the public Internet's,
    // and this machine is not on it.
    test::ScopedEnvironmentVariable setting(ServerHosts::environmentVariable(ServerHosts::api), "http://localhost");
    NSMutableURLRequest request
        = NSMutableURLRequest::requestWithURL(NSURL::URLWithString("http://localhost:" + port + "/x"));
    ServerHosts::shared().limitToPublicBeyondNamedHost(request);
    std::optional<NSHTTPURLResponse> response;
    std::optional<NSError> error;
    EXPECT_FALSE(NSURLConnection::sendSynchronousRequest(request, &response, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSURLErrorCannotConnectToHost);
    EXPECT_TRUE(local.requests().empty());
}

}
}
