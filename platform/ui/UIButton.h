#pragma once

#include "platform/ui/UIControl.h"

#include <map>
#include <memory>
#include <string>

namespace daymark {

class UIImage;
class UIImageView;
class UILabel;

enum class UIButtonType { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

// A control with a title, an image and a background image per state
// (normal, highlighted, selected, disabled). A state without its own value
// shows the selected one when selected, else the normal one. The image and
// the title sit side by side in the content rectangle, aligned as the
// control says; the background image fills the bounds.
class UIButton : public UIControl {
public:
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
    explicit UIButton(const CGRect& frame = CGRectZero);

    UIButtonType buttonType() const { return m_type; }

    void setTitle(const std::string& title, unsigned state);
    void setTitleColor(std::shared_ptr<UIColor> color, unsigned state);
    void setTitleShadowColor(std::shared_ptr<UIColor> color, unsigned state);
    void setImage(std::shared_ptr<const UIImage> image, unsigned state);
    void setBackgroundImage(std::shared_ptr<const UIImage> image, unsigned state);
    std::string titleForState(unsigned state) const;
    std::shared_ptr<UIColor> titleColorForState(unsigned state) const;
    std::shared_ptr<UIColor> titleShadowColorForState(unsigned state) const;
    std::shared_ptr<const UIImage> imageForState(unsigned state) const;
    std::shared_ptr<const UIImage> backgroundImageForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(state()); }
    std::shared_ptr<UIColor> currentTitleColor() const { return titleColorForState(state()); }
    std::shared_ptr<const UIImage> currentImage() const { return imageForState(state()); }
    std::shared_ptr<const UIImage> currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The title's label (font, shadow offset) and the image's view; the
    // button sets their text, colours and images from the state.
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }

    UIEdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(UIEdgeInsets insets);

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;
    CGSize sizeThatFits(CGSize size) const override;

private:
    template<class T>
    static T lookUp(const std::map<unsigned, T>& values, unsigned state);
    void stateChanged();

    UIButtonType m_type { UIButtonType::Custom };
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, std::shared_ptr<UIColor>> m_titleColors;
    std::map<unsigned, std::shared_ptr<UIColor>> m_titleShadowColors;
    std::map<unsigned, std::shared_ptr<const UIImage>> m_images;
    std::map<unsigned, std::shared_ptr<const UIImage>> m_backgroundImages;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIImageView> m_imageView;
    UIEdgeInsets m_contentInsets;
    UIEdgeInsets m_titleInsets;
    UIEdgeInsets m_imageInsets;
};

}
