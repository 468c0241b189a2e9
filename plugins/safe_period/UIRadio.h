#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIImageView;
class UIRadio;

class UIRadioDelegate {
public:
    virtual ~UIRadioDelegate() = default;
    virtual void radioWasSelected(UIRadio& radio) = 0;
};

// A radio button standing for a key (here an image name). Its own
// touch-up-inside selects it and tells the delegate.
class UIRadio : public UIButton {
public:
    static constexpr const char* kSelectedImage = "sp_radio_checked.png";
    static constexpr const char* kUnselectedImage = "sp_radio_unchecked.png";

    explicit UIRadio(const CGRect& frame = CGRectZero);

    std::string key;
    // Not owned; the owner clears it before it goes.
    UIRadioDelegate* radioDelegate { nullptr };

    void radioTapped(UIControl& sender);
};

// One option of a chooser: the option's image on a button above its radio.
class IconRadioView : public UIView {
public:
    static constexpr CGSize kSize { 50, 64 };

    IconRadioView();

    const std::shared_ptr<UIButton>& imageView() const { return m_imageView; }
    const std::shared_ptr<UIRadio>& radioView() const { return m_radioView; }

private:
    std::shared_ptr<UIButton> m_imageView;
    std::shared_ptr<UIRadio> m_radioView;
};

// A panel of options of which at most one radio is selected: selecting one
// unselects the others.
class UIRadioGroup : public UIView, public UIRadioDelegate {
public:
    static constexpr CGSize kSize { 280, 94 };

    UIRadioGroup();
    ~UIRadioGroup() override;

    const std::shared_ptr<UIImageView>& backgroundImageView() const { return m_backgroundImageView; }
    const std::shared_ptr<IconRadioView>& selectedIconRadio() const { return m_selectedIconRadio; }

    // Replaces the options inside the group by these, in order.
    void layoutIconRadios(const std::vector<std::shared_ptr<IconRadioView>>& options);
    void radioWasSelected(UIRadio& radio) override;
    // Selects the first option of that key; none matching selects nothing.
    void selectRadioWithIdentify(const std::string& key);
    std::vector<std::shared_ptr<IconRadioView>> iconRadios() const;

private:
    std::shared_ptr<UIImageView> m_backgroundImageView;
    std::shared_ptr<IconRadioView> m_selectedIconRadio;
};

}
