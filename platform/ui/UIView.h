#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIResponder.h"
#include "platform/ui/ViewAnimation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class Animator;
class CALayer;
class GraphicsContext;
class UIGestureRecognizer;
class UIWindow;

enum UIViewAutoresizing : unsigned {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
    UIViewAutoresizingFlexibleWidth = 1 << 1,
    UIViewAutoresizingFlexibleRightMargin = 1 << 2,
    UIViewAutoresizingFlexibleTopMargin = 1 << 3,
    UIViewAutoresizingFlexibleHeight = 1 << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class UIViewContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// A rectangle of the screen in a retained tree. A view holds its subviews
// (front-most last) and knows its superview without owning it; adding a
// view elsewhere moves it. Geometry is the platform's: center and bounds
// in the superview's and the view's own coordinates, a transform about
// the center, and frame derived from them.
//
// Drawing: drawRect: paints the view's own content; layoutSubviews places
// subviews and runs before drawing when a view's size changed or layout
// was asked for. Input: touches come from the window after hit testing.
//
// Setting frame, center, bounds, alpha, transform or background colour
// inside an animation block changes the value at once and lets the
// animator show the change over the block's duration.
class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
public:
    explicit UIView(const CGRect& frame = CGRectZero);
    ~UIView() override;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // Geometry.
    CGRect frame() const;
    virtual void setFrame(const CGRect& frame);
    const CGRect& bounds() const { return m_bounds; }
    virtual void setBounds(const CGRect& bounds);
    CGPoint center() const { return m_center; }
    void setCenter(CGPoint center);
    const CGAffineTransform& transform() const { return m_transform; }
    void setTransform(const CGAffineTransform& transform);

    // Appearance.
    CGFloat alpha() const { return m_alpha; }
    void setAlpha(CGFloat alpha);
    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool hidden);
    const std::shared_ptr<UIColor>& backgroundColor() const { return m_backgroundColor; }
    virtual void setBackgroundColor(std::shared_ptr<UIColor> color);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_autoresizesSubviews = autoresizes; }
    UIViewContentMode contentMode() const { return m_contentMode; }
    void setContentMode(UIViewContentMode mode);
    CALayer& layer() const { return *m_layer; }

    // Tags: viewWithTag searches depth first, the view itself included.
    std::int32_t tag() const { return m_tag; }
    void setTag(std::int32_t tag) { m_tag = tag; }
    std::shared_ptr<UIView> viewWithTag(std::int32_t tag);

    // Hierarchy.
    UIView* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return m_subviews; }
    UIWindow* window() const;
    void addSubview(const std::shared_ptr<UIView>& view);
    // Index 0 is the back.
    void insertSubviewAtIndex(const std::shared_ptr<UIView>& view, std::size_t index);
    void insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const UIView* sibling);
    void insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const UIView* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const UIView* view);
    void sendSubviewToBack(const UIView* view);
    bool isDescendantOfView(const UIView* view) const;

    // Drawing and layout.
    virtual void drawRect(const CGRect& rect);
    // Whether drawRect: paints every point of these bounds in opaque
    // colour, so that nothing drawn before the view shows through it.
    // Views that promise it let the drawing skip what they hide.
    virtual bool drawRectHidesBounds(const CGRect& bounds) const
    {
        (void)bounds;
        return false;
    }
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const CGRect& rect);
    virtual void layoutSubviews();
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    // Lays out this view and its subtree where needed.
    void layoutIfNeeded();
    virtual CGSize sizeThatFits(CGSize size) const;
    // Resizes the frame (origin kept) to sizeThatFits.
    virtual void sizeToFit();

    // Coordinates. A null view means the window's coordinates.
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    CGRect convertRectToView(const CGRect& rect, const UIView* view) const;
    CGRect convertRectFromView(const CGRect& rect, const UIView* view) const;

    // Input. Hidden views, views with alpha below 0.01 and views that take
    // no user interaction are skipped with their subtrees; a point outside
    // a view's bounds does not reach its subviews.
    virtual UIView* hitTest(CGPoint point, UIEvent* event);
    virtual bool pointInside(CGPoint point, UIEvent* event) const;
    UIResponder* nextResponder() const override;
    // The mouse wheel over this view: scrolling views move their content
    // and return true; others let the superview try. A notch of the wheel
    // comes as kWheelNotch points.
    static constexpr CGFloat kWheelNotch = 40;
    virtual bool scrollWheel(CGFloat dx, CGFloat dy)
    {
        (void)dx, (void)dy;
        return false;
    }
    // Recognisers see the touches of this view and its subviews first.
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return m_gestureRecognizers; }
    // A controller that manages this view stands between it and its
    // superview in the responder chain.
    void setViewController(UIResponder* controller) { m_viewController = controller; }
    UIResponder* viewController() const { return m_viewController; }

    // First responder, one per window.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;
    // Resigns the first responder inside this view. Returns whether one did.
    bool endEditing(bool force);

    // Animations (the animator of the current world).
    static void beginAnimations(const std::string& animationID, void* context);
    static void commitAnimations();
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(UIViewAnimationCurve curve);
    static void setAnimationBeginsFromCurrentState(bool fromCurrentState);
    // Callbacks are left out once the delegate is gone; without a delegate
    // they always run.
    static void setAnimationDelegate(std::weak_ptr<void> delegate);
    static void setAnimationWillStartSelector(AnimationWillStart selector);
    static void setAnimationDidStopSelector(AnimationDidStop selector);
    static void setAnimationTransition(UIViewAnimationTransition transition, UIView* forView, bool cache);
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    static void animateWithDuration(double duration, std::function<void()> animations);
    static void animateWithDuration(
        double duration, std::function<void()> animations, std::function<void(bool finished)> completion);
    static void animateWithDuration(double duration, double delay, unsigned options, std::function<void()> animations,
        std::function<void(bool finished)> completion);

    // What is on the screen now: the model value, or the animator's value
    // while an animation of it runs.
    ViewPresentation presentation() const;

    // Draws this view into its superview's coordinates (rendering walk).
    void renderInSuperview(GraphicsContext& context) const;
    // Draws this view with its top-left at the origin (layers, snapshots).
    void renderContent(GraphicsContext& context, const ViewPresentation& state) const;
    // Whether drawing the view in this presentation paints every point of
    // its bounds in opaque colour: by its background, its own drawing or a
    // subview that does so over all of them.
    bool hidesBounds(const ViewPresentation& state) const;

protected:
    // Tree events for subclasses.
    virtual void willMoveToSuperview(UIView* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() { }
    virtual void willMoveToWindow(UIWindow* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() { }
    virtual void didAddSubview(UIView* subview) { (void)subview; }
    virtual void willRemoveSubview(UIView* subview) { (void)subview; }
    // The root of a tree learns that something in it must be redrawn.
    virtual void displayInvalidated() { }

private:
    friend class UIWindow;
    friend class Animator;

    void attach(const std::shared_ptr<UIView>& view, std::size_t index);
    void detachFromSuperview();
    void windowChanging(UIWindow* from, UIWindow* to);
    void sizeChanged(CGSize oldSize);
    void autoresize(CGSize oldSize, CGSize newSize);
    void recordChange(AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to);
    CGPoint toSuperview(CGPoint point) const;
    CGPoint fromSuperview(CGPoint point) const;
    const UIView* root() const;

    CGPoint m_center;
    CGRect m_bounds;
    CGAffineTransform m_transform;
    CGFloat m_alpha { 1 };
    bool m_hidden { false };
    bool m_opaque { true };
    bool m_clipsToBounds { false };
    bool m_userInteractionEnabled { true };
    bool m_autoresizesSubviews { true };
    bool m_needsLayout { true };
    unsigned m_autoresizingMask { UIViewAutoresizingNone };
    UIViewContentMode m_contentMode { UIViewContentMode::ScaleToFill };
    std::int32_t m_tag { 0 };
    std::shared_ptr<UIColor> m_backgroundColor;
    std::unique_ptr<CALayer> m_layer;
    UIView* m_superview { nullptr };
    UIResponder* m_viewController { nullptr };
    // Set while the animator holds animations of this view.
    Animator* m_animator { nullptr };
    std::vector<std::shared_ptr<UIView>> m_subviews;
    std::vector<std::shared_ptr<UIGestureRecognizer>> m_gestureRecognizers;
};

}
