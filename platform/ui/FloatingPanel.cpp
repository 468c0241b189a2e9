/*
 * Wraps a content controller in a navigation controller, puts it on a dimmed backdrop as large as
 * the window, and leaves the fades to the overlay functions. The backdrop and navigation members
 * are set and cleared together.
 */
#include "platform/ui/FloatingPanel.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/World.h"
#include "platform/ui/ControllerOverlay.h"
#include "platform/ui/UIWindow.h"

namespace daymark {

namespace {

constexpr double kFadeDuration = 0.25;

}

FloatingPanel::FloatingPanel(World&) { }

FloatingPanel& FloatingPanel::sharedInstance() { return World::current().service<FloatingPanel>(); }

CGRect FloatingPanel::panelFrame() const
{
    return m_navigation && m_navigation->isViewLoaded() && m_backdrop ? m_navigation->view()->frame() : CGRectZero;
}

void FloatingPanel::showContentController(std::shared_ptr<UIViewController> controller, UIView& overView, bool animated)
{
    UIWindow* window = overView.window();
    // Checked before the dismissal below, so a refused call leaves a panel already showing in
    // place.
    if (!window || !controller) {
        logLine("FloatingPanel: the view is not on screen");
        return;
    }
    if (isShowing())
        dismissAnimated(false);
    // A null target means window coordinates, which the backdrop shares.
    CGRect area = overView.convertRectToView(overView.bounds(), nullptr);
    auto backdrop = std::make_shared<UIView>(window->bounds());
    backdrop->setBackgroundColor(UIColor::colorWithWhite(0, 0.3));
    auto navigation = UINavigationController::initWithRootViewController(std::move(controller));
    auto panel = navigation->view();
    // With an inset of 10, a 320 by 480 area gives a 300 by 460 panel.
    panel->setFrame(CGRectInset(area, kInset, kInset));
    panel->layer().setCornerRadius(8);
    backdrop->addSubview(panel);
    m_backdrop = backdrop;
    m_navigation = navigation;
    showControllerOverlay(*window, backdrop, backdrop, navigation, animated, kFadeDuration);
}

void FloatingPanel::dismissAnimated(bool animated)
{
    if (!m_backdrop)
        return;
    // Emptied before the fade starts, so a new panel can be shown meanwhile and a second dismissal
    // does nothing.
    auto backdrop = std::move(m_backdrop);
    auto navigation = std::move(m_navigation);
    m_backdrop.reset();
    m_navigation.reset();
    hideControllerOverlay(backdrop, backdrop, navigation, animated, kFadeDuration);
}

}
