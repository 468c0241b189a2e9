#pragma once

#include "platform/ui/UIControl.h"

#include <memory>

namespace daymark {

class CustomSwitch;
class UIImageView;
class UILabel;

// Told of a change the user made; changes made by code are silent.
class CustomSwitchDelegate {
public:
    virtual ~CustomSwitchDelegate() = default;
    virtual void switchValueChanged(CustomSwitch& sender) { (void)sender; }
};

// The skinned on/off switch: 104 x 26 at the origin it is given, the skin's
// on or off image behind "Open" on the left and "Close" on the right. The
// White skin's images carry their own wording, so its labels are hidden.
// A new switch is on. The look follows the skin only when the state is set
// or tapped.
class CustomSwitch : public UIControl {
public:
    static constexpr CGSize size { 104, 26 };

    explicit CustomSwitch(const CGRect& frame = CGRectZero);
    ~CustomSwitch() override;

    bool isOn() const { return _on; }
    // Silent.
    void setOn(bool on);
    void switchTapped(UIControl& sender);

    // Not owned; the owner clears it before it goes.
    CustomSwitchDelegate* delegate() const { return m_delegate; }
    void setDelegate(CustomSwitchDelegate* delegate) { m_delegate = delegate; }

    const std::shared_ptr<UIImageView>& bgImgVw() const { return _bgImgVw; }
    const std::shared_ptr<UILabel>& leftLbl() const { return _leftLbl; }
    const std::shared_ptr<UILabel>& rightLbl() const { return _rightLbl; }

private:
    void updateAppearance();

    CustomSwitchDelegate* m_delegate { nullptr };
    bool _on { true };
    std::shared_ptr<UIImageView> _bgImgVw;
    std::shared_ptr<UILabel> _leftLbl;
    std::shared_ptr<UILabel> _rightLbl;
};

}
