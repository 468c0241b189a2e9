/*
 * Registers a factory for the friends plug-in under its class name and answers data requests with
 * an empty array, whatever the date.
 */
#include "social/FriendsManagerPlugin.h"

namespace daymark {

void FriendsManagerPlugin::registerPlugin()
{
    PluginClasses::registerClass(kClassName, [] { return std::make_shared<FriendsManagerPlugin>(); });
}

std::string FriendsManagerPlugin::pluginId()
{
    return "friendsmanager";
}

Value FriendsManagerPlugin::getPluginDataOfDate(NSDate)
{
    return Value(ValueArray {});
}

Value FriendsManagerPlugin::getPluginDataWithParameter(const Value& parameter)
{
    // Without a date in the parameter a default NSDate is passed on; the result is an empty array
    // either way.
    return getPluginDataOfDate(parameter.date() ? *parameter.date() : NSDate());
}

void FriendsManagerPlugin::openPluginWithParams(const ValueDictionary&, UIViewController*)
{
}

}
