#pragma once

#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/Value.h"
#include "feeds/SimpleWebViewController.h"
#include "platform/kits/MessageUI.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "shell/CustomSegment.h"
#include "shell/CustomSegmentV2.h"
#include "shell/UINavViewController.h"
#include "social/ShareRecipientsDelegate.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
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
                                      public NSURLConnectionDelegate,
                                      public ShareRecipientsDelegate,
                                      public SimpleWebViewRequestDelegate,
                                      public MFMessageComposeViewControllerDelegate,
                                      public CustomSegmentDelegate,
                                      public CustomSegmentV2Delegate {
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
    // The key waiting for the delete confirmation.
    std::string userkeyToDelete;

    // A new member of this visit: kinds "-100" and "-300" by name, "-200"
    // by the Weibo id (the id of the other kinds is not kept).
    void addUser(const std::string& name, std::int32_t access, const std::string& accountId, const std::string& accountType);
    // A member as the server lists it; no change map is touched.
    void addExistUser(const ValueDictionary& user);
    void removeUser(const std::string& key);
    void changeAccess(const std::string& key, const std::string& access);
    // 1 when an account or e-mail member has the key, else 2.
    std::int32_t checkUser(const std::string& key) const;
    bool isFirstEmailInvitation() const { return emailDict.empty(); }
    // The number as the SMS goes out: "+" becomes "00", blanks and "-"
    // go, and a Chinese mobile number loses its country or trunk prefix.
    static std::string processPhoneNumber(const std::string& number);
    static std::string removeSubString(const std::string& text, const std::string& subStr);

    // ---- Sources of members ----
    void showInvitationView(std::int32_t source);
    void bindingWeiboAccount();
    void sendSMS();
    const std::shared_ptr<MFMessageComposeViewController>& smsComposer() const { return m_smsComposer; }

    // ---- Recipient picker ----
    const ShareToObjectList& scheduleShareArray() const override { return m_scheduleShareArray; }
    void setScheduleShareArray(ShareToObjectList list) override { m_scheduleShareArray = std::move(list); }
    void didChangeContacts() override;

    // ---- Binding page ----
    bool shouldStartLoadRequest(const NSURLRequest& request) override;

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
    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    void messageComposeViewControllerDidFinishWithResult(
        MFMessageComposeViewController& controller, MessageComposeResult result) override;
    void selectedIdxHasChanged(CustomSegment& sender) override;
    void selectedIdxHasChangedV2(CustomSegmentV2& sender) override;
    // A member row's delete button.
    void remove(UIButton& sender);

private:
    MemberMap* kindMap(const std::string& key);
    // The member of section 1's row (1-based after the invite row).
    std::pair<std::string, Member> memberAtRow(int row) const;
    std::shared_ptr<UITableViewCell> memberCell(UITableView& tableView, int row);
    void inviteWeiboFriends();
    void inviteContacts();
    void weiboFriendsReplied(const std::optional<Value>& reply);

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
    ShareToObjectList m_scheduleShareArray;
    std::weak_ptr<UIButton> m_deleteBtn;
    std::weak_ptr<SimpleWebViewController> m_bindingPage;
    std::shared_ptr<MFMessageComposeViewController> m_smsComposer;
};

}
