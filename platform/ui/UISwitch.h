#pragma once

#include "platform/ui/UIControl.h"

#include <algorithm>

namespace daymark {

// An on/off control, 79 x 27. A tap flips it and sends ValueChanged;
// setting it by call sends nothing.
class UISwitch : public UIControl {
public:
    explicit UISwitch(const CGRect& frame = CGRectMake(0, 0, 79, 27));

    bool isOn() const { return m_on; }
    void setOn(bool on) { setOn(on, false); }
    void setOn(bool on, bool animated);
    // Where the knob is drawn, 0 (off) to 1 (on); moves over the animation.
    CGFloat knobPosition() const { return m_knob->frame().origin.x / std::max<CGFloat>(1, bounds().size.width - m_knob->frame().size.width); }

    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;
    CGSize sizeThatFits(CGSize) const override { return { 79, 27 }; }

private:
    std::shared_ptr<UIView> m_knob;
    bool m_on { false };
};

}
