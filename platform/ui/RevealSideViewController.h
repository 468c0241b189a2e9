#pragma once

#include "platform/ui/UIViewController.h"

#include <memory>

namespace daymark {

enum class RevealSide { None, Left, Right };

class RevealSideViewController;

// Events of the side menu; all optional.
class RevealSideViewControllerDelegate {
public:
    virtual ~RevealSideViewControllerDelegate() = default;
    virtual void willOpenSide(RevealSideViewController&, RevealSide) { }
    // The centre moved under a finger; visibleWidth of it is still on screen.
    virtual void didPanCentre(RevealSideViewController&, CGFloat visibleWidth) { (void)visibleWidth; }
    virtual void willClose(RevealSideViewController&) { }
    virtual void didClose(RevealSideViewController&) { }
};

// The side-menu container: a centre screen that slides aside to show a
// side screen behind it, leaving `offset` points of the centre visible.
// A horizontal drag on the centre opens the side (once one is loaded) or
// closes it; while the side is open, a tap on the centre closes it.
class RevealSideViewController : public UIViewController {
public:
    explicit RevealSideViewController(std::shared_ptr<UIViewController> centre);
    ~RevealSideViewController() override;

    const std::shared_ptr<UIViewController>& rootViewController() const { return m_centre; }
    void setDelegate(RevealSideViewControllerDelegate* delegate) { m_delegate = delegate; }

    // Opens a side with the given screen, animated or not.
    void pushViewController(std::shared_ptr<UIViewController> controller, RevealSide onDirection, CGFloat withOffset, bool animated);
    // Puts a screen behind a side without opening it, so that a drag can.
    void preloadViewController(std::shared_ptr<UIViewController> controller, RevealSide forSide, CGFloat withOffset);
    // Closes to the centre.
    void popViewControllerAnimated(bool animated);
    RevealSide sideDirectionOpened() const { return m_opened; }
    const std::shared_ptr<UIViewController>& sideViewController() const { return m_side; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    class ContainerView;
    friend class ContainerView;

    void placeSide(std::shared_ptr<UIViewController> controller, RevealSide side, CGFloat offset);
    CGFloat openX() const;
    void settle(bool open, bool animated);
    void panBegan(CGPoint point);
    void panMoved(CGPoint point);
    void panEnded(CGPoint point);

    std::shared_ptr<UIViewController> m_centre;
    std::shared_ptr<UIViewController> m_side;
    RevealSideViewControllerDelegate* m_delegate { nullptr };
    RevealSide m_sideKind { RevealSide::None };
    RevealSide m_opened { RevealSide::None };
    CGFloat m_offset { 0 };
    // Pan state.
    bool m_panning { false };
    bool m_moved { false };
    CGFloat m_panStartX { 0 };
    CGFloat m_centreStartX { 0 };
};

}
