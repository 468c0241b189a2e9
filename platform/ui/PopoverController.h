#pragma once

#include "platform/ui/UIViewController.h"

#include <memory>

namespace daymark {

class PopoverController;

enum PopoverArrowDirection : unsigned {
    PopoverArrowDirectionUp = 1 << 0,
    PopoverArrowDirectionDown = 1 << 1,
    PopoverArrowDirectionAny = 0xf,
};

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    // Asked when a touch outside would close the popover.
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    // Told after a touch outside closed it (not after dismissal by call).
    virtual void popoverControllerDidDismissPopover(PopoverController&) { }
};

// A content screen shown in a bubble whose arrow points at a rectangle of
// a view. A touch outside the bubble closes it when the delegate agrees.
class PopoverController {
public:
    static constexpr CGFloat kArrowHeight = 12;

    explicit PopoverController(std::shared_ptr<UIViewController> contentViewController);
    ~PopoverController();
    PopoverController(const PopoverController&) = delete;
    PopoverController& operator=(const PopoverController&) = delete;

    const std::shared_ptr<UIViewController>& contentViewController() const { return m_content; }
    CGSize popoverContentSize() const { return m_contentSize; }
    void setPopoverContentSize(CGSize size) { m_contentSize = size; }
    void setDelegate(PopoverControllerDelegate* delegate) { m_delegate = delegate; }
    bool isPopoverVisible() const { return m_backdrop != nullptr; }

    void presentPopoverFromRect(const CGRect& rect, UIView& inView, unsigned permittedArrowDirections, bool animated);
    void dismissPopoverAnimated(bool animated);

    // Where the bubble went (window coordinates) and where its arrow points.
    CGRect bubbleFrame() const;
    CGPoint arrowTip() const { return m_arrowTip; }

private:
    class Backdrop;

    void touchedOutside();

    std::shared_ptr<UIViewController> m_content;
    std::shared_ptr<UIView> m_backdrop;
    std::shared_ptr<UIView> m_bubble;
    PopoverControllerDelegate* m_delegate { nullptr };
    CGSize m_contentSize { 320, 216 };
    CGPoint m_arrowTip;
};

}
