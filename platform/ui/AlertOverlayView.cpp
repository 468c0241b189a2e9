/*
 * Runs a modal panel of buttons from its wait for a turn, through the tap, to its removal.
 * showInWindow either puts the panel in a dimmed backdrop that becomes the window's modal view, or
 * queues a retry on the window when something modal is already there. A tap releases the window,
 * tells of the click and then takes the same way out as a dismissal from code, through
 * dismissOnMain. Once the panel is off the screen, the window's queue goes to
 * performWhenNoneShown, which runs the entries or puts them back. m_shown and m_waiting hold the
 * stage the panel is in.
 */
#include "platform/ui/AlertOverlayView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Transition.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIWindow.h"

#include <utility>

namespace daymark {

namespace {

constexpr double kOverlayDuration = 0.2;
constexpr CGFloat kBackdropAlpha = 0.4;

}

AlertOverlayView::AlertOverlayView(const CGRect& frame)
    : UIView(frame)
    , m_background(std::make_shared<UIView>(CGRectMake(0, 0, frame.size.width, frame.size.height)))
{
    setOpaque(false);
    m_background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    m_background->setUserInteractionEnabled(false);
    addSubview(m_background);
}

AlertOverlayView::~AlertOverlayView() = default;

int AlertOverlayView::addButtonWithTitle(const std::string& title)
{
    m_titles.push_back(title);
    // The buttons are made anew from the titles, so pointers taken from buttons() earlier no
    // longer belong to the panel.
    rebuildButtons();
    return numberOfButtons() - 1;
}

int AlertOverlayView::firstOtherButtonIndex() const
{
    // With cancel at 0 and destructive at 1, a third title gives 2; with just those two the result
    // is -1.
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != m_cancelIndex && i != m_destructiveIndex)
            return i;
    }
    return -1;
}

std::string AlertOverlayView::buttonTitleAtIndex(int index) const
{
    return index >= 0 && index < numberOfButtons() ? m_titles[index] : std::string();
}

void AlertOverlayView::setCancelButtonIndex(int index)
{
    // An index that has no title yet is stored as -1, so a button must be added before it is named
    // as cancel.
    m_cancelIndex = index >= 0 && index < numberOfButtons() ? index : -1;
    rebuildButtons();
}

void AlertOverlayView::rebuildButtons()
{
    for (auto& button : m_buttons)
        button->removeFromSuperview();
    m_buttons.clear();
    // The panel owns its buttons, so an action that held the panel strongly would form a cycle and
    // keep both alive. In a constructor weak_from_this() is still empty, and buttons made there
    // would not reach tapped().
    std::weak_ptr<UIView> weak = weak_from_this();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setTitle(m_titles[i], UIControlStateNormal);
        button->setTag(i + 1);
        button->addTarget(this, [weak, i](UIControl&) {
            if (auto self = std::static_pointer_cast<AlertOverlayView>(weak.lock()))
                self->tapped(i);
        }, UIControlEventTouchUpInside);
        styleButton(*button, i);
        addSubview(button);
        m_buttons.push_back(std::move(button));
    }
    setNeedsLayout();
}

void AlertOverlayView::showInWindow(UIWindow& window, bool animated)
{
    performOnMainThread([&window, animated, self = std::static_pointer_cast<AlertOverlayView>(shared_from_this())] {
        if (self->m_shown || self->m_waiting)
            return;
        // One alert at a time: this one waits until the one shown (or the
        // dialog open) has been answered.
        if (window.modalView()) {
            self->m_waiting = true;
            window.waitingForAlerts().push_back([&window, self, animated] {
                // Dismissed while it waited: it never shows.
                if (!std::exchange(self->m_waiting, false))
                    return;
                if (UIWindow::keyWindow() == &window)
                    self->showInWindow(window, animated);
            });
            return;
        }
        self->m_shown = true;
        window.endEditing(true);
        auto backdrop = std::make_shared<UIView>(window.bounds());
        self->m_backdrop = backdrop;
        backdrop->setBackgroundColor(UIColor::colorWithWhite(0, kBackdropAlpha));
        backdrop->addSubview(self);
        // Layout is settled outside the transition's block, so that the transition starts from a
        // panel already laid out.
        self->layoutIfNeeded();
        CGRect bounds = window.bounds();
        if (animated)
            backdrop->setAlpha(0);
        self->placeForShowing(!animated, bounds);
        window.addOverlay(backdrop);
        // The backdrop must be in the window by now: releaseWindow finds the window through the
        // backdrop's superview.
        window.beginModal(backdrop);
        runTransition(animated, [self, backdrop, bounds] {
            backdrop->setAlpha(1);
            self->placeForShowing(true, bounds);
        }, nullptr, kOverlayDuration);
    }, true);
}

void AlertOverlayView::tapped(int index)
{
    // dismissOnMain clears m_shown before the panel starts to leave, so a second tap on the way
    // out is ignored.
    if (!m_shown)
        return;
    // Kept alive through the delegate's call, which may let go of the last owner.
    auto self = shared_from_this();
    // Answered: what the answer shows next (its progress, the next
    // question) comes at once.
    releaseWindow();
    clicked(index);
    // If clicked() has already dismissed the panel, m_shown is false and this does nothing, so
    // didDismiss is told once.
    dismissOnMain(index, true);
}

void AlertOverlayView::dismissWithClickedButtonIndex(int index, bool animated)
{
    performOnMainThread([self = std::static_pointer_cast<AlertOverlayView>(shared_from_this()), index, animated] {
        self->dismissOnMain(index, animated);
    }, true);
}

void AlertOverlayView::dismissOnMain(int index, bool animated)
{
    if (m_waiting) {
        // The closure left in the window's queue sees the cleared flag and returns. Nothing is on
        // the screen, so didDismiss follows without a transition.
        m_waiting = false;
        auto self = shared_from_this();
        didDismiss(index);
        return;
    }
    if (!m_shown)
        return;
    m_shown = false;
    releaseWindow();
    auto self = std::static_pointer_cast<AlertOverlayView>(shared_from_this());
    // Held strongly from here, so the backdrop lasts until the transition's end even if the window
    // lets go of it.
    auto backdrop = m_backdrop.lock();
    m_backdrop.reset();
    CGRect bounds = backdrop ? backdrop->bounds() : CGRectZero;
    runTransition(animated, [self, backdrop, bounds] {
        if (backdrop)
            backdrop->setAlpha(0);
        self->placeForShowing(false, bounds);
    }, [self, backdrop, index] {
        // Read before the backdrop is removed, because removal cuts the link to the window.
        auto* window = backdrop ? dynamic_cast<UIWindow*>(backdrop->superview()) : nullptr;
        self->removeFromSuperview();
        if (backdrop)
            backdrop->removeFromSuperview();
        self->didDismiss(index);
        // What waited asks again on a later turn, after whatever this
        // dismissal set going has had its turn to show.
        if (window) {
            // The whole queue is taken and each entry asks again. With two alerts waiting for the
            // key window, the first shows itself, and the second finds it there on its own turn
            // and goes back into the queue.
            for (auto& then : std::exchange(window->waitingForAlerts(), {}))
                performWhenNoneShown(std::move(then));
        }
    }, kOverlayDuration);
}

void AlertOverlayView::releaseWindow()
{
    auto backdrop = m_backdrop.lock();
    if (auto* window = backdrop ? dynamic_cast<UIWindow*>(backdrop->superview()) : nullptr)
        window->endModal(*backdrop);
}

bool AlertOverlayView::anyShownIn(const UIWindow& window)
{
    if (window.modalView())
        return true;
    // While clicked() runs after a tap, the window is released but the panel still has m_shown
    // set, so this walk can find it when modalView() is empty. Panels sit exactly two levels down:
    // window, backdrop, panel.
    for (const auto& backdrop : window.subviews()) {
        for (const auto& view : backdrop->subviews()) {
            const auto* overlay = dynamic_cast<const AlertOverlayView*>(view.get());
            if (overlay && overlay->isVisible())
                return true;
        }
    }
    return false;
}

void AlertOverlayView::performWhenNoneShown(std::function<void()> then)
{
    dispatchMainAsync([then = std::move(then)]() mutable {
        UIWindow* window = UIWindow::keyWindow();
        // The callback itself is queued, and it comes through this check again when a dismissal
        // passes it on. Without a key window it runs now.
        if (window && anyShownIn(*window))
            window->waitingForAlerts().push_back(std::move(then));
        else
            then();
    });
}

}
