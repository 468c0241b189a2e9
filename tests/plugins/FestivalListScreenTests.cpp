/*
 * Drives the festival list screen through a headless host, stocking packs with days, opening the
 * list and comparing what the table, month headers and drop-down show. The fixture adds its own
 * view helpers to the shared screen support, and two derived fixtures only move the starting
 * clock. The clock matters throughout, because the list holds the days of the clock's year and
 * opens at its month. Packs are stocked before the list is opened or appears again, since an
 * appearance is when it reads them. Tests that vary the zone or skin build their own screens
 * inside a loop instead of using the fixture.
 */
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "plugins/festival/FestivalFactory.h"
#include "tests/plugins/FestivalScreenSupport.h"
#include "tests/plugins/PluginServerFixture.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace daymark {
namespace {

using namespace test;

class FestivalList : public ::testing::Test, public FestivalScreens {
protected:
    // Both arguments have defaults, so GoogleTest can construct the fixture without any, while
    // derived fixtures pass another start time.
    explicit FestivalList(double start = kMarch10th2013, int skin = SkinManager::White)
        : FestivalScreens(start, skin)
    {
    }

    // Headers are tagged by section number, not by month: with sections March and October,
    // October's header has the base tag plus 1. The result is null when no such view is found or
    // it is not a button.
    std::shared_ptr<UIButton> monthHeader(int section)
    {
        return std::dynamic_pointer_cast<UIButton>(skins.host().findByTag(FestivalsViewController::kMonthHeaderTag + section));
    }
    // Looks at direct subviews only and leaves out empty labels, so the result is the visible
    // wording in subview order.
    static std::vector<std::string> labelsIn(const UIView& view)
    {
        std::vector<std::string> texts;
        for (const auto& child : view.subviews())
            if (auto label = std::dynamic_pointer_cast<UILabel>(child); label && !label->text().empty())
                texts.push_back(label->text());
        return texts;
    }
    // The pack tags of the rows on screen.
    static std::vector<std::string> packTags(UITableView& table)
    {
        std::vector<std::string> tags;
        for (const auto& cell : table.visibleCells())
            if (auto tag = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(FestivalsViewController::kPackTagTag)))
                tags.push_back(tag->text());
        return tags;
    }
    // Shows another screen over the list and comes back: the list appears again.
    void visitAndReturn()
    {
        navigation->pushViewController(std::make_shared<UIViewController>(), false);
        settle();
        navigation->popViewControllerAnimated(false);
        settle();
    }
};

// The days are stocked out of date order, with October first. As strings "10" would sort before
// "3", so the expected keys prove a numeric order. 9 March 2012 would fall between the 8th and the
// 12th if the year were ignored; its absence shows that only 2013 is listed.
TEST_F(FestivalList, MonthsInNumericOrderFoldAndStayFoldedAcrossEntriesAndVisits)
{
    stock(kSolarPack, {
        { 1, "国庆节", localTime(2013, 10, 1) },
        { 2, "消费者日", localTime(2013, 3, 15) },
        { 3, "妇女节", localTime(2013, 3, 8) },
        { 4, "植树节", localTime(2013, 3, 12) },
        { 5, "去年节", localTime(2012, 3, 9) },
    });
    auto list = openList();
    ASSERT_TRUE(list);
    auto& table = *list->tableVw();
    EXPECT_EQ(list->mKeys, (std::vector<std::string> { "3", "10" }));
    ASSERT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(rowTexts(table), (std::vector<std::string> { "妇女节   2013年03月08日", "植树节   2013年03月12日",
                                   "消费者日   2013年03月15日", "国庆节   2013年10月01日" }));

    auto header = monthHeader(0);
    ASSERT_TRUE(header);
    // The second label is the count of March's three festivals, which only happens to equal the
    // month's number.
    EXPECT_EQ(labelsIn(*header), (std::vector<std::string> { "3月", "3" }));
    tap(*header);
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    // The header is looked up again after each tap or visit, since the table may have put another
    // button in its place.
    header = monthHeader(0);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isSelected());
    EXPECT_EQ(labelsIn(*header), (std::vector<std::string> { "3月", "3" })) << "the count shows while folded";

    // Another entry, then a visit elsewhere: March stays folded.
    pickEntry(*list, 1);
    // Entry 0 stands for all packs, so entry 1 is the first pack.
    EXPECT_EQ(list->currentCategory->ID, kSolarPack);
    // A search that may only match at position 0 is a prefix test: the title may carry more text
    // after the name.
    EXPECT_EQ(list->categoryButton()->currentTitle().rfind("公历节日", 0), 0u);
    visitAndReturn();
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    // October was never folded, so its one row must still be there: folding belongs to a month,
    // not to the whole table.
    EXPECT_EQ(table.numberOfRowsInSection(1), 1);

    header = monthHeader(0);
    ASSERT_TRUE(header);
    tap(*header);
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);
    EXPECT_FALSE(monthHeader(0)->isSelected());
}

// The name "a<b" would lose text if it were read as markup. The expected rows drop the spaces
// around 端午节 but keep the one before 春节.
TEST_F(FestivalList, RowsShowNamesAsTextWithLunarDatesAndPackTagsOnlyForAllPacks)
{
    stock(kSolarPack, { { 1, "  端午节 ", localTime(2013, 6, 12) }, { 2, "a<b", localTime(2013, 6, 20) } });
    stock(kLunarPack, { { 1, " 春节", localTime(2013, 2, 10) } });
    stock(kTermPack, { { 1, "夏至", localTime(2013, 6, 21) } });
    // Hiding a pack concerns the calendar alone: its 夏至 row and tag are still expected under all
    // packs.
    ASSERT_TRUE(FestivalDataManager::hideFestivalCategoryInCalendar(*pack(kTermPack)));
    auto list = openList();
    ASSERT_TRUE(list);
    auto& table = *list->tableVw();

    struct Case {
        const char* name;
        int entry;
        std::vector<std::string> rows;
        std::vector<std::string> tags;
    };
    // The expected tags are read from the pack records, so the test does not depend on the wording
    // of the labels.
    const std::string solar = pack(kSolarPack)->label.value_or("");
    const std::string lunar = pack(kLunarPack)->label.value_or("");
    const std::string term = pack(kTermPack)->label.value_or("");
    const Case cases[] = {
        { "all packs, the hidden one too", 0,
            { " 春节   2013年02月10日(正月初一)", "端午节   2013年06月12日", "a<b   2013年06月20日", "夏至   2013年06月21日" },
            { lunar, solar, solar, term } },
        { "one pack", 1, { "端午节   2013年06月12日", "a<b   2013年06月20日" }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pickEntry(*list, c.entry);
        EXPECT_EQ(rowTexts(table), c.rows);
        EXPECT_EQ(packTags(table), c.tags);
    }
    EXPECT_EQ(labelsIn(*list->menuTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))->contentView()),
        (std::vector<std::string> { FestivalsViewController::kAllPacksName }));
    EXPECT_TRUE(list->menuBackground()->isHidden()) << "picking an entry closes the drop-down";
}

// In every zone the list files a pack's day under the month of its date
// and shows that date with its lunar label, as in Beijing.
TEST(FestivalListZones, EveryDayIsListedUnderItsDateInEveryZone)
{
    // New Year's Day is the sharpest case: shown one day early, it would fall in 2012 and drop out
    // of the list. The days of December 2012 must stay out in the same way.
    for (const char* zone : kDateZones) {
        SCOPED_TRACE(zone);
        FestivalScreens screens(kMarch10th2013, SkinManager::White, zone);
        screens.stock(kSolarPack, { { 1, "元旦", packDay(2013, 1, 1) }, { 2, "平安夜", packDay(2013, 12, 24) } });
        screens.stock(kLunarPack, { { 1, "春节", packDay(2013, 2, 10) }, { 2, "元宵节", packDay(2013, 2, 24) } });
        screens.stock(kTermPack, { { 1, "冬至", packDay(2013, 12, 22) }, { 2, "去年冬至", packDay(2012, 12, 21) } });
        auto list = screens.openList();
        ASSERT_TRUE(list);
        screens.pickEntry(*list, 0);
        auto& table = *list->tableVw();
        EXPECT_EQ(table.numberOfSections(), 3) << "January, February and December";
        EXPECT_EQ(FestivalScreens::rowTexts(table),
            (std::vector<std::string> { "元旦   2013年01月01日", "春节   2013年02月10日(正月初一)",
                "元宵节   2013年02月24日(正月十五)", "冬至   2013年12月22日", "平安夜   2013年12月24日" }));
    }
}

TEST_F(FestivalList, TheDropDownListsThePacksReadAgainOnEachAppearance)
{
    auto list = openList();
    ASSERT_TRUE(list);
    // Reads the list's categories afresh on each call, so the same lambda serves before and after
    // the new pack is installed.
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : list->allCategories)
            names.push_back(entry->name.value_or(""));
        return names;
    };
    tap(*list->categoryButton());
    EXPECT_FALSE(list->menuBackground()->isHidden());
    EXPECT_TRUE(HeadlessHost::isVisible(*list->menuTableVw()));
    // Four rows: the entry for all packs and the three packs.
    EXPECT_EQ(list->menuTableVw()->numberOfRowsInSection(0), 4);
    EXPECT_EQ(entries(), (std::vector<std::string> { "全部节日", "公历节日", "农历节日", "二十四节气" }));
    tap(*list->coverButton());
    EXPECT_TRUE(list->menuBackground()->isHidden());

    // A pack installed while the settings screen is over the list; its
    // catalogue comes from a loopback fake.
    StartedPeer peer;
    // The route must exist before the settings screen is opened, because that screen loads the
    // catalogue.
    peer.route(FestivalFactory::kCataloguePath, FakeReply::json("[]"));
    // Declared after the peer, so it is destroyed first and the host setting never outlives the
    // server it points to.
    ScopedServerHost downloadHost { ServerHosts::download, peer.host() };
    tap(*list->menuButton());
    auto settings = std::dynamic_pointer_cast<FestivalSettingViewController>(navigation->topViewController());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return settings->catalogueLoaded(); }, test::kHangGuard));
    joinTrackedThreads();
    // The settings button is recorded as the current menu, yet the drop-down must stay closed.
    EXPECT_EQ(list->currentMenu, FestivalsViewController::kMenuButtonTag);
    EXPECT_TRUE(list->menuBackground()->isHidden());
    // Here the time is given in milliseconds, and the file name must match the one the pack is
    // installed under on the next line.
    writePack("gangao.sqlite", { { 1, "回归日", toMilliSecond(localTime(2013, 12, 20)) } });
    installedPack("港澳节日", "gangao.sqlite");
    // The settings screen is already on top, so a single pop makes the list appear again.
    navigation->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(entries(), (std::vector<std::string> { "全部节日", "公历节日", "农历节日", "二十四节气", "港澳节日" }));
    EXPECT_EQ(rowTexts(*list->tableVw()), (std::vector<std::string> { "回归日   2013年12月20日" }));
}

// Starts one hour before the year ends, so that a small step of the clock changes the listed year.
class FestivalListAtNewYear : public FestivalList {
protected:
    // 2013-12-31 23:00 in Beijing.
    FestivalListAtNewYear()
        : FestivalList(1388502000.0)
    {
    }
};

TEST_F(FestivalListAtNewYear, TheNextAppearanceAfterMidnightListsTheNewYear)
{
    stock(kSolarPack, { { 1, "圣诞节", localTime(2013, 12, 25) }, { 2, "元旦", localTime(2014, 1, 1) } });
    auto list = openList();
    ASSERT_TRUE(list);
    EXPECT_EQ(rowTexts(*list->tableVw()), (std::vector<std::string> { "圣诞节   2013年12月25日" }));
    // Two hours take the clock from 23:00 to 01:00 on 1 January 2014. The visit that follows makes
    // the list appear again, and with it the year is worked out anew: 圣诞节 goes and 元旦 comes.
    skins.host().advanceClock(2 * 3600);
    visitAndReturn();
    EXPECT_EQ(list->mKeys, (std::vector<std::string> { "1" }));
    EXPECT_EQ(rowTexts(*list->tableVw()), (std::vector<std::string> { "元旦   2014年01月01日" }));
}

class FestivalListInDecember : public FestivalList {
protected:
    // 2013-12-10 10:00 in Beijing.
    FestivalListInDecember()
        : FestivalList(1386640800.0)
    {
    }
};

// One festival on the 5th of each month makes twelve sections, more than fit on the screen, so the
// opening position can be told from the top of the list.
TEST_F(FestivalListInDecember, TheListOpensAtThisMonthAndStaysWhereTheUserLeftIt)
{
    std::vector<FestivalDay> days;
    for (int month = 1; month <= 12; ++month)
        days.push_back({ month, "节日" + std::to_string(month), localTime(2013, month, 5) });
    stock(kSolarPack, days);
    struct Case {
        const char* name;
        std::vector<FestivalDay> days;
        std::string firstInSight; // the month key whose header is first in sight
    };
    // The second case keeps the first ten days, January to October. With the clock in December
    // there is no section for this month, and the list falls back to the last one, "10".
    const Case cases[] = {
        { "this month listed", days, "12" },
        { "only earlier months: the last of them", { days.begin(), days.begin() + 10 }, "10" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stocking has to replace the pack's earlier days: were they added to, November and
        // December would still be listed in the second case.
        stock(kSolarPack, c.days);
        auto list = openList();
        ASSERT_TRUE(list);
        UITableView& table = *list->tableVw();
        const auto key = std::find(list->mKeys.begin(), list->mKeys.end(), c.firstInSight);
        ASSERT_NE(key, list->mKeys.end());
        // A key's place in the list's keys is also its section number, which the header's tag is
        // built from.
        const int section = static_cast<int>(key - list->mKeys.begin());
        auto header = monthHeader(section);
        ASSERT_TRUE(header);
        EXPECT_TRUE(HeadlessHost::isVisible(*header));
        // January, far above, is out of sight.
        EXPECT_GT(table.contentOffset().y, table.rectForSection(0).size.height);
        // A header scrolled out of sight may have no view at all, so both a missing and an
        // invisible one pass.
        EXPECT_FALSE(monthHeader(0) && HeadlessHost::isVisible(*monthHeader(0)));
        // The list's last festival is whole in view.
        const int last = table.numberOfSections() - 1;
        const CGRect lastRow
            = table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(table.numberOfRowsInSection(last) - 1, last));
        // The bottom edge of the view is the scroll offset plus the table's height; half a point
        // is allowed for rounding.
        EXPECT_LE(CGRectGetMaxY(lastRow), table.contentOffset().y + table.bounds().size.height + 0.5);

        // Back from another screen the list stays where the user scrolled.
        table.setContentOffset(CGPointMake(0, 0), false);
        settle();
        visitAndReturn();
        // Exactly 0: a jump back to this month on appearing would give a larger offset.
        EXPECT_EQ(table.contentOffset().y, 0);
        // Leaves the list itself, so that the next case opens a new one with its own opening
        // position.
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

TEST(FestivalListScreenshots, AllPacksWithAMonthFoldedReadInEverySkin)
{
    for (const auto& c : kAllSkins) {
        SCOPED_TRACE(c.name);
        FestivalScreens s(kMarch10th2013, c.skin);
        // Set before the list is opened, so that its text is laid out with Pango's measurements.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        s.stock(kSolarPack, { { 1, "妇女节", localTime(2013, 3, 8) }, { 2, "植树节", localTime(2013, 3, 12) },
                                { 3, "劳动节", localTime(2013, 5, 1) }, { 4, "青年节", localTime(2013, 5, 4) } });
        s.stock(kLunarPack, { { 1, "春节", localTime(2013, 2, 10) }, { 2, "元宵节", localTime(2013, 2, 24) } });
        s.stock(kTermPack, { { 1, "惊蛰", localTime(2013, 3, 5) } });
        auto list = s.openList();
        ASSERT_TRUE(list);
        // Opened at March; scrolled up to February, the first month.
        list->tableVw()->setContentOffset(CGPointMake(0, 0), false);
        s.settle();
        // The bare tag is that of section 0, which is February here. Folding it hides two rows and
        // leaves five, three in March and two in May.
        auto header = std::dynamic_pointer_cast<UIButton>(s.skins.host().findByTag(FestivalsViewController::kMonthHeaderTag));
        ASSERT_TRUE(header);
        s.tap(*header);
        EXPECT_EQ(list->tableVw()->numberOfRowsInSection(0), 0);
        // The skin's name is part of the file name, so no skin overwrites another's picture.
        EXPECT_FALSE(writeScreenshot(s.skins.host(), std::string("festival_list_") + c.name + ".png").empty());
        // The bar, the month headers with their counts, the pack tags, and
        // each row's name and date.
        EXPECT_GE(expectAllTextReadable(s.skins.host(), *list->view()), 13);
        // The counts are lower bounds: they make the test fail when the check finds too little
        // text to judge.
        EXPECT_GE(expectAllMarkedUpTextReadable(s.skins.host(), *list->view()), 8);
        // The drop-down's entries over the list.
        s.tap(*list->categoryButton());
        // At least the entry for all packs and the three packs. The drop-down is opened last, so
        // that the list was checked without it on top.
        EXPECT_GE(expectAllTextReadable(s.skins.host(), *list->menuTableVw()), 4);
    }
}

}
}
