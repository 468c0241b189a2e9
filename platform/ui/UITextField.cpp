/*
 * Runs a one-line text input whose text and caret live in m_text, drawing its border, text, caret
 * and clear button itself and placing the optional side views as subviews. Keys arrive in
 * insertText or deleteBackward, pass through edit, where the delegate may refuse them, and end in
 * textChanged, which redraws and tells the listeners. m_editing follows first responder status and
 * gates the keys, the caret and the views whose mode depends on editing. Drawing, layout and
 * touches take their places from the same RectForBounds methods, so what is seen and what is hit
 * agree.
 */
#include "platform/ui/UITextField.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/KeyboardRoom.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

#include <cmath>

namespace daymark {

namespace {

// Room at the left and right of the text in every border style but None.
constexpr CGFloat kInset = 7;
constexpr CGFloat kClearButtonSize = 19;
constexpr CGFloat kDefaultFontSize = 12;

}

// Not opaque, because several styles leave part of the bounds unpainted: None and Line have no
// fill, and RoundedRect leaves its corners open.
UITextField::UITextField(const CGRect& frame)
    : UIControl(frame)
    , TextAppearance(*this, kDefaultFontSize)
{
    // The vertical alignment stays the control's, centred: a field's text
    // sits on the line of its caption, not hanging from the field's top.
    setOpaque(false);
}

UITextField::~UITextField() = default;

void UITextField::setText(std::string text)
{
    // Goes around the delegate and sends no change notice; only edits, the clear button and
    // clearing on begin report through textChanged.
    m_text.setText(std::move(text));
    setNeedsDisplay();
}

void UITextField::setPlaceholder(std::string placeholder)
{
    m_placeholder = std::move(placeholder);
    setNeedsDisplay();
}

void UITextField::setBorderStyle(UITextBorderStyle style)
{
    // The style also sets the text inset, but that is worked out on each draw, and the side views
    // don't depend on it, so no layout is asked for.
    m_borderStyle = style;
    setNeedsDisplay();
}

void UITextField::setBackground(std::shared_ptr<const UIImage> image)
{
    m_background = std::move(image);
    setNeedsDisplay();
}

void UITextField::setClearButtonMode(UITextFieldViewMode mode)
{
    m_clearButtonMode = mode;
    setNeedsDisplay();
}

void UITextField::setLeftView(std::shared_ptr<UIView> view)
{
    // The old view leaves the hierarchy before its pointer is replaced, or it would stay on screen
    // with nothing here to remove it. Passing null just removes it.
    if (m_leftView)
        m_leftView->removeFromSuperview();
    m_leftView = std::move(view);
    if (m_leftView)
        addSubview(m_leftView);
    setNeedsLayout();
}

void UITextField::setLeftViewMode(UITextFieldViewMode mode)
{
    // The mode takes effect in layoutSubviews, which hides or shows the view.
    m_leftViewMode = mode;
    setNeedsLayout();
}

void UITextField::setRightView(std::shared_ptr<UIView> view)
{
    if (m_rightView)
        m_rightView->removeFromSuperview();
    m_rightView = std::move(view);
    if (m_rightView)
        addSubview(m_rightView);
    setNeedsLayout();
}

void UITextField::setRightViewMode(UITextFieldViewMode mode)
{
    m_rightViewMode = mode;
    setNeedsLayout();
}

bool UITextField::showsView(UITextFieldViewMode mode) const
{
    switch (mode) {
    case UITextFieldViewMode::Never:
        return false;
    case UITextFieldViewMode::WhileEditing:
        return m_editing;
    case UITextFieldViewMode::UnlessEditing:
        return !m_editing;
    case UITextFieldViewMode::Always:
        return true;
    }
    // Reached only by a value outside the enumerators.
    return false;
}

// An empty field has nothing to clear, so no mode shows the button then. A right view takes
// precedence, but that is left to the callers to check.
bool UITextField::showsClearButton() const { return !m_text.empty() && showsView(m_clearButtonMode); }

// Geometry --------------------------------------------------------------------

CGRect UITextField::leftViewRectForBounds(const CGRect& bounds) const
{
    if (!m_leftView)
        return CGRectZero;
    // The view keeps its own size and only its position is worked out, so repeated layouts don't
    // change it. A view 21 high in a field 31 high starts 5 below the top.
    CGSize size = m_leftView->frame().size;
    return CGRectMake(bounds.origin.x, bounds.origin.y + (bounds.size.height - size.height) / 2, size.width, size.height);
}

CGRect UITextField::rightViewRectForBounds(const CGRect& bounds) const
{
    if (!m_rightView)
        return CGRectZero;
    CGSize size = m_rightView->frame().size;
    return CGRectMake(CGRectGetMaxX(bounds) - size.width, bounds.origin.y + (bounds.size.height - size.height) / 2,
        size.width, size.height);
}

CGRect UITextField::clearButtonRectForBounds(const CGRect& bounds) const
{
    // Keeps 5 points free at the right: in bounds 200 wide the button runs from 176 to 195.
    return CGRectMake(CGRectGetMaxX(bounds) - kClearButtonSize - 5,
        bounds.origin.y + (bounds.size.height - kClearButtonSize) / 2, kClearButtonSize, kClearButtonSize);
}

// Works out where the text goes: first the room at the sides, then the vertical place by the
// control's alignment.
CGRect UITextField::textRectForBounds(const CGRect& bounds) const
{
    CGRect rect = bounds;
    CGFloat inset = m_borderStyle == UITextBorderStyle::None ? 0 : kInset;
    CGFloat left = inset, right = inset;
    // The larger of inset and view width counts, not their sum: with a border, a view 30 wide
    // moves the text by 30, and one 4 wide leaves it at 7.
    if (m_leftView && showsView(m_leftViewMode))
        left = std::max(left, leftViewRectForBounds(bounds).size.width);
    // A right view that shows takes the clear button's place. Otherwise the button claims 29
    // points, its 19 and 5 on either side.
    if (m_rightView && showsView(m_rightViewMode))
        right = std::max(right, rightViewRectForBounds(bounds).size.width);
    else if (showsClearButton())
        right = std::max(right, kClearButtonSize + 10);
    rect.origin.x += left;
    // A field narrower than its side parts gets a width of zero rather than a negative one.
    rect.size.width = std::max<CGFloat>(0, rect.size.width - left - right);
    CGFloat lineHeight = textMeasurer().metricsOfFont(*font()).lineHeight;
    switch (contentVerticalAlignment()) {
    case UIControlContentVerticalAlignment::Center: {
        // Centred by the glyphs of a full-height character rather than by
        // the line box, whose room above and below them is uneven: the
        // line box centred left the text a few points low.
        const CGRect ink = textMeasurer().inkBounds("国", *font());
        // Falls back to the line height when the font gives no ink for the character.
        const CGFloat glyphs = ink.size.height > 0 ? ink.size.height : lineHeight;
        // Taking off the ink's offset puts the glyphs, not the line box, in the middle. In a
        // height of 30, with ink 12 high starting 3 down, the line starts at 6 and the glyphs fill
        // 9 to 21.
        rect.origin.y += (rect.size.height - glyphs) / 2 - ink.origin.y;
        rect.size.height = lineHeight;
        break;
    }
    case UIControlContentVerticalAlignment::Bottom:
        rect.origin.y = CGRectGetMaxY(rect) - lineHeight - (inset > 0 ? 2 : 0);
        rect.size.height = lineHeight;
        break;
    case UIControlContentVerticalAlignment::Top:
        rect.origin.y += m_borderStyle == UITextBorderStyle::None ? 0 : 4;
        // Never taller than the field, even when the line is.
        rect.size.height = std::min(rect.size.height, lineHeight + 1);
        break;
    case UIControlContentVerticalAlignment::Fill:
        break;
    }
    return rect;
}

CGRect UITextField::editingRectForBounds(const CGRect& bounds) const { return textRectForBounds(bounds); }

CGRect UITextField::placeholderRectForBounds(const CGRect& bounds) const { return textRectForBounds(bounds); }

CGSize UITextField::sizeThatFits(CGSize size) const
{
    // Takes the width as offered and sets only the height: a line of 15 gives 29 with a border and
    // 15 without.
    CGFloat lineHeight = textMeasurer().metricsOfFont(*font()).lineHeight;
    CGFloat inset = m_borderStyle == UITextBorderStyle::None ? 0 : kInset;
    return { size.width, lineHeight + 2 * inset };
}

void UITextField::layoutSubviews()
{
    if (m_leftView) {
        m_leftView->setHidden(!showsView(m_leftViewMode));
        m_leftView->setFrame(leftViewRectForBounds(bounds()));
    }
    if (m_rightView) {
        m_rightView->setHidden(!showsView(m_rightViewMode));
        m_rightView->setFrame(rightViewRectForBounds(bounds()));
    }
}

// Editing ---------------------------------------------------------------------

bool UITextField::becomeFirstResponder()
{
    // Already editing: the delegate isn't asked again and no begin notices are repeated.
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder() || !window())
        return false;
    if (m_delegate && !m_delegate->textFieldShouldBeginEditing(*this))
        return false;
    // Read before the handover, since afterwards a keyboard that was already up can't be told from
    // one raised for this field.
    const bool keyboardUp = window()->keyboard() && window()->keyboard()->isShown();
    // The keyboard stays up when another text input hands over to this one.
    window()->holdKeyboard(true);
    bool became = UIControl::becomeFirstResponder();
    // Released before the result is looked at, so a refusal doesn't leave the keyboard held.
    window()->holdKeyboard(false);
    if (!became)
        return false;
    // Set once the base class has accepted and before any callback, so the delegate and listeners
    // find the field in its editing state.
    m_editing = true;
    // Clearing here counts as a change and is reported before the begin notices. The delegate's
    // textFieldShouldClear isn't asked.
    if (m_clearsOnBeginEditing && !m_text.empty()) {
        m_text.setText({});
        textChanged();
    }
    setNeedsLayout();
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textFieldDidBeginEditing(*this);
    // A field taken over while the keyboard is up gets no keyboard notice,
    // which is where screens bring the edited row into view: its table
    // does it here, with what the user must reach next.
    if (keyboardUp) {
        // Only the nearest enclosing table scrolls; the walk stops there.
        for (UIView* up = superview(); up; up = up->superview()) {
            if (auto* table = dynamic_cast<UITableView*>(up)) {
                table->scrollEditingRowToVisible(true);
                break;
            }
        }
        makeKeyboardRoom(*window());
    }
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder()
{
    if (!isFirstResponder()) {
        // Nothing to give up, so the flag is just dropped, with no question to the delegate and no
        // end notices.
        m_editing = false;
        return true;
    }
    // Both the delegate and the base class can refuse, and until both agree m_editing stays set
    // and the field goes on taking keys.
    if (m_delegate && !m_delegate->textFieldShouldEndEditing(*this))
        return false;
    if (!UIControl::resignFirstResponder())
        return false;
    m_editing = false;
    setNeedsLayout();
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    return true;
}

void UITextField::didMoveToWindow()
{
    // Taken off the screen while editing: the window let go of it.
    if (m_editing && !isFirstResponder()) {
        // Responder status is already gone, so the delegate is told but not asked. Dropping the
        // flag first keeps the end from being reported twice.
        m_editing = false;
        if (m_delegate)
            m_delegate->textFieldDidEndEditing(*this);
        sendActionsForControlEvents(UIControlEventEditingDidEnd);
    }
}

// The one way in for typed and deleted text. The delegate sees the range and replacement before
// anything changes, and a change that m_text doesn't apply sends no notices.
void UITextField::edit(const TextEdit& change)
{
    if (m_delegate && !m_delegate->textField(*this, change.range, change.replacement))
        return;
    if (m_text.apply(change))
        textChanged();
}

void UITextField::moveCaret(int direction)
{
    if (!m_editing)
        return;
    m_text.moveCaret(direction);
    setNeedsDisplay();
}

void UITextField::moveCaretToEdge(bool end)
{
    if (!m_editing)
        return;
    m_text.moveCaretToEdge(end);
    setNeedsDisplay();
}

// Reports a change already made to m_text: control targets hear of it first, then the observers of
// the notification, which carries this field as its object.
void UITextField::textChanged()
{
    setNeedsDisplay();
    setNeedsLayout();
    sendActionsForControlEvents(UIControlEventEditingChanged);
    NSNotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidChangeNotification, this);
}

void UITextField::insertText(const std::string& text)
{
    if (!m_editing)
        return;
    // A lone line break is the return key and is never inserted. It sends the exit event unless
    // the delegate refuses, and leaves m_editing as it is.
    if (text == "\n") {
        if (!m_delegate || m_delegate->textFieldShouldReturn(*this))
            sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
        return;
    }
    // One line: line breaks from a paste or an input method are left out.
    std::string line;
    // Pasted "a\r\nb" becomes "ab".
    for (char c : text) {
        if (c != '\n' && c != '\r')
            line += c;
    }
    // Text made up only of line breaks ends here without asking the delegate.
    if (!line.empty())
        edit(m_text.insertion(line));
}

void UITextField::deleteBackward()
{
    if (m_editing)
        edit(m_text.deletion());
}

void UITextField::touchesEnded(const UITouchSet& touches, UIEvent* event)
{
    // Read before the base class handles the end of the touch, which may reset its tracking state.
    bool inside = isTouchInside();
    UIControl::touchesEnded(touches, event);
    if (!inside || !isEnabled() || touches.empty())
        return;
    CGPoint point = touches.front()->locationInView(this);
    // The button takes taps 6 points beyond its edge on each side, so its 19 points become a
    // target of 31.
    if (m_editing && showsClearButton() && CGRectContainsPoint(CGRectInset(clearButtonRectForBounds(bounds()), -6, -6), point)) {
        if (!m_delegate || m_delegate->textFieldShouldClear(*this)) {
            m_text.setText({});
            textChanged();
        }
        // A tap on the button ends here even when the delegate refuses to clear, so it doesn't
        // also move the caret.
        return;
    }
    // The tap that starts editing doesn't place the caret; only later taps do.
    const bool wasEditing = m_editing;
    becomeFirstResponder();
    // A tap in text being edited puts the caret at the nearest character
    // boundary (left-aligned text; elsewhere it stays where it is).
    if (wasEditing && textAlignment() == UITextAlignment::Left && !m_text.empty()) {
        // Measures what is drawn, so in a secure field the widths are those of the dots. There is
        // one dot for each UTF-16 unit, so the index found also fits the real text.
        const std::string shown = shownText();
        const std::u16string units = toUtf16(shown);
        const CGFloat x = point.x - editingRectForBounds(bounds()).origin.x;
        // Starts from the boundary before the first character, whose distance is that of the tap
        // from the text's left edge.
        std::size_t best = 0;
        CGFloat bestDistance = std::abs(x);
        for (std::size_t at = 1; at <= units.size(); ++at) {
            // Skips the boundary inside a surrogate pair, so the caret can't split a character.
            // The end of the text has no unit to look at, hence the size check.
            if (at < units.size() && units[at] >= 0xDC00 && units[at] <= 0xDFFF)
                continue;
            const CGFloat distance = std::abs(x - sizeWithFont(fromUtf16(units.substr(0, at)), *font()).width);
            // With prefixes 10, 20 and 30 wide and a tap at 17, the distances from the start on
            // are 17, 7, 3 and 13, so the caret goes to 2. On a tie the earlier boundary stays.
            if (distance < bestDistance) {
                best = at;
                bestDistance = distance;
            }
        }
        m_text.placeCaret(best);
        setNeedsDisplay();
    }
}

// Drawing ---------------------------------------------------------------------

std::string UITextField::shownText() const
{
    if (!secureTextEntry)
        return text();
    std::string dots;
    // Counts UTF-16 units, not characters, so that caret offsets hold for the dots too; a
    // character outside the basic plane shows as two.
    for (std::size_t i = 0; i < utf16Length(text()); ++i)
        dots += "\u2022";
    return dots;
}

void UITextField::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    CGRect b = bounds();
    // A background image replaces the border drawing, though the border style still sets the text
    // inset.
    if (m_background) {
        m_background->drawInRect(b);
    } else {
        switch (m_borderStyle) {
        case UITextBorderStyle::None:
            break;
        case UITextBorderStyle::Line:
            context->setGrayStrokeColor(0, 1);
            context->strokeRectWithWidth(CGRectInset(b, 0.5, 0.5), 1);
            break;
        case UITextBorderStyle::Bezel:
            context->setGrayFillColor(1, 1);
            context->fillRect(b);
            context->setGrayStrokeColor(0.4, 1);
            context->strokeRectWithWidth(CGRectInset(b, 0.5, 0.5), 1);
            break;
        case UITextBorderStyle::RoundedRect:
            context->setGrayFillColor(1, 1);
            context->addRoundedRect(CGRectInset(b, 0.5, 0.5), 7);
            context->fillPath();
            context->setGrayStrokeColor(0.6, 1);
            context->setLineWidth(1);
            context->addRoundedRect(CGRectInset(b, 0.5, 0.5), 7);
            context->strokePath();
            break;
        }
    }
    // The placeholder stays while editing until there is text.
    bool placeholder = m_text.empty() && !m_placeholder.empty();
    CGRect rect = placeholder ? placeholderRectForBounds(b) : (m_editing ? editingRectForBounds(b) : textRectForBounds(b));
    std::string text = placeholder ? m_placeholder : shownText();
    // The placeholder grey reads at 4.5:1 on white and on the light greys
    // that the screens give their fields.
    if (placeholder)
        context->setGrayFillColor(0.4, 1);
    else
        textColor()->setFill();
    CGSize drawn = drawInRect(text, rect, *font(), UILineBreakMode::Clip, textAlignment());
    if (m_editing) {
        // The caret after the text, or after its text before the caret.
        CGFloat before = drawn.width;
        // With the caret at the end, the width just drawn serves; otherwise the part before the
        // caret is measured.
        if (!placeholder && m_text.caretBeforeEnd())
            before = sizeWithFont(substringWithRange(text, NSRange { 0, caret() }), *font()).width;
        // Text wider than the field is clipped, so the caret stops at the right edge: 230 of text
        // in a rect 180 wide puts it at 180. With a placeholder it stands at the start.
        CGFloat x = placeholder ? rect.origin.x : rect.origin.x + std::min(before, rect.size.width);
        if (!placeholder && textAlignment() == UITextAlignment::Center)
            x = CGRectGetMidX(rect) + drawn.width / 2;
        else if (!placeholder && textAlignment() == UITextAlignment::Right)
            x = CGRectGetMaxX(rect);
        context->setRGBFillColor(0.26, 0.42, 0.95, 1);
        // Uses the line height, not the rect's, which under Fill alignment is that of the whole
        // field.
        context->fillRect(CGRectMake(x, rect.origin.y, 2, textMeasurer().metricsOfFont(*font()).lineHeight));
    }
    // Gives way to a visible right view, as textRectForBounds does when it reserves the room.
    if (m_editing && showsClearButton() && !(m_rightView && showsView(m_rightViewMode))) {
        CGRect clear = clearButtonRectForBounds(b);
        context->setGrayFillColor(0.7, 1);
        context->fillEllipseInRect(clear);
        context->setGrayStrokeColor(1, 1);
        context->setLineWidth(2);
        // Leaves a cross 7 points square inside the 19-point disc.
        CGRect cross = CGRectInset(clear, 6, 6);
        context->beginPath();
        context->moveToPoint(cross.origin.x, cross.origin.y);
        context->addLineToPoint(CGRectGetMaxX(cross), CGRectGetMaxY(cross));
        context->moveToPoint(CGRectGetMaxX(cross), cross.origin.y);
        context->addLineToPoint(cross.origin.x, CGRectGetMaxY(cross));
        context->strokePath();
    }
}

}
