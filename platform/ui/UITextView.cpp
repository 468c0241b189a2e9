/*
 * Edits and scrolls wrapped text, with every position counted in UTF-16 units. Keys reach
 * insertText or deleteBackward, become a TextEdit, and go through edit, which asks the delegate,
 * applies the change and lets textChanged redraw, scroll and report. The scroll position is the
 * origin of the bounds, and setContentOffset takes what it is given, so drags, the wheel and
 * scrollRangeToVisible pass their target through clampedOffset first. m_editing is kept beside the
 * window's own first responder and decides whether keys count and whether the caret is drawn.
 */
#include "platform/ui/UITextView.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/KeyboardRoom.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/Transition.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

// How far a finger must move up or down before a touch becomes a drag: a move of 3 still ends as a
// tap, a move of 4 scrolls.
constexpr CGFloat kDragThreshold = 4;

// Where a caret after the first `at` units stands: its wrapped line and
// its distance from the line's start.
struct CaretSpot {
    std::size_t line { 0 };
    CGFloat x { 0 };
};

CaretSpot caretSpot(const std::u16string& units, std::size_t at, const UIFont& font, CGFloat width)
{
    const auto widths = textMeasurer().lineWidths(fromUtf16(units.substr(0, at)), font, width, true, false);
    // With no lines, size() - 1 would wrap around, so the caret goes to the start.
    if (widths.empty())
        return {};
    return { widths.size() - 1, widths.back() };
}

// True between the two halves of a surrogate pair, where a caret would split one character. The
// start and the end of the text are never inside a pair.
bool insidePair(const std::u16string& units, std::size_t at)
{
    return at > 0 && at < units.size() && units[at] >= 0xDC00 && units[at] <= 0xDFFF;
}

// The caret position nearest to a point of the text (relative to the
// text's top left): on the line under the point (the last one below the
// text), at the nearest boundary. The line is found by halving, as the
// line of a prefix never goes back as it grows.
std::size_t caretNear(const std::u16string& units, CGPoint point, const UIFont& font, CGFloat width, CGFloat lineHeight)
{
    const std::size_t lastLine = caretSpot(units, units.size(), font, width).line;
    const auto wanted = static_cast<std::size_t>(
        std::clamp<CGFloat>(std::floor(point.y / std::max<CGFloat>(lineHeight, 1)), 0, static_cast<CGFloat>(lastLine)));
    // Finds the first position whose line is not before the wanted one. The end of the text is on
    // the last line, so high starts at a position that qualifies.
    std::size_t low = 0;
    std::size_t high = units.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (caretSpot(units, middle, font, width).line < wanted)
            low = middle + 1;
        else
            high = middle;
    }
    std::size_t best = low;
    // A negative distance means that no boundary has been measured yet. Later ones must be
    // strictly nearer, so of two equally near the earlier wins.
    CGFloat bestDistance = -1;
    for (std::size_t at = low; at <= units.size(); ++at) {
        if (insidePair(units, at))
            continue;
        const CaretSpot spot = caretSpot(units, at, font, width);
        if (spot.line != wanted)
            break;
        const CGFloat distance = std::abs(point.x - spot.x);
        if (bestDistance < 0 || distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
    }
    return best;
}

}

UITextView::UITextView(const CGRect& frame)
    : UIView(frame)
    , TextAppearance(*this, 17)
{
    setBackgroundColor(UIColor::whiteColor());
    // UIView confines a view's own drawing to its bounds anyway; this clips the subviews too,
    // which scroll along with the text.
    setClipsToBounds(true);
}

UITextView::~UITextView() = default;

// Bypasses edit and textChanged: the delegate is neither asked nor told, no notification is
// posted, and the scroll offset stays as it is.
void UITextView::setText(std::string text)
{
    m_text.setText(std::move(text));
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

// An empty text is measured as one space, so it still has the height of a line. The 1e6 leaves the
// height practically unlimited: at width 320 the text wraps at 304, and if it is then 60 high the
// content is 76 high.
CGSize UITextView::contentSize() const
{
    CGFloat width = bounds().size.width;
    CGSize text = sizeWithFont(m_text.empty() ? std::string_view(" ") : std::string_view(m_text.text()), *font(),
        CGSize { std::max<CGFloat>(0, width - 2 * kTextPadding), 1e6 }, UILineBreakMode::WordWrap);
    return { width, text.height + 2 * kTextPadding };
}

// Content 500 high in a view of 200 with a bottom inset of 50 may scroll from 0 to 350. When the
// text is shorter than the view, the upper limit falls back to the lower one, which keeps the
// range valid for std::clamp and the text at the top.
CGPoint UITextView::clampedOffset(CGPoint offset) const
{
    CGFloat minY = -m_contentInset.top;
    CGFloat maxY = std::max(minY, contentSize().height + m_contentInset.bottom - bounds().size.height);
    return { 0, std::clamp(offset.y, minY, maxY) };
}

// Works through setBounds, so a new offset set inside an animation block is recorded like other
// changes of the bounds.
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
    // Must come before the sum of location and length below, which means nothing for a range that
    // was not found.
    if (range.location == NSNotFound)
        return;
    // The lines up to the end of the range.
    std::string upTo = substringToIndex(text(), std::min(utf16Length(text()), range.location + range.length));
    CGFloat width = std::max<CGFloat>(0, bounds().size.width - 2 * kTextPadding);
    CGFloat bottom = sizeWithFont(upTo.empty() ? std::string_view(" ") : std::string_view(upTo), *font(), CGSize { width, 1e6 },
                         UILineBreakMode::WordWrap).height
        + kTextPadding;
    CGFloat lineHeight = textMeasurer().metricsOfFont(*font()).lineHeight;
    CGPoint offset = contentOffset();
    if (bottom > offset.y + bounds().size.height)
        offset.y = bottom - bounds().size.height + kTextPadding;
    else if (bottom - lineHeight < offset.y)
        offset.y = bottom - lineHeight - kTextPadding;
    setContentOffset(clampedOffset(offset));
}

bool UITextView::becomeFirstResponder()
{
    // A repeated call succeeds at once, so the delegate does not hear a second begin.
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder() || !window())
        return false;
    if (m_delegate && !m_delegate->textViewShouldBeginEditing(*this))
        return false;
    // Read before the handover, because afterwards it could not be told whether the keyboard was
    // already up.
    const bool keyboardUp = window()->keyboard() && window()->keyboard()->isShown();
    // The keyboard stays up when another text input hands over to this one.
    window()->holdKeyboard(true);
    bool became = UIView::becomeFirstResponder();
    window()->holdKeyboard(false);
    if (!became)
        return false;
    // Set before the delegate is called, so that isEditing() is already true in
    // textViewDidBeginEditing.
    m_editing = true;
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textViewDidBeginEditing(*this);
    // Taken over while the keyboard is up: no keyboard notice comes.
    if (keyboardUp && window())
        makeKeyboardRoom(*window());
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
    // The base class can still refuse after the delegate has agreed; editing then goes on and no
    // end is reported.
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
    // Leaving a window clears its first responder in UIView::windowChanging without a call to
    // resignFirstResponder, so the delegate would miss the end of editing. It is told here, and
    // not asked.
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
    // The delegate has been asked by now even if apply returns false; in that case nothing is
    // redrawn or reported.
    if (m_text.apply(change))
        textChanged();
}

void UITextView::moveCaret(int direction)
{
    if (!m_editing)
        return;
    m_text.moveCaret(direction);
    setNeedsDisplay();
}

void UITextView::moveCaretToEdge(bool end)
{
    if (!m_editing)
        return;
    m_text.moveCaretToEdge(end);
    setNeedsDisplay();
}

void UITextView::textChanged()
{
    setNeedsDisplay();
    // Scrolling comes first, so the delegate, and after it the observers, find the offset already
    // settled.
    scrollRangeToVisible(NSRange { utf16Length(text()), 0 });
    if (m_delegate)
        m_delegate->textViewDidChange(*this);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidChangeNotification, this);
}

void UITextView::insertText(const std::string& text)
{
    // insertion only builds the edit; the text stays untouched until the delegate has allowed it.
    if (m_editing && !text.empty())
        edit(m_text.insertion(text));
}

void UITextView::deleteBackward()
{
    if (m_editing)
        edit(m_text.deletion());
}

void UITextView::touchesBegan(const UITouchSet& touches, UIEvent*)
{
    if (touches.empty())
        return;
    // Taken in the superview's coordinates, since the view's own shift with each scroll step and
    // would distort the distance of the drag.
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
    // Set even when scrolling is disabled, so that a long move does not count as a tap when the
    // finger lifts.
    m_dragging = true;
    // Counted from the offset at the start of the touch, not from the last move: starting at 100,
    // a finger 30 higher gives 130.
    if (m_scrollEnabled)
        setContentOffset(clampedOffset({ 0, m_offsetAtTouch.y - dy }));
}

void UITextView::touchesEnded(const UITouchSet& touches, UIEvent*)
{
    if (!m_dragging && m_editable) {
        // Remembered before becomeFirstResponder changes it: the tap that starts editing leaves
        // the caret alone, and a later one places it.
        const bool wasEditing = m_editing;
        becomeFirstResponder();
        // A tap in text being edited puts the caret at the nearest
        // character boundary (left-aligned text; elsewhere it stays).
        if (wasEditing && m_editing && !touches.empty() && !m_text.empty() && textAlignment() == UITextAlignment::Left) {
            // The view's coordinates include the scroll offset, so taking off the padding is
            // enough to get a point of the text.
            const CGPoint point = touches.front()->locationInView(this);
            const CGFloat lineHeight = textMeasurer().metricsOfFont(*font()).lineHeight;
            m_text.placeCaret(caretNear(toUtf16(text()), CGPointMake(point.x - kTextPadding, point.y - kTextPadding),
                *font(), contentSize().width - 2 * kTextPadding, lineHeight));
            setNeedsDisplay();
        }
    }
    m_dragging = false;
}

bool UITextView::scrollWheel(CGFloat, CGFloat dy)
{
    if (!m_scrollEnabled)
        return false;
    CGPoint before = contentOffset();
    setContentOffset(clampedOffset({ 0, before.y - dy }));
    // False at either end of the range, where clamping leaves the offset unchanged.
    return contentOffset().y != before.y;
}

void UITextView::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    CGSize size = contentSize();
    // The text is laid out from the top of the content whatever the offset; UIView has already
    // shifted the context by the origin of the bounds.
    CGRect textRect = CGRectMake(kTextPadding, kTextPadding, size.width - 2 * kTextPadding, size.height);
    textColor()->setFill();
    drawInRect(text(), textRect, *font(), UILineBreakMode::WordWrap, textAlignment());
    if (m_editing) {
        const CGRect rect = caretRect();
        context->setRGBFillColor(0.26, 0.42, 0.95, 1);
        context->fillRect(rect);
    }
}

CGRect UITextView::caretRect() const
{
    // Placed by its line, at the end as anywhere else: an empty last line
    // (the text ends with a line break) is a whole line of its own, however
    // little height the text's layout gives it, so the caret stands on it at
    // full height and not across the line above.
    const CGFloat lineHeight = textMeasurer().metricsOfFont(*font()).lineHeight;
    const CGFloat width = contentSize().width - 2 * kTextPadding;
    const CaretSpot spot = caretSpot(toUtf16(text()), caret(), *font(), width);
    return CGRectMake(kTextPadding + spot.x, kTextPadding + static_cast<CGFloat>(spot.line) * lineHeight, 2, lineHeight);
}

}
