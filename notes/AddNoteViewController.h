#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "platform/kits/Speech.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"
#include "shell/TimePickerView.h"
#include "views/ScheduleEditorScreen.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

class Note;
struct NSNotification;
class Schedule;
class TextViewWithPlaceholder;
class UIButton;
class UILabel;

// The note editor: writes a new note or edits one (its text, the star,
// the deadline day, done or undone), deletes it, shares its text to
// WeChat and takes dictated text. It is presented modally on its own and
// dismisses itself. Registered as "AddNoteViewController".
//
// When it replaced the schedule editor, the text typed there is carried
// over; saving a new note made from a stored schedule removes that
// schedule, since the note takes its place.
class AddNoteViewController : public UIViewController,
                              public NoteEditorScreen,
                              public UIActionSheetDelegate,
                              public UIAlertViewDelegate,
                              public UITextViewDelegate,
                              public RecognizeControlDelegate,
                              public TimePickerHost {
public:
    static constexpr CGFloat screenHeight = 460;
    static constexpr CGFloat navHeight = 48;
    static constexpr CGFloat headerHeight = 60;
    static constexpr CGRect textFrame { { 0, navHeight }, { 320, 358 } };
    static constexpr CGPoint hiddenKeyboardOffset { 0, -59 };
    static constexpr std::size_t kMaxTextLength = 1024;
    static constexpr std::int32_t kCancelAlertTag = 1016;
    static constexpr std::int32_t kSnsShareSheetTag = 5795;
    static constexpr std::int32_t kDeleteSheetTag = 618;

    AddNoteViewController();
    ~AddNoteViewController() override;

    static void registerScreen();

    // ---- Inputs, set before the screen shows ----
    void setNote(std::shared_ptr<Note> note) override { m_note = std::move(note); }
    void setSchedule(std::shared_ptr<Schedule> schedule) { m_schedule = std::move(schedule); }
    void setNoteContent(std::string content) { m_noteContent = std::move(content); }
    void setIsFromAddView(bool fromAddView) { m_isFromAddView = fromAddView; }
    // The screen that presented the editor; not owned.
    void setDelegate(UIViewController* delegate) { m_delegate = delegate; }

    const std::shared_ptr<Note>& note() const { return m_note; }
    const std::shared_ptr<Schedule>& schedule() const { return m_schedule; }
    UIViewController* delegate() const { return m_delegate; }
    bool isEdit() const { return m_isEdit; }
    bool isEditing() const { return m_editing; }

    // ---- Controls ----
    const std::shared_ptr<UIView>& navVw() const { return m_navVw; }
    const std::shared_ptr<UILabel>& titleLbl() const { return m_titleLbl; }
    const std::shared_ptr<UIButton>& backBtn() const { return m_backBtn; }
    const std::shared_ptr<UIButton>& deleteBtn() const { return m_deleteBtn; }
    const std::shared_ptr<UIButton>& shareBtn() const { return m_shareBtn; }
    const std::shared_ptr<UIView>& editingButtonsVw() const { return m_editingButtonsVw; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UIView>& headerVw() const { return m_headerVw; }
    const std::shared_ptr<UIButton>& starBtn() const { return m_starBtn; }
    const std::shared_ptr<UILabel>& importantLbl() const { return m_importantLbl; }
    const std::shared_ptr<UIButton>& deadlineBtn() const { return m_deadlineBtn; }
    const std::shared_ptr<UILabel>& deadlineLbl() const { return m_deadlineLbl; }
    const std::shared_ptr<UIButton>& doneBtn() const { return m_doneBtn; }
    // The header's switch to the schedule editor.
    const std::shared_ptr<UIButton>& switchBtn() const { return m_switchBtn; }
    const std::shared_ptr<TextViewWithPlaceholder>& mainTextVw() const { return m_mainTextVw; }
    const std::shared_ptr<UIButton>& voiceInputBtn() const { return m_voiceInputBtn; }
    const std::shared_ptr<UIView>& footerVw() const { return m_footerVw; }
    const std::shared_ptr<RecognizeControl>& recognizeControl() const { return m_recognizeControl; }
    // The deadline picker while it is on screen.
    std::shared_ptr<TimePickerView> timePicker() const { return m_timePicker.lock(); }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }
    const std::shared_ptr<UIActionSheet>& shownSheet() const { return m_shownSheet; }

    // ---- Screen ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // ---- Actions ----
    void back();
    void cancel();
    void save();
    void del();
    void snsShare();
    void star();
    void deadline();
    void done();
    void startVoiceInput();
    // The editing buttons in place of back and delete; never left.
    void enterEditingMode();
    // Hands the editor to ScheduleNoteViewSwitcher, which puts the schedule
    // editor in its place with the typed text.
    void switchToAddSchedule();
    // The text shared to WeChat: the text, and the deadline when set.
    std::string shareText() const;

    // ---- Delegates ----
    void confirmDatePicker(TimePickerView& picker) override;
    void cancelDeadline(TimePickerView& picker) override;
    void textViewDidChange(UITextView& textView) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    // On the speech kit's worker thread.
    void onRecognizeResult(RecognizeControl& control, const ValueArray& results) override;
    void onRecognizeEnd(RecognizeControl& control, const std::optional<NSError>& error) override;

private:
    void makeNavBar();
    void makeHeader();
    void makeTextAndFooter();
    void makeVoiceInput();
    void applySkin();
    void refreshStar();
    void refreshDeadline();
    void refreshDone();
    void keyboardDidShow(const NSNotification& notification);
    void keyboardWillHide();
    void pinHeader(bool pinned);
    void showWarning(const std::string& messageKey);
    void showSheet(std::shared_ptr<UIActionSheet> sheet);
    void removeReplacedSchedule();
    void deleteNote();
    void reloadPluginsBar();
    void closePicker(TimePickerView& picker);

    // Inputs.
    std::shared_ptr<Note> m_note;
    std::shared_ptr<Schedule> m_schedule;
    std::string m_noteContent;
    bool m_isFromAddView { false };
    UIViewController* m_delegate { nullptr };

    // State.
    bool m_isEdit { false };
    bool m_editing { false };
    bool m_shouldShowKeyboard { false };
    bool m_carriedTextShown { false };

    // Controls.
    std::shared_ptr<UIView> m_navVw;
    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UIButton> m_backBtn;
    std::shared_ptr<UIButton> m_deleteBtn;
    std::shared_ptr<UIButton> m_shareBtn;
    std::shared_ptr<UIView> m_editingButtonsVw;
    std::shared_ptr<UIButton> m_cancelBtn;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UIView> m_headerVw;
    std::shared_ptr<UIView> m_headerBgVw;
    std::shared_ptr<UIButton> m_starBtn;
    std::shared_ptr<UILabel> m_importantLbl;
    std::shared_ptr<UIButton> m_deadlineBtn;
    std::shared_ptr<UILabel> m_deadlineLbl;
    std::shared_ptr<UIButton> m_doneBtn;
    std::shared_ptr<UIButton> m_switchBtn;
    std::shared_ptr<TextViewWithPlaceholder> m_mainTextVw;
    std::shared_ptr<UIButton> m_voiceInputBtn;
    std::shared_ptr<UIView> m_footerVw;
    std::shared_ptr<RecognizeControl> m_recognizeControl;
    std::weak_ptr<TimePickerView> m_timePicker;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::shared_ptr<UIActionSheet> m_shownSheet;
};

}
