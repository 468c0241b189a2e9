#pragma once

#include "platform/graphics/TextMeasurer.h"

#include <memory>

namespace daymark {

class UIColor;
class UIFont;
class UIView;

// The font, colour and alignment that a view draws its text with, for the
// views that show text (labels, text inputs). Setting one redraws the view;
// a null font or colour brings back the default: the system font at the
// view's own size, black.
class TextAppearance {
public:
    TextAppearance(const TextAppearance&) = delete;
    TextAppearance& operator=(const TextAppearance&) = delete;

    const std::shared_ptr<UIFont>& font() const { return m_font; }
    void setFont(std::shared_ptr<UIFont> font);
    const std::shared_ptr<UIColor>& textColor() const { return m_textColor; }
    void setTextColor(std::shared_ptr<UIColor> color);
    UITextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(UITextAlignment alignment);

protected:
    // The view is the one that derives from this.
    TextAppearance(UIView& view, CGFloat defaultFontSize);
    ~TextAppearance();

private:
    UIView& m_view;
    CGFloat m_defaultFontSize;
    std::shared_ptr<UIFont> m_font;
    std::shared_ptr<UIColor> m_textColor;
    UITextAlignment m_alignment { UITextAlignment::Left };
};

}
