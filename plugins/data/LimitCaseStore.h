#pragma once

#include "Library/CalendarLib/PluginRecords.h"

#include <memory>
#include <vector>

namespace daymark {

// In the user information of PluginManager's notice that a fetch of the
// rules ended, beside "loaded" (whether rules came): whether they were
// stored.
constexpr const char* kLimitCasesStoredKey = "stored";

// The driving-restriction rules as one fetch brought them, each with its
// exception days, stored in one commit in the plug-ins' database (each
// rule's uuid updates its stored row, else a new row is made): all of them
// or, answering false, none.
bool storeLimitCases(const std::vector<std::shared_ptr<TrailNumberLimitCase>>& rules);

}
