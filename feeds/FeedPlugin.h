#pragma once

#include "plugins/framework/Plugin.h"

namespace daymark {

// The feeds as a plug-in: its icon on the plug-ins bar of every day, and a
// tap opening the feeds home on that day. Keeps nothing between calls.
class FeedPlugin : public Plugin {
public:
    static constexpr const char* kClassName = "FeedPlugin";

    static void registerPlugin();

    std::optional<ValueArray> pluginBarInfoWithDate(NSDate date) override;
    // Pushes the feeds home at the entry's midnight when opened from a
    // navigation controller; otherwise shows nothing. The event is logged
    // either way.
    void openPluginWithParams(const ValueDictionary& params, UIViewController* viewController) override;
};

}
