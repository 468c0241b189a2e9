/*
 * Shows and hides in mirrored steps around runTransition: the appearance call begins before the
 * fade, and its matching end waits for the completion.
 */
#include "platform/ui/ControllerOverlay.h"

#include "platform/ui/Transition.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace daymark {

void showControllerOverlay(UIWindow& window, const std::shared_ptr<UIView>& backdrop, const std::shared_ptr<UIView>& fading,
    const std::shared_ptr<UIViewController>& controller, bool animated, double duration)
{
    controller->beginAppearanceTransition(true, animated);
    // The fade needs a starting value, set before the backdrop joins the window so that it doesn't
    // appear opaque first.
    if (animated)
        fading->setAlpha(0);
    window.addOverlay(backdrop);
    runTransition(animated, [fading] { fading->setAlpha(1); }, [controller] { controller->endAppearanceTransition(); },
        duration);
}

void hideControllerOverlay(const std::shared_ptr<UIView>& backdrop, const std::shared_ptr<UIView>& fading,
    const std::shared_ptr<UIViewController>& controller, bool animated, double duration)
{
    controller->view()->endEditing(true);
    controller->beginAppearanceTransition(false, animated);
    // The captured pointers keep the views and controller alive until the completion, though the
    // caller may have let go of them.
    runTransition(animated, [fading] { fading->setAlpha(0); },
        [backdrop, controller] {
            backdrop->removeFromSuperview();
            // Removing the backdrop alone would leave this view attached to it.
            controller->view()->removeFromSuperview();
            controller->endAppearanceTransition();
        },
        duration);
}

}
