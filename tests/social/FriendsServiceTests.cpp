/*
 * Checks the friends requests against a local fake web server: a test scripts the peer's reply,
 * makes one call, then compares the result and the request that arrived. The fixture starts the
 * peer, points the web host at it and stores a login in the user defaults before a test body runs.
 * Loops over cases set their route and clear the recorded requests first, so a count of one speaks
 * for the current pass alone. One manager serves a whole test, and its held schedules carry over
 * from case to case unless they are reset. The last test leaves the network and checks two cache
 * files on disk.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "social/FriendsManager.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/Dates.h"
#include "tests/support/TestWorld.h"

#include <functional>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::localTime;

constexpr const char* kUserId = "4200000001";
constexpr const char* kPassword = "0123456789abcdef0123456789abcdef";

// Sets only the id and the shown name; the other fields keep their defaults, so a call under test
// can depend on nothing else from this friend.
std::shared_ptr<Friend> person(std::int64_t id, std::string name = "好友")
{
    auto one = std::make_shared<Friend>();
    one->setFollowingId(id);
    one->setShowName(std::move(name));
    return one;
}

// The friends service against a fake web server, signed in.
class FriendsServiceTest : public test::WorldTest {
protected:
    // Runs after the members below are built, so the manager exists before the login does. It has
    // to read the login when a request is made, and the first test relies on that by changing the
    // defaults under one manager.
    FriendsServiceTest()
    {
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value(kUserId), "userid");
        defaults.setObject(Value(kPassword), "password");
    }

    // Leaves the server id unset; tests that look at the id assign it themselves.
    static Schedule meeting()
    {
        Schedule schedule;
        schedule.title = "周会";
        schedule.startTime = localTime(2012, 5, 3, 9, 30);
        schedule.duration = 3600;
        schedule.uuid = "u-1";
        return schedule;
    }

    test::FakePeer m_peer;
    // Exists for its initializer alone. Members are built in declaration order, so the comma
    // expression starts the peer after it is constructed and before m_web asks for its host;
    // moving this line below m_web would break that.
    bool m_started { (m_peer.start(), true) };
    // Declared after the peer, so it is destroyed before the peer whose host it was given.
    test::ScopedServerHost m_web { ServerHosts::web, m_peer.host() };
    FriendsManager m_manager;
};

TEST_F(FriendsServiceTest, WithoutAStoredLoginNothingIsSentAndEveryOperationFails)
{
    struct Case {
        std::string name;
        // Null means that no key is removed and userId is stored instead; otherwise userId is not
        // used.
        const char* removedKey;
        std::string userId;
    };
    const std::vector<Case> cases {
        { "no user id", "userid", "" },
        { "no password", "password", "" },
        { "an empty user id", nullptr, "" },
    };
    const Friend friendSeven = *person(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        // Both entries are written back first because the case before may have removed one.
        // Without this, the "no password" case would still lack the user id from the first case
        // and would pass for the wrong reason.
        defaults.setObject(Value(kUserId), "userid");
        defaults.setObject(Value(kPassword), "password");
        if (c.removedKey)
            defaults.removeObjectForKey(c.removedKey);
        else
            defaults.setObject(Value(c.userId), "userid");
        // Successful replies are ready for the download and the upload, so a failure there comes
        // from the login and not from the server's answer.
        m_peer.route(FriendsManager::kScheduleAllPath, test::FakeReply::json(R"({"state":"ok","schlist":[]})"));
        m_peer.route(FriendsManager::kScheduleUpdatePath, test::FakeReply::json(R"({"state":"ok"})"));
        m_peer.clearRequests();

        EXPECT_FALSE(m_manager.createRequestWithUrl(m_peer.url("/friend/x.do")));
        EXPECT_FALSE(m_manager.downloadFriendSchedules(friendSeven, localTime(2012, 2, 1)));
        EXPECT_FALSE(m_manager.m_FriendSchedules);
        // The result is dereferenced at once: with nothing downloaded the manager must still give
        // an object, with an empty list, and not null.
        EXPECT_TRUE(m_manager.getExpandFriendSchedule(&friendSeven, getGregorianDate(localTime(2012, 2, 1)))->schlist.empty());
        Schedule schedule = meeting();
        EXPECT_FALSE(m_manager.uploadFriendScheduleToServer(schedule, friendSeven, localTime(2012, 5, 1)));
        EXPECT_FALSE(m_manager.uploadShareFriendSchedule(schedule, { person(7) }));
        EXPECT_FALSE(m_manager.deleteFriendScheduleFromServer(schedule, friendSeven));
        EXPECT_FALSE(m_manager.deleteFriend(friendSeven));
        EXPECT_FALSE(m_manager.ModifyFriendNote(friendSeven, "同事"));
        EXPECT_FALSE(m_manager.downloadSchedule(7, 1));
        // Looks at requests to any path, so it also covers the operations that have no route here.
        EXPECT_TRUE(m_peer.requests().empty());
    }
}

// The schedule starts with server id 5, so 5 afterwards means untouched and 123 means taken from
// the reply. An ok reply without an id still counts as success and leaves the 5 in place.
TEST_F(FriendsServiceTest, TheOneFriendUploadTakesTheServerIdOnlyFromAnOkReply)
{
    struct Case {
        std::string name;
        test::FakeReply reply;
        bool ok;
        std::uint64_t serverId;
    };
    const std::vector<Case> cases {
        { "ok with an id", test::FakeReply::json(R"({"state":"ok","scheduleId":123})"), true, 123 },
        { "ok without an id", test::FakeReply::json(R"({"state":"ok"})"), true, 5 },
        { "a failure with an id", test::FakeReply::json(R"({"state":"fail","scheduleId":123})"), false, 5 },
        { "an object without state", test::FakeReply::json(R"({"scheduleId":123})"), false, 5 },
        { "not JSON", test::FakeReply::text("<html>busy</html>", "text/html"), false, 5 },
        { "an empty body", test::FakeReply::text(""), false, 5 },
        { "a dropped connection", test::FakeReply::dropped(), false, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.route(FriendsManager::kScheduleUpdatePath, c.reply);
        m_peer.clearRequests();
        Schedule schedule = meeting();
        schedule.serverID = 5;
        EXPECT_EQ(m_manager.uploadFriendScheduleToServer(schedule, *person(7), localTime(2012, 5, 1)), c.ok);
        EXPECT_EQ(schedule.serverID, c.serverId);

        auto sent = m_peer.requestsTo(FriendsManager::kScheduleUpdatePath);
        // One request is expected even when the connection is dropped, so a failed upload must not
        // be repeated.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].header("Authorization"), ServerRequest::basicAuthorization(kUserId, kPassword));
        EXPECT_EQ(sent[0].header("User-Agent"), ServerRequest::standardUserAgent());
        EXPECT_EQ(sent[0].header("content-type"), "application/x-www-form-urlencoded");
        auto form = sent[0].form();
        // The date passed as the last argument must not appear as a field of its own.
        EXPECT_EQ(form.size(), 2u);
        EXPECT_EQ(form["friendId"], "7");
        // An unreadable schedule field becomes an empty Value, so it shows up as a wrong title and
        // not as access to a missing optional.
        EXPECT_EQ(Value::fromJson(form["schedule"]).value_or(Value())["schTitle"].stringValue(), "周会");
    }
}

TEST_F(FriendsServiceTest, TheShareSendsTheIdsJoinedThenTheScheduleAsTwoFields)
{
    m_peer.route(FriendsManager::kScheduleUpdatePath, test::FakeReply::json(R"({"state":"ok"})"));
    Schedule schedule = meeting();
    // A title that looks like more fields must stay inside its own.
    schedule.title = "A&friendId=9";
    // In form encoding a bare plus sign reads back as a space, so this text survives only if the
    // plus is escaped along with the spaces and the equals sign.
    schedule.location = "三楼 +1 = 会议室";
    EXPECT_TRUE(m_manager.uploadShareFriendSchedule(schedule, { person(7), person(12) }));

    auto sent = m_peer.requestsTo(FriendsManager::kScheduleUpdatePath);
    ASSERT_EQ(sent.size(), 1u);
    // The order of the fields is checked on the raw body, because the parsed form is only looked
    // up by name.
    const std::string& body = sent[0].body;
    EXPECT_TRUE(body.starts_with("friendIds=")) << body;
    EXPECT_LT(body.find("friendIds="), body.find("&schedule="));
    auto form = sent[0].form();
    // An unescaped title would split at its ampersand and add a friendId field, making three.
    EXPECT_EQ(form.size(), 2u);
    EXPECT_EQ(form["friendIds"], "7,12");
    Value json = Value::fromJson(form["schedule"]).value_or(Value());
    EXPECT_EQ(json["schTitle"].stringValue(), "A&friendId=9");
    EXPECT_EQ(json["location"].stringValue(), "三楼 +1 = 会议室");

    // Same call, refused this time: the result must follow the state in the reply, not merely its
    // arrival.
    m_peer.route(FriendsManager::kScheduleUpdatePath, test::FakeReply::json(R"({"state":"fail"})"));
    EXPECT_FALSE(m_manager.uploadShareFriendSchedule(schedule, { person(7) }));
}

TEST_F(FriendsServiceTest, TheFriendListIsReadInReplyOrderAndTheMatchListStaysEmpty)
{
    // The first entry fills every field that is read below; the second carries only an id and a
    // name, to show what absent fields become.
    m_peer.route(FriendsManager::kFriendListPath,
        test::FakeReply::json(R"([{"channel":3,"created":1356055200000,"following_id":7,"group_id":2,"img":"http://i/7.png",)"
                              R"("modified":1356058800000,"show_name":"Ann","user_id":70,"description":"同事"},)"
                              R"({"following_id":12,"show_name":"ann"}])"));
    m_peer.route(FriendsManager::kMatchListPath, test::FakeReply::json(R"([{"following_id":9,"show_name":"Bob"}])"));

    auto friends = FriendsManager::getFriendList();
    ASSERT_EQ(friends.size(), 2u);
    const Friend& first = *friends[0];
    EXPECT_EQ(first.channel, 3);
    // The reply counts milliseconds and the date counts seconds, so 1356055200000 becomes
    // 1356055200.
    EXPECT_EQ(first.created.timeIntervalSince1970(), 1356055200.0);
    EXPECT_EQ(first.modified.timeIntervalSince1970(), 1356058800.0);
    EXPECT_EQ(first.followingId, 7);
    EXPECT_EQ(first.groupId, 2);
    EXPECT_EQ(first.img, "http://i/7.png");
    EXPECT_EQ(first.showName, "Ann");
    EXPECT_EQ(first.userId, 70);
    EXPECT_EQ(first.description, std::optional<std::string>("同事"));
    const Friend& second = *friends[1];
    // An absent description stays distinct from an empty one, while an absent date becomes the
    // epoch and an absent channel 0.
    EXPECT_EQ(second.description, std::nullopt);
    EXPECT_EQ(second.created.timeIntervalSince1970(), 0.0);
    EXPECT_EQ(second.channel, 0);

    // The reply holds one entry and the request does go out, yet the list returned is empty; the
    // next line proves that the call was made.
    EXPECT_TRUE(FriendsManager::getMatchList().empty());
    EXPECT_EQ(m_peer.requestsTo(FriendsManager::kMatchListPath).size(), 1u);

    // An object where an array is expected gives an empty list.
    m_peer.route(FriendsManager::kFriendListPath, test::FakeReply::json(R"({"rows":[]})"));
    EXPECT_TRUE(FriendsManager::getFriendList().empty());
}

// A case differs from id 7 and "Ann" in at most one of the two values, so a false result can be
// traced to that value.
TEST_F(FriendsServiceTest, AFriendIsTheSameOnlyWithTheSameIdAndExactlyTheSameName)
{
    struct Case {
        std::string name;
        std::int64_t id;
        std::string showName;
        bool same;
    };
    const std::vector<Case> cases {
        { "same id and name", 7, "Ann", true },
        { "names differing in case", 7, "ann", false },
        { "another id", 8, "Ann", false },
    };
    const auto ann = person(7, "Ann");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ann->isSameFriend(*person(c.id, c.showName)), c.same);
    }
}

// Success here means only that some bytes came back, even if they are not JSON. Whether the server
// said ok is kept apart, in the state of the held object.
TEST_F(FriendsServiceTest, TheCalendarDownloadHoldsAnyNonEmptyReply)
{
    struct Case {
        std::string name;
        test::FakeReply reply;
        bool ok;
        // Whether m_FriendSchedules is non-null afterwards; when false, state and schedules below
        // are not looked at.
        bool held;
        bool state;
        std::size_t schedules;
    };
    // A fragment spliced into two of the replies. Its second entry has no start time and must
    // still be counted, hence 2.
    const std::string two = R"("schlist":[{"scheduleId":1,"startTime":1328000000000},{"scheduleId":2}])";
    const std::vector<Case> cases {
        { "ok", test::FakeReply::json(R"({"state":"ok","cid":5,"color":"FF8800",)" + two + "}"), true, true, true, 2 },
        { "another state keeps what it carries", test::FakeReply::json(R"({"state":"busy",)" + two + "}"), true, true,
            false, 2 },
        { "not JSON", test::FakeReply::text("oops"), true, true, false, 0 },
        { "an empty body", test::FakeReply::text(""), false, false, false, 0 },
        { "no reply", test::FakeReply::dropped(), false, false, false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.route(FriendsManager::kScheduleAllPath, c.reply);
        m_peer.clearRequests();
        // An object is put in place first, so finding null afterwards shows that a failed download
        // drops what was held before.
        m_manager.m_FriendSchedules = std::make_shared<FriendSchedules>();
        EXPECT_EQ(m_manager.downloadFriendSchedules(*person(7), localTime(2012, 2, 1)), c.ok);
        ASSERT_EQ(bool(m_manager.m_FriendSchedules), c.held);
        auto sent = m_peer.requestsTo(FriendsManager::kScheduleAllPath);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].queryValue("friendId"), "7");
        if (!c.held)
            continue;
        // No reply carries this id, so it has to come from the friend asked for; it is 7 even for
        // the reply that is not JSON.
        EXPECT_EQ(m_manager.m_FriendSchedules->fid, 7u);
        EXPECT_EQ(m_manager.m_FriendSchedules->state, c.state);
        EXPECT_EQ(m_manager.m_FriendSchedules->fsList.size(), c.schedules);
    }
}

TEST_F(FriendsServiceTest, TheOtherRequestsUseTheirPathsAndTheReplyCheck)
{
    struct Case {
        std::string name;
        const char* path;
        std::function<bool(FriendsManager&)> call;
        std::vector<std::pair<std::string, std::string>> query;
        // Doubles as the choice of method: an empty form means that a GET is expected, otherwise a
        // POST.
        std::vector<std::pair<std::string, std::string>> form;
    };
    Schedule schedule = meeting();
    // Too large for 32 bits: cut to that width it would go out as 410065409, and the query check
    // would catch it.
    schedule.serverID = 9000000001ULL;
    const std::vector<Case> cases {
        { "schedule deletion", FriendsManager::kScheduleDeletePath,
            [&](FriendsManager& m) { return m.deleteFriendScheduleFromServer(schedule, *person(7)); },
            { { "friendId", "7" }, { "scheduleId", "9000000001" } }, {} },
        { "friend removal", FriendsManager::kDeleteFriendPath, [](FriendsManager& m) { return m.deleteFriend(*person(7)); },
            { { "friendId", "7" } }, {} },
        { "note change", FriendsManager::kUpdateDescriptionPath,
            [](FriendsManager& m) { return m.ModifyFriendNote(*person(7), "老同学&description=x"); }, {},
            { { "friendId", "7" }, { "description", "老同学&description=x" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the call against an ok and a refusal. The request is checked both times, since the
        // reply must change only the result.
        for (const auto& [reply, ok] : { std::pair { R"({"state":"ok"})", true }, std::pair { R"({"state":"no"})", false } }) {
            m_peer.route(c.path, test::FakeReply::json(reply));
            m_peer.clearRequests();
            EXPECT_EQ(c.call(m_manager), ok);
            auto sent = m_peer.requestsTo(c.path);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].method, c.form.empty() ? "GET" : "POST");
            for (const auto& [key, value] : c.query)
                EXPECT_EQ(sent[0].queryValue(key), value);
            auto form = sent[0].form();
            EXPECT_EQ(form.size(), c.form.size());
            // The note contains "&description=x", which must come back inside the one description
            // value.
            for (const auto& [key, value] : c.form)
                EXPECT_EQ(form[key], value);
        }
    }
}

TEST_F(FriendsServiceTest, APinyinCacheThatWasNeverWrittenLoadsEmptyAndAWrittenOneLoadsBack)
{
    // These two checks must come before the saves, while neither file exists yet; a missing file
    // reads as an empty dictionary.
    EXPECT_TRUE(FriendsManager::loadFriendsPinyinFromCacheFile().empty());
    EXPECT_TRUE(FriendsManager::loadContactsPinyinFromCacheFile().empty());
    FriendsManager::saveFriendsPinyinToCacheFile({ { "张三", Value("zhangsan") } });
    FriendsManager::saveContactsPinyinToCacheFile({ { "李四", Value("lisi") } });
    // Read only after both saves and with different content in the two files, so one save
    // overwriting the other would show.
    EXPECT_EQ(FriendsManager::loadFriendsPinyinFromCacheFile(), (ValueDictionary { { "张三", Value("zhangsan") } }));
    EXPECT_EQ(FriendsManager::loadContactsPinyinFromCacheFile(), (ValueDictionary { { "李四", Value("lisi") } }));
    for (const char* name : { FriendsManager::kFriendsPinyinFile, FriendsManager::kContactsPinyinFile }) {
        struct stat info {};
        ASSERT_EQ(::stat(FriendsManager::getCachFileName(name).c_str(), &info), 0) << name;
        // The mask drops the file type bits and leaves the permissions: 0600 lets the owner read
        // and write and gives group and others nothing.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

}
}
