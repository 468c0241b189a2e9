#pragma once

#include "platform/ui/UITextField.h"

#include <memory>

namespace daymark {

class NSTimer;
class ShareToSearchField;

// The search field's edit hook: every proposed edit, the clear button and
// the return key go to the field it serves.
class SearchTextFieldInternal : public UITextFieldDelegate {
public:
    explicit SearchTextFieldInternal(ShareToSearchField& textField)
        : _textField(&textField)
    {
    }

    bool textField(UITextField&, NSRange shouldChangeCharactersInRange, const std::string& replacementString) override;
    bool textFieldShouldClear(UITextField&) override;
    bool textFieldShouldReturn(UITextField&) override;

private:
    ShareToSearchField* _textField;
};

// A text field that searches after edits: every edit schedules a search
// for the end of the current pass of the run loop, so that several edits
// in one pass lead to one search. The return key reads Done and ends
// editing.
class ShareToSearchField : public UITextField {
public:
    explicit ShareToSearchField(const CGRect& frame = CGRectZero);
    ~ShareToSearchField() override;

    // Whether a proposed edit (a deletion, or an insertion) may be made.
    virtual bool shouldUpdate(bool isDeletion);
    void delayedUpdate();
    // Sets the text and searches at once.
    void setText(std::string text) override;
    virtual void search() { }
    virtual void doneAction();

    bool hasPendingSearch() const { return static_cast<bool>(_searchTimer); }

private:
    void dispatchUpdate();

    std::unique_ptr<SearchTextFieldInternal> _internal;
    std::shared_ptr<NSTimer> _searchTimer;
};

}
