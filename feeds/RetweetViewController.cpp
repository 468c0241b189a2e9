#include "feeds/RetweetViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "shell/SkinManager.h"
#include "shell/UICheckBox.h"

namespace daymark {

namespace {

std::string L(std::string_view key) { return NSLocalizedString(key, ""); }

std::shared_ptr<UIButton> panelButton(const CGRect& frame, const std::string& title)
{
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    button->setBackgroundColor(SkinManager::tableViewCellBgColor(1));
    button->layer().setCornerRadius(8);
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(SkinManager::tableViewSepColor()->CGColor());
    return button;
}

}

std::shared_ptr<RetweetViewController> RetweetViewController::initWithAccountName(
    const std::string& accountName, const std::string& shareContent)
{
    std::shared_ptr<RetweetViewController> dialog(new RetweetViewController());
    dialog->m_accountName = accountName;
    dialog->m_content = shareContent;
    return dialog;
}

RetweetViewController::~RetweetViewController() = default;

std::string RetweetViewController::text() const { return m_textView ? m_textView->text() : m_content; }

void RetweetViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    root->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
    setView(root);

    auto panel = std::make_shared<UIView>(kPanelFrame);
    panel->setBackgroundColor(SkinManager::contentViewBgColor());
    panel->layer().setCornerRadius(10);
    panel->layer().setBorderWidth(1);
    panel->layer().setBorderColor(SkinManager::tableViewSepColor()->CGColor());
    root->addSubview(panel);

    auto title = std::make_shared<UILabel>(CGRectMake(10, 8, 270, 24));
    title->setText(formatString("%@ @%@", L("Share to weibo"), m_accountName));
    title->setFont(UIFont::boldSystemFontOfSize(16));
    title->setTextColor(SkinManager::scheduleTextColor());
    title->setBackgroundColor(UIColor::clearColor());
    title->setAdjustsFontSizeToFitWidth(true);
    panel->addSubview(title);

    m_textView = std::make_shared<UITextView>(CGRectMake(10, 38, 270, 110));
    m_textView->setText(m_content);
    m_textView->setFont(UIFont::systemFontOfSize(15));
    m_textView->setTextColor(SkinManager::scheduleTextColor());
    m_textView->setBackgroundColor(UIColor::whiteColor());
    m_textView->layer().setBorderWidth(1);
    m_textView->layer().setBorderColor(SkinManager::tableViewSepColor()->CGColor());
    panel->addSubview(m_textView);

    if (!NSUserDefaults::standardUserDefaults().boolForKey("has_notice_follow_us")) {
        m_followCheckbox = std::make_shared<UICheckBox>(CGPointMake(10, 158));
        m_followCheckbox->setChecked(true);
        panel->addSubview(m_followCheckbox);
        auto label = std::make_shared<UILabel>(CGRectMake(42, 156, 238, 27));
        label->setText(L("Follow Daymark on Weibo"));
        label->setFont(UIFont::systemFontOfSize(14));
        label->setTextColor(SkinManager::scheduleTextColor());
        label->setBackgroundColor(UIColor::clearColor());
        panel->addSubview(label);
    }

    m_cancelBtn = panelButton(CGRectMake(10, 196, 130, 42), L("Cancel"));
    m_cancelBtn->addTarget(this, [this](UIControl&) { cancelBtnTapped(); }, UIControlEventTouchUpInside);
    panel->addSubview(m_cancelBtn);
    m_sendBtn = panelButton(CGRectMake(150, 196, 130, 42), L("Send"));
    m_sendBtn->addTarget(this, [this](UIControl&) { sendBtnTapped(); }, UIControlEventTouchUpInside);
    panel->addSubview(m_sendBtn);
}

void RetweetViewController::show()
{
    UIWindow* window = UIWindow::keyWindow();
    if (!window || m_self)
        return;
    m_self = std::static_pointer_cast<RetweetViewController>(shared_from_this());
    view()->setFrame(window->bounds());
    window->addSubview(view());
}

void RetweetViewController::sendBtnTapped()
{
    const std::string content = text();
    const std::size_t length = utf16Length(content);
    if (length < 1 || length > kMaxLength) {
        // The dialog stays for a correction.
        auto alert = UIAlertView::initWithTitle(L("Warning"),
            length < 1 ? L("Please type weibo content") : L("Weibo content can not more than 140 characters"),
            nullptr, L("Confirm"));
        alert->show();
        return;
    }
    auto keep = shared_from_this();
    RetweetViewControllerDelegate* delegate = m_btnDelegate;
    const bool follow = m_followCheckbox && m_followCheckbox->isChecked();
    close();
    if (delegate && follow)
        delegate->followUsWasTapped();
    if (delegate)
        delegate->sendBtnWasTapped(content);
}

void RetweetViewController::cancelBtnTapped()
{
    auto keep = shared_from_this();
    RetweetViewControllerDelegate* delegate = m_btnDelegate;
    close();
    if (delegate)
        delegate->cancelBtnWasTapped();
}

void RetweetViewController::close()
{
    if (m_textView)
        m_textView->resignFirstResponder();
    if (auto self = std::move(m_self))
        view()->removeFromSuperview();
}

}
