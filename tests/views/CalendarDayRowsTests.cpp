/*
 * Tests the rows under the month grid: their order, the header's day count, what a tap opens, the
 * deadline text on a note and the stored note settings. Most cases build a ZonedMonth, which holds
 * a pretend world with a fixed clock and zone, fill its store, call show() and then select a day
 * or tap a row. The store is filled before show(), and rows are read after it. Several cases sit
 * on a change of clocks, where counting in blocks of 24 hours gives a wrong day.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HeadlessHost.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/views/MonthScreenFixture.h"
#include "views/CalendarDayRows.h"
#include "views/CustomEKEventViewController.h"
#include "views/ListScheduleButton.h"
#include "views/MonthTileView.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::at;
using test::schedule;

constexpr const char* kShanghai = "Asia/Shanghai";
constexpr const char* kBerlin = "Europe/Berlin";
// 2015-03-28 10:00 and 2015-03-29 12:00 in Berlin; the clocks went from
// 02:00 to 03:00 on the 29th, a day of 23 hours.
constexpr double march28th2015Berlin = 1427533200.0;
constexpr double march29th2015Berlin = 1427623200.0;

// A wall time, read in the zone of the world that is current when asked.
struct Wall {
    // Kept as plain fields so that a case table can be written before any world exists. date() is
    // called once the case's world stands, since the same fields give another instant in Shanghai
    // than in Berlin.
    int year, month, day, hour, minute;
    NSDate date() const { return at(year, month, day, hour, minute); }
};

// The month screen in a zone of the case's choosing, over a store of the
// test's own, with the stand-in screens registered unless told otherwise.
class ZonedMonth {
public:
    // With standIns false the optional stays empty, so such a case must not read screens->opened.
    ZonedMonth(double now, const char* zone, bool standIns = true) : world(now, 0, zone)
    {
        if (standIns)
            screens.emplace();
    }

    // Builds a new screen over the store and makes it the window's root. The other helpers
    // dereference screen, so this comes before them.
    void show()
    {
        screen = std::make_shared<MonthViewController>();
        screen->setSources(store.sources());
        world.window().setRootViewController(screen);
        world.settle(0);
    }
    // Taps the tile as a finger would, so the day must belong to the month on show: the tile is
    // dereferenced without a check.
    void select(int day)
    {
        world.host().tap(*screen->monthVw()->tileOfDay(day));
        world.settle();
    }
    // Row 0 is the header and the items start at row 1. A table hands out cells only for rows it
    // has laid out, so the row is scrolled to the top without animation and the layout forced
    // before the cell is asked for.
    std::shared_ptr<UITableViewCell> cell(int row)
    {
        auto& table = *screen->schedulesTableVw();
        table.scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0), UITableViewScrollPosition::Top, false);
        world.window().layoutIfNeeded();
        return table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
    }
    // Finds the first view of the wanted type in the row. Callers test the result, since a row may
    // hold none.
    template<typename View>
    std::shared_ptr<View> inRow(int row)
    {
        return test::firstInCell<View>(cell(row));
    }
    // Walks rows 1 to the number of schedules, so three items are read from rows 1, 2 and 3. A row
    // without a ListScheduleButton adds nothing, and the shorter list then fails the comparison.
    std::vector<std::string> rowTitles()
    {
        std::vector<std::string> titles;
        for (int row = 1; row <= static_cast<int>(screen->schedulesAry().size()); ++row)
            if (auto button = inRow<ListScheduleButton>(row))
                titles.push_back(button->titleLbl()->text());
        return titles;
    }
    // Keeps the text before the lunar date, so a header of "5月15日 今天 农历…" gives "5月15日 今天". If the
    // marker is absent, find returns npos and the whole text is kept.
    std::string header()
    {
        // A missing label becomes a text no case expects, so the comparison fails with a message
        // instead of a null dereference.
        auto label = inRow<UILabel>(0);
        if (!label)
            return "<no label>";
        return label->text().substr(0, label->text().find(" 农历"));
    }
    // A failed ASSERT_TRUE leaves only this helper, and the calling test runs on. Callers
    // therefore check for themselves what the tap should have opened.
    void tap(const std::shared_ptr<UIView>& view)
    {
        ASSERT_TRUE(view);
        world.host().tap(*view);
        world.settle();
    }

    test::CalendarWorld world;
    test::FakeStore store;
    std::optional<test::StandInScreens> screens;
    std::shared_ptr<MonthViewController> screen;
};

TEST(CalendarDayRows, TheDaysItemsComeAllDayFirstThenByTheirOccurrenceThatDay)
{
    struct Item {
        const char* title;
        // For a repeating schedule this is the start of the whole series, which can lie days
        // before the occurrence shown on the 15th.
        NSDate firstStart;
        std::vector<NSDate> occurrences;  // none: a device event at firstStart
        bool allDay { false };
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::vector<std::string> rows;
    };
    // In the second case the daily schedule began on 11 May, before the one-off of 15 May, yet its
    // occurrence that day is at 10:00 and the one-off at 08:00. Sorting by the first start would
    // put 站会 on top; sorting by the occurrence gives 早餐会 first.
    const Case cases[] = {
        { "an all-day schedule, a timed one and a device event",
            { { "晨会", at(2012, 5, 15, 9), { at(2012, 5, 15, 9) } }, { "航班", at(2012, 5, 15, 7), {} },
                { "体检", at(2012, 5, 15), { at(2012, 5, 15) }, true } },
            { "体检", "航班", "晨会" } },
        { "a daily schedule begun days before at 10:00 and a one-off at 08:00",
            { { "站会", at(2012, 5, 11, 10), { at(2012, 5, 11, 10), at(2012, 5, 12, 10), at(2012, 5, 13, 10),
                                                 at(2012, 5, 14, 10), at(2012, 5, 15, 10), at(2012, 5, 16, 10) } },
                { "早餐会", at(2012, 5, 15, 8), { at(2012, 5, 15, 8) } } },
            { "早餐会", "站会" } },
        { "a device event between a one-off and a daily schedule's occurrence",
            { { "站会", at(2012, 5, 1, 10), { at(2012, 5, 14, 10), at(2012, 5, 15, 10) } },
                { "接机", at(2012, 5, 15, 9, 30), {} }, { "早餐会", at(2012, 5, 15, 8), { at(2012, 5, 15, 8) } } },
            { "早餐会", "接机", "站会" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZonedMonth month(test::may15th2012, kShanghai);
        // Numbers schedules and device events alike from 1. Each case has a store of its own, so
        // the numbers may repeat between cases.
        std::uint64_t id = 0;
        for (const auto& item : c.items) {
            ++id;
            if (item.occurrences.empty()) {
                month.store.addEvent("home.ics/" + std::to_string(id), item.title, item.firstStart);
                continue;
            }
            month.store.schedules[id] = schedule(id, item.title, item.firstStart, item.allDay);
            for (NSDate occurrence : item.occurrences)
                month.store.addInstance(id, occurrence);
        }
        // No day is selected here, so the rows are those of the day the screen opens on, the 15th.
        month.show();
        EXPECT_EQ(month.rowTitles(), c.rows);
    }
}

TEST(CalendarDayRows, TheHeaderCountsCalendarDaysFromToday)
{
    struct Case {
        const char* name;
        const char* zone;
        double now;
        int day;
        const char* header;
    };
    // From midnight of 28 March to midnight of 30 March in Berlin is 47 hours, and 47 / 24 cut to
    // a whole number is 1, though the 30th is two days on. The last case starts from noon on the
    // 30th and crosses the same short day backwards.
    const Case cases[] = {
        { "two days back", kShanghai, test::may15th2012, 13, "5月13日 2天前" },
        { "yesterday", kShanghai, test::may15th2012, 14, "5月14日 昨天" },
        { "tomorrow", kShanghai, test::may15th2012, 16, "5月16日 明天" },
        { "today", kShanghai, test::may15th2012, 15, "5月15日 今天" },
        { "over the 23-hour day: tomorrow", kBerlin, march28th2015Berlin, 29, "3月29日 明天" },
        { "over the 23-hour day: two days on", kBerlin, march28th2015Berlin, 30, "3月30日 2天后" },
        { "over the 23-hour day: three days on", kBerlin, march28th2015Berlin, 31, "3月31日 3天后" },
        { "back over the 23-hour day", kBerlin, march29th2015Berlin + 86400, 28, "3月28日 2天前" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZonedMonth month(c.now, c.zone);
        month.show();
        month.select(c.day);
        EXPECT_EQ(month.header(), c.header);
    }
}

TEST(CalendarDayRows, ASchedulePastItsDaysMidnightOpensMarkedAsCrossingDays)
{
    struct Case {
        const char* name;
        const char* zone;
        double now;
        Wall start;
        std::int32_t duration;
        bool crosses;
    };
    // The end of a schedule is exclusive: 23:00 plus 3600 seconds is midnight and does not cross.
    // On 29 March in Berlin, start of day plus 86400 seconds is 01:00 on the 30th, so that sum
    // would miss a schedule ending at 00:30; the limit has to be the real next midnight.
    const Case cases[] = {
        { "23:00 for two hours", kShanghai, test::may15th2012, { 2012, 5, 15, 23, 0 }, 2 * 3600, true },
        { "ending exactly at midnight", kShanghai, test::may15th2012, { 2012, 5, 15, 23, 0 }, 3600, false },
        { "within the day", kShanghai, test::may15th2012, { 2012, 5, 15, 10, 0 }, 3600, false },
        { "23:30 to 00:30 after the 23-hour day", kBerlin, march29th2015Berlin, { 2015, 3, 29, 23, 30 }, 3600, true },
        { "ending at the 23-hour day's midnight", kBerlin, march29th2015Berlin, { 2015, 3, 29, 22, 0 }, 2 * 3600, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZonedMonth month(c.now, c.zone);
        // Read after the month is made, because the world inside it sets the zone.
        NSDate start = c.start.date();
        auto s = schedule(1, "夜班", start);
        s->duration = c.duration;
        month.store.schedules[1] = s;
        month.store.addInstance(1, start);
        month.show();
        month.select(c.start.day);
        month.tap(month.inRow<ListScheduleButton>(1));
        ASSERT_TRUE(month.screens->opened->schedule);
        EXPECT_EQ(month.screens->opened->schedule->isCrossDate, c.crosses);
        EXPECT_TRUE(std::dynamic_pointer_cast<UINavigationController>(month.screen->modalViewController()));
    }
}

// 2015-10-10 10:00 in Berlin; the clocks go back on the 25th, a day of 25
// hours.
constexpr double october10th2015Berlin = 1444464000.0;

TEST(CalendarDayRows, TheMonthEndsAtItsLastLocalMidnightAcrossAClockChange)
{
    struct Case {
        const char* name;
        Wall eventStart;
        int day;
    };
    // October 2015 lasts 31 * 24 + 1 = 745 hours in Berlin. Midnight of the 1st plus 744 hours is
    // only 23:00 on the 31st, so a month measured that way would lose the event at 23:30.
    const Case cases[] = {
        { "the last half hour of the 31st", { 2015, 10, 31, 23, 30 }, 31 },
        { "the first hour of the 31st", { 2015, 10, 31, 0, 30 }, 31 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZonedMonth month(october10th2015Berlin, kBerlin);
        month.store.addEvent("home.ics/late", "夜车", c.eventStart.date());
        month.show();
        // The mark on the grid and the row in the table are checked apart, as an event could reach
        // one and miss the other.
        EXPECT_NE(month.screen->monthVw()->getDayFlag(c.day), 0);
        month.select(c.day);
        EXPECT_EQ(month.rowTitles(), (std::vector<std::string> { "夜车" }));
    }
}

TEST(CalendarDayRows, NoteDeadlinesCountCalendarDays)
{
    struct Case {
        const char* name;
        const char* zone;
        double now;
        Wall deadline;
        const char* time;
    };
    // From 28 March 10:00 to 31 March 08:00 in Berlin is 69 hours, fewer than three full days, yet
    // the text must say three. Likewise the 29th at 08:00 is 21 hours away and still counts as
    // tomorrow.
    const Case cases[] = {
        { "three days on", kShanghai, test::may15th2012, { 2012, 5, 18, 8, 0 }, "3天后截止（5.18）" },
        { "over the 23-hour day", kBerlin, march28th2015Berlin, { 2015, 3, 31, 8, 0 }, "3天后截止（3.31）" },
        { "tomorrow over the 23-hour day", kBerlin, march28th2015Berlin, { 2015, 3, 29, 8, 0 }, "明天截止（3.29）" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The button is filled directly, without a month screen, but it needs the world for
        // today's date and for the zone of the deadline.
        test::CalendarWorld world(c.now, 0, c.zone);
        Note note;
        note.ID = 1;
        note.title = "交房租";
        note.deadline = c.deadline.date();
        ListScheduleButton button(CGRectMake(0, 0, 320, 45));
        button.fillWithNote(note);
        EXPECT_EQ(button.timeLbl()->text(), c.time);
    }
}

TEST(CalendarDayRows, NothingOpensWhileItsScreenIsUnregistered)
{
    ZonedMonth month(test::may15th2012, kShanghai, false);
    for (const char* name : { "AddViewController", "AddNoteViewController", "FeedViewController" })
        ViewControllerRegistry::shared().unregisterClass(name);
    month.store.schedules[1] = schedule(1, "晨会", at(2012, 5, 15, 9));
    month.store.addInstance(1, at(2012, 5, 15, 9));
    auto n = std::make_shared<Note>();
    n->ID = 2;
    n->title = "买牛奶";
    n->priority = 1;
    month.store.notes = { n };
    month.show();
    struct Case {
        const char* name;
        int row;
    };
    const Case cases[] = { { "the add button", 0 }, { "a schedule", 1 }, { "a note", 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // UIButton matches the add button in row 0 as well as the schedule and the note. tap()
        // fails on a null view, so a missing button cannot pass for a screen that stayed closed.
        month.tap(month.inRow<UIButton>(c.row));
        EXPECT_FALSE(month.screen->modalViewController());
    }
}

TEST(CalendarDayRows, ReadsTheNoteSettingsForEveryView)
{
    test::CalendarWorld world(test::may15th2012);
    struct Case {
        const char* name;
        std::optional<std::int64_t> stored;
        bool disableImportant;
        bool disableRecent;
        CalendarNoteSettings read;
        std::int64_t storedAfter;
    };
    // The switches are stored as "disable" and read as their opposite. Zero days counts as unset,
    // and read() then also stores the 3 it returns, so reading changes the defaults.
    const Case cases[] = {
        { "absent: three, written back", std::nullopt, false, false, { true, true, 3 }, 3 },
        { "zero: three, written back", 0, false, false, { true, true, 3 }, 3 },
        { "a fortnight, both switches off", 14, true, true, { false, false, 14 }, 14 },
    };
    auto& defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because the case before may have left a number behind, either its own or the one
        // written back.
        defaults.removeObjectForKey("recent_note_days");
        if (c.stored)
            defaults.setInteger(*c.stored, "recent_note_days");
        defaults.setBool(c.disableImportant, "disable_important_note");
        defaults.setBool(c.disableRecent, "disable_recent_note");
        CalendarNoteSettings read = CalendarNoteSettings::read();
        EXPECT_EQ(read.important, c.read.important);
        EXPECT_EQ(read.recent, c.read.recent);
        EXPECT_EQ(read.days, c.read.days);
        EXPECT_EQ(defaults.integerForKey("recent_note_days"), c.storedAfter);
    }
}

// The device event's detail screen and its editor over the month screen,
// in the White and the Pink skin; their bars wear the skin's header colour.
TEST(CalendarDayRowsScreenshots, TheDeviceEventsDetailAndEditorInWhiteAndPink)
{
    struct Case {
        int skin;
        const char* detail;
        const char* editor;
    };
    const Case cases[] = {
        { SkinManager::White, "event_detail_white.png", "event_editor_white.png" },
        { SkinManager::Pink, "event_detail_pink.png", "event_editor_pink.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        ZonedMonth month(test::may15th2012, kShanghai);
        // Set before show(), so that the screens are built in this skin.
        month.world.app->skin = c.skin;
        month.store.addEvent("home.ics/flight", "航班 CA1501", at(2012, 5, 15, 7));
        // Completes the event just added, so that the detail screen has a calendar and a place to
        // draw.
        auto& event = *month.store.deviceEvents.back();
        event.calendar = std::make_shared<EKCalendar>();
        event.calendar->title = "家庭";
        event.location = "首都机场 T3";
        month.show();
        month.tap(month.inRow<ListScheduleButton>(1));
        auto nav = std::dynamic_pointer_cast<UINavigationController>(month.screen->modalViewController());
        ASSERT_TRUE(nav);
        auto detail = std::dynamic_pointer_cast<CustomEKEventViewController>(nav->topViewController());
        ASSERT_TRUE(detail);
        month.world.settle();

        // The bar wears the skin's header colour, and its title and items
        // one text colour, readable where each is drawn on every skin.
        auto expectBar = [&](UINavigationController& controller, const char* file) {
            auto path = test::writeScreenshot(month.world.host(), file);
            ASSERT_FALSE(path.empty());
            auto shot = UIImage::imageWithContentsOfFile(path.string());
            ASSERT_TRUE(shot);
            auto& bar = controller.navigationBar();
            // The title's colour is the reference for the buttons even when the title is empty;
            // only its readability is then skipped.
            auto text = bar.titleLabel()->textColor()->components();
            if (!bar.titleLabel()->text().empty())
                test::expectReadable(month.world.host(), bar.titleLabel()->text());
            int buttons = 0;
            for (const auto& view : bar.subviews()) {
                if (auto* button = dynamic_cast<UIButton*>(view.get())) {
                    EXPECT_EQ(button->titleColorForState(UIControlStateNormal)->components(), text);
                    test::expectReadable(month.world.host(), button->currentTitle());
                    ++buttons;
                }
            }
            EXPECT_EQ(buttons, 2);
            if (c.skin == SkinManager::Pink) {
                // Converting to a null view gives window coordinates, and the image has two pixels
                // to a point. For a bar at y 20, the point (160, 3) would be read at pixel (320,
                // 46).
                CGPoint p = bar.convertPointToView(CGPointMake(160, 3), nullptr);
                auto pixel = shot->colorAtPixel(int(p.x * 2), int(p.y * 2));
                auto expected = SkinManager::headerViewColor()->components();
                EXPECT_NEAR(pixel.red, expected.red, 0.02);
                EXPECT_NEAR(pixel.green, expected.green, 0.02);
                EXPECT_NEAR(pixel.blue, expected.blue, 0.02);
            }
        };
        expectBar(*nav, c.detail);

        ASSERT_TRUE(detail->navigationItem().rightBarButtonItem);
        detail->navigationItem().rightBarButtonItem->trigger();
        month.world.settle();
        // The editor is presented over the navigation controller, not pushed onto it, and has a
        // bar of its own.
        auto editor = std::dynamic_pointer_cast<CustomEKEventEditViewController>(nav->modalViewController());
        ASSERT_TRUE(editor);
        expectBar(*editor, c.editor);
    }
}

}
}
