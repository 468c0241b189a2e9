#pragma once

#include "feeds/RetweetViewController.h"
#include "platform/ui/UIAlertView.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <string>

namespace daymark {

class UISearchBar;
class UISyncAlertView;

// The find-friends screen behind the friend list's button: inviting the
// address-book contacts (no action yet) and inviting Weibo followers with
// a post that names the user's account. The Weibo row checks the sign-in
// and the Weibo binding at the moment it is tapped (binding on the account
// screen and coming back opens the dialog on the next tap), lets the user
// edit the invitation in the share-to-Weibo dialog and posts it on a
// thread of its own under the progress alert. Registered as
// "FriendFindViewController".
class FriendFindViewController : public UINavViewController,
                                 public RetweetViewControllerDelegate,
                                 public UIAlertViewDelegate {
public:
    static constexpr const char* kClassName = "FriendFindViewController";
    static constexpr const char* kCellIdentifier = "Friend Find View Cell";
    static constexpr CGFloat kRowHeight = 48;
    static constexpr int kContactsRow = 0;
    static constexpr int kWeiboRow = 1;

    // Alert tags: before the dialog, then the post's answers (the answer
    // plus 2001 for the answers that have no tag of their own).
    static constexpr int kNotLoggedInTag = 1001;
    static constexpr int kNotBoundTag = 1002;
    static constexpr int kNoWeiboTag = 2002;
    static constexpr int kTokenErrorTag = 2003;
    static constexpr int kFailedTag = 2004;
    static constexpr int kOtherAnswerBase = 2001;

    static constexpr const char* kInvitationFormat
        = "我正在使用Daymark，有好友功能, 我的用户名是%@，一起下载试试吧。";

    FriendFindViewController();
    ~FriendFindViewController() override;
    static void registerScreen();

    // The invitation for a user name: the fixed text followed by the
    // address of the product's site (the package setting "WebSiteDomain").
    static std::string invitationText(const std::string& userName);

    const std::shared_ptr<UISyncAlertView>& progressAlert() const { return m_progressAlert; }
    const std::shared_ptr<UISearchBar>& searchBar() const { return m_searchBar; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }
    // The share-to-Weibo dialog opened last.
    const std::shared_ptr<RetweetViewController>& dialog() const { return m_dialog; }

    void loadView() override;
    void viewDidLoad() override;

    void sendBtnWasTapped(const std::string& text) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    void inviteWeiboFollowers();
    void showAlert(const std::string& title, const std::string& message, int tag);
    void showResult(int result);
    void dismissIndicator();
    void openAccountScreen();

    std::shared_ptr<UISyncAlertView> m_progressAlert;
    std::shared_ptr<UISearchBar> m_searchBar;
    std::shared_ptr<UIView> m_frameView;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::shared_ptr<RetweetViewController> m_dialog;
};

}
