/*
 * Drives the birthday detail screen by taps, as a user would, and checks what ends up in the
 * database, the scheduled notifications and the recorded analytics. Opened without a birthday the
 * screen shows the form; opened with one it shows a read-only card, from which the edit button
 * leads to the form. Confirming the form writes through the data manager and closes the screen,
 * unless a missing name, a possible duplicate or a refused write raises an alert first. Tests
 * therefore open the screen, fill in the form, confirm, and then read the birthday back from the
 * store instead of trusting the object in hand. Where a test loops over cases, each pass has to
 * leave the screen closed for the next.
 */
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextView.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"
#include "tests/plugins/BirthdayScreenSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::lunarDay;
using test::solarDay;

// Counts from the given day's start, so the day has to be a midnight: 9 then means 09:00.
NSDate at(NSDate day, int hour)
{
    return day.dateByAddingTimeInterval(hour * 3600.0);
}

class BirthdayEditor : public ::testing::Test, public test::BirthdayScreens {
protected:
    // The date row's picker: boxes as asked, wheels turned to the date, confirmed.
    void pick(bool lunar, bool noYear, int month, int day, int year = 0)
    {
        // The picker exists once the row has been tapped, so it is fetched afterwards.
        tap(*editor->dateRowButton());
        auto picker = editor->shownPicker();
        ASSERT_TRUE(picker);
        // A tap flips a box, so it is tapped just when its state differs from the one asked for;
        // an unconditional tap would undo a box that is already right.
        if (picker->isLunar()->isChecked() != lunar)
            tap(*picker->isLunar());
        if (picker->ignoreYear()->isChecked() != noYear)
            tap(*picker->ignoreYear());
        // Wheels are numbered from the left and the year wheel is there only when the year counts.
        // With a year the columns are year 0, month 1, day 2; without one, month 0 and day 1.
        int column = 0;
        auto turn = [&](int row) {
            picker->pickerVw()->selectRow(row, column, false);
            // Selecting a row in code does not notify the delegate, as in UIKit, so the message a
            // user's turn would cause is sent by hand. Without it the picker would not learn of
            // the new row.
            picker->pickerViewDidSelectRowInComponent(*picker->pickerVw(), row, column);
            ++column;
        };
        // Rows count from zero: the year wheel starts at 1900, so 1990 is row 90, and February is
        // row 1.
        if (!noYear)
            turn(year - 1900);
        turn(month - 1);
        turn(day - 1);
        tap(*picker->confirmButton());
    }
    std::vector<std::int32_t> minutesOf(const Birthday& birthday)
    {
        // Keeps the order of the birthday's alarms, so comparisons with this list also check that
        // order.
        std::vector<std::int32_t> minutes;
        for (const auto& alarm : birthday.alarms)
            minutes.push_back(alarm->beforeMinutes);
        return minutes;
    }
    BirthdayList all() { return manager().listAllBirthdaysOrderByNextBirthday(); }
    std::shared_ptr<UIAlertView> alert()
    {
        // Alerts that are no longer visible are passed over, so a null result means that none is
        // on screen, whatever the view tree still holds.
        for (const auto& shown : w.host().findAll<UIAlertView>()) {
            if (HeadlessHost::isVisible(*shown))
                return shown;
        }
        return nullptr;
    }
};

TEST_F(BirthdayEditor, NewBirthdaysAreStoredWithTheChosenYearRemindersAndNote)
{
    // Lunar 2013 腊月 has 30 days: 腊月三十 is 30 January 2014.
    ASSERT_EQ(LunarCalendar::daysInLunarMonth(2013, 12, false), 30);
    struct Case {
        const char* name;
        bool lunar;
        int month, day;
        bool emptyPanel;
        // The date stored when no year is chosen. It falls in the current year, 2013, if the day
        // exists there; 29 February does not, and is stored in 2000, a leap year. The lunar case
        // uses lunar 2013, whose last day lies in January 2014.
        NSDate born;
        const char* type;
        // Minutes before the birthday: 1440 is one day, 0 the day itself.
        std::vector<std::int32_t> minutes;
        const char* alarmLine;
        const char* dateLine;
    };
    const Case cases[] = {
        { "solar 29 February", false, 2, 29, false, solarDay(2000, 2, 29), "S", { 1440 }, "提前1天", "02月29日" },
        { "solar 5 June", false, 6, 5, false, solarDay(2013, 6, 5), "S", { 1440 }, "提前1天", "06月05日" },
        { "panel confirmed empty", false, 6, 5, true, solarDay(2013, 6, 5), "S", { 0 }, "不提醒", "06月05日" },
        { "lunar 腊月三十", true, 12, 30, false, solarDay(2014, 1, 30), "L", { 1440 }, "提前1天", "腊月三十" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass expects exactly one stored birthday and one notification, so whatever the pass
        // before left has to go.
        ASSERT_TRUE(manager().deleteAllBirthday());
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
        open(nullptr);
        // Equal flags would mean both views shown or both hidden; exactly one of card and form may
        // be visible.
        EXPECT_FALSE(editor->birthdayCard()->isHidden() == editor->tableVw()->isHidden());
        EXPECT_TRUE(editor->birthdayCard()->isHidden());
        typeName("张三");
        pick(c.lunar, true, c.month, c.day);
        EXPECT_EQ(editor->dateLabel()->text(), c.dateLine);
        if (c.emptyPanel) {
            tap(*editor->alarmRowButton());
            // The one-day reminder starts selected, so a tap clears it. Confirming the panel with
            // nothing selected reads as no reminder, yet one alarm of 0 minutes is stored.
            EXPECT_TRUE(editor->alarmBeforeOneDayButton()->isSelected());
            tap(*editor->alarmBeforeOneDayButton());
            tap(*editor->alarmSelectionConfirmButton());
            EXPECT_EQ(editor->alarmSelectionView()->superview(), nullptr);
        }
        EXPECT_EQ(editor->alarmLabel()->text(), c.alarmLine);
        // The empty note's box hints at what it is saved as.
        auto note = std::dynamic_pointer_cast<TextViewWithPlaceholder>(editor->noteTextView());
        ASSERT_TRUE(note);
        EXPECT_EQ(note->placeholder(), BirthdayDetailViewController::kDefaultNote);
        // Draws the screen, which has to happen before the placeholder label is asked for.
        w.host().snapshot();
        ASSERT_TRUE(note->placeholderLabel()) << "made as the box is drawn";
        EXPECT_EQ(note->placeholderLabel()->alpha(), 1);
        tap(*editor->confirmButton());
        EXPECT_FALSE(editorShown());

        auto stored = all();
        ASSERT_EQ(stored.size(), 1u);
        // The list serves to find the row's ID; the reminders and the note are checked on the full
        // birthday loaded by it.
        auto birthday = manager().findFullBirthdayById(stored[0]->ID);
        EXPECT_EQ(birthday->name, "张三");
        EXPECT_EQ(birthday->birthdayDateTime, c.born);
        EXPECT_TRUE(birthday->ignoreYear);
        EXPECT_EQ(birthday->calendarType, c.type);
        EXPECT_EQ(minutesOf(*birthday), c.minutes);
        EXPECT_EQ(birthday->note, BirthdayDetailViewController::kDefaultNote);
        EXPECT_EQ(birthday->syncState, "N");
        EXPECT_TRUE(birthday->uuid && !birthday->uuid->empty());
        auto scheduled = notifications();
        ASSERT_EQ(scheduled.size(), 1u);
        // The notification carries the row's ID behind a fixed prefix, which ties it to its
        // birthday.
        EXPECT_EQ(scheduled[0]->userInfo["nid"].stringValue(), "calDaymark-birthday-" + std::to_string(birthday->ID));
        EXPECT_TRUE(w.app->shouldReloadListView());
        // Lowered by hand, or the next pass would find the flag still raised and prove nothing.
        w.app->setShouldReloadListView(false);
    }
    // One event for each of the four cases; a case added to the table changes this count.
    EXPECT_EQ(analytics->events().size(), 4u);
    EXPECT_EQ(analytics->events().back(), (RecordingAnalytics::Event { "AddPluginData", "生日" }));
}

TEST_F(BirthdayEditor, AThreeDayReminderOfTomorrowWaitsForNextYear)
{
    open(nullptr);
    typeName("李四");
    pick(false, true, 3, 11);
    tap(*editor->alarmRowButton());
    // Clears the reminder that is selected from the start, leaving three days as the single
    // choice.
    tap(*editor->alarmBeforeOneDayButton());
    tap(*editor->alarmBeforeThreeDaysButton());
    tap(*editor->alarmSelectionConfirmButton());
    EXPECT_EQ(editor->alarmLabel()->text(), "提前3天");
    tap(*editor->confirmButton());

    std::vector<NSDate> fires;
    for (const auto& notification : notifications())
        fires.push_back(*notification->fireDate);
    // The order in which notifications are scheduled is not part of the check, so the times are
    // sorted before the comparison.
    std::sort(fires.begin(), fires.end());
    // Today is 2013-03-10, so three days before tomorrow's birthday, 8 March, has passed. That
    // reminder moves to 2014-03-08, and this year's birthday still gets a notification on its own
    // day.
    EXPECT_EQ(fires, (std::vector<NSDate> { at(solarDay(2013, 3, 11), 9), at(solarDay(2014, 3, 8), 9) }));
}

TEST_F(BirthdayEditor, TheCardShowsAgeDateDaysLeftAndReminders)
{
    struct Case {
        const char* name;
        NSDate born;
        bool ignoreYear;
        // A next birthday left in the row from an earlier year.
        std::optional<NSDate> staleNext;
        const char* nameLine;
        const char* dateLine;
        const char* daysLine;
    };
    const Case cases[] = {
        { "today", solarDay(1990, 3, 10), false, std::nullopt, "张三 23岁生日", "1990年03月10日",
            "<font size=30 color=#d53c3e>今天</font>" },
        { "stale next birthday", solarDay(1990, 3, 12), false, solarDay(2012, 3, 12), "张三 23岁生日", "1990年03月12日",
            "<font size=10 color=#6c7777>还有</font> <font size=30 color=#d53c3e>2</font> "
            "<font size=10 color=#6c7777>天</font>" },
        { "no year", solarDay(2013, 3, 20), true, std::nullopt, "张三", "03月20日",
            "<font size=10 color=#6c7777>还有</font> <font size=30 color=#d53c3e>10</font> "
            "<font size=10 color=#6c7777>天</font>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reminders are given out of order and with the day itself among them. The card is to
        // list 1440 and 4320 minutes as one and three days, ascending, and leave the 0 out.
        auto birthday = stored("张三", c.born, "S", c.ignoreYear, "N", { 0, 4320, 1440 });
        if (c.staleNext) {
            // Written straight into the row to get a value that saving today would not produce.
            // The column holds milliseconds since 1970, hence the factor of 1000.
            sql("UPDATE birthday SET next_birthday = ? WHERE id = ?",
                { Value(static_cast<std::int64_t>(c.staleNext->timeIntervalSince1970() * 1000)),
                    Value(static_cast<std::int64_t>(birthday->ID)) });
            // Loaded again because the object in hand still has the next birthday from before the
            // update.
            birthday = manager().findFullBirthdayById(birthday->ID);
        }
        open(birthday);
        EXPECT_FALSE(editor->birthdayCard()->isHidden());
        EXPECT_TRUE(editor->tableVw()->isHidden());
        EXPECT_FALSE(editor->deleteButton()->isHidden());
        EXPECT_TRUE(editor->confirmButton()->isHidden());
        EXPECT_EQ(editor->birthdayCardNameLabel()->text(), c.nameLine);
        EXPECT_EQ(editor->birthdayCardBirthdayLabel()->text(), c.dateLine);
        // Counted from the real next occurrence: 12 March is 2 days from 10 March even though the
        // row says 2012, and 20 March is 10 days away.
        EXPECT_EQ(editor->birthdayCardRemainDaysLabel()->text(), c.daysLine);
        EXPECT_EQ(editor->birthdayCardAlarmLabel()->text(), "提前1天、3天");
        EXPECT_EQ(editor->birthdayCardNoteTextVw()->text(), "蛋糕");
        // Takes the screen away so that the next case opens on a clean stack.
        navigation->popViewControllerAnimated(false);
        w.settle();
    }
}

TEST_F(BirthdayEditor, OnlyANewBirthdayOfTheSameNameDayAndCalendarAsks)
{
    // Born in 1992, while the form's 29 February without a year is kept as 2000: the question
    // depends on month and day, not on the year.
    stored("张三", solarDay(1992, 2, 29));
    struct Case {
        const char* name;
        bool lunar;
        bool asks;
    };
    // The lunar case enters the same numbers, 2 and 29, under the same name; the other calendar
    // alone is enough to make it a different birthday.
    const Case cases[] = { { "solar: asks", false, true }, { "lunar: does not", true, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew in each pass, as the pass before has added a birthday.
        const auto before = all().size();
        open(nullptr);
        typeName("张三");
        pick(c.lunar, true, 2, 29);
        tap(*editor->confirmButton());
        if (c.asks) {
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->message(), "已经存在张三的生日,是否继续添加?");
            EXPECT_EQ(alert()->tag(), BirthdayDetailViewController::kDuplicateAlertTag);
            // Declining stores nothing and keeps the form, so confirming again has to raise the
            // same question, and accepting it stores the duplicate.
            ASSERT_TRUE(tapIn(*alert(), "取消"));
            EXPECT_TRUE(editorShown());
            EXPECT_EQ(all().size(), before);
            tap(*editor->confirmButton());
            ASSERT_TRUE(alert());
            ASSERT_TRUE(tapIn(*alert(), "添加"));
        }
        EXPECT_FALSE(alert());
        EXPECT_FALSE(editorShown());
        EXPECT_EQ(all().size(), before + 1);
    }
}

TEST_F(BirthdayEditor, EditingSavesWithoutAskingAndKeepsANeverSentBirthdayNew)
{
    struct Case {
        const char* name;
        const char* syncState;
        const char* saved;
    };
    // An edit marks a birthday the server knows, O, as updated, U. One that was never sent has to
    // stay N, or it would count as an update of something the server does not have.
    const Case cases[] = { { "never sent", "N", "N" }, { "sent", "O", "U" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the same name and day: editing one never asks about the other.
        stored("张三", solarDay(1990, 5, 1), "S", false, c.syncState);
        auto birthday = stored("张三", solarDay(1990, 5, 1), "S", false, c.syncState);
        open(birthday);
        tap(*editor->editButton());
        EXPECT_FALSE(editor->tableVw()->isHidden());
        EXPECT_EQ(editor->nameTextField()->text(), "张三");
        EXPECT_EQ(editor->dateLabel()->text(), "1990年05月01日");
        tap(*editor->confirmButton());
        EXPECT_FALSE(alert());
        EXPECT_FALSE(editorShown());
        EXPECT_EQ(manager().findFullBirthdayById(birthday->ID)->syncState, c.saved);
    }
}

TEST_F(BirthdayEditor, CancellingAnEditReturnsToTheUnchangedCard)
{
    auto birthday = stored("张三", solarDay(1990, 5, 1));
    open(birthday);
    tap(*editor->editButton());
    // Changes the name, the calendar, the date and the year option, so that each of them could
    // betray an edit that was not undone.
    typeName("王五");
    pick(true, true, 3, 3);
    tap(*editor->cancelButton());
    EXPECT_TRUE(editorShown());
    EXPECT_FALSE(editor->birthdayCard()->isHidden());
    EXPECT_TRUE(editor->tableVw()->isHidden());
    // The age is that of 1990 seen from 2013, under the stored name.
    EXPECT_EQ(editor->birthdayCardNameLabel()->text(), "张三 23岁生日");
    EXPECT_EQ(editor->birthdayCardBirthdayLabel()->text(), "1990年05月01日");
    // A second edit starts from the stored birthday again.
    tap(*editor->editButton());
    // Saved without touching a field: values left over from the cancelled edit would now reach the
    // database.
    tap(*editor->confirmButton());
    auto saved = manager().findFullBirthdayById(birthday->ID);
    EXPECT_EQ(saved->calendarType, "S");
    EXPECT_FALSE(saved->ignoreYear);
    EXPECT_EQ(saved->birthdayDateTime, solarDay(1990, 5, 1));
}

TEST_F(BirthdayEditor, ARefusedWriteShowsAnAlertKeepsTheFormAndSchedulesNothing)
{
    struct Case {
        const char* name;
        bool stored;
        const char* trigger;
    };
    // SQLite runs the trigger before the write, and RAISE(ABORT) makes that statement fail, so the
    // screen meets a real database error.
    const Case cases[] = {
        { "update", true, "CREATE TRIGGER refuse BEFORE UPDATE ON birthday BEGIN SELECT RAISE(ABORT, 'no'); END" },
        { "create", false, "CREATE TRIGGER refuse BEFORE INSERT ON birthday BEGIN SELECT RAISE(ABORT, 'no'); END" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto birthday = c.stored ? stored("张三", solarDay(1990, 5, 1)) : nullptr;
        // Starts from an empty schedule, so that a notification found later can come only from the
        // refused save.
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
        // Installed after the existing birthday is stored, since a refusing trigger could stop
        // that preparation too.
        sql(c.trigger);
        open(birthday);
        if (c.stored)
            tap(*editor->editButton());
        else
            typeName("张三");
        tap(*editor->confirmButton());
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message(), "生日保存失败,请重试");
        EXPECT_TRUE(editorShown());
        EXPECT_FALSE(editor->tableVw()->isHidden());
        EXPECT_TRUE(notifications().empty());
        // A save that failed is not to be counted as data added.
        EXPECT_TRUE(analytics->events().empty());
        ASSERT_TRUE(tapIn(*alert(), "确定"));
        // Dropped in every pass: the next one creates a trigger of the same name, which SQLite
        // would reject while this one exists.
        sql("DROP TRIGGER refuse");
        navigation->popViewControllerAnimated(false);
        w.settle();
    }
}

TEST_F(BirthdayEditor, TheDeleteSheetRemovesTheBirthdayAndItsReminders)
{
    auto birthday = stored("张三", solarDay(1990, 5, 1));
    // Schedules the reminders explicitly. The count of 2 shows that there is something to remove;
    // otherwise the empty list at the end would prove nothing.
    birthday->registerAlarm();
    ASSERT_EQ(notifications().size(), 2u);
    open(birthday);
    tap(*editor->deleteButton());
    auto sheets = w.host().findAll<UIActionSheet>();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->title(), "确认删除此生日？");
    EXPECT_EQ(sheets[0]->tag(), BirthdayDetailViewController::kDeleteSheetTag);
    ASSERT_TRUE(tapIn(*sheets[0], "确定"));
    EXPECT_FALSE(editorShown());
    EXPECT_EQ(manager().findBirthdayById(birthday->ID), nullptr);
    EXPECT_TRUE(notifications().empty());
}

TEST_F(BirthdayEditor, MissingNameAsksForIt)
{
    open(nullptr);
    tap(*editor->confirmButton());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "注意");
    EXPECT_EQ(alert()->message(), "请填写姓名");
    EXPECT_TRUE(editorShown());
    // The name is checked before anything is written, so the store stays empty.
    EXPECT_TRUE(all().empty());
}

TEST_F(BirthdayEditor, ScreenshotsReadableInEverySkin)
{
    // Measures text with Pango, so the layout in the pictures and in the contrast check follows
    // real glyph widths.
    setTextMeasurer(w.world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& [suffix, skin] : test::kAllSkins) {
        SCOPED_TRACE(suffix);
        // The skin is set before the screen is opened, so that its views are built in these
        // colours.
        w.app->skin = skin;
        auto birthday = stored("张三", solarDay(1990, 3, 12), "S", false, "N", { 0, 1440, 4320 });
        open(birthday);
        EXPECT_FALSE(test::writeScreenshot(w.host(), std::string("birthday_card_") + suffix + ".png").empty());
        // The title, 编辑, the name and age and 删除生日; the date, the days
        // left and the reminders are rich text.
        EXPECT_GE(test::expectAllTextReadable(w.host(), *editor->view()), 4);
        // The number is a lower bound on the texts examined. It keeps the check from passing when
        // texts are missing and there is little or nothing to read.
        EXPECT_GE(test::expectAllMarkedUpTextReadable(w.host(), *editor->view()), 3);
        tap(*editor->editButton());
        EXPECT_FALSE(test::writeScreenshot(w.host(), std::string("birthday_form_") + suffix + ".png").empty());
        // 取消, the title, the three captions, the date and the reminders.
        EXPECT_GE(test::expectAllTextReadable(w.host(), *editor->view()), 7);
        // What lies under the dimming cover of a panel is not to be read.
        tap(*editor->alarmRowButton());
        EXPECT_FALSE(test::writeScreenshot(w.host(), std::string("birthday_form_alarms_") + suffix + ".png").empty());
        // Checks the panel alone, since the form behind it is dimmed.
        EXPECT_GE(test::expectAllTextReadable(w.host(), *editor->alarmSelectionView()), 7);
        // The panel is closed first, as its cover lies over the form and the date row is needed
        // next.
        tap(*editor->alarmSelectionCancelButton());
        tap(*editor->dateRowButton());
        EXPECT_FALSE(test::writeScreenshot(w.host(), std::string("birthday_picker_") + suffix + ".png").empty());
        EXPECT_GE(test::expectAllTextReadable(w.host(), *editor->shownPicker()), 8);
        // Switches the open picker to the lunar calendar, whose month and day names need their own
        // picture and check.
        tap(*editor->shownPicker()->isLunar());
        EXPECT_FALSE(test::writeScreenshot(w.host(), std::string("birthday_lunar_picker_") + suffix + ".png").empty());
        EXPECT_GE(test::expectAllTextReadable(w.host(), *editor->shownPicker()), 8);
        tap(*editor->shownPicker()->cancelButton());
        navigation->popViewControllerAnimated(false);
        w.settle();
    }
}

}
}
