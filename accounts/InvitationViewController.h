/*
 * Declares a table screen that is its own delegate for the text field, the alerts, the access
 * segments and the server request. The opener sets the parent and the public fields first, because
 * source, isNew and isPrimary decide which texts and which access control the cells get. The input
 * then flows through userName and accessType into the request, and action tells the reply handler
 * which kind of search it answers.
 */
#pragma once

#include "platform/foundation/HttpConnection.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "shell/CustomSegment.h"
#include "shell/CustomSegmentV2.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <string>

namespace daymark {

class CalendarManagerViewController;
class UISyncAlertView;

// Invites one member to a server calendar: an account of the service by
// its name, or anybody by e-mail address, at a chosen access level. The
// input is checked, members already present and the user's own account
// are refused, the server says whether the name or address is an account,
// and the member goes to the calendar screen, whose alerts this screen
// uses. Registered as "InvitationViewController".
class InvitationViewController : public UINavViewController,
                                 public UITextFieldDelegate,
                                 public UIAlertViewDelegate,
                                 public NSURLConnectionDelegate,
                                 public CustomSegmentDelegate,
                                 public CustomSegmentV2Delegate {
public:
    // The two values of source; they also prefix the key of the duplicate check and, as text, go
    // with the added member.
    static constexpr std::int32_t kAccountSource = -100;
    static constexpr std::int32_t kEmailSource = -300;
    enum Action : std::int32_t { kSearchName = 1, kSearchEmail = 2 };
    static constexpr CGFloat kRowHeight = 50;
    static constexpr std::int32_t kNameFieldTag = 100;
    // Tags by which the alert callback tells the first-e-mail question from the cancel question.
    static constexpr std::int32_t kFirstEmailTag = 1001;
    static constexpr std::int32_t kCancelTag = 1002;
    static constexpr const char* kEmailPattern = "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}";

    InvitationViewController() = default;
    ~InvitationViewController() override;
    static void registerScreen();

    std::int32_t source { kAccountSource };
    // An account name or an e-mail address, depending on source. The text field overwrites it when
    // adding or going back.
    std::string userName;
    // Reset to 2 at each appearance and read from the access control when adding.
    std::int32_t accessType { 2 };
    bool isNew { false };
    bool isPrimary { false };
    // 0 until addUser() has passed its checks, then one of Action.
    std::int32_t action { 0 };
    // Not retained.
    void setParentController(std::weak_ptr<CalendarManagerViewController> parent) { m_parent = std::move(parent); }

    // The whole text matches the address pattern.
    static bool validateEmailWithString(const std::string& email);

    const std::shared_ptr<UITextField>& nameTxt() const { return m_nameTxt; }
    const std::shared_ptr<CustomSegment>& accessSegmentsV1() const { return m_accessSegmentsV1; }
    const std::shared_ptr<CustomSegmentV2>& accessSegmentsV2() const { return m_accessSegmentsV2; }
    const std::shared_ptr<UISyncAlertView>& progressAlert() const { return m_progressAlert; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void back(UIControl* sender) override;
    // The "Add user" row.
    void addUser();

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    bool textFieldShouldReturn(UITextField& textField) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    void selectedIdxHasChanged(CustomSegment& sender) override;
    void selectedIdxHasChangedV2(CustomSegmentV2& sender) override;
    void connection(NSURLConnection& connection, const NSHTTPURLResponse& response) override;
    void connection(NSURLConnection& connection, const Bytes& data) override;
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connection(NSURLConnection& connection, const NSError& error) override;

private:
    // Chooses between the two access controls. Building the cell and reading the level must both
    // ask this, as the controls turn an index into a level differently.
    bool twoLevels() const { return !isNew && isPrimary; }
    void takeNameFromField();
    void hideKeyboard();
    void startSearch();
    void pop();
    void warn(const std::string& message);
    std::shared_ptr<UITableViewCell> nameCell(UITableView& tableView);
    std::shared_ptr<UITableViewCell> accessCell(UITableView& tableView);
    std::shared_ptr<UITableViewCell> addCell(UITableView& tableView);

    // Weak, so the two screens do not keep each other alive; lock it and check before each use.
    std::weak_ptr<CalendarManagerViewController> m_parent;
    // Null until the table first asks for the name cell, then kept across reloads.
    std::shared_ptr<UITextField> m_nameTxt;
    // At most one of the two is built while isNew and isPrimary stay unchanged; the other stays
    // null.
    std::shared_ptr<CustomSegment> m_accessSegmentsV1;
    std::shared_ptr<CustomSegmentV2> m_accessSegmentsV2;
    // Set only while a search is running.
    std::shared_ptr<UISyncAlertView> m_progressAlert;
    // Calls back through a plain pointer to this screen, so the destructor cancels it.
    std::shared_ptr<NSURLConnection> m_connection;
    // The reply gathered so far; emptied before each request and after each outcome.
    Bytes m_responseData;
};

}
