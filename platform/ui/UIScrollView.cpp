/*
 * Scrolls by moving the origin of the bounds, which is the content offset. Drags, wheel notches,
 * calls and timer steps all end in setBounds, which on a real change updates the indicators and
 * then tells the delegate. A release goes through endDragging, which may start a Motion; a
 * repeating timer steps it until finishMotion reports the end. At most one motion is held, and
 * stopMotion drops it without a callback. A delegate may change the offset, the insets or the
 * motion from within a callback, so step and endDragging check again afterwards.
 */
#include "platform/ui/UIScrollView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/ui/UIControl.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

constexpr double kFrameInterval = 1.0 / 60;
constexpr double kSettleDuration = 0.3;
// Below this speed (points per second) a release does not glide on, and
// a glide comes to rest.
constexpr CGFloat kMinimumGlideSpeed = 50;
constexpr CGFloat kRestSpeed = 5;
// A release faster than this turns the page even short of its middle.
constexpr CGFloat kPageFlickSpeed = 300;
constexpr CGFloat kIndicatorThickness = 3;
constexpr CGFloat kIndicatorMargin = 2;
constexpr CGFloat kIndicatorMinimumLength = 20;

// Quick at first, slow at the end: half the time covers 1 - 0.5 * 0.5 * 0.5 = 0.875 of the way.
CGFloat easeOut(double t) { return CGFloat(1 - std::pow(1 - t, 3)); }

}

// A settling of the offset on the clock: a glide to a target over a
// duration, or a glide with a decaying velocity. A settle toward the edges
// finds its target again on every step, so that a delegate may change the
// insets (a pull that stays open) while it runs.
struct UIScrollView::Motion {
    enum class Kind { Glide, Decelerate };
    Kind kind { Kind::Glide };
    // Set for a move asked for by call, so that finishMotion reports the end of an animation and
    // not of a deceleration.
    bool animation { false };
    // When set, step ignores the stored target and uses the clamped starting point.
    bool toEdges { false };
    CGPoint from;
    CGPoint to;
    double start { 0 };
    double duration { kSettleDuration };
    CGPoint velocity;
    // Time of the previous step, from which a decelerating motion takes its elapsed time.
    double last { 0 };
};

UIScrollView::UIScrollView(const CGRect& frame)
    : UIView(frame)
{
    setClipsToBounds(true);
    m_pan = std::make_shared<UIPanGestureRecognizer>();
    // The handler holds a bare pointer to this view while the recognizer is shared, so the
    // destructor must detach both target and delegate.
    m_pan->addTarget(this, [this](UIGestureRecognizer& r) { handlePan(static_cast<UIPanGestureRecognizer&>(r)); });
    m_pan->setDelegate(this);
    addGestureRecognizer(m_pan);
}

UIScrollView::~UIScrollView()
{
    if (m_timer && World::hasCurrent())
        RunLoop::main().invalidateTimer(m_timer);
    m_pan->setDelegate(nullptr);
    m_pan->removeTarget(nullptr);
}

// Geometry ----------------------------------------------------------------------

void UIScrollView::setContentSize(CGSize size)
{
    // Only the range changes here; an offset that now lies past an edge stays where it is.
    if (size == m_contentSize)
        return;
    m_contentSize = size;
    updateIndicators();
}

void UIScrollView::setContentOffset(CGPoint offset)
{
    CGRect b = bounds();
    b.origin = offset;
    setBounds(b);
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated)
{
    // Even a jump without animation drops the running motion, whose next step would otherwise
    // overwrite the new offset.
    stopMotion();
    // A move to the present offset starts no motion, so no end of animation is reported for it.
    if (!animated || offset == contentOffset()) {
        setContentOffset(offset);
        return;
    }
    auto motion = std::make_unique<Motion>();
    motion->animation = true;
    motion->from = contentOffset();
    motion->to = offset;
    startMotion(std::move(motion));
}

void UIScrollView::setContentInset(UIEdgeInsets inset)
{
    m_contentInset = inset;
    updateIndicators();
}

void UIScrollView::setBounds(const CGRect& bounds)
{
    // Compared before and after, so a change of size alone does not count as scrolling.
    CGPoint old = contentOffset();
    UIView::setBounds(bounds);
    if (contentOffset() != old)
        scrolled();
}

void UIScrollView::scrolled()
{
    // The delegate may let go of the view during the callback; this reference keeps it alive until
    // the method returns.
    auto keep = weak_from_this().lock();
    contentOffsetDidChange();
    updateIndicators();
    if (m_delegate)
        m_delegate->scrollViewDidScroll(*this);
}

CGPoint UIScrollView::minimumContentOffset() const { return { -m_contentInset.left, -m_contentInset.top }; }

// Held at or above the minimum, as std::clamp requires. At height 400 with insets of 10 above and
// 20 below, content 1000 high scrolls from -10 to 620, while content 300 high would give -80 and
// is held at -10.
CGPoint UIScrollView::maximumContentOffset() const
{
    CGPoint low = minimumContentOffset();
    CGSize size = bounds().size;
    return { std::max(low.x, m_contentSize.width + m_contentInset.right - size.width),
        std::max(low.y, m_contentSize.height + m_contentInset.bottom - size.height) };
}

CGPoint UIScrollView::clamped(CGPoint offset) const
{
    CGPoint low = minimumContentOffset();
    CGPoint high = maximumContentOffset();
    return { std::clamp(offset.x, low.x, high.x), std::clamp(offset.y, low.y, high.y) };
}

bool UIScrollView::canScrollHorizontally() const
{
    // Content that fits can still be dragged when bouncing is on and set to apply always on this
    // axis.
    return m_scrollEnabled
        && (maximumContentOffset().x > minimumContentOffset().x || (m_bounces && m_alwaysBounceHorizontal));
}

bool UIScrollView::canScrollVertically() const
{
    return m_scrollEnabled
        && (maximumContentOffset().y > minimumContentOffset().y || (m_bounces && m_alwaysBounceVertical));
}

void UIScrollView::scrollRectToVisible(const CGRect& rect, bool animated)
{
    CGRect visible = bounds();
    CGPoint target = visible.origin;
    // Moves as little as needed. With 100 to 500 visible, a stretch from 450 to 550 gives 550 -
    // 400 = 150. One that begins earlier, or is longer than the visible part, is aligned at its
    // start.
    auto axis = [](CGFloat start, CGFloat length, CGFloat visibleStart, CGFloat visibleLength) {
        if (start < visibleStart || length > visibleLength)
            return start;
        if (start + length > visibleStart + visibleLength)
            return start + length - visibleLength;
        return visibleStart;
    };
    target.x = axis(rect.origin.x, rect.size.width, visible.origin.x, visible.size.width);
    target.y = axis(rect.origin.y, rect.size.height, visible.origin.y, visible.size.height);
    setContentOffset(clamped(target), animated);
}

void UIScrollView::setScrollEnabled(bool enabled)
{
    m_scrollEnabled = enabled;
    m_pan->setEnabled(enabled);
}

// Dragging ------------------------------------------------------------------------

bool UIScrollView::gestureRecognizerShouldReceiveTouch(UIGestureRecognizer&, UITouch& touch)
{
    // Kept for gestureRecognizerShouldBegin, and weakly, since the view may be gone by then.
    m_touchedView = touch.view() ? touch.view()->weak_from_this() : std::weak_ptr<UIView> {};
    return true;
}

bool UIScrollView::touchMayScroll(UIView* touched) const
{
    if (m_canCancelContentTouches || !touched || touched == this)
        return true;
    // Reached only when content touches may not be cancelled: a control anywhere between the
    // touched view and this one then keeps the touch.
    for (UIView* v = touched; v && v != this; v = v->superview()) {
        if (dynamic_cast<UIControl*>(v))
            return false;
    }
    return true;
}

bool UIScrollView::gestureRecognizerShouldBegin(UIGestureRecognizer&)
{
    if (!m_scrollEnabled || !touchMayScroll(m_touchedView.lock().get()))
        return false;
    CGPoint t = m_pan->translationInView(nullptr);
    // The axis with the larger movement decides alone, and a tie counts as vertical. A mostly
    // sideways drag is refused if only vertical scrolling is possible.
    bool horizontal = std::abs(t.x) > std::abs(t.y);
    return horizontal ? canScrollHorizontally() : canScrollVertically();
}

void UIScrollView::handlePan(UIPanGestureRecognizer& pan)
{
    auto keep = weak_from_this().lock();
    switch (pan.state()) {
    case UIGestureRecognizerState::Began:
        stopMotion();
        m_decelerating = false;
        // Each later offset is this start less the whole translation, so no error builds up
        // between events: from 100, a finger 30 up gives 130.
        m_dragStartOffset = contentOffset();
        m_dragging = true;
        if (m_delegate)
            m_delegate->scrollViewWillBeginDragging(*this);
        [[fallthrough]];
    case UIGestureRecognizerState::Changed: {
        CGPoint t = pan.translationInView(nullptr);
        CGPoint offset = m_dragStartOffset;
        if (canScrollHorizontally())
            offset.x -= t.x;
        if (canScrollVertically())
            offset.y -= t.y;
        // With bouncing the offset may pass the edges; endDragging then brings it back.
        setContentOffset(m_bounces ? offset : clamped(offset));
        break;
    }
    case UIGestureRecognizerState::Ended: {
        CGPoint v = pan.velocityInView(nullptr);
        // The offset runs against the finger, so the velocity changes sign.
        endDragging({ -v.x, -v.y });
        break;
    }
    case UIGestureRecognizerState::Cancelled:
        endDragging({ 0, 0 });
        break;
    default:
        break;
    }
}

CGPoint UIScrollView::pageTarget(CGPoint offset, CGPoint velocity) const
{
    CGSize size = bounds().size;
    // Works in pages. With pages of 320 and a start at 0, a slow release at 100 rounds 0.31 back
    // to page 0, while one at speed 400 goes on to page 1. A flick is also held to one page from
    // the start: begun at 320 and released at 700, it would reach page 3 but stops at 2, which is
    // 640.
    auto axis = [](CGFloat at, CGFloat startAt, CGFloat v, CGFloat page) {
        if (page <= 0)
            return at;
        CGFloat raw = at / page;
        CGFloat startPage = std::round(startAt / page);
        CGFloat target = std::round(raw);
        if (v > kPageFlickSpeed)
            target = std::min(std::floor(raw) + 1, startPage + 1);
        else if (v < -kPageFlickSpeed)
            target = std::max(std::ceil(raw) - 1, startPage - 1);
        return target * page;
    };
    CGPoint target = offset;
    if (canScrollHorizontally())
        target.x = axis(offset.x, m_dragStartOffset.x, velocity.x, size.width);
    if (canScrollVertically())
        target.y = axis(offset.y, m_dragStartOffset.y, velocity.y, size.height);
    return clamped(target);
}

void UIScrollView::endDragging(CGPoint velocity)
{
    auto keep = weak_from_this().lock();
    m_dragging = false;
    // Speed along an axis that cannot scroll must not count toward a glide.
    if (!canScrollHorizontally())
        velocity.x = 0;
    if (!canScrollVertically())
        velocity.y = 0;
    CGPoint offset = contentOffset();
    bool outside = clamped(offset) != offset;
    // A fast release glides on, unless it pushes against an edge.
    CGPoint ahead { offset.x + velocity.x * CGFloat(kFrameInterval), offset.y + velocity.y * CGFloat(kFrameInterval) };
    // Looks one frame ahead: at a lower edge of 600, a speed of 300 leads to 605, which clamps
    // back to 600, so there is nowhere to glide.
    bool fast = std::hypot(velocity.x, velocity.y) > kMinimumGlideSpeed && clamped(ahead) != offset;
    bool willDecelerate = m_pagingEnabled ? pageTarget(offset, velocity) != offset : outside || fast;
    if (m_delegate)
        m_delegate->scrollViewDidEndDragging(*this, willDecelerate);
    // A motion found here was started by the delegate in the callback just made, and it takes
    // precedence over settling.
    if (!willDecelerate || m_motion) {
        updateIndicators();
        return;
    }
    // The delegate may have moved the offset or the edges meanwhile.
    offset = contentOffset();
    auto motion = std::make_unique<Motion>();
    motion->from = offset;
    if (m_pagingEnabled) {
        motion->to = pageTarget(offset, velocity);
    } else if (clamped(offset) != offset) {
        // No target is stored, because step works it out each time from the insets then in force.
        motion->toEdges = true;
    } else {
        motion->kind = Motion::Kind::Decelerate;
        motion->velocity = velocity;
    }
    m_decelerating = true;
    if (m_delegate)
        m_delegate->scrollViewWillBeginDecelerating(*this);
    startMotion(std::move(motion));
}

// Settling on the clock -------------------------------------------------------------

void UIScrollView::startMotion(std::unique_ptr<Motion> motion)
{
    stopMotion();
    double now = World::current().clock().now();
    motion->start = now;
    motion->last = now;
    m_motion = std::move(motion);
    // A weak reference, so the repeating timer does not keep the view alive; locking it holds the
    // view for the length of one step.
    std::weak_ptr<UIView> weak = weak_from_this();
    m_timer = RunLoop::main().addTimer(kFrameInterval, true, [weak] {
        if (auto self = weak.lock())
            static_cast<UIScrollView&>(*self).step(World::current().clock().now());
    });
    updateIndicators();
}

void UIScrollView::stopMotion()
{
    if (m_timer && World::hasCurrent())
        RunLoop::main().invalidateTimer(m_timer);
    m_timer = 0;
    // Destroys the motion, so references into it are dead after this call.
    m_motion.reset();
}

void UIScrollView::step(double now)
{
    if (!m_motion)
        return;
    // setContentOffset below can reach the delegate, which may destroy this motion. After that
    // call only its address may be compared, never its fields read.
    Motion& m = *m_motion;
    if (m.kind == Motion::Kind::Glide) {
        // A pull released past the top returns to the edge, or to a wider inset if the delegate
        // sets one midway.
        CGPoint to = m.toEdges ? clamped(m.from) : m.to;
        double t = m.duration > 0 ? std::min(1.0, (now - m.start) / m.duration) : 1.0;
        CGFloat e = easeOut(t);
        setContentOffset({ m.from.x + (to.x - m.from.x) * e, m.from.y + (to.y - m.from.y) * e });
        // The delegate, told of the move, may have stopped or replaced it.
        if (t >= 1 && m_motion.get() == &m)
            finishMotion();
        return;
    }
    double dt = now - m.last;
    m.last = now;
    // The rate is the share of speed left after one second. Raising it to the elapsed time makes
    // the decay independent of the timer's pace: two steps of 1/60 slow it as much as one of 1/30.
    CGFloat decay = CGFloat(std::pow(m_decelerationRate, dt));
    m.velocity = { m.velocity.x * decay, m.velocity.y * decay };
    CGPoint offset = contentOffset();
    CGPoint next { offset.x + m.velocity.x * CGFloat(dt), offset.y + m.velocity.y * CGFloat(dt) };
    CGPoint inside = clamped(next);
    // Hitting an edge ends the glide at once, as does a speed that has become too small.
    bool rest = inside != next || std::hypot(m.velocity.x, m.velocity.y) < kRestSpeed;
    setContentOffset(inside);
    if (rest && m_motion.get() == &m)
        finishMotion();
}

void UIScrollView::finishMotion()
{
    auto keep = weak_from_this().lock();
    // Read before stopMotion, which destroys the motion.
    bool animation = m_motion && m_motion->animation;
    stopMotion();
    updateIndicators();
    if (animation) {
        if (m_delegate)
            m_delegate->scrollViewDidEndScrollingAnimation(*this);
        return;
    }
    m_decelerating = false;
    if (m_delegate)
        m_delegate->scrollViewDidEndDecelerating(*this);
}

// The wheel -------------------------------------------------------------------------

bool UIScrollView::scrollWheel(CGFloat dx, CGFloat dy)
{
    // One axis per notch, vertical first; sideways movement counts only when the vertical cannot
    // be used. If neither can scroll, the result is false and nothing has changed.
    bool vertical = dy != 0 && canScrollVertically();
    bool horizontal = !vertical && dx != 0 && canScrollHorizontally();
    if (!vertical && !horizontal)
        return false;
    auto keep = weak_from_this().lock();
    // A notch is a short drag: the same callbacks, then the same settling.
    stopMotion();
    m_decelerating = false;
    m_dragStartOffset = contentOffset();
    m_dragging = true;
    if (m_delegate)
        m_delegate->scrollViewWillBeginDragging(*this);
    CGPoint offset = contentOffset();
    CGFloat delta = vertical ? dy : dx;
    if (m_pagingEnabled) {
        // Paged content turns one page per notch.
        CGFloat page = vertical ? bounds().size.height : bounds().size.width;
        CGFloat& at = vertical ? offset.y : offset.x;
        // With pages of 320, a forward notch at 330 rounds to page 1 and aims at page 2, which is
        // 640; clamping then holds it within the content.
        at = (std::round(at / page) + (delta > 0 ? 1 : -1)) * page;
        offset = clamped(offset);
        m_dragging = false;
        if (m_delegate)
            m_delegate->scrollViewDidEndDragging(*this, true);
        auto motion = std::make_unique<Motion>();
        motion->from = contentOffset();
        motion->to = offset;
        m_decelerating = true;
        startMotion(std::move(motion));
        return true;
    }
    if (vertical)
        offset.y += dy;
    else
        offset.x += dx;
    setContentOffset(m_bounces ? offset : clamped(offset));
    // No speed is passed, so without paging the content settles only if the notch took it past an
    // edge.
    endDragging({ 0, 0 });
    return true;
}

// Indicators --------------------------------------------------------------------------

void UIScrollView::layoutSubviews()
{
    UIView::layoutSubviews();
    updateIndicators();
}

void UIScrollView::updateIndicators()
{
    // Bars show only during a drag or a motion, so a change to either needs a call here to show or
    // hide them.
    bool moving = m_dragging || m_motion;
    CGRect b = bounds();
    auto color = m_indicatorStyle == UIScrollViewIndicatorStyle::White ? UIColor::colorWithWhite(1, 0.5)
                                                                      : UIColor::colorWithWhite(0, 0.5);
    auto place = [&](std::shared_ptr<UIView>& bar, bool shows, bool vertical) {
        CGFloat content = vertical ? m_contentSize.height : m_contentSize.width;
        CGFloat visible = vertical ? b.size.height : b.size.width;
        bool wanted = shows && moving && content > visible && visible > 0;
        if (!wanted) {
            if (bar)
                bar->setHidden(true);
            return;
        }
        if (!bar) {
            bar = std::make_shared<UIView>();
            bar->setUserInteractionEnabled(false);
            bar->layer().setCornerRadius(kIndicatorThickness / 2);
        }
        bar->setBackgroundColor(color);
        CGFloat track = visible - 2 * kIndicatorMargin;
        // With 400 visible of 1600, the track is 396 and the bar 396 * 400 / 1600 = 99; long
        // content never shrinks it below the minimum.
        CGFloat length = std::max(kIndicatorMinimumLength, track * visible / content);
        CGFloat at = vertical ? b.origin.y : b.origin.x;
        CGFloat range = content - visible;
        // Clamped, so a bounce past an edge leaves the bar at the end of its track.
        CGFloat progress = range > 0 ? std::clamp(at / range, CGFloat(0), CGFloat(1)) : 0;
        // The bars are subviews and would scroll with the content, so the offset is added to hold
        // them still on screen. In the example above, offset 600 of 1200 gives 600 + 2 + 297 * 0.5
        // = 750.5.
        CGFloat start = at + kIndicatorMargin + (track - length) * progress;
        CGRect frame = vertical ? CGRectMake(CGRectGetMaxX(b) - kIndicatorThickness - kIndicatorMargin
                                          - m_indicatorInsets.right, start, kIndicatorThickness, length)
                                : CGRectMake(start, CGRectGetMaxY(b) - kIndicatorThickness - kIndicatorMargin
                                          - m_indicatorInsets.bottom, length, kIndicatorThickness);
        bar->setFrame(frame);
        bar->setHidden(false);
        if (bar->superview() != this)
            addSubview(bar);
        else if (subviews().back() != bar)
            bringSubviewToFront(bar.get());
    };
    place(m_verticalIndicator, m_showsVerticalIndicator, true);
    place(m_horizontalIndicator, m_showsHorizontalIndicator, false);
}

// The search begins with the view itself, so a scroll view is its own answer; null if there is
// none up the tree.
UIScrollView* enclosingScrollView(UIView* view)
{
    for (UIView* v = view; v; v = v->superview()) {
        if (auto* scroll = dynamic_cast<UIScrollView*>(v))
            return scroll;
    }
    return nullptr;
}

}
