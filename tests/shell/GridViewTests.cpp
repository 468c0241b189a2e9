/*
 * Drives a UIGridView through layout, drawing, loading and page turns, with delegates that answer
 * fixed numbers. MonthSource writes its page into the cell tags and logs the page calls in a
 * journal, so a test can tell which page's cells are present and in which order the calls came.
 * The Grid fixture hangs the grid in a parent view inside the window, where swipes reach it and
 * the turn's snapshot has a place. Titles appear during reloadData(), cells only when the run loop
 * runs, so tests run the host until idle before they look for cells.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/UIGridView.h"
#include "shell/ViewSnapshot.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/HangGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace daymark {
namespace {

using test::Rgb;
using test::rgbOf;

// The safe-period month: 6 x 7, rows 40 high, columns 45 wide, titles 16.
class MonthSource : public UIGridViewDelegate {
public:
    int numberOfRows(UIGridView&, int) override { return 6; }
    int numberOfColumns(UIGridView&, int) override { return 7; }
    CGFloat gridViewHeightForRowInSection(UIGridView&, int, int) override { return 40; }
    CGFloat gridViewWidthForColumnInSection(UIGridView&, int, int) override { return 45; }
    CGFloat gridViewHeightForHeaderInSection(UIGridView&, int) override { return 16; }
    std::string gridViewTitleForHeaderAtColumnInSection(UIGridView&, int column, int) override
    {
        static const char* names[] = { "日", "一", "二", "三", "四", "五", "六" };
        return names[column];
    }
    std::shared_ptr<UIView> gridViewViewForRowColumnInSection(UIGridView&, int row, int column, int) override
    {
        // A null answer leaves the place without a cell; the other cells are still added.
        if (empty.contains({ row, column }))
            return nullptr;
        auto cell = std::make_shared<UIView>(CGRectMake(2, 3, 10, 10));
        // The tag holds page, row and column: page 1, row 1, column 1 gives 1000 + 100 + 10 + 1 =
        // 1111. Starting at 1000 also lets cellCount() tell cells from titles.
        cell->setTag(1000 + page * 100 + row * 10 + column);
        return cell;
    }
    std::shared_ptr<UIColor> gridViewBackgroundColorForRowColumnInSection(UIGridView&, int row, int column, int) override
    {
        return row == 5 && column == 6 ? UIColor::blueColor() : nullptr;
    }
    void gridViewWillLoadPage(UIGridView& grid, int step) override
    {
        // The subview count shows whether the old page was still there when this call came.
        journal.push_back("will " + std::to_string(step) + " at " + std::to_string(grid.subviews().size()));
        // Moved on before the reload asks for cells, so the new cells carry the new page in their
        // tags.
        page += step;
    }
    void gridViewDidLoadPage(UIGridView&, int step) override { journal.push_back("did " + std::to_string(step)); }

    std::set<std::pair<int, int>> empty;
    int page { 0 };
    std::vector<std::string> journal;
};

// A delegate that answers only what it must; the page turns all the same.
class PlainSource : public UIGridViewDelegate {
public:
    int numberOfRows(UIGridView&, int) override { return 1; }
    int numberOfColumns(UIGridView&, int) override { return 2; }
    CGFloat gridViewHeightForRowInSection(UIGridView&, int, int) override { return 30; }
    CGFloat gridViewWidthForColumnInSection(UIGridView&, int, int) override { return 100; }
    std::shared_ptr<UIView> gridViewViewForRowColumnInSection(UIGridView&, int, int column, int) override
    {
        auto cell = std::make_shared<UIView>(CGRectMake(0, 0, 5, 5));
        // Reads shown at the time of the call, so a changed value appears in the tags only after a
        // reload.
        cell->setTag(shown * 10 + column);
        return cell;
    }
    int shown { 0 };
};

class Grid : public ::testing::Test {
protected:
    // The grid holds a plain pointer to source, so source has to live for as long as it is set as
    // the delegate.
    Grid()
    {
        parent->addSubview(grid);
        skins.window().addSubview(parent);
        grid->setLineColor(UIColor::redColor());
        grid->setGridViewDelegate(&source);
    }
    ~Grid() override
    {
        // A test may have reset grid already. Otherwise the delegate is cleared here, because
        // source is destroyed before skins, whose window can still hold the grid through parent.
        if (grid)
            grid->setGridViewDelegate(nullptr);
    }

    std::size_t cellCount() const
    {
        std::size_t count = 0;
        // Each comparison adds 1 or 0, so titles, with tags below 1000, are not counted.
        for (const auto& view : grid->subviews())
            count += view->tag() >= 1000;
        return count;
    }

    test::SkinWorld skins;
    MonthSource source;
    std::shared_ptr<UIView> parent = std::make_shared<UIView>(CGRectMake(0, 20, 320, 400));
    std::shared_ptr<UIGridView> grid = std::make_shared<UIGridView>(CGRectMake(0, 0, 320, 300));
};

TEST_F(Grid, LinesAndCellPositionsOfTheMonth)
{
    // Titles start at y 5 and are 16 high, which puts the first line at 21. Each row then takes 40
    // plus 1 for its line, so row 1 starts at 21 + 41 = 62; column 1 starts at 45 + 1 = 46.
    EXPECT_EQ(grid->firstLineY(), 21);
    EXPECT_EQ(grid->rowY(0), 21);
    EXPECT_EQ(grid->rowY(1), 62);
    EXPECT_EQ(grid->columnX(1), 46);

    grid->reloadData();
    // Taken before the run loop runs, so no cell views are in the picture yet.
    auto image = exportToImage(*grid);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->pixelWidth(), 640);
    // Takes points and reads pixels; at scale 2 the point (10.5, 21.5) is pixel (21, 43).
    auto at = [&](CGFloat x, CGFloat y) { return image->colorAtPixel(int(x * 2), int(y * 2)); };
    auto isLine = [&](CGFloat x, CGFloat y) {
        auto c = at(x, y);
        return rgbOf(c) == Rgb { 255, 0, 0 } && c.alpha > 0.5;
    };
    // The line under row 0 is at 21 + 40 = 61, just above row 1 at 62, and the others follow 41
    // apart, down to 266. Half a point in hits the line, one and a half points in is already past
    // it.
    for (CGFloat y : { 21, 61, 102, 143, 184, 225, 266 }) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(isLine(10.5, y + 0.5));
        EXPECT_TRUE(isLine(319.5, y + 0.5)) << "across the grid's width";
        EXPECT_FALSE(isLine(10.5, y + 1.5));
    }
    // Seven columns have six lines between them, 46 apart from x 45, and none at the right edge.
    // They run from y 21 for 6 * 41 = 246 points and so end at 267.
    for (CGFloat x : { 45, 91, 137, 183, 229, 275 }) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(isLine(x + 0.5, 30));
        EXPECT_TRUE(isLine(x + 0.5, 266.5)) << "246 high from y 21";
        EXPECT_FALSE(isLine(x + 0.5, 267.5));
        EXPECT_FALSE(isLine(x + 1.5, 30));
    }
    EXPECT_FALSE(isLine(10.5, 15)) << "the title row has no lines";
    // The one coloured cell: row 5, column 6, filled without room for lines.
    EXPECT_EQ(rgbOf(at(6 * 45 + 10, 5 * 40 + 21 + 10)), (Rgb { 0, 0, 255 }));
}

TEST_F(Grid, TitlesAtOnceAndCellsOnePassLater)
{
    // Two of the 42 places stay empty, which leaves 40 cells.
    source.empty = { { 0, 0 }, { 3, 4 } };
    grid->reloadData();
    ASSERT_EQ(grid->subviews().size(), 7u) << "only the titles so far";
    auto title = std::dynamic_pointer_cast<UILabel>(grid->subviews()[1]);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "一");
    // The title of column 1 starts at columnX(1) = 46 and is as wide as the column with its line,
    // 45 + 1.
    EXPECT_TRUE(CGRectEqualToRect(title->frame(), CGRectMake(46, 5, 46, 16)));
    EXPECT_EQ(rgbOf(title->textColor()), (Rgb { 106, 106, 106 }));

    skins.host().runUntilIdle();
    EXPECT_EQ(cellCount(), 40u) << "two cells answered none";
    EXPECT_FALSE(grid->viewWithTag(1000));
    // Tag 1011 is page 0, row 1, column 1. The grid adds the cell's own origin (2, 3) to the
    // place's corner (46, 62).
    auto cell = grid->viewWithTag(1011);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(CGRectEqualToRect(cell->frame(), CGRectMake(46 + 2, 62 + 3, 10, 10))) << "its own offset kept";

    // A reload starts from an empty grid.
    grid->reloadData();
    // The old cells are gone at once, and the new ones wait for the run loop again.
    EXPECT_EQ(cellCount(), 0u);
    skins.host().runUntilIdle();
    EXPECT_EQ(cellCount(), 40u);
}

TEST_F(Grid, CellTasksKeepTheGridAlive)
{
    // With the parent's and the fixture's references gone, only the waiting cell tasks can still
    // own the grid. Once they have run it is freed.
    std::weak_ptr<UIGridView> weak = grid;
    grid->reloadData();
    grid->removeFromSuperview();
    grid.reset();
    ASSERT_FALSE(weak.expired());
    skins.host().runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

TEST_F(Grid, SwipesTurnOnePageAtATime)
{
    grid->reloadData();
    skins.host().runUntilIdle();
    // A swipe to the left turns to the next page, step 1; a swipe to the right goes back, step -1.
    skins.host().swipe(CGPointMake(250, 150), SwipeDirection::Left);
    EXPECT_TRUE(grid->isInAnimation());
    EXPECT_EQ(grid->lastPageDirection(), 1);
    // Asked before the reload, while the old page is still there.
    ASSERT_FALSE(source.journal.empty());
    // 49 is 7 titles and 42 cells, the full old page.
    EXPECT_EQ(source.journal[0], "will 1 at 49");
    auto snapshot = grid->viewImageView();
    ASSERT_TRUE(snapshot);
    // The snapshot of the old page is a sibling of the grid and starts exactly over it.
    EXPECT_EQ(snapshot->superview(), parent.get());
    EXPECT_TRUE(CGPointEqualToPoint(snapshot->center(), grid->center()));

    // A second swipe during the turn is dropped.
    skins.host().swipe(CGPointMake(250, 150), SwipeDirection::Left);
    EXPECT_EQ(source.page, 1);

    // Half a second ends the turn; running the loop afterwards adds the cells of the new page.
    skins.host().advanceClock(0.5);
    skins.host().runUntilIdle();
    EXPECT_FALSE(grid->isInAnimation());
    // One call of each kind, will before did, so the dropped swipe never reached the delegate.
    EXPECT_EQ(source.journal, (std::vector<std::string> { "will 1 at 49", "did 1" }));
    EXPECT_TRUE(grid->viewWithTag(1000 + 100 + 11)) << "the next page's cells";
    EXPECT_TRUE(CGAffineTransformIsIdentity(grid->transform()));
    // 320 is the grid's width, so the snapshot ends up one full page to the left.
    EXPECT_EQ(snapshot->transform().tx, -320) << "left out with the swipe";

    skins.host().swipe(CGPointMake(50, 150), SwipeDirection::Right);
    EXPECT_EQ(grid->lastPageDirection(), -1);
    EXPECT_EQ(grid->viewImageView(), snapshot) << "made once, its image replaced";
    skins.host().advanceClock(0.5);
    skins.host().runUntilIdle();
    EXPECT_EQ(source.page, 0);
    EXPECT_EQ(snapshot->transform().tx, 320);
}

TEST_F(Grid, NextPageFromAWorkerReturnsOnceTheTurnHasStarted)
{
    grid->reloadData();
    std::atomic<bool> returned { false };
    bool startedBeforeReturn = false;
    // The main loop has to run while the worker is inside nextPage(); joining first would leave
    // the call waiting for a loop that does not turn.
    std::thread worker([&] {
        grid->nextPage();
        // A plain bool will do here, since the main thread reads it only after join().
        startedBeforeReturn = source.page == 1;
        returned = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, test::kHangGuard));
    worker.join();
    EXPECT_TRUE(startedBeforeReturn);
    EXPECT_TRUE(grid->isInAnimation());
    // The turn has to end before prePage(), as a page asked for during a turn can be dropped.
    skins.host().advanceClock(0.5);
    skins.host().runUntilIdle();
    grid->prePage();
    EXPECT_EQ(source.page, 0);
    EXPECT_EQ(grid->lastPageDirection(), -1);
}

TEST_F(Grid, ADelegateWithoutPageCallsStillTurns)
{
    PlainSource plain;
    grid->setGridViewDelegate(&plain);
    grid->reloadData();
    skins.host().runUntilIdle();
    EXPECT_TRUE(grid->viewWithTag(1));
    // Changed before the turn, so the reload inside it gives column 1 the tag 5 * 10 + 1 = 51
    // instead of 1.
    plain.shown = 5;
    grid->nextPage();
    EXPECT_EQ(grid->lastPageDirection(), 1);
    skins.host().advanceClock(0.5);
    skins.host().runUntilIdle();
    EXPECT_FALSE(grid->isInAnimation());
    EXPECT_TRUE(grid->viewWithTag(51)) << "whatever the data answers after the reload";
    // plain is a local and ends with this test, so the grid must not keep pointing to it.
    grid->setGridViewDelegate(&source);
}

TEST_F(Grid, AdjustFrameFitsTitlesAndRows)
{
    grid->setFrame(CGRectMake(3, 4, 320, 10));
    // Only the height changes: 10 becomes 16 for the titles, 6 * 40 for the rows and 1 more, 257
    // in all. Origin and width stay.
    grid->adjustFrame();
    EXPECT_TRUE(CGRectEqualToRect(grid->frame(), CGRectMake(3, 4, 320, 16 + 240 + 1)));
}

TEST_F(Grid, NothingIsDrawnWithoutADelegate)
{
    grid->setGridViewDelegate(nullptr);
    grid->reloadData();
    auto image = exportToImage(*grid);
    // Pixel (20, 42) is point (10, 21), where the first line lies when there is a delegate.
    EXPECT_DOUBLE_EQ(image->colorAtPixel(20, 42).alpha, 0);
    EXPECT_TRUE(grid->subviews().empty());
}

}
}
