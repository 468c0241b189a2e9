#pragma once

#include "platform/ui/UIButton.h"

#include <memory>
#include <vector>

namespace daymark {

class CustomCheckbox;
class UIImage;

class CustomCheckboxDelegate {
public:
    virtual ~CustomCheckboxDelegate() = default;
    virtual void checkboxValueChanged(CustomCheckbox& sender) { (void)sender; }
};

// A check box drawn with two images the screen gives (checked, unchecked).
// With disabledIfChecked it is one option of a group of which one must stay
// chosen: a tap on it while checked is ignored. setInitChecked is silent;
// setChecked tells the delegate even when the state does not change.
class CustomCheckbox : public UIButton {
public:
    // As made from an interface resource: no images until the screen sets them.
    explicit CustomCheckbox(const CGRect& frame = CGRectZero);
    // images: the checked image, then the unchecked one.
    CustomCheckbox(const CGRect& frame, const std::vector<std::shared_ptr<UIImage>>& images);
    ~CustomCheckbox() override;

    bool checked() const { return _checked; }
    void setInitChecked(bool checked);
    void setChecked(bool checked);
    void checkboxTapped(UIControl& sender);
    void updateUI();

    const std::shared_ptr<UIImage>& onImg() const { return _onImg; }
    void setOnImg(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIImage>& offImg() const { return _offImg; }
    void setOffImg(std::shared_ptr<UIImage> image);
    bool disabledIfChecked() const { return m_disabledIfChecked; }
    void setDisabledIfChecked(bool disabled) { m_disabledIfChecked = disabled; }

    CustomCheckboxDelegate* delegate() const { return m_delegate; }
    void setDelegate(CustomCheckboxDelegate* delegate) { m_delegate = delegate; }

private:
    bool _checked { false };
    CustomCheckboxDelegate* m_delegate { nullptr };
    bool m_disabledIfChecked { false };
    std::shared_ptr<UIImage> _onImg;
    std::shared_ptr<UIImage> _offImg;
};

}
