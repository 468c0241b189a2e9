/*
 * Draws a two-state switch as a skin image with two words over it and flips it when tapped.
 * Setting the state from code and tapping both store the flag first and then run the same redraw,
 * which derives the image, the colours and the hidden word from the flag and the current skin.
 * Only the tap goes on to tell the delegate.
 */
#include "shell/CustomSwitch.h"

#include "platform/foundation/Localization.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinControlParts.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"

namespace daymark {

CustomSwitch::CustomSwitch(const CGRect& frame)
    : UIControl(CGRect { frame.origin, size })
{
    _bgImgVw = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
    addSubview(_bgImgVw);
    _leftLbl = makeSkinControlLabel(CGRectMake(0, 0, 52, 26), NSLocalizedString("Open", ""), 16);
    _rightLbl = makeSkinControlLabel(CGRectMake(52, 0, 52, 26), NSLocalizedString("Close", ""), 16);
    addSubview(_leftLbl);
    addSubview(_rightLbl);
    addTarget(
        this, [this](UIControl& sender) { switchTapped(sender); }, UIControlEventTouchUpInside);
    // Comes last because the redraw uses the image view and both labels, which must exist by then.
    setOn(true);
}

CustomSwitch::~CustomSwitch()
{
    m_delegate = nullptr;
}

void CustomSwitch::setOn(bool on)
{
    _on = on;
    updateAppearance();
}

void CustomSwitch::switchTapped(UIControl&)
{
    // Flipped before the delegate is called, so isOn() already gives the new state there.
    _on = !_on;
    updateAppearance();
    if (m_delegate)
        m_delegate->switchValueChanged(*this);
}

void CustomSwitch::updateAppearance()
{
    _bgImgVw->setImage(_on ? SkinManager::switchOnImage() : SkinManager::switchOffImage());
    // Only the state's own word shows, on the side away from the knob: "开"
    // white on the deep pill, "关" in the skin's colour on the white one.
    _leftLbl->setTextColor(UIColor::whiteColor());
    _rightLbl->setTextColor(readableTextColor(SkinManager::customSwitchOnTextColor()));
    bool hidden = SkinManager::skinIndex() == SkinManager::White;
    _leftLbl->setHidden(hidden || !_on);
    _rightLbl->setHidden(hidden || _on);
}

}
