/*
 * Tests how a device without a login gets an anonymous account, and how a stored login is checked
 * with the server. Registration writes the server's account to the defaults and hands the primary
 * calendar and its schedules to it; the check sends the name and password digest, then refreshes
 * the login, the bound services and the sync engine's configuration. Both work on the same stored
 * login, and the account_init flag set by registration is what keeps the check from sending it. A
 * check that starts during a registration waits for it.
 */
#include "platform/foundation/Log.h"
#include "sync/iPhoneClientConfig.h"
#include "tests/accounts/AccountTestSupport.h"
#include "tests/support/Gate.h"

#include <future>
#include <string_view>

namespace daymark {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* kAutoRegPath = "/account/autoreg.do";
constexpr const char* kCheckPath = "/account/check.do";
// The password in this reply is plain text. What ends up in the defaults is its digest,
// kSecretDigest.
constexpr const char* kRegistration = R"({"state":"ok","username":"anon100","userid":"100","password":"secret",)"
                                      R"("uuid":"U-100","calendarID":7,"calendarName":"我的日历","created":1356055200})";
// MD5 of "secret" and of 31 "a".
constexpr const char* kSecretDigest = "5eb65d433a752f20d1da4eb86c784c8a";
constexpr const char* kShortPasswordDigest = "3b0c5502a844becb781770b432607329";

class RegistrationTest : public test::AccountTest { };

// A name alone is enough to stop the registration, even with no user id or password. The route is
// set all the same, so a request sent by mistake would be answered and leave a user id behind.
TEST_F(RegistrationTest, AStoredNameSendsNothing)
{
    peer.route(kAutoRegPath, test::FakeReply::json(kRegistration));
    store({ { "username", Value("daymark") } });
    account->autoRegister();
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_EQ(stored("userid"), "(none)");
}

// Follows the reply into each place it is written: the defaults, the primary calendar and that
// calendar's schedules.
TEST_F(RegistrationTest, TheServersAccountBecomesTheAnonymousLogin)
{
    peer.route(kAutoRegPath, test::FakeReply::json(kRegistration));
    // Calendar 1 is the default primary one; 2 another calendar.
    run({ "INSERT INTO calendar (id, is_primary, owner_id, uuid, title) VALUES (2, 0, 0, 'other', 'other')",
        "INSERT INTO schedule (id, calendar_id, owner_id, sync_state, uuid) VALUES (1, 1, 0, 'O', 'a'), "
        "(2, 1, 0, NULL, 'b'), (3, 2, 0, 'O', 'c')" });

    account->autoRegister();

    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kAutoRegPath);
    // No name is known yet, so the parameter is sent empty, and for the same reason there is no
    // Authorization header.
    EXPECT_EQ(requests[0].query, "username=");
    EXPECT_EQ(requests[0].header("User-Agent"), "iOSDaymark/test version1");
    EXPECT_FALSE(requests[0].header("Authorization"));

    EXPECT_EQ(stored("username"), "anon100");
    EXPECT_EQ(stored("userid"), "100");
    EXPECT_EQ(stored("password"), kSecretDigest);
    EXPECT_EQ(stored("uuid"), "U-100");
    EXPECT_EQ(stored("calendarName"), "我的日历");
    EXPECT_EQ(defaults().integerForKey("calendarID"), 7);
    EXPECT_EQ(defaults().integerForKey("created"), 1356055200);
    // Marks the login as anonymous, which later makes checkAccount refuse to send it.
    EXPECT_TRUE(defaults().boolForKey("account_init"));
    EXPECT_TRUE(defaults().boolForKey("USER_CHANGED"));

    // The delegate is told from a thread other than the caller's. The wait has to succeed first,
    // because front() needs at least one recorded call.
    ASSERT_TRUE(delegate.waitForCalls(1));
    EXPECT_NE(delegate.threads().front(), std::this_thread::get_id());

    // Joining a NULL in SQL makes the whole string NULL, hence the ifnull. Here the calendar is
    // left without a sync state, while a log-in sets it to "O".
    EXPECT_EQ(query("SELECT uuid || '|' || title || '|' || owner_id || '|' || ifnull(sync_state, 'NULL') "
                    "FROM calendar WHERE is_primary = 1"),
        Lines { "U-100|我的日历|100|NULL" });
    // Schedules 1 and 2 are in the primary calendar and become new ones of user 100, even the one
    // that had no state. Schedule 3 is in calendar 2 and keeps its state and owner.
    EXPECT_EQ(query("SELECT id || ':' || sync_state || ':' || owner_id FROM schedule ORDER BY id"),
        (Lines { "1:N:100", "2:N:100", "3:O:0" }));
}

// Holds the first registration inside its request, so that a second registration and a check are
// certain to overlap with it.
TEST_F(RegistrationTest, RegistrationsAtTheSameTimeMakeOneAccount)
{
    test::Gate held;
    // The handler stops at the gate until it is opened, which keeps the first caller waiting for
    // its reply.
    peer.route(kAutoRegPath, [&](const test::FakeRequest&) {
        held.pass();
        return test::FakeReply::json(kRegistration);
    });
    peer.route(kCheckPath, test::FakeReply::json(R"({"state":"ok"})"));

    std::thread first([&] { account->autoRegister(); });
    // Without this wait the second call could reach the peer first and be the one that is held.
    held.waitEntered();
    // The second returns while the first still waits for its reply.
    auto second = std::async(std::launch::async, [&] { account->autoRegister(); });
    // The gate is still closed at this point, so a second call that waited for the reply would run
    // into the time limit instead of returning.
    ASSERT_EQ(second.wait_for(60s), std::future_status::ready);
    // The check waits for the registration, then finds the anonymous
    // account, which it never sends.
    auto check = std::async(std::launch::async, [&] { return account->checkAccount(); });
    held.open();
    first.join();
    // The check's route would answer "ok", so this word shows that the check stopped by itself at
    // the anonymous account.
    EXPECT_EQ(check.get(), "unknownerror");

    EXPECT_EQ(peer.requestsTo(kAutoRegPath).size(), 1u);
    EXPECT_TRUE(peer.requestsTo(kCheckPath).empty());
    EXPECT_EQ(stored("username"), "anon100");
}

// The first reply says "ok" but lacks the user id and password, the second is a refusal, the third
// is not an object and the last is not JSON. Since no name gets stored, each pass really does ask
// again.
TEST_F(RegistrationTest, AReplyWithoutTheAccountStoresNothing)
{
    for (const char* body : { R"({"state":"ok","username":"anon"})", R"({"state":"fail"})", "[]", "<html>" }) {
        SCOPED_TRACE(body);
        peer.route(kAutoRegPath, test::FakeReply::json(body));
        account->autoRegister();
        EXPECT_EQ(stored("username"), "(none)");
        EXPECT_FALSE(defaults().boolForKey("account_init"));
    }
}

class CheckTest : public test::AccountTest {
protected:
    // Setting the route again replaces the earlier reply, which lets a loop give each case its
    // own.
    void replyToCheck(const std::string& body) { peer.route(kCheckPath, test::FakeReply::json(body)); }
};

// A login is sent when it has a name and a non-empty password and is not marked anonymous. Each
// case breaks one of these conditions, and the server's "ok" must not come back.
TEST_F(CheckTest, TheAnonymousOrMissingLoginIsNeverSent)
{
    replyToCheck(R"({"state":"ok"})");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Value>> values;
    };
    const Case cases[] = {
        { "anonymous", { { "username", Value("anon") }, { "password", Value("x") }, { "account_init", Value(true) } } },
        { "no name", { { "password", Value("0123456789abcdef0123456789abcdef") } } },
        { "no password", { { "username", Value("daymark") } } },
        { "empty password", { { "username", Value("daymark") }, { "password", Value("") } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // store() adds values without removing others, so a flag or name left by an earlier case
        // would hide the reason the current one is meant to test.
        for (const char* key : { "username", "password", "account_init" })
            defaults().removeObjectForKey(key);
        store(c.values);
        EXPECT_EQ(account->checkAccount(), "unknownerror");
    }
    EXPECT_TRUE(peer.requests().empty());
}

// A password of 31 characters is one short of a digest, so it is hashed before sending and the
// digest replaces it in the defaults. One of 32 characters goes out as it is and is not hashed
// twice. The replacement stays even though the server answers "nouser".
TEST_F(CheckTest, AnOldPlainPasswordIsSentAndKeptAsItsDigest)
{
    replyToCheck(R"({"state":"nouser"})");
    struct Case {
        const char* name;
        std::string password;
        // Null leaves the key out of the defaults and "" stores an empty value. Both send the
        // field with nothing after the "=".
        const char* weiboId;
        std::string sentPassword;
        const char* bodyEnd;
    };
    const Case cases[] = {
        { "31 characters", std::string(31, 'a'), nullptr, kShortPasswordDigest, "&weiboId=" },
        { "a digest", "0123456789abcdef0123456789abcdef", "", "0123456789abcdef0123456789abcdef", "&weiboId=" },
        { "with Weibo", "0123456789abcdef0123456789abcdef", "w 1&x", "0123456789abcdef0123456789abcdef",
            "&weiboId=w%201%26x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        defaults().removeObjectForKey("weibo_id");
        store({ { "username", Value("daymark") }, { "password", Value(c.password) } });
        if (c.weiboId)
            store({ { "weibo_id", Value(c.weiboId) } });
        EXPECT_EQ(account->checkAccount(), "nouser");
        auto requests = peer.requestsTo(kCheckPath);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].form()["username"], "daymark");
        EXPECT_EQ(requests[0].form()["password"], c.sentPassword);
        // Compares the raw body, since form() would hide the encoding: in "w 1&x" the space
        // becomes %20 and the "&" becomes %26. It also fixes weiboId as the last field.
        EXPECT_TRUE(std::string_view(requests[0].body).ends_with(c.bodyEnd)) << requests[0].body;
        EXPECT_EQ(stored("password"), c.sentPassword);
    }
}

// An empty or null name keeps the stored one, and a real name replaces it. A service that the
// reply leaves out or gives as empty loses its stored keys.
TEST_F(CheckTest, AnOkReplyRefreshesTheLoginAndTheBoundServices)
{
    struct Case {
        const char* name;
        const char* reply;
        const char* username;
        // True means that the flag is still absent after the check, so the reply did not touch it;
        // false means that a new name wrote it.
        bool accountInit;
    };
    const Case cases[] = {
        { "empty name", R"({"state":"ok","userid":"6","currentUserName":"","weibo":""})", "daymark", true },
        { "null name", R"({"state":"ok","userid":"6","currentUserName":null,"qqweibo":""})", "daymark", true },
        { "new name", R"({"state":"ok","userid":"6","currentUserName":"renamed"})", "renamed", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the name and user id 5, so the change to 6 can be seen in every pass and not
        // just the first.
        signIn();
        // A check never sees the anonymous account; the flag only shows
        // whether the reply's name cleared it.
        defaults().removeObjectForKey("account_init");
        store({ { "qq_id", Value("q") }, { "qq_nickname", Value("n") }, { "qq_bind", Value("b") },
            { "qq_state", Value("ok") }, { "weibo_id", Value("w") }, { "weibo_state", Value("ok") },
            { "google", Value("me@example.org") }, { "google_state", Value("ok") } });
        replyToCheck(c.reply);
        EXPECT_EQ(account->checkAccount(), "ok");
        EXPECT_EQ(stored("username"), c.username);
        EXPECT_EQ(defaults().objectForKey("account_init").isMissing(), c.accountInit);
        EXPECT_EQ(stored("userid"), "6");
        for (const char* key : { "qq_id", "qq_nickname", "qq_bind", "qq_state", "weibo_id", "weibo_state" })
            EXPECT_TRUE(defaults().objectForKey(key).isMissing()) << key;
        // Google differs from the other services: its key stays and holds an empty string.
        // Comparing the value itself tells that from a removed key.
        EXPECT_EQ(defaults().objectForKey("google"), Value(""));
        EXPECT_EQ(stored("google_state"), "nousergoogle");
    }
    // The sync engine got the login as it now stands.
    EXPECT_EQ(getClientConfig().getAccessConfig().getUsername(), "6");
    // The engine's user name is the user id, even after the account was renamed. Its password is
    // the stored digest, which these replies do not change.
    EXPECT_EQ(getClientConfig().getAccessConfig().getPassword(), "0123456789abcdef0123456789abcdef");
}

// Numbers are stored as text, so user id 6 becomes "6" and baiduBind 3 becomes "3". Baidu has an
// empty id but also a name and a bind value, and counts as bound; in the test above a lone empty
// "weibo" removed that service.
TEST_F(CheckTest, BoundServicesAreStoredByTheirReplyKeys)
{
    signIn();
    replyToCheck(R"({"state":"ok","userid":6,"currentPassword":"fedcba9876543210fedcba9876543210",)"
                 R"("weibo":"w1","weiboScreenName":"微博名","weiboToken":"wt","weiboTokenSecret":"ws",)"
                 R"("baidu":"","baiduName":"百度","baiduBind":3,"qh360":"h1","qh360Name":"h","qh360Bind":"hb",)"
                 R"("qqweibo":"q1","qqweiboName":"qn","qqweiboBind":"qb","google":"g@example.org"})");
    EXPECT_EQ(account->checkAccount(), "ok");
    const std::vector<std::pair<const char*, const char*>> expected {
        { "userid", "6" }, { "password", "fedcba9876543210fedcba9876543210" }, { "weibo_id", "w1" },
        { "weibo_nickname", "微博名" }, { "weibo_token", "wt" }, { "weibo_token_secret", "ws" },
        { "weibo_state", "ok" }, { "baidu_id", "" }, { "baidu_nickname", "百度" }, { "baidu_bind", "3" },
        { "baidu_state", "ok" }, { "qihu360_id", "h1" }, { "qihu360_nickname", "h" }, { "qihu360_bind", "hb" },
        { "qihu360_state", "ok" }, { "qq_id", "q1" }, { "qq_nickname", "qn" }, { "qq_bind", "qb" },
        { "qq_state", "ok" }, { "google", "g@example.org" }, { "google_state", "ok" },
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(stored(key), value) << key;
}

// Replies that cannot be read are logged as exceptions, while readable ones with another word are
// not. Some give user id 9 before the bad field, so the whole reply has to be read before any of
// it is stored. "wrongpass" is passed on, but "busy" becomes "unknownerror".
TEST_F(CheckTest, AnUnusableReplyIsAnUnknownErrorThatStoresNothing)
{
    LogCapture log;
    struct Case {
        const char* name;
        const char* body;
        bool logged;
        const char* result;
    };
    const Case cases[] = {
        { "name of the wrong type", R"({"state":"ok","currentUserName":5})", true, "unknownerror" },
        { "calendar of the wrong type", R"({"state":"ok","userid":"9","calendarName":["x"]})", true, "unknownerror" },
        { "service of the wrong type", R"({"state":"ok","userid":"9","weibo":{"id":1}})", true, "unknownerror" },
        { "not an object", R"(["ok"])", true, "unknownerror" },
        { "not JSON", "<html>busy</html>", true, "unknownerror" },
        { "another word", R"({"state":"busy","userid":"9"})", false, "unknownerror" },
        { "wrong password", R"({"state":"wrongpass","userid":"9"})", false, "wrongpass" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One capture serves the whole loop, so the lines of the previous case have to go before
        // the next is judged.
        log.clear();
        signIn();
        replyToCheck(c.body);
        EXPECT_EQ(account->checkAccount(), c.result);
        EXPECT_EQ(log.contains("Check account exception: "), c.logged);
        EXPECT_EQ(stored("username"), "daymark");
        EXPECT_EQ(stored("userid"), "5");
        // An accepted check without a Google account would have written "nousergoogle", so an
        // absent key shows that the services were not touched either.
        EXPECT_EQ(stored("google_state"), "(none)");
    }
    // Rules out just the rejected id, because this test does not set what the configuration held
    // before.
    EXPECT_NE(getClientConfig().getAccessConfig().getUsername(), "9");
}

// changeAccount reports a broken connection with a word of its own; the check gives the same
// "unknownerror" as for an unreadable reply, and the login stays.
TEST_F(CheckTest, NoReplyIsAnUnknownError)
{
    signIn();
    peer.route(kCheckPath, test::FakeReply::dropped());
    EXPECT_EQ(account->checkAccount(), "unknownerror");
    EXPECT_EQ(stored("userid"), "5");
}

}
}
