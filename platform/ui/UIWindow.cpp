#include "platform/ui/UIWindow.h"

#include "platform/foundation/World.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIViewController.h"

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

CGRect UIWindow::applicationFrame(const CGRect& bounds)
{
    constexpr CGFloat kStatusBarHeight = 20;
    return CGRectMake(0, kStatusBarHeight, bounds.size.width, bounds.size.height - kStatusBarHeight);
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller)
{
    if (m_rootViewController == controller)
        return;
    std::shared_ptr<UIViewController> old = std::move(m_rootViewController);
    m_rootViewController = controller;
    if (old) {
        // Modal screens over the old tree leave with it; the one on top is
        // the screen that disappears.
        UIViewController* shown = old.get();
        for (auto modal = old->modalViewController(); modal; modal = modal->modalViewController()) {
            if (modal->isViewLoaded())
                modal->view()->removeFromSuperview();
            shown = modal.get();
        }
        shown->beginAppearanceTransition(false, false);
        if (m_rootView == old->view())
            setRootView(nullptr);
        shown->endAppearanceTransition();
    }
    if (controller) {
        controller->beginAppearanceTransition(true, false);
        setRootView(controller->view());
        controller->view()->setFrame(applicationFrame(bounds()));
        controller->endAppearanceTransition();
    }
}

void UIWindow::addOverlay(const std::shared_ptr<UIView>& view)
{
    std::erase_if(m_overlays, [](const std::weak_ptr<UIView>& v) { return v.expired(); });
    m_overlays.push_back(view);
    if (view->superview() != this)
        addSubview(view);
    keepOverlaysInFront();
}

void UIWindow::keepOverlaysInFront()
{
    for (auto& weak : m_overlays) {
        if (auto view = weak.lock(); view && view->superview() == this)
            bringSubviewToFront(view.get());
    }
    if (m_keyboard && m_keyboard->superview() == this)
        bringSubviewToFront(m_keyboard.get());
}

void UIWindow::setFirstResponderView(UIView* view)
{
    m_firstResponder = view;
    if (m_keyboardHeld)
        return;
    bool wantsKeyboard = dynamic_cast<UITextInputTraits*>(view) != nullptr;
    if (wantsKeyboard && !m_keyboard)
        m_keyboard = std::make_shared<UIKeyboard>();
    if (m_keyboard)
        m_keyboard->setWanted(*this, wantsKeyboard);
}

void UIWindow::holdKeyboard(bool hold)
{
    m_keyboardHeld = hold;
    if (!hold)
        setFirstResponderView(m_firstResponder);
}

void UIWindow::touchBegan(CGPoint location, double timestamp)
{
    if (m_touch)
        touchCancelled(timestamp);
    // Layout asked for since the last frame happens before the touch is
    // placed, as the screen a finger sees is the laid-out one.
    layoutIfNeeded();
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
