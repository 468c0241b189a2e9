/*
 * Keeps a checked flag and shows the image that matches it. A tap goes through checkboxTapped to
 * setChecked, which stores the state, refreshes the image and then tells the delegate.
 */
#include "shell/CustomCheckbox.h"

#include "platform/graphics/UIImage.h"

namespace daymark {

CustomCheckbox::CustomCheckbox(const CGRect& frame)
    : UIButton(frame)
{
    addTarget(
        this, [this](UIControl& sender) { checkboxTapped(sender); }, UIControlEventTouchUpInside);
}

CustomCheckbox::CustomCheckbox(const CGRect& frame, const std::vector<std::shared_ptr<UIImage>>& images)
    : CustomCheckbox(frame)
{
    // A short list leaves the missing image null, and entries after the second are ignored.
    if (!images.empty())
        _onImg = images[0];
    if (images.size() > 1)
        _offImg = images[1];
    updateUI();
}

CustomCheckbox::~CustomCheckbox()
{
    m_delegate = nullptr;
}

void CustomCheckbox::setInitChecked(bool checked)
{
    _checked = checked;
    updateUI();
}

void CustomCheckbox::setChecked(bool checked)
{
    setInitChecked(checked);
    if (m_delegate)
        m_delegate->checkboxValueChanged(*this);
}

void CustomCheckbox::checkboxTapped(UIControl&)
{
    // This holds back taps only; code can still uncheck the box through setChecked or
    // setInitChecked.
    if (m_disabledIfChecked && _checked)
        return;
    setChecked(!_checked);
}

void CustomCheckbox::updateUI()
{
    setImage(_checked ? _onImg : _offImg, UIControlStateNormal);
}

void CustomCheckbox::setOnImg(std::shared_ptr<UIImage> image)
{
    _onImg = std::move(image);
    updateUI();
}

void CustomCheckbox::setOffImg(std::shared_ptr<UIImage> image)
{
    _offImg = std::move(image);
    updateUI();
}

}
