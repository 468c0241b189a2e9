/*
 * Routes one window's touches, wheel turns and keys to its views and decides which views may have
 * them while a modal view is up. A touch is hit-tested when it begins; its phases then go first to
 * the recognisers gathered from the hit view and its ancestors, and after them to the hit view,
 * until a recogniser that wins takes the touch from the view. Moves, ends and cancels do nothing
 * unless a touch is under way. The window also ties the keyboard panel to the first responder,
 * keeps overlays in front and gathers the area to redraw between renders.
 */
#include "platform/ui/UIWindow.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/ui/AlertOverlayView.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIViewController.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace daymark {

namespace {

// The windows of a world, so that one of them is the key window.
struct WindowRegistry {
    // Not owned: the constructor adds a window and the destructor takes it out, which keeps these
    // pointers and the key one from dangling.
    std::vector<UIWindow*> windows;
    UIWindow* key { nullptr };
};

// Null when no world is current, so callers check it; a window made then is simply not registered,
// and there is no key window.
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
    // The arbiters capture this window, and views or other owners may keep the recognisers alive
    // after it, so they are cut off first.
    for (auto& r : m_recognizers)
        r->setArbiter(nullptr);
    m_recognizers.clear();
    m_waiting.clear();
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
        // Index 0 puts the root behind the window's other subviews, so overlays and the keyboard
        // stay above it when the root is replaced.
        insertSubviewAtIndex(m_rootView, 0);
    }
}

// Bounds of 320 by 480 give (0, 20, 320, 460). The origin of the bounds passed in is not used.
CGRect UIWindow::applicationFrame(const CGRect& bounds)
{
    constexpr CGFloat kStatusBarHeight = 20;
    return CGRectMake(0, kStatusBarHeight, bounds.size.width, bounds.size.height - kStatusBarHeight);
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller)
{
    if (m_rootViewController == controller)
        return;
    // The local pointer keeps the old controller alive through its disappearance, after the member
    // already names the new one.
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
        // A root view set by other means than the old controller is left in place here; it goes
        // only when the new controller's view replaces it.
        if (m_rootView == old->view())
            setRootView(nullptr);
        shown->endAppearanceTransition();
    }
    if (controller) {
        controller->beginAppearanceTransition(true, false);
        setRootView(controller->view());
        // Has to follow setRootView, which stretches the view over the whole bounds; this moves it
        // below the status bar.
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

// Raising them in list order leaves the overlay added last above the earlier ones, and raising the
// keyboard last puts it above them all.
void UIWindow::keepOverlaysInFront()
{
    for (auto& weak : m_overlays) {
        if (auto view = weak.lock(); view && view->superview() == this)
            bringSubviewToFront(view.get());
    }
    if (m_keyboard && m_keyboard->superview() == this)
        bringSubviewToFront(m_keyboard.get());
}

void UIWindow::beginModal(const std::shared_ptr<UIView>& view)
{
    // Taking out an earlier entry for the same view means that beginning it again moves it to the
    // top instead of listing it twice.
    std::erase_if(m_modals, [&](const std::weak_ptr<UIView>& v) { return v.expired() || v.lock() == view; });
    m_modals.push_back(view);
}

void UIWindow::endModal(const UIView& view)
{
    std::erase_if(m_modals, [&](const std::weak_ptr<UIView>& v) { return v.expired() || v.lock().get() == &view; });
    settleModals();
}

// The newest entry that is alive, visible and in this window wins. With A then B listed and B
// hidden, A is the modal view.
UIView* UIWindow::modalView() const
{
    for (auto it = m_modals.rbegin(); it != m_modals.rend(); ++it) {
        if (auto view = it->lock(); view && !view->isHidden() && view->window() == this)
            return view.get();
    }
    return nullptr;
}

bool UIWindow::admitsInput(const UIView& view) const
{
    const UIView* modal = modalView();
    return !modal || &view == modal || view.isDescendantOfView(modal);
}

void UIWindow::deferFirstResponder(UIView& view) { m_deferredResponder = view.weak_from_this(); }

// Also run before touches and keys, because a modal view can stop counting without endModal: it
// may expire, be hidden or leave the window.
void UIWindow::settleModals()
{
    if (modalView())
        return;
    // What is still listed is expired, hidden or outside this window. A view dropped here has to
    // go through beginModal again to be modal.
    m_modals.clear();
    // An alert that waited comes next; the keys wait for it to go too.
    if (!m_waitingForAlerts.empty()) {
        // The list is emptied before the callbacks run, so one that adds to it or settles again
        // does not disturb this loop. The deferred responder stays stored for a later call.
        for (auto& then : std::exchange(m_waitingForAlerts, {}))
            AlertOverlayView::performWhenNoneShown(std::move(then));
        return;
    }
    // On a later turn, after what the answer set going (the next alert)
    // has shown.
    if (m_deferredResponder.expired())
        return;
    dispatchMainAsync([weak = weak_from_this()] {
        auto window = std::static_pointer_cast<UIWindow>(weak.lock());
        // If another modal view came up meanwhile, the deferred responder is left stored, and the
        // settling after that view tries again.
        if (!window || window->modalView())
            return;
        // Taken out before use, so when several of these turns were queued, only the first one
        // acts on it.
        auto deferred = std::exchange(window->m_deferredResponder, {}).lock();
        if (deferred && deferred->window() == window.get())
            deferred->becomeFirstResponder();
    });
}

// A touch outside the modal view is dropped rather than redirected to it.
UIView* UIWindow::hitTest(CGPoint point, UIEvent* event)
{
    UIView* hit = UIView::hitTest(point, event);
    return hit && admitsInput(*hit) ? hit : nullptr;
}

void UIWindow::setFirstResponderView(UIView* view)
{
    m_firstResponder = view;
    // A null view gives null traits, so giving up the responder takes the same path and tells the
    // panel it is not wanted.
    auto* traits = dynamic_cast<UITextInputTraits*>(view);
    bool wantsKeyboard = traits != nullptr;
    if (wantsKeyboard && !m_keyboard)
        m_keyboard = std::make_shared<UIKeyboard>();
    // The keys follow the input that takes them, also when the panel is
    // held up across a hand-over.
    if (wantsKeyboard)
        m_keyboard->setInputTraits(traits);
    if (m_keyboardHeld)
        return;
    if (m_keyboard)
        m_keyboard->setWanted(*this, wantsKeyboard);
}

// While held, a change of responder updates the traits but not whether the panel is wanted.
// Releasing replays the current responder, so only the final state of a hand-over reaches the
// panel.
void UIWindow::holdKeyboard(bool hold)
{
    m_keyboardHeld = hold;
    if (!hold)
        setFirstResponderView(m_firstResponder);
}

void UIWindow::touchBegan(CGPoint location, double timestamp)
{
    // One touch is tracked at a time. A second one cancels the first, which also clears the tap
    // history, so the new touch counts as tap 1.
    if (m_touch)
        touchCancelled(timestamp);
    // Layout asked for since the last frame happens before the touch is
    // placed, as the screen a finger sees is the laid-out one.
    layoutIfNeeded();
    settleModals();
    UIEvent event(timestamp);
    UIView* hit = hitTest(location, &event);
    if (!hit)
        return;
    m_touch = std::make_shared<UITouch>(this, location, timestamp);
    m_touch->setView(hit->shared_from_this());
    // Measured from the end of the last touch to the start of this one. After an end at 1.00 s at
    // (100, 100), a touch at 1.30 s at (106, 108) is 0.30 s and 10 points away, so it still counts
    // up; at 1.40 s it would start again at 1.
    bool again = m_lastTapTime >= 0 && timestamp - m_lastTapTime <= kMultiTapInterval
        && std::hypot(location.x - m_lastTapLocation.x, location.y - m_lastTapLocation.y) <= kMultiTapDistance;
    m_touch->setTapCount(again ? m_lastTapCount + 1 : 1);
    collectRecognizers(*hit);
    offer(UITouchPhase::Began, timestamp);
}

void UIWindow::touchMoved(CGPoint location, double timestamp)
{
    if (!m_touch)
        return;
    m_touch->moveTo(location, timestamp, UITouchPhase::Moved);
    offer(UITouchPhase::Moved, timestamp);
}

void UIWindow::touchEnded(CGPoint location, double timestamp)
{
    if (!m_touch)
        return;
    m_touch->moveTo(location, timestamp, UITouchPhase::Ended);
    m_lastTapTime = timestamp;
    m_lastTapLocation = location;
    // Read before the offer, since a handler may cancel the touch and leave m_touch empty.
    m_lastTapCount = m_touch->tapCount();
    offer(UITouchPhase::Ended, timestamp);
    finishRecognizers();
    m_touch.reset();
}

void UIWindow::touchCancelled(double timestamp)
{
    if (!m_touch)
        return;
    m_touch->moveTo(m_touch->locationInView(nullptr), timestamp, UITouchPhase::Cancelled);
    offer(UITouchPhase::Cancelled, timestamp);
    finishRecognizers();
    m_touch.reset();
    // A cancelled touch is no tap; a negative time makes the next touch start at 1.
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
    // Holds the view through its own handler, which may remove it from the window and drop its
    // last other owner.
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

void UIWindow::collectRecognizers(UIView& hit)
{
    std::vector<std::shared_ptr<UIGestureRecognizer>> found;
    // A control's own tap beats a single-tap recogniser of a view behind it.
    auto* control = dynamic_cast<UIControl*>(&hit);
    // Walks from the hit view outwards, so recognisers nearer the finger are offered the touch,
    // and can win it, first.
    for (UIView* view = &hit; view; view = view->superview()) {
        for (const auto& r : view->gestureRecognizers()) {
            if (!r->isEnabled())
                continue;
            auto* tap = dynamic_cast<UITapGestureRecognizer*>(r.get());
            // Only single taps on views behind the control are skipped: a double tap there, or a
            // recogniser on the control itself, still takes part.
            if (control && view != &hit && tap && tap->numberOfTapsRequired() == 1)
                continue;
            if (r->delegate() && !r->delegate()->gestureRecognizerShouldReceiveTouch(*r, *m_touch))
                continue;
            found.push_back(r);
        }
    }
    // A multi-tap that this touch does not reach is over.
    for (auto& r : m_waiting) {
        if (std::find(found.begin(), found.end(), r) == found.end())
            r->reset();
    }
    m_waiting.clear();
    for (auto& r : found) {
        // One still in Possible is left as it is, so a double tap waiting from the last touch
        // keeps its progress.
        if (r->state() != UIGestureRecognizerState::Possible)
            r->reset();
        r->setArbiter([this](UIGestureRecognizer& recognizer) { return arbitrate(recognizer); });
    }
    m_recognizers = std::move(found);
    m_winner.reset();
    m_viewTouchCancelled = false;
}

void UIWindow::offer(UITouchPhase phase, double timestamp)
{
    std::shared_ptr<UITouch> touch = m_touch;
    UIEvent event(timestamp);
    // A copy, because a handler may end the touch or begin another, and both change the member
    // list.
    auto recognizers = m_recognizers;
    for (auto& r : recognizers)
        r->receiveTouches(phase, touch, &event);
    // Checked after the recognisers ran: one that won in this phase has already had the view's
    // touch cancelled, so the view must not get the phase as well.
    if (!m_viewTouchCancelled && m_touch)
        deliver(phase, timestamp);
}

// Answers a recogniser that asks to go ahead; false refuses it. The first one admitted stays the
// winner for the touch, and later ones are admitted only if they can run alongside it. Admission
// fails the rivals that are still undecided, so if a pan wins, an incompatible tap in Possible is
// out.
bool UIWindow::arbitrate(UIGestureRecognizer& recognizer)
{
    auto winner = m_winner.lock();
    if (winner && winner.get() != &recognizer && !recognizer.canRecognizeSimultaneouslyWith(*winner))
        return false;
    if (!winner)
        m_winner = recognizer.weak_from_this();
    for (auto& other : m_recognizers) {
        if (other.get() != &recognizer && other->state() == UIGestureRecognizerState::Possible
            && !recognizer.canRecognizeSimultaneouslyWith(*other))
            other->fail();
    }
    if (recognizer.cancelsTouchesInView() && !m_viewTouchCancelled && m_touch) {
        // The view hears that its touch is gone and nothing more of it.
        m_viewTouchCancelled = true;
        deliver(UITouchPhase::Cancelled, m_touch->timestamp());
    }
    return true;
}

void UIWindow::finishRecognizers()
{
    for (auto& r : m_recognizers) {
        r->setArbiter(nullptr);
        // A multi-tap between its taps is kept unreset until the next touch, when
        // collectRecognizers either takes it up again or resets it.
        if (r->awaitsAnotherTouch())
            m_waiting.push_back(r);
        else
            r->reset();
    }
    m_recognizers.clear();
    m_winner.reset();
    m_viewTouchCancelled = false;
}

bool UIWindow::scrollWheelAt(CGPoint location, CGFloat dx, CGFloat dy)
{
    UIEvent event(0);
    // The wheel climbs from the hit view until a view takes it; false tells the caller that none
    // did.
    for (UIView* view = hitTest(location, &event); view; view = view->superview()) {
        if (view->scrollWheel(dx, dy))
            return true;
    }
    return false;
}

void UIWindow::insertText(const std::string& text)
{
    settleModals();
    // Text for a responder outside the modal view is dropped, not queued, and the responder stays
    // the same. The three methods below follow the same rule.
    if (m_firstResponder && admitsInput(*m_firstResponder))
        m_firstResponder->insertText(text);
}

void UIWindow::deleteBackward()
{
    settleModals();
    if (m_firstResponder && admitsInput(*m_firstResponder))
        m_firstResponder->deleteBackward();
}

void UIWindow::moveCaret(int direction)
{
    settleModals();
    if (m_firstResponder && admitsInput(*m_firstResponder))
        m_firstResponder->moveCaret(direction);
}

void UIWindow::moveCaretToEdge(bool end)
{
    settleModals();
    if (m_firstResponder && admitsInput(*m_firstResponder))
        m_firstResponder->moveCaretToEdge(end);
}

void UIWindow::invalidateRect(const CGRect& rect)
{
    // A change on top of a whole redraw already asked for stays whole.
    if (m_needsDisplay && !m_damage)
        return;
    m_damage = m_needsDisplay ? CGRectUnion(*m_damage, rect) : rect;
    m_needsDisplay = true;
}

void UIWindow::render(GraphicsContext& context)
{
    // Layout goes first because it may ask for display itself. The flags are cleared before
    // drawing, so a change reported while drawing is kept for the next frame.
    layoutIfNeeded();
    m_needsDisplay = false;
    m_damage.reset();
    context.saveGState();
    // The window sits at the screen's origin; its own frame origin moves it.
    CGRect f = frame();
    context.translateCTM(f.origin.x, f.origin.y);
    renderContent(context, presentation());
    context.restoreGState();
}

}
