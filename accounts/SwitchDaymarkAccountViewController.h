#pragma once

#include "feeds/SimpleWebViewController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "shell/UINavViewController.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

class UISyncAlertView;

// The log-in screen of a device that still has the anonymous account: the
// user logs in to a named account by name and password, or through the
// Weibo log-in page of the web server, which hands back the name and the
// password digest. The local calendars, schedules, notes and birthdays go
// over to that account, and a full sync follows.
//
// The log-in request runs off the main thread behind the modal waiting
// panel; every step that touches the screen runs on the main thread.
class SwitchDaymarkAccountViewController : public UINavViewController,
                                           public UIAlertViewDelegate,
                                           public SimpleWebViewRequestDelegate {
public:
    static constexpr const char* kClassName = "SwitchDaymarkAccountViewController";
    static constexpr const char* kCellIdentifier = "Multi Cal View Cell";
    static constexpr const char* kWeiboLoginPage = "/weibo/m-login.do?userId=%@&password=%@";
    static constexpr const char* kWeiboSuccessPrefix = "/weibo/m-success.do?c=";
    static constexpr CGRect kFieldFrame { { 60, 14 }, { 220, 28 } };
    static constexpr CGRect kButtonFrame { { -2, -2 }, { 304, 54 } };
    static constexpr CGFloat kRowHeight = 50;
    static constexpr std::int32_t kSuccessAlertTag = 200;

    static void registerScreen();

    SwitchDaymarkAccountViewController() = default;
    ~SwitchDaymarkAccountViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    const std::shared_ptr<UITextField>& accountTextField() const { return m_accountTextField; }
    const std::shared_ptr<UITextField>& passwordTextField() const { return m_passwordTextField; }
    const std::string& titleStr() const { return m_titleStr; }
    bool loginWithWeibo() const { return m_loginWithWeibo.load(); }
    const std::shared_ptr<UISyncAlertView>& progressAlert() const { return m_progress; }
    // A log-in is waiting for its reply.
    bool isBusy() const { return m_busy.load(); }

    void switchAccountBtnTapped(UIControl* sender);
    void loginWithWeiboBtnTapped(UIControl* sender);
    // Any thread: the request runs on the calling thread when that is not
    // the main one, and on a worker otherwise.
    void changeAccountName(const std::string& name, const std::string& password, bool isCleanData);
    void changeAccountWithMD5Password(bool isCleanData);
    // On a thread of its own after each appearance.
    void mayAutoLogin();

    bool shouldStartLoadRequest(const NSURLRequest& request) override;

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

private:
    void fillButtonCell(UITableViewCell& cell, const std::string& title, void (SwitchDaymarkAccountViewController::*action)(UIControl*));
    void warn(const std::string& messageKey);
    // The Weibo log-in page for the stored anonymous account.
    void openWeiboPage();
    // On the main thread: false when the log-in may not start.
    bool beginLogin();
    void loginReplied(const std::string& result, bool isCleanData);
    void endEditing();

    std::shared_ptr<UITextField> m_accountTextField;
    std::shared_ptr<UITextField> m_passwordTextField;
    std::string m_titleStr;
    std::atomic<bool> m_loginWithWeibo { false };
    std::atomic<bool> m_busy { false };
    std::shared_ptr<UISyncAlertView> m_progress;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::weak_ptr<SimpleWebViewController> m_weiboPage;
};

}
