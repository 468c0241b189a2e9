#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/UIView.h"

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

// Rectangles inside the platform's value type (NSValue's valueWithCGRect:
// and CGRectValue); a value that holds none reads as the zero rectangle.
Value valueWithCGRect(const CGRect& rect);
CGRect CGRectValue(const Value& value);

// The on-screen keyboard: a 216-point panel at the bottom of the window.
// The text itself comes from the physical keyboard and the input method
// (the host's text input) or from tests; the panel is where the keys
// would be, so that layouts make room for it as they must.
class UIKeyboard : public UIView {
public:
    static constexpr CGFloat kHeight = 216;
    static constexpr double kAnimationDuration = 0.25;

    UIKeyboard();

    bool isShown() const { return m_shown; }
    // Shows or hides the panel in the window, posting will- and did-
    // notifications around the slide.
    void setWanted(UIWindow& window, bool wanted);

    void drawRect(const CGRect& rect) override;

private:
    void post(const char* name, const CGRect& begin, const CGRect& end);

    bool m_shown { false };
    unsigned m_generation { 0 };
};

}
