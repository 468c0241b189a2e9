/*
 * Declares the search bar view and the delegate it reports to. The bar keeps no copy of the text
 * and no focus of its own: both are passed through to the inner field. It listens to that field
 * privately, so outside code hears of edits, return and cancel through UISearchBarDelegate.
 */
#pragma once

#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UISearchBar;

// Each callback has an empty body, so a delegate overrides just the ones it needs.
class UISearchBarDelegate {
public:
    virtual ~UISearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(UISearchBar&) { }
    virtual void searchBarTextDidEndEditing(UISearchBar&) { }
    virtual void searchBar(UISearchBar&, const std::string& textDidChange) { (void)textDidChange; }
    virtual void searchBarSearchButtonClicked(UISearchBar&) { }
    virtual void searchBarCancelButtonClicked(UISearchBar&) { }
};

// A 44-point bar with a rounded search field and, when asked, a cancel
// button. Return in the field is the search button.
class UISearchBar : public UIView, private UITextFieldDelegate {
public:
    static constexpr CGFloat kHeight = 44;

    explicit UISearchBar(const CGRect& frame = CGRectMake(0, 0, 320, kHeight));
    ~UISearchBar() override;

    std::string text() const { return m_field->text(); }
    // Also calls the delegate's text change callback, even when the new text equals the old.
    void setText(std::string text);
    std::string placeholder() const { return m_field->placeholder(); }
    void setPlaceholder(std::string placeholder) { m_field->setPlaceholder(std::move(placeholder)); }
    const std::shared_ptr<UIColor>& tintColor() const { return m_tintColor; }
    void setTintColor(std::shared_ptr<UIColor> color);
    bool showsCancelButton() const { return m_showsCancel; }
    void setShowsCancelButton(bool shows);
    UISearchBarDelegate* delegate() const { return m_delegate; }
    void setDelegate(UISearchBarDelegate* delegate) { m_delegate = delegate; }
    const std::shared_ptr<UITextField>& searchField() const { return m_field; }

    // Focus belongs to the field, so asking the bar whether it is first responder tells whether
    // the field is being edited.
    bool becomeFirstResponder() override { return m_field->becomeFirstResponder(); }
    bool resignFirstResponder() override { return m_field->resignFirstResponder(); }
    bool isFirstResponder() const override { return m_field->isFirstResponder(); }

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;

private:
    void textFieldDidBeginEditing(UITextField&) override;
    void textFieldDidEndEditing(UITextField&) override;
    bool textFieldShouldReturn(UITextField&) override;
    void updateCancelTitleColor();

    std::shared_ptr<UITextField> m_field;
    std::shared_ptr<UIButton> m_cancel;
    std::shared_ptr<UIColor> m_tintColor;
    // Not owned: whoever sets it must clear it before the delegate is destroyed, as
    // UISearchDisplayController does in its destructor.
    UISearchBarDelegate* m_delegate { nullptr };
    // Read by layoutSubviews to reserve room for the button; setShowsCancelButton keeps it in step
    // with the button's hidden state.
    bool m_showsCancel { false };
};

}
