/*
 * Holds the steps the two schedule editors share, as free functions that keep nothing between
 * calls: the editor passes in its views, its alert slot and its connection. offlineAlert and
 * endTextEditing only build a warning or answer null; showAlert puts one on screen. dictatedText
 * and keyboardFrameIn turn incoming events into plain values. releaseEditor cuts the links back to
 * the editor, so it belongs at the end of the editor's life.
 */
#include "editor/ScheduleEditorForm.h"

#include "app/DaymarkAppDelegate.h"
#include "editor/AddViewController.h"
#include "editor/CommonDatePickerView.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/Reachability.h"
#include "platform/kits/Speech.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITextView.h"

#include <string_view>

namespace daymark::editor_form {

namespace {

}

CGFloat textHeight(const std::string& text)
{
    return sizeWithFont(text, *UIFont::boldSystemFontOfSize(16), CGSizeMake(300, 2000)).height;
}

std::shared_ptr<RecognizeControl> makeVoiceControl(RecognizeControlDelegate* delegate)
{
    auto control = std::make_shared<RecognizeControl>(CGPointMake(20, 70),
        RecognizeControl::initParamWithServer(ServerHosts::shared().baseURL(ServerHosts::speech)));
    control->setEngine("sms", "", "");
    control->setSampleRate(16000);
    control->setDelegate(delegate);
    return control;
}

std::optional<std::string> dictatedText(const ValueArray& results)
{
    if (results.empty())
        return std::nullopt;
    const Value& name = results.front()["NAME"];
    if (!name.isText() || name.text()->empty())
        return std::nullopt;
    return *name.text();
}

CGRect keyboardFrameIn(UIView& view, const NSNotification& notification)
{
    // As in UIKit, the null source view below means window coordinates, so the result suits a view
    // at any offset.
    CGRect end = notification.userInfo ? CGRectValue((*notification.userInfo)[UIKeyboardFrameEndUserInfoKey]) : CGRectZero;
    return view.convertRectFromView(end, nullptr);
}

void showAlert(std::shared_ptr<UIAlertView>& shown, std::shared_ptr<UIAlertView> alert)
{
    // Others may still hold the old alert, so it is detached before its slot is overwritten. The
    // new one must not be null: test the answers of offlineAlert and endTextEditing before passing
    // them on.
    if (shown)
        shown->setDelegate(nullptr);
    shown = std::move(alert);
    shown->show();
}

std::shared_ptr<UIAlertView> offlineAlert()
{
    auto* app = DaymarkAppDelegate::shared();
    if (app && app->getReachabilityStatus() != NotReachable)
        return nullptr;
    // Built without a delegate, so closing it calls nothing back in the editor.
    return UIAlertView::initWithTitle(L("Warning"), L("No available network connection"), nullptr, L("Confirm"));
}

std::shared_ptr<UIAlertView> endTextEditing(UITextView& text, CGFloat screenHeight, UIAlertViewDelegate* delegate)
{
    text.resignFirstResponder();
    CGRect frame = text.frame();
    // With a screenHeight of 480 and a top edge at 100 the height becomes 380; this happens even
    // if the text is then refused.
    frame.size.height = screenHeight - frame.origin.y;
    text.setFrame(frame);
    auto problem = AddViewController::textProblem(text.text());
    return problem ? UIAlertView::initWithTitle(L("Warning"), L(*problem), delegate, L("Confirm")) : nullptr;
}

void dismissEditor(UIViewController& editor, UITextView& text)
{
    text.resignFirstResponder();
    if (auto* navigation = editor.navigationController())
        navigation->dismissModalViewControllerAnimated(true);
    else
        editor.dismissModalViewControllerAnimated(true);
}

void releaseEditor(const void* editor, NSURLConnection* connection, RecognizeControl* voice, UITextView* text,
    CommonDatePickerView* datePanel, UIAlertView* alert)
{
    if (connection)
        connection->cancel();
    const auto clear = [](auto* delegating) {
        if (delegating)
            delegating->setDelegate(nullptr);
    };
    clear(voice);
    clear(text);
    clear(datePanel);
    clear(alert);
    NSNotificationCenter::defaultCenter().removeObserver(editor);
}

}
