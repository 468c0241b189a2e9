// PluginManager's side of the plug-in data server (each signed-in user's
// cars, safe-period settings and constellation people, uploaded and
// downloaded whole; the driving-restriction rules) and of the content
// server (the constellation day fortunes of a month).

#include "plugins/framework/PluginManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Text.h"
#include "platform/kits/Reachability.h"
#include "plugins/data/PluginDataManager.h"

namespace daymark {

namespace {

constexpr const char* kDownloadPath = "/mobile/plugin/%@/getData.do";
constexpr const char* kUploadPath = "/mobile/plugin/%@/uploadData.do";
constexpr const char* kDayInfoPath = "/xingzuo/getXingzuoDayInfoByMonth.do?time=%lld";

// The status of the web host that the application watches. All monitors
// of a world share one network state, so a monitor made here answers as the
// application delegate's does, also before the delegate has made its own
// (start-up posts its first message before that).
bool networkReachable()
{
    auto monitor = Reachability::reachabilityWithHostName(ServerHosts::shared().host(ServerHosts::web));
    return monitor->currentReachabilityStatus() != NotReachable;
}

// A row of the data class's table as its upload item.
using ItemOfRow = Value (*)(const Value& row);

template<class Record>
Value itemOf(const Value& row)
{
    auto record = Record::objWithSimpleODBCConverter(row);
    return record ? objectProperties(*record) : Value();
}

ItemOfRow itemConverterFor(const std::string& pluginName)
{
    if (pluginName == "CarInformation")
        return &itemOf<CarInformation>;
    if (pluginName == "SafePeriod")
        return &itemOf<SafePeriod>;
    if (pluginName == "Constellation")
        return &itemOf<Constellation>;
    return nullptr;
}

ServerRequest pluginDataRequest(const std::string& url, const char* method,
    const std::optional<std::string>& token, const std::string& platform, const std::string& version)
{
    ServerRequest request(url, method);
    request.setUserAgent(ServerRequest::pluginDataUserAgent(platform, version));
    if (token)
        request.setAuthorization(*token);
    return request;
}

// The decoded JSON of a reply, whatever its HTTP status; none for a failed
// request, no body or a body that is not JSON.
std::optional<Value> jsonOf(const ServerReply& reply, const std::string& what)
{
    if (reply.error) {
        NSLog("%@ error:%@ reason:%@", what, reply.error->localizedDescription(), reply.error->localizedFailureReason());
        return std::nullopt;
    }
    return reply.json;
}

}

ValueArray PluginManager::getAllLocalDataOfPlugin(const std::string& pluginName) const
{
    ValueArray items;
    std::optional<std::string> table = pluginDatabaseTableNameForPluginName(pluginName);
    ItemOfRow itemOfRow = itemConverterFor(pluginName);
    if (!table || !itemOfRow)
        return items;
    for (const Value& row : PluginDataManager::defaultManager().getDataOfPlugin(*table)) {
        Value item = itemOfRow(row);
        if (item.dictionary())
            items.push_back(std::move(item));
    }
    return items;
}

std::optional<Value> PluginManager::getAllDatawithPluginDataClassName(const std::string& pluginName,
    const std::optional<std::string>& withToken, const std::string& platform, const std::string& version) const
{
    std::optional<std::string> interface = pluginInterfaceNameForPluginName(pluginName);
    if (!interface || !networkReachable())
        return std::nullopt;
    const std::string url = ServerHosts::shared().url(ServerHosts::pluginData, formatString(kDownloadPath, *interface));
    return jsonOf(pluginDataRequest(url, "GET", withToken, platform, version).send(), "download " + *interface);
}

bool PluginManager::uploadAllData(const ValueArray& data, const std::string& pluginClassName,
    const std::optional<std::string>& withToken, const std::string& platform, const std::string& version) const
{
    std::optional<std::string> interface = pluginInterfaceNameForPluginName(pluginClassName);
    if (!interface || !networkReachable())
        return false;
    const std::string url = ServerHosts::shared().url(ServerHosts::pluginData, formatString(kUploadPath, *interface));
    ServerRequest request = pluginDataRequest(url, "POST", withToken, platform, version);
    // The JSON is percent-encoded as a form value: a name holding "&", "+"
    // or "%" would otherwise cut the field short or change on the way.
    request.setFormBody(FormEncoding { { "data", Value(data).toJson() } });
    std::optional<Value> reply = jsonOf(request.send(), "upload " + *interface);
    const std::string state = reply ? (*reply)["state"].stringValue() : std::string();
    NSLog("upload %@: state %@", *interface, state);
    return caseInsensitiveCompare(state, "ok") == NSOrderedSame;
}

std::optional<std::vector<std::shared_ptr<TrailNumberLimitCase>>> PluginManager::getTrailNumberLimitCase() const
{
    if (!networkReachable())
        return std::nullopt;
    return TrailNumberLimitCase::downloadLimitCases();
}

std::optional<Value> PluginManager::getXingzuoDayInfoByMonth(NSDate date) const
{
    if (!networkReachable())
        return std::nullopt;
    const std::int64_t firstOfMonth = toMilliSecond(firstMonthDayOfDate(getDatePart(date)));
    const std::string url = ServerHosts::shared().url(ServerHosts::content, formatString(kDayInfoPath, firstOfMonth));
    return jsonOf(ServerRequest(url).send(), "day fortunes");
}

}
