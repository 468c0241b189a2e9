/*
 * Tests the safe-period feature from the calendar bar to its two settings screens. Most tests
 * store settings or day marks, push a screen, work its buttons and wheels, and then compare the
 * stored record, the button titles, the bus messages and the calendar refreshes. The recent
 * averages and the cell view are also tested alone, without a screen. Settings and marks have to
 * be stored before the screen that shows them is pushed. Table-driven tests build a new fixture
 * for each case where data is stored, so no case sees the rows of another.
 */
#include "platform/foundation/SqliteDatabaseQueue.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRichTextLabel.h"
#include "plugins/framework/PluginRows.h"
#include "plugins/safe_period/SafePeriodPeriodSettingViewController.h"
#include "plugins/safe_period/SafePeriodPlugin.h"
#include "plugins/safe_period/SafePeriodRecentAverages.h"
#include "plugins/safe_period/SafePeriodPluginCellView.h"
#include "plugins/safe_period/SafePeriodSettingViewController.h"
#include "tests/plugins/SafePeriodScreenSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::localTime;
using test::SafePeriodScreens;
using Phase = SafePeriod::Period;

// A day of July 2012 without an hour; tests add hours where the time of day matters. The fixture's
// clock stands on july(15), ten hours in.
NSDate july(int day) { return localTime(2012, 7, day); }

// ---- Adapter -----------------------------------------------------------------

TEST(SafePeriodAdapter, WithoutSettingsTheBarShowsNothing)
{
    SafePeriodScreens s;
    SafePeriodPlugin plugin;
    // The two calls answer differently when there are no settings: the data call gives an array
    // that is present but empty, the bar call gives no value at all.
    const Value data = plugin.getPluginDataOfDate(july(15));
    ASSERT_TRUE(data.array());
    EXPECT_TRUE(data.array()->empty());
    EXPECT_FALSE(plugin.pluginBarInfoWithDate(july(15)));
    EXPECT_FALSE(plugin.pluginBarInfoWithDate(std::optional<NSDate>()));
}

// Settings are stored first, so an absent answer can only come from the type of the parameter. A
// text that reads like a date and a number that looks like one are both turned down; just a real
// date value gets its single entry.
TEST(SafePeriodAdapter, ParametersOtherThanADateGiveNothing)
{
    SafePeriodScreens s;
    SafePeriodScreens::storeSettings(28, 5, july(1));
    SafePeriodPlugin plugin;
    struct Case {
        const char* name;
        Value parameter;
        bool answers;
    };
    const Case cases[] = {
        { "a text", Value("2012-07-03"), false },
        { "a number", Value(20120703), false },
        { "nothing", Value(), false },
        { "a date", Value(july(3)), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value data = plugin.getPluginDataWithParameter(c.parameter);
        EXPECT_EQ(data.array() != nullptr, c.answers);
        EXPECT_EQ(data.isMissing(), !c.answers);
        if (c.answers) {
            EXPECT_EQ(data.array()->size(), 1u);
        }
    }
}

// Runs the whole path: the settings screen saves the cycle, then the plug-in, looked up by its
// class name, answers for each day of the month from the stored record. One letter per day makes a
// wrong boundary easy to see in the failure output.
TEST(SafePeriodAdapter, JulyAfterSavingTheCycleScreen)
{
    SafePeriodScreens s;
    SafePeriodPlugin::registerPlugin();
    auto screen = std::make_shared<SafePeriodSettingViewController>();
    screen->lastMenstrualDate = july(1);
    screen->shortestMenstrualCycle = 28;
    screen->averageMenstrualDays = 5;
    s.push(screen);
    s.tap(*screen->searchButton());

    auto plugin = PluginClasses::pluginWithClassName(SafePeriodPlugin::kClassName);
    ASSERT_TRUE(plugin);
    std::string icons;
    for (int day = 1; day <= 31; ++day) {
        // Asked at noon, while the cycle starts at july(1) without an hour, so each day is tested
        // half a day past its boundary. 9 July is 8.5 days in and still safe; 10 July is 9.5 days
        // in and already ovulation.
        const NSDate date = july(day).dateByAddingTimeInterval(12 * 3600.0);
        auto entries = plugin->pluginBarInfoWithDate(date);
        ASSERT_TRUE(entries && entries->size() == 1) << day;
        const Value& entry = entries->front();
        EXPECT_EQ(*entry[PluginRowKey::date].date(), date);
        EXPECT_EQ(Plugin::fromValue(entry[PluginRowKey::plugin]), plugin);
        // The key has to be absent, not present with a zero.
        EXPECT_FALSE(entry.contains(PluginRowKey::count));
        const std::string icon = entry[PluginRowKey::showIcon].stringValue();
        // An icon that is none of the three becomes a question mark, which makes the comparison
        // below fail on that day's position.
        icons += icon == SafePeriodPlugin::kMenstrualIcon ? 'M' : icon == SafePeriodPlugin::kOvulationIcon ? 'O' : icon == SafePeriodPlugin::kSafeIcon ? 's' : '?';
    }
    // Menstruation 1-5, safe 6-9, ovulation 10-19, safe 20-28, menstruation 29-31.
    EXPECT_EQ(icons, "MMMMMssssOOOOOOOOOOsssssssssMMM");
    PluginClasses::unregisterClass(SafePeriodPlugin::kClassName);
}

// The index in the phase counts from 0 and the text counts from 1, so index 2 reads as the third
// day and index 9 as the tenth. The second line gives the start of the cycle, the same for each
// phase.
TEST(SafePeriodAdapter, TheCellViewWritesThePhaseAndTheCycleStart)
{
    test::TestWorld world;
    struct Case {
        const char* name;
        std::int32_t phase;
        std::int32_t dayInPeriod;
        const char* line;
    };
    const Case cases[] = {
        { "safe", Phase::kSafe, 2, "安全期第3天" },
        { "menstruation", Phase::kMenstrual, 0, "月经期第1天" },
        { "ovulation", Phase::kOvulation, 9, "危险期第10天" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Phase period;
        period.period = c.phase;
        period.dayInPeriod = c.dayInPeriod;
        period.lastMenstrualDate = july(1);
        SafePeriodPluginCellView cell(Value::object(std::make_shared<Phase>(period)));
        EXPECT_EQ(cell.frame(), PluginCellView::pluginCellFrame);
        EXPECT_EQ(cell.phaseLine(), c.line);
        EXPECT_EQ(cell.lastDateLine(), "上次月经日期 2012-07-01");
    }
}

// ---- Cycle settings screen -----------------------------------------------------

class CycleScreen : public ::testing::Test {
protected:
    // Opens the screen with the stored settings copied in before the push. With nothing stored the
    // three fields stay untouched, so the screen shows its own defaults.
    std::shared_ptr<SafePeriodSettingViewController> open(bool firstTime = false)
    {
        screen = std::make_shared<SafePeriodSettingViewController>();
        if (auto settings = SafePeriodScreens::stored()) {
            screen->lastMenstrualDate = settings->lastMenstrualDate;
            screen->shortestMenstrualCycle = settings->daysOfMenstrualCycle;
            screen->averageMenstrualDays = settings->daysOfMenstrualPeriod;
        }
        screen->firstTimeSetting = firstTime;
        return s.push(screen);
    }
    // Needs an open number picker, as the result is reached through it.
    UIPickerView& wheel() { return *screen->numberPicker()->pickerView(); }
    // Turns the open picker's wheel by a finger, rows up.
    void turn(int rows)
    {
        // The drag works in window coordinates, so the wheel's bounds are converted first and the
        // finger starts at the wheel's centre. Moving up by one row height selects the next higher
        // row: from row 8, turn(3) ends on row 11.
        const CGRect frame = wheel().convertRectToView(wheel().bounds(), nullptr);
        const CGPoint from { frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2 };
        s.skins.host().drag(from, { from.x, from.y - rows * UIPickerView::kDefaultRowHeight });
        s.settle();
    }
    // Calls the picker's button handlers directly, then settles so that the screen has taken or
    // dropped the row before the test looks.
    void close(bool confirm)
    {
        confirm ? screen->numberPicker()->confirmButtonWasTouchedUpInside()
                : screen->numberPicker()->cancelButtonWasTouchedUpInside();
        s.settle();
    }

    SafePeriodScreens s;
    std::shared_ptr<SafePeriodSettingViewController> screen;
};

// One screen goes through four picker openings in a row, because the risk is in what one opening
// leaves behind for the next. A cancelled row must not reach the value, the title or the other
// picker.
TEST_F(CycleScreen, PickersKeepTheirOwnRows)
{
    SafePeriodScreens::storeSettings(28, 5, july(1));
    open();
    EXPECT_EQ(screen->shortestMenstrualCycleButton()->currentTitle(), "28");
    EXPECT_EQ(screen->averageMenstrualDaysButton()->currentTitle(), "5");
    EXPECT_EQ(screen->lastMenstrualDateButton()->currentTitle(), "2012年07月01日");

    // Confirmed without turning: 28 stays.
    s.tap(*screen->shortestMenstrualCycleButton());
    ASSERT_TRUE(screen->numberPicker());
    EXPECT_EQ(wheel().tag(), SafePeriodLengthPickers::kCycleTag);
    // The 21 rows stand for 20 to 40 days, so 28 is row 8.
    EXPECT_EQ(wheel().numberOfRowsInComponent(0), 21);
    EXPECT_EQ(screen->numberPicker()->descriptionLabel()->title(), "设置最短月经周期");
    close(true);
    EXPECT_EQ(screen->shortestMenstrualCycle, 28);

    // Turned, then cancelled: nothing changes.
    s.tap(*screen->shortestMenstrualCycleButton());
    turn(3);
    // Row 8 plus three rows. The turn has moved the selection but not yet the value, which changes
    // on confirming.
    EXPECT_EQ(screen->pickerSelectedRow(), 11);
    close(false);
    EXPECT_EQ(screen->shortestMenstrualCycle, 28);
    EXPECT_EQ(screen->shortestMenstrualCycleButton()->currentTitle(), "28");

    // The days picker after the cycle picker was turned uses its own row.
    s.tap(*screen->averageMenstrualDaysButton());
    EXPECT_EQ(wheel().tag(), SafePeriodLengthPickers::kDaysTag);
    // The 9 rows stand for 2 to 10 days, so 5 is row 3. Row 11, left over from the cancelled cycle
    // picker, would not even exist on this wheel.
    EXPECT_EQ(wheel().numberOfRowsInComponent(0), 9);
    EXPECT_EQ(screen->numberPicker()->descriptionLabel()->title(), "设置平均行经日期");
    close(true);
    EXPECT_EQ(screen->averageMenstrualDays, 5);

    // A turned and confirmed cycle picker takes its row.
    s.tap(*screen->shortestMenstrualCycleButton());
    turn(2);
    close(true);
    // The wheel opened on 28 again and not on the cancelled 31: two rows up from row 8 is row 10,
    // which is 30.
    EXPECT_EQ(screen->shortestMenstrualCycle, 30);
    EXPECT_EQ(screen->shortestMenstrualCycleButton()->currentTitle(), "30");
}

TEST_F(CycleScreen, TheDateSheetStartsOnTodayBehindTheCover)
{
    SafePeriodScreens::storeSettings(28, 5, july(1));
    open();
    s.tap(*screen->lastMenstrualDateButton());
    auto sheet = screen->monthPicker();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->view()->tag(), SafePeriodSettingViewController::kDatePickerTag);
    // The sheet opens on the clock's day, although the stored date is 1 July, and it drops the
    // clock's hour of 10:00.
    EXPECT_EQ(sheet->datePicker()->date(), july(15));
    EXPECT_FALSE(screen->coverButton()->isHidden());
    EXPECT_EQ(screen->coverButton()->frame(), SafePeriodSettingViewController::kCoverFrame);
    // Top edge plus height gives 460, so the sheet rests on that line whatever its own height is.
    EXPECT_EQ(sheet->view()->frame().origin.y, 460 - sheet->view()->frame().size.height);

    sheet->datePicker()->setDate(july(3));
    sheet->confirm();
    s.settle();
    EXPECT_EQ(*screen->lastMenstrualDate, july(3));
    EXPECT_EQ(screen->lastMenstrualDateButton()->currentTitle(), "2012年07月03日");
    // Confirming has to undo all that opening did: the cover is hidden again, the screen lets go
    // of the sheet, and the sheet's view leaves its parent.
    EXPECT_TRUE(screen->coverButton()->isHidden());
    EXPECT_FALSE(screen->monthPicker());
    EXPECT_FALSE(sheet->view()->superview());
}

// Saving has to do the same whether it makes the row or replaces it. The stored case starts from
// 30, 6 and 2 July, which all differ from the page's values, so a field that was not written would
// show.
TEST(SafePeriodCycleScreen, SavingWritesUploadsAndReloadsOnce)
{
    struct Case {
        const char* name;
        bool storedBefore;
    };
    const Case cases[] = { { "first settings", false }, { "stored settings", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens fresh;
        if (c.storedBefore)
            SafePeriodScreens::storeSettings(30, 6, july(2));
        auto page = std::make_shared<SafePeriodSettingViewController>();
        page->lastMenstrualDate = july(1);
        page->shortestMenstrualCycle = 28;
        page->averageMenstrualDays = 5;
        fresh.push(page);
        fresh.tap(*page->searchButton());

        auto settings = SafePeriodScreens::stored();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->daysOfMenstrualCycle, 28);
        EXPECT_EQ(settings->daysOfMenstrualPeriod, 5);
        EXPECT_EQ(*settings->lastMenstrualDate, july(1));
        // Comparing whole lists also checks the counts: one message and no second one, and each of
        // the four refreshes once, in the order of the array.
        EXPECT_EQ(fresh.messages(), (std::vector<std::pair<int, std::string>> { { 303, "SafePeriod" } }));
        EXPECT_EQ(fresh.refreshes, (std::vector<std::string>(std::begin(SafePeriodScreens::kRefreshes), std::end(SafePeriodScreens::kRefreshes))));
        EXPECT_EQ(fresh.top(), fresh.root) << "a save pops the screen";
        // The page has left the stack by now, but the test's own pointer keeps it alive. The
        // button must be usable again after the save.
        EXPECT_TRUE(page->searchButton()->isEnabled());
    }
}

// Nothing is stored yet, so the save has to insert a row and runs into the trigger. The screen
// must then stay up with an alert and a working button, and neither the bus nor the calendar views
// may hear of a change that did not happen.
TEST_F(CycleScreen, ARefusedWriteKeepsTheScreenAndPostsNothing)
{
    open();
    // A table that refuses every insert.
    PluginDataManager::defaultManager().dbManager().inDatabase([](SqliteDatabase& db) {
        EXPECT_TRUE(db.executeUpdate("CREATE TRIGGER refuse BEFORE INSERT ON safe_period BEGIN SELECT RAISE(ABORT, 'full'); END"));
    });
    s.tap(*screen->searchButton());
    auto alert = s.shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "提醒");
    EXPECT_EQ(s.top(), screen);
    EXPECT_TRUE(s.messages().empty());
    EXPECT_TRUE(s.refreshes.empty());
    EXPECT_FALSE(SafePeriodScreens::stored());
    EXPECT_TRUE(screen->searchButton()->isEnabled());
}

// Three controllers are on the stack: the root, a plain one in the month screen's place, and the
// settings. Back on a first-time setup removes two of them and leaves 1; the other ways out remove
// one and leave 2.
TEST(SafePeriodCycleScreen, FirstTimeBackReturnsPastTheMonthScreen)
{
    struct Case {
        const char* name;
        bool firstTime;
        bool byBackButton;
        int screensLeft;
    };
    const Case cases[] = {
        { "first time, back button", true, true, 1 },
        { "first time, confirm", true, false, 2 },
        { "reset, back button", false, true, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens fresh;
        auto month = fresh.push(std::make_shared<UIViewController>());
        auto page = fresh.push(std::make_shared<SafePeriodSettingViewController>());
        page->firstTimeSetting = c.firstTime;
        fresh.tap(c.byBackButton ? *page->backButton() : *page->confirmButton());
        EXPECT_EQ(fresh.navigation->viewControllers().size(), std::size_t(c.screensLeft));
        // Both buttons leave without saving. Only the search button, used in the tests above,
        // writes the settings.
        EXPECT_FALSE(SafePeriodScreens::stored());
        EXPECT_TRUE(fresh.messages().empty());
    }
}

// The titles come from the screen itself here, as open() finds no record to copy: 28 days, 5 days
// and the clock's date.
TEST_F(CycleScreen, NothingStoredOpensOnTheDefaultsNeverZero)
{
    open(true);
    EXPECT_EQ(screen->shortestMenstrualCycleButton()->currentTitle(), "28");
    EXPECT_EQ(screen->averageMenstrualDaysButton()->currentTitle(), "5");
    EXPECT_EQ(screen->lastMenstrualDateButton()->currentTitle(), "2012年07月15日");
}

// ---- Personal-information screen ---------------------------------------------------

void storeMarks(const std::vector<std::pair<NSDate, int>>& marks)
{
    // Puts each mark at nine hours into its day. In the tests that use this, tag 1 marks a start,
    // 2 an end, and 3 both on one day.
    for (const auto& [date, tag] : marks) {
        SafePeriodNote note;
        note.time = date.dateByAddingTimeInterval(9 * 3600.0);
        note.tag = tag;
        ASSERT_TRUE(note.insert());
    }
}

// The stored 28 and 5 must not leak into the averages, which come from the marks alone. On the
// screen a 0 means that there is no average, and it goes with a disabled box and a text instead of
// a number.
TEST(SafePeriodPersonalScreen, RecentAveragesComeFromThePeriodMarks)
{
    struct Case {
        const char* name;
        std::vector<std::pair<NSDate, int>> marks;
        int cycle;
        int days;
    };
    // Starts on 1 June, 1 July and 29 July are 30 and 28 days apart, mean 29. Both ends of a
    // period count, so 1 to 5 July is 5 days. From 3 May to 1 July is 59 days, too long for one
    // cycle, so it gives none. A start and end on the same day comes out as 2 days.
    const Case cases[] = {
        { "no marks", {}, 0, 0 },
        { "starts on 06-01, 07-01, 07-29", { { localTime(2012, 6, 1), 1 }, { july(1), 1 }, { july(29), 1 } }, 29, 0 },
        { "one start and its end", { { july(1), 1 }, { july(5), 2 } }, 0, 5 },
        { "a skipped month is no cycle", { { localTime(2012, 5, 3), 1 }, { july(1), 1 }, { july(3), 2 } }, 0, 3 },
        { "start and end on one day", { { july(1), 3 } }, 0, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens s;
        SafePeriodScreens::storeSettings(28, 5, july(1));
        storeMarks(c.marks);
        auto screen = s.push(std::make_shared<SafePeriodPeriodSettingViewController>());
        EXPECT_EQ(screen->recentShortestMenstrualCycle, c.cycle);
        EXPECT_EQ(screen->recentAverageMenstrualDays, c.days);
        EXPECT_EQ(screen->averageRecentMenstrualCycleCheckbox()->isEnabled(), c.cycle > 0);
        EXPECT_EQ(screen->averageRecentMenstrualDaysCheckbox()->isEnabled(), c.days > 0);
        EXPECT_EQ(screen->averageRecentMenstrualCycleLabel()->text(),
            c.cycle ? formatString(SafePeriodPeriodSettingViewController::kRecentFormat, c.cycle) : "暂无近期数据");
    }
}

// Tests the calculation alone on notes that are made in memory and never stored. Here a missing
// average is an empty optional, not the 0 that the screen shows.
TEST(SafePeriodRecentAverages, OnlyTheLastSixCyclesCount)
{
    test::TestWorld world;
    // Marks as (days after 1 January 2012, tag).
    auto notes = [](const std::vector<std::pair<int, int>>& marks) {
        std::vector<std::shared_ptr<SafePeriodNote>> made;
        for (const auto& [day, tag] : marks) {
            auto note = std::make_shared<SafePeriodNote>();
            note->time = localTime(2012, 1, 1, 20).dateByAddingTimeInterval(day * 86400.0);
            note->tag = tag;
            made.push_back(note);
        }
        return made;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> marks;
        std::optional<int> cycle, days;
    };
    // Over all eight cycles the mean would be 31, so 28 proves that the two old ones are left out.
    // Gaps of 30, 29 and 29 give 29.3, rounded to 29. An end belongs to the latest start before
    // it: day 30 closes the period begun on day 28, which makes 3 days, not the one begun on day
    // 0. Two starts on one day make no cycle of length 0.
    const Case cases[] = {
        // Two old cycles of 40 days, then six of 28: only the six count.
        { "eight cycles", { { 0, 1 }, { 40, 1 }, { 80, 1 }, { 108, 1 }, { 136, 1 }, { 164, 1 }, { 192, 1 }, { 220, 1 }, { 248, 1 } }, 28, std::nullopt },
        { "rounded mean", { { 0, 1 }, { 30, 1 }, { 59, 1 }, { 88, 1 } }, 29, std::nullopt },
        { "an end before the next start only", { { 0, 1 }, { 29, 1 }, { 33, 2 } }, 29, 5 },
        { "an end after the next start is not this period's", { { 0, 1 }, { 30, 2 }, { 28, 1 } }, 28, 3 },
        { "marks in any order, twice on a day", { { 4, 2 }, { 0, 1 }, { 0, 1 } }, std::nullopt, 5 },
        { "a period longer than ten days is no period", { { 0, 1 }, { 14, 2 } }, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto averages = SafePeriodRecentAverages::ofNotes(notes(c.marks));
        EXPECT_EQ(averages.cycle, c.cycle);
        EXPECT_EQ(averages.days, c.days);
    }
}

// Each length is chosen separately: the cycle comes from the recent average and the days from the
// picker. The saved pair 29 and 6 differs from both the stored pair, 28 and 5, and the recent
// pair, 29 and 5, so a mix-up would show.
TEST(SafePeriodPersonalScreen, TheCheckedBoxStoresTheRecentValueAndUploads)
{
    SafePeriodScreens s;
    SafePeriodScreens::storeSettings(28, 5, july(1));
    storeMarks({ { localTime(2012, 6, 1), 1 }, { localTime(2012, 6, 6), 2 }, { july(1), 1 }, { july(4), 2 }, { july(29), 1 } });
    auto screen = s.push(std::make_shared<SafePeriodPeriodSettingViewController>());
    // The starts are 30 and 28 days apart, mean 29. The closed periods last 6 and 4 days, mean 5;
    // the start on 29 July has no end and adds no days. That mark lies after the clock's date and
    // still counts.
    ASSERT_EQ(screen->recentShortestMenstrualCycle, 29);
    ASSERT_EQ(screen->recentAverageMenstrualDays, 5);
    EXPECT_EQ(screen->averageRecentMenstrualCycleLabel()->plainText(), "使用近期均值 29 天");

    s.tap(*screen->averageRecentMenstrualCycleCheckbox());
    EXPECT_TRUE(screen->averageRecentMenstrualCycleCheckbox()->checked());
    // While the recent value is in use the manual button is disabled and its captions are dimmed;
    // the other length stays open to change.
    EXPECT_FALSE(screen->shortestMenstrualCycleButton()->isEnabled());
    EXPECT_EQ(test::rgbOf(screen->shortestMenstrualCycleLabel()->textColor()), (test::Rgb { 255, 199, 209 }));
    EXPECT_EQ(test::rgbOf(screen->dayLabel1()->textColor()), (test::Rgb { 255, 199, 209 }));
    EXPECT_TRUE(screen->averageMenstrualDaysButton()->isEnabled());

    // The days picker moves the manual value of the unchecked length.
    s.tap(*screen->averageMenstrualDaysButton());
    screen->numberPicker()->pickerView()->selectRow(4, 0, false);
    screen->numberPicker()->confirmButtonWasTouchedUpInside();
    s.settle();
    s.tap(*screen->searchButton());

    auto settings = SafePeriodScreens::stored();
    EXPECT_EQ(settings->daysOfMenstrualCycle, 29);
    // Row 4 of the wheel that starts at 2 days.
    EXPECT_EQ(settings->daysOfMenstrualPeriod, 6);
    EXPECT_EQ(*settings->lastMenstrualDate, july(1));
    EXPECT_EQ(s.messages(), (std::vector<std::pair<int, std::string>> { { 303, "SafePeriod" } }));
    EXPECT_EQ(s.refreshes.size(), 4u);
    EXPECT_EQ(s.top(), s.root);
}

// The marks give a recent cycle of 30 days against a stored 31, so a value that was not put back
// would be saved as 30 and caught.
TEST(SafePeriodPersonalScreen, UncheckingRestoresTheManualValue)
{
    SafePeriodScreens s;
    SafePeriodScreens::storeSettings(31, 4, july(1));
    storeMarks({ { localTime(2012, 6, 1), 1 }, { july(1), 1 } });
    auto screen = s.push(std::make_shared<SafePeriodPeriodSettingViewController>());
    // Each call flips the box, so the first checks it and the second unchecks it again.
    screen->useRecentShortestMenstrualCycle();
    screen->useRecentShortestMenstrualCycle();
    EXPECT_TRUE(screen->shortestMenstrualCycleButton()->isEnabled());
    EXPECT_EQ(test::rgbOf(screen->shortestMenstrualCycleLabel()->textColor()), (test::rgbOf(SafePeriodLengthPickers::captionColor())));
    // Without days marks the days box cannot be checked.
    screen->useRecentMenstrualDays();
    // The marks hold no end, so there is no average to use, and the call has to leave the box and
    // the stored 4 days as they were.
    EXPECT_FALSE(screen->averageRecentMenstrualDaysCheckbox()->checked());
    s.tap(*screen->searchButton());
    EXPECT_EQ(SafePeriodScreens::stored()->daysOfMenstrualCycle, 31);
    EXPECT_EQ(SafePeriodScreens::stored()->daysOfMenstrualPeriod, 4);
}

TEST(SafePeriodScreenshots, SettingsScreensReadInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens s(c.skin);
        // Set before a screen is pushed, so that the layouts in the pictures use this measurer's
        // text sizes.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        SafePeriodScreens::storeSettings(28, 5, july(1));
        auto cycle = std::make_shared<SafePeriodSettingViewController>();
        cycle->lastMenstrualDate = july(1);
        s.push(cycle);
        s.skins.host().snapshot();
        EXPECT_FALSE(test::writeScreenshot(s.skins.host(), std::string("safe_period_cycle_") + c.name + ".png").empty());
        // The lower bound keeps the check from passing on a screen that shows hardly any text.
        EXPECT_GE(test::expectAllTextReadable(s.skins.host(), *cycle->view()), 10);
        s.tap(*cycle->shortestMenstrualCycleButton());
        s.skins.host().snapshot();
        test::writeScreenshot(s.skins.host(), std::string("safe_period_cycle_picker_") + c.name + ".png");
        // The picker is closed without taking a row and the cycle screen popped, so the next
        // screen is pushed on the bare root again.
        cycle->numberPicker()->cancelButtonWasTouchedUpInside();
        s.settle();
        s.navigation->popViewControllerAnimated(false);
        // Days marked, no second start: one average known, one not.
        storeMarks({ { july(1), 1 }, { july(5), 2 } });
        // The marks from 1 to 5 July give 5 days but no cycle, so one picture shows both the text
        // with a number and the one without data.
        auto personal = s.push(std::make_shared<SafePeriodPeriodSettingViewController>());
        s.skins.host().snapshot();
        EXPECT_FALSE(test::writeScreenshot(s.skins.host(), std::string("safe_period_personal_") + c.name + ".png").empty());
        EXPECT_GE(test::expectAllTextReadable(s.skins.host(), *personal->view()), 8);
    }
}

}
}
