#pragma once

#include "platform/ui/UITextView.h"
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

// The share-to-Weibo dialog: an alert-style panel of 300 x 205 with the
// account it posts as, a counter of the characters still allowed (UTF-16
// units, so it goes negative on a long text), an editable text of 1 to 140
// characters, and, while the follow offer was never made
// ("has_notice_follow_us" not YES), a ticked box to follow the product's
// Weibo account. Share tells the delegate of the follow (when the box is
// shown and ticked) before the text, then closes; cancel closes first and
// then tells the delegate. Shown over the application's screens, which stay
// visible under its dimmed backdrop; it keeps itself alive while shown.
class RetweetViewController : public UIViewController, public UITextViewDelegate {
public:
    static constexpr std::size_t kMaxLength = 140;
    static constexpr CGRect kPanelFrame { { 10, 90 }, { 300, 205 } };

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
    using UITextViewDelegate::textView;
    const std::shared_ptr<UITextView>& textView() const { return m_textView; }
    const std::shared_ptr<UILabel>& accountLabel() const { return m_accountLabel; }
    const std::shared_ptr<UILabel>& descriptionLabel() const { return m_descriptionLabel; }
    const std::shared_ptr<UIView>& panel() const { return m_panel; }
    // Null while the follow offer is not shown.
    const std::shared_ptr<UICheckBox>& followCheckbox() const { return m_followCheckbox; }
    const std::shared_ptr<UIButton>& sendBtn() const { return m_sendBtn; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }

    void loadView() override;

    void textViewDidChange(UITextView& textView) override;

    void sendBtnTapped();
    void cancelBtnTapped();

private:
    RetweetViewController() = default;
    void close();
    void updateCounter();

    std::string m_accountName;
    std::string m_content;
    RetweetViewControllerDelegate* m_btnDelegate { nullptr };
    std::shared_ptr<UIView> m_panel;
    std::shared_ptr<UILabel> m_accountLabel;
    std::shared_ptr<UILabel> m_descriptionLabel;
    std::shared_ptr<UITextView> m_textView;
    std::shared_ptr<UICheckBox> m_followCheckbox;
    std::shared_ptr<UIButton> m_sendBtn;
    std::shared_ptr<UIButton> m_cancelBtn;
    std::shared_ptr<RetweetViewController> m_self;
};

}
