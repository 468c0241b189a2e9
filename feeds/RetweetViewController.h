#pragma once

#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UICheckBox;
class UILabel;
class UITextView;

// What the owner of the share-to-Weibo dialog hears; each call optional.
class RetweetViewControllerDelegate {
public:
    virtual ~RetweetViewControllerDelegate() = default;
    virtual void sendBtnWasTapped(const std::string& text) { (void)text; }
    virtual void followUsWasTapped() { }
    virtual void cancelBtnWasTapped() { }
};

// The share-to-Weibo dialog: the account it posts as, an editable text of
// 1 to 140 characters, and, while the follow offer was never made
// ("has_notice_follow_us" not YES), a checked box to follow the product's
// Weibo account. Send tells the delegate of the follow (when the box is
// shown and checked) before the text, then closes; cancel closes and tells
// the delegate. Shown over the application's screens, which stay visible
// under its dimmed backdrop; it keeps itself alive while shown.
class RetweetViewController : public UIViewController {
public:
    static constexpr std::size_t kMaxLength = 140;
    static constexpr CGRect kPanelFrame { { 15, 60 }, { 290, 250 } };

    static std::shared_ptr<RetweetViewController> initWithAccountName(
        const std::string& accountName, const std::string& shareContent);
    ~RetweetViewController() override;

    // Not owned: the owner clears it before it goes.
    RetweetViewControllerDelegate* btnDelegate() const { return m_btnDelegate; }
    void setBtnDelegate(RetweetViewControllerDelegate* delegate) { m_btnDelegate = delegate; }

    // Lays the dialog over the key window.
    void show();
    bool isShown() const { return m_self != nullptr; }

    const std::string& accountName() const { return m_accountName; }
    std::string text() const;
    const std::shared_ptr<UITextView>& textView() const { return m_textView; }
    // Null while the follow offer is not shown.
    const std::shared_ptr<UICheckBox>& followCheckbox() const { return m_followCheckbox; }
    const std::shared_ptr<UIButton>& sendBtn() const { return m_sendBtn; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }

    void loadView() override;

    void sendBtnTapped();
    void cancelBtnTapped();

private:
    RetweetViewController() = default;
    void close();

    std::string m_accountName;
    std::string m_content;
    RetweetViewControllerDelegate* m_btnDelegate { nullptr };
    std::shared_ptr<UITextView> m_textView;
    std::shared_ptr<UICheckBox> m_followCheckbox;
    std::shared_ptr<UIButton> m_sendBtn;
    std::shared_ptr<UIButton> m_cancelBtn;
    std::shared_ptr<RetweetViewController> m_self;
};

}
