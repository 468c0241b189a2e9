#pragma once

#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UILabel;

// The start-up lock: a prompt over the whole navigation that goes away only
// when the typed text checks against the stored "startup_password" (a
// salted hash, see passwordHash). A wrong text shows the "Warning" alert
// and is cleared from the field.
class PasswordViewController : public UIViewController, public UITextFieldDelegate {
public:
    static constexpr const char* startupPasswordKey = "startup_password";

    PasswordViewController();
    ~PasswordViewController() override;

    // Whether a start-up password is set: the key holds a text.
    static bool isPasswordSet();

    const std::shared_ptr<UILabel>& titleLbl() const { return m_titleLbl; }
    const std::shared_ptr<UITextField>& pwdFld() const { return m_pwdFld; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }

    // Runs once the right password dismissed the prompt.
    void setOnUnlock(std::function<void()> onUnlock) { m_onUnlock = std::move(onUnlock); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    bool textFieldShouldReturn(UITextField& textField) override;
    void confirm();

private:
    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UITextField> m_pwdFld;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::function<void()> m_onUnlock;
};

}
