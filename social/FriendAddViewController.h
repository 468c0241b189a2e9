#pragma once

#include "Library/CalendarLib/Schedule.h"
#include "editor/CommonDatePickerView.h"
#include "editor/EditorSubScreens.h"
#include "editor/RepeatSettingViewController.h"
#include "editor/ScheduleTimeForm.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/NSDate.h"
#include "platform/kits/Speech.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"
#include "social/CommentComposerScreen.h"
#include "social/FriendAddViewDelegate.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class Friend;
struct NSNotification;
class TextViewWithPlaceholder;
class UIButton;
class UIImageView;
class UILabel;
class UIRichTextLabel;
class UISyncAlertView;

// Writes a new schedule into a friend's calendar, or changes or deletes one
// that is there. It works on one Schedule in memory and never touches the
// store or the server: confirm and delete hand the schedule to the
// FriendAddViewDelegate (the friend calendar), which uploads it, with the
// state of the box that also keeps a copy in the user's own calendar.
// Not skinned: it always wears the friend images.
class FriendAddViewController : public UIViewController,
                                public FriendScheduleEditorScreen,
                                public ScheduleSubScreenHost,
                                public CommentOpener,
                                public UIActionSheetDelegate,
                                public UIAlertViewDelegate,
                                public UITextViewDelegate,
                                public RecognizeControlDelegate,
                                public CommonDatePickerDelegate,
                                public RepeatSettingDelegate,
                                public NSURLConnectionDelegate {
public:
    static constexpr std::int32_t kCancelAlertTag = 1016;
    static constexpr std::int32_t kDeleteSheetTag = 617;
    static constexpr std::int32_t kMoreSheetTag = 10577;
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr const char* kMapHost = "map";

    FriendAddViewController();
    ~FriendAddViewController() override;
    static void registerScreen();

    void setAddViewDelegate(FriendAddViewDelegate* delegate) override { m_delegate = delegate; }
    void initParams(std::uint64_t cid, std::shared_ptr<Friend> person, std::shared_ptr<Schedule> schedule,
        std::optional<NSDate> curDate) override;

    // The seven alarm choices, in minutes, and the text of each.
    static const std::array<const char*, 7>& alarmTypes();
    static std::string alarmText(std::size_t index);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ScheduleSubScreenHost: the location and description screens.
    std::shared_ptr<Schedule> schedule() override { return m_schedule; }
    void subScreenConfirmed() override;

    void back();
    void save();
    void del();
    void more();
    void addToSelfCal();
    void locationBtnTapped();
    void startVoiceInput();
    void addComment();
    void loadComments() override;
    void reloadAlarmAndContactsVw();

    std::string getScheduleInfoStr() const;
    std::string getLocationStr() const;
    std::string getAlarmStr() const;
    std::string getCalendarStr() const;
    std::string getDescriptionStr() const;

    bool isEdit() const { return m_isEdit; }
    std::int32_t calId() const { return m_calId; }
    NSDate sTime() const { return m_sTime; }
    const time_form::Flags& tmpAlarmIdxs() const { return m_tmpAlarmIdxs; }
    const time_form::Flags& weekdayIdxs() const { return m_weekdayIdxs; }
    void setAlarmTicked(std::size_t index, bool ticked);
    bool addToSelfTicked() const;
    std::int32_t requestType() const { return m_requestType; }

    const std::shared_ptr<UILabel>& titleLbl() const { return m_titleLbl; }
    const std::shared_ptr<UILabel>& dateLbl() const { return m_dateLbl; }
    const std::shared_ptr<UILabel>& weekLunarLbl() const { return m_weekLunarLbl; }
    const std::shared_ptr<UIButton>& timeSetterBtn() const { return m_timeSetterBtn; }
    const std::shared_ptr<TextViewWithPlaceholder>& mainTextVw() const { return m_mainTextVw; }
    const std::shared_ptr<UIView>& editingButtonsVw() const { return m_editingButtonsVw; }
    const std::shared_ptr<UIView>& alarmAndContactVw() const { return m_alarmAndContactVw; }
    const std::shared_ptr<UIRichTextLabel>& alarmAndContactLbl() const { return m_alarmAndContactLbl; }
    const std::shared_ptr<UIButton>& delBtn() const { return m_delBtn; }
    const std::shared_ptr<UIButton>& backBtn() const { return m_backBtn; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UIButton>& moreBtn() const { return m_moreBtn; }
    const std::shared_ptr<UIButton>& locationBtn() const { return m_locationBtn; }
    const std::shared_ptr<UIButton>& voiceInputBtn() const { return m_voiceInputBtn; }
    const std::shared_ptr<UIButton>& commentBtn() const { return m_commentBtn; }
    const std::shared_ptr<UIButton>& addToSelfBtn() const { return m_addToSelfBtn; }
    const std::shared_ptr<UIView>& addToSelfView() const { return m_addToSelfView; }
    const std::shared_ptr<RecognizeControl>& voiceRecognizeControl() const { return m_voiceRecognizeControl; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }
    const std::shared_ptr<UIActionSheet>& shownSheet() const { return m_shownSheet; }

    // ---- Time and repeat ----
    // The time button: the date panel for a schedule without repeat, else
    // the repeat screen filled from the schedule.
    void setTime();
    // The More sheet's "Repeat settings": the repeat screen on no repeat at
    // the start, or filled from the schedule, with the friend header.
    void repeat();
    // The repeat screen filled from the schedule's rule.
    void showRepeatSettingView(bool friendHeader);
    void updateDateLables(NSDate date);
    std::int32_t getSpecialWeekRepeatType() const;
    // Whether the rule differs from the stored schedule of the same id; NO
    // when the store holds none (a friend's schedule is never stored).
    bool checkIfScheduleRepeatInfoChange() const;
    // Makes the stored instances again when the rule changed.
    void updateScheduleInstance();
    const std::shared_ptr<CommonDatePickerView>& commonDatePickerVw() const { return m_commonDatePickerVw; }
    std::shared_ptr<RepeatSettingViewController> repeatSettingScreen() const { return m_repeatScreen.lock(); }
    bool shouldShowPicker() const { return m_shouldShowPicker; }

    // CommonDatePickerDelegate
    void confirmPickerDate() override;
    void hidePickerVw() override;
    void setRepeatWithDate(NSDate date, bool allDay) override;
    // RepeatSettingDelegate
    Schedule& repeatSchedule() override { return *m_schedule; }
    void confirmRepeatSettings() override;
    void setShouldShowPicker(bool show) override { m_shouldShowPicker = show; }

    // UITextViewDelegate
    void textViewDidChange(UITextView& textView) override;
    // UIAlertViewDelegate, UIActionSheetDelegate
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    // RecognizeControlDelegate: called on the kit's thread.
    void onRecognizeResult(RecognizeControl& control, const ValueArray& results) override;
    void onRecognizeEnd(RecognizeControl& control, const std::optional<NSError>& error) override;
    // NSURLConnectionDelegate: the comments reply, which this screen shows nowhere.
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connection(NSURLConnection& connection, const NSError& error) override;

private:
    void makeControls();
    void initAlarmIdx();
    void pushRepeatScreen(std::shared_ptr<RepeatSettingViewController> screen, bool friendHeader);
    void showEditingButtons(bool cancelMode);
    void setBackBtnImg(bool backMode);
    CGFloat titleHeight(const std::string& text) const;
    CGFloat loadAlarmAndContactsVw(const std::string& text);
    void layOutInfo();
    void keyboardDidShow(const NSNotification& notification);
    void onUpdateTextView(const std::string& text);
    void savingThread();
    void close();
    void showAlert(std::shared_ptr<UIAlertView> alert);
    void showSheet(std::shared_ptr<UIActionSheet> sheet);
    void openSubScreen(const char* className);

    std::int32_t m_calId { 0 };
    bool m_isEdit { false };
    FriendAddViewDelegate* m_delegate { nullptr };
    time_form::Flags m_tmpAlarmIdxs {};
    time_form::Flags m_weekdayIdxs {};
    bool m_shouldShowKeyboard { false };
    bool m_shouldShowPicker { false };
    std::shared_ptr<CommonDatePickerView> m_commonDatePickerVw;
    std::weak_ptr<RepeatSettingViewController> m_repeatScreen;
    std::int32_t m_requestType { 0 };
    CGFloat m_keyboardTop { 0 };
    CGFloat m_keyboardHeight { 0 };
    std::shared_ptr<Schedule> m_schedule;
    NSDate m_sTime;
    std::shared_ptr<Friend> m_curFrd;

    std::shared_ptr<UIView> m_navVw;
    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UIButton> m_backBtn;
    std::shared_ptr<UIButton> m_delBtn;
    std::shared_ptr<UIView> m_editingButtonsVw;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UILabel> m_dateLbl;
    std::shared_ptr<UILabel> m_weekLunarLbl;
    std::shared_ptr<UIImageView> m_alarmIconVw;
    std::shared_ptr<UIButton> m_timeSetterBtn;
    std::shared_ptr<UIButton> m_moreBtn;
    std::shared_ptr<TextViewWithPlaceholder> m_mainTextVw;
    std::shared_ptr<UIView> m_alarmAndContactVw;
    std::shared_ptr<UIRichTextLabel> m_alarmAndContactLbl;
    std::shared_ptr<UIButton> m_locationBtn;
    std::shared_ptr<UIButton> m_voiceInputBtn;
    std::shared_ptr<UIButton> m_commentBtn;
    std::shared_ptr<RecognizeControl> m_voiceRecognizeControl;
    std::shared_ptr<UIView> m_addToSelfView;
    std::shared_ptr<UIButton> m_addToSelfBtn;
    std::shared_ptr<UILabel> m_addToSelfLbl;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::shared_ptr<UIActionSheet> m_shownSheet;
    std::shared_ptr<UISyncAlertView> m_savingProgressAlert;
    std::shared_ptr<NSURLConnection> m_connection;
};

}
