#pragma once

#include "shell/NavViewDelegate.h"
#include "shell/UINavViewController.h"
#include "social/ContactInfo.h"
#include "social/Friend.h"
#include "social/InitContactPinyinData.h"
#include "social/ShareRecipientsDelegate.h"
#include "social/ShareToTableViewCell.h"
#include "social/ShareToTextField.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

class UIAlertView;
class UIButton;
class UIImageView;
class UIScrollView;
class UISyncAlertView;

// The share recipients picker: a token field on top that shows every
// chosen recipient and doubles as search and phone-number entry, and below
// it one of two tables, the signed-in user's friends or the address-book
// contacts, each in sections by the first letter of the name's pinyin with
// an index, a round check per row and a search mode. The tokens are the
// choice; the checks of the listed people mirror them. Save hands a changed
// choice to the caller (setScheduleShareArray, then didChangeContacts);
// Cancel leaves the caller's list alone. Registered as
// "ShareToOthersViewController".
class ShareToOthersViewController : public UINavViewController,
                                    public NavViewDelegate,
                                    public ShareToTextFieldDelegate,
                                    public ShareToTableViewCellCheckDelegate,
                                    public InitContactPinyinDataDelegate {
public:
    // A person's row is as high as the row view is drawn for.
    static constexpr CGFloat kRowHeight = ShareToTableViewCell::kHeight;
    static constexpr CGFloat kTipRowHeight = 75;
    static constexpr CGFloat kSectionHeaderHeight = 20;
    static constexpr CGFloat kKeyboardHeight = 216;
    static constexpr const char* kSearchHeader = "搜索";
    static constexpr const char* kPlaceholder = "请选择联系人";
    static constexpr const char* kInitCacheText = "初始化通讯录数据";
    static constexpr const char* kNoLoginTip = "抱歉，您还没有登录，无法获取好友信息。";

    // The friends of the signed-in user in server order, empty on failure;
    // called on a worker thread.
    using FriendListLoader = std::function<std::vector<std::shared_ptr<Friend>>()>;

    ShareToOthersViewController();
    ~ShareToOthersViewController() override;
    static void registerScreen();

    // Before the view loads. onlyContacts hides the friends tab; parent is
    // not owned and keeps its list: the picker starts from the same
    // entries.
    void setParams(bool onlyContacts, ShareRecipientsDelegate* parent);
    // Where the friends tab gets its list; the friends service by default.
    void setFriendListLoader(FriendListLoader loader) { m_friendListLoader = std::move(loader); }

    // Text tests of the class.
    // Only the digits, space, "-", "." and "+" (the empty text counts).
    static bool isStringANumber(std::string_view text);
    // At least 3 characters and isStringANumber.
    static bool isPhoneNumber(std::string_view text);
    // Prefix test where "*" on either side matches any one character;
    // false for an empty prefix or one longer than the text.
    static bool isStringStartWith(std::string_view text, std::string_view prefix);
    static bool isCanSendSMS();
    // "userid" and "password" present and "account_init" false.
    static bool isLogin();
    static std::string getNoSendSMSTip();
    static std::string getSendSMSTip();
    static std::string getNoLoginTip() { return kNoLoginTip; }

    // State for the tests and the screen's parts.
    const ShareToObjectList& selectedPersonS() const { return m_selectedPersonS; }
    const std::shared_ptr<ShareToTextField>& textField() const { return m_textField; }
    const std::shared_ptr<UITableView>& contactsTableView() const { return m_contactsTableView; }
    const std::shared_ptr<UITableView>& friendTableView() const { return m_friendTableView; }
    const std::shared_ptr<UIButton>& friendHeadBtn() const { return m_friendHeadBtn; }
    const std::shared_ptr<UIButton>& contactsHeadBtn() const { return m_contactsHeadBtn; }
    const std::shared_ptr<UIImageView>& btnSelectedImg() const { return m_btnSelectedImg; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<UISyncAlertView>& initProgress() const { return m_initProgress; }
    // The alert that said why typed text was not taken, if any.
    const std::shared_ptr<UIAlertView>& refusalAlert() const { return m_refusalAlert; }
    const ContactList& contacts() const { return m_contacts; }
    const std::vector<std::string>& contactsPinyinKeyArray() const { return m_contactKeys; }
    const std::vector<std::shared_ptr<Friend>>& friends() const { return m_friends; }
    const std::vector<std::string>& friendsPinyinKeyArray() const { return m_friendKeys; }
    bool isShowContactsView() const { return m_isShowContactsView; }
    bool isSearching() const { return m_searchContacts.has_value() || m_searchFriends.has_value(); }
    const std::optional<ContactList>& searchContacts() const { return m_searchContacts; }
    const std::optional<std::vector<std::shared_ptr<Friend>>>& searchFriends() const { return m_searchFriends; }
    bool canSendSMS() const { return m_canSendSMS; }
    bool hadLogin() const { return m_hadLogin; }
    // Whether a listed friend is checked.
    bool isFriendChecked(const Friend& person) const;

    void loadView() override;
    void viewDidLoad() override;

    // Header hooks: Save offers the typed text, then hands a changed
    // choice over; both detach the address-book reader.
    bool onSaveBtnClick() override;
    bool onBackBtnClick() override;

    void onSelectFriend();
    void onSelectContacts();
    void save();

    // Token field.
    void didRemoveObject(const std::shared_ptr<ShareToObject>& object) override;
    void textFieldDidResize(bool grew) override;
    void searchText(const std::string& text) override;
    bool doneAction(const std::string& text) override;
    // Typed text ended: a number joins the recipients; false for text that
    // is none, the reason told when sayWhyNot is set.
    bool takeTyped(const std::string& text, bool sayWhyNot);

    // List rows.
    void onContactCheckStatusChanged(const std::shared_ptr<ContactInfo>& contact) override;
    void onFriendCheckStatusChanged(const std::shared_ptr<Friend>& person) override;

    // Address-book reader.
    void delegateReadContactsDone() override;
    void delegateReadContactsFinished() override;

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView& tableView) override;
    int tableViewSectionForSectionIndexTitleAtIndex(UITableView& tableView, const std::string& title, int index) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    // A row's check changed: its token added or removed, a search ended.
    void recipientCheckChanged(const std::shared_ptr<ShareToObject>& item, bool checked);
    enum class Kind { contacts, friends };
    Kind kindOf(const UITableView& tableView) const;
    // What a contacts row or a friends row stands for, or nullptr for a tip
    // row.
    std::shared_ptr<ContactInfo> contactAt(const NSIndexPath& indexPath) const;
    std::shared_ptr<Friend> friendAt(const NSIndexPath& indexPath) const;

    void showAnimation();
    void placeTables();
    void resizeScrollSubviews(bool withOffset);
    void endTyping();
    void resetTableViewData();
    void quickIndexContacts(const std::string& text);
    void quickIndexFriends(const std::string& text);
    void rebuildSelectionFromTokens();

    void initContactReaderThreadStart();
    void readPhonebookContactsThreadStart();
    void showContacts(bool asFirst);
    void readFriendListThreadStart();
    void readFriendListThreadDone(std::vector<std::shared_ptr<Friend>> friends,
        std::map<std::string, std::vector<std::shared_ptr<Friend>>> sections, std::vector<std::string> keys,
        std::map<const Friend*, std::string> pinyin);

    void startProgress(const std::string& text);
    void stopProgess();
    void detachReader();

    ShareToObjectList m_selectedPersonS;
    std::shared_ptr<UISyncAlertView> m_initProgress;
    std::shared_ptr<UIAlertView> m_refusalAlert;
    ShareRecipientsDelegate* m_outputDelegate { nullptr };
    bool m_bFirstAnimation { true };
    bool m_bOnlyShowContacts { true };
    InitContactPinyinData* m_contactReader { nullptr };
    std::shared_ptr<UIButton> m_friendHeadBtn;
    std::shared_ptr<UIButton> m_contactsHeadBtn;
    std::shared_ptr<UIImageView> m_btnSelectedImg;
    std::shared_ptr<UIScrollView> m_scrollView;
    std::shared_ptr<UITableView> m_friendTableView;
    std::shared_ptr<UITableView> m_contactsTableView;
    std::shared_ptr<ShareToTextField> m_textField;
    bool m_isShowContactsView { false };
    bool m_isShowKeyBoard { false };
    bool m_isFirstReadContacts { true };
    bool m_isFirstReadFriends { true };
    bool m_canSendSMS { false };
    bool m_hadLogin { false };
    ContactList m_contacts;
    std::vector<std::string> m_contactKeys;
    std::map<std::string, ContactList> m_contactSections;
    std::vector<std::shared_ptr<Friend>> m_friends;
    std::map<std::string, std::vector<std::shared_ptr<Friend>>> m_friendSections;
    std::vector<std::string> m_friendKeys;
    // The friends' name pinyin and checks, kept here while the friend
    // record has no fields of its own for them.
    std::map<const Friend*, std::string> m_friendPinyin;
    std::optional<ContactList> m_searchContacts;
    std::optional<std::vector<std::shared_ptr<Friend>>> m_searchFriends;
    FriendListLoader m_friendListLoader;
    // Blocks handed to the main thread hold it weakly: one that runs after
    // the screen is gone does nothing.
    std::shared_ptr<int> m_alive { std::make_shared<int>(0) };
};

}
