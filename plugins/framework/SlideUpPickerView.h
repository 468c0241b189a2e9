#pragma once

#include "platform/ui/UIView.h"

#include <memory>

namespace daymark {

class UIButton;

// A chooser laid over its host's screen: a dimming mask button and a panel
// (toolbar and wheel) that slides up from just below the visible area and
// back down. Cancel slides it down and removes the view 0.4 s after the
// latest cancel; the host decides when to cancel.
class SlideUpPickerView : public UIView {
public:
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kRemoveDelay = 0.4;

    using UIView::UIView;

    void animationShowPicker();
    void cancel();

    // Makes the mask over the whole view (black, transparent until shown)
    // and the white panel of panelHeight just below the visible area.
    void addMaskAndPanel(CGFloat panelHeight);

    std::shared_ptr<UIButton> maskBtn;
    std::shared_ptr<UIView> pickerVw;

private:
    void slide(CGFloat dy, CGFloat maskAlpha);

    // Up from animationShowPicker until cancel: a second show or cancel
    // does not move the panel out of its place.
    bool m_isUp { false };
};

}
