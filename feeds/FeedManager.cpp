/*
 * Asks the subscription server for cities, categories, contents, icons, holidays and adverts, and
 * keeps many of the answers on the device. A query method builds its address with subscriptionURL,
 * hands it to sendRequest, which signs it and adds the stored login, and the readers near the top
 * turn the JSON body into records. A failed request gives no body; its reason waits in a
 * per-thread slot for lastFailureKey. Day and range feeds are stored as property lists in dated
 * cache folders, provinces in the documents folder, and icons, holidays and advert lists in the
 * user defaults. For adverts, summaryBigAdvImage settles the lists first and downloadBigAdvImage
 * then fetches pictures for the ones to show.
 */
#include "feeds/FeedManager.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "accounts/AccountManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/World.h"
#include "platform/host/UIScreen.h"
#include "platform/kits/ImageCache.h"
#include "platform/kits/Location.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace daymark {

namespace {

// The bundle's info dictionary can rename the header that carries the signature; a missing,
// non-text or empty setting falls back to the built-in name.
std::string signatureHeader()
{
    const Value setting = NSBundle::mainBundle().objectForInfoDictionaryKey(FeedManager::kSignatureHeaderSetting);
    const std::string* name = setting.text();
    return name && !name->empty() ? *name : FeedManager::kDefaultSignatureHeader;
}

// Empty when nobody is signed in. A query built with that empty id is not sent, because
// sendRequest checks the same stored id first.
std::string storedUserId() { return NSUserDefaults::standardUserDefaults().stringForKey("userid").value_or(""); }

// A subscription-server URL; every query value is form-encoded, so a user
// id or a server-given id cannot add fields of its own.
std::string subscriptionURL(std::string_view path, const FormEncoding& query = {})
{
    std::string pathAndQuery(path);
    // A path without fields gets no trailing "?". The signature covers the address as text, so its
    // exact form matters.
    if (!query.fields().empty())
        pathAndQuery += "?" + query.encoded();
    return ServerHosts::shared().url(ServerHosts::subscription, pathAndQuery);
}

std::string decimal(std::int64_t value) { return std::to_string(value); }

// The decoded reply; missing for no body or one that is not JSON.
Value decoded(const std::optional<Bytes>& body)
{
    if (!body)
        return Value();
    auto json = Value::fromJson(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    return json ? std::move(*json) : Value();
}

// A list inside a reply; null or another kind counts as empty.
const ValueArray& listOf(const Value& value)
{
    static const ValueArray empty;
    const ValueArray* array = value.array();
    return array ? *array : empty;
}

// The reply's array; nothing for a body that is not one.
ValueArray arrayOf(const std::optional<Bytes>& body) { return listOf(decoded(body)); }

// A reply element's key as dictionary key: a number written out, a text
// as it is; elements without one (or with null) form no entry.
std::optional<std::string> keyText(const Value& value)
{
    if (!(value.isText() || value.isNumber()))
        return std::nullopt;
    return value.stringValue();
}

// Null has to be caught before the number conversion, which would otherwise produce a date for a
// content that has none.
std::optional<NSDate> dateUnlessNull(const Value& value)
{
    if (value.isNil())
        return std::nullopt;
    return dateFromMilliSecond(value.longLongValue());
}

CategoryItem categoryOf(const Value& object)
{
    CategoryItem category;
    // Category ids are 64-bit on the server.
    category.categoryId = object["id"].longLongValue();
    category.parentId = object["parent_id"].longLongValue();
    category.name = object["name"].stringValue();
    category.webviewId = object["webview_id"].intValue();
    category.isSubscribed = object["is_subscribed"].boolValue();
    category.isLeaf = object["is_leaf"].boolValue();
    category.categoryDesc = object["description"].stringValue();
    return category;
}

std::vector<CategoryItem> categoriesOf(const Value& list)
{
    std::vector<CategoryItem> categories;
    for (const Value& object : listOf(list))
        categories.push_back(categoryOf(object));
    return categories;
}

CityItem cityOf(const Value& object)
{
    CityItem city;
    city.cityId = object["id"].intValue();
    city.name = object["name"].stringValue();
    city.pinyin = object["pinyin"].stringValue();
    city.location = object["location"].stringValue();
    // The province id is taken only when the province object itself is not null; otherwise it
    // stays 0. listProvinces uses this id to place the city.
    if (!object["sub_province"].isNull())
        city.provinceId = object["sub_province_id"].intValue();
    return city;
}

// How a content object is read: by category (A), by user and friend likes
// (B), recommended (R).
enum class ContentForm { ByCategory, ByUser, Recommended };

// Chosen by the calling query, since the same reader serves replies that carry different fields.
struct ContentRules {
    ContentForm form;
    // Whether a tagged content's "sortvalue" is read.
    bool sortValues { false };
};

// The three forms share id, title and image. The recommended form stops there, so its items have
// no dates, likes, category text or tag. The type is set to 1 here for server contents, while
// almanacFeedItem makes the items of type 0.
FeedItem contentOf(const Value& object, ContentRules rules)
{
    FeedItem item;
    item.feedId = object["id"].intValue();
    item.title = object["title"].stringValue();
    item.imgUrl = object["image"].stringValue();
    item.feedType = 1;
    if (rules.form == ContentForm::Recommended)
        return item;
    const ValueArray& categories = listOf(object["categories"]);
    // By category, only the first category names the content. By user, all names are joined with a
    // space before each one, so "Music" and "Film" give " Music Film", leading space included.
    if (rules.form == ContentForm::ByCategory) {
        if (!categories.empty())
            item.typeStr = categories.front()["name"].stringValue();
    } else {
        for (const Value& category : categories)
            item.typeStr += " " + category["name"].stringValue();
    }
    item.startDate = dateUnlessNull(object["start_time"]);
    item.endDate = dateUnlessNull(object["end_time"]);
    item.likeCount = object["like_count"].intValue();
    if (rules.form == ContentForm::ByUser) {
        // A missing tag and a null tag differ: without the key the content goes to the untagged
        // group with sort value 0, while a null leaves the tag text empty.
        if (!object.contains("tag")) {
            item.tag = FeedManager::kUntaggedTag;
            item.sortValue = 0;
        } else if (!object["tag"].isNull()) {
            item.tag = object["tag"].stringValue();
            if (rules.sortValues)
                item.sortValue = object["sortvalue"].intValue();
        }
    }
    return item;
}

std::vector<FeedItem> contentsOf(const Value& list, ContentRules rules)
{
    std::vector<FeedItem> items;
    items.reserve(listOf(list).size());
    for (const Value& object : listOf(list))
        items.push_back(contentOf(object, rules));
    return items;
}

// "dup": inner arrays of a content id followed by the ids duplicating it;
// the first array that starts with a content's id gives its duplicates.
void applyDuplicates(std::vector<FeedItem>& items, const Value& dup)
{
    const ValueArray& groups = listOf(dup);
    if (groups.empty())
        return;
    std::unordered_map<std::int32_t, std::string> duplicates;
    for (const Value& group : groups) {
        const ValueArray& ids = listOf(group);
        if (ids.empty())
            continue;
        // The first id is the content being described, the rest are its duplicates. With
        // [[5,7,9],[5,8]] content 5 gets "7,9", and the second array is passed over because 5 is
        // already known.
        const std::int32_t id = ids.front().intValue();
        if (duplicates.contains(id))
            continue;
        std::string joined;
        for (std::size_t i = 1; i < ids.size(); ++i) {
            if (i > 1)
                joined += ",";
            joined += ids[i].stringValue();
        }
        // An array holding just the content's own id is stored as an empty text, so that item ends
        // up with a present but empty duplicate list, unlike an item no array mentions.
        duplicates.emplace(id, std::move(joined));
    }
    for (FeedItem& item : items) {
        auto found = duplicates.find(item.feedId);
        if (found != duplicates.end())
            item.dupStr = found->second;
    }
}

}

// Shared reader for the replies of listContentForUser and listContentForUser2. Content stays unset
// when the request failed, the reply is not a dictionary or its content is null, so a caller can
// tell that from a successful reply with an empty list.
FeedManager::ContentPage FeedManager::readContentsByUser(const std::optional<Bytes>& body, bool withTags)
{
    // The flag is inverted on purpose: when the reply has tag groups the sort values are read from
    // those below, and otherwise from the contents themselves.
    const ContentRules rules { ContentForm::ByUser, !withTags };
    ContentPage page;
    const Value reply = decoded(body);
    if (!reply.isDictionary() || reply["content"].isNull())
        return page;
    page.content = contentsOf(reply["content"], rules);
    applyDuplicates(*page.content, reply["dup"]);
    if (withTags) {
        std::vector<TagItem> tags;
        for (const Value& object : listOf(reply["tags"])) {
            TagItem tag;
            tag.tagName = object["tag"].stringValue();
            tag.sortValue = object["sortvalue"].intValue();
            tag.isOpen = object["isopen"].boolValue();
            tags.push_back(std::move(tag));
        }
        // Stable, so groups with the same sort value keep the order in which the server sent them.
        std::stable_sort(tags.begin(), tags.end(), [](const TagItem& a, const TagItem& b) { return a.compare(b); });
        page.tags = std::move(tags);
    }
    if (reply.contains("more"))
        page.more = reply["more"];
    return page;
}

namespace {

// Reads the replies to subscribe, unsubscribe and like. A failed request, a reply that is not a
// dictionary and a negative result all come out as false; after a false, lastFailureKey tells
// whether the request itself failed.
bool yesOrNo(const std::optional<Bytes>& body)
{
    const Value reply = decoded(body);
    if (!reply.isDictionary())
        return false;
    return reply["result"].boolValue();
}

std::string lowercased(std::string text)
{
    // The character is taken as unsigned char because std::tolower has undefined behaviour for
    // negative values, which bytes of UTF-8 names can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The folder is named by the day's date text, which clearFeedCacheOverdue parses back to judge its
// age. A change of this format must be made in both places.
std::string feedCachePath(NSDate day)
{
    return stringByAppendingPathComponent(
        stringByAppendingPathComponent(FeedManager::feedCacheDirectory(), fullStyleDate(day)), FeedManager::kFeedCacheFile);
}

std::string provincePath()
{
    return stringByAppendingPathComponent(World::current().documentsPath(), FeedManager::kProvinceFile);
}

// The stored copy of a fetched dictionary, for a fetch that failed.
ValueDictionary storedDictionary(const char* key)
{
    const Value stored = NSUserDefaults::standardUserDefaults().objectForKey(key);
    return stored.dictionary() ? *stored.dictionary() : ValueDictionary {};
}

}

std::string FeedManager::feedCacheDirectory()
{
    return stringByAppendingPathComponent(World::current().cachesPath(), kFeedCacheFolder);
}

// Judges age by the date in the folder's name, not by when anything was written, and removes the
// whole entry, including the range files that rangeCachePath puts in the same day folder.
void FeedManager::clearFeedCacheOverdue()
{
    NSFileManager& files = NSFileManager::defaultManager();
    const std::string folder = feedCacheDirectory();
    const NSDate now = NSDate::date();
    // A listing that cannot be read, as when no cache was ever written, counts as empty and the
    // sweep does nothing.
    for (const std::string& name : files.contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string> {})) {
        std::optional<NSDate> day = dateFromFullStyleDateStr(name);
        // Names that do not parse as a date are left alone, so other entries in this folder
        // survive the sweep.
        if (day && now.timeIntervalSinceDate(*day) > kFeedCacheLifetime)
            files.removeItemAtPath(stringByAppendingPathComponent(folder, name));
    }
}

namespace {

// One slot per thread, so requests running side by side on different threads do not overwrite each
// other's reason.
thread_local std::optional<std::string> t_feedRequestFailure;

// Records the reason and returns the empty result in one step, so that each failing exit of
// sendRequest can simply return this call.
std::optional<Bytes> feedRequestFailed(const char* key)
{
    t_feedRequestFailure = key;
    return std::nullopt;
}

}

// Must be asked on the thread that made the request and before that thread makes another one. It
// is empty after a success and also before the thread's first request.
std::optional<std::string> FeedManager::lastFailureKey() { return t_feedRequestFailure; }

// Waits for the reply on the calling thread and returns the body only if every check passes. Each
// exit either sets the failure slot or clears it, so the slot always describes the latest request
// of this thread.
std::optional<Bytes> FeedManager::sendRequest(const std::string& url)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const auto userId = defaults.stringForKey("userid");
    const auto password = defaults.stringForKey("password");
    // Nothing is sent without a stored user id and password. An empty user id counts as none,
    // while the password only has to be present.
    if (!userId || userId->empty() || !password)
        return feedRequestFailed("Can not connect to server");
    // The server checks the time and the digest of the time followed by
    // the URL exactly as sent.
    const std::int64_t now = toMilliSecond(NSDate::date());
    // The same address text is used for the request and for the signature two lines on; altering
    // one of them alone would make the digest disagree with what is sent.
    ServerRequest request(url);
    request.setHeader(signatureHeader(), signature(now, url));
    request.setUserAgent(ServerRequest::standardUserAgent());
    request.setAuthorization(AccountManager::encodeAuthForBasicAuth(*userId, *password));
    const ServerReply reply = request.send();
    // Only an error without any response is treated as a transport failure and given its specific
    // key, with the general one as fallback. An error that came with a response is judged by the
    // status code below.
    if (reply.error && !reply.response) {
        const char* key = transportFailureKey(*reply.error);
        return feedRequestFailed(key ? key : "Unknown error");
    }
    if (!reply.response || reply.response->statusCode() != 200)
        return feedRequestFailed("Unknown error");
    // A reply can report a failure with status 200: a dictionary holding "state" is taken as such
    // a report, so a successful reply must not use that key at its top level.
    if (reply.json.isDictionary() && reply.json.contains("state"))
        return feedRequestFailed("Unknown error");
    t_feedRequestFailure.reset();
    return reply.body;
}

// The time appears twice, in clear before the comma and inside the digest. For time 1000 the
// result is "1000," followed by the MD5 hex of "1000" and the address run together.
std::string FeedManager::signature(std::int64_t milliseconds, const std::string& url)
{
    return decimal(milliseconds) + "," + md5Hex(decimal(milliseconds) + url);
}

std::vector<CityItem> FeedManager::listCities()
{
    std::vector<CityItem> cities;
    for (const Value& object : arrayOf(sendRequest(subscriptionURL("/subscribe/listCities.do"))))
        cities.push_back(cityOf(object));
    return cities;
}

// Makes two requests, one for the provinces and one for all cities, and joins them by province id.
// If only the second fails, the provinces are returned without cities and lastFailureKey holds the
// reason.
std::vector<ProvinceItem> FeedManager::listProvinces()
{
    const std::optional<Bytes> body = sendRequest(subscriptionURL("/subscribe/listProvinces.do"));
    if (!body)
        return {};
    const ValueArray objects = arrayOf(body);
    const std::vector<CityItem> cities = listCities();
    std::vector<ProvinceItem> provinces;
    for (const Value& object : objects) {
        // The server's placeholder entry is dropped whatever its letter case, so "Default" and
        // "DEFAULT" do not appear as provinces either.
        if (lowercased(object["name"].stringValue()) == "default")
            continue;
        ProvinceItem province;
        province.provinceId = object["id"].intValue();
        province.name = object["name"].stringValue();
        for (const CityItem& city : cities) {
            // A city whose province id matches no listed province is left out of the result; that
            // includes cities of the entry skipped above.
            if (city.provinceId == province.provinceId)
                province.citiesAry.push_back(city);
        }
        provinces.push_back(std::move(province));
    }
    return provinces;
}

// Builds the same tree from the city table that comes with the app, without any request. Provinces
// appear in the order of their first city, and take their name from that entry. The cities'
// location text stays empty.
std::vector<ProvinceItem> FeedManager::packagedProvinces()
{
    std::vector<ProvinceItem> provinces;
    for (const CityEntry& entry : World::current().service<CityTable>().cities()) {
        auto province = std::find_if(provinces.begin(), provinces.end(),
            [&](const ProvinceItem& known) { return known.provinceId == entry.provinceId; });
        if (province == provinces.end()) {
            provinces.push_back(ProvinceItem { entry.provinceId, entry.province, {} });
            // push_back may move the vector's storage and invalidates the end iterator, so the
            // position of the new province has to be taken again before it is used.
            province = provinces.end() - 1;
        }
        CityItem city;
        city.cityId = entry.id;
        city.name = entry.name;
        city.pinyin = entry.pinyin;
        city.provinceId = entry.provinceId;
        province->citiesAry.push_back(std::move(city));
    }
    return provinces;
}

std::vector<CategoryItem> FeedManager::listCategories(
    const std::string& user, std::int32_t city, std::int64_t parentCategory, std::int32_t page)
{
    return categoriesOf(decoded(sendRequest(subscriptionURL("/subscribe/listCategories.do",
        { { "user_id", user }, { "sub_city_id", decimal(city) }, { "parent_id", decimal(parentCategory) },
            { "page", decimal(page) } }))));
}

std::vector<CategoryItem> FeedManager::listRecommendCategories(std::int32_t city)
{
    return categoriesOf(decoded(
        sendRequest(subscriptionURL("/subscribe/listRecommendCategories.do", { { "sub_city_id", decimal(city) } }))));
}

// Returns nothing when the request failed, which keeps that case apart from a user who has no
// categories. Both lists come from the one reply, and a list missing in it is read as empty.
std::optional<FeedManager::CategoryLists> FeedManager::listRecommendAndUserCategories(
    const std::string& user, std::int32_t city)
{
    const std::optional<Bytes> body = sendRequest(subscriptionURL("/subscribe/listRecommendAndUserCategories.do",
        { { "user_id", user }, { "sub_city_id", decimal(city) }, { "page", "1" } }));
    if (!body)
        return std::nullopt;
    const Value reply = decoded(body);
    return CategoryLists { categoriesOf(reply["user"]), categoriesOf(reply["recommend"]) };
}

std::vector<CategoryItem> FeedManager::listCategoriesByUserId(
    const std::string& user, std::int32_t city, std::int32_t page)
{
    return categoriesOf(decoded(sendRequest(subscriptionURL("/subscribe/listCategoriesByUser.do",
        { { "user_id", user }, { "sub_city_id", decimal(city) }, { "page", decimal(page) } }))));
}

FeedManager::ContentPage FeedManager::listContentForCategory(
    std::int32_t city, std::int64_t category, std::int32_t page, std::int32_t from)
{
    ContentPage result;
    const std::optional<Bytes> body = sendRequest(subscriptionURL("/subscribe/listContentsByCategory.do",
        { { "sub_city_id", decimal(city) }, { "sub_category_id", decimal(category) }, { "page", decimal(page) },
            { "f", decimal(from) } }));
    // Leaving here keeps the content unset, which marks a failed request. Past this point the
    // content is always set, even if the list is empty.
    if (!body)
        return result;
    const Value reply = decoded(body);
    result.content = contentsOf(reply["content"], { ContentForm::ByCategory });
    if (reply.contains("more"))
        result.more = reply["more"];
    return result;
}

FeedManager::ContentPage FeedManager::listContentForUser(
    const std::string& user, NSDate startDate, std::int32_t city, std::int32_t page)
{
    return readContentsByUser(sendRequest(subscriptionURL("/subscribe/listContentByUser.do",
                                  { { "sub_city_id", decimal(city) }, { "user_id", user },
                                      { "timestamp", decimal(toMilliSecond(startDate)) }, { "page", decimal(page) } })),
        false);
}

FeedManager::ContentPage FeedManager::listContentForUser2(
    const std::string& user, NSDate startDate, NSDate endDate, std::int32_t city, std::int32_t page)
{
    // The sort values of this reply travel in its tag groups, not on the
    // contents.
    return readContentsByUser(sendRequest(subscriptionURL("/subscribe/listContentByUser3.do",
                                  { { "sub_city_id", decimal(city) }, { "user_id", user },
                                      { "starttime", decimal(toMilliSecond(startDate)) },
                                      { "endtime", decimal(toMilliSecond(endDate)) }, { "page", decimal(page) } })),
        true);
}

std::vector<FeedItem> FeedManager::listRecommendedContent(const std::string& user, NSDate date, std::int32_t city)
{
    return contentsOf(decoded(sendRequest(subscriptionURL("/subscribe/listRecommendedContent.do",
                          { { "user_id", user }, { "sub_city_id", decimal(city) },
                              { "timestamp", decimal(toMilliSecond(date)) } }))),
        { ContentForm::Recommended });
}

bool FeedManager::subscribe(const std::string& user, std::int64_t category)
{
    return yesOrNo(sendRequest(subscriptionURL(
        "/subscribe/subscribe.do", { { "user_id", user }, { "sub_category_id", decimal(category) } })));
}

bool FeedManager::unsubscribe(const std::string& user, std::int64_t category)
{
    return yesOrNo(sendRequest(subscriptionURL(
        "/subscribe/unsubscribe.do", { { "user_id", user }, { "sub_category_id", decimal(category) } })));
}

bool FeedManager::likeContent(const std::string& user, std::int64_t content)
{
    return yesOrNo(sendRequest(subscriptionURL("/subscribe/like.do",
        { { "user_id", user }, { "sub_content_id", decimal(content) },
            { "dateString", fullStyleDateWithSep(NSDate::date(), "") } })));
}

// Contents liked by one friend, latest start first and those without a start last. The sort values
// are read from the contents here but do not decide this order.
std::vector<FeedItem> FeedManager::getFriendLike(std::int32_t friendId)
{
    std::vector<FeedItem> items = contentsOf(
        decoded(sendRequest(subscriptionURL("/subscribe/getFriendLike.do", { { "friendId", decimal(friendId) } }))),
        { ContentForm::ByUser, true });
    std::stable_sort(items.begin(), items.end(),
        [](const FeedItem& a, const FeedItem& b) { return a.compareWithStartDate(b); });
    return items;
}

// The reply is a list of dictionaries, merged here into one. If a key occurs in several of them
// the last one wins: {"a":1} followed by {"a":2} gives 2. Elements of another kind are skipped.
ValueDictionary FeedManager::getFriendActivityCountsByDate(NSDate from, NSDate to)
{
    ValueDictionary counts;
    for (const Value& object : arrayOf(sendRequest(subscriptionURL("/subscribe/getFriendActivityCountsByDate.do",
             { { "start", fullStyleDateWithSep(from, "") }, { "end", fullStyleDateWithSep(to, "") } })))) {
        if (const ValueDictionary* entries = object.dictionary()) {
            for (const auto& [key, value] : *entries)
                counts[key] = value;
        }
    }
    return counts;
}

// Dresses the day's almanac as a feed item so it can stand in a list with server contents. It
// needs no request, and type 0 is what marks it as an almanac entry. The feed id stays 0.
FeedItem FeedManager::almanacFeedItem(NSDate date)
{
    ValueDictionary almanac;
    // The app delegate or its calendar manager may not exist yet; the almanac is then empty and
    // the item is still made.
    if (DaymarkAppDelegate* app = DaymarkAppDelegate::shared(); app && app->calendarManager())
        almanac = app->calendarManager()->almanacDictionary(date);
    FeedItem item;
    item.title = "宜" + Value(almanac)["y"].stringValue();
    item.likeCount = 0;
    item.typeStr = "中国黄历";
    item.feedType = 0;
    item.startDate = date;
    return item;
}

// Replaces the day's file with the archives in the order given, which loadFeedCache returns
// unchanged. Creating the folder comes first because on a new day it does not exist yet.
bool FeedManager::updateFeedCache(const std::vector<FeedItem>& items, NSDate day)
{
    const std::string path = feedCachePath(day);
    const std::string folder = stringByDeletingLastPathComponent(path);
    NSFileManager& files = NSFileManager::defaultManager();
    if (!files.fileExistsAtPath(folder))
        files.createDirectoryAtPath(folder, true);
    ValueArray archives;
    archives.reserve(items.size());
    for (const FeedItem& item : items)
        archives.push_back(item.archive());
    return writePropertyList(Value(std::move(archives)), path, true);
}

namespace {

// The time of day is cut off, so every moment of the same start day leads to the same folder. The
// code keeps ranges starting on one day apart: code 2 gives feed_range_2.cache.
std::string rangeCachePath(NSDate rangeStart, std::int32_t rangeCode)
{
    return stringByAppendingPathComponent(
        stringByAppendingPathComponent(FeedManager::feedCacheDirectory(), fullStyleDate(getDatePart(rangeStart))),
        "feed_range_" + std::to_string(rangeCode) + ".cache");
}

// Keys and number forms must match tagFromArchive. The open flag is written as 1 or 0 and read
// back as "not zero".
Value tagArchive(const TagItem& tag)
{
    ValueDictionary archive;
    archive["tag_id"] = Value(static_cast<std::int64_t>(tag.tagId));
    archive["tag_name"] = Value(tag.tagName);
    archive["tag_image"] = Value(tag.tagImage);
    archive["is_open"] = Value(static_cast<std::int64_t>(tag.isOpen ? 1 : 0));
    archive["sort_value"] = Value(static_cast<std::int64_t>(tag.sortValue));
    return Value(std::move(archive));
}

TagItem tagFromArchive(const Value& archive)
{
    TagItem tag;
    tag.tagId = archive["tag_id"].intValue();
    tag.tagName = archive["tag_name"].stringValue();
    tag.tagImage = archive["tag_image"].stringValue();
    tag.isOpen = archive["is_open"].intValue() != 0;
    tag.sortValue = archive["sort_value"].intValue();
    return tag;
}

}

// Unlike the day cache, which is a plain list, this file is a dictionary, because the contents and
// their tag groups have to be stored and restored together.
bool FeedManager::updateRangeCache(const RangeCache& cache, NSDate rangeStart, std::int32_t rangeCode)
{
    const std::string path = rangeCachePath(rangeStart, rangeCode);
    const std::string folder = stringByDeletingLastPathComponent(path);
    NSFileManager& files = NSFileManager::defaultManager();
    if (!files.fileExistsAtPath(folder))
        files.createDirectoryAtPath(folder, true);
    ValueArray content;
    for (const FeedItem& item : cache.content)
        content.push_back(item.archive());
    ValueArray tags;
    for (const TagItem& tag : cache.tags)
        tags.push_back(tagArchive(tag));
    ValueDictionary archive;
    archive["content"] = Value(std::move(content));
    archive["tags"] = Value(std::move(tags));
    return writePropertyList(Value(std::move(archive)), path, true);
}

// No result means no readable file. A file that lacks one of the two lists, or holds another kind
// there, still gives a cache with that list empty.
std::optional<FeedManager::RangeCache> FeedManager::loadRangeCache(NSDate rangeStart, std::int32_t rangeCode)
{
    const std::optional<ValueDictionary> archive = dictionaryWithContentsOfFile(rangeCachePath(rangeStart, rangeCode));
    if (!archive)
        return std::nullopt;
    RangeCache cache;
    if (auto content = archive->find("content"); content != archive->end() && content->second.array()) {
        for (const Value& item : *content->second.array())
            cache.content.push_back(FeedItem::fromArchive(item));
    }
    if (auto tags = archive->find("tags"); tags != archive->end() && tags->second.array()) {
        for (const Value& tag : *tags->second.array())
            cache.tags.push_back(tagFromArchive(tag));
    }
    return cache;
}

// No result means that no list could be read for the day, while an empty list means that one was
// stored with no items. Callers should keep the two apart.
std::optional<std::vector<FeedItem>> FeedManager::loadFeedCache(NSDate day)
{
    const std::optional<ValueArray> archives = arrayWithContentsOfFile(feedCachePath(day));
    if (!archives)
        return std::nullopt;
    std::vector<FeedItem> items;
    for (const Value& archive : *archives)
        items.push_back(FeedItem::fromArchive(archive));
    return items;
}

bool FeedManager::updateProvinceData()
{
    ValueArray archives;
    for (const ProvinceItem& province : listProvinces())
        archives.push_back(province.archive());
    NSFileManager::defaultManager().createDirectoryAtPath(World::current().documentsPath(), true);
    return writePropertyList(Value(std::move(archives)), provincePath(), true);
}

// Reads what updateProvinceData wrote, cities included. No result means there is no readable file;
// packagedProvinces offers a list that needs neither file nor server.
std::optional<std::vector<ProvinceItem>> FeedManager::loadProvinceData()
{
    const std::optional<ValueArray> archives = arrayWithContentsOfFile(provincePath());
    if (!archives)
        return std::nullopt;
    std::vector<ProvinceItem> provinces;
    for (const Value& archive : *archives)
        provinces.push_back(ProvinceItem::fromArchive(archive));
    return provinces;
}

// Serves the stored icons while the last fetch is recent enough, and otherwise fetches, stores and
// returns new ones. No result arises only when the fetch counts as recent but no dictionary is
// stored.
std::optional<ValueDictionary> FeedManager::getFeedDayIconFrom(NSDate from, NSDate to)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const Value last = defaults.objectForKey("last_fetch_feed_icon_date");
    if (last.date() && NSDate::date().timeIntervalSinceDate(*last.date()) <= kDayIconLifetime) {
        const Value stored = defaults.objectForKey("day_feed_icon_dict");
        if (!stored.dictionary())
            return std::nullopt;
        return *stored.dictionary();
    }
    const std::optional<Bytes> body = sendRequest(subscriptionURL("/subscribe/listDayPictures.do",
        { { "user_id", storedUserId() }, { "start", fullStyleDateWithSep(from, "") },
            { "end", fullStyleDateWithSep(to, "") } }));
    // A failed fetch keeps showing what is stored; the next call asks again.
    if (!body)
        return storedDictionary("day_feed_icon_dict");
    ValueDictionary icons;
    for (const Value& element : arrayOf(body)) {
        const auto day = keyText(element["day"]);
        const Value& icon = element["icon"];
        // A day without an icon is left out altogether, so looking it up finds no entry instead of
        // a null.
        if (day && !icon.isNil())
            icons[*day] = icon;
    }
    defaults.setObject(Value(icons), "day_feed_icon_dict");
    defaults.setObject(Value(NSDate::date()), "last_fetch_feed_icon_date");
    defaults.synchronize();
    // Added after the icons were stored, so only the call that really fetched carries this mark.
    // Setting it before the store would make later calls from the stored copy look freshly fetched
    // too.
    icons[kNeedLoadUIKey] = Value("true");
    return icons;
}

// Works like getFeedDayIconFrom, but the stored flags last for the calendar month in which they
// were fetched instead of a fixed span of time, and the result carries no extra mark.
std::optional<ValueDictionary> FeedManager::getHolidayFlagFrom(NSDate from, NSDate to)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // The first six characters of the date written without separators are year and month:
    // "20240315" gives "202403". A fetch on 31 March is therefore out of date on 1 April.
    const std::string month = fullStyleDateWithSep(NSDate::date(), "").substr(0, 6);
    const auto last = defaults.stringForKey("last_get_holiday_flag_date");
    // The stored text is cut to the same length before comparing, so a full date stored under this
    // key would match as well.
    if (last && last->substr(0, 6) == month) {
        const Value stored = defaults.objectForKey("holiday_flag_dict");
        if (!stored.dictionary())
            return std::nullopt;
        return *stored.dictionary();
    }
    const std::optional<Bytes> body = sendRequest(subscriptionURL("/subscribe/listHoliday.do",
        { { "user_id", storedUserId() }, { "startdate", decimal(toMilliSecond(from)) },
            { "enddate", decimal(toMilliSecond(to)) } }));
    // A failed fetch keeps showing what is stored; the next call asks again.
    if (!body)
        return storedDictionary("holiday_flag_dict");
    ValueDictionary flags;
    for (const Value& element : arrayOf(body)) {
        const auto date = keyText(element["date"]);
        const Value& status = element["status"];
        if (date && !status.isNil())
            flags[*date] = status;
    }
    defaults.setObject(Value(flags), "holiday_flag_dict");
    // Stored only after a body arrived. A failed fetch leaves the old month in place, which is
    // what makes the next call ask again.
    defaults.setObject(Value(month), "last_get_holiday_flag_date");
    defaults.synchronize();
    return flags;
}

// ---- Big-image adverts ----

Value FeedManager::getBigImageAdvListByCity(std::int32_t city, const std::string& rate)
{
    return decoded(sendRequest(
        subscriptionURL("/subscribe/listAdverts.do", { { "sub_city_id", decimal(city) }, { "subrate", rate } })));
}

namespace {

// Adverts are matched by id alone, so a stored advert and a fetched one count as the same even if
// their other fields differ.
bool listsId(const ValueArray& list, const Value& advert)
{
    const std::int64_t id = advert["id"].longLongValue();
    return std::any_of(list.begin(), list.end(), [id](const Value& other) { return other["id"].longLongValue() == id; });
}

}

// Merges the server's adverts into two stored lists, those to show and those that are over. Does
// nothing while the last merge is recent. The new lists are built beside the old ones, which stay
// unchanged because the steps below still test against them.
void FeedManager::summaryBigAdvImage()
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const Value last = defaults.objectForKey(kAdvLastFetchKey);
    if (last.date() && NSDate::date().timeIntervalSinceDate(*last.date()) <= kAdvLifetime)
        return;
    const std::string rate = UIScreen::mainScreen().scale() == 2 ? "xhdpi" : "mdpi";
    const Value reply = getBigImageAdvListByCity(
        static_cast<std::int32_t>(defaults.integerForKey("selected_city_id")), rate);
    // A reply that is not a list is no list: nothing changes, the next
    // merge asks again.
    const ValueArray* fetchedList = reply.array();
    if (!fetchedList)
        return;
    // Only dictionaries are kept, since the steps below look up fields such as the id and the
    // times in each advert.
    ValueArray fetched;
    for (const Value& advert : *fetchedList) {
        if (advert.dictionary())
            fetched.push_back(advert);
    }
    const ValueArray shown = defaults.arrayForKey(kAdvShowListKey).value_or(ValueArray {});
    const ValueArray hidden = defaults.arrayForKey(kAdvHideListKey).value_or(ValueArray {});

    ValueArray newHidden;
    for (const Value& advert : hidden) {
        // An ended advert is remembered only as long as the server still lists it, to keep it from
        // being shown again. Once it is gone from the reply it can be forgotten, which stops this
        // list from growing.
        if (listsId(fetched, advert))
            newHidden.push_back(advert);
    }
    ValueArray newShown;
    // The limit below is one day, 86400000 ms, before this. If today's midnight is 172800000, an
    // advert with no days left and an end time of 86399999 is moved to the hidden list, and one
    // ending at 86400000 stays.
    const std::int64_t midnight = toMilliSecond(getDatePart(NSDate::date()));
    for (const Value& advert : shown) {
        // Used-up days ("duration" 0, and below 0 from a server that sends
        // it) end the advert a day after its last showing.
        if (advert["duration"].longLongValue() <= 0 && advert["endtime"].longLongValue() < midnight - 86400000)
            newHidden.push_back(advert);
        else
            newShown.push_back(advert);
    }
    const std::int64_t now = toMilliSecond(NSDate::date());
    for (const Value& advert : fetched) {
        // The time window applies only to adverts without days left, both ends included. One with
        // a positive duration is let through whatever its start and end times.
        if (advert["duration"].longLongValue() <= 0
            && (now < advert["starttime"].longLongValue() || now > advert["endtime"].longLongValue()))
            continue;
        // Tests the old hidden list. An advert moved there by this very merge is not in it, but it
        // is in the old shown list, so the next test keeps it from being added again.
        if (listsId(hidden, advert))
            continue;
        // An advert already shown keeps its stored copy; the fetched one does not replace it, so
        // changed fields from the server are not taken over.
        if (!listsId(shown, advert))
            newShown.push_back(advert);
    }
    defaults.setObject(Value(std::move(newShown)), kAdvShowListKey);
    defaults.setObject(Value(std::move(newHidden)), kAdvHideListKey);
    defaults.setObject(Value(NSDate::date()), kAdvLastFetchKey);
    defaults.synchronize();
}

// The digest turns an address of any length, slashes included, into a short valid file name. The
// same address always gives the same path, which lets downloadBigAdvImage see what it already has.
std::string FeedManager::bigAdvImagePath(const std::string& url)
{
    return stringByAppendingPathComponent(
        stringByAppendingPathComponent(World::current().cachesPath(), ImageCache::folderName), md5Hex(url));
}

void FeedManager::downloadBigAdvImage()
{
    NSFileManager& files = NSFileManager::defaultManager();
    const std::string folder = stringByAppendingPathComponent(World::current().cachesPath(), ImageCache::folderName);
    if (!files.fileExistsAtPath(folder))
        files.createDirectoryAtPath(folder, true);
    // Reads the list that summaryBigAdvImage stored, so that has to run first for new adverts to
    // get their pictures.
    const ValueArray shown = NSUserDefaults::standardUserDefaults().arrayForKey(kAdvShowListKey).value_or(ValueArray {});
    for (const Value& advert : shown) {
        const std::string url = advert["img_url"].stringValue();
        if (url.empty())
            continue;
        const std::string file = bigAdvImagePath(url);
        // The path depends on the address alone, so a picture that changes under the same address
        // is not fetched again while its file exists.
        if (files.fileExistsAtPath(file))
            continue;
        // Nothing is written for a failed or empty reply. An empty file would count as present on
        // the next run and block another try.
        if (std::optional<Bytes> bytes = sendRequest(url); bytes && !bytes->empty())
            files.createFileAtPath(file, *bytes);
    }
}

}
