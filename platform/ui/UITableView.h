#pragma once

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableViewCell.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UITableView;

enum class UITableViewStyle { Plain, Grouped };
enum class UITableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class UITableViewScrollPosition { None, Top, Middle, Bottom };

// A delegate's height that leaves the table's own choice.
constexpr CGFloat UITableViewAutomaticDimension = -1;

// Where the rows come from. A table cannot tell an operation that a data
// source left out from one it kept at the default, so editing and moving
// are offered only where canEditRowAtIndexPath / canMoveRowAtIndexPath
// say YES.
class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(UITableView& tableView)
    {
        (void)tableView;
        return 1;
    }
    virtual int tableViewNumberOfRowsInSection(UITableView& tableView, int section) = 0;
    virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) = 0;
    // Empty: no title.
    virtual std::string tableViewTitleForHeaderInSection(UITableView& tableView, int section)
    {
        (void)tableView, (void)section;
        return {};
    }
    virtual std::string tableViewTitleForFooterInSection(UITableView& tableView, int section)
    {
        (void)tableView, (void)section;
        return {};
    }
    // Empty: no section index.
    virtual std::vector<std::string> sectionIndexTitlesForTableView(UITableView& tableView)
    {
        (void)tableView;
        return {};
    }
    virtual int tableViewSectionForSectionIndexTitleAtIndex(UITableView& tableView, const std::string& title, int index)
    {
        (void)tableView, (void)title;
        return index;
    }
    virtual bool tableViewCanEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
    {
        (void)tableView, (void)indexPath;
        return false;
    }
    virtual void tableViewCommitEditingStyleForRowAtIndexPath(
        UITableView& tableView, UITableViewCellEditingStyle editingStyle, const NSIndexPath& indexPath)
    {
        (void)tableView, (void)editingStyle, (void)indexPath;
    }
    virtual bool tableViewCanMoveRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
    {
        (void)tableView, (void)indexPath;
        return false;
    }
    virtual void tableViewMoveRowAtIndexPathToIndexPath(
        UITableView& tableView, const NSIndexPath& sourceIndexPath, const NSIndexPath& destinationIndexPath)
    {
        (void)tableView, (void)sourceIndexPath, (void)destinationIndexPath;
    }
};

class UITableViewDelegate : public UIScrollViewDelegate {
public:
    // The defaults: the table's rowHeight, and its section header and
    // footer heights where a section has a title or a view.
    virtual CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath);
    virtual CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section)
    {
        (void)tableView, (void)section;
        return UITableViewAutomaticDimension;
    }
    virtual CGFloat tableViewHeightForFooterInSection(UITableView& tableView, int section)
    {
        (void)tableView, (void)section;
        return UITableViewAutomaticDimension;
    }
    virtual std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section)
    {
        (void)tableView, (void)section;
        return nullptr;
    }
    virtual std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView& tableView, int section)
    {
        (void)tableView, (void)section;
        return nullptr;
    }
    virtual void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
    {
        (void)tableView, (void)indexPath;
    }
    virtual void tableViewDidDeselectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
    {
        (void)tableView, (void)indexPath;
    }
    virtual UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
    {
        (void)tableView, (void)indexPath;
        return UITableViewCellEditingStyle::Delete;
    }
    virtual std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath)
    {
        (void)tableView, (void)indexPath;
        return "删除";
    }
    virtual NSIndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
        UITableView& tableView, const NSIndexPath& sourceIndexPath, const NSIndexPath& proposedDestinationIndexPath)
    {
        (void)tableView, (void)sourceIndexPath;
        return proposedDestinationIndexPath;
    }
};

// A list of rows in sections, on a scroll view. Heights come from the
// delegate once per reload and are kept; only the rows on screen have
// cells, and a cell that scrolls out goes back to a pool by its reuse
// identifier, from which dequeueReusableCellWithIdentifier hands it out
// again. Plain tables keep a section's header at the top while the section
// scrolls under it; grouped tables inset their rows and let headers scroll.
class UITableView : public UIScrollView {
public:
    explicit UITableView(const CGRect& frame = CGRectZero, UITableViewStyle style = UITableViewStyle::Plain);
    ~UITableView() override;

    UITableViewStyle style() const { return m_style; }
    UITableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(UITableViewDataSource* dataSource);
    UITableViewDelegate* delegate() const { return m_tableDelegate; }
    void setDelegate(UITableViewDelegate* delegate);

    CGFloat rowHeight() const { return m_rowHeight; }
    void setRowHeight(CGFloat height);
    CGFloat sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(CGFloat height);
    CGFloat sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(CGFloat height);
    UITableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle style);
    const std::shared_ptr<UIColor>& separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(std::shared_ptr<UIColor> color);
    const std::shared_ptr<UIView>& tableHeaderView() const { return m_tableHeaderView; }
    void setTableHeaderView(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& tableFooterView() const { return m_tableFooterView; }
    void setTableFooterView(std::shared_ptr<UIView> view);
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool allows) { m_allowsSelectionDuringEditing = allows; }

    // Data.
    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
    void reloadSections(const std::vector<int>& sections, UITableViewRowAnimation animation);
    void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
    void beginUpdates() { }
    void endUpdates() { }
    int numberOfSections();
    int numberOfRowsInSection(int section);

    // Cells.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The cell of a row on screen; none for a row off screen.
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPath& indexPath) const;
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleRows() const;
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell& cell) const;
    // Content coordinates.
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
    CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath);
    CGRect rectForSection(int section);
    CGRect rectForHeaderInSection(int section);
    CGRect rectForFooterInSection(int section);
    // The header view on screen for a section, if any.
    std::shared_ptr<UIView> headerViewForSection(int section) const;
    void scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position, bool animated);
    // Scrolls, as little as it takes, to show the row that holds the text
    // input being edited together with the next row that takes touches (a
    // selectable row, or one with an enabled field, button or switch), so
    // that what the user must reach next is not left under the keyboard;
    // when both do not fit, the edited row alone. What is shown already
    // stays where it is, so a field just clicked never moves from under
    // the pointer. Nothing when no row of the table is being edited.
    void scrollEditingRowToVisible(bool animated);

    // Selection.
    std::optional<NSIndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRowAtIndexPath(const NSIndexPath& indexPath, bool animated, UITableViewScrollPosition position);
    void deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated);

    // Editing.
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { setEditing(editing, false); }
    void setEditing(bool editing, bool animated);

    // The touches of a cell's reorder control (point in the table).
    void reorderTouch(UITableViewCell& cell, UITouchPhase phase, CGPoint point);

    // The index down the right edge, while the data source gives titles.
    const std::shared_ptr<UIView>& sectionIndexView() const { return m_indexView; }

    // How many cells the table holds, on screen and pooled.
    std::size_t cellCount() const;

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    void contentOffsetDidChange() override;
    bool touchMayScroll(UIView* touched) const override;

private:
    friend class UITableViewCell;
    class IndexView;

    struct Section {
        CGFloat top { 0 };
        CGFloat headerHeight { 0 };
        CGFloat footerHeight { 0 };
        std::vector<CGFloat> heights;
        // Row tops from the section's first row, and one past the last
        // row's bottom.
        std::vector<CGFloat> rowTops { 0 };
        int rows() const { return int(heights.size()); }
        CGFloat rowsHeight() const { return rowTops.back(); }
        void retop();
        CGFloat height() const { return headerHeight + rowsHeight() + footerHeight; }
    };
    struct Move {
        NSIndexPath from;
        NSIndexPath to;
        std::shared_ptr<UITableViewCell> cell;
        CGFloat grabOffset { 0 };
    };

    void ensureLoaded();
    Section measureSection(int section);
    CGFloat headerHeight(int section);
    CGFloat footerHeight(int section);
    void restack();
    bool valid(const NSIndexPath& indexPath) const;
    CGRect rowRect(const NSIndexPath& indexPath) const;
    CGFloat rowX() const;
    CGFloat rowWidth() const;
    void layoutVisible();
    void layoutSectionViews(const CGRect& visible);
    void recycle(const std::shared_ptr<UITableViewCell>& cell);
    std::shared_ptr<UITableViewCell> makeCell(const NSIndexPath& indexPath);
    void configure(UITableViewCell& cell, const NSIndexPath& indexPath);
    std::shared_ptr<UIView> makeSectionView(int section, bool header);
    void dropSectionViews();
    void updateIndex();
    void indexTouched(int index);
    bool checkCounts(const char* what);
    void remapVisible(const std::function<std::optional<NSIndexPath>(const NSIndexPath&)>& map);
    void editingControlTapped(UITableViewCell& cell);
    void deleteConfirmed(UITableViewCell& cell);
    void hideDeleteConfirmation();
    std::optional<NSIndexPath> rowUnder(const UITouchSet& touches);
    // The first row after ip that takes touches, as far down as it must be
    // shown; none when that would end below `below`.
    std::optional<CGRect> nextStopAfter(const NSIndexPath& ip, CGFloat below);

    UITableViewStyle m_style { UITableViewStyle::Plain };
    UITableViewDataSource* m_dataSource { nullptr };
    UITableViewDelegate* m_tableDelegate { nullptr };
    CGFloat m_rowHeight { 44 };
    CGFloat m_sectionHeaderHeight { 22 };
    CGFloat m_sectionFooterHeight { 22 };
    UITableViewCellSeparatorStyle m_separatorStyle { UITableViewCellSeparatorStyle::SingleLine };
    std::shared_ptr<UIColor> m_separatorColor;
    std::shared_ptr<UIView> m_tableHeaderView;
    std::shared_ptr<UIView> m_tableFooterView;
    bool m_allowsSelection { true };
    bool m_allowsSelectionDuringEditing { false };
    bool m_editing { false };
    bool m_needsReload { true };
    bool m_reloading { false };
    std::vector<Section> m_sections;
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> m_visible;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> m_pool;
    std::map<int, std::shared_ptr<UIView>> m_headers;
    std::map<int, std::shared_ptr<UIView>> m_footers;
    std::optional<NSIndexPath> m_selected;
    std::optional<NSIndexPath> m_highlighted;
    std::optional<NSIndexPath> m_confirming;
    std::optional<Move> m_move;
    std::vector<std::string> m_indexTitles;
    std::shared_ptr<UIView> m_indexView;
};

}
