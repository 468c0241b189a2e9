#pragma once

#include "platform/ui/UITouch.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace daymark {

class UIGestureRecognizer;
class UIKeyboard;
class UITouch;
class UIViewController;

// The root of a view tree on the screen. It hit-tests touches and sends
// them to the view they began in (after the gesture recognisers on the
// way from that view up, which may take the touch from it), keeps the tree's first responder (which
// receives the keyboard), and knows when something in it must be redrawn.
class UIWindow : public UIView {
public:
    explicit UIWindow(const CGRect& frame = CGRectZero);
    ~UIWindow() override;

    // The key window of the current world: the last made key and visible.
    static UIWindow* keyWindow();
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;

    // The root view that screens hang off (a controller's view later on).
    const std::shared_ptr<UIView>& rootView() const { return m_rootView; }
    void setRootView(std::shared_ptr<UIView> view);

    // The screen's controller: its view fills the application frame. A new
    // one replaces the old one with its whole tree of screens (pushed and
    // modal ones included), which then go away unless someone keeps them.
    const std::shared_ptr<UIViewController>& rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);
    // The bounds below the status bar.
    static CGRect applicationFrame(const CGRect& bounds);

    // Views that stay in front of screens added later (alerts, sheets, the
    // keyboard in front of all); modal screens call keepOverlaysInFront.
    void addOverlay(const std::shared_ptr<UIView>& view);
    void keepOverlaysInFront();
    // What waits for the alerts and sheets over the window to go
    // (AlertOverlayView::performWhenNoneShown); it goes with the window.
    std::vector<std::function<void()>>& waitingForAlerts() { return m_waitingForAlerts; }

    // A modal view (an alert's backdrop, a dialog) holds the window while
    // it is shown: touches that do not land inside it, the keys typed and
    // a view outside it asking to become first responder reach nothing
    // below. That view gets the keys when the last modal view has gone.
    // The latest begun that is still in the window and not hidden holds it.
    void beginModal(const std::shared_ptr<UIView>& view);
    void endModal(const UIView& view);
    UIView* modalView() const;
    // Whether input may reach the view: no modal view is shown, or the
    // view is inside the one shown.
    bool admitsInput(const UIView& view) const;
    // A view outside the modal view asked for the keys; it gets them when
    // the modal views have gone.
    void deferFirstResponder(UIView& view);

    UIView* hitTest(CGPoint point, UIEvent* event) override;

    // A text input becoming first responder brings up the keyboard panel;
    // when none is left, the panel goes.
    UIView* firstResponderView() const { return m_firstResponder; }
    void setFirstResponderView(UIView* view);
    UIKeyboard* keyboard() const { return m_keyboard.get(); }
    // While held, the keyboard stays as it is: a text input taking over
    // from another one keeps it up.
    void holdKeyboard(bool hold);

    // Touches at window coordinates, from the host (one finger: the mouse).
    void touchBegan(CGPoint location, double timestamp);
    void touchMoved(CGPoint location, double timestamp);
    void touchEnded(CGPoint location, double timestamp);
    void touchCancelled(double timestamp);
    bool isTracking() const { return m_touch != nullptr; }
    // The wheel at a window point: offered to the view under it, then to
    // its superviews. Returns whether one scrolled.
    bool scrollWheelAt(CGPoint location, CGFloat dx, CGFloat dy);

    // The keyboard, to the first responder.
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void moveCaret(int direction) override;
    void moveCaretToEdge(bool end) override;

    // Lays out what needs it, then draws the whole tree into the context
    // (user space in points, the window's top-left at the origin).
    void render(GraphicsContext& context);
    bool needsDisplay() const { return m_needsDisplay; }
    // What must be redrawn, in the window's coordinates, when only part of
    // it changed since the last render (a spinner turning); none when all
    // of it must be.
    const std::optional<CGRect>& damagedRect() const { return m_damage; }
    // Part of the window (in its coordinates) must be redrawn; a view's
    // setNeedsDisplayInRect ends here.
    void invalidateRect(const CGRect& rect);

protected:
    void displayInvalidated() override
    {
        m_needsDisplay = true;
        m_damage.reset();
    }

private:
    // Forgets modal views that left the window or were hidden; once none
    // is left, hands the keys to the view that waited for them and lets
    // what waited for the alerts go on.
    void settleModals();
    void deliver(UITouchPhase phase, double timestamp);
    void collectRecognizers(UIView& hit);
    void offer(UITouchPhase phase, double timestamp);
    bool arbitrate(UIGestureRecognizer& recognizer);
    void finishRecognizers();

    std::shared_ptr<UIView> m_rootView;
    std::shared_ptr<UIViewController> m_rootViewController;
    std::vector<std::weak_ptr<UIView>> m_overlays;
    std::vector<std::function<void()>> m_waitingForAlerts;
    std::vector<std::weak_ptr<UIView>> m_modals;
    std::weak_ptr<UIView> m_deferredResponder;
    std::shared_ptr<UIKeyboard> m_keyboard;
    bool m_keyboardHeld { false };
    UIView* m_firstResponder { nullptr };
    std::shared_ptr<UITouch> m_touch;
    CGPoint m_lastTapLocation;
    double m_lastTapTime { -1 };
    int m_lastTapCount { 0 };
    bool m_needsDisplay { true };
    std::optional<CGRect> m_damage;
    // The recognisers that see the current touch, innermost first; the
    // one that won it; and multi-tap recognisers waiting between touches.
    std::vector<std::shared_ptr<UIGestureRecognizer>> m_recognizers;
    std::weak_ptr<UIGestureRecognizer> m_winner;
    std::vector<std::shared_ptr<UIGestureRecognizer>> m_waiting;
    bool m_viewTouchCancelled { false };
};

}
