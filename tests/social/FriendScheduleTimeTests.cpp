/*
 * Checks how the friend editor sets a schedule's time and repeat rule and how it words them in its
 * two labels. Control goes from the editor to the repeat screen or the date panel and back:
 * confirming there writes the values into the editor's schedule and refreshes the labels. For a
 * new schedule nothing reaches the delegate at that point, while a stored one is saved at once by
 * the repeat screen. The date panel only marks the editor as changed. The last part checks the
 * rule comparison without an editor.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "editor/CommonDatePickerView.h"
#include "editor/RepeatSettingViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITableView.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"
#include "tests/social/FriendEditorTestSupport.h"
#include "tests/support/HangGuard.h"
#include "tests/support/RepeatTypeList.h"
#include "tests/support/ScreenStack.h"
#include "tests/support/Screenshots.h"

#include <functional>
#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::localTime;
using test::topScreen;

// Adds the way to the repeat screen to the editor fixture. Tests that open several editors in a
// loop close each one before the next is opened.
class FriendTimeTest : public test::FriendEditorTest {
protected:
    std::shared_ptr<RepeatSettingViewController> repeatScreen(FriendAddViewController& editor)
    {
        return topScreen<RepeatSettingViewController>(editor);
    }
    // "Repeat settings" of the More sheet on a schedule without repeat:
    // the type list shows first; the kind's row closes it.
    std::shared_ptr<RepeatSettingViewController> chooseRepeat(FriendAddViewController& editor, std::int32_t code)
    {
        host().tap(*editor.moreBtn());
        settle();
        // Helpers that return a value cannot use the fatal assertions of GoogleTest, which need a
        // void function. The failure is recorded here and a null pointer returned, on which the
        // calling tests stop.
        EXPECT_TRUE(editor.shownSheet());
        if (!editor.shownSheet())
            return nullptr;
        host().tap(*editor.shownSheet()->buttons().at(0));
        settle();
        const bool listed = test::chooseRepeatType(editor, code) != nullptr;
        EXPECT_TRUE(listed);
        if (!listed)
            return nullptr;
        // The type list has to be gone before the top screen is looked up, or the lookup would
        // meet the list and not the repeat screen.
        settle();
        return repeatScreen(editor);
    }
    // Dismisses the editor directly, past the Back button and the question it may ask about typed
    // text.
    void close(FriendAddViewController& editor)
    {
        editor.dismissModalViewControllerAnimated(false);
        settle();
    }
};

// The frequency part of the labels for frequencies above 1. For a frequency of 1 the labels expect
// an empty text in its place.
std::string every(int frequency) { return formatString(L("Every %d"), frequency); }

TEST_F(FriendTimeTest, StoredWeeklyRulesOpenAsTheirPresetAndSaveAsWeekly)
{
    struct Case {
        const char* name;
        std::int32_t frequency;
        std::int32_t opensAs;
        std::string dateLbl;
    };
    // A weekly rule on Tuesday and Thursday has a preset of its own, which applies at frequency 1.
    // Every second week it stays a plain weekly rule. Both must be saved as weekly with the same
    // day list, since the preset is a form used inside the editor.
    const Case cases[] = {
        { "Tuesday and Thursday weekly", 1, Schedule::kRepeatTueThu, L("Every Tuesday Thursday") + " 19:30" },
        { "every second week", 2, Schedule::kRepeatWeekly,
            formatString(L("Every %@ week %@"), every(2), L("Tuesday") + " " + L("Thursday")) + " 19:30" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.calls.clear();
        auto schedule = existing();
        schedule->repeatType = Schedule::kRepeatWeekly;
        schedule->repeatFrequency = c.frequency;
        schedule->repeatDay = "TUE:THU";
        auto editor = open(schedule);
        EXPECT_EQ(editor->schedule()->repeatType, c.opensAs);
        // The flags start with Monday, so Tuesday is index 1 and Thursday index 3. The repeat
        // screen uses the same indexes further down.
        EXPECT_EQ(editor->weekdayIdxs(), (time_form::Flags { 0, 1, 0, 1, 0, 0, 0 }));
        EXPECT_EQ(editor->dateLbl()->text(), c.dateLbl);
        // The label shows the schedule's own start, 24 December 2012. That is a Monday, a day the
        // rule does not list, so the label is not moved to the first occurrence.
        EXPECT_EQ(editor->weekLunarLbl()->text(), formatString(L("From %@ begin"), "2012-12-24"));

        // For a schedule that already repeats, the time button leads straight to the repeat
        // screen, without the More sheet and the type list.
        host().tap(*editor->timeSetterBtn());
        settle();
        auto screen = repeatScreen(*editor);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->repeatType(), c.opensAs);
        EXPECT_TRUE(screen->getWeekdayIdx(1) && screen->getWeekdayIdx(3) && !screen->getWeekdayIdx(0));
        EXPECT_EQ(screen->freqFld()->text(), std::to_string(c.frequency));
        ASSERT_TRUE(screen->confirm());
        // The save ends outside this call, so the loop runs until the delegate was told and the
        // editor has closed, with a time limit against hanging. The threads are joined and the
        // loop settled afterwards, so that a second call would show in the count below.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return !delegate.calls.empty() && !isOpen(); }, test::kHangGuard));
        joinTrackedThreads();
        settle();
        ASSERT_EQ(delegate.calls.size(), 1u) << "an existing schedule is saved at once";
        const Schedule& saved = *delegate.calls[0].schedule;
        EXPECT_EQ(saved.repeatType, Schedule::kRepeatWeekly);
        // An unset list turns into an empty text here, so the check fails with a message and an
        // empty optional is not read.
        EXPECT_EQ(saved.repeatDay.value_or(""), "TUE:THU");
        EXPECT_EQ(saved.repeatFrequency, c.frequency);
        EXPECT_FALSE(saved.repeatStopTime) << "no end is no stop time";
    }
}

TEST_F(FriendTimeTest, TheRepeatScreenWritesTheRuleAndTheLabels)
{
    struct Case {
        const char* name;
        NSDate start;
        bool allDay;
        std::int32_t code;
        // May be left empty: the screen is then confirmed with the values it worked out from the
        // start alone.
        std::function<void(RepeatSettingViewController&)> shape;
        std::function<void(const Schedule&)> check;
        std::string dateLbl;
        // An empty text means that this label is not checked in the case.
        std::string weekLunarLbl;
    };
    // All-day spans are measured from date to date. From 14 May 09:00 to 16 May 07:00 is 46 hours,
    // but the duration has to be two full days, 172800 seconds. A timed span takes the exact
    // difference: 10:00 to 11:30 is 5400.
    const Case cases[] = {
        { "Monday to Friday", localTime(2013, 5, 13), true, Schedule::kRepeatWeekly,
            [](RepeatSettingViewController& s) {
                // Saturday and Sunday are cleared as well as the other five set, so the result
                // does not hang on which day was ticked when the screen opened.
                for (int i = 0; i < 7; ++i)
                    s.setWeekdayIdx(i < 5, i);
            },
            [](const Schedule& s) {
                // Exactly Monday to Friday turns the weekly rule into the workday preset. The day
                // list is written out all the same.
                EXPECT_EQ(s.repeatType, Schedule::kRepeatWorkdays);
                EXPECT_EQ(s.repeatDay.value_or(""), "MON:TUE:WED:THU:FRI");
            },
            L("Every workday"), formatString(L("From %@ begin"), "2013-05-13") },
        { "yearly from 1 March", localTime(2013, 3, 1), true, Schedule::kRepeatYearly, {},
            [](const Schedule& s) {
                // Months are stored counting from 0 and days counting from 1, so 1 March is "2"
                // and "1". The label shows the month as 3.
                EXPECT_EQ(s.repeatMonth.value_or(""), "2");
                EXPECT_EQ(s.repeatMonthDay.value_or(""), "1");
                EXPECT_FALSE(s.repeatDay);
                EXPECT_EQ(s.calendarType.value_or(""), "S");
            },
            formatString(L("Every %@ year %d month %d day"), "", 3, 1), "" },
        { "monthly on the second Tuesday", localTime(2013, 5, 14), true, Schedule::kRepeatMonthly,
            [](RepeatSettingViewController& s) { s.setMonthRepeatType(1); },
            [](const Schedule& s) {
                // 14 May 2013 is the second Tuesday of its month, after the 7th, hence "2TUE". The
                // day of the month has to be unset in this form, as the two ways of naming the day
                // exclude each other.
                EXPECT_EQ(s.repeatDay.value_or(""), "2TUE");
                EXPECT_FALSE(s.repeatMonthDay);
            },
            formatString(L("Every %@ month at %d weekday %@"), "", 2, L("Tuesday")), "" },
        { "lunar yearly from the fifteenth of the first month", localTime(2013, 2, 24), true,
            Schedule::kRepeatLunarYearly, {},
            [](const Schedule& s) {
                // The start is turned into its lunar date: 24 February 2013 is the fifteenth of
                // the first month, stored as month "0" and day "15". The calendar type changes to
                // "L" with it.
                EXPECT_EQ(s.calendarType.value_or(""), "L");
                EXPECT_EQ(s.repeatMonth.value_or(""), "0");
                EXPECT_EQ(s.repeatMonthDay.value_or(""), "15");
            },
            formatString(L("Lunar every %@ year %@"), "", "正月十五"), "" },
        { "until a day", localTime(2013, 5, 14), true, Schedule::kRepeatDaily,
            [](RepeatSettingViewController& s) {
                s.setEndTimeType(2);
                s.setEndTime(localTime(2013, 5, 20, 14, 0));
            },
            [](const Schedule& s) {
                // The chosen 14:00 is replaced by the last second of the day, so the stop time
                // covers the whole of 20 May.
                EXPECT_EQ(s.repeatStopTime, localTime(2013, 5, 20, 23, 59, 59));
                EXPECT_EQ(s.repeatCount, 0);
            },
            formatString(L("Every %@ day"), ""),
            formatString(L("From %@ begin"), "2013-05-14") + formatString(L("To %@ end"), "2013-05-20") },
        { "five times", localTime(2013, 5, 14), true, Schedule::kRepeatDaily,
            [](RepeatSettingViewController& s) {
                // End type 1 ends after a number of times and 2 on a day. The count and the
                // frequency are typed as text, and confirming turns them into numbers.
                s.setEndTimeType(1);
                s.countFld()->setText("5");
                s.freqFld()->setText("3");
            },
            [](const Schedule& s) {
                EXPECT_EQ(s.repeatCount, 5);
                EXPECT_EQ(s.repeatFrequency, 3);
                // An end by count leaves no stop time, just as an end by day leaves the count at
                // 0.
                EXPECT_FALSE(s.repeatStopTime);
            },
            formatString(L("Every %@ day"), every(3)),
            formatString(L("From %@ begin"), "2013-05-14") + formatString(L("Occur %d times to end"), 5) },
        { "daily at five past eight", localTime(2013, 5, 14, 8, 5), false, Schedule::kRepeatDaily, {},
            [](const Schedule& s) { EXPECT_FALSE(s.allDayEvent); },
            formatString(L("Every %@ day"), "") + " 08:05", formatString(L("From %@ begin"), "2013-05-14") },
        { "all-day span to the day after next", localTime(2013, 5, 14, 9), true, Schedule::kRepeatSpan,
            [](RepeatSettingViewController& s) { s.setEndTime(localTime(2013, 5, 16, 7)); },
            [](const Schedule& s) { EXPECT_EQ(s.duration, 172800); },
            L("Stage schedule"),
            formatString(L("From %@ begin"), "2013-05-14") + formatString(L("To %@ end"), "2013-05-16") },
        { "timed span 10:00 to 11:30", localTime(2013, 5, 14, 10), false, Schedule::kRepeatSpan,
            [](RepeatSettingViewController& s) { s.setEndTime(localTime(2013, 5, 14, 11, 30)); },
            [](const Schedule& s) { EXPECT_EQ(s.duration, 5400); },
            L("Stage schedule"),
            formatString(L("From %@ begin"), "2013-05-14 10:00") + formatString(L("To %@ end"), "2013-05-14 11:30") },
        // Clocks went forward at 02:00 on 14 April 1991: three calendar days
        // are an hour short of 72, and the span still ends on the 16th.
        { "all-day span over a clock change", localTime(1991, 4, 13, 9), true, Schedule::kRepeatSpan,
            [](RepeatSettingViewController& s) { s.setEndTime(localTime(1991, 4, 16, 9)); },
            [](const Schedule& s) {
                // The 13th to the 16th gives 259200 - 3600 = 255600 seconds, or 71 hours. Counted
                // from 09:00 on the 13th, that reaches 09:00 on the 16th, because the clock jumped
                // ahead by an hour on the way.
                EXPECT_EQ(s.duration, 3 * 86400 - 3600);
                EXPECT_EQ(getDatePart(s.startTime->dateByAddingTimeInterval(s.duration)), localTime(1991, 4, 16));
            },
            L("Stage schedule"),
            formatString(L("From %@ begin"), "1991-04-13") + formatString(L("To %@ end"), "1991-04-16") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = open(nullptr, getDatePart(c.start));
        auto screen = chooseRepeat(*editor, c.code);
        ASSERT_TRUE(screen);
        // The start and the all-day switch are set before the case's own changes, which choose an
        // end or a rule on top of them.
        screen->setStartTime(c.start);
        screen->setIsAllDay(c.allDay);
        if (c.shape)
            c.shape(*screen);
        ASSERT_TRUE(screen->confirm());
        settle();
        // Confirming has to lead back to this same editor, with no repeat screen or type list left
        // above it.
        EXPECT_EQ(topScreen<FriendAddViewController>(*editor), editor);
        const Schedule& s = *editor->schedule();
        EXPECT_EQ(s.startTime, c.start);
        // Among the kinds tried here a span alone carries a duration. The others must leave it at
        // 0, or a length from elsewhere would be saved with the rule.
        if (c.code != Schedule::kRepeatSpan) {
            EXPECT_EQ(s.duration, 0);
        }
        c.check(s);
        EXPECT_EQ(editor->dateLbl()->text(), c.dateLbl);
        if (!c.weekLunarLbl.empty()) {
            EXPECT_EQ(editor->weekLunarLbl()->text(), c.weekLunarLbl);
        }
        EXPECT_TRUE(delegate.calls.empty()) << "a new schedule waits for the confirm button";
        close(*editor);
    }
}

TEST_F(FriendTimeTest, EndingNeverAfterADateDropsTheStopTime)
{
    auto editor = open(nullptr, localTime(2013, 5, 14));
    auto screen = chooseRepeat(*editor, Schedule::kRepeatDaily);
    ASSERT_TRUE(screen);
    screen->setEndTimeType(2);
    screen->setEndTime(localTime(2013, 5, 20));
    ASSERT_TRUE(screen->confirm());
    settle();
    // The first half sets up the state that the second half has to undo, so the test stops if
    // there is no stop time to drop.
    ASSERT_EQ(editor->schedule()->repeatStopTime, localTime(2013, 5, 20, 23, 59, 59));

    host().tap(*editor->timeSetterBtn());
    settle();
    auto reopened = repeatScreen(*editor);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->endTimeType(), 2);
    // The screen opens with the stored end of the day, not with the midnight that was set on it
    // before.
    EXPECT_EQ(reopened->endTime(), localTime(2013, 5, 20, 23, 59, 59));
    reopened->setEndTimeType(0);
    ASSERT_TRUE(reopened->confirm());
    settle();
    // End type 0 means no end. The stop time has to be cleared with it, or the rule would still
    // end on 20 May while the screen says it goes on.
    EXPECT_FALSE(editor->schedule()->repeatStopTime);
    EXPECT_EQ(editor->schedule()->repeatCount, 0);
    // The part of the label that names the end has gone, and just the beginning is left.
    EXPECT_EQ(editor->weekLunarLbl()->text(), formatString(L("From %@ begin"), "2013-05-14"));
}

TEST_F(FriendTimeTest, SchedulesWithoutRepeatShowTheirDay)
{
    // The calendar type decides which date leads. A lunar schedule shows its lunar date in the
    // main label and the solar date under it next to the weekday; a solar schedule has them the
    // other way round.
    struct Case {
        const char* name;
        const char* calendarType;
        bool allDay;
        std::string dateLbl;
        std::string weekLunarLbl;
    };
    // 24 February 2013, a Sunday, is the fifteenth of the first lunar month.
    const Case cases[] = {
        { "lunar all day", "L", true,
            formatString("%@ %d%@ %@ %@", L("Lunar"), 2013, L("Year"), "正月十五", L("All day")),
            L("Sunday") + " 2013-02-24" },
        { "lunar at a time", "L", false, formatString("%@ %d%@ %@ 08:05", L("Lunar"), 2013, L("Year"), "正月十五"),
            L("Sunday") + " 2013-02-24" },
        { "solar all day", "S", true, "2013-02-24 " + L("All day"), L("Sunday") + " 正月十五" },
        { "solar at a time", "S", false, "2013-02-24 08:05", L("Sunday") + " 正月十五" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = existing();
        // The start keeps its 08:05 in the all-day cases too. The label has to show the all-day
        // words there and leave the time out.
        schedule->startTime = localTime(2013, 2, 24, 8, 5);
        schedule->calendarType = c.calendarType;
        schedule->allDayEvent = c.allDay;
        auto editor = open(schedule);
        EXPECT_EQ(editor->dateLbl()->text(), c.dateLbl);
        EXPECT_EQ(editor->weekLunarLbl()->text(), c.weekLunarLbl);
        close(*editor);
    }
}

TEST_F(FriendTimeTest, TheDatePanelSetsTheStartAndHandsTheKeyboardBack)
{
    auto schedule = existing();
    schedule->calendarType = "L";
    schedule->alarmString = { "0" };
    auto editor = open(schedule);
    // The text view takes the keyboard first, so that the test can see it go when the panel opens
    // and come back when it closes.
    host().tap(*editor->mainTextVw());
    ASSERT_TRUE(editor->mainTextVw()->isFirstResponder());
    host().tap(*editor->timeSetterBtn());
    settle();
    // Holding the panel here keeps it alive once the editor has let go of it, so its place in the
    // view tree can still be checked.
    auto panel = editor->commonDatePickerVw();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(editor->mainTextVw()->isFirstResponder());
    EXPECT_FALSE(panel->allDaySwitch()->isOn());
    EXPECT_EQ(panel->datePicker()->date(), localTime(2012, 12, 24, 19, 30));
    // The panel keeps hour and minute beside the picker's date, and both have to agree with the
    // start at 19:30.
    EXPECT_EQ(panel->hour, 19);
    EXPECT_EQ(panel->min, 30);
    EXPECT_TRUE(panel->getAlarmIdx(0));

    panel->datePicker()->setDate(localTime(2013, 1, 2, 7, 45));
    panel->setAlarmIdx(true, 4);
    // Confirming copies the date and the alarm ticks from the panel into the editor and takes the
    // panel down.
    editor->confirmPickerDate();
    settle();
    EXPECT_FALSE(editor->commonDatePickerVw());
    EXPECT_FALSE(panel->superview());
    EXPECT_TRUE(editor->mainTextVw()->isFirstResponder()) << "the keyboard comes back";
    // The schedule opened as a lunar one. Confirming the date panel makes it solar, and the labels
    // then follow the solar form.
    EXPECT_EQ(editor->schedule()->calendarType.value_or(""), "S");
    EXPECT_EQ(editor->sTime(), localTime(2013, 1, 2, 7, 45));
    // The tick that was there stays and the new one joins it: entries 0 and 4.
    EXPECT_EQ(editor->tmpAlarmIdxs(), (time_form::Flags { 1, 0, 0, 0, 1, 0, 0 }));
    EXPECT_EQ(editor->dateLbl()->text(), "2013-01-02 07:45");
    EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
    // A changed schedule has to be saved or given up first, so the delete button goes away and
    // Back turns into Cancel.
    EXPECT_TRUE(editor->delBtn()->isHidden());
    EXPECT_EQ(editor->backBtn()->tag(), 1) << "back in cancel mode";

    // Choosing no repeat in the repeat screen comes back to the panel.
    auto screen = chooseRepeat(*editor, Schedule::kRepeatDaily);
    ASSERT_TRUE(screen);
    // The type button brings the type list up again from inside the repeat screen, and choosing no
    // repeat there closes both.
    host().tap(*screen->typeBtn());
    settle();
    ASSERT_TRUE(test::chooseRepeatType(*editor, Schedule::kRepeatNone));
    settle();
    EXPECT_EQ(topScreen<FriendAddViewController>(*editor), editor);
    EXPECT_EQ(editor->schedule()->repeatType, Schedule::kRepeatNone);
    // The request to show the panel has to be used up by now, as the panel is already on screen.
    EXPECT_FALSE(editor->shouldShowPicker());
    ASSERT_TRUE(editor->commonDatePickerVw());
    // The panel opens at the start confirmed earlier, so the detour through the repeat screen has
    // not lost the day or the time.
    EXPECT_EQ(editor->commonDatePickerVw()->datePicker()->date(), localTime(2013, 1, 2, 7, 45));
}

TEST_F(FriendTimeTest, ARepeatOnAnExistingScheduleWithoutTextIsNotSaved)
{
    auto schedule = existing();
    schedule->repeatType = Schedule::kRepeatDaily;
    auto editor = open(schedule);
    // With the text gone, the save that normally follows a confirmed repeat rule must be refused,
    // with the same message as for the confirm button.
    editor->mainTextVw()->setText("");
    editor->textViewDidChange(*editor->mainTextVw());
    host().tap(*editor->timeSetterBtn());
    settle();
    auto screen = repeatScreen(*editor);
    ASSERT_TRUE(screen);
    // The repeat screen itself accepts the rule and closes. It is the editor that then finds the
    // text empty and shows the alert.
    ASSERT_TRUE(screen->confirm());
    settle();
    ASSERT_TRUE(editor->shownAlert());
    EXPECT_EQ(editor->shownAlert()->message(), L("Please type content"));
    // Threads are joined before the list is checked, so a save that had started in spite of the
    // alert would have reached the delegate by now.
    joinTrackedThreads();
    settle();
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_TRUE(isOpen());
}

// Compares two plain schedules, so no window or editor is needed. The start, the duration and the
// rule fields tried here count as a change, and the title does not.
TEST(FriendRepeatChangeTest, AnyRuleFieldOrItsAbsenceIsAChange)
{
    struct Case {
        const char* name;
        std::function<void(Schedule&)> edit;
        bool changed;
    };
    // An unset field and a set one differ even if the value is "0", as for the month. Dropping the
    // day list is therefore a change as much as replacing "MON:WED" by "TUE".
    const Case cases[] = {
        { "the same rule", [](Schedule&) { }, false },
        { "a later start", [](Schedule& s) { s.startTime = s.startTime->dateByAddingTimeInterval(60); }, true },
        { "another weekday list", [](Schedule& s) { s.repeatDay = "TUE"; }, true },
        { "a day list dropped", [](Schedule& s) { s.repeatDay.reset(); }, true },
        { "a month given", [](Schedule& s) { s.repeatMonth = "0"; }, true },
        { "a count", [](Schedule& s) { s.repeatCount = 3; }, true },
        { "a duration", [](Schedule& s) { s.duration = 3600; }, true },
        { "a frequency", [](Schedule& s) { s.repeatFrequency = 2; }, true },
        { "a stop time", [](Schedule& s) { s.repeatStopTime = localTime(2013, 6, 1, 23, 59, 59); }, true },
        { "the type", [](Schedule& s) { s.repeatType = Schedule::kRepeatDaily; }, true },
        { "the title only", [](Schedule& s) { s.title = "别的"; }, false },
    };
    Schedule stored;
    stored.startTime = localTime(2013, 5, 13, 9);
    stored.repeatType = Schedule::kRepeatWeekly;
    stored.repeatFrequency = 1;
    stored.repeatDay = "MON:WED";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy of the stored rule, so one case's change does not carry
        // over into the next.
        Schedule edited = stored;
        c.edit(edited);
        EXPECT_EQ(time_form::repeatInfoDiffers(edited, stored), c.changed);
    }
}

TEST_F(FriendTimeTest, Pictures)
{
    struct Case {
        int skin;
        std::int32_t code;
        std::string file;
    };
    const Case cases[] = {
        { SkinManager::White, Schedule::kRepeatWeekly, "friend_editor_weekly_white.png" },
        { SkinManager::Pink, Schedule::kRepeatWeekly, "friend_editor_weekly_pink.png" },
        { SkinManager::White, Schedule::kRepeatLunarYearly, "friend_editor_lunar_yearly_white.png" },
        { SkinManager::Pink, Schedule::kRepeatLunarYearly, "friend_editor_lunar_yearly_pink.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        app().setSkinIndex(c.skin);
        auto schedule = existing();
        schedule->startTime = localTime(2013, 2, 24, 8, 5);
        schedule->repeatType = c.code;
        schedule->repeatFrequency = 2;
        // The weekday list belongs to the weekly rule. The lunar yearly cases get an empty text
        // here, which is still a set field.
        schedule->repeatDay = c.code == Schedule::kRepeatWeekly ? "MON:WED:SAT" : "";
        // A count of 5 and a frequency of 2 bring both the number of times and the frequency
        // wording into the pictures.
        schedule->repeatCount = 5;
        schedule->alarmString = { "0" };
        auto editor = open(schedule);
        EXPECT_FALSE(editor->dateLbl()->text().empty());
        // An empty result would mean that no file was written. What the picture shows is not
        // compared with anything here.
        EXPECT_FALSE(test::writeScreenshot(host(), c.file).empty());
        close(*editor);
    }
}

}
}
