/*
 * A button that flips its own selected state on each tap and then tells its delegate, with its
 * size held fixed by both constructors and setFrame.
 */
#include "shell/UICheckBox.h"

#include "platform/graphics/UIImage.h"

namespace daymark {

UICheckBox::UICheckBox(CGPoint position)
    : UIButton(CGRect { position, size })
{
    setImage(UIImage::imageNamed("checkbox_unselected.png"), UIControlStateNormal);
    setImage(UIImage::imageNamed("checkbox_selected.png"), UIControlStateSelected);
    addTarget(
        this, [this](UIControl& sender) { touchUpInside(sender); }, UIControlEventTouchUpInside);
    setUserInteractionEnabled(true);
}

UICheckBox::UICheckBox(const CGRect& frame)
    : UICheckBox(frame.origin)
{
}

UICheckBox::~UICheckBox()
{
    m_checkboxDelegate = nullptr;
}

void UICheckBox::setFrame(const CGRect& frame)
{
    // A frame of (10, 20, 100, 100) becomes (10, 20, 25, 23).
    UIButton::setFrame(CGRect { frame.origin, size });
}

void UICheckBox::setCheckBoxPosition(CGPoint position)
{
    UIButton::setFrame(CGRect { position, frame().size });
}

void UICheckBox::touchUpInside(UIControl&)
{
    // Flipped before the delegate is called, so isChecked() already gives the new state there.
    setSelected(!isSelected());
    if (m_checkboxDelegate)
        m_checkboxDelegate->checkboxWasSelected(*this);
}

}
