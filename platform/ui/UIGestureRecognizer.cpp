/*
 * Turns a single touch into taps, swipes, pans and long presses. receiveTouches records the touch
 * and its window point and calls the subclass handler, which measures distance and time and
 * proposes a new state through setState. There the delegate and the arbiter may refuse a start,
 * and the actions run. Tap and long press also use run-loop timers, cancelled on reset and
 * destruction. A recogniser that has finished takes no more touches until reset makes it possible
 * again.
 */
#include "platform/ui/UIGestureRecognizer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/ui/UIView.h"

#include <cmath>

namespace daymark {

namespace {

constexpr CGFloat kTapSlop = 10;
constexpr double kTapInterval = 0.35;
constexpr CGFloat kSwipeDistance = 30;
constexpr double kSwipeDuration = 0.5;
constexpr CGFloat kPanThreshold = 10;
// Moves older than this do not count toward a pan's velocity.
constexpr double kVelocityWindow = 0.1;

CGFloat distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Timers of recognisers die with the recogniser or the world.
std::uint64_t startTimer(const std::weak_ptr<UIGestureRecognizer>& weak, double delay,
    std::function<void(UIGestureRecognizer&)> fire)
{
    // Only a weak pointer is captured, so a pending timer does not keep the recogniser alive; the
    // lock holds it while fire runs.
    return RunLoop::main().addTimer(delay, false, [weak, fire = std::move(fire)] {
        if (auto self = weak.lock())
            fire(*self);
    });
}

void stopTimer(std::uint64_t& timer)
{
    // The run loop is left alone when no world is current, as may happen when a recogniser is
    // destroyed late. Zero means no timer, so a second stop does nothing.
    if (timer && World::hasCurrent())
        RunLoop::main().invalidateTimer(timer);
    timer = 0;
}

}

// UIGestureRecognizer -------------------------------------------------------

UIGestureRecognizer::UIGestureRecognizer(const void* target, Action action) { addTarget(target, std::move(action)); }

UIGestureRecognizer::~UIGestureRecognizer() = default;

void UIGestureRecognizer::addTarget(const void* target, Action action)
{
    // An empty function would throw when called, so it is not stored.
    if (action)
        m_targets.push_back({ target, std::move(action) });
}

void UIGestureRecognizer::removeTarget(const void* target)
{
    std::erase_if(m_targets, [&](const Registration& r) { return !target || r.target == target; });
}

void UIGestureRecognizer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled && m_touch) {
        // A gesture under way is cancelled and its actions hear of it; otherwise it fails
        // silently.
        bool active = m_state == UIGestureRecognizerState::Began || m_state == UIGestureRecognizerState::Changed;
        setState(active ? UIGestureRecognizerState::Cancelled : UIGestureRecognizerState::Failed);
    }
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const
{
    if (!view)
        return m_lastLocation;
    return view->convertPointFromView(m_lastLocation, nullptr);
}

void UIGestureRecognizer::receiveTouches(UITouchPhase phase, const std::shared_ptr<UITouch>& touch, UIEvent* event)
{
    (void)event;
    // Once recognised, failed or cancelled, a recogniser sits out the rest
    // of the touch.
    bool open = m_state == UIGestureRecognizerState::Possible || m_state == UIGestureRecognizerState::Began
        || m_state == UIGestureRecognizerState::Changed;
    if (!m_enabled || !open)
        return;
    // An action may drop the last outside reference; this one keeps the object alive until the
    // touch is dealt with. It requires the recogniser to be owned by a shared_ptr.
    auto keep = shared_from_this();
    m_touch = touch;
    // Stored before the handlers run, because their actions may ask for the location or
    // translation.
    m_lastLocation = touch->locationInView(nullptr);
    double now = touch->timestamp();
    switch (phase) {
    case UITouchPhase::Began:
        touchesBegan(*touch, now);
        break;
    case UITouchPhase::Moved:
    // A resting touch goes the same way, so that a swipe can run out of time without moving.
    case UITouchPhase::Stationary:
        touchesMoved(*touch, now);
        break;
    case UITouchPhase::Ended:
        touchesEnded(*touch, now);
        m_touch.reset();
        break;
    case UITouchPhase::Cancelled:
        touchesCancelled(*touch, now);
        m_touch.reset();
        break;
    }
}

void UIGestureRecognizer::touchesCancelled(const UITouch&, double)
{
    bool active = m_state == UIGestureRecognizerState::Began || m_state == UIGestureRecognizerState::Changed;
    setState(active ? UIGestureRecognizerState::Cancelled : UIGestureRecognizerState::Failed);
}

void UIGestureRecognizer::setState(UIGestureRecognizerState state)
{
    // Only a start is put to the delegate and then the arbiter, and m_state is still possible
    // while they are asked. Later changes of a running gesture go through unasked.
    bool starting = m_state == UIGestureRecognizerState::Possible
        && (state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Recognized);
    if (starting) {
        if ((m_delegate && !m_delegate->gestureRecognizerShouldBegin(*this)) || (m_arbiter && !m_arbiter(*this)))
            state = UIGestureRecognizerState::Failed;
    }
    m_state = state;
    if (state == UIGestureRecognizerState::Failed || state == UIGestureRecognizerState::Possible)
        return;
    // Actions may remove targets or drop the recogniser; run on copies.
    auto keep = shared_from_this();
    auto targets = m_targets;
    for (auto& r : targets)
        r.action(*this);
}

void UIGestureRecognizer::fail()
{
    // A gesture that has already begun or ended is left as it is.
    if (m_state == UIGestureRecognizerState::Possible)
        m_state = UIGestureRecognizerState::Failed;
}

void UIGestureRecognizer::reset()
{
    m_state = UIGestureRecognizerState::Possible;
    m_touch.reset();
}

bool UIGestureRecognizer::canRecognizeSimultaneouslyWith(UIGestureRecognizer& other)
{
    // A yes from either side's delegate is enough.
    return (m_delegate && m_delegate->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other))
        || (other.m_delegate
            && other.m_delegate->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this));
}

// Tap -----------------------------------------------------------------------

UITapGestureRecognizer::~UITapGestureRecognizer() { cancelTimer(); }

void UITapGestureRecognizer::cancelTimer() { stopTimer(m_timer); }

void UITapGestureRecognizer::reset()
{
    cancelTimer();
    m_taps = 0;
    UIGestureRecognizer::reset();
}

bool UITapGestureRecognizer::awaitsAnotherTouch() const
{
    // With two taps required this holds from the first lift to the second, unless the gesture
    // fails; with one it is never true.
    return state() == UIGestureRecognizerState::Possible && m_taps > 0 && m_taps < m_tapsRequired;
}

void UITapGestureRecognizer::touchesBegan(const UITouch& touch, double)
{
    cancelTimer();
    CGPoint here = touch.locationInView(nullptr);
    // Later taps are measured from where the first went down, so a series cannot drift step by
    // step.
    if (m_taps > 0 && distance(here, m_start) > kTapSlop) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    if (m_taps == 0)
        m_start = here;
}

void UITapGestureRecognizer::touchesMoved(const UITouch& touch, double)
{
    if (distance(touch.locationInView(nullptr), m_start) > kTapSlop)
        setState(UIGestureRecognizerState::Failed);
}

void UITapGestureRecognizer::touchesEnded(const UITouch& touch, double)
{
    // The lift can bring a new point of its own, so the distance is checked again. Exactly 10
    // points, such as 6 across and 8 down, still passes.
    if (distance(touch.locationInView(nullptr), m_start) > kTapSlop) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    if (++m_taps >= m_tapsRequired) {
        setState(UIGestureRecognizerState::Recognized);
        return;
    }
    // Wait for the next tap; without one in time the gesture fails.
    m_timer = startTimer(weak_from_this(), kTapInterval, [](UIGestureRecognizer& self) {
        auto& tap = static_cast<UITapGestureRecognizer&>(self);
        // The timer has fired, so its id is cleared before reset would try to cancel it. The reset
        // drops the counted taps and returns straight to possible without running actions.
        tap.m_timer = 0;
        tap.reset();
    });
}

// Swipe -----------------------------------------------------------------------

void UISwipeGestureRecognizer::touchesBegan(const UITouch& touch, double timestamp)
{
    m_start = touch.locationInView(nullptr);
    m_startTime = timestamp;
}

void UISwipeGestureRecognizer::touchesMoved(const UITouch& touch, double timestamp)
{
    CGPoint here = touch.locationInView(nullptr);
    CGFloat dx = here.x - m_start.x;
    CGFloat dy = here.y - m_start.y;
    // The longer axis decides, and a tie counts as horizontal: 32 points left and 10 down is a
    // stroke of 32 to the left.
    bool horizontal = std::abs(dx) >= std::abs(dy);
    CGFloat along = horizontal ? std::abs(dx) : std::abs(dy);
    if (along < kSwipeDistance) {
        if (timestamp - m_startTime > kSwipeDuration)
            setState(UIGestureRecognizerState::Failed);
        return;
    }
    if (timestamp - m_startTime > kSwipeDuration) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    unsigned moved = horizontal ? (dx > 0 ? UISwipeGestureRecognizerDirectionRight : UISwipeGestureRecognizerDirectionLeft)
                                : (dy > 0 ? UISwipeGestureRecognizerDirectionDown : UISwipeGestureRecognizerDirectionUp);
    // The direction is a mask that may permit several. The first stroke long enough settles it:
    // one in a direction not permitted fails.
    setState((moved & m_direction) ? UIGestureRecognizerState::Recognized : UIGestureRecognizerState::Failed);
}

void UISwipeGestureRecognizer::touchesEnded(const UITouch& touch, double timestamp)
{
    touchesMoved(touch, timestamp);
    // The last move may already have settled the gesture; only an undecided one fails here.
    if (state() == UIGestureRecognizerState::Possible)
        setState(UIGestureRecognizerState::Failed);
}

// Pan -------------------------------------------------------------------------

void UIPanGestureRecognizer::touchesBegan(const UITouch& touch, double timestamp)
{
    m_start = touch.locationInView(nullptr);
    m_samples = { { m_start, timestamp } };
}

void UIPanGestureRecognizer::touchesMoved(const UITouch& touch, double timestamp)
{
    CGPoint here = touch.locationInView(nullptr);
    m_samples.push_back({ here, timestamp });
    // Old samples go, but two stay so that a velocity can be computed. With samples at 0, 0.05 and
    // 0.12 s, the first is 0.12 s old and is dropped.
    while (m_samples.size() > 2 && timestamp - m_samples.front().time > kVelocityWindow)
        m_samples.erase(m_samples.begin());
    if (state() == UIGestureRecognizerState::Possible) {
        if (distance(here, m_start) >= kPanThreshold)
            setState(UIGestureRecognizerState::Began);
        // Changed starts with the next move. m_start stays put, so the translation at Began
        // already includes the first 10 points.
        return;
    }
    setState(UIGestureRecognizerState::Changed);
}

void UIPanGestureRecognizer::touchesEnded(const UITouch& touch, double timestamp)
{
    if (state() == UIGestureRecognizerState::Possible) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    CGPoint here = touch.locationInView(nullptr);
    // A lift at the last point adds no sample, as its later time would lower the velocity of a
    // flick: 20 points in 0.1 s make 200 points per second, but over 0.12 s only 167.
    if (here != m_samples.back().location)
        m_samples.push_back({ here, timestamp });
    setState(UIGestureRecognizerState::Ended);
}

CGPoint UIPanGestureRecognizer::vectorInView(CGPoint vector, const UIView* view) const
{
    if (!view)
        return vector;
    // Converting both ends and subtracting cancels the view's position and leaves its scale. In an
    // unscaled view at (100, 50), (10, 0) becomes (-90, -50) less (-100, -50), which is (10, 0)
    // again.
    CGPoint origin = view->convertPointFromView({ 0, 0 }, nullptr);
    CGPoint tip = view->convertPointFromView(vector, nullptr);
    return { tip.x - origin.x, tip.y - origin.y };
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const
{
    CGPoint here = windowLocation();
    return vectorInView({ here.x - m_start.x, here.y - m_start.y }, view);
}

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view)
{
    CGPoint inWindow = translation;
    if (view) {
        CGPoint origin = view->convertPointToView({ 0, 0 }, nullptr);
        CGPoint tip = view->convertPointToView(translation, nullptr);
        inWindow = { tip.x - origin.x, tip.y - origin.y };
    }
    CGPoint here = windowLocation();
    // The start is moved so that the translation reads as the one given: at (150, 80) with (20, 0)
    // it becomes (130, 80). The samples are untouched, so the velocity does not jump.
    m_start = { here.x - inWindow.x, here.y - inWindow.y };
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const
{
    if (m_samples.size() < 2)
        return { 0, 0 };
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    double dt = last.time - first.time;
    // Two samples with the same time would divide by zero.
    if (dt <= 0)
        return { 0, 0 };
    return vectorInView({ (last.location.x - first.location.x) / dt, (last.location.y - first.location.y) / dt }, view);
}

// Long press --------------------------------------------------------------------

UILongPressGestureRecognizer::~UILongPressGestureRecognizer() { cancelTimer(); }

void UILongPressGestureRecognizer::cancelTimer() { stopTimer(m_timer); }

void UILongPressGestureRecognizer::reset()
{
    // A timer left running would find the state possible again and begin a press with no touch.
    cancelTimer();
    UIGestureRecognizer::reset();
}

void UILongPressGestureRecognizer::touchesBegan(const UITouch& touch, double)
{
    m_start = touch.locationInView(nullptr);
    cancelTimer();
    // Began comes from the timer, so a finger that never moves is recognised too.
    m_timer = startTimer(weak_from_this(), m_minimumPressDuration, [](UIGestureRecognizer& self) {
        static_cast<UILongPressGestureRecognizer&>(self).m_timer = 0;
        // The gesture may have failed or been cancelled meanwhile without stopping the timer.
        if (self.state() == UIGestureRecognizerState::Possible)
            static_cast<UILongPressGestureRecognizer&>(self).setState(UIGestureRecognizerState::Began);
    });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouch& touch, double)
{
    // The allowed movement counts only until the press begins; after that a move, however far,
    // reports Changed.
    bool far = distance(touch.locationInView(nullptr), m_start) > m_allowableMovement;
    if (state() == UIGestureRecognizerState::Possible) {
        if (far) {
            cancelTimer();
            setState(UIGestureRecognizerState::Failed);
        }
        return;
    }
    setState(UIGestureRecognizerState::Changed);
}

void UILongPressGestureRecognizer::touchesEnded(const UITouch&, double)
{
    cancelTimer();
    // A touch lifted before the timer fired was too short and fails.
    setState(state() == UIGestureRecognizerState::Possible ? UIGestureRecognizerState::Failed
                                                           : UIGestureRecognizerState::Ended);
}

}
