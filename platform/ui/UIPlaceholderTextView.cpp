/*
 * Paints a hint over the base text view's own drawing. The setters just store a value and ask for
 * a redraw, and each draw decides afresh whether the hint shows.
 */
#include "platform/ui/UIPlaceholderTextView.h"

#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"

namespace daymark {

UIPlaceholderTextView::UIPlaceholderTextView(const CGRect& frame)
    : UITextView(frame)
    , m_placeholderColor(UIColor::lightGrayColor())
{
}

void UIPlaceholderTextView::setPlaceholder(std::string placeholder)
{
    m_placeholder = std::move(placeholder);
    setNeedsDisplay();
}

void UIPlaceholderTextView::setPlaceholderColor(std::shared_ptr<UIColor> color)
{
    // A null colour falls back to light grey, so drawRect can use the pointer unchecked.
    m_placeholderColor = color ? std::move(color) : UIColor::lightGrayColor();
    setNeedsDisplay();
}

void UIPlaceholderTextView::drawRect(const CGRect& rect)
{
    UITextView::drawRect(rect);
    if (!showsPlaceholder())
        return;
    m_placeholderColor->setFill();
    CGSize size = bounds().size;
    drawInRect(m_placeholder, CGRectMake(kTextPadding, kTextPadding, size.width - 2 * kTextPadding, size.height), *font(),
        UILineBreakMode::WordWrap, textAlignment());
}

}
