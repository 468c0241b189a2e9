#include "platform/ui/UITextView.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/Transition.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

constexpr CGFloat kDragThreshold = 4;

}

UITextView::UITextView(const CGRect& frame)
    : UIView(frame)
    , m_font(UIFont::systemFontOfSize(17))
    , m_textColor(UIColor::blackColor())
{
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
}

UITextView::~UITextView() = default;

void UITextView::setText(std::string text)
{
    m_text = std::move(text);
    m_caret.reset();
    setNeedsDisplay();
}

void UITextView::setFont(std::shared_ptr<UIFont> font)
{
    m_font = font ? std::move(font) : UIFont::systemFontOfSize(17);
    setNeedsDisplay();
}

void UITextView::setTextColor(std::shared_ptr<UIColor> color)
{
    m_textColor = color ? std::move(color) : UIColor::blackColor();
    setNeedsDisplay();
}

void UITextView::setTextAlignment(UITextAlignment alignment)
{
    m_alignment = alignment;
    setNeedsDisplay();
}

void UITextView::setEditable(bool editable)
{
    m_editable = editable;
    if (!editable && isFirstResponder())
        resignFirstResponder();
}

void UITextView::setContentInset(UIEdgeInsets inset)
{
    m_contentInset = inset;
    setContentOffset(contentOffset());
}

CGSize UITextView::contentSize() const
{
    CGFloat width = bounds().size.width;
    CGSize text = sizeWithFont(m_text.empty() ? std::string_view(" ") : std::string_view(m_text), *m_font,
        CGSize { std::max<CGFloat>(0, width - 2 * kTextPadding), 1e6 }, UILineBreakMode::WordWrap);
    return { width, text.height + 2 * kTextPadding };
}

CGPoint UITextView::clampedOffset(CGPoint offset) const
{
    CGFloat minY = -m_contentInset.top;
    CGFloat maxY = std::max(minY, contentSize().height + m_contentInset.bottom - bounds().size.height);
    return { 0, std::clamp(offset.y, minY, maxY) };
}

void UITextView::setContentOffset(CGPoint offset)
{
    CGRect b = bounds();
    b.origin = offset;
    setBounds(b);
    setNeedsDisplay();
}

void UITextView::setContentOffset(CGPoint offset, bool animated)
{
    runTransition(animated, [this, offset] { setContentOffset(offset); }, nullptr);
}

void UITextView::scrollRangeToVisible(NSRange range)
{
    if (range.location == NSNotFound)
        return;
    // The lines up to the end of the range.
    std::string upTo = substringToIndex(m_text, std::min(utf16Length(m_text), range.location + range.length));
    CGFloat width = std::max<CGFloat>(0, bounds().size.width - 2 * kTextPadding);
    CGFloat bottom = sizeWithFont(upTo.empty() ? std::string_view(" ") : std::string_view(upTo), *m_font, CGSize { width, 1e6 },
                         UILineBreakMode::WordWrap).height
        + kTextPadding;
    CGFloat lineHeight = textMeasurer().metricsOfFont(*m_font).lineHeight;
    CGPoint offset = contentOffset();
    if (bottom > offset.y + bounds().size.height)
        offset.y = bottom - bounds().size.height + kTextPadding;
    else if (bottom - lineHeight < offset.y)
        offset.y = bottom - lineHeight - kTextPadding;
    setContentOffset(clampedOffset(offset));
}

bool UITextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder() || !window())
        return false;
    if (m_delegate && !m_delegate->textViewShouldBeginEditing(*this))
        return false;
    // The keyboard stays up when another text input hands over to this one.
    window()->holdKeyboard(true);
    bool became = UIView::becomeFirstResponder();
    window()->holdKeyboard(false);
    if (!became)
        return false;
    m_editing = true;
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textViewDidBeginEditing(*this);
    return true;
}

bool UITextView::resignFirstResponder()
{
    if (!isFirstResponder()) {
        m_editing = false;
        return true;
    }
    if (m_delegate && !m_delegate->textViewShouldEndEditing(*this))
        return false;
    if (!UIView::resignFirstResponder())
        return false;
    m_editing = false;
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textViewDidEndEditing(*this);
    return true;
}

void UITextView::didMoveToWindow()
{
    if (m_editing && !isFirstResponder()) {
        m_editing = false;
        if (m_delegate)
            m_delegate->textViewDidEndEditing(*this);
    }
}

void UITextView::edit(const TextEdit& change)
{
    if (m_delegate && !m_delegate->textView(*this, change.range, change.replacement))
        return;
    std::string changed = applyEdit(m_text, change);
    if (changed == m_text)
        return;
    m_text = std::move(changed);
    if (m_caret) {
        const std::size_t at = caretAfter(change);
        m_caret = at >= utf16Length(m_text) ? std::nullopt : std::optional<std::size_t>(at);
    }
    textChanged();
}

std::size_t UITextView::caret() const
{
    const std::size_t end = utf16Length(m_text);
    return m_caret ? std::min(*m_caret, end) : end;
}

void UITextView::moveCaret(int direction)
{
    if (!m_editing)
        return;
    const std::size_t at = movedCaret(m_text, caret(), direction);
    m_caret = at >= utf16Length(m_text) ? std::nullopt : std::optional<std::size_t>(at);
    setNeedsDisplay();
}

void UITextView::textChanged()
{
    setNeedsDisplay();
    scrollRangeToVisible(NSRange { utf16Length(m_text), 0 });
    if (m_delegate)
        m_delegate->textViewDidChange(*this);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidChangeNotification, this);
}

void UITextView::insertText(const std::string& text)
{
    if (m_editing && !text.empty())
        edit(editForInsertion(m_text, text, caret()));
}

void UITextView::deleteBackward()
{
    if (m_editing)
        edit(editForDeletion(m_text, caret()));
}

void UITextView::touchesBegan(const UITouchSet& touches, UIEvent*)
{
    if (touches.empty())
        return;
    m_touchStart = touches.front()->locationInView(superview());
    m_offsetAtTouch = contentOffset();
    m_dragging = false;
}

void UITextView::touchesMoved(const UITouchSet& touches, UIEvent*)
{
    if (touches.empty())
        return;
    CGPoint now = touches.front()->locationInView(superview());
    CGFloat dy = now.y - m_touchStart.y;
    if (!m_dragging && std::fabs(dy) < kDragThreshold)
        return;
    m_dragging = true;
    if (m_scrollEnabled)
        setContentOffset(clampedOffset({ 0, m_offsetAtTouch.y - dy }));
}

void UITextView::touchesEnded(const UITouchSet&, UIEvent*)
{
    if (!m_dragging && m_editable)
        becomeFirstResponder();
    m_dragging = false;
}

bool UITextView::scrollWheel(CGFloat, CGFloat dy)
{
    if (!m_scrollEnabled)
        return false;
    CGPoint before = contentOffset();
    setContentOffset(clampedOffset({ 0, before.y - dy }));
    return contentOffset().y != before.y;
}

void UITextView::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    CGSize size = contentSize();
    CGRect textRect = CGRectMake(kTextPadding, kTextPadding, size.width - 2 * kTextPadding, size.height);
    m_textColor->setFill();
    CGSize drawn = drawInRect(m_text, textRect, *m_font, UILineBreakMode::WordWrap, m_alignment);
    if (m_editing) {
        CGFloat lineHeight = textMeasurer().metricsOfFont(*m_font).lineHeight;
        auto widths = textMeasurer().lineWidths(m_text, *m_font, textRect.size.width, true, false);
        CGFloat lastWidth = widths.empty() ? 0 : widths.back();
        CGFloat y = kTextPadding + std::max<CGFloat>(0, drawn.height - lineHeight);
        context->setRGBFillColor(0.26, 0.42, 0.95, 1);
        context->fillRect(CGRectMake(kTextPadding + lastWidth, y, 2, lineHeight));
    }
}

}
