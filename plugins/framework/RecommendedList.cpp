// The recommended plug-ins and adverts list of PluginDataManager: a copy of
// the download server's list in the user defaults, merged on download.

#include "plugins/data/PluginDataManager.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"

#include <algorithm>
#include <mutex>

namespace daymark {

namespace {

// The merge on the download's queue and a tap's mark on the main thread
// both rewrite the one stored list; each read-modify-write holds this lock,
// so neither change is lost to the other.
std::mutex& recommendListMutex()
{
    static std::mutex mutex;
    return mutex;
}

const Value* pkgOf(const Value& item) { return item.dictionary() && item.contains("pkg") ? &item["pkg"] : nullptr; }

// Items without "pkg" match nothing, not even each other. In the merge such a stored item is
// dropped and such a remote item is added.
bool samePkg(const Value& a, const Value& b)
{
    const Value* left = pkgOf(a);
    const Value* right = pkgOf(b);
    return left && right && *left == *right;
}

bool isRecommendedListOfItems(const Value& reply)
{
    if (!reply.array())
        return false;
    for (const Value& item : *reply.array()) {
        if (!item.dictionary())
            return false;
    }
    return true;
}

}

std::optional<ValueArray> PluginDataManager::getLocalRecommendPlginsAndAdvData()
{
    return NSUserDefaults::standardUserDefaults().arrayForKey(kRecommendListKey);
}

void PluginDataManager::setLocalRecommendPlginsAndAdvData(const ValueArray& list)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(list), kRecommendListKey);
    defaults.synchronize();
}

// The list is read inside the lock, so the change works on the latest state. The mutex is not
// recursive: the change must not call this function again. The plain getter and setter take no
// lock.
void PluginDataManager::updateLocalRecommendPlginsAndAdvData(const std::function<void(ValueArray& list)>& change)
{
    std::lock_guard lock(recommendListMutex());
    ValueArray list = getLocalRecommendPlginsAndAdvData().value_or(ValueArray {});
    change(list);
    setLocalRecommendPlginsAndAdvData(list);
}

std::optional<ValueArray> PluginDataManager::recommendListOfReply(const Value& reply)
{
    if (!isRecommendedListOfItems(reply))
        return std::nullopt;
    return *reply.array();
}

// Takes the server's list as the measure but keeps stored tap-once items. With stored A, B, C,
// where B has "clickCancel", and remote A, B, D: C goes, the new A replaces the old one at the
// end, B stays as stored and D is added, giving B, A, D.
ValueArray PluginDataManager::mergedRecommendList(const ValueArray& stored, const ValueArray& remote)
{
    ValueArray result = stored;
    std::erase_if(result, [&remote](const Value& item) {
        return std::none_of(remote.begin(), remote.end(), [&item](const Value& r) { return samePkg(item, r); });
    });
    for (const Value& r : remote) {
        // Searched in the stored list, not in the growing result, so a new "pkg" that the server
        // sends twice is added twice.
        auto l = std::find_if(stored.begin(), stored.end(), [&r](const Value& item) { return samePkg(item, r); });
        if (l == stored.end()) {
            result.push_back(r);
            continue;
        }
        // Replacing the item would lose its "hasClicked" mark and make it due again.
        if (l->contains("clickCancel"))
            continue;
        auto kept = std::find(result.begin(), result.end(), *l);
        // The old copy may already be gone when the server repeats a "pkg".
        if (kept != result.end())
            result.erase(kept);
        result.push_back(r);
    }
    return result;
}

void PluginDataManager::parseRemoteData(const ValueArray& remote)
{
    // Only the merge runs under the lock; the download is finished by then, so a tap does not wait
    // for the network.
    updateLocalRecommendPlginsAndAdvData([&remote](ValueArray& list) { list = mergedRecommendList(list, remote); });
}

bool PluginDataManager::downloadRecommandPluginsAndAdvData()
{
    ServerRequest request(ServerHosts::shared().url(ServerHosts::download, kRecommendListPath));
    ServerReply reply = request.send();
    // An empty body always fails. With a body, an error of the reply domain is let through to the
    // list check below, while an error of another domain ends the download. When there is no error
    // object, one is made up for the log, with status 0 if there was no response.
    if (reply.body.empty() || (reply.error && reply.error->domain() != ServerReplyErrorDomain)) {
        NSError error = reply.error.value_or(NSError(ServerReplyErrorDomain, 0, "empty reply",
            "HTTP status " + std::to_string(reply.response ? reply.response->statusCode() : 0) + " with no body"));
        NSLog("error:%@ reason:%@", error.localizedDescription(), error.localizedFailureReason());
        return false;
    }
    std::optional<ValueArray> remote = recommendListOfReply(reply.json);
    if (!remote) {
        NSLog("recommended list: the reply is not a list of items, kept the stored list");
        return false;
    }
    parseRemoteData(*remote);
    return true;
}

void PluginDataManager::getRemoteRecommandPluginsAndAdvData()
{
    // Returns at once and drops the result, so a failure shows only in the log and the stored list
    // stays in use.
    dispatchGlobalAsync(DispatchQueuePriority::Background, [] { downloadRecommandPluginsAndAdvData(); });
}

}
