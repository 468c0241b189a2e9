#pragma once

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/TextAppearance.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

namespace daymark {

class UIFont;

// A view that shows text: one line by default, cut with an ellipsis at
// the tail, vertically centred. Labels take no touches unless told.
class UILabel : public UIView, public TextAppearance {
public:
    explicit UILabel(const CGRect& frame = CGRectZero);

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const std::shared_ptr<UIColor>& highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(std::shared_ptr<UIColor> color);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // 0: as many lines as the text needs.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);
    UILineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(UILineBreakMode mode);
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    CGFloat minimumFontSize() const { return m_minimumFontSize; }
    void setMinimumFontSize(CGFloat size);
    const std::shared_ptr<UIColor>& shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::shared_ptr<UIColor> color);
    CGSize shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(CGSize offset);

    // The font the label draws with: its font, shrunk toward the minimum
    // size to fit one line into the width when it adjusts.
    std::shared_ptr<UIFont> fittingFont() const;
    // Where the text goes within bounds: centred vertically.
    CGRect textRectForBounds(const CGRect& bounds) const;

    void drawRect(const CGRect& rect) override;
    CGSize sizeThatFits(CGSize size) const override;

private:
    std::string m_text;
    std::shared_ptr<UIColor> m_highlightedTextColor;
    std::shared_ptr<UIColor> m_shadowColor;
    CGSize m_shadowOffset { 0, -1 };
    UILineBreakMode m_lineBreakMode { UILineBreakMode::TailTruncation };
    int m_numberOfLines { 1 };
    CGFloat m_minimumFontSize { 0 };
    bool m_adjustsFontSize { false };
    bool m_highlighted { false };
    bool m_enabled { true };
};

}
