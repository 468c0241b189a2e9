#pragma once

#include "plugins/framework/Plugin.h"

#include <memory>
#include <optional>

namespace daymark {

// The search as a plug-in: one plug-ins bar entry on every day; a tap opens
// the search screen its registry entry names.
class SearchPlugin : public Plugin {
public:
    static constexpr const char* kClassName = "SearchPlugin";

    static void registerPlugin();

    std::optional<ValueArray> pluginBarInfoWithDate(NSDate date) override;
};

}
