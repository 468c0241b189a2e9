/*
 * Drives a table view through a headless window and checks which rows get cells, what the table
 * asks of its data source, what it tells its delegate and where its parts lie. One object, rows,
 * plays both data source and delegate. It has to be filled before the table is made, because
 * making the table lays it out at once and reads the data. Later changes go into rows first and
 * are then announced to the table, which compares the two. Expected positions come from a table
 * 440 points high whose top lies 20 points down the window.
 */
#include "platform/foundation/Log.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace daymark {
namespace {

// Writes a row as section, dot, row, so { 0, 9 } becomes "0.9"; the expected lists in the tests
// are spelled this way.
std::string path(const NSIndexPath& ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); }

// A table's data source and delegate over lists of row titles, writing
// down what the table asks and tells.
struct Rows : UITableViewDataSource, UITableViewDelegate {
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> headers;
    std::vector<std::string> index;
    // Holds just the rows whose height differs; a row not listed gets the table's own rowHeight().
    std::map<NSIndexPath, CGFloat> heights;
    // The rows a cell was asked for, in order. Cleared before a change, it shows the cost of that
    // change alone.
    std::vector<std::string> asked;
    std::vector<std::string> calls;
    // Counts cells built from scratch, not rows shown, so it stays low only while old cells are
    // reused.
    int made { 0 };
    bool editable { false };
    std::string identifier { "Cell" };

    int numberOfSectionsInTableView(UITableView&) override { return int(sections.size()); }
    int tableViewNumberOfRowsInSection(UITableView&, int s) override { return int(sections[std::size_t(s)].size()); }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override
    {
        asked.push_back(path(ip));
        auto cell = table.dequeueReusableCellWithIdentifier(identifier);
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, identifier);
            ++made;
        }
        // Set on reused cells too, since such a cell may still carry the title of the row it
        // served before.
        cell->textLabel()->setText(sections[std::size_t(ip.section)][std::size_t(ip.row)]);
        return cell;
    }
    std::string tableViewTitleForHeaderInSection(UITableView&, int s) override
    {
        return std::size_t(s) < headers.size() ? headers[std::size_t(s)] : "";
    }
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return index; }
    bool tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath&) override { return editable; }
    bool tableViewCanMoveRowAtIndexPath(UITableView&, const NSIndexPath&) override { return editable; }
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView& table, UITableViewCellEditingStyle, const NSIndexPath& ip) override
    {
        calls.push_back("delete " + path(ip));
        auto& rows = sections[std::size_t(ip.section)];
        // The row has to leave the list before the table is told: the table checks the announced
        // change against the data source's counts and reads everything again when they differ.
        rows.erase(rows.begin() + ip.row);
        table.deleteRowsAtIndexPaths({ ip }, UITableViewRowAnimation::Fade);
    }
    void tableViewMoveRowAtIndexPathToIndexPath(UITableView&, const NSIndexPath& from, const NSIndexPath& to) override
    {
        calls.push_back("move " + path(from) + " " + path(to));
        // A copy, because the erase below destroys the original string.
        auto title = sections[std::size_t(from.section)][std::size_t(from.row)];
        auto& source = sections[std::size_t(from.section)];
        source.erase(source.begin() + from.row);
        auto& target = sections[std::size_t(to.section)];
        // to.row counts positions after the removal. Moving 0.0 to 0.2 in p0 p2 p3 p4 first leaves
        // p2 p3 p4, and inserting at 2 gives p2 p3 p0 p4.
        target.insert(target.begin() + to.row, title);
    }
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override
    {
        auto it = heights.find(ip);
        return it == heights.end() ? table.rowHeight() : it->second;
    }
    std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, const NSIndexPath&) override
    {
        return "禁用";
    }
    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override { calls.push_back("select " + path(ip)); }
    void tableViewDidDeselectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override { calls.push_back("deselect " + path(ip)); }
    void scrollViewDidEndDragging(UIScrollView& s, bool) override
    {
        calls.push_back("end dragging " + std::to_string(int(s.contentOffset().y)));
    }

    static std::vector<std::string> numbered(const std::string& prefix, int count)
    {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back(prefix + std::to_string(i));
        return out;
    }
};

class TableViews : public test::UiTest {
protected:
    std::shared_ptr<UITableView> make(UITableViewStyle style = UITableViewStyle::Plain)
    {
        auto table = std::make_shared<UITableView>(CGRectMake(0, 20, 320, 440), style);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window().addSubview(table);
        // Laying out now creates the cells, so a test can ask for them straight away.
        window().layoutIfNeeded();
        return table;
    }
    // Answers "(none)" for a row without a cell, so a missing row shows as a failed comparison and
    // not as a null dereference.
    std::string text(UITableView& table, NSIndexPath ip)
    {
        auto cell = table.cellForRowAtIndexPath(ip);
        return cell ? cell->textLabel()->text() : "(none)";
    }
    Rows rows;
};

TEST_F(TableViews, OnlyRowsOnScreenHaveCellsAndCellsAreReused)
{
    rows.sections = { Rows::numbered("row ", 10000) };
    auto table = make();
    // 440 points of 44-point rows: ten rows.
    EXPECT_EQ(table->visibleCells().size(), 10u);
    EXPECT_EQ(text(*table, { 0, 9 }), "row 9");
    // Row 10 starts at 440, exactly on the lower edge, so none of it shows yet.
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 10 }), nullptr);
    EXPECT_EQ(table->contentSize(), CGSizeMake(320, 440000));
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 3 })->frame(), CGRectMake(0, 132, 320, 44));

    // A row that scrolls out hands its very cell to the row coming in.
    auto first = table->cellForRowAtIndexPath({ 0, 0 });
    table->setContentOffset({ 0, 44 });
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 0 }), nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 10 }), first);
    EXPECT_EQ(text(*table, { 0, 10 }), "row 10");

    // Steps of 137 points jump past three rows at a time and mostly stop inside a row, so cells
    // are reused while rows are cut at both edges.
    for (int step = 0; step < 300; ++step)
        table->setContentOffset({ 0, 44 + step * 137.0 });
    table->setContentOffset({ 0, 440000 - 440 });
    EXPECT_EQ(text(*table, { 0, 9999 }), "row 9999");
    // Ten rows fill the screen, an eleventh shows when the offset falls inside a row, and the
    // bound leaves room for one more. It must still hold after travelling through 10000 rows.
    EXPECT_LE(rows.made, 10 + 2);
    EXPECT_LE(table->cellCount(), std::size_t(10 + 2));

    // A point finds its row; a row can be scrolled to.
    EXPECT_EQ(table->indexPathForRowAtPoint({ 100, 440000 - 1 }), (NSIndexPath { 0, 9999 }));
    table->scrollToRowAtIndexPath({ 0, 500 }, UITableViewScrollPosition::Top, false);
    EXPECT_EQ(table->contentOffset(), CGPointMake(0, 22000));
    EXPECT_EQ(table->indexPathsForVisibleRows().front(), (NSIndexPath { 0, 500 }));
    // None scrolls no further than needed. Offset 22000 shows content down to 22440, but row 520
    // ends at 22924, so the offset becomes 22924 - 440 = 22484 and the row rests on the lower
    // edge.
    table->scrollToRowAtIndexPath({ 0, 520 }, UITableViewScrollPosition::None, false);
    EXPECT_EQ(table->contentOffset(), CGPointMake(0, 520 * 44 + 44 - 440));
}

TEST_F(TableViews, ADragPastTheTopEndsAtMinus53AndTapsSelectRows)
{
    rows.sections = { Rows::numbered("row ", 3) };
    auto table = make();
    // The finger moves 93 - 40 = 53 points and the content follows the whole way, without damping,
    // hence -53. The clock must then advance before the content is back at 0.
    host().drag({ 160, 40 }, { 160, 93 });
    EXPECT_EQ(rows.calls, (std::vector<std::string> { "end dragging -53" }));
    host().advanceClock(1);
    EXPECT_EQ(table->contentOffset(), CGPointMake(0, 0));

    rows.calls.clear();
    // Taps are in window points: 20 for the table's top, 44 to pass row 0, and 10 to land inside
    // row 1.
    host().tap({ 100, 20 + 44 + 10 });
    host().tap({ 100, 20 + 88 + 10 });
    EXPECT_EQ(rows.calls, (std::vector<std::string> { "select 0.1", "deselect 0.1", "select 0.2" }));
    EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath { 0, 2 }));
    EXPECT_TRUE(table->cellForRowAtIndexPath({ 0, 2 })->isSelected());
    table->deselectRowAtIndexPath({ 0, 2 }, true);
    EXPECT_FALSE(table->cellForRowAtIndexPath({ 0, 2 })->isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);

    // A drag is no tap, and below the last row there is nothing to select.
    rows.calls.clear();
    host().drag({ 100, 30 }, { 100, 130 }, 10, 1.0);
    // Three rows end at 132. The tap is 280 points below the table's top, and still 180 into the
    // content if that is pulled down by 100, so it misses the rows whether or not the content has
    // settled.
    host().tap({ 100, 300 });
    EXPECT_EQ(rows.calls, (std::vector<std::string> { "end dragging -100" }));
}

TEST_F(TableViews, ReloadsAskAgainOnlyForTheRowsConcerned)
{
    rows.sections = { Rows::numbered("a", 4), Rows::numbered("b", 10) };
    rows.heights[{ 1, 2 }] = 100;
    auto table = make();
    // Six 44-point rows and the 100-point row 1.2 lie above row 1.3, which puts it at 364.
    EXPECT_EQ(table->rectForRowAtIndexPath({ 1, 3 }), CGRectMake(0, 44 * 6 + 100, 320, 44));
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> asked;
        std::vector<std::string> texts;
    };
    // The cases build on one another, so their order matters. Cutting section 0 from four rows to
    // two moves the rest up 88 points and brings 1.5 and 1.6 into view at 364 and 408. The
    // insertion pushes 1.6 down to 452, off the screen, and the deletion brings it back, so it is
    // asked for again.
    const Case cases[] = {
        { "one row",
            [&] {
                rows.sections[0][1] = "A1";
                table->reloadRowsAtIndexPaths({ { 0, 1 } }, UITableViewRowAnimation::None);
            },
            { "0.1" }, { "a0", "A1", "a2", "a3" } },
        { "a section",
            [&] {
                rows.sections[0] = { "x", "y" };
                table->reloadSections({ 0 }, UITableViewRowAnimation::Automatic);
            },
            { "0.0", "0.1", "1.5", "1.6" }, { "x", "y", "b0", "b1" } },
        { "an inserted row",
            [&] {
                rows.sections[0].insert(rows.sections[0].begin() + 1, "new");
                table->insertRowsAtIndexPaths({ { 0, 1 } }, UITableViewRowAnimation::Fade);
            },
            { "0.1" }, { "x", "new", "y", "b0" } },
        { "a deleted row",
            [&] {
                rows.sections[0].erase(rows.sections[0].begin());
                table->deleteRowsAtIndexPaths({ { 0, 0 } }, UITableViewRowAnimation::Fade);
            },
            { "1.6" }, { "new", "y", "b0", "b1" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rows.asked.clear();
        c.change();
        EXPECT_EQ(rows.asked, c.asked);
        std::vector<std::string> texts;
        for (auto& ip : table->indexPathsForVisibleRows()) {
            if (texts.size() < 4)
                texts.push_back(text(*table, ip));
        }
        EXPECT_EQ(texts, c.texts);
    }
    // An update that does not match the data source reads everything again.
    LogCapture log;
    // This row is never announced, and the row announced as deleted is still in section 0, so the
    // counts disagree in both sections.
    rows.sections[1].push_back("stray");
    rows.asked.clear();
    table->deleteRowsAtIndexPaths({ { 0, 0 } }, UITableViewRowAnimation::Fade);
    EXPECT_TRUE(log.contains("does not match"));
    EXPECT_EQ(table->numberOfRowsInSection(1), 11);
    // One question for each visible cell shows that no cell was kept from before.
    EXPECT_EQ(rows.asked.size(), table->visibleCells().size());
}

TEST_F(TableViews, APlainHeaderSticksWhileItsSectionScrollsAndTheIndexJumps)
{
    rows.sections = { Rows::numbered("a", 20), Rows::numbered("b", 20), Rows::numbered("c", 20) };
    rows.headers = { "A", "B", "C" };
    rows.index = { "A", "B", "C" };
    auto table = make();
    const CGFloat section = 22 + 20 * 44;
    struct Case {
        const char* name;
        CGFloat offset;
        int section;
        CGFloat headerY;
    };
    // Sections are 22 + 880 = 902 points high. At offset 892 a header held at the top would reach
    // 914, past its section's end, so it stops at 902 - 22 = 880.
    const Case cases[] = {
        { "at rest", 0, 0, 0 },
        { "inside the first section", 300, 0, 300 },
        { "pushed up by the end of its section", section - 10, 0, 20 * 44 },
        { "the next one takes over", section + 50, 1, section + 50 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table->setContentOffset({ 0, c.offset });
        auto header = table->headerViewForSection(c.section);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->frame(), CGRectMake(0, c.headerY, 320, 22));
        EXPECT_TRUE(header->isDescendantOfView(table.get()));
    }
    table->setContentOffset({ 0, 0 });
    ASSERT_NE(table->sectionIndexView(), nullptr);
    // The index is three 16-point titles centred down the right edge.
    CGFloat third = 20 + 220 - 24 + 40;
    // The titles take 48 points centred on window y 240, from 216 to 264, so the third has its
    // middle at 256.
    host().tap({ 310, third });
    EXPECT_EQ(table->contentOffset(), CGPointMake(0, 2 * section));
    // The index lives inside the scrolling content, so its y must follow the offset for it to stay
    // in place on screen.
    EXPECT_EQ(table->sectionIndexView()->frame().origin.y, 2 * section);
    EXPECT_EQ(table->headerViewForSection(2)->frame().origin.y, 2 * section);
    EXPECT_TRUE(rows.calls.empty()) << "an index tap selects no row";
}

TEST_F(TableViews, EditingDeletesAndMovesRowsThroughTheDataSource)
{
    rows.sections = { Rows::numbered("p", 5) };
    rows.editable = true;
    auto table = make();
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 0 })->editingControl(), nullptr);
    table->setEditing(true, true);
    auto cell = table->cellForRowAtIndexPath({ 0, 1 });
    cell->layoutIfNeeded();
    ASSERT_NE(cell->editingControl(), nullptr);
    ASSERT_NE(cell->reorderControl(), nullptr);
    // Editing takes 32 points on the left for the delete control and 40 on the right for the grip,
    // leaving 248. The content is 43 high, one less than the row.
    EXPECT_EQ(cell->contentView()->frame(), CGRectMake(32, 0, 320 - 32 - 40, 43));

    // Deleting takes two taps: this one brings up the confirmation button, and tapping that
    // reaches the data source's commit method.
    host().tap(*cell->editingControl());
    ASSERT_NE(cell->deleteConfirmationButton(), nullptr);
    EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), "禁用");
    host().tap(*cell->deleteConfirmationButton());
    EXPECT_EQ(rows.calls, (std::vector<std::string> { "delete 0.1" }));
    EXPECT_EQ(text(*table, { 0, 1 }), "p2");
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);

    // Drag row 0 by its grip down below row 2.
    rows.calls.clear();
    window().layoutIfNeeded();
    auto grip = table->cellForRowAtIndexPath({ 0, 0 })->reorderControl();
    ASSERT_NE(grip, nullptr);
    CGPoint start = grip->convertPointToView({ 20, 22 }, nullptr);
    // 98 points take the middle of row 0 from 22 to 120, inside row 2, which spans 88 to 132.
    host().drag(start, { start.x, start.y + 2 * 44 + 10 }, 10, 1.0);
    EXPECT_EQ(rows.calls, (std::vector<std::string> { "move 0.0 0.2" }));
    EXPECT_EQ(rows.sections[0], (std::vector<std::string> { "p2", "p3", "p0", "p4" }));
    EXPECT_EQ(text(*table, { 0, 2 }), "p0");
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 2 })->frame().origin.y, 88);
    EXPECT_EQ(table->contentOffset(), CGPointMake(0, 0)) << "dragging a grip does not scroll";

    // Leaving editing puts the controls away.
    table->setEditing(false, false);
    cell = table->cellForRowAtIndexPath({ 0, 0 });
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->contentView()->frame(), CGRectMake(0, 0, 320, 43));
}

TEST_F(TableViews, GroupedTablesInsetRowsAndLetHeadersScroll)
{
    rows.sections = { Rows::numbered("a", 2), Rows::numbered("b", 2) };
    rows.headers = { "", "B" };
    auto table = make(UITableViewStyle::Grouped);
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 0 }), CGRectMake(10, 10, 300, 44));
    // Section 0 has 10 points above its two rows and 10 below, ending at 108; the 36-point header
    // then puts row 1.0 at 144.
    EXPECT_EQ(table->rectForHeaderInSection(1), CGRectMake(0, 10 + 88 + 10, 320, 36));
    EXPECT_EQ(table->rectForRowAtIndexPath({ 1, 0 }), CGRectMake(10, 10 + 88 + 10 + 36, 300, 44));
    EXPECT_EQ(table->headerViewForSection(0), nullptr);
    // This offset is 12 points into the header of section 1. A plain table would hold that header
    // at 120; here it stays at 108.
    table->setContentOffset({ 0, 120 });
    EXPECT_EQ(table->headerViewForSection(1)->frame().origin.y, 108);
}

TEST_F(TableViews, CellsLayOutTheirPartsByStyle)
{
    struct Case {
        const char* name;
        UITableViewCellStyle style;
        UITableViewCellAccessoryType accessory;
        CGRect content;
        CGRect text;
    };
    // An accessory takes 30 points of width from the content, and the text keeps 10 points free on
    // either side: 320 - 30 - 20 = 270.
    const Case cases[] = {
        { "default", UITableViewCellStyle::Default, UITableViewCellAccessoryType::None, { 0, 0, 320, 44 }, { 10, 0, 300, 44 } },
        { "with a checkmark", UITableViewCellStyle::Default, UITableViewCellAccessoryType::Checkmark, { 0, 0, 290, 44 },
            { 10, 0, 270, 44 } },
        { "subtitle", UITableViewCellStyle::Subtitle, UITableViewCellAccessoryType::DisclosureIndicator, { 0, 0, 290, 44 },
            { 10, 2, 270, 22 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UITableViewCell cell(c.style, "x");
        cell.setFrame(CGRectMake(0, 0, 320, 44));
        cell.textLabel()->setText("标题");
        if (cell.detailTextLabel())
            cell.detailTextLabel()->setText("说明");
        cell.setAccessoryType(c.accessory);
        cell.layoutIfNeeded();
        EXPECT_EQ(cell.contentView()->frame(), c.content);
        EXPECT_EQ(cell.textLabel()->frame(), c.text);
        EXPECT_EQ(cell.detailTextLabel() == nullptr, c.style == UITableViewCellStyle::Default);
    }
    UITableViewCell cell(UITableViewCellStyle::Value1, "x");
    cell.setHighlighted(true);
    EXPECT_TRUE(cell.textLabel()->isHighlighted());
    ASSERT_NE(cell.selectedBackgroundView(), nullptr);
    EXPECT_EQ(cell.selectedBackgroundView()->superview(), &cell);
    cell.setHighlighted(false);
    // The highlight is already off, so what follows comes from the selection alone: with style
    // None it neither lights the label nor puts the background into the cell.
    cell.setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell.setSelected(true);
    EXPECT_FALSE(cell.textLabel()->isHighlighted());
    EXPECT_EQ(cell.selectedBackgroundView()->superview(), nullptr);
}

}
}
