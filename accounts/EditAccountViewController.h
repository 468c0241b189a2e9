#pragma once

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "shell/UINavViewController.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

struct NSNotification;
class UISyncAlertView;

// Turns the anonymous account into a named one ("register") or changes the
// name and password of a named account ("modify"); both are the account
// manager's change of name and password. The mode is read from the login
// state whenever it matters. The requests run on a worker thread behind
// the modal waiting panel, so the window keeps drawing while one waits for
// its reply; the steps before and after run on the main thread.
class EditAccountViewController : public UINavViewController, public UITextFieldDelegate, public UIAlertViewDelegate {
public:
    static constexpr const char* kClassName = "EditAccountViewController";
    static constexpr const char* kCellIdentifier = "Edit Account View Cell";
    static constexpr CGRect kFieldFrame { { 120, 14 }, { 180, 28 } };
    static constexpr CGRect kConfirmButtonFrame { { -2, -2 }, { 304, 54 } };
    static constexpr CGRect kTableFrame { { 0, 58 }, { 320, 402 } };
    static constexpr CGRect kTableFrameWithKeyboard { { 0, 58 }, { 320, 186 } };
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kHeaderHeight = 30;
    static constexpr std::int32_t kConfirmButtonTag = 200;
    static constexpr std::int32_t kSuccessAlertTag = 200;

    // No "username" stored, or "account_init" set.
    static bool isRegisterMode();
    static void registerScreen();

    EditAccountViewController() = default;
    ~EditAccountViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // 0 name and password, 1 password only, 2 password after the old one.
    int accountModifyType() const { return m_accountModifyType; }
    const std::shared_ptr<UITextField>& textField1() const { return m_textField1; }
    const std::shared_ptr<UITextField>& textField2() const { return m_textField2; }
    const std::shared_ptr<UITextField>& textField3() const { return m_textField3; }
    const std::shared_ptr<UITextField>& textField4() const { return m_textField4; }
    const std::shared_ptr<UISyncAlertView>& progressAlert() const { return m_progress; }
    // A request is waiting for its reply.
    bool isBusy() const { return m_busy; }

    void buttonTapped();
    void registerAccount();
    void editAccountAndPassword();

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void textFieldDidBeginEditing(UITextField& textField) override;
    bool textFieldShouldReturn(UITextField& textField) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

private:
    enum class Row { Name, OldPassword, NewPassword, Confirmation };
    Row rowAt(int row) const;
    std::shared_ptr<UITextField>& fieldOf(Row row);
    std::shared_ptr<UITextField> makeField(std::int32_t tag, bool secure);
    void fillFieldCell(UITableViewCell& cell, Row row);
    void fillConfirmCell(UITableViewCell& cell);
    void endAllEditing();
    void warn(const std::string& messageKey);
    void showProgress(const std::string& labelKey);
    void dismissProgress();
    // Sends the change of name and password on a worker thread.
    // Without an old password the stored account's digest goes, once an
    // account is stored (one is registered first when none is).
    void sendEdit(const std::string& progressKey, const std::string& name,
        const std::optional<std::string>& oldPassword, const std::string& newPassword, const std::string& successKey);
    void editReplied(const std::string& result, const std::string& successKey);
    void modifiableTypeReplied(int type);
    void keyboardDidShow(const NSNotification& note);
    void keyboardDidHide(const NSNotification& note);

    std::shared_ptr<UITextField> m_textField1;
    std::shared_ptr<UITextField> m_textField2;
    std::shared_ptr<UITextField> m_textField3;
    std::shared_ptr<UITextField> m_textField4;
    std::shared_ptr<UISyncAlertView> m_progress;
    std::shared_ptr<UIAlertView> m_shownAlert;
    int m_accountModifyType { 2 };
    bool m_busy { false };
};

}
