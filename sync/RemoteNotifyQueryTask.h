#pragma once

#include "platform/foundation/NSOperationQueue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class Value;

// One change poll, run on the change-poll service's queue: asks the
// change-poll server what changed since the last poll, takes the server's
// time ("t") and the next interval ("w"), runs the refreshers of the
// changed data it names ("u") one after the other on this thread, and then
// asks for one sync of the kinds it named and of every kind with local
// changes not yet sent. The local checks run whatever the poll's outcome.
//
// A reply member of the wrong type, or a number beyond what a date or the
// interval can hold, is ignored.
class RemoteNotifyQueryTask : public NSOperation {
public:
    static constexpr const char* kQueryPath = "/q.do?ts=%lld";
    // The package setting that holds the name under which the server
    // announces new driving-restriction rules, and its default.
    static constexpr const char* kLimitCaseKeySetting = "ChangePollLimitCaseKey";
    static constexpr const char* kDefaultLimitCaseKey = "carlimitcase";

    void main() override;

    // What a poll's reply says, each member checked on its own.
    struct Reply {
        // "t": the server's time in milliseconds since 1970.
        std::optional<std::int64_t> serverTime;
        // "w": seconds until the next poll, 0 or more.
        std::optional<std::int32_t> interval;
        // "u": the names of what changed, in the reply's order.
        std::vector<std::string> changedNames;
    };
    // None when the reply is no JSON object.
    static std::optional<Reply> readReply(const Value& reply);

    // The rule-update name in use: the package setting, else the default.
    static std::string limitCaseKey();
};

}
