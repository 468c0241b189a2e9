#pragma once

#include "social/ShareToSearchField.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class ShareToObject;
class ShareToViewCell;
class UIScrollView;

// What the recipient field tells its listener; every operation is optional.
class ShareToTextFieldDelegate {
public:
    virtual ~ShareToTextFieldDelegate() = default;
    virtual void didAddCellAtIndex(int) { }
    virtual void didRemoveCellAtIndex(int) { }
    // The user removed the selected token; called before it goes.
    virtual void didRemoveObject(const std::shared_ptr<ShareToObject>&) { }
    // YES: the field's height changed; NO: it was scrolled back to the top.
    virtual void textFieldDidResize(bool) { }
    // The typed text may have changed (trimmed, empty for none).
    virtual void searchText(const std::string&) { }
    // Done ended editing with this non-empty typed text; false when it
    // was not taken, and the field shows it again.
    virtual bool doneAction(const std::string&) { return true; }
};

// The recipient field: the chosen recipients as tokens laid out over as
// many lines as they need, then the typing area, which keeps at least 50
// points. Backspace with nothing typed selects the last token, and again
// removes it; typing over a selected token removes it.
//
// The text doubles as a state marker: "" no tokens (the placeholder
// shows), " " tokens and nothing typed, "`" a token is selected (the text
// is hidden); anything else is typed text. The platform field offers a
// backspace on empty text to its delegate as well, so the edit rules hold
// whether or not the " " is there; it is kept so that the caret sits
// after a blank rather than on the tokens' edge.
class ShareToTextField : public ShareToSearchField {
public:
    static constexpr CGFloat kLineGap = 14;
    static constexpr CGFloat kTypingRoom = 50;
    static constexpr const char* kSelectionMarker = "`";

    explicit ShareToTextField(const CGRect& frame = CGRectZero);
    ~ShareToTextField() override;

    ShareToTextFieldDelegate* myDelegate() const { return m_myDelegate; }
    // Not owned: the owner clears it before it goes away.
    void setMyDelegate(ShareToTextFieldDelegate* delegate) { m_myDelegate = delegate; }

    const std::vector<std::shared_ptr<ShareToViewCell>>& cellViews() const { return _cellViews; }
    std::vector<std::shared_ptr<ShareToObject>> cells() const;
    const std::shared_ptr<ShareToViewCell>& selectedCell() const { return _selectedCell; }
    std::int32_t lineCount() const { return _lineCount; }
    CGPoint cursorOrigin() const { return _cursorOrigin; }
    const std::string& inputText() const { return m_inputText; }

    void addCellWithObject(const std::shared_ptr<ShareToObject>& object);
    void removeCellWithObject(const std::shared_ptr<ShareToObject>& object);
    void removeAllCells();
    void setSelectedCell(std::shared_ptr<ShareToViewCell> cell);
    void removeSelectedCell();
    void selectLastCell();
    // The typed text trimmed of spaces and tabs; empty for a marker text.
    std::string getInputText() const;
    // Puts typed text that was not taken back after the tokens.
    void keepTyped(const std::string& text);

    void scrollToTop();
    void scrollToEditingLine(bool animated);
    UIScrollView* getScrollView() const;
    // Places the tokens and returns the height the field needs.
    CGFloat layoutCells();
    void updateHeight();

    CGFloat fontHeight() const;
    CGFloat marginY() const;
    CGFloat topOfLine(int line) const;
    CGFloat centerOfLine(int line) const;
    CGFloat heightWithLines(int lines) const;

    bool shouldUpdate(bool isDeletion) override;
    void setText(std::string text) override;
    void search() override;
    void doneAction() override;
    bool hasText() const override;

    CGRect textRectForBounds(const CGRect& bounds) const override;
    CGRect editingRectForBounds(const CGRect& bounds) const override;
    CGRect placeholderRectForBounds(const CGRect& bounds) const override;
    CGRect leftViewRectForBounds(const CGRect& bounds) const override;
    CGRect rightViewRectForBounds(const CGRect& bounds) const override;
    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    void didBeginEditing();
    void textFieldDidEndEditing();
    CGFloat rightReserve() const;

    std::vector<std::shared_ptr<ShareToViewCell>> _cellViews;
    std::shared_ptr<ShareToViewCell> _selectedCell;
    std::int32_t _lineCount { 1 };
    CGPoint _cursorOrigin { 0, 0 };
    std::string m_inputText;
    ShareToTextFieldDelegate* m_myDelegate { nullptr };
};

}
