#pragma once

#include "editor/CommonDatePickerView.h"
#include "editor/RepeatSettingViewController.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "platform/kits/MessageUI.h"
#include "platform/kits/Speech.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"
#include "social/ShareRecipientsDelegate.h"
#include "social/ShareToObject.h"
#include "views/ScheduleEditorScreen.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class Alarm;
class Calendar;
class ContactsPickerShareAdapter;
class FeedItem;
class Friend;
class Note;
struct NSNotification;
class Schedule;
class TextViewWithPlaceholder;
class UIButton;
class UILabel;
class UIRichTextLabel;
class UISyncAlertView;

// The schedule editor: creates, shows, edits and deletes one schedule. It
// is the root of a navigation controller of its own, presented modally;
// its sub-screens write into it and pop. One of three modes is fixed when
// the view loads: new, edit, or view only (a calendar the user may not
// write, or none). Registered as "AddViewController".
//
// What it shows: a header (back, delete, share, or cancel and confirm
// once something was edited), the date labels, the time and More buttons,
// and the text view with the information block (location, alarms,
// recipients, calendar, description) scrolling under the text.
class AddViewController : public UIViewController,
                          public ScheduleEditorScreen,
                          public UIActionSheetDelegate,
                          public UIAlertViewDelegate,
                          public UITextViewDelegate,
                          public RecognizeControlDelegate,
                          public CommonDatePickerDelegate,
                          public RepeatSettingDelegate,
                          public NSURLConnectionDelegate,
                          public ShareRecipientsDelegate,
                          public MFMessageComposeViewControllerDelegate {
public:
    static constexpr CGFloat headerHeight = 44;
    static constexpr CGFloat screenHeight = 460;
    static constexpr CGFloat textTop = 104;
    static constexpr std::int32_t kMoreSheetTag = 10577;
    static constexpr std::int32_t kCancelAlertTag = 1016;
    static constexpr std::int32_t kDeleteSheetTag = 617;
    static constexpr std::int32_t kSnsShareSheetTag = 5795;
    static constexpr std::int32_t kContactSheetTag = 7190;
    static constexpr std::int32_t kShareQuestionTag = 6377243;
    static constexpr std::int32_t kShareReplyTag = 503;
    static constexpr const char* kFeedDetailPath = "/subscribe/get_content_detail.do";
    static constexpr const char* kShareSchedulePath = "/schedule/share_schedule.do";

    AddViewController();
    ~AddViewController() override;

    static void registerScreen();

    // ---- Inputs, set before the screen shows ----
    void setSchedule(std::shared_ptr<Schedule> schedule) override { m_schedule = std::move(schedule); }
    void setSTime(NSDate start) override { m_sTime = start; }
    void setDefaultAllDay(bool allDay) override { m_defaultAllDay = allDay; }
    void setNote(std::shared_ptr<Note> note) { m_note = std::move(note); }
    void setIsFromAddNoteView(bool fromNote) { m_isFromAddNoteView = fromNote; }
    void setScheduleContent(std::string content) { m_scheduleContent = std::move(content); }
    void setFeedItem(std::shared_ptr<FeedItem> item) { m_feedItem = std::move(item); }
    void setShouldShowPicker(bool show) override { m_shouldShowPicker = show; }

    const std::shared_ptr<Schedule>& schedule() const { return m_schedule; }
    NSDate sTime() const { return m_sTime; }
    bool defaultAllDay() const { return m_defaultAllDay; }
    const std::shared_ptr<Note>& note() const { return m_note; }
    bool shouldShowPicker() const { return m_shouldShowPicker; }
    bool isEdit() const { return m_isEdit; }
    bool isEditing() const { return m_editing; }
    bool isViewOnly() const { return m_viewOnly; }
    bool isAlarmOn() const { return m_isAlarmOn; }
    std::int64_t calId() const { return m_calId; }
    // The calendar choice's answer. Ids stay 64-bit: a calendar id above
    // 2^31 must not turn into another calendar's.
    void setCalId(std::int64_t calId) { m_calId = calId; }
    const std::array<std::uint8_t, 7>& weekdayIdxs() const { return m_weekdayIdxs; }
    const std::array<std::uint8_t, 7>& tmpAlarmIdxs() const { return m_tmpAlarmIdxs; }
    void setTmpAlarmIdx(int index, bool on) { m_tmpAlarmIdxs.at(static_cast<std::size_t>(index)) = on ? 1 : 0; }
    const std::vector<std::shared_ptr<Calendar>>& calendarAry() const { return m_calendarAry; }
    const ShareToObjectList& scheduleShareArray() const override { return m_scheduleShareArray; }
    void setScheduleShareArray(ShareToObjectList list) override { m_scheduleShareArray = std::move(list); }
    // The comment list of a shared schedule, as the server's JSON.
    const Value& comments() const { return m_comments; }

    // ---- Controls ----
    const std::shared_ptr<UIView>& navVw() const { return m_navVw; }
    const std::shared_ptr<UILabel>& titleLbl() const { return m_titleLbl; }
    const std::shared_ptr<UIView>& editingButtonsVw() const { return m_editingButtonsVw; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UIButton>& backBtn() const { return m_backBtn; }
    const std::shared_ptr<UIButton>& delBtn() const { return m_delBtn; }
    const std::shared_ptr<UIButton>& shareBtn() const { return m_shareBtn; }
    const std::shared_ptr<UILabel>& dateLbl() const { return m_dateLbl; }
    const std::shared_ptr<UILabel>& weekLunarLbl() const { return m_weekLunarLbl; }
    const std::shared_ptr<UIButton>& timeSetterBtn() const { return m_timeSetterBtn; }
    const std::shared_ptr<UIButton>& moreBtn() const { return m_moreBtn; }
    const std::shared_ptr<TextViewWithPlaceholder>& mainTextVw() const { return m_mainTextVw; }
    const std::shared_ptr<UIView>& alarmAndContactVw() const { return m_alarmAndContactVw; }
    const std::shared_ptr<UIRichTextLabel>& alarmAndContactLbl() const { return m_alarmAndContactLbl; }
    const std::shared_ptr<UIButton>& locationBtn() const { return m_locationBtn; }
    const std::shared_ptr<UIButton>& feedBtn() const { return m_feedBtn; }
    const std::shared_ptr<UIButton>& voiceInputBtn() const { return m_voiceInputBtn; }
    // The header's switch to the note editor; hidden on a schedule the
    // user may only view.
    const std::shared_ptr<UIButton>& switchBtn() const { return m_switchBtn; }
    const std::shared_ptr<RecognizeControl>& voiceRecognizeControl() const { return m_voiceRecognizeControl; }
    const std::shared_ptr<UIActionSheet>& moreSheet() const { return m_moreSheet; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }

    // ---- Screen ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- Date labels and information block ----
    void updateDateLables(NSDate date);
    std::int32_t getSpecialWeekRepeatType() const;
    std::string getLocationStr() const;
    std::string getAlarmStr() const;
    std::string getContactsStr() const;
    std::string getCalendarStr() const;
    std::string getDescriptionStr() const;
    std::string getScheduleInfoStr();
    CGFloat loadAlarmAndContactsVw(const std::string& text);
    void reloadAlarmAndContactsVw();

    // ---- Actions ----
    // Opens the time setting: the date picker for a schedule without a
    // repeat rule (the repeat editor for the others).
    virtual void setTime();
    const std::shared_ptr<CommonDatePickerView>& commonDatePickerVw() const { return m_commonDatePickerVw; }
    void confirmPickerDate() override;
    void hidePickerVw() override;
    void setRepeatWithDate(NSDate date, bool allDay) override;
    // The repeat editor on a schedule without repeat: a fresh rule from the
    // start being edited.
    void repeat();
    // Opens the repeat editor filled from the schedule's rule (repeat() for
    // a schedule without one).
    void showRepeatSettingView();
    // Takes the repeat editor's values over into the schedule; saves at
    // once when a stored schedule is being edited.
    void confirmRepeatSettings() override;
    Schedule& repeatSchedule() override { return *m_schedule; }
    // The repeat editor while it is open.
    std::shared_ptr<RepeatSettingViewController> repeatSettingScreen() const { return m_repeatScreen.lock(); }
    void more();
    void cancel();
    void back();
    void didChangeContacts() override;
    void confirmShareState(bool) override { }
    void keyboardDidShow(const NSNotification& notification);
    void keyboardWillHide();
    void startVoiceInput();
    void onUpdateTextView(const std::string& text);
    void feedBtnTapped();
    void locationBtnTapped();
    void loadComments();
    // Shown whenever something was edited.
    void showEditingButtons();
    // Hands the editor to ScheduleNoteViewSwitcher, which puts the note
    // editor in its place with the typed text.
    void switchToAddNote();

    static std::int32_t getBeforeMinuteByIndex(std::int32_t index);

    // ---- Saving and deleting ----
    static constexpr std::size_t kMaxTextLength = 1024;
    // The message key for a schedule text that cannot be saved (empty, or
    // longer than kMaxTextLength UTF-16 units), none for one that can.
    // Every schedule editor saves by this rule.
    static std::optional<std::string> textProblem(const std::string& text);
    // Checks the text, fills the schedule and hands it to the save thread
    // behind the modal "Saving" panel (main thread).
    void save();
    // Asks to delete the schedule (sheet kDeleteSheetTag).
    void del();
    const std::shared_ptr<UISyncAlertView>& savingProgressAlert() const { return m_savingProgressAlert; }
    const std::shared_ptr<UIActionSheet>& deleteSheet() const { return m_deleteSheet; }

    // ---- Sharing ----
    // Pushes the recipient picker (the More sheet's "Invite contacts").
    void newshare();
    // The share sheet (kSnsShareSheetTag): WeChat, recent contacts or nothing.
    void snsShare();
    // Pushes the contacts picker when the device can send text messages,
    // else says it cannot.
    void share();
    const std::shared_ptr<UIAlertView>& cantShareAlert() const { return m_cantShareAlert; }
    std::vector<std::shared_ptr<Friend>> getShareFriends() const;
    ShareToObjectList getShareContacts() const;
    static bool canSendSms();
    // The SMS text for the share reply's link.
    std::string getShareSmsText(const std::string& link) const;
    // The text shared to WeChat.
    std::string getShareScheduleMessage() const;
    const std::shared_ptr<UIActionSheet>& snsSheet() const { return m_snsSheet; }
    const std::shared_ptr<MFMessageComposeViewController>& smsComposer() const { return m_smsComposer; }
    const std::shared_ptr<UISyncAlertView>& progressAlert() const { return m_progressAlert; }
    void messageComposeViewControllerDidFinishWithResult(
        MFMessageComposeViewController& controller, MessageComposeResult result) override;

    // ---- Delegates ----
    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    void textViewDidChange(UITextView& textView) override;
    // On the speech kit's worker thread.
    void onRecognizeResult(RecognizeControl& control, const ValueArray& results) override;
    void onRecognizeEnd(RecognizeControl& control, const std::optional<NSError>& error) override;
    void connection(NSURLConnection& connection, const Bytes& data) override;
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connection(NSURLConnection& connection, const NSError& error) override;

private:
    void makeControls();
    void applySkin();
    void loadExistingSchedule();
    void loadNewSchedule();
    void makeViewOnly();
    void loadShareRecipients();
    void initAlarmIdxs();
    void layOutInformationBlock();
    void addFeedButton(CGFloat textHeight);
    void makeVoiceInput();
    bool keyboardIsUp() const;
    void pushScreen(const std::shared_ptr<UIViewController>& screen);
    void openDescription();
    void openLocation();
    void openCalendarChoice();
    CGFloat titleHeight(const std::string& text) const;
    void setContentHeight(CGFloat height);
    void showAlert(std::shared_ptr<UIAlertView> alert);
    // What one save hands to its share step, copied on the main thread as
    // the save ends: the saved schedule and its recipients. The step runs
    // while the editor takes input again; it must neither read what the
    // user changes meanwhile nor write the rows of another set.
    struct SavedShare {
        std::shared_ptr<const Schedule> schedule;
        std::vector<std::shared_ptr<Friend>> friends;
        ShareToObjectList contacts;
    };
    SavedShare takeSavedShare() const;

    void savingThread();
    void didFinishSave(const SavedShare& saved);
    void disMissSaveProgressAlert();
    void saveFailed();
    // The alarms chosen in the editor, as the save stores them.
    std::vector<Alarm> editedAlarms() const;
    void deleteSchedule();
    // The share step after a save, on the finishing thread.
    void saveAndShare(const SavedShare& saved);
    // Uploads to the friends on the calling (finishing) thread, then
    // stores their rows on the main thread in place of the schedule's share
    // rows. False when the store refused them.
    bool newShareFriends(const SavedShare& saved);
    bool saveFriendToDataBase(std::uint64_t scheduleId, const std::vector<std::shared_ptr<Friend>>& friends);
    // The phone recipients of the last save as rows "F", in one commit
    // (main thread). False when the store refused them: none is stored.
    bool saveToDataBase();
    void didShareTo();
    void SendSMS(const std::string& link);
    void didFinishShareRequest();
    void shareRequestEnded();
    // The share request could not go out or brought nothing: said, and the
    // editor kept open with its back button working.
    void shareFailed(const std::string& message);

    // Inputs.
    std::shared_ptr<Schedule> m_schedule;
    NSDate m_sTime { NSDate::date() };
    bool m_defaultAllDay { true };
    std::shared_ptr<Note> m_note;
    bool m_isFromAddNoteView { false };
    std::string m_scheduleContent;
    std::shared_ptr<FeedItem> m_feedItem;
    bool m_shouldShowPicker { false };

    // State.
    std::vector<std::shared_ptr<Calendar>> m_calendarAry;
    ShareToObjectList m_scheduleShareArray;
    // The contacts picker's view of m_scheduleShareArray.
    std::unique_ptr<ContactsPickerShareAdapter> m_contactsAdapter;
    std::shared_ptr<UIAlertView> m_cantShareAlert;
    Value m_comments { ValueArray {} };
    Bytes m_responseData;
    bool m_isEdit { false };
    bool m_editing { false };
    bool m_viewOnly { false };
    bool m_shouldShowKeyboard { false };
    bool m_isAlarmOn { false };
    bool m_carriedTextShown { false };
    std::array<std::uint8_t, 7> m_alarmIdxs {};
    std::array<std::uint8_t, 7> m_tmpAlarmIdxs {};
    std::array<std::uint8_t, 7> m_weekdayIdxs {};
    std::int64_t m_calId { 0 };
    CGFloat m_keyboardTop { 0 };
    CGFloat m_keyboardHeight { 0 };
    std::int32_t m_requestType { 0 };
    std::shared_ptr<NSURLConnection> m_connection;
    // The repeat type as the user left it, put back when the store refuses
    // the save that normalised it.
    std::int32_t m_repeatTypeBeforeSave { 0 };
    // The phone recipients of the last save: the SMS question, the rows and
    // the SMS itself serve this set, whatever the picker holds by then.
    ShareToObjectList m_savedContacts;

    // Controls.
    std::shared_ptr<UIView> m_navVw;
    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UIView> m_editingButtonsVw;
    std::shared_ptr<UIButton> m_cancelBtn;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UIButton> m_backBtn;
    std::shared_ptr<UIButton> m_delBtn;
    std::shared_ptr<UIButton> m_shareBtn;
    std::shared_ptr<UILabel> m_dateLbl;
    std::shared_ptr<UILabel> m_weekLunarLbl;
    std::shared_ptr<UIButton> m_timeSetterBtn;
    std::shared_ptr<UIButton> m_moreBtn;
    std::shared_ptr<UIView> m_alarmIconVw;
    std::shared_ptr<TextViewWithPlaceholder> m_mainTextVw;
    std::shared_ptr<UIView> m_alarmAndContactVw;
    std::shared_ptr<UIRichTextLabel> m_alarmAndContactLbl;
    std::shared_ptr<UIButton> m_locationBtn;
    std::shared_ptr<UIButton> m_feedBtn;
    std::shared_ptr<UIButton> m_voiceInputBtn;
    std::shared_ptr<UIButton> m_switchBtn;
    std::shared_ptr<RecognizeControl> m_voiceRecognizeControl;
    std::shared_ptr<UIActionSheet> m_moreSheet;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::shared_ptr<UISyncAlertView> m_savingProgressAlert;
    std::shared_ptr<UIActionSheet> m_deleteSheet;
    std::shared_ptr<CommonDatePickerView> m_commonDatePickerVw;
    std::weak_ptr<RepeatSettingViewController> m_repeatScreen;
    // Orders the writes of share rows and their marking as sent.
    std::mutex m_scheduleShareUpdateLock;
    std::shared_ptr<UISyncAlertView> m_progressAlert;
    std::shared_ptr<UIActionSheet> m_snsSheet;
    std::shared_ptr<MFMessageComposeViewController> m_smsComposer;
};

}
