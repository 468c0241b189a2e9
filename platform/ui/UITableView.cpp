/*
 * Shows rows in sections while laying out cells just for the rows in view. A reload asks the data
 * source and delegate for counts and heights, records them per section, stacks the sections from
 * top to bottom and lays out what is visible; scrolling repeats that last step. Edits to rows
 * change the record and shift the index paths of the cells on screen, then compare the record with
 * the data source and reload in full if they differ. So the data source has to change before the
 * table is told of an insert or delete.
 */
#include "platform/ui/UITableView.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <set>

namespace daymark {

namespace {

// Left free on both sides of the rows in a grouped table: at a width of 320 the rows are 320 - 2 *
// 10 = 300 wide.
constexpr CGFloat kGroupedInset = 10;
constexpr CGFloat kIndexWidth = 24;
// The most height an index title gets; itemHeight gives less when the titles would not all fit at
// this size.
constexpr CGFloat kIndexItemHeight = 16;
// A recycled cell beyond this many of one identifier is let go.
constexpr std::size_t kPoolLimit = 32;

}

// The answer for a delegate that does not override this, so measureSection can ask any delegate
// for a height.
CGFloat UITableViewDelegate::tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath&)
{
    return tableView.rowHeight();
}

// The section titles down the right edge; a touch on one scrolls to its
// section, and so does sliding along them.
class UITableView::IndexView : public UIView {
public:
    explicit IndexView(UITableView& table) : m_table(table) { setBackgroundColor(UIColor::clearColor()); }

    // Replaces all the labels instead of matching old ones to new. Their frames are left to
    // layoutSubviews, since they depend on the height there is to share.
    void setTitles(const std::vector<std::string>& titles)
    {
        for (auto& label : m_labels)
            label->removeFromSuperview();
        m_labels.clear();
        for (const auto& title : titles) {
            auto label = std::make_shared<UILabel>();
            label->setText(title);
            label->setFont(UIFont::boldSystemFontOfSize(12));
            label->setTextColor(UIColor::colorWithWhite(0.4, 1));
            label->setBackgroundColor(UIColor::clearColor());
            label->setTextAlignment(UITextAlignment::Center);
            addSubview(label);
            m_labels.push_back(label);
        }
        setNeedsLayout();
    }
    const std::vector<std::shared_ptr<UILabel>>& labels() const { return m_labels; }

    // In a height of 480, 26 titles could have 18.5 each and get 16; in a height of 260 they get
    // 10. The test for no labels avoids a division by zero.
    CGFloat itemHeight() const
    {
        return m_labels.empty() ? 0 : std::min(kIndexItemHeight, bounds().size.height / CGFloat(m_labels.size()));
    }
    // Centres the block of titles: 26 of them at 16 take 416 of 480, so the first starts at 32.
    CGFloat firstTop() const { return (bounds().size.height - itemHeight() * CGFloat(m_labels.size())) / 2; }

    void layoutSubviews() override
    {
        CGFloat h = itemHeight();
        CGFloat y = firstTop();
        for (auto& label : m_labels) {
            label->setFrame(CGRectMake(0, y, bounds().size.width, h));
            y += h;
        }
    }
    void touchesBegan(const UITouchSet& t, UIEvent*) override { touched(t); }
    void touchesMoved(const UITouchSet& t, UIEvent*) override { touched(t); }
    // Lifting the finger leaves nothing to finish, as the touches before it have already scrolled
    // the table.
    void touchesEnded(const UITouchSet&, UIEvent*) override { }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { }

private:
    // Turns a height into a title number. With the first title at 32 and 16 for each, a touch at
    // 50 gives 18 / 16, cut to 1. The clamp keeps a finger that slides past either end on the
    // first or last title.
    void touched(const UITouchSet& touches)
    {
        if (touches.empty() || m_labels.empty())
            return;
        CGFloat y = touches.front()->locationInView(this).y;
        int i = int((y - firstTop()) / itemHeight());
        m_table.indexTouched(std::clamp(i, 0, int(m_labels.size()) - 1));
    }

    UITableView& m_table;
    std::vector<std::shared_ptr<UILabel>> m_labels;
};

// Has to run after each change to heights. rowTops gets one entry more than there are rows, the
// last being their total: heights 44, 60, 44 give 0, 44, 104, 148. The binary searches over it
// need rising values, which holds as long as no height is negative.
void UITableView::Section::retop()
{
    rowTops.assign(heights.size() + 1, 0);
    for (std::size_t i = 0; i < heights.size(); ++i)
        rowTops[i + 1] = rowTops[i] + heights[i];
}

UITableView::UITableView(const CGRect& frame, UITableViewStyle style)
    : UIScrollView(frame)
    , m_style(style)
{
    setAlwaysBounceVertical(true);
    if (style == UITableViewStyle::Grouped) {
        m_sectionHeaderHeight = 10;
        m_sectionFooterHeight = 10;
        setBackgroundColor(UIColor::colorWithRed(0.85, 0.87, 0.9, 1));
    } else {
        setBackgroundColor(UIColor::whiteColor());
    }
}

UITableView::~UITableView() = default;

// The reload is only marked here and done at the next layout or query, so several settings changed
// in a row cost one reload.
void UITableView::setDataSource(UITableViewDataSource* dataSource)
{
    m_dataSource = dataSource;
    m_needsReload = true;
    setNeedsLayout();
}

// The same object also serves as the scroll view's delegate. Row heights and section views may
// differ under it, hence the full reload.
void UITableView::setDelegate(UITableViewDelegate* delegate)
{
    UIScrollView::setDelegate(delegate);
    m_tableDelegate = delegate;
    m_needsReload = true;
    setNeedsLayout();
}

void UITableView::setRowHeight(CGFloat height)
{
    m_rowHeight = height;
    m_needsReload = true;
    setNeedsLayout();
}

void UITableView::setSectionHeaderHeight(CGFloat height)
{
    m_sectionHeaderHeight = height;
    m_needsReload = true;
    setNeedsLayout();
}

void UITableView::setSectionFooterHeight(CGFloat height)
{
    m_sectionFooterHeight = height;
    m_needsReload = true;
    setNeedsLayout();
}

// Cells on screen change at once; others get the style from configure when they are laid out.
void UITableView::setSeparatorStyle(UITableViewCellSeparatorStyle style)
{
    m_separatorStyle = style;
    for (auto& [ip, cell] : m_visible)
        cell->setSeparator(style, m_separatorColor);
}

void UITableView::setSeparatorColor(std::shared_ptr<UIColor> color)
{
    m_separatorColor = std::move(color);
    for (auto& [ip, cell] : m_visible)
        cell->setSeparator(m_separatorStyle, m_separatorColor);
}

// A null view takes the header away. The sections start below this view, so they have to be
// restacked before the rows are placed again.
void UITableView::setTableHeaderView(std::shared_ptr<UIView> view)
{
    if (m_tableHeaderView)
        m_tableHeaderView->removeFromSuperview();
    m_tableHeaderView = std::move(view);
    if (m_tableHeaderView)
        addSubview(m_tableHeaderView);
    restack();
    layoutVisible();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view)
{
    if (m_tableFooterView)
        m_tableFooterView->removeFromSuperview();
    m_tableFooterView = std::move(view);
    if (m_tableFooterView)
        addSubview(m_tableFooterView);
    restack();
    layoutVisible();
}

// Measuring ---------------------------------------------------------------------------

CGFloat UITableView::headerHeight(int section)
{
    // An answer of 0 or more from the delegate is final; a negative one leaves the choice to the
    // table. In a grouped table with the starting height of 10, a title gives 36 and no title 10.
    // A plain table gives an untitled header no room.
    CGFloat h = m_tableDelegate ? m_tableDelegate->tableViewHeightForHeaderInSection(*this, section) : UITableViewAutomaticDimension;
    if (h >= 0)
        return h;
    bool titled = m_dataSource && !m_dataSource->tableViewTitleForHeaderInSection(*this, section).empty();
    if (m_style == UITableViewStyle::Grouped)
        return titled ? m_sectionHeaderHeight + 26 : m_sectionHeaderHeight;
    return titled ? m_sectionHeaderHeight : 0;
}

// Follows the rules of headerHeight, with the footer's own height and title.
CGFloat UITableView::footerHeight(int section)
{
    CGFloat h = m_tableDelegate ? m_tableDelegate->tableViewHeightForFooterInSection(*this, section) : UITableViewAutomaticDimension;
    if (h >= 0)
        return h;
    bool titled = m_dataSource && !m_dataSource->tableViewTitleForFooterInSection(*this, section).empty();
    if (m_style == UITableViewStyle::Grouped)
        return titled ? m_sectionFooterHeight + 26 : m_sectionFooterHeight;
    return titled ? m_sectionFooterHeight : 0;
}

// Reads one section afresh. It calls through m_dataSource untested, so the caller must know there
// is one. A negative row count is taken as none, and without a delegate the rows keep the table's
// row height.
UITableView::Section UITableView::measureSection(int section)
{
    Section s;
    s.headerHeight = headerHeight(section);
    s.footerHeight = footerHeight(section);
    int rows = std::max(0, m_dataSource->tableViewNumberOfRowsInSection(*this, section));
    s.heights.resize(std::size_t(rows), m_rowHeight);
    if (m_tableDelegate) {
        for (int r = 0; r < rows; ++r)
            s.heights[std::size_t(r)] = std::max<CGFloat>(0, m_tableDelegate->tableViewHeightForRowAtIndexPath(*this, { section, r }));
    }
    s.retop();
    return s;
}

// Gives each section its top by adding up heights, so it must follow any change to a section's
// height, the header or footer view, or the width. Those two views keep their height and take the
// table's width. Below a header of 50, sections of 200 and 150 start at 50 and 250, and the
// content ends at 400.
void UITableView::restack()
{
    CGFloat width = bounds().size.width;
    CGFloat y = 0;
    if (m_tableHeaderView) {
        CGRect f = m_tableHeaderView->frame();
        m_tableHeaderView->setFrame(CGRectMake(0, 0, width, f.size.height));
        y = f.size.height;
    }
    for (auto& s : m_sections) {
        s.top = y;
        y += s.height();
    }
    if (m_tableFooterView) {
        CGRect f = m_tableFooterView->frame();
        m_tableFooterView->setFrame(CGRectMake(0, y, width, f.size.height));
        y += f.size.height;
    }
    setContentSize({ width, y });
}

// Queries such as numberOfSections call this first, to answer from a fresh record. During a reload
// it does nothing, so a data source that queries the table from a callback does not start another
// one.
void UITableView::ensureLoaded()
{
    if (m_needsReload && !m_reloading)
        reloadData();
}

int UITableView::numberOfSections()
{
    ensureLoaded();
    return int(m_sections.size());
}

int UITableView::numberOfRowsInSection(int section)
{
    ensureLoaded();
    return section >= 0 && section < int(m_sections.size()) ? m_sections[std::size_t(section)].rows() : 0;
}

// Test a path given by a caller with this before using rowRect, which indexes the vectors
// unchecked.
bool UITableView::valid(const NSIndexPath& ip) const
{
    return ip.section >= 0 && ip.section < int(m_sections.size()) && ip.row >= 0
        && ip.row < m_sections[std::size_t(ip.section)].rows();
}

CGFloat UITableView::rowX() const { return m_style == UITableViewStyle::Grouped ? kGroupedInset : 0; }

CGFloat UITableView::rowWidth() const
{
    return std::max<CGFloat>(0, bounds().size.width - 2 * rowX());
}

// The result is in content coordinates. In a plain table, row 2 of a section at 100 with a header
// of 22 and rows of 44 starts at 100 + 22 + 88 = 210.
CGRect UITableView::rowRect(const NSIndexPath& ip) const
{
    const Section& s = m_sections[std::size_t(ip.section)];
    auto r = std::size_t(ip.row);
    return CGRectMake(rowX(), s.top + s.headerHeight + s.rowTops[r], rowWidth(), s.heights[r]);
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& ip)
{
    ensureLoaded();
    return valid(ip) ? rowRect(ip) : CGRectZero;
}

CGRect UITableView::rectForSection(int section)
{
    ensureLoaded();
    if (section < 0 || section >= int(m_sections.size()))
        return CGRectZero;
    const Section& s = m_sections[std::size_t(section)];
    return CGRectMake(0, s.top, bounds().size.width, s.height());
}

CGRect UITableView::rectForHeaderInSection(int section)
{
    CGRect r = rectForSection(section);
    if (section >= 0 && section < int(m_sections.size()))
        r.size.height = m_sections[std::size_t(section)].headerHeight;
    return r;
}

CGRect UITableView::rectForFooterInSection(int section)
{
    CGRect r = rectForSection(section);
    if (section >= 0 && section < int(m_sections.size())) {
        CGFloat h = m_sections[std::size_t(section)].footerHeight;
        // Measured back from the section's end: a top of 100, a height of 200 and a footer of 36
        // put it at 264.
        r.origin.y += r.size.height - h;
        r.size.height = h;
    }
    return r;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point)
{
    ensureLoaded();
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        // The end is exclusive, so a point on the border of two sections belongs to the lower one,
        // and a section without height is passed over.
        if (point.y < s.top || point.y >= s.top + s.height())
            continue;
        // From here on y counts from the first row. A point on the header comes out negative and
        // one on the footer too large, and neither is a row.
        CGFloat y = point.y - s.top - s.headerHeight;
        if (y < 0 || y >= s.rowsHeight())
            return std::nullopt;
        // Finds the first top beyond y; the row before it holds the point. With tops 0, 44, 88,
        // 132 and y at 50 that top is 88, entry 2, so the row is 1. Of rows sharing one top, the
        // last is taken, which passes over rows of no height.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), y);
        int row = int(it - s.rowTops.begin()) - 1;
        if (row >= 0 && row < s.rows())
            return NSIndexPath { int(i), row };
        return std::nullopt;
    }
    return std::nullopt;
}

// Reloading ---------------------------------------------------------------------------

void UITableView::reloadData()
{
    // Cleared before the callbacks run, so that a change they make which needs another reload
    // stays marked for later.
    m_needsReload = false;
    // While this is set, ensureLoaded and layoutVisible hold still, as m_sections is only partly
    // filled.
    m_reloading = true;
    // These marks are index paths, which may stand for other rows once the counts are read again,
    // so the selection is lost too.
    m_confirming.reset();
    m_move.reset();
    m_highlighted.reset();
    m_selected.reset();
    // The cells go to the pool before the rows are laid out again, where the data source can
    // dequeue them.
    for (auto& [ip, cell] : m_visible)
        recycle(cell);
    m_visible.clear();
    dropSectionViews();
    m_sections.clear();
    if (m_dataSource) {
        int count = std::max(0, m_dataSource->numberOfSectionsInTableView(*this));
        for (int s = 0; s < count; ++s)
            m_sections.push_back(measureSection(s));
    }
    m_reloading = false;
    restack();
    updateIndex();
    layoutVisible();
}

// On false the whole table has already been reloaded and laid out, so the caller must stop there.
// A missing data source counts as a mismatch.
bool UITableView::checkCounts(const char* what)
{
    // An update that leaves the data source and the table apart would show
    // rows that are not there; the table reads everything again instead.
    bool same = m_dataSource && m_dataSource->numberOfSectionsInTableView(*this) == int(m_sections.size());
    for (std::size_t s = 0; same && s < m_sections.size(); ++s)
        same = m_dataSource->tableViewNumberOfRowsInSection(*this, int(s)) == m_sections[s].rows();
    if (same)
        return true;
    NSLog("UITableView: %s does not match the data source's row counts; reloading every row", what);
    reloadData();
    return false;
}

// Gives each cell on screen the index path that map returns for it, and recycles those without
// one. The selection, highlight and delete marks go through the same map. Cells keep their old
// frames until layoutVisible runs.
void UITableView::remapVisible(const std::function<std::optional<NSIndexPath>(const NSIndexPath&)>& map)
{
    // A new map is filled because shifting keys in place could overwrite a neighbour: row 3 would
    // become 4 while the old 4 is still there.
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> moved;
    for (auto& [ip, cell] : m_visible) {
        if (auto to = map(ip))
            moved[*to] = cell;
        else
            recycle(cell);
    }
    m_visible = std::move(moved);
    for (auto* mark : { &m_selected, &m_highlighted, &m_confirming }) {
        if (*mark)
            *mark = map(**mark);
    }
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation)
{
    if (m_needsReload) {
        ensureLoaded();
        return;
    }
    // Checked before any height is read, since reloading rows must leave the counts as they were.
    if (!checkCounts("reloadRowsAtIndexPaths"))
        return;
    for (const auto& ip : indexPaths) {
        if (!valid(ip))
            continue;
        Section& s = m_sections[std::size_t(ip.section)];
        s.heights[std::size_t(ip.row)] = m_tableDelegate
            ? std::max<CGFloat>(0, m_tableDelegate->tableViewHeightForRowAtIndexPath(*this, ip))
            : m_rowHeight;
        s.retop();
        auto it = m_visible.find(ip);
        // With its cell gone, a row still in view gets one from the data source again in
        // layoutVisible.
        if (it != m_visible.end()) {
            recycle(it->second);
            m_visible.erase(it);
        }
    }
    restack();
    layoutVisible();
}

void UITableView::reloadSections(const std::vector<int>& sections, UITableViewRowAnimation)
{
    if (m_needsReload || !m_dataSource) {
        ensureLoaded();
        return;
    }
    // Only the number of sections is compared, because a reloaded section may have a new number of
    // rows.
    if (m_dataSource->numberOfSectionsInTableView(*this) != int(m_sections.size())) {
        NSLog("UITableView: %s does not match the data source's row counts; reloading every row", "reloadSections");
        reloadData();
        return;
    }
    // The set drops repeated sections, so each is measured once.
    std::set<int> chosen;
    for (int s : sections) {
        if (s >= 0 && s < int(m_sections.size()))
            chosen.insert(s);
    }
    // Cells of the chosen sections are given up, along with a selection or other mark inside them.
    remapVisible([&](const NSIndexPath& ip) -> std::optional<NSIndexPath> {
        return chosen.count(ip.section) ? std::nullopt : std::optional(ip);
    });
    for (int s : chosen) {
        // Taking the old views out makes layoutSectionViews build new ones, with the current
        // titles, once they are in view.
        for (auto* views : { &m_headers, &m_footers }) {
            if (auto it = views->find(s); it != views->end()) {
                it->second->removeFromSuperview();
                views->erase(it);
            }
        }
        m_sections[std::size_t(s)] = measureSection(s);
    }
    restack();
    updateIndex();
    layoutVisible();
}

void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation)
{
    // The pending reload reads a data source that already has the new rows; inserting them into
    // the record as well would count them twice.
    if (m_needsReload) {
        ensureLoaded();
        return;
    }
    // The paths name rows as they stand after the update, so they are applied in rising order.
    // Inserting at 1 and 3 into three rows works because the first insert makes four, and 3 is
    // then within range.
    auto sorted = indexPaths;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& ip : sorted) {
        // A row equal to the count is allowed and appends. Other paths out of range are skipped,
        // and checkCounts below finds any difference that leaves.
        if (ip.section < 0 || ip.section >= int(m_sections.size()) || ip.row < 0
            || ip.row > m_sections[std::size_t(ip.section)].rows())
            continue;
        Section& s = m_sections[std::size_t(ip.section)];
        CGFloat h = m_tableDelegate ? std::max<CGFloat>(0, m_tableDelegate->tableViewHeightForRowAtIndexPath(*this, ip)) : m_rowHeight;
        s.heights.insert(s.heights.begin() + ip.row, h);
        s.retop();
        remapVisible([&](const NSIndexPath& at) {
            return at.section == ip.section && at.row >= ip.row ? NSIndexPath { at.section, at.row + 1 } : at;
        });
    }
    if (!checkCounts("insertRowsAtIndexPaths"))
        return;
    restack();
    layoutVisible();
}

void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation)
{
    if (m_needsReload) {
        ensureLoaded();
        return;
    }
    // The paths name rows as they stood before the update, so they are removed from the last one
    // back: taking out 1 before 3 would turn 3 into 2. Duplicates are dropped first, or a second 1
    // would remove the row that had moved up.
    auto sorted = indexPaths;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        const NSIndexPath ip = *it;
        if (!valid(ip))
            continue;
        Section& s = m_sections[std::size_t(ip.section)];
        s.heights.erase(s.heights.begin() + ip.row);
        s.retop();
        remapVisible([&](const NSIndexPath& at) -> std::optional<NSIndexPath> {
            if (at.section != ip.section || at.row < ip.row)
                return at;
            if (at.row == ip.row)
                return std::nullopt;
            return NSIndexPath { at.section, at.row - 1 };
        });
    }
    if (!checkCounts("deleteRowsAtIndexPaths"))
        return;
    restack();
    layoutVisible();
}

// Cells on screen ---------------------------------------------------------------------

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    // Null tells the data source to make a cell itself. A cell found here leaves the pool, so it
    // cannot be handed out for two rows.
    auto it = m_pool.find(identifier);
    if (it == m_pool.end() || it->second.empty())
        return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

// Takes a cell off the screen and pools it under its identifier. Without an identifier it could
// not be asked for again, so the table does not keep it. Callers remove it from m_visible
// themselves.
void UITableView::recycle(const std::shared_ptr<UITableViewCell>& cell)
{
    if (!cell)
        return;
    cell->removeFromSuperview();
    if (cell->reuseIdentifier().empty())
        return;
    auto& pool = m_pool[cell->reuseIdentifier()];
    if (pool.size() < kPoolLimit)
        pool.push_back(cell);
}

std::size_t UITableView::cellCount() const
{
    std::size_t count = m_visible.size();
    for (const auto& [id, pool] : m_pool)
        count += pool.size();
    return count;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& indexPath) const
{
    auto it = m_visible.find(indexPath);
    return it == m_visible.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() const
{
    std::vector<std::shared_ptr<UITableViewCell>> out;
    for (const auto& [ip, cell] : m_visible)
        out.push_back(cell);
    return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() const
{
    std::vector<NSIndexPath> out;
    for (const auto& [ip, cell] : m_visible)
        out.push_back(ip);
    return out;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) const
{
    for (const auto& [ip, c] : m_visible) {
        if (c.get() == &cell)
            return ip;
    }
    return std::nullopt;
}

std::shared_ptr<UIView> UITableView::headerViewForSection(int section) const
{
    auto it = m_headers.find(section);
    return it == m_headers.end() ? nullptr : it->second;
}

// Brings a cell in line with the table's present state. It runs for new cells and again for those
// on screen at each layout, so a changed height, mode or selection reaches them without a new
// cell.
void UITableView::configure(UITableViewCell& cell, const NSIndexPath& ip)
{
    // The cell being dragged keeps the frame reorderTouch gave it; setting the row's frame here
    // would pull it back from the finger.
    if (!(m_move && m_move->cell.get() == &cell))
        cell.setFrame(rowRect(ip));
    bool editable = m_editing && m_dataSource && m_dataSource->tableViewCanEditRowAtIndexPath(*this, ip);
    UITableViewCellEditingStyle style = UITableViewCellEditingStyle::None;
    if (editable)
        style = m_tableDelegate ? m_tableDelegate->tableViewEditingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::Delete;
    cell.setEditingStyle(style);
    cell.setShowsReorderControl(m_editing && m_dataSource && m_dataSource->tableViewCanMoveRowAtIndexPath(*this, ip));
    cell.setEditing(m_editing);
    cell.setSeparator(m_separatorStyle, m_separatorColor);
    // Set only on a difference, since this runs for each visible row at every scroll step.
    if (cell.isSelected() != (m_selected == ip))
        cell.setSelected(m_selected == ip);
}

std::shared_ptr<UITableViewCell> UITableView::makeCell(const NSIndexPath& ip)
{
    auto cell = m_dataSource->tableViewCellForRowAtIndexPath(*this, ip);
    if (!cell) {
        NSLog("UITableView: the data source gave no cell for row %d of section %d", ip.row, ip.section);
        return nullptr;
    }
    configure(*cell, ip);
    // Put at the back, so that section headers and the index stay in front of the rows.
    insertSubviewAtIndex(cell, 0);
    return cell;
}

void UITableView::layoutVisible()
{
    // Nothing is laid out from a record that is half built or out of date; the reload ends with a
    // layout of its own.
    if (m_reloading || m_needsReload || !m_dataSource)
        return;
    CGRect visible = bounds();
    CGFloat top = visible.origin.y;
    CGFloat bottom = CGRectGetMaxY(visible);
    std::vector<NSIndexPath> wanted;
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        // The sections are stacked in rising order, so no later one can be in view either.
        if (s.top >= bottom)
            break;
        CGFloat rowsTop = s.top + s.headerHeight;
        if (rowsTop + s.rowsHeight() <= top || s.rows() == 0)
            continue;
        // Finds the row that crosses the top edge. With rows starting at 100, tops 0, 44, 88 and
        // the edge at 150, the search for 50 stops at 88 and gives row 1. If the rows start below
        // the edge the result would be -1, which becomes 0.
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), top - rowsTop);
        int row = std::max(0, int(it - s.rowTops.begin()) - 1);
        for (; row < s.rows() && rowsTop + s.rowTops[std::size_t(row)] < bottom; ++row)
            wanted.push_back({ int(i), row });
    }
    // Rows that left the screen give their cells back first, so that the
    // rows coming in can have them.
    std::set<NSIndexPath> keep(wanted.begin(), wanted.end());
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        // A dragged cell stays even when its own row has scrolled out of view, or the drag would
        // lose it.
        bool moving = m_move && m_move->cell == it->second;
        if (!keep.count(it->first) && !moving) {
            recycle(it->second);
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& ip : wanted) {
        auto it = m_visible.find(ip);
        if (it != m_visible.end()) {
            configure(*it->second, ip);
            continue;
        }
        // When there is no cell nothing is stored, so the next layout asks for the row again.
        if (auto cell = makeCell(ip))
            m_visible[ip] = cell;
    }
    layoutSectionViews(visible);
    // The origin of bounds moves with the scrolling, so the index needs a new frame each time to
    // seem fixed at the right edge.
    if (m_indexView)
        m_indexView->setFrame(CGRectMake(CGRectGetMaxX(visible) - kIndexWidth, visible.origin.y, kIndexWidth, visible.size.height));
}

// A view from the delegate comes first, then one made from the title. Null means the section has
// neither, and the room measured for it stays empty.
std::shared_ptr<UIView> UITableView::makeSectionView(int section, bool header)
{
    std::shared_ptr<UIView> view;
    if (m_tableDelegate)
        view = header ? m_tableDelegate->tableViewViewForHeaderInSection(*this, section)
                      : m_tableDelegate->tableViewViewForFooterInSection(*this, section);
    if (view)
        return view;
    std::string title = header ? m_dataSource->tableViewTitleForHeaderInSection(*this, section)
                               : m_dataSource->tableViewTitleForFooterInSection(*this, section);
    if (title.empty())
        return nullptr;
    view = std::make_shared<UIView>();
    auto label = std::make_shared<UILabel>();
    label->setText(title);
    label->setBackgroundColor(UIColor::clearColor());
    // The frame is set later, by layoutSectionViews, and this mask lets the label follow the size
    // of its view.
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (m_style == UITableViewStyle::Plain) {
        view->setBackgroundColor(UIColor::colorWithRed(0.62, 0.67, 0.72, 0.9));
        label->setFont(UIFont::boldSystemFontOfSize(18));
        label->setTextColor(UIColor::whiteColor());
    } else {
        view->setBackgroundColor(UIColor::clearColor());
        label->setFont(UIFont::boldSystemFontOfSize(header ? 17 : 15));
        label->setTextColor(UIColor::colorWithRed(0.3, 0.34, 0.42, 1));
    }
    view->addSubview(label);
    return view;
}

void UITableView::layoutSectionViews(const CGRect& visible)
{
    CGFloat top = visible.origin.y;
    CGFloat bottom = CGRectGetMaxY(visible);
    // A pinned header stops below the top inset instead of at the very edge of the bounds.
    CGFloat pinned = top + contentInset().top;
    // Keeps a map of section views in step with what is in view: a view is made when it is first
    // shown, and removed once it is out of view or has no height. The header and footer maps share
    // this code.
    auto place = [&](std::map<int, std::shared_ptr<UIView>>& views, int section, bool shown, CGRect frame, bool header) {
        auto it = views.find(section);
        if (!shown || frame.size.height <= 0) {
            if (it != views.end()) {
                it->second->removeFromSuperview();
                views.erase(it);
            }
            return;
        }
        if (it == views.end()) {
            auto view = makeSectionView(section, header);
            if (!view)
                return;
            it = views.emplace(section, view).first;
            addSubview(view);
            // The section view was just added in front of everything, so the index has to be
            // raised above it again.
            if (m_indexView)
                bringSubviewToFront(m_indexView.get());
        }
        it->second->setFrame(frame);
        if (!header || m_style != UITableViewStyle::Plain)
            return;
        // A pinned header stays above the rows that scroll under it.
        if (auto* last = subviews().empty() ? nullptr : subviews().back().get(); last != it->second.get() && last != m_indexView.get())
            bringSubviewToFront(it->second.get());
    };
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        int section = int(i);
        bool onScreen = s.top < bottom && s.top + s.height() > top;
        CGRect header = CGRectMake(0, s.top, visible.size.width, s.headerHeight);
        // Take a section at 100 with a header of 22 and rows of 88. A pin line at 150 puts the
        // header at 150; one at 200 puts it at 188, so that it ends with the rows at 210. With the
        // line above 100, the header stays at its own place.
        if (m_style == UITableViewStyle::Plain && onScreen) {
            // Pinned at the top, until the section's last row pushes it up.
            header.origin.y = std::max(s.top, std::min(pinned, s.top + s.rowsHeight()));
        }
        // A plain header is shown as long as any of its section is, since it may be pinned. A
        // grouped one scrolls with the rows and is tested by its own frame.
        bool headerShown = m_style == UITableViewStyle::Plain ? onScreen
                                                              : header.origin.y < bottom && CGRectGetMaxY(header) > top;
        place(m_headers, section, headerShown, header, true);
        CGRect footer = CGRectMake(0, s.top + s.headerHeight + s.rowsHeight(), visible.size.width, s.footerHeight);
        place(m_footers, section, footer.origin.y < bottom && CGRectGetMaxY(footer) > top, footer, false);
    }
}

void UITableView::dropSectionViews()
{
    for (auto* views : { &m_headers, &m_footers }) {
        for (auto& [section, view] : *views)
            view->removeFromSuperview();
        views->clear();
    }
}

// Restacks even when nothing was reloaded, because the width may have changed and the header view,
// footer view and content size depend on it.
void UITableView::layoutSubviews()
{
    UIScrollView::layoutSubviews();
    ensureLoaded();
    restack();
    layoutVisible();
}

// Scrolling changes no heights, so only the visible part is worked out again and the stack is left
// alone.
void UITableView::contentOffsetDidChange() { layoutVisible(); }

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& ip, UITableViewScrollPosition position, bool animated)
{
    ensureLoaded();
    if (!valid(ip))
        return;
    CGRect row = rowRect(ip);
    CGRect visible = bounds();
    UIEdgeInsets inset = contentInset();
    // The height left between the insets. The offset counts from the top of the bounds, which is
    // why each case below also takes off inset.top.
    CGFloat height = visible.size.height - inset.top - inset.bottom;
    // None scrolls as little as it can: a row above the free area is lined up at the top, one
    // below it at the bottom, and a row already in view does not move.
    if (position == UITableViewScrollPosition::None) {
        if (row.origin.y < visible.origin.y + inset.top)
            position = UITableViewScrollPosition::Top;
        else if (CGRectGetMaxY(row) > visible.origin.y + inset.top + height)
            position = UITableViewScrollPosition::Bottom;
        else
            return;
    }
    CGFloat y = 0;
    // With an inset of 64 and 416 free, a row from 1000 to 1044 gives 936 for Top, 1022 - 208 - 64
    // = 750 for Middle and 1044 - 416 - 64 = 564 for Bottom.
    switch (position) {
    case UITableViewScrollPosition::Top:
    case UITableViewScrollPosition::None:
        y = row.origin.y - inset.top;
        break;
    case UITableViewScrollPosition::Middle:
        y = CGRectGetMidY(row) - height / 2 - inset.top;
        break;
    case UITableViewScrollPosition::Bottom:
        y = CGRectGetMaxY(row) - height - inset.top;
        break;
    }
    // Near the ends of the content the row cannot reach the wanted place; the clamp stops at the
    // furthest offset allowed.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({ contentOffset().x, y }, animated);
}

namespace {

// The height a finger needs of a row to read and tap it.
constexpr CGFloat kTouchTargetHeight = 44;

// Whether a touch on the cell does something: it selects, or it holds a
// control that takes touches (an enabled field, button or switch).
bool takesTouches(const UIView& view)
{
    // A hidden or inactive view rules out everything inside it. A disabled control does not count
    // itself, but its subviews are still searched.
    if (view.isHidden() || !view.isUserInteractionEnabled())
        return false;
    if (auto* control = dynamic_cast<const UIControl*>(&view); control && control->isEnabled())
        return true;
    for (const auto& subview : view.subviews()) {
        if (takesTouches(*subview))
            return true;
    }
    return false;
}

}

// Looks through the following rows, on into later sections, for the next one the user can act on,
// and returns the part of it that should be in view. The search ends at the first row whose part
// reaches past below, as later rows lie lower still. With below at 716, a row at 680 needs 724 and
// gives nothing.
std::optional<CGRect> UITableView::nextStopAfter(const NSIndexPath& ip, CGFloat below)
{
    for (int section = ip.section; section < numberOfSections(); ++section) {
        for (int row = section == ip.section ? ip.row + 1 : 0; row < numberOfRowsInSection(section); ++row) {
            const NSIndexPath next = NSIndexPath::indexPathForRow(row, section);
            // A row can be read and tapped once the height of a touch
            // target of it is in view, the top of a taller row.
            CGRect reach = rowRect(next);
            reach.size.height = std::min(reach.size.height, kTouchTargetHeight);
            if (CGRectGetMaxY(reach) > below)
                return std::nullopt;
            auto cell = cellForRowAtIndexPath(next);
            // A row not laid out cannot be looked into: it counts as the
            // next one to reach.
            if (!cell || cell->selectionStyle() != UITableViewCellSelectionStyle::None
                || takesTouches(*cell->contentView()))
                return reach;
        }
    }
    return std::nullopt;
}

void UITableView::scrollEditingRowToVisible(bool animated)
{
    UIWindow* host = window();
    UIView* editing = host ? host->firstResponderView() : nullptr;
    // Climbs from the view being edited to the cell around it. If there is no such cell, nothing
    // scrolls.
    for (UIView* view = editing; view; view = view->superview()) {
        auto* cell = dynamic_cast<UITableViewCell*>(view);
        if (!cell)
            continue;
        auto ip = indexPathForCell(*cell);
        if (!ip)
            return;
        const CGRect visible = bounds();
        const UIEdgeInsets inset = contentInset();
        const CGFloat top = visible.origin.y + inset.top;
        const CGFloat height = visible.size.height - inset.top - inset.bottom;
        // The field, and the next row the user must reach from it (a field
        // or button that would otherwise stay under the keyboard), when
        // both fit; else the field's row, as much of it as fits.
        const CGRect field = editing->convertRectToView(editing->bounds(), this);
        CGRect wanted = field;
        CGRect shown = rowRect(*ip);
        // The limit is the end of the free area if the field were at its very top: a field at 300
        // with 416 free allows a next stop down to 716.
        if (auto next = nextStopAfter(*ip, field.origin.y + height)) {
            wanted = CGRectUnion(field, *next);
            shown = wanted;
        }
        // What is wanted in full view stays where it was clicked, even when
        // the rest of the field's row is covered.
        if (wanted.origin.y >= top && CGRectGetMaxY(wanted) <= top + height)
            return;
        // What starts too high or is too tall is lined up at the top, and the rest is scrolled
        // just until its end shows. From 720 to 764, with 416 free and an inset of 64, that is 764
        // - 416 - 64 = 284.
        CGFloat y = shown.origin.y < top || shown.size.height > height ? shown.origin.y - inset.top
                                                                       : CGRectGetMaxY(shown) - height - inset.top;
        y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
        setContentOffset({ contentOffset().x, y }, animated);
        return;
    }
}

// The section index -------------------------------------------------------------------

void UITableView::updateIndex()
{
    m_indexTitles = m_dataSource ? m_dataSource->sectionIndexTitlesForTableView(*this) : std::vector<std::string> {};
    // Without titles the index view is removed altogether, so it takes no touches along the right
    // edge.
    if (m_indexTitles.empty()) {
        if (m_indexView)
            m_indexView->removeFromSuperview();
        m_indexView.reset();
        return;
    }
    if (!m_indexView) {
        m_indexView = std::make_shared<IndexView>(*this);
        addSubview(m_indexView);
    }
    // The cast holds because m_indexView is only ever given the IndexView made above.
    static_cast<IndexView&>(*m_indexView).setTitles(m_indexTitles);
}

// The data source says which section a title leads to, so titles and sections need not match in
// number. The jump is not animated, which lets the table keep up with a sliding finger.
void UITableView::indexTouched(int index)
{
    if (!m_dataSource || index < 0 || index >= int(m_indexTitles.size()))
        return;
    int section = m_dataSource->tableViewSectionForSectionIndexTitleAtIndex(*this, m_indexTitles[std::size_t(index)], index);
    if (section < 0 || section >= int(m_sections.size()))
        return;
    CGFloat y = m_sections[std::size_t(section)].top - contentInset().top;
    setContentOffset({ contentOffset().x, std::clamp(y, minimumContentOffset().y, maximumContentOffset().y) }, false);
}

// Climbs from the touched view towards the table. A touch that starts in the index or on a cell's
// reorder control belongs to that view, so scrolling must not take it over.
bool UITableView::touchMayScroll(UIView* touched) const
{
    for (UIView* v = touched; v && v != this; v = v->superview()) {
        if (v == m_indexView.get())
            return false;
        if (auto* cell = dynamic_cast<UITableViewCell*>(v->superview()); cell && v == cell->reorderControl().get())
            return false;
    }
    return UIScrollView::touchMayScroll(touched);
}

// Selection -----------------------------------------------------------------------------

void UITableView::selectRowAtIndexPath(const NSIndexPath& ip, bool animated, UITableViewScrollPosition position)
{
    // Selecting by call does not tell the delegate, unlike a tap. A row out of view is marked all
    // the same, and configure shows it as selected when its cell comes in.
    ensureLoaded();
    if (!valid(ip))
        return;
    if (m_selected && *m_selected != ip) {
        if (auto old = cellForRowAtIndexPath(*m_selected))
            old->setSelected(false, animated);
    }
    m_selected = ip;
    if (auto cell = cellForRowAtIndexPath(ip))
        cell->setSelected(true, animated);
    // None means no scrolling here, whereas scrollToRowAtIndexPath takes it as the least scrolling
    // that shows the row.
    if (position != UITableViewScrollPosition::None)
        scrollToRowAtIndexPath(ip, position, animated);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& ip, bool animated)
{
    if (m_selected == ip)
        m_selected.reset();
    if (auto cell = cellForRowAtIndexPath(ip))
        cell->setSelected(false, animated);
}

std::optional<NSIndexPath> UITableView::rowUnder(const UITouchSet& touches)
{
    if (touches.empty())
        return std::nullopt;
    return indexPathForRowAtPoint(touches.front()->locationInView(this));
}

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent*)
{
    if (m_confirming) {
        // A touch anywhere else puts a shown delete button away.
        hideDeleteConfirmation();
        // No row is highlighted by this touch, so its end selects nothing.
        return;
    }
    bool selectable = m_editing ? m_allowsSelectionDuringEditing : m_allowsSelection;
    auto row = rowUnder(touches);
    if (!selectable || !row)
        return;
    m_highlighted = row;
    if (auto cell = cellForRowAtIndexPath(*row))
        cell->setHighlighted(true, false);
}

// The highlight does not follow the finger; touchesEnded compares the row under it with the one
// where the touch began.
void UITableView::touchesMoved(const UITouchSet&, UIEvent*) { }

// Finishes a tap that touchesBegan started. If the highlight was cleared in between, by a reload
// or a cancelled touch, there is nothing to select.
void UITableView::touchesEnded(const UITouchSet& touches, UIEvent*)
{
    if (!m_highlighted)
        return;
    NSIndexPath row = *m_highlighted;
    m_highlighted.reset();
    auto cell = cellForRowAtIndexPath(row);
    if (cell)
        cell->setHighlighted(false, false);
    // Lifting the finger over another row, or over none, is not a tap.
    if (rowUnder(touches) != row)
        return;
    // The delegate hears of the old row's deselection before the new selection. Tapping the
    // selected row again skips this part but still reports a selection.
    if (m_selected && *m_selected != row) {
        NSIndexPath old = *m_selected;
        deselectRowAtIndexPath(old, false);
        if (m_tableDelegate)
            m_tableDelegate->tableViewDidDeselectRowAtIndexPath(*this, old);
    }
    m_selected = row;
    if (cell)
        cell->setSelected(true, false);
    if (m_tableDelegate)
        m_tableDelegate->tableViewDidSelectRowAtIndexPath(*this, row);
}

void UITableView::touchesCancelled(const UITouchSet&, UIEvent*)
{
    if (!m_highlighted)
        return;
    if (auto cell = cellForRowAtIndexPath(*m_highlighted))
        cell->setHighlighted(false, false);
    m_highlighted.reset();
}

// Editing -------------------------------------------------------------------------------

void UITableView::setEditing(bool editing, bool)
{
    if (editing == m_editing)
        return;
    // Set before the cells are configured, since configure reads the mode from here. Rows out of
    // view get it when they are laid out.
    m_editing = editing;
    hideDeleteConfirmation();
    for (auto& [ip, cell] : m_visible)
        configure(*cell, ip);
}

// The mark is cleared even when its row has no cell on screen, so a later tap does not take it for
// a button still showing.
void UITableView::hideDeleteConfirmation()
{
    if (m_confirming) {
        if (auto cell = cellForRowAtIndexPath(*m_confirming))
            cell->hideDeleteConfirmation();
    }
    m_confirming.reset();
}

// An insert control commits at once, while a delete control first shows a button to confirm. Only
// one row shows that button at a time, and a second tap on the same control puts it away.
void UITableView::editingControlTapped(UITableViewCell& cell)
{
    auto ip = indexPathForCell(cell);
    if (!ip || !m_dataSource)
        return;
    if (cell.editingStyle() == UITableViewCellEditingStyle::Insert) {
        m_dataSource->tableViewCommitEditingStyleForRowAtIndexPath(*this, UITableViewCellEditingStyle::Insert, *ip);
        return;
    }
    bool same = m_confirming == ip;
    hideDeleteConfirmation();
    if (same)
        return;
    m_confirming = ip;
    std::string title = m_tableDelegate ? m_tableDelegate->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, *ip) : "删除";
    cell.showDeleteConfirmation(title);
}

// Removes no row itself: the data source gets the commit and is the one to change the data and
// tell the table. The index path is looked up first, before the confirmation is put away.
void UITableView::deleteConfirmed(UITableViewCell& cell)
{
    auto ip = indexPathForCell(cell);
    hideDeleteConfirmation();
    if (ip && m_dataSource)
        m_dataSource->tableViewCommitEditingStyleForRowAtIndexPath(*this, UITableViewCellEditingStyle::Delete, *ip);
}

// Follows a drag from start to end. While it lasts just the dragged cell moves and m_move notes
// the target; the data source and the table's record change only when the finger lifts.
void UITableView::reorderTouch(UITableViewCell& cell, UITouchPhase phase, CGPoint point)
{
    if (phase == UITouchPhase::Began) {
        auto ip = indexPathForCell(cell);
        if (!ip || !m_editing)
            return;
        hideDeleteConfirmation();
        // The distance from the cell's top to the finger is kept so the cell does not jump:
        // grabbed at 130 with its top at 100, it has its top at 220 when the finger reaches 250.
        m_move = Move { *ip, *ip, m_visible[*ip], point.y - cell.frame().origin.y };
        bringSubviewToFront(&cell);
        return;
    }
    if (!m_move || m_move->cell.get() != &cell)
        return;
    if (phase == UITouchPhase::Moved || phase == UITouchPhase::Stationary) {
        CGRect f = cell.frame();
        // Keeps the cell within the content. The inner max covers content shorter than the cell,
        // where the clamp's upper bound would fall below its lower one.
        f.origin.y = std::clamp(point.y - m_move->grabOffset, CGFloat(0), std::max<CGFloat>(0, contentSize().height - f.size.height));
        cell.setFrame(f);
        // The middle of the cell picks the target, and the delegate may choose another. Over a
        // header or footer there is no row, so the last target stands.
        if (auto proposed = indexPathForRowAtPoint({ CGRectGetMidX(f), CGRectGetMidY(f) })) {
            m_move->to = m_tableDelegate
                ? m_tableDelegate->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(*this, m_move->from, *proposed)
                : *proposed;
        }
        return;
    }
    // m_move is cleared before any layout, or configure would go on sparing the dragged cell and
    // leave it where it was dropped.
    Move move = *m_move;
    m_move.reset();
    // A cancelled drag, an unchanged place or a target that does not exist only sends the cell
    // back to its row.
    if (phase == UITouchPhase::Cancelled || move.from == move.to || !valid(move.to)) {
        layoutVisible();
        return;
    }
    if (m_dataSource)
        m_dataSource->tableViewMoveRowAtIndexPathToIndexPath(*this, move.from, move.to);
    // The table's own record of the rows follows the move.
    Section& source = m_sections[std::size_t(move.from.section)];
    // The row takes its height along. move.to counts rows after the removal, so the height is
    // erased first and inserted second; the min allows for a target section that has just become
    // one row shorter.
    CGFloat height = source.heights[std::size_t(move.from.row)];
    source.heights.erase(source.heights.begin() + move.from.row);
    source.retop();
    Section& target = m_sections[std::size_t(move.to.section)];
    target.heights.insert(target.heights.begin() + std::min(move.to.row, target.rows()), height);
    target.retop();
    // Each other row closes the gap first and then makes room. Moving row 1 to 3, old row 2
    // becomes 1, 3 becomes 2, and 4 becomes 3 and then 4 again. The same steps work between two
    // sections.
    remapVisible([&](const NSIndexPath& at) -> std::optional<NSIndexPath> {
        if (at == move.from)
            return move.to;
        NSIndexPath p = at;
        if (p.section == move.from.section && p.row > move.from.row)
            --p.row;
        if (p.section == move.to.section && p.row >= move.to.row)
            ++p.row;
        return p;
    });
    if (!checkCounts("moveRowAtIndexPath"))
        return;
    restack();
    layoutVisible();
}

}
