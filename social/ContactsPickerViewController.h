#pragma once

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextView.h"
#include "shell/UINavViewController.h"
#include "social/ContactInfo.h"
#include "social/ShareRecipientsDelegate.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

class CalendarManager;
class UIButton;
class UISyncAlertView;

// What the contacts picker hands its caller: a list of phone contacts.
class ContactsPickerDelegate {
public:
    virtual ~ContactsPickerDelegate() = default;
    virtual ContactList scheduleShareArray() const = 0;
    virtual void setScheduleShareArray(ContactList list) = 0;
    virtual void didChangeContacts() = 0;
    virtual void confirmShareState(bool) { }
};

// Lets a screen that keeps its recipients as ShareToObject items use the
// contacts picker: contacts come and go as phone-contact recipients, the
// caller's other recipients stay in front.
class ContactsPickerShareAdapter final : public ContactsPickerDelegate {
public:
    explicit ContactsPickerShareAdapter(ShareRecipientsDelegate& target) : m_target(target) { }
    ContactList scheduleShareArray() const override;
    void setScheduleShareArray(ContactList list) override;
    void didChangeContacts() override { m_target.didChangeContacts(); }
    void confirmShareState(bool any) override { m_target.confirmShareState(any); }

private:
    ShareRecipientsDelegate& m_target;
};

// The keyword rules of the picker's text: chosen names each end with ";",
// the keyword is what follows the last ";".
namespace contacts_keyword {
// The text after the last ";".
std::string keywordOf(std::string_view text);
// Not empty, only digits, blanks, "-", "." and "+".
bool isPhoneNumber(std::string_view text);
// Whether text starts with start, a "*" on either side matching anything.
bool startsWithPattern(std::u16string_view text, std::u16string_view start);
// The prefix match of a spaced pinyin by a typed query, whose U+2006
// stands for the blank between syllables.
bool pinyinMatches(std::u16string_view pinyin, std::u16string_view query);
// The keyword split into what precedes its trailing run of ASCII letters,
// blanks and U+2006, and that run.
std::pair<std::u16string, std::u16string> split(std::u16string_view keyword);
// The chosen entries whose names still stand in text, each at the end of
// a stretch that ";" closes (the longest such name), in the text's order,
// each entry used once.
ContactList keptByText(const ContactList& chosen, std::string_view text);
}

// The phone contacts picker of a schedule share: a text of the chosen names
// each followed by ";" behind which the user types a search keyword or a
// number; a table with the usage hint (later the groups of recipients used
// in the last 24 hours) and all address-book contacts, filtered by the
// keyword. The screen reads the address book itself on a thread, keeping
// each name's spaced pinyin in the contacts table of the calendar store.
// Registered as "ContactsPickerViewController".
class ContactsPickerViewController : public UINavViewController,
                                     public UITextViewDelegate,
                                     public UIAlertViewDelegate {
public:
    static constexpr int kScheduleEntrance = 1;
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr CGFloat kKeyboardHeight = 216;
    static constexpr CGFloat kHeaderHeight = 15;
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kHintRowHeight = 120;
    static constexpr const char* kFinishedNotification = "init_finished";
    static constexpr const char* kInitPinyinKey = "init_pinyin";

    ContactsPickerViewController();
    ~ContactsPickerViewController() override;
    // delegate is not owned and may be null.
    static std::shared_ptr<ContactsPickerViewController> initWithOutputDelegate(ContactsPickerDelegate* delegate, int entrance);
    static void registerScreen();

    const ContactList& personSelected() const { return m_personSelected; }
    const ContactList& showArray() const { return m_showArray; }
    // Null until the reader has finished.
    const std::shared_ptr<const ContactList>& contacts() const { return m_contacts; }
    const std::vector<std::uint64_t>& showGroupedContactArray() const { return m_groupKeys; }
    const std::map<std::uint64_t, ContactList>& groupedContacts() const { return m_groups; }
    bool showUsage() const { return m_showUsage; }
    bool showRecentGroup() const { return m_showRecentGroup; }
    const std::shared_ptr<UITextView>& pickerTextView() const { return m_textView; }
    const std::shared_ptr<UITableView>& pickerTableView() const { return navTableVw(); }
    const std::shared_ptr<UISyncAlertView>& initProgress() const { return m_initProgress; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }
    // The alert that said why typed text was not taken, if any.
    const std::shared_ptr<UIAlertView>& refusalAlert() const { return m_refusalAlert; }

    void loadView() override;
    void viewDidLoad() override;
    void finished();
    void back(UIControl* sender) override;
    void refresh();
    // Adds entry unless it is chosen already or a chosen one has its
    // number; a refused entry warns when warn is set.
    bool addContact(const std::shared_ptr<ContactInfo>& entry, bool warn);
    void quickIndexContacts(const std::string& keyword);

    bool textView(UITextView& textView, NSRange range, const std::string& replacement) override;
    void textViewDidChange(UITextView& textView) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    struct Reader;

    void readRecentGroups();
    void startReader();
    void stopReader();
    void choose(const ContactList& entries, bool warn);
    // Ends the keyword typed after the chosen names: the one contact it
    // finds, else the number it is, joins them; false when it is neither,
    // the reason told and the text left as typed.
    bool takeKeyword(bool warnDuplicate);
    void adjustView();
    void keyboardShown(bool shown);
    void leave();

    ContactsPickerDelegate* m_outputDelegate { nullptr };
    int m_entrance { kScheduleEntrance };
    ContactList m_personSelected;
    std::shared_ptr<const ContactList> m_contacts;
    ContactList m_showArray;
    std::map<std::uint64_t, ContactList> m_groups;
    std::vector<std::uint64_t> m_groupKeys;
    std::string m_orignalString;
    bool m_showUsage { true };
    bool m_showRecentGroup { false };
    bool m_showingKeyBoard { false };
    bool m_searching { false };
    NSIndexPath m_selectedIndexPath;
    std::shared_ptr<CalendarManager> m_manager;
    std::shared_ptr<Reader> m_reader;
    std::shared_ptr<UISyncAlertView> m_initProgress;
    std::shared_ptr<UITextView> m_textView;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UIButton> m_cancelBtn;
    std::shared_ptr<UIAlertView> m_duplicateAlert;
    std::shared_ptr<UIAlertView> m_refusalAlert;
    std::shared_ptr<int> m_alive { std::make_shared<int>(0) };
};

}
