#pragma once

#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace daymark {

class CalendarManager;
class UISyncAlertView;
class UIColor;

// The screen on which the user creates a server calendar or manages one:
// its name, its colour (on the colour palette), its members and their
// access levels, deleting or revoking it. Changes go to the web server
// first; the local calendar follows only when the server accepted them.
// The calendars list sets the properties before it pushes the screen (an
// existing calendar also hands over its members); it is never opened by
// name.
class CalendarManagerViewController : public UINavViewController,
                                      public UITextFieldDelegate,
                                      public UIAlertViewDelegate,
                                      public UIActionSheetDelegate,
                                      public NSURLConnectionDelegate {
public:
    // What the open connection belongs to.
    enum Action : std::int32_t { kCreate = 1, kSave = 2, kDelete = 3, kRevoke = 5, kWeiboFriends = 11 };
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kShareHeaderHeight = 30;
    static constexpr std::int32_t kNameFieldTag = 100;
    static constexpr const char* kDefaultColor = "00C8AB";
    // Alert and sheet tags.
    static constexpr std::int32_t kCancelEditTag = 1001;
    static constexpr std::int32_t kDeleteMemberTag = 1005;
    static constexpr std::int32_t kRevokeTag = 1006;
    static constexpr std::int32_t kDeleteOrRevokeTag = 1007;
    static constexpr std::int32_t kSmsNoticeTag = 1008;
    static constexpr std::int32_t kBindWeiboTag = 1009;
    static constexpr std::int32_t kSourceMenuTag = 1101;

    // A member: a map of texts that its kind map and a change map share,
    // so that a change through one shows in the other.
    using Member = std::shared_ptr<ValueDictionary>;
    // By member key: the kind, "#" and the account name, Weibo id, e-mail
    // address or phone number.
    using MemberMap = std::map<std::string, Member>;

    CalendarManagerViewController();
    ~CalendarManagerViewController() override;

    // ---- Properties ----
    bool isNew { false };
    std::int32_t calendarId { 0 };
    std::string calendarName;
    // Six hex digits, no "#"; empty becomes kDefaultColor when the colour
    // row is first shown.
    std::string calendarColor;
    // The user's own level: 1 Read Only, 2 Read Write, 3 Management.
    std::int32_t accessType { 0 };
    bool isPrimary { false };
    std::string calendarUUID;
    std::uint64_t calendarLocalID { 0 };
    std::string calendarShareUrl;
    // The JSON texts of the member lists of the last request.
    std::string addShare;
    std::string updatePower;
    std::string deleShare;
    // The level names by level ("1" to "3").
    std::map<std::string, std::string> accessOptions;
    std::int32_t action { 0 };

    // ---- Members ----
    MemberMap daymarkDict;
    MemberMap emailDict;
    MemberMap weiboDict;
    MemberMap contactDict;
    MemberMap userAddDict;
    MemberMap userModifyDict;
    MemberMap userRemoveDict;
    // Member key to phone number, for contacts added in this visit.
    std::map<std::string, std::string> recipientsDict;
    // Row number (decimal) of section 1 to the member key shown there.
    std::map<std::string, std::string> keyRowDict;

    // New, or managed by the user.
    bool isEditable() const { return isNew || accessType == 3; }
    bool isEditingMode() const;

    // ---- The screen ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Header buttons.
    void back(UIControl* sender) override;
    void delCalendar();
    void cancel();
    void save();

    // An opaque colour from six hex digits, each pair over 255.
    static std::shared_ptr<UIColor> newColor(const std::string& hex);

    // "Warning" with the message and "Confirm".
    void showWarning(const std::string& message);
    // "Warning" with the message, "Confirm" (0) and "Cancel" (1).
    void showWarning(const std::string& message, std::int32_t tag, UIAlertViewDelegate* delegate);
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }
    const std::shared_ptr<UIActionSheet>& sourceMenu() const { return m_sourceMenu; }
    const std::shared_ptr<UISyncAlertView>& progressAlert() const { return m_progressAlert; }

    // On a thread of its own after a delete or revoke: the calendar's
    // schedules lose their local notifications and then their rows.
    static void removeSchedules(const std::shared_ptr<CalendarManager>& store, std::uint64_t calendarLocalID);
    // After a successful create or save; without phone contacts to tell,
    // the screen leaves.
    void sendNotifySMS();

    const std::shared_ptr<UIButton>& delBtn() const { return m_delBtn; }
    const std::shared_ptr<UIView>& editingButtonsVw() const { return m_editingButtonsVw; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UITextField>& nameTxt() const { return m_nameTxt; }

    // ---- Table ----
    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    // ---- Delegates ----
    void textFieldDidBeginEditing(UITextField& textField) override;
    bool textFieldShouldReturn(UITextField& textField) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    void connection(NSURLConnection& connection, const NSHTTPURLResponse& response) override;
    void connection(NSURLConnection& connection, const Bytes& data) override;
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connection(NSURLConnection& connection, const NSError& error) override;

private:
    void startEditingMode();
    void endEditingMode();
    void takeNameFromField();
    void hideKeyboard();
    void pop();
    void showSourceMenu();
    void showProgress(const std::string& message);
    void dismissProgress();
    void startRemoval(Action which);
    std::size_t memberCount() const;
    bool hasMemberChanges() const;
    static std::string membersJson(const MemberMap& members, bool withoutNameAndAccess = false);

    void createReplied(const Value& reply);
    void saveReplied(const Value& reply);
    void removeReplied(const Value& reply);

    std::shared_ptr<UITableViewCell> nameCell(UITableView& tableView);
    std::shared_ptr<UITableViewCell> colorCell(UITableView& tableView);
    std::shared_ptr<UITableViewCell> ownCell(UITableView& tableView, bool editable);

    std::shared_ptr<UIButton> m_delBtn;
    std::shared_ptr<UIView> m_editingButtonsVw;
    std::shared_ptr<UIButton> m_cancelBtn;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UITextField> m_nameTxt;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::shared_ptr<UIActionSheet> m_sourceMenu;
    std::shared_ptr<UISyncAlertView> m_progressAlert;
    std::shared_ptr<NSURLConnection> m_connection;
    Bytes m_responseData;
};

}
