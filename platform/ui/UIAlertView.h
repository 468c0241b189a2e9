#pragma once

#include "platform/ui/AlertOverlayView.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIAlertView;
class UILabel;

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    // A button was tapped; the alert is still on screen.
    virtual void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) { (void)alertView, (void)buttonIndex; }
    // The alert has left the screen.
    virtual void alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex)
    {
        (void)alertView, (void)buttonIndex;
    }
};

// A modal message box in the middle of the window: title, message and
// buttons. The cancel button is index 0 and the others follow from 1;
// without a cancel button the others start at 0. Two buttons sit side by
// side (cancel on the left); more are stacked with cancel at the bottom.
class UIAlertView : public AlertOverlayView {
public:
    static constexpr CGFloat kWidth = 284;

    static std::shared_ptr<UIAlertView> initWithTitle(const std::string& title, const std::string& message,
        UIAlertViewDelegate* delegate, const std::string& cancelButtonTitle,
        const std::vector<std::string>& otherButtonTitles = {});
    UIAlertView();

    const std::string& title() const;
    void setTitle(const std::string& title);
    const std::string& message() const;
    void setMessage(const std::string& message);
    UIAlertViewDelegate* delegate() const { return m_delegate; }
    // Not retained: the owner clears it before it goes away.
    void setDelegate(UIAlertViewDelegate* delegate) { m_delegate = delegate; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UILabel>& messageLabel() const { return m_messageLabel; }

    // The cancel button (when titled), then the others.
    void addButtons(const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles);

    // Shows the alert over the key window.
    virtual void show();

    void layoutSubviews() override;

protected:
    void placeForShowing(bool shown, const CGRect& windowBounds) override;
    void clicked(int index) override;
    void didDismiss(int index) override;
    void styleButton(UIButton& button, int index) override;

private:
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UILabel> m_messageLabel;
    UIAlertViewDelegate* m_delegate { nullptr };
};

}
