/*
 * Draws a row of equal segments and turns a finished touch into a selection. rectForSegment
 * divides the bounds evenly and serves both drawing and hit testing, so a tap lands on the segment
 * the user sees. Each change to the titles, selection or tint asks for a redraw. The change event
 * is sent from the touch path alone, so selecting by call stays silent.
 */
#include "platform/ui/UISegmentedControl.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/UITouch.h"

#include <algorithm>

namespace daymark {

// Sizes the control at 60 a segment, with room for one when the list is empty: three items give
// 180, none gives 60. The base class is initialised first, so the size is read before the items
// are moved away.
UISegmentedControl::UISegmentedControl(std::vector<std::string> items)
    : UIControl(CGRectMake(0, 0, std::max<CGFloat>(1, items.size()) * 60, 30))
    , m_titles(std::move(items))
    , m_tintColor(UIColor::colorWithRed(0.2, 0.45, 0.85, 1))
{
    setOpaque(false);
}

std::string UISegmentedControl::titleForSegmentAtIndex(int index) const
{
    return index >= 0 && index < numberOfSegments() ? m_titles[index] : std::string();
}

void UISegmentedControl::setTitle(const std::string& title, int forSegmentAtIndex)
{
    if (forSegmentAtIndex >= 0 && forSegmentAtIndex < numberOfSegments()) {
        m_titles[forSegmentAtIndex] = title;
        setNeedsDisplay();
    }
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, int atIndex)
{
    // The clamp turns an index out of range into an insert at the nearest end. A selection at or
    // after the new place moves up to stay on its title: with 1 selected, inserting at 0 gives 2.
    // The value for no selection is below any clamped index and stays.
    atIndex = std::clamp(atIndex, 0, numberOfSegments());
    m_titles.insert(m_titles.begin() + atIndex, title);
    if (m_selected >= atIndex)
        ++m_selected;
    setNeedsDisplay();
}

void UISegmentedControl::removeAllSegments()
{
    m_titles.clear();
    m_selected = UISegmentedControlNoSegment;
    setNeedsDisplay();
}

void UISegmentedControl::setSelectedSegmentIndex(int index)
{
    m_selected = index >= 0 && index < numberOfSegments() ? index : UISegmentedControlNoSegment;
    setNeedsDisplay();
}

void UISegmentedControl::setTintColor(std::shared_ptr<UIColor> color)
{
    m_tintColor = std::move(color);
    setNeedsDisplay();
}

CGRect UISegmentedControl::rectForSegment(int index) const
{
    if (numberOfSegments() == 0)
        return CGRectZero;
    CGFloat width = bounds().size.width / numberOfSegments();
    return CGRectMake(index * width, 0, width, bounds().size.height);
}

void UISegmentedControl::touchesEnded(const UITouchSet& touches, UIEvent* event)
{
    // Read before the base class handles the end of the touch, so nothing it does to the tracking
    // state can change the answer.
    bool inside = isTouchInside();
    UIControl::touchesEnded(touches, event);
    if (!inside || !isEnabled() || touches.empty() || numberOfSegments() == 0)
        return;
    CGPoint point = touches.front()->locationInView(this);
    for (int i = 0; i < numberOfSegments(); ++i) {
        if (CGRectContainsPoint(rectForSegment(i), point)) {
            if (i != m_selected) {
                // The selection changes first, so a listener that asks for the index gets the new
                // one.
                setSelectedSegmentIndex(i);
                sendActionsForControlEvents(UIControlEventValueChanged);
            }
            return;
        }
    }
}

void UISegmentedControl::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    auto font = UIFont::boldSystemFontOfSize(13);
    CGFloat lineHeight = textMeasurer().metricsOfFont(*font).lineHeight;
    for (int i = 0; i < numberOfSegments(); ++i) {
        // The half-point inset keeps the stroke, 1 wide and centred on the edge, inside the
        // segment.
        CGRect r = CGRectInset(rectForSegment(i), 0.5, 0.5);
        if (i == m_selected)
            m_tintColor->setFill();
        else
            context->setGrayFillColor(0.97, 1);
        context->fillRect(r);
        context->setGrayStrokeColor(0.6, 1);
        context->strokeRectWithWidth(r, 1);
        if (i == m_selected)
            context->setGrayFillColor(1, 1);
        else
            context->setGrayFillColor(0.3, 1);
        drawInRect(m_titles[i], CGRectMake(r.origin.x, r.origin.y + (r.size.height - lineHeight) / 2, r.size.width, lineHeight),
            *font, UILineBreakMode::TailTruncation, UITextAlignment::Center);
    }
}

}
