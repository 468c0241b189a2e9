/*
 * Drives the account manager through logging in, switching and editing accounts and unbinding
 * outside services, with a scripted HTTP peer in place of the server. A test puts an old state
 * into the defaults and databases, sets a route on the peer, makes the call, then compares the
 * returned word, the recorded requests and what is left in storage. Routes have to be set before
 * the call. Tables of cases share one fixture, so each pass restores the state and request list
 * that the pass before it changed.
 */
#include "Library/CalendarLib/AlarmManager.h"
#include "platform/foundation/Log.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/foundation/HttpLimits.h"
#include "tests/accounts/AccountTestSupport.h"
#include "tests/fakes/SilentPeer.h"

#include <algorithm>
#include <optional>
#include <set>

namespace daymark {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kSignUpPath = "/account/signup4clientV2.do";
constexpr const char* kModifyUserPath = "/account/modifyUser.do";
constexpr const char* kModifiableTypePath = "/account/getAccountModifiableType.do";
constexpr const char* kNewDigest = "fedcba9876543210fedcba9876543210";
// A user id beyond 32 bits; secrets that must never reach the log.
constexpr const char* kLogInReply
    = R"({"state":"ok","uuid":"NEW-CAL","userid":"5000000001","calendarID":77,"calendarName":"工作",)"
      R"("color":"#ff0000","weibo":"w9","weiboScreenName":"微博","weiboToken":"tok-SECRET",)"
      R"("weiboTokenSecret":"ts-SECRET","password":"pw-SECRET","currentPassword":"cp-SECRET"})";

// The third argument of changeAccount decides the old data's fate: true deletes it, false hands it
// to the new account. These tests therefore start from fillOldAccount and look at what is left of
// it.
class LogInTest : public test::AccountTest {
protected:
    // The old account 5: its primary calendar 1 and calendar 2; schedules
    // 1 kept (primary), 2 deleted ("D"), 3 kept (owner's, synced), 4 gone
    // (no state), 5 gone (another owner); two notes; three birthdays.
    void fillOldAccount()
    {
        // Stores the name "daymark" and user id 5, which the rows below name as owner and which
        // the failure tests expect to find unchanged.
        signIn();
        // The primary calendar already exists, so it is updated rather than inserted. The five
        // schedules differ in state, owner and calendar so that each reason for keeping or
        // dropping one has its own row.
        run({ "UPDATE calendar SET owner_id = 5, uuid = 'OLD-CAL' WHERE is_primary = 1",
            "INSERT INTO calendar (id, is_primary, owner_id, uuid, title) VALUES (2, 0, 5, 'OLD-2', 'two')",
            "INSERT INTO schedule (id, calendar_id, owner_id, sync_state, uuid, calendar_uuid) VALUES "
            "(1, 1, 5, 'O', 'a', 'OLD-CAL'), (2, 1, 5, 'D', 'b', 'OLD-CAL'), (3, 2, 5, 'U', 'c', 'OLD-2'), "
            "(4, 2, 5, NULL, 'd', 'OLD-2'), (5, 2, 6, 'N', 'e', 'OLD-2')",
            "INSERT INTO note (owner_id, title, sync_state, uuid) VALUES (5, 'one', 'O', 'n1'), "
            "(5, 'two', 'U', 'n2')" });
        // Birthdays sit in a separate database. It is emptied first so that the later counts and
        // lists hold these three rows and nothing else.
        runPlugins({ "DELETE FROM birthday",
            "INSERT INTO birthday (name, owner_id, sync_state) VALUES ('Ann', 5, 'O'), ('Bob', 5, 'D'), "
            "('Cy', 5, 'U')" });
        // One alarm for each schedule id, including the schedules that a log-in drops, so a test
        // can see whether an alarm goes away with its schedule.
        for (std::uint64_t id = 1; id <= 5; ++id) {
            auto notification = std::make_shared<UILocalNotification>();
            // An hour ahead, so that no alarm comes due while the test runs.
            notification->fireDate = NSDate::date().dateByAddingTimeInterval(3600);
            notification->userInfo["nid"] = Value(AlarmManager::alarmNid(id, id));
            LocalNotificationCenter::shared().scheduleLocalNotification(notification);
        }
    }
    // Sorted, so comparisons do not depend on the order in which the centre lists its
    // notifications. One without an nid appears as "(none)" instead of being skipped, which keeps
    // the size a true count.
    Lines notificationNids()
    {
        Lines nids;
        for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications())
            nids.push_back(AlarmManager::nidOfNotification(*notification).value_or("(none)"));
        std::sort(nids.begin(), nids.end());
        return nids;
    }
};

// Asks for the deleting kind of log-in, so the counts show that nothing is removed before the
// server accepts. The reply also carries user id 9, which must not replace the stored 5.
TEST_F(LogInTest, AWrongPasswordChangesNothing)
{
    fillOldAccount();
    peer.route(kSignUpPath, test::FakeReply::json(R"({"state":"wrongpass","userid":"9"})"));
    EXPECT_EQ(account->changeAccount("other", kNewDigest, true), "wrongpass");
    EXPECT_EQ(stored("username"), "daymark");
    EXPECT_EQ(stored("userid"), "5");
    EXPECT_EQ(query("SELECT count(*) FROM schedule"), Lines { "5" });
    EXPECT_EQ(query("SELECT count(*) FROM note"), Lines { "2" });
    EXPECT_EQ(queryPlugins("SELECT count(*) FROM birthday"), Lines { "3" });
    EXPECT_EQ(notificationNids().size(), 5u);
    // The delegate records the thread of each call, so an empty list means it was not told of any
    // change.
    EXPECT_TRUE(delegate.threads().empty());
}

TEST_F(LogInTest, CleanLogInLeavesTheNewAccountsPrimaryCalendarOnly)
{
    fillOldAccount();
    peer.route(kSignUpPath, test::FakeReply::json(kLogInReply));
    // Has to exist before the call, since the checks at the end read the lines logged during it.
    LogCapture log;
    // The name holds "&", "=", a space and a non-ASCII character. Sent without encoding it would
    // split into other form fields, and form() would not give it back whole.
    EXPECT_EQ(account->changeAccount("a&b=c 中", kNewDigest, true), "ok");

    auto requests = peer.requestsTo(kSignUpPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].form()["username"], "a&b=c 中");
    EXPECT_EQ(requests[0].form()["password"], kNewDigest);
    // Exactly the name and the password are sent; an extra field would fail here.
    EXPECT_EQ(requests[0].form().size(), 2u);

    EXPECT_EQ(stored("username"), "a&b=c 中");
    // The digest passed in is what gets stored, not the "password" or "currentPassword" of the
    // reply.
    EXPECT_EQ(stored("password"), kNewDigest);
    // Cut to 32 bits this id would read 705032705, that is 5000000001 less 4294967296.
    EXPECT_EQ(stored("userid"), "5000000001");
    EXPECT_EQ(stored("uuid"), "NEW-CAL");
    EXPECT_EQ(stored("color"), "#ff0000");
    EXPECT_EQ(stored("weibo_token"), "tok-SECRET");
    EXPECT_EQ(stored("weibo_state"), "ok");
    // The reply names a Weibo account but no Google one, so the first state becomes "ok" and the
    // second records that there is none.
    EXPECT_EQ(stored("google_state"), "nousergoogle");
    EXPECT_FALSE(defaults().boolForKey("account_init"));
    // A missing flag would read as false too. This line shows that false was really written.
    EXPECT_FALSE(defaults().objectForKey("account_init").isMissing());

    // Each row becomes one joined string, so comparing the whole list also proves that calendar 2
    // is gone, not just that the primary one was rewritten.
    EXPECT_EQ(query("SELECT is_primary || '|' || uuid || '|' || title || '|' || owner_id || '|' || color || '|' || "
                    "sync_state FROM calendar"),
        Lines { "1|NEW-CAL|工作|5000000001|#ff0000|O" });
    EXPECT_EQ(query("SELECT count(*) FROM schedule"), Lines { "0" });
    EXPECT_EQ(query("SELECT count(*) FROM note"), Lines { "0" });
    EXPECT_EQ(queryPlugins("SELECT count(*) FROM birthday"), Lines { "0" });
    EXPECT_TRUE(notificationNids().empty());
    // The delegate can be called from another thread, so the test waits for the call instead of
    // looking once.
    ASSERT_TRUE(delegate.waitForCalls(1));

    // All four secret values in the reply contain the word SECRET, so a single search covers them.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    // Without this the loop above would also pass on an empty log.
    EXPECT_TRUE(log.contains("NEW-CAL")) << "the reply is logged";
}

// Same start and reply as the clean log-in, but with false as the last argument, so rows worth
// keeping change owner instead of being deleted.
TEST_F(LogInTest, KeepingTheDataHandsItToTheNewAccount)
{
    fillOldAccount();
    peer.route(kSignUpPath, test::FakeReply::json(kLogInReply));
    EXPECT_EQ(account->changeAccount("other", kNewDigest, false), "ok");

    EXPECT_EQ(query("SELECT id || '|' || uuid FROM calendar"), Lines { "1|NEW-CAL" });
    // Schedule 3 moves from calendar 2 to calendar 1, because just the primary calendar survives.
    // Both states, "O" and "U", turn into "N". Schedules 2, 4 and 5 drop out for being deleted,
    // having no state, and belonging to owner 6.
    EXPECT_EQ(query("SELECT id || '|' || calendar_id || '|' || calendar_uuid || '|' || owner_id || '|' || "
                    "sync_state FROM schedule ORDER BY id"),
        (Lines { "1|1|NEW-CAL|5000000001|N", "3|1|NEW-CAL|5000000001|N" }));
    auto uuids = query("SELECT uuid FROM schedule ORDER BY id");
    ASSERT_EQ(uuids.size(), 2u);
    // Kept schedules get new uuids, each its own, while the notes checked below keep "n1" and
    // "n2".
    EXPECT_NE(uuids[0], "a");
    EXPECT_NE(uuids[1], "c");
    EXPECT_NE(uuids[0], uuids[1]);
    EXPECT_EQ(query("SELECT uuid || '|' || owner_id || '|' || sync_state FROM note ORDER BY id"),
        (Lines { "n1|5000000001|N", "n2|5000000001|N" }));
    // Bob was marked "D" and is dropped. The other two become the new owner's with state "N".
    EXPECT_EQ(queryPlugins("SELECT name || '|' || owner_id || '|' || sync_state FROM birthday ORDER BY id"),
        (Lines { "Ann|5000000001|N", "Cy|5000000001|N" }));
    // The schedules that are gone take their alarms with them.
    EXPECT_EQ(notificationNids(), (Lines { AlarmManager::alarmNid(1, 1), AlarmManager::alarmNid(3, 3) }));
    ASSERT_TRUE(delegate.waitForCalls(1));
}

// The state is "ok" and the user id is usable, but calendarName is a number. The whole reply has
// to be read before anything is stored or deleted; otherwise a clean log-in would lose the five
// schedules and then fail.
TEST_F(LogInTest, AnUnusableReplyKeepsTheOldAccount)
{
    fillOldAccount();
    peer.route(kSignUpPath, test::FakeReply::json(R"({"state":"ok","userid":"9","calendarName":7})"));
    EXPECT_EQ(account->changeAccount("other", kNewDigest, true), "unknownerror");
    EXPECT_EQ(stored("username"), "daymark");
    EXPECT_EQ(query("SELECT count(*) FROM schedule"), Lines { "5" });
    EXPECT_TRUE(delegate.threads().empty());
}

// Runs each kind of failure through both changeAccount and editAccount, which must return the same
// word, and then checks the message key that this word maps to.
TEST_F(LogInTest, AReplyThatNeverCameIsToldApartFromOneThatCannotBeRead)
{
    enum class Host { Peer, Refusing, Silent };
    struct Case {
        const char* name;
        // Peer answers from the script; the other two send the request to a host that refuses the
        // connection or accepts it and stays quiet.
        Host host;
        // Empty for the hosts that send no reply, in which case no route is set.
        std::optional<test::FakeReply> reply;
        std::string word;
        const char* message;
    };
    const Case cases[] = {
        { "refused", Host::Refusing, std::nullopt, AccountManager::kNoConnection, "Can not connect to server" },
        { "silent", Host::Silent, std::nullopt, AccountManager::kNoAnswer, "Server did not answer" },
        { "the connection breaks", Host::Peer, test::FakeReply::dropped(), AccountManager::kNoConnection,
            "Can not connect to server" },
        { "not JSON", Host::Peer, test::FakeReply::text("<html>busy</html>", "text/html"), AccountManager::kUnknownError,
            "Unknown error" },
        { "another word", Host::Peer, test::FakeReply::json(R"({"state":"busy"})"), "busy", "Unknown error" },
    };
    // A silent host is given up after a third of a second.
    defaults().setObject(Value(0.3), kHttpTimeoutSecondsKey);
    // Declared outside the loop so that it outlives the pass that uses its address.
    test::SilentPeer silent;
    fillOldAccount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass. Its end undoes the change of host, so the next case reaches the
        // scripted peer again.
        std::optional<test::ScopedServerHost> host;
        if (c.host != Host::Peer)
            host.emplace(ServerHosts::api, c.host == Host::Silent ? silent.host() : test::refusingHost());
        if (c.reply) {
            peer.route(kSignUpPath, *c.reply);
            peer.route(kModifyUserPath, *c.reply);
        }
        // A state word the client does not know, such as "busy", is returned as it came, although
        // its message falls back to "Unknown error".
        EXPECT_EQ(account->changeAccount("other", kNewDigest, true), c.word);
        EXPECT_EQ(account->editAccount("taken", "old", kNewDigest), c.word);
        EXPECT_EQ(AccountManager::failureMessageKey(c.word), std::string(c.message));
        // Nothing of the account changed.
        EXPECT_EQ(stored("username"), "daymark");
        EXPECT_EQ(query("SELECT count(*) FROM schedule"), Lines { "5" });
    }
    EXPECT_TRUE(delegate.threads().empty());
}

// With a name stored, the answer is "ok" without a request. Otherwise one registration is tried
// and its outcome is returned.
TEST_F(LogInTest, EnsuringAnAccountRegistersOnlyWhenNoneIsStored)
{
    struct Case {
        const char* name;
        bool stored;
        test::FakeReply reply;
        std::string result;
        std::size_t requests;
    };
    const Case cases[] = {
        { "one is stored", true, test::FakeReply::json("{}"), "ok", 0 },
        { "registered", false,
            test::FakeReply::json(R"({"state":"ok","username":"anon100","userid":"100","password":"secret",)"
                                  R"("uuid":"U-100","calendarID":7,"calendarName":"我的日历","created":1356055200})"),
            "ok", 1 },
        { "refused by the server", false, test::FakeReply::json(R"({"state":"busy"})"), "busy", 1 },
        { "no reply", false, test::FakeReply::dropped(), AccountManager::kNoConnection, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults carry over from case to case. A name left by an earlier pass would make the
        // next one return "ok" without asking the server.
        for (const char* key : { "username", "userid", "password", "account_init" })
            defaults().removeObjectForKey(key);
        if (c.stored)
            signIn();
        peer.clearRequests();
        peer.route("/account/autoreg.do", c.reply);
        EXPECT_EQ(account->ensureAccount(), c.result);
        EXPECT_EQ(peer.requestsTo("/account/autoreg.do").size(), c.requests);
        // A name is stored exactly when the result is "ok", so after a failure a later call still
        // finds none and tries again.
        EXPECT_EQ(defaults().stringForKey("username").has_value(), c.result == "ok");
    }
}

// An empty new password means that the old one stays: it is sent as an empty field and the stored
// digest is left alone.
TEST_F(LogInTest, EditingTheAccountKeepsItsIdAndMaybeItsPassword)
{
    struct Case {
        const char* name;
        const char* newPassword;
        const char* password;
    };
    const Case cases[] = {
        { "name only", "", "0123456789abcdef0123456789abcdef" },
        { "new password", kNewDigest, kNewDigest },
    };
    // The reply carries a password of its own, and the checks below show that it is not stored.
    peer.route(kModifyUserPath, test::FakeReply::json(R"({"state":"ok","password":"pw-SECRET"})"));
    std::size_t calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        signIn();
        // Set after signing in, so that the check below can see the edit clear it: an account
        // given a name by its user no longer counts as anonymous.
        store({ { "account_init", Value(true) } });
        EXPECT_EQ(account->editAccount("a&b=c 中", "old pass", c.newPassword), "ok");
        auto requests = peer.requestsTo(kModifyUserPath);
        ASSERT_EQ(requests.size(), 1u);
        auto form = requests[0].form();
        EXPECT_EQ(form["userid"], "5");
        EXPECT_EQ(form["username"], "a&b=c 中");
        EXPECT_EQ(form["oldpassword"], "old pass");
        EXPECT_EQ(form["newpassword"], c.newPassword);
        EXPECT_EQ(stored("password"), c.password);
        EXPECT_EQ(stored("username"), "a&b=c 中");
        EXPECT_EQ(stored("userid"), "5");
        EXPECT_FALSE(defaults().boolForKey("account_init"));
        // The calls add up over the cases, so the second pass waits for a total of two.
        EXPECT_TRUE(delegate.waitForCalls(++calls));
    }

    peer.route(kModifyUserPath, test::FakeReply::json(R"({"state":"exist"})"));
    // The cases above left the account renamed, so the name "daymark" is put back before the
    // refusal is tested.
    signIn();
    EXPECT_EQ(account->editAccount("taken", "old", kNewDigest), "exist");
    EXPECT_EQ(stored("username"), "daymark");
}

class BindingTest : public test::AccountTest { };

// "ALL" gives 0 and "Ok" gives 1. Everything else tried here gives 2, including an object without
// a state and a reply that is a bare JSON string.
TEST_F(BindingTest, WhatOfTheAccountMayChange)
{
    struct Case {
        const char* name;
        const char* reply;
        int type;
    };
    const Case cases[] = {
        { "ALL", R"({"state":"ALL"})", 0 },
        { "Ok", R"({"state":"Ok"})", 1 },
        { "none", R"({"state":"none"})", 2 },
        { "no state", R"({"user":"x"})", 2 },
        { "not an object", R"("ok")", 2 },
    };
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        peer.route(kModifiableTypePath, test::FakeReply::json(c.reply));
        EXPECT_EQ(account->getAccountModifiableType(), c.type);
        auto requests = peer.requestsTo(kModifiableTypePath);
        ASSERT_EQ(requests.size(), 1u);
        // The user name of the header is the user id, not the account's name, and its password is
        // the stored digest.
        EXPECT_EQ(requests[0].header("Authorization"),
            AccountManager::encodeAuthForBasicAuth("5", "0123456789abcdef0123456789abcdef"));
    }
    // The requests of the last case are cleared first, so the empty list shows that without a
    // password nothing is sent and the answer is 2.
    peer.clearRequests();
    defaults().removeObjectForKey("password");
    EXPECT_EQ(account->getAccountModifiableType(), 2);
    EXPECT_TRUE(peer.requests().empty());
}

// Two words, "ge" and "nousergoogle", end the stored binding. An error such as "te" or an
// unreadable reply says nothing certain about it, so the binding stays.
TEST_F(BindingTest, GoogleSyncDropsTheBindingTheServerNoLongerHas)
{
    struct Case {
        const char* reply;
        const char* result;
        const char* google;
        const char* googleState;
    };
    const Case cases[] = {
        { R"({"state":"ge"})", "ge", "", "nousergoogle" },
        { R"({"state":"nousergoogle"})", "nousergoogle", "", "nousergoogle" },
        { R"({"state":"te"})", "te", "g@example.org", "ok" },
        { R"({"state":"ok"})", "ok", "g@example.org", "ok" },
        { R"([])", "unknownerror", "g@example.org", "ok" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        peer.clearRequests();
        // The first two cases remove the binding, so each pass stores it anew.
        store({ { "google", Value("g@example.org") }, { "google_state", Value("ok") } });
        peer.route("/syncGoogle.do", test::FakeReply::json(c.reply));
        // The credentials come from the arguments, not from the defaults, as the header checked
        // below shows.
        EXPECT_EQ(account->syncGoogleCalendar("12", "digest"), c.result);
        // A dropped binding leaves an empty string under the key rather than removing the key.
        EXPECT_EQ(stored("google"), c.google);
        EXPECT_EQ(stored("google_state"), c.googleState);
        auto requests = peer.requestsTo("/syncGoogle.do");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("Authorization"), AccountManager::encodeAuthForBasicAuth("12", "digest"));
    }
}

// Takes each service through three steps in order: signed out, refused by the server, accepted.
// Stored keys may go in the last step alone.
TEST_F(BindingTest, UnbindingsNeedTheLoginAndRemoveTheServicesKeys)
{
    struct Case {
        const char* name;
        const char* path;
        // Lets four services with the same signature share the loop. Null stands for Google, which
        // has its own call and its own way of clearing.
        std::string (AccountManager::*unbind)(bool);
        std::vector<const char*> keys;
    };
    const Case cases[] = {
        { "Weibo", "/weibo/unbind.do", &AccountManager::unBindWeibo,
            { "weibo_id", "weibo_nickname", "weibo_token", "weibo_token_secret", "weibo_state" } },
        { "Baidu", "/baidu/m-unbind.do", &AccountManager::unBindBaidu,
            { "baidu_id", "baidu_nickname", "baidu_bind", "baidu_state" } },
        { "Qihu 360", "/qh360/m-unbind.do", &AccountManager::unBindQihu360,
            { "qihu360_id", "qihu360_nickname", "qihu360_bind", "qihu360_state" } },
        { "QQ", "/qt/unbind.do", &AccountManager::unBindQQ, { "qq_id", "qq_nickname", "qq_bind", "qq_state" } },
        { "Google", "/removeGoogleBind.do", nullptr, {} },
    };
    auto unbind = [&](const Case& c) {
        return c.unbind ? ((*account).*c.unbind)(true) : account->unbindGoogleCalendar(false);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : c.keys)
            store({ { key, Value("kept") } });
        // Stored for every service, so the check after a refusal can expect the Google state to be
        // unchanged in each case.
        store({ { "google", Value("g@example.org") }, { "google_state", Value("ok") } });

        // Signed out: no request.
        defaults().removeObjectForKey("userid");
        peer.clearRequests();
        peer.route(c.path, test::FakeReply::json(R"({"state":"ok"})"));
        EXPECT_EQ(unbind(c), "unknownerror");
        EXPECT_TRUE(peer.requests().empty());

        signIn();
        peer.route(c.path, test::FakeReply::json(R"({"state":"fail"})"));
        // Unlike changeAccount, which hands on an unknown word, the unbind calls turn "fail" into
        // "unknownerror".
        EXPECT_EQ(unbind(c), "unknownerror");
        for (const char* key : c.keys)
            EXPECT_EQ(stored(key), "kept") << key;
        EXPECT_EQ(stored("google_state"), "ok");

        peer.route(c.path, test::FakeReply::json(R"({"state":"ok","weiboToken":"tok-SECRET"})"));
        EXPECT_EQ(unbind(c), "ok");
        for (const char* key : c.keys)
            EXPECT_TRUE(defaults().objectForKey(key).isMissing()) << key;
        auto requests = peer.requestsTo(c.path);
        // The signed-out attempt sent nothing, so these two are the refused and the accepted
        // request, and index 1 is the accepted one.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].method, "GET");
        EXPECT_EQ(requests[1].header("Authorization"),
            AccountManager::encodeAuthForBasicAuth("5", "0123456789abcdef0123456789abcdef"));
        // The argument false shows up in the query. Google's keys are reset to an empty name and
        // "nousergoogle" instead of being removed, which is why its list of keys is empty.
        if (!c.unbind) {
            EXPECT_EQ(requests[1].query, "d=false");
            EXPECT_EQ(stored("google"), "");
            EXPECT_EQ(stored("google_state"), "nousergoogle");
        }
    }
}

// Signed out, neither the request nor the flag is made, so the offer stays open. Signed in, the
// flag is set even though the server answers "fail".
TEST_F(BindingTest, TheFollowIsOfferedOnceWhateverTheReply)
{
    peer.route("/qt/follow.do", test::FakeReply::json(R"({"state":"fail"})"));
    AccountManager::followQQDaymark();
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_FALSE(defaults().boolForKey("has_notice_follow_us"));

    signIn();
    AccountManager::followQQDaymark();
    auto requests = peer.requestsTo("/qt/follow.do");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), AccountManager::userAgentOfAppStore());
    EXPECT_TRUE(defaults().boolForKey("has_notice_follow_us"));
}

// One byte "a" is 01100001. Its first six bits are 24, "Y"; the other two, padded with zeros, are
// 16, "Q"; and two "=" fill the group of four. Empty data gives no text at all rather than an
// empty one.
TEST_F(BindingTest, Base64OfTheHeaders)
{
    struct Case {
        Bytes data;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        { {}, std::nullopt },
        { { 'a' }, "YQ==" },
        { { 'a', 'b' }, "YWI=" },
        { { 'a', 'b', 'c' }, "YWJj" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(AccountManager::encodeBase64WithData(c.data), c.text);
    }
    // The encoded text is "5:ab": the first three bytes give "NTph" and the last one "Yg==".
    EXPECT_EQ(AccountManager::encodeAuthForBasicAuth("5", "ab"), "Basic NTphYg==");
    // An empty password counts as no login, so no header is built even though a user id is stored.
    store({ { "userid", Value("5") }, { "password", Value("") } });
    EXPECT_FALSE(AccountManager::authorization());
}

}
}
