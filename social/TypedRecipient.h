#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace daymark {

class UIAlertView;

// What the text typed after the chosen recipients of a share picker
// becomes when the user ends it (Return, or the picker's confirm): a phone
// number to text, or the reason it cannot be one. Typed text is never let
// go without one or the other.
struct TypedRecipient {
    // The typed number, without the blanks and line breaks around it;
    // empty when the text is no recipient or nothing was typed.
    std::string number;
    // Why the typed text is no recipient, as the user is told; empty when
    // it is one or nothing was typed.
    std::string refusal;

    bool typed() const { return !number.empty() || !refusal.empty(); }
};

// A number is digits with blanks, "-", "." and "+" between them, at least
// three digits; only a device that sends texts takes one.
TypedRecipient readTypedRecipient(std::string_view typed, bool canSendText);

// Shows the alert that tells the user why the typed text was not taken,
// in place of the one `shown` holds (which it then holds).
void showTypedRecipientRefusal(const TypedRecipient& reading, std::shared_ptr<UIAlertView>& shown);

}
