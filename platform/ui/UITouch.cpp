/*
 * Holds a touch in window coordinates and converts it to a view's own on request.
 */
#include "platform/ui/UITouch.h"

#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace daymark {

// The previous location starts equal to the current one, so a new touch shows no movement.
UITouch::UITouch(UIWindow* window, CGPoint location, double timestamp)
    : m_window(window)
    , m_location(location)
    , m_previous(location)
    , m_timestamp(timestamp)
{
}

CGPoint UITouch::locationInView(const UIView* view) const
{
    if (!view || !m_window)
        return m_location;
    return view->convertPointFromView(m_location, m_window);
}

CGPoint UITouch::previousLocationInView(const UIView* view) const
{
    if (!view || !m_window)
        return m_previous;
    return view->convertPointFromView(m_previous, m_window);
}

void UITouch::moveTo(CGPoint location, double timestamp, UITouchPhase phase)
{
    // Must be saved before m_location is overwritten.
    m_previous = m_location;
    m_location = location;
    m_timestamp = timestamp;
    m_phase = phase;
}

}
