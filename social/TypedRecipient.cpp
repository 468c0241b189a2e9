/*
 * Decides whether typed text can serve as a phone number and shows the reason when it cannot. The
 * format is tested before the device's ability to send texts, so malformed text gets the format
 * message on any device.
 */
#include "social/TypedRecipient.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/ui/UIAlertView.h"

#include <algorithm>

namespace daymark {

TypedRecipient readTypedRecipient(std::string_view typed, bool canSendText)
{
    const std::string text = stringByTrimmingWhitespaceAndNewlines(std::string(typed));
    if (text.empty())
        return {};
    const bool numberLike = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' || c == '+';
    });
    // "555-01" passes with five digits, while "1-2" has only two and is refused.
    const auto digits = std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numberLike || digits < 3)
        return { {}, formatString(L("Typed text is no phone number"), text) };
    if (!canSendText)
        return { {}, L("Sorry, device cant support message, cant share.") };
    return { text, {} };
}

void showTypedRecipientRefusal(const TypedRecipient& reading, std::shared_ptr<UIAlertView>& shown)
{
    // An alert still on screen is closed without animation first, so that two never overlap.
    if (shown && shown->superview())
        shown->dismissWithClickedButtonIndex(shown->cancelButtonIndex(), false);
    shown = UIAlertView::initWithTitle(L("Warning"), reading.refusal, nullptr, L("Confirm"));
    shown->show();
}

}
