#pragma once

#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRichTextLabel.h"
#include "plugins/festival/FestivalDetailViewController.h"
#include "plugins/festival/FestivalPlugin.h"
#include "plugins/festival/FestivalSettingViewController.h"
#include "plugins/festival/FestivalsViewController.h"
#include "tests/plugins/FestivalTestSupport.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/DateZones.h"
#include "tests/support/Dates.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// 2013-03-10 10:00 in Beijing.
constexpr double kMarch10th2013 = 1362880800.0;

// The shipped packs: 公历节日 (1), 农历节日 (2, the lunar pack), 二十四节气 (3).
constexpr std::int64_t kSolarPack = 1;
constexpr std::int64_t kLunarPack = 2;
constexpr std::int64_t kTermPack = 3;

// 00:00 Beijing time of a date: how the packs name their days.
inline NSDate packDay(int year, int month, int day)
{
    return storedInstantOfDay(GregorianDay { year, month, day });
}

struct FestivalDay {
    std::int64_t id;
    std::string name;
    NSDate time;
    std::int64_t descId { 0 };
    // The pack's own id unless set.
    std::int64_t catId { -1 };
};

// The festival screens over the build's package and its shipped registry,
// each pack file emptied so that a test stocks only the days it names, in
// a navigation stack as under the master screen; analytics recorded.
class FestivalScreens {
public:
    explicit FestivalScreens(
        double start = kMarch10th2013, int skin = SkinManager::White, std::string zone = TestWorldOptions {}.timeZone)
        : skins({}, start, std::move(zone))
    {
        skins.app->index = skin;
        World::current().setService<Analytics>(analytics);
        copyRegistry();
        FestivalPlugin::registerPlugin();
        FestivalSettingViewController::registerScreen();
        for (const auto& pack : FestivalDataManager::listAllInstalledFestival())
            stock(pack->ID, {});
        navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        skins.settle();
    }

    // Replaces the days (and descriptions) of an installed pack's file.
    void stock(std::int64_t pack, const std::vector<FestivalDay>& days,
        const std::vector<std::pair<std::int64_t, std::string>>& descriptions = {})
    {
        auto category = FestivalDataManager::getFestivalCategoryById(static_cast<std::int32_t>(pack));
        ASSERT_TRUE(category) << pack;
        // A shipped pack is first put in place with its own schema (whose
        // time index orders a day's rows).
        FestivalDataManager::festivalDatabaseManagerWithFestival(*category);
        SqliteDatabase db(installedFile(pack));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeStatements(
            "CREATE TABLE IF NOT EXISTS holiday (id integer, name text, time integer, cat_id integer, desc_id integer);"
            "CREATE TABLE IF NOT EXISTS description (id integer, desc text, url text);"
            "DELETE FROM holiday; DELETE FROM description"));
        for (const auto& day : days)
            ASSERT_TRUE(db.executeUpdate("INSERT INTO holiday VALUES (?, ?, ?, ?, ?)",
                { Value(day.id), Value(day.name), Value(toMilliSecond(day.time)),
                    Value(day.catId < 0 ? pack : day.catId), Value(day.descId) }));
        for (const auto& [id, text] : descriptions)
            ASSERT_TRUE(db.executeUpdate("INSERT INTO description VALUES (?, ?, '')", { Value(id), Value(text) }));
    }
    std::shared_ptr<FestivalCategory> pack(std::int64_t id)
    {
        return FestivalDataManager::getFestivalCategoryById(static_cast<std::int32_t>(id));
    }

    void settle() { skins.settle(); }
    void tap(const UIView& view)
    {
        skins.host().tap(view);
        settle();
    }
    std::shared_ptr<FestivalsViewController> openList()
    {
        auto list = std::dynamic_pointer_cast<FestivalsViewController>(
            ViewControllerRegistry::shared().controllerWithClassName(FestivalsViewController::kClassName));
        EXPECT_TRUE(list);
        if (list)
            navigation->pushViewController(list, false);
        settle();
        return list;
    }
    std::shared_ptr<FestivalDetailViewController> openDetail(
        std::shared_ptr<FestivalItem> item, std::shared_ptr<FestivalCategory> category = nullptr)
    {
        auto detail = std::make_shared<FestivalDetailViewController>();
        detail->setFestivalItem(std::move(item));
        detail->setFestivalCategory(std::move(category));
        navigation->pushViewController(detail, false);
        settle();
        return detail;
    }
    // A stored day as the store reads it.
    std::shared_ptr<FestivalItem> item(std::int64_t pack, std::int64_t id)
    {
        auto category = this->pack(pack);
        auto manager = FestivalDataManager::festivalDatabaseManagerWithFestival(*category);
        return manager->getFestivalItemById(static_cast<std::int32_t>(id));
    }
    // Picks an entry of the list's drop-down by tapping.
    void pickEntry(FestivalsViewController& list, int row)
    {
        tap(*list.categoryButton());
        auto cell = list.menuTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        ASSERT_TRUE(cell) << row;
        tap(*cell);
    }
    // The plain texts of the rows on screen, section by section.
    static std::vector<std::string> rowTexts(UITableView& table)
    {
        std::vector<std::string> texts;
        for (int section = 0; section < table.numberOfSections(); ++section) {
            for (int row = 0; row < table.numberOfRowsInSection(section); ++row) {
                auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section));
                std::string text = "?";
                for (const auto& child : cell ? cell->contentView()->subviews() : std::vector<std::shared_ptr<UIView>> {})
                    if (auto label = std::dynamic_pointer_cast<UIRichTextLabel>(child))
                        text = label->plainText();
                texts.push_back(text);
            }
        }
        return texts;
    }
    static std::vector<std::string> namesOf(const std::vector<std::shared_ptr<FestivalItem>>& items)
    {
        std::vector<std::string> names;
        for (const auto& item : items)
            names.push_back(item->name.value_or(""));
        return names;
    }

    SkinWorld skins;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<UINavigationController> navigation;
};

}
