/*
 * Checks how FeedManager asks the subscription server and reads its replies, against a local fake
 * that answers known paths with canned JSON. A case sets a body with reply, or m_reply and
 * m_status for the rest, calls FeedManager and then compares the returned items or the recorded
 * requests. Failures must give empty results, loose JSON types must still be read, and the query,
 * signature and login headers must go out exactly. The last case speaks to a raw peer from a world
 * of its own, because it needs another package configuration and the order of headers.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "feeds/FeedManager.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/RawPeer.h"
#include "tests/support/TestWorld.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace daymark {
namespace {

// Signed in as 77; the subscription server is a fake that answers each
// path with the body set for it ("[]" unless told), status m_status.
class FeedManagerTest : public test::WorldTest {
protected:
    FeedManagerTest()
    {
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("77"), "userid");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        for (const char* path : { "/subscribe/listProvinces.do", "/subscribe/listCities.do",
                 "/subscribe/listCategories.do", "/subscribe/listRecommendCategories.do",
                 "/subscribe/listRecommendAndUserCategories.do", "/subscribe/listCategoriesByUser.do",
                 "/subscribe/listContentsByCategory.do", "/subscribe/listContentByUser.do",
                 "/subscribe/listContentByUser3.do", "/subscribe/listRecommendedContent.do",
                 "/subscribe/subscribe.do", "/subscribe/unsubscribe.do", "/subscribe/like.do",
                 "/subscribe/getFriendLike.do", "/subscribe/getFriendActivityCountsByDate.do",
                 "/subscribe/listDayPictures.do", "/subscribe/listHoliday.do" }) {
            // Looks the body up when a request comes, so a test can change its replies between
            // calls. A path without an entry gets m_reply, while m_status applies to both. The
            // path is captured as a string of its own.
            m_peer.route(path, [this, path = std::string(path)](const test::FakeRequest&) {
                auto found = m_replies.find(path);
                return test::FakeReply::json(found == m_replies.end() ? m_reply : found->second, m_status);
            });
        }
        m_peer.start();
        m_host.emplace(ServerHosts::subscription, m_peer.host());
    }
    void reply(const std::string& path, std::string body) { m_replies["/subscribe/" + path] = std::move(body); }
    NSDate day(const char* text) { return *dateFromFullStyleDateStr(text); }

    std::string m_reply { "[]" };
    int m_status { 200 };
    std::map<std::string, std::string> m_replies;
    // Declared after the reply settings that its handlers read, so it is destroyed before them.
    test::FakePeer m_peer;
    std::optional<test::ScopedServerHost> m_host;
};

// Every list the service offers, empty or not.
std::size_t everyListSize()
{
    // Optional results count as 1 when present, so a sum of 0 means that the twelve operations all
    // came back empty or absent.
    const NSDate now = NSDate::date();
    return FeedManager::listProvinces().size() + FeedManager::listCities().size()
        + FeedManager::listCategories("77", 1, 0, 1).size() + FeedManager::listRecommendCategories(1).size()
        + (FeedManager::listRecommendAndUserCategories("77", 1) ? 1 : 0)
        + FeedManager::listCategoriesByUserId("77", 1, 1).size()
        + (FeedManager::listContentForCategory(1, 2, 1, 0).content ? 1 : 0)
        + (FeedManager::listContentForUser("77", now, 1, 1).content ? 1 : 0)
        + (FeedManager::listContentForUser2("77", now, now, 1, 1).content ? 1 : 0)
        + FeedManager::listRecommendedContent("77", now, 1).size() + FeedManager::getFriendLike(5).size()
        + FeedManager::getFriendActivityCountsByDate(now, now).size();
}

TEST_F(FeedManagerTest, FailuresGiveEveryOperationItsEmptyResult)
{
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string reply;
        int status;
        std::size_t requests;
    };
    // Twelve list calls and one subscribe make 13 requests. That leaves none for the cities that
    // listProvinces would otherwise fetch, so a failed province list ends that call at once. The
    // first two rows have a good reply ready, which shows that the empty result comes from sending
    // nothing. A state key marks a failure even with null as its value and a content list beside
    // it.
    const std::vector<Case> cases {
        { "an empty user id sends nothing",
            [] { NSUserDefaults::standardUserDefaults().setObject(Value(""), "userid"); }, "[{\"id\":1}]", 200, 0 },
        { "no password sends nothing",
            [] { NSUserDefaults::standardUserDefaults().removeObjectForKey("password"); }, "[{\"id\":1}]", 200, 0 },
        { "the server's failure form", [] { }, R"({"state":"nouser"})", 200, 13 },
        { "a null state is a failure too", [] { }, R"({"state":null,"content":[{"id":1}]})", 200, 13 },
        { "a server error", [] { }, R"([{"id":1}])", 500, 13 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSUserDefaults::standardUserDefaults().setObject(Value("77"), "userid");
        NSUserDefaults::standardUserDefaults().setObject(Value("digest"), "password");
        c.before();
        m_reply = c.reply;
        m_status = c.status;
        m_peer.clearRequests();
        EXPECT_EQ(everyListSize(), 0u);
        EXPECT_FALSE(FeedManager::subscribe("77", 3));
        EXPECT_EQ(m_peer.requests().size(), c.requests);
    }
}

TEST_F(FeedManagerTest, YesOrNoRepliesReadTheResultLeniently)
{
    struct Case {
        const char* reply;
        bool result;
    };
    // Text is read as a Cocoa boolean: blanks, a sign and zeros are skipped and the next character
    // decides, so " +0yes" is true by its y and "no" is false. A missing or null result, a reply
    // that is not an object and one that is not JSON at all count as no.
    const Case cases[] = { { R"({"result":true})", true }, { R"({"result":null})", false }, { "{}", false },
        { R"({"result":false})", false }, { R"({"result":1})", true }, { R"({"result":" +0yes"})", true },
        { R"({"result":"no"})", false }, { "[true]", false }, { "not json", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_reply = c.reply;
        EXPECT_EQ(FeedManager::subscribe("77", 3), c.result);
        EXPECT_EQ(FeedManager::unsubscribe("77", 3), c.result);
        EXPECT_EQ(FeedManager::likeContent("77", 4), c.result);
    }
    // Liked today by the device's clock.
    EXPECT_EQ(m_peer.requestsTo("/subscribe/like.do").back().queryValue("dateString"), "20121221");
}

TEST_F(FeedManagerTest, ProvincesGatherTheirCitiesAndDropTheDefaultOne)
{
    // Provinces 1 and 3 are dropped, so the name default is matched without regard to case, and 2,
    // 4 and 5 stay in the order of the reply. City 11 has no sub_province key and still joins
    // province 4 by its id; city 13 has the key with null and joins none.
    reply("listProvinces.do", R"([{"id":1,"name":"Default"},{"id":2,"name":"江苏"},{"id":3,"name":"DEFAULT"},
        {"id":4,"name":"北京"},{"id":5,"name":"西藏"}])");
    reply("listCities.do", R"([{"id":10,"name":"南京","pinyin":"nanjing","sub_province_id":2,"sub_province":{}},
        {"id":11,"name":"北京","sub_province_id":4},
        {"id":12,"name":"苏州","sub_province_id":2,"sub_province":{}},
        {"id":13,"name":"无省","sub_province_id":4,"sub_province":null}])");
    const std::vector<ProvinceItem> provinces = FeedManager::listProvinces();
    ASSERT_EQ(provinces.size(), 3u);
    EXPECT_EQ(provinces[0].name, "江苏");
    ASSERT_EQ(provinces[0].citiesAry.size(), 2u);
    EXPECT_EQ(provinces[0].citiesAry[0].pinyin, "nanjing");
    EXPECT_EQ(provinces[0].citiesAry[1].cityId, 12);
    ASSERT_EQ(provinces[1].citiesAry.size(), 1u) << "a city whose province is null belongs to none";
    EXPECT_EQ(provinces[1].citiesAry[0].name, "北京");
    EXPECT_TRUE(provinces[2].citiesAry.empty());

    // A failed city request leaves the provinces without cities.
    reply("listCities.do", R"({"state":"x"})");
    EXPECT_TRUE(FeedManager::listProvinces()[0].citiesAry.empty());
}

TEST_F(FeedManagerTest, ContentsAreReadInTheirThreeForms)
{
    // One list serves five operations, so differences in the items come from how each reads it.
    // Content 12 has most fields filled, 13 has nulls and 14 leaves keys out, because null and
    // missing do not read alike.
    const std::string contents = R"([
        {"id":12,"title":"展览","image":"http://i/1.png","categories":[{"name":"A"},{"name":"B"},{"name":"C"}],
         "start_time":1349366400000,"end_time":null,"like_count":"7","tag":"周末","sortvalue":5},
        {"id":13,"title":null,"categories":null,"tag":null,"sortvalue":9},
        {"id":14,"categories":[],"start_time":1349452800000}])";
    reply("listContentsByCategory.do", R"({"content":)" + contents + R"(,"more":"true"})");
    // In dup the first number of a group is the content and the rest are its duplicates. Content
    // 12 takes the first group that fits, 34,56, and ignores 12,99; 13 stands alone and gets an
    // empty string; 14 is in no group and gets no value.
    reply("listContentByUser.do", R"({"content":)" + contents + R"(,"dup":[[13],[12,34,56],[12,99]]})");
    reply("listContentByUser3.do", R"({"content":)" + contents + R"(,"dup":null,
        "tags":[{"tag":"c","sortvalue":3,"isopen":1},{"tag":"a","sortvalue":1},{"tag":"b","sortvalue":"2"}]})");
    reply("listRecommendedContent.do", contents);
    reply("getFriendLike.do", contents);

    const FeedManager::ContentPage byCategory = FeedManager::listContentForCategory(1, 2, 1, 0);
    const FeedManager::ContentPage byUser = FeedManager::listContentForUser("77", NSDate::date(), 1, 1);
    const FeedManager::ContentPage byUser3 = FeedManager::listContentForUser2("77", NSDate::date(), NSDate::date(), 1, 1);
    const std::vector<FeedItem> recommended = FeedManager::listRecommendedContent("77", NSDate::date(), 1);
    ASSERT_TRUE(byCategory.content && byUser.content && byUser3.content);
    ASSERT_EQ(byCategory.content->size(), 3u);
    ASSERT_EQ(byUser.content->size(), 3u);
    ASSERT_EQ(byUser3.content->size(), 3u);
    ASSERT_EQ(recommended.size(), 3u);

    const FeedItem& a = (*byCategory.content)[0];
    // By category only the first category name is kept; by user the names are joined with a blank
    // before each, giving " A B C".
    EXPECT_EQ(a.typeStr, "A");
    EXPECT_EQ(a.likeCount, 7);
    EXPECT_EQ(a.startDate, dateFromMilliSecond(1349366400000));
    EXPECT_FALSE(a.endDate) << "null is not a date";
    EXPECT_EQ(a.tag, "") << "a content by category has no tag";
    EXPECT_EQ(byCategory.more, Value("true"));
    EXPECT_TRUE(byUser.more.isMissing());

    struct Case {
        const char* name;
        const FeedItem& item;
        std::int32_t id;
        std::string typeStr;
        std::string tag;
        std::int32_t sortValue;
        std::optional<std::string> dupStr;
    };
    // A null tag gives an empty one, a missing tag gives 未分类. The sort value goes with the tag:
    // content 13 has 9 in the reply but reads 0. Where the answer has tag groups, the sort values
    // of the items stay 0.
    const Case cases[] = {
        { "by user", (*byUser.content)[0], 12, " A B C", "周末", 5, "34,56" },
        { "by user, null tag", (*byUser.content)[1], 13, "", "", 0, "" },
        { "by user, no tag", (*byUser.content)[2], 14, "", "未分类", 0, std::nullopt },
        { "by user with tag groups: no sort values", (*byUser3.content)[0], 12, " A B C", "周末", 0, std::nullopt },
        { "recommended", recommended[0], 12, "", "", 0, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item.feedId, c.id);
        EXPECT_EQ(c.item.feedType, 1);
        EXPECT_EQ(c.item.typeStr, c.typeStr);
        EXPECT_EQ(c.item.tag, c.tag);
        EXPECT_EQ(c.item.sortValue, c.sortValue);
        EXPECT_EQ(c.item.dupStr, c.dupStr);
    }
    EXPECT_EQ(recommended[0].imgUrl, "http://i/1.png");
    EXPECT_FALSE(recommended[0].startDate);

    ASSERT_TRUE(byUser3.tags);
    ASSERT_EQ(byUser3.tags->size(), 3u);
    // Groups come in the order of sortvalue and not of the reply: 1, "2" as text and 3 give a, b,
    // c.
    EXPECT_EQ((*byUser3.tags)[0].tagName, "a");
    EXPECT_EQ((*byUser3.tags)[1].tagName, "b");
    EXPECT_EQ((*byUser3.tags)[2].tagName, "c");
    EXPECT_TRUE((*byUser3.tags)[2].isOpen);

    // Friend likes: latest start first, the content without one last.
    const std::vector<FeedItem> likes = FeedManager::getFriendLike(5);
    ASSERT_EQ(likes.size(), 3u);
    // Content 14 starts at 1349452800000, one day after 12 at 1349366400000.
    EXPECT_EQ(likes[0].feedId, 14);
    EXPECT_EQ(likes[1].feedId, 12);
    EXPECT_EQ(likes[2].feedId, 13);
    EXPECT_FALSE(likes[1].dupStr);

    // A null content list empties the whole answer.
    reply("listContentByUser3.do", R"({"content":null,"tags":[{"tag":"a"}],"more":"true"})");
    const FeedManager::ContentPage none = FeedManager::listContentForUser2("77", NSDate::date(), NSDate::date(), 1, 1);
    // The reply has a tag and a more value, yet both are dropped along with the content.
    EXPECT_FALSE(none.content);
    EXPECT_FALSE(none.tags);
    EXPECT_TRUE(none.more.isMissing());
}

TEST_F(FeedManagerTest, QueryValuesArriveAsTheyWereGiven)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* path;
        std::map<std::string, std::string> query;
    };
    // Values are chosen to break if they are not escaped or are cut short: a&b would split into
    // two parameters, and 4000000000 is above 2147483647, the most a signed 32-bit number holds.
    // The start time 1349366400000 is Beijing midnight of 5 October 2012, and the end is 86400000
    // milliseconds later.
    const std::vector<Case> cases {
        { "categories", [] { FeedManager::listCategories("a&b", 3, 4000000000LL, 2); }, "/subscribe/listCategories.do",
            { { "user_id", "a&b" }, { "sub_city_id", "3" }, { "parent_id", "4000000000" }, { "page", "2" } } },
        { "subscribe", [] { FeedManager::subscribe("a b=c", -5); }, "/subscribe/subscribe.do",
            { { "user_id", "a b=c" }, { "sub_category_id", "-5" } } },
        { "contents by user", [this] { FeedManager::listContentForUser2("用户", day("2012-10-05"), day("2012-10-06"), 1, 1); },
            "/subscribe/listContentByUser3.do",
            { { "sub_city_id", "1" }, { "user_id", "用户" }, { "starttime", "1349366400000" },
                { "endtime", "1349452800000" }, { "page", "1" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.clearRequests();
        c.call();
        ASSERT_EQ(m_peer.requests().size(), 1u);
        const test::FakeRequest request = m_peer.requests()[0];
        EXPECT_EQ(request.path, c.path);
        for (const auto& [name, value] : c.query)
            EXPECT_EQ(request.queryValue(name), value) << name;
        // Counts the parameters by their separators: listCategories has three & signs for four
        // values. An extra parameter or an unescaped & in a value would raise the number.
        EXPECT_EQ(std::count(request.query.begin(), request.query.end(), '&') + 1, std::ssize(c.query));
        // The signature covers the URL exactly as it went out.
        const std::int64_t now = toMilliSecond(NSDate::date());
        // The time is read again after the request, so the match relies on the test clock standing
        // still in between. The MD5 is taken over the milliseconds followed by the full URL with
        // its escaped query.
        EXPECT_EQ(request.header("QWP2HM7TR608vbn5"),
            std::to_string(now) + "," + md5Hex(std::to_string(now) + "http://" + m_peer.host() + request.path + "?" + request.query));
    }
}

TEST_F(FeedManagerTest, TheSignatureDependsOnlyOnTheTimeAndTheURL)
{
    const std::string url = "http://h/subscribe/listCities.do";
    const std::string first = FeedManager::signature(1349366400123, url);
    EXPECT_EQ(first, FeedManager::signature(1349366400123, url));
    EXPECT_EQ(first, "1349366400123," + md5Hex("1349366400123" + url));
    EXPECT_NE(first, FeedManager::signature(1349366400124, url));
    EXPECT_NE(first, FeedManager::signature(1349366400123, url + "?a=1"));

    // Two requests at the same moment carry the same header.
    FeedManager::listCities();
    FeedManager::listCities();
    ASSERT_EQ(m_peer.requests().size(), 2u);
    EXPECT_EQ(m_peer.requests()[0].header("QWP2HM7TR608vbn5"), m_peer.requests()[1].header("QWP2HM7TR608vbn5"));
    EXPECT_EQ(m_peer.requests()[0].header("Authorization"), "Basic " + base64Encode(std::string("77:0123456789abcdef0123456789abcdef")));
}

TEST(FeedManagerHeaders, SignatureUserAgentAndAuthorizationGoOutInThatOrder)
{
    // A package whose signature header has another name.
    const std::filesystem::path package = std::filesystem::temp_directory_path() / ("daymark-feed-package-" + std::to_string(::getpid()));
    // The process id in the name keeps runs at the same time from sharing the directory.
    std::filesystem::create_directories(package);
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the world is given the package.
    std::ofstream(package / "config.json") << R"({"SubscriptionSignatureHeader":"X-Daymark-Sign"})";
    {
        test::TestWorld world({ .bundle = package.string() });
        NSUserDefaults::standardUserDefaults().setObject(Value("77"), "userid");
        NSUserDefaults::standardUserDefaults().setObject(Value("digest"), "password");
        test::RawPeer peer;
        peer.setReply(test::RawPeer::okReply(R"({"result":true})"));
        peer.start();
        const std::string url = peer.url("/subscribe/subscribe.do?user_id=77");
        ASSERT_TRUE(FeedManager::sendRequest(url));
        const std::vector<test::RawRequest> requests = peer.requests();
        ASSERT_EQ(requests.size(), 1u);
        std::vector<std::string> names;
        // Other headers are skipped, so only the relative order of these three is fixed. The raw
        // peer is used because it keeps the headers as a list.
        for (const auto& [name, value] : requests[0].headers) {
            if (name == "X-Daymark-Sign" || name == "User-Agent" || name == "Authorization")
                names.push_back(name);
            if (name == "X-Daymark-Sign") {
                EXPECT_EQ(value, FeedManager::signature(toMilliSecond(NSDate::date()), url));
            }
        }
        EXPECT_EQ(names, (std::vector<std::string> { "X-Daymark-Sign", "User-Agent", "Authorization" }));
        peer.stop();
    }
    std::filesystem::remove_all(package);
}

}
}
