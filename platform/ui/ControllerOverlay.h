#pragma once

#include <memory>

namespace daymark {

class UIView;
class UIViewController;
class UIWindow;

// A controller's view shown over the window in a backdrop (the popover,
// the floating panel): the appearance calls frame a fade of `fading`.
// Showing adds the backdrop as a window overlay; hiding removes it when
// the fade ends.
void showControllerOverlay(UIWindow& window, const std::shared_ptr<UIView>& backdrop, const std::shared_ptr<UIView>& fading,
    const std::shared_ptr<UIViewController>& controller, bool animated, double duration);
void hideControllerOverlay(const std::shared_ptr<UIView>& backdrop, const std::shared_ptr<UIView>& fading,
    const std::shared_ptr<UIViewController>& controller, bool animated, double duration);

}
