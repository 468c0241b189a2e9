/*
 * Turns the stored recommended items into bar entries and opens the page of a tapped one. Each
 * entry carries its whole item, which comes back in the tap's parameters; from it the page is
 * filled and, for a tap-once item, the stored list is updated so that isDue drops it from the next
 * bar.
 */
#include "plugins/framework/RecommendPlugin.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/kits/Analytics.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/framework/RecommendViewController.h"

#include <algorithm>

namespace daymark {

bool RecommendPlugin::isDue(const Value& item, NSDate date)
{
    if (!item.dictionary())
        return false;
    // Only the presence of the keys counts, not their values, and a tap-once item is decided here
    // without its dates being looked at.
    if (item.contains("clickCancel"))
        return !item.contains("hasClicked");
    const std::string start = item["start"].text() ? *item["start"].text() : std::string();
    const std::string end = item["end"].text() ? *item["end"].text() : std::string();
    if (start.empty() || end.empty())
        return false;
    // A text too short to read is not due; the other items still are.
    std::optional<NSDate> from = dateFromDescriptionString(start);
    std::optional<NSDate> to = dateFromDescriptionString(end);
    return from && to && *from <= date && date <= *to;
}

std::optional<ValueArray> RecommendPlugin::pluginBarInfoWithDate(NSDate date)
{
    ValueArray entries;
    for (const Value& item : PluginDataManager::getLocalRecommendPlginsAndAdvData().value_or(ValueArray {})) {
        if (!isDue(item, date))
            continue;
        entries.push_back(Value(ValueDictionary {
            { "plugin", asValue() },
            { "recommendDict", item },
            { "showIcon", item["iOSImgUrl"] },
        }));
    }
    return entries;
}

void RecommendPlugin::openPluginWithParams(const ValueDictionary& params, UIViewController* viewController)
{
    auto found = params.find("recommendDict");
    const Value item = found != params.end() ? found->second : Value();
    Analytics::shared().event("OpenPlugin", "推荐");
    if (item.contains("clickCancel")) {
        Value clicked = item;
        clicked.set("hasClicked", Value("true"));
        PluginDataManager::updateLocalRecommendPlginsAndAdvData([&](ValueArray& list) {
            auto stored = std::find(list.begin(), list.end(), item);
            // Found by comparing the whole item, because the list may have changed since the bar
            // was built. If it is no longer there, nothing is erased and the clicked copy is still
            // added.
            if (stored != list.end())
                list.erase(stored);
            list.push_back(clicked);
        });
    }
    auto screen = std::make_shared<RecommendViewController>();
    // The page gets the item as tapped, without the new mark.
    screen->setParamsDict(item);
    pushScreen(std::move(screen), viewController);
}

}
