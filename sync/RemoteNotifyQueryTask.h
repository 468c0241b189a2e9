#pragma once

#include "platform/foundation/NSOperationQueue.h"

#include <string>

namespace daymark {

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

    // The rule-update name in use: the package setting, else the default.
    static std::string limitCaseKey();
};

}
