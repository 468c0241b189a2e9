/*
 * Declares the form that edits one person and acts as its own delegate for the name field, the
 * action sheet, the sign chooser, the date picker and the checkbox, so their answers arrive at the
 * object that holds the record. The record is shared, not copied: the list screen hands over the
 * very object from its array, or nothing when a person is to be added. The chooser and the picker
 * are watched through weak pointers, while the form's controls, the last alert and the last sheet
 * are owned.
 */
#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"
#include "plugins/constellation/ConstellationSelectView.h"
#include "shell/CustomCheckbox.h"
#include "shell/TimePickerView.h"

#include <memory>

namespace daymark {

class UIButton;
class UILabel;
class UIScrollView;

// Adds, changes or deletes one person of the constellation plug-in: name,
// sex, star sign (from the chooser or from a birth date), an optional birth
// date and whether the person's fortune shows on the calendar. Sign and
// birth date always agree. Registered as "ConstellationSettingViewController".
class ConstellationSettingViewController : public UIViewController,
                                           public UITextFieldDelegate,
                                           public UIActionSheetDelegate,
                                           public ConstellationSelectViewDelegate,
                                           public TimePickerHost,
                                           public CustomCheckboxDelegate {
public:
    static constexpr const char* kClassName = "ConstellationSettingViewController";
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr CGFloat kHeaderHeight = 44;

    ConstellationSettingViewController() = default;
    ~ConstellationSettingViewController() override;

    static void registerScreen();

    // The person being edited; set by the opener for a stored one, made
    // when the view loads for a new one.
    const std::shared_ptr<Constellation>& con() const { return m_con; }
    // Stores the pointer and refreshes no control, so call it before the view loads, as the list
    // screen does before its push. Both sides then share one object, and a field changed here is
    // changed for the opener too.
    void setCon(std::shared_ptr<Constellation> person) { m_con = std::move(person); }
    bool isEditingMode() const { return m_editingMode; }

    void viewDidLoad() override;
    void loadView() override;
    void viewDidUnload() override;

    // Actions.
    void confirm();
    void cancel();
    void back();
    void remove();
    void toggleSex();
    // The answer comes later through didSelectConstellationAtIndex as a position in the sign
    // table, 0 to 11; StarSign::atIndex(4), for example, is "shizi", and a position outside the
    // range gives null.
    void constellationBtnTapped();
    // A birth date decides the sign: by the sign table 04-20 is still "baiyang", because "jinniu"
    // begins on 04-21, so another date can mean another sign.
    void birthdayBtnTapped();
    void toggleBirthday();
    void toggleShowInCalendar();

    // Callbacks.
    void didSelectConstellationAtIndex(int index) override;
    void confirmDatePicker(TimePickerView& picker) override;
    void checkboxValueChanged(CustomCheckbox& sender) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    bool textFieldShouldReturn(UITextField& textField) override;
    // Not an override, unlike the callbacks above it: no delegate interface calls it, so it has to
    // be attached to the name field separately.
    void nickNameTextFieldValueChanged();

    void toggleEditingMode(bool editing);
    void shouldReloadLuckToldView();
    void reloadSexSwitchUI();
    void reloadConstellationBtnTitle();
    void reloadBirthdayBtnTitle();
    void reloadBirthdaySwitchUI();

    // Outlets.
    const std::shared_ptr<UIView>& headerVw() const { return m_headerVw; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UIButton>& backButton() const { return m_backButton; }
    const std::shared_ptr<UIView>& updateVw() const { return m_updateVw; }
    const std::shared_ptr<UIView>& editingVw() const { return m_editingVw; }
    const std::shared_ptr<UIButton>& removeButton() const { return m_removeButton; }
    const std::shared_ptr<UIButton>& confirmButton() const { return m_confirmButton; }
    const std::shared_ptr<UIButton>& cancelButton() const { return m_cancelButton; }
    const std::shared_ptr<UITextField>& nickNameTextField() const { return m_nickNameTextField; }
    const std::shared_ptr<UIButton>& sexSwitchBtn() const { return m_sexSwitchBtn; }
    const std::shared_ptr<UIButton>& birthdaySwitchBtn() const { return m_birthdaySwitchBtn; }
    // The word on the birthday switch: what a tap on it does.
    const std::shared_ptr<UILabel>& birthdaySwitchLbl() const { return m_birthdaySwitchLbl; }
    const std::shared_ptr<UILabel>& maleLbl() const { return m_maleLbl; }
    const std::shared_ptr<UILabel>& femaleLbl() const { return m_femaleLbl; }
    const std::shared_ptr<UIButton>& constellationBtn() const { return m_constellationBtn; }
    const std::shared_ptr<UIButton>& birthdayBtn() const { return m_birthdayBtn; }
    const std::shared_ptr<UIView>& contentView() const { return m_contentView; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<CustomCheckbox>& showCheckBox() const { return m_showCheckBox; }
    // The chooser and the date picker while shown; the alert and the sheet
    // last shown.
    std::shared_ptr<ConstellationSelectView> shownChooser() const { return m_chooser.lock(); }
    std::shared_ptr<TimePickerView> shownPicker() const { return m_picker.lock(); }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }
    const std::shared_ptr<UIActionSheet>& shownSheet() const { return m_shownSheet; }

private:
    void buildHeader(UIView& root);
    void buildForm();
    // The argument is the present state, whereas the word names what a tap will do, so the two run
    // opposite ways.
    void showBirthdaySwitchWord(bool birthdaySet);
    void hideKeyboard();
    void showDatePicker();
    void showAlert(const std::string& title, const std::string& message);
    // After a stored change: the fortune pages and the calendar rows.
    void leaveAfterStoreChange();
    bool storePerson();

    std::shared_ptr<Constellation> m_con;
    bool m_editingMode { false };

    // The views start as null because the constructor is defaulted, and the accessors return them
    // as they are, so callers need a loaded view first.
    std::shared_ptr<UIView> m_headerVw;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIButton> m_backButton;
    std::shared_ptr<UIView> m_updateVw;
    std::shared_ptr<UIView> m_editingVw;
    std::shared_ptr<UIButton> m_removeButton;
    std::shared_ptr<UIButton> m_confirmButton;
    std::shared_ptr<UIButton> m_cancelButton;
    std::shared_ptr<UITextField> m_nickNameTextField;
    std::shared_ptr<UIButton> m_sexSwitchBtn;
    std::shared_ptr<UIButton> m_birthdaySwitchBtn;
    std::shared_ptr<UILabel> m_birthdaySwitchLbl;
    std::shared_ptr<UILabel> m_maleLbl;
    std::shared_ptr<UILabel> m_femaleLbl;
    std::shared_ptr<UIButton> m_constellationBtn;
    std::shared_ptr<UIButton> m_birthdayBtn;
    std::shared_ptr<UIView> m_contentView;
    std::shared_ptr<UIScrollView> m_scrollView;
    std::shared_ptr<CustomCheckbox> m_showCheckBox;
    // Weak, so this screen does not keep a closed chooser or picker alive: the pointers empty
    // themselves when the owner lets go, and nothing has to reset them.
    std::weak_ptr<ConstellationSelectView> m_chooser;
    std::weak_ptr<TimePickerView> m_picker;
    // Owned, so these can stay set after the alert or sheet has been closed; a non-null pointer
    // does not mean that it is on the screen.
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::shared_ptr<UIActionSheet> m_shownSheet;
};

}
