/*
 * Runs the remote calendar calls against a local fake server and checks both what goes over the
 * wire and what the delegate hears. A shared table pairs each call with the method, path, query
 * and form it must produce. The fixture gives the fake a canned JSON answer per path and points
 * the web host at it before a test body runs. A test starts a call, runs the main loop until the
 * delegate has heard the end, and then reads the requests the fake recorded. The login comes from
 * the user defaults, so each test sets it before calling.
 */
#include "accounts/RemoteCalendarManager.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace daymark {
namespace {

// Real time allowed for a local exchange; only a broken transport nears it.
constexpr double kPatience = test::kHangGuard;

// Counts the endings instead of keeping flags, so a callback that comes twice shows as 2 and fails
// an expectation of 1.
class Recorder : public NSURLConnectionDelegate {
public:
    // A response may come in several pieces, so each one is added to what is already there.
    void connection(NSURLConnection&, const Bytes& data) override { body.append(data.begin(), data.end()); }
    void connectionDidFinishLoading(NSURLConnection&) override { ++finished; }
    void connection(NSURLConnection&, const NSError& error) override
    {
        ++failed;
        errorDomain = error.domain();
    }
    // True after success or failure alike. Were failures left out, finish would wait out the whole
    // of kPatience on each failing call.
    bool ended() const { return finished + failed > 0; }

    int finished { 0 };
    int failed { 0 };
    // Stays empty unless the failure callback came.
    std::string errorDomain;
    std::string body;
};

using Call = std::function<std::shared_ptr<NSURLConnection>(NSURLConnectionDelegate*)>;

// One call and the request it must lead to. The query and form are kept decoded, so a comparison
// does not depend on field order or escaping, and an empty map demands that no field was sent
// there.
struct Operation {
    const char* name;
    Call call;
    const char* method;
    const char* path;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> form;
};

std::vector<Operation> operations()
{
    return {
        { "weibo friends", [](auto* d) { return RemoteCalendarManager::getWeiboFriendList(d); }, "GET",
            "/weibo/friends.do", {}, {} },
        { "create", [](auto* d) { return RemoteCalendarManager::createCalendar("家", "CC3333", "[]", d); }, "POST",
            "/main/calendarManager-m/create.do", {}, { { "name", "家" }, { "color", "CC3333" }, { "share", "[]" } } },
        { "save",
            [](auto* d) {
                // The three lists differ, so mixing up updatePower, addShare and deleShare would
                // fail the form comparison.
                return RemoteCalendarManager::updateCalendar(7, "家", "00C8AB", "[1]", "[2]", "[3]", d);
            },
            "POST", "/main/calendarManager-m/save.do", {},
            { { "calendarId", "7" }, { "name", "家" }, { "color", "00C8AB" }, { "updatePower", "[1]" },
                { "addShare", "[2]" }, { "deleShare", "[3]" } } },
        { "delete", [](auto* d) { return RemoteCalendarManager::removeCalendar(12, d); }, "GET",
            "/main/calendarManager-m/delete.do", { { "calendarId", "12" } }, {} },
        { "revoke", [](auto* d) { return RemoteCalendarManager::revokeCalendar(-5, d); }, "GET",
            "/main/calendarManager-m/revoke.do", { { "calendarId", "-5" } }, {} },
        { "get", [](auto* d) { return RemoteCalendarManager::getCalendar("U-1", d); }, "GET",
            "/main/calendarManager-m/get.do", { { "uuid", "U-1" } }, {} },
        { "search", [](auto* d) { return RemoteCalendarManager::checkUser("a+b@c.cn", d); }, "GET",
            "/account/search.do", { { "key", "a+b@c.cn" } }, {} },
    };
}

// Decodes the query for a comparison by value: "calendarId=12" becomes { calendarId: 12 }. A query
// that cannot be decoded gives an empty map, and of a repeated name the last value stays.
std::map<std::string, std::string> queryOf(const test::FakeRequest& request)
{
    std::map<std::string, std::string> out;
    if (auto fields = FormEncoding::decode(request.query)) {
        for (auto& [name, value] : *fields)
            out[name] = value;
    }
    return out;
}

class RemoteCalendarManagerTest : public test::WorldTest {
protected:
    RemoteCalendarManagerTest()
    {
        // The fixture is built on the thread that later runs the test body, which is also where
        // finish runs this loop.
        RunLoop::main().becomeMainThread();
        peer.route("/weibo/friends.do", test::FakeReply::json(R"({"state":"ok","users":[]})"));
        for (const char* path : { "create.do", "save.do", "delete.do", "revoke.do", "get.do" })
            peer.route(std::string("/main/calendarManager-m/") + path, test::FakeReply::json(R"({"state":"ok"})"));
        peer.route("/account/search.do", test::FakeReply::json(R"({"state":"ok"})"));
        // The routes are set before the peer starts answering, and its host is read for the
        // override only after the start.
        peer.start();
        m_host = std::make_unique<test::ScopedServerHost>(ServerHosts::web, peer.host());
    }

    // Stores the digest of the password, not the password itself. The same digest is what the
    // Authorization header must carry.
    static void logIn()
    {
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("5"), "userid");
        defaults.setObject(Value(md5Hex("secret")), "password");
    }

    // Runs the loop until the recorder heard the end, then until idle, so
    // that a second callback would be heard too.
    static void finish(Recorder& recorder)
    {
        // The result is not looked at here. If the time runs out, both counts are still zero and
        // the caller's own expectations report it.
        RunLoop::main().runUntil([&] { return recorder.ended(); }, kPatience);
        RunLoop::main().runUntilIdle();
    }

    // The one request that reached the fake with a call.
    test::FakeRequest sent(const Call& call)
    {
        // Requests of earlier calls would otherwise be counted with this one.
        peer.clearRequests();
        Recorder recorder;
        // The recorder is declared before the connection and so destroyed after it, which keeps
        // the raw delegate pointer valid for as long as the connection is held here.
        auto connection = call(&recorder);
        finish(recorder);
        EXPECT_EQ(recorder.finished, 1);
        auto received = peer.requests();
        EXPECT_EQ(received.size(), 1u);
        // A failed EXPECT does not stop the function, so an empty list must not reach front().
        return received.empty() ? test::FakeRequest {} : received.front();
    }

    test::FakePeer peer;

private:
    // Declared after the peer, so the host override ends before the peer it points to is
    // destroyed.
    std::unique_ptr<test::ScopedServerHost> m_host;
};

TEST_F(RemoteCalendarManagerTest, WithoutAUserIdNothingIsSentAndTheDelegateHearsOneFailure)
{
    // An absent value means the key is missing from the defaults, while "" means it is there but
    // empty. Both user id cases must fail like the missing password.
    struct Login {
        const char* name;
        std::optional<const char*> userId;
        std::optional<const char*> password;
    };
    const Login logins[] = {
        { "empty user id", "", "digest" },
        { "no user id", std::nullopt, "digest" },
        { "no password", "5", std::nullopt },
    };
    for (const auto& login : logins) {
        auto& defaults = NSUserDefaults::standardUserDefaults();
        // Without this, the "digest" stored by the second login would still be there for the
        // third, whose "5" would then make a complete login.
        defaults.removeObjectForKey("userid");
        defaults.removeObjectForKey("password");
        if (login.userId)
            defaults.setObject(Value(*login.userId), "userid");
        if (login.password)
            defaults.setObject(Value(*login.password), "password");
        for (const auto& op : operations()) {
            SCOPED_TRACE(std::string(login.name) + ", " + op.name);
            Recorder recorder;
            auto connection = op.call(&recorder);
            // A connection comes back even though nothing will be sent. The failure reaches the
            // delegate later, through the loop.
            ASSERT_TRUE(connection);
            // Nothing is told before the caller has returned to the loop.
            EXPECT_FALSE(recorder.ended());
            finish(recorder);
            EXPECT_EQ(recorder.failed, 1);
            EXPECT_EQ(recorder.finished, 0);
            EXPECT_EQ(recorder.errorDomain, RemoteCalendarManager::kErrorDomain);
        }
    }
    // The fake's list is not cleared in this test, so a single request from any login and
    // operation fails it.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(RemoteCalendarManagerTest, EachOperationSendsItsRequestWithExactlyTheLoginHeaders)
{
    logIn();
    // Basic credentials are the base64 form of "user:password", here "5:" followed by the digest.
    const std::string authorization = "Basic " + base64Encode("5:" + md5Hex("secret"));
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.name);
        peer.clearRequests();
        Recorder recorder;
        auto connection = op.call(&recorder);
        ASSERT_TRUE(connection);
        const bool post = std::string(op.method) == "POST";

        std::set<std::string> names;
        // Read from the request the application built, so headers the transport adds on its own do
        // not count.
        for (const auto& [name, value] : connection->originalRequest().allHTTPHeaderFields())
            names.insert(name);
        // The sets must be equal, so an extra header fails just as a missing one does.
        std::set<std::string> expected { "User-Agent", "Authorization" };
        // The form type goes out under the name the server has always seen.
        const char* contentType = "content-type";
        if (post)
            expected.insert(contentType);
        EXPECT_EQ(names, expected);

        finish(recorder);
        EXPECT_EQ(recorder.finished, 1);
        auto received = peer.requests();
        ASSERT_EQ(received.size(), 1u);
        const auto& request = received.front();
        EXPECT_EQ(request.method, op.method);
        EXPECT_EQ(request.path, op.path);
        EXPECT_EQ(request.header("User-Agent"), ServerRequest::standardUserAgent());
        EXPECT_EQ(request.header("Authorization"), authorization);
        EXPECT_EQ(queryOf(request), op.query);
        EXPECT_EQ(request.form(), op.form);
        // Looked up here in the usual capitals, though the request was built with the lower-case
        // name.
        if (post)
            EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        else
            EXPECT_FALSE(request.header("Content-Type"));
    }
}

TEST_F(RemoteCalendarManagerTest, IdsAndTextsReachTheServerAsGiven)
{
    logIn();
    struct Case {
        const char* name;
        Call call;
        // Compared as raw text, unlike queryOf, so the exact spelling of a negative id matters. An
        // empty text means the request has no query.
        const char* queryText;
        std::map<std::string, std::string> form;
    };
    // The name 工作&b=c holds the characters that separate form fields. Sent unescaped it would
    // decode as name 工作 and a further field b with the value c, and the form comparison would
    // fail.
    const Case cases[] = {
        { "delete of 12", [](auto* d) { return RemoteCalendarManager::removeCalendar(12, d); }, "calendarId=12", {} },
        { "delete of -5", [](auto* d) { return RemoteCalendarManager::removeCalendar(-5, d); }, "calendarId=-5", {} },
        { "revoke of -5", [](auto* d) { return RemoteCalendarManager::revokeCalendar(-5, d); }, "calendarId=-5", {} },
        { "new calendar without members",
            [](auto* d) { return RemoteCalendarManager::createCalendar("家", "00C8AB", "[]", d); }, "",
            { { "name", "家" }, { "color", "00C8AB" }, { "share", "[]" } } },
        { "name with form characters",
            [](auto* d) { return RemoteCalendarManager::createCalendar("工作&b=c", "00C8AB", "[]", d); }, "",
            { { "name", "工作&b=c" }, { "color", "00C8AB" }, { "share", "[]" } } },
        { "unchanged save",
            [](auto* d) { return RemoteCalendarManager::updateCalendar(3, "工作&b=c", "00C8AB", "[]", "[]", "[]", d); },
            "",
            { { "calendarId", "3" }, { "name", "工作&b=c" }, { "color", "00C8AB" }, { "updatePower", "[]" },
                { "addShare", "[]" }, { "deleShare", "[]" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = sent(c.call);
        EXPECT_EQ(request.query, c.queryText);
        EXPECT_EQ(request.form(), c.form);
    }
}

}
}
