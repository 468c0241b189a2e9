/*
 * Tests the festival plug-in as the calendar uses it: a date goes in, rows come out, and a row's
 * dictionary handed back opens a screen. Most tests stock emptied packs with a few named days, so
 * the expected rows are known exactly; the last one reads the shipped packs through the plug-in
 * manager instead. Between them they cover the order and limits of a day's rows, time zones,
 * hidden packs, and what opening does on a navigation controller and on a plain one.
 */
#include "plugins/framework/PluginManager.h"
#include "plugins/framework/PluginRows.h"
#include "tests/plugins/FestivalScreenSupport.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using namespace test;

class FestivalAdapter : public ::testing::Test, public FestivalScreens {
protected:
    // Joins title and text as "title|text", so that one vector comparison checks the content and
    // the order of the rows.
    static std::vector<std::string> rowsOf(const ValueArray& rows)
    {
        std::vector<std::string> out;
        for (const auto& row : rows)
            out.push_back(row[PluginRowKey::title].stringValue() + "|" + row[PluginRowKey::text].stringValue());
        return out;
    }

    // Built after the FestivalScreens base, so the registry is copied and the packs are emptied
    // before the plug-in exists.
    std::shared_ptr<FestivalPlugin> plugin = std::make_shared<FestivalPlugin>();
};

TEST_F(FestivalAdapter, ShownPacksGiveTheirDaysRowsInRegistryOrderWithinTheLocalDay)
{
    // The days are chosen around the limits of March 12th: 23:59 the day before and the start of
    // the next day must stay out, while 23:59 on the day itself is in. The fourth has category 99,
    // which no installed pack has, and its row reads 其他节日.
    stock(kSolarPack, {
        { 1, "甲节", localTime(2013, 3, 12) },
        { 2, "晚节", localTime(2013, 3, 12, 23, 59) },
        { 3, "次日节", localTime(2013, 3, 13) },
        { 4, "无主节", localTime(2013, 3, 12, 8), 0, 99 },
        { 5, "前日节", localTime(2013, 3, 11, 23, 59) },
    });
    stock(kTermPack, { { 1, "乙节", localTime(2013, 3, 12, 12) } });
    const NSDate day = localTime(2013, 3, 12, 10);

    auto rows = plugin->showOnCalendarInfoWithDate(day);
    ASSERT_TRUE(rows);
    // Packs come first and time second: 乙节 at 12:00 follows 晚节 at 23:59 because its pack is later
    // in the registry. Within the solar pack the order is by time, not by id, so 无主节 (id 4, 08:00)
    // precedes 晚节 (id 2).
    EXPECT_EQ(rowsOf(*rows),
        (std::vector<std::string> { "甲节|公历节日", "无主节|其他节日", "晚节|公历节日", "乙节|二十四节气" }));
    for (const auto& row : *rows) {
        EXPECT_EQ(Plugin::fromValue(row[PluginRowKey::plugin]), plugin);
        ASSERT_TRUE(row[PluginRowKey::date].date());
        // The row carries the instant that was asked for, 10:00, and not the festival's own time.
        EXPECT_EQ(*row[PluginRowKey::date].date(), day);
        auto item = row[PluginRowKey::festivalItem].object<FestivalItem>();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->name, row[PluginRowKey::title].stringValue());
    }
    EXPECT_EQ(namesOf(plugin->festivalItemsOfDate(day)), (std::vector<std::string> { "甲节", "无主节", "晚节", "乙节" }));
    EXPECT_EQ(rowsOf(*plugin->showOnCalendarInfoWithDate(localTime(2013, 3, 14))), std::vector<std::string> {});

    // The plug-in bar stays empty whether or not the date has festivals.
    for (const NSDate date : { day, localTime(2013, 3, 13), localTime(2000, 1, 1) }) {
        SCOPED_TRACE(date.description());
        EXPECT_FALSE(plugin->pluginBarInfoWithDate(date));
    }
    EXPECT_FALSE(plugin->getShowOnListViewOnlyToday());
}

// A pack names each day by its 00:00 Beijing time: in every zone, a day's
// rows are the festivals of that date, at any hour of it, and a year's
// days are those of its dates.
TEST(FestivalAdapterZones, APacksDayIsItsDateInEveryZone)
{
    struct Case {
        GregorianDay day;
        std::vector<std::string> names;
    };
    // Empty dates stand beside the festivals, so a shift of one day in either direction fails
    // twice: once on the date that lost its name and once on the one that gained it.
    const Case cases[] = {
        { { 2026, 12, 21 }, {} },
        { { 2026, 12, 22 }, { "冬至" } },
        { { 2026, 12, 23 }, {} },
        { { 2026, 12, 24 }, { "平安夜" } },
        { { 2026, 12, 25 }, { "圣诞节" } },
        { { 2026, 12, 31 }, {} },
        { { 2027, 1, 1 }, { "元旦" } },
        { { 2027, 2, 6 }, { "春节" } },
    };
    // Read as a plain instant, 00:00 in Beijing on December 24th is 16:00 on the 23rd in UTC. A
    // search by the local day's limits would then give 平安夜 a day early, which the cases for the
    // 23rd and the 24th would both show.
    for (const char* zone : kDateZones) {
        SCOPED_TRACE(zone);
        FestivalScreens screens(kMarch10th2013, SkinManager::White, zone);
        screens.stock(kSolarPack,
            { { 1, "平安夜", packDay(2026, 12, 24) }, { 2, "圣诞节", packDay(2026, 12, 25) },
                { 3, "元旦", packDay(2027, 1, 1) } });
        screens.stock(kLunarPack, { { 1, "春节", packDay(2027, 2, 6) } });
        screens.stock(kTermPack, { { 1, "冬至", packDay(2026, 12, 22) } });
        auto plugin = std::make_shared<FestivalPlugin>();
        for (const auto& c : cases)
            for (const int hour : { 0, 12, 23 }) {
                SCOPED_TRACE(std::to_string(c.day.month) + "-" + std::to_string(c.day.day) + " "
                    + std::to_string(hour) + ":00");
                EXPECT_EQ(FestivalScreens::namesOf(plugin->festivalItemsOfDate(
                              localTime(c.day.year, c.day.month, c.day.day, hour))),
                    c.names);
            }
        // The turn of the year has the same trap: 00:00 in Beijing on 2027-01-01 is still 2026 in
        // UTC, yet 元旦 must be listed under 2027.
        auto solar = FestivalDataManager::festivalDatabaseManagerWithFestival(*screens.pack(kSolarPack));
        EXPECT_EQ(FestivalScreens::namesOf(solar->listAllFestivalItemsOfYear(2026)),
            (std::vector<std::string> { "平安夜", "圣诞节" }));
        EXPECT_EQ(FestivalScreens::namesOf(solar->listAllFestivalItemsOfYear(2027)), std::vector<std::string> { "元旦" });
    }
}

TEST_F(FestivalAdapter, AHiddenPackGivesNoRowsYetARowsPageWalksItsDays)
{
    stock(kSolarPack, { { 1, "甲节", localTime(2013, 3, 12) } });
    stock(kTermPack, { { 1, "惊蛰", localTime(2013, 3, 5) }, { 2, "春分", localTime(2014, 3, 20) } });
    ASSERT_TRUE(FestivalDataManager::hideFestivalCategoryInCalendar(*pack(kTermPack)));

    EXPECT_EQ(rowsOf(*plugin->showOnCalendarInfoWithDate(localTime(2013, 3, 5))), std::vector<std::string> {});
    // The hidden pack gives no row of its own, so the page has to be opened from a day of the
    // solar pack.
    auto rows = plugin->showOnCalendarInfoWithDate(localTime(2013, 3, 12));
    ASSERT_EQ(rows->size(), 1u);

    plugin->openPluginWithParams(*(*rows)[0].dictionary(), navigation.get());
    settle();
    auto detail = std::dynamic_pointer_cast<FestivalDetailViewController>(navigation->topViewController());
    ASSERT_TRUE(detail);
    // The page's list is merged over the packs by time, the hidden one included, and crosses into
    // 2014. 甲节 of March 12th lies between 惊蛰 of the 5th and 春分 of the next year, hence index 1.
    EXPECT_EQ(namesOf(detail->allFestivalItems), (std::vector<std::string> { "惊蛰", "甲节", "春分" }));
    EXPECT_EQ(detail->festivalItem->name, "甲节");
    EXPECT_EQ(detail->currentIndex, 1);
}

TEST_F(FestivalAdapter, OpeningShowsTheDayOrTheListOnlyOnANavigationController)
{
    stock(kSolarPack, { { 1, "甲节", localTime(2013, 3, 12) } });
    auto rows = plugin->showOnCalendarInfoWithDate(localTime(2013, 3, 12));
    ASSERT_EQ(rows->size(), 1u);
    const ValueDictionary row = *(*rows)[0].dictionary();
    auto plain = std::make_shared<UIViewController>();
    struct Case {
        const char* name;
        ValueDictionary params;
        bool onNavigation;
        const char* shown;
    };
    const Case cases[] = {
        { "a row", row, true, "detail" },
        { "only the plug-in", { { PluginRowKey::plugin, plugin->asValue() } }, true, "list" },
        { "a row, not a navigation controller", row, false, "" },
        { "only the plug-in, not a navigation controller", {}, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken before opening, so the check below sees exactly one new event, also
        // in the cases where no screen opens.
        const auto events = analytics->events().size();
        plugin->openPluginWithParams(c.params, c.onNavigation ? static_cast<UIViewController*>(navigation.get()) : plain.get());
        settle();
        auto top = navigation->topViewController();
        std::string shown;
        if (std::dynamic_pointer_cast<FestivalDetailViewController>(top))
            shown = "detail";
        else if (std::dynamic_pointer_cast<FestivalsViewController>(top))
            shown = "list";
        EXPECT_EQ(shown, c.shown);
        // The root controller counts as one. A screen that opens makes two, and a plain controller
        // must leave the stack as it was.
        EXPECT_EQ(navigation->viewControllers().size(), c.onNavigation ? 2u : 1u);
        ASSERT_EQ(analytics->events().size(), events + 1);
        EXPECT_EQ(analytics->events().back(), (RecordingAnalytics::Event { "OpenPlugin", "节日" }));
        if (c.onNavigation) {
            // Back to the root, so that the next case starts from a stack of one again.
            navigation->popViewControllerAnimated(false);
            settle();
        }
    }
}

// The shipped registry and packs as they are, through the default list of
// enabled plug-ins.
TEST(FestivalAdapterDefaults, TheDefaultEnabledPluginGivesTheShippedPacksRows)
{
    TestWorld world { TestWorldOptions { .start = kMarch10th2013 } };
    copyRegistry();
    // Registered before the manager is asked for rows, as this test has no FestivalScreens to do
    // it.
    FestivalPlugin::registerPlugin();
    const ValueArray rows = PluginManager::defaultManager().getShowOnCalendarData(localTime(2013, 2, 10));
    bool springFestival = false;
    for (const auto& row : rows) {
        // Other rows may stand on the same day, so they are passed over; the flag makes the test
        // fail if 春节 is not among them.
        if (row[PluginRowKey::title].stringValue() != "春节")
            continue;
        springFestival = true;
        EXPECT_TRUE(std::dynamic_pointer_cast<FestivalPlugin>(Plugin::fromValue(row[PluginRowKey::plugin])));
        EXPECT_EQ(row[PluginRowKey::text].stringValue(), "农历节日");
    }
    EXPECT_TRUE(springFestival) << rows.size() << " rows";
}

}
}
