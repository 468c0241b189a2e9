// The change poll's reply, as the poll reads it before acting on it.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/Value.h"
#include "sync/RemoteNotifyQueryTask.h"

#include <cstdint>
#include <limits>

DAYMARK_FUZZ_TARGET(change_poll)
{
    using namespace daymark;
    std::optional<Value> json = Value::fromJson(fuzz::textOf(data, size));
    if (!json)
        return;
    auto reply = RemoteNotifyQueryTask::readReply(*json);
    fuzz::fuzzCheck(reply.has_value() == json->isDictionary(), "a reply is read when it is a JSON object");
    if (!reply)
        return;
    if (reply->interval) {
        fuzz::fuzzCheck(*reply->interval >= 0, "the next poll is never in the past");
        fuzz::fuzzCheck(*reply->interval % 60 == 0, "the interval is whole minutes");
    }
    if (reply->serverTime) {
        // Whole milliseconds a date holds exactly, and a time stamp the
        // next request can carry.
        constexpr std::int64_t kMost = std::int64_t(1) << 53;
        fuzz::fuzzCheck(*reply->serverTime >= -kMost && *reply->serverTime <= kMost, "the server time is a date");
    }
}
