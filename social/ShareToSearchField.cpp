/*
 * Turns the edits of a text field into searches that run once the edit is made. The delegate hooks
 * are asked before the text changes, so an accepted edit starts a zero-delay timer whose callback
 * then searches the new text. Text set from code is searched straight away.
 */
#include "social/ShareToSearchField.h"

#include "platform/foundation/NSTimer.h"

namespace daymark {

bool SearchTextFieldInternal::textField(UITextField&, NSRange, const std::string& replacementString)
{
    return _textField->shouldUpdate(replacementString.empty());
}

bool SearchTextFieldInternal::textFieldShouldClear(UITextField&)
{
    _textField->shouldUpdate(true);
    return true;
}

bool SearchTextFieldInternal::textFieldShouldReturn(UITextField&)
{
    _textField->doneAction();
    return true;
}

ShareToSearchField::ShareToSearchField(const CGRect& frame)
    : UITextField(frame)
    , _internal(std::make_unique<SearchTextFieldInternal>(*this))
{
    setDelegate(_internal.get());
    returnKeyType = UIReturnKeyType::Done;
    enablesReturnKeyAutomatically = false;
}

ShareToSearchField::~ShareToSearchField()
{
    // The run loop keeps a pending timer alive; it must not call back into
    // a field that is gone.
    if (_searchTimer)
        _searchTimer->invalidate();
    setDelegate(nullptr);
}

bool ShareToSearchField::shouldUpdate(bool)
{
    delayedUpdate();
    return true;
}

void ShareToSearchField::delayedUpdate()
{
    if (_searchTimer)
        _searchTimer->invalidate();
    _searchTimer = NSTimer::scheduledTimerWithTimeInterval(0, false, [this] { dispatchUpdate(); });
}

void ShareToSearchField::dispatchUpdate()
{
    // Cleared before searching, so hasPendingSearch() is already false inside search() and an edit
    // made there can schedule the next one.
    _searchTimer.reset();
    search();
}

void ShareToSearchField::setText(std::string text)
{
    UITextField::setText(std::move(text));
    search();
}

void ShareToSearchField::doneAction() { resignFirstResponder(); }

}
