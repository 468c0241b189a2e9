/*
 * Builds and runs an alert-like panel for posting a short text to Weibo. loadView lays out the
 * panel and fills it from the account name and text stored at creation; edits come back through
 * textViewDidChange, which refreshes the counter. show puts the view on the key window and makes
 * the dialog own itself, and close ends that ownership, so both button handlers hold a reference
 * of their own until they finish. Sending checks the length first and leaves the dialog open on a
 * refusal, while cancelling closes without a check.
 */
#include "feeds/RetweetViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "shell/SkinManager.h"
#include "shell/UICheckBox.h"

namespace daymark {

namespace {

std::shared_ptr<UIButton> panelButton(const CGRect& frame, const std::string& title)
{
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    button->setBackgroundColor(UIColor::whiteColor());
    button->layer().setCornerRadius(8);
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(SkinManager::tableViewSepColor()->CGColor());
    return button;
}

}

// The constructor is private, so make_shared cannot reach it and the object is built with new.
// Both strings are just stored here; loadView reads them later, so they must be in place before
// the view is built.
std::shared_ptr<RetweetViewController> RetweetViewController::initWithAccountName(
    const std::string& accountName, const std::string& shareContent)
{
    std::shared_ptr<RetweetViewController> dialog(new RetweetViewController());
    dialog->m_accountName = accountName;
    dialog->m_content = shareContent;
    return dialog;
}

RetweetViewController::~RetweetViewController() = default;

// Until loadView has made the text view, the text given at creation is the answer; from then on
// the user's edits count.
std::string RetweetViewController::text() const { return m_textView ? m_textView->text() : m_content; }

void RetweetViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    root->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
    setView(root);

    // The panel keeps its size: nothing in the dialog lays it out again.
    m_panel = std::make_shared<UIView>(kPanelFrame);
    m_panel->setBackgroundColor(UIColor::colorWithRed(0.1, 0.16, 0.3, 0.92));
    m_panel->layer().setCornerRadius(10);
    m_panel->layer().setBorderWidth(2);
    m_panel->layer().setBorderColor(UIColor::whiteColor()->CGColor());
    root->addSubview(m_panel);

    auto title = std::make_shared<UILabel>(CGRectMake(10, 6, 280, 22));
    title->setText("分享到微博");
    title->setTextAlignment(UITextAlignment::Center);
    title->setFont(UIFont::boldSystemFontOfSize(16));
    title->setTextColor(UIColor::whiteColor());
    title->setBackgroundColor(UIColor::clearColor());
    m_panel->addSubview(title);

    auto logo = std::make_shared<UIImageView>(CGRectMake(15, 32, 23, 23));
    logo->setImage(UIImage::imageNamed("account_weibo_logo.png"));
    m_panel->addSubview(logo);

    m_accountLabel = std::make_shared<UILabel>(CGRectMake(44, 32, 120, 23));
    m_accountLabel->setText(m_accountName);
    m_accountLabel->setFont(UIFont::boldSystemFontOfSize(12));
    m_accountLabel->setMinimumFontSize(9);
    m_accountLabel->setAdjustsFontSizeToFitWidth(true);
    m_accountLabel->setTextColor(UIColor::whiteColor());
    m_accountLabel->setBackgroundColor(UIColor::clearColor());
    m_panel->addSubview(m_accountLabel);

    m_descriptionLabel = std::make_shared<UILabel>(CGRectMake(164, 32, 121, 23));
    m_descriptionLabel->setFont(UIFont::boldSystemFontOfSize(12));
    m_descriptionLabel->setTextAlignment(UITextAlignment::Right);
    m_descriptionLabel->setTextColor(UIColor::whiteColor());
    m_descriptionLabel->setBackgroundColor(UIColor::clearColor());
    m_panel->addSubview(m_descriptionLabel);

    m_textView = std::make_shared<UITextView>(CGRectMake(15, 60, 270, 80));
    m_textView->setText(m_content);
    m_textView->setFont(UIFont::boldSystemFontOfSize(13));
    m_textView->setTextColor(UIColor::blackColor());
    m_textView->setBackgroundColor(UIColor::whiteColor());
    m_textView->setDelegate(this);
    m_panel->addSubview(m_textView);
    // The first count needs both the description label and the text view, so it comes after them.
    updateCounter();

    // Share at the left, cancel at the right; with the follow offer both
    // narrow and move right of the box.
    CGRect sendFrame = CGRectMake(40, 155, 100, 32);
    // In the 300-wide panel the plain pair spans 40 to 140 and 160 to 260, which leaves 40 free on
    // either side.
    CGRect cancelFrame = CGRectMake(160, 155, 100, 32);
    // The flag is read but not set here, so showing the offer does not use it up. When it is set,
    // m_followCheckbox stays null, which sendBtnTapped takes as no follow.
    if (!NSUserDefaults::standardUserDefaults().boolForKey("has_notice_follow_us")) {
        m_followCheckbox = std::make_shared<UICheckBox>(CGPointMake(12, 160));
        m_followCheckbox->setChecked(true);
        m_panel->addSubview(m_followCheckbox);
        auto label = std::make_shared<UILabel>(CGRectMake(38, 150, 100, 42));
        label->setText("关注Daymark官方微博");
        label->setNumberOfLines(2);
        label->setFont(UIFont::systemFontOfSize(12));
        label->setTextColor(UIColor::whiteColor());
        label->setBackgroundColor(UIColor::clearColor());
        m_panel->addSubview(label);
        // The label ends at 138, so the buttons take 140 to 210 and 218 to 288, still within the
        // panel's 300.
        sendFrame = CGRectMake(140, 155, 70, 32);
        cancelFrame = CGRectMake(218, 155, 70, 32);
    }

    m_sendBtn = panelButton(sendFrame, "分享");
    // The handler captures a plain this: the dialog owns the button, and a strong capture would
    // make the two keep each other alive after close.
    m_sendBtn->addTarget(this, [this](UIControl&) { sendBtnTapped(); }, UIControlEventTouchUpInside);
    m_panel->addSubview(m_sendBtn);
    m_cancelBtn = panelButton(cancelFrame, "取消");
    m_cancelBtn->addTarget(this, [this](UIControl&) { cancelBtnTapped(); }, UIControlEventTouchUpInside);
    m_panel->addSubview(m_cancelBtn);
}

void RetweetViewController::updateCounter()
{
    // Both lengths become int before the subtraction, since unsigned arithmetic would wrap on a
    // long text: 150 units give 140 - 150 = -10.
    const int left = static_cast<int>(kMaxLength) - static_cast<int>(utf16Length(text()));
    m_descriptionLabel->setText(formatString("您还可以输入%d字", left));
}

void RetweetViewController::textViewDidChange(UITextView&) { updateCounter(); }

void RetweetViewController::show()
{
    UIWindow* window = UIWindow::keyWindow();
    // Without a key window nothing is shown. A set m_self means the dialog is already up, so a
    // second call does not add the view again.
    if (!window || m_self)
        return;
    // From here on the caller may drop its pointer without ending the dialog.
    m_self = std::static_pointer_cast<RetweetViewController>(shared_from_this());
    view()->setFrame(window->bounds());
    window->addSubview(view());
}

void RetweetViewController::sendBtnTapped()
{
    const std::string content = text();
    const std::size_t length = utf16Length(content);
    if (m_textView)
        m_textView->resignFirstResponder();
    // The limit uses the counter's units: 140 passes and 141 is refused. An emoji that needs a
    // surrogate pair counts as two, so 71 of them make 142 and are refused. The text is not
    // trimmed, so a single space passes.
    if (length < 1 || length > kMaxLength) {
        // The dialog stays for a correction.
        auto alert = UIAlertView::initWithTitle("注意", length < 1 ? "您输入得字数过少" : "您输入得字数过多", nullptr, "确定");
        alert->show();
        return;
    }
    // close gives up m_self, which may be the last owner; this local reference keeps the members
    // valid until the handler returns.
    auto keep = shared_from_this();
    RetweetViewControllerDelegate* delegate = m_btnDelegate;
    const bool follow = m_followCheckbox && m_followCheckbox->isChecked();
    if (delegate && follow)
        delegate->followUsWasTapped();
    if (delegate)
        delegate->sendBtnWasTapped(content);
    close();
}

void RetweetViewController::cancelBtnTapped()
{
    auto keep = shared_from_this();
    // Copied before closing and called afterwards, so the delegate finds isShown false and the
    // view already off the window.
    RetweetViewControllerDelegate* delegate = m_btnDelegate;
    close();
    if (delegate)
        delegate->cancelBtnWasTapped();
}

void RetweetViewController::close()
{
    if (m_textView)
        m_textView->resignFirstResponder();
    // Moving m_self out leaves it null, so a repeated close does not touch the view. The local
    // owner is released at the end of this if, which destroys the dialog unless someone else still
    // holds it.
    if (auto self = std::move(m_self))
        view()->removeFromSuperview();
}

}
