#pragma once

#include "platform/graphics/TextMeasurer.h"
#include "platform/foundation/Text.h"
#include "platform/ui/TextAppearance.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIKeyboard.h"

#include <memory>
#include <string>

namespace daymark {

class UIImage;
class UITextField;

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
    virtual void textFieldDidBeginEditing(UITextField&) { }
    virtual bool textFieldShouldEndEditing(UITextField&) { return true; }
    virtual void textFieldDidEndEditing(UITextField&) { }
    // Every edit is offered before it is made: the range it replaces (in
    // UTF-16 units) and the new text, empty for a deletion.
    virtual bool textField(UITextField&, NSRange shouldChangeCharactersInRange, const std::string& replacementString)
    {
        (void)shouldChangeCharactersInRange, (void)replacementString;
        return true;
    }
    virtual bool textFieldShouldClear(UITextField&) { return true; }
    virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

enum class UITextBorderStyle { None, Line, Bezel, RoundedRect };
enum class UITextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

inline constexpr const char* UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";

// One line of editable text. A tap makes it first responder (which brings
// up the keyboard); typed text goes through the delegate's vetting, then
// changes the text and sends EditingChanged and the did-change
// notification. Return asks textFieldShouldReturn and sends
// EditingDidEndOnExit.
class UITextField : public UIControl, public TextAppearance, public UITextInputTraits {
public:
    explicit UITextField(const CGRect& frame = CGRectZero);
    ~UITextField() override;

    const std::string& text() const { return m_text.text(); }
    virtual void setText(std::string text);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder);
    UITextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(UITextBorderStyle style);
    const std::shared_ptr<const UIImage>& background() const { return m_background; }
    void setBackground(std::shared_ptr<const UIImage> image);
    UITextFieldViewMode clearButtonMode() const { return m_clearButtonMode; }
    void setClearButtonMode(UITextFieldViewMode mode);
    bool clearsOnBeginEditing() const { return m_clearsOnBeginEditing; }
    void setClearsOnBeginEditing(bool clears) { m_clearsOnBeginEditing = clears; }
    const std::shared_ptr<UIView>& leftView() const { return m_leftView; }
    void setLeftView(std::shared_ptr<UIView> view);
    UITextFieldViewMode leftViewMode() const { return m_leftViewMode; }
    void setLeftViewMode(UITextFieldViewMode mode);
    const std::shared_ptr<UIView>& rightView() const { return m_rightView; }
    void setRightView(std::shared_ptr<UIView> view);
    UITextFieldViewMode rightViewMode() const { return m_rightViewMode; }
    void setRightViewMode(UITextFieldViewMode mode);
    UITextFieldDelegate* delegate() const { return m_delegate; }
    // Not retained: the owner clears it before it goes away.
    void setDelegate(UITextFieldDelegate* delegate) { m_delegate = delegate; }
    bool isEditing() const { return m_editing; }

    // Geometry that subclasses may change.
    virtual CGRect textRectForBounds(const CGRect& bounds) const;
    virtual CGRect editingRectForBounds(const CGRect& bounds) const;
    virtual CGRect placeholderRectForBounds(const CGRect& bounds) const;
    virtual CGRect leftViewRectForBounds(const CGRect& bounds) const;
    virtual CGRect rightViewRectForBounds(const CGRect& bounds) const;
    virtual CGRect clearButtonRectForBounds(const CGRect& bounds) const;
    virtual CGRect borderRectForBounds(const CGRect& bounds) const { return bounds; }

    // Responder.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void moveCaret(int direction) override;
    void moveCaretToEdge(bool end) override;
    // UTF-16 units from the start; the end of the text unless the arrow
    // keys moved it. Setting the text puts it at the end.
    std::size_t caret() const { return m_text.caret(); }
    bool hasText() const override { return !m_text.empty(); }

    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;
    CGSize sizeThatFits(CGSize size) const override;

protected:
    void didMoveToWindow() override;

private:
    bool showsView(UITextFieldViewMode mode) const;
    bool showsClearButton() const;
    // Offers an edit to the delegate and makes it when allowed.
    void edit(const TextEdit& edit);
    void textChanged();
    std::string shownText() const;

    EditableText m_text;
    std::string m_placeholder;
    std::shared_ptr<const UIImage> m_background;
    std::shared_ptr<UIView> m_leftView;
    std::shared_ptr<UIView> m_rightView;
    UITextFieldDelegate* m_delegate { nullptr };
    UITextBorderStyle m_borderStyle { UITextBorderStyle::None };
    UITextFieldViewMode m_clearButtonMode { UITextFieldViewMode::Never };
    UITextFieldViewMode m_leftViewMode { UITextFieldViewMode::Never };
    UITextFieldViewMode m_rightViewMode { UITextFieldViewMode::Never };
    bool m_clearsOnBeginEditing { false };
    bool m_editing { false };
};

}
