/*
 * Shows a turning wheel of rows for each component, filled from the data source and the delegate.
 * A wheel's bounds origin is its position: drags, notches and snaps move it through turnTo(), and
 * settle() snaps it to a row, then records that row and, if asked, reports it through
 * wheelSettled(). Reloading rebuilds the rows and asks for a layout, which sizes the wheels and
 * places their rows again. The wheels hold a plain pointer to the picker, so forget() has to be
 * called before the picker goes or lets a wheel go.
 */
#include "platform/ui/UIPickerView.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/Transition.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITouch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace daymark {

namespace {

constexpr CGFloat kPickerSideMargin = 9;
constexpr CGFloat kComponentGap = 4;
// The wheels' faces leave this strip of the picker's background above and
// below them.
constexpr CGFloat kFaceInset = 4;
constexpr double kSnapDuration = 0.2;

}

// One column: its rows are subviews, one row-height apart, and the
// bounds' origin is how far the wheel has turned, so that the selected row
// lies in the middle band.
class UIPickerView::Wheel : public UIView {
public:
    Wheel(UIPickerView& picker, int component)
        : m_picker(&picker)
        , m_component(component)
    {
        setClipsToBounds(true);
        setOpaque(false);
    }

    // A snap may still be under way when the picker lets go of the wheel; with the pointer
    // cleared, its completion does nothing.
    void forget() { m_picker = nullptr; }
    // A row set outright outlives any turn still snapping.
    void stopTurning() { ++m_turns; }

    int rows { 0 };
    // Must stay above zero, because rowAtOffset() and the tap code divide by it. rebuildWheel()
    // takes a delegate's height only if it is.
    CGFloat rowHeight { kDefaultRowHeight };
    // Does not follow a drag: it changes when a snap ends, or at once for a notch, a selectRow()
    // or a reload.
    int selected { 0 };
    std::vector<std::shared_ptr<UIView>> rowViews;
    // Rows made here from the delegate's titles (not views of its own):
    // they always span the wheel, which may have grown since they were
    // placed.
    std::vector<bool> titledRows;

    CGFloat offsetOfRow(int row) const { return row * rowHeight; }
    // Picks the nearest row: at a row height of 44, an offset of 70 is 1.59 rows and gives row 2.
    // Without rows the answer is -1.
    int rowAtOffset(CGFloat offset) const
    {
        if (rows <= 0)
            return -1;
        return std::clamp(static_cast<int>(std::lround(offset / rowHeight)), 0, rows - 1);
    }
    void turnTo(CGFloat offset)
    {
        CGRect b = bounds();
        // Five rows of 44 allow offsets from 0 to 176. Without rows the last offset would be
        // negative, so the inner max keeps the range at 0.
        b.origin.y = std::clamp<CGFloat>(offset, 0, std::max<CGFloat>(0, offsetOfRow(rows - 1)));
        setBounds(b);
    }
    void placeRows()
    {
        // The top of the band when the wheel stands at row 0. In a wheel 208 high with rows of 44
        // this is 82, so row 3 lies at 82 + 132 = 214, and a bounds origin of 132 brings it into
        // the band.
        CGFloat middle = (bounds().size.height - rowHeight) / 2;
        for (int r = 0; r < static_cast<int>(rowViews.size()); ++r) {
            auto& view = rowViews[r];
            CGRect f = view->frame();
            const bool titled = r < static_cast<int>(titledRows.size()) && titledRows[r];
            // A delegate's view narrower than the wheel keeps its width and is centred; one with
            // no width, or too wide, gets the full width. Heights are treated alike against the
            // row height.
            CGFloat width = !titled && f.size.width > 0 && f.size.width < bounds().size.width ? f.size.width
                                                                                               : bounds().size.width;
            CGFloat height = f.size.height > 0 && f.size.height <= rowHeight ? f.size.height : rowHeight;
            view->setFrame(CGRectMake((bounds().size.width - width) / 2, middle + offsetOfRow(r) + (rowHeight - height) / 2,
                width, height));
        }
    }

    void touchesBegan(const UITouchSet& touches, UIEvent*) override
    {
        if (touches.empty() || rows == 0)
            return;
        m_tracking = true;
        // Measured in the superview, since the wheel's own coordinates shift as it turns and would
        // mix the turn into the finger's movement.
        m_startY = touches.front()->locationInView(superview()).y;
        m_startOffset = bounds().origin.y;
    }
    void touchesMoved(const UITouchSet& touches, UIEvent*) override
    {
        if (!m_tracking || touches.empty())
            return;
        // A finger moving up brings later rows in: from offset 88, a move from y 100 to y 60 gives
        // 88 + 40 = 128.
        turnTo(m_startOffset - (touches.front()->locationInView(superview()).y - m_startY));
    }
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override
    {
        if (!m_tracking)
            return;
        // Takes in the finger's last position. It has to run while m_tracking is still true, or
        // touchesMoved() would return at once.
        touchesMoved(touches, event);
        m_tracking = false;
        CGFloat moved = bounds().origin.y - m_startOffset;
        int row;
        if (std::fabs(moved) < 4 && !touches.empty()) {
            // A tap on a row above or below the band turns the wheel to it.
            CGFloat y = touches.front()->locationInView(this).y;
            CGFloat middle = (bounds().size.height - rowHeight) / 2;
            // y already includes the turn, being in the wheel's own coordinates. With middle 82,
            // rows of 44 and the wheel at offset 88, a tap 140 below the wheel's top has y 228,
            // and (228 - 82) / 44 = 3.3 gives row 3.
            row = std::clamp(static_cast<int>(std::floor((y - middle) / rowHeight)), 0, rows - 1);
        } else {
            row = rowAtOffset(bounds().origin.y);
        }
        settle(row, true);
    }
    // A cancelled drag must settle too, or the wheel would stop between two rows.
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override { touchesEnded(touches, event); }

    // The mouse wheel turns the wheel one row per notch, settling and
    // telling the picker as a finger's turn does.
    bool scrollWheel(CGFloat, CGFloat dy) override
    {
        if (dy == 0 || rows == 0 || m_tracking)
            return false;
        // A movement too small to round to one notch still turns one row.
        int notches = std::max(1, static_cast<int>(std::lround(std::fabs(dy) / kWheelNotch)));
        int row = std::clamp(selected + (dy > 0 ? notches : -notches), 0, rows - 1);
        if (row == selected)
            return true;
        // Recorded before the snap ends, so that the next notch counts on from here: three quick
        // notches from row 2 lead to row 5, not to row 3.
        selected = row;
        settle(row, true);
        return true;
    }

    void settle(int row, bool tell)
    {
        CGFloat target = offsetOfRow(row);
        std::weak_ptr<UIView> weak = weak_from_this();
        // A turn that a newer one overtakes (fast notches of the mouse
        // wheel, each starting its snap before the last has ended) neither
        // takes its row back nor tells the picker: only the newest does,
        // so that every notch counts.
        const std::uint64_t turn = ++m_turns;
        runTransition(true, [this, target] { turnTo(target); },
            [weak, this, row, tell, turn] {
                // The wheel is checked first, because its members may be read only while it lives.
                if (!weak.lock() || !m_picker || turn != m_turns)
                    return;
                // Stored before the picker is told, so that a delegate asking for the selected row
                // gets the new one.
                selected = row;
                if (tell)
                    m_picker->wheelSettled(m_component, row);
            }, kSnapDuration);
    }

private:
    UIPickerView* m_picker { nullptr };
    int m_component { 0 };
    bool m_tracking { false };
    // The number of the newest turn; a snap whose own number is older has been overtaken.
    std::uint64_t m_turns { 0 };
    CGFloat m_startY { 0 };
    CGFloat m_startOffset { 0 };
};

UIPickerView::UIPickerView(const CGRect& frame)
    : UIView(frame)
    , m_band(std::make_shared<UIView>())
{
    setBackgroundColor(UIColor::colorWithRed(0.16, 0.17, 0.21, 1));
    // The band lies over the wheels and would otherwise take the touches meant for them.
    m_band->setUserInteractionEnabled(false);
    m_band->setBackgroundColor(UIColor::colorWithRed(0.6, 0.65, 0.85, 0.35));
    m_band->setHidden(true);
    addSubview(m_band);
}

UIPickerView::~UIPickerView()
{
    for (auto& wheel : m_wheels)
        wheel->forget();
}

void UIPickerView::setDataSource(UIPickerViewDataSource* dataSource)
{
    m_dataSource = dataSource;
    // Reloads at once, as setDelegate() does, so rows built before a delegate is set have empty
    // titles until it comes.
    reloadAllComponents();
}

void UIPickerView::setDelegate(UIPickerViewDelegate* delegate)
{
    m_delegate = delegate;
    reloadAllComponents();
}

void UIPickerView::setShowsSelectionIndicator(bool shows)
{
    m_showsSelectionIndicator = shows;
    m_band->setHidden(!shows);
}

int UIPickerView::numberOfRowsInComponent(int component) const
{
    return component >= 0 && component < numberOfComponents() ? m_wheels[component]->rows : 0;
}

CGSize UIPickerView::rowSizeForComponent(int component) const
{
    if (component < 0 || component >= numberOfComponents())
        return CGSizeZero;
    return { m_wheels[component]->bounds().size.width, m_wheels[component]->rowHeight };
}

int UIPickerView::selectedRowInComponent(int component) const
{
    if (component < 0 || component >= numberOfComponents() || m_wheels[component]->rows == 0)
        return -1;
    return m_wheels[component]->selected;
}

std::shared_ptr<UIView> UIPickerView::viewForRow(int row, int forComponent) const
{
    if (forComponent < 0 || forComponent >= numberOfComponents())
        return nullptr;
    const auto& views = m_wheels[forComponent]->rowViews;
    return row >= 0 && row < static_cast<int>(views.size()) ? views[row] : nullptr;
}

void UIPickerView::selectRow(int row, int inComponent, bool animated)
{
    if (inComponent < 0 || inComponent >= numberOfComponents())
        return;
    auto& wheel = m_wheels[inComponent];
    if (wheel->rows == 0)
        return;
    row = std::clamp(row, 0, wheel->rows - 1);
    // Holds from now on, even while an animated turn is still running. The delegate is not told of
    // rows set from code.
    wheel->selected = row;
    if (animated) {
        wheel->settle(row, false);
    } else {
        wheel->stopTurning();
        wheel->turnTo(wheel->offsetOfRow(row));
    }
}

void UIPickerView::reloadAllComponents()
{
    int count = m_dataSource ? std::max(0, m_dataSource->numberOfComponentsInPickerView(*this)) : 0;
    while (numberOfComponents() > count) {
        m_wheels.back()->forget();
        m_wheels.back()->removeFromSuperview();
        m_wheels.pop_back();
    }
    while (numberOfComponents() < count) {
        auto wheel = std::make_shared<Wheel>(*this, numberOfComponents());
        // Kept below the band, whose translucent colour then tints the row in the middle.
        insertSubviewBelowSubview(wheel, m_band.get());
        m_wheels.push_back(std::move(wheel));
    }
    for (int c = 0; c < count; ++c)
        rebuildWheel(c);
    setNeedsLayout();
}

void UIPickerView::reloadComponent(int component)
{
    if (component >= 0 && component < numberOfComponents()) {
        rebuildWheel(component);
        setNeedsLayout();
    }
}

void UIPickerView::rebuildWheel(int component)
{
    auto& wheel = *m_wheels[component];
    wheel.rows = m_dataSource ? std::max(0, m_dataSource->pickerViewNumberOfRowsInComponent(*this, component)) : 0;
    auto height = m_delegate ? m_delegate->pickerViewRowHeightForComponent(*this, component) : std::nullopt;
    wheel.rowHeight = height && *height > 0 ? *height : kDefaultRowHeight;
    // The old views are kept aside so that each can be offered to the delegate for the same row.
    std::vector<std::shared_ptr<UIView>> old = std::move(wheel.rowViews);
    wheel.rowViews.clear();
    wheel.titledRows.clear();
    for (auto view = old.rbegin(); view != old.rend(); ++view)
        (*view)->removeFromSuperview();
    for (int r = 0; r < wheel.rows; ++r) {
        // May be a label made here, if the row had only a title the last time, and not a view of
        // the delegate's own.
        std::shared_ptr<UIView> reuse = r < static_cast<int>(old.size()) ? old[r] : nullptr;
        std::shared_ptr<UIView> view = m_delegate
            ? m_delegate->pickerViewViewForRowForComponentReusingView(*this, r, component, reuse)
            : nullptr;
        // Noted before the label is made, while a null view still tells the two kinds of row
        // apart.
        wheel.titledRows.push_back(!view);
        if (!view) {
            auto label = std::make_shared<UILabel>();
            label->setText(m_delegate ? m_delegate->pickerViewTitleForRowForComponent(*this, r, component) : std::string());
            label->setFont(UIFont::boldSystemFontOfSize(20));
            label->setTextAlignment(UITextAlignment::Center);
            label->setBackgroundColor(UIColor::clearColor());
            view = label;
        }
        // Rows never take touches: they turn the wheel.
        view->setUserInteractionEnabled(false);
        wheel.addSubview(view);
        wheel.rowViews.push_back(std::move(view));
    }
    // Keeps the selection across a reload where it can: row 9 becomes row 3 when only 4 rows are
    // left.
    wheel.selected = wheel.rows == 0 ? 0 : std::clamp(wheel.selected, 0, wheel.rows - 1);
    wheel.turnTo(wheel.offsetOfRow(wheel.selected));
    wheel.placeRows();
}

void UIPickerView::layoutSubviews()
{
    CGSize size = bounds().size;
    int count = numberOfComponents();
    if (count == 0)
        return;
    std::vector<CGFloat> widths(count, 0);
    // A picker 320 wide with three wheels has 320 - 18 - 8 = 294 to share, 98 for each wheel
    // without a width of its own.
    CGFloat room = size.width - 2 * kPickerSideMargin - kComponentGap * (count - 1);
    CGFloat total = 0;
    for (int c = 0; c < count; ++c) {
        auto width = m_delegate ? m_delegate->pickerViewWidthForComponent(*this, c) : std::nullopt;
        widths[c] = width && *width > 0 ? *width : room / count;
        total += widths[c];
    }
    // Centres the wheels together with their gaps; in that example x is (320 - 294 - 8) / 2 = 9,
    // the side margin.
    CGFloat x = (size.width - total - kComponentGap * (count - 1)) / 2;
    for (int c = 0; c < count; ++c) {
        auto& wheel = *m_wheels[c];
        // Saved before setFrame(), for turning the wheel back afterwards.
        CGRect b = wheel.bounds();
        // A wheel is as tall as its face and clips its rows there: a row
        // turned beyond the face must not show on the strip around it.
        wheel.setFrame(CGRectMake(x, kFaceInset, widths[c], std::max<CGFloat>(0, size.height - 2 * kFaceInset)));
        // The frame change resets the origin; keep the wheel where it was.
        wheel.turnTo(b.origin.y);
        wheel.placeRows();
        x += widths[c] + kComponentGap;
    }
    // The first wheel's row height sets the band for the whole picker. At a height of 216 and rows
    // of 44 the band starts at 86, which is the wheel's own 82 plus the inset of 4.
    CGFloat rowHeight = m_wheels[0]->rowHeight;
    m_band->setFrame(CGRectMake(0, (size.height - rowHeight) / 2, size.width, rowHeight));
}

void UIPickerView::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    // The wheels' faces; the band shows through between the two rules.
    for (auto& wheel : m_wheels) {
        context->setGrayFillColor(0.97, 1);
        // Painted by the picker, beneath its subviews; the wheels are not opaque, so their rows
        // appear on these faces.
        context->fillRect(wheel->frame());
    }
    CGFloat rowHeight = m_wheels.empty() ? kDefaultRowHeight : m_wheels[0]->rowHeight;
    CGFloat middle = (bounds().size.height - rowHeight) / 2;
    context->setGrayStrokeColor(0.55, 1);
    context->strokeRectWithWidth(CGRectMake(0, middle, bounds().size.width, rowHeight), 1);
}

// Reached only from a settle() that was asked to tell, that is after a touch or a mouse wheel
// turn.
void UIPickerView::wheelSettled(int component, int row)
{
    if (m_delegate)
        m_delegate->pickerViewDidSelectRowInComponent(*this, row, component);
}

}
