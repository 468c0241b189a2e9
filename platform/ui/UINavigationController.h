#pragma once

#include "platform/ui/UIViewController.h"

#include <memory>
#include <vector>

namespace daymark {

class UINavigationBar;

// A stack of screens, bottom first, with the top one's view shown under
// an optional bar. Pushing slides the new screen in from the right, popping
// slides the top one out; screens removed from the stack are let go when
// the slide ends. Appearance calls go to the screens that leave and come,
// and the container's own appearance is forwarded to its top screen.
class UINavigationController : public UIViewController {
public:
    explicit UINavigationController(std::shared_ptr<UIViewController> rootViewController = nullptr);
    ~UINavigationController() override;

    static std::shared_ptr<UINavigationController> initWithRootViewController(
        std::shared_ptr<UIViewController> rootViewController);

    void pushViewController(std::shared_ptr<UIViewController> controller, bool animated);
    // Returns the screen taken off, or nullptr when only the root is left.
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
    // Pops the screens above controller; nothing when it is not in the stack.
    std::vector<std::shared_ptr<UIViewController>> popToViewController(const UIViewController* controller, bool animated);

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return m_stack; }
    // Replaces the stack; the new top appears when it differs from the old.
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);
    std::shared_ptr<UIViewController> topViewController() const;
    // The modal screen over the stack, else its top.
    std::shared_ptr<UIViewController> visibleViewController() const;

    UINavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated);
    // Refreshes the bar from the top screen's navigation item.
    void updateNavigationBar();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    CGRect contentFrame() const;
    // Moves from the shown top to the new top; leaving screens already
    // off the stack are kept alive until the slide ends.
    void transition(std::shared_ptr<UIViewController> from, std::shared_ptr<UIViewController> to, bool animated, bool forward);
    void adopt(const std::shared_ptr<UIViewController>& controller);

    std::vector<std::shared_ptr<UIViewController>> m_stack;
    std::shared_ptr<UINavigationBar> m_bar;
    std::shared_ptr<UIView> m_content;
    bool m_barHidden { false };
};

}
