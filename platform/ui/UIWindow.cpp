#include "platform/ui/UIWindow.h"

#include "platform/foundation/World.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UITouch.h"

#include <cmath>
#include <mutex>

namespace daymark {

namespace {

// The windows of a world, so that one of them is the key window.
struct WindowRegistry {
    std::vector<UIWindow*> windows;
    UIWindow* key { nullptr };
};

WindowRegistry* registry()
{
    return World::hasCurrent() ? &World::current().service<WindowRegistry>() : nullptr;
}

// Taps in quick succession at about the same place count up.
constexpr double kMultiTapInterval = 0.35;
constexpr CGFloat kMultiTapDistance = 10;

}

UIWindow::UIWindow(const CGRect& frame)
    : UIView(frame)
{
    if (auto* r = registry())
        r->windows.push_back(this);
}

UIWindow::~UIWindow()
{
    if (auto* r = registry()) {
        std::erase(r->windows, this);
        if (r->key == this)
            r->key = nullptr;
    }
}

UIWindow* UIWindow::keyWindow()
{
    auto* r = registry();
    return r ? r->key : nullptr;
}

void UIWindow::makeKeyWindow()
{
    if (auto* r = registry())
        r->key = this;
}

void UIWindow::makeKeyAndVisible()
{
    makeKeyWindow();
    setHidden(false);
    setNeedsDisplay();
}

bool UIWindow::isKeyWindow() const { return keyWindow() == this; }

void UIWindow::setRootView(std::shared_ptr<UIView> view)
{
    if (m_rootView == view)
        return;
    if (m_rootView)
        m_rootView->removeFromSuperview();
    m_rootView = std::move(view);
    if (m_rootView) {
        m_rootView->setFrame(bounds());
        insertSubviewAtIndex(m_rootView, 0);
    }
}

void UIWindow::touchBegan(CGPoint location, double timestamp)
{
    if (m_touch)
        touchCancelled(timestamp);
    UIEvent event(timestamp);
    UIView* hit = hitTest(location, &event);
    if (!hit)
        return;
    m_touch = std::make_shared<UITouch>(this, location, timestamp);
    m_touch->setView(hit->shared_from_this());
    bool again = m_lastTapTime >= 0 && timestamp - m_lastTapTime <= kMultiTapInterval
        && std::hypot(location.x - m_lastTapLocation.x, location.y - m_lastTapLocation.y) <= kMultiTapDistance;
    m_touch->setTapCount(again ? m_lastTapCount + 1 : 1);
    deliver(UITouchPhase::Began, timestamp);
}

void UIWindow::touchMoved(CGPoint location, double timestamp)
{
    if (!m_touch)
        return;
    m_touch->moveTo(location, timestamp, UITouchPhase::Moved);
    deliver(UITouchPhase::Moved, timestamp);
}

void UIWindow::touchEnded(CGPoint location, double timestamp)
{
    if (!m_touch)
        return;
    m_touch->moveTo(location, timestamp, UITouchPhase::Ended);
    m_lastTapTime = timestamp;
    m_lastTapLocation = location;
    m_lastTapCount = m_touch->tapCount();
    deliver(UITouchPhase::Ended, timestamp);
    m_touch.reset();
}

void UIWindow::touchCancelled(double timestamp)
{
    if (!m_touch)
        return;
    m_touch->moveTo(m_touch->locationInView(nullptr), timestamp, UITouchPhase::Cancelled);
    deliver(UITouchPhase::Cancelled, timestamp);
    m_touch.reset();
    m_lastTapTime = -1;
}

void UIWindow::deliver(UITouchPhase phase, double timestamp)
{
    // The touch keeps going to the view it began in, even when it moves
    // out of it; a view that left the window no longer hears of it.
    std::shared_ptr<UITouch> touch = m_touch;
    UIView* view = touch->view();
    if (!view || view->window() != this)
        return;
    std::shared_ptr<UIView> keep = view->shared_from_this();
    UIEvent event(timestamp);
    UITouchSet touches { touch };
    switch (phase) {
    case UITouchPhase::Began:
        view->touchesBegan(touches, &event);
        break;
    case UITouchPhase::Moved:
    case UITouchPhase::Stationary:
        view->touchesMoved(touches, &event);
        break;
    case UITouchPhase::Ended:
        view->touchesEnded(touches, &event);
        break;
    case UITouchPhase::Cancelled:
        view->touchesCancelled(touches, &event);
        break;
    }
}

bool UIWindow::scrollWheelAt(CGPoint location, CGFloat dx, CGFloat dy)
{
    UIEvent event(0);
    for (UIView* view = hitTest(location, &event); view; view = view->superview()) {
        if (view->scrollWheel(dx, dy))
            return true;
    }
    return false;
}

void UIWindow::insertText(const std::string& text)
{
    if (m_firstResponder)
        m_firstResponder->insertText(text);
}

void UIWindow::deleteBackward()
{
    if (m_firstResponder)
        m_firstResponder->deleteBackward();
}

void UIWindow::render(GraphicsContext& context)
{
    layoutIfNeeded();
    m_needsDisplay = false;
    context.saveGState();
    // The window sits at the screen's origin; its own frame origin moves it.
    CGRect f = frame();
    context.translateCTM(f.origin.x, f.origin.y);
    renderContent(context, presentation());
    context.restoreGState();
}

}
