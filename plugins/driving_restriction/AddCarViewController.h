/*
 * Declares a screen controller that is itself the data source and delegate of its table and
 * reminder picker, and the delegate of its text fields and delete sheet. A caller may set a car
 * and then loads the view, which builds the controls and chooses the starting state. After that
 * the callbacks change the controls and the state, while the car object stays untouched until a
 * save succeeds. Most accessors hand out views that are null until the view has loaded.
 */
#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"
#include "shell/CommonPickerView.h"
#include "shell/UICheckBox.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace daymark {

// The header uses these types only through references and shared pointers, so declaring them is
// enough.
class UIButton;
class UILabel;
struct NSNotification;

// Adds a car to the driving-restriction tool, or shows, changes and deletes
// a stored one: its name, plate, a reminder 0 to 5 days before each
// restricted day at 08:00 and one of seven pictures. A save checks the
// entries, stores the car, uploads the cars, reloads the calendar views'
// plug-in rows and schedules the car's reminders; a refused write keeps the
// editor with an alert and does none of that.
class AddCarViewController : public UIViewController,
                             public UITableViewDataSource,
                             public UITableViewDelegate,
                             public UITextFieldDelegate,
                             public UIActionSheetDelegate,
                             public UIPickerViewDataSource,
                             public UIPickerViewDelegate,
                             public CommonPickerViewDelegate {
public:
    static constexpr const char* kClassName = "AddCarViewController";
    static constexpr const char* kCellIdentifier = "add car cell";
    // Sent with the upload message both after a save and after a delete.
    static constexpr const char* kUploadName = "CarInformation";
    static constexpr std::int32_t kPickerTag = 101;
    // Lets the sheet callback recognise the delete question before it acts on an answer.
    static constexpr std::int32_t kDeleteSheetTag = 2012;
    // Picture n has tag 100 + n. The offset also keeps picture 0 away from tag 0, which views have
    // by default.
    static constexpr std::int32_t kPictureTagBase = 100;
    // Pictures are numbered 0 to 6, and each needs a normal and a selected image in the bundle. A
    // larger count must also fit the fixed height of the picture row.
    static constexpr int kPictureCount = 7;
    // This sets the last row of the picker. The hint label spells out the range 0-5 as text, so
    // the two have to change together.
    static constexpr int kMaxReminderDays = 5;
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr CGFloat kHeaderHeight = 48;
    // Both fields use this frame, each in its own row: it starts at x 100, to the right of the
    // caption, and ends at 280.
    static constexpr CGRect kFieldFrame { { 100, 14 }, { 180, 20 } };

    // NewCar lasts until the screen is left. A stored car starts in Viewing, goes to Editing with
    // the first change and returns to Viewing on cancel.
    enum class State { NewCar, Viewing, Editing };

    AddCarViewController() = default;
    ~AddCarViewController() override;

    static void registerScreen();

    // The car to show, with its reminders; none before the view loads makes
    // a new one.
    const std::shared_ptr<CarInformation>& car() const { return m_car; }
    // Call this before the view loads; a later call does not refresh the controls or the state. A
    // save replaces the pointer held here with an edited copy, so the object passed in keeps its
    // old values, and callers that want the new ones must ask car() again.
    void setCar(std::shared_ptr<CarInformation> car) { m_car = std::move(car); }
    State state() const { return m_state; }

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;
    // A touch that reaches the editor (outside the fields and the rows)
    // closes both keyboards.
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

    // Actions.
    void back();
    void confirmButtonWasTouchedUpInside(UIButton& sender);
    void cancelButtonWasTouchedUpInside();
    void deleteButtonWasTouchedUpInside();
    void carButtonWasSelected(UIButton& sender);
    void showCommonPickerView();

    // YES for one character 0-9, a-z or A-Z.
    static bool checkTrailNumber(std::string_view character);
    // The alert a save would refuse these entries with, or empty.
    static std::string entryProblem(const std::string& name, const std::string& plate);

    // Callbacks.
    void commonPickerViewWillDismissWithOption(CommonPickerView& pickerView, int option) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    bool textFieldShouldReturn(UITextField& textField) override;
    void textFieldDidBeginEditing(UITextField& textField) override;
    // These two are not delegate methods: observers registered while the view loads call them, and
    // the destructor removes the observers.
    void keyboardWasShown(const NSNotification& notification);
    void keyboardWasHidden();

    int numberOfComponentsInPickerView(UIPickerView& pickerView) override;
    int pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component) override;
    std::string pickerViewTitleForRowForComponent(UIPickerView& pickerView, int row, int component) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForFooterInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView& tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    // Outlets.
    const std::shared_ptr<UITableView>& aTabelView() const { return m_table; }
    const std::shared_ptr<UIView>& headerView() const { return m_headerView; }
    const std::shared_ptr<UIButton>& backButton() const { return m_backButton; }
    const std::shared_ptr<UIButton>& confirmButton() const { return m_confirmButton; }
    const std::shared_ptr<UIButton>& cancelButton() const { return m_cancelButton; }
    const std::shared_ptr<UIButton>& deleteButton() const { return m_deleteButton; }
    const std::shared_ptr<UIButton>& editButton() const { return m_editButton; }
    const std::shared_ptr<UITextField>& descriptionField() const { return m_descriptionField; }
    const std::shared_ptr<UITextField>& licensePlates() const { return m_licensePlates; }
    const std::shared_ptr<UIButton>& alarmNumberBtn() const { return m_alarmNumberBtn; }
    const std::shared_ptr<UIView>& carContainerView() const { return m_carContainerView; }
    // Null before the view loads, and also afterwards when the car's icon matches none of the
    // pictures.
    const std::shared_ptr<UIButton>& selectedCarBtn() const { return m_selectedCarBtn; }
    const std::shared_ptr<UICheckBox>& viewInCalendar() const { return m_viewInCalendar; }
    // The reminder picker while shown; the alert and the sheet last shown.
    std::shared_ptr<CommonPickerView> numberPicker() const { return m_numberPicker.lock(); }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }
    const std::shared_ptr<UIActionSheet>& shownSheet() const { return m_shownSheet; }

private:
    void buildHeader(UIView& root);
    void loadOtherView();
    std::shared_ptr<UIView> loadCarContainerView();
    // State changes must go through here; assigning m_state directly would leave the header with
    // the wrong buttons and title.
    void setState(State state);
    void turnToEditing();
    void closeKeyboards();
    void showAlert(const std::string& message);
    void restoreStoredValues();
    void selectPicture(int picture);
    int reminderDays() const;
    void saveCar();
    void deleteCar();

    // The car as it was set or last saved. Unsaved edits live in the controls alone, which is what
    // makes cancelling possible.
    std::shared_ptr<CarInformation> m_car;
    // Holds only until viewDidLoad derives the real state from the car's id.
    State m_state { State::NewCar };

    std::shared_ptr<UIView> m_headerView;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIButton> m_backButton;
    std::shared_ptr<UIButton> m_confirmButton;
    std::shared_ptr<UIButton> m_cancelButton;
    std::shared_ptr<UIButton> m_deleteButton;
    std::shared_ptr<UIButton> m_editButton;
    // Created in loadView, before the row controls, and given this object as data source and
    // delegate; the destructor clears both.
    std::shared_ptr<UITableView> m_table;
    std::shared_ptr<UITextField> m_descriptionField;
    std::shared_ptr<UITextField> m_licensePlates;
    std::shared_ptr<UIButton> m_alarmNumberBtn;
    std::shared_ptr<UILabel> m_alarmHintLabel;
    std::shared_ptr<UIView> m_carContainerView;
    // One of the buttons inside m_carContainerView, or null. A save takes the icon number from its
    // tag.
    std::shared_ptr<UIButton> m_selectedCarBtn;
    std::shared_ptr<UICheckBox> m_viewInCalendar;
    // Weak, so that the editor does not keep a dismissed picker alive; the destructor locks it to
    // detach one that is still showing.
    std::weak_ptr<CommonPickerView> m_numberPicker;
    std::shared_ptr<UIAlertView> m_shownAlert;
    // Kept so that the sheet can be detached from this object when another replaces it or the
    // editor goes away.
    std::shared_ptr<UIActionSheet> m_shownSheet;
};

}
