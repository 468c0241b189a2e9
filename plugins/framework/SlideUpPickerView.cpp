/*
 * Builds a dimming mask and a bottom panel, and animates the two together. addMaskAndPanel has to
 * run before the first show or cancel, because both parts are used without a null check. After
 * that m_isUp decides whether a show or cancel moves the panel.
 */
#include "plugins/framework/SlideUpPickerView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIButton.h"

namespace daymark {

void SlideUpPickerView::addMaskAndPanel(CGFloat panelHeight)
{
    const CGRect area = bounds();
    maskBtn = std::make_shared<UIButton>(CGRectMake(0, 0, area.size.width, area.size.height));
    maskBtn->setBackgroundColor(UIColor::blackColor());
    maskBtn->setAlpha(0);
    addSubview(maskBtn);

    // The panel's top starts at the view's bottom edge: with a view 460 high and a panel 260 high,
    // showing moves y from 460 to 200.
    pickerVw = std::make_shared<UIView>(CGRectMake(0, area.size.height, area.size.width, panelHeight));
    pickerVw->setBackgroundColor(UIColor::whiteColor());
    addSubview(pickerVw);
}

void SlideUpPickerView::slide(CGFloat dy, CGFloat maskAlpha)
{
    // The block shares ownership of both parts, not of the view.
    auto mask = maskBtn;
    auto panel = pickerVw;
    UIView::animateWithDuration(kSlideDuration, [mask, panel, dy, maskAlpha] {
        mask->setAlpha(maskAlpha);
        CGRect frame = panel->frame();
        frame.origin.y += dy;
        panel->setFrame(frame);
    });
}

void SlideUpPickerView::animationShowPicker()
{
    if (m_isUp)
        return;
    m_isUp = true;
    slide(-pickerVw->frame().size.height, 0.5);
}

void SlideUpPickerView::cancel()
{
    if (m_isUp) {
        m_isUp = false;
        slide(pickerVw->frame().size.height, 0);
    }
    // One removal, 0.4 s after the latest cancel.
    cancelPreviousPerformRequests(this);
    // The weak pointer keeps a pending removal from prolonging the view's life; 0.4 s outlasts the
    // 0.3 s slide.
    std::weak_ptr<UIView> weak = weak_from_this();
    performAfterDelay(
        this,
        [weak] {
            if (auto self = weak.lock())
                self->removeFromSuperview();
        },
        kRemoveDelay);
}

}
