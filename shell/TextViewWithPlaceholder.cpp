#include "shell/TextViewWithPlaceholder.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>

namespace daymark {

TextViewWithPlaceholder::TextViewWithPlaceholder(const CGRect& frame)
    : UITextView(frame)
    , m_placeholderColor(UIColor::lightGrayColor())
{
    // Every text view's changes, whoever sends them.
    NSNotificationCenter::defaultCenter().addObserver(
        this, UITextViewTextDidChangeNotification, [this](const NSNotification&) { textChanged(); });
}

TextViewWithPlaceholder::~TextViewWithPlaceholder() { NSNotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<UILabel> TextViewWithPlaceholder::placeholderLabel()
{
    return std::dynamic_pointer_cast<UILabel>(viewWithTag(placeholderLabelTag));
}

void TextViewWithPlaceholder::textChanged()
{
    if (m_placeholder.empty())
        return;
    if (auto label = placeholderLabel())
        label->setAlpha(text().empty() ? 1 : 0);
}

void TextViewWithPlaceholder::makePlaceholderLabel()
{
    auto label = std::make_shared<UILabel>(CGRectMake(8, 8, bounds().size.width - 16, 0));
    label->setLineBreakMode(UILineBreakMode::WordWrap);
    label->setNumberOfLines(0);
    label->setFont(font());
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(m_placeholderColor);
    label->setText(m_placeholder);
    label->setAlpha(0);
    label->setTag(placeholderLabelTag);
    addSubview(label);
    label->sizeToFit();
    sendSubviewToBack(label.get());
    m_hasPlaceholderLabel = true;
}

void TextViewWithPlaceholder::setRuleColor(std::shared_ptr<UIColor> color)
{
    m_ruleColor = std::move(color);
    setNeedsDisplay();
}

void TextViewWithPlaceholder::setRulesEnd(std::optional<CGFloat> end)
{
    if (m_rulesEnd == end)
        return;
    m_rulesEnd = end;
    setNeedsDisplay();
}

std::vector<CGFloat> TextViewWithPlaceholder::ruleLines(CGFloat from, CGFloat to) const
{
    std::vector<CGFloat> lines;
    const CGFloat lineHeight = textMeasurer().metricsOfFont(*font()).lineHeight;
    if (!m_ruleColor || lineHeight <= 0)
        return lines;
    if (m_rulesEnd)
        to = std::min(to, *m_rulesEnd);
    // One under each line of text, the first under the first line.
    const CGFloat first = std::max<CGFloat>(1, std::ceil((from - kTextPadding) / lineHeight));
    for (CGFloat k = first; kTextPadding + k * lineHeight <= to; ++k)
        lines.push_back(kTextPadding + k * lineHeight);
    return lines;
}

void TextViewWithPlaceholder::drawRect(const CGRect& rect)
{
    if (!m_hasPlaceholderLabel)
        makePlaceholderLabel();
    // The text may have been put in by code, which sends no change
    // notice: the placeholder shows only while there is none.
    if (!m_placeholder.empty()) {
        if (auto label = placeholderLabel())
            label->setAlpha(text().empty() ? 1 : 0);
    }
    if (GraphicsContext* context = UIGraphicsGetCurrentContext(); context && m_ruleColor) {
        context->setFillColorWithColor(m_ruleColor);
        for (CGFloat y : ruleLines(rect.origin.y, rect.origin.y + rect.size.height))
            context->fillRect(CGRectMake(rect.origin.x, y - 1, rect.size.width, 1));
    }
    UITextView::drawRect(rect);
    // White over the band above the first 10 points and the side margins
    // of a 320-point-wide view; the margins end where the text begins, or
    // they would take the left strokes of each line's first character.
    if (GraphicsContext* context = UIGraphicsGetCurrentContext()) {
        context->setFillColorWithColor(UIColor::whiteColor());
        context->fillRect(CGRectMake(0, -200, 320, 210));
        context->fillRect(CGRectMake(0, 0, kTextPadding, 1000));
        context->fillRect(CGRectMake(320 - kTextPadding, 0, kTextPadding, 1000));
    }
}

}
