/*
 * Tests how FeedManager keeps the big image adverts: it fetches the server's list, sorts adverts
 * into a show list and a hide list in the user defaults, and downloads their pictures. A case sets
 * the server's answer with serve(), or puts earlier state straight into the defaults with store(),
 * then calls FeedManager's static methods and reads the lists back as ids. Time comes from the
 * test world's clock, so after a successful fetch the clock must move past three hours before
 * another one goes out.
 */
#include "feeds/FeedManager.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/host/UIScreen.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace daymark {
namespace {

// 2013-05-13 10:00 Beijing time; that day's midnight in milliseconds.
constexpr double kStart = 1368410400.0;
constexpr std::int64_t kMidnight = 1368374400000;
constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kNow = 1368410400000;

std::string advert(int id, int duration, std::int64_t start, std::int64_t end, const std::string& image = "")
{
    // The image address is pasted in without escaping, so it must hold no quote or backslash.
    // Start and end are in milliseconds, the unit of kNow and not of kStart.
    return R"({"id":)" + std::to_string(id) + R"(,"duration":)" + std::to_string(duration) + R"(,"starttime":)"
        + std::to_string(start) + R"(,"endtime":)" + std::to_string(end) + R"(,"play_time":3000,"img_url":")" + image
        + "\"}";
}

Value list(const std::vector<std::string>& adverts)
{
    std::string text = "[";
    for (std::size_t i = 0; i < adverts.size(); ++i)
        text += (i ? "," : "") + adverts[i];
    // The parse result is used without a check, so the entries must join into valid JSON. No
    // entries give "[]", an empty list.
    return *Value::fromJson(text + "]");
}

std::vector<std::int64_t> ids(const char* key)
{
    std::vector<std::int64_t> out;
    // A missing key and a stored empty list both come back as no ids, so an empty result does not
    // tell the two apart.
    for (const Value& advert : NSUserDefaults::standardUserDefaults().arrayForKey(key).value_or(ValueArray {}))
        out.push_back(advert["id"].longLongValue());
    return out;
}

// Signed in, in city 2, the subscription server a fake whose advert list
// each case sets.
class Adverts : public ::testing::Test {
protected:
    Adverts() : m_world(test::TestWorldOptions { .start = kStart })
    {
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("77"), "userid");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        defaults.setInteger(2, "selected_city_id");
        m_peer.route("/subscribe/listAdverts.do", [this](const test::FakeRequest&) {
            // The handler shares m_reply with the test body, so both sides take m_mutex. A test
            // must not hold it while it calls into FeedManager.
            std::lock_guard lock(m_mutex);
            return test::FakeReply::json(m_reply);
        });
        // Each picture's body is its own path, so the bytes of a downloaded file show which
        // address they came from.
        for (const char* path : { "/a/x.png", "/b/x.png" })
            m_peer.route(path, [path](const test::FakeRequest&) { return test::FakeReply::text(path, "image/png"); });
        m_peer.start();
        // The peer's host is read only after start(), and from here on requests for the
        // subscription server go to the fake.
        m_host.emplace(ServerHosts::subscription, m_peer.host());
    }
    void serve(const std::vector<std::string>& adverts)
    {
        std::lock_guard lock(m_mutex);
        m_reply = "[";
        for (std::size_t i = 0; i < adverts.size(); ++i)
            m_reply += (i ? "," : "") + adverts[i];
        m_reply += "]";
    }
    void store(const char* key, const std::vector<std::string>& adverts)
    {
        NSUserDefaults::standardUserDefaults().setObject(list(adverts), key);
    }
    std::size_t fetches() const { return m_peer.requestsTo("/subscribe/listAdverts.do").size(); }

    test::TestWorld m_world;
    test::FakePeer m_peer;
    std::optional<test::ScopedServerHost> m_host;
    std::mutex m_mutex;
    std::string m_reply { "[]" };
};

TEST_F(Adverts, MergesAtMostEveryThreeHours)
{
    struct Case {
        const char* name;
        double after;
        std::size_t fetches;
    };
    // The waits add up: 7200 s is still inside the three hours, and 7200 + 3601 = 10801 s is one
    // second past 10800, so only the last case raises the count.
    const Case cases[] = { { "first", 0, 1 }, { "two hours later", 7200, 1 }, { "three hours and a second", 3601, 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_world.clock().advance(c.after);
        FeedManager::summaryBigAdvImage();
        EXPECT_EQ(fetches(), c.fetches);
    }
    const auto asked = m_peer.requestsTo("/subscribe/listAdverts.do");
    EXPECT_EQ(asked.back().queryValue("sub_city_id"), "2");
    EXPECT_EQ(asked.back().queryValue("subrate"), "xhdpi");
    // The same request names another picture density at scale 1. The clock moves 10801 s again,
    // since otherwise no request would go out and back() would still be the old one.
    UIScreen::mainScreen().setScale(1);
    m_world.clock().advance(10801);
    FeedManager::summaryBigAdvImage();
    EXPECT_EQ(m_peer.requestsTo("/subscribe/listAdverts.do").back().queryValue("subrate"), "mdpi");
}

TEST_F(Adverts, AddsAdvertsInTheirPeriodOrWithDaysLeft)
{
    // Adverts 1 and 2 both start tomorrow, but only 2 has days left (duration 3), so it is added
    // early. Advert 3 has no days but its period covers now. Advert 4 has neither, as its period
    // ended yesterday.
    serve({ advert(1, 0, kNow + kDay, kNow + 2 * kDay), advert(2, 3, kNow + kDay, kNow + 2 * kDay),
        advert(3, 0, kNow - kDay, kNow + kDay), advert(4, 0, kNow - 2 * kDay, kNow - kDay) });
    FeedManager::summaryBigAdvImage();
    EXPECT_EQ(ids("big_ima_adv_show_list"), (std::vector<std::int64_t> { 2, 3 }));
    EXPECT_TRUE(ids("big_ima_adv_hide_list").empty());
}

TEST_F(Adverts, HiddenAdvertsStayHiddenWhileListed)
{
    // Advert 5 is in its period and would be added like advert 3 above; only its place in the hide
    // list keeps it out.
    store("big_ima_adv_hide_list", { advert(5, 0, kNow - kDay, kNow + kDay) });
    serve({ advert(5, 0, kNow - kDay, kNow + kDay) });
    FeedManager::summaryBigAdvImage();
    EXPECT_TRUE(ids("big_ima_adv_show_list").empty());
    EXPECT_EQ(ids("big_ima_adv_hide_list"), (std::vector<std::int64_t> { 5 }));

    // Once the server stops listing the advert, the next merge forgets that it was hidden. The
    // fetch count below proves that this merge did ask the server.
    serve({});
    m_world.clock().advance(10801);
    FeedManager::summaryBigAdvImage();
    EXPECT_EQ(fetches(), 2u);
    EXPECT_TRUE(ids("big_ima_adv_hide_list").empty());
}

TEST_F(Adverts, UsedUpAdvertsMoveToTheHideList)
{
    // With duration 0, advert 6 ended two days before today's midnight and goes, while 7 ended one
    // day before and stays. Advert 9 ended five days before but has 2 days left and stays; 8 has
    // duration -1 and goes. The server lists all four again, so hidden ones are not forgotten.
    store("big_ima_adv_show_list", { advert(6, 0, 0, kMidnight - 2 * kDay), advert(7, 0, 0, kMidnight - kDay),
        advert(8, -1, 0, 1000), advert(9, 2, 0, kMidnight - 5 * kDay) });
    serve({ advert(6, 0, 0, kMidnight - 2 * kDay), advert(7, 0, 0, kMidnight - kDay), advert(8, -1, 0, 1000),
        advert(9, 2, 0, kMidnight - 5 * kDay) });
    FeedManager::summaryBigAdvImage();
    EXPECT_EQ(ids("big_ima_adv_show_list"), (std::vector<std::int64_t> { 7, 9 }));
    EXPECT_EQ(ids("big_ima_adv_hide_list"), (std::vector<std::int64_t> { 6, 8 }));
}

TEST_F(Adverts, AFailedFetchChangesNothing)
{
    // This advert ended as long ago as advert 6 in the case above, so it sits where a merge could
    // move it. Neither an empty body nor an object in place of the list may touch it, and no fetch
    // date may be stored.
    store("big_ima_adv_show_list", { advert(7, 0, 0, kMidnight - 2 * kDay) });
    for (const char* reply : { "", R"({"adverts":1})" }) {
        SCOPED_TRACE(reply);
        {
            // The lock ends with this block because the route's handler takes the same mutex
            // during the fetch below.
            std::lock_guard lock(m_mutex);
            m_reply = reply;
        }
        FeedManager::summaryBigAdvImage();
        EXPECT_EQ(ids("big_ima_adv_show_list"), (std::vector<std::int64_t> { 7 }));
        EXPECT_TRUE(NSUserDefaults::standardUserDefaults().objectForKey("last_fetch_img_date").isNil());
    }
}

TEST_F(Adverts, DownloadsEachImageOnceIntoAFileOfItsOwn)
{
    // Both addresses end in x.png, so a file named by the last path part alone would let one
    // picture overwrite the other. The third advert has no address and must cause no trouble.
    const std::string a = m_peer.url("/a/x.png");
    const std::string b = m_peer.url("/b/x.png");
    store("big_ima_adv_show_list", { advert(1, 3, 0, 0, a), advert(2, 3, 0, 0, b), advert(3, 3, 0, 0, "") });
    FeedManager::downloadBigAdvImage();
    // The second call finds both files in place, so each picture is still requested once.
    FeedManager::downloadBigAdvImage();
    EXPECT_EQ(m_peer.requestsTo("/a/x.png").size(), 1u);
    EXPECT_EQ(m_peer.requestsTo("/b/x.png").size(), 1u);
    struct Case {
        std::string url;
        std::string bytes;
    };
    const Case cases[] = { { a, "/a/x.png" }, { b, "/b/x.png" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string file = FeedManager::bigAdvImagePath(c.url);
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
    }
    EXPECT_NE(FeedManager::bigAdvImagePath(a), FeedManager::bigAdvImagePath(b));
}

// "img_url" names whatever host the server chose: the image goes without
// the account's Basic credential and without the subscription signature,
// which only the subscription server's own requests carry.
TEST_F(Adverts, ImagesAreFetchedWithoutTheLoginOrTheSignature)
{
    test::FakePeer pictures;
    pictures.route("/ad.png", test::FakeReply::text("png", "image/png"));
    pictures.start();
    // The periods are 0 to 0, so it is the duration of 3 that brings both adverts into the show
    // list, from which the download reads.
    serve({ advert(1, 3, 0, 0, pictures.url("/ad.png")), advert(2, 3, 0, 0, m_peer.url("/a/x.png")) });
    FeedManager::summaryBigAdvImage();
    FeedManager::downloadBigAdvImage();
    ASSERT_EQ(fetches(), 1u);
    const std::string signature = NSBundle::mainBundle().objectForInfoDictionaryKey(FeedManager::kSignatureHeaderSetting).stringValue();
    // An empty header name would make the signature checks below meaningless, so the case stops
    // here.
    ASSERT_FALSE(signature.empty());
    struct Case {
        std::string name;
        std::vector<test::FakeRequest> requests;
        bool signedIn;
    };
    const Case cases[] = {
        { "the advert list", m_peer.requestsTo("/subscribe/listAdverts.do"), true },
        { "an image on another host", pictures.requestsTo("/ad.png"), false },
        { "an image on the subscription server", m_peer.requestsTo("/a/x.png"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The requests are indexed below, so a missing one must end the test rather than read past
        // an empty vector.
        ASSERT_EQ(c.requests.size(), 1u);
        EXPECT_EQ(c.requests[0].header("Authorization").has_value(), c.signedIn);
        EXPECT_EQ(c.requests[0].header(signature).has_value(), c.signedIn);
    }
    // The picture without credentials did arrive and was saved, so leaving them out does not stop
    // the download.
    EXPECT_TRUE(std::filesystem::is_regular_file(FeedManager::bigAdvImagePath(pictures.url("/ad.png"))));
}

}
}
