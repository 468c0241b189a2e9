/*
 * Draws a string with optional shrinking, highlight, dimming and shadow. fittingFont settles the
 * font, textRectForBounds measures the text with it and centres the result, and drawRect draws
 * with that same font and rectangle. The setters store their value and ask for a redraw, leaving
 * all measuring until it is needed.
 */
#include "platform/ui/UILabel.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

// The platform's label font.
constexpr CGFloat kDefaultFontSize = 17;

}

UILabel::UILabel(const CGRect& frame)
    : UIView(frame)
    , TextAppearance(*this, kDefaultFontSize)
{
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void UILabel::setText(std::string text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    setNeedsDisplay();
}

void UILabel::setHighlightedTextColor(std::shared_ptr<UIColor> color)
{
    m_highlightedTextColor = std::move(color);
    setNeedsDisplay();
}

void UILabel::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void UILabel::setEnabled(bool enabled)
{
    m_enabled = enabled;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(int lines)
{
    // Negative counts become 0, which stands for no limit on lines.
    m_numberOfLines = std::max(0, lines);
    setNeedsDisplay();
}

void UILabel::setLineBreakMode(UILineBreakMode mode)
{
    m_lineBreakMode = mode;
    setNeedsDisplay();
}

void UILabel::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    m_adjustsFontSize = adjusts;
    setNeedsDisplay();
}

void UILabel::setMinimumFontSize(CGFloat size)
{
    m_minimumFontSize = std::max<CGFloat>(0, size);
    setNeedsDisplay();
}

void UILabel::setShadowColor(std::shared_ptr<UIColor> color)
{
    m_shadowColor = std::move(color);
    setNeedsDisplay();
}

void UILabel::setShadowOffset(CGSize offset)
{
    m_shadowOffset = offset;
    setNeedsDisplay();
}

std::shared_ptr<UIFont> UILabel::fittingFont() const
{
    // Shrinking applies to a single line only; otherwise the label's own font is returned as it
    // is.
    if (!m_adjustsFontSize || m_numberOfLines != 1 || m_text.empty())
        return font();
    CGFloat width = bounds().size.width;
    CGFloat size = font()->pointSize();
    // With no minimum set the floor is 4 points, or the font's own size if that is smaller still.
    CGFloat minimum = m_minimumFontSize > 0 ? std::min(m_minimumFontSize, size) : std::min<CGFloat>(size, 4);
    auto fitting = font();
    // Goes down in half points and never below the minimum: from 17 with a minimum of 16.2 it
    // tries 16.5, then 16.2. It stops there even if the text is still too wide, and the line break
    // mode deals with the rest.
    while (size > minimum && sizeWithFont(m_text, *fitting).width > width) {
        size = std::max(minimum, size - 0.5);
        fitting = font()->fontWithSize(size);
    }
    return fitting;
}

CGRect UILabel::textRectForBounds(const CGRect& b) const
{
    auto font = fittingFont();
    CGSize size = measureText(m_text, *font, b.size, m_lineBreakMode, m_numberOfLines);
    // A single line taller than the label stays centred on it, spilling
    // over both edges: a line box holds room above and below its glyphs,
    // so the clip then takes empty space rather than the glyphs' feet.
    if (size.height > b.size.height && size.height < font->lineHeight() * 1.5)
        return CGRectMake(b.origin.x, b.origin.y + (b.size.height - size.height) / 2, b.size.width, size.height);
    CGFloat height = std::min(size.height, b.size.height);
    // Rounded down to a whole point: text 21 high in a label 44 high starts at 11, not 11.5.
    return CGRectMake(b.origin.x, b.origin.y + std::floor((b.size.height - height) / 2), b.size.width, height);
}

void UILabel::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context || m_text.empty())
        return;
    auto font = fittingFont();
    CGRect rect = textRectForBounds(bounds());
    // Measured and drawn line heights may differ by a fraction (the
    // measurer is injectable); half a line of room keeps the last line
    // that was measured to fit.
    if (rect.size.height <= bounds().size.height)
        rect.size.height
            = std::min(CGRectGetMaxY(bounds()) - rect.origin.y, rect.size.height + font->lineHeight() / 2);
    std::shared_ptr<UIColor> color = m_highlighted && m_highlightedTextColor ? m_highlightedTextColor : textColor();
    // Dimming multiplies the colour's own alpha, so a colour at 0.5 is drawn at 0.22.
    if (!m_enabled)
        color = color->colorWithAlphaComponent(color->components().alpha * 0.44);
    // The saved state keeps the fill colour and shadow from leaking into later drawing.
    context->saveGState();
    context->setFillColorWithColor(color);
    if (m_shadowColor)
        context->setShadowWithColor(m_shadowOffset, 0, m_shadowColor);
    // A single line has no next line to wrap to, so the wrapping modes are drawn as clipping.
    UILineBreakMode mode = m_numberOfLines == 1 && (m_lineBreakMode == UILineBreakMode::WordWrap
                                                       || m_lineBreakMode == UILineBreakMode::CharacterWrap)
        ? UILineBreakMode::Clip
        : m_lineBreakMode;
    drawInRect(m_text, rect, *font, mode, textAlignment());
    context->restoreGState();
}

CGSize UILabel::sizeThatFits(CGSize size) const
{
    // A single line is measured at its full width whatever is offered, and a width of zero or less
    // also means no limit. The unshrunk font is used, so the answer is the size at which no
    // shrinking is needed.
    CGFloat width = m_numberOfLines == 1 || size.width <= 0 ? INFINITY : size.width;
    UILineBreakMode mode = m_numberOfLines == 1 ? UILineBreakMode::Clip : UILineBreakMode::WordWrap;
    return measureText(m_text, *font(), { width, INFINITY }, mode, m_numberOfLines);
}

}
