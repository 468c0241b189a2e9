/*
 * Runs the countdown list screen and the weather strip in a simulated calendar world. The fixture
 * seeds one displayed and one hidden calendar; a test stores schedules together with their
 * expanded occurrences, makes the screen the window's root and compares the rows with expected
 * titles and day texts. Schedules have to be stored before the screen is shown, because the list
 * loads once. One further test opens the list inside the launched application, and the last one
 * checks that the strip's labels are recoloured at layout.
 */
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ExpandRepeatSchedule.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/TextMeasurer.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "shell/SkinManager.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/views/CalendarViewsTestSupport.h"
#include "views/CountDownViewController.h"
#include "views/ListWeatherView.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// The world's clock starts on 2012-12-21 at 10:00 in Beijing.
NSDate wall(int year, int month, int day, int hour = 0, int minute = 0)
{
    // The calendar day comes first, then hour and minute are narrowed into the 8-bit fields of the
    // struct. wall(2012, 12, 20, 22, 30) is half past ten in the evening of the 20th; with the
    // defaults the result is that day's midnight.
    CFGregorianDate date = test::gregorian(year, month, day);
    date.hour = static_cast<std::int8_t>(hour);
    date.minute = static_cast<std::int8_t>(minute);
    return dateFromCFGregorianDate(date);
}

// GoogleTest builds a new fixture for each test, so a test starts with these two calendars and its
// own schedules.
class CountDownTest : public ::testing::Test {
protected:
    // The calendars are created in the body, after the member initialisers have run, so the world
    // already exists when they are stored.
    CountDownTest()
    {
        shown = addCalendar("工作", true);
        hidden = addCalendar("私事", false);
    }
    // Takes the class out of the shared registry, so that a registration made by one test does not
    // reach the next. The body runs before the members are destroyed, while the world still
    // stands.
    ~CountDownTest() override { ViewControllerRegistry::shared().unregisterClass(CountDownViewController::kClassName); }

    // The ID is read from the same local that createCalendar was given, so it relies on that call
    // filling it in. The check is an EXPECT because an ASSERT cannot return from a function that
    // has a result.
    std::uint64_t addCalendar(const char* title, bool display)
    {
        Calendar calendar;
        calendar.title = title;
        calendar.display = display;
        EXPECT_TRUE(CalendarManager::defaultManager().createCalendar(calendar));
        return calendar.ID;
    }

    // Creating comes before expanding, so that the schedule carries its ID when lastId is set and
    // when the expander takes it. A calendar of 0 means the displayed one. The fixed length of one
    // hour matters at the edges of the window.
    void addSchedule(const char* title, NSDate start, std::int32_t repeatType = 0, std::uint64_t calendar = 0)
    {
        Schedule s;
        s.title = title;
        s.calendarId = calendar ? calendar : shown;
        s.startTime = start;
        s.duration = 3600;
        s.repeatType = repeatType;
        s.repeatFrequency = 1;
        EXPECT_TRUE(CalendarManager::defaultManager().createSchedule(s));
        lastId = s.ID;
        EXPECT_TRUE(ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(s, ExpandRepeatSchedule::kExpandCreate));
    }

    // Builds a new screen at each call, which therefore loads its list afresh, and settles the
    // world before the caller reads any rows.
    std::shared_ptr<CountDownViewController> show()
    {
        auto screen = std::make_shared<CountDownViewController>();
        world.window().setRootViewController(screen);
        world.settle();
        return screen;
    }

    // "title|detail" of every row, in order.
    static std::vector<std::string> rows(CountDownViewController& screen)
    {
        std::vector<std::string> out;
        auto& table = *screen.mainTableVw();
        // Cells are requested from the screen's data source method and not from the table, so rows
        // scrolled out of view are listed too. The daily schedule below gives 21 rows, more than
        // fit on the screen at once.
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto cell = screen.tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(row, 0));
            out.push_back(cell->textLabel()->text() + "|" + cell->detailTextLabel()->text());
        }
        return out;
    }

    test::CalendarWorld world { test::TestWorldOptions {}.start };
    std::uint64_t shown { 0 };
    std::uint64_t hidden { 0 };
    // ID of the schedule addSchedule stored last. The next call overwrites it, so a test that
    // needs it later takes a copy.
    std::uint64_t lastId { 0 };
};

// Counted from 21 December, seven days back is 14 December 00:00 and fourteen days ahead is 4
// January 00:00. The schedules sit on these two bounds and just outside them.
TEST_F(CountDownTest, TheWindowRunsFromSevenDaysBackToFourteenDaysAheadBothMidnightsIncluded)
{
    addSchedule("七天前零点", wall(2012, 12, 14));
    // Lasting an hour, this one ends at 23:59 on the 13th, a minute before the window opens, so it
    // neither starts in the window nor reaches into it.
    addSchedule("八天前晚上", wall(2012, 12, 13, 22, 59));
    addSchedule("十四天后零点", wall(2013, 1, 4));
    // One minute past the last bound is enough to leave it out, although it falls on the same
    // calendar day as the row before, which is shown.
    addSchedule("十四天后零点一分", wall(2013, 1, 4, 0, 1));
    // Its time lies well inside the window; the calendar's display flag is what keeps it out of
    // the rows.
    addSchedule("隐藏日历", wall(2012, 12, 22, 9), 0, hidden);
    auto screen = show();
    EXPECT_EQ(screen->oldestDate(), wall(2012, 12, 14));
    EXPECT_EQ(screen->newestDate(), wall(2013, 1, 4));
    EXPECT_EQ(rows(*screen),
        (std::vector<std::string> { "七天前零点|" + formatString(L("%d Day before"), 7),
            "十四天后零点|" + formatString(L("%d Day after"), 14) }));
}

TEST_F(CountDownTest, EachRowTellsTheCalendarDaysToItsOwnOccurrence)
{
    struct Case {
        std::string title;
        NSDate start;
        std::int32_t repeat;
        std::vector<std::string> details;
    };
    // Holds one text for each k from -7 to 13, 21 in all. Index i belongs to day i - 7, so index 7
    // is today.
    std::vector<std::string> daily;
    // The window ends at the midnight fourteen days ahead: that day's 07:00
    // lies beyond it.
    for (int k = -7; k <= 13; ++k)
        daily.push_back(CountDownViewController::relativeDayText(k));
    // The clock reads 10:00, so yesterday 22:30 is 11.5 hours back, tomorrow 00:30 is 14.5 hours
    // ahead and 08:00 on the 23rd is 46 hours ahead. Elapsed time divided by 24 hours would give
    // 0, 0 and 1; the expected texts count changes of date and give 1, 1 and 2.
    const std::vector<Case> cases {
        { "two days ahead", wall(2012, 12, 23, 8), 0, { formatString(L("%d Day after"), 2) } },
        { "yesterday late", wall(2012, 12, 20, 22, 30), 0, { L("Yesterday") } },
        { "tomorrow early", wall(2012, 12, 22, 0, 30), 0, { L("Tomorrow") } },
        { "today, already past", wall(2012, 12, 21, 8), 0, { L("Today") } },
        { "daily since thirty days", wall(2012, 11, 21, 7), Schedule::kRepeatDaily, daily },
    };
    for (const auto& c : cases)
        addSchedule(c.title.c_str(), c.start, c.repeat);
    auto screen = show();
    const auto shownRows = rows(*screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> details;
        // The rows of the five schedules are mixed in one list. Title and bar together pick those
        // of one case, and cutting off title.size() + 1 characters leaves the detail, still in
        // list order.
        for (const auto& row : shownRows) {
            if (row.starts_with(c.title + "|"))
                details.push_back(row.substr(c.title.size() + 1));
        }
        EXPECT_EQ(details, c.details);
    }
    EXPECT_EQ(daily.at(7), L("Today")) << "today's occurrence of the daily schedule";
}

TEST_F(CountDownTest, AnOccurrenceWhoseScheduleIsGoneGivesNoRow)
{
    addSchedule("复诊", wall(2012, 12, 23, 8));
    addSchedule("取消的会", wall(2012, 12, 24, 8));
    const std::uint64_t gone = lastId;
    // The schedule row goes, its stored occurrences stay behind.
    CalendarManager::defaultManager().dbManager.inDatabase([&](SqliteDatabase& db) {
        // An ASSERT inside the lambda leaves the lambda only, not the test.
        ASSERT_TRUE(db.executeUpdate("DELETE FROM schedule WHERE id=?", { Value(gone) }));
    });
    // The SQL statement bypasses the cache, so the cached copy is removed as well; otherwise the
    // schedule could still be found there.
    ScheduleCacheManager::getDefaultCache().removeScheduleFromCacheById(gone);
    // Confirms the setup: an occurrence is still found on the 24th, so the missing row is due to
    // the missing schedule and not to a missing occurrence.
    ASSERT_EQ(CalendarManager::defaultManager().findContainScheduleDate2(wall(2012, 12, 24), wall(2012, 12, 25)).size(), 1u);
    auto screen = show();
    EXPECT_EQ(rows(*screen), (std::vector<std::string> { "复诊|" + formatString(L("%d Day after"), 2) }));
}

TEST_F(CountDownTest, TheListLoadsOnceAndRowsAreFiftyFourHigh)
{
    addSchedule("复诊", wall(2012, 12, 23, 8));
    auto screen = show();
    // Stored after the first load. Appearing a second time must not load again, so the count of
    // rows stays at one.
    addSchedule("晚到的", wall(2012, 12, 24, 8));
    screen->viewWillAppear(false);
    world.settle();
    EXPECT_EQ(rows(*screen).size(), 1u) << "later changes are not followed";
    auto& table = *screen->mainTableVw();
    // Here the table itself is asked, because its cell has been laid out and has a frame to
    // measure.
    auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->frame().size.height, CountDownViewController::kRowHeight);
    EXPECT_EQ(cell->reuseIdentifier(), CountDownViewController::kCellIdentifier);
    EXPECT_TRUE(screen->menuBtn()->currentImage());
    EXPECT_TRUE(screen->todayButton()->currentBackgroundImage());
}

TEST_F(CountDownTest, TheRegistryEntryOpensTheListThroughThePluginFramework)
{
    // Registers the class under the name that the entry carries as viewControllerName; this has to
    // happen before the plugin is opened.
    CountDownViewController::registerScreen();
    addSchedule("复诊", wall(2012, 12, 23, 8));
    const auto& entry = PluginManager::defaultManager().allPlugins().at("countdown");
    EXPECT_EQ(entry["viewControllerName"].stringValue(), CountDownViewController::kClassName);
    EXPECT_EQ(entry["fullName"].stringValue(), "倒计时");
    auto plugins = PluginManager::defaultManager().getPluginsFromIds({ "countdown" });
    ASSERT_EQ(plugins.size(), 1u);
    // A plain controller forms the root, so finding the countdown screen on top later proves that
    // it was pushed.
    auto navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
    world.window().setRootViewController(navigation);
    world.settle();
    plugins[0]->openPluginWithParams(*entry.dictionary(), navigation.get());
    world.settle();
    auto* screen = dynamic_cast<CountDownViewController*>(navigation->topViewController().get());
    ASSERT_TRUE(screen);
    EXPECT_EQ(rows(*screen), (std::vector<std::string> { "复诊|" + formatString(L("%d Day after"), 2) }));
}

TEST_F(CountDownTest, TheListScreenshotsReadInEachSkin)
{
    // Set before the first screen is built, so that the label frames checked below come from
    // Pango's text widths.
    setTextMeasurer(world.world(), std::make_shared<PangoTextMeasurer>());
    addSchedule("项目评审", wall(2012, 12, 17, 14));
    addSchedule("冬至聚餐", wall(2012, 12, 21, 18));
    addSchedule("复诊", wall(2012, 12, 22, 9));
    addSchedule("元旦出游", wall(2013, 1, 1, 8));
    auto screen = show();
    EXPECT_EQ(rows(*screen).size(), 4u);
    EXPECT_FALSE(test::writeScreenshot(world.host(), "countdown_list.png").empty());
    // Every title and count of days reads in each skin.
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        // The skin is set first and the screen then built anew, so that it is made under that
        // skin; the schedules stay stored.
        world.app->skin = skin.skin;
        screen = show();
        EXPECT_GE(test::expectAllTextReadable(world.host(), *screen->view()), 9) << "four rows of two and the title";
        // The way back is the screen's only one: its arrow shows as a control's glyph must.
        const auto arrow = test::drawnImageContrast(world.host(), *screen->backBtn());
        EXPECT_GE(arrow.ratio, 3) << "the back arrow: " << arrow.describe();
        // The today button's title stands in its middle, on the picture
        // drawn the same on both sides.
        auto& today = *screen->todayButton();
        // The title label's frame is read next, so any layout still pending has to be done first.
        today.layoutIfNeeded();
        const CGRect title = today.titleLabel()->frame();
        EXPECT_NEAR(CGRectGetMidX(title), CGRectGetMidX(today.bounds()), 1) << today.currentTitle();
        EXPECT_GE(title.origin.x, 0);
        EXPECT_LE(CGRectGetMaxX(title), today.bounds().size.width);
        EXPECT_FALSE(test::writeScreenshot(world.host(), std::string("countdown_list_") + skin.name + ".png").empty());
    }
}

// The count of days is what the screen is for: a title too long for the
// row gives way to it and ends with an ellipsis at the count.
TEST_F(CountDownTest, ALongTitleEndsWithAnEllipsisAndLeavesTheCountWhole)
{
    setTextMeasurer(world.world(), std::make_shared<PangoTextMeasurer>());
    // Today's schedule comes before the one on the 31st, so the long title is in row 0 beside a
    // short count. Row 1 has the reverse, a short title beside the count for ten days.
    addSchedule("年终总结会议暨明年工作计划讨论与部门预算审核安排", wall(2012, 12, 21, 18));
    addSchedule("复诊", wall(2012, 12, 31, 9));
    auto screen = show();
    auto& table = *screen->mainTableVw();
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
        const auto& title = *cell->textLabel();
        const auto& count = *cell->detailTextLabel();
        EXPECT_EQ(test::textFit(count), test::TextFit::Whole) << count.text() << " in " << count.frame().size.width;
        // Row 0 ends in an ellipsis and row 1 fits whole. Both pass here; text cut off without a
        // mark does not.
        EXPECT_NE(test::textFit(title), test::TextFit::Cut) << title.text();
        EXPECT_LE(CGRectGetMaxX(title.frame()), CGRectGetMinX(count.frame())) << "the title stops at the count";
    }
    const auto first = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    EXPECT_EQ(test::textFit(*first->textLabel()), test::TextFit::Ellipsis);
    EXPECT_TRUE(test::drawsEllipsis(world.host(), *first->textLabel()));
    EXPECT_EQ(first->detailTextLabel()->text(), L("Today"));
    test::expectReadable(world.host(), L("Today"));
}

// The launched application registers the list; its registry entry opens it
// on the main navigation and its menu button opens the side menu.
class CountDownInApp : public test::LaunchedAppTest { };

TEST_F(CountDownInApp, TheEntryOpensTheListAndItsMenuButtonRevealsTheSideMenu)
{
    auto plugins = PluginManager::defaultManager().getPluginsFromIds({ "countdown" });
    ASSERT_EQ(plugins.size(), 1u);
    auto navigation = app().navigationController();
    plugins[0]->openPluginWithParams(*PluginManager::defaultManager().allPlugins().at("countdown").dictionary(),
        navigation.get());
    // Gives the push a second of the host's clock, then runs the work that has come due, before
    // the top controller is read.
    host().advanceClock(1);
    host().runUntilIdle();
    auto* screen = dynamic_cast<CountDownViewController*>(navigation->topViewController().get());
    ASSERT_TRUE(screen);
    // Checked before the tap, so that the side menu being open afterwards is the tap's doing.
    EXPECT_NE(app().revealSideViewController()->sideDirectionOpened(), RevealSide::Right);
    host().tap(*screen->menuBtn());
    host().advanceClock(1);
    host().runUntilIdle();
    EXPECT_EQ(app().revealSideViewController()->sideDirectionOpened(), RevealSide::Right);
}

// ---- The weather strip ------------------------------------------------------

TEST(ListWeatherViewTest, TheLabelsTakeTheSkinsHelperColourAtEveryLayout)
{
    test::CalendarWorld world { test::TestWorldOptions {}.start };
    auto strip = std::make_shared<ListWeatherView>(CGRectMake(0, 0, 320, 40));
    auto temp = std::make_shared<UILabel>(CGRectMake(10, 5, 60, 30));
    auto type = std::make_shared<UILabel>(CGRectMake(80, 5, 100, 30));
    for (const auto& label : { temp, type }) {
        // Black serves as a marker that shows whether a layout has set the colour since.
        label->setTextColor(UIColor::blackColor());
        strip->addSubview(label);
    }
    strip->setTempLbl(temp);
    strip->setTypeLbl(type);
    strip->setTypeIcon(std::make_shared<UIImageView>(CGRectMake(190, 5, 30, 30)));
    world.window().addSubview(strip);
    // The list returns to skin 0, so going back to an earlier skin is covered as well as going on
    // to a new one.
    for (int skin : { 0, 1, 2, 0 }) {
        SCOPED_TRACE(skin);
        world.app->skin = skin;
        EXPECT_EQ(temp->textColor()->components(), UIColor::blackColor()->components())
            << "nothing changes before the layout";
        // Without this mark layoutIfNeeded would have no pending layout to carry out, and the new
        // skin's colour would not be taken.
        strip->setNeedsLayout();
        strip->layoutIfNeeded();
        EXPECT_EQ(temp->textColor()->components(), SkinManager::helperTextColor()->components());
        EXPECT_EQ(type->textColor()->components(), SkinManager::helperTextColor()->components());
        // Back to the marker, so that the next round can tell a new recolouring from the colour
        // left by this one.
        temp->setTextColor(UIColor::blackColor());
    }
}

}
}
