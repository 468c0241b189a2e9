/*
 * Takes the repeat rule's screen from choosing a kind to the rule stored in the schedule. Most
 * tests open a new schedule at 2013-05-14 18:40, start the repeat editor on it and choose a kind
 * from the list that appears first. They then change fields and look at the screen, at its alert,
 * or at the schedule after confirm(). Some build the screen alone, when only its own dates and
 * fields matter. Pickers, rule and editor lie on top of one another, so they are closed from the
 * top down before the next case begins.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "editor/ChoiceViewControllers.h"
#include "editor/RepeatSettingViewController.h"
#include "editor/TimePickerViewController.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/host/HeadlessHost.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/RepeatTypeList.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace daymark {
namespace {

using test::L;
using test::topScreen;
using test::localTime;

// Holds no state of its own. The editor is handed back to the test, which keeps it alive while it
// uses the screens and closes it at the end.
class RepeatSettingTest : public test::EditorTest {
protected:

    // A new schedule at 2013-05-14 18:40 with the repeat editor opened on
    // it: the type list shows first; choosing the kind's row closes it.
    std::shared_ptr<AddViewController> openNewRepeat(std::int32_t code)
    {
        auto editor = openNew(localTime(2013, 5, 14, 18, 40));
        editor->setRepeatWithDate(localTime(2013, 5, 14, 18, 40), false);
        settle();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns something. The settle before it gives the type list time to
        // arrive.
        EXPECT_TRUE(test::chooseRepeatType(*editor, code));
        settle();
        return editor;
    }

    // Callers assert the result before using it, since another screen, such as the type list, may
    // be on top.
    std::shared_ptr<RepeatSettingViewController> repeatScreen(AddViewController& editor)
    {
        return topScreen<RepeatSettingViewController>(editor);
    }
    // The weekly rule's weekday button clicked: the picker it opens.
    auto openWeekdayPicker(RepeatSettingViewController& screen)
    {
        // The weekday button lies in a table row, so the table is reloaded before a tap is aimed
        // at the button.
        screen.navTableVw()->reloadData();
        host().tap(*screen.weekdayBtn());
        settle();
        return screen.weekdayPicker();
    }
};

// The repeat button puts two screens on the stack at once: the rule, and the list of kinds over
// it. Choosing a kind uncovers the rule with one tap. Going back from the list must skip the rule
// as well and return to the editor with nothing written.
TEST_F(RepeatSettingTest, TheDatePickersRepeatOpensTheKindsAtOnceAndAChoiceShowsWithoutAnotherTouch)
{
    enum class Leave { choose, back };
    struct Case {
        std::string name;
        Leave leave;
    };
    const std::vector<Case> cases { { "a kind chosen", Leave::choose }, { "the list's back", Leave::back } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openNew(localTime(2013, 5, 14, 18, 40));
        ASSERT_TRUE(editor);
        host().tap(*editor->timeSetterBtn());
        settle();
        ASSERT_TRUE(editor->commonDatePickerVw());
        host().tap(*editor->commonDatePickerVw()->repeatBtn());
        settle();
        // The kinds are in sight at once, above a rule that reads "none".
        auto list = topScreen<RepeatTypeListViewController>(*editor);
        ASSERT_TRUE(list);
        EXPECT_TRUE(HeadlessHost::isVisible(*list->view()));
        // Type 0 is "no repeat", the same value the schedule stores when it has no rule.
        EXPECT_EQ(list->selectedType(), 0);
        auto stack = editor->navigationController()->viewControllers();
        // The editor, the rule and the list, from bottom to top. The rule is entry 1, and its view
        // is in no window while the list covers it.
        ASSERT_EQ(stack.size(), 3u);
        auto screen = std::dynamic_pointer_cast<RepeatSettingViewController>(stack[1]);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->typeBtn()->titleForState(UIControlStateNormal), "不重复");
        EXPECT_FALSE(screen->view()->window());

        if (c.leave == Leave::choose) {
            // The row's cell can be fetched and tapped only once the table has been laid out.
            host().window().layoutIfNeeded();
            // Row 3 is the weekly kind, as the title of the type button shows after the tap.
            auto row = list->navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(3, 0));
            ASSERT_TRUE(row);
            host().tap(*row);
            settle();
            // One tap: the rule is in sight with its kind, the list gone.
            EXPECT_EQ(topScreen<RepeatSettingViewController>(*editor), screen);
            EXPECT_TRUE(HeadlessHost::isVisible(*screen->view()));
            EXPECT_FALSE(list->view()->window());
            EXPECT_EQ(screen->typeBtn()->titleForState(UIControlStateNormal), L("Every one or more week repeat"));
        } else {
            host().tap(*list->headerVw()->backBtn());
            settle();
            EXPECT_EQ(editor->navigationController()->topViewController().get(), editor.get());
            EXPECT_TRUE(HeadlessHost::isVisible(*editor->view()));
            EXPECT_FALSE(screen->view()->window());
            // The rule was only on its way, so leaving the list must keep the schedule without a
            // repeat and with its start time of 18:40.
            EXPECT_EQ(editor->schedule()->repeatType, Schedule::kRepeatNone);
            EXPECT_EQ(editor->sTime().timeIntervalSince1970(), localTime(2013, 5, 14, 18, 40).timeIntervalSince1970());
        }
        // After a choice the rule screen is still on the stack. Popping to the root without
        // animation puts the editor back on top before it is asked to close.
        editor->navigationController()->popToRootViewControllerAnimated(false);
        editor->back();
        settle();
    }
}

// Starts from a daily rule and then picks "none" from the list. Both the list and the rule screen
// must go, the schedule must be left with type 0 and duration 0, and the editor opens its date
// picker instead.
TEST_F(RepeatSettingTest, NonRepeatedLeavesNoRuleAndOpensTheDatePicker)
{
    auto editor = openNewRepeat(Schedule::kRepeatDaily);
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    host().tap(*screen->typeBtn());
    settle();
    ASSERT_TRUE(test::chooseRepeatType(*editor, Schedule::kRepeatNone));
    settle();
    EXPECT_EQ(editor->navigationController()->topViewController().get(), editor.get());
    EXPECT_EQ(editor->schedule()->repeatType, 0);
    EXPECT_EQ(editor->schedule()->duration, 0);
    EXPECT_TRUE(editor->commonDatePickerVw());
}

// The row of the current kind is guarded twice. Its cell takes no touches, and the selection
// handler ignores the row as well. The handler is called directly to test the second guard, since
// a tap would already stop at the cell.
TEST_F(RepeatSettingTest, TheCurrentKindsRowIgnoresTaps)
{
    auto editor = openNewRepeat(Schedule::kRepeatMonthly);
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    screen->showRepeatTypeView(false);
    settle();
    auto list = topScreen<RepeatTypeListViewController>(*editor);
    ASSERT_TRUE(list);
    auto& table = *list->navTableVw();
    table.reloadData();
    host().advanceClock(0);
    // Row 4 is the monthly kind, the one the rule has now, so it carries the checkmark.
    auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(4, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryType::Checkmark);
    EXPECT_FALSE(cell->isUserInteractionEnabled());
    list->tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(4, 0));
    settle();
    EXPECT_EQ(topScreen<RepeatTypeListViewController>(*editor), list);
    EXPECT_EQ(screen->repeatType(), Schedule::kRepeatMonthly);
}

// The flags are read Monday first. The workday, Monday-Wednesday-Friday and Tuesday-Thursday kinds
// flag their fixed days. The weekly kind flags the weekday of the start, a Tuesday here, giving
// 0100000, and the monthly kind flags none.
TEST_F(RepeatSettingTest, ChangingTheKindPresetsItsFields)
{
    // 2013-05-14 is a Tuesday.
    struct Case {
        const char* name;
        std::int32_t code;
        std::string weekdays; // flags Monday..Sunday
        std::int32_t endKind;
        std::int32_t variant;
    };
    const Case cases[] = {
        { "workdays", 12345, "1111100", 0, 0 },
        { "mon wed fri", 135, "1010100", 0, 0 },
        { "tue thu", 24, "0101000", 0, 0 },
        { "weekly", 7, "0100000", 0, 0 },
        { "monthly", 31, "0000000", 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openNewRepeat(c.code);
        auto screen = repeatScreen(*editor);
        ASSERT_TRUE(screen);
        std::string flags;
        // Builds the same seven-character string as the table, index 0 for Monday, so a failure
        // shows the whole week at once.
        for (int i = 0; i < 7; ++i)
            flags += screen->getWeekdayIdx(i) ? '1' : '0';
        EXPECT_EQ(flags, c.weekdays);
        EXPECT_EQ(screen->freqFld()->text(), "1");
        EXPECT_EQ(screen->endTimeType(), c.endKind);
        EXPECT_EQ(screen->monthRepeatType(), c.variant);
        // The rule is cancelled before the editor under it, with time for each to leave, so that
        // the next kind starts from a new editor.
        screen->cancel();
        settle();
        editor->cancel();
        settle();
    }
}

// Changing the kind presets the end but must not reset a frequency already typed in. The end lands
// 86400 seconds after the start, which is one day.
TEST_F(RepeatSettingTest, StageKeepsTheFrequencyAndEndsOneDayLater)
{
    auto editor = openNewRepeat(Schedule::kRepeatDaily);
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    screen->freqFld()->setText("3");
    // setRepeatType() is followed by repeatTypeChanged(), the call that applies the presets of the
    // new kind. Both are needed here because no list is involved.
    screen->setRepeatType(Schedule::kRepeatSpan);
    screen->repeatTypeChanged();
    EXPECT_EQ(screen->freqFld()->text(), "3");
    EXPECT_EQ(screen->endTime().timeIntervalSinceDate(screen->startTime()), 86400);
}

// The span begins as 14 May 18:40 to 15 May 18:40. Moving the start to 20 May 09:15 passes that
// end, so the end moves to one day after the new start: 21 May 09:15, or 21 May at midnight when
// all-day. A start of 15 May 08:00 is still before the end, which then stays.
TEST_F(RepeatSettingTest, StageStartPastItsEndMovesTheEnd)
{
    struct Case {
        const char* name;
        bool allDay;
        NSDate newStart;
        NSDate expectedEnd;
    };
    const Case cases[] = {
        { "timed", false, localTime(2013, 5, 20, 9, 15), localTime(2013, 5, 21, 9, 15) },
        { "all day", true, localTime(2013, 5, 20, 9, 15), localTime(2013, 5, 21) },
        { "before the end stays", false, localTime(2013, 5, 15, 8, 0), localTime(2013, 5, 15, 18, 40) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen is used without an editor, since only its two dates matter. The start is set
        // before repeatTypeChanged(), which derives the first end from it.
        RepeatSettingViewController screen;
        screen.setRepeatType(Schedule::kRepeatSpan);
        screen.setStartTime(localTime(2013, 5, 14, 18, 40));
        screen.repeatTypeChanged();
        screen.confirmStartTime(c.newStart, c.allDay);
        EXPECT_EQ(screen.endTime().timeIntervalSince1970(), c.expectedEnd.timeIntervalSince1970());
        // Only the end is cut to midnight for an all-day span; the start keeps its 09:15.
        EXPECT_EQ(screen.startTime().timeIntervalSince1970(), c.newStart.timeIntervalSince1970());
    }
}

// Two rules are checked. A timed span compares exact times, so 18:00 is refused against a start of
// 18:40 on the same day. A stop date compares days only. A refused end raises an alert and leaves
// the old end in place.
TEST_F(RepeatSettingTest, EndsBeforeTheStartAreRefused)
{
    auto editor = openNewRepeat(Schedule::kRepeatSpan);
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    const NSDate end = screen->endTime();
    EXPECT_FALSE(screen->confirmStageEndTime(localTime(2013, 5, 14, 18, 0), false));
    ASSERT_TRUE(screen->shownAlert());
    EXPECT_EQ(screen->shownAlert()->message(), L("End time cant earlier than start time"));
    // The alert is closed each time, so that the next one found must come from the next refusal.
    screen->shownAlert()->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(screen->endTime().timeIntervalSince1970(), end.timeIntervalSince1970());
    // The same day counts as not earlier when all-day.
    EXPECT_TRUE(screen->confirmStageEndTime(localTime(2013, 5, 14, 8, 0), true));

    // A stop date before the start's day would store a rule that never shows.
    screen->setRepeatType(Schedule::kRepeatDaily);
    screen->repeatTypeChanged();
    screen->endTimeCheckBtnTapped(103);
    const NSDate stop = screen->endTime();
    // 23:00 on 13 May is less than a day before the start, but it falls on an earlier day, and
    // that is what counts.
    screen->confirmEndTime(localTime(2013, 5, 13, 23, 0));
    ASSERT_TRUE(screen->shownAlert());
    EXPECT_EQ(screen->shownAlert()->message(), L("End time cant earlier than start time"));
    screen->shownAlert()->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(screen->endTime().timeIntervalSince1970(), stop.timeIntervalSince1970());
    // Midnight of 14 May is earlier than the 18:40 start, yet it is accepted because it falls on
    // the start's own day.
    screen->confirmEndTime(localTime(2013, 5, 14, 0, 0));
    EXPECT_EQ(screen->endTime().timeIntervalSince1970(), localTime(2013, 5, 14).timeIntervalSince1970());
}

// The check buttons are known by tag: 103 chooses the end by date and gives type 2, 102 the end by
// count and gives type 1. Each fills in a value of its own, so a kind just chosen is not left
// blank.
TEST_F(RepeatSettingTest, EndKindsPresetTheirValues)
{
    RepeatSettingViewController screen;
    screen.setStartTime(localTime(2013, 5, 14, 18, 40));
    screen.setRepeatType(Schedule::kRepeatWeekly);
    screen.repeatTypeChanged();
    screen.freqFld()->setText("2");
    screen.endTimeCheckBtnTapped(103);
    EXPECT_EQ(screen.endTimeType(), 2);
    // The preset grows with the frequency: 432000 seconds are five days, and with every 2 weeks
    // the end lies ten days after the start.
    EXPECT_EQ(screen.endTime().timeIntervalSinceDate(screen.startTime()), 2 * 432000);
    screen.endTimeCheckBtnTapped(102);
    EXPECT_EQ(screen.endTimeType(), 1);
    EXPECT_EQ(screen.countFld()->text(), "5");
    EXPECT_FALSE(screen.countFld()->text().empty());
}

// Whatever was chosen before, one tap on the box must select the end by date, fill in its date and
// open the picker on that date. The three cases start from no end, from a count and from a date.
TEST_F(RepeatSettingTest, ATapOnTheAtDateBoxChoosesTheEndByDateAndOffersItsDate)
{
    // The box beside "At" answers a tap whether its kind is chosen or not,
    // as the user taps it in the window.
    struct Case {
        const char* name;
        std::int32_t kindBefore; // the check button tapped first; 0 for none
    };
    const Case cases[] = {
        { "never chosen: the box is empty", 101 },
        { "a count chosen", 102 },
        { "the date already chosen", 103 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openNewRepeat(Schedule::kRepeatDaily);
        auto screen = repeatScreen(*editor);
        ASSERT_TRUE(screen);
        host().tap(*screen->endTimeCheckBtn(c.kindBefore));
        settle();
        // The box shows a date only while the end goes by date, so it is empty for 101 and 102 and
        // filled for 103.
        const bool wasEmpty = screen->endTimeBtn()->titleForState(UIControlStateNormal).empty();
        EXPECT_EQ(wasEmpty, c.kindBefore != 103);
        host().tap(*screen->endTimeBtn());
        settle();
        // When 103 was chosen already, the second choice must neither switch the kind off nor push
        // the date five days further.
        EXPECT_EQ(screen->endTimeType(), 2);
        EXPECT_EQ(screen->endTimeCheckBtn(103)->imageForState(UIControlStateNormal), SkinManager::checkedboxBtnImage());
        // The same date as the check button presets: five days on.
        EXPECT_EQ(screen->endTime().timeIntervalSinceDate(screen->startTime()), 432000);
        EXPECT_EQ(screen->endTimeBtn()->titleForState(UIControlStateNormal), fullStyleDate(screen->endTime()));
        auto picker = screen->timePicker();
        ASSERT_TRUE(picker);
        // The picker has to open as a stop-date picker. With isStarTime set, it would hand its
        // date over as a new start.
        EXPECT_FALSE(picker->isStarTime);
        EXPECT_TRUE(HeadlessHost::isVisible(*picker->view()));
        EXPECT_EQ(picker->solarPicker()->date().timeIntervalSince1970(), screen->endTime().timeIntervalSince1970());
        // Closes the picker, then the rule, then the editor, each after the one above it has gone.
        picker->cancel();
        settle();
        screen->cancel();
        settle();
        editor->cancel();
        settle();
    }
}

// The expected text is put together as rule, then time, then start date. For the workday kind it
// is the "Every workday" text, " 18:40" and the phrase with 2013-05-14. The time stands between
// the two, separate from the rule's own words.
TEST_F(RepeatSettingTest, TheSummaryNamesWhatTheRuleDoesWithTheTimeApart)
{
    // 2013-05-14 18:40 is a Tuesday.
    const std::string from = formatString(L("From %@ begin"), "2013-05-14");
    struct Case {
        const char* name;
        std::int32_t code;
        std::string expected;
    };
    const Case cases[] = {
        { "daily names no weekday", Schedule::kRepeatDaily, formatString(L("Every %@ day repeat"), "1") + " 18:40" + from },
        { "weekly", Schedule::kRepeatWeekly, formatString(L("Every %@ week repeat"), "1") + " 18:40" + from },
        { "workdays", Schedule::kRepeatWorkdays, L("Every workday") + " 18:40" + from },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openNewRepeat(c.code);
        auto screen = repeatScreen(*editor);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->summaryLbl()->text(), c.expected);
        // The weekday of the start must not slip in either, not even for the weekly rule, which
        // does flag Tuesday.
        EXPECT_EQ(screen->summaryLbl()->text().find(ChineseWeekdayStr(localTime(2013, 5, 14))), std::string::npos);
        screen->cancel();
        settle();
        editor->cancel();
        settle();
    }
}

// Both numbers have to lie within 1 to 999. The cases stand on the edges: 0 and 1000 are refused,
// 999 is accepted for both at once, and text that is not a number gets the same message as a
// number out of range.
TEST_F(RepeatSettingTest, ConfirmValidatesFrequencyAndCount)
{
    struct Case {
        const char* name;
        std::int32_t code;
        std::string freq;
        // The end type as the screen keeps it: 0 for no end, 1 for a count, and -1 for a span,
        // which has neither a count nor a stop to edit.
        std::int32_t endKind;
        std::string count;
        std::string message; // empty when accepted
    };
    const Case cases[] = {
        { "stage freq 0", -1, "0", -1, "", "Repeat frequency must be a number and between 1-999" },
        { "workdays freq 0", 12345, "0", 0, "", "Repeat frequency must be a number and between 1-999" },
        { "text freq", 1, "abc", 0, "", "Repeat frequency must be a number and between 1-999" },
        { "count 1000", 1, "1", 1, "1000", "Repeat count must be a number and between 1-999" },
        { "count 999", 1, "999", 1, "999", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openNewRepeat(c.code);
        auto screen = repeatScreen(*editor);
        ASSERT_TRUE(screen);
        screen->freqFld()->setText(c.freq);
        // The end type is set before the count, so the text from the table is what stands in the
        // field when confirm() reads it.
        screen->setEndTimeType(c.endKind);
        screen->countFld()->setText(c.count);
        // confirm() returns true only when the rule was taken, so an empty expected message and
        // success go together.
        EXPECT_EQ(screen->confirm(), c.message.empty());
        settle();
        if (c.message.empty()) {
            EXPECT_EQ(editor->navigationController()->topViewController().get(), editor.get());
            EXPECT_EQ(editor->schedule()->repeatCount, 999);
        } else {
            ASSERT_TRUE(screen->shownAlert());
            EXPECT_EQ(screen->shownAlert()->message(), L(c.message));
            screen->shownAlert()->dismissWithClickedButtonIndex(0, false);
            // A refusal keeps the user on the same screen and leaves the schedule without a rule.
            // After an accepted rule the screen has already gone, so it is cancelled only in this
            // branch.
            EXPECT_EQ(repeatScreen(*editor), screen);
            EXPECT_EQ(editor->schedule()->repeatType, 0);
            screen->cancel();
        }
        settle();
        editor->cancel();
        settle();
    }
}

// Runs a rule from the choice of its kind to the stored schedule, one case per way a field is
// derived. The schedule is given a calendar type, a count and a stop time beforehand, so the
// checks can tell a field that was written from one that was left alone.
TEST_F(RepeatSettingTest, TakeOverWritesTheRule)
{
    struct Case {
        const char* name;
        NSDate start;
        std::int32_t code;
        // Changes the screen before confirm(). It may be left empty, as in the yearly and lunar
        // cases, and the loop checks for that, since calling an empty std::function throws.
        std::function<void(RepeatSettingViewController&)> shape;
        std::function<void(const Schedule&)> check;
    };
    const Case cases[] = {
        { "monthly variant -1 by weekday", localTime(2013, 5, 14, 18, 40), 31,
            [](RepeatSettingViewController& s) {
                // Variant -1 repeats by weekday instead of by day of the month, so the summary
                // must not speak of day 14.
                s.setMonthRepeatType(-1);
                EXPECT_EQ(s.summaryText().find(formatString(L("Day ordinal %d"), 14)), std::string::npos);
            },
            [](const Schedule& s) {
                // 14 May 2013 is the second Tuesday of its month, after the 7th, hence "2TUE". The
                // day of the month stays empty, because the two forms exclude each other.
                EXPECT_EQ(s.repeatDay.value_or(""), "2TUE");
                EXPECT_FALSE(s.repeatMonthDay);
            } },
        { "yearly 14 February", localTime(2013, 2, 14, 9, 0), 365, {},
            [](const Schedule& s) {
                // The stored month counts from zero, so February is "1", while the day counts from
                // one and stays "14".
                EXPECT_EQ(s.repeatMonth.value_or(""), "1");
                EXPECT_EQ(s.repeatMonthDay.value_or(""), "14");
                // The schedule was set to "L" beforehand, so "S" here proves that a solar rule
                // writes its own calendar type.
                EXPECT_EQ(s.calendarType.value_or(""), "S");
            } },
        { "lunar monthly in a leap month", localTime(2012, 5, 21, 9, 0), 29, {},
            [](const Schedule& s) {
                // 21 May 2012 is the first day of the leap fourth month. The rule stores only the
                // lunar day, so it is the same "1" as for a regular month.
                EXPECT_EQ(s.repeatMonthDay.value_or(""), "1");
                EXPECT_EQ(s.calendarType.value_or(""), "L");
            } },
        { "stop date stores 23:59:59", localTime(2013, 5, 14, 18, 40), 1,
            [](RepeatSettingViewController& s) {
                s.endTimeCheckBtnTapped(103);
                // The time of day picked for a stop does not matter. 18:40 becomes 23:59:59, so an
                // occurrence at any time on the last day still counts.
                s.confirmEndTime(localTime(2013, 5, 20, 18, 40));
            },
            [](const Schedule& s) {
                ASSERT_TRUE(s.repeatStopTime);
                EXPECT_EQ(s.repeatStopTime->timeIntervalSince1970(), localTime(2013, 5, 20, 23, 59, 59).timeIntervalSince1970());
                // The count was 7 before. A rule that ends by date clears it, so the two ends do
                // not both apply.
                EXPECT_EQ(s.repeatCount, 0);
            } },
        // Beijing kept summer time in 1988: 17 April had 23 hours.
        { "a stop on a day of 23 hours stores 23:59:59 of it", localTime(1988, 4, 12, 18, 40), 1,
            [](RepeatSettingViewController& s) {
                s.endTimeCheckBtnTapped(103);
                s.confirmEndTime(localTime(1988, 4, 17, 18, 40));
            },
            [](const Schedule& s) {
                ASSERT_TRUE(s.repeatStopTime);
                // Adding 86399 seconds to midnight would be wrong on this day. It is an hour
                // short, so the sum would land at 00:59:59 on 18 April; the end has to be found
                // through the calendar.
                EXPECT_EQ(s.repeatStopTime->timeIntervalSince1970(), localTime(1988, 4, 17, 23, 59, 59).timeIntervalSince1970());
                EXPECT_EQ(fullStyleDate(*s.repeatStopTime), "1988-04-17");
            } },
        { "kind -1 keeps count and stop", localTime(2013, 5, 14, 18, 40), -1,
            [](RepeatSettingViewController& s) { s.setEndTimeType(-1); },
            [](const Schedule& s) {
                // With end type -1, confirming does not touch the count or the stop: both still
                // hold the 7 and the 1234 set before the screen was opened. Only the duration is
                // written, one day long.
                EXPECT_EQ(s.repeatCount, 7);
                ASSERT_TRUE(s.repeatStopTime);
                EXPECT_EQ(s.repeatStopTime->timeIntervalSince1970(), 1234);
                EXPECT_EQ(s.duration, 86400);
            } },
        { "weekly every 2 weeks stays 7", localTime(2013, 5, 13, 9, 0), 7,
            [](RepeatSettingViewController& s) {
                // Flags Monday to Friday. With frequency 1 this would be stored as the workday
                // kind; every 2 weeks it has to stay weekly, since the workday code would lose the
                // interval.
                for (int i = 0; i < 5; ++i)
                    s.setWeekdayIdx(true, i);
                s.freqFld()->setText("2");
            },
            [](const Schedule& s) {
                EXPECT_EQ(s.repeatType, 7);
                EXPECT_EQ(s.repeatDay.value_or(""), "MON:TUE:WED:THU:FRI");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openNew(c.start);
        // These three are set before setRepeatWithDate(), so the repeat screen starts from a
        // schedule that already carries them.
        editor->schedule()->calendarType = "L";
        editor->schedule()->repeatCount = 7;
        editor->schedule()->repeatStopTime = NSDate::dateWithTimeIntervalSince1970(1234);
        editor->setRepeatWithDate(c.start, false);
        settle();
        auto list = topScreen<RepeatTypeListViewController>(*editor);
        ASSERT_TRUE(list);
        // A code's place in kCodes is also its row in the list, so the loop finds the row and
        // selects it through the table's handler, without scrolling to it.
        for (std::size_t row = 0; row < RepeatSettingViewController::kCodes.size(); ++row) {
            if (RepeatSettingViewController::kCodes[row] == c.code)
                list->tableViewDidSelectRowAtIndexPath(*list->navTableVw(), NSIndexPath::indexPathForRow(int(row), 0));
        }
        settle();
        auto screen = repeatScreen(*editor);
        ASSERT_TRUE(screen);
        if (c.shape)
            c.shape(*screen);
        // Must succeed, or the check below would look at a schedule that was never written.
        ASSERT_TRUE(screen->confirm());
        settle();
        c.check(*editor->schedule());
        editor->cancel();
        settle();
    }
}

// A weekly rule on exactly Monday to Friday with frequency 1 is the same as the workday kind, and
// it is stored as that kind. Opened again, it must read as "Every workday" and not as a weekly
// rule.
TEST_F(RepeatSettingTest, WorkdaysEveryWeekReopenAsEveryWorkday)
{
    auto editor = openNewRepeat(Schedule::kRepeatWeekly);
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    // Sets the five workdays and also clears Saturday and Sunday, so the result does not depend on
    // the day preset from the start.
    for (int i = 0; i < 7; ++i)
        screen->setWeekdayIdx(i < 5, i);
    ASSERT_TRUE(screen->confirm());
    settle();
    EXPECT_EQ(editor->schedule()->repeatType, Schedule::kRepeatWorkdays);
    // For a schedule with a rule, setTime() leads to the repeat screen and not to the date picker.
    editor->setTime();
    settle();
    auto reopened = repeatScreen(*editor);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->repeatType(), Schedule::kRepeatWorkdays);
    EXPECT_EQ(reopened->typeBtn()->titleForState(UIControlStateNormal), L("Every workday"));
}

// Button tags run from 1 to 7 and flag indexes from 0 to 6, so button 4 belongs to flag 3,
// Thursday. The picker opens with the rule's own day, Tuesday, which is flag 1.
TEST_F(RepeatSettingTest, WeekdayPickerFlagsDaysAndRefusesNone)
{
    auto editor = openNewRepeat(Schedule::kRepeatWeekly);
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    auto picker = openWeekdayPicker(*screen);
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->getWeekdayIdx(1));
    // Twice leaves the flag as it was.
    host().tap(*picker->weekdayBtn(4));
    host().tap(*picker->weekdayBtn(4));
    EXPECT_FALSE(picker->getWeekdayIdx(3));
    // None flagged: the alert, the picker stays.
    host().tap(*picker->weekdayBtn(2));
    // Tuesday was the only flagged day and has just been tapped off, so finishing now would give a
    // rule without a day.
    host().tap(*picker->finishBtn());
    ASSERT_TRUE(picker->shownAlert());
    EXPECT_EQ(picker->shownAlert()->message(), L("Every day repeat must select one day at least"));
    picker->shownAlert()->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(screen->weekdayPicker(), picker);
    // Monday and Friday. They become flags 0 and 4, and the weekday button then reads "一,五".
    host().tap(*picker->weekdayBtn(1));
    host().tap(*picker->weekdayBtn(5));
    host().tap(*picker->finishBtn());
    // The flags reach the rule as soon as the finish button is tapped. Only the picker's slide-out
    // takes time, which is why the clock moves just before the last check.
    EXPECT_TRUE(screen->getWeekdayIdx(0));
    EXPECT_TRUE(screen->getWeekdayIdx(4));
    EXPECT_FALSE(screen->getWeekdayIdx(1));
    EXPECT_EQ(screen->weekdayBtn()->titleForState(UIControlStateNormal), "一,五");
    host().advanceClock(0.5);
    EXPECT_FALSE(screen->weekdayPicker());
}

// Every day, flagged or not, and the finish button read on the panel in
// each skin, and each day flips as it is tapped.
TEST_F(RepeatSettingTest, WeekdayPickerShowsEveryDayAndTheFinishButtonInEachSkin)
{
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        app().setSkinIndex(skin.skin);
        auto editor = openNewRepeat(Schedule::kRepeatWeekly);
        auto screen = repeatScreen(*editor);
        ASSERT_TRUE(screen);
        auto picker = openWeekdayPicker(*screen);
        ASSERT_TRUE(picker);
        // Called twice, before and after the days are flipped, so each day is measured both
        // flagged and unflagged.
        auto expectAllReadable = [&] {
            for (int tag = 1; tag <= 7; ++tag) {
                const auto contrast = test::drawnTextContrast(host(), *picker->weekdayBtn(tag));
                EXPECT_GE(contrast.ratio, 4.5)
                    << "day " << tag << " flagged " << picker->getWeekdayIdx(tag - 1) << ": " << contrast.describe();
            }
            const auto finish = test::drawnTextContrast(host(), *picker->finishBtn());
            EXPECT_GE(finish.ratio, 4.5) << "finish: " << finish.describe();
        };
        expectAllReadable();
        test::writeScreenshot(host(), std::string("weekday_picker_flags_") + skin.name + ".png");
        // Only Tuesday is flagged at first. After this loop the other six are flagged instead, so
        // at least one day is left and the finish button is not refused.
        for (int tag = 1; tag <= 7; ++tag) {
            const bool before = picker->getWeekdayIdx(tag - 1);
            host().tap(*picker->weekdayBtn(tag));
            EXPECT_NE(picker->getWeekdayIdx(tag - 1), before) << "day " << tag;
        }
        settle();
        expectAllReadable();
        host().tap(*picker->finishBtn());
        host().advanceClock(0.5);
        EXPECT_FALSE(screen->weekdayPicker()) << "the finish button closes the picker";
        editor->cancel();
        settle();
    }
}

// The picker works on its own set of flags and hands them over only through the finish button.
// Sunday is flagged in the picker, and after a tap on the mask the rule must not know of it.
TEST_F(RepeatSettingTest, MaskTapLeavesTheWeekdayPickerWithoutAChange)
{
    auto editor = openNewRepeat(Schedule::kRepeatWeekly);
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    screen->weekdayTimeBtnTapped();
    auto picker = screen->weekdayPicker();
    ASSERT_TRUE(picker);
    picker->setWeekdayIdx(true, 6);
    picker->maskBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    host().advanceClock(0.5);
    EXPECT_FALSE(screen->weekdayPicker());
    EXPECT_FALSE(screen->getWeekdayIdx(6));
}

// While the count field has the keyboard, the table gives up 216 points of its height and scrolls
// to offset 256, so the field stays in sight. Giving the keyboard up must restore both the frame
// and the offset.
TEST_F(RepeatSettingTest, CountFieldKeyboardScrollsTheTable)
{
    auto editor = openNewRepeat(Schedule::kRepeatMonthly);
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    // The end by count is chosen first, which makes the count field the one in use, and the reload
    // shows it in its row before the tap.
    screen->endTimeCheckBtnTapped(102);
    auto table = screen->navTableVw();
    table->reloadData();
    settle();
    host().tap(*screen->countFld());
    settle();
    EXPECT_TRUE(screen->countFld()->isFirstResponder());
    EXPECT_EQ(table->contentOffset().y, 256);
    EXPECT_EQ(table->frame().size.height, RepeatSettingViewController::kTableFrame.size.height - 216);
    screen->countFld()->resignFirstResponder();
    settle();
    EXPECT_EQ(table->frame(), RepeatSettingViewController::kTableFrame);
    EXPECT_EQ(table->contentOffset().y, 0);
}

// A refused stop date must not close the picker. 1 May is before the start of 14 May, so the alert
// comes and the picker stays for another try; 1 June is accepted and the picker slides out.
TEST_F(RepeatSettingTest, EndDatePickerStaysOnAnEarlierDay)
{
    auto editor = openNewRepeat(Schedule::kRepeatDaily);
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    screen->endTimeCheckBtnTapped(103);
    screen->endTimeBtnTapped();
    auto picker = screen->timePicker();
    ASSERT_TRUE(picker);
    picker->solarPicker()->setDate(localTime(2013, 5, 1));
    screen->confirmEndTimePicker();
    ASSERT_TRUE(screen->shownAlert());
    screen->shownAlert()->dismissWithClickedButtonIndex(0, false);
    // Half a second is enough for a slide-out. The picker still being there shows that none was
    // started, not just that it was unfinished.
    host().advanceClock(0.5);
    EXPECT_EQ(screen->timePicker(), picker);
    picker->solarPicker()->setDate(localTime(2013, 6, 1));
    screen->confirmEndTimePicker();
    host().advanceClock(0.5);
    EXPECT_FALSE(screen->timePicker());
    EXPECT_EQ(screen->endTime().timeIntervalSince1970(), localTime(2013, 6, 1).timeIntervalSince1970());
}

// Lunar kinds open the picker on lunar wheels, already turned to the lunar date of the start. Rows
// count from zero, so month row 3 is the fourth month and day row 4 the fifth day.
TEST_F(RepeatSettingTest, LunarStartIsChosenOnLunarWheels)
{
    // 2013-05-14 is the fifth of the fourth lunar month; the fifteenth of
    // that month is 2013-05-24.
    struct Case {
        const char* name;
        std::int32_t code;
    };
    for (const Case& c : { Case { "lunar monthly", Schedule::kRepeatLunarMonthly },
             Case { "lunar yearly", Schedule::kRepeatLunarYearly } }) {
        SCOPED_TRACE(c.name);
        auto editor = openNewRepeat(c.code);
        auto screen = repeatScreen(*editor);
        ASSERT_TRUE(screen);
        screen->startTimeBtnTapped();
        auto picker = screen->timePicker();
        ASSERT_TRUE(picker);
        EXPECT_FALSE(picker->isSolar);
        auto wheels = picker->lunarPicker();
        EXPECT_EQ(wheels->selectedRowInComponent(1), 3);
        EXPECT_EQ(wheels->selectedRowInComponent(2), 4);
        // Day row 14 is the fifteenth, ten days after the fifth. The start therefore moves from 14
        // to 24 May and keeps its 18:40.
        wheels->selectRow(14, 2, false);
        picker->confirm();
        settle();
        EXPECT_EQ(screen->startTime().timeIntervalSince1970(), localTime(2013, 5, 24, 18, 40).timeIntervalSince1970());
        EXPECT_NE(screen->summaryText().find("十五"), std::string::npos) << screen->summaryText();
        editor->cancel();
        settle();
    }
}

// Checks that no button text is cut and that the end date button neither runs into the label
// before it nor leaves the screen on the right.
TEST_F(RepeatSettingTest, RowTextsFitTheirFramesInChinese)
{
    auto editor = openNewRepeat(31);
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    // The end date button has a title only once the end goes by date, and an empty title would fit
    // any frame.
    screen->endTimeCheckBtnTapped(103);
    screen->navTableVw()->reloadData();
    settle();
    struct Case {
        const char* name;
        std::shared_ptr<UIButton> button;
    };
    const Case cases[] = {
        { "type", screen->typeBtn() },
        { "start date", screen->startTimeBtn() },
        { "end date", screen->endTimeBtn() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.button->layoutIfNeeded();
        auto title = c.button->titleLabel();
        ASSERT_FALSE(title->text().empty());
        // The width the title needs for its text, measured with no limit given, must not be more
        // than the width it got.
        EXPECT_GE(title->frame().size.width, title->sizeThatFits(CGSizeZero).width);
        EXPECT_EQ(c.button->layer().borderWidth(), 1);
    }
    // The end date button sits clear of the "At" label before it.
    const CGFloat atRight = 130 + sizeWithFont(L("At"), *UIFont::boldSystemFontOfSize(16)).width;
    // The "At" label is taken to begin at x 130, so its right edge is 130 plus the width of its
    // bold text.
    EXPECT_GE(screen->endTimeBtn()->frame().origin.x, atRight);
    EXPECT_LE(CGRectGetMaxX(screen->endTimeBtn()->frame()), 320);
}

// Style 1 changes the background, the header's pictures and the place of the back button. Each
// check compares a yes or no with friendLook, so for style 2 the same lines demand that none of
// these changes appear.
TEST_F(RepeatSettingTest, FriendStyleRecoloursTheHeader)
{
    struct Case {
        const char* name;
        std::int32_t style;
        bool friendLook;
    };
    const Case cases[] = { { "friend", 1, true }, { "other styles change nothing", 2, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<RepeatSettingViewController>();
        screen->setNav_Header_Type(c.style);
        // Reads as "friend style implies a loaded view": setting style 1 loads the view at once.
        // Nothing is asked of style 2, whose view is loaded by the next line.
        ASSERT_TRUE(screen->isViewLoaded() || !c.friendLook);
        screen->view();
        auto header = screen->headerVw();
        ASSERT_TRUE(header);
        header->layoutIfNeeded();
        const auto friendBlue = UIColor::colorWithRed(139 / 255.0, 173 / 255.0, 198 / 255.0, 1);
        EXPECT_EQ(screen->view()->backgroundColor()->isEqual(*friendBlue), c.friendLook);
        for (auto state : { UIControlStateNormal, UIControlStateHighlighted }) {
            EXPECT_EQ(header->confirmBtn()->imageForState(state) == UIImage::imageNamed("friend_nav_confirm_btn.png"),
                c.friendLook);
            EXPECT_EQ(header->backBtn()->imageForState(state) == UIImage::imageNamed("friend_nav_cancel_btn.png"),
                c.friendLook);
        }
        EXPECT_EQ(header->backBtn()->frame().origin.x == 10, c.friendLook);
    }
}

// Writes each listed state of the repeat screens in each skin, under the case's file name followed
// by the skin's. It fails only when no file comes out.
TEST_F(RepeatSettingTest, WritesPicturesOfTheRepeatScreens)
{
    for (const auto& skin : test::kAllSkins) {
        app().setSkinIndex(skin.skin);
        struct Case {
            std::string file;
            std::int32_t code;
            // Brings the opened rule into the state to be pictured. It gets the editor too,
            // because the calendar list is pushed on the editor's navigation controller.
            std::function<void(AddViewController&, RepeatSettingViewController&)> show;
        };
        const std::vector<Case> cases {
            { "repeat_7", 7, [](AddViewController&, RepeatSettingViewController&) { } },
            { "repeat_31", 31, [](AddViewController&, RepeatSettingViewController& s) { s.endTimeCheckBtnTapped(102); } },
            { "repeat_stage", -1, [](AddViewController&, RepeatSettingViewController&) { } },
            { "repeat_types", 1, [](AddViewController&, RepeatSettingViewController& s) { s.showRepeatTypeView(false); } },
            { "weekday_picker", 7, [](AddViewController&, RepeatSettingViewController& s) { s.weekdayTimeBtnTapped(); } },
            { "calendar_choice", 1, [](AddViewController& e, RepeatSettingViewController&) {
                 auto choice = std::make_shared<CalendarSelectViewController>();
                 choice->setSelectedCalId(e.calId());
                 e.navigationController()->pushViewController(choice, false);
             } },
            { "alarm_choice", 1, [](AddViewController&, RepeatSettingViewController& s) {
                 // Flagged before the alarm list is opened from row 4, so the picture shows a list
                 // with a choice in it.
                 s.setAlarmIdx(true, 3);
                 s.tableViewDidSelectRowAtIndexPath(*s.navTableVw(), NSIndexPath::indexPathForRow(4, 0));
             } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + "_" + skin.name);
            auto editor = openNewRepeat(c.code);
            auto screen = repeatScreen(*editor);
            ASSERT_TRUE(screen);
            screen->navTableVw()->reloadData();
            c.show(*editor, *screen);
            // A full second, so that pushes and slide-ins are over and the picture is not taken
            // halfway.
            host().advanceClock(1);
            auto path = test::writeScreenshot(host(), c.file + "_" + skin.name + ".png");
            EXPECT_FALSE(path.empty());
            editor->cancel();
            settle();
        }
    }
}

}
}
