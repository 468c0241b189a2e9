/*
 * Keeps the tree of views with its geometry, first responder changes, hit testing, animation
 * recording and drawing. Setters report the old and new value to the Animator while it records,
 * then store the new one at once; drawing goes through presentation(), where running animations
 * may replace what is stored. A superview owns its subviews through shared pointers, while
 * m_superview is a plain pointer back, so attaching, detaching and destruction must keep both
 * sides in step. A change invalidates the root of the tree, and drawing later runs down from
 * renderInSuperview through renderContent to the subviews.
 */
#include "platform/ui/UIView.h"

#include "platform/foundation/World.h"
#include "platform/graphics/DrawingWatch.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Animator.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace daymark {

namespace {

CGRect boundsOfSize(CGSize size) { return CGRectMake(0, 0, size.width, size.height); }

// A missing colour turns into default components, so a change from or to no colour can also be
// recorded as numbers.
UIColor::Components componentsOf(const std::shared_ptr<UIColor>& color)
{
    return color ? color->components() : UIColor::Components {};
}

}

// Writes the members directly instead of calling setFrame, so nothing is recorded or invalidated
// while the object is being built. A frame of (10, 20, 100, 50) gives bounds of (0, 0, 100, 50)
// and a centre of (60, 45).
UIView::UIView(const CGRect& frame)
    : m_layer(std::make_unique<CALayer>(*this))
{
    CGRect f = CGRectStandardize(frame);
    m_bounds = boundsOfSize(f.size);
    m_center = { CGRectGetMidX(f), CGRectGetMidY(f) };
}

UIView::~UIView()
{
    // The animator, the subviews and the recognizers hold plain references back to this view.
    // Subviews and recognizers that are also held elsewhere live on, so each link is cut here
    // before it would dangle.
    if (m_animator)
        m_animator->viewDestroyed(this);
    for (auto& child : m_subviews)
        child->m_superview = nullptr;
    for (auto& recognizer : m_gestureRecognizers)
        recognizer->attachToView(nullptr);
}

// Geometry ------------------------------------------------------------------

CGRect UIView::frame() const
{
    // The box is transformed around its own centre and then moved to m_center, so the result is
    // the upright box around a turned view. A 100 by 50 view centred at (60, 45) and turned by a
    // quarter has the frame (35, -5, 50, 100).
    CGRect local = CGRectMake(-m_bounds.size.width / 2, -m_bounds.size.height / 2, m_bounds.size.width, m_bounds.size.height);
    CGRect r = CGRectApplyAffineTransform(local, m_transform);
    return CGRectOffset(r, m_center.x, m_center.y);
}

void UIView::setFrame(const CGRect& frame)
{
    CGRect f = CGRectStandardize(frame);
    setCenter({ CGRectGetMidX(f), CGRectGetMidY(f) });
    // Only the size changes; the origin of the bounds stays, so a scrolled view keeps its place
    // when it is resized.
    CGRect b = m_bounds;
    b.size = f.size;
    setBounds(b);
}

void UIView::setBounds(const CGRect& bounds)
{
    CGRect b = CGRectStandardize(bounds);
    if (b == m_bounds)
        return;
    // Recorded while m_bounds still holds the old value, which the animation starts from.
    recordChange(AnimatedProperty::Bounds, m_bounds, b);
    CGSize oldSize = m_bounds.size;
    m_bounds = b;
    // A changed origin alone is scrolling and needs no new layout. The call follows the
    // assignment, because sizeChanged reads the new size from m_bounds.
    if (oldSize != b.size)
        sizeChanged(oldSize);
    setNeedsDisplay();
}

void UIView::setCenter(CGPoint center)
{
    if (center == m_center)
        return;
    recordChange(AnimatedProperty::Center, m_center, center);
    m_center = center;
    setNeedsDisplay();
}

void UIView::setTransform(const CGAffineTransform& transform)
{
    if (transform == m_transform)
        return;
    recordChange(AnimatedProperty::Transform, m_transform, transform);
    m_transform = transform;
    setNeedsDisplay();
}

void UIView::sizeChanged(CGSize oldSize)
{
    if (m_autoresizesSubviews)
        autoresize(oldSize, m_bounds.size);
    setNeedsLayout();
}

void UIView::autoresize(CGSize oldSize, CGSize newSize)
{
    // Each flexible part of an axis (margin, size, margin) takes a share
    // of the change in proportion to its length; equal shares when the
    // flexible parts have no length.
    auto resizeAxis = [](CGFloat oldLength, CGFloat newLength, CGFloat& start, CGFloat& length, bool flexStart,
                          bool flexLength, bool flexEnd) {
        // For a length growing from 300 to 350 and a child at 50 that is 100 long, the end margin
        // is 150. With flexible length and end margin, the 50 is split in the ratio 100 to 150:
        // the child becomes 120 long and the margin 180.
        CGFloat delta = newLength - oldLength;
        if (delta == 0 || !(flexStart || flexLength || flexEnd))
            return;
        CGFloat end = oldLength - start - length;
        // Fixed parts count as zero, so that the flexible ones alone share the whole change.
        CGFloat parts[3] = { flexStart ? start : 0, flexLength ? length : 0, flexEnd ? end : 0 };
        bool flex[3] = { flexStart, flexLength, flexEnd };
        CGFloat total = parts[0] + parts[1] + parts[2];
        int count = int(flexStart) + int(flexLength) + int(flexEnd);
        CGFloat share[3];
        for (int i = 0; i < 3; ++i)
            share[i] = !flex[i] ? 0 : total > 0 ? delta * parts[i] / total : delta / count;
        start += share[0];
        length += share[1];
    };
    for (auto& child : m_subviews) {
        unsigned mask = child->m_autoresizingMask;
        if (mask == UIViewAutoresizingNone)
            continue;
        CGRect f = child->frame();
        resizeAxis(oldSize.width, newSize.width, f.origin.x, f.size.width, mask & UIViewAutoresizingFlexibleLeftMargin,
            mask & UIViewAutoresizingFlexibleWidth, mask & UIViewAutoresizingFlexibleRightMargin);
        resizeAxis(oldSize.height, newSize.height, f.origin.y, f.size.height, mask & UIViewAutoresizingFlexibleTopMargin,
            mask & UIViewAutoresizingFlexibleHeight, mask & UIViewAutoresizingFlexibleBottomMargin);
        // Resizing the child runs its own sizeChanged, which carries the change on to its
        // subviews.
        child->setFrame(f);
    }
}

// Appearance ----------------------------------------------------------------

void UIView::setAlpha(CGFloat alpha)
{
    // Clamped before the comparison, so setting 1.5 on a fully opaque view counts as no change.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == m_alpha)
        return;
    recordChange(AnimatedProperty::Alpha, m_alpha, alpha);
    m_alpha = alpha;
    setNeedsDisplay();
}

void UIView::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    // Forced, since the keys must not go on to a view that nobody can see, even if the delegate or
    // the view would refuse to stop editing.
    if (hidden)
        endEditing(true);
    setNeedsDisplay();
}

void UIView::setBackgroundColor(std::shared_ptr<UIColor> color)
{
    // Pattern images have no colour components to blend between, so a change from or to one is not
    // recorded and takes effect at once.
    bool plain = (!color || !color->patternImage()) && (!m_backgroundColor || !m_backgroundColor->patternImage());
    if (plain)
        recordChange(AnimatedProperty::BackgroundColor, componentsOf(m_backgroundColor), componentsOf(color));
    m_backgroundColor = std::move(color);
    setNeedsDisplay();
}

void UIView::setClipsToBounds(bool clips)
{
    m_clipsToBounds = clips;
    setNeedsDisplay();
}

void UIView::setContentMode(UIViewContentMode mode)
{
    m_contentMode = mode;
    setNeedsDisplay();
}

void UIView::recordChange(AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to)
{
    // Only the main thread animates; a view that is not yet held by a
    // shared pointer (still being built) changes at once.
    if (!World::hasCurrent())
        return;
    Animator& animator = Animator::current();
    // Outside an animation block nothing is recorded, and the setter's new value shows at the next
    // drawing.
    if (animator.isRecording())
        animator.record(*this, property, from, to);
}

// Searches depth first, starting with this view, and returns the first match. A match must already
// be held by a shared pointer, as shared_from_this requires.
std::shared_ptr<UIView> UIView::viewWithTag(std::int32_t tag)
{
    if (m_tag == tag)
        return shared_from_this();
    for (auto& child : m_subviews) {
        if (auto found = child->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

// Hierarchy -----------------------------------------------------------------

UIWindow* UIView::window() const { return dynamic_cast<UIWindow*>(const_cast<UIView*>(root())); }

// A view without a superview is its own root. window() builds on this: it is the root when that is
// a UIWindow, and null for a tree that is in no window.
const UIView* UIView::root() const
{
    const UIView* v = this;
    while (v->m_superview)
        v = v->m_superview;
    return v;
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { attach(view, m_subviews.size()); }

void UIView::insertSubviewAtIndex(const std::shared_ptr<UIView>& view, std::size_t index) { attach(view, index); }

void UIView::insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const UIView* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == sibling; });
    // An unknown sibling puts the view on top of all the others.
    if (it == m_subviews.end()) {
        addSubview(view);
        return;
    }
    std::size_t index = static_cast<std::size_t>(it - m_subviews.begin()) + 1;
    // attach takes a view that is already here out of the list before inserting it, which moves
    // later places down by one. In A, B, C, putting A above B starts with index 2, lowered to 1,
    // and gives B, A, C.
    if (view && view->m_superview == this) {
        auto self = std::find(m_subviews.begin(), m_subviews.end(), view);
        if (static_cast<std::size_t>(self - m_subviews.begin()) < index)
            --index;
    }
    attach(view, index);
}

void UIView::insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const UIView* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == sibling; });
    if (it == m_subviews.end()) {
        addSubview(view);
        return;
    }
    std::size_t index = static_cast<std::size_t>(it - m_subviews.begin());
    // The same correction as above a sibling: in A, B, C, putting A below C lowers index 2 to 1
    // and gives B, A, C.
    if (view && view->m_superview == this) {
        auto self = std::find(m_subviews.begin(), m_subviews.end(), view);
        if (static_cast<std::size_t>(self - m_subviews.begin()) < index)
            --index;
    }
    attach(view, index);
}

void UIView::attach(const std::shared_ptr<UIView>& view, std::size_t index)
{
    if (!view || view.get() == this || isDescendantOfView(view.get()))
        return; // a view cannot hold itself or one of its ancestors
    if (view->m_superview == this) {
        // Re-inserting a subview only changes its place.
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        // No move callbacks run here, since neither the superview nor the window changes.
        m_subviews.erase(it);
        m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_subviews.size())), view);
        setNeedsDisplay();
        return;
    }
    // Holds a reference of its own until the move is finished, whatever the callbacks and the old
    // superview release.
    std::shared_ptr<UIView> keep = view;
    UIWindow* oldWindow = view->window();
    UIWindow* newWindow = window();
    view->willMoveToSuperview(this);
    // Comes while the view still hangs in its old tree, so the will-move calls see the old state
    // and the old window can drop its first responder.
    if (oldWindow != newWindow)
        view->windowChanging(oldWindow, newWindow);
    if (view->m_superview)
        view->detachFromSuperview();
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_subviews.size())), view);
    view->m_superview = this;
    view->setNeedsLayout();
    view->didMoveToSuperview();
    if (oldWindow != newWindow) {
        // Told from the top down once the links are in place, so window() already gives the new
        // window in every didMoveToWindow.
        std::function<void(UIView&)> moved = [&](UIView& v) {
            v.didMoveToWindow();
            for (auto& c : v.m_subviews)
                moved(*c);
        };
        moved(*view);
    }
    didAddSubview(view.get());
    setNeedsDisplay();
}

void UIView::detachFromSuperview()
{
    // The caller must have checked that there is a superview. It is kept in a local because
    // m_superview is cleared before the last uses.
    UIView* parent = m_superview;
    parent->willRemoveSubview(this);
    // Searched from the end: a view that takes its children away one by
    // one (a wheel remaking its rows) does so from the last, which keeps
    // both the search and the erase short.
    auto it = std::find_if(
        parent->m_subviews.rbegin(), parent->m_subviews.rend(), [&](const auto& v) { return v.get() == this; });
    // Cleared before the erase, which can destroy this view. The search runs on reverse iterators,
    // and the base of the next one is the forward iterator to the same entry.
    m_superview = nullptr;
    parent->setNeedsDisplay();
    if (it != parent->m_subviews.rend())
        parent->m_subviews.erase(std::next(it).base()); // may release this view; nothing after
}

void UIView::windowChanging(UIWindow* from, UIWindow* to)
{
    std::function<void(UIView&)> visit = [&](UIView& v) {
        v.willMoveToWindow(to);
        // The responder is dropped without being asked. A view that must report the end of editing
        // does so in didMoveToWindow, as UITextView does.
        if (from && from->firstResponderView() == &v)
            from->setFirstResponderView(nullptr);
        for (auto& c : v.m_subviews)
            visit(*c);
    };
    visit(*this);
}

void UIView::removeFromSuperview()
{
    if (!m_superview)
        return;
    // The superview may hold the last reference. This one keeps the view alive for the callbacks
    // that follow the detaching.
    std::shared_ptr<UIView> keep = weak_from_this().lock();
    UIWindow* oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow)
        windowChanging(oldWindow, nullptr);
    // Animations of a view that leaves its tree are cut short.
    if (World::hasCurrent()) {
        Animator& animator = Animator::current();
        std::function<void(UIView&)> stop = [&](UIView& v) {
            animator.removeAnimations(v);
            for (auto& c : v.m_subviews)
                stop(*c);
        };
        stop(*this);
    }
    detachFromSuperview();
    didMoveToSuperview();
    // A tree that was in no window gets no window callbacks, as nothing has changed for it.
    if (oldWindow) {
        std::function<void(UIView&)> moved = [&](UIView& v) {
            v.didMoveToWindow();
            for (auto& c : v.m_subviews)
                moved(*c);
        };
        moved(*this);
    }
}

void UIView::bringSubviewToFront(const UIView* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    // The last subview is drawn last and hit first. Rotating moves one entry and keeps the order
    // of the rest: B of A, B, C, D gives A, C, D, B.
    std::rotate(it, it + 1, m_subviews.end());
    setNeedsDisplay();
}

void UIView::sendSubviewToBack(const UIView* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    // The mirror image: C of A, B, C, D gives C, A, B, D.
    std::rotate(m_subviews.begin(), it, it + 1);
    setNeedsDisplay();
}

// A view counts as its own descendant, which endEditing needs when the responder is the very view
// it is called on. A null argument gives false.
bool UIView::isDescendantOfView(const UIView* view) const
{
    for (const UIView* v = this; v; v = v->m_superview) {
        if (v == view)
            return true;
    }
    return false;
}

// Drawing and layout ----------------------------------------------------------

void UIView::drawRect(const CGRect&) { }

namespace {
bool presentationOnlyMoves(const ViewPresentation& state);
}

void UIView::setNeedsDisplay() { const_cast<UIView*>(root())->displayInvalidated(); }
void UIView::setNeedsDisplayInRect(const CGRect& rect)
{
    // Only a view that merely moves knows where it lands on the root;
    // a turned or scaled one (or one under such) redraws everything.
    for (const UIView* view = this; view; view = view->m_superview) {
        if (!presentationOnlyMoves(view->presentation()) || view->m_hidden) {
            setNeedsDisplay();
            return;
        }
    }
    // Only a window can redraw a part of itself; another root is invalidated whole.
    UIView* top = const_cast<UIView*>(root());
    if (auto* window = dynamic_cast<UIWindow*>(top))
        window->invalidateRect(convertRectToView(rect, top));
    else
        top->displayInvalidated();
}

void UIView::layoutSubviews() { }

void UIView::setNeedsLayout()
{
    // The layout itself waits for layoutIfNeeded, so several changes in a row cost a single pass.
    m_needsLayout = true;
    setNeedsDisplay();
}

void UIView::layoutIfNeeded()
{
    if (m_needsLayout) {
        // Cleared before the call, so that a setNeedsLayout made during layoutSubviews is kept for
        // the next pass.
        m_needsLayout = false;
        layoutSubviews();
    }
    // Layout may add or remove subviews; walk a copy.
    auto children = m_subviews;
    for (auto& child : children)
        child->layoutIfNeeded();
}

CGSize UIView::sizeThatFits(CGSize) const { return m_bounds.size; }

void UIView::sizeToFit()
{
    // Starting from the frame keeps the top left corner in place, where a change of the bounds
    // alone would grow the view around its centre.
    CGRect f = frame();
    f.size = sizeThatFits(m_bounds.size);
    setFrame(f);
}

// Coordinates -----------------------------------------------------------------

CGPoint UIView::toSuperview(CGPoint p) const
{
    // Points are taken relative to the middle of the bounds, because the transform works around
    // the centre. With bounds of (0, 50, 100, 100) and a centre of (60, 60), the point (10, 70)
    // lands at (20, 30).
    CGPoint local { p.x - m_bounds.origin.x - m_bounds.size.width / 2, p.y - m_bounds.origin.y - m_bounds.size.height / 2 };
    CGPoint t = CGPointApplyAffineTransform(local, m_transform);
    return { t.x + m_center.x, t.y + m_center.y };
}

CGPoint UIView::fromSuperview(CGPoint p) const
{
    // Undoes toSuperview step by step in reverse order, so the two must be changed together.
    CGPoint offset { p.x - m_center.x, p.y - m_center.y };
    CGPoint local = CGPointApplyAffineTransform(offset, CGAffineTransformInvert(m_transform));
    return { local.x + m_bounds.origin.x + m_bounds.size.width / 2, local.y + m_bounds.origin.y + m_bounds.size.height / 2 };
}

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const
{
    // Up to the root, then down to the other view. Views of different trees
    // share the screen's coordinates through their roots.
    CGPoint p = point;
    // Stops at the root without applying the root's own centre and transform; a null target
    // therefore means the root's coordinates.
    for (const UIView* v = this; v->m_superview; v = v->m_superview)
        p = v->toSuperview(p);
    if (!view)
        return p;
    // Collected from the target upwards but applied in reverse, since the way down starts next to
    // the root.
    std::vector<const UIView*> chain;
    for (const UIView* v = view; v->m_superview; v = v->m_superview)
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->fromSuperview(p);
    return p;
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const
{
    // Without a source view the point is in the coordinates of this view's root.
    if (!view)
        return root()->convertPointToView(point, this);
    return view->convertPointToView(point, this);
}

CGRect UIView::convertRectToView(const CGRect& rect, const UIView* view) const
{
    CGRect r = CGRectStandardize(rect);
    CGPoint corners[4] = { r.origin, { CGRectGetMaxX(r), r.origin.y }, { r.origin.x, CGRectGetMaxY(r) },
        { CGRectGetMaxX(r), CGRectGetMaxY(r) } };
    // The null rectangle adds nothing to a union. Starting from a zero one would pull the origin
    // into the result. For a turned view the result is the upright box around the four corners.
    CGRect out = CGRectNull;
    for (CGPoint c : corners) {
        CGPoint p = convertPointToView(c, view);
        out = CGRectUnion(out, CGRectMake(p.x, p.y, 0, 0));
    }
    return out;
}

CGRect UIView::convertRectFromView(const CGRect& rect, const UIView* view) const
{
    if (!view)
        return root()->convertRectToView(rect, this);
    return view->convertRectToView(rect, this);
}

// Input -----------------------------------------------------------------------

UIView* UIView::hitTest(CGPoint point, UIEvent* event)
{
    // An almost transparent view takes no touches, and neither does anything inside it. This looks
    // at the stored alpha, so a view fading out stops taking touches as soon as the fade is set.
    if (m_hidden || !m_userInteractionEnabled || m_alpha < 0.01)
        return nullptr;
    // Subviews are not asked when this fails, so the part of a subview that sticks out of its
    // superview gets no touches.
    if (!pointInside(point, event))
        return nullptr;
    // From the last subview to the first, so that the one drawn on top wins.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        if (UIView* hit = (*it)->hitTest((*it)->fromSuperview(point), event))
            return hit;
    }
    return this;
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer)
{
    if (!recognizer || recognizer->view() == this)
        return;
    // A recognizer belongs to one view at a time, so it leaves the old one before it is attached
    // here.
    if (UIView* old = recognizer->view())
        old->removeGestureRecognizer(recognizer.get());
    recognizer->attachToView(this);
    m_gestureRecognizers.push_back(recognizer);
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer)
{
    auto it = std::find_if(m_gestureRecognizers.begin(), m_gestureRecognizers.end(),
        [&](const auto& r) { return r.get() == recognizer; });
    if (it == m_gestureRecognizers.end())
        return;
    (*it)->attachToView(nullptr);
    // Erased last, as this may release the recognizer.
    m_gestureRecognizers.erase(it);
}

bool UIView::pointInside(CGPoint point, UIEvent*) const { return CGRectContainsPoint(m_bounds, point); }

UIResponder* UIView::nextResponder() const
{
    // A view controller comes between its view and the superview in the chain.
    if (m_viewController)
        return m_viewController;
    return m_superview;
}

bool UIView::becomeFirstResponder()
{
    UIWindow* w = window();
    if (!w || !canBecomeFirstResponder())
        return false;
    if (w->firstResponderView() == this)
        return true;
    // Not under a modal view: the keys come when it has gone.
    if (!w->admitsInput(*this)) {
        w->deferFirstResponder(*this);
        return false;
    }
    // The current responder has to give way first. If it refuses, it keeps the keys and this view
    // changes nothing.
    if (UIView* current = w->firstResponderView()) {
        if (!current->resignFirstResponder())
            return false;
    }
    w->setFirstResponderView(this);
    return true;
}

bool UIView::resignFirstResponder()
{
    UIWindow* w = window();
    // Not being the first responder counts as success, so callers may resign without checking.
    if (!w || w->firstResponderView() != this)
        return true;
    if (!canResignFirstResponder())
        return false;
    w->setFirstResponderView(nullptr);
    return true;
}

bool UIView::isFirstResponder() const
{
    UIWindow* w = window();
    return w && w->firstResponderView() == this;
}

bool UIView::endEditing(bool force)
{
    UIWindow* w = window();
    if (!w)
        return false;
    UIView* responder = w->firstResponderView();
    // False also means that there was nothing to end, either because no view has the keys or
    // because the one that has them is outside this view.
    if (!responder || !responder->isDescendantOfView(this))
        return false;
    if (force) {
        // Forced: the responder goes even if it would rather stay.
        if (!responder->resignFirstResponder())
            w->setFirstResponderView(nullptr);
        return true;
    }
    return responder->resignFirstResponder();
}

// Animations --------------------------------------------------------------------

void UIView::beginAnimations(const std::string& animationID, void* context)
{
    Animator::current().beginAnimations(animationID, context);
}
void UIView::commitAnimations() { Animator::current().commitAnimations(); }
void UIView::setAnimationDuration(double duration) { Animator::current().setDuration(duration); }
void UIView::setAnimationDelay(double delay) { Animator::current().setDelay(delay); }
void UIView::setAnimationCurve(UIViewAnimationCurve curve) { Animator::current().setCurve(curve); }
void UIView::setAnimationBeginsFromCurrentState(bool fromCurrentState)
{
    Animator::current().setBeginsFromCurrentState(fromCurrentState);
}
void UIView::setAnimationDelegate(std::weak_ptr<void> delegate) { Animator::current().setDelegate(std::move(delegate)); }
void UIView::setAnimationWillStartSelector(AnimationWillStart selector) { Animator::current().setWillStart(std::move(selector)); }
void UIView::setAnimationDidStopSelector(AnimationDidStop selector) { Animator::current().setDidStop(std::move(selector)); }
// The last argument is accepted but has no effect.
void UIView::setAnimationTransition(UIViewAnimationTransition transition, UIView* forView, bool)
{
    Animator::current().setTransition(transition, forView);
}
void UIView::setAnimationsEnabled(bool enabled) { Animator::current().setAnimationsEnabled(enabled); }
bool UIView::areAnimationsEnabled() { return Animator::current().animationsEnabled(); }

void UIView::animateWithDuration(double duration, std::function<void()> animations)
{
    // The shorter forms stand for no delay, no options and no completion; all three forms end in
    // the same Animator call.
    Animator::current().animate(duration, 0, 0, animations, nullptr);
}

void UIView::animateWithDuration(double duration, std::function<void()> animations, std::function<void(bool)> completion)
{
    Animator::current().animate(duration, 0, 0, animations, std::move(completion));
}

void UIView::animateWithDuration(double duration, double delay, unsigned options, std::function<void()> animations,
    std::function<void(bool)> completion)
{
    Animator::current().animate(duration, delay, options, animations, std::move(completion));
}

ViewPresentation UIView::presentation() const
{
    // Starts from the stored values and a flip of 1, which means not flipped. Without an animator
    // they are returned as they are.
    ViewPresentation state { m_center, m_bounds, m_alpha, m_transform, m_backgroundColor, 1 };
    if (m_animator)
        m_animator->applyPresentation(*this, state);
    return state;
}

// Rendering -----------------------------------------------------------------------

void UIView::renderInSuperview(GraphicsContext& context) const
{
    if (m_hidden)
        return;
    // The presented alpha decides, not the stored one: a view fading out has a stored alpha of 0
    // from the start and must still be drawn.
    ViewPresentation state = presentation();
    if (state.alpha <= 0)
        return;
    context.saveGState();
    // Moves to the centre, applies the transform and the flip there, then goes back by half the
    // size, so that renderContent finds the view's top left corner at the origin. A flip of 0.5
    // draws the view at half its width around its middle.
    context.translateCTM(state.center.x, state.center.y);
    context.concatCTM(state.transform);
    if (state.flip != 1)
        context.scaleCTM(state.flip, 1);
    context.translateCTM(-state.bounds.size.width / 2, -state.bounds.size.height / 2);
    renderContent(context, state);
    context.restoreGState();
}

namespace {

bool presentationOnlyMoves(const ViewPresentation& state)
{
    // True for the identity with any translation. The tests for hidden and untouched areas need
    // this, since only then is the view's box exact in its superview.
    const CGAffineTransform& t = state.transform;
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && state.flip == 1;
}

// Where a subview presented so lies in its superview's bounds (it only moves).
CGRect presentedFrameOfMovedView(const ViewPresentation& state)
{
    // The translation of the transform is added by hand, as the centre does not include it.
    return CGRectMake(state.center.x - state.bounds.size.width / 2 + state.transform.tx,
        state.center.y - state.bounds.size.height / 2 + state.transform.ty, state.bounds.size.width,
        state.bounds.size.height);
}

// A rectangle that an opaque view paints whole, against what the
// context's clip lets show: only a clip of whole device pixels counts, and a
// rectangle is hidden when every device pixel it touches there lies within
// the cover, so that nothing shows partly along the edges.
class PixelCover {
public:
    bool begin(cairo_t* cr, const CGRect& cover)
    {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // Under a turned or skewed matrix a rectangle no longer lines up with the device's pixels.
        if (m.xy != 0 || m.yx != 0)
            return false;
        cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
        bool whole = list->status == CAIRO_STATUS_SUCCESS;
        m_clip = CGRectNull;
        for (int i = 0; whole && i < list->num_rectangles; ++i) {
            const cairo_rectangle_t& c = list->rectangles[i];
            // The box around all clip rectangles can be larger than the clip itself. That errs
            // towards drawing, never towards leaving something out.
            m_clip = CGRectUnion(m_clip, CGRectMake(c.x, c.y, c.width, c.height));
        }
        cairo_rectangle_list_destroy(list);
        // The context is kept for hides, which must be called under the same matrix as begin.
        m_cr = cr;
        m_cover = cover;
        return whole;
    }

    bool hides(const CGRect& rect) const
    {
        CGRect shown = CGRectIntersection(rect, m_clip);
        // What the clip cuts off entirely needs no drawing at all.
        if (CGRectIsNull(shown) || CGRectIsEmpty(shown))
            return true;
        double left = shown.origin.x, top = shown.origin.y;
        double right = CGRectGetMaxX(shown), bottom = CGRectGetMaxY(shown);
        cairo_user_to_device(m_cr, &left, &top);
        cairo_user_to_device(m_cr, &right, &bottom);
        // Widened to whole pixels: at scale 1, a span from 10.3 to 20.6 touches the pixels from 10
        // to 21, and the cover has to reach both. The min and max allow for a matrix that mirrors
        // an axis.
        double x0 = std::floor(std::min(left, right)), x1 = std::ceil(std::max(left, right));
        double y0 = std::floor(std::min(top, bottom)), y1 = std::ceil(std::max(top, bottom));
        cairo_device_to_user(m_cr, &x0, &y0);
        cairo_device_to_user(m_cr, &x1, &y1);
        // Absorbs the rounding of the way to device units and back, which could otherwise make an
        // exact fit fail.
        constexpr double slack = 1e-9;
        return std::min(x0, x1) >= m_cover.origin.x - slack && std::min(y0, y1) >= m_cover.origin.y - slack
            && std::max(x0, x1) <= CGRectGetMaxX(m_cover) + slack && std::max(y0, y1) <= CGRectGetMaxY(m_cover) + slack;
    }

private:
    cairo_t* m_cr { nullptr };
    CGRect m_cover { CGRectZero };
    CGRect m_clip { CGRectZero };
};

// The box, in its superview's bounds, that a view and its subviews can
// paint into; none when it cannot be told (turned, scaled or shadowed).
std::optional<CGRect> paintedExtentInSuperview(const UIView& view, const ViewPresentation& state)
{
    if (!presentationOnlyMoves(state) || (view.layer().shadowOpacity() > 0 && view.layer().shadowColor()))
        return std::nullopt;
    const CGRect frame = presentedFrameOfMovedView(state);
    CGRect extent = frame;
    // A clipping view keeps its subviews inside its frame, so they need not be looked at.
    if (view.clipsToBounds())
        return extent;
    for (const auto& child : view.subviews()) {
        if (child->isHidden())
            continue;
        // One subview whose extent is unknown makes the whole extent unknown, and the caller then
        // draws the view.
        auto inner = paintedExtentInSuperview(*child, child->presentation());
        if (!inner)
            return std::nullopt;
        // A subview's box is in this view's bounds. With a frame at x 100 and bounds starting at x
        // 20, a box at 30 moves to 110 in the superview.
        extent = CGRectUnion(extent,
            CGRectOffset(*inner, frame.origin.x - state.bounds.origin.x, frame.origin.y - state.bounds.origin.y));
    }
    return extent;
}
}

bool UIView::hidesBounds(const ViewPresentation& state) const
{
    // Each of these lets something behind the view show through; rounded corners do so at the
    // corners.
    if (m_hidden || state.alpha < 1 || m_layer->cornerRadius() > 0)
        return false;
    const auto& background = state.backgroundColor;
    // A pattern image does not count, because it may have transparent parts.
    if (background && !background->patternImage() && background->components().alpha >= 1)
        return true;
    if (drawRectHidesBounds(state.bounds))
        return true;
    // A single opaque subview over the whole bounds is enough. Several that cover them only
    // together are not recognised, which costs some drawing but hides nothing by mistake.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        const UIView& child = **it;
        if (child.m_hidden)
            continue;
        ViewPresentation childState = child.presentation();
        if (presentationOnlyMoves(childState) && CGRectContainsRect(presentedFrameOfMovedView(childState), state.bounds)
            && child.hidesBounds(childState))
            return true;
    }
    return false;
}

void UIView::renderContent(GraphicsContext& context, const ViewPresentation& state) const
{
    const CALayer& l = *m_layer;
    // The box starts at the origin whatever the scroll offset. Shadow, background and border use
    // it and stay put, while drawRect and the subviews are shifted by the origin of the bounds.
    const CGRect box = boundsOfSize(state.bounds.size);
    const CGFloat radius = l.cornerRadius();

    if (l.shadowOpacity() > 0 && l.shadowColor()) {
        // The shadow of the layer's shape, softened by a few widening rings.
        context.saveGState();
        context.translateCTM(l.shadowOffset().width, l.shadowOffset().height);
        // A radius of 3 gives three shapes widened by 3, 2 and 1, each with a third of the
        // opacity, so they add up in the middle and fade at the edge. A radius below 1 still gives
        // one ring and a large one at most six. The shadow is drawn outside the transparency
        // layer, so its colour has to include the view's alpha.
        int rings = std::clamp(static_cast<int>(l.shadowRadius()), 1, 6);
        auto color = l.shadowColor()->components();
        for (int i = rings; i >= 1; --i) {
            CGFloat spread = l.shadowRadius() * i / rings;
            context.setFillColorWithColor(UIColor::colorWithRed(color.red, color.green, color.blue,
                color.alpha * l.shadowOpacity() * state.alpha / rings));
            context.beginPath();
            if (l.shadowPath())
                l.shadowPath()->addToContext(context);
            else
                context.addRoundedRect(CGRectInset(box, -spread / 2, -spread / 2), radius + spread / 2);
            context.fillPath();
        }
        context.restoreGState();
    }

    // A see-through view is drawn whole into a layer and blended once; otherwise its overlapping
    // subviews would show through each other.
    bool layered = state.alpha < 1;
    if (layered)
        context.beginTransparencyLayer();
    else
        context.saveGState();

    // What the topmost subview that hides its bounds covers is not drawn:
    // this view's own drawing and the subviews below it, each when all it
    // can paint lies under that subview (a picture over the whole screen,
    // the front screen over the side menus).
    const UIView* hider = nullptr;
    CGRect hiderFrame = CGRectZero;
    std::vector<bool> subviewHidden;
    bool ownDrawingHidden = false;
    // While the context itself is drawing faded, even an opaque subview lets what is below it
    // show, so nothing may be skipped.
    if (!m_subviews.empty() && context.alpha() >= 1) {
        for (std::size_t i = m_subviews.size(); i-- > 0 && !hider;) {
            const UIView& child = *m_subviews[i];
            if (child.m_hidden)
                continue;
            ViewPresentation childState = child.presentation();
            if (presentationOnlyMoves(childState) && child.hidesBounds(childState)) {
                hider = &child;
                // Shifted from the bounds to the box, the coordinates in force at this point: with
                // a bounds origin of y 50, a subview at y 60 lies at 10.
                hiderFrame = CGRectOffset(
                    presentedFrameOfMovedView(childState), -state.bounds.origin.x, -state.bounds.origin.y);
            }
        }
        // The subviews draw within this view's bounds when it clips: the
        // cover is weighed against that clip.
        PixelCover cover;
        bool covering = false;
        // A rounded clip is not a rectangle, so PixelCover could not weigh against it.
        if (hider && !(clipsToBounds() && radius > 0)) {
            cairo_t* cr = context.cairo();
            cairo_save(cr);
            if (clipsToBounds()) {
                // cairo_save does not keep the current path, so one left over would otherwise
                // become part of this clip.
                cairo_new_path(cr);
                cairo_rectangle(cr, box.origin.x, box.origin.y, box.size.width, box.size.height);
                cairo_clip(cr);
            }
            covering = cover.begin(cr, hiderFrame);
            // Takes back only the trial clip. The matrix has not changed, so the calls to hides
            // below still convert correctly.
            cairo_restore(cr);
        }
        if (covering) {
            ownDrawingHidden = cover.hides(box);
            subviewHidden.assign(m_subviews.size(), false);
            // Stops at the covering subview: it and those above it stay marked as visible.
            for (std::size_t i = 0; i < m_subviews.size() && m_subviews[i].get() != hider; ++i) {
                const UIView& child = *m_subviews[i];
                if (child.m_hidden)
                    continue;
                // Without a known extent the entry stays false and the subview is drawn.
                if (auto extent = paintedExtentInSuperview(child, child.presentation()))
                    subviewHidden[i] = cover.hides(CGRectOffset(*extent, -state.bounds.origin.x, -state.bounds.origin.y));
            }
        }
    }

    // A fully transparent colour would leave no mark, so the fill is skipped.
    if (!ownDrawingHidden && state.backgroundColor && (state.backgroundColor->patternImage() || state.backgroundColor->components().alpha > 0)) {
        context.saveGState();
        context.setAlpha(1);
        context.setFillColorWithColor(state.backgroundColor);
        context.beginPath();
        context.addRoundedRect(box, radius);
        context.fillPath();
        context.restoreGState();
    }

    // The view's own drawing is always confined to its bounds.
    context.saveGState();
    context.clipToRect(box);
    if (clipsToBounds() && radius > 0) {
        context.addRoundedRect(box, radius);
        context.clip();
    }
    // From here on drawRect works in bounds coordinates. This shift makes content scroll when the
    // origin of the bounds changes.
    context.translateCTM(-state.bounds.origin.x, -state.bounds.origin.y);
    if (!ownDrawingHidden) {
        // Lasts just for the drawRect call, which finds its context through
        // UIGraphicsGetCurrentContext.
        GraphicsContextScope scope(context);
        DrawerScope drawer(this);
        const_cast<UIView*>(this)->drawRect(state.bounds);
    }
    context.restoreGState();

    if (!m_subviews.empty()) {
        context.saveGState();
        // Unlike the view's own drawing, subviews may paint outside the bounds unless the view
        // clips.
        if (clipsToBounds()) {
            context.beginPath();
            context.addRoundedRect(box, radius);
            context.clip();
        }
        context.translateCTM(-state.bounds.origin.x, -state.bounds.origin.y);
        // A frame that redraws only a small part of the window (a spinner
        // turning) skips the subviews that paint nowhere in it.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // Asked after the shift, so the clip comes back in the same bounds coordinates as the
        // subviews' extents.
        cairo_clip_extents(context.cairo(), &x1, &y1, &x2, &y2);
        const CGRect clip = CGRectMake(x1, y1, x2 - x1, y2 - y1);
        // When the clip takes in the whole bounds, nearly every subview would have to be drawn
        // anyway, so working out the extents is saved.
        const bool cull = !CGRectContainsRect(clip, CGRectOffset(box, state.bounds.origin.x, state.bounds.origin.y));
        for (std::size_t i = 0; i < m_subviews.size(); ++i) {
            if (!subviewHidden.empty() && subviewHidden[i])
                continue;
            const UIView& child = *m_subviews[i];
            if (cull && !child.m_hidden) {
                auto extent = paintedExtentInSuperview(child, child.presentation());
                if (extent && !CGRectIntersectsRect(*extent, clip))
                    continue;
            }
            child.renderInSuperview(context);
        }
        context.restoreGState();
    }

    // Drawn after the subviews, so the border lies on top of them.
    if (l.borderWidth() > 0 && l.borderColor()) {
        context.saveGState();
        context.setStrokeColorWithColor(l.borderColor());
        context.setLineWidth(l.borderWidth());
        context.beginPath();
        // A stroke spreads half its width to each side of its path. Moving the path in by half
        // keeps the border inside the box: width 2 with a radius of 8 strokes a path inset by 1
        // with a radius of 7.
        CGFloat inset = l.borderWidth() / 2;
        context.addRoundedRect(CGRectInset(box, inset, inset), std::max<CGFloat>(0, radius - inset));
        context.strokePath();
        context.restoreGState();
    }

    // Must mirror the choice made at the start, so that each layer or saved state is closed by its
    // own counterpart.
    if (layered)
        context.endTransparencyLayer(state.alpha);
    else
        context.restoreGState();
}

}
