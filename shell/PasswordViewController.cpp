/*
 * Puts up a password prompt and holds it there until the typed text matches the stored one.
 * loadView() builds the label, field and button, and viewDidLoad() then gives them their texts and
 * makes the screen the field's delegate, so it relies on loadView() having run. The button and the
 * keyboard's return key both lead to confirm(), which either clears the field and warns, or
 * dismisses the prompt and then runs the unlock callback.
 */
#include "shell/PasswordViewController.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/AnswerAlerts.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"

namespace daymark {

PasswordViewController::PasswordViewController() = default;

PasswordViewController::~PasswordViewController()
{
    // The field is shared through pwdFld() and may outlive the screen, so its pointer back is
    // cleared. It is null when the view was never loaded.
    if (m_pwdFld)
        m_pwdFld->setDelegate(nullptr);
}

bool PasswordViewController::isPasswordSet()
{
    // A missing key and an empty text both count as no password.
    return !NSUserDefaults::standardUserDefaults().stringForKey(startupPasswordKey).value_or("").empty();
}

void PasswordViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 20, 320, 460));
    root->setBackgroundColor(SkinManager::mainBgColor());
    m_titleLbl = std::make_shared<UILabel>(CGRectMake(20, 60, 280, 30));
    m_titleLbl->setBackgroundColor(UIColor::clearColor());
    m_titleLbl->setTextAlignment(UITextAlignment::Center);
    m_titleLbl->setFont(UIFont::boldSystemFontOfSize(18));
    m_titleLbl->setTextColor(SkinManager::mainTextColor());
    m_pwdFld = std::make_shared<UITextField>(CGRectMake(20, 100, 280, 36));
    m_pwdFld->setBorderStyle(UITextBorderStyle::RoundedRect);
    // The dots at a size to count them by.
    m_pwdFld->setFont(UIFont::systemFontOfSize(18));
    m_pwdFld->secureTextEntry = true;
    m_pwdFld->autocapitalizationType = UITextAutocapitalizationType::None;
    m_pwdFld->autocorrectionType = UITextAutocorrectionType::No;
    m_pwdFld->returnKeyType = UIReturnKeyType::Done;
    m_confirmBtn = UIButton::buttonWithType(UIButtonType::RoundedRect);
    m_confirmBtn->setFrame(CGRectMake(20, 150, 280, 44));
    m_confirmBtn->addTarget(this, [this](UIControl&) { confirm(); }, UIControlEventTouchUpInside);
    // The casts give the list one element type, which the braced loop needs.
    for (const std::shared_ptr<UIView>& view : { std::static_pointer_cast<UIView>(m_titleLbl),
             std::static_pointer_cast<UIView>(m_pwdFld), std::static_pointer_cast<UIView>(m_confirmBtn) })
        root->addSubview(view);
    setView(root);
}

void PasswordViewController::viewDidLoad()
{
    m_titleLbl->setText(NSLocalizedString("Please type password", ""));
    m_pwdFld->setDelegate(this);
    m_pwdFld->becomeFirstResponder();
    m_confirmBtn->setTitle(NSLocalizedString("Confirm", ""), UIControlStateNormal);
}

void PasswordViewController::viewDidAppear(bool animated)
{
    UIViewController::viewDidAppear(animated);
    // The view had no window while it loaded; the keyboard comes up as
    // soon as it has one.
    m_pwdFld->becomeFirstResponder();
}

bool PasswordViewController::textFieldShouldReturn(UITextField&)
{
    confirm();
    return true;
}

void PasswordViewController::confirm()
{
    const std::string stored = NSUserDefaults::standardUserDefaults().stringForKey(startupPasswordKey).value_or("");
    if (!passwordMatches(m_pwdFld->text(), stored)) {
        // The dots of a refused try would only be typed onto; the next try
        // starts from an empty field, which takes the keys again once the
        // alert is answered.
        m_pwdFld->setText("");
        // A weak reference, so a waiting alert does not keep the field alive; if the field is gone
        // when the answer comes, nothing happens.
        std::weak_ptr<UITextField> field = m_pwdFld;
        AnswerAlertView::initWithTitle(NSLocalizedString("Warning", ""), NSLocalizedString("Wrong password", ""),
            NSLocalizedString("Confirm", ""), {},
            [field](int) {
                if (auto typed = field.lock())
                    typed->becomeFirstResponder();
            })
            ->show();
        // Leaving here keeps the prompt up and m_onUnlock untouched for the next try.
        return;
    }
    m_pwdFld->resignFirstResponder();
    // The callback may drop the last other owner of this screen.
    auto self = shared_from_this();
    // Taken into a local before the dismissal, so the call below does not depend on the member.
    // The prompt is dismissed first, and an unset callback is skipped.
    auto onUnlock = std::move(m_onUnlock);
    dismissModalViewControllerAnimated(false);
    if (onUnlock)
        onUnlock();
}

}
