#pragma once

#include "platform/ui/UINavigationController.h"

#include <memory>

namespace daymark {

class World;

// A panel floating over a view: the content screen with a navigation bar,
// inset from the view's edges over a dimmed backdrop. One per world.
class FloatingPanel {
public:
    static constexpr CGFloat kInset = 10;

    explicit FloatingPanel(World& world);
    static FloatingPanel& sharedInstance();

    // Replaces what the panel shows, if anything.
    void showContentController(std::shared_ptr<UIViewController> controller, UIView& overView, bool animated);
    void dismissAnimated(bool animated);
    bool isShowing() const { return m_backdrop != nullptr; }
    const std::shared_ptr<UINavigationController>& navigationController() const { return m_navigation; }
    CGRect panelFrame() const;

private:
    std::shared_ptr<UIView> m_backdrop;
    std::shared_ptr<UINavigationController> m_navigation;
};

}
