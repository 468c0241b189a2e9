#include "shell/TextViewWithPlaceholder.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UILabel.h"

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

void TextViewWithPlaceholder::drawRect(const CGRect& rect)
{
    if (!m_hasPlaceholderLabel)
        makePlaceholderLabel();
    if (text().empty() && !m_placeholder.empty()) {
        if (auto label = placeholderLabel())
            label->setAlpha(1);
    }
    UITextView::drawRect(rect);
    // White over the band above the first 10 points and the 10-point margins
    // of a 320-point-wide view.
    if (GraphicsContext* context = UIGraphicsGetCurrentContext()) {
        context->setFillColorWithColor(UIColor::whiteColor());
        context->fillRect(CGRectMake(0, -200, 320, 210));
        context->fillRect(CGRectMake(0, 0, 10, 1000));
        context->fillRect(CGRectMake(310, 0, 10, 1000));
    }
}

}
