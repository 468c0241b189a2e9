#include "sync/RemoteNotifyQueryTask.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/SolarTermExceptionUpdater.h"
#include "accounts/AccountManager.h"
#include "notes/NoteManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "plugins/data/PluginDataManager.h"
#include "sync/RemoteNotifyService.h"
#include "sync/SyncServiceManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace daymark {

namespace {

using Kinds = std::set<std::string>;

// A date holds whole milliseconds exactly up to 2^53 of them (some 285,000
// years either side of 1970), and the next request's time stamp must fit
// 64 bits; a server time beyond that is not a time.
constexpr std::int64_t kMaxServerMillisecondsExact = std::int64_t(1) << 53;
constexpr double kMaxServerMilliseconds = static_cast<double>(kMaxServerMillisecondsExact);
// The interval is kept in signed 32-bit seconds.
constexpr double kMaxIntervalMinutes = std::numeric_limits<std::int32_t>::max() / 60;

// The data kinds whose names in "u" join the sync; the front door maps
// them to their sources.
constexpr const char* kSyncedKinds[] = { "calendar", "schedule", "birth", "note" };

bool isNumber(const Value& value)
{
    return value.kind() == Value::Kind::Integer || value.kind() == Value::Kind::Double;
}

// "t": the server's time in milliseconds since 1970.
std::optional<std::int64_t> serverTime(const Value& t)
{
    if (!isNumber(t))
        return std::nullopt;
    if (t.kind() == Value::Kind::Integer) {
        // Compared as the integer it is: as a double, 2^53 + 1 would pass
        // for 2^53.
        const std::int64_t milliseconds = t.longLongValue();
        if (milliseconds < -kMaxServerMillisecondsExact || milliseconds > kMaxServerMillisecondsExact)
            return std::nullopt;
        return milliseconds;
    }
    const double milliseconds = t.doubleValue();
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > kMaxServerMilliseconds)
        return std::nullopt;
    return static_cast<std::int64_t>(milliseconds);
}

// "w": minutes until the next poll, as whole seconds. A negative count
// means "poll again at once" (0), and a count beyond what the interval
// holds is cut to the most it holds rather than wrapping around.
std::optional<std::int32_t> pollInterval(const Value& w)
{
    if (!isNumber(w) || std::isnan(w.doubleValue()))
        return std::nullopt;
    const double minutes = std::clamp(std::trunc(w.doubleValue()), 0.0, kMaxIntervalMinutes);
    return static_cast<std::int32_t>(minutes) * 60;
}

// "u": a list of names, or an object whose keys are the names; elements
// that are not texts are skipped.
std::vector<std::string> changedNames(const Value& u)
{
    std::vector<std::string> names;
    if (const ValueArray* list = u.array()) {
        for (const Value& element : *list) {
            if (const std::string* name = element.text())
                names.push_back(*name);
        }
    } else if (const ValueDictionary* object = u.dictionary()) {
        for (const auto& [name, value] : *object)
            names.push_back(name);
    }
    return names;
}

// The refreshers run here, one after the other, before the next name.
void handleChangedName(const std::string& name, const std::string& limitCaseKey, Kinds& kinds)
{
    if (std::find(std::begin(kSyncedKinds), std::end(kSyncedKinds), name) != std::end(kSyncedKinds))
        kinds.insert(name);
    else if (name == "solar_terms_exception")
        SolarTermExceptionUpdater::updateSolarTermException();
    else if (name == limitCaseKey)
        TrailNumberLimitCase::updateLocalLimitCase();
    else if (name == "newWidget")
        PluginDataManager::getRemoteRecommandPluginsAndAdvData();
    // "friend", "client_update", "ad_image_big", "holidays" and any other
    // name ask for nothing here.
}

void applyReply(RemoteNotifyService& service, const RemoteNotifyQueryTask::Reply& reply, Kinds& kinds)
{
    if (reply.serverTime)
        service.setLastQueryTime(dateFromMilliSecond(*reply.serverTime));
    if (reply.interval) {
        service.setPollingInterval(*reply.interval);
        service.setNextQueryTime(NSDate::date().dateByAddingTimeInterval(*reply.interval));
        NSLog("interval:%d", *reply.interval);
    }
    const std::string limitCase = RemoteNotifyQueryTask::limitCaseKey();
    for (const std::string& name : reply.changedNames)
        handleChangedName(name, limitCase, kinds);
}

void addLocalChanges(Kinds& kinds)
{
    if (PluginDataManager::defaultManager().isNeedSyncBirthday())
        kinds.insert("birth");
    CalendarManager& calendars = CalendarManager::defaultManager();
    if (calendars.isNeedSyncCalendar())
        kinds.insert("calendar");
    if (calendars.isNeedSyncSchedule())
        kinds.insert("schedule");
    if (NoteManager().isNeedSyncNote())
        kinds.insert("note");
}

ServerRequest queryRequest(NSDate lastQueryTime)
{
    ServerRequest request(ServerHosts::shared().url(
        ServerHosts::changePoll, formatString(RemoteNotifyQueryTask::kQueryPath, toMilliSecond(lastQueryTime))));
    request.setUserAgent(AccountManager::userAgentOfAppStore());
    if (auto authorization = AccountManager::authorization())
        request.setAuthorization(std::move(*authorization));
    return request;
}

}

std::optional<RemoteNotifyQueryTask::Reply> RemoteNotifyQueryTask::readReply(const Value& reply)
{
    if (!reply.isDictionary())
        return std::nullopt;
    return Reply { serverTime(reply["t"]), pollInterval(reply["w"]), changedNames(reply["u"]) };
}

std::string RemoteNotifyQueryTask::limitCaseKey()
{
    const Value setting = NSBundle::mainBundle().objectForInfoDictionaryKey(kLimitCaseKeySetting);
    const std::string* key = setting.text();
    return key && !key->empty() ? *key : kDefaultLimitCaseKey;
}

void RemoteNotifyQueryTask::main()
{
    RemoteNotifyService& service = RemoteNotifyService::defaultService();
    Kinds kinds;
    // The status and a transport error are not looked at: whatever came
    // back as a JSON object is used, and the local checks run regardless.
    const ServerReply reply = queryRequest(service.getLastQueryTime()).send();
    // Cancelled only when the service stops (the world's teardown): start
    // no refresher and no sync then.
    if (isCancelled())
        return;
    if (auto read = readReply(reply.json))
        applyReply(service, *read, kinds);
    addLocalChanges(kinds);
    if (kinds.empty() || isCancelled())
        return;
    SyncServiceManager::defaultManager().syncSources(std::vector<std::string>(kinds.begin(), kinds.end()), false);
}

}
