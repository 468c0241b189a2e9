/*
 * Connects the festival packs to the calendar's plugin framework by registering the classes,
 * supplying the festival days of a date and opening the screens. Both ways of supplying days draw
 * on festivalItemsOfDate, which joins the items of the packs shown in the calendar; one wraps the
 * bare items, the other builds display rows with pack names.
 */
#include "plugins/festival/FestivalPlugin.h"

#include "platform/kits/Analytics.h"
#include "platform/ui/UIViewController.h"
#include "plugins/festival/FestivalDataManager.h"
#include "plugins/festival/FestivalDetailViewController.h"
#include "plugins/festival/FestivalRows.h"
#include "plugins/festival/FestivalsViewController.h"
#include "plugins/framework/PluginRows.h"

#include <map>

namespace daymark {

void FestivalPlugin::registerPlugin()
{
    PluginClasses::registerClass(kClassName, [] { return std::make_shared<FestivalPlugin>(); });
    FestivalsViewController::registerScreen();
    FestivalDetailViewController::registerScreen();
}

// Items come pack by pack, in the order each manager lists them. Nothing is sorted or merged, so a
// festival present in two packs appears twice.
std::vector<std::shared_ptr<FestivalItem>> FestivalPlugin::festivalItemsOfDate(NSDate date) const
{
    std::vector<std::shared_ptr<FestivalItem>> items;
    for (const auto& pack : FestivalDataManager::listAllShowInCalendarFestival()) {
        auto manager = FestivalDataManager::festivalDatabaseManagerWithFestival(*pack);
        for (auto& item : manager->listShowFestivalItemsOfDate(date))
            items.push_back(std::move(item));
    }
    return items;
}

Value FestivalPlugin::getPluginDataOfDate(NSDate date)
{
    ValueArray items;
    for (const auto& item : festivalItemsOfDate(date))
        items.push_back(Value::object(item));
    return Value(std::move(items));
}

// Gives no value at all, unlike showOnCalendarInfoWithDate, which returns an empty array for a day
// without festivals.
std::optional<ValueArray> FestivalPlugin::pluginBarInfoWithDate(NSDate) { return std::nullopt; }

std::optional<ValueArray> FestivalPlugin::showOnCalendarInfoWithDate(NSDate date)
{
    ValueArray rows;
    // A day's pack is the registry row of its cat_id; one look-up per pack.
    std::map<std::int64_t, std::optional<std::string>> packNames;
    for (const auto& item : festivalItemsOfDate(date)) {
        auto found = packNames.find(item->cat_id);
        // A pack that is not found is remembered as well, with an empty name, so three days of one
        // unknown pack still cost a single look-up.
        if (found == packNames.end()) {
            auto pack = FestivalDataManager::getFestivalCategoryById(static_cast<std::int32_t>(item->cat_id));
            found = packNames.emplace(item->cat_id, pack ? pack->name : std::nullopt).first;
        }
        rows.push_back(Value(festivalCalendarRow(asValue(), item, found->second, date)));
    }
    return rows;
}

void FestivalPlugin::openPluginWithParams(const ValueDictionary& params, UIViewController* viewController)
{
    Analytics::shared().event("OpenPlugin", "节日");
    std::shared_ptr<FestivalItem> item;
    if (auto found = params.find(PluginRowKey::festivalItem); found != params.end())
        item = found->second.object<FestivalItem>();
    // The item is null both when the parameter is absent and when it holds no festival item, and
    // either case falls through to the general festivals screen.
    if (item) {
        auto detail = std::make_shared<FestivalDetailViewController>();
        // No category is handed over, so swiping on the detail page walks the days of every
        // installed pack.
        detail->setFestivalItem(std::move(item));
        pushScreen(detail, viewController);
        return;
    }
    pushScreen(std::make_shared<FestivalsViewController>(), viewController);
}

}
