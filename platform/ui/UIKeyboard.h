#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/UIView.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

class UIWindow;

enum class UIKeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress };
enum class UIReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class UITextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class UITextAutocorrectionType { Default, No, Yes };

// What a text input asks of the keyboard. A view with these traits brings
// up the keyboard panel when it becomes first responder.
class UITextInputTraits {
public:
    virtual ~UITextInputTraits() = default;

    UIKeyboardType keyboardType { UIKeyboardType::Default };
    UIReturnKeyType returnKeyType { UIReturnKeyType::Default };
    UITextAutocapitalizationType autocapitalizationType { UITextAutocapitalizationType::Sentences };
    UITextAutocorrectionType autocorrectionType { UITextAutocorrectionType::Default };
    bool enablesReturnKeyAutomatically { false };
    bool secureTextEntry { false };

    // Whether Return types a line break here (several lines of text): the
    // keys then carry one more that closes them, as Return cannot.
    virtual bool breaksLines() const { return false; }
};

// The notifications around the keyboard panel; their user information
// holds the frames (in window coordinates) under the keys below.
inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

// Moves a panel that floats over its superview up, as far as it takes, so
// that its bottom clears the keyboard panel while that is shown; never
// above the superview's top.
void keepAboveKeyboard(UIView& panel);

// Rectangles inside the platform's value type (NSValue's valueWithCGRect:
// and CGRectValue); a value that holds none reads as the zero rectangle.
Value valueWithCGRect(const CGRect& rect);
CGRect CGRectValue(const Value& value);

// The on-screen keyboard: a 216-point panel at the bottom of the window
// whose keys type into the first responder, as the physical keyboard and
// the input method (the host's text input) do beside it. Letters, a page
// of digits and punctuation (first for the numeric keyboard types), Shift
// for one capital, Backspace, space and Return (titled by the input's
// return key); for an input of several lines, whose Return breaks the
// line, a key that closes the keyboard. Layouts make room for it as they
// must on the phone.
class UIKeyboard : public UIView {
public:
    static constexpr CGFloat kHeight = 216;
    static constexpr double kAnimationDuration = 0.25;
    static constexpr const char* kDismissCaption = "收起";

    enum class KeyKind { Character, Shift, Backspace, Space, Return, Letters, Digits, Dismiss };
    struct Key {
        KeyKind kind { KeyKind::Character };
        // What the key shows (a Character key also types it).
        std::string caption;
        CGRect frame;
    };
    enum class Page { Letters, Digits };

    UIKeyboard();

    bool isShown() const { return m_shown; }
    // Shows or hides the panel in the window, posting will- and did-
    // notifications around the slide.
    void setWanted(UIWindow& window, bool wanted);
    // The input that now takes the keys: its keyboard type picks the first
    // page, its return key type the title of Return.
    void setInputTraits(const UITextInputTraits* traits);

    Page page() const { return m_page; }
    bool isShifted() const { return m_shifted; }
    // The keys of the page shown, in the panel's coordinates.
    const std::vector<Key>& keys() const { return m_keys; }
    // The key whose caption this is, on the page shown.
    const Key* keyWithCaption(std::string_view caption) const;

    void drawRect(const CGRect& rect) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

private:
    void post(const char* name, const CGRect& begin, const CGRect& end);
    void layOutKeys();
    std::optional<std::size_t> keyAt(const UITouchSet& touches) const;
    void press(const Key& key);

    bool m_shown { false };
    unsigned m_generation { 0 };
    Page m_page { Page::Letters };
    bool m_shifted { false };
    bool m_dismissKey { false };
    std::string m_returnTitle;
    std::vector<Key> m_keys;
    std::optional<std::size_t> m_pressed;
};

}
