#include "tests/support/HangGuard.h"
#include "views/DayViewController.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIImage.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "views/MasterViewController.h"
#include "views/PluginScrollView.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "tests/support/Dates.h"
#include "tests/support/Gate.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/views/DayScreenFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

using test::at;
using test::DayScreen;

// 2015-08-10, a Monday, 10:00 in Beijing.
const NSDate kToday = at(2015, 8, 10);

// Start and all-day flag are written to the device event and to the unified event around it, so
// that both agree; the title and the end are on the device event alone. The end follows from the
// length: 23:00 on the 9th with 3 hours ends at 02:00 on the 10th.
std::shared_ptr<UnifiedEvent> deviceEvent(const char* identifier, const char* title, NSDate start, double hours, bool allDay)
{
    auto event = std::make_shared<EKEvent>();
    event->eventIdentifier = identifier;
    event->title = title;
    event->startDate = start;
    event->endDate = start.dateByAddingTimeInterval(hours * 3600);
    event->allDay = allDay;
    auto unified = std::make_shared<UnifiedEvent>(UnifiedEvent::kTypeDeviceEvent);
    unified->startTime = start;
    unified->allDayEvent = allDay;
    unified->iOSEvent = event;
    return unified;
}

// Each bound belongs to the section it opens: noon starts the afternoon and 18:00 the evening,
// while half a second before noon is still morning. All-day items have a section of their own,
// whatever their start.
TEST_F(DayScreen, SplitsTheDayIntoSectionsByWallClockBoundsAndSortsThem)
{
    const NSDate noon = at(2015, 8, 10, 12);
    addSchedule(1, "差半秒到中午", noon.dateByAddingTimeInterval(-0.5));
    addSchedule(2, "正午", noon);
    addSchedule(3, "六点整", at(2015, 8, 10, 18));
    addSchedule(4, "临睡", at(2015, 8, 10, 23, 59));
    // Midnight of the 11th already belongs to the next day, so neither this item nor the all-day
    // one after it may appear in a section.
    addSchedule(5, "次日零点", at(2015, 8, 11));
    addSchedule(6, "次日全天", at(2015, 8, 11), true);
    addSchedule(7, "全天会议", kToday, true);
    addSchedule(8, "早会", at(2015, 8, 10, 9, 30));
    // A device store that reports every event touching the day, also one
    // begun the evening before.
    UnifiedEventList events { deviceEvent("e1", "设备全天", kToday, 24, true),
        deviceEvent("e2", "昨夜航班", at(2015, 8, 9, 23), 3, false), deviceEvent("e3", "设备早餐", at(2015, 8, 10, 8), 1, false) };
    // Takes the store's sources and replaces the device events alone; schedules still come from
    // the store. The function ignores the range it is asked for, so the screen itself has to cope
    // with events from outside the day.
    auto sources = store.sources();
    sources.deviceEvents = [&](NSDate, NSDate) { return events; };
    screen = std::make_shared<DayViewController>();
    // Set before the screen goes into the window, so that its first load already reads the changed
    // sources.
    screen->setSources(sources);
    world.window().setRootViewController(screen);
    world.settle(0);

    using Titles = std::vector<std::string>;
    EXPECT_EQ(titles(screen->allDaySchedules()), (Titles { "全天会议", "设备全天" }));
    // Device events and schedules are merged by start: 08:00, 09:30, then half a second before
    // noon. The flight that began at 23:00 on the 9th runs until 02:00 on this day, yet it is in
    // no section, because its start lies on the day before.
    EXPECT_EQ(titles(screen->morningSchedules()), (Titles { "设备早餐", "早会", "差半秒到中午" }));
    EXPECT_EQ(titles(screen->afternoonSchedules()), (Titles { "正午" }));
    EXPECT_EQ(titles(screen->eveningSchedules()), (Titles { "六点整", "临睡" }));
    const auto& table = screen->mainTableVw();
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    // Rows carry the whole 64-bit id through their action; the button of
    // the first morning item is the device event's.
    auto button = buttonIn(1, 0);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleLbl()->text(), "设备早餐");
    EXPECT_EQ(button->showType(), ListScheduleButton::kDayRow);
    EXPECT_EQ(button->frame(), CGRectMake(20, 0, 300, 44));
}

TEST_F(DayScreen, TheHeaderNamesTheDayItsLunarDateAndItsDistanceFromToday)
{
    store.festivals = { Value(ValueDictionary { { "name", Value("甲") } }), Value(ValueDictionary { { "name", Value("乙") } }) };
    show();
    struct Case {
        const char* name;
        int steps; // next (positive) or prev (negative) taps
        const char* title;
        const char* relative;
    };
    // Steps count from the day the previous case left, not from today: from the 10th, +1 gives the
    // 11th, -4 the 7th, +2 the 9th and +3 the 12th.
    const Case cases[] = {
        { "today", 0, "08-10  星期一", "今天" },
        { "tomorrow", 1, "08-11  星期二", "明天" },
        { "three days back", -4, "08-07  星期五", "3天前" },
        { "yesterday", 2, "08-09  星期日", "昨天" },
        { "two days on", 3, "08-12  星期三", "2天后" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // At most one of the two loops runs: for a negative count this one ends at once, and for a
        // positive count the next one does.
        for (int i = 0; i < c.steps; ++i)
            world.host().tap(*screen->nextBtn());
        for (int i = 0; i < -c.steps; ++i)
            world.host().tap(*screen->prevBtn());
        world.settle();
        EXPECT_EQ(screen->dateBtn()->titleForState(UIControlStateNormal), c.title);
        const std::string info = screen->infoLbl()->text();
        // The spaces on both sides make it match as a whole word, so that 2天后 is not found inside
        // 12天后.
        EXPECT_NE(info.find(std::string(" ") + c.relative + " "), std::string::npos) << info;
        EXPECT_TRUE(info.ends_with(" 甲 乙")) << info;
        EXPECT_TRUE(info.starts_with("六月") || info.starts_with("七月")) << info;
    }
    // 2015-08-08 is the first day of autumn.
    screen->refreshView(Value(at(2015, 8, 8, 15)));
    // The screen was given 15:00 and keeps the midnight of that day.
    EXPECT_EQ(screen->currentDate(), at(2015, 8, 8));
    EXPECT_NE(screen->infoLbl()->text().find(" 立秋 "), std::string::npos) << screen->infoLbl()->text();
}

TEST_F(DayScreen, NoRecentNoteDaysReadsAsThreeAndIsStored)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // A stored 0 counts as no setting: the screen writes 3 back and uses it for its own request as
    // well.
    defaults.setInteger(0, "recent_note_days");
    defaults.setBool(true, "disable_recent_note");
    show();
    EXPECT_EQ(defaults.integerForKey("recent_note_days"), 3);
    ASSERT_FALSE(store.noteAsks.empty());
    // The last value is the number of days, so the store was asked with 3 and not with the 0 that
    // was stored before.
    EXPECT_EQ(store.noteAsks.back(), std::make_tuple(true, false, 3));
}

TEST_F(DayScreen, OnlyFlagsOneAndTwoShowAndLeavingAFlaggedDayClearsTheFlag)
{
    // The images are compared as pointers below, which relies on imageNamed handing out the same
    // object each time for the same name.
    auto holiday = UIImage::imageNamed("holiday_flag_left.png");
    auto workday = UIImage::imageNamed("workday_flag_left.png");
    ASSERT_TRUE(holiday && workday);
    // The kind of value matters as well as its content: the number 1 shows the holiday flag, while
    // the text "1" on the 13th shows nothing, like the number 3 and the 14th, which has no entry.
    world.app->holidayFlags = { { "2015-08-10", Value(1) }, { "2015-08-11", Value(2) }, { "2015-08-12", Value(3) },
        { "2015-08-13", Value("1") }, { "2015-08-15", Value(1) } };
    show();
    struct Case {
        const char* name;
        std::shared_ptr<UIImage> image;
    };
    const Case cases[] = {
        { "08-10 holiday", holiday },
        { "08-11 workday", workday },
        { "08-12 value 3", nullptr },
        { "08-13 a text", nullptr },
        { "08-14 no entry", nullptr },
        { "08-15 holiday", holiday },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen->holidayFlagVw()->image(), c.image);
        // The tap follows the check, so the flagged 15th is left for the 16th after the last case.
        // That day has no entry, which is why the checks below expect no image.
        world.host().tap(*screen->nextBtn());
        world.settle();
    }
    // A value that is not a date changes nothing.
    const NSDate shown = screen->currentDate();
    // A text that looks like a date, a plain number and an empty value: none of them is converted
    // to a day.
    for (const Value& value : { Value("2015-08-20"), Value(1439999999), Value() }) {
        screen->refreshView(value);
        EXPECT_EQ(screen->currentDate(), shown);
        EXPECT_EQ(screen->holidayFlagVw()->image(), nullptr);
    }
}

TEST_F(DayScreen, BackFromTodayTheTodayButtonSlidesInAndTodayPulsesTheTitle)
{
    struct Case {
        const char* name;
        int skin;
        CGPoint from;
        CGPoint overshoot;
    };
    // Both points are offsets from the button's resting place: where it starts, and where it is
    // after 0.3 seconds. In the white skin it drops in from 48 above and passes its place by 5; in
    // the other two it comes from 160 to the right and passes by 8 to the left.
    const Case cases[] = {
        { "white", 0, { 0, -48 }, { 0, 5 } },
        { "brown", 1, { 160, 0 }, { -8, 0 } },
        { "pink", 2, { 160, 0 }, { -8, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.app->skin = c.skin;
        show();
        ASSERT_TRUE(screen->todayBtn()->isHidden());
        // Read while the button is still hidden and at rest, as the reference for the positions
        // below.
        const CGPoint home = screen->todayBtn()->center();
        world.host().tap(*screen->prevBtn());
        ASSERT_FALSE(screen->todayBtn()->isHidden());
        // presentation() gives the position in the course of the animation, whereas center() holds
        // the one that was set.
        CGPoint start = screen->todayBtn()->presentation().center;
        EXPECT_NEAR(start.x, home.x + c.from.x, 0.5);
        EXPECT_NEAR(start.y, home.y + c.from.y, 0.5);
        world.host().advanceClock(0.3);
        world.host().runUntilIdle();
        CGPoint overshoot = screen->todayBtn()->presentation().center;
        EXPECT_NEAR(overshoot.x, home.x + c.overshoot.x, 0.5);
        EXPECT_NEAR(overshoot.y, home.y + c.overshoot.y, 0.5);
        world.settle(1);
        EXPECT_EQ(screen->todayBtn()->center(), home);
        EXPECT_DOUBLE_EQ(screen->todayBtn()->alpha(), 1);

        world.host().tap(*screen->todayBtn());
        EXPECT_EQ(screen->currentDate(), kToday);
        // The a and d of the transform are the horizontal and vertical scale. The title stands at
        // 1.2 right after the tap and is back at 1 when the pulse is over.
        EXPECT_DOUBLE_EQ(screen->dateBtn()->transform().a, 1.2);
        world.settle(1);
        EXPECT_TRUE(screen->todayBtn()->isHidden());
        EXPECT_DOUBLE_EQ(screen->dateBtn()->transform().a, 1);
        EXPECT_DOUBLE_EQ(screen->dateBtn()->transform().d, 1);
    }
}

TEST_F(DayScreen, AnEmptyDayShowsFourHeadedEmptyRowsAndTheBarRow)
{
    show();
    auto& table = *screen->mainTableVw();
    // Four sections for the parts of the day and a fifth for the plug-ins bar.
    ASSERT_EQ(table.numberOfSections(), 5);
    const char* heads[] = { "全天", "上午", "下午", "晚上" };
    for (int section = 0; section < 4; ++section) {
        SCOPED_TRACE(heads[section]);
        EXPECT_EQ(table.numberOfRowsInSection(section), 1);
        EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, section)).size.height, 44);
        auto row = cell(section, 0);
        ASSERT_TRUE(row);
        std::vector<std::string> texts;
        for (const auto& view : row->contentView()->subviews()) {
            // Collects the labels and makes sure that no schedule button is present: an empty
            // section keeps one row that shows its heading alone.
            if (auto* label = dynamic_cast<UILabel*>(view.get()))
                texts.push_back(label->text());
            EXPECT_FALSE(dynamic_cast<ListScheduleButton*>(view.get()));
        }
        EXPECT_EQ(texts, (std::vector<std::string> { heads[section] }));
    }
    EXPECT_EQ(table.numberOfRowsInSection(4), 1);
    EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 4)).size.height, 70);
    // Without a master screen the arrows stay open.
    world.settle();
    EXPECT_TRUE(screen->nextBtn()->isUserInteractionEnabled());
    EXPECT_TRUE(screen->menuBtn()->isUserInteractionEnabled());
}

TEST_F(DayScreen, TodaysNotesFollowTheAllDayItemsOnlyOnToday)
{
    for (int day : { 10, 11 }) {
        // The ids come out as 110 and 210 for the 10th and 111 and 211 for the 11th, so that none
        // replaces another in the store.
        addSchedule(100 + day, "全天一", at(2015, 8, day), true);
        addSchedule(200 + day, "全天二", at(2015, 8, day), true);
    }
    for (std::uint64_t id : { 1, 2, 3 }) {
        auto note = std::make_shared<Note>();
        note->ID = id;
        note->title = "便签" + std::to_string(id);
        store.notes.push_back(note);
    }
    show();
    struct Case {
        const char* name;
        int rows;
    };
    // Today has two all-day items and three notes, which makes five rows; tomorrow has its two
    // all-day items alone.
    const Case cases[] = { { "today", 5 }, { "tomorrow", 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen->mainTableVw()->numberOfRowsInSection(0), c.rows);
        world.host().tap(*screen->nextBtn());
        world.settle();
    }
    // The loop taps once after each case and so ends on the 12th; the notes are back only when
    // today is shown again.
    screen->today();
    world.settle();
    // Rows 0 and 1 are the all-day items, so row 3 is the second note, the one with ID 2.
    auto note = buttonIn(0, 3);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->titleLbl()->text(), "便签2");
    world.host().tap(*note);
    world.settle();
    ASSERT_TRUE(opened.note);
    EXPECT_EQ(opened.note->ID, 2u);
}

TEST_F(DayScreen, TapsOpenTheEditorAtTheRightTimeOrTheFeeds)
{
    // The id needs more than 32 bits; cut to 32 it would read 5. Four hours from 22:00 end at
    // 02:00, which makes this the schedule that crosses into the next day.
    addSchedule(0x100000005, "夜班", at(2015, 8, 10, 22), false, 4 * 3600);
    addSchedule(6, "晚会", at(2015, 8, 10, 22, 30), false, 3600);
    addSchedule(7, "全天", kToday, true);
    show();

    struct ButtonCase {
        const char* name;
        int row;
        std::uint64_t id;
        bool crossing;
    };
    const ButtonCase buttons[] = {
        { "22:00 to 02:00", 0, 0x100000005, true },
        { "22:30 to 23:30", 1, 6, false },
    };
    for (const auto& c : buttons) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // Cleared before the tap, so that a true value afterwards was set in the course of
        // opening.
        store.schedules[c.id]->isCrossDate = false;
        auto button = buttonIn(3, c.row);
        ASSERT_TRUE(button);
        world.host().tap(*button);
        world.settle();
        ASSERT_TRUE(opened.schedule);
        EXPECT_EQ(opened.schedule->ID, c.id);
        EXPECT_EQ(opened.schedule->isCrossDate, c.crossing);
        // The editor has to go before the next tap can reach the day screen again.
        screen->dismissModalViewControllerAnimated(false);
        world.settle();
    }

    // Empty rows start a timed schedule at their hour of the shown day.
    world.host().tap(*screen->nextBtn());
    world.settle();
    struct RowCase {
        const char* name;
        int section;
        NSDate start;
    };
    const RowCase rows[] = {
        { "morning", 1, at(2015, 8, 11, 9) },
        { "afternoon", 2, at(2015, 8, 11, 14) },
        { "evening", 3, at(2015, 8, 11, 19) },
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        opened.clear();
        tapBeside(c.section, 0);
        ASSERT_TRUE(opened.sTime);
        EXPECT_EQ(*opened.sTime, c.start);
        EXPECT_EQ(opened.defaultAllDay, false);
        screen->dismissModalViewControllerAnimated(false);
        world.settle();
    }

    // The add button: the current time of day on the shown day, all-day.
    opened.clear();
    // Read directly before the tap with no settling between, so that both work from the same
    // moment.
    const NSDate now = NSDate::date();
    world.host().tap(*screen->addScheduleBtn());
    ASSERT_TRUE(opened.sTime);
    // The start is the shown day's midnight plus the time passed since today's midnight, cut to
    // whole seconds. At 10:00:07.5 on the 10th, 36007.5 seconds have passed; 36007 are added,
    // which gives 10:00:07 on the 11th.
    EXPECT_EQ(*opened.sTime, at(2015, 8, 11).dateByAddingTimeInterval(std::trunc(now.timeIntervalSinceDate(at(2015, 8, 10)))));
    EXPECT_EQ(opened.defaultAllDay, true);
    screen->dismissModalViewControllerAnimated(false);
    world.settle();

    // Section 0 beside its button: the feeds of another day; on today
    // without notes the feeds too.
    opened.clear();
    tapBeside(0, 0);
    ASSERT_TRUE(opened.feedDay);
    EXPECT_EQ(*opened.feedDay, at(2015, 8, 11));
}

// The counterpart to the feeds case: once today has a note, the same tap beside the button starts
// an all-day schedule instead.
TEST_F(DayScreen, OnTodayWithNotesARowTapBesideTheButtonsAdds)
{
    addSchedule(7, "全天", kToday, true);
    auto note = std::make_shared<Note>();
    note->ID = 1;
    note->title = "便签";
    store.notes.push_back(note);
    show();
    tapBeside(0, 0);
    EXPECT_FALSE(opened.feedDay);
    ASSERT_TRUE(opened.sTime);
    // The start also carries a time of day, so the date part alone is compared; kToday is the
    // midnight of the day.
    EXPECT_EQ(getDatePart(*opened.sTime), kToday);
    EXPECT_EQ(opened.defaultAllDay, true);
}

TEST_F(DayScreen, ARefreshFromAnotherThreadReloadsOnTheMainThread)
{
    show();
    // Added after the screen has loaded, so it can appear only through the refresh posted below.
    addSchedule(1, "新日程", at(2015, 8, 10, 15));
    std::thread worker([] { NSNotificationCenter::defaultCenter().postNotificationName("refreshDayView"); });
    worker.join();
    // The worker has finished posting, yet the list is unchanged: the reload waits for the main
    // thread's queue, which the next call runs.
    EXPECT_TRUE(screen->afternoonSchedules().empty());
    world.host().runUntilIdle();
    EXPECT_EQ(titles(screen->afternoonSchedules()), (std::vector<std::string> { "新日程" }));
}

TEST_F(DayScreen, ASeededDayInEachSkin)
{
    addSchedule(1, "全天培训", kToday, true);
    addSchedule(2, "晨会", at(2015, 8, 10, 9));
    addSchedule(3, "午餐会", at(2015, 8, 10, 12, 30));
    addSchedule(4, "夜跑", at(2015, 8, 10, 20));
    store.festivals = { Value(ValueDictionary { { "name", Value("七夕") } }) };
    store.pluginRows = { Value(ValueDictionary { { "title", Value("生日") }, { "text", Value("小明 30岁") } }) };
    auto note = std::make_shared<Note>();
    note->ID = 1;
    note->title = "交房租";
    note->state = 0;
    note->priority = 1;
    store.notes.push_back(note);
    world.app->holidayFlags = { { "2015-08-10", Value(1) } };
    // Set before the screens are shown, so that their texts are measured by Pango.
    setTextMeasurer(world.world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        world.app->skin = skin.skin;
        show();
        // One step forward and one back end on today again, so the picture shows a header and rows
        // that were filled by stepping between days.
        world.host().tap(*screen->nextBtn());
        world.host().tap(*screen->prevBtn());
        world.settle(1);
        EXPECT_FALSE(test::writeScreenshot(world.host(), std::string("day_view_") + skin.name + ".png").empty());
        // The header, the section heads and the day's rows.
        EXPECT_GE(test::expectAllTextReadable(world.host(), *screen->view()), 8);
    }
}

// The calendar store behind the screen: each schedule starts at its
// instance on the day, the next midnight's instance stays out, and the
// day's festivals come from the shipped table.
TEST_F(DayScreen, TheStoresSchedulesAndFestivalsReachTheScreen)
{
    CalendarManager& calendars = CalendarManager::defaultManager();
    // Runs before anything is stored, because the schedule below is placed in calendar 1 and
    // relies on that calendar being there.
    calendars.initCalendar();
    Schedule weekly;
    weekly.title = "周会";
    weekly.calendarId = 1;
    weekly.startTime = at(2015, 9, 24, 9);
    weekly.duration = 3600;
    ASSERT_TRUE(calendars.createSchedule(weekly));
    ASSERT_TRUE(calendars.createScheduleInstances(weekly.ID, 1, { at(2015, 9, 24, 9), at(2015, 10, 1, 9), at(2015, 10, 2) }));
    // No sources are set on this screen, so it reads the calendar manager itself and not the
    // fixture's store.
    screen = std::make_shared<DayViewController>();
    world.window().setRootViewController(screen);
    world.settle(0);
    screen->refreshView(Value(at(2015, 10, 1)));
    ASSERT_EQ(screen->morningSchedules().size(), 1u);
    EXPECT_EQ(screen->morningSchedules()[0]->schedule->title, "周会");
    // The schedule began on 24 September; the item carries the start of its instance on the shown
    // day instead.
    EXPECT_EQ(*screen->morningSchedules()[0]->startTime, at(2015, 10, 1, 9));
    EXPECT_TRUE(screen->eveningSchedules().empty());
    EXPECT_NE(screen->infoLbl()->text().find("国庆"), std::string::npos) << screen->infoLbl()->text();
}

// The day screen as the master screen's third child, under the master's
// plug-ins bar.
class DayInMaster : public DayScreen {
protected:
    // Puts the master screen into the window and takes the day screen from its children. The cast
    // gives null if another kind of screen stands there, so a test can check the screen before
    // using it.
    void install()
    {
        master = test::MasterChildren::install(world.window()).master;
        screen = std::dynamic_pointer_cast<DayViewController>(master->viewControllers()[MasterViewController::dayIndex]);
        master->setPluginsBarSource([this](NSDate) {
            // A build that reaches this source waits until the test opens the gate. The wait does
            // not stop the test, because the source is called away from the main thread.
            gate.pass();
            ValueArray entries;
            entries.push_back(Value(ValueDictionary { { "plugin", plugin->asValue() }, { "showIcon", Value("plugin_birthday.png") },
                { "title", Value("生日") } }));
            return entries;
        });
    }
    // Every build has handed over, the master's first one included: a late
    // completion would reload the table under the test.
    bool barBuilt()
    {
        // True when the bar has something to show, no build is running and the day screen has
        // released its arrows. The last part is needed because the screen reacts to the end of a
        // build in a step of its own.
        return master->shouldShowPluginsBar() && !master->isBuildingPluginsBar()
            && screen->nextBtn()->isUserInteractionEnabled();
    }

    // Supplies the master's child at the day index. The sources are set before the screen is
    // handed over, so that it does not start with others.
    test::MasterChildren children { MasterViewController::dayIndex, [this] {
        auto day = std::make_shared<DayViewController>();
        day->setSources(store.sources());
        return day;
    } };
    std::shared_ptr<MasterViewController> master;
    std::shared_ptr<test::PluginStandIn> plugin = std::make_shared<test::PluginStandIn>();
    // Holds the builds that use the source set in install().
    test::Gate gate;
    // Holds the builds of a source that a test sets later, so that these can be stopped after the
    // first ones are through.
    test::Gate held;
};

TEST_F(DayInMaster, WhileTheBarBuildsTheArrowsAndMenuTakeNoTapsThenTheBarRowHoldsIt)
{
    store.pluginRows = { Value(ValueDictionary { { "title", Value("限行") }, { "text", Value("尾号 3 和 8") },
        { "plugin", plugin->asValue() } }) };
    install();
    ASSERT_TRUE(screen);
    // The first build, which the master screen started before its source
    // was set, and the day screen's own on the next turn.
    gate.open();
    // The build ends on another thread and reports back to the main one, so the loop has to run
    // until the condition holds; the guard limits the wait.
    RunLoop::main().runUntil([&] { return barBuilt(); }, test::kHangGuard);
    world.settle();

    // From here on a build stops at the closed gate, which keeps the screen in its waiting state
    // for as long as the checks need.
    master->setPluginsBarSource([&](NSDate) {
        held.pass();
        return ValueArray { Value(ValueDictionary { { "plugin", plugin->asValue() }, { "showIcon", Value("plugin_festival.png") } }) };
    });
    world.host().tap(*screen->nextBtn());
    EXPECT_EQ(screen->currentDate(), at(2015, 8, 11));
    for (const auto& button : { screen->nextBtn(), screen->prevBtn(), screen->menuBtn() })
        EXPECT_FALSE(button->isUserInteractionEnabled());
    // These taps fall on buttons that take no input, so the day has to stay the 11th. If they
    // counted, next and prev would cancel out, but the disabled state checked above rules that
    // out.
    world.host().tap(*screen->nextBtn());
    world.host().tap(*screen->prevBtn());
    EXPECT_EQ(screen->currentDate(), at(2015, 8, 11));
    held.open();
    RunLoop::main().runUntil([&] { return barBuilt(); }, test::kHangGuard);
    world.settle();
    for (const auto& button : { screen->nextBtn(), screen->prevBtn(), screen->menuBtn() })
        EXPECT_TRUE(button->isUserInteractionEnabled());
    EXPECT_EQ(*master->pluginsBar()->currentDate(), at(2015, 8, 11));

    auto& table = *screen->mainTableVw();
    // Section 4 now has two rows: the plugin's own row first and the bar's row after it.
    ASSERT_EQ(table.numberOfRowsInSection(4), 2);
    EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 4)).size.height, 70);
    auto barRow = cell(4, 1);
    ASSERT_TRUE(barRow);
    // The bar and its page control belong to the master screen; the day screen's row takes them in
    // as subviews.
    EXPECT_EQ(master->pluginsBar()->superview(), barRow->contentView().get());
    EXPECT_EQ(master->pageControl()->superview(), barRow->contentView().get());
    auto row = buttonIn(4, 0);
    ASSERT_TRUE(row);
    world.host().tap(*row);
    world.settle();
    EXPECT_EQ(plugin->opened, "限行");
}

TEST_F(DayInMaster, AnOvertakenBarBuildDoesNotOpenTheArrowsWhileTheLatestRuns)
{
    install();
    gate.open();
    RunLoop::main().runUntil([&] { return barBuilt(); }, test::kHangGuard);
    world.settle();

    // The first build waits at `first`, the second at `held`.
    test::Gate first;
    // Atomic because two builds can be inside the source at the same time on their own threads.
    std::atomic<int> calls { 0 };
    master->setPluginsBarSource([&](NSDate) {
        (++calls == 1 ? first : held).pass();
        return ValueArray { Value(ValueDictionary { { "plugin", plugin->asValue() }, { "showIcon", Value("plugin_festival.png") } }) };
    });
    world.host().tap(*screen->nextBtn());
    // The first build has to be counted before the second is asked for; otherwise the two could
    // swap gates and the order tested here would be lost.
    first.waitEntered();
    // A push asks for another day meanwhile.
    screen->refreshView(Value(at(2015, 8, 20)));
    // Now both builds are waiting, and the test decides which one ends first.
    held.waitEntered();
    // The first build hands its entries to the main thread: run that post.
    test::openUntilPosted(first);
    world.host().runUntilIdle();
    // The result for the 11th has reached the main thread, but the build for the 20th still waits
    // at its gate, so the arrows must stay closed.
    EXPECT_FALSE(screen->nextBtn()->isUserInteractionEnabled());
    held.open();
    // When the latest build is let through the arrows open again, and the menu button with them.
    RunLoop::main().runUntil([&] { return screen->nextBtn()->isUserInteractionEnabled(); }, test::kHangGuard);
    EXPECT_TRUE(screen->prevBtn()->isUserInteractionEnabled());
    EXPECT_TRUE(screen->menuBtn()->isUserInteractionEnabled());
}

// Across the spring change in Berlin, 29 March 2015 has 23 hours.
class DayScreenInBerlin : public DayScreen {
protected:
    // 2015-03-28 12:00 in Berlin.
    DayScreenInBerlin() : DayScreen(1427540400.0, "Europe/Berlin") { }
};

// The clock jumps from 02:00 to 03:00 on the 29th. Adding 24 hours to that day's midnight would
// give 01:00 on the 30th and miss the item at 00:30. Likewise 18:00 is only 17 hours after
// midnight, so the bounds have to come from the wall clock.
TEST_F(DayScreenInBerlin, StepsStayOnLocalMidnightsAcrossTheChange)
{
    addSchedule(1, "深夜", test::localTime(2015, 3, 29, 23, 30));
    addSchedule(2, "次日凌晨", test::localTime(2015, 3, 30, 0, 30));
    addSchedule(3, "变更后早晨", test::localTime(2015, 3, 29, 8));
    show();
    ASSERT_EQ(screen->currentDate(), test::localTime(2015, 3, 28));
    struct Case {
        const char* name;
        bool forward;
        NSDate day;
        std::vector<std::string> morning;
        std::vector<std::string> evening;
    };
    // Each case takes one step from the day the previous case left, so the change is crossed
    // forwards and then backwards. The 30th has its item from 00:30 in the morning section.
    const Case cases[] = {
        { "the day of the change", true, test::localTime(2015, 3, 29), { "变更后早晨" }, { "深夜" } },
        { "the day after", true, test::localTime(2015, 3, 30), { "次日凌晨" }, {} },
        { "back", false, test::localTime(2015, 3, 29), { "变更后早晨" }, { "深夜" } },
        { "back again", false, test::localTime(2015, 3, 28), {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.host().tap(c.forward ? *screen->nextBtn() : *screen->prevBtn());
        world.settle();
        EXPECT_EQ(screen->currentDate(), c.day);
        EXPECT_EQ(titles(screen->morningSchedules()), c.morning);
        EXPECT_EQ(titles(screen->eveningSchedules()), c.evening);
    }
    // The cases end on the 28th, which is today, so one more step shows the 29th and the header
    // has to call it tomorrow.
    world.host().tap(*screen->nextBtn());
    world.settle();
    EXPECT_NE(screen->infoLbl()->text().find(" 明天 "), std::string::npos) << screen->infoLbl()->text();
}

}
}
