#pragma once

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UITouch;
class UIEvent;
using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

// The responder chain: touches that a responder does not handle go on to
// its next responder; the first responder of a window takes the keyboard.
class UIResponder {
public:
    virtual ~UIResponder() = default;

    virtual UIResponder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder() { return false; }
    virtual bool resignFirstResponder() { return true; }
    virtual bool isFirstResponder() const { return false; }

    // The keyboard's input, for responders that edit text: typed text
    // (Return arrives as "\n") and Backspace.
    virtual void insertText(const std::string& text) { (void)text; }
    virtual void deleteBackward() { }
    // The arrow keys: the caret one character left (direction < 0) or right.
    virtual void moveCaret(int direction) { (void)direction; }
    // Home and End: the caret to the start or the end of the text.
    virtual void moveCaretToEdge(bool end) { (void)end; }
    virtual bool hasText() const { return false; }
};

}
