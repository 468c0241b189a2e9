/*
 * Drives the calendar and alarm choice screens through a real editor and its navigation stack,
 * checking what each one hands back. Taps are made by calling the table delegate method directly
 * with an index path, and settle() runs after a push or tap so that the top screen and the
 * editor's state can be read. The calendar screen takes effect on the tap itself, while the alarm
 * screen holds its ticks until its confirm button is pressed. The alarm cases share one repeat
 * editor, so their order matters.
 */
#include "editor/ChoiceViewControllers.h"
#include "editor/RepeatSettingViewController.h"
#include "shell/NavHeaderView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daymark {
namespace {

using test::localTime;
using test::topScreen;

class ChoiceTest : public test::EditorTest { };

TEST_F(ChoiceTest, CalendarChoiceListsWritableCalendarsAndWritesAtOnce)
{
    const auto work = addCalendar("Work", Calendar::kAccessOwner);
    addCalendar("ReadOnly", Calendar::kAccessViewOnly);
    const auto gone = addCalendar("Gone", Calendar::kAccessOwner);
    // Marked "D": waiting for the sync to delete it.
    ASSERT_TRUE(store().removeCalendar(gone));

    // The stored schedule has to sit in a calendar other than Work. If it did not, chosenRow and
    // workRow would be the same row and the second tap could not show a change.
    auto editor = openSchedule(storeSchedule());
    ASSERT_TRUE(editor);
    const std::int64_t before = editor->calId();
    auto choice = std::make_shared<CalendarSelectViewController>();
    // Set before the push, so the screen already knows which row is the current one when it
    // appears.
    choice->setSelectedCalId(before);
    editor->navigationController()->pushViewController(choice, false);
    settle();
    std::vector<std::string> titles;
    int chosenRow = -1;
    int workRow = -1;
    for (std::size_t i = 0; i < choice->calendars().size(); ++i) {
        titles.push_back(choice->calendars()[i]->title.value_or(""));
        if (static_cast<std::int64_t>(choice->calendars()[i]->ID) == before)
            chosenRow = int(i);
        if (choice->calendars()[i]->ID == work)
            workRow = int(i);
    }
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "ReadOnly"), 0);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Gone"), 0);
    // Both rows start at -1, so these checks stop the test before a row that was not found is used
    // in an index path.
    ASSERT_GE(chosenRow, 0);
    ASSERT_GE(workRow, 0);

    auto& table = *choice->navTableVw();
    // Tapping the calendar already in use is not an edit: the choice screen stays on top, calId
    // keeps its value and the editing buttons remain hidden.
    choice->tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(chosenRow, 0));
    settle();
    EXPECT_EQ(topScreen<CalendarSelectViewController>(*editor), choice);
    EXPECT_EQ(editor->calId(), before);
    EXPECT_TRUE(editor->editingButtonsVw()->isHidden());

    // A different calendar is written without a confirm step. The one tap returns to the editor,
    // changes calId and brings up the editing buttons, with the delete button hidden.
    choice->tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(workRow, 0));
    settle();
    EXPECT_EQ(editor->navigationController()->topViewController().get(), editor.get());
    EXPECT_EQ(editor->calId(), static_cast<std::int64_t>(work));
    EXPECT_FALSE(editor->editingButtonsVw()->isHidden());
    EXPECT_TRUE(editor->delBtn()->isHidden());
}

TEST_F(ChoiceTest, AGoogleCalendarShowsItsBadgeBeforeTheTitle)
{
    const auto google = addCalendar("谷歌", Calendar::kAccessOwner);
    auto found = store().findCalendar(google);
    ASSERT_TRUE(found);
    // The domain goes on a fetched copy of the record and is stored before the choice screen is
    // built, so the list is loaded with it.
    found->dataDomain = "google";
    ASSERT_TRUE(store().modifyCalendar(*found));
    auto editor = openSchedule(storeSchedule());
    ASSERT_TRUE(editor);
    auto choice = std::make_shared<CalendarSelectViewController>();
    editor->navigationController()->pushViewController(choice, false);
    settle();
    // Lay out the window first, because the loop below needs a real cell for each row.
    host().window().layoutIfNeeded();
    for (std::size_t i = 0; i < choice->calendars().size(); ++i) {
        const bool isGoogle = choice->calendars()[i]->ID == google;
        SCOPED_TRACE(isGoogle ? "google" : "other");
        auto cell = choice->navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(int(i), 0));
        ASSERT_TRUE(cell);
        // Only image views that hold an image count, so an empty one in another calendar's cell
        // still gives 0.
        int badges = 0;
        for (const auto& view : cell->contentView()->subviews()) {
            if (auto image = std::dynamic_pointer_cast<UIImageView>(view))
                badges += image->image() != nullptr;
        }
        EXPECT_EQ(badges, isGoogle ? 1 : 0);
    }
}

TEST_F(ChoiceTest, AlarmChoiceHandsItsFlagsToTheRepeatEditor)
{
    auto editor = openNew(localTime(2013, 5, 14, 18, 40));
    editor->setRepeatWithDate(localTime(2013, 5, 14, 18, 40), false);
    settle();
    auto list = topScreen<RepeatTypeListViewController>(*editor);
    ASSERT_TRUE(list);
    // Row 2 opens the daily rule, which the alarm row number used further down depends on.
    list->tableViewDidSelectRowAtIndexPath(*list->navTableVw(), NSIndexPath::indexPathForRow(2, 0));
    settle();
    auto repeat = topScreen<RepeatSettingViewController>(*editor);
    ASSERT_TRUE(repeat);
    // A new schedule comes with the on-time alarm; start from 2 and 5 only.
    repeat->setAlarmIdx(false, 0);
    repeat->setAlarmIdx(true, 2);
    repeat->setAlarmIdx(true, 5);

    struct Case {
        const char* name;
        std::vector<int> taps;
        bool confirm;
        std::string expected;
    };
    // Each case starts from the flags the previous one left. From 0010010, cancelling taps on 0
    // and 2 changes nothing; tapping 2 and 5 then clears both, giving 0000000; tapping 0 and 6
    // sets them, giving 1000001. Reordering the cases would change the expected strings.
    const Case cases[] = {
        { "cancel keeps the flags", { 0, 2 }, false, "0010010" },
        { "all cleared hands seven NO", { 2, 5 }, true, "0000000" },
        { "ticks reach the repeat editor", { 0, 6 }, true, "1000001" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The alarm row of a daily rule is row 4.
        repeat->tableViewDidSelectRowAtIndexPath(*repeat->navTableVw(), NSIndexPath::indexPathForRow(4, 0));
        settle();
        auto alarms = topScreen<AlarmSelectViewController>(*editor);
        ASSERT_TRUE(alarms);
        // Its bar says what is chosen here.
        ASSERT_TRUE(alarms->headerVw());
        EXPECT_EQ(alarms->headerVw()->titleLbl()->text(), L("Alarm"));
        EXPECT_FALSE(alarms->headerVw()->titleLbl()->text().empty());
        // A tap toggles its row, so the same call ticks a clear alarm and clears a ticked one.
        for (int row : c.taps)
            alarms->tableViewDidSelectRowAtIndexPath(*alarms->navTableVw(), NSIndexPath::indexPathForRow(row, 0));
        if (c.confirm)
            alarms->confirmBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        else
            alarms->cancelBtn()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        settle();
        // Compares pointers: both buttons must return to the same repeat editor, not to a new one.
        EXPECT_EQ(topScreen<RepeatSettingViewController>(*editor), repeat);
        // Builds the string with alarm index 0 leftmost, so flags 2 and 5 read as 0010010.
        std::string flags;
        for (int i = 0; i < 7; ++i)
            flags += repeat->getAlarmIdx(i) ? '1' : '0';
        EXPECT_EQ(flags, c.expected);
    }
}

}
}
