/*
 * Draws a delegate's table of rows and columns and turns its pages with a slide. reloadData
 * rebuilds the title labels at once and queues the cell views on the main queue, while drawRect
 * paints the lines and cell colours straight from the delegate. A swipe, nextPage or prePage leads
 * to turnPage, which takes a snapshot of the old page, lets the delegate change its data, reloads
 * and animates both pictures. m_isInAnimation lets one turn run at a time. The grid must be owned
 * by a shared_ptr, because reloading and turning call shared_from_this.
 */
#include "shell/UIGridView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/ViewSnapshot.h"

#include <cmath>

namespace daymark {

CGFloat UIGridViewDelegate::gridViewHeightForRowInSection(UIGridView&, int, int) { return 0; }
CGFloat UIGridViewDelegate::gridViewWidthForColumnInSection(UIGridView&, int, int) { return 0; }
CGFloat UIGridViewDelegate::gridViewHeightForHeaderInSection(UIGridView&, int) { return 0; }
std::string UIGridViewDelegate::gridViewTitleForHeaderAtColumnInSection(UIGridView&, int, int) { return {}; }
std::shared_ptr<UIView> UIGridViewDelegate::gridViewViewForRowColumnInSection(UIGridView&, int, int, int) { return nullptr; }
std::shared_ptr<UIColor> UIGridViewDelegate::gridViewBackgroundColorForRowColumnInSection(UIGridView&, int, int, int)
{
    return nullptr;
}
void UIGridViewDelegate::gridViewWillLoadPage(UIGridView&, int) { }
void UIGridViewDelegate::gridViewDidLoadPage(UIGridView&, int) { }
CGFloat UIGridViewDelegate::gridViewHeightForFooterInSection(UIGridView&, int) { return 0; }
std::shared_ptr<UIColor> UIGridViewDelegate::gridViewBackgroundColorForHeaderInSection(UIGridView&, int) { return nullptr; }
std::shared_ptr<UIColor> UIGridViewDelegate::gridViewBackgroundColorForFooterInSection(UIGridView&, int) { return nullptr; }
std::shared_ptr<UIView> UIGridViewDelegate::gridViewViewForHeaderAtColumnInSection(UIGridView&, int, int) { return nullptr; }
void UIGridViewDelegate::gridViewDidSelectRowColumnInSection(UIGridView&, int, int, int) { }
void UIGridViewDelegate::gridViewDidSelectHeaderColumnInSection(UIGridView&, int, int) { }

namespace {

constexpr int section = 0;
// Gap above the column titles. firstLineY adds it too, so the labels and the first line move
// together when it changes.
constexpr CGFloat titleTop = 5;
constexpr double turnDuration = 0.4;

}

UIGridView::UIGridView(const CGRect& frame)
    : UIView(frame)
    , m_lineColor(UIColor::colorWithRed(223 / 255.0, 223 / 255.0, 223 / 255.0, 0.9))
{
    // One recogniser for each direction, so that direction() tells turnPage which way the finger
    // went. A single recogniser carrying both bits would be taken for a swipe to the right each
    // time.
    for (unsigned direction : { UISwipeGestureRecognizerDirectionRight, UISwipeGestureRecognizerDirectionLeft }) {
        // The recognisers belong to the grid, so they never outlive it.
        auto swipe = std::make_shared<UISwipeGestureRecognizer>(this, [this](UIGestureRecognizer& recognizer) {
            if (recognizer.state() == UIGestureRecognizerState::Recognized)
                animation(static_cast<UISwipeGestureRecognizer&>(recognizer));
        });
        swipe->setDirection(direction);
        swipe->setDelegate(this);
        addGestureRecognizer(swipe);
    }
}

UIGridView::~UIGridView() = default;

void UIGridView::setGridViewDelegate(UIGridViewDelegate* delegate)
{
    m_gridViewDelegate = delegate;
    // Only the lines and cell colours are drawn again. Titles and cell views from the former
    // delegate stay until reloadData.
    setNeedsDisplay();
}

void UIGridView::setLineColor(std::shared_ptr<UIColor> color)
{
    m_lineColor = std::move(color);
    setNeedsDisplay();
}

CGFloat UIGridView::firstLineY()
{
    // A title height of 20 puts the first line at 25; without a delegate it is at 5.
    return m_gridViewDelegate ? m_gridViewDelegate->gridViewHeightForHeaderInSection(*this, section) + titleTop : titleTop;
}

CGFloat UIGridView::rowY(int row)
{
    CGFloat y = std::floor(firstLineY());
    // Each row adds its height and 1 point for its line, rounded down at every step so that cells
    // start on whole points. With a first line at 25 and rows of 30.5, the tops are 25, 56 and 87;
    // rounding only at the end would give 88 for the last.
    for (int r = 0; r < row && m_gridViewDelegate; ++r)
        y = std::floor(y + m_gridViewDelegate->gridViewHeightForRowInSection(*this, r, section) + 1);
    return y;
}

CGFloat UIGridView::columnX(int column)
{
    CGFloat x = 0;
    // Columns of 40 start at 0, 41 and 82, the extra point being the line that drawRect puts at 40
    // and 81.
    for (int c = 0; c < column && m_gridViewDelegate; ++c)
        x += m_gridViewDelegate->gridViewWidthForColumnInSection(*this, c, section) + 1;
    return x;
}

void UIGridView::reloadData()
{
    // A copy of the list, since each removal changes the grid's own. Every subview goes, including
    // one that other code has added to the grid.
    auto children = subviews();
    for (const auto& child : children)
        child->removeFromSuperview();
    setNeedsDisplay();
    if (!m_gridViewDelegate)
        return;
    UIGridViewDelegate& delegate = *m_gridViewDelegate;
    int rows = delegate.numberOfRows(*this, section);
    int columns = delegate.numberOfColumns(*this, section);
    CGFloat titleHeight = std::floor(delegate.gridViewHeightForHeaderInSection(*this, section));

    CGFloat x = 0;
    for (int c = 0; c < columns; ++c) {
        CGFloat width = delegate.gridViewWidthForColumnInSection(*this, c, section);
        auto label = std::make_shared<UILabel>(CGRectMake(x, titleTop, width + 1, titleHeight));
        label->setTextAlignment(UITextAlignment::Center);
        label->setTextColor(UIColor::colorWithRed(106 / 255.0, 106 / 255.0, 106 / 255.0, 1));
        label->setFont(UIFont::boldSystemFontOfSize(10));
        label->setBackgroundColor(UIColor::clearColor());
        label->setText(delegate.gridViewTitleForHeaderAtColumnInSection(*this, c, section));
        addSubview(label);
        // The same step as in columnX, which keeps each title above its cells.
        x += width + 1;
    }

    // Cells are asked for one pass of the main queue later; each task holds
    // the grid so that it stays until the last one has run.
    auto self = std::static_pointer_cast<UIGridView>(shared_from_this());
    // The counts and origins are fixed now, while the cell view itself is asked for when its task
    // runs.
    for (int r = 0; r < rows; ++r) {
        CGFloat y = rowY(r);
        for (int c = 0; c < columns; ++c) {
            CGPoint origin { columnX(c), y };
            dispatchMainAsync([self, r, c, origin] {
                // The delegate may have been cleared between the reload and this task.
                if (!self->m_gridViewDelegate)
                    return;
                auto cell = self->m_gridViewDelegate->gridViewViewForRowColumnInSection(*self, r, c, section);
                if (!cell)
                    return;
                // The cell keeps its size and its own offset within the cell.
                CGRect frame = cell->frame();
                // With columns of 40, rows of 30 and a title height of 20, a cell framed at (2, 3)
                // for row 1, column 1 lands at (43, 59).
                frame.origin.x += origin.x;
                frame.origin.y += origin.y;
                cell->setFrame(frame);
                self->addSubview(cell);
            });
        }
    }
}

void UIGridView::drawRect(const CGRect&)
{
    if (!m_gridViewDelegate)
        return;
    UIGridViewDelegate& delegate = *m_gridViewDelegate;
    GraphicsContext& context = *UIGraphicsGetCurrentContext();
    int rows = delegate.numberOfRows(*this, section);
    int columns = delegate.numberOfColumns(*this, section);
    CGFloat width = bounds().size.width;
    CGFloat y0 = firstLineY();

    context.setFillColorWithColor(m_lineColor);
    context.fillRect(CGRectMake(0, y0, width, 1));
    CGFloat y = y0;
    for (int r = 0; r < rows; ++r) {
        y += delegate.gridViewHeightForRowInSection(*this, r, section);
        context.fillRect(CGRectMake(0, y, width, 1));
        y += 1;
    }
    // From the top of the first line to the bottom of the last: two rows of 30 give 62, so the
    // column lines meet both.
    CGFloat blockHeight = y - y0;
    CGFloat x = 0;
    // Lines stand between columns only; seven columns get six, with none at the right edge.
    for (int c = 0; c + 1 < columns; ++c) {
        x += delegate.gridViewWidthForColumnInSection(*this, c, section);
        context.fillRect(CGRectMake(x, y0, 1, blockHeight));
        x += 1;
    }

    // Cell colours go over the lines; these fills leave no room for them.
    if (rows < 1)
        return;
    CGFloat v = 0;
    for (int r = 0; r < rows; ++r) {
        CGFloat h = std::trunc(delegate.gridViewHeightForRowInSection(*this, r, section));
        CGFloat u = 0;
        for (int c = 0; c < columns; ++c) {
            CGFloat w = delegate.gridViewWidthForColumnInSection(*this, c, section);
            // A null colour skips the fill alone. u still advances, so the cells to the right keep
            // their places.
            if (auto color = delegate.gridViewBackgroundColorForRowColumnInSection(*this, r, c, section)) {
                context.setFillColorWithColor(color);
                context.fillRect(CGRectMake(u, y0 + v, w, h));
            }
            u += w;
        }
        v += h;
    }
}

void UIGridView::adjustFrame()
{
    CGFloat height = 0;
    if (m_gridViewDelegate) {
        height = m_gridViewDelegate->gridViewHeightForHeaderInSection(*this, section);
        int rows = m_gridViewDelegate->numberOfRows(*this, section);
        for (int r = 0; r < rows; ++r)
            height += m_gridViewDelegate->gridViewHeightForRowInSection(*this, r, section);
    }
    CGRect frame = this->frame();
    frame.size.height = height + 1;
    setFrame(frame);
}

void UIGridView::nextPage() { onMain(UISwipeGestureRecognizerDirectionLeft); }
void UIGridView::prePage() { onMain(UISwipeGestureRecognizerDirectionRight); }

void UIGridView::onMain(unsigned swipeDirection)
{
    auto self = std::static_pointer_cast<UIGridView>(shared_from_this());
    performOnMainThread([self, swipeDirection] { self->turnPage(swipeDirection); }, true);
}

void UIGridView::animation(UISwipeGestureRecognizer& recognizer) { turnPage(recognizer.direction()); }

void UIGridView::turnPage(unsigned swipeDirection)
{
    // A turn asked for during another is dropped, not queued.
    if (m_isInAnimation)
        return;
    m_isInAnimation = true;

    // Has to come before the delegate changes its data and the grid reloads, or the picture would
    // no longer show the old page.
    showSnapshotInPlace(*this, m_viewImageView);

    if (m_gridViewDelegate) {
        bool back = swipeDirection & (UISwipeGestureRecognizerDirectionRight | UISwipeGestureRecognizerDirectionDown);
        bool forward = swipeDirection & (UISwipeGestureRecognizerDirectionLeft | UISwipeGestureRecognizerDirectionUp);
        m_lastPageDirection = back ? -1 : forward ? 1 : 0;
        // The delegate moves its data by the step here, so that the reload below already asks for
        // the new page.
        m_gridViewDelegate->gridViewWillLoadPage(*this, m_lastPageDirection);
    }

    // Hidden until the starting transform is set, so the new page does not flash up at its resting
    // place.
    setHidden(true);
    reloadData();

    // The new page comes in against the swipe while the old one leaves with it.
    CGSize size = bounds().size;
    CGPoint out {};
    if (swipeDirection & UISwipeGestureRecognizerDirectionRight)
        out = { size.width, 0 };
    else if (swipeDirection & UISwipeGestureRecognizerDirectionLeft)
        out = { -size.width, 0 };
    else if (swipeDirection & UISwipeGestureRecognizerDirectionUp)
        out = { 0, -size.height };
    else if (swipeDirection & UISwipeGestureRecognizerDirectionDown)
        out = { 0, size.height };
    // Set before beginAnimations, so it applies at once as the starting point. For a swipe to the
    // left on a grid 320 wide, out is -320: the new page starts at +320 and slides to 0 while the
    // snapshot slides to -320.
    setTransform(CGAffineTransformMakeTranslation(-out.x, -out.y));
    setHidden(false);

    // The callbacks hold the grid weakly, so a running turn does not keep it alive; once it is
    // gone they do nothing.
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::beginAnimations("gridPageTurn", nullptr);
    UIView::setAnimationDuration(turnDuration);
    UIView::setAnimationDelegate(weak);
    UIView::setAnimationWillStartSelector([weak](const std::string&, void*) {
        auto self = std::static_pointer_cast<UIGridView>(weak.lock());
        if (self && self->m_gridViewDelegate)
            self->m_gridViewDelegate->gridViewDidLoadPage(*self, self->m_lastPageDirection);
    });
    // Clears the flag whether or not the slide ran to its end; otherwise an interrupted turn would
    // block all later ones.
    UIView::setAnimationDidStopSelector([weak](const std::string&, bool, void*) {
        if (auto self = std::static_pointer_cast<UIGridView>(weak.lock()))
            self->m_isInAnimation = false;
    });
    // The end positions, set between begin and commit so that they are animated.
    setTransform(CGAffineTransformIdentity);
    m_viewImageView->setTransform(CGAffineTransformMakeTranslation(out.x, out.y));
    UIView::commitAnimations();
}

}
