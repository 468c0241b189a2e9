/*
 * Turns raw touches into control events and runs the actions registered for them. A touch that
 * begins starts tracking, moves update the highlight and report drags, and an end or a cancel
 * stops tracking and sends the closing event. Events are bit masks, so one send can carry several
 * and one registration can listen for several. The enabled, selected and highlighted flags combine
 * into state(), and a change to one of them asks for layout so that subclasses can show it.
 */
#include "platform/ui/UIControl.h"

#include "platform/ui/UITouch.h"

namespace daymark {

UIControl::UIControl(const CGRect& frame)
    : UIView(frame)
{
}

void UIControl::addTarget(const void* target, Action action, unsigned controlEvents)
{
    // An empty action would throw when called, and an empty mask could never match an event.
    // Registrations are not checked for duplicates, so adding the same target twice runs both
    // actions.
    if (!action || controlEvents == 0)
        return;
    m_targets.push_back({ target, std::move(action), controlEvents });
}

void UIControl::removeTarget(const void* target, unsigned controlEvents)
{
    for (auto& r : m_targets) {
        // A null target matches every registration. Only the given bits are cleared: an entry for
        // touch down and touch up inside survives the removal of touch down and still gets the
        // other.
        if (!target || r.target == target)
            r.events &= ~controlEvents;
    }
    std::erase_if(m_targets, [](const Registration& r) { return r.events == 0; });
}

void UIControl::sendActionsForControlEvents(unsigned controlEvents)
{
    // Actions may add or remove targets, or drop the last reference to
    // this control; work on copies and keep the control alive.
    auto keep = weak_from_this().lock();
    // Because of the copy, an action added during the send waits for the next event, and one
    // removed during it still runs this time.
    auto targets = m_targets;
    for (auto& r : targets) {
        if (r.events & controlEvents)
            r.action(*this);
    }
}

bool UIControl::hasActionsForControlEvents(unsigned controlEvents) const
{
    for (const auto& r : m_targets) {
        if (r.events & controlEvents)
            return true;
    }
    return false;
}

void UIControl::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // A control disabled in the middle of a press must not stay highlighted.
    if (!enabled)
        setHighlighted(false);
    setNeedsLayout();
}

void UIControl::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setNeedsLayout();
}

void UIControl::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    setNeedsLayout();
}

unsigned UIControl::state() const
{
    // The flags add up, so a pressed and selected control reports both bits, and UIButton looks
    // for that exact combination first.
    unsigned s = UIControlStateNormal;
    if (m_highlighted)
        s |= UIControlStateHighlighted;
    if (!m_enabled)
        s |= UIControlStateDisabled;
    if (m_selected)
        s |= UIControlStateSelected;
    return s;
}

void UIControl::setContentHorizontalAlignment(UIControlContentHorizontalAlignment alignment)
{
    m_horizontalAlignment = alignment;
    setNeedsLayout();
}

void UIControl::setContentVerticalAlignment(UIControlContentVerticalAlignment alignment)
{
    m_verticalAlignment = alignment;
    setNeedsLayout();
}

UIView* UIControl::hitTest(CGPoint point, UIEvent* event)
{
    // The search ends here for a disabled control, so its subviews cannot be hit either.
    if (!m_enabled)
        return nullptr;
    return UIView::hitTest(point, event);
}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent*)
{
    if (touches.empty())
        return;
    m_tracking = true;
    m_touchInside = true;
    setHighlighted(true);
    unsigned events = UIControlEventTouchDown;
    if (touches.front()->tapCount() > 1)
        events |= UIControlEventTouchDownRepeat;
    // Both events go out in one send, so an action registered for both runs once on a repeated
    // tap. The send comes last in each touch handler, because an action may have released the
    // control by the time it returns.
    sendActionsForControlEvents(events);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event)
{
    if (!m_tracking || touches.empty())
        return;
    bool inside = pointInside(touches.front()->locationInView(this), event);
    unsigned events = inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    // Crossing the edge adds to the drag event: leaving sends drag outside with drag exit, and
    // coming back sends drag inside with drag enter. The comparison needs the old m_touchInside,
    // so that is updated afterwards.
    if (inside != m_touchInside)
        events |= inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
    m_touchInside = inside;
    setHighlighted(inside);
    sendActionsForControlEvents(events);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event)
{
    if (!m_tracking || touches.empty())
        return;
    // The place of release decides the event, not the last move. Tracking and highlight are
    // cleared before the send, so an action sees the control at rest.
    bool inside = pointInside(touches.front()->locationInView(this), event);
    m_tracking = false;
    m_touchInside = false;
    setHighlighted(false);
    sendActionsForControlEvents(inside ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside);
}

void UIControl::touchesCancelled(const UITouchSet&, UIEvent*)
{
    if (!m_tracking)
        return;
    m_tracking = false;
    m_touchInside = false;
    setHighlighted(false);
    // Neither touch up event is sent, so an action waiting for touch up inside does not run when a
    // touch is cancelled.
    sendActionsForControlEvents(UIControlEventTouchCancel);
}

}
