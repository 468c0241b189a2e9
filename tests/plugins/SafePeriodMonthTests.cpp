/*
 * Checks the month grid of the safe-period screen: where days fall, how paging moves, which number
 * is pink and which phase icon a day gets. Most cases start from MonthScreen, which stores a cycle
 * and opens the screen at July 2012, and read cells through lookOf, which asks the screen for a
 * cell as the grid would. The expected places follow from Monday-first weeks: July 2012 starts on
 * a Sunday, so its 1st has index 6, and row and column are the index divided by 7 and the
 * remainder. The icon position and screenshot cases use the views in the grid itself and therefore
 * settle first.
 */
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "plugins/safe_period/SafePeriodSettingViewController.h"
#include "plugins/safe_period/SafePeriodViewController.h"
#include "tests/plugins/SafePeriodScreenSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::localTime;
using test::SafePeriodScreens;

// What a grid cell shows: its day number ("" for an empty cell), whether
// the number is pink and the frame of its phase icon.
struct CellLook {
    std::string number;
    bool pink { false };
    std::optional<CGRect> icon;
};

CellLook lookOf(SafePeriodViewController& screen, int row, int column)
{
    CellLook look;
    // Section 0 is the one section asked for. A null cell yields the default look: no number, not
    // pink, no icon.
    auto cell = screen.gridViewViewForRowColumnInSection(*screen.gridView(), row, column, 0);
    if (!cell)
        return look;
    for (const auto& view : cell->subviews()) {
        if (auto label = std::dynamic_pointer_cast<UILabel>(view)) {
            look.number = label->text();
            // An exact match on the three colour components, so a changed shade of pink needs a
            // change here too.
            look.pink = test::rgbOf(label->textColor()) == test::Rgb { 194, 24, 91 };
        } else if (std::dynamic_pointer_cast<UIImageView>(view)) {
            // The frame is relative to the cell, so the same icon compares equal in whichever cell
            // it sits.
            look.icon = view->frame();
        }
    }
    return look;
}

// The month screen at July 2012 with settings stored.
struct MonthScreen {
    explicit MonthScreen(int skin = SkinManager::White)
        : s(skin)
    {
        // Must come before the push. With no record the month screen puts the first-time settings
        // on top of itself, as the next case shows.
        SafePeriodScreens::storeSettings(28, 5, localTime(2012, 7, 1));
        screen = s.push(std::make_shared<SafePeriodViewController>());
    }
    // Pages by the grid's buttons, through the slide.
    void page(int step)
    {
        s.tap(step > 0 ? *screen->nextButton() : *screen->prevButton());
        s.settle();
    }
    // Steps month by month through the grid's delegate call, without the slide or any settling.
    void goTo(int year, int month)
    {
        // Signed distance in months. From July 2012 to February 2010 it is (2010 - 2012) * 12 + 2
        // - 7 = -29, so 29 steps back. A distance of zero runs neither loop.
        int steps = (year - screen->currentYear()) * 12 + month - screen->currentMonth();
        for (; steps > 0; --steps)
            screen->gridViewWillLoadPage(*screen->gridView(), 1);
        for (; steps < 0; ++steps)
            screen->gridViewWillLoadPage(*screen->gridView(), -1);
    }
    // Declared before screen, so it is built first and outlives it.
    SafePeriodScreens s;
    std::shared_ptr<SafePeriodViewController> screen;
};

// Does without MonthScreen, since that would store a record and the settings would not appear.
TEST(SafePeriodMonth, WithoutSettingsTheFirstTimeSettingsArePushedWithoutAnimation)
{
    SafePeriodScreens s;
    auto screen = std::make_shared<SafePeriodViewController>();
    s.navigation->pushViewController(screen, false);
    s.settle();
    auto settings = std::dynamic_pointer_cast<SafePeriodSettingViewController>(s.top());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->firstTimeSetting);
    EXPECT_EQ(settings->averageMenstrualDays, 5);
    EXPECT_EQ(settings->shortestMenstrualCycle, 28);
    // The last date is offered as today, which is 15 July 2012 in these tests.
    EXPECT_EQ(settings->lastMenstrualDate, localTime(2012, 7, 15));
    // Pushed within the same pass as the month screen appeared: no slide ran.
    EXPECT_EQ(s.navigation->viewControllers().size(), 3u);
}

TEST(SafePeriodMonth, DaysSitInMondayFirstWeeks)
{
    MonthScreen m;
    struct Case {
        const char* name;
        int year, month, row, column;
        std::string number;
    };
    // The 31st of July has index 30 + 6 = 36, so row 5, column 1. February 2010 starts on a Monday
    // and has 28 days: its last index is 27, row 3, column 6, which leaves rows 4 and 5 wholly
    // empty.
    const Case cases[] = {
        { "July 2012 1st, a Sunday", 2012, 7, 0, 6, "1" },
        { "July 2012 before the 1st", 2012, 7, 0, 5, "" },
        { "July 2012 31st", 2012, 7, 5, 1, "31" },
        { "July 2012 after the 31st", 2012, 7, 5, 2, "" },
        { "February 2010 1st, a Monday", 2010, 2, 0, 0, "1" },
        { "February 2010 28th", 2010, 2, 3, 6, "28" },
        { "February 2010 row 4 empty", 2010, 2, 4, 0, "" },
        { "February 2010 row 5 empty", 2010, 2, 5, 6, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.goTo(c.year, c.month);
        EXPECT_EQ(lookOf(*m.screen, c.row, c.column).number, c.number);
        if (c.number.empty()) {
            EXPECT_FALSE(lookOf(*m.screen, c.row, c.column).icon) << "a neighbour's day shows no icon";
        }
    }
    m.goTo(2010, 2);
    int used = 0;
    // Counts filled cells among all 42, which catches neighbouring months' days in places the
    // cases above do not look at.
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 7; ++column)
            used += !lookOf(*m.screen, row, column).number.empty();
    EXPECT_EQ(used, 28);
}

TEST(SafePeriodMonth, PagingCrossesTheYearBySwipeAndButtons)
{
    MonthScreen m;
    EXPECT_EQ(m.screen->monthLabel()->text(), "2012年07月");
    // Stops at December so that the next single step has to change the year as well as the month.
    m.goTo(2012, 12);
    m.page(1);
    EXPECT_EQ(m.screen->monthLabel()->text(), "2013年01月");
    EXPECT_EQ(m.screen->currentMonthDate(), localTime(2013, 1, 1));
    m.page(-1);
    EXPECT_EQ(m.screen->monthLabel()->text(), "2012年12月");

    const CGRect grid = m.screen->gridView()->convertRectToView(m.screen->gridView()->bounds(), nullptr);
    // The middle of the grid in window coordinates, so that the swipe starts on the grid.
    const CGPoint middle { grid.origin.x + grid.size.width / 2, grid.origin.y + grid.size.height / 2 };
    m.s.skins.host().swipe(middle, SwipeDirection::Left, 120);
    m.s.settle();
    EXPECT_EQ(m.screen->monthLabel()->text(), "2013年01月");
    m.s.skins.host().swipe(middle, SwipeDirection::Right, 120);
    m.s.settle();
    EXPECT_EQ(m.screen->monthLabel()->text(), "2012年12月");
}

TEST(SafePeriodMonth, TodayIsPinkOnlyInItsMonth)
{
    MonthScreen m;
    // 15 July 2012, a Sunday: row 2, column 6.
    EXPECT_TRUE(lookOf(*m.screen, 2, 6).pink);
    EXPECT_FALSE(lookOf(*m.screen, 2, 5).pink);
    m.goTo(2012, 8);
    // Searches the whole grid. Comparing the day number alone would turn 15 August pink, which has
    // index 14 + 2 = 16, so row 2, column 2.
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 7; ++column)
            EXPECT_FALSE(lookOf(*m.screen, row, column).pink) << row << "," << column;
}

TEST(SafePeriodMonth, IconsFollowTheCycle)
{
    MonthScreen m;
    const CGRect menstrual = SafePeriodViewController::phaseIcon(SafePeriod::Period::kMenstrual)->frame;
    const CGRect safe = SafePeriodViewController::phaseIcon(SafePeriod::Period::kSafe)->frame;
    const CGRect ovulation = SafePeriodViewController::phaseIcon(SafePeriod::Period::kOvulation)->frame;
    // Pins one frame to fixed numbers. The other frames come from phaseIcon, the same source the
    // screen may use.
    EXPECT_EQ(menstrual, CGRectMake(25, 15, 18, 26));
    struct Case {
        int from, to;
        CGRect icon;
    };
    // The next menstruation starts on 1 July + 28 days = 29 July. Ovulation falls 14 days before
    // it, on the 15th, and its window runs from 5 days before to 4 days after, the 10th to the
    // 19th. The days left over are safe.
    const Case cases[] = { { 1, 5, menstrual }, { 6, 9, safe }, { 10, 19, ovulation }, { 20, 28, safe },
        { 29, 31, menstrual } };
    for (const auto& c : cases) {
        for (int day = c.from; day <= c.to; ++day) {
            SCOPED_TRACE(day);
            // The 1st is at column 6 of row 0.
            const int index = day - 1 + 6;
            // For example, the 10th has index 15, so row 2, column 1.
            const CellLook look = lookOf(*m.screen, index / 7, index % 7);
            EXPECT_EQ(look.number, std::to_string(day));
            ASSERT_TRUE(look.icon);
            EXPECT_EQ(*look.icon, c.icon);
        }
    }
}

// July 2012 has days in every column, Sunday's at the screen's edge.
TEST(SafePeriodMonth, EveryIconLiesWithinItsColumnOnTheScreen)
{
    MonthScreen m;
    m.s.settle();
    int icons = 0;
    // Walks the cells really placed in the grid, since a cell asked for through lookOf need not
    // have a position on the screen.
    for (const auto& cell : m.screen->gridView()->subviews()) {
        for (const auto& view : cell->subviews()) {
            if (!std::dynamic_pointer_cast<UIImageView>(view))
                continue;
            ++icons;
            // Both rectangles are converted to window coordinates, so they can be compared with
            // each other and with the window's width.
            const CGRect icon = view->convertRectToView(view->bounds(), nullptr);
            const CGRect own = cell->convertRectToView(cell->bounds(), nullptr);
            EXPECT_GE(CGRectGetMinX(icon), CGRectGetMinX(own));
            EXPECT_LE(CGRectGetMaxX(icon), CGRectGetMaxX(own)) << CGRectGetMinX(icon) << " to " << CGRectGetMaxX(icon);
            EXPECT_LE(CGRectGetMaxX(icon), m.s.skins.host().window().bounds().size.width);
        }
    }
    // Without this count the loop would pass on a grid that has no icons at all.
    EXPECT_EQ(icons, 31) << "one for every day of July";
}

TEST(SafePeriodMonth, GridScreenshotsReadableInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        MonthScreen m(c.skin);
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        // The measurer is installed after MonthScreen has already pushed its screen, so the cells
        // are built again to be measured with it.
        m.screen->gridView()->reloadData();
        m.s.settle();
        m.s.skins.host().snapshot();
        EXPECT_FALSE(test::writeScreenshot(m.s.skins.host(), std::string("safe_period_month_") + c.name + ".png").empty());
        for (const char* text : { "上个月", "下个月", "重新设置", "添加日记" })
            test::expectReadable(m.s.skins.host(), text);
        test::expectReadable(m.s.skins.host(), m.screen->monthLabel()->text());
        m.s.tap(*m.screen->menuButton());
        // The menu's rows are looked for next, so it must be open first.
        ASSERT_FALSE(m.screen->menuView()->isHidden());
        m.s.skins.host().snapshot();
        EXPECT_FALSE(test::writeScreenshot(m.s.skins.host(), std::string("safe_period_month_menu_") + c.name + ".png").empty());
        for (const char* row : { "图标统计", "插件设置", "清空插件数据" })
            test::expectReadable(m.s.skins.host(), row);
    }
}

}
}
