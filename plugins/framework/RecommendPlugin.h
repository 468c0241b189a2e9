#pragma once

#include "plugins/framework/Plugin.h"

namespace daymark {

// The first buttons of the plug-ins bar: the stored recommended items due
// on the bar's date. It has no registry entry; the manager makes one for
// each bar.
class RecommendPlugin : public Plugin {
public:
    static std::shared_ptr<RecommendPlugin> defaultPlugin() { return std::make_shared<RecommendPlugin>(); }

    // An item with "clickCancel" is due until it has "hasClicked"; any other
    // is due when its "start" and "end" both read as dates around the date
    // (ends included). Never nil.
    std::optional<ValueArray> pluginBarInfoWithDate(NSDate date) override;
    // Marks a tap-once item clicked and opens its page.
    void openPluginWithParams(const ValueDictionary& params, UIViewController* viewController) override;

    static bool isDue(const Value& item, NSDate date);
};

}
