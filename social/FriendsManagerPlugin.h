#pragma once

#include "plugins/framework/Plugin.h"

namespace daymark {

// The friends feature in the plug-in framework: it shows nothing in the
// plug-ins bar or the calendar views, and opening it does nothing (the
// application's delegate opens the friend list itself).
class FriendsManagerPlugin : public Plugin {
public:
    static constexpr const char* kClassName = "FriendsManagerPlugin";

    static void registerPlugin();
    // "friendsmanager".
    static std::string pluginId();

    Value getPluginDataOfDate(NSDate date) override;
    Value getPluginDataWithParameter(const Value& parameter) override;
    void openPluginWithParams(const ValueDictionary& params, UIViewController* viewController) override;
};

}
