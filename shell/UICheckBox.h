#pragma once

#include "platform/ui/UIButton.h"

#include <memory>

namespace daymark {

class UICheckBox;
class UIImage;

class UICheckBoxDelegate {
public:
    virtual ~UICheckBoxDelegate() = default;
    virtual void checkboxWasSelected(UICheckBox& sender) = 0;
};

// The plain check box: always 25 x 23 whatever frame it is given, the
// package's "checkbox_unselected.png" and "checkbox_selected.png"; its
// checked state is the button's selected state. Setting it is silent.
class UICheckBox : public UIButton {
public:
    static constexpr CGSize size { 25, 23 };

    explicit UICheckBox(CGPoint position = CGPointZero);
    explicit UICheckBox(const CGRect& frame);
    ~UICheckBox() override;

    // Keeps the origin only.
    void setFrame(const CGRect& frame) override;
    void setCheckBoxPosition(CGPoint position);

    bool isChecked() const { return isSelected(); }
    void setChecked(bool checked) { setSelected(checked); }
    void setCheckedImage(std::shared_ptr<const UIImage> image) { setImage(std::move(image), UIControlStateSelected); }
    void setUnCheckedImage(std::shared_ptr<const UIImage> image) { setImage(std::move(image), UIControlStateNormal); }
    void touchUpInside(UIControl& sender);

    UICheckBoxDelegate* checkboxDelegate() const { return m_checkboxDelegate; }
    void setCheckboxDelegate(UICheckBoxDelegate* delegate) { m_checkboxDelegate = delegate; }

private:
    UICheckBoxDelegate* m_checkboxDelegate { nullptr };
};

}
