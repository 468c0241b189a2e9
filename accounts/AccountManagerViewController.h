#pragma once

#include "feeds/RetweetViewController.h"
#include "feeds/SimpleWebViewController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "shell/UINavViewController.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UIButton;
class UILabel;
class UISyncAlertView;
struct NSNotification;

// The account screen: while the device has only its anonymous account,
// the log-in by name and password, registration and the log-ins through
// QQ Weibo, Sina Weibo, Baidu and Qihu 360; while a named account is
// signed in, its five bound services (Google, QQ Weibo, Sina Weibo, Baidu,
// Qihu 360), the change of name and password, the wiping of its schedules
// and notes, and the log-out. The account state is read afresh from the
// user defaults at every reload, table callback and tap.
//
// The log-in request runs on a global queue and the unbinding and the
// Weibo posting on threads of their own; every screen update they cause
// is made on the main thread. The log-in flags are atomic: the worker
// reads what the main thread writes.
class AccountManagerViewController : public UINavViewController,
                                     public UIAlertViewDelegate,
                                     public SimpleWebViewRequestDelegate,
                                     public UITextFieldDelegate,
                                     public RetweetViewControllerDelegate {
public:
    static constexpr const char* kClassName = "AccountManagerViewController";
    static constexpr const char* kCellIdentifier = "Account Manager Cell";
    static constexpr CGRect kFieldFrame { { 60, 14 }, { 220, 28 } };
    static constexpr CGRect kAnonymousTableFrame { { 0, 48 }, { 320, 412 } };
    static constexpr CGRect kSignedInTableFrame { { 0, 86 }, { 320, 374 } };
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kFooterHeight = 70;
    // Tags of the two footer buttons while anonymous.
    static constexpr std::int32_t kRegisterBtnTag = 501;
    static constexpr std::int32_t kLoginBtnTag = 502;

    // Alert tags.
    enum : std::int32_t {
        kGoogleUnbindTag = 1,
        kGoogleBoundTag = 2,
        kGoogleTokenInvalidTag = 3,
        kLogoutTag = 4,
        kWeiboUnbindTag = 7,
        kBaiduUnbindTag = 17,
        kQihu360UnbindTag = 19,
        kQQUnbindTag = 21,
        kLoginSuccessTag = 200,
        kFirstWipeTag = 300,
        kSecondWipeTag = 400,
        kPostingTagBase = 2000,
    };

    // The outside services, in the order of the signed-in rows 0 to 4.
    enum class Service { Google, QQ, Weibo, Baidu, Qihu360 };

    // The prefilled text of the share dialog after a Sina Weibo binding;
    // the package setting "ProductShortLink" ends it.
    static constexpr const char* kShareText = "日历只是用来看日期的吗？该升级你的日历了：@Daymark，快来试试吧！";

    static void registerScreen();
    // No "username" stored, or "account_init" set.
    static bool isAnonymous();
    // The name the signed-in account is shown by.
    static std::string displayName();

    AccountManagerViewController();
    ~AccountManagerViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void reload();

    const std::shared_ptr<UITextField>& accountTextField() const { return m_accountTextField; }
    const std::shared_ptr<UITextField>& passwordTextField() const { return m_passwordTextField; }
    const std::shared_ptr<UILabel>& currentAccountLbl() const { return m_currentAccountLbl; }
    const std::shared_ptr<UILabel>& currentPasswordLbl() const { return m_currentPasswordLbl; }
    const std::shared_ptr<UIButton>& switchAccountBtn() const { return m_switchAccountBtn; }
    // The header's "Login" button while anonymous: the switch screen.
    const std::shared_ptr<UIButton>& loginHeaderBtn() const { return m_loginHeaderBtn; }
    const std::shared_ptr<UISyncAlertView>& progressAlert() const { return m_progressAlert; }
    // The share dialog opened last, while it is shown.
    std::shared_ptr<RetweetViewController> retweetDialog() const
    {
        auto dialog = m_retweet.lock();
        return dialog && dialog->isShown() ? dialog : nullptr;
    }
    bool isLoginWith(Service service) const;
    bool shouldFollowUsFlag() const { return m_shouldFollowUs.load(); }
    // A log-in is waiting for its reply.
    bool isBusy() const { return m_busy.load(); }

    // ---- Account ----
    void registerBtnTapped(UIControl* sender);
    void loginBtnTapped(UIControl* sender);
    void changeAccountName(const std::string& name, const std::string& password, bool isCleanData);
    void cleanAlarmNotification(bool clean);
    void switchAccountBtnTapped(UIControl* sender);
    void loginHeaderBtnTapped(UIControl* sender);

    // ---- Bound services ----
    void bindingGoogleAccount();
    void bindingWeiboAccount();
    void bindingBaiduAccount();
    void bindingQihu360Account();
    void bindingQQAccount();
    void refreshViewAfterBindGoogle(const NSNotification& notification);
    // On a thread of its own: "weibo", "baidu", "qihu360" or "qq".
    void unBingAccount(const std::string& service);
    void showIndicator();
    void dismissIndicator();
    // On a thread of its own.
    void sendContentThread(const std::string& text);
    void followUsThread();
    // The row text of a signed-in service row.
    std::string serviceRowText(Service service) const;

    // ---- Delegates ----
    bool shouldStartLoadRequest(const NSURLRequest& request) override;
    void shouldFollowUs() override;
    bool textFieldShouldReturn(UITextField& textField) override;
    void alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex) override;
    void sendBtnWasTapped(const std::string& text) override;
    void followUsWasTapped() override;
    void cancelBtnWasTapped() override;

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForFooterInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    // Log-in flags by service (Google has none).
    std::atomic<bool>* loginFlag(Service service);
    void loginRowTapped(int row);
    // The row's log-in page for the stored anonymous account.
    void openLoginPage(int row);
    // attempt: the service whose log-in flag a result address set, cleared
    // again when the log-in fails.
    void login(const std::string& name, const std::string& password, bool isCleanData, std::optional<Service> attempt);
    void loginReplied(const std::string& result, bool isCleanData, std::optional<Service> attempt);
    void afterLogin();
    void logout();
    void confirmWipe();
    void wipe();
    void openBindingPage(Service service);
    void openBindingPage(const std::string& title, const std::string& url, bool followUs);
    void serviceRowTapped(Service service);
    void unbindGoogle();
    void askUnbinding(Service service);
    void showShareDialog();
    bool anonymousResult(const std::string& url);
    std::optional<bool> signedInResult(const std::string& url);
    void fillServiceCell(UITableViewCell& cell, const std::string& icon, const std::string& text);
    void styleSwitchAccountBtn();
    std::shared_ptr<UIAlertView> showAlert(const std::string& title, const std::string& message,
        UIAlertViewDelegate* delegate, const std::string& cancel, const std::vector<std::string>& others = {},
        std::int32_t tag = 0);
    void warn(const std::string& messageKey);
    void showProgress(const std::string& text);
    void dismissProgress();
    void endEditing();

    std::shared_ptr<UITextField> m_accountTextField;
    std::shared_ptr<UITextField> m_passwordTextField;
    std::shared_ptr<UILabel> m_currentAccountLbl;
    std::shared_ptr<UILabel> m_currentPasswordLbl;
    std::shared_ptr<UIButton> m_switchAccountBtn;
    std::shared_ptr<UIButton> m_loginHeaderBtn;
    std::shared_ptr<UISyncAlertView> m_progressAlert;
    std::weak_ptr<SimpleWebViewController> m_simpleVCtrl;
    std::weak_ptr<SimpleWebViewController> m_openPage;
    std::weak_ptr<RetweetViewController> m_retweet;
    std::vector<std::weak_ptr<UIAlertView>> m_alerts;
    std::atomic<bool> m_isLoginWithWeibo { false };
    std::atomic<bool> m_isLoginWithBaidu { false };
    std::atomic<bool> m_isLoginWithQihu360 { false };
    std::atomic<bool> m_isLoginWithQQ { false };
    std::atomic<bool> m_shouldFollowUs { false };
    std::atomic<bool> m_busy { false };
};

}
