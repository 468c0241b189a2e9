#pragma once

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

namespace daymark {

class UIGridView;
class UIImageView;

// What a grid shows. Every call passes the grid and section 0. The sizes,
// titles and cell views are asked on every reload; the defaults answer an
// empty grid cell. A null cell colour leaves the cell unfilled.
class UIGridViewDelegate {
public:
    virtual ~UIGridViewDelegate() = default;

    virtual int numberOfRows(UIGridView& gridView, int section) = 0;
    virtual int numberOfColumns(UIGridView& gridView, int section) = 0;

    virtual CGFloat gridViewHeightForRowInSection(UIGridView& gridView, int row, int section);
    virtual CGFloat gridViewWidthForColumnInSection(UIGridView& gridView, int column, int section);
    virtual CGFloat gridViewHeightForHeaderInSection(UIGridView& gridView, int section);
    virtual std::string gridViewTitleForHeaderAtColumnInSection(UIGridView& gridView, int column, int section);
    virtual std::shared_ptr<UIView> gridViewViewForRowColumnInSection(UIGridView& gridView, int row, int column, int section);
    virtual std::shared_ptr<UIColor> gridViewBackgroundColorForRowColumnInSection(
        UIGridView& gridView, int row, int column, int section);
    // A page turn's step (-1 or +1): before the grid reloads, and when the
    // slide starts.
    virtual void gridViewWillLoadPage(UIGridView& gridView, int step);
    virtual void gridViewDidLoadPage(UIGridView& gridView, int step);

    // Declared for delegates; the grid does not call them (taps on the grid
    // reach no delegate).
    virtual CGFloat gridViewHeightForFooterInSection(UIGridView& gridView, int section);
    virtual std::shared_ptr<UIColor> gridViewBackgroundColorForHeaderInSection(UIGridView& gridView, int section);
    virtual std::shared_ptr<UIColor> gridViewBackgroundColorForFooterInSection(UIGridView& gridView, int section);
    virtual std::shared_ptr<UIView> gridViewViewForHeaderAtColumnInSection(UIGridView& gridView, int column, int section);
    virtual void gridViewDidSelectRowColumnInSection(UIGridView& gridView, int row, int column, int section);
    virtual void gridViewDidSelectHeaderColumnInSection(UIGridView& gridView, int column, int section);
};

// A grid of rows and columns under a row of column titles, with 1-point
// lines between cells, cell views from the delegate and a page turn: a
// horizontal swipe (or nextPage / prePage) slides a snapshot of the old page
// out while the reloaded grid slides in, over 0.4 s. Cell views are placed
// by tasks on the main queue, so they appear one pass of the main loop
// after reloadData.
class UIGridView : public UIView, public UIGestureRecognizerDelegate {
public:
    explicit UIGridView(const CGRect& frame = CGRectZero);
    ~UIGridView() override;

    // Not owned; the owner clears it before it goes.
    UIGridViewDelegate* gridViewDelegate() const { return m_gridViewDelegate; }
    void setGridViewDelegate(UIGridViewDelegate* delegate);
    const std::shared_ptr<UIColor>& lineColor() const { return m_lineColor; }
    void setLineColor(std::shared_ptr<UIColor> color);
    // The old page's snapshot during and after a turn; it lives in the
    // grid's superview.
    const std::shared_ptr<UIImageView>& viewImageView() const { return m_viewImageView; }
    bool isInAnimation() const { return m_isInAnimation; }
    // -1, 0 or +1: the step of the last turn.
    int lastPageDirection() const { return m_lastPageDirection; }

    void reloadData();
    // Page turns as for a swipe to the left (+1) or right (-1). From any
    // thread: off the main thread they wait until the turn has started.
    void nextPage();
    void prePage();
    // The page turn for a swipe recogniser's direction.
    void animation(UISwipeGestureRecognizer& recognizer);
    // Height to fit the title row and the rows; origin and width kept.
    void adjustFrame();

    // Where the title row ends and the rows begin, and a row's top and a
    // column's left edge in the grid.
    CGFloat firstLineY();
    CGFloat rowY(int row);
    CGFloat columnX(int column);

    void drawRect(const CGRect& rect) override;

private:
    void turnPage(unsigned swipeDirection);
    void onMain(unsigned swipeDirection);

    UIGridViewDelegate* m_gridViewDelegate { nullptr };
    std::shared_ptr<UIColor> m_lineColor;
    std::shared_ptr<UIImageView> m_viewImageView;
    bool m_isInAnimation { false };
    int m_lastPageDirection { 0 };
};

}
