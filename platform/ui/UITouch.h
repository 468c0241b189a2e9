#pragma once

#include "platform/graphics/Geometry.h"

#include <memory>

namespace daymark {

class UIView;
class UIWindow;

enum class UITouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger (or the mouse) on the screen: where it is in the window, the
// view it started in, and how many quick taps led to it.
class UITouch {
public:
    UITouch(UIWindow* window, CGPoint location, double timestamp);

    UITouchPhase phase() const { return m_phase; }
    double timestamp() const { return m_timestamp; }
    int tapCount() const { return m_tapCount; }
    // The view hit when the touch began; it receives the touch to its end.
    UIView* view() const { return m_view.lock().get(); }
    UIWindow* window() const { return m_window; }

    // In a view's coordinates (nullptr: the window's).
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;

    // The window's side of the touch.
    void setView(const std::shared_ptr<UIView>& view) { m_view = view; }
    void moveTo(CGPoint location, double timestamp, UITouchPhase phase);
    void setTapCount(int count) { m_tapCount = count; }

private:
    UIWindow* m_window { nullptr };
    std::weak_ptr<UIView> m_view;
    CGPoint m_location;
    CGPoint m_previous;
    double m_timestamp { 0 };
    UITouchPhase m_phase { UITouchPhase::Began };
    int m_tapCount { 1 };
};

// The event that carries touches; its time stamp is the clock's.
class UIEvent {
public:
    explicit UIEvent(double timestamp) : m_timestamp(timestamp) { }
    double timestamp() const { return m_timestamp; }

private:
    double m_timestamp { 0 };
};

}
