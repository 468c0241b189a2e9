#pragma once

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>

namespace daymark {

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate)
    {
        (void)scrollView, (void)willDecelerate;
    }
    virtual void scrollViewWillBeginDecelerating(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDecelerating(UIScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) { (void)scrollView; }
};

enum class UIScrollViewIndicatorStyle { Default, Black, White };

// A view that shows a part of larger content: the content offset is the
// bounds' origin, so subviews placed in content coordinates move as it
// changes. A drag moves the content with the finger, past the edges when
// it bounces (a pull); on release the content settles on the clock:
// back inside the edges, onto a page when paging, or gliding to rest with
// a velocity that decays by a fixed rate per second. The mouse wheel moves
// it as a short drag does.
class UIScrollView : public UIView, private UIGestureRecognizerDelegate {
public:
    explicit UIScrollView(const CGRect& frame = CGRectZero);
    ~UIScrollView() override;

    UIScrollViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIScrollViewDelegate* delegate) { m_delegate = delegate; }

    CGSize contentSize() const { return m_contentSize; }
    void setContentSize(CGSize size);
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset);
    // Animated: glides there over 0.3 s and then reports the end of the
    // scrolling animation.
    void setContentOffset(CGPoint offset, bool animated);
    UIEdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(UIEdgeInsets inset);
    UIEdgeInsets scrollIndicatorInsets() const { return m_indicatorInsets; }
    void setScrollIndicatorInsets(UIEdgeInsets insets) { m_indicatorInsets = insets; }
    // Scrolls the least that shows the rectangle (content coordinates).
    void scrollRectToVisible(const CGRect& rect, bool animated);

    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool paging) { m_pagingEnabled = paging; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool bounce) { m_alwaysBounceVertical = bounce; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool bounce) { m_alwaysBounceHorizontal = bounce; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled);
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontalIndicator; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_showsHorizontalIndicator = shows; }
    bool showsVerticalScrollIndicator() const { return m_showsVerticalIndicator; }
    void setShowsVerticalScrollIndicator(bool shows) { m_showsVerticalIndicator = shows; }
    UIScrollViewIndicatorStyle indicatorStyle() const { return m_indicatorStyle; }
    void setIndicatorStyle(UIScrollViewIndicatorStyle style) { m_indicatorStyle = style; }
    // NO: a touch that began on a control inside stays the control's and
    // does not scroll.
    bool canCancelContentTouches() const { return m_canCancelContentTouches; }
    void setCanCancelContentTouches(bool cancels) { m_canCancelContentTouches = cancels; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool scrolls) { m_scrollsToTop = scrolls; }
    // Per-second factor by which a glide's velocity decays.
    CGFloat decelerationRate() const { return m_decelerationRate; }
    void setDecelerationRate(CGFloat rate) { m_decelerationRate = rate; }

    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }

    const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer() const { return m_pan; }

    bool scrollWheel(CGFloat dx, CGFloat dy) override;
    void setBounds(const CGRect& bounds) override;
    void layoutSubviews() override;

    // The smallest and largest offsets inside the edges.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;

protected:
    // Called after every change of the offset, before the delegate hears.
    virtual void contentOffsetDidChange() { }
    // Whether a touch that began in a view inside may start a drag.
    virtual bool touchMayScroll(UIView* touched) const;

private:
    struct Motion;

    bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) override;
    void handlePan(UIPanGestureRecognizer& pan);
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    CGPoint clamped(CGPoint offset) const;
    CGPoint pageTarget(CGPoint offset, CGPoint velocity) const;
    void endDragging(CGPoint velocity);
    void startMotion(std::unique_ptr<Motion> motion);
    void stopMotion();
    void step(double now);
    void finishMotion();
    void moveTo(CGPoint offset, CGPoint velocity);
    void scrolled();
    void updateIndicators();

    UIScrollViewDelegate* m_delegate { nullptr };
    CGSize m_contentSize;
    UIEdgeInsets m_contentInset;
    UIEdgeInsets m_indicatorInsets;
    bool m_pagingEnabled { false };
    bool m_bounces { true };
    bool m_alwaysBounceVertical { false };
    bool m_alwaysBounceHorizontal { false };
    bool m_scrollEnabled { true };
    bool m_showsHorizontalIndicator { true };
    bool m_showsVerticalIndicator { true };
    bool m_canCancelContentTouches { true };
    bool m_scrollsToTop { true };
    UIScrollViewIndicatorStyle m_indicatorStyle { UIScrollViewIndicatorStyle::Default };
    CGFloat m_decelerationRate { 0.135 };
    bool m_dragging { false };
    bool m_decelerating { false };
    std::weak_ptr<UIView> m_touchedView;
    CGPoint m_dragStartOffset;
    std::shared_ptr<UIPanGestureRecognizer> m_pan;
    std::unique_ptr<Motion> m_motion;
    std::uint64_t m_timer { 0 };
    std::shared_ptr<UIView> m_horizontalIndicator;
    std::shared_ptr<UIView> m_verticalIndicator;
};

// The nearest scroll view that holds a view (the view itself included).
UIScrollView* enclosingScrollView(UIView* view);

}
