/*
 * Lets one text field hold recipient tokens and typed text together. Tokens are subviews laid out
 * from the left, and the typing position follows the last one. The text carries state too: a blank
 * means nothing typed and the selection marker stands for a selected token, so text, _selectedCell
 * and _cellViews have to change together. Adding or removing a single token ends in setText, which
 * lays the tokens out, adjusts the height, sets the text and sends the trimmed typed part to the
 * delegate as a search. When editing ends the typed text is put aside, and the Done key offers it
 * to the delegate.
 */
#include "social/ShareToTextField.h"

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITouch.h"
#include "social/ShareToObject.h"
#include "social/ShareToViewCell.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

constexpr CGFloat kLeftInset = 5;
constexpr CGFloat kSideViewGap = 7.5;
constexpr CGFloat kRightViewSize = 38;
constexpr CGFloat kTokenGap = 5;
// Tokens sit this much above the typing line, so that their capsule
// centres on the text.
constexpr CGFloat kTokenRaise = 4;

bool isMarker(const std::string& text) { return text.empty() || text == " " || text == ShareToTextField::kSelectionMarker; }

}

ShareToTextField::ShareToTextField(const CGRect& frame)
    : ShareToSearchField(frame)
{
    // The base setter is called directly, so no layout or search runs during construction. The
    // blank gives the delete key a character to remove; on an empty text the edit hook would not
    // be asked, and backspace could not reach the tokens.
    UITextField::setText(" ");
    setContentVerticalAlignment(UIControlContentVerticalAlignment::Top);
    setClearButtonMode(UITextFieldViewMode::Never);
    keyboardType = UIKeyboardType::NamePhonePad;
    returnKeyType = UIReturnKeyType::Done;
    enablesReturnKeyAutomatically = false;
    addTarget(this, [this](UIControl&) { didBeginEditing(); }, UIControlEventEditingDidBegin);
    addTarget(this, [this](UIControl&) { textFieldDidEndEditing(); }, UIControlEventEditingDidEnd);
}

ShareToTextField::~ShareToTextField() = default;

std::vector<std::shared_ptr<ShareToObject>> ShareToTextField::cells() const
{
    std::vector<std::shared_ptr<ShareToObject>> out;
    for (const auto& cell : _cellViews)
        out.push_back(cell->object());
    return out;
}

// Tokens ----------------------------------------------------------------------

void ShareToTextField::addCellWithObject(const std::shared_ptr<ShareToObject>& object)
{
    auto cell = std::make_shared<ShareToViewCell>();
    cell->setObject(object);
    cell->setTitle(object ? object->showTitle : std::string {});
    // A touch on a token reaches the field, which selects it.
    cell->setUserInteractionEnabled(false);
    _cellViews.push_back(cell);
    addSubview(cell);
    // Replaces whatever was typed with the blank and searches for an empty text before the
    // delegate hears of the new token. The token is already in _cellViews, so this call also makes
    // room for it.
    setText(" ");
    if (m_myDelegate)
        m_myDelegate->didAddCellAtIndex(int(_cellViews.size()) - 1);
}

void ShareToTextField::removeCellWithObject(const std::shared_ptr<ShareToObject>& object)
{
    auto found = _cellViews.end();
    if (object) {
        found = std::find_if(_cellViews.begin(), _cellViews.end(), [&](const auto& cell) {
            return cell->object() && cell->object()->isSameRecipient(*object);
        });
    }
    if (found != _cellViews.end()) {
        auto cell = *found;
        int index = int(found - _cellViews.begin());
        _cellViews.erase(found);
        cell->removeFromSuperview();
        if (cell == _selectedCell)
            _selectedCell.reset();
        if (m_myDelegate)
            m_myDelegate->didRemoveCellAtIndex(index);
    }
    // The same text is set again for its side effects: the remaining tokens are laid out anew, the
    // height is adjusted and the search repeated. This happens even when no token matched.
    setText(text());
}

// Unlike the removal of a single token, this calls no delegate method and leaves text and height
// alone; the next setText adjusts the height.
void ShareToTextField::removeAllCells()
{
    for (const auto& cell : _cellViews)
        cell->removeFromSuperview();
    _cellViews.clear();
    _selectedCell.reset();
}

void ShareToTextField::setSelectedCell(std::shared_ptr<ShareToViewCell> cell)
{
    if (_selectedCell)
        _selectedCell->setSelected(false);
    _selectedCell = std::move(cell);
    if (_selectedCell) {
        _selectedCell->setSelected(true);
        // The marker replaces any typed text; textRectForBounds hides it and getInputText reads it
        // as empty.
        setText(kSelectionMarker);
    } else if (!_cellViews.empty()) {
        setText(" ");
    }
}

void ShareToTextField::removeSelectedCell()
{
    if (!_selectedCell)
        return;
    auto object = _selectedCell->object();
    // Told while the token is still in _cellViews; didRemoveCellAtIndex follows once it is gone,
    // with the index it had.
    if (m_myDelegate)
        m_myDelegate->didRemoveObject(object);
    // The selected token itself goes, even when an equal recipient sits
    // before it.
    auto cell = _selectedCell;
    auto found = std::find(_cellViews.begin(), _cellViews.end(), cell);
    if (found != _cellViews.end()) {
        int index = int(found - _cellViews.begin());
        _cellViews.erase(found);
        cell->removeFromSuperview();
        if (m_myDelegate)
            m_myDelegate->didRemoveCellAtIndex(index);
    }
    _selectedCell.reset();
    setText(_cellViews.empty() ? "" : " ");
}

void ShareToTextField::selectLastCell()
{
    if (!_cellViews.empty())
        setSelectedCell(_cellViews.back());
}

std::string ShareToTextField::getInputText() const
{
    if (!hasText())
        return {};
    std::string_view t = text();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!t.empty() && blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && blank(t.back()))
        t.remove_suffix(1);
    return std::string(t);
}

bool ShareToTextField::hasText() const { return !isMarker(text()); }

// Editing ---------------------------------------------------------------------

bool ShareToTextField::shouldUpdate(bool isDeletion)
{
    // Backspace takes two presses to remove a token. With nothing typed, the first selects the
    // last token and is refused, so the marker set by the selection stays in place; the second
    // finds the selection and removes it. Without tokens a deletion is an ordinary edit.
    if (isDeletion && !hasText() && !_selectedCell && !_cellViews.empty()) {
        selectLastCell();
        return false;
    }
    if (isDeletion && _selectedCell) {
        removeSelectedCell();
        delayedUpdate();
        return false;
    }
    if (!isDeletion && !hasText() && _selectedCell) {
        removeSelectedCell();
        delayedUpdate();
        // The field makes the edit after the one-character marker it had
        // when the edit was offered. With the last token gone the text is
        // empty and the typed character would land outside it and be lost;
        // a blank keeps its place (the typed text is read trimmed).
        if (text().empty())
            UITextField::setText(" ");
        return true;
    }
    delayedUpdate();
    return true;
}

void ShareToTextField::setText(std::string text)
{
    // Layout depends on the tokens and not on the text, so the height can be settled first; the
    // search that follows then scrolls by the current line count.
    updateHeight();
    ShareToSearchField::setText(std::move(text));
}

void ShareToTextField::search()
{
    if (hasText())
        scrollToEditingLine(false);
    if (m_myDelegate)
        m_myDelegate->searchText(getInputText());
}

void ShareToTextField::didBeginEditing() { m_inputText.clear(); }

void ShareToTextField::textFieldDidEndEditing()
{
    // Only a selection is cleared here: clearing none would set the blank
    // marker over typed text before it is saved.
    if (_selectedCell)
        setSelectedCell(nullptr);
    m_inputText = getInputText();
    setText(_cellViews.empty() ? "" : " ");
    scrollToTop();
}

void ShareToTextField::doneAction()
{
    // Giving up first responder ends editing, which runs textFieldDidEndEditing and fills
    // m_inputText, so it has to come before that copy is tested. When the delegate returns false,
    // the text is put back into the field.
    ShareToSearchField::doneAction();
    if (m_myDelegate && !m_inputText.empty() && !m_myDelegate->doneAction(m_inputText))
        keepTyped(m_inputText);
}

void ShareToTextField::keepTyped(const std::string& text) { setText((_cellViews.empty() ? "" : " ") + text); }

void ShareToTextField::touchesEnded(const UITouchSet& touches, UIEvent* event)
{
    if (!touches.empty() && isTouchInside()) {
        CGPoint point = touches.front()->locationInView(this);
        for (const auto& cell : _cellViews) {
            if (CGRectContainsPoint(cell->frame(), point)) {
                ShareToSearchField::touchesEnded(touches, event);
                setSelectedCell(cell);
                return;
            }
        }
        if (_selectedCell)
            setSelectedCell(nullptr);
    }
    ShareToSearchField::touchesEnded(touches, event);
}

// Scrolling -------------------------------------------------------------------

UIScrollView* ShareToTextField::getScrollView() const
{
    for (UIView* view = const_cast<ShareToTextField*>(this); view; view = view->superview()) {
        if (auto* scroll = dynamic_cast<UIScrollView*>(view))
            return scroll;
    }
    return nullptr;
}

void ShareToTextField::scrollToTop()
{
    UIScrollView* scroll = getScrollView();
    if (!scroll)
        return;
    scroll->setScrollEnabled(false);
    scroll->setContentOffset({ 0, 0 }, true);
    if (m_myDelegate)
        m_myDelegate->textFieldDidResize(false);
}

void ShareToTextField::scrollToEditingLine(bool)
{
    UIScrollView* scroll = getScrollView();
    if (!scroll || _lineCount < 2)
        return;
    CGFloat y = topOfLine(_lineCount - 1) + 10;
    if (scroll->contentOffset().y == y)
        return;
    scroll->setScrollEnabled(true);
    scroll->setContentOffset({ 0, y }, true);
    scroll->setScrollEnabled(false);
}

// Geometry --------------------------------------------------------------------

CGFloat ShareToTextField::fontHeight() const { return font()->ascender() - font()->descender(); }

CGFloat ShareToTextField::marginY() const { return std::floor(fontHeight() / 1.75); }

CGFloat ShareToTextField::topOfLine(int line) const
{
    if (line <= 0)
        return 0;
    return marginY() + line * fontHeight() + (line - 1) * kLineGap;
}

CGFloat ShareToTextField::centerOfLine(int line) const
{
    return topOfLine(line) + std::floor((fontHeight() + kLineGap) / 2);
}

CGFloat ShareToTextField::heightWithLines(int lines) const
{
    CGFloat gaps = lines > 0 ? (lines - 1) * kLineGap : 0;
    return marginY() + lines * fontHeight() + gaps + marginY();
}

CGFloat ShareToTextField::rightReserve() const { return rightView() ? kRightViewSize : 0; }

CGFloat ShareToTextField::layoutCells()
{
    const CGFloat h = fontHeight() + 1;
    const CGFloat m = std::floor(h / 1.75);
    const CGFloat left = leftView() ? leftView()->frame().size.width + kSideViewGap : kLeftInset;
    const CGFloat right = rightReserve();
    _cursorOrigin = { left, m };
    _lineCount = 1;
    const CGFloat width = std::trunc(bounds().size.width);
    auto newLine = [&] {
        _cursorOrigin.x = left;
        _cursorOrigin.y += h + kLineGap;
        ++_lineCount;
    };
    // While the field has no width, the tokens keep their frames and one line is counted.
    if (width != 0) {
        for (const auto& cell : _cellViews) {
            CGSize size = cell->sizeThatFits(CGSizeZero);
            // Example for a width of 320, no side views and tokens 100 wide: the cursor goes from
            // 5 to 110 and then 215. The third token would need 215 + 100 + 5 = 320, which is not
            // below the width, so it starts a new line.
            if (_cursorOrigin.x + size.width + right + kTokenGap >= width)
                newLine();
            cell->setFrame(CGRectMake(_cursorOrigin.x, _cursorOrigin.y - kTokenRaise, size.width, size.height));
            _cursorOrigin.x += size.width + kTokenGap;
        }
        // When less than kTypingRoom is left after the last token, typing moves to a line of its
        // own, which counts in the height.
        if (width - (_cursorOrigin.x + right + kTokenGap) < kTypingRoom)
            newLine();
    }
    return _cursorOrigin.y + h + m;
}

void ShareToTextField::updateHeight()
{
    CGFloat current = frame().size.height;
    CGFloat needed = layoutCells();
    // A field of zero height is left so, and textFieldDidResize(true) is sent just for a real
    // change.
    if (current == 0 || current == needed)
        return;
    CGRect f = frame();
    f.size.height = needed;
    setFrame(f);
    setNeedsDisplay();
    if (m_myDelegate)
        m_myDelegate->textFieldDidResize(true);
}

CGRect ShareToTextField::textRectForBounds(const CGRect& b) const
{
    // An empty rectangle left of the field keeps the marker out of sight while a token is
    // selected.
    if (text() == kSelectionMarker)
        return CGRectMake(-10, 0, 0, 0);
    CGRect rect = CGRectOffset(b, _cursorOrigin.x, _cursorOrigin.y);
    rect.size.width = std::max<CGFloat>(0, b.size.width - (_cursorOrigin.x + kTokenGap + rightReserve()));
    return rect;
}

CGRect ShareToTextField::editingRectForBounds(const CGRect& b) const { return textRectForBounds(b); }

CGRect ShareToTextField::placeholderRectForBounds(const CGRect& b) const { return textRectForBounds(b); }

CGRect ShareToTextField::leftViewRectForBounds(const CGRect& b) const
{
    if (!leftView())
        return CGRectZero;
    CGSize size = leftView()->frame().size;
    return CGRectMake(b.origin.x + kLeftInset, marginY(), size.width, size.height);
}

CGRect ShareToTextField::rightViewRectForBounds(const CGRect& b) const
{
    if (!rightView())
        return CGRectZero;
    // Pinned to the bottom right corner, so the view stays beside the last line as the field
    // grows.
    return CGRectMake(CGRectGetMaxX(b) - kRightViewSize, CGRectGetMaxY(b) - kRightViewSize, kRightViewSize, kRightViewSize);
}

CGSize ShareToTextField::sizeThatFits(CGSize size) const
{
    // A pending layout pass runs first, because it brings _lineCount up to date for the height
    // below.
    const_cast<ShareToTextField*>(this)->layoutIfNeeded();
    return { size.width, heightWithLines(_lineCount) };
}

void ShareToTextField::layoutSubviews()
{
    ShareToSearchField::layoutSubviews();
    layoutCells();
}

}
