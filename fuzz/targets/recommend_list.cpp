// The download server's recommended plug-ins and adverts list, read and
// merged into the stored list. The input holds the reply, then after a
// "\n----\n" mark the stored list (JSON) it merges into.
#include "fuzz/FuzzTarget.h"
#include "plugins/data/PluginDataManager.h"

#include <algorithm>

namespace {

bool samePkg(const daymark::Value& a, const daymark::Value& b)
{
    return a.dictionary() && b.dictionary() && a.contains("pkg") && b.contains("pkg") && a["pkg"] == b["pkg"];
}

}

DAYMARK_FUZZ_TARGET(recommend_list)
{
    using namespace daymark;
    auto parts = fuzz::partsOf(fuzz::textOf(data, size), 2);
    std::optional<Value> reply = Value::fromJson(parts[0]);
    if (!reply)
        return;
    std::optional<ValueArray> remote = PluginDataManager::recommendListOfReply(*reply);
    if (!remote)
        return;
    for (const Value& item : *remote)
        fuzz::fuzzCheck(item.isDictionary(), "every item of a read list is an object");
    ValueArray stored;
    if (parts.size() > 1) {
        std::optional<Value> storedJson = Value::fromJson(parts[1]);
        if (storedJson && storedJson->array())
            stored = *storedJson->array();
    }
    ValueArray merged = PluginDataManager::mergedRecommendList(stored, *remote);
    // Whatever stays is the server's own item, or a stored item that the
    // server still lists.
    for (const Value& item : merged) {
        bool fromServer = std::find(remote->begin(), remote->end(), item) != remote->end();
        bool stillListed = std::find(stored.begin(), stored.end(), item) != stored.end()
            && std::any_of(remote->begin(), remote->end(), [&](const Value& r) { return samePkg(item, r); });
        fuzz::fuzzCheck(fromServer || stillListed, "a merged list holds only items the server lists");
    }
    fuzz::fuzzCheck(merged.size() <= stored.size() + remote->size(), "a merge adds no more than the server sent");
}
