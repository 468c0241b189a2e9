#include "plugins/constellation/ConstellationPlugin.h"

#include "platform/foundation/NSDate.h"
#include "plugins/constellation/ConstellationSettingViewController.h"
#include "plugins/constellation/ConstellationViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/framework/PluginManager.h"

#include <atomic>

namespace daymark {

namespace {

// Held from the check to the store: two fetches started close together
// (two quick openings of the fortune pages) would otherwise both find the
// month missing and both store it.
std::atomic<bool> gFetchingMonth { false };

}

void ConstellationPlugin::registerPlugin()
{
    PluginClasses::registerClass(kClassName, [] { return std::make_shared<ConstellationPlugin>(); });
    ConstellationViewController::registerScreen();
    ConstellationSettingViewController::registerScreen();
}

void ConstellationPlugin::getXingzuoDataAndSaveToDB()
{
    bool idle = false;
    if (!gFetchingMonth.compare_exchange_strong(idle, true))
        return;
    struct Release {
        ~Release() { gFetchingMonth = false; }
    } release;

    PluginDataManager manager;
    if (!manager.copyShowOnCalendarDBIfNeeded())
        return;
    const NSDate now = NSDate::date();
    if (manager.hasRecentShowOnCalendarData(now))
        return;
    auto reply = PluginManager::defaultManager().getXingzuoDayInfoByMonth(now);
    if (!reply || !reply->array() || reply->array()->empty())
        return;
    manager.saveShowOnCalendarData(*reply->array());
}

}
