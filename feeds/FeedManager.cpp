#include "feeds/FeedManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/World.h"

namespace daymark {

namespace {

std::string signatureHeader()
{
    const Value setting = NSBundle::mainBundle().objectForInfoDictionaryKey(FeedManager::kSignatureHeaderSetting);
    const std::string* name = setting.text();
    return name && !name->empty() ? *name : FeedManager::kDefaultSignatureHeader;
}

std::string storedUserId() { return NSUserDefaults::standardUserDefaults().stringForKey("userid").value_or(""); }

// The reply's array; nothing for a body that is not one.
ValueArray arrayOf(const std::optional<Bytes>& body)
{
    if (!body)
        return {};
    auto json = Value::fromJson(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    if (!json || !json->array())
        return {};
    return *json->array();
}

// A reply element's key as dictionary key: a number written out, a text
// as it is; elements without one (or with null) form no entry.
std::optional<std::string> keyText(const Value& value)
{
    if (!(value.isText() || value.isNumber()))
        return std::nullopt;
    return value.stringValue();
}

}

std::string FeedManager::feedCacheDirectory()
{
    return stringByAppendingPathComponent(World::current().cachesPath(), kFeedCacheFolder);
}

void FeedManager::clearFeedCacheOverdue()
{
    NSFileManager& files = NSFileManager::defaultManager();
    const std::string folder = feedCacheDirectory();
    const NSDate now = NSDate::date();
    for (const std::string& name : files.contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string> {})) {
        std::optional<NSDate> day = dateFromFullStyleDateStr(name);
        if (day && now.timeIntervalSinceDate(*day) > kFeedCacheLifetime)
            files.removeItemAtPath(stringByAppendingPathComponent(folder, name));
    }
}

std::optional<Bytes> FeedManager::sendRequest(const std::string& url)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const auto userId = defaults.stringForKey("userid");
    const auto password = defaults.stringForKey("password");
    if (!userId || userId->empty() || !password)
        return std::nullopt;
    // The server checks the time and the digest of the time followed by
    // the URL exactly as sent.
    const std::int64_t now = toMilliSecond(NSDate::date());
    ServerRequest request(url);
    request.setHeader(signatureHeader(), std::to_string(now) + "," + md5Hex(std::to_string(now) + url));
    request.setUserAgent(ServerRequest::standardUserAgent());
    request.setAuthorization(ServerRequest::basicAuthorization(*userId, *password));
    const ServerReply reply = request.send();
    if (!reply.response || reply.response->statusCode() != 200)
        return std::nullopt;
    if (reply.json.isDictionary() && reply.json.contains("state"))
        return std::nullopt;
    return reply.body;
}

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
    const std::string url = ServerHosts::shared().url(ServerHosts::subscription,
        "/subscribe/listDayPictures.do?user_id=" + storedUserId() + "&start=" + fullStyleDateWithSep(from, "")
            + "&end=" + fullStyleDateWithSep(to, ""));
    const std::optional<Bytes> body = sendRequest(url);
    ValueDictionary icons;
    if (!body)
        return icons;
    for (const Value& element : arrayOf(body)) {
        const auto day = keyText(element["day"]);
        const Value& icon = element["icon"];
        if (day && !icon.isNil())
            icons[*day] = icon;
    }
    defaults.setObject(Value(icons), "day_feed_icon_dict");
    defaults.setObject(Value(NSDate::date()), "last_fetch_feed_icon_date");
    defaults.synchronize();
    icons[kNeedLoadUIKey] = Value("true");
    return icons;
}

std::optional<ValueDictionary> FeedManager::getHolidayFlagFrom(NSDate from, NSDate to)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const std::string month = fullStyleDateWithSep(NSDate::date(), "").substr(0, 6);
    const auto last = defaults.stringForKey("last_get_holiday_flag_date");
    if (last && last->substr(0, 6) == month) {
        const Value stored = defaults.objectForKey("holiday_flag_dict");
        if (!stored.dictionary())
            return std::nullopt;
        return *stored.dictionary();
    }
    const std::string url = ServerHosts::shared().url(ServerHosts::subscription,
        "/subscribe/listHoliday.do?user_id=" + storedUserId() + "&startdate=" + std::to_string(toMilliSecond(from))
            + "&enddate=" + std::to_string(toMilliSecond(to)));
    const std::optional<Bytes> body = sendRequest(url);
    ValueDictionary flags;
    if (!body)
        return flags;
    for (const Value& element : arrayOf(body)) {
        const auto date = keyText(element["date"]);
        const Value& status = element["status"];
        if (date && !status.isNil())
            flags[*date] = status;
    }
    defaults.setObject(Value(flags), "holiday_flag_dict");
    defaults.setObject(Value(month), "last_get_holiday_flag_date");
    defaults.synchronize();
    return flags;
}

}
