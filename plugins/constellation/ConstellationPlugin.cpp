/*
 * Turns the stored people and their day fortunes into rows for the framework, and fills the
 * fortune store month by month. The two date hooks walk the same people list and number it the
 * same way, and openPluginWithParams hands such a number to the fortune pages as the page to show.
 * The calendar rows read what getXingzuoDataAndSaveToDB stored earlier and don't start a fetch, so
 * a day with no stored fortune gives no row.
 */
#include "plugins/constellation/ConstellationPlugin.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Text.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/constellation/ConstellationLuckToldViewController.h"
#include "plugins/constellation/ConstellationSettingViewController.h"
#include "plugins/constellation/ConstellationViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/StarSign.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/framework/PluginRows.h"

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
    ConstellationLuckToldViewController::registerScreen();
    ConstellationSettingViewController::registerScreen();
}

void ConstellationPlugin::getXingzuoDataAndSaveToDB()
{
    // The exchange succeeds only when the flag was false and sets it in the same step, so of two
    // calls at once one goes on and the other returns without waiting.
    bool idle = false;
    if (!gFetchingMonth.compare_exchange_strong(idle, true))
        return;
    // Clears the flag on each way out below, early returns included. It has to stand after the
    // check: a call that lost the exchange must not clear the flag of the one still fetching.
    struct Release {
        ~Release() { gFetchingMonth = false; }
    } release;

    PluginDataManager manager;
    if (!manager.copyShowOnCalendarDBIfNeeded())
        return;
    // One moment serves both the check and the request, so the two can't fall in different months
    // when the call runs over midnight at a month's end.
    const NSDate now = NSDate::date();
    if (manager.hasRecentShowOnCalendarData(now))
        return;
    auto reply = PluginManager::defaultManager().getXingzuoDayInfoByMonth(now);
    if (!reply || !reply->array() || reply->array()->empty())
        return;
    manager.saveShowOnCalendarData(*reply->array());
}

std::optional<ValueArray> ConstellationPlugin::pluginBarInfoWithDate(NSDate date)
{
    // The explicit optional picks the other overload; passing the plain date would call this
    // method again without end.
    return pluginBarInfoWithDate(std::optional<NSDate>(date));
}

std::optional<ValueArray> ConstellationPlugin::pluginBarInfoWithDate(const std::optional<NSDate>& date)
{
    if (!date)
        return std::nullopt;
    PluginDataManager manager;
    ValueArray entries;
    std::int64_t index = 0;
    for (const auto& person : manager.listAllConstellations()) {
        // A person whose stored key is no sign still holds its place, so
        // that the indexes stay those of the fortune pages.
        const StarSign* sign = StarSign::withKey(person->xingzuo.value_or(""));
        entries.push_back(Value(pluginRow({ { PluginRowKey::plugin, asValue() },
            { PluginRowKey::showIcon, sign ? Value(sign->iconName()) : Value() },
            { PluginRowKey::date, Value(*date) }, { PluginRowKey::index, Value(index) } })));
        ++index;
    }
    return entries;
}

std::optional<ValueArray> ConstellationPlugin::showOnCalendarInfoWithDate(NSDate date)
{
    return showOnCalendarInfoWithDate(std::optional<NSDate>(date));
}

ValueArray ConstellationPlugin::showOnCalendarInfoWithDate(const std::optional<NSDate>& date)
{
    ValueArray rows;
    if (!date)
        return rows;
    PluginDataManager manager;
    // Counted before either skip, so hidden people use up a number too: with the second of three
    // people hidden, the rows carry 0 and 2.
    std::int64_t index = -1;
    for (const auto& person : manager.listAllConstellations()) {
        ++index;
        if (!person->show)
            continue;
        const StarSign* sign = StarSign::withKey(person->xingzuo.value_or(""));
        if (!sign)
            continue;
        Value fortune = manager.getShowOnCalendarData(sign->key, *date);
        if (!fortune.isDictionary())
            continue;
        rows.push_back(Value(pluginRow({ { PluginRowKey::plugin, asValue() },
            { PluginRowKey::title, Value(formatString("%@今日运势—%@", sign->name, fortune["title"].stringValue())) },
            { PluginRowKey::text, fortune["text"] }, { PluginRowKey::index, Value(index) },
            { PluginRowKey::htmlColor, Value(std::string(sign->htmlColor)) } })));
    }
    return rows;
}

void ConstellationPlugin::openPluginWithParams(const ValueDictionary& params, UIViewController* viewController)
{
    Analytics::shared().event("OpenPlugin", "每日星运");
    std::int64_t index = 0;
    if (auto found = params.find(PluginRowKey::index); found != params.end() && !found->second.isNil())
        index = found->second.longLongValue();
    // A null or other kind of controller ends the call here, after the event has been counted.
    auto* navigation = dynamic_cast<UINavigationController*>(viewController);
    if (!navigation)
        return;
    auto pages = std::make_shared<ConstellationLuckToldViewController>();
    navigation->pushViewController(pages, true);
    pages->showPage(index);
}

}
