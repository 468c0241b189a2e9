#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/ui/UITouch.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace daymark {

class UIGestureRecognizer;
class UIView;

enum class UIGestureRecognizerState {
    Possible,
    Began,
    Changed,
    Ended,
    Cancelled,
    Failed,
    Recognized = Ended,
};

class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    // Asked when the recogniser would leave the possible state; NO fails it.
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer)
    {
        (void)recognizer;
        return true;
    }
    // Asked when a touch begins; NO keeps the touch from the recogniser.
    virtual bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch)
    {
        (void)recognizer, (void)touch;
        return true;
    }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        UIGestureRecognizer& recognizer, UIGestureRecognizer& other)
    {
        (void)recognizer, (void)other;
        return false;
    }
};

// Turns the touches of a view (and of its subviews) into a gesture. The
// window offers every touch to the recognisers of the touched view and of
// its superviews, innermost first, before the view sees it. The first to
// recognise wins: the others fail unless a delegate lets both go on, and
// the view's own touch is cancelled when cancelsTouchesInView is set.
//
// Discrete gestures (tap, swipe) go from possible to recognised; continuous
// ones (pan, long press) go through began, changed and ended. Actions run
// on every state change except to failed.
class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer& recognizer)>;

    UIGestureRecognizer() = default;
    UIGestureRecognizer(const void* target, Action action);
    virtual ~UIGestureRecognizer();
    UIGestureRecognizer(const UIGestureRecognizer&) = delete;
    UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;

    void addTarget(const void* target, Action action);
    // A null target removes every action.
    void removeTarget(const void* target);

    UIGestureRecognizerState state() const { return m_state; }
    UIView* view() const { return m_view; }
    UIGestureRecognizerDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIGestureRecognizerDelegate* delegate) { m_delegate = delegate; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }

    // Where the gesture's touch is (or was last), in a view's coordinates
    // (nullptr: the window's).
    CGPoint locationInView(const UIView* view) const;
    std::size_t numberOfTouches() const { return m_touch ? 1 : 0; }

    // The window's side.
    void attachToView(UIView* view) { m_view = view; }
    using Arbiter = std::function<bool(UIGestureRecognizer&)>;
    // Consulted when the recogniser would begin or recognise: NO fails it.
    void setArbiter(Arbiter arbiter) { m_arbiter = std::move(arbiter); }
    void receiveTouches(UITouchPhase phase, const std::shared_ptr<UITouch>& touch, UIEvent* event);
    // Fails a recogniser that lost to another (no actions run).
    void fail();
    // Back to possible once its touches are over (unless it waits for one).
    virtual void reset();
    // A multi-tap recogniser between taps.
    virtual bool awaitsAnotherTouch() const { return false; }
    bool canRecognizeSimultaneouslyWith(UIGestureRecognizer& other);

protected:
    virtual void touchesBegan(const UITouch& touch, double timestamp) = 0;
    virtual void touchesMoved(const UITouch& touch, double timestamp) = 0;
    virtual void touchesEnded(const UITouch& touch, double timestamp) = 0;
    virtual void touchesCancelled(const UITouch& touch, double timestamp);
    void setState(UIGestureRecognizerState state);
    // The touch's window point (kept once the touch is over).
    CGPoint windowLocation() const { return m_lastLocation; }

private:
    struct Registration {
        const void* target { nullptr };
        Action action;
    };

    std::vector<Registration> m_targets;
    UIGestureRecognizerState m_state { UIGestureRecognizerState::Possible };
    UIView* m_view { nullptr };
    UIGestureRecognizerDelegate* m_delegate { nullptr };
    Arbiter m_arbiter;
    std::shared_ptr<UITouch> m_touch;
    CGPoint m_lastLocation;
    bool m_enabled { true };
    bool m_cancelsTouchesInView { true };
};

// One or more taps: each a touch lifted within 10 points of where it went
// down; successive taps follow each other within 0.35 s.
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UITapGestureRecognizer() override;

    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int taps) { m_tapsRequired = std::max(1, taps); }
    int numberOfTouchesRequired() const { return 1; }
    void setNumberOfTouchesRequired(int touches) { (void)touches; }

    void reset() override;
    bool awaitsAnotherTouch() const override;

protected:
    void touchesBegan(const UITouch& touch, double timestamp) override;
    void touchesMoved(const UITouch& touch, double timestamp) override;
    void touchesEnded(const UITouch& touch, double timestamp) override;

private:
    void cancelTimer();

    int m_tapsRequired { 1 };
    int m_taps { 0 };
    CGPoint m_start;
    std::uint64_t m_timer { 0 };
};

enum UISwipeGestureRecognizerDirection : unsigned {
    UISwipeGestureRecognizerDirectionRight = 1 << 0,
    UISwipeGestureRecognizerDirectionLeft = 1 << 1,
    UISwipeGestureRecognizerDirectionUp = 1 << 2,
    UISwipeGestureRecognizerDirectionDown = 1 << 3,
};

// A quick stroke: at least 30 points along one axis within 0.5 s, in one
// of the permitted directions (right by default).
class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;

    unsigned direction() const { return m_direction; }
    void setDirection(unsigned direction) { m_direction = direction; }

protected:
    void touchesBegan(const UITouch& touch, double timestamp) override;
    void touchesMoved(const UITouch& touch, double timestamp) override;
    void touchesEnded(const UITouch& touch, double timestamp) override;

private:
    unsigned m_direction { UISwipeGestureRecognizerDirectionRight };
    CGPoint m_start;
    double m_startTime { 0 };
};

// A drag: begins once the touch has moved 10 points, then follows it.
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;

    // From where the touch went down, in a view's coordinate scale.
    CGPoint translationInView(const UIView* view) const;
    void setTranslation(CGPoint translation, const UIView* view);
    // Points per second over the last moves.
    CGPoint velocityInView(const UIView* view) const;

protected:
    void touchesBegan(const UITouch& touch, double timestamp) override;
    void touchesMoved(const UITouch& touch, double timestamp) override;
    void touchesEnded(const UITouch& touch, double timestamp) override;

private:
    struct Sample {
        CGPoint location;
        double time { 0 };
    };
    CGPoint vectorInView(CGPoint vector, const UIView* view) const;

    CGPoint m_start;
    std::vector<Sample> m_samples;
};

// A touch held still (within allowableMovement) for minimumPressDuration.
class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UILongPressGestureRecognizer() override;

    double minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(double seconds) { m_minimumPressDuration = seconds; }
    CGFloat allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(CGFloat points) { m_allowableMovement = points; }

    void reset() override;

protected:
    void touchesBegan(const UITouch& touch, double timestamp) override;
    void touchesMoved(const UITouch& touch, double timestamp) override;
    void touchesEnded(const UITouch& touch, double timestamp) override;

private:
    void cancelTimer();

    double m_minimumPressDuration { 0.5 };
    CGFloat m_allowableMovement { 10 };
    CGPoint m_start;
    std::uint64_t m_timer { 0 };
};

}
