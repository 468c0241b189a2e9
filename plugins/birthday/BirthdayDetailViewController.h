/*
 * Holds the state, views and actions of a screen that shows one Birthday record and lets the user
 * change it. The record is shared with whoever set it, while the selected date and the current
 * reminder list sit in members of their own. The text field, alerts, sheets and the birthday
 * picker report back through the overridden delegate methods; button taps have handlers of their
 * own. isStored tells a record with an ID from a new one. The view pointers start out null, and
 * their accessors let callers use the views but not replace them.
 */
#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"
#include "plugins/birthday/BirthdayPickerView.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark {

// Declarations are enough here: the header uses these types just as references and shared_ptr
// targets, and a shared_ptr keeps the deleter chosen where the object was created. A source file
// that calls a method on one of these views has to include that view's header itself.
class UIButton;
class UIImageView;
class UILabel;
class UIRichTextLabel;
class UIScrollView;
class UITextView;
struct NSNotification;

// One birthday as a card (a stored one: name and age, date, days left,
// reminders, note; edit and delete) and as a form (a new one, or a stored
// one after edit: name, birth date through the birthday picker, reminders
// through a panel, note). The two flip into each other. Saving writes the
// plug-ins database, schedules the reminders and reloads the calendar
// views. Registered as "BirthdayDetailViewController".
class BirthdayDetailViewController : public UIViewController,
                                     public UITextFieldDelegate,
                                     public UIAlertViewDelegate,
                                     public UIActionSheetDelegate,
                                     public BirthdayPickerViewDelegate {
public:
    static constexpr const char* kClassName = "BirthdayDetailViewController";
    static constexpr const char* kDefaultNote = "记得送上生日祝福哦!";
    static constexpr int kDuplicateAlertTag = 1001;
    static constexpr int kDeleteSheetTag = 2012;
    // With a header of 44 points, 460 - 44 = 416 points remain below it.
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr CGFloat kHeaderHeight = 44;
    static constexpr double kFlipDuration = 0.5;
    static constexpr double kPanelFadeDuration = 0.3;
    // The lead times of the four choice buttons, in minutes.
    static constexpr std::int32_t kOneDay = 1440;
    // The lead times are whole days times 1440: 3 * 1440 = 4320 here and 7 * 1440 = 10080 for the
    // week. The month is a fixed 30 days, 30 * 1440 = 43200, whatever the length of the calendar
    // month.
    static constexpr std::int32_t kThreeDays = 4320;
    static constexpr std::int32_t kOneWeek = 10080;
    static constexpr std::int32_t kOneMonth = 43200;

    BirthdayDetailViewController() = default;
    ~BirthdayDetailViewController() override;

    static void registerScreen();

    const std::shared_ptr<Birthday>& birthday() const { return m_birthday; }
    // Replaces just the pointer. The call refills neither card nor form and leaves m_selectedDate
    // and m_currentAlarmArray as they were, so set the birthday before the views are filled. The
    // object stays shared: what is written into it here is seen by its other holders too.
    void setBirthday(std::shared_ptr<Birthday> birthday) { m_birthday = std::move(birthday); }
    const std::optional<NSDate>& selectedDate() const { return m_selectedDate; }
    // A reference to the live member, not a snapshot: it follows later changes to the list and
    // must not be kept beyond the controller's life.
    const BirthdayAlarmList& currentAlarmArray() const { return m_currentAlarmArray; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Header and form actions.
    void back();
    void edit();
    void cancel();
    void confirm();
    void showBirthdayPicker();
    void showAlarmSettingsVw();
    void deleteButtonWasTouchedUpInside();
    void alarmSelectionCoverButtonWasTouchedUpInside();
    void alarmSelectionConfirmButtonWasTouchedUpInside();
    void alarmSelectionCancelButtonWasTouchedUpInside();
    // Takes the tapped button as an argument, so one handler can serve the four lead-time choices.
    void alarmSelectionAlarmButtonWasTouchedUpInside(UIButton& button);

    // Static, so the text cannot depend on the state of a particular screen; the reminders to
    // describe have to be passed in.
    static std::string alarmLabelStringWithAlarms(const BirthdayAlarmList& alarms);
    void refreshAlarmLabel(const BirthdayAlarmList& alarms);
    // Returns a list by value and, being const, cannot assign m_currentAlarmArray itself; the
    // caller has to store the result for it to become the current choice.
    BirthdayAlarmList configAlarmArray() const;
    // Writes the form into the birthday and stores it; false (with an
    // alert) when the store refused, and then nothing is scheduled.
    bool saveBirthday();
    void hideKeyBoard();

    bool textFieldShouldReturn(UITextField& textField) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    // The two flags at the end correspond to the lunar and withoutYear arguments of dateText; the
    // numbers alone do not say how the date is to be shown.
    void birthdayPickerView(BirthdayPickerView& pickerView, std::int32_t selectedYear, std::int32_t month,
        std::int32_t day, std::int32_t hour, std::int32_t minute, std::int32_t second, bool isLunar,
        bool ignoreYear) override;

    void keyboardDidShow(const NSNotification& notification);
    void keyboardDidHide(const NSNotification& notification);

    // Outlets.
    const std::shared_ptr<UIView>& headerVw() const { return m_headerVw; }
    const std::shared_ptr<UIView>& contentView() const { return m_contentView; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UIButton>& backButton() const { return m_backButton; }
    const std::shared_ptr<UIButton>& editButton() const { return m_editButton; }
    const std::shared_ptr<UIButton>& cancelButton() const { return m_cancelButton; }
    const std::shared_ptr<UIButton>& confirmButton() const { return m_confirmButton; }
    const std::shared_ptr<UIScrollView>& tableVw() const { return m_tableVw; }
    const std::shared_ptr<UIView>& tableSection1BGVw() const { return m_tableSection1BGVw; }
    const std::shared_ptr<UITextField>& nameTextField() const { return m_nameTextField; }
    const std::shared_ptr<UILabel>& dateLabel() const { return m_dateLabel; }
    const std::shared_ptr<UIButton>& dateRowButton() const { return m_dateRowButton; }
    const std::shared_ptr<UILabel>& alarmLabel() const { return m_alarmLabel; }
    const std::shared_ptr<UIButton>& alarmRowButton() const { return m_alarmRowButton; }
    const std::shared_ptr<UITextView>& noteTextView() const { return m_noteTextView; }
    const std::shared_ptr<UIView>& birthdayCard() const { return m_birthdayCard; }
    const std::shared_ptr<UIImageView>& birthdayCardNoteImageView() const { return m_birthdayCardNoteImageView; }
    const std::shared_ptr<UITextView>& birthdayCardNoteTextVw() const { return m_birthdayCardNoteTextVw; }
    const std::shared_ptr<UIButton>& deleteButton() const { return m_deleteButton; }
    const std::shared_ptr<UIView>& alarmSelectionView() const { return m_alarmSelectionView; }
    const std::shared_ptr<UIButton>& alarmSelectionCoverButton() const { return m_alarmSelectionCoverButton; }
    const std::shared_ptr<UIButton>& alarmSelectionConfirmButton() const { return m_alarmSelectionConfirmButton; }
    const std::shared_ptr<UIButton>& alarmSelectionCancelButton() const { return m_alarmSelectionCancelButton; }
    const std::shared_ptr<UIButton>& alarmBeforeOneDayButton() const { return m_alarmButtons[0]; }
    const std::shared_ptr<UIButton>& alarmBeforeThreeDaysButton() const { return m_alarmButtons[1]; }
    const std::shared_ptr<UIButton>& alarmBeforeOneWeekButton() const { return m_alarmButtons[2]; }
    const std::shared_ptr<UIButton>& alarmBeforeOneMonthButton() const { return m_alarmButtons[3]; }
    const std::shared_ptr<UILabel>& birthdayCardNameLabel() const { return m_birthdayCardNameLabel; }
    const std::shared_ptr<UIRichTextLabel>& birthdayCardBirthdayLabel() const { return m_birthdayCardBirthdayLabel; }
    const std::shared_ptr<UIRichTextLabel>& birthdayCardRemainDaysLabel() const
    {
        return m_birthdayCardRemainDaysLabel;
    }
    const std::shared_ptr<UIRichTextLabel>& birthdayCardAlarmLabel() const { return m_birthdayCardAlarmLabel; }
    // The picker while it is shown, the alert last shown.
    std::shared_ptr<BirthdayPickerView> shownPicker() const { return m_picker.lock(); }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }

private:
    // A missing record and one whose ID is still 0 both count as new. False does not tell the two
    // cases apart, so check m_birthday itself before using it.
    bool isStored() const { return m_birthday && m_birthday->ID != 0; }
    void buildHeader(UIView& root);
    void buildCard();
    void buildForm();
    void buildAlarmPanel();
    void showCard();
    void showForm();
    void fillCard();
    std::string remainDaysText();
    // The birthday date text of a date, as the card and the date line show it.
    std::string dateText(NSDate date, bool lunar, bool withoutYear) const;
    // True turns to the form, false back to the card.
    void flip(bool toForm);
    void closeAlarmPanel();
    void showAlert(std::shared_ptr<UIAlertView> alert);
    void reloadCalendarViews(bool pluginRowsOnly) const;
    void enterCardMode();
    void enterFormMode();

    std::shared_ptr<Birthday> m_birthday;
    // Empty means that there is no selected date, so test it before dereferencing.
    std::optional<NSDate> m_selectedDate;
    BirthdayAlarmList m_currentAlarmArray;
    bool m_confirming { false };

    std::shared_ptr<UIView> m_headerVw;
    std::shared_ptr<UIView> m_contentView;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIButton> m_backButton;
    std::shared_ptr<UIButton> m_editButton;
    std::shared_ptr<UIButton> m_cancelButton;
    std::shared_ptr<UIButton> m_confirmButton;
    std::shared_ptr<UIScrollView> m_tableVw;
    std::shared_ptr<UIView> m_tableSection1BGVw;
    std::shared_ptr<UITextField> m_nameTextField;
    std::shared_ptr<UILabel> m_dateLabel;
    std::shared_ptr<UIButton> m_dateRowButton;
    std::shared_ptr<UILabel> m_alarmLabel;
    std::shared_ptr<UIButton> m_alarmRowButton;
    std::shared_ptr<UITextView> m_noteTextView;
    std::shared_ptr<UIView> m_birthdayCard;
    std::shared_ptr<UIImageView> m_birthdayCardNoteImageView;
    std::shared_ptr<UITextView> m_birthdayCardNoteTextVw;
    std::shared_ptr<UIButton> m_deleteButton;
    std::shared_ptr<UIView> m_alarmSelectionView;
    std::shared_ptr<UIButton> m_alarmSelectionCoverButton;
    std::shared_ptr<UIButton> m_alarmSelectionConfirmButton;
    std::shared_ptr<UIButton> m_alarmSelectionCancelButton;
    // The order is tied to the accessors above: 0 is one day, 1 three days, 2 one week, 3 one
    // month. Reordering the buttons without changing the accessors would put the wrong lead time
    // behind each name.
    std::shared_ptr<UIButton> m_alarmButtons[4];
    std::shared_ptr<UILabel> m_birthdayCardNameLabel;
    std::shared_ptr<UIRichTextLabel> m_birthdayCardBirthdayLabel;
    std::shared_ptr<UIRichTextLabel> m_birthdayCardRemainDaysLabel;
    std::shared_ptr<UIRichTextLabel> m_birthdayCardAlarmLabel;
    // Weak, so this member does not keep the picker alive: once its last owner lets go,
    // shownPicker() returns null. The alert and the sheet below are held by strong pointers and
    // live on until those are replaced or reset, even after leaving the screen.
    std::weak_ptr<BirthdayPickerView> m_picker;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::shared_ptr<UIActionSheet> m_shownSheet;
};

}
