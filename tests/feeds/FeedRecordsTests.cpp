/*
 * Covers how feed records are stored, ordered and fetched. Records are turned into archives and
 * back, directly and through the cache files that FeedManager keeps by day. The fetch tests then
 * run FeedManager against a fake subscription server whose answers they change between calls, so
 * that stored data and fresh data can be told apart. The last test builds an item from the almanac
 * of a launched app instead of from a server.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "feeds/FeedManager.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/TestWorld.h"

#include <algorithm>
#include <optional>
#include <string>

namespace daymark {
namespace {

class FeedRecordsTest : public test::WorldTest {
protected:
    // The parsed result is dereferenced unchecked, so the text must be a valid date such as
    // "2012-10-05".
    NSDate day(const char* text) { return *dateFromFullStyleDateStr(text); }

    // Gives every field a value unlike a new item's, so a field lost in the archive shows up in
    // the comparison. The start carries 123 milliseconds, the type text a leading space and the
    // sort value a minus sign, and all three must survive unchanged.
    FeedItem fullItem()
    {
        FeedItem item;
        item.feedId = 12;
        item.feedType = 1;
        item.likeCount = 7;
        item.title = "展览";
        item.content = "正文";
        item.location = "南京";
        item.imgUrl = "http://i/1.png";
        item.typeStr = " 展览 周末";
        item.startDate = dateFromMilliSecond(1349366400123);
        item.endDate = dateFromMilliSecond(1349452800000);
        item.dupStr = "34,56";
        item.tag = "周末";
        item.sortValue = -3;
        return item;
    }
};

TEST_F(FeedRecordsTest, AStoredItemComesBackWithoutItsDuplicates)
{
    struct Case {
        const char* name;
        FeedItem item;
    };
    FeedItem bare;
    const Case cases[] = { { "every field set", fullItem() }, { "a new item", bare } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedItem expected = c.item;
        // dupStr is the one field the archive drops, so the expected item is the original with
        // only that field cleared.
        expected.dupStr.reset();
        EXPECT_EQ(FeedItem::fromArchive(c.item.archive()), expected);
        // Through the day cache, a property list on disk.
        ASSERT_TRUE(FeedManager::updateFeedCache({ c.item, c.item }, day("2012-10-05")));
        // The same item was stored twice and both copies come back, so the cache doesn't merge
        // equal items. The second case writes to the same day as the first and must replace its
        // list.
        EXPECT_EQ(FeedManager::loadFeedCache(day("2012-10-05")), (std::vector<FeedItem> { expected, expected }));
    }
}

TEST_F(FeedRecordsTest, ProvincesArchiveTheirCityCount)
{
    ProvinceItem empty;
    empty.provinceId = 4;
    empty.name = "西藏";
    const Value archive = empty.archive();
    EXPECT_EQ(archive["city_count"], Value(0));
    // The count is stored even when it is zero, so a province without cities has three entries
    // rather than two.
    EXPECT_EQ(archive.count(), 3u);
    EXPECT_EQ(ProvinceItem::fromArchive(archive), empty);

    ProvinceItem full { 2, "江苏", { CityItem { 10, "南京", "nanjing", "32,118", 2 }, CityItem { 12, "苏州", "", "", 2 } } };
    // Cities are stored under numbered keys that start at 0, so city_object_1 is the second city.
    EXPECT_EQ(full.archive()["city_object_1"]["name"], Value("苏州"));
    EXPECT_EQ(ProvinceItem::fromArchive(full.archive()), full);
    // A count beyond the stored cities reads what is there.
    Value cut = full.archive();
    cut.set("city_count", Value(5));
    EXPECT_EQ(ProvinceItem::fromArchive(cut), full);
}

// Both comparisons serve as the "comes before" test of std::sort, so they must be strict: an
// element never comes before itself or an equal one. Tags sort upwards by value, items downwards
// by start date.
TEST_F(FeedRecordsTest, OrderingsSortByValueAndLatestStart)
{
    std::vector<TagItem> tags(3);
    tags[0].sortValue = 3;
    tags[1].sortValue = 1;
    tags[2].sortValue = 2;
    std::sort(tags.begin(), tags.end(), [](const TagItem& a, const TagItem& b) { return a.compare(b); });
    EXPECT_EQ(tags[0].sortValue, 1);
    EXPECT_EQ(tags[2].sortValue, 3);

    std::vector<FeedItem> items(3);
    items[0].feedId = 1;
    items[0].startDate = day("2012-10-05");
    items[1].feedId = 2;
    // Item 2 keeps no start date. It must sort behind all dated items, which gives the order 3 (7
    // October), 1 (5 October), 2.
    items[2].feedId = 3;
    items[2].startDate = day("2012-10-07");
    std::sort(items.begin(), items.end(), [](const FeedItem& a, const FeedItem& b) { return a.compareWithStartDate(b); });
    EXPECT_EQ(items[0].feedId, 3);
    EXPECT_EQ(items[1].feedId, 1);
    EXPECT_EQ(items[2].feedId, 2);
}

TEST_F(FeedRecordsTest, EachDayHasItsOwnCacheFile)
{
    const std::string file = FeedManager::feedCacheDirectory() + "/2012-10-05/feed.cache";
    // A day that was never stored gives no list at all, which callers can tell from an empty list.
    EXPECT_FALSE(FeedManager::loadFeedCache(day("2012-10-05")));
    FeedItem first = fullItem();
    ASSERT_TRUE(FeedManager::updateFeedCache({ first }, day("2012-10-05")));
    EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(file));
    FeedItem second;
    second.title = "第二";
    // A second update replaces the day's list instead of adding to it, so only the second item is
    // left. The following day still has nothing.
    ASSERT_TRUE(FeedManager::updateFeedCache({ second }, day("2012-10-05")));
    EXPECT_EQ(FeedManager::loadFeedCache(day("2012-10-05")), std::vector<FeedItem> { second });
    EXPECT_FALSE(FeedManager::loadFeedCache(day("2012-10-06")));
    // A damaged file gives nothing, not a half list.
    ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(file, Bytes { 'x' }));
    EXPECT_FALSE(FeedManager::loadFeedCache(day("2012-10-05")));
}

// Signed in; the subscription server is a fake.
class FeedFetchTest : public FeedRecordsTest {
protected:
    FeedFetchTest()
    {
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("77"), "userid");
        defaults.setObject(Value("digest"), "password");
        for (const char* path : { "/subscribe/listDayPictures.do", "/subscribe/listHoliday.do",
                 "/subscribe/listProvinces.do", "/subscribe/listCities.do" }) {
            // The reply is looked up when a request arrives, not when the route is set up, so a
            // test can change m_replies between calls. A path without an entry answers with an
            // empty body. The path is copied into the handler as a string of its own.
            m_peer.route(path, [this, path = std::string(path)](const test::FakeRequest&) {
                return test::FakeReply::json(m_replies[path]);
            });
        }
        m_peer.start();
        m_host.emplace(ServerHosts::subscription, m_peer.host());
    }

    // The handlers read this map, so it is declared before the peer and destroyed after it. The
    // host override comes last and is therefore removed first, while the peer still exists.
    std::map<std::string, std::string> m_replies;
    test::FakePeer m_peer;
    std::optional<test::ScopedServerHost> m_host;
};

// Runs three rounds over the same ranges: a good answer, a server that is down, and an answer with
// empty lists. Failure must return the stored data, while a successful empty answer must replace
// it.
TEST_F(FeedFetchTest, AFailedFetchKeepsShowingTheStoredData)
{
    m_replies["/subscribe/listHoliday.do"] = R"([{"date":"2012-10-01","status":1}])";
    m_replies["/subscribe/listDayPictures.do"] = R"([{"day":20121005,"icon":"abc"}])";
    const ValueDictionary flags { { "2012-10-01", Value(1) } };
    const ValueDictionary pictures { { "20121005", Value("abc") } };
    EXPECT_EQ(FeedManager::getHolidayFlagFrom(day("2012-06-24"), day("2013-12-16")), flags);
    // A fresh fetch adds need_load_ui to the pictures. The stored copy read during the failure
    // comes without it, which is how a caller sees whether anything new arrived. The numeric day
    // 20121005 becomes a text key.
    EXPECT_EQ(FeedManager::getFeedDayIconFrom(day("2012-10-22"), day("2013-02-19")),
        (ValueDictionary { { "20121005", Value("abc") }, { "need_load_ui", Value("true") } }));

    // The next month, and past the pictures' four hours, the server is down.
    clock().advance(11 * 86400);
    // This peer is started only to obtain a host, and is stopped before the calls, so they meet an
    // address where nothing answers.
    test::FakePeer down;
    down.start();
    m_host.reset();
    m_host.emplace(ServerHosts::subscription, down.host());
    down.stop();
    EXPECT_EQ(FeedManager::getHolidayFlagFrom(day("2012-06-24"), day("2013-12-16")), flags);
    EXPECT_EQ(FeedManager::getFeedDayIconFrom(day("2012-10-22"), day("2013-02-19")), pictures);

    // Nothing was marked fetched, so the next calls ask again.
    m_host.reset();
    m_host.emplace(ServerHosts::subscription, m_peer.host());
    m_replies["/subscribe/listHoliday.do"] = "[]";
    m_replies["/subscribe/listDayPictures.do"] = "[]";
    // The empty result proves that the server was asked again: had the failed round counted as a
    // fetch, the stored flag for 2012-10-01 would still be returned.
    EXPECT_EQ(FeedManager::getHolidayFlagFrom(day("2012-06-24"), day("2013-12-16")), ValueDictionary {});
    EXPECT_EQ(FeedManager::getFeedDayIconFrom(day("2012-10-22"), day("2013-02-19")),
        (ValueDictionary { { "need_load_ui", Value("true") } }));
}

TEST_F(FeedFetchTest, TheProvinceFileHoldsTheFetchedList)
{
    EXPECT_FALSE(FeedManager::loadProvinceData());
    m_replies["/subscribe/listProvinces.do"] = R"([{"id":2,"name":"江苏"},{"id":4,"name":"西藏"}])";
    // The city names its province through sub_province_id, here 2, so 南京 must end up under 江苏, the
    // first province in the list.
    m_replies["/subscribe/listCities.do"] = R"([{"id":10,"name":"南京","pinyin":"nanjing","sub_province_id":2}])";
    ASSERT_TRUE(FeedManager::updateProvinceData());
    const auto stored = FeedManager::loadProvinceData();
    ASSERT_TRUE(stored);
    // The list read from the file must equal the one listProvinces gives, cities included.
    EXPECT_EQ(*stored, FeedManager::listProvinces());
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ((*stored)[0].citiesAry.at(0).pinyin, "nanjing");
    EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(world().documentsPath() + "/cities.xml"));
}

class AlmanacFeedItemTest : public test::LaunchedAppTest { };

TEST_F(AlmanacFeedItemTest, TheDaysAlmanacDressesAsAnItem)
{
    for (const char* text : { "2012-10-05", "2013-02-10" }) {
        SCOPED_TRACE(text);
        const NSDate date = *dateFromFullStyleDateStr(text);
        const std::string favourable = Value(app().calendarManager()->almanacDictionary(date))["y"].stringValue();
        // Without this check an almanac with no text under "y" would let the title comparison pass
        // on the prefix alone.
        ASSERT_FALSE(favourable.empty());
        const FeedItem item = FeedManager::almanacFeedItem(date);
        EXPECT_EQ(item.title, "宜" + favourable);
        EXPECT_EQ(item.typeStr, "中国黄历");
        EXPECT_EQ(item.feedType, 0);
        EXPECT_EQ(item.likeCount, 0);
        EXPECT_EQ(item.startDate, date);
    }
}

}
}
