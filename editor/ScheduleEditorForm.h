#pragma once

#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark {

class CommonDatePickerView;
class NSURLConnection;
class RecognizeControl;
class RecognizeControlDelegate;
class UIAlertView;
class UIAlertViewDelegate;
class UITextView;
class UIView;
class UIViewController;
struct NSNotification;

// What the own schedule editor and the friend schedule editor do alike
// around their text view: measuring it, speech input, the keyboard, their
// alerts, the first step of a save, closing and going away. The time and
// repeat rule goes through time_form; the screens around differ.
namespace editor_form {

// The height of the editor's text in its bold 16-point font, wrapped at
// the 300 points of the information block.
CGFloat textHeight(const std::string& text);

// The speech input at (20, 70): the speech server, the SMS engine at
// 16 kHz, reporting to `delegate`.
std::shared_ptr<RecognizeControl> makeVoiceControl(RecognizeControlDelegate* delegate);

// The text a speech result adds: the first entry's "NAME" when it is text
// and not empty; none for an empty list or any other first entry.
std::optional<std::string> dictatedText(const ValueArray& results);

// The keyboard's final frame, from a keyboard notification, in the
// coordinates of `view`; the zero rectangle when the notification has none.
CGRect keyboardFrameIn(UIView& view, const NSNotification& notification);

// Shows `alert` and keeps it in `shown`; the alert it replaces no longer
// reports to the editor.
void showAlert(std::shared_ptr<UIAlertView>& shown, std::shared_ptr<UIAlertView> alert);

// The "No available network connection" warning when the network cannot
// be reached (or there is no application), else nullptr.
std::shared_ptr<UIAlertView> offlineAlert();

// The first step of a save: the text view gives up the keyboard and
// reaches down to `screenHeight` again. Answers the warning (reporting to
// `delegate`) to show when its text cannot be saved, else nullptr.
std::shared_ptr<UIAlertView> endTextEditing(UITextView& text, CGFloat screenHeight, UIAlertViewDelegate* delegate);

// Closes the editor's modal navigation, or the editor itself when it has
// none; the text view gives up the keyboard first.
void dismissEditor(UIViewController& editor, UITextView& text);

// What a going editor leaves behind: its request is cancelled, the voice
// input, the text view, the date panel and the shown alert no longer report
// to it, and it observes no notification. Any of them may be absent.
void releaseEditor(const void* editor, NSURLConnection* connection, RecognizeControl* voice, UITextView* text,
    CommonDatePickerView* datePanel, UIAlertView* alert);

}

}
