/*
 * Drives the whole month screen through taps, notifications and direct calls, and checks its grid
 * marks, day list, header buttons, month picker and editor. A test usually fills the store, shows
 * the screen, acts, and lets the loader finish before looking at the result. Where the order of
 * loading matters, the store's log is cleared after show() and compared as a whole, and loads are
 * held so that the state in between can be seen. Animation tests read the presentation values
 * before the clock moves, then settle and read the final ones.
 */
#include "views/MonthViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/host/HeadlessHost.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/Screenshots.h"
#include "tests/views/MonthScreenFixture.h"
#include "views/CalendarMonthView.h"
#include "views/ListScheduleButton.h"
#include "views/MonthTileView.h"
#include "views/ScheduleEditorScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::at;
using test::schedule;
using test::MonthScreen;

// The first part covers what the screen shows on opening; the table of cases then walks the
// selection through other days and checks the header and today button.
TEST_F(MonthScreen, ShowsTheSelectedDaysSchedulesAndEventsUnderTheMarkedGrid)
{
    store.schedules[1] = schedule(1, "晨会", at(2012, 5, 15, 9));
    store.schedules[2] = schedule(2, "体检", at(2012, 5, 15), true);
    // A repeating schedule first held on an earlier day sorts by its
    // occurrence on the shown day, 10:00.
    store.schedules[3] = schedule(3, "周报", at(2012, 5, 1, 8, 30));
    store.addInstance(1, at(2012, 5, 15, 9));
    store.addInstance(2, at(2012, 5, 15));
    store.addInstance(3, at(2012, 5, 15, 10));
    store.addInstance(3, at(2012, 5, 22, 10));
    store.addInstance(9, at(2012, 5, 15, 11));  // its schedule is gone
    store.addInstance(1, at(2012, 6, 1));       // the range's end belongs to June
    // Built by hand, as this event needs no identifier: the test never loads it by one.
    auto event = std::make_shared<EKEvent>();
    event->title = "航班";
    event->startDate = at(2012, 5, 15, 7);
    auto unified = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeDeviceEvent);
    unified->startTime = event->startDate;
    unified->iOSEvent = event;
    store.events.push_back(unified);
    // Nothing else falls on 3 May, so its mark can come only from the birthday.
    store.birthdays.push_back(at(2012, 5, 3));
    show();

    EXPECT_EQ(screen->monthBtn()->titleForState(UIControlStateNormal), "2012-05");
    for (int day : { 3, 15, 22 })
        EXPECT_TRUE(marked(day)) << day;
    // Day 1 is the telling one. The repeating schedule began on 1 May but has no instance there,
    // and the store also returns the instance of 1 June; neither may mark it.
    for (int day : { 1, 2, 14, 31 })
        EXPECT_FALSE(marked(day)) << day;
    // The all-day item leads, then 07:00, 09:00 and 10:00. Sorted by its own start of 08:30, 周报
    // would wrongly stand before 晨会.
    EXPECT_EQ(rowTitles(), (std::vector<std::string> { "体检", "航班", "晨会", "周报" }));
    // Instance 9 has no schedule, so the screen asks for its removal and gives it no row.
    EXPECT_EQ(store.removed, (std::vector<std::uint64_t> { 9 }));
    // Four items and the header row make five.
    EXPECT_EQ(screen->schedulesTableVw()->numberOfRowsInSection(0), 5);
    // The header goes on with the lunar date, which is cut off here. If that part were absent,
    // find would give npos and the whole text would be compared.
    EXPECT_EQ(headerRow().substr(0, headerRow().find(" 农历")), "5月15日 今天");
    EXPECT_TRUE(screen->todayBtn()->isHidden());

    struct Case {
        const char* name;
        int day;
        const char* header;
        bool todayButton;
    };
    // Counted from 15 May: the 13th is two days back and the 22nd seven ahead, while the 16th gets
    // a word of its own. The last case returns to today, so the button must hide again after
    // having been shown.
    const Case cases[] = {
        { "two days before", 13, "5月13日 2天前", true },
        { "tomorrow", 16, "5月16日 明天", true },
        { "a week on", 22, "5月22日 7天后", true },
        { "today again", 15, "5月15日 今天", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.host().tap(*screen->monthVw()->tileOfDay(c.day));
        world.settle();
        std::string header = headerRow();
        EXPECT_EQ(header.substr(0, header.find(" 农历")), c.header);
        EXPECT_NE(header.find(" 农历"), std::string::npos);
        EXPECT_EQ(!screen->todayBtn()->isHidden(), c.todayButton);
    }
}

// The log shows the order of the loader's reads, and the marks show that each source reached the
// grid.
TEST_F(MonthScreen, AMonthChangeMarksBirthdaysThenInstancesThenEventsThenLoadsTheSelectedDay)
{
    // A month move selects the first of the new month.
    store.schedules[1] = schedule(1, "六月的会", at(2012, 6, 1, 9));
    store.addInstance(1, at(2012, 6, 1, 9));
    store.schedules[2] = schedule(2, "月中", at(2012, 6, 15, 9));
    store.addInstance(2, at(2012, 6, 15, 9));
    store.birthdays.push_back(at(2012, 6, 2));
    auto unified = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeDeviceEvent);
    unified->startTime = at(2012, 6, 20, 8);
    // An event without title or identifier is enough, as it is only marked: it falls on the 20th,
    // and the selected day is the 1st.
    unified->iOSEvent = std::make_shared<EKEvent>();
    store.events.push_back(unified);
    show();
    // Drops what the first load of May wrote, so that only the month change is left to compare.
    store.log.clear();

    // Held before the tap, or the load could be over before the next two checks see the button
    // disabled and the refresh under way.
    store.holdLoads();
    world.host().tap(*screen->nextBtn());
    EXPECT_FALSE(screen->nextBtn()->isEnabled());
    EXPECT_TRUE(screen->isRefreshingData());
    store.releaseLoads();
    waitForLoader();

    // Repeated queries are folded, so each stage appears once; "day" is the lookup of a schedule
    // by its id.
    EXPECT_EQ(store.log, (std::vector<std::string> { "birthdays", "instances", "events", "day" }));
    EXPECT_EQ(screen->monthBtn()->titleForState(UIControlStateNormal), "2012-06");
    for (int day : { 1, 2, 15, 20 })
        EXPECT_TRUE(marked(day)) << day;
    EXPECT_FALSE(marked(16));
    EXPECT_EQ(rowTitles(), (std::vector<std::string> { "六月的会" }));
    EXPECT_TRUE(screen->nextBtn()->isEnabled());
    EXPECT_TRUE(screen->prevBtn()->isEnabled());
    EXPECT_FALSE(screen->monthVw()->isLoadingDataProgress());
}

// Two changes are asked for in a row, with the main loop not run in between. Only the second may
// leave marks, cache and rows.
TEST_F(MonthScreen, ASecondChangeDuringALoadOvertakesTheFirst)
{
    store.schedules[1] = schedule(1, "六月", at(2012, 6, 3, 9));
    store.schedules[2] = schedule(2, "七月", at(2012, 7, 7, 9));
    store.addInstance(1, at(2012, 6, 3, 9));
    store.addInstance(2, at(2012, 7, 7, 9));
    show();

    auto& grid = *screen->monthVw();
    screen->beforeMonthChange(grid, test::gregorian(2012, 6, 3));
    screen->beforeMonthChange(grid, test::gregorian(2012, 7, 7));
    waitForLoader();

    EXPECT_TRUE(marked(7));
    // Flags go by day number alone, so a mark left over from the June load would show up here as
    // day 3.
    EXPECT_FALSE(marked(3));
    ASSERT_EQ(screen->scheduleMonthCache().size(), 1u);
    EXPECT_EQ(screen->scheduleMonthCache().front()->ID, 2u);
    EXPECT_EQ(rowTitles(), (std::vector<std::string> { "七月" }));
}

TEST_F(MonthScreen, ARefreshFromAnotherThreadReloadsOnTheMainThread)
{
    show();
    store.schedules[1] = schedule(1, "新建", at(2012, 5, 9, 9));
    store.addInstance(1, at(2012, 5, 9, 9));
    // Adding to the store alone marks nothing; the mark must come from the notification.
    EXPECT_FALSE(marked(9));
    // The thread writes this local through a reference, so the test waits for it before going on.
    std::atomic<bool> posted { false };
    NSThread::detachNewThread([&] {
        NSNotificationCenter::defaultCenter().postNotificationName("refreshMonthView");
        posted = true;
    });
    // Waits for at most 2000 times 2 ms, about four seconds, without running the main loop.
    for (int i = 0; i < 2000 && !posted; ++i)
        NSThread::sleepForTimeInterval(0.002);
    // Work that the notification left for the main thread gets its turn here.
    world.host().runUntilIdle();
    EXPECT_TRUE(marked(9));
    EXPECT_EQ(screen->scheduleMonthCache().size(), 1u);
}

// A full reload asked for while the loader is busy must neither be lost nor cut in: the log has to
// show two complete rounds, one after the other.
TEST_F(MonthScreen, AFullReloadAskedForDuringALoadFollowsTheLoader)
{
    show();
    store.log.clear();
    store.holdLoads();
    world.host().tap(*screen->nextBtn());
    const bool loading = screen->isRefreshingData();
    // The failing assertion below leaves the test at once, so the release has to come before it.
    if (!loading)
        store.releaseLoads();  // the reload below would wait for it
    ASSERT_TRUE(loading);
    screen->reloadMonthView();
    store.releaseLoads();
    waitForLoader();
    // The first three entries belong to the month change, the next three to the reload. There is
    // no "day", because the store has no instances to look up schedules for.
    EXPECT_EQ(store.log,
        (std::vector<std::string> { "birthdays", "instances", "events", "birthdays", "instances", "events" }));
    EXPECT_TRUE(screen->nextBtn()->isEnabled());
}

TEST_F(MonthScreen, TheMonthPickerSlidesUpAndLeavesNothingBehind)
{
    struct Case {
        const char* name;
        int close;  // 0 cancel, 1 tap on the mask, 2 confirm
        const char* title;
    };
    // Confirm comes last because it moves the screen to another month, while the other two expect
    // May to be still on show.
    const Case cases[] = {
        { "cancel", 0, "2012-05" },
        { "mask", 1, "2012-05" },
        { "confirm", 2, "2013-02" },
    };
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted afresh for each case, so a view left behind by one way of closing is noticed in
        // that case.
        std::size_t before = screen->view()->subviews().size();
        world.host().tap(*screen->monthBtn());
        world.settle();
        auto picker = screen->monthPickerVwCtrl();
        ASSERT_TRUE(picker);
        // The sheet's lower edge rests on the bottom of the 460-point view.
        EXPECT_EQ(picker->view()->frame().origin.y, 460 - MonthPickerViewController::sheetHeight);
        EXPECT_DOUBLE_EQ(screen->maskBtn()->alpha(), 0.5);
        EXPECT_EQ(picker->datePicker()->date(), screen->currentSelectDate());
        if (c.close == 0) {
            picker->cancel();
        } else if (c.close == 1) {
            // A point above the sheet, so the tap lands on the mask and not on the picker.
            world.host().tap(CGPointMake(160, 80));
        } else {
            picker->datePicker()->setDate(at(2013, 2, 10));
            picker->confirm();
        }
        world.settle();
        // Only confirming changes the month and so starts a load; the other two ways leave nothing
        // to wait for.
        if (c.close == 2)
            waitForLoader();
        EXPECT_FALSE(screen->monthPickerVwCtrl());
        EXPECT_FALSE(screen->maskBtn());
        EXPECT_EQ(screen->view()->subviews().size(), before);
        EXPECT_EQ(screen->monthBtn()->titleForState(UIControlStateNormal), c.title);
    }
}

// Goes from May back to April, where the today button must appear, and lets that button lead back
// to May, where it must hide.
TEST_F(MonthScreen, TheTodayButtonReturnsAndMoreMonthsGoByTheHeaderButtons)
{
    show();
    world.host().tap(*screen->prevBtn());
    waitForLoader();
    EXPECT_EQ(screen->monthBtn()->titleForState(UIControlStateNormal), "2012-04");
    EXPECT_FALSE(screen->todayBtn()->isHidden());
    world.host().tap(*screen->todayBtn());
    world.settle();
    waitForLoader();
    EXPECT_EQ(screen->monthBtn()->titleForState(UIControlStateNormal), "2012-05");
    EXPECT_TRUE(screen->todayBtn()->isHidden());
}

// The new title slides in while a picture of the old one slides out the other way, both over the
// same distance.
TEST_F(MonthScreen, TheTitleSlidesByItsWidthForMonthsAndBy48PointsForYears)
{
    struct Case {
        const char* name;
        int direction;
        int type;
        CGFloat dx;
        CGFloat dy;
    };
    show();
    const CGFloat width = screen->monthBtn()->frame().size.width;
    // Direction 1 is forward and 0 back; type 1 is a month and 2 a year. The offsets say where the
    // title starts from: for the next year 48 points below its place, while the picture ends 48
    // points above it.
    const Case cases[] = {
        { "next month", 1, 1, width, 0 },
        { "previous month", 0, 1, -width, 0 },
        { "next year", 1, 2, 0, 48 },
        { "previous year", 0, 2, 0, -48 },
    };
    UIView& container = *screen->monthBtn()->superview();
    const std::size_t before = container.subviews().size();
    const CGPoint home = screen->monthBtn()->center();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->animationSwitchMonthButtonTitle(c.direction, c.type);
        ASSERT_EQ(container.subviews().size(), before + 1);
        // This reference keeps the picture alive after it has left the container, so its final
        // position can still be read below.
        auto image = container.subviews().back();
        world.host().runUntilIdle();
        // The presentation gives the position on screen at this moment of the animation, while
        // center() already names a resting place.
        CGPoint start = screen->monthBtn()->presentation().center;
        EXPECT_NEAR(start.x, home.x + c.dx, 0.5);
        EXPECT_NEAR(start.y, home.y + c.dy, 0.5);
        world.settle(0.5);
        // The picture must have removed itself, or each change of title would add one more view.
        EXPECT_EQ(container.subviews().size(), before);
        EXPECT_NEAR(image->center().x, home.x - c.dx, 0.5);
        EXPECT_NEAR(image->center().y, home.y - c.dy, 0.5);
        EXPECT_EQ(screen->monthBtn()->center().x, home.x);
    }
}

// The start is read before the clock moves: White begins 48 points above the button's place, Brown
// 160 points to its right. Both must end at home and fully opaque.
TEST_F(MonthScreen, TheTodayButtonDropsInForTheWhiteSkinAndSlidesInForTheOthers)
{
    struct Case {
        const char* name;
        int skin;
        CGFloat dx;
        CGFloat dy;
    };
    const Case cases[] = {
        { "white", 0, 0, -48 },
        { "brown", 1, 160, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.app->skin = c.skin;
        // A new screen for each skin, made after the skin was set; it opens on today, with the
        // button hidden.
        show();
        const CGPoint home = screen->todayBtn()->center();
        // Any day but today brings the button in.
        world.host().tap(*screen->monthVw()->tileOfDay(20));
        world.host().runUntilIdle();
        ASSERT_FALSE(screen->todayBtn()->isHidden());
        CGPoint start = screen->todayBtn()->presentation().center;
        EXPECT_NEAR(start.x, home.x + c.dx, 0.5);
        EXPECT_NEAR(start.y, home.y + c.dy, 0.5);
        world.settle(1);
        EXPECT_EQ(screen->todayBtn()->center().x, home.x);
        EXPECT_EQ(screen->todayBtn()->center().y, home.y);
        EXPECT_DOUBLE_EQ(screen->todayBtn()->alpha(), 1);
    }
}

// If loading the view again added a second observer, one notification would run two reloads and
// the log would hold six entries.
TEST_F(MonthScreen, AfterTheViewWasLoadedAgainOneRefreshRunsOneReload)
{
    show();
    screen->viewDidUnload();
    screen->viewDidLoad();
    store.log.clear();
    NSNotificationCenter::defaultCenter().postNotificationName("refreshMonthView");
    // Compared without running the main loop: a notification posted on the main thread reloads
    // before the post returns.
    EXPECT_EQ(store.log, (std::vector<std::string> { "birthdays", "instances", "events" }));
}

// The world's usual start is 10:00 in Beijing; 4 hours, 35 minutes and 20 seconds later give the
// time below.
class MonthScreenAtAfternoon : public MonthScreen {
protected:
    // 2012-05-15 14:35:20 in Beijing.
    MonthScreenAtAfternoon() : MonthScreen(test::may15th2012 + 4 * 3600 + 35 * 60 + 20) { }
};

// The editor's start time joins two sources: the date of the tapped tile, the 20th, and the
// clock's time of day, 14:35:20.
TEST_F(MonthScreenAtAfternoon, AddOpensTheEditorOnTheSelectedDayAtTheTimeOfDay)
{
    test::StandInScreens screens;
    show();
    // The clock stands still: the editor gets the time of the tap.
    world.host().tap(*screen->monthVw()->tileOfDay(20));
    world.settle(0);
    // The add button sits in the header row, next to the label that headerRow() reads.
    auto cell = screen->schedulesTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(cell);
    std::shared_ptr<UIButton> add;
    for (const auto& view : cell->contentView()->subviews())
        if (auto button = std::dynamic_pointer_cast<UIButton>(view))
            add = button;
    ASSERT_TRUE(add);
    world.host().tap(*add);
    world.settle(0);
    ASSERT_TRUE(screens.opened->sTime);
    EXPECT_EQ(*screens.opened->sTime, at(2012, 5, 20, 14, 35, 20));
    // The editor comes up modally inside a navigation controller of its own, so it is looked for
    // as that controller's top screen.
    auto nav = std::dynamic_pointer_cast<UINavigationController>(screen->modalViewController());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(dynamic_cast<test::EditorStandIn*>(nav->topViewController().get()));
}

// Fills every kind of row at once and keeps the result as a picture; the row count is what the
// test compares.
TEST_F(MonthScreen, WritesAPictureOfTheMonthWithSchedulesNotesAndPluginRows)
{
    for (int day : { 8, 21, 28 }) {
        auto id = static_cast<std::uint64_t>(day);
        store.schedules[id] = schedule(id, day == 21 ? "项目评审" : "读书会", at(2012, 5, day, 14));
        store.addInstance(id, at(2012, 5, day, 14));
    }
    store.schedules[99] = schedule(99, "端午节前采购", at(2012, 5, 15), true);
    store.addInstance(99, at(2012, 5, 15));
    // The note's deadline is on the 16th, yet it has a row on the 15th, as the store returns its
    // notes whatever the screen asks for.
    auto due = std::make_shared<Note>();
    due->ID = 3;
    due->title = "交水电费";
    due->deadline = at(2012, 5, 16, 18);
    store.notes = { due };
    store.pluginRows = { Value(ValueDictionary { { "title", Value("金牛座今日运势") }, { "text", Value("综合运势：四星") },
        { "htmlColor", Value("#E07A2F") } }) };
    show();
    // The header, the all-day schedule of the 15th, the note and the plugin row make four. The
    // schedules of the 8th, 21st and 28th have no rows on this day.
    ASSERT_EQ(screen->schedulesTableVw()->numberOfRowsInSection(0), 4);
    EXPECT_FALSE(test::writeScreenshot(world.host(), "month_view.png").empty());
}

TEST(MonthViewController, IsMadeByNameForTheMasterScreen)
{
    test::CalendarWorld world(test::may15th2012);
    // Registration has to come before the lookup, which knows the class only by its name.
    MonthViewController::registerScreen();
    EXPECT_TRUE(dynamic_cast<MonthViewController*>(
        ViewControllerRegistry::shared().controllerWithClassName("MonthViewController").get()));
}

// The row is filled first, then given its type, and only then laid out; the positions below are
// those of the month and week row.
TEST(ListScheduleButton, ShowsInviteesAndMovesForTheMonthRows)
{
    test::CalendarWorld world(test::may15th2012);
    struct Case {
        const char* name;
        std::int32_t shares;
        bool allDay;
        const char* time;
    };
    // Both cases start at 09:05, so 全天 in the second shows that the all-day flag replaces the
    // time.
    const Case cases[] = {
        { "no invitees", 0, false, "09:05" },
        { "three invitees, all day", 3, true, "全天" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = schedule(42, "会议", at(2012, 5, 15, 9, 5), c.allDay);
        s->scheduleShareCount = c.shares;
        ListScheduleButton button(CGRectMake(0, 0, 320, 45));
        button.fillWithSchedule(*s);
        button.setShowType(ListScheduleButton::kMonthWeekRow);
        button.adjustSubviewsByType();
        // The tag carries the schedule's id, 42.
        EXPECT_EQ(button.tag(), 42);
        EXPECT_EQ(button.timeLbl()->text(), c.time);
        EXPECT_EQ(button.shareCountLbl()->isHidden(), c.shares == 0);
        EXPECT_EQ(button.contactIcon()->isHidden(), c.shares == 0);
        // The count's text is compared only when the label is visible.
        if (c.shares) {
            EXPECT_EQ(button.shareCountLbl()->text(), "3");
        }
        EXPECT_EQ(button.titleLbl()->frame().origin.x, 10);
        EXPECT_EQ(button.titleLbl()->frame().origin.y, 5);
        // Comes to 252 points from the row's left edge, the same with and without invitees.
        EXPECT_EQ(button.shareCountLbl()->frame().origin.x, 247 - 10 + 15);
    }
}

}
}

