/*
 * Drives the note list screen inside a launched application and checks what a user would see
 * there: rows, due texts, section headers, fonts cut short, colours and the editor it opens. A
 * test normally stores its notes through the application's note manager, opens the list on the
 * navigation stack, then reads cells and headers back by view tag and compares frames and texts.
 * Unfinished notes are section 0 and notes with state 1 are section 1. Notes go in before the list
 * opens, and the clock is advanced after a push, pop or tap before results are read. Tests that
 * open several lists pop each one before the next case.
 */
#include "Library/CalendarLib/NoteRecords.h"
#include "notes/AddNoteViewController.h"
#include "notes/NoteListViewController.h"
#include "notes/NoteManager.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/TextViewWithPlaceholder.h"
#include "tests/support/Dates.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/support/TextCuts.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::localTime;

// Notes, skin index and navigation stack belong to the launched application, not to this class, so
// cases looping inside one test share them and must clear or pop whatever would disturb the next
// case.
class NoteListScreenTest : public test::LaunchedAppTest {
protected:
    // The title is set before shape runs, so shape adds state, deadline or priority to a note that
    // is already named. A failed ASSERT here returns only from this helper; the calling test
    // records the failure and carries on.
    void storeNote(const std::string& title, const std::function<void(Note&)>& shape = {})
    {
        Note note;
        note.title = title;
        if (shape)
            shape(note);
        ASSERT_TRUE(app().noteManager()->createNote(note));
    }

    // The list as the plug-in opens it: made by its class name and pushed
    // onto the application's navigation stack.
    std::shared_ptr<NoteListViewController> openList()
    {
        auto screen = ViewControllerRegistry::shared().controllerWithClassName("NoteListViewController");
        // A null result covers both a class name that yields no controller and one that yields
        // another type. EXPECT is used because ASSERT cannot return from a function with a result,
        // so callers assert on the returned pointer themselves.
        auto list = std::dynamic_pointer_cast<NoteListViewController>(screen);
        EXPECT_TRUE(list);
        if (!list)
            return nullptr;
        app().navigationController()->pushViewController(list, false);
        settle();
        return list;
    }

    // Needed after anything that changes the screen, such as a push, pop, tap or save; the tests
    // read the new state only after this step.
    void settle() { host().advanceClock(1); }

    // The cell of the note with this title in the section, if shown.
    std::shared_ptr<UITableViewCell> cellOf(NoteListViewController& list, int section, const std::string& title)
    {
        // The cell comes straight from the table's data source, so a row need not be scrolled into
        // view. The position in the controller's note vector is used as the row number, which
        // requires both to keep the same order. With equal titles the first match wins, so tests
        // that look cells up give their notes distinct titles.
        auto& table = *list.navTableVw();
        const auto& notes = section == 0 ? list.unfinishedNotes() : list.finishedNotes();
        for (std::size_t row = 0; row < notes.size(); ++row) {
            if (notes[row]->title.value_or("") != title)
                continue;
            auto path = NSIndexPath::indexPathForRow(static_cast<int>(row), section);
            return table.dataSource()->tableViewCellForRowAtIndexPath(table, path);
        }
        return nullptr;
    }

    // Gives null both when no view has the tag and when the tagged view is not a label, which lets
    // tests assert that a label is absent.
    static std::shared_ptr<UILabel> label(UITableViewCell& cell, std::int32_t tag)
    {
        return std::dynamic_pointer_cast<UILabel>(cell.contentView()->viewWithTag(tag));
    }
};

TEST_F(NoteListScreenTest, TheEmptyLabelShowsOnlyWithoutNotes)
{
    struct Case {
        std::string name;
        int open;
        int done;
    };
    const std::vector<Case> cases { { "none", 0, 0 }, { "one open", 1, 0 }, { "one done", 0, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the notes of one case would count in the next: "one done" expects 0 open
        // rows but would find the one left by "one open".
        app().noteManager()->cleanNote();
        for (int i = 0; i < c.open; ++i)
            storeNote("开着");
        for (int i = 0; i < c.done; ++i)
            storeNote("做完", [](Note& n) { n.state = 1; });
        auto list = openList();
        ASSERT_TRUE(list);
        // Table and hint are exact opposites. For "one done" the sum is 0 + 1, so the table must
        // stay visible even though section 0 has no rows.
        bool empty = c.open + c.done == 0;
        EXPECT_EQ(list->navTableVw()->isHidden(), empty);
        EXPECT_EQ(list->theNewLbl()->isHidden(), !empty);
        EXPECT_EQ(list->navTableVw()->numberOfRowsInSection(0), c.open);
        EXPECT_EQ(list->navTableVw()->numberOfRowsInSection(1), c.done);
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(NoteListScreenTest, OpenNotesShowTheirDueDayInWords)
{
    // Now is 2012-12-21 10:00.
    struct Case {
        std::string title;
        NSDate deadline;
        std::string due;
        bool red;
    };
    // Days are counted by calendar date, not by elapsed hours. Midnight on the 22nd is only 14
    // hours away yet reads as tomorrow, and 9:00 on the 26th is short of five full days yet counts
    // as 5. For 2013.3.4 the sum is 10 days left in December + 31 + 28 + 4 = 73, and the year
    // appears because it differs from the current one.
    const std::vector<Case> cases {
        { "今天", localTime(2012, 12, 21, 18, 0), "12.21（" + L("Today") + "）", false },
        { "明天", localTime(2012, 12, 22, 0, 0), "12.22（" + L("Tomorrow") + "）", false },
        { "五天后", localTime(2012, 12, 26, 9, 0), "12.26（5天后）", false },
        { "昨天", localTime(2012, 12, 20, 23, 0), "12.20（" + L("Overdue") + "）", true },
        { "明年", localTime(2013, 3, 4, 0, 0), "2013.3.4（73天后）", false },
        { "没有期限", NSDate(), "", false },
    };
    for (const auto& c : cases)
        storeNote(c.title, [&](Note& n) { n.deadline = c.deadline; });
    auto list = openList();
    ASSERT_TRUE(list);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto cell = cellOf(*list, 0, c.title);
        ASSERT_TRUE(cell);
        auto due = label(*cell, NoteListViewController::kDueTag);
        // A note without a deadline has no due label at all, not an empty one, and its title takes
        // the full 260 width.
        if (c.due.empty()) {
            EXPECT_FALSE(due);
            EXPECT_EQ(label(*cell, NoteListViewController::kTitleTag)->frame(), CGRectMake(15, 9, 260, 32));
            continue;
        }
        ASSERT_TRUE(due);
        EXPECT_EQ(due->text(), c.due);
        // Comparing against the expected flag checks both directions: an overdue text must be red,
        // and the others must not be.
        EXPECT_EQ(due->textColor()->components() == UIColor::redColor()->components(), c.red);
    }
}

TEST_F(NoteListScreenTest, ADoneNoteShowsItsFinishTimeStruckThrough)
{
    // The deadline is already past, so an open note like this would read as overdue; being done
    // must suppress the due label altogether.
    storeNote("交电费", [](Note& n) {
        n.state = 1;
        n.priority = 1;
        n.finishTime = localTime(2012, 12, 20, 9, 30);
        n.deadline = localTime(2012, 12, 19, 0, 0);
    });
    auto list = openList();
    ASSERT_TRUE(list);
    auto cell = cellOf(*list, 1, "交电费");
    ASSERT_TRUE(cell);
    EXPECT_FALSE(label(*cell, NoteListViewController::kDueTag));
    auto finish = label(*cell, NoteListViewController::kFinishTag);
    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->text(), "2012-12-20 09:30 (完成时间)");
    auto title = label(*cell, NoteListViewController::kTitleTag);
    EXPECT_EQ(title->frame().origin.y, 0);
    auto grey = title->textColor()->components();
    // One step of an 8-bit channel is about 0.0039, so a tolerance of 0.002 accepts 168 and
    // rejects 167 or 169.
    EXPECT_NEAR(grey.red, 168 / 255.0, 0.002);
    auto strike = cell->contentView()->viewWithTag(NoteListViewController::kStrikeTag);
    ASSERT_TRUE(strike);
    // The line follows the drawn text, not the label's frame: a title measured 48 wide needs a
    // strike 52 wide.
    CGFloat width = sizeWithFont("交电费", *UIFont::boldSystemFontOfSize(16), CGSizeMake(260, 32)).width;
    EXPECT_EQ(strike->frame(), CGRectMake(14, 15, width + 4, 2));
    EXPECT_TRUE(cell->contentView()->viewWithTag(NoteListViewController::kStarTag));
}

TEST_F(NoteListScreenTest, FoldingHidesTheRowsTurnsTheArrowAndKeepsTheCount)
{
    for (const char* title : { "一", "二", "三" })
        storeNote(title);
    storeNote("完成", [](Note& n) { n.state = 1; });
    auto list = openList();
    ASSERT_TRUE(list);
    auto& table = *list->navTableVw();
    table.layoutIfNeeded();
    struct Case {
        std::string name;
        bool folded;
        int rows;
        double angle;
    };
    // Both cases act on the same list, so their order matters: the first tap folds the section and
    // the second one opens it again.
    const std::vector<Case> cases {
        { "folded", true, 0, 0 },
        { "open again", false, 3, std::numbers::pi / 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto header = list->sectionHeader(0);
        ASSERT_TRUE(header);
        host().tap(*header);
        settle();
        table.layoutIfNeeded();
        EXPECT_EQ(list->isFolded(0), c.folded);
        EXPECT_EQ(table.numberOfRowsInSection(0), c.rows);
        EXPECT_EQ(table.numberOfRowsInSection(1), 1);
        // The header is fetched again after the tap and layout, so the check does not rely on the
        // view that was tapped still being the one shown.
        auto arrow = list->sectionHeader(0) ? list->sectionHeader(0)->viewWithTag(NoteListViewController::kArrowTag) : nullptr;
        ASSERT_TRUE(arrow);
        const auto& t = arrow->transform();
        // Recovers the rotation from the matrix: the identity has a = 1, b = 0 and gives 0, while
        // a quarter turn has a = 0, b = 1 and gives pi / 2.
        EXPECT_NEAR(std::atan2(t.b, t.a), c.angle, 1e-6);
        // The count is found by its text among the header's direct subviews. It must still read 3
        // while the folded section reports 0 rows, so it cannot be taken from the row count.
        bool countShown = false;
        for (const auto& view : list->sectionHeader(0)->subviews()) {
            if (auto count = std::dynamic_pointer_cast<UILabel>(view); count && count->text() == "3")
                countShown = true;
        }
        EXPECT_TRUE(countShown);
    }
}

TEST_F(NoteListScreenTest, ALongTitleIsNarrowedSoTitleAndDueTextFit)
{
    struct Case {
        std::string name;
        std::string title;
        bool narrowed;
    };
    const std::vector<Case> cases {
        { "short", "取快递", false },
        { "long", "下午三点之前把季度报告的全部附件整理好发给财务部门审核", true },
    };
    for (const auto& c : cases)
        storeNote(c.title, [](Note& n) { n.deadline = localTime(2012, 12, 26, 9, 0); });
    auto list = openList();
    ASSERT_TRUE(list);
    auto titleFont = UIFont::boldSystemFontOfSize(16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = cellOf(*list, 0, c.title);
        ASSERT_TRUE(cell);
        auto title = label(*cell, NoteListViewController::kTitleTag);
        auto due = label(*cell, NoteListViewController::kDueTag);
        ASSERT_TRUE(title && due);
        CGFloat full = sizeWithFont(c.title, *titleFont, CGSizeMake(260, 1000), UILineBreakMode::Clip).width;
        // The title counts as narrowed when its label is slimmer than the text measured on its own
        // within 260.
        EXPECT_EQ(title->frame().size.width < full, c.narrowed);
        EXPECT_LE(title->frame().size.width + due->frame().size.width + 10, 260);
        // The 25 is the title's left edge at 15 plus a gap of 10. A title 150 wide puts the due
        // text at 175 and leaves it at most 100, since 150 + 100 + 10 = 260.
        EXPECT_EQ(due->frame().origin.x, title->frame().size.width + 25);
    }
}

TEST_F(NoteListScreenTest, ATitleLongerThanItsRowEndsWithAnEllipsis)
{
    // Drawn as the window draws, so that a cut is what pango leaves.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    struct Case {
        std::string name;
        std::string title;
        bool done;
        bool withDeadline;
    };
    const std::vector<Case> cases {
        { "open, words", "Prepare the quarterly report with every attachment for the finance department review", false, false },
        { "open, with a due day", "下午三点之前把季度报告的全部附件整理好发给财务部门审核，再约时间当面说明", false, true },
        { "done", "Collect the parcels from the post office before it closes on Saturday afternoon", true, false },
    };
    for (const auto& c : cases) {
        storeNote(c.title, [&](Note& n) {
            if (c.withDeadline)
                n.deadline = localTime(2012, 12, 26, 9, 0);
            if (c.done) {
                n.state = 1;
                n.finishTime = localTime(2012, 12, 20, 9, 0);
            }
        });
    }
    auto list = openList();
    ASSERT_TRUE(list);
    host().window().layoutIfNeeded();
    // Gathered once for the whole table after layout; each case then picks out its own entries by
    // title.
    const auto cuts = test::findCutTexts(host(), *list->navTableVw());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = cellOf(*list, c.done ? 1 : 0, c.title);
        ASSERT_TRUE(cell);
        auto title = label(*cell, NoteListViewController::kTitleTag);
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), c.title) << "the whole title stays the label's";
        // A done note's strike-through lies over its title on purpose;
        // what is asked here is that the label itself ends its text.
        for (const auto& cut : cuts)
            EXPECT_FALSE(cut.text == c.title && cut.cutBy == "its frame") << "a title stopped without an ellipsis";
    }
}

TEST_F(NoteListScreenTest, ARowTapAndTheAddButtonOpenTheEditor)
{
    storeNote("看牙医");
    auto list = openList();
    ASSERT_TRUE(list);
    struct Case {
        std::string name;
        bool add;
        std::string text;
    };
    // The row case comes first and leaves through back, so the list still holds one note when the
    // add case saves a second.
    const std::vector<Case> cases { { "row", false, "看牙医" }, { "add", true, "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.add)
            host().tap(*list->theNewBtn());
        else
            list->tableViewDidSelectRowAtIndexPath(*list->navTableVw(), NSIndexPath::indexPathForRow(0, 0));
        settle();
        auto editor = std::dynamic_pointer_cast<AddNoteViewController>(list->modalViewController());
        ASSERT_TRUE(editor);
        // The editor must report to this very list, so the pointers themselves are compared.
        EXPECT_EQ(editor->delegate(), list.get());
        EXPECT_EQ(editor->isEdit(), !c.add);
        EXPECT_EQ(editor->mainTextVw()->text(), c.text);
        if (c.add) {
            editor->mainTextVw()->setText("新的");
            editor->save();
        } else {
            editor->back();
        }
        settle();
        EXPECT_FALSE(list->modalViewController());
    }
    // The list fetched again when the editor closed.
    EXPECT_EQ(list->unfinishedNotes().size(), 2u);
}

TEST_F(NoteListScreenTest, TheEmptyListsHintReadsInEverySkin)
{
    app().noteManager()->cleanNote();
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        // The skin is set before the list is built, and a new list is opened for each skin.
        app().setSkinIndex(skin.skin);
        auto list = openList();
        ASSERT_TRUE(list);
        ASSERT_FALSE(list->theNewLbl()->isHidden());
        test::expectReadable(host(), list->theNewLbl()->text());
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("note_list_empty_") + skin.name + ".png").empty());
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
    // The loop leaves its last skin selected on the application, so the index is put back to 0.
    app().setSkinIndex(0);
}

TEST_F(NoteListScreenTest, Screenshots)
{
    struct Case {
        std::string name;
        int skin;
        bool fold;
    };
    const std::vector<Case> cases {
        { "note_list_white", 0, false },
        { "note_list_folded_white", 0, true },
        { "note_list_brown", 1, false },
        { "note_list_pink", 2, false },
        { "note_list_folded_pink", 2, true },
    };
    // Together the notes give one screenshot a starred row due today, one due tomorrow, an overdue
    // one, one without a deadline and a finished one.
    storeNote("周五前交季度报告", [](Note& n) {
        n.priority = 1;
        n.deadline = localTime(2012, 12, 21, 18, 0);
    });
    storeNote("买牛奶", [](Note& n) { n.deadline = localTime(2012, 12, 22, 0, 0); });
    storeNote("续签合同", [](Note& n) { n.deadline = localTime(2012, 12, 18, 0, 0); });
    storeNote("整理照片");
    storeNote("交电费", [](Note& n) {
        n.state = 1;
        n.finishTime = localTime(2012, 12, 20, 9, 30);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().setSkinIndex(c.skin);
        auto list = openList();
        ASSERT_TRUE(list);
        // A single tap toggles the section, so this relies on a newly opened list starting
        // unfolded, even after an earlier case folded its own.
        if (c.fold) {
            host().tap(*list->sectionHeader(0));
            settle();
        }
        // The title on the skin's bar and the section headers on their
        // picture read in every skin.
        ASSERT_TRUE(list->headerVw());
        test::expectReadable(host(), list->headerVw()->titleLbl()->text());
        // Requiring at least 2 keeps a header in which no text was found from passing merely
        // because nothing was unreadable.
        for (int section : { 0, 1 })
            EXPECT_GE(test::expectAllTextReadable(host(), *list->sectionHeader(section)), 2) << section;
        EXPECT_FALSE(test::writeScreenshot(host(), c.name + ".png").empty());
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
    app().setSkinIndex(0);
}

}
}
