/*
 * Shows a content controller's view in a bubble next to a rectangle, and closes it on a touch
 * outside. Presenting works in window coordinates: it picks a side, keeps the bubble within the
 * screen's width, and nests content in bubble in backdrop before handing them to the overlay
 * functions. The backdrop fills the window and reports touches back to the controller through a
 * plain pointer, which is cleared before the controller lets the backdrop go. A held backdrop is
 * what marks the popover as shown.
 */
#include "platform/ui/PopoverController.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ControllerOverlay.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr CGFloat kScreenMargin = 5;
constexpr CGFloat kBorder = 6;
constexpr double kPopoverFadeDuration = 0.2;

// The bubble's frame and arrow, drawn behind the content.
class Bubble : public UIView {
public:
    // arrowX is measured from the bubble's own left edge, not the window's.
    Bubble(const CGRect& frame, CGFloat arrowX, bool arrowUp)
        : UIView(frame)
        , m_arrowX(arrowX)
        , m_arrowUp(arrowUp)
    {
        setOpaque(false);
    }

    void drawRect(const CGRect&) override
    {
        GraphicsContext* context = UIGraphicsGetCurrentContext();
        if (!context)
            return;
        CGRect b = bounds();
        CGFloat a = PopoverController::kArrowHeight;
        // The body leaves a strip of kArrowHeight free on the arrow's side. With the arrow up, the
        // triangle has its base at y = 12, 24 wide, and its tip at y = 0.
        CGRect body = m_arrowUp ? CGRectMake(0, a, b.size.width, b.size.height - a) : CGRectMake(0, 0, b.size.width, b.size.height - a);
        context->setRGBFillColor(0.1, 0.12, 0.18, 0.95);
        context->addRoundedRect(body, 8);
        context->fillPath();
        context->beginPath();
        CGFloat y = m_arrowUp ? a : b.size.height - a;
        context->moveToPoint(m_arrowX - a, y);
        context->addLineToPoint(m_arrowX, m_arrowUp ? 0 : b.size.height);
        context->addLineToPoint(m_arrowX + a, y);
        context->closePath();
        context->fillPath();
    }

private:
    CGFloat m_arrowX { 0 };
    bool m_arrowUp { true };
};

}

// Covers the window without dimming it; a touch that reaches it missed the
// bubble.
class PopoverController::Backdrop : public UIView {
public:
    Backdrop(PopoverController& owner, const CGRect& frame)
        : UIView(frame)
        , m_owner(&owner)
    {
        setOpaque(false);
    }
    // The backdrop can outlive the controller's hold on it, for instance while it fades; after
    // this call, touches on it do nothing.
    void forget() { m_owner = nullptr; }
    void touchesEnded(const UITouchSet&, UIEvent*) override
    {
        if (m_owner)
            m_owner->touchedOutside();
    }

private:
    PopoverController* m_owner { nullptr };
};

PopoverController::PopoverController(std::shared_ptr<UIViewController> contentViewController)
    : m_content(std::move(contentViewController))
{
}

PopoverController::~PopoverController()
{
    if (m_backdrop) {
        // The cast holds because presentPopoverFromRect alone fills m_backdrop, with a Backdrop.
        static_cast<Backdrop&>(*m_backdrop).forget();
        m_backdrop->removeFromSuperview();
    }
}

CGRect PopoverController::bubbleFrame() const { return m_bubble ? m_bubble->frame() : CGRectZero; }

void PopoverController::presentPopoverFromRect(const CGRect& rect, UIView& inView, unsigned permittedArrowDirections, bool animated)
{
    UIWindow* window = inView.window();
    // While a popover is up, a second call changes nothing: it neither moves the bubble nor swaps
    // its content.
    if (!window || !m_content || m_backdrop) {
        if (!window)
            logLine("PopoverController: the view is not on screen");
        return;
    }
    CGRect target = inView.convertRectToView(rect, nullptr);
    CGRect screen = window->bounds();
    // The default 320 by 216 content gives a bubble of 332 by 240. On a screen 480 high with both
    // directions allowed, a target ending at 200 has it below (440 fits), one ending at 300 above
    // (540 doesn't).
    CGFloat width = m_contentSize.width + 2 * kBorder, height = m_contentSize.height + 2 * kBorder + kArrowHeight;
    // Below the rectangle when allowed and it fits, else above it.
    bool up = (permittedArrowDirections & PopoverArrowDirectionUp)
        && (CGRectGetMaxY(target) + height <= screen.size.height || !(permittedArrowDirections & PopoverArrowDirectionDown));
    m_arrowTip = { CGRectGetMidX(target), up ? CGRectGetMaxY(target) : CGRectGetMinY(target) };
    // On a screen 1024 wide, a 332 wide bubble for a tip at 1000 moves from 834 to 687, and its
    // arrow sits at 313 to stay on the target. The inner max keeps the upper bound from falling
    // below the lower, which std::clamp doesn't allow, when the bubble is wider than the screen.
    CGFloat x = std::clamp(m_arrowTip.x - width / 2, kScreenMargin, std::max(kScreenMargin, screen.size.width - width - kScreenMargin));
    CGFloat y = up ? m_arrowTip.y : m_arrowTip.y - height;
    auto backdrop = std::make_shared<Backdrop>(*this, screen);
    auto bubble = std::make_shared<Bubble>(CGRectMake(x, y, width, height), m_arrowTip.x - x, up);
    auto contentView = m_content->view();
    contentView->setFrame(CGRectMake(kBorder, kBorder + (up ? kArrowHeight : 0), m_contentSize.width, m_contentSize.height));
    bubble->addSubview(contentView);
    backdrop->addSubview(bubble);
    m_backdrop = backdrop;
    m_bubble = bubble;
    showControllerOverlay(*window, backdrop, bubble, m_content, animated, kPopoverFadeDuration);
}

void PopoverController::dismissPopoverAnimated(bool animated)
{
    if (!m_backdrop)
        return;
    // The members are emptied before the hiding starts, so isPopoverVisible is already false
    // during the fade and a new popover can be presented. The locals keep both views alive for the
    // call.
    auto backdrop = std::move(m_backdrop);
    auto bubble = std::move(m_bubble);
    m_backdrop.reset();
    m_bubble.reset();
    static_cast<Backdrop&>(*backdrop).forget();
    hideControllerOverlay(backdrop, bubble, m_content, animated, kPopoverFadeDuration);
}

void PopoverController::touchedOutside()
{
    // Without a delegate the touch simply closes the popover. The delegate is a plain pointer, so
    // it must outlive the controller or be set to null first.
    if (m_delegate && !m_delegate->popoverControllerShouldDismissPopover(*this))
        return;
    dismissPopoverAnimated(true);
    if (m_delegate)
        m_delegate->popoverControllerDidDismissPopover(*this);
}

}
