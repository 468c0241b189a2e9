/*
 * Keeps the font, colour and alignment for a view's text and asks that view to redraw after every
 * set, even when the value is unchanged.
 */
#include "platform/ui/TextAppearance.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIView.h"

namespace daymark {

// Only binds the view and calls nothing on it. The size is kept so that setFont can rebuild the
// default font later.
TextAppearance::TextAppearance(UIView& view, CGFloat defaultFontSize)
    : m_view(view)
    , m_defaultFontSize(defaultFontSize)
    , m_font(UIFont::systemFontOfSize(defaultFontSize))
    , m_textColor(UIColor::blackColor())
{
}

TextAppearance::~TextAppearance() = default;

void TextAppearance::setFont(std::shared_ptr<UIFont> font)
{
    m_font = font ? std::move(font) : UIFont::systemFontOfSize(m_defaultFontSize);
    m_view.setNeedsDisplay();
}

void TextAppearance::setTextColor(std::shared_ptr<UIColor> color)
{
    m_textColor = color ? std::move(color) : UIColor::blackColor();
    m_view.setNeedsDisplay();
}

void TextAppearance::setTextAlignment(UITextAlignment alignment)
{
    m_alignment = alignment;
    m_view.setNeedsDisplay();
}

}
