#pragma once

#include "platform/foundation/Text.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/TextAppearance.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

namespace daymark {

class UITextView;

class UITextViewDelegate {
public:
    virtual ~UITextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(UITextView&) { return true; }
    virtual void textViewDidBeginEditing(UITextView&) { }
    virtual bool textViewShouldEndEditing(UITextView&) { return true; }
    virtual void textViewDidEndEditing(UITextView&) { }
    // Every edit is offered first: the range it replaces (UTF-16 units)
    // and the new text, empty for a deletion.
    virtual bool textView(UITextView&, NSRange shouldChangeTextInRange, const std::string& replacementText)
    {
        (void)shouldChangeTextInRange, (void)replacementText;
        return true;
    }
    virtual void textViewDidChange(UITextView&) { }
};

enum UIDataDetectorTypes : unsigned {
    UIDataDetectorTypeNone = 0,
    UIDataDetectorTypePhoneNumber = 1 << 0,
    UIDataDetectorTypeLink = 1 << 1,
    UIDataDetectorTypeAll = 0xffffffff,
};

inline constexpr const char* UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

// Several lines of text that scroll. The content offset is the bounds'
// origin, so subviews placed inside scroll with the text. A drag scrolls
// within the content (plus its inset); a tap on an editable text view
// makes it first responder. Every edit goes through the delegate, then
// tells did-change to the delegate and as a notification.
class UITextView : public UIView, public TextAppearance, public UITextInputTraits {
public:
    explicit UITextView(const CGRect& frame = CGRectZero);
    ~UITextView() override;

    const std::string& text() const { return m_text.text(); }
    void setText(std::string text);
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    unsigned dataDetectorTypes() const { return m_dataDetectorTypes; }
    void setDataDetectorTypes(unsigned types) { m_dataDetectorTypes = types; }
    UITextViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(UITextViewDelegate* delegate) { m_delegate = delegate; }
    bool isEditing() const { return m_editing; }

    // Scrolling.
    UIEdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(UIEdgeInsets inset);
    // The text's size, padding included (at least the bounds' width).
    CGSize contentSize() const;
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset);
    void setContentOffset(CGPoint offset, bool animated);
    // Scrolls the least needed to show the lines of a range.
    void scrollRangeToVisible(NSRange range);

    bool canBecomeFirstResponder() const override { return m_editable; }
    bool breaksLines() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void moveCaret(int direction) override;
    void moveCaretToEdge(bool end) override;
    // UTF-16 units from the start; the end of the text unless the arrow
    // keys moved it. Setting the text puts it at the end.
    std::size_t caret() const { return m_text.caret(); }
    // Where the caret is drawn while editing, in the view's content.
    CGRect caretRect() const;
    bool hasText() const override { return !m_text.empty(); }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    bool scrollWheel(CGFloat dx, CGFloat dy) override;
    void drawRect(const CGRect& rect) override;

    static constexpr CGFloat kTextPadding = 8;

protected:
    void didMoveToWindow() override;

private:
    CGPoint clampedOffset(CGPoint offset) const;
    void edit(const TextEdit& edit);
    void textChanged();

    EditableText m_text;
    UITextViewDelegate* m_delegate { nullptr };
    UIEdgeInsets m_contentInset;
    unsigned m_dataDetectorTypes { UIDataDetectorTypeNone };
    bool m_editable { true };
    bool m_scrollEnabled { true };
    bool m_editing { false };
    // Touch tracking.
    CGPoint m_touchStart;
    CGPoint m_offsetAtTouch;
    bool m_dragging { false };
};

}
